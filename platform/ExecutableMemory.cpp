/*
 * Backs both views with a single in-memory file: `map` sizes it, maps it shared twice and stores
 * the pointers only after both mappings succeed. A failed call therefore leaves the object not
 * valid, and `map` can be called again.
 */
#include "platform/ExecutableMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nimbrel {

bool ExecutableMemory::map(size_t size) {
    if (valid()) return true;
    long page = sysconf(_SC_PAGESIZE);
    size_t pageSize = page > 0 ? size_t(page) : 4096;
    // With 4096-byte pages, 5000 becomes 9095 / 4096 * 4096 = 8192, while 4096 stays as it is.
    size = (size + pageSize - 1) / pageSize * pageSize;
    int fd = memfd_create("nimbrel-code", MFD_CLOEXEC);
    if (fd < 0) {
        why_ = std::string("memfd_create: ") + std::strerror(errno);
        return false;
    }
    if (ftruncate(fd, off_t(size)) != 0) {
        why_ = std::string("ftruncate: ") + std::strerror(errno);
        close(fd);
        return false;
    }
    void* w = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (w == MAP_FAILED) {
        why_ = std::string("mmap (writable view): ") + std::strerror(errno);
        close(fd);
        return false;
    }
    // MAP_SHARED on the same descriptor makes bytes written through `w` appear at `x`; private
    // mappings would separate them.
    void* x = mmap(nullptr, size, PROT_READ | PROT_EXEC, MAP_SHARED, fd, 0);
    close(fd);  // the mappings keep the pages
    if (x == MAP_FAILED) {
        why_ = std::string("mmap (executable view): ") + std::strerror(errno);
        munmap(w, size);
        return false;
    }
    writable_ = static_cast<uint8_t*>(w);
    executable_ = static_cast<const uint8_t*>(x);
    size_ = size;
    return true;
}

ExecutableMemory::~ExecutableMemory() {
    if (!valid()) return;
    munmap(writable_, size_);
    munmap(const_cast<uint8_t*>(executable_), size_);
}

}  // namespace nimbrel
