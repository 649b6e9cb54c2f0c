// Recordings: every event kind comes back from its file exactly as it was
// written, streamed or encoded whole; a damaged or cut file is refused with
// its reason and changes nothing; the state hash sees every register and
// memory byte and nothing else.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <tuple>

#include "machine/LittleEndian.h"
#include "machine/MachineImage.h"
#include "machine/Recording.h"
#include "machine/StateHash.h"
#include "os/Keyboard.h"
#include "tests/support/TestMachine.h"

namespace nimbrel::test {
namespace {

// Builds small recordings of a two-processor or one-processor machine, turns them into bytes
// through the streaming writer or the whole-file encoder, and reads them back whole, cut short or
// damaged. The damage tests find a record with recordOffsets, patch it with putWord and, where a
// later rule is under test, repair its checksum with fixChecksum so that the reader gets as far as
// that rule. The refusal helper also checks that a refused file leaves the reader's outputs alone.
// The last tests change one part of a machine at a time and compare its state hash with the hash
// taken before.
constexpr size_t HeaderBytes = 28, RecordHeaderBytes = 14;

// A start machine with something in its registers and memory.
MachineImage startImage(int processors = 2) {
    // The machine is local: it lives just long enough to be captured, and its image is what the
    // tests keep.
    TestMachine t(smallConfig(processors));
    // Each processor gets its own value, 0x301 and 0x302, so swapping the two would show in a
    // comparison.
    for (int n = 1; n <= processors; ++n) t.cpu(n).userBank[3] = 0x300u + n;
    t.machine->bytes()[0x8000] = 0xEA;
    return captureImage(*t.machine, {});
}

// The ints narrow to bytes, so a value outside 0 to 255 would come out modulo 256.
std::vector<uint8_t> bytesOf(std::initializer_list<int> values) { return {values.begin(), values.end()}; }

// One event of every kind (two of the kinds that end two ways), at points
// that go forward, some at the same count.
std::vector<RecordedEvent> everyKind() {
    // The counts must not go down, or the writer refuses the list. The values sit at edges on
    // purpose: a negative mouse position, a zero byte inside file data, an empty load, and a count
    // of 2 to the 40th, which needs more than 32 bits.
    return {
        {{0, 1}, KeyPress{0x41}},
        {{0, 2}, KeyRelease{0x41}},
        {{10, 1}, KeyQueued{255}},
        {{10, 1}, MouseInput{-5, 700, 5}},
        {{25, 2}, FileLoad{"$.Data", true, bytesOf({1, 2, 3, 0, 255})}},
        {{25, 2}, FileLoad{"Missing", false, {}}},
        {{40, 1}, FileSave{"Out", true, ""}},
        {{41, 2}, FileSave{"../x", false, "Can't open file for writing"}},
        {{50, 1}, MemoryWrite{0x8000, bytesOf({0xEA, 0, 0, 0})}},
        {{50, 2}, RegisterWrite{2, 15, 0x0C008003}},
        {{60, 1}, MachineReset{}},
        {{60, 1}, RomRowLoaded{3, 0x10000, bytesOf({9, 8, 7})}},
        {{70, 2}, ProcessorContinued{2}},
        {{1ull << 40, 1}, ProcessorPaused{1}},
    };
}

// The checks suit the list from everyKind: eventsBefore 3 puts the second check between the two
// events at {10, 1}, and 12 puts the third just before the event at {70, 2}. With a shorter list
// the result serves for comparing but not for encoding, since those positions would not exist.
Recording recordingOf(const MachineImage& image, std::vector<RecordedEvent> events) {
    Recording r;
    // The start image is held in its encoded form, the same bytes that go into the file after the
    // header.
    r.startImage = encodeImage(image);
    r.events = std::move(events);
    r.checks = {{{0, 1}, 0, 5}, {{10, 1}, 3, 0x0123456789ABCDEFull}, {{60, 2}, 12, 42}};
    // The end lies 5 instructions past the last event of everyKind, so the points still go
    // forward.
    r.end = {(1ull << 40) + 5, 2};
    return r;
}

// Overwrites four bytes, lowest first, and never grows the file: at + 4 must not pass its size.
// The value 6 at offset 16 gives 6, 0, 0, 0.
void putWord(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
}

// The offsets of the records after the start image, in file order.
std::vector<size_t> recordOffsets(const std::vector<uint8_t>& f) {
    std::vector<size_t> offsets;
    // Takes the low word of the image length; the high word, at offset 24, is taken to be zero.
    size_t at = HeaderBytes + littleWord(f.data() + 20);
    while (at < f.size()) {
        offsets.push_back(at);
        // A record is its header, its payload and a 4-byte checksum, so one with a 12-byte payload
        // moves on by 14 + 12 + 4 = 30. The header of each record must be whole, as its length is
        // read at offset 10; a last record cut in its checksum still gives the right offsets,
        // because the step then just passes the end.
        at += RecordHeaderBytes + littleWord(f.data() + at + 10) + 4;
    }
    return offsets;
}

// Makes the checksum of the record at `at` right again after a change.
void fixChecksum(std::vector<uint8_t>& f, size_t at) {
    // The length is read from the record as it now stands, so a change to the length or an
    // inserted byte must be made before this call. The sum covers header and payload, not itself.
    uint32_t length = littleWord(f.data() + at + 10);
    putWord(f, at + RecordHeaderBytes + length, uint32_t(crc32(0, f.data() + at, uInt(RecordHeaderBytes + length))));
}

TEST(Recording, EveryEventKindComesBackFromAStreamedFile) {
    MachineImage image = startImage();
    Recording expected = recordingOf(image, everyKind());
    // Sized from the variant itself, so a kind added to EventData without an event in everyKind
    // fails here instead of going untested.
    std::vector<bool> kinds(std::variant_size_v<EventData>);
    for (const RecordedEvent& e : expected.events) kinds[e.data.index()] = true;
    for (size_t k = 0; k < kinds.size(); ++k) EXPECT_TRUE(kinds[k]) << "no event of kind " << k + 1;

    std::filesystem::path path = tempPath("recording-round-trip.nrec");
    RecordingWriter writer;
    ASSERT_TRUE(writer.open(path.string(), image, 4096)) << writer.error();
    size_t check = 0;
    // Runs one step past the last event so that a check placed after all events would still be
    // written.
    for (size_t e = 0; e <= expected.events.size(); ++e) {
        // appendCheck is not told how many events came before it, so the order of the calls has to
        // carry that. With eventsBefore 0, 3 and 12, the checks go in before the first event,
        // after the third and after the twelfth.
        for (; check < expected.checks.size() && expected.checks[check].eventsBefore == e; ++check)
            ASSERT_TRUE(writer.appendCheck(expected.checks[check].at, expected.checks[check].hash)) << writer.error();
        if (e < expected.events.size()) {
            ASSERT_TRUE(writer.appendEvent(expected.events[e])) << writer.error();
        }
    }
    // A check whose eventsBefore was out of order or beyond the events would have been left out by
    // the loop above.
    ASSERT_EQ(check, expected.checks.size());
    ASSERT_TRUE(writer.finish(expected.end)) << writer.error();
    EXPECT_EQ(writer.eventCount(), expected.events.size());
    EXPECT_EQ(writer.checkCount(), expected.checks.size());

    CapturingHost host;
    Recording read;
    MachineImage start;
    std::string error;
    ASSERT_TRUE(readRecordingFile(host, path.string(), read, start, error)) << error;
    // This compares eventsBefore too, which the reader can know only from where each check stands
    // among the records.
    EXPECT_EQ(read, expected);
    EXPECT_EQ(start, image);

    // The whole-file encoder gives a file the reader takes back the same.
    std::vector<uint8_t> whole = encodeRecording(expected);
    Recording again;
    ASSERT_TRUE(decodeRecording(whole.data(), whole.size(), again, start, error)) << error;
    EXPECT_EQ(again, expected);
    std::filesystem::remove(path);
}

// The bytes docs/recording.md gives: the header, then each record's kind,
// processor, instructions, payload length, payload and CRC-32.
TEST(Recording, TheFileHoldsTheDocumentedBytes) {
    Recording r;
    r.startImage = encodeImage(startImage());
    // The bytes of the count all differ, so a wrong byte order or a shortened field can't pass
    // unnoticed. The negative x shows the sign being carried: -2 is FE FF FF FF.
    r.events = {{{0x0102030405060708ull, 2}, MouseInput{-2, 0x300, 5}}};
    r.checks = {{{0x0102030405060708ull, 2}, 1, 0x1122334455667788ull}};
    r.end = {0x0102030405060709ull, 1};
    std::vector<uint8_t> f = encodeRecording(r);
    const size_t image = r.startImage.size();
    // Three records follow the image, of 30, 26 and 34 bytes; the end's 16-byte payload is the
    // number of events and the number of checks, 8 bytes each.
    ASSERT_EQ(f.size(), HeaderBytes + image + (14 + 12 + 4) + (14 + 8 + 4) + (14 + 16 + 4));
    EXPECT_EQ(std::string(f.begin(), f.begin() + 8), "NIMBRREC");
    EXPECT_EQ(littleWord(&f[8]), 2u);
    EXPECT_EQ(littleWord(&f[12]), r.slice);
    EXPECT_EQ(littleWord(&f[16]), 0u);
    // The image length is 64 bits wide: this is its low word, and the word at 24 its high one.
    EXPECT_EQ(littleWord(&f[20]), image);
    EXPECT_EQ(littleWord(&f[24]), 0u);
    EXPECT_TRUE(std::equal(r.startImage.begin(), r.startImage.end(), f.begin() + HeaderBytes));
    // Each record's kind, processor, instructions and payload length, then
    // its payload.
    const std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> records = {
        {{4, 2, 8, 7, 6, 5, 4, 3, 2, 1, 12, 0, 0, 0}, {0xFE, 0xFF, 0xFF, 0xFF, 0, 3, 0, 0, 5, 0, 0, 0}},
        {{0x80, 2, 8, 7, 6, 5, 4, 3, 2, 1, 8, 0, 0, 0}, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
        {{0xFF, 1, 9, 7, 6, 5, 4, 3, 2, 1, 16, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
    };
    std::vector<size_t> at = recordOffsets(f);
    ASSERT_EQ(at.size(), records.size());
    for (size_t i = 0; i < at.size(); ++i) {
        // Header and payload are joined because the checksum runs over both; it is then expected
        // directly behind them.
        std::vector<uint8_t> expected = records[i].first;
        expected.insert(expected.end(), records[i].second.begin(), records[i].second.end());
        std::vector<uint8_t> actual(f.begin() + long(at[i]), f.begin() + long(at[i] + expected.size()));
        EXPECT_EQ(actual, expected) << "record " << i;
        EXPECT_EQ(littleWord(&f[at[i] + expected.size()]), uint32_t(crc32(0, &f[at[i]], uInt(expected.size()))))
            << "record " << i;
    }
}

TEST(Recording, AnUnfinishedFileHoldsEveryAppendAndIsRefusedAsTruncated) {
    MachineImage image = startImage(1);
    std::filesystem::path path = tempPath("recording-unfinished.nrec");
    RecordingWriter writer;
    // The writer is deliberately never finished, so the file has no end record.
    ASSERT_TRUE(writer.open(path.string(), image, 4096)) << writer.error();
    ASSERT_TRUE(writer.appendEvent({{5, 1}, KeyPress{13}}));
    ASSERT_TRUE(writer.appendCheck({9, 1}, 7));
    ASSERT_TRUE(writer.appendEvent({{9, 1}, KeyRelease{13}}));

    // Read while the writer still has it open, as after a crash.
    CapturingHost host;
    Recording read;
    MachineImage start;
    std::string error;
    EXPECT_FALSE(readRecordingFile(host, path.string(), read, start, error));
    // Two events were read, so the missing record is named as the third event; the check does not
    // count towards that number.
    EXPECT_EQ(error, "truncated at event 3");
    // Kept as far as it goes.
    ASSERT_TRUE(readRecordingFile(host, path.string(), read, start, error, Unfinished::KeepWholeRecords)) << error;
    EXPECT_FALSE(read.finished);
    EXPECT_EQ(read.events, (std::vector<RecordedEvent>{{{5, 1}, KeyPress{13}}, {{9, 1}, KeyRelease{13}}}));
    EXPECT_EQ(read.checks, (std::vector<StateCheck>{{{9, 1}, 1, 7}}));
    // With no end record, the end becomes the point of the last whole record.
    EXPECT_EQ(read.end, (RunPoint{9, 1}));
    EXPECT_EQ(start, image);
    std::vector<uint8_t> bytes(size_t(std::filesystem::file_size(path)));
    ASSERT_EQ(host.readFile(path.string(), bytes.data(), bytes.size()), int64_t(bytes.size()));
    // Two events and a check are already in the file though the writer still holds it open, so
    // each append has reached it without waiting for finish.
    EXPECT_EQ(recordOffsets(bytes).size(), 3u);
    std::filesystem::remove(path);
}

TEST(Recording, TheWriterRefusesWhatItsReaderWouldRefuse) {
    struct Row {
        const char* name;
        std::vector<RecordedEvent> events;
        const char* error;
    };
    // The messages tell two faults apart: "its processor" is the one in the event's point, "the
    // processor" the one in its data. The last row has a valid point and a bad 0 in the data.
    const std::vector<Row> rows = {
        {"counts going back", {{{10, 1}, KeyPress{1}}, {{9, 1}, KeyPress{2}}}, "event 2 out of order"},
        {"a processor the machine lacks",
         {{{0, 3}, KeyPress{1}}},
         "event 1: its processor is not one of the machine's"},
        {"a register above 15", {{{0, 1}, RegisterWrite{1, 16, 0}}}, "event 1: the register number is above 15"},
        {"a continue of no processor",
         {{{0, 1}, ProcessorContinued{0}}},
         "event 1: the processor is not one of the machine's"},
    };
    // Two processors, which is what makes processor 3 a missing one.
    MachineImage image = startImage();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::path path = tempPath("recording-refused.nrec");
        RecordingWriter writer;
        ASSERT_TRUE(writer.open(path.string(), image, 4096));
        bool all = true;
        // The append stands left of the && so that it is still called after an earlier refusal.
        for (const RecordedEvent& e : row.events) all = writer.appendEvent(e) && all;
        EXPECT_FALSE(all);
        EXPECT_EQ(writer.error(), row.error);
        EXPECT_FALSE(writer.finish({100, 1}));  // a failed writer stays failed
        std::filesystem::remove(path);
    }
}

TEST(Recording, TheWriterSaysWhyItCannotOpen) {
    // The first path exists but is a device; the second lies in a folder that does not exist.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"/dev/null", "it is not a regular file"},
        {tempPath("no-such-folder").string() + "/a.nrec", "the file cannot be created"},
    };
    MachineImage image = startImage(1);
    for (const auto& [path, reason] : rows) {
        RecordingWriter writer;
        EXPECT_FALSE(writer.open(path, image, 4096)) << path;
        EXPECT_EQ(writer.error(), reason) << path;
        // Appending to a writer that never opened must fail without replacing the reason already
        // given.
        EXPECT_FALSE(writer.appendEvent({{0, 1}, MachineReset{}}));
        EXPECT_EQ(writer.error(), reason) << "the first reason is kept";
    }
}

// A small file: the start image, three events, a check and the end.
std::vector<uint8_t> smallFile() {
    Recording r;
    r.startImage = encodeImage(startImage());
    r.events = {{{3, 1}, KeyPress{65}},
                {{8, 2}, FileLoad{"F", true, bytesOf({1, 2, 3, 4})}},
                {{8, 2}, MemoryWrite{0x100, bytesOf({5})}}};
    // The 2 puts the check between events 2 and 3, which share its point {8, 2}, so its place
    // can't be told from the points alone.
    r.checks = {{{8, 2}, 2, 99}};
    r.end = {20, 1};
    return encodeRecording(r);
}

// What the reader says of the first `size` bytes of `file`.
std::string refusal(const std::vector<uint8_t>& file, size_t size) {
    // Static because this function runs once for each cut of a file, and building the image takes
    // a whole test machine.
    static const Recording kept = recordingOf(startImage(1), {{{1, 1}, KeyPress{7}}});
    Recording recording = kept;
    MachineImage start, keptStart;
    // An unlikely value marks the image, so a reader that had reset it or filled it in would be
    // caught.
    keptStart.mainMemoryKB = 12345;
    start = keptStart;
    std::string error;
    // The outputs are not compared for an accepted file, since they are then meant to change.
    if (decodeRecording(file.data(), size, recording, start, error)) return "accepted";
    // Nothing changes when a file is refused.
    EXPECT_EQ(recording, kept);
    EXPECT_EQ(start, keptStart);
    EXPECT_FALSE(error.empty());
    return error;
}

TEST(Recording, AFileCutAnywhereIsRefusedNamingWhereItEnds) {
    const std::vector<uint8_t> file = smallFile();
    // The uncut file must pass first, or the refusals below would prove nothing about cutting.
    ASSERT_EQ(refusal(file, file.size()), "accepted");
    const size_t imageEnd = HeaderBytes + littleWord(file.data() + 20);
    const std::vector<size_t> records = recordOffsets(file);
    // The records in file order: events 1 and 2, the check (at the point of
    // events 2 and 3, between them), event 3, the end. A cut inside a record
    // names it; a cut in front of one (its kind unread) names the next
    // event.
    const std::vector<std::string> inside = {"event 1", "event 2", "check 1", "event 3", "its end"};
    // A cut in front of the check gives "event 3", because two events are whole and nothing shows
    // that a check came next. A cut in front of the end gives "event 4" for the same reason.
    const std::vector<std::string> before = {"event 1", "event 2", "event 3", "event 3", "event 4"};
    ASSERT_EQ(records.size(), inside.size());
    for (size_t size = 0; size < file.size(); ++size) {
        std::string expected;
        if (size < 8)
            expected = "not a recording";
        else if (size < HeaderBytes)
            expected = "truncated in its header";
        else if (size < imageEnd)
            expected = "truncated in its start image";
        else {
            // Finds the last record that starts at or before the cut. A cut exactly at its start
            // leaves none of it, so the name comes from `before`; one byte further on it comes
            // from `inside`.
            size_t r = 0;
            while (r + 1 < records.size() && records[r + 1] <= size) ++r;
            expected = "truncated at " + (size == records[r] ? before[r] : inside[r]);
        }
        ASSERT_EQ(refusal(file, size), expected) << "cut at " << size << " of " << file.size();
    }
}

TEST(Recording, AFileCutAmongItsRecordsCanBeKeptAsFarAsItIsWhole) {
    const std::vector<uint8_t> file = smallFile();
    Recording full;
    MachineImage start;
    std::string error;
    ASSERT_TRUE(decodeRecording(file.data(), file.size(), full, start, error)) << error;
    ASSERT_EQ(full.events.size(), 3u);
    ASSERT_EQ(full.checks.size(), 1u);
    std::vector<size_t> ends = recordOffsets(file);
    // A record ends where the next one starts, so dropping the first offset and adding the file
    // size turns starts into ends.
    ends.erase(ends.begin());
    ends.push_back(file.size());  // where each record ends: events 1, 2, check 1, event 3, the end
    // What the records up to each end hold: events, checks, the last point.
    const std::vector<std::tuple<size_t, size_t, RunPoint>> whole = {
        {1, 0, full.events[0].at}, {2, 0, full.events[1].at}, {2, 1, full.checks[0].at}, {3, 1, full.events[2].at}};
    // Starts at the first record: a cut in the header or the start image leaves no machine to
    // replay from.
    for (size_t size = recordOffsets(file)[0]; size < file.size(); ++size) {
        // Counts the records whole at this size. The last end is the file size, which the cut
        // never reaches, so n is at most 4 and whole[n - 1] stays in range.
        size_t n = 0;
        while (ends[n] <= size) ++n;
        Recording expected = full;
        expected.finished = false;
        // With no whole record the end is count 0 on processor 1. A cut inside event 3 has n = 3:
        // two events, one check, and the check's point as the end.
        auto [events, checks, end] = n == 0 ? std::tuple<size_t, size_t, RunPoint>{0, 0, {0, 1}} : whole[n - 1];
        expected.events.resize(events);
        expected.checks.resize(checks);
        expected.end = end;
        Recording read;
        ASSERT_TRUE(decodeRecording(file.data(), size, read, start, error, Unfinished::KeepWholeRecords))
            << "cut at " << size << ": " << error;
        ASSERT_EQ(read, expected) << "cut at " << size;
    }
    // A damaged record is refused still.
    std::vector<uint8_t> damaged(file.begin(), file.end() - 3);
    // Flips a bit in event 2's payload and leaves its checksum stale. The three bytes missing at
    // the tail would be forgiven on their own; a bad record in the middle is not.
    damaged[recordOffsets(file)[1] + RecordHeaderBytes] ^= 1;
    Recording read;
    EXPECT_FALSE(decodeRecording(damaged.data(), damaged.size(), read, start, error, Unfinished::KeepWholeRecords));
    EXPECT_EQ(error, "event 2: checksum does not match");
}

TEST(Recording, DamagedFilesAreRefusedWithTheirReason) {
    const std::vector<uint8_t> good = smallFile();
    const std::vector<size_t> at = recordOffsets(good);  // events 1, 2, check 1, event 3, end
    const size_t image = HeaderBytes;
    struct Row {
        const char* name;
        // Works on a copy of the good file; the offsets in `at` are those of the undamaged file.
        std::function<void(std::vector<uint8_t>&)> damage;
        std::string error;
    };
    // Rows that call fixChecksum aim at a rule tested after the checksum. The header rows have no
    // record checksum to repair, and "a changed byte" leaves it wrong on purpose.
    const std::vector<Row> rows = {
        {"empty", [](auto& f) { f.clear(); }, "not a recording"},
        {"wrong magic", [](auto& f) { f[7] = 'X'; }, "not a recording"},
        {"a future version", [](auto& f) { putWord(f, 8, 3); }, "unsupported version 3"},
        {"no pass length", [](auto& f) { putWord(f, 12, 0); }, "its pass length 0 is not 1 to 1000000"},
        {"unknown flags", [](auto& f) { putWord(f, 16, 6); }, "its flags 6 are not known"},
        {"a pass too long", [](auto& f) { putWord(f, 12, 1000001); }, "its pass length 1000001 is not 1 to 1000000"},
        {"an image longer than the file", [](auto& f) { putWord(f, 24, 1); }, "truncated in its start image"},
        {"a corrupted start image", [&](auto& f) { f[image + 40] ^= 1; },
         "its start image is refused: it is corrupt: the checksum of section 'ROMS' does not match"},
        {"an event count that lies",
         [&](auto& f) {
             // The end's payload starts with its event count, so this claims 4 where the file has
             // 3.
             putWord(f, at[4] + RecordHeaderBytes, 4);
             fixChecksum(f, at[4]);
         },
         "it says it holds 4 events and 1 checks, and it holds 3 and 1"},
        {"counts going backwards",
         [&](auto& f) {
             // Offset 2 in a record is the low word of its count: event 2 drops from 8 to 2, below
             // event 1's 3.
             putWord(f, at[1] + 2, 2);
             fixChecksum(f, at[1]);
         },
         "event 2 out of order"},
        {"a check going backwards",
         [&](auto& f) {
             // Moves the check from 8 to 7, behind event 2 at 8.
             putWord(f, at[2] + 2, 7);
             fixChecksum(f, at[2]);
         },
         "check 1 out of order"},
        {"an unknown kind",
         [&](auto& f) {
             f[at[1]] = 40;
             fixChecksum(f, at[1]);
         },
         "event 2: unknown kind 40"},
        {"an oversized record length", [&](auto& f) { putWord(f, at[1] + 10, 0xFFFFFFF0); }, "truncated at event 2"},
        {"an oversized name length",
         [&](auto& f) {
             // The payload opens with the name's length. So close to 2 to the 32nd, adding 16 in
             // 32 bits would wrap to 0 and seem to fit.
             putWord(f, at[1] + RecordHeaderBytes, 0xFFFFFFF0);
             fixChecksum(f, at[1]);
         },
         "event 2: a length runs past the end of its record"},
        {"a changed byte", [&](auto& f) { f[at[1] + RecordHeaderBytes + 4] ^= 0x20; },
         "event 2: checksum does not match"},
        {"a processor the machine lacks",
         [&](auto& f) {
             f[at[0] + 1] = 3;
             fixChecksum(f, at[0]);
         },
         "event 1: its processor is not one of the machine's"},
        {"a flag neither 0 nor 1",
         [&](auto& f) {
             f[at[1] + RecordHeaderBytes + 4 + 1] = 2;  // FileLoad: name "F", then the read flag
             fixChecksum(f, at[1]);
         },
         "event 2: a flag is neither 0 nor 1"},
        {"memory written past its end",
         [&](auto& f) {
             // Event 3 is the fourth record, as the check comes before it. Its payload opens with
             // the address, and the one byte written there lies far outside the memory.
             putWord(f, at[3] + RecordHeaderBytes, 0xFFFFFFFF);
             fixChecksum(f, at[3]);
         },
         "event 3: the bytes run past the memory"},
        {"a check of the wrong length",
         [&](auto& f) {
             // The extra byte, the new length and the checksum must come in this order, since the
             // checksum is found and computed from the length. Later records shift by one, but
             // at[2] still holds.
             f.insert(f.begin() + long(at[2] + RecordHeaderBytes), 0);
             putWord(f, at[2] + 10, 9);
             fixChecksum(f, at[2]);
         },
         "check 1: it is not 8 bytes long"},
        {"bytes after its end", [](auto& f) { f.push_back(0); }, "bytes follow its end"},
    };
    for (const Row& row : rows) {
        std::vector<uint8_t> f = good;
        row.damage(f);
        EXPECT_EQ(refusal(f, f.size()), row.error) << row.name;
    }
}

// --- the state hash ----------------------------------------------------------

// The register cells of processor p, each to be changed in turn.
std::vector<uint32_t*> registerCells(Processor& p) {
    // The pointers lead into p itself, so p must stay where it is while they are used.
    std::vector<uint32_t*> cells = {&p.r15};
    for (uint32_t& r : p.userBank) cells.push_back(&r);
    for (uint32_t& r : p.fiqBank) cells.push_back(&r);
    for (uint32_t& r : p.irqBank) cells.push_back(&r);
    for (uint32_t& r : p.svcBank) cells.push_back(&r);
    return cells;
}

TEST(StateHash, ChangesWithEveryRegisterOfEveryProcessor) {
    TestMachine t(smallConfig(3));
    const uint64_t base = stateHash(*t.machine);
    for (int n = 1; n <= 3; ++n) {
        std::vector<uint32_t*> cells = registerCells(t.cpu(n));
        // The 27 are R15, 15 user registers, 7 for FIQ and 2 each for IRQ and SVC; a bank that
        // changed size would stop the test here.
        ASSERT_EQ(cells.size(), 27u);
        for (size_t i = 0; i < cells.size(); ++i) {
            // The lowest and the highest bit, so a hash that dropped either end of a word fails.
            // The second flip restores the register.
            for (uint32_t bit : {0u, 31u}) {
                *cells[i] ^= 1u << bit;
                EXPECT_NE(stateHash(*t.machine), base) << "processor " << n << " cell " << i << " bit " << bit;
                *cells[i] ^= 1u << bit;
            }
        }
        // The same change in two processors' registers is not the same state.
        t.cpu(n).userBank[0] = 1;
        uint64_t changed = stateHash(*t.machine);
        t.cpu(n).userBank[0] = 0;
        // The next processor, wrapping round: 1 to 2, 2 to 3, 3 to 1. Setting R0 back to 0 relies
        // on its having started at 0, which the final comparison with the base confirms.
        t.cpu(n % 3 + 1).userBank[0] = 1;
        EXPECT_NE(stateHash(*t.machine), changed);
        t.cpu(n % 3 + 1).userBank[0] = 0;
    }
    EXPECT_EQ(stateHash(*t.machine), base);
}

TEST(StateHash, ChangesWithAnyByteOfMemoryAndMatchesTheImage) {
    TestMachine t(smallConfig(1));
    Machine& m = *t.machine;
    const uint64_t base = stateHash(m);
    const uint32_t size = m.memorySize();
    // The four bytes of the first word, both sides of the writable limit, and the last byte.
    std::vector<uint32_t> addresses = {0, 1, 2, 3, m.writableSize() - 1, m.writableSize(), size - 1};
    // The step is just under 4096, so no stretch of that size is passed over, and being odd it
    // lands on changing places within a word: 5, 4098, 8191.
    for (uint32_t a = 5; a < size; a += 4093) addresses.push_back(a);
    for (uint32_t a : addresses) {
        // Goes through the host's pointer, so it also changes bytes above writableSize.
        m.bytes()[a] ^= 0x80;
        EXPECT_NE(stateHash(m), base) << "byte " << a;
        m.bytes()[a] ^= 0x80;
    }
    EXPECT_EQ(stateHash(m), base);

    // Every byte, of a small block given as pieces.
    std::vector<uint8_t> block(4096);
    const std::array<RegisterFile, 1> files{registerFile(t.cpu())};
    const uint64_t small = stateHash(files, block.data(), block.size());
    for (size_t a = 0; a < block.size(); ++a) {
        block[a] = 1;
        ASSERT_NE(stateHash(files, block.data(), block.size()), small) << "byte " << a;
        block[a] = 0;
    }

    // Gives a banked register and a memory byte values of their own before comparing the hash of
    // an image with that of its machine.
    t.cpu().fiqBank[2] = 0xDEADBEEF;
    m.bytes()[0x9000] = 0x11;
    EXPECT_EQ(stateHash(captureImage(m, {})), stateHash(m));
}

TEST(StateHash, IgnoresWhatItDoesNotCover) {
    TestMachine t(smallConfig(2));
    Machine& m = *t.machine;
    const uint64_t base = stateHash(m);
    // The changes are made in turn and not undone, so they pile up: after one that alters the hash
    // the later rows fail as well, and the first name reported is the one to look at.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"run state", [&] { t.cpu(2).runState.store(RunState::Halted); }},
        {"breakpoint", [&] { t.cpu(1).breakpoint.store(0x8000); }},
        {"reset request", [&] { t.cpu(1).resetRequest.store(1); }},
        {"instruction count", [&] { t.cpu(1).instructionsRun.store(12345); }},
        {"PC-written mark", [&] { t.cpu(1).pcWritten = 1; }},
        {"text cursor", [&] { t.os(2).cursorColumn = 7; }},
        {"counted time", [&] { t.os(1).countedMicroseconds = 999; }},
        {"key buffer", [&] { queueKeyCode(m.shared().keys, 'q'); }},
        {"mouse", [&] { m.shared().mouse.x.store(300); }},
        {"ROM table", [&] { m.romRows[0].path = "elsewhere"; }},
    };
    for (const auto& [name, change] : changes) {
        change();
        EXPECT_EQ(stateHash(m), base) << name;
    }
}

}  // namespace
}  // namespace nimbrel::test
