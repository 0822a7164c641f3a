// Paintings baked into the object's own UV map, on scenes whose answers are
// known: a plane square to the view, plates hiding plates, a cube's hidden
// sides, a sphere's silhouette, paintings in either order, transparent
// paint, mirrored islands, padding; and the own maps read from OBJ and LWO.
#include "bake/bake.hpp"
#include "bake/own_uvs.hpp"
#include "common/error.hpp"
#include "job/mesh_import.hpp"
#include "obj/obj_reader.hpp"
#include "pictures/painting.hpp"
#include "pictures/picture_codecs.hpp"

#include "host.hpp"
#include "lwo_bytes.hpp"
#include "picture_writers.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <numbers>
#include <random>
#include <vector>

namespace {

using namespace viewport_uv;
using World = std::vector<std::array<float, 3>>;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

World Points(const Mesh& mesh)
{
    World world(mesh.pointCount());
    for (size_t i = 0; i < world.size(); ++i) world[i] = mesh.point(i);
    return world;
}

// The front view: looks along +Z, 800 x 600 pixels over x [-4, 4], y [-3, 3].
ViewProjection FrontView()
{
    ViewSetup setup;
    setup.type = standin::kViewFront;
    setup.zoom = 100;
    return ViewProjection(setup);
}

ViewProjection Camera(const Vec3& position, double heading, double pitch = 0)
{
    ViewSetup setup;
    setup.type = standin::kViewCamera;
    setup.frameWidth = 800;
    setup.frameHeight = 600;
    setup.camera.position = position;
    setup.camera.rotation = {heading, pitch, 0};
    setup.camera.fov = 60;
    return ViewProjection(setup);
}

// A quad over [x0, x1] x [y0, y1] at depth z, its front toward -Z, its
// corners mapped to the UV rectangle [u0, u1] x [v0, v1] (x to u, y to v).
void AddQuad(Mesh& mesh, CornerUVMap& uvs, double x0, double x1, double y0, double y1, double z,
             std::array<float, 4> uv = {0, 1, 0, 1})
{
    const uint32_t first = static_cast<uint32_t>(mesh.pointCount());
    const float z_ = static_cast<float>(z);
    mesh.addPoint({static_cast<float>(x0), static_cast<float>(y1), z_});
    mesh.addPoint({static_cast<float>(x1), static_cast<float>(y1), z_});
    mesh.addPoint({static_cast<float>(x1), static_cast<float>(y0), z_});
    mesh.addPoint({static_cast<float>(x0), static_cast<float>(y0), z_});
    mesh.addPolygon({first, first + 1, first + 2, first + 3});
    uvs.corners.insert(uvs.corners.end(), {{uv[0], uv[3]}, {uv[1], uv[3]}, {uv[1], uv[2]}, {uv[0], uv[2]}});
}

// A painting whose colour tells where it was sampled.
Image Gradient(int width, int height, float alpha = 1)
{
    Image image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.set(x, y, {(x + 0.5f) / width, (y + 0.5f) / height, 0.25f + 0.5f * ((x + y) % 2), alpha});
    return image;
}

Image Plain(Color c, int width = 8, int height = 6)
{
    Image image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.set(x, y, c);
    return image;
}

struct Scene {
    Mesh mesh;
    CornerUVMap uvs{"own", {}};
    World world;
    std::vector<ViewProjection> projections;
    std::vector<Image> paintings;
    std::vector<OcclusionIndex> indexes;
    std::vector<BakeView> views;

    void finish()
    {
        world = Points(mesh);
        indexes.clear();
        views.clear();
        for (const ViewProjection& p : projections) indexes.emplace_back(p, std::vector<OccluderMesh>{{&mesh, world}});
        for (size_t i = 0; i < projections.size(); ++i) views.push_back({&projections[i], PaintingPixels::Of(paintings[i]), &indexes[i], {}});
    }
    BakeResult bake(BakeSettings settings)
    {
        finish();
        return Bake(mesh, world, uvs, views, settings);
    }
};

BakeSettings Size(int size, int padding = 0)
{
    BakeSettings s;
    s.width = s.height = size;
    s.padding = padding;
    return s;
}

std::array<uint16_t, 4> At(const BakeResult& r, int x, int y)
{
    const uint16_t* c = &r.rgba[4 * (static_cast<size_t>(y) * r.width + x)];
    return {c[0], c[1], c[2], c[3]};
}

uint16_t To16(float v) { return static_cast<uint16_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f)); }

// ---- a plane square to the view ----

// Every texel is the painting at the texel's own uv: the plane fills the frame.
TEST(Bake, PlaneSquareToTheViewIsThePaintingItself)
{
    for (const int size : {16, 37}) {
        Scene s;
        AddQuad(s.mesh, s.uvs, -4, 4, -3, 3, 0);
        s.projections.push_back(FrontView());
        s.paintings.push_back(Gradient(8, 6));
        const BakeResult r = s.bake(Size(size));
        EXPECT_EQ(r.covered, static_cast<size_t>(size * size));
        EXPECT_EQ(r.seen, r.covered);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const Color c = SamplePainting(s.paintings[0], (x + 0.5) / size, 1 - (y + 0.5) / size);
                const auto t = At(r, x, y);
                ASSERT_NEAR(t[0], To16(c.r), 2) << x << "," << y;
                ASSERT_NEAR(t[1], To16(c.g), 2) << x << "," << y;
                ASSERT_NEAR(t[2], To16(c.b), 2) << x << "," << y;
                ASSERT_EQ(t[3], 65535);
            }
    }
}

// A texture taller than the rows the bake keeps scores for at a time (512):
// the plane cut into quads, some inside a band of rows, some across two,
// gives every texel the painting at its own uv, and counts each once.
TEST(Bake, ATallTextureIsBakedWholeAcrossItsBandsOfRows)
{
    constexpr int kSize = 1030, kColumns = 7, kRows = 9;
    Scene s;
    for (int j = 0; j < kRows; ++j)
        for (int i = 0; i < kColumns; ++i) {
            const float u0 = static_cast<float>(i) / kColumns, u1 = static_cast<float>(i + 1) / kColumns;
            const float v0 = static_cast<float>(j) / kRows, v1 = static_cast<float>(j + 1) / kRows;
            AddQuad(s.mesh, s.uvs, -4 + 8.0 * u0, -4 + 8.0 * u1, -3 + 6.0 * v0, -3 + 6.0 * v1, 0, {u0, u1, v0, v1});
        }
    s.projections.push_back(FrontView());
    s.paintings.push_back(Gradient(8, 6));
    const BakeResult r = s.bake(Size(kSize));
    EXPECT_EQ(r.covered, static_cast<size_t>(kSize) * kSize);
    EXPECT_EQ(r.seen, r.covered);
    EXPECT_EQ(r.overlapped, 0u);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const Color c = SamplePainting(s.paintings[0], (x + 0.5) / kSize, 1 - (y + 0.5) / kSize);
            const auto t = At(r, x, y);
            ASSERT_NEAR(t[0], To16(c.r), 2) << x << "," << y;
            ASSERT_NEAR(t[1], To16(c.g), 2) << x << "," << y;
            ASSERT_EQ(t[3], 65535) << x << "," << y;
        }
}

