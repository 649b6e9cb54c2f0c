// The code generator: a block of ARM2 instructions, formed as the
// interpreter forms its blocks, turned into x86-64 code with xbyak.
//
// While translated code runs, rbx holds the Processor, r12 the memory block
// and r13d the instructions the pass has left. The emulated registers live
// in the Processor record in the interpreter's form, so that an instruction
// translated as a call of the interpreter's handler needs nothing
// converted; inside a block they come into host registers as instructions
// need them (those used most from the entry on; when all are taken, the one
// needed again last goes back), are written back before the block is left
// and around a handler's call, and stay in place across the rounds of a
// loop. In loops and blocks that set them often, the flags take three host
// registers too. A block starts by taking its length from the
// budget and comparing the words it was translated from with memory; flags
// no later instruction of the block reads are not set, and a condition right
// after the instruction that set its flags is taken from the host's flags.
// Everything the translated form does not cover goes to the interpreter's
// handler for that one instruction: rare forms always, and the loads and
// stores whose access falls outside memory or writes into their own block,
// from the state before the instruction, so that the handler does exactly
// what the interpreter does.

#include <xbyak/xbyak.h>

#include <bit>
#include <cstddef>
#include <cstring>
#include <deque>
#include <functional>
#include <vector>

#include "core/BlockCache.h"
#include "core/BlockTransfer.h"
#include "core/DataProcessing.h"
#include "core/LoadStore.h"
#include "core/translator/TranslatorCache.h"

namespace nimbrel {

namespace {

using namespace Xbyak::util;
using Xbyak::Address;
using Xbyak::Label;
using Xbyak::Reg32;
namespace f = fields;
using C = InstructionClass;

// Flag masks for the liveness of N Z C V.
constexpr uint8_t FlagBitN = 1, FlagBitZ = 2, FlagBitC = 4, FlagBitV = 8, AllFlags = 15;

// The flags each condition reads.
constexpr uint8_t conditionReads[16] = {
    FlagBitZ,
    FlagBitZ,
    FlagBitC,
    FlagBitC,
    FlagBitN,
    FlagBitN,
    FlagBitV,
    FlagBitV,
    FlagBitC | FlagBitZ,
    FlagBitC | FlagBitZ,
    FlagBitN | FlagBitV,
    FlagBitN | FlagBitV,
    FlagBitZ | FlagBitN | FlagBitV,
    FlagBitZ | FlagBitN | FlagBitV,
    0,
    0,
};

// How an instruction is translated.
enum class Form : uint8_t {
    Skip,            // condition NV: never runs
    Handler,         // a call of the interpreter's handler
    DataProcessing,  // without R15
    MovePc,          // MOV PC, Rm: a jump to a register's address
    Multiply,
    SingleTransfer,  // without R15
    BlockTransfer,   // without S or R15
    BlockLoadPc,     // LDM with R15 in the list, without S: a jump to the loaded address
    Branch,
};

struct Planned {
    uint32_t word;
    C instructionClass;
    Form form;
    uint8_t reads, writes;  // flags
    uint8_t liveAfter;      // flags read after it before the block is left
    bool mayLeave;          // it may hand over to its handler or leave the block
};

bool logicalOpcode(uint32_t op) { return ((0xF303u >> op) & 1) != 0; }

Form formOf(uint32_t w, C c) {
    if (f::condition(w) == 15) return Form::Skip;
    switch (c) {
    case C::DataProcessingImmediate:
    case C::DataProcessingImmediateShift:
    case C::DataProcessingRegisterShift: {
        if (!dataprocessing::namesPc(c, w)) {
            // A shift by a register with S on a logical operation sets C
            // from a shifter whose amount may be 0: the handler does it.
            if (c == C::DataProcessingRegisterShift && f::setFlags(w) && logicalOpcode(f::opcode(w)))
                return Form::Handler;
            return Form::DataProcessing;
        }
        bool movePc = c == C::DataProcessingImmediateShift && f::opcode(w) == dataprocessing::MOV && !f::setFlags(w) &&
                      f::rd(w) == 15 && f::rm(w) != 15 && f::shiftAmount(w) == 0 && f::shiftType(w) == f::LSL;
        return movePc ? Form::MovePc : Form::Handler;
    }
    case C::Multiply: return dataprocessing::namesPc(c, w) ? Form::Handler : Form::Multiply;
    case C::SingleTransferImmediate:
    case C::SingleTransferRegister: return loadstore::namesPc(c, w) ? Form::Handler : Form::SingleTransfer;
    case C::BlockTransfer: {
        uint32_t list = f::registerList(w);
        if (f::psrOrUserBank(w) || f::rn(w) == 15 || list == 0) return Form::Handler;
        if ((list >> 15) & 1) return f::load(w) ? Form::BlockLoadPc : Form::Handler;
        return Form::BlockTransfer;
    }
    case C::Branch: return Form::Branch;
    default: return Form::Handler;
    }
}

// The flags an instruction translated natively reads and writes.
void flagUse(Planned& o) {
    uint32_t w = o.word;
    o.reads = conditionReads[f::condition(w)];
    o.writes = 0;
    o.mayLeave = false;
    switch (o.form) {
    case Form::Skip: return;
    case Form::Handler:
    case Form::MovePc:
    case Form::SingleTransfer:
    case Form::BlockTransfer:
    case Form::BlockLoadPc:
        o.reads = AllFlags;
        o.mayLeave = true;
        return;
    case Form::Branch:
        if (f::link(w)) o.reads = AllFlags;  // R14 gets them
        return;
    case Form::Multiply:
        if (f::setFlags(w)) o.writes = FlagBitN | FlagBitZ | FlagBitC;
        return;
    case Form::DataProcessing: break;
    }
    uint32_t op = f::opcode(w);
    bool s = f::setFlags(w);
    if (op == dataprocessing::ADC || op == dataprocessing::SBC || op == dataprocessing::RSC) o.reads |= FlagBitC;
    bool rrx =
        o.instructionClass == C::DataProcessingImmediateShift && f::shiftType(w) == f::ROR && f::shiftAmount(w) == 0;
    if (rrx) o.reads |= FlagBitC;
    if (!s) return;
    if (!logicalOpcode(op)) {
        o.writes = AllFlags;
        return;
    }
    o.writes = FlagBitN | FlagBitZ;
    bool shifterCarry = o.instructionClass == C::DataProcessingImmediate
                            ? f::rotation(w) != 0
                            : !(f::shiftType(w) == f::LSL && f::shiftAmount(w) == 0);
    if (shifterCarry) o.writes |= FlagBitC;
}

// The host registers emulated registers may take, the last three of them
// the flags' when the flags are kept in host registers.
const Reg32* const hostSlots[] = {&ebp, &r14d, &r15d, &esi, &edi, &r9d, &r8d, &r10d, &r11d};
constexpr size_t SlotCount = std::size(hostSlots);

class BlockEmitter {
public:
    BlockEmitter(Translator& t, const Processor& p, uint32_t index, uint8_t* at, size_t room)
        : t(t), p(p), index(index), g(room, at) {
        mode = p.r15 & ModeMask;
        for (uint32_t n = 0; n < 16; ++n) homes.push_back(home(n));
        homeN = memoryN();
        homeZ = memoryZ();
        homeC = memoryC();
    }

