/* What the host finds when it loads the module: the one exported record and
 * the table of servers it leads to. Nothing here runs at load time. */
#include "../host/lwhost.h"
#include "host_services.h"

#if defined(_WIN32)
/* qelvo_Korsalind.def lists the one export and names the export directory;
 * a second, source-level export list could only drift from it. */
#define QK_EXPORT
#else
#define QK_EXPORT __attribute__((visibility("default")))
#endif

static void *Startup(void)
{
    /* Any non-null value means success; the host hands it back to Shutdown. */
    return (void *)(uintptr_t)4;
}

static void Shutdown(void *serverData)
{
    (void)serverData;
}

static const ServerRecord ServerTable[] = {
    {"CommandSequence", "qelvo_Korsalind", Activate, NULL},
    {NULL, NULL, NULL, NULL},
};

QK_EXPORT const ModuleDescriptor _mod_descrip = {
    MOD_SYSSYNC, MOD_SYSVER, MOD_MACHINE, Startup, Shutdown, ServerTable,
};
