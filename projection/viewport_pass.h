/* The pass: every point of the first selected object, projected through
 * viewport 0, written as a UV pair into the vertex map "viewport". */
#ifndef QK_PROJECTION_VIEWPORT_PASS_H
#define QK_PROJECTION_VIEWPORT_PASS_H

#include "../host/lwhost.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PassStateRecord {
    LWMeshInfoID meshInfo; /* held only while a pass runs */
    int pointCount;
    LWPntID *pointIds; /* room for pointCount IDs, scan order */
    int collectCount;  /* IDs stored so far */
} PassStateRecord;

extern PassStateRecord PassState;

/* Runs inside an edit begun by Activate; reads the services from
 * HostServices. Reports nothing back: the edit always ends normally. */
void ProjectPointsToUV(MeshEditOp *edit);

/* The scan callback: data is PassState.pointIds. Stores the point and asks
 * for more; once pointCount IDs are stored it stores nothing and asks the
 * scan to stop. */
int CollectPointID(void *data, LWPntID point);

#ifdef __cplusplus
}
#endif

#endif
