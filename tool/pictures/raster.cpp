/*
 * Implements Image's drawing, DepthRaster and the PNG encoders. Lines are clipped to a margin
 * around the canvas and then drawn anti-aliased by blending. Rectangles, outlines and text are
 * built on set, blend and line. DepthRaster::triangle cuts triangles at the near plane, maps eye
 * points to pixels and fills them through FillTriangle with a depth test. The PngBytes functions
 * hand rows to EncodePngRows and throw Error when encoding fails.
 */
#include "pictures/raster.hpp"

#include "common/error.hpp"
#include "common/rounding.hpp"

#include "pictures/font.hpp"
#include "pictures/picture_codecs.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace viewport_uv {

Image::Image(int width, int height, Color fill)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, fill)
{
}

void Image::line(double x0, double y0, double x1, double y1, Color c)
{
    // Non-finite endpoints draw nothing.
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
    // Clip to a margin around the canvas so far-off lines cost nothing.
    const double lo = -2, hiX = width_ + 2, hiY = height_ + 2;
    // Parametric clipping against each side of the margin in turn. An edge parallel to a side and
    // beyond it drops the whole line, and once t0 passes t1 nothing is left. The 2-pixel margin
    // lets the ends still blend into border pixels.
    double t0 = 0, t1 = 1;
    const double dx = x1 - x0, dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - lo, hiX - x0, y0 - lo, hiY - y0};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
        if (t0 > t1) return;
    }
    const double ax = x0 + t0 * dx, ay = y0 + t0 * dy, bx = x0 + t1 * dx, by = y0 + t1 * dy;

    // Xiaolin Wu's line, sampled at pixel centres.
    const bool steep = std::abs(by - ay) > std::abs(bx - ax);
    // Shifting by half a pixel puts pixel centres on integers. Swapping axes in steep lines makes
    // x step one pixel at a time, and ordering makes sx <= ex.
    double sx = ax - 0.5, sy = ay - 0.5, ex = bx - 0.5, ey = by - 0.5;
    if (steep) {
        std::swap(sx, sy);
        std::swap(ex, ey);
    }
    if (sx > ex) {
        std::swap(sx, ex);
        std::swap(sy, ey);
    }
    // A zero-length segment would divide by zero, so it gets a flat gradient.
    const double gradient = ex - sx == 0 ? 0 : (ey - sy) / (ex - sx);
    auto plot = [&](int major, int minor, double coverage) {
        if (steep) blend(minor, major, c, static_cast<float>(coverage));
        else blend(major, minor, c, static_cast<float>(coverage));
    };
    const int first = static_cast<int>(RoundHalfAway(sx)), last = static_cast<int>(RoundHalfAway(ex));
    for (int m = first; m <= last; ++m) {
        // Ends get the share of the pixel the segment covers.
        double weight = 1.0;
        // End pixels take the share their segment covers: sx 2.2 gives first 2 with 2.5 - 2.2 =
        // 0.3. A segment within one pixel takes its own length, e.g. 2.4 - 2.2 = 0.2.
        if (m == first) weight = std::min(1.0, (first + 0.5) - sx);
        if (m == last) weight = std::min(weight, ex - (last - 0.5));
        if (first == last) weight = ex - sx;
        // The coverage is split across two minor pixels: y 5.3 gives 0.7 to row 5 and 0.3 to row
        // 6, both times the weight.
        const double y = sy + gradient * (m - sx);
        const double base = std::floor(y);
        const double frac = y - base;
        plot(m, static_cast<int>(base), (1 - frac) * weight);
        plot(m, static_cast<int>(base) + 1, frac * weight);
    }
}

void Image::rect(int x, int y, int w, int h, Color c)
{
    // Opaque paint over the finite pixels a picture holds gives the paint
    // itself, as blend() would work it out.
    const bool opaque = c.a >= 1.0f;
    // Clipped to the canvas, so rectangles partly or wholly off it are allowed.
    const Color paint{c.r, c.g, c.b, 1.0f};
    for (int j = std::max(0, y); j < std::min(height_, y + h); ++j)
        for (int i = std::max(0, x); i < std::min(width_, x + w); ++i)
            if (opaque) set(i, j, paint);
            else blend(i, j, c);
}

