// Makes the module's point-buffer allocation fail on demand: a count whose
// buffer (16 GiB for INT_MAX IDs) the process is not allowed to allocate.
// - normal build: an address-space limit (RLIMIT_AS);
// - sanitizer build: ASan reserves terabytes of shadow, so RLIMIT_AS is no
//   use there; its allocator is told to return null above a size instead;
// - Windows: no limit (kAllocationLimitHolds is false); the allocation may
//   then succeed or fail, and either must be sound.
// Include it in one source file of a test executable: it defines the ASan
// start-up options for the whole process.
#pragma once

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <climits>
#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define QK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QK_ASAN 1
#endif
#endif

#ifdef QK_ASAN
// The largest allocation ASan grants. An executable that makes many large
// allocations defines a smaller one before the include: each granted
// allocation costs ASan its shadow, a gigabyte's costs a second.
#ifndef QK_ASAN_MAX_ALLOCATION_MB
#define QK_ASAN_MAX_ALLOCATION_MB "2048"
#endif
// Read by the ASan runtime at start-up; ASAN_OPTIONS from the environment
// still win for the keys they name.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=" QK_ASAN_MAX_ALLOCATION_MB;
}
#endif

namespace qktest {

// A point count whose buffer can't be had once the limit is on.
constexpr int kHugeCount = INT_MAX;

#ifdef _WIN32
constexpr bool kAllocationLimitHolds = false;
#else
constexpr bool kAllocationLimitHolds = true;
#endif

class AllocationLimit {
public:
    // Normal build: no more than 2 GiB of address space from now on, far
    // above what the tests need and far below 16 GiB.
    static void On()
    {
#if !defined(QK_ASAN) && !defined(_WIN32)
        getrlimit(RLIMIT_AS, &unlimited());
        rlimit limit = unlimited();
        limit.rlim_cur = rlim_t{2} << 30;
        if (setrlimit(RLIMIT_AS, &limit) != 0) {
            std::perror("setrlimit");
            std::_Exit(3);
        }
#endif
    }
    static void Off()
    {
#if !defined(QK_ASAN) && !defined(_WIN32)
        setrlimit(RLIMIT_AS, &unlimited());
#endif
    }

#if !defined(QK_ASAN) && !defined(_WIN32)
private:
    static rlimit& unlimited()
    {
        static rlimit saved{};
        return saved;
    }
#endif
};

}  // namespace qktest
