// Recording files from inputs: the input as it is, and laid over a valid
// recording of the fuzz machine (over its records or anywhere, at an offset
// the input gives, the file cut where it says, the record checksums then
// made right so that the checks behind them are reached). Whatever is
// accepted must encode to a file that decodes to the same recording and
// start image; the same holds for a file kept as far as its records are
// whole.

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "machine/LittleEndian.h"
#include "machine/Recording.h"
#include "tests/fuzz/FuzzMachine.h"

using namespace nimbrel;
using namespace nimbrel::fuzz;

namespace {

constexpr size_t HeaderBytes = 28, RecordHeaderBytes = 14, ControlBytes = 9;
constexpr uint64_t MaxMemoryBytes = 4u << 20;  // larger start images are valid, only slow to fuzz

uint32_t wordAt(const std::vector<uint8_t>& f, size_t at) { return inputWord(f.data(), f.size(), at); }

size_t recordsStart(const std::vector<uint8_t>& f) { return HeaderBytes + wordAt(f, 12); }

void rewriteChecksums(std::vector<uint8_t>& f) {
    if (f.size() < HeaderBytes || wordAt(f, 16) != 0) return;
    for (size_t at = recordsStart(f); at <= f.size() && f.size() - at >= RecordHeaderBytes + 4;) {
        uint32_t length = wordAt(f, at + 10);
        if (length > f.size() - at - RecordHeaderBytes - 4) return;
        uint32_t crc = uint32_t(crc32(0, f.data() + at, uInt(RecordHeaderBytes + length)));
        for (int i = 0; i < 4; ++i) f[at + RecordHeaderBytes + length + i] = uint8_t(crc >> (8 * i));
        at += RecordHeaderBytes + length + 4;
    }
}

// A recording of the fuzz machine with one event of every kind.
const std::vector<uint8_t>& validRecording() {
    static std::vector<uint8_t> file;
    if (file.empty()) {
        FuzzMachine& f = freshMachine();
        f.cpu().userBank[0] = 0x12345678;
        Recording r;
        r.startImage = encodeImage(captureImage(*f.machine, {}));
        r.events = {
            {{0, 1}, KeyPress{0x41}},
            {{1, 1}, KeyRelease{0x41}},
            {{2, 1}, KeyQueued{'k'}},
            {{3, 1}, MouseInput{10, 20, 1}},
            {{4, 1}, FileLoad{"In", true, {1, 2, 3}}},
            {{5, 1}, FileSave{"Out", false, "Can't open file for writing"}},
            {{6, 1}, MemoryWrite{0x8000, {0xEA, 0, 0, 0}}},
            {{7, 1}, RegisterWrite{1, 15, 0x8008}},
            {{8, 1}, MachineReset{}},
            {{9, 1}, RomRowLoaded{1, 0, {0, 0, 0, 0xEA}}},
            {{10, 1}, ProcessorContinued{1}},
            {{11, 1}, ProcessorPaused{1}},
        };
        r.checks = {{{0, 1}, 0, 76}, {{5, 1}, 5, 77}, {{11, 1}, 12, 78}};
        r.end = {12, 1};
        file = encodeRecording(r);
    }
    return file;
}

bool startImageTooLarge(const std::vector<uint8_t>& f) {
    if (f.size() < HeaderBytes + 24) return false;
    size_t image = HeaderBytes;
    uint64_t kb = uint64_t(wordAt(f, image + 12)) + wordAt(f, image + 16) + wordAt(f, image + 20);
    return kb * 1024 > MaxMemoryBytes;
}

void check(const std::vector<uint8_t>& file) {
    if (startImageTooLarge(file)) return;
    Recording recording;
    MachineImage start;
    std::string error;
    if (!decodeRecording(file.data(), file.size(), recording, start, error)) {
        if (error.empty()) std::abort();  // a refusal without a reason
        return;
    }
    std::vector<uint8_t> again = encodeRecording(recording);
    Recording reread;
    MachineImage restart;
    if (!decodeRecording(again.data(), again.size(), reread, restart, error) || !(reread == recording) ||
        !(restart == start))
        std::abort();
}

// A file kept as far as it is whole: a finished one as it is, any other
// encodes (finished) to one that reads back the same.
void checkKept(const std::vector<uint8_t>& file) {
    if (startImageTooLarge(file)) return;
    Recording kept, whole;
    MachineImage start;
    std::string error;
    bool finished = decodeRecording(file.data(), file.size(), whole, start, error);
    if (!decodeRecording(file.data(), file.size(), kept, start, error, Unfinished::KeepWholeRecords)) {
        if (finished || error.empty()) std::abort();
        return;
    }
    if (finished != kept.finished || (finished && !(kept == whole))) std::abort();
    std::vector<uint8_t> again = encodeRecording(kept);
    Recording reread;
    kept.finished = true;
    if (!decodeRecording(again.data(), again.size(), reread, start, error) || !(reread == kept)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check(std::vector<uint8_t>(data, data + size));
    if (size < ControlBytes) return 0;
    std::vector<uint8_t> file = validRecording();
    // Mostly over the records, which the start image would otherwise dwarf.
    size_t base = (data[0] & 4) ? 0 : recordsStart(file);
    size_t offset = base + inputWord(data, size, 1) % uint32_t(file.size() - base);
    size_t overlay = std::min(size - ControlBytes, file.size() - offset);
    std::memcpy(file.data() + offset, data + ControlBytes, overlay);
    if (data[0] & 1) file.resize(inputWord(data, size, 5) % (file.size() + 1));
    if (data[0] & 2) rewriteChecksums(file);
    check(file);
    if (data[0] & 8) checkKept(file);
    return 0;
}
