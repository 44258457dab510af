/*
 * trace.cpp --
 *
 *	Variable traces: creating, deleting and enumerating them, and the
 *	walk that calls them when a variable is read, written, unset or used
 *	by the array command.  Also the trace of `zol_precision`.
 *
 *	A variable's traces never fire while its own traces are running.  A
 *	walk remembers the trace it will call next in a record linked from
 *	the interpreter, so that deleting that trace (or the variable) while
 *	the walk runs moves the walk on instead of leaving it dangling.
 */

#include <cstring>

#include "core/number.h"
#include "core/obj.h"
#include "core/var.h"

const char *ZolTraceMessageText(char *message, int kind)
{
    if (kind & ZOL_TRACE_RESULT_OBJECT) {
        return Zol_GetObjString(reinterpret_cast<Zol_Obj *>(message));
    }
    return message;
}

void ZolFreeTraceMessage(char *message, int kind)
{
    if (kind & ZOL_TRACE_RESULT_DYNAMIC) {
        Zol_FreeMemory(message);
    } else if (kind & ZOL_TRACE_RESULT_OBJECT) {
        Zol_Obj *value = reinterpret_cast<Zol_Obj *>(message);
        Zol_DecrRefCount(value);
    }
}

/*
 * Calls the traces of one list that share a bit with `flags`.  NULL, or
 * the message of the first failing trace outside an unset.
 */
static char *WalkTraces(Zol_Interp *interp, ActiveVarTrace *active, Var *var,
                        const char *name, const char *element, int flags,
                        int *kindPtr)
{
    active->var = var;
    for (VarTraceRecord *trace = var->traces; trace != NULL;
         trace = active->nextTrace) {
        active->nextTrace = trace->next;
        if (!(trace->flags & flags)) {
            continue;
        }
        Zol_Retain(trace);
        char *message = trace->traceProc(trace->clientData, interp, name,
                                         element, flags);
        int kind = trace->flags & (ZOL_TRACE_RESULT_DYNAMIC |
                                   ZOL_TRACE_RESULT_OBJECT);
        Zol_Release(trace);
        if (message == NULL) {
            continue;
        }
        if (flags & ZOL_TRACE_UNSETS) {
            /* Every unset trace runs; an unset never fails. */
            ZolFreeTraceMessage(message, kind);
            continue;
        }
        *kindPtr = kind;
        return message;
    }
    return NULL;
}

char *RunVarTraces(Zol_Interp *interp, Var *array, Var *var, const char *name,
                   const char *element, int flags, int *kindPtr)
{
    *kindPtr = 0;
    if (var->flags & ZOL_VAR_TRACE_ACTIVE) {
        return NULL;
    }
    var->refCount++;
    var->flags |= ZOL_VAR_TRACE_ACTIVE;
    if (array != NULL) {
        array->refCount++;
    }

    /* The procedures get a name a(b) as array a and element b. */
    Zol_DynString split;
    Zol_DynStringInit(&split);
    if (element == NULL) {
        size_t length = std::strlen(name);
        const char *open = length > 0 && name[length - 1] == ')'
            ? static_cast<const char *>(std::memchr(name, '(', length))
            : NULL;
        if (open != NULL) {
            Zol_DynStringAppend(&split, name, static_cast<int>(length));
            size_t openAt = static_cast<size_t>(open - name);
            split.text[openAt] = '\0';
            split.text[length - 1] = '\0';
            name = split.text;
            element = split.text + openAt + 1;
        }
    }

    ActiveVarTrace active;
    active.var = var;
    active.nextTrace = NULL;
    active.next = interp->activeVarTraces;
    interp->activeVarTraces = &active;
    Zol_Retain(interp);

    char *message = NULL;
    if (array != NULL && !(array->flags & ZOL_VAR_TRACE_ACTIVE)) {
        message =
            WalkTraces(interp, &active, array, name, element, flags, kindPtr);
    }
    if (message == NULL) {
        int ownFlags = flags;
        if (ownFlags & ZOL_TRACE_UNSETS) {
            ownFlags |= ZOL_TRACE_DESTROYED;
        }
        message =
            WalkTraces(interp, &active, var, name, element, ownFlags, kindPtr);
    }

    if (array != NULL) {
        array->refCount--;
    }
    Zol_DynStringFree(&split);
    var->flags &= ~ZOL_VAR_TRACE_ACTIVE;
    var->refCount--;
    interp->activeVarTraces = active.next;
    Zol_Release(interp);
    return message;
}

/*
 * ------------------------------------------------------------------------
 * Creating, deleting and enumerating traces.
 * ------------------------------------------------------------------------
 */

int Zol_CreateVarTrace(Zol_Interp *interp, const char *name,
                       const char *element, int flags, Zol_VarTraceProc *proc,
                       Zol_ClientData clientData)
{
    /* The array, or an element of it, may be traced before it exists: the
     * record is made undefined for the trace to hang on. */
    Var *array;
    Var *var = ZolLocateVar(
        interp, name, element,
        (flags & (ZOL_GLOBAL_ONLY | ZOL_NAMESPACE_ONLY)) | ZOL_LEAVE_ERR_MSG,
        "trace", 1, ZOL_LOCATE_CREATE_ELEMENT, &array);
    if (var == NULL) {
        return ZOL_ERROR;
    }
    if ((flags & ZOL_TRACE_RESULT_DYNAMIC) && (flags & ZOL_TRACE_RESULT_OBJECT)) {
        ZolPanic("bad result flag combination");
    }
    VarTraceRecord *trace =
        static_cast<VarTraceRecord *>(Zol_AllocMemory(sizeof(VarTraceRecord)));
    trace->traceProc = proc;
    trace->clientData = clientData;
    trace->flags = flags & ZOL_VAR_TRACE_KEPT_FLAGS;
    trace->next = var->traces;
    var->traces = trace;
    return ZOL_OK;
}

