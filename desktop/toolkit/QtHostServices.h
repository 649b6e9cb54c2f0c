#pragma once
// The host services of the desktop program: the console's text channels,
// with message boxes as modal windows.

#include "platform/HostServices.h"

namespace nimbrel {

class QtHostServices : public ConsoleHostServices {
public:
    // From a processor thread the box is shown by the GUI thread, and the
    // caller waits until it is acknowledged.
    void messageBox(std::string_view text) override;
};

}  // namespace nimbrel
