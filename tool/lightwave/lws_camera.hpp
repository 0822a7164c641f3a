// A LightWave camera as the tool's eye: which camera renders, its lens (zoom,
// frame size, pixel aspect) and field of view, and heading, pitch and bank
// back out of its world matrix.
#pragma once

#include "lightwave/lws_scene.hpp"

#include <optional>
#include <string>

namespace viewport_uv::lws {

// The camera called `name` if one is given, else the scene's CurrentCamera;
// its index in items. Throws Error listing the cameras there are.
size_t RenderCamera(const Scene& scene, const std::optional<std::string>& name = std::nullopt);

struct CameraLens {
    double zoom = 3.2;
    int frameWidth = 640, frameHeight = 480;
    double pixelAspect = 1;
};
// Zoom at the time, frame size and pixel aspect (global ones if the camera
// uses them). Throws Error naming the camera.
CameraLens Lens(const Scene& scene, size_t camera, double time);

// The zoom factor is the distance to a plane on which the image is 2 units
// high: tan(vertical / 2) = 1 / zoom, tan(horizontal / 2) = A / zoom with the
// frame aspect A = width * pixelAspect / height. Degrees.
double HorizontalFov(const CameraLens& lens);
double VerticalFov(const CameraLens& lens);

struct EyePose {
    Vec3 position{0, 0, 0};
    Vec3 rotation{0, 0, 0};  // heading, pitch, bank in degrees
};

// The eye at M * (0, 0, 0) looking along M's +Z. Empty `why` on success;
// else why the matrix is no rotation times a positive uniform scale
// (a camera scaled unevenly, or mirrored, by its own or a parent's scale).
EyePose EyeFromMatrix(const Matrix34& m, std::string& why);

}  // namespace viewport_uv::lws
