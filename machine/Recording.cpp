/*
 * Turns a recording into a header, a start image and a chain of checksummed records, and parses
 * such bytes back. The in-memory encoder and the streaming writer build their records with the
 * same put functions, and the writer's appends apply the same point and event checks as the
 * reader. Those checks need the processor count and memory size of the start image, so the reader
 * decodes the image before any record. The writer has to be opened before it takes events or
 * checks, carries the last point and the counts from call to call, and is completed by finish.
 */
#include "machine/Recording.h"

#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>

#include "machine/Checksum.h"
#include "machine/LittleEndian.h"
#include "platform/HostFiles.h"
#include "platform/HostServices.h"

namespace nimbrel {

namespace {

constexpr char Magic[8] = {'N', 'I', 'M', 'B', 'R', 'R', 'E', 'C'};
// 8 + 4 + 4 + 4 + 8 bytes. decodeRecording reads the fields at the fixed offsets 8, 12, 16 and 20,
// so a change to putHeader has to be made there too.
constexpr size_t HeaderSize = 28;        // magic, version, pass length, flags, start image length
constexpr uint32_t KeysRunOutPause = 1;  // the header's flag
// 1 + 1 + 8 + 4 bytes, which puts the instruction count at offset 2 and the payload length at
// offset 10. putRecord and readRecords both rely on these offsets.
constexpr size_t RecordHeaderSize = 14;  // kind, processor, instructions, payload length
constexpr size_t RecordTrailerSize = 4;  // CRC-32
constexpr uint8_t CheckKind = 0x80, EndKind = 0xFF;
// Event kinds are variant indexes plus one, so they now run from 1 to 12, below CheckKind and
// EndKind. Inserting or reordering an alternative of EventData renumbers the kinds after it and
// changes the meaning of files already written.
constexpr size_t EventKinds = std::variant_size_v<EventData>;
constexpr size_t CheckPayload = 8, EndPayload = 16;

// What the events of a recording may name: its start machine's processors
// and memory.
struct Limits {
    int processors = 0;
    uint32_t memorySize = 0;
};

// The sum is widened to 64 bits before the multiplication, and the result is kept as a 32-bit byte
// count: 4096 KB in all gives 4194304.
Limits limitsOf(const MachineImage& image) {
    return {image.processorCount,
            uint32_t((uint64_t(image.mainMemoryKB) + image.screenMemoryKB + image.highRomKB) * 1024)};
}

// The fields of each event kind, in the order the file holds them.
template <typename E>
auto fields(E& e) {
    using T = std::remove_const_t<E>;
    // The tuple holds references, so one list serves both directions: putEvent reads through it
    // from a const event, and readEvent assigns through it. Changing the order or the members of a
    // tie changes the file format.
    if constexpr (std::is_same_v<T, KeyPress> || std::is_same_v<T, KeyRelease>)
        return std::tie(e.key);
    else if constexpr (std::is_same_v<T, KeyQueued>)
        return std::tie(e.code);
    else if constexpr (std::is_same_v<T, MouseInput>)
        return std::tie(e.x, e.y, e.buttons);
    else if constexpr (std::is_same_v<T, FileLoad>)
        return std::tie(e.name, e.read, e.bytes);
    else if constexpr (std::is_same_v<T, FileSave>)
        return std::tie(e.name, e.written, e.error);
    else if constexpr (std::is_same_v<T, MemoryWrite>)
        return std::tie(e.address, e.bytes);
    else if constexpr (std::is_same_v<T, RegisterWrite>)
        return std::tie(e.processor, e.number, e.value);
    else if constexpr (std::is_same_v<T, MachineReset>)
        return std::tuple<>();
    else if constexpr (std::is_same_v<T, RomRowLoaded>)
        return std::tie(e.row, e.address, e.bytes);
    else if constexpr (std::is_same_v<T, ProcessorContinued> || std::is_same_v<T, ProcessorPaused>)
        return std::tie(e.processor);
    else
        static_assert(!sizeof(T), "an event kind without its fields");
}

// --- checks ----------------------------------------------------------------

bool isProcessor(int32_t n, const Limits& l) { return n >= 1 && n <= l.processors; }
// Adding in 64 bits keeps a high address from wrapping: 0xFFFFFFF0 plus 32 bytes would come out as
// 16 in 32 bits and pass. An empty write exactly at the end of memory is accepted.
bool fitsMemory(uint32_t address, size_t size, const Limits& l) { return uint64_t(address) + size <= l.memorySize; }

// What is wrong with an event of the kind, or nullptr.
template <typename E>
const char* problemOf(const E&, const Limits&) {
    // Reached by the kinds without an overload of their own below, for which every field value is
    // acceptable: key presses, key releases and resets. A new kind lands here too until it gets
    // its own overload.
    return nullptr;
}
const char* problemOf(const KeyQueued& e, const Limits&) {
    return e.code > 255 ? "the key code is not a byte" : nullptr;
}
const char* problemOf(const MouseInput& e, const Limits&) {
    // Three buttons are three bits, so 7 is all of them held and 8 is the first value refused.
    return e.buttons > 7 ? "the mouse buttons name more than three" : nullptr;
}
const char* problemOf(const FileLoad& e, const Limits& l) {
    if (!e.read && !e.bytes.empty()) return "a file that was not read has bytes";
    return e.bytes.size() > l.memorySize ? "a file holds more bytes than the memory" : nullptr;
}
const char* problemOf(const FileSave& e, const Limits&) {
    // The flag and the error text have to agree both ways: written with no error, or refused with
    // one.
    if (e.written && !e.error.empty()) return "a save that was written has an error";
    return !e.written && e.error.empty() ? "a refused save has no error" : nullptr;
}
const char* problemOf(const MemoryWrite& e, const Limits& l) {
    return fitsMemory(e.address, e.bytes.size(), l) ? nullptr : "the bytes run past the memory";
}
const char* problemOf(const RegisterWrite& e, const Limits& l) {
    if (!isProcessor(e.processor, l)) return "the processor is not one of the machine's";
    return e.number > 15 ? "the register number is above 15" : nullptr;
}
const char* problemOf(const RomRowLoaded& e, const Limits& l) {
    if (e.row < 1 || e.row > uint32_t(RomRowCount)) return "the ROM row is not 1 to 3";
    return fitsMemory(e.address, e.bytes.size(), l) ? nullptr : "the bytes run past the memory";
}
const char* problemOf(const ProcessorContinued& e, const Limits& l) {
    return isProcessor(e.processor, l) ? nullptr : "the processor is not one of the machine's";
}
const char* problemOf(const ProcessorPaused& e, const Limits& l) {
    return isProcessor(e.processor, l) ? nullptr : "the processor is not one of the machine's";
}

const char* eventProblem(const EventData& data, const Limits& l) {
    // Overload resolution picks the check for the alternative held, preferring an exact overload
    // to the template.
    return std::visit([&](const auto& e) { return problemOf(e, l); }, data);
}

// How a record is named in messages: "event K", "check K" (from 1) or "its
// end".
std::string recordName(uint8_t kind, uint64_t events, uint64_t checks) {
    // The counts are of records already taken, hence the + 1. A kind that is neither the end nor a
    // check is named as an event, even if it turns out to be unknown.
    if (kind == EndKind) return "its end";
    if (kind == CheckKind) return "check " + std::to_string(checks + 1);
    return "event " + std::to_string(events + 1);
}

// Why a record at `at` may not follow one at `last`, or nullptr: points
// never go back in instructions, and name a processor of the machine.
const char* pointProblem(RunPoint at, RunPoint last, const Limits& l) {
    if (!isProcessor(at.processor, l)) return ": its processor is not one of the machine's";
    // Equal counts are allowed in any processor order: after a record at 4096 instructions for
    // processor 2, one at 4096 for processor 1 passes, and one at 4095 does not.
    return at.instructions < last.instructions ? " out of order" : nullptr;
}

// --- writing ---------------------------------------------------------------

void putWord(std::vector<uint8_t>& out, uint32_t v) {
    // Lowest byte first, whatever the host's byte order: 0x12345678 goes out as 78 56 34 12.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void putDouble(std::vector<uint8_t>& out, uint64_t v) {
    putWord(out, uint32_t(v));
    putWord(out, uint32_t(v >> 32));
}
void putBytes(std::vector<uint8_t>& out, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}

// These overloads are chosen by the exact type of a field, and each has to write what
// PayloadReader's take of the same type reads: 4 bytes for a number, 1 for a flag, and a 4-byte
// length in front of text or bytes.
void put(std::vector<uint8_t>& out, uint32_t v) { putWord(out, v); }
void put(std::vector<uint8_t>& out, int32_t v) { putWord(out, uint32_t(v)); }
void put(std::vector<uint8_t>& out, bool v) { out.push_back(v ? 1 : 0); }
void put(std::vector<uint8_t>& out, const std::string& v) {
    putWord(out, uint32_t(v.size()));
    putBytes(out, v.data(), v.size());
}
void put(std::vector<uint8_t>& out, const std::vector<uint8_t>& v) {
    putWord(out, uint32_t(v.size()));
    putBytes(out, v.data(), v.size());
}

// Appends a whole record: header, the payload `body` writes, checksum.
template <typename Body>
void putRecord(std::vector<uint8_t>& out, uint8_t kind, RunPoint at, Body body) {
    // Earlier records may already be in `out`, so the offsets below count from here. They are kept
    // as indexes, since growing the vector can move its storage.
    size_t start = out.size();
    out.push_back(kind);
    out.push_back(uint8_t(at.processor));
    putDouble(out, at.instructions);
    // Holds the place of the payload length, which is known only once `body` has run.
    putWord(out, 0);
    body(out);
    uint32_t length = uint32_t(out.size() - start - RecordHeaderSize);
    // Written over the placeholder at offset 10. A key press has a 4-byte payload, so its length
    // is 4 and its whole record 14 + 4 + 4 = 22 bytes.
    for (int i = 0; i < 4; ++i) out[start + 10 + i] = uint8_t(length >> (8 * i));
    // The checksum covers header and payload, so it has to come after the length is filled in;
    // readRecords computes it over the same span.
    putWord(out, crc32Of(out.data() + start, out.size() - start));
}

void putEvent(std::vector<uint8_t>& out, const RecordedEvent& event) {
    putRecord(out, uint8_t(event.data.index() + 1), event.at, [&](std::vector<uint8_t>& o) {
        // The comma fold runs from left to right, so the fields go out in the order of their tie.
        // An event without fields writes an empty payload.
        std::visit([&](const auto& e) { std::apply([&](const auto&... f) { (put(o, f), ...); }, fields(e)); },
                   event.data);
    });
}

void putCheck(std::vector<uint8_t>& out, const StateCheck& check) {
    // Only the hash is stored. How many events came before the check follows from its place among
    // the records, and readRecords restores eventsBefore by counting.
    putRecord(out, CheckKind, check.at, [&](std::vector<uint8_t>& o) { putDouble(o, check.hash); });
}

void putEnd(std::vector<uint8_t>& out, RunPoint end, uint64_t events, uint64_t checks) {
    putRecord(out, EndKind, end, [&](std::vector<uint8_t>& o) {
        // The counts let the reader notice whole records that were lost or added, which the
        // checksum of each single record cannot show.
        putDouble(o, events);
        putDouble(o, checks);
    });
}

void putHeader(std::vector<uint8_t>& out, uint32_t slice, uint32_t flags, uint64_t imageLength) {
    putBytes(out, Magic, sizeof Magic);
    putWord(out, RecordingVersion);
    putWord(out, slice);
    putWord(out, flags);
    putDouble(out, imageLength);
}

// --- reading ---------------------------------------------------------------

// Reads an event's payload; a field that runs past its end or a flag that is
// neither 0 nor 1 leaves the first problem in `problem`.
class PayloadReader {
public:
    // Borrows the payload, which has to outlive the reader. After a failure the later takes still
    // run but do no harm: numbers come out as 0, and the first problem is the one reported.
    PayloadReader(const uint8_t* data, size_t size) : at(data), left(size) {}
    const char* problem = nullptr;

