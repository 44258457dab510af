/*
 * var.cpp --
 *
 *	Variables: resolving a name to its record through the call frames
 *	and namespaces, reading, writing, appending, incrementing and
 *	unsetting by name or by compiled-local slot, links made by upvar,
 *	global and variable, full names, and the teardown of variable tables.
 *
 *	Records are reused in place: a write stores into the existing
 *	record, and an unset leaves an undefined record that links and
 *	traces may still hold.  Such a record is freed once it is undefined,
 *	untraced, unreferenced and lives in a table (ReleaseUnusedVar).
 */

#include <climits>
#include <cstring>

#include "core/number.h"
#include "core/obj.h"
#include "core/var.h"

/* Reasons of access errors. */
static const char noSuchVar[] = "no such variable";
static const char isArray[] = "variable is array";
static const char needArray[] = "variable isn't array";
static const char noSuchElement[] = "no such element in array";
static const char danglingElement[] = "upvar refers to element in deleted array";
static const char danglingVar[] = "upvar refers to variable in deleted namespace";
static const char badNamespace[] = "parent namespace doesn't exist";
static const char missingName[] = "missing variable name";

/*
 * ------------------------------------------------------------------------
 * Records.
 * ------------------------------------------------------------------------
 */

static Var *NewVar(void)
{
    Var *var = static_cast<Var *>(Zol_AllocMemory(sizeof(Var)));
    std::memset(static_cast<void *>(var), 0, sizeof(Var));
    var->flags = ZOL_VAR_NEW_FLAGS;
    return var;
}

static Zol_HashTable *NewElementTable(void)
{
    Zol_HashTable *table =
        static_cast<Zol_HashTable *>(Zol_AllocMemory(sizeof(Zol_HashTable)));
    Zol_InitHashTable(table, ZOL_STRING_KEYS);
    return table;
}

/* The value a scalar record still holds, if any. */
static Zol_Obj *HeldValue(Var *var)
{
    return (var->flags & ZOL_VAR_SCALAR) ? var->value.objPtr : NULL;
}

/* Drops the value a scalar record holds. */
static void DropValue(Var *var)
{
    Zol_Obj *value = HeldValue(var);
    var->value.objPtr = NULL;
    if (value != NULL) {
        Zol_DecrRefCount(value);
    }
}

void FreeArraySearches(Var *array)
{
    while (array->searches != NULL) {
        ArraySearchState *search = array->searches;
        array->searches = search->nextPtr;
        Zol_FreeMemory(search);
    }
}

static bool IsUnused(Var *var)
{
    return ZolVarIsUndefined(var) && var->refCount == 0 &&
           var->traces == NULL && (var->flags & ZOL_VAR_IN_HASHTABLE);
}

static void FreeVarRecord(Var *var)
{
    if (var->hashEntry != NULL) {
        Zol_DeleteHashEntry(var->hashEntry);
        var->hashEntry = NULL;
    }
    Zol_FreeMemory(var);
}

/*
 * Frees the variable when nothing needs its record any more, and then its
 * array when that is unused too.  An unused array has no element table
 * left, so its element is never still in it; freeing both matters when a
 * trace unset the array or deleted its namespace meanwhile, which would
 * otherwise strand the array's detached record.
 */
void ReleaseUnusedVar(Var *var, Var *array)
{
    if (IsUnused(var)) {
        FreeVarRecord(var);
    }
    if (array != NULL && array != var && IsUnused(array)) {
        FreeVarRecord(array);
    }
}

/* Does a record have a trace of one of the kinds in `flags`? */
static bool HasTraceFor(Var *var, int flags)
{
    for (VarTraceRecord *trace = var->traces; trace != NULL;
         trace = trace->next) {
        if (trace->flags & flags) {
            return true;
        }
    }
    return false;
}

/*
 * ------------------------------------------------------------------------
 * Messages.
 * ------------------------------------------------------------------------
 */

void VarAccessError(Zol_Interp *interp, const char *name, const char *element,
                    const char *operation, const char *reason)
{
    Zol_ResetResult(interp);
    if (element != NULL) {
        Zol_AppendResult(interp, "can't ", operation, " \"", name, "(", element,
                         ")\": ", reason, (char *)NULL);
    } else {
        Zol_AppendResult(interp, "can't ", operation, " \"", name, "\": ",
                         reason, (char *)NULL);
    }
}

/* Reports a failed read or write trace (with ZOL_LEAVE_ERR_MSG) and
 * disposes of its message.  The message is copied first: it may be the
 * interpreter's own result, which the report replaces. */
static void ReportTraceError(Zol_Interp *interp, const char *name,
                             const char *element, const char *operation,
                             int flags, char *message, int kind)
{
    if (flags & ZOL_LEAVE_ERR_MSG) {
        Zol_DynString copy;
        Zol_DynStringInit(&copy);
        Zol_DynStringAppend(&copy, ZolTraceMessageText(message, kind), -1);
        VarAccessError(interp, name, element, operation, copy.text);
        Zol_DynStringFree(&copy);
    }
    ZolFreeTraceMessage(message, kind);
}

/*
 * ------------------------------------------------------------------------
 * Resolution.
 * ------------------------------------------------------------------------
 */

/* The compiled local of a procedure frame with this name; temporaries
 * have no name that a script could use. */
static Var *FindCompiledLocal(CallFrame *frame, const char *name)
{
    char first = name[0];
    Var *locals = frame->compiledLocals;
    for (int i = 0; i < frame->compiledLocalCount; i++) {
        Var *slot = &locals[i];
        if ((slot->flags & ZOL_VAR_TEMPORARY) || slot->name == NULL) {
            continue;
        }
        if (slot->name[0] == first && std::strcmp(slot->name, name) == 0) {
            return slot;
        }
    }
    return NULL;
}

/* Finds or creates an entry of a variable table with a new record. */
static Var *FindOrCreateInTable(Zol_HashTable *table, const char *name,
                                Namespace *ns)
{
    int isNew;
    Zol_HashEntry *entry = Zol_CreateHashEntry(table, name, &isNew);
    if (!isNew) {
        return static_cast<Var *>(Zol_GetHashValue(entry));
    }
    Var *var = NewVar();
    var->ns = ns;
    var->hashEntry = entry;
    Zol_SetHashValue(entry, var);
    return var;
}

/* Asks the resolvers of the namespace of resolution and of the
 * interpreter.  ZOL_CONTINUE: none of them handles the name. */
