/*
 * Holds the main window's menu as constant tables: one lists the rows in order, the other two give
 * the size or interval behind a command number. The number is the only link between them, so a new
 * size or rate needs the same number in both places.
 */
#include "shell/gui/MenuTable.h"

namespace nimbrel {

namespace {

// Rows of one menu stand together under the same title. A row with number 0 and no text carries no
// command and only divides groups.
constexpr MenuItem options[] = {
    {"&File", command::LoadImage, "&Load image"},
    {"&File", command::SaveImage, "&Save Image"},
    {"&File", 0, nullptr},
    {"&File", command::Exit, "E&xit"},
    {"&Control", command::Reset, "&Reset"},
    {"&Control", command::Pause, "&Pause"},
    {"&Control", command::Continue, "&Continue"},
    {"&Screen", 40002, "320 by 256"},
    {"&Screen", 40003, "640 by 512"},
    {"&Screen", 40017, "768 by 576"},
    {"&Screen", 40004, "800 by 600"},
    {"&Screen", 40016, "832 by 640"},
    {"&Screen", 40005, "1024 by 768"},
    {"&Screen", 40006, "1280 by 1024"},
    {"&Screen", 0, nullptr},
    {"&Screen", 40023, "&Don't Refresh"},
    {"&Screen", 40007, "10 Secs/Refresh"},
    {"&Screen", 40008, "5 Secs/Refresh"},
    {"&Screen", 40009, "2 Secs/Refresh"},
    {"&Screen", 40010, "Every second"},
    {"&Screen", 40011, "2 Refreshes/Sec"},
    {"&Screen", 40012, "5 Refreshes/Sec"},
    {"&Screen", 40013, "10 Refreshes/Sec"},
    {"&Screen", 40022, "50 Refreshes/Sec"},
    {"&Screen", 0, nullptr},
    {"&Screen", command::SaveAsBmp, "&Save as BMP"},
    {"&Screen", command::RefreshNow, "&Refresh Now"},
    {"&Windows", command::ExtendedInstructions, "&Extended Instructions"},
    {"&Windows", command::SystemInfo, "&System Info"},
    {"&Windows", command::TraceWindow, "&Trace Window"},
    {"&Windows", command::DebugWindow, "&Debug Window"},
    {"&Windows", command::MemoryWindow, "&Memory Window"},
    {"&Help", command::Contents, "&Contents"},
    {"&Help", command::Search, "&Search"},
    {"&Help", 0, nullptr},
    {"&Help", command::About, "&About Nimbrel ..."},
};

// Width and height repeat what the menu text says: 40017 reads "768 by 576" and gives 768, 576.
constexpr ScreenSizeCommand sizes[] = {
    {40002, 320, 256}, {40003, 640, 512}, {40017, 768, 576}, {40004, 800, 600},
    {40016, 832, 640}, {40005, 1024, 768}, {40006, 1280, 1024},
};

// Milliseconds between repaints, so "5 Refreshes/Sec" is 1000 / 5 = 200 and "10 Secs/Refresh" is
// 10000.
constexpr RefreshRateCommand rates[] = {
    {40023, 0},   {40007, 10000}, {40008, 5000}, {40009, 2000}, {40010, 1000},
    {40011, 500}, {40012, 200},   {40013, 100},  {40022, 20},
};

} // namespace

// The spans point into arrays that last as long as the program, so callers may keep references to
// their rows.
std::span<const MenuItem> optionsMenu() { return options; }
std::span<const ScreenSizeCommand> screenSizeCommands() { return sizes; }
std::span<const RefreshRateCommand> refreshRateCommands() { return rates; }

} // namespace nimbrel
