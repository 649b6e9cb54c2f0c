#pragma once
// A block of memory fresh from the host (private, anonymous, never touched),
// for the tests of what reads it without mapping it.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace nimbrel::test {

struct FreshMemory {
    explicit FreshMemory(size_t size) : size(size) {
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        bytes = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
    }
    ~FreshMemory() {
        if (bytes) munmap(bytes, size);
    }
    FreshMemory(const FreshMemory&) = delete;
    FreshMemory& operator=(const FreshMemory&) = delete;

    size_t size;
    uint8_t* bytes;  // null when the host gave none
};

}  // namespace nimbrel::test
