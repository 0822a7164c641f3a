/*
 * Maps a window position in viewport 0 to a UV pair: the whole viewport in
 * a plain view, the camera's render frame fitted into the viewport in a
 * camera view. Pure single-precision arithmetic in a fixed order, so the
 * same inputs give the same bits on every build.
 */
#ifndef QK_PROJECTION_CAMERA_FRAME_H
#define QK_PROJECTION_CAMERA_FRAME_H

#ifdef __cplusplus
extern "C" {
#endif

/* The render frame's rectangle inside the viewport, in pixels. */
typedef struct CameraFrameFit {
    float scaleX;  /* frame width */
    float offsetX; /* left edge from the viewport's left edge */
    float scaleY;  /* frame height */
    float offsetY; /* top edge from the viewport's top edge */
} CameraFrameFit;

typedef struct UVPair {
    float u;
    float v;
} UVPair;

/* Returns useCameraFrame: 1 for a camera view, with *fit filled; otherwise
 * 0, *fit zeroed and the render size ignored. A render size with no finite,
 * positive aspect is fitted as a square frame. */
int ComputeCameraFrameFit(int viewType, int W, int H, int frameWidth, int frameHeight,
                          CameraFrameFit *fit);

/* u grows left to right, v bottom to top; not clamped. */
UVPair WindowToUV(double x, double y, int W, int H, int useCameraFrame,
                  const CameraFrameFit *fit);

#ifdef __cplusplus
}
#endif

#endif