void Image::outline(double left, double top, double width, double height, Color c)
{
    line(left, top, left + width, top, c);
    line(left + width, top, left + width, top + height, c);
    line(left + width, top + height, left, top + height, c);
    line(left, top + height, left, top, c);
}

// A newline goes back to x and down 12 * scale. Bit col of a glyph row lights column col, with bit
// 0 leftmost, as a scale-sized square.
void Image::text(int x, int y, std::string_view words, Color c, int scale)
{
    int left = x;
    for (const char ch : words) {
        if (ch == '\n') {
            left = x;
            y += 12 * scale;
            continue;
        }
        const Glyph& glyph = GlyphOf(ch);
        for (int row = 0; row < kGlyphRows; ++row)
            for (int col = 0; col < 8; ++col)
                if (glyph.rows[row] >> col & 1) rect(left + col * scale, y + row * scale, scale, scale, c);
        left += glyph.advance * scale;
    }
}

// The widest line's total advance, in font pixels, times scale.
int Image::textWidth(std::string_view words, int scale)
{
    int widest = 0, line = 0;
    for (const char ch : words) {
        line = ch == '\n' ? 0 : line + GlyphOf(ch).advance;
        widest = std::max(widest, line);
    }
    return widest * scale;
}

// Overwrites without blending, skipping pixels that fall off this image.
void Image::paste(const Image& other, int x, int y)
{
    for (int j = 0; j < other.height(); ++j)
        for (int i = 0; i < other.width(); ++i)
            if (x + i >= 0 && y + j >= 0 && x + i < width_ && y + j < height_) set(x + i, y + j, other.at(i, j));
}

Image Image::shrink(int factor) const
{
    Image out(0, 0);
    shrinkInto(factor, out);
    return out;
}

void Image::shrinkInto(int factor, Image& out) const
{
    // Sizes round down, so leftover columns and rows are dropped: 101 wide with factor 2 gives 50.
    // The buffer is only reallocated when the size differs.
    if (out.width_ != width_ / factor || out.height_ != height_ / factor) out = Image(width_ / factor, height_ / factor);
    const float n = static_cast<float>(factor * factor);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            Color sum{0, 0, 0, 0};
            for (int j = 0; j < factor; ++j)
                for (int i = 0; i < factor; ++i) {
                    const Color c = at(x * factor + i, y * factor + j);
                    sum.r += c.r * c.a;
                    sum.g += c.g * c.a;
                    sum.b += c.b * c.a;
                    sum.a += c.a;
                }
            // Colour is averaged by alpha and alpha by count. One opaque red pixel among three
            // clear ones gives red at alpha 0.25. An all-clear block gives 0, 0, 0, 0.
            if (sum.a > 0) out.set(x, y, {sum.r / sum.a, sum.g / sum.a, sum.b / sum.a, sum.a / n});
            else out.set(x, y, {0, 0, 0, 0});
        }
}

DepthRaster::DepthRaster(const ViewProjection& view, const FrameRect& area, int width, int height, double nearDepth)
    : view_(view), area_(area), width_(width), height_(height), nearDepth_(nearDepth),
      samples_(static_cast<size_t>(width) * height)
{
}

