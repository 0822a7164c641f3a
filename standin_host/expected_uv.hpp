// The UV pair a point must get, worked out here apart from the module's own
// code: the camera frame fitted into the viewport by the render aspect, and
// the window position mapped over it (or over the whole viewport in a plain
// view). Single precision, each step rounded where it is written, so it
// agrees with the module bit for bit when both are right. Every test and
// check of stored values uses this one.
#pragma once

#include <array>

namespace standin {

struct ExpectedFrame {
    bool camera = false;  // the render frame applies
    float scaleX = 0, offsetX = 0, scaleY = 0, offsetY = 0;
};

// The render frame inside a W x H viewport. A render size with no usable
// aspect (a side 0 or negative, or both) is fitted as a square.
ExpectedFrame ExpectedFrameFit(int viewType, int W, int H, int frameWidth, int frameHeight);

// u, v of window position (x, y).
std::array<float, 2> ExpectedWindowUV(double x, double y, int W, int H, const ExpectedFrame& frame);

}  // namespace standin
