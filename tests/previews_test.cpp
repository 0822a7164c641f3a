// The painting: read from PNG and JPEG, sampled as a glTF viewer samples it,
// and drawn on the object: from the camera it gives the painting back; from
// another eye what the camera missed is tinted.
#include "common/error.hpp"
#include "common/rounding.hpp"
#include "pictures/painting.hpp"
#include "pictures/previews.hpp"
#include "scene/builtin_meshes.hpp"
#include "visibility/visibility.hpp"

#include "host.hpp"
#include "picture_writers.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace viewport_uv;
using World = std::vector<std::array<float, 3>>;

// The map as the module makes it: the window position over the frame, v up.
UVs MapOf(const World& world, const ViewProjection& view)
{
    UVs uvs(world.size());
    const FrameRect& f = view.frame();
    for (size_t i = 0; i < world.size(); ++i) {
        const Vec3 w = view.project({world[i][0], world[i][1], world[i][2]});
        uvs[i] = {static_cast<float>((w[0] - f.left) / f.width), static_cast<float>(1.0 - (w[1] - f.top) / f.height)};
    }
    return uvs;
}

ViewProjection Camera(const Vec3& position, double pitch, double fov, int width, int height)
{
    ViewSetup setup;
    setup.type = standin::kViewCamera;
    setup.width = width;
    setup.height = height;
    setup.frameWidth = width;
    setup.frameHeight = height;
    setup.camera = {position, {0, pitch, 0}, fov};
    return ViewProjection(setup);
}

float Level(const Color& a, const Color& b)
{
    return 255.0f * std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// ---- reading and sampling ----

std::vector<uint8_t> Encoded(const Image& image, bool jpeg)
{
    if (!jpeg) return PngBytes(image);
    std::vector<uint8_t> rgb;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const Color c = image.at(x, y);
            for (float v : {c.r, c.g, c.b}) rgb.push_back(static_cast<uint8_t>(std::lround(v * 255)));
        }
    return picture_writers::WriteJpeg(picture_writers::Jpeg(image.width(), image.height(), 3, JCS_YCbCr, rgb));
}

Image Gradient(int width, int height)
{
    Image image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.set(x, y, {x / (width - 1.0f), y / (height - 1.0f), 0.5f, 1.0f});
    return image;
}

TEST(Painting, PngAndJpegDecodeToTheirPixels)
{
    const Image original = Gradient(40, 30);
    for (bool jpeg : {false, true}) {
        const Painting p = DecodePainting(Encoded(original, jpeg), "p");
        EXPECT_EQ(p.mimeType, jpeg ? "image/jpeg" : "image/png");
        ASSERT_EQ(p.image().width(), 40);
        ASSERT_EQ(p.image().height(), 30);
        float worst = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) worst = std::max(worst, Level(p.image().at(x, y), original.at(x, y)));
        EXPECT_LE(worst, jpeg ? 6.0f : 0.501f) << (jpeg ? "jpeg" : "png");
        EXPECT_FALSE(p.bytes.empty());
    }
}

TEST(Painting, OtherAndDamagedFilesAreRefusedWithOneLine)
{
    struct Case {
        std::vector<uint8_t> bytes;
        std::string message;
    };
    std::vector<uint8_t> cut = PngBytes(Gradient(40, 30));
    cut.resize(cut.size() / 2);
    std::vector<uint8_t> jpeg = Encoded(Gradient(40, 30), true);
    jpeg.resize(40);
    const Case cases[] = {
        {{'G', 'I', 'F', '8', '9', 'a', 0, 0}, "p.gif: not a PNG or JPEG picture"},
        {{}, "p.gif: not a PNG or JPEG picture"},
        {cut, "p.gif: the PNG picture is damaged ("},
        {jpeg, "p.gif: the JPEG picture is damaged ("},
    };
    for (const Case& c : cases) {
        try {
            DecodePainting(c.bytes, "p.gif");
            ADD_FAILURE() << "accepted " << c.message;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message);
        }
    }
}

