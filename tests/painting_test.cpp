// Paintings as users' paint programs save them, written here with libpng and
// libjpeg-turbo: each kind decodes to the pixels it was made from, an EXIF
// orientation turns the picture as the tag says, and a damaged file anywhere
// is refused in one line.
#include "common/error.hpp"
#include "pictures/painting.hpp"

#include "picture_writers.hpp"

#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace viewport_uv;
using namespace picture_writers;

constexpr int kWidth = 23, kHeight = 17;  // odd sizes: Adam7's passes and JPEG's partial blocks

// The pixel every case is made from, as 0 to 1; channel 3 is alpha.
float Source(int x, int y, int channel)
{
    const int v = (x * 37 + y * 91 + channel * 53 + x * y * 7) % 256;
    return static_cast<float>(v) / 255.0f;
}

// What each case's file says, made from the source, and the colour it means.
struct PngCase {
    const char* name;
    PngRecipe recipe;
    std::function<Color(int x, int y)> expected;
};

std::vector<uint8_t> Pack(int bitDepth, const std::vector<uint32_t>& values, int perRow)
{
    std::vector<uint8_t> out;
    for (size_t start = 0; start < values.size(); start += static_cast<size_t>(perRow)) {
        uint32_t bits = 0;
        int used = 0;
        for (int i = 0; i < perRow; ++i) {
            const uint32_t v = values[start + static_cast<size_t>(i)];
            if (bitDepth == 16) {
                out.push_back(static_cast<uint8_t>(v >> 8));
                out.push_back(static_cast<uint8_t>(v));
            } else if (bitDepth == 8) {
                out.push_back(static_cast<uint8_t>(v));
            } else {
                bits = bits << bitDepth | v;
                used += bitDepth;
                if (used == 8) {
                    out.push_back(static_cast<uint8_t>(bits));
                    bits = 0;
                    used = 0;
                }
            }
        }
        if (used > 0) out.push_back(static_cast<uint8_t>(bits << (8 - used)));
    }
    return out;
}

// A PNG case with `channels` samples of `bitDepth` bits a pixel, each
// sample the source scaled to the depth.
PngCase Direct(const char* name, int colorType, int channels, int bitDepth, bool interlaced)
{
    const uint32_t top = (1u << bitDepth) - 1;
    std::vector<uint32_t> values;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < channels; ++c)
                values.push_back(static_cast<uint32_t>(std::lround(Source(x, y, c) * static_cast<float>(top))));
    PngCase out{name, {}, {}};
    out.recipe.width = kWidth;
    out.recipe.height = kHeight;
    out.recipe.colorType = colorType;
    out.recipe.bitDepth = bitDepth;
    out.recipe.interlaced = interlaced;
    out.recipe.rows = Pack(bitDepth, values, kWidth * channels);
    out.expected = [values, channels, top](int x, int y) {
        const size_t at = (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * static_cast<size_t>(channels);
        const auto s = [&](int c) { return static_cast<float>(values[at + static_cast<size_t>(c)]) / static_cast<float>(top); };
        switch (channels) {
        case 1: return Color{s(0), s(0), s(0), 1};
        case 2: return Color{s(0), s(0), s(0), s(1)};
        case 3: return Color{s(0), s(1), s(2), 1};
        default: return Color{s(0), s(1), s(2), s(3)};
        }
    };
    return out;
}

PngCase Palette(const char* name, int bitDepth, bool interlaced)
{
    const int entries = 1 << bitDepth;
    PngCase out = Direct(name, PNG_COLOR_TYPE_PALETTE, 1, bitDepth, interlaced);
    std::vector<png_color> palette;
    std::vector<uint8_t> alpha;
    for (int i = 0; i < entries; ++i) {
        palette.push_back({static_cast<uint8_t>(i * 11), static_cast<uint8_t>(255 - i * 3), static_cast<uint8_t>(i * 97)});
        alpha.push_back(static_cast<uint8_t>(i % 3 == 0 ? 0 : 255 - i));  // some see-through, some not
    }
    alpha.resize(static_cast<size_t>(entries / 2));  // entries past tRNS are opaque
    out.recipe.palette = palette;
    out.recipe.paletteAlpha = alpha;
    const auto index = out.expected;  // the gray level is the index over its top
    out.expected = [index, palette, alpha, entries](int x, int y) {
        const auto i = static_cast<size_t>(std::lround(index(x, y).r * static_cast<float>(entries - 1)));
        const float a = i < alpha.size() ? alpha[i] / 255.0f : 1.0f;
        return Color{palette[i].red / 255.0f, palette[i].green / 255.0f, palette[i].blue / 255.0f, a};
    };
    return out;
}

