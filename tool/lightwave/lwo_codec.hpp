// LWO2's encoding, for reading and writing alike: IFF chunks (an id, a
// big-endian size, the data, a pad byte after odd data), big-endian numbers,
// point indices in the variable-length VX form, null-terminated names padded
// to an even length, and the vertex map's (VMAP) layout.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace viewport_uv::lwo {

inline constexpr size_t kIdBytes = 4;
inline constexpr size_t kChunkHeaderBytes = 8;     // id, four-byte size
inline constexpr size_t kSubchunkHeaderBytes = 6;  // id, two-byte size (surface subchunks)
inline constexpr size_t kFormHeaderBytes = 12;     // "FORM", size, form type
inline constexpr size_t kPointBytes = 12;          // a PNTS entry: x, y, z
inline constexpr size_t kLayerFixedBytes = 16;     // LAYR: number, flags, pivot; the name follows
inline constexpr size_t kLayerMinBytes = kLayerFixedBytes + 2;  // and the shortest name, "" padded
inline constexpr size_t kVmapFixedBytes = 6;       // VMAP: type, dimension; the name follows
// A point index takes two bytes below this, else four with 0xFF on top.
inline constexpr uint32_t kLongIndexStart = 0xFF00;
inline constexpr uint32_t kLongIndexMark = 0xFF000000u;
inline constexpr uint32_t kLongIndexMask = 0x00FFFFFFu;
// A polygon's count: the low ten bits count the corners, the high six are flags.
inline constexpr uint16_t kCornerCountMask = 0x03FF;
inline constexpr size_t kMaxCorners = kCornerCountMask;

inline bool IdIs(const uint8_t* id, std::string_view tag) { return std::memcmp(id, tag.data(), kIdBytes) == 0; }

// ---- reading --------------------------------------------------------------

