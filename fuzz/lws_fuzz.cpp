// Any bytes as a LightWave scene: read, then every item's world matrix and
// every channel evaluated at many times (keys, between them, far before and
// after, and odd numbers), and the render camera's lens. A malformed scene
// must end in Error, never in a crash or undefined behaviour.
#include "common/error.hpp"
#include "lightwave/lws_camera.hpp"
#include "lightwave/lws_motion.hpp"
#include "lightwave/lws_scene.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

std::vector<double> Times(const viewport_uv::lws::Scene& scene)
{
    std::vector<double> times = {0.0, -1.0, 1e-300, 1e9, -1e9, std::numeric_limits<double>::max(),
                                 std::numeric_limits<double>::lowest(), std::numeric_limits<double>::denorm_min()};
    const double fps = scene.framesPerSecond;
    for (int frame = -2; frame <= 60; frame += 3) times.push_back(frame / (fps > 0 ? fps : 30.0));
    // At and around keys, a bounded number of them: a scene of thousands
    // of keys would otherwise take each run quadratic time.
    for (const auto& item : scene.items)
        for (const auto& channel : item.channels)
            if (channel)
                for (const auto& key : channel->keys) {
                    if (times.size() > 64) return times;
                    times.push_back(key.time);
                    times.push_back(std::nextafter(key.time, 1e300));
                    times.push_back(key.time + 0.5);
                }
    return times;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace lws = viewport_uv::lws;
    lws::Scene scene;
    try {
        scene = lws::ReadScene("fuzz.lws", {reinterpret_cast<const char*>(data), size});
    } catch (const viewport_uv::Error&) {
        return 0;
    }
    const std::vector<double> times = Times(scene);
    for (size_t i = 0; i < scene.items.size(); ++i)
        for (const double t : times) {
            try {
                (void)lws::ItemPlacement(scene, i, t);
                (void)lws::WorldMatrix(scene, i, t);
            } catch (const viewport_uv::Error&) {
            }
            const lws::Item& item = scene.items[i];
            for (size_t c = 0; c < item.channels.size(); ++c)
                if (item.channels[c]) try {
                        (void)lws::EnvelopeValue(scene, item, *item.channels[c], lws::ChannelName(static_cast<int>(c)), t);
                    } catch (const viewport_uv::Error&) {
                    }
        }
    try {
        const size_t camera = lws::RenderCamera(scene);
        for (const double t : times) {
            try {
                (void)lws::Lens(scene, camera, t);
            } catch (const viewport_uv::Error&) {
            }
        }
    } catch (const viewport_uv::Error&) {
    }
    return 0;
}
