// The command record and its mesh edit. The edit is transactional: pntVMap
// keeps each value aside, and the values reach the objects only when done is
// called with EDERR_NONE.
#include "host_internal.hpp"
#include "records.hpp"

#include <algorithm>
#include <bit>

namespace standin::detail {

namespace {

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

EDError PntVMap(EDStateRef state, LWPntID point, LWID type, const char* name, int dim, float* values)
{
    Host* h = Enter("pntVMap");
    if (!h) return EDERR_NONE;
    // The name is measured only when the call is kept.
    h->record(Op::PntVMap, h->recordCalls && name ? std::string_view(name) : std::string_view(),
              static_cast<int64_t>(reinterpret_cast<uintptr_t>(point)), type, dim);
    EditState* edit = CheckEdit(*h, state, "pntVMap");
    if (!edit) return EDERR_NONE;
    const auto ref = DecodePoint(point);
    if (!ref || ref->object >= h->objects.size() || ref->point >= h->objects[ref->object].points.size()) {
        h->violation("pntVMap: not a point ID");
        return EDERR_NONE;
    }
    if (!name || dim < 1 || dim > 4 || !values) {
        h->violation("pntVMap: bad name, dimension or values");
        return EDERR_NONE;
    }
    ActivationLog& log = h->mutableLog();
    if (log.scannedObject != ref->object || ref->point >= log.scanned.size() ||
        !(log.scanned[ref->point] & kDelivered)) [[unlikely]] {
        h->violation("pntVMap: a point the scan did not deliver");
    } else {
        log.scanned[ref->point] |= kWritten;
    }
    auto same = [&](const MapKey& k) {
        return k.object == ref->object && k.type == type && k.dim == dim && SameName(k.name, name);
    };
    if (edit->lastKey == UINT32_MAX || !same(edit->keys[edit->lastKey])) {
        auto it = std::find_if(edit->keys.begin(), edit->keys.end(), same);
        if (it == edit->keys.end()) {
            // The name is copied: it stays the caller's.
            edit->keys.push_back({ref->object, type, name, dim});
            it = edit->keys.end() - 1;
            // An edit mostly sets a map on every point: make room once here
            // rather than growing on the way.
            const size_t points = h->objects[ref->object].points.size();
            edit->writes.points.reserve(edit->writes.points.size() + points);
            edit->writes.values.reserve(edit->writes.values.size() + points * static_cast<size_t>(dim));
        }
        edit->lastKey = static_cast<uint32_t>(it - edit->keys.begin());
    }
    PendingWrites& writes = edit->writes;
    if (writes.runs.empty() || writes.runs.back().key != edit->lastKey) writes.runs.push_back({edit->lastKey, 0});
    ++writes.runs.back().count;
    writes.points.push_back(static_cast<uint32_t>(ref->point));
    writes.values.insert(writes.values.end(), values, values + dim);
    return EDERR_NONE;
}

void Commit(Host& h, const EditState& edit)
{
    // Positions first: a map created for one key may move the maps found for
    // the keys before it.
    constexpr size_t kNoMap = SIZE_MAX;
    std::vector<size_t> positions;
    for (const MapKey& key : edit.keys) {
        Object& object = h.objects[key.object];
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
            h.violation("pntVMap: dimension differs from the existing map's");
            positions.push_back(kNoMap);
        } else {
            positions.push_back(static_cast<size_t>(it - object.vmaps.begin()));
        }
    }
    std::vector<VMap*> maps;
    for (size_t k = 0; k < positions.size(); ++k)
        maps.push_back(positions[k] == kNoMap ? nullptr : &h.objects[edit.keys[k].object].vmaps[positions[k]]);
    const PendingWrites& writes = edit.writes;
    size_t write = 0;
    const float* values = writes.values.data();
    for (const PendingWrites::Run& run : writes.runs) {
        VMap* map = maps[run.key];
        const size_t dim = static_cast<size_t>(edit.keys[run.key].dim);
        for (uint32_t k = 0; k < run.count; ++k, ++write, values += dim) {
            if (!map) continue;
            const uint32_t point = writes.points[write];
            std::copy_n(values, dim, map->values.begin() + static_cast<ptrdiff_t>(point * dim));
            map->isSet[point] = 1;
        }
    }
}

void Done(EDStateRef state, EDError error, int selm)
{
    Host* h = Enter("done");
    if (!h) return;
    h->record(Op::Done, {}, error, selm);
    EditState* edit = CheckEdit(*h, state, "done");
    if (!edit) return;
    if (error == EDERR_NONE) Commit(*h, *edit);
    CloseEdit(h->impl());
}

// The host's functions in the edit and the command record, under the
// member's name; every other function member holds its trap.
struct EditServed {
    static constexpr auto done = Done;
    static constexpr auto pntVMap = PntVMap;
};

void FillEditOp(MeshEditOp& op, EditState& edit)
{
    FillFunctions<EditServed>(op);
    op.state = reinterpret_cast<EDStateRef>(&edit);
    op.layerNum = 1;
}

MeshEditOp* EditBegin(int pntBuf, int polBuf, EltOpSelect select)
{
    Host* h = Enter("editBegin");
    if (!h) return nullptr;
    h->record(Op::EditBegin, {}, pntBuf, polBuf, select);
    if (h->faults.editBeginNull) return nullptr;
    EditState& edit = h->impl().edit;
    if (edit.open) {
        h->violation("editBegin: an edit is already open");
        return nullptr;
    }
    edit.open = true;
    Guarded<MeshEditOp>& op = h->impl().editOp;
    FillEditOp(op.rec, edit);
    h->impl().guards.watch(op, "the mesh edit record or its guards");
    ++h->mutableLog().editsGiven;
    return &op.rec;
}

// The command's context is opaque to the module. It points at a function
// here, so that a module reading the record at the wrong offset (an
// editBegin at offset 0) is caught at the call instead of crashing.
void* ContextCalled()
{
    StrayCall("LWModCommand.data (called as a function)");
    return nullptr;
}

struct CommandServed {
    static constexpr auto editBegin = EditBegin;
};

}  // namespace

void PrepareCommand(LWModCommand& command)
{
    FillFunctions<CommandServed>(command);
    command.data = reinterpret_cast<void*>(&ContextCalled);
    command.argument = "";
}

void CloseEdit(Host::Impl& impl)
{
    impl.edit.open = false;
    impl.edit.keys.clear();
    impl.edit.writes.clear();
    impl.edit.lastKey = UINT32_MAX;
}

}  // namespace standin::detail
