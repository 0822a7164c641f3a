// viewport-uv: runs the module's command on real meshes through the stand-in
// host and writes what it made: the object with its "viewport" map (LWO, OBJ,
// binary glTF), a CSV of the values, the UV layout and a projection check.
//
// This file is the command line alone: it fills the options record and
// hands it to the run (run/run.hpp).
#include "run/outputs.hpp"
#include "run/run.hpp"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "common/windows_api.hpp"

namespace viewport_uv {
namespace {

// Help text in lines of at most `width` characters, the example on its own line.
std::string Wrap(const std::string& text, size_t width = 66)
{
    // Splits the text at the first " Example: ". The body is wrapped, while the example, minus its
    // leading space, goes untouched on a line of its own, so it can run past `width`. For "Folder
    // for the outputs, made if missing. Example: -o out" the body is "Folder for the outputs, made
    // if missing." and the example is "Example: -o out". Text without the marker is all body.
    std::string body = text, example;
    if (const auto at = text.find(" Example: "); at != std::string::npos) {
        body = text.substr(0, at);
        example = text.substr(at + 1);
    }
    std::string out, line;
    // Reading word by word collapses every run of spaces and line breaks in the body to a single
    // space.
    std::istringstream words(body);
    for (std::string word; words >> word;) {
        // Greedy fill: a word starts a new line when the line, plus a space, plus the word would
        // pass `width`. With width 66, a 60-character line and a 6-character word make 67, so the
        // word moves down. The empty-line test lets a word longer than `width` stand alone on a
        // line past the width.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    // The last line gets no trailing newline. An empty body gives an empty result, and the
    // example, if any, then starts with a newline.
    out += line;
    if (!example.empty()) out += "\n" + example;
    return out;
}

// Each option is bound to a field of `o`, which CLI11 fills during parse. capture_default_str
// shows the field's value at this moment as the default in the help, so `o` must already hold its
// defaults when this runs.
void AddRunOptions(CLI::App& app, Options& o)
{
    app.add_option("file", o.scene,
                   "An object (LWO, OBJ, glTF, ...), seen through a camera that frames it; or a LightWave "
                   "scene (.lws), seen through its render camera; or a scene file in JSON (--print-scene shows "
                   "one to start from). Without one: a built-in torus. Example: viewport-uv statue.lwo");
    app.add_option("-m,--module", o.module,
                   "The plug-in file to run. Default: qelvo_Korsalind_64.p beside viewport-uv or one folder "
                   "up (or where the environment variable QK_MODULE_FILE says). "
                   "Example: -m C:\\LightWave\\Plugins\\qelvo_Korsalind_64.p");
    app.add_option("-o,--output-dir", o.outputDir,
                   "Folder for the outputs, made if missing. Example: -o out")
        ->capture_default_str();
    // The delimiter splits one argument such as "obj,csv" into separate entries, and each entry
    // must be one of kOutputKinds or parsing fails.
    app.add_option("--outputs", o.outputs,
                   "Which outputs to write (default: all): lwo, obj, glb, csv, layout (PNG and SVG), check, "
                   "preview (with --image). "
                   "Example: --outputs obj,csv")
        ->delimiter(',')
        ->check(CLI::IsMember(kOutputKinds));
    // Both bounds are inclusive: 16 and 8192 are accepted, 15 and 8193 are refused.
    app.add_option("--layout-size", o.layoutSize, "Side of the UV layout picture in pixels. Example: --layout-size 2048")
        ->capture_default_str()
        ->check(CLI::Range(16, 8192));
    app.add_flag("--force-svg", o.forceSvg,
                 "Write the layout's SVG however many edges it has (past 500000 edges it is left out: no "
                 "viewer draws it at a usable speed). Example: --force-svg");
    app.add_flag("--describe", o.describe,
                 "Only check that the plug-in file loads, list the commands it offers, then stop. "
                 "Example: --describe");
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
}

// Every option here goes into the "Scene overrides" section of the help and into `o.overrides`.
// expected(3) demands exactly three values, and expected(1, 3) accepts from one to three.
void AddSceneOptions(CLI::App& app, Options& o)
{
    const char* group = "Scene overrides";
    const char* meshFormats = "OBJ, LWO, PLY, glTF/GLB, ...";
    app.add_option("--mesh", o.overrides.meshes,
                   std::string("Replace the scene's objects by these mesh files (") + meshFormats +
                       "), one object each, named after the file; the first is selected unless --select says "
                       "otherwise. Example: --mesh statue.obj")
        ->group(group);
    app.add_option("--select", o.overrides.select,
                   "Selected objects by name or index, first selected first; the module works on the first. "
                   "Example: --select statue")
        ->group(group);
    app.add_option("--position", o.overrides.position, "Position of the first selected object. Example: --position 0 1 0")
        ->expected(3)->group(group);
    app.add_option("--rotation", o.overrides.rotation,
                   "Rotation of the first selected object: heading pitch bank in degrees. Example: --rotation 45 0 0")
        ->expected(3)->group(group);
    // Two values pass as well as one or three, since expected(1, 3) is a range.
    app.add_option("--scale", o.overrides.scale,
                   "Scale of the first selected object: one factor or x y z. Example: --scale 2")
        ->expected(1, 3)->group(group);
    app.add_option("--camera-position", o.overrides.cameraPosition, "Camera position. Example: --camera-position 0 1.5 -5")
        ->expected(3)->group(group);
    app.add_option("--camera-rotation", o.overrides.cameraRotation,
                   "Camera heading pitch bank in degrees (pitch > 0 looks down). Example: --camera-rotation 0 15 0")
        ->expected(3)->group(group);
    app.add_option("--fov", o.overrides.fov,
                   "Camera's horizontal field of view in degrees, across the render frame's width. Example: --fov 40")
        ->group(group);
    // --frame was its name once; it stays as another.
    app.add_option("--render-size,--frame", o.overrides.frame,
                   "Render size: width and height in pixels. Example: --render-size 1920 1080")
        ->expected(1, 2)->group(group);
    app.add_option("--view", o.overrides.view,
                   "View type of viewport 0: top, bottom, back, front, right, left (1-6, parallel), perspective "
                   "(7) or camera (9). Example: --view front")
        ->group(group);
    app.add_option("--viewport", o.overrides.viewport, "Viewport 0's width and height in pixels. Example: --viewport 800 600")
        ->expected(2)->group(group);
    app.add_option("--eye-position", o.overrides.eyePosition,
                   "Perspective view's eye position (default: the camera's). Example: --eye-position 3 2 -4")
        ->expected(3)->group(group);
    app.add_option("--eye-rotation", o.overrides.eyeRotation,
                   "Perspective view's heading pitch bank in degrees. Example: --eye-rotation -30 20 0")
        ->expected(3)->group(group);
    app.add_option("--eye-fov", o.overrides.eyeFov,
                   "Perspective view's horizontal field of view in degrees, across the viewport. Example: --eye-fov 60")
        ->group(group);
    app.add_option("--center", o.overrides.center,
                   "Centre of an orthographic view, world position (default: the object's bounding-box centre). "
                   "Example: --center 0 0 0")
        ->expected(3)->group(group);
    app.add_option("--zoom", o.overrides.zoom,
                   "Zoom of an orthographic view in pixels per world unit (default: fits the object). "
                   "Example: --zoom 250")
        ->group(group);
}

void AddLightWaveOptions(CLI::App& app, Options& o)
{
    const char* group = "LightWave scenes (.lws)";
    // Unlike the other numeric flags, this one is left out of RefuseNonFiniteNumbers and checks
    // its whole text itself.
    app.add_option("--frame-number", o.frameNumber,
                   "Frame of a LightWave scene whose motion is taken (default: the frame Layout was on when the "
                   "scene was saved, else its first frame). Example: --frame-number 24")
        ->check(
            [](const std::string& text) -> std::string {
                // NaN passes any range check; a frame has to be a finite number of moderate size.
                char* end = nullptr;
                // strtod alone accepts "nan", "inf" and trailing junk, so each case is tested. The
                // value is refused if no character was consumed ("abc"), text is left over
                // ("24x"), the value is not finite, or its magnitude is past 1e9. "24" parses to
                // 24 with `end` on the terminator and passes, while "1e10" is refused.
                const double v = std::strtod(text.c_str(), &end);
                if (end == text.c_str() || *end != '\0' || !std::isfinite(v) || std::abs(v) > 1e9)
                    return "the frame should be a finite number between -1e9 and 1e9, not " + text;
                // An empty string is CLI11's sign that the value is valid.
                return {};
            },
            "FRAME")
        ->group(group);
    app.add_option("--camera", o.camera,
                   "Camera of a LightWave scene to look through, by name (default: the scene's current camera). "
                   "Example: --camera Tele")
        ->group(group);
    app.add_option("--content-folder", o.contentFolder,
                   "Folder that a LightWave scene's object paths are relative to (default: the scene file's "
                   "folder). Example: --content-folder ~/lw/content")
        ->group(group);
}

void AddVisibilityOptions(CLI::App& app, Options& o)
{
    const char* group = "What the camera sees";
    app.add_flag("--visibility", o.visibility,
                 "Also write the weight maps \"viewport_seen\" (1 where the point is in the frame, in front of "
                 "the eye and not hidden, else 0) and \"viewport_facing\" (the cosine between the point's normal "
                 "and the way to the eye, 0 facing away): LWO weight maps, GLB attributes, CSV columns. "
                 "Example: --visibility")
        ->group(group);
    // Only "selected" and "all" are accepted. capture_default_str shows the field's starting value
    // in the help.
    app.add_option("--occluders", o.occluders,
                   "What hides points: the selected object's own polygons, or all objects of the scene. "
                   "Example: --occluders all")
        ->capture_default_str()
        ->check(CLI::IsMember({"selected", "all"}))
        ->group(group);
    app.add_option("--image", o.image,
                   "A painting over the camera's render (PNG or JPEG): the GLB carries it as the texture on the "
                   "\"viewport\" map, and two previews show it on the object, from the camera and from a "
                   "second eye with what the camera missed tinted. Example: --image painted.png")
        ->group(group);
    // Two values also pass parsing, as expected(1, 3) allows them, though the help text names only
    // the one- and three-value forms.
    app.add_option("--preview-from", o.previewFrom,
                   "The second preview's eye: degrees around the object's vertical axis from the camera, at the "
                   "camera's distance (default 35), or a position x y z looking at the object. "
                   "Example: --preview-from -60")
        ->expected(1, 3)
        ->group(group);
}

void AddBakeOptions(CLI::App& app, Options& o)
{
    const char* group = "Baking the painting";
    // The size is refused unless it lies from 1 to 16384 texels, both ends included.
    app.add_option("--bake", o.bakeSize,
                   "Bake the painting (--image) into the object's own UV map: NAME_baked.png, SIZE texels a side, "
                   "each texel the painting where the camera sees it (alpha: how squarely), and NAME_bake_check.png "
                   "showing which texels no painting sees. Example: --bake 2048")
        ->check(CLI::Range(1, 16384))
        ->group(group);
    app.add_option("--uv-map", o.uvMap,
                   "The object's UV map to bake into, by name (an OBJ's is \"vt\"); default its first other than "
                   "\"viewport\". Example: --uv-map skin")
        ->group(group);
    // A range from 0.0 to 64.0, inclusive. RefuseNonFiniteNumbers later adds its finite check to
    // this flag on top of this range.
    app.add_option("--bake-power", o.bakePower,
                   "A painting's weight is the facing cosine to this power, times the painting's alpha. "
                   "Example: --bake-power 4")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 64.0))
        ->group(group);
    app.add_flag("--bake-best", o.bakeBest,
                 "Each texel from the painting that weighs most there alone, not the weighted mean. "
                 "Example: --bake-best")
        ->group(group);
    // From 0 to 1024 texels, inclusive. Its default is shown in the help from the field's current
    // value.
    app.add_option("--bake-padding", o.bakePadding,
                   "Texels carried past each UV island's border, so filtering doesn't pull in the background. "
                   "Example: --bake-padding 8")
        ->capture_default_str()
        ->check(CLI::Range(0, 1024))
        ->group(group);
    app.add_option("--paint", o.paints,
                   "Another painting for the bake, over the render of a frame of a LightWave scene (and of one of "
                   "its cameras): FRAME or FRAME:CAMERA, then the file; as often as there are paintings. Each is "
                   "laid through its frame's camera; where several see a texel, they are blended by how squarely "
                   "each sees it. Example: --paint 48 shot48.png --paint 1:Tele close1.png")
        ->group(group);
    app.add_option("--bake-onto", o.bakeOnto,
                   "The object's texture (PNG or JPEG) to lay the bake over: the painting where seen, the texture "
                   "elsewhere; the bake takes its size. Example: --bake-onto statue_color.png")
        ->group(group);
}

// Every number a flag takes is a finite one: NaN and the infinities pass
// through every range check, so they are refused first, with the flag named.
// (--frame-number checks itself, range included.)
void RefuseNonFiniteNumbers(CLI::App& app)
{
    // The validator sees each value as text. A value that does not parse as a double passes here,
    // so CLI11's own conversion reports it later, while "nan" or "inf" does parse and is refused.
    const CLI::Validator finite(
        [](std::string& text) -> std::string {
            double value = 0;
            if (!CLI::detail::lexical_cast(text, value)) return {};  // not a number: CLI11 says so itself
            return std::isfinite(value) ? std::string() : "\"" + text + "\" is not a finite number";
        },
        "", "finite");
    // get_option throws for a name that was never added, so this must run after the Add...Options
    // functions, and each name here must match one of theirs. --frame-number is absent because its
    // own check already refuses non-finite values.
    for (const char* name : {"--position", "--rotation", "--scale", "--camera-position", "--camera-rotation", "--fov",
                             "--eye-position", "--eye-rotation", "--eye-fov", "--center", "--zoom", "--preview-from", "--bake-power"})
        app.get_option(name)->check(finite);
}

void AddHelp(CLI::App& app)
{
    // Must run after every option is added. Each description present now is rewrapped to 66
    // columns, and an option added later would keep its unwrapped text.
    for (CLI::Option* option : app.get_options()) option->description(Wrap(option->get_description()));

    // The footer's lines are laid out by hand and do not pass through Wrap.
    app.footer(
        "\nExamples:\n"
        "  viewport-uv statue.lwo -o out               the object, framed by the camera; writes out/statue.*\n"
        "  viewport-uv shot.lws --frame-number 24      a LightWave scene through its camera at frame 24\n"
        "  viewport-uv head.obj --view front           an OBJ seen from the front view, framed automatically\n"
        "  viewport-uv scene.json --render-size 1080 1920   a scene file with a tall render\n"
        "  viewport-uv --print-scene > scene.json      the built-in scene as a start for your own\n"
        "Conventions: Layout's left-handed axes (+X right, +Y up, +Z forward); rotations are heading,\n"
        "pitch, bank in degrees, bank applied first; fields of view are horizontal. Errors are one line\n"
        "on stderr with a non-zero exit, and no output file is written then.");
}

#ifdef _WIN32
std::string Utf8FromWide(const wchar_t* wide)
{
    // With length -1 the input is read up to its terminator, and the returned size counts that
    // terminator, so the string is made one byte shorter. For L"é" the call gives 3, and the
    // string holds the 2 UTF-8 bytes. A failure returns 0 and gives an empty string.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(bytes > 0 ? bytes - 1 : 0), '\0');
    // The second call runs only when there is at least one byte to convert, since an empty input
    // gives bytes == 1. It writes the terminator too, into the slot std::string keeps past its
    // last character.
    if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), bytes, nullptr, nullptr);
    return text;
}

