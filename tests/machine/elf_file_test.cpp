// ELF executables as ROM rows: the segments, entry and symbols of a program
// built with the GNU tools, broken files refused with a reason, and Reset
// loading an ELF row (or refusing one outside the block) beside raw rows.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "machine/ElfFile.h"
#include "tests/support/TestMachine.h"

namespace nimbrel::test {
namespace {

// watch_loop as the build links it: at 0, start 0, loop 8, stored 0xC,
// done 0x1C, counter 0x20.
std::string elfPath() {
    std::string bin = armImagePath("watch_loop");
    return bin.substr(0, bin.size() - 4) + ".elf";
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void put32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (8 * i));
}

TEST(ElfFile, ReadsSegmentsEntryAndSymbols) {
    std::string bytes = readAll(elfPath());
    std::string error;
    std::optional<ElfProgram> p = parseElf(bytes, error);
    ASSERT_TRUE(p) << error;
    EXPECT_EQ(p->entry, 0u);
    ASSERT_EQ(p->segments.size(), 1u);
    EXPECT_EQ(p->segments[0].address, 0u);
    EXPECT_EQ(p->segments[0].fileSize, 0x24u);
    struct Row {
        uint32_t address;
        const char* text;
    };
    const Row rows[] = {{0x0, "start"},  {0x4, "start+0x4"}, {0x8, "loop"},
                        {0xC, "stored"}, {0x1C, "done"},     {0x20, "counter"}};
    for (const Row& r : rows) EXPECT_EQ(symbolize(p->symbols, r.address), r.text) << r.address;
    for (const Symbol& s : p->symbols) EXPECT_NE(s.name.rfind("OS_", 0), 0u) << "absolute values are no labels";
    EXPECT_EQ(symbolize({}, 0x8000), "");
    EXPECT_EQ(symbolize({{0x8000, "far"}}, 0x7FFC), "") << "below every symbol";
    EXPECT_EQ(symbolize({{0x8000, "far"}}, 0x8000 + 0x10004), "") << "out of reach";
    EXPECT_EQ(symbolize({{0x8000, "near"}}, 0x801C), "near+0x1C");
}

TEST(ElfFile, BrokenFilesAreRefusedWithAReason) {
    std::string good = readAll(elfPath());
    ASSERT_GT(good.size(), 52u);
    struct Row {
        const char* what;
        std::string bytes;
        const char* error;
    };
    std::string big = good, arm64 = good, object = good, outside = good, headers = good;
    big[5] = 2;
    arm64[18] = char(183);
    object[16] = 1;
    uint32_t ph = uint8_t(good[28]) | uint8_t(good[29]) << 8;
    put32(outside, ph + 4, uint32_t(good.size()));  // the segment's file offset at the end
    put32(headers, 28, 0xFFFFFF00);
    const Row rows[] = {
        {"empty", "", "not an ELF file"},
        {"cut short", good.substr(0, 40), "not an ELF file"},
        {"big-endian", big, "not an ELF file for 32-bit little-endian ARM"},
        {"another machine", arm64, "not an ELF file for 32-bit little-endian ARM"},
        {"an object file", object, "not an executable ELF file"},
        {"a segment past the end", outside, "a loadable segment lies outside the file"},
        {"headers past the end", headers, "its program headers lie outside the file"},
        {"truncated", good.substr(0, 0x1010), "a loadable segment lies outside the file"},
    };
    for (const Row& r : rows) {
        std::string error;
        EXPECT_FALSE(parseElf(r.bytes, error)) << r.what;
        EXPECT_EQ(error, r.error) << r.what;
    }
}

// The start of a longer file: what lies past the part read is named as
// such, and symbols past it are left out.
TEST(ElfFile, TheStartOfALongerFileSaysWhatLiesPastIt) {
    std::string good = readAll(elfPath());
    uint32_t ph = uint8_t(good[28]) | uint8_t(good[29]) << 8;
    uint32_t segmentEnd = uint32_t(uint8_t(good[ph + 4]) | uint8_t(good[ph + 5]) << 8) + 0x24;
    std::string error;
    EXPECT_FALSE(parseElfStart(good.substr(0, segmentEnd - 1), good.size(), error));
    EXPECT_EQ(error, "a loadable segment lies past the first " + std::to_string(segmentEnd - 1) +
                         " bytes, all that is read of it");
    std::optional<ElfProgram> p = parseElfStart(good.substr(0, segmentEnd), good.size(), error);
    ASSERT_TRUE(p) << error;
    EXPECT_EQ(p->segments.size(), 1u);
    EXPECT_TRUE(p->symbols.empty()) << "the symbol table lies past the part read";
    p = parseElfStart(good, good.size(), error);
    ASSERT_TRUE(p) << error;
    EXPECT_FALSE(p->symbols.empty()) << "read whole, its symbols are there";
}

struct TempFile {
    std::filesystem::path path;
    explicit TempFile(const std::string& bytes) {
        path = std::filesystem::temp_directory_path() /
               ("nimbrel-elf-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".elf");
        std::ofstream(path, std::ios::binary) << bytes;
    }
    ~TempFile() { std::filesystem::remove(path); }
    static inline int counter = 0;
};

TEST(ElfFile, ResetLoadsAnElfRowAndRefusesOneOutsideTheBlock) {
    std::string good = readAll(elfPath());
    TestMachine t;
    t.machine->romRows[0] = {elfPath(), 0x12345, true};  // the address means nothing for ELF
    t.machine->startAddress = 0;
    EXPECT_EQ(t.machine->entryPoint(t.machine->romRows[0]), 0u);
    t.machine->resetMachine();
    EXPECT_TRUE(t.machine->romRows[0].enabled);
    EXPECT_EQ(t.word(0), 0xE3A00000u) << "MOV R0,#0 at its own address";
    EXPECT_EQ(t.word(0x12345 & ~3u), 0u);
    EXPECT_EQ(symbolize(t.machine->symbols(), 0x10), "stored+0x4");

    std::string outside = good, broken = good.substr(0, 0x1010);
    uint32_t ph = uint8_t(good[28]) | uint8_t(good[29]) << 8;
    put32(outside, ph + 8, t.machine->memorySize() - 0x10);  // 0x24 bytes from 16 below the end
    TempFile far(outside), cut(broken);
    TestMachine u;
    u.machine->romRows[0] = {far.path.string(), 0, true};
    u.machine->romRows[1] = {cut.path.string(), 0, true};
    u.machine->startAddress = 0;
    EXPECT_EQ(u.machine->entryPoint(u.machine->romRows[1]), std::nullopt);
    u.machine->resetMachine();
    EXPECT_FALSE(u.machine->romRows[0].enabled);
    EXPECT_FALSE(u.machine->romRows[1].enabled);
    EXPECT_EQ(u.word(u.machine->memorySize() - 0x10), 0u) << "nothing of it loaded";
    EXPECT_EQ(u.word(0), 0u);
    EXPECT_TRUE(u.machine->symbols().empty());
    std::vector<std::string> texts = u.traceLog.texts();
    auto logged = [&](const std::string& text) { return std::find(texts.begin(), texts.end(), text) != texts.end(); };
    EXPECT_TRUE(logged("Can't open rom '" + far.path.string() + "' for reading\n"));
    EXPECT_TRUE(logged("Rom '" + cut.path.string() +
                       "' is a broken ELF file (a loadable segment lies outside the file): nothing loaded\n"));
}

// ROM rows of gigabytes (sparse files, costing no disk) are read no further
// than memory can take: an ELF file, told apart by its first bytes whatever
// its size, up to the memory's size and room for its tables; a raw file up
// to the end of memory from its address.
TEST(ElfFile, AHugeRomRowIsReadOnlyAsFarAsMemoryCanTakeIt) {
    const std::string good = readAll(elfPath());
    struct Row {
        const char* what;
        bool elf;
        uint64_t size;
    };
    const Row rows[] = {
        {"an ELF file with 200 MB after it", true, 200ull << 20},
        {"an ELF file with 3 GB after it", true, 3ull << 30},
        {"3 GB of raw bytes", false, 3ull << 30},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFile file(row.elf ? good : std::string(16, '\x11'));
        std::filesystem::resize_file(file.path, row.size);
        TestMachine t;
        t.machine->romRows[0] = {file.path.string(), 0x8000, true};
        t.machine->startAddress = 0;
        EXPECT_EQ(t.machine->entryPoint(t.machine->romRows[0]), row.elf ? std::optional<uint32_t>(0) : std::nullopt);
        t.machine->resetMachine();
        EXPECT_TRUE(t.machine->romRows[0].enabled);
        if (row.elf) {
            EXPECT_EQ(t.word(0), 0xE3A00000u) << "loaded as ELF: MOV R0,#0 at its own address";
            EXPECT_EQ(symbolize(t.machine->symbols(), 0x10), "stored+0x4");
        } else {
            EXPECT_EQ(t.word(0x8000), 0x11111111u);
        }
        // entryPoint and Reset each read it once, the memory of 4 MB and
        // the tables' 16 MB at most.
        EXPECT_LT(t.host.bytesRead(), 100u << 20);
    }
}

}  // namespace
}  // namespace nimbrel::test
