/*
 * Saves a machine's whole state as one file image and puts it back. A capture holds the processors
 * still, copies registers and OS state into a MachineImage and lets them go on; encoding then
 * writes a header and a fixed run of sections, each with a tag, a length and a checksum, the
 * memory last as a zstd frame. Decoding walks the same sections and checks lengths, checksums and
 * values before the image may be applied. Each write function has a read function that takes the
 * same fields in the same order, so a change to one needs the same change in the other and, for
 * files already saved, a version test. Applying leaves no processor running.
 */
#include "machine/MachineImage.h"

#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include "machine/Checksum.h"
#include "machine/LittleEndian.h"
#include "machine/MemoryRuns.h"
#include "os/ScreenModes.h"
#include "os/SharedOsState.h"
#include "platform/HostServices.h"

namespace nimbrel {

namespace {

// Eight letters with no closing zero, compared as raw bytes.
constexpr char Magic[8] = {'N', 'I', 'M', 'B', 'R', 'I', 'M', 'G'};
// The 8 magic bytes and six words: version, main, screen and high ROM sizes in KB, processor count
// and section count.
constexpr size_t HeaderSize = 32;
// Tag, payload length and payload checksum, 4 bytes each.
constexpr size_t SectionHeaderSize = 12;
constexpr int MemoryLevel = 1;    // zstd: fast, and still small for mostly empty memory
constexpr int MemoryWorkers = 4;  // fixed, so the same machine always gives the same bytes

// The sections, in the order the file holds them; Processor comes once for
// each processor.
enum class Section { Roms, Extended, SharedOs, Processor, Memory };
// Indexed by the value of Section, so the two lists must keep the same order.
constexpr char sectionTags[5][5] = {"ROMS", "EXTI", "SHOS", "PROC", "MEMO"};

// Read as a little-endian word, so that u32, which writes the low byte first, puts the letters
// into the file in reading order.
uint32_t tagWord(Section s) { return littleWord(reinterpret_cast<const uint8_t*>(sectionTags[int(s)])); }

// Collects the file in memory. Numbers are split by shifts, low byte first, so the bytes do not
// depend on the host's order: 0x12345678 goes out as 78 56 34 12.
class Writer {
public:
    std::vector<uint8_t> bytes;

    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
    }
    void i32(int32_t v) { u32(uint32_t(v)); }
    void u64(uint64_t v) {
        u32(uint32_t(v));
        u32(uint32_t(v >> 32));
    }
    void raw(const void* data, size_t size) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
    // No count is written: the array's size is part of its type and the reader has the same one.
    template <typename T, size_t N>
    void words(const std::array<T, N>& values) {
        for (T v : values) u32(uint32_t(v));
    }
    // Starts a section; finishSection fills in its length and checksum.
    size_t startSection(Section s) {
        u32(tagWord(s));
        // Room for the length and the checksum, which are known only once the payload is written.
        u32(0);
        u32(0);
        // An offset rather than a pointer, since the vector may move as it grows.
        return bytes.size();
    }
    // Takes what startSection returned and must come right after the section's last byte. For the
    // first section the tag is at 32 and the payload starts at 44, so the length goes to 36 and
    // the checksum to 40. The checksum covers the payload only.
    void finishSection(size_t start) {
        size_t length = bytes.size() - start;
        put(start - 8, uint32_t(length));
        put(start - 4, crc32Of(bytes.data() + start, length));
    }

private:
    void put(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (8 * i));
    }
};

// Reads a section's payload; any read past its end, or a value that fails
// a check, leaves the first problem in `problem`.
class Reader {
public:
    // Borrows the bytes, which must outlive the reader.
    Reader(const uint8_t* data, size_t size) : at(data), left(size) {}
    const char* problem = nullptr;

    uint32_t u32() {
        uint8_t b[4] = {};
        raw(b, 4);
        return littleWord(b);
    }
    int32_t i32() { return int32_t(u32()); }
    uint64_t u64() {
        // Read in a statement of its own: within one expression the language does not fix which of
        // the two reads comes first.
        uint64_t low = u32();
        return low | uint64_t(u32()) << 32;
    }
    // A read that does not fit takes nothing and gives zeros. With 3 bytes left, u32 returns 0,
    // notes the problem and leaves the 3 bytes there. Callers can therefore read on without a test
    // after each field, but must look at `problem` before a value sizes or indexes anything.
    void raw(void* out, size_t size) {
        if (size > left) {
            fail("it ends early");
            std::memset(out, 0, size);
            return;
        }
        std::memcpy(out, at, size);
        at += size;
        left -= size;
    }
    template <typename T, size_t N>
    void words(std::array<T, N>& values) {
        for (T& v : values) v = T(u32());
    }
    // A value the section may not hold.
    void check(bool good, const char* what) {
        if (!good) fail(what);
    }
    // Gives the value back even when it is refused; the caller learns of that through `problem`.
    int32_t flag(const char* what) {
        int32_t v = i32();
        check(v == 0 || v == 1, what);
        return v;
    }
    // Hands over the rest of the payload without copying it; the pointer is into the bytes the
    // reader was given.
    const uint8_t* rest(size_t& size) {
        size = left;
        const uint8_t* p = at;
        at += left;
        left = 0;
        return p;
    }
    // To be called once the section has been read. Bytes left over are a problem too, so a section
    // must hold exactly its fields.
    bool finished() {
        check(left == 0, "it is longer than what it holds");
        return problem == nullptr;
    }

private:
    void fail(const char* what) {
        // The first problem is the one reported; later ones are often only its consequence, such
        // as the zeros after a short read.
        if (!problem) problem = what;
    }
    const uint8_t* at;
    size_t left;
};

