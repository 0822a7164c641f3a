// How a Layout viewport draws the scene: object transforms, the eye of each
// view type, and the projection from world positions to window pixels that
// the viewport service's `project` hands out.
//
// Axes are Layout's: left-handed, +X right, +Y up, +Z forward (away from the
// viewer in the front view). Rotations are heading, pitch and bank in degrees;
// a rotated frame is Ry(heading) * Rx(pitch) * Rz(bank), so bank is applied
// first and heading last. Heading +90 turns +Z into +X, pitch +90 turns +Z
// into -Y (nose down), bank +90 turns +X into +Y.
#pragma once

#include "host.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <string_view>

namespace viewport_uv {

using Vec3 = std::array<double, 3>;

struct Rotation {
    double heading = 0.0, pitch = 0.0, bank = 0.0;  // degrees
};

// Columns of a rotated frame, in world coordinates.
struct Basis {
    Vec3 right{1, 0, 0}, up{0, 1, 0}, forward{0, 0, 1};
};
Basis RotationBasis(const Rotation& rotation);

// Rows of a 3 x 4 matrix: world = M * [point, 1].
using Matrix34 = std::array<std::array<double, 4>, 3>;

// Scale, then rotate, then move: world = position + R * (scale * local).
// Items of a LightWave scene also turn about a pivot and hang from parents:
// world = parent * (position + R * (scale * (local - pivot))).
struct Transform {
    Vec3 position{0, 0, 0};
    Rotation rotation;
    Vec3 scale{1, 1, 1};
    Vec3 pivot{0, 0, 0};
    std::optional<Matrix34> parent;
    Vec3 apply(const Vec3& local) const;
    // apply() for each point (x, y, z after one another in `local`) into
    // `world` as floats: the rotation worked out once, the same results.
    void applyToPoints(std::span<const float> local, std::span<std::array<float, 3>> world) const;
};

// An eye: where it stands, which way it looks (its +Z), and its horizontal
// field of view in degrees. The camera's field of view spans the render
// frame's width; a perspective viewport's spans the viewport's width.
struct Eye {
    Vec3 position{0, 0, 0};
    Rotation rotation;
    double fov = 50.0;
};

// The render frame inside the viewport, in window pixels. For plain views it
// is the whole viewport.
struct FrameRect {
    double left = 0, top = 0, width = 0, height = 0;
};

// A camera view fits the render frame into the viewport by the render aspect
// alone: 1 or wider spans the full width centred vertically, narrower spans
// the full height centred horizontally. A frame with no usable aspect is
// fitted as a square.
FrameRect FitRenderFrame(int viewportWidth, int viewportHeight, int frameWidth, int frameHeight);

// Everything that decides what viewport 0 shows.
struct ViewSetup {
    int type = standin::kViewCamera;
    int width = 800, height = 600;      // viewport 0, pixels
    Eye camera;                          // the scene's camera (type 9)
    int frameWidth = 640, frameHeight = 480;
    Eye eye;                             // the perspective view's own eye (type 7)
    Vec3 center{0, 0, 0};                // orthographic views (1 to 6)
    double zoom = 100.0;                 // orthographic pixels per world unit
};

bool IsOrthographic(int viewType);
bool IsKnownView(int viewType);
// "top", ..., "camera"; empty for an unknown type.
std::string_view ViewTypeName(int viewType);
// 0 for an unknown name.
int ViewTypeFromName(std::string_view name);
// Which way an orthographic view looks: top looks down -Y with +Z up on
// screen, front looks along +Z with +Y up, and so on.
Rotation OrthographicRotation(int viewType);

class ViewProjection {
public:
    explicit ViewProjection(const ViewSetup& setup);

    // World to eye coordinates: x right, y up, z the distance along the view.
    Vec3 toEye(const Vec3& world) const;
    // Eye to window: x right, y down in pixels from viewport 0's top-left; z
    // is the eye depth. Perspective views divide by depth as a homogeneous
    // projection does, with no clipping: a point behind the eye lands where
    // its mirror image through the eye would, and one in the eye's plane gets
    // infinite or NaN coordinates.
    Vec3 eyeToWindow(const Vec3& eye) const;
    Vec3 project(const Vec3& world) const { return eyeToWindow(toEye(world)); }

    bool perspective() const { return perspective_; }
    int width() const { return setup_.width; }
    int height() const { return setup_.height; }
    int type() const { return setup_.type; }
    // The render frame (camera view) or the whole viewport.
    const FrameRect& frame() const { return frame_; }
    // Direction from a world point toward the eye, for shading.
    Vec3 towardEye(const Vec3& world) const;
    // Where the eye stands (perspective) or the view's centre (orthographic),
    // and its axes in world coordinates.
    const Vec3& origin() const { return origin_; }
    const Basis& basis() const { return basis_; }

private:
    ViewSetup setup_;
    Vec3 origin_{};
    Basis basis_;
    bool perspective_ = true;
    double focal_ = 1.0;  // pixels per unit of x / z (perspective) or per world unit
    double centerX_ = 0, centerY_ = 0;
    FrameRect frame_;
};

// The three below run for every pixel and texel of the pictures and the
// bake: here, so that they are inlined.
inline Vec3 ViewProjection::toEye(const Vec3& world) const
{
    const Vec3 d{world[0] - origin_[0], world[1] - origin_[1], world[2] - origin_[2]};
    return {d[0] * basis_.right[0] + d[1] * basis_.right[1] + d[2] * basis_.right[2],
            d[0] * basis_.up[0] + d[1] * basis_.up[1] + d[2] * basis_.up[2],
            d[0] * basis_.forward[0] + d[1] * basis_.forward[1] + d[2] * basis_.forward[2]};
}

inline Vec3 ViewProjection::eyeToWindow(const Vec3& eye) const
{
    if (!perspective_) return {centerX_ + focal_ * eye[0], centerY_ - focal_ * eye[1], eye[2]};
    return {centerX_ + focal_ * eye[0] / eye[2], centerY_ - focal_ * eye[1] / eye[2], eye[2]};
}

inline Vec3 ViewProjection::towardEye(const Vec3& world) const
{
    if (!perspective_) return {-basis_.forward[0], -basis_.forward[1], -basis_.forward[2]};
    const Vec3 d{origin_[0] - world[0], origin_[1] - world[1], origin_[2] - world[2]};
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (length == 0.0) return {-basis_.forward[0], -basis_.forward[1], -basis_.forward[2]};
    return {d[0] / length, d[1] / length, d[2] / length};
}

// Makes viewport 0 of the host show this view: its size, type and project.
void ShowView(standin::Host& host, const ViewProjection& view, int frameWidth, int frameHeight);

}  // namespace viewport_uv
