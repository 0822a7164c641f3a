#include "pictures/pictures.hpp"

#include "common/rounding.hpp"
#include "visibility/visibility.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

namespace viewport_uv {

namespace {


const Color kEdge{0.10f, 0.12f, 0.22f, 1.0f};
const Color kFace{0.29f, 0.56f, 0.85f, 0.25f};
const Color kGrid{0.0f, 0.0f, 0.0f, 0.08f};
const Color kBorder{0.0f, 0.0f, 0.0f, 0.45f};
const Color kFrame{1.0f, 0.82f, 0.2f, 1.0f};
const Color kLabel{0.9f, 0.9f, 0.9f, 1.0f};

bool Finite(const std::array<float, 2>& uv) { return std::isfinite(uv[0]) && std::isfinite(uv[1]); }

// Calls visit(a, b) for each edge once, whichever polygon it belongs to,
// smaller point first, in order of (first, second). Bucketed by the first
// point, so a million polygons cost a counting pass and many tiny sorts
// rather than a tree, and nothing the size of the edges is kept.
template <class Visit>
void ForEachEdge(const Mesh& mesh, size_t pointCount, Visit&& visitEdge)
{
    auto each = [&](auto&& visit) {
        for (size_t pi = 0; pi < mesh.polygonCount(); ++pi) {
            const auto polygon = mesh.polygon(pi);
            if (polygon.size() < 2) continue;
            const size_t n = polygon.size() == 2 ? 1 : polygon.size();
            for (size_t k = 0; k < n; ++k) {
                const uint32_t a = polygon[k], b = polygon[(k + 1) % polygon.size()];
                visit(std::min(a, b), std::max(a, b));
            }
        }
    };
    // start[a + 1] counts, then (summed) ends each bucket while filling,
    // which leaves start[a] at the bucket's beginning afterwards.
    std::vector<uint32_t> start(pointCount + 1, 0);
    each([&](uint32_t a, uint32_t) { ++start[a + 1]; });
    for (size_t i = 0; i < pointCount; ++i) start[i + 1] += start[i];
    std::vector<uint32_t> other(start[pointCount]);
    each([&](uint32_t a, uint32_t b) { other[start[a]++] = b; });
    for (size_t i = pointCount; i > 0; --i) start[i] = start[i - 1];
    start[0] = 0;

    for (uint32_t a = 0; a < pointCount; ++a) {
        const auto first = other.begin() + start[a], last = other.begin() + start[a + 1];
        std::sort(first, last);
        for (auto b = first; b != last; ++b)
            if (b == first || *b != *(b - 1)) visitEdge(a, *b);
    }
}

std::vector<std::pair<uint32_t, uint32_t>> Edges(const Mesh& mesh, size_t pointCount)
{
    std::vector<std::pair<uint32_t, uint32_t>> edges;
    ForEachEdge(mesh, pointCount, [&](uint32_t a, uint32_t b) { edges.emplace_back(a, b); });
    return edges;
}

// Polygon normal by Newell's method; its sign doesn't matter for two-sided shading.
Vec3 Normal(std::span<const uint32_t> polygon, const std::vector<std::array<float, 3>>& world)
{
    Vec3 n = NewellNormal(polygon, world);
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length > 0) n = {n[0] / length, n[1] / length, n[2] / length};
    return n;
}

// A corner of a triangle on its way to the screen.
struct Corner {
    Vec3 eye;     // eye coordinates
    double u, v;  // the map's value
};

Corner Lerp(const Corner& a, const Corner& b, double t)
{
    return {{a.eye[0] + (b.eye[0] - a.eye[0]) * t, a.eye[1] + (b.eye[1] - a.eye[1]) * t,
             a.eye[2] + (b.eye[2] - a.eye[2]) * t},
            a.u + (b.u - a.u) * t, a.v + (b.v - a.v) * t};
}

// A triangle cut by a plane keeps at most four corners; on the stack, as
// this runs for every triangle of the object.
struct Clipped {
    std::array<Corner, 4> corners;
    size_t size = 0;
    void push_back(const Corner& c) { corners[size++] = c; }
};

// Keeps the part of a triangle in front of the near plane.
Clipped ClipNear(const std::array<Corner, 3>& tri, double near)
{
    Clipped out;
    for (size_t i = 0; i < 3; ++i) {
        const Corner& a = tri[i];
        const Corner& b = tri[(i + 1) % 3];
        const bool aIn = a.eye[2] >= near, bIn = b.eye[2] >= near;
        if (aIn) out.push_back(a);
        if (aIn != bIn) out.push_back(Lerp(a, b, (near - a.eye[2]) / (b.eye[2] - a.eye[2])));
    }
    return out;
}

Color Checker(double u, double v, int cellsU, int cellsV)
{
    if (!std::isfinite(u) || !std::isfinite(v)) return {1.0f, 0.0f, 1.0f, 1.0f};
    const long cu = static_cast<long>(std::floor(u * cellsU));
    const long cv = static_cast<long>(std::floor(v * cellsV));
    const bool light = ((cu + cv) % 2 + 2) % 2 == 0;
    if (u < 0 || u > 1 || v < 0 || v > 1) {
        // Outside the unit square: a muted checker.
        const float g = light ? 0.42f : 0.30f;
        return {g, g, g, 1.0f};
    }
    // Red grows with u, green with v, so the map's orientation shows.
    const float fu = static_cast<float>(u), fv = static_cast<float>(v);
    if (light) return {0.55f + 0.45f * fu, 0.55f + 0.45f * fv, 0.85f, 1.0f};
    return {0.10f + 0.40f * fu, 0.10f + 0.40f * fv, 0.30f, 1.0f};
}

}  // namespace

