#pragma once
// A program of the build run as a child process that the test watches: its
// standard output and error collected (or its error left undrained, as a
// careless caller leaves it), an optional file-size limit set in the child
// before the program starts, and every wait bounded.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nimbrel::test {

class ChildProcess {
public:
    struct Options {
        std::optional<uint64_t> fileSizeLimit;  // RLIMIT_FSIZE of the child, in bytes
        bool drainStderr = true;                // false: a pipe nobody reads
    };

    // Starts argv[0] (a path) with the arguments after it; the file-size
    // signal has its default action in the child, whatever the test's is.
    ChildProcess(const std::vector<std::string>& argv, const Options& options);
    ~ChildProcess();  // kills the child if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Collects output until stderr holds `text`; false when the child ends
    // or `timeoutMs` pass first.
    bool waitForStderr(const std::string& text, int timeoutMs);
    // Collects output until the child ends; false, with the child killed,
    // when it has not ended within `timeoutMs`.
    bool waitForEnd(int timeoutMs);

    int status = -1;       // the exit status; -1 when it did not exit normally
    int signal = 0;        // the signal that ended it, if one did
    std::string out, err;  // what it wrote (err only when drained)

private:
    // Reads what has arrived within `timeoutMs`.
    void collect(int timeoutMs);
    bool reap(bool block);

    pid_t pid = -1;
    int outFd = -1, errFd = -1;
    bool drainStderr;
    bool ended = false;
};

}  // namespace nimbrel::test
