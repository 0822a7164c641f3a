// LWO2 files read and written back whole: the chosen layer's points as
// stored, its polygons, and the file again with a "viewport" UV map added to
// (or replaced in) that layer, every other chunk byte for byte. Fixtures are
// built here byte by byte; the output is taken apart by the test's own chunk
// splitter, not by the code under test.
#include "error.hpp"
#include "lwo_file.hpp"
#include "test_folder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <fstream>
#include <optional>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using viewport_uv::LwoFile;

// ---- building fixtures -------------------------------------------------

struct Writer {
    Writer() { b.reserve(64); }  // also keeps GCC 12 from a false -Wstringop-overflow
    Bytes b;
    Writer& id(const char* tag) { b.insert(b.end(), tag, tag + 4); return *this; }
    Writer& u1(uint8_t v) { b.push_back(v); return *this; }
    Writer& u2(uint16_t v) { return u1(static_cast<uint8_t>(v >> 8)).u1(static_cast<uint8_t>(v)); }
    Writer& u4(uint32_t v) { return u2(static_cast<uint16_t>(v >> 16)).u2(static_cast<uint16_t>(v)); }
    Writer& f4(float v) { return u4(std::bit_cast<uint32_t>(v)); }
    Writer& s0(const std::string& text)
    {
        b.insert(b.end(), text.begin(), text.end());
        u1(0);
        if ((text.size() + 1) % 2) u1(0);
        return *this;
    }
    Writer& vx(uint32_t index) { return index < 0xFF00 ? u2(static_cast<uint16_t>(index)) : u4(index | 0xFF000000u); }
    Writer& raw(const Bytes& bytes) { b.insert(b.end(), bytes.begin(), bytes.end()); return *this; }
};

struct Chunk {
    std::string id;
    Bytes data;
    bool operator==(const Chunk&) const = default;
};

Bytes Form(const std::vector<Chunk>& chunks, const char* type = "LWO2")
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

Chunk Layr(uint16_t number, const std::string& name)
{
    Writer w;
    w.u2(number).u2(0).f4(0).f4(0).f4(0).s0(name);
    return {"LAYR", w.b};
}
Chunk Pnts(const std::vector<P>& points)
{
    Writer w;
    for (const P& p : points) w.f4(p[0]).f4(p[1]).f4(p[2]);
    return {"PNTS", w.b};
}
Chunk Bbox()
{
    Writer w;
    for (int i = 0; i < 6; ++i) w.f4(static_cast<float>(i));
    return {"BBOX", w.b};
}
Chunk Pols(const char* type, const std::vector<std::vector<uint32_t>>& polygons, uint16_t flags = 0)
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
Chunk Vmap(const char* type, int dim, const std::string& name, const std::vector<uint32_t>& points)
{
    Writer w;
    w.id(type).u2(static_cast<uint16_t>(dim)).s0(name);
    for (uint32_t i : points) {
        w.vx(i);
        for (int k = 0; k < dim; ++k) w.f4(static_cast<float>(i) + static_cast<float>(k) / 4);
    }
    return {"VMAP", w.b};
}
Chunk Vmad(const char* type, const std::string& name, std::vector<std::pair<uint32_t, uint32_t>> pointPolygon)
{
    Writer w;
    w.id(type).u2(2).s0(name);
    for (auto [point, polygon] : pointPolygon) w.vx(point).vx(polygon).f4(0.5f).f4(-0.5f);
    return {"VMAD", w.b};
}
Chunk Ptag(const char* type, const std::vector<uint16_t>& tags)
{
    Writer w;
    w.id(type);
    for (size_t i = 0; i < tags.size(); ++i) w.vx(static_cast<uint32_t>(i)).u2(tags[i]);
    return {"PTAG", w.b};
}
Chunk Tags(const std::vector<std::string>& names)
{
    Writer w;
    for (const auto& n : names) w.s0(n);
    return {"TAGS", w.b};
}
Chunk Surf(const std::string& name)
{
    Writer w;
    w.s0(name).s0("");
    w.id("COLR").u2(14).f4(0.5f).f4(0.25f).f4(1).u2(0);
    return {"SURF", w.b};
}
Chunk Odd(const char* id, size_t size)
{
    Bytes data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(0xA0 + i);
    return {id, data};
}

