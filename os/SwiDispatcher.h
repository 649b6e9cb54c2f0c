#pragma once
// The OS calls: a SWI (or an extended instruction) is answered here, on the
// calling processor's thread, by reading and writing its registers and
// emulated memory.

#include <cstddef>
#include <cstdint>

namespace nimbrel {

struct OsContext;

constexpr uint32_t SwiNumberMask = 0x00FDFFFF;  // bits 23..0 without the X bit

// Handles one call; 1 when handled, 0 for a number this layer does not know
// (the core then takes the SWI exception). Every call is a full memory
// barrier for emulated memory.
int dispatch(OsContext& os, uint32_t instruction);

// Copies the CR- or NUL-terminated text at `source` into `destination`,
// always NUL-terminated and cut to fit `size` bytes.
void copyLine(OsContext& os, char* destination, size_t size, uint32_t source);

// Jumps to the error handler (if one is set) with the error block filled in.
void raiseError(OsContext& os, uint32_t number, const char* text);

} // namespace nimbrel
