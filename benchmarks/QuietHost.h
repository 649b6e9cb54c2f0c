#pragma once
// A host for the benchmarks that says nothing: no output, no message boxes.

#include <string_view>

#include "platform/HostServices.h"

namespace nimbrel {

class QuietHost : public HostServices {
public:
    void debugOutput(std::string_view) override {}
    void standardOutput(std::string_view) override {}
    void messageBox(std::string_view) override {}
};

}  // namespace nimbrel
