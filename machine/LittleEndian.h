#pragma once
// Little-endian numbers in files (machine images, ELF files), read byte by
// byte so that the host's own order never matters.

#include <cstdint>

namespace nimbrel {

inline uint16_t littleHalf(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

inline uint32_t littleWord(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace nimbrel
