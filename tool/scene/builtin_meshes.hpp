// Meshes the tool builds itself: the default scene's torus, and a cube and a
// subdivided plane for quick trials.
#pragma once

#include "common/mesh.hpp"

#include <optional>
#include <string_view>

namespace viewport_uv {

// "torus": ring of radius 1 around the Z axis, tube radius 0.38, 40 x 20 quads.
// "cube": side 1, centred on the origin, 8 points and 6 quads.
// "plane": 1 x 1 in the XY plane facing -Z (the front view), 4 x 4 quads.
// Empty for any other name.
std::optional<Mesh> BuiltinMesh(std::string_view name);

}  // namespace viewport_uv
