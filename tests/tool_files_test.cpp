// viewport-uv's files: the LWO writer read back through Assimp, points kept as
// each format shares them, the mirror between Layout's axes and the
// right-handed formats, the byte sink, and the pictures' orientation.
#include "scene/builtin_meshes.hpp"
#include "bake/own_uvs.hpp"
#include "common/byte_sink.hpp"
#include "common/error.hpp"
#include "common/page_hint.hpp"
#include "job/job.hpp"
#include "lightwave/lwo_writer.hpp"
#include "lwo_bytes.hpp"
#include "output/mesh_export.hpp"
#include "job/mesh_import.hpp"
#include "obj/obj_writer.hpp"
#include "module_file.hpp"
#include "pictures/pictures.hpp"
#include "test_folder.hpp"

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// A new OBJ for the mesh, as the tool writes one.
std::string ObjText(const viewport_uv::Mesh& mesh, const viewport_uv::UVs& uvs)
{
    return viewport_uv::SinkToString([&](viewport_uv::ByteSink& sink) { viewport_uv::WriteObj(sink, mesh, uvs); });
}

namespace fs = std::filesystem;
using viewport_uv::Mesh;
using viewport_uv::UVs;
using P = std::array<float, 3>;

// The mesh file through the tool's one way in.
Mesh ReadMesh(const fs::path& file, const std::string& name)
{
    viewport_uv::MeshRequest request;
    request.name = name;
    return viewport_uv::ReadMeshFile(file, request).mesh;
}

class TempDir : public qktest::TestFolder {
protected:
    TempDir() : TestFolder("viewport_uv_files_") {}
    template <typename Bytes>
    fs::path write(const std::string& name, const Bytes& bytes)
    {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          static_cast<std::streamsize>(bytes.size()));
        return dir / name;
    }
};

std::vector<P> Points(const Mesh& mesh)
{
    std::vector<P> points;
    for (size_t i = 0; i < mesh.pointCount(); ++i) points.push_back(mesh.point(i));
    return points;
}

std::vector<std::vector<uint32_t>> Polygons(const Mesh& mesh)
{
    std::vector<std::vector<uint32_t>> polygons;
    for (size_t i = 0; i < mesh.polygonCount(); ++i) {
        const auto polygon = mesh.polygon(i);
        polygons.emplace_back(polygon.begin(), polygon.end());
    }
    return polygons;
}

// Distinct UVs per point, so any mix-up of points shows.
UVs SomeUVs(size_t count)
{
    UVs uvs;
    for (size_t i = 0; i < count; ++i)
        uvs.push_back({static_cast<float>(i % 1000) / 997.0f - 0.25f, static_cast<float>(i / 1000) / 89.0f + 0.125f});
    return uvs;
}

// A grid of w x h points in the XY plane with quads between them.
Mesh Grid(int w, int h)
{
    Mesh mesh;
    mesh.name = "grid";
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            mesh.addPoint({static_cast<float>(i) * 0.5f, static_cast<float>(j) * 0.25f, static_cast<float>(i % 7) * 0.125f});
    for (int j = 0; j + 1 < h; ++j)
        for (int i = 0; i + 1 < w; ++i) {
            const auto at = [w](int x, int y) { return static_cast<uint32_t>(y * w + x); };
            mesh.addPolygon({at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j)});
        }
    return mesh;
}

std::map<P, uint32_t> IndexByPosition(const Mesh& mesh)
{
    std::map<P, uint32_t> index;
    for (uint32_t i = 0; i < mesh.pointCount(); ++i) index.emplace(mesh.point(i), i);
    return index;
}

// The imported mesh's polygons in the original's point numbering.
std::vector<std::vector<uint32_t>> PolygonsAsIn(const Mesh& original, const Mesh& imported)
{
    const auto index = IndexByPosition(original);
    std::vector<std::vector<uint32_t>> polygons;
    for (const auto& polygon : Polygons(imported)) {
        std::vector<uint32_t> mapped;
        for (uint32_t i : polygon) {
            const auto it = index.find(imported.point(i));
            EXPECT_NE(it, index.end()) << "a point that wasn't in the original";
            mapped.push_back(it == index.end() ? UINT32_MAX : it->second);
        }
        polygons.push_back(mapped);
    }
    return polygons;
}

// ---- LWO ----

