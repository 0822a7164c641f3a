// The stand-in host itself: its scene, its records of what the module did,
// and one activation from start to audit.
#include "host_internal.hpp"

#include <algorithm>
#include <cstring>

namespace standin {

namespace detail {

namespace {
// The host whose activation is running on this thread. activate sets it around the server call and
// then restores the previous value, so a host active in an outer call becomes current again.
thread_local Host* gCurrent = nullptr;

// The array is laid out as kGuardItems guards, the selection, a null entry and kGuardItems guards.
// Shorter than 2 * kGuardItems means no such layout was handed out, which counts as intact. Each
// guard is checked from both ends, and then only the first real entry: with 4 guards, items[4],
// the first selected item, or the null entry when nothing is selected. The whole array is compared
// after the activation.
bool SelectionGuardsIntact(const Host::Impl& impl)
{
    const auto& items = impl.selItems;
    if (items.size() < 2 * kGuardItems) return true;
    for (size_t i = 0; i < kGuardItems; ++i)
        if (items[i] != kGuardItem || items[items.size() - 1 - i] != kGuardItem) return false;
    return items[kGuardItems] == impl.selItemsHandedOut[kGuardItems];
}
}  // namespace

Host* Active() { return gCurrent; }

// The guard bytes must hold the fill, and rec must match byte for byte the copy taken when it was
// handed out.
bool MeshIntact(const MeshRecord& m)
{
    return GuardIntact(m.before) && GuardIntact(m.after) &&
           std::memcmp(&m.rec, &m.handedOut, sizeof m.rec) == 0;
}

// Reports at most once per activation, naming the first broken region found: watched records
// first, then the selection, then only the mesh the per-point calls use. activate clears
// guardReported before the module runs.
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

}  // namespace detail

// The first map matching both type and name, or null when there is none.
const VMap* Object::findVMap(LWID type, std::string_view mapName) const
{
    for (const VMap& m : vmaps)
        if (m.type == type && m.name == mapName) return &m;
    return nullptr;
}

std::string_view OpName(Op op)
{
    // The names must stay in the order of Op's enumerators, because the enumerator's value is the
    // index.
    static constexpr std::array<std::string_view, static_cast<size_t>(Op::Count_)> names = {
        "lookup", "info", "error", "meshInfo", "destroy", "numPoints", "scanPoints", "pntOtherPos",
        "type", "rect", "project", "editBegin", "pntVMap", "done"};
    return names[static_cast<size_t>(op)];
}

Host::Host() : impl_(std::make_unique<Impl>())
{
    // The command record is filled once, here; each activation only takes a fresh copy of it for
    // the guards.
    detail::PrepareCommand(impl_->command.rec);
}

Host::~Host()
{
    // Mesh infos the module never gave back are freed here.
    for (detail::MeshRecord* m : impl_->liveMeshes) delete m;
    if (detail::gCurrent == this) detail::gCurrent = nullptr;
}

size_t Host::addObject(Object object)
{
    // The returned index is what itemId and pointId take.
    objects.push_back(std::move(object));
    return objects.size() - 1;
}

GlobalFunc* Host::global() { return detail::Lookup(); }

Host* Host::current() { return detail::gCurrent; }

// The item tag in the top byte, ORed with the index: object 3 gives 0x1700'0000'0000'0003.
LWItemID Host::itemId(size_t object) { return reinterpret_cast<LWItemID>(detail::kItemTag | object); }

LWPntID Host::pointId(size_t object, size_t point)
{
    // The object index goes in bits 32 and up, the point in the low bits: object 1, point 5 gives
    // 0x5A00'0001'0000'0005.
    return reinterpret_cast<LWPntID>(detail::kPointTag | (static_cast<uint64_t>(object) << 32) | point);
}

int Host::activate(const ServerRecord& server, int version)
{
    return activate(server, version, &impl_->command.rec);
}

int Host::activate(const ServerRecord& server, int version, void* local)
{
    // The services must be prepared before they are watched, so the copies hold the values this
    // activation hands out. Records and log are reset before the host becomes current.
    detail::PrepareServices(*this);
    detail::WatchServices(*this);
    impl_->guards.watch(impl_->command, "the command record or its guards");
    impl_->guardReported = false;
    log_ = {};

    Host* previous = detail::gCurrent;
    detail::gCurrent = this;
    const int result = server.activate(version, detail::Lookup(), local, nullptr);
    detail::gCurrent = previous;

    detail::CheckGuards(*this, "after the activation");
    // Compares the whole selection array, unless a guard has already been reported for this
    // activation.
    if (!impl_->guardReported && impl_->selItems != impl_->selItemsHandedOut)
        violation("after the activation: the selection array changed under the host");
    // Every mesh info still held is checked, not just the last one.
    for (detail::MeshRecord* m : impl_->liveMeshes)
        if (!detail::MeshIntact(*m)) violation("after the activation: a mesh info record or its guards changed");

    if (impl_->edit.open) {
        violation("activation returned with its edit still open");
        // Closing discards the pending writes without committing them.
        detail::CloseEdit(*impl_);
    }
    return result;
}

size_t Host::liveMeshInfos() const { return impl_->liveMeshes.size(); }

size_t Host::lookups(std::string_view service) const
{
    // Counts only kept calls, so this is 0 when recordCalls is off.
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
    // The activation log is left as it is; the next activation resets it.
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
    // Startup runs after the server lookup, so a missing server throws before startup is called.
    module_.start();
}

}  // namespace standin
