#pragma once
// What a machine is built from: its sizes, processor count, host files and
// core, and the rules a setup must keep.

#include <array>
#include <cstdint>
#include <string>

#include "core/Translator.h"

namespace nimbrel {

constexpr int MaxProcessors = 64;

struct MachineConfig {
    int32_t mainMemoryKB = 3104;
    int32_t screenMemoryKB = 480;
    int32_t highRomKB = 512;
    int32_t processorCount = 1;
    // Host side: the character set file every processor gets a copy of, and
    // the folder OS_File works in (empty: the working directory when the
    // machine is built).
    std::string charDataPath = "CharData";
    std::string hostFilesFolder;
    // The core the processors run on; a machine that cannot translate runs
    // on the interpreter and says so in the trace log.
    CoreKind core = defaultCore();
};

// The setup rules, in the order they are checked. `apply` corrects the value
// the rule refers to.
struct SetupRule {
    const char* message;
    bool (*fails)(const MachineConfig&);
    void (*apply)(MachineConfig&);
};
extern const std::array<SetupRule, 4> setupRules;

// The first rule that fails, or nullptr. Sizes whose block would not fit in
// 32 bits or would be smaller than main plus screen memory are refused too
// (sizeProblem), after the four rules.
const SetupRule* firstFailingSetupRule(const MachineConfig& config);
const char* sizeProblem(const MachineConfig& config);

// Why `address` cannot be the start address of a memory of `memorySize`
// bytes, or nullptr. 0 leaves word 0 alone; any other must be a word
// address inside memory and below 64 MB, where Reset's branch can go.
const char* startAddressProblem(int32_t address, uint32_t memorySize);

// Whether `folder` can be the host files folder: an existing folder, or
// empty for the working directory.
bool isHostFilesFolder(const std::string& folder);

}  // namespace nimbrel
