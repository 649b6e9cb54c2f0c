// OS_File: host files saved from and loaded into emulated memory, failed
// opens, and blocks that do not fit the memory.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/os/os_calls_fixture.h"

using namespace nimbrel;
using namespace nimbrel::test;
namespace fs = std::filesystem;

namespace {

// The blocks lie at least 0x1000 bytes apart, so the short names and data used here cannot run
// into one another. 0x8000 is left free because some loads go there.
constexpr uint32_t Name = 0x9000;
constexpr uint32_t Data = 0xA000;
constexpr uint32_t Target = 0xC000;
constexpr uint32_t ErrorBuffer = 0xE000;
constexpr uint32_t HandlerAddress = 0x3000;
// The instruction word that makes the call; execute runs it with the listed values in the
// registers from R0 up.
constexpr uint32_t OsFile = swi(0x08);

class OsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Two random numbers in the name keep test runs going on at the same time out of each
        // other's folders.
        std::random_device random;
        directory =
            fs::temp_directory_path() / ("nimbrel-osfile-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(directory);
    }
    // Runs after a failed test too. Symbolic links are removed as links, so what they point to
    // outside the folder is left alone.
    void TearDown() override { fs::remove_all(directory); }

    std::string path(const std::string& name) const { return (directory / name).string(); }
    // A machine whose host files folder is this test's directory.
    MachineConfig inFolder() const {
        MachineConfig c;
        c.hostFilesFolder = directory.string();
        return c;
    }

    // A missing file reads as an empty string, so a test that expects an empty file has to check
    // separately that it exists.
    static std::string contents(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void writeFile(const std::string& file, const std::string& bytes) {
        // The stream is a temporary, closed at the end of the statement, so the bytes are in the
        // file before the emulated call looks for it. Earlier contents are replaced.
        std::ofstream(file, std::ios::binary) << bytes;
    }

    // An error handler whose buffer is at ErrorBuffer.
    static void expectError(OsCallMachine& t, uint32_t number, const std::string& text) {
        // An error shows as control passing to the handler. The buffer then holds the number at
        // offset 4 and the text from offset 8 with its closing zero, and R0 holds the 0x42 given
        // to setHandler.
        EXPECT_EQ(t.nextAddress(), HandlerAddress);
        EXPECT_EQ(t.word(ErrorBuffer + 4), number);
        EXPECT_EQ(t.string(ErrorBuffer + 8, text.size() + 1), text + '\0');
        EXPECT_EQ(t.r(0), 0x42u);
    }
    static void setErrorHandler(OsCallMachine& t) { t.setHandler(ErrorHandler, HandlerAddress, 0x42, ErrorBuffer); }

    fs::path directory;
};

TEST_F(OsFileTest, SaveThenLoadRoundTrip) {
    OsCallMachine t(inFolder());
    // The length is given because the data contains a zero byte, where a plain C string would end.
    // The line end at its tail would show up any text conversion.
    const std::string bytes("\x01\x02\0\xFFsome data\r\n", 15);
    std::memcpy(t.bytes() + Data, bytes.data(), bytes.size());
    std::string file = path("saved");
    for (uint32_t reason : {0u, 10u}) {
        // Without this the second save could pass on the file left by the first.
        fs::remove(file);
        t.putString(Name, "  " + file + "\rignored");  // leading spaces are skipped
        // R4 is the first byte to save and R5 the one after the last, so the size is R5 - R4, here
        // 15.
        t.execute(OsFile, {reason, Name, 0, 0, Data, Data + uint32_t(bytes.size())});
        EXPECT_EQ(contents(file), bytes) << reason;
        // Going on at the next instruction means that the call returned normally and did not enter
        // a handler.
        EXPECT_EQ(t.nextAddress(), CodeAddress + 4);
    }
    for (uint32_t reason : {12u, 14u, 16u, 255u}) {
        OsCallMachine u(inFolder());
        u.putString(Name, file);
        // A marker right behind the loaded bytes: it survives only if the load writes exactly the
        // file's length and adds no closing zero.
        u.bytes()[Target + bytes.size()] = '#';
        u.execute(OsFile, {reason, Name, Target, 0});
        EXPECT_EQ(u.string(Target, bytes.size() + 1), bytes + "#") << reason;
        EXPECT_EQ(u.r(2), Target);
    }
}

TEST_F(OsFileTest, EmptySaveMakesAnEmptyFile) {
    OsCallMachine t(inFolder());
    std::string file = path("empty");
    t.putString(Name, file);
    // Equal start and end are a valid block of no bytes, unlike an end below the start, which is
    // refused.
    t.execute(OsFile, {0, Name, 0, 0, Data, Data});
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), 0u);
}

