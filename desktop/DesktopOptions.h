#pragma once
// The desktop program's command line: the machine options it shares with
// the headless runner, --go and --gdb.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frontend/MachineOptions.h"

namespace nimbrel {

// The recording schedule's history bound, in MB.
constexpr uint32_t DefaultHistoryMB = 256;
constexpr uint32_t MinHistoryMB = 1, MaxHistoryMB = 65536;

struct DesktopOptions : MachineOptions {
    bool go = false;  // skip the setup dialog; Reset and Continue at once
    bool help = false;
    bool version = false;
    // --gdb: serve GDB at gdbHost (empty: loopback) : gdbPort (0: any free port).
    bool gdb = false;
    std::string gdbHost;
    uint16_t gdbPort = 0;
    // --history-mb: the history the recording schedule keeps, MinHistoryMB..MaxHistoryMB.
    uint32_t historyMB = DefaultHistoryMB;
};

// Parses the arguments after the program's name; on a bad one returns
// nullopt with `error` set.
std::optional<DesktopOptions> parseDesktopOptions(const std::vector<std::string>& args, std::string& error);

std::string desktopUsage();

}  // namespace nimbrel