std::vector<PngCase> PngCases()
{
    std::vector<PngCase> cases = {
        Direct("rgb8", PNG_COLOR_TYPE_RGB, 3, 8, false),
        Direct("rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 4, 8, false),
        Direct("rgb16", PNG_COLOR_TYPE_RGB, 3, 16, false),
        Direct("rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 4, 16, false),
        Direct("gray8", PNG_COLOR_TYPE_GRAY, 1, 8, false),
        Direct("gray16", PNG_COLOR_TYPE_GRAY, 1, 16, false),
        Direct("gray2", PNG_COLOR_TYPE_GRAY, 1, 2, false),
        Direct("gray_alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 2, 8, false),
        Direct("gray_alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 2, 16, false),
        Direct("rgb8_adam7", PNG_COLOR_TYPE_RGB, 3, 8, true),
        Direct("rgba16_adam7", PNG_COLOR_TYPE_RGB_ALPHA, 4, 16, true),
        Palette("palette8_trns", 8, false),
        Palette("palette4_trns", 4, false),
        Palette("palette2_trns_adam7", 2, true),
    };
    // Gray with a transparent key: that one level has alpha 0.
    PngCase keyed = Direct("gray8_key", PNG_COLOR_TYPE_GRAY, 1, 8, false);
    keyed.recipe.grayKey = true;
    keyed.recipe.keyValue = keyed.recipe.rows[5];
    const float key = keyed.recipe.rows[5] / 255.0f;
    keyed.expected = [gray = keyed.expected, key](int x, int y) {
        Color c = gray(x, y);
        if (c.r == key) c.a = 0;
        return c;
    };
    cases.push_back(keyed);
    return cases;
}

float Worst(const Image& image, const std::function<Color(int, int)>& expected)
{
    float worst = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const Color a = image.at(x, y), b = expected(x, y);
            worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
        }
    return worst;
}

// The stored samples, as the bake samples them, are the float picture's
// pixels exactly, and sample alike between them and at the edges.
void ExpectSamplesAreThePicture(const Painting& p, const std::string& name)
{
    const PaintingPixels stored = p.pixels();
    ASSERT_EQ(stored.width, p.image().width()) << name;
    ASSERT_EQ(stored.height, p.image().height()) << name;
    for (int y = 0; y < stored.height; ++y)
        for (int x = 0; x < stored.width; ++x) {
            const Color a = stored.at(x, y), b = p.image().at(x, y);
            ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a) << name << " at " << x << "," << y;
        }
    for (const double u : {0.0, 0.013, 0.5, 0.77, 1.0})
        for (const double v : {0.0, 0.31, 0.5, 0.999, 1.0}) {
            const Color a = SamplePainting(stored, u, v), b = SamplePainting(p.image(), u, v);
            ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a) << name << " at " << u << "," << v;
        }
}

// Each 8-bit sample stands for c / 255, as the float division gives it
// (the previews and the bake sample the same values).
TEST(PaintingKinds, EightBitSamplesAreTheirValueOver255)
{
    volatile float top = 255.0f;  // divided here, at run time
    for (int c = 0; c < 256; ++c) {
        const uint8_t rgba[4] = {static_cast<uint8_t>(c), static_cast<uint8_t>(255 - c), 0, 255};
        const PaintingPixels pixel{1, 1, nullptr, rgba, false};
        EXPECT_EQ(pixel.at(0, 0).r, static_cast<float>(c) / top) << c;
        EXPECT_EQ(pixel.at(0, 0).g, static_cast<float>(255 - c) / top) << c;
    }
}

TEST(PaintingKinds, EveryPngKindDecodesToItsPixels)
{
    for (const PngCase& c : PngCases()) {
        const std::vector<uint8_t> file = WritePng(c.recipe);
        const Painting p = DecodePainting(file, c.name);
        EXPECT_EQ(p.mimeType, "image/png") << c.name;
        EXPECT_EQ(p.orientation, 1) << c.name;
        ASSERT_EQ(p.image().width(), kWidth) << c.name;
        ASSERT_EQ(p.image().height(), kHeight) << c.name;
        // Exact but for float rounding: 16-bit samples keep their 16 bits.
        EXPECT_LE(Worst(p.image(), c.expected), 1e-6f) << c.name;
        EXPECT_EQ(p.bytes, file) << c.name;
        EXPECT_EQ(p.sixteenBit, c.recipe.bitDepth == 16) << c.name;
        ExpectSamplesAreThePicture(p, c.name);
    }
}

// JPEG: the colour the samples mean, within what quality 100 loses.
struct JpegCase {
    const char* name;
    JpegRecipe recipe;
    std::function<Color(int x, int y)> expected;
};

std::vector<JpegCase> JpegCases()
{
    std::vector<uint8_t> rgb, gray, inks, inverted;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            for (int c = 0; c < 3; ++c) rgb.push_back(static_cast<uint8_t>(std::lround(Source(x, y, c) * 255)));
            gray.push_back(static_cast<uint8_t>(std::lround(Source(x, y, 0) * 255)));
            // Ink kept light, so the colours are far from black and errors show.
            for (int c = 0; c < 4; ++c) {
                const auto ink = static_cast<uint8_t>(std::lround(Source(x, y, c) * (c == 3 ? 60 : 200)));
                inks.push_back(ink);
                inverted.push_back(static_cast<uint8_t>(255 - ink));
            }
        }
    const auto fromRgb = [rgb](int x, int y) {
        const size_t at = (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 3;
        return Color{rgb[at] / 255.0f, rgb[at + 1] / 255.0f, rgb[at + 2] / 255.0f, 1};
    };
    const auto fromGray = [gray](int x, int y) {
        const float v = gray[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)] / 255.0f;
        return Color{v, v, v, 1};
    };
    // Light left after each ink and the black.
    const auto fromInks = [inks](int x, int y) {
        const size_t at = (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 4;
        const float k = 1 - inks[at + 3] / 255.0f;
        return Color{(1 - inks[at] / 255.0f) * k, (1 - inks[at + 1] / 255.0f) * k, (1 - inks[at + 2] / 255.0f) * k, 1};
    };
    return {
        {"baseline", Jpeg(kWidth, kHeight, 3, JCS_YCbCr, rgb), fromRgb},
        {"progressive", Jpeg(kWidth, kHeight, 3, JCS_YCbCr, rgb, true), fromRgb},
        {"rgb_stored", Jpeg(kWidth, kHeight, 3, JCS_RGB, rgb), fromRgb},
        {"grayscale", Jpeg(kWidth, kHeight, 1, JCS_GRAYSCALE, gray), fromGray},
        {"grayscale_progressive", Jpeg(kWidth, kHeight, 1, JCS_GRAYSCALE, gray, true), fromGray},
        // As Photoshop writes CMYK: inverted, with Adobe's marker.
        {"cmyk_adobe", Jpeg(kWidth, kHeight, 4, JCS_CMYK, inverted), fromInks},
        {"ycck_adobe", Jpeg(kWidth, kHeight, 4, JCS_YCCK, inverted), fromInks},
        {"ycck_adobe_progressive", Jpeg(kWidth, kHeight, 4, JCS_YCCK, inverted, true), fromInks},
        // Without the marker the samples are the inks themselves.
        {"cmyk_plain", Jpeg(kWidth, kHeight, 4, JCS_CMYK, inks, false, false), fromInks},
    };
}

TEST(PaintingKinds, EveryJpegKindDecodesToItsPixels)
{
    for (const JpegCase& c : JpegCases()) {
        const std::vector<uint8_t> file = WriteJpeg(c.recipe);
        const Painting p = DecodePainting(file, c.name);
        EXPECT_EQ(p.mimeType, "image/jpeg") << c.name;
        EXPECT_EQ(p.orientation, 1) << c.name;
        ASSERT_EQ(p.image().width(), kWidth) << c.name;
        ASSERT_EQ(p.image().height(), kHeight) << c.name;
        EXPECT_LE(Worst(p.image(), c.expected) * 255, 4.0f) << c.name;
    }
}

// A picture stored 24 x 16 with a coloured block in each corner, tagged
// with each orientation: where the stored top-left (red) and top-right
// (green) corners are shown, as the EXIF tag defines them.
TEST(PaintingKinds, AnExifOrientationTurnsThePicture)
{
    const int w = 24, h = 16;
    const Color red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1}, white{1, 1, 1, 1}, grey{0.5f, 0.5f, 0.5f, 1};
    std::vector<uint8_t> rgb;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool left = x < 8, right = x >= w - 8, top = y < 8, bottom = y >= h - 8;
            const Color c = top && left ? red : top && right ? green : bottom && left ? blue : bottom && right ? white : grey;
            for (float v : {c.r, c.g, c.b}) rgb.push_back(static_cast<uint8_t>(std::lround(v * 255)));
        }
    enum Corner { kTopLeft, kTopRight, kBottomLeft, kBottomRight };
    struct Case {
        int orientation;
        Corner redAt, greenAt;
        std::string words;
    };
    const Case cases[] = {
        {1, kTopLeft, kTopRight, "as stored"},
        {2, kTopRight, kTopLeft, "mirrored left to right"},
        {3, kBottomRight, kBottomLeft, "turned 180 degrees"},
        {4, kBottomLeft, kBottomRight, "mirrored top to bottom"},
        {5, kTopLeft, kBottomLeft, "turned 90 degrees clockwise and mirrored left to right"},
        {6, kTopRight, kBottomRight, "turned 90 degrees clockwise"},
        {7, kBottomRight, kTopRight, "turned 90 degrees clockwise and mirrored top to bottom"},
        {8, kBottomLeft, kTopLeft, "turned 90 degrees counterclockwise"},
    };
    for (const Case& c : cases) {
        const Painting p = DecodePainting(WriteJpeg(Jpeg(w, h, 3, JCS_YCbCr, rgb, false, true, c.orientation)), "o.jpg");
        EXPECT_EQ(p.orientation, c.orientation);
        EXPECT_EQ(OrientationWords(c.orientation), c.words);
        const bool turned = c.orientation >= 5;
        ASSERT_EQ(p.image().width(), turned ? h : w) << c.orientation;
        ASSERT_EQ(p.image().height(), turned ? w : h) << c.orientation;
        const auto at = [&](Corner corner) {
            const int x = corner == kTopLeft || corner == kBottomLeft ? 2 : p.image().width() - 3;
            const int y = corner == kTopLeft || corner == kTopRight ? 2 : p.image().height() - 3;
            return p.image().at(x, y);
        };
        const auto near = [](Color a, Color b) {
            return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}) < 0.05f;
        };
        EXPECT_TRUE(near(at(c.redAt), red)) << c.orientation;
        EXPECT_TRUE(near(at(c.greenAt), green)) << c.orientation;
        ExpectSamplesAreThePicture(p, "orientation " + std::to_string(c.orientation));
    }
}

