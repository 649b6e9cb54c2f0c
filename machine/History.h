#pragma once
// The machine's history: snapshots in stamp order within a bound of bytes,
// each taken against the one before so that unchanged pages are shared.
// The bytes counted are those of the page buffers the history holds, each
// once however many snapshots share it, and each snapshot's fixed part
// (Snapshot::fixedBytes). When a new snapshot would take the count past the
// bound the oldest are dropped first; the newest is always kept, even alone
// and above the bound.
//
// Not thread-safe: it is used from one thread, and a snapshot's capture or
// restore holds the machine's processors still on its own.

#include <cstddef>
#include <cstdint>
#include <deque>

#include "machine/Snapshot.h"

namespace nimbrel {

struct HistorySpan {
    uint64_t first = 0, last = 0;
};

class History {
public:
    static constexpr uint64_t DefaultBound = uint64_t(256) << 20;

    explicit History(uint64_t bound = DefaultBound) : limit(bound) {}

    // Takes the machine at `stamp` as the newest snapshot. Those stamped at
    // or after `stamp` are dropped (the history from there on is no longer
    // the machine's); then the oldest while over the bound. When host
    // memory runs out it throws std::bad_alloc and nothing has changed.
    const Snapshot& capture(Machine& machine, const ExtendedSettings& extended, uint64_t stamp);

    // The latest snapshot stamped at or before `stamp`, or null if there is
    // none. It stays valid until the history drops it; a copy of it (which
    // shares its pages) lives on regardless.
    const Snapshot* nearestAtOrBefore(uint64_t stamp) const;

    // Drops every snapshot stamped after `stamp`.
    void dropAfter(uint64_t stamp);
    void clear();

    // A new bound, the oldest dropped at once if the count is above it.
    void setBound(uint64_t bound);
    uint64_t bound() const { return limit; }

    uint64_t bytesInUse() const { return used; }
    // The first and last stamps held; both 0 when the history is empty.
    HistorySpan span() const;
    size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }
    // Oldest first.
    const Snapshot& operator[](size_t index) const { return entries[index].snapshot; }

private:
    struct Entry {
        Snapshot snapshot;
        uint64_t bytes;  // its fixed part and the pages it does not share with the one before
    };
    static uint64_t bytesAfter(const Snapshot& s, const Snapshot* before);
    void dropFrom(uint64_t stamp);
    void dropOldest();
    void keepWithinBound();

    uint64_t limit;
    uint64_t used = 0;
    std::deque<Entry> entries;
};

}  // namespace nimbrel
