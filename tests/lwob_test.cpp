// Old LightWave objects (LWOB): the tool's own reader against the LWOB files
// of Debian's assimp-testmodels (point and polygon counts worked out here
// from the chunks), hand-made files with detail polygons, curves and faults,
// and the tool end to end: such an object comes back as a new LWO2 file with
// every point, polygon and surface, and the map.
#include "common/error.hpp"
#include "common/input_file.hpp"
#include "lightwave/lwo_file.hpp"
#include "lightwave/lwob_reader.hpp"
#include "lwo_bytes.hpp"
#include "tool_run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace viewport_uv;
using lwotest::Bytes;
using testing::HasSubstr;

const fs::path kModels = "/usr/share/assimp/models/LWO/LWOB";

Bytes ReadBytes(const fs::path& file)
{
    // A file that cannot be opened reads as empty Bytes. CountChunks then finds nothing, and the
    // polygon assertion fails instead of the reader being compared with zeros.
    std::ifstream in(file, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Big-endian, the order of IFF chunk fields: bytes 00 00 01 2C give 300. There is no bounds check,
// so callers keep at + 3 inside b.
uint32_t U4(const Bytes& b, size_t at)
{
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}
uint16_t U2(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }

// These are the expectations that each LwobObject read from a real model is checked against.
struct Counts {
    size_t points = 0, polygons = 0, detail = 0, surfaces = 0;
};

// Walks the file's chunks: PNTS holds 12 bytes a point; POLS a corner count,
// that many 2-byte indices and a surface number, negative when a count of
// detail polygons of the same form follows; SRFS even-padded names.
size_t SkipPolygon(const Bytes& b, size_t at, size_t& detail, bool counted)
{
    // This returns the offset just past the polygon and every detail nested under it. A plain
    // triangle takes 2 + 3 * 2 + 2 = 10 bytes.
    const size_t corners = U2(b, at);
    at += 2 + 2 * corners;
    const auto surface = static_cast<int16_t>(U2(b, at));
    at += 2;
    // Only polygons reached through a negative surface are counted as detail; the caller's loop
    // counts the top-level ones.
    if (counted) ++detail;
    // The cast makes 0xFFFE read as -2. Recursing lets a detail carry details of its own, as in
    // HandMade.
    if (surface < 0) {
        const size_t n = U2(b, at);
        at += 2;
        for (size_t k = 0; k < n; ++k) at = SkipPolygon(b, at, detail, true);
    }
    return at;
}

Counts CountChunks(const Bytes& b)
{
    Counts c;
    // Reading starts at 12, past FORM, its size and the LWOB type. It stops once fewer than 8
    // bytes are left for a chunk header.
    for (size_t at = 12; at + 8 <= b.size();) {
        const std::string id(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
        const size_t size = U4(b, at + 4), body = at + 8;
        // Each point is three 4-byte floats.
        if (id == "PNTS") c.points += size / 12;
        // A name is counted at each zero byte not preceded by a zero. "Blue" plus its two zeros
        // therefore counts once, not twice.
        if (id == "SRFS")
            for (size_t i = body; i < body + size; ++i) c.surfaces += b[i] == 0 && (i == body || b[i - 1] != 0);
        if (id == "POLS")
            for (size_t p = body; p < body + size; ++c.polygons) p = SkipPolygon(b, p, c.detail, false);
        // An odd-sized chunk is followed by one pad byte, which this skips.
        at = body + size + size % 2;
    }
    return c;
}

TEST(LwobReader, AssimpTestModelsWithPolygonsAreRead)
{
    const std::vector<fs::path> files{kModels / "ConcavePolygon.lwo", kModels / "sphere_with_mat_gloss_10pc.lwo",
                                      kModels / "sphere_with_mat_gloss_50pc.lwo",
                                      kModels / "MappingModes" / "bluewithcylindrictexz.lwo", kModels / "formatDetection"};
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        const Counts want = CountChunks(ReadBytes(file));
        // This guards against a missing or polygon-free file passing by comparing zeros with
        // zeros.
        ASSERT_GT(want.polygons, 0u);
        EXPECT_TRUE(IsLwobFile(file));
        const LwobObject read = ReadLwob(file);
        EXPECT_EQ(read.mesh.pointCount(), want.points);
        EXPECT_EQ(read.mesh.polygonCount(), want.polygons);
        EXPECT_EQ(read.polygonSurface.size(), want.polygons);
        EXPECT_EQ(read.surfaces.size(), want.surfaces);
        // A note is expected exactly when detail polygons were counted in the chunks.
        EXPECT_EQ(read.notes.empty(), want.detail == 0);
    }
}

// An LWOB file: SRFS "Red" "Blue"; 4 points; a quad of Blue carrying two
// detail polygons (the second with one of its own); a triangle of Red; CRVS.
Bytes HandMade(uint16_t triangleCorner = 3)
{
    lwotest::Writer srfs;
    srfs.s0("Red").s0("Blue");
    lwotest::Writer pnts;
    for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 1.f, 0.f, 0.f, 1.f, 0.5f}) pnts.f4(v);
    lwotest::Writer pols;
    // Surface numbers are 1-based, so -2 marks Blue and says detail polygons follow.
    pols.u2(4).u2(0).u2(1).u2(2).u2(3).u2(static_cast<uint16_t>(-2)).u2(2);  // quad, surface -2: 2 details
    pols.u2(2).u2(0).u2(1).u2(1);                                             // detail: an edge, Red
    pols.u2(2).u2(1).u2(2).u2(static_cast<uint16_t>(-1)).u2(1);               // detail with 1 of its own
    pols.u2(1).u2(2).u2(1);                                                   // its own: a point
    // Passing 9 here makes the triangle name a point that does not exist, which is used by the
    // damaged-file cases.
    pols.u2(3).u2(0).u2(2).u2(triangleCorner).u2(1);                          // triangle, Red
    return lwotest::Form({{"SRFS", srfs.b}, {"PNTS", pnts.b}, {"POLS", pols.b}, {"CRVS", Bytes(6, 0)}}, "LWOB");
}

