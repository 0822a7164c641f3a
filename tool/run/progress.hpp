// The progress line on stderr: what the run is doing, redrawn in place, for
// work that takes more than about a second. Only when stderr is a terminal
// and the run isn't quiet; the line is cleared when the run ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace viewport_uv {

class Progress {
public:
    explicit Progress(bool enabled);
    ~Progress();  // clears the line
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Stderr is a terminal and the run isn't quiet.
    static bool Wanted(bool quiet);

    // What the run does now; cheap, shown by a thread of its own a second
    // into the run, then at most ten times a second.
    void show(std::string text);
    // Removes the line (before the run prints its own lines).
    void clear();

private:
    void draw();

    bool enabled_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string text_;
    bool stop_ = false, drawn_ = false, changed_ = false;
    size_t drawnSize_ = 0;  // of the line on screen, for consoles that erase with blanks
    std::thread drawer_;
};

// "12.3 of 60.0 MB"
std::string MegabytesOf(uint64_t done, uint64_t total);

}  // namespace viewport_uv
