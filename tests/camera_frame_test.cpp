// The camera-frame fit and the UV formula, bit for bit. Expected values were
// worked out by hand in single precision, one rounding per operation in the
// order the formula states, and are written as float bit patterns.
#include "camera_frame.h"
#include "lwhost.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace {

// Both view-type constants come from lwhost.h; the tables expect only kCamera to return 1, and
// every other type tried (1, 8, 10, -9, kPlain) to return 0.
constexpr int kPlain = LVVIEWT_PERSPECTIVE;
constexpr int kCamera = LVVIEWT_CAMERA;

// Comparing raw bit patterns separates -0.0 from 0.0 and catches one-ulp differences that a float
// EXPECT_EQ could blur, which the bit-for-bit tables rely on.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

struct FitCase {
    const char* label;
    // W and H are the viewport size in window units, and frameWidth and frameHeight are the render
    // size whose aspect the frame keeps.
    int viewType, W, H, frameWidth, frameHeight;
    // Expected return value: 1 when the camera frame is used, 0 otherwise.
    int useCameraFrame;
    // Expected float bit patterns for the four fit fields, in struct order.
    uint32_t scaleX, offsetX, scaleY, offsetY;
    // Makes gtest print the case label instead of dumping the struct's bytes.
    friend void PrintTo(const FitCase& c, std::ostream* out) { *out << c.label; }
};

class Fit : public testing::TestWithParam<FitCase> {};

TEST_P(Fit, MatchesBitForBit)
{
    const FitCase& c = GetParam();
    // Starting from nonzero values proves that the function overwrites every field; the non-camera
    // rows expect all four as +0.0 bits, so a fit left untouched would fail.
    CameraFrameFit fit{1, 2, 3, 4};
    // The wide row traces as 800x600 with render 640x360: the aspect is at least 1, so scaleX =
    // 800, scaleY = 800 * 360 / 640 = 450, and offsetY = (600 - 450) / 2 = 75.
    EXPECT_EQ(ComputeCameraFrameFit(c.viewType, c.W, c.H, c.frameWidth, c.frameHeight, &fit),
              c.useCameraFrame);
    EXPECT_EQ(Bits(fit.scaleX), c.scaleX) << fit.scaleX;
    EXPECT_EQ(Bits(fit.offsetX), c.offsetX) << fit.offsetX;
    EXPECT_EQ(Bits(fit.scaleY), c.scaleY) << fit.scaleY;
    EXPECT_EQ(Bits(fit.offsetY), c.offsetY) << fit.offsetY;
}

