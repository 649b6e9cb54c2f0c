/*
 * Maps one in-memory file twice, once for writing and once for execution, so bytes stored through
 * the first view appear in the second. The object holds either both views or neither: map sets the
 * view fields only after both mmap calls succeed, and the destructor releases the pair.
 */
#include "platform/ExecutableMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nimbrel {

bool ExecutableMemory::map(size_t size, size_t offset) {
    if (valid()) return true;
    long page = sysconf(_SC_PAGESIZE);
    size_t pageSize = page > 0 ? size_t(page) : 4096;
    // Rounds up to whole pages, offset included: with 4096-byte pages, offset 100 and size 5000,
    // 9195 / 4096 gives 2 pages, so 8192 bytes are mapped and size_ becomes 8092.
    size_t mapped = (offset + size + pageSize - 1) / pageSize * pageSize;
    int fd = memfd_create("nimbrel-code", MFD_CLOEXEC);
    if (fd < 0) {
        why_ = std::string("memfd_create: ") + std::strerror(errno);
        return false;
    }
    if (ftruncate(fd, off_t(mapped)) != 0) {
        why_ = std::string("ftruncate: ") + std::strerror(errno);
        close(fd);
        return false;
    }
    void* w = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (w == MAP_FAILED) {
        why_ = std::string("mmap (writable view): ") + std::strerror(errno);
        close(fd);
        return false;
    }
    void* x = mmap(nullptr, mapped, PROT_READ | PROT_EXEC, MAP_SHARED, fd, 0);
    close(fd);  // the mappings keep the pages
    if (x == MAP_FAILED) {
        why_ = std::string("mmap (executable view): ") + std::strerror(errno);
        munmap(w, mapped);
        return false;
    }
    writable_ = static_cast<uint8_t*>(w) + offset;
    executable_ = static_cast<const uint8_t*>(x) + offset;
    size_ = mapped - offset;
    offset_ = offset;
    mapped_ = mapped;
    return true;
}

ExecutableMemory::~ExecutableMemory() {
    if (!valid()) return;
    // munmap needs the page-aligned start, so the offset comes off again.
    munmap(writable_ - offset_, mapped_);
    munmap(const_cast<uint8_t*>(executable_ - offset_), mapped_);
}

}  // namespace nimbrel
