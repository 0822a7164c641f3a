#include "mesh_import.hpp"

#include "assimp_import.hpp"
#include "error.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace viewport_uv {

namespace {

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

#ifndef QK_TOOL_ASSIMP
// Every other format is read through Assimp, which this build lacks.
std::string NeedsLinuxBuild(const std::filesystem::path& file)
{
    const std::string ext = Lower(file.extension().string());
    const std::string what = ext.empty() ? "a file without an extension" : ext + " files";
    return "reading " + what + " needs the Linux build of viewport-uv (it reads them through Assimp); "
           "this build reads LightWave objects (LWO2), OBJ files and LightWave scenes (.lws)";
}
#endif

}  // namespace

bool JoinsCorners(const std::filesystem::path& file)
{
    const std::string ext = Lower(file.extension().string());
    return ext == ".obj" || ext == ".lwo" || ext == ".lxo";
}

Mesh ImportMesh(const std::filesystem::path& file, const std::string& name)
{
    const std::string shown = file.string();
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (!std::filesystem::exists(status)) throw Error(shown + ": no such mesh file");
    if (!std::filesystem::is_regular_file(status)) throw Error(shown + ": not a mesh file (not a regular file)");
    if (!std::ifstream(file, std::ios::binary)) throw Error(shown + ": the mesh file can't be read");

#ifdef QK_TOOL_ASSIMP
    Mesh mesh = ImportWithAssimp(file, JoinsCorners(file));
    mesh.name = name;
    if (mesh.points.empty()) throw Error(shown + ": the mesh has no points");
    return mesh;
#else
    (void)name;
    throw Error(shown + ": " + NeedsLinuxBuild(file));
#endif
}

}  // namespace viewport_uv