static int ResolveVar(Zol_Interp *interp, const char *name, int flags,
                      Var **varPtr)
{
    Namespace *context = ((flags & ZOL_GLOBAL_ONLY) || interp->varFrame == NULL)
        ? interp->globalNs
        : interp->varFrame->ns;
    if (context->varResolver == NULL && interp->resolverSchemes == NULL) {
        return ZOL_CONTINUE;
    }
    int code = ZOL_CONTINUE;
    if (context->varResolver != NULL) {
        code = context->varResolver(interp, name, context, flags, varPtr);
    }
    for (ResolverScheme *scheme = interp->resolverSchemes;
         scheme != NULL && code == ZOL_CONTINUE; scheme = scheme->next) {
        if (scheme->varResolver != NULL) {
            code = scheme->varResolver(interp, name, context, flags, varPtr);
        }
    }
    return code;
}

/* ZolLocateVar on a name already split from its element. */
static Var *LocateParts(Zol_Interp *interp, const char *name,
                        const char *element, int flags, const char *operation,
                        int createName, int createElement, Var **arrayPtr)
{
    const char *reason;
    Var *var = NULL;

    int code = ResolveVar(interp, name, flags, &var);
    if (code == ZOL_OK && var != NULL) {
        goto found;
    }
    if (code != ZOL_CONTINUE) {
        return NULL;
    }

    {
        CallFrame *frame = interp->varFrame;
        if (!(flags & (ZOL_GLOBAL_ONLY | ZOL_NAMESPACE_ONLY)) && frame != NULL &&
            frame->isProcFrame && std::strstr(name, "::") == NULL) {
            var = FindCompiledLocal(frame, name);
            if (var == NULL) {
                if (createName) {
                    if (frame->localVarTable == NULL) {
                        frame->localVarTable = NewElementTable();
                    }
                    var = FindOrCreateInTable(frame->localVarTable, name, NULL);
                } else {
                    Zol_HashEntry *entry = frame->localVarTable != NULL
                        ? Zol_FindHashEntry(frame->localVarTable, name)
                        : NULL;
                    if (entry == NULL) {
                        reason = noSuchVar;
                        goto failed;
                    }
                    var = static_cast<Var *>(Zol_GetHashValue(entry));
                }
            }
        } else {
            var = ZolFindNamespaceVar(interp, name, NULL,
                                      flags & ~ZOL_LEAVE_ERR_MSG);
            if (var == NULL) {
                if (!createName) {
                    reason = noSuchVar;
                    goto failed;
                }
                Namespace *ns;
                Namespace *altNs;
                Namespace *actualContext;
                const char *simpleName;
                ZolLookupQualifiedName(
                    interp, name, NULL,
                    flags & (ZOL_GLOBAL_ONLY | ZOL_NAMESPACE_ONLY), &ns, &altNs,
                    &actualContext, &simpleName);
                if (ns == NULL) {
                    reason = badNamespace;
                    goto failed;
                }
                if (simpleName == NULL) {
                    reason = missingName;
                    goto failed;
                }
                var = FindOrCreateInTable(&ns->varTable, simpleName, ns);
            }
        }
    }

found:
    while (var->flags & ZOL_VAR_LINK) {
        var = var->value.linkPtr;
    }
    if (element == NULL) {
        return var;
    }

    if (ZolVarIsUndefined(var) && !(var->flags & ZOL_VAR_ARRAY_ELEMENT)) {
        if (!createName) {
            reason = noSuchVar;
            goto failed;
        }
        if ((var->flags & ZOL_VAR_IN_HASHTABLE) && var->hashEntry == NULL) {
            reason = danglingVar;
            goto failed;
        }
        DropValue(var);
        var->flags = (var->flags & ~(ZOL_VAR_SCALAR | ZOL_VAR_LINK |
                                     ZOL_VAR_UNDEFINED)) |
                     ZOL_VAR_ARRAY;
        var->value.table = NewElementTable();
    }
    if (!(var->flags & ZOL_VAR_ARRAY)) {
        reason = needArray;
        goto failed;
    }

    {
        if (arrayPtr != NULL) {
            *arrayPtr = var;
        }
        Zol_HashEntry *entry = Zol_FindHashEntry(var->value.table, element);
        if (entry != NULL) {
            return static_cast<Var *>(Zol_GetHashValue(entry));
        }
        if (createElement == ZOL_LOCATE_NO_ELEMENT ||
            (createElement == ZOL_LOCATE_ELEMENT_FOR_READ &&
             !HasTraceFor(var, ZOL_TRACE_READS))) {
            reason = noSuchElement;
            goto failed;
        }
        /* A search of the table would not see the new entry, and may be
         * upset by the table growing. */
        FreeArraySearches(var);
        Var *elementVar =
            FindOrCreateInTable(var->value.table, element, var->ns);
        elementVar->flags =
            (elementVar->flags & ~ZOL_VAR_ARRAY) | ZOL_VAR_ARRAY_ELEMENT;
        return elementVar;
    }

failed:
    if (flags & ZOL_LEAVE_ERR_MSG) {
        VarAccessError(interp, name, element, operation, reason);
    }
    return NULL;
}

/*
 * A name of the form a(b): "(" somewhere and ")" at the end.  The name
 * and element are copied into `buffer` (the caller frees it) and the
 * parts point into the copy.
 */
static bool SplitElementName(const char *name, Zol_DynString *buffer,
                             const char **namePtr, const char **elementPtr)
{
    size_t length = std::strlen(name);
    if (length == 0 || name[length - 1] != ')') {
        return false;
    }
    const char *open =
        static_cast<const char *>(std::memchr(name, '(', length));
    if (open == NULL) {
        return false;
    }
    Zol_DynStringInit(buffer);
    Zol_DynStringAppend(buffer, name, static_cast<int>(length));
    char *copy = buffer->text;
    size_t openAt = static_cast<size_t>(open - name);
    copy[openAt] = '\0';
    copy[length - 1] = '\0';
    *namePtr = copy;
    *elementPtr = copy + openAt + 1;
    return true;
}

Var *ZolLocateVar(Zol_Interp *interp, const char *name, const char *element,
                  int flags, const char *operation, int createName,
                  int createElement, Var **arrayPtr)
{
    if (arrayPtr != NULL) {
        *arrayPtr = NULL;
    }
    Zol_DynString buffer;
    const char *varName;
    const char *elementName;
    if (!SplitElementName(name, &buffer, &varName, &elementName)) {
        return LocateParts(interp, name, element, flags, operation, createName,
                           createElement, arrayPtr);
    }
    Var *var = NULL;
    if (element != NULL) {
        if (flags & ZOL_LEAVE_ERR_MSG) {
            VarAccessError(interp, name, element, operation, needArray);
        }
    } else {
        var = LocateParts(interp, varName, elementName, flags, operation,
                          createName, createElement, arrayPtr);
    }
    Zol_DynStringFree(&buffer);
    return var;
}

/*
 * ------------------------------------------------------------------------
 * Reading.
 * ------------------------------------------------------------------------
 */

/* Runs read traces when there are any; false when one failed (reported
 * with ZOL_LEAVE_ERR_MSG). */
