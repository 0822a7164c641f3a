// Where the tests find the module file and the fixtures.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace qktest {

// The built module; QK_MODULE_FILE in the environment points elsewhere.
inline std::filesystem::path ModuleFile()
{
    if (const char* file = std::getenv("QK_MODULE_FILE"); file && *file) return file;
    return QK_MODULE_FILE;
}

inline std::filesystem::path FixtureFile(const char* name)
{
    return std::filesystem::path(QK_FIXTURE_DIR) / name;
}

}  // namespace qktest
