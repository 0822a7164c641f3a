// The camera-frame fit and the UV formula alone, with no host: what the
// module computes per pass and per point, linked in as the module links it.
#include "camera_frame.h"
#include "lwhost.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr int kWidth = 1280, kHeight = 720;

std::vector<double> WindowPositions(size_t points)
{
    std::vector<double> xy(2 * points);
    std::mt19937 random(7u);
    std::uniform_real_distribution<double> x(-200.0, kWidth + 200.0), y(-200.0, kHeight + 200.0);
    for (size_t i = 0; i < points; ++i) {
        xy[2 * i] = x(random);
        xy[2 * i + 1] = y(random);
    }
    return xy;
}

// One pass's worth: the fit once, then the formula for every window position.
// s/pt: seconds per point (console shows e.g. "1.2n" for 1.2 ns).
void BM_FitAndFormula(benchmark::State& state, int viewType)
{
    const auto points = static_cast<size_t>(state.range(0));
    const std::vector<double> xy = WindowPositions(points);
    std::vector<UVPair> uv(points);
    for (auto _ : state) {
        CameraFrameFit fit;
        const int useCameraFrame = ComputeCameraFrameFit(viewType, kWidth, kHeight, 1920, 1080, &fit);
        for (size_t i = 0; i < points; ++i)
            uv[i] = WindowToUV(xy[2 * i], xy[2 * i + 1], kWidth, kHeight, useCameraFrame, &fit);
        benchmark::DoNotOptimize(uv.data());
        benchmark::ClobberMemory();
    }
    state.counters["s/pt"] = benchmark::Counter(static_cast<double>(points),
                                                benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(BM_FitAndFormula, plain, 7)->Arg(1'000)->Arg(1'000'000);
BENCHMARK_CAPTURE(BM_FitAndFormula, camera, LVVIEWT_CAMERA)->Arg(1'000)->Arg(1'000'000);

// The fit alone, once per pass.
void BM_FitAlone(benchmark::State& state)
{
    int frameWidth = 1920;
    for (auto _ : state) {
        benchmark::DoNotOptimize(frameWidth);
        CameraFrameFit fit;
        benchmark::DoNotOptimize(ComputeCameraFrameFit(LVVIEWT_CAMERA, kWidth, kHeight, frameWidth, 1080, &fit));
        benchmark::DoNotOptimize(fit);
    }
}
BENCHMARK(BM_FitAlone);

}  // namespace

BENCHMARK_MAIN();
