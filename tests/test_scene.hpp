// Small scenes and helpers shared by the tests that run the module.
#pragma once

#include "host.hpp"
#include "module_file.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qktest {

// Three points in a plain 800 x 600 view; the projection takes x and y of the
// world position as the window position.
inline size_t AddThreePointObject(standin::Host& host, const char* name = "three")
{
    standin::Object object;
    object.name = name;
    object.points = {{0, 0, 0}, {400, 300, 0}, {800, 600, 0}};
    return host.addObject(std::move(object));
}

inline void UsePlainView(standin::Host& host, int width = 800, int height = 600)
{
    host.viewport.width = width;
    host.viewport.height = height;
    host.viewport.type = standin::kViewPerspective;
    host.viewport.project = [](const double world[3], double window[3]) {
        window[0] = world[0];
        window[1] = world[1];
        window[2] = 1.0;
    };
}

// The services looked up, in order.
inline std::vector<std::string> LookedUp(const standin::Host& host)
{
    std::vector<std::string> names;
    for (const auto& call : host.calls)
        if (call.op == standin::Op::Lookup) names.push_back(call.text);
    return names;
}

// A host with one selected three-point object and the module loaded. The host
// is made first so it outlives the module.
class ModuleTest : public testing::Test {
protected:
    void SetUp() override
    {
        host.select({AddThreePointObject(host)});
        UsePlainView(host);
        running = std::make_unique<standin::RunningModule>(ModuleFile());
    }
    void TearDown() override
    {
        EXPECT_TRUE(host.violations.empty()) << host.violations.front();
    }
    int run(int version = LWMODCOMMAND_VERSION) { return running->run(host, version); }

    standin::Host host;
    std::unique_ptr<standin::RunningModule> running;
};

}  // namespace qktest
