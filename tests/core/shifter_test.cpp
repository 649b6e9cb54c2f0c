// The barrel shifter's value and carry for every type and the amounts whose
// meaning changes (0, 1, 31, 32, 33, 255).

#include <gtest/gtest.h>

#include "core/Shifter.h"

namespace nimbrel {
namespace {

using namespace fields;

// A row gives the shift and the carry flag going in, then the value and carry that must come out.
struct ShiftRow {
    uint32_t type, amount, value;
    bool carryIn;
    uint32_t result;
    bool carry;
};

TEST(Shifter, ByImmediate) {
    // An immediate amount of 0 is a plain no-shift for LSL alone, which passes carryIn through.
    // LSR and ASR take it as 32, so bit 31 becomes the carry. ROR rotates by one through the
    // carry: 0x00000001 with carryIn set gives 0x80000000 and carries out bit 0.
    const ShiftRow rows[] = {
        {LSL, 0, 0x80000001, true, 0x80000001, true},   {LSL, 0, 0x80000001, false, 0x80000001, false},
        {LSL, 1, 0x80000001, false, 0x00000002, true},  {LSL, 31, 0x00000003, false, 0x80000000, true},
        {LSR, 0, 0x80000000, false, 0, true},  // LSR #32
        {LSR, 0, 0x7FFFFFFF, true, 0, false},           {LSR, 1, 0x00000003, false, 0x00000001, true},
        {LSR, 31, 0x80000000, false, 1, false},         {ASR, 0, 0x80000000, false, 0xFFFFFFFF, true},  // ASR #32
        {ASR, 0, 0x40000000, true, 0, false},           {ASR, 4, 0x80000018, false, 0xF8000001, true},
        {ROR, 0, 0x00000001, true, 0x80000000, true},  // RRX
        {ROR, 0, 0x00000002, false, 0x00000001, false}, {ROR, 8, 0x000000FF, false, 0xFF000000, true},
    };
    for (const ShiftRow& r : rows) {
        ShiftResult s = shiftByImmediate(r.value, r.type, r.amount, r.carryIn);
        EXPECT_EQ(s.value, r.result) << r.type << " #" << r.amount << " of " << r.value;
        EXPECT_EQ(s.carry, r.carry) << r.type << " #" << r.amount << " of " << r.value;
    }
}

TEST(Shifter, ByRegister) {
    // A register amount is taken as it stands. LSL by 32 still carries out bit 0, while 33 clears
    // the carry too. ROR repeats every 32: 33 turns 0x00000003 into 0x80000001, and 64 leaves the
    // value but sets the carry from bit 31, whatever carryIn was.
    const ShiftRow rows[] = {
        {LSL, 0, 0x80000000, true, 0x80000000, true},    {LSL, 0, 0x80000000, false, 0x80000000, false},
        {LSL, 31, 0x00000001, false, 0x80000000, false}, {LSL, 32, 0x00000001, false, 0, true},
        {LSL, 33, 0xFFFFFFFF, true, 0, false},           {LSR, 32, 0x80000000, false, 0, true},
        {LSR, 33, 0xFFFFFFFF, true, 0, false},           {LSR, 255, 0xFFFFFFFF, true, 0, false},
        {ASR, 32, 0x80000000, false, 0xFFFFFFFF, true},  {ASR, 200, 0x7FFFFFFF, true, 0, false},
        {ROR, 32, 0x80000000, false, 0x80000000, true},  {ROR, 33, 0x00000003, false, 0x80000001, true},
        {ROR, 64, 0x7FFFFFFF, true, 0x7FFFFFFF, false},
    };
    for (const ShiftRow& r : rows) {
        ShiftResult s = shiftByRegister(r.value, r.type, r.amount, r.carryIn);
        EXPECT_EQ(s.value, r.result) << r.type << " by " << r.amount << " of " << r.value;
        EXPECT_EQ(s.carry, r.carry) << r.type << " by " << r.amount << " of " << r.value;
    }
}

}  // namespace
}  // namespace nimbrel
