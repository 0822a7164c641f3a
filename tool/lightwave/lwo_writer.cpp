/*
 * Builds a complete one-layer LWO2 file in memory from a Mesh. Every map and polygon is checked
 * before any byte is written, the whole buffer is reserved once, and then the chunks go out in a
 * single pass through lwo::Writer: TAGS, LAYR, PNTS and BBOX, the given vertex maps, the
 * own-texture VMAP, POLS, PTAG, the VMAD, CLIP, and one SURF per surface name. Each open returns a
 * position that goes back to its matching close, and FORM is closed last.
 */
#include "lightwave/lwo_writer.hpp"

#include "common/error.hpp"
#include "lightwave/lwo_codec.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace viewport_uv {

namespace {

constexpr std::string_view kSurface = "Default";

}  // namespace

std::vector<uint8_t> LwoBytes(const Mesh& mesh, std::span<const lwo::VertexMap> maps, const LwoSurfaces* surfaces,
                              const LwoOwnTexture* texture)
{
    // Without surfaces, TAGS holds only the one default name and every PTAG entry below names tag
    // 0.
    const std::vector<std::string> defaultNames{std::string(kSurface)};
    const std::vector<std::string>& names = surfaces ? surfaces->names : defaultNames;
    // These checks run before anything is written, so a map that doesn't have an entry for every
    // point throws without leaving a half-built buffer.
    for (const lwo::VertexMap& map : maps)
        if (map.count() != mesh.pointCount() || map.values.size() != map.count() * map.dimension)
            throw Error("LWO output: the map \"" + std::string(map.name) + "\" has " +
                        std::to_string(map.values.size()) + " values for " + std::to_string(mesh.pointCount()) +
                        " points, " + std::to_string(map.dimension) + " each");
    // A polygon's corner count is written as two bytes below, so counts over kMaxCorners are
    // refused here first.
    for (size_t i = 0; i < mesh.polygonCount(); ++i)
        if (const auto polygon = mesh.polygon(i); polygon.size() > lwo::kMaxCorners)
            throw Error("LWO output: a polygon of " + std::to_string(polygon.size()) +
                        " corners is more than the format's " + std::to_string(lwo::kMaxCorners));

    // The whole file's room at once, every index at its widest: grown step
    // by step, a million points' 47 MB were copied and faulted in twice.
    const CornerUVMap* own = texture ? texture->uvs : nullptr;
    // Each point takes three four-byte floats (12 bytes). Each corner's index takes at most four
    // bytes. Each polygon gets 12 bytes for its corner count and its PTAG entry.
    size_t room = 4096 + 2 * mesh.name.size() + 12 * mesh.pointCount() + 12 * mesh.polygonCount() +
                  4 * mesh.corners.size();
    for (const lwo::VertexMap& map : maps) room += 8 + static_cast<size_t>(lwo::VmapBytes(map));
    for (const std::string& name : names) room += 1024 + 2 * name.size() + (own ? 2 * own->name.size() : 0);
    if (own) room += 1024 + texture->image.size() + 12 * mesh.pointCount() + 16 * mesh.corners.size();

    lwo::Writer f;
    f.bytes.reserve(room);
    const size_t form = f.open("FORM");
    f.id("LWO2");

    size_t c = f.open("TAGS");
    for (const std::string& name : names) f.s0(name);
    f.close(c);

    c = f.open("LAYR");
    f.u2(0);  // layer number
    f.u2(0);  // flags
    for (int i = 0; i < 3; ++i) f.f4(0.0f);  // pivot
    f.s0(mesh.name);
    f.close(c);

    c = f.open("PNTS");
    // Low and high start at the first point, so an empty mesh gets a BBOX of zeros. For example,
    // points (1,2,3) and (-1,5,0) give low (-1,2,0) and high (1,5,3).
    std::array<float, 3> low{}, high{};
    if (mesh.pointCount()) low = high = mesh.point(0);
    for (size_t n = 0; n < mesh.pointCount(); ++n) {
        const std::array<float, 3> p = mesh.point(n);
        for (int i = 0; i < 3; ++i) {
            f.f4(p[i]);
            low[i] = std::min(low[i], p[i]);
            high[i] = std::max(high[i], p[i]);
        }
    }
    f.close(c);

    c = f.open("BBOX");
    for (float v : low) f.f4(v);
    for (float v : high) f.f4(v);
    f.close(c);

    for (const lwo::VertexMap& map : maps) f.vmap(map);

    // The own map: a point's first pair in the VMAP, a corner that differs
    // from it in the VMAD below.
    const auto has = [&](size_t corner) {
        // A corner has a pair only if it falls within the map's corners and neither value is NaN.
        // A corner without one gets no entry in either map.
        return own && corner < own->corners.size() && !std::isnan(own->corners[corner][0]) &&
               !std::isnan(own->corners[corner][1]);
    };
    // firstCorner[p] is the first corner, in corner order, that has a pair at point p. UINT32_MAX
    // marks a point with none, and such a point is left out of the VMAP.
    std::vector<uint32_t> firstCorner;
    if (own) {
        firstCorner.assign(mesh.pointCount(), UINT32_MAX);
        for (size_t k = 0; k < mesh.corners.size(); ++k)
            if (has(k) && firstCorner[mesh.corners[k]] == UINT32_MAX) firstCorner[mesh.corners[k]] = static_cast<uint32_t>(k);
        c = f.open("VMAP");
        f.id("TXUV");
        f.u2(2);
        f.s0(own->name);
        for (size_t p = 0; p < mesh.pointCount(); ++p) {
            if (firstCorner[p] == UINT32_MAX) continue;
            f.vx(static_cast<uint32_t>(p));
            f.f4(own->corners[firstCorner[p]][0]);
            f.f4(own->corners[firstCorner[p]][1]);
        }
        f.close(c);
    }

    // The VMAD below names polygons by their index in this POLS, so it has to come after it.
    c = f.open("POLS");
    f.id("FACE");
    for (size_t i = 0; i < mesh.polygonCount(); ++i) {
        const auto polygon = mesh.polygon(i);
        f.u2(static_cast<uint16_t>(polygon.size()));
        for (uint32_t index : polygon) f.vx(index);
    }
    f.close(c);

    c = f.open("PTAG");
    f.id("SURF");
    for (size_t i = 0; i < mesh.polygonCount(); ++i) {
        f.vx(static_cast<uint32_t>(i));
        // ofPolygon must hold an entry for every polygon.
        f.u2(surfaces ? surfaces->ofPolygon[i] : 0);
    }
    f.close(c);

    if (own) {
        c = f.open("VMAD");
        f.id("TXUV");
        f.u2(2);
        f.s0(own->name);
        // For example, point 7 at corner 3 with (0.5,0.5) and at corner 10 with (0.9,0.5) gets the
        // VMAP pair (0.5,0.5) and one VMAD entry for corner 10's polygon. A corner equal byte for
        // byte to its point's pair is skipped.
        for (size_t i = 0; i < mesh.polygonCount(); ++i)
            for (size_t k = mesh.polygonStart[i]; k < mesh.polygonStart[i + 1]; ++k) {
                if (!has(k)) continue;
                const auto& uv = own->corners[k];
                const auto& first = own->corners[firstCorner[mesh.corners[k]]];
                if (std::memcmp(uv.data(), first.data(), sizeof uv) == 0) continue;
                f.vx(mesh.corners[k]);
                f.vx(static_cast<uint32_t>(i));
                f.f4(uv[0]);
                f.f4(uv[1]);
            }
        f.close(c);
    }
    if (own) {
        // The image block on each surface names this CLIP by its number, 1.
        const auto clip = lwo::ClipChunk(1, texture->image);
        f.bytes.insert(f.bytes.end(), clip.begin(), clip.end());
    }

    for (const std::string& name : names) {
        c = f.open("SURF");
        f.s0(name);
        f.s0("");  // no parent surface
        size_t s = f.openSub("COLR");
        // A mid grey base colour and full diffuse, each with no envelope.
        for (int i = 0; i < 3; ++i) f.f4(0.78f);
        f.vx(0);  // no envelope
        f.closeSub(s);
        s = f.openSub("DIFF");
        f.f4(1.0f);
        f.vx(0);
        f.closeSub(s);
        if (own) {
            const auto block = lwo::ImageBlock(1, own->name, "\x80");
            f.bytes.insert(f.bytes.end(), block.begin(), block.end());
        }
        f.close(c);
    }

    f.close(form);
    return std::move(f.bytes);
}

}  // namespace viewport_uv