static bool RunReadTraces(Zol_Interp *interp, Var *array, Var *var,
                          const char *name, const char *element,
                          int traceFlags, int flags)
{
    if (var->traces == NULL && (array == NULL || array->traces == NULL)) {
        return true;
    }
    int kind;
    char *message =
        RunVarTraces(interp, array, var, name, element, traceFlags, &kind);
    if (message == NULL) {
        return true;
    }
    ReportTraceError(interp, name, element, "read", flags, message, kind);
    return false;
}

/* The reason a located record cannot be read. */
static const char *UnreadableReason(Var *var, Var *array)
{
    if (ZolVarIsUndefined(var) && array != NULL && !ZolVarIsUndefined(array)) {
        return noSuchElement;
    }
    if (var->flags & ZOL_VAR_ARRAY) {
        return isArray;
    }
    return noSuchVar;
}

Zol_Obj *Zol_GetVarValue(Zol_Interp *interp, const char *name,
                         const char *element, int flags)
{
    Var *array;
    Var *var = ZolLocateVar(interp, name, element, flags, "read",
                            flags & ZOL_TRACE_READS,
                            ZOL_LOCATE_ELEMENT_FOR_READ, &array);
    if (var == NULL) {
        return NULL;
    }
    if (RunReadTraces(interp, array, var, name, element,
                      (flags & (ZOL_GLOBAL_ONLY | ZOL_NAMESPACE_ONLY)) |
                          ZOL_TRACE_READS,
                      flags)) {
        if (ZolVarIsDefinedScalar(var)) {
            return var->value.objPtr;
        }
        if (flags & ZOL_LEAVE_ERR_MSG) {
            VarAccessError(interp, name, element, "read",
                           UnreadableReason(var, array));
        }
    }
    if (ZolVarIsUndefined(var)) {
        ReleaseUnusedVar(var, array);
    }
    return NULL;
}

Zol_Obj *Zol_GetVarByObjNames(Zol_Interp *interp, Zol_Obj *name,
                              Zol_Obj *element, int flags)
{
    return Zol_GetVarValue(interp, Zol_GetObjString(name),
                           element != NULL ? Zol_GetObjString(element) : NULL,
                           flags);
}

const char *Zol_GetVarElemString(Zol_Interp *interp, const char *name,
                                 const char *element, int flags)
{
    Zol_Obj *value = Zol_GetVarValue(interp, name, element, flags);
    return value != NULL ? Zol_GetObjString(value) : NULL;
}

const char *Zol_GetVarString(Zol_Interp *interp, const char *name, int flags)
{
    return Zol_GetVarElemString(interp, name, NULL, flags);
}

/*
 * ------------------------------------------------------------------------
 * Writing.
 * ------------------------------------------------------------------------
 */

/* Gives a record its own copy of a shared value. */
static Zol_Obj *UnshareValue(Var *var)
{
    Zol_Obj *copy = Zol_CopyObj(var->value.objPtr);
    Zol_IncrRefCount(copy);
    Zol_DecrRefCount(var->value.objPtr);
    var->value.objPtr = copy;
    return copy;
}

/*
 * Stores a new value into a record, plain or appended (ZOL_APPEND_VALUE,
 * with ZOL_LIST_ELEMENT as a list element), and makes the record a
 * defined scalar.  A failed list append leaves its message with
 * ZOL_LEAVE_ERR_MSG and answers ZOL_ERROR.  The caller holds the new
 * value for the call.
 */
static int StoreValue(Zol_Interp *interp, Var *var, Var *array,
                      Zol_Obj *newValue, int flags)
{
    Zol_Obj *old = HeldValue(var);
    int code = ZOL_OK;
    if (!(flags & ZOL_APPEND_VALUE)) {
        if (newValue != old) {
            var->value.objPtr = newValue;
            Zol_IncrRefCount(newValue);
            if (old != NULL) {
                Zol_DecrRefCount(old);
            }
        }
    } else {
        if (ZolVarIsUndefined(var) && old != NULL) {
            DropValue(var);
            old = NULL;
        }
        if (!(flags & ZOL_LIST_ELEMENT)) {
            if (old == NULL) {
                var->value.objPtr = newValue;
                Zol_IncrRefCount(newValue);
            } else {
                if (Zol_IsShared(old)) {
                    old = UnshareValue(var);
                }
                Zol_AppendObjToObj(old, newValue);
            }
        } else {
            /* The new value is held by the caller, so the variable's own
             * value appended to itself counts as shared and goes to a
             * copy: a list never holds itself. */
            if (old == NULL) {
                old = Zol_NewObj();
                var->value.objPtr = old;
                Zol_IncrRefCount(old);
            } else if (Zol_IsShared(old)) {
                old = UnshareValue(var);
            }
            code = Zol_ListObjAppendElement(
                (flags & ZOL_LEAVE_ERR_MSG) ? interp : NULL, old, newValue);
        }
    }
    if (code != ZOL_OK) {
        return code;
    }
    var->flags = (var->flags & ~(ZOL_VAR_ARRAY | ZOL_VAR_LINK |
                                 ZOL_VAR_UNDEFINED)) |
                 ZOL_VAR_SCALAR;
    if (array != NULL) {
        array->flags &= ~ZOL_VAR_UNDEFINED;
    }
    return ZOL_OK;
}

/* Runs write traces when there are any; false when one failed. */
static bool RunWriteTraces(Zol_Interp *interp, Var *array, Var *var,
                           const char *name, const char *element,
                           int traceFlags, int flags)
{
    if (var->traces == NULL && (array == NULL || array->traces == NULL)) {
        return true;
    }
    int kind;
    char *message =
        RunVarTraces(interp, array, var, name, element, traceFlags, &kind);
    if (message == NULL) {
        return true;
    }
    ReportTraceError(interp, name, element, "set", flags, message, kind);
    return false;
}

/* A record that was in a table whose entry went away with its namespace
 * or array, while a link still points at it. */
static const char *DetachedReason(Var *var)
{
    if ((var->flags & ZOL_VAR_IN_HASHTABLE) && var->hashEntry == NULL) {
        return (var->flags & ZOL_VAR_ARRAY_ELEMENT) ? danglingElement
                                                    : danglingVar;
    }
    return NULL;
}

/*
 * The write shared by the forms by name and by slot, on a located
 * record: stores, runs the write traces and answers the value, the
 * shared empty value when a trace unset the variable, or NULL.
 */