    // Emits the planned block, whose handler records are at `records`
    // (executable addresses); returns its entry (executable address).
    const uint8_t* emit(const std::vector<Planned>& plan, const DecodedOp* records);
    size_t size() const { return g.getSize(); }

private:
    // Where the emulated registers are at the point being emitted: the
    // register in each host slot (-1: none) and which of them are newer than
    // their word in the record. Every path out of line takes a copy of it
    // from where it branches off.
    struct Allocation {
        std::array<int8_t, SlotCount> held{-1, -1, -1, -1, -1, -1, -1, -1, -1};
        uint32_t dirty = 0;
        // The host register holding register n, or nullptr.
        const Reg32* host(uint32_t n) const {
            for (size_t s = 0; s < SlotCount; ++s)
                if (held[s] == int8_t(n)) return hostSlots[s];
            return nullptr;
        }
        uint32_t resident() const {
            uint32_t mask = 0;
            for (int8_t n : held)
                if (n >= 0) mask |= 1u << n;
            return mask;
        }
    };

    int32_t offsetOf(const void* field) const {
        return int32_t(static_cast<const uint8_t*>(field) - reinterpret_cast<const uint8_t*>(&p));
    }
    // Register n of the block's mode where it is now: a host register or
    // its word in the record.
    const Xbyak::Operand& reg(uint32_t n) const {
        if (alloc.host(n)) return *alloc.host(n);
        return homes[n];
    }
    Address home(uint32_t n) const { return dword[rbx + offsetOf(p.registerMap[mode][n])]; }
    void chooseCachedRegisters(const std::vector<Planned>& plan);
    bool loops(const std::vector<Planned>& plan) const;
    void loadCached();
    void storeCached();  // those newer than their word in the record
    // Before instruction i: brings the registers it uses into host
    // registers, moving out those needed last (or never) again.
    void prepareRegisters(uint32_t i, const Planned& o);
    // The next instruction after i that uses register n (in a loop, round
    // the block again); count * 2 when there is none.
    uint32_t nextUse(uint32_t n, uint32_t i) const;
    void evict(size_t slot);
    // The host registers the instruction writes are newer than the record.
    void markWritten(uint32_t i);
    // Puts the registers where `to` has them (at the top of a loop).
    void moveRegistersTo(const Allocation& to);
    // The flags: in host registers in blocks that set them, otherwise in the
    // record. In host registers N and Z share one (N its bit 63, Z set when
    // its low half is 0: a result sign-extended, or the record's n and z
    // words side by side) and C and V are 0 or 1.
    const Xbyak::Operand& flagC() const { return flagsCached ? static_cast<const Xbyak::Operand&>(hostC) : homeC; }
    // The host's carry flag set when C is.
    void carryIntoHost() {
        if (flagsCached) {
            g.bt(hostC.cvt32(), 0);  // 0 or 1 as a whole
        } else {
            g.cmp(homeC, 1);  // the host's carry is C inverted: a byte, as it was stored
            g.cmc();
        }
    }
    // The host's zero flag set when Z is, its sign flag when N is.
    void testZ() {
        if (flagsCached)
            g.test(hostNZ.cvt32(), hostNZ.cvt32());
        else
            g.cmp(homeZ, 0);
    }
    void testN() {
        if (flagsCached)
            g.test(hostNZ, hostNZ);
        else
            g.cmp(homeN, 0);
    }
    // N and Z (those in `mask`) from a result.
    void setNZ(uint8_t mask, const Reg32& result) {
        if (flagsCached && (mask & (FlagBitN | FlagBitZ))) {
            g.movsxd(hostNZ, result);
            return;
        }
        if (mask & FlagBitN) g.mov(homeN, result);
        if (mask & FlagBitZ) g.mov(homeZ, result);
    }
    // Jumps to `to` when V is set (or, with `whenSet` false, clear).
    void jumpOnV(bool whenSet, Label& to);
    // Sets the host's zero flag when N equals V.
    void compareNWithV();
    Address memoryN() const { return dword[rbx + offsetOf(&p.flags.n)]; }
    Address memoryZ() const { return dword[rbx + offsetOf(&p.flags.z)]; }
    Address memoryC() const { return byte[rbx + offsetOf(&p.flags.c)]; }
    // In the record C is 0 or 1 and V is bit 31, so both are written and
    // read as the one byte that holds them: a byte store read back as a word
    // would stall.
    Address flagV() const { return byte[rbx + offsetOf(&p.flags.v) + 3]; }
    Address flagNTop() const { return byte[rbx + offsetOf(&p.flags.n) + 3]; }
    Address field(const void* x) const { return dword[rbx + offsetOf(x)]; }
    const uint8_t* writableOf(const uint8_t* executable) const { return t.memory.writableOf(executable); }

    // What the host flags hold after an instruction: nothing of use, or the
    // flags of an addition (C as the host's carry), a subtraction (C as the
    // host's borrow, inverted) or a logical operation (only N and Z).
    enum class HostFlags { None, Addition, Subtraction, Logical };
    void emitCondition(uint32_t condition, Label& skip, HostFlags host);
    bool emitHostCondition(uint32_t condition, Label& skip, HostFlags host);
    void emitExit(ExitKind kind);
    void emitGoto(uint32_t target);  // a chainable jump
    void emitIndirect();             // to the address in eax
    void emitHandlerCall(uint32_t i);
    void emitBail(uint32_t i, Label& bail, Label& resume);
    void emitLeaveAfter(uint32_t i);

    void storeResultFlags(uint8_t mask, bool subtraction, bool arithmetic, bool keepHostFlags, const Reg32& result);
    HostFlags emitDataProcessing(const Planned& o, bool keepHostFlags);
    void emitMovePc(uint32_t i, const Planned& o);
    void emitMultiply(const Planned& o);
    void emitSingleTransfer(uint32_t i, const Planned& o);
    void emitBlockTransfer(uint32_t i, const Planned& o);
    void emitStoreChecks(uint32_t size, bool words, Label& bail);
    // to := from, through ecx when both are in memory.
    void move(const Xbyak::Operand& to, const Xbyak::Operand& from);
    void emitBranch(const Planned& o);
    void emitShiftByImmediate(const Reg32& r, uint32_t type, uint32_t amount, bool carryOut);

    uint32_t addressOf(uint32_t i) const { return (index + i) << 2; }

