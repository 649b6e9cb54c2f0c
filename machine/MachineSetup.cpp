/*
 * Tests a machine configuration and gives each refusal as a text. The four setup rules are a table
 * of test and correction pairs walked in order. The size, start address and folder checks stand
 * apart from that table: they change nothing and offer no correction.
 */
#include "machine/MachineSetup.h"

#include <filesystem>
#include <system_error>

#include "core/R15.h"

namespace nimbrel {

// clang-format off
const std::array<SetupRule, 4> setupRules = {{
    {"Nimbrel only allows 1 to 64 processors",
     [](const MachineConfig& c) { return c.processorCount < 1 || c.processorCount > MaxProcessors; },
     [](MachineConfig& c) { c.processorCount = c.processorCount < 1 ? 1 : MaxProcessors; }},
    {"Nimbrel requires 480k screen ram to emulate an acorn sensibly",
     [](const MachineConfig& c) { return c.screenMemoryKB < 480; },
     [](MachineConfig& c) { c.screenMemoryKB = 480; }},
    {"The Acorn must have at least 256k ram",
     [](const MachineConfig& c) { return c.mainMemoryKB < 256; },
     [](MachineConfig& c) { c.mainMemoryKB = 256; }},
    {"The acorn can not have more than 256Megs of ram",
     [](const MachineConfig& c) { return c.mainMemoryKB > 262144; },
     [](MachineConfig& c) { c.mainMemoryKB = 262144; }},
}};
// clang-format on

const SetupRule* firstFailingSetupRule(const MachineConfig& config) {
    // The first match wins, so a later failure shows only once the earlier ones are corrected.
    for (const SetupRule& rule : setupRules)
        if (rule.fails(config)) return &rule;
    return nullptr;
}

const char* sizeProblem(const MachineConfig& config) {
    if (config.highRomKB < 0) return "The high ROM size can not be negative";
    // The sum is made in 64 bits so that it cannot wrap: 3104 + 480 + 512 KB gives 4194304 bytes.
    // A negative size turns huge here, and the sign tests refuse it.
    uint64_t total =
        (uint64_t(uint32_t(config.mainMemoryKB)) + uint32_t(config.screenMemoryKB) + uint32_t(config.highRomKB)) * 1024;
    if (config.mainMemoryKB < 0 || config.screenMemoryKB < 0 || total > 0xFFFFFFFFull)
        return "Main memory, screen memory and high ROM together must stay below 4 GB";
    return nullptr;
}

const char* startAddressProblem(int32_t address, uint32_t memorySize) {
    if (address == 0) return nullptr;
    if (address % 4 != 0) return "the start address must be a multiple of 4";
    // -4 passes the multiple-of-4 test, so the sign is tested before the casts.
    if (address < 0 || uint32_t(address) >= memorySize || uint32_t(address) > PcMask)
        return "the start address must lie inside memory, below 64 MB";
    return nullptr;
}

bool isHostFilesFolder(const std::string& folder) {
    std::error_code ec;
    // With an error code, a failed lookup answers false rather than throwing.
    return folder.empty() || std::filesystem::is_directory(folder, ec);
}

}  // namespace nimbrel
