// The OS ROM with no program at the start address: the machine runs into
// nothing, and the ROM says so once, naming the address, then sleeps in the
// vertical-sync wait until a reset.

#include <gtest/gtest.h>

#include "tests/support/TestMachine.h"

namespace nimbrel::test {
namespace {

constexpr uint32_t SwiOsByte = 0xEF000006;

TEST(OsRom, NoProgramAtTheStartAddressIsSaidOnce) {
    struct Case {
        const char* name;
        int32_t mainMemoryKB;
        bool demoRow;
        int32_t startAddress;
    };
    const Case cases[] = {
        {"the demo's row lies beyond a 256 KB memory", 256, true, 2000000},
        {"empty memory at the start address", 3104, false, 2000000},
        {"word 0 left as the ROM has it, with no demo", 3104, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MachineConfig config;
        config.mainMemoryKB = c.mainMemoryKB;
        TestMachine t(config);
        t.machine->romRows = {{
            {NIMBREL_ROM_DIR "/OS.arm", 0, true},
            {NIMBREL_ROM_DIR "/Basic.arm", 2000000, c.demoRow},
            {"", 0, false},
        }};
        t.machine->startAddress = c.startAddress;
        t.machine->resetMachine();
        t.machine->continueAll();
        for (int pass = 0; pass < 1'500'000; ++pass) t.step();
        EXPECT_EQ(t.host.transcript(), "\nThere is no program at &001E8480\n");
        EXPECT_EQ(t.cpu().runState.load(), RunState::Running);
        EXPECT_EQ(t.word(t.nextAddress()), SwiOsByte) << "waiting for the vertical sync";
        EXPECT_EQ(t.cpu().reg(0), 19u);
    }
}

}  // namespace
}  // namespace nimbrel::test
