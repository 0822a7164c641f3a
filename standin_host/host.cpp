#include "host.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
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

// ---- guards ----
// Everything the host hands out sits between guard bytes, and the host keeps
// a copy of it: at every call the module makes, and after every callback into
// the module, each record (with the context pointers in it) and its guards
// must be as the host left them. The copies have a fixed size, so the check
// costs the same on every call.
constexpr size_t kGuardBytes = 16;
constexpr unsigned char kGuardFill = 0xA5;

template <class T>
struct Guarded {
    unsigned char before[kGuardBytes];
    T rec;
    unsigned char after[kGuardBytes];

    Guarded() : rec{}
    {
        std::memset(before, kGuardFill, kGuardBytes);
        std::memset(after, kGuardFill, kGuardBytes);
    }
};

bool GuardIntact(const unsigned char (&guard)[kGuardBytes])
{
    for (unsigned char b : guard)
        if (b != kGuardFill) return false;
    return true;
}

class Guards {
public:
    // Takes a copy of the region to compare with from now on.
    template <class T>
    void watch(const Guarded<T>& region, const char* what)
    {
        static_assert(sizeof(Guarded<T>) == sizeof(T) + 2 * kGuardBytes, "no padding to compare");
        static_assert(sizeof(Guarded<T>) <= kCopyBytes);
        watch(&region, sizeof region, what);
    }
    void watch(const void* at, size_t size, const char* what)
    {
        auto slot = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.at == at; });
        if (slot == slots_.end())
            slot = std::find_if(slots_.begin(), slots_.end(), [](const Slot& s) { return !s.at; });
        if (slot == slots_.end() || size > kCopyBytes) std::abort();  // the host hands out no more
        slot->at = at;
        slot->size = size;
        slot->what = what;
        std::memcpy(slot->copy.data(), at, size);
    }
    // The first region that differs from its copy, or null.
    const char* broken() const
    {
        for (const Slot& s : slots_)
            if (s.at && std::memcmp(s.at, s.copy.data(), s.size) != 0) return s.what;
        return nullptr;
    }

private:
    static constexpr size_t kCopyBytes = 96;
    struct Slot {
        const void* at = nullptr;
        size_t size = 0;
        const char* what = "";
        std::array<unsigned char, kCopyBytes> copy{};
    };
    std::array<Slot, 12> slots_{};
};

