// Snapshots and their history: a snapshot puts back exactly the machine it
// took, into the same machine, a fresh one or a machine image; unchanged
// pages are shared with the snapshot before and counted once; the bound
// drops the oldest; lookups and truncation keep the stamp order; a snapshot
// outlives the ones it shares pages with.

#include <gtest/gtest.h>

#include <set>

#include "machine/History.h"
#include "machine/StateHash.h"
#include "os/Keyboard.h"
#include "os/VduDriver.h"
#include "tests/support/TestMachine.h"

namespace nimbrel::test {
namespace {

// Moves registers, OS contexts, machine-wide OS state and memory away from
// what they were, differently for each `seed`.
void changeEverything(TestMachine& t, uint32_t seed) {
    Machine& m = *t.machine;
    for (int n = 1; n <= m.processorCount(); ++n) {
        Processor& p = t.cpu(n);
        for (unsigned r = 0; r < 15; ++r) p.userBank[r] = seed * 0x10000u + 0x100u * n + r;
        for (unsigned r = 0; r < 7; ++r) p.fiqBank[r] = seed + 0x2000u * n + r;
        p.irqBank[1] = seed + 0x3100u + n;
        p.svcBank[0] = seed + 0x4000u + n;
        p.r15 = ((0x8000u + 4u * (seed + n)) & PcMask) | ((seed + n) % 4);
        OsContext& os = t.os(n);
        for (int b : {17, int(seed + n) % 16, 31, n % 40, int(seed) % 20, 23, int('A'), int(seed), 1, 2, 3, 4, 5, 6, 7})
            vduWrite(os, uint32_t(b));
        os.countedMicroseconds = 1000u * seed + n;
    }
    queueKeyCode(m.shared().keys, uint8_t('a' + seed % 26));
    m.shared().mouse.x.store(int32_t(seed));
    m.startAddress = 0x8000 + 4 * seed;
    for (uint32_t i = seed % 997; i < m.memorySize(); i += 997) m.bytes()[i] = uint8_t(i * 7 + seed);
}

// What the history should count: every buffer it holds once but the zero
// page, and each snapshot's fixed part.
uint64_t countedFromScratch(const History& h) {
    std::set<const Page*> buffers;
    uint64_t bytes = 0;
    for (size_t i = 0; i < h.size(); ++i) {
        bytes += h[i].fixedBytes();
        for (const PageBuffer& page : h[i].pages())
            if (page != zeroPage()) buffers.insert(page.get());
    }
    return bytes + buffers.size() * PageSize;
}

std::vector<uint64_t> stampsOf(const History& h) {
    std::vector<uint64_t> stamps;
    for (size_t i = 0; i < h.size(); ++i) stamps.push_back(h[i].stamp());
    return stamps;
}

struct MachineRow {
    const char* name;
    int processors;
    int mainMemoryKB;  // 257: the last page is short
};

TEST(Snapshot, RestoresExactlyTheMachineItTookIntoItselfAFreshMachineAndAnImage) {
    for (MachineRow row : {MachineRow{"three processors", 3, 256}, MachineRow{"64 processors", 64, 256},
                           MachineRow{"memory not whole pages", 2, 257}}) {
        SCOPED_TRACE(row.name);
        TestMachine t(smallConfig(row.processors, row.mainMemoryKB));
        changeEverything(t, 1);
        ExtendedSettings extended{{0, 1, 0, 1, 1, 0}, {1, 1, 0, 0, 0, 1}};
        MachineImage taken = captureImage(*t.machine, extended);
        uint64_t hash = stateHash(*t.machine);
        Snapshot s = Snapshot::take(*t.machine, extended, 1234);
        EXPECT_EQ(s.stamp(), 1234u);
        EXPECT_TRUE(s.image() == taken);

        changeEverything(t, 2);
        ASSERT_FALSE(captureImage(*t.machine, extended) == taken);
        s.restore(*t.machine);
        EXPECT_TRUE(captureImage(*t.machine, extended) == taken);
        EXPECT_EQ(stateHash(*t.machine), hash);

        TestMachine fresh(smallConfig(row.processors, row.mainMemoryKB));
        ASSERT_TRUE(imageFits(*fresh.machine, s.state()));
        s.restore(*fresh.machine);
        EXPECT_TRUE(captureImage(*fresh.machine, extended) == taken);
        EXPECT_EQ(stateHash(*fresh.machine), hash);
    }
}

// Going back: the machine put back at a snapshot and run as far as it ran
// from there before reaches the same state.
TEST(Snapshot, AMachinePutBackRunsForwardToTheSameState) {
    TestMachine t(smallConfig(2));
    t.loadImage("soak", 0x8000);
    for (int n = 1; n <= 2; ++n) t.startAt(0x8000, USR, 0, n);
    History h;
    for (uint64_t stamp = 1; stamp <= 4; ++stamp) {
        t.run(3);
        h.capture(*t.machine, {}, stamp);
    }
    uint64_t end = stateHash(h[3].image());
    ASSERT_NE(stateHash(h[1].image()), end);
    h.nearestAtOrBefore(2)->restore(*t.machine);
    EXPECT_EQ(stateHash(*t.machine), stateHash(h[1].image()));
    t.machine->continueAll();
    t.run(6);
    EXPECT_EQ(stateHash(*t.machine), end);
}

TEST(Snapshot, SharesThePagesThatAreEqualToThePreviousOnesAndCopiesTheRest) {
    TestMachine t(smallConfig(3, 257));
    changeEverything(t, 1);
    Snapshot first = Snapshot::take(*t.machine, {}, 1);
    Snapshot same = Snapshot::take(*t.machine, {}, 2, &first);
    EXPECT_EQ(same.pagesNotSharedWith(first), 0u);

    const size_t changed[] = {0, 17, first.pages().size() - 1};  // the last one short
    for (size_t page : changed) t.machine->bytes()[page * PageSize + 5] ^= 0xFF;
    t.cpu(2).userBank[3] = 0xDEAD;
    Snapshot next = Snapshot::take(*t.machine, {}, 3, &same);
    ASSERT_EQ(next.pagesNotSharedWith(same), std::size(changed));
    for (size_t page : changed) {
        EXPECT_NE(next.pages()[page], same.pages()[page]);
        EXPECT_NE((*next.pages()[page])[5], (*same.pages()[page])[5]) << "page " << page << " of the earlier one";
    }
    EXPECT_EQ(next.state().processors[1].userBank[3], 0xDEADu);
    EXPECT_EQ(same.state().processors[1].userBank[3], first.state().processors[1].userBank[3]);

    // A machine of another size shares nothing.
    TestMachine other(smallConfig(3, 512));
    Snapshot elsewhere = Snapshot::take(*other.machine, {}, 4, &first);
    EXPECT_EQ(elsewhere.pagesNotSharedWith(first), elsewhere.pages().size());
    EXPECT_EQ(elsewhere.image().memory.size(), other.machine->memorySize());
}

TEST(History, AnUnchangedSnapshotCostsOnlyItsFixedPartAndEachBufferCountsOnce) {
    TestMachine t(smallConfig(4));
    changeEverything(t, 1);
    History h;
    const Snapshot& first = h.capture(*t.machine, {}, 10);
    EXPECT_EQ(h.bytesInUse(), first.fixedBytes() + first.pages().size() * PageSize);
    uint64_t before = h.bytesInUse();
    const Snapshot& second = h.capture(*t.machine, {}, 20);
    EXPECT_EQ(h.bytesInUse() - before, second.fixedBytes());

    t.machine->bytes()[3 * PageSize] ^= 1;
    before = h.bytesInUse();
    const Snapshot& third = h.capture(*t.machine, {}, 30);
    EXPECT_EQ(h.bytesInUse() - before, third.fixedBytes() + PageSize);
    EXPECT_EQ(h.bytesInUse(), countedFromScratch(h));
}

TEST(History, PagesNeverWrittenShareTheZeroPageAndCostNothing) {
    TestMachine t(smallConfig(2));
    t.machine->bytes()[5 * PageSize + 9] = 1;
    History h;
    const Snapshot& s = h.capture(*t.machine, {}, 0);
    for (size_t i = 0; i < s.pages().size(); ++i) EXPECT_EQ(s.pages()[i] == zeroPage(), i != 5) << "page " << i;
    EXPECT_EQ(h.bytesInUse(), s.fixedBytes() + PageSize);
    std::vector<uint8_t> copy(t.machine->memorySize());
    std::copy_n(t.machine->bytes(), copy.size(), copy.begin());
    t.machine->bytes()[5 * PageSize + 9] = 0;
    s.restore(*t.machine);
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), t.machine->bytes()));
}

