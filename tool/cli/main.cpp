// viewport-uv: runs the module's command on real meshes through the stand-in
// host and writes what it made: the object with its "viewport" map (LWO, OBJ,
// binary glTF), a CSV of the values, the UV layout and a projection check.
#include "common/error.hpp"
#include "common/utf8_path.hpp"
#include "job/job.hpp"
#include "lightwave/lwo_writer.hpp"
#include "lightwave/lws_import.hpp"
#include "output/mesh_export.hpp"
#include "obj/obj_writer.hpp"
#include "output/output_files.hpp"
#include "pictures/pictures.hpp"
#include "cli/progress.hpp"
#include "scene/scene.hpp"

#include "module_loader.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>
#endif

namespace viewport_uv {
namespace {

using nlohmann::json;

constexpr const char* kModuleFileName = "qelvo_Korsalind_64.p";
const std::vector<std::string> kAllOutputs = {"lwo", "obj", "glb", "csv", "layout", "check"};

struct Options {
    std::string scene;
    std::string module;
    std::string outputDir = "viewport-uv-out";
    std::vector<std::string> outputs;
    int layoutSize = 1024;
    bool describe = false;
    bool printScene = false;
    bool quiet = false;
    bool timings = false;
    bool inPlace = false;
    // Scene overrides.
    std::vector<std::string> meshes;
    std::vector<std::string> select;
    std::vector<double> position, rotation, scale;
    std::vector<double> cameraPosition, cameraRotation;
    std::optional<double> fov;
    std::vector<int> frame;
    std::string view;
    std::vector<int> viewport;
    std::vector<double> eyePosition, eyeRotation;
    std::optional<double> eyeFov;
    std::vector<double> center;
    std::optional<double> zoom;
    // LightWave scenes.
    std::optional<double> frameNumber;
    std::string contentFolder;
};

// The running program's own file.
std::filesystem::path ExecutableFile(std::error_code& ec)
{
#ifdef _WIN32
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (n == 0) {
            ec.assign(static_cast<int>(GetLastError()), std::system_category());
            return {};
        }
        if (n < name.size()) {
            name.resize(n);
            ec.clear();
            return std::filesystem::path(name);
        }
        name.resize(name.size() * 2);
    }
#else
    return std::filesystem::read_symlink("/proc/self/exe", ec);
#endif
}

// The module file: the flag, then QK_MODULE_FILE, then beside the executable
// (or one folder up, where the build puts it), then where it was built.
std::filesystem::path ModuleFile(const Options& options)
{
    if (!options.module.empty()) return PathFromUtf8(options.module);
#ifdef _WIN32
    if (const wchar_t* env = _wgetenv(L"QK_MODULE_FILE"); env && *env) return env;
#else
    if (const char* env = std::getenv("QK_MODULE_FILE"); env && *env) return env;
#endif
    std::error_code ec;
    const auto exe = ExecutableFile(ec);
    if (!ec)
        for (const auto& dir : {exe.parent_path(), exe.parent_path().parent_path()})
            if (std::filesystem::exists(dir / kModuleFileName, ec)) return dir / kModuleFileName;
    return QK_BUILT_MODULE_FILE;
}

// Sets doc[path...] = value and remembers which flag did it.
void Override(json& doc, SceneSource& source, const std::vector<std::string>& path, json value,
              const std::string& flag)
{
    json* at = &doc;
    std::string field;
    for (size_t i = 0; i < path.size(); ++i) {
        if (!at->is_object()) *at = json::object();
        at = &(*at)[path[i]];
        field += (i ? "." : "") + path[i];
    }
    *at = std::move(value);
    source.flags[field] = flag;
}

json SelectionValue(const std::string& text)
{
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) return std::stoll(text);
    return text;
}

