/*
 * Holds the main window's menu as constant data: one table of rows and one of keyboard shortcuts,
 * joined by command number. Small constexpr helpers build the rows, each setting the parameter its
 * action uses and leaving the others at zero. Both tables are handed out as spans over static
 * arrays, so a caller may keep them for the whole run but cannot change them.
 */
#include "desktop/MenuTable.h"

#include "core/Pace.h"

namespace nimbrel {

namespace {

using A = MainAction;

// The values are positional and follow the field order of OptionsItem: width, height, intervalMs,
// scale, pace. A field added or moved there must be matched in each helper that lists them.
constexpr OptionsItem item(const char* menu, int command, const char* text, MainAction action) {
    return {menu, command, text, action, 0, 0, 0, 0, 0};
}
// A separator has command 0 and a null text, so a reader has to test the command before using the
// text.
constexpr OptionsItem separator(const char* menu) { return item(menu, 0, nullptr, A::None); }
constexpr OptionsItem screenSize(int command, const char* text, int width, int height) {
    return {"&Screen", command, text, A::ScreenSize, width, height, 0, 0, 0};
}
// The interval is the time between refreshes, not a rate: 50 refreshes a second is 1000 / 50 = 20
// ms, and 0 means no refresh at all.
constexpr OptionsItem refreshRate(int command, const char* text, int intervalMs) {
    return {"&Screen", command, text, A::RefreshRate, 0, 0, intervalMs, 0, 0};
}
// Scale 0 stands for fitting the window, so it must not be used as a factor.
constexpr OptionsItem viewScale(int command, const char* text, int scale) {
    return {"&View", command, text, A::ViewScale, 0, 0, 0, scale, 0};
}
// The rate goes into the last field, as instructions a second for each processor; the text is
// separate, so a changed rate needs its label changed by hand.
constexpr OptionsItem pace(int command, const char* text, uint32_t rate) {
    return {"&Control", command, text, A::Pace, 0, 0, 0, 0, rate};
}

// Rows of one menu stand next to each other, in the order they are to appear, and a row's menu
// string, with its ampersand, says where it belongs. Command numbers other than 0 are unique here,
// and a new row must keep that, since shortcuts find their item by number alone. The screen sizes
// and refresh rates use plain numbers without a name in the command namespace, so check these rows
// as well as the header before choosing one. Rows with A::None, such as Contents, are shown
// disabled.
constexpr OptionsItem options[] = {
    item("&File", command::LoadImage, "&Load image", A::LoadImage),
    item("&File", command::SaveImage, "&Save Image", A::SaveImage),
    item("&File", command::OpenProgram, "&Open Program...", A::OpenProgram),
    item("&File", command::OpenRecording, "Open Re&cording...", A::OpenRecording),
    item("&File", command::SaveRecording, "Save Recording &As...", A::SaveRecording),
    separator("&File"),
    item("&File", command::Exit, "E&xit", A::Exit),
    item("&Control", command::Reset, "&Reset", A::Reset),
    item("&Control", command::Pause, "&Pause", A::Pause),
    item("&Control", command::Continue, "&Continue", A::Continue),
    separator("&Control"),
    item("&Control", command::Record, "Recor&d", A::Record),
    item("&Control", command::StepBack, "Step &Back", A::StepBack),
    item("&Control", command::RunBack, "Run Bac&k", A::RunBack),
    separator("&Control"),
    item("&Control", command::GdbServer, "Start &GDB Server", A::GdbServer),
    separator("&Control"),
    item("&Control", command::TranslateArm, "&Translate ARM Code", A::TranslateArm),
    separator("&Control"),
    pace(command::FullSpeed, "&Full Speed", FullSpeed),
    pace(command::OriginalSpeed, "&Original Speed (4 MIPS)", OriginalPace),
    screenSize(40002, "320 by 256", 320, 256),
    screenSize(40003, "640 by 512", 640, 512),
    screenSize(40017, "768 by 576", 768, 576),
    screenSize(40004, "800 by 600", 800, 600),
    screenSize(40016, "832 by 640", 832, 640),
    screenSize(40005, "1024 by 768", 1024, 768),
    screenSize(40006, "1280 by 1024", 1280, 1024),
    separator("&Screen"),
    refreshRate(40023, "&Don't Refresh", 0),
    refreshRate(40007, "10 Secs/Refresh", 10000),
    refreshRate(40008, "5 Secs/Refresh", 5000),
    refreshRate(40009, "2 Secs/Refresh", 2000),
    refreshRate(40010, "Every second", 1000),
    refreshRate(40011, "2 Refreshes/Sec", 500),
    refreshRate(40012, "5 Refreshes/Sec", 200),
    refreshRate(40013, "10 Refreshes/Sec", 100),
    refreshRate(40022, "50 Refreshes/Sec", 20),
    separator("&Screen"),
    item("&Screen", command::SaveAsBmp, "&Save as BMP", A::SaveAsBmp),
    item("&Screen", command::SaveAsPng, "Save as &PNG", A::SaveAsPng),
    item("&Screen", command::RefreshNow, "&Refresh Now", A::RefreshNow),
    item("&Windows", command::ExtendedInstructions, "&Extended Instructions", A::ExtendedInstructions),
    item("&Windows", command::SystemInfo, "&System Info", A::SystemInfo),
    item("&Windows", command::TraceWindow, "&Trace Window", A::TraceWindow),
    item("&Windows", command::DebugWindow, "&Debug Window", A::DebugWindow),
    item("&Windows", command::MemoryWindow, "&Memory Window", A::MemoryWindow),
    item("&Windows", command::CodeWindow, "&Code Window", A::CodeWindow),
    item("&Help", command::Contents, "&Contents", A::None),
    item("&Help", command::Search, "&Search", A::None),
    separator("&Help"),
    item("&Help", command::About, "&About Nimbrel ...", A::About),
    viewScale(command::ViewOne, "&1x", 1),
    viewScale(command::ViewTwo, "&2x", 2),
    viewScale(command::ViewThree, "&3x", 3),
    viewScale(command::ViewFour, "&4x", 4),
    viewScale(command::ViewFit, "&Fit to Window", 0),
    separator("&View"),
    item("&View", command::CorrectAspect, "Correct &Aspect", A::CorrectAspect),
    separator("&View"),
    item("&View", command::FullScreen, "F&ull Screen", A::FullScreen),
    item("&Edit", command::Paste, "&Paste", A::Paste),
};

// Each command listed here also has a row in the options table; a shortcut for a number without a
// row would have no item to belong to.
constexpr MenuShortcut shortcuts[] = {
    {command::LoadImage, "Ctrl+Shift+L"}, {command::SaveImage, "Ctrl+Shift+S"}, {command::OpenProgram, "Ctrl+Shift+O"},
    {command::Reset, "Ctrl+Shift+R"},     {command::Pause, "Ctrl+Shift+P"},     {command::Continue, "Ctrl+Shift+C"},
    {command::FullScreen, "F11"},
};

}  // namespace

std::span<const OptionsItem> optionsMenu() { return options; }
std::span<const MenuShortcut> menuShortcuts() { return shortcuts; }

}  // namespace nimbrel
