// LWO2 files read and written back whole: the chosen layer's points as
// stored, its polygons, and the file again with a "viewport" UV map added to
// (or replaced in) that layer, every other chunk byte for byte. Fixtures are
// built here byte by byte; the output is taken apart by the test's own chunk
// splitter, not by the code under test.
#include "common/error.hpp"
#include "lwo_bytes.hpp"
#include "lightwave/lwo_file.hpp"
#include "test_folder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstring>
#include <fstream>
#include <optional>

namespace {

namespace fs = std::filesystem;
using viewport_uv::LwoFile;

using namespace lwotest;

LwoFile Parse(const Bytes& bytes, const char* shown)
{
    return LwoFile::Parse(viewport_uv::FileBytes::FromBytes(bytes, shown));
}

// The file written back with `uvs` (u, v, u, v, ...) as the layer's map.
Bytes WithMap(const LwoFile& file, size_t layer, const std::vector<float>& uvs)
{
    std::vector<std::array<float, 2>> pairs(uvs.size() / 2);
    for (size_t i = 0; i < pairs.size(); ++i) pairs[i] = {uvs[2 * i], uvs[2 * i + 1]};
    Bytes out;
    file.writeWithUVMap(layer, pairs, [&](std::string_view bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); });
    return out;
}

// The message of the Error `action` throws.
template <typename Action>
std::string ErrorOf(Action&& action)
{
    try {
        action();
    } catch (const viewport_uv::Error& e) {
        return e.what();
    }
    return "(no error)";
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
    DecodedMap map;
    ASSERT_NO_FATAL_FAILURE(ExpectChunksKept(in, outBytes, expectedAt, replaced, map));
    ASSERT_EQ(map.entries.size() * 2, uvs.size());
    for (size_t i = 0; i < map.entries.size(); ++i) {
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
    const LwoFile file = Parse(input, "fixture.lwo");
    const size_t layer = file.layerIndex(c.layer);
    ASSERT_EQ(file.layers()[layer].pointCount, c.points);
    const std::vector<float> uvs = SomeUVs(c.points);
    ExpectRoundTrip(c.chunks, WithMap(file, layer, uvs), c.mapAt, c.replaced, uvs);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LwoRoundTrip, testing::ValuesIn(RoundTripCases()),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(LwoFile, LayerPointsAsStoredCoincidentOnesApart)
{
    const LwoFile file = Parse(Form(TwoLayers()), "fixture.lwo");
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
    const LwoFile file = Parse(Form(chunks), "big.lwo");
    const auto g = file.geometry(0);
    EXPECT_THAT(g.corners, testing::ElementsAre(0, 0xFF00, 0xFF01, 0xFEFF, 5, 0xFF00 + 299));
    EXPECT_EQ(g.positions[3 * 0xFF01], static_cast<float>(0xFF01));
    const std::vector<float> uvs = SomeUVs(count);
    ExpectRoundTrip(chunks, WithMap(file, 0, uvs), 2, std::nullopt, uvs);
}

TEST(LwoFile, AskedForALayerItLacks)
{
    const LwoFile file = Parse(Form(TwoLayers()), "two.lwo");
    try {
        (void)file.layerIndex(2);
        FAIL() << "no error";
    } catch (const viewport_uv::Error& e) {
        EXPECT_STREQ(e.what(), "two.lwo: no layer 2 (the object has layers 0, 1)");
    }
    const LwoFile empty = Parse(Form({Tags({"A"}), Layr(0, "void"), Odd("SURF", 3)}), "void.lwo");
    EXPECT_EQ(ErrorOf([&] { (void)empty.geometry(0); }), "void.lwo: layer 0 has no points");
    EXPECT_EQ(ErrorOf([&] { (void)WithMap(file, 0, SomeUVs(5)); }), "two.lwo: 5 UVs given for the 6 points of layer 0");
}

// The file's last pad byte left out by its writer: read, and put back.
TEST(LwoFile, MissingLastPadByteTolerated)
{
    const std::vector<Chunk> chunks{Layr(0, ""), Pnts({{1, 2, 3}}), Odd("ZZZZ", 3)};
    Bytes input = Form(chunks);
    input.pop_back();
    input[7] = static_cast<uint8_t>(input[7] - 1);  // FORM size
    const LwoFile file = Parse(input, "short.lwo");
    const std::vector<float> uvs{0.25f, 0.75f};
    ExpectRoundTrip(chunks, WithMap(file, 0, uvs), 2, std::nullopt, uvs);
}

// A layer with two TXUV maps "viewport": the first gives way to the new map,
// the second goes, so no reader sees an old value.
TEST(LwoFile, SecondOldMapOfTheNameDropped)
{
    std::vector<Chunk> chunks{Layr(0, ""), Pnts({{0, 0, 0}, {1, 1, 1}}), Vmap("TXUV", 2, "viewport", {0}),
                              Vmap("TXUV", 2, "UVs", {0, 1}), Vmap("TXUV", 2, "viewport", {1}), Odd("ZZZZ", 3)};
    const LwoFile file = Parse(Form(chunks), "twice.lwo");
    const std::vector<float> uvs{0.5f, 0.25f, -1.0f, 2.0f};
    const Bytes out = WithMap(file, 0, uvs);
    chunks.erase(chunks.begin() + 4);
    ExpectRoundTrip(chunks, out, 2, 2, uvs);
}

// The visibility weights beside the map: each replaces the layer's map of its
// type and name (a second one of them dropped), a map of the name but another
// type stays, and a new one goes after the points. Run again over its own
// output, the writer gives the same bytes: still one map of each.
TEST(LwoFile, WeightMapsBesideTheUVMap)
{
    const std::vector<Chunk> in{Layr(0, ""),
                                Pnts({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}),
                                Bbox(),
                                Vmap("WGHT", 1, "viewport_seen", {0, 1}),
                                Vmap("TXUV", 2, "viewport_facing", {0}),
                                Pols("FACE", {{0, 1, 2}}),
                                Vmap("WGHT", 1, "viewport_seen", {2})};
    const LwoFile file = Parse(Form(in), "weights.lwo");
    const std::vector<std::array<float, 2>> uvs{{0.5f, 0.25f}, {-1, 2}, {0, 1}};
    const std::vector<float> seen{1, 0, 1}, facing{0.75f, 0, 0.125f};
    const viewport_uv::lwo::VertexMap maps[] = {viewport_uv::lwo::UVMap(uvs, "viewport"),
                                                {"WGHT", "viewport_seen", 1, seen},
                                                {"WGHT", "viewport_facing", 1, facing}};
    const auto write = [&](const LwoFile& from) {
        Bytes out;
        from.writeWithMaps(0, maps, [&](std::string_view b) { out.insert(out.end(), b.begin(), b.end()); });
        return out;
    };
    const Bytes out = write(file);
    const std::vector<Chunk> chunks = Split(out);
    // The new maps where the old "viewport_seen" was, in the order given.
    std::vector<std::string> order;
    for (const Chunk& c : chunks) order.push_back(c.id == "VMAP" ? DecodeVmap(c.data).name : c.id);
    EXPECT_THAT(order, testing::ElementsAre("LAYR", "PNTS", "BBOX", "viewport", "viewport_seen", "viewport_facing",
                                            "viewport_facing", "POLS"));
    EXPECT_EQ(chunks[6], in[4]) << "the TXUV map named like a weight stays as it was";
    const auto weights = [&](const std::string& name, const std::vector<float>& expected) {
        const auto found = MapsNamed(chunks, "WGHT", name);
        ASSERT_EQ(found.size(), 1u) << name;
        EXPECT_EQ(found[0].dim, 1) << name;
        ASSERT_EQ(found[0].entries.size(), expected.size()) << name;
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(found[0].entries[i].index, i) << name;
            EXPECT_EQ(found[0].entries[i].u, expected[i]) << name << " of point " << i;
        }
    };
    weights("viewport_seen", seen);
    weights("viewport_facing", facing);
    const auto uvMap = MapsNamed(chunks, "TXUV", "viewport");
    ASSERT_EQ(uvMap.size(), 1u);
    EXPECT_EQ(uvMap[0].entries[1].v, 2.0f);

    EXPECT_EQ(write(Parse(out, "again.lwo")), out);

    const std::vector<float> tooFew{1, 0};
    const viewport_uv::lwo::VertexMap tooShort[] = {{"WGHT", "viewport_seen", 1, tooFew}};
    EXPECT_EQ(ErrorOf([&] { file.writeWithMaps(0, tooShort, [](std::string_view) { ADD_FAILURE() << "bytes sent"; }); }),
              "weights.lwo: 2 values given for the 3 points of layer 0");
}

// Bytes after the FORM (some writers leave them) stay after it.
TEST(LwoFile, BytesAfterTheFormKept)
{
    const std::vector<Chunk> chunks{Layr(0, ""), Pnts({{1, 2, 3}})};
    Bytes input = Form(chunks);
    const size_t formBytes = input.size();
    input.insert(input.end(), {0xDE, 0xAD, 0xBE});
    const LwoFile file = Parse(input, "tail.lwo");
    const std::vector<float> uvs{0.25f, 0.75f};
    Bytes out = WithMap(file, 0, uvs);
    ASSERT_GT(out.size(), 3u);
    EXPECT_EQ(Bytes(out.end() - 3, out.end()), (Bytes{0xDE, 0xAD, 0xBE}));
    out.erase(out.end() - 3, out.end());
    EXPECT_EQ(out.size(), formBytes + 8 + 6 + 10 + 10);  // the map: header, type and dimension, name, one point
    ExpectRoundTrip(chunks, out, 2, std::nullopt, uvs);
}

// ---- an image laid on the layer's surfaces ---------------------------------

// A surface subchunk (two-byte size) as LightWave writes one.
Bytes Sub(const char* id, const Bytes& data)
{
    Writer w;
    w.id(id).u2(static_cast<uint16_t>(data.size())).raw(data);
    if (data.size() % 2) w.u1(0);
    return w.b;
}

// What a colour layer block says, read by the test's own walk.
struct ImageBlockSeen {
    std::string ordinal, uvMap, channel;
    uint32_t clip = 0;
    uint16_t projection = 0;
    bool operator==(const ImageBlockSeen&) const = default;
};

uint16_t U2At(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }

std::string S0At(const Bytes& b, size_t at) { return std::string(reinterpret_cast<const char*>(b.data() + at)); }

size_t PastS0(const Bytes& b, size_t at)
{
    const size_t length = S0At(b, at).size() + 1;
    return at + length + length % 2;
}

// Calls visit(id, data) on each subchunk of b[from, to).
template <typename Visit>
void Subs(const Bytes& b, size_t from, size_t to, Visit&& visit)
{
    while (from + 6 <= to) {
        const size_t size = U2At(b, from + 4);
        EXPECT_LE(from + 6 + size, to) << "subchunk runs past its parent";
        if (from + 6 + size > to) return;
        visit(std::string(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from) + 4),
              Bytes(b.begin() + static_cast<long>(from) + 6, b.begin() + static_cast<long>(from + 6 + size)));
        from += 6 + size + size % 2;
    }
    EXPECT_EQ(from, to) << "bytes left after the last subchunk";
}

