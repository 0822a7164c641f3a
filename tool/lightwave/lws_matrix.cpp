/*
 * Implements the matrix helpers: heading, pitch and bank as Ry * Rx * Rz, composition of position,
 * rotation, scale and pivot into a 3 x 4 matrix, and product and point transform with an implied
 * bottom row 0 0 0 1. It also inverts the linear part by Cramer's rule and gives the heading and
 * pitch that aim +Z along a direction.
 */
#include "lightwave/lws_matrix.hpp"

#include <cmath>

namespace viewport_uv::lws {

Matrix3 Rotation(double h, double p, double b)
{
    const double ch = std::cos(h), sh = std::sin(h), cp = std::cos(p), sp = std::sin(p), cb = std::cos(b),
                 sb = std::sin(b);
    return {{{ch * cb + sh * sp * sb, -ch * sb + sh * sp * cb, sh * cp},
             {cp * sb, cp * cb, -sp},
             {-sh * cb + ch * sp * sb, sh * sb + ch * sp * cb, ch * cp}}};
}

Matrix34 Compose(const Vec3& position, const Vec3& hpb, const Vec3& scale, const Vec3& pivot)
{
    const Matrix3 r = Rotation(hpb[0], hpb[1], hpb[2]);
    Matrix34 m{};
    for (int row = 0; row < 3; ++row) {
        double t = position[row];
        for (int c = 0; c < 3; ++c) {
            // Column c carries scale[c]. The translation subtracts (R * S) * pivot, so the pivot
            // lands on the position; with no rotation, scale 2 and pivot (1, 0, 0), x = position -
            // 2.
            m[row][c] = r[row][c] * scale[c];
            t -= m[row][c] * pivot[c];
        }
        m[row][3] = t;
    }
    return m;
}

Matrix34 Multiply(const Matrix34& a, const Matrix34& b)
{
    Matrix34 m{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Only the translation column adds a's own translation; b's linear columns are
            // directions.
            double v = c == 3 ? a[r][3] : 0.0;
            for (int k = 0; k < 3; ++k) v += a[r][k] * b[k][c];
            m[r][c] = v;
        }
    }
    return m;
}

Vec3 Apply(const Matrix34& m, const Vec3& p)
{
    Vec3 out{};
    for (int r = 0; r < 3; ++r) out[r] = m[r][0] * p[0] + m[r][1] * p[1] + m[r][2] * p[2] + m[r][3];
    return out;
}

std::optional<Vec3> SolveLinear(const Matrix34& m, const Vec3& d)
{
    // Cramer's rule: x_i = det(A with column i replaced by d) / det(A).
    auto det = [](const Vec3& a, const Vec3& b, const Vec3& c) {
        return a[0] * (b[1] * c[2] - b[2] * c[1]) - b[0] * (a[1] * c[2] - a[2] * c[1]) +
               c[0] * (a[1] * b[2] - a[2] * b[1]);
    };
    const Vec3 c0{m[0][0], m[1][0], m[2][0]}, c1{m[0][1], m[1][1], m[2][1]}, c2{m[0][2], m[1][2], m[2][2]};
    const double whole = det(c0, c1, c2);
    // A zero, NaN or infinite determinant gives no answer.
    if (!(std::abs(whole) > 0) || !std::isfinite(whole)) return std::nullopt;
    return Vec3{det(d, c1, c2) / whole, det(c0, d, c2) / whole, det(c0, c1, d) / whole};
}

std::array<double, 2> AimAngles(const Vec3& d)
{
    // Example: direction (1, 0, 1) gives heading pi/4 and pitch 0. Upward y gives a negative
    // pitch.
    return {std::atan2(d[0], d[2]), -std::atan2(d[1], std::hypot(d[0], d[2]))};
}

}  // namespace viewport_uv::lws
