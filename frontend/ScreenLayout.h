#pragma once
// Where the screen's frame is drawn in a window's client area, at a chosen
// scale, and which frame pixel lies under a point of the client area.

namespace nimbrel {

// 1 to 4: that many client pixels per frame pixel, from the top-left corner.
// Fit: the largest whole factor that fits, centred, or a smaller fitting
// size keeping the proportions when not even 1 fits.
enum class ViewScale : int { Fit = 0, One = 1, Two = 2, Three = 3, Four = 4 };

struct ViewRect {
    int x, y, width, height;
};

// How many times each frame pixel is repeated across and down so that the
// frame keeps the proportions of a 5:4 display: 2 down for modes twice as
// wide as that (640 x 256), 2 across for modes twice as tall; 1 and 1 with
// `correctAspect` off.
struct PixelAspect {
    int across, down;
};
PixelAspect pixelAspect(int frameWidth, int frameHeight, bool correctAspect);

ViewRect frameRect(int frameWidth, int frameHeight, ViewScale scale, bool correctAspect, int clientWidth,
                   int clientHeight);

// The point (x, y) of the client area moved into `drawn`: clamped to its
// edges, relative to its top-left corner.
struct ClientPoint {
    int x, y;
};
ClientPoint pointInRect(const ViewRect& drawn, int x, int y);

}  // namespace nimbrel
