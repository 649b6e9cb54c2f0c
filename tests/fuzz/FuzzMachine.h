#pragma once
// The machine every fuzz target drives: built once per process (small
// memory, one processor, no host threads) and put back into a known state
// before each input, so an input always does the same thing.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/HostServices.h"
#include "shell/Machine.h"

namespace nimbrel::fuzz {

// Discards everything, but counts what the machine says so that a target
// can stop an input that keeps printing (a loop around OS_WriteN of all of
// memory is a valid program, just one that takes minutes). Host files may be
// opened only by plain names in the working directory (the run script makes
// that a temporary directory): emulated programs name files through
// OS_File, and a fuzzer must not create or truncate files anywhere else on
// the host, nor block reading a device.
class QuietHost : public HostServices {
public:
    void debugOutput(std::string_view) override { ++events; }
    void standardOutput(std::string_view) override { ++events; }
    void messageBox(std::string_view) override {}
    void characterPrinted(uint8_t) override { ++events; }
    int64_t readFile(const std::string& path, uint8_t* destination, size_t capacity) override;
    bool writeFile(const std::string& path, const uint8_t* data, size_t size) override;
    bool isRegularFile(const std::string& path) override;
    uint64_t events = 0;
};

struct FuzzMachine {
    QuietHost host;
    std::unique_ptr<Machine> machine;

    Processor& cpu() { return machine->processor(1); }
    OsContext& os() { return machine->osContext(1); }
    uint8_t* bytes() { return machine->bytes(); }
};

// The process's machine, with memory cleared, processor 1 Running in front
// of nothing, OS state as after start-up, keys empty, waits for keys
// turning into a pause.
FuzzMachine& freshMachine();

// Reads a little-endian word from the input, 0 past its end.
uint32_t inputWord(const uint8_t* data, size_t size, size_t offset);

}  // namespace nimbrel::fuzz
