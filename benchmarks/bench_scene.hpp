// Scenes and the floor shared by the benchmarks: a point cloud seen through a
// pinhole viewport, the module loaded once, and a stand-in activation that
// makes the pass's host calls with nothing of the module in between.
#pragma once

#include "host.hpp"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qkbench {

enum class View { Plain, Camera };

inline const char* ViewName(View view) { return view == View::Plain ? "plain" : "camera"; }

// The module file under measurement; QK_MODULE_FILE in the environment
// points elsewhere.
std::filesystem::path ModuleFile();

// The module, loaded and started once for the whole process.
standin::RunningModule& Module();

// A host with one selected object of `points` points, deterministic, spread
// over a box in front of a pinhole eye, and viewport 0 in the given view.
// Calls are counted, not recorded.
std::unique_ptr<standin::Host> MakeScene(size_t points, View view);

// Puts viewport 0 into the view; nothing else of the scene changes.
void SetView(standin::Host& host, View view);

// One host at a time, kept between the benchmark's runs of the same size
// (only the view is set anew): building a 10-million-point scene takes
// longer than running it.
standin::Host& CachedScene(size_t points, View view);

// The floor: an activation that makes the same host calls as the pass, for
// the same points, in the host's scan order, and nothing else. It handles
// each point inside the scan callback, which is the least a caller can do to
// learn the point IDs, and writes the window position as the map value.
const ServerRecord& FloorServer();
// The floor plus the module's fit and formula for the value written: what
// the pass adds to the floor beyond its formula is collecting the IDs first.
const ServerRecord& FloorWithFormulaServer();

// Empty when the pass and both floors made the same number of calls of every
// kind on this host; otherwise what differs. Runs each once.
std::string CompareCalls(standin::Host& host);

// The sizes every per-point benchmark runs at.
constexpr int64_t kPointSizes[] = {1'000, 10'000, 100'000, 1'000'000, 10'000'000};

}  // namespace qkbench
