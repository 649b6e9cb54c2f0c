#pragma once
// The state hash of a recording's checks: every processor's registers (R15
// and all four banks) and the whole memory block, with XXH3 (64 bits). It
// covers nothing else: not the run states, breakpoints, instruction counts
// or pending marks of the processors, nor their OS contexts (cursor,
// colours, handlers, character set, counted time), nor the machine-wide OS
// state (screen geometry, VDU queue, key buffer, mouse, host clock) or the
// ROM table. Registers go in as little-endian words, so the hash is the
// same on any host.

#include <cstddef>
#include <cstdint>
#include <span>

#include "machine/Machine.h"
#include "machine/MachineImage.h"

namespace nimbrel {

// The registers a check covers, of one processor.
struct RegisterFile {
    uint32_t r15 = 0;
    std::array<uint32_t, 15> user{};
    std::array<uint32_t, 7> fiq{};
    std::array<uint32_t, 2> irq{};
    std::array<uint32_t, 2> svc{};
};

RegisterFile registerFile(const Processor& p);
RegisterFile registerFile(const ProcessorImage& p);

// Processors 1..P in order, then `size` bytes of memory.
uint64_t stateHash(std::span<const RegisterFile> processors, const uint8_t* memory, size_t size);

// Of a machine whose processors do not execute meanwhile (paused, or a
// manual machine between passes).
uint64_t stateHash(Machine& machine);
// Of a machine as an image holds it (its memory decoded).
uint64_t stateHash(const MachineImage& image);

}  // namespace nimbrel
