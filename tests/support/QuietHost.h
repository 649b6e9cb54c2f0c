#pragma once
// A host that says nothing: no output, no message boxes. It counts what it
// would have said, so that a caller can stop a program that keeps printing.
// The benchmarks and the fuzz targets use it.

#include <cstdint>
#include <string_view>

#include "platform/HostServices.h"

namespace nimbrel {

class QuietHost : public HostServices {
public:
    void debugOutput(std::string_view) override { ++events; }
    void standardOutput(std::string_view) override { ++events; }
    void messageBox(std::string_view) override {}
    void characterPrinted(uint8_t) override { ++events; }

    uint64_t events = 0;
};

}  // namespace nimbrel
