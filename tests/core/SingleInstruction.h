#pragma once
// One instruction run from 0x8000 on a fresh deterministic machine: the row
// gives the registers and status before and the registers, status and next
// instruction address after.

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "tests/support/TestMachine.h"

namespace nimbrel::test {

constexpr uint32_t CodeAddress = 0x8000;

using Registers = std::vector<std::pair<unsigned, uint32_t>>;
using MemoryWords = std::vector<std::pair<uint32_t, uint32_t>>;

struct InstructionCase {
    const char* name;
    uint32_t word;
    uint32_t statusIn;  // flags and mode bits of R15 before
    Registers in;       // set in the mode of statusIn
    MemoryWords memoryIn;
    Registers out;       // read in the mode of statusIn
    uint32_t statusOut;  // flags and mode bits of R15 after
    uint32_t next = CodeAddress + 4;
    MemoryWords memoryOut = {};
};

inline std::ostream& operator<<(std::ostream& os, const InstructionCase& c) { return os << c.name; }

inline void runInstructionCase(const InstructionCase& c) {
    TestMachine t;
    for (auto [address, value] : c.memoryIn) t.loadWords(address, {value});
    t.loadWords(CodeAddress, {c.word});
    t.startAt(CodeAddress, c.statusIn & ModeMask, c.statusIn);
    for (auto [n, value] : c.in) t.cpu().reg(n) = value;
    t.step();
    Processor& p = t.cpu();
    EXPECT_EQ(p.r15 & ~PcMask, c.statusOut) << "status bits";
    EXPECT_EQ(t.nextAddress(), c.next) << "next instruction";
    uint32_t saved = p.r15;
    p.r15 = (p.r15 & PcMask) | (c.statusIn & ModeMask);  // read back in the starting mode
    for (auto [n, value] : c.out) EXPECT_EQ(p.reg(n), value) << "R" << n;
    p.r15 = saved;
    for (auto [address, value] : c.memoryOut) EXPECT_EQ(t.word(address), value) << "word at " << address;
}

}  // namespace nimbrel::test