Image UvLayoutImage(const Mesh& mesh, const UVs& uvs, int size, size_t* edgeCount)
{
    const int s = size;
    Image image(s, s, {1, 1, 1, 1});
    const double scale = s;
    auto at = [&](uint32_t i) { return std::array<double, 2>{uvs[i][0] * scale, (1.0 - uvs[i][1]) * scale}; };

    for (int k = 1; k < 10; ++k) {
        const double g = s * k / 10.0;
        image.line(g, 0, g, s, kGrid);
        image.line(0, g, s, g, kGrid);
    }
    for (size_t pi = 0; pi < mesh.polygonCount(); ++pi) {
        const auto polygon = mesh.polygon(pi);
        if (polygon.size() < 3) continue;
        bool finite = true;
        for (uint32_t i : polygon) finite = finite && Finite(uvs[i]);
        if (!finite) continue;
        for (size_t k = 1; k + 1 < polygon.size(); ++k)
            FillTriangle(s, s, {at(polygon[0]), at(polygon[k]), at(polygon[k + 1])},
                         [&](int x, int y, double, double, double) { image.blend(x, y, kFace); });
    }
    size_t edges = 0;
    ForEachEdge(mesh, uvs.size(), [&](uint32_t a, uint32_t b) {
        const auto pa = at(a), pb = at(b);
        image.line(pa[0], pa[1], pb[0], pb[1], kEdge);
        ++edges;
    });
    if (edgeCount) *edgeCount = edges;
    image.outline(0.5, 0.5, s - 1.0, s - 1.0, kBorder);
    return image;
}

size_t UvLayoutEdgeCount(const Mesh& mesh, const UVs& uvs)
{
    size_t edges = 0;
    ForEachEdge(mesh, uvs.size(), [&](uint32_t, uint32_t) { ++edges; });
    return edges;
}

