/*
 * Our declarations of the LightWave Layout records and operations this module
 * meets. The host owns every record here and reads or hands them out by
 * offset, so each one is declared whole, member for member in the host's own
 * order, as far as the host's published record layouts list it;
 * lwhost_records.h lists the members again with their offsets and pins each
 * one, in every build.
 *
 * Each function member says who calls it and when, what may be null and who
 * owns what passes through it. "Module: not called" marks a member the module
 * has no business with; the stand-in host traps every such call.
 */
#ifndef QK_HOST_LWHOST_H
#define QK_HOST_LWHOST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Handles: pointer-width values the host hands out and the module only
 *      passes back. ---- */
typedef struct st_LWItem *LWItemID;
typedef struct st_LWPnt *LWPntID;
typedef struct st_LWPol *LWPolID;
typedef struct st_LWTexture *LWTextureID;
typedef struct st_LWPixmap *LWPixmapID;
typedef struct st_EDState *EDStateRef;
typedef struct st_LWMeshInfo LWMeshInfo;
typedef LWMeshInfo *LWMeshInfoID;

typedef double LWTime;
typedef int LWFrame;
typedef int LWCommandCode;
typedef int EDError;
typedef int EltOpLayer;
typedef int EltOpSelect;
typedef float LWFVector[3];
typedef double LWDVector[3];
typedef double LWDMatrix4[4][4];

/* Four-letter code, first letter in the highest byte. */
typedef uint32_t LWID;
#define LWID_(a, b, c, d) \
    ((((LWID)(a)) << 24) | (((LWID)(b)) << 16) | (((LWID)(c)) << 8) | ((LWID)(d)))
#define LWVMAP_TXUV LWID_('T', 'X', 'U', 'V') /* 0x54585556 */

/* Records the module only ever sees behind a pointer it never follows. */
typedef struct st_ServerTagInfo ServerTagInfo;
typedef struct st_DynaValue DynaValue;
typedef struct st_LWPicking LWPicking;
typedef struct st_EDPointInfo EDPointInfo;
typedef struct st_EDPolygonInfo EDPolygonInfo;
typedef struct st_EDBoundCv EDBoundCv;

/* ---- Results, modes and flags ---- */
#define AFUNC_OK 0
#define AFUNC_BADVERSION 1

#define GFUSE_TRANSIENT 0

#define LWSYS_TYPEBITS 0xF0000000u
#define LWSYS_LAYOUT 0x00000000u

#define OPSEL_GLOBAL 0
#define EDERR_NONE 0

/* View types the viewport service's type reports. */
#define LVVIEWT_NONE 0
#define LVVIEWT_TOP 1
#define LVVIEWT_BOTTOM 2
#define LVVIEWT_BACK 3
#define LVVIEWT_FRONT 4
#define LVVIEWT_RIGHT 5
#define LVVIEWT_LEFT 6
#define LVVIEWT_PERSPECTIVE 7
#define LVVIEWT_LIGHT 8
#define LVVIEWT_CAMERA 9
#define LVVIEWT_SCHEMATIC 10

/* Interface version of the CommandSequence class this module speaks. */
#define LWMODCOMMAND_VERSION 3

/* ---- Service names passed to GlobalFunc ---- */
#define LWSYSTEMID_GLOBAL "System ID"
#define LWMESSAGEFUNCS_GLOBAL "Info Messages 3"
#define LWSCENEINFO_GLOBAL "LW Scene Info 10"
#define LWOBJECTINFO_GLOBAL "LW Object Info 10"
#define LWVIEWPORTINFO_GLOBAL "LW Viewport Info 7"
#define LWINTERFACEINFO_GLOBAL "LW Interface Info 7"

/* ---- Function types, used through pointers ---- */

/* Service lookup, handed to every activation. Returns the named service
 * record, or null when the host has none. With GFUSE_TRANSIENT the record
 * stays the host's and stays valid while the module is loaded, so a module
 * may keep it from one activation to the next; it is never released. For
 * "System ID" the pointer is the value itself; its low 32 bits count. */
typedef void *GlobalFunc(const char *serviceName, int useMode);

/* The host calls a server's activation function each time the user runs it.
 * global is the host's lookup; local is the class's own record (for a
 * CommandSequence an LWModCommand), valid only during the call. */