// The console shows what the tool prints as UTF-8 for the length of the
// run; the code page it had is put back at the end.
UINT consoleCodePage = 0;

void ConsoleInUtf8()
{
    // The old code page is kept in a global because the atexit handler is a captureless lambda,
    // which can reach only globals.
    consoleCodePage = GetConsoleOutputCP();
    if (consoleCodePage == 0 || consoleCodePage == CP_UTF8) return;  // no console, or already
    SetConsoleOutputCP(CP_UTF8);
    // The handler runs on normal exit, including the return from wmain, so the console gets its
    // code page back after the last output.
    std::atexit([] { SetConsoleOutputCP(consoleCodePage); });
}
#endif

// argv in UTF-8 (on Windows, as wmain turned it).
int Main(int argc, char** argv)
{
    // Default-constructed before any option is bound, so the defaults that capture_default_str
    // shows are those of Options itself.
    Options o;
    CLI::App app{
        "viewport-uv: runs the qelvo_Korsalind plug-in's command outside LightWave Layout, on an object\n"
        "or a scene, and writes the object with its \"viewport\" UV map (LWO, OBJ, binary glTF), a CSV\n"
        "of the values, the UV layout (PNG, SVG) and a picture to check the map by. The UVs are the\n"
        "plug-in's own: the tool loads qelvo_Korsalind_64.p as Layout does and runs its command once.",
        "viewport-uv"};
    // Sets the width of the help's column of option names, beside which the wrapped descriptions
    // stand.
    app.get_formatter()->column_width(34);
    // CLI11 takes /x for an option on Windows; a path such as /scenes/a.lws
    // must stay a path there too.
    app.allow_windows_style_options(false);
    // Order matters. Every option must exist before RefuseNonFiniteNumbers looks options up by
    // name and before AddHelp rewraps their descriptions.
    AddRunOptions(app, o);
    AddSceneOptions(app, o);
    AddLightWaveOptions(app, o);
    AddVisibilityOptions(app, o);
    AddBakeOptions(app, o);
    RefuseNonFiniteNumbers(app);
    AddHelp(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Usage errors exit with 2, and failures of the run itself exit with 1 below.
        std::fprintf(stderr, "viewport-uv: error: %s (see --help)\n", e.what());
        return 2;
    }
    // --render-size accepts one value or two, so a lone value arrives here and is refused with a
    // hint toward --frame-number. For example, `--frame 24` under the flag's other name gives
    // frame = {24}, and the message suggests --frame-number 24.
    if (o.overrides.frame.size() == 1) {
        std::fprintf(stderr,
                     "viewport-uv: error: --render-size takes a width and a height, as --render-size 1920 1080; "
                     "for the frame of a LightWave scene's animation, give --frame-number %d (see --help)\n",
                     o.overrides.frame[0]);
        return 2;
    }
    try {
        // When Run returns, its result is the exit code. Any std::exception it throws becomes one
        // line on stderr and exit code 1.
        return Run(o);
    } catch (const std::exception& e) {  // Error's one line, or the library's
        std::fprintf(stderr, "viewport-uv: error: %s\n", e.what());
    }
    // Reached only after an exception was caught and reported.
    return 1;
}

}  // namespace
}  // namespace viewport_uv

