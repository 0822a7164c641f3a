// What the eye of viewport 0 sees of each point: whether it lies in the
// frame, in front of the eye and unhidden ("viewport_seen"), and how squarely
// the surface around it faces the eye ("viewport_facing").
//
// Hiding is decided by exact ray tests, never by a depth buffer's samples:
// the segment from the point to the eye (or, in a parallel view, the ray
// toward the viewer) is tested against every triangle whose projection can
// cover the point, with a watertight ray/triangle test, so a ray through a
// shared edge or corner of an occluder cannot slip between its triangles.
// Which triangles can cover the point comes from a grid over the frame whose
// cells list the polygons their projected bounds touch, with a margin: the
// grid only chooses candidates, the test decides.
#pragma once

#include "common/mesh.hpp"
#include "common/uninitialized.hpp"
#include "scene/scene_views.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace viewport_uv {

// An object that can hide points: its polygons (triangle fans, as every
// output draws them) over its points in world coordinates. The index keeps
// the mesh's arrays and the points, which must outlive it; the Mesh itself
// may be moved once the index is made.
struct OccluderMesh {
    const Mesh* mesh = nullptr;
    std::span<const std::array<float, 3>> world;
};

// The polygons that cannot hide a given spot: those of `polygon`, or those
// with `point` as a corner, in occluders[mesh]. A point's own polygons pass
// through it, so they would otherwise hide it at no distance.
struct OwnPolygons {
    static constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
    size_t mesh = std::numeric_limits<size_t>::max();
    uint32_t point = kNone;
    uint32_t polygon = kNone;
};

class OcclusionIndex {
public:
    // The occluders' arrays and points must outlive the index.
    OcclusionIndex(const ViewProjection& view, std::vector<OccluderMesh> occluders);

    // In front of the eye's plane (always, in a parallel view) and inside the
    // render frame (camera view) or the viewport, edges included.
    bool inFront(const Vec3& world) const { return !perspective_ || view_.toEye(world)[2] > 0.0; }
    bool inFrame(const Vec3& world) const;
    // Whether a polygon other than `own` lies between the spot and the eye,
    // farther than bias() from the spot.
    bool hidden(const Vec3& world, const OwnPolygons& own) const;
    // For many spots on one triangle (world corners): the polygons that may
    // hide any of them, in `out`. Those are the ones the grid lists around the
    // triangle's projected bounds whose own bounds meet them, less `own` and
    // those lying wholly behind the triangle's plane as the eye sees it (or
    // so little in front of it that a ray would meet them within the bias),
    // which cannot come between a spot on it and the eye. False when the
    // triangle reaches the eye's plane; hidden() must decide alone then.
    bool candidatesFor(const std::array<Vec3, 3>& triangle, const OwnPolygons& own,
                       std::vector<uint32_t>& out) const;
    // The grid's part of that for a whole polygon (world corners), found once
    // for all its triangles: the polygons listed around its projected bounds
    // whose own bounds meet them and whose nearest corner is not beyond its
    // farthest, each once. False when a corner reaches the eye's plane.
    bool nearbyPolygons(std::span<const Vec3> corners, std::vector<uint32_t>& out) const;
    // candidatesFor() a triangle of that polygon, taken from its `nearby`
    // polygons: the same list, or a longer one where the polygon's bounds
    // reach past the triangle's. Either gives hiddenAmong() the same answers.
    void candidatesAmong(const std::array<Vec3, 3>& triangle, const OwnPolygons& own,
                         std::span<const uint32_t> nearby, std::vector<uint32_t>& out) const;
    // hidden() for a spot on that triangle, testing only the candidates.
    bool hiddenAmong(const Vec3& world, const OwnPolygons& own, std::span<const uint32_t> candidates) const;
    // The same answer from every polygon, without the grid: for tests.
    bool hiddenByAnyPolygon(const Vec3& world, const OwnPolygons& own) const;

    // Hits this close to the spot, along the ray, are not taken: 16 times the
    // largest rounding a float coordinate of the scene carries, so a spot on
    // another surface (a T-junction, a duplicated point) is not hidden by
    // it, while a wall a few float steps thick still hides what is behind it.
    double bias() const { return bias_; }
    // For the notes: cells of the grid, polygons listed in all, polygons
    // tested against every spot (those crossing the eye's plane).
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    size_t entries() const { return entries_.size(); }
    size_t nearPolygons() const { return near_.size(); }

private:
    // A ray from a spot toward the eye, set up for the watertight test.
    struct Ray {
        Vec3 origin;
        int kx, ky, kz;      // axes, kz the direction's largest
        double sx, sy, sz;   // shear onto the kz axis
        double tMin, tMax;   // along the direction: bias() to the eye (1) or without end
    };
    // An occluder's arrays, not the Mesh that holds them: a Mesh moved
    // after the index was made (into the job's result) keeps its arrays.
    struct Source {
        std::span<const uint32_t> corners, polygonStart;
        std::span<const std::array<float, 3>> world;
        uint32_t firstPolygon;  // global number of its polygon 0