// An empty IDAT chunk is legal PNG, first or last: the picture is the same
// with it.
TEST(Painting, EmptyIdatChunksChangeNothing)
{
    const std::vector<uint8_t> plain = PngBytes(Gradient(40, 30));
    std::vector<uint8_t> padded = plain;
    const uint8_t emptyIdat[] = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xAF, 0x06, 0x1E};
    padded.insert(padded.begin() + 33, std::begin(emptyIdat), std::end(emptyIdat));  // after IHDR
    padded.insert(padded.end() - 12, std::begin(emptyIdat), std::end(emptyIdat));    // before IEND
    const Painting a = DecodePainting(plain, "a.png"), b = DecodePainting(padded, "b.png");
    ASSERT_EQ(b.image().width(), 40);
    ASSERT_EQ(b.image().height(), 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(Level(a.image().at(x, y), b.image().at(x, y)), 0.0f);
    EXPECT_EQ(b.bytes, padded);
}

// A picture whose header says it is `width` x `height`: a small PNG's IHDR,
// with its CRC made right, or a small JPEG's SOF0, rewritten. The pixel data
// stays that of 40 x 30.
std::vector<uint8_t> HeaderSays(bool jpeg, uint32_t width, uint32_t height)
{
    std::vector<uint8_t> bytes = Encoded(Gradient(40, 30), jpeg);
    size_t at = 16;  // PNG: signature, IHDR's length and type, then width and height in 4 bytes each
    if (jpeg) {
        at = 0;
        while (at + 9 < bytes.size() && !(bytes[at] == 0xFF && bytes[at + 1] == 0xC0)) ++at;
        at += 5;  // marker, length, precision; then height and width in 2 bytes each
    }
    const auto put = [&](size_t i, uint32_t value, int count) {
        for (int k = 0; k < count; ++k) bytes[i + k] = static_cast<uint8_t>(value >> (8 * (count - 1 - k)));
    };
    if (jpeg) {
        put(at, height, 2);
        put(at + 2, width, 2);
    } else {
        put(at, width, 4);
        put(at + 4, height, 4);
        put(29, static_cast<uint32_t>(crc32(0, bytes.data() + 12, 17)), 4);  // over IHDR's type and data
    }
    return bytes;
}

// A header can ask for gigabytes in a few bytes: the size is refused before
// anything is decoded, at the limit given and no later.
TEST(Painting, HugeSidesAreRefusedBeforeDecoding)
{
    for (bool jpeg : {false, true}) {
        // Beyond 8192 x 8192 pixels, up to the most libjpeg-turbo takes a side.
        const std::vector<std::pair<uint32_t, uint32_t>> sizes = {{9000, 9000}, {16384, 4097}, {65500, 65500}};
        for (const auto& [width, height] : sizes) {
            try {
                DecodePainting(HeaderSays(jpeg, width, height), "p.png");
                ADD_FAILURE() << width << " x " << height << (jpeg ? " JPEG" : " PNG") << " accepted";
            } catch (const Error& e) {
                EXPECT_EQ(std::string(e.what()), "p.png: the picture is " + std::to_string(width) + " x " +
                                                     std::to_string(height) +
                                                     " pixels, more than the 67108864 a painting may have");
            }
        }
        EXPECT_EQ(DecodePainting(Encoded(Gradient(40, 30), jpeg), "p", 1200).image().width(), 40);
        EXPECT_THROW(DecodePainting(Encoded(Gradient(40, 30), jpeg), "p", 1199), Error);
    }
}