// ---- damaged files ----

std::vector<uint8_t> SmallPng(bool interlaced = false)
{
    return WritePng(PngCases()[interlaced ? 9 : 0].recipe);
}

std::vector<uint8_t> SmallJpeg(bool progressive)
{
    return WriteJpeg(JpegCases()[progressive ? 1 : 0].recipe);
}

size_t Find(const std::vector<uint8_t>& bytes, std::initializer_list<uint8_t> what, size_t from = 0)
{
    const auto at = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), what.begin(), what.end());
    if (at == bytes.end()) ADD_FAILURE() << "marker not found";
    return static_cast<size_t>(at - bytes.begin());
}

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size)
{
    bytes.resize(size);
    return bytes;
}

// A chunk with a CRC of its own, put after IHDR.
std::vector<uint8_t> WithChunk(std::vector<uint8_t> png, const char* type, std::vector<uint8_t> data, bool goodCrc)
{
    // Byte by byte: GCC 12's -Warray-bounds misreads a range insert here at -O3.
    std::vector<uint8_t> chunk = {0, 0, 0, static_cast<uint8_t>(data.size())};
    for (int i = 0; i < 4; ++i) chunk.push_back(static_cast<uint8_t>(type[i]));
    for (uint8_t b : data) chunk.push_back(b);
    uint32_t crc = static_cast<uint32_t>(crc32(0, chunk.data() + 4, static_cast<unsigned>(chunk.size() - 4)));
    if (!goodCrc) crc ^= 1;
    for (int i = 3; i >= 0; --i) chunk.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());
    return png;
}