// 800 = 0x44480000, 600 = 0x44160000, 450 = 0x43e10000, 75 = 0x42960000,
// -100 = 0xc2c80000, 400 = 0x43c80000.
INSTANTIATE_TEST_SUITE_P(
    Cases, Fit,
    testing::Values(
        FitCase{"wide_640x360", kCamera, 800, 600, 640, 360, 1, 0x44480000, 0, 0x43e10000, 0x42960000},
        FitCase{"tall_360x640", kCamera, 800, 600, 360, 640, 1, 0x43a8c000, 0x43674000, 0x44160000, 0},
        FitCase{"same_aspect_640x480", kCamera, 800, 600, 640, 480, 1, 0x44480000, 0, 0x44160000, 0},
        FitCase{"square_in_wide_view", kCamera, 400, 200, 500, 500, 1, 0x43c80000, 0, 0x43c80000, 0xc2c80000},
        // The render aspect alone picks the side, not the viewport's shape.
        FitCase{"wide_render_tall_view", kCamera, 400, 800, 640, 360, 1, 0x43c80000, 0, 0x43610000, 0x438fc000},
        FitCase{"tall_render_wide_view", kCamera, 800, 200, 360, 640, 1, 0x42e10000, 0x43abe000, 0x43480000, 0},
        // offsetX rounds the product first: a fused multiply-subtract gives 0x43894aab.
        FitCase{"tall_301x720", kCamera, 800, 600, 301, 720, 1, 0x437ad556, 0x43894aaa, 0x44160000, 0},
        FitCase{"extreme_1000x3", kCamera, 1023, 767, 1000, 3, 1, 0x447fc000, 0, 0x40446a7f, 0x43befb96},
        // Render sizes with no finite, positive aspect fit a square frame.
        FitCase{"width_0", kCamera, 800, 600, 0, 360, 1, 0x44480000, 0, 0x44480000, 0xc2c80000},
        FitCase{"height_0", kCamera, 800, 600, 640, 0, 1, 0x44480000, 0, 0x44480000, 0xc2c80000},
        FitCase{"both_0", kCamera, 800, 600, 0, 0, 1, 0x44480000, 0, 0x44480000, 0xc2c80000},
        FitCase{"negative_width", kCamera, 800, 600, -640, 360, 1, 0x44480000, 0, 0x44480000, 0xc2c80000},
        FitCase{"negative_height", kCamera, 800, 600, 640, -360, 1, 0x44480000, 0, 0x44480000, 0xc2c80000},
        // Any other view type ignores the render size.
        FitCase{"plain", kPlain, 800, 600, 640, 360, 0, 0, 0, 0, 0},
        FitCase{"top", 1, 800, 600, 0, 0, 0, 0, 0, 0, 0},
        FitCase{"type_8", 8, 800, 600, 640, 360, 0, 0, 0, 0, 0},
        FitCase{"type_10", 10, 800, 600, 640, 360, 0, 0, 0, 0, 0},
        FitCase{"type_negative", -9, 800, 600, 640, 360, 0, 0, 0, 0, 0}),
    [](const auto& p) { return std::string(p.param.label); });

// Same layout as FitCase, with a window position (x, y) in place of the fit, and the expected u
// and v as float bits.
struct UVCase {
    const char* label;
    int viewType, W, H, frameWidth, frameHeight;
    double x, y;
    uint32_t u, v;
    friend void PrintTo(const UVCase& c, std::ostream* out) { *out << c.label; }
};

class UV : public testing::TestWithParam<UVCase> {};

TEST_P(UV, MatchesBitForBit)
{
    const UVCase& c = GetParam();
    // Left uninitialised on purpose, since the Fit table shows that even non-camera types write
    // all four fields.
    CameraFrameFit fit;
    const int use = ComputeCameraFrameFit(c.viewType, c.W, c.H, c.frameWidth, c.frameHeight, &fit);
    // With use == 0 the rows give u = x / W and v = 1 - y / H, so plain_quarter yields 200 / 800 =
    // 0.25 and 1 - 450 / 600 = 0.25. With use == 1 the frame replaces the viewport, so
    // wide_above_frame gives v = 1 - (0 - 75) / 450, which lies above 1.
    const UVPair uv = WindowToUV(c.x, c.y, c.W, c.H, use, &fit);
    EXPECT_EQ(Bits(uv.u), c.u) << uv.u;
    EXPECT_EQ(Bits(uv.v), c.v) << uv.v;
}

