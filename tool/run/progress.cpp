#include "run/progress.hpp"

#include <cstdio>

#include <unistd.h>

namespace viewport_uv {

namespace {
constexpr auto kQuietFor = std::chrono::seconds(1);
constexpr auto kEvery = std::chrono::milliseconds(100);
}  // namespace

bool Progress::Wanted(bool quiet) { return !quiet && ::isatty(STDERR_FILENO) == 1; }

Progress::Progress(bool enabled) : enabled_(enabled)
{
    if (enabled_) drawer_ = std::thread([this] { draw(); });
}

Progress::~Progress()
{
    if (!enabled_) return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    drawer_.join();
    clear();
}

void Progress::show(std::string text)
{
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
    changed_ = true;
}

void Progress::clear()
{
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    if (drawn_) std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
    text_.clear();
}

void Progress::draw()
{
    std::unique_lock lock(mutex_);
    if (wake_.wait_until(lock, start_ + kQuietFor, [this] { return stop_; })) return;
    while (!stop_) {
        if (changed_ && !text_.empty()) {
            std::fprintf(stderr, "\r\033[Kviewport-uv: %s", text_.c_str());
            std::fflush(stderr);
            drawn_ = true;
            changed_ = false;
        }
        wake_.wait_for(lock, kEvery, [this] { return stop_; });
    }
}

std::string MegabytesOf(uint64_t done, uint64_t total)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f of %.1f MB", static_cast<double>(done) / 1e6,
                  static_cast<double>(total) / 1e6);
    return text;
}

}  // namespace viewport_uv
