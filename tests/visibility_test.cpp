// What the eye sees of each point, on scenes whose answers are known exactly:
// plates behind plates, a cube corner-on, spheres' silhouettes, points behind
// the eye and outside the frame; and the grid's candidates against every
// polygon on random scenes.
#include "common/mesh.hpp"
#include "visibility/visibility.hpp"

#include "host.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <set>
#include <vector>

namespace {

using viewport_uv::Mesh;
using viewport_uv::OccluderMesh;
using viewport_uv::Vec3;
using viewport_uv::ViewProjection;
using viewport_uv::ViewSetup;
using World = std::vector<std::array<float, 3>>;

World Points(const Mesh& mesh)
{
    World world(mesh.pointCount());
    for (size_t i = 0; i < world.size(); ++i) world[i] = mesh.point(i);
    return world;
}

// A camera at `position` looking along +Z (heading, pitch as given), an
// 800 x 600 render filling the viewport.
ViewProjection Camera(const Vec3& position, double heading = 0, double pitch = 0, double fov = 60)
{
    ViewSetup setup;
    setup.type = standin::kViewCamera;
    setup.width = 800;
    setup.height = 600;
    setup.frameWidth = 800;
    setup.frameHeight = 600;
    setup.camera.position = position;
    setup.camera.rotation = {heading, pitch, 0};
    setup.camera.fov = fov;
    return ViewProjection(setup);
}

ViewProjection FrontView(double zoom = 100)
{
    ViewSetup setup;
    setup.type = standin::kViewFront;
    setup.zoom = zoom;
    return ViewProjection(setup);
}

// An n x n grid of quads over [x0, x1] x [y0, y1] at depth z, clockwise seen
// from -Z (its front faces a camera looking along +Z).
void AddPlate(Mesh& mesh, int n, double x0, double x1, double y0, double y1, double z)
{
    const uint32_t first = static_cast<uint32_t>(mesh.pointCount());
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            mesh.addPoint({static_cast<float>(x0 + (x1 - x0) * i / n), static_cast<float>(y0 + (y1 - y0) * j / n),
                           static_cast<float>(z)});
    auto at = [&](int i, int j) { return first + static_cast<uint32_t>(j * (n + 1) + i); };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) mesh.addPolygon({at(i, j + 1), at(i + 1, j + 1), at(i + 1, j), at(i, j)});
}

std::vector<size_t> Unseen(const std::vector<float>& seen)
{
    std::vector<size_t> out;
    for (size_t i = 0; i < seen.size(); ++i)
        if (seen[i] == 0.0f) out.push_back(i);
    return out;
}

// ---- a plate partly behind another ----

// Front plate: 2 x 2 quads over [-1, 1]^2 at z = 0 (points 0-8). Back plate:
// 4 x 4 quads over [-2, 2]^2 at z = 5 (points 9-33), the eye at z = -10. A
// back point (x, y) crosses z = 0 at (2x/3, 2y/3): those with |x|, |y| <= 1
// are hidden; (0, 0) looks through the front plate's middle corner, (1, 1)
// and (-1, -1) through its quads' shared diagonals.
TEST(VisibilityPlates, TheBackPlatesPointsBehindTheFrontPlateAreHidden)
{
    Mesh mesh;
    AddPlate(mesh, 2, -1, 1, -1, 1, 0);
    AddPlate(mesh, 4, -2, 2, -2, 2, 5);
    const World world = Points(mesh);
    const auto maps = viewport_uv::ComputeVisibility(Camera({0, 0, -10}), mesh, world);
    // Back plate point (i, j) is 9 + j * 5 + i, x = i - 2, y = j - 2.
    const std::vector<size_t> hidden = {15, 16, 17, 20, 21, 22, 25, 26, 27};
    EXPECT_EQ(Unseen(maps.seen), hidden);
    EXPECT_EQ(maps.hidden, 9u);
    EXPECT_EQ(maps.seenCount, 25u);

    // Facing: both plates face the eye; the cosine with the way to the eye.
    for (size_t i = 0; i < world.size(); ++i) {
        const Vec3 d{-world[i][0], -world[i][1], -10.0 - world[i][2]};
        const double expected = -d[2] / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        EXPECT_NEAR(maps.facing[i], expected, 1e-6) << "point " << i;
    }
}

