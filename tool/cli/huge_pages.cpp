// The tool's large arrays (a million points' positions, polygons, pictures)
// are touched once, page by page, and on the machines it runs on a first
// touch of a 4 KiB page costs microseconds: a third of a run's time went to
// page faults. Blocks of several megabytes are asked for in 2 MiB pages
// where the system gives them on request (Linux's transparent huge pages in
// "madvise" mode), as glibc's malloc.hugetlb tunable would.
#include <cstdint>
#include <cstdlib>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

constexpr std::size_t kLarge = std::size_t{4} << 20;

void* Allocate(std::size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (size >= kLarge) {
        constexpr std::uintptr_t kPage = 4096;
        const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
        const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + size) & ~(kPage - 1);
        if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);  // a hint only
    }
#endif
    return p;
}

}  // namespace

// Every non-aligned form, so that no block is allocated by one allocator and
// freed by another (the standard library's temporary buffers use the nothrow
// forms). The aligned forms are left to the library, in pairs.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
