// Writes LightWave objects (LWO2): one layer with the points, the polygons
// and the vertex maps given (a TXUV map of UVs, WGHT maps of weights), each
// with an entry for every point. For meshes that didn't come from an LWO2
// file; those are written back whole by LwoFile::writeWithMaps.
#pragma once

#include "common/mesh.hpp"
#include "lightwave/lwo_codec.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace viewport_uv {

// Surface names and each polygon's surface (an index into the names), for a
// mesh that came with them (an LWOB object).
struct LwoSurfaces {
    std::vector<std::string> names;
    std::vector<uint16_t> ofPolygon;
};

// A texture on the object's own UV map, for the file to carry: the map
// (a TXUV VMAP with each point's first value, VMAD entries for the corners
// that differ, at seams; corners without a pair get none) and the picture
// as a colour layer on every surface.
struct LwoOwnTexture {
    const CornerUVMap* uvs = nullptr;
    std::string_view image;
};

// The whole file, the maps after the points in the order given. Without
// `surfaces` every polygon has the one surface "Default". Throws Error for a
// polygon the format can't hold (more than 1023 corners), or a map without
// an entry for every point.
std::vector<uint8_t> LwoBytes(const Mesh& mesh, std::span<const lwo::VertexMap> maps,
                              const LwoSurfaces* surfaces = nullptr, const LwoOwnTexture* texture = nullptr);
// With `uvs`, when not null, as the one map: the TXUV map `mapName`.
inline std::vector<uint8_t> LwoBytes(const Mesh& mesh, const UVs* uvs, std::string_view mapName = "viewport",
                                     const LwoSurfaces* surfaces = nullptr)
{
    if (!uvs) return LwoBytes(mesh, std::span<const lwo::VertexMap>{}, surfaces);
    const lwo::VertexMap map = lwo::UVMap(*uvs, mapName);
    return LwoBytes(mesh, {&map, 1}, surfaces);
}

}  // namespace viewport_uv
