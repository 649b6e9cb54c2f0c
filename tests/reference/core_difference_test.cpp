// The translator against the interpreter: random programs of every kind of
// instruction (MixedProgram.h) run on a machine of each core from the same
// state, in passes of every budget from 1 up, of ThreadPassBudget and of
// mixed budgets. After every pass both processors and the image's memory
// must be the same, and after each run all of memory. A difference is
// reported with the seed, the budgets and the program's disassembly.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/RunLoop.h"
#include "core/Translator.h"
#include "diagnostics/Disassembler.h"
#include "tests/reference/MixedProgram.h"
#include "tests/support/ProcessorDifference.h"
#include "tests/support/TestMachine.h"

namespace nimbrel::reference {
namespace {

// Fewer programs in a build without optimisation (the sanitizers' build).
#ifdef NDEBUG
constexpr uint32_t ProgramCount = 400;
#else
constexpr uint32_t ProgramCount = 80;
#endif
constexpr uint64_t RunInstructions = 2500;
constexpr int MaxReported = 3;

std::string hex(uint32_t v) {
    char text[12];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// The budgets of a run's passes: one budget for every pass, or a random
// sequence of short and long ones.
struct Budgets {
    uint32_t constant = 0;  // 0: mixed
    uint32_t seed = 0;

    std::string describe(const std::vector<uint32_t>& used) const {
        if (constant != 0) return "every pass budget " + std::to_string(constant);
        std::string text = "mixed budgets (seed " + std::to_string(seed) + "):";
        for (size_t i = 0; i < used.size() && i < 200; ++i) text += " " + std::to_string(used[i]);
        return used.size() > 200 ? text + " ..." : text;
    }
};

std::vector<Budgets> budgetsToRun() {
    std::vector<Budgets> all;
    for (uint32_t b : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 11u, 16u, 64u, ThreadPassBudget}) all.push_back({b, 0});
    for (uint32_t seed = 1; seed <= 3; ++seed) all.push_back({0, seed});
    return all;
}

std::string listing(const MixedProgram& p, uint32_t interpreterNext, uint32_t translatorNext) {
    std::string text = "initial:";
    for (unsigned n = 0; n < 15; ++n) text += " R" + std::to_string(n) + "=" + hex(p.registers[n]);
    text += " NZCV=" + std::to_string(p.flags >> 28) + "; next: interpreter " + hex(interpreterNext) + ", translator " +
            hex(translatorNext) + "\n";
    for (size_t i = 0; i < p.code.size(); ++i) {
        uint32_t address = MixedCodeBase + 4 * uint32_t(i);
        std::string mark = address == interpreterNext ? "I" : " ";
        mark += address == translatorNext ? "T " : "  ";
        text += mark + hex(address) + "  " + hex(p.code[i]) + "  " + disassemble(p.code[i]) + "\n";
    }
    return text;
}

MachineConfig configOn(CoreKind core) {
    MachineConfig config;
    config.mainMemoryKB = MixedMainMemoryKB;
    config.screenMemoryKB = MixedScreenMemoryKB;
    config.highRomKB = MixedHighRomKB;
    config.core = core;
    return config;
}

class CoreDifference : public testing::Test {
protected:
    test::TestMachine interpreter{configOn(CoreKind::Interpreter), CoreKind::Interpreter};
    test::TestMachine translator{configOn(CoreKind::Translator), CoreKind::Translator};
    // Calls of each handler, added up over the interpreter's runs, and the
    // passes that ended in each mode.
    uint64_t handlerCalls[8] = {};
    uint64_t passesEndingIn[4] = {};
    uint64_t watchStops = 0;

    void SetUp() override {
        ASSERT_EQ(interpreter.machine->coreInUse(), CoreKind::Interpreter);
        for (test::TestMachine* m : {&interpreter, &translator}) {
            ASSERT_EQ(m->machine->writableSize(), MixedRomBase);
            ASSERT_EQ(m->machine->memorySize(), MixedMemoryEnd);
        }
    }

