// viewport-uv's command line as users first meet it, in every build (Wine
// included): the file named is an object, a LightWave scene or a JSON scene,
// told from its content; a file that is none says what it is; an object
// without a camera gets one that frames it.
#include "picture_writers.hpp"
#include "tool_run.hpp"

#include "pictures/painting.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

class ToolCommand : public qktest::ToolFolder {
protected:
    ToolCommand() : ToolFolder("viewport_uv_command_") {}

    static std::string Fixture(const std::string& name)
    {
        return qktest::ReadText(fs::path(QK_SOURCE_DIR) / "tests" / "fixtures" / name);
    }
    std::vector<std::string> outputs()
    {
        std::vector<std::string> names;
        if (fs::exists(dir / "out"))
            for (const auto& e : fs::directory_iterator(dir / "out")) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

struct GivenCase {
    const char* name;
    const char* file;      // written into the test's folder ...
    std::string contents;  // ... with these bytes; "FIXTURE:x" copies fixture x
    int exitCode;
    const char* said;      // part of stdout (exit 0) or of the one error line
    const char* stem;      // the outputs' name; nullptr: none written
};

void PrintTo(const GivenCase& c, std::ostream* os) { *os << c.name; }

// One triangle as a glTF file: JSON, like a scene, but with the "asset"
// member every glTF file has (here after another, as some exporters write it).
const std::string kGltfTriangle = R"({"scene": 0, "asset": {"version": "2.0"},
  "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                 "min": [0, 0, 0], "max": [1, 1, 0]}],
  "bufferViews": [{"buffer": 0, "byteLength": 36}],
  "buffers": [{"byteLength": 36,
               "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}]}
)";

class GivenFile : public ToolCommand, public testing::WithParamInterface<GivenCase> {};

TEST_P(GivenFile, IsToldByItsContent)
{
    const GivenCase& c = GetParam();
    std::string contents = c.contents;
    if (contents.starts_with("FIXTURE:")) contents = Fixture(contents.substr(8));
    if (contents == "SCENE") {
        contents = run({"--print-scene"}).out;  // the built-in scene, as JSON
        ASSERT_THAT(contents, HasSubstr("builtin:torus"));
    }
    write(c.file, contents);
    write("box.lwo", Fixture("lws/box.lwo"));  // what the scene names
    const qktest::ToolRun r = run({c.file, "-o", "out"});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    if (c.exitCode == 0) {
        EXPECT_THAT(r.out, HasSubstr(c.said));
    } else {
        ASSERT_EQ(qktest::Lines(r.err).size(), 1u) << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.said));
    }
    if (!c.stem) {
        EXPECT_THAT(outputs(), testing::IsEmpty());
        return;
    }
    EXPECT_EQ(outputs().size(), 7u);
    EXPECT_TRUE(fs::exists(dir / "out" / (std::string(c.stem) + ".csv")));
}

INSTANTIATE_TEST_SUITE_P(
    Files, GivenFile,
    testing::Values(
        GivenCase{"Obj", "statue.obj", "FIXTURE:cube.obj", 0, "camera placed to frame the object", "statue"},
        GivenCase{"Lwo2", "crate.lwo", "FIXTURE:lws/box.lwo", 0, "camera placed to frame the object", "crate"},
        GivenCase{"Lwo2WithoutItsExtension", "crate.dat", "FIXTURE:lws/box.lwo", 0, "of crate.dat, every point as stored", "crate"},
        GivenCase{"LightWaveScene", "shot.lws", "FIXTURE:lws/still_camera.lws", 0, "camera view", "box"},
        GivenCase{"LightWaveSceneNamedTxt", "shot.txt", "FIXTURE:lws/still_camera.lws", 0, "camera view", "box"},
        GivenCase{"JsonScene", "scene.json", "SCENE", 0, "viewport-uv: torus:", "torus"},
        GivenCase{"ObjNamesItsReader", "statue.obj", "FIXTURE:cube.obj", 0, "read by the tool's OBJ reader", "statue"},
        GivenCase{"Lwo2NamesItsReader", "crate.lwo", "FIXTURE:lws/box.lwo", 0, "read by the tool's LWO2 reader", "crate"},
        GivenCase{"Gltf", "triangle.gltf", kGltfTriangle, 0, "triangle: 3 points, 1 polygons", "triangle"},
        GivenCase{"GltfNamedJson", "triangle.json", kGltfTriangle, 0, "read by Assimp's glTF2 Importer", "triangle"},
        GivenCase{"JsonSceneNamedLws", "scene.lws", "SCENE", 0, "viewport-uv: torus:", "torus"},
        GivenCase{"TextNamedLwo", "fake.lwo", "hello\n", 1, "fake.lwo: text, not an LWO object", nullptr},
        GivenCase{"TextOfNoKind", "notes.txt", "hello\n", 1,
                  "notes.txt: text, not a scene (JSON or LightWave .lws) or an object", nullptr},
        GivenCase{"APicture", "photo.jpg", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10), 1,
                  "photo.jpg: a JPEG picture, not a scene", nullptr},
        GivenCase{"Empty", "empty.json", "", 1, "empty.json:1: not a JSON scene", nullptr}),
    [](const auto& p) { return std::string(p.param.name); });

