// The module file a run loads, and --describe's listing of it.
#pragma once

#include <filesystem>
#include <string>

namespace viewport_uv {

inline constexpr const char* kModuleFileName = "qelvo_Korsalind_64.p";

// `given` (the --module flag) if not empty, then $QK_MODULE_FILE, then
// beside the executable, then one folder up (where the build puts it).
// Nowhere else: the tool carries no path of the machine it was built on.
// Throws Error when it is in neither place.
std::filesystem::path ModuleFile(const std::string& given);

// Prints the module's descriptor and servers and starts it. Throws Error
// naming the file when it can't be loaded or started.
void DescribeModule(const std::filesystem::path& file);

}  // namespace viewport_uv
