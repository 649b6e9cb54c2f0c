#pragma once
// The two processors of the differential test behind one shape: our core on a
// manual test machine, and the reference ARM emulator from the distribution
// (32-bit ARM mode). Both map the same code page and data window.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <unicorn/unicorn.h>

#include "core/Translator.h"
#include "tests/support/TestMachine.h"

namespace nimbrel::reference {

constexpr uint32_t CodeBase = 0x8000;
constexpr uint32_t CodeSize = 0x1000;
constexpr uint32_t WindowBase = 0x10000;
constexpr uint32_t WindowSize = 0x1000;

// R0..R14, N Z C V (bits 3..0), the address of the next instruction and the
// data window.
struct CpuState {
    std::array<uint32_t, 15> r{};
    uint32_t nzcv = 0;
    uint32_t pc = CodeBase;
    std::array<uint8_t, WindowSize> window{};
};

// "" when equal, else one line per difference.
std::string differences(const CpuState& ours, const CpuState& reference);

// MUL or MLA with the S bit: ARM2 leaves C clear, later cores keep it.
bool isMultiplySettingFlags(uint32_t word);

class OurCpu {
public:
    // A manual machine asking for `core` (one that cannot translate runs on
    // the interpreter).
    explicit OurCpu(CoreKind core);

    void load(const std::vector<uint32_t>& code, const CpuState& s);
    // One instruction a pass, as the deterministic stepper runs them.
    void run(unsigned instructions);
    // The same instructions in one pass of blocks, as a processor thread runs them.
    void runInBlocks(unsigned instructions);
    CpuState state();
    CoreKind coreInUse() const { return machine.machine->coreInUse(); }
    // Blocks the translator has translated so far; 0 on the interpreter.
    uint64_t blocksTranslated();

private:
    test::TestMachine machine;
};

class ReferenceCpu {
public:
    ReferenceCpu();
    ~ReferenceCpu();
    ReferenceCpu(const ReferenceCpu&) = delete;
    ReferenceCpu& operator=(const ReferenceCpu&) = delete;

    void load(const std::vector<uint32_t>& code, const CpuState& s);
    // `instructions` from the PC on, or 0 for up to the end of the code;
    // false when the emulator refused an instruction or faulted.
    bool run(unsigned instructions);
    CpuState state();

private:
    uint32_t readCpsr();
    void writeCpsr(uint32_t cpsr);
    // Gives C the value ARM2 leaves after a flag-setting multiply, if the
    // instruction before `address` was one.
    void alignMultiplyCarry(uint32_t address);
    static void beforeInstruction(uc_engine* uc, uint64_t address, uint32_t size, void* self);

    uc_engine* uc = nullptr;
    uc_hook hook = 0;
    std::vector<uint32_t> code;
};

}  // namespace nimbrel::reference