    void take(uint32_t& v) { v = word(); }
    void take(int32_t& v) { v = int32_t(word()); }
    void take(bool& v) {
        uint8_t b = 0;
        raw(&b, 1);
        // Only 0 and 1 are accepted, so a flag has one encoding and a decoded event encodes to the
        // same bytes again.
        if (b > 1) fail("a flag is neither 0 nor 1");
        v = b == 1;
    }
    void take(std::string& v) { bytes(v); }
    void take(std::vector<uint8_t>& v) { bytes(v); }
    bool finished() {
        // To be called after the last take: bytes left over are a fault as well. If a take failed
        // earlier, its problem stays and this one is dropped.
        if (left != 0) fail("its record is longer than what it holds");
        return problem == nullptr;
    }

private:
    uint32_t word() {
        // Zeroed first, because raw leaves its target untouched when the payload is too short.
        uint8_t b[4] = {};
        raw(b, 4);
        return littleWord(b);
    }
    // A length, then that many bytes: the length is checked against what
    // the record holds before anything is allocated.
    template <typename Container>
    void bytes(Container& v) {
        uint32_t length = word();
        // Without this, a length that could not be read would count as 0 and the field would be
        // resized to empty.
        if (problem) return;
        if (length > left) {
            fail("a length runs past the end of its record");
            return;
        }
        v.resize(length);
        raw(v.data(), length);
    }
    void raw(void* out, size_t size) {
        if (size > left) {
            fail("its record ends early");
            return;
        }
        if (size != 0) std::memcpy(out, at, size);  // an empty string's data may be null
        at += size;
        left -= size;
    }
    void fail(const char* what) {
        if (!problem) problem = what;
    }
    const uint8_t* at;
    size_t left;
};

// A default event of each kind, by index.
template <size_t... I>
constexpr std::array<EventData (*)(), sizeof...(I)> eventMakers(std::index_sequence<I...>) {
    // One captureless lambda for each index, turned into a plain function pointer by the unary
    // plus. They let readEvent get from a kind number known only at run time to the matching
    // variant alternative.
    return {+[]() -> EventData { return std::variant_alternative_t<I, EventData>{}; }...};
}
constexpr auto makeEvent = eventMakers(std::make_index_sequence<EventKinds>());

// The payload of an event of `kind` (1..EventKinds), or the reason it is not
// one.
const char* readEvent(uint8_t kind, const uint8_t* payload, size_t length, EventData& data, const Limits& l) {
    // `kind` has to be 1 to EventKinds, which readRecords tests beforehand; 0 would index in front
    // of the table. The alternative has to be in place before the visit, since its type decides
    // which fields are read.
    data = makeEvent[kind - 1]();
    PayloadReader r(payload, length);
    std::visit([&](auto& e) { std::apply([&](auto&... f) { (r.take(f), ...); }, fields(e)); }, data);
    // The payload's form comes first: eventProblem may look at the values only once all of them
    // have been read.
    if (!r.finished()) return r.problem;
    return eventProblem(data, l);
}

// Reads the records after the start image, up to and with the end.
bool readRecords(const uint8_t* data, size_t size, size_t at, const Limits& limits, Unfinished unfinished,
                 Recording& recording, std::string& error) {
    // The lowest point there is, so the first record may stand at 0 instructions. RecordingWriter
    // starts from the same one.
    RunPoint last{0, 1};
    // The file ends inside the record at `at`, or where one should be.
    auto cut = [&](const std::string& name) {
        if (unfinished == Unfinished::Refuse) {
            error = "truncated at " + name;
            return false;
        }
        // What is kept ends at the last whole record, or at 0 instructions and processor 1 if
        // there was none.
        recording.end = last;
        recording.finished = false;
        return true;
    };
    for (;;) {
        // With no byte left the kind counts as 0, which recordName words as the next event: a file
        // cut right behind its second event is "truncated at event 3".
        uint8_t kind = at < size ? data[at] : 0;
        std::string name = recordName(kind, recording.events.size(), recording.checks.size());
        if (size - at < RecordHeaderSize) return cut(name);
        const uint8_t* record = data + at;
        uint32_t length = littleWord(record + 10);
        // The sum is 64 bits wide so that a length near 4 GB cannot wrap. Passing this test also
        // keeps `at` from going beyond `size`, on which the subtractions `size - at` depend.
        if (uint64_t(length) + RecordHeaderSize + RecordTrailerSize > size - at) return cut(name);
        const uint8_t* payload = record + RecordHeaderSize;
        // Checked before the point, kind or payload is used, so damage is reported as a checksum
        // fault and not as some odd value. Unlike a cut, it is refused even when whole records are
        // to be kept.
        if (crc32Of(record, RecordHeaderSize + length) != littleWord(payload + length)) {
            error = name + ": checksum does not match";
            return false;
        }
        RunPoint point{littleDouble(record + 2), record[1]};
        if (const char* problem = pointProblem(point, last, limits)) {
            error = name + problem;
            return false;
        }
        last = point;
        at += RecordHeaderSize + length + RecordTrailerSize;
        if (kind == EndKind) {
            // An end record is 14 + 16 + 4 = 34 bytes: two 8-byte counts between header and
            // checksum.
            if (length != EndPayload) {
                error = "its end is not 16 bytes long";
                return false;
            }
            uint64_t events = littleDouble(payload), checks = littleDouble(payload + 8);
            if (events != recording.events.size() || checks != recording.checks.size()) {
                error = "it says it holds " + std::to_string(events) + " events and " + std::to_string(checks) +
                        " checks, and it holds " + std::to_string(recording.events.size()) + " and " +
                        std::to_string(recording.checks.size());
                return false;
            }
            // The end has to be the last thing in the file, so a second recording appended to the
            // first is refused.
            if (at != size) {
                error = "bytes follow its end";
                return false;
            }
            recording.end = point;
            return true;
        }
        if (kind == CheckKind) {
            if (length != CheckPayload) {
                error = name + ": it is not 8 bytes long";
                return false;
            }
            recording.checks.push_back({point, recording.events.size(), littleDouble(payload)});
            continue;
        }
        if (kind == 0 || kind > EventKinds) {
            error = name + ": unknown kind " + std::to_string(kind);
            return false;
        }
        // Decoded in place, so a refused event stays in the list; decodeRecording passes a local
        // recording and drops it on failure.
        RecordedEvent& event = recording.events.emplace_back();
        event.at = point;
        if (const char* problem = readEvent(kind, payload, length, event.data, limits)) {
            error = name + ": " + problem;
            return false;
        }
    }
}

}  // namespace

std::vector<uint8_t> encodeRecording(const Recording& recording) {
    std::vector<uint8_t> out;
    putHeader(out, recording.slice, recording.keysRunOutPause ? KeysRunOutPause : 0, recording.startImage.size());
    putBytes(out, recording.startImage.data(), recording.startImage.size());
    // Each check goes after the events before it.
    size_t c = 0;
    // Runs one step past the last event so that checks behind all events are written too. A check
    // with eventsBefore 2 waits until e is 2 and so follows events 0 and 1. The checks have to be
    // in rising order, since one that waits holds back those behind it.
    for (size_t e = 0; e <= recording.events.size(); ++e) {
        for (; c < recording.checks.size() && recording.checks[c].eventsBefore <= e; ++c)
            putCheck(out, recording.checks[c]);
        if (e < recording.events.size()) putEvent(out, recording.events[e]);
    }
    for (; c < recording.checks.size(); ++c) putCheck(out, recording.checks[c]);
    putEnd(out, recording.end, recording.events.size(), recording.checks.size());
    return out;
}

bool decodeRecording(const uint8_t* data, size_t size, Recording& recording, MachineImage& start, std::string& error,
                     Unfinished unfinished) {
    if (size < sizeof Magic || std::memcmp(data, Magic, sizeof Magic) != 0) {
        error = "not a recording";
        return false;
    }
    // The version is read as soon as its 4 bytes are there, before the full header is required, so
    // a short file of another version is reported by its version.
    if (size < 12) {
        error = "truncated in its header";
        return false;
    }
    uint32_t version = littleWord(data + 8);
    if (version != RecordingVersion) {
        error = "unsupported version " + std::to_string(version);
        return false;
    }
    if (size < HeaderSize) {
        error = "truncated in its header";
        return false;
    }
    uint32_t slice = littleWord(data + 12);
    if (slice < 1 || slice > MaxRecordedSlice) {
        error = "its pass length " + std::to_string(slice) + " is not 1 to " + std::to_string(MaxRecordedSlice);
        return false;
    }
    uint32_t flags = littleWord(data + 16);
    // Any bit other than KeysRunOutPause refuses the file: flags of 3 fail, 0 and 1 pass.
    if ((flags & ~KeysRunOutPause) != 0) {
        error = "its flags " + std::to_string(flags) + " are not known";
        return false;
    }
    uint64_t imageLength = littleDouble(data + 20);
    // Compared by subtraction, since HeaderSize plus a huge 64-bit length could wrap. A cut inside
    // the image is refused whatever `unfinished` says, because no record can be checked without
    // it.
    if (imageLength > size - HeaderSize) {
        error = "truncated in its start image";
        return false;
    }
    MachineImage image;
    std::string imageError;
    if (!decodeImage(data + HeaderSize, size_t(imageLength), image, imageError)) {
        error = "its start image is refused: " + imageError;
        return false;
    }
    // Everything is read into locals and moved out at the very end, which keeps the caller's
    // recording and start image unchanged on failure.
    Recording read;
    read.slice = slice;
    read.keysRunOutPause = (flags & KeysRunOutPause) != 0;
    read.startImage.assign(data + HeaderSize, data + HeaderSize + imageLength);
    if (!readRecords(data, size, HeaderSize + size_t(imageLength), limitsOf(image), unfinished, read, error))
        return false;
    recording = std::move(read);
    start = std::move(image);
    return true;
}

bool readRecordingFile(HostServices& host, const std::string& path, Recording& recording, MachineImage& start,
                       std::string& error, Unfinished unfinished) {
    std::optional<uint64_t> size = host.fileSize(path);
    if (!size) {
        error = "it is not a file that can be read";
        return false;
    }
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(size_t(*size));
    } catch (const std::bad_alloc&) {
        error = "there is not enough host memory to read it";
        return false;
    }
    int64_t n = host.readFile(path, bytes.data(), bytes.size());
    // A byte count different from the size asked for earlier is refused, as when the file shrinks
    // between the two calls.
    if (n < 0 || uint64_t(n) != *size) {
        error = "it cannot be read";
        return false;
    }
    return decodeRecording(bytes.data(), bytes.size(), recording, start, error, unfinished);
}

