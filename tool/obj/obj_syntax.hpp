// The pieces of OBJ's line syntax that the reader and the writer share.
// Both scan text that ends in '\n' (FileBytes guarantees it), so a scan can
// stop at a line's end without a bounds check.
#pragma once

#include "common/mesh.hpp"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <span>

namespace viewport_uv::obj {

inline bool Blank(char c) { return c == ' ' || c == '\t'; }
inline bool LineEnd(char c) { return c == '\n' || c == '\r'; }
// Where a token ends: a blank, the line's end, or a trailing comment.
inline bool TokenEnd(char c) { return Blank(c) || LineEnd(c) || c == '#'; }

inline const char* SkipBlanks(const char* p)
{
    while (Blank(*p)) ++p;
    return p;
}

// Past a UTF-8 byte order mark at the text's start, which belongs to no line.
inline const char* SkipByteOrderMark(const char* p, const char* end)
{
    return end - p >= 3 && p[0] == '\xEF' && p[1] == '\xBB' && p[2] == '\xBF' ? p + 3 : p;
}

// The keyword at p (after leading blanks) when followed by a blank or the
// line's end: 'v', 't' (vt), 'n' (vn), 'f', 'l', 'p'; 0 for anything else.
inline char Keyword(const char* p)
{
    switch (p[0]) {
    case 'v':
        if (Blank(p[1]) || LineEnd(p[1])) return 'v';
        if ((p[1] == 't' || p[1] == 'n') && (Blank(p[2]) || LineEnd(p[2]))) return p[1];
        return 0;
    case 'f':
    case 'l':
    case 'p':
        return Blank(p[1]) || LineEnd(p[1]) ? p[0] : 0;
    default:
        return 0;
    }
}

// A whole number at p; null when there is none.
inline const char* Integer(const char* p, const char* end, int64_t& value)
{
    // Nearly every index is a few digits: those are read here, and a sign or
    // a number that might not fit goes to from_chars, which gives the same.
    uint64_t digits = 0;
    const char* q = p;
    while (q < end && q - p < 18 && static_cast<unsigned char>(*q - '0') < 10) digits = digits * 10 + static_cast<unsigned>(*q++ - '0');
    if (q > p && (q == end || static_cast<unsigned char>(*q - '0') >= 10)) {
        value = static_cast<int64_t>(digits);
        return q;
    }
    const auto r = std::from_chars(p, end, value);
    return r.ec == std::errc() ? r.ptr : nullptr;
}

// One corner of a face or line: v, v/vt, v//vn or v/vt/vn, as written.
struct CornerText {
    int64_t v = 0, vt = 0, vn = 0;  // 0: absent
    const char* vnBegin = nullptr;  // the vn index's text, kept as written
    const char* vnEnd = nullptr;
};

// Reads a corner at p; returns the end, or null when it isn't one.
inline const char* Corner(const char* p, const char* end, CornerText& c)
{
    c = {};
    p = Integer(p, end, c.v);
    if (!p) return nullptr;
    if (*p != '/') return p;
    ++p;
    if (*p != '/') {
        p = Integer(p, end, c.vt);
        if (!p) return nullptr;
        if (*p != '/') return p;
    }
    ++p;
    c.vnBegin = p;
    p = Integer(p, end, c.vn);
    c.vnEnd = p;
    return p;
}

// The pair of a `vt` line, its values from p on: missing ones 0, one that
// isn't a number NaN with the rest left as they are. (The reader takes no
// other meaning from a `vt` line and refuses none.)
inline std::array<float, 2> TexCoordPair(const char* p, const char* end)
{
    std::array<float, 2> uv{0, 0};
    for (float& value : uv) {
        p = SkipBlanks(p);
        if (LineEnd(*p) || *p == '#') break;
        const auto r = fast_float::from_chars(p + (*p == '+'), end, value);
        if (r.ec != std::errc()) {
            value = std::numeric_limits<float>::quiet_NaN();
            break;
        }
        p = r.ptr;
    }
    return uv;
}

// The map "vt": `values[index[i]]` for corner i of `corners`, NaN where the
// index is past the values or missing. A text scanned in two halves gives
// the second half's values and indices in `moreValues` and `moreIndex`:
// they come after the first's, and its indices count from the first value.
inline CornerUVMap VtMap(std::span<const std::array<float, 2>> values, std::span<const uint32_t> index,
                         size_t corners, std::span<const std::array<float, 2>> moreValues = {},
                         std::span<const uint32_t> moreIndex = {})
{
    const float none = std::numeric_limits<float>::quiet_NaN();
    auto value = [&](uint32_t i) -> std::array<float, 2> {
        if (i < values.size()) return values[i];
        if (i - values.size() < moreValues.size()) return moreValues[i - values.size()];
        return {none, none};
    };
    // Each corner written once, in order.
    CornerUVMap map{"vt", {}};
    map.corners.reserve(corners);
    for (const std::span<const uint32_t> part : {index, moreIndex})
        for (size_t i = 0; i < part.size() && map.corners.size() < corners; ++i) map.corners.push_back(value(part[i]));
    map.corners.resize(corners, {none, none});
    return map;
}

}  // namespace viewport_uv::obj
