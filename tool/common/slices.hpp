// Loops shared among threads by slices of their range, and the counting
// sort that puts items into buckets side by side: every bucket ends up with
// its items in their order, however many slices, so nothing a thread does
// can change a byte of the result.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

namespace viewport_uv {

// Slices a loop over `n` items is cut into: one a thread (as many as the
// machine has when `threads` is 0, at most 8) for large loops, one for small.
inline size_t SliceCount(size_t n, unsigned threads = 0)
{
    if (n < 65536) return 1;
    return std::clamp<size_t>(threads ? threads : std::thread::hardware_concurrency(), 1, 8);
}

// Runs work(slice, begin, end) over the `slices` slices of [0, n), in order,
// side by side; what one throws comes out once all are done.
template <typename Work>
void InSlices(size_t n, size_t slices, Work&& work)
{
    std::vector<std::exception_ptr> failed(slices);
    auto run = [&](size_t t) {
        try {
            work(t, n * t / slices, n * (t + 1) / slices);
        } catch (...) {
            failed[t] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < slices; ++t) helpers.emplace_back(run, t);
    run(0);
    for (std::thread& h : helpers) h.join();
    for (const std::exception_ptr& e : failed)
        if (e) std::rethrow_exception(e);
}

// From each slice's count of items per bucket: where each bucket starts
// (`buckets` + 1 entries, the last the total), and each slice's count turned
// into its cursor in the bucket, after the items of the slices before it.
template <typename Starts>
uint32_t BucketStarts(std::vector<std::vector<uint32_t>>& counts, size_t buckets, Starts& starts)
{
    starts.assign(buckets + 1, 0);
    uint32_t sum = 0;
    for (size_t b = 0; b < buckets; ++b) {
        starts[b] = sum;
        for (std::vector<uint32_t>& n : counts) {
            const uint32_t here = n[b];
            n[b] = sum;
            sum += here;
        }
    }
    starts[buckets] = sum;
    return sum;
}

}  // namespace viewport_uv