// The same sum as in Machine::build, in 64 bits before narrowing: 1024, 160 and 64 KB give 1277952
// bytes.
uint32_t memorySizeOf(const MachineImage& image) {
    return uint32_t((uint64_t(image.mainMemoryKB) + image.screenMemoryKB + image.highRomKB) * 1024);
}

// --- writing ---------------------------------------------------------------

void writeRoms(Writer& w, const MachineImage& image) {
    // A path has its length in front and no closing zero, so an unused row costs 12 bytes and its
    // empty path none.
    for (const RomRow& row : image.romRows) {
        w.i32(row.enabled ? 1 : 0);
        w.i32(row.address);
        w.u32(uint32_t(row.path.size()));
        w.raw(row.path.data(), row.path.size());
    }
    w.i32(image.startAddress);
}

void writeExtended(Writer& w, const MachineImage& image) {
    w.words(image.extended.on);
    w.words(image.extended.trace);
}

// The VDU queue is written at its full size whatever vduCount says, while of the key buffer only
// the keys held are written. mousePressed stands last because version 1 files end before it.
void writeShared(Writer& w, const MachineImage& image) {
    const SharedImage& s = image.shared;
    for (int32_t v : {s.screenWidth, s.screenHeight, s.bytesPerPixel, s.vduCount}) w.i32(v);
    w.raw(s.vduBytes.data(), s.vduBytes.size());
    for (int32_t v : {s.lastX, s.lastY, s.previousX, s.previousY, s.keyCount}) w.i32(v);
    for (int i = 0; i < s.keyCount; ++i) w.i32(s.keyCodes[i]);
    for (int32_t v : {s.shiftDown, s.mouseX, s.mouseY, s.mouseLeft, s.mouseMiddle, s.mouseRight}) w.i32(v);
    w.u64(s.hostMicroseconds);
    w.i32(s.mousePressed);
}

// The number in front lets the reader see that the records are in order. The last two words are
// missing from version 1 records, so they have to stay at the end.
void writeProcessor(Writer& w, const ProcessorImage& p, int number) {
    w.i32(number);
    w.i32(int32_t(p.runState));
    w.i32(p.resetRequest);
    w.u32(p.breakpoint);
    w.u32(p.r15);
    w.words(p.userBank);
    w.words(p.fiqBank);
    w.words(p.irqBank);
    w.words(p.svcBank);
    for (int32_t v : {p.pcWritten, int32_t(p.pendingException), p.haltPending, p.escapeFlag, p.vduBank,
                      p.graphicsColour, p.textColour, p.cursorColumn, p.cursorRow})
        w.i32(v);
    for (const EnvironmentHandler& h : p.handlers)
        for (uint32_t v : {h.address, h.workspace, h.buffer}) w.u32(v);
    // Written without a length: the reader expects CharacterSetSize bytes, so the image's glyphs
    // must have just that size.
    w.raw(p.glyphs.data(), p.glyphs.size());
    w.u64(p.countedMicroseconds);
    w.u64(p.vsyncDue);
    w.i32(p.lineInProgress);
    w.i32(p.lineTaken);
}

// Streamed, so that only the bytes the compressor gives are ever touched
// (the room reserved for the worst case is not), run by run as `memory`
// gives them.
void writeMemory(Writer& w, size_t size, const MemorySource& memory) {
    // The size is given in front of the frame so that the reader can compare it with the header
    // before it looks at the compressed data.
    w.u64(size);
    // Reserved for the worst case at once, so that appending the chunks does not move the whole
    // file about in memory.
    w.bytes.reserve(w.bytes.size() + ZSTD_compressBound(size));
    // Owned by a unique_ptr because the compress step below can throw.
    std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, MemoryLevel);
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1);
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_nbWorkers, MemoryWorkers);  // refused without threads: then one
    // Known in advance, the size gets recorded in the frame itself, where readMemory looks for it.
    ZSTD_CCtx_setPledgedSrcSize(cctx.get(), size);
    std::vector<uint8_t> chunk(ZSTD_CStreamOutSize());
    // Feeds one run to the compressor and appends whatever comes out, a chunk at a time. The
    // closing call has no input to use up, so it goes on until zstd reports that nothing is left
    // to flush. `left` starts at 1 only to let the loop begin.
    auto compress = [&](const uint8_t* data, size_t length, ZSTD_EndDirective mode) {
        ZSTD_inBuffer in{data, length, 0};
        for (size_t left = 1; left != 0 && (mode == ZSTD_e_end || in.pos < in.size);) {
            ZSTD_outBuffer out{chunk.data(), chunk.size(), 0};
            left = ZSTD_compressStream2(cctx.get(), &out, &in, mode);
            if (ZSTD_isError(left)) throw std::runtime_error(ZSTD_getErrorName(left));  // out of memory only
            w.raw(chunk.data(), out.pos);
        }
    };
    memory([&](const uint8_t* data, size_t length) { compress(data, length, ZSTD_e_continue); });
    // Ends the frame; without this the last data would stay inside the compressor and the frame
    // would be incomplete.
    compress(nullptr, 0, ZSTD_e_end);
}