#ifdef _WIN32
// The arguments as Windows has them, in UTF-16, turned into UTF-8 once: the
// narrow ones main() would get pass through the ANSI code page and lose
// every letter it lacks.
int wmain(int argc, wchar_t** wargv)
{
    // Switched before anything is printed, so help and errors already appear in UTF-8.
    viewport_uv::ConsoleInUtf8();
    std::vector<std::string> args;
    // `args` owns the converted strings and outlives the call to Main, so the pointers gathered in
    // `argv` stay valid throughout.
    for (int i = 0; i < argc; ++i) args.push_back(viewport_uv::Utf8FromWide(wargv[i]));
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // A null entry after the last argument, as a C main's argv has at argv[argc]. argc itself is
    // passed unchanged.
    argv.push_back(nullptr);
    return viewport_uv::Main(argc, argv.data());
}
#else
int main(int argc, char** argv)
{
#ifdef __GLIBC__
    // glibc raises the size from which blocks get pages of their own to the
    // largest block freed so far (up to 32 MiB); smaller ones then come from
    // the heap, and what is freed of them stays with the process. Each stage
    // frees what the one before it needed (file pieces, meshes, pictures):
    // at the fixed size they go back to the system, and the peak is the
    // largest stage's, not its sum with what came before (a million points:
    // 207 -> 164 MB).
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    // On other systems the arguments are passed on as the system gives them, taken to be UTF-8.
    return viewport_uv::Main(argc, argv);
}
#endif
