// Single and block transfers, with the checks that keep a store inside
// writable memory and out of its own block.

#include "core/translator/BlockEmitter.h"

#include "core/BlockTransfer.h"

namespace nimbrel {

using namespace Xbyak::util;
using Xbyak::Label;
using C = InstructionClass;
namespace f = fields;

void BlockEmitter::emitSingleTransfer(uint32_t i, const PlannedOp& o) {
    bool pre = o.preIndex, up = o.up, byteWide = o.byteTransfer, load = o.load;
    bool back = !pre || o.writeBack, immediate = o.instructionClass == C::SingleTransferImmediate;
    uint32_t n = o.rn, d = o.rd;
    int32_t offset = up ? int32_t(o.operand) : -int32_t(o.operand);
    Label &bail = newLabel(), &resume = newLabel();
    // eax: the address. An immediate offset is written back by adding it
    // after the access (or before, below); a register's, from edx (base
    // +/- offset) or by adding it after the access (below). R15 as
    // the base is never written back. A register offset is Rm's host
    // register itself when it is not shifted, else ecx; added, a shift left
    // by up to 3 is the address's scale.
    const Xbyak::Reg32* hm = o.shiftType == f::LSL ? regs.host(o.rm) : nullptr;
    bool scaled = hm && up && o.shiftAmount <= 3;
    const Xbyak::Reg32* unshifted = hm && o.shiftAmount == 0 ? hm : nullptr;
    auto offsetRegister = [&]() -> const Xbyak::Reg32& {
        if (unshifted) return *unshifted;
        g.mov(ecx, regs.reg(o.rm));
        emitShiftByImmediate(ecx, o.shiftType, o.shiftAmount, nullptr);
        return ecx;
    };
    // The address of a word is aligned when its base is R15 and its
    // offset a multiple of 4.
    bool aligned = n == 15 && (immediate ? (o.operand & 3) == 0 : o.shiftType == f::LSL && o.shiftAmount >= 2);
    // A word load not known aligned checks its address rotated (below).
    bool rotated = load && !byteWide && !aligned && d != 15 && (p.readLimit & 3) == 0 && hostHas(HostFeature::Bmi2);
    bool rotatedAlready = false;
    // A post-indexed register offset, Rm's host register itself, is added
    // to Rn's after the access, unless the load replaces Rm first.
    bool backAfter = !immediate && !pre && unshifted && regs.host(n) && !(load && d == o.rm) && n != 15;
    // A pre-indexed immediate offset written back to Rn's host register is
    // added before the access when that makes Rn the address (a byte, or a
    // word load checked rotated); the way to the handler takes it off again.
    bool backFirst = immediate && pre && o.writeBack && offset != 0 && regs.host(n) && n != 15 && d != 15 && d != n &&
                     (byteWide || rotated) && !watching();
    // A byte's address that is Rn itself is Rn's host register (which holds
    // it zero-extended), not a copy in eax.
    bool addressIsBase =
        byteWide && n != 15 && d != 15 && (!pre || (immediate && offset == 0) || backFirst) && !watching();
    const Xbyak::Reg32* address = addressIsBase ? regs.host(n) : nullptr;
    const Xbyak::Reg32& at = address ? *address : eax;
    if (n == 15) {
        uint32_t base = (addressOf(i) + 8) & PcMask;
        if (immediate) {
            g.mov(eax, base + uint32_t(offset));
        } else if (scaled) {
            g.lea(eax, ptr[hm->cvt64() * (1 << o.shiftAmount) + base]);
        } else {
            const Xbyak::Reg32& by = offsetRegister();
            if (up) {
                g.lea(eax, ptr[by.cvt64() + base]);
            } else {
                g.mov(eax, base);
                g.sub(eax, by);
            }
        }
    } else if (immediate) {
        const Xbyak::Reg32* h = regs.host(n);
        if (backFirst) {
            g.add(*h, uint32_t(offset));
            if (rotated) g.rorx(eax, *h, 2);
            rotatedAlready = rotated;
        } else if (pre && offset != 0 && h) {
            g.lea(eax, ptr[h->cvt64() + offset]);
        } else if (rotated && !(pre && offset != 0) && h && !watching()) {
            g.rorx(eax, *h, 2);  // the address is wanted only rotated
            rotatedAlready = true;
        } else if (!address) {
            g.mov(eax, regs.reg(n));
            if (pre && offset != 0) g.add(eax, uint32_t(offset));
        }
    } else if (backAfter) {
        if (rotated && !watching()) {
            g.rorx(eax, *regs.host(n), 2);
            rotatedAlready = true;
        } else if (!address) {
            g.mov(eax, regs.reg(n));
        }
    } else {
        const Xbyak::Reg32& sum = back ? edx : eax;
        const Xbyak::Reg32* h = regs.host(n);
        if (scaled && h) {
            g.lea(sum, ptr[h->cvt64() + hm->cvt64() * (1 << o.shiftAmount)]);
        } else if (const Xbyak::Reg32& by = offsetRegister(); up && h) {
            g.lea(sum, ptr[h->cvt64() + by.cvt64()]);
        } else {
            g.mov(sum, regs.reg(n));
            up ? g.add(sum, by) : g.sub(sum, by);
        }
        if (back && !address) g.mov(eax, pre ? edx : regs.reg(n));
    }
    emitWatchCheck(i, byteWide ? WatchedAccess::Byte : WatchedAccess::Word, load);
    // A load into R15 loads into ecx when it jumps through a cache.
    const TableEntry* cache = d == 15 ? takeJumpCache() : nullptr;
    if (load) {
        // A word's address rotated right by 2 is its index, or with an
        // unaligned address (a rotated load, the handler's) above any
        // limit: one compare for both.
        if (rotated) {
            if (!rotatedAlready) g.rorx(eax, eax, 2);
            g.cmp(eax, p.readLimit >> 2);
            g.jae(bail, Xbyak::CodeGenerator::T_NEAR);
        } else {
            if (!byteWide && !aligned) {
                g.test(al, 3);  // rotated loads go to the handler
                g.jnz(bail, Xbyak::CodeGenerator::T_NEAR);
            }
            g.cmp(at, p.readLimit);
            g.jae(bail, Xbyak::CodeGenerator::T_NEAR);
        }
        const Xbyak::Reg32* h = d == 15 ? (cache ? &ecx : &eax) : regs.host(d);
        const Xbyak::Reg32& into = h ? *h : ecx;
        if (byteWide)
            g.movzx(into, byte[r12 + at.cvt64()]);
        else
            g.mov(into, rotated ? dword[r12 + rax * 4] : dword[r12 + rax]);
        if (!h) g.mov(regs.reg(d), ecx);
        if (d == n) back = false;  // the loaded value wins
    } else {
        if (!byteWide) g.and_(eax, ~3u);
        emitStoreChecks(1, false, bail, at);
        const Xbyak::Reg32* h = regs.host(d);
        if (!h) g.mov(ecx, regs.reg(d));
        const Xbyak::Reg32& value = h ? *h : ecx;
        if (byteWide)
            g.mov(byte[r12 + at.cvt64()], value.cvt8());
        else
            g.mov(dword[r12 + rax], value);
    }
    if (back && immediate && offset != 0 && !backFirst) g.add(regs.reg(n), uint32_t(offset));
    if (back && backAfter) up ? g.add(regs.reg(n), *unshifted) : g.sub(regs.reg(n), *unshifted);
    if (back && !immediate && !backAfter) g.mov(regs.reg(n), edx);
    if (d == 15 && cache) {
        g.mov(edx, eax);
        g.and_(edx, (JumpCacheEntries - 1) << 2);
        g.mov(eax, ecx);
        emitCachedIndirect(cache);
    } else if (d == 15) {
        emitIndirect();  // to the loaded address in eax
    }
    g.L(resume);
    if (backFirst)
        emitBail(i, bail, resume, [this, n, offset] { g.sub(*regs.host(n), uint32_t(offset)); });
    else
        emitBail(i, bail, resume);
}

// The checks of a store of `size` units at the unit in `at` (bytes, or with
// `words` word indices; a word store's address is aligned): not all inside
// writable memory, or into this block, it goes to `bail` (the handler
// stores and the block stops). When the block ends below writable memory's
// end one compare passes a store between the two.
void BlockEmitter::emitStoreChecks(uint32_t size, bool words, Label& bail, const Xbyak::Reg32& at) {
    using J = Xbyak::CodeGenerator;
    uint32_t shift = words ? 0 : 2;
    uint32_t start = index << shift, end = (index + count) << shift, limit = words ? p.writeLimit >> 2 : p.writeLimit;
    auto fullChecks = [this, size, start, end, limit, &bail, at](Label& passed) {
        g.lea(rcx, ptr[at.cvt64() + size]);  // 64 bits: it cannot wrap
        g.cmp(rcx, limit);
        g.ja(bail, J::T_NEAR);
        g.cmp(ecx, start);  // wholly below the block
        g.jbe(passed, J::T_NEAR);
        g.cmp(at, end);  // or above it
        g.jb(bail, J::T_NEAR);
        g.jmp(passed, J::T_NEAR);
    };
    Label& passed = newLabel();
    if (end + size > limit) {
        fullChecks(passed);
        g.L(passed);
        return;
    }
    Label& elsewhere = newLabel();
    g.lea(ecx, ptr[at.cvt64() - int32_t(end)]);
    g.cmp(ecx, limit - end - size);
    g.ja(elsewhere, J::T_NEAR);
    g.L(passed);
    cold.push_back([this, &elsewhere, &passed, fullChecks] {
        g.L(elsewhere);
        fullChecks(passed);
    });
}

void BlockEmitter::move(const Xbyak::Operand& to, const Xbyak::Operand& from) {
    if (to.isMEM() && from.isMEM()) {
        g.mov(ecx, from);
        g.mov(to, ecx);
    } else {
        g.mov(to, from);
    }
}

void BlockEmitter::emitBlockTransfer(uint32_t i, const PlannedOp& o) {
    uint32_t list = o.list, n = o.rn;
    uint32_t registers = blocktransfer::registerCount(list);
    bool up = o.up, pre = o.preIndex, load = o.load, writeBack = o.writeBack;
    bool pcListed = (list >> 15) & 1;
    int32_t first = int32_t(firstTransferWord(0, registers, pre, up));
    int32_t baseChange = up ? int32_t(registers * 4) : -int32_t(registers * 4);
    Label &bail = newLabel(), &resume = newLabel();
    // eax: the first word's index; the whole run must lie inside the limit.
    g.mov(eax, regs.reg(n));
    g.shr(eax, 2);
    if (first != 0) g.add(eax, uint32_t(first));
    emitWatchCheck(i, WatchedAccess::Words, load, registers);
    if (load) {
        // eax + registers <= the limit: eax is below 2^30 or, wrapped, above
        // any limit.
        uint32_t words = p.readLimit >> 2;
        if (words >= registers) {
            g.cmp(eax, words - registers);
            g.ja(bail, Xbyak::CodeGenerator::T_NEAR);
        } else {
            g.jmp(bail, Xbyak::CodeGenerator::T_NEAR);
        }
        uint32_t k = 0;
        for (uint32_t r = 0; r < 15; ++r)
            if ((list >> r) & 1) move(regs.reg(r), dword[r12 + rax * 4 + int32_t(4 * k++)]);
        if (pcListed) g.mov(eax, dword[r12 + rax * 4 + int32_t(4 * k)]);  // the index's last use
        if (writeBack && !((list >> n) & 1)) g.add(regs.reg(n), uint32_t(baseChange));
    } else {
        emitStoreChecks(registers, true, bail, eax);
        if (writeBack) g.add(regs.reg(n), uint32_t(baseChange));  // stored as the new base when listed
        uint32_t k = 0;
        for (uint32_t r = 0; r < 15; ++r)
            if ((list >> r) & 1) move(dword[r12 + rax * 4 + int32_t(4 * k++)], regs.reg(r));
    }
    if (pcListed) emitIndirect();  // to the loaded address in eax
    g.L(resume);
    emitBail(i, bail, resume);
}

}  // namespace nimbrel