// Low byte of R3 set: the file goes to 0x8000 whatever R2 says.
TEST_F(OsFileTest, LoadAddressChoice) {
    std::string file = path("code");
    writeFile(file, "LOADED");
    struct Case {
        uint32_t r3, address;
    } cases[] = {{1, 0x8000}, {0xFF, 0x8000}, {0x100, Target}, {0, Target}};
    for (const Case& c : cases) {
        OsCallMachine t(inFolder());
        t.putString(Name, file);
        t.execute(OsFile, {255, Name, Target, c.r3});
        EXPECT_EQ(t.string(c.address, 6), "LOADED") << c.r3;
        EXPECT_EQ(t.r(2), c.address) << c.r3;
        // The address not chosen must still hold zeros, so a load to both places would fail here.
        uint32_t other = c.address == Target ? 0x8000 : Target;
        EXPECT_EQ(t.string(other, 6), std::string(6, '\0')) << c.r3;
    }
}

// Loads are bounded by readLimit: the high ROM area may be filled, nothing
// past the block is touched.
TEST_F(OsFileTest, LoadNearTheTopIsCutAtTheEndOfMemory) {
    std::string file = path("long");
    writeFile(file, "0123456789ABCDEF");
    OsCallMachine t(inFolder());
    // Room for 4 of the file's 16 bytes. The load counts as a success and stops after "0123", with
    // no message.
    uint32_t start = t.readLimit() - 4;
    t.putString(Name, file);
    t.execute(OsFile, {255, Name, start, 0});
    EXPECT_EQ(t.string(start, 4), "0123");
    EXPECT_EQ(t.nextAddress(), CodeAddress + 4);
    EXPECT_EQ(t.host.debug(), "");
}

TEST_F(OsFileTest, SaveFromTheRomAreaUpToTheEnd) {
    OsCallMachine t(inFolder());
    uint32_t end = t.readLimit();
    std::memcpy(t.bytes() + end - 8, "romdata!", 8);
    std::string file = path("rom");
    t.putString(Name, file);
    // The end of a block may equal readLimit, since it is the first byte not saved.
    t.execute(OsFile, {10, Name, 0, 0, end - 8, end});
    EXPECT_EQ(contents(file), "romdata!");
}

