/*
 * Keeps named stage times: each lap measures from the previous lap (or construction) and moves the
 * mark, beside entries carry a given time, and print sums only laps.
 */
#include "run/stage_times.hpp"

#include <cstdio>

namespace viewport_uv {

void StageTimes::lap(const char* stage)
{
    const Clock::time_point now = Clock::now();
    stages_.push_back({stage, std::chrono::duration<double>(now - last_).count(), false});
    last_ = now;
}

void StageTimes::beside(const char* stage, double seconds) { stages_.push_back({stage, seconds, true}); }

void StageTimes::print() const
{
    // Beside stages ran inside a lap, so adding them would count that time twice; with no laps
    // each share prints as 0.
    double total = 0.0;
    for (const Stage& stage : stages_)
        if (!stage.beside) total += stage.seconds;
    std::fprintf(stderr, "viewport-uv: stage times (wall clock)\n");
    for (const auto& [name, seconds, beside] : stages_)
        if (beside) std::fprintf(stderr, "  %-6s %8.3f s   side by side\n", name, seconds);
        else std::fprintf(stderr, "  %-6s %8.3f s %5.1f%%\n", name, seconds, total > 0.0 ? 100.0 * seconds / total : 0.0);
    std::fprintf(stderr, "  %-6s %8.3f s\n", "total", total);
}

}  // namespace viewport_uv
