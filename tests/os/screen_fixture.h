#pragma once
// Helpers of the VDU, screen mode and plotting tests: a manual test machine
// whose frame is read back pixel by pixel (column x, line y from the top).

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "os/OsContext.h"
#include "os/SharedOsState.h"
#include "tests/support/TestMachine.h"

namespace nimbrel::test {

struct ScreenMachine : TestMachine {
    explicit ScreenMachine(int processors = 1) : TestMachine(config(processors)) {}

    static MachineConfig config(int processors) {
        MachineConfig c;
        c.processorCount = processors;
        return c;
    }

    SharedOsState& shared() { return machine->shared(); }
    int width() { return shared().screen.w(); }
    int height() { return shared().screen.h(); }
    uint8_t* screen() { return machine->screenMemory(); }
    uint32_t screenSize() { return machine->screenMemorySize(); }
    uint8_t pixel(int x, int y) { return screen()[y * width() + x]; }
    // The current frame, top line first.
    std::vector<uint8_t> frame() { return {screen(), screen() + width() * height()}; }
    void fillScreenMemory(uint8_t value) { std::memset(screen(), value, screenSize()); }
    int setPixels() {
        int n = 0;
        for (uint8_t b : frame()) n += b != 0;
        return n;
    }

    void vdu(std::initializer_list<int> bytes, int processor = 1) {
        for (int b : bytes) vduWrite(os(processor), uint32_t(b));
    }
    void mode(int number, int processor = 1) { vdu({22, number}, processor); }
};

}  // namespace nimbrel::test
