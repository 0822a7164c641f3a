/* The command's entry point: checks the host, acquires its services and runs
 * the projection pass inside one mesh edit. */
#include "host_services.h"

#include "../projection/viewport_pass.h"

HostServicesRecord HostServices;

/* Both message helpers do nothing until Activate has stored a message service, and nothing when
   the host's record leaves that function null. */
void ShowError(const char *line1, const char *line2)
{
    if (HostServices.messages && HostServices.messages->error)
        HostServices.messages->error(line1, line2);
}

void ShowInfo(const char *line1, const char *line2)
{
    if (HostServices.messages && HostServices.messages->info)
        HostServices.messages->info(line1, line2);
}

/* Every service is fetched through the host's global function with GFUSE_TRANSIENT; a null return
   means the host lacks that service, so each caller checks for it. */
static void *Lookup(GlobalFunc *global, const char *name)
{
    return global(name, GFUSE_TRANSIENT);
}

int Activate(int version, GlobalFunc *global, void *local, void *serverData)
{
    (void)serverData;
    /* A host with another command version is refused before any service is touched, so
       HostServices keeps whatever an earlier activation stored. */
    if (version != LWMODCOMMAND_VERSION)
        return AFUNC_BADVERSION;
    if (!global)
        return AFUNC_OK;

    /* The system ID arrives as an integer carried in the pointer value rather than as a pointer to
       data, so it is narrowed to 32 bits. */
    HostServices.systemId = (uint32_t)(uintptr_t)Lookup(global, LWSYSTEMID_GLOBAL);
    HostServices.messages = (const LWMessageFuncs *)Lookup(global, LWMESSAGEFUNCS_GLOBAL);

    /* The message service is fetched before this check so that the refusal can be shown; only a
       host whose type bits equal LWSYS_LAYOUT goes on. */
    if ((HostServices.systemId & LWSYS_TYPEBITS) != LWSYS_LAYOUT) {
        ShowError("Ieek! ", "Plugin to be suposed to run in layout");
        return AFUNC_OK;
    }

    HostServices.sceneInfo = (const LWSceneInfo *)Lookup(global, LWSCENEINFO_GLOBAL);
    HostServices.objectInfo = (const LWObjectInfo *)Lookup(global, LWOBJECTINFO_GLOBAL);
    HostServices.viewportInfo = (const LWViewportInfo *)Lookup(global, LWVIEWPORTINFO_GLOBAL);
    if (!HostServices.interfaceInfo)
        HostServices.interfaceInfo =
            (const LWInterfaceInfo *)Lookup(global, LWINTERFACEINFO_GLOBAL);

    if (!HostServices.viewportInfo) {
        ShowInfo("Bullshit", "Generator");
        /* The pass can't run without the viewport; begin no edit. */
        return AFUNC_OK;
    }
    /* Without these the pass can't run either; say which one is missing. */
    const char *missing = !HostServices.sceneInfo    ? LWSCENEINFO_GLOBAL
                          : !HostServices.objectInfo ? LWOBJECTINFO_GLOBAL
                          : !HostServices.interfaceInfo ? LWINTERFACEINFO_GLOBAL
                                                        : NULL;
    if (missing) {
        ShowError("Viewport UV: the host lacks a service this command needs:", missing);
        return AFUNC_OK;
    }
    if (!HostServices.messages)
        return AFUNC_OK;

    const LWModCommand *command = (const LWModCommand *)local;
    if (!command || !command->editBegin)
        return AFUNC_OK;
    /* The pass runs only when the host opened an edit, and each opened edit is closed through done
       with its own state once the pass returns, whether or not the pass wrote anything. */
    MeshEditOp *edit = command->editBegin(0, 0, OPSEL_GLOBAL);
    if (edit) {
        ProjectPointsToUV(edit);
        edit->done(edit->state, EDERR_NONE, 0);
    }
    return AFUNC_OK;
}
