// The main job: set the scene up in the stand-in host, load the module file
// through `_mod_descrip` as the host does, run its command once, check the
// run against the host's contract, and take the "viewport" map it wrote on
// the first selected object.
#pragma once

#include "common/mesh.hpp"
#include "job/mesh_import.hpp"
#include "scene/scene.hpp"
#include "visibility/visibility.hpp"

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace viewport_uv {

// A bounding sphere of the points the camera was placed to frame.
struct FramedSphere {
    Vec3 center{0, 0, 0};
    double radius = 0;
};

struct JobResult {
    Mesh mesh;                                     // the first selected object, its own coordinates
    std::shared_ptr<const ObjText> objText;        // its OBJ text, when it was read from OBJ
    std::shared_ptr<const LwoFile> lwo;            // its LWO2 file, when it was read from one ...
    size_t lwoLayer = 0;                           // ... and the layer it was
    std::shared_ptr<const LwoSurfaces> lwobSurfaces;  // its surfaces, when it was read from LWOB
    std::vector<std::string> readNotes;            // what its reader skipped
    std::string reader;                            // which reader took its file; empty: built in
    std::vector<std::array<float, 3>> world;       // its points as the host served them
    UVs uvs;                                       // the map the module wrote, one pair per point
    ViewSetup view;                       // viewport 0 as it was shown
    std::optional<ViewProjection> projection;  // ... and how it projects
    size_t behindEye = 0;                          // points at or behind the eye's plane
    size_t outsideSquare = 0;                      // finite UVs outside the unit square
    size_t notFinite = 0;                          // UVs with an infinite or NaN part
    std::optional<FramedSphere> framed;            // set when the camera was placed to frame the object
    // The scene's other objects, when kept: their meshes and their points as
    // the host served them (what may hide the selected object's points).
    std::vector<Mesh> otherMeshes;
    std::vector<std::vector<std::array<float, 3>>> otherWorld;
};

// Loads every object's mesh (builtin or file; an LWO2 file's layer as the
// object names it). Throws Error naming the file or field.
// `progress` hears how far each file got, by its name and stage. LWO2 files
// in `read` (by the object's "mesh") are taken from there, not read again.
// Object `texCoordsOf`, when an OBJ, keeps its `vt` in the mesh's uvMaps.
std::vector<MeshFile> LoadMeshes(
    const Scene& scene,
    const std::function<void(const std::string& file, const char* stage, uint64_t done, uint64_t total)>& progress = {},
    LwoFilesRead read = {}, size_t texCoordsOf = SIZE_MAX);

// Work done beside the module's run, on a thread of its own, once the view
// and the points are set: how viewport 0 projects, and the objects that may
// hide the selected one's points (the selected first, then the others when
// kept), whose arrays and points are those the result holds. What it throws
// comes out of RunJob.
using BesideRun = std::function<void(const ViewProjection& view, std::vector<OccluderMesh> occluders)>;

// Throws Error for a module file that can't be loaded or run, for a run
// that breaks the host's contract (every finding listed) and for a run that
// leaves the map incomplete.
// `keepOtherObjects` keeps the other objects' meshes and points in the result.
JobResult RunJob(const Scene& scene, std::vector<MeshFile> meshes, const std::filesystem::path& moduleFile,
                 bool keepOtherObjects = false, const BesideRun& beside = {});

// Places the camera so that the points' bounding sphere fills the render
// frame, looking the way its rotation says (+Z when none is given). Returns
// the sphere's centre and radius.
FramedSphere FrameCamera(ViewSetup& view, const std::vector<std::array<float, 3>>& world);

// An orthographic view with no centre or zoom of its own frames the points.
void FrameOrthographicView(ViewSetup& view, const std::vector<std::array<float, 3>>& world,
                           bool centerGiven, bool zoomGiven);

}  // namespace viewport_uv
