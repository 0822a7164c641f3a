// Rounding half away from zero that gives the same answer on every
// platform: MinGW-w64's round, lround and llround (and lroundf) add a half
// before they cut, so one step below a half, 0.49999999999999994, became 1
// in the Windows build and 0 on Linux.
#pragma once

#include <cmath>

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

}  // namespace viewport_uv