// Bands, the polygons sorted into them and the padding's rings are shared
// among threads: one thread or several give the same bytes. Enough quads
// and texels that each is cut into slices, as islands with gaps to pad.
TEST(Bake, OneThreadOrSeveralGiveTheSameBytes)
{
    constexpr int kSide = 256;
    Scene s;
    for (int j = 0; j < kSide; ++j)
        for (int i = 0; i < kSide; ++i) {
            const float u0 = static_cast<float>(i) / kSide, v0 = static_cast<float>(j) / kSide;
            const float gap = 0.3f / kSide;
            AddQuad(s.mesh, s.uvs, -4 + 8.0 * i / kSide, -4 + 8.0 * (i + 1) / kSide, -3 + 6.0 * j / kSide,
                    -3 + 6.0 * (j + 1) / kSide, 0.05 * ((i + j) % 3), {u0, u0 + 1.0f / kSide - gap, v0, v0 + 1.0f / kSide - gap});
        }
    ASSERT_GE(s.mesh.polygonCount(), 65536u);
    s.projections = {Camera({0.5, 0.3, -7}, -4, 2)};
    s.paintings = {Gradient(80, 60)};
    BakeSettings settings = Size(300, 3);
    settings.threads = 1;
    const BakeResult one = s.bake(settings);
    EXPECT_GT(one.seen, one.covered / 2);
    EXPECT_GT(std::count(one.source.begin(), one.source.end(), BakeResult::kPadding), 1000);
    for (const unsigned threads : {2u, 3u}) {
        settings.threads = threads;
        const BakeResult several = s.bake(settings);
        EXPECT_EQ(several.rgba, one.rgba) << threads;
        EXPECT_EQ(several.source, one.source) << threads;
        EXPECT_EQ(several.covered, one.covered) << threads;
        EXPECT_EQ(several.seen, one.seen) << threads;
    }
}

// A corner mapped far off the texture (1e30) leaves its polygon's texels
// inside it where they are: the two triangles of the quad still cover the
// texture once between them.
TEST(Bake, ACornerFarOffTheMapKeepsThePolygonsOtherTexels)
{
    Scene s;
    AddQuad(s.mesh, s.uvs, -4, 4, -3, 3, 0);
    s.uvs.corners = {{0, 1}, {1, 1}, {1, 0}, {-1e30f, -1e30f}};
    s.projections.push_back(FrontView());
    s.paintings.push_back(Gradient(8, 6));
    const BakeResult r = s.bake(Size(16));
    EXPECT_EQ(r.covered, 256u);
    EXPECT_EQ(r.overlapped, 0u);
}

// ---- hiding ----

// A small plate in front of a large one: the texels of the large plate
// behind it are unpainted, exactly those and no others.
TEST(Bake, PlateBehindAnotherIsUnpaintedExactlyWhereHidden)
{
    Scene s;
    AddQuad(s.mesh, s.uvs, -4, 4, -3, 3, 1, {0, 0.5f, 0, 1});     // back plate: left half of the map
    AddQuad(s.mesh, s.uvs, -1.3, 1.7, -0.9, 2.1, -1, {0.5f, 1, 0, 1});  // front plate: right half
    s.projections.push_back(FrontView());
    s.paintings.push_back(Plain({1, 0.5f, 0.25f, 1}));
    const int size = 64;
    const BakeResult r = s.bake(Size(size));
    size_t hidden = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size / 2; ++x) {
            const double u = (x + 0.5) / size, v = 1 - (y + 0.5) / size;
            const double px = -4 + 8 * (u / 0.5), py = -3 + 6 * v;
            const bool behind = px > -1.3 && px < 1.7 && py > -0.9 && py < 2.1;
            hidden += behind;
            ASSERT_EQ(At(r, x, y)[3], behind ? 0 : 65535) << x << "," << y;
            ASSERT_EQ(r.source[static_cast<size_t>(y) * size + x],
                      behind ? BakeResult::kUnseen : BakeResult::kFirstPainting);
        }
    EXPECT_GT(hidden, 100u);
    EXPECT_EQ(r.seen, r.covered - hidden);
}

// A cube seen face-on: the front face painted, the side faces (edge-on) and
// the back face not.
TEST(Bake, CubeSidesAndBackAreUnpainted)
{
    Scene s;
    for (int i = 0; i < 8; ++i)
        s.mesh.addPoint({i & 1 ? 1.f : -1.f, i & 2 ? 1.f : -1.f, i & 4 ? 1.f : -1.f});
    // Clockwise seen from outside; each face gets a tile of a 3 x 2 atlas.
    const std::vector<std::array<uint32_t, 4>> faces{{2, 3, 1, 0}, {7, 6, 4, 5}, {6, 2, 0, 4},
                                                     {3, 7, 5, 1}, {6, 7, 3, 2}, {0, 1, 5, 4}};
    for (size_t f = 0; f < faces.size(); ++f) {
        s.mesh.addPolygon(faces[f]);
        const float u0 = static_cast<float>(f % 3) / 3, v0 = static_cast<float>(f / 3) / 2;
        s.uvs.corners.insert(s.uvs.corners.end(),
                             {{u0, v0 + 0.5f}, {u0 + 1.f / 3, v0 + 0.5f}, {u0 + 1.f / 3, v0}, {u0, v0}});
    }
    s.projections.push_back(FrontView());
    s.paintings.push_back(Plain({0, 1, 0, 1}));
    const int size = 48;
    const BakeResult r = s.bake(Size(size));
    EXPECT_EQ(r.covered, static_cast<size_t>(size * size));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const bool front = x < size / 3 && y >= size / 2;  // face 0: the -Z side, tile (0, 0) at the bottom
            ASSERT_EQ(At(r, x, y)[3], front ? 65535 : 0) << x << "," << y;
        }
}

// ---- facing ----