static Zol_Obj *WriteVar(Zol_Interp *interp, Var *var, Var *array,
                         const char *name, const char *element,
                         Zol_Obj *newValue, int flags, int traceFlags)
{
    const char *reason = DetachedReason(var);
    if (reason == NULL && ZolVarIsDefinedArray(var)) {
        reason = isArray;
    }
    if (reason != NULL) {
        if (flags & ZOL_LEAVE_ERR_MSG) {
            VarAccessError(interp, name, element, "set", reason);
        }
    } else if (StoreValue(interp, var, array, newValue, flags) == ZOL_OK &&
               RunWriteTraces(interp, array, var, name, element, traceFlags,
                              flags)) {
        if (ZolVarIsDefinedScalar(var)) {
            return var->value.objPtr;
        }
        ReleaseUnusedVar(var, array);
        return interp->emptyValue;
    }
    if (ZolVarIsUndefined(var)) {
        ReleaseUnusedVar(var, array);
    }
    return NULL;
}

Zol_Obj *Zol_SetVarValue(Zol_Interp *interp, const char *name,
                         const char *element, Zol_Obj *newValue, int flags)
{
    /* Held for the call: a new value nobody else holds goes again when the
     * variable does not keep it (failed writes, appends, unsetting
     * traces). */
    Zol_IncrRefCount(newValue);
    Zol_Obj *result = NULL;
    Var *array;
    Var *var = ZolLocateVar(interp, name, element, flags, "set", 1,
                            ZOL_LOCATE_CREATE_ELEMENT, &array);
    if (var != NULL) {
        result = WriteVar(interp, var, array, name, element, newValue, flags,
                          (flags & (ZOL_GLOBAL_ONLY | ZOL_NAMESPACE_ONLY)) |
                              ZOL_TRACE_WRITES);
    }
    Zol_DecrRefCount(newValue);
    return result;
}

Zol_Obj *Zol_SetVarByObjNames(Zol_Interp *interp, Zol_Obj *name,
                              Zol_Obj *element, Zol_Obj *newValue, int flags)
{
    return Zol_SetVarValue(interp, Zol_GetObjString(name),
                           element != NULL ? Zol_GetObjString(element) : NULL,
                           newValue, flags);
}

const char *Zol_SetVarElemString(Zol_Interp *interp, const char *name,
                                 const char *element, const char *newText,
                                 int flags)
{
    Zol_Obj *value = Zol_NewStringObj(newText, -1);
    Zol_IncrRefCount(value);
    Zol_Obj *result = Zol_SetVarValue(interp, name, element, value, flags);
    /* The variable holds its own reference to what it answers. */
    const char *text = result != NULL ? Zol_GetObjString(result) : NULL;
    Zol_DecrRefCount(value);
    return text;
}

const char *Zol_SetVarString(Zol_Interp *interp, const char *name,
                             const char *newText, int flags)
{
    return Zol_SetVarElemString(interp, name, NULL, newText, flags);
}

/*
 * ------------------------------------------------------------------------
 * Compiled locals.  The slot's record (after links) is used directly and
 * the slot's name is the name in messages.
 * ------------------------------------------------------------------------
 */

static Var *LocalSlot(Zol_Interp *interp, int slot, const char **namePtr)
{
    Var *var = &interp->varFrame->compiledLocals[slot];
    *namePtr = var->name != NULL ? var->name : "";
    while (var->flags & ZOL_VAR_LINK) {
        var = var->value.linkPtr;
    }
    return var;
}

/* The element of a local array for a read: found, or created only when
 * the array has a read trace. */
static Var *LocalElement(Var *array, const char *element, bool forRead)
{
    Zol_HashEntry *entry = Zol_FindHashEntry(array->value.table, element);
    if (entry != NULL) {
        return static_cast<Var *>(Zol_GetHashValue(entry));
    }
    if (forRead && !HasTraceFor(array, ZOL_TRACE_READS)) {
        return NULL;
    }
    FreeArraySearches(array);
    Var *var = FindOrCreateInTable(array->value.table, element, array->ns);
    var->flags = (var->flags & ~ZOL_VAR_ARRAY) | ZOL_VAR_ARRAY_ELEMENT;
    return var;
}

Zol_Obj *ZolGetLocalScalar(Zol_Interp *interp, int slot, int flags)
{
    const char *name;
    Var *var = LocalSlot(interp, slot, &name);
    if (RunReadTraces(interp, NULL, var, name, NULL, ZOL_TRACE_READS, flags)) {
        if (ZolVarIsDefinedScalar(var)) {
            return var->value.objPtr;
        }
        if (flags & ZOL_LEAVE_ERR_MSG) {
            VarAccessError(interp, name, NULL, "read",
                           (var->flags & ZOL_VAR_ARRAY) ? isArray : noSuchVar);
        }
    }
    if (ZolVarIsUndefined(var)) {
        ReleaseUnusedVar(var, NULL);
    }
    return NULL;
}

Zol_Obj *ZolGetLocalArrayElem(Zol_Interp *interp, int slot, Zol_Obj *element,
                              int flags)
{
    const char *name;
    Var *array = LocalSlot(interp, slot, &name);
    const char *elementName = Zol_GetObjString(element);
    Var *var = ZolVarIsDefinedArray(array)
        ? LocalElement(array, elementName, true)
        : NULL;
    if (var == NULL) {
        if (flags & ZOL_LEAVE_ERR_MSG) {
            VarAccessError(interp, name, elementName, "read", noSuchVar);
        }
        return NULL;
    }
    if (RunReadTraces(interp, array, var, name, elementName, ZOL_TRACE_READS,
                      flags)) {
        if (ZolVarIsDefinedScalar(var)) {
            return var->value.objPtr;
        }
        if (flags & ZOL_LEAVE_ERR_MSG) {
            VarAccessError(interp, name, elementName, "read",
                           (var->flags & ZOL_VAR_ARRAY) ? isArray : noSuchVar);
        }
    }
    if (ZolVarIsUndefined(var)) {
        ReleaseUnusedVar(var, array);
    }
    return NULL;
}

/* A write of a local with both append bits runs the read traces first. */
static bool ReadBeforeListAppend(Zol_Interp *interp, Var *array, Var *var,
                                 const char *name, const char *element,
                                 int flags)
{
    if ((flags & (ZOL_APPEND_VALUE | ZOL_LIST_ELEMENT)) !=
        (ZOL_APPEND_VALUE | ZOL_LIST_ELEMENT)) {
        return true;
    }
    return RunReadTraces(interp, array, var, name, element, ZOL_TRACE_READS,
                         flags);
}

static Zol_Obj *SetLocalScalar(Zol_Interp *interp, int slot,
                               Zol_Obj *newValue, int flags)
{
    const char *name;
    Var *var = LocalSlot(interp, slot, &name);
    if (DetachedReason(var) == NULL && !ZolVarIsDefinedArray(var) &&
        !ReadBeforeListAppend(interp, NULL, var, name, NULL, flags)) {
        if (ZolVarIsUndefined(var)) {
            ReleaseUnusedVar(var, NULL);
        }
        return NULL;
    }
    return WriteVar(interp, var, NULL, name, NULL, newValue, flags,
                    ZOL_TRACE_WRITES);
}