typedef int ActivateFunc(int version, GlobalFunc *global, void *local, void *serverData);

/* Called by scanPoints once per point, on the scanning thread, during the
 * scan: 0 goes on, anything else stops. */
typedef int LWPntScanFunc(void *data, LWPntID point);
typedef int LWPolScanFunc(void *data, LWPolID polygon);
typedef EDError EDPointScanFunc(void *data, const EDPointInfo *point);
typedef EDError EDPolyScanFunc(void *data, const EDPolygonInfo *polygon);

typedef struct st_MeshEditOp MeshEditOp;
/* Begins a mesh edit over the elements chosen by select; null when the host
 * can't give one. The edit is the host's and valid until its done. */
typedef MeshEditOp *MeshEditBegin(int pntBuf, int polBuf, EltOpSelect select);

/* ---- Module boundary ---- */

typedef struct st_ServerRecord {
    const char *className;
    const char *name;
    ActivateFunc *activate;
    const ServerTagInfo *tagInfo;
} ServerRecord;

#define MOD_SYSSYNC 0x04121994u
#define MOD_SYSVER 3u
#define MOD_MACHINE 0x300u

typedef struct st_ModuleDescriptor {
    uint32_t sysSync;
    uint32_t sysVersion;
    uint32_t sysMachine;
    /* The host calls startup once after loading the module; null means the
     * module refuses to start. The value goes back to shutdown. */
    void *(*startup)(void);
    /* The host calls shutdown once before unloading the module. */
    void (*shutdown)(void *serverData);
    const ServerRecord *serverDefs; /* ends with an all-null record */
} ModuleDescriptor;

/* ---- "Info Messages 3" ---- */
typedef struct st_LWMessageFuncs {
    /* Module: shows an information or error message of two text lines,
     * both given. The host copies the text before returning. */
    void (*info)(const char *line1, const char *line2);
    void (*error)(const char *line1, const char *line2);
    /* Module: not called. */
    void (*warning)(const char *line1, const char *line2);
    int (*okCancel)(const char *title, const char *line1, const char *line2);
    int (*yesNo)(const char *title, const char *line1, const char *line2);
    int (*yesNoCan)(const char *title, const char *line1, const char *line2);
    int (*yesNoAll)(const char *title, const char *line1, const char *line2);
} LWMessageFuncs;

/* ---- "LW Scene Info 10": data the host keeps current ---- */
typedef struct st_LWSceneInfo {
    const char *name;
    const char *filename;
    int numPoints;
    int numPolygons;
    int renderType;
    int renderOpts;
    LWFrame frameStart;
    LWFrame frameEnd;
    LWFrame frameStep;
    double framesPerSecond;
    /* Module: the render resolution in pixels, read in a camera view. */
    int frameWidth;
    int frameHeight;
    double pixelAspect;
    int minSamplesPerPixel;
    int maxSamplesPerPixel;
    int limitedRegion[4];
    int recursionDepth;
} LWSceneInfo;

/* ---- "LW Object Info 10": every function takes the item first ---- */
typedef struct st_LWObjectInfo {
    /* Module: not called. */
    const char *(*filename)(LWItemID item);
    int (*numPoints)(LWItemID item);
    int (*numPolygons)(LWItemID item);
    unsigned int (*shadowOpts)(LWItemID item);
    double (*dissolve)(LWItemID item, LWTime time);
    /* Module: once per pass, for the first selected item. frozen 1 asks for
     * the mesh as it is shown, with subdivision frozen into polygons. Null
     * when the item has no mesh. The record is the caller's until it gives
     * it back with the record's own destroy. */
    LWMeshInfoID (*meshInfo)(LWItemID item, int frozen);
    /* Module: not called. */
    unsigned int (*flags)(LWItemID item);
    double (*fog)(LWItemID item, LWTime time);
    LWTextureID (*dispMap)(LWItemID item);
    LWTextureID (*clipMap)(LWItemID item);
    void (*patchLevel)(LWItemID item, int *display, int *render);
    void (*metaballRes)(LWItemID item, double *display, double *render);
} LWObjectInfo;

