/*
 * Fills the machine's memory from a table of ROM rows and words the failures for the user.
 * loadRomRow tells a row's kind by its first bytes: an ELF file goes through loadElfRow to the
 * addresses its segments name, and anything else is copied as it is to the row's own address. A
 * row that fails is disabled and its problem returned, while an empty result means success.
 * describeRomFailures belongs after loading, since it looks into memory to see whether there is
 * something to run.
 */
#include "machine/RomTable.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "machine/DataFiles.h"
#include "machine/Machine.h"
#include "platform/HostServices.h"
#include "platform/TraceLog.h"

namespace nimbrel {

namespace {

constexpr uint32_t ProgramWords = 4;  // the OS ROM's test for a program

// One nonzero bit in the 16 bytes is enough. A negative address, or one with fewer than 16 bytes
// left, counts as no program: in 1048576 bytes of memory the last address accepted is 1048560.
bool holdsProgramAt(Machine& machine, int32_t address) {
    if (address < 0 || uint64_t(uint32_t(address)) + ProgramWords * 4 > machine.memorySize()) return false;
    uint32_t any = 0;
    for (uint32_t i = 0; i < ProgramWords; ++i) any |= machine.words()[uint32_t(address) / 4 + i];
    return any != 0;
}

}  // namespace

std::string describeRomFailures(const std::vector<RomFailure>& failures, Machine& machine) {
    uint32_t memorySize = machine.memorySize();
    int32_t startAddress = machine.startAddress;
    std::string text = failures.size() == 1 ? "A ROM row could not be loaded:\n" : "ROM rows could not be loaded:\n";
    bool startFailed = false;
    std::string memoryText = std::to_string(memorySize) + " bytes (" + std::to_string(memorySize / 1024) + " KB)";
    for (const RomFailure& f : failures) {
        text += "row " + std::to_string(f.row) + ", '" + f.path + "' at " + std::to_string(f.address) + ": ";
        switch (f.problem) {
        case RomProblem::Missing: text += "the file is missing"; break;
        case RomProblem::NotRegularFile: text += "it is not a regular file"; break;
        case RomProblem::Unreadable: text += "the file cannot be read"; break;
        case RomProblem::OutsideMemory: text += "the address lies outside the machine's memory of " + memoryText; break;
        case RomProblem::BrokenElf: text += "it is not a well-formed ELF file"; break;
        case RomProblem::SegmentOutsideMemory:
            text += "a segment of the ELF file lies outside the machine's memory of " + memoryText;
            break;
        }
        text += ".\n";
        startFailed |= startAddress != 0 && f.address == startAddress;
    }
    // Two ways to have nothing to run: a row aimed at the start address failed, even if older
    // contents still stand there, or the words there are all zero. A start address of 0 turns both
    // tests off.
    if (startFailed || (startAddress != 0 && !holdsProgramAt(machine, startAddress)))
        text += "\nNothing was loaded at the start address " + std::to_string(startAddress) +
                ": the machine has no program to run.\n";
    return text;
}

std::array<RomRow, RomRowCount> defaultRomRows() {
    return {{
        {dataFileOrName("ROMs/OS.arm"), 0, true},
        {dataFileOrName("ROMs/Basic.arm"), DefaultStartAddress, true},  // entered where it is loaded
        {"", 0, false},
    }};
}

// Loading the rows into the machine's memory.

namespace {

// Room beyond the memory's size for an ELF file's headers, tables and the
// gaps between its segments.
constexpr uint64_t ElfTablesRoom = 16ull << 20;

// The size of the file whose first `bytes` elfBytes read.
uint64_t elfFileSize(HostServices& host, const std::string& path, const std::string& bytes) {
    // The parser gets the file's full size because `bytes` may be only its beginning. The size is
    // asked for again here, so the maximum keeps it from falling below what was read if that query
    // fails or the file has shrunk.
    return std::max<uint64_t>(host.fileSize(path).value_or(0), bytes.size());
}

}  // namespace

// Empty both for a file that is not ELF and for one that cannot be read. loadRomRow then takes the
// plain path, which finds the reason for a failure.
std::optional<std::string> Machine::elfBytes(const std::string& path) {
    char magic[4];
    std::optional<uint64_t> size = host->fileSize(path);
    if (!size || *size < 4 || host->readFile(path, reinterpret_cast<uint8_t*>(magic), 4) != 4 ||
        !isElf(std::string_view(magic, 4)))
        return std::nullopt;
    // Told apart by its first bytes whatever its size, and read no further
    // than its segments could fill memory, with room for its tables.
    std::string bytes(size_t(std::min<uint64_t>(*size, memoryBytes + ElfTablesRoom)), '\0');
    int64_t n = host->readFile(path, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
    if (n < 0) return std::nullopt;
    // A read may return less than was asked for; the cut drops the zeros left at the end.
    bytes.resize(size_t(n));
    return bytes;
}

// Changes neither memory nor the row. Empty for a plain image, which has no entry of its own, and
// for a broken ELF file.
std::optional<uint32_t> Machine::entryPoint(const RomRow& row) {
    std::optional<std::string> bytes = elfBytes(row.path);
    std::string error;
    std::optional<ElfProgram> program =
        bytes ? parseElfStart(*bytes, elfFileSize(*host, row.path, *bytes), error) : std::nullopt;
    if (!program) return std::nullopt;
    return program->entry;
}

std::optional<RomProblem> Machine::loadElfRow(RomRow& row, int number, const std::string& bytes) {
    std::string error;
    std::optional<ElfProgram> program = parseElfStart(bytes, elfFileSize(*host, row.path, bytes), error);
    if (!program) {
        traceLog->tracef(-1, EmulatorErrors, "Rom '%s' is a broken ELF file (%s): nothing loaded\n", row.path.c_str(),
                         error.c_str());
        row.enabled = false;
        return RomProblem::BrokenElf;
    }
    // Every segment inside the block, or none is loaded.
    for (const ElfSegment& s : program->segments)
        if (uint64_t(s.address) + s.memorySize > memoryBytes) {
            // The sum above is taken in 64 bits: 0xFFFFF000 + 0x2000 would wrap to 0x1000 in 32
            // and pass.
            traceLog->tracef(-1, EmulatorErrors, "Can't open rom '%s' for reading\n", row.path.c_str());
            row.enabled = false;
            return RomProblem::SegmentOutsideMemory;
        }
    for (const ElfSegment& s : program->segments) {
        std::copy_n(bytes.data() + s.fileOffset, s.fileSize, this->bytes() + s.address);
        // The part of a segment that the file does not supply must read as zero, not as what
        // memory held before: 0x300 bytes in the file and 0x500 in memory leave 0x200 to clear.
        std::fill_n(this->bytes() + s.address + s.fileSize, s.memorySize - s.fileSize, 0);
        // `loading` may be null, and then no ranges are noted. The range covers the cleared tail
        // too.
        if (loading) loading->push_back({number, s.address, s.memorySize});
    }
    loadedSymbols.insert(loadedSymbols.end(), program->symbols.begin(), program->symbols.end());
    // Stable, so symbols sharing an address stay in the order their rows were loaded.
    std::stable_sort(loadedSymbols.begin(), loadedSymbols.end(),
                     [](const Symbol& x, const Symbol& y) { return x.address < y.address; });
    return std::nullopt;
}

std::optional<RomProblem> Machine::loadRomRow(RomRow& row, int number) {
    if (std::optional<std::string> elf = elfBytes(row.path)) return loadElfRow(row, number, *elf);
    // The file must be a regular file and the address inside the block;
    // anything else is reported like a file that cannot be opened. What does
    // not fit in memory from the address is left out, and traced.
    bool inside = row.address >= 0 && uint32_t(row.address) < memoryBytes;
    // Also the limit of the read below: at address 1040384 in 1048576 bytes the room is 8192, so a
    // file of 10000 bytes loses its last 1808.
    uint32_t room = inside ? memoryBytes - uint32_t(row.address) : 0;
    std::optional<uint64_t> size = inside ? host->fileSize(row.path) : std::nullopt;
    // An address outside memory leaves `size` empty, so the test ends before a pointer is made
    // from it.
    if (!size || host->readFile(row.path, bytes() + row.address, room) < 0) {
        traceLog->tracef(-1, EmulatorErrors, "Can't open rom '%s' for reading\n", row.path.c_str());
        row.enabled = false;
        // Comes first, so a bad address is what gets reported even when the file is missing as
        // well.
        if (!inside) return RomProblem::OutsideMemory;
        FileKind kind = host->fileKind(row.path);
        return kind == FileKind::Missing ? RomProblem::Missing
               : kind == FileKind::Other ? RomProblem::NotRegularFile
                                         : RomProblem::Unreadable;
    }
    if (*size > room)
        traceLog->tracef(-1, EmulatorErrors, "Rom '%s' is %llu bytes longer than memory from %d: left out\n",
                         row.path.c_str(), (unsigned long long)(*size - room), row.address);
    if (loading) loading->push_back({number, uint32_t(row.address), uint32_t(std::min<uint64_t>(*size, room))});
    return std::nullopt;
}

}  // namespace nimbrel
