#include "tests/reference/MixedProgram.h"

#include <bit>
#include <cstring>
#include <random>

namespace nimbrel::reference {

namespace {

constexpr uint32_t AL = 14, NE = 1, NV = 15;
constexpr uint32_t OpAnd = 0, OpSub = 2, OpAdd = 4, OpTeq = 9, OpMov = 13, OpBic = 14, OpMvn = 15;
constexpr unsigned Index = 8, Counter = 9, DataReg = 10, TableReg = 11, FarReg = 12, Lr = 14, Pc = 15;
constexpr uint32_t DataMiddle = DataBase + DataBytes / 2;
constexpr std::array<unsigned, 10> destinations = {0, 1, 2, 3, 4, 5, 6, 7, 13, 14};
constexpr uint32_t edgeValues[] = {0, 1, 31, 32, 33, 0xFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x80000001};
// SWI numbers the OS layer does not know, the X bit set in one.
constexpr uint32_t unknownSwis[] = {0x7F, 0xC0, 0x12345, 0xFFFFFF};
constexpr uint32_t EnterOs = 0x16;

// MOV Rd, #value for the values used here, each an 8-bit constant rotated.
uint32_t immediate(uint32_t value) {
    for (uint32_t rot = 0; rot < 16; ++rot) {
        uint32_t v = std::rotl(value, int(2 * rot));
        if (v < 256) return 1u << 25 | rot << 8 | v;
    }
    return 0;  // not reached: every constant here is encodable
}

uint32_t dataOp(uint32_t cond, uint32_t op, bool s, unsigned n, unsigned d, uint32_t operand) {
    return cond << 28 | op << 21 | uint32_t(s) << 20 | n << 16 | d << 12 | operand;
}

uint32_t branch(uint32_t cond, bool link, uint32_t from, uint32_t to) {
    return cond << 28 | 0x0A000000 | uint32_t(link) << 24 | (((to - from - 8) >> 2) & 0x00FFFFFF);
}

// LDR/STR Rd, [R15, #offset] of the word at `target`, from `from`.
uint32_t pcRelative(uint32_t cond, bool load, unsigned d, uint32_t from, uint32_t target) {
    int32_t offset = int32_t(target - (from + 8));
    bool up = offset >= 0;
    uint32_t amount = uint32_t(up ? offset : -offset);
    return cond << 28 | 0x05000000 | uint32_t(up) << 23 | uint32_t(load) << 20 | Pc << 16 | d << 12 | amount;
}

class Generator {
public:
    explicit Generator(uint32_t seed) : random(seed) { program.seed = seed; }

    MixedProgram generate() {
        start();
        unsigned length = 120 + below(200);
        while (code().size() < length) chunk();
        emit(branch(AL, false, here(), MixedCodeBase));
        return program;
    }

private:
    std::vector<uint32_t>& code() { return program.code; }
    uint32_t here() const { return MixedCodeBase + 4 * uint32_t(program.code.size()); }
    size_t emit(uint32_t word) {
        program.code.push_back(word);
        return program.code.size() - 1;
    }
    // A forward branch or jump is emitted first and aimed once its target is known.
    void aim(size_t at, uint32_t cond, bool link) {
        code()[at] = branch(cond, link, MixedCodeBase + 4 * uint32_t(at), here());
    }

    uint32_t below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(random); }
    bool chance(unsigned percent) { return below(100) < percent; }
    unsigned destination(bool linkFree = false) { return destinations[below(linkFree ? 9 : 10)]; }
    // Any register, R15 more often than its share.
    unsigned operand() { return chance(12) ? Pc : below(15); }
    // Every condition: always half of the time, never now and then.
    uint32_t condition() {
        if (chance(45)) return AL;
        return chance(8) ? NV : below(14);
    }
    uint32_t value() { return chance(30) ? edgeValues[below(std::size(edgeValues))] : uint32_t(random()); }

