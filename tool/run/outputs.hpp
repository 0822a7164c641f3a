// Which outputs a run writes and under what names: each kind is made from the
// job's result and written into the output set (output_files.hpp), whole or
// not at all; the files are named after the object.
#pragma once

#include "bake/bake.hpp"
#include "job/job.hpp"
#include "output/output_files.hpp"
#include "pictures/painting.hpp"
#include "visibility/visibility.hpp"
#include "run/progress.hpp"
#include "run/stage_times.hpp"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace viewport_uv {

// The kinds --outputs takes, in the order they are made: the object as LWO,
// OBJ and GLB, the CSV of the values, the UV layout (PNG and SVG), the
// projection check, with a painting its two previews, and with a bake the
// baked texture and its check picture.
extern const std::vector<std::string> kOutputKinds;

// What a run made beside the map, when asked for: the visibility maps, the
// painting, and what decides hiding for the previews.
struct OutputExtras {
    const VisibilityMaps* visibility = nullptr;
    const Painting* painting = nullptr;
    const OcclusionIndex* occlusion = nullptr;  // set with a painting
    std::vector<double> previewFrom;            // empty, degrees, or x y z
    const BakeResult* baked = nullptr;          // the painting baked into the own UV map ...
    const Image* bakedUnder = nullptr;          // ... laid over this texture
    bool bakedSixteenBit = false;               // written with 16 bits a channel
    const CornerUVMap* bakedUVs = nullptr;      // the own UV map baked into
    bool forceSvg = false;                      // the layout's SVG however large
};

// The object's name made safe for a file name: its letters kept, only what
// no file system allows replaced (SafeFileName, common/utf8_path.hpp).
std::string OutputBase(const std::string& objectName);

// The files a run reads, each with what it is ("the object file"): no output
// may replace one unless `replace` says so (--in-place).
struct RunInputs {
    std::vector<std::pair<std::filesystem::path, std::string>> files;
    bool replace = false;
};

// The output set of a run, opened before the module runs: the OBJ output
// of an OBJ input is its own text with the map written in, and the lines
// before its first face (the points, most of its bytes) need no map. They
// are written on a thread of their own while the module runs; the rest
// waits for write().
class RunOutputs {
public:
    // Refuses, at write(), an output that would replace one of `inputs`.
    RunOutputs(const std::vector<std::string>& kinds, const std::filesystem::path& folder, const RunInputs& inputs,
               Progress& progress);
    // A head start still waiting for the map is told the run failed; its
    // file goes with the rest of the set.
    ~RunOutputs();
    RunOutputs(const RunOutputs&) = delete;
    RunOutputs& operator=(const RunOutputs&) = delete;

    // Starts the OBJ output of the selected object, named `objectName`,
    // whose file was read as `text`, when the OBJ output is chosen and a
    // second core can take it.
    void startObj(std::shared_ptr<const ObjText> text, const std::string& objectName);

    // Makes the kinds chosen (all when none was), a stage of `times` each,
    // then commits the set (stage "write"). Returns the files written; what
    // was left out, and why, is added to `notes`.
    // Throws Error naming the file that failed, or the input an output would
    // replace; nothing is changed then.
    std::vector<std::filesystem::path> write(const JobResult& result, const OutputExtras& extras, int layoutSize,
                                             StageTimes& times, std::vector<std::string>& notes);

private:
    struct HeadStart;
    std::set<std::string> chosen_;
    Progress& progress_;
    std::mutex shown_;
    std::atomic<bool> showing_{false};  // the progress line is the outputs' (after the run)
    OutputFiles files_;
    std::unique_ptr<HeadStart> obj_;
};

}  // namespace viewport_uv
