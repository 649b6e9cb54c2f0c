#pragma once
// Presents an 8-bit indexed frame through the screen's 256-colour table.

#include <QSize>
#include <cstdint>

class QPainter;

namespace nimbrel {

// width x height bytes, top row first, rows back to back.
struct IndexedFrame {
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
};

// Draws the frame unscaled with its top-left pixel at (0, 0), clipped to the
// client size; the client area outside the frame is painted black.
void paintIndexedFrame(QPainter& painter, const IndexedFrame& frame, QSize client);

} // namespace nimbrel
