/*
 * Computes in whole pixels where a frame is drawn and how large its view should be. The aspect
 * sets the size at 1x, the scale multiplies it, and the resulting rectangle also maps client
 * points back.
 */
#include "frontend/ScreenLayout.h"

#include <algorithm>
#include <cstdint>

namespace nimbrel {

PixelAspect pixelAspect(int frameWidth, int frameHeight, bool correctAspect) {
    if (!correctAspect || frameWidth <= 0 || frameHeight <= 0) return {1, 1};
    // The frame's width over height against 5/4, rounded to a whole ratio.
    int wide = (frameWidth * 4 + frameHeight * 5 / 2) / (frameHeight * 5);
    int tall = (frameHeight * 5 + frameWidth * 2) / (frameWidth * 4);
    // The ratios swap places: a frame too wide repeats its pixels down. For 640 x 256, wide is 2
    // and tall is 1, giving 1 across, 2 down and a 640 x 512 picture.
    return {std::max(tall, 1), std::max(wide, 1)};
}

ViewRect frameRect(int frameWidth, int frameHeight, ViewScale scale, bool correctAspect, int clientWidth,
                   int clientHeight) {
    if (frameWidth <= 0 || frameHeight <= 0) return {0, 0, 0, 0};
    PixelAspect aspect = pixelAspect(frameWidth, frameHeight, correctAspect);
    int width = frameWidth * aspect.across, height = frameHeight * aspect.down;
    if (scale != ViewScale::Fit) return {0, 0, width * int(scale), height * int(scale)};
    int factor = std::max(std::min(clientWidth / width, clientHeight / height), 1);
    int w = width * factor, h = height * factor;
    return {std::max((clientWidth - w) / 2, 0), std::max((clientHeight - h) / 2, 0), w, h};
}

ViewSize pictureSize(int frameWidth, int frameHeight, ViewScale scale, bool correctAspect) {
    // A fixed scale ignores the client size, so zeros will do.
    ViewRect r =
        frameRect(frameWidth, frameHeight, scale == ViewScale::Fit ? ViewScale::One : scale, correctAspect, 0, 0);
    return {r.width, r.height};
}

ViewSize clientFor(ViewSize picture, ViewSize available, int scrollBar) {
    // A bar across the bottom takes height, one down the side width; each
    // may bring the other.
    bool across = false, down = false;
    // The second pass lets the side bar bring the bottom one: a 100 x 200 picture in 100 x 150
    // with a bar of 10 first needs only the side bar, then 110 exceeds 100.
    for (int pass = 0; pass < 2; ++pass) {
        across = picture.width + (down ? scrollBar : 0) > available.width;
        down = picture.height + (across ? scrollBar : 0) > available.height;
    }
    return {std::min(picture.width + (down ? scrollBar : 0), available.width),
            std::min(picture.height + (across ? scrollBar : 0), available.height)};
}

ClientPoint pointInRect(const ViewRect& drawn, int x, int y) {
    // The upper bound is kept at 0 or more because std::clamp requires low <= high, even for an
    // empty rectangle.
    return {std::clamp(x - drawn.x, 0, std::max(drawn.width - 1, 0)),
            std::clamp(y - drawn.y, 0, std::max(drawn.height - 1, 0))};
}

}  // namespace nimbrel
