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

#include <filesystem>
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
    const Image* bakeCheck = nullptr;           // ... and where it came from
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

// Makes the `kinds` chosen (all when empty) into `folder`, a stage of `times`
// each, then commits the set (stage "write"). Returns the files written;
// what was left out, and why, is added to `notes`.
// Throws Error naming the file that failed, or the input an output would
// replace; nothing is changed then.
std::vector<std::filesystem::path> WriteOutputs(const JobResult& result, const OutputExtras& extras,
                                                const std::vector<std::string>& kinds,
                                                const std::filesystem::path& folder, int layoutSize,
                                                const RunInputs& inputs, Progress& progress, StageTimes& times,
                                                std::vector<std::string>& notes);

}  // namespace viewport_uv
