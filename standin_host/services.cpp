// The services the host offers through GlobalFunc, and the mesh info the
// object service hands out.
#include "host_internal.hpp"
#include "records.hpp"

#include <cstring>

namespace standin::detail {

namespace {

// The service records handed to the module. Each one sits in a Guarded wrapper whose memory
// WatchServices registers for checking.
Guarded<LWMessageFuncs> gMessages;
Guarded<LWSceneInfo> gSceneInfo;
Guarded<LWObjectInfo> gObjectInfo;
Guarded<LWInterfaceInfo> gInterfaceInfo;
Guarded<LWViewportInfo> gViewportInfo;

// Output arguments must be separate places the host may write a T into.
template <class T, class... More>
bool SeparateOutputs(T* first, More*... more)
{
    // Collects the output pointers so that each can be checked for null, for misalignment with T,
    // and against every earlier one.
    T* all[] = {first, more...};
    for (size_t i = 0; i < std::size(all); ++i) {
        if (!all[i] || reinterpret_cast<uintptr_t>(all[i]) % alignof(T) != 0) return false;
        // The check is quadratic, but it only ever sees three or four pointers.
        for (size_t j = 0; j < i; ++j)
            if (all[i] == all[j]) return false;
    }
    return true;
}

// ---- "Info Messages 3" ----
void MessageInfo(const char* line1, const char* line2)
{
    // When Enter gives no host, nothing is stored. Null lines become empty strings, and the record
    // joins both lines as "line1|line2".
    if (Host* h = Enter("info")) {
        h->messages.push_back({false, line1 ? line1 : "", line2 ? line2 : ""});
        h->record(Op::Info, h->messages.back().line1 + "|" + h->messages.back().line2);
    }
}

void MessageError(const char* line1, const char* line2)
{
    if (Host* h = Enter("error")) {
        h->messages.push_back({true, line1 ? line1 : "", line2 ? line2 : ""});
        h->record(Op::Error, h->messages.back().line1 + "|" + h->messages.back().line2);
    }
}

// ---- the mesh ----
// The record a handle belongs to, found without reading through the handle.
MeshRecord* CheckMesh(Host& h, LWMeshInfoID mesh, const char* op)
{
    // The record is found by subtracting rec's offset from the handle, which reverses MeshInfo's
    // &m->rec, so no memory is read through the handle. The address is only trusted once it is the
    // cached record or is found in liveMeshes.
    auto* record = reinterpret_cast<MeshRecord*>(reinterpret_cast<uintptr_t>(mesh) - offsetof(MeshRecord, rec));
    Host::Impl& impl = h.impl();
    if (!mesh || (record != impl.lastMesh && !impl.liveMeshes.contains(record))) [[unlikely]] {
        h.violation(std::string(op) + ": not a live mesh info");
        return nullptr;
    }
    // The guards are checked only when the module switches to a different handle, which keeps
    // repeated calls on one mesh cheap.
    if (record != impl.lastMesh) {
        impl.lastMesh = record;
        if (h.guardEveryCall) CheckGuards(h, op);
    }
    return record;
}

[[gnu::cold, gnu::noinline]] void NotDelivered(Host& h, const char* op)
{
    h.violation(std::string(op) + ": a point the scan did not deliver");
}

// Marks what the host saw of a point of the scanned mesh; a point the scan
// never delivered can only be an invented one.
void See(Host& h, size_t object, size_t point, PointSeen seen, const char* op)
{
    // A point is marked only if it is in the object that was scanned last and carries kDelivered.
    // This means it came through the scan callback, not from an ID the module built itself.
    ActivationLog& log = h.mutableLog();
    if (log.scannedObject != object || point >= log.scanned.size() ||
        !(log.scanned[point] & kDelivered)) [[unlikely]] {
        NotDelivered(h, op);
        return;
    }
    log.scanned[point] |= seen;
}

int NumPoints(LWMeshInfoID mesh)
{
    Host* h = Enter("numPoints");
    if (!h) return 0;
    h->record(Op::NumPoints);
    MeshRecord* m = CheckMesh(*h, mesh, "numPoints");
    if (!m) return 0;
    // The numPoints fault replaces the true count, and it may be negative or huge. The value is
    // kept on the record because ScanPoints uses it to mark which deliveries fall within the
    // count.
    m->reportedPoints = h->faults.numPoints.value_or(static_cast<int>(h->objects[m->object].points.size()));
    h->mutableLog().reportedPoints = m->reportedPoints;
    return m->reportedPoints;
}

int ScanPoints(LWMeshInfoID mesh, LWPntScanFunc* func, void* data)
{
    Host* h = Enter("scanPoints");
    if (!h) return 0;
    h->record(Op::ScanPoints);
    MeshRecord* m = CheckMesh(*h, mesh, "scanPoints");
    if (!m || !func) return 0;
    const Object& object = h->objects[m->object];
    ActivationLog& log = h->mutableLog();
    log.scannedObject = m->object;
    // Each scan starts a fresh log sized to the object's points. Only the latest scan's deliveries
    // count.
    log.scanned.assign(object.points.size(), 0);
    const size_t size = object.scanOrder.empty() ? object.points.size() : object.scanOrder.size();
    if (size == 0) return 0;
    // With no fault there is one callback per point. With scanCallbacks set, the index wraps
    // around: with 3 points and 5 calls, the points go 0, 1, 2, 0, 1.
    const int64_t calls = h->faults.scanCallbacks.value_or(static_cast<int>(size));
    const size_t objectIndex = m->object;
    for (int64_t i = 0; i < calls; ++i) {
        const size_t n = static_cast<size_t>(i) % size;
        const size_t point = object.scanOrder.empty() ? n : object.scanOrder[n];
        // Only the first reportedPoints callbacks add kDeliveredInCount. With reportedPoints 2,
        // the calls at i = 0 and 1 qualify, so a point that is delivered again later keeps the
        // flag it already has.
        log.scanned[point] |= i < m->reportedPoints ? kDelivered | kDeliveredInCount : kDelivered;
        const int stop = func(data, Host::pointId(objectIndex, point));
        if (h->guardEveryCall) CheckGuards(*h, "scan callback");
        // A nonzero callback result ends the scan and is returned as the result, unless the
        // scanIgnoresStop fault makes the host carry on.
        if (stop && !h->faults.scanIgnoresStop) return stop;
    }
    return 0;
}

void PntOtherPos(LWMeshInfoID mesh, LWPntID point, LWFVector pos)
{
    Host* h = Enter("pntOtherPos");
    if (!h) return;
    h->record(Op::PntOtherPos, {}, static_cast<int64_t>(reinterpret_cast<uintptr_t>(point)));
    MeshRecord* m = CheckMesh(*h, mesh, "pntOtherPos");
    if (!m) return;
    const auto ref = DecodePoint(point);
    // The ID must decode as a point, and it must belong to this mesh's object and lie within its
    // points.
    if (!ref || ref->object != m->object || ref->point >= h->objects[m->object].points.size()) {
        h->violation("pntOtherPos: point ID not of this mesh");
        return;
    }
    // An ID that was never delivered is reported through See, but its position is still written.
    See(*h, ref->object, ref->point, kPositionAsked, "pntOtherPos");
    const auto& p = h->objects[ref->object].points[ref->point];
    pos[0] = p[0];
    pos[1] = p[1];
    pos[2] = p[2];
}

void MeshDestroy(LWMeshInfoID mesh)
{
    Host* h = Enter("destroy");
    if (!h) return;
    h->record(Op::MeshDestroy);
    MeshRecord* m = CheckMesh(*h, mesh, "destroy");
    if (!m) return;
    // The record is removed from the live set and the cache, and its magic is cleared before
    // deletion, so any later use of this handle fails CheckMesh.
    h->impl().liveMeshes.erase(m);
    if (h->impl().lastMesh == m) h->impl().lastMesh = nullptr;
    m->magic = 0;
    delete m;
}

// The host's functions in each record it hands out, under the member's name;
// lwhost_records.h says which members the module calls, and every other
// function member holds its trap.
struct MeshInfoServed {
    // The names must match the members of LWMeshInfo that lwhost_records.h marks as Called,
    // because FillFunctions assigns Served::member for each of them.
    static constexpr auto destroy = MeshDestroy;
    static constexpr auto numPoints = NumPoints;
    static constexpr auto scanPoints = ScanPoints;
    static constexpr auto pntOtherPos = PntOtherPos;
};

void FillMeshInfo(LWMeshInfo& rec, MeshRecord* owner)
{
    FillFunctions<MeshInfoServed>(rec);
    // priv holds the owning MeshRecord, the same address that CheckMesh derives from the handle.
    rec.priv = owner;
}

// ---- "LW Object Info 10" ----
LWMeshInfoID MeshInfo(LWItemID item, int frozen)
{
    Host* h = Enter("meshInfo");
    if (!h) return nullptr;
    h->record(Op::MeshInfo, {}, static_cast<int64_t>(reinterpret_cast<uintptr_t>(item)), frozen);
    const auto object = DecodeItem(item);
    // An ID that does not decode, or whose index is past the last object, is a violation. An
    // object without a mesh simply gets null.
    if (!object || *object >= h->objects.size()) {
        h->violation("meshInfo: not an item ID");
        return nullptr;
    }
    if (!h->objects[*object].hasMesh) return nullptr;
    auto* m = new MeshRecord{};
    // Guard bytes on both sides of the handed-out record let CheckGuards see writes that stray
    // past it.
    std::memset(m->before, kGuardFill, kGuardBytes);
    std::memset(m->after, kGuardFill, kGuardBytes);
    FillMeshInfo(m->rec, m);
    // A copy of the record as handed out, kept beside it.
    m->handedOut = m->rec;
    m->magic = kMeshMagic;
    m->host = h;
    m->object = *object;
    h->impl().liveMeshes.insert(m);
    // The new record becomes the cached one, so the module's first call with it does not count as
    // a change of handle.
    h->impl().lastMesh = m;
    return &m->rec;
}

// ---- "LW Viewport Info 7" ----
[[gnu::cold, gnu::noinline]] void NotViewportZero(Host& h, int index, const char* op)
{
    h.violation(std::string(op) + ": viewport " + std::to_string(index) + " asked for");
}

bool CheckViewport(Host& h, int index, const char* op)
{
    // Only viewport 0 exists. Any other index is reported, and the call still answers with
    // viewport 0's values.
    if (index == 0) [[likely]] return true;
    NotViewportZero(h, index, op);
    return false;
}

int ViewportType(int index)
{
    Host* h = Enter("type");
    if (!h) return 0;
    h->record(Op::ViewType, {}, index);
    CheckViewport(*h, index, "type");
    return h->viewport.type;
}

void ViewRect(int index, int* left, int* top, int* width, int* height)
{
    Host* h = Enter("rect");
    if (!h) return;
    h->record(Op::ViewRect, {}, index);
    CheckViewport(*h, index, "rect");
    if (!SeparateOutputs(left, top, width, height)) {
        h->violation("rect: outputs not four separate ints");
        return;
    }
    // Bits 1, 2, 4 and 8 of rectWrites pick left, top, width and height. With the value 5, only
    // left and width are written, and the other two keep whatever the module held there.
    const unsigned writes = h->faults.rectWrites;
    if (writes & 1u) *left = h->viewport.left;
    if (writes & 2u) *top = h->viewport.top;
    if (writes & 4u) *width = h->viewport.width;
    if (writes & 8u) *height = h->viewport.height;
}

int ViewProject(int index, LWDVector world, double* winx, double* winy, double* winz)
{
    Host* h = Enter("project");
    if (!h) return 0;
    h->record(Op::ViewProject, {}, index);
    CheckViewport(*h, index, "project");
    if (!world || !SeparateOutputs(winx, winy, winz)) {
        h->violation("project: no world position, or outputs not three separate doubles");
        return 0;
    }
    // Without a project function, the window position is the world position itself.
    double window[3] = {world[0], world[1], world[2]};
    if (h->viewport.project) h->viewport.project(world, window);
    // Bits 1, 2 and 4 pick x, y and z. The result is 1 even when some outputs are left unwritten.
    const unsigned writes = h->faults.projectWrites;
    if (writes & 1u) *winx = window[0];
    if (writes & 2u) *winy = window[1];
    if (writes & 4u) *winz = window[2];
    return 1;
}

struct MessagesServed {
    static constexpr auto info = MessageInfo;
    static constexpr auto error = MessageError;
};
struct ObjectsServed {
    static constexpr auto meshInfo = MeshInfo;
};
struct ViewportServed {
    static constexpr auto type = ViewportType;
    static constexpr auto rect = ViewRect;
    static constexpr auto project = ViewProject;
};
// Every function member gets its trap, for records whose functions the module never calls.
struct NothingServed {};

void* Global(const char* name, int useMode)
{
    Host* h = Enter("lookup");
    if (!h) return nullptr;
    // A null name is treated as the empty string, both for recording and for matching.
    const std::string_view service = name ? name : "";
    h->record(Op::Lookup, service, useMode);
    // A lookup that is not transient is reported, but it is still served.
    if (useMode != GFUSE_TRANSIENT) h->violation("lookup of " + std::string(service) + " not transient");
    if (h->faults.missingServices.contains(service)) return nullptr;
    // The system ID is returned as the pointer value itself, not as a pointer to it.
    if (service == LWSYSTEMID_GLOBAL) return reinterpret_cast<void*>(static_cast<uintptr_t>(h->systemId));
    if (service == LWMESSAGEFUNCS_GLOBAL) return &gMessages.rec;
    if (service == LWSCENEINFO_GLOBAL) return &gSceneInfo.rec;
    if (service == LWOBJECTINFO_GLOBAL) return &gObjectInfo.rec;
    if (service == LWINTERFACEINFO_GLOBAL) return &gInterfaceInfo.rec;
    if (service == LWVIEWPORTINFO_GLOBAL) return &gViewportInfo.rec;
    return nullptr;
}

}  // namespace

std::optional<PointRef> DecodePoint(LWPntID id)
{
    const auto bits = reinterpret_cast<uint64_t>(id);
    if ((bits & kTagMask) != kPointTag) return std::nullopt;
    // Bits 32 to 55 hold the object index and the low 32 bits hold the point index. The tag bits
    // under kTagMask must equal kPointTag.
    return PointRef{static_cast<size_t>((bits >> 32) & 0xFF'FFFF), static_cast<size_t>(bits & 0xFFFF'FFFF)};
}

std::optional<size_t> DecodeItem(LWItemID id)
{
    const auto bits = reinterpret_cast<uint64_t>(id);
    if ((bits & kTagMask) != kItemTag) return std::nullopt;
    // The item index is every bit outside the tag mask.
    return static_cast<size_t>(bits & ~kTagMask);
}

GlobalFunc* Lookup() { return Global; }

void PrepareServices(Host& h)
{
    FillFunctions<MessagesServed>(gMessages.rec);

    // What a scene of the host's would show; the module reads the render
    // size only.
    size_t points = 0;
    for (const Object& object : h.objects) points += object.points.size();
    LWSceneInfo& scene = gSceneInfo.rec;
    FillFunctions<NothingServed>(scene);
    scene.name = "standin";
    scene.filename = "Scenes/standin.lws";
    // Clamped so that a scene with more than INT32_MAX points still gives a valid int.
    scene.numPoints = static_cast<int>(std::min<size_t>(points, INT32_MAX));
    scene.numPolygons = 0;
    scene.renderType = 0;
    scene.renderOpts = 0;
    scene.frameStart = 1;
    scene.frameEnd = 60;
    scene.frameStep = 1;
    scene.framesPerSecond = 30.0;
    scene.frameWidth = h.frameWidth;
    scene.frameHeight = h.frameHeight;
    scene.pixelAspect = 1.0;
    scene.minSamplesPerPixel = 1;
    scene.maxSamplesPerPixel = 1;
    scene.limitedRegion[0] = 0;
    scene.limitedRegion[1] = 0;
    scene.limitedRegion[2] = h.frameWidth;
    scene.limitedRegion[3] = h.frameHeight;
    scene.recursionDepth = 16;

    FillFunctions<ObjectsServed>(gObjectInfo.rec);

    LWInterfaceInfo& ui = gInterfaceInfo.rec;
    FillFunctions<NothingServed>(ui);
    ui.curTime = 0.0;
    ui.previewStart = 1;
    ui.previewEnd = 60;
    ui.previewStep = 1;
    ui.dynaUpdate = 2;
    std::vector<LWItemID>& items = h.impl().selItems;
    // The list handed out is guard items, then one ID per selected index, then a terminating null,
    // then guard items again. A kNullItem entry becomes null, so the module sees the list end
    // there.
    items.assign(kGuardItems, kGuardItem);
    for (size_t index : h.selection) items.push_back(index == kNullItem ? nullptr : Host::itemId(index));
    items.push_back(nullptr);
    items.insert(items.end(), kGuardItems, kGuardItem);
    // A copy of the list as handed out, kept beside it.
    h.impl().selItemsHandedOut = items;
    // selItems points past the leading guards. With the selItemsNull fault, the module gets no
    // list at all.
    ui.selItems = h.faults.selItemsNull ? nullptr : items.data() + kGuardItems;

    LWViewportInfo& view = gViewportInfo.rec;
    FillFunctions<ViewportServed>(view);
    // Four viewports are announced, but only index 0 is accepted by the viewport functions.
    view.numViewports = 4;
}

void WatchServices(Host& h)
{
    Guards& guards = h.impl().guards;
    guards.watch(gMessages, "the message service record or its guards");
    guards.watch(gSceneInfo, "the scene service record or its guards");
    guards.watch(gObjectInfo, "the object service record or its guards");
    guards.watch(gInterfaceInfo, "the interface service record or its guards");
    guards.watch(gViewportInfo, "the viewport service record or its guards");
}

void StrayCall(const char* member)
{
    // The trap in every uncalled function member ends here. It names the member and records a
    // violation when a host is in an activation.
    if (Host* h = Enter(member)) h->violation(std::string(member) + ": called; the module has no business with it");
}

}  // namespace standin::detail
