#pragma once
// The main window's menu "OPTIONS" and the parameters of its screen-size
// and refresh-rate commands.

#include <array>
#include <span>

#include "platform/qt/MenuBar.h"

namespace nimbrel {

namespace command {
constexpr int LoadImage = 1124, SaveImage = 40014, Exit = 40015;
constexpr int Reset = 1125, Pause = 40019, Continue = 40020;
constexpr int SaveAsBmp = 40018, RefreshNow = 40021;
constexpr int ExtendedInstructions = 40025, SystemInfo = 40027, TraceWindow = 40028,
              DebugWindow = 40049, MemoryWindow = 40050;
constexpr int Contents = 40032, Search = 40033, About = 40035;
} // namespace command

std::span<const MenuItem> optionsMenu();

struct ScreenSizeCommand {
    int command;
    int width, height;  // of the client area
};
struct RefreshRateCommand {
    int command;
    int intervalMs;  // 0: no refresh timer
};

std::span<const ScreenSizeCommand> screenSizeCommands();
std::span<const RefreshRateCommand> refreshRateCommands();

} // namespace nimbrel
