#pragma once
// The machines the fuzz targets drive: built once per process (the smallest
// memory the setup rules allow, one processor, no host threads) and put back
// into a known state before each input, so an input always does the same
// thing.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/Translator.h"
#include "machine/Machine.h"
#include "platform/HostServices.h"
#include "tests/support/QuietHost.h"

namespace nimbrel::fuzz {

// The quiet host, whose count of what the machine says lets a target stop
// an input that keeps printing (a loop around OS_WriteN of all of memory is
// a valid program, just one that takes minutes). Host files may be used only
// inside the working directory (the run script makes that a temporary
// directory, and it is the machine's host files folder): OS_File confines
// names to it already, and this keeps a fuzzer from creating or truncating a
// file anywhere else on the host should that ever fail.
class FuzzHost : public QuietHost {
public:
    int64_t readFile(const std::string& path, uint8_t* destination, size_t capacity) override;
    bool writeFile(const std::string& path, const uint8_t* data, size_t size) override;
    std::optional<uint64_t> fileSize(const std::string& path) override;

    // Makes the host file `path` hold `size` bytes at `data` (which must
    // outlive its use), for targets whose input is a file the machine reads.
    void serve(std::string path, const uint8_t* data, size_t size);

private:
    std::string servedPath;
    const uint8_t* served = nullptr;
    size_t servedSize = 0;
};

struct FuzzMachine {
    FuzzHost host;
    std::unique_ptr<Machine> machine;

    Processor& cpu() { return machine->processor(1); }
    OsContext& os() { return machine->osContext(1); }
    uint8_t* bytes() { return machine->bytes(); }
};

// One of the process's machines (`which` 0 or 1, for targets that compare
// two runs, on `core`), with memory cleared, processor 1 Running in front of
// nothing, OS state as after start-up, keys empty, waits for keys turning
// into a pause.
FuzzMachine& freshMachine(int which = 0, CoreKind core = defaultCore());

// Whether the OS layer's record of the two machines is the same.
bool sameOsContext(FuzzMachine& a, FuzzMachine& b);

// Reads a little-endian word from the input, 0 past its end.
uint32_t inputWord(const uint8_t* data, size_t size, size_t offset);

// Whether the `size` bytes at `bytes` are all 0; one memcmp, since the
// fuzzer traces every comparison a loop would make.
bool allZero(const uint8_t* bytes, size_t size);

// Whether memory outside screen memory is still all 0.
bool onlyScreenMemoryWritten(FuzzMachine& f);

// A program from an input: R0..R14 and the status word, then up to
// `maxProgramBytes` of code loaded at ProgramAddress, with processor 1 in
// front of it. Returns the program's length in bytes.
constexpr uint32_t ProgramAddress = 0x8000;
size_t startProgram(FuzzMachine& f, const uint8_t* data, size_t size, size_t maxProgramBytes);

// Whether processor 1 is about to slide over empty memory outside the
// program of `programBytes` (word 0 is ANDEQ R0, R0, R0): from there it only
// runs no-ops towards the end of memory.
bool slidingOverEmptyMemory(FuzzMachine& f, size_t programBytes);

}  // namespace nimbrel::fuzz
