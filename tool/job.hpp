// The main job: set the scene up in the stand-in host, load the module file
// through `_mod_descrip` as the host does, run its command once and take the
// "viewport" map it wrote on the first selected object.
#pragma once

#include "lwo_file.hpp"
#include "mesh.hpp"
#include "scene.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace viewport_uv {

struct JobResult {
    Mesh mesh;                          // the first selected object, its own coordinates
    std::vector<standin::Vec3> world;   // its points as the host served them
    UVs uvs;                            // the map the module wrote, one pair per point
    standin::ViewSetup view;            // viewport 0 as it was shown
    size_t behindEye = 0;               // points at or behind the eye's plane
    size_t outsideSquare = 0;           // finite UVs outside the unit square
    size_t notFinite = 0;               // UVs with an infinite or NaN part
};

// An LWO2 object file as read, kept whole so that the object's LWO output is
// this file with the map added to the layer the command ran on.
struct LwoSource {
    std::shared_ptr<const LwoFile> file;
    size_t layer = 0;  // index into file->layers()
};

struct SceneMeshes {
    std::vector<Mesh> meshes;                   // one per scene object
    std::vector<std::optional<LwoSource>> lwo;  // per object, when its mesh came from an LWO2 file
};

// Loads every object's mesh (builtin or file): LWO2 files through LwoFile,
// one layer each, everything else through Assimp. Throws Error naming the
// file or field.
SceneMeshes LoadMeshes(const Scene& scene);

// Throws Error for a module file that can't be loaded or run and for a run
// that leaves the map incomplete.
JobResult RunJob(const Scene& scene, std::vector<Mesh> meshes, const std::filesystem::path& moduleFile);

// An orthographic view with no centre or zoom of its own frames the points.
void FrameOrthographicView(standin::ViewSetup& view, const std::vector<standin::Vec3>& world,
                           bool centerGiven, bool zoomGiven);

}  // namespace viewport_uv
