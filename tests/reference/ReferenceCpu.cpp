/*
 * Puts the same code and starting state into the project's own core and into the Unicorn engine,
 * runs both, and turns each result into a CpuState for comparison. On either side load comes
 * first, since it sets the code, window, registers, flags and PC that a run continues from; state
 * then reads the result back. The reference gets one correction on the way: its carry is cleared
 * after a flag-setting multiply, before a later instruction can use it.
 */
#include "tests/reference/ReferenceCpu.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace nimbrel::reference {

namespace {

constexpr int referenceRegisters[15] = {
    UC_ARM_REG_R0,  UC_ARM_REG_R1,  UC_ARM_REG_R2,  UC_ARM_REG_R3,  UC_ARM_REG_R4,
    UC_ARM_REG_R5,  UC_ARM_REG_R6,  UC_ARM_REG_R7,  UC_ARM_REG_R8,  UC_ARM_REG_R9,
    UC_ARM_REG_R10, UC_ARM_REG_R11, UC_ARM_REG_R12, UC_ARM_REG_R13, UC_ARM_REG_R14,
};

void check(uc_err e, const char* what) {
    if (e != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(e));
}

std::string hex(uint32_t v) {
    // "0x", eight digits and the terminating zero take 11 bytes.
    char text[12];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

MachineConfig configOn(CoreKind core) {
    MachineConfig config;
    config.core = core;
    return config;
}

}  // namespace

// The result is empty when both states agree; otherwise it has one line for each register, flag
// set, PC or window byte that differs.
std::string differences(const CpuState& ours, const CpuState& reference) {
    std::string text;
    for (unsigned n = 0; n < 15; ++n)
        if (ours.r[n] != reference.r[n])
            text += "R" + std::to_string(n) + ": ours " + hex(ours.r[n]) + ", reference " + hex(reference.r[n]) + "\n";
    if (ours.nzcv != reference.nzcv)
        text += "NZCV: ours " + std::to_string(ours.nzcv) + ", reference " + std::to_string(reference.nzcv) + "\n";
    if (ours.pc != reference.pc) text += "PC: ours " + hex(ours.pc) + ", reference " + hex(reference.pc) + "\n";
    if (ours.window == reference.window) return text;
    for (uint32_t i = 0; i < WindowSize; ++i)
        if (ours.window[i] != reference.window[i])
            text += "byte " + hex(WindowBase + i) + ": ours " + std::to_string(ours.window[i]) + ", reference " +
                    std::to_string(reference.window[i]) + "\n";
    return text;
}

// Bit 21 is left out of the mask, so MULS and MLAS both match, whatever their condition. For
// example, 0xE0110392 (MULS R1, R2, R3) masks to 0x00100090.
bool isMultiplySettingFlags(uint32_t word) { return (word & 0x0FD000F0) == 0x00100090; }

OurCpu::OurCpu(CoreKind core) : machine(configOn(core), core) {}

uint64_t OurCpu::blocksTranslated() {
    Translator* t = machine.cpu().translator;
    return t ? translatorCounts(*t).blocksTranslated : 0;
}

void OurCpu::load(const std::vector<uint32_t>& code, const CpuState& s) {
    // Only the words of this program are replaced; what a longer one left behind it stays in
    // memory.
    for (size_t i = 0; i < code.size(); ++i) machine.machine->words()[CodeBase / 4 + i] = code[i];
    std::memcpy(machine.machine->bytes() + WindowBase, s.window.data(), WindowSize);
    machine.startAt(s.pc, USR, s.nzcv << 28);
    // Written after startAt, so that these values are the ones the program begins with.
    for (unsigned n = 0; n < 15; ++n) machine.cpu().reg(n) = s.r[n];
}

void OurCpu::run(unsigned instructions) {
    for (unsigned i = 0; i < instructions; ++i) machine.step();
}

void OurCpu::runInBlocks(unsigned instructions) { runPass(machine.cpu(), instructions); }

CpuState OurCpu::state() {
    CpuState s;
    for (unsigned n = 0; n < 15; ++n) s.r[n] = machine.cpu().reg(n);
    // R15 carries the flags in its top four bits, so the PC is taken from nextAddress instead.
    s.nzcv = machine.cpu().r15 >> 28;
    s.pc = machine.nextAddress();
    std::memcpy(s.window.data(), machine.machine->bytes() + WindowBase, WindowSize);
    return s;
}

ReferenceCpu::ReferenceCpu() {
    check(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc), "uc_open");
    check(uc_mem_map(uc, CodeBase, CodeSize, UC_PROT_ALL), "map code");
    check(uc_mem_map(uc, WindowBase, WindowSize, UC_PROT_READ | UC_PROT_WRITE), "map window");
    // The range includes its end, hence the -1. Unicorn keeps `this` for the callback, so the
    // object must stay at its address while the engine is open.
    check(uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(beforeInstruction), this, CodeBase,
                      CodeBase + CodeSize - 1),
          "hook");
}

