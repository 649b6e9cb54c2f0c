#pragma once
// The CRC-32 that machine images and recordings carry, over a block of any
// size.

#include <cstddef>
#include <cstdint>

namespace nimbrel {

uint32_t crc32Of(const uint8_t* data, size_t size);

}  // namespace nimbrel
