/*
 * Builds the point-cloud scene and the two floor activations that the benchmarks share, and checks
 * that the floors match the module's pass call for call. MakeScene fills a host with one selected
 * random cloud and a pinhole projection, and CachedScene keeps one such host between runs of the
 * same size. FloorActivate takes the same host services as the module, opens an edit, scans the
 * selected object's points and writes one two-float map value per point through VisitPoint.
 * CompareCalls runs the pass and then each floor on one host and reports any per-kind call count
 * that differs.
 */
#include "bench_scene.hpp"

#include "camera_frame.h"

#include <cstdlib>
#include <random>
#include <sstream>

namespace qkbench {

std::filesystem::path ModuleFile()
{
    // A set, non-empty QK_MODULE_FILE in the environment wins; otherwise the path fixed at build
    // time is used.
    if (const char* file = std::getenv("QK_MODULE_FILE"); file && *file) return file;
    return QK_MODULE_FILE;
}

standin::RunningModule& Module()
{
    // A function-local static, so the module is loaded on the first call and kept until the
    // process exits.
    static standin::RunningModule module(ModuleFile());
    return module;
}

std::unique_ptr<standin::Host> MakeScene(size_t points, View view)
{
    auto host = std::make_unique<standin::Host>();
    host->recordCalls = false;
    // The guards' per-call comparisons would be measured as host work.
    host->guardEveryCall = false;

    standin::Object cloud;
    cloud.name = "cloud";
    cloud.points.resize(points);
    // The fixed seed gives the same cloud for the same point count every time.
    std::mt19937 random(20240611u);
    // Points spread over x and y in [-5, 5) and depth z in [1, 30), so world z + 10 is always
    // positive.
    std::uniform_real_distribution<float> across(-5.0f, 5.0f), deep(1.0f, 30.0f);
    for (auto& p : cloud.points) p = {across(random), across(random), deep(random)};
    host->select({host->addObject(std::move(cloud))});

    host->viewport.width = 1280;
    host->viewport.height = 720;
    SetView(*host, view);
    host->frameWidth = 1920;
    host->frameHeight = 1080;
    // A pinhole eye 10 units in front of the origin, looking along +z.
    const double focal = 1.2 * host->viewport.height;
    const double cx = host->viewport.width / 2.0, cy = host->viewport.height / 2.0;
    // With focal 864 and centre (640, 360), the point (1, 2, 0) has depth 10 and lands at (726.4,
    // 187.2); window y grows downward.
    host->viewport.project = [focal, cx, cy](const double world[3], double window[3]) {
        const double depth = world[2] + 10.0;
        window[0] = cx + focal * world[0] / depth;
        window[1] = cy - focal * world[1] / depth;
        window[2] = depth;
    };
    return host;
}

void SetView(standin::Host& host, View view)
{
    // Any view other than Plain becomes the camera view.
    host.viewport.type = view == View::Plain ? standin::kViewPerspective : standin::kViewCamera;
}

standin::Host& CachedScene(size_t points, View view)
{
    static std::unique_ptr<standin::Host> host;
    static size_t cachedPoints = 0;
    // Only a change in point count rebuilds the scene; a change of view alone reuses it.
    if (!host || cachedPoints != points) {
        host.reset();  // the old scene goes before the new one is built
        host = MakeScene(points, view);
        cachedPoints = points;
    }
    SetView(*host, view);
    return *host;
}

namespace {

// The state handed to each scan callback through its void pointer.
struct Visit {
    LWMeshInfoID mesh;
    const LWViewportInfo* viewport;
    const MeshEditOp* edit;
    int width, height, useCameraFrame;
    CameraFrameFit fit;
};

// WithFormula: the value written is the module's UV pair rather than the
// window position, to tell the formula's share of the pass from the rest.
template <bool WithFormula>
int VisitPoint(void* data, LWPntID point)
{
    const Visit& visit = *static_cast<const Visit*>(data);
    LWFVector pos = {0.0f, 0.0f, 0.0f};
    visit.mesh->pntOtherPos(visit.mesh, point, pos);
    LWDVector world = {pos[0], pos[1], pos[2]};
    double x = 0.0, y = 0.0, z = 0.0;
    visit.viewport->project(0, world, &x, &y, &z);
    float values[2] = {static_cast<float>(x), static_cast<float>(y)};
    if constexpr (WithFormula) {
        const UVPair uv = WindowToUV(x, y, visit.width, visit.height, visit.useCameraFrame, &visit.fit);
        values[0] = uv.u;
        values[1] = uv.v;
    }
    // Both variants write two floats per point into the "viewport" UV map.
    visit.edit->pntVMap(visit.edit->state, point, LWVMAP_TXUV, "viewport", 2, values);
    return 0;
}

template <bool WithFormula>
int FloorActivate(int version, GlobalFunc *global, void* local, void*)
{
    // Kept from one activation to the next, as the module keeps it.
    static const LWInterfaceInfo* interfaceInfo = nullptr;
    if (version != LWMODCOMMAND_VERSION) return AFUNC_BADVERSION;
    // The same lookups as the module, in the same order.
    benchmark::DoNotOptimize(global(LWSYSTEMID_GLOBAL, GFUSE_TRANSIENT));
    benchmark::DoNotOptimize(global(LWMESSAGEFUNCS_GLOBAL, GFUSE_TRANSIENT));
    const auto* scene = static_cast<const LWSceneInfo*>(global(LWSCENEINFO_GLOBAL, GFUSE_TRANSIENT));
    const auto* objects = static_cast<const LWObjectInfo*>(global(LWOBJECTINFO_GLOBAL, GFUSE_TRANSIENT));
    const auto* viewport = static_cast<const LWViewportInfo*>(global(LWVIEWPORTINFO_GLOBAL, GFUSE_TRANSIENT));
    // Fetched on the first activation only, then reused.
    if (!interfaceInfo)
        interfaceInfo = static_cast<const LWInterfaceInfo*>(global(LWINTERFACEINFO_GLOBAL, GFUSE_TRANSIENT));

    MeshEditOp* edit = static_cast<const LWModCommand*>(local)->editBegin(0, 0, OPSEL_GLOBAL);
    // With no edit there are no further calls, and the activation still reports success.
    if (!edit) return AFUNC_OK;
    // Only the first selected item is read.
    const LWMeshInfoID mesh = objects->meshInfo(interfaceInfo->selItems[0], 1);
    if (mesh->numPoints(mesh) > 0) {
        Visit visit{mesh, viewport, edit, 0, 0, 0, {}};
        int left = 0, top = 0;
        viewport->rect(0, &left, &top, &visit.width, &visit.height);
        const int viewType = viewport->type(0);
        int frameWidth = 0, frameHeight = 0;
        // Outside the camera view the frame size stays zero.
        if (viewType == LVVIEWT_CAMERA) {
            frameWidth = scene->frameWidth;
            frameHeight = scene->frameHeight;
        }
        // Without the formula, useCameraFrame stays 0 and the fit is left empty.
        if constexpr (WithFormula)
            visit.useCameraFrame =
                ComputeCameraFrameFit(viewType, visit.width, visit.height, frameWidth, frameHeight, &visit.fit);
        // These keep the frame-size reads in the floor without the formula, so both floors make
        // the same scene accesses.
        benchmark::DoNotOptimize(frameWidth);
        benchmark::DoNotOptimize(frameHeight);
        mesh->scanPoints(mesh, VisitPoint<WithFormula>, &visit);
    }
    mesh->destroy(mesh);
    edit->done(edit->state, EDERR_NONE, 0);
    return AFUNC_OK;
}

const ServerRecord gFloorServer = {"CommandSequence", "floor", FloorActivate<false>, nullptr};
const ServerRecord gFloorFormulaServer = {"CommandSequence", "floor+formula", FloorActivate<true>, nullptr};

}  // namespace

const ServerRecord& FloorServer() { return gFloorServer; }
const ServerRecord& FloorWithFormulaServer() { return gFloorFormulaServer; }

std::string CompareCalls(standin::Host& host)
{
    constexpr size_t kOps = static_cast<size_t>(standin::Op::Count_);
    // Each run starts from cleared records and activates once, then takes a snapshot of the count
    // for every kind of call.
    auto countsOf = [&](const ServerRecord& server) {
        host.clearRecords();
        host.activate(server);
        std::array<size_t, kOps> counts{};
        for (size_t op = 0; op < kOps; ++op) counts[op] = host.count(static_cast<standin::Op>(op));
        return counts;
    };
    const auto pass = countsOf(Module().server());
    std::ostringstream differences;
    // Each floor is compared with the pass's counts, and every kind that differs is named with
    // both counts.
    for (const ServerRecord* other : {&FloorServer(), &FloorWithFormulaServer()}) {
        const auto floor = countsOf(*other);
        for (size_t op = 0; op < kOps; ++op)
            if (pass[op] != floor[op])
                differences << standin::OpName(static_cast<standin::Op>(op)) << ": pass " << pass[op]
                            << ", " << other->name << " " << floor[op] << "; ";
    }
    for (const auto& v : host.violations) differences << "violation: " << v << "; ";
    // The host is left with no records, so later counts start from zero.
    host.clearRecords();
    return differences.str();
}

}  // namespace qkbench