ReferenceCpu::~ReferenceCpu() { uc_close(uc); }

uint32_t ReferenceCpu::readCpsr() {
    uint32_t cpsr = 0;
    uc_reg_read(uc, UC_ARM_REG_CPSR, &cpsr);
    return cpsr;
}

void ReferenceCpu::writeCpsr(uint32_t cpsr) { uc_reg_write(uc, UC_ARM_REG_CPSR, &cpsr); }

void ReferenceCpu::load(const std::vector<uint32_t>& program, const CpuState& s) {
    // alignMultiplyCarry looks up the instruction before an address in this copy.
    code = program;
    check(uc_mem_write(uc, CodeBase, code.data(), code.size() * 4), "write code");
    // The code page is rewritten for every sequence: drop what was translated.
    check(uc_ctl_remove_cache(uc, CodeBase, CodeBase + CodeSize), "remove cache");
    check(uc_mem_write(uc, WindowBase, s.window.data(), WindowSize), "write window");
    for (unsigned n = 0; n < 15; ++n) uc_reg_write(uc, referenceRegisters[n], &s.r[n]);
    uint32_t pc = s.pc;
    uc_reg_write(uc, UC_ARM_REG_PC, &pc);
    // Only the top four bits change, so the mode and control bits stay as the engine has them:
    // nzcv 6 sets Z and C as 0x60000000.
    writeCpsr((readCpsr() & 0x0FFFFFFF) | (s.nzcv << 28));
}

bool ReferenceCpu::run(unsigned instructions) {
    uint32_t pc = 0;
    uc_reg_read(uc, UC_ARM_REG_PC, &pc);
    // Stops at the end of the code or after the given count, whichever comes first; Unicorn takes
    // a count of 0 as no limit.
    if (uc_emu_start(uc, pc, CodeBase + 4 * code.size(), 0, instructions) != UC_ERR_OK) return false;
    uc_reg_read(uc, UC_ARM_REG_PC, &pc);
    // The hook fires only before an instruction, so a multiply that ran last still needs its carry
    // cleared here.
    alignMultiplyCarry(pc);
    return true;
}

void ReferenceCpu::alignMultiplyCarry(uint32_t address) {
    // Straight-line code: the instruction before `address` ran just now.
    // Flag-setting multiplies are generated unconditionally only.
    size_t previous = (address - CodeBase) / 4 - 1;
    // At CodeBase nothing comes before, and the subtraction above has wrapped round; at CodeBase +
    // 8 it gives index 1. The mask clears C, bit 29.
    if (address > CodeBase && previous < code.size() && isMultiplySettingFlags(code[previous]))
        writeCpsr(readCpsr() & ~0x20000000u);
}

void ReferenceCpu::beforeInstruction(uc_engine*, uint64_t address, uint32_t, void* self) {
    static_cast<ReferenceCpu*>(self)->alignMultiplyCarry(uint32_t(address));
}

CpuState ReferenceCpu::state() {
    CpuState s;
    for (unsigned n = 0; n < 15; ++n) uc_reg_read(uc, referenceRegisters[n], &s.r[n]);
    s.nzcv = readCpsr() >> 28;
    uc_reg_read(uc, UC_ARM_REG_PC, &s.pc);
    uc_mem_read(uc, WindowBase, s.window.data(), WindowSize);
    return s;
}

}  // namespace nimbrel::reference
