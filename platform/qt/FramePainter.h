#pragma once
// Presents an 8-bit indexed frame through the screen's 256-colour table.

#include <QSize>

#include "shell/ScreenImage.h"

class QPainter;

namespace nimbrel {

// Draws the frame unscaled with its top-left pixel at (0, 0), clipped to the
// client size; the client area outside the frame is painted black.
void paintIndexedFrame(QPainter& painter, const IndexedFrame& frame, QSize client);

}  // namespace nimbrel
