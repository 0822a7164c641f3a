// LWO2 bytes for tests: a chunk builder for fixtures and a chunk splitter and
// map decoder for outputs, written apart from the code under test.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lwotest {

using Bytes = std::vector<uint8_t>;

// Appends values big-endian, as IFF stores them; every method returns *this so calls chain. u2 and
// u4 are built from u1, high byte first, and f4 writes a float's bit pattern as a u4.
struct Writer {
    Writer() { b.reserve(64); }  // also keeps GCC 12 from a false -Wstringop-overflow
    Bytes b;
    Writer& id(const char* tag) { b.insert(b.end(), tag, tag + 4); return *this; }
    Writer& u1(uint8_t v) { b.push_back(v); return *this; }
    Writer& u2(uint16_t v) { return u1(static_cast<uint8_t>(v >> 8)).u1(static_cast<uint8_t>(v)); }
    Writer& u4(uint32_t v) { return u2(static_cast<uint16_t>(v >> 16)).u2(static_cast<uint16_t>(v)); }
    Writer& f4(float v) { return u4(std::bit_cast<uint32_t>(v)); }
    // A zero-terminated string padded to even length: "ab" gives 'a','b',0 plus one pad byte (4
    // bytes), "abc" gives 4 bytes with no pad, and an empty string gives 0,0.
    Writer& s0(const std::string& text)
    {
        b.insert(b.end(), text.begin(), text.end());
        u1(0);
        if ((text.size() + 1) % 2) u1(0);
        return *this;
    }
    // Indices below 0xFF00 take two bytes; any other takes four with 0xFF in the top byte as the
    // marker, so 0xFF00 becomes FF 00 FF 00. The index must fit in 24 bits.
    Writer& vx(uint32_t index) { return index < 0xFF00 ? u2(static_cast<uint16_t>(index)) : u4(index | 0xFF000000u); }
    Writer& raw(const Bytes& bytes) { b.insert(b.end(), bytes.begin(), bytes.end()); return *this; }
};

// A chunk's four-character id and its data, without the eight-byte header or pad byte; equality
// compares both.
struct Chunk {
    std::string id;
    Bytes data;
    bool operator==(const Chunk&) const = default;
};

// Each chunk gets its id, its unpadded data size as a u4, the data, and a zero byte if the size is
// odd. The FORM size counts the type and every chunk with pads, not the FORM's own 8 bytes: one
// 3-byte chunk gives a body of 4 + 8 + 3 + 1 = 16 and a 24-byte file. Ids shorter than four
// characters are not supported, since id() copies four bytes.
inline Bytes Form(const std::vector<Chunk>& chunks, const char* type = "LWO2")
{
    Writer body;
    body.id(type);
    for (const Chunk& c : chunks) {
        body.id(c.id.c_str()).u4(static_cast<uint32_t>(c.data.size())).raw(c.data);
        if (c.data.size() % 2) body.u1(0);
    }
    Writer file;
    file.id("FORM").u4(static_cast<uint32_t>(body.b.size())).raw(body.b);
    return file.b;
}

using P = std::array<float, 3>;

// Number, flags 0, a zero pivot, then the name: with name "x" that is 2 + 2 + 12 + 2 = 18 bytes.
inline Chunk Layr(uint16_t number, const std::string& name)
{
    Writer w;
    w.u2(number).u2(0).f4(0).f4(0).f4(0).s0(name);
    return {"LAYR", w.b};
}
// Twelve bytes per point, x, y, z.
inline Chunk Pnts(const std::vector<P>& points)
{
    Writer w;
    for (const P& p : points) w.f4(p[0]).f4(p[1]).f4(p[2]);
    return {"PNTS", w.b};
}
// Fixed values 0 to 5, not computed from any points.
inline Chunk Bbox()
{
    Writer w;
    for (int i = 0; i < 6; ++i) w.f4(static_cast<float>(i));
    return {"BBOX", w.b};
}
// Type id, then per polygon a u2 holding the corner count with flags ORed over it, then the
// corners as vx. The count must stay below the flag bits.
inline Chunk Pols(const char* type, const std::vector<std::vector<uint32_t>>& polygons, uint16_t flags = 0)
{
    Writer w;
    w.id(type);
    for (const auto& polygon : polygons) {
        w.u2(static_cast<uint16_t>(polygon.size() | flags));
        for (uint32_t i : polygon) w.vx(i);
    }
    return {"POLS", w.b};
}
// One dimension-`dim` value per listed point, value k of point i = i + k / 4.
inline Chunk Vmap(const char* type, int dim, const std::string& name, const std::vector<uint32_t>& points)
{
    // Dimension as a u2, the padded name, then per point its vx index and dim floats: point 2 of a
    // dimension-2 map stores 2.0 and 2.25.
    Writer w;
    w.id(type).u2(static_cast<uint16_t>(dim)).s0(name);
    for (uint32_t i : points) {
        w.vx(i);
        for (int k = 0; k < dim; ++k) w.f4(static_cast<float>(i) + static_cast<float>(k) / 4);
    }
    return {"VMAP", w.b};
}
// Dimension is always 2; each entry names a point and a polygon and gives them the values 0.5 and
// -0.5.
inline Chunk Vmad(const char* type, const std::string& name, std::vector<std::pair<uint32_t, uint32_t>> pointPolygon)
{
    Writer w;
    w.id(type).u2(2).s0(name);
    for (auto [point, polygon] : pointPolygon) w.vx(point).vx(polygon).f4(0.5f).f4(-0.5f);
    return {"VMAD", w.b};
}
// Tag i goes to polygon i, so the list runs in polygon order from polygon 0.
inline Chunk Ptag(const char* type, const std::vector<uint16_t>& tags)
{
    Writer w;
    w.id(type);
    for (size_t i = 0; i < tags.size(); ++i) w.vx(static_cast<uint32_t>(i)).u2(tags[i]);
    return {"PTAG", w.b};
}
// The names in order, each padded; PTAG SURF values index this list.
inline Chunk Tags(const std::vector<std::string>& names)
{
    Writer w;
    for (const auto& n : names) w.s0(n);
    return {"TAGS", w.b};
}
// Name, an empty source name, then a COLR subchunk with a two-byte size of 14: three floats and a
// zero u2.
inline Chunk Surf(const std::string& name)
{
    Writer w;
    w.s0(name).s0("");
    w.id("COLR").u2(14).f4(0.5f).f4(0.25f).f4(1).u2(0);
    return {"SURF", w.b};
}
// Filler bytes counting up from 0xA0; an odd size makes Form add a pad byte.
inline Chunk Odd(const char* id, size_t size)
{
    Bytes data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(0xA0 + i);
    return {id, data};
}

