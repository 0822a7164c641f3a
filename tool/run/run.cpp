#include "run/run.hpp"

#include "common/utf8_path.hpp"
#include "job/job.hpp"
#include "run/module_file.hpp"
#include "run/outputs.hpp"
#include "run/progress.hpp"
#include "run/scene_source.hpp"
#include "run/stage_times.hpp"
#include "run/summary.hpp"

#include <iostream>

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

    Progress progress(Progress::Wanted(options.quiet));
    std::vector<MeshFile> meshes = ReadMeshes(in, progress);
    times.lap("read");
    const size_t points = meshes[in.scene.selection.front()].mesh.pointCount();
    progress.show("projecting " + std::to_string(points) + " points through the module");
    const JobResult result = RunJob(in.scene, std::move(meshes), moduleFile);
    times.lap("run");
    RunInputs inputs;
    inputs.replace = options.inPlace;
    if (!options.scene.empty()) inputs.files.emplace_back(PathFromUtf8(options.scene), "the scene file");
    for (const SceneObject& object : in.scene.objects)
        if (!object.mesh.starts_with(kBuiltinPrefix)) inputs.files.emplace_back(PathFromUtf8(object.mesh), "the object file");
    const auto written = WriteOutputs(result, options.outputs, PathFromUtf8(options.outputDir), options.layoutSize,
                                      inputs, progress, times);
    progress.clear();
    if (options.timings) times.print();
    if (!options.quiet) PrintSummary(result, moduleFile, in.notes, written);
    return 0;
}

}  // namespace viewport_uv
