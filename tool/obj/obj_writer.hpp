// Writes OBJ with the "viewport" map as its texture coordinates: one `vt`
// per point, in point order, and every face and line corner naming its
// point's `vt`.
#pragma once

#include "common/byte_sink.hpp"
#include "common/mesh.hpp"
#include "obj/obj_text.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace viewport_uv {

// The input OBJ's own text with the map written in. Every line is carried
// over byte for byte, except: the input's `vt` lines are left out; the new
// `vt` lines, after a comment line, go just before the first `f` or `l` line
// (at the end when there is none); and each `f` and `l` line is rewritten as
// its keyword and corners `P/P` (`P/P/N` where the corner had a normal N,
// kept as written), P the 1-based point index, with the line's trailing
// comment kept. `text` must be one ParseObj accepted.
void WriteObjWithMap(ByteSink& out, const ObjText& text, const UVs& uvs);
// The same, the map asked for once, when the lines before it are out: they
// can be written while the map is still being made. What `map` throws
// comes out of the writer.
void WriteObjWithMap(ByteSink& out, const ObjText& text, const std::function<const UVs&()>& map);
// The same for text in memory, followed by '\n' (as FileBytes keeps it).
void WriteObjWithMap(ByteSink& out, std::string_view text, const UVs& uvs);

// A fresh OBJ for a mesh read from another format: a `v` and a `vt` per
// point, in the same order, on OBJ's right-handed axes (z negated, corners
// reversed); faces as v/vt.
void WriteObj(ByteSink& out, const Mesh& mesh, const UVs& uvs);

}  // namespace viewport_uv