    // Both machines in front of the program, memory as the image has it.
    // The image is written from the host over the last program's: whatever
    // was translated from that must be seen to have changed.
    void start(const MixedProgram& p) {
        for (test::TestMachine* m : {&interpreter, &translator}) {
            std::memset(m->machine->bytes(), 0, m->machine->memorySize());
            writeImage(p, m->machine->bytes());
            startProgram(p, m->cpu());
            m->host.clear();
        }
    }

    std::string difference(uint32_t memoryEnd) {
        Processor &a = interpreter.cpu(), &b = translator.cpu();
        return test::processorDifferences(a, b) +
               test::memoryDifference(interpreter.machine->bytes(), translator.machine->bytes(), 0, memoryEnd);
    }

    // What each reported when both stopped at a watchpoint: "" when the same.
    std::string stopDifference() {
        Processor &a = interpreter.cpu(), &b = translator.cpu();
        if (a.runState.load() != RunState::AtBreakpoint) return {};
        auto text = [](const StopReport& r) {
            return "reason " + std::to_string(int(r.reason)) + " kind " + std::to_string(r.kind) + " of " +
                   std::to_string(r.watchKind) + " at " + hex(r.dataAddress) + " in " + hex(r.watchStart) + " by " +
                   hex(r.instructionAddress) + ", " + hex(r.oldValue) + " -> " + hex(r.newValue);
        };
        std::string x = text(a.debug.stop), y = text(b.debug.stop);
        return x == y ? std::string() : "stop: interpreter " + x + ", translator " + y + "\n";
    }

    // Runs the program on both in passes of `budgets`, continuing both
    // after a watchpoint stopped them; "" when they agreed throughout, else
    // what differed and where.
    std::string run(const MixedProgram& p, const Budgets& budgets, const std::vector<Watchpoint>& watches = {}) {
        start(p);
        for (test::TestMachine* m : {&interpreter, &translator})
            for (const Watchpoint& w : watches)
                m->machine->debugTarget().addWatchpoint(1, w.start, w.length, WatchKind(w.kind));
        std::string failure = runPasses(p, budgets);
        for (test::TestMachine* m : {&interpreter, &translator})
            for (const Watchpoint& w : watches)
                m->machine->debugTarget().removeWatchpoint(1, w.start, w.length, WatchKind(w.kind));
        return failure;
    }

