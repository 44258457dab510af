/*
 * bgerror.cpp --
 *
 *	Errors of scripts run from the event loop, which have no caller to
 *	return to: they are queued per interpreter and reported from an idle
 *	callback through the script-level bgerror command, or written to
 *	standard error when that fails.  Also the commands that run the event
 *	loop: vwait, until a variable is written or unset, and update, until
 *	nothing is pending.
 */

#include <cstring>

#include "core/interp.h"
#include "core/eval.h"
#include "core/memory.h"
#include "core/namespace.h"
#include "io/events.h"

// Zol_BackgroundError copies an error's message, errorInfo and errorCode into the interpreter's
// queue, because later scripts may overwrite them before the report. The first error in an empty
// queue schedules BgErrorIdleProc, which works through the queue in order and falls back to
// ReportToStderr. A handler may delete the interpreter or raise further errors while that loop
// runs, so the queue is retained and its head is checked again after the calls. The vwait and
// update commands drive the event loop from which such callbacks run.
#define BGERROR_KEY "zolBgError"

namespace {
struct QueuedBgError {
    Zol_Interp *interp; /* NULL once the error is to be skipped */
    char *message;
    char *errorInfo;
    char *errorCode;
    QueuedBgError *next;
};

// A singly linked queue, oldest first. lastError is meaningful only while firstError is not NULL,
// so emptiness must be tested on firstError.
struct BgErrorQueue {
    QueuedBgError *firstError;
    QueuedBgError *lastError;
};
}