void WriteUvLayoutSvg(ByteSink& out, const Mesh& mesh, const UVs& uvs, int size)
{
    const std::string n = std::to_string(size);
    out.put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    out.put("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + n + "\" height=\"" + n + "\" viewBox=\"0 0 " +
            n + " " + n + "\">\n");
    out.put("<title>UV layout of " + mesh.name + " (map \"viewport\")</title>\n");
    out.put("<rect width=\"" + n + "\" height=\"" + n + "\" fill=\"white\"/>\n");
    out.put("<path fill=\"none\" stroke=\"#1a1f38\" stroke-width=\"1\" stroke-linejoin=\"round\" "
            "stroke-linecap=\"round\" d=\"");

    // The edges chained into runs that go on from where the last edge ended,
    // so most points are written once per run through them rather than once
    // per polygon around them; hundredths of a pixel are finer than any
    // viewer draws.
    const std::vector<std::pair<uint32_t, uint32_t>> edges = Edges(mesh, uvs.size());
    const size_t points = uvs.size();
    std::vector<uint32_t> start(points + 1, 0);
    for (const auto& [a, b] : edges) {
        ++start[a + 1];
        ++start[b + 1];
    }
    for (size_t i = 0; i < points; ++i) start[i + 1] += start[i];
    std::vector<uint32_t> around(start[points]);  // edge indices at each point
    std::vector<uint32_t> next(start.begin(), start.end() - 1);
    for (uint32_t e = 0; e < edges.size(); ++e) {
        around[next[edges[e].first]++] = e;
        around[next[edges[e].second]++] = e;
    }
    std::vector<bool> drawn(edges.size(), false);
    for (size_t e = 0; e < edges.size(); ++e)
        if (!Finite(uvs[edges[e].first]) || !Finite(uvs[edges[e].second])) drawn[e] = true;
    std::copy(start.begin(), start.end() - 1, next.begin());  // each point's first edge maybe not drawn

    const double scale = size;
    auto coordinate = [&](char* to, uint32_t i) {
        const double xy[2] = {uvs[i][0] * scale, (1.0 - uvs[i][1]) * scale};
        for (int k = 0; k < 2; ++k) {
            if (k) *to++ = ',';
            char* const from = to;
            to = std::to_chars(to, to + 32, xy[k], std::chars_format::fixed, 2).ptr;
            while (to[-1] == '0') --to;
            if (to[-1] == '.') --to;
            if (to - from == 2 && from[0] == '-' && from[1] == '0') to = from + 1, from[0] = '0';
        }
        return to;
    };
    auto undrawn = [&](uint32_t p) -> int64_t {
        for (uint32_t& k = next[p]; k < start[p + 1]; ++k)
            if (!drawn[around[k]]) return around[k];
        return -1;
    };
    for (uint32_t p = 0; p < points; ++p)
        for (int64_t e = undrawn(p); e >= 0; e = undrawn(p)) {
            char* to = out.room(64);
            *to++ = 'M';
            out.advance(coordinate(to, p));
            for (uint32_t at = p; e >= 0; e = undrawn(at)) {
                drawn[static_cast<size_t>(e)] = true;
                const auto& [a, b] = edges[static_cast<size_t>(e)];
                at = a == at ? b : a;
                to = out.room(64);
                *to++ = ' ';
                out.advance(coordinate(to, at));
            }
        }
    out.put("\"/>\n<rect x=\"0.5\" y=\"0.5\" width=\"" + std::to_string(size - 1) + "\" height=\"" +
            std::to_string(size - 1) + "\" fill=\"none\" stroke=\"black\" stroke-opacity=\"0.45\"/>\n");
    out.put("</svg>\n");
}

std::string UvLayoutSvg(const Mesh& mesh, const UVs& uvs, int size)
{
    std::string text;
    ByteSink sink([&](std::string_view bytes) { text += bytes; }, ByteSink::kBlock * 16);
    WriteUvLayoutSvg(sink, mesh, uvs, size);
    sink.flush();
    return text;
}