std::vector<ImageBlockSeen> BlocksOf(const Chunk& surf)
{
    std::vector<ImageBlockSeen> blocks;
    const size_t subs = PastS0(surf.data, PastS0(surf.data, 0));
    Subs(surf.data, subs, surf.data.size(), [&](const std::string& id, const Bytes& block) {
        if (id != "BLOK") return;
        ImageBlockSeen seen;
        Subs(block, 0, block.size(), [&](const std::string& part, const Bytes& d) {
            if (part == "IMAP") {
                seen.ordinal = S0At(d, 0);
                Subs(d, PastS0(d, 0), d.size(), [&](const std::string& in, const Bytes& v) {
                    if (in == "CHAN") seen.channel = std::string(v.begin(), v.end());
                });
            }
            if (part == "PROJ") seen.projection = U2At(d, 0);
            if (part == "IMAG") seen.clip = U2At(d, 0);
            if (part == "VMAP") seen.uvMap = S0At(d, 0);
        });
        blocks.push_back(seen);
    });
    return blocks;
}

// The image goes on the surfaces of the layer's polygons alone: a CLIP
// numbered after the file's own before the first SURF, a block after the
// surface's own (sorting after its ordinal), a SURF made for a surface that
// had none; every other chunk as it was, the UV map added as always.
TEST(LwoFile, ImageLayerOnTheLayersSurfaces)
{
    Writer oldBlock;
    oldBlock.raw(Sub("IMAP", Writer().s0("\x90").raw(Sub("CHAN", Writer().id("BUMP").b)).b))
        .raw(Sub("PROJ", Writer().u2(0).b));
    Chunk skin = Surf("Skin");
    skin.data = Writer().raw(skin.data).raw(Sub("BLOK", oldBlock.b)).b;
    Chunk unused = Surf("Unused");
    Writer oldClip;
    oldClip.u4(3).raw(Sub("STIL", Writer().s0("old.png").b));
    const std::vector<Chunk> chunks{
        Tags({"Skin", "Cloth", "Unused"}),
        Layr(0, "body"), Pnts({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}), Vmap("TXUV", 2, "skin", {0, 1, 2, 3}),
        Pols("FACE", {{0, 1, 2}, {0, 2, 3}}), Ptag("SURF", {0, 1}),
        Layr(1, "prop"), Pnts({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}), Pols("FACE", {{0, 1, 2}}), Ptag("SURF", {2}),
        {"CLIP", oldClip.b}, skin, unused, Odd("ZZZZ", 3)};
    const LwoFile file = Parse(Form(chunks), "body.lwo");
    EXPECT_EQ(file.surfaceNames(0), (std::vector<std::string>{"Skin", "Cloth"}));
    EXPECT_EQ(file.surfaceNames(1), (std::vector<std::string>{"Unused"}));

    const std::vector<std::array<float, 2>> uvs(4, {0.5f, 0.5f});
    const auto map = viewport_uv::lwo::UVMap(uvs, "viewport");
    const viewport_uv::lwo::ImageLayer image{"body_baked.png", "skin"};
    Bytes out;
    file.writeWithMaps(0, {&map, 1}, [&](std::string_view b) { out.insert(out.end(), b.begin(), b.end()); }, &image);
    const std::vector<Chunk> written = Split(out);
    ASSERT_EQ(written.size(), chunks.size() + 3);  // the map (after the points), the CLIP, Cloth's SURF
    // Before the first SURF: the new CLIP, after the file's own.
    const Chunk& clip = written[12];
    ASSERT_EQ(clip.id, "CLIP");
    EXPECT_EQ(clip.data, Writer().u4(4).raw(Sub("STIL", Writer().s0("body_baked.png").b)).b);
    // Skin: its data as it was, then the new layer, sorting after the old one.
    const Chunk& skinOut = written[13];
    ASSERT_EQ(skinOut.id, "SURF");
    ASSERT_GT(skinOut.data.size(), skin.data.size());
    EXPECT_EQ(Bytes(skinOut.data.begin(), skinOut.data.begin() + static_cast<long>(skin.data.size())), skin.data);
    const std::vector<ImageBlockSeen> skinBlocks = BlocksOf(skinOut);
    ASSERT_EQ(skinBlocks.size(), 2u);
    EXPECT_EQ(skinBlocks[1], (ImageBlockSeen{"\x90\x80", "skin", "COLR", 4, 5}));
    EXPECT_GT(skinBlocks[1].ordinal, skinBlocks[0].ordinal);
    // Unused belongs to the other layer: untouched.
    EXPECT_EQ(written[14], unused);
    // Cloth had no SURF: one with only the layer, at the end.
    const Chunk& cloth = written.back();
    ASSERT_EQ(cloth.id, "SURF");
    EXPECT_EQ(S0At(cloth.data, 0), "Cloth");
    EXPECT_EQ(BlocksOf(cloth), (std::vector<ImageBlockSeen>{{"\x80", "skin", "COLR", 4, 5}}));
    // Everything else byte for byte, in order.
    std::vector<Chunk> rest;
    for (size_t i = 0; i < written.size(); ++i)
        if (i != 3 && i != 12 && i != 13 && i + 1 != written.size()) rest.push_back(written[i]);
    std::vector<Chunk> expected = chunks;
    expected.erase(expected.begin() + 11);  // Skin, checked above
    EXPECT_EQ(rest, expected);
    // And the file reads back.
    EXPECT_NO_THROW(Parse(out, "back.lwo"));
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
        {"OldFormat", Form(small, "LWOB"), "FORM at offset 0: not an LWO2 object (its FORM type is LWOB)"},
        {"FileCutShort", Cut(good, 6),
         "FORM at offset 0: its size (94 bytes) runs past the end of the file (96 bytes): the file is cut short"},
        {"ChunkPastTheEnd", SetU4(good, 86, 13),
         "POLS at offset 82: its size of 13 bytes runs 1 byte past the end of the file"},
        {"ChunkHeaderCutShort", header, "chunk header at offset 102: cut short (3 bytes left in the FORM)"},
        {"IndexBeyondPoints", Form({Layr(0, "x"), Pnts({{0, 0, 0}, {1, 0, 0}}), Pols("FACE", {{0, 1}, {1, 9}})}),
         "POLS at offset 70: polygon 1 names point 9, but layer 0 has 2 points"},
        // Layer 2's polygons are checked too, though layer 0 is the one used.
        {"IndexBeyondPointsOtherLayer",
         Form({Layr(0, "x"), Pnts({{0, 0, 0}}), Layr(2, "y"), Pnts({{0, 0, 0}}), Pols("FACE", {{0, 1}})}),
         "POLS at offset 104: polygon 0 names point 1, but layer 2 has 1 point"},
        {"PolygonCutShort", Form({Layr(0, "x"), Pnts({{0, 0, 0}}), {"POLS", Writer().id("FACE").u2(3).u2(0).b}}),
         "POLS at offset 58: cut short in polygon 0"},
        {"PartialPoint", Form({Layr(0, "x"), {"PNTS", Bytes(13)}}),
         "PNTS at offset 38: holds 13 bytes, not a whole number of points (12 bytes each)"},
        {"LayerTooShort", Form({{"LAYR", Bytes(16)}}), "LAYR at offset 12: too short for a layer"},
        {"PolygonTypeMissing", Form({Layr(0, "x"), Pnts({{0, 0, 0}}), {"POLS", Bytes(2)}}),
         "POLS at offset 58: too short to name its polygon type"},
        {"SecondPointList", Form({Layr(0, "x"), Pnts({{0, 0, 0}}), Pnts({{1, 1, 1}})}),
         "PNTS at offset 58: a second list of points for layer 0; only one per layer is supported"},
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
        (void)LwoFile::Parse(viewport_uv::InputFile(file, "object file").read());
        FAIL() << "read without an error";
    } catch (const viewport_uv::Error& e) {
        EXPECT_EQ(e.what(), file.string() + ": " + c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, LwoMalformed, testing::ValuesIn(MalformedCases()),
                         [](const auto& test) { return std::string(test.param.name); });

// An object file a scene names: read whole when its first bytes say LWO2,
// and only once; anything else is left to the mesh reader.
TEST_F(LwoMalformed, ReadIfLwo2)
{
    viewport_uv::LwoFilesRead read;
    const fs::path lwo2 = dir / "a.lwo", obj = dir / "a.obj";
    const Bytes bytes = Form({Layr(0, ""), Pnts({{1, 2, 3}})});
    std::ofstream(lwo2, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(obj) << "v 0 0 0\n";
    const auto first = viewport_uv::ReadIfLwo2(lwo2, read);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->layers().size(), 1u);
    EXPECT_EQ(viewport_uv::ReadIfLwo2(lwo2, read), first);
    EXPECT_EQ(viewport_uv::ReadIfLwo2(obj, read), nullptr);
    EXPECT_EQ(read.size(), 1u);
    EXPECT_EQ(ErrorOf([&] { viewport_uv::ReadIfLwo2("/nonexistent/object.lwo", read); }),
              "/nonexistent/object.lwo: no such object file");
    EXPECT_EQ(ErrorOf([&] { viewport_uv::ReadIfLwo2(dir, read); }),
              dir.string() + ": not an object file (not a regular file)");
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

    const LwoFile file = LwoFile::Parse(viewport_uv::InputFile(path, "object file").read());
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
        ExpectRoundTrip(chunks, WithMap(file, layer, uvs), mapAt, std::nullopt, uvs);
    }
}

INSTANTIATE_TEST_SUITE_P(AssimpTestModels, RealLwo2, testing::ValuesIn(RealFiles()), [](const auto& test) {
    std::string name = test.param.empty() ? "absent" : test.param;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

}  // namespace
