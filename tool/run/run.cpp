/*
 * Carries one run from its options to the files it writes. It finds the module, reads the scene
 * and meshes while the painting decodes on another thread, and checks flags that only make sense
 * together. It then runs the selected object through the module with RunJob, indexing what hides
 * points alongside that run. From the result it derives the visibility maps and, when baking,
 * collects paintings: the run's own, plus reruns of the scene at other frames or through cameras
 * the scene lists. BakePaintings turns those paintings into a texture on the object's own UV map.
 * RunOutputs is opened before the module runs, and its write makes and commits every output at the
 * end.
 */
#include "run/run.hpp"

#include "common/utf8_path.hpp"
#include "job/job.hpp"
#include "run/module_file.hpp"
#include "run/outputs.hpp"
#include "run/progress.hpp"
#include "run/scene_source.hpp"
#include "run/stage_times.hpp"
#include "run/summary.hpp"

#include "bake/bake.hpp"
#include "bake/own_uvs.hpp"
#include "common/error.hpp"
#include "pictures/painting.hpp"
#include "visibility/visibility.hpp"

#include <algorithm>
#include <charconv>
#include <memory>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <future>
#include <optional>

namespace viewport_uv {

namespace {

// Every object's mesh, the progress line told how far each file got.
std::vector<MeshFile> ReadMeshes(SceneInput& in, Progress& progress, size_t texCoordsOf = SIZE_MAX)
{
    // Each callback replaces the progress line with the stage, the file and the megabytes read so
    // far; texCoordsOf is SIZE_MAX (the default) unless the run bakes.
    return LoadMeshes(
        in.scene,
        [&](const std::string& file, const char* stage, uint64_t done, uint64_t total) {
            std::string line = stage;
            line += ' ' + file + ": " + MegabytesOf(done, total);
            progress.show(std::move(line));
        },
        std::move(in.objectFiles), texCoordsOf);
}

// Flags that only mean something beside others.
void CheckVisibilityOptions(const Options& options, const Scene& scene)
{
    // Only these two words are accepted, and the check runs before any mesh is read.
    if (options.occluders != "selected" && options.occluders != "all")
        throw Error("--occluders: \"" + options.occluders + "\" is neither \"selected\" nor \"all\"");
    // "all" is refused only when nothing would use occlusion: no visibility, no --image, no
    // --paint and no scene projections.
    if (options.occluders == "all" && !options.visibility && options.image.empty() && options.paints.empty() &&
        scene.projections.empty())
        throw Error("--occluders: says what hides points for --visibility or --image; neither was given");
    if (!options.previewFrom.empty() && options.image.empty())
        throw Error("--preview-from: places the eye of the painting's second preview; give the painting with --image");
    // One number means degrees around the object and three mean a position; two is rejected here.
    if (options.previewFrom.size() == 2)
        throw Error("--preview-from: takes one number (degrees around) or three (a position x y z)");
    // A NaN or infinity would otherwise reach the placement of the preview eye.
    for (double v : options.previewFrom)
        if (!std::isfinite(v)) throw Error("--preview-from: not a finite number");
}

// The files the run reads, which no output may replace (unless --in-place).
RunInputs InputsOf(const Options& options, const SceneInput& in)
{
    // Each path is paired with the words used when an output would replace it.
    RunInputs inputs;
    inputs.replace = options.inPlace;
    if (!options.scene.empty()) inputs.files.emplace_back(PathFromUtf8(options.scene), "the scene file");
    for (const SceneObject& object : in.scene.objects)
        if (!object.mesh.starts_with(kBuiltinPrefix)) inputs.files.emplace_back(PathFromUtf8(object.mesh), "the object file");
    if (!options.image.empty()) inputs.files.emplace_back(PathFromUtf8(options.image), "the painting");
    for (const auto& paint : options.paints) inputs.files.emplace_back(PathFromUtf8(paint.second), "a painting");
    for (const ScenePainting& projection : in.scene.projections)
        inputs.files.emplace_back(PathFromUtf8(projection.painting), "a painting");
    if (!options.bakeOnto.empty()) inputs.files.emplace_back(PathFromUtf8(options.bakeOnto), "the texture baked onto");
    return inputs;
}

// Either a size or a texture to lay the bake over is enough to ask for a bake.
bool Baking(const Options& options) { return options.bakeSize > 0 || !options.bakeOnto.empty(); }

void CheckBakeOptions(const Options& options, const Scene& scene)
{
    const bool baking = Baking(options);
    // A bake needs at least one painting, from --image, --paint or the scene's projections.
    if (baking && options.image.empty() && options.paints.empty() && scene.projections.empty())
        throw Error(std::string(options.bakeSize > 0 ? "--bake" : "--bake-onto") +
                    ": bakes the painting; give it with --image (or several with --paint)");
    // The flag named in the error is chosen in this order: --paint, then --uv-map when it is set,
    // otherwise --bake-best.
    if (!baking && (!options.uvMap.empty() || options.bakeBest || !options.paints.empty()))
        throw Error(std::string(!options.paints.empty() ? "--paint"
                                : options.uvMap.empty() ? "--bake-best"
                                                        : "--uv-map") +
                    ": says how to bake; give --bake SIZE or --bake-onto");
}

// --paint's first value: "48" or "48:Tele" (the camera's name may hold a colon).
struct PaintedWhen {
    double frame = 0;
    std::optional<std::string> camera;
};

PaintedWhen ParsePaintedWhen(const std::string& text)
{
    // Splits at the first colon only, so "48:Cam:A" gives frame 48 and camera "Cam:A".
    const size_t colon = text.find(':');
    const std::string frame = text.substr(0, colon);
    PaintedWhen when;
    // from_chars must use up the whole frame text, so "48x" and " 48" fail; frames beyond a
    // magnitude of 1e9 are refused as well.
    const auto [end, error] = std::from_chars(frame.data(), frame.data() + frame.size(), when.frame);
    if (frame.empty() || error != std::errc() || end != frame.data() + frame.size() || !std::isfinite(when.frame) ||
        std::abs(when.frame) > 1e9)
        throw Error("--paint: \"" + text + "\" is not a frame, or a frame and a camera (48, or 48:Tele)");
    // Without a colon the camera stays unset, so the run's own --camera choice is kept.
    if (colon != std::string::npos) {
        when.camera = text.substr(colon + 1);
        if (when.camera->empty()) throw Error("--paint: \"" + text + "\" names no camera after the colon");
    }
    return when;
}

std::string FrameText(double frame)
{
    char text[32];
    // %g drops trailing zeros: 48 prints as "48" and 12.5 as "12.5".
    std::snprintf(text, sizeof text, "%g", frame);
    return text;
}

// What may hide points in a job's view: its object, and the others when kept.
OcclusionIndex OcclusionOf(const JobResult& job)
{
    // The job's own object comes first; otherMeshes and otherWorld are paired by index.
    std::vector<OccluderMesh> occluders{{&job.mesh, job.world}};
    for (size_t i = 0; i < job.otherMeshes.size(); ++i) occluders.push_back({&job.otherMeshes[i], job.otherWorld[i]});
    return OcclusionIndex(*job.projection, std::move(occluders));
}

// A painting for the bake and the view it was painted over: the run's own,
// or the scene again at another frame (and camera), run through the module
// as the run's own view was.
struct PaintedView {
    std::string file;
    std::string where;  // for the summary; empty: the run's own view
    std::optional<Painting> own;       // read for the bake alone
    const Painting* painting = nullptr;
    std::optional<JobResult> job;
    std::optional<OcclusionIndex> occlusion;
};

// The painting `file` read, and the scene run through the module as it
// was painted, for `where`.
std::unique_ptr<PaintedView> PaintedOver(SceneInput& scene, const std::string& file, std::string where,
                                         const std::filesystem::path& moduleFile, const Options& options,
                                         Progress& progress)
{
    // Kept behind a pointer because painting points into own, so the view must not move once it is
    // filled.
    auto view = std::make_unique<PaintedView>();
    view->file = file;
    view->where = std::move(where);
    view->own = ReadPainting(PathFromUtf8(file));
    view->painting = &*view->own;
    progress.show("projecting the object at " + view->where + " for " + file);
    // The meshes are read again for this scene, and the run's occluder choice is used again.
    view->job = RunJob(scene.scene, ReadMeshes(scene, progress), moduleFile, options.occluders == "all");
    return view;
}

std::unique_ptr<PaintedView> PaintedAt(const Options& options, const SceneInput& in, const std::string& whenText,
                                       const std::string& file, const std::filesystem::path& moduleFile,
                                       const JobResult& result, Progress& progress)
{
    const PaintedWhen when = ParsePaintedWhen(whenText);
    // Only a scene of the kind with frames and cameras can be run again at another frame.
    if (!in.lightwave)
        throw Error("--paint: the scene is not a LightWave scene, which alone has frames and cameras to paint from; "
                    "give its one painting with --image (a JSON scene lists more under \"projections\")");
    // A copy of the options with only the frame and camera changed; ReadSceneInput builds the
    // scene again from it.
    Options at = options;
    at.frameNumber = when.frame;
    if (when.camera) at.camera = when.camera;
    SceneInput scene = ReadSceneInput(at);
    auto view = PaintedOver(scene, file,
                            "frame " + FrameText(when.frame) + (when.camera ? ", camera " + *when.camera : std::string()),
                            moduleFile, options, progress);
    const JobResult& job = *view->job;
    // The painted view must cover the same object, so its point and polygon counts must equal the
    // run's mesh.
    if (job.mesh.pointCount() != result.mesh.pointCount() || job.mesh.polygonCount() != result.mesh.polygonCount())
        throw Error("--paint " + whenText + ": the object at that frame is another mesh (" +
                    std::to_string(job.mesh.pointCount()) + " points, not " + std::to_string(result.mesh.pointCount()) +
                    ")");
    // Occlusion comes from this job's own projection, the view the painting was made over, not
    // from the run's view.
    view->occlusion.emplace(OcclusionOf(job));
    return view;
}

// A painting the scene file lists with its own camera: the scene run again
// through that camera.
std::unique_ptr<PaintedView> PaintedThrough(const SceneInput& in, size_t index, const std::filesystem::path& moduleFile,
                                            const Options& options, const JobResult& result, Progress& progress)
{
    const ScenePainting& projection = in.scene.projections[index];
    // A copy of the scene with its view switched to a camera view through the projection's camera.
    SceneInput again = in;
    again.scene.view.camera = projection.camera;
    again.scene.view.type = standin::kViewCamera;
    auto view = PaintedOver(again, projection.painting, "projection " + std::to_string(index + 1) + " of the scene",
                            moduleFile, options, progress);
    const JobResult& job = *view->job;
    // Only the point count is compared here.
    if (job.mesh.pointCount() != result.mesh.pointCount())
        throw Error("projections[" + std::to_string(index) + "]: the object read again is another mesh");
    view->occlusion.emplace(OcclusionOf(job));
    return view;
}

// The texture, the check picture and what the summary says of them.
struct BakeOutput {
    BakeResult texture;
    std::optional<Painting> under;  // --bake-onto's texture
    bool sixteenBit = false;  // a painting (or the texture under) has 16 bits a channel
    // The own map baked into: the mesh's, or one read for the bake.
    const CornerUVMap* uvs = nullptr;
    std::unique_ptr<const CornerUVMap> readMap;
    std::string summary;
};

BakeOutput BakePaintings(const Options& options, const JobResult& result,
                         const std::vector<std::unique_ptr<PaintedView>>& painted, const OcclusionIndex* occlusion)
{
    // An OBJ's vt were kept as it was read (ReadMeshes), an Assimp format's
    // UV channel always is; an LWO's maps are read from the file here, and
    // the one baked into is kept (the GLB and LWO carry it).
    const CornerUVMap* picked = nullptr;
    std::unique_ptr<const CornerUVMap> readMap;
    // Picks from the mesh's own maps when it has any, or when there is neither OBJ text nor an LWO
    // to read maps from; otherwise reads the maps from the file.
    if (!result.mesh.uvMaps.empty() || (result.objText == nullptr && result.lwo == nullptr)) {
        picked = &PickUVMap(result.mesh.uvMaps, options.uvMap, result.mesh.name);
    } else {
        std::vector<CornerUVMap> maps = result.objText ? ObjUVMaps(*result.objText, result.mesh)
                                                       : LwoUVMaps(*result.lwo, result.lwoLayer, result.mesh);
        readMap = std::make_unique<const CornerUVMap>(
            std::move(maps[static_cast<size_t>(&PickUVMap(maps, options.uvMap, result.mesh.name) - maps.data())]));
        picked = readMap.get();
    }
    const CornerUVMap& uvs = *picked;

    std::optional<Painting> onto;
    BakeSettings settings;
    // The bake starts square at the --bake size; a --bake-onto texture replaces both sides.
    // Because Baking holds, the size is never zero without a texture.
    settings.width = settings.height = options.bakeSize;
    if (!options.bakeOnto.empty()) {
        onto = ReadPainting(PathFromUtf8(options.bakeOnto));
        const int w = onto->width, h = onto->height;
        // An explicit size must match the texture exactly; e.g. --bake 2048 with a 4096 x 4096
        // texture fails.
        if (options.bakeSize > 0 && (w != options.bakeSize || h != options.bakeSize))
            throw Error("--bake " + std::to_string(options.bakeSize) + ": the texture of --bake-onto is " +
                        std::to_string(w) + " x " + std::to_string(h) + "; leave --bake out to take its size");
        settings.width = w;
        settings.height = h;
    }
    settings.facingPower = options.bakePower;
    settings.bestOnly = options.bakeBest;
    settings.padding = options.bakePadding;
    bool sixteenBit = onto && onto->sixteenBit;
    for (const auto& view : painted) sixteenBit = sixteenBit || view->painting->sixteenBit;
    // Any 16-bit painting, or any texture underneath, gives a 16-bit bake; only 8-bit paintings
    // with nothing underneath give 8 bits.
    settings.bits = sixteenBit || onto ? 16 : 8;
    std::vector<BakeView> views;
    for (const auto& view : painted) {
        // A rerun view uses its own projection, occlusion and world; the run's own painting uses
        // the run's projection, the shared occlusion pointer and a default-constructed world.
        if (view->job) views.push_back({&*view->job->projection, view->painting->pixels(), &*view->occlusion, view->job->world});
        else views.push_back({&*result.projection, view->painting->pixels(), occlusion, {}});
    }
    BakeResult texture = Bake(result.mesh, result.world, uvs, views, settings);
    // picked still points at the map after readMap is moved, because moving a unique_ptr keeps the
    // object where it is.
    BakeOutput out{std::move(texture), std::move(onto), sixteenBit, picked, std::move(readMap), {}};
    const BakeResult& baked = out.texture;
    // Converted to size_t before multiplying so that large sides can't overflow int.
    const size_t texels = static_cast<size_t>(baked.width) * baked.height;
    // Counts by to_string: Windows C libraries differ on %zu.
    char shares[96];
    // Gives the share of all texels that lie inside islands, and the share of those that were
    // painted; a zero covered count prints 0 instead of dividing by zero. E.g. 524,288 covered out
    // of 1,048,576 texels prints 50.0%.
    std::snprintf(shares, sizeof shares, "%.1f%% inside its islands, %.1f%% of those painted",
                  100.0 * static_cast<double>(baked.covered) / static_cast<double>(texels),
                  baked.covered ? 100.0 * static_cast<double>(baked.seen) / static_cast<double>(baked.covered) : 0.0);
    const std::string line = "bake: " + std::to_string(baked.width) + " x " + std::to_string(baked.height) +
                             " texels on UV map \"" + out.uvs->name + "\"; " + shares + ", " +
                             std::to_string(baked.overlapped) + " covered by more than one polygon";
    out.summary = line;
    if (painted.size() > 1) {
        // Which texels each painting gave most to: where the next one is needed.
        std::vector<size_t> most(painted.size(), 0);
        // Codes from kFirstPainting upward index the paintings; lower codes, and codes past the
        // number of paintings, are not counted.
        for (const uint8_t source : baked.source)
            if (source >= BakeResult::kFirstPainting && source - BakeResult::kFirstPainting < static_cast<int>(most.size()))
                ++most[source - BakeResult::kFirstPainting];
        for (size_t i = 0; i < painted.size(); ++i) {
            char share[48];
            // Measured against the painted texels (seen), not against all covered texels.
            std::snprintf(share, sizeof share, "%.1f%%",
                          baked.seen ? 100.0 * static_cast<double>(most[i]) / static_cast<double>(baked.seen) : 0.0);
            out.summary += "\n  painting " + std::to_string(i + 1) + ", " + painted[i]->file + " (" +
                           (painted[i]->where.empty() ? std::string("the run's view") : painted[i]->where) +
                           "): weighs most on " + share + " of the painted texels";
        }
    }
    return out;
}

}  // namespace

int Run(const Options& options)
{
    StageTimes times;
    // The module is found first, so --describe needs no scene and a missing module is reported
    // before anything else.
    const std::filesystem::path moduleFile = ModuleFile(options.module);
    if (options.describe) {
        DescribeModule(moduleFile);
        return 0;
    }
    SceneInput in = ReadSceneInput(options);
    if (options.printScene) {
        // Prints the scene and returns before any flag combination is checked.
        std::cout << SceneDocumentText(in.doc) << "\n";
        return 0;
    }

    CheckVisibilityOptions(options, in.scene);
    CheckBakeOptions(options, in.scene);
    // The painting is decoded on a thread of its own while the meshes are read.
    std::future<Painting> paintingRead;
    if (!options.image.empty())
        paintingRead = std::async(std::launch::async, [file = PathFromUtf8(options.image)] { return ReadPainting(file); });

    Progress progress(Progress::Wanted(options.quiet));
    std::vector<MeshFile> meshes;
    try {
        // The object baked into keeps an OBJ's `vt` from this reading.
        meshes = ReadMeshes(in, progress, Baking(options) ? in.scene.selection.front() : SIZE_MAX);
    } catch (...) {
        // A painting that can't be read is said first, as the painting is named first.
        if (paintingRead.valid()) paintingRead.get();
        throw;
    }
    std::optional<Painting> painting;
    // Waits for the decode if it is still running.
    if (paintingRead.valid()) painting = paintingRead.get();
    // The previews show it turned; the GLB carries the file as it is.
    if (painting && painting->orientation != 1)
        in.notes.push_back("painting " + Utf8(PathFromUtf8(options.image).filename()) + ": " +
                           OrientationWords(painting->orientation) + ", as its EXIF orientation tag says");
    times.lap("read");
    // selected refers into meshes, which is moved into RunJob below, so the point count and
    // startObj's OBJ text are taken before that move.
    const MeshFile& selected = meshes[in.scene.selection.front()];
    const size_t points = selected.mesh.pointCount();
    // Opened before the module runs, so the OBJ head start can begin while the module works.
    RunOutputs outputs(options.outputs, PathFromUtf8(options.outputDir), InputsOf(options, in), progress);
    outputs.startObj(selected.objText, selected.mesh.name);
    progress.show("projecting " + std::to_string(points) + " points through the module");
    const bool allOccluders = options.occluders == "all";
    // What may hide the points is indexed beside the module's run.
    std::optional<OcclusionIndex> occlusion;
    // Occlusion is needed for the visibility maps, and for a painting's previews and bake.
    const bool hiding = options.visibility || painting;
    // When hiding is needed, the callback builds the occlusion index from the view and occluders
    // it is handed; otherwise an empty BesideRun is passed.
    const JobResult result = RunJob(in.scene, std::move(meshes), moduleFile, allOccluders,
                                    hiding ? BesideRun([&](const ViewProjection& view, std::vector<OccluderMesh> occluders) {
                                        occlusion.emplace(view, std::move(occluders));
                                    })
                                           : BesideRun{});
    times.lap("run");

    OutputExtras extras;
    VisibilityMaps visibility;
    if (hiding) {
        // extras points at locals of Run, which outlive outputs.write.
        extras.occlusion = &*occlusion;
        if (options.visibility) {
            progress.show("finding what the eye sees of " + std::to_string(points) + " points");
            visibility = ComputeVisibility(*occlusion, *result.projection, result.mesh, result.world);
            extras.visibility = &visibility;
            times.lap("seen");
        }
    }
    if (painting) extras.painting = &*painting;
    std::optional<BakeOutput> bake;
    if (Baking(options)) {
        std::vector<std::unique_ptr<PaintedView>> painted;
        if (painting) {
            // The run's own painting goes first, so it is painting 1 in the summary; its empty
            // where and missing job make BakePaintings treat it as the run's view.
            painted.push_back(std::make_unique<PaintedView>());
            painted.back()->file = options.image;
            painted.back()->painting = &*painting;
        }
        for (const auto& [when, file] : options.paints)
            painted.push_back(PaintedAt(options, in, when, file, moduleFile, result, progress));
        for (size_t k = 0; k < in.scene.projections.size(); ++k)
            painted.push_back(PaintedThrough(in, k, moduleFile, options, result, progress));
        // The "paint" stage is timed only when the scene was run again for extra paintings.
        if (!options.paints.empty() || !in.scene.projections.empty()) times.lap("paint");
        progress.show("baking " + std::string(painted.size() > 1 ? "the paintings" : "the painting") +
                      " into the object's own UV map");
        bake = BakePaintings(options, result, painted, occlusion ? &*occlusion : nullptr);
        extras.baked = &bake->texture;
        // These pointers point into bake, which lives until Run returns.
        if (bake->under) extras.bakedUnder = &bake->under->image();
        extras.bakedSixteenBit = bake->sixteenBit;
        extras.bakedUVs = bake->uvs;
        times.lap("bake");
    }
    extras.previewFrom = options.previewFrom;
    extras.forceSvg = options.forceSvg;
    const auto written = outputs.write(result, extras, options.layoutSize, times, in.notes);
    // The progress line is removed before the timings and the summary are printed.
    progress.clear();
    if (options.timings) times.print();
    if (!options.quiet) {
        PrintSummary(result, moduleFile, in.notes, written);
        if (options.visibility)
            PrintVisibility(visibility, allOccluders, options.outputs.empty() ||
                                                          std::find(options.outputs.begin(), options.outputs.end(),
                                                                    "obj") != options.outputs.end());
        if (bake) std::cout << bake->summary << "\n";
    }
    return 0;
}

}  // namespace viewport_uv