TEST(History, TheBoundDropsTheOldestFirstAndAlwaysKeepsTheNewest) {
    TestMachine t(smallConfig(2));
    // No page is all zero: a snapshot alone holds every page.
    std::fill_n(t.machine->bytes(), t.machine->memorySize(), uint8_t(0x5A));
    History probe;
    const Snapshot& one = probe.capture(*t.machine, {}, 0);
    uint64_t whole = probe.bytesInUse();
    uint64_t changedPage = one.fixedBytes() + PageSize;

    // Room for the first and three snapshots of one changed page each.
    History h(whole + 3 * changedPage);
    for (uint64_t stamp = 100; stamp <= 800; stamp += 100) {
        t.machine->bytes()[stamp] ^= 1;  // page 0 changes every time
        h.capture(*t.machine, {}, stamp);
        EXPECT_LE(h.bytesInUse(), h.bound());
        EXPECT_EQ(h.bytesInUse(), countedFromScratch(h)) << "after " << stamp;
        EXPECT_EQ(h.span().last, stamp);
    }
    EXPECT_EQ(stampsOf(h), (std::vector<uint64_t>{500, 600, 700, 800}));
    EXPECT_EQ(h.span().first, 500u);

    h.setBound(1);
    EXPECT_EQ(stampsOf(h), std::vector<uint64_t>{800});
    EXPECT_EQ(h.bytesInUse(), whole) << "alone, it holds every page";
    h.capture(*t.machine, {}, 900);
    EXPECT_EQ(stampsOf(h), std::vector<uint64_t>{900});
    EXPECT_GT(h.bytesInUse(), h.bound());
}

