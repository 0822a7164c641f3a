#include "scene/builtin_meshes.hpp"

#include <cmath>
#include <numbers>

namespace viewport_uv {

namespace {

using P = std::array<float, 3>;

// Orders a quad so it is clockwise seen from the side `outward` points to,
// which is Layout's front side: with that order the plain cross product of
// the corners points outward on these left-handed axes.
std::vector<uint32_t> Facing(const Mesh& mesh, std::vector<uint32_t> quad, const P& outward)
{
    const P a = mesh.point(quad[0]);
    const P b = mesh.point(quad[1]);
    const P c = mesh.point(quad[2]);
    const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    if (n[0] * outward[0] + n[1] * outward[1] + n[2] * outward[2] < 0) std::swap(quad[1], quad[3]);
    return quad;
}

struct CosSin {
    double cos, sin;
};

// The cosine and sine of k/n of a full turn. The angle is folded into the
// first quarter turn first, so the quarter turns are exact (a library's
// sin(pi) is some 1e-16 that differs between C libraries, and the Windows
// build must make the same points as the Linux one).
CosSin Turn(int k, int n)
{
    const int quarter = 4 * k / n, rest = 4 * k % n;
    const double angle = std::numbers::pi / 2 * rest / n;
    const double c = std::cos(angle), s = std::sin(angle);
    // + 0.0: no negative zeros.
    switch (quarter % 4) {
    case 0: return {c + 0.0, s + 0.0};
    case 1: return {-s + 0.0, c + 0.0};
    case 2: return {-c + 0.0, -s + 0.0};
    default: return {s + 0.0, -c + 0.0};
    }
}

Mesh Torus()
{
    constexpr int kRing = 40, kTube = 20;
    constexpr double kMajor = 1.0, kMinor = 0.38;
    Mesh mesh;
    mesh.name = "torus";
    for (int i = 0; i < kRing; ++i) {
        const CosSin a = Turn(i, kRing);
        for (int j = 0; j < kTube; ++j) {
            const CosSin b = Turn(j, kTube);
            const double r = kMajor + kMinor * b.cos;
            mesh.addPoint({static_cast<float>(r * a.cos), static_cast<float>(r * a.sin),
                           static_cast<float>(kMinor * b.sin)});
        }
    }
    auto at = [](int i, int j) { return static_cast<uint32_t>((i % kRing) * kTube + (j % kTube)); };
    for (int i = 0; i < kRing; ++i)
        for (int j = 0; j < kTube; ++j) {
            const CosSin a = Turn(2 * i + 1, 2 * kRing), b = Turn(2 * j + 1, 2 * kTube);
            const P outward{static_cast<float>(b.cos * a.cos), static_cast<float>(b.cos * a.sin),
                            static_cast<float>(b.sin)};
            mesh.addPolygon(Facing(mesh, {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)}, outward));
        }
    return mesh;
}

Mesh Cube()
{
    Mesh mesh;
    mesh.name = "cube";
    for (int k = 0; k < 8; ++k)
        mesh.addPoint({(k & 1) ? 0.5f : -0.5f, (k & 2) ? 0.5f : -0.5f, (k & 4) ? 0.5f : -0.5f});
    // Each face: the axis it faces along and its side.
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            std::vector<uint32_t> quad;
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            for (const auto& [du, dv] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}})
                quad.push_back(static_cast<uint32_t>((side << axis) | (du << u) | (dv << v)));
            P outward{0, 0, 0};
            outward[axis] = side ? 1.0f : -1.0f;
            mesh.addPolygon(Facing(mesh, quad, outward));
        }
    return mesh;
}

Mesh Plane()
{
    constexpr int kCells = 4;
    Mesh mesh;
    mesh.name = "plane";
    for (int j = 0; j <= kCells; ++j)
        for (int i = 0; i <= kCells; ++i)
            mesh.addPoint({static_cast<float>(i) / kCells - 0.5f, static_cast<float>(j) / kCells - 0.5f, 0.0f});
    auto at = [](int i, int j) { return static_cast<uint32_t>(j * (kCells + 1) + i); };
    for (int j = 0; j < kCells; ++j)
        for (int i = 0; i < kCells; ++i)
            mesh.addPolygon(Facing(mesh, {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)}, {0, 0, -1}));
    return mesh;
}

}  // namespace

std::optional<Mesh> BuiltinMesh(std::string_view name)
{
    if (name == "torus") return Torus();
    if (name == "cube") return Cube();
    if (name == "plane") return Plane();
    return std::nullopt;
}

}  // namespace viewport_uv
