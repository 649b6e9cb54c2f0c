/*
 * Hashes registers and memory as one byte stream. The overloads for a live machine and for an
 * image both reduce their processors to RegisterFile and end in the same span overload, so equal
 * registers and memory hash alike from either source.
 */
#include "machine/StateHash.h"

#define XXH_STATIC_LINKING_ONLY  // the hashing state on the stack: nothing allocated
#include <xxhash.h>

#include <algorithm>

#include "machine/MemoryRuns.h"

namespace nimbrel {

namespace {

// The words of a register file, little-endian, in the order R15, user,
// FIQ, IRQ, SVC.
constexpr size_t RegisterWords = 1 + 15 + 7 + 2 + 2;

// Fills the buffer exactly: 27 words, 108 bytes. A register added here must be counted in
// RegisterWords too, or put writes past the end. The value 0x11223344 goes in as 44 33 22 11.
void hashRegisters(XXH3_state_t& state, const RegisterFile& f) {
    uint8_t bytes[RegisterWords * 4];
    uint8_t* out = bytes;
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) *out++ = uint8_t(v >> (8 * i));
    };
    put(f.r15);
    for (uint32_t v : f.user) put(v);
    for (uint32_t v : f.fiq) put(v);
    for (uint32_t v : f.irq) put(v);
    for (uint32_t v : f.svc) put(v);
    XXH3_64bits_update(&state, bytes, sizeof bytes);
}

}  // namespace

RegisterFile registerFile(const Processor& p) {
    RegisterFile f;
    f.r15 = p.r15;
    std::copy(std::begin(p.userBank), std::end(p.userBank), f.user.begin());
    std::copy(std::begin(p.fiqBank), std::end(p.fiqBank), f.fiq.begin());
    std::copy(std::begin(p.irqBank), std::end(p.irqBank), f.irq.begin());
    std::copy(std::begin(p.svcBank), std::end(p.svcBank), f.svc.begin());
    return f;
}

// The order must follow RegisterFile's members: irq and svc have the same type, so swapping them
// would still compile.
RegisterFile registerFile(const ProcessorImage& p) { return {p.r15, p.userBank, p.fiqBank, p.irqBank, p.svcBank}; }

uint64_t stateHash(std::span<const RegisterFile> processors, const uint8_t* memory, size_t size) {
    XXH3_state_t state;
    // A state on the stack needs this before its first reset, which reads from it.
    XXH3_INITSTATE(&state);
    XXH3_64bits_reset(&state);
    for (const RegisterFile& f : processors) hashRegisters(state, f);
    forEachRun(memory, size, [&](const uint8_t* data, size_t length) { XXH3_64bits_update(&state, data, length); });
    return XXH3_64bits_digest(&state);
}

uint64_t stateHash(Machine& machine) {
    std::array<RegisterFile, MaxProcessors> files;
    for (int n = 1; n <= machine.processorCount(); ++n) files[n - 1] = registerFile(machine.processor(n));
    // The span ends at the last processor present, so the unused, zeroed entries of `files` stay
    // out of the hash.
    return stateHash(std::span(files.data(), size_t(machine.processorCount())), machine.bytes(), machine.memorySize());
}

uint64_t stateHash(const MachineImage& image) {
    std::array<RegisterFile, MaxProcessors> files;
    size_t count = std::min(image.processors.size(), files.size());
    for (size_t i = 0; i < count; ++i) files[i] = registerFile(image.processors[i]);
    return stateHash(std::span(files.data(), count), image.memory.data(), image.memory.size());
}

}  // namespace nimbrel
