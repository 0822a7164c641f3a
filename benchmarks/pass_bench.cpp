// The module's pass through the stand-in host against the floor: the same
// host calls for the same points with no module in between. Both run in the
// same iteration, in alternating order, on the same host, so the ratio is
// taken under the same conditions.
//
// Times are the thread's CPU time: on a shared machine, time spent waiting
// for a core would otherwise land on whichever of the two was running.
#include "bench_scene.hpp"

#include <time.h>

#include <string>
#include <utility>

namespace {

using qkbench::View;

double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double TimeActivation(standin::Host& host, const ServerRecord& server)
{
    const double start = ThreadSeconds();
    host.activate(server);
    return ThreadSeconds() - start;
}

// Time column: the pass alone, per activation (manual time, thread CPU).
// pass_ns/pt, floor_ns/pt: time per point; pass/floor: their ratio;
// formula_ns/pt: the floor with the module's fit and formula in it, which
//   tells the formula's share of the difference from the rest of the pass;
// pass_pts/s: points per second through the pass.
void BM_PassVsFloor(benchmark::State& state, View view)
{
    const auto points = static_cast<size_t>(state.range(0));
    standin::Host& host = qkbench::CachedScene(points, view);
    static std::pair<const standin::Host*, View> checked{};
    if (checked != std::pair<const standin::Host*, View>(&host, view)) {
        // Also the warm-up: the host's buffers reach their size here.
        if (const std::string differences = qkbench::CompareCalls(host); !differences.empty()) {
            state.SkipWithError(("pass and floor differ: " + differences).c_str());
            return;
        }
        checked = {&host, view};
    }
    host.clearRecords();
    const ServerRecord* servers[] = {&qkbench::Module().server(), &qkbench::FloorServer(),
                                     &qkbench::FloorWithFormulaServer()};
    constexpr size_t kRuns = std::size(servers);

    double totals[kRuns] = {};
    size_t first = 0;
    for (auto _ : state) {
        double times[kRuns] = {};
        // Each in turn goes first.
        for (size_t k = 0; k < kRuns; ++k) {
            const size_t s = (first + k) % kRuns;
            times[s] = TimeActivation(host, *servers[s]);
        }
        first = (first + 1) % kRuns;
        for (size_t s = 0; s < kRuns; ++s) totals[s] += times[s];
        state.SetIterationTime(times[0]);
    }
    if (host.count(standin::Op::PntVMap) != kRuns * points * static_cast<size_t>(state.iterations()) ||
        !host.violations.empty()) {
        state.SkipWithError("not every point was written, or the host saw a violation");
        return;
    }
    host.clearRecords();

    const double handled = static_cast<double>(points) * static_cast<double>(state.iterations());
    state.counters["pass_ns/pt"] = totals[0] / handled * 1e9;
    state.counters["floor_ns/pt"] = totals[1] / handled * 1e9;
    state.counters["formula_ns/pt"] = totals[2] / handled * 1e9;
    state.counters["pass/floor"] = totals[0] / totals[1];
    state.counters["pass_pts/s"] = handled / totals[0];
}

}  // namespace

// Size by size, both views one after the other, so that a change in the
// machine's load over the run touches both alike.
int main(int argc, char** argv)
{
    for (const int64_t points : qkbench::kPointSizes)
        for (const View view : {View::Plain, View::Camera})
            benchmark::RegisterBenchmark((std::string("BM_PassVsFloor/") + qkbench::ViewName(view)).c_str(),
                                         BM_PassVsFloor, view)
                ->Arg(points)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
