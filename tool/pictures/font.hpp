// A small bitmap font for the pictures' labels.
#pragma once

#include <cstdint>

namespace viewport_uv {

struct Glyph {
    uint8_t advance;   // pixels to the next glyph's left edge
    uint8_t rows[9];   // top row first; bit i is the pixel i from the left
};

inline constexpr int kGlyphRows = 9;

const Glyph& GlyphOf(char c);

}  // namespace viewport_uv
