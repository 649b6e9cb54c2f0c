// Random VDU byte streams: the first byte selects the screen mode (any
// number, so unknown modes too), the rest goes to the VDU driver. Nothing
// outside screen memory may change.

#include <cstdlib>

#include "os/ScreenModes.h"
#include "os/VduDriver.h"
#include "tests/fuzz/FuzzMachine.h"

using namespace nimbrel;
using namespace nimbrel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FuzzMachine& f = freshMachine();
    OsContext& os = f.os();
    changeMode(os, data[0]);
    for (size_t i = 1; i < size; ++i) vduWrite(os, data[i]);

    if (!onlyScreenMemoryWritten(f)) std::abort();  // the VDU driver wrote outside screen memory
    return 0;
}
