#include "platform/UntouchedPages.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace nimbrel {

namespace {

// A page table entry as /proc/self/pagemap gives it: a page neither present
// nor in swap was never touched (or was given back, which zeroes it too).
constexpr uint64_t Present = uint64_t(1) << 63;
constexpr uint64_t Swapped = uint64_t(1) << 62;

// The entries of `count` host pages from page number `first`; empty when the
// host cannot give them.
std::vector<uint64_t> pageTableEntries(uintptr_t first, size_t count) {
    std::vector<uint64_t> entries(count);
    int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    size_t bytes = count * sizeof(uint64_t), got = 0;
    while (got < bytes) {
        ssize_t n = pread(fd, reinterpret_cast<char*>(entries.data()) + got, bytes - got,
                          off_t(first * sizeof(uint64_t) + got));
        if (n <= 0) break;
        got += size_t(n);
    }
    close(fd);
    if (got != bytes) return {};
    return entries;
}

}  // namespace

std::vector<uint8_t> untouchedBlocks(const void* memory, size_t size, size_t blockSize) {
    long hostPage = sysconf(_SC_PAGESIZE);
    if (size == 0 || blockSize == 0 || hostPage <= 0) return {};
    uintptr_t start = reinterpret_cast<uintptr_t>(memory), page = uintptr_t(hostPage);
    uintptr_t firstPage = start / page, lastPage = (start + size - 1) / page;
    std::vector<uint64_t> entries = pageTableEntries(firstPage, lastPage - firstPage + 1);
    if (entries.empty()) return {};
    std::vector<uint8_t> untouched((size + blockSize - 1) / blockSize);
    for (size_t i = 0; i < untouched.size(); ++i) {
        uintptr_t from = start + i * blockSize, to = from + std::min(blockSize, size - i * blockSize) - 1;
        bool none = true;
        for (uintptr_t p = from / page; none && p <= to / page; ++p)
            none = (entries[p - firstPage] & (Present | Swapped)) == 0;
        untouched[i] = none;
    }
    return untouched;
}

}  // namespace nimbrel