// Two layers with everything a user's object carries. Layer 0: coincident
// points 1 and 4 kept apart (a seam), other maps, a face and a patch, a curve,
// polygon tags; layer 1: an old "viewport" map and a weight map named
// "viewport" too. Surfaces, a clip of odd length and an unknown chunk follow.
std::vector<Chunk> TwoLayers()
{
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

// ---- taking files apart, independently of the code under test ----------

std::vector<Chunk> Split(const Bytes& file)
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

struct MapEntry {
    uint32_t index;
    float u, v;
};
struct DecodedMap {
    std::string type, name;
    int dim = 0;
    std::vector<MapEntry> entries;
};

DecodedMap DecodeVmap(const Bytes& d)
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
        e.u = std::bit_cast<float>(u4(at));
        e.v = std::bit_cast<float>(u4(at + 4));
        at += 8;
        map.entries.push_back(e);
    }
    EXPECT_EQ(at, d.size()) << "map ends mid-entry";
    return map;
}

// Distinct values per point, awkward bits included.
std::vector<float> SomeUVs(size_t points)
{
    std::vector<float> uvs;
    for (size_t i = 0; i < points; ++i) {
        uvs.push_back(static_cast<float>(i) / 3.0f - 0.5f);
        uvs.push_back(i % 7 == 3 ? -0.0f : 1.0f / static_cast<float>(i + 3));
    }
    return uvs;
}

// The output holds the input's chunks with the map at `expectedAt` in the
// output (replacing input chunk `replaced`, if given), and the map carries
// `uvs` for every point in order.
void ExpectRoundTrip(const std::vector<Chunk>& in, const Bytes& outBytes, size_t expectedAt,
                     std::optional<size_t> replaced, const std::vector<float>& uvs)
{
    const std::vector<Chunk> out = Split(outBytes);
    std::vector<Chunk> expected = in;
    if (replaced) expected.erase(expected.begin() + static_cast<long>(*replaced));
    ASSERT_LT(expectedAt, out.size());
    ASSERT_EQ(out.size(), expected.size() + 1);
    for (size_t i = 0, k = 0; i < out.size(); ++i) {
        if (i == expectedAt) continue;
        EXPECT_EQ(out[i].id, expected[k].id) << "chunk " << i;
        EXPECT_TRUE(out[i].data == expected[k].data) << "chunk " << i << " (" << out[i].id << ") changed";
        ++k;
    }
    const DecodedMap map = DecodeVmap(out[expectedAt].data);
    EXPECT_EQ(out[expectedAt].id, "VMAP");
    EXPECT_EQ(map.type, "TXUV");
    EXPECT_EQ(map.dim, 2);
    EXPECT_EQ(map.name, "viewport");
    ASSERT_EQ(map.entries.size() * 2, uvs.size());
    for (size_t i = 0; i < map.entries.size(); ++i) {
        EXPECT_EQ(map.entries[i].index, i);
        EXPECT_EQ(std::bit_cast<uint32_t>(map.entries[i].u), std::bit_cast<uint32_t>(uvs[2 * i])) << "point " << i;
        EXPECT_EQ(std::bit_cast<uint32_t>(map.entries[i].v), std::bit_cast<uint32_t>(uvs[2 * i + 1])) << "point " << i;
    }
}

// ---- the hand-made fixtures ---------------------------------------------