TEST_F(OsFileTest, FailedOpens) {
    // The parent folder does not exist, so the same name fails for saving and for loading.
    std::string missing = path("no-such-dir/file");
    struct Case {
        uint32_t reason;
        uint32_t number;
        const char* text;
    } cases[] = {{0, 1, "Can't open file for writing"}, {255, 2, "Can't open file for reading"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        {
            OsCallMachine t(inFolder());  // no handler: silent
            t.putString(Name, missing);
            t.execute(OsFile, {c.reason, Name, Target, 0, Data, Data + 4});
            EXPECT_EQ(t.nextAddress(), CodeAddress + 4);
            // Without a handler the program cannot tell that the call failed: it goes on at the
            // next instruction with R0 unchanged.
            EXPECT_EQ(t.r(0), c.reason);
            EXPECT_EQ(t.host.debug(), "");
        }
        {
            OsCallMachine t(inFolder());
            setErrorHandler(t);
            t.putString(Name, missing);
            t.execute(OsFile, {c.reason, Name, Target, 0, Data, Data + 4});
            expectError(t, c.number, c.text);
            EXPECT_EQ(t.word(ErrorBuffer), HandlerAddress);
        }
    }
    // A failed save must not create the folder it lacked.
    EXPECT_FALSE(fs::exists(path("no-such-dir")));
}

TEST_F(OsFileTest, EmptyNameFailsToOpen) {
    OsCallMachine t(inFolder());
    setErrorHandler(t);
    // Skipping the leading spaces leaves nothing of this name.
    t.putString(Name, "   ");
    t.execute(OsFile, {255, Name, Target, 0});
    expectError(t, 2, "Can't open file for reading");
}

// Blocks outside readable memory are refused like a failed open of the same
// direction, before the host file is touched.
TEST_F(OsFileTest, SaveOutsideMemoryIsRefused) {
    uint32_t end = OsCallMachine(inFolder()).readLimit();
    struct Case {
        uint32_t start, stop;
    } cases[] = {{Data + 4, Data}, {end - 4, end + 1}, {0, 0xFFFFFFFF}, {0xFFFFFFF0, 0xFFFFFFFF}};
    for (const Case& c : cases) {
        OsCallMachine t(inFolder());
        setErrorHandler(t);
        std::string file = path("refused");
        // With a file already there, a save that emptied it before checking the block would be
        // noticed.
        writeFile(file, "old");
        t.putString(Name, file);
        t.execute(OsFile, {0, Name, 0, 0, c.start, c.stop});
        expectError(t, 1, "Can't open file for writing");
        EXPECT_EQ(contents(file), "old") << std::hex << c.start << ".." << c.stop;
    }
}

TEST_F(OsFileTest, LoadOutsideMemoryIsRefused) {
    std::string file = path("data");
    writeFile(file, "XYZ");
    // Offset 0 is the first address with no room for even one byte. It is refused, whereas a start
    // 4 bytes lower is cut short and succeeds.
    for (uint32_t offset : {0u, 1u, 0x1000000u}) {
        OsCallMachine t(inFolder());
        setErrorHandler(t);
        t.putString(Name, file);
        // Placed before the copy is taken, so the instruction word does not count as a change.
        t.loadWords(CodeAddress, {OsFile});
        std::vector<uint8_t> before(t.bytes(), t.bytes() + t.readLimit());
        t.execute(OsFile, {255, Name, t.readLimit() + offset, 0});
        expectError(t, 2, "Can't open file for reading");
        // Only the error buffer changed.
        EXPECT_EQ(std::memcmp(t.bytes(), before.data(), ErrorBuffer), 0);
        // The 64 bytes skipped cover what the error writes: 8 bytes of words, then 27 characters
        // and a zero, 36 in all.
        EXPECT_EQ(std::memcmp(t.bytes() + ErrorBuffer + 64, before.data() + ErrorBuffer + 64,
                              t.readLimit() - ErrorBuffer - 64),
                  0);
    }
    OsCallMachine t(inFolder());
    t.putString(Name, file);
    t.execute(OsFile, {255, Name, 0xFFFFFFFF, 0});  // no handler: nothing at all
    EXPECT_EQ(t.nextAddress(), CodeAddress + 4);
}

TEST_F(OsFileTest, OtherReasonsDoNothing) {
    std::string file = path("untouched");
    // The whole of R0 is compared: 256 has a low byte of 0 but is not a save. The file does not
    // exist, so a load would enter the handler and a save would create it; the two checks rule out
    // both.
    for (uint32_t reason : {1u, 5u, 6u, 11u, 13u, 256u}) {
        OsCallMachine t(inFolder());
        setErrorHandler(t);
        t.putString(Name, file);
        t.execute(OsFile, {reason, Name, Target, 0, Data, Data + 4});
        EXPECT_EQ(t.nextAddress(), CodeAddress + 4) << reason;
        EXPECT_FALSE(fs::exists(file)) << reason;
    }
}

}  // namespace

