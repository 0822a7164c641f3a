// The lines a run prints on stdout when it is done: the object and the map,
// viewport 0 as it was shown, where an LWO2 layer came from, the scene's
// notes, the points worth a look, and the files written.
#pragma once

#include "visibility/visibility.hpp"

#include "job/job.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace viewport_uv {

// The visibility maps' counts; `obj` says the OBJ output was written, which
// has no place for them.
void PrintVisibility(const VisibilityMaps& maps, bool allOccluders, bool obj);

void PrintSummary(const JobResult& result, const std::filesystem::path& moduleFile,
                  const std::vector<std::string>& notes, const std::vector<std::filesystem::path>& written);

}  // namespace viewport_uv
