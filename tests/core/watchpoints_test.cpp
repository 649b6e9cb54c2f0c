// Watchpoints on every kind of load and store, with the exact stop each
// core reports: the translator's code checks the accesses itself and must
// stop where the interpreter's watched pass does.

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "tests/support/TestMachine.h"

namespace nimbrel::test {
namespace {

constexpr uint32_t Code = 0x8000;
// Fills a case's `instruction` when the program is to run to its end without a stop; it is no
// multiple of 4, so no real offset equals it.
constexpr uint32_t Halts = 0xFFFFFFFF;

// A fixture looping from +0x08, `roundLength` instructions a round, after
// two instructions that set it up.
struct Program {
    const char* name;
    uint32_t data;
    // Enters the instruction count expected at a stop, so it must change with the image: 19
    // instructions from 0x08 end at 0x54, one word short of watch_transfers' data at 0x58.
    uint32_t roundLength;
};
const Program transfers{"watch_transfers", Code + 0x58, 19};
const Program handlers{"watch_handlers", Code + 0x30, 9};
constexpr uint32_t Data = Code + 0x58;     // watch_transfers' data
constexpr uint32_t Handled = Code + 0x30;  // watch_handlers' data

struct Watch {
    uint32_t start, length;
    WatchKind kind;
};

struct TransferCase {
    const char* what;
    const Program& program;
    Watch watch;
    uint32_t instruction;  // offset from Code of the access that stops, or Halts
    uint32_t reported;     // the access: WatchWrite or WatchRead
    uint32_t dataAddress;
    uint32_t oldValue, newValue;
    uint32_t round;  // R0 at the stop
};

// `dataAddress` is the first watched byte the access touches, while the old and new values are the
// first word (or less) of the watched range, little-endian. For the STRB to Data + 9 under a watch
// on Data + 6, bytes 22 22 33 33 read 0x33332222 and become 0x01332222. The STM over the range's
// end stores from Data + 32, past the first word of a range starting at Data + 28, so both its
// values are 0x88888888: a stop needs an access, not a change. Reads report the same value twice.
const TransferCase transferCases[] = {
    {"STR", transfers, {Data, 4, WatchWrite}, 0x0C, WatchWrite, Data, 0x11111111, 1, 1},
    {"STR over one byte", transfers, {Data + 2, 1, WatchWrite}, 0x0C, WatchWrite, Data + 2, 0x11, 0, 1},
    {"LDR", transfers, {Data + 4, 4, WatchRead}, 0x10, WatchRead, Data + 4, 0x22222222, 0x22222222, 1},
    {"STRB", transfers, {Data + 9, 1, WatchWrite}, 0x14, WatchWrite, Data + 9, 0x33, 0x01, 1},
    {"STRB into the range's last byte",
     transfers,
     {Data + 6, 4, WatchWrite},
     0x14,
     WatchWrite,
     Data + 9,
     0x33332222,
     0x01332222,
     1},
    {"LDRB", transfers, {Data + 10, 2, WatchAccess}, 0x18, WatchRead, Data + 10, 0x3333, 0x3333, 1},
    {"STR pre-indexed with write-back",
     transfers,
     {Data + 16, 4, WatchWrite},
     0x20,
     WatchWrite,
     Data + 16,
     0x55555555,
     1,
     1},
    {"LDR post-indexed", transfers, {Data + 16, 4, WatchRead}, 0x24, WatchRead, Data + 16, 1, 1, 1},
    {"LDRB post-indexed", transfers, {Data + 20, 1, WatchRead}, 0x28, WatchRead, Data + 20, 0x66, 0x66, 1},
    {"STM over the range's start",
     transfers,
     {Data + 40, 8, WatchWrite},
     0x30,
     WatchWrite,
     Data + 40,
     0xBBBBBBBB,
     0x33,
     1},
    {"STM over the range's end",
     transfers,
     {Data + 28, 8, WatchWrite},
     0x30,
     WatchWrite,
     Data + 32,
     0x88888888,
     0x88888888,
     1},
    {"LDM over part of the range",
     transfers,
     {Data + 30, 4, WatchRead},
     0x34,
     WatchRead,
     Data + 30,
     0x00018888,
     0x00018888,
     1},
    {"a store whose condition never holds", transfers, {Data + 48, 4, WatchWrite}, Halts, 0, 0, 0, 0, 1000},
    {"a store in round 700 of the loop",
     transfers,
     {Data + 52, 4, WatchWrite},
     0x44,
     WatchWrite,
     Data + 52,
     0xEEEEEEEE,
     700,
     700},
    {"reads of a range only written", transfers, {Data, 4, WatchRead}, Halts, 0, 0, 0, 0, 1000},
    {"LDR from the PC", transfers, {Data + 56, 4, WatchRead}, 0x48, WatchRead, Data + 56, 0xF0F0F0F0, 0xF0F0F0F0, 1},
    {"STM of the user bank", handlers, {Handled, 8, WatchWrite}, 0x0C, WatchWrite, Handled, 0x11111111, 1, 1},
    {"LDM of the user bank", handlers, {Handled + 4, 4, WatchRead}, 0x10, WatchRead, Handled + 4, 0, 0, 1},
    {"STR of the PC",
     handlers,
     {Handled + 8, 4, WatchWrite},
     0x14,
     WatchWrite,
     Handled + 8,
     0x33333333,
     Code + 0x14 + 12,
     1},
    {"LDR into the PC",
     handlers,
     {Handled + 12, 4, WatchRead},
     0x20,
     WatchRead,
     Handled + 12,
     Code + 0x24,
     Code + 0x24,
     1},
    {"reads of a range only written, among handlers", handlers, {Handled + 8, 4, WatchRead}, Halts, 0, 0, 0, 0, 300},
};

// Passes of a thread's budget (the first answering a request) until
// processor 1 stops running.
void runThreadPasses(TestMachine& t, int passes = 1000) {
    // Made whatever the state is: after a stop the state is ContinueRequest, not Running, and the
    // loop below would end before its first pass. The limit on passes keeps a program that neither
    // stops nor halts from hanging the test.
    runPass(t.cpu(), ThreadPassBudget);
    for (int i = 1; i < passes && t.cpu().runState.load() == RunState::Running; ++i) runPass(t.cpu(), ThreadPassBudget);
}

// Everything a stop shows the debugger, and the registers.
struct Stop {
    RunState state;
    uint32_t next;
    uint64_t instructions;
    StopReason reason;
    uint32_t kind, watchKind, dataAddress, watchStart, instructionAddress, oldValue, newValue;
    std::vector<uint32_t> registers;

