// The stand-in host's records as a module meets them, one row for every
// member lwhost_records.h lists (their offsets and sizes are pinned where
// the list is): at the host's offset, the host's own function where the
// module calls, a trap naming the member where it must not, a host's value
// in the data; and a module built against a wrong layout caught at its
// first stray call.
#include "lwhost.h"
#include "records.hpp"
#include "test_scene.hpp"
#include "validator.hpp"

#include <gmock/gmock.h>

#include <cstring>
#include <functional>
#include <map>
#include <type_traits>

namespace {

using testing::HasSubstr;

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

// The record a member belongs to, as the module got it.
template <class Record>
const unsigned char* RecordBytes(const Records& r)
{
    const void* record = nullptr;
    if constexpr (std::is_same_v<Record, LWMessageFuncs>) record = r.messages;
    else if constexpr (std::is_same_v<Record, LWSceneInfo>) record = r.scene;
    else if constexpr (std::is_same_v<Record, LWObjectInfo>) record = r.objects;
    else if constexpr (std::is_same_v<Record, LWInterfaceInfo>) record = r.ui;
    else if constexpr (std::is_same_v<Record, LWViewportInfo>) record = r.view;
    else if constexpr (std::is_same_v<Record, LWMeshInfo>) record = r.mesh;
    else if constexpr (std::is_same_v<Record, LWModCommand>) record = r.command;
    else record = r.edit;
    return static_cast<const unsigned char*>(record);
}

template <class F>
struct Zeros;

// Calls f with a zero for every argument; the result, or a zero for none.
template <class R, class... A>
struct Zeros<R (*)(A...)> {
    static auto call(R (*f)(A...))
    {
        if constexpr (std::is_void_v<R>) {
            f(A{}...);
            return 0;
        } else {
            return f(A{}...);
        }
    }
};

// The host's value in each data member, as a module would find it in the
// scene every row runs in: one selected three-point object, a 1920 x 1080
// render. Each data member the list names has its check here.
using ValueCheck = std::function<void(const Records&)>;
const std::map<std::string, ValueCheck, std::less<>> kHostValues = {
    {"LWSceneInfo.name", [](const Records& r) { EXPECT_NE(r.scene->name, nullptr); }},
    {"LWSceneInfo.filename",
     [](const Records& r) {
         ASSERT_NE(r.scene->filename, nullptr);
         EXPECT_GT(std::strlen(r.scene->filename), 0u);
     }},
    {"LWSceneInfo.numPoints", [](const Records& r) { EXPECT_EQ(r.scene->numPoints, 3); }},
    {"LWSceneInfo.numPolygons", [](const Records& r) { EXPECT_GE(r.scene->numPolygons, 0); }},
    {"LWSceneInfo.renderType", [](const Records& r) { EXPECT_GE(r.scene->renderType, 0); }},
    {"LWSceneInfo.renderOpts", [](const Records& r) { EXPECT_GE(r.scene->renderOpts, 0); }},
    {"LWSceneInfo.frameStart", [](const Records& r) { EXPECT_LE(r.scene->frameStart, r.scene->frameEnd); }},
    {"LWSceneInfo.frameEnd", [](const Records& r) { EXPECT_GE(r.scene->frameEnd, r.scene->frameStart); }},
    {"LWSceneInfo.frameStep", [](const Records& r) { EXPECT_GE(r.scene->frameStep, 1); }},
    {"LWSceneInfo.framesPerSecond", [](const Records& r) { EXPECT_GT(r.scene->framesPerSecond, 0.0); }},
    {"LWSceneInfo.frameWidth", [](const Records& r) { EXPECT_EQ(r.scene->frameWidth, 1920); }},
    {"LWSceneInfo.frameHeight", [](const Records& r) { EXPECT_EQ(r.scene->frameHeight, 1080); }},
    {"LWSceneInfo.pixelAspect", [](const Records& r) { EXPECT_EQ(r.scene->pixelAspect, 1.0); }},
    {"LWSceneInfo.minSamplesPerPixel", [](const Records& r) { EXPECT_GE(r.scene->minSamplesPerPixel, 1); }},
    {"LWSceneInfo.maxSamplesPerPixel",
     [](const Records& r) { EXPECT_GE(r.scene->maxSamplesPerPixel, r.scene->minSamplesPerPixel); }},
    {"LWSceneInfo.limitedRegion",
     [](const Records& r) { EXPECT_THAT(r.scene->limitedRegion, testing::ElementsAre(0, 0, 1920, 1080)); }},
    {"LWSceneInfo.recursionDepth", [](const Records& r) { EXPECT_GE(r.scene->recursionDepth, 0); }},
    {"LWInterfaceInfo.curTime", [](const Records& r) { EXPECT_EQ(r.ui->curTime, 0.0); }},
    {"LWInterfaceInfo.selItems",
     [](const Records& r) {
         ASSERT_NE(r.ui->selItems, nullptr);
         EXPECT_NE(r.ui->selItems[0], nullptr);
         EXPECT_EQ(r.ui->selItems[1], nullptr);
     }},
    {"LWInterfaceInfo.previewStart", [](const Records& r) { EXPECT_LE(r.ui->previewStart, r.ui->previewEnd); }},
    {"LWInterfaceInfo.previewEnd", [](const Records& r) { EXPECT_GE(r.ui->previewEnd, r.ui->previewStart); }},
    {"LWInterfaceInfo.previewStep", [](const Records& r) { EXPECT_GE(r.ui->previewStep, 1); }},
    {"LWInterfaceInfo.dynaUpdate", [](const Records& r) { EXPECT_GE(r.ui->dynaUpdate, 0); }},
    {"LWViewportInfo.numViewports", [](const Records& r) { EXPECT_EQ(r.view->numViewports, 4); }},
    {"LWMeshInfo.priv", [](const Records& r) { EXPECT_NE(r.mesh->priv, nullptr); }},
    {"LWModCommand.data", [](const Records& r) { EXPECT_NE(r.command->data, nullptr); }},
    {"LWModCommand.argument", [](const Records& r) { EXPECT_NE(r.command->argument, nullptr); }},
    {"MeshEditOp.state", [](const Records& r) { EXPECT_NE(r.edit->state, nullptr); }},
    {"MeshEditOp.layerNum", [](const Records& r) { EXPECT_EQ(r.edit->layerNum, 1); }},
};

// What one row finds at the member's offset in the record the host handed
// out: the checks run inside the activation, the trap's report after it.
template <class Record, class T, standin::Use use, standin::detail::MemberName name>
void CheckMember(const Records& r, size_t offset)
{
    using standin::Use;
    if constexpr (use == Use::Read || use == Use::Unread) {
        const auto check = kHostValues.find(name.text);
        if (check == kHostValues.end()) ADD_FAILURE() << name.text << ": no check of the host's value";
        else check->second(r);
    } else {
        T f;
        std::memcpy(&f, RecordBytes<Record>(r) + offset, sizeof f);
        ASSERT_NE(f, nullptr);
        const T trap = standin::detail::Trap<name, T>::call;
        if constexpr (use == Use::NotCalled) {
            ASSERT_EQ(f, trap);
            EXPECT_EQ(Zeros<T>::call(f), decltype(Zeros<T>::call(f)){});
        } else {
            EXPECT_NE(f, trap);
        }
    }
}

struct MemberRow {
    std::string name;  // record.member
    standin::Use use;
    std::function<void(const Records&)> check;
};

void PrintTo(const MemberRow& row, std::ostream* out) { *out << row.name; }

#define QK_ROW(record, member, offset, use)                                                  \
    MemberRow{#record "." #member, standin::Use::use, [](const Records& r) {                  \
                  using T = decltype(record::member);                                         \
                  CheckMember<record, T, standin::Use::use, #record "." #member>(r, offset); \
              }},