TEST(VisibilityPlates, AnotherObjectHidesWhenListedAsOccluder)
{
    Mesh front, back;
    AddPlate(front, 2, -1, 1, -1, 1, 0);
    AddPlate(back, 4, -2, 2, -2, 2, 5);
    const World frontWorld = Points(front), backWorld = Points(back);
    const ViewProjection view = Camera({0, 0, -10});
    EXPECT_EQ(viewport_uv::ComputeVisibility(view, back, backWorld).hidden, 0u);
    const auto maps = viewport_uv::ComputeVisibility(view, back, backWorld, {OccluderMesh{&front, frontWorld}});
    EXPECT_EQ(Unseen(maps.seen), (std::vector<size_t>{6, 7, 8, 11, 12, 13, 16, 17, 18}));
}

// Seen from behind, the plates swap: the front plate (now farther) is hidden
// where the back plate covers it, and every point faces away.
TEST(VisibilityPlates, SeenFromBehindThePlatesFaceAway)
{
    Mesh mesh;
    AddPlate(mesh, 2, -1, 1, -1, 1, 0);
    AddPlate(mesh, 4, -2, 2, -2, 2, 5);
    const World world = Points(mesh);
    const auto maps = viewport_uv::ComputeVisibility(Camera({0, 0, 20}, 180), mesh, world);
    EXPECT_EQ(Unseen(maps.seen), (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    for (float f : maps.facing) EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(maps.facingAway, world.size());
}

// A closed box 1e-4 thick: the points of its far wall are hidden behind the
// near wall, though the two are far closer than any depth buffer tells apart.
TEST(VisibilityPlates, TheFarSideOfAThinWallIsHidden)
{
    Mesh mesh;
    const double t = 1e-4;
    AddPlate(mesh, 2, -1, 1, -1, 1, 0);  // points 0-8, facing -Z
    // The far wall faces +Z: the same plate with its corners reversed.
    Mesh far;
    AddPlate(far, 2, -1, 1, -1, 1, t);
    for (size_t i = 0; i < far.pointCount(); ++i) mesh.addPoint(far.point(i));
    for (size_t p = 0; p < far.polygonCount(); ++p) {
        const auto q = far.polygon(p);
        mesh.addPolygon({q[3] + 9, q[2] + 9, q[1] + 9, q[0] + 9});
    }
    const World world = Points(mesh);
    const auto maps = viewport_uv::ComputeVisibility(Camera({0.1, 0.05, -3}), mesh, world);
    // The near wall's points are seen; every ray from the far wall crosses
    // the near one, 1e-4 along.
    EXPECT_EQ(Unseen(maps.seen), (std::vector<size_t>{9, 10, 11, 12, 13, 14, 15, 16, 17}));
}

// ---- a cube corner-on ----

// The built-in cube's layout (+-0.5, Layout's clockwise fronts) seen from
// (3, 3, -3) toward its centre: faces +X, +Y and -Z face the eye. Every corner
// but (-0.5, -0.5, 0.5) lies on a front face and is seen; that one is hidden,
// its ray leaving the cube exactly through the near corner (0.5, 0.5, -0.5).
TEST(VisibilityCube, CornerOnTheBackCornerIsHiddenAndFacingFollowsTheAngles)
{
    Mesh cube;
    for (int k = 0; k < 8; ++k)
        cube.addPoint({(k & 1) ? 0.5f : -0.5f, (k & 2) ? 0.5f : -0.5f, (k & 4) ? 0.5f : -0.5f});
    // Clockwise seen from outside.
    cube.addPolygon({0, 2, 3, 1});  // -Z
    cube.addPolygon({4, 5, 7, 6});  // +Z
    cube.addPolygon({0, 4, 6, 2});  // -X
    cube.addPolygon({1, 3, 7, 5});  // +X
    cube.addPolygon({0, 1, 5, 4});  // -Y
    cube.addPolygon({2, 6, 7, 3});  // +Y
    const World world = Points(cube);
    const double pitch = std::atan(1 / std::sqrt(2.0)) * 180 / std::numbers::pi;
    const Vec3 eye{3, 3, -3};
    const ViewProjection view = Camera(eye, -45, pitch);
    const auto maps = viewport_uv::ComputeVisibility(view, cube, world);
    EXPECT_EQ(Unseen(maps.seen), (std::vector<size_t>{4}));  // (-0.5, -0.5, 0.5)

    // Each corner's normal is the mean of its three faces' normals.
    for (size_t i = 0; i < 8; ++i) {
        const Vec3 n{world[i][0] * 2 / std::sqrt(3.0), world[i][1] * 2 / std::sqrt(3.0),
                     world[i][2] * 2 / std::sqrt(3.0)};
        const Vec3 d{eye[0] - world[i][0], eye[1] - world[i][1], eye[2] - world[i][2]};
        const double c = (n[0] * d[0] + n[1] * d[1] + n[2] * d[2]) / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        EXPECT_NEAR(maps.facing[i], std::max(c, 0.0), 1e-6) << "corner " << i;
    }
    EXPECT_NEAR(maps.facing[3], 1.0, 1e-6);  // the near corner looks straight at the eye
    EXPECT_EQ(maps.facing[4], 0.0f);
}

// ---- spheres ----

// A sphere of radius 1 about the origin, poles on the Z axis, `bands`
// latitude bands (even: a ring on the equator z = 0) and `sectors` around.
Mesh Sphere(int bands, int sectors, double zShift = 0)
{
    Mesh mesh;
    mesh.addPoint({0, 0, static_cast<float>(-1 + zShift)});  // 0: pole toward -Z
    for (int b = 1; b < bands; ++b) {
        const double lat = std::numbers::pi * b / bands;  // from the -Z pole
        for (int s = 0; s < sectors; ++s) {
            const double lon = 2 * std::numbers::pi * s / sectors;
            const double z = b * 2 == bands ? 0.0 : -std::cos(lat);
            mesh.addPoint({static_cast<float>(std::sin(lat) * std::cos(lon)),
                           static_cast<float>(std::sin(lat) * std::sin(lon)), static_cast<float>(z + zShift)});
        }
    }
    mesh.addPoint({0, 0, static_cast<float>(1 + zShift)});
    const uint32_t last = static_cast<uint32_t>(mesh.pointCount() - 1);
    auto ring = [&](int b, int s) { return static_cast<uint32_t>(1 + (b - 1) * sectors + (s % sectors)); };
    // Clockwise seen from outside on Layout's axes: the cross product of the
    // first two edges points outward.
    for (int s = 0; s < sectors; ++s) mesh.addPolygon({0, ring(1, s + 1), ring(1, s)});
    for (int b = 1; b + 1 < bands; ++b)
        for (int s = 0; s < sectors; ++s)
            mesh.addPolygon({ring(b, s), ring(b, s + 1), ring(b + 1, s + 1), ring(b + 1, s)});
    for (int s = 0; s < sectors; ++s) mesh.addPolygon({last, ring(bands - 1, s), ring(bands - 1, s + 1)});
    return mesh;
}

// Front view (looking along +Z): the equator is the silhouette. Its points
// are seen, at facing 0; the near half is seen, the far half hidden.
TEST(VisibilitySphere, InAParallelViewTheEquatorIsSeenEdgeOn)
{
    const Mesh sphere = Sphere(16, 24);
    const World world = Points(sphere);
    const auto maps = viewport_uv::ComputeVisibility(FrontView(), sphere, world);
    const auto normals = viewport_uv::PointNormals(sphere, world);
    for (size_t i = 0; i < world.size(); ++i) {
        const float z = world[i][2];
        if (z == 0.0f) {
            EXPECT_EQ(maps.seen[i], 1.0f) << "silhouette point " << i;
            EXPECT_LT(maps.facing[i], 1e-6f) << "silhouette point " << i;
        } else {
            EXPECT_EQ(maps.seen[i], z < 0 ? 1.0f : 0.0f) << "point " << i << " at z " << z;
        }
        // Normals point outward.
        const double r = std::sqrt(world[i][0] * world[i][0] + world[i][1] * world[i][1] + z * z);
        EXPECT_GT((normals[i][0] * world[i][0] + normals[i][1] * world[i][1] + normals[i][2] * z) / r, 0.99);
    }
    EXPECT_EQ(maps.seenCount, 1 + 8 * 24u);
}

// A perspective eye at (0, 0, -4): a corner of a convex solid is seen exactly
// when one of its faces turns its front to the eye. Rings are placed so that
// no face is edge-on.
TEST(VisibilitySphere, InPerspectiveTheCornersOfFrontFacesAreSeen)
{
    const Mesh sphere = Sphere(15, 20, 0.0);
    const World world = Points(sphere);
    const Vec3 eye{0, 0, -4};
    const auto maps = viewport_uv::ComputeVisibility(Camera(eye), sphere, world);
    std::vector<bool> expected(world.size(), false);
    for (size_t p = 0; p < sphere.polygonCount(); ++p) {
        const auto q = sphere.polygon(p);
        const auto a = world[q[0]], b = world[q[1]], c = world[q[2]];
        const Vec3 e1{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const Vec3 n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        const double toward = n[0] * (eye[0] - a[0]) + n[1] * (eye[1] - a[1]) + n[2] * (eye[2] - a[2]);
        ASSERT_GT(std::abs(toward), 1e-4) << "face " << p << " is nearly edge-on";
        if (toward > 0)
            for (uint32_t i : q) expected[i] = true;
    }
    size_t seen = 0;
    for (size_t i = 0; i < world.size(); ++i) {
        EXPECT_EQ(maps.seen[i] == 1.0f, expected[i]) << "point " << i << " z " << world[i][2];
        seen += expected[i];
    }
    EXPECT_EQ(maps.seenCount, seen);
    EXPECT_GT(seen, 4u * 20);  // the test sees the silhouette band, not just the front cap
}

// ---- behind the eye, outside the frame ----

// A floor y = -1 from z = -20 to 20 under a camera at the origin looking
// along +Z with a 60 degree field of view: points behind the eye (z <= 0)
// and outside the frame (|x| > z tan 30) are not seen; the rest are.
TEST(VisibilityFrame, PointsBehindTheEyeAndOutsideTheFrameAreNotSeen)
{
    Mesh floor;
    const int n = 40;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) floor.addPoint({static_cast<float>(i - n / 2), -1.0f, static_cast<float>(j - n / 2)});
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const auto at = [&](int a, int b) { return static_cast<uint32_t>(b * (n + 1) + a); };
            floor.addPolygon({at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j)});
        }
    const World world = Points(floor);
    const ViewProjection view = Camera({0, 0, 0});
    const auto maps = viewport_uv::ComputeVisibility(view, floor, world);
    size_t behind = 0, outside = 0, seen = 0;
    const double halfWidth = std::tan(std::numbers::pi / 6), halfHeight = halfWidth * 600 / 800;
    for (size_t i = 0; i < world.size(); ++i) {
        const double x = world[i][0], y = world[i][1], z = world[i][2];
        bool expected = false;
        if (z <= 0) ++behind;
        else if (std::abs(x) > z * halfWidth || std::abs(y) > z * halfHeight) ++outside;
        else expected = true;
        seen += expected;
        EXPECT_EQ(maps.seen[i], expected ? 1.0f : 0.0f) << "point " << x << " " << y << " " << z;
        EXPECT_GT(maps.facing[i], 0.0f) << "the floor faces up, toward the eye above it";
    }
    EXPECT_EQ(maps.behindEye, behind);
    EXPECT_EQ(maps.outsideFrame, outside);
    EXPECT_EQ(maps.seenCount, seen);
    EXPECT_EQ(maps.hidden, 0u);
}