static Zol_Obj *SetLocalArrayElem(Zol_Interp *interp, int slot,
                                  Zol_Obj *element, Zol_Obj *newValue,
                                  int flags)
{
    const char *name;
    Var *array = LocalSlot(interp, slot, &name);
    const char *elementName = Zol_GetObjString(element);
    const char *reason = NULL;
    if (ZolVarIsUndefined(array) &&
        !(array->flags & ZOL_VAR_ARRAY_ELEMENT)) {
        if ((array->flags & ZOL_VAR_IN_HASHTABLE) &&
            array->hashEntry == NULL) {
            reason = danglingVar;
        } else {
            DropValue(array);
            array->flags = (array->flags & ~(ZOL_VAR_SCALAR | ZOL_VAR_LINK |
                                             ZOL_VAR_UNDEFINED)) |
                           ZOL_VAR_ARRAY;
            array->value.table = NewElementTable();
        }
    } else if (!(array->flags & ZOL_VAR_ARRAY)) {
        reason = needArray;
    }
    if (reason != NULL) {
        if (flags & ZOL_LEAVE_ERR_MSG) {
            VarAccessError(interp, name, elementName, "set", reason);
        }
        return NULL;
    }
    Var *var = LocalElement(array, elementName, false);
    if (!(var->flags & ZOL_VAR_ARRAY) &&
        !ReadBeforeListAppend(interp, array, var, name, elementName, flags)) {
        if (ZolVarIsUndefined(var)) {
            ReleaseUnusedVar(var, array);
        }
        return NULL;
    }
    return WriteVar(interp, var, array, name, elementName, newValue, flags,
                    ZOL_TRACE_WRITES);
}

/* The local writes hold the new value for the call, as the writes by
 * name do. */
Zol_Obj *ZolSetLocalScalar(Zol_Interp *interp, int slot, Zol_Obj *newValue,
                           int flags)
{
    Zol_IncrRefCount(newValue);
    Zol_Obj *result = SetLocalScalar(interp, slot, newValue, flags);
    Zol_DecrRefCount(newValue);
    return result;
}

Zol_Obj *ZolSetLocalArrayElem(Zol_Interp *interp, int slot, Zol_Obj *element,
                              Zol_Obj *newValue, int flags)
{
    Zol_IncrRefCount(newValue);
    Zol_Obj *result =
        SetLocalArrayElem(interp, slot, element, newValue, flags);
    Zol_DecrRefCount(newValue);
    return result;
}

/*
 * ------------------------------------------------------------------------
 * Increments.  Integers wrap at 32 bits; 64 bits are used only when the
 * value already is, or needs to be, a wide integer.
 * ------------------------------------------------------------------------
 */

static Zol_Obj *IncrementedValue(Zol_Interp *interp, Zol_Obj *value,
                                 int32_t amount, bool *copiedPtr)
{
    *copiedPtr = false;
    if (Zol_IsShared(value)) {
        value = Zol_CopyObj(value);
        Zol_IncrRefCount(value);
        *copiedPtr = true;
    }
    if (value->type == &zolWideIntType) {
        Zol_WideUInt sum = static_cast<Zol_WideUInt>(value->internal.wideValue) +
                           static_cast<Zol_WideUInt>(static_cast<Zol_WideInt>(amount));
        Zol_SetWideIntObj(value, static_cast<Zol_WideInt>(sum));
    } else if (value->type == &zolIntType) {
        uint32_t sum = static_cast<uint32_t>(value->internal.longValue) +
                       static_cast<uint32_t>(amount);
        Zol_SetLongObj(value, static_cast<int32_t>(sum));
    } else {
        Zol_WideInt wide;
        if (Zol_GetWideIntFromObj(interp, value, &wide) != ZOL_OK) {
            if (*copiedPtr) {
                Zol_DecrRefCount(value);
            }
            return NULL;
        }
        if (wide >= INT32_MIN && wide <= INT32_MAX) {
            uint32_t sum = static_cast<uint32_t>(static_cast<int32_t>(wide)) +
                           static_cast<uint32_t>(amount);
            Zol_SetLongObj(value, static_cast<int32_t>(sum));
        } else {
            Zol_WideUInt sum = static_cast<Zol_WideUInt>(wide) +
                               static_cast<Zol_WideUInt>(
                                   static_cast<Zol_WideInt>(amount));
            Zol_SetWideIntObj(value, static_cast<Zol_WideInt>(sum));
        }
    }
    return value;
}

static void NoteIncrReadFailure(Zol_Interp *interp)
{
    Zol_AddErrorInfo(interp, "\n    (reading value of variable to increment)");
}

Zol_Obj *ZolIncrVarByObjNames(Zol_Interp *interp, Zol_Obj *name,
                              Zol_Obj *element, int32_t amount, int flags)
{
    Zol_Obj *value = Zol_GetVarByObjNames(interp, name, element, flags);
    if (value == NULL) {
        NoteIncrReadFailure(interp);
        return NULL;
    }
    bool copied;
    value = IncrementedValue(interp, value, amount, &copied);
    if (value == NULL) {
        return NULL;
    }
    Zol_Obj *result = Zol_SetVarByObjNames(interp, name, element, value, flags);
    if (copied) {
        Zol_DecrRefCount(value);
    }
    return result;
}

Zol_Obj *ZolIncrLocalScalar(Zol_Interp *interp, int slot, int32_t amount)
{
    Zol_Obj *value = ZolGetLocalScalar(interp, slot, ZOL_LEAVE_ERR_MSG);
    if (value == NULL) {
        NoteIncrReadFailure(interp);
        return NULL;
    }
    bool copied;
    value = IncrementedValue(interp, value, amount, &copied);
    if (value == NULL) {
        return NULL;
    }
    Zol_Obj *result =
        ZolSetLocalScalar(interp, slot, value, ZOL_LEAVE_ERR_MSG);
    if (copied) {
        Zol_DecrRefCount(value);
    }
    return result;
}

Zol_Obj *ZolIncrLocalArrayElem(Zol_Interp *interp, int slot, Zol_Obj *element,
                               int32_t amount)
{
    Zol_Obj *value =
        ZolGetLocalArrayElem(interp, slot, element, ZOL_LEAVE_ERR_MSG);
    if (value == NULL) {
        NoteIncrReadFailure(interp);
        return NULL;
    }
    bool copied;
    value = IncrementedValue(interp, value, amount, &copied);
    if (value == NULL) {
        return NULL;
    }
    Zol_Obj *result = ZolSetLocalArrayElem(interp, slot, element, value,
                                           ZOL_LEAVE_ERR_MSG);
    if (copied) {
        Zol_DecrRefCount(value);
    }
    return result;
}

/*
 * ------------------------------------------------------------------------
 * Unsetting.
 * ------------------------------------------------------------------------
 */

