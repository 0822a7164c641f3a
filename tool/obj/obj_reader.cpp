#include "obj/obj_reader.hpp"

#include "common/error.hpp"
#include "obj/obj_syntax.hpp"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

namespace viewport_uv {

namespace {

// A scan of a text's later lines that only a scan from the start can finish.
struct NeedsWholeText {};

// Builds a mesh from the scan; every error names the file and the line.
class ObjScanner {
public:
    // A scanner of a text's later lines (`tail`) doesn't know the counts
    // before them: it keeps the largest index of each kind, and gives up on
    // an index counting back (NeedsWholeText).
    ObjScanner(uint64_t size, const std::string& shown, bool tail = false, bool texCoords = false)
        : shown_(shown), first_(!tail), tail_(tail), keepTexCoords_(texCoords)
    {
        // Room for as many points and corners as the text could hold; pages
        // never written are never made, so the unused part costs nothing.
        const size_t bytes = static_cast<size_t>(size) + 1;
        mesh_.positions.reserve(bytes / 8 * 3);
        mesh_.corners.reserve(bytes / 2);
        mesh_.polygonStart.reserve(bytes / 4 + 1);
        if (keepTexCoords_) texCoordOf_.reserve(bytes / 2);
    }

    // The text's next lines, as ObjText hands them out.
    void piece(std::string_view lines)
    {
        const char* p = lines.data();
        end_ = p + lines.size();
        if (first_) {
            first_ = false;
            if (lines.size() >= 2 && ((p[0] == '\xFE' && p[1] == '\xFF') || (p[0] == '\xFF' && p[1] == '\xFE')))
                throw Error(shown_ + ": UTF-16 text; save the OBJ as UTF-8 or ASCII");
            p = obj::SkipByteOrderMark(p, end_);
        }
        while (p < end_) {
            ++line_;
            const char* q = obj::SkipBlanks(p);
            switch (obj::Keyword(q)) {
            case 'v': q = point(q + 1); break;
            case 't':
                ++texCoords_;
                if (keepTexCoords_) texCoord(q + 2);
                break;
            case 'n': ++normals_; break;
            case 'f': q = element(q + 1, Element::Face); break;
            case 'l': q = element(q + 1, Element::Line); break;
            case 'p': q = element(q + 1, Element::Points); break;
            default: break;
            }
            p = static_cast<const char*>(std::memchr(q, '\n', static_cast<size_t>(end_ + 1 - q))) + 1;
        }
    }

    // Whether the scan of the text's later lines can follow these: false
    // when it may name more than the whole text has (its line numbers are
    // its own, so only a scan of the whole text can say where).
    bool fits(const ObjScanner& tail) const
    {
        const size_t points = pointCount() + tail.pointCount(), texCoords = texCoords_ + tail.texCoords_,
                     normals = normals_ + tail.normals_;
        auto within = [](const Forwards& largest, size_t count) {
            return largest.empty() || static_cast<uint64_t>(largest.front().index) <= count;
        };
        return within(tail.maxPoint_, points) && within(tail.maxTexCoord_, texCoords) && within(tail.maxNormal_, normals);
    }

    // The map "vt" of these lines and the tail's after them, as finish()
    // would make it after append(tail), for the corners of both: made beside
    // the append, so it reads nothing the append changes.
    CornerUVMap texCoordMap(const ObjScanner& tail, size_t corners) const
    {
        return obj::VtMap(texCoordValues_, texCoordOf_, corners, tail.texCoordValues_, tail.texCoordOf_);
    }
    size_t cornerCount() const { return mesh_.corners.size(); }
    bool keepsTexCoords() const { return keepTexCoords_ && texCoords_ > 0; }

    // The tail's mesh after this one's, once fits(tail); its texture
    // coordinates are left to texCoordMap(tail).
    void append(const ObjScanner& tail)
    {
        const Mesh& more = tail.mesh_;
        const auto cornersBefore = static_cast<uint32_t>(mesh_.corners.size());
        mesh_.positions.insert(mesh_.positions.end(), more.positions.begin(), more.positions.end());
        mesh_.corners.insert(mesh_.corners.end(), more.corners.begin(), more.corners.end());
        if (more.polygonStart.size() > 1) {
            if (mesh_.polygonStart.empty()) mesh_.polygonStart.push_back(0);
            for (size_t k = 1; k < more.polygonStart.size(); ++k)
                mesh_.polygonStart.push_back(cornersBefore + more.polygonStart[k]);
        }
        texCoords_ += tail.texCoords_;
        normals_ += tail.normals_;
        line_ += tail.line_;
        appendedTexCoords_ = true;
    }

