#include "job.hpp"

#include "builtin_meshes.hpp"
#include "error.hpp"
#include "lwo_file.hpp"
#include "mesh_import.hpp"

#include "host.hpp"
#include "module_loader.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace viewport_uv {

namespace {

// The layer's points and polygons as the file stores them.
Mesh LwoMesh(const LwoFile& file, size_t layer, const std::string& name)
{
    LwoGeometry geometry = file.geometry(layer);
    const int number = file.layers()[layer].number;
    const std::string where = file.shown() + ": layer " + std::to_string(number);
    // A layer without points is refused. A non-finite coordinate names its point: coordinate 7 is
    // point 2.
    if (geometry.positions.empty()) throw Error(where + " has no points");
    for (size_t i = 0; i < geometry.positions.size(); ++i)
        if (!std::isfinite(geometry.positions[i]))
            throw Error(where + ": point " + std::to_string(i / 3) + " has no finite position");
    Mesh mesh;
    mesh.name = name;
    mesh.positions = std::move(geometry.positions);
    mesh.corners = std::move(geometry.corners);
    // No polygons: no offsets at all, as Mesh keeps it.
    if (geometry.polygonStart.size() > 1) mesh.polygonStart = std::move(geometry.polygonStart);
    return mesh;
}

}  // namespace

SceneMeshes LoadMeshes(const Scene& scene)
{
    SceneMeshes loaded;
    std::vector<Mesh>& meshes = loaded.meshes;
    for (size_t i = 0; i < scene.objects.size(); ++i) {
        const SceneObject& object = scene.objects[i];
        // lwo gets one entry for every object, empty unless the object is LWO2, so lwo[i] and
        // meshes[i] line up with objects[i].
        loaded.lwo.emplace_back();
        // A layer given with a built-in mesh is refused before the name is looked up.
        if (object.layer && object.mesh.starts_with(kBuiltinPrefix))
            throw Error("objects[" + std::to_string(i) + "].layer: a built-in mesh has no layers");
        if (object.mesh.starts_with(kBuiltinPrefix)) {
            auto mesh = BuiltinMesh(std::string_view(object.mesh).substr(kBuiltinPrefix.size()));
            if (!mesh)
                throw Error("objects[" + std::to_string(i) + "].mesh: unknown built-in mesh \"" + object.mesh +
                            "\" (there are builtin:torus, builtin:cube and builtin:plane)");
            mesh->name = object.name;
            meshes.push_back(std::move(*mesh));
        } else if (IsLwo2File(object.mesh)) {
            auto file = std::make_shared<const LwoFile>(LwoFile::Read(object.mesh));
            if (file->layers().empty()) throw Error(file->shown() + ": the object has no points");
            // With no layer given, the file's first layer is used.
            const size_t layer = object.layer ? file->layerIndex(*object.layer) : 0;
            loaded.meshes.push_back(LwoMesh(*file, layer, object.name));
            loaded.lwo.back() = LwoSource{std::move(file), layer};
        } else {
            std::error_code ec;
            // The layer complaint needs an existing regular file; any other path goes to
            // ImportMesh with the layer ignored.
            if (object.layer && std::filesystem::is_regular_file(object.mesh, ec))
                throw Error("objects[" + std::to_string(i) + "].layer: " + object.mesh +
                            " is not an LWO2 object; only those have layers to choose from");
            loaded.meshes.push_back(ImportMesh(object.mesh, object.name));
        }
    }
    return loaded;
}

void FrameOrthographicView(standin::ViewSetup& view, const std::vector<standin::Vec3>& world,
                           bool centerGiven, bool zoomGiven)
{
    // Nothing changes for a perspective view, when both centre and zoom were given, or when there
    // are no points.
    if (!standin::IsOrthographic(view.type) || (centerGiven && zoomGiven) || world.empty()) return;
    const standin::Basis basis = standin::RotationBasis(standin::OrthographicRotation(view.type));
    if (!centerGiven) {
        standin::Vec3 low = world[0], high = world[0];
        for (const auto& p : world)
            for (int k = 0; k < 3; ++k) {
                low[k] = std::min(low[k], p[k]);
                high[k] = std::max(high[k], p[k]);
            }
        // The centre is the middle of the points' bounding box: x from -2 to 4 gives 1.
        view.center = {(low[0] + high[0]) / 2, (low[1] + high[1]) / 2, (low[2] + high[2]) / 2};
    }
    if (!zoomGiven) {
        // The points' largest reach from the centre across and up the view
        // fills 90% of the viewport's half width or half height.
        double across = 0, up = 0;
        for (const auto& p : world) {
            const standin::Vec3 d{p[0] - view.center[0], p[1] - view.center[1], p[2] - view.center[2]};
            across = std::max(across, std::abs(d[0] * basis.right[0] + d[1] * basis.right[1] + d[2] * basis.right[2]));
            up = std::max(up, std::abs(d[0] * basis.up[0] + d[1] * basis.up[1] + d[2] * basis.up[2]));
        }
        double zoom = std::numeric_limits<double>::infinity();
        // Example: width 800 and a reach of 4 across give 90, height 600 and a reach of 2 up give
        // 135, and the smaller, 90, is kept. Points all at the centre leave zoom infinite, and 100
        // is used.
        if (across > 0) zoom = std::min(zoom, 0.45 * view.width / across);
        if (up > 0) zoom = std::min(zoom, 0.45 * view.height / up);
        view.zoom = std::isfinite(zoom) ? zoom : 100.0;
    }
}