// --- reading ---------------------------------------------------------------

void readRoms(Reader& r, MachineImage& image) {
    for (RomRow& row : image.romRows) {
        row.enabled = r.flag("a ROM row's enable flag is neither 0 nor 1") != 0;
        row.address = r.i32();
        uint32_t length = r.u32();
        r.check(length <= RomPathCapacity, "a ROM path is too long");
        // Leaves before the resize, so that a length that failed its check does not decide how
        // much is allocated.
        if (r.problem) return;
        row.path.resize(length);
        r.raw(row.path.data(), length);
        r.check(row.path.find('\0') == std::string::npos, "a ROM path holds a zero byte");
    }
    image.startAddress = r.i32();
    // Any address Reset's branch can reach: the default one lies outside the
    // smallest machines, whose Reset says so.
    r.check(startAddressProblem(image.startAddress, PcMask + 4) == nullptr,
            "the start address is not one Reset can branch to");
}

// All the `on` flags come before the `trace` flags, as writeExtended puts them.
void readExtended(Reader& r, MachineImage& image) {
    for (ExtendedGroupFlags* flags : {&image.extended.on, &image.extended.trace})
        for (int32_t& v : *flags) v = r.flag("an extended instruction setting is neither 0 nor 1");
}

// The image holds the screen's width, height and depth but no mode number, so it is enough that
// some mode has all three. Numbers without a mode give null and are passed over.
bool isModeGeometry(const SharedImage& s) {
    for (int mode = 0; mode < 256; ++mode)
        if (const ScreenMode* m = findScreenMode(mode))
            if (m->width == s.screenWidth && m->height == s.screenHeight && m->bytesPerPixel == s.bytesPerPixel)
                return true;
    return false;
}

void readShared(Reader& r, MachineImage& image, uint32_t version) {
    SharedImage& s = image.shared;
    for (int32_t* v : {&s.screenWidth, &s.screenHeight, &s.bytesPerPixel, &s.vduCount}) *v = r.i32();
    r.raw(s.vduBytes.data(), s.vduBytes.size());
    r.check(isModeGeometry(s), "the screen is of no screen mode");
    // A complete sequence is no longer pending, so the count must stay below the length its first
    // byte calls for: with a length of 3, counts 0 to 2 pass and 3 is refused.
    r.check(s.vduCount >= 0 && (s.vduCount == 0 || s.vduCount < vduSequenceLength(s.vduBytes[0])),
            "the pending VDU sequence is longer than its code allows");
    // A negative count has failed above but the loop still runs, so it is raised to 0 to keep the
    // index inside the queue.
    for (int i = std::max(s.vduCount, 0); i < VduQueueCapacity; ++i)
        r.check(s.vduBytes[i] == 0, "the VDU queue holds bytes past its sequence");
    for (int32_t* v : {&s.lastX, &s.lastY, &s.previousX, &s.previousY, &s.keyCount}) *v = r.i32();
    r.check(s.keyCount >= 0 && s.keyCount <= KeyBufferSize, "the key buffer holds too many keys");
    // The key count bounds the loop below, so it must have passed its check first.
    if (r.problem) return;
    for (int i = 0; i < s.keyCount; ++i) {
        s.keyCodes[i] = r.i32();
        r.check(s.keyCodes[i] >= 0 && s.keyCodes[i] <= 255, "a key code is not a byte");
    }
    s.shiftDown = r.flag("the Shift state is neither 0 nor 1");
    s.mouseX = r.i32();
    s.mouseY = r.i32();
    for (int32_t* v : {&s.mouseLeft, &s.mouseMiddle, &s.mouseRight}) *v = r.flag("a mouse button is neither 0 nor 1");
    s.hostMicroseconds = r.u64();
    // A version 1 payload ends here. Reading on would report that it ends early, so mousePressed
    // keeps its initial value.
    if (version < 2) return;
    s.mousePressed = r.i32();
    r.check(s.mousePressed >= 0 && s.mousePressed <= 7, "the mouse buttons pressed are not three bits");
}

// Requests and Stopped are refused. holdAll gives requests back as the state they lead to, so a
// capture does not produce them.
bool isImageRunState(RunState s) {
    return s == RunState::Paused || s == RunState::Halted || s == RunState::AtBreakpoint || s == RunState::Running;
}

