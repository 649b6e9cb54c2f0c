#pragma once
// Bit fields of an ARM instruction word, named as the architecture names them.

#include <cstdint>

namespace nimbrel::fields {

constexpr uint32_t bit(uint32_t w, unsigned n) { return (w >> n) & 1; }
constexpr uint32_t condition(uint32_t w) { return w >> 28; }
constexpr uint32_t opcode(uint32_t w) { return (w >> 21) & 0xF; }
constexpr bool setFlags(uint32_t w) { return bit(w, 20); }
constexpr uint32_t rn(uint32_t w) { return (w >> 16) & 0xF; }
constexpr uint32_t rd(uint32_t w) { return (w >> 12) & 0xF; }
constexpr uint32_t rs(uint32_t w) { return (w >> 8) & 0xF; }
constexpr uint32_t rm(uint32_t w) { return w & 0xF; }
constexpr uint32_t shiftAmount(uint32_t w) { return (w >> 7) & 0x1F; }
constexpr uint32_t shiftType(uint32_t w) { return (w >> 5) & 3; }
constexpr uint32_t rotation(uint32_t w) { return (w >> 8) & 0xF; }
constexpr uint32_t immediate8(uint32_t w) { return w & 0xFF; }
constexpr uint32_t immediate12(uint32_t w) { return w & 0xFFF; }
constexpr uint32_t registerList(uint32_t w) { return w & 0xFFFF; }
constexpr uint32_t branchOffset(uint32_t w) { return w & 0x00FFFFFF; }

// Multiply puts its destination in 19..16 and the added register in 15..12.
constexpr uint32_t mulRd(uint32_t w) { return (w >> 16) & 0xF; }
constexpr uint32_t mulRn(uint32_t w) { return (w >> 12) & 0xF; }
constexpr bool accumulate(uint32_t w) { return bit(w, 21); }

// Load/store and block-transfer flags.
constexpr bool preIndex(uint32_t w) { return bit(w, 24); }
constexpr bool up(uint32_t w) { return bit(w, 23); }
constexpr bool byteTransfer(uint32_t w) { return bit(w, 22); }
constexpr bool psrOrUserBank(uint32_t w) { return bit(w, 22); }
constexpr bool writeBack(uint32_t w) { return bit(w, 21); }
constexpr bool load(uint32_t w) { return bit(w, 20); }
constexpr bool link(uint32_t w) { return bit(w, 24); }

// The 6-bit instruction class: bits 27..24, 7 and 4.
constexpr uint32_t decodeKey(uint32_t w) { return ((w >> 22) & 0x3C) | ((w >> 6) & 2) | ((w >> 4) & 1); }

// The 12-bit decode index: bits 27..20 and 7..4, every bit a handler is
// specialised on.
constexpr uint32_t decodeIndex(uint32_t w) { return ((w >> 16) & 0xFF0) | ((w >> 4) & 0xF); }
// A word carrying exactly the bits of decode index i.
constexpr uint32_t wordOfIndex(uint32_t i) { return ((i & 0xFF0) << 16) | ((i & 0xF) << 4); }

enum ShiftType : uint32_t { LSL = 0, LSR = 1, ASR = 2, ROR = 3 };

}  // namespace nimbrel::fields

namespace nimbrel::dataprocessing {

enum Opcode : uint32_t { AND, EOR, SUB, RSB, ADD, ADC, SBC, RSC, TST, TEQ, CMP, CMN, ORR, MOV, BIC, MVN };

// AND EOR TST TEQ ORR MOV BIC MVN: C comes from the shifter, V is kept.
constexpr bool logicalOpcode(uint32_t op) { return ((0xF303u >> op) & 1) != 0; }
// TST TEQ CMP CMN: flags only, no result.
constexpr bool testOpcode(uint32_t op) { return op >= TST && op <= CMN; }

}  // namespace nimbrel::dataprocessing
