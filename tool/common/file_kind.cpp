#include "common/file_kind.hpp"

#include <algorithm>
#include <string_view>

namespace viewport_uv {

namespace {

bool StartsWith(std::span<const uint8_t> head, std::string_view signature, size_t at = 0)
{
    return head.size() >= at + signature.size() &&
           std::equal(signature.begin(), signature.end(), head.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

// Printable ASCII, blanks and line ends, or UTF-8's bytes above 0x7F: no
// control characters but those.
bool LooksLikeText(std::span<const uint8_t> head)
{
    return std::all_of(head.begin(), head.end(),
                       [](uint8_t b) { return b >= 0x20 || b == '\t' || b == '\n' || b == '\r' || b == '\f' || b == '\v'; });
}

}  // namespace

std::string ContentKind(std::span<const uint8_t> head)
{
    if (head.empty()) return "empty";
    if (StartsWith(head, "FORM")) {
        if (StartsWith(head, "LWO2", 8)) return "an LWO2 object";
        if (StartsWith(head, "LWOB", 8) || StartsWith(head, "LXOB", 8)) return "an LWOB object";
        return "an IFF file (FORM), not a LightWave object";
    }
    if (StartsWith(head, "LWSC")) return "a LightWave scene";
    if (StartsWith(head, "glTF")) return "a binary glTF file";
    if (StartsWith(head, "\x89PNG")) return "a PNG picture";
    if (StartsWith(head, "\xFF\xD8\xFF")) return "a JPEG picture";
    if (StartsWith(head, "PK\x03\x04")) return "a ZIP archive";
    if (StartsWith(head, "%PDF")) return "a PDF document";
    if (StartsWith(head, "MZ")) return "a Windows program or DLL";
    if (StartsWith(head, "\x7F" "ELF")) return "a Linux program or library";
    if (StartsWith(head, "\xFE\xFF") || StartsWith(head, "\xFF\xFE")) return "UTF-16 text";
    if (StartsWith(head, "Kaydara FBX Binary")) return "a binary FBX file";
    if (LooksLikeText(head)) {
        size_t i = StartsWith(head, "\xEF\xBB\xBF") ? 3 : 0;
        while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n')) ++i;
        if (i < head.size() && (head[i] == '{' || head[i] == '[')) return "a JSON document";
        if (StartsWith(head, "ply", i)) return "a PLY file";
        return "text";
    }
    return "binary data";
}

}  // namespace viewport_uv
