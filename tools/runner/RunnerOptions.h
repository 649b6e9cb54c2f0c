#pragma once
// The headless runner's command line.

#include <optional>
#include <string>
#include <vector>

#include "shell/Machine.h"

namespace nimbrel {

struct RunnerOptions {
    MachineConfig config;
    std::vector<RomRow> roms;              // none: the machine's default table
    std::optional<int32_t> startAddress;   // none: the table's own (0 with --rom rows)
    std::optional<uint64_t> instructions;  // deterministic stepper budget
    double seconds = 10;
    bool secondsGiven = false;
    // --gdb: serve GDB at gdbHost (empty: loopback) : gdbPort (0: any free port).
    bool gdb = false;
    std::string gdbHost;
    uint16_t gdbPort = 0;
    uint64_t stagger = 0;  // deterministic: passes between the release of consecutive processors
    bool registers = false;
    bool trace = false;
    bool transcript = false;
    bool countPasses = false;
    std::string screenshot;
    std::string keys;  // already unescaped
    std::string charData;
    std::string hostFiles;  // the folder OS_File works in; empty: the working directory
    bool help = false;
};

// Parses argv; on a bad argument returns nullopt with `error` set.
std::optional<RunnerOptions> parseRunnerOptions(const std::vector<std::string>& args, std::string& error);

// Decimal or 0x-hex; false when the text is not a number in range.
bool parseAddress(const std::string& text, int32_t& value);
// C escapes \r \n \t \\ \xHH; false on a malformed escape.
bool unescapeKeys(const std::string& text, std::string& out);

extern const char* const runnerUsage;

}  // namespace nimbrel
