// Machine images: what is saved comes back exactly, into the same machine or
// a fresh one; every kind of damaged file is refused with its reason; a save
// lets threads go on as they were.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <zlib.h>

#include "machine/MachineImage.h"
#include "os/Keyboard.h"
#include "os/ScreenModes.h"
#include "os/VduDriver.h"
#include "tests/support/TestMachine.h"

namespace nimbrel::test {
namespace {

// Feeds the bytes one by one to one processor's VDU queue. Nothing here ends a sequence, so bytes
// that leave one incomplete stay pending, and the next call goes on with it.
void vdu(OsContext& os, std::initializer_list<int> bytes) {
    for (int b : bytes) vduWrite(os, uint32_t(b));
}

// One state to save. The processor count is used only by the round-trip test to size its machines;
// giveState goes by the machine it is given, so a row for three can also fill a machine of two.
struct StateRow {
    const char* name;
    int processors;
    int mode;
    // Ends at its NUL, so a row cannot queue key code 0.
    const char* keys;
    std::vector<int> pendingVdu;  // left in the queue, incomplete
};

// Changes everything the image holds away from its start values, each
// processor differently, through the OS layer where it has a way.
void giveState(TestMachine& t, const StateRow& row) {
    Machine& m = *t.machine;
    // The mode is set once, through processor 1, before any processor sends output, so that all
    // the state below is built up in that mode.
    vdu(t.os(1), {22, row.mode});
    for (int n = 1; n <= m.processorCount(); ++n) {
        OsContext& os = t.os(n);
        Processor& p = t.cpu(n);
        // Whole sequences only: COLOUR (17), GCOL (18), a cursor move (31), a letter, and VDU 23,
        // which takes a character and eight rows. The last row is n, so each processor's glyph for
        // 'A' differs.
        vdu(os, {17, 5 + n, 18, 0, 40 + n, 31, n, 2 * n, 'A' + n, 23, 'A', 1, 2, 3, 4, 5, 6, 7, uint8_t(n)});
        vdu(os, {25, 4, 100 * n, 0, 50, 0});  // plot history
        // R15 is no part of the user bank and is set below. FIQ mode has seven registers of its
        // own, R8 to R14; IRQ and SVC mode have two each, R13 and R14.
        for (unsigned r = 0; r < 15; ++r) p.userBank[r] = 0x1000u * n + r;
        for (unsigned r = 0; r < 7; ++r) p.fiqBank[r] = 0x2000u * n + r;
        p.irqBank[0] = 0x3000u + n, p.irqBank[1] = 0x3100u + n;
        p.svcBank[0] = 0x4000u + n, p.svcBank[1] = 0x4100u + n;
        // On a 26-bit ARM, R15 holds flags, PC and mode together. For n = 3 this is N and C,
        // address 0x800C and mode 3 (SVC); for n = 4 the mode comes round to 0 (USR).
        p.r15 = FlagN | FlagC | ((0x8000u + 4u * n) & PcMask) | (n % 4);
        p.pcWritten = n % 2;
        p.resetRequest.store(n == 2 ? 1 : 0);
        p.breakpoint.store(n == 1 ? 0x8010u : NoBreakpoint);
        // No processor is left Running. applyImage brings a Running one back as Paused, so a
        // capture after loading would no longer equal the saved image.
        p.runState.store(n == 2 ? RunState::Halted : n == 3 ? RunState::AtBreakpoint : RunState::Paused);
        os.escapeFlag = n % 2;
        os.vduBank = n;
        os.handlers[ErrorHandler] = {0x9000u + n, 0x9100u + n, 0x9200u + n};
        os.handlers[ExitHandler] = {0xA000u + n, 0, 0xA200u};
        os.countedMicroseconds = 1'000'000u * n + 7;  // the counted clock, one waiting for a sync
        // Processor 1's clock stands at 1,000,007, so its sync is still 19,993 microseconds ahead.
        os.vsyncDue = n == 1 ? 1'020'000u : 0;
        os.lineInProgress = n % 2;  // an OS_ReadLine that runs again for keys, with 3n characters typed
        os.lineTaken = 3 * n;
    }
    for (const char* k = row.keys; *k; ++k) queueKeyCode(m.shared().keys, uint8_t(*k));
    // Sent after the loop, because any further byte to processor 1 would be taken as a parameter
    // of the unfinished sequence.
    for (int b : row.pendingVdu) vduWrite(t.os(1), uint32_t(b));
    // Goes through mouseButton rather than a plain store, so that the press is also recorded in
    // mousePressed, which the version 1 test needs to be nonzero.
    mouseButton(m.shared().mouse, MouseButton::Middle, true);
    m.shared().mouse.x.store(123);
    m.shared().mouse.y.store(45);
    m.shared().keyboard.shiftDown.store(1);
    // An enabled row, a disabled one with an address, and an empty one.
    m.romRows = {{{"roms/a.arm", 0, true}, {"b", 4096, false}, {}}};
    m.startAddress = 0x8000;
    // Marks one byte in every 997 over whatever the output above drew. The values vary with the
    // address: byte 997 gets 6979 modulo 256, which is 67.
    for (uint32_t i = 0; i < m.memorySize(); i += 997) m.bytes()[i] = uint8_t(i * 7);
}

// Other tests pick rows by index: validFile uses row 0 and the missing-file test row 1. New rows
// belong at the end.
std::vector<StateRow> stateRows() {
    std::vector<StateRow> rows = {
        {"three processors, keys queued, a plot half sent", 3, 21, "abc\r", {25, 69, 10}},
        {"one processor, a full key buffer", 1, 28, "", {}},
        {"64 processors, COLOUR half sent", 64, 13, "x", {17}},
        {"two processors, VDU 23 almost complete", 2, 50, "", {23, 65, 1, 2, 3, 4, 5, 6, 7}},
    };
    // The round-trip test expects keyCount to be the whole length of this string, so it must not
    // be longer than the key buffer can hold.
    rows[1].keys = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"
                   "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"
                   "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    for (int mode : {10, 15, 24, 36, 40}) rows.push_back({"each mode", 1, mode, "q", {}});
    return rows;
}

TEST(MachineImage, EveryStateComesBackExactlyIntoAFreshMachine) {
    for (const StateRow& row : stateRows()) {
        SCOPED_TRACE(std::string(row.name) + ", mode " + std::to_string(row.mode));
        TestMachine original(smallConfig(row.processors));
        giveState(original, row);
        // The settings are handed to captureImage by the caller, so each capture to be compared
        // must be given the same ones. The uneven pattern makes a lost or exchanged flag show.
        ExtendedSettings extended{{0, 1, 0, 1, 1, 0}, {1, 1, 0, 0, 0, 1}};
        MachineImage saved = captureImage(*original.machine, extended);
        // Makes sure the state really reached the image; otherwise two equally empty images would
        // pass. vduCount includes the code that opens the sequence, so {25, 69, 10} counts as 3.
        ASSERT_EQ(saved.shared.screenWidth, findScreenMode(row.mode)->width);
        ASSERT_EQ(saved.shared.vduCount, int(row.pendingVdu.size()));
        ASSERT_EQ(saved.shared.keyCount, int(std::strlen(row.keys)));

        std::vector<uint8_t> file = encodeImage(saved);
        MachineImage read;
        std::string error;
        ASSERT_TRUE(decodeImage(file.data(), file.size(), read, error)) << error;
        // Tests encoding and decoding alone; the capture from the fresh machine below tests
        // applying as well.
        EXPECT_TRUE(read == saved);

        TestMachine fresh(smallConfig(row.processors));
        // Sizes are checked before applyImage; both machines here come from the same
        // configuration.
        ASSERT_TRUE(imageFits(*fresh.machine, read));
        applyImage(*fresh.machine, read);
        EXPECT_TRUE(captureImage(*fresh.machine, extended) == saved);
        // The glyph VDU 23 redefined is processor 1's own.
        EXPECT_EQ(fresh.os(1).glyphs['A'][0], original.os(1).glyphs['A'][0]);
        EXPECT_EQ(encodeImage(captureImage(*fresh.machine, extended)), file) << "the same machine, the same bytes";
    }
}

// A machine that went on after the save is put back, and from there both
// go the same way: the pending sequence completes the same, the queued
// keys are read the same.
TEST(MachineImage, LoadingPutsBackAMachineThatWentOnAndPausesIt) {
    TestMachine t(smallConfig(2));
    t.loadImage("echo_keys", 0x8000);
    for (int n = 1; n <= 2; ++n) t.startAt(0x8000, USR, 0, n);
    // Both keys wait in the one shared queue, and processor 1 has a COLOUR that still lacks its
    // parameter.
    for (const char* k = "ab"; *k; ++k) queueKeyCode(t.machine->shared().keys, uint8_t(*k));
    vdu(t.os(1), {17});
    t.machine->shared().pauseWhenKeysRunOut = true;
    MachineImage saved = captureImage(*t.machine, {});
    // The image keeps Running as it was; it is loading that turns it into Paused, as checked
    // below.
    EXPECT_EQ(saved.processors[0].runState, RunState::Running);

    t.run(50);
    std::string firstRun = t.host.transcript();
    // Emptied so that the second run's output can be compared on its own.
    t.host.clear();
    // If the run had changed nothing, putting the machine back would prove nothing.
    ASSERT_FALSE(captureImage(*t.machine, {}) == saved);

    applyImage(*t.machine, saved);
    for (int n = 1; n <= 2; ++n) EXPECT_EQ(t.cpu(n).runState.load(), RunState::Paused);
    EXPECT_EQ(t.machine->shared().keys.count, 2);
    // Loading left both processors paused, so they must be continued before the second run.
    t.machine->continueAll();
    t.run(50);
    // Of the keys "ab", the 'a' completes the pending COLOUR and prints nothing, so only "b"
    // appears, in both runs.
    EXPECT_EQ(t.host.transcript(), firstRun);
    EXPECT_EQ(firstRun, "b") << "the pending COLOUR takes the first key echoed";
    EXPECT_TRUE(captureImage(*t.machine, {}) == captureImage(*t.machine, {}));
}

// --- refusals ----------------------------------------------------------------

uint32_t wordAt(const std::vector<uint8_t>& f, size_t at) {
    // Little-endian. The caller must see to it that four bytes are there. Each byte is widened
    // before its shift, so a high top byte does not land in the sign bit of an int.
    return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24;
}
// Overwrites in place and leaves checksums alone; after changing a section's contents, call resum.
void putWord(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
}

// Offsets where each section's header starts, and the file's end.
std::vector<size_t> sectionStarts(const std::vector<uint8_t>& f) {
    // The file header takes 32 bytes. Each section then has a 12-byte header, with its name at 0,
    // length at 4 and checksum at 8, followed by its contents. A section at 32 with 20 bytes of
    // contents puts the next at 64. The lengths are believed, so the file must be a valid one.
    std::vector<size_t> starts;
    for (size_t at = 32; at < f.size(); at += 12 + wordAt(f, at + 4)) starts.push_back(at);
    // With the end added, s[i + 1] is the end of section i, for the last section too.
    starts.push_back(f.size());
    return starts;
}

// Rewrites the checksum of the section starting at `at`, as a careful
// forger would, so that only the value checks can refuse it.
void resum(std::vector<uint8_t>& f, size_t at) {
    uint32_t length = wordAt(f, at + 4);
    // The sum covers the contents only, not the section's name or length. The length is read from
    // the file, so it has to be right before this is called.
    putWord(f, at + 8, uint32_t(crc32(0, f.data() + at + 12, length)));
}

std::vector<uint8_t> validFile() {
    // Two processors give six sections: two of unlike kind first, then SHOS at index 2, PROC at 3
    // and 4, and MEMO at 5. The tests below rely on these indices.
    TestMachine t(smallConfig(2));
    giveState(t, stateRows()[0]);
    return encodeImage(captureImage(*t.machine, {}));
}

std::string refusal(const std::vector<uint8_t>& f) {
    MachineImage image;
    std::string error;
    // A word no refusal uses, so that success and failure can be compared as one string.
    if (decodeImage(f.data(), f.size(), image, error)) return "accepted";
    return error;
}

TEST(MachineImage, TruncatedAtAnySectionBoundaryOrInsideIsRefused) {
    std::vector<uint8_t> f = validFile();
    std::vector<size_t> starts = sectionStarts(f);
    // Four sections that occur once, one PROC for each of the two processors, and the end of the
    // file.
    ASSERT_EQ(starts.size(), 4u + 2u + 1u);
    ASSERT_EQ(starts.back(), f.size());
    for (size_t i = 0; i + 1 < starts.size(); ++i)
        for (size_t cut : {starts[i], starts[i] + 5, starts[i + 1] - 1}) {
            // The cuts fall before a section, within its 12-byte header, and one byte short of its
            // end.
            std::vector<uint8_t> shorter(f.begin(), f.begin() + cut);
            EXPECT_NE(refusal(shorter).find("it is truncated"), std::string::npos)
                << "cut at " << cut << ": " << refusal(shorter);
        }
    // One byte less than the file header is a different refusal: nothing can be said yet about
    // sections.
    EXPECT_EQ(refusal(std::vector<uint8_t>(f.begin(), f.begin() + 31)), "it is not a machine image");
    EXPECT_EQ(refusal(f), "accepted");
}

TEST(MachineImage, DamagedFilesAreRefusedWithTheirReason) {
    const std::vector<uint8_t> good = validFile();
    const std::vector<size_t> s = sectionStarts(good);
    const size_t proc1 = s[3], memory = s[5];
    struct Case {
        const char* damage;
        std::function<void(std::vector<uint8_t>&)> apply;
        // Only the beginning of the message, since some go on with details.
        const char* reason;
    };
    // The header carries no checksum, so its words are changed without resum: the version at 8,
    // main memory in KB at 12, another memory size at 16 and the processor count at 24.
    const Case cases[] = {
        {"wrong magic", [](auto& f) { f[0] = 'X'; }, "it is not a machine image"},
        {"another version", [](auto& f) { putWord(f, 8, 3); },
         "it is a machine image of version 3, and only versions 1 and 2 can be loaded"},
        {"main memory too small", [](auto& f) { putWord(f, 12, 100); },
         "its machine sizes do not fit: The Acorn must have at least 256k ram"},
        {"65 processors", [](auto& f) { putWord(f, 24, 65); },
         "its machine sizes do not fit: Nimbrel only allows 1 to 64 processors"},
        {"sizes beyond 4 GB", [](auto& f) { putWord(f, 16, 0x7FFFFFFF); },
         "its machine sizes do not fit: Main memory, screen memory and high ROM together must stay below 4 GB"},
        {"a processor more than it holds", [](auto& f) { putWord(f, 24, 3); }, "it has 6 sections where"},
        {"a section longer than the file", [&](auto& f) { putWord(f, memory + 4, 1u << 30); },
         "it is truncated: section 'MEMO' is longer than the file"},
        {"a flipped byte in memory", [&](auto& f) { f[memory + 30] ^= 1; },
         "it is corrupt: the checksum of section 'MEMO' does not match"},
        {"sections swapped", [&](auto& f) { std::memcpy(f.data() + s[0], "EXTI", 4); },
         "it is corrupt: section 1 is 'EXTI' where 'ROMS' belongs"},
        {"a run state no saved processor has",
         [&](auto& f) {
             // The second word of the contents. StepRequest is a valid RunState, but a request in
             // passing and not a state that is saved.
             putWord(f, proc1 + 12 + 4, uint32_t(RunState::StepRequest));
             resum(f, proc1);
         },
         "it is corrupt: section 'PROC' is wrong: a run state is not one a saved processor can be in"},
        {"an exception of no kind",
         [&](auto& f) {
             // Past 20 bytes and 26 words, as many as the banked registers giveState fills (15 + 7
             // + 2 + 2), and one word more.
             putWord(f, proc1 + 12 + 20 + 26 * 4 + 4, 7);
             resum(f, proc1);
         },
         "it is corrupt: section 'PROC' is wrong: a pending exception is of no kind"},
        {"a line in progress neither 0 nor 1",
         [&](auto& f) {
             // s[4] is where the first PROC ends. Its last two words are the line in progress and
             // the characters taken, so this is the former.
             putWord(f, s[4] - 8, 2);
             resum(f, proc1);
         },
         "it is corrupt: section 'PROC' is wrong: a line in progress is marked neither 0 nor 1"},
        {"a line of fewer than no characters",
         [&](auto& f) {
             // All bits set, which reads back as -1 in a signed count.
             putWord(f, s[4] - 4, uint32_t(-1));
             resum(f, proc1);
         },
         "it is corrupt: section 'PROC' is wrong: a line in progress has fewer than no characters"},
        {"a mouse button pressed that is not one",
         [&](auto& f) {
             // The last word of SHOS holds the buttons pressed. Three bits allow 0 to 7, so 8 is
             // the first value refused.
             putWord(f, s[3] - 4, 8);
             resum(f, s[2]);
         },
         "it is corrupt: section 'SHOS' is wrong: the mouse buttons pressed are not three bits"},
        {"a screen of no mode",
         [&](auto& f) {
             putWord(f, s[2] + 12, 641);
             resum(f, s[2]);
         },
         "it is corrupt: section 'SHOS' is wrong: the screen is of no screen mode"},
        {"memory of another size",
         [&](auto& f) {
             // The first word of the contents gives the memory's size. The section's own length
             // stays right, so only the comparison with the header's sizes can fail.
             putWord(f, memory + 12, 4096);
             resum(f, memory);
         },
         "it is corrupt: section 'MEMO' is wrong: the memory is not of the machine's size"},
        {"bytes after the last section", [](auto& f) { f.push_back(0); },
         "it is corrupt: the file goes on after its last section"},
    };
    for (const Case& c : cases) {
        // Each damage starts from a good copy, so no case sees the one before.
        std::vector<uint8_t> f = good;
        c.apply(f);
        EXPECT_EQ(refusal(f).substr(0, std::strlen(c.reason)), c.reason) << c.damage << ": " << refusal(f);
    }
}

// A file of version 1, as the writer before made it: without the buttons
// pressed since the last read (the end of SHOS) and a line in progress (the
// end of each PROC).
std::vector<uint8_t> asVersionOne(const std::vector<uint8_t>& f) {
    std::vector<uint8_t> old = f;
    std::vector<size_t> s = sectionStarts(f);
    // Leaves out the end entry and the four sections that are not PROC: 7 - 1 - 4 = 2.
    size_t processors = s.size() - 1 - 4;
    for (size_t i = 2 + processors; i >= 2; --i) {  // from the last PROC back to SHOS, so the offsets hold
        // SHOS loses one word, the buttons pressed; each PROC loses two, the line in progress and
        // the characters taken.
        size_t dropped = i == 2 ? 4 : 8;
        old.erase(old.begin() + long(s[i + 1] - dropped), old.begin() + long(s[i + 1]));
        // The length must be lowered before resum, which reads it to know what to sum.
        putWord(old, s[i] + 4, wordAt(old, s[i] + 4) - uint32_t(dropped));
        resum(old, s[i]);
    }
    putWord(old, 8, 1);
    return old;
}

TEST(MachineImage, AVersionOneFileLoadsWithoutWhatItDidNotHold) {
    TestMachine t(smallConfig(2));
    giveState(t, stateRows()[0]);
    MachineImage image = captureImage(*t.machine, {});
    // Both must be nonzero in the original, or their absence from the old file could not be told.
    ASSERT_NE(image.shared.mousePressed, 0);
    ASSERT_NE(image.processors[0].lineInProgress, 0);
    MachineImage read;
    std::string error;
    std::vector<uint8_t> old = asVersionOne(encodeImage(image));
    ASSERT_TRUE(decodeImage(old.data(), old.size(), read, error)) << error;
    // What version 1 lacks is expected to load as zero, and everything else unchanged.
    image.shared.mousePressed = 0;
    for (ProcessorImage& p : image.processors) p.lineInProgress = p.lineTaken = 0;
    EXPECT_TRUE(read == image);
}

TEST(MachineImage, AFileThatIsNotThereOrNotAnImageLeavesTheMachineAlone) {
    TestMachine t(smallConfig(1));
    giveState(t, stateRows()[1]);
    MachineImage before = captureImage(*t.machine, {});
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "nimbrel-image-test";
    std::filesystem::create_directories(dir);
    std::string notImage = (dir / "text.acn").string();
    ASSERT_TRUE(t.host.writeFile(notImage, reinterpret_cast<const uint8_t*>("hello"), 5));
    // Three ways to fail: a file with other contents, no file at all, and a directory.
    for (const std::string& path : {notImage, (dir / "missing.acn").string(), dir.string()}) {
        MachineImage image;
        std::string error;
        EXPECT_FALSE(readImageFile(t.host, path, image, error)) << path;
        EXPECT_FALSE(error.empty());
    }
    EXPECT_TRUE(captureImage(*t.machine, {}) == before);
    std::filesystem::remove_all(dir);
}

// A file of gigabytes (sparse: it costs no disk) is judged by its header
// and the longest image that header allows; the rest is never read, and
// the reason given is the one for the whole file.
TEST(MachineImage, AHugeFileIsJudgedWithoutReadingPastTheLongestImage) {
    const std::vector<uint8_t> image = validFile();
    const std::filesystem::path path = tempPath("nimbrel-huge-image.acn");
    struct Row {
        const char* what;
        bool withImage;
        uint64_t size;
        const char* reason;  // empty: loaded
    };
    const Row rows[] = {
        {"2 GB of zeros", false, 2ull << 30, "it is not a machine image"},
        {"an image and 3 GB after it", true, image.size() + (3ull << 30),
         "it is corrupt: the file goes on after its last section"},
        {"the image alone", true, image.size(), ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        {
            // The inner block closes the stream, so that all is written out before the file is
            // resized.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            if (row.withImage) out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        }
        // Grows the file with zeros, which is the whole content of the first row. The row with the
        // image alone keeps its size.
        std::filesystem::resize_file(path, row.size);
        // A new host for each row, so that bytesRead counts this row's reading only.
        CapturingHost host;
        MachineImage loaded;
        std::string error;
        bool ok = readImageFile(host, path.string(), loaded, error);
        EXPECT_EQ(ok, *row.reason == '\0') << error;
        EXPECT_EQ(error, row.reason);
        EXPECT_LT(host.bytesRead(), 16u << 20) << "read far past what a machine of 1248 KB can hold";
        if (ok) {
            EXPECT_EQ(encodeImage(loaded), image);
        }
    }
    std::filesystem::remove(path);
}

// --- saving a running machine --------------------------------------------------

TEST(MachineImage, SavingHoldsThreadsStillAndLetsThemGoOnAsTheyWere) {
    TestMachine t(smallConfig(3), Threading::HostThreads);
    t.loadImage("count_loop", 0x8000);
    t.loadImage("exit_sum", 0x9000);
    // Set while paused; the continue request hands them to the threads.
    for (int n = 1; n <= 2; ++n) {
        // R15 runs 8 bytes ahead of the instruction being executed, so processor 1 begins at
        // 0x8000 with 0x8008 and processor 2 at 0x9000 with 0x9008. The mode bits are 0, user
        // mode.
        t.cpu(n).r15 = (0x8000u + 0x1000u * (n - 1) + 8) & PcMask;
        t.cpu(n).pcWritten = 0;
        t.machine->continueProcessor(n);
    }
    while (t.cpu(2).runState.load() != RunState::Halted) t.host.sleepFor(1);

    std::string path = (std::filesystem::temp_directory_path() / "nimbrel-hold-test.acn").string();
    std::string error;
    // Saved while processor 1 is counting on its own thread, processor 2 has halted and processor
    // 3 was never started.
    ASSERT_TRUE(saveImageFile(*t.machine, {}, path, error)) << error;
    EXPECT_EQ(t.cpu(2).runState.load(), RunState::Halted) << "a halted processor stays halted";
    EXPECT_EQ(t.cpu(3).runState.load(), RunState::Paused);
    MachineImage image;
    ASSERT_TRUE(readImageFile(t.host, path, image, error)) << error;
    // The image records what the processor was doing, not that it was held still for the save.
    EXPECT_EQ(image.processors[0].runState, RunState::Running);
    EXPECT_EQ(image.processors[1].runState, RunState::Halted);
    EXPECT_EQ(image.processors[2].runState, RunState::Paused);
    // R0 at the moment of the save; the loop below waits for the live register to pass it.
    uint32_t counted = image.processors[0].userBank[0];
    bool wentOn = false;
    for (int tries = 0; tries < 500 && !wentOn; ++tries) {
        t.host.sleepFor(2);
        // Paused for each look, so that the register is not read while its thread writes it, then
        // continued for the next try. The 500 tries of 2 ms bound the wait to about a second of
        // sleeping.
        t.machine->pauseProcessor(1);
        wentOn = t.cpu(1).userBank[0] > counted;
        t.machine->continueProcessor(1);
    }
    EXPECT_TRUE(wentOn) << "the running processor goes on";
    t.machine->stopAll();
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace nimbrel::test
