#pragma once
// The ROM table: the rows Reset loads (raw images or ELF executables), why
// a row could not be loaded, and the table a new machine starts with.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nimbrel {

constexpr int RomRowCount = 3;
constexpr size_t RomPathCapacity = 255;  // characters, without the terminator

struct RomRow {
    std::string path;
    int32_t address = 0;
    bool enabled = false;
};

// Why Reset could not load a ROM row.
enum class RomProblem { Missing, NotRegularFile, Unreadable, OutsideMemory, BrokenElf, SegmentOutsideMemory };

// Bytes a ROM row put into memory at Reset: a raw row's file, or one
// segment of an ELF row (its zero fill included).
struct LoadedRun {
    int row;  // 1..RomRowCount
    uint32_t address, size;
};

struct RomFailure {
    int row;  // 1..RomRowCount
    std::string path;
    int32_t address;
    RomProblem problem;
};

class Machine;

// The failures of one Reset of `machine` as one message, a line per row in
// words, and a last line when nothing was loaded at the start address: its
// row failed, or no program is there (as the OS ROM tells: the first four
// words lie outside memory or are all 0).
std::string describeRomFailures(const std::vector<RomFailure>& failures, Machine& machine);

// The ROM table and start address a new machine starts with: the bundled OS
// and demo images, found where the program's data files are (the plain
// relative path when they are not there, so Reset reports them).
std::array<RomRow, RomRowCount> defaultRomRows();
constexpr int32_t DefaultStartAddress = 2000000;

}  // namespace nimbrel