// Two layers with everything a user's object carries. Layer 0: coincident
// points 1 and 4 kept apart (a seam), other maps, a face and a patch, a curve,
// polygon tags; layer 1: an old "viewport" map and a weight map named
// "viewport" too. Surfaces, a clip of odd length and an unknown chunk follow.
inline std::vector<Chunk> TwoLayers()
{
    // Points 1 and 4 are both (1, 0, 0).
    const std::vector<P> base{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 0}, {2, 0.5f, -0.125f}};
    return {
        Tags({"Skin", "Cloth", "Part A"}),
        Layr(0, "body"),
        Pnts(base),
        Bbox(),
        {"VMPA", Writer().u4(0).u4(0x00FF00FF).b},
        Vmap("TXUV", 2, "UVs", {0, 1, 2, 3, 4, 5}),
        Vmap("WGHT", 1, "weight", {2, 5}),
        Vmap("MORF", 3, "smile", {5}),
        Pols("FACE", {{0, 1, 2, 3}, {4, 5, 2}}),
        Pols("CURV", {{0, 5}}),
        Pols("PTCH", {{3, 2, 5}}, 0x0400),  // flags above the corner count
        Ptag("SURF", {0, 1}),
        Ptag("PART", {2, 2}),
        Vmad("TXUV", "UVs", {{4, 1}, {2, 1}}),
        Layr(1, "buttons"),
        Pnts({{5, 5, 5}, {6, 5, 5}, {5, 6, 5}}),
        Bbox(),
        Vmap("WGHT", 1, "viewport", {0, 1, 2}),
        Vmap("TXUV", 2, "viewport", {0, 2}),
        Pols("FACE", {{0, 1, 2}}),
        Ptag("SURF", {1}),
        Surf("Skin"),
        Surf("Cloth"),
        Odd("CLIP", 7),
        Odd("ZZZZ", 1),
    };
}

// Takes a file apart into chunks, checking the FORM header and its size (file length minus 8).
// Under 12 bytes it records a failure and returns nothing. A chunk running past the end stops the
// walk; an odd-sized chunk must be followed by a zero pad byte, which is skipped either way.
inline std::vector<Chunk> Split(const Bytes& file)
{
    std::vector<Chunk> chunks;
    EXPECT_GE(file.size(), 12u);
    if (file.size() < 12) return chunks;
    auto u4 = [&](size_t at) {
        return static_cast<uint32_t>(file[at]) << 24 | static_cast<uint32_t>(file[at + 1]) << 16 |
               static_cast<uint32_t>(file[at + 2]) << 8 | file[at + 3];
    };
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "FORM");
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 12), "LWO2");
    EXPECT_EQ(u4(4), file.size() - 8) << "FORM size";
    size_t at = 12;
    // A header needs 8 bytes; any shorter tail ends the loop and is reported by the final check.
    while (at + 8 <= file.size()) {
        const uint32_t size = u4(at + 4);
        if (at + 8 + size > file.size()) {
            ADD_FAILURE() << "chunk at " << at << " runs past the end";
            break;
        }
        chunks.push_back({std::string(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at) + 4),
                          Bytes(file.begin() + static_cast<long>(at) + 8,
                                file.begin() + static_cast<long>(at + 8 + size))});
        at += 8 + size;
        if (size % 2) {
            EXPECT_LT(at, file.size()) << "pad byte missing after " << chunks.back().id;
            if (at < file.size()) {
                EXPECT_EQ(file[at], 0) << "pad byte after " << chunks.back().id;
            }
            ++at;
        }
    }
    EXPECT_EQ(at, file.size()) << "bytes left after the last chunk";
    return chunks;
}

