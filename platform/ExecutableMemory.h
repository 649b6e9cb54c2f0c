#pragma once
// Memory for generated host code, mapped twice: one view writable, the
// other executable, so that no page is ever writable and executable at once.
// Both views cover the same pages, at a fixed distance from each other.

#include <cstddef>
#include <cstdint>
#include <string>

namespace nimbrel {

class ExecutableMemory {
public:
    ExecutableMemory() = default;
    ~ExecutableMemory();
    ExecutableMemory(const ExecutableMemory&) = delete;
    ExecutableMemory& operator=(const ExecutableMemory&) = delete;

    // Maps `size` bytes, once, the views starting `offset` bytes into their
    // pages (whole pages are mapped round them); on failure it returns
    // false and `why` says what the host refused.
    bool map(size_t size, size_t offset = 0);
    bool valid() const { return writable_ != nullptr; }
    const std::string& why() const { return why_; }
    size_t size() const { return size_; }
    uint8_t* writable() const { return writable_; }
    const uint8_t* executable() const { return executable_; }
    // The executable address of a byte of the writable view, and back.
    const uint8_t* executableOf(const uint8_t* w) const { return executable_ + (w - writable_); }
    uint8_t* writableOf(const uint8_t* x) const { return writable_ + (x - executable_); }

private:
    uint8_t* writable_ = nullptr;
    const uint8_t* executable_ = nullptr;
    size_t size_ = 0;
    size_t offset_ = 0, mapped_ = 0;
    std::string why_;
};

}  // namespace nimbrel
