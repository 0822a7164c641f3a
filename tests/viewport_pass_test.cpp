// The pass over the points, run through the stand-in host: which points are
// read and written, in which order, with which values, and what is left
// behind when the host misbehaves.
#include "expected_uv.hpp"
#include "test_scene.hpp"

#include <gmock/gmock.h>

#include <bit>
#include <cstdint>
#include <random>

namespace {

using qktest::ModuleTest;
using standin::Host;
using standin::Op;
using testing::ElementsAre;
using testing::ElementsAreArray;

// The exact first lines of the two error messages and the shared second line; UserIsTold compares
// them verbatim with what the host recorded.
constexpr const char* kNothingSelected = "Viewport UV: nothing is selected.";
constexpr const char* kNoMesh = "Viewport UV: the first selected item has no mesh.";
constexpr const char* kSelectAMesh = "Select a mesh object, then run the command again.";

// Gives the object's two-component map named "viewport", or null while the pass has not created
// one; a map of another type that shares the name does not count.
const standin::VMap* ViewportMap(const Host& host, size_t object)
{
    return host.objects[object].findVMap(LWVMAP_TXUV, "viewport");
}

// The points an operation was called for, in call order.
std::vector<LWPntID> PointsOf(const Host& host, Op op)
{
    // The host records a point ID in the call's `a` field as an integer, so it is cast back
    // through uintptr_t. The order is kept, so comparisons with PointIds also check call order.
    std::vector<LWPntID> points;
    for (const auto& call : host.calls)
        if (call.op == op) points.push_back(reinterpret_cast<LWPntID>(static_cast<uintptr_t>(call.a)));
    return points;
}

std::vector<LWPntID> PointIds(size_t object, std::initializer_list<size_t> points)
{
    // Builds IDs in the order given, so a test can state the exact order in which it expects
    // points to be visited.
    std::vector<LWPntID> ids;
    for (size_t p : points) ids.push_back(Host::pointId(object, p));
    return ids;
}

// The calls of the pass itself: everything after editBegin except lookups.
std::vector<Op> PassOps(const Host& host)
{
    // The EditBegin call itself and everything before it are dropped. Lookups are dropped anywhere
    // in the pass, so adding or removing a lookup never changes the expected sequences.
    std::vector<Op> ops;
    bool inEdit = false;
    for (const auto& call : host.calls) {
        if (call.op == Op::EditBegin) inEdit = true;
        else if (inEdit && call.op != Op::Lookup) ops.push_back(call.op);
    }
    return ops;
}

// Whatever the pass did, the edit it was given ends once, normally, last,
// and no mesh info is left with the module.
void ExpectEditEndedOnceAndMeshGivenBack(const Host& host)
{
    EXPECT_EQ(host.count(Op::EditBegin), 1u);
    // This is an ASSERT rather than an EXPECT: with no single Done, the checks on the last call
    // that follow would say nothing useful.
    ASSERT_EQ(host.count(Op::Done), 1u);
    ASSERT_FALSE(host.calls.empty());
    EXPECT_EQ(host.calls.back().op, Op::Done);
    EXPECT_EQ(host.calls.back().a, EDERR_NONE);
    EXPECT_EQ(host.calls.back().b, 0);
    EXPECT_EQ(host.liveMeshInfos(), 0u) << "a mesh info was not given back";
}

void ExpectPair(const standin::VMap& map, size_t point, float u, float v)
{
    // Compares with exact float equality. That only holds because every expected pair in these
    // tests, such as 0.125 or 1 - 100/600, is computed the same way the pass computes it.
    const float* value = map.value(point);
    ASSERT_NE(value, nullptr) << "point " << point << " has no value";
    EXPECT_EQ(value[0], u) << "u of point " << point;
    EXPECT_EQ(value[1], v) << "v of point " << point;
}

bool SameMap(const standin::VMap& a, const standin::VMap& b)
{
    // The set flags are compared as well as the values, so a map that gains or loses a point
    // counts as changed even when its stored numbers match.
    return a.type == b.type && a.name == b.name && a.dim == b.dim && a.values == b.values &&
           a.isSet == b.isSet;
}

standin::VMap FullMap(LWID type, std::string name, int dim, size_t points, float first)
{
    // Fills the map with consecutive values starting at `first`, with every point set. For
    // example, dim 2 over 3 points starting at -5 gives -5, -4, ..., 0.
    standin::VMap map{type, std::move(name), dim, {}, {}};
    for (size_t i = 0; i < points * static_cast<size_t>(dim); ++i)
        map.values.push_back(first + static_cast<float>(i));
    map.isSet.assign(points, 1);
    return map;
}

// ---- the plain view ----

TEST_F(ModuleTest, ThreePointsInAPlainViewGetTheirPairsInScanOrderAndNoOtherMapChanges)
{
    standin::Object& object = host.objects[0];
    // The host delivers the points in the order 2, 0, 1, so the test can tell scan order apart
    // from index order.
    object.scanOrder = {2, 0, 1};
    // The morph map is also named "viewport" but has dimension 3 and a different type. The pass
    // must add its own two-component map beside it and leave it alone.
    object.vmaps = {FullMap(LWID_('W', 'G', 'H', 'T'), "weight", 1, 3, 7.0f),
                    FullMap(LWVMAP_TXUV, "uv", 2, 3, -5.0f),
                    FullMap(LWID_('M', 'O', 'R', 'F'), "viewport", 3, 3, 100.0f)};
    const std::vector<standin::VMap> before = object.vmaps;

    EXPECT_EQ(run(), AFUNC_OK);

    // The expected shape of the pass: the scan collects the points first, the view rectangle and
    // type are read once, each point then gets fetch, project and write in turn, and the mesh info
    // is destroyed before the edit ends.
    EXPECT_THAT(PassOps(host),
                ElementsAre(Op::MeshInfo, Op::NumPoints, Op::ScanPoints, Op::ViewRect, Op::ViewType,
                            Op::PntOtherPos, Op::ViewProject, Op::PntVMap,  //
                            Op::PntOtherPos, Op::ViewProject, Op::PntVMap,  //
                            Op::PntOtherPos, Op::ViewProject, Op::PntVMap,  //
                            Op::MeshDestroy, Op::Done));
    const auto meshInfo = std::find_if(host.calls.begin(), host.calls.end(),
                                       [](const auto& c) { return c.op == Op::MeshInfo; });
    EXPECT_EQ(meshInfo->a, static_cast<int64_t>(reinterpret_cast<uintptr_t>(Host::itemId(0))));
    // The second argument of the mesh-info request must be 1.
    EXPECT_EQ(meshInfo->b, 1) << "frozen";
    for (const auto& call : host.calls) {
        if (call.op == Op::ViewRect || call.op == Op::ViewType || call.op == Op::ViewProject) {
            EXPECT_EQ(call.a, 0) << "viewport index";
        }
        if (call.op == Op::PntVMap) {
            EXPECT_EQ(call.text, "viewport");
            // Each write names the "viewport" map; `c` must be 2, matching the two-component pairs
            // read back below.
            EXPECT_EQ(call.b, int64_t{0x54585556});
            EXPECT_EQ(call.c, 2);
        }
    }
    EXPECT_EQ(PointsOf(host, Op::PntOtherPos), PointIds(0, {2, 0, 1}));
    EXPECT_EQ(PointsOf(host, Op::PntVMap), PointIds(0, {2, 0, 1}));

    const standin::VMap* map = ViewportMap(host, 0);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->dim, 2);
    // Pairs are stored by point index, not call order: point 2 is written first but holds (1, 0).
    // With the default 800 x 600 view these are (x/800, 1 - y/600) of the window positions.
    ExpectPair(*map, 0, 0.0f, 1.0f);
    ExpectPair(*map, 1, 0.5f, 0.5f);
    ExpectPair(*map, 2, 1.0f, 0.0f);

