#include "bake/bake.hpp"

#include "pictures/picture_codecs.hpp"

#include "common/error.hpp"
#include "common/rounding.hpp"
#include "common/slices.hpp"
#include "pictures/painting.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

namespace viewport_uv {

namespace {

// Weights in fixed point: 24 bits below one. Colours in 16 bits.
constexpr double kWeightOne = 1 << 24;
// The texture is made a band of rows at a time, each band by one thread,
// the threads taking the next band left as they finish one. The best
// weights and the counts of polygons per texel are kept for the band alone:
// at 4096² they would be 84 MB for the whole texture, more than the texture
// itself in 8 bits; a band of 128 rows is 2.6 MB. Few polygons lie across
// two bands, so little is found twice (rows shared out in turns among the
// threads would have had each thread set up, and find what may hide, half
// the polygons of the other's rows too).
constexpr int kRowsPerBand = 128;
constexpr int kCheckSide = 1024;  // the check picture's largest side

// The first and last of `size` texels whose centres lie at or after `low`,
// at or before `high`; a map's corner far outside the texture can't
// overflow the texel number.
int FirstCentre(double low, int size)
{
    return std::max(0, static_cast<int>(std::ceil(std::clamp(low - 0.5, -1.0, static_cast<double>(size)))));
}
int LastCentre(double high, int size)
{
    return std::min(size - 1, static_cast<int>(std::floor(std::clamp(high - 0.5, -1.0, static_cast<double>(size)))));
}

Vec3 ToVec(const std::array<float, 3>& p) { return {p[0], p[1], p[2]}; }
double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

uint16_t Channel16(float v) { return static_cast<uint16_t>(Sample(v, 65535.0f)); }

// Each 16-bit value's sample in a PNG of `top` + 1 levels, as the PNG
// writers round the float it has in the picture.
std::vector<uint16_t> SampleTable(float top)
{
    std::vector<uint16_t> samples(65536);
    for (uint32_t c = 0; c < samples.size(); ++c) samples[c] = static_cast<uint16_t>(Sample(c / 65535.0f, top));
    return samples;
}

// A polygon's unit normal, toward its front (Newell's), in floats; zero for
// a polygon of fewer than three corners or no area. Made as each polygon's
// texels are (a normal a polygon for the whole mesh would be 12 bytes a
// polygon more at the bake's peak).
std::array<float, 3> UnitNormal(const Mesh& mesh, std::span<const std::array<float, 3>> world, size_t pi)
{
    const auto polygon = mesh.polygon(pi);
    if (polygon.size() < 3) return {0, 0, 0};
    const Vec3 n = NewellNormal(polygon, world);
    const double length = std::sqrt(Dot(n, n));
    if (!(length > 0) || !std::isfinite(length)) return {0, 0, 0};
    return {static_cast<float>(n[0] / length), static_cast<float>(n[1] / length), static_cast<float>(n[2] / length)};
}

// What one texel of one polygon gets from the paintings.
struct TexelValue {
    int64_t score = 0;  // the largest weight, fixed point
    std::array<uint16_t, 4> rgba{0, 0, 0, 0};
    uint8_t source = BakeResult::kUnseen;
};

class Baker {
public:
    Baker(const Mesh& mesh, std::span<const std::array<float, 3>> world, const CornerUVMap& uvs,
          std::span<const BakeView> views, const BakeSettings& settings)
        : mesh_(mesh), uvs_(uvs), views_(views), settings_(settings)
    {
        for (const BakeView& view : views) viewWorld_.push_back(view.world.empty() ? world : view.world);
        const size_t texels = static_cast<size_t>(settings.width) * settings.height;
        result_.width = settings.width;
        result_.height = settings.height;
        result_.bits = settings.bits == 8 ? 8 : 16;
        // Each band's rows are cleared by the thread that makes the band.
        if (result_.bits == 8) {
            result_.rgba8.resize(4 * texels);
            for (const uint16_t v : SampleTable(255.0f)) eightBit_.push_back(static_cast<uint8_t>(v));
        } else {
            result_.rgba.resize(4 * texels);
        }
        result_.source.resize(texels);
    }

