#pragma once
// The command-line options that describe a machine (its sizes, ROM rows,
// start address, character set, host files folder and core), shared by the
// headless runner and the desktop program.

#include <optional>
#include <string>
#include <vector>

#include "machine/Machine.h"

namespace nimbrel {

struct MachineOptions {
    MachineConfig config;
    std::vector<RomRow> roms;             // none: the machine's default table
    std::optional<int32_t> startAddress;  // none: the table's own (0 with --rom rows)
    std::string charData;                 // empty: the installed CharData
    std::string hostFiles;                // empty: the working directory
    std::optional<CoreKind> core;         // none: the program's own choice (the default core)
};

enum class OptionParse {
    NotMine,  // args[i] is not a machine option
    Taken,    // read, with its value; i is left on the last argument used
    Failed,   // a machine option with a bad or missing value; `error` says why
};

// The value of the option args[i]: args[i + 1], with i moved onto it; false,
// with `error`, when there is none.
bool optionValue(const std::vector<std::string>& args, size_t& i, std::string& out, std::string& error);

// Reads args[i] (and its value) into `options` when it is a machine option.
OptionParse parseMachineOption(const std::vector<std::string>& args, size_t& i, MachineOptions& options,
                               std::string& error);

// The configuration to build the machine with: the sizes, the character set
// (given, or the installed one), the host files folder and the core (given,
// or config.core as it was: the default core). Fails, with
// `error`, when the host files folder is not a folder.
bool machineConfigFrom(const MachineOptions& options, MachineConfig& config, std::string& error);

// Puts the ROM rows and the start address into a built machine: rows given
// replace the whole table (and the start becomes 0 unless given). Fails,
// with `error`, on a --start the machine cannot use; a start address not
// given is taken as it is.
bool applyRomOptions(const MachineOptions& options, Machine& machine, std::string& error);

// Decimal or 0x-hex; false when the text is not a number in range.
bool parseAddress(const std::string& text, int32_t& value);
// One to eight hex digits, with or without 0x; false for anything else.
bool parseHexWord(const std::string& text, uint32_t& value);
// A whole decimal number in [low, high]; false for anything else.
bool parseWholeNumber(const std::string& text, long long low, long long high, long long& value);

// The lines of --help that describe the machine options.
extern const char* const machineOptionsUsage;

}  // namespace nimbrel
