// The picture painted over a render from the camera, read from a PNG or JPEG
// file: its pixels for the previews, and its bytes as they were, for the
// binary glTF to carry.
#pragma once

#include "pictures/raster.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace viewport_uv {

// c / 255 for each 8-bit sample c, as the division gives it: a sample of a
// painting looks up sixteen of these.
inline constexpr std::array<float, 256> kEightBitValues = [] {
    std::array<float, 256> values{};
    for (int c = 0; c < 256; ++c) values[static_cast<size_t>(c)] = static_cast<float>(c) / 255.0f;
    return values;
}();

// A painting's pixels as they are sampled: floats (a picture the tool drew
// or made), or RGBA samples of 8 bits, or of 16 bits high byte first, each
// as the float value c / 255 (c / 65535) it stands for.
struct PaintingPixels {
    int width = 1, height = 1;
    const Image* floats = nullptr;      // or:
    const uint8_t* samples = nullptr;   // top row first
    bool sixteenBit = false;

    static PaintingPixels Of(const Image& image) { return {image.width(), image.height(), &image, nullptr, false}; }
    Color at(int x, int y) const
    {
        if (floats) return floats->at(x, y);
        const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
        if (!sixteenBit) {
            const uint8_t* p = samples + 4 * i;
            return {kEightBitValues[p[0]], kEightBitValues[p[1]], kEightBitValues[p[2]], kEightBitValues[p[3]]};
        }
        const uint8_t* p = samples + 8 * i;
        const auto sample = [&](int k) { return static_cast<float>(p[2 * k] << 8 | p[2 * k + 1]) / 65535.0f; };
        return {sample(0), sample(1), sample(2), sample(3)};
    }
};

struct Painting {
    int width = 1, height = 1;
    // RGBA, 4 or 8 bytes a pixel (sixteenBit: each sample high byte first),
    // top row first, turned as `orientation` says.
    std::vector<uint8_t> samples{255, 255, 255, 255};
    std::vector<uint8_t> bytes;  // the file's own
    std::string mimeType;        // "image/png" or "image/jpeg"
    // The JPEG's EXIF orientation tag (2 to 8), already applied to the
    // samples; 1 when the pixels are shown as stored.
    int orientation = 1;
    bool sixteenBit = false;  // stored with 16 bits a sample (a PNG)

    PaintingPixels pixels() const { return {width, height, nullptr, samples.data(), sixteenBit}; }
    // The pixels as floats, for the previews and a texture under a bake:
    // made when first asked for (a bake alone samples the stored samples,
    // a quarter of the memory), once, whichever thread asks.
    const Image& image() const;

private:
    struct Floats {
        std::once_flag made;
        std::optional<Image> image;
    };
    std::shared_ptr<Floats> floats_ = std::make_shared<Floats>();
};

// The most pixels a painting may have: 8192 x 8192, more than an 8K render.
// Each pixel costs at most 24 bytes (16-bit RGBA, turned, then the image's
// floats when asked for), so this bounds what a header can make the tool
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
Color SamplePainting(const PaintingPixels& painting, double u, double v);
inline Color SamplePainting(const Image& painting, double u, double v)
{
    return SamplePainting(PaintingPixels::Of(painting), u, v);
}

}  // namespace viewport_uv
