// Wall-clock time of each stage of a run, for --timings: each lap ends the
// stage named and starts the next.
#pragma once

#include <chrono>
#include <utility>
#include <vector>

namespace viewport_uv {

class StageTimes {
public:
    using Clock = std::chrono::steady_clock;

    // `stage` must outlive the object: a literal or a name from a table.
    void lap(const char* stage);
    // The stages, their share of the total and the total, to stderr.
    void print() const;

private:
    Clock::time_point last_ = Clock::now();
    std::vector<std::pair<const char*, double>> stages_;
};

}  // namespace viewport_uv
