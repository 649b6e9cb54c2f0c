#pragma once
// Little-endian numbers in files (machine images, recordings, ELF files), read byte by
// byte so that the host's own order never matters.

#include <cstdint>

namespace nimbrel {

inline uint16_t littleHalf(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

inline uint32_t littleWord(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint64_t littleDouble(const uint8_t* p) { return uint64_t(littleWord(p)) | uint64_t(littleWord(p + 4)) << 32; }

}  // namespace nimbrel
