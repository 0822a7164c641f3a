// Paths in any script: UTF-8 inside the tool, on Windows too (run under
// Wine there). Scenes, objects and output folders named in Japanese and in
// German; LightWave scenes whose object paths are UTF-8 or Latin-1; outputs
// named as the object, with its letters.
#include "common/utf8_path.hpp"
#include "tool_run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using viewport_uv::PathFromUtf8;

// ---- the helpers ----

struct TextCase {
    const char* name;
    std::string bytes;
    bool utf8;
    std::string asUtf8;  // what LegacyTextToUtf8 gives off Windows
};

// Gives gtest the case's name to print in failure messages, so a failing case shows its name
// rather than its raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class LegacyText : public testing::TestWithParam<TextCase> {};

// Input that is not valid UTF-8 is converted to UTF-8 byte by byte, so every byte above 0x7F grows
// to two: the two bytes of cut_short come back as four.
TEST_P(LegacyText, IsKeptWhenUtf8ElseReadAsLatin1)
{
    const TextCase& c = GetParam();
    EXPECT_EQ(viewport_uv::IsUtf8(c.bytes), c.utf8);
#ifndef _WIN32
    EXPECT_EQ(viewport_uv::LegacyTextToUtf8(c.bytes), c.asUtf8);
#else
    // On Windows only the UTF-8 cases are compared, because the asUtf8 values of the other cases
    // hold only off Windows.
    if (c.utf8) {
        EXPECT_EQ(viewport_uv::LegacyTextToUtf8(c.bytes), c.asUtf8);
    }
#endif
}