JobResult RunJob(const Scene& scene, std::vector<Mesh> meshes, const std::filesystem::path& moduleFile)
{
    const std::string shownModule = moduleFile.string();
    std::error_code ec;
    // The module file is checked before the host is built, and errors name it as given.
    if (!std::filesystem::exists(moduleFile, ec)) throw Error(shownModule + ": no such module file");
    if (!std::filesystem::is_regular_file(moduleFile, ec))
        throw Error(shownModule + ": not a module file (not a regular file)");

    // The host is made first so it outlives the module.
    standin::Host host;
    host.recordCalls = false;
    std::vector<std::vector<standin::Vec3>> worlds;
    for (size_t i = 0; i < scene.objects.size(); ++i) {
        standin::Object object;
        object.name = scene.objects[i].name;
        std::vector<standin::Vec3> world;
        world.reserve(meshes[i].pointCount());
        for (size_t n = 0; n < meshes[i].pointCount(); ++n) {
            const auto p = meshes[i].point(n);
            const standin::Vec3 w = scene.objects[i].transform.apply({p[0], p[1], p[2]});
            // The host serves positions as floats; these are what the module sees.
            const std::array<float, 3> f{static_cast<float>(w[0]), static_cast<float>(w[1]), static_cast<float>(w[2])};
            object.points.push_back(f);
            // World points keep the float values, so framing and the behind-eye count use exactly
            // what the module got.
            world.push_back({f[0], f[1], f[2]});
        }
        worlds.push_back(std::move(world));
        host.addObject(std::move(object));
    }
    host.selection = scene.selection;
    // The first selected object is the target; the selection must not be empty, and its indices
    // must fall within meshes.
    const size_t target = scene.selection.front();

    JobResult result;
    result.view = scene.view;
    FrameOrthographicView(result.view, worlds[target], scene.centerGiven, scene.zoomGiven);
    const standin::ViewProjection view(result.view);
    standin::ShowView(host, view, result.view.frameWidth, result.view.frameHeight);

    // The loader gets an absolute path; when that fails, the path as given is used.
    const std::filesystem::path absolute = std::filesystem::absolute(moduleFile, ec);
    try {
        standin::RunningModule running(absolute.empty() ? moduleFile : absolute);
        const int status = running.run(host);
        if (status != AFUNC_OK)
            throw Error(shownModule + ": the command returned " + std::to_string(status) + " instead of success");
    } catch (const standin::LoadError& e) {
        std::string why = e.what();
        // The loader's message is put on one line, and its leading path is swapped for the one the
        // user gave.
        std::replace(why.begin(), why.end(), '\n', ' ');
        // The loader's messages start with the path it was given.
        const std::string given = (absolute.empty() ? moduleFile : absolute).string();
        if (why.starts_with(given)) why = shownModule + why.substr(given.size());
        throw Error(why);
    }
    // Any error message the module showed fails the job, even after it returned success.
    for (const standin::Message& m : host.messages)
        if (m.error) throw Error("the module refused: " + m.line1 + " " + m.line2);

    const standin::Object& object = host.objects[target];
    const standin::VMap* map = object.findVMap(LWVMAP_TXUV, "viewport");
    if (!map) throw Error(shownModule + ": the command wrote no \"viewport\" map");
    if (map->dim != 2) throw Error(shownModule + ": the \"viewport\" map has dimension " + std::to_string(map->dim));
    // Every point needs a UV: three unset points give "left 3 points without a UV".
    const size_t unset = static_cast<size_t>(std::count(map->isSet.begin(), map->isSet.end(), 0));
    if (unset) throw Error(shownModule + ": the command left " + std::to_string(unset) + " points without a UV");

    // meshes was taken by value, so the target's mesh and world points are moved out.
    result.mesh = std::move(meshes[target]);
    result.world = std::move(worlds[target]);
    result.uvs.resize(object.points.size());
    for (size_t i = 0; i < object.points.size(); ++i) {
        const float* uv = map->value(i);
        result.uvs[i] = {uv[0], uv[1]};
        // A non-finite UV is counted only as such. The square test is inclusive, so 0 and 1 are
        // inside. The behind-eye count is separate and applies only to a perspective view, when
        // the third eye-space coordinate is 0 or less.
        if (!std::isfinite(uv[0]) || !std::isfinite(uv[1])) ++result.notFinite;
        else if (uv[0] < 0 || uv[0] > 1 || uv[1] < 0 || uv[1] > 1) ++result.outsideSquare;
        if (view.perspective() && view.toEye(result.world[i])[2] <= 0) ++result.behindEye;
    }
    return result;
}

}  // namespace viewport_uv