// A sphere mapped by longitude and latitude: alpha follows the facing
// cosine to the power asked, falls to 0 at the silhouette and stays 0 behind.
TEST(Bake, SphereAlphaFollowsTheFacingCosine)
{
    Scene s;
    const int around = 96, down = 48;
    const double pi = std::numbers::pi;
    for (int j = 0; j <= down; ++j)
        for (int i = 0; i <= around; ++i) {
            const double lat = pi / 2 - pi * j / down, lon = 2 * pi * i / around;
            s.mesh.addPoint({static_cast<float>(std::cos(lat) * std::sin(lon)), static_cast<float>(std::sin(lat)),
                             static_cast<float>(-std::cos(lat) * std::cos(lon))});
        }
    auto at = [&](int i, int j) { return static_cast<uint32_t>(j * (around + 1) + i); };
    for (int j = 0; j < down; ++j)
        for (int i = 0; i < around; ++i) {
            s.mesh.addPolygon({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
            auto uv = [&](int a, int b) {
                return std::array<float, 2>{static_cast<float>(a) / around, 1 - static_cast<float>(b) / down};
            };
            s.uvs.corners.insert(s.uvs.corners.end(), {uv(i, j), uv(i + 1, j), uv(i + 1, j + 1), uv(i, j + 1)});
        }
    s.projections.push_back(FrontView());
    s.paintings.push_back(Plain({1, 1, 1, 1}));
    for (const double power : {1.0, 3.0}) {
        BakeSettings settings = Size(128);
        settings.facingPower = power;
        const BakeResult r = s.bake(settings);
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) {
                const double lon = 2 * pi * (x + 0.5) / 128, lat = pi / 2 - pi * (y + 0.5) / 128;
                const double cosine = std::cos(lat) * std::cos(lon);  // the normal against -Z, toward the viewer
                const double alpha = At(r, x, y)[3] / 65535.0;
                if (cosine <= -0.05) ASSERT_EQ(alpha, 0.0) << x << "," << y;
                else ASSERT_NEAR(alpha, std::pow(std::max(cosine, 0.0), power), 0.06) << x << "," << y;
            }
    }
}

// ---- several paintings ----

// Two cameras from either side of a bumpy plate: the same bytes whichever
// painting comes first, and a texel seen by both is their weighted mean.
TEST(Bake, PaintingsInEitherOrderGiveTheSameBytes)
{
    Scene s;
    for (int i = 0; i < 6; ++i)
        AddQuad(s.mesh, s.uvs, -3 + i, -2 + i, -2, 2, 0.3 * (i % 2),
                {static_cast<float>(i) / 6, static_cast<float>(i + 1) / 6, 0, 1});
    s.projections = {Camera({-2, 0.5, -6}, 18), Camera({3, -0.5, -7}, -24, 3)};
    s.paintings = {Gradient(80, 60), Gradient(64, 48, 0.6f)};
    const BakeResult forward = s.bake(Size(96));
    std::swap(s.projections[0], s.projections[1]);
    std::swap(s.paintings[0], s.paintings[1]);
    const BakeResult backward = s.bake(Size(96));
    EXPECT_EQ(forward.rgba, backward.rgba);
    EXPECT_GT(forward.seen, forward.covered / 2);
    BakeSettings best = Size(96);
    best.bestOnly = true;
    const BakeResult bestBackward = s.bake(best);
    std::swap(s.projections[0], s.projections[1]);
    std::swap(s.paintings[0], s.paintings[1]);
    EXPECT_EQ(s.bake(best).rgba, bestBackward.rgba);
}

// A painting made at another frame, where the object stood elsewhere: laid
// through that frame's camera onto the object as it stood then, it gives
// what the same painting gives with object and camera both where they are.
TEST(Bake, AViewTakesThePointsWhereTheObjectStoodWhenPainted)
{
    Scene s;
    for (int i = 0; i < 6; ++i)
        AddQuad(s.mesh, s.uvs, -3 + i, -2 + i, -2, 2, 0.3 * (i % 2),
                {static_cast<float>(i) / 6, static_cast<float>(i + 1) / 6, 0, 1});
    s.projections = {Camera({-2, 0.5, -6}, 18)};
    s.paintings = {Gradient(80, 60)};
    const BakeResult still = s.bake(Size(96));

    const Vec3 moved{2, 0.5, 1};
    World then = s.world;
    for (auto& p : then)
        for (int k = 0; k < 3; ++k) p[k] += static_cast<float>(moved[k]);
    const ViewProjection camera = Camera({-2 + moved[0], 0.5 + moved[1], -6 + moved[2]}, 18);
    const OcclusionIndex index(camera, std::vector<OccluderMesh>{{&s.mesh, then}});
    const BakeView view{&camera, PaintingPixels::Of(s.paintings[0]), &index, then};
    const BakeResult r = Bake(s.mesh, s.world, s.uvs, {&view, 1}, Size(96));
    ASSERT_EQ(r.seen, still.seen);
    EXPECT_GT(still.seen, still.covered / 2);
    for (size_t i = 0; i < r.rgba.size(); ++i) ASSERT_NEAR(r.rgba[i], still.rgba[i], 1) << i / 4;

    // The moved camera over the points where they are now sees another part.
    const BakeView wrong{&camera, PaintingPixels::Of(s.paintings[0]), &index, {}};
    EXPECT_NE(Bake(s.mesh, s.world, s.uvs, {&wrong, 1}, Size(96)).seen, still.seen);

    const World fewer(then.begin(), then.end() - 1);
    const BakeView short_{&camera, PaintingPixels::Of(s.paintings[0]), &index, fewer};
    EXPECT_THROW(Bake(s.mesh, s.world, s.uvs, {&short_, 1}, Size(96)), Error);
}

// A painting transparent on its left half covers only the right half; where
// it is transparent the other painting alone gives the colour.
TEST(Bake, TransparentPaintCoversNothing)
{
    Scene s;
    AddQuad(s.mesh, s.uvs, -4, 4, -3, 3, 0);
    Image half = Plain({1, 0, 0, 1});
    for (int y = 0; y < half.height(); ++y)
        for (int x = 0; x < half.width() / 2; ++x) half.set(x, y, {0, 0, 1, 0});
    s.projections = {FrontView()};
    s.paintings = {half};
    const int size = 32;
    BakeResult r = s.bake(Size(size));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Sampled between pixel centres: the texels next to the border blend.
            if (x >= size / 2 - 2 && x < size / 2 + 2) continue;
            ASSERT_EQ(At(r, x, y)[3], x < size / 2 ? 0 : 65535) << x;
        }
    s.projections = {FrontView(), FrontView()};
    s.paintings = {half, Plain({0, 1, 0, 1})};
    r = s.bake(Size(size));
    EXPECT_EQ(At(r, 2, 5), (std::array<uint16_t, 4>{0, 65535, 0, 65535}));
    // Both see the right half equally: the mean of red and green.
    EXPECT_EQ(At(r, size - 3, 5), (std::array<uint16_t, 4>{32768, 32768, 0, 65535}));
}

// ---- overlapping islands ----

