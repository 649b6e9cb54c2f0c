#pragma once
// Where the screen's frame is drawn in a window's client area, at a chosen
// scale, and which frame pixel lies under a point of the client area.

namespace nimbrel {

// 1 to 4: that many client pixels per frame pixel, from the top-left corner.
// Fit: the largest whole factor that fits, centred; never below 1 (a frame
// larger than the client is drawn at 1x from the top-left where it does
// not fit, and the view scrolls).
enum class ViewScale : int { Fit = 0, One = 1, Two = 2, Three = 3, Four = 4 };

struct ViewRect {
    int x, y, width, height;
};

struct ViewSize {
    int width, height;
    bool operator==(const ViewSize&) const = default;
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

// The size of the picture at the scale: the least the view must be to show
// it whole (Fit: the picture at 1x).
ViewSize pictureSize(int frameWidth, int frameHeight, ViewScale scale, bool correctAspect);

// The client area a window gives `picture`: the picture's size where it fits
// in `available`, else all of `available` in that direction, with room for
// the scroll bar (`scrollBar` pixels thick) that the overflow brings.
ViewSize clientFor(ViewSize picture, ViewSize available, int scrollBar);

// The point (x, y) of the client area moved into `drawn`: clamped to its
// edges, relative to its top-left corner.
struct ClientPoint {
    int x, y;
};
ClientPoint pointInRect(const ViewRect& drawn, int x, int y);

}  // namespace nimbrel
