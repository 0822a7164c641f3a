// Which outputs a run writes and under what names: each kind is made from the
// job's result and written into the output set (output_files.hpp), whole or
// not at all; the files are named after the object.
#pragma once

#include "job/job.hpp"
#include "output/output_files.hpp"
#include "run/progress.hpp"
#include "run/stage_times.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace viewport_uv {

// The kinds --outputs takes, in the order they are made: the object as LWO,
// OBJ and GLB, the CSV of the values, the UV layout (PNG and SVG) and the
// projection check.
extern const std::vector<std::string> kOutputKinds;

// The object's name made safe for a file name: anything but letters, digits,
// '-', '_' and '.' becomes '_', and a name that would be hidden or empty
// starts with "object".
std::string OutputBase(const std::string& objectName);

// Makes the `kinds` chosen (all when empty) into `folder`, a stage of `times`
// each, then commits the set (stage "write"). Returns the files written.
// Throws Error naming the file that failed; nothing is written then.
std::vector<std::filesystem::path> WriteOutputs(const JobResult& result, const std::vector<std::string>& kinds,
                                                const std::filesystem::path& folder, int layoutSize,
                                                Progress& progress, StageTimes& times);

}  // namespace viewport_uv