// Two quads mirrored onto one island, one facing the view and one facing
// away: every texel is covered twice, counted, and takes the one that sees.
TEST(Bake, MirroredHalvesTakeThePolygonThatSees)
{
    for (const bool facingFirst : {true, false}) {
        Scene s;
        auto facing = [&] { AddQuad(s.mesh, s.uvs, -4, 4, -3, 3, 0); };
        auto away = [&] {  // the same rectangle's back, its map mirrored left to right
            const uint32_t f = static_cast<uint32_t>(s.mesh.pointCount());
            s.mesh.addPoint({-4, 3, 1});
            s.mesh.addPoint({4, 3, 1});
            s.mesh.addPoint({4, -3, 1});
            s.mesh.addPoint({-4, -3, 1});
            s.mesh.addPolygon({f + 3, f + 2, f + 1, f});
            s.uvs.corners.insert(s.uvs.corners.end(), {{1, 0}, {0, 0}, {0, 1}, {1, 1}});
        };
        if (facingFirst) facing(), away();
        else away(), facing();
        s.projections = {FrontView()};
        s.paintings = {Gradient(8, 6)};
        const BakeResult r = s.bake(Size(16));
        EXPECT_EQ(r.overlapped, 256u);
        EXPECT_EQ(r.seen, 256u);
        const Color c = SamplePainting(s.paintings[0], 0.5 / 16, 1 - 0.5 / 16);
        EXPECT_NEAR(At(r, 0, 0)[0], To16(c.r), 2);
    }
}

// ---- padding ----

// Padding colours texels around the island and never one inside it.
TEST(Bake, PaddingNeverChangesATexelInside)
{
    Scene s;
    AddQuad(s.mesh, s.uvs, -4, 4, -3, 3, 0, {0.2f, 0.55f, 0.3f, 0.65f});
    AddQuad(s.mesh, s.uvs, -4, 4, -3, 3, 0, {0.61f, 0.9f, 0.1f, 0.4f});
    s.projections = {FrontView()};
    s.paintings = {Gradient(8, 6)};
    const BakeResult bare = s.bake(Size(64, 0));
    for (const int padding : {1, 4, 30}) {
        const BakeResult padded = s.bake(Size(64, padding));
        size_t added = 0;
        for (size_t i = 0; i < bare.source.size(); ++i) {
            if (bare.source[i] != BakeResult::kOutside) {
                ASSERT_EQ(padded.source[i], bare.source[i]);
                for (int k = 0; k < 4; ++k) ASSERT_EQ(padded.rgba[4 * i + k], bare.rgba[4 * i + k]);
            } else if (padded.source[i] == BakeResult::kPadding) {
                ++added;
                ASSERT_GT(padded.rgba[4 * i + 3], 0);
            }
        }
        EXPECT_GT(added, static_cast<size_t>(padding) * 4 * 20);
    }
}

// --bake-onto: the plate's texels behind the small plate keep the old
// texture; those seen take the painting.
TEST(Bake, LaidOverTheOldTextureWhereUnseen)
{
    Scene s;
    AddQuad(s.mesh, s.uvs, -4, 4, -3, 3, 1);
    AddQuad(s.mesh, s.uvs, -1, 1, -1, 1, -1, {2, 3, 2, 3});  // off the map: hides, isn't baked
    s.projections = {FrontView()};
    s.paintings = {Plain({1, 0, 0, 1})};
    const BakeResult r = s.bake(Size(8));
    const Image old = Plain({0, 0, 1, 0.5f}, 8, 8);
    const Image laid = LayOver(BakedImage(r), old);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const Color c = laid.at(x, y);
            const bool hidden = x >= 3 && x <= 4 && y >= 3 && y <= 4;  // centres within 1 of the middle
            ASSERT_EQ(c.r, hidden ? 0.f : 1.f) << x << "," << y;
            ASSERT_EQ(c.b, hidden ? 1.f : 0.f) << x << "," << y;
            ASSERT_EQ(c.a, hidden ? 0.5f : 1.f) << x << "," << y;
        }
}

// A PNG's samples as libpng decodes them, with its size and depth.
struct Decoded {
    uint32_t width = 0, height = 0;
    bool sixteenBit = false;
    std::vector<uint8_t> samples;
    bool operator==(const Decoded&) const = default;
};

Decoded Decode(const std::vector<uint8_t>& png)
{
    DecodedPicture picture;
    std::string why;
    EXPECT_EQ(DecodePng(png.data(), png.size(), size_t{1} << 26, picture, why), PictureStatus::kDecoded) << why;
    return {picture.width, picture.height, picture.sixteenBit, std::move(picture.samples)};
}

// The check picture: white outside the islands, padding light grey, unseen
// texels hatched, painted ones tinted by their painting, lighter where it
// weighs less; its PNG, made a row at a time, is that picture's.
TEST(Bake, TheCheckPictureShowsWhereEachTexelCameFrom)
{
    BakeResult r;
    r.width = 9;
    r.height = 2;
    r.rgba.assign(4 * 18, 0);
    r.source.assign(18, BakeResult::kOutside);
    r.source[1] = BakeResult::kPadding;
    r.source[2] = BakeResult::kUnseen;
    r.source[3] = BakeResult::kFirstPainting;  // first painting, full weight
    r.rgba[4 * 3 + 3] = 65535;
    r.source[4] = BakeResult::kFirstPainting + 1;  // second painting, no weight
    const Image check = BakeCheckImage(r);
    ASSERT_EQ(check.width(), 9);
    ASSERT_EQ(check.height(), 2);
    EXPECT_EQ(check.at(0, 0).r, 1.0f);
    EXPECT_EQ(check.at(1, 0).r, 0.92f);
    EXPECT_EQ(check.at(2, 0).r, 0.15f);  // the hatch's dark stripe
    EXPECT_NEAR(check.at(3, 0).r, 0.90f, 1e-6);
    EXPECT_NEAR(check.at(3, 0).g, 0.35f, 1e-6);
    EXPECT_NEAR(check.at(4, 0).b, 1 - (1 - 0.90f) * 0.4f, 1e-6);  // the second's tint, lightened
    EXPECT_EQ(Decode(BakeCheckPng(r)), Decode(PngBytes(check)));
}

// The texture's PNG, made straight from the bake's channels, is the file
// the float picture would give: 8 and 16 bits, alone and laid over a
// texture of partial alpha, from channels kept in 16 bits (values between
// the 8-bit steps) and in 8.
TEST(Bake, ThePngHoldsTheFloatPicturesSamples)
{
    for (const int bits : {16, 8}) {
        SCOPED_TRACE(std::to_string(bits) + " bits kept");
        BakeResult r;
        r.width = 7;
        r.height = 5;
        r.bits = bits;
        for (int i = 0; i < r.width * r.height * 4; ++i) {
            if (bits == 16) r.rgba.push_back(static_cast<uint16_t>(i * 1931 % 65536));
            else r.rgba8.push_back(static_cast<uint8_t>(i * 37 % 256));
        }
        r.source.assign(static_cast<size_t>(r.width) * r.height, BakeResult::kFirstPainting);
        Image under(7, 5);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) under.set(x, y, {x / 7.0f, y / 5.0f, 0.3f, (x + y) / 11.0f});
        EXPECT_EQ(Decode(BakedPng(r, nullptr, false)), Decode(PngBytes(BakedImage(r))));
        EXPECT_EQ(Decode(BakedPng(r, nullptr, true)), Decode(PngBytes16(BakedImage(r))));
        EXPECT_EQ(Decode(BakedPng(r, &under, false)), Decode(PngBytes(LayOver(BakedImage(r), under))));
        EXPECT_EQ(Decode(BakedPng(r, &under, true)), Decode(PngBytes16(LayOver(BakedImage(r), under))));
        const Image narrower(6, 5);
        EXPECT_THROW(BakedPng(r, &narrower, false), Error);
    }
}

