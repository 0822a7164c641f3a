// What the parts of the stand-in host share: the records it hands out, its
// per-host state and the checks every operation starts with. host.cpp runs
// activations, services.cpp serves the service records and the mesh info,
// mesh_edit.cpp the transactional edit; records.hpp fills each record's
// functions from the list of members, with traps (traps.hpp) in those the
// module must not call.
#pragma once

#include "guards.hpp"
#include "host.hpp"

#include <optional>
#include <unordered_set>

namespace standin::detail {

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
std::optional<PointRef> DecodePoint(LWPntID id);
std::optional<size_t> DecodeItem(LWItemID id);

struct MapKey {
    size_t object;
    LWID type;
    std::string name;
    int dim;
};

// The map values set during an edit, kept until it is done: runs of
// writes under one key, each write's point, and its key's `dim` values
// (12 bytes a point for a UV map, where a fixed record took 24).
struct PendingWrites {
    struct Run {
        uint32_t key;
        uint32_t count;
    };
    std::vector<Run> runs;
    std::vector<uint32_t> points;
    std::vector<float> values;

    void clear()
    {
        runs.clear();
        points.clear();
        values.clear();
    }
};

// A mesh info handed out: the handle points at rec.
struct MeshRecord {
    unsigned char before[kGuardBytes];
    LWMeshInfo rec;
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
    PendingWrites writes;
    uint32_t lastKey = UINT32_MAX;
};

// The selection array the host hands out, with guard entries either side.
constexpr size_t kGuardItems = 4;
inline const LWItemID kGuardItem = reinterpret_cast<LWItemID>(uintptr_t{0x6A4D'6A4D'6A4D'6A4Dull});

}  // namespace standin::detail

namespace standin {

struct Host::Impl {
    detail::Guarded<MeshEditOp> editOp;
    detail::EditState edit;
    std::unordered_set<detail::MeshRecord*> liveMeshes;
    detail::MeshRecord* lastMesh = nullptr;  // the one the per-point calls use
    // kGuardItems guards, the selection, null, kGuardItems guards.
    std::vector<LWItemID> selItems;
    std::vector<LWItemID> selItemsHandedOut;
    detail::Guarded<LWModCommand> command;
    detail::Guards guards;
    bool guardReported = false;  // one report an activation is enough
};

}  // namespace standin

namespace standin::detail {

// The host running the current activation, or null outside one.
Host* Active();
void CheckGuards(Host& h, const char* where);
bool MeshIntact(const MeshRecord& m);

// Every operation starts here: the host that is running, with its guards
// checked, or null outside an activation (the call is then ignored).
inline Host* Enter(const char* op)
{
    Host* h = Active();
    if (h && h->guardEveryCall) CheckGuards(*h, op);
    return h;
}

// The service records, filled with the host's values and functions for the
// activation about to run. They live as long as the process: the module may
// keep a record from one activation to the next, and any host may be the
// current one.
void PrepareServices(Host& h);
void WatchServices(Host& h);
GlobalFunc* Lookup();

// The command record and the mesh edit.
void PrepareCommand(LWModCommand& command);
void CloseEdit(Host::Impl& impl);

}  // namespace standin::detail