    BakeResult run()
    {
        sortIntoBands();
        const size_t bands = bandStart_.size() - 1;
        unsigned threads = settings_.threads ? settings_.threads : std::max(1u, std::thread::hardware_concurrency());
        threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(bands)));
        std::atomic<size_t> nextBand{0};
        std::mutex finished;
        std::exception_ptr failure;
        auto work = [&] {
            try {
                Scratch scratch(views_.size());
                Band band;
                Counts counts;
                for (size_t b; (b = nextBand.fetch_add(1)) < bands;) {
                    bakeBand(scratch, band, b);
                    band.count(result_.source, settings_.width, counts);
                }
                const std::lock_guard<std::mutex> lock(finished);
                result_.covered += counts.covered;
                result_.overlapped += counts.overlapped;
                result_.seen += counts.seen;
            } catch (...) {
                const std::lock_guard<std::mutex> lock(finished);
                if (!failure) failure = std::current_exception();
                nextBand = bands;
            }
        };
        std::vector<std::thread> workers;
        for (unsigned t = 1; t < threads; ++t) workers.emplace_back(work);
        work();
        for (std::thread& w : workers) w.join();
        if (failure) std::rethrow_exception(failure);
        bandStart_ = {};
        bandPolygons_ = {};
        pad();
        return std::move(result_);
    }

private:
    // The rows of texels a polygon's corners span in the map; false when it
    // has none there or a corner outside the map.
    bool polygonRows(size_t pi, int& row0, int& row1) const
    {
        const auto polygon = mesh_.polygon(pi);
        if (polygon.size() < 3) return false;
        const uint32_t first = mesh_.polygonStart[pi];
        const double H = settings_.height;
        double y0 = std::numeric_limits<double>::infinity(), y1 = -y0;
        for (uint32_t c = first; c < first + polygon.size(); ++c) {
            if (!std::isfinite(uvs_.corners[c][0]) || !std::isfinite(uvs_.corners[c][1])) return false;
            const double y = (1.0 - static_cast<double>(uvs_.corners[c][1])) * H;
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
        // As each triangle finds its rows, below.
        row0 = FirstCentre(y0, settings_.height);
        row1 = LastCentre(y1, settings_.height);
        return row0 <= row1;
    }

    // Each band's polygons, in file order (ties between polygons go by it).
    void sortIntoBands()
    {
        const size_t bands = static_cast<size_t>((settings_.height + kRowsPerBand - 1) / kRowsPerBand);
        // Counted per slice of polygons side by side, then each slice fills
        // its polygons in after those of the slices before: every band in
        // file order, however many slices.
        const size_t slices = SliceCount(mesh_.polygonCount(), settings_.threads);
        std::vector<std::vector<uint32_t>> count(slices, std::vector<uint32_t>(bands, 0));
        const auto eachBand = [&](size_t begin, size_t end, auto&& take) {
            for (size_t pi = begin; pi < end; ++pi) {
                int row0 = 0, row1 = 0;
                if (!polygonRows(pi, row0, row1)) continue;
                for (int b = row0 / kRowsPerBand; b <= row1 / kRowsPerBand; ++b) take(static_cast<size_t>(b), pi);
            }
        };
        InSlices(mesh_.polygonCount(), slices, [&](size_t slice, size_t begin, size_t end) {
            eachBand(begin, end, [&](size_t b, size_t) { ++count[slice][b]; });
        });
        bandPolygons_.resize(BucketStarts(count, bands, bandStart_));
        InSlices(mesh_.polygonCount(), slices, [&](size_t slice, size_t begin, size_t end) {
            eachBand(begin, end, [&](size_t b, size_t pi) { bandPolygons_[count[slice][b]++] = static_cast<uint32_t>(pi); });
        });
    }

    // What may hide the spots of the triangle at hand, per view, found when
    // its first texel needs it.
    struct Scratch {
        explicit Scratch(size_t views)
            : candidates(views), state(views), front(views), triangles(views), normals(views), nearby(views),
              nearbyState(views)
        {
        }
        enum State : uint8_t { kUnknown, kListed, kEveryTexel };
        std::vector<std::vector<uint32_t>> candidates;
        std::vector<State> state;
        std::vector<uint8_t> front;  // per view: the polygon's front faces the eye
        std::vector<std::array<Vec3, 3>> triangles;  // per view: the triangle where it was painted
        std::vector<std::array<float, 3>> normals;   // per view: the polygon's normal where it was painted
        uint32_t normalsOf = UINT32_MAX;             // the polygon they are of
        // Per view: what the grid lists around the whole polygon, found at
        // its first triangle that needs it; kEveryTexel when it can't.
        std::vector<std::vector<uint32_t>> nearby;
        std::vector<State> nearbyState;
        std::vector<Vec3> corners;
    };

    struct Counts {
        size_t covered = 0, overlapped = 0, seen = 0;
    };
    // The band at hand: its rows, and per texel the best weight so far (-1:
    // none) and the triangles that cover it.
    struct Band {
        int row0 = 0, row1 = -1;
        std::vector<int32_t> score;
        std::vector<uint8_t> hits;

        void count(const UninitializedVector<uint8_t>& source, int width, Counts& counts) const
        {
            const size_t first = static_cast<size_t>(row0) * static_cast<size_t>(width);
            for (size_t i = 0; i < hits.size(); ++i) {
                if (!hits[i]) continue;
                ++counts.covered;
                if (hits[i] > 1) ++counts.overlapped;
                if (source[first + i] >= BakeResult::kFirstPainting) ++counts.seen;
            }
        }
    };

    // Band b's polygons' texels.
    void bakeBand(Scratch& scratch, Band& band, size_t b)
    {
        band.row0 = static_cast<int>(b) * kRowsPerBand;
        band.row1 = std::min(settings_.height, band.row0 + kRowsPerBand) - 1;
        const size_t texels = static_cast<size_t>(band.row1 - band.row0 + 1) * static_cast<size_t>(settings_.width);
        band.score.assign(texels, -1);
        band.hits.assign(texels, 0);
        const size_t start = static_cast<size_t>(band.row0) * static_cast<size_t>(settings_.width);
        if (result_.bits == 8) std::fill_n(result_.rgba8.begin() + static_cast<ptrdiff_t>(4 * start), 4 * texels, uint8_t{0});
        else std::fill_n(result_.rgba.begin() + static_cast<ptrdiff_t>(4 * start), 4 * texels, uint16_t{0});
        std::fill_n(result_.source.begin() + static_cast<ptrdiff_t>(start), texels, BakeResult::kOutside);
        const double W = settings_.width, H = settings_.height;
        for (uint32_t entry = bandStart_[b]; entry < bandStart_[b + 1]; ++entry) {
            const uint32_t pi = bandPolygons_[entry];
            const auto polygon = mesh_.polygon(pi);
            const uint32_t first = mesh_.polygonStart[pi];
            for (size_t k = 1; k + 1 < polygon.size(); ++k) {
                const uint32_t c[3] = {first, static_cast<uint32_t>(first + k), static_cast<uint32_t>(first + k + 1)};
                std::array<std::array<double, 2>, 3> at;
                for (int j = 0; j < 3; ++j)
                    at[j] = {uvs_.corners[c[j]][0] * W, (1.0 - static_cast<double>(uvs_.corners[c[j]][1])) * H};
                triangle(scratch, band, pi, at, {mesh_.corners[c[0]], mesh_.corners[c[1]], mesh_.corners[c[2]]});
            }
        }
    }

    void triangle(Scratch& scratch, Band& band, uint32_t polygon, std::array<std::array<double, 2>, 3> at,
                  std::array<uint32_t, 3> points)
    {
        std::fill(scratch.state.begin(), scratch.state.end(), Scratch::kUnknown);
        auto edge = [](const std::array<double, 2>& a, const std::array<double, 2>& b, double x, double y) {
            return (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
        };
        double area = edge(at[0], at[1], at[2][0], at[2][1]);
        if (!(std::abs(area) > 0) || !std::isfinite(area)) return;
        if (area < 0) {  // mirrored in the map: the same texels, the other way round
            std::swap(at[1], at[2]);
            std::swap(points[1], points[2]);
            area = -area;
        }
        // Shared edges: a centre on one belongs to the triangle on its top or left side.
        bool owns[3];
        for (int e = 0; e < 3; ++e) {
            const auto& a = at[(e + 1) % 3];
            const auto& b = at[(e + 2) % 3];
            const double dy = b[1] - a[1], dx = b[0] - a[0];
            owns[e] = dy < 0 || (dy == 0 && dx > 0);
        }
        const double x0 = std::min({at[0][0], at[1][0], at[2][0]}), x1 = std::max({at[0][0], at[1][0], at[2][0]});
        const double y0 = std::min({at[0][1], at[1][1], at[2][1]}), y1 = std::max({at[0][1], at[1][1], at[2][1]});
        const int column0 = FirstCentre(x0, settings_.width);
        const int column1 = LastCentre(x1, settings_.width);
        const int row0 = std::max(band.row0, FirstCentre(y0, settings_.height));
        const int row1 = std::min(band.row1, LastCentre(y1, settings_.height));
        if (row0 > row1) return;
        for (size_t i = 0; i < views_.size(); ++i)
            for (int j = 0; j < 3; ++j) scratch.triangles[i][j] = ToVec(viewWorld_[i][points[j]]);
        if (scratch.normalsOf != polygon) {  // a polygon's triangles come one after another
            for (size_t i = 0; i < views_.size(); ++i)
                scratch.normals[i] = i > 0 && viewWorld_[i].data() == viewWorld_[i - 1].data()
                                         ? scratch.normals[i - 1]
                                         : UnitNormal(mesh_, viewWorld_[i], polygon);
            std::fill(scratch.nearbyState.begin(), scratch.nearbyState.end(), Scratch::kUnknown);
            scratch.normalsOf = polygon;
        }
        // (eye - p) . n is affine in p: when it is clearly negative at the
        // triangle's three corners it is so at every texel, and the view is
        // skipped for the whole triangle. Near zero, each texel decides.
        for (size_t i = 0; i < views_.size(); ++i) {
            const ViewProjection& view = *views_[i].projection;
            const std::array<float, 3>& n = scratch.normals[i];
            bool away = true;
            for (const Vec3& corner : scratch.triangles[i]) {
                const Vec3 d = view.perspective()
                                   ? Vec3{view.origin()[0] - corner[0], view.origin()[1] - corner[1],
                                          view.origin()[2] - corner[2]}
                                   : Vec3{-view.basis().forward[0], -view.basis().forward[1], -view.basis().forward[2]};
                // Below -1e-9 |d|, squared rather than by a square root.
                const double facing = n[0] * d[0] + n[1] * d[1] + n[2] * d[2];
                away = away && facing < 0 && facing * facing > 1e-18 * Dot(d, d);
            }
            scratch.front[i] = !away;
        }
        const bool anyFront = std::find(scratch.front.begin(), scratch.front.end(), uint8_t{1}) != scratch.front.end();
        // Along a row each edge's function only rises or only falls (each
        // rounding step is monotonic), so the centres inside are one run:
        // the row ends at the first centre outside after it.
        for (int y = row0; y <= row1; ++y) {
            const double cy = y + 0.5;
            bool begun = false;
            for (int x = column0; x <= column1; ++x) {
                const double cx = x + 0.5;
                double w[3];
                bool inside = true;
                for (int e = 0; e < 3 && inside; ++e) {
                    w[e] = edge(at[(e + 1) % 3], at[(e + 2) % 3], cx, cy);
                    inside = w[e] > 0 || (w[e] == 0 && owns[e]);
                }
                if (!inside) {
                    if (begun) break;
                    continue;
                }
                begun = true;
                texel(scratch, band, static_cast<size_t>(y) * settings_.width + x,
                      static_cast<size_t>(y - band.row0) * settings_.width + x, polygon, {w[0], w[1], w[2]}, area,
                      anyFront);
            }
        }
    }

    // `w` / `area`: where the texel's centre lies in the triangle.
    // `index`: the texel in the texture; `inBand`: in the band's scores.
    void texel(Scratch& scratch, Band& band, size_t index, size_t inBand, uint32_t polygon,
               const std::array<double, 3>& w, double area, bool anyFront)
    {
        if (band.hits[inBand] < 255) ++band.hits[inBand];
        // Facing away from every painting: seen by none.
        const TexelValue value = anyFront ? evaluate(scratch, polygon, w, area) : TexelValue{};
        // Ties keep the polygon met first: polygons come in file order.
        if (value.score <= band.score[inBand]) return;
        band.score[inBand] = static_cast<int32_t>(value.score);
        if (result_.bits == 8) {
            for (int k = 0; k < 4; ++k) result_.rgba8[4 * index + static_cast<size_t>(k)] = eightBit_[value.rgba[static_cast<size_t>(k)]];
        } else {
            std::copy(value.rgba.begin(), value.rgba.end(), result_.rgba.begin() + static_cast<ptrdiff_t>(4 * index));
        }
        result_.source[index] = value.source;
    }

    TexelValue evaluate(Scratch& scratch, uint32_t polygon, const std::array<double, 3>& w, double area) const
    {
        TexelValue out;
        uint64_t sumWeight = 0, sumColor[3] = {0, 0, 0};
        int seeing = 0;  // paintings that see the texel
        int64_t best = 0;
        std::array<uint16_t, 3> bestColor{0, 0, 0};
        for (size_t i = 0; i < views_.size(); ++i) {
            const BakeView& view = views_[i];
            if (!scratch.front[i]) continue;
            const std::array<float, 3>& n = scratch.normals[i];
            const std::array<Vec3, 3>& t = scratch.triangles[i];
            const Vec3 p{(w[0] * t[0][0] + w[1] * t[1][0] + w[2] * t[2][0]) / area,
                         (w[0] * t[0][1] + w[1] * t[1][1] + w[2] * t[2][1]) / area,
                         (w[0] * t[0][2] + w[1] * t[1][2] + w[2] * t[2][2]) / area};
            const Vec3 toward = view.projection->towardEye(p);
            const double cosine = n[0] * toward[0] + n[1] * toward[1] + n[2] * toward[2];
            if (!(cosine > 0)) continue;
            // In front of the eye and in the frame, edges included, as
            // OcclusionIndex::inFront and inFrame decide (the same view).
            const Vec3 eye = view.projection->toEye(p);
            if (view.projection->perspective() && !(eye[2] > 0.0)) continue;
            const Vec3 window = view.projection->eyeToWindow(eye);
            const FrameRect& frame = view.projection->frame();
            if (!(window[0] >= frame.left && window[0] <= frame.left + frame.width && window[1] >= frame.top &&
                  window[1] <= frame.top + frame.height))
                continue;
            const double u = (window[0] - frame.left) / frame.width;
            const double v = 1.0 - (window[1] - frame.top) / frame.height;
            const Color color = SamplePainting(view.painting, u, v);
            const double facing = settings_.facingPower == 1.0 ? std::min(cosine, 1.0)
                                                               : std::pow(std::min(cosine, 1.0), settings_.facingPower);
            const int64_t weight = RoundToLongLong(facing * std::clamp(static_cast<double>(color.a), 0.0, 1.0) * kWeightOne);
            if (weight <= 0) continue;
            const OwnPolygons own{0, OwnPolygons::kNone, polygon};
            if (scratch.state[i] == Scratch::kUnknown) listCandidates(scratch, i, polygon, own);
            if (scratch.state[i] == Scratch::kListed ? view.occlusion->hiddenAmong(p, own, scratch.candidates[i])
                                                     : view.occlusion->hidden(p, own))
                continue;
            const std::array<uint16_t, 3> rgb{Channel16(color.r), Channel16(color.g), Channel16(color.b)};
            ++seeing;
            sumWeight += static_cast<uint64_t>(weight);
            for (int k = 0; k < 3; ++k) sumColor[k] += static_cast<uint64_t>(weight) * rgb[k];
            // The best painting: by weight, then by colour, so order can't decide.
            if (weight > best || (weight == best && rgb < bestColor)) {
                if (weight > best) out.source = static_cast<uint8_t>(std::min<size_t>(BakeResult::kFirstPainting + i, 255));
                best = weight;
                bestColor = rgb;
            }
        }
        if (best == 0) return out;
        out.score = best;
        // One painting alone gives its own colour: (w c + w / 2) / w is c.
        for (int k = 0; k < 3; ++k)
            out.rgba[k] = settings_.bestOnly || seeing == 1
                              ? bestColor[k]
                              : static_cast<uint16_t>((sumColor[k] + sumWeight / 2) / sumWeight);
        out.rgba[3] = static_cast<uint16_t>(RoundToLongLong(static_cast<double>(best) / kWeightOne * 65535.0));
        return out;
    }

    // What may hide the spots of the triangle at hand from view i: taken
    // from the polygon's nearby list, which is made once for all its
    // triangles, or found for the triangle alone when the polygon reaches
    // the eye's plane.
    void listCandidates(Scratch& scratch, size_t i, uint32_t polygon, const OwnPolygons& own) const
    {
        const OcclusionIndex& occlusion = *views_[i].occlusion;
        if (scratch.nearbyState[i] == Scratch::kUnknown) {
            scratch.corners.clear();
            for (const uint32_t p : mesh_.polygon(polygon)) scratch.corners.push_back(ToVec(viewWorld_[i][p]));
            scratch.nearbyState[i] = occlusion.nearbyPolygons(scratch.corners, scratch.nearby[i]) ? Scratch::kListed
                                                                                                   : Scratch::kEveryTexel;
        }
        if (scratch.nearbyState[i] == Scratch::kListed) {
            occlusion.candidatesAmong(scratch.triangles[i], own, scratch.nearby[i], scratch.candidates[i]);
            scratch.state[i] = Scratch::kListed;
        } else {
            scratch.state[i] = occlusion.candidatesFor(scratch.triangles[i], own, scratch.candidates[i])
                                   ? Scratch::kListed
                                   : Scratch::kEveryTexel;
        }
    }

    // Rings of texels around the islands, one per pass: each takes the
    // rounded mean of its already-filled neighbours (eight around it), in the
    // bits the texture is kept in.
    void pad()
    {
        if (result_.bits == 8) padIn(result_.rgba8);
        else padIn(result_.rgba);
    }
    template <typename Channels>
    void padIn(Channels& rgba)
    {
        using Value = typename Channels::value_type;
        const int W = settings_.width, H = settings_.height;
        // A texel is filled when a polygon covers it or a ring before this
        // one reached it; this ring's are marked once it is whole.
        const auto& source = result_.source;
        auto filled = [&](size_t i) { return source[i] != BakeResult::kOutside; };
        // Each ring found by slices of rows side by side (they only read),
        // then marked.
        const size_t slices = SliceCount(static_cast<size_t>(H) * static_cast<size_t>(W), settings_.threads);
        std::vector<std::vector<size_t>> ring(slices);
        std::vector<std::vector<Value>> values(slices);
        for (int pass = 0; pass < settings_.padding; ++pass) {
            InSlices(static_cast<size_t>(H), slices, [&](size_t slice, size_t begin, size_t end) {
                ring[slice].clear();
                values[slice].clear();
                for (int y = static_cast<int>(begin); y < static_cast<int>(end); ++y)
                    for (int x = 0; x < W; ++x) {
                        const size_t i = static_cast<size_t>(y) * W + x;
                        if (filled(i)) continue;
                        uint32_t sum[4] = {0, 0, 0, 0}, count = 0;
                        for (int dy = -1; dy <= 1; ++dy)
                            for (int dx = -1; dx <= 1; ++dx) {
                                const int nx = x + dx, ny = y + dy;
                                if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= W || ny >= H) continue;
                                const size_t j = static_cast<size_t>(ny) * W + nx;
                                if (!filled(j)) continue;
                                ++count;
                                for (int k = 0; k < 4; ++k) sum[k] += rgba[4 * j + k];
                            }
                        if (!count) continue;
                        ring[slice].push_back(i);
                        for (int k = 0; k < 4; ++k) values[slice].push_back(static_cast<Value>((sum[k] + count / 2) / count));
                    }
            });
            bool grew = false;
            for (size_t slice = 0; slice < slices; ++slice)
                for (size_t r = 0; r < ring[slice].size(); ++r) {
                    grew = true;
                    result_.source[ring[slice][r]] = BakeResult::kPadding;
                    std::copy_n(values[slice].begin() + static_cast<ptrdiff_t>(4 * r), 4,
                                rgba.begin() + static_cast<ptrdiff_t>(4 * ring[slice][r]));
                }
            if (!grew) break;
        }
    }

    const Mesh& mesh_;
    const CornerUVMap& uvs_;
    std::span<const BakeView> views_;
    BakeSettings settings_;
    std::vector<std::span<const std::array<float, 3>>> viewWorld_;  // per view: its points
    BakeResult result_;
    std::vector<uint32_t> bandStart_, bandPolygons_;  // per band: its polygons
    std::vector<uint8_t> eightBit_;  // a texture kept in 8 bits: each 16-bit value's sample
};

}  // namespace

