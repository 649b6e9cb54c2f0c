// Random character set files: one that is not exactly 16384 bytes is refused
// and leaves the glyphs as they were; the same bytes repeated to 16384 load,
// and every character then drawn in the input's chosen mode stays inside
// screen memory.

#include <cstdlib>
#include <cstring>
#include <vector>

#include "os/OsContext.h"
#include "os/ScreenModes.h"
#include "os/VduDriver.h"
#include "tests/fuzz/FuzzMachine.h"

using namespace nimbrel;
using namespace nimbrel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FuzzMachine& f = freshMachine();
    OsContext& os = f.os();
    static CharacterSet glyphs;
    std::memset(glyphs, 0x5A, sizeof glyphs);
    f.host.serve("CharData", data, size);
    bool loaded = loadCharacterSet(f.host, "CharData", glyphs);
    if (loaded != (size == CharacterSetSize)) std::abort();
    if (!loaded && glyphs[255][63] != 0x5A) std::abort();  // a refused file changed the table

    static std::vector<uint8_t> whole(CharacterSetSize);
    for (size_t i = 0; i < whole.size(); ++i) whole[i] = data[i % size];
    f.host.serve("CharData", whole.data(), whole.size());
    if (!loadCharacterSet(f.host, "CharData", glyphs)) std::abort();
    std::memcpy(os.glyphs, glyphs, sizeof glyphs);

    changeMode(os, data[0]);
    for (int c = 32; c < 256; ++c) vduWrite(os, uint32_t(c));
    if (!onlyScreenMemoryWritten(f)) std::abort();  // drawn outside screen memory
    return 0;
}
