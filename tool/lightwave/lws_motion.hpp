// Where a scene's items are at a time: each channel's value, heading and
// pitch aimed at a target, and the item's world matrix through its parents.
#pragma once

#include "lightwave/lws_scene.hpp"

namespace viewport_uv::lws {

// An item's own motion at a time, relative to its parent: position, heading,
// pitch and bank (radians; aimed at the target where the item has one) and
// scale. Its matrix is T(position) R S T(-pivot).
struct Placement {
    Vec3 position{0, 0, 0};
    Vec3 rotation{0, 0, 0};
    Vec3 scale{1, 1, 1};
};

// Throw Error "file:N: item: what" naming the item (or the parent or target)
// that has a problem, a missing or looping parent or target, or a key whose
// value at the time can't be computed (line N is that key's).
Placement ItemPlacement(const Scene& scene, size_t item, double time);
// M = M_parent * T(position) * R(heading, pitch, bank) * S(scale) * T(-pivot).
Matrix34 WorldMatrix(const Scene& scene, size_t item, double time);
// The same without the item's own motion and pivot: its parent's world
// matrix, or the identity.
Matrix34 ParentMatrix(const Scene& scene, size_t item, double time);

// An envelope's value at the time; a value that can't be computed is refused
// with a line naming the item, what the envelope drives, and the key.
double EnvelopeValue(const Scene& scene, const Item& item, const Envelope& envelope, const std::string& what,
                     double time);

}  // namespace viewport_uv::lws
