// The object with its new map in binary glTF, and the map alone as a plain
// CSV (OBJ: obj_writer.hpp). glTF is right-handed with counter-clockwise
// fronts, so Z is negated and each polygon's corners are reversed on the way
// out; that is the same mirror that reading it undoes.
#pragma once

#include "common/byte_sink.hpp"
#include "common/mesh.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace viewport_uv {

// One node, one mesh, one primitive with POSITION and TEXCOORD_0 (v counted
// from the top, as glTF does); polygons become triangle fans.
std::vector<uint8_t> GlbBytes(const Mesh& mesh, const UVs& uvs);
// "index,u,v" and one line per point.
void WriteCsv(ByteSink& out, const UVs& uvs);

}  // namespace viewport_uv