void ApplyOverrides(json& doc, SceneSource& source, const Options& o)
{
    if (!doc.is_object()) return;  // the parser names the problem
    if (!o.meshes.empty()) {
        json objects = json::array();
        std::set<std::string> names;
        for (const std::string& file : o.meshes) {
            std::string name = FileStem(file);
            if (name.empty()) name = "object";
            while (!names.insert(name).second) name += "_" + std::to_string(names.size());
            objects.push_back({{"name", name}, {"mesh", file}});
        }
        Override(doc, source, {"objects"}, objects, "--mesh");
        doc.erase("selection");
    }
    if (!o.select.empty()) {
        json selection = json::array();
        for (const std::string& s : o.select) selection.push_back(SelectionValue(s));
        Override(doc, source, {"selection"}, selection, "--select");
    }
    if (!o.cameraPosition.empty()) Override(doc, source, {"camera", "position"}, o.cameraPosition, "--camera-position");
    if (!o.cameraRotation.empty()) Override(doc, source, {"camera", "rotation"}, o.cameraRotation, "--camera-rotation");
    if (o.fov) Override(doc, source, {"camera", "fov"}, *o.fov, "--fov");
    if (!o.frame.empty()) {
        Override(doc, source, {"frameWidth"}, o.frame[0], "--frame");
        Override(doc, source, {"frameHeight"}, o.frame[1], "--frame");
    }
    if (!o.view.empty()) {
        const json type = o.view.find_first_not_of("-0123456789") == std::string::npos ? json(std::stoll(o.view))
                                                                                         : json(o.view);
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

// --position, --rotation and --scale change the first selected object, as
// the parsed scene resolved the selection. Returns whether any was given.
bool ApplyObjectOverrides(json& doc, SceneSource& source, const Options& o, size_t target)
{
    if (o.position.empty() && o.rotation.empty() && o.scale.empty()) return false;
    json& object = doc["objects"][target];
    const std::string field = "objects[" + std::to_string(target) + "]";
    auto set = [&](const char* key, json value, const char* flag) {
        object[key] = std::move(value);
        source.flags[field + "." + key] = flag;
    };
    if (!o.position.empty()) set("position", o.position, "--position");
    if (!o.rotation.empty()) set("rotation", o.rotation, "--rotation");
    if (!o.scale.empty()) set("scale", o.scale.size() == 1 ? json(o.scale[0]) : json(o.scale), "--scale");
    return true;
}

// JSON with objects spread over lines and lists of plain values on one.
std::string SceneText(const json& value, int indent = 0)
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

// Help text in lines of at most `width` characters, the example on its own line.
std::string Wrap(const std::string& text, size_t width = 66)
{
    std::string body = text, example;
    if (const auto at = text.find(" Example: "); at != std::string::npos) {
        body = text.substr(0, at);
        example = text.substr(at + 1);
    }
    std::string out, line;
    std::istringstream words(body);
    for (std::string word; words >> word;) {
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    out += line;
    if (!example.empty()) out += "\n" + example;
    return out;
}

int Describe(const std::filesystem::path& file)
{
    if (!std::filesystem::exists(file)) throw Error(Utf8(file) + ": no such module file");
    try {
        standin::LoadedModule module(std::filesystem::absolute(file));
        const ModuleDescriptor& d = module.descriptor();
        std::printf("%s\n  sysSync 0x%08x  sysVersion %u  sysMachine 0x%x\n", Utf8(file).c_str(), d.sysSync,
                    d.sysVersion, d.sysMachine);
        for (const ServerRecord* s : module.servers()) std::printf("  server: %s / %s\n", s->className, s->name);
        module.start();
        std::printf("  startup: ok\n");
    } catch (const standin::LoadError& e) {
        throw Error(e.what());
    }
    return 0;
}

// Wall-clock time of each stage of a run, for --timings: each lap ends the
// stage named and starts the next.
class StageTimes {
public:
    using Clock = std::chrono::steady_clock;

    void lap(const char* stage)
    {
        const Clock::time_point now = Clock::now();
        stages_.emplace_back(stage, std::chrono::duration<double>(now - last_).count());
        last_ = now;
    }

    void print() const
    {
        double total = 0.0;
        for (const auto& stage : stages_) total += stage.second;
        std::fprintf(stderr, "viewport-uv: stage times (wall clock)\n");
        for (const auto& [name, seconds] : stages_)
            std::fprintf(stderr, "  %-6s %8.3f s %5.1f%%\n", name, seconds, total > 0.0 ? 100.0 * seconds / total : 0.0);
        std::fprintf(stderr, "  %-6s %8.3f s\n", "total", total);
    }

private:
    Clock::time_point last_ = Clock::now();
    std::vector<std::pair<const char*, double>> stages_;
};

int Run(const Options& options)
{
    StageTimes times;
    const std::filesystem::path moduleFile = ModuleFile(options);
    if (options.describe) return Describe(moduleFile);

    std::set<std::string> outputs(options.outputs.begin(), options.outputs.end());
    if (outputs.empty()) outputs.insert(kAllOutputs.begin(), kAllOutputs.end());

    SceneSource source;
    json doc;
    // A LightWave scene, or one named in the JSON scene, becomes a JSON
    // document first; the flags then change it like any other.
    std::vector<std::string> notes;
    LwoFilesRead objectFiles;  // read while importing a LightWave scene
    lws::ImportOptions lightwave;
    lightwave.frameNumber = options.frameNumber;
    if (!options.contentFolder.empty()) lightwave.contentFolder = PathFromUtf8(options.contentFolder);
    const std::filesystem::path sceneFile = PathFromUtf8(options.scene);
    if (options.scene.empty()) {
        source.name = "default scene";
        doc = DefaultSceneDocument();
    } else if (lws::IsLightWaveScene(sceneFile)) {
        source.name = options.scene;
        lws::ImportedScene imported = lws::ImportScene(sceneFile, lightwave);
        doc = std::move(imported.doc);
        notes = std::move(imported.notes);
        objectFiles = std::move(imported.objectFiles);
    } else {
        source.name = options.scene;
        lws::ImportedScene merged = lws::MergeLightWaveField(ReadSceneDocument(sceneFile), sceneFile, lightwave);
        doc = std::move(merged.doc);
        notes = std::move(merged.notes);
        objectFiles = std::move(merged.objectFiles);
    }
    if (notes.empty() && options.frameNumber)
        throw Error("--frame-number: the scene is not a LightWave scene; the flag picks a frame of one");
    if (notes.empty() && !options.contentFolder.empty())
        throw Error("--content-folder: the scene is not a LightWave scene; the flag says where its objects are");
    ApplyOverrides(doc, source, options);
    Scene scene = ParseScene(doc, source);
    if (ApplyObjectOverrides(doc, source, options, scene.selection.front())) scene = ParseScene(doc, source);
    if (options.printScene) {
        std::cout << SceneText(doc) << "\n";
        return 0;
    }

    Progress progress(Progress::Wanted(options.quiet));
    std::vector<MeshFile> meshes = LoadMeshes(
        scene,
        [&](const std::string& file, const char* stage, uint64_t done, uint64_t total) {
            std::string line = stage;
            line += ' ' + file + ": " + MegabytesOf(done, total);
            progress.show(std::move(line));
        },
        std::move(objectFiles));
    times.lap("read");
    const size_t points = meshes[scene.selection.front()].mesh.pointCount();
    progress.show("projecting " + std::to_string(points) + " points through the module");
    JobResult result = RunJob(scene, std::move(meshes), moduleFile);
    times.lap("run");
    const std::string base = SafeFileName(result.mesh.name);

    // The large text outputs stream into their temporary files (one stage
    // each); the others are made in memory (one stage each) and written with
    // the rest ("write"), where every file is renamed into place.
    OutputFiles files(PathFromUtf8(options.outputDir));
    files.replaceInputs = options.inPlace;
    if (!options.scene.empty()) files.protect(sceneFile, "the scene file");
    for (const SceneObject& object : scene.objects)
        if (!object.mesh.starts_with(kBuiltinPrefix)) files.protect(PathFromUtf8(object.mesh), "the object file");
    files.progress = [&](const std::string& name, uint64_t bytes) {
        progress.show("writing " + name + ": " + std::to_string(bytes >> 20) + " MB");
    };
    if (outputs.contains("lwo")) {
        // An LWO2 input comes back whole, the map added to the layer read.
        if (result.lwo)
            files.write(base + ".lwo", [&](ByteSink& out) {
                result.lwo->writeWithUVMap(result.lwoLayer, result.uvs, [&](std::string_view bytes) { out.put(bytes); });
            });
        else
            files.add(base + ".lwo", LwoBytes(result.mesh, &result.uvs));
        times.lap("lwo");
    }
    if (outputs.contains("obj")) {
        files.write(base + ".obj", [&](ByteSink& out) {
            if (result.objText) WriteObjWithMap(out, result.objText->text(), result.uvs);
            else WriteObj(out, result.mesh, result.uvs);
        });
        times.lap("obj");
    }
    if (outputs.contains("glb")) {
        files.add(base + ".glb", GlbBytes(result.mesh, result.uvs));
        times.lap("glb");
    }
    if (outputs.contains("csv")) {
        files.write(base + ".csv", [&](ByteSink& out) { WriteCsv(out, result.uvs); });
        times.lap("csv");
    }
    if (outputs.contains("layout")) {
        files.add(base + "_uv_layout.png", PngBytes(UvLayoutImage(result.mesh, result.uvs, options.layoutSize)));
        files.add(base + "_uv_layout.svg", UvLayoutSvg(result.mesh, result.uvs, options.layoutSize));
        times.lap("layout");
    }
    if (outputs.contains("check")) {
        files.add(base + "_check.png",
                  PngBytes(ProjectionCheckImage(result.mesh, result.world, result.uvs, *result.projection)));
        times.lap("check");
    }
    const auto written = files.commit();
    times.lap("write");
    progress.clear();
    if (options.timings) times.print();

    if (!options.quiet) {
        const ViewSetup& v = result.view;
        std::printf("viewport-uv: %s: %zu points, %zu polygons, map \"viewport\" written by %s\n",
                    result.mesh.name.c_str(), result.mesh.pointCount(), result.mesh.polygonCount(),
                    Utf8(moduleFile.filename()).c_str());
        std::printf("  viewport 0: %s view (%d), %d x %d", std::string(ViewTypeName(v.type)).c_str(), v.type,
                    v.width, v.height);
        if (v.type == standin::kViewCamera) std::printf(", render %d x %d", v.frameWidth, v.frameHeight);
        if (IsOrthographic(v.type))
            std::printf(", centre [%g, %g, %g], zoom %g", v.center[0], v.center[1], v.center[2], v.zoom);
        std::printf("\n");
        if (result.lwo) {
            const LwoFile::Layer& layer = result.lwo->layers()[result.lwoLayer];
            std::printf("  layer %d%s of %s, every point as stored; its LWO output is that file with the map added\n",
                        layer.number, layer.name.empty() ? "" : (" (\"" + layer.name + "\")").c_str(),
                        result.lwo->shown().c_str());
        }
        for (const std::string& note : notes) std::printf("  %s\n", note.c_str());
        if (result.outsideSquare) std::printf("  %zu points fall outside the unit square\n", result.outsideSquare);
        if (result.behindEye)
            std::printf("  %zu points lie at or behind the eye: their UVs are mirrored through the view centre\n",
                        result.behindEye);
        if (result.notFinite) std::printf("  %zu points got an infinite or NaN UV\n", result.notFinite);
        for (const auto& file : written) std::printf("  wrote %s\n", Utf8(file).c_str());
    }
    return 0;
}

}  // namespace
}  // namespace viewport_uv

#ifdef _WIN32
// The arguments as Windows has them, in UTF-16, turned into UTF-8 once: the
// narrow ones main() gets pass through the ANSI code page and lose every
// letter it lacks.
std::vector<std::string> Utf8Arguments()
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(static_cast<size_t>(bytes > 0 ? bytes - 1 : 0), '\0');
        if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), bytes, nullptr, nullptr);
        args.push_back(std::move(arg));
    }
    LocalFree(wide);
    return args;
}

