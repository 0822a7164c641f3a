// Pictures of the result: the UV layout (polygon edges in UV space over the
// unit square, as 3D tools export it) and the projection check (the object
// from viewport 0 with a checker through its new map, beside plain shading).
#pragma once

#include "common/byte_sink.hpp"
#include "common/mesh.hpp"
#include "pictures/raster.hpp"
#include "scene/scene_views.hpp"

#include <array>
#include <string>
#include <vector>

namespace viewport_uv {

// Square, `size` pixels a side; v grows upward. With `edgeCount`, what
// UvLayoutEdgeCount would say, from the edges drawn.
Image UvLayoutImage(const Mesh& mesh, const UVs& uvs, int size, size_t* edgeCount = nullptr);
// The layout's edges, each once, as one path over the unit square.
void WriteUvLayoutSvg(ByteSink& out, const Mesh& mesh, const UVs& uvs, int size);
std::string UvLayoutSvg(const Mesh& mesh, const UVs& uvs, int size);
// Edges in the layout: above kSvgEdgeLimit the SVG would be tens of
// megabytes of path data that no viewer draws at a usable speed.
size_t UvLayoutEdgeCount(const Mesh& mesh, const UVs& uvs);
constexpr size_t kSvgEdgeLimit = 500000;

// `world` holds the object's points as the host served them. The checker has
// square cells over the render frame (camera view) or the viewport, so a
// right map shows square, upright cells on any surface.
Image ProjectionCheckImage(const Mesh& mesh, const std::vector<std::array<float, 3>>& world, const UVs& uvs,
                           const ViewProjection& view);
// Its PNG, made strip by strip as it is encoded: the same bytes as PngBytes
// of the picture, which is never whole in memory.
std::vector<uint8_t> ProjectionCheckPng(const Mesh& mesh, const std::vector<std::array<float, 3>>& world,
                                        const UVs& uvs, const ViewProjection& view);

}  // namespace viewport_uv
