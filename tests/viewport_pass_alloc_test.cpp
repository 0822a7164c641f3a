// The pass when the point buffer can't be had: the host reports a count
// whose buffer (16 GiB) the process is not allowed to allocate. Each case runs
// in a child process so the limit dies with it:
// - normal build: an address-space limit (RLIMIT_AS) set in the child;
// - sanitizer build: ASan reserves terabytes of shadow, so RLIMIT_AS is no
//   use there; its allocator is told to return null above a size instead.
#include "test_scene.hpp"

#include <sys/resource.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#if defined(__SANITIZE_ADDRESS__)
#define QK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QK_ASAN 1
#endif
#endif

#ifdef QK_ASAN
// Read by the ASan runtime at start-up; ASAN_OPTIONS from the environment
// still win for the keys they name.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=2048";
}
#endif

namespace {

using standin::Host;
using standin::Op;

constexpr int kHugeCount = INT_MAX;  // INT_MAX IDs of 8 bytes: 16 GiB

#ifndef QK_ASAN
rlimit gUnlimited{};
#endif

void ForbidHugeAllocations()
{
#ifndef QK_ASAN
    getrlimit(RLIMIT_AS, &gUnlimited);
    rlimit limit = gUnlimited;
    limit.rlim_cur = rlim_t{2} << 30;  // far above what the test needs, far below 16 GiB
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
        std::perror("setrlimit");
        std::_Exit(3);
    }
#endif
}

void AllowAllocationsAgain()
{
#ifndef QK_ASAN
    setrlimit(RLIMIT_AS, &gUnlimited);
#endif
}

// Runs the command in this process with the buffer out of reach, then once
// more with a sane count, and says what went wrong, or nothing.
std::string RunWithoutMemoryThenWithIt()
{
    std::ostringstream problems;
    auto expect = [&](bool ok, const char* what) {
        if (!ok) problems << what << "\n";
    };
    {
        Host host;
        host.select({qktest::AddThreePointObject(host)});
        qktest::UsePlainView(host);
        host.faults.numPoints = kHugeCount;
        standin::RunningModule running(qktest::ModuleFile());

        ForbidHugeAllocations();
        expect(running.run(host) == AFUNC_OK, "result is AFUNC_OK");
        expect(host.count(Op::MeshInfo) == 1 && host.count(Op::NumPoints) == 1, "count asked for");
        expect(host.count(Op::ScanPoints) == 0, "no scan (the allocation must have failed)");
        expect(host.count(Op::ViewRect) == 0 && host.count(Op::ViewType) == 0, "viewport not read");
        expect(host.count(Op::PntOtherPos) == 0 && host.count(Op::PntVMap) == 0, "no point handled");
        expect(host.count(Op::Done) == 1 && host.calls.back().op == Op::Done &&
                   host.calls.back().a == EDERR_NONE,
               "the edit ends once, normally");
        expect(host.liveMeshInfos() == 0, "the mesh info is given back");
        expect(host.objects[0].vmaps.empty(), "no map written");
        expect(host.messages.empty(), "no message");
        for (const auto& v : host.violations) problems << "violation: " << v << "\n";

        // Nothing of the failed pass stands in the way of the next one.
        AllowAllocationsAgain();
        host.faults.numPoints.reset();
        host.clearRecords();
        expect(running.run(host) == AFUNC_OK, "second result is AFUNC_OK");
        const auto* map = host.objects[0].findVMap(LWVMAP_TXUV, "viewport");
        expect(host.count(Op::PntVMap) == 3 && map && map->value(2) && map->value(2)[0] == 1.0f,
               "the next run writes every point");
        expect(host.liveMeshInfos() == 0, "the next run gives the mesh info back");
        for (const auto& v : host.violations) problems << "violation: " << v << "\n";
    }
    return problems.str();
}

// Exits the child with 0 when all went well; the leak checker, where there
// is one, runs at this exit.
[[noreturn]] void ReportAndExit(const std::string& problems)
{
    std::fputs(problems.c_str(), stderr);
    std::exit(problems.empty() ? 0 : 1);
}

TEST(AllocationFailure, NoPassNothingWrittenNoCrashNoLeak)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ReportAndExit(RunWithoutMemoryThenWithIt()), testing::ExitedWithCode(0), "");
}

}  // namespace