// --- the streaming writer --------------------------------------------------

RecordingWriter::~RecordingWriter() {
    // Closes without writing an end, so a recording dropped before finish reads as unfinished.
    if (file) std::fclose(file);
}

bool RecordingWriter::fail(std::string reason) {
    // The first reason is kept. Closing the file makes each later append or finish fail at its
    // `!file` test, and the "not open" reason given there is discarded. The result is false in
    // every case, so callers can return it directly.
    if (problem.empty()) problem = std::move(reason);
    if (file) std::fclose(file);
    file = nullptr;
    return false;
}

bool RecordingWriter::open(const std::string& path, const MachineImage& start, uint32_t slice, bool keysRunOutPause) {
    // The text spells out MaxRecordedSlice, so the two have to change together.
    if (slice < 1 || slice > MaxRecordedSlice) return fail("its pass length is not 1 to 1000000");
    // A second open while a file is being written ends that recording too, since fail closes it.
    if (file || !problem.empty()) return fail("it is open already");
    if (fileKind(path) == FileKind::Other) return fail("it is not a regular file");
    std::vector<uint8_t> image;
    try {
        // Encoded before fopen, whose "wb" mode empties an existing file: running out of memory
        // here leaves the old one untouched.
        image = encodeImage(start);
    } catch (const std::exception&) {  // out of host memory
        return fail("there is not enough host memory to write its start image");
    }
    Limits l = limitsOf(start);
    processors = l.processors;
    memorySize = l.memorySize;
    file = std::fopen(path.c_str(), "wb");
    if (!file) return fail("the file cannot be created");
    buffer.clear();
    putHeader(buffer, slice, keysRunOutPause ? KeysRunOutPause : 0, image.size());
    if (std::fwrite(buffer.data(), 1, buffer.size(), file) != buffer.size() ||
        std::fwrite(image.data(), 1, image.size(), file) != image.size() || std::fflush(file) != 0)
        return fail("the file cannot be written");
    return true;
}

