/*
 * var.h --
 *
 *	Internal side of variables: the variable record, the trace records
 *	and trace walks, the search records of arrays, name resolution to a
 *	record, the compiled-local forms the engine uses, links between
 *	variables and the teardown of variable tables.
 */

#ifndef ZOL_VAR_H
#define ZOL_VAR_H

#include "core/interp.h"
#include "core/namespace.h"

struct VarTraceRecord;
struct ArraySearchState;

/*
 * A variable: a namespace variable, a procedure local (compiled slot or
 * entry of a frame's local table), an array or an array element.  A
 * record may outlive the variable: it stays, undefined, while links or
 * traces still hold it.
 */
struct Var {
    union {
        Zol_Obj *objPtr;      /* scalar: its value (one reference) or NULL */
        Zol_HashTable *table; /* array: element name -> element Var */
        Var *linkPtr;         /* link: the target */
    } value;
    char *name;               /* compiled-local slot: its name */
    Namespace *ns;            /* the namespace whose table holds it */
    Zol_HashEntry *hashEntry; /* the entry that holds it, or NULL */
    int refCount;             /* links, running traces, the `variable` mark */
    VarTraceRecord *traces;   /* newest first */
    Zol_HashTable *traceIndex; /* client data -> its newest trace, or NULL */
    ArraySearchState *searches;
    int flags;
};

/* Var flags. */
#define ZOL_VAR_SCALAR 0x1
#define ZOL_VAR_ARRAY 0x2
#define ZOL_VAR_LINK 0x4
#define ZOL_VAR_UNDEFINED 0x8
#define ZOL_VAR_IN_HASHTABLE 0x10
#define ZOL_VAR_TRACE_ACTIVE 0x20
#define ZOL_VAR_ARRAY_ELEMENT 0x40
#define ZOL_VAR_NAMESPACE_VAR 0x80
/* Copied from the compiled local by the procedure machinery. */
#define ZOL_VAR_ARGUMENT 0x100
#define ZOL_VAR_TEMPORARY 0x200
#define ZOL_VAR_RESOLVED 0x400

/* The flags of a new record: an undefined scalar in a hash table. */
#define ZOL_VAR_NEW_FLAGS \
    (ZOL_VAR_SCALAR | ZOL_VAR_UNDEFINED | ZOL_VAR_IN_HASHTABLE)

static inline bool ZolVarIsUndefined(const Var *var)
{
    return (var->flags & ZOL_VAR_UNDEFINED) != 0;
}
static inline bool ZolVarIsDefinedScalar(const Var *var)
{
    return (var->flags & (ZOL_VAR_SCALAR | ZOL_VAR_UNDEFINED)) ==
           ZOL_VAR_SCALAR;
}
static inline bool ZolVarIsDefinedArray(const Var *var)
{
    return (var->flags & (ZOL_VAR_ARRAY | ZOL_VAR_UNDEFINED)) == ZOL_VAR_ARRAY;
}

/* One trace of a variable, in the list headed in the variable.  Freed
 * through Zol_EventuallyFree, so a walk calling it keeps it alive.  The
 * list is linked both ways so that a trace is unlinked where it is; a
 * variable with many traces also indexes them by client data (the
 * traces of one client data chained newest first through `sameData`),
 * so that finding the one to delete needs no walk along the list. */
struct VarTraceRecord {
    Zol_VarTraceProc *traceProc;
    Zol_ClientData clientData;
    int flags; /* the creation flags masked with ZOL_VAR_TRACE_KEPT_FLAGS */
    VarTraceRecord *next;
    VarTraceRecord *prev;
    VarTraceRecord *sameData; /* next older trace of this client data */
};

/* The creation flags a trace record keeps. */
#define ZOL_VAR_TRACE_KEPT_FLAGS 0x19870

/* A trace walk in progress; lives in the walking frame and is linked from
 * the interpreter, newest first.  Whoever deletes the trace about to be
 * called moves `nextTrace` on. */
struct ActiveVarTrace {
    Var *var;
    ActiveVarTrace *next;
    VarTraceRecord *nextTrace;
};

/* An active search of an array, in the list headed in the array. */
struct ArraySearchState {
    int id;
    Var *var;
    Zol_HashSearch search;
    Zol_HashEntry *nextEntry; /* looked ahead, or NULL */
    ArraySearchState *nextPtr;
};

/* Frees every search of an array: creating an element or unsetting a
 * variable of the array ends them. */
ZOL_INTERNAL void FreeArraySearches(Var *array);

/*
 * Element creation modes of ZolLocateVar.  A read creates a missing
 * element only when the array has a read trace, which is handed the
 * element's record; otherwise the missing element is reported at once,
 * and the array (with its searches) is left as it was.
 */
#define ZOL_LOCATE_NO_ELEMENT 0
#define ZOL_LOCATE_CREATE_ELEMENT 1
#define ZOL_LOCATE_ELEMENT_FOR_READ 2

/* Resets the result to: can't <operation> "<name>(<element>)": <reason>. */
ZOL_INTERNAL void VarAccessError(Zol_Interp *interp, const char *name,
                                 const char *element, const char *operation,
                                 const char *reason);

/*
 * Resolves a name (and element) to a record, following links.  With
 * `createName` a missing variable is created undefined; `createElement`
 * is one of the modes above.  `*arrayPtr` receives the array's record
 * when an element was located.  A name of the form a(b) without an
 * element denotes element b of array a; the name is never written to.
 */
ZOL_INTERNAL Var *ZolLocateVar(Zol_Interp *interp, const char *name,
                               const char *element, int flags,
                               const char *operation, int createName,
                               int createElement, Var **arrayPtr);

