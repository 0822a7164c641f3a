#include "host.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace standin {

namespace {

thread_local Host* gCurrent = nullptr;

// IDs carry a tag in their top byte so a truncated or invented ID shows.
constexpr uint64_t kTagMask = 0xFF00'0000'0000'0000ull;
constexpr uint64_t kPointTag = 0x5A00'0000'0000'0000ull;
constexpr uint64_t kItemTag = 0x1700'0000'0000'0000ull;
constexpr uint64_t kEditMagic = 0xED17'ED17'ED17'ED17ull;
constexpr uint64_t kMeshMagic = 0x3E5B'3E5B'3E5B'3E5Bull;

struct PointRef {
    size_t object;
    size_t point;
};

struct MapKey {
    size_t object;
    LWID type;
    std::string name;
    int dim;
};

struct PendingWrite {
    uint32_t key;
    uint32_t point;
    std::array<float, 4> values;
};

}  // namespace

struct MeshRecord {
    LWMeshInfo rec;  // first, so the handle converts back
    uint64_t magic;
    Host* host;
    size_t object;
};

struct EditState {
    uint64_t magic = kEditMagic;
    bool open = false;
    std::vector<MapKey> keys;
    std::vector<PendingWrite> writes;
    uint32_t lastKey = UINT32_MAX;
};

struct Host::Impl {
    MeshEditOp editOp{};
    EditState edit;
    std::unordered_set<MeshRecord*> liveMeshes;
    std::vector<LWItemID> selItems;
    LWModCommand command{};
};

