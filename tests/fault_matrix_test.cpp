// The fault matrix: every way the stand-in host can misbehave, one named case
// each, run against the built module file. After every activation the
// validator checks the host's contract (validator.hpp): result code, no
// broken rule or guard, `done` exactly when an edit was given, mesh infos
// given back, map values only and exactly for delivered points and each the
// formula's. A case adds what it alone must show. The whole process runs
// under the allocation limit, so a huge point count is an allocation failure.
#include "allocation_limit.hpp"
#include "test_scene.hpp"
#include "validator.hpp"

#include <gmock/gmock.h>

#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>

namespace {

using qktest::LookedUp;
using standin::Host;
using standin::Op;
using testing::IsEmpty;

// Quiet NaN and infinity come in two types: double for the projection cases and float for the
// point positions, which are float triples here.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kFNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kFInf = std::numeric_limits<float>::infinity();

// Turns the allocation limit on once, before any test runs, so every case and every rerun in
// HoldsTheHostsContract happens under it.
class AllocationLimitEnvironment : public testing::Environment {
    void SetUp() override { qktest::AllocationLimit::On(); }
};
// Registering the environment during static initialization hands it to googletest, which owns it
// from then on. The constant exists only to give that call a place to run.
[[maybe_unused]] const testing::Environment* const kLimit =
    testing::AddGlobalTestEnvironment(new AllocationLimitEnvironment);

// The scene every case starts from: a seven-point mesh selected, a light and
// a second mesh not selected, a plain 800 x 600 view whose projection takes x
// and y of the world position.
constexpr size_t kMesh = 0, kLight = 1, kOtherMesh = 2;
// This must equal the number of points BuildScene gives the mesh, because the cases that expect a
// full pass compare the written values against it.
constexpr size_t kMeshPoints = 7;

// Objects are added in the order mesh, light, other, which is the order kMesh, kLight and
// kOtherMesh index.
void BuildScene(Host& host)
{
    standin::Object mesh;
    mesh.name = "mesh";
    // Some points lie outside the 800 x 600 view or have negative or huge coordinates, so even a
    // sound run covers off-screen points.
    mesh.points = {{0, 0, 1}, {400, 300, 2}, {800, 600, 3}, {-80, 660, -1}, {123.25f, 77.5f, 0},
                   {1e6f, -1e6f, 5}, {799.999f, 0.001f, 9}};
    host.addObject(std::move(mesh));
    standin::Object light;
    light.name = "light";
    // The light has no mesh, so selecting it first makes meshInfo give null.
    light.hasMesh = false;
    host.addObject(std::move(light));
    standin::Object other;
    other.name = "other";
    other.points = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    host.addObject(std::move(other));
    host.select({kMesh});
    qktest::UsePlainView(host);
}

// One named case. arrange puts the fault on the host before the activation, and expect adds checks
// beyond the validator's. By default expect adds none and version is the current command version.
struct FaultCase {
    std::string name;  // area-what
    std::string description;
    std::function<void(Host&)> arrange;
    std::function<void(const Host&)> expect = [](const Host&) {};
    int version = LWMODCOMMAND_VERSION;
};

// googletest prints a parameter with this function when a case fails, so the report shows the
// case's name and description instead of raw bytes.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name << ": " << c.description; }

// Parameter names may hold only letters, digits and underscores, so every other character becomes
// '_'. For example, "version--1" becomes "version__1" and "viewport-0x600-camera" becomes
// "viewport_0x600_camera".
std::string TestName(const testing::TestParamInfo<FaultCase>& info)
{
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// Whatever the pass was given, this many points got a value.
auto Written(size_t n)
{
    // Counts the pntVMap calls, one for each point given a value.
    return [n](const Host& host) { EXPECT_EQ(host.count(Op::PntVMap), n); };
}

// The pass never started: no edit was begun and no mesh was looked up.
void NoEdit(const Host& host)
{
    EXPECT_EQ(host.count(Op::EditBegin), 0u);
    EXPECT_EQ(host.count(Op::MeshInfo), 0u);
}

// Exactly one edit was begun and exactly one done was called, whatever else happened in between.
void EditedAndEnded(const Host& host)
{
    EXPECT_EQ(host.count(Op::EditBegin), 1u);
    EXPECT_EQ(host.count(Op::Done), 1u);
}

// ---- the table ----

const char* const kServices[] = {LWSYSTEMID_GLOBAL,    LWMESSAGEFUNCS_GLOBAL,  LWSCENEINFO_GLOBAL,
                                 LWOBJECTINFO_GLOBAL,  LWVIEWPORTINFO_GLOBAL, LWINTERFACEINFO_GLOBAL};

// With these services missing (bit s for kServices[s]): the pass runs only
// when nothing but System ID is missing; else the user hears why, if the
// message service is there to tell: the viewport first, then the first of
// the others the host lacks.
void ExpectMissingServices(const Host& h, unsigned mask)
{
    // Bit s of mask marks kServices[s] as missing.
    auto missing = [mask](unsigned s) { return (mask & (1u << s)) != 0; };
    // The pass may run only when nothing but bit 0 (System ID) is set. Mask 1 is editable; mask 3
    // is not.
    const bool editable = (mask & ~1u) == 0;
    EXPECT_EQ(h.count(Op::EditBegin), editable ? 1u : 0u);
    // Without the message service nothing can be shown, so no message is expected even when the
    // pass didn't run.
    if (editable || missing(1)) {
        EXPECT_THAT(h.messages, IsEmpty());
        if (editable) {
            EXPECT_EQ(h.count(Op::PntVMap), kMeshPoints);
        }
        return;
    }
    ASSERT_EQ(h.messages.size(), 1u);
    // A missing viewport service comes first: no viewport call is made, and the single message is
    // not an error.
    if (missing(4)) {
        for (Op op : {Op::ViewType, Op::ViewRect, Op::ViewProject})
            EXPECT_EQ(h.count(op), 0u) << standin::OpName(op);
        EXPECT_FALSE(h.messages[0].error);
        EXPECT_EQ(h.messages[0].line1, "Bullshit");
        EXPECT_EQ(h.messages[0].line2, "Generator");
        return;
    }
    EXPECT_TRUE(h.messages[0].error);
    // Otherwise the message names the scene service, else the object service, else the interface
    // service. Mask 0b101000 names LWOBJECTINFO_GLOBAL, and mask 0b100001 names
    // LWINTERFACEINFO_GLOBAL.
    const unsigned told = missing(2) ? 2 : missing(3) ? 3 : 5;
    EXPECT_EQ(h.messages[0].line2, kServices[told]);
}

std::vector<FaultCase> ServiceCases()
{
    // Every subset of the six services missing: each alone, every pair, ...,
    // all of them.
    std::vector<FaultCase> cases;
    // Masks 1 to 63 give all 63 non-empty subsets. Mask 0, with nothing missing, is covered by the
    // sound run every case ends with.
    for (unsigned mask = 1; mask < 64; ++mask) {
        std::set<std::string, std::less<>> missing;
        std::string name = "services-missing";
        for (unsigned s = 0; s < 6; ++s) {
            if (mask & (1u << s)) {
                missing.insert(kServices[s]);
                name += '-';
                // Names list the missing indices in order, so mask 0b010100 becomes
                // "services-missing-2-4".
                name += static_cast<char>('0' + s);
            }
        }
        // Without LWSYSTEMID_GLOBAL the value is 0, which is Layout.
        cases.push_back({name, "lookups of these return null (0 System ID, 1 messages, 2 scene, 3 object, 4 viewport, 5 interface)",
                         [missing](Host& h) { h.faults.missingServices = missing; },
                         [mask](const Host& h) { ExpectMissingServices(h, mask); }});
    }
    return cases;
}

// Layout's program type: the pass runs and nothing is shown. Any other: the
// user is told, and nothing is looked up past the message service.
void ExpectProgram(const Host& h, uint64_t systemId)
{
    // Only the bits under LWSYS_TYPEBITS decide the outcome; the rest of the value is ignored.
    if ((systemId & LWSYS_TYPEBITS) == LWSYS_LAYOUT) {
        EditedAndEnded(h);
        EXPECT_THAT(h.messages, IsEmpty());
        return;
    }
    NoEdit(h);
    // For the wrong program the module looks up only the System ID and message services, in that
    // order, before telling the user.
    EXPECT_THAT(LookedUp(h), testing::ElementsAre(LWSYSTEMID_GLOBAL, LWMESSAGEFUNCS_GLOBAL));
    ASSERT_EQ(h.messages.size(), 1u);
    EXPECT_TRUE(h.messages[0].error);
    EXPECT_EQ(h.messages[0].line1, "Ieek! ");
    EXPECT_EQ(h.messages[0].line2, "Plugin to be suposed to run in layout");
}

FaultCase ProgramCase(std::string name, std::string description, uint64_t id)
{
    // arrange sets the System ID, and expect judges the run against that same ID.
    return {std::move(name), std::move(description), [id](Host& h) { h.systemId = id; },
            [id](const Host& h) { ExpectProgram(h, id); }};
}

std::vector<FaultCase> ProgramCases()
{
    std::vector<FaultCase> cases;
    // Sixteen types times two low patterns give 32 cases. Type 3 with low 0x0ABCDEF gives the id
    // 0x30ABCDEF and the name "program-type-3-low-abcdef".
    for (uint64_t type = 0; type < 16; ++type) {
        for (uint64_t low : {0x0000000ull, 0x0ABCDEFull}) {
            char name[64];
            std::snprintf(name, sizeof name, "program-type-%llu-low-%llx", static_cast<unsigned long long>(type),
                          static_cast<unsigned long long>(low));
            cases.push_back(ProgramCase(name, "System ID with this program type in its top four bits",
                                        (type << 28) | low));
        }
    }
    // Only the low 32 bits of the value count.
    cases.push_back(ProgramCase("program-high-bits-only", "System ID with bits set above bit 31 only",
                                0xF0000000'00000000ull));
    // These are edge values: the lowest bit, every bit under the type, a type with low bits set,
    // and values with all of the upper 32 bits set.
    for (uint64_t id : {0x1ull, 0x0FFFFFFFull, 0x30000007ull, 0xFFFFFFFF'0FFFFFFFull, 0xFFFFFFFF'FFFFFFFFull}) {
        char name[64];
        std::snprintf(name, sizeof name, "program-id-%llx", static_cast<unsigned long long>(id));
        cases.push_back(ProgramCase(name, "System ID with this value, bits above 31 included", id));
    }
    return cases;
}

std::vector<FaultCase> VersionCases()
{
    std::vector<FaultCase> cases;
    // The list covers versions around the current one, negative ones, a large one and the int
    // limits. These cases add no checks of their own, so the validator alone judges what the
    // module does with each version.
    for (int v : {0, 1, 2, 4, 5, -1, -3, 300, INT_MIN, INT_MAX}) {
        FaultCase c{"version-" + std::to_string(v), "the host offers this interface version", [](Host&) {}};
        c.version = v;
        cases.push_back(c);
    }
    return cases;
}

std::vector<FaultCase> EditAndSelectionCases()
{
    return {
        {"edit-begin-null", "editBegin returns null: no pass, no done, nothing shown",
         [](Host& h) { h.faults.editBeginNull = true; },
         [](const Host& h) {
             // The module asks for exactly one edit and stops when it gets null.
             EXPECT_EQ(h.count(Op::EditBegin), 1u);
             EXPECT_EQ(h.count(Op::Done), 0u);
             EXPECT_EQ(h.count(Op::MeshInfo), 0u);
             EXPECT_THAT(h.messages, IsEmpty());
         }},
        {"selection-array-null", "selItems is null", [](Host& h) { h.faults.selItemsNull = true; }, Written(0)},
        {"selection-empty", "nothing selected: entry 0 is the terminating null", [](Host& h) { h.selection.clear(); },
         Written(0)},
        {"selection-null-first-entry", "a null first entry before a mesh",
         [](Host& h) { h.select({standin::kNullItem, kMesh}); }, Written(0)},
        {"selection-not-a-mesh", "the first selected item has no mesh: meshInfo gives null",
         [](Host& h) { h.select({kLight, kMesh}); },
         [](const Host& h) {
             // meshInfo is asked once, for the light. With no mesh, no point count is read, and
             // the mesh selected second is never reached.
             EXPECT_EQ(h.count(Op::MeshInfo), 1u);
             EXPECT_EQ(h.count(Op::NumPoints), 0u);
         }},
        {"selection-two-meshes", "only the first of two selected meshes is touched",
         [](Host& h) { h.select({kOtherMesh, kMesh}); }, Written(4)},
    };
}

std::vector<FaultCase> ScanCases()
{
    // An empty optional leaves the host's own behaviour for that field. ignoresStop makes the scan
    // keep calling back whatever the callback returns.
    auto scan = [](std::optional<int> count, std::optional<int> callbacks, bool ignoresStop) {
        return [=](Host& h) {
            // The count and the scan each cap the values written. With numPoints 3 over seven
            // points, three are written; with 1000, the seven points scanned are all that come.
            h.faults.numPoints = count;
            h.faults.scanCallbacks = callbacks;
            h.faults.scanIgnoresStop = ignoresStop;
        };
    };
    return {
        {"scan-fewer-callbacks", "the scan calls back 3 times for 7 points", scan({}, 3, false), Written(3)},
        {"scan-one-callback", "the scan stops after the first point", scan({}, 1, false), Written(1)},
        {"scan-no-callbacks", "the scan calls back not at all", scan({}, 0, false), Written(0)},
        {"scan-more-callbacks", "the scan calls back 40 times for 7 points", scan({}, 40, false), Written(7)},
        {"scan-more-ignoring-stop", "40 callbacks whatever the callback returns", scan({}, 40, true), Written(7)},
        {"count-negative", "numPoints says -1", scan(-1, {}, false),
         [](const Host& h) { EXPECT_EQ(h.count(Op::ScanPoints), 0u); }},
        {"count-int-min", "numPoints says INT_MIN", scan(INT_MIN, {}, false), Written(0)},
        {"count-zero", "numPoints says 0 for a mesh with points", scan(0, {}, false),
         [](const Host& h) { EXPECT_EQ(h.count(Op::ScanPoints), 0u); }},
        {"count-below-mesh", "numPoints says 3 for 7 points", scan(3, {}, false), Written(3)},
        {"count-below-mesh-ignoring-stop", "numPoints says 3, the scan ignores the stop", scan(3, {}, true),
         Written(3)},
        {"count-above-mesh", "numPoints says 1000 for 7 points", scan(1000, {}, false), Written(7)},
        {"count-above-mesh-cycling", "numPoints says 20, the scan delivers 20 (points repeat)", scan(20, 20, false),
         Written(20)},
        {"count-large", "numPoints says 2^20: the buffer is had, 7 points come", scan(1 << 20, {}, false), Written(7)},
        {"count-huge-allocation-fails", "numPoints says INT_MAX: the buffer can't be had",
         scan(qktest::kHugeCount, {}, false),
         [](const Host& h) {
             // The test demands a skipped scan only where the allocation limit actually holds. In
             // either case the edit must still begin and end.
             if (qktest::kAllocationLimitHolds) {
                 EXPECT_EQ(h.count(Op::ScanPoints), 0u) << "the allocation should have failed";
             }
             EditedAndEnded(h);
         }},
        {"count-huge-scan-runs-on", "INT_MAX - 1 said, the scan ignores stops (allocation fails first)",
         scan(INT_MAX - 1, 50, true), EditedAndEnded},
    };
}

std::vector<FaultCase> PositionCases()
{
    // The points are replaced, so a full pass writes one value per replacement point: three in
    // most cases, two for position-tiny.
    auto positions = [](std::vector<std::array<float, 3>> points, int viewType = standin::kViewPerspective) {
        return [=](Host& h) {
            h.objects[kMesh].points = points;
            h.viewport.type = viewType;
        };
    };
    // FLT_MAX and the smallest subnormal float.
    const float big = FLT_MAX, tiny = std::numeric_limits<float>::denorm_min();
    return {
        {"position-nan", "pntOtherPos gives NaN coordinates", positions({{kFNaN, 0, 0}, {0, kFNaN, 0}, {kFNaN, kFNaN, kFNaN}}),
         Written(3)},
        {"position-infinite", "pntOtherPos gives infinite coordinates",
         positions({{kFInf, 0, 0}, {-kFInf, kFInf, 0}, {0, -kFInf, kFInf}}), Written(3)},
        {"position-huge", "coordinates at the float limits", positions({{big, big, big}, {-big, -big, 0}, {big, -big, 1}}),
         Written(3)},
        {"position-tiny", "subnormal coordinates", positions({{tiny, -tiny, tiny}, {0.0f, -0.0f, 0}}), Written(2)},
        {"position-nan-camera", "NaN and infinite coordinates in a camera view",
         positions({{kFNaN, 1, 0}, {kFInf, -kFInf, 0}, {big, -big, 0}}, standin::kViewCamera), Written(3)},
    };
}

std::vector<FaultCase> ProjectCases()
{
    // Swaps in the projection function and the view type.
    auto project = [](std::function<void(const double*, double*)> f, int viewType = standin::kViewPerspective) {
        return [=](Host& h) {
            h.viewport.project = f;
            h.viewport.type = viewType;
        };
    };
    // Makes the host's projection write only the outputs whose bits are set: 1 for x, 2 for y, 4
    // for z, so 0 writes none.
    auto writes = [](unsigned mask, int viewType = standin::kViewPerspective) {
        return [=](Host& h) {
            h.faults.projectWrites = mask;
            h.viewport.type = viewType;
        };
    };
    // Every point projects to the same window position, with z set to 1.
    auto constant = [](double x, double y) {
        return [=](const double*, double* w) {
            w[0] = x;
            w[1] = y;
            w[2] = 1.0;
        };
    };
    // Whatever the projection gives or leaves unwritten, all seven points must still get a value.
    return {
        {"project-nan", "project gives NaN x and y", project(constant(kNaN, kNaN)), Written(kMeshPoints)},
        {"project-nan-x-camera", "project gives NaN x in a camera view", project(constant(kNaN, 10), standin::kViewCamera),
         Written(kMeshPoints)},
        {"project-infinite", "project gives +inf x and -inf y", project(constant(kInf, -kInf)), Written(kMeshPoints)},
        {"project-infinite-camera", "project gives -inf x and +inf y in a camera view",
         project(constant(-kInf, kInf), standin::kViewCamera), Written(kMeshPoints)},
        {"project-beyond-float", "finite window positions beyond float range",
         project(constant(1e300, -1e39)), Written(kMeshPoints)},
        {"project-float-limit", "window positions at the float limit in a camera view",
         project(constant(FLT_MAX, -static_cast<double>(FLT_MAX)), standin::kViewCamera), Written(kMeshPoints)},
        {"project-writes-nothing", "project leaves x, y and z as they were", writes(0), Written(kMeshPoints)},
        {"project-writes-nothing-camera", "the same in a camera view", writes(0, standin::kViewCamera),
         Written(kMeshPoints)},
        {"project-writes-x-only", "project writes x alone", writes(1), Written(kMeshPoints)},
        {"project-writes-y-only", "project writes y alone", writes(2), Written(kMeshPoints)},
        {"project-writes-z-only", "project writes z alone", writes(4), Written(kMeshPoints)},
    };
}

std::vector<FaultCase> ViewportCases()
{
    // Sets the size of viewport 0 and its view type.
    auto size = [](int width, int height, int viewType = standin::kViewPerspective) {
        return [=](Host& h) {
            h.viewport.width = width;
            h.viewport.height = height;
            h.viewport.type = viewType;
        };
    };
    auto positions = [](const Host& h) { EXPECT_EQ(h.count(Op::PntOtherPos), kMeshPoints); };
    // With no area, every position is still read, but no point is projected or given a value.
    auto noArea = [=](const Host& h) {
        positions(h);
        EXPECT_EQ(h.count(Op::ViewProject), 0u);
        EXPECT_EQ(h.count(Op::PntVMap), 0u);
    };
    std::vector<FaultCase> cases;
    for (int type : {standin::kViewPerspective, standin::kViewCamera}) {
        const std::string view = type == standin::kViewCamera ? "-camera" : "";
        // Each size list runs for both view types, so this loop and the two cases below make 2 ×
        // (8 + 4 + 2) = 28 cases.
        for (auto [w, h] : {std::pair{0, 600}, {800, 0}, {0, 0}, {-800, 600}, {800, -600}, {-1, -1}, {INT_MIN, 600},
                            {800, INT_MIN}}) {
            cases.push_back({"viewport-" + std::to_string(w) + "x" + std::to_string(h) + view,
                             "viewport 0 with no area", size(w, h, type), noArea});
        }
        for (auto [w, h] : {std::pair{1, 1}, {INT_MAX, INT_MAX}, {1, INT_MAX}, {INT_MAX, 1}}) {
            cases.push_back({"viewport-" + std::to_string(w) + "x" + std::to_string(h) + view,
                             "viewport 0 of extreme but positive size", size(w, h, type), Written(kMeshPoints)});
        }
        cases.push_back({"viewport-rect-writes-nothing" + view, "rect leaves all four outputs as they were",
                         [type](Host& h) {
                             // The bits of rectWrites choose which of rect's four outputs are
                             // written. With none written, the run must look like a view with no
                             // area.
                             h.faults.rectWrites = 0;
                             h.viewport.type = type;
                         },
                         noArea});
        cases.push_back({"viewport-rect-writes-size-only" + view, "rect writes width and height only",
                         [type](Host& h) {
                             // 0b1100 writes only width and height, which is still enough for a
                             // full pass.
                             h.faults.rectWrites = 0b1100;
                             h.viewport.type = type;
                         },
                         Written(kMeshPoints)});
    }
    return cases;
}

std::vector<FaultCase> RenderCases()
{
    std::vector<FaultCase> cases;
    // In a camera view, zero, negative and extreme render sizes must all still give every point a
    // value.
    for (auto [w, h] : {std::pair{0, 0}, {0, 480}, {640, 0}, {-640, 480}, {640, -480}, {-640, -480}, {INT_MIN, INT_MIN},
                        {INT_MAX, 1}, {1, INT_MAX}, {INT_MAX, INT_MAX}, {INT_MIN, 1}}) {
        cases.push_back({"render-" + std::to_string(w) + "x" + std::to_string(h), "camera view with this render size",
                         [w, h](Host& host) {
                             host.viewport.type = standin::kViewCamera;
                             host.frameWidth = w;
                             host.frameHeight = h;
                         },
                         Written(kMeshPoints)});
    }
    // Unknown view types, even with a junk render size, must still fill the map.
    for (int type : {-1, 0, 8, 10, INT_MIN, INT_MAX}) {
        cases.push_back({"view-type-" + std::to_string(type), "an unknown view type, junk render size",
                         [type](Host& host) {
                             host.viewport.type = type;
                             host.frameWidth = INT_MIN;
                             host.frameHeight = 0;
                         },
                         [](const Host& h) {
                             EXPECT_EQ(h.count(Op::PntVMap), kMeshPoints);
                             const auto* map = h.objects[kMesh].findVMap(LWVMAP_TXUV, "viewport");
                             ASSERT_NE(map, nullptr);
                             // Point 1 sits at (400, 300) in the 800-wide view, and its first map
                             // value is expected to be 0.5, that is 400 / 800.
                             EXPECT_EQ(map->value(1)[0], 0.5f) << "a plain view's formula";
                         }});
    }
    return cases;
}

std::vector<FaultCase> CombinedCases()
{
    return {
        {"combined-everything-odd", "NaN positions, project writing nothing, tall camera frame, short scan",
         [](Host& h) {
             // Only the first point gets a NaN x and an infinite y.
             h.objects[kMesh].points[0] = {kFNaN, kFInf, 0};
             h.faults.projectWrites = 0;
             // With a count of 6 and 5 callbacks, the scan is the tighter cap, so five values are
             // written.
             h.faults.scanCallbacks = 5;
             h.faults.numPoints = 6;
             h.viewport.type = standin::kViewCamera;
             h.frameWidth = 1;
             h.frameHeight = INT_MAX;
         },
         Written(5)},
        {"combined-no-area-long-scan", "a viewport of no area, the scan running on past a short count",
         [](Host& h) {
             // A width of 0 leaves no area. With a count of 2 and a 30-callback scan that ignores
             // stops, only two positions may be read and none written.
             h.viewport.width = 0;
             h.faults.numPoints = 2;
             h.faults.scanCallbacks = 30;
             h.faults.scanIgnoresStop = true;
         },
         [](const Host& h) {
             EXPECT_EQ(h.count(Op::PntOtherPos), 2u);
             EXPECT_EQ(h.count(Op::PntVMap), 0u);
         }},
    };
}

std::vector<FaultCase> AllCases()
{
    std::vector<FaultCase> all;
    // The groups are appended in this order. ServiceCases alone gives 63 cases, ProgramCases 38
    // and ViewportCases 28.
    for (auto&& part : {ServiceCases(), ProgramCases(), VersionCases(), EditAndSelectionCases(), ScanCases(),
                        PositionCases(), ProjectCases(), ViewportCases(), RenderCases(), CombinedCases()})
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// ---- running a case ----

class FaultMatrix : public testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override
    {
        // Each case starts from a freshly built scene and a freshly loaded module.
        BuildScene(host);
        running = std::make_unique<standin::RunningModule>(qktest::ModuleFile());
    }

    // One activation, audited.
    int runAudited(int version)
    {
        // The audit is made from the host before the run and checked after it against the version
        // and result. Any entry it returns is a broken rule. The result is passed on so callers
        // can test it.
        const standin::ActivationAudit audit(host);
        const int result = running->run(host, version);
        EXPECT_THAT(audit.check(host, version, result), IsEmpty());
        return result;
    }

    Host host;
    std::unique_ptr<standin::RunningModule> running;
};

TEST_P(FaultMatrix, HoldsTheHostsContract)
{
    const FaultCase& c = GetParam();
    c.arrange(host);
    runAudited(c.version);
    c.expect(host);
    // Stops after a failed first run so that the reruns don't pile further failures on top of it.
    if (HasFailure()) return;

    // The module is none the worse for it: the same faults again, then a
    // sound run of the whole scene.
    host.clearRecords();
    // Runs again with the same faults. Records were cleared first, so the counts cover this run
    // alone.
    runAudited(c.version);
    host.clearRecords();
    host.faults = {};
    // System ID 0 has Layout's program type, so the sound run isn't turned away.
    host.systemId = 0;
    // Objects and selection are cleared because BuildScene adds objects and selects them by index.
    // Without clearing, the mesh would no longer be object kMesh.
    host.objects.clear();
    host.selection.clear();
    BuildScene(host);
    // The sound run must succeed and write all seven points.
    EXPECT_EQ(runAudited(LWMODCOMMAND_VERSION), AFUNC_OK);
    EXPECT_EQ(host.count(Op::PntVMap), kMeshPoints);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, testing::ValuesIn(AllCases()), TestName);

// ---- many activations in a row ----

TEST(FaultMatrixLifecycle, AThousandActivationsWithOtherVersionsInterleaved)
{
    Host host;
    BuildScene(host);
    standin::RunningModule running(qktest::ModuleFile());
    host.recordCalls = false;
    // The twelve versions repeat across 1200 runs, so each entry is used 100 times and version 3
    // is used in 700 runs.
    const int versions[] = {3, 3, 2, 3, 4, 3, 3, 0, 3, 300, 3, -1};
    size_t edits = 0;
    for (int i = 0; i < 1200; ++i) {
        const int version = versions[i % std::size(versions)];
        // Walk through faults that change what the next run finds.
        host.faults = {};
        // Every fifth run selects the light, which has no mesh.
        host.selection = {i % 5 == 0 ? kLight : kMesh};
        // Every third run cuts the scan to i % 11 callbacks, which is 0 to 10.
        host.faults.scanCallbacks = i % 3 == 0 ? std::optional<int>(i % 11) : std::nullopt;
        // i % 8 steps through every combination of the x, y and z write bits.
        host.faults.projectWrites = static_cast<unsigned>(i % 8);
        host.viewport.type = i % 2 ? standin::kViewCamera : standin::kViewPerspective;
        // Every thirteenth run drops one service, cycling through all six: run 0 drops System ID,
        // run 13 the message service, and run 78 System ID again.
        if (i % 13 == 0) host.faults.missingServices = {kServices[static_cast<size_t>(i / 13) % 6]};
        const standin::ActivationAudit audit(host);
        const int result = running.run(host, version);
        // ASSERT stops the loop at the first broken activation and names it.
        ASSERT_THAT(audit.check(host, version, result), IsEmpty()) << "activation " << i;
        // editsGiven is the number of edits the host handed out in this run.
        edits += host.log().editsGiven;
    }
    // Every edit given over the whole loop must end in exactly one done.
    EXPECT_EQ(host.count(Op::Done), edits);
    // More than half of the runs must get an edit, so the faults can't simply stop the module from
    // working.
    EXPECT_GT(edits, 600u);
}

}  // namespace
