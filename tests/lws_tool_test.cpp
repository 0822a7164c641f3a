// viewport-uv on LightWave scenes, end to end: the camera-view UVs the module
// writes for each .lws fixture against a pinhole projection of the scene's
// camera written here from LightWave's scene format rules (item matrices,
// rotation order, field of view from the zoom factor), not from the tool's code; the run
// summary; refusals; the JSON scene's "lightwaveScene" field and the flags.
#include "lwo_bytes.hpp"
#include "module_file.hpp"
#include "tool_run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qktest::Lines;
using qktest::Quote;
using qktest::ReadCsv;
using qktest::ReadText;
using qktest::ToolRun;
using V3 = std::array<double, 3>;
using M4 = std::array<std::array<double, 4>, 4>;
using testing::HasSubstr;

const fs::path kFixtures = fs::path(QK_SOURCE_DIR) / "tests" / "fixtures" / "lws";

lwotest::Bytes ReadBytes(const fs::path& file)
{
    const std::string text = ReadText(file);
    return lwotest::Bytes(text.begin(), text.end());
}

class LwsTool : public qktest::ToolFolder {
protected:
    LwsTool() : ToolFolder("lws_tool_test_") {}
};

// The points of the output OBJ, back on Layout's axes (it mirrors Z).
std::vector<V3> ReadObjPoints(const fs::path& file)
{
    std::vector<V3> points;
    for (const auto& line : Lines(ReadText(file))) {
        std::istringstream in(line);
        std::string tag;
        in >> tag;
        if (tag != "v") continue;
        V3 p{};
        in >> p[0] >> p[1] >> p[2];
        points.push_back({p[0], p[1], -p[2]});
    }
    return points;
}

// ---- the pinhole, from the scene format's rules ----

M4 Mul(const M4& a, const M4& b)
{
    M4 m{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) m[r][c] += a[r][k] * b[k][c];
    return m;
}

M4 Identity() { return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}; }

M4 Translate(const V3& t)
{
    M4 m = Identity();
    for (int i = 0; i < 3; ++i) m[i][3] = t[i];
    return m;
}

M4 Scale(const V3& s)
{
    M4 m = Identity();
    for (int i = 0; i < 3; ++i) m[i][i] = s[i];
    return m;
}