namespace {

// The service records live as long as the process: the module may keep a
// record from one activation to the next, and any host may be the current one.
LWMessageFuncs gMessages;
LWSceneInfo gSceneInfo;
LWObjectInfo gObjectInfo;
LWInterfaceInfo gInterfaceInfo;
LWViewportInfo gViewportInfo;

// The host running the current activation, or null outside one.
Host* Active() { return gCurrent; }

std::optional<PointRef> DecodePoint(LWPntID id)
{
    const auto bits = reinterpret_cast<uint64_t>(id);
    if ((bits & kTagMask) != kPointTag) return std::nullopt;
    return PointRef{static_cast<size_t>((bits >> 32) & 0xFF'FFFF), static_cast<size_t>(bits & 0xFFFF'FFFF)};
}

std::optional<size_t> DecodeItem(LWItemID id)
{
    const auto bits = reinterpret_cast<uint64_t>(id);
    if ((bits & kTagMask) != kItemTag) return std::nullopt;
    return static_cast<size_t>(bits & ~kTagMask);
}

// ---- "Info Messages 3" ----
void MessageInfo(const char* line1, const char* line2)
{
    if (Host* h = Active()) {
        h->messages.push_back({false, line1 ? line1 : "", line2 ? line2 : ""});
        h->record(Op::Info, h->messages.back().line1 + "|" + h->messages.back().line2);
    }
}

void MessageError(const char* line1, const char* line2)
{
    if (Host* h = Active()) {
        h->messages.push_back({true, line1 ? line1 : "", line2 ? line2 : ""});
        h->record(Op::Error, h->messages.back().line1 + "|" + h->messages.back().line2);
    }
}

// ---- the mesh ----
MeshRecord* CheckMesh(Host& h, LWMeshInfoID mesh, const char* op)
{
    auto* record = reinterpret_cast<MeshRecord*>(mesh);
    if (!record || !h.impl().liveMeshes.contains(record)) {
        h.violation(std::string(op) + ": not a live mesh info");
        return nullptr;
    }
    return record;
}

int NumPoints(LWMeshInfoID mesh)
{
    Host* h = Active();
    if (!h) return 0;
    h->record(Op::NumPoints);
    MeshRecord* m = CheckMesh(*h, mesh, "numPoints");
    if (!m) return 0;
    return h->faults.numPoints.value_or(static_cast<int>(h->objects[m->object].points.size()));
}

int ScanPoints(LWMeshInfoID mesh, LWPntScanFunc func, void* data)
{
    Host* h = Active();
    if (!h) return 0;
    h->record(Op::ScanPoints);
    MeshRecord* m = CheckMesh(*h, mesh, "scanPoints");
    if (!m || !func) return 0;
    const Object& object = h->objects[m->object];
    const size_t size = object.scanOrder.empty() ? object.points.size() : object.scanOrder.size();
    if (size == 0) return 0;
    const int64_t calls = h->faults.scanCallbacks.value_or(static_cast<int>(size));
    const size_t objectIndex = m->object;
    for (int64_t i = 0; i < calls; ++i) {
        const size_t n = static_cast<size_t>(i) % size;
        const size_t point = object.scanOrder.empty() ? n : object.scanOrder[n];
        const int stop = func(data, Host::pointId(objectIndex, point));
        if (stop && !h->faults.scanIgnoresStop) return stop;
    }
    return 0;
}

void PntOtherPos(LWMeshInfoID mesh, LWPntID point, LWFVector pos)
{
    Host* h = Active();
    if (!h) return;
    h->record(Op::PntOtherPos, {}, static_cast<int64_t>(reinterpret_cast<uintptr_t>(point)));
    auto* m = reinterpret_cast<MeshRecord*>(mesh);
    if (!m || m->magic != kMeshMagic) {
        h->violation("pntOtherPos: not a mesh info");
        return;
    }
    const auto ref = DecodePoint(point);
    if (!ref || ref->object != m->object || ref->point >= h->objects[m->object].points.size()) {
        h->violation("pntOtherPos: point ID not of this mesh");
        return;
    }
    const auto& p = h->objects[ref->object].points[ref->point];
    pos[0] = p[0];
    pos[1] = p[1];
    pos[2] = p[2];
}

void MeshDestroy(LWMeshInfoID mesh)
{
    Host* h = Active();
    if (!h) return;
    h->record(Op::MeshDestroy);
    MeshRecord* m = CheckMesh(*h, mesh, "destroy");
    if (!m) return;
    h->impl().liveMeshes.erase(m);
    m->magic = 0;
    delete m;
}

// ---- "LW Object Info 10" ----
LWMeshInfoID MeshInfo(LWItemID item, int frozen)
{
    Host* h = Active();
    if (!h) return nullptr;
    h->record(Op::MeshInfo, {}, static_cast<int64_t>(reinterpret_cast<uintptr_t>(item)), frozen);
    const auto object = DecodeItem(item);
    if (!object || *object >= h->objects.size()) {
        h->violation("meshInfo: not an item ID");
        return nullptr;
    }
    if (!h->objects[*object].hasMesh) return nullptr;
    auto* m = new MeshRecord{};
    m->rec.priv = m;
    m->rec.numPoints = NumPoints;
    m->rec.scanPoints = ScanPoints;
    m->rec.pntOtherPos = PntOtherPos;
    m->rec.destroy = MeshDestroy;
    m->magic = kMeshMagic;
    m->host = h;
    m->object = *object;
    h->impl().liveMeshes.insert(m);
    return &m->rec;
}

// ---- "LW Viewport Info 7" ----
[[gnu::cold, gnu::noinline]] void NotViewportZero(Host& h, int index, const char* op)
{
    h.violation(std::string(op) + ": viewport " + std::to_string(index) + " asked for");
}

bool CheckViewport(Host& h, int index, const char* op)
{
    if (index == 0) [[likely]] return true;
    NotViewportZero(h, index, op);
    return false;
}

int ViewportType(int index)
{
    Host* h = Active();
    if (!h) return 0;
    h->record(Op::ViewType, {}, index);
    CheckViewport(*h, index, "type");
    return h->viewport.type;
}

void ViewRect(int index, int* left, int* top, int* width, int* height)
{
    Host* h = Active();
    if (!h) return;
    h->record(Op::ViewRect, {}, index);
    CheckViewport(*h, index, "rect");
    if (left) *left = h->viewport.left;
    if (top) *top = h->viewport.top;
    if (width) *width = h->viewport.width;
    if (height) *height = h->viewport.height;
}

int ViewProject(int index, const LWDVector world, double* winx, double* winy, double* winz)
{
    Host* h = Active();
    if (!h) return 0;
    h->record(Op::ViewProject, {}, index);
    CheckViewport(*h, index, "project");
    double window[3] = {world[0], world[1], world[2]};
    if (h->viewport.project) h->viewport.project(world, window);
    if (winx) *winx = window[0];
    if (winy) *winy = window[1];
    if (winz) *winz = window[2];
    return 1;
}

// ---- the mesh edit ----
[[gnu::cold, gnu::noinline]] void NotAnOpenEdit(Host& h, const char* op)
{
    h.violation(std::string(op) + ": not an open edit");
}

EditState* CheckEdit(Host& h, EDStateRef state, const char* op)
{
    auto* edit = reinterpret_cast<EditState*>(state);
    if (edit != &h.impl().edit || !edit->open) [[unlikely]] {
        NotAnOpenEdit(h, op);
        return nullptr;
    }
    return edit;
}

// Whether the key's name is the name passed, without measuring the name
// first: reads no further into it than the key's length.
bool SameName(const std::string& key, const char* name)
{
    return std::strncmp(name, key.c_str(), key.size() + 1) == 0;
}

int PntVMap(EDStateRef state, LWPntID point, LWID type, const char* name, int dim,
            const float* values)
{
    Host* h = Active();
    if (!h) return 0;
    // The name is measured only when the call is kept.
    h->record(Op::PntVMap, h->recordCalls && name ? std::string_view(name) : std::string_view(),
              static_cast<int64_t>(reinterpret_cast<uintptr_t>(point)), type, dim);
    EditState* edit = CheckEdit(*h, state, "pntVMap");
    if (!edit) return 0;
    const auto ref = DecodePoint(point);
    if (!ref || ref->object >= h->objects.size() || ref->point >= h->objects[ref->object].points.size()) {
        h->violation("pntVMap: not a point ID");
        return 0;
    }
    if (!name || dim < 1 || dim > 4 || !values) {
        h->violation("pntVMap: bad name, dimension or values");
        return 0;
    }
    auto same = [&](const MapKey& k) {
        return k.object == ref->object && k.type == type && k.dim == dim && SameName(k.name, name);
    };
    if (edit->lastKey == UINT32_MAX || !same(edit->keys[edit->lastKey])) {
        auto it = std::find_if(edit->keys.begin(), edit->keys.end(), same);
        if (it == edit->keys.end()) {
            edit->keys.push_back({ref->object, type, name, dim});
            it = edit->keys.end() - 1;
            // An edit mostly sets a map on every point: make room once here
            // rather than growing on the way.
            edit->writes.reserve(edit->writes.size() + h->objects[ref->object].points.size());
        }
        edit->lastKey = static_cast<uint32_t>(it - edit->keys.begin());
    }
    PendingWrite write{edit->lastKey, static_cast<uint32_t>(ref->point), {}};
    std::copy_n(values, dim, write.values.begin());
    edit->writes.push_back(write);
    return 1;
}

void Done(EDStateRef state, int error, int selm)
{
    Host* h = Active();
    if (!h) return;
    h->record(Op::Done, {}, error, selm);
    EditState* edit = CheckEdit(*h, state, "done");
    if (!edit) return;
    if (error == EDERR_NONE) {
        // The edit is transactional: its values reach the objects only now.
        // Positions first: a map created for one key may move the maps
        // found for the keys before it.
        constexpr size_t kNoMap = SIZE_MAX;
        std::vector<size_t> positions;
        for (const MapKey& key : edit->keys) {
            Object& object = h->objects[key.object];
            auto it = std::find_if(object.vmaps.begin(), object.vmaps.end(), [&](const VMap& m) {
                return m.type == key.type && m.name == key.name;
            });
            if (it == object.vmaps.end()) {
                VMap map{key.type, key.name, key.dim, {}, {}};
                map.values.assign(object.points.size() * key.dim, 0.0f);
                map.isSet.assign(object.points.size(), 0);
                object.vmaps.push_back(std::move(map));
                it = object.vmaps.end() - 1;
            }
            if (it->dim != key.dim) {
                h->violation("pntVMap: dimension differs from the existing map's");
                positions.push_back(kNoMap);
            } else {
                positions.push_back(static_cast<size_t>(it - object.vmaps.begin()));
            }
        }
        std::vector<VMap*> maps;
        for (size_t k = 0; k < positions.size(); ++k)
            maps.push_back(positions[k] == kNoMap ? nullptr : &h->objects[edit->keys[k].object].vmaps[positions[k]]);
        for (const PendingWrite& w : edit->writes) {
            VMap* map = maps[w.key];
            if (!map) continue;
            std::copy_n(w.values.begin(), map->dim, map->values.begin() + static_cast<ptrdiff_t>(w.point) * map->dim);
            map->isSet[w.point] = 1;
        }
    }
    edit->open = false;
    edit->keys.clear();
    edit->writes.clear();
    edit->lastKey = UINT32_MAX;
}

MeshEditOp* EditBegin(int pntBuf, int polBuf, int selMode)
{
    Host* h = Active();
    if (!h) return nullptr;
    h->record(Op::EditBegin, {}, pntBuf, polBuf, selMode);
    if (h->faults.editBeginNull) return nullptr;
    EditState& edit = h->impl().edit;
    if (edit.open) {
        h->violation("editBegin: an edit is already open");
        return nullptr;
    }
    edit.open = true;
    MeshEditOp& op = h->impl().editOp;
    op.state = reinterpret_cast<EDStateRef>(&edit);
    op.pntVMap = PntVMap;
    op.done = Done;
    return &op;
}

void* Global(const char* name, int useMode)
{
    Host* h = Active();
    if (!h) return nullptr;
    const std::string_view service = name ? name : "";
    h->record(Op::Lookup, service, useMode);
    if (useMode != GFUSE_TRANSIENT) h->violation("lookup of " + std::string(service) + " not transient");
    if (h->faults.missingServices.contains(service)) return nullptr;
    if (service == LWSYSTEMID_GLOBAL) return reinterpret_cast<void*>(static_cast<uintptr_t>(h->systemId));
    if (service == LWMESSAGEFUNCS_GLOBAL) return &gMessages;
    if (service == LWSCENEINFO_GLOBAL) return &gSceneInfo;
    if (service == LWOBJECTINFO_GLOBAL) return &gObjectInfo;
    if (service == LWINTERFACEINFO_GLOBAL) return &gInterfaceInfo;
    if (service == LWVIEWPORTINFO_GLOBAL) return &gViewportInfo;
    return nullptr;
}

}  // namespace

