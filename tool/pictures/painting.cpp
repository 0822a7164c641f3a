/*
 * Turns a PNG or JPEG into a Painting. DecodePainting checks the leading bytes, picks the decoder
 * and maps its status to errors naming `shown`. It then applies the EXIF orientation by copying
 * each shown pixel from its stored place, and keeps the file's bytes as they were. image()
 * converts the samples to floats once, on first use. SamplePainting reads any PaintingPixels
 * bilinearly.
 */
#include "pictures/painting.hpp"

#include "common/error.hpp"
#include "common/input_file.hpp"

#include "pictures/picture_codecs.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace viewport_uv {

namespace {

// The stored pixel shown at (x, y) of a picture `width` x `height` as
// shown, under an EXIF orientation.
std::pair<uint32_t, uint32_t> StoredPixel(int orientation, uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    // `width` and `height` are the shown sizes. For orientation 6, a picture stored 2 wide and 3
    // high is shown 3 wide and 2 high, and shown (0, 0) reads stored (0, 2).
    switch (orientation) {
    case 2: return {width - 1 - x, y};
    case 3: return {width - 1 - x, height - 1 - y};
    case 4: return {x, height - 1 - y};
    case 5: return {y, x};
    case 6: return {y, width - 1 - x};
    case 7: return {height - 1 - y, width - 1 - x};
    case 8: return {height - 1 - y, x};
    default: return {x, y};
    }
}

}  // namespace

// Uses the default limit of kMaxPaintingPixels, and the input's shown name in every message.
Painting ReadPainting(const std::filesystem::path& file)
{
    InputFile in(file, "picture");
    const FileBytes whole = in.read();
    const auto bytes = whole.bytes();
    return DecodePainting({bytes.begin(), bytes.end()}, in.shown());
}

Painting DecodePainting(std::vector<uint8_t> bytes, const std::string& shown, size_t maxPixels)
{
    Painting painting;
    // Eight bytes are required, but only the first four are compared.
    const bool png = bytes.size() >= 8 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G';
    const bool jpeg = bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
    if (!png && !jpeg) throw Error(shown + ": not a PNG or JPEG picture");
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) throw Error(shown + ": the picture is too large");
    DecodedPicture picture;
    std::string why;
    const PictureStatus status = png ? DecodePng(bytes.data(), bytes.size(), maxPixels, picture, why)
                                     : DecodeJpeg(bytes.data(), bytes.size(), maxPixels, picture, why);
    // The decoders fill in width and height before they report kTooLarge, so the message can give
    // the size.
    if (status == PictureStatus::kTooLarge)
        throw Error(shown + ": the picture is " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                    " pixels, more than the " + std::to_string(maxPixels) + " a painting may have");
    if (status == PictureStatus::kDamaged)
        throw Error(shown + ": the " + (png ? "PNG" : "JPEG") + " picture is damaged (" + why + ")");

    // Orientations 5 to 8 swap the axes, so the shown width is the stored height.
    const bool turned = picture.orientation >= 5;
    const uint32_t width = turned ? picture.height : picture.width;
    const uint32_t height = turned ? picture.width : picture.height;
    painting.width = static_cast<int>(width);
    painting.height = static_cast<int>(height);
    // Orientation 1 needs no copy; the decoded samples are moved in whole.
    if (picture.orientation == 1) {
        painting.samples = std::move(picture.samples);
    } else {
        const size_t pixelBytes = picture.sixteenBit ? 8 : 4;
        painting.samples.resize(pixelBytes * width * height);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const auto [sx, sy] = StoredPixel(picture.orientation, x, y, width, height);
                // The source offset uses the stored width `picture.width` as its row length, and
                // the destination uses the shown `width`.
                std::copy_n(picture.samples.begin() + static_cast<ptrdiff_t>(pixelBytes * (static_cast<size_t>(sy) * picture.width + sx)),
                            pixelBytes, painting.samples.begin() + static_cast<ptrdiff_t>(pixelBytes * (static_cast<size_t>(y) * width + x)));
            }
    }
    painting.orientation = picture.orientation;
    painting.sixteenBit = picture.sixteenBit;
    painting.mimeType = png ? "image/png" : "image/jpeg";
    painting.bytes = std::move(bytes);
    return painting;
}

// Orientation 1 and any value outside 2 to 8 read as "as stored".
std::string OrientationWords(int orientation)
{
    switch (orientation) {
    case 2: return "mirrored left to right";
    case 3: return "turned 180 degrees";
    case 4: return "mirrored top to bottom";
    case 5: return "turned 90 degrees clockwise and mirrored left to right";
    case 6: return "turned 90 degrees clockwise";
    case 7: return "turned 90 degrees clockwise and mirrored top to bottom";
    case 8: return "turned 90 degrees counterclockwise";
    default: return "as stored";
    }
}

const Image& Painting::image() const
{
    // call_once makes the conversion happen exactly once even when threads ask at the same time.
    // Copies of a Painting share floats_, so they share the result too.
    std::call_once(floats_->made, [&] {
        Image& image = floats_->image.emplace(width, height);
        const PaintingPixels from = pixels();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) image.set(x, y, from.at(x, y));
    });
    return *floats_->image;
}

Color SamplePainting(const PaintingPixels& painting, double u, double v)
{
    // Pixel centres sit at (i + 0.5) / width; v counts up from the bottom.
    const double x = std::clamp(u * painting.width - 0.5, 0.0, painting.width - 1.0);
    const double y = std::clamp((1.0 - v) * painting.height - 0.5, 0.0, painting.height - 1.0);
    // A NaN u or v passes through std::clamp unchanged and is caught here; infinities are already
    // clamped.
    if (!std::isfinite(x) || !std::isfinite(y)) return painting.at(0, 0);
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    // At the last column or row the neighbour is the pixel itself, so the edge colour is held.
    const int x1 = std::min(x0 + 1, painting.width - 1), y1 = std::min(y0 + 1, painting.height - 1);
    const float fx = static_cast<float>(x - x0), fy = static_cast<float>(y - y0);
    const Color a = painting.at(x0, y0), b = painting.at(x1, y0), c = painting.at(x0, y1), d = painting.at(x1, y1);
    // The top pair is blended by fx, then the bottom pair, then the two results by fy.
    auto mix = [&](float ca, float cb, float cc, float cd) {
        return (ca * (1 - fx) + cb * fx) * (1 - fy) + (cc * (1 - fx) + cd * fx) * fy;
    };
    return {mix(a.r, b.r, c.r, d.r), mix(a.g, b.g, c.g, d.g), mix(a.b, b.b, c.b, d.b), mix(a.a, b.a, c.a, d.a)};
}

}  // namespace viewport_uv
