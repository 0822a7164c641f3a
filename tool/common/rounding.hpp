// Rounding half away from zero that gives the same answer on every
// platform: MinGW-w64's round, lround and llround (and lroundf) add a half
// before they cut, so one step below a half, 0.49999999999999994, became 1
// in the Windows build and 0 on Linux.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace viewport_uv {

// As std::round: the whole part and the fraction of a double are exact.
inline double RoundHalfAway(double v)
{
    const double whole = std::trunc(v);
    return std::abs(v - whole) >= 0.5 ? whole + std::copysign(1.0, v) : whole;
}

// As std::lround and std::llround, for values in the result's range. The
// conversion cuts toward zero, as trunc does, without trunc's call (the
// baseline x86-64 has no instruction for it); the fraction is exact. No
// branch: which way a fraction goes is a coin toss to the processor.
template <typename Integer>
inline Integer RoundToInteger(double v)
{
    const Integer whole = static_cast<Integer>(v);
    const double fraction = v - static_cast<double>(whole);
    return whole + static_cast<Integer>(fraction >= 0.5) - static_cast<Integer>(fraction <= -0.5);
}
inline long RoundToLong(double v) { return RoundToInteger<long>(v); }
inline long long RoundToLongLong(double v) { return RoundToInteger<long long>(v); }

// The float next below (above) one that isn't NaN, as std::nextafter
// toward -inf (+inf) gives it, without the library call (a million
// polygons' bounds are rounded outward with these).
inline float FloatBelow(float f)
{
    if (f == 0.0f) return -std::numeric_limits<float>::denorm_min();
    if (f == -std::numeric_limits<float>::infinity()) return f;
    const auto bits = std::bit_cast<uint32_t>(f);
    return std::bit_cast<float>(f > 0.0f ? bits - 1 : bits + 1);
}
inline float FloatAbove(float f)
{
    if (f == 0.0f) return std::numeric_limits<float>::denorm_min();
    if (f == std::numeric_limits<float>::infinity()) return f;
    const auto bits = std::bit_cast<uint32_t>(f);
    return std::bit_cast<float>(f > 0.0f ? bits + 1 : bits - 1);
}

}  // namespace viewport_uv
