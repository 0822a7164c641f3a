// The command's activation as the host sees it: the service lookups in
// order, once each, and the one mesh edit. Refusals (another interface
// version, a program other than Layout, a missing service or edit) are rows
// of the fault matrix.
#include "test_scene.hpp"

#include <gmock/gmock.h>

namespace {

using qktest::LookedUp;
using qktest::ModuleTest;
using standin::Op;
using testing::ElementsAre;

// Each test runs the module's activation on the recording host and checks the calls it logged:
// which services were looked up, in what order and as transient, and the mesh edit with its
// closing `done`. A run that finds the interface service keeps it, so later runs skip that lookup.
// A run that misses it makes no edit and asks again next time. `clearRecords` between runs limits
// each check to the latest activation.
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
    // Only the six lookups come before the edit begins; none are made inside it.
    EXPECT_EQ(std::count(ops.begin(), begin, Op::Lookup), 6);
    EXPECT_EQ(ops.back(), Op::Done);
    // The position found in the op sequence indexes `calls` directly, so the two lists run in
    // step.
    const auto& editBegin = host.calls[static_cast<size_t>(begin - ops.begin())];
    EXPECT_EQ(editBegin.a, 0);
    EXPECT_EQ(editBegin.b, 0);
    EXPECT_EQ(editBegin.c, OPSEL_GLOBAL);
    // The last call is the `done` checked above, so these are its arguments.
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
    // The fault is lifted before the second run, so its lookup must succeed and the edit follow.
    host.faults.missingServices.clear();
    host.clearRecords();
    run();
    EXPECT_EQ(host.lookups(LWINTERFACEINFO_GLOBAL), 1u);
    EXPECT_EQ(host.count(Op::Done), 1u);
}

TEST_F(ModuleTest, ANullCommandRecordGetsNoEdit)
{
    // The host is called directly with no command record; it still gets AFUNC_OK, yet no mesh info
    // is taken.
    EXPECT_EQ(host.activate(running->server(), LWMODCOMMAND_VERSION, nullptr), AFUNC_OK);
    EXPECT_EQ(host.count(Op::MeshInfo), 0u);
}

}  // namespace