class LwobTool : public qktest::ToolFolder {
protected:
    LwobTool() : ToolFolder("lwob_test_") {}
};

TEST_F(LwobTool, DetailPolygonsAndCurvesAreSkippedWithANote)
{
    lwotest::WriteFile(dir / "old.lwo", HandMade());
    const LwobObject read = ReadLwob(dir / "old.lwo");
    EXPECT_EQ(read.surfaces, (std::vector<std::string>{"Red", "Blue"}));
    EXPECT_EQ(read.mesh.pointCount(), 4u);
    ASSERT_EQ(read.mesh.polygonCount(), 2u);
    // Detail polygons are dropped, and surfaces are stored 0-based: the quad's -2 becomes 1 and
    // the triangle's 1 becomes 0.
    EXPECT_EQ(read.polygonSurface, (std::vector<uint16_t>{1, 0}));
    // Polygon 1 is the triangle, because no detail polygon takes a slot.
    EXPECT_EQ(std::vector<uint32_t>(read.mesh.polygon(1).begin(), read.mesh.polygon(1).end()),
              (std::vector<uint32_t>{0, 2, 3}));
    // Three is the quad's two details plus the one nested inside the second; 6 is the size of the
    // CRVS chunk.
    EXPECT_THAT(read.notes, testing::ElementsAre("3 detail polygons skipped (LWOB only)",
                                                 "6 bytes of curves (CRVS) skipped"));
}

TEST_F(LwobTool, DamagedFilesGetOneLineNamingTheChunk)
{
    struct Case {
        Bytes bytes;
        const char* named;
    };
    Bytes cut = HandMade();
    // Dropping 10 bytes leaves the FORM size claiming 10 more than the file holds.
    cut.resize(cut.size() - 10);
    // POLS starts at offset 12 + (8 + 10) + (8 + 48) = 86: the FORM header, then SRFS, then PNTS.
    // In the last case surface 1 is named while no SRFS chunk exists.
    const std::vector<Case> cases{
        {HandMade(9), "POLS at offset 86: a polygon names point 9 of 4"},
        {cut, "FORM at offset 0: its size runs 10 bytes past the end of the file"},
        {lwotest::Form({{"PNTS", Bytes(7, 0)}}, "LWOB"), "PNTS at offset 12: its size is not a whole number of points"},
        {lwotest::Form({{"PNTS", Bytes(12, 0)}, {"POLS", lwotest::Writer().u2(1).u2(0).u2(1).b}}, "LWOB"),
         "POLS: a polygon names surface 1 of the 0 in SRFS"},
    };
    for (const Case& c : cases) {
        lwotest::WriteFile(dir / "bad.lwo", c.bytes);
        try {
            ReadLwob(dir / "bad.lwo");
            // Reaching this line means no Error was thrown for a damaged file.
            ADD_FAILURE() << "read: " << c.named;
        } catch (const Error& e) {
            // Each message is prefixed by the file's path and ": ".
            EXPECT_THAT(e.what(), HasSubstr((dir / "bad.lwo").string() + ": " + c.named));
        }
    }
}