// Most checks only note a problem and the reading goes on; decodeFilePart refuses the image once
// the section is done.
void readProcessor(Reader& r, ProcessorImage& p, int number, uint32_t version) {
    // The record's own number has to match its place in the file.
    r.check(r.i32() == number, "processor records are out of order");
    p.runState = RunState(r.i32());
    r.check(isImageRunState(p.runState), "a run state is not one a saved processor can be in");
    p.resetRequest = r.flag("a reset request is neither 0 nor 1");
    p.breakpoint = r.u32();
    p.r15 = r.u32();
    r.words(p.userBank);
    r.words(p.fiqBank);
    r.words(p.irqBank);
    r.words(p.svcBank);
    p.pcWritten = r.flag("the PC-written mark is neither 0 nor 1");
    int32_t exception = r.i32();
    r.check(exception >= int32_t(ExceptionKind::None) && exception <= int32_t(ExceptionKind::AddressException),
            "a pending exception is of no kind");
    p.pendingException = ExceptionKind(exception);
    p.haltPending = r.flag("a pending halt is neither 0 nor 1");
    p.escapeFlag = r.flag("an escape flag is neither 0 nor 1");
    for (int32_t* v : {&p.vduBank, &p.graphicsColour, &p.textColour, &p.cursorColumn, &p.cursorRow}) *v = r.i32();
    r.check(p.graphicsColour >= 0 && p.graphicsColour <= 255 && p.textColour >= 0 && p.textColour <= 255,
            "a colour is not a byte");
    for (EnvironmentHandler& h : p.handlers)
        for (uint32_t* v : {&h.address, &h.workspace, &h.buffer}) *v = r.u32();
    // Sized before the read, as raw fills exactly the room it is given.
    p.glyphs.resize(CharacterSetSize);
    r.raw(p.glyphs.data(), p.glyphs.size());
    p.countedMicroseconds = r.u64();
    p.vsyncDue = r.u64();
    // Version 1 records end here, and the two line fields keep their initial values.
    if (version < 2) return;
    p.lineInProgress = r.flag("a line in progress is marked neither 0 nor 1");
    p.lineTaken = r.i32();
    r.check(p.lineTaken >= 0, "a line in progress has fewer than no characters");
}

// Works from the cheapest test to the dearest: the size word against the header, then the frame's
// own account of itself, and only then the allocation and the unpacking.
void readMemory(Reader& r, MachineImage& image) {
    uint64_t size = r.u64();
    r.check(size == memorySizeOf(image), "the memory is not of the machine's size");
    size_t compressedSize = 0;
    // Taking the rest empties the reader, so finished() can no longer notice bytes after the
    // frame; the frame length test below does that instead.
    const uint8_t* compressed = r.rest(compressedSize);
    if (r.problem) return;
    // zstd reports an unknown or unreadable content size as a value near the top of 64 bits, which
    // cannot equal a 32-bit memory size, so those cases fail here as well.
    r.check(ZSTD_getFrameContentSize(compressed, compressedSize) == size &&
                ZSTD_findFrameCompressedSize(compressed, compressedSize) == compressedSize,
            "the memory is not one compressed frame of the machine's size");
    if (r.problem) return;
    try {
        // Memory running out becomes an ordinary problem of the section, so the caller gets a
        // message instead of an exception.
        image.memory.assign(size, 0);
    } catch (const std::bad_alloc&) {
        r.check(false, "there is not enough host memory to unpack it");
        return;
    }
    ZSTD_DCtx* dctx = ZSTD_createDCtx();
    // The frame was written with a checksum of its own, which zstd compares here; a mismatch comes
    // back as an error code.
    size_t n = ZSTD_decompressDCtx(dctx, image.memory.data(), size, compressed, compressedSize);
    ZSTD_freeDCtx(dctx);
    r.check(!ZSTD_isError(n) && n == size, "the compressed memory does not unpack");
}

// Bytes outside printable ASCII become '?', so that a damaged tag can go into a message: 'A', 0,
// 'B', 10 gives "A?B?".
std::string tagText(const uint8_t* p) {
    std::string t;
    for (int i = 0; i < 4; ++i) t += (p[i] >= 32 && p[i] < 127) ? char(p[i]) : '?';
    return t;
}

// The header's sizes and count, checked with the setup rules.
bool readHeader(const uint8_t* data, size_t size, MachineImage& image, uint32_t& sections, uint32_t& version,
                std::string& error) {
    // The length is tested first: a file shorter than the header has no fields to read, and the
    // comparison would run past its end.
    if (size < HeaderSize || std::memcmp(data, Magic, sizeof Magic) != 0) {
        error = "it is not a machine image";
        return false;
    }
    version = littleWord(data + 8);
    if (version != 1 && version != ImageVersion) {
        error = "it is a machine image of version " + std::to_string(version) + ", and only versions 1 and " +
                std::to_string(ImageVersion) + " can be loaded";
        return false;
    }
    // Only taken over here. The setup rules below judge the numbers before the processor count is
    // used to size or index anything.
    image.mainMemoryKB = int32_t(littleWord(data + 12));
    image.screenMemoryKB = int32_t(littleWord(data + 16));
    image.highRomKB = int32_t(littleWord(data + 20));
    image.processorCount = int32_t(littleWord(data + 24));
    sections = littleWord(data + 28);
    // The base is a default configuration, so the file supplies nothing but the three sizes and
    // the processor count to the rules.
    MachineConfig config = configForImage(image, {});
    const SetupRule* rule = firstFailingSetupRule(config);
    const char* problem = rule ? rule->message : sizeProblem(config);
    if (problem) {
        error = std::string("its machine sizes do not fit: ") + problem;
        return false;
    }
    // Four sections come once each and one for each processor, so a machine of 2 processors must
    // have 6.
    if (sections != uint32_t(4 + image.processorCount)) {
        error = "it has " + std::to_string(sections) + " sections where a machine of " +
                std::to_string(image.processorCount) + " processors has " + std::to_string(4 + image.processorCount);
        return false;
    }
    return true;
}

// Maps a place in the file, counted from 0, to its section. With 2 processors, places 0 to 2 are
// ROMs, extended settings and shared OS state, 3 and 4 are processors and 5 is the memory.
Section sectionAt(uint32_t index, int processors) {
    if (index < 3) return Section(index);
    return index < uint32_t(3 + processors) ? Section::Processor : Section::Memory;
}