    // `texCoordMap`: the map "vt" made beside the append, when these lines
    // were appended a tail.
    Mesh finish(std::optional<CornerUVMap> texCoordMap = {})
    {
        check(maxPoint_, pointCount(), "point");
        check(maxTexCoord_, texCoords_, "texture coordinate");
        check(maxNormal_, normals_, "normal");
        if (pointCount() == 0) throw Error(shown_ + ": the mesh has no points");
        if (texCoordMap) {
            mesh_.uvMaps.push_back(std::move(*texCoordMap));
        } else if (keepTexCoords_ && texCoords_ > 0 && !appendedTexCoords_) {
            mesh_.uvMaps.push_back(obj::VtMap(texCoordValues_, texCoordOf_, mesh_.corners.size()));
        }
        texCoordValues_ = {};
        texCoordOf_ = {};
        return std::move(mesh_);
    }

private:
    enum class Element { Face, Line, Points };

    // Indices past the count so far, each larger than every one before it:
    // the first line that names more than the file has is among them.
    struct Forward {
        int64_t index;
        size_t line;
    };
    using Forwards = std::vector<Forward>;

    [[noreturn]] void fail(const std::string& what) const
    {
        throw Error(shown_ + ":" + std::to_string(line_) + ": " + what);
    }
    [[noreturn]] void failAt(size_t line, const std::string& what) const
    {
        throw Error(shown_ + ":" + std::to_string(line) + ": " + what);
    }

    // The token at p in quotes, for an error line. (Built by appending:
    // GCC 12 at -O3 warns falsely on "\"" + std::string.)
    static std::string quoted(const char* p)
    {
        const char* e = p;
        while (!obj::LineEnd(*e) && !obj::Blank(*e) && e - p < 40) ++e;
        std::string text(1, '"');
        text.append(p, e);
        text += '"';
        return text;
    }

    size_t pointCount() const { return mesh_.positions.size() / 3; }

    static constexpr uint32_t kNoTexCoord = std::numeric_limits<uint32_t>::max();

    void texCoord(const char* p) { texCoordValues_.push_back(obj::TexCoordPair(p, end_)); }