// The console shows what the tool prints as UTF-8 for the length of the
// run; the code page it had is put back at the end.
void ConsoleInUtf8()
{
    static const UINT before = GetConsoleOutputCP();
    if (before == 0 || before == CP_UTF8) return;  // no console, or already
    SetConsoleOutputCP(CP_UTF8);
    std::atexit([] { SetConsoleOutputCP(before); });
}
#endif

int main(int argc, char** argv)
{
    using namespace viewport_uv;
#ifdef _WIN32
    ConsoleInUtf8();
    std::vector<std::string> utf8Arguments = Utf8Arguments();
    std::vector<char*> utf8Argv;
    for (std::string& a : utf8Arguments) utf8Argv.push_back(a.data());
    utf8Argv.push_back(nullptr);
    if (!utf8Arguments.empty()) {
        argc = static_cast<int>(utf8Arguments.size());
        argv = utf8Argv.data();
    }
#endif
    Options o;
    CLI::App app{
        "viewport-uv: runs the qelvo_Korsalind command on a mesh through the stand-in host and writes the\n"
        "object with its \"viewport\" UV map (LWO, OBJ, binary glTF), a CSV of the values, the UV layout\n"
        "(PNG, SVG) and a projection check picture. The UVs are the module's own: the tool loads\n"
        "qelvo_Korsalind_64.p through _mod_descrip as the host does and runs its command once.",
        "viewport-uv"};
    app.get_formatter()->column_width(34);
    // CLI11 takes /x for an option on Windows; a path such as /scenes/a.lws
    // must stay a path there too.
    app.allow_windows_style_options(false);

    app.add_option("scene", o.scene,
                   "Scene file: JSON (see the README) or a LightWave scene (.lws). Without one the built-in "
                   "default scene is used: a procedural torus seen through the camera. "
                   "Example: viewport-uv my-scene.json");
    app.add_option("-m,--module", o.module,
                   "Module file to run. Default: $QK_MODULE_FILE, else qelvo_Korsalind_64.p beside the "
                   "executable or one folder up. Example: -m build/default/qelvo_Korsalind_64.p");
    app.add_option("-o,--output-dir", o.outputDir,
                   "Folder for the outputs, made if missing. Example: -o out")
        ->capture_default_str();
    app.add_option("--outputs", o.outputs,
                   "Which outputs to write (default: all): lwo, obj, glb, csv, layout (PNG and SVG), check. "
                   "Example: --outputs obj,csv")
        ->delimiter(',')
        ->check(CLI::IsMember(kAllOutputs));
    app.add_option("--layout-size", o.layoutSize, "Side of the UV layout picture in pixels. Example: --layout-size 2048")
        ->capture_default_str()
        ->check(CLI::Range(16, 8192));
    app.add_flag("--describe", o.describe,
                 "Only list the module file's descriptor and servers, then stop. Example: --describe");
    app.add_flag("--print-scene", o.printScene,
                 "Print the scene as JSON after the flags below are applied, then stop; a start for a scene "
                 "file. Example: --print-scene > scene.json");
    app.add_flag("--in-place", o.inPlace,
                 "Let an output replace a file the run reads (the object or scene file); without it such "
                 "a run is refused. Example: -o . --in-place");
    app.add_flag("-q,--quiet", o.quiet, "Print nothing but errors. Example: -q");
    app.add_flag("--timings", o.timings,
                 "Print the wall-clock time of each stage (read, run, each output made, write) to standard "
                 "error. Example: --timings");

    const char* scene = "Scene overrides";
#ifdef QK_TOOL_ASSIMP
    const char* meshFormats = "OBJ, LWO, PLY, glTF/GLB, ...";
#else
    const char* meshFormats = "OBJ or LWO2; other formats need the Linux build";
#endif
    app.add_option("--mesh", o.meshes,
                   std::string("Replace the scene's objects by these mesh files (") + meshFormats +
                       "), one object each, named after the file; the first is selected unless --select says "
                       "otherwise. Example: --mesh statue.obj")
        ->group(scene);
    app.add_option("--select", o.select,
                   "Selected objects by name or index, first selected first; the module works on the first. "
                   "Example: --select statue")
        ->group(scene);
    app.add_option("--position", o.position, "Position of the first selected object. Example: --position 0 1 0")
        ->expected(3)->group(scene);
    app.add_option("--rotation", o.rotation,
                   "Rotation of the first selected object: heading pitch bank in degrees. Example: --rotation 45 0 0")
        ->expected(3)->group(scene);
    app.add_option("--scale", o.scale,
                   "Scale of the first selected object: one factor or x y z. Example: --scale 2")
        ->expected(1, 3)->group(scene);
    app.add_option("--camera-position", o.cameraPosition, "Camera position. Example: --camera-position 0 1.5 -5")
        ->expected(3)->group(scene);
    app.add_option("--camera-rotation", o.cameraRotation,
                   "Camera heading pitch bank in degrees (pitch > 0 looks down). Example: --camera-rotation 0 15 0")
        ->expected(3)->group(scene);
    app.add_option("--fov", o.fov,
                   "Camera's horizontal field of view in degrees, across the render frame's width. Example: --fov 40")
        ->group(scene);
    app.add_option("--frame", o.frame, "Render size frameWidth frameHeight in pixels. Example: --frame 1920 1080")
        ->expected(2)->group(scene);
    app.add_option("--view", o.view,
                   "View type of viewport 0: top, bottom, back, front, right, left (1-6, parallel), perspective "
                   "(7) or camera (9). Example: --view front")
        ->group(scene);
    app.add_option("--viewport", o.viewport, "Viewport 0's width and height in pixels. Example: --viewport 800 600")
        ->expected(2)->group(scene);
    app.add_option("--eye-position", o.eyePosition,
                   "Perspective view's eye position (default: the camera's). Example: --eye-position 3 2 -4")
        ->expected(3)->group(scene);
    app.add_option("--eye-rotation", o.eyeRotation,
                   "Perspective view's heading pitch bank in degrees. Example: --eye-rotation -30 20 0")
        ->expected(3)->group(scene);
    app.add_option("--eye-fov", o.eyeFov,
                   "Perspective view's horizontal field of view in degrees, across the viewport. Example: --eye-fov 60")
        ->group(scene);
    app.add_option("--center", o.center,
                   "Centre of an orthographic view, world position (default: the object's bounding-box centre). "
                   "Example: --center 0 0 0")
        ->expected(3)->group(scene);
    app.add_option("--zoom", o.zoom,
                   "Zoom of an orthographic view in pixels per world unit (default: fits the object). "
                   "Example: --zoom 250")
        ->group(scene);

    const char* lightwave = "LightWave scenes (.lws)";
    app.add_option("--frame-number", o.frameNumber,
                   "Frame of a LightWave scene whose motion is taken (default: the scene's first frame). "
                   "Example: --frame-number 24")
        ->group(lightwave);
    app.add_option("--content-folder", o.contentFolder,
                   "Folder that a LightWave scene's object paths are relative to (default: the scene file's "
                   "folder). Example: --content-folder ~/lw/content")
        ->group(lightwave);

    for (CLI::Option* option : app.get_options()) option->description(Wrap(option->get_description()));

    app.footer(
        "\nExamples:\n"
        "  viewport-uv -o out                          the default scene; writes out/torus.*\n"
        "  viewport-uv --mesh head.obj --view front    an OBJ seen from the front view, framed automatically\n"
        "  viewport-uv scene.json --frame 1080 1920    a scene file with a tall render\n"
        "  viewport-uv --print-scene > scene.json      the default scene as a start for your own\n"
        "Conventions: Layout's left-handed axes (+X right, +Y up, +Z forward); rotations are heading,\n"
        "pitch, bank in degrees, bank applied first; fields of view are horizontal. Errors are one line\n"
        "on stderr with a non-zero exit, and no output file is written then.");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "viewport-uv: error: %s (see --help)\n", e.what());
        return 2;
    }
    try {
        return Run(o);
    } catch (const Error& e) {
        std::fprintf(stderr, "viewport-uv: error: %s\n", e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "viewport-uv: error: %s\n", e.what());
    }
    return 1;
}
