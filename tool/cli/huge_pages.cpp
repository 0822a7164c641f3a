// The tool's large arrays (a million points' positions, polygons, pictures,
// output buffers) are touched once, page by page: blocks of 1 MiB or more
// start on a 2 MiB boundary and ask for huge pages (see page_hint.hpp), as
// glibc's malloc.hugetlb tunable would if it also aligned them.
#include "common/page_hint.hpp"

#include <cstdlib>
#include <new>

namespace {

void* Allocate(std::size_t size)
{
    void* p = nullptr;
#ifdef __linux__
    if (viewport_uv::WantsHugePages(size)) {
        const std::size_t asked = viewport_uv::HugePageRoom(size);
        // Freed by free(), like every other block here.
        if (::posix_memalign(&p, viewport_uv::kHugePage, asked) != 0) throw std::bad_alloc();
        viewport_uv::AdviseHugePages(p, asked);
        return p;
    }
#endif
    p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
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