class LwoReadBack : public TempDir, public testing::WithParamInterface<std::pair<int, int>> {};

// Above 0xFF00 points the indices take four bytes; both sizes must read back.
// The two weight maps ride along: Assimp still reads the points and UVs, the
// weights come back from their chunks point for point.
TEST_P(LwoReadBack, AssimpSeesTheSamePointsAndUVs)
{
    const Mesh mesh = Grid(GetParam().first, GetParam().second);
    const UVs uvs = SomeUVs(mesh.pointCount());
    std::vector<float> seenWeight, facing;
    for (size_t i = 0; i < mesh.pointCount(); ++i) {
        seenWeight.push_back(i % 3 ? 1.0f : 0.0f);
        facing.push_back(static_cast<float>(i % 1009) / 1009.0f);
    }
    const viewport_uv::lwo::VertexMap maps[] = {viewport_uv::lwo::UVMap(uvs, "viewport"),
                                                {"WGHT", "viewport_seen", 1, seenWeight},
                                                {"WGHT", "viewport_facing", 1, facing}};
    const auto bytes = viewport_uv::LwoBytes(mesh, maps);
    const fs::path file = write("grid.lwo", bytes);
    const auto chunks = lwotest::Split(bytes);
    for (const auto& [name, values] : {std::pair{"viewport_seen", &seenWeight}, std::pair{"viewport_facing", &facing}}) {
        const auto found = lwotest::MapsNamed(chunks, "WGHT", name);
        ASSERT_EQ(found.size(), 1u) << name;
        EXPECT_EQ(found[0].dim, 1);
        ASSERT_EQ(found[0].entries.size(), values->size()) << name;
        for (size_t i = 0; i < values->size(); ++i) {
            ASSERT_EQ(found[0].entries[i].index, i) << name;
            ASSERT_EQ(found[0].entries[i].u, (*values)[i]) << name << " of point " << i;
        }
    }

    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(file.string(), 0);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    const auto index = IndexByPosition(mesh);
    std::vector<int> seen(mesh.pointCount(), 0);
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh& am = *scene->mMeshes[m];
        ASSERT_TRUE(am.HasTextureCoords(0));
        for (unsigned v = 0; v < am.mNumVertices; ++v) {
            // Assimp reads LWO right-handed: Z comes back negated.
            const P p{am.mVertices[v].x, am.mVertices[v].y, -am.mVertices[v].z};
            const auto it = index.find(p);
            ASSERT_NE(it, index.end()) << "vertex " << v << " is not a point of the mesh";
            EXPECT_EQ(am.mTextureCoords[0][v].x, uvs[it->second][0]) << "point " << it->second;
            EXPECT_EQ(am.mTextureCoords[0][v].y, uvs[it->second][1]) << "point " << it->second;
            seen[it->second] = 1;
        }
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(mesh.pointCount()));

    // And through the tool's own reader: the same points and the same polygons, corner for corner.
    const Mesh back = ReadMesh(file, "grid");
    EXPECT_EQ(back.pointCount(), mesh.pointCount());
    EXPECT_EQ(PolygonsAsIn(mesh, back), Polygons(mesh));
}

INSTANTIATE_TEST_SUITE_P(Sizes, LwoReadBack, testing::Values(std::pair{4, 3}, std::pair{280, 250}));