// Writes one record and hands it to the file system at once.
bool RecordingWriter::writeRecord(const std::vector<uint8_t>& record, RunPoint at) {
    // fwrite alone may leave the record in the program's own buffer; the flush passes it to the
    // host, where it outlives a crash of the program.
    if (std::fwrite(record.data(), 1, record.size(), file) != record.size() || std::fflush(file) != 0)
        return fail("the file cannot be written");
    // Moves on only after a successful write, so the next record is compared with one that is in
    // the file.
    last = at;
    return true;
}

bool RecordingWriter::appendEvent(const RecordedEvent& event) {
    if (!file) return fail("it is not open");
    std::string name = "event " + std::to_string(events + 1);
    Limits l{processors, memorySize};
    // Both checks come before any byte is written, so a refused event leaves the file ending in a
    // whole record.
    if (const char* problem = pointProblem(event.at, last, l)) return fail(name + problem);
    if (const char* problem = eventProblem(event.data, l)) return fail(name + ": " + problem);
    buffer.clear();
    putEvent(buffer, event);
    if (!writeRecord(buffer, event.at)) return false;
    // Counted only once written, since finish stores this number and the reader compares it with
    // the events it finds.
    ++events;
    return true;
}

bool RecordingWriter::appendCheck(RunPoint at, uint64_t hash) {
    if (!file) return fail("it is not open");
    if (const char* problem = pointProblem(at, last, {processors, memorySize}))
        return fail("check " + std::to_string(checks + 1) + problem);
    buffer.clear();
    // `events` is passed for completeness of the StateCheck; putCheck writes the point and the
    // hash.
    putCheck(buffer, {at, events, hash});
    if (!writeRecord(buffer, at)) return false;
    ++checks;
    return true;
}

bool RecordingWriter::finish(RunPoint end) {
    if (!file) return fail("it is not open");
    if (const char* problem = pointProblem(end, last, {processors, memorySize}))
        return fail("its end" + std::string(problem));
    buffer.clear();
    putEnd(buffer, end, events, checks);
    if (!writeRecord(buffer, end)) return false;
    int closed = std::fclose(file);
    // Cleared before the result is looked at, because fclose releases the stream even when it
    // fails and fail would otherwise close it again.
    file = nullptr;
    if (closed != 0) return fail("the file cannot be written");
    return true;
}

}  // namespace nimbrel