// processorNumber counts from 1 and means something for Processor sections only; for the others it
// is ignored and may be out of range.
void readSection(Section s, Reader& r, MachineImage& image, int processorNumber, uint32_t version) {
    switch (s) {
    case Section::Roms: readRoms(r, image); break;
    case Section::Extended: readExtended(r, image); break;
    case Section::SharedOs: readShared(r, image, version); break;
    case Section::Processor: readProcessor(r, image.processors[processorNumber - 1], processorNumber, version); break;
    case Section::Memory: readMemory(r, image); break;
    }
}

// The memory section's payload is its size word and one frame no larger
// than the compressor's worst case, with room to spare for other settings
// of the same compressor.
uint64_t largestMemoryPayload(uint32_t memorySize) {
    // The 8 is the size word. For a memory of 1048576 bytes the slack is 8192 + 4096 = 12288 bytes
    // on top of the compressor's bound.
    return 8 + ZSTD_compressBound(memorySize) + memorySize / 128 + 4096;
}

// The longest payload section `s` may have in a machine of `memorySize`
// bytes. For all but the memory it is what the writer gives for the fullest
// contents (the longest ROM paths, a full key buffer), measured once.
uint64_t largestPayload(Section s, uint32_t memorySize) {
    // The limits come from the write functions themselves, so a field added there raises them
    // without a change here. The array is filled on the first call and indexed by Section, whose
    // first four values are the ones measured; Memory, the fifth, is worked out each time because
    // it depends on the machine.
    static const std::array<uint64_t, 4> fixed = [] {
        MachineImage fullest;
        // Only the length counts, the letter does not.
        for (RomRow& row : fullest.romRows) row.path.assign(RomPathCapacity, 'x');
        fullest.shared.keyCount = KeyBufferSize;
        ProcessorImage processor;
        // The glyphs are written at whatever size they have, so they need their full size for the
        // measurement to be right.
        processor.glyphs.resize(CharacterSetSize);
        std::array<uint64_t, 4> sizes{};
        for (Section section : {Section::Roms, Section::Extended, Section::SharedOs, Section::Processor}) {
            Writer w;
            switch (section) {
            case Section::Roms: writeRoms(w, fullest); break;
            case Section::Extended: writeExtended(w, fullest); break;
            case Section::SharedOs: writeShared(w, fullest); break;
            default: writeProcessor(w, processor, 1); break;
            }
            sizes[size_t(section)] = w.bytes.size();
        }
        return sizes;
    }();
    return s == Section::Memory ? largestMemoryPayload(memorySize) : fixed[size_t(s)];
}

// The longest file an image with this header can be.
uint64_t largestImageFile(const MachineImage& header) {
    // With 2 processors this is 32 bytes of header, 6 section headers of 12 bytes and the largest
    // payloads.
    uint64_t size = HeaderSize;
    uint32_t sections = uint32_t(4 + header.processorCount);
    for (uint32_t i = 0; i < sections; ++i)
        size += SectionHeaderSize + largestPayload(sectionAt(i, header.processorCount), memorySizeOf(header));
    return size;
}

// Decodes the first `size` bytes of a file of `fileSize` bytes; whatever
// lies past them cannot belong to an image of the header's machine, so the
// result is the same as for the whole file.
bool decodeFilePart(const uint8_t* data, size_t size, uint64_t fileSize, MachineImage& image, std::string& error) {
    // Starts from an empty image so that nothing of an earlier one shows through. When decoding
    // fails the image may be partly filled and must not be used.
    image = MachineImage{};
    uint32_t sections = 0, version = 0;
    if (!readHeader(data, size, image, sections, version, error)) return false;
    image.processors.resize(size_t(image.processorCount));
    // `at` stays at or below `size`, and `size` at or below `fileSize`: the header has been found
    // complete, and each step forward is tested first. The unsigned subtractions below rely on
    // this, as they would wrap otherwise.
    size_t at = HeaderSize;
    for (uint32_t i = 0; i < sections; ++i) {
        Section expected = sectionAt(i, image.processorCount);
        std::string name = sectionTags[int(expected)];
        if (fileSize - at < SectionHeaderSize || size - at < SectionHeaderSize) {
            error = "it is truncated: it ends " + std::string(at == fileSize ? "after" : "inside") + " section " +
                    std::to_string(i) + " of " + std::to_string(sections) + ", before '" + name + "'";
            return false;
        }
        const uint8_t* header = data + at;
        if (littleWord(header) != tagWord(expected)) {
            error = "it is corrupt: section " + std::to_string(i + 1) + " is '" + tagText(header) + "' where '" + name +
                    "' belongs";
            return false;
        }
        uint32_t length = littleWord(header + 4);
        at += SectionHeaderSize;
        // A length beyond the real end of the file means that the file was cut short. A length
        // that fits the file but exceeds what the section can hold is reported as corruption
        // below.
        if (length > fileSize - at) {
            error = "it is truncated: section '" + name + "' is longer than the file";
            return false;
        }
        // Checked before the payload is looked at, so that nothing past the
        // longest image is ever needed.
        if (length > largestPayload(expected, memorySizeOf(image)) || length > size - at) {
            error = "it is corrupt: section '" + name + "' is wrong: it is longer than what it holds";
            return false;
        }
        // Compared before the payload is read, so that a damaged section is reported as damaged
        // and not by the odd value the damage led to.
        if (crc32Of(data + at, length) != littleWord(header + 8)) {
            error = "it is corrupt: the checksum of section '" + name + "' does not match";
            return false;
        }
        Reader r(data + at, length);
        // The first processor section is at index 3, so i - 2 gives processor 1.
        readSection(expected, r, image, int(i) - 2, version);
        if (!r.finished()) {
            error = "it is corrupt: section '" + name + "' is wrong: " + r.problem;
            return false;
        }
        at += length;
    }
    // Measured against the whole file, so a tail is noticed even when it was left unread.
    if (at != fileSize) {
        error = "it is corrupt: the file goes on after its last section";
        return false;
    }
    return true;
}

