// Large blocks in 2 MiB pages. On the machines the tool runs on, the first
// touch of a fresh 4 KiB page costs 10–12 µs, and a run touches a few
// hundred megabytes once each: faults took a third of a run. A block that
// starts on a 2 MiB boundary and is marked for huge pages (Linux's
// transparent huge pages, "madvise" mode) is faulted in 512 times fewer
// steps; one that starts anywhere else keeps 4 KiB pages on both ends.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace viewport_uv {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// A hint only: nothing changes where the system doesn't take it.
inline void AdviseHugePages(void* block, std::size_t size)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kPage = 4096;
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(block) + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(kPage - 1);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)block;
    (void)size;
#endif
}

// Whether blocks of `size` are worth starting on a 2 MiB boundary: from
// half a huge page up.
inline bool WantsHugePages(std::size_t size)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    return size >= kHugePage / 2;
#else
    (void)size;
    return false;
#endif
}

// The size to ask for a block of `size` wanting huge pages: a tail of half
// a huge page or more is asked for whole, so that it too is one fault
// rather than hundreds; a shorter one keeps its small pages rather than
// hold up to 2 MiB it never uses.
// A size so large that the rounding would wrap is left as it is (and the
// allocation fails).
inline std::size_t HugePageRoom(std::size_t size)
{
    const std::size_t tail = size % kHugePage;
    if (tail < kHugePage / 2 || size > SIZE_MAX - kHugePage) return size;
    return size - tail + kHugePage;
}

}  // namespace viewport_uv