// An LWO given the baked texture: Assimp finds the picture as the surface's
// colour texture, on the channel that holds the own map (not "viewport"),
// and the tool's own reader still finds the map to bake into.
TEST_F(TempDir, LwoWithTheBakedTextureReadsBack)
{
    using namespace lwotest;
    const std::vector<P> points{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // "skin" values: point i at (i, i + 0.25); "viewport" comes first in the file.
    const Bytes input = Form({Tags({"Skin"}), Layr(0, "body"), Pnts(points), Vmap("TXUV", 2, "viewport", {0, 1, 2, 3}),
                              Vmap("TXUV", 2, "skin", {0, 1, 2, 3}), Pols("FACE", {{0, 1, 2}, {0, 2, 3}}),
                              Ptag("SURF", {0, 0}), Surf("Skin")});
    const auto lwo = viewport_uv::LwoFile::Parse(viewport_uv::FileBytes::FromBytes(input, "body.lwo"));
    const std::vector<std::array<float, 2>> viewport(4, {0.9f, 0.1f});
    const auto map = viewport_uv::lwo::UVMap(viewport, "viewport");
    const viewport_uv::lwo::ImageLayer image{"body_baked.png", "skin"};
    Bytes out;
    lwo.writeWithMaps(0, {&map, 1}, [&](std::string_view b) { out.insert(out.end(), b.begin(), b.end()); }, &image);
    const fs::path file = write("body.lwo", out);
    write("body_baked.png", viewport_uv::PngBytes(viewport_uv::Image(2, 2)));

    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(file.string(), 0);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    ASSERT_EQ(scene->mNumMeshes, 1u);
    const aiMesh& m = *scene->mMeshes[0];
    const aiMaterial& material = *scene->mMaterials[m.mMaterialIndex];
    aiString path;
    ASSERT_EQ(material.GetTexture(aiTextureType_DIFFUSE, 0, &path), aiReturn_SUCCESS);
    EXPECT_THAT(path.C_Str(), testing::EndsWith("body_baked.png"));
    int channel = -1;
    ASSERT_EQ(material.Get(AI_MATKEY_UVWSRC(aiTextureType_DIFFUSE, 0), channel), aiReturn_SUCCESS);
    ASSERT_GE(channel, 0);
    ASSERT_TRUE(m.HasTextureCoords(static_cast<unsigned>(channel)));
    for (unsigned v = 0; v < m.mNumVertices; ++v) {
        const float x = m.mVertices[v].x, y = m.mVertices[v].y;
        const auto point = std::find(points.begin(), points.end(), P{x, y, 0});
        ASSERT_NE(point, points.end());
        const float i = static_cast<float>(point - points.begin());
        EXPECT_EQ(m.mTextureCoords[channel][v].x, i) << "vertex " << v;
        EXPECT_EQ(m.mTextureCoords[channel][v].y, i + 0.25f) << "vertex " << v;
    }

    const auto back = std::make_shared<const viewport_uv::LwoFile>(
        viewport_uv::LwoFile::Parse(viewport_uv::FileBytes::FromBytes(out, "back.lwo")));
    const Mesh mesh = ReadMesh(file, "body");
    const auto maps = viewport_uv::LwoUVMaps(*back, 0, mesh);
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].name, "skin");
}

TEST(LwoWriter, RefusesAPolygonTheFormatCannotHold)
{
    Mesh mesh = Grid(2, 2);
    mesh.addPolygon(std::vector<uint32_t>(1024, 0));
    try {
        (void)viewport_uv::LwoBytes(mesh, nullptr);
        FAIL() << "written without an error";
    } catch (const viewport_uv::Error& e) {
        EXPECT_STREQ(e.what(), "LWO output: a polygon of 1024 corners is more than the format's 1023");
    }
}

// ---- reading: points as the file shares them ----

struct ImportCase {
    const char* name;
    size_t points, polygons;
};

void PrintTo(const ImportCase& c, std::ostream* os) { *os << c.name; }

class ImportFormats : public TempDir, public testing::WithParamInterface<ImportCase> {};

// The fixture cube in each format: 8 points however the format stores corners.
TEST_P(ImportFormats, KeepTheFilesPoints)
{
    const ImportCase& c = GetParam();
    fs::path file = fs::path(QK_SOURCE_DIR) / "tests" / "fixtures" / c.name;
    const Mesh reference = ReadMesh(fs::path(QK_SOURCE_DIR) / "tests" / "fixtures" / "cube.ply", "cube");
    const UVs uvs = SomeUVs(reference.pointCount());
    if (std::string(c.name) == "written.lwo") file = write(c.name, viewport_uv::LwoBytes(reference, &uvs));
    if (std::string(c.name) == "written.obj") file = write(c.name, ObjText(reference, uvs));
    if (std::string(c.name) == "written.glb") file = write(c.name, viewport_uv::GlbBytes(reference, uvs));

    const Mesh mesh = ReadMesh(file, "cube");
    EXPECT_EQ(mesh.pointCount(), c.points);
    EXPECT_EQ(mesh.polygonCount(), c.polygons);
    // The same positions, on Layout's axes: the files say z 0 and 2, Layout 0 and -2.
    const std::vector<P> referencePoints = Points(reference), meshPoints = Points(mesh);
    std::set<P> want(referencePoints.begin(), referencePoints.end()), got(meshPoints.begin(), meshPoints.end());
    EXPECT_EQ(got, want);
    EXPECT_TRUE(want.contains(P{-0.5f, -1.25f, -2.0f}));
}

