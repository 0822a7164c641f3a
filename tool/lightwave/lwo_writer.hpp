// Writes LightWave objects (LWO2): one layer with the points, the polygons
// and, when given, a TXUV vertex map with one value per point. For meshes
// that didn't come from an LWO2 file; those are written back whole by
// LwoFile::writeWithUVMap.
#pragma once

#include "common/mesh.hpp"

#include <cstdint>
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

// The whole file. `uvs`, when not null, holds one pair per point and is
// stored as the TXUV map `mapName`. Without `surfaces` every polygon has the
// one surface "Default". Throws Error for a polygon the format can't hold
// (more than 1023 corners).
std::vector<uint8_t> LwoBytes(const Mesh& mesh, const UVs* uvs, std::string_view mapName = "viewport",
                              const LwoSurfaces* surfaces = nullptr);

}  // namespace viewport_uv