/* The compiled-local forms: `slot` indexes the current variable frame's
 * compiled locals. */
ZOL_INTERNAL Zol_Obj *ZolGetLocalScalar(Zol_Interp *interp, int slot,
                                        int flags);
ZOL_INTERNAL Zol_Obj *ZolGetLocalArrayElem(Zol_Interp *interp, int slot,
                                           Zol_Obj *element, int flags);
ZOL_INTERNAL Zol_Obj *ZolSetLocalScalar(Zol_Interp *interp, int slot,
                                        Zol_Obj *newValue, int flags);
ZOL_INTERNAL Zol_Obj *ZolSetLocalArrayElem(Zol_Interp *interp, int slot,
                                           Zol_Obj *element,
                                           Zol_Obj *newValue, int flags);

/* Increments: the new value, or NULL with the message in the result. */
ZOL_INTERNAL Zol_Obj *ZolIncrVarByObjNames(Zol_Interp *interp, Zol_Obj *name,
                                           Zol_Obj *element, int32_t amount,
                                           int flags);
ZOL_INTERNAL Zol_Obj *ZolIncrLocalScalar(Zol_Interp *interp, int slot,
                                         int32_t amount);
ZOL_INTERNAL Zol_Obj *ZolIncrLocalArrayElem(Zol_Interp *interp, int slot,
                                            Zol_Obj *element, int32_t amount);

/*
 * Makes the local variable `localName` a link to the variable
 * otherName(otherElement) as seen from `otherFrame` (NULL: global level;
 * ignored with ZOL_NAMESPACE_ONLY in `otherFlags`).  0, or 1 with the
 * message in the result.
 */
ZOL_INTERNAL int LinkUpvar(Zol_Interp *interp, CallFrame *otherFrame,
                           const char *otherName, const char *otherElement,
                           int otherFlags, const char *localName,
                           int localFlags);

/*
 * Resolves a level word of upvar and uplevel: "#n" is absolute, a word
 * starting with a digit is relative, anything else means one level up
 * and is not consumed.  Answers 1 (a level was given), 0 (defaulted) or
 * -1 (error, message in the result); `*framePtr` is the frame, NULL for
 * the global level.
 */
ZOL_INTERNAL int ZolFindLevelFrame(Zol_Interp *interp, const char *text,
                                   CallFrame **framePtr);

/* Appends the full name of a namespace variable or local (nothing for an
 * element) to an unshared value. */
ZOL_INTERNAL void ZolAppendQualifiedVarName(Zol_Interp *interp, Var *var,
                                            Zol_Obj *value);

/* The record of a defined variable (read traces run first), or NULL. */
ZOL_INTERNAL Var *ZolFindDefinedVar(Zol_Interp *interp, const char *name);

/* Teardown.  ZolDeleteVarTable deletes the table itself too (it is not
 * freed). */
ZOL_INTERNAL void ZolDeleteVarTable(Zol_Interp *interp, Zol_HashTable *table);
ZOL_INTERNAL void ZolDeleteLocalSlots(Zol_Interp *interp, CallFrame *frame);
ZOL_INTERNAL void DeleteArrayElements(Zol_Interp *interp, const char *arrayName,
                                      Var *array, int flags);
ZOL_INTERNAL void ReleaseUnusedVar(Var *var, Var *array);

/*
 * Runs the traces of an array (if any) and then of a variable that match
 * `flags`.  NULL, or the message of the first read or write trace that
 * failed, with that trace's result kind (ZOL_TRACE_RESULT_DYNAMIC or
 * ZOL_TRACE_RESULT_OBJECT or 0) in `*kindPtr`.  Unset traces never fail.
 */
ZOL_INTERNAL char *RunVarTraces(Zol_Interp *interp, Var *array, Var *var,
                                const char *name, const char *element,
                                int flags, int *kindPtr);

/* The text of a trace's message of the given kind, and its disposal. */
ZOL_INTERNAL const char *ZolTraceMessageText(char *message, int kind);
ZOL_INTERNAL void ZolFreeTraceMessage(char *message, int kind);

/* Frees every trace record of a variable and moves the walks on it past
 * their end. */
ZOL_INTERNAL void ZolFreeVarTraces(Zol_Interp *interp, Var *var);

/* Frees a variable's trace records and their index, leaving the list
 * empty; the walks are the caller's business. */
ZOL_INTERNAL void ZolFreeVarTraceList(Var *var);

/* The first trace of a variable, in list order, with this procedure,
 * kept flags (`flags` masked with ZOL_VAR_TRACE_KEPT_FLAGS) and client
 * data; NULL when there is none. */
ZOL_INTERNAL VarTraceRecord *ZolFindVarTrace(Var *var, Zol_VarTraceProc *proc,
                                             int flags,
                                             Zol_ClientData clientData);

/* Unlinks one trace of a variable (walks about to call it move past it)
 * and frees it once no walk holds it. */
ZOL_INTERNAL void ZolUnlinkVarTrace(Zol_Interp *interp, Var *var,
                                    VarTraceRecord *trace);

/* The trace of `zol_precision`: reads give the digits of the precision of
 * doubles, writes set it. */
ZOL_INTERNAL char *ZolPrecisionVarTrace(Zol_ClientData clientData,
                                        Zol_Interp *interp, const char *name,
                                        const char *element, int flags);

/* Stores the global errorInfo and errorCode for the result layer. */
ZOL_INTERNAL void ZolStoreErrorVar(Zol_Interp *interp, const char *name,
                                   Zol_Obj *value, int append);

#endif
