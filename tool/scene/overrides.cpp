/*
 * Writes the command line's values into a scene document before ParseScene checks it. Every write
 * goes through Override or the lambda in ApplyObjectOverrides, and each records its dotted field
 * path (such as camera.position or objects[0].scale) in SceneSource::flags. Checker::fail in
 * scene.cpp matches an error's field against those paths to name the flag. ApplyOverrides works on
 * the raw document; ApplyObjectOverrides runs later, once the parsed scene knows which object is
 * selected first.
 */
#include "scene/overrides.hpp"

#include "common/utf8_path.hpp"

#include <filesystem>
#include <set>
#include <utility>

namespace viewport_uv {

namespace {

using nlohmann::json;

// Sets doc[path...] = value and remembers which flag did it.
void Override(json& doc, SceneSource& source, const std::vector<std::string>& path, json value,
              const std::string& flag)
{
    // Walks the path and turns any non-object on the way into an empty object, so if camera holds
    // 5, --fov replaces it with {"fov": value} and the old value there is lost.
    json* at = &doc;
    std::string field;
    for (size_t i = 0; i < path.size(); ++i) {
        if (!at->is_object()) *at = json::object();
        at = &(*at)[path[i]];
        field += (i ? "." : "") + path[i];
    }
    *at = std::move(value);
    // The key is the dotted path, such as viewport.eye.fov, which is the form Checker::fail
    // matches against an error's field.
    source.flags[field] = flag;
}

bool AllDigits(const std::string& text, const char* digits)
{
    return text.find_first_not_of(digits) == std::string::npos;
}

// One object per mesh file, named after the file, the names made unique.
json MeshObjects(const std::vector<std::string>& meshes)
{
    json objects = json::array();
    std::set<std::string> names;
    for (const std::string& file : meshes) {
        // A file without a stem is named object.
        std::string name = FileStem(file);
        if (name.empty()) name = "object";
        // Appended piece by piece: GCC 12 at -O3 warns falsely on "_" + std::string.
        while (!names.insert(name).second) {
            // Each clash appends _ and the current count of names, so a second x.obj becomes x_1
            // and a third becomes x_2; the loop keeps appending until the name is new.
            name += '_';
            name += std::to_string(names.size());
        }
        objects.push_back({{"name", name}, {"mesh", file}});
    }
    return objects;
}

// An index when the text is all digits, else a name.
json Selection(const std::vector<std::string>& select)
{
    json selection = json::array();
    for (const std::string& s : select)
        selection.push_back(!s.empty() && AllDigits(s, "0123456789") ? json(std::stoll(s)) : json(s));
    return selection;
}

void ApplyObjectList(json& doc, SceneSource& source, const SceneOverrides& o)
{
    if (!o.meshes.empty()) {
        Override(doc, source, {"objects"}, MeshObjects(o.meshes), "--mesh");
        // The old selection is dropped along with the old objects, so ParseScene falls back to the
        // first new object unless --select is also given.
        doc.erase("selection");
    }
    if (!o.select.empty()) Override(doc, source, {"selection"}, Selection(o.select), "--select");
}

void ApplyCamera(json& doc, SceneSource& source, const SceneOverrides& o)
{
    if (!o.cameraPosition.empty()) Override(doc, source, {"camera", "position"}, o.cameraPosition, "--camera-position");
    if (!o.cameraRotation.empty()) Override(doc, source, {"camera", "rotation"}, o.cameraRotation, "--camera-rotation");
    if (o.fov) Override(doc, source, {"camera", "fov"}, *o.fov, "--fov");
    if (!o.frame.empty()) {
        // Both sides record --render-size, so an error in either one names that flag.
        Override(doc, source, {"frameWidth"}, o.frame[0], "--render-size");
        Override(doc, source, {"frameHeight"}, o.frame[1], "--render-size");
    }
}

void ApplyViewport(json& doc, SceneSource& source, const SceneOverrides& o)
{
    if (!o.view.empty()) {
        // A leading minus also counts as a number here, so -3 reaches ViewType as an integer and
        // is rejected there as an unknown view number.
        const json type = AllDigits(o.view, "-0123456789") ? json(std::stoll(o.view)) : json(o.view);
        Override(doc, source, {"viewport", "type"}, type, "--view");
    }
    if (!o.viewport.empty()) {
        Override(doc, source, {"viewport", "width"}, o.viewport[0], "--viewport");
        Override(doc, source, {"viewport", "height"}, o.viewport[1], "--viewport");
    }
    if (!o.eyePosition.empty()) Override(doc, source, {"viewport", "eye", "position"}, o.eyePosition, "--eye-position");
    if (!o.eyeRotation.empty()) Override(doc, source, {"viewport", "eye", "rotation"}, o.eyeRotation, "--eye-rotation");
    if (o.eyeFov) Override(doc, source, {"viewport", "eye", "fov"}, *o.eyeFov, "--eye-fov");
    if (!o.center.empty()) Override(doc, source, {"viewport", "center"}, o.center, "--center");
    if (o.zoom) Override(doc, source, {"viewport", "zoom"}, *o.zoom, "--zoom");
}

}  // namespace

void ApplyOverrides(json& doc, SceneSource& source, const SceneOverrides& overrides)
{
    // Returning early leaves a non-object document for ParseScene's top-level check to report.
    if (!doc.is_object()) return;
    // ApplyObjectList runs first so that --select applies to the objects --mesh just put in place.
    ApplyObjectList(doc, source, overrides);
    ApplyCamera(doc, source, overrides);
    ApplyViewport(doc, source, overrides);
}

bool ApplyObjectOverrides(json& doc, SceneSource& source, const SceneOverrides& o, size_t target)
{
    if (o.position.empty() && o.rotation.empty() && o.scale.empty()) return false;
    json& object = doc["objects"][target];
    // This is the prefix the recorded flags use, so an error at objects[0].position[1] names
    // --position.
    const std::string field = "objects[" + std::to_string(target) + "]";
    auto set = [&](const char* key, json value, const char* flag) {
        object[key] = std::move(value);
        source.flags[field + "." + key] = flag;
    };
    if (!o.position.empty()) set("position", o.position, "--position");
    if (!o.rotation.empty()) set("rotation", o.rotation, "--rotation");
    // A single --scale value is stored as a plain number, which ParseScene reads as a uniform
    // scale.
    if (!o.scale.empty()) set("scale", o.scale.size() == 1 ? json(o.scale[0]) : json(o.scale), "--scale");
    return true;
}

}  // namespace viewport_uv