// 1 = 0x3f800000, 0.5 = 0x3f000000, 0.25 = 0x3e800000, 0.75 = 0x3f400000.
INSTANTIATE_TEST_SUITE_P(
    Cases, UV,
    testing::Values(
        UVCase{"plain_top_left", kPlain, 800, 600, 0, 0, 0, 0, 0, 0x3f800000},
        UVCase{"plain_bottom_right", kPlain, 800, 600, 0, 0, 800, 600, 0x3f800000, 0},
        UVCase{"plain_centre", kPlain, 800, 600, 0, 0, 400, 300, 0x3f000000, 0x3f000000},
        UVCase{"plain_quarter", kPlain, 800, 600, 0, 0, 200, 450, 0x3e800000, 0x3e800000},
        // Outside the view: not clamped. v = 1 - 1.1f rounds to -0.10000002.
        UVCase{"plain_outside", kPlain, 800, 600, 0, 0, -80, 660, 0xbdcccccd, 0xbdccccd0},
        // The window position is rounded to float before any arithmetic.
        UVCase{"plain_thirds", kPlain, 7, 3, 0, 0, 1.0 / 3.0, 2.0 / 3.0, 0x3d430c31, 0x3f471c72},
        UVCase{"plain_ignores_render", kPlain, 800, 600, 360, 640, 400, 300, 0x3f000000, 0x3f000000},
        UVCase{"wide_frame_top_left", kCamera, 800, 600, 640, 360, 0, 75, 0, 0x3f800000},
        UVCase{"wide_frame_bottom_right", kCamera, 800, 600, 640, 360, 800, 525, 0x3f800000, 0},
        UVCase{"wide_above_frame", kCamera, 800, 600, 640, 360, 0, 0, 0, 0x3f955555},
        UVCase{"tall_frame_top_left", kCamera, 800, 600, 360, 640, 231.25, 0, 0, 0x3f800000},
        UVCase{"tall_frame_bottom_right", kCamera, 800, 600, 360, 640, 568.75, 600, 0x3f800000, 0},
        // 231.250001 rounds to 231.25 in float, so u is exactly 0.
        UVCase{"tall_edge_rounded_first", kCamera, 800, 600, 360, 640, 231.250001, 0, 0, 0x3f800000},
        UVCase{"same_aspect_as_plain", kCamera, 800, 600, 640, 480, -80, 660, 0xbdcccccd, 0xbdccccd0},
        UVCase{"square_corner", kCamera, 400, 200, 500, 500, 0, 0, 0, 0x3f400000},
        UVCase{"square_centre", kCamera, 400, 200, 500, 500, 200, 100, 0x3f000000, 0x3f000000},
        UVCase{"odd_frame_left_of_it", kCamera, 800, 600, 333, 500, 100.3, 17.9, 0xbe7fffff, 0x3f785cd8},
        UVCase{"odd_frame_right_of_it", kCamera, 800, 600, 333, 500, 700.123456789, 599.999999, 0x3fa022b9, 0}),
    [](const auto& p) { return std::string(p.param.label); });

// ---- properties over generated inputs ----

struct Generated {
    // The viewport and render sizes of one generated case.
    int W, H, frameWidth, frameHeight;
};

// A fixed seed makes all 5000 cases repeat on every run. The ranges start at 1, so no render size
// is zero or negative, and each fit takes the normal path.
std::vector<Generated> GeneratedSizes()
{
    std::mt19937 rng(20261212);
    std::uniform_int_distribution<int> view(1, 4096), render(1, 8192);
    std::vector<Generated> sizes;
    for (int i = 0; i < 5000; ++i) sizes.push_back({view(rng), view(rng), render(rng), render(rng)});
    return sizes;
}

TEST(FitProperties, FrameIsCentredAndKeepsTheRenderAspect)
{
    for (const Generated& g : GeneratedSizes()) {
        SCOPED_TRACE(testing::Message() << g.W << "x" << g.H << " render " << g.frameWidth << "x"
                                        << g.frameHeight);
        CameraFrameFit fit;
        ASSERT_EQ(ComputeCameraFrameFit(kCamera, g.W, g.H, g.frameWidth, g.frameHeight, &fit), 1);
        // The aspect is checked in double, but the side is picked with the same float division and
        // comparison that the fit code uses, so cases near an aspect of 1 fall on the same branch.
        const double aspect = static_cast<double>(g.frameWidth) / g.frameHeight;
        if (static_cast<float>(g.frameWidth) / static_cast<float>(g.frameHeight) >= 1.0f) {
            // A render aspect of at least 1 fills the full width, leaving margins only above and
            // below.
            ASSERT_EQ(fit.scaleX, static_cast<float>(g.W));
            ASSERT_EQ(fit.offsetX, 0.0f);
            // Equal margins above and below.
            ASSERT_NEAR(fit.offsetY, g.H - (fit.offsetY + fit.scaleY), 1e-3);
        } else {
            // A render aspect below 1 fills the full height, leaving equal margins left and right.
            ASSERT_EQ(fit.scaleY, static_cast<float>(g.H));
            ASSERT_EQ(fit.offsetY, 0.0f);
            ASSERT_NEAR(fit.offsetX, g.W - (fit.offsetX + fit.scaleX), 1e-3);
        }
        // The tolerance is relative, because the aspect runs from about 1/8192 up to 8192.
        ASSERT_NEAR(fit.scaleX / fit.scaleY, aspect, aspect * 1e-5);
    }
}