INSTANTIATE_TEST_SUITE_P(Formats, ImportFormats,
                         testing::Values(ImportCase{"cube.obj", 8, 6}, ImportCase{"cube.ply", 8, 6},
                                         ImportCase{"written.lwo", 8, 6}, ImportCase{"written.obj", 8, 6},
                                         ImportCase{"written.glb", 8, 12}),
                         [](const auto& p) {
                             std::string n = p.param.name;
                             for (char& ch : n)
                                 if (ch == '.') ch = '_';
                             return n;
                         });

TEST_F(TempDir, WrittenObjComesBackCornerForCorner)
{
    const Mesh cube = *viewport_uv::BuiltinMesh("cube");
    const fs::path file = write("cube.obj", ObjText(cube, SomeUVs(8)));
    const Mesh back = ReadMesh(file, "cube");
    EXPECT_EQ(PolygonsAsIn(cube, back), Polygons(cube));
}

TEST_F(TempDir, GltfKeepsPointsTheFileSplits)
{
    // Two triangles whose corners sit at the same places but are separate
    // vertices in the file, as at a UV seam.
    Mesh mesh;
    mesh.name = "seam";
    mesh.positions = {0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0};
    mesh.corners = {0, 1, 2, 3, 4, 5};
    mesh.polygonStart = {0, 3, 6};
    const fs::path file = write("seam.glb", viewport_uv::GlbBytes(mesh, SomeUVs(6)));
    const Mesh back = ReadMesh(file, "seam");
    EXPECT_EQ(back.positions, mesh.positions);
    EXPECT_EQ(back.corners, mesh.corners);
    EXPECT_EQ(back.polygonStart, mesh.polygonStart);
}

TEST_F(TempDir, GlbCarriesTheMapWithVFromTheTopAsGltfDoes)
{
    const Mesh cube = *viewport_uv::BuiltinMesh("cube");
    const UVs uvs = SomeUVs(8);
    const fs::path file = write("cube.glb", viewport_uv::GlbBytes(cube, uvs));
    // Assimp turns glTF's v back to counting from the bottom.
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(file.string(), 0);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    ASSERT_EQ(scene->mNumMeshes, 1u);
    const aiMesh& m = *scene->mMeshes[0];
    ASSERT_EQ(m.mNumVertices, 8u);
    for (unsigned i = 0; i < 8; ++i) {
        EXPECT_EQ(m.mVertices[i].z, -cube.positions[3 * i + 2]);
        EXPECT_FLOAT_EQ(m.mTextureCoords[0][i].x, uvs[i][0]);
        EXPECT_FLOAT_EQ(m.mTextureCoords[0][i].y, uvs[i][1]);
    }
}

