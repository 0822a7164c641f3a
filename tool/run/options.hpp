// Everything the command line says about one run of the tool, as main()
// parsed it; the run takes nothing else from the command line.
#pragma once

#include "scene/overrides.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace viewport_uv {

struct Options {
    std::string scene;   // the scene file; empty: the built-in default scene
    std::string module;  // the module file; empty: looked for (module_file.hpp)
    std::string outputDir = "viewport-uv-out";
    std::vector<std::string> outputs;  // kinds from kOutputKinds; empty: all
    int layoutSize = 1024;
    bool forceSvg = false;    // the layout's SVG even past kSvgEdgeLimit edges
    bool describe = false;    // only list the module's descriptor
    bool printScene = false;  // only print the scene document
    bool quiet = false;
    bool timings = false;
    bool inPlace = false;     // outputs may replace the run's inputs
    SceneOverrides overrides;
    // What the camera sees, and the painting shown on the object.
    bool visibility = false;             // the "viewport_seen" and "viewport_facing" maps
    std::string occluders = "selected";  // what hides points: "selected" (its own polygons) or "all"
    std::string image;                   // the painting (PNG, JPEG): the GLB's texture and the previews
    std::vector<double> previewFrom;     // the second preview's eye: degrees around the object, or x y z
    // The painting baked into the object's own UV map.
    int bakeSize = 0;          // texels a side; 0: no bake (or the --bake-onto texture's size)
    std::string uvMap;         // the own map by name; empty: the first
    double bakePower = 1.0;    // the facing cosine's power in a painting's weight
    bool bakeBest = false;     // the best-weighted painting alone, not the mean
    int bakePadding = 4;       // texels carried past each island's border
    std::string bakeOnto;      // the object's texture the bake is laid over
    // More paintings for the bake, each "FRAME" or "FRAME:CAMERA" of a
    // LightWave scene and the file painted over that frame's render.
    std::vector<std::pair<std::string, std::string>> paints;
    // LightWave scenes only.
    std::optional<double> frameNumber;
    std::string contentFolder;
    std::optional<std::string> camera;  // a camera's name
};

}  // namespace viewport_uv