inline uint16_t U2(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t U4(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}
inline float F4(const uint8_t* p) { return std::bit_cast<float>(U4(p)); }

// A VX point index at p; the bytes it took, or 0 when it runs past `end`.
inline size_t ReadVx(const uint8_t* p, const uint8_t* end, uint32_t& index)
{
    if (p < end && *p == 0xFF) {
        if (end - p < 4) return 0;
        index = U4(p) & kLongIndexMask;
        return 4;
    }
    if (end - p < 2) return 0;
    index = U2(p);
    return 2;
}

// A name (S0) within `room` bytes at p: its length in the file with the
// terminator and pad, or 0 when it isn't terminated within them.
inline size_t S0Length(const uint8_t* p, size_t room)
{
    const auto* end = static_cast<const uint8_t*>(std::memchr(p, 0, room));
    if (!end) return 0;
    const size_t length = static_cast<size_t>(end - p) + 1;
    return length + (length % 2);
}

// ---- writing --------------------------------------------------------------

// Each writes at `to` and returns the end of what it wrote.
inline uint8_t* PutU2(uint8_t* to, uint16_t v)
{
    to[0] = static_cast<uint8_t>(v >> 8);
    to[1] = static_cast<uint8_t>(v);
    return to + 2;
}
inline uint8_t* PutU4(uint8_t* to, uint32_t v)
{
    to[0] = static_cast<uint8_t>(v >> 24);
    to[1] = static_cast<uint8_t>(v >> 16);
    to[2] = static_cast<uint8_t>(v >> 8);
    to[3] = static_cast<uint8_t>(v);
    return to + 4;
}
inline uint8_t* PutF4(uint8_t* to, float v) { return PutU4(to, std::bit_cast<uint32_t>(v)); }
inline uint8_t* PutVx(uint8_t* to, uint32_t index)
{
    return index < kLongIndexStart ? PutU2(to, static_cast<uint16_t>(index)) : PutU4(to, index | kLongIndexMark);
}
inline size_t VxBytes(uint32_t index) { return index < kLongIndexStart ? 2 : 4; }

// A name's bytes in the file: the text, its terminator, a pad to even.
inline size_t S0Bytes(std::string_view text) { return text.size() + 1 + (text.size() + 1) % 2; }

// The data size of a VMAP giving points 0 .. count-1, in order, `dimension`
// values each.
inline uint64_t VmapBytes(std::string_view name, uint64_t count, unsigned dimension)
{
    const uint64_t longIndices = count > kLongIndexStart ? count - kLongIndexStart : 0;
    return kVmapFixedBytes + S0Bytes(name) + (2 + 4 * uint64_t{dimension}) * count + 2 * longIndices;
}

// One VMAP entry: the point's index and its values.
inline uint8_t* PutVmapEntry(uint8_t* to, uint32_t point, std::span<const float> values)
{
    to = PutVx(to, point);
    for (float v : values) to = PutF4(to, v);
    return to;
}

// A vertex map to write: its type ("TXUV" for UVs, "WGHT" for weights), its
// name and `dimension` values for each of points 0 .. count-1, point after
// point. Every point gets an entry: an unmapped point would mean "no value"
// to LightWave, not 0.
struct VertexMap {
    std::string_view type;
    std::string_view name;
    unsigned dimension = 1;
    std::span<const float> values;

    size_t count() const { return dimension ? values.size() / dimension : 0; }
};

// The UVs, one pair per point, as a TXUV map.
inline VertexMap UVMap(std::span<const std::array<float, 2>> uvs, std::string_view name)
{
    static_assert(sizeof(std::array<float, 2>) == 2 * sizeof(float));
    return {"TXUV", name, 2, {uvs.empty() ? nullptr : uvs.front().data(), 2 * uvs.size()}};
}

inline uint64_t VmapBytes(const VertexMap& map) { return VmapBytes(map.name, map.count(), map.dimension); }

// A whole VMAP chunk, header first, handed to `put(const uint8_t*, size_t)`
// in pieces of at most 64k points so that a large map needn't sit in memory
// twice. The chunk is always even: no pad byte. The caller checks that the
// size fits a chunk.
template <typename Put>
void StreamVmap(const VertexMap& map, Put&& put)
{
    std::vector<uint8_t> head(kChunkHeaderBytes + kVmapFixedBytes + S0Bytes(map.name), 0);
    uint8_t* at = head.data();
    std::memcpy(at, "VMAP", kIdBytes);
    at = PutU4(at + kIdBytes, static_cast<uint32_t>(VmapBytes(map)));
    std::memcpy(at, map.type.data(), kIdBytes);
    at = PutU2(at + kIdBytes, static_cast<uint16_t>(map.dimension));
    std::memcpy(at, map.name.data(), map.name.size());
    put(head.data(), head.size());

    constexpr size_t kBlock = size_t{1} << 16;
    const size_t count = map.count();
    std::vector<uint8_t> block(kBlock * (4 + 4 * size_t{map.dimension}));
    for (size_t first = 0; first < count; first += kBlock) {
        at = block.data();
        for (size_t p = first; p < std::min(count, first + kBlock); ++p)
            at = PutVmapEntry(at, static_cast<uint32_t>(p), map.values.subspan(p * map.dimension, map.dimension));
        put(block.data(), static_cast<size_t>(at - block.data()));
    }
}

// A growing LWO2 file; chunk sizes are filled in when a chunk closes.
class Writer {
public:
    void u1(uint8_t v) { bytes.push_back(v); }
    void u2(uint16_t v) { PutU2(grow(2), v); }
    void u4(uint32_t v) { PutU4(grow(4), v); }
    void f4(float v) { PutF4(grow(4), v); }
    void vx(uint32_t index) { PutVx(grow(VxBytes(index)), index); }
    void id(std::string_view tag) { bytes.insert(bytes.end(), tag.begin(), tag.begin() + kIdBytes); }
    void s0(std::string_view text)
    {
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.resize(bytes.size() + S0Bytes(text) - text.size(), 0);
    }
    void vmap(const VertexMap& map)
    {
        StreamVmap(map, [&](const uint8_t* data, size_t size) { bytes.insert(bytes.end(), data, data + size); });
    }

    // Chunks have a four-byte size, surface subchunks a two-byte one. Each
    // open returns where the data starts, for the close.
    size_t open(std::string_view tag) { return header(tag, 4); }
    size_t openSub(std::string_view tag) { return header(tag, 2); }
    // The size leaves out the pad byte that keeps the next chunk even.
    void close(size_t start)
    {
        const size_t size = bytes.size() - start;
        PutU4(bytes.data() + start - 4, static_cast<uint32_t>(size));
        if (size % 2) u1(0);
    }
    void closeSub(size_t start)
    {
        const size_t size = bytes.size() - start;
        PutU2(bytes.data() + start - 2, static_cast<uint16_t>(size));
        if (size % 2) u1(0);
    }

    std::vector<uint8_t> bytes;

private:
    uint8_t* grow(size_t n)
    {
        bytes.resize(bytes.size() + n);
        return bytes.data() + bytes.size() - n;
    }
    size_t header(std::string_view tag, size_t sizeBytes)
    {
        id(tag);
        bytes.resize(bytes.size() + sizeBytes, 0);
        return bytes.size();
    }
};

// An image laid on a surface as a colour layer. The CLIP names the picture
// as Layout resolves it (a bare name: in the content folder, or found by its
// missing-files dialog); the surface block puts it on the TXUV map `uvMap`,
// repeating, at full opacity, its alpha deciding where it covers the rest.
struct ImageLayer {
    std::string_view image;
    std::string_view uvMap;
};

// A whole CLIP chunk: a still image.
inline std::vector<uint8_t> ClipChunk(uint32_t index, std::string_view image)
{
    Writer w;
    const size_t c = w.open("CLIP");
    w.u4(index);
    const size_t s = w.openSub("STIL");
    w.s0(image);
    w.closeSub(s);
    w.close(c);
    return std::move(w.bytes);
}

// A whole BLOK surface subchunk: the image of clip `clip` on `uvMap` as a
// colour layer, sorted among the surface's blocks by `ordinal`. The same
// subchunks, in the same order, as LightWave writes for a UV image map.
inline std::vector<uint8_t> ImageBlock(uint32_t clip, std::string_view uvMap, std::string_view ordinal)
{
    Writer w;
    // A subchunk of one or two U2 values.
    const auto u2s = [&](std::string_view tag, uint16_t first, int second = -1) {
        const size_t s = w.openSub(tag);
        w.u2(first);
        if (second >= 0) w.u2(static_cast<uint16_t>(second));
        w.closeSub(s);
    };
    // A subchunk of a float or a vector and an envelope (none).
    const auto enveloped = [&](std::string_view tag, std::initializer_list<float> values) {
        const size_t s = w.openSub(tag);
        for (float v : values) w.f4(v);
        w.vx(0);
        w.closeSub(s);
    };
    const size_t blok = w.openSub("BLOK");
    size_t head = w.openSub("IMAP");
    w.s0(ordinal);
    size_t s = w.openSub("CHAN");
    w.id("COLR");
    w.closeSub(s);
    s = w.openSub("OPAC");
    w.u2(0);  // normal blending
    w.f4(1.0f);
    w.vx(0);
    w.closeSub(s);
    u2s("ENAB", 1);
    u2s("NEGA", 0);
    w.closeSub(head);
    head = w.openSub("TMAP");
    enveloped("CNTR", {0, 0, 0});
    enveloped("SIZE", {1, 1, 1});
    enveloped("ROTA", {0, 0, 0});
    s = w.openSub("FALL");
    w.u2(0);
    for (int i = 0; i < 3; ++i) w.f4(0.0f);
    w.vx(0);
    w.closeSub(s);
    s = w.openSub("OREF");
    w.s0("");
    w.closeSub(s);
    u2s("CSYS", 0);
    w.closeSub(head);
    u2s("PROJ", 5);  // UV
    u2s("AXIS", 2);
    s = w.openSub("IMAG");
    w.vx(clip);
    w.closeSub(s);
    u2s("WRAP", 1, 1);  // repeat, both ways
    enveloped("WRPW", {1});
    enveloped("WRPH", {1});
    s = w.openSub("VMAP");
    w.s0(uvMap);
    w.closeSub(s);
    s = w.openSub("AAST");
    w.u2(1);
    w.f4(1.0f);
    w.closeSub(s);
    u2s("PIXB", 1);
    w.closeSub(blok);
    return std::move(w.bytes);
}

}  // namespace viewport_uv::lwo
