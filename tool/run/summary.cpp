/*
 * Writes the end-of-run report to stdout. PrintSummary prints a header line for the mesh and
 * module, then in a fixed order the viewport, a framed camera, the LWO layer, an LWOB note, the
 * reader's notes, the scene's notes, point counts and the files written. The optional parts print
 * only when the result holds them or their count is nonzero. PrintVisibility reports the two
 * visibility maps' counts on its own.
 */
#include "run/summary.hpp"

#include "common/utf8_path.hpp"

#include <cstdio>

namespace viewport_uv {

namespace {

void PrintView(const ViewSetup& v)
{
    // Both the view type's name and its numeric value are printed, so the raw value stays visible.
    std::printf("  viewport 0: %s view (%d), %d x %d", std::string(ViewTypeName(v.type)).c_str(), v.type, v.width,
                v.height);
    // Render size and field of view matter only for the camera view; centre and zoom only for
    // orthographic views.
    if (v.type == standin::kViewCamera)
        std::printf(", render %d x %d, camera field of view %g degrees across its width", v.frameWidth,
                    v.frameHeight, v.camera.fov);
    if (IsOrthographic(v.type))
        std::printf(", centre [%g, %g, %g], zoom %g", v.center[0], v.center[1], v.center[2], v.zoom);
    std::printf("\n");
}

void PrintLwoLayer(const JobResult& result)
{
    if (!result.lwo) return;
    // lwoLayer is an index into layers(), not the layer's own number, which is what gets printed;
    // it must be in range when lwo is set.
    const LwoFile::Layer& layer = result.lwo->layers()[result.lwoLayer];
    // The quoted name is a temporary string that lives until the end of this full expression, so
    // its c_str() stays valid through printf.
    std::printf("  layer %d%s of %s, every point as stored; its LWO output is that file with the map added\n",
                layer.number, layer.name.empty() ? "" : (" (\"" + layer.name + "\")").c_str(),
                result.lwo->shown().c_str());
}

// Where the camera was put for an object given without one.
void PrintFramedCamera(const JobResult& result)
{
    // framed is set only when the camera was placed to fit the object's bounding sphere.
    if (!result.framed) return;
    const Eye& camera = result.view.camera;
    const FramedSphere& sphere = *result.framed;
    std::printf("  camera placed to frame the object: at [%g, %g, %g], heading %g pitch %g bank %g, fov %g; "
                "its bounding sphere (centre [%g, %g, %g], radius %g) fills the render frame\n",
                camera.position[0], camera.position[1], camera.position[2], camera.rotation.heading,
                camera.rotation.pitch, camera.rotation.bank, camera.fov, sphere.center[0], sphere.center[1],
                sphere.center[2], sphere.radius);
}

void PrintPointCounts(const JobResult& result)
{
    // Each count prints only when nonzero, so a clean run adds no lines here.
    if (result.outsideSquare) std::printf("  %zu points fall outside the unit square\n", result.outsideSquare);
    if (result.behindEye)
        std::printf("  %zu points lie at or behind the eye: their UVs are mirrored through the view centre\n",
                    result.behindEye);
    if (result.notFinite) std::printf("  %zu points got an infinite or NaN UV\n", result.notFinite);
}

}  // namespace

void PrintVisibility(const VisibilityMaps& maps, bool allOccluders, bool obj)
{
    // seen.size() is the point count, so this reads as seen out of all points.
    std::printf("  \"viewport_seen\": %zu of %zu points seen (%zu behind the eye, %zu outside the frame, %zu hidden "
                "by %s)\n",
                maps.seenCount, maps.seen.size(), maps.behindEye, maps.outsideFrame, maps.hidden,
                allOccluders ? "the scene's objects" : "the object's own polygons");
    std::printf("  \"viewport_facing\": %zu points face away from the eye (0)\n", maps.facingAway);
    if (obj) std::printf("  the OBJ output has no place for point weights: the two maps are in the LWO, GLB and CSV\n");
}

void PrintSummary(const JobResult& result, const std::filesystem::path& moduleFile,
                  const std::vector<std::string>& notes, const std::vector<std::filesystem::path>& written)
{
    std::printf("viewport-uv: %s: %zu points, %zu polygons, map \"viewport\" written by %s\n",
                result.mesh.name.c_str(), result.mesh.pointCount(), result.mesh.polygonCount(),
                Utf8(moduleFile.filename()).c_str());
    // An empty reader name leaves the line out.
    if (!result.reader.empty()) std::printf("  read by %s\n", result.reader.c_str());
    PrintView(result.view);
    PrintFramedCamera(result);
    PrintLwoLayer(result);
    if (result.lwobSurfaces)
        std::printf("  an old LightWave object (LWOB): its LWO output is a new LWO2 file with every point, polygon "
                    "and surface (%zu) kept, and the map\n",
                    result.lwobSurfaces->names.size());
    // The reader's notes come before the scene's notes.
    for (const std::string& note : result.readNotes) std::printf("  %s\n", note.c_str());
    for (const std::string& note : notes) std::printf("  %s\n", note.c_str());
    PrintPointCounts(result);
    for (const auto& file : written) std::printf("  wrote %s\n", Utf8(file).c_str());
}

}  // namespace viewport_uv