    void start() {
        MixedProgram& p = program;
        for (unsigned n : destinations) p.registers[n] = value();
        p.registers[Index] = below(256);
        p.registers[Counter] = value();
        p.registers[DataReg] = DataMiddle;
        p.registers[TableReg] = TableBase;
        p.registers[FarReg] = farBase();
        p.svcRegisters = {value(), value()};
        p.flags = below(16) << 28;
        for (uint32_t& w : p.table) w = value();
        for (uint8_t& b : p.data) b = uint8_t(random());
    }

    // A data-processing or multiply instruction writing R0..R7, R13 or R14
    // (not R14 with `linkFree`), or a test, some with the P form writing
    // the status bits.
    uint32_t plainOp(bool linkFree = false) {
        uint32_t cond = condition();
        if (chance(10)) {
            unsigned d = destination(linkFree), m = below(15);
            if (m == d) m = (m + 1) % 15;
            bool accumulates = chance(50);
            return cond << 28 | uint32_t(accumulates) << 21 | below(2) << 20 | d << 16 |
                   (accumulates ? below(15) : 0) << 12 | below(15) << 8 | 0x90 | m;
        }
        uint32_t op = below(16);
        bool test = op >= 8 && op <= 11;
        bool s = test || chance(50);
        unsigned n = op == OpMov || op == OpMvn ? 0 : operand();
        unsigned d = test ? (chance(15) ? Pc : 0) : destination(linkFree);
        uint32_t w = dataOp(cond, op, s, n, d, 0);
        switch (below(3)) {
        case 0: return w | below(32) << 7 | below(4) << 5 | operand();
        case 1: return w | operand() << 8 | below(4) << 5 | 1u << 4 | operand();
        default: return w | 1u << 25 | below(16) << 8 | below(256);
        }
    }
    void plainOps(unsigned count, bool linkFree = false) {
        for (unsigned i = 0; i < count; ++i) plainSlots.push_back(emit(plainOp(linkFree)));
    }

    // LDR/STR in all forms on `base`: immediate offsets up to 1023 (word
    // loads at unaligned addresses among them), R8 shifted, post-indexed
    // with W too.
    uint32_t transfer(unsigned base) {
        bool load = chance(50), byte = chance(35), pre = chance(70), up = chance(50);
        bool w = pre ? chance(30) : chance(15);
        bool writesBack = w || !pre;
        unsigned d = load ? destination() : below(16);
        if (writesBack && d == base) d = 0;
        uint32_t offset;
        if (chance(60)) {
            offset = below(1024);
            if (!byte && chance(75)) offset &= ~3u;
        } else {
            uint32_t type = chance(80) ? 0 : below(4);
            uint32_t amount = type == 0 ? below(3) : below(32);
            offset = 1u << 25 | amount << 7 | type << 5 | Index;
        }
        uint32_t cond = condition();
        return cond << 28 | 0x04000000 | uint32_t(pre) << 24 | uint32_t(up) << 23 | uint32_t(byte) << 22 |
               uint32_t(w) << 21 | uint32_t(load) << 20 | base << 16 | d << 12 | offset;
    }

    // LDM/STM in the four directions, with and without write-back and S,
    // on `base`; loads name neither R15 nor, with write-back, the base.
    uint32_t blockTransfer(unsigned base) {
        bool load = chance(50), w = chance(50);
        uint32_t list = 0;
        if (load) {
            while (list == 0)
                for (unsigned n : destinations)
                    if (chance(30) && !(w && n == base)) list |= 1u << n;
        } else {
            while (list == 0) list = uint32_t(random()) & 0xFFFF & uint32_t(random());
        }
        return condition() << 28 | 0x08000000 | below(4) << 23 | below(2) << 22 | uint32_t(w) << 21 |
               uint32_t(load) << 20 | base << 16 | list;
    }

    uint32_t anyTransfer(unsigned base) { return chance(70) ? transfer(base) : blockTransfer(base); }

