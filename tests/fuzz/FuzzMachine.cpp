#include "tests/fuzz/FuzzMachine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Processor.h"
#include "platform/TraceLog.h"

namespace nimbrel::fuzz {

namespace {

// A name without a directory part, not "." or "..".
bool plainName(const std::string& path) {
    return !path.empty() && path.find('/') == std::string::npos && path != "." && path != "..";
}

MachineConfig fuzzConfig() {
    MachineConfig config;
    config.mainMemoryKB = 256;
    config.screenMemoryKB = 480;
    config.highRomKB = 16;
    config.charDataPath = "";  // glyphs stay blank: the drawing paths run all the same
    return config;
}

FuzzMachine& theMachine() {
    static TraceLog traceLog;
    static FuzzMachine fuzz;
    if (!fuzz.machine) {
        std::string error;
        fuzz.machine = Machine::build(fuzzConfig(), fuzz.host, traceLog, Threading::Manual, error);
        if (!fuzz.machine) {
            std::fprintf(stderr, "fuzz machine not built: %s\n", error.c_str());
            std::abort();
        }
    }
    return fuzz;
}

void resetOs(OsContext& os) {
    os.escapeFlag = 0;
    os.vduBank = 1;
    os.graphicsColour = 0xFF;
    os.textColour = 0xFC;
    os.cursorColumn = 0;
    os.cursorRow = 0;
    std::memset(os.handlers, 0, sizeof os.handlers);
}

void resetShared(SharedOsState& s) {
    s.pauseWhenKeysRunOut = true;
    s.screen.width = 640;
    s.screen.height = 512;
    s.screen.bytesPerPixel = 1;
    s.vdu.count = 0;
    s.plotHistory.lastX = s.plotHistory.lastY = 0;
    s.plotHistory.previousX = s.plotHistory.previousY = 0;
    s.keys.count = 0;
    s.mouse.x = s.mouse.y = 0;
    s.mouse.left = s.mouse.middle = s.mouse.right = 0;
}

void resetProcessor(Processor& p) {
    std::memset(p.userBank, 0, sizeof p.userBank);
    std::memset(p.fiqBank, 0, sizeof p.fiqBank);
    std::memset(p.irqBank, 0, sizeof p.irqBank);
    std::memset(p.svcBank, 0, sizeof p.svcBank);
    p.r15 = 8;
    p.pcWritten = 0;
    p.pendingException = ExceptionKind::None;
    p.haltPending = 0;
    p.resetRequest = 0;
    p.breakpoint = NoBreakpoint;
    p.runState = RunState::Running;
}

}  // namespace

FuzzMachine& freshMachine() {
    FuzzMachine& f = theMachine();
    std::memset(f.bytes(), 0, f.machine->memorySize());
    resetProcessor(f.cpu());
    resetOs(f.os());
    resetShared(f.machine->shared());
    f.host.events = 0;
    return f;
}

uint32_t inputWord(const uint8_t* data, size_t size, size_t offset) {
    uint32_t w = 0;
    for (size_t i = 0; i < 4; ++i)
        if (offset + i < size) w |= uint32_t(data[offset + i]) << (8 * i);
    return w;
}

int64_t QuietHost::readFile(const std::string& path, uint8_t* destination, size_t capacity) {
    return plainName(path) ? HostServices::readFile(path, destination, capacity) : -1;
}

bool QuietHost::writeFile(const std::string& path, const uint8_t* data, size_t size) {
    return plainName(path) && HostServices::writeFile(path, data, size);
}

bool QuietHost::isRegularFile(const std::string& path) { return plainName(path) && HostServices::isRegularFile(path); }

}  // namespace nimbrel::fuzz
