#pragma once
// The program's icon, drawn in code: the main window, the trace window and
// the About dialog all show it, and the build writes it out as the
// installed icon's PNG files.

#include <QIcon>
#include <QImage>
#include <array>

namespace nimbrel {

// The sizes the icon is drawn at, in pixels square.
constexpr std::array<int, 8> AppIconSizes = {16, 24, 32, 48, 64, 128, 256, 512};

QIcon appIcon();
// The icon at `size` x `size` pixels, on a transparent background. Needs no
// window system.
QImage appIconImage(int size);

}  // namespace nimbrel