    // Addresses that fault: beyond memory below 64 MB, at 64 MB and above,
    // the ROM, where only stores fault, and the end of memory, which
    // transfers straddle.
    uint32_t farBase() {
        constexpr uint32_t bases[] = {0x00100000,   0x03F00000,     AddressExceptionBoundary,
                                      MixedRomBase, MixedMemoryEnd, 0xFFFFFF00};
        return bases[below(std::size(bases))];
    }
    void setFarBase() {
        uint32_t base = farBase();
        if (base == 0xFFFFFF00)
            emit(dataOp(AL, OpMvn, false, 0, FarReg, immediate(0xFF)));
        else
            emit(dataOp(AL, OpMov, false, 0, FarReg, immediate(base)));
    }
    void resetDataBase() { emit(dataOp(AL, OpMov, false, 0, DataReg, immediate(DataMiddle))); }

    // A data-processing instruction to store into code: immediate 0, so
    // that adding a count gives it another constant.
    uint32_t codeWord() {
        constexpr uint32_t ops[] = {OpAnd, 1, OpSub, 3, OpAdd, 5, 6, 7, 12, OpMov, OpBic, OpMvn};
        uint32_t op = ops[below(std::size(ops))];
        unsigned n = op == OpMov || op == OpMvn ? 0 : 1 + below(7);
        return dataOp(condition(), op, chance(50), n, 1 + below(7), 1u << 25 | below(16) << 8);
    }
    // B over the literal that follows, then the literal.
    uint32_t literal(uint32_t word) {
        emit(branch(AL, false, here(), here() + 8));
        uint32_t at = here();
        emit(word);
        return at;
    }

    void chunk() {
        switch (below(19)) {
        case 0:
        case 1: plainOps(1 + below(4)); break;
        case 2:
            resetDataBase();
            for (unsigned i = below(3); i < 3; ++i) emit(anyTransfer(DataReg));
            break;
        case 3:
            setFarBase();
            for (unsigned i = below(2); i < 2; ++i) emit(anyTransfer(FarReg));
            break;
        case 4: forwardBranch(); break;
        case 5: loop(); break;
        case 6: subroutine(); break;
        case 7: computedJump(); break;
        case 8: loadPc(); break;
        case 9: loadMultiplePc(); break;
        case 10: privileged(); break;
        case 11: emit(condition() << 28 | 0x0F000000 | unknownSwis[below(std::size(unknownSwis))]); break;
        case 12:  // the coprocessor space: no coprocessor answers
            emit(condition() << 28 | (chance(50) ? 0x0E000000 | below(1u << 24) : 0x0C000000 | below(1u << 25)));
            break;
        case 13: storeAhead(); break;
        case 14: storeBehind(); break;
        case 15: rewritingLoop(); break;
        case 16: jumpTable(); break;
        case 17: loadPcOutOfRange(); break;
        default:  // now and then a jump out of memory: a prefetch abort restarts the program
            if (chance(10))
                emit(dataOp(condition(), OpMov, false, 0, Pc, immediate(0x03F00000)));
            else
                plainOps(1);
        }
    }

    void forwardBranch() {
        size_t b = emit(0);
        plainOps(below(4));
        aim(b, condition(), false);
    }

    // Round 2..120 times, the body's transfers on a data base set each round.
    void loop() {
        emit(dataOp(AL, OpMov, false, 0, Counter, immediate(2 + below(119))));
        uint32_t top = here();
        resetDataBase();
        for (unsigned i = 1 + below(6); i > 0; --i) {
            if (chance(30))
                emit(anyTransfer(DataReg));
            else
                plainOps(1);
        }
        emit(dataOp(AL, OpSub, true, Counter, Counter, immediate(1)));
        emit(branch(NE, false, here(), top));
    }

    // BL to code that returns with MOV PC, R14 or MOVS PC, R14.
    void subroutine() {
        size_t call = emit(0);
        size_t over = emit(0);
        aim(call, condition(), true);
        plainOps(1 + below(3), true);
        emit(dataOp(AL, OpMov, chance(50), 0, Pc, Lr));
        aim(over, AL, false);
    }