// The machine-wide words and the image's fields for them.
std::array<std::pair<std::atomic<int32_t>*, int32_t*>, 13> sharedWords(SharedOsState& os, SharedImage& s) {
    // One table for both directions: captureHeld copies from left to right and applyImage from
    // right to left, so a word listed here is both saved and restored. The mouse buttons pressed
    // are unsigned in the machine and are therefore copied apart from it.
    return {{
        {&os.screen.width, &s.screenWidth},
        {&os.screen.height, &s.screenHeight},
        {&os.screen.bytesPerPixel, &s.bytesPerPixel},
        {&os.plotHistory.lastX, &s.lastX},
        {&os.plotHistory.lastY, &s.lastY},
        {&os.plotHistory.previousX, &s.previousX},
        {&os.plotHistory.previousY, &s.previousY},
        {&os.keyboard.shiftDown, &s.shiftDown},
        {&os.mouse.x, &s.mouseX},
        {&os.mouse.y, &s.mouseY},
        {&os.mouse.left, &s.mouseLeft},
        {&os.mouse.middle, &s.mouseMiddle},
        {&os.mouse.right, &s.mouseRight},
    }};
}

// A processor's plain words (its own thread's, read and written only while
// it is still) and the image's fields for them; a version 1 file holds all
// but the last two.
std::array<std::pair<int32_t*, int32_t*>, 10> processorWords(Processor& cpu, OsContext& c, ProcessorImage& p) {
    // Serves capture and apply alike, as sharedWords does. The pointers lead into the three
    // arguments and are good only while those stay where they are.
    return {{
        {&cpu.pcWritten, &p.pcWritten},
        {&cpu.haltPending, &p.haltPending},
        {&c.escapeFlag, &p.escapeFlag},
        {&c.vduBank, &p.vduBank},
        {&c.graphicsColour, &p.graphicsColour},
        {&c.textColour, &p.textColour},
        {&c.cursorColumn, &p.cursorColumn},
        {&c.cursorRow, &p.cursorRow},
        {&c.lineInProgress, &p.lineInProgress},
        {&c.lineTaken, &p.lineTaken},
    }};
}

// R15 and the register banks: the processor's cells, the image's, how many.
struct Cells {
    uint32_t* machine;
    uint32_t* image;
    size_t count;
};
// The image's arrays set the counts, and the processor's banks are copied by them in both
// directions.
std::array<Cells, 5> registerCells(Processor& cpu, ProcessorImage& p) {
    return {{
        {&cpu.r15, &p.r15, 1},
        {cpu.userBank, p.userBank.data(), p.userBank.size()},
        {cpu.fiqBank, p.fiqBank.data(), p.fiqBank.size()},
        {cpu.irqBank, p.irqBank.data(), p.irqBank.size()},
        {cpu.svcBank, p.svcBank.data(), p.svcBank.size()},
    }};
}

// Everything but the memory, of a machine held still; `states` are what
// holdAll gave back.
MachineImage captureHeld(Machine& machine, const ExtendedSettings& extended,
                         const std::array<RunState, MaxProcessors>& states) {
    // The image's memory is left empty here; the callers copy the block themselves or compress it
    // straight from the machine.
    MachineImage image;
    const MachineConfig& config = machine.configuration();
    image.mainMemoryKB = config.mainMemoryKB;
    image.screenMemoryKB = config.screenMemoryKB;
    image.highRomKB = config.highRomKB;
    image.processorCount = machine.processorCount();
    image.romRows = machine.romRows;
    image.startAddress = machine.startAddress;
    image.extended = extended;

    SharedOsState& os = machine.shared();
    SharedImage& s = image.shared;
    for (auto [word, saved] : sharedWords(os, s)) *saved = word->load(std::memory_order_relaxed);
    s.mousePressed = int32_t(os.mouse.pressedSinceRead.load(std::memory_order_relaxed));
    // Saved as the time since the machine was built, so it does not depend on the host's clock.
    // Built at 1000 and captured at 6000 it is 5000; applied when the clock reads 200, builtAt
    // wraps to 200 - 5000, and a read at 300 gives 5100. Counted time is kept by each processor
    // instead.
    s.hostMicroseconds = os.clock.counted ? 0 : os.host->monotonicMicroseconds() - os.clock.builtAt;
    {
        VduQueueLock lock(os.vdu);
        s.vduCount = os.vdu.count;
        // Only the pending bytes are copied. The rest of the image's queue has to remain zero,
        // since readShared refuses anything else there.
        std::memcpy(s.vduBytes.data(), os.vdu.bytes, size_t(s.vduCount));
    }
    {
        std::lock_guard lock(os.keys.keyBuffer);
        s.keyCount = os.keys.count;
        std::copy(os.keys.codes, os.keys.codes + os.keys.count, s.keyCodes.begin());
    }

    for (int n = 1; n <= machine.processorCount(); ++n) {
        Processor& cpu = machine.processor(n);
        OsContext& context = machine.osContext(n);
        // The reference is used up within this turn of the loop; the next emplace_back may move
        // the records.
        ProcessorImage& p = image.processors.emplace_back();
        // Taken from `states`, as the hold itself has changed the live state of a processor that
        // was running.
        p.runState = states[n - 1];
        p.resetRequest = cpu.resetRequest.load(std::memory_order_relaxed);
        p.breakpoint = cpu.breakpoint.load(std::memory_order_relaxed);
        p.pendingException = cpu.pendingException;
        for (Cells c : registerCells(cpu, p)) std::copy(c.machine, c.machine + c.count, c.image);
        for (auto [word, saved] : processorWords(cpu, context, p)) *saved = *word;
        std::copy(std::begin(context.handlers), std::end(context.handlers), p.handlers.begin());
        p.glyphs.assign(&context.glyphs[0][0], &context.glyphs[0][0] + CharacterSetSize);
        p.countedMicroseconds = context.countedMicroseconds;
        p.vsyncDue = context.vsyncDue;
    }
    return image;
}

}  // namespace

