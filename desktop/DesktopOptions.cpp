/*
 * Turns the command line into a DesktopOptions and supplies the matching help text. Each argument
 * is offered first to the parser of the shared machine options, and only what that declines is
 * compared with the desktop's own. The first bad argument ends the parse with no result and a
 * message in `error`.
 */
#include "desktop/DesktopOptions.h"

#include "platform/TcpSocket.h"

namespace nimbrel {

namespace {

const char* const introduction = R"(Usage: nimbrel [options]
The emulated machine in a window. The options fill the setup dialog and the
ROM table; with --go the dialog is skipped and the machine is reset and
continued at once, for instance:
  nimbrel --go --rom prog.bin@8000 --start 8000

)";

const char* const ownOptions = R"(
Start:
  --go                 no setup dialog: build the machine, Reset, Continue
  --gdb [HOST:]PORT    serve GDB's remote protocol at PORT (0: any free one)
                       on the loopback address unless HOST is named; with
                       --go the machine waits after Reset for GDB to continue
  --history-mb MB      the history Record keeps for going back, 1 to 65536
                       MB (default 256)
  --help               this text
  --version            the program's name and version
)";

}  // namespace

// The shared options sit between the two texts here; ownOptions opens with a line break that sets
// its heading apart from them.
std::string desktopUsage() { return std::string(introduction) + machineOptionsUsage + ownOptions; }

std::optional<DesktopOptions> parseDesktopOptions(const std::vector<std::string>& args, std::string& error) {
    DesktopOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        switch (parseMachineOption(args, i, o, error)) {
        // This continues the for loop, whereas the break below leaves only the switch and falls
        // through to the desktop's own options.
        case OptionParse::Taken: continue;
        case OptionParse::Failed: return std::nullopt;
        case OptionParse::NotMine: break;
        }
        std::string text;
        if (args[i] == "--go") {
            o.go = true;
        } else if (args[i] == "--gdb") {
            if (!optionValue(args, i, text, error)) return std::nullopt;
            if (!parseHostAndPort(text, o.gdbHost, o.gdbPort)) {
                error = "--gdb takes PORT or HOST:PORT, not '" + text + "'";
                return std::nullopt;
            }
            o.gdb = true;
        } else if (args[i] == "--history-mb") {
            if (!optionValue(args, i, text, error)) return std::nullopt;
            long long megabytes;
            if (!parseWholeNumber(text, MinHistoryMB, MaxHistoryMB, megabytes)) {
                // The limits are spelled out here and in the help text, so a change to
                // MinHistoryMB or MaxHistoryMB has to reach both.
                error = "--history-mb takes 1 to 65536 (MB), not '" + text + "'";
                return std::nullopt;
            }
            o.historyMB = uint32_t(megabytes);
        } else if (args[i] == "--help" || args[i] == "-h") {
            // Parsing goes on after this, so an unknown option behind --help still fails.
            o.help = true;
        } else if (args[i] == "--version") {
            o.version = true;
        } else {
            error = "unknown option '" + args[i] + "' (see --help)";
            return std::nullopt;
        }
    }
    return o;
}

}  // namespace nimbrel