const VMap* Object::findVMap(LWID type, std::string_view mapName) const
{
    for (const VMap& m : vmaps)
        if (m.type == type && m.name == mapName) return &m;
    return nullptr;
}

std::string_view OpName(Op op)
{
    static constexpr std::array<std::string_view, static_cast<size_t>(Op::Count_)> names = {
        "lookup", "info", "error", "meshInfo", "destroy", "numPoints", "scanPoints", "pntOtherPos",
        "type", "rect", "project", "editBegin", "pntVMap", "done"};
    return names[static_cast<size_t>(op)];
}

Host::Host() : impl_(std::make_unique<Impl>())
{
    impl_->command.editBegin = EditBegin;
}

Host::~Host()
{
    for (MeshRecord* m : impl_->liveMeshes) delete m;
    if (gCurrent == this) gCurrent = nullptr;
}

size_t Host::addObject(Object object)
{
    objects.push_back(std::move(object));
    return objects.size() - 1;
}

GlobalFunc Host::global() { return Global; }

Host* Host::current() { return gCurrent; }

LWItemID Host::itemId(size_t object) { return reinterpret_cast<LWItemID>(kItemTag | object); }

LWPntID Host::pointId(size_t object, size_t point)
{
    return reinterpret_cast<LWPntID>(kPointTag | (static_cast<uint64_t>(object) << 32) | point);
}