// With a bake the GLB also carries the object's own map and the baked
// texture on it: a point is split where its corners' own UVs differ, and each
// triangle's corners keep their point, their viewport UV and their own UV.
TEST_F(TempDir, GlbCarriesTheBakedTextureOnTheOwnMapSplitAtSeams)
{
    const Mesh cube = *viewport_uv::BuiltinMesh("cube");
    const UVs uvs = SomeUVs(8);
    viewport_uv::CornerUVMap own{"texture", {}};
    for (size_t c = 0; c < cube.corners.size(); ++c) {
        const float p = static_cast<float>(cube.corners[c]);
        // The first polygon is an island of its own: a seam around it.
        const float island = c < cube.polygonStart[1] ? 0.5f : 0.0f;
        own.corners.push_back({p / 16 + island, 0.25f + p / 32});
    }
    const std::vector<uint8_t> png = viewport_uv::PngBytes(viewport_uv::Image(4, 4));
    viewport_uv::ExportExtras extras;
    extras.ownUVs = &own;
    extras.baked = png;
    const fs::path file = write("baked.glb", viewport_uv::GlbBytes(cube, uvs, extras));

    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(file.string(), 0);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    ASSERT_EQ(scene->mNumMeshes, 1u);
    const aiMesh& m = *scene->mMeshes[0];
    EXPECT_EQ(m.mNumVertices, 12u);  // 8 points, the first polygon's 4 again
    ASSERT_NE(m.mTextureCoords[1], nullptr);
    // Triangles as written: each polygon reversed, fanned from its last corner.
    std::vector<size_t> corners;
    for (size_t i = 0; i < cube.polygonCount(); ++i) {
        const size_t last = cube.polygonStart[i + 1] - 1;
        for (size_t k = 1; last - k > cube.polygonStart[i]; ++k)
            corners.insert(corners.end(), {last, last - k, last - k - 1});
    }
    ASSERT_EQ(3 * m.mNumFaces, corners.size());
    for (size_t t = 0; t < corners.size(); ++t) {
        const size_t c = corners[t];
        const uint32_t p = cube.corners[c];
        const unsigned v = m.mFaces[t / 3].mIndices[t % 3];
        EXPECT_EQ(m.mVertices[v].x, cube.positions[3 * p]) << "corner " << c;
        EXPECT_EQ(m.mVertices[v].z, -cube.positions[3 * p + 2]) << "corner " << c;
        EXPECT_FLOAT_EQ(m.mTextureCoords[0][v].x, uvs[p][0]) << "corner " << c;
        EXPECT_FLOAT_EQ(m.mTextureCoords[1][v].x, own.corners[c][0]) << "corner " << c;
        EXPECT_FLOAT_EQ(m.mTextureCoords[1][v].y, own.corners[c][1]) << "corner " << c;
    }
    // The material's base colour is the embedded PNG, on the second channel.
    ASSERT_EQ(scene->mNumTextures, 1u);
    EXPECT_EQ(scene->mTextures[0]->mHeight, 0u);  // compressed: the file's bytes
    EXPECT_EQ(scene->mTextures[0]->mWidth, png.size());
    const aiMaterial& material = *scene->mMaterials[m.mMaterialIndex];
    aiString path;
    ASSERT_EQ(material.GetTexture(aiTextureType_DIFFUSE, 0, &path), aiReturn_SUCCESS);
    EXPECT_STREQ(path.C_Str(), "*0");
    int channel = -1;
    EXPECT_EQ(material.Get(AI_MATKEY_UVWSRC(aiTextureType_DIFFUSE, 0), channel), aiReturn_SUCCESS);
    EXPECT_EQ(channel, 1);
}

// An object from another format given the bake: its own map goes into the
// LWO (VMAD entries where a seam splits a point, no entry for a point
// without a pair) and reads back corner for corner; Assimp finds the
// picture on it.
TEST_F(TempDir, LwoBytesCarryTheOwnMapAndItsTexture)
{
    Mesh mesh;
    mesh.name = "panel";
    for (const P& p : std::vector<P>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}, {3, 0, 0}})
        mesh.addPoint(p);
    mesh.addPolygon({0, 3, 2, 1});
    mesh.addPolygon({1, 2, 5, 4});  // shares points 1 and 2 across a seam
    mesh.addPolygon({4, 5, 6});     // no own UVs
    constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
    viewport_uv::CornerUVMap own{"vt", {{0, 0}, {0, 1}, {0.5f, 1}, {0.5f, 0},
                                        {0.6f, 0}, {0.6f, 1}, {1, 1}, {1, 0},
                                        {kNone, kNone}, {kNone, kNone}, {kNone, kNone}}};
    const UVs viewport = SomeUVs(mesh.pointCount());
    const auto map = viewport_uv::lwo::UVMap(viewport, "viewport");
    const viewport_uv::LwoOwnTexture texture{&own, "panel_baked.png"};
    const auto bytes = viewport_uv::LwoBytes(mesh, {&map, 1}, nullptr, &texture);
    const fs::path file = write("panel.lwo", bytes);
    write("panel_baked.png", viewport_uv::PngBytes(viewport_uv::Image(2, 2)));

    const auto lwo = std::make_shared<const viewport_uv::LwoFile>(
        viewport_uv::LwoFile::Parse(viewport_uv::FileBytes::FromBytes(bytes, "panel.lwo")));
    const Mesh back = ReadMesh(file, "panel");
    ASSERT_EQ(back.corners, mesh.corners);
    const auto maps = viewport_uv::LwoUVMaps(*lwo, 0, back);
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].name, "vt");
    // A point's VMAP value holds at every polygon that has no VMAD entry for
    // it: the last polygon's points 4 and 5 read back with it, point 6 bare.
    auto expected = own.corners;
    expected[8] = own.corners[7];
    expected[9] = own.corners[6];
    ASSERT_EQ(maps[0].corners.size(), expected.size());
    for (size_t c = 0; c < expected.size(); ++c)
        for (int i = 0; i < 2; ++i) {
            if (std::isnan(expected[c][i])) EXPECT_TRUE(std::isnan(maps[0].corners[c][i])) << "corner " << c;
            else EXPECT_EQ(maps[0].corners[c][i], expected[c][i]) << "corner " << c;
        }
    EXPECT_EQ(lwo->surfaceNames(0), std::vector<std::string>{"Default"});

    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(file.string(), 0);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    ASSERT_GE(scene->mNumMeshes, 1u);
    const aiMaterial& material = *scene->mMaterials[scene->mMeshes[0]->mMaterialIndex];
    aiString path;
    ASSERT_EQ(material.GetTexture(aiTextureType_DIFFUSE, 0, &path), aiReturn_SUCCESS);
    EXPECT_THAT(path.C_Str(), testing::EndsWith("panel_baked.png"));
    int channel = -1;
    ASSERT_EQ(material.Get(AI_MATKEY_UVWSRC(aiTextureType_DIFFUSE, 0), channel), aiReturn_SUCCESS);
    EXPECT_TRUE(scene->mMeshes[0]->HasTextureCoords(static_cast<unsigned>(channel)));
}

