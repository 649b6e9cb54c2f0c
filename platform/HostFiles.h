#pragma once
// Host files as the emulator uses them: regular files only (never a pipe, a
// device or a directory, which could block a read or be destroyed by a
// write), replaced whole so that a failed write leaves the old file as it
// was, and names confined to one folder for what emulated programs ask for.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace nimbrel {

// Reads up to `capacity` bytes of the regular file at `path` into
// `destination`; how many it read, or -1 when `path` is not a regular file
// or cannot be opened. It never waits on a pipe or a terminal.
int64_t readRegularFile(const std::string& path, uint8_t* destination, size_t capacity);

// The size of the regular file at `path`, or nullopt for anything else.
std::optional<uint64_t> regularFileSize(const std::string& path);

// What is at `path`: nothing, a regular file, or something else (a folder,
// a device, a path through a file).
enum class FileKind { Missing, Regular, Other };
FileKind fileKind(const std::string& path);

// Creates or replaces the file at `path` with `size` bytes of `data`:
// written to a temporary file in the same folder and renamed over `path`
// once every byte is there. False, with the old file (if any) untouched and
// no temporary left, when that fails or `path` names something other than a
// regular file.
bool replaceFile(const std::string& path, const uint8_t* data, size_t size);

// Makes a write past the process's file-size limit (RLIMIT_FSIZE) fail
// like any other failed write instead of ending the program with SIGXFSZ.
// For the programs' start, before any thread is made.
void ignoreFileSizeSignal();

// A name an emulated program gives, resolved inside `folder`: the path to
// use, or the reason it may not be used (then `path` is empty).
struct ConfinedName {
    std::string path;
    const char* refusal = nullptr;
};

// Relative names are taken from `folder` (an absolute path); an absolute
// name must lie inside it. Refused: a name with a ".." component, one that
// leads (through symbolic links included) outside the folder, and one that
// names an existing file that is not a regular file.
ConfinedName confineToFolder(const std::string& folder, const std::string& name);

}  // namespace nimbrel
