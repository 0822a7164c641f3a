/*
 * Parses an LWOB object, already in memory, into a Mesh, its surface names and a surface index for
 * each polygon. Reader walks the FORM chunk by chunk and hands each chunk's data to chunk() as a
 * Bytes cursor bounded to that chunk. PNTS fills the positions, SRFS the names and POLS the
 * polygons, while detail polygons, CRVS and PCHS are only counted. POLS checks its indices against
 * the points already read, so PNTS has to come before POLS. After the walk, read() turns the
 * counts into notes and checks every polygon's surface against SRFS.
 */
#include "lightwave/lwob_reader.hpp"

#include "common/error.hpp"
#include "common/input_file.hpp"

#include <bit>
#include <cmath>
#include <cstring>

namespace viewport_uv {

namespace {

constexpr size_t kChunkHeader = 8;  // ID and a four-byte size
constexpr size_t kPointSize = 12;   // three big-endian floats

// A big-endian read cursor over [at, end) of the data. Reads don't check end themselves, so
// callers check left() before reading.
class Bytes {
public:
    Bytes(std::span<const uint8_t> data, size_t at, size_t end) : data_(data), at_(at), end_(end) {}
    bool more() const { return at_ < end_; }
    size_t at() const { return at_; }
    size_t left() const { return end_ - at_; }
    uint16_t u2()
    {
        const uint16_t v = static_cast<uint16_t>(data_[at_] << 8 | data_[at_ + 1]);
        at_ += 2;
        return v;
    }
    uint32_t u4()
    {
        // The high half comes first: bytes 01 02 03 04 read as 0x01020304.
        const uint32_t v = static_cast<uint32_t>(u2()) << 16;
        return v | u2();
    }
    // The four bytes' bit pattern is taken as an IEEE float.
    float f4() { return std::bit_cast<float>(u4()); }

private:
    std::span<const uint8_t> data_;
    size_t at_, end_;
};

class Reader {
public:
    Reader(std::string shown, std::span<const uint8_t> data) : shown_(std::move(shown)), data_(data) {}

    LwobObject read()
    {
        // Only the two four-byte IDs are compared here; the size word between them is read next.
        if (data_.size() < 12 || std::memcmp(data_.data(), "FORM", 4) != 0 || std::memcmp(data_.data() + 8, "LWOB", 4) != 0)
            throw Error(shown_ + ": not an LWOB object (it doesn't start with FORM....LWOB)");
        Bytes head(data_, 4, 8);
        // Kept 64-bit so that a size near the four-byte limit can't wrap when 8 is added for the
        // FORM header.
        const uint64_t formEnd = 8 + static_cast<uint64_t>(head.u4());
        if (formEnd > data_.size())
            throw Error(shown_ + ": FORM at offset 0: its size runs " + std::to_string(formEnd - data_.size()) +
                        " bytes past the end of the file");
        // Each step checks that the chunk's size fits within the FORM and skips the pad byte after
        // an odd size. For example, a chunk at 12 with size 5 has its data at 20 and the next
        // header at 26.
        for (size_t at = 12; at < formEnd;) {
            if (formEnd - at < kChunkHeader) fail("FORM", at, "a chunk header is cut short");
            const std::string id(reinterpret_cast<const char*>(data_.data() + at), 4);
            Bytes sizeBytes(data_, at + 4, at + 8);
            const uint64_t size = sizeBytes.u4();
            const size_t body = at + kChunkHeader;
            if (size > formEnd - body) fail(id, at, "its size runs past the end of the FORM");
            chunk(id, at, Bytes(data_, body, body + static_cast<size_t>(size)));
            at = body + static_cast<size_t>(size) + (size % 2);
        }
        if (object_.mesh.pointCount() == 0) throw Error(shown_ + ": the object has no points");
        if (detail_) object_.notes.push_back(std::to_string(detail_) + " detail polygons skipped (LWOB only)");
        if (curves_) object_.notes.push_back(std::to_string(curves_) + " bytes of curves (CRVS) skipped");
        if (patches_) object_.notes.push_back(std::to_string(patches_) + " bytes of patches (PCHS) skipped");
        // This runs after every chunk has been read, so SRFS may come before or after POLS. The
        // message counts surfaces from 1, as the file does.
        for (uint16_t s : object_.polygonSurface)
            if (s >= object_.surfaces.size())
                throw Error(shown_ + ": POLS: a polygon names surface " + std::to_string(s + 1) + " of the " +
                            std::to_string(object_.surfaces.size()) + " in SRFS");
        return std::move(object_);
    }

private:
    [[noreturn]] void fail(const std::string& id, size_t offset, const std::string& what) const
    {
        throw Error(shown_ + ": " + id + " at offset " + std::to_string(offset) + ": " + what);
    }

