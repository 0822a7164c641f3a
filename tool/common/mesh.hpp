// A mesh as the tool keeps it: the object's points as the file stores them
// and its polygons, both in the host's own conventions, in flat arrays so a
// mesh of millions of points is a handful of allocations.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace viewport_uv {

// A UV map of the object's own: a pair per polygon corner, in the order of
// Mesh::corners; NaN for a corner the map leaves out.
struct CornerUVMap {
    std::string name;
    std::vector<std::array<float, 2>> corners;
};

struct Mesh {
    std::string name;
    std::vector<float> positions;        // x, y, z per point; Layout's axes (left-handed, +Y up, +Z forward)
    std::vector<uint32_t> corners;       // point index of every polygon corner, polygon after polygon
    std::vector<uint32_t> polygonStart;  // polygon i: corners [polygonStart[i], polygonStart[i+1]); polygons + 1 entries (empty when no polygons)
    // UV maps the reader took with the mesh (Assimp's first channel); OBJ's
    // and LWO's own maps are read from their files when a bake asks.
    std::vector<CornerUVMap> uvMaps;
    size_t pointCount() const { return positions.size() / 3; }
    size_t polygonCount() const { return polygonStart.empty() ? 0 : polygonStart.size() - 1; }

    // Corners of polygon i, clockwise as seen from its front (Layout's order).
    std::span<const uint32_t> polygon(size_t i) const
    {
        return {corners.data() + polygonStart[i], corners.data() + polygonStart[i + 1]};
    }
    std::array<float, 3> point(size_t i) const { return {positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]}; }

    void addPoint(const std::array<float, 3>& p) { positions.insert(positions.end(), p.begin(), p.end()); }
    // Appends the corners as one polygon.
    template <class Range>
    void addPolygon(const Range& polygonCorners)
    {
        if (polygonStart.empty()) polygonStart.push_back(0);
        corners.insert(corners.end(), std::begin(polygonCorners), std::end(polygonCorners));
        polygonStart.push_back(static_cast<uint32_t>(corners.size()));
    }
    void addPolygon(std::initializer_list<uint32_t> polygonCorners) { addPolygon<std::initializer_list<uint32_t>>(polygonCorners); }
};

// One UV pair per point, u then v, as the module stored them.
using UVs = std::vector<std::array<float, 2>>;

}  // namespace viewport_uv
