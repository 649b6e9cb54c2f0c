#pragma once
// Recordings: a run of the machine as its start image, every outside event
// stamped with the point of the run at which it took effect, and checks
// (state hashes) along the way, so that a replay on a round-robin schedule
// can reproduce the run anywhere and say where it departs from it. The file
// format is docs/recording.md. The writer streams a recording to its file as
// it happens; the reader checks a whole file before it gives anything back.

#include <cstdint>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "machine/MachineImage.h"

namespace nimbrel {

constexpr uint32_t RecordingVersion = 2;
// The longest pass a recording's schedule may have.
constexpr uint32_t MaxRecordedSlice = 1000000;

// A point of a round-robin run: after `instructions` instructions, all
// processors' together since the start image, and in front of the pass of
// `processor` (1..P). An event taken inside an instruction (an OS_File load
// or save) is at the processor executing it, the instruction not counted.
struct RunPoint {
    uint64_t instructions = 0;
    int32_t processor = 1;
    bool operator==(const RunPoint&) const = default;
};

// The event kinds. Host key numbers are those keyDown and keyUp take; a
// queued key code is a byte; processors are 1..P and ROM rows 1..3.
struct KeyPress {
    uint32_t key = 0;
    bool operator==(const KeyPress&) const = default;
};
struct KeyRelease {
    uint32_t key = 0;
    bool operator==(const KeyRelease&) const = default;
};
struct KeyQueued {
    uint32_t code = 0;
    bool operator==(const KeyQueued&) const = default;
};
// The mouse's position and buttons (bit 0 left, 1 middle, 2 right).
struct MouseInput {
    int32_t x = 0, y = 0;
    uint32_t buttons = 0;
    bool operator==(const MouseInput&) const = default;
};
// What an OS_File load read from the host: the name as the program gave it,
// and whether the host read the file (then its bytes, all it gave).
struct FileLoad {
    std::string name;
    bool read = false;
    std::vector<uint8_t> bytes;
    bool operator==(const FileLoad&) const = default;
};
// How an OS_File save ended: written, or refused with the error it raised.
struct FileSave {
    std::string name;
    bool written = false;
    std::string error;
    bool operator==(const FileSave&) const = default;
};
// Bytes a debugger or the window wrote into memory.
struct MemoryWrite {
    uint32_t address = 0;
    std::vector<uint8_t> bytes;
    bool operator==(const MemoryWrite&) const = default;
};
// Register `number` of the processor's current mode (0..14; 15 is the whole
// R15) set to `value`.
struct RegisterWrite {
    int32_t processor = 1;
    uint32_t number = 0;
    uint32_t value = 0;
    bool operator==(const RegisterWrite&) const = default;
};
struct MachineReset {
    bool operator==(const MachineReset&) const = default;
};
// Bytes a ROM row put into memory at Reset: one event for each run of bytes
// (the whole file of a raw row, each segment of an ELF row).
struct RomRowLoaded {
    uint32_t row = 1;
    uint32_t address = 0;
    std::vector<uint8_t> bytes;
    bool operator==(const RomRowLoaded&) const = default;
};
// The user's Continue and Pause of one processor.
struct ProcessorContinued {
    int32_t processor = 1;
    bool operator==(const ProcessorContinued&) const = default;
};
struct ProcessorPaused {
    int32_t processor = 1;
    bool operator==(const ProcessorPaused&) const = default;
};

// The file's kind number of an event is its index here plus one.
using EventData = std::variant<KeyPress, KeyRelease, KeyQueued, MouseInput, FileLoad, FileSave, MemoryWrite,
                               RegisterWrite, MachineReset, RomRowLoaded, ProcessorContinued, ProcessorPaused>;

struct RecordedEvent {
    RunPoint at;
    EventData data;
    bool operator==(const RecordedEvent&) const = default;
};

// The state hash (machine/StateHash.h) at a point, after the first
// `eventsBefore` events of the recording (an event at the same point may
// come after it: the user's, once the machine stood still there).
struct StateCheck {
    RunPoint at;
    uint64_t eventsBefore = 0;
    uint64_t hash = 0;
    bool operator==(const StateCheck&) const = default;
};

struct Recording {
    uint32_t slice = 4096;  // instructions of a processor's pass on the schedule it was made on
    // A key wait with no key paused its processor, as a pause request would
    // (the headless runner's), rather than running its call again.
    bool keysRunOutPause = false;
    std::vector<uint8_t> startImage;  // a machine image file, as encodeImage writes it
    std::vector<RecordedEvent> events;
    std::vector<StateCheck> checks;  // eventsBefore rising, none above events.size()
    RunPoint end;                    // where the recorded run stopped
    // False for a file read up to where its writer was cut off (then `end`
    // is the last record's point).
    bool finished = true;
    bool operator==(const Recording&) const = default;
};

// What the reader makes of a file that ends before its end, as one does
// whose writer never finished (the program stopped): refuse it as
// truncated, or keep every whole record in front of the cut.
enum class Unfinished { Refuse, KeepWholeRecords };

// The whole file of a recording, finished (in memory: for tests and small
// recordings; a recorder streams with RecordingWriter).
std::vector<uint8_t> encodeRecording(const Recording& recording);

// Parses and checks a whole file, its start image decoded with the image
// reader. On any fault returns false with the reason in `error`, and
// `recording` and `start` are left as they were. A file cut short anywhere
// in its records is such a fault unless `unfinished` keeps what is whole.
bool decodeRecording(const uint8_t* data, size_t size, Recording& recording, MachineImage& start, std::string& error,
                     Unfinished unfinished = Unfinished::Refuse);
// The same for the file at `path`, read whole through `host`.
bool readRecordingFile(HostServices& host, const std::string& path, Recording& recording, MachineImage& start,
                       std::string& error, Unfinished unfinished = Unfinished::Refuse);

// Writes a recording to its file as it happens: each event and check is in
// the file (handed to the host's file system) before its append returns,
// so a crash of the program loses none of them; finish adds the end that
// makes the file whole. A file never finished is truncated to the reader,
// which can keep its records (Unfinished::KeepWholeRecords). Appends come
// in the order of the run; the first one that cannot be written, is out of
// order or names something the start machine does not have fails the
// writer: it and every later call return false, the reason in error().
class RecordingWriter {
public:
    RecordingWriter() = default;
    ~RecordingWriter();
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;

    // Creates (or replaces) the file at `path` and writes the schedule's
    // pass length (1..MaxRecordedSlice) and key waits, and the start image.
    bool open(const std::string& path, const MachineImage& start, uint32_t slice, bool keysRunOutPause = false);
    bool appendEvent(const RecordedEvent& event);
    // A check after every event appended so far.
    bool appendCheck(RunPoint at, uint64_t hash);
    // Writes the end and closes the file.
    bool finish(RunPoint end);

    const std::string& error() const { return problem; }
    uint64_t eventCount() const { return events; }
    uint64_t checkCount() const { return checks; }

private:
    bool writeRecord(const std::vector<uint8_t>& record, RunPoint at);
    bool fail(std::string reason);

    std::FILE* file = nullptr;
    std::string problem;
    int processors = 0;
    uint32_t memorySize = 0;
    RunPoint last{0, 1};
    uint64_t events = 0, checks = 0;
    std::vector<uint8_t> buffer;  // the record being written
};

}  // namespace nimbrel
