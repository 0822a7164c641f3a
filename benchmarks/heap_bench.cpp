// The module's own heap per pass, told apart from the host's by the address
// each allocation is made from (counting_malloc.c), and its growth over many
// passes.
#include "bench_scene.hpp"
#include "counting_malloc.h"

#include <link.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <span>

namespace {

// Marks the module's code as the range whose allocations count as its own:
// the executable segments of the loaded object that holds its Activate.
bool MarkModuleCode()
{
    struct Range {
        uintptr_t inside, begin = UINTPTR_MAX, end = 0;
    } range{reinterpret_cast<uintptr_t>(qkbench::Module().server().activate)};
    dl_iterate_phdr(
        [](dl_phdr_info* object, size_t, void* data) {
            auto& r = *static_cast<Range*>(data);
            auto segments = std::span(object->dlpi_phdr, object->dlpi_phnum);
            const auto holds = [&](const ElfW(Phdr)& h) {
                const uintptr_t start = object->dlpi_addr + h.p_vaddr;
                return h.p_type == PT_LOAD && r.inside >= start && r.inside < start + h.p_memsz;
            };
            if (std::none_of(segments.begin(), segments.end(), holds)) return 0;
            for (const ElfW(Phdr)& h : segments) {
                if (h.p_type != PT_LOAD || !(h.p_flags & PF_X)) continue;
                r.begin = std::min<uintptr_t>(r.begin, object->dlpi_addr + h.p_vaddr);
                r.end = std::max<uintptr_t>(r.end, object->dlpi_addr + h.p_vaddr + h.p_memsz);
            }
            return 1;
        },
        &range);
    if (range.begin >= range.end) return false;
    CountingMallocSetModuleRange(range.begin, range.end);
    return true;
}

uint64_t ProcessHeapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// One pass per iteration; the figures are per pass.
// module_B/pass, module_allocs/pass: what the module asked for;
// module_B/pt: module_B/pass over the number of points;
// beyond_8n_B: bytes per pass beyond 8 per point (one ID each);
// module_peak_B: the most the module held at once;
// module_growth_B: largest per-pass total minus the smallest, plus what the
//   module still held after its last pass;
// host_B/pass, host_allocs/pass: everything else (stand-in host, C++ library);
// process_growth_B: heap in use after the last pass minus after the first.
void BM_ModuleHeap(benchmark::State& state, qkbench::View view)
{
    static const bool marked = MarkModuleCode();
    if (!marked) {
        state.SkipWithError("the module's code range was not found");
        return;
    }
    const auto points = static_cast<size_t>(state.range(0));
    standin::Host& host = qkbench::CachedScene(points, view);
    const ServerRecord& pass = qkbench::Module().server();
    host.activate(pass);  // the host's buffers reach their size here
    host.clearRecords();

    uint64_t minBytes = UINT64_MAX, maxBytes = 0, moduleAllocs = 0, liveAfter = 0, peakLive = 0;
    uint64_t hostBytes = 0, hostAllocs = 0, heapAfterFirst = 0;
    bool first = true;
    for (auto _ : state) {
        CountingMallocReset();
        host.activate(pass);
        const HeapCounts module = CountingMallocModule();
        const HeapCounts others = CountingMallocOthers();
        minBytes = std::min(minBytes, module.bytes);
        maxBytes = std::max(maxBytes, module.bytes);
        moduleAllocs += module.allocs;
        liveAfter = module.liveBytes + module.untracked;
        peakLive = std::max(peakLive, module.peakLive);
        hostBytes += others.bytes;
        hostAllocs += others.allocs;
        if (first) heapAfterFirst = ProcessHeapInUse();
        first = false;
    }
    const uint64_t heapAfterLast = ProcessHeapInUse();
    if (host.count(standin::Op::PntVMap) != points * static_cast<size_t>(state.iterations()) ||
        moduleAllocs == 0) {
        state.SkipWithError("the pass did not run, or its allocations were not seen");
        return;
    }
    host.clearRecords();

    const double runs = static_cast<double>(state.iterations());
    state.counters["module_B/pass"] = static_cast<double>(maxBytes);
    state.counters["module_allocs/pass"] = static_cast<double>(moduleAllocs) / runs;
    state.counters["module_B/pt"] = static_cast<double>(maxBytes) / static_cast<double>(points);
    state.counters["beyond_8n_B"] = static_cast<double>(maxBytes) - 8.0 * static_cast<double>(points);
    state.counters["module_peak_B"] = static_cast<double>(peakLive);
    state.counters["module_growth_B"] = static_cast<double>(maxBytes - minBytes + liveAfter);
    state.counters["host_B/pass"] = static_cast<double>(hostBytes) / runs;
    state.counters["host_allocs/pass"] = static_cast<double>(hostAllocs) / runs;
    state.counters["process_growth_B"] =
        static_cast<double>(static_cast<int64_t>(heapAfterLast) - static_cast<int64_t>(heapAfterFirst));
}

// 1,000 passes per size; 20 at 10 million points, where 1,000 would take
// minutes.
BENCHMARK_CAPTURE(BM_ModuleHeap, plain, qkbench::View::Plain)
    ->Arg(1'000)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Iterations(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ModuleHeap, camera, qkbench::View::Camera)
    ->Arg(1'000)->Arg(1'000'000)->Iterations(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ModuleHeap, plain, qkbench::View::Plain)
    ->Arg(10'000'000)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
