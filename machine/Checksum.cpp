#include "machine/Checksum.h"

#include <zlib.h>

#include <algorithm>

namespace nimbrel {

uint32_t crc32Of(const uint8_t* data, size_t size) {
    uLong crc = crc32(0, nullptr, 0);
    while (size > 0) {  // zlib takes at most a uInt at a time
        uInt chunk = uInt(std::min<size_t>(size, 1u << 30));
        crc = crc32(crc, data, chunk);
        data += chunk;
        size -= chunk;
    }
    return uint32_t(crc);
}

}  // namespace nimbrel