TEST(PaintingKinds, DamageAnywhereIsRefusedInOneLine)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string message;  // the line's start
    };
    const std::vector<uint8_t> png = SmallPng(), adam7 = SmallPng(true);
    const std::vector<uint8_t> jpeg = SmallJpeg(false), progressive = SmallJpeg(true);
    const size_t idat = Find(png, {'I', 'D', 'A', 'T'});
    std::vector<uint8_t> idatCrc = png, zlib = png, crowded = jpeg, crowdedProgressive = progressive, entropy = jpeg;
    idatCrc[idat + 6] ^= 0x40;  // a byte of the compressed data: the CRC no longer holds
    // A bad deflate block type with the CRC made right, so zlib finds it.
    zlib[idat + 6] = 0xFF;
    {
        const uint32_t length = uint32_t{zlib[idat - 4]} << 24 | uint32_t{zlib[idat - 3]} << 16 |
                                uint32_t{zlib[idat - 2]} << 8 | zlib[idat - 1];
        const uint32_t crc = static_cast<uint32_t>(crc32(0, zlib.data() + idat, length + 4));
        for (int i = 0; i < 4; ++i) zlib[idat + 4 + length + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    }
    // Huffman tables whose 16 counts add up to 4080 codes.
    for (std::vector<uint8_t>* file : {&crowded, &crowdedProgressive}) {
        const size_t dht = Find(*file, {0xFF, 0xC4});
        std::fill_n(file->begin() + static_cast<std::ptrdiff_t>(dht + 5), 16, uint8_t{0xFF});
    }
    // Entropy-coded data that is no Huffman code: all ones up to the end.
    const size_t sos = Find(entropy, {0xFF, 0xDA});
    std::fill(entropy.begin() + static_cast<std::ptrdiff_t>(sos + 40), entropy.end() - 2, uint8_t{0xFE});
    // The second scan of the progressive file, cut short.
    const size_t secondScan = Find(progressive, {0xFF, 0xDA}, Find(progressive, {0xFF, 0xDA}) + 2);

    const Case cases[] = {
        {"png cut in its pixels", Cut(png, idat + 40), "p: the PNG picture is damaged ("},
        {"png cut before IEND", Cut(png, png.size() - 6), "p: the PNG picture is damaged ("},
        {"adam7 png cut", Cut(adam7, adam7.size() / 2), "p: the PNG picture is damaged ("},
        {"png with a bad IDAT CRC", idatCrc, "p: the PNG picture is damaged ("},
        {"png with a bad ancillary CRC", WithChunk(png, "tEXt", {'a', 0, 'b'}, false), "p: the PNG picture is damaged ("},
        {"png with bad deflate data", zlib, "p: the PNG picture is damaged ("},
        {"png of only its signature", Cut(png, 8), "p: the PNG picture is damaged ("},
        {"jpeg cut in its scan", Cut(jpeg, jpeg.size() / 2), "p: the JPEG picture is damaged ("},
        {"jpeg cut in its header", Cut(jpeg, 40), "p: the JPEG picture is damaged ("},
        {"jpeg with a crowded Huffman table", crowded, "p: the JPEG picture is damaged ("},
        {"progressive jpeg with a crowded Huffman table", crowdedProgressive, "p: the JPEG picture is damaged ("},
        {"jpeg with bad Huffman codes", entropy, "p: the JPEG picture is damaged ("},
        {"progressive jpeg cut in its second scan", Cut(progressive, secondScan + 30), "p: the JPEG picture is damaged ("},
        {"gif", {'G', 'I', 'F', '8', '9', 'a', 0, 0}, "p: not a PNG or JPEG picture"},
        {"nothing", {}, "p: not a PNG or JPEG picture"},
    };
    for (const Case& c : cases) {
        try {
            DecodePainting(c.bytes, "p");
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const Error& e) {
            const std::string line = e.what();
            EXPECT_EQ(line.substr(0, c.message.size()), c.message) << c.name << ": " << line;
            EXPECT_EQ(line.find('\n'), std::string::npos) << c.name << ": " << line;
            if (c.message.back() == '(') {
                EXPECT_GT(line.size(), c.message.size() + 3) << c.name << ": no reason given";
            }
        }
    }
    // A good ancillary chunk changes nothing.
    EXPECT_EQ(DecodePainting(WithChunk(png, "tEXt", {'a', 0, 'b'}, true), "p").image().width(), kWidth);
}

}  // namespace
