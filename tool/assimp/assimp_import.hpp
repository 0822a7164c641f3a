// Mesh files read through Assimp, in the Linux build only (Assimp has no
// mingw package); mesh_import.hpp says how its meshes are turned into ours.
#pragma once

#include "common/mesh.hpp"

#include <filesystem>

namespace viewport_uv {

// Throws Error naming the file for one Assimp can't read. With joinCorners,
// corners at the same position become one point.
Mesh ImportWithAssimp(const std::filesystem::path& file, bool joinCorners);

}  // namespace viewport_uv
