// Machine image files from inputs: the input as it is, and laid over a valid
// image of the fuzz machine (at an offset the input gives, the file cut
// where it says, the checksums then made right so that the checks behind
// them are reached). Whatever is accepted must encode to a file that decodes
// to the same image, and once put into the machine must run without harm.

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "machine/MachineImage.h"
#include "os/Keyboard.h"
#include "os/VduDriver.h"
#include "tests/fuzz/FuzzMachine.h"

using namespace nimbrel;
using namespace nimbrel::fuzz;

namespace {

constexpr size_t HeaderBytes = 32, SectionHeaderBytes = 12, ControlBytes = 9;
constexpr uint64_t MaxMemoryBytes = 4u << 20;  // larger memories are valid, only slow to fuzz
constexpr int PassesAfterLoad = 256;

uint32_t wordAt(const std::vector<uint8_t>& f, size_t at) { return inputWord(f.data(), f.size(), at); }

void rewriteChecksums(std::vector<uint8_t>& f) {
    for (size_t at = HeaderBytes; at <= f.size() && f.size() - at >= SectionHeaderBytes;) {
        uint32_t length = wordAt(f, at + 4);
        if (length > f.size() - at - SectionHeaderBytes) return;
        uint32_t crc = uint32_t(crc32(0, f.data() + at + SectionHeaderBytes, length));
        for (int i = 0; i < 4; ++i) f[at + 8 + i] = uint8_t(crc >> (8 * i));
        at += SectionHeaderBytes + length;
    }
}

// The fuzz machine with a little of everything changed, as an image file.
const std::vector<uint8_t>& validImage() {
    static std::vector<uint8_t> file;
    if (file.empty()) {
        FuzzMachine& f = freshMachine();
        OsContext& os = f.os();
        for (int b : {22, 13, 17, 5, 31, 3, 4, int('A'), 25, 69}) vduWrite(os, uint32_t(b));
        queueKeyCode(f.machine->shared().keys, 'k');
        f.cpu().userBank[0] = 0x12345678;
        f.bytes()[0x8000] = 0xEA;
        file = encodeImage(captureImage(*f.machine, {}));
    }
    return file;
}

bool memoryTooLarge(const std::vector<uint8_t>& f) {
    uint64_t kb = uint64_t(wordAt(f, 12)) + wordAt(f, 16) + wordAt(f, 20);
    return f.size() >= HeaderBytes && kb * 1024 > MaxMemoryBytes;
}

void check(const std::vector<uint8_t>& file) {
    if (memoryTooLarge(file)) return;
    MachineImage image;
    std::string error;
    if (!decodeImage(file.data(), file.size(), image, error)) {
        if (error.empty()) std::abort();  // a refusal without a reason
        return;
    }
    std::vector<uint8_t> again = encodeImage(image);
    MachineImage reread;
    if (!decodeImage(again.data(), again.size(), reread, error) || !(reread == image)) std::abort();

    FuzzMachine& f = freshMachine();
    if (!imageFits(*f.machine, image)) return;
    applyImage(*f.machine, image);
    f.machine->continueAll();
    for (int i = 0; i < PassesAfterLoad && f.host.events < 10000; ++i) f.machine->runPassOn(1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check(std::vector<uint8_t>(data, data + size));
    if (size < ControlBytes) return 0;
    std::vector<uint8_t> file = validImage();
    uint32_t offset = inputWord(data, size, 1) % uint32_t(file.size());
    size_t overlay = std::min(size - ControlBytes, file.size() - offset);
    std::memcpy(file.data() + offset, data + ControlBytes, overlay);
    if (data[0] & 1) file.resize(inputWord(data, size, 5) % (file.size() + 1));
    if (data[0] & 2) rewriteChecksums(file);
    check(file);
    return 0;
}
