#include "machine/History.h"

#include <algorithm>

namespace nimbrel {

// A buffer is held by a run of neighbouring snapshots (each shares only with
// the one taken just before it, and snapshots leave only from either end),
// so counting each snapshot's pages not shared with the one before counts
// every buffer once; the zero page, shared by all, is not counted.
uint64_t History::bytesAfter(const Snapshot& s, const Snapshot* before) {
    size_t pages = s.pagesOwnedApartFrom(before);
    return s.fixedBytes() + uint64_t(pages) * PageSize;
}

const Snapshot& History::capture(Machine& machine, const ExtendedSettings& extended, uint64_t stamp) {
    // The one it is taken against is the newest left once the later go.
    const Snapshot* previous = stamp == 0 ? nullptr : nearestAtOrBefore(stamp - 1);
    Snapshot s = Snapshot::take(machine, extended, stamp, previous);
    dropFrom(stamp);
    uint64_t bytes = bytesAfter(s, previous);
    entries.push_back({std::move(s), bytes});
    used += bytes;
    keepWithinBound();
    return entries.back().snapshot;
}

const Snapshot* History::nearestAtOrBefore(uint64_t stamp) const {
    auto after = std::upper_bound(entries.begin(), entries.end(), stamp,
                                  [](uint64_t t, const Entry& e) { return t < e.snapshot.stamp(); });
    return after == entries.begin() ? nullptr : &std::prev(after)->snapshot;
}

void History::dropAfter(uint64_t stamp) {
    if (stamp != UINT64_MAX) dropFrom(stamp + 1);
}

// The ones left keep their counts: each counted its pages against the one
// before it.
void History::dropFrom(uint64_t stamp) {
    while (!entries.empty() && entries.back().snapshot.stamp() >= stamp) {
        used -= entries.back().bytes;
        entries.pop_back();
    }
}

void History::clear() {
    entries.clear();
    used = 0;
}

void History::setBound(uint64_t bound) {
    limit = bound;
    keepWithinBound();
}

HistorySpan History::span() const {
    if (entries.empty()) return {};
    return {entries.front().snapshot.stamp(), entries.back().snapshot.stamp()};
}

// The next oldest now holds alone the buffers it shared with the dropped one.
void History::dropOldest() {
    used -= entries.front().bytes;
    entries.pop_front();
    if (entries.empty()) return;
    Entry& next = entries.front();
    used -= next.bytes;
    next.bytes = bytesAfter(next.snapshot, nullptr);
    used += next.bytes;
}

void History::keepWithinBound() {
    while (used > limit && entries.size() > 1) dropOldest();
}

}  // namespace nimbrel
