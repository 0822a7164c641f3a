// The matrix maths of LightWave items: heading, pitch and bank as a rotation,
// 3 x 4 matrices (a linear part and a translation) and their products.
// Left-handed axes, column vectors: world = M * [point, 1].
#pragma once

#include <array>
#include <optional>

namespace viewport_uv::lws {

using Vec3 = std::array<double, 3>;
using Matrix3 = std::array<std::array<double, 3>, 3>;
// Rows of a 3 x 4 matrix: world = M * [point, 1].
using Matrix34 = std::array<std::array<double, 4>, 3>;

inline constexpr Matrix34 kIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

// Ry(heading) * Rx(pitch) * Rz(bank), angles in radians.
Matrix3 Rotation(double heading, double pitch, double bank);

// T(position) * R(heading, pitch, bank) * S(scale) * T(-pivot).
Matrix34 Compose(const Vec3& position, const Vec3& hpb, const Vec3& scale, const Vec3& pivot);

Matrix34 Multiply(const Matrix34& a, const Matrix34& b);

// M * [point, 1].
Vec3 Apply(const Matrix34& m, const Vec3& point);

// The linear part's inverse times a direction; empty when the linear part
// has no inverse (a zero scale somewhere up the chain).
std::optional<Vec3> SolveLinear(const Matrix34& m, const Vec3& direction);

// The heading and pitch (radians) that turn +Z toward the direction:
// heading = atan2(x, z), pitch = -atan2(y, sqrt(x^2 + z^2)).
std::array<double, 2> AimAngles(const Vec3& direction);

}  // namespace viewport_uv::lws