TEST(History, NearestAtOrBeforeFindsTheLatestSnapshotNotAfterTheStamp) {
    TestMachine t(smallConfig(1));
    History h;
    EXPECT_EQ(h.nearestAtOrBefore(100), nullptr);
    for (uint64_t stamp : {100, 200, 300}) h.capture(*t.machine, {}, stamp);
    struct Case {
        uint64_t at;
        uint64_t found;  // 0: none
    };
    for (Case c : {Case{0, 0}, Case{99, 0}, Case{100, 100}, Case{150, 100}, Case{200, 200}, Case{299, 200},
                   Case{300, 300}, Case{301, 300}, Case{UINT64_MAX, 300}}) {
        const Snapshot* s = h.nearestAtOrBefore(c.at);
        EXPECT_EQ(s ? s->stamp() : 0, c.found) << "at " << c.at;
    }
    EXPECT_EQ(h.span().first, 100u);
    EXPECT_EQ(h.span().last, 300u);
}

TEST(History, DroppingAfterAStampKeepsTheEarlierAndTheirCount) {
    TestMachine t(smallConfig(2));
    History h;
    std::vector<uint64_t> bytesAt;
    for (uint64_t stamp = 100; stamp <= 500; stamp += 100) {
        t.machine->bytes()[stamp * 50] ^= 1;
        h.capture(*t.machine, {}, stamp);
        bytesAt.push_back(h.bytesInUse());
    }
    h.dropAfter(250);
    EXPECT_EQ(stampsOf(h), (std::vector<uint64_t>{100, 200}));
    EXPECT_EQ(h.bytesInUse(), bytesAt[1]);
    h.dropAfter(200);
    EXPECT_EQ(h.size(), 2u) << "the one at the stamp stays";

    // The machine put back at 200 goes on from there: the next shares with 200.
    h[1].restore(*t.machine);
    uint64_t before = h.bytesInUse();
    const Snapshot& next = h.capture(*t.machine, {}, 260);
    EXPECT_EQ(next.pagesNotSharedWith(h[1]), 0u);
    EXPECT_EQ(h.bytesInUse() - before, next.fixedBytes());

    // A stamp at or before the newest replaces the snapshots from it on.
    h.capture(*t.machine, {}, 200);
    EXPECT_EQ(stampsOf(h), (std::vector<uint64_t>{100, 200}));
    EXPECT_EQ(h.bytesInUse(), countedFromScratch(h));
    h.dropAfter(0);
    EXPECT_TRUE(h.empty());
    EXPECT_EQ(h.bytesInUse(), 0u);
    EXPECT_EQ(h.span().first, 0u);
}

// The pages a dropped snapshot shared stay with the ones still holding them,
// in the history or copied out of it.
TEST(History, ASnapshotOutlivesTheOnesItSharesPagesWithBeingDropped) {
    TestMachine t(smallConfig(3));
    changeEverything(t, 1);
    History h;
    h.capture(*t.machine, {}, 1);
    t.machine->bytes()[100] ^= 1;
    h.capture(*t.machine, {}, 2);
    MachineImage second = captureImage(*t.machine, {});
    Snapshot kept = h[1];
    changeEverything(t, 2);
    h.capture(*t.machine, {}, 3);

    h.setBound(h[2].fixedBytes() + h[2].pages().size() * PageSize);
    ASSERT_EQ(stampsOf(h), std::vector<uint64_t>{3});
    EXPECT_TRUE(kept.image() == second);
    kept.restore(*t.machine);
    EXPECT_TRUE(captureImage(*t.machine, {}) == second);

    // And the other way: the newest held on its own after the history lets go.
    Snapshot newest = h[0];
    h.clear();
    newest.restore(*t.machine);
    EXPECT_TRUE(newest.image() == captureImage(*t.machine, {}));
}

}  // namespace
}  // namespace nimbrel::test
