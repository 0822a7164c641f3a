// The object's own UV maps, a pair per polygon corner, for baking into:
// an OBJ's `vt` (one map, "vt"), an LWO2 layer's TXUV maps other than
// "viewport" (VMAP values per point, VMAD entries overriding them at the
// polygons of a seam), and Assimp's first UV channel.
#pragma once

#include "common/input_file.hpp"
#include "common/mesh.hpp"
#include "lightwave/lwo_file.hpp"
#include "obj/obj_text.hpp"

#include <string>
#include <vector>

namespace viewport_uv {

// The `vt` of each face corner of an OBJ text that ParseObj took as `mesh`;
// corners without one, and lines and points, are NaN. Empty when the text
// has no `vt` at all.
std::vector<CornerUVMap> ObjUVMaps(const ObjText& text, const Mesh& mesh);
// The same for bytes in memory.
std::vector<CornerUVMap> ObjUVMaps(const FileBytes& text, const Mesh& mesh);

// The TXUV maps of an LWO2 layer that LwoLayerMesh took as `mesh`, by name in
// file order, "viewport" left out.
std::vector<CornerUVMap> LwoUVMaps(const LwoFile& file, size_t layer, const Mesh& mesh);

// The map named `wanted`, or the first when `wanted` is empty. Throws Error
// naming the object and the maps it has when there is none such.
const CornerUVMap& PickUVMap(const std::vector<CornerUVMap>& maps, const std::string& wanted,
                             const std::string& objectName);

}  // namespace viewport_uv
