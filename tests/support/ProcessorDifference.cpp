/*
 * Compares two processors, or two blocks of memory, and describes in text how they differ; an
 * empty string means that no difference was found in what is compared. The processor comparison
 * collects one line for each unequal register or state value, going bank by bank through addBank,
 * which leaves the single lines to addLine. The memory comparison gives only a count and the first
 * place.
 */
#include "tests/support/ProcessorDifference.h"

#include <cstdio>
#include <cstring>

namespace nimbrel::test {

namespace {

void addLine(std::string& text, const char* what, uint64_t interpreter, uint64_t translator) {
    if (interpreter == translator) return;
    char line[96];
    std::snprintf(line, sizeof line, "%s: interpreter %08llX, translator %08llX\n", what,
                  static_cast<unsigned long long>(interpreter), static_cast<unsigned long long>(translator));
    text += line;
}

// The register number in a line is firstRegister plus the index: entry 2 of the FIQ bank is
// reported as "FIQ R10".
void addBank(std::string& text, const char* bank, unsigned firstRegister, const uint32_t* a, const uint32_t* b,
             unsigned count) {
    if (std::memcmp(a, b, count * sizeof *a) == 0) return;
    for (unsigned i = 0; i < count; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "%s R%u", bank, firstRegister + i);
        addLine(text, name, a[i], b[i]);
    }
}

}  // namespace

std::string processorDifferences(const Processor& interpreter, const Processor& translator) {
    const Processor &a = interpreter, &b = translator;
    std::string text;
    addLine(text, "R15", a.r15, b.r15);
    addBank(text, "user", 0, a.userBank, b.userBank, 15);
    addBank(text, "FIQ", 8, a.fiqBank, b.fiqBank, 7);
    addBank(text, "IRQ", 13, a.irqBank, b.irqBank, 2);
    addBank(text, "SVC", 13, a.svcBank, b.svcBank, 2);
    addLine(text, "pending exception", uint32_t(a.pendingException), uint32_t(b.pendingException));
    addLine(text, "run state", uint32_t(a.runState.load()), uint32_t(b.runState.load()));
    addLine(text, "pass remaining", a.passRemaining, b.passRemaining);
    addLine(text, "instructions run", a.instructionsRun.load(), b.instructionsRun.load());
    return text;
}

std::string memoryDifference(const uint8_t* interpreter, const uint8_t* translator, uint32_t from, uint32_t to) {
    if (std::memcmp(interpreter + from, translator + from, to - from) == 0) return {};
    // `to` lies outside the range, so it serves as "none found yet"; the memcmp above makes sure
    // that a difference will replace it before the line is written.
    uint32_t first = to, count = 0;
    for (uint32_t i = from; i < to; ++i)
        if (interpreter[i] != translator[i]) {
            if (first == to) first = i;
            ++count;
        }
    char line[128];
    std::snprintf(line, sizeof line, "memory: %u bytes differ, the first at %08X: interpreter %02X, translator %02X\n",
                  count, first, interpreter[first], translator[first]);
    return line;
}

}  // namespace nimbrel::test
