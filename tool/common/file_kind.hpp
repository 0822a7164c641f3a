// What a file is, told from its first bytes: for the one line that says a
// file is not what it was taken for ("text, not an LWO object").
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace viewport_uv {

// "empty", "text", "a JSON document", "a LightWave scene", "an LWO2 object",
// "an LWOB object", "a binary glTF file", "a PNG picture", ..., or "binary
// data" when nothing known starts it.
std::string ContentKind(std::span<const uint8_t> head);

}  // namespace viewport_uv
