// Opening a file the user named, with the one line that says why it can't
// be read: missing, not a regular file, or unreadable.
#pragma once

#include "common/error.hpp"

#include <filesystem>
#include <fstream>
#include <string>

namespace viewport_uv {

// kind names the file in the message: "scene file" gives "no such scene
// file", "not a scene file (not a regular file)", "the scene file can't be
// read".
inline std::ifstream OpenInput(const std::filesystem::path& file, const std::string& kind)
{
    const std::string shown = file.string();
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (!std::filesystem::exists(status)) throw Error(shown + ": no such " + kind);
    const bool vowel = !kind.empty() && std::string("aeiou").find(kind.front()) != std::string::npos;
    const char* article = vowel ? "an " : "a ";
    if (!std::filesystem::is_regular_file(status))
        throw Error(shown + ": not " + article + kind + " (not a regular file)");
    std::ifstream in(file, std::ios::binary);
    if (!in) throw Error(shown + ": the " + kind + " can't be read");
    return in;
}

}  // namespace viewport_uv
