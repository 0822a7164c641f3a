/*
 * Turns a scene's JSON text into a checked Scene, and writes a document back out as text.
 * ReadSceneDocument parses with a nesting limit and rebases relative mesh and painting paths on
 * the file's folder. ParseScene then walks the document field by field through a Checker that
 * holds the SceneSource, so every failure throws Error prefixed by the flag that set the field, or
 * else by the source's name. IsGltfDocument tells glTF text apart with a SAX scan that stops at
 * the first top-level asset key. SceneDocumentText spreads objects over lines and keeps flat lists
 * on one.
 */
#include "scene/scene.hpp"

#include "common/error.hpp"
#include "common/utf8_path.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace viewport_uv {

namespace {

using nlohmann::json;

// Upper bound for viewport.width and viewport.height; the render frame's sides are bounded
// separately, at 1 << 20.
constexpr int kMaxViewport = 8192;

// Names and keys come from the user's JSON, where "\n" is a line break: an
// error line shows control characters as JSON writes them, so it stays one line.
std::string OneLine(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7F) {
            out += c;
        } else {
            // Eight bytes hold the six characters of the escape plus the terminator.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        }
    }
    return out;
}

// Checks one JSON value at a time and converts it to the tool's types. Every failed check calls
// fail, which throws, so a caller only ever sees a value that passed. The field argument is the
// dotted and indexed path shown in the error, such as viewport.eye.fov or objects[2].position[1].
class Checker {
public:
    explicit Checker(const SceneSource& source) : source_(source) {}

    [[noreturn]] void fail(const std::string& field, const std::string& what) const
    {
        std::string prefix = source_.name;
        // The longest field path that a flag set, if any covers this field.
        size_t longest = 0;
        // A flag's path covers the field when it equals the field or is a prefix ending at a dot
        // or bracket, so objects[1] never claims objects[10]. When objects (set by --mesh) and
        // objects[0].position (set by --position) both cover objects[0].position[2], the longer
        // path wins and the error names --position.
        for (const auto& [path, flag] : source_.flags)
            if ((field == path || field.starts_with(path + ".") || field.starts_with(path + "[")) &&
                path.size() >= longest) {
                prefix = flag;
                longest = path.size();
            }
        // The whole line goes through OneLine, so a key or name that holds a line break still
        // prints as one line.
        throw Error(OneLine(prefix + ": " + field + ": " + what));
    }

    void onlyKeys(const json& object, const std::string& field, std::initializer_list<const char*> keys) const
    {
        // The top level has an empty path, which is shown as (top level) only in this message;
        // Join adds keys there without a leading dot.
        if (!object.is_object()) fail(field.empty() ? "(top level)" : field, "should be an object {...}");
        // nlohmann::json keeps object keys sorted, so the first unknown key in alphabetical order
        // is the one reported.
        for (const auto& [key, value] : object.items()) {
            bool known = false;
            for (const char* k : keys) known = known || key == k;
            if (!known) {
                std::string list;
                for (const char* k : keys) list += std::string(list.empty() ? "" : ", ") + k;
                fail(Join(field, key), "unknown field (known here: " + list + ")");
            }
        }
    }

    double number(const json& value, const std::string& field) const
    {
        // Integer, unsigned and floating values all count; text such as "3" does not.
        if (!value.is_number()) fail(field, "should be a number, not " + Shown(value));
        const double v = value.get<double>();
        if (!std::isfinite(v)) fail(field, "should be a finite number");
        return v;
    }

    int size(const json& value, const std::string& field, int most) const
    {
        // Accepts 640 or 640.0 but rejects 640.5 or "640"; testing for a whole value lets a
        // document written with decimals pass.
        if (!value.is_number_integer() && !(value.is_number() && std::floor(value.get<double>()) == value.get<double>()))
            fail(field, "should be a whole number of pixels, not " + Shown(value));
        const double v = value.get<double>();
        // Both bounds are checked on the double before the cast, so the int conversion stays in
        // range, since most is at most 1 << 20 in every call here.
        if (v <= 0) fail(field, Shown(value) + " is not a size; give a number of pixels above 0");
        if (v > most) fail(field, Shown(value) + " is too large; at most " + std::to_string(most));
        return static_cast<int>(v);
    }

