// Text inside the tool is UTF-8, paths included. A path is made from UTF-8
// and shown as UTF-8 only through these, so Windows never goes through the
// ANSI code page (which can't hold most of the world's letters).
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

bool IsUtf8(std::string_view text);

// Text from a file that doesn't say its encoding (a LightWave scene's object
// paths): kept when it is valid UTF-8, else read as the system's ANSI code
// page on Windows (what LightWave there writes) and as Latin-1 elsewhere.
std::string LegacyTextToUtf8(std::string_view text);

// The last part of a path written with / or \ separators, without its
// extension: "C:\Objects\Würfel.lwo" gives "Würfel". Bytes as they are.
std::string FileStem(std::string_view path);

// A file name made of `name`: the user's letters kept, only what no file
// system allows in a name (control characters, / \ : * ? " < > |, and a
// trailing dot or space, which Windows drops) replaced by '_'. Never empty
// and never hidden (a leading '.').
std::string SafeFileName(std::string_view name);

}  // namespace viewport_uv
