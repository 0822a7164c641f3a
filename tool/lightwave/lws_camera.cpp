/*
 * Turns a parsed LightWave scene's camera into what a viewer needs: which camera item renders, its
 * lens at a given time, the fields of view that lens gives, and heading, pitch and bank from a
 * world matrix. RenderCamera picks the item index that Lens then reads, and HorizontalFov and
 * VerticalFov take the lens that Lens returns. EyeFromMatrix reports a problem through why instead
 * of throwing. It returns a default pose when the matrix has unequal scale, shear or a mirror.
 */
#include "lightwave/lws_camera.hpp"

#include "common/error.hpp"
#include "lightwave/lws_motion.hpp"

#include <cmath>
#include <numbers>
#include <vector>

namespace viewport_uv::lws {

namespace {
constexpr double kDegrees = 180.0 / std::numbers::pi;
}

size_t RenderCamera(const Scene& scene, const std::optional<std::string>& name)
{
    // cameras holds the item indices of camera items in scene order, and names collects their
    // quoted names for the messages.
    std::vector<size_t> cameras;
    std::string names;
    for (size_t i = 0; i < scene.items.size(); ++i) {
        if (scene.items[i].type != ItemType::Camera) continue;
        cameras.push_back(i);
        names += (names.empty() ? "\"" : ", \"") + scene.items[i].name + "\"";
    }
    const std::string file = scene.file.string();
    if (cameras.empty()) throw Error(file + ": the scene has no camera");
    if (name) {
        // A given name overrides CurrentCamera, and the first camera of that name wins.
        for (size_t i : cameras)
            if (scene.items[i].name == *name) return i;
        throw Error(file + ": --camera \"" + *name + "\": no camera of that name; the scene's cameras are " + names);
    }
    // CurrentCamera counts cameras only, from 0. For example, with items light, camera A, object,
    // camera B, CurrentCamera 1 gives item 3.
    if (scene.currentCamera < 0 || static_cast<size_t>(scene.currentCamera) >= cameras.size())
        throw Error(file + ":" + std::to_string(scene.currentCameraLine) + ": CurrentCamera " + std::to_string(scene.currentCamera) + ": the scene has " +
                    std::to_string(cameras.size()) + " camera" + (cameras.size() == 1 ? "" : "s") +
                    " (counted from 0): " + names);
    return cameras[static_cast<size_t>(scene.currentCamera)];
}

CameraLens Lens(const Scene& scene, size_t camera, double time)
{
    const Item& item = scene.items[camera];
    if (!item.problem.what.empty()) throw Error(ItemError(scene, item, item.problem.what, item.problem.line));
    CameraLens lens;
    // An envelope's value at time takes the place of the constant zoom. The negated test below
    // also refuses NaN.
    lens.zoom = item.zoomEnvelope ? EnvelopeValue(scene, item, *item.zoomEnvelope, "ZoomFactor", time) : item.zoom;
    if (!(lens.zoom > 0))
        throw Error(ItemError(scene, item, "zoom factor " + std::to_string(lens.zoom) +
                                               " at this frame; it should be above 0", item.zoomLine));
    // The camera's own size and aspect come before the scene's. UseGlobalResolution replaces both
    // with the global ones, so a missing global aspect falls back to 1 below even when the camera
    // has its own.
    std::optional<std::array<int, 2>> size = item.frameSize ? item.frameSize : scene.sceneFrameSize;
    std::optional<double> aspect = item.pixelAspect ? item.pixelAspect : scene.scenePixelAspect;
    if (item.useGlobalResolution) {
        if (!scene.globalFrameSize)
            throw Error(ItemError(scene, item, "UseGlobalResolution is set but the scene has no GlobalFrameSize"));
        size = scene.globalFrameSize;
        aspect = scene.globalPixelAspect;
    }
    if (!size) throw Error(ItemError(scene, item, "no FrameSize for the camera"));
    lens.frameWidth = (*size)[0];
    lens.frameHeight = (*size)[1];
    lens.pixelAspect = aspect.value_or(1.0);
    if (!(lens.pixelAspect > 0))
        throw Error(ItemError(scene, item, "pixel aspect " + std::to_string(lens.pixelAspect) + " should be above 0"));
    return lens;
}

double HorizontalFov(const CameraLens& lens)
{
    // For example, 640×480 with pixel aspect 1 and zoom 3.2 gives aspect 1.333. atan(0.4167) is
    // 22.62°, so the result is 45.24°. VerticalFov gives 2·atan(1/3.2) = 34.71° for the same lens.
    const double aspect = lens.frameWidth * lens.pixelAspect / lens.frameHeight;
    return 2.0 * std::atan(aspect / lens.zoom) * kDegrees;
}

double VerticalFov(const CameraLens& lens) { return 2.0 * std::atan(1.0 / lens.zoom) * kDegrees; }

EyePose EyeFromMatrix(const Matrix34& m, std::string& why)
{
    why.clear();
    Vec3 axis[3];
    double length[3];
    // Column c is the world direction of local axis c, scaled by the item's scale.
    for (int c = 0; c < 3; ++c) {
        axis[c] = {m[0][c], m[1][c], m[2][c]};
        length[c] = std::sqrt(axis[c][0] * axis[c][0] + axis[c][1] * axis[c][1] + axis[c][2] * axis[c][2]);
    }
    auto dot = [](const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const double scale = length[0];
    // The tolerances are relative: lengths must agree within 1e-9 of scale, and dot products must
    // be within 1e-9 of scale squared.
    constexpr double tolerance = 1e-9;
    if (!(scale > 0) || std::abs(length[1] - scale) > tolerance * scale || std::abs(length[2] - scale) > tolerance * scale)
        why = "its world scale is not the same on all axes";
    else if (std::abs(dot(axis[0], axis[1])) > tolerance * scale * scale ||
             std::abs(dot(axis[0], axis[2])) > tolerance * scale * scale ||
             std::abs(dot(axis[1], axis[2])) > tolerance * scale * scale)
        why = "its world transform is sheared";
    else {
        const Vec3& x = axis[0];
        const Vec3& y = axis[1];
        const Vec3& z = axis[2];
        // The determinant of the three axes; a negative value means a mirrored frame.
        const double det = x[0] * (y[1] * z[2] - y[2] * z[1]) - x[1] * (y[0] * z[2] - y[2] * z[0]) +
                           x[2] * (y[0] * z[1] - y[1] * z[0]);
        if (det < 0) why = "its world transform is mirrored";
    }
    if (!why.empty()) return {};

    // R = Ry(h) Rx(p) Rz(b): forward (column z) = (cos p sin h, -sin p, cos p cos h),
    // row y = (cos p sin b, cos p cos b, -sin p).
    EyePose pose;
    pose.position = {m[0][3], m[1][3], m[2][3]};
    // Dividing by scale leaves a pure rotation. For example, a forward column of (1,0,0) gives
    // pitch 0 and heading 90°.
    const double fx = m[0][2] / scale, fy = m[1][2] / scale, fz = m[2][2] / scale;
    const double flat = std::hypot(fx, fz);
    const double pitch = std::atan2(-fy, flat);
    double heading, bank;
    // flat is cos p. Near 0, heading and bank can't be told apart.
    if (flat > 1e-12) {
        heading = std::atan2(fx, fz);
        bank = std::atan2(m[1][0] / scale, m[1][1] / scale);
    } else {
        // Straight up or down: heading and bank turn about the same axis; all in heading.
        bank = 0;
        heading = std::atan2(-m[2][0] / scale, m[0][0] / scale);
    }
    // + 0.0 turns a -0 into 0 for the scene text.
    pose.rotation = {heading * kDegrees + 0.0, pitch * kDegrees + 0.0, bank * kDegrees + 0.0};
    return pose;
}

}  // namespace viewport_uv::lws