namespace {

// The check picture, made strip by strip as its rows are taken: labels on a
// band at the top, then the checker and the plain shading side by side,
// each drawn at twice the size and halved. A strip of rows is drawn as the
// whole picture would have it: its background, every triangle reaching it
// in the polygons' order with the depth test, the frame's outline. The
// strips' canvases are reused, so the picture never needs more than a
// strip's worth at twice its size, and is never whole.
class CheckPicture {
public:
    static constexpr int kSuper = 2;
    static constexpr int kStrip = 32;  // rows of the large canvases, even: about 5 MB of them for a 1920-wide view
    static constexpr int kGap = 8, kBand = 26;

    CheckPicture(const Mesh& mesh, const std::vector<std::array<float, 3>>& world, const UVs& uvs,
                 const ViewProjection& view)
        : mesh_(mesh), world_(world), uvs_(uvs), view_(view), w_(view.width() * kSuper), h_(view.height() * kSuper),
          width_(w_ / kSuper * 2 + kGap), height_(h_ / kSuper + kBand), band_(width_, kBand, kBackground),
          line_(static_cast<size_t>(width_), kBackground)
    {
        const FrameRect& frame = view.frame();
        cellsU_ = std::max(1, static_cast<int>(RoundToLong(kCellsV * frame.width / frame.height)));
        fx_ = static_cast<int>(RoundToLong(frame.left * kSuper));
        fy_ = static_cast<int>(RoundToLong(frame.top * kSuper));
        fw_ = static_cast<int>(RoundToLong(frame.width * kSuper));
        fh_ = static_cast<int>(RoundToLong(frame.height * kSuper));
        camera_ = view.type() == standin::kViewCamera;

        // Nearer is larger: 1/z in perspective, -z in parallel views.
        perspective_ = view.perspective();
        double depthScale = 0;
        eye_.resize(world.size());  // each point once, not once per triangle around it
        for (size_t i = 0; i < world.size(); ++i) {
            eye_[i] = view.toEye({world[i][0], world[i][1], world[i][2]});
            depthScale = std::max(depthScale, std::abs(eye_[i][2]));
        }
        near_ = perspective_ ? std::max(1e-6, depthScale * 1e-5) : -std::numeric_limits<double>::infinity();
        sortIntoStrips();

        const int halfWidth = w_ / kSuper;
        const std::string viewName(ViewTypeName(view.type()));
        // Labels shrink, or go, when the halves are too narrow for them.
        const std::string first = "checker through the \"viewport\" map (" + viewName + " view)";
        for (int scale : {2, 1})
            if (Image::textWidth(first, scale) + 12 <= halfWidth) {
                band_.text(6, kBand / 2 - 4 * scale + 1, first, kLabel, scale);
                band_.text(halfWidth + kGap + 6, kBand / 2 - 4 * scale + 1, "plain shading", kLabel, scale);
                break;
            }
    }

    int width() const { return width_; }
    int height() const { return height_; }

    // Row y's pixels; rows are taken top first, each once.
    const Color* row(int y)
    {
        if (y < kBand) return band_.row(y);
        const int large = (y - kBand) * kSuper;  // its first row on the large canvases
        if (large >= drawnTop_ + drawnRows_) draw(large / kStrip * kStrip);
        const int local = (y - kBand) - drawnTop_ / kSuper;
        std::copy_n(checkerHalf_.row(local), checkerHalf_.width(), line_.begin());
        std::copy_n(plainHalf_.row(local), plainHalf_.width(), line_.begin() + (w_ / kSuper + kGap));
        return line_.data();
    }

private:
    static constexpr int kCellsV = 8;
    static constexpr Color kBackground{0.08f, 0.08f, 0.09f, 1.0f};
    static constexpr Color kOutside{0.16f, 0.16f, 0.18f, 1.0f};
    static constexpr Color kInside{0.24f, 0.24f, 0.27f, 1.0f};

