// A stand-in for LightWave Layout: serves the services the module looks up
// from a scene held in memory, records every lookup and call, and can take
// services away or make operations misbehave.
//
// How the module's calls find their host: GlobalFunc and the service records
// are plain C function pointers with no context argument, so the host that
// is running an activation is kept in a thread-local pointer. Host::activate
// sets it for the length of the call; one activation per thread at a time,
// as in the real host. A call that arrives while no host is active finds no
// host to record it: it is ignored and returns a zero value.
//
// Records: each is laid out whole, as the host lays out its own. Every
// function member the module has no business calling holds a trap that
// records a violation naming the member; data members the module doesn't
// read hold values a host would.
//
// Guards: every record the host hands out (the service records, the command
// record, the mesh edit, each mesh info) sits between guard bytes, and the
// selection array between guard entries; the host keeps a copy of each and
// compares at every call the module makes, after every scan callback and
// after the activation. Output arguments of rect and project must be
// separate, aligned places. Each broken rule is one line in `violations`.
#pragma once

#include "lwhost.h"
#include "module_loader.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

// View types as the viewport service reports them.
enum ViewType : int {
    kViewTop = LVVIEWT_TOP,
    kViewBottom = LVVIEWT_BOTTOM,
    kViewBack = LVVIEWT_BACK,
    kViewFront = LVVIEWT_FRONT,
    kViewRight = LVVIEWT_RIGHT,
    kViewLeft = LVVIEWT_LEFT,
    kViewPerspective = LVVIEWT_PERSPECTIVE,
    kViewCamera = LVVIEWT_CAMERA,
};

// What a vertex map holds for a point that was never given a value: a NaN
// with a payload of its own, so an unwritten or overwritten value shows.
inline constexpr uint32_t kUnsetValueBits = 0x7FC0DEADu;

struct VMap {
    LWID type = 0;
    std::string name;
    int dim = 0;
    std::vector<float> values;    // dim per point; kUnsetValueBits where not set
    std::vector<uint8_t> isSet;   // one per point
    const float* value(size_t point) const { return isSet.at(point) ? &values[point * dim] : nullptr; }
};

struct Object {
    std::string name;
    bool hasMesh = true;
    std::vector<std::array<float, 3>> points;  // world positions, served by pntOtherPos
    // Point indices in the order scanPoints delivers them; empty: 0, 1, 2, ...
    std::vector<size_t> scanOrder;
    std::vector<VMap> vmaps;

    const VMap* findVMap(LWID type, std::string_view name) const;
};

struct Viewport {
    int left = 0, top = 0, width = 800, height = 600;
    int type = kViewPerspective;
    // World position to window x, y, z. Unset: x, y, z are the position.
    std::function<void(const double world[3], double window[3])> project;
};

// Every operation the host records, in the order the module calls them.
enum class Op {
    Lookup,
    Info,
    Error,
    MeshInfo,
    MeshDestroy,
    NumPoints,
    ScanPoints,
    PntOtherPos,
    ViewType,
    ViewRect,
    ViewProject,
    EditBegin,
    PntVMap,
    Done,
    Count_
};
std::string_view OpName(Op op);

struct Call {
    Op op;
    std::string text;  // service name, message lines "a|b", or empty
    int64_t a = 0, b = 0, c = 0;
};

struct Message {
    bool error = false;
    std::string line1, line2;
};

// Ways to make the host misbehave; all off by default.
struct Faults {
    std::set<std::string, std::less<>> missingServices;  // lookup returns null
    bool editBeginNull = false;
    bool selItemsNull = false;              // interface service's selItems is null
    std::optional<int> numPoints;           // numPoints reports this instead
    std::optional<int> scanCallbacks;       // scan calls back this many times, cycling over the scan order
    bool scanIgnoresStop = false;           // scan goes on whatever the callback returns
    // Which outputs the viewport service writes, one bit each in argument
    // order: rect's left, top, width, height; project's x, y, z. A cleared
    // bit leaves that output as the module passed it.
    unsigned rectWrites = 0b1111;
    unsigned projectWrites = 0b111;
};

// What the host saw of each point of the mesh it scanned in the current
// activation (Host::scanned()), as bits.
enum PointSeen : uint8_t {
    kDelivered = 1,         // handed to the scan callback
    kDeliveredInCount = 2,  // ... as one of the first numPoints callbacks
    kPositionAsked = 4,     // pntOtherPos
    kWritten = 8,           // pntVMap
};

// One activation as the host saw it; reset when the next one starts.
struct ActivationLog {
    size_t editsGiven = 0;               // editBegin calls that returned an edit
    std::optional<size_t> scannedObject;  // the object whose mesh was scanned
    int reportedPoints = 0;               // what numPoints said last
    std::vector<uint8_t> scanned;         // PointSeen bits per point of scannedObject
};

// In Host::selection: an entry that is null in the array the host hands out.
inline constexpr size_t kNullItem = SIZE_MAX;

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // ---- the scene ----
    uint64_t systemId = 0;  // program type in the top four bits; 0 is Layout
    int frameWidth = 640, frameHeight = 480;
    std::vector<Object> objects;
    std::vector<size_t> selection;  // object indices, first selected first
    Viewport viewport;
    Faults faults;
    bool recordCalls = true;  // off for measurements; counts are always kept
    // Guards checked at every call the module makes; off for measurements,
    // then the records still handed out are checked once, after the
    // activation.
    bool guardEveryCall = true;

    size_t addObject(Object object);
    void select(std::initializer_list<size_t> indices) { selection.assign(indices); }

    // ---- running the module ----
    // Runs one activation of the server with this host current. Returns the
    // activation's result.
    int activate(const ServerRecord& server, int version = LWMODCOMMAND_VERSION);
    // Same, with the command's local record replaced (null allowed).
    int activate(const ServerRecord& server, int version, void* local);
    static GlobalFunc* global();

    // ---- what happened ----
    std::vector<Call> calls;
    std::vector<Message> messages;
    std::vector<std::string> violations;  // broken rules of the host's contract
    size_t count(Op op) const { return counts_[static_cast<size_t>(op)]; }
    size_t lookups(std::string_view service) const;
    std::vector<Op> opSequence() const;  // calls without their details
    void clearRecords();
    // Mesh infos handed out and not yet given back.
    size_t liveMeshInfos() const;
    // The current or last activation.
    const ActivationLog& log() const { return log_; }

    // ---- IDs the host hands out ----
    static LWItemID itemId(size_t object);
    static LWPntID pointId(size_t object, size_t point);

    // Internal, for the C callbacks.
    struct Impl;
    Impl& impl() { return *impl_; }
    // Counts the call, and keeps it with its details when recordCalls is on.
    void record(Op op, std::string_view text = {}, int64_t a = 0, int64_t b = 0, int64_t c = 0);
    void violation(std::string what);
    ActivationLog& mutableLog() { return log_; }
    static Host* current();

private:
    friend struct Impl;
    std::unique_ptr<Impl> impl_;
    std::array<size_t, static_cast<size_t>(Op::Count_)> counts_{};
    ActivationLog log_;
};

// Loads the module file, starts it and finds the command's server; shuts
// down and unloads on destruction.
class RunningModule {
public:
    explicit RunningModule(const std::filesystem::path& file,
                           std::string_view className = "CommandSequence",
                           std::string_view serverName = "qelvo_Korsalind");
    LoadedModule& module() { return module_; }
    const ServerRecord& server() const { return *server_; }
    int run(Host& host, int version = LWMODCOMMAND_VERSION) { return host.activate(*server_, version); }

private:
    LoadedModule module_;
    const ServerRecord* server_;
};

}  // namespace standin
