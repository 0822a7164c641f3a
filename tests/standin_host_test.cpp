// The stand-in host's own edit: which vertex map each pntVMap call lands in
// when a caller passes several names, from one reused buffer, in one edit
// that creates several maps at once.
#include "host.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

using standin::Host;
using standin::Op;
using testing::ElementsAre;

// Writes point i under names[i] (same type and dimension), each name copied
// into the same buffer first, so the pointer passed never changes.
constexpr const char* kNames[] = {"viewport", "viewpor", "viewport2", "viewport", "uv"};

int Deliver(void*, LWPntID) { return 0; }

// The host takes values only for points its scan delivered: scan first.
void ScanTheSelectedMesh(GlobalFunc *global)
{
    auto* ui = static_cast<LWInterfaceInfo*>(global(LWINTERFACEINFO_GLOBAL, GFUSE_TRANSIENT));
    auto* oi = static_cast<LWObjectInfo*>(global(LWOBJECTINFO_GLOBAL, GFUSE_TRANSIENT));
    LWMeshInfoID mesh = oi->meshInfo(ui->selItems[0], 1);
    mesh->scanPoints(mesh, Deliver, nullptr);
    mesh->destroy(mesh);
}

int WriteFromOneBuffer(int, GlobalFunc *global, void* local, void*)
{
    MeshEditOp* edit = static_cast<LWModCommand*>(local)->editBegin(0, 0, OPSEL_GLOBAL);
    if (!edit) return AFUNC_OK;
    ScanTheSelectedMesh(global);
    char name[16];
    for (size_t i = 0; i < std::size(kNames); ++i) {
        std::strcpy(name, kNames[i]);
        float values[2] = {static_cast<float>(i), 0.5f};
        edit->pntVMap(edit->state, Host::pointId(0, i), LWVMAP_TXUV, name, 2, values);
    }
    edit->done(edit->state, EDERR_NONE, 0);
    return AFUNC_OK;
}

// Which points of the object have a value in the map, by u (= point index).
std::vector<float> WrittenPoints(const Host& host, const char* map)
{
    std::vector<float> points;
    const standin::VMap* vmap = host.objects[0].findVMap(LWVMAP_TXUV, map);
    if (!vmap) return points;
    for (size_t p = 0; p < host.objects[0].points.size(); ++p)
        if (const float* value = vmap->value(p)) points.push_back(value[0]);
    return points;
}

class EditNames : public testing::TestWithParam<bool> {};

TEST_P(EditNames, EachValueReachesTheMapOfTheNameItWasPassedWith)
{
    Host host;
    host.recordCalls = GetParam();
    standin::Object object;
    object.points.assign(std::size(kNames), {0.0f, 0.0f, 0.0f});
    host.select({host.addObject(std::move(object))});
    const ServerRecord server{"CommandSequence", "writer", WriteFromOneBuffer, nullptr};

    EXPECT_EQ(host.activate(server), AFUNC_OK);
    EXPECT_TRUE(host.violations.empty()) << host.violations.front();
    EXPECT_EQ(host.count(Op::PntVMap), std::size(kNames));
    EXPECT_THAT(WrittenPoints(host, "viewport"), ElementsAre(0.0f, 3.0f));
    EXPECT_THAT(WrittenPoints(host, "viewpor"), ElementsAre(1.0f));
    EXPECT_THAT(WrittenPoints(host, "viewport2"), ElementsAre(2.0f));
    EXPECT_THAT(WrittenPoints(host, "uv"), ElementsAre(4.0f));
    EXPECT_EQ(host.objects[0].vmaps.size(), 4u);

    std::vector<std::string> recorded;
    for (const auto& call : host.calls)
        if (call.op == Op::PntVMap) recorded.push_back(call.text);
    if (GetParam())
        EXPECT_THAT(recorded, ElementsAre("viewport", "viewpor", "viewport2", "viewport", "uv"));
    else
        EXPECT_TRUE(host.calls.empty()) << "calls kept with recordCalls off";
}

INSTANTIATE_TEST_SUITE_P(Recording, EditNames, testing::Bool(),
                         [](const auto& p) { return p.param ? "CallsKept" : "CallsCounted"; });

}  // namespace
