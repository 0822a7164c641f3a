// Whole activations of the built module file, driven by the fuzzer's bytes:
// which services the host has, the program type, the interface version, the
// scene (objects, points, positions of any bits), the selection, what
// numPoints says and how often the scan calls back, viewport 0's size and
// type, the render size, what project gives and which outputs rect and
// project write. Each input runs up to four activations on one host; every
// activation is audited against the host's contract (validator.hpp) and the
// fuzzer stops on the first problem.
//
// The module is loaded once and stays loaded, as in the host, so what it
// keeps between activations (the interface service) carries over from one
// input to the next; the audit holds either way.
#include "host.hpp"
#include "validator.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#ifndef QK_MODULE_FILE
#error "QK_MODULE_FILE names the module file to load"
#endif

// A point count whose buffer is out of reach must make the allocation fail,
// not exhaust the machine: above 2 GiB the allocator says no.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=2048";
}

namespace {

const char* const kServices[] = {LWSYSTEMID_GLOBAL,   LWMESSAGEFUNCS_GLOBAL, LWSCENEINFO_GLOBAL,
                                 LWOBJECTINFO_GLOBAL, LWVIEWPORTINFO_GLOBAL, LWINTERFACEINFO_GLOBAL};

std::unique_ptr<standin::RunningModule> gModule;

float Coordinate(FuzzedDataProvider& data)
{
    if (data.ConsumeIntegralInRange<int>(0, 3) == 0) return std::bit_cast<float>(data.ConsumeIntegral<uint32_t>());
    return data.ConsumeFloatingPointInRange<float>(-2000.0f, 2000.0f);
}

double WindowValue(FuzzedDataProvider& data)
{
    if (data.ConsumeBool()) return std::bit_cast<double>(data.ConsumeIntegral<uint64_t>());
    return data.ConsumeFloatingPointInRange<double>(-1e4, 1e4);
}

// A size as a host might give it: usual, zero, negative, or any int.
int Side(FuzzedDataProvider& data, int usual)
{
    switch (data.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: return 0;
    case 1: return -data.ConsumeIntegralInRange<int>(1, 5000);
    case 2: return data.ConsumeIntegral<int>();
    case 3: return data.ConsumeIntegralInRange<int>(1, 16);
    default: return usual + data.ConsumeIntegralInRange<int>(-300, 300);
    }
}

void BuildScene(FuzzedDataProvider& data, standin::Host& host)
{
    const int objects = data.ConsumeIntegralInRange<int>(1, 3);
    for (int o = 0; o < objects; ++o) {
        standin::Object object;
        object.name = "object";
        object.hasMesh = data.ConsumeIntegralInRange<int>(0, 7) != 0;
        const int points = data.ConsumeIntegralInRange<int>(0, 48);
        for (int p = 0; p < points; ++p) object.points.push_back({Coordinate(data), Coordinate(data), Coordinate(data)});
        if (points > 1 && data.ConsumeBool()) {
            for (int p = points - 1; p >= 0; --p) object.scanOrder.push_back(static_cast<size_t>(p));
        }
        host.addObject(std::move(object));
    }
    host.selection.clear();
    const int selected = data.ConsumeIntegralInRange<int>(0, 3);
    for (int s = 0; s < selected; ++s) {
        const int pick = data.ConsumeIntegralInRange<int>(-1, objects - 1);
        host.selection.push_back(pick < 0 ? standin::kNullItem : static_cast<size_t>(pick));
    }
}

void ChooseFaults(FuzzedDataProvider& data, standin::Host& host)
{
    standin::Faults& f = host.faults;
    f = {};
    if (data.ConsumeIntegralInRange<int>(0, 3) == 0) {
        const unsigned mask = data.ConsumeIntegral<uint8_t>();
        for (unsigned s = 0; s < 6; ++s)
            if (mask & (1u << s)) f.missingServices.insert(kServices[s]);
    }
    host.systemId = data.ConsumeIntegralInRange<int>(0, 3) == 0 ? data.ConsumeIntegral<uint64_t>()
                                                                 : data.ConsumeIntegral<uint16_t>();
    f.editBeginNull = data.ConsumeIntegralInRange<int>(0, 15) == 0;
    f.selItemsNull = data.ConsumeIntegralInRange<int>(0, 15) == 0;
    if (data.ConsumeIntegralInRange<int>(0, 3) == 0) {
        f.numPoints = data.ConsumeBool() ? data.ConsumeIntegral<int>() : data.ConsumeIntegralInRange<int>(-3, 100);
    }
    if (data.ConsumeIntegralInRange<int>(0, 3) == 0) f.scanCallbacks = data.ConsumeIntegralInRange<int>(0, 300);
    f.scanIgnoresStop = data.ConsumeBool();
    f.rectWrites = data.ConsumeIntegralInRange<int>(0, 3) == 0 ? data.ConsumeIntegralInRange<unsigned>(0, 15) : 15u;
    f.projectWrites = data.ConsumeIntegralInRange<int>(0, 3) == 0 ? data.ConsumeIntegralInRange<unsigned>(0, 7) : 7u;

    standin::Viewport& view = host.viewport;
    view.left = data.ConsumeIntegral<int16_t>();
    view.top = data.ConsumeIntegral<int16_t>();
    view.width = Side(data, 800);
    view.height = Side(data, 600);
    const uint8_t type = data.ConsumeIntegral<uint8_t>();
    view.type = type < 110 ? standin::kViewCamera : type < 220 ? standin::kViewPerspective : data.ConsumeIntegral<int>();
    host.frameWidth = Side(data, 1920);
    host.frameHeight = Side(data, 1080);

    switch (data.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: {  // x and y of the world position, scaled and moved
        const double sx = WindowValue(data), sy = WindowValue(data), ox = WindowValue(data), oy = WindowValue(data);
        view.project = [=](const double world[3], double window[3]) {
            window[0] = world[0] * sx + ox;
            window[1] = world[1] * sy + oy;
            window[2] = world[2];
        };
        break;
    }
    case 1: {  // a pinhole eye: behind it, the division gives anything
        const double focal = WindowValue(data), cx = view.width / 2.0, cy = view.height / 2.0;
        view.project = [=](const double world[3], double window[3]) {
            window[0] = cx + focal * world[0] / world[2];
            window[1] = cy - focal * world[1] / world[2];
            window[2] = world[2];
        };
        break;
    }
    case 2: {  // the same window position, of any bits, for every point
        const double x = WindowValue(data), y = WindowValue(data);
        view.project = [=](const double*, double window[3]) {
            window[0] = x;
            window[1] = y;
            window[2] = 1.0;
        };
        break;
    }
    default: view.project = nullptr;  // the host's own: the world position itself
    }
}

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
    BuildScene(data, host);
    const int activations = data.ConsumeIntegralInRange<int>(1, 4);
    for (int a = 0; a < activations; ++a) {
        ChooseFaults(data, host);
        const int version = data.ConsumeIntegralInRange<int>(0, 7) == 0 ? data.ConsumeIntegral<int>()
                                                                         : LWMODCOMMAND_VERSION;
        const standin::ActivationAudit audit(host);
        const int result = gModule->run(host, version);
        const std::vector<std::string> problems = audit.check(host, version, result);
        if (!problems.empty()) Fail(a, problems);
    }
    return 0;
}
