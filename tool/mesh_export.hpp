// The object with its new map in the interchange formats: OBJ, binary glTF
// and a plain CSV. These formats are right-handed with counter-clockwise
// fronts, so Z is negated and each polygon's corners are reversed on the way
// out; that is the same mirror that reading them undoes.
#pragma once

#include "mesh.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace viewport_uv {

// A `v` and a `vt` per point, in the same order; faces as v/vt.
std::string ObjText(const Mesh& mesh, const UVs& uvs);
// One node, one mesh, one primitive with POSITION and TEXCOORD_0 (v counted
// from the top, as glTF does); polygons become triangle fans.
std::vector<uint8_t> GlbBytes(const Mesh& mesh, const UVs& uvs);
// "index,u,v" and one line per point.
std::string CsvText(const UVs& uvs);

// Shortest text that reads back as the same float.
std::string FloatText(float value);

}  // namespace viewport_uv