    Translator& t;
    const Processor& p;
    uint32_t index;
    uint32_t mode;
    uint32_t count = 0;
    const DecodedOp* records = nullptr;  // executable addresses
    Xbyak::CodeGenerator g;
    Label loopTop, stale, noBudget, ended;
    std::vector<Address> homes;
    Allocation alloc, loopEntry;
    Allocation beforeWrites;  // at the instruction being emitted, before it writes anything
    size_t slots = 0;         // host registers for emulated ones
    bool looping = false;     // the block ends with a branch to its start
    // The registers each instruction reads, writes, and either.
    std::vector<uint32_t> readMasks, writeMasks, useMasks;
    bool flagsCached = false;
    Address homeN = dword[rbx], homeZ = dword[rbx], homeC = byte[rbx];  // set in the constructor
    const Xbyak::Reg64& hostNZ = r8;
    const Xbyak::Reg8& hostC = r10b;
    const Xbyak::Reg8& hostV = r11b;
    uint32_t writtenRegisters = 0;            // a bit for each register the translated instructions write
    std::vector<std::function<void()>> cold;  // out-of-line paths, emitted after the block
    // Labels the out-of-line paths use: they outlive the functions that
    // make them (a copy of a label not yet used would be another label).
    std::deque<Label> labels;
    Label& newLabel() { return labels.emplace_back(); }
};

void BlockEmitter::emitExit(ExitKind kind) {
    g.mov(edx, uint32_t(kind));
    g.xor_(ecx, ecx);
    g.jmp(writableOf(t.exitCode), Xbyak::CodeGenerator::T_NEAR);
}

void BlockEmitter::emitGoto(uint32_t target) {
    // A jump of its own, five bytes, that the pass may point straight at
    // the target's code once it is translated.
    Label &site = newLabel(), &stub = newLabel();
    storeCached();
    g.L(site);
    g.jmp(stub, Xbyak::CodeGenerator::T_NEAR);
    cold.push_back([this, target, &site, &stub] {
        g.L(stub);
        g.mov(eax, target & PcMask);
        g.mov(edx, uint32_t(ExitKind::Goto));
        g.lea(rcx, ptr[rip + site]);
        g.jmp(writableOf(t.exitCode), Xbyak::CodeGenerator::T_NEAR);
    });
}

void BlockEmitter::emitIndirect() {
    // Looks the target in eax up in the table: the whole block in this
    // mode; its own entry checks budget and words. tableSlot and tableKey,
    // worked out in host code.
    static_assert(sizeof(TableEntry) == 16 && offsetof(TableEntry, key) == 0 && offsetof(TableEntry, code) == 8);
    static_assert(tableSlot(0x12345, 2) == ((0x12345 ^ (0x12345 >> 13) ^ (2 << 11)) & (TableSize - 1)));
    static_assert(tableKey(0x12345, 2) == (((0x12345 + 1) << 2) | 2));
    Label miss;
    storeCached();
    g.and_(eax, PcMask);
    g.mov(ecx, eax);
    g.shr(ecx, 2);  // the word index
    g.mov(edx, ecx);
    g.shr(edx, 13);
    g.xor_(edx, ecx);
    g.xor_(edx, mode << 11);
    g.and_(edx, TableSize - 1);
    g.shl(rdx, 4);
    g.mov(rsi, reinterpret_cast<uintptr_t>(t.table.get()));
    g.add(rdx, rsi);
    g.lea(esi, ptr[rcx + 1]);
    g.shl(esi, 2);
    g.or_(esi, mode);
    g.cmp(dword[rdx], esi);
    g.jne(miss, Xbyak::CodeGenerator::T_NEAR);
    g.jmp(qword[rdx + 8]);
    g.L(miss);
    emitExit(ExitKind::Goto);
}

void BlockEmitter::emitHandlerCall(uint32_t i) {
    const DecodedOp* op = &records[i];
    storeCached();
    g.mov(rdi, rbx);
    g.mov(rsi, reinterpret_cast<uintptr_t>(op));
    g.mov(rdx, reinterpret_cast<uintptr_t>(&p.registerMap[mode][0]));
    g.mov(ecx, 1);
    g.mov(rax, reinterpret_cast<uintptr_t>(op->handler));
    g.call(rax);
    loadCached();  // the handler may have changed any register
    Label& leave = newLabel();
    g.test(eax, BlockEnded | BlockStopped);
    g.jnz(leave, Xbyak::CodeGenerator::T_NEAR);
    cold.push_back([this, i, &leave] {
        g.L(leave);
        emitLeaveAfter(i);
    });
}

// After instruction i's handler ended its block (or stopped it after a store
// into it): the rest of the block's count goes back to the budget.
void BlockEmitter::emitLeaveAfter(uint32_t i) {
    if (uint32_t unrun = count - 1 - i; unrun != 0) g.add(r13d, unrun);
    g.test(eax, BlockEnded);
    g.jnz(ended, Xbyak::CodeGenerator::T_NEAR);
    g.mov(eax, addressOf(i + 1) & PcMask);
    emitExit(ExitKind::Goto);
}

// The out-of-line path of a translated access that the handler must do:
// the handler runs the instruction from the start, then the block goes on
// at `resume` or is left.
void BlockEmitter::emitBail(uint32_t i, Label& bail, Label& resume) {
    cold.push_back([this, i, &bail, &resume, at = beforeWrites] {
        Allocation outside = alloc;
        alloc = at;
        g.L(bail);
        emitHandlerCall(i);
        g.jmp(resume, Xbyak::CodeGenerator::T_NEAR);
        alloc = outside;
    });
}

// The condition straight from the host flags the instruction before left;
// false when they cannot tell it.
bool BlockEmitter::emitHostCondition(uint32_t condition, Label& skip, HostFlags host) {
    using J = Xbyak::CodeGenerator;
    if (host == HostFlags::None) return false;
    if (host == HostFlags::Logical && condition > 5) return false;
    if (host == HostFlags::Logical && (condition == 2 || condition == 3)) return false;
    bool borrow = host == HostFlags::Subtraction;
    switch (condition) {
    case 0: g.jne(skip, J::T_NEAR); return true;
    case 1: g.je(skip, J::T_NEAR); return true;
    case 2: borrow ? g.jb(skip, J::T_NEAR) : g.jae(skip, J::T_NEAR); return true;
    case 3: borrow ? g.jae(skip, J::T_NEAR) : g.jb(skip, J::T_NEAR); return true;
    case 4: g.jns(skip, J::T_NEAR); return true;
    case 5: g.js(skip, J::T_NEAR); return true;
    case 6: g.jno(skip, J::T_NEAR); return true;
    case 7: g.jo(skip, J::T_NEAR); return true;
    case 8:
        if (!borrow) return false;
        g.jbe(skip, J::T_NEAR);  // HI: no borrow and not zero
        return true;
    case 9:
        if (!borrow) return false;
        g.ja(skip, J::T_NEAR);
        return true;
    case 10: g.jl(skip, J::T_NEAR); return true;
    case 11: g.jge(skip, J::T_NEAR); return true;
    case 12: g.jle(skip, J::T_NEAR); return true;
    case 13: g.jg(skip, J::T_NEAR); return true;
    default: return false;
    }
}

void BlockEmitter::emitCondition(uint32_t condition, Label& skip, HostFlags host) {
    using J = Xbyak::CodeGenerator;
    if (emitHostCondition(condition, skip, host)) return;
    auto nEorV = [&] { compareNWithV(); };
    switch (condition) {
    case 0: testZ(), g.jne(skip, J::T_NEAR); break;  // EQ
    case 1: testZ(), g.je(skip, J::T_NEAR); break;
    case 2: g.cmp(flagC(), 0), g.je(skip, J::T_NEAR); break;
    case 3: g.cmp(flagC(), 0), g.jne(skip, J::T_NEAR); break;
    case 4: testN(), g.jns(skip, J::T_NEAR); break;
    case 5: testN(), g.js(skip, J::T_NEAR); break;
    case 6: jumpOnV(false, skip); break;
    case 7: jumpOnV(true, skip); break;
    case 8:  // HI: C and not Z
        g.cmp(flagC(), 0), g.je(skip, J::T_NEAR);
        testZ(), g.je(skip, J::T_NEAR);
        break;
    case 9: {  // LS: not C or Z
        Label run;
        g.cmp(flagC(), 0), g.je(run);
        testZ(), g.jne(skip, J::T_NEAR);
        g.L(run);
        break;
    }
    case 10: nEorV(), g.jne(skip, J::T_NEAR); break;  // GE
    case 11: nEorV(), g.je(skip, J::T_NEAR); break;   // LT
    case 12:                                          // GT
        testZ(), g.je(skip, J::T_NEAR);
        nEorV(), g.jne(skip, J::T_NEAR);
        break;
    case 13: {  // LE
        Label run;
        testZ(), g.je(run);
        nEorV(), g.je(skip, J::T_NEAR);
        g.L(run);
        break;
    }
    default: break;  // AL; NV never gets here
    }
}

// The flags of the result in eax, right after the host operation that made
// it (its carry and overflow still in the host flags).
void BlockEmitter::storeResultFlags(uint8_t mask, bool subtraction, bool arithmetic, bool keepHostFlags,
                                    const Reg32& result) {
    setNZ(mask, result);
    if (!arithmetic) return;
    if (mask & FlagBitC) {
        if (subtraction)
            g.setnc(flagC());  // C means no borrow
        else
            g.setc(flagC());
    }
    if ((mask & FlagBitV) && flagsCached) {
        g.seto(hostV);
    } else if (mask & FlagBitV) {
        g.seto(dl);
        if (keepHostFlags) {  // dl * 128 without touching the host flags
            g.lea(edx, ptr[rdx * 8]);
            g.lea(edx, ptr[rdx * 8]);
            g.lea(edx, ptr[rdx + rdx]);
        } else {
            g.shl(dl, 7);
        }
        g.mov(flagV(), dl);
    }
}

// r := Rm shifted by an amount from the word; with carryOut the shifter's
// carry goes to dl (except LSL #0, which leaves C alone).
void BlockEmitter::emitShiftByImmediate(const Reg32& r, uint32_t type, uint32_t amount, bool carryOut) {
    auto carryOfShiftBy32 = [&] {  // bit 31 goes out last
        if (!carryOut) return;
        g.bt(r, 31);
        g.setc(dl);
    };
    switch (type) {
    case f::LSL:
        if (amount == 0) return;
        g.shl(r, amount);
        break;
    case f::LSR:
        if (amount == 0) {  // LSR #32
            carryOfShiftBy32();
            g.mov(r, 0);
            return;
        }
        g.shr(r, amount);
        break;
    case f::ASR:
        if (amount == 0) {  // ASR #32
            carryOfShiftBy32();
            g.sar(r, 31);
            return;
        }
        g.sar(r, amount);
        break;
    default:
        if (amount == 0) {  // RRX
            carryIntoHost();
            g.rcr(r, 1);
        } else {
            g.ror(r, amount);
        }
        break;
    }
    if (carryOut) g.setc(dl);
}

BlockEmitter::HostFlags BlockEmitter::emitDataProcessing(const Planned& o, bool keepHostFlags) {
    using namespace dataprocessing;
    uint32_t w = o.word;
    uint32_t op = f::opcode(w);
    bool s = f::setFlags(w);
    bool logical = logicalOpcode(op);
    bool test = op >= TST && op <= CMN;
    if (test && !s) return HostFlags::None;  // writes nothing at all
    uint8_t store = o.writes & o.liveAfter;
    // The second operand: an immediate, or ecx.
    bool immediate = o.instructionClass == C::DataProcessingImmediate;
    uint32_t value = 0;
    enum class Carry { Unchanged, Zero, One, InDl } carry = Carry::Unchanged;
    bool wantCarry = logical && (store & FlagBitC);
    if (immediate) {
        value = rotateRight(f::immediate8(w), f::rotation(w) * 2);
        if (f::rotation(w) != 0) carry = (value >> 31) ? Carry::One : Carry::Zero;
    } else if (o.instructionClass == C::DataProcessingImmediateShift) {
        uint32_t type = f::shiftType(w), amount = f::shiftAmount(w);
        if (!(type == f::LSL && amount == 0 && op != BIC)) {  // a plain register is used where it is
            g.mov(ecx, reg(f::rm(w)));
            emitShiftByImmediate(ecx, type, amount, wantCarry);
        }
        if (wantCarry && !(type == f::LSL && amount == 0)) carry = Carry::InDl;
    } else {  // into edx, by the bottom byte of Rs; never a logical operation with S here
        uint32_t rs = f::rs(w);
        if (alloc.host(rs))
            g.movzx(ecx, alloc.host(rs)->cvt8());
        else
            g.movzx(ecx, byte[rbx + offsetOf(p.registerMap[mode][rs])]);
        g.mov(edx, reg(f::rm(w)));
        switch (f::shiftType(w)) {
        case f::LSL:
        case f::LSR:
            if (f::shiftType(w) == f::LSL)
                g.shl(edx, cl);
            else
                g.shr(edx, cl);
            g.cmp(ecx, 32);  // from 32 on: 0
            g.sbb(eax, eax);
            g.and_(edx, eax);
            break;
        case f::ASR:
            g.mov(eax, 31);
            g.cmp(ecx, eax);
            g.cmova(ecx, eax);
            g.sar(edx, cl);
            break;
        default: g.ror(edx, cl); break;
        }
    }
    const Reg32& shifted = o.instructionClass == C::DataProcessingRegisterShift ? edx : ecx;
    bool plainRegister = o.instructionClass == C::DataProcessingImmediateShift && f::shiftType(w) == f::LSL &&
                         f::shiftAmount(w) == 0 && op != BIC;
    const Xbyak::Operand& operand2 = plainRegister ? reg(f::rm(w)) : static_cast<const Xbyak::Operand&>(shifted);
    uint32_t n = f::rn(w), d = f::rd(w);
    // Rd := Rn op operand2 straight in Rd's host register, unless the
    // operand is Rd itself and Rd is not Rn.
    bool direct = alloc.host(d) && !(plainRegister && f::rm(w) == d && d != n) &&
                  (op == AND || op == EOR || op == ORR || op == ADD || op == SUB || op == ADC || op == SBC ||
                   (op == BIC && immediate));
    const Reg32& acc = direct ? *alloc.host(d) : eax;
    auto second = [&](auto&& apply) {
        if (immediate)
            apply(acc, value);
        else
            apply(acc, operand2);
    };
    auto loadSecond = [&] {
        if (immediate)
            g.mov(eax, value);
        else
            g.mov(eax, operand2);
    };
    auto first = [&] {
        if (!(direct && d == n)) g.mov(acc, reg(n));
    };
    if (op == MOV && !s && alloc.host(d)) {  // straight into Rd's host register
        if (immediate)
            g.mov(*alloc.host(d), value);
        else
            g.mov(*alloc.host(d), operand2);
        return HostFlags::None;
    }
    bool subtraction = false, arithmetic = !logical;
    switch (op) {
    case AND:
    case TST: first(), second([&](const auto& a, const auto& b) { g.and_(a, b); }); break;
    case EOR:
    case TEQ: first(), second([&](const auto& a, const auto& b) { g.xor_(a, b); }); break;
    case ORR: first(), second([&](const auto& a, const auto& b) { g.or_(a, b); }); break;
    case MOV: loadSecond(); break;
    case MVN: loadSecond(), g.not_(eax); break;
    case BIC:
        if (immediate) {
            first();
            g.and_(acc, ~value);
        } else {
            g.not_(shifted);
            g.mov(eax, reg(n));
            g.and_(eax, shifted);
        }
        break;
    case ADD:
    case CMN: first(), second([&](const auto& a, const auto& b) { g.add(a, b); }); break;
    case SUB:
    case CMP:
        first(), second([&](const auto& a, const auto& b) { g.sub(a, b); });
        subtraction = true;
        break;
    case RSB:
        loadSecond(), g.sub(eax, reg(n));
        subtraction = true;
        break;
    case ADC:
        first();
        carryIntoHost();
        second([&](const auto& a, const auto& b) { g.adc(a, b); });
        break;
    case SBC:
        first();
        g.cmp(flagC(), 1);  // the host borrows when C is clear
        second([&](const auto& a, const auto& b) { g.sbb(a, b); });
        subtraction = true;
        break;
    default:  // RSC
        loadSecond();
        g.cmp(flagC(), 1);
        g.sbb(eax, reg(n));
        subtraction = true;
        break;
    }
    HostFlags left = HostFlags::None;
    if (s && keepHostFlags) {
        if (op == MOV || op == MVN) g.test(eax, eax);  // a move sets no host flags
        left = arithmetic ? (subtraction ? HostFlags::Subtraction : HostFlags::Addition) : HostFlags::Logical;
    }
    if (s) {
        storeResultFlags(store, subtraction, arithmetic, keepHostFlags, acc);
        if (logical && (store & FlagBitC)) {
            if (carry == Carry::InDl) g.mov(flagC(), dl);
            if (carry == Carry::Zero) g.mov(flagC(), 0);
            if (carry == Carry::One) g.mov(flagC(), 1);
        }
    }
    if (!test && !direct) g.mov(reg(d), eax);
    return left;
}

void BlockEmitter::emitMovePc(uint32_t, const Planned& o) {
    g.mov(eax, reg(f::rm(o.word)));
    emitIndirect();
}

void BlockEmitter::emitMultiply(const Planned& o) {
    uint32_t w = o.word;
    g.mov(eax, reg(f::rm(w)));
    g.imul(eax, reg(f::rs(w)));
    if (f::accumulate(w)) g.add(eax, reg(f::mulRn(w)));
    g.mov(reg(f::mulRd(w)), eax);
    if (!f::setFlags(w)) return;
    uint8_t store = o.writes & o.liveAfter;
    setNZ(store, eax);
    if (store & FlagBitC) g.mov(flagC(), 0);
}

void BlockEmitter::emitSingleTransfer(uint32_t i, const Planned& o) {
    uint32_t w = o.word;
    bool pre = f::preIndex(w), up = f::up(w), byteWide = f::byteTransfer(w), load = f::load(w);
    bool back = !pre || f::writeBack(w);
    uint32_t n = f::rn(w), d = f::rd(w);
    Label &bail = newLabel(), &resume = newLabel();
    // eax: the address; edx: base +/- offset, for the write-back.
    g.mov(eax, reg(n));
    if (o.instructionClass == C::SingleTransferImmediate) {
        uint32_t offset = f::immediate12(w);
        g.lea(edx, ptr[rax + (up ? int32_t(offset) : -int32_t(offset))]);
    } else {
        g.mov(ecx, reg(f::rm(w)));
        emitShiftByImmediate(ecx, f::shiftType(w), f::shiftAmount(w), false);
        g.mov(edx, eax);
        if (up)
            g.add(edx, ecx);
        else
            g.sub(edx, ecx);
    }
    if (pre) g.mov(eax, edx);
    if (load) {
        if (!byteWide) {
            g.test(al, 3);  // rotated loads go to the handler
            g.jnz(bail, Xbyak::CodeGenerator::T_NEAR);
        }
        g.cmp(eax, p.readLimit);
        g.jae(bail, Xbyak::CodeGenerator::T_NEAR);
        if (byteWide)
            g.movzx(ecx, byte[r12 + rax]);
        else
            g.mov(ecx, dword[r12 + rax]);
        g.mov(reg(d), ecx);
        if (d == n) back = false;  // the loaded value wins
    } else {
        if (!byteWide) g.and_(eax, ~3u);
        emitStoreChecks(1, false, bail);
        g.mov(ecx, reg(d));
        if (byteWide)
            g.mov(byte[r12 + rax], cl);
        else
            g.mov(dword[r12 + rax], ecx);
    }
    if (back) g.mov(reg(n), edx);
    g.L(resume);
    emitBail(i, bail, resume);
}

// The checks of a store of `size` units at the unit in eax (bytes, or with
// `words` word indices; a word store's address is aligned): not all inside
// writable memory, or into this block, it goes to `bail` (the handler
// stores and the block stops). When the block ends below writable memory's
// end one compare passes a store between the two.
void BlockEmitter::emitStoreChecks(uint32_t size, bool words, Label& bail) {
    using J = Xbyak::CodeGenerator;
    uint32_t shift = words ? 0 : 2;
    uint32_t start = index << shift, end = (index + count) << shift, limit = words ? p.writeLimit >> 2 : p.writeLimit;
    auto fullChecks = [this, size, start, end, limit, &bail](Label& passed) {
        g.lea(rcx, ptr[rax + size]);  // 64 bits: it cannot wrap
        g.cmp(rcx, limit);
        g.ja(bail, J::T_NEAR);
        g.cmp(ecx, start);  // wholly below the block
        g.jbe(passed, J::T_NEAR);
        g.cmp(eax, end);  // or above it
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
    g.lea(ecx, ptr[rax - int32_t(end)]);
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

void BlockEmitter::emitBlockTransfer(uint32_t i, const Planned& o) {
    uint32_t w = o.word;
    uint32_t list = f::registerList(w), n = f::rn(w);
    uint32_t registers = blocktransfer::registerCount(list);
    bool up = f::up(w), pre = f::preIndex(w), load = f::load(w), writeBack = f::writeBack(w);
    bool pcListed = (list >> 15) & 1;
    int32_t first = up ? (pre ? 1 : 0) : -int32_t(registers) + (pre ? 0 : 1);
    int32_t baseChange = up ? int32_t(registers * 4) : -int32_t(registers * 4);
    Label &bail = newLabel(), &resume = newLabel();
    // eax: the first word's index; the whole run must lie inside the limit.
    g.mov(eax, reg(n));
    g.shr(eax, 2);
    if (first != 0) g.add(eax, uint32_t(first));
    if (load) {
        g.lea(rcx, ptr[rax + registers]);  // 64 bits: it cannot wrap
        g.cmp(rcx, p.readLimit >> 2);
        g.ja(bail, Xbyak::CodeGenerator::T_NEAR);
        uint32_t k = 0;
        for (uint32_t r = 0; r < 15; ++r)
            if ((list >> r) & 1) move(reg(r), dword[r12 + rax * 4 + int32_t(4 * k++)]);
        if (pcListed) g.mov(edx, dword[r12 + rax * 4 + int32_t(4 * k)]);
        if (writeBack && !((list >> n) & 1)) g.add(reg(n), uint32_t(baseChange));
    } else {
        emitStoreChecks(registers, true, bail);
        if (writeBack) g.add(reg(n), uint32_t(baseChange));  // stored as the new base when listed
        uint32_t k = 0;
        for (uint32_t r = 0; r < 15; ++r)
            if ((list >> r) & 1) move(dword[r12 + rax * 4 + int32_t(4 * k++)], reg(r));
    }
    if (pcListed) {
        g.mov(eax, edx);
        emitIndirect();
    }
    g.L(resume);
    emitBail(i, bail, resume);
}

void BlockEmitter::emitBranch(const Planned& o) {
    uint32_t w = o.word;
    uint32_t i = count - 1;  // a branch ends its block
    if (f::link(w)) {
        // R14 := R15 with the flags and the address after the branch.
        g.mov(eax, field(&p.r15));
        g.and_(eax, FlagI | FlagF | ModeMask);
        if (flagsCached) {
            g.mov(rcx, hostNZ);
            g.shr(rcx, 32);
        } else {
            g.mov(ecx, homeN);
        }
        g.and_(ecx, FlagN);
        g.or_(eax, ecx);
        g.xor_(ecx, ecx);
        testZ();
        g.sete(cl);
        g.shl(ecx, 30);
        g.or_(eax, ecx);
        g.movzx(ecx, flagC());
        g.shl(ecx, 29);
        g.or_(eax, ecx);
        if (flagsCached) {
            g.movzx(ecx, hostV);
        } else {
            g.movzx(ecx, flagV());
            g.shr(ecx, 7);
        }
        g.shl(ecx, 28);
        g.or_(eax, ecx);
        g.or_(eax, addressOf(i + 1) & PcMask);
        g.mov(reg(14), eax);
    }
    uint32_t target = (addressOf(i) + 8 + (f::branchOffset(w) << 2)) & PcMask;
    if (target == addressOf(0) && !isBreakpointWord(p.debug, index)) {
        // Round again without leaving the code while the budget lasts, the
        // registers where the top of the loop has them.
        Allocation here = alloc;
        moveRegistersTo(loopEntry);
        g.sub(r13d, count);
        g.jae(loopTop, Xbyak::CodeGenerator::T_NEAR);
        g.add(r13d, count);  // the budget is spent
        storeCached();
        g.mov(eax, target);
        emitExit(ExitKind::Goto);
        alloc = here;  // what a branch not taken goes on with
        return;
    }
    emitGoto(target);
}

// The registers each translated instruction reads or writes, as bit masks.
void registersUsed(const Planned& o, uint32_t& reads, uint32_t& writes) {
    uint32_t w = o.word;
    auto bit = [](uint32_t n) { return 1u << n; };
    reads = writes = 0;
    switch (o.form) {
    case Form::DataProcessing: {
        uint32_t op = f::opcode(w);
        if (op != dataprocessing::MOV && op != dataprocessing::MVN) reads |= bit(f::rn(w));
        if (o.instructionClass != C::DataProcessingImmediate) reads |= bit(f::rm(w));
        if (o.instructionClass == C::DataProcessingRegisterShift) reads |= bit(f::rs(w));
        if (op < dataprocessing::TST || op > dataprocessing::CMN) writes |= bit(f::rd(w));
        break;
    }
    case Form::MovePc: reads |= bit(f::rm(w)); break;
    case Form::Multiply:
        reads |= bit(f::rm(w)) | bit(f::rs(w)) | (f::accumulate(w) ? bit(f::mulRn(w)) : 0);
        writes |= bit(f::mulRd(w));
        break;
    case Form::SingleTransfer:
        reads |= bit(f::rn(w)) | (o.instructionClass == C::SingleTransferRegister ? bit(f::rm(w)) : 0);
        if (f::load(w))
            writes |= bit(f::rd(w));
        else
            reads |= bit(f::rd(w));
        if (!f::preIndex(w) || f::writeBack(w)) writes |= bit(f::rn(w));
        break;
    case Form::BlockTransfer:
    case Form::BlockLoadPc:
        reads |= bit(f::rn(w));
        if (f::writeBack(w)) writes |= bit(f::rn(w));
        if (f::load(w))
            writes |= f::registerList(w) & 0x7FFF;
        else
            reads |= f::registerList(w) & 0x7FFF;
        break;
    case Form::Branch:
        if (f::link(w)) writes |= bit(14);
        break;
    default: break;
    }
}

// Whether the block ends with a branch back to its own start.
bool BlockEmitter::loops(const std::vector<Planned>& plan) const {
    const Planned& last = plan.back();
    if (last.form != Form::Branch || f::link(last.word)) return false;
    uint32_t i = uint32_t(plan.size()) - 1;
    return ((addressOf(i) + 8 + (f::branchOffset(last.word) << 2)) & PcMask) == addressOf(0);
}

void BlockEmitter::chooseCachedRegisters(const std::vector<Planned>& plan) {
    looping = loops(plan);
    // On entry the registers used most, worth a host register from two uses
    // on (it costs a load and a store), in a loop from one; the rest come
    // and go instruction by instruction.
    uint32_t least = looping ? 1 : 2;
    std::array<uint32_t, 15> uses{};
    for (const Planned& o : plan) {
        uint32_t reads, writes;
        registersUsed(o, reads, writes);
        writtenRegisters |= writes;
        readMasks.push_back(reads & 0x7FFF);
        writeMasks.push_back(writes & 0x7FFF);
        useMasks.push_back((reads | writes) & 0x7FFF);
        for (uint32_t n = 0; n < 15; ++n) uses[n] += ((reads >> n) & 1) + ((writes >> n) & 1);
    }
    // The flags take three host registers in a block that sets them often
    // (loading and storing them costs about as much as three settings in
    // the record), and in a loop that sets them unless it needs those
    // registers for its own.
    uint32_t settings = 0, used = 0;
    for (const Planned& o : plan)
        if (o.writes != 0 && o.form != Form::Handler) ++settings;
    for (uint32_t mask : useMasks) used |= mask;
    bool roomForFlags = std::popcount(used) + 3 <= int(SlotCount);
    flagsCached = settings >= 3 || (settings != 0 && looping && roomForFlags);
    slots = flagsCached ? SlotCount - 3 : SlotCount;
    size_t next = 0;
    for (uint32_t round = 0; round < 15 && next < slots; ++round) {
        uint32_t best = 15;
        for (uint32_t n = 0; n < 15; ++n)
            if (!alloc.host(n) && uses[n] >= least && (best == 15 || uses[n] > uses[best])) best = n;
        if (best == 15) break;
        alloc.held[next++] = int8_t(best);
    }
    writtenRegisters &= 0x7FFF;
}

void BlockEmitter::loadCached() {
    for (uint32_t n = 0; n < 15; ++n)
        if (alloc.host(n)) g.mov(*alloc.host(n), homes[n]);
    alloc.dirty = 0;
    if (!flagsCached) return;
    g.mov(hostNZ.cvt32(), homeN);  // ecx: eax may hold a handler's answer
    g.shl(hostNZ, 32);
    g.mov(ecx, homeZ);
    g.or_(hostNZ, rcx);
    g.movzx(r10d, homeC);
    g.mov(r11d, dword[rbx + offsetOf(&p.flags.v)]);
    g.shr(r11d, 31);
}

void BlockEmitter::storeCached() {
    for (uint32_t n = 0; n < 15; ++n)
        if (alloc.host(n) && ((alloc.dirty >> n) & 1)) g.mov(homes[n], *alloc.host(n));
    if (!flagsCached) return;
    g.mov(homeZ, hostNZ.cvt32());
    g.mov(rcx, hostNZ);
    g.shr(rcx, 32);
    g.mov(homeN, ecx);
    g.mov(homeC, hostC);
    g.movzx(ecx, hostV);
    g.shl(ecx, 31);
    g.mov(dword[rbx + offsetOf(&p.flags.v)], ecx);
}

uint32_t BlockEmitter::nextUse(uint32_t n, uint32_t i) const {
    for (uint32_t j = i + 1; j < count; ++j)
        if ((useMasks[j] >> n) & 1) return j;
    if (looping)
        for (uint32_t j = 0; j <= i; ++j)
            if ((useMasks[j] >> n) & 1) return count + j;
    return count * 2;
}

void BlockEmitter::evict(size_t slot) {
    uint32_t n = uint32_t(alloc.held[slot]);
    if ((alloc.dirty >> n) & 1) g.mov(homes[n], *hostSlots[slot]);
    alloc.dirty &= ~(1u << n);
    alloc.held[slot] = -1;
}

void BlockEmitter::prepareRegisters(uint32_t i, const Planned& o) {
    uint32_t reads = readMasks[i], writes = writeMasks[i], wanted = useMasks[i];
    bool conditional = f::condition(o.word) != 14;
    for (uint32_t n = 0; n < 15; ++n) {
        // Used once more at least: once it costs as much as the record's word.
        if (!((wanted >> n) & 1) || alloc.host(n) || nextUse(n, i) >= count * 2) continue;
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
        if (((reads >> n) & 1) || conditional || !((writes >> n) & 1)) g.mov(*hostSlots[slot], homes[n]);
    }
}

void BlockEmitter::markWritten(uint32_t i) { alloc.dirty |= writeMasks[i] & alloc.resident(); }

void BlockEmitter::moveRegistersTo(const Allocation& to) {
    for (size_t s = 0; s < slots; ++s)
        if (alloc.held[s] >= 0 && alloc.held[s] != to.held[s]) evict(s);
    for (size_t s = 0; s < slots; ++s)
        if (to.held[s] >= 0 && alloc.held[s] != to.held[s]) {
            uint32_t n = uint32_t(to.held[s]);  // in no other slot: that one was emptied above
            alloc.held[s] = int8_t(n);
            g.mov(*hostSlots[s], homes[n]);
        }
    alloc.dirty = to.dirty;
}

void BlockEmitter::jumpOnV(bool whenSet, Label& to) {
    using J = Xbyak::CodeGenerator;
    if (flagsCached) {
        g.test(hostV, hostV);
        whenSet ? g.jnz(to, J::T_NEAR) : g.jz(to, J::T_NEAR);
    } else {
        g.cmp(flagV(), 0);
        whenSet ? g.js(to, J::T_NEAR) : g.jns(to, J::T_NEAR);
    }
}

void BlockEmitter::compareNWithV() {
    if (flagsCached) {
        g.mov(rax, hostNZ);
        g.shr(rax, 63);
        g.xor_(al, hostV);
    } else {
        g.mov(al, flagNTop());
        g.xor_(al, flagV());
        g.shr(al, 7);
    }
}

const uint8_t* BlockEmitter::emit(const std::vector<Planned>& plan, const DecodedOp* opRecords) {
    records = opRecords;
    count = uint32_t(plan.size());
    const uint8_t* entry = t.memory.executableOf(g.getCurr());
    Label entryLabel;
    g.L(entryLabel);
    // Entry: take the block's count from the budget, compare the words.
    g.sub(r13d, count);
    g.jb(noBudget, Xbyak::CodeGenerator::T_NEAR);
    for (uint32_t k = 0; k < count; k += 2) {
        int32_t at = int32_t((index + k) << 2);
        if (k + 1 < count) {
            g.mov(rax, uint64_t(plan[k].word) | (uint64_t(plan[k + 1].word) << 32));
            g.cmp(qword[r12 + at], rax);
        } else {
            g.cmp(dword[r12 + at], plan[k].word);
        }
        g.jne(stale, Xbyak::CodeGenerator::T_NEAR);
    }
    chooseCachedRegisters(plan);
    loadCached();
    // At the top of a loop the registers the block writes may be newer than
    // the record.
    alloc.dirty = writtenRegisters & alloc.resident();
    loopEntry = alloc;
    g.L(loopTop);
    bool leftAtEnd = false;
    HostFlags hostFlags = HostFlags::None;
    for (uint32_t i = 0; i < count; ++i) {
        const Planned& o = plan[i];
        uint32_t condition = f::condition(o.word);
        HostFlags before = hostFlags;
        hostFlags = HostFlags::None;
        if (o.form == Form::Skip) continue;
        if (o.form == Form::Handler) {
            emitHandlerCall(i);
            continue;
        }
        prepareRegisters(i, o);  // moves only: the host flags stay as they are
        // Its ways out see what it writes as newer than the record; the
        // handler that runs it from the start sees the state before it.
        beforeWrites = alloc;
        markWritten(i);
        Label skip;
        if (condition != 14) emitCondition(condition, skip, before);
        // The next instruction's condition may come from the host flags.
        bool nextTests = i + 1 < count && plan[i + 1].form != Form::Handler && plan[i + 1].form != Form::Skip &&
                         f::condition(plan[i + 1].word) != 14;
        switch (o.form) {
        case Form::DataProcessing: hostFlags = emitDataProcessing(o, nextTests && condition == 14); break;
        case Form::MovePc: emitMovePc(i, o); break;
        case Form::Multiply: emitMultiply(o); break;
        case Form::SingleTransfer: emitSingleTransfer(i, o); break;
        case Form::BlockTransfer:
        case Form::BlockLoadPc: emitBlockTransfer(i, o); break;
        case Form::Branch: emitBranch(o); break;
        default: break;
        }
        if (condition != 14) g.L(skip);
        leftAtEnd =
            condition == 14 && (o.form == Form::Branch || o.form == Form::MovePc || o.form == Form::BlockLoadPc);
    }
    if (!leftAtEnd) emitGoto(addressOf(count));
    // A path may add more paths, so each is taken out before it runs.
    for (size_t k = 0; k < cold.size(); ++k) {
        std::function<void()> path = std::move(cold[k]);
        path();
    }
    g.L(noBudget);
    g.add(r13d, count);
    g.mov(eax, addressOf(0));
    emitExit(ExitKind::NoBudget);
    g.L(stale);  // with this code's entry, to be pointed at the new code
    g.add(r13d, count);
    g.mov(eax, addressOf(0));
    g.mov(edx, uint32_t(ExitKind::Stale));
    g.lea(rcx, ptr[rip + entryLabel]);
    g.jmp(writableOf(t.exitCode), Xbyak::CodeGenerator::T_NEAR);
    g.L(ended);
    emitExit(ExitKind::Ended);
    if (g.hasUndefinedLabel()) return nullptr;
    return entry;
}

// The block's instructions as the interpreter would form the block at
// `index`: up to the first that ends a block, `maxOps`, the end of readable
// memory, the PC's wrap and the next breakpoint.
std::vector<Planned> planBlock(const Translator& t, const Processor& p, uint32_t index, uint32_t maxOps) {
    uint32_t end = std::min(p.readLimit >> 2, uint32_t(PcMask >> 2) + 1);
    end = std::min(end, breakpointAfter(p.debug, index));
    if (t.breakpointSeen > index) end = std::min(end, t.breakpointSeen);
    std::vector<Planned> plan;
    bool whole = false;
    while (!whole && plan.size() < maxOps && index + plan.size() < end) {
        uint32_t w = p.memoryWords[index + plan.size()];  // read once: another processor may be rewriting it
        Planned o{w, instructionClass(w), formOf(w, instructionClass(w)), 0, 0, 0, false};
        flagUse(o);
        plan.push_back(o);
        whole = endsBlock(w);
    }
    // Which flags are still read later: all of them once the block is left.
    uint8_t live = AllFlags;
    for (size_t i = plan.size(); i-- > 0;) {
        Planned& o = plan[i];
        o.liveAfter = live;
        bool conditional = f::condition(o.word) != 14;
        if (o.mayLeave)
            live = AllFlags;
        else
            live = uint8_t((conditional ? live : (live & ~o.writes)) | o.reads);
    }
    return plan;
}

}  // namespace

bool emitSharedCode(Translator& t, const Processor& p) {
    auto offset = [&](const void* x) {
        return int32_t(static_cast<const uint8_t*>(x) - reinterpret_cast<const uint8_t*>(&p));
    };
    try {
        Xbyak::CodeGenerator g(4096, t.memory.writable());
        // TranslatedExit enter(Processor* p, const uint8_t* code, uint32_t budget)
        t.enter = reinterpret_cast<EnterCode>(const_cast<uint8_t*>(t.memory.executableOf(g.getCurr())));
        g.push(rbx);
        g.push(rbp);
        g.push(r12);
        g.push(r13);
        g.push(r14);
        g.push(r15);
        g.sub(rsp, 8);  // calls from the code find the stack aligned
        g.mov(rbx, rdi);
        g.mov(r12, qword[rbx + offset(&p.memoryBytes)]);
        g.mov(r13d, edx);
        // Handlers called from the code must not link blocks of their own.
        g.mov(dword[rbx + offset(&p.passRemaining)], 0);
        g.jmp(rsi);
        g.align(16);
        // The exits: eax the target, edx the kind, rcx the site to chain.
        t.exitCode = t.memory.executableOf(g.getCurr());
        g.mov(dword[rbx + offset(&p.passRemaining)], r13d);
        g.shl(rdx, 32);
        g.or_(rax, rdx);
        g.mov(rdx, rcx);
        g.add(rsp, 8);
        g.pop(r15);
        g.pop(r14);
        g.pop(r13);
        g.pop(r12);
        g.pop(rbp);
        g.pop(rbx);
        g.ret();
        t.sharedCodeBytes = (g.getSize() + 63) & ~size_t(63);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

const uint8_t* translateBlock(Translator& t, const Processor& p, uint32_t index, uint32_t maxOps, uint32_t& count) {
    std::vector<Planned> plan = planBlock(t, p, index, maxOps);
    count = uint32_t(plan.size());
    if (count == 0) return nullptr;
    // The handlers' records first, then the code.
    size_t at = (t.used + 15) & ~size_t(15);
    size_t recordBytes = count * sizeof(DecodedOp);
    size_t codeAt = (at + recordBytes + 15) & ~size_t(15);
    if (codeAt >= t.memory.size()) return nullptr;
    auto* records = reinterpret_cast<DecodedOp*>(t.memory.writable() + at);
    for (uint32_t i = 0; i < count; ++i) {
        DecodedOp op = decodeOp(plan[i].word, ((index + i) * 4 + 8) & PcMask);
        op.position = 0xFF;  // never the last of a block: a handler never links on
        op.blockCount = uint8_t(count);
        op.blockStart = index << 2;
        records[i] = op;
    }
    try {
        BlockEmitter e(t, p, index, t.memory.writable() + codeAt, t.memory.size() - codeAt);
        const uint8_t* entry =
            e.emit(plan, reinterpret_cast<const DecodedOp*>(t.memory.executableOf(t.memory.writable() + at)));
        if (entry) t.used = codeAt + e.size();
        return entry;
    } catch (const std::exception&) {
        return nullptr;
    }
}

void patchJump(Translator& t, const uint8_t* site, const uint8_t* target) {
    uint8_t* w = t.memory.writableOf(site);
    int32_t displacement = int32_t(target - (site + 5));
    w[0] = 0xE9;  // jmp rel32
    std::memcpy(w + 1, &displacement, 4);
}

}  // namespace nimbrel
