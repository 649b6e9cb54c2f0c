/*
 * Supplies the default host behind the emulation: files are handed to the helpers of HostFiles,
 * sleep and clock come from the standard library, and the console class sends text to the
 * process's own streams. The printf-style functions format first and then call the matching
 * virtual channel, so a derived host sees only finished text.
 */
#include "platform/HostServices.h"

#include "platform/HostFiles.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <thread>

namespace nimbrel {

namespace {

// Formats into a fixed buffer and hands the text to one of the host's channels.
void formatTo(HostServices& host, void (HostServices::*channel)(std::string_view), const char* format, va_list args) {
    // Text beyond 1023 characters is cut to leave room for the terminator. A formatting failure
    // leaves an empty string, so the channel is still called.
    char buffer[1024];
    if (std::vsnprintf(buffer, sizeof buffer, format, args) < 0) buffer[0] = '\0';
    (host.*channel)(buffer);
}

}  // namespace

int64_t HostServices::readFile(const std::string& path, uint8_t* destination, size_t capacity) {
    return readRegularFile(path, destination, capacity);
}

bool HostServices::writeFile(const std::string& path, const uint8_t* data, size_t size) {
    return replaceFile(path, data, size);
}

std::optional<uint64_t> HostServices::fileSize(const std::string& path) { return regularFileSize(path); }

FileKind HostServices::fileKind(const std::string& path) { return nimbrel::fileKind(path); }

void HostServices::sleepFor(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

uint64_t HostServices::monotonicMicroseconds() {
    // The steady clock never steps back when the wall clock is set, so differences between two
    // readings stay valid.
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

void debugOutputf(HostServices& host, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // A pointer to a virtual member still dispatches virtually, so the override of the actual host
    // receives the text.
    formatTo(host, &HostServices::debugOutput, format, args);
    va_end(args);
}

void standardOutputf(HostServices& host, const char* format, ...) {
    va_list args;
    va_start(args, format);
    formatTo(host, &HostServices::standardOutput, format, args);
    va_end(args);
}

char transcriptCharacter(uint8_t code) {
    if (code >= 32 && code <= 126) return char(code);
    // Code 13 gives a line end, while 10 or 200 gives '\0', which callers take as nothing to keep.
    return code == 13 ? '\n' : '\0';
}

void ConsoleHostServices::debugOutput(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

void ConsoleHostServices::standardOutput(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushed at once, because stdout is buffered when it goes to a pipe or file.
    std::fflush(stdout);
}

void ConsoleHostServices::messageBox(std::string_view text) {
    std::fputs("Message: ", stderr);
    std::fwrite(text.data(), 1, text.size(), stderr);
    if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
}

}  // namespace nimbrel