int Zol_UnsetVarElem(Zol_Interp *interp, const char *name, const char *element,
                     int flags)
{
    Var *array;
    Var *var = ZolLocateVar(interp, name, element, flags, "unset", 0,
                            ZOL_LOCATE_NO_ELEMENT, &array);
    if (var == NULL) {
        return ZOL_ERROR;
    }
    bool wasUndefined = ZolVarIsUndefined(var);
    if (array != NULL) {
        FreeArraySearches(array);
    }

    /* The traces run on a copy of the old record, after the variable
     * itself became undefined: they see it gone, and anything they make
     * of it afterwards is kept. */
    Var copy = *var;
    var->value.objPtr = NULL;
    var->flags = (var->flags & ~(ZOL_VAR_ARRAY | ZOL_VAR_LINK)) |
                 ZOL_VAR_SCALAR | ZOL_VAR_UNDEFINED;
    var->traces = NULL;
    var->traceIndex = NULL;
    var->searches = NULL;

    int unsetFlags = (flags & (ZOL_GLOBAL_ONLY | ZOL_NAMESPACE_ONLY)) |
                     ZOL_TRACE_UNSETS;
    if (copy.traces != NULL || (array != NULL && array->traces != NULL)) {
        var->refCount++;
        int kind;
        (void)RunVarTraces(interp, array, &copy, name, element, unsetFlags,
                           &kind);
        ZolFreeVarTraceList(&copy);
        for (ActiveVarTrace *active = interp->activeVarTraces; active != NULL;
             active = active->next) {
            if (active->var == var) {
                active->nextTrace = NULL;
            }
        }
        var->refCount--;
    }

    if (ZolVarIsDefinedArray(&copy)) {
        var->refCount++;
        DeleteArrayElements(interp, name, &copy, unsetFlags);
        var->refCount--;
    } else if ((copy.flags & ZOL_VAR_SCALAR) && copy.value.objPtr != NULL) {
        Zol_DecrRefCount(copy.value.objPtr);
    }

    if (var->flags & ZOL_VAR_NAMESPACE_VAR) {
        var->flags &= ~ZOL_VAR_NAMESPACE_VAR;
        var->refCount--;
    }

    int code = ZOL_OK;
    if (wasUndefined) {
        if (flags & ZOL_LEAVE_ERR_MSG) {
            VarAccessError(interp, name, element, "unset",
                           array != NULL ? noSuchElement : noSuchVar);
        }
        code = ZOL_ERROR;
    }
    ReleaseUnusedVar(var, array);
    return code;
}

int Zol_UnsetVarByName(Zol_Interp *interp, const char *name, int flags)
{
    return Zol_UnsetVarElem(interp, name, NULL, flags);
}

/*
 * ------------------------------------------------------------------------
 * Links.
 * ------------------------------------------------------------------------
 */

/* Resets the result to: bad variable name "<name>": <reason>. */
static void BadLinkName(Zol_Interp *interp, const char *name,
                        const char *reason)
{
    Zol_ResetResult(interp);
    Zol_AppendResult(interp, "bad variable name \"", name, "\": ", reason,
                     (char *)NULL);
}

static void LinkError(Zol_Interp *interp, const char *before, const char *name,
                      const char *after)
{
    Zol_ResetResult(interp);
    Zol_AppendResult(interp, before, name, after, (char *)NULL);
}

int LinkUpvar(Zol_Interp *interp, CallFrame *otherFrame, const char *otherName,
              const char *otherElement, int otherFlags, const char *localName,
              int localFlags)
{
    CallFrame *savedFrame = interp->varFrame;
    if (!(otherFlags & ZOL_NAMESPACE_ONLY)) {
        interp->varFrame = otherFrame;
    }
    Var *array;
    Var *other = ZolLocateVar(interp, otherName, otherElement,
                              otherFlags | ZOL_LEAVE_ERR_MSG, "access", 1,
                              ZOL_LOCATE_CREATE_ELEMENT, &array);
    interp->varFrame = savedFrame;
    if (other == NULL) {
        return ZOL_ERROR;
    }

    Var *local;
    CallFrame *frame = interp->varFrame;
    if ((localFlags & (ZOL_GLOBAL_ONLY | ZOL_NAMESPACE_ONLY)) || frame == NULL ||
        !frame->isProcFrame || std::strstr(localName, "::") != NULL) {
        Namespace *ns;
        Namespace *altNs;
        Namespace *actualContext;
        const char *simpleName;
        ZolLookupQualifiedName(interp, localName, NULL,
                               localFlags &
                                   (ZOL_GLOBAL_ONLY | ZOL_NAMESPACE_ONLY),
                               &ns, &altNs, &actualContext, &simpleName);
        if (ns == NULL) {
            ns = altNs;
        }
        if (ns == NULL || simpleName == NULL) {
            BadLinkName(interp, localName, "unknown namespace");
            goto failed;
        }
        if (other->ns == NULL) {
            BadLinkName(interp, localName,
                        "upvar won't create namespace variable that refers "
                        "to procedure variable");
            goto failed;
        }
        local = FindOrCreateInTable(&ns->varTable, simpleName, ns);
    } else {
        local = FindCompiledLocal(frame, localName);
        if (local == NULL) {
            if (frame->localVarTable == NULL) {
                frame->localVarTable = NewElementTable();
            }
            local = FindOrCreateInTable(frame->localVarTable, localName, NULL);
        }
    }

    if (local == other) {
        LinkError(interp, "can't upvar from variable to itself", "", "");
        goto failed;
    }
    if (local->flags & ZOL_VAR_LINK) {
        Var *oldTarget = local->value.linkPtr;
        if (oldTarget == other) {
            return ZOL_OK;
        }
        oldTarget->refCount--;
        if (ZolVarIsUndefined(oldTarget)) {
            ReleaseUnusedVar(oldTarget, NULL);
        }
    } else if (!ZolVarIsUndefined(local)) {
        LinkError(interp, "variable \"", localName, "\" already exists");
        goto failed;
    } else if (local->traces != NULL) {
        LinkError(interp, "variable \"", localName,
                  "\" has traces: can't use for upvar");
        goto failed;
    } else {
        DropValue(local);
    }
    local->flags = (local->flags & ~(ZOL_VAR_SCALAR | ZOL_VAR_ARRAY |
                                     ZOL_VAR_UNDEFINED)) |
                   ZOL_VAR_LINK;
    local->value.linkPtr = other;
    other->refCount++;
    return ZOL_OK;

failed:
    /* A target made for the link goes again. */
    if (ZolVarIsUndefined(other)) {
        ReleaseUnusedVar(other, array);
    }
    return ZOL_ERROR;
}