    // Equality rests on this list alone, so a field added to Stop must be added here too or the
    // cores may differ in it unnoticed. The tuple holds references and must not outlive the Stop.
    auto tied() const {
        return std::tie(state, next, instructions, reason, kind, watchKind, dataAddress, watchStart, instructionAddress,
                        oldValue, newValue, registers);
    }
    bool operator==(const Stop& o) const { return tied() == o.tied(); }
};

// GoogleTest finds this by its name and argument type when a comparison fails. It leaves out the
// reason, the watch and the registers, so two stops that print alike can still be unequal.
void PrintTo(const Stop& s, std::ostream* out) {
    *out << runStateName(s.state) << " next " << std::hex << s.next << " after " << std::dec << s.instructions
         << " instructions, access " << s.kind << " at " << std::hex << s.dataAddress << " by " << s.instructionAddress
         << ", " << s.oldValue << " -> " << s.newValue;
}

Stop stopOf(TestMachine& t) {
    Processor& p = t.cpu();
    const StopReport& r = p.debug.stop;
    Stop s{p.runState.load(), t.nextAddress(), p.instructionsRun.load(), r.reason,   r.kind,     r.watchKind,
           r.dataAddress,     r.watchStart,    r.instructionAddress,     r.oldValue, r.newValue, {}};
    // R0 to R14 only; `next` stands for the PC.
    for (uint32_t n = 0; n < 15; ++n) s.registers.push_back(p.reg(n));
    return s;
}

// The first `count` stops of `program` with `watches` set from the start,
// continued after each (fewer when it halts).
std::vector<Stop> stopsOf(CoreKind core, const Program& program, const std::vector<Watch>& watches, int count) {
    TestMachine t({}, core);
    t.loadImage(program.name, Code);
    t.startAt(Code);
    for (const Watch& w : watches) EXPECT_TRUE(t.machine->debugTarget().addWatchpoint(1, w.start, w.length, w.kind));
    std::vector<Stop> stops;
    for (int k = 0; k < count; ++k) {
        runThreadPasses(t);
        stops.push_back(stopOf(t));
        // A halt is recorded before the loop ends, so the last entry may be the halt and not a
        // watchpoint. A program still running when its passes are used up ends the list in the
        // same way.
        if (t.cpu().runState.load() != RunState::AtBreakpoint) break;
        // Only a request; the first pass of the next runThreadPasses acts on it.
        t.cpu().runState.store(RunState::ContinueRequest);
    }
    return stops;
}

TEST(Watchpoints, EachKindOfTransferStopsRightAfterItsAccess) {
    for (const TransferCase& c : transferCases) {
        SCOPED_TRACE(c.what);
        TestMachine t;
        t.loadImage(c.program.name, Code);
        t.startAt(Code);
        ASSERT_TRUE(t.machine->debugTarget().addWatchpoint(1, c.watch.start, c.watch.length, c.watch.kind));
        runThreadPasses(t);
        EXPECT_EQ(t.cpu().userBank[0], c.round);
        if (c.instruction == Halts) {
            EXPECT_EQ(t.cpu().runState.load(), RunState::Halted);
            continue;
        }
        // ASSERT leaves the whole test, not just this case, so the rows after a failing one are
        // not tried.
        ASSERT_EQ(t.cpu().runState.load(), RunState::AtBreakpoint);
        const StopReport& r = t.cpu().debug.stop;
        EXPECT_EQ(r.reason, StopReason::Watchpoint);
        EXPECT_EQ(r.instructionAddress, Code + c.instruction);
        // Holds for the LDR into the PC as well, since the address it loads, Code + 0x24, is the
        // one after its own at Code + 0x20.
        EXPECT_EQ(t.nextAddress(), Code + c.instruction + 4);
        EXPECT_EQ(r.kind, c.reported);
        EXPECT_EQ(r.watchKind, uint32_t(c.watch.kind));
        EXPECT_EQ(r.watchStart, c.watch.start);
        EXPECT_EQ(r.dataAddress, c.dataAddress);
        EXPECT_EQ(r.oldValue, c.oldValue);
        EXPECT_EQ(r.newValue, c.newValue);
        uint32_t rounds = c.program.roundLength * (c.round - 1);
        // Two instructions of set-up, the full rounds before this one, then those of this round up
        // to and including the access. The store at 0x44 in round 700 gives 2 + 19 * 699 + 15 + 1
        // = 13299.
        EXPECT_EQ(t.cpu().instructionsRun.load(), 2 + rounds + (c.instruction - 0x08) / 4 + 1);
    }
}

// Up to three stops a case, so going on from a watchpoint is compared as well as reaching it.
TEST(Watchpoints, TranslatorStopsWhereTheInterpreterStops) {
    for (const TransferCase& c : transferCases) {
        SCOPED_TRACE(c.what);
        std::vector<Stop> translated = stopsOf(CoreKind::Translator, c.program, {c.watch}, 3);
        EXPECT_EQ(translated, stopsOf(CoreKind::Interpreter, c.program, {c.watch}, 3));
    }
}

// The ranges lie between 0x100 and 0x9003, so one range around them takes in all of the program's
// data, and accesses that hit no watch fall inside it too. Only the store of round 700 may stop;
// the second entry is the halt.
TEST(Watchpoints, ManyRangesStopAsOne) {
    // More ranges than the code compares one by one: it compares one that
    // holds them all, and the watched pass sorts out which access hits.
    std::vector<Watch> watches = {{Data + 48, 4, WatchWrite}, {Data + 11, 1, WatchAccess},
                                  {Data + 52, 4, WatchWrite}, {Code + 0x1000, 4, WatchWrite},
                                  {Data, 4, WatchRead},       {0x100, 8, WatchAccess}};
    std::vector<Stop> translated = stopsOf(CoreKind::Translator, transfers, watches, 2);
    ASSERT_EQ(translated.size(), 2u);
    EXPECT_EQ(translated[0].instructionAddress, Code + 0x44);
    EXPECT_EQ(translated[0].registers[0], 700u);
    EXPECT_EQ(translated[1].state, RunState::Halted);
    EXPECT_EQ(translated, stopsOf(CoreKind::Interpreter, transfers, watches, 2));
}

TEST(Watchpoints, SetWhileTranslatedCodeRunsStopsAtTheNextAccess) {
    auto run = [](CoreKind core) {
        TestMachine t({}, core);
        t.loadImage("watch_transfers", Code);
        t.startAt(Code);
        // Lets the loop get going before any watch exists. The three passes must cover about 100
        // rounds yet stay short of the 1000 that end the program, some 19,000 instructions, or the
        // checks on Running and on R0 fail.
        for (int i = 0; i < 3; ++i) runPass(t.cpu(), ThreadPassBudget);
        EXPECT_EQ(t.cpu().runState.load(), RunState::Running);
        // For the stops to compare equal, both cores must have run the STM at 0x30 equally often
        // by now, as R0 and the instruction count are part of a Stop.
        EXPECT_TRUE(t.machine->debugTarget().addWatchpoint(1, Data + 32, 4, WatchWrite));
        runThreadPasses(t);
        Stop first = stopOf(t);
        // Removed, the rest of the program runs to its end.
        EXPECT_TRUE(t.machine->debugTarget().removeWatchpoint(1, Data + 32, 4, WatchWrite));
        t.cpu().runState.store(RunState::ContinueRequest);
        runThreadPasses(t);
        return std::vector<Stop>{first, stopOf(t)};
    };
    std::vector<Stop> translated = run(CoreKind::Translator);
    EXPECT_EQ(translated[0].state, RunState::AtBreakpoint);
    EXPECT_EQ(translated[0].instructionAddress, Code + 0x30);
    EXPECT_GT(translated[0].registers[0], 100u) << "the loop ran before";
    EXPECT_EQ(translated[1].state, RunState::Halted);
    EXPECT_EQ(translated, run(CoreKind::Interpreter));
}

TEST(Watchpoints, AnAccessStoredJustBeforeItRunsStops) {
    auto run = [](CoreKind core) {
        TestMachine t({}, core);
        t.loadImage("watch_rewrite", Code);
        t.startAt(Code);
        // The watched store writes this value to 0x9000, where it comes back as the stop's
        // newValue.
        t.cpu().userBank[0] = 0x77;
        EXPECT_TRUE(t.machine->debugTarget().addWatchpoint(1, 0x9000, 4, WatchWrite));
        runThreadPasses(t);
        return stopOf(t);
    };
    Stop translated = run(CoreKind::Translator);
    EXPECT_EQ(translated.state, RunState::AtBreakpoint);
    EXPECT_EQ(translated.instructionAddress, Code + 0x0C);
    EXPECT_EQ(translated.newValue, 0x77u);
    EXPECT_EQ(translated, run(CoreKind::Interpreter));
}

TEST(Watchpoints, TranslatorLeavesItsCodeOnlyForAccessesThatMayHit) {
    if (!translatorBuilt()) GTEST_SKIP() << "this build has no translator";
    struct {
        const char* what;
        const Program& program;
        std::vector<Watch> watches;
        // Bounds on watchedExits for a run that ends at its first stop or at the halt. The store
        // of round 700 is therefore exactly one exit. Five ranges are checked as one from Data + 4
        // to Data + 55, which other accesses of the loop fall into, so at least one exit a round
        // is expected for 700 rounds, with no upper limit.
        uint64_t exits, atMost;
    } cases[] = {
        {"a store that never runs", transfers, {{Data + 48, 4, WatchWrite}}, 0, 0},
        {"reads of a range only written", transfers, {{Data, 4, WatchRead}}, 0, 0},
        {"a store in round 700", transfers, {{Data + 52, 4, WatchWrite}}, 1, 1},
        {"a byte beside every access", transfers, {{Data + 11, 1, WatchAccess}}, 0, 0},
        {"a word beside the handlers' accesses", handlers, {{Handled + 16, 4, WatchAccess}}, 0, 0},
        {"more ranges than are compared one by one",
         transfers,
         {{Data + 48, 4, WatchWrite},
          {Data + 11, 1, WatchAccess},
          {Data + 52, 4, WatchWrite},
          {Data + 4, 4, WatchWrite},
          {Data + 12, 4, WatchWrite}},
         700,
         ~0ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestMachine t({}, CoreKind::Translator);
        t.loadImage(c.program.name, Code);
        t.startAt(Code);
        for (const Watch& w : c.watches) t.machine->debugTarget().addWatchpoint(1, w.start, w.length, w.kind);
        runThreadPasses(t);
        TranslatorCounts counts = translatorCounts(*t.cpu().translator);
        // Without this, a run that never used translated code would pass the cases that expect no
        // exits.
        EXPECT_GT(counts.blocksTranslated, 0u);
        EXPECT_GE(counts.watchedExits, c.exits);
        EXPECT_LE(counts.watchedExits, c.atMost);
    }
}

}  // namespace
}  // namespace nimbrel::test
