#include "camera_frame.h"

#include "../host/lwhost.h"

#include <float.h>

/* Built with -ffp-contract=off and without fast-math; each statement below
 * rounds to float exactly where it is written. */

int ComputeCameraFrameFit(int viewType, int W, int H, int frameWidth, int frameHeight,
                          CameraFrameFit *fit)
{
    const CameraFrameFit none = {0.0f, 0.0f, 0.0f, 0.0f};
    *fit = none;
    if (viewType != LVVIEWT_CAMERA)
        return 0;

    float renderAspect = (float)frameWidth / (float)frameHeight;
    /* A zero width, a zero height (inf), both (NaN) or a negative side
     * leave no usable frame shape: fit a square one instead. */
    if (!(renderAspect > 0.0f && renderAspect <= FLT_MAX))
        renderAspect = 1.0f;

    const float w = (float)W;
    const float h = (float)H;
    if (renderAspect >= 1.0f) {
        fit->scaleX = w;
        fit->offsetX = 0.0f;
        fit->scaleY = w / renderAspect;
        fit->offsetY = (h - fit->scaleY) / 2.0f;
    } else {
        fit->scaleX = renderAspect * h;
        fit->offsetX = (w - fit->scaleX) / 2.0f;
        fit->scaleY = h;
        fit->offsetY = 0.0f;
    }
    return 1;
}

UVPair WindowToUV(double x, double y, int W, int H, int useCameraFrame,
                  const CameraFrameFit *fit)
{
    const float fx = (float)x;
    const float fy = (float)y;
    UVPair uv;
    if (useCameraFrame) {
        uv.u = (fx - fit->offsetX) / fit->scaleX;
        uv.v = 1.0f - (fy - fit->offsetY) / fit->scaleY;
    } else {
        uv.u = fx / (float)W;
        uv.v = 1.0f - fy / (float)H;
    }
    return uv;
}
