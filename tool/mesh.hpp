// A mesh as the tool keeps it: the object's points as the file shares them
// and its polygons, both in the host's own conventions.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace viewport_uv {

struct Mesh {
    std::string name;
    // Object coordinates on Layout's axes: left-handed, +Y up, +Z forward.
    std::vector<std::array<float, 3>> points;
    // Point indices, clockwise as seen from the polygon's front (Layout's order).
    std::vector<std::vector<uint32_t>> polygons;
};

// One UV pair per point, u then v, as the module stored them.
using UVs = std::vector<std::array<float, 2>>;

}  // namespace viewport_uv
