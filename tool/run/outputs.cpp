#include "run/outputs.hpp"

#include "common/utf8_path.hpp"
#include "lightwave/lwo_writer.hpp"
#include "obj/obj_writer.hpp"
#include "output/mesh_export.hpp"
#include "pictures/pictures.hpp"
#include "pictures/previews.hpp"

#include <algorithm>
#include <cctype>
#include <set>

namespace viewport_uv {

namespace {

// The large text outputs stream into their temporary files; the others are
// made in memory and written with the rest at commit, where every file is
// renamed into place.
struct Made {
    const JobResult& result;
    const OutputExtras& extras;
    std::string base;
    int layoutSize;

    ExportExtras exportExtras(bool texture) const
    {
        ExportExtras e;
        if (extras.visibility) {
            e.seen = extras.visibility->seen;
            e.facing = extras.visibility->facing;
        }
        if (texture && extras.painting) {
            e.texture = extras.painting->bytes;
            e.textureMimeType = extras.painting->mimeType;
        }
        return e;
    }
};

struct OutputKind {
    const char* name;
    void (*make)(OutputFiles& files, const Made& made);
};

// An LWO2 input comes back whole, the maps added to the layer read. The
// weights are WGHT maps, which the surface editor can use as masks.
void MakeLwo(OutputFiles& files, const Made& made)
{
    const JobResult& result = made.result;
    const std::string& base = made.base;
    std::vector<lwo::VertexMap> maps{lwo::UVMap(result.uvs, "viewport")};
    if (const VisibilityMaps* visibility = made.extras.visibility) {
        maps.push_back({"WGHT", "viewport_seen", 1, visibility->seen});
        maps.push_back({"WGHT", "viewport_facing", 1, visibility->facing});
    }
    if (result.lwo)
        files.write(base + ".lwo", [&](ByteSink& out) {
            result.lwo->writeWithMaps(result.lwoLayer, maps, [&](std::string_view bytes) { out.put(bytes); });
        });
    else
        files.add(base + ".lwo", LwoBytes(result.mesh, maps, result.lwobSurfaces.get()));
}

// An OBJ input comes back as its own text with the map written in.
void MakeObj(OutputFiles& files, const Made& made)
{
    const JobResult& result = made.result;
    const std::string& base = made.base;
    files.write(base + ".obj", [&](ByteSink& out) {
        if (result.objText) WriteObjWithMap(out, result.objText->text(), result.uvs);
        else WriteObj(out, result.mesh, result.uvs);
    });
}

void MakeGlb(OutputFiles& files, const Made& made)
{
    files.add(made.base + ".glb", GlbBytes(made.result.mesh, made.result.uvs, made.exportExtras(true)));
}

void MakeCsv(OutputFiles& files, const Made& made)
{
    files.write(made.base + ".csv", [&](ByteSink& out) { WriteCsv(out, made.result.uvs, made.exportExtras(false)); });
}

void MakeLayout(OutputFiles& files, const Made& made)
{
    const JobResult& result = made.result;
    files.add(made.base + "_uv_layout.png", PngBytes(UvLayoutImage(result.mesh, result.uvs, made.layoutSize)));
    files.add(made.base + "_uv_layout.svg", UvLayoutSvg(result.mesh, result.uvs, made.layoutSize));
}

void MakeCheck(OutputFiles& files, const Made& made)
{
    const JobResult& result = made.result;
    files.add(made.base + "_check.png",
              PngBytes(ProjectionCheckImage(result.mesh, result.world, result.uvs, *result.projection)));
}

// Only with a painting: the object from the camera, and from the second eye.
void MakePreviews(OutputFiles& files, const Made& made)
{
    const OutputExtras& extras = made.extras;
    if (!extras.painting) return;
    const JobResult& result = made.result;
    const Image& painting = extras.painting->image;
    const PreviewObject object{result.mesh, result.world, result.uvs};
    files.add(made.base + "_preview_camera.png",
              PngBytes(CameraPreview(object, *result.projection, painting, *extras.occlusion)));
    std::optional<Vec3> position;
    double degrees = 35;
    if (extras.previewFrom.size() == 3)
        position = Vec3{extras.previewFrom[0], extras.previewFrom[1], extras.previewFrom[2]};
    else if (extras.previewFrom.size() == 1)
        degrees = extras.previewFrom[0];
    const ViewProjection from =
        PreviewEye(result.view, *result.projection, result.world, degrees, position, painting.width(), painting.height());
    files.add(made.base + "_preview_turned.png",
              PngBytes(OtherViewPreview(object, *result.projection, from, painting, *extras.occlusion)));
}

// Only with a bake: the texture, and the layout tinted by where it came from.
void MakeBake(OutputFiles& files, const Made& made)
{
    if (!made.extras.baked) return;
    files.add(made.base + "_baked.png", PngBytes(*made.extras.baked));
    files.add(made.base + "_bake_check.png", PngBytes(*made.extras.bakeCheck));
}

const OutputKind kKinds[] = {{"lwo", MakeLwo},       {"obj", MakeObj},       {"glb", MakeGlb},
                             {"csv", MakeCsv},       {"layout", MakeLayout}, {"check", MakeCheck},
                             {"preview", MakePreviews}, {"bake", MakeBake}};

}  // namespace

const std::vector<std::string> kOutputKinds = [] {
    std::vector<std::string> names;
    for (const OutputKind& kind : kKinds) names.push_back(kind.name);
    return names;
}();

std::string OutputBase(const std::string& objectName) { return SafeFileName(objectName); }

std::vector<std::filesystem::path> WriteOutputs(const JobResult& result, const OutputExtras& extras,
                                                const std::vector<std::string>& kinds,
                                                const std::filesystem::path& folder, int layoutSize,
                                                const RunInputs& inputs, Progress& progress, StageTimes& times)
{
    const std::set<std::string> chosen(kinds.begin(), kinds.end());
    const std::string base = OutputBase(result.mesh.name);
    OutputFiles files(folder);
    for (const auto& [file, what] : inputs.files) files.protect(file, what);
    files.replaceInputs = inputs.replace;
    files.progress = [&](const std::string& name, uint64_t bytes) {
        progress.show("writing " + name + ": " + std::to_string(bytes >> 20) + " MB");
    };
    for (const OutputKind& kind : kKinds) {
        if (!chosen.empty() && !chosen.contains(kind.name)) continue;
        kind.make(files, Made{result, extras, base, layoutSize});
        times.lap(kind.name);
    }
    auto written = files.commit();
    times.lap("write");
    return written;
}

}  // namespace viewport_uv
