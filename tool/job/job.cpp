#include "job/job.hpp"

#include "scene/builtin_meshes.hpp"
#include "common/error.hpp"
#include "common/utf8_path.hpp"
#include "job/mesh_import.hpp"

#include "host.hpp"
#include "module_loader.hpp"
#include "validator.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <thread>

namespace viewport_uv {

namespace {

MeshFile BuiltinMeshFile(const SceneObject& object, const std::string& field)
{
    // A layer asked of a built-in mesh is an error rather than being ignored.
    if (object.layer) throw Error(field + ".layer: a built-in mesh has no layers");
    // The rest of the mesh string after kBuiltinPrefix names the built-in.
    auto mesh = BuiltinMesh(std::string_view(object.mesh).substr(kBuiltinPrefix.size()));
    if (!mesh)
        throw Error(field + ".mesh: unknown built-in mesh \"" + object.mesh +
                    "\" (there are builtin:torus, builtin:cube and builtin:plane)");
    mesh->name = object.name;
    // A built-in has no source file, so only the mesh is filled and the OBJ text stays null.
    return {std::move(*mesh), nullptr};
}

}  // namespace

std::vector<MeshFile> LoadMeshes(const Scene& scene,
                                 const std::function<void(const std::string&, const char*, uint64_t, uint64_t)>& progress,
                                 LwoFilesRead read, size_t texCoordsOf)
{
    std::vector<MeshFile> meshes;
    for (size_t i = 0; i < scene.objects.size(); ++i) {
        const SceneObject& object = scene.objects[i];
        // Prefixes every error about this object, as in "objects[2].layer".
        const std::string field = "objects[" + std::to_string(i) + "]";
        // The order decides: built-in names first, then LWO2 files already read (keyed by the
        // object's "mesh" string), and only then a read from disk.
        if (object.mesh.starts_with(kBuiltinPrefix)) {
            meshes.push_back(BuiltinMeshFile(object, field));
        } else if (const auto known = read.find(object.mesh); known != read.end()) {
            meshes.push_back(LwoLayerMesh(known->second, object.name, object.layer));
        } else {
            // Progress reports name just the file, not its whole path.
            const std::string shown = Utf8(PathFromUtf8(object.mesh).filename());
            // Only the object whose index equals texCoordsOf keeps its texture coordinates; the
            // default SIZE_MAX matches none.
            MeshRequest request{object.name, object.layer, field + ".layer", {}, i == texCoordsOf};
            if (progress)
                request.progress = [&](const char* stage, uint64_t done, uint64_t total) {
                    progress(shown, stage, done, total);
                };
            meshes.push_back(ReadMeshFile(PathFromUtf8(object.mesh), request));
        }
    }
    return meshes;
}

FramedSphere FrameCamera(ViewSetup& view, const std::vector<std::array<float, 3>>& world)
{
    FramedSphere sphere;
    // With no points the sphere stays at the origin with radius 0 and the camera is not moved.
    if (world.empty()) return sphere;
    // The bounding box's centre, and the farthest point from it.
    Vec3 low{world[0][0], world[0][1], world[0][2]}, high = low;
    for (const auto& p : world)
        for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], static_cast<double>(p[k]));
            high[k] = std::max(high[k], static_cast<double>(p[k]));
        }
    // The bounding box's centre, not the smallest enclosing sphere; the radius below is measured
    // from it, so every point lies inside.
    sphere.center = {(low[0] + high[0]) / 2, (low[1] + high[1]) / 2, (low[2] + high[2]) / 2};
    double reach = 0;
    for (const auto& p : world) {
        const double dx = p[0] - sphere.center[0], dy = p[1] - sphere.center[1], dz = p[2] - sphere.center[2];
        reach = std::max(reach, dx * dx + dy * dy + dz * dz);
    }
    sphere.radius = std::sqrt(reach);
    // The narrower of the frame's two fields of view holds the sphere, edge
    // to edge: the eye stands r / sin(half that angle) from the centre.
    constexpr double kRadians = 3.14159265358979323846 / 180.0;
    // The field of view is taken in degrees as a full angle. Example: fov 60 in a 1920×1080 frame
    // gives tan 30° ≈ 0.577, then 0.577 × 0.5625 ≈ 0.325, a half angle of about 18°, and the eye
    // stands about 3.24 radii away.
    const double halfWidth = std::tan(view.camera.fov * kRadians / 2);
    // A frame with a zero or negative side counts as square.
    const double aspect = view.frameWidth > 0 && view.frameHeight > 0
                              ? static_cast<double>(view.frameHeight) / view.frameWidth
                              : 1.0;
    const double half = std::atan(halfWidth * std::min(1.0, aspect));
    // A zero radius (one point, or all points coincident) puts the eye one unit back.
    const double distance = sphere.radius > 0 ? sphere.radius / std::sin(half) : 1.0;
    const Vec3 forward = RotationBasis(view.camera.rotation).forward;
    // The eye steps back from the centre against the view direction, so the centre lies straight
    // ahead.
    for (int k = 0; k < 3; ++k) view.camera.position[k] = sphere.center[k] - distance * forward[k];
    return sphere;
}