// ---- the byte sink ----

// Writes that bypass the page cache need whole 4 KiB blocks from an aligned
// buffer: every drain but the last is that, and the bytes come out whole
// and in order, however the writer asks for room; drained behind the
// writer, too, where the drains still come one at a time.
class ByteSinkDrains : public testing::TestWithParam<bool> {};

TEST_P(ByteSinkDrains, WholeBlocksButTheLast)
{
    const bool behind = GetParam();
    std::string out;
    std::vector<size_t> drains;
    std::string expected;
    std::atomic<int> draining = 0;
    {
        viewport_uv::ByteSink sink(
            [&](std::string_view bytes) {
                EXPECT_EQ(++draining, 1);
                EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes.data()) % viewport_uv::ByteSink::kBlock, 0u);
                drains.push_back(bytes.size());
                // A slow disk: the writer fills the other buffer meanwhile.
                if (behind) std::this_thread::sleep_for(std::chrono::microseconds(300));
                out.append(bytes);
                --draining;
            },
            3 * viewport_uv::ByteSink::kBlock, behind);
        for (int i = 0; i < 5000; ++i) {
            const std::string line = "line " + std::to_string(i * 7919 % 1000) + "\n";
            char* at = sink.room(64);
            std::memcpy(at, line.data(), line.size());
            sink.advance(at + line.size());
            expected += line;
        }
        const std::string big(50000, 'x');  // more than the buffer holds
        sink.put(big);
        expected += big;
        char* at = sink.room(40000);  // room beyond the buffer: it grows
        std::memset(at, 'y', 40000);
        sink.advance(at + 40000);
        expected.append(40000, 'y');
        sink.put('!');
        expected += '!';
        sink.flush();
    }
    EXPECT_EQ(out, expected);
    ASSERT_GE(drains.size(), 3u);
    for (size_t i = 0; i + 1 < drains.size(); ++i) EXPECT_EQ(drains[i] % viewport_uv::ByteSink::kBlock, 0u) << i;
    EXPECT_NE(drains.back() % viewport_uv::ByteSink::kBlock, 0u);
}

