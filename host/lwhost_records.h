/*
 * The members of the host's records in one list: for each record, every
 * member lwhost.h declares, in the host's order, with the host's byte offset
 * and what the module does with it. Everything that must know the members is
 * made from this list: the offsets pinned below (in every build), the
 * stand-in host's records (a trap in every function the module must not
 * call, the host's own function in every one it calls), and the tests of the
 * records as a module meets them. The stand-in host's build checks that the
 * list covers each record whole, so a member declared in lwhost.h and missing
 * here does not build.
 *
 * What the module does with a member (the last column):
 *   Called     a function of the host's the module calls
 *   Read       data of the host's the module reads
 *   Unread     data of the host's the module leaves alone
 *   NotCalled  a function the module has no business calling
 *   Filled     the module's own record, filled by the module, read by the host
 *
 * Each list takes X(record, member, offset, use); QK_HOST_RECORDS and
 * QK_MODULE_RECORDS take X(record, size, whole): whole is 1 when the host's
 * record is exactly size bytes, 0 when the host's record goes on past the
 * members declared (size is then where the last one ends).
 */
#ifndef QK_HOST_LWHOST_RECORDS_H
#define QK_HOST_LWHOST_RECORDS_H

#include "lwhost.h"

/* The records the module fills and the host reads. */
#define QK_MODULE_RECORDS(X) \
    X(ModuleDescriptor, 40, 1) \
    X(ServerRecord, 32, 1)

/* The records the host fills and hands to the module. */
#define QK_HOST_RECORDS(X) \
    X(LWMessageFuncs, 56, 0) \
    X(LWSceneInfo, 100, 0) \
    X(LWObjectInfo, 96, 0) \
    X(LWInterfaceInfo, 56, 0) \
    X(LWViewportInfo, 168, 1) \
    X(LWMeshInfo, 152, 0) \
    X(LWModCommand, 48, 1) \
    X(MeshEditOp, 192, 0)

#define QK_MEMBERS_ModuleDescriptor(X) \
    X(ModuleDescriptor, sysSync, 0, Filled) \
    X(ModuleDescriptor, sysVersion, 4, Filled) \
    X(ModuleDescriptor, sysMachine, 8, Filled) \
    X(ModuleDescriptor, startup, 16, Filled) \
    X(ModuleDescriptor, shutdown, 24, Filled) \
    X(ModuleDescriptor, serverDefs, 32, Filled)

#define QK_MEMBERS_ServerRecord(X) \
    X(ServerRecord, className, 0, Filled) \
    X(ServerRecord, name, 8, Filled) \
    X(ServerRecord, activate, 16, Filled) \
    X(ServerRecord, tagInfo, 24, Filled)

#define QK_MEMBERS_LWMessageFuncs(X) \
    X(LWMessageFuncs, info, 0, Called) \
    X(LWMessageFuncs, error, 8, Called) \
    X(LWMessageFuncs, warning, 16, NotCalled) \
    X(LWMessageFuncs, okCancel, 24, NotCalled) \
    X(LWMessageFuncs, yesNo, 32, NotCalled) \
    X(LWMessageFuncs, yesNoCan, 40, NotCalled) \
    X(LWMessageFuncs, yesNoAll, 48, NotCalled)

#define QK_MEMBERS_LWSceneInfo(X) \
    X(LWSceneInfo, name, 0, Unread) \
    X(LWSceneInfo, filename, 8, Unread) \
    X(LWSceneInfo, numPoints, 16, Unread) \
    X(LWSceneInfo, numPolygons, 20, Unread) \
    X(LWSceneInfo, renderType, 24, Unread) \
    X(LWSceneInfo, renderOpts, 28, Unread) \
    X(LWSceneInfo, frameStart, 32, Unread) \
    X(LWSceneInfo, frameEnd, 36, Unread) \
    X(LWSceneInfo, frameStep, 40, Unread) \
    X(LWSceneInfo, framesPerSecond, 48, Unread) \
    X(LWSceneInfo, frameWidth, 56, Read) \
    X(LWSceneInfo, frameHeight, 60, Read) \
    X(LWSceneInfo, pixelAspect, 64, Unread) \
    X(LWSceneInfo, minSamplesPerPixel, 72, Unread) \
    X(LWSceneInfo, maxSamplesPerPixel, 76, Unread) \
    X(LWSceneInfo, limitedRegion, 80, Unread) \
    X(LWSceneInfo, recursionDepth, 96, Unread)

