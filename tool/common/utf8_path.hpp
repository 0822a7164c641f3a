// Text inside the tool is UTF-8, paths included. A path is made from UTF-8
// and shown as UTF-8 only through these two, so Windows never goes through
// the ANSI code page (which can't hold most of the world's letters).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace viewport_uv {

inline std::filesystem::path PathFromUtf8(std::string_view text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string Utf8(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace viewport_uv