void DepthRaster::triangle(const std::array<Vec3, 3>& eye, uint32_t tag, uint32_t sub)
{
    // Each corner carries its weights of the original corners through the cut.
    struct Corner {
        Vec3 eye;
        std::array<double, 3> weights;
    };
    // Each corner starts with a unit weight for itself, so corners made by the cut carry the mix
    // of the originals.
    std::array<Corner, 3> tri{{{eye[0], {1, 0, 0}}, {eye[1], {0, 1, 0}}, {eye[2], {0, 0, 1}}}};
    std::vector<Corner> polygon;
    const bool perspective = view_.perspective();
    if (perspective) {
        for (size_t i = 0; i < 3; ++i) {
            const Corner& a = tri[i];
            const Corner& b = tri[(i + 1) % 3];
            // Each edge keeps its start if in front of nearDepth, and adds the crossing when its
            // ends straddle it. A triangle wholly behind leaves nothing, and one corner cut gives
            // a quad, filled as two triangles. Ends at z -1 and 3 with near 0.01 cross at t = 1.01
            // / 4 ≈ 0.25.
            const bool aIn = a.eye[2] >= nearDepth_, bIn = b.eye[2] >= nearDepth_;
            if (aIn) polygon.push_back(a);
            if (aIn != bIn) {
                const double t = (nearDepth_ - a.eye[2]) / (b.eye[2] - a.eye[2]);
                Corner c;
                for (int k = 0; k < 3; ++k) {
                    c.eye[k] = a.eye[k] + (b.eye[k] - a.eye[k]) * t;
                    c.weights[k] = a.weights[k] + (b.weights[k] - a.weights[k]) * t;
                }
                polygon.push_back(c);
            }
        }
    } else {
        polygon.assign(tri.begin(), tri.end());
    }
    // Window units to pixels across `area`.
    const double sx = width_ / area_.width, sy = height_ / area_.height;
    for (size_t t = 1; t + 1 < polygon.size(); ++t) {
        const Corner* c[3] = {&polygon[0], &polygon[t], &polygon[t + 1]};
        std::array<std::array<double, 2>, 3> screen;
        double q[3];  // 1/z in perspective: attributes are interpolated over it
        for (int i = 0; i < 3; ++i) {
            const Vec3 w = view_.eyeToWindow(c[i]->eye);
            screen[i] = {(w[0] - area_.left) * sx, (w[1] - area_.top) * sy};
            q[i] = perspective ? 1.0 / c[i]->eye[2] : 1.0;
        }
        FillTriangle(width_, height_, screen, [&](int x, int y, double b0, double b1, double b2) {
            // 1/z is linear on screen, so the weighted 1/z sum is the depth test's nearness, and
            // dividing by it makes the weights perspective-correct. Parallel views compare -z
            // instead.
            const double p0 = b0 * q[0], p1 = b1 * q[1], p2 = b2 * q[2];
            const double sum = p0 + p1 + p2;
            const double nearness =
                perspective ? sum : -(b0 * c[0]->eye[2] + b1 * c[1]->eye[2] + b2 * c[2]->eye[2]);
            Sample& s = samples_[static_cast<size_t>(y) * width_ + x];
            // Only strictly nearer surfaces replace a sample, so on ties the first triangle drawn
            // wins, and a NaN nearness never wins.
            if (!(nearness > s.nearness)) return;
            s.nearness = nearness;
            s.tag = tag;
            s.sub = sub;
            for (int k = 0; k < 3; ++k)
                s.weights[k] = (p0 * c[0]->weights[k] + p1 * c[1]->weights[k] + p2 * c[2]->weights[k]) / sum;
        });
    }
}

std::vector<uint8_t> PngBytes(const Image& image)
{
    return PngBytes(image.width(), image.height(), [&](int y) { return image.row(y); });
}

// Rows go through ColorsToRgba8 in the order the encoder asks for them. A failure throws Error
// with the encoder's reason.
std::vector<uint8_t> PngBytes(int width, int height, const std::function<const Color*(int y)>& row)
{
    std::vector<uint8_t> out;
    std::string why;
    const bool encoded =
        EncodePngRows([&](int y, uint8_t* o) { ColorsToRgba8(row(y), width, o); }, width, height, out, why);
    if (!encoded) throw Error("PNG output: the picture could not be encoded (" + why + ")");
    return out;
}

std::vector<uint8_t> PngBytes16(const Image& image)
{
    // Channels become big-endian 16-bit samples: 0.5 rounds to 32768, stored as bytes 0x80 then
    // 0x00.
    auto put = [](uint8_t* o, float v) {
        const auto sample = static_cast<uint16_t>(Sample(v, 65535.0f));
        o[0] = static_cast<uint8_t>(sample >> 8);
        o[1] = static_cast<uint8_t>(sample & 0xFF);
    };
    std::vector<uint8_t> out;
    std::string why;
    const bool encoded = EncodePngRows(
        [&](int y, uint8_t* o) {
            // Eight bytes a pixel: R, G, B, A at two bytes each.
            for (int x = 0; x < image.width(); ++x, o += 8) {
                const Color c = image.at(x, y);
                put(o, c.r);
                put(o + 2, c.g);
                put(o + 4, c.b);
                put(o + 6, c.a);
            }
        },
        image.width(), image.height(), out, why, 16);
    if (!encoded) throw Error("PNG output: the picture could not be encoded (" + why + ")");
    return out;
}

}  // namespace viewport_uv
