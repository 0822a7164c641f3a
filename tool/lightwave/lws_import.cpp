/*
 * Builds the tool's JSON scene document from a LightWave scene file. ImportScene reads the scene
 * and picks the frame (the option, else CurrentFrame, else FirstFrame), then turns it into
 * seconds. It takes the render camera's lens and the eye pose from its world matrix, then walks
 * the object items for their placement, mesh path, layer, pivot and parent matrix. It fills
 * frameWidth, frameHeight, camera, objects, selection and viewport, and gathers notes for the run
 * summary. MergeLightWaveField takes a "lightwaveScene" field out of a JSON document, imports that
 * scene with the field's options (overridden by command-line flags), and then lays the rest of the
 * document over the result.
 */
#include "lightwave/lws_import.hpp"

#include "common/error.hpp"
#include "common/rounding.hpp"
#include "common/utf8_path.hpp"
#include "lightwave/lwo_file.hpp"
#include "lightwave/lws_camera.hpp"
#include "lightwave/lws_motion.hpp"
#include "lightwave/lws_scene.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <numbers>

namespace viewport_uv::lws {

namespace {

using nlohmann::json;

// ItemPlacement gives rotations in radians, since they feed Rotation, while the document stores
// degrees.
constexpr double kDegrees = 180.0 / std::numbers::pi;
// Viewport 0 gets the render frame's shape, at most this many pixels a side.
constexpr int kViewportSide = 1280;

std::string Shown(double v)
{
    char text[32];
    // %.6g keeps the summary lines short: six significant digits without trailing zeros.
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

// Where an object file named in the scene is: relative paths from the
// content folder; backslashes as folder separators. `written` is UTF-8.
std::filesystem::path ObjectFile(const std::string& written, const std::filesystem::path& content)
{
    std::string p = written;
    // Backslashes become slashes so that paths written on Windows also resolve elsewhere. Example:
    // "Objects\\cube.lwo" with content folder /proj becomes /proj/Objects/cube.lwo.
    for (char& c : p)
        if (c == '\\') c = '/';
    const std::filesystem::path path = PathFromUtf8(p);
    // lexically_normal drops "." and ".." steps without touching the file system.
    return (path.is_absolute() ? path : content / path).lexically_normal();
}

// One row of a 3 x 4 matrix as a four-number JSON array.
json Row(const std::array<double, 4>& r) { return json::array({r[0], r[1], r[2], r[3]}); }

}  // namespace

bool IsLightWaveScene(const InputFile& file)
{
    const auto head = file.head();
    constexpr std::string_view kSignature = "LWSC";
    // The size test keeps a short head from being compared past its end. The signature is checked
    // first and the extension is the fallback; either one is enough.
    if (head.size() >= kSignature.size() && std::equal(kSignature.begin(), kSignature.end(), head.begin())) return true;
    return file.extension() == ".lws";
}

ImportedScene ImportScene(const std::filesystem::path& file, const ImportOptions& options)
{
    // Reads the whole file as text and hands it to the overload that parses text.
    return ImportScene(file, InputFile(file, "scene file").read().text(), options);
}

ImportedScene ImportScene(const std::filesystem::path& file, std::string_view text, const ImportOptions& options)
{
    const Scene scene = ReadScene(file, text);
    const std::string shown = file.string();
    // Left empty when the frame comes from the options, so the note then names no source.
    std::string whence = options.frameNumber ? "" : scene.currentFrame ? "the scene's CurrentFrame" : "the scene's FirstFrame";
    const double frame = options.frameNumber ? *options.frameNumber : scene.currentFrame.value_or(scene.firstFrame);
    if (!std::isfinite(frame)) throw Error(shown + ": frame " + Shown(frame) + " is not a finite number");
    // Frame to seconds, for example frame 30 at 24 frames per second is 1.25 s.
    const double time = frame / scene.framesPerSecond;
    const std::filesystem::path content =
        options.contentFolder ? *options.contentFolder : file.parent_path();

    ImportedScene out;
    json& doc = out.doc;

    const size_t camera = RenderCamera(scene, options.camera);
    const Item& cameraItem = scene.items[camera];
    const CameraLens lens = Lens(scene, camera, time);
    std::string why;
    const EyePose eye = EyeFromMatrix(WorldMatrix(scene, camera, time), why);
    // A camera scaled unevenly or mirrored has no single eye pose, so the import stops here.
    if (!why.empty()) throw Error(ItemError(scene, cameraItem, why + "; no view can be taken from it"));
    // Only the horizontal field of view goes into the document; the vertical one appears only in
    // the note.
    const double fov = HorizontalFov(lens);
    doc["frameWidth"] = lens.frameWidth;
    doc["frameHeight"] = lens.frameHeight;
    doc["camera"] = {{"position", eye.position}, {"rotation", eye.rotation}, {"fov", fov}};

    json objects = json::array();
    // Counts how often each name has been seen, so that repeated names get numbered.
    std::map<std::string, int> names;
    for (size_t i = 0; i < scene.items.size(); ++i) {
        const Item& item = scene.items[i];
        if (item.type != ItemType::Object) continue;
        // Called before the mesh check, so a motion fault in an item is reported before a missing
        // file.
        const Placement placement = ItemPlacement(scene, i, time);  // refuses what the item uses that isn't read
        // The scene doesn't say its encoding: UTF-8 if its bytes are, else
        // the system's code page (Latin-1 off Windows).
        const std::string written = LegacyTextToUtf8(item.path);
        const std::filesystem::path mesh = ObjectFile(written, content);
        std::error_code ec;
        // The error_code form reports failures such as a folder that can't be read as "not found"
        // instead of throwing a filesystem error.
        if (!std::filesystem::is_regular_file(mesh, ec))
            throw Error(LegacyTextToUtf8(ItemError(scene, item, "object file " + written + " not found (looked for " +
                                                                    Utf8(mesh) + "; name the content folder with --content-folder)")));
        json object;
        // Two items of one name are told apart as Layout does, "cube (2)" (inferred).
        std::string name = item.name.empty() ? "object" : LegacyTextToUtf8(item.name);
        // Three objects named "cube" become "cube", "cube (2)" and "cube (3)".
        if (const int seen = names[name]++; seen > 0) name += " (" + std::to_string(seen + 1) + ")";
        object["name"] = name;
        object["mesh"] = Utf8(mesh);
        if (item.layer > 0) {
            // The scene counts layers from 1: the file's LAYR number plus one
            // (inferred from the LightWave-written scenes seen). The file read
            // here is the one the tool runs on and writes back.
            const int number = item.layer - 1;
            // ReadIfLwo2 records what it reads in out.objectFiles, keyed by the same mesh path the
            // object gets.
            if (const auto lwo = ReadIfLwo2(mesh, out.objectFiles)) {
                const auto& layers = lwo->layers();
                if (std::none_of(layers.begin(), layers.end(), [&](const auto& l) { return l.number == number; })) {
                    std::string list;
                    // Lists the layer numbers the file has, such as "0, 1", for the error message.
                    for (const auto& l : layers) list += (list.empty() ? "" : ", ") + std::to_string(l.number);
                    throw Error(ItemError(scene, item, "LoadObjectLayer " + std::to_string(item.layer) +
                                                           " asks for layer number " + std::to_string(number) + " of " +
                                                           Utf8(mesh) + ", which has layer numbers " +
                                                           (list.empty() ? "none" : list)));
                }
                object["layer"] = number;
            } else if (item.layer != 1) {
                throw Error(ItemError(scene, item, "LoadObjectLayer " + std::to_string(item.layer) + ": " +
                                                       Utf8(mesh) + " has no layers (only layer 1 is there)"));
            }
        }
        object["position"] = placement.position;
        object["rotation"] = {placement.rotation[0] * kDegrees, placement.rotation[1] * kDegrees,
                              placement.rotation[2] * kDegrees};
        object["scale"] = placement.scale;
        // Pivot is written only when it is not at the origin.
        if (item.pivot != Vec3{0, 0, 0}) object["pivot"] = item.pivot;
        if (item.parent) {
            const Matrix34 parent = ParentMatrix(scene, i, time);
            // The parent chain's world matrix at this time, as three rows, so the object's own
            // placement can stay local.
            object["parentMatrix"] = {Row(parent[0]), Row(parent[1]), Row(parent[2])};
        }
        objects.push_back(std::move(object));
    }
    if (objects.empty()) throw Error(shown + ": the scene loads no object (LoadObjectLayer or LoadObject)");
    doc["objects"] = objects;
    // The selection starts as the first object, under its numbered name.
    doc["selection"] = {objects[0]["name"]};

    // Viewport 0 looks through the camera, shaped like the render frame.
    const double longest = std::max(lens.frameWidth, lens.frameHeight);
    // Shrinks the frame but never enlarges it. 1920 x 1080 gives 1280 / 1920, so 1280 x 720, while
    // 640 x 480 keeps a factor of 1.
    const double shrink = std::min(1.0, kViewportSide / longest);
    doc["viewport"] = {{"type", "camera"},
                       {"width", std::max(1, static_cast<int>(RoundToLong(lens.frameWidth * shrink)))},
                       {"height", std::max(1, static_cast<int>(RoundToLong(lens.frameHeight * shrink)))}};

    out.notes.push_back("LightWave scene " + shown + ", frame " + Shown(frame) + " (" + Shown(time) + " s" +
                        (whence.empty() ? "" : ", " + whence) + "): camera \"" + cameraItem.name + "\"" +
                        (options.camera ? " (--camera)" : "") + ", zoom " + Shown(lens.zoom) + ", " +
                        std::to_string(lens.frameWidth) + " x " + std::to_string(lens.frameHeight) +
                        ", pixel aspect " + Shown(lens.pixelAspect) + ", field of view " + Shown(fov) + " x " +
                        Shown(VerticalFov(lens)) + " degrees");
    // A scene without LastFrame is treated as ending on its first frame.
    const double last = scene.lastFrame.value_or(scene.firstFrame);
    // Envelope behaviours give values at any frame, so a frame outside the range only adds a note.
    if (frame < scene.firstFrame || frame > last)
        out.notes.push_back("frame " + Shown(frame) + " lies outside the scene's frames " + Shown(scene.firstFrame) +
                            " to " + Shown(last) + "; the motion is taken there all the same");
    if (lens.pixelAspect != 1.0)
        out.notes.push_back("pixel aspect " + Shown(lens.pixelAspect) +
                            ": the module fits the render frame into the viewport by its pixel counts alone (" +
                            std::to_string(lens.frameWidth) + " x " + std::to_string(lens.frameHeight) +
                            "), not by its shape on screen; the camera here has the render's horizontal field of "
                            "view, so u matches the render and v is stretched by 1/" + Shown(lens.pixelAspect) +
                            " about the frame's centre");
    return out;
}

ImportedScene MergeLightWaveField(nlohmann::json doc, const std::filesystem::path& jsonFile,
                                  const ImportOptions& flags)
{
    constexpr const char* kField = "lightwaveScene";
    // A document that isn't an object, or has no such field, comes back unchanged with no notes
    // and no files read.
    if (!doc.is_object() || !doc.contains(kField)) return {std::move(doc), {}, {}};
    const std::string prefix = jsonFile.string() + ": " + kField;
    // The field is copied before it is erased. The erase keeps merge_patch from writing the field
    // into the imported document.
    const json field = doc[kField];
    doc.erase(kField);
    const std::filesystem::path folder = jsonFile.parent_path();
    ImportOptions options;
    std::string file;
    if (field.is_string()) {
        file = field.get<std::string>();
    } else if (field.is_object()) {
        // Unknown keys are refused rather than ignored.
        for (const auto& [key, value] : field.items())
            if (key != "file" && key != "frameNumber" && key != "contentFolder" && key != "camera")
                throw Error(prefix + "." + key + ": unknown field (known here: file, frameNumber, contentFolder, camera)");
        if (!field.contains("file") || !field["file"].is_string())
            throw Error(prefix + ".file: missing; give the .lws file's name");
        file = field["file"].get<std::string>();
        if (field.contains("frameNumber")) {
            // The is_number test runs first, so get<double> is never called on a string or other
            // non-number.
            if (!field["frameNumber"].is_number() || !std::isfinite(field["frameNumber"].get<double>()))
                throw Error(prefix + ".frameNumber: should be a number, not " + field["frameNumber"].dump());
            options.frameNumber = field["frameNumber"].get<double>();
        }
        if (field.contains("contentFolder")) {
            if (!field["contentFolder"].is_string())
                throw Error(prefix + ".contentFolder: should be a folder name, not " + field["contentFolder"].dump());
            // The folder is relative to the JSON file's folder; an absolute name replaces that
            // folder.
            options.contentFolder = folder / PathFromUtf8(field["contentFolder"].get<std::string>());
        }
        if (field.contains("camera")) {
            if (!field["camera"].is_string())
                throw Error(prefix + ".camera: should be a camera's name, not " + field["camera"].dump());
            options.camera = field["camera"].get<std::string>();
        }
    } else {
        throw Error(prefix + ": should be a .lws file name or {\"file\": ...}, not " + field.dump());
    }
    if (file.empty()) throw Error(prefix + ": the file name is empty");
    // Command-line flags override whatever the field gave, one option at a time.
    if (flags.frameNumber) options.frameNumber = flags.frameNumber;
    if (flags.contentFolder) options.contentFolder = flags.contentFolder;
    if (flags.camera) options.camera = flags.camera;
    // The scene file's name is taken relative to the JSON file's folder.
    ImportedScene imported = ImportScene((folder / PathFromUtf8(file)).lexically_normal(), options);
    // JSON merge patch: nested objects merge key by key, arrays and plain values replace, and null
    // removes a key from the imported document.
    imported.doc.merge_patch(doc);
    return imported;
}

}  // namespace viewport_uv::lws
