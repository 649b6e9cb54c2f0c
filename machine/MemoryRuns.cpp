/*
 * Provides one shared, read-only block of zeros for untouched memory.
 */
#include "machine/MemoryRuns.h"

namespace nimbrel {

const uint8_t* zeroRun() {
    static const uint8_t zeros[ZeroRunBytes] = {};
    return zeros;
}

}  // namespace nimbrel
