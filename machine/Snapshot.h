#pragma once
// Snapshots: the whole machine as a machine image takes it, at an
// instruction count the caller gives, its memory held as fixed pages in
// shared, reference-counted, immutable buffers. A page equal to the same
// page of the snapshot taken before shares that one's buffer, and every
// all-zero page shares the zero page, so memory that did not change, or was
// never written, costs nothing; a buffer lives as long as any snapshot
// holds it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "machine/Machine.h"
#include "machine/MachineImage.h"

namespace nimbrel {

constexpr size_t PageSize = 4096;
using Page = std::array<uint8_t, PageSize>;
using PageBuffer = std::shared_ptr<const Page>;

// The one buffer every all-zero page shares: it costs a snapshot nothing.
const PageBuffer& zeroPage();

class Snapshot {
public:
    // The machine as captureImage takes it, its processors held still
    // meanwhile. A page equal to `previous`'s same page (of a machine of
    // the same memory size) shares its buffer; the others are copied.
    // Throws std::bad_alloc when host memory runs out (the processors go on
    // as they were).
    static Snapshot take(Machine& machine, const ExtendedSettings& extended, uint64_t stamp,
                         const Snapshot* previous = nullptr);

    // Puts the machine into the snapshot's state as applyImage does
    // (imageFits(machine, state()) must hold); `held` as applyImage's.
    void restore(Machine& machine, bool held = false) const;
    // The snapshot as a whole machine image, its memory put together.
    MachineImage image() const;
    // The snapshot as a machine image file (encodeImage), read from its
    // pages. Safe on any thread: the pages never change.
    std::vector<uint8_t> encode() const;

    uint64_t stamp() const { return stampCount; }
    // Everything but the memory (its `memory` is empty).
    const MachineImage& state() const { return rest; }
    size_t memorySize() const { return memoryBytes; }
    const std::vector<PageBuffer>& pages() const { return pageBuffers; }

    // The pages whose buffers are not `other`'s same pages.
    size_t pagesNotSharedWith(const Snapshot& other) const;
    // The pages that cost this snapshot a buffer of its own: neither the
    // zero page nor (when given) `before`'s same page.
    size_t pagesOwnedApartFrom(const Snapshot* before) const;
    // The bytes of everything but the page buffers: the machine's state
    // and the page table.
    size_t fixedBytes() const;

private:
    uint64_t stampCount = 0;
    MachineImage rest;
    size_t memoryBytes = 0;
    std::vector<PageBuffer> pageBuffers;
};

}  // namespace nimbrel
