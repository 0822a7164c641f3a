/*
 * Tells a file's kind from its first bytes by testing fixed signatures in a set order, and names
 * each kind the way a message would. ContentKind checks the IFF FORM container first and reads its
 * form type at byte 8. It then tries the single-signature formats. Only for bytes that pass the
 * text test does it skip a UTF-8 byte order mark and leading blanks to tell JSON and PLY from
 * other text; everything else is Binary.
 */
#include "common/file_kind.hpp"

#include <algorithm>
#include <string_view>

namespace viewport_uv {

namespace {

// True only when the whole signature sits at offset `at`; a head too short for it gives false
// instead of reading past its end. Bytes compare as unsigned values, so "\x89" matches whatever
// the signedness of char.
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

FileKind ContentKind(std::span<const uint8_t> head)
{
    if (head.empty()) return FileKind::Empty;
    // An IFF file holds a four-byte size after FORM, so its form type sits at byte 8. LXOB counts
    // as LWOB, and any other FORM stops here as OtherIff.
    if (StartsWith(head, "FORM")) {
        if (StartsWith(head, "LWO2", 8)) return FileKind::Lwo2;
        if (StartsWith(head, "LWOB", 8) || StartsWith(head, "LXOB", 8)) return FileKind::Lwob;
        return FileKind::OtherIff;
    }
    if (StartsWith(head, "LWSC")) return FileKind::LightWaveScene;
    if (StartsWith(head, "glTF")) return FileKind::Glb;
    if (StartsWith(head, "\x89PNG")) return FileKind::Png;
    if (StartsWith(head, "\xFF\xD8\xFF")) return FileKind::Jpeg;
    if (StartsWith(head, "PK\x03\x04")) return FileKind::Zip;
    if (StartsWith(head, "%PDF")) return FileKind::Pdf;
    if (StartsWith(head, "MZ")) return FileKind::WindowsProgram;
    if (StartsWith(head, "\x7F" "ELF")) return FileKind::LinuxProgram;
    // Byte order marks are tested before the text test, which would reject the zero bytes of most
    // UTF-16 text.
    if (StartsWith(head, "\xFE\xFF") || StartsWith(head, "\xFF\xFE")) return FileKind::Utf16Text;
    if (StartsWith(head, "Kaydara FBX Binary")) return FileKind::BinaryFbx;
    if (LooksLikeText(head)) {
        // Example: "\xEF\xBB\xBF  [1]" skips the three mark bytes and two blanks, finds '[' and is
        // Json; the PLY test also starts at i.
        size_t i = StartsWith(head, "\xEF\xBB\xBF") ? 3 : 0;
        while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n')) ++i;
        if (i < head.size() && (head[i] == '{' || head[i] == '[')) return FileKind::Json;
        if (StartsWith(head, "ply", i)) return FileKind::Ply;
        return FileKind::Text;
    }
    return FileKind::Binary;
}

std::string FileKindName(FileKind kind)
{
    switch (kind) {
    case FileKind::Empty: return "empty";
    case FileKind::Lwo2: return "an LWO2 object";
    case FileKind::Lwob: return "an LWOB object";
    case FileKind::OtherIff: return "an IFF file (FORM), not a LightWave object";
    case FileKind::LightWaveScene: return "a LightWave scene";
    case FileKind::Glb: return "a binary glTF file";
    case FileKind::Png: return "a PNG picture";
    case FileKind::Jpeg: return "a JPEG picture";
    case FileKind::Zip: return "a ZIP archive";
    case FileKind::Pdf: return "a PDF document";
    case FileKind::WindowsProgram: return "a Windows program or DLL";
    case FileKind::LinuxProgram: return "a Linux program or library";
    case FileKind::Utf16Text: return "UTF-16 text";
    case FileKind::BinaryFbx: return "a binary FBX file";
    case FileKind::Json: return "a JSON document";
    case FileKind::Ply: return "a PLY file";
    case FileKind::Text: return "text";
    case FileKind::Binary: break;
    }
    return "binary data";
}

}  // namespace viewport_uv
