// A small RGBA canvas for the tool's pictures: filled triangles with
// interpolated attributes, anti-aliased lines, a few words of text, PNG out.
#pragma once

#include "scene/scene_views.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string_view>
#include <vector>

namespace viewport_uv {

struct Color {
    float r = 0, g = 0, b = 0, a = 1;  // 0 to 1, not premultiplied
};

class Image {
public:
    Image(int width, int height, Color fill = {1, 1, 1, 1});
    int width() const { return width_; }
    int height() const { return height_; }
    Color at(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
    const Color* row(int y) const { return &pixels_[static_cast<size_t>(y) * width_]; }
    void set(int x, int y, Color c) { pixels_[static_cast<size_t>(y) * width_ + x] = c; }
    // Every pixel c.
    void fill(Color c) { std::fill(pixels_.begin(), pixels_.end(), c); }
    // Draws c over the pixel with c.a * coverage; pixels outside are ignored.
    // Here, so that the millions of calls a picture makes are inlined.
    void blend(int x, int y, Color c, float coverage = 1.0f)
    {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
        Color& d = pixels_[static_cast<size_t>(y) * width_ + x];
        const float a = std::clamp(c.a * coverage, 0.0f, 1.0f);
        const float out = a + d.a * (1 - a);
        if (out <= 0) return;
        d.r = (c.r * a + d.r * d.a * (1 - a)) / out;
        d.g = (c.g * a + d.g * d.a * (1 - a)) / out;
        d.b = (c.b * a + d.b * d.a * (1 - a)) / out;
        d.a = out;
    }
    // An anti-aliased line one pixel wide, coordinates in pixels.
    void line(double x0, double y0, double x1, double y1, Color c);
    void rect(int x, int y, int w, int h, Color c);
    void outline(double left, double top, double width, double height, Color c);
    // Text with its top-left corner at (x, y); each font pixel is `scale` pixels.
    void text(int x, int y, std::string_view words, Color c, int scale = 2);
    static int textWidth(std::string_view words, int scale = 2);
    // Puts another image's pixels at (x, y).
    void paste(const Image& other, int x, int y);
    // Averages each factor x factor block.
    Image shrink(int factor) const;
    // The same into `out`, whose pixels are reused when it has the size.
    void shrinkInto(int factor, Image& out) const;

private:
    int width_, height_;
    std::vector<Color> pixels_;
};

// Calls `pixel(x, y, w0, w1, w2)` for every pixel whose centre lies inside
// the triangle (with a top-left rule on shared edges), with the barycentric
// weights of that centre. Either winding is fine. A template: it runs for
// each of millions of triangles a pixel or two across.
// Only rows [rowBegin, rowEnd) are visited when given: a picture drawn in
// strips gets, in each, exactly the pixels the whole picture would.
template <class Pixel>
void FillTriangle(int width, int height, const std::array<std::array<double, 2>, 3>& p, Pixel&& pixel,
                  int rowBegin = 0, int rowEnd = std::numeric_limits<int>::max())
{
    for (const auto& c : p)
        if (!std::isfinite(c[0]) || !std::isfinite(c[1])) return;
    const double area = (p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[2][0] - p[0][0]) * (p[1][1] - p[0][1]);
    if (area == 0) return;
    const double sign = area > 0 ? 1.0 : -1.0;
    const double minX = std::min({p[0][0], p[1][0], p[2][0]}), maxX = std::max({p[0][0], p[1][0], p[2][0]});
    const double minY = std::min({p[0][1], p[1][1], p[2][1]}), maxY = std::max({p[0][1], p[1][1], p[2][1]});
    int x0 = std::max(0, static_cast<int>(std::floor(minX)));
    int x1 = std::min(width - 1, static_cast<int>(std::ceil(maxX)));
    int y0 = std::max({0, rowBegin, static_cast<int>(std::floor(minY))});
    int y1 = std::min({height - 1, rowEnd - 1, static_cast<int>(std::ceil(maxY))});
    // Only centres within the corners' bounds can lie inside: most of a
    // small triangle's box has none. A centre just outside them, where the
    // edges' rounding may still take it in, is left to the edges.
    auto beyond = [](double bound) { return 1e-9 * (1.0 + std::abs(bound)); };
    while (x0 <= x1 && x0 + 0.5 < minX - beyond(minX)) ++x0;
    while (x1 >= x0 && x1 + 0.5 > maxX + beyond(maxX)) --x1;
    while (y0 <= y1 && y0 + 0.5 < minY - beyond(minY)) ++y0;
    while (y1 >= y0 && y1 + 0.5 > maxY + beyond(maxY)) --y1;

    // Edge i is opposite corner i; its function is positive inside.
    auto edge = [&](int a, int b, double x, double y) {
        return sign * ((p[b][0] - p[a][0]) * (y - p[a][1]) - (p[b][1] - p[a][1]) * (x - p[a][0]));
    };
    // A centre exactly on an edge belongs to the triangle on its top or left side.
    auto owns = [&](int a, int b) {
        const double ex = sign * (p[b][0] - p[a][0]), ey = sign * (p[b][1] - p[a][1]);
        return (ey == 0 && ex > 0) || ey < 0;
    };
    const bool own[3] = {owns(1, 2), owns(2, 0), owns(0, 1)};
    const double total = std::abs(area);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const double cx = x + 0.5, cy = y + 0.5;
            const double e[3] = {edge(1, 2, cx, cy), edge(2, 0, cx, cy), edge(0, 1, cx, cy)};
            bool inside = true;
            for (int i = 0; i < 3 && inside; ++i) inside = e[i] > 0 || (e[i] == 0 && own[i]);
            if (inside) pixel(x, y, e[0] / total, e[1] / total, e[2] / total);
        }
}


// Triangles drawn through a view with a depth buffer: each pixel keeps the
// nearest surface under its centre, named by the caller's tag and sub-tag,
// with the perspective-correct weights of the triangle's corners there.
// Triangles are given in the view's eye coordinates; in perspective the
// part nearer than `nearDepth` is cut away, so a triangle across the eye's
// plane draws only what lies in front.
class DepthRaster {
public:
    static constexpr uint32_t kEmpty = std::numeric_limits<uint32_t>::max();
    struct Sample {
        double nearness = -std::numeric_limits<double>::infinity();  // 1/z, or -z in parallel views
        uint32_t tag = kEmpty, sub = 0;
        std::array<double, 3> weights{};
    };