    // Data processing into R15 with and without S: ADD PC, PC; MOV PC from a
    // register holding an address made from the PC; MOV PC, PC (which reads
    // the status bits too); SUB PC, PC, #4.
    void computedJump() {
        uint32_t skip = below(4);
        switch (below(4)) {
        case 0:
            emit(dataOp(condition(), OpAdd, chance(30), Pc, Pc, immediate(4 * skip)));
            plainOps(skip + 1);
            break;
        case 1:
            emit(dataOp(AL, OpAdd, false, Pc, 0, immediate(4 * skip)));
            emit(dataOp(condition(), OpMov, chance(30), 0, Pc, 0));
            plainOps(skip);
            break;
        case 2:
            emit(dataOp(condition(), OpMov, chance(50), 0, Pc, Pc));
            plainOps(1);
            break;
        default: emit(dataOp(condition(), OpSub, false, Pc, Pc, immediate(4))); break;
        }
    }

    // Table entries first..first+count-1, or false when the table is full.
    // Entry 0 stays unused, so that every LDMIB base is a table address.
    bool takeTable(uint32_t count, uint32_t& first) {
        if (tableUsed + count > TableWords - 1) return false;
        first = tableUsed;
        tableUsed += count;
        return true;
    }
    // A target with random N Z C V (I, F and the mode clear).
    uint32_t target(uint32_t address) { return address | below(16) << 28; }
    // A target with every status bit random, for loads into R15 in USR mode,
    // which take at most N Z C V of them.
    uint32_t targetWithAnyStatus(uint32_t address) { return address | below(64) << 26 | below(4); }

    void loadPc() {
        uint32_t slot;
        if (!takeTable(1, slot)) return plainOps(1);
        emit(condition() << 28 | 0x05900000 | TableReg << 16 | Pc << 12 | 4 * slot);
        plainOps(below(3));
        program.table[slot] = targetWithAnyStatus(here());
    }

    // LDR PC, [PC, Rn, LSL #2] through a table of four targets right behind
    // the branch it falls through to, Rn a data register's low two bits.
    // Now and then a case points its own entry at the first case's target.
    void jumpTable() {
        unsigned r = below(8);
        emit(dataOp(AL, OpAnd, false, below(8), r, immediate(3)));
        emit(condition() << 28 | 0x07900100 | Pc << 16 | Pc << 12 | r);
        size_t fallThrough = emit(0), table = code().size();
        for (unsigned k = 0; k < 4; ++k) emit(0);
        std::vector<size_t> exits;
        for (unsigned k = 0; k < 4; ++k) {
            // Now and then two entries share a target.
            code()[table + k] = k > 0 && chance(20) ? code()[table + k - 1] : here();
            if (k > 0 && chance(30)) {
                unsigned r = below(8);
                emit(dataOp(AL, OpSub, false, Pc, r, immediate(here() + 8 - code()[table])));
                emit(pcRelative(AL, false, r, here(), MixedCodeBase + 4 * uint32_t(table + k)));
            }
            plainOps(below(3));
            exits.push_back(emit(0));
        }
        aim(fallThrough, AL, false);
        for (size_t at : exits) aim(at, AL, false);
    }

    // LDR PC from beyond memory or at 64 MB and above, pre- or post-indexed,
    // written back or not: the fault, not the jump.
    void loadPcOutOfRange() {
        constexpr uint32_t bases[] = {0x00100000, 0x03F00000, AddressExceptionBoundary};
        emit(dataOp(AL, OpMov, false, 0, FarReg, immediate(bases[below(std::size(bases))])));
        bool pre = chance(50), w = pre && chance(50);
        emit(condition() << 28 | 0x04100000 | uint32_t(pre) << 24 | below(2) << 23 | uint32_t(w) << 21 | FarReg << 16 |
             Pc << 12 | 4 * below(16));
        plainOps(1);
    }

