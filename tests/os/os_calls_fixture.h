#pragma once
// Helpers of the OS call tests: one instruction run on a fresh test machine
// with chosen registers, and a host that also records every code the VDU
// driver draws (the transcript keeps only the printable ones).

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/Processor.h"
#include "tests/support/TestMachine.h"

namespace nimbrel::test {

constexpr uint32_t CodeAddress = 0x1000;

constexpr uint32_t swi(uint32_t number) { return 0xEF000000 | number; }

class RecordingHost : public HostServices {
public:
    explicit RecordingHost(CapturingHost& next) : next(next) {}
    void debugOutput(std::string_view text) override { next.debugOutput(text); }
    void standardOutput(std::string_view text) override { next.standardOutput(text); }
    void messageBox(std::string_view text) override { next.messageBox(text); }
    void characterPrinted(uint8_t code) override {
        printed += char(code);
        next.characterPrinted(code);
    }
    std::string printed;  // every code given to printChar, in order

private:
    CapturingHost& next;
};

struct OsCallMachine : TestMachine {
    explicit OsCallMachine(MachineConfig config = {}) : TestMachine(config) { machine->shared().host = &recorder; }

    // Places `word` at CodeAddress, sets R0.. from `registers` (user bank)
    // and runs exactly that instruction.
    PassResult execute(uint32_t word, std::initializer_list<uint32_t> registers = {}, uint32_t flags = 0) {
        loadWords(CodeAddress, {word});
        unsigned n = 0;
        for (uint32_t value : registers) cpu().userBank[n++] = value;
        startAt(CodeAddress, USR, flags);
        return step();
    }

    uint32_t r(unsigned n) { return cpu().reg(n); }
    uint32_t readLimit() const { return machine->memorySize(); }
    uint8_t* bytes() { return machine->bytes(); }

    // Writes `text` and a NUL terminator at `address`.
    void putString(uint32_t address, std::string_view text) {
        std::memcpy(bytes() + address, text.data(), text.size());
        bytes()[address + text.size()] = 0;
    }
    std::string string(uint32_t address, size_t length) {
        return std::string(reinterpret_cast<const char*>(bytes() + address), length);
    }
    void setHandler(int index, uint32_t address, uint32_t workspace, uint32_t buffer) {
        os().handlers[index] = {address, workspace, buffer};
    }

    RecordingHost recorder{host};
};

}  // namespace nimbrel::test
