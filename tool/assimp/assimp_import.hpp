// Mesh files read through Assimp; mesh_import.hpp says how its meshes are
// turned into ours.
#pragma once

#include "common/mesh.hpp"

#include <filesystem>

namespace viewport_uv {

// Throws Error naming the file for one Assimp can't read. With joinCorners,
// corners at the same position become one point. `importer`, when given,
// gets the name of the Assimp importer that read the file ("glTF2 Importer").
Mesh ImportWithAssimp(const std::filesystem::path& file, bool joinCorners, std::string* importer = nullptr);

}  // namespace viewport_uv
