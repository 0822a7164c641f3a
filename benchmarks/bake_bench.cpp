// The bake alone, without reading, running the module or writing: a UV
// sphere of 1M quads (as benchmarks/make_sphere_obj.py 1414 707 writes it,
// read onto Layout's axes) seen by a camera 4 units away, a smooth
// 1920 x 1080 painting, baked at 2048² and 4096² on every core. The whole
// run against Blender is benchmarks/bake_side_by_side.sh; this one shows
// what the texels themselves cost.
#include "bake/bake.hpp"
#include "visibility/visibility.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using namespace viewport_uv;

struct Sphere {
    Mesh mesh;
    CornerUVMap uvs{"vt", {}};
    std::vector<std::array<float, 3>> world;
};

// Longitude and latitude, as the OBJ has them: one island, its seam split.
Sphere MakeSphere(int around, int down)
{
    Sphere s;
    for (int j = 0; j <= down; ++j) {
        const double lat = std::numbers::pi / 2 - std::numbers::pi * j / down;
        for (int i = 0; i <= around; ++i) {
            const double lon = 2 * std::numbers::pi * i / around;
            // OBJ's z turned onto Layout's +Z forward.
            s.mesh.addPoint({static_cast<float>(std::cos(lat) * std::sin(lon)), static_cast<float>(std::sin(lat)),
                             -static_cast<float>(std::cos(lat) * std::cos(lon))});
        }
    }
    for (int j = 0; j < down; ++j)
        for (int i = 0; i < around; ++i) {
            const uint32_t a = static_cast<uint32_t>(j * (around + 1) + i), b = a + 1,
                           c = a + static_cast<uint32_t>(around) + 2, d = a + static_cast<uint32_t>(around) + 1;
            // The OBJ's face a d c b, its corners reversed for Layout's clockwise fronts.
            const uint32_t corners[4] = {b, c, d, a};
            s.mesh.addPolygon(corners);
            for (const uint32_t p : corners) {
                const int pi = static_cast<int>(p) % (around + 1), pj = static_cast<int>(p) / (around + 1);
                s.uvs.corners.push_back({static_cast<float>(static_cast<double>(pi) / around),
                                         static_cast<float>(1 - static_cast<double>(pj) / down)});
            }
        }
    s.world.resize(s.mesh.pointCount());
    for (size_t i = 0; i < s.world.size(); ++i) s.world[i] = s.mesh.point(i);
    return s;
}

Image Painting(int width, int height)
{
    Image image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float u = static_cast<float>(x) / width, v = static_cast<float>(y) / height;
            image.set(x, y, {u, v, 0.5f + 0.5f * std::sin(12 * u) * std::cos(9 * v), 1});
        }
    return image;
}

void BM_Bake(benchmark::State& state)
{
    static const Sphere sphere = MakeSphere(1414, 707);
    static const Image painting = Painting(1920, 1080);
    ViewSetup setup;
    setup.type = standin::kViewCamera;
    setup.frameWidth = 1920;
    setup.frameHeight = 1080;
    setup.camera.position = {0, 0, -4};
    setup.camera.fov = 50;
    static const ViewProjection view(setup);
    static const OcclusionIndex index(view, {{&sphere.mesh, sphere.world}});
    const BakeView views[] = {{&view, PaintingPixels::Of(painting), &index, {}}};
    BakeSettings settings;
    settings.width = settings.height = static_cast<int>(state.range(0));
    settings.bits = 8;
    double painted = 0;
    for (auto _ : state) {
        const BakeResult result = Bake(sphere.mesh, sphere.world, sphere.uvs, views, settings);
        painted = static_cast<double>(result.seen) / static_cast<double>(result.covered);
    }
    state.counters["painted"] = painted;
    state.counters["texels/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(state.range(0) * state.range(0)),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Bake)->Arg(256)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
