#include "pictures/painting.hpp"

#include "common/error.hpp"
#include "common/input_file.hpp"

#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace viewport_uv {

namespace {

// stb_image 2.27 builds a JPEG Huffman table of as many codes as its 16
// counts add up to, into room for 256, and so writes past the table when a
// damaged file's counts add up to more. Every DHT segment is checked first,
// walking the markers as the decoder does (entropy-coded data byte by byte,
// stuffed bytes and restarts skipped); bytes past the end read as 0, as there.
bool JpegHuffmanTablesFit(const std::vector<uint8_t>& bytes)
{
    const auto at = [&](size_t i) -> unsigned { return i < bytes.size() ? bytes[i] : 0; };
    size_t i = 2;  // past SOI
    while (i + 1 < bytes.size()) {
        if (bytes[i] != 0xFF) {
            ++i;
            continue;
        }
        const unsigned marker = bytes[i + 1];
        if (marker == 0xFF) {  // fill
            ++i;
            continue;
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length
            i += 2;
            continue;
        }
        if (marker == 0xD9) break;  // EOI
        const size_t length = at(i + 2) << 8 | at(i + 3);
        if (marker == 0xC4) {
            long left = static_cast<long>(length) - 2;
            size_t table = i + 4;
            while (left > 0) {
                size_t codes = 0;
                for (size_t k = 1; k <= 16; ++k) codes += at(table + k);
                if (codes > 256) return false;
                table += 17 + codes;
                left -= static_cast<long>(17 + codes);
            }
        }
        i += 2 + length;
    }
    return true;
}

// stb_image 2.27 copies an empty IDAT chunk to a null buffer when it comes
// first (legal PNG, no data). Empty IDAT chunks are left out of what it is
// given; they change nothing in the picture.
std::vector<uint8_t> WithoutEmptyIdat(const std::vector<uint8_t>& png)
{
    std::vector<uint8_t> out(png.begin(), png.begin() + 8);
    size_t i = 8;
    bool dropped = false;
    while (i + 12 <= png.size()) {
        const uint64_t length =
            uint64_t{png[i]} << 24 | uint64_t{png[i + 1]} << 16 | uint64_t{png[i + 2]} << 8 | png[i + 3];
        if (length > png.size() - i - 12) break;  // runs past the end: the rest goes as it is
        const auto chunk = png.begin() + static_cast<std::ptrdiff_t>(i);
        if (length == 0 && std::equal(chunk + 4, chunk + 8, "IDAT")) dropped = true;
        else out.insert(out.end(), chunk, chunk + static_cast<std::ptrdiff_t>(12 + length));
        i += 12 + length;
    }
    if (!dropped) return {};
    out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(i), png.end());
    return out;
}

}  // namespace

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
    const bool png = bytes.size() >= 8 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G';
    const bool jpeg = bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
    if (!png && !jpeg) throw Error(shown + ": not a PNG or JPEG picture");
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) throw Error(shown + ": the picture is too large");
    if (jpeg && !JpegHuffmanTablesFit(bytes))
        throw Error(shown + ": the JPEG picture is damaged (a Huffman table of more than 256 codes)");
    const std::vector<uint8_t> trimmed = png ? WithoutEmptyIdat(bytes) : std::vector<uint8_t>{};
    const std::vector<uint8_t>& decoded = trimmed.empty() ? bytes : trimmed;
    int width = 0, height = 0, channels = 0;
    // The size the header gives, checked before anything is decoded: a few
    // bytes of header can ask for gigabytes.
    if (stbi_info_from_memory(decoded.data(), static_cast<int>(decoded.size()), &width, &height, &channels) &&
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > maxPixels)
        throw Error(shown + ": the picture is " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels, more than the " + std::to_string(maxPixels) + " a painting may have");
    const std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(decoded.data(), static_cast<int>(decoded.size()), &width, &height, &channels, 4),
        stbi_image_free);
    if (!pixels) {
        const char* why = stbi_failure_reason();
        throw Error(shown + ": the " + (png ? "PNG" : "JPEG") + " picture is damaged (" + (why ? why : "unknown") + ")");
    }
    painting.image = Image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const stbi_uc* p = pixels.get() + (static_cast<size_t>(y) * width + x) * 4;
            painting.image.set(x, y, {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f});
        }
    painting.mimeType = png ? "image/png" : "image/jpeg";
    painting.bytes = std::move(bytes);
    return painting;
}

Color SamplePainting(const Image& painting, double u, double v)
{
    // Pixel centres sit at (i + 0.5) / width; v counts up from the bottom.
    const double x = std::clamp(u * painting.width() - 0.5, 0.0, painting.width() - 1.0);
    const double y = std::clamp((1.0 - v) * painting.height() - 0.5, 0.0, painting.height() - 1.0);
    if (!std::isfinite(x) || !std::isfinite(y)) return painting.at(0, 0);
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const int x1 = std::min(x0 + 1, painting.width() - 1), y1 = std::min(y0 + 1, painting.height() - 1);
    const float fx = static_cast<float>(x - x0), fy = static_cast<float>(y - y0);
    const Color a = painting.at(x0, y0), b = painting.at(x1, y0), c = painting.at(x0, y1), d = painting.at(x1, y1);
    auto mix = [&](float ca, float cb, float cc, float cd) {
        return (ca * (1 - fx) + cb * fx) * (1 - fy) + (cc * (1 - fx) + cd * fx) * fy;
    };
    return {mix(a.r, b.r, c.r, d.r), mix(a.g, b.g, c.g, d.g), mix(a.b, b.b, c.b, d.b), mix(a.a, b.a, c.a, d.a)};
}

}  // namespace viewport_uv
