// Reads Wavefront OBJ files ourselves: one scan over the file's lines, piece
// by piece as obj_text.hpp hands them out, numbers with fast_float. Points come in the file's `v` order,
// every one of them (used by a face or not); faces may name points by
// 1-based or negative (counting back) indices, in any of the forms v, v/vt,
// v//vn and v/vt/vn. The OBJ output is that text again with the map written
// in (obj_writer.hpp).
//
// Onto Layout's axes: OBJ is right-handed with counter-clockwise fronts, so
// z is negated and each polygon's corners are reversed. `l` lines become one
// two-point polygon per segment, `p` lines one one-point polygon per point.
#pragma once

#include "common/input_file.hpp"
#include "common/mesh.hpp"
#include "obj/obj_text.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace viewport_uv {

using ObjProgress = std::function<void(uint64_t done, uint64_t total)>;

// Throws Error "FILE:LINE: what" for malformed input, and "FILE: what" for
// a file without points or in UTF-16.
// A text of `twoHalvesFrom` bytes or more is scanned in two halves side by
// side, with the same result. `texCoords`: the mesh's uvMaps get the `vt`
// of each face corner, as ObjUVMaps gives them (for the bake, in the same
// scan rather than a second one).
Mesh ParseObj(const ObjText& text, const ObjProgress& progress = {}, uint64_t twoHalvesFrom = uint64_t{8} << 20,
              bool texCoords = false);
// The same for bytes in memory.
Mesh ParseObj(const FileBytes& source);

}  // namespace viewport_uv