BakeResult Bake(const Mesh& mesh, std::span<const std::array<float, 3>> world, const CornerUVMap& uvs,
                std::span<const BakeView> views, const BakeSettings& settings)
{
    for (const BakeView& view : views)
        if (!view.world.empty() && view.world.size() != mesh.pointCount())
            throw Error("the object has " + std::to_string(view.world.size()) + " points where a painting was made, " +
                        std::to_string(mesh.pointCount()) + " where it is baked");
    return Baker(mesh, world, uvs, views, settings).run();
}

Image BakedImage(const BakeResult& result)
{
    Image image(result.width, result.height);
    for (int y = 0; y < result.height; ++y)
        for (int x = 0; x < result.width; ++x) {
            const size_t i = static_cast<size_t>(y) * result.width + x;
            image.set(x, y, {BakedChannel(result, i, 0), BakedChannel(result, i, 1), BakedChannel(result, i, 2),
                             BakedChannel(result, i, 3)});
        }
    return image;
}

Image LayOver(const Image& baked, const Image& texture)
{
    Image out(baked.width(), baked.height());
    for (int y = 0; y < baked.height(); ++y)
        for (int x = 0; x < baked.width(); ++x) {
            const Color paint = baked.at(x, y), old = texture.at(x, y);
            const float a = paint.a;
            out.set(x, y, {paint.r * a + old.r * (1 - a), paint.g * a + old.g * (1 - a), paint.b * a + old.b * (1 - a),
                           a + old.a * (1 - a)});
        }
    return out;
}