// Returns a terminated copy that the caller must free. The checked addition guards the size with
// its extra byte for the terminator.
static char *CopyText(const char *text, int length)
{
    char *copy =
        static_cast<char *>(Zol_AllocMemory(ZolCheckedAdd(length, 1)));
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

static void FreeQueuedError(QueuedBgError *error)
{
    Zol_FreeMemory(error->message);
    Zol_FreeMemory(error->errorInfo);
    Zol_FreeMemory(error->errorCode);
    Zol_FreeMemory(error);
}

static void BgErrorIdleProc(Zol_ClientData clientData);

static void BgErrorQueueDeleteProc(Zol_ClientData clientData,
                                   Zol_Interp *interp)
{
    (void)interp;
    BgErrorQueue *queue = static_cast<BgErrorQueue *>(clientData);
    // This also frees an error that BgErrorIdleProc may be reporting at this moment; the emptied
    // queue is how that procedure notices.
    while (queue->firstError != NULL) {
        QueuedBgError *error = queue->firstError;
        queue->firstError = error->next;
        FreeQueuedError(error);
    }
    queue->lastError = NULL;
    // A pending callback would otherwise run with a queue that is gone. The free is deferred
    // because BgErrorIdleProc may be further up the stack, still holding the queue.
    Zol_CancelIdleCall(BgErrorIdleProc, queue);
    Zol_EventuallyFree(queue, ZOL_DYNAMIC);
}

void Zol_BackgroundError(Zol_Interp *interp)
{
    Zol_AddErrorInfo(interp, "");
    QueuedBgError *error =
        static_cast<QueuedBgError *>(Zol_AllocMemory(sizeof(QueuedBgError)));
    error->interp = interp;
    int length;
    const char *message = Zol_GetStringFromObj(Zol_GetObjResult(interp),
                                               &length);
    error->message = CopyText(message, length);
    const char *info = Zol_GetVarString(interp, "errorInfo", ZOL_GLOBAL_ONLY);
    // With no errorInfo variable, the message itself serves as the trace; a missing errorCode
    // becomes an empty string.
    if (info == NULL) {
        error->errorInfo = CopyText(error->message, length);
    } else {
        error->errorInfo = CopyText(info, static_cast<int>(std::strlen(info)));
    }
    const char *code = Zol_GetVarString(interp, "errorCode", ZOL_GLOBAL_ONLY);
    if (code == NULL) {
        code = "";
    }
    error->errorCode = CopyText(code, static_cast<int>(std::strlen(code)));
    error->next = NULL;

    BgErrorQueue *queue = static_cast<BgErrorQueue *>(
        Zol_GetAssocData(interp, BGERROR_KEY, NULL));
    if (queue == NULL) {
        queue =
            static_cast<BgErrorQueue *>(Zol_AllocMemory(sizeof(BgErrorQueue)));
        queue->firstError = queue->lastError = NULL;
        Zol_SetAssocData(interp, BGERROR_KEY, BgErrorQueueDeleteProc, queue);
    }
    // The idle call is made only when the queue goes from empty to non-empty. An error stays first
    // while it is being reported, so one raised by bgerror itself is appended and handled by the
    // same loop, without a second idle call.
    if (queue->firstError == NULL) {
        queue->firstError = error;
        Zol_DoWhenIdle(BgErrorIdleProc, queue);
    } else {
        queue->lastError->next = error;
    }
    queue->lastError = error;
    // The message has been copied by now, so the result can be cleared for whatever runs next.
    Zol_ResetResult(interp);
}

/* Writes the report of an error that bgerror could not handle. */
static void ReportToStderr(Zol_Interp *interp, QueuedBgError *error)
{
    Zol_Channel err = Zol_FetchStdChannel(ZOL_STDERR);
    // With no standard error channel the report is dropped silently.
    if (err == NULL) {
        return;
    }
    Command *handler = ZolFindCommand(interp, "bgerror", NULL, ZOL_GLOBAL_ONLY);
    // If bgerror exists, it was called and failed, so both the original message and its own error,
    // still in the interpreter's result, are written. If it does not exist, the saved errorInfo is
    // written alone.
    if (handler != NULL) {
        const char *failure = Zol_GetStringResult(interp);
        Zol_WriteUtf(err, "bgerror failed to handle background error.\n", -1);
        Zol_WriteUtf(err, "    Original error: ", -1);
        Zol_WriteUtf(err, error->message, -1);
        Zol_WriteUtf(err, "\n", -1);
        Zol_WriteUtf(err, "    Error in bgerror: ", -1);
        Zol_WriteUtf(err, failure, -1);
        Zol_WriteUtf(err, "\n", -1);
    } else {
        Zol_WriteUtf(err, error->errorInfo, -1);
        Zol_WriteUtf(err, "\n", -1);
    }
    Zol_FlushOutput(err);
}

static void BgErrorIdleProc(Zol_ClientData clientData)
{
    BgErrorQueue *queue = static_cast<BgErrorQueue *>(clientData);
    Zol_Retain(queue);
    while (queue->firstError != NULL) {
        QueuedBgError *error = queue->firstError;
        // Kept in a local because the break case clears error->interp and a deletion frees the
        // error, yet the interpreter must still be released at the end.
        Zol_Interp *interp = error->interp;
        if (interp != NULL) {
            // Puts back the values from the time of the error, so that bgerror sees the trace
            // belonging to this message.
            Zol_SetVarString(interp, "errorInfo", error->errorInfo,
                             ZOL_GLOBAL_ONLY);
            Zol_SetVarString(interp, "errorCode", error->errorCode,
                             ZOL_GLOBAL_ONLY);
            Zol_AllowExceptions(interp);
            Zol_Retain(interp);
            const char *words[2] = {"bgerror", error->message};
            int code = ZolGlobalInvokeStrings(interp, 2, words, 0);
            if (queue->firstError != error) {
                /* The interpreter was deleted meanwhile, and its errors
                 * with it. */
            } else if (code == ZOL_ERROR) {
                // In a safe interpreter the failure goes to a hidden bgerror command instead of
                // standard error. The result is saved around that call and its return code is
                // ignored.
                if (interp->flags & ZOL_SAFE_INTERP) {
                    Zol_SavedResult saved;
                    Zol_SaveResult(interp, &saved);
                    (void)ZolGlobalInvokeStrings(interp, 2, words,
                                                 ZOL_INVOKE_HIDDEN);
                    Zol_RestoreResult(interp, &saved);
                } else {
                    ReportToStderr(interp, error);
                }
            } else if (code == ZOL_BREAK) {
                /* The rest of this interpreter's errors are dropped. */
                for (QueuedBgError *e = error; e != NULL; e = e->next) {
                    // Marked errors stay in the queue; later turns of the loop take them off and
                    // free them without calling bgerror.
                    if (e->interp == interp) {
                        e->interp = NULL;
                    }
                }
            }
        }
        /* The queue may have been emptied meanwhile (its interpreter was
         * deleted): only an error still first is taken off. */
        if (queue->firstError == error) {
            queue->firstError = error->next;
            FreeQueuedError(error);
        }
        if (interp != NULL) {
            Zol_Release(interp);
        }
    }
    queue->lastError = NULL;
    Zol_Release(queue);
}

/*
 * ------------------------------------------------------------------------
 * vwait and update.
 * ------------------------------------------------------------------------
 */

static char *VwaitTraceProc(Zol_ClientData clientData, Zol_Interp *interp,
                            const char *name, const char *element, int flags)
{
    (void)interp;
    (void)name;
    (void)element;
    (void)flags;
    *static_cast<int *>(clientData) = 1;
    return NULL;
}

int Zol_VwaitObjCmd(Zol_ClientData clientData, Zol_Interp *interp, int objc,
                    Zol_Obj *const objv[])
{
    (void)clientData;
    if (objc != 2) {
        Zol_WrongArgsError(interp, 1, objv, "name");
        return ZOL_ERROR;
    }
    const char *name = Zol_GetObjString(objv[1]);
    int done = 0;
    const int traceFlags = ZOL_GLOBAL_ONLY | ZOL_TRACE_WRITES | ZOL_TRACE_UNSETS;
    if (Zol_CreateVarTraceByName(interp, name, traceFlags, VwaitTraceProc,
                                 &done) != ZOL_OK) {
        return ZOL_ERROR;
    }
    // Starts at 1 so that the loop is entered. It ends when the trace sets done, or when
    // Zol_DoOneEvent returns 0 because it had nothing to service.
    int serviced = 1;
    while (!done && serviced) {
        serviced = Zol_DoOneEvent(ZOL_ALL_EVENTS);
    }
    // The trace points at the local variable done, so it must be gone before the function returns.
    // The same flags, procedure and pointer are passed as when it was created.
    Zol_DeleteVarTraceByName(interp, name, traceFlags, VwaitTraceProc, &done);
    // Scripts run by the event loop may have left a result, which must not become that of vwait or
    // precede the message below.
    Zol_ResetResult(interp);
    if (!done) {
        Zol_AppendResult(interp, "can't wait for variable \"", name,
                         "\":  would wait forever", NULL);
        return ZOL_ERROR;
    }
    return ZOL_OK;
}

int Zol_UpdateObjCmd(Zol_ClientData clientData, Zol_Interp *interp, int objc,
                     Zol_Obj *const objv[])
{
    (void)clientData;
    static const char *const updateOptions[] = {"idletasks", NULL};
    int flags;
    if (objc == 1) {
        flags = ZOL_ALL_EVENTS | ZOL_DONT_WAIT;
    } else if (objc == 2) {
        int index;
        if (Zol_GetIndexFromObj(interp, objv[1], updateOptions, "option", 0,
                                &index) != ZOL_OK) {
            return ZOL_ERROR;
        }
        // Leaves out timer and file events: with idletasks, only window events and idle callbacks
        // are serviced.
        flags = ZOL_WINDOW_EVENTS | ZOL_IDLE_EVENTS | ZOL_DONT_WAIT;
    } else {
        Zol_WrongArgsError(interp, 1, objv, "?idletasks?");
        return ZOL_ERROR;
    }
    // ZOL_DONT_WAIT makes the call return 0 instead of blocking once nothing is ready. Events that
    // keep producing new ready events keep this loop going.
    while (Zol_DoOneEvent(flags) != 0) {
    }
    Zol_ResetResult(interp);
    return ZOL_OK;
}
