// The layer numbers (LAYR chunks) of an LWO2 file, in file order, without
// reading the rest: enough to check the layer a scene asks for.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace viewport_uv {

// nullopt for a file that isn't an LWO2 (an LWOB has no layers); throws Error
// for one that can't be read.
std::optional<std::vector<int>> LwoLayerNumbers(const std::filesystem::path& file);

}  // namespace viewport_uv