// A render size with the viewport's own aspect should give a frame that covers the whole viewport,
// so its UVs must match the plain formula to within float rounding.
TEST(FitProperties, FrameWithTheViewportsAspectGivesThePlainUVs)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> where(-0.5, 1.5);
    for (const Generated& g : GeneratedSizes()) {
        // Scale 3 shows that only the aspect matters, not the absolute render size; 4096 * 3 still
        // fits in an int.
        for (int scale : {1, 3}) {
            CameraFrameFit fit, none;
            const int use = ComputeCameraFrameFit(kCamera, g.W, g.H, g.W * scale, g.H * scale, &fit);
            // The plain path ignores the render size, so zeros are passed for it.
            const int plain = ComputeCameraFrameFit(kPlain, g.W, g.H, 0, 0, &none);
            // Positions run from half a view outside on one side to half a view outside on the
            // other, which also tests the unclamped values.
            const double x = where(rng) * g.W, y = where(rng) * g.H;
            const UVPair a = WindowToUV(x, y, g.W, g.H, use, &fit);
            const UVPair b = WindowToUV(x, y, g.W, g.H, plain, &none);
            ASSERT_NEAR(a.u, b.u, 2e-6) << g.W << "x" << g.H << " at " << x << "," << y;
            ASSERT_NEAR(a.v, b.v, 2e-6) << g.W << "x" << g.H << " at " << x << "," << y;
        }
    }
}

// UVs must stay strictly monotonic for both view types across any render size, including positions
// well outside the view.
TEST(FitProperties, UGrowsWithXAndVFallsWithY)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> where(-2.0, 3.0);
    for (const Generated& g : GeneratedSizes()) {
        for (int type : {kPlain, kCamera}) {
            CameraFrameFit fit;
            const int use = ComputeCameraFrameFit(type, g.W, g.H, g.frameWidth, g.frameHeight, &fit);
            // With where at least -2, the W-dependent terms add up to at least -0.2W + 0.2W = 0,
            // so x2 is always at least x1 + 1.
            const double x1 = where(rng) * g.W, x2 = x1 + 1.0 + where(rng) * g.W * 0.1 + g.W * 0.2;
            // y2 is always y1 + 1 + 0.2H, so it lies strictly below y1 in window terms and v must
            // fall.
            const double y1 = where(rng) * g.H, y2 = y1 + 1.0 + g.H * 0.2;
            const UVPair a = WindowToUV(x1, y1, g.W, g.H, use, &fit);
            const UVPair b = WindowToUV(x2, y2, g.W, g.H, use, &fit);
            ASSERT_LT(a.u, b.u) << g.W << "x" << g.H << " type " << type;
            ASSERT_GT(a.v, b.v) << g.W << "x" << g.H << " type " << type;
        }
    }
}

TEST(FitProperties, DegenerateRenderSizesNeverGiveAnUnusableFrame)
{
    // The sizes cover zero, negatives and both int extremes; the Fit table expects zero and
    // negative sides to fall back to a square frame.
    const int sides[] = {0, -1, 1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
    for (int fw : sides) {
        for (int fh : sides) {
            CameraFrameFit fit;
            // The return value is not checked here; the test only requires that the fit is finite
            // and has positive scales.
            ComputeCameraFrameFit(kCamera, 800, 600, fw, fh, &fit);
            for (float value : {fit.scaleX, fit.offsetX, fit.scaleY, fit.offsetY})
                EXPECT_TRUE(std::isfinite(value)) << fw << "x" << fh;
            // A scale of zero or less would make the UV division give infinities or flip the
            // direction of the mapping.
            EXPECT_GT(fit.scaleX, 0.0f) << fw << "x" << fh;
            EXPECT_GT(fit.scaleY, 0.0f) << fw << "x" << fh;
        }
    }
}

}  // namespace