#define QK_MEMBERS_LWObjectInfo(X) \
    X(LWObjectInfo, filename, 0, NotCalled) \
    X(LWObjectInfo, numPoints, 8, NotCalled) \
    X(LWObjectInfo, numPolygons, 16, NotCalled) \
    X(LWObjectInfo, shadowOpts, 24, NotCalled) \
    X(LWObjectInfo, dissolve, 32, NotCalled) \
    X(LWObjectInfo, meshInfo, 40, Called) \
    X(LWObjectInfo, flags, 48, NotCalled) \
    X(LWObjectInfo, fog, 56, NotCalled) \
    X(LWObjectInfo, dispMap, 64, NotCalled) \
    X(LWObjectInfo, clipMap, 72, NotCalled) \
    X(LWObjectInfo, patchLevel, 80, NotCalled) \
    X(LWObjectInfo, metaballRes, 88, NotCalled)

#define QK_MEMBERS_LWInterfaceInfo(X) \
    X(LWInterfaceInfo, curTime, 0, Unread) \
    X(LWInterfaceInfo, selItems, 8, Read) \
    X(LWInterfaceInfo, itemFlags, 16, NotCalled) \
    X(LWInterfaceInfo, previewStart, 24, Unread) \
    X(LWInterfaceInfo, previewEnd, 28, Unread) \
    X(LWInterfaceInfo, previewStep, 32, Unread) \
    X(LWInterfaceInfo, dynaUpdate, 36, Unread) \
    X(LWInterfaceInfo, schemaPos, 40, NotCalled) \
    X(LWInterfaceInfo, itemVis, 48, NotCalled)

#define QK_MEMBERS_LWViewportInfo(X) \
    X(LWViewportInfo, numViewports, 0, Unread) \
    X(LWViewportInfo, type, 8, Called) \
    X(LWViewportInfo, flags, 16, NotCalled) \
    X(LWViewportInfo, pos, 24, NotCalled) \
    X(LWViewportInfo, xfrm, 32, NotCalled) \
    X(LWViewportInfo, clip, 40, NotCalled) \
    X(LWViewportInfo, rect, 48, Called) \
    X(LWViewportInfo, viewLevel, 56, NotCalled) \
    X(LWViewportInfo, projection, 64, NotCalled) \
    X(LWViewportInfo, modelview, 72, NotCalled) \
    X(LWViewportInfo, project, 80, Called) \
    X(LWViewportInfo, unproject, 88, NotCalled) \
    X(LWViewportInfo, pixelSize, 96, NotCalled) \
    X(LWViewportInfo, handleSize, 104, NotCalled) \
    X(LWViewportInfo, gridSize, 112, NotCalled) \
    X(LWViewportInfo, viewItem, 120, NotCalled) \
    X(LWViewportInfo, gridType, 128, NotCalled) \
    X(LWViewportInfo, viewPicking, 136, NotCalled) \
    X(LWViewportInfo, hoverIndex, 144, NotCalled) \
    X(LWViewportInfo, bgImage, 152, NotCalled) \
    X(LWViewportInfo, handleSmoothing, 160, NotCalled)