int Host::activate(const ServerRecord& server, int version)
{
    return activate(server, version, &impl_->command);
}

int Host::activate(const ServerRecord& server, int version, void* local)
{
    gMessages.info = MessageInfo;
    gMessages.error = MessageError;
    gSceneInfo.frameWidth = frameWidth;
    gSceneInfo.frameHeight = frameHeight;
    gObjectInfo.meshInfo = MeshInfo;
    gViewportInfo.type = ViewportType;
    gViewportInfo.rect = ViewRect;
    gViewportInfo.project = ViewProject;
    impl_->selItems.clear();
    for (size_t index : selection) impl_->selItems.push_back(itemId(index));
    impl_->selItems.push_back(nullptr);
    gInterfaceInfo.selItems = faults.selItemsNull ? nullptr : impl_->selItems.data();

    Host* previous = gCurrent;
    gCurrent = this;
    const int result = server.activate(version, Global, local, nullptr);
    gCurrent = previous;

    if (impl_->edit.open) {
        violation("activation returned with its edit still open");
        impl_->edit.open = false;
        impl_->edit.keys.clear();
        impl_->edit.writes.clear();
    }
    return result;
}

size_t Host::liveMeshInfos() const { return impl_->liveMeshes.size(); }

size_t Host::lookups(std::string_view service) const
{
    return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [&](const Call& c) {
        return c.op == Op::Lookup && c.text == service;
    }));
}

std::vector<Op> Host::opSequence() const
{
    std::vector<Op> ops;
    for (const Call& c : calls) ops.push_back(c.op);
    return ops;
}

void Host::clearRecords()
{
    calls.clear();
    messages.clear();
    violations.clear();
    counts_.fill(0);
}

void Host::record(Op op, std::string_view text, int64_t a, int64_t b, int64_t c)
{
    ++counts_[static_cast<size_t>(op)];
    if (recordCalls) calls.push_back({op, std::string(text), a, b, c});
}

void Host::violation(std::string what) { violations.push_back(std::move(what)); }

RunningModule::RunningModule(const std::filesystem::path& file, std::string_view className,
                             std::string_view serverName)
    : module_(file), server_(&module_.server(className, serverName))
{
    module_.start();
}

}  // namespace standin
