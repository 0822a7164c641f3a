#include "run/run.hpp"

#include "common/utf8_path.hpp"
#include "job/job.hpp"
#include "run/module_file.hpp"
#include "run/outputs.hpp"
#include "run/progress.hpp"
#include "run/scene_source.hpp"
#include "run/stage_times.hpp"
#include "run/summary.hpp"

#include "common/error.hpp"
#include "pictures/painting.hpp"
#include "visibility/visibility.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>

namespace viewport_uv {

namespace {

// Every object's mesh, the progress line told how far each file got.
std::vector<MeshFile> ReadMeshes(SceneInput& in, Progress& progress)
{
    return LoadMeshes(
        in.scene,
        [&](const std::string& file, const char* stage, uint64_t done, uint64_t total) {
            std::string line = stage;
            line += ' ' + file + ": " + MegabytesOf(done, total);
            progress.show(std::move(line));
        },
        std::move(in.objectFiles));
}

// Flags that only mean something beside others.
void CheckVisibilityOptions(const Options& options)
{
    if (options.occluders != "selected" && options.occluders != "all")
        throw Error("--occluders: \"" + options.occluders + "\" is neither \"selected\" nor \"all\"");
    if (options.occluders == "all" && !options.visibility && options.image.empty())
        throw Error("--occluders: says what hides points for --visibility or --image; neither was given");
    if (!options.previewFrom.empty() && options.image.empty())
        throw Error("--preview-from: places the eye of the painting's second preview; give the painting with --image");
    if (options.previewFrom.size() == 2)
        throw Error("--preview-from: takes one number (degrees around) or three (a position x y z)");
    for (double v : options.previewFrom)
        if (!std::isfinite(v)) throw Error("--preview-from: not a finite number");
}

}  // namespace

int Run(const Options& options)
{
    StageTimes times;
    const std::filesystem::path moduleFile = ModuleFile(options.module);
    if (options.describe) {
        DescribeModule(moduleFile);
        return 0;
    }
    SceneInput in = ReadSceneInput(options);
    if (options.printScene) {
        std::cout << SceneDocumentText(in.doc) << "\n";
        return 0;
    }

    CheckVisibilityOptions(options);
    std::optional<Painting> painting;
    if (!options.image.empty()) painting = ReadPainting(PathFromUtf8(options.image));

    Progress progress(Progress::Wanted(options.quiet));
    std::vector<MeshFile> meshes = ReadMeshes(in, progress);
    times.lap("read");
    const size_t points = meshes[in.scene.selection.front()].mesh.pointCount();
    progress.show("projecting " + std::to_string(points) + " points through the module");
    const bool allOccluders = options.occluders == "all";
    const JobResult result = RunJob(in.scene, std::move(meshes), moduleFile, allOccluders);
    times.lap("run");

    OutputExtras extras;
    std::optional<OcclusionIndex> occlusion;
    VisibilityMaps visibility;
    if (options.visibility || painting) {
        progress.show("finding what the eye sees of " + std::to_string(points) + " points");
        std::vector<OccluderMesh> occluders{{&result.mesh, result.world}};
        for (size_t i = 0; i < result.otherMeshes.size(); ++i)
            occluders.push_back({&result.otherMeshes[i], result.otherWorld[i]});
        occlusion.emplace(*result.projection, std::move(occluders));
        extras.occlusion = &*occlusion;
        if (options.visibility) {
            visibility = ComputeVisibility(*occlusion, *result.projection, result.mesh, result.world);
            extras.visibility = &visibility;
        }
        times.lap("seen");
    }
    if (painting) extras.painting = &*painting;
    extras.previewFrom = options.previewFrom;
    extras.forceSvg = options.forceSvg;
    RunInputs inputs;
    inputs.replace = options.inPlace;
    if (!options.scene.empty()) inputs.files.emplace_back(PathFromUtf8(options.scene), "the scene file");
    for (const SceneObject& object : in.scene.objects)
        if (!object.mesh.starts_with(kBuiltinPrefix)) inputs.files.emplace_back(PathFromUtf8(object.mesh), "the object file");
    if (!options.image.empty()) inputs.files.emplace_back(PathFromUtf8(options.image), "the painting");
    const auto written = WriteOutputs(result, extras, options.outputs, PathFromUtf8(options.outputDir),
                                      options.layoutSize, inputs, progress, times, in.notes);
    progress.clear();
    if (options.timings) times.print();
    if (!options.quiet) {
        PrintSummary(result, moduleFile, in.notes, written);
        if (options.visibility)
            PrintVisibility(visibility, allOccluders, options.outputs.empty() ||
                                                          std::find(options.outputs.begin(), options.outputs.end(),
                                                                    "obj") != options.outputs.end());
    }
    return 0;
}

}  // namespace viewport_uv