// Registers and memory are taken within one hold, so that they belong to the same moment.
// takeMemory gets the live block and has to finish with it before it returns, because the
// processors run on afterwards.
MachineImage captureImage(Machine& machine, const ExtendedSettings& extended, const MemoryReader& takeMemory) {
    std::array<RunState, MaxProcessors> states = machine.holdAll();
    try {
        MachineImage image = captureHeld(machine, extended, states);
        takeMemory(machine.bytes(), machine.memorySize());
        machine.releaseAll(states);
        return image;
    } catch (...) {  // out of host memory: the processors go on as they were
        machine.releaseAll(states);
        throw;
    }
}

// Keeps a plain copy of the whole block in the image, which can then be encoded without the
// machine.
MachineImage captureImage(Machine& machine, const ExtendedSettings& extended) {
    std::vector<uint8_t> memory;
    MachineImage image =
        captureImage(machine, extended, [&](const uint8_t* bytes, size_t size) { memory.assign(bytes, bytes + size); });
    image.memory = std::move(memory);
    return image;
}

// The image's own memory goes first. `memory` is used only when the image has none, and must then
// point to as many bytes as the image's sizes add up to.
std::vector<uint8_t> encodeImage(const MachineImage& image, const uint8_t* memory) {
    const uint8_t* block = image.memory.empty() ? memory : image.memory.data();
    size_t size = image.memory.empty() ? memorySizeOf(image) : image.memory.size();
    // Memory never touched is not read.
    return encodeImage(image, [&](const MemoryReader& run) { forEachRun(block, size, run); });
}

std::vector<uint8_t> encodeImage(const MachineImage& image, const MemorySource& memory) {
    Writer w;
    w.raw(Magic, sizeof Magic);
    // The section count comes from processorCount while the loop below goes by the records, so the
    // two must agree or the image cannot be decoded.
    for (int32_t v : {int32_t(ImageVersion), image.mainMemoryKB, image.screenMemoryKB, image.highRomKB,
                      image.processorCount, 4 + image.processorCount})
        w.i32(v);
    size_t start = w.startSection(Section::Roms);
    writeRoms(w, image);
    w.finishSection(start);
    start = w.startSection(Section::Extended);
    writeExtended(w, image);
    w.finishSection(start);
    start = w.startSection(Section::SharedOs);
    writeShared(w, image);
    w.finishSection(start);
    for (size_t n = 1; n <= image.processors.size(); ++n) {
        start = w.startSection(Section::Processor);
        writeProcessor(w, image.processors[n - 1], int(n));
        w.finishSection(start);
    }
    start = w.startSection(Section::Memory);
    writeMemory(w, image.memory.empty() ? memorySizeOf(image) : image.memory.size(), memory);
    w.finishSection(start);
    // The member has to be moved explicitly; a plain return would copy the whole file.
    return std::move(w.bytes);
}

bool decodeImage(const uint8_t* data, size_t size, MachineImage& image, std::string& error) {
    return decodeFilePart(data, size, size, image, error);
}

// To be asked before applyImage, which goes by the machine's own memory size and processor count
// and would read past the end of a smaller image.
bool imageFits(const Machine& machine, const MachineImage& image) {
    const MachineConfig& c = machine.configuration();
    return c.mainMemoryKB == image.mainMemoryKB && c.screenMemoryKB == image.screenMemoryKB &&
           c.highRomKB == image.highRomKB && machine.processorCount() == image.processorCount;
}

// What an image does not carry, such as the core and the host folder, comes from `base`.
MachineConfig configForImage(const MachineImage& image, const MachineConfig& base) {
    MachineConfig config = base;
    config.mainMemoryKB = image.mainMemoryKB;
    config.screenMemoryKB = image.screenMemoryKB;
    config.highRomKB = image.highRomKB;
    config.processorCount = image.processorCount;
    return config;
}

