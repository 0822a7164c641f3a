// The host's records as our declarations lay them out, against the offsets
// and sizes of the host's published layouts; and the stand-in host's records
// as a module meets them: traps in every member the module must not call,
// host values in the data members, and a module built against a wrong
// layout caught at its first stray call.
#include "lwhost.h"
#include "test_scene.hpp"
#include "validator.hpp"

#include <gmock/gmock.h>

#include <cstring>
#include <functional>

namespace {

using testing::HasSubstr;

// ---- offsets ----

struct Member {
    const char* record;
    const char* member;
    size_t declared;  // offsetof in our declarations
    size_t host;      // the host's offset
};

void PrintTo(const Member& m, std::ostream* out) { *out << m.record << "." << m.member; }

#define AT(record, member, offset) Member{#record, #member, offsetof(record, member), offset}

// Every member the sheet of the host's layouts lists, in its order.
const Member kMembers[] = {
    AT(ModuleDescriptor, sysSync, 0), AT(ModuleDescriptor, sysVersion, 4),
    AT(ModuleDescriptor, sysMachine, 8), AT(ModuleDescriptor, startup, 16),
    AT(ModuleDescriptor, shutdown, 24), AT(ModuleDescriptor, serverDefs, 32),
    AT(ServerRecord, className, 0), AT(ServerRecord, name, 8), AT(ServerRecord, activate, 16),
    AT(ServerRecord, tagInfo, 24),
    AT(LWMessageFuncs, info, 0), AT(LWMessageFuncs, error, 8), AT(LWMessageFuncs, warning, 16),
    AT(LWMessageFuncs, okCancel, 24), AT(LWMessageFuncs, yesNo, 32), AT(LWMessageFuncs, yesNoCan, 40),
    AT(LWMessageFuncs, yesNoAll, 48),
    AT(LWSceneInfo, name, 0), AT(LWSceneInfo, filename, 8), AT(LWSceneInfo, numPoints, 16),
    AT(LWSceneInfo, numPolygons, 20), AT(LWSceneInfo, renderType, 24), AT(LWSceneInfo, renderOpts, 28),
    AT(LWSceneInfo, frameStart, 32), AT(LWSceneInfo, frameEnd, 36), AT(LWSceneInfo, frameStep, 40),
    AT(LWSceneInfo, framesPerSecond, 48), AT(LWSceneInfo, frameWidth, 56), AT(LWSceneInfo, frameHeight, 60),
    AT(LWSceneInfo, pixelAspect, 64), AT(LWSceneInfo, minSamplesPerPixel, 72),
    AT(LWSceneInfo, maxSamplesPerPixel, 76), AT(LWSceneInfo, limitedRegion, 80),
    AT(LWSceneInfo, recursionDepth, 96),
    AT(LWObjectInfo, filename, 0), AT(LWObjectInfo, numPoints, 8), AT(LWObjectInfo, numPolygons, 16),
    AT(LWObjectInfo, shadowOpts, 24), AT(LWObjectInfo, dissolve, 32), AT(LWObjectInfo, meshInfo, 40),
    AT(LWObjectInfo, flags, 48), AT(LWObjectInfo, fog, 56), AT(LWObjectInfo, dispMap, 64),
    AT(LWObjectInfo, clipMap, 72), AT(LWObjectInfo, patchLevel, 80), AT(LWObjectInfo, metaballRes, 88),
    AT(LWInterfaceInfo, curTime, 0), AT(LWInterfaceInfo, selItems, 8), AT(LWInterfaceInfo, itemFlags, 16),
    AT(LWInterfaceInfo, previewStart, 24), AT(LWInterfaceInfo, previewEnd, 28),
    AT(LWInterfaceInfo, previewStep, 32), AT(LWInterfaceInfo, dynaUpdate, 36),
    AT(LWInterfaceInfo, schemaPos, 40), AT(LWInterfaceInfo, itemVis, 48),
    AT(LWViewportInfo, numViewports, 0), AT(LWViewportInfo, type, 8), AT(LWViewportInfo, flags, 16),
    AT(LWViewportInfo, pos, 24), AT(LWViewportInfo, xfrm, 32), AT(LWViewportInfo, clip, 40),
    AT(LWViewportInfo, rect, 48), AT(LWViewportInfo, viewLevel, 56), AT(LWViewportInfo, projection, 64),
    AT(LWViewportInfo, modelview, 72), AT(LWViewportInfo, project, 80), AT(LWViewportInfo, unproject, 88),
    AT(LWViewportInfo, pixelSize, 96), AT(LWViewportInfo, handleSize, 104), AT(LWViewportInfo, gridSize, 112),
    AT(LWViewportInfo, viewItem, 120), AT(LWViewportInfo, gridType, 128), AT(LWViewportInfo, viewPicking, 136),
    AT(LWViewportInfo, hoverIndex, 144), AT(LWViewportInfo, bgImage, 152),
    AT(LWViewportInfo, handleSmoothing, 160),
    AT(LWMeshInfo, priv, 0), AT(LWMeshInfo, destroy, 8), AT(LWMeshInfo, numPoints, 16),
    AT(LWMeshInfo, numPolygons, 24), AT(LWMeshInfo, scanPoints, 32), AT(LWMeshInfo, scanPolys, 40),
    AT(LWMeshInfo, pntBasePos, 48), AT(LWMeshInfo, pntOtherPos, 56), AT(LWMeshInfo, pntVLookup, 64),
    AT(LWMeshInfo, pntVSelect, 72), AT(LWMeshInfo, pntVGet, 80), AT(LWMeshInfo, polType, 88),
    AT(LWMeshInfo, polSize, 96), AT(LWMeshInfo, polVertex, 104), AT(LWMeshInfo, polTag, 112),
    AT(LWMeshInfo, pntVPGet, 120), AT(LWMeshInfo, polFlags, 128), AT(LWMeshInfo, pntVIDGet, 136),
    AT(LWMeshInfo, pntVPIDGet, 144),
    AT(LWModCommand, data, 0), AT(LWModCommand, argument, 8), AT(LWModCommand, lookup, 16),
    AT(LWModCommand, execute, 24), AT(LWModCommand, editBegin, 32), AT(LWModCommand, evaluate, 40),
    AT(MeshEditOp, state, 0), AT(MeshEditOp, layerNum, 8), AT(MeshEditOp, done, 16),
    AT(MeshEditOp, pointCount, 24), AT(MeshEditOp, polyCount, 32), AT(MeshEditOp, pointScan, 40),
    AT(MeshEditOp, polyScan, 48), AT(MeshEditOp, pointInfo, 56), AT(MeshEditOp, polyInfo, 64),
    AT(MeshEditOp, polyNormal, 72), AT(MeshEditOp, addPoint, 80), AT(MeshEditOp, addFace, 88),
    AT(MeshEditOp, addCurve, 96), AT(MeshEditOp, addQuad, 104), AT(MeshEditOp, addTri, 112),
    AT(MeshEditOp, addPatch, 120), AT(MeshEditOp, remPoint, 128), AT(MeshEditOp, remPoly, 136),
    AT(MeshEditOp, pntMove, 144), AT(MeshEditOp, polSurf, 152), AT(MeshEditOp, polPnts, 160),
    AT(MeshEditOp, polFlag, 168), AT(MeshEditOp, polTag, 176), AT(MeshEditOp, pntVMap, 184),
};

#undef AT

class HostOffset : public testing::TestWithParam<Member> {};

TEST_P(HostOffset, IsTheHosts) { EXPECT_EQ(GetParam().declared, GetParam().host); }

INSTANTIATE_TEST_SUITE_P(Sheet, HostOffset, testing::ValuesIn(kMembers), [](const auto& p) {
    return std::string(p.param.record) + "_" + p.param.member;
});

struct Size {
    const char* record;
    size_t declared;
    size_t host;
    bool exact;  // the sheet gives the whole size; else only where it stops
};

TEST(HostRecordSize, IsTheHostsOrReachesPastTheLastListedMember)
{
    const Size sizes[] = {
        {"ModuleDescriptor", sizeof(ModuleDescriptor), 40, true},
        {"ServerRecord", sizeof(ServerRecord), 32, true},
        {"LWViewportInfo", sizeof(LWViewportInfo), 168, true},
        {"LWModCommand", sizeof(LWModCommand), 48, true},
        {"LWMessageFuncs", sizeof(LWMessageFuncs), 56, false},
        {"LWSceneInfo", sizeof(LWSceneInfo), 100, false},
        {"LWObjectInfo", sizeof(LWObjectInfo), 96, false},
        {"LWInterfaceInfo", sizeof(LWInterfaceInfo), 56, false},
        {"LWMeshInfo", sizeof(LWMeshInfo), 152, false},
        {"MeshEditOp", sizeof(MeshEditOp), 192, false},
    };
    for (const Size& s : sizes) {
        if (s.exact) EXPECT_EQ(s.declared, s.host) << s.record;
        else EXPECT_GE(s.declared, s.host) << s.record;
    }
}

// The names and numbers the host knows its services and views by; everything
// else uses the constants.
TEST(HostConstants, AreTheHosts)
{
    EXPECT_STREQ(LWSYSTEMID_GLOBAL, "System ID");
    EXPECT_STREQ(LWMESSAGEFUNCS_GLOBAL, "Info Messages 3");
    EXPECT_STREQ(LWSCENEINFO_GLOBAL, "LW Scene Info 10");
    EXPECT_STREQ(LWOBJECTINFO_GLOBAL, "LW Object Info 10");
    EXPECT_STREQ(LWVIEWPORTINFO_GLOBAL, "LW Viewport Info 7");
    EXPECT_STREQ(LWINTERFACEINFO_GLOBAL, "LW Interface Info 7");
    const std::pair<int, int> views[] = {
        {LVVIEWT_TOP, 1}, {LVVIEWT_BOTTOM, 2}, {LVVIEWT_BACK, 3}, {LVVIEWT_FRONT, 4}, {LVVIEWT_RIGHT, 5},
        {LVVIEWT_LEFT, 6}, {LVVIEWT_PERSPECTIVE, 7}, {LVVIEWT_CAMERA, 9}};
    for (const auto& [constant, number] : views) EXPECT_EQ(constant, number);
    EXPECT_EQ(LWVMAP_TXUV, 0x54585556u);
    EXPECT_EQ(LWSYS_TYPEBITS, 0xF0000000u);
    EXPECT_EQ(AFUNC_OK, 0);
    EXPECT_EQ(AFUNC_BADVERSION, 1);
    EXPECT_EQ(GFUSE_TRANSIENT, 0);
}

// ---- the stand-in host's records, as a module meets them ----

// What a test's own command gets from the host in one activation.
struct Records {
    const LWMessageFuncs* messages;
    const LWSceneInfo* scene;
    const LWObjectInfo* objects;
    const LWInterfaceInfo* ui;
    const LWViewportInfo* view;
    LWModCommand* command;
    LWMeshInfoID mesh;
    MeshEditOp* edit;
};

std::function<void(const Records&)> gBody;

int RunBody(int version, GlobalFunc* global, void* local, void*)
{
    if (version != LWMODCOMMAND_VERSION) return AFUNC_BADVERSION;
    Records r{};
    r.messages = static_cast<const LWMessageFuncs*>(global(LWMESSAGEFUNCS_GLOBAL, GFUSE_TRANSIENT));
    r.scene = static_cast<const LWSceneInfo*>(global(LWSCENEINFO_GLOBAL, GFUSE_TRANSIENT));
    r.objects = static_cast<const LWObjectInfo*>(global(LWOBJECTINFO_GLOBAL, GFUSE_TRANSIENT));
    r.ui = static_cast<const LWInterfaceInfo*>(global(LWINTERFACEINFO_GLOBAL, GFUSE_TRANSIENT));
    r.view = static_cast<const LWViewportInfo*>(global(LWVIEWPORTINFO_GLOBAL, GFUSE_TRANSIENT));
    r.command = static_cast<LWModCommand*>(local);
    r.edit = r.command->editBegin(0, 0, OPSEL_GLOBAL);
    r.mesh = r.objects->meshInfo(r.ui->selItems[0], 1);
    gBody(r);
    r.mesh->destroy(r.mesh);
    r.edit->done(r.edit->state, EDERR_NONE, 0);
    return AFUNC_OK;
}

const ServerRecord kBodyServer = {"CommandSequence", "body", RunBody, nullptr};

std::vector<std::string> RunInActivation(std::function<void(const Records&)> body, standin::Host& host)
{
    gBody = std::move(body);
    host.activate(kBodyServer);
    gBody = nullptr;
    return host.violations;
}

struct StrayCall {
    const char* member;
    std::function<void(const Records&)> call;
};

void PrintTo(const StrayCall& c, std::ostream* out) { *out << c.member; }

class Trap : public testing::TestWithParam<StrayCall> {};

TEST_P(Trap, NamesTheMemberCalled)
{
    standin::Host host;
    host.select({qktest::AddThreePointObject(host)});
    const auto violations = RunInActivation(GetParam().call, host);
    ASSERT_EQ(violations.size(), 1u);
    EXPECT_EQ(violations[0].rfind(GetParam().member, 0), 0u) << violations[0];
}

// One call through every member the module has no business calling.
const StrayCall kStrayCalls[] = {
    {"LWMessageFuncs.warning", [](const Records& r) { r.messages->warning("a", "b"); }},
    {"LWMessageFuncs.okCancel", [](const Records& r) { EXPECT_EQ(r.messages->okCancel("t", "a", "b"), 0); }},
    {"LWMessageFuncs.yesNo", [](const Records& r) { r.messages->yesNo("t", "a", "b"); }},
    {"LWMessageFuncs.yesNoCan", [](const Records& r) { r.messages->yesNoCan("t", "a", "b"); }},
    {"LWMessageFuncs.yesNoAll", [](const Records& r) { r.messages->yesNoAll("t", "a", "b"); }},
    {"LWObjectInfo.filename", [](const Records& r) { EXPECT_EQ(r.objects->filename(r.ui->selItems[0]), nullptr); }},
    {"LWObjectInfo.numPoints", [](const Records& r) { r.objects->numPoints(r.ui->selItems[0]); }},
    {"LWObjectInfo.numPolygons", [](const Records& r) { r.objects->numPolygons(r.ui->selItems[0]); }},
    {"LWObjectInfo.shadowOpts", [](const Records& r) { r.objects->shadowOpts(r.ui->selItems[0]); }},
    {"LWObjectInfo.dissolve", [](const Records& r) { r.objects->dissolve(r.ui->selItems[0], 0.0); }},
    {"LWObjectInfo.flags", [](const Records& r) { r.objects->flags(r.ui->selItems[0]); }},
    {"LWObjectInfo.fog", [](const Records& r) { r.objects->fog(r.ui->selItems[0], 0.0); }},
    {"LWObjectInfo.dispMap", [](const Records& r) { r.objects->dispMap(r.ui->selItems[0]); }},
    {"LWObjectInfo.clipMap", [](const Records& r) { r.objects->clipMap(r.ui->selItems[0]); }},
    {"LWObjectInfo.patchLevel", [](const Records& r) { int a = 0, b = 0; r.objects->patchLevel(r.ui->selItems[0], &a, &b); }},
    {"LWObjectInfo.metaballRes", [](const Records& r) { double a = 0, b = 0; r.objects->metaballRes(r.ui->selItems[0], &a, &b); }},
    {"LWInterfaceInfo.itemFlags", [](const Records& r) { r.ui->itemFlags(r.ui->selItems[0]); }},
    {"LWInterfaceInfo.schemaPos", [](const Records& r) { double x = 0, y = 0; r.ui->schemaPos(r.ui->selItems[0], &x, &y); }},
    {"LWInterfaceInfo.itemVis", [](const Records& r) { r.ui->itemVis(r.ui->selItems[0]); }},
    {"LWViewportInfo.flags", [](const Records& r) { r.view->flags(0); }},
    {"LWViewportInfo.pos", [](const Records& r) { LWDVector at{}; r.view->pos(0, at); }},
    {"LWViewportInfo.xfrm", [](const Records& r) { double m[9]{}; r.view->xfrm(0, m); }},
    {"LWViewportInfo.clip", [](const Records& r) { double a = 0, b = 0; r.view->clip(0, &a, &b); }},
    {"LWViewportInfo.viewLevel", [](const Records& r) { r.view->viewLevel(0); }},
    {"LWViewportInfo.projection", [](const Records& r) { LWDMatrix4 a{}, b{}; r.view->projection(0, a, b); }},
    {"LWViewportInfo.modelview", [](const Records& r) { LWDMatrix4 a{}, b{}; r.view->modelview(0, a, b); }},
    {"LWViewportInfo.unproject", [](const Records& r) { LWDVector w{}; r.view->unproject(0, 1, 2, 3, w); }},
    {"LWViewportInfo.pixelSize", [](const Records& r) { LWDVector w{}; r.view->pixelSize(0, 1.0, w); }},
    {"LWViewportInfo.handleSize", [](const Records& r) { r.view->handleSize(0); }},
    {"LWViewportInfo.gridSize", [](const Records& r) { r.view->gridSize(0); }},
    {"LWViewportInfo.viewItem", [](const Records& r) { r.view->viewItem(0); }},
    {"LWViewportInfo.gridType", [](const Records& r) { r.view->gridType(0); }},
    {"LWViewportInfo.viewPicking", [](const Records& r) { r.view->viewPicking(0); }},
    {"LWViewportInfo.hoverIndex", [](const Records& r) { double c[2]{}; r.view->hoverIndex(c); }},
    {"LWViewportInfo.bgImage", [](const Records& r) { double a{}, b{}, c{}, d{}; r.view->bgImage(0, &a, &b, &c, &d); }},
    {"LWViewportInfo.handleSmoothing", [](const Records& r) { r.view->handleSmoothing(0); }},
    {"LWMeshInfo.numPolygons", [](const Records& r) { r.mesh->numPolygons(r.mesh); }},
    {"LWMeshInfo.scanPolys", [](const Records& r) { r.mesh->scanPolys(r.mesh, nullptr, nullptr); }},
    {"LWMeshInfo.pntBasePos", [](const Records& r) { LWFVector p{}; r.mesh->pntBasePos(r.mesh, nullptr, p); }},
    {"LWMeshInfo.pntVLookup", [](const Records& r) { r.mesh->pntVLookup(r.mesh, LWVMAP_TXUV, "viewport"); }},
    {"LWMeshInfo.pntVSelect", [](const Records& r) { r.mesh->pntVSelect(r.mesh, nullptr); }},
    {"LWMeshInfo.pntVGet", [](const Records& r) { float v[2]{}; r.mesh->pntVGet(r.mesh, nullptr, v); }},
    {"LWMeshInfo.polType", [](const Records& r) { r.mesh->polType(r.mesh, nullptr); }},
    {"LWMeshInfo.polSize", [](const Records& r) { r.mesh->polSize(r.mesh, nullptr); }},
    {"LWMeshInfo.polVertex", [](const Records& r) { r.mesh->polVertex(r.mesh, nullptr, 0); }},
    {"LWMeshInfo.polTag", [](const Records& r) { r.mesh->polTag(r.mesh, nullptr, 0); }},
    {"LWMeshInfo.pntVPGet", [](const Records& r) { float v[2]{}; r.mesh->pntVPGet(r.mesh, nullptr, nullptr, v); }},
    {"LWMeshInfo.polFlags", [](const Records& r) { r.mesh->polFlags(r.mesh, nullptr); }},
    {"LWMeshInfo.pntVIDGet", [](const Records& r) { float v[2]{}; r.mesh->pntVIDGet(r.mesh, nullptr, v, nullptr); }},
    {"LWMeshInfo.pntVPIDGet", [](const Records& r) { float v[2]{}; r.mesh->pntVPIDGet(r.mesh, nullptr, nullptr, v, nullptr); }},
    {"LWModCommand.data", [](const Records& r) { reinterpret_cast<MeshEditOp* (*)(int, int, int)>(r.command->data)(0, 0, 0); }},
    {"LWModCommand.lookup", [](const Records& r) { r.command->lookup(r.command->data, "Quit"); }},
    {"LWModCommand.execute", [](const Records& r) { r.command->execute(r.command->data, 0, 0, nullptr, 0, nullptr); }},
    {"LWModCommand.evaluate", [](const Records& r) { r.command->evaluate(r.command->data, "Quit"); }},
    {"MeshEditOp.pointCount", [](const Records& r) { r.edit->pointCount(r.edit->state, 0, 0); }},
    {"MeshEditOp.polyCount", [](const Records& r) { r.edit->polyCount(r.edit->state, 0, 0); }},
    {"MeshEditOp.pointScan", [](const Records& r) { r.edit->pointScan(r.edit->state, nullptr, nullptr, 0); }},
    {"MeshEditOp.polyScan", [](const Records& r) { r.edit->polyScan(r.edit->state, nullptr, nullptr, 0); }},
    {"MeshEditOp.pointInfo", [](const Records& r) { r.edit->pointInfo(r.edit->state, nullptr); }},
    {"MeshEditOp.polyInfo", [](const Records& r) { r.edit->polyInfo(r.edit->state, nullptr); }},
    {"MeshEditOp.polyNormal", [](const Records& r) { double n[3]{}; r.edit->polyNormal(r.edit->state, nullptr, n); }},
    {"MeshEditOp.addPoint", [](const Records& r) { double p[3]{}; EXPECT_EQ(r.edit->addPoint(r.edit->state, p), nullptr); }},
    {"MeshEditOp.addFace", [](const Records& r) { r.edit->addFace(r.edit->state, "s", 0, nullptr); }},
    {"MeshEditOp.addCurve", [](const Records& r) { r.edit->addCurve(r.edit->state, "s", 0, nullptr, 0); }},
    {"MeshEditOp.addQuad", [](const Records& r) { r.edit->addQuad(r.edit->state, nullptr, nullptr, nullptr, nullptr); }},
    {"MeshEditOp.addTri", [](const Records& r) { r.edit->addTri(r.edit->state, nullptr, nullptr, nullptr); }},
    {"MeshEditOp.addPatch", [](const Records& r) { r.edit->addPatch(r.edit->state, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr); }},
    {"MeshEditOp.remPoint", [](const Records& r) { r.edit->remPoint(r.edit->state, nullptr); }},
    {"MeshEditOp.remPoly", [](const Records& r) { r.edit->remPoly(r.edit->state, nullptr); }},
    {"MeshEditOp.pntMove", [](const Records& r) { const double p[3]{}; r.edit->pntMove(r.edit->state, nullptr, p); }},
    {"MeshEditOp.polSurf", [](const Records& r) { r.edit->polSurf(r.edit->state, nullptr, "s"); }},
    {"MeshEditOp.polPnts", [](const Records& r) { r.edit->polPnts(r.edit->state, nullptr, 0, nullptr); }},
    {"MeshEditOp.polFlag", [](const Records& r) { r.edit->polFlag(r.edit->state, nullptr, 0, 0); }},
    {"MeshEditOp.polTag", [](const Records& r) { r.edit->polTag(r.edit->state, nullptr, 0, "t"); }},
};

INSTANTIATE_TEST_SUITE_P(EveryUnusedMember, Trap, testing::ValuesIn(kStrayCalls), [](const auto& p) {
    std::string name = p.param.member;
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
});

TEST(HostRecords, TheMembersTheModuleUsesAreNoTrapsAndTheDataHoldsHostValues)
{
    standin::Host host;
    host.select({qktest::AddThreePointObject(host)});
    host.frameWidth = 1920;
    host.frameHeight = 1080;
    const auto violations = RunInActivation(
        [](const Records& r) {
            EXPECT_EQ(r.view->numViewports, 4);
            EXPECT_EQ(r.scene->frameWidth, 1920);
            EXPECT_EQ(r.scene->frameHeight, 1080);
            EXPECT_EQ(r.scene->pixelAspect, 1.0);
            EXPECT_GT(r.scene->framesPerSecond, 0.0);
            EXPECT_LE(r.scene->frameStart, r.scene->frameEnd);
            ASSERT_NE(r.scene->name, nullptr);
            ASSERT_NE(r.scene->filename, nullptr);
            EXPECT_GT(std::strlen(r.scene->filename), 0u);
            EXPECT_EQ(r.ui->curTime, 0.0);
            EXPECT_LE(r.ui->previewStart, r.ui->previewEnd);
            EXPECT_EQ(r.edit->layerNum, 1);
            ASSERT_NE(r.command->argument, nullptr);
            EXPECT_EQ(r.mesh->numPoints(r.mesh), 3);
            int left = -1, top = -1, width = -1, height = -1;
            r.view->rect(0, &left, &top, &width, &height);
            EXPECT_GT(width, 0);
        },
        host);
    EXPECT_THAT(violations, testing::IsEmpty());
}

TEST(OldLayoutModule, IsCaughtAtItsFirstCallThroughAWrongOffset)
{
    standin::Host host;
    host.select({qktest::AddThreePointObject(host)});
    qktest::UsePlainView(host);
    standin::RunningModule running(qktest::FixtureFile("fixture_old_layout.p"));
    const standin::ActivationAudit audit(host);
    const int result = running.run(host);
    const auto problems = audit.check(host, LWMODCOMMAND_VERSION, result);
    ASSERT_FALSE(problems.empty());
    // Its editBegin sits where the host keeps the command's context.
    EXPECT_THAT(problems.front(), HasSubstr("LWModCommand.data"));
    EXPECT_EQ(host.objects[0].findVMap(LWVMAP_TXUV, "viewport"), nullptr);
}

}  // namespace
