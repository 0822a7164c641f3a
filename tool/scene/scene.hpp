// The scene the tool sets up in the stand-in host: objects (a mesh each, with
// a transform), the selection, the camera, the render size and viewport 0.
//
// A scene is a JSON document (see docs/viewport-uv.md for the format). The tool reads
// it from a file or takes the built-in default, lets command-line flags
// change fields of the document, and then checks it here, so every error
// names the field (and the flag that set it, if one did).
#pragma once

#include "scene/scene_views.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace viewport_uv {

// A mesh that the tool builds itself instead of reading a file.
inline constexpr std::string_view kBuiltinPrefix = "builtin:";

struct SceneObject {
    std::string name;
    std::string mesh;  // a file path, or "builtin:torus", "builtin:cube", "builtin:plane"
    Transform transform;
    std::optional<int> layer = std::nullopt;  // an LWO2 file's layer by its LAYR number; default its first layer
};

// A painting made over a render from a camera of its own, for the bake.
struct ScenePainting {
    Eye camera;            // what the scene's camera doesn't say is taken from it
    std::string painting;  // a file path
};

struct Scene {
    std::vector<SceneObject> objects;
    std::vector<ScenePainting> projections;
    std::vector<size_t> selection;  // object indices, first selected first; never empty
    ViewSetup view;
    bool centerGiven = false;  // orthographic views frame the object when these are absent
    bool zoomGiven = false;
    bool frameCamera = false;  // the camera is placed to frame the first selected object
};

// Where the scene's fields came from, for error lines: the scene file's name
// (or "default scene") and, per field path, the flag that set it.
struct SceneSource {
    std::string name;
    std::map<std::string, std::string> flags;
};

// The file's text as JSON; relative mesh and painting paths are made
// relative to the file's folder. Throws Error naming the file.
nlohmann::json ReadSceneDocument(const std::filesystem::path& file, std::string_view text);

// Whether JSON text is a glTF model rather than a scene: its top-level
// object has an "asset" member, which every glTF file must have and no
// scene does. Looks no further than that member; false for text that isn't
// a JSON object.
bool IsGltfDocument(std::string_view text);
// The built-in default scene: a procedural torus seen through the camera.
nlohmann::json DefaultSceneDocument();
// Checks the document and turns it into a Scene. Throws Error naming the field.
Scene ParseScene(const nlohmann::json& doc, const SceneSource& source);
// The document as a scene file: objects spread over lines, lists of plain
// values on one.
std::string SceneDocumentText(const nlohmann::json& doc);

}  // namespace viewport_uv
