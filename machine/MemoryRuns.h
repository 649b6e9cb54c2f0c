#pragma once
// The machine's memory read as runs, for those who look at all of it (the
// state hash, images): runs of pages the host never mapped
// (platform/UntouchedPages.h) are given as zeros from a block of their own,
// so that reading the memory maps none of them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/UntouchedPages.h"

namespace nimbrel {

// The pages the runs are cut at, the snapshots' page size.
constexpr size_t RunPageSize = 4096;
// Zeros to hand out for untouched runs, at most ZeroRunBytes at a time.
constexpr size_t ZeroRunBytes = 64 * 1024;
const uint8_t* zeroRun();

// Calls visit(data, length) for consecutive runs that together hold the
// `size` bytes at `memory`, in order.
template <typename Visit>
void forEachRun(const uint8_t* memory, size_t size, Visit&& visit) {
    std::vector<uint8_t> untouched = untouchedBlocks(memory, size, RunPageSize);
    if (untouched.empty()) {
        if (size != 0) visit(memory, size);
        return;
    }
    for (size_t i = 0; i < untouched.size();) {
        size_t j = i;
        while (j < untouched.size() && untouched[j] == untouched[i]) ++j;
        size_t from = i * RunPageSize, to = std::min(size, j * RunPageSize);
        if (untouched[i] == 0)
            visit(memory + from, to - from);
        else
            for (size_t at = from; at < to; at += ZeroRunBytes) visit(zeroRun(), std::min(ZeroRunBytes, to - at));
        i = j;
    }
}

}  // namespace nimbrel