int Zol_CreateVarTraceByName(Zol_Interp *interp, const char *name, int flags,
                             Zol_VarTraceProc *proc, Zol_ClientData clientData)
{
    return Zol_CreateVarTrace(interp, name, NULL, flags, proc, clientData);
}

void Zol_DeleteVarTrace(Zol_Interp *interp, const char *name,
                        const char *element, int flags, Zol_VarTraceProc *proc,
                        Zol_ClientData clientData)
{
    Var *array;
    Var *var = ZolLocateVar(interp, name, element,
                            flags & (ZOL_GLOBAL_ONLY | ZOL_NAMESPACE_ONLY),
                            "trace", 0, ZOL_LOCATE_NO_ELEMENT, &array);
    if (var == NULL) {
        return;
    }
    int kept = flags & ZOL_VAR_TRACE_KEPT_FLAGS;
    VarTraceRecord *previous = NULL;
    VarTraceRecord *trace = var->traces;
    for (; trace != NULL; previous = trace, trace = trace->next) {
        if (trace->traceProc == proc && trace->flags == kept &&
            trace->clientData == clientData) {
            break;
        }
    }
    if (trace == NULL) {
        return;
    }
    for (ActiveVarTrace *active = interp->activeVarTraces; active != NULL;
         active = active->next) {
        if (active->nextTrace == trace) {
            active->nextTrace = trace->next;
        }
    }
    if (previous == NULL) {
        var->traces = trace->next;
    } else {
        previous->next = trace->next;
    }
    Zol_EventuallyFree(trace, ZOL_DYNAMIC);
    if (ZolVarIsUndefined(var)) {
        ReleaseUnusedVar(var, NULL);
    }
}

void Zol_DeleteVarTraceByName(Zol_Interp *interp, const char *name, int flags,
                              Zol_VarTraceProc *proc, Zol_ClientData clientData)
{
    Zol_DeleteVarTrace(interp, name, NULL, flags, proc, clientData);
}

Zol_ClientData Zol_GetVarTraceData(Zol_Interp *interp, const char *name,
                                   const char *element, int flags,
                                   Zol_VarTraceProc *proc,
                                   Zol_ClientData prevClientData)
{
    Var *array;
    Var *var = ZolLocateVar(interp, name, element,
                            flags & (ZOL_GLOBAL_ONLY | ZOL_NAMESPACE_ONLY),
                            "trace", 0, ZOL_LOCATE_NO_ELEMENT, &array);
    if (var == NULL) {
        return NULL;
    }
    VarTraceRecord *trace = var->traces;
    if (prevClientData != NULL) {
        for (; trace != NULL; trace = trace->next) {
            if (trace->clientData == prevClientData &&
                trace->traceProc == proc) {
                trace = trace->next;
                break;
            }
        }
    }
    for (; trace != NULL; trace = trace->next) {
        if (trace->traceProc == proc) {
            return trace->clientData;
        }
    }
    return NULL;
}

Zol_ClientData Zol_GetVarTraceDataByName(Zol_Interp *interp, const char *name,
                                         int flags, Zol_VarTraceProc *proc,
                                         Zol_ClientData prevClientData)
{
    return Zol_GetVarTraceData(interp, name, NULL, flags, proc,
                               prevClientData);
}

/*
 * ------------------------------------------------------------------------
 * The precision of doubles, as the variable `zol_precision` shows it.
 * The precision itself is process-wide.
 * ------------------------------------------------------------------------
 */

#define ZOL_PRECISION_TRACE_KINDS \
    (ZOL_TRACE_READS | ZOL_TRACE_WRITES | ZOL_TRACE_UNSETS)

char *ZolPrecisionVarTrace(Zol_ClientData clientData, Zol_Interp *interp,
                           const char *name, const char *element, int flags)
{
    int scope = flags & (ZOL_GLOBAL_ONLY | ZOL_NAMESPACE_ONLY);
    if (flags & ZOL_TRACE_READS) {
        (void)Zol_SetVarElemString(interp, name, element, ZolPrecisionDigits(),
                                   scope);
        return NULL;
    }
    if (flags & ZOL_TRACE_WRITES) {
        if (interp->flags & ZOL_SAFE_INTERP) {
            (void)Zol_SetVarElemString(interp, name, element,
                                       ZolPrecisionDigits(), scope);
            return const_cast<char *>(
                "can't modify precision from a safe interpreter");
        }
        const char *text = Zol_GetVarElemString(interp, name, element, scope);
        if (ZolSetPrecisionFromText(text != NULL ? text : "") != ZOL_OK) {
            (void)Zol_SetVarElemString(interp, name, element,
                                       ZolPrecisionDigits(), scope);
            return const_cast<char *>("improper value for precision");
        }
        return NULL;
    }
    if ((flags & ZOL_TRACE_UNSETS) && (flags & ZOL_TRACE_DESTROYED) &&
        !(flags & ZOL_INTERP_DESTROYED) && !Zol_InterpDeleted(interp)) {
        /* The name is as the unset saw it, so it finds the same record
         * from the same scope. */
        (void)Zol_CreateVarTrace(interp, name, element,
                                 scope | ZOL_PRECISION_TRACE_KINDS,
                                 ZolPrecisionVarTrace, clientData);
    }
    return NULL;
}