TEST(Painting, SampledWithVUpAndClampedAtTheEdges)
{
    Image image(4, 2, {0, 0, 0, 1});
    image.set(0, 0, {1, 0, 0, 1});  // top-left
    image.set(3, 1, {0, 0, 1, 1});  // bottom-right
    struct Case {
        double u, v;
        Color expected;
    };
    const Case cases[] = {
        {0.125, 0.75, {1, 0, 0, 1}},   // the top-left pixel's centre
        {0.875, 0.25, {0, 0, 1, 1}},   // the bottom-right one's
        {-3.0, 9.0, {1, 0, 0, 1}},     // far out past the top-left: its edge
        {0.25, 0.75, {0.5f, 0, 0, 1}}, // halfway to the next pixel
        {0.875, 0.5, {0, 0, 0.5f, 1}},
    };
    for (const Case& c : cases) EXPECT_LE(Level(SamplePainting(image, c.u, c.v), c.expected), 1e-3f) << c.u << " " << c.v;
}

// ---- the previews ----

// The default scene's torus seen from the camera: every pixel the torus
// covers, away from its outline, gives back the painting. The map is linear
// in the window over each polygon, a viewer interpolates it with perspective:
// on these polygons the two part by well under a tenth of a pixel, so on a
// painting that changes by at most about 4 levels a pixel the difference
// stays within 1 level.
TEST(Previews, FromTheCameraThePaintingComesBack)
{
    Mesh torus = *BuiltinMesh("torus");
    World world(torus.pointCount());
    Transform t;
    t.rotation = {35, -25, 0};
    for (size_t i = 0; i < world.size(); ++i) {
        const auto p = torus.point(i);
        const Vec3 w = t.apply({p[0], p[1], p[2]});
        world[i] = {static_cast<float>(w[0]), static_cast<float>(w[1]), static_cast<float>(w[2])};
    }
    const ViewProjection view = Camera({0, 1.3, -5.3}, 14, 50, 320, 180);
    const UVs uvs = MapOf(world, view);
    Image painting(320, 180);
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 320; ++x)
            painting.set(x, y, {x / 319.0f, y / 179.0f,
                                0.5f + 0.4f * static_cast<float>(std::sin(x / 12.0) * std::cos(y / 9.0)), 1.0f});
    const OcclusionIndex index(view, {OccluderMesh{&torus, world}});
    const Image preview = CameraPreview({torus, world, uvs}, view, painting, index);
    ASSERT_EQ(preview.width(), 320);
    ASSERT_EQ(preview.height(), 180);

    const Color background = preview.at(0, 0);
    auto covered = [&](int x, int y) {
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i)
                if (Level(preview.at(x + i, y + j), background) == 0) return false;
        return true;
    };
    float worst = 0;
    size_t compared = 0;
    for (int y = 1; y + 1 < 180; ++y)
        for (int x = 1; x + 1 < 320; ++x)
            if (covered(x, y)) {
                worst = std::max(worst, Level(preview.at(x, y), painting.at(x, y)));
                ++compared;
            }
    EXPECT_GT(compared, 320u * 180 / 5);
    EXPECT_LE(worst, 1.0f);
}