    std::string runPasses(const MixedProgram& p, const Budgets& budgets) {
        Processor &a = interpreter.cpu(), &b = translator.cpu();
        std::mt19937 random(budgets.seed);
        std::vector<uint32_t> used;
        uint64_t first = a.instructionsRun.load();
        while (a.instructionsRun.load() - first < RunInstructions) {
            if (a.runState.load() == RunState::AtBreakpoint) {
                ++watchStops;
                a.runState.store(RunState::ContinueRequest);
                b.runState.store(RunState::ContinueRequest);
            } else if (a.runState.load() != RunState::Running) {
                break;
            }
            uint32_t budget = budgets.constant;
            if (budget == 0) {
                uint32_t r = random() % 100;
                budget = r < 10 ? ThreadPassBudget : r < 20 ? 100 + random() % 200 : 1 + random() % 24;
            }
            used.push_back(budget);
            PassResult x = runPass(a, budget), y = runPass(b, budget);
            ++passesEndingIn[a.mode()];
            std::string diff = difference(ImageBytes) + stopDifference();
            if (x != y) diff += "pass result differs\n";
            if (!diff.empty())
                return "pass " + std::to_string(used.size()) + " of " + budgets.describe(used) + "\n" + diff +
                       listing(p, interpreter.nextAddress(), translator.nextAddress());
        }
        std::string diff = difference(interpreter.machine->memorySize());
        if (!diff.empty())
            return "at the end of " + budgets.describe(used) + "\n" + diff +
                   listing(p, interpreter.nextAddress(), translator.nextAddress());
        for (unsigned v = 0; v < 8; ++v)
            handlerCalls[v] += interpreter.word(HandlerBase + HandlerBytes * v + HandlerCountOffset);
        return {};
    }
};

TEST_F(CoreDifference, RandomProgramsAgreeAfterEveryPass) {
    const std::vector<Budgets> all = budgetsToRun();
    int reported = 0;
    for (uint32_t seed = 1; seed <= ProgramCount && reported < MaxReported; ++seed) {
        MixedProgram p = mixedProgram(seed);
        for (const Budgets& budgets : all) {
            std::string failure = run(p, budgets);
            if (failure.empty()) continue;
            ADD_FAILURE() << "seed " << seed << ", " << failure;
            ++reported;
            break;
        }
    }
    if (translator.machine->coreInUse() == CoreKind::Translator) {
        TranslatorCounts counts = translatorCounts(*translator.cpu().translator);
        EXPECT_GT(counts.blocksTranslated, 0u);
        EXPECT_EQ(counts.untranslatable, 0u) << "blocks left to the interpreter";
        // The programs that store into their own code keep some blocks
        // changing: those run on the interpreter inside translated passes.
        EXPECT_GT(counts.backOffs, 0u);
        EXPECT_GT(counts.interpretedRuns, 0u);
    }
    // The programs run in every mode and reach every handler they aim at:
    // undefined instruction, SWI, prefetch abort (a jump beyond memory), data
    // abort and address exception.
    for (unsigned v = 1; v <= 5; ++v) {
        EXPECT_GT(handlerCalls[v], 0u) << "vector " << hex(4 * v);
    }
    for (uint32_t mode : {USR, FIQ, IRQ, SVC}) {
        EXPECT_GT(passesEndingIn[mode], 0u) << "mode " << mode;
    }
}

// Watchpoints of every kind over the data, the table, the code, the
// handlers and beyond memory, a few or more than the translated code compares one by one.
std::vector<Watchpoint> randomWatchpoints(const MixedProgram& p, std::mt19937& random) {
    std::vector<Watchpoint> watches;
    uint32_t count = random() % 4 == 0 ? 6 : 1 + random() % 3;
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t start = 0;
        switch (random() % 6) {
        case 0: start = TableBase + random() % (TableWords * 4); break;
        case 4: start = HandlerBase + random() % (8 * HandlerBytes); break;
        case 1: start = MixedCodeBase + random() % (uint32_t(p.code.size()) * 4); break;
        case 2: start = random(); break;
        default: start = DataBase + random() % DataBytes; break;
        }
        watches.push_back({start, uint32_t(1 + random() % (random() % 2 ? 4 : 64)), uint32_t(1 + random() % 3)});
    }
    return watches;
}

TEST_F(CoreDifference, RandomProgramsStopAtTheSameWatchpoints) {
    int reported = 0;
    for (uint32_t seed = 1; seed <= ProgramCount && reported < MaxReported; ++seed) {
        MixedProgram p = mixedProgram(seed);
        std::mt19937 random(seed);
        std::vector<Watchpoint> watches = randomWatchpoints(p, random);
        for (const Budgets& budgets : {Budgets{1, 0}, Budgets{7, 0}, Budgets{ThreadPassBudget, 0}, Budgets{0, seed}}) {
            std::string failure = run(p, budgets, watches);
            if (failure.empty()) continue;
            std::string set;
            for (const Watchpoint& w : watches)
                set += " " + hex(w.start) + "+" + std::to_string(w.length) + " kind " + std::to_string(w.kind);
            ADD_FAILURE() << "seed " << seed << ", watchpoints" << set << ", " << failure;
            ++reported;
            break;
        }
    }
    EXPECT_GT(watchStops, ProgramCount) << "the watchpoints are hit";
    if (translator.machine->coreInUse() == CoreKind::Translator) {
        EXPECT_GT(translatorCounts(*translator.cpu().translator).watchedExits, 0u);
    }
}

// Data processing words: operand 2 a register shifted by a register or by
// an immediate, or an immediate.
uint32_t shiftedByRegister(uint32_t cond, uint32_t op, bool s, uint32_t rd, uint32_t rn, uint32_t rm, uint32_t type,
                           uint32_t rs) {
    return cond << 28 | op << 21 | uint32_t(s) << 20 | rn << 16 | rd << 12 | rs << 8 | type << 5 | 0x10 | rm;
}
uint32_t shiftedByImmediate(uint32_t cond, uint32_t op, bool s, uint32_t rd, uint32_t rn, uint32_t rm, uint32_t type,
                            uint32_t amount) {
    return cond << 28 | op << 21 | uint32_t(s) << 20 | rn << 16 | rd << 12 | amount << 7 | type << 5 | rm;
}
uint32_t withImmediate(uint32_t cond, uint32_t op, bool s, uint32_t rd, uint32_t rn, uint32_t imm8, uint32_t rotation) {
    return cond << 28 | 1u << 25 | op << 21 | uint32_t(s) << 20 | rn << 16 | rd << 12 | rotation << 8 | imm8;
}

// `body` round and round from the given registers and flags: as one block
// that loops (the flags and most registers in host registers) or, with
// `chained`, as blocks of two instructions, each ending in a branch to the
// next (the flags and registers in the record).
MixedProgram roundAndRound(const std::vector<uint32_t>& body, bool chained, std::array<uint32_t, 15> registers,
                           uint32_t nzcv) {
    auto branchTo = [](uint32_t from, uint32_t to) { return 0xEA000000 | (((to - from - 8) >> 2) & 0x00FFFFFF); };
    MixedProgram p;
    for (size_t i = 0; i < body.size(); ++i) {
        p.code.push_back(body[i]);
        if (chained && i % 2 == 1) p.code.push_back(0xEAFFFFFF);  // B to the next word
    }
    p.code.push_back(branchTo(MixedCodeBase + 4 * uint32_t(p.code.size()), MixedCodeBase));
    p.registers = registers;
    p.flags = nzcv << 28;
    return p;
}

// The passes that run the code translated and those that leave it to the
// interpreter, alone and mixed.
const Budgets fewBudgets[] = {{1, 0}, {5, 0}, {ThreadPassBudget, 0}, {0, 1}};

// Shifts by a register of each type by 0, 1, 31, 32, 33, 63, 64, 128, 255
// and 256 (and the same amount with the bits above the bottom byte set),
// with and without S, on logical, arithmetic, test and move operations, with
// C set and clear on the way in and read straight after by ADC, SBC, RSC and
// conditions.
TEST_F(CoreDifference, ShiftsByRegisterAgreeForEveryAmount) {
    using namespace dataprocessing;
    int reported = 0;
    for (uint32_t t = 0; t < 4; ++t) {
        auto r = [t](uint32_t cond, uint32_t op, bool s, uint32_t rd, uint32_t rn, uint32_t rm, uint32_t rs) {
            return shiftedByRegister(cond, op, s, rd, rn, rm, t, rs);
        };
        // R1, R5: the values shifted; R2, R6: the amount.
        const std::vector<uint32_t> body = {
            r(14, MOV, true, 0, 0, 1, 2),
            r(14, ADC, false, 3, 3, 1, 6),
            r(14, AND, true, 4, 5, 1, 6),
            withImmediate(2, MOV, false, 7, 0, 1, 0),
            r(14, EOR, true, 8, 1, 5, 2),
            r(3, ADC, false, 9, 9, 1, 6),
            r(14, TEQ, true, 0, 1, 5, 2),
            shiftedByImmediate(4, MOV, false, 10, 0, 0, 0, 0),
            r(14, MOV, false, 11, 0, 5, 6),
            r(14, ADD, true, 12, 1, 5, 2),
            r(14, SBC, false, 14, 14, 1, 2),
            r(14, BIC, true, 13, 1, 5, 6),
            r(2, RSC, false, 3, 3, 5, 6),
            r(14, MVN, true, 0, 0, 1, 6),
            r(1, ORR, false, 4, 4, 5, 2),
            r(14, TST, true, 0, 5, 1, 2),
            r(14, ADC, true, 9, 9, 5, 6),
            r(14, ORR, true, 7, 7, 1, 2),
            r(8, SUB, false, 8, 8, 1, 6),
            r(14, AND, true, 8, 8, 5, 6),
            r(14, RSC, true, 10, 10, 1, 2),
            r(14, RSB, false, 11, 5, 1, 6),
            r(14, RSB, true, 12, 12, 5, 2),
            r(14, RSC, false, 13, 3, 1, 2),
            // Additions and subtractions that may leave the host flags alone.
            shiftedByImmediate(14, ADD, false, 11, 12, 13, 0, 2),
            r(2, ADC, false, 12, 12, 5, 6),
            withImmediate(14, SUB, false, 12, 11, 0x7F, 4),
            withImmediate(14, ADD, false, 13, 13, 0x81, 1),
            shiftedByImmediate(14, ADD, false, 7, 7, 7, 0, 3),
            shiftedByImmediate(3, ADD, false, 4, 3, 0, 0, 1),
        };
        for (uint32_t amount : {0u, 1u, 31u, 32u, 33u, 63u, 64u, 128u, 255u, 256u}) {
            for (uint32_t carry : {0u, 2u}) {
                for (bool chained : {false, true}) {
                    std::array<uint32_t, 15> registers{};
                    registers[1] = 0x80000001;
                    registers[5] = 0x40000002;
                    registers[2] = amount;
                    registers[6] = 0xFFFFFF00 | amount;
                    registers[3] = 0x7FFFFFFF;
                    MixedProgram p = roundAndRound(body, chained, registers, carry);
                    for (const Budgets& budgets : fewBudgets) {
                        std::string failure = run(p, budgets);
                        if (failure.empty()) continue;
                        ADD_FAILURE() << "shift type " << t << ", amount " << amount << ", C " << carry / 2
                                      << (chained ? ", chained" : ", looping") << ", " << failure;
                        if (++reported == MaxReported) return;
                        break;
                    }
                }
            }
        }
    }
}

// Conditional data processing under each condition and each state of the
// flags, in runs of conditional instructions (moves of an immediate and of a
// register, which change no host flag, and operations with every kind of
// operand 2 and the carry in) after the flags were set by the record, a
// compare, an addition and logical operations.
TEST_F(CoreDifference, ConditionalDataProcessingAgreesForEveryCondition) {
    using namespace dataprocessing;
    int reported = 0;
    for (uint32_t c = 0; c < 14; ++c) {
        const std::vector<uint32_t> conditional = {
            withImmediate(c, MOV, false, 3, 0, 0x3F, 14),
            shiftedByImmediate(c, MVN, false, 4, 0, 1, 0, 0),
            withImmediate(c, ADD, false, 6, 6, 1, 0),
            shiftedByImmediate(c, SUB, false, 7, 7, 1, 0, 1),
            shiftedByRegister(c, EOR, false, 8, 8, 1, 3, 2),
            shiftedByImmediate(c, ADC, false, 9, 9, 5, 0, 0),
            shiftedByImmediate(c, RSC, false, 10, 10, 1, 1, 3),
            shiftedByRegister(c, BIC, false, 11, 11, 5, 2, 2),
            shiftedByImmediate(c, MOV, false, 12, 0, 6, 3, 0),
            withImmediate(c, SUB, false, 13, 6, 0x81, 1),
            shiftedByImmediate(c, ADD, false, 14, 9, 1, 0, 0),
            withImmediate(c, RSB, false, 3, 3, 0x10, 0),
            // The opposite condition straight after.
            shiftedByRegister(c ^ 1, ADC, false, 4, 4, 5, 1, 2),
            withImmediate(c ^ 1, MOV, false, 6, 0, 0x42, 0),
            shiftedByImmediate(c, EOR, false, 7, 7, 5, 2, 9),
            shiftedByImmediate(c ^ 1, SUB, false, 8, 8, 1, 0, 4),
            shiftedByImmediate(c, ORR, false, 10, 10, 6, 3, 7),
            // Branched around on the same flags: a multiply, an operation with S.
            (c ^ 1) << 28 | 12 << 16 | 5 << 8 | 0x90 | 1,
            shiftedByImmediate(c, ADD, true, 13, 13, 1, 0, 0),
        };
        const std::vector<uint32_t> setters = {
            shiftedByImmediate(14, CMP, true, 0, 6, 9, 0, 0),
            shiftedByImmediate(14, CMP, true, 0, 10, 10, 0, 0),  // equal: C and Z
            shiftedByImmediate(14, ADD, true, 13, 9, 7, 0, 0),
            shiftedByImmediate(14, AND, true, 14, 8, 4, 0, 0),
            shiftedByImmediate(14, MOV, true, 14, 0, 9, 1, 1),
            shiftedByImmediate(14, SBC, true, 13, 7, 10, 0, 0),
        };
        std::vector<uint32_t> body = conditional;
        for (uint32_t setter : setters) {
            body.push_back(setter);
            body.insert(body.end(), conditional.begin(), conditional.end());
        }
        for (uint32_t nzcv = 0; nzcv < 16; ++nzcv) {
            for (bool chained : {false, true}) {
                std::array<uint32_t, 15> registers{};
                registers[1] = 0x80000001;
                registers[2] = 4 + nzcv;
                registers[5] = 0x7FFFFFF0 + nzcv;
                registers[6] = 0xFFFFFFF8 + nzcv;
                registers[9] = nzcv << 28;
                MixedProgram p = roundAndRound(body, chained, registers, nzcv);
                for (const Budgets& budgets : fewBudgets) {
                    std::string failure = run(p, budgets);
                    if (failure.empty()) continue;
                    ADD_FAILURE() << "condition " << c << ", NZCV " << nzcv << (chained ? ", chained" : ", looping")
                                  << ", " << failure;
                    if (++reported == MaxReported) return;
                    break;
                }
            }
        }
    }
}

// Loops of a few instructions that round inside their translated code, in
// passes of every budget up to a few rounds (so that a pass ends at every
// point of a round), of ThreadPassBudget and mixed: stores and loads that
// move by a constant or a register, up and down, a store that reaches the
// end of writable memory in a later round, one that rewrites its own loop
// in a later round, and an SWI whose handler runs each round. Each loop is
// followed by B to itself.
TEST_F(CoreDifference, ShortLoopsAgreeWhereverThePassEnds) {
    constexpr uint32_t Self = 0xEAFFFFFE;  // B .
    struct Loop {
        const char* name;
        std::vector<uint32_t> code;
        std::array<uint32_t, 15> registers;
    };
    std::array<uint32_t, 15> fill{}, strike{}, down{}, count{}, limit{}, rewrite{}, calls{};
    std::array<uint32_t, 15> overOffset{}, byBase{}, aroundCode{}, intoLoop{}, pastEnd{}, movedBase{}, atEnd{};
    std::array<uint32_t, 15> unaligned{};
    fill[1] = DataBase, fill[2] = DataBase + 64, fill[3] = 0x01010101;
    strike[6] = DataBase + 5, strike[2] = DataBase + 100, strike[3] = 0x5A, strike[4] = 7;
    down[6] = DataBase + 200, down[2] = DataBase + 3, down[3] = 0xA5, down[4] = 9;
    count[1] = DataBase, count[2] = DataBase + 40;
    limit[1] = MixedRomBase - 12, limit[2] = MixedRomBase + 16, limit[3] = 0x12345678;
    rewrite[1] = MixedCodeBase + 4, rewrite[2] = MixedCodeBase + 64, rewrite[3] = 0xE1A00000;  // MOV R0, R0
    calls[7] = 6;
    overOffset[1] = DataBase, overOffset[2] = DataBase + 40, overOffset[4] = 3;
    byBase[6] = DataBase + 1, byBase[2] = DataBase << 5, byBase[3] = 0x3C;
    aroundCode[1] = MixedCodeBase, aroundCode[2] = MixedCodeBase + 12, aroundCode[3] = 0x04, aroundCode[4] = 1;
    intoLoop[1] = MixedCodeBase - 1, intoLoop[2] = MixedCodeBase + 12, intoLoop[3] = 0x01;
    pastEnd[1] = MixedMemoryEnd - 6, pastEnd[2] = MixedMemoryEnd + 8;
    atEnd[1] = MixedRomBase, atEnd[2] = MixedRomBase + 16;
    unaligned[1] = MixedRomBase - 23, unaligned[2] = MixedRomBase + 16, unaligned[3] = 0x12345678;
    movedBase[1] = MixedRomBase - 16, movedBase[2] = MixedRomBase, movedBase[3] = 0x12345678;
    const Loop loops[] = {
        {"word fill", {0xE4813004, 0xE1510002, 0x3AFFFFFC, Self}, fill},                // STR R3, [R1], #4
        {"pre-indexed fill", {0xE5A13004, 0xE1510002, 0x3AFFFFFC, Self}, fill},         // STR R3, [R1, #4]!
        {"byte strike", {0xE6C63004, 0xE1560002, 0x3AFFFFFC, Self}, strike},            // STRB R3, [R6], R4
        {"byte strike down", {0xE6463004, 0xE1560002, 0x8AFFFFFC, Self}, down},         // STRB R3, [R6], -R4
        {"byte count", {0xE4D15001, 0xE0800005, 0xE1510002, 0x3AFFFFFB, Self}, count},  // LDRB R5, [R1], #1
        {"to the end of writable memory", {0xE4813004, 0xE1510002, 0x3AFFFFFC, Self}, limit},
        {"unaligned words to the end of writable memory", {0xE4813004, 0xE1510002, 0x3AFFFFFC, Self}, unaligned},
        {"rewriting itself", {0xE1A00000, 0xE4813004, 0xE1510002, 0x3AFFFFFC, Self}, rewrite},
        {"SWI each round", {0xEF000000, 0xE2577001, 0x1AFFFFFC, Self}, calls},  // SUBS R7, R7, #1
        // Post-indexed by a register: written back from Rm as it was before
        // a load replaced it, by Rn itself, and from the base register that
        // stores into the code below the loop and then into the loop itself.
        {"byte load over its offset", {0xE6D14004, 0xE1510002, 0x3AFFFFFC, Self}, overOffset},  // LDRB R4, [R1], R4
        {"byte strike by its base", {0xE6C63006, 0xE1560002, 0x3AFFFFFC, Self}, byBase},        // STRB R3, [R6], R6
        {"bytes into the code around it", {0xE1A00000, 0xE6C13004, 0xE1510002, 0x3AFFFFFC, Self}, aroundCode},
        // Pre-indexed bytes written back before the access: a store into the
        // code below the loop and then into the loop itself, loads up to and
        // past the end of readable memory.
        {"pre-indexed bytes into the loop", {0xE1A00000, 0xE5E13001, 0xE1510002, 0x3AFFFFFC, Self}, intoLoop},
        {"pre-indexed bytes past the end", {0xE5F13001, 0xE1510002, 0x3AFFFFFC, Self}, pastEnd},  // LDRB R3, [R1, #1]!
        // The compare's flags on the way to a store's handler: none in the
        // first round, and those of the round before, from R1 as it was
        // before the load moved it (LDR R4, [R1], #4; STR R3, [R1]).
        {"a store past writable memory at once", {0xE4813004, 0xE1510002, 0x3AFFFFFC, Self}, atEnd},
        {"a store behind the compare's moved base", {0xE4914004, 0xE5813000, 0xE1510002, 0x3AFFFFFB, Self}, movedBase},
    };
    std::vector<Budgets> budgets;
    for (uint32_t b = 1; b <= 16; ++b) budgets.push_back({b, 0});
    budgets.push_back({ThreadPassBudget, 0});
    for (uint32_t seed = 1; seed <= 4; ++seed) budgets.push_back({0, seed});
    int reported = 0;
    for (const Loop& loop : loops) {
        MixedProgram p;
        p.code = loop.code;
        p.registers = loop.registers;
        for (const Budgets& b : budgets) {
            std::string failure = run(p, b);
            if (failure.empty()) continue;
            ADD_FAILURE() << loop.name << ", " << failure;
            if (++reported == MaxReported) return;
            break;
        }
    }
}

}  // namespace
}  // namespace nimbrel::reference
