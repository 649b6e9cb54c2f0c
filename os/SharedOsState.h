#pragma once
// Everything of the OS layer that exists once per machine.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "os/Clock.h"
#include "os/Keyboard.h"
#include "os/Plotting.h"
#include "os/ScreenModes.h"
#include "os/VduDriver.h"

namespace nimbrel {

class HostFileTraffic;
class HostServices;
class TraceLog;

struct SharedOsState {
    HostServices* host = nullptr;
    TraceLog* traceLog = nullptr;
    uint32_t screenMemorySize = 0;  // bytes; screen memory ends at writeLimit
    // The host folder OS_File names are confined to, an absolute path;
    // replaced whole, since it may change while processors run.
    std::atomic<std::shared_ptr<const std::string>> hostFolder;
    // Deterministic runs: a processor that would wait for a key with the
    // buffer empty pauses itself instead, as a pause request would.
    bool pauseWhenKeysRunOut = false;
    // Machines stepped on one thread that take keys only between passes: a
    // key wait with the buffer empty makes its call run again, an
    // instruction at a time, instead of sleeping (pauseWhenKeysRunOut wins).
    bool keyWaitsRunAgain = false;
    MachineClock clock;
    // Between OS_File and the host files, when set (os/HostFileTraffic.h).
    HostFileTraffic* fileTraffic = nullptr;

    ScreenGeometry screen;
    VduQueue vdu;
    PlotHistory plotHistory;
    KeyBuffer keys;
    KeyboardState keyboard;
    MouseState mouse;
};

}  // namespace nimbrel
