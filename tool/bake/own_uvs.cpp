/*
 * Reads an object's own UV maps into one pair per mesh corner, in the mesh's corner order, with
 * NaN wherever a corner has none. For OBJ text, ObjTexCoords is fed the text piece by piece,
 * gathers every vt pair and each corner's vt index, and finish turns them into a single map. For
 * an LWO2 layer, LwoUVMaps collects each named TXUV map's per-point values and per-corner
 * overrides, then assigns a pair to each corner. PickUVMap then chooses the map to bake into, or
 * throws an Error that lists the maps there are.
 */
#include "bake/own_uvs.hpp"

#include "common/error.hpp"
#include "lightwave/lwo_codec.hpp"
#include "obj/obj_syntax.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <unordered_map>

namespace viewport_uv {

namespace {

constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
constexpr uint32_t kNoIndex = std::numeric_limits<uint32_t>::max();

// The vt pairs and each corner's vt index, piece by piece.
class ObjTexCoords {
public:
    explicit ObjTexCoords(const Mesh& mesh) { index_.reserve(mesh.corners.size()); }

    void piece(std::string_view text)
    {
        const char* const end = text.data() + text.size();
        const char* p = text.data();
        // Only the first piece can start with a byte order mark; later pieces continue the same
        // text.
        if (first_) p = obj::SkipByteOrderMark(p, end);
        first_ = false;
        while (p < end) {
            const char* q = obj::SkipBlanks(p);
            const char keyword = obj::Keyword(q);
            if (keyword == 't') texCoord(q + 2, end);
            else if (keyword == 'f' || keyword == 'l' || keyword == 'p') q = element(keyword, q + 1, end);
            q = static_cast<const char*>(std::memchr(q, '\n', static_cast<size_t>(end + 1 - q)));
            p = q ? q + 1 : end;
        }
    }

    std::vector<CornerUVMap> finish(const Mesh& mesh) const
    {
        // A text with no vt at all gives no map, not a map of NaNs.
        if (values_.empty()) return {};
        return {obj::VtMap(values_, index_, mesh.corners.size())};
    }

private:
    void texCoord(const char* q, const char* end) { values_.push_back(obj::TexCoordPair(q, end)); }

    // Appends one entry per corner the mesh holds for this element, so that index_ stays aligned
    // with the mesh's corners; only faces carry a vt index.
    const char* element(char keyword, const char* q, const char* end)
    {
        const size_t first = index_.size();
        for (;;) {
            q = obj::SkipBlanks(q);
            if (obj::LineEnd(*q) || *q == '#') break;
            obj::CornerText c;
            const char* after = obj::Corner(q, end, c);
            if (!after) break;  // ParseObj refused such a file already
            uint32_t vt = kNoIndex;
            // A positive vt is 1-based, and a negative one counts back from the pairs read so far:
            // with 5 pairs, -1 gives index 4. A negative vt that reaches past the first pair
            // leaves the corner with no index.
            if (c.vt > 0) vt = static_cast<uint32_t>(c.vt - 1);
            else if (c.vt < 0 && static_cast<uint64_t>(-c.vt) <= values_.size())
                vt = static_cast<uint32_t>(static_cast<int64_t>(values_.size()) + c.vt);
            index_.push_back(keyword == 'f' ? vt : kNoIndex);
            q = after;
        }
        const size_t count = index_.size() - first;
        // Reverses the face's corners to match the mesh's clockwise order, so each index lands on
        // the corner it belongs to.
        if (keyword == 'f') std::reverse(index_.begin() + static_cast<ptrdiff_t>(first), index_.end());
        else if (keyword == 'l' && count > 1) index_.resize(first + 2 * (count - 1), kNoIndex);
        return q;
    }

