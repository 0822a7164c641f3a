#include "obj/obj_writer.hpp"

#include "obj/obj_syntax.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <future>
#include <span>
#include <thread>
#include <vector>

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

constexpr size_t kTexCoordRoom = 80;  // for one vt line

char* TexCoordLine(char* at, const std::array<float, 2>& uv, std::string_view eol)
{
    std::memcpy(at, "vt ", 3);
    at = Float(at + 3, uv[0]);
    *at++ = ' ';
    at = Float(at, uv[1]);
    std::memcpy(at, eol.data(), eol.size());
    return at + eol.size();
}

void PutTexCoords(ByteSink& out, std::span<const std::array<float, 2>> uvs, std::string_view eol)
{
    for (const auto& uv : uvs) out.advance(TexCoordLine(out.room(kTexCoordRoom), uv, eol));
}

// The shortest text that reads back as the same float takes tens of
// nanoseconds, a tenth of a second for a million points: a large map is
// written a block at a time while another thread makes the next block's
// lines.
void PutTexCoords(ByteSink& out, const UVs& uvs, std::string_view eol)
{
    constexpr size_t kBlock = size_t{1} << 16;
    if (uvs.size() < 2 * kBlock || std::thread::hardware_concurrency() < 2) return PutTexCoords(out, std::span(uvs), eol);
    std::vector<char> other(kBlock * kTexCoordRoom);
    for (size_t begin = 0; begin < uvs.size(); begin += 2 * kBlock) {
        const size_t middle = std::min(begin + kBlock, uvs.size()), end = std::min(begin + 2 * kBlock, uvs.size());
        std::future<size_t> next = std::async(std::launch::async, [&, middle, end] {
            char* at = other.data();
            for (size_t i = middle; i < end; ++i) at = TexCoordLine(at, uvs[i], eol);
            return static_cast<size_t>(at - other.data());
        });
        PutTexCoords(out, std::span(uvs).subspan(begin, middle - begin), eol);
        out.put(std::string_view(other.data(), next.get()));
    }
}

// The input's lines with the map written in, piece by piece.
class MapWriter {
public:
    MapWriter(ByteSink& out, const UVs& uvs) : out_(out), uvs_(uvs) {}

    void piece(std::string_view text)
    {
        const char* const end = text.data() + text.size();
        const char* kept = text.data();  // start of the lines not yet copied
        const char* p = text.data();
        if (first_) {
            first_ = false;
            p = obj::SkipByteOrderMark(p, end);
            // The file's own line ending, for the lines written here.
            const char* firstEol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end + 1 - p)));
            eol_ = firstEol > p && firstEol[-1] == '\r' ? "\r\n" : "\n";
        }
        if (!text.empty()) endsInNewline_ = text.back() == '\n';
        while (p < end) {
            const char* q = obj::SkipBlanks(p);
            const char keyword = obj::Keyword(q);
            const char* next = static_cast<const char*>(std::memchr(q, '\n', static_cast<size_t>(end + 1 - q))) + 1;
            if (keyword == 'v') {
                ++points_;
            } else if (keyword == 't' || keyword == 'f' || keyword == 'l') {
                out_.put({kept, static_cast<size_t>(p - kept)});
                kept = std::min(next, end);
                if (keyword == 't') {
                    p = next;
                    continue;
                }
                if (!mapWritten_) writeMap();
                out_.put(std::string_view(p, static_cast<size_t>(q - p)));  // indentation
                out_.put(keyword);
                q = corners(q + 1, end);
                // A trailing comment and the line's own ending stay as they were.
                if (*q == '#') out_.put(' ');
                out_.put(std::string_view(q, static_cast<size_t>(std::min(next, end) - q)));
            }
            p = next;
        }
        out_.put({kept, static_cast<size_t>(end - kept)});
    }

    void finish()
    {
        if (mapWritten_) return;
        if (!endsInNewline_) out_.put(eol_);
        writeMap();
    }

private:
    // Each corner as "P/P" or "P/P/N"; returns where the corners end.
    const char* corners(const char* q, const char* end)
    {
        for (;;) {
            q = obj::SkipBlanks(q);
            if (obj::LineEnd(*q) || *q == '#') return q;
            obj::CornerText c;
            q = obj::Corner(q, end, c);
            const uint64_t point = c.v > 0 ? static_cast<uint64_t>(c.v) : points_ + 1 + static_cast<uint64_t>(c.v);
            char* at = out_.room(80 + static_cast<size_t>(c.vnEnd - c.vnBegin));
            *at++ = ' ';
            at = PointAndTexCoord(at, point);
            if (c.vnBegin) {
                *at++ = '/';
                const size_t n = static_cast<size_t>(c.vnEnd - c.vnBegin);
                std::memcpy(at, c.vnBegin, n);
                at += n;
            }
            out_.advance(at);
        }
    }

    void writeMap()
    {
        out_.put(kMapComment);
        out_.put(eol_);
        PutTexCoords(out_, uvs_, eol_);
        mapWritten_ = true;
    }

    ByteSink& out_;
    const UVs& uvs_;
    std::string_view eol_ = "\n";
    size_t points_ = 0;
    bool first_ = true, mapWritten_ = false, endsInNewline_ = true;
};

}  // namespace

void WriteObjWithMap(ByteSink& out, std::string_view text, const UVs& uvs)
{
    MapWriter writer(out, uvs);
    writer.piece(text);
    writer.finish();
}

void WriteObjWithMap(ByteSink& out, const ObjText& text, const UVs& uvs)
{
    MapWriter writer(out, uvs);
    text.scan([&](std::string_view lines) { writer.piece(lines); });
    writer.finish();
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
