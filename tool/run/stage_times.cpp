#include "run/stage_times.hpp"

#include <cstdio>

namespace viewport_uv {

void StageTimes::lap(const char* stage)
{
    const Clock::time_point now = Clock::now();
    stages_.emplace_back(stage, std::chrono::duration<double>(now - last_).count());
    last_ = now;
}

void StageTimes::print() const
{
    double total = 0.0;
    for (const auto& stage : stages_) total += stage.second;
    std::fprintf(stderr, "viewport-uv: stage times (wall clock)\n");
    for (const auto& [name, seconds] : stages_)
        std::fprintf(stderr, "  %-6s %8.3f s %5.1f%%\n", name, seconds, total > 0.0 ? 100.0 * seconds / total : 0.0);
    std::fprintf(stderr, "  %-6s %8.3f s\n", "total", total);
}

}  // namespace viewport_uv
