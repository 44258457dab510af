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
#include "core/tracelist.h"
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

/*
 * The index of a variable's traces by client data.  A short list is
 * searched as it is; once a variable has more than this many traces, it
 * gets an index, kept until its traces are freed.
 */
#define TRACE_INDEX_THRESHOLD 8

/* Chains a trace into the index as the newest of its client data. */
static void IndexTrace(Zol_HashTable *index, VarTraceRecord *trace)
{
    int isNew;
    Zol_HashEntry *entry =
        Zol_CreateHashEntry(index, trace->clientData, &isNew);
    trace->sameData =
        isNew ? NULL : static_cast<VarTraceRecord *>(Zol_GetHashValue(entry));
    Zol_SetHashValue(entry, trace);
}

/* Gives a variable whose list grew long an index of all its traces. */
static void BuildTraceIndex(Var *var)
{
    Zol_HashTable *index =
        static_cast<Zol_HashTable *>(Zol_AllocMemory(sizeof(Zol_HashTable)));
    Zol_InitHashTable(index, ZOL_ONE_WORD_KEYS);
    /* Oldest first, so that each chain ends up newest first. */
    VarTraceRecord *trace = var->traces;
    while (trace->next != NULL) {
        trace = trace->next;
    }
    for (; trace != NULL; trace = trace->prev) {
        IndexTrace(index, trace);
    }
    var->traceIndex = index;
}

/* The newest trace of a client data (the head of its chain), or the head
 * of the whole list when the variable has no index. */
static VarTraceRecord *FirstCandidate(Var *var, Zol_ClientData clientData)
{
    if (var->traceIndex == NULL) {
        return var->traces;
    }
    Zol_HashEntry *entry = Zol_FindHashEntry(var->traceIndex, clientData);
    return entry != NULL ? static_cast<VarTraceRecord *>(Zol_GetHashValue(entry))
                         : NULL;
}

static VarTraceRecord *NextCandidate(Var *var, VarTraceRecord *trace)
{
    return var->traceIndex != NULL ? trace->sameData : trace->next;
}

VarTraceRecord *ZolFindVarTrace(Var *var, Zol_VarTraceProc *proc, int flags,
                                Zol_ClientData clientData)
{
    int kept = flags & ZOL_VAR_TRACE_KEPT_FLAGS;
    for (VarTraceRecord *trace = FirstCandidate(var, clientData);
         trace != NULL; trace = NextCandidate(var, trace)) {
        if (trace->traceProc == proc && trace->flags == kept &&
            trace->clientData == clientData) {
            return trace;
        }
    }
    return NULL;
}

void ZolUnlinkVarTrace(Zol_Interp *interp, Var *var, VarTraceRecord *trace)
{
    ZolUnlinkTraceRecord(interp->activeVarTraces, &var->traces,
                         &var->traceIndex, trace);
}

void ZolFreeVarTraceList(Var *var)
{
    VarTraceRecord *trace = var->traces;
    var->traces = NULL;
    while (trace != NULL) {
        VarTraceRecord *next = trace->next;
        Zol_EventuallyFree(trace, ZOL_DYNAMIC);
        trace = next;
    }
    if (var->traceIndex != NULL) {
        Zol_DeleteHashTable(var->traceIndex);
        Zol_FreeMemory(var->traceIndex);
        var->traceIndex = NULL;
    }
}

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
    trace->prev = NULL;
    trace->sameData = NULL;
    if (var->traces != NULL) {
        var->traces->prev = trace;
    }
    var->traces = trace;
    if (var->traceIndex != NULL) {
        IndexTrace(var->traceIndex, trace);
    } else {
        int length = 0;
        for (VarTraceRecord *each = trace;
             each != NULL && length <= TRACE_INDEX_THRESHOLD;
             each = each->next) {
            length++;
        }
        if (length > TRACE_INDEX_THRESHOLD) {
            BuildTraceIndex(var);
        }
    }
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
    VarTraceRecord *trace = ZolFindVarTrace(var, proc, flags, clientData);
    if (trace == NULL) {
        return;
    }
    ZolUnlinkVarTrace(interp, var, trace);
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
        /* The index finds the previous one; the walk goes on from it. */
        trace = FirstCandidate(var, prevClientData);
        while (trace != NULL && !(trace->clientData == prevClientData &&
                                  trace->traceProc == proc)) {
            trace = NextCandidate(var, trace);
        }
        if (trace != NULL) {
            trace = trace->next;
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