// A texture kept in 8 bits is the 8-bit PNG of the same bake kept in 16:
// two paintings blended over bumpy plates, a plate in front hiding some of
// them from both, every texel decided alike, and padding (averaged in the bits kept) within
// a step of the 16-bit padding's sample.
TEST(Bake, KeptInEightBitsTheTextureIsTheSixteenBitPng)
{
    Scene s;
    for (int i = 0; i < 6; ++i)
        AddQuad(s.mesh, s.uvs, -3 + i, -2 + i, -2, 2, 0.9 * (i % 2),
                {0.05f + 0.15f * static_cast<float>(i), 0.15f + 0.15f * static_cast<float>(i), 0.1f, 0.9f});
    AddQuad(s.mesh, s.uvs, -0.8, 0.8, -0.8, 0.8, -1, {2, 3, 2, 3});  // off the map: hides, isn't baked
    s.projections = {Camera({-2, 0.5, -6}, 18), Camera({3, -0.5, -7}, -24, 3)};
    s.paintings = {Gradient(80, 60), Gradient(64, 48, 0.6f)};
    for (const int padding : {0, 3}) {
        SCOPED_TRACE("padding " + std::to_string(padding));
        BakeSettings settings = Size(96, padding);
        const BakeResult wide = s.bake(settings);
        settings.bits = 8;
        const BakeResult kept = s.bake(settings);
        ASSERT_EQ(kept.bits, 8);
        EXPECT_TRUE(kept.rgba.empty());
        EXPECT_EQ(kept.source, wide.source);
        EXPECT_EQ(kept.seen, wide.seen);
        EXPECT_GT(wide.seen, wide.covered / 2);
        EXPECT_LT(wide.seen, wide.covered);
        const Decoded eight = Decode(BakedPng(kept, nullptr, false)), sixteen = Decode(BakedPng(wide, nullptr, false));
        ASSERT_EQ(eight.samples.size(), sixteen.samples.size());
        size_t padded = 0;
        for (size_t i = 0; i < eight.samples.size(); ++i) {
            if (wide.source[i / 4] == BakeResult::kPadding) {
                padded += i % 4 == 0;
                ASSERT_NEAR(eight.samples[i], sixteen.samples[i], 1) << i / 4;
            } else {
                ASSERT_EQ(eight.samples[i], sixteen.samples[i]) << i / 4;
            }
        }
        EXPECT_EQ(padded > 0, padding > 0);
        if (padding == 0) {
            EXPECT_EQ(eight, sixteen);
        }
    }
}

// ---- the texture's PNG, deflated in halves ----

// The IDAT chunks' data joined: the one zlib stream the rows are in.
std::vector<uint8_t> IdatStream(const std::vector<uint8_t>& png, int* chunks)
{
    std::vector<uint8_t> stream;
    *chunks = 0;
    for (size_t at = 8; at + 12 <= png.size();) {
        const size_t length = size_t{png[at]} << 24 | size_t{png[at + 1]} << 16 | size_t{png[at + 2]} << 8 | png[at + 3];
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) {
            stream.insert(stream.end(), png.begin() + static_cast<long>(at + 8),
                          png.begin() + static_cast<long>(at + 8 + length));
            ++*chunks;
        }
        at += 12 + length;
    }
    return stream;
}

// Samples that compress (a ramp) beside ones that don't (noise), so both
// halves' streams hold literal and matched runs.
std::vector<uint8_t> Samples(int width, int height, int bitDepth)
{
    std::mt19937 random(static_cast<unsigned>(width * 131 + height));
    std::vector<uint8_t> samples(static_cast<size_t>(width) * height * 4 * (bitDepth / 8));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<uint8_t>(i % 7 == 0 ? random() : (i / 4) % 251);
    return samples;
}

// The tool's PNGs are libpng's own, filter search and all: the filter it
// picks for each row is found by the tool and handed to libpng, which must
// give the very bytes its own search gives. Pictures where each filter wins
// somewhere (ramps across, down and both ways, noise, flat, stripes), one
// pixel wide or high, 8 and 16 bits.
TEST(PngRows, TheSameBytesAsLibpngsOwnFilterSearch)
{
    std::mt19937 random(5);
    size_t pictures = 0;
    for (const int bitDepth : {8, 16})
        for (const auto& [width, height] : {std::pair{1, 1}, std::pair{1, 9}, std::pair{9, 1}, std::pair{2, 2},
                                            std::pair{37, 23}, std::pair{300, 200}})
            for (int kind = 0; kind < 6; ++kind) {
                const size_t rowBytes = static_cast<size_t>(width) * 4 * static_cast<size_t>(bitDepth / 8);
                std::vector<uint8_t> samples(rowBytes * static_cast<size_t>(height));
                for (int y = 0; y < height; ++y)
                    for (size_t i = 0; i < rowBytes; ++i) {
                        const int x = static_cast<int>(i / (4 * static_cast<size_t>(bitDepth / 8)));
                        const int band = (y / 7 + x / 11 + kind) % 6;  // each region its own kind
                        int v = 0;
                        switch (band) {
                        case 0: v = x * 3 + static_cast<int>(i % 4); break;
                        case 1: v = y * 5; break;
                        case 2: v = x * 2 + y * 3; break;
                        case 3: v = static_cast<int>(random() % 256); break;
                        case 4: v = 77; break;
                        default: v = (x + y) % 2 ? 250 : 3; break;
                        }
                        samples[static_cast<size_t>(y) * rowBytes + i] = static_cast<uint8_t>(v);
                    }
                std::vector<uint8_t> ours;
                std::string why;
                ASSERT_TRUE(EncodePngRows(
                    [&](int y, uint8_t* o) { std::memcpy(o, samples.data() + static_cast<size_t>(y) * rowBytes, rowBytes); },
                    width, height, ours, why, bitDepth))
                    << why;
                picture_writers::PngRecipe recipe;
                recipe.width = width;
                recipe.height = height;
                recipe.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
                recipe.bitDepth = bitDepth;
                recipe.rows = samples;
                ASSERT_EQ(ours, picture_writers::WritePng(recipe)) << width << " x " << height << ", " << bitDepth
                                                                   << " bits, kind " << kind;
                ++pictures;
            }
    EXPECT_EQ(pictures, 72u);
}

