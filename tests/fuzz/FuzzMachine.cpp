#include "tests/fuzz/FuzzMachine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Processor.h"
#include "diagnostics/TraceLog.h"

// fopen is linked with --wrap, so every call in the program comes here.
extern "C" FILE* __real_fopen(const char* path, const char* mode);

namespace nimbrel::fuzz {

namespace {

bool restrictFiles = false;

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
    p.pendingException = ExceptionNone;
    p.resetRequest = 0;
    p.breakpoint = 0xFFFFFFFF;
    p.runState = Running;
}

} // namespace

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

HostFileGuard::HostFileGuard() { restrictFiles = true; }
HostFileGuard::~HostFileGuard() { restrictFiles = false; }

} // namespace nimbrel::fuzz

extern "C" FILE* __wrap_fopen(const char* path, const char* mode) {
    if (nimbrel::fuzz::restrictFiles &&
        (path[0] == '\0' || std::strchr(path, '/') || std::strcmp(path, ".") == 0 ||
         std::strcmp(path, "..") == 0)) {
        errno = ENOENT;
        return nullptr;
    }
    return __real_fopen(path, mode);
}
