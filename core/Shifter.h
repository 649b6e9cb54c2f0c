#pragma once
// The barrel shifter: every shift returns its value and the carry out.

#include <cstdint>

#include "core/InstructionFields.h"

namespace nimbrel {

struct ShiftResult {
    uint32_t value;
    bool carry;
};

constexpr uint32_t rotateRight(uint32_t v, uint32_t n) {
    n &= 31;
    return n ? (v >> n) | (v << (32 - n)) : v;
}

// Shift by an amount from the instruction (0..31). An amount of 0 means LSL
// by 0 (value and carry unchanged), LSR/ASR by 32, or RRX for ROR.
constexpr ShiftResult shiftByImmediate(uint32_t v, uint32_t type, uint32_t n, bool carryIn) {
    switch (type) {
    case fields::LSL:
        if (n == 0) return {v, carryIn};
        return {v << n, ((v >> (32 - n)) & 1) != 0};
    case fields::LSR:
        if (n == 0) return {0, (v >> 31) != 0};
        return {v >> n, ((v >> (n - 1)) & 1) != 0};
    case fields::ASR:
        if (n == 0) return {uint32_t(int32_t(v) >> 31), (v >> 31) != 0};
        return {uint32_t(int32_t(v) >> n), ((v >> (n - 1)) & 1) != 0};
    default:  // ROR; 0 is RRX
        if (n == 0) return {(uint32_t(carryIn) << 31) | (v >> 1), (v & 1) != 0};
        return {rotateRight(v, n), ((v >> (n - 1)) & 1) != 0};
    }
}

// Shift by the bottom byte of a register (0..255).
constexpr ShiftResult shiftByRegister(uint32_t v, uint32_t type, uint32_t n, bool carryIn) {
    if (n == 0) return {v, carryIn};
    switch (type) {
    case fields::LSL:
        if (n < 32) return {v << n, ((v >> (32 - n)) & 1) != 0};
        if (n == 32) return {0, (v & 1) != 0};
        return {0, false};
    case fields::LSR:
        if (n < 32) return {v >> n, ((v >> (n - 1)) & 1) != 0};
        if (n == 32) return {0, (v >> 31) != 0};
        return {0, false};
    case fields::ASR:
        if (n < 32) return {uint32_t(int32_t(v) >> n), ((v >> (n - 1)) & 1) != 0};
        return {uint32_t(int32_t(v) >> 31), (v >> 31) != 0};
    default: {  // ROR: amounts above 32 act as n reduced to 1..32
        uint32_t m = n & 31;
        if (m == 0) return {v, (v >> 31) != 0};
        return {rotateRight(v, m), ((v >> (m - 1)) & 1) != 0};
    }
    }
}

}  // namespace nimbrel