// The plate behind another of the visibility tests, seen 35 degrees around:
// where the front plate hid it from the camera it is red, where the camera's
// frame ends yellow, elsewhere the painting.
TEST(Previews, FromAnotherEyeWhatTheCameraMissedIsTinted)
{
    Mesh back, front;
    auto plate = [](Mesh& mesh, double half, double z, int n) {
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i)
                mesh.addPoint({static_cast<float>(-half + 2 * half * i / n), static_cast<float>(-half + 2 * half * j / n),
                               static_cast<float>(z)});
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const auto at = [&](int a, int b) { return static_cast<uint32_t>(b * (n + 1) + a); };
                mesh.addPolygon({at(i, j + 1), at(i + 1, j + 1), at(i + 1, j), at(i, j)});
            }
    };
    plate(back, 3, 5, 12);
    plate(front, 1, 0, 2);
    World backWorld(back.pointCount()), frontWorld(front.pointCount());
    for (size_t i = 0; i < backWorld.size(); ++i) backWorld[i] = back.point(i);
    for (size_t i = 0; i < frontWorld.size(); ++i) frontWorld[i] = front.point(i);
    // 15 degrees across: the frame spans about +-1.97 at the back plate.
    ViewSetup setup;
    setup.type = standin::kViewCamera;
    setup.width = setup.frameWidth = 400;
    setup.height = setup.frameHeight = 400;
    setup.camera = {{0, 0, -10}, {0, 0, 0}, 15};
    const ViewProjection camera(setup);
    const UVs uvs = MapOf(backWorld, camera);
    const Image painting(400, 400, {0.5f, 0.5f, 0.5f, 1});
    const OcclusionIndex index(camera, {OccluderMesh{&back, backWorld}, OccluderMesh{&front, frontWorld}});
    const ViewProjection other = PreviewEye(setup, camera, backWorld, 35, std::nullopt, 400, 400);
    // The eye turned about the back plate's centre, at the camera's distance.
    EXPECT_NEAR(other.origin()[0], -15 * std::sin(35 * std::numbers::pi / 180), 1e-9);
    EXPECT_NEAR(other.origin()[2], 5 - 15 * std::cos(35 * std::numbers::pi / 180), 1e-9);
    const Image preview = OtherViewPreview({back, backWorld, uvs}, camera, other, painting, index);

    auto pixelOf = [&](const Vec3& p) {
        const Vec3 w = other.project(p);
        const int x = static_cast<int>(w[0]), y = static_cast<int>(w[1]);
        if (x < 0 || y < 0 || x >= preview.width() || y >= preview.height()) {
            ADD_FAILURE() << "out of the picture: " << w[0] << " " << w[1];
            return Color{};
        }
        return preview.at(x, y);
    };
    const Color grey{0.5f, 0.5f, 0.5f, 1};
    auto tinted = [&](const Color& tint) {
        return Color{0.5f + (tint.r - 0.5f) * 0.6f, 0.5f + (tint.g - 0.5f) * 0.6f, 0.5f + (tint.b - 0.5f) * 0.6f, 1};
    };
    EXPECT_LE(Level(pixelOf({0.1, 0.2, 5}), tinted(kHiddenTint)), 1.0f);   // behind the front plate
    EXPECT_LE(Level(pixelOf({1.7, 1.7, 5}), grey), 1.0f);                  // seen
    EXPECT_LE(Level(pixelOf({-1.7, -1.6, 5}), grey), 1.0f);                // seen
    EXPECT_LE(Level(pixelOf({2.5, 0.3, 5}), tinted(kOutsideTint)), 1.0f);  // past the frame's edge
    EXPECT_LE(Level(pixelOf({-0.3, 2.6, 5}), tinted(kOutsideTint)), 1.0f);
}

// ---- the raster ----

bool SamePixels(const Image& a, const Image& b)
{
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const Color p = a.at(x, y), q = b.at(x, y);
            if (p.r != q.r || p.g != q.g || p.b != q.b || p.a != q.a) return false;
        }
    return true;
}

// A canvas of translucent and opaque pixels, as the pictures hold.
Image Mottled(int width, int height)
{
    Image image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.set(x, y, {(x * 37 % 101) / 100.0f, (y * 53 % 97) / 96.0f, ((x + y) % 7) / 6.0f,
                             (x * y % 5) / 4.0f});
    return image;
}

// A rectangle is the pixel-by-pixel blend of its paint, opaque or not,
// clipped to the canvas.
TEST(Raster, RectIsItsPixelsBlended)
{
    for (const Color paint : {Color{0.24f, 0.24f, 0.27f, 1.0f}, Color{0.9f, 0.1f, 0.3f, 0.45f},
                              Color{0.5f, 0.6f, 0.7f, 0.0f}, Color{0.3f, 0.2f, 0.1f, 1.5f}}) {
        SCOPED_TRACE(paint.a);
        Image drawn = Mottled(13, 9), blended = drawn;
        drawn.rect(-2, 3, 9, 20, paint);
        for (int y = 3; y < 9; ++y)
            for (int x = 0; x < 7; ++x) blended.blend(x, y, paint);
        EXPECT_TRUE(SamePixels(drawn, blended));
    }
}