    Vec3 vec3(const json& value, const std::string& field) const
    {
        if (!value.is_array() || value.size() != 3) fail(field, "should be three numbers [x, y, z], not " + Shown(value));
        // Each element is checked under its own index, such as camera.position[2].
        return {number(value[0], field + "[0]"), number(value[1], field + "[1]"), number(value[2], field + "[2]")};
    }

    Matrix34 matrix34(const json& value, const std::string& field) const
    {
        if (!value.is_array() || value.size() != 3)
            fail(field, "should be three rows of four numbers [[...], [...], [...]], not " + Shown(value));
        Matrix34 m{};
        for (size_t r = 0; r < 3; ++r) {
            const std::string row = field + "[" + std::to_string(r) + "]";
            // A row of the wrong shape fails before any of its numbers are read, and the error
            // names objects[i].parentMatrix[r].
            if (!value[r].is_array() || value[r].size() != 4) fail(row, "should be four numbers, not " + Shown(value[r]));
            for (size_t c = 0; c < 4; ++c) m[r][c] = number(value[r][c], row + "[" + std::to_string(c) + "]");
        }
        return m;
    }

    Rotation rotation(const json& value, const std::string& field) const
    {
        if (!value.is_array() || value.size() != 3)
            fail(field, "should be three angles in degrees [heading, pitch, bank], not " + Shown(value));
        // Angles have no range limit; number only requires each to be finite.
        return {number(value[0], field + "[0]"), number(value[1], field + "[1]"), number(value[2], field + "[2]")};
    }

    double fov(const json& value, const std::string& field) const
    {
        const double v = number(value, field);
        // Both ends are excluded: 0 and 180 fail, while 179.9 passes.
        if (!(v > 0 && v < 180)) fail(field, Shown(value) + " is not a field of view; give degrees between 0 and 180");
        return v;
    }

    Eye eye(const json& value, const std::string& field, Eye eye) const
    {
        // Starts from the given eye and replaces only the members the object names, so a partial
        // {"fov": 30} keeps the fallback's position and rotation.
        onlyKeys(value, field, {"position", "rotation", "fov"});
        if (value.contains("position")) eye.position = vec3(value["position"], field + ".position");
        if (value.contains("rotation")) eye.rotation = rotation(value["rotation"], field + ".rotation");
        if (value.contains("fov")) eye.fov = fov(value["fov"], field + ".fov");
        return eye;
    }

    static std::string Join(const std::string& field, const std::string& key)
    {
        return field.empty() ? key : field + "." + key;
    }

    static std::string Shown(const json& value)
    {
        // Whole numbers as typed, whether they came as 3 or 3.0.
        if (value.is_number_float()) {
            const double v = value.get<double>();
            // 3.0 prints as 3; the 1e15 bound keeps the value exact and inside long long before
            // the cast.
            if (std::isfinite(v) && v == std::floor(v) && std::abs(v) < 1e15)
                return std::to_string(static_cast<long long>(v));
        }
        std::string text = value.dump();
        // Long values are cut to 40 characters: the first 37 of the dump, then three dots.
        if (text.size() > 40) text = text.substr(0, 37) + "...";
        return text;
    }

private:
    const SceneSource& source_;
};

int ViewType(const json& value, const Checker& check)
{
    const std::string field = "viewport.type";
    const char* known = "use top, bottom, back, front, right, left, perspective or camera (1 to 7, or 9)";
    // Returns a view number for a name or a whole number; a float such as 3.0 is not
    // is_number_integer and falls through to the last message.
    if (value.is_string()) {
        const int type = ViewTypeFromName(value.get<std::string>());
        // ViewTypeFromName gives 0 for a name it doesn't know, which fails here.
        if (!type) check.fail(field, "unknown view type " + Checker::Shown(value) + "; " + known);
        return type;
    }
    if (value.is_number_integer()) {
        const int64_t type = value.get<int64_t>();
        // The range test runs on the 64-bit value first, so a huge number fails before the
        // narrowing cast reaches IsKnownView.
        if (type < 1 || type > 9 || !IsKnownView(static_cast<int>(type)))
            check.fail(field, "unknown view type " + Checker::Shown(value) + "; " + known);
        return static_cast<int>(type);
    }
    // fail never returns, so no return statement is needed after it.
    check.fail(field, "should be a view name or number, not " + Checker::Shown(value));
}

