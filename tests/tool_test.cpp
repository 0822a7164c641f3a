// viewport-uv end to end: runs the executable on fixture meshes and checks the
// values it wrote against positions projected here, independently of the
// module and of the tool's own view code.
#include "lwo_bytes.hpp"
#include "module_file.hpp"
#include "picture_writers.hpp"
#include "tool_run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using qktest::Lines;
using qktest::Quote;
using qktest::ReadText;
using qktest::ToolRun;
using V3 = std::array<double, 3>;
using testing::HasSubstr;

// Builds the path of a checked-in fixture from the QK_SOURCE_DIR macro. The result is absolute, so
// a test can pass it to the tool even though the tool runs inside the test's own folder. Inputs
// built along with the tests come from qktest::FixtureFile instead.
fs::path SourceFixture(const char* name) { return fs::path(QK_SOURCE_DIR) / "tests" / "fixtures" / name; }

// Each test gets a fresh folder to run in.
class ToolTest : public qktest::ToolFolder {
protected:
    // The prefix names the fresh folder that TestFolder makes. Relative names that tests pass to
    // run() and write(), such as "out" or "scene.json", resolve inside that folder.
    ToolTest() : ToolFolder("viewport_uv_test_") {}
};

// A stricter reader than qktest::ReadCsv, and the one unqualified calls in this file reach, since
// only Lines, Quote and ReadText are brought in by using-declarations. It demands the exact
// three-column header and checks that row k (counting from 0 after the header) carries index k.
// That header check would fail on the five-column files that --visibility writes, which
// ReadWeightColumns reads instead.
std::vector<std::array<double, 2>> ReadCsv(const fs::path& file)
{
    const auto lines = Lines(ReadText(file));
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // On an empty file, at(0) then throws, and GoogleTest records that as a failure of the running
    // test.
    EXPECT_FALSE(lines.empty());
    EXPECT_EQ(lines.at(0), "index,u,v");
    std::vector<std::array<double, 2>> uvs;
    for (size_t i = 1; i < lines.size(); ++i) {
        size_t index = 0;
        double u = 0, v = 0;
        char c1 = 0, c2 = 0;
        std::istringstream in(lines[i]);
        in >> index >> c1 >> u >> c2 >> v;
        // Streaming the row text into the message shows the offending line when a row is out of
        // order or unreadable.
        EXPECT_EQ(index, i - 1) << lines[i];
        uvs.push_back({u, v});
    }
    return uvs;
}

// The parts of a written OBJ that the tests check.
struct Obj {
    // The points are in the same frame as --center, --position and the camera numbers, so
    // expectations can be worked out without any axis flip.
    std::vector<V3> points;  // back on Layout's axes (Z negated)
    std::vector<std::array<double, 2>> vts;
    std::vector<std::string> faces;
};

// Reads only "v", "vt" and "f" lines. Comments, vn, usemtl and every other tag are skipped. A
// number that fails to parse leaves its component at zero.
Obj ReadObj(const fs::path& file)
{
    Obj obj;
    for (const auto& line : Lines(ReadText(file))) {
        std::istringstream in(line);
        std::string tag;
        in >> tag;
        if (tag == "v") {
            V3 p{};
            in >> p[0] >> p[1] >> p[2];
            // OBJ's Z is negated on reading, so the line "v 1 2 3" yields the point (1, 2, -3).
            obj.points.push_back({p[0], p[1], -p[2]});
        } else if (tag == "vt") {
            std::array<double, 2> t{};
            in >> t[0] >> t[1];
            obj.vts.push_back(t);
        } else if (tag == "f") {
            // Each face is kept as its whole text line; the tests only count the faces.
            obj.faces.push_back(line);
        }
    }
    return obj;
}

// Sub and Dot take d = p - eye (or p - centre) and project it onto a view's axes.
V3 Sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double Dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// Takes a full field of view in degrees and returns the tangent of half of it, because degrees × π
// / 360 is the half angle in radians. For example, Tan(90) = tan 45° = 1.
double Tan(double degrees) { return std::tan(degrees * std::numbers::pi / 360.0); }
// Prints 17 significant digits, so a double passed on the command line (such as kC30) is read back
// by the tool as exactly the same value.
std::string Num(double v)
{
    std::ostringstream out;
    out.precision(17);
    out << v;
    return out.str();
}

// Every point's UV in the CSV, and the OBJ's vt, equal the expectation.
template <typename Expect>
void ExpectUVs(const fs::path& out, const std::string& name, Expect expect)
{
    // Row i of the CSV, vertex i of the OBJ and vt i are taken to be the same point. The
    // expectation is computed from the OBJ's own point, so the test never has to know the mesh's
    // point order.
    const auto uvs = ReadCsv(out / (name + ".csv"));
    const Obj obj = ReadObj(out / (name + ".obj"));
    // An ASSERT failure here returns only from ExpectUVs. The calling test carries on with
    // whatever checks follow.
    ASSERT_EQ(uvs.size(), obj.points.size());
    ASSERT_EQ(obj.vts.size(), obj.points.size());
    for (size_t i = 0; i < uvs.size(); ++i) {
        const std::array<double, 2> want = expect(obj.points[i]);
        // The 2e-6 tolerance allows for rounding in the tool's own view arithmetic and in its
        // printed digits.
        EXPECT_NEAR(uvs[i][0], want[0], 2e-6) << "u of point " << i;
        EXPECT_NEAR(uvs[i][1], want[1], 2e-6) << "v of point " << i;
        // This is exact equality, not near: the vt written to the OBJ must read back as the same
        // double as the CSV's u and v.
        EXPECT_EQ(obj.vts[i], uvs[i]) << "vt " << i;
    }
}

// ---- the default scene ----

