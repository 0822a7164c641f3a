// LightWave scenes read by the tool's own reader: envelope values against
// hand calculations, the LightWave-written scenes of Debian's
// assimp-testmodels (the cube's position at chosen frames, and the scenes
// refused), the field of view from the zoom factor and the camera's angles
// taken back out of its matrix.
#include "common/error.hpp"
#include "lightwave/lws_camera.hpp"
#include "lightwave/lws_envelope.hpp"
#include "lightwave/lws_import.hpp"
#include "lightwave/lws_scene.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace viewport_uv;
using testing::HasSubstr;

const fs::path kRealScenes = "/usr/share/assimp/models/LWS";

lws::Envelope Keys(std::vector<lws::Key> keys) { return {std::move(keys), lws::kConstant, lws::kConstant}; }

// ---- envelopes ----

TEST(LwsEnvelope, OneKeyIsConstantEverywhere)
{
    const auto e = Keys({{2.5, 1.0, lws::kSpanTcb}});
    for (double t : {-10.0, 0.0, 1.0, 3.0}) EXPECT_EQ(lws::Evaluate(e, t), 2.5) << t;
}

TEST(LwsEnvelope, ConstantBeforeTheFirstAndAfterTheLastKey)
{
    const auto e = Keys({{1, 0.5, lws::kSpanTcb}, {3, 1.5, lws::kSpanLinear}});
    EXPECT_EQ(lws::Evaluate(e, 0.0), 1);
    EXPECT_EQ(lws::Evaluate(e, 0.5), 1);
    EXPECT_EQ(lws::Evaluate(e, 1.5), 3);
    EXPECT_EQ(lws::Evaluate(e, 9.0), 3);
}

TEST(LwsEnvelope, LinearAndSteppedSpans)
{
    // Linear: v0 + s d; 1 + 0.25 * (3 - 1) at a quarter of the span.
    const auto linear = Keys({{1, 0, lws::kSpanTcb}, {3, 2, lws::kSpanLinear}});
    EXPECT_DOUBLE_EQ(lws::Evaluate(linear, 0.5), 1.5);
    // Stepped: the first value until the second key's time.
    const auto stepped = Keys({{1, 0, lws::kSpanTcb}, {3, 2, lws::kSpanStepped}, {-2, 3, lws::kSpanLinear}});
    EXPECT_EQ(lws::Evaluate(stepped, 1.999), 1);
    EXPECT_EQ(lws::Evaluate(stepped, 2.0), 3);
    EXPECT_DOUBLE_EQ(lws::Evaluate(stepped, 2.5), 0.5);  // then linear: 3 + 0.5 * (-5)
}

TEST(LwsEnvelope, TwoPlainTcbKeysGiveAStraightLine)
{
    // out0 = d, in1 = d: h1 v0 + h2 v1 + (h3 + h4) d = v0 + s d for any s.
    const auto e = Keys({{-1, 1, lws::kSpanTcb}, {3, 3, lws::kSpanTcb}});
    for (double s : {0.1, 0.25, 0.5, 0.9}) EXPECT_NEAR(lws::Evaluate(e, 1 + 2 * s), -1 + 4 * s, 1e-14) << s;
}