/* ---- "LW Interface Info 7" ---- */
typedef struct st_LWInterfaceInfo {
    LWTime curTime;
    /* Module: read once per pass. The selected items, first selected first,
     * ending with a null entry; null entry 0 when nothing is selected. The
     * array is the host's and valid only during the activation that read
     * it: the host replaces it when the selection changes. */
    const LWItemID *selItems;
    /* Module: not called. */
    unsigned int (*itemFlags)(LWItemID item);
    LWFrame previewStart;
    LWFrame previewEnd;
    LWFrame previewStep;
    int dynaUpdate;
    /* Module: not called. */
    void (*schemaPos)(LWItemID item, double *x, double *y);
    int (*itemVis)(LWItemID item);
} LWInterfaceInfo;

/* ---- "LW Viewport Info 7": every function takes the viewport index first;
 *      the module passes 0 only ---- */
typedef struct st_LWViewportInfo {
    int numViewports;
    /* Module: once per pass; one of the LVVIEWT_ values. */
    int (*type)(int index);
    /* Module: not called. */
    unsigned int (*flags)(int index);
    void (*pos)(int index, LWDVector spot);
    void (*xfrm)(int index, double mat[9]);
    void (*clip)(int index, double *hither, double *yon);
    /* Module: once per pass. Writes the rectangle in pixels into four
     * separate ints. */
    void (*rect)(int index, int *left, int *top, int *width, int *height);
    /* Module: not called. */
    int (*viewLevel)(int index);
    int (*projection)(int index, LWDMatrix4 projection, LWDMatrix4 inverse);
    int (*modelview)(int index, LWDMatrix4 modelview, LWDMatrix4 inverse);
    /* Module: once per point. Window position of a world position, in pixels
     * from the viewport's top-left corner, y downward, into three separate
     * doubles; the host only reads world. Its result is not consulted. */
    int (*project)(int index, LWDVector world, double *winx, double *winy, double *winz);
    /* Module: not called. */
    int (*unproject)(int index, double winx, double winy, double winz, LWDVector world);
    double (*pixelSize)(int index, double pixels, LWDVector refpos);
    int (*handleSize)(int index);
    double (*gridSize)(int index);
    LWItemID (*viewItem)(int index);
    int (*gridType)(int index);
    LWPicking *(*viewPicking)(int index);
    int (*hoverIndex)(double cursor[2]);
    LWPixmapID (*bgImage)(int index, double *x, double *y, double *w, double *h);
    float (*handleSmoothing)(int index);
} LWViewportInfo;

/* ---- Mesh information: every function takes the record itself first ---- */
struct st_LWMeshInfo {
    void *priv; /* the host's own */
    /* Module: once per pass, last: gives the record back to the host; the
     * handle is invalid afterwards. */
    void (*destroy)(LWMeshInfoID mesh);
    /* Module: once per pass. Number of points; 0 or more. */
    int (*numPoints)(LWMeshInfoID mesh);
    /* Module: not called. */
    int (*numPolygons)(LWMeshInfoID mesh);
    /* Module: once per pass. Calls func(data, point) for each point, in the
     * host's order, until func returns non-zero; data is passed through
     * untouched. Point IDs stay valid while the record is held. Its result
     * is not consulted. */
    int (*scanPoints)(LWMeshInfoID mesh, LWPntScanFunc *func, void *data);
    /* Module: not called. */
    int (*scanPolys)(LWMeshInfoID mesh, LWPolScanFunc *func, void *data);
    /* Module: not called: the base position ignores motion and deformation. */
    void (*pntBasePos)(LWMeshInfoID mesh, LWPntID point, LWFVector pos);
    /* Module: once per point the scan delivered. Writes the point's current
     * position, as the viewport shows it, into pos. */
    void (*pntOtherPos)(LWMeshInfoID mesh, LWPntID point, LWFVector pos);
    /* Module: not called. */
    void *(*pntVLookup)(LWMeshInfoID mesh, LWID type, const char *name);
    int (*pntVSelect)(LWMeshInfoID mesh, void *vmap);
    int (*pntVGet)(LWMeshInfoID mesh, LWPntID point, float *values);
    LWID (*polType)(LWMeshInfoID mesh, LWPolID polygon);
    int (*polSize)(LWMeshInfoID mesh, LWPolID polygon);
    LWPntID (*polVertex)(LWMeshInfoID mesh, LWPolID polygon, int vertex);
    const char *(*polTag)(LWMeshInfoID mesh, LWPolID polygon, LWID type);
    int (*pntVPGet)(LWMeshInfoID mesh, LWPntID point, LWPolID polygon, float *values);
    unsigned int (*polFlags)(LWMeshInfoID mesh, LWPolID polygon);
    int (*pntVIDGet)(LWMeshInfoID mesh, LWPntID point, float *values, void *vmap);
    int (*pntVPIDGet)(LWMeshInfoID mesh, LWPntID point, LWPolID polygon, float *values, void *vmap);
};