// Heading about Y, pitch about X, bank about Z (column vectors, left-handed
// axes): positive heading turns +Z toward +X, positive pitch looks down.
M4 Ry(double a) { return {{{std::cos(a), 0, std::sin(a), 0}, {0, 1, 0, 0}, {-std::sin(a), 0, std::cos(a), 0}, {0, 0, 0, 1}}}; }
M4 Rx(double a) { return {{{1, 0, 0, 0}, {0, std::cos(a), -std::sin(a), 0}, {0, std::sin(a), std::cos(a), 0}, {0, 0, 0, 1}}}; }
M4 Rz(double a) { return {{{std::cos(a), -std::sin(a), 0, 0}, {std::sin(a), std::cos(a), 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}; }

// One item's motion at the frame: radians, as the scene stores them.
struct Placement {
    V3 position{0, 0, 0};
    V3 hpb{0, 0, 0};
    V3 scale{1, 1, 1};
    V3 pivot{0, 0, 0};
    // A targeting item: the direction, in its parent's frame, that its +Z
    // turns to; then only hpb's bank is its own.
    std::optional<V3> aim = std::nullopt;
};

V3 Cross(const V3& a, const V3& b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
V3 Unit(const V3& a)
{
    const double n = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    return {a[0] / n, a[1] / n, a[2] / n};
}

// The frame that looks along `forward` with no roll: right = up x forward
// (left-handed axes), up again = forward x right; columns right, up, forward.
M4 LookAlong(const V3& forward)
{
    const V3 f = Unit(forward);
    const V3 r = Unit(Cross({0, 1, 0}, f));
    const V3 u = Cross(f, r);
    M4 m = Identity();
    for (int i = 0; i < 3; ++i) {
        m[i][0] = r[i];
        m[i][1] = u[i];
        m[i][2] = f[i];
    }
    return m;
}

M4 Rotation(const Placement& p)
{
    if (p.aim) return Mul(LookAlong(*p.aim), Rz(p.hpb[2]));
    return Mul(Ry(p.hpb[0]), Mul(Rx(p.hpb[1]), Rz(p.hpb[2])));
}

// M = M_parent T(position) R S T(-pivot), the chain listed root first.
M4 Chain(const std::vector<Placement>& chain)
{
    M4 m = Identity();
    for (const Placement& p : chain)
        m = Mul(m, Mul(Translate(p.position),
                       Mul(Rotation(p), Mul(Scale(p.scale), Translate({-p.pivot[0], -p.pivot[1], -p.pivot[2]})))));
    return m;
}

// Gauss-Jordan with partial pivoting.
M4 Inverse(M4 a)
{
    M4 inv = Identity();
    for (int c = 0; c < 4; ++c) {
        int best = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::abs(a[r][c]) > std::abs(a[best][c])) best = r;
        std::swap(a[c], a[best]);
        std::swap(inv[c], inv[best]);
        const double d = a[c][c];
        for (int k = 0; k < 4; ++k) {
            a[c][k] /= d;
            inv[c][k] /= d;
        }
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            const double f = a[r][c];
            for (int k = 0; k < 4; ++k) {
                a[r][k] -= f * a[c][k];
                inv[r][k] -= f * inv[c][k];
            }
        }
    }
    return inv;
}

V3 Apply(const M4& m, const V3& p)
{
    V3 out{};
    for (int i = 0; i < 3; ++i) out[i] = m[i][0] * p[0] + m[i][1] * p[1] + m[i][2] * p[2] + m[i][3];
    return out;
}

// Aims the chain's last item at a world point: the direction from its pivot
// (where its parent puts its position) to the point, in its parent's frame.
std::vector<Placement> Aimed(std::vector<Placement> chain, const V3& goal)
{
    std::vector<Placement> parents(chain.begin(), chain.end() - 1);
    const M4 parent = Chain(parents);
    const V3 eye = Apply(parent, chain.back().position);
    const M4 back = Inverse(parent);
    V3 d{};
    for (int i = 0; i < 3; ++i) d[i] = back[i][0] * (goal[0] - eye[0]) + back[i][1] * (goal[1] - eye[1]) + back[i][2] * (goal[2] - eye[2]);
    chain.back().aim = d;
    return chain;
}

// Where an item's pivot is in the world: M * pivot.
V3 PivotOf(const std::vector<Placement>& chain) { return Apply(Chain(chain), chain.back().pivot); }

struct PinholeCase {
    const char* name;
    std::string scene;              // a fixture file name
    std::vector<std::string> args;  // more flags
    std::vector<Placement> object;  // the selected object's chain, root first
    std::vector<Placement> camera;  // the render camera's chain, root first
    double zoom;
    int width, height;
    double pixelAspect = 1;
    std::optional<double> fov;      // a --fov override: horizontal degrees across the frame
};

void PrintTo(const PinholeCase& c, std::ostream* os) { *os << c.name; }

// Where the render shows a point: the camera sees along its +Z; the image is
// 2 units high on the plane at the zoom factor's distance, and A = width *
// pixelAspect / height times as wide. u runs left to right, v bottom to top.
std::array<double, 2> Render(const PinholeCase& c, const V3& world)
{
    const V3 e = Apply(Inverse(Chain(c.camera)), world);
    const double aspect = c.width * c.pixelAspect / c.height;
    if (c.fov) {
        // The JSON camera: horizontal field of view across the frame's width, square pixels.
        const double t = std::tan(*c.fov * std::numbers::pi / 360);
        return {0.5 + 0.5 * (e[0] / e[2]) / t, 0.5 + 0.5 * (e[1] / e[2]) * (double(c.width) / c.height) / t};
    }
    double u = 0.5 + 0.5 * (e[0] / e[2]) * c.zoom / aspect;
    double v = 0.5 + 0.5 * (e[1] / e[2]) * c.zoom;
    // The module fits the frame into the viewport by pixel counts, width /
    // height, not by A. With the render's horizontal field of view across the
    // frame's width, a frame of square pixels W x H spans a vertical
    // tan = (A / zoom) (H / W) = pixelAspect / zoom instead of 1 / zoom: the
    // offset from the centre in v grows by 1 / pixelAspect.
    v = 0.5 + (v - 0.5) / c.pixelAspect;
    return {u, v};
}

class LwsPinhole : public LwsTool, public testing::WithParamInterface<PinholeCase> {};

TEST_P(LwsPinhole, CameraViewUVsAreWhereTheRenderShowsEachPoint)
{
    const PinholeCase& c = GetParam();
    std::vector<std::string> args{(kFixtures / c.scene).string(), "-o", "out", "--outputs", "csv,obj"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto uvs = ReadCsv(dir / "out" / "box.csv");
    const auto points = ReadObjPoints(dir / "out" / "box.obj");
    ASSERT_EQ(uvs.size(), 8u);
    ASSERT_EQ(points.size(), 8u);
    const M4 object = Chain(c.object);
    double worst = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const auto want = Render(c, Apply(object, points[i]));
        worst = std::max({worst, std::abs(uvs[i][0] - want[0]), std::abs(uvs[i][1] - want[1])});
        // Inside the frame, so a mix-up of axes or signs can't hide outside it.
        EXPECT_GT(want[0], 0.0);
        EXPECT_LT(want[0], 1.0);
        EXPECT_NEAR(uvs[i][0], want[0], 2e-6) << "u of point " << i;
        EXPECT_NEAR(uvs[i][1], want[1], 2e-6) << "v of point " << i;
    }
    std::ostringstream shown;
    shown << worst;
    RecordProperty("largest_difference", shown.str());
}

// The keyed camera (24 fps, first frame 0): x linear (-1, 0 s), (0.5, 1 s), (2, 2 s); y 0.6;
// z TCB (-5, 0 s, T 0.2, B 0.1), (-4, 1 s, T 0.3, C -0.2, B 0.1), (-4.5, 2 s, T -0.5, C 0.4, B -0.3);
// heading TCB with zero parameters (0.3, 0 s), (-0.1, 1 s), (0.2, 2 s); pitch 0.1; zoom linear 3.2 -> 2.0
// over 2 s. By hand (see lws_scene_test for z's tangents):
//   frame 6 (0.25 s): x = -1 + 0.25 * 1.5 = -0.625, z = -4.75825, zoom 3.05;
//     heading: span 1, out0 = d = -0.4, in1 = (1/2)(0.3 - 0.4) = -0.05, s = 0.25:
//     0.84375 * 0.3 - 0.15625 * 0.1 - 0.140625 * 0.4 + 0.046875 * 0.05 = 0.18359375.
//   frame 18 (0.75 s): x = 0.125, z = -4.16975, zoom 2.75;
//     heading 0.15625 * 0.3 - 0.84375 * 0.1 - 0.046875 * 0.4 + 0.140625 * 0.05 = -0.04921875.
//   frame 30 (1.25 s): x = 0.875, z = -4.046625, zoom 2.45;
//     heading: span 2, out0 = (1/2)(-0.4 + 0.3) = -0.05, in1 = d = 0.3, s = 0.25:
//     -0.84375 * 0.1 + 0.15625 * 0.2 - 0.140625 * 0.05 - 0.046875 * 0.3 = -0.07421875.
//   frame 42 (1.75 s): x = 1.625, z = -4.372, zoom 2.15;
//     heading -0.15625 * 0.1 + 0.84375 * 0.2 - 0.046875 * 0.05 - 0.140625 * 0.3 = 0.10859375.
const std::vector<Placement> kKeyedBox{{{0, 0.2, 0.5}, {0.3, 0, 0}}};
std::vector<Placement> Dolly(double x, double z, double heading) { return {{{x, 0.6, z}, {heading, 0.1, 0}}}; }

// The parented camera (format 3): null "Rig" at (1, 0.5, -2), heading 0.4, pitch 0.1, bank -0.05,
// scale 1.5, pivot (0.2, 0, 0.3); the camera below it at (0, 0.3, -3), heading -0.2, pitch 0.15, bank 0.1.
const std::vector<Placement> kRiggedCamera{{{1, 0.5, -2}, {0.4, 0.1, -0.05}, {1.5, 1.5, 1.5}, {0.2, 0, 0.3}},
                                           {{0, 0.3, -3}, {-0.2, 0.15, 0.1}}};

// target_moving.lws: the box at the origin, heading 0.2, pitch 0.1; null "Rig" at (0.5, 0, 0.5),
// heading 0.4, scale 1.2; null "Aim" below it at (x, 0.1, 0.2), heading 0.3, pivot (0.1, 0.2, -0.1);
// camera "Cam" at (2, 1, -5) with TargetItem Aim, zoom 2.2 on 960 x 540.
const std::vector<Placement> kStillBox{{{0, 0, 0}, {0.2, 0.1, 0}}};
std::vector<Placement> AimAtRig(double x)
{
    const std::vector<Placement> aim{{{0.5, 0, 0.5}, {0.4, 0, 0}, {1.2, 1.2, 1.2}}, {{x, 0.1, 0.2}, {0.3, 0, 0}, {1, 1, 1}, {0.1, 0.2, -0.1}}};
    return Aimed({{{2, 1, -5}}}, PivotOf(aim));
}

// target_parented.lws: the box at (0.2, -0.1, 0.4), bank 0.2, pivot (0.1, 0.05, 0), aiming at null
// "Look" at (3, 1, 2); camera "Cam" below null "Crane" ((-1, 0.5, -2), heading -0.3, pitch 0.1,
// bank 0.05, scale 1.5, pivot (0.2, 0, 0.1)) at (0.5, 0.8, -1.5), bank 0.08, aiming at the box.
const std::vector<Placement> kAimingBox = Aimed({{{0.2, -0.1, 0.4}, {0, 0, 0.2}, {1, 1, 1}, {0.1, 0.05, 0}}}, {3, 1, 2});
const std::vector<Placement> kCraneCamera =
    Aimed({{{-1, 0.5, -2}, {-0.3, 0.1, 0.05}, {1.5, 1.5, 1.5}, {0.2, 0, 0.1}}, {{0.5, 0.8, -1.5}, {0, 0, 0.08}}},
          PivotOf(kAimingBox));

INSTANTIATE_TEST_SUITE_P(
    Fixtures, LwsPinhole,
    testing::Values(
        PinholeCase{"still_camera", "still_camera.lws", {},
                    {{{0.3, -0.2, 1.5}, {0.5, -0.3, 0.2}, {1.2, 0.9, 1.1}}},
                    {{{0.8, 1.1, -4.2}, {-0.15, 0.2, 0.05}}}, 2.4, 800, 600, 1, {}},
        PinholeCase{"keyed_first_frame", "keyed_camera.lws", {}, kKeyedBox, Dolly(-1, -5, 0.3), 3.2, 960, 540, 1, {}},
        PinholeCase{"keyed_frame6", "keyed_camera.lws", {"--frame-number", "6"}, kKeyedBox,
                    Dolly(-0.625, -4.75825, 0.18359375), 3.05, 960, 540, 1, {}},
        PinholeCase{"keyed_frame18", "keyed_camera.lws", {"--frame-number", "18"}, kKeyedBox,
                    Dolly(0.125, -4.16975, -0.04921875), 2.75, 960, 540, 1, {}},
        PinholeCase{"keyed_frame30", "keyed_camera.lws", {"--frame-number", "30"}, kKeyedBox,
                    Dolly(0.875, -4.046625, -0.07421875), 2.45, 960, 540, 1, {}},
        PinholeCase{"keyed_frame42", "keyed_camera.lws", {"--frame-number", "42"}, kKeyedBox,
                    Dolly(1.625, -4.372, 0.10859375), 2.15, 960, 540, 1, {}},
        PinholeCase{"parented_camera", "parented_camera.lws", {}, {{{0.2, 0.1, 0.5}, {-0.3, 0.2, 0}}},
                    kRiggedCamera, 3.2, 640, 480, 1, {}},
        // Null "Base" at (0.5, -0.3, 1), heading -0.6, pitch 0.2, bank 0.1; the box below it at
        // (0.1, 0.2, 0.4), heading 0.7, pitch -0.2, bank 0.3, scale (1.3, 0.8, 1), pivot (0.4, -0.2, 0.3).
        PinholeCase{"pivot_object", "pivot_object.lws", {},
                    {{{0.5, -0.3, 1}, {-0.6, 0.2, 0.1}}, {{0.1, 0.2, 0.4}, {0.7, -0.2, 0.3}, {1.3, 0.8, 1}, {0.4, -0.2, 0.3}}},
                    {{{0.3, 0.8, -5}, {0.05, 0.12, 0}}}, 2.8, 1024, 768, 1, {}},
        // CurrentCamera 1: the second camera, "Tele".
        PinholeCase{"two_cameras", "two_cameras.lws", {}, {{{0, 0, 0}, {0.2, 0.1, 0}}},
                    {{{0.4, 0.3, -9}, {-0.03, 0.02, 0}}}, 5, 1280, 720, 1, {}},
        PinholeCase{"pixel_aspect", "pixel_aspect.lws", {}, {{{0, 0, 0}, {0.6, 0.2, 0}}},
                    {{{0.2, 0.4, -4.5}, {0, 0.05, 0}}}, 3.2, 720, 486, 0.9, {}},
        // UseGlobalResolution 1: 1024 x 436 from GlobalFrameSize, not the camera's 640 x 480.
        PinholeCase{"global_resolution", "global_resolution.lws", {}, {{{0.1, 0, 0}, {-0.4, 0, 0}}},
                    {{{0, 0.2, -5}, {0, 0, 0}}}, 2, 1024, 436, 1, {}},
        // Aiming at a null that stays put; the camera's own heading and pitch keys give way, its bank stays.
        PinholeCase{"target_still", "target_still.lws", {}, {{{0.2, 0.1, 0.5}, {0.3, 0, 0}}},
                    Aimed({{{1.5, 1.2, -4}, {0, 0, 0.1}}}, {0.3, 0.2, 0.6}), 2.6, 800, 600, 1, {}},
        // Its default frame is CurrentFrame 12: the target's x, linear from -0.5 (0 s) to 0.7 (1 s), is 0.1.
        PinholeCase{"target_moving_current_frame", "target_moving.lws", {}, kStillBox, AimAtRig(0.1), 2.2, 960, 540, 1, {}},
        PinholeCase{"target_moving_frame6", "target_moving.lws", {"--frame-number", "6"}, kStillBox, AimAtRig(-0.2), 2.2,
                    960, 540, 1, {}},
        PinholeCase{"target_moving_frame24", "target_moving.lws", {"--frame-number", "24"}, kStillBox, AimAtRig(0.7), 2.2,
                    960, 540, 1, {}},
        PinholeCase{"target_moving_past_last_frame", "target_moving.lws", {"--frame-number", "60"}, kStillBox,
                    AimAtRig(0.7), 2.2, 960, 540, 1, {}},
        PinholeCase{"target_parented", "target_parented.lws", {}, kAimingBox, kCraneCamera, 3, 640, 480, 1, {}},
        // --camera picks the other camera than CurrentCamera 1.
        PinholeCase{"camera_flag", "two_cameras.lws", {"--camera", "Wide"}, {{{0, 0, 0}, {0.2, 0.1, 0}}},
                    {{{-2, 0.5, -3}, {0.5, 0, 0}}}, 1.5, 1280, 720, 1, {}},
        // Flags still change any field: here the field of view.
        PinholeCase{"fov_flag", "still_camera.lws", {"--fov", "70"},
                    {{{0.3, -0.2, 1.5}, {0.5, -0.3, 0.2}, {1.2, 0.9, 1.1}}},
                    {{{0.8, 1.1, -4.2}, {-0.15, 0.2, 0.05}}}, 2.4, 800, 600, 1, 70.0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(LwsTool, SummaryNamesFrameAndCameraAndThePixelAspectFit)
{
    ToolRun r = run({(kFixtures / "pixel_aspect.lws").string(), "-o", "out", "--outputs", "csv"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("frame 1 (0.0333333 s, the scene's FirstFrame): camera \"Camera\", zoom 3.2, 720 x 486, "
                                 "pixel aspect 0.9, field of view 45.2397 x 34.708 degrees"));
    EXPECT_THAT(r.out, HasSubstr("pixel aspect 0.9: the module fits the render frame into the viewport by its pixel "
                                 "counts alone (720 x 486)"));
    r = run({(kFixtures / "two_cameras.lws").string(), "-o", "out", "--outputs", "csv"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("camera \"Tele\", zoom 5, 1280 x 720, pixel aspect 1"));
    EXPECT_THAT(r.out, testing::Not(HasSubstr("pixel counts alone")));
    // The field of view used, after the flags.
    EXPECT_THAT(r.out, HasSubstr("render 1280 x 720, camera field of view 39.1463 degrees across its width"));
    r = run({(kFixtures / "two_cameras.lws").string(), "-o", "out", "--outputs", "csv", "--camera", "Wide", "--fov", "30"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("camera \"Wide\" (--camera), zoom 1.5"));
    EXPECT_THAT(r.out, HasSubstr("camera field of view 30 degrees across its width"));
    // CurrentFrame, then a frame past LastFrame 48: used, with one line.
    r = run({(kFixtures / "target_moving.lws").string(), "-o", "out", "--outputs", "csv"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("frame 12 (0.5 s, the scene's CurrentFrame): camera \"Cam\""));
    EXPECT_THAT(r.out, testing::Not(HasSubstr("outside")));
    r = run({(kFixtures / "target_moving.lws").string(), "-o", "out", "--outputs", "csv", "--frame-number", "60"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("frame 60 (2.5 s): camera \"Cam\""));
    EXPECT_THAT(r.out, HasSubstr("\n  frame 60 lies outside the scene's frames 0 to 48; the motion is taken there all the same\n"));
}

// ---- the object written back ----

// two_layers.lwo (see the fixtures' README): LAYR 0 "base", 4 points; LAYR 1
// "lid", 6 points (1 and 5 coincide) with a TXUV map "UVs" of its own. Its
// chunks: TAGS, LAYR 0, PNTS, BBOX, POLS, PTAG, LAYR 1, PNTS, BBOX, VMAP,
// POLS, PTAG, SURF, SURF, TEXT; a layer's map goes right after its BBOX.
struct WrittenBackCase {
    PinholeCase view;       // the scene (a fixture unless `text` is given) and where things are
    std::string text;       // a scene written here
    std::string output;     // the LWO written
    std::string layerName;  // of the layer read, as the summary names it
    size_t pointsChunk;     // index of that layer's PNTS among the input's chunks
    size_t mapAt;           // index of the new map among the output's chunks
};

void PrintTo(const WrittenBackCase& c, std::ostream* os) { *os << c.view.name; }

class LwsWrittenBack : public LwsTool, public testing::WithParamInterface<WrittenBackCase> {};

TEST_P(LwsWrittenBack, SceneObjectComesBackWholeWithTheMapInTheLayerItLoads)
{
    const WrittenBackCase& c = GetParam();
    const fs::path scene = c.text.empty() ? kFixtures / c.view.scene : write("scene.lws", c.text);
    std::vector<std::string> args{scene.string(), "-o", "out", "--outputs", "lwo"};
    args.insert(args.end(), c.view.args.begin(), c.view.args.end());
    const ToolRun r = run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("(\"" + c.layerName + "\") of"));
    const auto in = lwotest::Split(ReadBytes(kFixtures / "two_layers.lwo"));
    ASSERT_EQ(in.size(), 15u);
    ASSERT_EQ(in[c.pointsChunk].id, "PNTS");
    ASSERT_EQ(in[c.pointsChunk + 1].id, "BBOX");
    lwotest::DecodedMap map;
    lwotest::ExpectChunksKept(in, ReadBytes(dir / "out" / c.output), c.mapAt, std::nullopt, map);

    // The layer's points as the file stores them, big-endian floats.
    std::vector<V3> points;
    const lwotest::Bytes& pnts = in[c.pointsChunk].data;
    for (size_t at = 0; at + 12 <= pnts.size(); at += 12) {
        V3 p{};
        for (size_t k = 0; k < 3; ++k) {
            const uint8_t* b = pnts.data() + at + 4 * k;
            p[k] = std::bit_cast<float>(static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
                                        static_cast<uint32_t>(b[2]) << 8 | b[3]);
        }
        points.push_back(p);
    }
    ASSERT_EQ(map.entries.size(), points.size());
    const M4 object = Chain(c.view.object);
    for (size_t i = 0; i < points.size(); ++i) {
        const auto want = Render(c.view, Apply(object, points[i]));
        EXPECT_GT(want[0], 0.0);
        EXPECT_LT(want[0], 1.0);
        EXPECT_NEAR(map.entries[i].u, want[0], 2e-6) << "u of point " << i;
        EXPECT_NEAR(map.entries[i].v, want[1], 2e-6) << "v of point " << i;
    }
}

// A still camera at (0, 0, -5), zoom 2, on a 400 x 400 frame: a point
// (x, y, z) lands at u = 0.5 + x / (z + 5), v = 0.5 + y / (z + 5).
const std::string kCameraFiveBack =
    "AddCamera 30000000\nCameraMotion\nNumChannels 3\nChannel 0\n{ Envelope\n  1\n  Key 0 0 0 0 0 0 0 0 0\n"
    "  Behaviors 1 1\n}\nChannel 1\n{ Envelope\n  1\n  Key 0 0 0 0 0 0 0 0 0\n  Behaviors 1 1\n}\nChannel 2\n"
    "{ Envelope\n  1\n  Key -5 0 0 0 0 0 0 0 0\n  Behaviors 1 1\n}\nZoomFactor 2\nFrameSize 400 400\n";

// Both layers of the file, one item each, at the origin, seen by kCameraFiveBack.
std::string BothLayers()
{
    const std::string file = (kFixtures / "two_layers.lwo").string();
    return "LWSC\n5\nFirstFrame 1\nLoadObjectLayer 1 10000000 " + file + "\nLoadObjectLayer 2 10000001 " + file +
           "\n" + kCameraFiveBack;
}

INSTANTIATE_TEST_SUITE_P(
    TwoLayers, LwsWrittenBack,
    testing::Values(
        // second_layer.lws: LoadObjectLayer 2 (LAYR 1) at (0.2, -0.1, 0.5), heading 0.3, pitch -0.1,
        // bank 0.05; camera "Cam" at (0.1, 0.6, -4), heading -0.05, pitch 0.1, zoom 2.2, 800 x 600.
        WrittenBackCase{{"second_layer", "second_layer.lws", {}, {{{0.2, -0.1, 0.5}, {0.3, -0.1, 0.05}}},
                         {{{0.1, 0.6, -4}, {-0.05, 0.1, 0}}}, 2.2, 800, 600, 1, {}},
                        "", "two_layers.lwo", "lid", 7, 9},
        WrittenBackCase{{"both_layers_first", "", {}, {{}}, {{{0, 0, -5}}}, 2, 400, 400, 1, {}},
                        BothLayers(), "two_layers.lwo", "base", 2, 4},
        WrittenBackCase{{"both_layers_second", "", {"--select", "two_layers (2)"}, {{}}, {{{0, 0, -5}}}, 2, 400, 400,
                         1, {}},
                        BothLayers(), "two_layers (2).lwo", "lid", 7, 9}),
    [](const auto& p) { return std::string(p.param.view.name); });

// ---- refusals: one line, exit 1, nothing written ----

// A small scene: one box and one camera; `object` and `camera` add lines to each.
std::string Scene(const std::string& object = "", const std::string& camera = "", const std::string& head = "LWSC\n5\n",
                  const std::string& tail = "")
{
    return head + "\nFirstFrame 1\nFramesPerSecond 30\n\nLoadObjectLayer 1 10000000 " + (kFixtures / "box.lwo").string() +
           "\n" + object + "\nAddCamera 30000000\nCameraName Cam\n" + camera +
           "ZoomFactor 3.2\nFrameSize 640 480\nPlugin CameraHandler 1 Perspective\nEndPlugin\nCurrentCamera 0\n" +
           tail;
}

struct RefusalCase {
    const char* name;
    std::string fixture;  // a fixture file, or
    std::string text;     // a scene written here
    const char* named;
    std::vector<std::string> args = {};
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class LwsRefusal : public LwsTool, public testing::WithParamInterface<RefusalCase> {};

TEST_P(LwsRefusal, OneLineNamesWhatAndNothingIsWritten)
{
    const RefusalCase& c = GetParam();
    const fs::path scene = c.fixture.empty() ? write("scene.lws", c.text) : kFixtures / c.fixture;
    std::vector<std::string> args{scene.string(), "-o", "out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = run(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    const auto lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_THAT(lines[0], HasSubstr("viewport-uv: error: " + scene.string() + ":"));
    EXPECT_THAT(lines[0], HasSubstr(c.named));
    EXPECT_FALSE(fs::exists(dir / "out"));
}

const std::string kTwoKeys = "{ Envelope\n  2\n  Key 0 0 0 0 0 0 0 0 0\n  Key 1 1 3 0 0 0 0 0 0\n  Behaviors 1 1\n}\n";


INSTANTIATE_TEST_SUITE_P(
    Table, LwsRefusal,
    testing::Values(
        RefusalCase{"missing_object", "missing_object.lws", "",
                    ":9: object \"nowhere\": object file Objects/nowhere.lwo not found"},
        // Needed at the default frame (inside the span it ends).
        RefusalCase{"unknown_span", "unknown_span.lws", "",
                    ":17: object \"box\": channel 0 (position x), key 2: unknown span type 7 (0 to 5 exist)"},
        RefusalCase{"envelope_cut_short", "envelope_cut_short.lws", "",
                    ":74: camera \"Camera\": channel 0 (position x): the envelope is cut short by the end of the file"},
        RefusalCase{"fewer_keys_than_announced", "",
                    Scene("", "CameraMotion\nNumChannels 1\nChannel 0\n{ Envelope\n  3\n  Key 0 0 0 0 0 0 0 0 0\n"
                              "  Key 1 1 0 0 0 0 0 0 0\n  Behaviors 1 1\n}\n"),
                    ":14: camera \"Cam\": channel 0 (position x): cut short: 2 of the 3 keys"},
        RefusalCase{"format_1", "", Scene("", "", "LWSC\n1\n"), ":2: scene format version 1"},
        RefusalCase{"format_6", "", Scene("", "", "LWSC\n6\n"), ":2: scene format version 6 is newer"},
        RefusalCase{"not_a_scene", "", "LWOB\n5\n", ":1: not a LightWave scene (line 1 is not \"LWSC\")"},
        // A line of a vertical tab (8 bytes in all), a form feed where NumChannels belongs: no crash.
        RefusalCase{"vertical_tab_line", "", "LWSC\n3\n\v\n", "the scene has no camera"},
        RefusalCase{"form_feed_in_motion", "", Scene("", "CameraMotion\n\f\n\v\n"), "expected NumChannels, found \"ZoomFactor 3.2\""},
        RefusalCase{"target_missing", "", Scene("", "TargetItem 10000009\n"), ":11: camera \"Cam\": TargetItem 10000009: no such item"},
        RefusalCase{"target_loop", "",
                    Scene("ParentItem 30000000\n", "TargetItem 10000000\n"), "its parents and targets form a loop"},
        RefusalCase{"target_on_the_eye", "",
                    Scene("", "TargetItem 10000001\n", "LWSC\n5\n", "AddNullObject 10000001 Here\n"),
                    ":11: camera \"Cam\": its target stands where it stands at this frame; no direction to aim"},
        RefusalCase{"pitch_target_without_target", "", Scene("", "PController 1\n"),
                    "camera \"Cam\": its heading or pitch points at a target, but it has no TargetItem"},
        RefusalCase{"motion_plugin", "", Scene("Plugin ItemMotionHandler 1 LW_Oscillator\nEndPlugin\n"),
                    ":8: object \"box\": motion plug-in LW_Oscillator"},
        RefusalCase{"orthographic_camera", "", Scene("", "Plugin CameraHandler 1 Orthographic\nEndPlugin\n"),
                    ":11: camera \"Cam\": camera type Orthographic; only the Perspective camera is read"},
        RefusalCase{"heading_along_path", "", Scene("", "HController 2\n"),
                    ":11: camera \"Cam\": HController 2: the heading is driven by path alignment"},
        RefusalCase{"pivot_rotation", "", Scene("PivotRotation 0 0.5 0\n"), ":8: object \"box\": PivotRotation 0 0.5 0"},
        RefusalCase{"ik_goal", "", Scene("GoalItem 10000001\n"), ":8: object \"box\": GoalItem 10000001: GoalItem is not read"},
        RefusalCase{"bone", "", Scene("AddBone 40000000\nBoneName Arm\nBoneActive 1\n"),
                    ":8: object \"box\": bone \"Arm\" deforms it; bones are not read"},
        RefusalCase{"current_camera", "", Scene("", "", "LWSC\n5\n", "CurrentCamera 2\n"),
                    "CurrentCamera 2: the scene has 1 camera (counted from 0): \"Cam\""},
        RefusalCase{"no_such_camera", "", Scene(), "--camera \"Side\": no camera of that name; the scene's cameras are \"Cam\"",
                    {"--camera", "Side"}},
        RefusalCase{"no_such_parent", "", Scene("ParentItem 10000007\n"), ":8: object \"box\": ParentItem 10000007: no such item"},
        RefusalCase{"parent_loop", "",
                    Scene("ParentItem 10000001\n", "", "LWSC\n5\n",
                          "AddNullObject 10000001 Loop\nParentItem 10000000\n"),
                    "its parents and targets form a loop"},
        // Only the span the frame needs: key 2's 2D Bezier handle of the parent's y, needed at 0.5 s.
        RefusalCase{"bezier_handle_in_parent", "",
                    Scene("ParentItem 10000001\n", "", "LWSC\n5\n",
                          "AddNullObject 10000001 Base\nObjectMotion\nNumChannels 2\nChannel 0\n" + kTwoKeys +
                              "Channel 1\n{ Envelope\n  2\n  Key 0 0 0 0 0 0 0 0 0\n  Key 1 1 5 0.2 0 0 0 0 0\n"
                              "  Behaviors 1 1\n}\n"),
                    ":31: null object \"Base\": channel 1 (position y), key 2: 2D Bezier incoming handle's time offset "
                    "0.2 leaves its span of 1 s",
                    {"--frame-number", "15"}},
        RefusalCase{"layer_not_in_file", "",
                    "LWSC\n5\nLoadObjectLayer 2 10000000 " + (kFixtures / "box.lwo").string() +
                        "\nAddCamera 30000000\nZoomFactor 3.2\nFrameSize 640 480\n",
                    "LoadObjectLayer 2 asks for layer number 1 of"},
        RefusalCase{"camera_scaled_unevenly", "",
                    Scene("", "CameraMotion\nNumChannels 7\nChannel 0\n" + kTwoKeys + "Channel 1\n" + kTwoKeys +
                                  "Channel 2\n" + kTwoKeys + "Channel 3\n" + kTwoKeys + "Channel 4\n" + kTwoKeys +
                                  "Channel 5\n" + kTwoKeys + "Channel 6\n{ Envelope\n  1\n  Key 2 0 0 0 0 0 0 0 0\n"
                                  "  Behaviors 1 1\n}\n"),
                    ":9: camera \"Cam\": its world scale is not the same on all axes"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(LwsTool, FrameNumberMustBeAFiniteNumber)
{
    // A one-key channel once read past its keys at a frame of NaN.
    const fs::path scene = write("scene.lws", Scene("", "CameraMotion\nNumChannels 1\nChannel 0\n{ Envelope\n  1\n"
                                                        "  Key 0 0 0 0 0 0 0 0 0\n  Behaviors 1 1\n}\n"));
    for (const char* frame : {"nan", "inf", "-1e300", "12x"}) {
        const ToolRun r = run({scene.string(), "-o", "out", "--frame-number", frame});
        EXPECT_EQ(r.exitCode, 2) << frame;
        ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
        EXPECT_THAT(r.err, HasSubstr("--frame-number")) << frame;
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
}

TEST_F(LwsTool, AValueNotNeededAtTheFrameIsNotRefused)
{
    // unknown_span.lws ends its only span (0 to 1 s) with type 7: after it, constant behaviour needs no span.
    const ToolRun r = run({(kFixtures / "unknown_span.lws").string(), "-o", "out", "--outputs", "csv",
                           "--frame-number", "45"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadCsv(dir / "out" / "box.csv").size(), 8u);
}

TEST_F(LwsTool, FormatTwoGivesTheUVsOfItsFormatFiveTwin)
{
    // move_x_oldformat_56.lws (format 2) and move_x.lws (format 5) hold the same keys, the older
    // rounded to 7 digits; both load the same cube. Every frame of the scenes, and past them.
    // Copied into the test's folder, so the Windows build under Wine (whose
    // folder is on another drive) finds them by relative names.
    const fs::path real = "/usr/share/assimp/models/LWS";
    for (const char* name : {"move_x_oldformat_56.lws", "move_x.lws", "simple_cube.lwo"})
        fs::copy_file(real / name, dir / name);
    const fs::path scenes = ".";
    double worst = 0;
    for (int frame = 0; frame <= 70; frame += 5) {
        const std::string f = std::to_string(frame);
        ToolRun r = run({(scenes / "move_x_oldformat_56.lws").string(), "-o", "old", "--outputs", "csv", "--frame-number", f});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = run({(scenes / "move_x.lws").string(), "-o", "new", "--outputs", "csv", "--frame-number", f});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto older = ReadCsv(dir / "old" / "simple_cube.csv");
        const auto newer = ReadCsv(dir / "new" / "simple_cube.csv");
        ASSERT_EQ(older.size(), newer.size());
        ASSERT_FALSE(older.empty());
        for (size_t i = 0; i < older.size(); ++i)
            for (size_t k = 0; k < 2; ++k) {
                worst = std::max(worst, std::abs(older[i][k] - newer[i][k]));
                EXPECT_NEAR(older[i][k], newer[i][k], 1e-6) << "frame " << frame << ", point " << i;
            }
    }
    std::ostringstream shown;
    shown << worst;
    RecordProperty("largest_difference", shown.str());
}

// ---- the scene file's field, flags ----

TEST_F(LwsTool, JsonSceneNamesALightWaveSceneAndOverridesItsFields)
{
    // Frame 18 from the JSON; the camera's fov and viewport 0's size from the JSON too.
    // Forward slashes: a Windows path's backslashes would be escapes in JSON.
    write("scene.json", R"({"lightwaveScene": {"file": ")" + (kFixtures / "keyed_camera.lws").generic_string() +
                            R"(", "frameNumber": 18}, "camera": {"fov": 50}, "viewport": {"width": 700}})");
    ToolRun r = run({"scene.json", "--print-scene"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("\"fov\": 50"));
    EXPECT_THAT(r.out, HasSubstr("\"width\": 700"));
    EXPECT_THAT(r.out, HasSubstr("\"height\": 540"));
    // Camera x at frame 18 is 0.125 (linear, see above); at frame 30 0.875.
    EXPECT_THAT(r.out, HasSubstr("\"position\": [0.125, 0.6"));
    r = run({"scene.json", "--print-scene", "--frame-number", "30"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("\"position\": [0.875, 0.6"));
    // A plain file name works too, relative to the JSON file's folder.
    fs::copy_file(kFixtures / "still_camera.lws", dir / "shot.lws");
    fs::copy_file(kFixtures / "box.lwo", dir / "box.lwo");
    write("plain.json", R"({"lightwaveScene": "shot.lws"})");
    r = run({"plain.json", "-o", "out", "--outputs", "csv"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("camera \"Cam\", zoom 2.4, 800 x 600"));
}

TEST_F(LwsTool, AnObjectWithoutLayerChunksIsLayerOneOnly)
{
    // Points before any LAYR make the file's layer 0: LoadObjectLayer 1 reads
    // them, LoadObjectLayer 2 is refused with the numbers the file has.
    lwotest::WriteFile(dir / "flat.lwo",
                       lwotest::Form({lwotest::Pnts({{0, 0, 0}, {1, 0, 0}, {0, 1, 0.5f}}),
                                      lwotest::Pols("FACE", {{0, 1, 2}})}));
    write("one.lws", "LWSC\n5\nLoadObjectLayer 1 10000000 flat.lwo\n" + kCameraFiveBack);
    ToolRun r = run({"one.lws", "-o", "out", "--outputs", "csv,lwo"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Seen by kCameraFiveBack.
    const auto uvs = ReadCsv(dir / "out" / "flat.csv");
    ASSERT_EQ(uvs.size(), 3u);
    EXPECT_NEAR(uvs[1][0], 0.7, 2e-6);
    EXPECT_NEAR(uvs[2][1], 0.5 + 1 / 5.5, 2e-6);
    lwotest::DecodedMap map;
    lwotest::ExpectChunksKept(lwotest::Split(ReadBytes(dir / "flat.lwo")), ReadBytes(dir / "out" / "flat.lwo"), 1,
                              std::nullopt, map);

    write("two.lws", "LWSC\n5\nLoadObjectLayer 2 10000000 flat.lwo\n" + kCameraFiveBack);
    r = run({"two.lws", "-o", "out2"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("two.lws:3: object \"flat\": LoadObjectLayer 2 asks for layer number 1 of flat.lwo, "
                                 "which has layer numbers 0"));
    EXPECT_FALSE(fs::exists(dir / "out2"));
}

TEST_F(LwsTool, ContentFolderFindsObjectsElsewhere)
{
    fs::copy_file(kFixtures / "still_camera.lws", dir / "shot.lws");
    ToolRun r = run({"shot.lws", "-o", "out", "--outputs", "csv"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("object file box.lwo not found"));
    r = run({"shot.lws", "-o", "out", "--outputs", "csv", "--content-folder", kFixtures.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadCsv(dir / "out" / "box.csv").size(), 8u);
}

TEST_F(LwsTool, SelectPicksAnObjectByItsName)
{
    // Two loads of one file are "box" and "box (2)"; the second stands 0.5 further right.
    const std::string box = (kFixtures / "box.lwo").string();
    write("two.lws", "LWSC\n5\nFirstFrame 0\nLoadObjectLayer 1 10000000 " + box + "\nLoadObjectLayer 1 10000001 " +
                         box + "\nObjectMotion\nNumChannels 1\nChannel 0\n{ Envelope\n  1\n  Key 0.5 0 0 0 0 0 0 0 0\n"
                         "  Behaviors 1 1\n}\n" + kCameraFiveBack);
    for (const auto& [select, dx] : {std::pair{"box", 0.0}, std::pair{"box (2)", 0.5}}) {
        const ToolRun r = run({"two.lws", "--select", select, "-o", "out", "--outputs", "csv,obj"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto uvs = ReadCsv(dir / "out" / (dx ? "box (2).csv" : "box.csv"));
        const auto points = ReadObjPoints(dir / "out" / (dx ? "box (2).obj" : "box.obj"));
        ASSERT_EQ(uvs.size(), points.size());
        for (size_t i = 0; i < uvs.size(); ++i) {
            // Seen by kCameraFiveBack.
            EXPECT_NEAR(uvs[i][0], 0.5 + (points[i][0] + dx) / (points[i][2] + 5), 2e-6) << select << " " << i;
            EXPECT_NEAR(uvs[i][1], 0.5 + points[i][1] / (points[i][2] + 5), 2e-6) << select << " " << i;
        }
    }
}

TEST_F(LwsTool, SelectNamingNoObjectListsTheObjects)
{
    const ToolRun r = run({(kFixtures / "pivot_object.lws").string(), "--select", "crate", "-o", "out"});
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_THAT(r.err, HasSubstr("--select: selection[0]: no object is named \"crate\"; the objects are \"box\""));
    EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST_F(LwsTool, LightWaveFlagsNeedALightWaveScene)
{
    const ToolRun r = run({"--frame-number", "3", "-o", "out"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("--frame-number: the scene is not a LightWave scene"));
    EXPECT_FALSE(fs::exists(dir / "out"));
}

// ---- paintings of several frames baked together ----

// A unit cube at the origin, each face its own island of a 3 x 2 atlas.
const std::string kAtlasCube = R"(v -0.5 -0.5 -0.5
v 0.5 -0.5 -0.5
v 0.5 0.5 -0.5
v -0.5 0.5 -0.5
v -0.5 -0.5 0.5
v 0.5 -0.5 0.5
v 0.5 0.5 0.5
v -0.5 0.5 0.5
vt 0 0
vt 0.333 0
vt 0.667 0
vt 1 0
vt 0 0.5
vt 0.333 0.5
vt 0.667 0.5
vt 1 0.5
vt 0 1
vt 0.333 1
vt 0.667 1
vt 1 1
f 1/1 4/5 3/6 2/2
f 6/2 7/6 8/7 5/3
f 2/3 3/7 7/8 6/4
f 5/5 8/9 4/10 1/6
f 4/6 8/10 7/11 3/7
f 5/7 1/11 2/12 6/8
)";

// One channel of a motion: (value, time in seconds) keys.
std::string Channel(int channel, const std::vector<std::pair<double, double>>& keys)
{
    std::ostringstream out;
    out << "Channel " << channel << "\n{ Envelope\n  " << keys.size() << "\n";
    for (const auto& [value, time] : keys) out << "  Key " << value << " " << time << " 0 0 0 0 0 0 0\n";
    out << "  Behaviors 1 1\n}\n";
    return out.str();
}

// The cube drifting up and the camera "Dolly" sweeping from left to right
// over frames 1 to 48 (24 a second); a still camera "High" looks down on it.
const std::string kSweep =
    "LWSC\n5\n\nFirstFrame 1\nLastFrame 48\nFramesPerSecond 24\n\nLoadObjectLayer 1 10000000 cube.obj\n"
    "ObjectMotion\nNumChannels 3\n" + Channel(0, {{0, 0}}) + Channel(1, {{-0.2, 0}, {0.3, 2}}) + Channel(2, {{0, 0}}) +
    "\nAddCamera 30000000\nCameraName Dolly\nCameraMotion\nNumChannels 3\n" + Channel(0, {{-2, 0}, {2, 2}}) +
    Channel(1, {{0.3, 0}}) + Channel(2, {{-4, 0}}) +
    "ZoomFactor 2\nFrameSize 400 300\nPlugin CameraHandler 1 Perspective\nEndPlugin\n"
    "\nAddCamera 30000001\nCameraName High\nCameraMotion\nNumChannels 5\n" + Channel(0, {{0, 0}}) +
    Channel(1, {{4, 0}}) + Channel(2, {{-1, 0}}) + Channel(3, {{0, 0}}) + Channel(4, {{1.2, 0}}) +
    "ZoomFactor 2\nFrameSize 400 300\nPlugin CameraHandler 1 Perspective\nEndPlugin\n\nCurrentCamera 0\n";

class LwsPaintings : public LwsTool {
protected:
    void SetUp() override
    {
        LwsTool::SetUp();
        write("sweep.lws", kSweep);
        write("cube.obj", kAtlasCube);
        write("a.png", ReadText(fs::path(QK_SOURCE_DIR) / "tests" / "fixtures" / "painting.png"));
        write("b.jpg", ReadText(fs::path(QK_SOURCE_DIR) / "tests" / "fixtures" / "painting.jpg"));
    }
    // The baked texture of a run into folder `out`; its summary in `said`.
    std::string bake(const std::string& out, std::vector<std::string> args, std::string* said = nullptr)
    {
        args.insert(args.begin(), {"sweep.lws", "-o", out, "--bake", "48", "--outputs", "bake"});
        const ToolRun r = run(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        if (said) *said = r.out;
        return ReadText(dir / out / "cube_baked.png");
    }
    // "N% of those painted" from a summary.
    static double PaintedShare(const std::string& said)
    {
        const size_t at = said.find("% of those painted");
        const size_t from = said.rfind(' ', at) + 1;
        return std::stod(said.substr(from, at - from));
    }
};

// A painting given for frame 48 is laid as the same painting on the run's
// own view at frame 48 lays it, though the cube has moved since frame 1.
TEST_F(LwsPaintings, APaintingOfAnotherFrameIsLaidAsAtThatFrame)
{
    EXPECT_EQ(bake("p", {"--paint", "48", "b.jpg"}), bake("i", {"--frame-number", "48", "--image", "b.jpg"}));
    EXPECT_EQ(bake("q", {"--paint", "20:High", "a.png"}),
              bake("j", {"--frame-number", "20", "--camera", "High", "--image", "a.png"}));
}

// Two frames of the sweep see more of the cube than either, and the same
// paintings in either order give the same bytes.
TEST_F(LwsPaintings, FramesTogetherCoverMoreInAnyOrder)
{
    std::string first, last, both;
    bake("f", {"--image", "a.png"}, &first);
    bake("l", {"--paint", "48", "b.jpg"}, &last);
    const std::string forward = bake("fl", {"--image", "a.png", "--paint", "48", "b.jpg", "--paint", "24:High", "a.png"}, &both);
    EXPECT_EQ(forward, bake("lf", {"--paint", "24:High", "a.png", "--paint", "48", "b.jpg", "--paint", "1", "a.png"}));
    EXPECT_GT(PaintedShare(both), PaintedShare(first) + 5) << both;
    EXPECT_GT(PaintedShare(both), PaintedShare(last) + 5) << both;
    EXPECT_THAT(both, HasSubstr("painting 1, a.png (the run's view): weighs most on"));
    EXPECT_THAT(both, HasSubstr("painting 3, a.png (frame 24, camera High): weighs most on"));
}

TEST_F(LwsPaintings, APaintingsViewIsRefusedInOneLine)
{
    for (const auto& [args, line] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--paint", "x", "a.png"}, "--paint: \"x\" is not a frame, or a frame and a camera (48, or 48:Tele)"},
             {{"--paint", "nan", "a.png"}, "--paint: \"nan\" is not a frame"},
             {{"--paint", "3:", "a.png"}, "--paint: \"3:\" names no camera after the colon"},
             {{"--paint", "3:Wide", "a.png"}, "Wide"},
             {{"--paint", "3", "missing.png"}, "missing.png"}}) {
        std::vector<std::string> all{"sweep.lws", "-o", "out", "--bake", "16"};
        all.insert(all.end(), args.begin(), args.end());
        const ToolRun r = run(all);
        EXPECT_EQ(r.exitCode, 1) << line;
        EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
        EXPECT_THAT(r.err, HasSubstr(line));
        EXPECT_FALSE(fs::exists(dir / "out")) << line;
    }
}

}  // namespace