void FrameOrthographicView(ViewSetup& view, const std::vector<std::array<float, 3>>& world,
                           bool centerGiven, bool zoomGiven)
{
    // Nothing changes for a perspective view, when both centre and zoom were given, or with no
    // points.
    if (!IsOrthographic(view.type) || (centerGiven && zoomGiven) || world.empty()) return;
    // Measures across and up along the orthographic type's own fixed rotation, not the camera's.
    const Basis basis = RotationBasis(OrthographicRotation(view.type));
    if (!centerGiven) {
        Vec3 low{world[0][0], world[0][1], world[0][2]}, high = low;
        for (const auto& p : world)
            for (int k = 0; k < 3; ++k) {
                low[k] = std::min(low[k], static_cast<double>(p[k]));
                high[k] = std::max(high[k], static_cast<double>(p[k]));
            }
        view.center = {(low[0] + high[0]) / 2, (low[1] + high[1]) / 2, (low[2] + high[2]) / 2};
    }
    if (!zoomGiven) {
        // The points' largest reach from the centre across and up the view
        // fills 90% of the viewport's half width or half height.
        double across = 0, up = 0;
        for (const auto& p : world) {
            const Vec3 d{p[0] - view.center[0], p[1] - view.center[1], p[2] - view.center[2]};
            across = std::max(across, std::abs(d[0] * basis.right[0] + d[1] * basis.right[1] + d[2] * basis.right[2]));
            up = std::max(up, std::abs(d[0] * basis.up[0] + d[1] * basis.up[1] + d[2] * basis.up[2]));
        }
        double zoom = std::numeric_limits<double>::infinity();
        // Example: view width 800 with the farthest point 2 across gives zoom 180, placing that
        // point 360 from the centre, 90% of the half width of 400.
        if (across > 0) zoom = std::min(zoom, 0.45 * view.width / across);
        if (up > 0) zoom = std::min(zoom, 0.45 * view.height / up);
        // When every point sits on the centre both reaches are 0 and the zoom falls back to 100.
        view.zoom = std::isfinite(zoom) ? zoom : 100.0;
    }
}

namespace {

// The findings of a run that broke the host's contract, one per line.
std::string Findings(const std::vector<std::string>& problems)
{
    // At most 20 findings are listed; with 25, twenty lines are followed by "... and 5 more".
    constexpr size_t kShown = 20;
    std::string lines;
    for (size_t i = 0; i < problems.size() && i < kShown; ++i) lines += "\n  " + problems[i];
    if (problems.size() > kShown) lines += "\n  ... and " + std::to_string(problems.size() - kShown) + " more";
    return lines;
}

}  // namespace

