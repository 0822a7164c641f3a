// Reads a mesh file through Assimp into the tool's Mesh, keeping the points
// as the file shares them. LWO2 objects don't come here: LwoFile reads them
// (see LoadMeshes); the LWO handled here is the old LWOB.
//
// Assimp hands every format over right-handed with counter-clockwise fronts
// (it mirrors LWO on the way in); the tool turns that back into Layout's axes
// by negating Z and reversing each polygon, so an LWO comes back exactly as
// stored. Node transforms in the file are applied.
//
// Points: Assimp's OBJ and LWO readers give every polygon corner a vertex of
// its own. For those formats corners at the same position are joined into
// one point again, so a point the file shares between polygons (and between
// surfaces or materials) is one point. The limit: two points of such a file
// that sit at exactly the same position become one, and OBJ points that no
// face uses are dropped by Assimp. Other formats (PLY, glTF, ...) keep the
// vertices as Assimp reads them: glTF already stores a vertex per distinct
// set of attributes, so a seam the file splits stays split.
#pragma once

#include "mesh.hpp"

#include <filesystem>

namespace viewport_uv {

// Throws Error naming the file for a missing, unreadable or malformed file
// and for one with no points.
Mesh ImportMesh(const std::filesystem::path& file, const std::string& name);

// Whether Assimp builds a vertex per polygon corner for this file's format.
bool JoinsCorners(const std::filesystem::path& file);

}  // namespace viewport_uv