std::vector<uint8_t> BakedPng(const BakeResult& result, const Image* under, bool sixteenBit)
{
    if (under && (under->width() != result.width || under->height() != result.height))
        throw Error("the texture under the bake is " + std::to_string(under->width()) + " x " +
                    std::to_string(under->height()) + ", the bake " + std::to_string(result.width) + " x " +
                    std::to_string(result.height));
    const int bytesPerSample = sixteenBit ? 2 : 1;
    // Each value goes through the float it has in the picture, as BakedImage
    // and LayOver make it, and is rounded as PngBytes rounds it. Rows are
    // made on two threads at once: this reads and never writes.
    const float top = sixteenBit ? 65535.0f : 255.0f;
    // Without a texture under it, each stored value has one sample: worked
    // out once for every value, the same way.
    const bool asKept = result.bits == 8 && !under && !sixteenBit;
    std::vector<uint16_t> samples;
    if (!under && !asKept) samples = SampleTable(top);
    auto row = [&](int y, uint8_t* o) {
        const size_t first = static_cast<size_t>(y) * result.width;
        if (asKept) {
            std::copy_n(result.rgba8.begin() + static_cast<ptrdiff_t>(4 * first), 4 * static_cast<size_t>(result.width), o);
            return;
        }
        for (size_t i = first, end = i + result.width; i < end; ++i) {
            long sample[4];
            if (under) {
                float v[4] = {BakedChannel(result, i, 0), BakedChannel(result, i, 1), BakedChannel(result, i, 2),
                              BakedChannel(result, i, 3)};
                const Color old = under->at(static_cast<int>(i % result.width), y);
                const float a = v[3];
                v[0] = v[0] * a + old.r * (1 - a);
                v[1] = v[1] * a + old.g * (1 - a);
                v[2] = v[2] * a + old.b * (1 - a);
                v[3] = a + old.a * (1 - a);
                for (int k = 0; k < 4; ++k) sample[k] = Sample(v[k], top);
            } else if (result.bits == 8) {  // the 16-bit value that is that sample (v 257 / 65535 = v / 255)
                for (int k = 0; k < 4; ++k) sample[k] = samples[result.rgba8[4 * i + static_cast<size_t>(k)] * 257u];
            } else {
                for (int k = 0; k < 4; ++k) sample[k] = samples[result.rgba[4 * i + static_cast<size_t>(k)]];
            }
            for (int k = 0; k < 4; ++k) {
                if (sixteenBit) {
                    o[2 * k] = static_cast<uint8_t>(sample[k] >> 8);
                    o[2 * k + 1] = static_cast<uint8_t>(sample[k] & 0xFF);
                } else {
                    o[k] = static_cast<uint8_t>(sample[k]);
                }
            }
            o += 4 * bytesPerSample;
        }
    };
    std::vector<uint8_t> out;
    std::string why;
    if (!EncodePngRowsInHalves(row, result.width, result.height, out, why, sixteenBit ? 16 : 8, true))
        throw Error("PNG output: the baked texture could not be encoded (" + why + ")");
    return out;
}

