#pragma once
// The four sizes a machine is built with (main memory, screen memory, high
// ROM, processors): one table of their labels, as the setup dialog and the
// System Info dialog show them, and their fields, and the sizes in words.

#include <array>
#include <string>

#include "machine/Machine.h"

namespace nimbrel {

struct MachineSize {
    const char* setupLabel;  // in the setup dialog
    const char* infoLabel;   // in the System Info dialog
    const char* unit;
    const char* noun;  // in a sentence: "3104k main memory", "2 processors"
    bool kilobytes;
    int32_t MachineConfig::*field;
};

inline constexpr std::array<MachineSize, 4> machineSizes = {{
    {"Main memory", "Main RAM", "KBytes", "main memory", true, &MachineConfig::mainMemoryKB},
    {"Screen RAM", "Screen Memory", "KBytes", "screen memory", true, &MachineConfig::screenMemoryKB},
    {"High ROM", "High Address ROM", "KBytes", "high ROM", true, &MachineConfig::highRomKB},
    {"Processors", "Processors", "Chips", "processor", false, &MachineConfig::processorCount},
}};

// "3104k main memory, 480k screen memory, 512k high ROM and 1 processor".
std::string describeSizes(const MachineConfig& sizes);

}  // namespace nimbrel