TEST(PngInHalves, DecodesToItsRowsAtEverySizeAndDepth)
{
    struct Case {
        int width, height, bitDepth;
    };
    // One row (no second half), two (a row each), odd heights, and one whose
    // stream spans several IDAT chunks; deflated by strings and as runs.
    for (const Case c : {Case{1, 1, 8}, Case{5, 1, 16}, Case{3, 2, 8}, Case{1, 2, 16}, Case{5, 7, 16},
                         Case{64, 33, 8}, Case{700, 401, 16}})
        for (const bool runs : {false, true}) {
            SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", " + std::to_string(c.bitDepth) +
                         (runs ? ", runs" : ""));
            const std::vector<uint8_t> samples = Samples(c.width, c.height, c.bitDepth);
            const size_t rowBytes = samples.size() / static_cast<size_t>(c.height);
            std::vector<uint8_t> png;
            std::string why;
            ASSERT_TRUE(EncodePngRowsInHalves(
                [&](int y, uint8_t* row) { std::memcpy(row, &samples[rowBytes * static_cast<size_t>(y)], rowBytes); },
                c.width, c.height, png, why, c.bitDepth, runs))
                << why;
            const Decoded decoded = Decode(png);
            EXPECT_EQ(decoded.width, static_cast<uint32_t>(c.width));
            EXPECT_EQ(decoded.height, static_cast<uint32_t>(c.height));
            EXPECT_EQ(decoded.sixteenBit, c.bitDepth == 16);
            EXPECT_TRUE(decoded.samples == samples);
            // The stitched stream is whole by zlib's own checks, its Adler-32
            // included, which a decoder may skip.
            int chunks = 0;
            const std::vector<uint8_t> stream = IdatStream(png, &chunks);
            std::vector<uint8_t> rows((rowBytes + 1) * static_cast<size_t>(c.height) + 1);
            uLongf length = static_cast<uLongf>(rows.size());
            EXPECT_EQ(uncompress(rows.data(), &length, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
            EXPECT_EQ(length, rows.size() - 1);
            EXPECT_EQ(chunks, static_cast<int>((stream.size() + (1 << 20) - 1) >> 20));
        }
}

TEST(PngInHalves, ARowThatThrowsInEitherHalfLeavesNothing)
{
    for (const int failing : {0, 3, 4, 7}) {
        std::vector<uint8_t> png{1, 2, 3};
        std::string why;
        EXPECT_THROW(EncodePngRowsInHalves(
                         [&](int y, uint8_t* row) {
                             if (y == failing) throw std::runtime_error("no row");
                             std::memset(row, y, 4 * 3);
                         },
                         3, 8, png, why),
                     std::runtime_error)
            << "row " << failing;
        EXPECT_TRUE(png.empty());
    }
}

// The candidates listed once per triangle give the grid's answer at every
// spot on it that the frame shows: random triangles in a heap, some across
// the eye's plane.
TEST(Bake, TriangleCandidatesAgreeWithTheGrid)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> at(-3, 3), depth(-4.5, 6), share(0, 1);
    Mesh mesh;
    for (int t = 0; t < 400; ++t) {
        const double cx = at(random), cy = at(random), cz = depth(random);
        const uint32_t first = static_cast<uint32_t>(mesh.pointCount());
        for (int k = 0; k < 3; ++k)
            mesh.addPoint({static_cast<float>(cx + at(random) / 3), static_cast<float>(cy + at(random) / 3),
                           static_cast<float>(cz + at(random) / 3)});
        mesh.addPolygon({first, first + 1, first + 2});
    }
    const World world = Points(mesh);
    for (const ViewProjection& view : {Camera({0, 0, -5}, 0), Camera({1, 2, -4}, -10, 20), FrontView()}) {
        const OcclusionIndex index(view, {{&mesh, world}});
        std::vector<uint32_t> candidates;
        size_t listed = 0, hidden = 0;
        for (uint32_t t = 0; t < mesh.polygonCount(); ++t) {
            const auto c = mesh.polygon(t);
            const std::array<Vec3, 3> corners{Vec3{world[c[0]][0], world[c[0]][1], world[c[0]][2]},
                                              Vec3{world[c[1]][0], world[c[1]][1], world[c[1]][2]},
                                              Vec3{world[c[2]][0], world[c[2]][1], world[c[2]][2]}};
            const OwnPolygons own{0, OwnPolygons::kNone, t};
            if (!index.candidatesFor(corners, own, candidates)) continue;
            ++listed;
            for (int k = 0; k < 20; ++k) {
                double a = share(random), b = share(random);
                if (a + b > 1) a = 1 - a, b = 1 - b;
                Vec3 p;
                for (int i = 0; i < 3; ++i) p[i] = corners[0][i] + a * (corners[1][i] - corners[0][i]) + b * (corners[2][i] - corners[0][i]);
                if (!index.inFront(p) || !index.inFrame(p)) continue;  // the grid answers only in the frame
                const bool grid = index.hidden(p, own);
                hidden += grid;
                ASSERT_EQ(index.hiddenAmong(p, own, candidates), grid) << t << " " << k;
            }
        }
        EXPECT_GT(listed, 300u);
        EXPECT_GT(hidden, 500u);
    }
}