TEST(LwsEnvelope, ThreeTcbKeysWithParametersFollowTheHermiteOfTheNotes)
{
    // Keys (value, time, T, C, B): (-5, 0, 0.2, 0, 0.1), (-4, 1, 0.3, -0.2, 0.1), (-4.5, 2, -0.5, 0.4, -0.3).
    // Span 1 (d = 1): out0 = b0 d = (0.8)(1)(0.9) = 0.72 (no previous key);
    //   in1 = (1 - 0)/(2 - 0) (b1 (vn - v1) + a1 d) with a1 = (0.7)(1.2)(1.1) = 0.924,
    //   b1 = (0.7)(0.8)(0.9) = 0.504: 0.5 (0.504 (-0.5) + 0.924) = 0.336.
    //   s = 0.25: h = (0.84375, 0.15625, 0.140625, -0.046875):
    //   -5 * 0.84375 - 4 * 0.15625 + 0.72 * 0.140625 - 0.336 * 0.046875 = -4.75825.
    //   s = 0.75: h = (0.15625, 0.84375, 0.046875, -0.140625): -4.16975.
    // Span 2 (d = -0.5): out0 = (2 - 1)/(2 - 0) (a (v0 - vp) + b d) with a = (0.7)(0.8)(1.1) = 0.616,
    //   b = (0.7)(1.2)(0.9) = 0.756: 0.5 (0.616 - 0.378) = 0.119; in1 = a d with
    //   a = (1.5)(0.6)(0.7) = 0.63: -0.315 (no next key).
    //   s = 0.25: -4 * 0.84375 - 4.5 * 0.15625 + 0.119 * 0.140625 + 0.315 * 0.046875 = -4.046625.
    //   s = 0.75: -4.372.
    const auto e = Keys({{-5, 0, lws::kSpanTcb, 0.2, 0, 0.1},
                         {-4, 1, lws::kSpanTcb, 0.3, -0.2, 0.1},
                         {-4.5, 2, lws::kSpanTcb, -0.5, 0.4, -0.3}});
    EXPECT_NEAR(lws::Evaluate(e, 0.25), -4.75825, 1e-12);
    EXPECT_NEAR(lws::Evaluate(e, 0.75), -4.16975, 1e-12);
    EXPECT_EQ(lws::Evaluate(e, 1.0), -4);
    EXPECT_NEAR(lws::Evaluate(e, 1.25), -4.046625, 1e-12);
    EXPECT_NEAR(lws::Evaluate(e, 1.75), -4.372, 1e-12);
}

struct UnsupportedCase {
    const char* name;
    lws::Envelope envelope;
    const char* named;  // what the refusal names; empty: accepted
};

void PrintTo(const UnsupportedCase& c, std::ostream* os) { *os << c.name; }

class LwsEnvelopeSupport : public testing::TestWithParam<UnsupportedCase> {};

TEST_P(LwsEnvelopeSupport, NamesWhatItDoesNotRead)
{
    const std::string part = lws::UnsupportedPart(GetParam().envelope);
    if (std::string(GetParam().named).empty()) EXPECT_EQ(part, "");
    else EXPECT_THAT(part, HasSubstr(GetParam().named));
}

lws::Envelope Two(int span, int pre = lws::kConstant, int post = lws::kConstant, int firstSpan = lws::kSpanTcb)
{
    return {{{0, 0, firstSpan}, {1, 1, span}}, pre, post};
}