// The selection array the host hands out, with guard entries either side.
constexpr size_t kGuardItems = 4;
const LWItemID kGuardItem = reinterpret_cast<LWItemID>(uintptr_t{0x6A4D'6A4D'6A4D'6A4Dull});

}  // namespace

struct MeshRecord {
    unsigned char before[kGuardBytes];
    LWMeshInfo rec;  // the handle points here
    unsigned char after[kGuardBytes];
    LWMeshInfo handedOut;  // what rec must go on holding
    uint64_t magic;
    Host* host;
    size_t object;
    int reportedPoints;  // what numPoints said for it
};

struct EditState {
    uint64_t magic = kEditMagic;
    bool open = false;
    std::vector<MapKey> keys;
    std::vector<PendingWrite> writes;
    uint32_t lastKey = UINT32_MAX;
};

struct Host::Impl {
    Guarded<MeshEditOp> editOp;
    EditState edit;
    std::unordered_set<MeshRecord*> liveMeshes;
    MeshRecord* lastMesh = nullptr;  // the one the per-point calls use
    // kGuardItems guards, the selection, null, kGuardItems guards.
    std::vector<LWItemID> selItems;
    std::vector<LWItemID> selItemsHandedOut;
    Guarded<LWModCommand> command;
    Guards guards;
    bool guardReported = false;  // one report an activation is enough
};

namespace {

// The service records live as long as the process: the module may keep a
// record from one activation to the next, and any host may be the current one.
Guarded<LWMessageFuncs> gMessages;
Guarded<LWSceneInfo> gSceneInfo;
Guarded<LWObjectInfo> gObjectInfo;
Guarded<LWInterfaceInfo> gInterfaceInfo;
Guarded<LWViewportInfo> gViewportInfo;

// The host running the current activation, or null outside one.
Host* Active() { return gCurrent; }

bool MeshIntact(const MeshRecord& m)
{
    return GuardIntact(m.before) && GuardIntact(m.after) &&
           std::memcmp(&m.rec, &m.handedOut, sizeof m.rec) == 0;
}

bool SelectionGuardsIntact(const Host::Impl& impl)
{
    const auto& items = impl.selItems;
    if (items.size() < 2 * kGuardItems) return true;
    for (size_t i = 0; i < kGuardItems; ++i)
        if (items[i] != kGuardItem || items[items.size() - 1 - i] != kGuardItem) return false;
    return items[kGuardItems] == impl.selItemsHandedOut[kGuardItems];
}

void CheckGuards(Host& h, const char* where)
{
    Host::Impl& impl = h.impl();
    if (impl.guardReported) return;
    const char* what = impl.guards.broken();
    if (!what && !SelectionGuardsIntact(impl)) what = "the selection array or its guards";
    if (!what && impl.lastMesh && !MeshIntact(*impl.lastMesh)) what = "a mesh info record or its guards";
    if (what) {
        impl.guardReported = true;
        h.violation(std::string(where) + ": " + what + " changed under the host");
    }
}

// Every operation starts here: the host that is running, with its guards
// checked, or null outside an activation.
Host* Enter(const char* op)
{
    Host* h = Active();
    if (h && h->guardEveryCall) CheckGuards(*h, op);
    return h;
}

// Output arguments must be separate places the host may write a T into.
template <class T, class... More>
bool SeparateOutputs(T* first, More*... more)
{
    T* all[] = {first, more...};
    for (size_t i = 0; i < std::size(all); ++i) {
        if (!all[i] || reinterpret_cast<uintptr_t>(all[i]) % alignof(T) != 0) return false;
        for (size_t j = 0; j < i; ++j)
            if (all[i] == all[j]) return false;
    }
    return true;
}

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
    auto* record = reinterpret_cast<MeshRecord*>(reinterpret_cast<uintptr_t>(mesh) - offsetof(MeshRecord, rec));
    Host::Impl& impl = h.impl();
    if (!mesh || (record != impl.lastMesh && !impl.liveMeshes.contains(record))) [[unlikely]] {
        h.violation(std::string(op) + ": not a live mesh info");
        return nullptr;
    }
    if (record != impl.lastMesh) {
        impl.lastMesh = record;
        if (h.guardEveryCall) CheckGuards(h, op);
    }
    return record;
}

// Marks what the host saw of a point of the scanned mesh; a point the scan
// never delivered can only be an invented one.
[[gnu::cold, gnu::noinline]] void NotDelivered(Host& h, const char* op)
{
    h.violation(std::string(op) + ": a point the scan did not deliver");
}

void See(Host& h, size_t object, size_t point, PointSeen seen, const char* op)
{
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
    m->reportedPoints = h->faults.numPoints.value_or(static_cast<int>(h->objects[m->object].points.size()));
    h->mutableLog().reportedPoints = m->reportedPoints;
    return m->reportedPoints;
}

int ScanPoints(LWMeshInfoID mesh, LWPntScanFunc func, void* data)
{
    Host* h = Enter("scanPoints");
    if (!h) return 0;
    h->record(Op::ScanPoints);
    MeshRecord* m = CheckMesh(*h, mesh, "scanPoints");
    if (!m || !func) return 0;
    const Object& object = h->objects[m->object];
    ActivationLog& log = h->mutableLog();
    log.scannedObject = m->object;
    log.scanned.assign(object.points.size(), 0);
    const size_t size = object.scanOrder.empty() ? object.points.size() : object.scanOrder.size();
    if (size == 0) return 0;
    const int64_t calls = h->faults.scanCallbacks.value_or(static_cast<int>(size));
    const size_t objectIndex = m->object;
    for (int64_t i = 0; i < calls; ++i) {
        const size_t n = static_cast<size_t>(i) % size;
        const size_t point = object.scanOrder.empty() ? n : object.scanOrder[n];
        log.scanned[point] |= i < m->reportedPoints ? kDelivered | kDeliveredInCount : kDelivered;
        const int stop = func(data, Host::pointId(objectIndex, point));
        if (h->guardEveryCall) CheckGuards(*h, "scan callback");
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
    if (!ref || ref->object != m->object || ref->point >= h->objects[m->object].points.size()) {
        h->violation("pntOtherPos: point ID not of this mesh");
        return;
    }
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
    h->impl().liveMeshes.erase(m);
    if (h->impl().lastMesh == m) h->impl().lastMesh = nullptr;
    m->magic = 0;
    delete m;
}

// ---- "LW Object Info 10" ----
LWMeshInfoID MeshInfo(LWItemID item, int frozen)
{
    Host* h = Enter("meshInfo");
    if (!h) return nullptr;
    h->record(Op::MeshInfo, {}, static_cast<int64_t>(reinterpret_cast<uintptr_t>(item)), frozen);
    const auto object = DecodeItem(item);
    if (!object || *object >= h->objects.size()) {
        h->violation("meshInfo: not an item ID");
        return nullptr;
    }
    if (!h->objects[*object].hasMesh) return nullptr;
    auto* m = new MeshRecord{};
    std::memset(m->before, kGuardFill, kGuardBytes);
    std::memset(m->after, kGuardFill, kGuardBytes);
    m->rec.priv = m;
    m->rec.numPoints = NumPoints;
    m->rec.scanPoints = ScanPoints;
    m->rec.pntOtherPos = PntOtherPos;
    m->rec.destroy = MeshDestroy;
    m->handedOut = m->rec;
    m->magic = kMeshMagic;
    m->host = h;
    m->object = *object;
    h->impl().liveMeshes.insert(m);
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
    const unsigned writes = h->faults.rectWrites;
    if (writes & 1u) *left = h->viewport.left;
    if (writes & 2u) *top = h->viewport.top;
    if (writes & 4u) *width = h->viewport.width;
    if (writes & 8u) *height = h->viewport.height;
}

int ViewProject(int index, const LWDVector world, double* winx, double* winy, double* winz)
{
    Host* h = Enter("project");
    if (!h) return 0;
    h->record(Op::ViewProject, {}, index);
    CheckViewport(*h, index, "project");
    if (!world || !SeparateOutputs(winx, winy, winz)) {
        h->violation("project: no world position, or outputs not three separate doubles");
        return 0;
    }
    double window[3] = {world[0], world[1], world[2]};
    if (h->viewport.project) h->viewport.project(world, window);
    const unsigned writes = h->faults.projectWrites;
    if (writes & 1u) *winx = window[0];
    if (writes & 2u) *winy = window[1];
    if (writes & 4u) *winz = window[2];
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
    Host* h = Enter("pntVMap");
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
    See(*h, ref->object, ref->point, kWritten, "pntVMap");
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
    Host* h = Enter("done");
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
                map.values.assign(object.points.size() * key.dim, std::bit_cast<float>(kUnsetValueBits));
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
    Host* h = Enter("editBegin");
    if (!h) return nullptr;
    h->record(Op::EditBegin, {}, pntBuf, polBuf, selMode);
    if (h->faults.editBeginNull) return nullptr;
    EditState& edit = h->impl().edit;
    if (edit.open) {
        h->violation("editBegin: an edit is already open");
        return nullptr;
    }
    edit.open = true;
    Guarded<MeshEditOp>& op = h->impl().editOp;
    op.rec.state = reinterpret_cast<EDStateRef>(&edit);
    op.rec.pntVMap = PntVMap;
    op.rec.done = Done;
    h->impl().guards.watch(op, "the mesh edit record or its guards");
    ++h->mutableLog().editsGiven;
    return &op.rec;
}

void* Global(const char* name, int useMode)
{
    Host* h = Enter("lookup");
    if (!h) return nullptr;
    const std::string_view service = name ? name : "";
    h->record(Op::Lookup, service, useMode);
    if (useMode != GFUSE_TRANSIENT) h->violation("lookup of " + std::string(service) + " not transient");
    if (h->faults.missingServices.contains(service)) return nullptr;
    if (service == LWSYSTEMID_GLOBAL) return reinterpret_cast<void*>(static_cast<uintptr_t>(h->systemId));
    if (service == LWMESSAGEFUNCS_GLOBAL) return &gMessages.rec;
    if (service == LWSCENEINFO_GLOBAL) return &gSceneInfo.rec;
    if (service == LWOBJECTINFO_GLOBAL) return &gObjectInfo.rec;
    if (service == LWINTERFACEINFO_GLOBAL) return &gInterfaceInfo.rec;
    if (service == LWVIEWPORTINFO_GLOBAL) return &gViewportInfo.rec;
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
    impl_->command.rec.editBegin = EditBegin;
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
    return activate(server, version, &impl_->command.rec);
}

int Host::activate(const ServerRecord& server, int version, void* local)
{
    gMessages.rec.info = MessageInfo;
    gMessages.rec.error = MessageError;
    gSceneInfo.rec.frameWidth = frameWidth;
    gSceneInfo.rec.frameHeight = frameHeight;
    gObjectInfo.rec.meshInfo = MeshInfo;
    gViewportInfo.rec.type = ViewportType;
    gViewportInfo.rec.rect = ViewRect;
    gViewportInfo.rec.project = ViewProject;
    std::vector<LWItemID>& items = impl_->selItems;
    items.assign(kGuardItems, kGuardItem);
    for (size_t index : selection) items.push_back(index == kNullItem ? nullptr : itemId(index));
    items.push_back(nullptr);
    items.insert(items.end(), kGuardItems, kGuardItem);
    impl_->selItemsHandedOut = items;
    gInterfaceInfo.rec.selItems = faults.selItemsNull ? nullptr : items.data() + kGuardItems;

    Guards& guards = impl_->guards;
    guards.watch(gMessages, "the message service record or its guards");
    guards.watch(gSceneInfo, "the scene service record or its guards");
    guards.watch(gObjectInfo, "the object service record or its guards");
    guards.watch(gInterfaceInfo, "the interface service record or its guards");
    guards.watch(gViewportInfo, "the viewport service record or its guards");
    guards.watch(impl_->command, "the command record or its guards");
    impl_->guardReported = false;
    log_ = {};

    Host* previous = gCurrent;
    gCurrent = this;
    const int result = server.activate(version, Global, local, nullptr);
    gCurrent = previous;

    CheckGuards(*this, "after the activation");
    if (!impl_->guardReported && items != impl_->selItemsHandedOut)
        violation("after the activation: the selection array changed under the host");
    for (MeshRecord* m : impl_->liveMeshes)
        if (!MeshIntact(*m)) violation("after the activation: a mesh info record or its guards changed");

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
