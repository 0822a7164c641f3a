/*
 * ExpectedFrameFit yields the rectangle that ExpectedWindowUV maps over; a non-camera result keeps
 * camera false, so the same call falls back to the whole viewport.
 */
#include "expected_uv.hpp"

#include "lwhost.h"

#include <cmath>

namespace standin {

ExpectedFrame ExpectedFrameFit(int viewType, int W, int H, int frameWidth, int frameHeight)
{
    ExpectedFrame f;
    if (viewType != LVVIEWT_CAMERA) return f;
    f.camera = true;
    float aspect = static_cast<float>(frameWidth) / static_cast<float>(frameHeight);
    // isfinite rejects the inf from a zero height and the NaN from 0 / 0, and !(aspect > 0)
    // rejects a zero width and any negative ratio.
    if (!std::isfinite(aspect) || !(aspect > 0.0f)) aspect = 1.0f;
    const float w = static_cast<float>(W);
    const float h = static_cast<float>(H);
    if (aspect >= 1.0f) {
        // Full width, centred vertically.
        f.scaleX = w;
        f.offsetX = 0.0f;
        // For a 640 x 480 viewport and a 1920 x 1080 render, the aspect is about 1.7777778, scaleY
        // is about 360, and offsetY is about (480 - 360) / 2 = 60.
        f.scaleY = w / aspect;
        f.offsetY = (h - f.scaleY) / 2.0f;
    } else {
        // Full height, centred horizontally.
        f.scaleY = h;
        f.offsetY = 0.0f;
        f.scaleX = aspect * h;
        f.offsetX = (w - f.scaleX) / 2.0f;
    }
    return f;
}

std::array<float, 2> ExpectedWindowUV(double x, double y, int W, int H, const ExpectedFrame& frame)
{
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    if (frame.camera) {
        // A point on the frame's top edge, fy equal to offsetY, gets v 1, and one on the bottom
        // edge gets v 0; points outside the frame fall outside 0 to 1.
        const float u = (fx - frame.offsetX) / frame.scaleX;
        const float v = 1.0f - (fy - frame.offsetY) / frame.scaleY;
        return {u, v};
    }
    const float u = fx / static_cast<float>(W);
    const float v = 1.0f - fy / static_cast<float>(H);
    return {u, v};
}

}  // namespace standin
