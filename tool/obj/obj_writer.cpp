#include "obj/obj_writer.hpp"

#include "obj/obj_syntax.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <future>
#include <functional>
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
    MapWriter(ByteSink& out, const std::function<const UVs&()>& map, bool lanes = false)
        : out_(out), map_(map), lanes_(lanes)
    {
    }

    // The least a piece after the map must be to be made on another thread.
    static constexpr size_t kLanePiece = size_t{1} << 16;

    // Pieces after the map, two at a time when `lanes`: the first is made on
    // another thread while this one makes the second, each into a buffer of
    // its own, and the two go out in order. The second's corners don't know
    // how many points the first adds; one that counts back from the last
    // point is made again once the first is done.
    void pieceAfterMap(std::string_view text)
    {
        if (!text.empty()) endsInNewline_ = text.back() == '\n';
        if (!waiting_) {
            if (text.size() < kLanePiece) return pieceHere(text);  // not worth a thread
            waiting_ = true;
            // Kept past this call, with the line end a piece has readable after it.
            first_.assign(text);
            first_ += '\n';
            firstMade_ = std::async(std::launch::async, [this, base = points_, size = text.size()] {
                return make(std::string_view(first_.data(), size), base, firstBytes_);
            });
            return;
        }
        const Made second = make(text, 0, secondBytes_);
        settle();
        if (second.relative) {
            pieceHere(text);  // made again, now that the points before it are counted
        } else {
            out_.put(secondBytes_);
            points_ += second.points;
        }
    }

    // A piece after the map made on this thread, straight into the output.
    void pieceHere(std::string_view text)
    {
        lanes_ = false;
        piece(text);
        lanes_ = true;
    }

    // The first of two pieces out, if one is being made.
    void settle()
    {
        if (!waiting_) return;
        waiting_ = false;
        const Made made = firstMade_.get();  // what it threw comes out here
        out_.put(firstBytes_);
        points_ += made.points;
    }

    void piece(std::string_view text)
    {
        if (mapWritten_ && lanes_) return pieceAfterMap(text);
        const char* const end = text.data() + text.size();
        const char* kept = text.data();  // start of the lines not yet copied
        const char* p = text.data();
        if (start_) {
            start_ = false;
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
        settle();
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
            relative_ = relative_ || c.v <= 0;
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
        PutTexCoords(out_, map_(), eol_);
        mapWritten_ = true;
    }

    // What a piece after the map came to: its points, and whether a corner
    // counted back from the last point.
    struct Made {
        size_t points = 0;
        bool relative = false;
    };

    // A piece after the map made into `bytes`, as if `base` points came before it.
    Made make(std::string_view text, size_t base, std::string& bytes) const
    {
        bytes.clear();
        ByteSink sink([&](std::string_view b) { bytes.append(b); }, size_t{1} << 16);
        MapWriter lane(sink, map_);
        lane.eol_ = eol_;
        lane.points_ = base;
        lane.start_ = false;
        lane.mapWritten_ = true;
        lane.piece(text);
        sink.flush();
        return {lane.points_ - base, lane.relative_};
    }

    ByteSink& out_;
    const std::function<const UVs&()>& map_;
    std::string_view eol_ = "\n";
    size_t points_ = 0;
    bool start_ = true, mapWritten_ = false, endsInNewline_ = true;
    bool relative_ = false;  // a corner counted back from the last point
    bool lanes_ = false;     // pieces after the map two at a time
    bool waiting_ = false;  // the first of two pieces is being made
    std::string first_, firstBytes_, secondBytes_;
    std::future<Made> firstMade_;
};

}  // namespace

void WriteObjWithMap(ByteSink& out, std::string_view text, const UVs& uvs)
{
    const std::function<const UVs&()> map = [&]() -> const UVs& { return uvs; };
    MapWriter writer(out, map);
    writer.piece(text);
    writer.finish();
}

void WriteObjWithMap(ByteSink& out, const ObjText& text, const UVs& uvs)
{
    WriteObjWithMap(out, text, [&]() -> const UVs& { return uvs; });
}

void WriteObjWithMap(ByteSink& out, const ObjText& text, const std::function<const UVs&()>& map)
{
    MapWriter writer(out, map, std::thread::hardware_concurrency() > 1);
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
