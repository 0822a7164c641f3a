/*
 * Projects the points of the first selected item's mesh through viewport 0 and writes each as a
 * two-float UV entry into the vertex map named by VIEWPORT_MAP_NAME, through the mesh edit
 * Activate opened. ProjectPointsToUV gets a mesh info from the object service and sizes a buffer
 * from its point count. scanPoints then fills that buffer through CollectPointID, and
 * ProjectCollectedPoints turns each stored ID into window coordinates and then UV. PassState
 * carries the mesh, buffer and counts between these steps, because the scan callback receives only
 * the buffer pointer; it is reset and the mesh released before the pass returns.
 */
#include "viewport_pass.h"

#include "../module/host_services.h"
#include "camera_frame.h"

#include <stdlib.h>

#define VIEWPORT_INDEX 0
#define VIEWPORT_MAP_NAME "viewport"

PassStateRecord PassState;

int CollectPointID(void *data, LWPntID point)
{
    /* A scan that runs on past numPoints gets nothing more stored: the buffer
     * has no room, and what comes after the count would repeat points. Ask it
     * to stop. */
    if (PassState.collectCount >= PassState.pointCount)
        return 1;
    ((LWPntID *)data)[PassState.collectCount] = point;
    /* collectCount is both the next free slot and, after the scan, the number of valid IDs; with
       pointCount 3, a fourth call sees 3 >= 3 and returns 1. */
    PassState.collectCount++;
    return 0;
}

static void ReleaseMesh(void)
{
    if (PassState.meshInfo && PassState.meshInfo->destroy)
        PassState.meshInfo->destroy(PassState.meshInfo);
    /* Clearing the pointer after destroy keeps a later ReleaseMesh from destroying the same mesh
       twice. */
    PassState.meshInfo = NULL;
}

static void ProjectCollectedPoints(const MeshEditOp *edit)
{
    const LWViewportInfo *viewport = HostServices.viewportInfo;
    /* W and H start at 0, so a host that leaves them unwritten gives an empty viewport, and the
       loop then skips every point. */
    int left = 0, top = 0, W = 0, H = 0;
    viewport->rect(VIEWPORT_INDEX, &left, &top, &W, &H);

    const int viewType = viewport->type(VIEWPORT_INDEX);
    int frameWidth = 0, frameHeight = 0;
    /* The render size is read only for a camera view; otherwise it stays 0, and
       ComputeCameraFrameFit ignores it. */
    if (viewType == LVVIEWT_CAMERA) {
        frameWidth = HostServices.sceneInfo->frameWidth;
        frameHeight = HostServices.sceneInfo->frameHeight;
    }
    CameraFrameFit fit;
    const int useCameraFrame =
        ComputeCameraFrameFit(viewType, W, H, frameWidth, frameHeight, &fit);

    const LWMeshInfoID mesh = PassState.meshInfo;
    /* Only the IDs the scan really delivered are handled. */
    const int count = PassState.collectCount;
    for (int i = 0; i < count; i++) {
        const LWPntID point = PassState.pointIds[i];
        LWFVector pos = {0.0f, 0.0f, 0.0f};
        mesh->pntOtherPos(mesh, point, pos);
        /* A viewport with no area has no window positions; a negative side
         * would only mirror the map, so it counts as none. */
        if (W <= 0 || H <= 0)
            continue;

        /* project takes doubles, so the float position from pntOtherPos is widened here. */
        LWDVector world = {pos[0], pos[1], pos[2]};
        double x = 0.0, y = 0.0, z = 0.0;
        viewport->project(VIEWPORT_INDEX, world, &x, &y, &z);

        /* In a 640 x 480 plain view, a point projected to (320, 120) gets u 320 / 640 = 0.5 and v
           1 - 120 / 480 = 0.75. */
        const UVPair uv = WindowToUV(x, y, W, H, useCameraFrame, &fit);
        float values[2] = {uv.u, uv.v};
        edit->pntVMap(edit->state, point, LWVMAP_TXUV, VIEWPORT_MAP_NAME, 2, values);
    }
}

void ProjectPointsToUV(MeshEditOp *edit)
{
    const LWItemID *selection = HostServices.interfaceInfo->selItems;
    const LWItemID item = selection ? selection[0] : NULL;
    if (!item) {
        ShowError("Viewport UV: nothing is selected.",
                  "Select a mesh object, then run the command again.");
        return;
    }

    PassState.meshInfo = HostServices.objectInfo->meshInfo(item, 1);
    if (!PassState.meshInfo) {
        ShowError("Viewport UV: the first selected item has no mesh.",
                  "Select a mesh object, then run the command again.");
        return;
    }

    PassState.pointCount = PassState.meshInfo->numPoints(PassState.meshInfo);
    /* A count of zero or below ends the pass before any allocation, but the mesh must still be
       released. */
    if (PassState.pointCount < 1) {
        ReleaseMesh();
        return;
    }

    PassState.collectCount = 0;
    /* If the allocation fails, no map entry is written and the mesh is still released below. */
    PassState.pointIds = (LWPntID *)malloc((size_t)PassState.pointCount * sizeof(LWPntID));
    if (PassState.pointIds) {
        PassState.meshInfo->scanPoints(PassState.meshInfo, CollectPointID, PassState.pointIds);
        ProjectCollectedPoints(edit);
        free(PassState.pointIds);
        PassState.pointIds = NULL;
    }
    /* Zeroing the counts after each pass means CollectPointID, which reads them from PassState,
       sees 0 >= 0 and stores nothing if it is called outside a pass. */
    PassState.pointCount = 0;
    PassState.collectCount = 0;
    ReleaseMesh();
}