    std::vector<std::array<float, 2>> values_;
    // The vt index of every corner, in the mesh's corner order (faces are
    // reversed to Layout's clockwise fronts there, so here too).
    std::vector<uint32_t> index_;
    bool first_ = true;
};

}  // namespace

std::vector<CornerUVMap> ObjUVMaps(const FileBytes& source, const Mesh& mesh)
{
    ObjTexCoords found(mesh);
    found.piece(source.text());
    return found.finish(mesh);
}

std::vector<CornerUVMap> ObjUVMaps(const ObjText& text, const Mesh& mesh)
{
    ObjTexCoords found(mesh);
    text.scan([&](std::string_view lines) { found.piece(lines); });
    return found.finish(mesh);
}

std::vector<CornerUVMap> LwoUVMaps(const LwoFile& file, size_t layerIndex, const Mesh& mesh)
{
    using namespace lwo;
    const LwoFile::Layer& layer = file.layers().at(layerIndex);
    const size_t points = layer.pointCount;
    struct Found {
        std::vector<std::array<float, 2>> perPoint;
        std::unordered_map<uint64_t, std::array<float, 2>> perCorner;  // polygon << 32 | point
    };
    std::map<std::string, Found> byName;
    std::vector<std::string> order;
    auto named = [&](const std::string& name) -> Found& {
        auto [it, added] = byName.try_emplace(name);
        if (added) order.push_back(name);
        return it->second;
    };
    // VMAD polygon numbers count within the POLS chunk before them.
    int64_t polygonBase = -1;
    uint32_t surfacePolygons = 0;
    for (size_t i = layer.firstChunk; i < layer.endChunk; ++i) {
        const auto& chunk = file.chunks()[i];
        const std::span<const uint8_t> data = file.chunkData(i);
        const uint8_t* p = data.data();
        const uint8_t* const stop = p + data.size();
        if (IdIs(reinterpret_cast<const uint8_t*>(chunk.id), "POLS") && data.size() >= 4) {
            // Only these polygon types are counted, so the running count numbers polygons the way
            // the mesh's polygon indices are assumed to.
            const bool surface = IdIs(p, "FACE") || IdIs(p, "PTCH") || IdIs(p, "SUBD");
            polygonBase = surface ? surfacePolygons : -1;
            if (!surface) continue;
            for (const uint8_t* q = p + 4; q + 2 <= stop;) {
                // Only the masked bits of the count are corners; the count's other bits are not
                // taken as part of it.
                const unsigned corners = U2(q) & kCornerCountMask;
                q += 2;
                for (unsigned k = 0; k < corners && q < stop; ++k) {
                    uint32_t ignored = 0;
                    const size_t taken = ReadVx(q, stop, ignored);
                    if (!taken) break;
                    q += taken;
                }
                // A polygon cut short by the chunk's end is still counted.
                ++surfacePolygons;
            }
            continue;
        }
        const bool vmap = IdIs(reinterpret_cast<const uint8_t*>(chunk.id), "VMAP");
        const bool vmad = IdIs(reinterpret_cast<const uint8_t*>(chunk.id), "VMAD");
        if ((!vmap && !vmad) || data.size() < kVmapFixedBytes || !IdIs(p, "TXUV")) continue;
        const unsigned dimension = U2(p + 4);
        const size_t nameBytes = S0Length(p + kVmapFixedBytes, data.size() - kVmapFixedBytes);
        // A map with fewer than two dimensions has no u and v, so it is skipped; a map with more
        // keeps only its first two values.
        if (!nameBytes || dimension < 2) continue;
        const std::string name(reinterpret_cast<const char*>(p + kVmapFixedBytes));
        if (name == "viewport" || (vmad && polygonBase < 0)) continue;
        Found& found = named(name);
        // Every point starts as NaN, so points the VMAP does not list stay unmapped.
        if (found.perPoint.empty()) found.perPoint.assign(points, {kNone, kNone});
        p += kVmapFixedBytes + nameBytes;
        while (p < stop) {
            uint32_t point = 0, polygon = 0;
            size_t taken = ReadVx(p, stop, point);
            if (!taken) break;
            p += taken;
            if (vmad) {
                taken = ReadVx(p, stop, polygon);
                if (!taken) break;
                p += taken;
            }
            // An entry whose values would run past the chunk ends the chunk's reading.
            if (stop - p < static_cast<ptrdiff_t>(4 * dimension)) break;
            const std::array<float, 2> uv{F4(p), F4(p + 4)};
            p += 4 * dimension;
            // The entry's bytes are still consumed before an out-of-range point is skipped, so the
            // entries after it stay aligned.
            if (point >= points) continue;
            if (vmad)
                found.perCorner[static_cast<uint64_t>(polygonBase + polygon) << 32 | point] = uv;
            else
                found.perPoint[point] = uv;
        }
    }
    std::vector<CornerUVMap> maps;
    for (const std::string& name : order) {
        const Found& found = byName[name];
        CornerUVMap map{name, std::vector<std::array<float, 2>>(mesh.corners.size(), {kNone, kNone})};
        for (size_t polygon = 0; polygon < mesh.polygonCount(); ++polygon)
            for (uint32_t c = mesh.polygonStart[polygon]; c < mesh.polygonStart[polygon + 1]; ++c) {
                const uint32_t point = mesh.corners[c];
                // A VMAD entry for this polygon and point takes precedence over the VMAP's value
                // for the point.
                const auto it = found.perCorner.find(static_cast<uint64_t>(polygon) << 32 | point);
                if (it != found.perCorner.end()) map.corners[c] = it->second;
                else if (point < found.perPoint.size()) map.corners[c] = found.perPoint[point];
            }
        maps.push_back(std::move(map));
    }
    return maps;
}

const CornerUVMap& PickUVMap(const std::vector<CornerUVMap>& maps, const std::string& wanted,
                             const std::string& objectName)
{
    // When wanted is empty the first map is returned, so an object with any map never throws here.
    for (const CornerUVMap& map : maps)
        if (wanted.empty() || map.name == wanted) return map;
    std::string list;
    // Builds a quoted, comma-separated list of the names, such as "uv", "seam", for the error
    // message.
    for (const CornerUVMap& map : maps) list += (list.empty() ? "\"" : ", \"") + map.name + "\"";
    if (wanted.empty())
        throw Error(objectName + ": no UV map of its own to bake into (it has " +
                    (list.empty() ? std::string("none") : list) + ")");
    throw Error(objectName + ": no UV map \"" + wanted + "\" (it has " + (list.empty() ? std::string("none") : list) +
                ")");
}

}  // namespace viewport_uv