    const char* point(const char* p)
    {
        float xyz[3];
        for (float& value : xyz) {
            p = obj::SkipBlanks(p);
            if (obj::LineEnd(*p) || *p == '#') fail("a point needs three coordinates x y z");
            const char* start = p + (*p == '+');
            const auto r = fast_float::from_chars(start, end_, value);
            if (r.ec != std::errc() || !obj::TokenEnd(*r.ptr)) fail(quoted(p) + " is not a number");
            p = r.ptr;
        }
        if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2]))
            fail("the point has no finite position");
        mesh_.positions.push_back(xyz[0]);
        mesh_.positions.push_back(xyz[1]);
        mesh_.positions.push_back(-xyz[2]);
        return p;
    }

    // A 1-based or negative index into `count` items so far; 0-based result.
    // Positive indices may point forward (checked at the end of the file).
    int64_t resolve(int64_t index, size_t count, Forwards& forwards, const char* what)
    {
        if (tail_ && index > 0) {
            if (forwards.empty()) forwards.push_back({index, line_});
            forwards.front().index = std::max(forwards.front().index, index);
            return index - 1;
        }
        if (tail_) throw NeedsWholeText{};
        if (index > 0) {
            if (static_cast<size_t>(index) > count && (forwards.empty() || index > forwards.back().index))
                forwards.push_back({index, line_});
            return index - 1;
        }
        if (index == 0) fail(std::string(what) + " index 0: OBJ counts from 1");
        // Its size as unsigned: negating INT64_MIN itself would overflow.
        const uint64_t back = uint64_t{0} - static_cast<uint64_t>(index);
        if (back > count)
            fail(std::string(what) + " " + std::to_string(index) + " counts back past the first (there are " +
                 std::to_string(count) + " so far)");
        return static_cast<int64_t>(count) + index;
    }

    void check(const Forwards& forwards, size_t count, const char* what) const
    {
        for (const Forward& forward : forwards)
            if (static_cast<size_t>(forward.index) > count)
                failAt(forward.line, std::string("names ") + what + " " + std::to_string(forward.index) +
                                         "; the file has " + std::to_string(count));
    }

    const char* element(const char* p, Element kind)
    {
        const size_t first = mesh_.corners.size();
        for (;;) {
            p = obj::SkipBlanks(p);
            if (obj::LineEnd(*p) || *p == '#') break;
            if (*p == '\\') fail("a line continued with a backslash; join it with the next");
            obj::CornerText c;
            const char* after = obj::Corner(p, end_, c);
            if (!after || !obj::TokenEnd(*after))
                fail(quoted(p) + " is not a corner (v, v/vt, v//vn or v/vt/vn, with 1-based or negative indices)");
            const int64_t v = resolve(c.v, pointCount(), maxPoint_, "point");
            const int64_t vt = c.vt ? resolve(c.vt, texCoords_, maxTexCoord_, "texture coordinate") : -1;
            if (keepTexCoords_)
                texCoordOf_.push_back(kind == Element::Face && vt >= 0 && vt < kNoTexCoord ? static_cast<uint32_t>(vt)
                                                                                         : kNoTexCoord);
            if (c.vn) resolve(c.vn, normals_, maxNormal_, "normal");
            if (v > UINT32_MAX - 1) fail("more points than the tool can hold");
            mesh_.corners.push_back(static_cast<uint32_t>(v));
            p = after;
        }
        const size_t count = mesh_.corners.size() - first;
        if (count == 0) fail(kind == Element::Face ? "a face without corners" : "an element without points");
        if (mesh_.polygonStart.empty()) mesh_.polygonStart.push_back(0);
        switch (kind) {
        case Element::Face:
            // Layout's fronts are clockwise.
            std::reverse(mesh_.corners.begin() + static_cast<ptrdiff_t>(first), mesh_.corners.end());
            if (keepTexCoords_) std::reverse(texCoordOf_.begin() + static_cast<ptrdiff_t>(first), texCoordOf_.end());
            mesh_.polygonStart.push_back(static_cast<uint32_t>(mesh_.corners.size()));
            break;
        case Element::Line: {
            // One two-point polygon per segment; a one-point line is a point.
            if (count == 1) {
                mesh_.polygonStart.push_back(static_cast<uint32_t>(mesh_.corners.size()));
                break;
            }
            const std::vector<uint32_t> points(mesh_.corners.begin() + static_cast<ptrdiff_t>(first), mesh_.corners.end());
            mesh_.corners.resize(first);
            for (size_t k = 0; k + 1 < points.size(); ++k) {
                mesh_.corners.insert(mesh_.corners.end(), {points[k + 1], points[k]});
                mesh_.polygonStart.push_back(static_cast<uint32_t>(mesh_.corners.size()));
            }
            break;
        }
        case Element::Points:
            for (size_t k = first + 1; k <= mesh_.corners.size(); ++k)
                mesh_.polygonStart.push_back(static_cast<uint32_t>(k));
            break;
        }
        if (keepTexCoords_) texCoordOf_.resize(mesh_.corners.size(), kNoTexCoord);  // a line's segments
        return p;
    }

    const std::string& shown_;
    const char* end_ = nullptr;  // of the piece being scanned
    bool first_;                 // no piece scanned yet
    bool tail_;
    Mesh mesh_;
    size_t line_ = 0;
    size_t texCoords_ = 0, normals_ = 0;
    Forwards maxPoint_, maxTexCoord_, maxNormal_;
    bool keepTexCoords_;
    bool appendedTexCoords_ = false;  // a tail was appended: its map is made beside (texCoordMap)
    std::vector<std::array<float, 2>> texCoordValues_;
    std::vector<uint32_t> texCoordOf_;  // per corner, in the mesh's corner order
};

}  // namespace

Mesh ParseObj(const FileBytes& source)
{
    ObjScanner scanner(source.size(), source.shown());
    scanner.piece(source.text());
    return scanner.finish();
}

