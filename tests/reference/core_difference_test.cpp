// The translator against the interpreter: random programs of every kind of
// instruction (MixedProgram.h) run on a machine of each core from the same
// state, in passes of every budget from 1 up, of ThreadPassBudget and of
// mixed budgets. After every pass both processors and the image's memory
// must be the same, and after each run all of memory. A difference is
// reported with the seed, the budgets and the program's disassembly.

#include <gtest/gtest.h>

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

    // Runs the program on both in passes of `budgets`; "" when they agreed
    // throughout, else what differed and where.
    std::string run(const MixedProgram& p, const Budgets& budgets) {
        start(p);
        Processor &a = interpreter.cpu(), &b = translator.cpu();
        std::mt19937 random(budgets.seed);
        std::vector<uint32_t> used;
        uint64_t first = a.instructionsRun.load();
        while (a.instructionsRun.load() - first < RunInstructions && a.runState.load() == RunState::Running) {
            uint32_t budget = budgets.constant;
            if (budget == 0) {
                uint32_t r = random() % 100;
                budget = r < 10 ? ThreadPassBudget : r < 20 ? 100 + random() % 200 : 1 + random() % 24;
            }
            used.push_back(budget);
            PassResult x = runPass(a, budget), y = runPass(b, budget);
            ++passesEndingIn[a.mode()];
            std::string diff = difference(ImageBytes);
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

}  // namespace
}  // namespace nimbrel::reference
