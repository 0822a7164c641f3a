// Whole activations of the built module file, driven by the fuzzer's bytes
// (random_scene.hpp): which services the host has, the program type, the
// interface version, the scene (objects, points, positions of any bits), the
// selection, what numPoints says and how often the scan calls back, viewport
// 0's size and type, the render size, what project gives and which outputs
// rect and project write. Each input runs up to four activations on one host;
// every activation is audited against the host's contract (validator.hpp) and
// the fuzzer stops on the first problem.
//
// The module is loaded once and stays loaded, as in the host, so what it
// keeps between activations (the interface service) carries over from one
// input to the next; the audit holds either way.
#include "host.hpp"
#include "random_scene.hpp"
#include "validator.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#ifndef QK_MODULE_FILE
#error "QK_MODULE_FILE names the module file to load"
#endif

// A point count whose buffer is out of reach must make the allocation fail,
// not exhaust the machine: above 64 MiB (8 Mi points) the allocator says no.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=64";
}

namespace {

std::unique_ptr<standin::RunningModule> gModule;

[[noreturn]] void Fail(int activation, const std::vector<std::string>& problems)
{
    std::fprintf(stderr, "activation_fuzz: activation %d of the input broke the host's contract:\n", activation);
    for (const std::string& p : problems) std::fprintf(stderr, "  %s\n", p.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* file = std::getenv("QK_MODULE_FILE");
    gModule = std::make_unique<standin::RunningModule>(file && *file ? file : QK_MODULE_FILE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    standin::Host host;
    host.recordCalls = false;
    standin::RandomScene(data, host);
    const int activations = data.ConsumeIntegralInRange<int>(1, 4);
    for (int a = 0; a < activations; ++a) {
        standin::RandomFaults(data, host);
        const int version = standin::RandomVersion(data);
        const standin::ActivationAudit audit(host);
        const int result = gModule->run(host, version);
        const std::vector<std::string> problems = audit.check(host, version, result);
        if (!problems.empty()) Fail(a, problems);
    }
    return 0;
}
