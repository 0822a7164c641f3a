/*
 * Draws a one-line status on stderr from a thread of its own. show only stores the text under the
 * mutex and marks it changed. The drawer thread waits kQuietFor after construction, then redraws
 * changed text at most once every kEvery. The destructor sets stop_, wakes and joins the drawer,
 * then erases the line.
 */
#include "run/progress.hpp"

#include <cstdio>

#ifdef _WIN32
#include "common/windows_api.hpp"
#else
#include <unistd.h>
#endif

namespace viewport_uv {

namespace {
// Work that finishes within this time never shows a line.
constexpr auto kQuietFor = std::chrono::seconds(1);
constexpr auto kEvery = std::chrono::milliseconds(100);
}  // namespace

#ifdef _WIN32
// A console, not a file or a pipe (nor NUL, which the C runtime calls a
// terminal too). Windows' consoles before Windows 10 know no escape codes:
// the line is erased by writing blanks over it.
bool Progress::Wanted(bool quiet)
{
    DWORD mode = 0;
    return !quiet && GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

namespace {
// Overwrites the old width with spaces between carriage returns, so drawnSize_ must span the whole
// printed line, prefix included.
void Erase(size_t size) { std::fprintf(stderr, "\r%*s\r", static_cast<int>(size), ""); }
}  // namespace
#else
bool Progress::Wanted(bool quiet) { return !quiet && ::isatty(STDERR_FILENO) == 1; }

namespace {
// Carriage return, then the escape code that clears to the end of the line; the width is not
// needed.
void Erase(size_t) { std::fputs("\r\033[K", stderr); }
}  // namespace
#endif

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
    // Erases only if the drawer actually drew something; clearing text_ stops the drawer from
    // redrawing the old text.
    if (drawn_) Erase(drawnSize_);
    std::fflush(stderr);
    drawn_ = false;
    text_.clear();
}

void Progress::draw()
{
    std::unique_lock lock(mutex_);
    // Returns true only when stop_ was set during the quiet second, so a short run ends without
    // ever drawing.
    if (wake_.wait_until(lock, start_ + kQuietFor, [this] { return stop_; })) return;
    while (!stop_) {
        if (changed_ && !text_.empty()) {
            Erase(drawnSize_);
            std::fprintf(stderr, "viewport-uv: %s", text_.c_str());
            // 13 is the length of the "viewport-uv: " prefix.
            drawnSize_ = text_.size() + 13;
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
    // Uses decimal megabytes: 12,345,678 of 60,000,000 bytes prints "12.3 of 60.0 MB".
    std::snprintf(text, sizeof text, "%.1f of %.1f MB", static_cast<double>(done) / 1e6,
                  static_cast<double>(total) / 1e6);
    return text;
}

}  // namespace viewport_uv