// The image must hold its memory, as many bytes as the machine's block has.
void applyImage(Machine& machine, const MachineImage& image) {
    applyImage(machine, image, [&](uint8_t* memory, size_t size) { std::memcpy(memory, image.memory.data(), size); });
}

// With `held` true the caller has already brought the processors to a standstill. The memory and
// the OS state go in first, and each processor's run state is set after its other fields. One
// saved as Running comes back Paused, so the caller decides when the machine goes on.
void applyImage(Machine& machine, const MachineImage& image, const MemoryWriter& fillMemory, bool held) {
    if (!held) machine.pauseAll();
    machine.romRows = image.romRows;
    machine.startAddress = image.startAddress;
    fillMemory(machine.bytes(), machine.memorySize());

    SharedOsState& os = machine.shared();
    // A copy, because the table of shared words hands out pointers that can be written through;
    // the processor records below are copied for the same reason.
    SharedImage s = image.shared;
    for (auto [word, saved] : sharedWords(os, s)) word->store(*saved, std::memory_order_relaxed);
    os.mouse.pressedSinceRead.store(uint32_t(s.mousePressed), std::memory_order_relaxed);
    // Programs reading the host clock go on from the time they had (modulo
    // arithmetic keeps it right whatever the host's clock reads now).
    if (!os.clock.counted) os.clock.builtAt = os.host->monotonicMicroseconds() - s.hostMicroseconds;
    {
        VduQueueLock lock(os.vdu);
        os.vdu.count = s.vduCount;
        std::memcpy(os.vdu.bytes, s.vduBytes.data(), sizeof os.vdu.bytes);
    }
    {
        std::lock_guard lock(os.keys.keyBuffer);
        // Count and codes change under one lock, so a key arriving from the host meets either the
        // old buffer or the new one.
        os.keys.count = s.keyCount;
        std::copy(s.keyCodes.begin(), s.keyCodes.end(), os.keys.codes);
    }

    for (int n = 1; n <= machine.processorCount(); ++n) {
        ProcessorImage p = image.processors[n - 1];
        Processor& cpu = machine.processor(n);
        OsContext& context = machine.osContext(n);
        cpu.resetRequest.store(p.resetRequest, std::memory_order_relaxed);
        cpu.breakpoint.store(p.breakpoint, std::memory_order_relaxed);
        cpu.pendingException = p.pendingException;
        for (Cells c : registerCells(cpu, p)) std::copy(c.image, c.image + c.count, c.machine);
        for (auto [word, saved] : processorWords(cpu, context, p)) *word = *saved;
        std::copy(p.handlers.begin(), p.handlers.end(), context.handlers);
        std::memcpy(context.glyphs, p.glyphs.data(), CharacterSetSize);
        context.countedMicroseconds = p.countedMicroseconds;
        context.vsyncDue = p.vsyncDue;
        // The release publishes everything above to the processor's thread.
        setRunState(cpu.runState, p.runState == RunState::Running ? RunState::Paused : p.runState);
    }
}

// The processors stay held while the memory is compressed, because it is read straight from the
// machine's block. Writing the file comes after the release, so a slow disc does not keep them
// waiting.
bool saveImageFile(Machine& machine, const ExtendedSettings& extended, const std::string& path, std::string& error) {
    std::array<RunState, MaxProcessors> states = machine.holdAll();
    std::vector<uint8_t> bytes;
    try {
        // captureHeld leaves the image without memory, so encodeImage falls back on the live block
        // and no second copy of it is needed.
        bytes = encodeImage(captureHeld(machine, extended, states), machine.bytes());
    } catch (const std::exception&) {  // out of host memory
        machine.releaseAll(states);
        error = "there is not enough host memory to write it";
        return false;
    }
    machine.releaseAll(states);
    if (machine.shared().host->writeFile(path, bytes.data(), bytes.size())) return true;
    error = "the file cannot be written";
    return false;
}

bool readImageFile(HostServices& host, const std::string& path, MachineImage& image, std::string& error) {
    std::optional<uint64_t> size = host.fileSize(path);
    if (!size) {
        error = "it is not a file that can be read";
        return false;
    }
    // The header first: it says how long the file can be, and nothing past
    // that is read (a huge file that is no image costs its first bytes).
    uint8_t header[HeaderSize];
    // Fewer bytes than asked for is no error yet: readHeader refuses a header that is too short.
    int64_t n = host.readFile(path, header, sizeof header);
    if (n < 0) {
        error = "it cannot be read";
        return false;
    }
    uint32_t sections, version;
    if (!readHeader(header, size_t(n), image, sections, version, error)) return false;
    // The smaller of what is there and what an image with this header can need, which also limits
    // the allocation below.
    uint64_t wanted = std::min(*size, largestImageFile(image));
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(size_t(wanted));
    } catch (const std::bad_alloc&) {
        error = "there is not enough host memory to read it";
        return false;
    }
    n = host.readFile(path, bytes.data(), bytes.size());
    // A count other than the one expected, as when the file changed between the two reads, is
    // refused rather than decoded in part.
    if (n < 0 || uint64_t(n) != wanted) {
        error = "it cannot be read";
        return false;
    }
    // The file's real size goes along with the part that was read, so that a file too long for its
    // header is still refused.
    return decodeFilePart(bytes.data(), bytes.size(), *size, image, error);
}

}  // namespace nimbrel