    // Exactly one map is added, and it must be appended last, because the first before.size()
    // entries are compared index by index with the snapshot.
    ASSERT_EQ(object.vmaps.size(), before.size() + 1);
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(SameMap(object.vmaps[i], before[i])) << before[i].name << " changed";
    EXPECT_TRUE(host.messages.empty());
    ExpectEditEndedOnceAndMeshGivenBack(host);
}

TEST_F(ModuleTest, AnEmptyMeshIsNeitherScannedNorWritten)
{
    // With no points the pass skips the scan and the view queries, yet still destroys the mesh
    // info and ends the edit.
    host.objects[0].points.clear();
    EXPECT_EQ(run(), AFUNC_OK);
    EXPECT_THAT(PassOps(host), ElementsAre(Op::MeshInfo, Op::NumPoints, Op::MeshDestroy, Op::Done));
    EXPECT_EQ(ViewportMap(host, 0), nullptr);
    EXPECT_TRUE(host.messages.empty());
    ExpectEditEndedOnceAndMeshGivenBack(host);
}

// Runs with a viewport of zero or negative width or height, one side or both.
class NoAreaViewport : public ModuleTest, public testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(NoAreaViewport, FetchesEveryPositionButProjectsAndWritesNothing)
{
    host.viewport.width = GetParam().first;
    host.viewport.height = GetParam().second;
    EXPECT_EQ(run(), AFUNC_OK);
    // Positions are still fetched for every point and the view is still read once. Nothing is
    // projected, and no map is created at all.
    EXPECT_EQ(PointsOf(host, Op::PntOtherPos), PointIds(0, {0, 1, 2}));
    EXPECT_EQ(host.count(Op::ViewRect), 1u);
    EXPECT_EQ(host.count(Op::ViewType), 1u);
    EXPECT_EQ(host.count(Op::ViewProject), 0u);
    EXPECT_EQ(host.count(Op::PntVMap), 0u);
    EXPECT_EQ(ViewportMap(host, 0), nullptr);
    ExpectEditEndedOnceAndMeshGivenBack(host);
}

