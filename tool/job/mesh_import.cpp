#include "job/mesh_import.hpp"

#include "assimp/assimp_import.hpp"
#include "common/error.hpp"
#include "common/input_file.hpp"
#include "lightwave/lwob_reader.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>

namespace viewport_uv {

namespace {

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

#ifndef QK_TOOL_ASSIMP
// Every other format is read through Assimp, which this build lacks.
std::string NeedsLinuxBuild(const std::filesystem::path& file)
{
    const std::string ext = Lower(file.extension().string());
    // An .lwo that got here is not LWO2.
    const std::string what = ext.empty() ? "a file without an extension" : ext + " files";
    return "reading " + what + " needs the Linux build of viewport-uv (it reads them through Assimp); "
           "this build reads LightWave objects (LWO2, LWOB), OBJ files and LightWave scenes (.lws)";
}
#endif

}  // namespace

bool JoinsCorners(const std::filesystem::path& file)
{
    const std::string ext = Lower(file.extension().string());
    return ext == ".lwo" || ext == ".lxo";
}

MeshFile LwoLayerMesh(std::shared_ptr<const LwoFile> lwo, const std::string& name, std::optional<int> layerNumber)
{
    MeshFile read;
    if (lwo->layers().empty()) throw Error(lwo->shown() + ": the object has no points");
    const size_t layer = layerNumber ? lwo->layerIndex(*layerNumber) : 0;
    LwoGeometry geometry = lwo->geometry(layer);
    const std::string where = lwo->shown() + ": layer " + std::to_string(lwo->layers()[layer].number);
    if (geometry.positions.empty()) throw Error(where + " has no points");
    for (size_t i = 0; i < geometry.positions.size(); ++i)
        if (!std::isfinite(geometry.positions[i]))
            throw Error(where + ": point " + std::to_string(i / 3) + " has no finite position");
    read.mesh.name = name;
    read.mesh.positions = std::move(geometry.positions);
    read.mesh.corners = std::move(geometry.corners);
    // No polygons: no offsets at all, as Mesh keeps it.
    if (geometry.polygonStart.size() > 1) read.mesh.polygonStart = std::move(geometry.polygonStart);
    read.lwo = std::move(lwo);
    read.lwoLayer = layer;
    return read;
}

MeshFile ReadMeshFile(const std::filesystem::path& file, const std::string& name,
                      const ReadProgress& progress, std::optional<int> layer)
{
    const std::string shown = file.string();
    OpenInput(file, "mesh file");  // one clear line if it can't be read

    if (IsLwo2File(file)) return LwoLayerMesh(std::make_shared<const LwoFile>(LwoFile::Read(file)), name, layer);
    if (layer) throw Error(shown + ": not an LWO2 object, so it has no layers to pick from");
    if (IsLwobFile(file)) {
        LwobObject lwob = ReadLwob(file);
        MeshFile read;
        read.mesh = std::move(lwob.mesh);
        read.mesh.name = name;
        read.lwobSurfaces = std::make_shared<const LwoSurfaces>(
            LwoSurfaces{std::move(lwob.surfaces), std::move(lwob.polygonSurface)});
        read.readNotes = std::move(lwob.notes);
        return read;
    }
    if (Lower(file.extension().string()) == ".lwo")
        throw Error(shown + ": not a LightWave object (it starts with neither FORM....LWO2 nor FORM....LWOB)");

    if (Lower(file.extension().string()) == ".obj") {
        MeshFile read;
        auto stage = [&](const char* what) -> SourceText::Progress {
            if (!progress) return {};
            return [&progress, what](uint64_t done, uint64_t total) { progress(what, done, total); };
        };
        auto text = std::make_shared<SourceText>(SourceText::Read(file, stage("reading")));
        read.mesh = ParseObj(*text, shown, stage("scanning"));
        read.mesh.name = name;
        read.objText = std::move(text);
        return read;
    }

#ifdef QK_TOOL_ASSIMP
    Mesh mesh = ImportWithAssimp(file, JoinsCorners(file));
    mesh.name = name;
    if (mesh.pointCount() == 0) throw Error(shown + ": the mesh has no points");
    return {std::move(mesh), nullptr};
#else
    throw Error(shown + ": " + NeedsLinuxBuild(file));
#endif
}

}  // namespace viewport_uv
