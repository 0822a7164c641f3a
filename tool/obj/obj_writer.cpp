#include "obj/obj_writer.hpp"

#include "obj/obj_syntax.hpp"

#include <charconv>
#include <cstring>

namespace viewport_uv {

namespace {

constexpr std::string_view kMapComment = "# \"viewport\" UV map: one vt per point, in v order";

// Shortest text that reads back as the same float.
char* Float(char* at, float value) { return std::to_chars(at, at + 32, value).ptr; }
char* Index(char* at, uint64_t value) { return std::to_chars(at, at + 24, value).ptr; }
// "P/P": a point's index and its vt's, which are the same number.
char* PointAndTexCoord(char* at, uint64_t index)
{
    char* const start = at;
    at = Index(at, index);
    const size_t n = static_cast<size_t>(at - start);
    *at = '/';
    std::memcpy(at + 1, start, n);
    return at + 1 + n;
}

void PutTexCoords(ByteSink& out, const UVs& uvs, std::string_view eol)
{
    for (const auto& uv : uvs) {
        char* at = out.room(80);
        std::memcpy(at, "vt ", 3);
        at = Float(at + 3, uv[0]);
        *at++ = ' ';
        at = Float(at, uv[1]);
        std::memcpy(at, eol.data(), eol.size());
        out.advance(at + eol.size());
    }
}

}  // namespace

void WriteObjWithMap(ByteSink& out, std::string_view text, const UVs& uvs)
{
    const char* const end = text.data() + text.size();
    const char* kept = text.data();  // start of the lines not yet copied
    const char* p = obj::SkipByteOrderMark(text.data(), end);
    size_t points = 0;
    bool mapWritten = false;
    // The file's own line ending, for the lines written here.
    const char* firstEol = static_cast<const char*>(std::memchr(p, '\n', text.size() + 1));
    const std::string_view eol = firstEol > p && firstEol[-1] == '\r' ? "\r\n" : "\n";
    auto writeMap = [&] {
        out.put(kMapComment);
        out.put(eol);
        PutTexCoords(out, uvs, eol);
        mapWritten = true;
    };

    while (p < end) {
        const char* q = obj::SkipBlanks(p);
        const char keyword = obj::Keyword(q);
        const char* next = static_cast<const char*>(std::memchr(q, '\n', static_cast<size_t>(end + 1 - q))) + 1;
        if (keyword == 'v') {
            ++points;
        } else if (keyword == 't' || keyword == 'f' || keyword == 'l') {
            out.put({kept, static_cast<size_t>(p - kept)});
            kept = std::min(next, end);
            if (keyword == 't') {
                p = next;
                continue;
            }
            if (!mapWritten) writeMap();
            out.put(std::string_view(p, static_cast<size_t>(q - p)));  // indentation
            out.put(keyword);
            q += 1;
            for (;;) {
                q = obj::SkipBlanks(q);
                if (obj::LineEnd(*q) || *q == '#') break;
                obj::CornerText c;
                q = obj::Corner(q, end, c);
                const uint64_t point = c.v > 0 ? static_cast<uint64_t>(c.v) : points + 1 + static_cast<uint64_t>(c.v);
                char* at = out.room(80 + static_cast<size_t>(c.vnEnd - c.vnBegin));
                *at++ = ' ';
                at = PointAndTexCoord(at, point);
                if (c.vnBegin) {
                    *at++ = '/';
                    const size_t n = static_cast<size_t>(c.vnEnd - c.vnBegin);
                    std::memcpy(at, c.vnBegin, n);
                    at += n;
                }
                out.advance(at);
            }
            // A trailing comment and the line's own ending stay as they were.
            if (*q == '#') out.put(' ');
            out.put(std::string_view(q, static_cast<size_t>(std::min(next, end) - q)));
        }
        p = next;
    }
    out.put({kept, static_cast<size_t>(end - kept)});
    if (!mapWritten) {
        if (!text.empty() && text.back() != '\n') out.put(eol);
        writeMap();
    }
}

void WriteObj(ByteSink& out, const Mesh& mesh, const UVs& uvs)
{
    out.put("# the \"viewport\" UV map of " + mesh.name + ", one vt per point\n");
    out.put("o " + (mesh.name.empty() ? std::string("object") : mesh.name) + "\n");
    for (size_t i = 0; i < mesh.pointCount(); ++i) {
        const auto p = mesh.point(i);
        char* at = out.room(120);
        *at++ = 'v';
        for (float value : {p[0], p[1], -p[2] + 0.0f}) {
            *at++ = ' ';
            at = Float(at, value);
        }
        *at++ = '\n';
        out.advance(at);
    }
    PutTexCoords(out, uvs, "\n");
    for (size_t i = 0; i < mesh.polygonCount(); ++i) {
        const auto polygon = mesh.polygon(i);
        if (polygon.empty()) continue;
        char* at = out.room(8 + 48 * polygon.size());
        *at++ = polygon.size() >= 3 ? 'f' : polygon.size() == 2 ? 'l' : 'p';
        // Back to OBJ's counter-clockwise order.
        for (size_t k = polygon.size(); k-- > 0;) {
            *at++ = ' ';
            if (polygon.size() >= 2) at = PointAndTexCoord(at, uint64_t{polygon[k]} + 1);
            else at = Index(at, uint64_t{polygon[k]} + 1);
        }
        *at++ = '\n';
        out.advance(at);
    }
}

}  // namespace viewport_uv