/* ---- The CommandSequence local record, class version 3: valid during one
 *      activation ---- */
typedef struct st_LWModCommand {
    void *data; /* the host's context for lookup, execute and evaluate */
    const char *argument;
    /* Module: not called. */
    LWCommandCode (*lookup)(void *data, const char *cmdName);
    int (*execute)(void *data, LWCommandCode cmd, int argc, const DynaValue *argv,
                   EltOpSelect select, DynaValue *result);
    /* Module: once per activation, with (0, 0, OPSEL_GLOBAL). */
    MeshEditBegin *editBegin;
    /* Module: not called. */
    int (*evaluate)(void *data, const char *command);
} LWModCommand;

/* ---- A mesh edit: every function takes state first; valid only between
 *      editBegin and done ---- */
struct st_MeshEditOp {
    EDStateRef state;
    int layerNum;
    /* Module: exactly once for each edit begun. EDERR_NONE keeps the edit's
     * changes, any other error drops them. selm says how the selection
     * changes with the edit; 0 leaves it. The record is invalid afterwards. */
    void (*done)(EDStateRef state, EDError error, int selm);
    /* Module: not called. */
    int (*pointCount)(EDStateRef state, EltOpLayer layer, int mode);
    int (*polyCount)(EDStateRef state, EltOpLayer layer, int mode);
    EDError (*pointScan)(EDStateRef state, EDPointScanFunc *func, void *data, EltOpLayer layer);
    EDError (*polyScan)(EDStateRef state, EDPolyScanFunc *func, void *data, EltOpLayer layer);
    EDPointInfo *(*pointInfo)(EDStateRef state, LWPntID point);
    EDPolygonInfo *(*polyInfo)(EDStateRef state, LWPolID polygon);
    int (*polyNormal)(EDStateRef state, LWPolID polygon, double normal[3]);
    LWPntID (*addPoint)(EDStateRef state, double *xyz);
    LWPolID (*addFace)(EDStateRef state, const char *surf, int numPnt, const LWPntID *points);
    LWPolID (*addCurve)(EDStateRef state, const char *surf, int numPnt, const LWPntID *points,
                        int flags);
    EDError (*addQuad)(EDStateRef state, LWPntID a, LWPntID b, LWPntID c, LWPntID d);
    EDError (*addTri)(EDStateRef state, LWPntID a, LWPntID b, LWPntID c);
    EDError (*addPatch)(EDStateRef state, int nr, int nc, int lr, int lc, EDBoundCv *r0,
                        EDBoundCv *r1, EDBoundCv *c0, EDBoundCv *c1);
    EDError (*remPoint)(EDStateRef state, LWPntID point);
    EDError (*remPoly)(EDStateRef state, LWPolID polygon);
    EDError (*pntMove)(EDStateRef state, LWPntID point, const double *xyz);
    EDError (*polSurf)(EDStateRef state, LWPolID polygon, const char *surf);
    EDError (*polPnts)(EDStateRef state, LWPolID polygon, int numPnt, const LWPntID *points);
    EDError (*polFlag)(EDStateRef state, LWPolID polygon, int mask, int value);
    EDError (*polTag)(EDStateRef state, LWPolID polygon, LWID type, const char *tag);
    /* Module: once per point written. Sets the point's value in the vertex
     * map (type, name), creating the map when the object lacks it. The host
     * copies the name and the dim values before returning; they stay the
     * caller's. Takes effect when the edit is done. Its result is not
     * consulted. */
    EDError (*pntVMap)(EDStateRef state, LWPntID point, LWID type, const char *name, int dim,
                       float *values);
    /* Many more follow in the host's record; the module reads none. */
};

#ifdef __cplusplus
}
#endif

/* Every member's offset, pinned, from the one list of the records' members. */
#include "lwhost_records.h"

#endif