        size_t polygonCount() const { return polygonStart.empty() ? 0 : polygonStart.size() - 1; }
        std::span<const uint32_t> polygon(size_t i) const
        {
            return corners.subspan(polygonStart[i], polygonStart[i + 1] - polygonStart[i]);
        }
    };
    // Where a polygon lands: behind the eye (skipped), across the eye's plane
    // (tested always), or its projected bounds.
    enum class Place { Behind, Near, Bounds };
    struct Box {
        double x0, y0, x1, y1;
    };
    // A point of an occluder in the window (x, y) and its eye depth.
    struct Projected {
        double x, y, depth;
        bool finite;  // all three eye coordinates finite
    };
    Place place(const Source& source, std::span<const Projected> projected, uint32_t polygon, Box& box) const;
    // How far the rounding of the projection may move a box's edges.
    double Margin(const Box& box) const;
    bool cells(const Box& box, int& c0, int& r0, int& c1, int& r1) const;
    void build();
    Ray rayFrom(const Vec3& spot) const;
    bool polygonHits(uint32_t global, const Ray& ray, const OwnPolygons& own) const;
    // Removes from `list` the polygons that cannot come between a spot of
    // the triangle and the eye: `own`, and those wholly behind the
    // triangle's plane as the eye sees it, or in front of it by so little
    // that a ray from the triangle would meet them within the bias.
    void keepCandidates(const std::array<Vec3, 3>& triangle, const OwnPolygons& own, std::vector<uint32_t>& list) const;

    ViewProjection view_;
    std::vector<Source> sources_;
    bool perspective_;
    Vec3 eye_{};            // perspective: the eye's position
    Vec3 toward_{};         // parallel: unit direction toward the viewer
    double nearDepth_ = 0;  // perspective: corners nearer than this make a polygon "near"
    double bias_ = 0;
    Box region_{0, 0, 0, 0};
    double regionMagnitude_ = 0;
    int columns_ = 0, rows_ = 0;
    double cellWidth_ = 1, cellHeight_ = 1;
    std::vector<uint32_t> cellStart_;  // columns * rows + 1
    UninitializedVector<uint32_t> entries_;  // global polygon numbers, cell after cell
    std::vector<uint32_t> near_;
    // Each polygon's projected bounds with the grid's margin, floats rounded
    // outward; x0 NaN when it has none (behind the eye, or near: then in
    // near_). With its nearest corner's depth, rounded down: nothing farther
    // can come between a spot and the eye; and the first cell it is listed in.
    struct Bounds {
        float x0, y0, x1, y1;
        float nearest;
        uint16_t column, row;
    };
    UninitializedVector<Bounds> bounds_;
};

// A polygon's normal by Newell's method, not normalised: its length is twice
// the polygon's area. With Layout's clockwise fronts on its left-handed axes
// it points to the front.
Vec3 NewellNormal(std::span<const uint32_t> polygon, std::span<const std::array<float, 3>> world);

// Unit normals averaged over each point's polygons (each polygon's own unit
// normal, Newell's, counted once per corner at the point), in world
// coordinates, pointing to the polygons' front side. Zero for a point in no
// polygon of three or more corners, or whose polygons cancel out.
std::vector<std::array<float, 3>> PointNormals(const Mesh& mesh, std::span<const std::array<float, 3>> world);

struct VisibilityMaps {
    std::vector<float> seen;    // 1 or 0 per point
    std::vector<float> facing;  // cosine between normal and the way to the eye; 0 when facing away
    size_t seenCount = 0, behindEye = 0, outsideFrame = 0, hidden = 0, facingAway = 0;
};

// The maps of `mesh`, whose points in world coordinates are `world`; the
// hiding polygons are the mesh's own and those of `others`.
VisibilityMaps ComputeVisibility(const ViewProjection& view, const Mesh& mesh,
                                 std::span<const std::array<float, 3>> world,
                                 const std::vector<OccluderMesh>& others = {});
// The same with an index made beforehand, whose first occluder is `mesh`.
VisibilityMaps ComputeVisibility(const OcclusionIndex& index, const ViewProjection& view, const Mesh& mesh,
                                 std::span<const std::array<float, 3>> world);

}  // namespace viewport_uv