namespace {

// At most kCheckSide pixels a side, each showing the texel under its centre.
int CheckStep(const BakeResult& result)
{
    return std::max(1, (std::max(result.width, result.height) + kCheckSide - 1) / kCheckSide);
}

// Row y of the check picture, `width` pixels.
void BakeCheckRow(const BakeResult& result, int y, int width, Color* row)
{
    // A tint per painting, repeating after eight.
    static const Color kTints[] = {{0.90f, 0.35f, 0.30f, 1}, {0.30f, 0.60f, 0.90f, 1}, {0.35f, 0.75f, 0.35f, 1},
                                   {0.95f, 0.75f, 0.25f, 1}, {0.65f, 0.40f, 0.85f, 1}, {0.25f, 0.80f, 0.80f, 1},
                                   {0.90f, 0.50f, 0.75f, 1}, {0.60f, 0.60f, 0.60f, 1}};
    const int step = CheckStep(result);
    for (int x = 0; x < width; ++x) {
        const int tx = std::min(x * step + step / 2, result.width - 1), ty = std::min(y * step + step / 2, result.height - 1);
        const size_t i = static_cast<size_t>(ty) * result.width + tx;
        const uint8_t s = result.source[i];
        Color& c = row[x];
        if (s == BakeResult::kOutside) {
            c = {1, 1, 1, 1};
        } else if (s == BakeResult::kPadding) {
            c = {0.92f, 0.92f, 0.92f, 1};
        } else if (s == BakeResult::kUnseen) {
            const bool stripe = ((x + y) / 4) % 2 == 0;
            c = stripe ? Color{0.15f, 0.15f, 0.15f, 1} : Color{0.85f, 0.85f, 0.85f, 1};
        } else {
            const Color tint = kTints[(s - BakeResult::kFirstPainting) % 8];
            // Lighter where the painting weighs less.
            const float a = BakedChannel(result, i, 3);
            c = {1 - (1 - tint.r) * (0.4f + 0.6f * a), 1 - (1 - tint.g) * (0.4f + 0.6f * a),
                 1 - (1 - tint.b) * (0.4f + 0.6f * a), 1};
        }
    }
}

}  // namespace

Image BakeCheckImage(const BakeResult& result)
{
    const int step = CheckStep(result);
    Image image((result.width + step - 1) / step, (result.height + step - 1) / step);
    std::vector<Color> row(static_cast<size_t>(image.width()));
    for (int y = 0; y < image.height(); ++y) {
        BakeCheckRow(result, y, image.width(), row.data());
        for (int x = 0; x < image.width(); ++x) image.set(x, y, row[static_cast<size_t>(x)]);
    }
    return image;
}

std::vector<uint8_t> BakeCheckPng(const BakeResult& result)
{
    const int step = CheckStep(result);
    const int width = (result.width + step - 1) / step, height = (result.height + step - 1) / step;
    // Called for rows of both halves at once: each call has its own colours.
    auto row = [&](int y, uint8_t* o) {
        std::array<Color, kCheckSide> colors;
        BakeCheckRow(result, y, width, colors.data());
        ColorsToRgba8(colors.data(), width, o);
    };
    std::vector<uint8_t> out;
    std::string why;
    if (!EncodePngRowsInHalves(row, width, height, out, why, 8))
        throw Error("PNG output: the bake check picture could not be encoded (" + why + ")");
    return out;
}

}  // namespace viewport_uv