// u holds an entry's first value (a weight map's weight), v its second.
struct MapEntry {
    // The index with any four-byte marker removed.
    uint32_t index;
    float u, v;
};
struct DecodedMap {
    std::string type, name;
    int dim = 0;
    std::vector<MapEntry> entries;
};

// d must hold at least the six-byte header and a terminated name. After the name, 1 + (length + 1)
// % 2 bytes are skipped: for "viewport" that is 2. An entry whose first byte is 0xFF has a
// four-byte index, whose low 24 bits are kept. Only the first two values of each entry are stored,
// but the walk steps over all dim of them.
inline DecodedMap DecodeVmap(const Bytes& d)
{
    DecodedMap map;
    map.type.assign(d.begin(), d.begin() + 4);
    map.dim = d[4] << 8 | d[5];
    size_t at = 6;
    while (d[at]) map.name += static_cast<char>(d[at++]);
    at += 1 + (map.name.size() + 1) % 2;
    auto u4 = [&](size_t p) {
        return static_cast<uint32_t>(d[p]) << 24 | static_cast<uint32_t>(d[p + 1]) << 16 |
               static_cast<uint32_t>(d[p + 2]) << 8 | d[p + 3];
    };
    while (at < d.size()) {
        MapEntry e{};
        if (d[at] == 0xFF) {
            e.index = u4(at) & 0xFFFFFF;
            at += 4;
        } else {
            e.index = static_cast<uint32_t>(d[at] << 8 | d[at + 1]);
            at += 2;
        }
        if (map.dim > 0) e.u = std::bit_cast<float>(u4(at));
        if (map.dim > 1) e.v = std::bit_cast<float>(u4(at + 4));
        at += 4 * static_cast<size_t>(map.dim);
        map.entries.push_back(e);
    }
    EXPECT_EQ(at, d.size()) << "map ends mid-entry";
    return map;
}

// The output's chunks are the input's, byte for byte, with one TXUV map
// "viewport" of dimension 2 at `mapAt` among them (in place of input chunk
// `replaced`, if given) that lists every point once, in order; `map` gets it.
inline void ExpectChunksKept(const std::vector<Chunk>& in, const Bytes& outBytes, size_t mapAt,
                             std::optional<size_t> replaced, DecodedMap& map)
{
    // The replaced input chunk is dropped from the expected list, then the output is walked with
    // mapAt skipped, so output chunk i lines up with expected chunk k. With replaced and mapAt
    // both 18, output chunk 18 is the new map and the rest match the input without its chunk 18.
    // The fatal checks return early, leaving map untouched. The entry count is not checked here.
    const std::vector<Chunk> out = Split(outBytes);
    std::vector<Chunk> expected = in;
    if (replaced) expected.erase(expected.begin() + static_cast<long>(*replaced));
    ASSERT_LT(mapAt, out.size());
    ASSERT_EQ(out.size(), expected.size() + 1);
    for (size_t i = 0, k = 0; i < out.size(); ++i) {
        if (i == mapAt) continue;
        EXPECT_EQ(out[i].id, expected[k].id) << "chunk " << i;
        EXPECT_TRUE(out[i].data == expected[k].data) << "chunk " << i << " (" << out[i].id << ") changed";
        ++k;
    }
    ASSERT_EQ(out[mapAt].id, "VMAP");
    map = DecodeVmap(out[mapAt].data);
    EXPECT_EQ(map.type, "TXUV");
    EXPECT_EQ(map.dim, 2);
    EXPECT_EQ(map.name, "viewport");
    for (size_t i = 0; i < map.entries.size(); ++i) EXPECT_EQ(map.entries[i].index, i);
}

// The VMAP chunks among `chunks` of `type` named `name`, decoded.
inline std::vector<DecodedMap> MapsNamed(const std::vector<Chunk>& chunks, const std::string& type,
                                         const std::string& name)
{
    // Every VMAP is decoded and kept in file order when both type and name match; VMAD chunks are
    // not looked at.
    std::vector<DecodedMap> maps;
    for (const Chunk& c : chunks)
        if (c.id == "VMAP")
            if (DecodedMap map = DecodeVmap(c.data); map.type == type && map.name == name) maps.push_back(map);
    return maps;
}

// Writes in binary, replacing any existing file.
inline void WriteFile(const std::filesystem::path& file, const Bytes& bytes)
{
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace lwotest