TEST_F(ToolTest, DefaultSceneWritesMeshCsvAndBothPictures)
{
    // With no mesh given, the tool falls back to its built-in torus and writes every output kind
    // into "out". r.err is streamed into the failure message so the tool's own error shows.
    const ToolRun r = run({"-o", "out"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Each of the seven files must exist, and the summary on stdout must name it.
    for (const char* file : {"torus.lwo", "torus.obj", "torus.glb", "torus.csv", "torus_uv_layout.png",
                             "torus_uv_layout.svg", "torus_check.png"}) {
        ASSERT_TRUE(fs::is_regular_file(dir / "out" / file)) << file;
        EXPECT_THAT(r.out, HasSubstr(file));
    }
    for (const char* png : {"torus_uv_layout.png", "torus_check.png"})
        EXPECT_EQ(ReadText(dir / "out" / png).substr(0, 8), "\x89PNG\r\n\x1a\n") << png;
    // glTF binary files begin with the magic "glTF".
    EXPECT_EQ(ReadText(dir / "out" / "torus.glb").substr(0, 4), "glTF");
    // LWO is an IFF file: "FORM" at byte 0, a 4-byte size, then the form type at bytes 8 to 11.
    EXPECT_EQ(ReadText(dir / "out" / "torus.lwo").substr(8, 4), "LWO2");
    EXPECT_THAT(ReadText(dir / "out" / "torus_uv_layout.svg"), HasSubstr("<path fill=\"none\""));
    // One CSV row per torus point; the torus has 800 points.
    EXPECT_EQ(ReadCsv(dir / "out" / "torus.csv").size(), 800u);
    // Nothing else is left in the folder, temporaries included.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 7);
}

// A photo's EXIF orientation turns the painting, and the summary says so;
// without the tag it says nothing of it.
TEST_F(ToolTest, ThePaintingsOrientationTagIsNamedInTheSummary)
{
    // A flat grey 32 × 24 picture with three channels. The pixels do not matter; only the
    // orientation tag written with them does.
    const std::vector<uint8_t> grey(32 * 24 * 3, 128);
    // The orientation 6 run must bring the line about turning the picture; the run with 0 must
    // not. Each run writes to its own folder (out6, out0), and photo.jpg is rewritten on each
    // pass.
    for (const int orientation : {6, 0}) {
        const auto jpeg = picture_writers::WriteJpeg(picture_writers::Jpeg(32, 24, 3, JCS_YCbCr, grey, false, true, orientation));
        write("photo.jpg", std::string(jpeg.begin(), jpeg.end()));
        const ToolRun r = run({"-o", "out" + std::to_string(orientation), "--image", "photo.jpg", "--outputs", "preview"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The match is the whole line, including its two-space indent and the trailing newline, so
        // any change in wording or layout fails the test.
        const bool named = r.out.find("  painting photo.jpg: turned 90 degrees clockwise, as its EXIF orientation tag says\n") !=
                           std::string::npos;
        EXPECT_EQ(named, orientation == 6) << r.out;
    }
}

// Splits the help text into entries. A line starting "  -" or "  scene " opens an entry, and lines
// indented four spaces are joined to the open entry. Text before the first entry is ignored.
TEST_F(ToolTest, HelpGivesEveryFlagAnExample)
{
    const ToolRun r = run({"--help"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Each option's entry, up to the next one, carries an example.
    std::vector<std::string> entries;
    for (const auto& line : Lines(r.out)) {
        if (line.starts_with("  -") || line.starts_with("  scene ")) entries.push_back(line);
        else if (!entries.empty() && line.starts_with("    ")) entries.back() += line;
    }
    // A floor on the number of entries, so that a change in the help's indentation cannot make the
    // loop below check nothing.
    ASSERT_GE(entries.size(), 20u);
    for (const auto& entry : entries)
        if (!entry.starts_with("  -h,--help")) {
            EXPECT_THAT(entry, HasSubstr("Example: ")) << entry;
        }
}

TEST_F(ToolTest, TimingsNameTheStagesTheRunWentThroughInOrder)
{
    // With -q, stdout stays empty, and --timings writes its table to stderr.
    const ToolRun r = run({"-o", "out", "--outputs", "obj,csv", "--timings", "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const auto lines = Lines(r.err);
    ASSERT_FALSE(lines.empty());
    // After the header, each line reads as a stage name, a number of seconds and the unit "s",
    // separated by blanks.
    EXPECT_EQ(lines[0], "viewport-uv: stage times (wall clock)");
    std::vector<std::string> stages;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::istringstream line(lines[i]);
        std::string stage, unit;
        double seconds = -1.0;
        line >> stage >> seconds >> unit;
        EXPECT_GE(seconds, 0.0) << lines[i];
        EXPECT_EQ(unit, "s") << lines[i];
        stages.push_back(stage);
        // The outputs are made side by side within "make", each with its own time.
        EXPECT_EQ(stage == "obj" || stage == "csv", lines[i].ends_with("s   side by side")) << lines[i];
    }
    // The stages must appear in exactly this order. The obj and csv rows sit between "run" and
    // "make" because both outputs are made inside "make".
    EXPECT_THAT(stages, testing::ElementsAre("read", "run", "obj", "csv", "make", "write", "total"));
    EXPECT_TRUE(fs::is_regular_file(dir / "out" / "torus.obj"));
    EXPECT_TRUE(fs::is_regular_file(dir / "out" / "torus.csv"));
}

// ---- orthographic views: a parallel projection along each view's axis ----

struct OrthoCase {
    // The view name goes to --view as given; "4" names a view by number.
    const char* view;
    // The expected window x of a point is W/2 + zoom · (d·right), and its window y is H/2 − zoom ·
    // (d·up), so up points along window −y.
    V3 right, up;  // world directions of window +x and window -y
};

// GoogleTest uses PrintTo to show the parameter in failure messages.
void PrintTo(const OrthoCase& c, std::ostream* os) { *os << c.view; }

class OrthographicView : public ToolTest, public testing::WithParamInterface<OrthoCase> {};

// The expected u is x / W and v is 1 − y / H, so v grows upward. Worked example for "top": a point
// at (1.2, 0, 0.1) gives d = (1, 0.1, 1), so x = 400 + 150 = 550 and y = 300 − 150 = 150. That
// yields u = 0.6875 and v = 0.75.
TEST_P(OrthographicView, MapsEachPointByCentreAndZoom)
{
    const OrthoCase& c = GetParam();
    const V3 centre{0.2, -0.1, -0.9};
    const double zoom = 150, W = 800, H = 600;
    const ToolRun r = run({"--mesh", SourceFixture("cube.obj").string(), "--view", c.view, "--viewport", "800",
                           "600", "--center", "0.2", "-0.1", "-0.9", "--zoom", "150", "-o", "out", "--outputs", "csv,obj"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectUVs(dir / "out", "cube", [&](const V3& p) {
        const V3 d = Sub(p, centre);
        const double x = W / 2 + zoom * Dot(d, c.right), y = H / 2 - zoom * Dot(d, c.up);
        return std::array<double, 2>{x / W, 1 - y / H};
    });
}

// Each case lists the world directions that should show as window right and window up. "4" is
// expected to match "front" exactly. The name generator turns "4" into "type4" for the test's
// name.
INSTANTIATE_TEST_SUITE_P(Views, OrthographicView,
                         testing::Values(OrthoCase{"top", {1, 0, 0}, {0, 0, 1}},
                                         OrthoCase{"bottom", {1, 0, 0}, {0, 0, -1}},
                                         OrthoCase{"back", {-1, 0, 0}, {0, 1, 0}},
                                         OrthoCase{"front", {1, 0, 0}, {0, 1, 0}},
                                         OrthoCase{"right", {0, 0, 1}, {0, 1, 0}},
                                         OrthoCase{"left", {0, 0, -1}, {0, 1, 0}},
                                         OrthoCase{"4", {1, 0, 0}, {0, 1, 0}}),
                         [](const auto& p) { return std::string(p.param.view == std::string("4") ? "type4" : p.param.view); });

// The plane is seen from the front with centre 0 and zoom 100 in a 640 × 480 window, so u = (320 +
// 100x) / 640. A point at x = 1 lands at u = 0.65625.
TEST_F(ToolTest, PlaneFromTheFrontViewKeepsItsPointsAndMapsThemFlat)
{
    const ToolRun r = run({"--mesh", SourceFixture("plane.obj").string(), "--view", "front", "--viewport", "640",
                           "480", "--center", "0", "0", "0", "--zoom", "100", "-o", "out", "--outputs", "csv,obj"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectUVs(dir / "out", "plane", [](const V3& p) {
        return std::array<double, 2>{(320 + 100 * p[0]) / 640, 1 - (240 - 100 * p[1]) / 480};
    });
    // The nine points of the file, four quads, the plane at Layout's z = 0.7.
    const Obj obj = ReadObj(dir / "out" / "plane.obj");
    ASSERT_EQ(obj.points.size(), 9u);
    EXPECT_EQ(obj.faces.size(), 4u);
    // EXPECT_FLOAT_EQ with a float argument compares in float, so the digits written for Z need
    // only agree with 0.7 to float precision.
    for (const V3& p : obj.points) EXPECT_FLOAT_EQ(p[2], 0.7f);
}

// With no centre or zoom, the tool picks both. The test checks only the bounds of the resulting
// UVs, not any single point.
TEST_F(ToolTest, OrthographicViewWithoutCentreOrZoomFramesTheObject)
{
    const ToolRun r = run({"--mesh", SourceFixture("plane.obj").string(), "--view", "front", "--viewport", "640",
                           "480", "-o", "out", "--outputs", "csv"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The bounds start inverted (low = 1, high = 0), so the first point inside [0, 1] sets all
    // four.
    double uLow = 1, uHigh = 0, vLow = 1, vHigh = 0;
    for (const auto& uv : ReadCsv(dir / "out" / "plane.csv")) {
        uLow = std::min(uLow, uv[0]);
        uHigh = std::max(uHigh, uv[0]);
        vLow = std::min(vLow, uv[1]);
        vHigh = std::max(vHigh, uv[1]);
    }
    // Centred, inside the view, touching the 5% margin on the limiting side
    // (the plane is 3.5 wide and 1.6 high: the width limits).
    EXPECT_NEAR(uLow + uHigh, 1.0, 1e-6);
    // Worked numbers for the vertical check: the 3.5-wide plane spans 90% of 640, so zoom = 576 /
    // 3.5 ≈ 164.6. Its 1.6 height then spans about 263 of 480, or about 0.549 in v, which leaves
    // vLow ≈ 0.226. That is well above the margin.
    EXPECT_NEAR(vLow + vHigh, 1.0, 1e-6);
    EXPECT_NEAR(uLow, 0.05, 1e-6);
    EXPECT_GT(vLow, 0.05);
}

// Worked example: the local point (0.5, 0.5, 0.5) is scaled to (1, 1, 1) and turned to (1, 1, −1).
// It is then moved to (2, −1, 2), so u = (400 + 100) / 800 = 0.625 and v = 1 − (300 + 50) / 600 ≈
// 0.4167.
TEST_F(ToolTest, ObjectTransformScalesThenRotatesThenMoves)
{
    // Heading 90 turns +Z into +X: local (x, y, z) lands at position + 2 (z, y, -x).
    const ToolRun r = run({"--mesh", SourceFixture("cube.obj").string(), "--position", "1", "-2", "3", "--rotation",
                           "90", "0", "0", "--scale", "2", "--view", "front", "--viewport", "800", "600", "--center",
                           "0", "0", "0", "--zoom", "50", "-o", "out", "--outputs", "csv,obj"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectUVs(dir / "out", "cube", [](const V3& p) {
        // The order is scale by 2, then rotate (x, y, z) → (z, y, −x), then add the position (1,
        // −2, 3).
        const V3 w{1 + 2 * p[2], -2 + 2 * p[1], 3 - 2 * p[0]};
        return std::array<double, 2>{(400 + 50 * w[0]) / 800, 1 - (300 - 50 * w[1]) / 600};
    });
}

// ---- camera views: UVs equal the normalized position in a render ----

struct CameraCase {
    // The name is used only as the test's name and in messages.
    const char* name;
    int frameWidth, frameHeight, viewportWidth, viewportHeight;
    V3 position, rotation;
    double fov;
    // The expected camera axes for the given rotation, written out here rather than derived, so
    // the tool's own rotation code is checked against them.
    V3 right, up, forward;  // the camera's axes for that rotation
};

void PrintTo(const CameraCase& c, std::ostream* os) { *os << c.name; }

class CameraView : public ToolTest, public testing::WithParamInterface<CameraCase> {};

TEST_P(CameraView, EveryUVIsTheNormalizedRenderPosition)
{
    const CameraCase& c = GetParam();
    // --camera-position is placed last so the loop below appends its three numbers right after it.
    // --camera-rotation follows the same way.
    std::vector<std::string> args = {"--mesh", SourceFixture("cube.obj").string(), "--view", "camera", "--frame",
                                     std::to_string(c.frameWidth), std::to_string(c.frameHeight), "--viewport",
                                     std::to_string(c.viewportWidth), std::to_string(c.viewportHeight),
                                     "--fov", Num(c.fov), "-o", "out", "--outputs", "csv,obj", "--camera-position"};
    for (double v : c.position) args.push_back(Num(v));
    args.push_back("--camera-rotation");
    for (double v : c.rotation) args.push_back(Num(v));
    const ToolRun r = run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A pinhole render: the field of view spans the frame's width, pixels are square.
    const double halfWidth = Tan(c.fov), aspect = static_cast<double>(c.frameWidth) / c.frameHeight;
    ExpectUVs(dir / "out", "cube", [&](const V3& p) {
        const V3 d = Sub(p, c.position);
        const double x = Dot(d, c.right), y = Dot(d, c.up), z = Dot(d, c.forward);
        // A point straight ahead of the camera maps to (0.5, 0.5), and a point with x/z =
        // halfWidth maps to u = 1. When z < 0, as in points_behind_the_eye, the signs of both
        // ratios flip, which gives the mirrored result.
        return std::array<double, 2>{0.5 + x / z / halfWidth / 2, 0.5 + y / z / halfWidth * aspect / 2};
    });
}

// sin 30° and cos 30°, used for the pitched camera's up and forward axes.
const double kS30 = 0.5, kC30 = std::sqrt(3.0) / 2;
// Cases vary the frame against the viewport (wider, taller, square) and turn the camera about each
// axis once. The camera's own position and fov differ between cases as well.
INSTANTIATE_TEST_SUITE_P(
    Renders, CameraView,
    testing::Values(
        CameraCase{"wide", 1280, 720, 800, 600, {0.3, 0.2, -6}, {0, 0, 0}, 40, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        CameraCase{"tall", 720, 1280, 800, 600, {0.3, 0.2, -6}, {0, 0, 0}, 40, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        CameraCase{"square_in_wide_viewport", 500, 500, 400, 200, {0.3, 0.2, -6}, {0, 0, 0}, 55, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        CameraCase{"wide_in_tall_viewport", 1920, 800, 300, 700, {0.3, 0.2, -6}, {0, 0, 0}, 30, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        CameraCase{"tall_in_tall_viewport", 600, 1000, 300, 900, {0.3, 0.2, -6}, {0, 0, 0}, 35, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        CameraCase{"heading_90", 1280, 720, 960, 540, {-6, 0.4, -1.2}, {90, 0, 0}, 45, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
        CameraCase{"pitch_30_down", 1024, 768, 800, 600, {0.5, 3, -5}, {0, 30, 0}, 50, {1, 0, 0}, {0, kC30, kS30}, {0, -kS30, kC30}},
        CameraCase{"bank_90", 800, 600, 800, 600, {0.3, 0.2, -6}, {0, 0, 90}, 40, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
        // Inside the cube: half the points are behind the eye and come out mirrored.
        CameraCase{"points_behind_the_eye", 1280, 720, 800, 600, {0.5, -0.25, -1}, {0, 0, 0}, 60, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}),
    [](const auto& p) { return std::string(p.param.name); });

// The perspective view uses its own eye and fov and fills the 640 × 400 viewport. The 100 × 900
// --frame is given but must not shape the result. The focal length is W / 2 / tan 35° ≈ 457 pixels
// for both axes.
TEST_F(ToolTest, PerspectiveViewUsesItsOwnEyeAcrossTheViewport)
{
    const double W = 640, H = 400, fov = 70;
    const V3 eye{2, 1, -7};
    const ToolRun r = run({"--mesh", SourceFixture("cube.obj").string(), "--view", "perspective", "--viewport", "640",
                           "400", "--eye-position", "2", "1", "-7", "--eye-rotation", "0", "0", "0", "--eye-fov",
                           "70", "--frame", "100", "900", "-o", "out", "--outputs", "csv,obj"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const double focal = W / 2 / Tan(fov);
    ExpectUVs(dir / "out", "cube", [&](const V3& p) {
        const V3 d = Sub(p, eye);
        return std::array<double, 2>{(W / 2 + focal * d[0] / d[2]) / W, 1 - (H / 2 - focal * d[1] / d[2]) / H};
    });
}

// Exercises the scene file's relative lookups. The scene sits in "scenes", and its object
// "box.obj" is found beside it, not in the working folder.
TEST_F(ToolTest, SceneFileSetsEverythingAndMeshesAreFoundBesideIt)
{
    fs::create_directories(dir / "scenes");
    fs::copy_file(SourceFixture("cube.obj"), dir / "scenes" / "box.obj");
    write("scenes/scene.json", R"({
      "frameWidth": 1000, "frameHeight": 500,
      "camera": {"position": [0, 0, -8], "rotation": [0, 0, 0], "fov": 30},
      "objects": [
        {"name": "other", "mesh": "builtin:torus"},
        {"name": "box", "mesh": "box.obj", "position": [0.5, 0, 0], "scale": [1, 1, 1]}
      ],
      "selection": ["box", "other"],
      "viewport": {"type": 9, "width": 500, "height": 500}
    })");
    const ToolRun r = run({"scenes/scene.json", "-o", "out", "--outputs", "csv,obj"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Only csv and obj were asked for, so no LWO may appear for the box.
    EXPECT_FALSE(fs::exists(dir / "out" / "box.lwo"));
    ExpectUVs(dir / "out", "box", [](const V3& p) {
        // The expectation uses only the camera at (0, 0, −8) with fov 30 and the 1000 × 500 frame,
        // whose aspect is 2. It shifts the box by its position of 0.5 along x. None of the
        // viewport's numbers appear.
        const double t = Tan(30);
        return std::array<double, 2>{0.5 + (p[0] + 0.5) / (p[2] + 8) / t / 2, 0.5 + p[1] / (p[2] + 8) / t * 2 / 2};
    });
}

// ---- LWO in, LWO out: the file comes back whole with the map in its layer ----

std::vector<V3> PntsPoints(const lwotest::Chunk& pnts)
{
    // Decodes a PNTS chunk as consecutive 12-byte points: three 32-bit floats each, stored most
    // significant byte first. Trailing bytes short of a whole point are ignored.
    std::vector<V3> points;
    for (size_t at = 0; at + 12 <= pnts.data.size(); at += 12) {
        V3 p{};
        for (size_t k = 0; k < 3; ++k) {
            const uint8_t* b = pnts.data.data() + at + 4 * k;
            p[k] = std::bit_cast<float>(static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
                                        static_cast<uint32_t>(b[2]) << 8 | b[3]);
        }
        points.push_back(p);
    }
    return points;
}

// The object's LWO output against its input, and its map against a front
// view 400 x 300 at zoom 100 around `center`, worked out here.
void ExpectLwoOutput(const fs::path& out, const std::string& name, size_t pointsChunk, size_t mapAt,
                     std::optional<size_t> replaced, double cx, double cy)
{
    // lwotest::ExpectChunksKept receives the input chunks, the written bytes, the index where the
    // new map should be (mapAt) and the index of a chunk it replaces, if any. It fills `map` with
    // the decoded entries. ASSERT_NO_FATAL_FAILURE stops here if that helper failed fatally.
    const auto input = lwotest::TwoLayers();
    std::ifstream in(out / (name + ".lwo"), std::ios::binary);
    const lwotest::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    lwotest::DecodedMap map;
    ASSERT_NO_FATAL_FAILURE(lwotest::ExpectChunksKept(input, bytes, mapAt, replaced, map));
    const std::vector<V3> points = PntsPoints(input[pointsChunk]);
    const auto csv = ReadCsv(out / (name + ".csv"));
    ASSERT_EQ(map.entries.size(), points.size());
    ASSERT_EQ(csv.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        // In the front view, v = 1 − (H/2 − zoom · dy) / H, which equals 0.5 + zoom · dy / H. So
        // both axes take the same form, with 400 and 300 as the window size.
        EXPECT_NEAR(map.entries[i].u, 0.5 + 100 * (points[i][0] - cx) / 400, 2e-6) << "u of point " << i;
        EXPECT_NEAR(map.entries[i].v, 0.5 + 100 * (points[i][1] - cy) / 300, 2e-6) << "v of point " << i;
        // The LWO stores floats, so each entry must equal the CSV's value rounded to float.
        EXPECT_EQ(map.entries[i].u, static_cast<float>(csv[i][0])) << "point " << i;
        EXPECT_EQ(map.entries[i].v, static_cast<float>(csv[i][1])) << "point " << i;
    }
}

// The first layer by default; its coincident points 1 and 4 stay two points.
TEST_F(ToolTest, LwoComesBackWholeWithTheMapInItsFirstLayer)
{
    // The input is the two-layer object from lwotest. With no layer chosen, the map goes into
    // layer 0.
    lwotest::WriteFile(dir / "object.lwo", lwotest::Form(lwotest::TwoLayers()));
    const ToolRun r = run({"--mesh", "object.lwo", "--view", "front", "--viewport", "400", "300", "--center", "1",
                           "0.5", "0", "--zoom", "100", "-o", "out", "--outputs", "lwo,csv"});
    // The summary counts six points and three polygons, the layer index and name, and the file it
    // came from. After that, the map is expected at chunk 4, just after layer 0's PNTS (chunk 2)
    // and its BBOX, and no chunk is replaced.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Two faces and a patch; the curve is no surface.
    EXPECT_THAT(r.out, HasSubstr("object: 6 points, 3 polygons"));
    EXPECT_THAT(r.out, HasSubstr("layer 0 (\"body\") of object.lwo"));
    // After layer 0's PNTS (chunk 2) and BBOX.
    ExpectLwoOutput(dir / "out", "object", 2, 4, std::nullopt, 1, 0.5);
}

// The scene picks layer 1 by number and sets the front view's centre and zoom itself. The file is
// found beside the scene, in "scenes".
TEST_F(ToolTest, SceneLayerPicksTheLayerAndReplacesItsOldMap)
{
    fs::create_directories(dir / "scenes");
    lwotest::WriteFile(dir / "scenes" / "object.lwo", lwotest::Form(lwotest::TwoLayers()));
    write("scenes/scene.json", R"({
      "objects": [{"name": "buttons", "mesh": "object.lwo", "layer": 1}],
      "viewport": {"type": "front", "width": 400, "height": 300, "center": [5.5, 5.5, 0], "zoom": 100}
    })");
    const ToolRun r = run({"scenes/scene.json", "-o", "out", "--outputs", "lwo,csv"});
    // Layer 1's points come from chunk 15, and the new map takes the place of chunk 18, the
    // layer's existing map of the same kind. The centre (5.5, 5.5) is passed so the expected u and
    // v can be worked out.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Layer 1's points are chunk 15; its old TXUV "viewport" (chunk 18) gives way.
    ExpectLwoOutput(dir / "out", "buttons", 15, 18, 18, 5.5, 5.5);
}

// With --visibility the LWO carries the two weights as WGHT maps, entry for
// entry the CSV's columns: on the default torus written new (some points
// hidden, facing spread between 0 and 1), and on a user's object, whose other
// chunks all stay.
std::vector<std::array<float, 2>> ReadWeightColumns(const fs::path& file)
{
    // Splits each row on commas and keeps columns 3 and 4 as floats, so they compare exactly with
    // the LWO's float weights. A row with other than five fields fails and is left out.
    const auto lines = Lines(ReadText(file));
    EXPECT_FALSE(lines.empty());
    EXPECT_EQ(lines.at(0), "index,u,v,viewport_seen,viewport_facing");
    std::vector<std::array<float, 2>> weights;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> fields;
        std::istringstream in(lines[i]);
        for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
        EXPECT_EQ(fields.size(), 5u) << lines[i];
        if (fields.size() == 5) weights.push_back({std::strtof(fields[3].c_str(), nullptr), std::strtof(fields[4].c_str(), nullptr)});
    }
    return weights;
}

// Each weight map must occur once in the written LWO, with one value per point (dim 1). Entry i
// must carry point index i and the CSV's column value for row i. The value is read from the
// entry's `u` field. The chunks are returned so the caller can check where the maps sit.
std::vector<lwotest::Chunk> ExpectWeightsAsInTheCsv(const fs::path& out, const std::string& name)
{
    std::ifstream in(out / (name + ".lwo"), std::ios::binary);
    const lwotest::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto chunks = lwotest::Split(bytes);
    const auto csv = ReadWeightColumns(out / (name + ".csv"));
    for (int k = 0; k < 2; ++k) {
        const char* map = k == 0 ? "viewport_seen" : "viewport_facing";
        const auto found = lwotest::MapsNamed(chunks, "WGHT", map);
        EXPECT_EQ(found.size(), 1u) << map;
        if (found.size() != 1) continue;
        EXPECT_EQ(found[0].dim, 1) << map;
        EXPECT_EQ(found[0].entries.size(), csv.size()) << map;
        for (size_t i = 0; i < std::min(csv.size(), found[0].entries.size()); ++i) {
            EXPECT_EQ(found[0].entries[i].index, i) << map;
            EXPECT_EQ(found[0].entries[i].u, csv[i][k]) << map << " of point " << i;
        }
    }
    return chunks;
}

// Runs twice in separate folders. The first run writes the default torus from scratch; the second
// adds weights to a user's LWO. r is reused for the second run.
TEST_F(ToolTest, VisibilityWeightsInTheLwoAreTheCsvColumns)
{
    ToolRun r = run({"-o", "out", "--visibility", "--outputs", "lwo,csv"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectWeightsAsInTheCsv(dir / "out", "torus");
    const auto csv = ReadWeightColumns(dir / "out" / "torus.csv");
    const auto count = [&](auto&& test) { return std::count_if(csv.begin(), csv.end(), test); };
    // On the torus, at least one point must be fully unseen (0) and one fully seen (1), and one
    // must have a facing value strictly between 0 and 1. Otherwise the maps could all be constant
    // and still match the CSV.
    EXPECT_GT(count([](const auto& w) { return w[0] == 0.0f; }), 0);
    EXPECT_GT(count([](const auto& w) { return w[0] == 1.0f; }), 0);
    EXPECT_GT(count([](const auto& w) { return w[1] > 0.0f && w[1] < 1.0f; }), 0);

    lwotest::WriteFile(dir / "object.lwo", lwotest::Form(lwotest::TwoLayers()));
    r = run({"--mesh", "object.lwo", "--view", "front", "--viewport", "400", "300", "-o", "user", "--visibility",
             "--outputs", "lwo,csv"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Chunks 4 to 6 must be VMAP, the UV map and the two weight maps. With those three removed,
    // the file must equal the input chunk for chunk, which shows nothing else moved or changed.
    auto chunks = ExpectWeightsAsInTheCsv(dir / "user", "object");
    // The three maps after layer 0's PNTS and BBOX; everything else as it was.
    ASSERT_GE(chunks.size(), 7u);
    for (size_t i = 4; i < 7; ++i) EXPECT_EQ(chunks[i].id, "VMAP");
    chunks.erase(chunks.begin() + 4, chunks.begin() + 7);
    EXPECT_TRUE(chunks == lwotest::TwoLayers());
}

// ---- OBJ in, OBJ out: the file's own points and lines, one vt per point ----

TEST_F(ToolTest, ObjComesBackWithEveryPointAndLineAndItsMap)
{
    // Point 4 is used by no face; faces count back; the old vt lines go.
    const std::string input = "# four points\r\nmtllib m.mtl\r\nv -1 -1 -0.5\r\nv 1 -1 -0.5\r\nv 1 1 -0.5\r\n"
                              "v 3 2 -0.5\r\nvt 0 0\r\nvn 0 0 1\r\nusemtl red\r\nf -4/1/1 -3/1/1 -2/1/1\r\n";
    // Lines end in CRLF, faces use negative (relative) indices, and point 4 is in no face. The
    // output must keep every point, so the CSV and OBJ still hold four rows and four vt lines.
    write("four.obj", input);
    const ToolRun r = run({"--mesh", "four.obj", "--view", "front", "--viewport", "400", "300", "--center", "0", "0",
                           "0", "--zoom", "50", "-o", "out", "--outputs", "csv,obj"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectUVs(dir / "out", "four", [](const V3& p) {
        return std::array<double, 2>{(200 + 50 * p[0]) / 400, 1 - (150 - 50 * p[1]) / 300};
    });
    const std::string out = ReadText(dir / "out" / "four.obj");
    // The first "vt " marks where the new map begins.
    const auto vt = out.find("vt ");
    ASSERT_NE(vt, std::string::npos);
    // Everything before the map and after it is the input's, but the old vt
    // and the faces' indices.
    EXPECT_EQ(out.substr(0, out.rfind("\r\n", vt - 2) + 2),
              "# four points\r\nmtllib m.mtl\r\nv -1 -1 -0.5\r\nv 1 -1 -0.5\r\nv 1 1 -0.5\r\nv 3 2 -0.5\r\n"
              "vn 0 0 1\r\nusemtl red\r\n");
    // The face comes back with positive indices: with four points, −4, −3 and −2 are 1, 2 and 3.
    // Each texture index now equals its point's own index, while the normal index 1 is kept.
    EXPECT_TRUE(out.ends_with("\r\nf 1/1/1 2/2/1 3/3/1\r\n")) << out;
}

// ---- a module that breaks the host's rules: every finding listed, nothing written ----

struct Misdeed {
    // The stem of the built module fixture_command_<fixture>.p.
    const char* fixture;
    // Text that must appear somewhere in stderr.
    const char* finding;
};

void PrintTo(const Misdeed& m, std::ostream* os) { *os << m.fixture; }

class BrokenRules : public ToolTest, public testing::WithParamInterface<Misdeed> {};

// The module comes from the built fixtures and is passed with -m, so run() adds no module of its
// own. The view is a plain front view.
TEST_P(BrokenRules, FailListingTheHostsFindingsAndWriteNothing)
{
    const std::string module = qktest::FixtureFile((std::string("fixture_command_") + GetParam().fixture + ".p").c_str()).string();
    // A plain view: there the fixture's sound part computes the right value.
    const ToolRun r = run({"--mesh", SourceFixture("cube.obj").string(), "--view", "front", "-m", module, "-o", "out"});
    // Exit code 1 exactly, and nothing on stdout.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    const auto lines = Lines(r.err);
    ASSERT_GE(lines.size(), 2u) << r.err;
    // The first line names the module and ends in a colon. The following lines each hold one
    // finding, indented two spaces.
    EXPECT_THAT(lines[0], testing::StartsWith("viewport-uv: error: " + module + ": the command broke the host's rules ("));
    EXPECT_THAT(lines[0], testing::EndsWith("); nothing was written:"));
    EXPECT_THAT(r.err, HasSubstr(GetParam().finding));
    // The count in the header must equal the number of lines after it. For example, "(1 finding"
    // goes with two lines in all.
    EXPECT_THAT(lines[0], HasSubstr("(" + std::to_string(lines.size() - 1) + " finding"));
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_THAT(lines[i], testing::StartsWith("  ")) << lines[i];
    // No output folder may be created when the host's rules were broken.
    EXPECT_FALSE(fs::exists(dir / "out"));
}

// Each fixture breaks a different rule, and each test looks for that rule's finding text.
INSTANTIATE_TEST_SUITE_P(Fixtures, BrokenRules,
                         testing::Values(Misdeed{"WritesSelection", "selection array or its guards changed under the host"},
                                         Misdeed{"InventsAPoint", "pntVMap: a point the scan did not deliver"},
                                         Misdeed{"KeepsTheMesh", "1 mesh infos not given back"},
                                         Misdeed{"WrongValue", "object 0 point 0: stored ("}),
                         [](const auto& p) { return std::string(p.param.fixture); });

// ---- bad input: one line naming the file or field, non-zero exit, no output ----

struct BadCase {
    // The test's name, as the generator below returns it.
    const char* name;
    std::vector<std::string> args;
    std::string scene;     // written as scene.json when not empty
    std::string expected;  // part of the error line
    // When true, "out" is first written as a file, and it must survive unchanged.
    bool outIsFile = false;
    lwotest::Bytes lwo = {};  // written as object.lwo when not empty
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadInput : public ToolTest, public testing::WithParamInterface<BadCase> {};

// Sets up whatever the case asks for, then always appends "-o out". Every case must end with a
// non-zero exit, an empty stdout and exactly one stderr line.
TEST_P(BadInput, GivesOneErrorLineAndWritesNothing)
{
    const BadCase& c = GetParam();
    if (!c.scene.empty()) write("scene.json", c.scene);
    if (c.outIsFile) write("out", "keep me");
    if (!c.lwo.empty()) lwotest::WriteFile(dir / "object.lwo", c.lwo);
    // Made for every case so that mesh_is_a_folder has a folder named like a mesh. Other cases
    // never name it.
    fs::create_directories(dir / "a_folder.obj");
    std::vector<std::string> args = c.args;
    for (auto& a : args) {
        // "FIXTURE/" (8 characters) and "BUILT/" (6 characters) are prefixes that turn into
        // checked-in and built fixture paths, so the cases can be written as constants.
        if (a.starts_with("FIXTURE/")) a = SourceFixture(a.substr(8).c_str()).string();
        if (a.starts_with("BUILT/")) a = qktest::FixtureFile(a.substr(6).c_str()).string();
    }
    args.insert(args.end(), {"-o", "out"});
    const ToolRun r = run(args);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    const auto lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_THAT(lines[0], testing::StartsWith("viewport-uv: error: "));
    EXPECT_THAT(lines[0], HasSubstr(c.expected));
    // A failed run must neither overwrite a file standing at the output path nor create the output
    // folder.
    if (c.outIsFile) EXPECT_EQ(ReadText(dir / "out"), "keep me");
    else EXPECT_FALSE(fs::exists(dir / "out"));
}

// Valid pieces, so that each scene case differs from a good scene only by its own fault.
const std::string kGoodObjects = R"("objects": [{"name": "t", "mesh": "builtin:cube"}])";
const std::string kGoodViewport = R"("viewport": {"type": "front", "width": 100, "height": 100})";

// Drops the last four bytes, so the FORM's declared size runs past the end of the data. Requires
// at least four bytes.
lwotest::Bytes CutShort(lwotest::Bytes bytes)
{
    bytes.erase(bytes.end() - 4, bytes.end());
    return bytes;
}
// One layer with two points and a face naming points 0, 1 and 9. Point 9 lies past the layer's two
// points.
const lwotest::Bytes kTwoLayers = lwotest::Form(lwotest::TwoLayers());
const lwotest::Bytes kPolygonPastThePoints =
    lwotest::Form({lwotest::Layr(0, ""), lwotest::Pnts({{0, 0, 0}, {1, 0, 0}}), lwotest::Pols("FACE", {{0, 1, 9}})});

// Each case gives its arguments and the text its single error line must contain. The
// nested_64_deep case, with the scene's object plus 63 lists, gets past parsing and fails later on
// the frameWidth type. One more level, in nested_65_deep, fails at parsing.
// frame_is_the_render_size_still shows that --frame with two numbers is reported as --render-size.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    testing::Values(
        BadCase{"missing_mesh", {"--mesh", "gone.obj"}, "", "gone.obj: no such mesh file"},
        BadCase{"mesh_is_a_folder", {"--mesh", "a_folder.obj"}, "", "a_folder.obj: not a mesh file"},
        BadCase{"malformed_mesh", {"--mesh", "FIXTURE/not_a_mesh.ply"}, "", "not_a_mesh.ply: not a mesh file Assimp can read"},
        BadCase{"empty_mesh", {"--mesh", "FIXTURE/empty.obj"}, "", "empty.obj: the mesh has no points"},
        BadCase{"malformed_obj", {"--mesh", "FIXTURE/malformed.obj"}, "", "malformed.obj:5: names point 4; the file has 3"},
        BadCase{"missing_scene", {"nowhere.json"}, "", "nowhere.json: no such scene or object file"},
        // A painting damaged anywhere: the file and what is wrong.
        BadCase{"painting_cut_short", {"--image", "FIXTURE/painting_cut.jpg"}, "",
                "painting_cut.jpg: the JPEG picture is damaged (Premature end of JPEG file)"},
        BadCase{"painting_with_a_bad_crc", {"--image", "FIXTURE/painting_bad_crc.png"}, "",
                "painting_bad_crc.png: the PNG picture is damaged (IDAT: CRC error)"},
        // Read side by side, the painting is still the one named.
        BadCase{"painting_and_mesh_damaged", {"--image", "FIXTURE/painting_bad_crc.png", "--mesh", "FIXTURE/malformed.obj"},
                "", "painting_bad_crc.png: the PNG picture is damaged (IDAT: CRC error)"},
        BadCase{"malformed_scene", {"scene.json"}, R"({"objects": [)", "scene.json:1: not a JSON scene (column 14): syntax error while parsing value"},
        BadCase{"scene_not_an_object", {"scene.json"}, "[1, 2]", "scene.json: (top level): should be an object"},
        BadCase{"line_break_in_a_key", {"scene.json"}, "{" + kGoodObjects + ", " + kGoodViewport + R"(, "a\nb": 1})",
                "scene.json: a\\u000ab: unknown field"},
        BadCase{"number_beyond_double", {"scene.json"}, "{" + kGoodObjects + ", " + kGoodViewport + R"(, "frameWidth": 2e308})",
                "scene.json: not a JSON scene: number overflow parsing '2e308'"},
        // Written back out in the error line, this once overflowed the stack.
        BadCase{"deeply_nested_scene", {"scene.json"},
                R"({"frameWidth": )" + std::string(100000, '[') + std::string(100000, ']') + "}",
                "scene.json: not a JSON scene: lists and objects nested more than 64 deep"},
        // The scene's object and 63 lists in it: 64 levels are read, 65 are not.
        BadCase{"nested_64_deep", {"scene.json"},
                R"({"frameWidth": )" + std::string(63, '[') + std::string(63, ']') + "}",
                "scene.json: frameWidth: should be a whole number of pixels, not [[[["},
        BadCase{"nested_65_deep", {"scene.json"},
                R"({"frameWidth": )" + std::string(64, '[') + std::string(64, ']') + "}",
                "scene.json: not a JSON scene: lists and objects nested more than 64 deep"},
        BadCase{"unknown_field", {"scene.json"}, "{" + kGoodObjects + ", " + kGoodViewport + R"(, "viewprot": {}})",
                "scene.json: viewprot: unknown field"},
        BadCase{"unknown_view_name", {"scene.json"}, "{" + kGoodObjects + R"(, "viewport": {"type": "sideways", "width": 10, "height": 10}})",
                "scene.json: viewport.type: unknown view type \"sideways\""},
        BadCase{"unknown_view_number", {"--view", "8"}, "", "--view: viewport.type: unknown view type 8"},
        BadCase{"zero_viewport_width", {"--viewport", "0", "600"}, "", "--viewport: viewport.width: 0 is not a size"},
        BadCase{"negative_viewport_height", {"scene.json"}, "{" + kGoodObjects + R"(, "viewport": {"type": 4, "width": 10, "height": -3}})",
                "scene.json: viewport.height: -3 is not a size"},
        BadCase{"negative_frame_height", {"scene.json"}, "{" + kGoodObjects + ", " + kGoodViewport + R"(, "frameHeight": -480})",
                "scene.json: frameHeight: -480 is not a size"},
        BadCase{"zero_frame_width", {"--render-size", "0", "480"}, "", "--render-size: frameWidth: 0 is not a size"},
        BadCase{"frame_is_the_render_size_still", {"--frame", "480", "0"}, "", "--render-size: frameHeight: 0 is not a size"},
        BadCase{"one_render_size_value", {"--frame", "24"}, "",
                "--render-size takes a width and a height, as --render-size 1920 1080; for the frame of a LightWave "
                "scene's animation, give --frame-number 24"},
        BadCase{"zero_zoom", {"--view", "top", "--zoom", "0"}, "", "--zoom: viewport.zoom: 0 is not a zoom"},
        BadCase{"flat_fov", {"--fov", "180"}, "", "--fov: camera.fov: 180 is not a field of view"},
        // Numbers that are no numbers, refused at the flag.
        BadCase{"nan_fov", {"--fov", "nan"}, "", "--fov: \"nan\" is not a finite number"},
        BadCase{"infinite_position", {"--position", "0", "inf", "0"}, "", "--position: \"inf\" is not a finite number"},
        BadCase{"overflowing_zoom", {"--view", "top", "--zoom", "1e400"}, "", "--zoom: \"1e400\" is not a finite number"},
        BadCase{"nan_frame_number", {"FIXTURE/lws/keyed_camera.lws", "--frame-number", "nan"}, "",
                "--frame-number: the frame should be a finite number between -1e9 and 1e9, not nan"},
        BadCase{"nothing_selected", {"scene.json"}, "{" + kGoodObjects + ", " + kGoodViewport + R"(, "selection": []})",
                "scene.json: selection: nothing is selected"},
        BadCase{"unknown_selection", {"--select", "nobody"}, "", "--select: selection[0]: no object is named \"nobody\"; the objects are \"torus\""},
        BadCase{"no_objects", {"scene.json"}, R"({"objects": [], )" + kGoodViewport + "}", "scene.json: objects: is empty"},
        BadCase{"mesh_beside_scene_missing", {"scene.json"}, R"({"objects": [{"mesh": "gone.lwo"}], )" + kGoodViewport + "}",
                "gone.lwo: no such mesh file"},
        BadCase{"lwo_cut_short", {"--mesh", "object.lwo"}, "", "object.lwo: FORM at offset 0: its size", false, CutShort(kTwoLayers)},
        BadCase{"lwo_polygon_past_the_points", {"--mesh", "object.lwo"}, "",
                "object.lwo: POLS at offset 70: polygon 0 names point 9, but layer 0 has 2 points", false,
                kPolygonPastThePoints},
        BadCase{"lwo_layer_missing", {"scene.json"}, R"({"objects": [{"mesh": "object.lwo", "layer": 7}], )" + kGoodViewport + "}",
                "object.lwo: no layer 7 (the object has layers 0, 1)", false, kTwoLayers},
        BadCase{"layer_not_a_number", {"scene.json"}, R"({"objects": [{"mesh": "object.lwo", "layer": "two"}], )" + kGoodViewport + "}",
                "scene.json: objects[0].layer: should be a layer number of the LWO file (0 to 65535), not \"two\"", false,
                kTwoLayers},
        BadCase{"layer_of_an_obj", {"scene.json"}, R"({"objects": [{"mesh": ")" + SourceFixture("cube.obj").string() +
                R"(", "layer": 1}], )" + kGoodViewport + "}",
                "objects[0].layer: " + SourceFixture("cube.obj").string() + " is not an LWO2 object"},
        BadCase{"layer_of_a_builtin", {"scene.json"}, R"({"objects": [{"mesh": "builtin:cube", "layer": 0}], )" + kGoodViewport + "}",
                "objects[0].layer: a built-in mesh has no layers"},
        BadCase{"unknown_builtin", {"scene.json"}, R"({"objects": [{"mesh": "builtin:teapot"}], )" + kGoodViewport + "}",
                "objects[0].mesh: unknown built-in mesh"},
        BadCase{"module_missing", {"-m", "gone.p"}, "", "gone.p: no such module file"},
        BadCase{"module_not_a_module", {"-m", "FIXTURE/cube.obj"}, "", "cube.obj: cannot be loaded as a module"},
        BadCase{"module_without_descriptor", {"-m", "BUILT/fixture_no_descriptor.p"}, "", "not a plug-in module (no _mod_descrip)"},
        BadCase{"module_without_the_server", {"-m", "BUILT/fixture_no_server.p"}, "",
                "has no CommandSequence server named \"qelvo_Korsalind\""},
        BadCase{"unknown_output", {"--outputs", "obj,fbx"}, "", "--outputs"},
        BadCase{"output_folder_is_a_file", {}, "", "out: the output folder is a file", true}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
