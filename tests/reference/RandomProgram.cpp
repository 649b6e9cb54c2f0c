#include "tests/reference/RandomProgram.h"

#include <array>
#include <optional>
#include <random>

namespace nimbrel::reference {

namespace {

constexpr uint32_t Always = 14;
constexpr std::array<unsigned, 10> dataRegisters = {0, 1, 2, 3, 4, 5, 6, 7, 13, 14};
constexpr std::array<unsigned, 2> indexRegisters = {8, 9};
constexpr std::array<unsigned, 3> baseRegisters = {10, 11, 12};
// Values on the edges of the flag rules and of the shift amounts (a
// register shift uses the bottom byte).
constexpr std::array<uint32_t, 16> edgeValues = {
    0,     1,          2,          31,         32,         33,         0xFF,       0x100,
    0x120, 0xFFFFFF20, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFE, 0xFFFFFFFF, 0x40000000,
};
// Bases stay this far from the window's ends, so that later transfers fit.
constexpr uint32_t BaseMargin = 256;

// Offset register shifted by an immediate amount, as an address offset
// (no RRX: it would depend on the carry).
uint32_t shiftedOffset(uint32_t v, uint32_t type, uint32_t amount) {
    switch (type) {
    case 0: return v << amount;
    case 1: return amount ? v >> amount : 0;
    case 2: return amount ? uint32_t(int32_t(v) >> amount) : uint32_t(int32_t(v) >> 31);
    default: return (v >> amount) | (v << (32 - amount));  // amount 1..31
    }
}

bool inWindow(uint32_t address, uint32_t bytes) {
    return address >= WindowBase && address <= WindowBase + WindowSize - bytes;
}

bool baseInRange(uint32_t base) {
    return base >= WindowBase + BaseMargin && base <= WindowBase + WindowSize - BaseMargin;
}

class Generator {
public:
    explicit Generator(uint32_t seed) : random(seed) {}

    RandomProgram program(unsigned length) {
        RandomProgram p = start();
        for (unsigned i = 0; i < length; ++i) p.code.push_back(instruction());
        return p;
    }

    RandomProgram loop(unsigned bodyLength) {
        writesBackAllowed = false;
        RandomProgram p = start();
        for (unsigned i = 0; i < bodyLength; ++i) p.code.push_back(instruction());
        p.code.push_back(loopCompare());
        uint32_t branchAddress = CodeBase + 4 * uint32_t(p.code.size());
        uint32_t offset = ((CodeBase - (branchAddress + 8)) >> 2) & 0x00FFFFFF;
        p.code.push_back(below(15) << 28 | 0x0A000000 | offset);  // B{cond} CodeBase, AL included
        p.code.push_back(0xEAFFFFFE);                             // B .
        return p;
    }

private:
    RandomProgram start() {
        RandomProgram p;
        for (unsigned n : dataRegisters) p.initial.r[n] = value();
        for (unsigned n : indexRegisters) p.initial.r[n] = below(256);
        for (unsigned n : baseRegisters) p.initial.r[n] = WindowBase + 1024 + 4 * below(512);
        p.initial.nzcv = below(16);
        for (uint8_t& b : p.initial.window) b = uint8_t(random());
        known = p.initial.r;
        return p;
    }

    // The last instruction of a loop body: mostly the compares the core may
    // run together with the branch after them (CMP, CMN or SUBS of a data
    // register with an immediate or a plain register), else any flag-setting
    // data operation.
    uint32_t loopCompare() {
        if (chance(25)) return dataFields() | 1u << 20 | 1u << 25 | below(16) << 8 | below(256);
        constexpr std::array<unsigned, 3> ops = {10, 11, 2};  // CMP CMN SUB
        uint32_t op = pick(ops);
        uint32_t d = op == 2 ? pick(dataRegisters) : 0;
        uint32_t cond = chance(90) ? Always : condition();
        uint32_t w = cond << 28 | op << 21 | 1u << 20 | pick(dataRegisters) << 16 | d << 12;
        if (chance(50)) return w | 1u << 25 | below(16) << 8 | below(256);
        return w | pick(dataRegisters);
    }

    uint32_t below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(random); }
    bool chance(unsigned percent) { return below(100) < percent; }
    template <size_t N>
    unsigned pick(const std::array<unsigned, N>& set) {
        return set[below(N)];
    }
    unsigned anyRegister() { return below(15); }
    uint32_t value() { return chance(40) ? edgeValues[below(edgeValues.size())] : uint32_t(random()); }
    // Always half of the time, else any condition but NV (which later cores
    // give another meaning).
    uint32_t condition() { return chance(50) ? Always : below(14); }

    uint32_t instruction() {
        for (int attempt = 0; attempt < 64; ++attempt) {
            unsigned kind = below(100);
            std::optional<uint32_t> w;
            if (kind < 25)
                w = dataImmediateShift();
            else if (kind < 40)
                w = dataRegisterShift();
            else if (kind < 60)
                w = dataImmediate();
            else if (kind < 68)
                w = multiply();
            else if (kind < 82)
                w = transferImmediate();
            else if (kind < 90)
                w = transferRegister();
            else
                w = blockTransfer();
            if (w) return *w;
        }
        return dataImmediate();
    }

    // cond, opcode, S, Rn, Rd. The test operations without S are other
    // instructions on later cores, so they always set the flags here. The
    // fields an operation ignores (Rn of MOV and MVN, Rd of the tests) are 0:
    // later cores refuse other values.
    uint32_t dataFields() {
        uint32_t op = below(16);
        bool test = op >= 8 && op <= 11;
        bool s = test || chance(50);
        uint32_t n = op == 13 || op == 15 ? 0 : anyRegister();
        uint32_t d = test ? 0 : pick(dataRegisters);
        return condition() << 28 | op << 21 | uint32_t(s) << 20 | n << 16 | d << 12;
    }

