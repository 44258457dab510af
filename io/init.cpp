/*
 * init.cpp --
 *
 *	Brings the process up once and each thread up once, and takes them
 *	down in a fixed order at exit.  Exit handlers, registered by the
 *	subsystems and by extensions, run newest first.  The per-thread
 *	library search path is kept here too.
 *
 *	The interpreter is not deleted on the exit road: channel finalisation
 *	flushes and closes what is still open instead.
 */

#include "io/init.h"

#include <cstdlib>
#include <cstring>

#include "core/encoding.h"
#include "core/memory.h"
#include "core/namespace.h"
#include "core/obj.h"
#include "core/threads.h"
#include "io/channel.h"
#include "io/events.h"
#include "platform/platform.h"

namespace {
struct ExitCallback {
    Zol_ExitProc *proc;
    Zol_ClientData clientData;
    ExitCallback *next;
};

/* The thread's general block. */
struct ThreadGeneral {
    ExitCallback *firstExitHandler;
    int inExit;
    Zol_Obj *libraryPath;
};
}

static int initialized = 0;
static int inFinalize = 0;
static ExitCallback *firstExitHandler = NULL;
/* The library path as last stored.  A copy of its own, so that it stays
 * valid after the thread that stored it lets the value go. */
static char *libraryPathText = NULL;
static Zol_ThreadDataKey generalKey;

static void SetLibraryPathText(const char *text);

static ThreadGeneral *GeneralBlock(void)
{
    return static_cast<ThreadGeneral *>(
        Zol_GetThreadBlock(&generalKey, sizeof(ThreadGeneral)));
}

/*
 * ------------------------------------------------------------------------
 * Exit-handler lists.
 * ------------------------------------------------------------------------
 */

static void PushHandler(ExitCallback **list, Zol_ExitProc *proc,
                        Zol_ClientData clientData)
{
    ExitCallback *entry =
        static_cast<ExitCallback *>(Zol_AllocMemory(sizeof(ExitCallback)));
    entry->proc = proc;
    entry->clientData = clientData;
    entry->next = *list;
    *list = entry;
}

static void RemoveHandler(ExitCallback **list, Zol_ExitProc *proc,
                          Zol_ClientData clientData)
{
    for (ExitCallback **link = list; *link != NULL; link = &(*link)->next) {
        ExitCallback *entry = *link;
        if (entry->proc == proc && entry->clientData == clientData) {
            *link = entry->next;
            Zol_FreeMemory(entry);
            return;
        }
    }
}

/* Runs and frees every handler, newest first.  A handler registered while
 * they run is run too. */
static void RunHandlers(ExitCallback **list)
{
    while (*list != NULL) {
        ExitCallback *entry = *list;
        *list = entry->next;
        entry->proc(entry->clientData);
        Zol_FreeMemory(entry);
    }
}

void Zol_RegisterExitHandler(Zol_ExitProc *proc, Zol_ClientData clientData)
{
    PushHandler(&firstExitHandler, proc, clientData);
}

void Zol_DeleteExitHandler(Zol_ExitProc *proc, Zol_ClientData clientData)
{
    RemoveHandler(&firstExitHandler, proc, clientData);
}

void Zol_RegisterThreadExitHandler(Zol_ExitProc *proc,
                                   Zol_ClientData clientData)
{
    PushHandler(&GeneralBlock()->firstExitHandler, proc, clientData);
}

void Zol_DeleteThreadExitHandler(Zol_ExitProc *proc,
                                 Zol_ClientData clientData)
{
    RemoveHandler(&GeneralBlock()->firstExitHandler, proc, clientData);
}

/*
 * ------------------------------------------------------------------------
 * Start-up.
 * ------------------------------------------------------------------------
 */

