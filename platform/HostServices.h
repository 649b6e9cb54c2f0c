#pragma once
// The edge between the emulation and its host. The GUI and the headless runner
// each implement this; nothing below shell/ and platform/ talks to the host
// any other way. Every method may be called from any thread.

#include <cstdarg>
#include <cstdint>
#include <string_view>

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
};

// printf-style forms of the two text channels.
void debugOutputf(HostServices& host, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void standardOutputf(HostServices& host, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Writes debug output to stderr and standard output to stdout; message boxes
// go to stderr prefixed with "Message: ". Used by the runner and by tests.
class ConsoleHostServices : public HostServices {
public:
    void debugOutput(std::string_view text) override;
    void standardOutput(std::string_view text) override;
    void messageBox(std::string_view text) override;
};

} // namespace nimbrel
