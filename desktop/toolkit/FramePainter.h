#pragma once
// Presents an 8-bit indexed frame through the screen's 256-colour table.

#include <QRect>
#include <QSize>

#include "machine/ScreenImage.h"

class QPainter;

namespace nimbrel {

// Draws the frame into `target` (scaled to it, each pixel repeated, never
// blended), clipped to the client size; the client area outside the frame is
// painted black.
void paintIndexedFrame(QPainter& painter, const IndexedFrame& frame, QSize client, const QRect& target);

}  // namespace nimbrel
