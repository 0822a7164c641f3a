// The command line's changes to a scene document: each flag sets one field
// (or a few) of the JSON document before it is checked, and the scene's
// source remembers which flag set it, so an error names the flag.
#pragma once

#include "scene/scene.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace viewport_uv {

// Empty (or unset) fields change nothing.
struct SceneOverrides {
    std::vector<std::string> meshes;  // replace the objects, one a file
    std::vector<std::string> select;  // names or indices
    std::vector<double> position, rotation, scale;  // of the first selected object
    std::vector<double> cameraPosition, cameraRotation;
    std::optional<double> fov;
    std::vector<int> frame;  // width, height
    std::string view;        // a view type's name or number
    std::vector<int> viewport;  // width, height
    std::vector<double> eyePosition, eyeRotation;
    std::optional<double> eyeFov;
    std::vector<double> center;
    std::optional<double> zoom;
};

// Every override but those of the first selected object, which is known only
// once the document is parsed. A document that isn't an object is left alone:
// the parser names the problem.
void ApplyOverrides(nlohmann::json& doc, SceneSource& source, const SceneOverrides& overrides);

// --position, --rotation and --scale change object `target` (the first
// selected, as the parsed scene resolved the selection). Returns whether any
// was given.
bool ApplyObjectOverrides(nlohmann::json& doc, SceneSource& source, const SceneOverrides& overrides, size_t target);

}  // namespace viewport_uv