#define QK_MEMBERS_LWMeshInfo(X) \
    X(LWMeshInfo, priv, 0, Unread) \
    X(LWMeshInfo, destroy, 8, Called) \
    X(LWMeshInfo, numPoints, 16, Called) \
    X(LWMeshInfo, numPolygons, 24, NotCalled) \
    X(LWMeshInfo, scanPoints, 32, Called) \
    X(LWMeshInfo, scanPolys, 40, NotCalled) \
    X(LWMeshInfo, pntBasePos, 48, NotCalled) \
    X(LWMeshInfo, pntOtherPos, 56, Called) \
    X(LWMeshInfo, pntVLookup, 64, NotCalled) \
    X(LWMeshInfo, pntVSelect, 72, NotCalled) \
    X(LWMeshInfo, pntVGet, 80, NotCalled) \
    X(LWMeshInfo, polType, 88, NotCalled) \
    X(LWMeshInfo, polSize, 96, NotCalled) \
    X(LWMeshInfo, polVertex, 104, NotCalled) \
    X(LWMeshInfo, polTag, 112, NotCalled) \
    X(LWMeshInfo, pntVPGet, 120, NotCalled) \
    X(LWMeshInfo, polFlags, 128, NotCalled) \
    X(LWMeshInfo, pntVIDGet, 136, NotCalled) \
    X(LWMeshInfo, pntVPIDGet, 144, NotCalled)

#define QK_MEMBERS_LWModCommand(X) \
    X(LWModCommand, data, 0, Unread) \
    X(LWModCommand, argument, 8, Unread) \
    X(LWModCommand, lookup, 16, NotCalled) \
    X(LWModCommand, execute, 24, NotCalled) \
    X(LWModCommand, editBegin, 32, Called) \
    X(LWModCommand, evaluate, 40, NotCalled)

#define QK_MEMBERS_MeshEditOp(X) \
    X(MeshEditOp, state, 0, Read) \
    X(MeshEditOp, layerNum, 8, Unread) \
    X(MeshEditOp, done, 16, Called) \
    X(MeshEditOp, pointCount, 24, NotCalled) \
    X(MeshEditOp, polyCount, 32, NotCalled) \
    X(MeshEditOp, pointScan, 40, NotCalled) \
    X(MeshEditOp, polyScan, 48, NotCalled) \
    X(MeshEditOp, pointInfo, 56, NotCalled) \
    X(MeshEditOp, polyInfo, 64, NotCalled) \
    X(MeshEditOp, polyNormal, 72, NotCalled) \
    X(MeshEditOp, addPoint, 80, NotCalled) \
    X(MeshEditOp, addFace, 88, NotCalled) \
    X(MeshEditOp, addCurve, 96, NotCalled) \
    X(MeshEditOp, addQuad, 104, NotCalled) \
    X(MeshEditOp, addTri, 112, NotCalled) \
    X(MeshEditOp, addPatch, 120, NotCalled) \
    X(MeshEditOp, remPoint, 128, NotCalled) \
    X(MeshEditOp, remPoly, 136, NotCalled) \
    X(MeshEditOp, pntMove, 144, NotCalled) \
    X(MeshEditOp, polSurf, 152, NotCalled) \
    X(MeshEditOp, polPnts, 160, NotCalled) \
    X(MeshEditOp, polFlag, 168, NotCalled) \
    X(MeshEditOp, polTag, 176, NotCalled) \
    X(MeshEditOp, pntVMap, 184, Called)

/* ---- The layout the host relies on, pinned in every build ---- */
#if defined(__cplusplus)
#define QK_STATIC_ASSERT static_assert
#else
#define QK_STATIC_ASSERT _Static_assert
#endif

#define QK_PIN_MEMBER(record, member, offset, use) \
    QK_STATIC_ASSERT(offsetof(record, member) == (offset), #record "." #member " at " #offset);
/* A whole record is its size; a longer one reaches at least to where its
 * last listed member ends. */
#define QK_PIN_RECORD(record, size, whole) \
    QK_STATIC_ASSERT((whole) ? sizeof(record) == (size) : sizeof(record) >= (size), \
                     #record " is " #size " bytes"); \
    QK_MEMBERS_##record(QK_PIN_MEMBER)

QK_STATIC_ASSERT(sizeof(void *) == 8, "the host is 64-bit");
QK_STATIC_ASSERT(sizeof(LWPntID) == sizeof(void *), "point IDs are full pointer width");
QK_MODULE_RECORDS(QK_PIN_RECORD)
QK_HOST_RECORDS(QK_PIN_RECORD)

#undef QK_PIN_RECORD
#undef QK_PIN_MEMBER

#endif
