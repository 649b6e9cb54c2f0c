#pragma once
// The host services of the desktop program: debug output on stderr, the
// machine's standard output on stdout, message boxes as modal windows.

#include "platform/HostServices.h"

namespace nimbrel {

class QtHostServices : public HostServices {
public:
    void debugOutput(std::string_view text) override;
    void standardOutput(std::string_view text) override;
    // From a processor thread the box is shown by the GUI thread, and the
    // caller waits until it is acknowledged.
    void messageBox(std::string_view text) override;
};

} // namespace nimbrel