// A channel's sample is the clamped channel times the top, rounded half
// away from zero, at the halves and a float step either side of them too,
// for 8 and 16 bits; on every platform (MinGW-w64's lroundf adds a half in
// float, so 0.49999997 became 1 there and 0 on Linux).
TEST(Raster, SampleRoundsHalfAwayFromZero)
{
    for (const float top : {255.0f, 65535.0f}) {
        // 0.5 and 0.125 land on halves exactly at either depth.
        std::vector<float> values{-1.0f, -0.0f, 0.0f, 0.125f, 0.5f, 1.0f, 2.0f, std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity()};
        for (int k = 0; k < static_cast<int>(top); ++k)
            for (const float at : {(k + 0.5f) / top, k / top}) {
                values.push_back(at);
                values.push_back(std::nextafter(at, 0.0f));
                values.push_back(std::nextafter(at, 1.0f));
            }
        for (const float v : values) {
            // The whole part and the fraction of a float under 2^23 are exact.
            const float scaled = std::clamp(v, 0.0f, 1.0f) * top;
            const long whole = static_cast<long>(scaled);
            const long expected = whole + (scaled - static_cast<float>(whole) >= 0.5f ? 1 : 0);
            ASSERT_EQ(Sample(v, top), expected) << v << " of " << top;
        }
        const float justUnderHalf = 0.0019607841968536377f;  // times 255: 0.49999997
        EXPECT_EQ(Sample(justUnderHalf, 255.0f), 0);
        EXPECT_EQ(Sample(std::numeric_limits<float>::quiet_NaN(), top), 0);
    }
}

// Rounding half away from zero, as std::round and std::lround do where
// they are right: the same in the Windows build, one step either side of
// each half included.
TEST(Raster, RoundingIsHalfAwayFromZeroEverywhere)
{
    struct Case {
        double value, rounded;
    };
    const double belowHalf = std::nextafter(0.5, 0.0), aboveHalf = std::nextafter(0.5, 1.0);
    for (const Case c : {Case{0.0, 0.0}, Case{belowHalf, 0.0}, Case{0.5, 1.0}, Case{aboveHalf, 1.0},
                         Case{-belowHalf, -0.0}, Case{-0.5, -1.0}, Case{2.5, 3.0}, Case{-2.5, -3.0},
                         Case{std::nextafter(2.5, 0.0), 2.0}, Case{1e300, 1e300}, Case{4503599627370497.0, 4503599627370497.0},
                         Case{HUGE_VAL, HUGE_VAL}, Case{-HUGE_VAL, -HUGE_VAL}}) {
        EXPECT_EQ(RoundHalfAway(c.value), c.rounded) << c.value;
        EXPECT_EQ(std::signbit(RoundHalfAway(c.value)), std::signbit(c.rounded)) << c.value;
        // The integer roundings, for the values in their range.
        if (std::abs(c.value) < 0x1p62) {
            EXPECT_EQ(RoundToLongLong(c.value), static_cast<long long>(c.rounded)) << c.value;
        }
        if (std::abs(c.value) < 0x1p30) {
            EXPECT_EQ(RoundToLong(c.value), static_cast<long>(c.rounded)) << c.value;
            EXPECT_EQ(RoundToLong(-c.value), -static_cast<long>(c.rounded)) << c.value;
        }
    }
    EXPECT_TRUE(std::isnan(RoundHalfAway(std::nan(""))));
    EXPECT_EQ(RoundToLong(-7.5), -8);
    EXPECT_EQ(RoundToLong(std::nextafter(7.5, 0.0)), 7);
    EXPECT_EQ(RoundToLongLong(16777216.0 * 3 + 0.5), 16777216LL * 3 + 1);
}