    // Each strip's polygons, in the polygons' order: those whose rows reach
    // it. One cut by the near plane, or with a corner off to infinity, may
    // reach any.
    void sortIntoStrips()
    {
        const int strips = (h_ + kStrip - 1) / kStrip;
        std::vector<std::array<int, 2>> reach(mesh_.polygonCount(), {0, strips - 1});  // first and last strip
        for (size_t pi = 0; pi < mesh_.polygonCount(); ++pi) {
            double top = HUGE_VAL, bottom = -HUGE_VAL;
            bool bounded = true;
            for (uint32_t i : mesh_.polygon(pi)) {
                if (perspective_ && !(eye_[i][2] >= near_)) bounded = false;
                const double y = view_.eyeToWindow(eye_[i])[1] * kSuper;
                if (!std::isfinite(y)) bounded = false;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
            if (bounded && top >= -1.0 && bottom <= h_ + 1.0) {
                const int first = std::max(0, static_cast<int>(std::floor(top)));
                const int last = std::min(h_ - 1, static_cast<int>(std::ceil(bottom)));
                reach[pi] = first <= last ? std::array<int, 2>{first / kStrip, last / kStrip} : std::array<int, 2>{1, 0};
            } else if (bounded && (bottom < 0 || top > h_)) {
                reach[pi] = {1, 0};  // above or below it all
            }
        }
        stripStart_.assign(static_cast<size_t>(strips) + 1, 0);
        for (const auto& [first, last] : reach)
            for (int k = first; k <= last; ++k) ++stripStart_[static_cast<size_t>(k) + 1];
        for (size_t k = 0; k < static_cast<size_t>(strips); ++k) stripStart_[k + 1] += stripStart_[k];
        stripPolygons_.resize(stripStart_.back());
        std::vector<uint32_t> next(stripStart_.begin(), stripStart_.end() - 1);
        for (size_t pi = 0; pi < reach.size(); ++pi)
            for (int k = reach[pi][0]; k <= reach[pi][1]; ++k)
                stripPolygons_[next[static_cast<size_t>(k)]++] = static_cast<uint32_t>(pi);
    }

    void draw(int top)
    {
        const int rows = std::min(kStrip, h_ - top);
        if (checker_.width() != w_ || rows != checker_.height()) checker_ = plain_ = Image(w_, rows, kOutside);
        checker_.fill(kOutside);
        plain_.fill(kOutside);
        nearness_.assign(static_cast<size_t>(w_) * kStrip, -std::numeric_limits<double>::infinity());
        checker_.rect(fx_, fy_ - top, fw_, fh_, kInside);
        plain_.rect(fx_, fy_ - top, fw_, fh_, kInside);

        const size_t strip = static_cast<size_t>(top / kStrip);
        for (size_t k = stripStart_[strip]; k < stripStart_[strip + 1]; ++k) {
            const auto polygon = mesh_.polygon(stripPolygons_[k]);
            if (polygon.size() < 3) continue;
            const Vec3 normal = Normal(polygon, world_);
            Vec3 centre{0, 0, 0};
            for (uint32_t i : polygon)
                for (int c = 0; c < 3; ++c)
                    centre[c] += static_cast<double>(world_[i][c]) / static_cast<double>(polygon.size());
            const Vec3 light = view_.towardEye(centre);
            const float lambert =
                static_cast<float>(std::abs(normal[0] * light[0] + normal[1] * light[1] + normal[2] * light[2]));
            const float shade = 0.22f + 0.70f * lambert;
            const Color plainColor{0.80f * shade, 0.82f * shade, 0.86f * shade, 1.0f};
            for (size_t t = 1; t + 1 < polygon.size(); ++t)
                triangle({polygon[0], polygon[t], polygon[t + 1]}, plainColor, top, rows);
        }

        if (camera_) {
            checker_.outline(fx_ + 0.5, fy_ - top + 0.5, fw_ - 1.0, fh_ - 1.0, kFrame);
            plain_.outline(fx_ + 0.5, fy_ - top + 0.5, fw_ - 1.0, fh_ - 1.0, kFrame);
        }
        checker_.shrinkInto(kSuper, checkerHalf_);
        plain_.shrinkInto(kSuper, plainHalf_);
        drawnTop_ = top;
        drawnRows_ = rows;
    }

    void triangle(const std::array<uint32_t, 3>& ids, const Color& plainColor, int top, int rows)
    {
        std::array<Corner, 3> tri;
        for (int c = 0; c < 3; ++c) tri[c] = {eye_[ids[c]], uvs_[ids[c]][0], uvs_[ids[c]][1]};
        Clipped clipped;
        if (perspective_) clipped = ClipNear(tri, near_);
        else
            for (const Corner& c : tri) clipped.push_back(c);
        for (size_t t = 1; t + 1 < clipped.size; ++t) {
            const Corner* c[3] = {&clipped.corners[0], &clipped.corners[t], &clipped.corners[t + 1]};
            std::array<std::array<double, 2>, 3> screen;
            double weight[3];  // 1/z, for depth
            for (int i = 0; i < 3; ++i) {
                const Vec3 win = view_.eyeToWindow(c[i]->eye);
                screen[i] = {win[0] * kSuper, win[1] * kSuper};
                weight[i] = perspective_ ? 1.0 / c[i]->eye[2] : 1.0;
            }
            FillTriangle(
                w_, h_, screen,
                [&](int x, int y, double b0, double b1, double b2) {
                    const double q0 = b0 * weight[0], q1 = b1 * weight[1], q2 = b2 * weight[2];
                    const double sum = q0 + q1 + q2;
                    const double nearness =
                        perspective_ ? sum : -(b0 * c[0]->eye[2] + b1 * c[1]->eye[2] + b2 * c[2]->eye[2]);
                    double& best = nearness_[static_cast<size_t>(y - top) * w_ + x];
                    if (nearness <= best) return;
                    best = nearness;
                    // The map runs linearly across the screen between points, so a
                    // right map gives straight, square cells on any geometry and a
                    // wrong value shows as a kink. (A renderer interpolates with
                    // depth and bends cells a little on large, near polygons.)
                    const double u = b0 * c[0]->u + b1 * c[1]->u + b2 * c[2]->u;
                    const double v = b0 * c[0]->v + b1 * c[1]->v + b2 * c[2]->v;
                    checker_.set(x, y - top, Checker(u, v, cellsU_, kCellsV));
                    plain_.set(x, y - top, plainColor);
                },
                top, top + rows);
        }
    }

    const Mesh& mesh_;
    const std::vector<std::array<float, 3>>& world_;
    const UVs& uvs_;
    const ViewProjection& view_;
    const int w_, h_;           // the large canvases
    const int width_, height_;  // the picture
    int cellsU_ = 1, fx_ = 0, fy_ = 0, fw_ = 0, fh_ = 0;
    bool camera_ = false, perspective_ = false;
    double near_ = 0;
    std::vector<Vec3> eye_;
    std::vector<uint32_t> stripStart_, stripPolygons_;
    Image band_;
    Image checker_{0, 0}, plain_{0, 0}, checkerHalf_{0, 0}, plainHalf_{0, 0};
    std::vector<double> nearness_;
    int drawnTop_ = 0, drawnRows_ = 0;
    std::vector<Color> line_;
};

}  // namespace

Image ProjectionCheckImage(const Mesh& mesh, const std::vector<std::array<float, 3>>& world, const UVs& uvs,
                           const ViewProjection& view)
{
    CheckPicture picture(mesh, world, uvs, view);
    Image out(picture.width(), picture.height());
    for (int y = 0; y < picture.height(); ++y) {
        const Color* row = picture.row(y);
        for (int x = 0; x < picture.width(); ++x) out.set(x, y, row[x]);
    }
    return out;
}

std::vector<uint8_t> ProjectionCheckPng(const Mesh& mesh, const std::vector<std::array<float, 3>>& world,
                                        const UVs& uvs, const ViewProjection& view)
{
    CheckPicture picture(mesh, world, uvs, view);
    return PngBytes(picture.width(), picture.height(), [&](int y) { return picture.row(y); });
}

}  // namespace viewport_uv