TEST_F(LwobTool, ComesBackAsLwo2WithEveryPointPolygonAndSurfaceAndTheMap)
{
    lwotest::WriteFile(dir / "old.lwo", HandMade());
    // The real model is copied into the test folder so that its output lands beside the hand-made
    // one under out/.
    fs::copy_file(kModels / "sphere_with_mat_gloss_10pc.lwo", dir / "sphere.lwo");
    for (const char* name : {"old", "sphere"}) {
        SCOPED_TRACE(name);
        const fs::path input = dir / (std::string(name) + ".lwo");
        const qktest::ToolRun r = run({"--mesh", input.string(), "--view", "front", "-o", "out", "--outputs", "lwo,csv"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_THAT(r.out, HasSubstr("an old LightWave object (LWOB): its LWO output is a new LWO2 file"));
        const LwobObject in = ReadLwob(input);
        const fs::path output = dir / "out" / (std::string(name) + ".lwo");
        const LwoFile back = LwoFile::Parse(InputFile(output, "object file").read());
        ASSERT_EQ(back.layers().size(), 1u);
        const LwoGeometry geometry = back.geometry(0);
        EXPECT_EQ(geometry.positions, in.mesh.positions);
        // Positions and polygon corners must survive the LWOB to LWO2 conversion unchanged.
        EXPECT_EQ(geometry.corners, in.mesh.corners);
        // TAGS holds the surface names; PTAG SURF each polygon's; a SURF chunk a name; the map every point.
        const auto chunks = lwotest::Split(ReadBytes(output));
        std::vector<std::string> tags, surfs;
        std::vector<uint16_t> ptag;
        lwotest::DecodedMap map;
        for (const auto& c : chunks) {
            if (c.id == "TAGS")
                for (size_t at = 0; at < c.data.size();) {
                    std::string s(reinterpret_cast<const char*>(c.data.data() + at));
                    // Each string takes its length plus a terminator, padded to even: "Red" takes
                    // 4 bytes and "Blue" 6.
                    at += s.size() + 1 + (s.size() + 1) % 2;
                    tags.push_back(s);
                }
            if (c.id == "SURF") surfs.emplace_back(reinterpret_cast<const char*>(c.data.data()));
            if (c.id == "PTAG")
                for (size_t at = 4; at + 4 <= c.data.size(); at += 4) ptag.push_back(U2(c.data, at + 2));
            if (c.id == "VMAP") map = lwotest::DecodeVmap(c.data);
        }
        EXPECT_EQ(tags, in.surfaces);
        EXPECT_EQ(surfs, in.surfaces);
        EXPECT_EQ(ptag, in.polygonSurface);
        EXPECT_EQ(map.name, "viewport");
        ASSERT_EQ(map.entries.size(), in.mesh.pointCount());
        // The map must hold every point exactly once, in point order.
        for (size_t i = 0; i < map.entries.size(); ++i) EXPECT_EQ(map.entries[i].index, i);
    }
}

TEST_F(LwobTool, AnLwoThatIsNeitherIsNamedSo)
{
    write("text.lwo", "just some text\n");
    const qktest::ToolRun r = run({"--mesh", "text.lwo", "-o", "out"});
    EXPECT_EQ(r.exitCode, 1);
    // Text that starts with neither form tag is refused with exit code 1, and the message names
    // both expected headers.
    EXPECT_THAT(r.err, HasSubstr("text.lwo: text, not an LWO object (it starts with neither FORM....LWO2 nor FORM....LWOB)"));
}

}  // namespace