#define QK_RECORD_ROWS(record, size, whole) QK_MEMBERS_##record(QK_ROW)
const MemberRow kMemberRows[] = {QK_HOST_RECORDS(QK_RECORD_ROWS)};
#undef QK_RECORD_ROWS
#undef QK_ROW

class HostRecordMember : public testing::TestWithParam<MemberRow> {};

TEST_P(HostRecordMember, HoldsWhatTheModuleMayUse)
{
    standin::Host host;
    host.select({qktest::AddThreePointObject(host)});
    host.frameWidth = 1920;
    host.frameHeight = 1080;
    const auto violations = RunInActivation(GetParam().check, host);
    if (GetParam().use == standin::Use::NotCalled) {
        // The one call through it is reported, naming the member.
        ASSERT_EQ(violations.size(), 1u);
        EXPECT_EQ(violations[0].rfind(GetParam().name + ":", 0), 0u) << violations[0];
    } else {
        EXPECT_THAT(violations, testing::IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(EveryListedMember, HostRecordMember, testing::ValuesIn(kMemberRows), [](const auto& p) {
    std::string name = p.param.name;
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
});

// The command's context is no function, but a module reading the record at
// the wrong offset calls it as one (the old layout's editBegin sits there).
TEST(HostRecords, TheCommandContextCalledAsAFunctionIsReported)
{
    standin::Host host;
    host.select({qktest::AddThreePointObject(host)});
    const auto violations = RunInActivation(
        [](const Records& r) { reinterpret_cast<MeshEditOp* (*)(int, int, int)>(r.command->data)(0, 0, 0); }, host);
    ASSERT_EQ(violations.size(), 1u);
    EXPECT_EQ(violations[0].rfind("LWModCommand.data", 0), 0u) << violations[0];
}

TEST(HostRecords, TheFunctionsTheModuleCallsAnswerForTheScene)
{
    standin::Host host;
    host.select({qktest::AddThreePointObject(host)});
    const auto violations = RunInActivation(
        [](const Records& r) {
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
