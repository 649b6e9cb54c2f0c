#pragma once
// The headless runner's command line.

#include <optional>
#include <string>
#include <vector>

#include "core/Pace.h"
#include "frontend/MachineOptions.h"

namespace nimbrel {

// Deterministic runs' instructions per pass unless asked: long enough that
// the ends of passes, where the translator hands the rest of a block to the
// interpreter, cost little beside the run.
constexpr uint32_t DefaultSlice = 4096;

struct RunnerOptions : MachineOptions {
    std::optional<uint64_t> instructions;  // deterministic stepper budget
    double seconds = 10;
    bool secondsGiven = false;
    uint32_t pace = FullSpeed;  // threaded runs: instructions a second per processor (core/Pace.h)
    // --gdb: serve GDB at gdbHost (empty: loopback) : gdbPort (0: any free port).
    bool gdb = false;
    std::string gdbHost;
    uint16_t gdbPort = 0;
    // Deterministic: instructions of lockstep time between the release of
    // consecutive processors, and instructions per pass.
    uint64_t stagger = 0;
    uint32_t slice = DefaultSlice;
    bool registers = false;
    bool trace = false;
    bool transcript = false;
    bool countPasses = false;
    bool debugOutput = false;  // developer diagnostics on stderr
    std::string screenshot;
    std::string keys;          // already unescaped
    std::string loadImage;     // start from this machine image instead of Reset
    std::string record;        // run on the recording schedule and write the recording here
    std::string replay;        // replay this recording
    uint64_t historyMB = 256;  // the recording schedule's history bound
    std::string saveImage;     // write a machine image at the end
    bool help = false;
    bool version = false;
};

// Parses argv; on a bad argument returns nullopt with `error` set.
std::optional<RunnerOptions> parseRunnerOptions(const std::vector<std::string>& args, std::string& error);

// C escapes \r \n \t \\ \xHH; false on a malformed escape.
bool unescapeKeys(const std::string& text, std::string& out);

std::string runnerUsage();

}  // namespace nimbrel
