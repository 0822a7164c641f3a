#include "run/scene_source.hpp"

#include "common/error.hpp"
#include "common/file_kind.hpp"
#include "common/input_file.hpp"
#include "common/utf8_path.hpp"
#include "lightwave/lws_import.hpp"
#include "scene/overrides.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

namespace viewport_uv {

namespace {

enum class Given { JsonScene, LightWaveScene, Object };

bool IsMeshExtension(const std::string& extension)
{
    constexpr std::string_view kMeshes[] = {".lwo", ".lxo", ".obj", ".glb", ".gltf", ".ply", ".stl", ".fbx", ".dae",
                                            ".3ds", ".x", ".off", ".blend", ".ase", ".ms3d", ".ac", ".3mf", ".x3d"};
    return std::find(std::begin(kMeshes), std::end(kMeshes), extension) != std::end(kMeshes);
}

// Content first: a signature (or JSON's opening brace) decides; then the
// extension. A file that is none of them says what it is.
Given KindOfGiven(const InputFile& file)
{
    const FileKind kind = ContentKind(file.head());
    switch (kind) {
    case FileKind::LightWaveScene: return Given::LightWaveScene;
    // glTF is JSON too: by its extension here, by its "asset" member once read.
    case FileKind::Json: return file.extension() == ".gltf" ? Given::Object : Given::JsonScene;
    case FileKind::Lwo2:
    case FileKind::Lwob:
    case FileKind::Glb:
    case FileKind::Ply:
    case FileKind::BinaryFbx: return Given::Object;
    default: break;
    }
    const std::string extension = file.extension();
    if (extension == ".lws") return Given::LightWaveScene;
    if (extension == ".json") return Given::JsonScene;
    if (IsMeshExtension(extension)) return Given::Object;
    throw Error(file.shown() + ": " + FileKindName(kind) +
                ", not a scene (JSON or LightWave .lws) or an object (LWO, OBJ, glTF, ...) the tool reads");
}

// The document before the flags: a LightWave scene, or one named in the JSON
// scene, becomes a JSON document first. An object given in the scene's place
// goes into the default scene as --mesh would put it.
void ReadDocument(const Options& options, SceneInput& in, SceneOverrides& overrides)
{
    lws::ImportOptions lightwave;
    lightwave.frameNumber = options.frameNumber;
    lightwave.camera = options.camera;
    if (!options.contentFolder.empty()) lightwave.contentFolder = PathFromUtf8(options.contentFolder);
    lws::ImportedScene imported;
    if (options.scene.empty()) {
        in.source.name = "default scene";
        imported.doc = DefaultSceneDocument();
    } else {
        in.source.name = options.scene;
        const std::filesystem::path scene = PathFromUtf8(options.scene);
        InputFile file(scene, "scene or object file");
        Given given = KindOfGiven(file);
        std::optional<FileBytes> text;
        if (given != Given::Object) {
            text = file.read();
            if (given == Given::JsonScene && IsGltfDocument(text->text())) given = Given::Object;
        }
        if (given == Given::Object) {
            in.source.name = "default scene";
            imported.doc = DefaultSceneDocument();
            overrides.meshes.insert(overrides.meshes.begin(), options.scene);
        } else {
            if (given == Given::LightWaveScene) imported = lws::ImportScene(scene, text->text(), lightwave);
            else imported = lws::MergeLightWaveField(ReadSceneDocument(scene, text->text()), scene, lightwave);
        }
    }
    in.doc = std::move(imported.doc);
    in.notes = std::move(imported.notes);
    in.objectFiles = std::move(imported.objectFiles);
}

}  // namespace

SceneInput ReadSceneInput(const Options& options)
{
    SceneInput in;
    SceneOverrides overrides = options.overrides;
    ReadDocument(options, in, overrides);
    const bool lightwave = !in.notes.empty();
    in.lightwave = lightwave;
    if (!lightwave && options.frameNumber)
        throw Error("--frame-number: the scene is not a LightWave scene; the flag picks a frame of one");
    if (!lightwave && options.camera)
        throw Error("--camera: the scene is not a LightWave scene; the flag picks one of its cameras");
    if (!lightwave && !options.contentFolder.empty())
        throw Error("--content-folder: the scene is not a LightWave scene; the flag says where its objects are");
    ApplyOverrides(in.doc, in.source, overrides);
    in.scene = ParseScene(in.doc, in.source);
    if (ApplyObjectOverrides(in.doc, in.source, overrides, in.scene.selection.front()))
        in.scene = ParseScene(in.doc, in.source);
    // The default scene's camera was placed for its torus: for the user's
    // own object, unless told where the camera stands, it frames the object.
    // It looks down +Z unless --camera-rotation says otherwise.
    in.scene.frameCamera = in.source.name == "default scene" && !overrides.meshes.empty() &&
                           overrides.cameraPosition.empty();
    if (in.scene.frameCamera && overrides.cameraRotation.empty()) in.scene.view.camera.rotation = {};
    return in;
}

}  // namespace viewport_uv