JobResult RunJob(const Scene& scene, std::vector<MeshFile> meshes, const std::filesystem::path& moduleFile,
                 bool keepOtherObjects, const BesideRun& beside)
{
    const std::string shownModule = moduleFile.string();
    std::error_code ec;
    // With an error code, a path whose status can't be read counts as missing instead of throwing.
    if (!std::filesystem::exists(moduleFile, ec)) throw Error(shownModule + ": no such module file");
    if (!std::filesystem::is_regular_file(moduleFile, ec))
        throw Error(shownModule + ": not a module file (not a regular file)");

    // Needs a non-empty selection and `meshes` holding one entry per scene object.
    const size_t target = scene.selection.front();
    JobResult result;
    // The target is moved out first, which is why the loop reads the target's mesh from the
    // result.
    result.mesh = std::move(meshes[target].mesh);
    result.objText = std::move(meshes[target].objText);
    result.lwo = std::move(meshes[target].lwo);
    result.lwoLayer = meshes[target].lwoLayer;
    result.lwobSurfaces = std::move(meshes[target].lwobSurfaces);
    result.readNotes = std::move(meshes[target].readNotes);
    result.reader = std::move(meshes[target].reader);

    // The host is made first so it outlives the module. It holds the one
    // copy of the points it needs to serve them: world positions, as floats.
    standin::Host host;
    host.recordCalls = false;
    // The records handed out are checked once, after the activation, rather
    // than at each of the millions of calls: that would triple the run. The
    // tests run the module under the checks at every call.
    host.guardEveryCall = false;
    for (size_t i = 0; i < scene.objects.size(); ++i) {
        const Mesh& mesh = i == target ? result.mesh : meshes[i].mesh;
        standin::Object object;
        object.name = scene.objects[i].name;
        object.points.resize(mesh.pointCount());
        // The host serves world positions: each mesh's own coordinates go through its object's
        // transform into the presized array.
        scene.objects[i].transform.applyToPoints(mesh.positions, object.points);
        // Only the selected object's mesh is written out.
        if (i != target) {
            // Kept meshes are appended in object order without the target, so the k-th kept mesh
            // belongs to the k-th other object; the pairing at the occluders relies on it.
            if (keepOtherObjects) result.otherMeshes.push_back(std::move(meshes[i].mesh));
            meshes[i] = {};
        }
        host.addObject(std::move(object));
    }
    host.selection = scene.selection;

    result.view = scene.view;
    // Both framings work on the result's copy of the view, the perspective one only when the scene
    // asks for it.
    if (scene.frameCamera) result.framed = FrameCamera(result.view, host.objects[target].points);
    FrameOrthographicView(result.view, host.objects[target].points, scene.centerGiven, scene.zoomGiven);
    // The projection is built only after framing, so ShowView, the beside work and the behind-eye
    // count all see the framed view.
    const ViewProjection& view = result.projection.emplace(result.view);
    ShowView(host, view, result.view.frameWidth, result.view.frameHeight);

    // The points stay where they are until the result takes them over, the
    // meshes' arrays too; the module only reads them. Joined on every way out.
    std::thread besideThread;
    std::exception_ptr besideFailed;
    // Destroying a joinable std::thread ends the program, so this joins on every way out, a thrown
    // LoadError included; declared after besideFailed, it is destroyed first, so the thread
    // finishes writing there before it goes.
    struct Joiner {
        std::thread& thread;
        ~Joiner()
        {
            if (thread.joinable()) thread.join();
        }
    } joiner{besideThread};
    if (beside) {
        std::vector<OccluderMesh> occluders{{&result.mesh, host.objects[target].points}};
        // `other` walks the kept meshes in the same order they were appended above.
        for (size_t i = 0, other = 0; keepOtherObjects && i < host.objects.size(); ++i)
            if (i != target) occluders.push_back({&result.otherMeshes[other++], host.objects[i].points});
        // The view is captured by value; an exception is kept and rethrown on this thread after
        // the join.
        besideThread = std::thread([&beside, &besideFailed, view, occluders = std::move(occluders)]() mutable {
            try {
                beside(view, std::move(occluders));
            } catch (...) {
                besideFailed = std::current_exception();
            }
        });
    }

    // If the absolute path can't be formed it comes back empty and the path as given is used.
    const std::filesystem::path absolute = std::filesystem::absolute(moduleFile, ec);
    int status = AFUNC_OK;
    std::vector<std::string> problems;
    try {
        standin::RunningModule running(absolute.empty() ? moduleFile : absolute);
        // The audit is made before the run and checks the host after it, together with the
        // returned status.
        const standin::ActivationAudit audit(host);
        status = running.run(host);
        problems = audit.check(host, LWMODCOMMAND_VERSION, status);
    } catch (const standin::LoadError& e) {
        std::string why = e.what();
        // Flattened to one line so the Error reads as a single message.
        std::replace(why.begin(), why.end(), '\n', ' ');
        // The loader's messages start with the path it was given.
        const std::string given = (absolute.empty() ? moduleFile : absolute).string();
        // Puts the path back as the user gave it when the loader's message begins with the
        // absolute one.
        if (why.starts_with(given)) why = shownModule + why.substr(given.size());
        throw Error(why);
    }
    // Joined before any check, so a failure of the beside work is reported ahead of findings,
    // status or messages.
    if (besideThread.joinable()) besideThread.join();
    if (besideFailed) std::rethrow_exception(besideFailed);
    if (!problems.empty())
        throw Error(shownModule + ": the command broke the host's rules (" + std::to_string(problems.size()) +
                    (problems.size() == 1 ? " finding" : " findings") + "); nothing was written:" + Findings(problems));
    if (status != AFUNC_OK)
        throw Error(shownModule + ": the command returned " + std::to_string(status) + " instead of success");
    // Any error message the module posted fails the job even when it returned success.
    for (const standin::Message& m : host.messages)
        if (m.error) throw Error("the module refused: " + m.line1 + " " + m.line2);

    standin::Object& object = host.objects[target];
    const standin::VMap* map = object.findVMap(LWVMAP_TXUV, "viewport");
    if (!map) throw Error(shownModule + ": the command wrote no \"viewport\" map");
    if (map->dim != 2) throw Error(shownModule + ": the \"viewport\" map has dimension " + std::to_string(map->dim));
    // Counts points whose entry in the map was never set.
    const size_t unset = static_cast<size_t>(std::count(map->isSet.begin(), map->isSet.end(), 0));
    if (unset) throw Error(shownModule + ": the command left " + std::to_string(unset) + " points without a UV");

    result.uvs.resize(object.points.size());
    for (size_t i = 0; i < object.points.size(); ++i) {
        // With dimension 2 checked, point i's pair sits at 2i and 2i+1; point 3 reads values 6 and
        // 7.
        const float* uv = &map->values[2 * i];
        result.uvs[i] = {uv[0], uv[1]};
        // A NaN or infinite pair counts only as not finite, never also as outside the square.
        if (!std::isfinite(uv[0]) || !std::isfinite(uv[1])) ++result.notFinite;
        else if (uv[0] < 0 || uv[0] > 1 || uv[1] < 0 || uv[1] > 1) ++result.outsideSquare;
        // Only perspective views have an eye plane; a point whose eye-space depth is 0 or less
        // counts.
        if (view.perspective()) {
            const auto& w = object.points[i];
            if (view.toEye({w[0], w[1], w[2]})[2] <= 0) ++result.behindEye;
        }
    }
    // The points move into the result only now, after the beside thread has joined and the counts
    // are done.
    result.world = std::move(object.points);
    if (keepOtherObjects)
        for (size_t i = 0; i < host.objects.size(); ++i)
            if (i != target) result.otherWorld.push_back(std::move(host.objects[i].points));
    return result;
}

}  // namespace viewport_uv