    void chunk(const std::string& id, size_t at, Bytes b)
    {
        if (id == "PNTS") {
            if (pointsSeen_) fail(id, at, "a second list of points");
            pointsSeen_ = true;
            // Checking for whole points first keeps the f4 loop below within the chunk.
            if (b.left() % kPointSize) fail(id, at, "its size is not a whole number of points");
            // left() / 4 is the number of floats, three per point.
            object_.mesh.positions.reserve(b.left() / 4);
            while (b.more()) {
                const float v = b.f4();
                // NaN and infinite coordinates are refused, with the point named by index. For
                // example, the tenth float read belongs to point 9 / 3 = 3.
                if (!std::isfinite(v))
                    fail(id, at, "point " + std::to_string(object_.mesh.positions.size() / 3) + " has no finite position");
                object_.mesh.positions.push_back(v);
            }
        } else if (id == "SRFS") {
            names(b, at);
        } else if (id == "POLS") {
            polygons(b, at);
        } else if (id == "CRVS") {
            curves_ += b.left();
        } else if (id == "PCHS") {
            patches_ += b.left();
        }
        // SURF and anything else: the surfaces' settings are not carried over.
    }

    void names(Bytes b, size_t at)
    {
        // For example, the name "Skin" takes 5 bytes and a pad, so the next name starts 6 bytes
        // in; an empty name takes 2 bytes.
        const size_t start = b.at();
        const size_t end = start + b.left();
        size_t i = start;
        while (i < end) {
            size_t n = i;
            while (n < end && data_[n] != 0) ++n;
            // A name that runs to the chunk's end without a NUL is refused rather than read past
            // it.
            if (n == end) fail("SRFS", at, "a surface name is not terminated");
            object_.surfaces.emplace_back(reinterpret_cast<const char*>(data_.data() + i), n - i);
            i = n + 1;
            if ((i - start) % 2) ++i;  // names are padded to an even length
        }
    }

    // Polygons: a corner count, the corners (2-byte point indices), a surface
    // number (1-based; negative: detail polygons follow, a count and then
    // polygons of the same form).
    void polygons(Bytes& b, size_t at)
    {
        while (b.more()) {
            if (b.left() < 2) fail("POLS", at, "a polygon is cut short");
            const uint16_t count = b.u2();
            // This covers the corners and the surface word together: 3 corners need 8 bytes left.
            if (b.left() < 2u * count + 2u) fail("POLS", at, "a polygon is cut short");
            corners_.clear();
            for (uint16_t k = 0; k < count; ++k) {
                const uint16_t index = b.u2();
                // Indices are checked against the points read so far, which is why PNTS must come
                // first.
                if (index >= object_.mesh.pointCount())
                    fail("POLS", at, "a polygon names point " + std::to_string(index) + " of " +
                                         std::to_string(object_.mesh.pointCount()));
                corners_.push_back(index);
            }
            // The surface is read signed. For example, -3 means surface 3 of SRFS (index 2), with
            // detail polygons after it.
            const auto surface = static_cast<int16_t>(b.u2());
            if (surface == 0) fail("POLS", at, "a polygon has surface 0 (they count from 1)");
            object_.mesh.addPolygon(corners_);
            // abs - 1 turns the 1-based signed number into an index into surfaces.
            object_.polygonSurface.push_back(static_cast<uint16_t>(std::abs(static_cast<int>(surface)) - 1));
            if (surface < 0) {
                if (b.left() < 2) fail("POLS", at, "a count of detail polygons is cut short");
                const uint16_t details = b.u2();
                for (uint16_t k = 0; k < details; ++k) polygonsOne(b, at);
            }
        }
    }

    // One detail polygon (and its own details), counted and skipped.
    void polygonsOne(Bytes& b, size_t at, int depth = 0)
    {
        if (b.left() < 2) fail("POLS", at, "a detail polygon is cut short");
        const uint16_t count = b.u2();
        if (b.left() < 2u * count + 2u) fail("POLS", at, "a detail polygon is cut short");
        for (uint16_t k = 0; k < count; ++k) b.u2();
        const auto surface = static_cast<int16_t>(b.u2());
        ++detail_;
        if (surface < 0) {
            if (b.left() < 2) fail("POLS", at, "a count of detail polygons is cut short");
            const uint16_t details = b.u2();
            // Each level costs at least 4 bytes, so the file's size bounds the depth;
            // a bound of our own keeps the stack small all the same.
            if (depth > 64) fail("POLS", at, "detail polygons nested more than 64 deep");
            for (uint16_t k = 0; k < details; ++k) polygonsOne(b, at, depth + 1);
        }
    }

    std::string shown_;
    std::span<const uint8_t> data_;
    LwobObject object_;
    // A buffer reused for each polygon's corners before addPolygon takes them.
    std::vector<uint32_t> corners_;
    bool pointsSeen_ = false;
    size_t detail_ = 0, curves_ = 0, patches_ = 0;
};

}  // namespace

bool IsLwob(std::span<const uint8_t> head)
{
    return head.size() >= 12 && std::memcmp(head.data(), "FORM", 4) == 0 && std::memcmp(head.data() + 8, "LWOB", 4) == 0;
}

bool IsLwobFile(const std::filesystem::path& file) { return IsLwob(InputFile(file, "mesh file").head()); }

LwobObject ParseLwob(std::span<const uint8_t> bytes, const std::string& shown) { return Reader(shown, bytes).read(); }

// Reads the whole file, then parses it under the name that InputFile shows for it in messages.
LwobObject ReadLwob(const std::filesystem::path& file)
{
    InputFile in(file, "mesh file");
    const FileBytes bytes = in.read();
    return ParseLwob(bytes.bytes(), in.shown());
}

}  // namespace viewport_uv
