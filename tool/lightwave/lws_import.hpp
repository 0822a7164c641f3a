// Turns a LightWave scene into the tool's JSON scene document, so the JSON
// scene and the command line's flags can still change any field after it:
// the render camera (position, rotation, horizontal field of view from the
// zoom factor), the render size, each object with its motion at the frame
// (position, rotation, scale, pivot, and its parents as "parentMatrix"),
// viewport 0 looking through the camera.
#pragma once

#include "common/input_file.hpp"
#include "lightwave/lwo_file.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace viewport_uv::lws {

struct ImportOptions {
    // Default: the scene's CurrentFrame (where Layout stood when it was
    // saved), else its FirstFrame.
    std::optional<double> frameNumber;
    std::optional<std::filesystem::path> contentFolder;  // default: the scene file's folder
    std::optional<std::string> camera;  // a camera's name; default: the scene's CurrentCamera
};

struct ImportedScene {
    nlohmann::json doc;
    // Lines for the run summary: which frame and camera, a frame outside the
    // scene's range, and what the module makes of a pixel aspect other than 1.
    std::vector<std::string> notes;
    // The LWO2 files read to check the layers the scene loads, by the path in
    // "mesh": LoadMeshes takes them instead of reading the files again.
    LwoFilesRead objectFiles;
};

// Whether the file is a LightWave scene: "LWSC" on its first line, or .lws.
bool IsLightWaveScene(const InputFile& file);

// Throws Error naming the file, line, item, channel or key. The first reads
// the file (input_file.hpp); the second takes its text as read.
ImportedScene ImportScene(const std::filesystem::path& file, const ImportOptions& options);
ImportedScene ImportScene(const std::filesystem::path& file, std::string_view text, const ImportOptions& options);

// A JSON scene with a "lightwaveScene" field: the LightWave scene is read
// first and the document's other fields are laid over it (objects merged
// field by field, lists replaced). The field is a file name relative to the
// JSON file's folder, or {"file", "frameNumber", "contentFolder"}; options
// given on the command line win over the latter two. Documents without the
// field come back as they are.
ImportedScene MergeLightWaveField(nlohmann::json doc, const std::filesystem::path& jsonFile,
                                  const ImportOptions& flags);

}  // namespace viewport_uv::lws
