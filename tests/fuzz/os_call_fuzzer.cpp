// Random register values into every OS call: one SWI instruction with R0..R7,
// the status and some queued keys from the input; the rest of the input is
// data in memory that registers may point into.

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/Processor.h"
#include "os/Keyboard.h"
#include "os/SwiDispatcher.h"
#include "tests/fuzz/FuzzMachine.h"

using namespace nimbrel;
using namespace nimbrel::fuzz;

namespace {

constexpr uint32_t CodeAddress = 0x1000;
constexpr uint32_t NameAddress = 0x2000;
constexpr uint32_t DataAddress = 0x10000;
constexpr uint32_t DataWindow = 0x8000;
constexpr uint32_t XBit = SwiXBit;

// Every number the dispatcher handles, a few OS_WriteI, and neighbours
// that it does not.
constexpr uint32_t numbers[] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  0x0E,  0x10,  0x11, 0x16,  0x1C,
    0x2B, 0x31, 0x39, 0x40, 0x42, 0x45, 0x46, 0xD4, 0x100, 0x141, 0x1FF, 0x09, 0x200,
};

// Input layout.
constexpr size_t SelectorAt = 0;     // index into numbers; past it, RawNumberAt is used
constexpr size_t RawNumberAt = 1;    // 24-bit comment field
constexpr size_t PointerMaskAt = 4;  // bit n: Rn points into the data window
constexpr size_t StatusAt = 5;       // flags and mode
constexpr size_t RegistersAt = 6;    // R0..R7
constexpr size_t KeyCountAt = RegistersAt + 8 * 4;
constexpr size_t KeysAt = KeyCountAt + 1;
constexpr size_t MaxKeys = 16;

uint8_t inputByte(const uint8_t* data, size_t size, size_t offset) { return offset < size ? data[offset] : 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzMachine& f = freshMachine();
    Processor& p = f.cpu();

    uint8_t selector = inputByte(data, size, SelectorAt);
    uint32_t comment = inputWord(data, size, RawNumberAt) & 0x00FFFFFF;
    uint32_t number = selector < std::size(numbers) ? numbers[selector] | (comment & XBit) : comment;

    uint8_t pointers = inputByte(data, size, PointerMaskAt);
    for (unsigned n = 0; n < 8; ++n) {
        uint32_t value = inputWord(data, size, RegistersAt + n * 4);
        p.userBank[n] = (pointers >> n) & 1 ? DataAddress + value % DataWindow : value;
    }
    uint32_t status = uint32_t(inputByte(data, size, StatusAt));
    p.r15 = ((status << 24) & 0xFC000000) | (status & ModeMask) | ((CodeAddress + 8) & PcMask);

    size_t keys = std::min<size_t>(inputByte(data, size, KeyCountAt), MaxKeys);
    for (size_t k = 0; k < keys; ++k) queueKeyCode(f.machine->shared().keys, inputByte(data, size, KeysAt + k));
    size_t dataAt = KeysAt + keys;
    if (size > dataAt) std::memcpy(f.bytes() + DataAddress, data + dataAt, std::min<size_t>(size - dataAt, DataWindow));

    // OS_WriteN sends R1 bytes, most of them zeros that the VDU driver logs
    // one by one; counts are cut to 4K so that inputs stay fast (a block
    // that starts within 4K of the end of memory still runs into it).
    if ((number & SwiNumberMask) == 0x46) p.userBank[1] &= 0xFFF;

    // OS_File saves create host files named by emulated memory. They all go
    // to one fixed name in the working directory (a temporary directory
    // while fuzzing), so the fuzzer exercises the write path without ever
    // creating or overwriting a file elsewhere on the host.
    if ((number & 0x00FDFFFF) == 0x08 && (p.userBank[0] == 0 || p.userBank[0] == 10)) {
        static constexpr char name[] = "fuzz-saved-file";
        std::memcpy(f.bytes() + NameAddress, name, sizeof name);
        p.userBank[1] = NameAddress;
    }

    f.machine->words()[CodeAddress / 4] = 0xEF000000 | number;
    f.machine->runPassOn(1);
    return 0;
}
