#include "run/scene_source.hpp"

#include "common/error.hpp"
#include "common/input_file.hpp"
#include "common/utf8_path.hpp"
#include "lightwave/lws_import.hpp"
#include "scene/overrides.hpp"

#include <utility>

namespace viewport_uv {

namespace {

// The document before the flags: a LightWave scene, or one named in the JSON
// scene, becomes a JSON document first.
void ReadDocument(const Options& options, SceneInput& in)
{
    lws::ImportOptions lightwave;
    lightwave.frameNumber = options.frameNumber;
    if (!options.contentFolder.empty()) lightwave.contentFolder = PathFromUtf8(options.contentFolder);
    lws::ImportedScene imported;
    if (options.scene.empty()) {
        in.source.name = "default scene";
        imported.doc = DefaultSceneDocument();
    } else {
        in.source.name = options.scene;
        const std::filesystem::path scene = PathFromUtf8(options.scene);
        InputFile file(scene, "scene file");
        const bool lightwaveScene = lws::IsLightWaveScene(file);
        const FileBytes text = file.read();
        if (lightwaveScene) imported = lws::ImportScene(scene, text.text(), lightwave);
        else imported = lws::MergeLightWaveField(ReadSceneDocument(scene, text.text()), scene, lightwave);
    }
    in.doc = std::move(imported.doc);
    in.notes = std::move(imported.notes);
    in.objectFiles = std::move(imported.objectFiles);
}

}  // namespace

SceneInput ReadSceneInput(const Options& options)
{
    SceneInput in;
    ReadDocument(options, in);
    const bool lightwave = !in.notes.empty();
    if (!lightwave && options.frameNumber)
        throw Error("--frame-number: the scene is not a LightWave scene; the flag picks a frame of one");
    if (!lightwave && !options.contentFolder.empty())
        throw Error("--content-folder: the scene is not a LightWave scene; the flag says where its objects are");
    ApplyOverrides(in.doc, in.source, options.overrides);
    in.scene = ParseScene(in.doc, in.source);
    if (ApplyObjectOverrides(in.doc, in.source, options.overrides, in.scene.selection.front()))
        in.scene = ParseScene(in.doc, in.source);
    return in;
}

}  // namespace viewport_uv