// The cube of the fixtures (centre [0.5, -0.25, -1], corners sqrt(3) from it)
// through the default 1280 x 720 render at 50 degrees: the sphere spans the
// frame's height, so the eye stands sqrt(3) / sin(atan(tan(25) * 720 / 1280))
// = 6.8267 in front of the centre, looking along +Z.
TEST_F(ToolCommand, AnObjectWithoutACameraIsFramed)
{
    write("cube.obj", Fixture("cube.obj"));
    const qktest::ToolRun r = run({"cube.obj", "-o", "out", "--outputs", "csv"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("camera placed to frame the object: at [0.5, -0.25, -7.82675], heading 0 pitch 0 "
                                 "bank 0, fov 50; its bounding sphere (centre [0.5, -0.25, -1], radius 1.73205)"));
    const auto uvs = qktest::ReadCsv(dir / "out" / "cube.csv");
    ASSERT_EQ(uvs.size(), 8u);
    double low = 1, high = 0;
    for (const auto& uv : uvs) {
        EXPECT_GE(uv[0], 0.0);
        EXPECT_LE(uv[0], 1.0);
        low = std::min(low, uv[1]);
        high = std::max(high, uv[1]);
    }
    // The front face's corners sit inside the sphere's outline: most of the height, never past it.
    EXPECT_GT(low, 0.0);
    EXPECT_LT(high, 1.0);
    EXPECT_GT(high - low, 0.6);

    // Told which way to look, it stands on that side; told where, it stays.
    const qktest::ToolRun side = run({"cube.obj", "-o", "side", "--camera-rotation", "90", "0", "0"});
    EXPECT_THAT(side.out, HasSubstr("camera placed to frame the object: at [-6.32675, -0.25, -1]"));
    const qktest::ToolRun placed = run({"cube.obj", "-o", "placed", "--camera-position", "0", "0", "-9"});
    EXPECT_EQ(placed.exitCode, 0);
    EXPECT_THAT(placed.out, testing::Not(HasSubstr("camera placed")));
}

TEST_F(ToolCommand, OneRenderSizeValueHintsAtTheFrameNumber)
{
    for (const char* flag : {"--render-size", "--frame"}) {
        const qktest::ToolRun r = run({flag, "24"});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_THAT(r.err, HasSubstr("--render-size takes a width and a height, as --render-size 1920 1080; for the "
                                     "frame of a LightWave scene's animation, give --frame-number 24"));
    }
}

// The bake from the command line: refused in one line with nothing written
// when it can't be made, and made into the OBJ's own map when it can. The
// cube's six faces share one island: every texel overlaps, and the face
// toward the framing camera paints them all.
TEST_F(ToolCommand, TheBakeGoesIntoTheObjectsOwnMap)
{
    write("cube.obj", Fixture("cube.obj"));
    write("painting.png", Fixture("painting.png"));
    write("bare.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    const std::vector<std::pair<std::vector<std::string>, std::string>> refusals{
        {{"cube.obj", "--bake", "64"}, "--bake: bakes the painting; give it with --image (or several with --paint)"},
        {{"cube.obj", "--paint", "1", "painting.png"}, "--paint: says how to bake; give --bake SIZE or --bake-onto"},
        {{"cube.obj", "--paint", "1", "painting.png", "--bake", "64"},
         "--paint: the scene is not a LightWave scene, which alone has frames and cameras to paint from"},
        {{"cube.obj", "--uv-map", "vt"}, "--uv-map: says how to bake; give --bake SIZE or --bake-onto"},
        {{"bare.obj", "--image", "painting.png", "--bake", "64"},
         "bare: no UV map of its own to bake into (it has none)"},
        {{"cube.obj", "--image", "painting.png", "--bake", "64", "--uv-map", "skin"},
         "cube: no UV map \"skin\" (it has \"vt\")"}};
    for (auto [args, line] : refusals) {
        args.insert(args.end(), {"-o", "out"});
        const qktest::ToolRun r = run(args);
        EXPECT_EQ(r.exitCode, 1) << line;
        EXPECT_THAT(r.err, HasSubstr(line));
        EXPECT_TRUE(outputs().empty()) << line;
    }
    const qktest::ToolRun r = run({"cube.obj", "--image", "painting.png", "--bake", "64", "-o", "out"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("bake: 64 x 64 texels on UV map \"vt\"; 100.0% inside its islands, 100.0% of those "
                                 "painted, 4096 covered by more than one polygon"));
    const std::vector<std::string> names = outputs();
    EXPECT_TRUE(std::find(names.begin(), names.end(), "cube_baked.png") != names.end());
    EXPECT_TRUE(std::find(names.begin(), names.end(), "cube_bake_check.png") != names.end());
    // The LWO names the baked picture when it is written beside it, and only then.
    auto lwo = [&](const char* folder) {
        std::ifstream in(dir / folder / "cube.lwo", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_THAT(lwo("out"), HasSubstr("STIL"));
    EXPECT_THAT(lwo("out"), HasSubstr("cube_baked.png"));
    const qktest::ToolRun alone =
        run({"cube.obj", "--image", "painting.png", "--bake", "64", "--outputs", "lwo", "-o", "lwo-alone"});
    ASSERT_EQ(alone.exitCode, 0) << alone.err;
    EXPECT_THAT(lwo("lwo-alone"), Not(HasSubstr("cube_baked.png")));
    EXPECT_THAT(lwo("lwo-alone"), Not(HasSubstr("CLIP")));
}

// ---- a JSON scene's projections ----

// A scene whose own camera looks straight at the cube, and two more cameras
// from the right and the left, as scene-file JSON.
const std::string kFront = R"({"position": [0.5, -0.25, -5], "rotation": [0, 0, 0], "fov": 40})";
const std::string kRight = R"({"position": [3, 1, -4], "rotation": [-26.6, 12.6, 0]})";
const std::string kLeft = R"({"position": [-2.5, 0.5, -4], "rotation": [30, 8, 0], "fov": 35})";

std::string CubeScene(const std::string& camera, const std::string& projections = "")
{
    return R"({"frameWidth": 400, "frameHeight": 300, "camera": )" + camera +
           R"(, "objects": [{"name": "cube", "mesh": "cube.obj"}], "selection": ["cube"],
              "viewport": {"type": "camera", "width": 400, "height": 300})" +
           (projections.empty() ? "" : R"(, "projections": )" + projections) + "}";
}

class JsonProjections : public ToolCommand {
protected:
    void SetUp() override
    {
        ToolCommand::SetUp();
        write("cube.obj", Fixture("cube.obj"));
        fs::create_directories(dir / "paint");
        write("paint/a.png", Fixture("painting.png"));
        write("paint/b.jpg", Fixture("painting.jpg"));
    }
    // The baked texture of `scene` (with `args`), from folder `out`.
    std::string bake(const std::string& out, const std::string& scene, std::vector<std::string> args = {})
    {
        write(out + ".json", scene);
        args.insert(args.begin(), {out + ".json", "-o", out, "--bake", "48", "--outputs", "bake"});
        const qktest::ToolRun r = run(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return qktest::ReadText(dir / out / "cube_baked.png");
    }
};

// A projection's painting is laid as the same painting given with --image
// to the scene seen through the projection's camera (its fov, unsaid, the
// scene camera's); its path is the scene file's folder's.
TEST_F(JsonProjections, APaintingIsLaidThroughItsOwnCamera)
{
    const std::string right = R"({"position": [3, 1, -4], "rotation": [-26.6, 12.6, 0], "fov": 40})";
    EXPECT_EQ(bake("p", CubeScene(kFront, R"([{"camera": )" + kRight + R"(, "painting": "paint/a.png"}])")),
              bake("i", CubeScene(right), {"--image", "paint/a.png"}));
    // Every object may hide it, as for a painting given with --image.
    EXPECT_EQ(bake("pa", CubeScene(kFront, R"([{"camera": )" + kRight + R"(, "painting": "paint/a.png"}])"),
                   {"--occluders", "all"}),
              bake("ia", CubeScene(right), {"--image", "paint/a.png", "--occluders", "all"}));
}

// Several projections, with or beside --image, in any order: the same bytes.
TEST_F(JsonProjections, SeveralInAnyOrderGiveTheSameBytes)
{
    const std::string a = R"({"camera": )" + kRight + R"(, "painting": "paint/a.png"})";
    const std::string b = R"({"camera": )" + kLeft + R"(, "painting": "paint/b.jpg"})";
    const std::string ab = bake("ab", CubeScene(kFront, "[" + a + ", " + b + "]"), {"--image", "paint/b.jpg"});
    EXPECT_EQ(ab, bake("ba", CubeScene(kFront, "[" + b + ", " + a + "]"), {"--image", "paint/b.jpg"}));
    EXPECT_NE(ab, bake("a", CubeScene(kFront, "[" + a + "]"), {"--image", "paint/b.jpg"}));
}

TEST_F(JsonProjections, AFaultyListIsRefusedInOneLine)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"3", "projections: should be a list of paintings"},
        {R"([{"camera": {}}])", "projections[0].painting: missing"},
        {R"([{"painting": 5, "camera": {}}])", "projections[0].painting: should be a picture file's name, not 5"},
        {R"([{"painting": "paint/a.png"}])", "projections[0].camera: missing"},
        {R"([{"painting": "paint/a.png", "camera": {"fov": 500}}])", "projections[0].camera.fov"},
        {R"([{"painting": "paint/a.png", "camera": {}, "frame": 3}])", "projections[0].frame: unknown field"},
        {R"([{"painting": "paint/none.png", "camera": {}}])", "none.png"}};
    for (const auto& [projections, line] : cases) {
        write("s.json", CubeScene(kFront, projections));
        const qktest::ToolRun r = run({"s.json", "--bake", "16", "-o", "out"});
        EXPECT_EQ(r.exitCode, 1) << line;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_THAT(r.err, HasSubstr(line));
        EXPECT_TRUE(outputs().empty()) << line;
    }
}

// A painting of 16 bits a channel gives a bake of 16 bits: a plain colour
// no 8-bit value has comes back exactly wherever the painting is seen.
TEST_F(ToolCommand, ASixteenBitPaintingGivesASixteenBitBake)
{
    write("cube.obj", Fixture("cube.obj"));
    picture_writers::PngRecipe recipe;
    recipe.width = 40;
    recipe.height = 30;
    recipe.bitDepth = 16;
    recipe.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    const uint16_t plain[4] = {0x1234, 0x5678, 0x9ABD, 0xFFFF};
    for (int i = 0; i < recipe.width * recipe.height * 4; ++i) {
        recipe.rows.push_back(static_cast<uint8_t>(plain[i % 4] >> 8));
        recipe.rows.push_back(static_cast<uint8_t>(plain[i % 4] & 0xFF));
    }
    const std::vector<uint8_t> file = picture_writers::WritePng(recipe);
    write("deep.png", std::string(file.begin(), file.end()));
    const qktest::ToolRun r = run({"cube.obj", "--image", "deep.png", "--bake", "32", "--outputs", "bake", "-o", "out"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const viewport_uv::Painting baked = viewport_uv::ReadPainting(dir / "out" / "cube_baked.png");
    EXPECT_TRUE(baked.sixteenBit);
    int painted = 0;
    for (int y = 0; y < baked.image().height(); ++y)
        for (int x = 0; x < baked.image().width(); ++x) {
            const viewport_uv::Color c = baked.image().at(x, y);
            if (c.a == 0) continue;
            ++painted;
            ASSERT_EQ(std::lround(c.r * 65535), plain[0]) << x << "," << y;
            ASSERT_EQ(std::lround(c.g * 65535), plain[1]) << x << "," << y;
            ASSERT_EQ(std::lround(c.b * 65535), plain[2]) << x << "," << y;
        }
    EXPECT_EQ(painted, 32 * 32);

    write("flat.jpg", Fixture("painting.jpg"));
    const qktest::ToolRun r8 = run({"cube.obj", "--image", "flat.jpg", "--bake", "32", "--outputs", "bake", "-o", "out8"});
    ASSERT_EQ(r8.exitCode, 0) << r8.err;
    EXPECT_FALSE(viewport_uv::ReadPainting(dir / "out8" / "cube_baked.png").sixteenBit);
}

}  // namespace