// The list made once for a whole polygon serves each of its triangles as
// the triangle's own list does: it holds all of that list, each polygon
// once, and gives the grid's answer at every spot the frame shows. Polygons
// of three to five corners, not flat, in a heap, some across the eye's plane.
TEST(Bake, PolygonCandidatesServeEachTriangle)
{
    for (const int sides : {3, 4, 5}) {
        SCOPED_TRACE(std::to_string(sides) + " corners");
        std::mt19937 random(static_cast<unsigned>(11 + sides));
        std::uniform_real_distribution<double> at(-3, 3), depth(-4.5, 6), share(0, 1);
        Mesh mesh;
        for (int t = 0; t < 300; ++t) {
            const double cx = at(random), cy = at(random), cz = depth(random), r = 0.3 + share(random) / 2;
            const uint32_t first = static_cast<uint32_t>(mesh.pointCount());
            std::vector<uint32_t> polygon;
            for (int k = 0; k < sides; ++k) {
                const double angle = 2 * std::numbers::pi * k / sides;
                mesh.addPoint({static_cast<float>(cx + r * std::cos(angle)), static_cast<float>(cy + r * std::sin(angle)),
                               static_cast<float>(cz + at(random) / 6)});
                polygon.push_back(first + static_cast<uint32_t>(k));
            }
            mesh.addPolygon(polygon);
        }
        const World world = Points(mesh);
        auto corner = [&](uint32_t i) { return Vec3{world[i][0], world[i][1], world[i][2]}; };
        for (const ViewProjection& view : {Camera({0, 0, -5}, 0), Camera({1, 2, -4}, -10, 20), FrontView()}) {
            const OcclusionIndex index(view, {{&mesh, world}});
            std::vector<uint32_t> nearby, candidates, triangleList;
            size_t listed = 0, hidden = 0;
            for (uint32_t pi = 0; pi < mesh.polygonCount(); ++pi) {
                const auto c = mesh.polygon(pi);
                std::vector<Vec3> corners;
                for (uint32_t i : c) corners.push_back(corner(i));
                if (!index.nearbyPolygons(corners, nearby)) continue;
                ++listed;
                std::vector<uint32_t> once = nearby;
                std::sort(once.begin(), once.end());
                ASSERT_EQ(std::adjacent_find(once.begin(), once.end()), once.end()) << pi << ": listed twice";
                const OwnPolygons own{0, OwnPolygons::kNone, pi};
                for (size_t k = 1; k + 1 < c.size(); ++k) {
                    const std::array<Vec3, 3> triangle{corners[0], corners[k], corners[k + 1]};
                    index.candidatesAmong(triangle, own, nearby, candidates);
                    ASSERT_TRUE(index.candidatesFor(triangle, own, triangleList));
                    for (uint32_t g : triangleList)
                        ASSERT_NE(std::find(candidates.begin(), candidates.end(), g), candidates.end()) << pi << " " << g;
                    for (int n = 0; n < 10; ++n) {
                        double a = share(random), b = share(random);
                        if (a + b > 1) a = 1 - a, b = 1 - b;
                        Vec3 p;
                        for (int i = 0; i < 3; ++i)
                            p[i] = triangle[0][i] + a * (triangle[1][i] - triangle[0][i]) + b * (triangle[2][i] - triangle[0][i]);
                        if (!index.inFront(p) || !index.inFrame(p)) continue;
                        const bool grid = index.hidden(p, own);
                        hidden += grid;
                        ASSERT_EQ(index.hiddenAmong(p, own, candidates), grid) << pi << " " << k << " " << n;
                    }
                }
            }
            EXPECT_GT(listed, 200u);
            EXPECT_GT(hidden, 200u);
        }
    }
}

// A finely divided ball seen from outside: no polygon of it comes between a
// spot of another and the eye, and no triangle lists one, though each quad's
// fourth corner lies a float step off its triangles' planes. A plate held a
// few bias lengths in front of the ball is listed, and hides what is under
// it; one within the bias of the surface hides nothing.
TEST(Bake, ACurvedSurfacesNeighboursAreNoCandidates)
{
    Mesh mesh;
    constexpr int kAround = 80, kDown = 60;
    for (int j = 0; j <= kDown; ++j)
        for (int i = 0; i <= kAround; ++i) {
            const double a = -0.6 + 1.2 * i / kAround, b = -0.45 + 0.9 * j / kDown;
            mesh.addPoint({static_cast<float>(std::sin(a) * std::cos(b)), static_cast<float>(std::sin(b)),
                           static_cast<float>(-std::cos(a) * std::cos(b))});
        }
    auto at = [](int i, int j) { return static_cast<uint32_t>(j * (kAround + 1) + i); };
    for (int j = 0; j < kDown; ++j)
        for (int i = 0; i < kAround; ++i) mesh.addPolygon({at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j)});
    const uint32_t ballPolygons = static_cast<uint32_t>(mesh.polygonCount());
    World world = Points(mesh);
    auto corner = [&](uint32_t i) { return Vec3{world[i][0], world[i][1], world[i][2]}; };
    const ViewProjection view = Camera({0.1, 0.05, -5}, 0);
    {
        const OcclusionIndex index(view, {{&mesh, world}});
        std::vector<uint32_t> candidates;
        size_t listed = 0;
        for (uint32_t pi = 0; pi < ballPolygons; ++pi) {
            const auto c = mesh.polygon(pi);
            for (size_t k = 1; k + 1 < c.size(); ++k) {
                ASSERT_TRUE(index.candidatesFor({corner(c[0]), corner(c[k]), corner(c[k + 1])}, {0, OwnPolygons::kNone, pi},
                                                candidates));
                listed += candidates.size();
            }
        }
        EXPECT_EQ(listed, 0u);
    }
    // The ball's middle polygon and a spot on it; plates square to the way
    // to the eye, this far in front of the spot, in bias lengths.
    const uint32_t middle = static_cast<uint32_t>(kDown / 2 * kAround + kAround / 2);
    const auto c = mesh.polygon(middle);
    const std::array<Vec3, 3> triangle{corner(c[0]), corner(c[1]), corner(c[2])};
    Vec3 spot;
    for (int k = 0; k < 3; ++k) spot[k] = (triangle[0][k] + triangle[1][k] + triangle[2][k]) / 3;
    for (const auto& [lengths, hides] : {std::pair{8.0, true}, std::pair{0.25, false}}) {
        Mesh withPlate = mesh;
        World plateWorld = world;
        const OcclusionIndex probe(view, {{&mesh, world}});
        const Vec3 toward = view.towardEye(spot);
        const double d = lengths * probe.bias();
        const Vec3 centre{spot[0] + d * toward[0], spot[1] + d * toward[1], spot[2] + d * toward[2]};
        const uint32_t first = static_cast<uint32_t>(withPlate.pointCount());
        for (const auto& [dx, dy] : {std::pair{-1, -1}, std::pair{-1, 1}, std::pair{1, 1}, std::pair{1, -1}}) {
            withPlate.addPoint({static_cast<float>(centre[0] + 0.004 * dx), static_cast<float>(centre[1] + 0.004 * dy),
                                static_cast<float>(centre[2])});
            plateWorld.push_back(withPlate.point(withPlate.pointCount() - 1));
        }
        withPlate.addPolygon({first, first + 1, first + 2, first + 3});
        const OcclusionIndex index(view, {{&withPlate, plateWorld}});
        const OwnPolygons own{0, OwnPolygons::kNone, middle};
        std::vector<uint32_t> candidates;
        ASSERT_TRUE(index.candidatesFor(triangle, own, candidates));
        SCOPED_TRACE(std::to_string(lengths) + " bias lengths in front");
        EXPECT_EQ(index.hidden(spot, own), hides);
        EXPECT_EQ(index.hiddenAmong(spot, own, candidates), hides);
        if (hides) {
            EXPECT_EQ(candidates, std::vector<uint32_t>{ballPolygons});
        }
    }
}

// ---- the object's own maps ----