int ZolFindLevelFrame(Zol_Interp *interp, const char *text,
                      CallFrame **framePtr)
{
    int current = interp->varFrame != NULL ? interp->varFrame->level : 0;
    int level;
    int given = 1;
    if (text[0] == '#') {
        if (Zol_GetIntFromString(interp, text + 1, &level) != ZOL_OK) {
            return -1;
        }
        if (level < 0) {
            goto badLevel;
        }
    } else if (text[0] >= '0' && text[0] <= '9') {
        int relative;
        if (Zol_GetIntFromString(NULL, text, &relative) != ZOL_OK) {
            goto badLevel;
        }
        /* Relative levels count down from the current one; the sum is
         * done wide so that no count overflows. */
        int64_t wanted = static_cast<int64_t>(current) - relative;
        if (wanted < 0) {
            goto badLevel;
        }
        level = static_cast<int>(wanted);
    } else {
        level = current - 1;
        given = 0;
    }

    if (level == 0) {
        *framePtr = NULL;
        return given;
    }
    for (CallFrame *frame = interp->varFrame; frame != NULL;
         frame = frame->callerVar) {
        if (frame->level == level) {
            *framePtr = frame;
            return given;
        }
    }

badLevel:
    Zol_AppendResult(interp, "bad level \"", text, "\"", (char *)NULL);
    return -1;
}

int Zol_UpvarElem(Zol_Interp *interp, const char *levelText,
                  const char *otherName, const char *otherElement,
                  const char *localName, int flags)
{
    CallFrame *frame;
    if (ZolFindLevelFrame(interp, levelText, &frame) == -1) {
        return ZOL_ERROR;
    }
    return LinkUpvar(interp, frame, otherName, otherElement, 0, localName,
                     flags);
}

int Zol_UpvarByName(Zol_Interp *interp, const char *levelText,
                    const char *otherName, const char *localName, int flags)
{
    CallFrame *frame;
    if (ZolFindLevelFrame(interp, levelText, &frame) == -1) {
        return ZOL_ERROR;
    }
    Zol_DynString buffer;
    const char *arrayName;
    const char *element;
    if (!SplitElementName(otherName, &buffer, &arrayName, &element)) {
        return LinkUpvar(interp, frame, otherName, NULL, 0, localName, flags);
    }
    int code = LinkUpvar(interp, frame, arrayName, element, 0, localName, flags);
    Zol_DynStringFree(&buffer);
    return code;
}

/*
 * ------------------------------------------------------------------------
 * Names and existence.
 * ------------------------------------------------------------------------
 */

void ZolAppendQualifiedVarName(Zol_Interp *interp, Var *var, Zol_Obj *value)
{
    if (var == NULL || (var->flags & ZOL_VAR_ARRAY_ELEMENT)) {
        return;
    }
    if (var->ns != NULL) {
        Zol_AppendToObj(value, var->ns->fullName, -1);
        if (var->ns != interp->globalNs) {
            Zol_AppendToObj(value, "::", 2);
        }
    }
    if (var->name != NULL) {
        Zol_AppendToObj(value, var->name, -1);
    } else if (var->hashEntry != NULL) {
        Zol_AppendToObj(value,
                        static_cast<const char *>(Zol_GetHashKey(
                            var->hashEntry->table, var->hashEntry)),
                        -1);
    }
}

Var *ZolFindDefinedVar(Zol_Interp *interp, const char *name)
{
    Var *array;
    Var *var = ZolLocateVar(interp, name, NULL, 0, "access", 0,
                            ZOL_LOCATE_ELEMENT_FOR_READ, &array);
    if (var == NULL) {
        return NULL;
    }
    if (var->traces != NULL || (array != NULL && array->traces != NULL)) {
        int kind;
        char *message = RunVarTraces(interp, array, var, name, NULL,
                                     ZOL_TRACE_READS, &kind);
        if (message != NULL) {
            ZolFreeTraceMessage(message, kind);
        }
    }
    if (ZolVarIsUndefined(var)) {
        ReleaseUnusedVar(var, array);
        return NULL;
    }
    return var;
}

/*
 * ------------------------------------------------------------------------
 * Teardown.  Unset traces run while the tables are taken apart and may
 * add, unset or relink variables, so a table is emptied one entry at a
 * time from the head of its buckets (never through a search that a
 * deletion could leave dangling), and each record is held while its
 * callbacks run.
 * ------------------------------------------------------------------------
 */

namespace {
struct TearDownWalk {
    Zol_HashTable *table;
    Zol_HashEntry **buckets;
    int bucket;
};
}

/* The next entry of a table being emptied; the caller deletes it before
 * asking again.  Passes again from the start when callbacks added entries
 * behind the walk or the table was rebuilt. */
static Zol_HashEntry *NextEntryToDelete(TearDownWalk *walk)
{
    Zol_HashTable *table = walk->table;
    for (;;) {
        if (table->buckets != walk->buckets) {
            walk->buckets = table->buckets;
            walk->bucket = 0;
        }
        while (walk->bucket < table->bucketCount) {
            Zol_HashEntry *entry = table->buckets[walk->bucket];
            if (entry != NULL) {
                return entry;
            }
            walk->bucket++;
        }
        if (table->entryCount == 0) {
            return NULL;
        }
        walk->bucket = 0;
    }
}

static void StartTearDown(TearDownWalk *walk, Zol_HashTable *table)
{
    walk->table = table;
    walk->buckets = table->buckets;
    walk->bucket = 0;
}

void ZolFreeVarTraces(Zol_Interp *interp, Var *var)
{
    ZolFreeVarTraceList(var);
    for (ActiveVarTrace *active = interp->activeVarTraces; active != NULL;
         active = active->next) {
        if (active->var == var) {
            active->nextTrace = NULL;
        }
    }
}

void DeleteArrayElements(Zol_Interp *interp, const char *arrayName, Var *array,
                         int flags)
{
    FreeArraySearches(array);
    Zol_HashTable *table = array->value.table;
    if (table == NULL) {
        /* A procedure's local that its body uses as an array starts out
         * marked as one, with no elements made yet. */
        return;
    }
    TearDownWalk walk;
    StartTearDown(&walk, table);
    Zol_HashEntry *entry;
    while ((entry = NextEntryToDelete(&walk)) != NULL) {
        Var *element = static_cast<Var *>(Zol_GetHashValue(entry));
        element->refCount++;
        DropValue(element);
        element->flags = (element->flags & ~(ZOL_VAR_ARRAY | ZOL_VAR_LINK)) |
                         ZOL_VAR_SCALAR | ZOL_VAR_UNDEFINED;
        if (element->traces != NULL) {
            const char *elementName =
                static_cast<const char *>(Zol_GetHashKey(table, entry));
            int kind;
            (void)RunVarTraces(interp, NULL, element, arrayName, elementName,
                               flags, &kind);
            ZolFreeVarTraces(interp, element);
            /* A trace may have set the element again. */
            DropValue(element);
            element->flags = (element->flags & ~ZOL_VAR_ARRAY) |
                             ZOL_VAR_SCALAR | ZOL_VAR_UNDEFINED;
        }
        if (element->hashEntry != NULL) {
            Zol_DeleteHashEntry(element->hashEntry);
            element->hashEntry = NULL;
        }
        /* Elements that links still point at stay, undefined and
         * detached from the array; they no longer belong to a namespace,
         * which may go before they do. */
        if (--element->refCount == 0) {
            Zol_FreeMemory(element);
        } else {
            element->ns = NULL;
        }
    }
    Zol_DeleteHashTable(table);
    Zol_FreeMemory(table);
    array->value.table = NULL;
}