std::string Stem(const std::string& mesh)
{
    // builtin:torus yields torus, and a file path yields its stem through FileStem.
    if (mesh.starts_with(kBuiltinPrefix)) return mesh.substr(kBuiltinPrefix.size());
    return FileStem(mesh);
}

}  // namespace

namespace {

// "file:line: not a JSON scene (column c): what" from the library's
// "[json.exception.parse_error.101] parse error at line l, column c: what".
std::string ParseErrorLine(const std::string& shown, std::string why)
{
    // Drops the library's bracketed exception tag, if present, before matching the position text.
    if (const auto end = why.find("] "); why.starts_with("[json.") && end != std::string::npos)
        why = why.substr(end + 2);
    unsigned long line = 0, column = 0;
    int used = 0;
    if (std::sscanf(why.c_str(), "parse error at line %lu, column %lu: %n", &line, &column, &used) == 2 && used > 0)
        return shown + ":" + std::to_string(line) + ": not a JSON scene (column " + std::to_string(column) +
               "): " + why.substr(static_cast<size_t>(used));
    return shown + ": not a JSON scene: " + why;
}

}  // namespace

namespace {

// Stops at the top-level "asset" key; everything else is passed over.
struct GltfAssetSeeker : nlohmann::json_sax<json> {
    // Counts open objects and arrays, so a key seen at depth 1 belongs to the outermost object,
    // while keys of nested objects sit at depth 2 or more.
    int depth = 0;
    bool found = false;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return ++depth, true; }
    bool end_object() override { return --depth, true; }
    bool start_array(std::size_t) override { return ++depth, true; }
    bool end_array() override { return --depth, true; }
    bool key(string_t& name) override
    {
        found = depth == 1 && name == "asset";
        // Returning false stops the parse at once, leaving found true.
        return !found;
    }
    // Stops the scan on malformed text without an exception; found can only be false at that
    // point, because the scan ends as soon as asset is seen.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

}  // namespace

bool IsGltfDocument(std::string_view text)
{
    GltfAssetSeeker seeker;
    // With strict set to false, text after the first value is not an error; the result reads only
    // found and ignores what sax_parse returns.
    json::sax_parse(text, &seeker, json::input_format_t::json, false);
    return seeker.found;
}

nlohmann::json ReadSceneDocument(const std::filesystem::path& file, std::string_view text)
{
    const std::string shown = file.string();
    json doc;
    // A scene nests four deep (objects, an object, its parentMatrix, a row).
    // Far deeper nesting is refused while reading: writing the document out
    // again, in an error line or as the scene file, recurses once per level.
    constexpr int kMaxDepth = 64;
    // The callback sees each parse event with its nesting depth and throws at the first list or
    // object opened at depth 64 or more; returning true keeps every value.
    const auto shallow = [&](int depth, json::parse_event_t event, const json&) {
        if (depth >= kMaxDepth && (event == json::parse_event_t::object_start || event == json::parse_event_t::array_start))
            throw Error(shown + ": not a JSON scene: lists and objects nested more than " + std::to_string(kMaxDepth) +
                        " deep");
        return true;
    };
    try {
        doc = json::parse(text, shallow);
    } catch (const json::exception& e) {  // a syntax error, or a number beyond double's range
        // ParseErrorLine reshapes the library's message into the file:line form.
        throw Error(ParseErrorLine(shown, e.what()));
    }
    const std::filesystem::path folder = file.parent_path();
    // Rebases item[key] on the scene file's folder: for scenes/a.json, the mesh ../meshes/t.obj
    // becomes meshes/t.obj after lexical normalisation. Entries that aren't objects, lack the key,
    // hold a non-string or empty path, or name a builtin mesh or an absolute path are left as they
    // are, for ParseScene to judge.
    const auto fromFolder = [&](json& list, const char* key) {
        for (json& item : list) {
            if (!item.is_object() || !item.contains(key) || !item[key].is_string()) continue;
            const std::string path = item[key].get<std::string>();
            if (path.empty() || path.starts_with(kBuiltinPrefix) || PathFromUtf8(path).is_absolute()) continue;
            item[key] = Utf8((folder / PathFromUtf8(path)).lexically_normal());
        }
    };
    // Only lists of the expected shape are rebased; any other shape is left for ParseScene to
    // report by its field name.
    if (doc.is_object() && doc.contains("objects") && doc["objects"].is_array()) fromFolder(doc["objects"], "mesh");
    if (doc.is_object() && doc.contains("projections") && doc["projections"].is_array())
        fromFolder(doc["projections"], "painting");
    return doc;
}