INSTANTIATE_TEST_SUITE_P(
    Table, LwsEnvelopeSupport,
    testing::Values(UnsupportedCase{"tcb", Two(lws::kSpanTcb), ""},
                    UnsupportedCase{"linear", Two(lws::kSpanLinear), ""},
                    UnsupportedCase{"stepped", Two(lws::kSpanStepped), ""},
                    UnsupportedCase{"hermite", Two(lws::kSpanHermite), "key 2: Hermite span (type 1)"},
                    UnsupportedCase{"bezier1d", Two(lws::kSpanBezier1D), "key 2: 1D Bezier span (type 2)"},
                    UnsupportedCase{"bezier2d", Two(lws::kSpanBezier2D), "key 2: 2D Bezier span (type 5)"},
                    UnsupportedCase{"unknown", Two(9), "key 2: unknown span type 9"},
                    // The first key ends no span: its type matters only if unknown.
                    UnsupportedCase{"firstKeyHermite", Two(lws::kSpanLinear, 1, 1, lws::kSpanHermite), ""},
                    UnsupportedCase{"firstKeyUnknown", Two(lws::kSpanLinear, 1, 1, -1), "key 1: unknown span type -1"},
                    UnsupportedCase{"preReset", Two(lws::kSpanTcb, lws::kReset), "pre behaviour reset (0)"},
                    UnsupportedCase{"postRepeat", Two(lws::kSpanTcb, 1, lws::kRepeat), "post behaviour repeat (2)"},
                    UnsupportedCase{"postOscillate", Two(lws::kSpanTcb, 1, lws::kOscillate), "post behaviour oscillate (3)"},
                    UnsupportedCase{"preOffsetRepeat", Two(lws::kSpanTcb, lws::kOffsetRepeat), "pre behaviour offset repeat (4)"},
                    UnsupportedCase{"postLinear", Two(lws::kSpanTcb, 1, lws::kLinearBehaviour), "post behaviour linear (5)"}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- the LightWave-written scenes of assimp-testmodels ----

struct RealCase {
    const char* scene;
    double frame;      // at 30 frames per second
    double x, y, z;    // the cube's position, worked out by hand from the keys
};

void PrintTo(const RealCase& c, std::ostream* os) { *os << c.scene << " frame " << c.frame; }

class LwsRealScene : public testing::TestWithParam<RealCase> {};

TEST_P(LwsRealScene, CubeStandsWhereTheKeysPutItAtTheFrame)
{
    const RealCase& c = GetParam();
    lws::ImportOptions options;
    options.frameNumber = c.frame;
    const auto imported = lws::ImportScene(kRealScenes / (std::string(c.scene) + ".lws"), options);
    const auto& object = imported.doc.at("objects").at(0);
    EXPECT_EQ(object.at("name"), "simple_cube");
    EXPECT_EQ(object.at("layer"), 0);  // LoadObjectLayer 1: the file's LAYR 0
    EXPECT_NEAR(object.at("position")[0].get<double>(), c.x, 1e-12);
    EXPECT_NEAR(object.at("position")[1].get<double>(), c.y, 1e-12);
    EXPECT_NEAR(object.at("position")[2].get<double>(), c.z, 1e-12);
    // The camera of all of them: (-0.1, 0.95, -6.384) unrotated, zoom 3.2 on 640 x 480.
    const auto& camera = imported.doc.at("camera");
    EXPECT_NEAR(camera.at("position")[2].get<double>(), -6.384000301361084, 1e-12);
    EXPECT_NEAR(camera.at("fov").get<double>(), 2 * std::atan(4.0 / 3.0 / 3.2) * 180 / std::numbers::pi, 1e-12);
    EXPECT_EQ(imported.doc.at("frameWidth"), 640);
}

// x keys of move_x (TCB, all parameters 0): (0, 0 s), (2.0691125392913818, 2/3 s), (-2.3748657703399658, 4/3 s).
//   Span 1: out0 = d = 2.0691125; in1 = (2/3)/(4/3) ((vn - v1) + d) = 0.5 (-2.3748658) = -1.1874329
//   (LightWave stores the same in the key's fifth parameter). Frame 10 (1/3 s), s = 0.5,
//   h = (0.5, 0.5, 0.125, -0.125): 0.5 * 2.0691125 + 0.125 * 2.0691125 + 0.125 * 1.1874329 = 1.4416244.
//   Span 2: out0 = 0.5 (v0 - vp + d) = 0.5 * -2.3748658 = -1.1874329, in1 = d = -4.4439783.
//   Frame 30 (1 s), s = 0.5: 0.5 (2.0691125 - 2.3748658) - 0.125 * 1.1874329 + 0.125 * 4.4439783 = 0.2541916.
//   Frame 50 is after the last key: constant -2.3748658. y is -0.04 throughout, z 0.
// move_xz_linear, x: (0, 0), (1.924918483918713, 2/3 s), (-0.5230034589767456, 2 s);
//   z: (0, 0), (-2.6561167240142822, 4/3 s), (-0.095800442759067794, 89/30 s).
//   Frame 10: x = 0.5 * 1.9249185 = 0.9624592; z = 0.25 * -2.6561167 = -0.6640292.
//   Frame 60 (2 s): x = -0.5230035 (the last key); z = -2.6561167 + (2/3)/(49/30) * 2.5603163 = -1.6110897.
// move_xz_stepped, same keys: the first value of a span until its end key's time.
// move_xz_spline, x: (0, 0), (2.0153336524963379, 2/3 s), (-0.52300345897674561, 2 s);
//   z: (0, 0), (-2.6561167240142822, 4/3 s), (-0.11403416842222214, 89/30 s), all TCB with zero parameters.
//   Frame 30 (1 s): x in span 2, s = 0.25: out0 = (4/3)/2 (2.0153337 - 2.5383371) = -0.3486690,
//     in1 = d = -2.5383371: 0.84375 * 2.0153337 - 0.15625 * 0.5230035 - 0.140625 * 0.3486690
//     + 0.046875 * 2.5383371 = 1.6886715.
//   z in span 1, s = 0.75: out0 = d = -2.6561167, in1 = (4/3)/(89/30) (-0.1140342) = -0.0512513:
//     0.84375 * -2.6561167 + 0.046875 * -2.6561167 + 0.140625 * 0.0512513 = -2.3583967.
// move_x_post_constant, x: (0, 0), (2.1381859973436792, 2/3 s), (-1.6381832361221313, 1.3 s).
//   Frame 15 (0.5 s), s = 0.75: out0 = d = 2.1381860, in1 = (2/3)/1.3 (-1.6381832 - 2.1381860 + 2.1381860)
//   = -0.8400940: 0.84375 * 2.1381860 + 0.046875 * 2.1381860 + 0.140625 * 0.8400940 = 2.0224601.
//   Frame 100: after the last key, constant -1.6381832.
INSTANTIATE_TEST_SUITE_P(
    AssimpTestModels, LwsRealScene,
    testing::Values(RealCase{"move_x", 0, 0, -0.040000002831220627, 0},
                    RealCase{"move_x", 10, 1.4416244477033615, -0.040000002831220627, 0},
                    RealCase{"move_x", 20, 2.0691125392913818, -0.040000002831220627, 0},
                    RealCase{"move_x", 30, 0.2541915625333778, -0.040000002831220627, 0},
                    RealCase{"move_x", 50, -2.3748657703399658, -0.040000002831220627, 0},
                    // Format 3 (LightWave 6), the same keys.
                    RealCase{"move_x_oldformat_6", 10, 1.4416244477033615, -0.040000002831220634, 0},
                    RealCase{"move_xz_linear", 10, 0.9624592419593565, 0, -0.6640291810035706},
                    RealCase{"move_xz_linear", 60, -0.52300345897674561, 0, -1.6110896704407254},
                    RealCase{"move_xz_stepped", 10, 0, 0, 0},
                    RealCase{"move_xz_stepped", 59, 1.924918483918713, 0, -2.6561167240142822},
                    RealCase{"move_xz_stepped", 100, -0.52300345897674561, 0, -0.095800442759067794},
                    RealCase{"move_xz_spline", 30, 1.6886714566498995, 0, -2.3583967416243774},
                    RealCase{"move_x_post_constant", 15, 2.022460118027637, 0, 0},
                    RealCase{"move_x_post_constant", 100, -1.6381832361221313, 0, 0}),
    [](const auto& p) {
        return std::string(p.param.scene) + "_frame" + std::to_string(static_cast<int>(p.param.frame));
    });

TEST(LwsRealSceneDefault, FrameIsTheScenesFirstFrame)
{
    // move_x starts at frame 1 (1/30 s), inside span 1 at s = 0.05:
    // h = (0.99275, 0.00725, 0.045125, -0.002375): 0.00725 * 2.0691125 + 0.045125 * 2.0691125
    // + 0.002375 * 1.1874329 = 0.1111904.
    const auto imported = lws::ImportScene(kRealScenes / "move_x.lws", {});
    EXPECT_NEAR(imported.doc.at("objects")[0].at("position")[0].get<double>(),
                0.00725 * 2.0691125392913818 + 0.045125 * 2.0691125392913818 + 0.002375 * 1.187432885169983, 1e-12);
    EXPECT_THAT(imported.notes.at(0), HasSubstr("frame 1 (0.0333333 s)"));
}

struct RefusedCase {
    const char* scene;
    const char* named;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.scene; }

class LwsRealSceneRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(LwsRealSceneRefused, WithOneLineNamingItemChannelAndWhat)
{
    const fs::path file = kRealScenes / (std::string(GetParam().scene) + ".lws");
    try {
        lws::ImportScene(file, {});
        FAIL() << "read";
    } catch (const Error& e) {
        const std::string what = e.what();
        EXPECT_THAT(what, HasSubstr(file.string() + ": "));
        EXPECT_THAT(what, HasSubstr(GetParam().named));
        EXPECT_EQ(what.find('\n'), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    AssimpTestModels, LwsRealSceneRefused,
    testing::Values(
        RefusedCase{"move_x_oldformat_56", "line 2: scene format version 2 (LightWave 5 and older) is not read"},
        RefusedCase{"move_xz_hermite", "object \"simple_cube\" (line 17): channel 0 (position x), envelope on line 24: "
                                       "key 2: Hermite span (type 1)"},
        RefusedCase{"move_xz_bezier", "object \"simple_cube\" (line 17): channel 0 (position x), envelope on line 24: "
                                      "key 2: 2D Bezier span (type 5)"},
        RefusedCase{"move_x_post_repeat", "channel 0 (position x), envelope on line 24: post behaviour repeat (2)"},
        RefusedCase{"move_x_post_offset_repeat", "post behaviour offset repeat (4)"},
        RefusedCase{"move_x_post_linear", "post behaviour linear (5)"},
        RefusedCase{"move_x_post_reset", "post behaviour reset (0)"},
        // Its x channel starts with a reset; its y channel would oscillate.
        RefusedCase{"move_y_pre_ofrep_post_osc", "channel 0 (position x), envelope on line 24: pre behaviour reset (0)"}),
    [](const auto& p) { return std::string(p.param.scene); });

// ---- the camera ----

TEST(LwsCamera, FieldOfViewFromTheZoomFactor)
{
    // The scene format's worked example: zoom 3.2 on 640 x 480 gives 45.24 x 34.71 degrees.
    const lws::CameraLens lens{3.2, 640, 480, 1.0};
    EXPECT_NEAR(lws::HorizontalFov(lens), 45.24, 0.005);
    EXPECT_NEAR(lws::VerticalFov(lens), 34.71, 0.005);
    // Pixel aspect widens the frame: 720 x 486 at 0.9 is 4:3 like 640 x 480.
    EXPECT_NEAR(lws::HorizontalFov({3.2, 720, 486, 0.9}), lws::HorizontalFov(lens), 1e-12);
    EXPECT_EQ(lws::VerticalFov({3.2, 720, 486, 0.9}), lws::VerticalFov(lens));
}

using M3 = std::array<std::array<double, 3>, 3>;
M3 Mul(const M3& a, const M3& b)
{
    M3 m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) m[r][c] += a[r][k] * b[k][c];
    return m;
}
// Ry(h) Rx(p) Rz(b), each written out on its own.
M3 Hpb(double h, double p, double b)
{
    const M3 ry{{{std::cos(h), 0, std::sin(h)}, {0, 1, 0}, {-std::sin(h), 0, std::cos(h)}}};
    const M3 rx{{{1, 0, 0}, {0, std::cos(p), -std::sin(p)}, {0, std::sin(p), std::cos(p)}}};
    const M3 rz{{{std::cos(b), -std::sin(b), 0}, {std::sin(b), std::cos(b), 0}, {0, 0, 1}}};
    return Mul(ry, Mul(rx, rz));
}

lws::Matrix34 With(const M3& r, double scale, lws::Vec3 t)
{
    lws::Matrix34 m{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m[i][j] = r[i][j] * scale;
        m[i][3] = t[i];
    }
    return m;
}

TEST(LwsCamera, AnglesComeBackOutOfTheMatrix)
{
    constexpr double deg = 180 / std::numbers::pi;
    std::string why;
    for (const auto& hpb : {std::array{0.3, -0.2, 0.1}, std::array{-2.5, 1.2, -3.0}, std::array{3.0, 0.0, 0.4}}) {
        const auto pose = lws::EyeFromMatrix(With(Hpb(hpb[0], hpb[1], hpb[2]), 1.7, {1, 2, 3}), why);
        EXPECT_EQ(why, "");
        EXPECT_NEAR(pose.rotation[0], hpb[0] * deg, 1e-9);
        EXPECT_NEAR(pose.rotation[1], hpb[1] * deg, 1e-9);
        EXPECT_NEAR(pose.rotation[2], hpb[2] * deg, 1e-9);
        EXPECT_EQ(pose.position, (lws::Vec3{1, 2, 3}));
    }
    // Straight down, heading 0.5 and bank 0.2 look the same as heading 0.3, bank 0.
    const auto down = lws::EyeFromMatrix(With(Hpb(0.5, std::numbers::pi / 2, 0.2), 1, {0, 0, 0}), why);
    EXPECT_EQ(why, "");
    EXPECT_NEAR(down.rotation[0], 0.3 * deg, 1e-6);
    EXPECT_NEAR(down.rotation[1], 90, 1e-6);
    EXPECT_NEAR(down.rotation[2], 0, 1e-6);
}

TEST(LwsCamera, UnevenScaleOrMirrorGivesNoView)
{
    std::string why;
    lws::Matrix34 m = With(Hpb(0.2, 0.1, 0), 1, {0, 0, 0});
    for (auto& row : m) row[0] *= 2;
    lws::EyeFromMatrix(m, why);
    EXPECT_THAT(why, HasSubstr("not the same on all axes"));
    m = With(Hpb(0.2, 0.1, 0), 1, {0, 0, 0});
    for (auto& row : m) row[0] = -row[0];
    lws::EyeFromMatrix(m, why);
    EXPECT_THAT(why, HasSubstr("mirrored"));
}

}  // namespace
