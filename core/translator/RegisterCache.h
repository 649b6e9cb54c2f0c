#pragma once
// Where a translated block keeps the emulated registers and the flags: the
// one place that knows which host register holds what. The registers live
// in the Processor record in the interpreter's form; inside a block they
// come into host registers as instructions need them (those used most from
// the entry on; when all are taken, the one needed again last goes back),
// are written back before the block is left and around a handler's call,
// and stay in place across the rounds of a loop. Only 32-bit operations
// write them, so each holds its register zero-extended and may index
// memory. In loops and blocks that set them often, the flags take three
// host registers too.

#include <xbyak/xbyak.h>

#include <array>
#include <vector>

#include "core/translator/BlockPlan.h"
#include "core/translator/HostFeatures.h"

namespace nimbrel {

// The host registers emulated registers may take (their numbers: ebp, r14d,
// r15d, r13d, esi, edi, r9d, r8d, r10d, r11d), the last three of them the
// flags' when the flags are kept in host registers.
constexpr int hostSlotRegisters[] = {5, 14, 15, 13, 6, 7, 9, 8, 10, 11};
constexpr size_t SlotCount = std::size(hostSlotRegisters);

// The instructions the pass has left, in the stack's word that the entry
// code sets (SharedCode.cpp): in memory, so that r13 can hold a register.
inline Xbyak::Address budget() { return Xbyak::util::dword[Xbyak::util::rsp]; }
// Two more words there for a loop's compare (BlockEmitter::comparesOnlyToLoop):
// its Rn, and the budget at the top of the loop's first round.
inline Xbyak::Address loopCompareBase() { return Xbyak::util::dword[Xbyak::util::rsp + 4]; }
inline Xbyak::Address loopFirstBudget() { return Xbyak::util::dword[Xbyak::util::rsp + 8]; }

// Where the emulated registers are at the point being emitted: the register
// in each host slot (-1: none) and which of them are newer than their word
// in the record, and the same for the flags held in host registers. Every
// path out of line takes a copy of it from where it branches off.
struct Allocation {
    std::array<int8_t, SlotCount> held{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    uint32_t dirty = 0;
    uint8_t flagsDirty = 0;  // FlagBit* of the flags in host registers newer than the record
    // The slot holding register n, or SlotCount.
    size_t slotOf(uint32_t n) const {
        for (size_t s = 0; s < SlotCount; ++s)
            if (held[s] == int8_t(n)) return s;
        return SlotCount;
    }
    uint32_t resident() const {
        uint32_t mask = 0;
        for (int8_t n : held)
            if (n >= 0) mask |= 1u << n;
        return mask;
    }
};

class RegisterCache {
public:
    RegisterCache(Xbyak::CodeGenerator& g, const Processor& p);

    // Chooses the registers (and whether the flags) to keep in host
    // registers from the entry of `plan`'s block on.
    void choose(const BlockPlan& plan);
    void loadCached();
    void storeCached();  // those newer than their word in the record
    // Around the call of the handler that runs word w: all newer than the
    // record are stored, and afterwards those the call may have lost and
    // those w writes are loaded again (should the handler do more, it ends
    // the block, which leaves without them).
    void storeBeforeCall();
    void reloadAfterCall(uint32_t w);
    // Before instruction i: brings the registers it uses into host
    // registers, moving out those needed last (or never) again.
    void prepare(uint32_t i);
    // The host registers instruction i writes are newer than the record.
    void markWritten(uint32_t i);
    // Puts the registers where `to` has them (at the top of a loop).
    void moveTo(const Allocation& to);

    const Allocation& allocation() const { return alloc; }
    void restore(const Allocation& a) { alloc = a; }
    // At the top of a loop the registers the block writes may be newer than
    // the record.
    void enterLoop() {
        alloc.dirty = writtenRegisters & alloc.resident();
        alloc.flagsDirty = flagsInHost ? writtenFlags : 0;
    }

    // Register n of the block's mode where it is now: a host register or
    // its word in the record.
    const Xbyak::Operand& reg(uint32_t n) const {
        if (const Xbyak::Reg32* h = host(n)) return *h;
        return homes[n];
    }
    // The host register holding register n, or nullptr.
    const Xbyak::Reg32* host(uint32_t n) const {
        size_t s = alloc.slotOf(n);
        return s < SlotCount ? &slotRegisters[s] : nullptr;
    }

    // The flags: in host registers in blocks that set them, otherwise in
    // the record. In host registers N and Z share one (N its bit 63, Z set
    // when its low half is 0: a result sign-extended, or the record's n and
    // z words side by side) and C and V are 0 or 1.
    bool flagsCached() const { return flagsInHost; }
    const Xbyak::Operand& flagC() const { return flagsInHost ? static_cast<const Xbyak::Operand&>(hostC) : homeC; }
    // The host's carry flag set when C is.
    void carryIntoHost();
    // The host's zero flag set when Z is, its sign flag when N is.
    void testZ();
    void testN();
    // N and Z (those in `mask`) from a result.
    void setNZ(uint8_t mask, const Xbyak::Reg32& result);
    // V from the host's overflow flag; with keepHostFlags without touching
    // the host flags (dl is spent).
    void setVFromOverflow(bool keepHostFlags);
    // Clears the host's zero flag when V is set.
    void testV();
    // Jumps to `to` when V is set (or, with `whenSet` false, clear).
    void jumpOnV(bool whenSet, Xbyak::Label& to);
    // Sets the host's zero flag when N equals V.
    void compareNWithV();
    // eax := R15's status bits with the flags as they are now (ecx and edx
    // are spent).
    void flagsIntoStatus();

private:
    int32_t offsetOf(const void* field) const {
        return int32_t(static_cast<const uint8_t*>(field) - reinterpret_cast<const uint8_t*>(&p));
    }
    // The next instruction after i that uses register n (in a loop, round
    // the block again); count * 2 when there is none.
    uint32_t nextUse(uint32_t n, uint32_t i) const;
    void evict(size_t slot);
    // In the record C is 0 or 1 and V is bit 31, so both are written and
    // read as the one byte that holds them: a byte store read back as a
    // word would stall.
    Xbyak::Address flagV() const;
    Xbyak::Address flagNTop() const;
    // The flags of `mask` between the host registers and the record.
    void loadFlags(uint8_t mask);
    void storeFlags(uint8_t mask);

    Xbyak::CodeGenerator& g;
    const Processor& p;
    uint32_t mode;
    uint32_t count = 0;
    bool looping = false;
    std::vector<Xbyak::Address> homes;
    // The registers each instruction reads, writes, and either; whether it
    // runs unconditionally.
    std::vector<uint32_t> readMasks, writeMasks, useMasks;
    std::vector<bool> conditional;
    std::vector<uint8_t> flagWrites;
    uint32_t writtenRegisters = 0;  // a bit for each register the translated instructions write
    uint8_t writtenFlags = 0;       // and each flag
    Allocation alloc;
    size_t slots = 0;  // host registers for emulated ones
    bool flagsInHost = false;
    std::array<Xbyak::Reg32, SlotCount> slotRegisters;
    Xbyak::Address homeN, homeZ, homeC;
    const Xbyak::Reg64 hostNZ{8};
    const Xbyak::Reg8 hostC{10};
    const Xbyak::Reg8 hostV{11};
};

}  // namespace nimbrel
