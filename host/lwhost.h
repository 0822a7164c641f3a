/*
 * Declarations of the LightWave Layout records and operations this module
 * uses. Written for this module from what it needs of the host; the host
 * owns every record declared here, the module only reads fields and calls
 * function pointers. Only the members the module touches are declared.
 */
#ifndef QK_HOST_LWHOST_H
#define QK_HOST_LWHOST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Opaque handles: pointer-width values the host hands out and the
 *      module only passes back. Never dereferenced by the module. ---- */
typedef struct LWItemTag *LWItemID;
typedef struct LWPntTag *LWPntID;
typedef struct LWEditStateTag *EDStateRef;
typedef struct LWMeshInfo *LWMeshInfoID;
typedef struct ServerTagInfo ServerTagInfo;

typedef float LWFVector[3];
typedef double LWDVector[3];

/* Four-letter code, first letter in the highest byte. */
typedef uint32_t LWID;
#define LWID_(a, b, c, d) \
    ((((LWID)(a)) << 24) | (((LWID)(b)) << 16) | (((LWID)(c)) << 8) | ((LWID)(d)))
#define LWVMAP_TXUV LWID_('T', 'X', 'U', 'V') /* 0x54585556 */

/* ---- Results and flags ---- */
#define AFUNC_OK 0
#define AFUNC_BADVERSION 1

#define GFUSE_TRANSIENT 0

#define LWSYS_TYPEBITS 0xF0000000u
#define LWSYS_LAYOUT 0x00000000u

#define OPSEL_GLOBAL 0
#define EDERR_NONE 0

#define LWVIEW_CAMERA 9

/* Interface version of the CommandSequence class this module speaks. */
#define LWMODCOMMAND_VERSION 3

/* ---- Service names passed to GlobalFunc ---- */
#define LWSYSTEMID_GLOBAL "System ID"
#define LWMESSAGEFUNCS_GLOBAL "Info Messages 3"
#define LWSCENEINFO_GLOBAL "LW Scene Info 10"
#define LWOBJECTINFO_GLOBAL "LW Object Info 10"
#define LWVIEWPORTINFO_GLOBAL "LW Viewport Info 7"
#define LWINTERFACEINFO_GLOBAL "LW Interface Info 7"

/* Service lookup. Returns the named service record, or null when the host
 * has none. For "System ID" the returned pointer is the value itself; its
 * low 32 bits count. */
typedef void *(*GlobalFunc)(const char *serviceName, int useMode);

/* "Info Messages 3": shows a message of two text lines to the user. */
typedef struct LWMessageFuncs {
    void (*info)(const char *line1, const char *line2);
    void (*error)(const char *line1, const char *line2);
} LWMessageFuncs;

/* "LW Scene Info 10": render resolution in pixels. */
typedef struct LWSceneInfo {
    int frameWidth;
    int frameHeight;
} LWSceneInfo;

/* Called once per point by scanPoints; the scan goes on while it
 * returns 0. */
typedef int (*LWPntScanFunc)(void *data, LWPntID point);

/* Mesh information for one item. The module calls every operation with the
 * record itself as the mesh argument. */
typedef struct LWMeshInfo {
    void *priv; /* host's own */
    /* Number of points of the mesh; 0 or more. */
    int (*numPoints)(LWMeshInfoID mesh);
    /* Calls func(data, point) once per point until func returns non-zero.
     * Result not consulted. */
    int (*scanPoints)(LWMeshInfoID mesh, LWPntScanFunc func, void *data);
    /* Writes the point's current (deformed, world) position into pos. */
    void (*pntOtherPos)(LWMeshInfoID mesh, LWPntID point, LWFVector pos);
    /* Gives the record back to the host; the handle is invalid afterwards. */
    void (*destroy)(LWMeshInfoID mesh);
} LWMeshInfo;

/* "LW Object Info 10". */
typedef struct LWObjectInfo {
    /* The item's mesh, or null when it has none. Owned by the caller until
     * given back with the record's destroy. */
    LWMeshInfoID (*meshInfo)(LWItemID item, int frozen);
} LWObjectInfo;

