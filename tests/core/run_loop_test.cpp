// The pass: conditions, fetch, exception entry, breakpoint, reset and the
// run-state protocol, on the deterministic machine.

#include <gtest/gtest.h>

#include "tests/support/TestMachine.h"

namespace nimbrel::test {
namespace {

// These are bits of R15 itself, which holds flags, address and mode together, so the tests OR them
// with an address and a mode to build a whole expected register.
constexpr uint32_t N = FlagN, Z = FlagZ, C = FlagC, V = FlagV, I = FlagI, F = FlagF;
constexpr uint32_t Code = 0x8000;

struct ConditionRow {
    uint32_t condition;
    uint32_t holds;  // NZCV flags for which it holds
    uint32_t fails;  // and for which it does not
};

TEST(Conditions, EachConditionAgainstFlags) {
    // The rows with several flags separate conditions a single flag could not. Condition 8 needs C
    // set and Z clear, so it holds for C alone and fails once Z joins it; condition 9 is its
    // opposite and holds for Z and C together. Condition 12 needs Z clear as well as N equal to V,
    // so adding Z to N and V makes it fail.
    const ConditionRow rows[] = {
        {0, Z, 0},
        {1, 0, Z},
        {2, C, 0},
        {3, 0, C},
        {4, N, 0},
        {5, 0, N},
        {6, V, 0},
        {7, 0, V},
        {8, C, C | Z},
        {9, Z | C, C},
        {10, N | V, N},
        {11, V, N | V},
        {12, N | V, Z | N | V},
        {13, Z, N | V},
        {14, N | Z | C | V, N | Z | C | V},
    };
    for (const ConditionRow& r : rows) {
        EXPECT_TRUE(conditionPassed(r.holds, r.condition)) << r.condition;
        // Condition 14 holds for all flags, so the last column of its row is only a filler and
        // must not be tested.
        if (r.condition != 14) {
            EXPECT_FALSE(conditionPassed(r.fails, r.condition)) << r.condition;
        }
    }
    // The shift puts the four-bit counter where N, Z, C and V lie at the top of R15, so all 16
    // combinations are tried: 14 holds for each and 15 for none.
    for (uint32_t flags = 0; flags < 16; ++flags) {
        EXPECT_TRUE(conditionPassed(flags << 28, 14));
        EXPECT_FALSE(conditionPassed(flags << 28, 15));
    }
}

TEST(RunLoop, ConditionFailedAndZeroWordsOnlyAdvance) {
    TestMachine t;
    t.loadWords(Code, {0xF3A00001, 0x00000000, 0x13A00002});  // MOVNV R0,#1; ANDEQ; MOVNE R0,#2 (Z set)
    // With Z set the zero word passes its EQ condition, but as AND R0, R0, R0 without the S bit it
    // changes neither R0 nor the flags. The other two words fail their conditions.
    t.startAt(Code, USR, Z);
    t.step();
    t.step();
    t.step();
    EXPECT_EQ(t.cpu().userBank[0], 0u);
    EXPECT_EQ(t.nextAddress(), Code + 12);
    EXPECT_EQ(t.cpu().r15 & ~PcMask, Z);
}

struct ExceptionRow {
    const char* name;
    uint32_t word;
    uint32_t vector;
    uint32_t r14;  // relative to the instruction's address, before the status bits
};

TEST(RunLoop, ExceptionsEnterTheirVectors) {
    const ExceptionRow rows[] = {
        {"undefined (key 25)", 0xE6000010, 0x04, 4},
        {"undefined (key 7)", 0xE1000090, 0x04, 4},
        {"coprocessor register transfer", 0xEE000010, 0x04, 4},
        {"unknown SWI", 0xEF012345, 0x08, 4},
    };
    for (const ExceptionRow& r : rows) {
        TestMachine t;
        t.loadWords(Code, {r.word});
        t.startAt(Code, USR, N | C | F);
        t.step();
        Processor& p = t.cpu();
        EXPECT_EQ(t.nextAddress(), r.vector) << r.name;
        EXPECT_EQ(p.r15 & ~PcMask, N | C | F | I | SVC) << r.name;
        EXPECT_EQ(p.svcBank[1], N | C | F | (Code + r.r14) | USR) << r.name;
    }
}

TEST(RunLoop, UndefinedInstructionIsTraced) {
    TestMachine t;
    t.loadWords(Code, {0xE6000010});
    t.startAt(Code);
    t.step();
    std::vector<std::string> lines = t.traceLog.lines();
    ASSERT_FALSE(lines.empty());
    // The log gives the word in hexadecimal but the address in decimal: 32768 is 0x8000.
    EXPECT_NE(lines.back().find(" 1 AcornErrors Undefined instruction hE6000010 at address 32768"), std::string::npos)
        << lines.back();
}

TEST(RunLoop, ExtendedInstructionNeverRaises) {
    TestMachine t;
    // This word differs from the undefined 0xE6000010 only in bit 24, yet it must merely move on
    // to the next instruction and stay in USR mode.
    t.loadWords(Code, {0xE7000010});
    t.startAt(Code);
    t.step();
    EXPECT_EQ(t.nextAddress(), Code + 4);
    EXPECT_EQ(t.cpu().mode(), USR);
}

TEST(RunLoop, BranchBeyondMemoryIsAPrefetchAbortOnTheNextPass) {
    TestMachine t;
    // B to 0x3F8000 + 0x8000 = 0x400000 = readLimit
    uint32_t target = 0x400000;
    // A branch counts its offset in words from its own address + 8: (0x400000 - 0x8000 - 8) >> 2
    // is 0xFDFFE, which fits the 24-bit field.
    t.loadWords(Code, {0xEA000000u | (((target - Code - 8) >> 2) & 0xFFFFFF)});
    t.startAt(Code, USR, Z);
    t.step();
    // The branch itself succeeds; only the next step, fetching from the target, raises the abort.
    // That is why R14 is derived from the target and not from the branch.
    EXPECT_EQ(t.nextAddress(), target);
    t.step();
    EXPECT_EQ(t.nextAddress(), 0x0Cu);
    EXPECT_EQ(t.cpu().svcBank[1], Z | (target + 4));
    EXPECT_EQ(t.cpu().mode(), SVC);
}

TEST(RunLoop, PcFieldZeroFetchesOutsideMemory) {
    TestMachine t;
    // R15 runs 8 ahead of the instruction to be executed, so address 0 would be R15 = 8. The
    // register is set by hand here, and the run state with it, because startAt is not used.
    t.cpu().r15 = 0;  // fetch from -8
    t.cpu().runState.store(RunState::Running);
    t.step();
    EXPECT_EQ(t.nextAddress(), 0x0Cu);
}

// A loop goes round without looking at memory again, but a word written
// meanwhile (as another processor would, between two of this one's passes)
// is run from the next pass on.
TEST(RunLoop, LoopSeesCodeWrittenBeforeTheNextPass) {
    TestMachine t;
    t.loadWords(Code, {0xE2800001, 0xEAFFFFFD});  // loop: ADD R0, R0, #1; B loop
    t.startAt(Code);
    EXPECT_EQ(runPass(t.cpu(), ThreadPassBudget), PassResult::Executed);
    // The loop is two instructions long, so a pass adds 1 once for every two instructions of its
    // budget. The budget must be even, or the second pass would begin at the branch and the sums
    // below would not hold.
    EXPECT_EQ(t.cpu().userBank[0], ThreadPassBudget / 2);
    t.machine->words()[Code / 4] = 0xE2800C01;  // ADD R0, R0, #256
    runPass(t.cpu(), ThreadPassBudget);
    // The first pass added 1 and the second 256 in each round, which makes 257 for each of the
    // budget / 2 rounds.
    EXPECT_EQ(t.cpu().userBank[0], ThreadPassBudget / 2 * 257);
    EXPECT_EQ(t.nextAddress(), Code);
}

TEST(RunLoop, ResetIsTakenAfterOneInstruction) {
    TestMachine t;
    t.loadImage("count_loop", Code);
    t.startAt(Code, SVC, N | I | F);
    t.cpu().runState.store(RunState::Paused);
    t.cpu().resetRequest.store(1);
    t.machine->continueAll();
    t.step();  // MOV R0, #0 executes, then the reset
    Processor& p = t.cpu();
    EXPECT_EQ(p.r15, 8u);  // address 0, USR, every status bit clear
    EXPECT_EQ(p.resetRequest.load(), 0);
    EXPECT_NE(t.host.debug().find("Got reset interupt\n"), std::string::npos);
}

TEST(RunLoop, BreakpointStopsInFrontOfTheInstruction) {
    TestMachine t;
    t.loadImage("count_loop", Code);
    t.startAt(Code);
    t.machine->debugTarget().setBreakpoint(1, 0x8005);  // low bits ignored: 0x8004
    // The first step runs the MOV at 0x8000; the second meets the breakpoint at 0x8004 and leaves
    // the ADD undone, so R0 is still 0.
    t.step();
    t.step();
    Processor& p = t.cpu();
    EXPECT_EQ(p.runState.load(), RunState::AtBreakpoint);
    EXPECT_EQ(t.nextAddress(), 0x8004u);
    EXPECT_EQ(p.userBank[0], 0u);

    // Continue and step both stop there again without executing it.
    p.runState.store(RunState::ContinueRequest);
    t.step();
    EXPECT_EQ(p.runState.load(), RunState::AtBreakpoint);
    p.runState.store(RunState::StepRequest);
    t.step();
    EXPECT_EQ(p.runState.load(), RunState::AtBreakpoint);
    EXPECT_EQ(p.userBank[0], 0u);

    // No instruction can have this address, so the new value takes the breakpoint away from 0x8004
    // and the ADD can run at last.
    t.machine->debugTarget().setBreakpoint(1, 0xFFFFFFFF);
    // No step of the test's own follows: on this machine the instruction has been executed and the
    // processor paused again by the time the call returns.
    t.machine->stepProcessor(1);
    EXPECT_EQ(p.runState.load(), RunState::Paused);
    EXPECT_EQ(p.userBank[0], 1u);
}

TEST(RunLoop, StepRequestExecutesExactlyOneInstruction) {
    TestMachine t;
    t.loadImage("count_loop", Code);
    t.startAt(Code);
    for (int i = 0; i < 5; ++i) t.step();  // MOV, ADD, B, ADD, B
    EXPECT_EQ(t.cpu().userBank[0], 2u);
    t.machine->stepProcessor(1);
    EXPECT_EQ(t.cpu().runState.load(), RunState::Paused);
    EXPECT_EQ(t.cpu().userBank[0], 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(t.step(), PassResult::Idle);  // paused: nothing runs
    EXPECT_EQ(t.cpu().userBank[0], 3u);
}

TEST(RunLoop, HaltedProcessorIdlesAndAnswersRequests) {
    TestMachine t;
    t.loadWords(Code, {0xEF000011, 0xE3A00001});  // SWI OS_Exit; MOV R0, #1
    t.startAt(Code);
    t.step();
    EXPECT_EQ(t.cpu().runState.load(), RunState::Halted);
    EXPECT_EQ(t.step(), PassResult::Idle);
    EXPECT_EQ(t.cpu().userBank[0], 0u);
    t.machine->continueAll();
    t.step();
    EXPECT_EQ(t.cpu().runState.load(), RunState::Running);
    EXPECT_EQ(t.cpu().userBank[0], 1u);
}

// A pause written while OS_Exit runs (a debugger holding the machine at
// that moment) is answered by the halt: the processor stays Halted and
// never runs the instruction after the call.
TEST(RunLoop, AHaltAnswersAPauseAskedDuringTheCall) {
    TestMachine t;
    t.loadWords(Code, {0xEF000011, 0xE3A00001});  // SWI OS_Exit; MOV R0, #1
    t.startAt(Code);
    // Stands in for the processor's OS call hook: it stores the pause request first and then
    // passes the call on to the real hook, so the halt comes after the request, within the same
    // instruction.
    struct PausingHook {
        OsCallHook os;
        Processor* p;
        static int call(void* context, uint32_t word) {
            auto* h = static_cast<PausingHook*>(context);
            h->p->runState.store(RunState::PauseRequest);
            return h->os.call(h->os.context, word);
        }
    } hook{t.cpu().osCall, &t.cpu()};
    t.cpu().osCall = {&PausingHook::call, &hook};
    t.step();
    // The real hook goes back in because the replacement points to a local object that is
    // destroyed before the machine.
    t.cpu().osCall = hook.os;
    EXPECT_EQ(t.cpu().runState.load(), RunState::Halted);
    EXPECT_EQ(t.step(), PassResult::Idle);
    EXPECT_EQ(t.cpu().userBank[0], 0u);
}

TEST(RegisterMap, ModesShareAndBankTheRightCells) {
    TestMachine t;
    Processor& p = t.cpu();
    // Changes only the mode bits of R15 and returns the processor, so that the reg call after it
    // picks its cell by the new mode.
    auto in = [&](uint32_t mode) -> Processor& {
        p.r15 = (p.r15 & ~ModeMask) | mode;
        return p;
    };
    in(SVC).reg(13) = 0x5C;
    EXPECT_EQ(in(USR).reg(13), 0u);
    // R8 is shared by IRQ and USR, while FIQ has a cell of its own and must still read 0.
    in(IRQ).reg(8) = 0x88;
    EXPECT_EQ(in(USR).reg(8), 0x88u);
    EXPECT_EQ(in(FIQ).reg(8), 0u);
    in(FIQ).reg(14) = 0xF14;
    EXPECT_EQ(in(SVC).reg(14), 0u);
    EXPECT_EQ(in(IRQ).reg(7), in(FIQ).reg(7));
    // Comparing addresses rather than values proves that R15 is one and the same cell in all four
    // modes.
    for (uint32_t m = 0; m < 4; ++m) EXPECT_EQ(&in(m).reg(15), &p.r15);
}

struct AccessRow {
    const char* name;
    bool word, write;
    uint32_t address;
    ExceptionKind exception;
};

TEST(MemoryAccess, LimitsAndExceptionKinds) {
    const AccessRow rows[] = {
        {"last readable word", true, false, 0x3FFFFC, ExceptionKind::None},
        {"word at readLimit", true, false, 0x400000, ExceptionKind::DataAbort},
        {"byte write to the high ROM", false, true, 0x380000, ExceptionKind::DataAbort},
        {"byte read from the high ROM", false, false, 0x380000, ExceptionKind::None},
        {"word write at 64 MB", true, true, 0x04000000, ExceptionKind::AddressException},
        {"word write just below 64 MB", true, true, 0x03FFFFFC, ExceptionKind::DataAbort},
        {"byte at 16 MB", false, false, 0x01000000, ExceptionKind::DataAbort},
        {"byte above 64 MB", false, false, 0x04000001, ExceptionKind::AddressException},
    };
    for (const AccessRow& r : rows) {
        // Each row needs a new machine, or an exception left pending by one row would be seen by
        // the next.
        TestMachine t;
        Processor& p = t.cpu();
        t.machine->bytes()[0x380000] = 0x5A;
        t.machine->words()[0x3FFFFC / 4] = 0x1234;
        uint32_t value = 0;
        // The word functions take a word index and the byte functions a byte address, hence the
        // shift: 0x04000000 becomes word 0x01000000. From 64 MB up the result is an address
        // exception; below that, an access that is not allowed is a data abort.
        if (r.word && r.write) writeWord(p, r.address >> 2, 1);
        if (r.word && !r.write) value = readWord(p, r.address >> 2);
        if (!r.word && r.write) writeByte(p, r.address, 1);
        if (!r.word && !r.write) value = readByte(p, r.address);
        EXPECT_EQ(p.pendingException, r.exception) << r.name;
        // A refused read must return 0. For the writes this holds trivially, as value keeps its
        // initial 0.
        if (r.exception != ExceptionKind::None) {
            EXPECT_EQ(value, 0u) << r.name;
        }
    }
    TestMachine t;
    t.machine->bytes()[0x380000] = 0x5A;
    EXPECT_EQ(readByte(t.cpu(), 0x380000), 0x5A);
    // The refused write must also leave the byte as it was, which the table's check on the
    // exception kind does not show.
    writeByte(t.cpu(), 0x380000, 1);
    EXPECT_EQ(t.machine->bytes()[0x380000], 0x5A);
}

}  // namespace
}  // namespace nimbrel::test
