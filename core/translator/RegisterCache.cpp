#include "core/translator/RegisterCache.h"

#include <xbyak/xbyak_util.h>

#include <bit>
#include <cstddef>
#include <utility>

namespace nimbrel {

using namespace Xbyak::util;
using Xbyak::Label;

namespace {

std::array<Xbyak::Reg32, SlotCount> slotRegisterArray() {
    std::array<Xbyak::Reg32, SlotCount> a;
    for (size_t s = 0; s < SlotCount; ++s) a[s] = Xbyak::Reg32(hostSlotRegisters[s]);
    return a;
}

}  // namespace

RegisterCache::RegisterCache(Xbyak::CodeGenerator& g, const Processor& p)
    : g(g), p(p), mode(p.r15 & ModeMask), slotRegisters(slotRegisterArray()), homeN(dword[rbx + offsetOf(&p.flags.n)]),
      homeZ(dword[rbx + offsetOf(&p.flags.z)]), homeC(byte[rbx + offsetOf(&p.flags.c)]) {
    for (uint32_t n = 0; n < 16; ++n) homes.push_back(dword[rbx + offsetOf(p.registerMap[mode][n])]);
}

Xbyak::Address RegisterCache::flagV() const { return byte[rbx + offsetOf(&p.flags.v) + 3]; }
Xbyak::Address RegisterCache::flagNTop() const { return byte[rbx + offsetOf(&p.flags.n) + 3]; }

void RegisterCache::choose(const BlockPlan& plan) {
    looping = plan.loops;
    count = plan.count();
    // On entry the registers used most, worth a host register from two uses
    // on (it costs a load and a store), in a loop from one; the rest come
    // and go instruction by instruction.
    uint32_t least = looping ? 1 : 2;
    std::array<uint32_t, 15> uses{};
    for (const PlannedOp& o : plan.ops) {
        writtenRegisters |= o.writtenRegisters;
        bool translated = o.form != Form::Skip && o.form != Form::Handler;
        flagWrites.push_back(translated ? o.writes : 0);
        writtenFlags |= flagWrites.back();
        readMasks.push_back(o.readRegisters);
        writeMasks.push_back(o.writtenRegisters);
        useMasks.push_back(o.usedRegisters());
        conditional.push_back(o.conditional());
        for (uint32_t n = 0; n < 15; ++n) uses[n] += ((o.readRegisters >> n) & 1) + ((o.writtenRegisters >> n) & 1);
    }
    // The flags take three host registers in a block that sets them often
    // (loading and storing them costs about as much as three settings in
    // the record), and in a loop that sets them unless it needs those
    // registers for its own.
    uint32_t settings = 0, used = 0;
    for (const PlannedOp& o : plan.ops)
        if (o.writes != 0 && o.form != Form::Handler) ++settings;
    for (uint32_t mask : useMasks) used |= mask;
    bool roomForFlags = std::popcount(used) + 3 <= int(SlotCount);
    flagsInHost = settings >= 3 || (settings != 0 && looping && roomForFlags);
    slots = flagsInHost ? SlotCount - 3 : SlotCount;
    size_t next = 0;
    for (uint32_t round = 0; round < 15 && next < slots; ++round) {
        uint32_t best = 15;
        for (uint32_t n = 0; n < 15; ++n)
            if (!host(n) && uses[n] >= least && (best == 15 || uses[n] > uses[best])) best = n;
        if (best == 15) break;
        alloc.held[next++] = int8_t(best);
    }
}

void RegisterCache::loadFlags(uint8_t mask) {
    if (!flagsInHost) return;
    if (mask & (FlagBitN | FlagBitZ)) {
        g.mov(hostNZ.cvt32(), homeN);  // ecx: eax may hold a handler's answer
        g.shl(hostNZ, 32);
        g.mov(ecx, homeZ);
        g.or_(hostNZ, rcx);
    }
    if (mask & FlagBitC) g.movzx(r10d, homeC);
    if (mask & FlagBitV) {
        g.mov(r11d, dword[rbx + offsetOf(&p.flags.v)]);
        g.shr(r11d, 31);
    }
}

void RegisterCache::storeFlags(uint8_t mask) {
    if (!flagsInHost) return;
    if ((mask & (FlagBitN | FlagBitZ)) && hostHas(HostFeature::Bmi2)) {
        static_assert(offsetof(Flags, z) == offsetof(Flags, n) + 4);
        g.rorx(rcx, hostNZ, 32);  // the n word low, the z word high: both in one store
        g.mov(qword[rbx + offsetOf(&p.flags.n)], rcx);
    } else if (mask & (FlagBitN | FlagBitZ)) {
        g.mov(homeZ, hostNZ.cvt32());
        g.mov(rcx, hostNZ);
        g.shr(rcx, 32);
        g.mov(homeN, ecx);
    }
    if (mask & FlagBitC) g.mov(homeC, hostC);
    if (mask & FlagBitV) {
        g.movzx(ecx, hostV);
        g.shl(ecx, 31);
        g.mov(dword[rbx + offsetOf(&p.flags.v)], ecx);
    }
}

void RegisterCache::loadCached() {
    for (uint32_t n = 0; n < 15; ++n)
        if (host(n)) g.mov(*host(n), homes[n]);
    alloc.dirty = 0;
    alloc.flagsDirty = 0;
    loadFlags(AllFlags);
}

void RegisterCache::storeCached() {
    for (uint32_t n = 0; n < 15; ++n)
        if (host(n) && ((alloc.dirty >> n) & 1)) g.mov(homes[n], *host(n));
    storeFlags(alloc.flagsDirty);
}

void RegisterCache::storeBeforeCall() {
    storeCached();
    alloc.dirty = 0;
    alloc.flagsDirty = 0;
}

void RegisterCache::reloadAfterCall(uint32_t w) {
    // The call keeps what the callee-saved ebp, r14d and r15d hold; the
    // other slots and the flags' registers are lost.
    uint32_t written = registersWritten(w) & 0x7FFF;
    for (size_t s = 0; s < SlotCount; ++s) {
        int n = alloc.held[s];
        bool kept = hostSlotRegisters[s] == 5 || hostSlotRegisters[s] >= 12;
        if (n >= 0 && (!kept || ((written >> n) & 1))) g.mov(slotRegisters[s], homes[uint32_t(n)]);
    }
    loadFlags(AllFlags);
}

uint32_t RegisterCache::nextUse(uint32_t n, uint32_t i) const {
    for (uint32_t j = i + 1; j < count; ++j)
        if ((useMasks[j] >> n) & 1) return j;
    if (looping)
        for (uint32_t j = 0; j <= i; ++j)
            if ((useMasks[j] >> n) & 1) return count + j;
    return count * 2;
}

void RegisterCache::evict(size_t slot) {
    uint32_t n = uint32_t(alloc.held[slot]);
    if ((alloc.dirty >> n) & 1) g.mov(homes[n], slotRegisters[slot]);
    alloc.dirty &= ~(1u << n);
    alloc.held[slot] = -1;
}

void RegisterCache::prepare(uint32_t i) {
    uint32_t reads = readMasks[i], writes = writeMasks[i], wanted = useMasks[i];
    for (uint32_t n = 0; n < 15; ++n) {
        // Used once more at least: once it costs as much as the record's word.
        if (!((wanted >> n) & 1) || host(n) || nextUse(n, i) >= count * 2) continue;
        size_t slot = slots;
        for (size_t s = 0; s < slots && slot == slots; ++s)
            if (alloc.held[s] < 0) slot = s;
        if (slot == slots) {
            // The register needed again last, preferring one that need
            // not be stored; none of this instruction's.
            uint32_t furthest = 0;
            for (size_t s = 0; s < slots; ++s) {
                uint32_t held = uint32_t(alloc.held[s]);
                if ((wanted >> held) & 1) continue;
                uint32_t next = nextUse(held, i) * 2 + ((alloc.dirty >> held) & 1 ? 0 : 1);
                if (next > furthest) furthest = next, slot = s;
            }
            // Not worth it for a register needed later than all of those.
            if (slot == slots || nextUse(n, i) * 2 >= furthest) continue;
            evict(slot);
        }
        alloc.held[slot] = int8_t(n);
        // A register the instruction only writes, unconditionally, need not be loaded.
        if (((reads >> n) & 1) || conditional[i] || !((writes >> n) & 1)) g.mov(slotRegisters[slot], homes[n]);
    }
}

void RegisterCache::markWritten(uint32_t i) {
    alloc.dirty |= writeMasks[i] & alloc.resident();
    if (flagsInHost) alloc.flagsDirty |= flagWrites[i];
}

void RegisterCache::moveTo(const Allocation& to) {
    // Those `to` does not hold go back to the record.
    for (size_t s = 0; s < slots; ++s)
        if (alloc.held[s] >= 0 && to.slotOf(uint32_t(alloc.held[s])) == SlotCount) evict(s);
    // Those it holds in another slot move there, into free slots first; when
    // only cycles are left, two slots swap.
    for (;;) {
        size_t from = SlotCount, into = SlotCount;
        bool moved = false;
        for (size_t t = 0; t < slots; ++t) {
            size_t s = to.held[t] < 0 || alloc.held[t] == to.held[t] ? SlotCount : alloc.slotOf(uint32_t(to.held[t]));
            if (s == SlotCount) continue;
            if (alloc.held[t] >= 0) {
                from = s, into = t;
                continue;
            }
            g.mov(slotRegisters[t], slotRegisters[s]);
            alloc.held[t] = alloc.held[s];
            alloc.held[s] = -1;
            moved = true;
        }
        if (moved) continue;
        if (into == SlotCount) break;
        g.xchg(slotRegisters[into], slotRegisters[from]);
        std::swap(alloc.held[into], alloc.held[from]);
    }
    // The rest come from the record.
    for (size_t s = 0; s < slots; ++s)
        if (to.held[s] >= 0 && alloc.held[s] != to.held[s]) {
            alloc.held[s] = to.held[s];
            g.mov(slotRegisters[s], homes[uint32_t(to.held[s])]);
        }
    // What the top holds is newer than the record at most where it says so:
    // a register moved here is one the block writes.
    alloc.dirty = to.dirty;
    alloc.flagsDirty = to.flagsDirty;
}

void RegisterCache::carryIntoHost() {
    if (flagsInHost) {
        g.bt(hostC.cvt32(), 0);  // 0 or 1 as a whole
    } else {
        g.cmp(homeC, 1);  // the host's carry is C inverted: a byte, as it was stored
        g.cmc();
    }
}

void RegisterCache::testZ() {
    if (flagsInHost)
        g.test(hostNZ.cvt32(), hostNZ.cvt32());
    else
        g.cmp(homeZ, 0);
}

void RegisterCache::testN() {
    if (flagsInHost)
        g.test(hostNZ, hostNZ);
    else
        g.cmp(homeN, 0);
}

void RegisterCache::setNZ(uint8_t mask, const Xbyak::Reg32& result) {
    if (flagsInHost && (mask & (FlagBitN | FlagBitZ))) {
        g.movsxd(hostNZ, result);
        return;
    }
    if (mask & FlagBitN) g.mov(homeN, result);
    if (mask & FlagBitZ) g.mov(homeZ, result);
}

void RegisterCache::setVFromOverflow(bool keepHostFlags) {
    if (flagsInHost) {
        g.seto(hostV);
        return;
    }
    g.seto(dl);
    if (keepHostFlags && hostHas(HostFeature::Bmi2)) {
        g.rorx(edx, edx, 25);    // bit 0 to bit 7, without touching the host flags; only that bit counts
    } else if (keepHostFlags) {  // dl * 128
        g.lea(edx, ptr[rdx * 8]);
        g.lea(edx, ptr[rdx * 8]);
        g.lea(edx, ptr[rdx + rdx]);
    } else {
        g.shl(dl, 7);
    }
    g.mov(flagV(), dl);
}

void RegisterCache::testV() {
    if (flagsInHost)
        g.test(hostV, hostV);
    else
        g.test(flagV(), 0x80);  // V is bit 31
}

void RegisterCache::jumpOnV(bool whenSet, Label& to) {
    using J = Xbyak::CodeGenerator;
    if (flagsInHost) {
        g.test(hostV, hostV);
        whenSet ? g.jnz(to, J::T_NEAR) : g.jz(to, J::T_NEAR);
    } else {
        g.cmp(flagV(), 0);
        whenSet ? g.js(to, J::T_NEAR) : g.jns(to, J::T_NEAR);
    }
}

void RegisterCache::compareNWithV() {
    if (flagsInHost) {
        g.mov(rax, hostNZ);
        g.shr(rax, 63);
        g.xor_(al, hostV);
    } else {
        g.mov(al, flagNTop());
        g.xor_(al, flagV());
        g.shr(al, 7);
    }
}

void RegisterCache::flagsIntoStatus() {
    // ecx := N Z C V as a number from 0 to 15, a flag at a time: each step
    // doubles it and adds the next flag.
    if (flagsInHost) {
        g.mov(rcx, hostNZ);
        g.shr(rcx, 63);
        g.cmp(hostNZ.cvt32(), 1);  // borrows when Z
        g.adc(ecx, ecx);
        g.lea(ecx, ptr[hostC.cvt64() + rcx * 2]);  // C and V are 0 or 1 in their whole registers
        g.lea(ecx, ptr[hostV.cvt64() + rcx * 2]);
    } else {
        g.mov(ecx, homeN);
        g.shr(ecx, 31);
        g.cmp(homeZ, 1);
        g.adc(ecx, ecx);
        g.movzx(edx, homeC);
        g.lea(ecx, ptr[rdx + rcx * 2]);
        g.movzx(edx, flagV());
        g.shr(edx, 7);
        g.lea(ecx, ptr[rdx + rcx * 2]);
    }
    g.shl(ecx, 28);
    g.mov(eax, dword[rbx + offsetOf(&p.r15)]);
    g.and_(eax, FlagI | FlagF | ModeMask);
    g.or_(eax, ecx);
}

}  // namespace nimbrel