// The next float down and up, as std::nextafter gives it, across zero, the
// subnormals, the largest float and infinity.
TEST(Raster, TheNextFloatDownAndUpIsNextaftersAnswer)
{
    const float largest = std::numeric_limits<float>::max(), tiny = std::numeric_limits<float>::denorm_min();
    for (const float f : {0.0f, -0.0f, tiny, -tiny, 1.0f, -1.0f, 1e-38f, -3.5e7f, largest, -largest, HUGE_VALF, -HUGE_VALF}) {
        EXPECT_EQ(std::bit_cast<uint32_t>(FloatBelow(f)), std::bit_cast<uint32_t>(std::nextafter(f, -HUGE_VALF))) << f;
        EXPECT_EQ(std::bit_cast<uint32_t>(FloatAbove(f)), std::bit_cast<uint32_t>(std::nextafter(f, HUGE_VALF))) << f;
    }
}

// A triangle's pixels are those whose centres its edges take in, by the
// top-left rule, wherever on the canvas they are: nothing is lost to the
// box the scan is limited to, even with corners on pixel centres or a float
// step off them, at sizes from a fraction of a pixel to many.
TEST(Raster, TriangleTakesEveryCentreItsEdgesTakeIn)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<double> at(-2, 18), size(-4, 4);
    auto nudge = [&](double v) {
        const int k = static_cast<int>(random() % 4);
        const double centre = std::floor(v) + 0.5;
        return k == 0 ? centre : k == 1 ? std::nextafter(centre, -HUGE_VAL) : k == 2 ? std::nextafter(centre, HUGE_VAL) : v;
    };
    size_t taken = 0;
    for (int t = 0; t < 4000; ++t) {
        const double x = at(random), y = at(random), scale = t % 2 ? 0.25 : 1.0;
        std::array<std::array<double, 2>, 3> p{};
        for (auto& corner : p) corner = {nudge(x + size(random) * scale), nudge(y + size(random) * scale)};
        std::vector<std::array<int, 2>> drawn, expected;
        FillTriangle(16, 16, p, [&](int px, int py, double, double, double) { drawn.push_back({px, py}); });
        // The rule, applied to every pixel of the canvas.
        const double area = (p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[2][0] - p[0][0]) * (p[1][1] - p[0][1]);
        const double sign = area > 0 ? 1.0 : -1.0;
        auto edge = [&](int a, int b, double ex, double ey) {
            return sign * ((p[b][0] - p[a][0]) * (ey - p[a][1]) - (p[b][1] - p[a][1]) * (ex - p[a][0]));
        };
        auto owns = [&](int a, int b) {
            const double ex = sign * (p[b][0] - p[a][0]), ey = sign * (p[b][1] - p[a][1]);
            return (ey == 0 && ex > 0) || ey < 0;
        };
        if (area != 0)
            for (int py = 0; py < 16; ++py)
                for (int px = 0; px < 16; ++px) {
                    const double e[3] = {edge(1, 2, px + 0.5, py + 0.5), edge(2, 0, px + 0.5, py + 0.5),
                                         edge(0, 1, px + 0.5, py + 0.5)};
                    const bool own[3] = {owns(1, 2), owns(2, 0), owns(0, 1)};
                    bool inside = true;
                    for (int i = 0; i < 3; ++i) inside = inside && (e[i] > 0 || (e[i] == 0 && own[i]));
                    if (inside) expected.push_back({px, py});
                }
        ASSERT_EQ(drawn, expected) << t;
        taken += drawn.size();
    }
    EXPECT_GT(taken, 5000u);
}

// Shrinking into an image of another size, or of this size, gives what a
// new image would.
TEST(Raster, ShrinkIntoGivesTheShrunkImage)
{
    const Image large = Mottled(16, 10);
    Image reused(3, 3, {1, 0, 0, 1});
    large.shrinkInto(2, reused);
    EXPECT_TRUE(SamePixels(reused, large.shrink(2)));
    const Image other = Mottled(17, 11);  // odd sides: the last column and row are left out
    other.shrinkInto(2, reused);
    EXPECT_TRUE(SamePixels(reused, other.shrink(2)));
    EXPECT_EQ(reused.width(), 8);
    EXPECT_EQ(reused.height(), 5);
}

}  // namespace