    // LDM R12, {list, PC} in any direction, R12 set to the table entries
    // first; with ^ N Z C V come from the table too, not I, F or the mode.
    void loadMultiplePc() {
        uint32_t list = 1u << Pc;
        for (unsigned n = 0; n < 8; ++n)
            if (chance(25)) list |= 1u << n;
        uint32_t count = uint32_t(std::popcount(list)), first;
        if (!takeTable(count, first)) return plainOps(1);
        bool pre = chance(50), up = chance(50);
        // The lowest address the transfer reads is the table's entry `first`.
        uint32_t lowest = 4 * first, base = up ? (pre ? lowest - 4 : lowest) : lowest + 4 * count - (pre ? 0 : 4);
        emit(dataOp(AL, OpAdd, false, TableReg, FarReg, immediate(base)));
        emit(condition() << 28 | 0x08100000 | uint32_t(pre) << 24 | uint32_t(up) << 23 | below(2) << 22 |
             below(2) << 21 | FarReg << 16 | list);
        plainOps(below(3));
        program.table[first + count - 1] = targetWithAnyStatus(here());
    }

    // OS_EnterOS into SVC mode, instructions there, maybe on into FIQ or
    // IRQ mode, and back to USR: TEQP, MOVS PC, R14 or LDM with PC and ^.
    void privileged() {
        emit(condition() << 28 | 0x0F000000 | EnterOs);
        plainOps(1 + below(3));
        if (chance(30)) {
            resetDataBase();
            emit(blockTransfer(DataReg) | 1u << 22);  // the user bank from SVC mode
        }
        if (chance(30)) {
            setMode(1 + below(2));
            plainOps(1 + below(3));
        }
        switch (below(3)) {
        case 0: setMode(0); break;
        case 1:
            emit(dataOp(AL, OpAdd, false, Pc, Lr, immediate(8)));
            emit(dataOp(AL, OpBic, false, Lr, Lr, immediate(0xFC000003)));
            emit(dataOp(AL, OpMov, true, 0, Pc, Lr));
            plainOps(1);
            break;
        default: {
            uint32_t first;
            if (!takeTable(1, first)) return setMode(0);
            emit(dataOp(AL, OpAdd, false, TableReg, FarReg, immediate(4 * first)));
            emit(0xE8D00000 | FarReg << 16 | 1u << Pc);  // LDMIA R12, {PC}^
            plainOps(below(2));
            program.table[first] = target(here());
        }
        }
    }
    // TEQP with a zero register: the mode and N Z C V from the constant.
    void setMode(uint32_t mode) {
        emit(dataOp(AL, OpMov, false, 0, 13, 0));
        emit(dataOp(AL, OpTeq, true, 13, Pc, 1u << 25 | 2u << 8 | mode << 4 | below(16)));
    }

    // A store into the running block, a few instructions ahead.
    void storeAhead() {
        size_t load = emit(0), store = emit(0);
        plainOps(below(3));
        uint32_t target = here();
        plainSlots.push_back(emit(plainOp()));
        uint32_t at = literal(codeWord());
        code()[load] = pcRelative(AL, true, 0, MixedCodeBase + 4 * uint32_t(load), at);
        code()[store] = pcRelative(condition(), false, 0, MixedCodeBase + 4 * uint32_t(store), target);
    }

    // A store into an instruction run before (and again once the program
    // goes round).
    void storeBehind() {
        if (plainSlots.empty()) return plainOps(1);
        uint32_t target = MixedCodeBase + 4 * uint32_t(plainSlots[below(uint32_t(plainSlots.size()))]);
        size_t load = emit(0);
        emit(pcRelative(condition(), false, 0, here(), target));
        uint32_t at = literal(codeWord());
        code()[load] = pcRelative(AL, true, 0, MixedCodeBase + 4 * uint32_t(load), at);
    }

