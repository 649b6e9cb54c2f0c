#pragma once
// Everything of the OS layer that exists once per machine.

#include <cstdint>
#include <string>

#include "os/Keyboard.h"
#include "os/Plotting.h"
#include "os/ScreenModes.h"
#include "os/VduDriver.h"

namespace nimbrel {

class HostServices;
class TraceLog;

struct SharedOsState {
    HostServices* host = nullptr;
    TraceLog* traceLog = nullptr;
    uint32_t screenMemorySize = 0;  // bytes; screen memory ends at writeLimit
    std::string charDataPath = "CharData";
    // Deterministic runs: a processor that would wait for a key with the
    // buffer empty pauses itself instead, as a pause request would.
    bool pauseWhenKeysRunOut = false;

    ScreenGeometry screen;
    VduQueue vdu;
    PlotHistory plotHistory;
    KeyBuffer keys;
    KeyboardState keyboard;
    MouseState mouse;
};

}  // namespace nimbrel
