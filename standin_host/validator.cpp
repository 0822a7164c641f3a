/*
 * Checks what one activation of the module did to the host against what it may do. ActivationAudit
 * is built from the host just before the activation and copies each object's maps, the count of
 * every operation, and how many violations and messages there were. check then runs on the same
 * host afterwards and reports each change outside the rules: host calls made for a wrong version,
 * unbalanced edits, mesh infos left alive, and map values that differ from their copies or from
 * the UV ExpectedUV recomputes. ExpectedUV and SeenViewportSize copy the host's projection and
 * rectangle faults so that both sides agree on what the module was shown.
 */
#include "validator.hpp"

#include "expected_uv.hpp"

#include <bit>
#include <cstring>
#include <exception>
#include <iterator>
#include <sstream>
#include <thread>

namespace standin {

namespace {

// The only map name the module may write. It must also be an LWVMAP_TXUV map of dimension 2 on the
// object that was scanned.
constexpr const char* kMapName = "viewport";
// From this many points an object's values are checked in two halves side by side.
constexpr size_t kPointsInHalves = size_t{1} << 16;

// Type and name are matched together, so a map of another type named "viewport" is held to staying
// unchanged.
bool IsViewportMap(const VMap& map) { return map.type == LWVMAP_TXUV && map.name == kMapName; }

bool SameBits(const float* a, const float* b, int dim)
{
    // Compares bits, not values, so a NaN matches only the same NaN, and 0.0 and -0.0 count as
    // different.
    return std::memcmp(a, b, sizeof(float) * static_cast<size_t>(dim)) == 0;
}

// A finding's text, its parts as a stream writes them.
template <class... Parts>
std::string Line(const Parts&... parts)
{
    // The parts are folded left to right into one stream, so numbers print as a stream formats
    // them.
    std::ostringstream line;
    (line << ... << parts);
    return line.str();
}

const VMap* Find(const std::vector<VMap>& maps, const VMap& like)
{
    // Maps are identified by type and name; with duplicates, the first one found is used.
    for (const VMap& m : maps)
        if (m.type == like.type && m.name == like.name) return &m;
    return nullptr;
}

}  // namespace

std::pair<int, int> SeenViewportSize(const Host& host)
{
    // Follows ViewRect's rectWrites bits 4 and 8: a side the host left unwritten counts as 0 here.
    // With rectWrites 7 the height is 0, so no point may be written.
    const unsigned writes = host.faults.rectWrites;
    return {writes & 4u ? host.viewport.width : 0, writes & 8u ? host.viewport.height : 0};
}

std::array<float, 2> ExpectedUV(const Host& host, size_t object, size_t point)
{
    // Recomputes what ViewProject handed the module for this point: the float position widened to
    // double, then passed through the viewport's project, if it has one.
    const auto& p = host.objects[object].points[point];
    const double world[3] = {p[0], p[1], p[2]};
    double window[3] = {world[0], world[1], world[2]};
    if (host.viewport.project) host.viewport.project(world, window);
    // Follows projectWrites bits 1 and 2: an unwritten window coordinate counts as 0.0, as with
    // the rectangle sides.
    const unsigned writes = host.faults.projectWrites;
    const double x = writes & 1u ? window[0] : 0.0;
    const double y = writes & 2u ? window[1] : 0.0;
    const auto [W, H] = SeenViewportSize(host);
    return ExpectedWindowUV(x, y, W, H, ExpectedFrameFit(host.viewport.type, W, H, host.frameWidth, host.frameHeight));
}

ActivationAudit::ActivationAudit(const Host& host)
{
    // Copies the maps by value, because the activation changes the host's own maps in place.
    for (const Object& object : host.objects) maps_.push_back(object.vmaps);
    // One count per Op value, indexed by the enum's integer, so a later call count is the
    // difference from this one.
    for (size_t op = 0; op < counts_.size(); ++op) counts_[op] = host.count(static_cast<Op>(op));
    violations_ = host.violations.size();
    messages_ = host.messages.size();
}

std::vector<std::string> ActivationAudit::check(const Host& host, int version, int result) const
{
    std::vector<std::string> problems;
    auto problem = [&](auto&&... parts) { problems.push_back(Line(parts...)); };
    auto calls = [&](Op op) { return host.count(op) - counts_[static_cast<size_t>(op)]; };

    // Only the violations added since the snapshot are reported.
    for (size_t i = violations_; i < host.violations.size(); ++i) problem("host: ", host.violations[i]);

    // With a wrong version, the only acceptable outcome is AFUNC_BADVERSION with no host calls at
    // all. Nothing else is checked, because there is nothing else to check.
    if (version != LWMODCOMMAND_VERSION) {
        if (result != AFUNC_BADVERSION) problem("version ", version, ": result ", result, ", not AFUNC_BADVERSION");
        for (size_t op = 0; op < counts_.size(); ++op)
            if (calls(static_cast<Op>(op))) problem("version ", version, ": ", OpName(static_cast<Op>(op)), " called");
        return problems;
    }
    if (result != AFUNC_OK) problem("result ", result, ", not AFUNC_OK");

    const ActivationLog& log = host.log();
    // Edit sessions must balance: each edit the host gave out needs exactly one done call, and
    // editBegin may be called at most once.
    if (calls(Op::EditBegin) > 1) problem("editBegin called ", calls(Op::EditBegin), " times");
    if (calls(Op::Done) != log.editsGiven)
        problem("done called ", calls(Op::Done), " times for ", log.editsGiven, " edits given");
    if (host.liveMeshInfos() != 0) problem(host.liveMeshInfos(), " mesh infos not given back");
    if (calls(Op::MeshInfo) > 1) problem("meshInfo called ", calls(Op::MeshInfo), " times");
    // The difference in message count since the snapshot. At most one info or error line may
    // appear per activation.
    if (host.messages.size() - messages_ > 1) problem(host.messages.size() - messages_, " messages shown");

    // Which points may, and which must, have been written.
    const auto [W, H] = SeenViewportSize(host);
    const bool area = W > 0 && H > 0;
    // The per-point rules apply only when scanPoints reached an object and set scannedObject.
    if (log.scannedObject) {
        const std::vector<uint8_t>& seen = log.scanned;
        for (size_t p = 0; p < seen.size(); ++p) {
            const bool inCount = seen[p] & kDeliveredInCount;
            const bool written = seen[p] & kWritten;
            // A point may be written only if it was delivered within the first numPoints
            // callbacks. It must then have had its position asked for, and it must be written when
            // the viewport has an area and an edit was given. No point may be written without an
            // area.
            if (written && !inCount) problem("point ", p, " written though not among the first numPoints delivered");
            if (inCount && !(seen[p] & kPositionAsked)) problem("point ", p, ": position not asked for");
            if (inCount && area && log.editsGiven && !written) problem("point ", p, " delivered but not written");
            if (written && !area) problem("point ", p, " written in a viewport of ", W, " x ", H);
        }
    }

    // Every map value: unchanged, or (viewport map, written point) the formula's.
    for (size_t o = 0; o < host.objects.size(); ++o) {
        const Object& object = host.objects[o];
        const std::vector<VMap> none;
        const std::vector<VMap>& before = o < maps_.size() ? maps_[o] : none;
        // Only the scanned object's viewport map may change; any other object's maps must match
        // their copies.
        const bool scanned = log.scannedObject == o;
        for (const VMap& map : object.vmaps) {
            const VMap* old = Find(before, map);
            const bool writable = scanned && IsViewportMap(map) && map.dim == 2;
            // A map with no copy in the snapshot is acceptable only if it is the viewport map the
            // module may create on the scanned object.
            if (!old && !writable) {
                problem("object ", o, ": map ", map.name, " appeared");
                continue;
            }
            // Each point on its own: a large object's in two halves side by
            // side, their findings in point order.
            auto points = [&](size_t begin, size_t end, std::vector<std::string>& found) {
                auto problemHere = [&](auto&&... parts) { found.push_back(Line(parts...)); };
                for (size_t p = begin; p < end; ++p) {
                    const float* now = &map.values[p * static_cast<size_t>(map.dim)];
                    // A point beyond the scan log, or not marked written, falls through to the
                    // unchanged or unset checks.
                    const bool written = writable && p < log.scanned.size() && (log.scanned[p] & kWritten);
                    if (written) {
                        const auto want = ExpectedUV(host, o, p);
                        // The stored value must be set and must match the recomputed UV bit for
                        // bit.
                        if (!map.isSet[p] || !SameBits(now, want.data(), 2))
                            problemHere("object ", o, " point ", p, ": stored (", now[0], ", ", now[1], "), want (",
                                        want[0], ", ", want[1], ")");
                    } else if (old) {
                        // An unwritten point of an existing map must keep its set flag and all dim
                        // components unchanged.
                        if (map.isSet[p] != old->isSet[p] ||
                            !SameBits(now, &old->values[p * static_cast<size_t>(map.dim)], map.dim))
                            problemHere("object ", o, " point ", p, ": map ", map.name, " changed");
                    } else {
                        // On a map the activation created, an unwritten point must stay unset and
                        // hold the unset bit pattern in its first component.
                        const float unset = std::bit_cast<float>(kUnsetValueBits);
                        if (map.isSet[p] || std::bit_cast<uint32_t>(now[0]) != std::bit_cast<uint32_t>(unset))
                            problemHere("object ", o, " point ", p, ": a value nobody wrote");
                    }
                }
            };
            const size_t n = object.points.size();
            // From 65536 points on, and only on a machine with more than one hardware thread, the
            // upper half is checked on another thread.
            if (n >= kPointsInHalves && std::thread::hardware_concurrency() > 1) {
                std::vector<std::string> second;
                std::exception_ptr failed;
                std::jthread other([&] {
                    try {
                        // An exception from the other thread is caught there, because otherwise it
                        // would end the program.
                        points(n / 2, n, second);
                    } catch (...) {
                        failed = std::current_exception();
                    }
                });
                // The lower half writes straight into problems. The upper half's findings are
                // appended after it, so they stay in point order.
                points(0, n / 2, problems);
                other.join();
                // The exception is rethrown only after the join, so the other thread never
                // outlives the references it holds.
                if (failed) std::rethrow_exception(failed);
                problems.insert(problems.end(), std::make_move_iterator(second.begin()),
                                std::make_move_iterator(second.end()));
            } else {
                points(0, n, problems);
            }
        }
        // A map in the snapshot that the object no longer has is reported, whatever its name.
        for (const VMap& map : before)
            if (!Find(object.vmaps, map)) problem("object ", o, ": map ", map.name, " vanished");
    }
    return problems;
}

}  // namespace standin
