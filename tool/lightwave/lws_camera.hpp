// A LightWave camera as the tool's eye: the field of view from the zoom
// factor, and heading, pitch and bank back out of a world matrix.
#pragma once

#include "lightwave/lws_scene.hpp"

#include <string>

namespace viewport_uv::lws {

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
