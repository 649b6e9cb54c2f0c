#pragma once
// Makes writes fail part way, as a full disk would: while one of these
// lives, no file of this process can grow past `bytes` (a write beyond
// fails with EFBIG instead of raising SIGXFSZ).

#include <sys/resource.h>

#include <csignal>

namespace nimbrel::test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &previous);
        handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous{};
    void (*handler)(int) = SIG_DFL;
};

}  // namespace nimbrel::test
