#include "run/outputs.hpp"

#include "common/utf8_path.hpp"
#include "lightwave/lwo_writer.hpp"
#include "obj/obj_writer.hpp"
#include "output/mesh_export.hpp"
#include "pictures/pictures.hpp"

#include <algorithm>
#include <cctype>
#include <set>

namespace viewport_uv {

namespace {

// The large text outputs stream into their temporary files; the others are
// made in memory and written with the rest at commit, where every file is
// renamed into place.
struct OutputKind {
    const char* name;
    void (*make)(OutputFiles& files, const JobResult& result, const std::string& base, int layoutSize);
};

// An LWO2 input comes back whole, the map added to the layer read.
void MakeLwo(OutputFiles& files, const JobResult& result, const std::string& base, int)
{
    if (result.lwo)
        files.write(base + ".lwo", [&](ByteSink& out) {
            result.lwo->writeWithUVMap(result.lwoLayer, result.uvs, [&](std::string_view bytes) { out.put(bytes); });
        });
    else
        files.add(base + ".lwo", LwoBytes(result.mesh, &result.uvs, "viewport", result.lwobSurfaces.get()));
}

// An OBJ input comes back as its own text with the map written in.
void MakeObj(OutputFiles& files, const JobResult& result, const std::string& base, int)
{
    files.write(base + ".obj", [&](ByteSink& out) {
        if (result.objText) WriteObjWithMap(out, result.objText->text(), result.uvs);
        else WriteObj(out, result.mesh, result.uvs);
    });
}

void MakeGlb(OutputFiles& files, const JobResult& result, const std::string& base, int)
{
    files.add(base + ".glb", GlbBytes(result.mesh, result.uvs));
}

void MakeCsv(OutputFiles& files, const JobResult& result, const std::string& base, int)
{
    files.write(base + ".csv", [&](ByteSink& out) { WriteCsv(out, result.uvs); });
}

void MakeLayout(OutputFiles& files, const JobResult& result, const std::string& base, int layoutSize)
{
    files.add(base + "_uv_layout.png", PngBytes(UvLayoutImage(result.mesh, result.uvs, layoutSize)));
    files.add(base + "_uv_layout.svg", UvLayoutSvg(result.mesh, result.uvs, layoutSize));
}

void MakeCheck(OutputFiles& files, const JobResult& result, const std::string& base, int)
{
    files.add(base + "_check.png",
              PngBytes(ProjectionCheckImage(result.mesh, result.world, result.uvs, *result.projection)));
}

const OutputKind kKinds[] = {{"lwo", MakeLwo},       {"obj", MakeObj},       {"glb", MakeGlb},
                             {"csv", MakeCsv},       {"layout", MakeLayout}, {"check", MakeCheck}};

}  // namespace

const std::vector<std::string> kOutputKinds = [] {
    std::vector<std::string> names;
    for (const OutputKind& kind : kKinds) names.push_back(kind.name);
    return names;
}();

std::string OutputBase(const std::string& objectName) { return SafeFileName(objectName); }

std::vector<std::filesystem::path> WriteOutputs(const JobResult& result, const std::vector<std::string>& kinds,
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
        kind.make(files, result, base, layoutSize);
        times.lap(kind.name);
    }
    auto written = files.commit();
    times.lap("write");
    return written;
}

}  // namespace viewport_uv
