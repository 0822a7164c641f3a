/*
 * Draws the painting onto the object through a DepthRaster and tints each pixel the camera could
 * not have seen. Render splits each polygon into a fan of triangles and tags each triangle with
 * its polygon and fan step. For each covered pixel it rebuilds the world point and UV from the
 * stored corner weights and samples the painting. It then tests that point against the
 * OcclusionIndex. CameraPreview draws through the camera itself, OtherViewPreview draws through a
 * second view and adds a legend, and PreviewEye builds that second view.
 */
#include "pictures/previews.hpp"

#include "pictures/painting.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace viewport_uv {

// Each tint is mixed at kTintShare over the sampled painting, and drawn as a swatch in the legend.
const Color kHiddenTint{0.92f, 0.12f, 0.10f, 1.0f};
const Color kFacingAwayTint{0.15f, 0.40f, 1.00f, 1.0f};
const Color kOutsideTint{1.00f, 0.80f, 0.05f, 1.0f};

namespace {

const Color kBackground{0.16f, 0.16f, 0.18f, 1.0f};
constexpr float kTintShare = 0.6f;

Vec3 ToVec(const std::array<float, 3>& p) { return {p[0], p[1], p[2]}; }

// Linear blend toward b with alpha forced to 1: a.r 0.5, b.r 1.0 and share 0.6 give 0.5 + 0.5 *
// 0.6 = 0.8.
Color Mix(const Color& a, const Color& b, float share)
{
    return {a.r + (b.r - a.r) * share, a.g + (b.g - a.g) * share, a.b + (b.b - a.b) * share, 1.0f};
}

// Newell's normal, pointing to the front (Layout's clockwise fronts).
Vec3 PolygonNormal(const PreviewObject& object, uint32_t polygon)
{
    return NewellNormal(object.mesh.polygon(polygon), object.world);
}

Image Render(const PreviewObject& object, const ViewProjection& camera, const ViewProjection& drawn,
             const FrameRect& area, const Image& painting, const OcclusionIndex& index)
{
    const int width = painting.width(), height = painting.height();
    // In perspective the near cut is 1e-5 of the farthest finite eye depth, at least 1e-9: a
    // farthest z of 200 gives 0.002. Parallel views ignore it.
    double depth = 0;
    if (drawn.perspective())
        for (const auto& p : object.world) {
            const double z = drawn.toEye(ToVec(p))[2];
            if (std::isfinite(z)) depth = std::max(depth, z);
        }
    DepthRaster raster(drawn, area, width, height, std::max(1e-9, depth * 1e-5));
    // Polygons of fewer than 3 corners are skipped. The fan step k is passed as sub, so
    // corners[0], corners[sub] and corners[sub + 1] rebuild the triangle later.
    for (uint32_t p = 0; p < object.mesh.polygonCount(); ++p) {
        const auto corners = object.mesh.polygon(p);
        if (corners.size() < 3) continue;
        for (uint32_t k = 1; k + 1 < corners.size(); ++k)
            raster.triangle({drawn.toEye(ToVec(object.world[corners[0]])), drawn.toEye(ToVec(object.world[corners[k]])),
                             drawn.toEye(ToVec(object.world[corners[k + 1]]))},
                            p, k);
    }

    Image image(width, height, kBackground);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const DepthRaster::Sample& s = raster.at(x, y);
            if (s.tag == DepthRaster::kEmpty) continue;
            const auto corners = object.mesh.polygon(s.tag);
            const uint32_t ids[3] = {corners[0], corners[s.sub], corners[s.sub + 1]};
            // The weights are perspective-correct and relative to those three corners, so the same
            // sums give both the surface point and its UV.
            Vec3 spot{0, 0, 0};
            double u = 0, v = 0;
            for (int i = 0; i < 3; ++i) {
                for (int k = 0; k < 3; ++k) spot[k] += s.weights[i] * object.world[ids[i]][k];
                u += s.weights[i] * object.uvs[ids[i]][0];
                v += s.weights[i] * object.uvs[ids[i]][1];
            }
            Color c = SamplePainting(painting, u, v);
            c.a = 1.0f;
            // The order decides the tint. A point behind the camera or outside its frame is tinted
            // as outside before any other test. Facing away is checked before hidden.
            if (!index.inFront(spot) || !index.inFrame(spot)) {
                c = Mix(c, kOutsideTint, kTintShare);
            } else {
                // A dot product of zero or less with the direction to the camera counts as facing
                // away, and that includes edge-on polygons.
                const Vec3 n = PolygonNormal(object, s.tag), toward = camera.towardEye(spot);
                if (n[0] * toward[0] + n[1] * toward[1] + n[2] * toward[2] <= 0)
                    c = Mix(c, kFacingAwayTint, kTintShare);
                else if (index.hidden(spot, {0, OwnPolygons::kNone, s.tag}))
                    c = Mix(c, kHiddenTint, kTintShare);
            }
            image.set(x, y, c);
        }
    return image;
}

}  // namespace

Image CameraPreview(const PreviewObject& object, const ViewProjection& camera, const Image& painting,
                    const OcclusionIndex& index)
{
    // Drawn and tested through the same camera, over its frame, so visible pixels land where the
    // painting's pixels are.
    return Render(object, camera, camera, camera.frame(), painting, index);
}

