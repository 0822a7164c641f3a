// Wall-clock time of each stage of a run, for --timings: each lap ends the
// stage named and starts the next.
#pragma once

#include <chrono>
#include <vector>

namespace viewport_uv {

class StageTimes {
public:
    using Clock = std::chrono::steady_clock;

    // `stage` must outlive the object: a literal or a name from a table.
    void lap(const char* stage);
    // A stage that ran beside others inside the next lap: shown with its own
    // time, not counted in the total.
    void beside(const char* stage, double seconds);
    // The stages, their share of the total and the total, to stderr.
    void print() const;

private:
    Clock::time_point last_ = Clock::now();
    struct Stage {
        const char* name;
        double seconds;
        bool beside;
    };
    std::vector<Stage> stages_;
};

}  // namespace viewport_uv