INSTANTIATE_TEST_SUITE_P(Sizes, NoAreaViewport,
                         testing::Values(std::pair{0, 600}, std::pair{800, 0}, std::pair{0, 0},
                                         std::pair{-800, 600}, std::pair{800, -600}));

TEST_F(ModuleTest, OnlyTheFirstSelectedObjectIsReadAndWritten)
{
    standin::Object other;
    other.name = "other";
    other.points = {{100, 100, 0}, {200, 150, 0}, {600, 450, 0}, {800, 0, 0}};
    // The added object is placed first in the selection, ahead of object 0, to show that only the
    // first selected item counts.
    const size_t first = host.addObject(std::move(other));
    host.select({first, 0});

    EXPECT_EQ(run(), AFUNC_OK);
    EXPECT_EQ(host.count(Op::MeshInfo), 1u);
    EXPECT_EQ(PointsOf(host, Op::PntVMap), PointIds(first, {0, 1, 2, 3}));
    EXPECT_EQ(PointsOf(host, Op::PntOtherPos), PointIds(first, {0, 1, 2, 3}));
    const standin::VMap* map = ViewportMap(host, first);
    ASSERT_NE(map, nullptr);
    // Point 0 at (100, 100) gives u = 100/800 = 0.125 and v = 1 - 100/600. Point 3 at (800, 0)
    // gives (1, 1): u is window x over the width, and v is one minus window y over the height.
    ExpectPair(*map, 0, 0.125f, 1.0f - 100.0f / 600.0f);
    ExpectPair(*map, 3, 1.0f, 1.0f);
    // Object 0 is selected too, but it gets no map.
    EXPECT_TRUE(host.objects[0].vmaps.empty());
    ExpectEditEndedOnceAndMeshGivenBack(host);
}

TEST_F(ModuleTest, PointsOutsideTheViewOrBehindTheEyeKeepTheirUnclampedPair)
{
    // The window z is the world z: negative z stands for behind the eye.
    host.viewport.project = [](const double world[3], double window[3]) {
        window[0] = world[0];
        window[1] = world[1];
        window[2] = world[2];
    };
    // The points lie right of and above the frame, behind the eye (negative z) and exactly on the
    // eye plane (z = 0). None of them is dropped or clamped: (1600, -300) stores u = 2, v = 1 -
    // (-300)/600 = 1.5.
    host.objects[0].points = {{1600, -300, 5}, {200, 450, -5}, {-400, 1200, -1}, {-200, 300, 0}};
    EXPECT_EQ(run(), AFUNC_OK);
    const standin::VMap* map = ViewportMap(host, 0);
    ASSERT_NE(map, nullptr);
    ExpectPair(*map, 0, 2.0f, 1.5f);
    ExpectPair(*map, 1, 0.25f, 0.25f);
    ExpectPair(*map, 2, -0.5f, -1.0f);
    ExpectPair(*map, 3, -0.25f, 0.5f);
    ExpectEditEndedOnceAndMeshGivenBack(host);
}

