// The scene a run works on: the built-in default, a JSON scene file (which
// may name a LightWave scene to start from) or a LightWave scene, turned
// into one JSON document, changed by the command line's flags, then checked.
// The file named on the command line may also be an object (LWO, OBJ, glTF,
// ...): it then takes the default scene's place, with a camera that frames
// it. Which it is, is told from its first bytes, then its extension.
#pragma once

#include "lightwave/lwo_file.hpp"
#include "run/options.hpp"
#include "scene/scene.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace viewport_uv {

struct SceneInput {
    nlohmann::json doc;  // with the flags applied, as --print-scene shows it
    SceneSource source;
    Scene scene;
    // Lines for the run's summary; a LightWave scene always has some.
    std::vector<std::string> notes;
    LwoFilesRead objectFiles;  // read while importing a LightWave scene
    bool lightwave = false;    // a LightWave scene, or a JSON scene naming one
};

// Throws Error naming the file, the field or the flag at fault, and for
// LightWave-only flags given with another scene.
SceneInput ReadSceneInput(const Options& options);

}  // namespace viewport_uv
