// The translator against the interpreter: the input is 8 pass budgets, then
// the initial registers and status and a program at 0x8000, which a machine
// of each core runs from the same state in passes of those budgets, taken in
// turn. After every pass both processors and the program's bytes must be the
// same, and at the end all of memory and the OS layer's record; any
// difference is printed and aborts. Every vector holds MOVS PC, R14, so that
// a program goes on after its exceptions.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Processor.h"
#include "core/RunLoop.h"
#include "tests/fuzz/FuzzMachine.h"
#include "tests/support/ProcessorDifference.h"

using namespace nimbrel;
using namespace nimbrel::fuzz;

namespace {

constexpr size_t BudgetBytes = 8;
constexpr size_t MaxProgramBytes = 4096;
constexpr uint64_t Instructions = 4096;
constexpr uint64_t MaxHostEvents = 20000;
// Once the translator has run this many instructions over all inputs, it
// must have translated a block.
constexpr uint64_t TranslatorRunsSomething = 100000;

// Bytes from 0xE0 up give a thread's budget, the others 1..32.
uint32_t budgetOf(uint8_t byte) { return byte >= 0xE0 ? ThreadPassBudget : 1u + byte % 32; }

size_t start(FuzzMachine& f, const uint8_t* data, size_t size) {
    // Both machines would share the host files folder: OS_File fails alike
    // in both instead, so that one cannot see a file the other wrote.
    f.machine->setHostFilesFolder("/nonexistent-nimbrel-fuzz-folder");
    for (uint32_t vector = 4; vector < 0x20; vector += 4) f.machine->words()[vector / 4] = 0xE1B0F00E;
    return startProgram(f, data, size, MaxProgramBytes);
}

[[noreturn]] void differ(const std::string& when, const std::string& what) {
    std::fprintf(stderr, "interpreter and translator differ %s:\n%s", when.c_str(), what.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < BudgetBytes) return 0;
    FuzzMachine& interpreter = freshMachine(0, CoreKind::Interpreter);
    FuzzMachine& translator = freshMachine(0, CoreKind::Translator);
    size_t programBytes = start(interpreter, data + BudgetBytes, size - BudgetBytes);
    start(translator, data + BudgetBytes, size - BudgetBytes);
    Processor &a = interpreter.cpu(), &b = translator.cpu();
    for (size_t pass = 0; a.instructionsRun.load() < Instructions; ++pass) {
        if (a.runState.load() != RunState::Running || slidingOverEmptyMemory(interpreter, programBytes)) break;
        // An input that prints too much is cut short, both machines alike.
        if (interpreter.host.events >= MaxHostEvents) break;
        uint32_t budget = budgetOf(data[pass % BudgetBytes]);
        PassResult x = runPass(a, budget), y = runPass(b, budget);
        std::string diff = test::processorDifferences(a, b) +
                           test::memoryDifference(interpreter.bytes(), translator.bytes(), ProgramAddress,
                                                  uint32_t(ProgramAddress + programBytes));
        if (x != y) diff += "pass result differs\n";
        if (!diff.empty())
            differ("after pass " + std::to_string(pass) + " (budget " + std::to_string(budget) + ")", diff);
    }
    std::string diff =
        test::memoryDifference(interpreter.bytes(), translator.bytes(), 0, interpreter.machine->memorySize());
    if (!sameOsContext(interpreter, translator)) diff += "OS context differs\n";
    if (interpreter.host.events != translator.host.events) diff += "host output differs\n";
    if (!diff.empty()) differ("at the end", diff);
    static uint64_t translatorInstructions = 0;
    translatorInstructions += b.instructionsRun.load();
    if (translator.machine->coreInUse() == CoreKind::Translator &&
        translatorCounts(*b.translator).untranslatable != 0) {
        std::fprintf(stderr, "the translator could not translate a block\n");
        std::abort();
    }
    if (translator.machine->coreInUse() == CoreKind::Translator && translatorInstructions > TranslatorRunsSomething &&
        translatorCounts(*b.translator).blocksTranslated == 0) {
        std::fprintf(stderr, "the translator ran %llu instructions and translated no block\n",
                     static_cast<unsigned long long>(translatorInstructions));
        std::abort();
    }
    return 0;
}