    // A canvas of width x height pixels over `area` of the view's window.
    DepthRaster(const ViewProjection& view, const FrameRect& area, int width, int height, double nearDepth);
    void triangle(const std::array<Vec3, 3>& eye, uint32_t tag, uint32_t sub);
    int width() const { return width_; }
    int height() const { return height_; }
    const Sample& at(int x, int y) const { return samples_[static_cast<size_t>(y) * width_ + x]; }

private:
    ViewProjection view_;
    FrameRect area_;
    int width_, height_;
    double nearDepth_;
    std::vector<Sample> samples_;
};

// A channel (0 to 1, clamped) as a sample of 0 to `top`: rounded half away
// from zero, as lround rounds it, without its call (the float and a half are
// exact as a double); 0 for NaN.
inline long Sample(float v, float top)
{
    if (!(v == v)) return 0;
    return static_cast<long>(static_cast<double>(std::clamp(v, 0.0f, 1.0f) * top) + 0.5);
}

// `width` pixels as 8-bit RGBA samples (Sample of each channel), as the PNGs hold them.
inline void ColorsToRgba8(const Color* pixels, int width, uint8_t* out)
{
    for (int x = 0; x < width; ++x, out += 4) {
        const Color& c = pixels[x];
        out[0] = static_cast<uint8_t>(Sample(c.r, 255.0f));
        out[1] = static_cast<uint8_t>(Sample(c.g, 255.0f));
        out[2] = static_cast<uint8_t>(Sample(c.b, 255.0f));
        out[3] = static_cast<uint8_t>(Sample(c.a, 255.0f));
    }
}

std::vector<uint8_t> PngBytes(const Image& image);
// The same for a picture made row by row as the encoder takes its rows (top
// first, each once): `row(y)` gives row y's `width` pixels.
std::vector<uint8_t> PngBytes(int width, int height, const std::function<const Color*(int y)>& row);
// The same with 16 bits a channel.
std::vector<uint8_t> PngBytes16(const Image& image);

}  // namespace viewport_uv
