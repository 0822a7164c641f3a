// Random scenes and fault combinations for the stand-in host, drawn from a
// source of choices: the fuzzer's bytes (FuzzedDataProvider) or a seeded
// generator (RandomSource below), which offer the same few calls. The soak
// and the activation fuzzer share them, so both explore the same space.
#pragma once

#include "host.hpp"

#include <bit>
#include <cstdint>
#include <random>
#include <type_traits>

namespace standin {

// A seeded source with FuzzedDataProvider's calls.
class RandomSource {
public:
    explicit RandomSource(std::seed_seq& seed) : rng_(seed) {}

    template <class T>
    T ConsumeIntegral()
    {
        return static_cast<T>(rng_());
    }
    template <class T>
    T ConsumeIntegralInRange(T lo, T hi)
    {
        return std::uniform_int_distribution<T>(lo, hi)(rng_);
    }
    bool ConsumeBool() { return rng_() & 1u; }
    template <class T>
    T ConsumeFloatingPointInRange(T lo, T hi)
    {
        return std::uniform_real_distribution<T>(lo, hi)(rng_);
    }

private:
    std::mt19937_64 rng_;
};

namespace random_scene {

inline const char* const kServices[] = {LWSYSTEMID_GLOBAL,   LWMESSAGEFUNCS_GLOBAL, LWSCENEINFO_GLOBAL,
                                        LWOBJECTINFO_GLOBAL, LWVIEWPORTINFO_GLOBAL, LWINTERFACEINFO_GLOBAL};

// One in n.
template <class Source>
bool OneIn(Source& src, int n)
{
    return src.template ConsumeIntegralInRange<int>(0, n - 1) == 0;
}

// A coordinate: any bits (NaN, infinities, subnormals, huge) or a usual one.
template <class Source>
float Coordinate(Source& src)
{
    if (OneIn(src, 4)) return std::bit_cast<float>(src.template ConsumeIntegral<uint32_t>());
    return src.template ConsumeFloatingPointInRange<float>(-2000.0f, 2000.0f);
}

// A window-space number: any bits, or a usual one.
template <class Source>
double WindowValue(Source& src)
{
    if (src.ConsumeBool()) return std::bit_cast<double>(src.template ConsumeIntegral<uint64_t>());
    return src.template ConsumeFloatingPointInRange<double>(-1e4, 1e4);
}

// A size as a host might give it: usual, zero, negative, tiny or any int.
template <class Source>
int Side(Source& src, int usual)
{
    switch (src.template ConsumeIntegralInRange<int>(0, 7)) {
    case 0: return 0;
    case 1: return -src.template ConsumeIntegralInRange<int>(1, 5000);
    case 2: return src.template ConsumeIntegral<int>();
    case 3: return src.template ConsumeIntegralInRange<int>(1, 16);
    default: return usual + src.template ConsumeIntegralInRange<int>(-300, 300);
    }
}

}  // namespace random_scene

// One to three objects (mostly meshes) of up to maxPoints points, some
// scanned in reverse, and a selection of up to three entries, null ones too.
template <class Source>
void RandomScene(Source& src, Host& host, int maxPoints = 48)
{
    using namespace random_scene;
    const int objects = src.template ConsumeIntegralInRange<int>(1, 3);
    for (int o = 0; o < objects; ++o) {
        Object object;
        object.name = "object";
        object.hasMesh = !OneIn(src, 8);
        const int points = src.template ConsumeIntegralInRange<int>(0, maxPoints);
        for (int p = 0; p < points; ++p)
            object.points.push_back({Coordinate(src), Coordinate(src), Coordinate(src)});
        if (points > 1 && src.ConsumeBool()) {
            for (int p = points - 1; p >= 0; --p) object.scanOrder.push_back(static_cast<size_t>(p));
        }
        host.addObject(std::move(object));
    }
    host.selection.clear();
    const int selected = src.template ConsumeIntegralInRange<int>(0, 3);
    for (int s = 0; s < selected; ++s) {
        const int pick = src.template ConsumeIntegralInRange<int>(-1, objects - 1);
        host.selection.push_back(pick < 0 ? kNullItem : static_cast<size_t>(pick));
    }
}

// Faults, program type, viewport 0, render size and projection, replacing
// the previous ones.
template <class Source>
void RandomFaults(Source& src, Host& host)
{
    using namespace random_scene;
    Faults& f = host.faults;
    f = {};
    if (OneIn(src, 4)) {
        const unsigned mask = src.template ConsumeIntegral<uint8_t>();
        for (unsigned s = 0; s < 6; ++s)
            if (mask & (1u << s)) f.missingServices.insert(kServices[s]);
    }
    host.systemId = OneIn(src, 4) ? src.template ConsumeIntegral<uint64_t>() : src.template ConsumeIntegral<uint16_t>();
    f.editBeginNull = OneIn(src, 16);
    f.selItemsNull = OneIn(src, 16);
    if (OneIn(src, 4)) {
        // Any int: a huge one is an allocation the module must survive failing.
        f.numPoints = src.ConsumeBool() ? src.template ConsumeIntegral<int>()
                                        : src.template ConsumeIntegralInRange<int>(-3, 100);
    }
    if (OneIn(src, 4)) f.scanCallbacks = src.template ConsumeIntegralInRange<int>(0, 300);
    f.scanIgnoresStop = src.ConsumeBool();
    f.rectWrites = OneIn(src, 4) ? src.template ConsumeIntegralInRange<unsigned>(0, 15) : 15u;
    f.projectWrites = OneIn(src, 4) ? src.template ConsumeIntegralInRange<unsigned>(0, 7) : 7u;

    Viewport& view = host.viewport;
    view.left = src.template ConsumeIntegral<int16_t>();
    view.top = src.template ConsumeIntegral<int16_t>();
    view.width = Side(src, 800);
    view.height = Side(src, 600);
    const int type = src.template ConsumeIntegralInRange<int>(0, 255);
    view.type = type < 110 ? kViewCamera : type < 220 ? kViewPerspective : src.template ConsumeIntegral<int>();
    host.frameWidth = Side(src, 1920);
    host.frameHeight = Side(src, 1080);

    switch (src.template ConsumeIntegralInRange<int>(0, 3)) {
    case 0: {  // x and y of the world position, scaled and moved
        const double sx = WindowValue(src), sy = WindowValue(src), ox = WindowValue(src), oy = WindowValue(src);
        view.project = [=](const double world[3], double window[3]) {
            window[0] = world[0] * sx + ox;
            window[1] = world[1] * sy + oy;
            window[2] = world[2];
        };
        break;
    }
    case 1: {  // a pinhole eye: behind it, or at it, the division gives anything
        const double focal = WindowValue(src), cx = view.width / 2.0, cy = view.height / 2.0;
        view.project = [=](const double world[3], double window[3]) {
            window[0] = cx + focal * world[0] / world[2];
            window[1] = cy - focal * world[1] / world[2];
            window[2] = world[2];
        };
        break;
    }
    case 2: {  // the same window position, of any bits, for every point
        const double x = WindowValue(src), y = WindowValue(src);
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

// Mostly the version the module speaks, now and then any other.
template <class Source>
int RandomVersion(Source& src)
{
    return random_scene::OneIn(src, 8) ? src.template ConsumeIntegral<int>() : LWMODCOMMAND_VERSION;
}

}  // namespace standin
