// The one way a mesh file comes in: opened once (input_file.hpp), its format
// decided once from its first bytes and, when they don't tell, from its
// extension (the table of formats in mesh_import.cpp: a new format is a
// reader and a row there), and turned into the tool's Mesh by that format's
// reader alone.
//
// OBJ files are read by the tool itself (obj_reader.hpp): every point, in
// the file's order. So are LWO2 objects (lwo_file.hpp), told by their
// header: one layer, every point as stored; and old LWOB objects
// (lwob_reader.hpp), also told by their header. Every other format goes
// through Assimp.
//
// Assimp hands every format over right-handed with counter-clockwise fronts
// (it mirrors LWO on the way in); the tool turns that back into Layout's axes
// by negating Z and reversing each polygon, so an LWO comes back exactly as
// stored. Node transforms in the file are applied. Assimp opens the file by
// its name itself, for formats that name other files beside it.
//
// Points: Assimp's LWO reader gives every polygon corner a vertex of its own;
// corners at the same position are joined into one point again, so a point
// the file shares between polygons (and between surfaces) is one point. The
// limit: two points of such a file that sit at exactly the same position
// become one. Other formats (PLY, glTF, ...) keep the vertices as Assimp
// reads them: glTF already stores a vertex per distinct set of attributes,
// so a seam the file splits stays split.
#pragma once

#include "lightwave/lwo_file.hpp"
#include "lightwave/lwo_writer.hpp"
#include "common/mesh.hpp"
#include "common/input_file.hpp"
#include "obj/obj_text.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace viewport_uv {

struct MeshFile {
    Mesh mesh;
    // An OBJ's text, for the OBJ output (the same text with the map written in).
    std::shared_ptr<const ObjText> objText;
    // An LWO2 file as read and the index of the layer read, for the LWO output
    // (the same file with the map added to that layer).
    std::shared_ptr<const LwoFile> lwo = nullptr;
    size_t lwoLayer = 0;
    // An LWOB object's surfaces, for the LWO output (a new LWO2 file that
    // keeps them), and what its reader skipped.
    std::shared_ptr<const LwoSurfaces> lwobSurfaces = nullptr;
    std::vector<std::string> readNotes = {};
    // Which reader took the file, as the summary names it: "the tool's OBJ
    // reader", "Assimp's glTF2 Importer".
    std::string reader = {};
};

// Told, every megabyte or so, what is being done to the file ("reading" it)
// and how far it got.
using ReadProgress = std::function<void(const char* stage, uint64_t done, uint64_t total)>;

struct MeshRequest {
    std::string name;          // the object's name, given to the mesh
    std::optional<int> layer;  // an LWO2 file's layer by its LAYR number; default the file's first layer
    std::string layerField = "layer";  // names `layer` in errors, such as "objects[2].layer"
    ReadProgress progress;     // hears how far the file got, by stage
    bool texCoords = false;    // an OBJ's `vt` kept in the mesh's uvMaps (for the bake)
};

// Throws Error naming the file for a missing, unreadable or malformed file,
// for one with no points, and naming `layerField` for a layer asked of a
// file that has none.
MeshFile ReadMeshFile(const std::filesystem::path& file, const MeshRequest& request);
// The same for an LWO2 file already read: the layer's points and polygons
// as the file stores them.
MeshFile LwoLayerMesh(std::shared_ptr<const LwoFile> lwo, const std::string& name,
                      std::optional<int> layer = std::nullopt);

}  // namespace viewport_uv