Image OtherViewPreview(const PreviewObject& object, const ViewProjection& camera, const ViewProjection& from,
                       const Image& painting, const OcclusionIndex& index)
{
    // Drawn through `from`, but the tint tests still use `camera`.
    Image image = Render(object, camera, from, from.frame(), painting, index);
    // The legend, smaller on small pictures.
    const int scale = image.width() >= 640 ? 2 : 1;
    const int row = 10 * scale, swatch = 7 * scale;
    int y = 6 * scale;
    for (const auto& [tint, words] : {std::pair{kHiddenTint, "hidden from the camera"},
                                      std::pair{kFacingAwayTint, "facing away from the camera"},
                                      std::pair{kOutsideTint, "outside the camera's frame"}}) {
        image.rect(6 * scale, y, swatch, swatch, tint);
        image.text(6 * scale + swatch + 4 * scale, y, words, {0.95f, 0.95f, 0.95f, 1.0f}, scale);
        y += row;
    }
    return image;
}

ViewProjection PreviewEye(const ViewSetup& camera, const ViewProjection& cameraView,
                          std::span<const std::array<float, 3>> world, double degrees,
                          const std::optional<Vec3>& position, int width, int height)
{
    // Bounds use finite coordinates only. If no x is finite, low[0] stays above high[0], and the
    // centre stays at the origin with radius 1.
    Vec3 low{HUGE_VAL, HUGE_VAL, HUGE_VAL}, high{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (const auto& p : world)
        for (int k = 0; k < 3; ++k)
            if (std::isfinite(p[k])) {
                low[k] = std::min(low[k], static_cast<double>(p[k]));
                high[k] = std::max(high[k], static_cast<double>(p[k]));
            }
    Vec3 centre{0, 0, 0};
    double radius = 1;
    if (low[0] <= high[0]) {
        centre = {(low[0] + high[0]) / 2, (low[1] + high[1]) / 2, (low[2] + high[2]) / 2};
        // The radius is half the box's diagonal: a 2 x 2 x 1 box gives 3 / 2 = 1.5.
        radius = std::max(1e-9, std::sqrt((high[0] - low[0]) * (high[0] - low[0]) + (high[1] - low[1]) * (high[1] - low[1]) +
                                          (high[2] - low[2]) * (high[2] - low[2])) / 2);
    }
    double fov = 50;
    Vec3 eye;
    // A perspective camera gives the start point and field. A parallel one gets field 50 and a
    // distance radius / sin 25° * 1.1, about 3.9 for radius 1.5.
    if (cameraView.perspective()) {
        eye = cameraView.origin();
        fov = camera.type == standin::kViewCamera ? camera.camera.fov : camera.eye.fov;
    } else {
        // Far enough back on the view's axis for the object to fill the field.
        const double distance = radius / std::sin(fov / 2 * std::numbers::pi / 180) * 1.1;
        const Vec3& f = cameraView.basis().forward;
        eye = {centre[0] - f[0] * distance, centre[1] - f[1] * distance, centre[2] - f[2] * distance};
    }
    // A given position replaces the turn. Otherwise the offset from the centre turns in x and z
    // while y stays: at 90° an offset (1, y, 0) becomes (0, y, -1).
    if (position) {
        eye = *position;
    } else {
        // Turned about the vertical through the centre, as a heading turns.
        const double a = degrees * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
        const Vec3 d{eye[0] - centre[0], eye[1] - centre[1], eye[2] - centre[2]};
        eye = {centre[0] + d[0] * c + d[2] * s, eye[1], centre[2] - d[0] * s + d[2] * c};
    }
    // Past 1.2 radii the half-angle asin(1.1 r / L) fits the bounds, and its tangent is scaled by
    // the aspect ratio when the picture is wider than tall. For r 1, L 5 and 1920 x 1080 that
    // gives about 43.7°. Fields are capped at 150°.
    const Vec3 look{centre[0] - eye[0], centre[1] - eye[1], centre[2] - eye[2]};
    const double length = std::sqrt(look[0] * look[0] + look[1] * look[1] + look[2] * look[2]);
    // Wide enough for the whole object, whose bounds may stick out of a
    // narrow camera's field once seen from the side.
    if (length > radius * 1.2)
        fov = std::max(fov, 2 * std::atan(std::tan(std::asin(radius * 1.1 / length)) *
                                          std::max(1.0, static_cast<double>(width) / height)) *
                                180 / std::numbers::pi);
    fov = std::min(fov, 150.0);
    ViewSetup setup;
    setup.type = standin::kViewPerspective;
    setup.width = width;
    setup.height = height;
    setup.eye.position = eye;
    setup.eye.fov = fov;
    // An eye exactly at the centre keeps the default rotation. The clamp keeps rounding from
    // pushing asin's argument past ±1.
    if (length > 0) {
        // forward = (sin h cos p, -sin p, cos h cos p)
        setup.eye.rotation.heading = std::atan2(look[0], look[2]) * 180 / std::numbers::pi;
        setup.eye.rotation.pitch = std::asin(std::clamp(-look[1] / length, -1.0, 1.0)) * 180 / std::numbers::pi;
    }
    return ViewProjection(setup);
}

}  // namespace viewport_uv