/*
 * Empties a record without running any trace: what unset traces made of
 * a variable while it was being deleted goes quietly, so that a trace
 * that keeps re-creating things cannot keep the deletion going.
 */
static void DiscardVarContents(Zol_Interp *interp, Var *var)
{
    if (var->traces != NULL) {
        ZolFreeVarTraces(interp, var);
    }
    if (var->flags & ZOL_VAR_ARRAY) {
        FreeArraySearches(var);
        Zol_HashTable *table = var->value.table;
        var->value.objPtr = NULL;
        var->flags = (var->flags & ~ZOL_VAR_ARRAY) | ZOL_VAR_SCALAR |
                     ZOL_VAR_UNDEFINED;
        if (table == NULL) {
            /* A local marked as an array before any element was made. */
            return;
        }
        Zol_HashSearch search;
        for (Zol_HashEntry *entry = Zol_FirstHashEntry(table, &search);
             entry != NULL; entry = Zol_NextHashEntry(&search)) {
            Var *element = static_cast<Var *>(Zol_GetHashValue(entry));
            DropValue(element);
            if (element->traces != NULL) {
                ZolFreeVarTraces(interp, element);
            }
            element->flags |= ZOL_VAR_UNDEFINED;
            element->hashEntry = NULL;
            if (element->refCount == 0) {
                Zol_FreeMemory(element);
            } else {
                element->ns = NULL;
            }
        }
        Zol_DeleteHashTable(table);
        Zol_FreeMemory(table);
    } else {
        DropValue(var);
    }
}

/*
 * Deletes one variable of a table or one compiled-local slot: a link lets
 * go of its target, traces run with `slotName` (for table records the
 * full name, made on demand), arrays lose their elements and scalars
 * their values.  A table record nothing else holds is freed.
 */
static void DeleteOneVar(Zol_Interp *interp, Var *var, const char *slotName,
                         int flags)
{
    var->refCount++;
    if (var->flags & ZOL_VAR_LINK) {
        Var *target = var->value.linkPtr;
        var->value.linkPtr = NULL;
        var->flags = (var->flags & ~ZOL_VAR_LINK) | ZOL_VAR_SCALAR |
                     ZOL_VAR_UNDEFINED;
        target->refCount--;
        if (ZolVarIsUndefined(target)) {
            ReleaseUnusedVar(target, NULL);
        }
    }

    Zol_Obj *nameValue = NULL;
    const char *name = slotName;
    if (name == NULL && (var->traces != NULL || (var->flags & ZOL_VAR_ARRAY))) {
        nameValue = Zol_NewObj();
        Zol_IncrRefCount(nameValue);
        ZolAppendQualifiedVarName(interp, var, nameValue);
        name = Zol_GetObjString(nameValue);
    }
    if (var->traces != NULL) {
        int kind;
        (void)RunVarTraces(interp, NULL, var, name, NULL, flags, &kind);
        ZolFreeVarTraces(interp, var);
    }
    if ((var->flags & ZOL_VAR_ARRAY) && name != NULL) {
        /* The elements go from a copy: the variable itself is undefined
         * while their traces run. */
        Var copy = *var;
        var->value.objPtr = NULL;
        var->flags = (var->flags & ~ZOL_VAR_ARRAY) | ZOL_VAR_SCALAR |
                     ZOL_VAR_UNDEFINED;
        var->searches = NULL;
        DeleteArrayElements(interp, name, &copy, flags);
    }
    DiscardVarContents(interp, var);
    if (nameValue != NULL) {
        Zol_DecrRefCount(nameValue);
    }

    var->flags = (var->flags & ~(ZOL_VAR_ARRAY | ZOL_VAR_LINK)) |
                 ZOL_VAR_SCALAR | ZOL_VAR_UNDEFINED;
    if (var->flags & ZOL_VAR_NAMESPACE_VAR) {
        var->flags &= ~ZOL_VAR_NAMESPACE_VAR;
        var->refCount--;
    }
    if (var->hashEntry != NULL) {
        Zol_DeleteHashEntry(var->hashEntry);
        var->hashEntry = NULL;
    }
    /* Records that links still point at stay, detached (and belonging to
     * no namespace, which may go first), until the last link lets go. */
    if (--var->refCount == 0 && (var->flags & ZOL_VAR_IN_HASHTABLE)) {
        Zol_FreeMemory(var);
    } else if (var->flags & ZOL_VAR_IN_HASHTABLE) {
        var->ns = NULL;
    }
}

void ZolDeleteVarTable(Zol_Interp *interp, Zol_HashTable *table)
{
    int flags = ZOL_TRACE_UNSETS;
    if (interp->globalNs != NULL && table == &interp->globalNs->varTable) {
        flags |= ZOL_INTERP_DESTROYED | ZOL_GLOBAL_ONLY;
    } else if (interp->globalNs != NULL &&
               table == &ZolGetCurrentNamespace(interp)->varTable) {
        flags |= ZOL_NAMESPACE_ONLY;
    }
    TearDownWalk walk;
    StartTearDown(&walk, table);
    Zol_HashEntry *entry;
    while ((entry = NextEntryToDelete(&walk)) != NULL) {
        Var *var = static_cast<Var *>(Zol_GetHashValue(entry));
        DeleteOneVar(interp, var, NULL, flags);
    }
    Zol_DeleteHashTable(table);
}

void ZolDeleteLocalSlots(Zol_Interp *interp, CallFrame *frame)
{
    for (int i = 0; i < frame->compiledLocalCount; i++) {
        Var *slot = &frame->compiledLocals[i];
        DeleteOneVar(interp, slot, slot->name != NULL ? slot->name : "",
                     ZOL_TRACE_UNSETS);
    }
}

/*
 * ------------------------------------------------------------------------
 * The error variables of the result layer.
 * ------------------------------------------------------------------------
 */

void ZolStoreErrorVar(Zol_Interp *interp, const char *name, Zol_Obj *value,
                      int append)
{
    if (interp->globalNs == NULL) {
        return;
    }
    (void)Zol_SetVarValue(interp, name, NULL, value,
                          ZOL_GLOBAL_ONLY | (append ? ZOL_APPEND_VALUE : 0));
}
