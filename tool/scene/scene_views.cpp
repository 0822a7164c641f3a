/*
 * Places scene items in the world and projects world points into viewport 0's window pixels for
 * the orthographic, perspective and camera views. Transform::apply and applyToPoints share one
 * path: subtract the pivot, scale, rotate, move, then apply the optional parent matrix.
 * ViewProjection's constructor works out the eye origin, basis, focal length and frame centre
 * once, and the header's inline toEye and eyeToWindow use them for every point. ShowView copies a
 * projection into the host so the host's project callback works independently of the caller's
 * object.
 */
#include "scene/scene_views.hpp"

#include <cmath>
#include <numbers>

namespace viewport_uv {

namespace {

double Radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// A rotation's cosines and sines, worked out once for many points.
struct Turn {
    double cb, sb, cp, sp, ch, sh;
};

// Six trig calls done once, so applyToPoints reuses them for every point instead of recomputing
// per point.
Turn TurnOf(const Rotation& r)
{
    return {std::cos(Radians(r.bank)),  std::sin(Radians(r.bank)),    std::cos(Radians(r.pitch)),
            std::sin(Radians(r.pitch)), std::cos(Radians(r.heading)), std::sin(Radians(r.heading))};
}

// Ry(h) * Rx(p) * Rz(b) applied to v.
Vec3 Rotate(const Turn& t, const Vec3& v)
{
    // Bank turns in the XY plane; bank 90 sends (1,0,0) to (0,1,0).
    const Vec3 b{v[0] * t.cb - v[1] * t.sb, v[0] * t.sb + v[1] * t.cb, v[2]};
    const Vec3 p{b[0], b[1] * t.cp - b[2] * t.sp, b[1] * t.sp + b[2] * t.cp};
    // Heading turns in the ZX plane; with heading 90, ch=0 and sh=1, so (0,0,1) becomes (1,0,0).
    return {p[0] * t.ch + p[2] * t.sh, p[1], -p[0] * t.sh + p[2] * t.ch};
}

Vec3 Rotate(const Rotation& r, const Vec3& v) { return Rotate(TurnOf(r), v); }

Vec3 Apply(const Transform& transform, const Turn& turn, const Vec3& local)
{
    const Vec3& pivot = transform.pivot;
    const Vec3& scale = transform.scale;
    const Vec3& position = transform.position;
    // The pivot is subtracted before scaling, so scale and rotation act about the pivot rather
    // than the item's origin.
    const Vec3 r = Rotate(turn, {(local[0] - pivot[0]) * scale[0], (local[1] - pivot[1]) * scale[1],
                                 (local[2] - pivot[2]) * scale[2]});
    const Vec3 p{r[0] + position[0], r[1] + position[1], r[2] + position[2]};
    if (!transform.parent) return p;
    const Matrix34& m = *transform.parent;
    Vec3 w;
    // Column 3 of each parent row is the translation, added as if the point carried a fourth
    // coordinate of 1.
    for (int i = 0; i < 3; ++i) w[i] = m[i][0] * p[0] + m[i][1] * p[1] + m[i][2] * p[2] + m[i][3];
    return w;
}

struct NamedView {
    int type;
    std::string_view name;
};
constexpr NamedView kViews[] = {
    {standin::kViewTop, "top"},     {standin::kViewBottom, "bottom"}, {standin::kViewBack, "back"},
    {standin::kViewFront, "front"}, {standin::kViewRight, "right"},   {standin::kViewLeft, "left"},
    {standin::kViewPerspective, "perspective"}, {standin::kViewCamera, "camera"},
};

}  // namespace

Basis RotationBasis(const Rotation& rotation)
{
    // The images of the unit axes are the columns of the rotation, which toEye dots against.
    return {Rotate(rotation, {1, 0, 0}), Rotate(rotation, {0, 1, 0}), Rotate(rotation, {0, 0, 1})};
}

Vec3 Transform::apply(const Vec3& local) const { return Apply(*this, TurnOf(rotation), local); }

void Transform::applyToPoints(std::span<const float> local, std::span<std::array<float, 3>> world) const
{
    const Turn turn = TurnOf(rotation);
    // The loop is sized by world, so local must hold at least 3 * world.size() floats.
    for (size_t n = 0; n < world.size(); ++n) {
        const Vec3 w = Apply(*this, turn, {local[3 * n], local[3 * n + 1], local[3 * n + 2]});
        world[n] = {static_cast<float>(w[0]), static_cast<float>(w[1]), static_cast<float>(w[2])};
    }
}

FrameRect FitRenderFrame(int viewportWidth, int viewportHeight, int frameWidth, int frameHeight)
{
    double aspect = static_cast<double>(frameWidth) / static_cast<double>(frameHeight);
    // A zero frameHeight gives an infinite or NaN aspect, and a negative size gives a negative
    // one; each falls back to a square.
    if (!(aspect > 0.0 && std::isfinite(aspect))) aspect = 1.0;
    const double w = viewportWidth, h = viewportHeight;
    // Viewport 800x600 and frame 640x480: aspect 1.333, so the rect is {0, 0, 800, 600}; frame
    // 480x640 (aspect 0.75) gives {175, 0, 450, 600}.
    if (aspect >= 1.0) return {0.0, (h - w / aspect) / 2.0, w, w / aspect};
    return {(w - h * aspect) / 2.0, 0.0, h * aspect, h};
}

// Relies on every orthographic type lying in the contiguous range from kViewTop to kViewLeft.
bool IsOrthographic(int viewType) { return viewType >= standin::kViewTop && viewType <= standin::kViewLeft; }

bool IsKnownView(int viewType) { return !ViewTypeName(viewType).empty(); }

std::string_view ViewTypeName(int viewType)
{
    for (const NamedView& v : kViews)
        if (v.type == viewType) return v.name;
    return {};
}

int ViewTypeFromName(std::string_view name)
{
    for (const NamedView& v : kViews)
        if (v.name == name) return v.type;
    return 0;
}

Rotation OrthographicRotation(int viewType)
{
    switch (viewType) {
    // Pitch +90 turns +Z into -Y, so the top view looks down.
    case standin::kViewTop: return {0, 90, 0};
    case standin::kViewBottom: return {0, -90, 0};
    case standin::kViewBack: return {180, 0, 0};
    case standin::kViewRight: return {-90, 0, 0};
    case standin::kViewLeft: return {90, 0, 0};
    // Front, and any other type, gets the identity and looks along +Z.
    default: return {};
    }
}

ViewProjection::ViewProjection(const ViewSetup& setup) : setup_(setup)
{
    const double w = setup.width, h = setup.height;
    frame_ = {0.0, 0.0, w, h};
    if (IsOrthographic(setup.type)) {
        perspective_ = false;
        origin_ = setup.center;
        basis_ = RotationBasis(OrthographicRotation(setup.type));
        focal_ = setup.zoom;
    } else {
        const Eye& eye = setup.type == standin::kViewCamera ? setup.camera : setup.eye;
        // Only the camera view narrows the frame; with an 800-wide frame and fov 50, focal is 400
        // / tan(25°), about 858 pixels.
        if (setup.type == standin::kViewCamera)
            frame_ = FitRenderFrame(setup.width, setup.height, setup.frameWidth, setup.frameHeight);
        origin_ = eye.position;
        basis_ = RotationBasis(eye.rotation);
        // The field of view spans the frame's width; pixels are square.
        focal_ = frame_.width / 2.0 / std::tan(Radians(eye.fov) / 2.0);
    }
    // The projection centre is the frame's centre, so a camera view centres on the render frame,
    // not the viewport.
    centerX_ = frame_.left + frame_.width / 2.0;
    centerY_ = frame_.top + frame_.height / 2.0;
}

void ShowView(standin::Host& host, const ViewProjection& view, int frameWidth, int frameHeight)
{
    host.viewport.width = view.width();
    host.viewport.height = view.height();
    host.viewport.type = view.type();
    host.frameWidth = frameWidth;
    host.frameHeight = frameHeight;
    // The lambda captures a copy of view, so project stays usable after the caller's
    // ViewProjection goes away.
    host.viewport.project = [view](const double world[3], double window[3]) {
        const Vec3 w = view.project({world[0], world[1], world[2]});
        window[0] = w[0];
        window[1] = w[1];
        window[2] = w[2];
    };
}

}  // namespace viewport_uv