TEST(OwnUVs, ObjVtPerCornerInLayoutsOrder)
{
    const std::string text =
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
        "vt 0.1 0.2\nvt 0.3 0.4\nvt 0.5 0.6\nvt 0.7\n"
        "f 1/1 2/2 3/3\n"      // reversed to Layout's order: 3 2 1
        "f 1/-1 3/-2 4/-3\n"   // negative: 4th, 3rd, 2nd
        "f 1 2 4\n"            // no vt
        "l 1 2 3\n";
    const FileBytes bytes = FileBytes::FromString(text, "t.obj");
    Mesh mesh;
    for (int i = 0; i < 4; ++i) mesh.addPoint({0, 0, 0});
    mesh.addPolygon({2, 1, 0});
    mesh.addPolygon({3, 2, 0});
    mesh.addPolygon({3, 1, 0});
    mesh.addPolygon({1, 0});
    mesh.addPolygon({2, 1});
    const auto maps = ObjUVMaps(bytes, mesh);
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].name, "vt");
    ASSERT_EQ(maps[0].corners.size(), mesh.corners.size());
    const std::vector<std::array<float, 2>> expected{{0.5f, 0.6f}, {0.3f, 0.4f}, {0.1f, 0.2f},
                                                     {0.3f, 0.4f}, {0.5f, 0.6f}, {0.7f, 0}};
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(maps[0].corners[i], expected[i]) << i;
    for (size_t i = expected.size(); i < mesh.corners.size(); ++i) EXPECT_TRUE(std::isnan(maps[0].corners[i][0])) << i;

    EXPECT_TRUE(ObjUVMaps(FileBytes::FromString("v 0 0 0\nf 1 1 1\n", "n.obj"), mesh).empty());
}

// The reading keeps the same `vt` per corner as the bake's own scan finds,
// whole or in two halves side by side, in pieces of any size: absolute,
// counting back (in the second half too, which only a scan from the start
// settles), ahead of their lines, missing or not numbers, beside lines and
// points.
TEST(OwnUVs, ReadingKeepsTheVtTheBakesScanFinds)
{
    auto lines = [](bool backInTail) {
        std::string text = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0.5 0.5\n";
        for (int k = 0; k < 40; ++k) {
            text += "vt " + std::to_string(k * 0.02) + " " + std::to_string(1 - k * 0.02) + "\n";
            if (k == 7) text += "vt nope\nvt 0.25\n";
            if (k < 5) text += "f 1/" + std::to_string(k + 2) + " 2/-1 3/" + std::to_string(k + 3) + "\n";
            else text += "f 4/" + std::to_string(k + 3) + " 1/1 2/" + std::string(backInTail ? "-2" : "3") + " 3\n";
            if (k % 9 == 0) text += "l 1 2 3\np 4 1\nf 1 2 3\n";
        }
        return text;
    };
    for (const bool backInTail : {false, true})
        for (const size_t piece : {size_t{7}, SIZE_MAX})
            for (const uint64_t halvesFrom : {uint64_t{0}, UINT64_MAX}) {
                SCOPED_TRACE(std::to_string(backInTail) + " " + std::to_string(piece) + " " + std::to_string(halvesFrom));
                const std::string text = lines(backInTail);
                const ObjText obj = ObjText::InMemory(std::make_shared<const FileBytes>(FileBytes::FromString(text, "t.obj")), piece);
                const Mesh read = ParseObj(obj, {}, halvesFrom, true);
                const auto scanned = ObjUVMaps(FileBytes::FromString(text, "t.obj"), read);
                ASSERT_EQ(read.uvMaps.size(), 1u);
                ASSERT_EQ(scanned.size(), 1u);
                EXPECT_EQ(read.uvMaps[0].name, "vt");
                ASSERT_EQ(read.uvMaps[0].corners.size(), read.corners.size());
                ASSERT_EQ(scanned[0].corners.size(), read.corners.size());
                size_t numbers = 0;
                for (size_t i = 0; i < read.corners.size(); ++i)
                    for (int k = 0; k < 2; ++k) {
                        const float a = read.uvMaps[0].corners[i][k], b = scanned[0].corners[i][k];
                        ASSERT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << i << " " << k << ": " << a << " " << b;
                        numbers += !std::isnan(a);
                    }
                EXPECT_GT(numbers, 200u);
                EXPECT_TRUE(ParseObj(obj, {}, halvesFrom, false).uvMaps.empty());
            }
    EXPECT_TRUE(ParseObj(ObjText::InMemory(std::make_shared<const FileBytes>(FileBytes::FromString("v 0 0 0\nf 1 1 1\n", "n.obj"))),
                         {}, 0, true)
                    .uvMaps.empty());
}

// An LWO's map: VMAP values per point, VMAD entries at the seam's polygons,
// "viewport" left out, and a VMAD after a second POLS counting within it.
TEST(OwnUVs, LwoSeamTakesVmadEntries)
{
    using namespace lwotest;
    const std::vector<P> points{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}};
    const Bytes file = Form({Layr(0, ""), Pnts(points), Vmap("TXUV", 2, "viewport", {0, 1, 2, 3, 4}),
                             Vmap("TXUV", 2, "skin", {0, 1, 2, 3, 4}), Pols("FACE", {{0, 1, 2}, {0, 2, 3}}),
                             Vmad("TXUV", "skin", {{2, 1}}), Pols("FACE", {{1, 4, 2}}),
                             Vmad("TXUV", "skin", {{1, 0}})});
    const auto lwo = std::make_shared<const LwoFile>(LwoFile::Parse(FileBytes::FromBytes(file, "seam.lwo")));
    const MeshFile read = LwoLayerMesh(lwo, "seam");
    const auto maps = LwoUVMaps(*lwo, 0, read.mesh);
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].name, "skin");
    const std::vector<std::array<float, 2>> expected{
        {0, 0.25f}, {1, 1.25f}, {2, 2.25f},          // polygon 0: the map's values
        {0, 0.25f}, {0.5f, -0.5f}, {3, 3.25f},       // polygon 1: point 2 from the VMAD
        {0.5f, -0.5f}, {4, 4.25f}, {2, 2.25f}};      // polygon 2 (first of its POLS): point 1 from the VMAD
    EXPECT_EQ(maps[0].corners, expected);
}

TEST(OwnUVs, AnObjectWithoutTheMapIsRefusedListingItsMaps)
{
    const std::vector<CornerUVMap> maps{{"skin", {}}, {"decal", {}}};
    EXPECT_EQ(&PickUVMap(maps, "", "rock"), &maps[0]);
    EXPECT_EQ(&PickUVMap(maps, "decal", "rock"), &maps[1]);
    const std::vector<std::pair<std::vector<CornerUVMap>, std::string>> cases{
        {maps, "rock: no UV map \"paint\" (it has \"skin\", \"decal\")"},
        {{}, "rock: no UV map \"paint\" (it has none)"}};
    for (const auto& [have, message] : cases) {
        try {
            PickUVMap(have, "paint", "rock");
            ADD_FAILURE();
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
    try {
        PickUVMap({}, "", "rock");
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "rock: no UV map of its own to bake into (it has none)");
    }
}

}  // namespace