namespace {

// Where the second half starts. Lines cost unlike: a face's indices take
// about half again the time of a point's numbers a byte (3 ms a megabyte
// against 2 here), and an OBJ has its points first, so the cut goes where
// the work, as samples of the text estimate it, rather than the bytes is
// half. The halves then end together; their result is the same anywhere.
uint64_t HalfTheWork(const ObjText& text)
{
    constexpr uint64_t kSamples = 16, kSampleBytes = uint64_t{64} << 10;
    const uint64_t size = text.size(), segment = size / kSamples;
    if (segment < 4 * kSampleBytes) return text.lineStart(size / 2);
    std::array<double, kSamples> work{};
    double total = 0;
    for (uint64_t k = 0; k < kSamples; ++k) {
        const uint64_t from = text.lineStart(segment * k);
        uint64_t faces = 0, others = 0;
        text.scan(
            [&](std::string_view lines) {
                for (size_t at = 0; at < lines.size();) {
                    const size_t end = std::min(lines.find('\n', at), lines.size() - 1) + 1;
                    const char* q = obj::SkipBlanks(lines.data() + at);
                    (obj::Keyword(q) == 'f' ? faces : others) += end - at;
                    at = end;
                }
            },
            {}, from, text.lineStart(std::min(size, from + kSampleBytes)));
        const double sampled = static_cast<double>(faces + others);
        work[k] = static_cast<double>(segment) * (sampled > 0 ? (3.0 * faces + 2.0 * others) / sampled : 2.0);
        total += work[k];
    }
    double before = 0;
    for (uint64_t k = 0; k < kSamples; ++k) {
        if (before + work[k] >= total / 2)
            return text.lineStart(segment * k + static_cast<uint64_t>((total / 2 - before) / work[k] * static_cast<double>(segment)));
        before += work[k];
    }
    return text.lineStart(size / 2);
}

}  // namespace

Mesh ParseObj(const ObjText& text, const ObjProgress& progress, uint64_t twoHalvesFrom, bool texCoords)
{
    const auto whole = [&] {
        ObjScanner scanner(text.size(), text.shown(), false, texCoords);
        text.scan([&](std::string_view lines) { scanner.piece(lines); }, progress);
        return scanner.finish();
    };
    const uint64_t middle =
        text.size() < twoHalvesFrom || std::thread::hardware_concurrency() < 2 ? text.size() : HalfTheWork(text);
    if (middle == 0 || middle >= text.size()) return whole();

    // The second half on a thread of its own. Anything it can't settle alone
    // (an index counting back, an error, an index past its counts) sends the
    // whole text to one scan from the start, which says it as that would.
    ObjScanner tail(text.size() - middle, text.shown(), true, texCoords);
    bool tailScanned = false;
    std::thread helper([&] {
        try {
            text.scan([&](std::string_view lines) { tail.piece(lines); }, {}, middle);
            tailScanned = true;
        } catch (...) {
            // Nothing may leave the thread; the scan from the start meets
            // the same trouble (short of memory, the file changed) and says it.
        }
    });
    ObjScanner head(text.size(), text.shown(), false, texCoords);
    try {
        text.scan([&](std::string_view lines) { head.piece(lines); },
                  progress ? [&](uint64_t done, uint64_t) { progress(done * text.size() / middle, text.size()); } : ObjProgress{},
                  0, middle);
    } catch (...) {
        helper.join();
        throw;  // the first half's lines come first
    }
    helper.join();
    if (!tailScanned || !head.fits(tail)) return whole();
    // The map of texture coordinates made on a thread of its own while the
    // rest is joined: both write much fresh memory.
    std::optional<CornerUVMap> texCoordMap;
    std::exception_ptr failed;
    std::thread mapper;
    const size_t corners = head.cornerCount() + tail.cornerCount();
    if (head.keepsTexCoords() || tail.keepsTexCoords())
        mapper = std::thread([&] {
            try {
                texCoordMap = head.texCoordMap(tail, corners);
            } catch (...) {
                failed = std::current_exception();
            }
        });
    try {
        head.append(tail);
    } catch (...) {
        if (mapper.joinable()) mapper.join();
        throw;
    }
    if (mapper.joinable()) mapper.join();
    if (failed) std::rethrow_exception(failed);
    if (progress) progress(text.size(), text.size());
    return head.finish(std::move(texCoordMap));
}

}  // namespace viewport_uv
