/*
 * Starts a program with its stdout and stderr on pipes, and gathers what it writes while waiting
 * for it. Both waits loop over `collect`, which polls the pipes and appends to `out` and `err`;
 * `waitForEnd` also calls `reap`, which records how the child ended. A descriptor of -1 marks a
 * closed pipe, and `ended` marks that there is no child left to kill or reap.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>

namespace nimbrel::test {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because `poll` takes a negative timeout as no limit.
int millisecondsUntil(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options)
    : drainStderr(options.drainStderr) {
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) return;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return;
    }
    // Built before the fork, since allocating is not async-signal-safe; the pointers borrow the
    // strings of `argv`.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        std::signal(SIGXFSZ, SIG_DFL);
        if (options.fileSizeLimit) {
            rlimit limit{rlim_t(*options.fileSizeLimit), rlim_t(*options.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // The copies made by `dup2` lack the close-on-exec flag, so they survive `execv` while the
        // original pipe ends close.
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        execv(args[0], args.data());
        // Reached only when `execv` fails; `_exit` skips the exit handlers and stdio buffers
        // copied from the parent.
        _exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // With the parent's write ends closed, a read can reach end of file once no other process
    // holds them.
    outFd = outPipe[0];
    errFd = errPipe[0];
    if (pid < 0) ended = true;
}

ChildProcess::~ChildProcess() {
    if (!ended && pid > 0) {
        ::kill(pid, SIGKILL);
        reap(true);
    }
    if (outFd >= 0) ::close(outFd);
    if (errFd >= 0) ::close(errFd);
}

void ChildProcess::collect(int timeoutMs) {
    pollfd fds[2];
    std::string* into[2];
    nfds_t count = 0;
    if (outFd >= 0) {
        fds[count] = {outFd, POLLIN, 0};
        into[count++] = &out;
    }
    if (errFd >= 0 && drainStderr) {
        fds[count] = {errFd, POLLIN, 0};
        into[count++] = &err;
    }
    if (count == 0 || ::poll(fds, count, timeoutMs) <= 0) return;
    for (nfds_t i = 0; i < count; ++i) {
        // A hang-up can come with data still in the pipe, so it leads to a read too; only a read
        // of 0 or a real error closes the descriptor.
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[4096];
        ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
            into[i]->append(buffer, size_t(n));
        } else if (n == 0 || errno != EINTR) {
            int& fd = into[i] == &out ? outFd : errFd;
            ::close(fd);
            fd = -1;
        }
    }
}

bool ChildProcess::reap(bool block) {
    int how;
    pid_t r;
    do r = waitpid(pid, &how, block ? 0 : WNOHANG);
    while (r < 0 && errno == EINTR);
    // With `WNOHANG`, `waitpid` returns 0 while the child still runs.
    if (r != pid) return false;
    ended = true;
    status = WIFEXITED(how) ? WEXITSTATUS(how) : -1;
    signal = WIFSIGNALED(how) ? WTERMSIG(how) : 0;
    return true;
}

bool ChildProcess::waitForStderr(const std::string& text, int timeoutMs) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Searches all of `err`, as the text may arrive split over several reads.
    while (err.find(text) == std::string::npos) {
        if (ended || errFd < 0 || Clock::now() >= deadline) return false;
        collect(std::min(millisecondsUntil(deadline), 10));
    }
    return true;
}

bool ChildProcess::waitForEnd(int timeoutMs) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!ended) {
        // Slices of at most 10 ms let `reap` notice the end even if another process keeps the
        // pipes open.
        collect(std::min(millisecondsUntil(deadline), 10));
        if (reap(false)) break;
        if (Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            reap(true);
            return false;
        }
    }
    // What it wrote before it ended (bounded, should it have left a
    // process holding the pipes).
    for (int pass = 0; pass < 100 && (outFd >= 0 || (drainStderr && errFd >= 0)); ++pass) collect(100);
    return true;
}

}  // namespace nimbrel::test
