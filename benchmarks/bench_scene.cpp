#include "bench_scene.hpp"

#include <cstdlib>
#include <random>
#include <sstream>

namespace qkbench {

std::filesystem::path ModuleFile()
{
    if (const char* file = std::getenv("QK_MODULE_FILE"); file && *file) return file;
    return QK_MODULE_FILE;
}

standin::RunningModule& Module()
{
    static standin::RunningModule module(ModuleFile());
    return module;
}

std::unique_ptr<standin::Host> MakeScene(size_t points, View view)
{
    auto host = std::make_unique<standin::Host>();
    host->recordCalls = false;

    standin::Object cloud;
    cloud.name = "cloud";
    cloud.points.resize(points);
    std::mt19937 random(20240611u);
    std::uniform_real_distribution<float> across(-5.0f, 5.0f), deep(1.0f, 30.0f);
    for (auto& p : cloud.points) p = {across(random), across(random), deep(random)};
    host->select({host->addObject(std::move(cloud))});

    host->viewport.width = 1280;
    host->viewport.height = 720;
    host->viewport.type = view == View::Plain ? standin::kViewPerspective : standin::kViewCamera;
    host->frameWidth = 1920;
    host->frameHeight = 1080;
    // A pinhole eye 10 units in front of the origin, looking along +z.
    const double focal = 1.2 * host->viewport.height;
    const double cx = host->viewport.width / 2.0, cy = host->viewport.height / 2.0;
    host->viewport.project = [focal, cx, cy](const double world[3], double window[3]) {
        const double depth = world[2] + 10.0;
        window[0] = cx + focal * world[0] / depth;
        window[1] = cy - focal * world[1] / depth;
        window[2] = depth;
    };
    return host;
}

standin::Host& CachedScene(size_t points, View view)
{
    static std::unique_ptr<standin::Host> host;
    static size_t cachedPoints = 0;
    static View cachedView = View::Plain;
    if (!host || cachedPoints != points || cachedView != view) {
        host.reset();  // the old scene goes before the new one is built
        host = MakeScene(points, view);
        cachedPoints = points;
        cachedView = view;
    }
    return *host;
}

namespace {

// What the floor keeps between activations, as the module does.
struct FloorServices {
    const LWInterfaceInfo* interfaceInfo = nullptr;
} gFloor;

struct Visit {
    LWMeshInfoID mesh;
    const LWViewportInfo* viewport;
    const MeshEditOp* edit;
};

int VisitPoint(void* data, LWPntID point)
{
    const Visit& visit = *static_cast<const Visit*>(data);
    LWFVector pos = {0.0f, 0.0f, 0.0f};
    visit.mesh->pntOtherPos(visit.mesh, point, pos);
    const LWDVector world = {pos[0], pos[1], pos[2]};
    double x = 0.0, y = 0.0, z = 0.0;
    visit.viewport->project(0, world, &x, &y, &z);
    const float values[2] = {static_cast<float>(x), static_cast<float>(y)};
    visit.edit->pntVMap(visit.edit->state, point, LWVMAP_TXUV, "viewport", 2, values);
    return 0;
}

int FloorActivate(int version, GlobalFunc global, void* local, void*)
{
    if (version != LWMODCOMMAND_VERSION) return AFUNC_BADVERSION;
    // The same lookups as the module, in the same order.
    benchmark::DoNotOptimize(global(LWSYSTEMID_GLOBAL, GFUSE_TRANSIENT));
    benchmark::DoNotOptimize(global(LWMESSAGEFUNCS_GLOBAL, GFUSE_TRANSIENT));
    const auto* scene = static_cast<const LWSceneInfo*>(global(LWSCENEINFO_GLOBAL, GFUSE_TRANSIENT));
    const auto* objects = static_cast<const LWObjectInfo*>(global(LWOBJECTINFO_GLOBAL, GFUSE_TRANSIENT));
    const auto* viewport = static_cast<const LWViewportInfo*>(global(LWVIEWPORTINFO_GLOBAL, GFUSE_TRANSIENT));
    if (!gFloor.interfaceInfo)
        gFloor.interfaceInfo = static_cast<const LWInterfaceInfo*>(global(LWINTERFACEINFO_GLOBAL, GFUSE_TRANSIENT));

    MeshEditOp* edit = static_cast<const LWModCommand*>(local)->editBegin(0, 0, OPSEL_GLOBAL);
    if (!edit) return AFUNC_OK;
    const LWMeshInfoID mesh = objects->meshInfo(gFloor.interfaceInfo->selItems[0], 1);
    if (mesh->numPoints(mesh) > 0) {
        int left = 0, top = 0, width = 0, height = 0;
        viewport->rect(0, &left, &top, &width, &height);
        if (viewport->type(0) == LWVIEW_CAMERA) {
            benchmark::DoNotOptimize(scene->frameWidth);
            benchmark::DoNotOptimize(scene->frameHeight);
        }
        Visit visit{mesh, viewport, edit};
        mesh->scanPoints(mesh, VisitPoint, &visit);
    }
    mesh->destroy(mesh);
    edit->done(edit->state, EDERR_NONE, 0);
    return AFUNC_OK;
}

const ServerRecord gFloorServer = {"CommandSequence", "floor", FloorActivate, nullptr};

}  // namespace

const ServerRecord& FloorServer() { return gFloorServer; }

std::string CompareCalls(standin::Host& host)
{
    constexpr size_t kOps = static_cast<size_t>(standin::Op::Count_);
    auto countsOf = [&](const ServerRecord& server) {
        host.clearRecords();
        host.activate(server);
        std::array<size_t, kOps> counts{};
        for (size_t op = 0; op < kOps; ++op) counts[op] = host.count(static_cast<standin::Op>(op));
        return counts;
    };
    const auto pass = countsOf(Module().server());
    const auto floor = countsOf(FloorServer());
    std::ostringstream differences;
    for (size_t op = 0; op < kOps; ++op)
        if (pass[op] != floor[op])
            differences << standin::OpName(static_cast<standin::Op>(op)) << ": pass " << pass[op]
                        << ", floor " << floor[op] << "; ";
    for (const auto& v : host.violations) differences << "violation: " << v << "; ";
    host.clearRecords();
    return differences.str();
}

}  // namespace qkbench