    // {op}{cond}{S} Rd, Rn, Rm {shift} #amount
    uint32_t dataImmediateShift() { return dataFields() | below(32) << 7 | below(4) << 5 | anyRegister(); }

    // {op}{cond}{S} Rd, Rn, Rm {shift} Rs
    uint32_t dataRegisterShift() { return dataFields() | anyRegister() << 8 | below(4) << 5 | 1u << 4 | anyRegister(); }

    // {op}{cond}{S} Rd, Rn, #imm8 ROR #2*rot
    uint32_t dataImmediate() { return dataFields() | 1u << 25 | below(16) << 8 | below(256); }

    // MUL{cond}{S} Rd, Rm, Rs   MLA{cond}{S} Rd, Rm, Rs, Rn, with Rd != Rm.
    // With S only unconditionally, so that the carry can be aligned after it.
    std::optional<uint32_t> multiply() {
        unsigned d = pick(dataRegisters), m = anyRegister();
        if (d == m) return std::nullopt;
        bool s = chance(50), accumulates = chance(50);
        uint32_t cond = s ? Always : condition();
        uint32_t n = accumulates ? anyRegister() : 0;  // MUL's unused field: 0, as for MOV
        return cond << 28 | uint32_t(accumulates) << 21 | uint32_t(s) << 20 | d << 16 | n << 12 | anyRegister() << 8 |
               0x90 | m;
    }

    // Fields and checks shared by both LDR/STR forms; `offset` is the value
    // the offset field stands for. Post-indexed forms with W (the user-mode
    // translation variants) are left out.
    std::optional<uint32_t> transfer(uint32_t form, uint32_t offset) {
        bool pre = !writesBackAllowed || chance(70), upward = chance(50), byte = chance(40), loads = chance(50);
        bool w = writesBackAllowed && pre && chance(40);
        bool writesBack = !pre || w;
        unsigned n = pick(baseRegisters);
        unsigned d = loads ? pick(dataRegisters) : anyRegister();
        if (writesBack && d == n) return std::nullopt;
        uint32_t base = known[n];
        uint32_t offsetAddress = upward ? base + offset : base - offset;
        uint32_t address = pre ? offsetAddress : base;
        if (!inWindow(address, byte ? 1 : 4) || (!byte && (address & 3) != 0)) return std::nullopt;
        if (writesBack && !baseInRange(offsetAddress)) return std::nullopt;
        if (writesBack) known[n] = offsetAddress;
        uint32_t cond = writesBack ? Always : condition();
        return cond << 28 | form | uint32_t(pre) << 24 | uint32_t(upward) << 23 | uint32_t(byte) << 22 |
               uint32_t(w) << 21 | uint32_t(loads) << 20 | n << 16 | d << 12;
    }

    // LDR|STR{cond}{B} Rd, [Rn, #+/-offset]{!}   ... [Rn], #+/-offset
    std::optional<uint32_t> transferImmediate() {
        uint32_t offset = chance(50) ? 4 * below(64) : below(256);
        auto w = transfer(0x04000000, offset);
        return w ? std::optional(*w | offset) : std::nullopt;
    }

    // LDR|STR{cond}{B} Rd, [Rn, +/-Rm {shift} #amount]{!}   ... [Rn], +/-Rm {shift}
    std::optional<uint32_t> transferRegister() {
        unsigned m = pick(indexRegisters);
        uint32_t type = below(4), amount = type == 3 ? 1 + below(31) : below(32);
        auto w = transfer(0x06000000, shiftedOffset(known[m], type, amount));
        return w ? std::optional(*w | amount << 7 | type << 5 | m) : std::nullopt;
    }

    // LDM|STM{cond}{IA|IB|DA|DB} Rn{!}, {list}, never empty. Loads go only to
    // data registers; a store with write-back leaves its base out of the list.
    std::optional<uint32_t> blockTransfer() {
        bool pre = chance(50), upward = chance(50), w = writesBackAllowed && chance(50), loads = chance(50);
        unsigned n = pick(baseRegisters);
        uint32_t list = 0;
        unsigned count = 0;
        for (unsigned r = 0; r < 15; ++r) {
            bool allowed = loads ? (r < 8 || r == 13 || r == 14) : !(w && r == n);
            if (allowed && chance(35)) {
                list |= 1u << r;
                ++count;
            }
        }
        if (count == 0) return std::nullopt;
        uint32_t base = known[n];
        uint32_t first = upward ? base + (pre ? 4 : 0) : base - 4 * count + (pre ? 0 : 4);
        uint32_t newBase = upward ? base + 4 * count : base - 4 * count;
        if ((base & 3) != 0 || !inWindow(first, 4 * count)) return std::nullopt;
        if (w && !baseInRange(newBase)) return std::nullopt;
        if (w) known[n] = newBase;
        uint32_t cond = w ? Always : condition();
        return cond << 28 | 0x08000000 | uint32_t(pre) << 24 | uint32_t(upward) << 23 | uint32_t(w) << 21 |
               uint32_t(loads) << 20 | n << 16 | list;
    }

    std::mt19937 random;
    std::array<uint32_t, 15> known{};  // exact for the index and base registers
    bool writesBackAllowed = true;
};

}  // namespace

RandomProgram randomProgram(uint32_t seed, unsigned length) { return Generator(seed).program(length); }

RandomProgram randomLoop(uint32_t seed, unsigned bodyLength) { return Generator(seed).loop(bodyLength); }

}  // namespace nimbrel::reference