void ZolInitSubsystems(void)
{
    if (inFinalize) {
        ZolPanic("ZolInitSubsystems called while finalizing");
    }
    void *general = ZolLookupThreadBlock(&generalKey);
    if (initialized == 0) {
        ZolpLockGlobalState();
        if (initialized == 0) {
            initialized = 1;
            /* The kept executable name starts out unknown. */
            ZolForgetExecutableName();
            ZolpInitPlatform();
            ZolInitObjTypes();
            ZolInitIoSubsystem();
            ZolInitEncodingRegistry();
            ZolInitNamespaces();
        }
        ZolpUnlockGlobalState();
    }
    if (general == NULL) {
        (void)GeneralBlock();
        ZolInitNotifier();
    }
}

/*
 * ------------------------------------------------------------------------
 * Finalisation.
 * ------------------------------------------------------------------------
 */

void Zol_Finalize(void)
{
    ZolpLockGlobalState();
    if (initialized) {
        initialized = 0;
        (void)GeneralBlock();
        inFinalize = 1;
        RunHandlers(&firstExitHandler);
        Zol_ShutdownThread();
        ZolFinalizeObjSubsystem();
        /* The environment copies are freed here once the env array
         * exists. */
        ZolClearEncodingRegistry();
        ZolForgetExecutableName();
        /* The path of the executable found along PATH. */
        ZolpForgetExecutablePath();
        Zol_SetEncodingDir(NULL);
        SetLibraryPathText(NULL);
        Zol_SetFatalErrorHandler(NULL);
        ZolFreeThreadBlockKeys();
        /* The records of loaded packages are freed here once packages
         * exist. */
        ZolFinalizeMemory();
        inFinalize = 0;
    }
    ZolpUnlockGlobalState();
}

void Zol_FinalizeAndExit(int status)
{
    Zol_Finalize();
    std::exit(status);
}

void Zol_ShutdownThread(void)
{
    ThreadGeneral *general =
        static_cast<ThreadGeneral *>(ZolLookupThreadBlock(&generalKey));
    if (general == NULL) {
        return;
    }
    general->inExit = 1;
    if (general->libraryPath != NULL) {
        Zol_DecrRefCount(general->libraryPath);
        general->libraryPath = NULL;
    }
    RunHandlers(&general->firstExitHandler);
    /* Every channel is set blocking; unreferenced ones are closed, the
     * others flushed and their drivers closed. */
    ZolFinalizeIoSubsystem();
    ZolFinalizeNotifier();
    ZolFinalizeAsyncHandlers();
    ZolFreeAllThreadBlocks();
}

int ZolInExit(void)
{
    ThreadGeneral *general =
        static_cast<ThreadGeneral *>(ZolLookupThreadBlock(&generalKey));
    return general != NULL ? general->inExit : inFinalize;
}

/*
 * ------------------------------------------------------------------------
 * The library search path.
 * ------------------------------------------------------------------------
 */

static void SetLibraryPathText(const char *text)
{
    Zol_FreeMemory(libraryPathText);
    libraryPathText = NULL;
    if (text != NULL) {
        int length = static_cast<int>(std::strlen(text));
        libraryPathText =
            static_cast<char *>(Zol_AllocMemory(ZolCheckedAdd(length, 1)));
        std::memcpy(libraryPathText, text, length + 1);
    }
}

void ZolStoreLibraryPath(Zol_Obj *path)
{
    ThreadGeneral *general = GeneralBlock();
    if (path != NULL) {
        Zol_IncrRefCount(path);
    }
    if (general->libraryPath != NULL) {
        Zol_DecrRefCount(general->libraryPath);
    }
    general->libraryPath = path;
    SetLibraryPathText(path != NULL ? Zol_GetObjString(path) : NULL);
}

Zol_Obj *ZolFetchLibraryPath(void)
{
    ThreadGeneral *general = GeneralBlock();
    if (general->libraryPath == NULL) {
        Zol_Obj *path = Zol_NewObj();
        if (libraryPathText != NULL && libraryPathText[0] != '\0') {
            int length = static_cast<int>(std::strlen(libraryPathText));
            path->bytes = static_cast<char *>(
                Zol_AllocMemory(ZolCheckedAdd(length, 1)));
            std::memcpy(path->bytes, libraryPathText, length + 1);
            path->length = length;
        }
        Zol_IncrRefCount(path);
        general->libraryPath = path;
    }
    return general->libraryPath;
}
