#pragma once
// The desktop program's command line: the machine options it shares with
// the headless runner, and --go.

#include <optional>
#include <string>
#include <vector>

#include "shell/MachineOptions.h"

namespace nimbrel {

struct DesktopOptions : MachineOptions {
    bool go = false;  // skip the setup dialog; Reset and Continue at once
    bool help = false;
};

// Parses the arguments after the program's name; on a bad one returns
// nullopt with `error` set.
std::optional<DesktopOptions> parseDesktopOptions(const std::vector<std::string>& args, std::string& error);

std::string desktopUsage();

}  // namespace nimbrel
