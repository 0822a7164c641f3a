// The picture painted over a render from the camera, read from a PNG or JPEG
// file: its pixels for the previews, and its bytes as they were, for the
// binary glTF to carry.
#pragma once

#include "pictures/raster.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace viewport_uv {

struct Painting {
    Image image{1, 1};
    std::vector<uint8_t> bytes;  // the file's own
    std::string mimeType;        // "image/png" or "image/jpeg"
    // The JPEG's EXIF orientation tag (2 to 8), already applied to `image`;
    // 1 when the pixels are shown as stored.
    int orientation = 1;
    bool sixteenBit = false;  // stored with 16 bits a sample (a PNG)
};

// The most pixels a painting may have: 8192 x 8192, more than an 8K render.
// Each pixel costs at most 24 bytes while it is decoded (16-bit RGBA, then
// the image's floats), so this bounds what a header can make the tool
// allocate at about 1.5 GiB.
inline constexpr size_t kMaxPaintingPixels = size_t{8192} * 8192;

// Throws Error naming the file: missing, unreadable, not PNG or JPEG, larger
// than `maxPixels`, or damaged (with the decoder's reason).
Painting ReadPainting(const std::filesystem::path& file);
// The same from bytes in memory; `shown` names them in errors.
Painting DecodePainting(std::vector<uint8_t> bytes, const std::string& shown, size_t maxPixels = kMaxPaintingPixels);

// What an EXIF orientation did to the stored picture, e.g. "turned 90
// degrees clockwise".
std::string OrientationWords(int orientation);

// The painting's colour at a point of the "viewport" map (v 1 at the top),
// bilinear between pixel centres and clamped at the edges, as a glTF
// viewer samples a texture with CLAMP_TO_EDGE.
Color SamplePainting(const Image& painting, double u, double v);

}  // namespace viewport_uv