nlohmann::json DefaultSceneDocument()
{
    // Returned as a document rather than a Scene, so command-line overrides and ParseScene treat
    // it exactly like a file that was read.
    return json::parse(R"({
  "frameWidth": 1280,
  "frameHeight": 720,
  "camera": {"position": [0, 1.3, -5.3], "rotation": [0, 14, 0], "fov": 50},
  "objects": [
    {"name": "torus", "mesh": "builtin:torus", "position": [0, 0, 0], "rotation": [35, -25, 0], "scale": 1}
  ],
  "selection": ["torus"],
  "viewport": {"type": "camera", "width": 960, "height": 640}
})");
}

Scene ParseScene(const nlohmann::json& doc, const SceneSource& source)
{
    const Checker check(source);
    // Unknown top-level keys fail before any field is read.
    check.onlyKeys(doc, "", {"frameWidth", "frameHeight", "camera", "objects", "selection", "viewport", "projections"});
    Scene scene;
    ViewSetup& view = scene.view;

    if (doc.contains("frameWidth")) view.frameWidth = check.size(doc["frameWidth"], "frameWidth", 1 << 20);
    if (doc.contains("frameHeight")) view.frameHeight = check.size(doc["frameHeight"], "frameHeight", 1 << 20);
    // The camera is read before the projections and the viewport eye, because both start from it.
    if (doc.contains("camera")) view.camera = check.eye(doc["camera"], "camera", view.camera);
    if (doc.contains("projections")) {
        const json& projections = doc["projections"];
        if (!projections.is_array())
            check.fail("projections", "should be a list of paintings, each {\"camera\": {...}, \"painting\": file}");
        for (size_t i = 0; i < projections.size(); ++i) {
            const std::string field = "projections[" + std::to_string(i) + "]";
            const json& p = projections[i];
            check.onlyKeys(p, field, {"camera", "painting"});
            // A non-string or empty painting is shown in the error, while a missing one gets a
            // hint instead.
            if (!p.contains("painting") || !p["painting"].is_string() || p["painting"].get<std::string>().empty())
                check.fail(field + ".painting",
                           p.contains("painting") ? "should be a picture file's name, not " + Checker::Shown(p["painting"])
                                                  : "missing; give the picture painted over the render from its camera");
            if (!p.contains("camera")) check.fail(field + ".camera", "missing; give the camera the painting was made from");
            // Each painting's camera fills its gaps from the scene camera.
            scene.projections.push_back({check.eye(p["camera"], field + ".camera", view.camera), p["painting"].get<std::string>()});
        }
    }

    if (!doc.contains("objects")) check.fail("objects", "missing; the scene needs at least one object");
    const json& objects = doc["objects"];
    if (!objects.is_array()) check.fail("objects", "should be a list of objects [...]");
    if (objects.empty()) check.fail("objects", "is empty; the scene needs at least one object");
    std::set<std::string> names;
    for (size_t i = 0; i < objects.size(); ++i) {
        const std::string field = "objects[" + std::to_string(i) + "]";
        const json& o = objects[i];
        check.onlyKeys(o, field, {"name", "mesh", "position", "rotation", "scale", "pivot", "parentMatrix", "layer"});
        SceneObject object;
        if (!o.contains("mesh")) check.fail(field + ".mesh", "missing; give a mesh file or builtin:torus");
        // A missing mesh has already failed above, so o["mesh"] is only read when the key is
        // present.
        if (!o["mesh"].is_string() || o["mesh"].get<std::string>().empty())
            check.fail(field + ".mesh", "should be a file name, not " + Checker::Shown(o["mesh"]));
        object.mesh = o["mesh"].get<std::string>();
        if (o.contains("layer")) {
            const json& layer = o["layer"];
            // A non-number becomes -1 so that the same range test rejects it; 2.5, -1 and 70000
            // all fail, while 3.0 passes as layer 3.
            const double number = layer.is_number() ? layer.get<double>() : -1.0;
            if (!layer.is_number() || number != std::floor(number) || number < 0 || number > 0xFFFF)
                check.fail(field + ".layer", "should be a layer number of the LWO file (0 to 65535), not " +
                                                 Checker::Shown(layer));
            object.layer = static_cast<int>(number);
        }
        if (o.contains("name")) {
            if (!o["name"].is_string() || o["name"].get<std::string>().empty())
                check.fail(field + ".name", "should be a non-empty text, not " + Checker::Shown(o["name"]));
            object.name = o["name"].get<std::string>();
        } else {
            // Without a name, the mesh's stem is used, with _i appended on a clash, so two
            // builtin:torus objects become torus and torus_1. An explicit name that equals an
            // earlier name still fails below.
            object.name = Stem(object.mesh);
            if (names.contains(object.name)) object.name += "_" + std::to_string(i);
        }
        if (!names.insert(object.name).second)
            check.fail(field + ".name", "\"" + object.name + "\" names another object too");
        if (o.contains("position")) object.transform.position = check.vec3(o["position"], field + ".position");
        if (o.contains("rotation")) object.transform.rotation = check.rotation(o["rotation"], field + ".rotation");
        if (o.contains("scale")) {
            const json& s = o["scale"];
            // A single number means a uniform scale. The braced list is evaluated left to right,
            // so check.number validates the value before it is copied into y and z.
            object.transform.scale = s.is_number() ? Vec3{check.number(s, field + ".scale"),
                                                                   s.get<double>(), s.get<double>()}
                                                   : check.vec3(s, field + ".scale");
            // Negative factors pass; only a zero on any axis fails.
            for (double v : object.transform.scale)
                if (v == 0) check.fail(field + ".scale", "a scale of 0 flattens the object; give a non-zero scale");
        }
        // What a LightWave scene gives beyond that: a pivot and the parents' matrix.
        if (o.contains("pivot")) object.transform.pivot = check.vec3(o["pivot"], field + ".pivot");
        if (o.contains("parentMatrix")) object.transform.parent = check.matrix34(o["parentMatrix"], field + ".parentMatrix");
        scene.objects.push_back(std::move(object));
    }

    if (doc.contains("selection")) {
        const json& selection = doc["selection"];
        if (!selection.is_array()) check.fail("selection", "should be a list of object names or indices");
        if (selection.empty()) check.fail("selection", "nothing is selected; name at least one object");
        for (size_t i = 0; i < selection.size(); ++i) {
            const std::string field = "selection[" + std::to_string(i) + "]";
            const json& s = selection[i];
            if (s.is_number_integer()) {
                const int64_t index = s.get<int64_t>();
                // Indices must lie between 0 and objects.size() - 1; duplicate entries are kept as
                // given.
                if (index < 0 || index >= static_cast<int64_t>(scene.objects.size()))
                    check.fail(field, "no object has index " + std::to_string(index) + " (there are " +
                                          std::to_string(scene.objects.size()) + ")");
                scene.selection.push_back(static_cast<size_t>(index));
            } else if (s.is_string()) {
                const std::string name = s.get<std::string>();
                size_t index = scene.objects.size();
                // Names are unique by this point, so at most one object matches; index stays at
                // objects.size() when none does.
                for (size_t k = 0; k < scene.objects.size(); ++k)
                    if (scene.objects[k].name == name) index = k;
                if (index == scene.objects.size()) {
                    std::string known;
                    for (const SceneObject& object : scene.objects)
                        known += (known.empty() ? "\"" : ", \"") + object.name + "\"";
                    check.fail(field, "no object is named \"" + name + "\"; the objects are " + known);
                }
                scene.selection.push_back(index);
            } else {
                // Floats such as 1.0 are not is_number_integer and fail here.
                check.fail(field, "should be an object name or index, not " + Checker::Shown(s));
            }
        }
    } else {
        // Without a selection the first object is selected, which keeps Scene::selection
        // non-empty.
        scene.selection = {0};
    }

    if (!doc.contains("viewport")) check.fail("viewport", "missing; give at least its type, width and height");
    const json& vp = doc["viewport"];
    check.onlyKeys(vp, "viewport", {"type", "width", "height", "eye", "center", "zoom"});
    if (!vp.contains("type")) check.fail("viewport.type", "missing; " "use top, bottom, back, front, right, left, perspective or camera");
    view.type = ViewType(vp["type"], check);
    if (!vp.contains("width")) check.fail("viewport.width", "missing");
    if (!vp.contains("height")) check.fail("viewport.height", "missing");
    // Both keys are known to be present by now, so a missing height fails before a bad width is
    // reported.
    view.width = check.size(vp["width"], "viewport.width", kMaxViewport);
    view.height = check.size(vp["height"], "viewport.height", kMaxViewport);
    // The perspective view starts from the camera's eye unless it has its own.
    view.eye = view.camera;
    // A viewport eye replaces only the members it gives, on top of the camera's.
    if (vp.contains("eye")) view.eye = check.eye(vp["eye"], "viewport.eye", view.eye);
    if (vp.contains("center")) {
        view.center = check.vec3(vp["center"], "viewport.center");
        scene.centerGiven = true;
    }
    if (vp.contains("zoom")) {
        view.zoom = check.number(vp["zoom"], "viewport.zoom");
        if (view.zoom <= 0) check.fail("viewport.zoom", Checker::Shown(vp["zoom"]) + " is not a zoom; give pixels per unit above 0");
        scene.zoomGiven = true;
    }
    return scene;
}

