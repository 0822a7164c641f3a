/* The services one activation acquires, kept at module level so the pass
 * can read them and so "LW Interface Info 7" is looked up only once. */
#ifndef QK_MODULE_HOST_SERVICES_H
#define QK_MODULE_HOST_SERVICES_H

#include "../host/lwhost.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostServicesRecord {
    uint32_t systemId;
    const LWMessageFuncs *messages;
    const LWSceneInfo *sceneInfo;
    const LWObjectInfo *objectInfo;
    const LWViewportInfo *viewportInfo;
    const LWInterfaceInfo *interfaceInfo;
} HostServicesRecord;

/* Zero at load; written only by Activate. */
extern HostServicesRecord HostServices;

int Activate(int version, GlobalFunc *global, void *local, void *serverData);

/* Shows a two-line message through the host when it has a message service. */
void ShowError(const char *line1, const char *line2);
void ShowInfo(const char *line1, const char *line2);

#ifdef __cplusplus
}
#endif

#endif