/* "LW Interface Info 7". */
typedef struct LWInterfaceInfo {
    /* Null-terminated array of the selected items, first selected first. */
    const LWItemID *selItems;
} LWInterfaceInfo;

/* "LW Viewport Info 7". Every operation takes the viewport index first. */
typedef struct LWViewportInfo {
    /* View type of the viewport; LWVIEW_CAMERA (9) is the camera view. */
    int (*type)(int index);
    /* Rectangle in pixels. */
    void (*rect)(int index, int *left, int *top, int *width, int *height);
    /* Window position of a world position, in pixels from the viewport's
     * top-left corner, y downward. Result not consulted. */
    int (*project)(int index, const LWDVector world, double *winx, double *winy,
                   double *winz);
} LWViewportInfo;

/* A mesh edit over the elements chosen at editBegin. Valid only between
 * editBegin and done. */
typedef struct MeshEditOp {
    EDStateRef state; /* passed first to every operation */
    /* Sets point's value in the vertex map (type, name), creating the map
     * when the object lacks it. Result not consulted. */
    int (*pntVMap)(EDStateRef state, LWPntID point, LWID type, const char *name, int dim,
                   const float *values);
    /* Ends the edit: error EDERR_NONE keeps its changes. The op is invalid
     * afterwards. */
    void (*done)(EDStateRef state, int error, int selm);
} MeshEditOp;

/* The CommandSequence local record, valid during one activation. */
typedef struct LWModCommand {
    /* Begins a mesh edit; null when the host can't give one. */
    MeshEditOp *(*editBegin)(int pntBuf, int polBuf, int selMode);
} LWModCommand;

/* ---- Module boundary ---- */
typedef int (*ActivateFunc)(int version, GlobalFunc global, void *local, void *serverData);

typedef struct ServerRecord {
    const char *className;
    const char *name;
    ActivateFunc activate;
    const ServerTagInfo *tagInfo;
} ServerRecord;

#define MOD_SYSSYNC 0x04121994u
#define MOD_SYSVER 3u
#define MOD_MACHINE 0x300u

typedef struct ModuleDescriptor {
    uint32_t sysSync;
    uint32_t sysVersion;
    uint32_t sysMachine;
    void *(*startup)(void);
    void (*shutdown)(void *serverData);
    const ServerRecord *serverDefs; /* ends with an all-null record */
} ModuleDescriptor;

/* The host reads these records by offset; pin what it relies on. */
#if defined(__cplusplus)
#define QK_STATIC_ASSERT static_assert
#else
#define QK_STATIC_ASSERT _Static_assert
#endif
QK_STATIC_ASSERT(sizeof(void *) == 8, "the host is 64-bit");
QK_STATIC_ASSERT(offsetof(ModuleDescriptor, sysSync) == 0, "descriptor layout");
QK_STATIC_ASSERT(offsetof(ModuleDescriptor, sysVersion) == 4, "descriptor layout");
QK_STATIC_ASSERT(offsetof(ModuleDescriptor, sysMachine) == 8, "descriptor layout");
QK_STATIC_ASSERT(offsetof(ModuleDescriptor, startup) == 16, "descriptor layout");
QK_STATIC_ASSERT(offsetof(ModuleDescriptor, shutdown) == 24, "descriptor layout");
QK_STATIC_ASSERT(offsetof(ModuleDescriptor, serverDefs) == 32, "descriptor layout");
QK_STATIC_ASSERT(sizeof(ModuleDescriptor) == 40, "descriptor layout");
QK_STATIC_ASSERT(offsetof(ServerRecord, className) == 0, "server record layout");
QK_STATIC_ASSERT(offsetof(ServerRecord, name) == 8, "server record layout");
QK_STATIC_ASSERT(offsetof(ServerRecord, activate) == 16, "server record layout");
QK_STATIC_ASSERT(offsetof(ServerRecord, tagInfo) == 24, "server record layout");
QK_STATIC_ASSERT(sizeof(ServerRecord) == 32, "server record layout");
QK_STATIC_ASSERT(sizeof(LWPntID) == sizeof(void *), "point IDs are full pointer width");

#ifdef __cplusplus
}
#endif

#endif
