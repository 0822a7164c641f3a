// The object with its new map in binary glTF, and the map alone as a plain
// CSV (OBJ: obj_writer.hpp). glTF is right-handed with counter-clockwise
// fronts, so Z is negated and each polygon's corners are reversed on the way
// out; that is the same mirror that reading it undoes.
#pragma once

#include "common/byte_sink.hpp"
#include "common/mesh.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace viewport_uv {

// What the GLB and CSV carry beside the map, when asked for.
struct ExportExtras {
    // One weight per point each ("viewport_seen", "viewport_facing"), or empty.
    std::span<const float> seen, facing;
    // A picture file's bytes (PNG or JPEG, `mimeType`) for the base colour
    // texture over the map, or empty.
    std::span<const uint8_t> texture;
    std::string textureMimeType;
    // The object's own UV map, a pair per corner, with the texture baked on
    // it (PNG), or null. Replaces `texture` in the material.
    const CornerUVMap* ownUVs = nullptr;
    std::span<const uint8_t> baked;
};

// One node, one mesh, one primitive with POSITION and TEXCOORD_0 (v counted
// from the top, as glTF does); polygons become triangle fans. With the
// weights: _VIEWPORT_SEEN and _VIEWPORT_FACING (float scalars, the values
// exactly) and COLOR_0 (white where seen, red where not: a viewer multiplies
// the surface by it, so what the camera missed shows red). With a texture:
// an unlit-looking material (no metal, full roughness) whose base colour is
// the picture on TEXCOORD_0, clamped at its edges. With the own map and its
// baked texture: TEXCOORD_1 is the own map, and the material's base colour
// is the baked texture on it, repeating as UV maps do. A point whose corners
// have different own UVs (a seam) is written once per pair, each copy with
// the point's other values; a point in no polygon is kept, at own UV 0, 0.
void WriteGlb(ByteSink& out, const Mesh& mesh, const UVs& uvs, const ExportExtras& extras = {});
std::vector<uint8_t> GlbBytes(const Mesh& mesh, const UVs& uvs, const ExportExtras& extras = {});
// "index,u,v" and one line per point; with the weights also
// "viewport_seen,viewport_facing".
void WriteCsv(ByteSink& out, const UVs& uvs, const ExportExtras& extras = {});

}  // namespace viewport_uv
