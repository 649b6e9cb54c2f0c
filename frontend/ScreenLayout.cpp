#include "frontend/ScreenLayout.h"

#include <algorithm>
#include <cstdint>

namespace nimbrel {

PixelAspect pixelAspect(int frameWidth, int frameHeight, bool correctAspect) {
    if (!correctAspect || frameWidth <= 0 || frameHeight <= 0) return {1, 1};
    // The frame's width over height against 5/4, rounded to a whole ratio.
    int wide = (frameWidth * 4 + frameHeight * 5 / 2) / (frameHeight * 5);
    int tall = (frameHeight * 5 + frameWidth * 2) / (frameWidth * 4);
    return {std::max(tall, 1), std::max(wide, 1)};
}

ViewRect frameRect(int frameWidth, int frameHeight, ViewScale scale, bool correctAspect, int clientWidth,
                   int clientHeight) {
    if (frameWidth <= 0 || frameHeight <= 0) return {0, 0, 0, 0};
    PixelAspect aspect = pixelAspect(frameWidth, frameHeight, correctAspect);
    int width = frameWidth * aspect.across, height = frameHeight * aspect.down;
    if (scale != ViewScale::Fit) return {0, 0, width * int(scale), height * int(scale)};
    int factor = std::min(clientWidth / width, clientHeight / height);
    int w, h;
    if (factor >= 1) {
        w = width * factor;
        h = height * factor;
    } else if (int64_t(clientWidth) * height <= int64_t(clientHeight) * width) {
        w = std::max(clientWidth, 1);
        h = std::max(int(int64_t(w) * height / width), 1);
    } else {
        h = std::max(clientHeight, 1);
        w = std::max(int(int64_t(h) * width / height), 1);
    }
    return {(clientWidth - w) / 2, (clientHeight - h) / 2, w, h};
}

ClientPoint pointInRect(const ViewRect& drawn, int x, int y) {
    return {std::clamp(x - drawn.x, 0, std::max(drawn.width - 1, 0)),
            std::clamp(y - drawn.y, 0, std::max(drawn.height - 1, 0))};
}

}  // namespace nimbrel
