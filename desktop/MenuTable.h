#pragma once
// The main window's menu "OPTIONS": each row with its action and the
// parameters of that action (a screen size, a refresh interval, a view
// scale). The "&View" and "&Edit" menus come after the others.

#include <cstdint>
#include <span>

namespace nimbrel {

namespace command {
constexpr int LoadImage = 1124, SaveImage = 40014, Exit = 40015;
constexpr int Reset = 1125, Pause = 40019, Continue = 40020;
constexpr int SaveAsBmp = 40018, SaveAsPng = 40068, RefreshNow = 40021;
constexpr int ExtendedInstructions = 40025, SystemInfo = 40027, TraceWindow = 40028, DebugWindow = 40049,
              MemoryWindow = 40050;
constexpr int GdbServer = 40052, TranslateArm = 40067, CodeWindow = 40069;
constexpr int Contents = 40032, Search = 40033, About = 40035;
constexpr int ViewOne = 40060, ViewTwo = 40061, ViewThree = 40062, ViewFour = 40063, ViewFit = 40064,
              CorrectAspect = 40065, FullScreen = 40066;
constexpr int OpenProgram = 40070, Paste = 40071;
constexpr int FullSpeed = 40072, OriginalSpeed = 40073;
constexpr int Record = 40074, StepBack = 40075, RunBack = 40076, SaveRecording = 40077, OpenRecording = 40078;
}  // namespace command

enum class MainAction {
    None,  // shown disabled
    LoadImage,
    SaveImage,
    Exit,
    Reset,
    Pause,
    Continue,
    ScreenSize,
    RefreshRate,
    SaveAsBmp,
    SaveAsPng,
    RefreshNow,
    ExtendedInstructions,
    SystemInfo,
    TraceWindow,
    DebugWindow,
    MemoryWindow,
    CodeWindow,
    GdbServer,
    TranslateArm,
    Pace,
    About,
    ViewScale,
    CorrectAspect,
    FullScreen,
    OpenProgram,
    Paste,
    Record,
    StepBack,
    RunBack,
    SaveRecording,
    OpenRecording,
};

struct OptionsItem {
    const char* menu;
    int command;  // 0: a separator
    const char* text;
    MainAction action;
    int width, height;  // ScreenSize: the client area
    int intervalMs;     // RefreshRate: the refresh period, 0 for none
    int scale;          // ViewScale: the factor, 0 to fit the window
    uint32_t pace;      // Pace: instructions a second per processor, 0 for full speed
};

std::span<const OptionsItem> optionsMenu();

// The keyboard shortcuts of menu items, in QKeySequence's portable text.
// They take keys the emulated programs seldom need (Ctrl+Shift with a
// letter); F11 is full screen, and F5, Shift+F5, F7 and F10 are kept free.
struct MenuShortcut {
    int command;
    const char* keys;
};
std::span<const MenuShortcut> menuShortcuts();

}  // namespace nimbrel
