#include "platform/HostServices.h"

#include <cstdio>

namespace nimbrel {

namespace {
void formatInto(char* buffer, size_t size, const char* format, va_list args) {
    int n = std::vsnprintf(buffer, size, format, args);
    if (n < 0) buffer[0] = '\0';
}
} // namespace

void debugOutputf(HostServices& host, const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    formatInto(buffer, sizeof buffer, format, args);
    va_end(args);
    host.debugOutput(buffer);
}

void standardOutputf(HostServices& host, const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    formatInto(buffer, sizeof buffer, format, args);
    va_end(args);
    host.standardOutput(buffer);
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
