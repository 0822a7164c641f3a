// The command's activation: version check, Layout check, service lookups and
// the one mesh edit, as the host sees them.
#include "test_scene.hpp"

#include <gmock/gmock.h>

namespace {

using qktest::ModuleTest;
using standin::Op;
using testing::ElementsAre;

std::vector<std::string> LookedUp(const standin::Host& host)
{
    std::vector<std::string> names;
    for (const auto& call : host.calls)
        if (call.op == Op::Lookup) names.push_back(call.text);
    return names;
}

class WrongVersion : public ModuleTest, public testing::WithParamInterface<int> {};

TEST_P(WrongVersion, IsRefusedBeforeAnyLookup)
{
    EXPECT_EQ(run(GetParam()), AFUNC_BADVERSION);
    EXPECT_TRUE(host.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Versions, WrongVersion, testing::Values(0, 2, 4, -3, 300));

class NotLayout : public ModuleTest, public testing::WithParamInterface<uint64_t> {};

TEST_P(NotLayout, ShowsTheErrorAndBeginsNoEdit)
{
    host.systemId = GetParam();
    EXPECT_EQ(run(), AFUNC_OK);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_TRUE(host.messages[0].error);
    EXPECT_EQ(host.messages[0].line1, "Ieek! ");
    EXPECT_EQ(host.messages[0].line2, "Plugin to be suposed to run in layout");
    EXPECT_THAT(LookedUp(host), ElementsAre(LWSYSTEMID_GLOBAL, LWMESSAGEFUNCS_GLOBAL));
    EXPECT_EQ(host.count(Op::EditBegin), 0u);
}

INSTANTIATE_TEST_SUITE_P(ProgramTypes, NotLayout,
                         testing::Values(0x10000000u, 0x20000000u, 0x40000000u, 0x80000000u,
                                         0xF0000000u, 0x30000007u, 0xFFFFFFFFFFFFFFFFull));

class Layout : public ModuleTest, public testing::WithParamInterface<uint64_t> {};

TEST_P(Layout, GoesOnToTheEdit)
{
    host.systemId = GetParam();
    EXPECT_EQ(run(), AFUNC_OK);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.count(Op::EditBegin), 1u);
    EXPECT_EQ(host.count(Op::Done), 1u);
}

// Only the low 32 bits of the value count.
INSTANTIATE_TEST_SUITE_P(ProgramTypes, Layout,
                         testing::Values(0u, 1u, 0x0FFFFFFFu, 0xF000000000000000ull,
                                         0xFFFFFFFF0FFFFFFFull));

TEST_F(ModuleTest, FirstRunLooksUpEveryServiceInOrderThenEditsOnce)
{
    EXPECT_EQ(run(), AFUNC_OK);
    EXPECT_THAT(LookedUp(host), ElementsAre(LWSYSTEMID_GLOBAL, LWMESSAGEFUNCS_GLOBAL, LWSCENEINFO_GLOBAL,
                                            LWOBJECTINFO_GLOBAL, LWVIEWPORTINFO_GLOBAL,
                                            LWINTERFACEINFO_GLOBAL));
    for (const auto& call : host.calls) {
        if (call.op == Op::Lookup) {
            EXPECT_EQ(call.a, GFUSE_TRANSIENT) << call.text;
        }
    }
    const std::vector<Op> ops = host.opSequence();
    const auto begin = std::find(ops.begin(), ops.end(), Op::EditBegin);
    ASSERT_NE(begin, ops.end());
    EXPECT_EQ(std::count(ops.begin(), begin, Op::Lookup), 6);
    EXPECT_EQ(ops.back(), Op::Done);
    const auto& editBegin = host.calls[static_cast<size_t>(begin - ops.begin())];
    EXPECT_EQ(editBegin.a, 0);
    EXPECT_EQ(editBegin.b, 0);
    EXPECT_EQ(editBegin.c, OPSEL_GLOBAL);
    EXPECT_EQ(host.calls.back().a, EDERR_NONE);
    EXPECT_EQ(host.calls.back().b, 0);
}

TEST_F(ModuleTest, LaterRunsLookUpTheInterfaceServiceNoMore)
{
    run();
    host.clearRecords();
    run();
    EXPECT_THAT(LookedUp(host), ElementsAre(LWSYSTEMID_GLOBAL, LWMESSAGEFUNCS_GLOBAL, LWSCENEINFO_GLOBAL,
                                            LWOBJECTINFO_GLOBAL, LWVIEWPORTINFO_GLOBAL));
    EXPECT_EQ(host.count(Op::Done), 1u);
}

TEST_F(ModuleTest, AMissingInterfaceServiceIsAskedForAgainNextTime)
{
    host.faults.missingServices = {LWINTERFACEINFO_GLOBAL};
    run();
    EXPECT_EQ(host.count(Op::EditBegin), 0u);
    host.faults.missingServices.clear();
    host.clearRecords();
    run();
    EXPECT_EQ(host.lookups(LWINTERFACEINFO_GLOBAL), 1u);
    EXPECT_EQ(host.count(Op::Done), 1u);
}

TEST_F(ModuleTest, NullEditMeansNoPassAndNoDone)
{
    host.faults.editBeginNull = true;
    EXPECT_EQ(run(), AFUNC_OK);
    EXPECT_EQ(host.count(Op::EditBegin), 1u);
    EXPECT_EQ(host.count(Op::Done), 0u);
    EXPECT_EQ(host.count(Op::MeshInfo), 0u);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(ModuleTest, MissingViewportServiceShowsTheInfoAndCallsNothingOfIt)
{
    host.faults.missingServices = {LWVIEWPORTINFO_GLOBAL};
    EXPECT_EQ(run(), AFUNC_OK);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_FALSE(host.messages[0].error);
    EXPECT_EQ(host.messages[0].line1, "Bullshit");
    EXPECT_EQ(host.messages[0].line2, "Generator");
    for (Op op : {Op::ViewType, Op::ViewRect, Op::ViewProject, Op::EditBegin, Op::Done})
        EXPECT_EQ(host.count(op), 0u) << standin::OpName(op);
}

struct MissingService {
    const char* service;
    bool userIsTold;
    friend void PrintTo(const MissingService& m, std::ostream* out) { *out << m.service; }
};

class MissingServiceTest : public ModuleTest, public testing::WithParamInterface<MissingService> {};

TEST_P(MissingServiceTest, GivesNoEditAndNoCrash)
{
    host.faults.missingServices = {GetParam().service};
    EXPECT_EQ(run(), AFUNC_OK);
    EXPECT_EQ(host.count(Op::EditBegin), 0u);
    if (GetParam().userIsTold) {
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_TRUE(host.messages[0].error);
        EXPECT_EQ(host.messages[0].line2, GetParam().service);
    } else {
        EXPECT_TRUE(host.messages.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Services, MissingServiceTest,
    testing::Values(MissingService{LWMESSAGEFUNCS_GLOBAL, false},
                    MissingService{LWSCENEINFO_GLOBAL, true},
                    MissingService{LWOBJECTINFO_GLOBAL, true},
                    MissingService{LWINTERFACEINFO_GLOBAL, true}),
    [](const auto& p) {
        std::string name = p.param.service;
        std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
        return name;
    });

TEST_F(ModuleTest, AHostWithNoServicesAtAllGetsNoEdit)
{
    host.faults.missingServices = {LWSYSTEMID_GLOBAL, LWMESSAGEFUNCS_GLOBAL, LWSCENEINFO_GLOBAL,
                                   LWOBJECTINFO_GLOBAL, LWVIEWPORTINFO_GLOBAL,
                                   LWINTERFACEINFO_GLOBAL};
    EXPECT_EQ(run(), AFUNC_OK);
    EXPECT_EQ(host.count(Op::EditBegin), 0u);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(ModuleTest, ANullCommandRecordGetsNoEdit)
{
    EXPECT_EQ(host.activate(running->server(), LWMODCOMMAND_VERSION, nullptr), AFUNC_OK);
    EXPECT_EQ(host.count(Op::MeshInfo), 0u);
}

}  // namespace
