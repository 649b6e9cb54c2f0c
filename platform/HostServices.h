#pragma once
// The edge between the emulation and its host: text channels, message boxes,
// host files and sleeping. The GUI and the headless runner each implement
// the text channels; files and sleeping default to the host's own, and tests
// and fuzzers substitute them. Nothing of the emulation reaches the host any
// other way. Every method may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/HostFiles.h"

namespace nimbrel {

class HostServices {
public:
    virtual ~HostServices() = default;

    // Developer diagnostics: the text is passed on unchanged (it carries its
    // own "\n" where it has one).
    virtual void debugOutput(std::string_view text) = 0;
    // The few lines the machine writes to standard output.
    virtual void standardOutput(std::string_view text) = 0;
    // A modal message with one OK button; returns once it is acknowledged.
    virtual void messageBox(std::string_view text) = 0;
    // Called for every character the VDU driver draws (codes 0..255 as given
    // to printChar), so a host can keep a transcript. Default: ignored.
    virtual void characterPrinted(uint8_t /*code*/) {}

    // Host files by path, byte for byte, regular files only (platform/
    // HostFiles.h). readFile reads up to `capacity` bytes of the file into
    // `destination` and returns how many it read, or -1 when it is not a
    // regular file or cannot be opened; a shorter file fills less.
    virtual int64_t readFile(const std::string& path, uint8_t* destination, size_t capacity);
    // Creates or replaces the file with `size` bytes from `data`, whole or
    // not at all; false (the old file untouched) when that fails.
    virtual bool writeFile(const std::string& path, const uint8_t* data, size_t size);
    // The size of the regular file at `path`; nullopt for anything else.
    virtual std::optional<uint64_t> fileSize(const std::string& path);
    // What is at `path`, to say why a file could not be used.
    virtual FileKind fileKind(const std::string& path);

    // Blocks the calling thread for `milliseconds`.
    virtual void sleepFor(int milliseconds);
    // The host's monotonic clock in microseconds, from an arbitrary start.
    virtual uint64_t monotonicMicroseconds();
};

// printf-style forms of the two text channels.
void debugOutputf(HostServices& host, const char* format, ...) __attribute__((format(printf, 2, 3)));
void standardOutputf(HostServices& host, const char* format, ...) __attribute__((format(printf, 2, 3)));

// What a transcript keeps of a drawn character: codes 32..126 as
// themselves, 13 as a line end ('\n'); 0 for every other code.
char transcriptCharacter(uint8_t code);

// Writes debug output to stderr and standard output to stdout; message boxes
// go to stderr prefixed with "Message: ". Used by the runner and by tests,
// and, but for its message boxes, by the desktop program.
class ConsoleHostServices : public HostServices {
public:
    void debugOutput(std::string_view text) override;
    void standardOutput(std::string_view text) override;
    void messageBox(std::string_view text) override;
};

}  // namespace nimbrel
