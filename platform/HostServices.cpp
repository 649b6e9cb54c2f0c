#include "platform/HostServices.h"

#include <cstdio>

namespace nimbrel {

namespace {

// Formats into a fixed buffer and hands the text to one of the host's channels.
void formatTo(HostServices& host, void (HostServices::*channel)(std::string_view),
              const char* format, va_list args) {
    char buffer[1024];
    if (std::vsnprintf(buffer, sizeof buffer, format, args) < 0) buffer[0] = '\0';
    (host.*channel)(buffer);
}

} // namespace

void debugOutputf(HostServices& host, const char* format, ...) {
    va_list args;
    va_start(args, format);
    formatTo(host, &HostServices::debugOutput, format, args);
    va_end(args);
}

void standardOutputf(HostServices& host, const char* format, ...) {
    va_list args;
    va_start(args, format);
    formatTo(host, &HostServices::standardOutput, format, args);
    va_end(args);
}

void ConsoleHostServices::debugOutput(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
}

void ConsoleHostServices::standardOutput(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void ConsoleHostServices::messageBox(std::string_view text) {
    std::fputs("Message: ", stderr);
    std::fwrite(text.data(), 1, text.size(), stderr);
    if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
}

} // namespace nimbrel