struct RoundTripCase {
    const char* name;
    std::vector<Chunk> chunks;
    int layer;                       // LAYR number
    size_t points;
    size_t mapAt;                    // where the map lands among the output's chunks
    std::optional<size_t> replaced;  // the input chunk it replaces
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

std::vector<Chunk> Without(std::vector<Chunk> chunks, const std::string& id)
{
    std::erase_if(chunks, [&](const Chunk& c) { return c.id == id; });
    return chunks;
}

std::vector<RoundTripCase> RoundTripCases()
{
    const auto two = TwoLayers();
    // Points before any LAYR: a layer of their own, number 0.
    const std::vector<Chunk> noLayr{Tags({"A"}), Pnts({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}), Pols("FACE", {{0, 1, 2}}),
                                    Odd("SURF", 5)};
    // Layer numbers out of file order, as LightWave writes a reordered object.
    const std::vector<Chunk> reordered{Layr(3, "c"), Pnts({{0, 0, 0}}), Layr(1, "a"), Pnts({{1, 1, 1}, {2, 2, 2}}),
                                       Bbox()};
    return {
        // After layer 0's PNTS and BBOX, before its VMPA.
        {"FirstLayerGetsANewMap", two, 0, 6, 4, std::nullopt},
        // Layer 1's old TXUV "viewport" (input chunk 18) is replaced in place;
        // the weight map of that name stays.
        {"SecondLayerOldMapReplaced", two, 1, 3, 18, 18},
        // Without a BBOX the map follows the PNTS directly.
        {"NoBoundingBox", Without(two, "BBOX"), 0, 6, 3, std::nullopt},
        {"PointsBeforeAnyLayer", noLayr, 0, 3, 2, std::nullopt},
        {"LayersOutOfOrder", reordered, 1, 2, 5, std::nullopt},
        {"LayersOutOfOrderFirstInFile", reordered, 3, 1, 2, std::nullopt},
    };
}

class LwoRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(LwoRoundTrip, EveryOtherChunkKeptByteForByte)
{
    const RoundTripCase& c = GetParam();
    const Bytes input = Form(c.chunks);
    const LwoFile file = LwoFile::Parse(input, "fixture.lwo");
    const size_t layer = file.layerIndex(c.layer);
    ASSERT_EQ(file.layers()[layer].pointCount, c.points);
    const std::vector<float> uvs = SomeUVs(c.points);
    ExpectRoundTrip(c.chunks, file.withUVMap(layer, uvs), c.mapAt, c.replaced, uvs);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LwoRoundTrip, testing::ValuesIn(RoundTripCases()),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(LwoFile, LayerPointsAsStoredCoincidentOnesApart)
{
    const LwoFile file = LwoFile::Parse(Form(TwoLayers()), "fixture.lwo");
    ASSERT_EQ(file.layers().size(), 2u);
    EXPECT_EQ(file.layers()[0].name, "body");
    EXPECT_EQ(file.layers()[1].name, "buttons");
    const auto g = file.geometry(0);
    EXPECT_THAT(g.positions, testing::ElementsAre(0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 2, 0.5f, -0.125f));
    // The face and the patch (its flag bits dropped); the curve is no surface.
    EXPECT_THAT(g.corners, testing::ElementsAre(0, 1, 2, 3, 4, 5, 2, 3, 2, 5));
    EXPECT_THAT(g.polygonStart, testing::ElementsAre(0, 4, 7, 10));
    const auto second = file.geometry(1);
    EXPECT_THAT(second.positions, testing::ElementsAre(5, 5, 5, 6, 5, 5, 5, 6, 5));
    EXPECT_THAT(second.corners, testing::ElementsAre(0, 1, 2));
}

// Past 0xFF00 points, indices take four bytes in the polygons and in the map.
TEST(LwoFile, FourByteIndicesReadAndWritten)
{
    const size_t count = 0xFF00 + 300;
    std::vector<P> points(count);
    for (size_t i = 0; i < count; ++i) points[i] = {static_cast<float>(i), 0, 0};
    const std::vector<Chunk> chunks{Layr(0, ""), Pnts(points), Pols("FACE", {{0, 0xFF00, 0xFF01}, {0xFEFF, 5, 0xFF00 + 299}})};
    const LwoFile file = LwoFile::Parse(Form(chunks), "big.lwo");
    const auto g = file.geometry(0);
    EXPECT_THAT(g.corners, testing::ElementsAre(0, 0xFF00, 0xFF01, 0xFEFF, 5, 0xFF00 + 299));
    EXPECT_EQ(g.positions[3 * 0xFF01], static_cast<float>(0xFF01));
    const std::vector<float> uvs = SomeUVs(count);
    ExpectRoundTrip(chunks, file.withUVMap(0, uvs), 2, std::nullopt, uvs);
}

TEST(LwoFile, AskedForALayerItLacks)
{
    const LwoFile file = LwoFile::Parse(Form(TwoLayers()), "two.lwo");
    try {
        (void)file.layerIndex(2);
        FAIL() << "no error";
    } catch (const viewport_uv::Error& e) {
        EXPECT_STREQ(e.what(), "two.lwo: no layer 2 (the object has layers 0, 1)");
    }
    const LwoFile empty = LwoFile::Parse(Form({Tags({"A"}), Layr(0, "void"), Odd("SURF", 3)}), "void.lwo");
    EXPECT_THROW((void)empty.geometry(0), viewport_uv::Error);
    EXPECT_THROW((void)file.withUVMap(0, SomeUVs(5)), viewport_uv::Error);  // 5 pairs for 6 points
}

// The file's last pad byte left out by its writer: read, and put back.
TEST(LwoFile, MissingLastPadByteTolerated)
{
    const std::vector<Chunk> chunks{Layr(0, ""), Pnts({{1, 2, 3}}), Odd("ZZZZ", 3)};
    Bytes input = Form(chunks);
    input.pop_back();
    input[7] = static_cast<uint8_t>(input[7] - 1);  // FORM size
    const LwoFile file = LwoFile::Parse(input, "short.lwo");
    const std::vector<float> uvs{0.25f, 0.75f};
    ExpectRoundTrip(chunks, file.withUVMap(0, uvs), 2, std::nullopt, uvs);
}

// ---- malformed files ------------------------------------------------------

struct MalformedCase {
    const char* name;
    Bytes bytes;
    const char* message;  // the whole error line after "bad.lwo: "
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

Bytes Cut(Bytes bytes, size_t drop)
{
    bytes.erase(bytes.end() - static_cast<long>(drop), bytes.end());
    return bytes;
}

Bytes SetU4(Bytes bytes, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
    return bytes;
}

std::vector<MalformedCase> MalformedCases()
{
    const std::vector<Chunk> small{Layr(0, "x"), Pnts({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), Pols("FACE", {{0, 1, 2}})};
    // LAYR at byte 12 (18 bytes of data), PNTS at 38 (36), POLS at 82 (12): 102 bytes.
    const Bytes good = Form(small);
    Bytes header = good;
    header.insert(header.end(), {'P', 'N', 'T'});
    header = SetU4(header, 4, static_cast<uint32_t>(header.size() - 8));
    return {
        {"Empty", {}, "not a LightWave object (the file doesn't start with an IFF FORM)"},
        {"NotIff", Bytes{'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0}, "not a LightWave object (the file doesn't start with an IFF FORM)"},
        {"OldFormat", Form(small, "LWOB"), "not an LWO2 object (its FORM type is LWOB)"},
        {"FileCutShort", Cut(good, 6),
         "the FORM's size (94 bytes) runs past the end of the file (96 bytes): the file is cut short"},
        {"ChunkPastTheEnd", SetU4(good, 86, 13),
         "the POLS chunk at byte 82 has a size of 13 bytes, which runs 1 byte past the end of the file"},
        {"ChunkHeaderCutShort", header, "a chunk header at byte 102 is cut short (3 bytes left in the FORM)"},
        {"IndexBeyondPoints", Form({Layr(0, "x"), Pnts({{0, 0, 0}, {1, 0, 0}}), Pols("FACE", {{0, 1}, {1, 9}})}),
         "the POLS chunk at byte 70: polygon 1 names point 9, but layer 0 has 2 points"},
        // Layer 2's polygons are checked too, though layer 0 is the one used.
        {"IndexBeyondPointsOtherLayer",
         Form({Layr(0, "x"), Pnts({{0, 0, 0}}), Layr(2, "y"), Pnts({{0, 0, 0}}), Pols("FACE", {{0, 1}})}),
         "the POLS chunk at byte 104: polygon 0 names point 1, but layer 2 has 1 point"},
        {"PolygonCutShort", Form({Layr(0, "x"), Pnts({{0, 0, 0}}), {"POLS", Writer().id("FACE").u2(3).u2(0).b}}),
         "the POLS chunk at byte 58 is cut short in polygon 0"},
        {"PartialPoint", Form({Layr(0, "x"), {"PNTS", Bytes(13)}}),
         "the PNTS chunk at byte 38 holds 13 bytes, not a whole number of points (12 bytes each)"},
        {"SecondPointList", Form({Layr(0, "x"), Pnts({{0, 0, 0}}), Pnts({{1, 1, 1}})}),
         "layer 0 has a second PNTS chunk (at byte 58); only one list of points per layer is supported"},
    };
}

class LwoMalformed : public qktest::TestFolder, public testing::WithParamInterface<MalformedCase> {
protected:
    LwoMalformed() : TestFolder("lwo_malformed_") {}
};

TEST_P(LwoMalformed, OneClearError)
{
    const MalformedCase& c = GetParam();
    const fs::path file = dir / "bad.lwo";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
    try {
        (void)LwoFile::Read(file);
        FAIL() << "read without an error";
    } catch (const viewport_uv::Error& e) {
        EXPECT_EQ(e.what(), file.string() + ": " + c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, LwoMalformed, testing::ValuesIn(MalformedCases()),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(LwoFile, MissingFile)
{
    EXPECT_THROW((void)LwoFile::Read("/nonexistent/object.lwo"), viewport_uv::Error);
    EXPECT_FALSE(viewport_uv::IsLwo2File("/nonexistent/object.lwo"));
}

// ---- real files -----------------------------------------------------------

const fs::path kAssimpLwo2 = "/usr/share/assimp/models/LWO/LWO2";

// Every LWO2 file in the folder, told by its header (one has no extension).
std::vector<std::string> RealFiles()
{
    std::vector<std::string> files;
    std::error_code ec;
    if (fs::is_directory(kAssimpLwo2, ec))
        for (const auto& entry : fs::recursive_directory_iterator(kAssimpLwo2, ec)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            char head[12] = {};
            if (in.read(head, 12) && std::memcmp(head, "FORM", 4) == 0 && std::memcmp(head + 8, "LWO2", 4) == 0)
                files.push_back(fs::relative(entry.path(), kAssimpLwo2).string());
        }
    std::sort(files.begin(), files.end());
    if (files.empty()) files.push_back("");  // one case, skipped
    return files;
}

class RealLwo2 : public testing::TestWithParam<std::string> {};

// Each layer in turn gets the map; it goes after that layer's PNTS (and
// BBOX), and everything else stays as it was.
TEST_P(RealLwo2, EveryLayerRoundTrips)
{
    if (GetParam().empty()) GTEST_SKIP() << kAssimpLwo2 << " is absent (Debian's assimp-testmodels)";
    const fs::path path = kAssimpLwo2 / GetParam();
    std::ifstream in(path, std::ios::binary);
    const Bytes input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<Chunk> chunks = Split(input);

    // The test's own view of the layers: where each one's PNTS is.
    std::vector<size_t> layerPoints;
    std::vector<int> layerNumbers;
    for (size_t i = 0; i < chunks.size(); ++i) {
        if (chunks[i].id == "LAYR") layerNumbers.push_back(chunks[i].data[0] << 8 | chunks[i].data[1]);
        if (chunks[i].id == "PNTS") layerPoints.push_back(i);
    }
    ASSERT_FALSE(layerNumbers.empty());
    ASSERT_EQ(layerPoints.size(), layerNumbers.size());

    const LwoFile file = LwoFile::Read(path);
    ASSERT_EQ(file.layers().size(), layerNumbers.size());
    for (size_t k = 0; k < layerNumbers.size(); ++k) {
        SCOPED_TRACE("layer " + std::to_string(layerNumbers[k]));
        const size_t layer = file.layerIndex(layerNumbers[k]);
        EXPECT_EQ(layer, k);
        const Bytes& pnts = chunks[layerPoints[k]].data;
        const size_t count = pnts.size() / 12;
        const auto g = file.geometry(layer);
        ASSERT_EQ(g.positions.size(), 3 * count);
        for (size_t i = 0; i < 3 * count; ++i) {
            const uint32_t bits = static_cast<uint32_t>(pnts[4 * i]) << 24 | static_cast<uint32_t>(pnts[4 * i + 1]) << 16 |
                                  static_cast<uint32_t>(pnts[4 * i + 2]) << 8 | pnts[4 * i + 3];
            ASSERT_EQ(std::bit_cast<uint32_t>(g.positions[i]), bits) << "coordinate " << i;
        }
        for (uint32_t corner : g.corners) ASSERT_LT(corner, count);
        EXPECT_EQ(g.polygonStart.back(), g.corners.size());

        const size_t next = layerPoints[k] + 1;
        const size_t mapAt = next + (next < chunks.size() && chunks[next].id == "BBOX" ? 1 : 0);
        const std::vector<float> uvs = SomeUVs(count);
        ExpectRoundTrip(chunks, file.withUVMap(layer, uvs), mapAt, std::nullopt, uvs);
    }
}

INSTANTIATE_TEST_SUITE_P(AssimpTestModels, RealLwo2, testing::ValuesIn(RealFiles()), [](const auto& test) {
    std::string name = test.param.empty() ? "absent" : test.param;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

}  // namespace
