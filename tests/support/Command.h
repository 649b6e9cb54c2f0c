#pragma once
// Running a program of the build (the runner) as a separate process.

#include <string>

namespace nimbrel::test {

struct CommandResult {
    int status = -1;  // the exit status; -1 when it did not exit normally
    std::string out;  // what it wrote on standard output
};

// Runs `command` through the shell and collects its standard output.
CommandResult runCommand(const std::string& command);

}  // namespace nimbrel::test
