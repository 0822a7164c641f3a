#include "visibility/visibility.hpp"

#include "common/rounding.hpp"
#include "common/slices.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>

namespace viewport_uv {

namespace {

Vec3 ToVec(const std::array<float, 3>& p) { return {p[0], p[1], p[2]}; }
Vec3 Sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Cells the grid aims for per polygon, and the most entries it accepts per
// polygon before it takes coarser cells (long thin polygons across the
// frame would otherwise be listed in a great many cells). Half a cell a
// polygon: a closed mesh's polygons (front and back over the same cells)
// are then listed in about four cells each rather than six or seven, for
// the same speed of the seen map and the bake.
constexpr double kCellsPerPolygon = 0.5;
constexpr size_t kEntriesPerPolygon = 8;
constexpr int kMostCellsAcross = 4096;

// Runs work(begin, end) over [0, n) in slices side by side. Every item's
// result stands alone, so the answer never depends on how many.
template <typename Work>
void EachSlice(size_t n, Work&& work)
{
    InSlices(n, SliceCount(n), [&](size_t, size_t begin, size_t end) { work(begin, end); });
}

}  // namespace

OcclusionIndex::OcclusionIndex(const ViewProjection& view, std::vector<OccluderMesh> occluders)
    : view_(view), perspective_(view.perspective())
{
    uint32_t first = 0;
    for (const OccluderMesh& o : occluders) {
        sources_.push_back({o.mesh->corners, o.mesh->polygonStart, o.world, first});
        first += static_cast<uint32_t>(o.mesh->polygonCount());
    }
    if (perspective_) eye_ = view.origin();
    else toward_ = {-view.basis().forward[0], -view.basis().forward[1], -view.basis().forward[2]};
    build();
}

bool OcclusionIndex::inFrame(const Vec3& world) const
{
    const Vec3 w = view_.project(world);
    const FrameRect& f = view_.frame();
    return w[0] >= f.left && w[0] <= f.left + f.width && w[1] >= f.top && w[1] <= f.top + f.height;
}

OcclusionIndex::Place OcclusionIndex::place(const Source& source, std::span<const Projected> projected,
                                            uint32_t polygon, Box& box) const
{
    const auto corners = source.polygon(polygon);
    if (corners.size() < 3) return Place::Behind;  // points and lines hide nothing
    bool anyInFront = false, anyNear = false;
    box = {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (uint32_t i : corners) {
        const Projected& e = projected[i];
        if (!e.finite) return Place::Behind;
        if (perspective_) {
            anyInFront = anyInFront || e.depth > 0.0;
            if (e.depth < nearDepth_) {
                anyNear = true;
                continue;
            }
        }
        box.x0 = std::min(box.x0, e.x);
        box.y0 = std::min(box.y0, e.y);
        box.x1 = std::max(box.x1, e.x);
        box.y1 = std::max(box.y1, e.y);
    }
    // A polygon wholly on or behind the eye's plane can't reach the segment
    // from a spot in front to the eye.
    if (perspective_ && !anyInFront) return Place::Behind;
    if (anyNear) return Place::Near;
    return Place::Bounds;
}

double OcclusionIndex::Margin(const Box& box) const
{
    return 1e-9 * (1.0 + std::max(std::max(std::abs(box.x0), std::abs(box.x1)), std::max(std::abs(box.y0), std::abs(box.y1))) +
                   regionMagnitude_);
}

bool OcclusionIndex::cells(const Box& box, int& c0, int& r0, int& c1, int& r1) const
{
    // The margin covers the rounding of the projection, so a spot whose ray
    // meets the polygon always finds it in its cell.
    const double margin = Margin(box);
    const double x0 = std::max(box.x0 - margin, region_.x0), x1 = std::min(box.x1 + margin, region_.x1);
    const double y0 = std::max(box.y0 - margin, region_.y0), y1 = std::min(box.y1 + margin, region_.y1);
    if (!(x0 <= x1 && y0 <= y1)) return false;
    auto index = [](double v, double start, double size, int count) {
        return std::clamp(static_cast<int>(std::floor((v - start) / size)), 0, count - 1);
    };
    c0 = index(x0, region_.x0, cellWidth_, columns_);
    c1 = index(x1, region_.x0, cellWidth_, columns_);
    r0 = index(y0, region_.y0, cellHeight_, rows_);
    r1 = index(y1, region_.y0, cellHeight_, rows_);
    return true;
}

void OcclusionIndex::build()
{
    // Every point of every occluder to the eye and the window once, shared
    // among threads: the passes below read these rather than project again.
    // Each array filled by the threads that use it first (no zeros written beforehand).
    std::vector<UninitializedVector<Projected>> projected(sources_.size());
    size_t polygons = 0;
    for (size_t k = 0; k < sources_.size(); ++k) {
        const auto& world = sources_[k].world;
        polygons += sources_[k].polygonCount();
        projected[k].resize(world.size());
        EachSlice(world.size(), [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) {
                const Vec3 e = view_.toEye(ToVec(world[i]));
                const Vec3 w = view_.eyeToWindow(e);
                projected[k][i] = {w[0], w[1], e[2], std::isfinite(e[0]) && std::isfinite(e[1]) && std::isfinite(e[2])};
            }
        });
    }

    // The bias follows the largest coordinate of the scene (points and eye):
    // that is where a float position is coarsest.
    double largest = perspective_ ? std::max({std::abs(eye_[0]), std::abs(eye_[1]), std::abs(eye_[2])}) : 0.0;
    double deepest = 0.0;
    for (size_t k = 0; k < sources_.size(); ++k) {
        for (const auto& p : sources_[k].world)
            for (float c : p)
                if (std::isfinite(c)) largest = std::max(largest, static_cast<double>(std::abs(c)));
        if (perspective_)
            for (const Projected& e : projected[k])
                if (std::isfinite(e.depth)) deepest = std::max(deepest, e.depth);
    }
    bias_ = std::ldexp(std::max(largest, 1e-30), -20);
    // Corners nearer the eye's plane than this would project too far out to
    // bound usefully; their polygons are tested against every spot.
    nearDepth_ = deepest * 1e-6;

    // The grid spans the frame where occluders project into it.
    const FrameRect& f = view_.frame();
    Box extent{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (const auto& points : projected)
        for (const Projected& e : points) {
            if (perspective_ && !(e.depth >= nearDepth_ && e.depth > 0.0)) continue;
            if (!std::isfinite(e.x) || !std::isfinite(e.y)) continue;
            extent = {std::min(extent.x0, e.x), std::min(extent.y0, e.y), std::max(extent.x1, e.x),
                      std::max(extent.y1, e.y)};
        }
    region_ = {std::max(extent.x0, f.left), std::max(extent.y0, f.top), std::min(extent.x1, f.left + f.width),
               std::min(extent.y1, f.top + f.height)};
    const bool empty = !(region_.x0 <= region_.x1 && region_.y0 <= region_.y1);
    if (empty) region_ = {0, 0, 0, 0};
    regionMagnitude_ = std::max(std::max(std::abs(region_.x0), std::abs(region_.x1)),
                                std::max(std::abs(region_.y0), std::abs(region_.y1)));

    // Each polygon's place and bounds once, the bounds in floats rounded
    // outward, in threads; the near ones listed after, in order.
    UninitializedVector<Bounds>& bounds = bounds_;
    bounds.resize(polygons);
    UninitializedVector<uint8_t> isNear(polygons);
    for (size_t k = 0; k < sources_.size(); ++k) {
        const Source& source = sources_[k];
        EachSlice(source.polygonCount(), [&](size_t begin, size_t end) {
            for (size_t p = begin; p < end; ++p) {
                const size_t g = source.firstPolygon + p;
                Box box;
                const Place where = place(source, projected[k], static_cast<uint32_t>(p), box);
                isNear[g] = where == Place::Near;
                if (where != Place::Bounds || empty) {
                    bounds[g] = {NAN, 0, 0, 0, 0, 0, 0};
                    continue;
                }
                auto down = [](double v) {
                    const float rounded = static_cast<float>(v);
                    return static_cast<double>(rounded) <= v ? rounded : FloatBelow(rounded);
                };
                auto up = [](double v) {
                    const float rounded = static_cast<float>(v);
                    return static_cast<double>(rounded) >= v ? rounded : FloatAbove(rounded);
                };
                double nearest = HUGE_VAL;
                for (uint32_t i : source.polygon(static_cast<uint32_t>(p)))
                    nearest = std::min(nearest, projected[k][i].depth);
                // Widened by the margin that covers the projection's rounding,
                // as the cells are chosen, so that tests against a spot or a
                // box need not work it out again.
                const double m = Margin(box);
                bounds[g] = {down(box.x0 - m), down(box.y0 - m), up(box.x1 + m), up(box.y1 + m), down(nearest), 0, 0};
            }
        });
    }
    projected = {};
    near_.clear();
    for (size_t g = 0; g < polygons; ++g)
        if (isNear[g]) near_.push_back(static_cast<uint32_t>(g));
    isNear = {};

    const double width = std::max(region_.x1 - region_.x0, 1e-9), height = std::max(region_.y1 - region_.y0, 1e-9);
    const double target = std::max(1.0, static_cast<double>(polygons) * kCellsPerPolygon);
    columns_ = std::clamp(static_cast<int>(RoundToLong(std::sqrt(target * width / height))), 1, kMostCellsAcross);
    rows_ = std::clamp(static_cast<int>(RoundToLong(target / columns_)), 1, kMostCellsAcross);
    if (empty) columns_ = rows_ = 1;

    // Each polygon's cells found once and counted per slice of polygons,
    // coarsening while the entries would be too many; then each slice fills
    // its polygons in from cursors of its own, after those of the slices
    // before it, so a cell lists its polygons in order however many slices.
    const size_t slices = SliceCount(polygons);
    std::vector<std::vector<uint32_t>> count(slices);
    UninitializedVector<std::array<uint16_t, 2>> last(polygons);  // each polygon's last column and row
    for (;;) {
        cellWidth_ = width / columns_;
        cellHeight_ = height / rows_;
        const size_t cellCount = static_cast<size_t>(columns_) * rows_;
        std::vector<size_t> totals(slices, 0);
        InSlices(polygons, slices, [&](size_t slice, size_t begin, size_t end) {
            std::vector<uint32_t>& n = count[slice];
            n.assign(cellCount, 0);
            size_t total = 0;
            for (size_t g = begin; g < end; ++g) {
                Bounds& b = bounds[g];
                int c0, r0, c1, r1;
                if (std::isnan(b.x0) || !cells({b.x0, b.y0, b.x1, b.y1}, c0, r0, c1, r1)) {
                    b.column = 1;  // in no cell: first after last
                    last[g] = {0, 0};
                    continue;
                }
                b.column = static_cast<uint16_t>(c0);
                b.row = static_cast<uint16_t>(r0);
                last[g] = {static_cast<uint16_t>(c1), static_cast<uint16_t>(r1)};
                for (int r = r0; r <= r1; ++r)
                    for (int c = c0; c <= c1; ++c) ++n[static_cast<size_t>(r) * columns_ + c];
                total += static_cast<size_t>(r1 - r0 + 1) * static_cast<size_t>(c1 - c0 + 1);
            }
            totals[slice] = total;
        });
        size_t total = 0;
        for (const size_t t : totals) total += t;
        const bool fits = total <= kEntriesPerPolygon * polygons + cellCount + 1 && total < UINT32_MAX;
        if (fits || (columns_ == 1 && rows_ == 1)) break;
        columns_ = std::max(1, columns_ / 2);
        rows_ = std::max(1, rows_ / 2);
    }
    entries_.resize(BucketStarts(count, static_cast<size_t>(columns_) * rows_, cellStart_));
    InSlices(polygons, slices, [&](size_t slice, size_t begin, size_t end) {
        std::vector<uint32_t>& cursor = count[slice];
        for (size_t g = begin; g < end; ++g) {
            const Bounds& b = bounds[g];
            for (int r = b.row; r <= last[g][1]; ++r)
                for (int c = b.column; c <= last[g][0]; ++c)
                    entries_[cursor[static_cast<size_t>(r) * columns_ + c]++] = static_cast<uint32_t>(g);
        }
    });
    count = {};
    last = {};
    // Each cell's polygons nearest first, so that a scan for what may come
    // between a spot and the eye stops at the first one beyond the spot
    // (a depth that isn't a number, which nothing is skipped for, first).
    auto depth = [&](uint32_t g) {
        const float d = bounds_[g].nearest;
        return std::isnan(d) ? -HUGE_VALF : d;
    };
    EachSlice(cellStart_.size() - 1, [&](size_t begin, size_t end) {
        for (size_t cell = begin; cell < end; ++cell)
            std::sort(entries_.begin() + cellStart_[cell], entries_.begin() + cellStart_[cell + 1],
                      [&](uint32_t a, uint32_t b) {
                          const float da = depth(a), db = depth(b);
                          return da < db || (da == db && a < b);
                      });
    });
}

OcclusionIndex::Ray OcclusionIndex::rayFrom(const Vec3& spot) const
{
    Ray ray;
    ray.origin = spot;
    const Vec3 d = perspective_ ? Sub(eye_, spot) : toward_;
    const double length = std::sqrt(Dot(d, d));
    ray.kz = std::abs(d[0]) >= std::abs(d[1]) ? (std::abs(d[0]) >= std::abs(d[2]) ? 0 : 2)
                                              : (std::abs(d[1]) >= std::abs(d[2]) ? 1 : 2);
    ray.kx = (ray.kz + 1) % 3;
    ray.ky = (ray.kx + 1) % 3;
    if (d[ray.kz] < 0) std::swap(ray.kx, ray.ky);
    ray.sx = d[ray.kx] / d[ray.kz];
    ray.sy = d[ray.ky] / d[ray.kz];
    ray.sz = 1.0 / d[ray.kz];
    ray.tMin = bias_ / length;
    ray.tMax = perspective_ ? 1.0 : HUGE_VAL;
    return ray;
}

bool OcclusionIndex::polygonHits(uint32_t global, const Ray& ray, const OwnPolygons& own) const
{
    const auto source = std::upper_bound(sources_.begin(), sources_.end(), global,
                                         [](uint32_t g, const Source& s) { return g < s.firstPolygon; }) -
                        1;
    const uint32_t polygon = global - source->firstPolygon;
    const auto corners = source->polygon(polygon);
    if (corners.size() < 3) return false;
    if (static_cast<size_t>(source - sources_.begin()) == own.mesh) {
        if (polygon == own.polygon) return false;
        if (own.point != OwnPolygons::kNone && std::find(corners.begin(), corners.end(), own.point) != corners.end())
            return false;
    }
    const auto& world = source->world;
    // Woop, Benthin and Wald's watertight test: the corners are sheared so
    // the ray runs along an axis, and the signs of the three edge functions
    // decide. A shared edge's function is computed from the same numbers in
    // both its triangles, so a ray through it meets at least one of them.
    const auto sheared = [&](uint32_t i, double& x, double& y, double& z) {
        const Vec3 a = Sub(ToVec(world[i]), ray.origin);
        x = a[ray.kx] - ray.sx * a[ray.kz];
        y = a[ray.ky] - ray.sy * a[ray.kz];
        z = ray.sz * a[ray.kz];
    };
    double ax, ay, az;
    sheared(corners[0], ax, ay, az);
    double bx, by, bz;
    sheared(corners[1], bx, by, bz);
    for (size_t k = 2; k < corners.size(); ++k) {
        double cx, cy, cz;
        sheared(corners[k], cx, cy, cz);
        const double u = cx * by - cy * bx, v = ax * cy - ay * cx, w = bx * ay - by * ax;
        const bool hit = [&] {
            if ((u < 0 || v < 0 || w < 0) && (u > 0 || v > 0 || w > 0)) return false;
            const double det = u + v + w;
            if (det == 0.0) return false;  // seen edge-on
            const double t = u * az + v * bz + w * cz;  // distance along the ray times det
            return det > 0 ? (t > ray.tMin * det && t < ray.tMax * det) : (t < ray.tMin * det && t > ray.tMax * det);
        }();
        if (hit) return true;
        bx = cx;
        by = cy;
        bz = cz;
    }
    return false;
}

bool OcclusionIndex::hidden(const Vec3& world, const OwnPolygons& own) const
{
    const Ray ray = rayFrom(world);
    for (uint32_t g : near_)
        if (polygonHits(g, ray, own)) return true;
    if (entries_.empty()) return false;
    const Vec3 w = view_.project(world);
    const double margin = 1e-9 * (1.0 + std::max({std::abs(w[0]), std::abs(w[1]), std::abs(region_.x0),
                                                  std::abs(region_.x1), std::abs(region_.y0), std::abs(region_.y1)}));
    if (!(w[0] >= region_.x0 - margin && w[0] <= region_.x1 + margin && w[1] >= region_.y0 - margin &&
          w[1] <= region_.y1 + margin))
        return false;
    const int c = std::clamp(static_cast<int>(std::floor((w[0] - region_.x0) / cellWidth_)), 0, columns_ - 1);
    const int r = std::clamp(static_cast<int>(std::floor((w[1] - region_.y0) / cellHeight_)), 0, rows_ - 1);
    const size_t cell = static_cast<size_t>(r) * columns_ + c;
    // A polygon whose bounds, with the grid's margin, miss the spot's
    // projection cannot cover its ray: the same test that chose the cells,
    // made exactly for this spot before the costlier ray test.
    for (uint32_t i = cellStart_[cell]; i < cellStart_[cell + 1]; ++i) {
        const Bounds& b = bounds_[entries_[i]];
        if (w[0] < b.x0 || w[0] > b.x1 || w[1] < b.y0 || w[1] > b.y1) continue;
        if (polygonHits(entries_[i], ray, own)) return true;
    }
    return false;
}

bool OcclusionIndex::nearbyPolygons(std::span<const Vec3> corners, std::vector<uint32_t>& out) const
{
    out.clear();
    Box box{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    double farthest = -HUGE_VAL;
    for (const Vec3& corner : corners) {
        const Vec3 eye = view_.toEye(corner);
        const double depth = eye[2];
        if (perspective_ && !(depth > nearDepth_)) return false;
        farthest = std::max(farthest, depth);
        const Vec3 w = view_.eyeToWindow(eye);
        if (!std::isfinite(w[0]) || !std::isfinite(w[1])) return false;
        box = {std::min(box.x0, w[0]), std::min(box.y0, w[1]), std::max(box.x1, w[0]), std::max(box.y1, w[1])};
    }
    if (entries_.empty()) return true;
    const double magnitude = std::max({std::abs(box.x0), std::abs(box.x1), std::abs(box.y0), std::abs(box.y1),
                                       std::abs(region_.x0), std::abs(region_.x1), std::abs(region_.y0),
                                       std::abs(region_.y1)});
    const double margin = 1e-9 * (1.0 + magnitude);
    const Box wide{box.x0 - margin, box.y0 - margin, box.x1 + margin, box.y1 + margin};
    // Along the ray from a spot to the eye the depth only falls: a polygon
    // whose nearest corner lies beyond the farthest corner here (by more
    // than the bias and the rounding) cannot be met.
    const double deepest = std::isfinite(farthest) ? farthest + bias_ + 1e-9 * (1.0 + std::abs(farthest)) : HUGE_VAL;
    if (!(wide.x1 >= region_.x0 && wide.x0 <= region_.x1 && wide.y1 >= region_.y0 && wide.y0 <= region_.y1))
        return true;
    const int c0 = std::clamp(static_cast<int>(std::floor((wide.x0 - region_.x0) / cellWidth_)), 0, columns_ - 1);
    const int c1 = std::clamp(static_cast<int>(std::floor((wide.x1 - region_.x0) / cellWidth_)), 0, columns_ - 1);
    const int r0 = std::clamp(static_cast<int>(std::floor((wide.y0 - region_.y0) / cellHeight_)), 0, rows_ - 1);
    const int r1 = std::clamp(static_cast<int>(std::floor((wide.y1 - region_.y0) / cellHeight_)), 0, rows_ - 1);
    // A polygon listed in several of these cells is taken in the first of
    // them, the one where its cells and these begin to overlap.
    const Box wider{wide.x0 - margin, wide.y0 - margin, wide.x1 + margin, wide.y1 + margin};
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
            const size_t cell = static_cast<size_t>(r) * columns_ + c;
            for (uint32_t i = cellStart_[cell]; i < cellStart_[cell + 1]; ++i) {
                const Bounds& bb = bounds_[entries_[i]];
                if (bb.nearest > deepest) break;  // and so are the rest of the cell
                if (std::max<int>(bb.column, c0) != c || std::max<int>(bb.row, r0) != r) continue;
                if (wider.x1 < bb.x0 || wider.x0 > bb.x1 || wider.y1 < bb.y0 || wider.y0 > bb.y1) continue;
                out.push_back(entries_[i]);
            }
        }
    return true;
}

void OcclusionIndex::keepCandidates(const std::array<Vec3, 3>& triangle, const OwnPolygons& own,
                                    std::vector<uint32_t>& list) const
{
    // The triangle's plane, its normal turned toward the eye.
    const Vec3 a = Sub(triangle[1], triangle[0]), b = Sub(triangle[2], triangle[0]);
    Vec3 n{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double side = Dot(n, perspective_ ? Sub(eye_, triangle[0]) : toward_);
    if (side < 0) n = {-n[0], -n[1], -n[2]};
    const bool cull = side != 0.0 && std::isfinite(side);
    // A polygon no farther in front of the plane than `slack` (in units of
    // n) can meet a ray from a spot of the triangle toward the eye only
    // within half the bias of the spot, where no hit is taken: along the
    // ray, the distance from the plane grows at least by the cosine between
    // ray and normal, which is smallest at the corner farthest from the eye.
    // Without it a neighbour sharing a corner that the floats put a hair in
    // front of the plane (the fourth corner of a nearly flat quad) would be
    // tested at every texel.
    double slack = 0.0;
    if (cull) {
        double farthest = 1.0;
        if (perspective_) {
            farthest = 0.0;
            for (const Vec3& c : triangle) farthest = std::max(farthest, std::sqrt(Dot(Sub(eye_, c), Sub(eye_, c))));
        }
        slack = 0.5 * bias_ * std::abs(side) / farthest;
        if (!std::isfinite(slack)) slack = 0.0;
    }
    const bool oneSource = sources_.size() == 1;
    auto keep = [&](uint32_t g) {
        const auto source = oneSource ? sources_.begin()
                                      : std::upper_bound(sources_.begin(), sources_.end(), g,
                                                         [](uint32_t x, const Source& s) { return x < s.firstPolygon; }) -
                                            1;
        const uint32_t polygon = g - source->firstPolygon;
        if (static_cast<size_t>(source - sources_.begin()) == own.mesh && polygon == own.polygon) return false;
        const auto corners = source->polygon(polygon);
        if (corners.size() < 3) return false;
        if (cull) {
            bool behind = true;
            for (uint32_t i : corners)
                behind = behind && Dot(n, Sub(ToVec(source->world[i]), triangle[0])) <= slack;
            if (behind) return false;
        }
        return true;
    };
    list.erase(std::remove_if(list.begin(), list.end(), [&](uint32_t g) { return !keep(g); }), list.end());
}

bool OcclusionIndex::candidatesFor(const std::array<Vec3, 3>& triangle, const OwnPolygons& own,
                                   std::vector<uint32_t>& out) const
{
    if (!nearbyPolygons(triangle, out)) {
        out.clear();
        return false;
    }
    // Those across the eye's plane first, as every spot tests them.
    if (!near_.empty()) out.insert(out.begin(), near_.begin(), near_.end());
    keepCandidates(triangle, own, out);
    return true;
}

void OcclusionIndex::candidatesAmong(const std::array<Vec3, 3>& triangle, const OwnPolygons& own,
                                     std::span<const uint32_t> nearby, std::vector<uint32_t>& out) const
{
    out.assign(near_.begin(), near_.end());
    out.insert(out.end(), nearby.begin(), nearby.end());
    keepCandidates(triangle, own, out);
}

bool OcclusionIndex::hiddenAmong(const Vec3& world, const OwnPolygons& own, std::span<const uint32_t> candidates) const
{
    if (candidates.empty()) return false;
    const Ray ray = rayFrom(world);
    for (uint32_t g : candidates)
        if (polygonHits(g, ray, own)) return true;
    return false;
}

bool OcclusionIndex::hiddenByAnyPolygon(const Vec3& world, const OwnPolygons& own) const
{
    const Ray ray = rayFrom(world);
    const uint32_t total = sources_.empty()
                               ? 0
                               : sources_.back().firstPolygon +
                                     static_cast<uint32_t>(sources_.back().polygonCount());
    for (uint32_t g = 0; g < total; ++g)
        if (polygonHits(g, ray, own)) return true;
    return false;
}

Vec3 NewellNormal(std::span<const uint32_t> polygon, std::span<const std::array<float, 3>> world)
{
    Vec3 n{0, 0, 0};
    for (size_t k = 0; k < polygon.size(); ++k) {
        const Vec3 a = ToVec(world[polygon[k]]);
        const Vec3 b = ToVec(world[polygon[(k + 1) % polygon.size()]]);
        n[0] += (a[1] - b[1]) * (a[2] + b[2]);
        n[1] += (a[2] - b[2]) * (a[0] + b[0]);
        n[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    return n;
}

std::vector<std::array<float, 3>> PointNormals(const Mesh& mesh, std::span<const std::array<float, 3>> world)
{
    std::vector<double> sum(3 * world.size(), 0.0);
    for (size_t pi = 0; pi < mesh.polygonCount(); ++pi) {
        const auto polygon = mesh.polygon(pi);
        if (polygon.size() < 3) continue;
        const Vec3 n = NewellNormal(polygon, world);
        const double length = std::sqrt(Dot(n, n));
        if (!(length > 0) || !std::isfinite(length)) continue;
        for (uint32_t i : polygon)
            for (int k = 0; k < 3; ++k) sum[3 * static_cast<size_t>(i) + k] += n[k] / length;
    }
    std::vector<std::array<float, 3>> normals(world.size(), {0, 0, 0});
    for (size_t i = 0; i < world.size(); ++i) {
        const Vec3 n{sum[3 * i], sum[3 * i + 1], sum[3 * i + 2]};
        const double length = std::sqrt(Dot(n, n));
        if (length > 1e-9)
            normals[i] = {static_cast<float>(n[0] / length), static_cast<float>(n[1] / length),
                          static_cast<float>(n[2] / length)};
    }
    return normals;
}

VisibilityMaps ComputeVisibility(const ViewProjection& view, const Mesh& mesh,
                                 std::span<const std::array<float, 3>> world, const std::vector<OccluderMesh>& others)
{
    std::vector<OccluderMesh> occluders{{&mesh, world}};
    occluders.insert(occluders.end(), others.begin(), others.end());
    const OcclusionIndex index(view, std::move(occluders));
    return ComputeVisibility(index, view, mesh, world);
}

VisibilityMaps ComputeVisibility(const OcclusionIndex& index, const ViewProjection& view, const Mesh& mesh,
                                 std::span<const std::array<float, 3>> world)
{
    VisibilityMaps maps;
    const size_t n = world.size();
    maps.seen.assign(n, 0.0f);
    maps.facing.assign(n, 0.0f);
    {
        const std::vector<std::array<float, 3>> normals = PointNormals(mesh, world);
        for (size_t i = 0; i < n; ++i) {
            const Vec3 p = ToVec(world[i]);
            const Vec3 toward = view.towardEye(p);
            const Vec3 normal = ToVec(normals[i]);
            const double c = Dot(normal, toward);
            // Unit vectors up to rounding: the cosine is kept within 0 to 1.
            maps.facing[i] = c > 0 ? static_cast<float>(std::min(c, 1.0)) : 0.0f;
            if (maps.facing[i] == 0.0f) ++maps.facingAway;
        }
    }
    // Each point's answer stands alone: the points are shared out among
    // threads, each writing its own, and the counts added up after.
    enum : uint8_t { kSeen, kBehind, kOutside, kHidden };
    std::vector<uint8_t> state(n);
    const auto work = [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const Vec3 p = ToVec(world[i]);
            if (!index.inFront(p)) state[i] = kBehind;
            else if (!index.inFrame(p)) state[i] = kOutside;
            else if (index.hidden(p, {0, static_cast<uint32_t>(i), OwnPolygons::kNone})) state[i] = kHidden;
            else state[i] = kSeen;
        }
    };
    EachSlice(n, work);
    for (size_t i = 0; i < n; ++i) {
        switch (state[i]) {
        case kSeen:
            maps.seen[i] = 1.0f;
            ++maps.seenCount;
            break;
        case kBehind: ++maps.behindEye; break;
        case kOutside: ++maps.outsideFrame; break;
        default: ++maps.hidden; break;
        }
    }
    return maps;
}

}  // namespace viewport_uv
