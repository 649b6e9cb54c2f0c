/*
 * Edits a shared set of breakpoints and watchpoints held in fixed slots, and answers lookups from
 * a private copy. An edit stores into a slot with relaxed order, then bumps the generation; an add
 * or remove that changes nothing skips the bump. takeDebugPoints packs the used slots into a view,
 * which the lookups read without atomics. Finding a slot and filling it are separate steps, so two
 * editors at once could pick the same one.
 */
#include "core/DebugPoints.h"

#include <algorithm>

namespace nimbrel {

namespace {

// Must follow the slot stores: they are relaxed, and only this release orders them for a thread
// that acquires the new generation.
void changed(SharedDebugPoints& s) { s.generation.fetch_add(2, std::memory_order_release); }

std::atomic<uint32_t>* findBreakpoint(SharedDebugPoints& s, uint32_t address) {
    for (std::atomic<uint32_t>& slot : s.breakpoints)
        if (slot.load(std::memory_order_relaxed) == address) return &slot;
    return nullptr;
}

SharedWatchpoint* findWatchpoint(SharedDebugPoints& s, uint32_t start, uint32_t length, uint32_t kind) {
    for (SharedWatchpoint& w : s.watchpoints)
        if (w.length.load(std::memory_order_relaxed) == length && w.start.load(std::memory_order_relaxed) == start &&
            w.kind.load(std::memory_order_relaxed) == kind)
            return &w;
    return nullptr;
}

}  // namespace

// Zeroed memory is not an empty set: a breakpoint slot of 0 counts as a breakpoint at address 0.
void clearDebugPoints(SharedDebugPoints& s) {
    for (std::atomic<uint32_t>& slot : s.breakpoints) slot.store(FreeSlot, std::memory_order_relaxed);
    for (SharedWatchpoint& w : s.watchpoints) w.length.store(0, std::memory_order_relaxed);
    changed(s);
}

bool addBreakpoint(SharedDebugPoints& s, uint32_t address) {
    // 0x8003 becomes 0x8000, so a stored address has two low zero bits and differs from FreeSlot.
    address &= ~3u;
    if (address == FreeSlot || findBreakpoint(s, address)) return false;
    std::atomic<uint32_t>* slot = findBreakpoint(s, FreeSlot);
    if (!slot) return false;
    slot->store(address, std::memory_order_relaxed);
    changed(s);
    return true;
}

bool removeBreakpoint(SharedDebugPoints& s, uint32_t address) {
    std::atomic<uint32_t>* slot = findBreakpoint(s, address & ~3u);
    if (!slot) return false;
    slot->store(FreeSlot, std::memory_order_relaxed);
    changed(s);
    return true;
}

bool addWatchpoint(SharedDebugPoints& s, uint32_t start, uint32_t length, WatchKind kind) {
    // Only an exact match of all three values is a duplicate; overlapping ranges take slots of
    // their own.
    if (length == 0 || findWatchpoint(s, start, length, kind)) return false;
    SharedWatchpoint* free = nullptr;
    for (SharedWatchpoint& w : s.watchpoints)
        if (!free && w.length.load(std::memory_order_relaxed) == 0) free = &w;
    if (!free) return false;
    free->start.store(start, std::memory_order_relaxed);
    free->kind.store(kind, std::memory_order_relaxed);
    free->length.store(length, std::memory_order_relaxed);
    changed(s);
    return true;
}

bool removeWatchpoint(SharedDebugPoints& s, uint32_t start, uint32_t length, WatchKind kind) {
    // A free slot keeps its old start and kind, so a length of 0 could match one.
    SharedWatchpoint* w = length ? findWatchpoint(s, start, length, kind) : nullptr;
    if (!w) return false;
    w->length.store(0, std::memory_order_relaxed);
    changed(s);
    return true;
}

bool takeDebugPoints(const SharedDebugPoints& s, DebugView& view, uint32_t generation) {
    view.generationSeen = generation;
    view.breakpointCount = 0;
    for (const std::atomic<uint32_t>& slot : s.breakpoints)
        if (uint32_t a = slot.load(std::memory_order_relaxed); a != FreeSlot)
            view.breakpointWords[view.breakpointCount++] = a >> 2;
    // The binary searches below need ascending order.
    std::sort(view.breakpointWords, view.breakpointWords + view.breakpointCount);
    view.watchpointCount = 0;
    for (const SharedWatchpoint& w : s.watchpoints)
        if (uint32_t length = w.length.load(std::memory_order_relaxed); length != 0)
            view.watchpoints[view.watchpointCount++] = {w.start.load(std::memory_order_relaxed), length,
                                                        w.kind.load(std::memory_order_relaxed)};
    return view.watchpointCount != 0;
}

const Watchpoint* watchpointHit(const DebugView& view, uint32_t kind, uint64_t first, uint64_t end) {
    for (uint32_t i = 0; i < view.watchpointCount; ++i) {
        const Watchpoint& w = view.watchpoints[i];
        // Half-open ranges: a watch on 0x100, length 4, is hit by [0x103, 0x104) but not by
        // [0x104, 0x108). The 64-bit sum keeps a range ending at the top of memory from wrapping
        // to 0.
        if ((w.kind & kind) != 0 && first < uint64_t(w.start) + w.length && w.start < end) return &w;
    }
    return nullptr;
}

uint32_t watchedValue(const uint8_t* memory, uint32_t limit, const Watchpoint& w) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < w.length && i < 4; ++i) {
        uint32_t a = w.start + i;
        // The first test drops bytes whose address wrapped past 0xFFFFFFFF.
        if (a >= w.start && a < limit) value |= uint32_t(memory[a]) << (8 * i);
    }
    return value;
}

bool isBreakpointWord(const DebugView& view, uint32_t index) {
    const uint32_t* end = view.breakpointWords + view.breakpointCount;
    return std::binary_search(view.breakpointWords, end, index);
}

uint32_t breakpointAfter(const DebugView& view, uint32_t index) {
    const uint32_t* end = view.breakpointWords + view.breakpointCount;
    // Strictly after: with words {4, 9}, index 4 gives 9 and index 9 gives FreeSlot, which exceeds
    // every word index.
    const uint32_t* next = std::upper_bound(view.breakpointWords, end, index);
    return next == end ? FreeSlot : *next;
}

}  // namespace nimbrel