INSTANTIATE_TEST_SUITE_P(Sinks, ByteSinkDrains, testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Behind" : "InTurn"; });

// A drain that fails behind the writer (a full disk) fails the writer's
// next call, and nothing is drained after it.
TEST(ByteSink, AFailedDrainBehindComesOutOfTheWriter)
{
    size_t drains = 0;
    auto write = [&] {
        viewport_uv::ByteSink sink(
            [&](std::string_view) {
                if (++drains == 2) throw viewport_uv::Error("No space left on device");
            },
            viewport_uv::ByteSink::kBlock, true);
        for (int i = 0; i < 100; ++i) sink.put(std::string(1000, 'x'));
        sink.flush();
    };
    EXPECT_THROW(write(), viewport_uv::Error);
    EXPECT_EQ(drains, 2u);
}

// Buffers of a megabyte or more come on 2 MiB boundaries (huge pages), in
// either mode: what goes in comes out whole, in order, each drain starting on
// a block as writes that bypass the page cache need.
TEST(ByteSink, LargeBuffersDrainWholeAndAligned)
{
    std::string text(5'000'003, '\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 4099) % 26);
    for (const bool behind : {false, true})
        for (const size_t capacity : {size_t{1} << 20, (size_t{3} << 20) + 5}) {
            std::string out;
            std::vector<size_t> sizes;
            bool aligned = true;
            viewport_uv::ByteSink sink(
                [&](std::string_view bytes) {
                    aligned = aligned && reinterpret_cast<uintptr_t>(bytes.data()) % viewport_uv::ByteSink::kBlock == 0;
                    sizes.push_back(bytes.size());
                    out.append(bytes);
                },
                capacity, behind);
            for (size_t at = 0; at < text.size(); at += 70'001) sink.put(std::string_view(text).substr(at, 70'001));
            sink.flush();
            EXPECT_TRUE(out == text) << "capacity " << capacity << (behind ? ", behind" : "");
            EXPECT_TRUE(aligned);
            ASSERT_GE(sizes.size(), 2u);
            for (size_t k = 0; k + 1 < sizes.size(); ++k) EXPECT_EQ(sizes[k] % viewport_uv::ByteSink::kBlock, 0u);
        }
}

// A block asked for in huge pages is never smaller than the one wanted, and
// holds at most half a huge page it doesn't use, however large the size.
TEST(HugePages, TheRoomAskedForCoversTheBlock)
{
    constexpr size_t kMiB = size_t{1} << 20;
    const std::pair<size_t, size_t> cases[] = {
        {kMiB, 2 * kMiB},         {2 * kMiB - 1, 2 * kMiB},     {2 * kMiB, 2 * kMiB},
        {2 * kMiB + 1, 2 * kMiB + 1}, {3 * kMiB - 1, 3 * kMiB - 1}, {3 * kMiB, 4 * kMiB},
        {8'000'000, 8 * kMiB},    {12'000'000, 12 * kMiB},     {10'700'000, 10'700'000},
        // Rounded up, these would wrap to a small block that the caller overruns.
        {SIZE_MAX - 100, SIZE_MAX - 100}, {SIZE_MAX - kMiB, SIZE_MAX - kMiB},
    };
    for (const auto& [size, room] : cases) {
        EXPECT_EQ(viewport_uv::HugePageRoom(size), room) << size;
        EXPECT_GE(viewport_uv::HugePageRoom(size), size);
        EXPECT_LE(viewport_uv::HugePageRoom(size) - size, viewport_uv::kHugePage / 2);
    }
}

// ---- the pictures ----

TEST(UvLayout, DrawsPolygonsWithVGrowingUpward)
{
    Mesh mesh;
    mesh.name = "corner";
    mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    mesh.corners = {0, 1, 2};
    mesh.polygonStart = {0, 3};
    const UVs uvs = {{0.1f, 0.1f}, {0.9f, 0.1f}, {0.1f, 0.9f}};
    const viewport_uv::Image image = viewport_uv::UvLayoutImage(mesh, uvs, 200);
    // UV (0.25, 0.25) is inside the triangle, near the picture's bottom left.
    const viewport_uv::Color inside = image.at(50, 150), outside = image.at(150, 50);
    EXPECT_GT(inside.b - inside.r, 0.1f);
    EXPECT_FLOAT_EQ(outside.r, 1.0f);
    EXPECT_FLOAT_EQ(outside.b, 1.0f);
    // Its edge from (0.1, 0.1) to (0.9, 0.1) runs on the border of rows 179 and 180.
    EXPECT_GT(2.0f - image.at(100, 179).r - image.at(100, 180).r, 0.7f);
    EXPECT_GT(image.at(100, 177).r, 0.6f);

    const std::string svg = viewport_uv::UvLayoutSvg(mesh, uvs, 200);
    EXPECT_THAT(svg, testing::HasSubstr(" d=\"M20,180 180,180 20,20 20,180\"/>"));
}

// Two quads side by side and a triangle on top share edges: the SVG's path
// draws each edge once, chained from point to point; an edge to a point
// without a finite UV is left out, and so is a lone point.
TEST(UvLayout, SvgDrawsEachEdgeOnce)
{
    Mesh mesh;
    mesh.name = "strip";
    //  6
    //  3 4 5      (7: NaN UV, in a triangle with 4 and 5)
    //  0 1 2
    mesh.positions.assign(3 * 9, 0.0f);
    for (const auto& polygon : std::vector<std::vector<uint32_t>>{{0, 1, 4, 3}, {1, 2, 5, 4}, {3, 4, 6}, {4, 5, 7}})
        mesh.addPolygon(polygon);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const UVs uvs = {{0.0f, 0.0f}, {0.25f, 0.0f}, {0.5f, 0.0f}, {0.0f, 0.5f}, {0.25f, 0.5f},
                     {0.5f, 0.5f}, {0.0f, 1.0f}, {nan, 0.5f},  {0.75f, 0.75f}};
    const std::string svg = viewport_uv::UvLayoutSvg(mesh, uvs, 100);
    const size_t from = svg.find(" d=\"") + 4;
    const std::string path = svg.substr(from, svg.find('"', from) - from);
    EXPECT_EQ(path, "M0,100 25,100 50,100 50,50 25,50 25,100M0,100 0,50 25,50 0,0 0,50");
    // Every edge between finite points, in either direction, exactly once.
    std::map<std::pair<std::string, std::string>, int> drawn;
    std::string last;
    for (size_t at = 0; at < path.size();) {
        const bool move = path[at] == 'M';
        if (move || path[at] == ' ') ++at;
        const size_t end = path.find_first_of("M ", at);
        const std::string point = path.substr(at, end - at);
        if (!move) ++drawn[std::minmax(last, point)];
        last = point;
        at = end == std::string::npos ? path.size() : end;
    }
    const std::map<std::pair<std::string, std::string>, int> edges = {
        {{"0,100", "25,100"}, 1}, {{"25,100", "50,100"}, 1}, {{"50,100", "50,50"}, 1}, {{"25,50", "50,50"}, 1},
        {{"0,50", "25,50"}, 1},   {{"0,100", "0,50"}, 1},    {{"25,100", "25,50"}, 1}, {{"0,0", "25,50"}, 1},
        {{"0,0", "0,50"}, 1}};
    EXPECT_EQ(drawn, edges);
    EXPECT_EQ(viewport_uv::UvLayoutEdgeCount(mesh, uvs), 11u);  // the picture's count: NaN ends included
    size_t drawnEdges = 0;
    (void)viewport_uv::UvLayoutImage(mesh, uvs, 100, &drawnEdges);
    EXPECT_EQ(drawnEdges, 11u);
}

// The front view of the built-in plane through the module: the checker's
// colour tells u (red) and v (green), so left must be less red than right
// and bottom less green than top.
TEST(ProjectionCheck, ShowsTheMapUprightInTheView)
{
    viewport_uv::Scene scene;
    scene.objects.push_back({"plane", "builtin:plane", {}, {}});
    scene.selection = {0};
    scene.view.type = standin::kViewFront;
    scene.view.width = 200;
    scene.view.height = 100;
    scene.view.center = {0, 0, 0};
    scene.view.zoom = 80;
    scene.centerGiven = scene.zoomGiven = true;
    const viewport_uv::JobResult result =
        viewport_uv::RunJob(scene, viewport_uv::LoadMeshes(scene), qktest::ModuleFile());
    const viewport_uv::Image image =
        viewport_uv::ProjectionCheckImage(result.mesh, result.world, result.uvs, *result.projection);
    const int band = image.height() - 100;
    ASSERT_EQ(image.width(), 2 * 200 + 8);
    // The plane spans window x 60..140 and y 10..90; sample inside it.
    const auto at = [&](int x, int y) { return image.at(x, band + y); };
    // Pixels in the middle of light cells (16 x 8 cells of 12.5 pixels).
    EXPECT_LT(at(68, 56).r + 0.05f, at(118, 56).r);
    EXPECT_LT(at(93, 81).g + 0.05f, at(93, 31).g);
    // Outside the plane: the background, the same on both halves.
    EXPECT_EQ(at(20, 50).r, at(208 + 20, 50).r);
}

}  // namespace