TEST_F(ModuleTest, ASecondRunSetsEveryValueAnewFromTheCurrentView)
{
    run();
    const standin::VMap* map = ViewportMap(host, 0);
    ASSERT_NE(map, nullptr);
    ExpectPair(*map, 1, 0.5f, 0.5f);

    // Same points, another view: a smaller viewport, the picture moved.
    host.viewport.width = 400;
    host.viewport.height = 300;
    host.viewport.project = [](const double world[3], double window[3]) {
        window[0] = world[0] / 2.0 + 100.0;
        window[1] = world[1] / 4.0;
        window[2] = 1.0;
    };
    // Clears the records so that PointsOf sees only the second run.
    host.clearRecords();
    run();
    EXPECT_EQ(PointsOf(host, Op::PntVMap), PointIds(0, {0, 1, 2}));
    map = ViewportMap(host, 0);
    ASSERT_NE(map, nullptr);
    // Still one map: the second run rewrites the existing map in place rather than adding another.
    ASSERT_EQ(host.objects[0].vmaps.size(), 1u);
    // Point 1 gave (0.5, 0.5) in the 800 x 600 view, so it sits at (400, 300). The new projection
    // takes it to (300, 75), giving u = 300/400 = 0.75 and v = 1 - 75/300 = 0.75.
    ExpectPair(*map, 0, 0.25f, 1.0f);
    ExpectPair(*map, 1, 0.75f, 0.75f);
    ExpectPair(*map, 2, 1.25f, 0.5f);
    ExpectEditEndedOnceAndMeshGivenBack(host);
}

// ---- a whole scene through a perspective view and a camera view ----

struct SceneCase {
    const char* name;
    // The view type, the viewport size, and the render frame size handed to the expected-frame
    // helper.
    int viewType;
    int width, height;
    int frameWidth, frameHeight;
};

// Lets gtest print a case by its name.
void PrintTo(const SceneCase& c, std::ostream* out) { *out << c.name; }

class WholeScene : public ModuleTest, public testing::WithParamInterface<SceneCase> {};

TEST_P(WholeScene, EveryStoredPairIsTheFormulaOfTheHostsProjection)
{
    const SceneCase& c = GetParam();
    // A cloud around the eye, some of it behind: deterministic, odd values.
    std::mt19937 random(20240611u);
    auto coordinate = [&](float range) {
        // random() yields 32 bits; dividing by 2^32 gives [0, 1), which maps to [-1, 1) and is
        // then scaled by `range`. The fixed seed makes the cloud the same on every run.
        return static_cast<float>(static_cast<double>(random()) / 4294967296.0 * 2.0 - 1.0) * range;
    };
    standin::Object cloud;
    cloud.name = "cloud";
    // 347 points within ±6 in x, ±4 in y and ±15 in z. With the eye at z = -10, the points with z
    // below -10 are behind it.
    for (int i = 0; i < 347; ++i) cloud.points.push_back({coordinate(6.0f), coordinate(4.0f), coordinate(15.0f)});
    const size_t object = host.addObject(std::move(cloud));
    host.select({object});

    host.viewport.width = c.width;
    host.viewport.height = c.height;
    host.viewport.type = c.viewType;
    host.frameWidth = c.frameWidth;
    host.frameHeight = c.frameHeight;
    // A pinhole eye 10 units in front of the origin, looking along +z.
    const double focal = 1.3 * c.height;
    const double cx = c.width / 2.0, cy = c.height / 2.0;
    host.viewport.project = [=](const double world[3], double window[3]) {
        // Depth is z + 10, which is negative behind the eye. Window y is flipped, growing downward
        // from the centre.
        const double depth = world[2] + 10.0;
        window[0] = cx + focal * world[0] / depth;
        window[1] = cy - focal * world[1] / depth;
        window[2] = depth;
    };

    EXPECT_EQ(run(), AFUNC_OK);
    ASSERT_EQ(host.count(Op::PntVMap), 347u);
    const standin::VMap* map = ViewportMap(host, object);
    ASSERT_NE(map, nullptr);

    const auto frame = standin::ExpectedFrameFit(c.viewType, c.width, c.height, c.frameWidth, c.frameHeight);
    size_t outside = 0;
    for (size_t i = 0; i < 347; ++i) {
        const auto& p = host.objects[object].points[i];
        const double world[3] = {p[0], p[1], p[2]};
        double window[3] = {};
        // The expected pair reuses the host's own projection and the helpers, so it follows the
        // same path the pass is required to take.
        host.viewport.project(world, window);
        const auto expected = standin::ExpectedWindowUV(window[0], window[1], c.width, c.height, frame);
        const float* stored = map->value(i);
        ASSERT_NE(stored, nullptr) << "point " << i;
        // Compares bit patterns, which is stricter than ==: even 0 against -0 fails, so the pass
        // must reproduce the formula exactly.
        EXPECT_EQ(std::bit_cast<uint32_t>(stored[0]), std::bit_cast<uint32_t>(expected[0]))
            << "u of point " << i << ": " << stored[0] << " vs " << expected[0];
        EXPECT_EQ(std::bit_cast<uint32_t>(stored[1]), std::bit_cast<uint32_t>(expected[1]))
            << "v of point " << i << ": " << stored[1] << " vs " << expected[1];
        if (expected[0] < 0 || expected[0] > 1 || expected[1] < 0 || expected[1] > 1) ++outside;
    }
    // Guards the test itself: without off-frame points, the unclamped cases would go untested.
    EXPECT_GT(outside, 0u) << "the scene should reach beyond the frame";
    ExpectEditEndedOnceAndMeshGivenBack(host);
}

