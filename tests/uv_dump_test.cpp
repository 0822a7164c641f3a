// The UVs the module writes for a few fixed scenes, as the bit patterns of
// the floats. Every build of the module -- Linux, the sanitizer build, the
// Windows DLL under Wine -- must write exactly tests/data/uv_reference.txt.
//
// Each run leaves its own dump in uv_dump.txt in the test's working folder
// (build/<preset>/tests). The reference is such a dump from the Linux build;
// after an intended change of the numbers, copy build/default/tests/uv_dump.txt
// over it.
#include "test_scene.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace {

using standin::Host;

struct Scene {
    const char* name;
    int width, height;
    int viewType;
    int frameWidth, frameHeight;
};

const Scene kScenes[] = {
    {"plain", 800, 600, standin::kViewPerspective, 640, 480},
    {"plain-odd", 997, 613, standin::kViewPerspective, 640, 480},
    {"camera", 800, 600, standin::kViewCamera, 640, 480},
    {"camera-wide", 800, 600, standin::kViewCamera, 1920, 1080},
    {"camera-tall", 800, 600, standin::kViewCamera, 1080, 1920},
    {"camera-odd", 1013, 577, standin::kViewCamera, 2048, 858},
};

// A 5 x 5 x 4 block of points in front of the camera, one point behind it
// and two far outside the view, whose UVs fall outside 0..1.
std::vector<std::array<float, 3>> ScenePoints()
{
    std::vector<std::array<float, 3>> points;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            for (int k = 0; k < 4; ++k)
                points.push_back({-2.1f + 1.07f * static_cast<float>(i),
                                  -1.6f + 0.83f * static_cast<float>(j),
                                  -1.9f + 1.31f * static_cast<float>(k)});
    points.push_back({0.7f, 0.4f, -9.3f});
    points.push_back({41.5f, -0.2f, 1.0f});
    points.push_back({-0.3f, -37.25f, 2.2f});
    return points;
}

// A pinhole camera at z = -6 looking along +z, in plain arithmetic only, so
// that every compiler and C library gives the same window positions.
void Project(int width, int height, const double world[3], double window[3])
{
    const double focal = 0.9 * width;
    const double depth = world[2] + 6.0;
    window[0] = 0.5 * width + focal * (world[0] - 0.25) / depth;
    window[1] = 0.5 * height - focal * (world[1] + 0.15) / depth;
    window[2] = depth;
}

std::string Hex(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    std::ostringstream out;
    out << std::hex << std::setw(8) << std::setfill('0') << bits;
    return out.str();
}

// One line per point: scene, point index, u and v.
std::vector<std::string> DumpScene(const Scene& scene)
{
    Host host;
    host.frameWidth = scene.frameWidth;
    host.frameHeight = scene.frameHeight;
    host.viewport.width = scene.width;
    host.viewport.height = scene.height;
    host.viewport.type = scene.viewType;
    host.viewport.project = [w = scene.width, h = scene.height](const double world[3],
                                                                 double window[3]) {
        Project(w, h, world, window);
    };
    standin::Object object;
    object.name = scene.name;
    object.points = ScenePoints();
    host.select({host.addObject(std::move(object))});

    standin::RunningModule running(qktest::ModuleFile());
    EXPECT_EQ(running.run(host), AFUNC_OK) << scene.name;
    EXPECT_TRUE(host.violations.empty()) << scene.name << ": " << host.violations.front();

    std::vector<std::string> lines;
    const standin::VMap* map = host.objects[0].findVMap(LWVMAP_TXUV, "viewport");
    for (size_t i = 0; i < host.objects[0].points.size(); ++i) {
        const float* uv = map ? map->value(i) : nullptr;
        lines.push_back(std::string(scene.name) + " " + std::to_string(i) + " " +
                        (uv ? Hex(uv[0]) + " " + Hex(uv[1]) : std::string("unset unset")));
    }
    return lines;
}

std::vector<std::string> ReadLines(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() != '#') lines.push_back(line);
    }
    return lines;
}

TEST(UVDump, EveryBuildWritesTheReferenceBitForBit)
{
    std::vector<std::string> dump;
    for (const Scene& scene : kScenes) {
        const std::vector<std::string> lines = DumpScene(scene);
        dump.insert(dump.end(), lines.begin(), lines.end());
    }

    const std::filesystem::path written = std::filesystem::absolute("uv_dump.txt");
    {
        std::ofstream out(written, std::ios::binary);
        out << "# scene, point, u, v: the UVs the module wrote, as float bit patterns\n";
        for (const std::string& line : dump) out << line << '\n';
    }

    const std::filesystem::path reference =
        std::filesystem::path(QK_SOURCE_DIR) / "tests" / "data" / "uv_reference.txt";
    const std::vector<std::string> expected = ReadLines(reference);
    ASSERT_FALSE(expected.empty()) << "no reference in " << reference;

    int differences = 0;
    for (size_t i = 0; i < std::max(dump.size(), expected.size()); ++i) {
        const std::string got = i < dump.size() ? dump[i] : "(none)";
        const std::string want = i < expected.size() ? expected[i] : "(none)";
        if (got != want && ++differences <= 10)
            ADD_FAILURE() << "entry " << i + 1 << ": wrote \"" << got << "\", reference has \""
                          << want << "\"";
    }
    EXPECT_EQ(differences, 0) << "entries differ from " << reference << "; this build's dump is "
                              << written;
}

}  // namespace