namespace {

// Writes value with nested lines indented by indent + 2 spaces. Each key of a non-empty object
// goes on its own line, as does each element of an array that holds any object or array; flat
// arrays stay on one line, as in "position": [0, 1.3, -5.3]. A parentMatrix therefore spreads its
// three rows over three lines, each row on one. Empty objects and scalars go through dump.
std::string SceneText(const json& value, int indent)
{
    const std::string pad(static_cast<size_t>(indent) + 2, ' ');
    if (value.is_object() && !value.empty()) {
        std::string out = "{\n";
        size_t i = 0;
        for (const auto& [key, item] : value.items())
            out += pad + json(key).dump() + ": " + SceneText(item, indent + 2) + (++i < value.size() ? ",\n" : "\n");
        return out + std::string(static_cast<size_t>(indent), ' ') + "}";
    }
    if (value.is_array() && std::any_of(value.begin(), value.end(), [](const json& v) { return v.is_structured(); })) {
        std::string out = "[\n";
        for (size_t i = 0; i < value.size(); ++i)
            out += pad + SceneText(value[i], indent + 2) + (i + 1 < value.size() ? ",\n" : "\n");
        return out + std::string(static_cast<size_t>(indent), ' ') + "]";
    }
    if (value.is_array()) {
        std::string out = "[";
        for (size_t i = 0; i < value.size(); ++i) out += (i ? ", " : "") + value[i].dump();
        return out + "]";
    }
    return value.dump();
}

}  // namespace

// The outer braces start at column 0.
std::string SceneDocumentText(const json& doc) { return SceneText(doc, 0); }

}  // namespace viewport_uv