INSTANTIATE_TEST_SUITE_P(
    Views, WholeScene,
    testing::Values(SceneCase{"Perspective", standin::kViewPerspective, 813, 457, 640, 360},
                    SceneCase{"CameraWideRender", standin::kViewCamera, 813, 457, 1920, 1080},
                    SceneCase{"CameraTallRender", standin::kViewCamera, 813, 457, 1080, 1920},
                    SceneCase{"CameraSquareRenderInTallView", standin::kViewCamera, 391, 702, 500, 500},
                    SceneCase{"CameraZeroRenderWidth", standin::kViewCamera, 640, 480, 0, 480},
                    // No usable aspect either way: fitted as a square.
                    SceneCase{"CameraZeroRenderHeight", standin::kViewCamera, 640, 480, 640, 0},
                    SceneCase{"CameraNegativeRenderSide", standin::kViewCamera, 640, 480, -640, 480}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- faults of the host and the user ----

struct UserCase {
    const char* name;
    // `arrange` sets up the fault on the host before the run; `meshAskedFor` says whether mesh
    // info should still have been requested.
    std::function<void(Host&)> arrange;
    const char* line1;
    bool meshAskedFor;
};

void PrintTo(const UserCase& c, std::ostream* out) { *out << c.name; }

class UserIsTold : public ModuleTest, public testing::WithParamInterface<UserCase> {};

TEST_P(UserIsTold, NothingIsWrittenAndTheMessageSaysWhy)
{
    GetParam().arrange(host);
    // A user error still returns AFUNC_OK. The failure is reported only through the single error
    // message.
    EXPECT_EQ(run(), AFUNC_OK);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_TRUE(host.messages[0].error);
    EXPECT_EQ(host.messages[0].line1, GetParam().line1);
    EXPECT_EQ(host.messages[0].line2, kSelectAMesh);
    EXPECT_EQ(host.count(Op::MeshInfo), GetParam().meshAskedFor ? 1u : 0u);
    for (Op op : {Op::NumPoints, Op::ScanPoints, Op::ViewRect, Op::ViewType, Op::PntOtherPos,
                  Op::ViewProject, Op::PntVMap})
        EXPECT_EQ(host.count(op), 0u) << standin::OpName(op);
    // No object may gain a "viewport" map, including object 0, which sits later in the selection.
    for (const auto& object : host.objects) EXPECT_EQ(object.findVMap(LWVMAP_TXUV, "viewport"), nullptr);
    ExpectEditEndedOnceAndMeshGivenBack(host);
}

size_t AddLight(Host& host)
{
    standin::Object light;
    light.name = "light";
    // An item with no mesh: requesting its mesh info yields nothing, which leads to the kNoMesh
    // message.
    light.hasMesh = false;
    return host.addObject(std::move(light));
}

INSTANTIATE_TEST_SUITE_P(
    Selections, UserIsTold,
    testing::Values(
        UserCase{"SelItemsNull", [](Host& h) { h.faults.selItemsNull = true; }, kNothingSelected, false},
        UserCase{"EmptySelection", [](Host& h) { h.selection.clear(); }, kNothingSelected, false},
        UserCase{"ItemWithoutMesh", [](Host& h) { h.select({AddLight(h)}); }, kNoMesh, true},
        UserCase{"ItemWithoutMeshBeforeAnObject", [](Host& h) { h.select({AddLight(h), 0}); }, kNoMesh,
                 true}),
    [](const auto& p) { return std::string(p.param.name); });

struct ScanCase {
    const char* name;
    // `numPoints` overrides the count the host reports, `scanCallbacks` the number of points the
    // scan delivers, and `ignoresStop` makes the scan keep calling after the callback asks it to
    // stop. `handled` holds the point indices expected to be processed.
    std::optional<int> numPoints;
    std::optional<int> scanCallbacks;
    bool ignoresStop;
    std::vector<size_t> handled;
};

void PrintTo(const ScanCase& c, std::ostream* out) { *out << c.name; }

class ScanMismatch : public ModuleTest, public testing::WithParamInterface<ScanCase> {};

// A point is handled only if the scan delivers it and it falls within the reported count. Repeated
// deliveries never cause a second fetch or write.
TEST_P(ScanMismatch, OnlyDeliveredPointsWithinTheCountAreHandledOnce)
{
    const ScanCase& c = GetParam();
    host.faults.numPoints = c.numPoints;
    host.faults.scanCallbacks = c.scanCallbacks;
    host.faults.scanIgnoresStop = c.ignoresStop;
    EXPECT_EQ(run(), AFUNC_OK);

    std::vector<LWPntID> handled;
    for (size_t p : c.handled) handled.push_back(Host::pointId(0, p));
    EXPECT_EQ(PointsOf(host, Op::PntOtherPos), handled);
    EXPECT_EQ(PointsOf(host, Op::PntVMap), handled);
    EXPECT_EQ(host.count(Op::ViewRect), 1u);
    EXPECT_EQ(host.count(Op::ViewType), 1u);
    // With nothing handled no map is expected, so the map's absence is not checked.
    if (!handled.empty()) {
        const standin::VMap* map = ViewportMap(host, 0);
        ASSERT_NE(map, nullptr);
        const float expected[3][2] = {{0.0f, 1.0f}, {0.5f, 0.5f}, {1.0f, 0.0f}};
        for (size_t p = 0; p < 3; ++p) {
            if (std::find(c.handled.begin(), c.handled.end(), p) != c.handled.end())
                ExpectPair(*map, p, expected[p][0], expected[p][1]);
            else
                EXPECT_EQ(map->value(p), nullptr) << "point " << p;
        }
    }
    EXPECT_TRUE(host.messages.empty());
    ExpectEditEndedOnceAndMeshGivenBack(host);
}

// The mesh has three points.
INSTANTIATE_TEST_SUITE_P(
    Scans, ScanMismatch,
    testing::Values(
        ScanCase{"CountAboveTheMesh", 5, std::nullopt, false, {0, 1, 2}},
        ScanCase{"ScanStopsAfterTwo", std::nullopt, 2, false, {0, 1}},
        ScanCase{"ScanDeliversNothing", std::nullopt, 0, false, {}},
        ScanCase{"ScanRunsOn", std::nullopt, 10, false, {0, 1, 2}},
        ScanCase{"ScanRunsOnIgnoringStop", std::nullopt, 10, true, {0, 1, 2}},
        ScanCase{"CountBelowTheMesh", 2, std::nullopt, false, {0, 1}},
        ScanCase{"CountBelowTheMeshIgnoringStop", 2, std::nullopt, true, {0, 1}},
        ScanCase{"CountOfOneScanRunsOnIgnoringStop", 1, 1000, true, {0}}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- nothing left behind ----

TEST_F(ModuleTest, AThousandRunsOverEveryPathLeaveNoMeshInfoBehind)
{
    const size_t light = AddLight(host);
    standin::Object empty;
    empty.name = "empty";
    const size_t emptyObject = host.addObject(std::move(empty));
    // The runs cycle through four selections: object 0, an object with no points, the light, and
    // nothing.
    const std::array<std::vector<size_t>, 4> selections = {{{0}, {emptyObject}, {light}, {}}};
    // Calls are not recorded over these runs, but host.count still tallies them, as the totals
    // below show.
    host.recordCalls = false;
    for (int i = 0; i < 1000; ++i) {
        host.selection = selections[static_cast<size_t>(i % 4)];
        // Every eighth run has a zero-width view. Those runs all fall on the object-0 selection,
        // half of its 250 runs.
        host.viewport.width = i % 8 == 0 ? 0 : 800;
        EXPECT_EQ(run(), AFUNC_OK);
        ASSERT_EQ(host.liveMeshInfos(), 0u) << "run " << i;
    }
    EXPECT_EQ(host.count(Op::Done), 1000u);
    // 750 = 3 × 250: every selection except the empty one asks for mesh info.
    EXPECT_EQ(host.count(Op::MeshInfo), 750u);
    EXPECT_EQ(host.count(Op::MeshDestroy), 500u);  // the light's has nothing to give back
    // Only object 0 has points, and 125 of its 250 runs have a usable view, giving 3 points × 125
    // writes.
    EXPECT_EQ(host.count(Op::PntVMap), 3u * 125u);
}

}  // namespace
