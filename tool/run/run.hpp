// One run of the tool, from the options record: the scene, its meshes, the
// module's command through the stand-in host, the outputs, the summary.
#pragma once

#include "run/options.hpp"

namespace viewport_uv {

// The exit status (0). Throws Error, one line, for anything that stops the
// run; no output file is written then.
int Run(const Options& options);

}  // namespace viewport_uv
