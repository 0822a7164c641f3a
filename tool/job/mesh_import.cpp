/*
 * Decides a mesh file's format and turns the file into a MeshFile with that format's reader.
 * ReadMeshFile opens the file once, and FormatOf tries each row's signature on its first bytes,
 * then its extension, and falls back to the last row. A layer asked of a format without layers is
 * refused before any reader runs. LWO2 goes through LwoLayerMesh, which also serves files read
 * earlier; LWOB and OBJ readers keep what the LWO and OBJ outputs need; everything else goes
 * through Assimp, which reopens the file by its path.
 */
#include "job/mesh_import.hpp"

#include "assimp/assimp_import.hpp"
#include "common/error.hpp"
#include "common/file_kind.hpp"
#include "lightwave/lwob_reader.hpp"
#include "obj/obj_reader.hpp"

#include <cmath>
#include <string_view>

namespace viewport_uv {

namespace {

// ---- the readers, one a format --------------------------------------------

InputFile::Progress Stage(const ReadProgress& progress, const char* stage)
{
    // No progress listener gives an empty callback, so readers need not check.
    if (!progress) return {};
    // Holds the listener by reference; the returned callback is only good while the request lives.
    return [&progress, stage](uint64_t done, uint64_t total) { progress(stage, done, total); };
}

MeshFile ReadLwo2(InputFile& file, const MeshRequest& request)
{
    // Shared so the same parsed file can later back the LWO output.
    auto lwo = std::make_shared<const LwoFile>(LwoFile::Parse(file.read(Stage(request.progress, "reading"))));
    return LwoLayerMesh(std::move(lwo), request.name, request.layer);
}

MeshFile ReadLwob(InputFile& file, const MeshRequest& request)
{
    LwobObject lwob = ParseLwob(file.read(Stage(request.progress, "reading")).bytes(), file.shown());
    MeshFile read;
    read.mesh = std::move(lwob.mesh);
    read.mesh.name = request.name;
    read.lwobSurfaces =
        std::make_shared<const LwoSurfaces>(LwoSurfaces{std::move(lwob.surfaces), std::move(lwob.polygonSurface)});
    read.readNotes = std::move(lwob.notes);
    read.reader = "the tool's LWOB reader";
    return read;
}

// An .lwo that carries neither signature says what it is instead.
[[noreturn]] MeshFile ReadNotLightWave(InputFile& file, const MeshRequest&)
{
    throw Error(file.shown() + ": " + FileKindName(ContentKind(file.head())) +
                ", not an LWO object (it starts with neither FORM....LWO2 nor FORM....LWOB)");
}

MeshFile ReadObj(InputFile& file, const MeshRequest& request)
{
    MeshFile read;
    auto text = std::make_shared<const ObjText>(ObjText::OnDisk(file));
    // The whole text is held by ObjText, so the file is closed before parsing.
    file.close();
    read.mesh = ParseObj(*text, Stage(request.progress, "reading"), uint64_t{8} << 20, request.texCoords);
    read.mesh.name = request.name;
    read.objText = std::move(text);
    read.reader = "the tool's OBJ reader";
    return read;
}

MeshFile ReadWithAssimp(InputFile& file, bool joinCorners, const MeshRequest& request)
{
    file.close();  // Assimp opens it by name, and the files it names beside it
    std::string importer;
    Mesh mesh = ImportWithAssimp(file.path(), joinCorners, &importer);
    mesh.name = request.name;
    if (mesh.pointCount() == 0) throw Error(file.shown() + ": the mesh has no points");
    MeshFile read{std::move(mesh), nullptr};
    read.reader = "Assimp's " + importer;
    return read;
}

// Assimp's LightWave reader gives every polygon corner a point of its own.
MeshFile ReadOtherLightWave(InputFile& file, const MeshRequest& request)
{
    // Corners at the same position are joined back into one point for this format.
    return ReadWithAssimp(file, true, request);
}
MeshFile ReadOther(InputFile& file, const MeshRequest& request) { return ReadWithAssimp(file, false, request); }

// ---- telling the format ---------------------------------------------------

struct MeshFormat {
    std::string_view name;
    // The signature the file's first bytes carry; nullptr: the format has none.
    bool (*signature)(std::span<const uint8_t> head);
    // Lower case with the dot, separated by spaces.
    std::string_view extensions;
    bool hasLayers;
    MeshFile (*read)(InputFile& file, const MeshRequest& request);
};

// A file whose first bytes carry a signature is that format, whatever its
// name; else the first row naming its extension; else the last row.
const MeshFormat kMeshFormats[] = {
    {"LWO2", IsLwo2, "", true, ReadLwo2},
    {"LWOB", IsLwob, "", false, ReadLwob},
    {"OBJ", nullptr, ".obj", false, ReadObj},
    {"LightWave object, neither LWO2 nor LWOB", nullptr, ".lwo", false, ReadNotLightWave},
    {"Modo object", nullptr, ".lxo", false, ReadOtherLightWave},
    {"other", nullptr, "", false, ReadOther},
};

// Walks a space-separated list: for ".a .b" and ".b", the token ".a" fails, three characters are
// dropped, and ".b" matches.
bool NamesExtension(std::string_view extensions, std::string_view extension)
{
    while (!extensions.empty()) {
        const size_t space = extensions.find(' ');
        if (extensions.substr(0, space) == extension) return true;
        extensions.remove_prefix(space == std::string_view::npos ? extensions.size() : space + 1);
    }
    return false;
}

const MeshFormat& FormatOf(const InputFile& file)
{
    for (const MeshFormat& format : kMeshFormats)
        if (format.signature && format.signature(file.head())) return format;
    const std::string extension = file.extension();
    for (const MeshFormat& format : kMeshFormats)
        if (!extension.empty() && NamesExtension(format.extensions, extension)) return format;
    // The last row, "other", sends the file to Assimp.
    return std::end(kMeshFormats)[-1];
}

}  // namespace

MeshFile LwoLayerMesh(std::shared_ptr<const LwoFile> lwo, const std::string& name, std::optional<int> layerNumber)
{
    MeshFile read;
    if (lwo->layers().empty()) throw Error(lwo->shown() + ": the object has no points");
    // A requested layer is looked up by its LAYR number; without one, the first stored layer is
    // read.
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
    read.reader = "the tool's LWO2 reader";
    return read;
}

MeshFile ReadMeshFile(const std::filesystem::path& path, const MeshRequest& request)
{
    InputFile file(path, "mesh file");
    const MeshFormat& format = FormatOf(file);
    // Only LWO2 rows have layers; any other format with a layer request fails, naming the
    // request's field.
    if (request.layer && !format.hasLayers)
        throw Error(request.layerField + ": " + file.shown() +
                    " is not an LWO2 object; only those have layers to pick from");
    return format.read(file, request);
}

}  // namespace viewport_uv
