// Any ints and any doubles into the camera-frame fit and the UV formula. The
// sanitizers catch undefined behaviour; the checks below must hold for every
// input, and abort with the input's numbers when one doesn't.
//
// Which window positions must give finite UVs: WindowToUV rounds x and y to
// float first, so a finite double beyond float range becomes an infinite
// float by that rounding, and its UV is infinite by design. The finiteness
// check therefore covers positions that are finite as floats: in a plain view
// each of them, in a camera view each whose exact UV lies well within float
// range, since there an infinite u or v may come from a true value that no
// float can hold (a position far outside a very thin camera frame, say).
#include "camera_frame.h"
#include "lwhost.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kCamera = LVVIEWT_CAMERA;

struct Input {
    int viewType, W, H, frameWidth, frameHeight;
    double x, y;
};

[[noreturn]] void Fail(const Input& in, const char* what, double got = 0.0, double want = 0.0)
{
    std::fprintf(stderr,
                 "camera_frame_fuzz: %s (got %.9g, want %.9g)\n"
                 "  type %d, viewport %d x %d, render %d x %d, window (%a, %a)\n",
                 what, got, want, in.viewType, in.W, in.H, in.frameWidth, in.frameHeight, in.x, in.y);
    std::abort();
}

// A double from the input: raw bits (NaN, infinities, subnormals, anything)
// or a position around the viewport, where most of the interesting rounding is.
double Position(FuzzedDataProvider& data, int side)
{
    switch (data.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return std::bit_cast<double>(data.ConsumeIntegral<uint64_t>());
    case 1: return static_cast<double>(std::bit_cast<float>(data.ConsumeIntegral<uint32_t>()));
    default: {
        const double span = 4.0 * (side == 0 ? 1.0 : std::fabs(static_cast<double>(side)));
        return data.ConsumeFloatingPointInRange<double>(-span, span);
    }
    }
}

bool SameBits(const CameraFrameFit& a, const CameraFrameFit& b)
{
    return std::bit_cast<uint32_t>(a.scaleX) == std::bit_cast<uint32_t>(b.scaleX) &&
           std::bit_cast<uint32_t>(a.offsetX) == std::bit_cast<uint32_t>(b.offsetX) &&
           std::bit_cast<uint32_t>(a.scaleY) == std::bit_cast<uint32_t>(b.scaleY) &&
           std::bit_cast<uint32_t>(a.offsetY) == std::bit_cast<uint32_t>(b.offsetY);
}

// One coordinate of the formula, q = (p - offset) / scale, as the double it
// would be without single-precision rounding of the difference and quotient.
// Checks that the float result is finite whenever that value fits a float
// with room to spare (or always, for a plain view: |p / W| <= |p| there), and
// that it is within single-precision rounding of it.
void CheckQuotient(const Input& in, const char* what, float result, float p, float offset,
                   float scale, bool flipped, bool plain)
{
    const double q = (static_cast<double>(p) - offset) / scale;
    const double want = flipped ? 1.0 - q : q;
    if (std::isnan(result)) Fail(in, what, result, want);
    if (plain && std::isfinite(p) && !std::isfinite(result)) Fail(in, what, result, want);
    if (!(std::fabs(q) < FLT_MAX / 2)) return;
    if (!std::isfinite(result)) Fail(in, what, result, want);
    // Two roundings for u, three for v (the 1 - q), each within half an ulp;
    // FLT_TRUE_MIN covers results in the subnormal range.
    const double bound = 0x1p-22 * (std::fabs(q) + (flipped ? 1.0 : 0.0)) + 4.0 * FLT_TRUE_MIN;
    if (std::fabs(result - want) > bound) Fail(in, what, result, want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    Input in{};
    const uint8_t kind = data.ConsumeIntegral<uint8_t>();
    in.viewType = kind < 160 ? kCamera : kind < 200 ? LVVIEWT_PERSPECTIVE : data.ConsumeIntegral<int>();
    in.W = data.ConsumeIntegral<int>();
    in.H = data.ConsumeIntegral<int>();
    in.frameWidth = data.ConsumeIntegral<int>();
    in.frameHeight = data.ConsumeIntegral<int>();
    in.x = Position(data, in.W);
    in.y = Position(data, in.H);

    CameraFrameFit fit;
    const int use = ComputeCameraFrameFit(in.viewType, in.W, in.H, in.frameWidth, in.frameHeight, &fit);
    if (use != (in.viewType == kCamera ? 1 : 0)) Fail(in, "useCameraFrame", use, in.viewType == kCamera);
    const UVPair uv = WindowToUV(in.x, in.y, in.W, in.H, use, &fit);

    if (!use) {
        // Only the camera view reads the render size.
        CameraFrameFit other;
        const int again = ComputeCameraFrameFit(in.viewType, in.W, in.H, ~in.frameWidth,
                                                in.frameHeight / 3 + 1, &other);
        const CameraFrameFit zero{0.0f, 0.0f, 0.0f, 0.0f};
        if (again != 0 || !SameBits(fit, other) || !SameBits(fit, zero))
            Fail(in, "a plain view's fit depends on the render size");
    }

    // A viewport with no area has no UVs to speak of; anything goes but UB.
    if (in.W == 0 || in.H == 0) return 0;

    const float fx = static_cast<float>(in.x), fy = static_cast<float>(in.y);
    if (use) {
        for (float value : {fit.scaleX, fit.offsetX, fit.scaleY, fit.offsetY})
            if (!std::isfinite(value)) Fail(in, "fit not finite", value);
        if (fit.scaleX == 0.0f || fit.scaleY == 0.0f) Fail(in, "frame with no area");
        // The frame spans the viewport in one direction and is centred in the other.
        const bool spansWidth = fit.scaleX == static_cast<float>(in.W) && fit.offsetX == 0.0f;
        const bool spansHeight = fit.scaleY == static_cast<float>(in.H) && fit.offsetY == 0.0f;
        if (!spansWidth && !spansHeight) Fail(in, "frame spans neither side");
        const double marginX = 2.0 * fit.offsetX + fit.scaleX - in.W;
        const double marginY = 2.0 * fit.offsetY + fit.scaleY - in.H;
        if (std::fabs(marginX) > 0x1p-21 * (std::fabs(double(in.W)) + std::fabs(double(fit.scaleX))))
            Fail(in, "frame not centred across", marginX, 0.0);
        if (std::fabs(marginY) > 0x1p-21 * (std::fabs(double(in.H)) + std::fabs(double(fit.scaleY))))
            Fail(in, "frame not centred down", marginY, 0.0);
    }

    if (std::isnan(in.x) || std::isnan(in.y)) return 0;
    if (use) {
        CheckQuotient(in, "u", uv.u, fx, fit.offsetX, fit.scaleX, false, false);
        CheckQuotient(in, "v", uv.v, fy, fit.offsetY, fit.scaleY, true, false);
    } else {
        CheckQuotient(in, "u", uv.u, fx, 0.0f, static_cast<float>(in.W), false, true);
        CheckQuotient(in, "v", uv.v, fy, 0.0f, static_cast<float>(in.H), true, true);
    }
    return 0;
}