namespace {

// Keeps host files in memory: OS_File must reach files only through the
// host services, so that a host (a test, a fuzzer) can stand in for them.
class InMemoryFiles : public CapturingHost {
public:
    // Returns the number of bytes copied, at most capacity, or -1 when there is no such file. An
    // empty file gives 0 and so differs from a missing one.
    int64_t readFile(const std::string& path, uint8_t* destination, size_t capacity) override {
        auto it = files.find(path);
        if (it == files.end()) return -1;
        size_t n = std::min(capacity, it->second.size());
        std::memcpy(destination, it->second.data(), n);
        return int64_t(n);
    }
    bool writeFile(const std::string& path, const uint8_t* data, size_t size) override {
        if (path.ends_with("/full")) return false;  // as a full disk would answer
        files[path] = std::string(reinterpret_cast<const char*>(data), size);
        return true;
    }
    std::map<std::string, std::string> files;
};

TEST_F(OsFileTest, FilesGoThroughTheHostServices) {
    InMemoryFiles host;
    OsCallMachine t(inFolder());
    // The machine keeps only a pointer, so the host is declared first and outlives it.
    t.machine->shared().host = &host;
    setErrorHandler(t);
    std::memcpy(t.bytes() + Data, "host", 4);
    t.putString(Name, " saved");
    t.execute(OsFile, {0, Name, 0, 0, Data, Data + 4});
    EXPECT_EQ(t.nextAddress(), CodeAddress + 4);
    // The host is handed the full path: the leading space is gone and the machine's folder is put
    // in front. If nothing had been saved, the lookup would add an empty entry and the comparison
    // would fail.
    EXPECT_EQ(host.files[path("saved")], "host");

    host.files[path("code")] = "LOADED";
    t.putString(Name, "code");
    t.execute(OsFile, {255, Name, Target, 0});
    EXPECT_EQ(t.string(Target, 6), "LOADED");
    EXPECT_TRUE(fs::is_empty(directory)) << "no real file was touched";
}

// A save whose bytes do not all reach the file fails like one that cannot
// be opened, never as a success.
TEST_F(OsFileTest, SaveThatDoesNotReachTheFileFails) {
    InMemoryFiles host;
    OsCallMachine t(inFolder());
    t.machine->shared().host = &host;
    setErrorHandler(t);
    // The name becomes a path in the folder that ends in "/full", which InMemoryFiles refuses to
    // write.
    t.putString(Name, "full");
    t.execute(OsFile, {0, Name, 0, 0, Data, Data + 4});
    expectError(t, 1, "Can't open file for writing");
}

}  // namespace

namespace {

// OS_File works in one host folder: names that would leave it, or that name
// something other than a regular file, are refused in both directions like
// a file that cannot be opened, with a trace line saying why, and nothing
// outside the folder is created, read or changed.
TEST_F(OsFileTest, NamesOutsideTheFolderOrNotRegularFilesAreRefused) {
    // The file sits beside the test's folder, so "../" and its name really reach it. The folder's
    // random name is part of its own, which keeps runs apart.
    fs::path outside = fs::temp_directory_path() / ("nimbrel-outside-" + directory.filename().string());
    writeFile(outside.string(), "outside");
    fs::create_symlink(outside, directory / "link-out");
    writeFile(path("inside"), "inside");
    fs::create_symlink(directory / "inside", directory / "link-in");
    fs::create_directory(directory / "folder");
    // Opening a pipe with nobody at the other end normally waits, so the refusal has to come
    // before any open or the test would hang.
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    struct Case {
        std::string name;
        const char* reason;  // nullptr: allowed
    } cases[] = {
        {"../" + outside.filename().string(), "the name goes up a folder"},
        {"folder/../inside", "the name goes up a folder"},
        {outside.string(), "it lies outside the host files folder"},
        {"/etc/passwd", "it lies outside the host files folder"},
        {"link-out", "it lies outside the host files folder"},
        {"folder", "it is not a regular file"},
        {"pipe", "it is not a regular file"},
        {"/dev/full", "it lies outside the host files folder"},
        {"", "the name is empty"},
        {"link-in", nullptr},
        {path("inside"), nullptr},
    };
    for (const Case& c : cases)
        for (uint32_t reason : {0u, 255u}) {
            SCOPED_TRACE(c.name + (reason ? " (load)" : " (save)"));
            OsCallMachine t(inFolder());
            setErrorHandler(t);
            std::memcpy(t.bytes() + Data, "data", 4);
            t.putString(Name, c.name);
            t.execute(OsFile, {reason, Name, Target, 0, Data, Data + 4});
            if (!c.reason) {
                EXPECT_EQ(t.nextAddress(), CodeAddress + 4);
                continue;
            }
            if (reason == 0)
                expectError(t, 1, "Can't open file for writing");
            else
                expectError(t, 2, "Can't open file for reading");
            // The reason appears only in the trace; the emulated program gets the same error as
            // for a failed open.
            EXPECT_EQ(t.traceLog.texts().back(), "OS_File refused '" + c.name + "': " + c.reason);
            EXPECT_EQ(t.string(Target, 4), std::string(4, '\0'));
        }
    EXPECT_EQ(contents(outside.string()), "outside");
    EXPECT_EQ(contents(path("inside")), "data");  // saved through the link and by its own name
    // Saving through the link must write to its target and not put a plain file in the link's
    // place.
    EXPECT_TRUE(fs::is_symlink(directory / "link-in"));
    // This file lies outside the test's folder, so TearDown does not remove it.
    fs::remove(outside);
}

}  // namespace