    // A loop that gives an instruction of its body another constant each
    // round before running it.
    void rewritingLoop() {
        emit(dataOp(AL, OpMov, false, 0, Counter, immediate(2 + below(60))));
        uint32_t top = here();
        size_t load = emit(0);
        emit(dataOp(AL, OpAdd, false, 0, 0, Counter));
        size_t store = emit(0);
        plainOps(below(3));
        uint32_t word = codeWord(), target = here();
        emit(word);
        emit(dataOp(AL, OpSub, true, Counter, Counter, immediate(1)));
        emit(branch(NE, false, here(), top));
        uint32_t at = literal(word);
        code()[load] = pcRelative(AL, true, 0, MixedCodeBase + 4 * uint32_t(load), at);
        code()[store] = pcRelative(AL, false, 0, MixedCodeBase + 4 * uint32_t(store), target);
    }

    std::mt19937 random;
    MixedProgram program;
    std::vector<size_t> plainSlots;  // instructions a later store may replace
    uint32_t tableUsed = 1;
};

void putWord(uint8_t* memory, uint32_t address, uint32_t word) { std::memcpy(memory + address, &word, 4); }

// Vectors 0x00..0x1C: reset, undefined, SWI, prefetch abort, data abort,
// address exception, IRQ, FIQ. Each handler counts its call in the word at
// +24, keeps R14 at +28 and returns: past the SWI or undefined instruction
// (R14 points after it), past the faulting transfer (R14 points one further),
// or for a prefetch abort to the program's start.
void writeHandler(uint8_t* memory, unsigned vector) {
    constexpr uint32_t movsPcLr = 0xE1B0F00E, subsPcLr4 = 0xE25EF004;
    constexpr unsigned PrefetchAbortVector = 3, DataAbortVector = 4;
    uint32_t at = HandlerBase + HandlerBytes * vector;
    putWord(memory, at, pcRelative(AL, true, 13, at, at + HandlerCountOffset));
    putWord(memory, at + 4, dataOp(AL, OpAdd, false, 13, 13, immediate(1)));
    putWord(memory, at + 8, pcRelative(AL, false, 13, at + 8, at + HandlerCountOffset));
    putWord(memory, at + 12, pcRelative(AL, false, Lr, at + 12, at + HandlerCountOffset + 4));
    if (vector == PrefetchAbortVector) {
        putWord(memory, at + 16, dataOp(AL, OpMov, false, 0, Lr, immediate(MixedCodeBase)));
        putWord(memory, at + 20, movsPcLr);
    } else {
        putWord(memory, at + 16, vector >= DataAbortVector ? subsPcLr4 : movsPcLr);
    }
}

}  // namespace

MixedProgram mixedProgram(uint32_t seed) { return Generator(seed).generate(); }

void writeImage(const MixedProgram& program, uint8_t* memory) {
    std::memset(memory, 0, ImageBytes);
    for (unsigned vector = 0; vector < 8; ++vector) {
        putWord(memory, 4 * vector, branch(AL, false, 4 * vector, HandlerBase + HandlerBytes * vector));
        writeHandler(memory, vector);
    }
    std::memcpy(memory + MixedCodeBase, program.code.data(), 4 * program.code.size());
    std::memcpy(memory + TableBase, program.table.data(), 4 * TableWords);
    std::memcpy(memory + DataBase, program.data.data(), DataBytes);
}

void startProgram(const MixedProgram& program, Processor& p) {
    std::memcpy(p.userBank, program.registers.data(), sizeof p.userBank);
    std::memcpy(p.fiqBank, program.registers.data() + 8, sizeof p.fiqBank);
    std::memcpy(p.irqBank, program.svcRegisters.data(), sizeof p.irqBank);
    std::memcpy(p.svcBank, program.svcRegisters.data(), sizeof p.svcBank);
    p.r15 = program.flags | ((MixedCodeBase + 8) & PcMask) | USR;
    p.pcWritten = 0;
    p.pendingException = ExceptionKind::None;
    p.haltPending = 0;
    p.passRemaining = 0;
    p.runState.store(RunState::Running);
}

}  // namespace nimbrel::reference