// The lambda names each instance after its case, and each of these names is already a valid test
// name.
INSTANTIATE_TEST_SUITE_P(
    Cases, LegacyText,
    testing::Values(TextCase{"ascii", "box.lwo", true, "box.lwo"},
                    TextCase{"german_utf8", "W\xC3\xBCrfel.lwo", true, "W\xC3\xBCrfel.lwo"},
                    TextCase{"japanese_utf8", "\xE7\xAB\x8B\xE6\x96\xB9\xE4\xBD\x93", true,
                             "\xE7\xAB\x8B\xE6\x96\xB9\xE4\xBD\x93"},
                    TextCase{"emoji_utf8", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
                    TextCase{"german_latin1", "W\xFCrfel.lwo", false, "W\xC3\xBCrfel.lwo"},
                    TextCase{"cut_short", "\xE7\xAB", false, "\xC3\xA7\xC2\xAB"},
                    TextCase{"overlong_slash", "\xC0\xAF", false, "\xC3\x80\xC2\xAF"},
                    TextCase{"surrogate", "\xED\xA0\x80", false, "\xC3\xAD\xC2\xA0\xC2\x80"},
                    TextCase{"past_unicode", "\xF4\x90\x80\x80", false, "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SafeFileName, KeepsTheLettersAndReplacesOnlyWhatNoFileSystemAllows)
{
    using viewport_uv::SafeFileName;
    EXPECT_EQ(SafeFileName("W\xC3\xBCrfel"), "W\xC3\xBCrfel");
    EXPECT_EQ(SafeFileName("\xE7\xAB\x8B\xE6\x96\xB9\xE4\xBD\x93 (2)"), "\xE7\xAB\x8B\xE6\x96\xB9\xE4\xBD\x93 (2)");
    // Each character a file system refuses, tab included, becomes one underscore, so the length
    // stays the same.
    EXPECT_EQ(SafeFileName("a/b\\c:d*e?f\"g<h>i|j\tk"), "a_b_c_d_e_f_g_h_i_j_k");
    // A trailing dot is replaced, not dropped, and a leading dot gets "object" put in front, so
    // the name is never hidden or empty.
    EXPECT_EQ(SafeFileName("ends with a dot."), "ends with a dot_");
    EXPECT_EQ(SafeFileName(".hidden"), "object.hidden");
    EXPECT_EQ(SafeFileName(""), "object");
    // Reserved device names get an underscore appended in either case, but only when they are the
    // whole name: "console" is left alone.
    EXPECT_EQ(SafeFileName("con"), "con_");
    EXPECT_EQ(SafeFileName("LPT1"), "LPT1_");
    EXPECT_EQ(SafeFileName("console"), "console");
}

TEST(FileStem, TakesTheNameFromEitherSeparator)
{
    // The stem starts after the last slash or backslash, whichever the path uses, and only the
    // last extension is dropped, as "a.b" shows.
    EXPECT_EQ(viewport_uv::FileStem("C:\\Objekte\\W\xC3\xBCrfel.lwo"), "W\xC3\xBCrfel");
    // Bytes that are not UTF-8 pass through unchanged; FileStem only splits the text.
    EXPECT_EQ(viewport_uv::FileStem("Objects/W\xFCrfel.lwo"), "W\xFCrfel");
    EXPECT_EQ(viewport_uv::FileStem("plain"), "plain");
    EXPECT_EQ(viewport_uv::FileStem("a.b.lwo"), "a.b");
}

// ---- the tool ----

class UnicodePaths : public qktest::ToolFolder {
protected:
    UnicodePaths() : ToolFolder("viewport_uv_unicode_") {}

    // A file at a UTF-8 path below the test's folder, its folders made.
    fs::path put(const std::string& name, const std::string& bytes)
    {
        // The name is UTF-8 and goes through PathFromUtf8, not fs::path's narrow constructor,
        // which on Windows reads narrow text in the system code page.
        const fs::path file = dir / PathFromUtf8(name);
        fs::create_directories(file.parent_path());
        // Written in binary so the fixture's bytes land unchanged; the temporary stream is closed,
        // and so flushed, before the path is returned.
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
    static std::string Fixture(const char* name)
    {
        return qktest::ReadText(fs::path(QK_SOURCE_DIR) / "tests" / "fixtures" / name);
    }
    std::vector<std::string> outputs(const std::string& folder)
    {
        std::vector<std::string> names;
        // Names are turned back into UTF-8 to compare with the UTF-8 expectations, and sorted
        // because directory_iterator gives no fixed order.
        for (const auto& e : fs::directory_iterator(dir / PathFromUtf8(folder))) names.push_back(viewport_uv::Utf8(e.path().filename()));
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::vector<std::string> Named(const std::string& stem)
    {
        // Listed in sorted order ('.' sorts before '_') so the list can equal outputs() directly;
        // since outputs() lists the whole folder, any extra file fails the test.
        return {stem + ".csv", stem + ".glb", stem + ".lwo", stem + ".obj", stem + "_check.png",
                stem + "_uv_layout.png", stem + "_uv_layout.svg"};
    }
};

const std::string kTokyo = "\xE3\x82\xB7\xE3\x83\xBC\xE3\x83\xB3_\xE6\x9D\xB1\xE4\xBA\xAC";  // シーン_東京
const std::string kCube = "\xE7\xAB\x8B\xE6\x96\xB9\xE4\xBD\x93";                            // 立方体
const std::string kOut = "\xE5\x87\xBA\xE5\x8A\x9B";                                         // 出力
// The literal is split so the final "e" is not read as part of the hex escape before it.
const std::string kObjects = "Objekte_Gr\xC3\xB6\xC3\x9F" "e";                               // Objekte_Größe
const std::string kWuerfel = "W\xC3\xBCrfel";                                                // Würfel
const std::string kAusgabe = "Ausgabe_\xC3\x84";                                             // Ausgabe_Ä

struct MeshCase {
    const char* name;
    std::string folder, stem, out;
};

void PrintTo(const MeshCase& c, std::ostream* os) { *os << c.name; }

class UnicodeMesh : public UnicodePaths, public testing::WithParamInterface<MeshCase> {};

TEST_P(UnicodeMesh, IsReadAndItsOutputsAreNamedAsTheObject)
{
    const MeshCase& c = GetParam();
    put(c.folder + "/" + c.stem + ".obj", Fixture("cube.obj"));
    const qktest::ToolRun r = run({"--mesh", c.folder + "/" + c.stem + ".obj", "-o", c.out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(outputs(c.out), Named(c.stem));
    // The 8 points are those of the cube fixture; the name shown is the object's stem, letters
    // intact.
    EXPECT_THAT(r.out, HasSubstr("viewport-uv: " + c.stem + ": 8 points"));
    EXPECT_THAT(r.out, HasSubstr(c.stem + "_check.png\n"));
}

INSTANTIATE_TEST_SUITE_P(Names, UnicodeMesh,
                         testing::Values(MeshCase{"Japanese", kTokyo, kCube, kOut},
                                         MeshCase{"German", kObjects, kWuerfel, kAusgabe}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(UnicodePaths, AMissingFileIsNamedAsTyped)
{
    // The path is relative to the test's folder and never created, so the error message must
    // repeat the same UTF-8 bytes the user typed.
    const std::string typed = kTokyo + "/" + kCube + ".obj";
    const qktest::ToolRun r = run({"--mesh", typed});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr(typed + ": no such mesh file"));
}

TEST_F(UnicodePaths, AJsonScenesMeshPathIsUtf8)
{
    put(kTokyo + "/" + kObjects + "/" + kWuerfel + ".obj", Fixture("cube.obj"));
    // The default scene with the torus swapped for the object.
    std::string scene = run({"--print-scene"}).out;
    const size_t at = scene.find("\"builtin:torus\"");
    ASSERT_NE(at, std::string::npos) << scene;
    // 15 is the length of "builtin:torus" with its two quotes; the new path is relative to the
    // scene's own folder, where the object was put.
    scene.replace(at, 15, "\"" + kObjects + "/" + kWuerfel + ".obj\"");
    // Each pass searches from the start again; this ends because the replacement text does not
    // contain the search text. 7 is the length of "torus" with its quotes.
    for (size_t name; (name = scene.find("\"torus\"")) != std::string::npos;)
        scene.replace(name, 7, "\"" + kWuerfel + "\"");
    put(kTokyo + "/scene.json", scene);
    const qktest::ToolRun r = run({kTokyo + "/scene.json", "-o", kOut});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(outputs(kOut), Named(kWuerfel));
}

// A LightWave scene in a Japanese folder naming an object in a German one,
// the object path written in UTF-8 or in Latin-1 (off Windows; there the
// system's code page, which is Latin-1 for Western Windows).
struct SceneCase {
    const char* name;
    std::string objectPath;  // as written in the scene
};

void PrintTo(const SceneCase& c, std::ostream* os) { *os << c.name; }

class UnicodeScene : public UnicodePaths, public testing::WithParamInterface<SceneCase> {};

TEST_P(UnicodeScene, FindsTheObjectAndNamesTheOutputsAfterIt)
{
    std::string scene = Fixture("lws/still_camera.lws");
    const size_t at = scene.find("box.lwo");
    ASSERT_NE(at, std::string::npos);
    // 7 is the length of "box.lwo"; the scene refers to the object relative to the scene's folder.
    scene.replace(at, 7, GetParam().objectPath);
    put(kTokyo + "/" + kObjects + "/" + kWuerfel + ".lwo", Fixture("lws/box.lwo"));
    put(kTokyo + "/\xE3\x82\xB7\xE3\x83\xA7\xE3\x83\x83\xE3\x83\x88.lws", scene);  // ショット.lws
    const qktest::ToolRun r = run({kTokyo + "/\xE3\x82\xB7\xE3\x83\xA7\xE3\x83\x83\xE3\x83\x88.lws", "-o", kAusgabe});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(outputs(kAusgabe), Named(kWuerfel));
}

INSTANTIATE_TEST_SUITE_P(Encodings, UnicodeScene,
                         testing::Values(SceneCase{"Utf8", kObjects + "/" + kWuerfel + ".lwo"},
                                         SceneCase{"Latin1", "Objekte_Gr\xF6\xDF" "e\\W\xFCrfel.lwo"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
