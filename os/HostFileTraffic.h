#pragma once
// What stands between OS_File and the host's files. Without anything there
// OS_File asks the host (confined to the host files folder); a recording
// puts itself there to keep the bytes each load read and how each save
// ended, and a replay to give them back without the host.

#include <cstddef>
#include <cstdint>
#include <string>

namespace nimbrel {

struct OsContext;

// OS_File's answers from the host, as it gives them with nothing between:
// the file the program named `name` (as it gave it, leading spaces gone),
// confined to the host files folder; a name that leaves it, or that names
// something other than a regular file, is refused with a trace line.
// A load reads up to `capacity` bytes into `destination` (null and 0 for an
// address outside memory, which only opens the file) and returns how many,
// or -1 when the file could not be read; a save returns whether every byte
// reached the file.
int64_t loadHostFile(OsContext& os, const std::string& name, uint8_t* destination, size_t capacity);
bool saveHostFile(OsContext& os, const std::string& name, const uint8_t* data, size_t size);

class HostFileTraffic {
public:
    virtual ~HostFileTraffic() = default;
    // The same contracts as loadHostFile and saveHostFile; called on the
    // thread of the processor whose OS_File it is, inside its instruction.
    virtual int64_t load(OsContext& os, const std::string& name, uint8_t* destination, size_t capacity) = 0;
    virtual bool save(OsContext& os, const std::string& name, const uint8_t* data, size_t size) = 0;
};

}  // namespace nimbrel
