// What a file is, told from its first bytes: for the one line that says a
// file is not what it was taken for ("text, not an LWO object").
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace viewport_uv {

enum class FileKind {
    Empty, Lwo2, Lwob, OtherIff, LightWaveScene, Glb, Png, Jpeg, Zip, Pdf, WindowsProgram, LinuxProgram,
    Utf16Text, BinaryFbx, Json, Ply, Text, Binary,
};

// Binary data when nothing known starts it.
FileKind ContentKind(std::span<const uint8_t> head);

// The kind as a message names it: "an LWO2 object", "text", ...
std::string FileKindName(FileKind kind);

}  // namespace viewport_uv
