/*
 * Runs a command through popen, reading its output to the end before pclose collects the exit
 * status; a failed popen or a death by signal gives -1.
 */
#include "tests/support/Command.h"

#include <sys/wait.h>

#include <cstdio>

namespace nimbrel::test {

CommandResult runCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.out.append(buffer, n);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace nimbrel::test
