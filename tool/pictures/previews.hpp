// The painting on the object, drawn as a viewer shows it (unlit, the
// "viewport" map interpolated with perspective, the painting sampled
// bilinearly and clamped at its edges): once from the camera, where it must
// give the painting back wherever the object is seen, and once from another
// eye, where what the camera never saw is tinted: hidden, facing away from
// the camera, or outside its frame. Those are where the painting smears.
#pragma once

#include "common/mesh.hpp"
#include "pictures/raster.hpp"
#include "scene/scene_views.hpp"
#include "visibility/visibility.hpp"

#include <array>
#include <optional>
#include <span>

namespace viewport_uv {

struct PreviewObject {
    const Mesh& mesh;
    std::span<const std::array<float, 3>> world;
    const UVs& uvs;
};

// Tints over the painting where the camera did not see the surface.
extern const Color kHiddenTint, kFacingAwayTint, kOutsideTint;

// From viewport 0's view, pixel for pixel over the painting: the painting's
// size, spanning the render frame (camera view) or the viewport. `index` is
// made for `camera` with the object as its first occluder.
Image CameraPreview(const PreviewObject& object, const ViewProjection& camera, const Image& painting,
                    const OcclusionIndex& index);

// From `from` (a perspective view of its own), the painting's size, with a
// legend of the tints.
Image OtherViewPreview(const PreviewObject& object, const ViewProjection& camera, const ViewProjection& from,
                       const Image& painting, const OcclusionIndex& index);

// The second eye: `degrees` around the vertical axis through the object's
// centre (its bounds' middle) from the camera, at the camera's distance,
// looking at the centre; or standing at `position` if given. Its field is
// the camera's, widened when the object would not fit. A parallel
// viewport 0 gets an eye on its axis that fits the object in its field.
ViewProjection PreviewEye(const ViewSetup& camera, const ViewProjection& cameraView,
                          std::span<const std::array<float, 3>> world, double degrees,
                          const std::optional<Vec3>& position, int width, int height);

}  // namespace viewport_uv