// A wall crossing the eye's plane hides what is behind it from the eye even
// though part of it lies behind the eye.
TEST(VisibilityFrame, APolygonAcrossTheEyesPlaneStillHides)
{
    Mesh wall;
    wall.addPoint({-5, -5, -2});
    wall.addPoint({-5, 5, -2});
    wall.addPoint({5, 5, 3});
    wall.addPoint({5, -5, 3});
    wall.addPolygon({0, 1, 2, 3});
    Mesh target;
    AddPlate(target, 1, -0.5, 0.5, -0.5, 0.5, 10);
    const World wallWorld = Points(wall), targetWorld = Points(target);
    const auto maps =
        viewport_uv::ComputeVisibility(Camera({0, 0, 0}), target, targetWorld, {OccluderMesh{&wall, wallWorld}});
    EXPECT_EQ(maps.hidden, 4u);
}

// ---- the grid against every polygon ----

// Random triangles and random spots: the grid's answer equals the one from
// every polygon, for camera and parallel views; spots on polygons and
// behind their corners too.
TEST(VisibilityGrid, AgreesWithTestingEveryPolygon)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-3.0f, 3.0f);
    for (int scene = 0; scene < 6; ++scene) {
        Mesh soup;
        for (int t = 0; t < 300; ++t) {
            const float cx = coordinate(random), cy = coordinate(random), cz = coordinate(random) + 4;
            const float size = scene % 2 ? 0.3f : 1.5f;
            const uint32_t first = static_cast<uint32_t>(soup.pointCount());
            for (int k = 0; k < 3; ++k)
                soup.addPoint({cx + size * coordinate(random) / 3, cy + size * coordinate(random) / 3,
                               cz + size * coordinate(random) / 3});
            soup.addPolygon({first, first + 1, first + 2});
        }
        const World world = Points(soup);
        const ViewProjection view = scene < 4 ? Camera({0.2, -0.1, -6.0 + scene}) : FrontView(60);
        const viewport_uv::OcclusionIndex index(view, {OccluderMesh{&soup, world}});
        size_t hidden = 0, checked = 0;
        for (int s = 0; s < 3000; ++s) {
            Vec3 spot;
            viewport_uv::OwnPolygons own;
            if (s % 3 == 1) {
                spot = {coordinate(random), coordinate(random), coordinate(random) + 4};
            } else if (s % 3 == 2) {
                // Behind a corner, on the ray through it: at the edge of the
                // corner's polygons' projected bounds.
                const auto c = world[random() % world.size()];
                const Vec3 eye = view.perspective() ? view.origin() : Vec3{c[0], c[1], c[2] - 1.0};
                for (int k = 0; k < 3; ++k) spot[k] = eye[k] + (c[k] - eye[k]) * 1.25;
            } else {
                // A spot on a triangle, its own polygon left out.
                const uint32_t p = static_cast<uint32_t>(random() % soup.polygonCount());
                const auto q = soup.polygon(p);
                const double a = std::uniform_real_distribution<double>(0, 1)(random);
                const double b = std::uniform_real_distribution<double>(0, 1 - a)(random);
                for (int k = 0; k < 3; ++k)
                    spot[k] = world[q[0]][k] + a * (world[q[1]][k] - world[q[0]][k]) +
                              b * (world[q[2]][k] - world[q[0]][k]);
                own = {0, viewport_uv::OwnPolygons::kNone, p};
            }
            if (!index.inFront(spot) || !index.inFrame(spot)) continue;
            ++checked;
            const bool expected = index.hiddenByAnyPolygon(spot, own);
            hidden += expected;
            ASSERT_EQ(index.hidden(spot, own), expected) << "scene " << scene << " spot " << s;
        }
        EXPECT_GT(checked, 1000u);
        EXPECT_GT(hidden, checked / 20) << "scene " << scene << ": too few hidden spots to show anything";
    }
}

}  // namespace
