#include "machine/Snapshot.h"

#include <algorithm>
#include <cstring>

#include "machine/MemoryRuns.h"

namespace nimbrel {

namespace {

// The bytes of page `index` of a block of `size` bytes (the last may be
// short).
size_t pageLength(size_t size, size_t index) { return std::min(PageSize, size - index * PageSize); }

// A short page's tail is zero.
PageBuffer copyPage(const uint8_t* from, size_t length) {
    auto page = std::make_shared_for_overwrite<Page>();
    std::memcpy(page->data(), from, length);
    std::memset(page->data() + length, 0, PageSize - length);
    return page;
}

bool allZero(const uint8_t* from, size_t length) {
    return length == 0 || (from[0] == 0 && std::memcmp(from, from + 1, length - 1) == 0);
}

// `memory` as pages, sharing `previous`'s buffer wherever the page is equal
// (`previous` empty or of the same block size), and the zero page wherever
// the page is all zero; a page the host never mapped is not read.
std::vector<PageBuffer> pagesOf(const uint8_t* memory, size_t size, const std::vector<PageBuffer>& previous) {
    static_assert(PageSize == RunPageSize);
    std::vector<PageBuffer> pages((size + PageSize - 1) / PageSize);
    std::vector<uint8_t> untouched = untouchedBlocks(memory, size, PageSize);
    for (size_t i = 0; i < pages.size(); ++i) {
        const uint8_t* from = memory + i * PageSize;
        size_t length = pageLength(size, i);
        if (!untouched.empty() && untouched[i] != 0)
            pages[i] = zeroPage();
        else if (!previous.empty() && std::memcmp(previous[i]->data(), from, length) == 0)
            pages[i] = previous[i];
        else if (allZero(from, length))
            pages[i] = zeroPage();
        else
            pages[i] = copyPage(from, length);
    }
    return pages;
}

// The first `size` bytes of the pages (no more than they hold) into `memory`.
void putBack(const std::vector<PageBuffer>& pages, uint8_t* memory, size_t size) {
    for (size_t i = 0; i * PageSize < size; ++i)
        std::memcpy(memory + i * PageSize, pages[i]->data(), pageLength(size, i));
}

}  // namespace

const PageBuffer& zeroPage() {
    static const PageBuffer zero = std::make_shared<const Page>();
    return zero;
}

Snapshot Snapshot::take(Machine& machine, const ExtendedSettings& extended, uint64_t stamp, const Snapshot* previous) {
    Snapshot s;
    s.stampCount = stamp;
    s.rest = captureImage(machine, extended, [&](const uint8_t* memory, size_t size) {
        static const std::vector<PageBuffer> none;
        bool shares = previous && previous->memoryBytes == size;
        s.memoryBytes = size;
        s.pageBuffers = pagesOf(memory, size, shares ? previous->pageBuffers : none);
    });
    return s;
}

void Snapshot::restore(Machine& machine, bool held) const {
    applyImage(
        machine, rest, [&](uint8_t* memory, size_t size) { putBack(pageBuffers, memory, std::min(size, memoryBytes)); },
        held);
}

MachineImage Snapshot::image() const {
    MachineImage image = rest;
    image.memory.resize(memoryBytes);
    putBack(pageBuffers, image.memory.data(), memoryBytes);
    return image;
}

std::vector<uint8_t> Snapshot::encode() const {
    return encodeImage(rest, [&](const MemoryReader& run) {
        for (size_t i = 0; i * PageSize < memoryBytes; ++i) run(pageBuffers[i]->data(), pageLength(memoryBytes, i));
    });
}

size_t Snapshot::pagesNotSharedWith(const Snapshot& other) const {
    if (other.pageBuffers.size() != pageBuffers.size()) return pageBuffers.size();
    size_t count = 0;
    for (size_t i = 0; i < pageBuffers.size(); ++i) count += pageBuffers[i] != other.pageBuffers[i];
    return count;
}

size_t Snapshot::pagesOwnedApartFrom(const Snapshot* before) const {
    bool comparable = before && before->pageBuffers.size() == pageBuffers.size();
    size_t count = 0;
    for (size_t i = 0; i < pageBuffers.size(); ++i)
        count += pageBuffers[i] != zeroPage() && !(comparable && pageBuffers[i] == before->pageBuffers[i]);
    return count;
}

size_t Snapshot::fixedBytes() const {
    size_t bytes = sizeof(Snapshot) + pageBuffers.capacity() * sizeof(PageBuffer);
    bytes += rest.processors.capacity() * sizeof(ProcessorImage);
    for (const ProcessorImage& p : rest.processors) bytes += p.glyphs.capacity();
    return bytes;
}

}  // namespace nimbrel
