/*
 * Checks text for valid UTF-8, turns text of unknown encoding into UTF-8, and makes names usable
 * as file names. LegacyTextToUtf8 keeps text that IsUtf8 accepts. Otherwise, on Windows, it goes
 * through the ANSI code page to UTF-16 and then to UTF-8; elsewhere, or when that conversion
 * yields nothing, each byte is taken as a Latin-1 code point. FileStem and SafeFileName work on
 * bytes, so multibyte letters pass through as they are.
 */
#include "common/utf8_path.hpp"

#include <cstdint>

#include "common/windows_api.hpp"

namespace viewport_uv {

bool IsUtf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t more = 0;
        uint32_t code = 0, least = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The lead byte sets the count of continuation bytes, its payload bits, and the smallest
        // code point that length may hold. C0 80 decodes to 0, below 0x80, and is refused as
        // overlong.
        if ((c & 0xE0) == 0xC0) more = 1, code = c & 0x1F, least = 0x80;
        else if ((c & 0xF0) == 0xE0) more = 2, code = c & 0x0F, least = 0x800;
        else if ((c & 0xF8) == 0xF0) more = 3, code = c & 0x07, least = 0x10000;
        else return false;
        // A sequence running past the text's end is invalid: a lone "\xC3" at the end has i + 1
        // equal to the size.
        if (i + more >= text.size()) return false;
        for (size_t k = 1; k <= more; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            code = code << 6 | (d & 0x3F);
        }
        // Overlong forms, surrogates and code points past Unicode's end.
        if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
        i += more + 1;
    }
    return true;
}

std::string LegacyTextToUtf8(std::string_view text)
{
    if (IsUtf8(text)) return std::string(text);
#ifdef _WIN32
    const int size = static_cast<int>(text.size());
    const int wide = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    // A failed conversion returns 0 and falls to the Latin-1 path below; empty text never gets
    // here, being valid UTF-8.
    if (wide > 0) {
        std::wstring w(static_cast<size_t>(wide), L'\0');
        MultiByteToWideChar(CP_ACP, 0, text.data(), size, w.data(), wide);
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
        std::string out(static_cast<size_t>(bytes), '\0');
        WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, out.data(), bytes, nullptr, nullptr);
        return out;
    }
#endif
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            // Each Latin-1 byte becomes its code point in two UTF-8 bytes: 0xE9 gives C3 A9.
            out += static_cast<char>(0xC0 | b >> 6);
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

std::string FileStem(std::string_view path)
{
    const size_t slash = path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    // Only the last dot cuts, and never a leading one: "a.tar.gz" gives "a.tar", and ".profile"
    // stays whole.
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name);
}

std::string SafeFileName(std::string_view name)
{
    std::string out;
    for (const char c : name) {
        const bool forbidden = static_cast<unsigned char>(c) < 0x20 || c == 0x7F ||
                               std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos;
        out += forbidden ? '_' : c;
    }
    // Only the last character is checked, so "a. " becomes "a._".
    if (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.back() = '_';
    // An empty name becomes "object", and ".x" becomes "object.x".
    if (out.empty() || out.front() == '.') out = "object" + out;
    // Windows' device names, which no folder there can hold as a file.
    std::string upper;
    for (const char c : out) upper += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    // Device names match only the whole name, in any case: "com1" gives "com1_", while "con.txt"
    // stays.
    const bool numbered = upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
                          upper[3] >= '1' && upper[3] <= '9';
    if (numbered || upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") out += '_';
    return out;
}

}  // namespace viewport_uv
