/*
 * proc.cpp --
 *
 *	Procedures: the `proc` command and the procedure record with its
 *	compiled-local slots, the binding of a call's words to the formal
 *	arguments, the compilation of bodies on demand, the result codes of
 *	bodies (with the stored results of the `return` command), the
 *	`uplevel` command and the "procbody" value type through which
 *	precompiled bodies are shared.
 *
 *	A Proc lives while its command exists, a "procbody" value holds it or
 *	a call of it is in progress; each of these holds one reference.  A
 *	call binds its words straight into the slot records of its frame, in
 *	the order of the procedure's slot list (formals first): no name is
 *	looked up for a formal.
 */

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "compile/bytecode.h"
#include "compile/compile.h"
#include "core/eval.h"
#include "core/interp.h"
#include "core/namespace.h"
#include "core/obj.h"
#include "core/proc.h"
#include "core/var.h"

/* Calls with up to this many slots (and words, for the string entry) keep
 * them in the caller's frame. */
enum { STATIC_SLOTS = 20 };

/* Names in errorInfo lines are cut to these many bytes. */
enum { PROC_NAME_LIMIT = 60, COMPILE_NAME_LIMIT = 50 };

/*
 * ------------------------------------------------------------------------
 * The "procbody" value type.
 * ------------------------------------------------------------------------
 */

static void ProcBodyFree(Zol_Obj *value);
static void ProcBodyDup(Zol_Obj *source, Zol_Obj *copy);
static void ProcBodyUpdateString(Zol_Obj *value);
static int ProcBodySetFromAny(Zol_Interp *interp, Zol_Obj *value);

const Zol_ObjType zolProcBodyType = {
    "procbody", ProcBodyFree, ProcBodyDup, ProcBodyUpdateString,
    ProcBodySetFromAny,
};

static inline Proc *ProcOfValue(Zol_Obj *value)
{
    return static_cast<Proc *>(value->internal.otherValuePtr);
}

static void ProcBodyFree(Zol_Obj *value)
{
    Proc *proc = ProcOfValue(value);
    value->internal.otherValuePtr = NULL;
    value->type = NULL;
    if (--proc->refCount <= 0) {
        ZolFreeProc(proc);
    }
}

static void ProcBodyDup(Zol_Obj *source, Zol_Obj *copy)
{
    Proc *proc = ProcOfValue(source);
    proc->refCount++;
    copy->internal.otherValuePtr = proc;
    copy->type = &zolProcBodyType;
}

/* A procbody value always has its (empty) string and is only ever made
 * by ZolNewProcBodyObj. */
static void ProcBodyUpdateString(Zol_Obj *)
{
    ZolPanic("called ProcBodyUpdateString");
}

static int ProcBodySetFromAny(Zol_Interp *, Zol_Obj *)
{
    ZolPanic("called ProcBodySetFromAny");
}

Zol_Obj *ZolNewProcBodyObj(Proc *proc)
{
    if (proc == NULL) {
        return NULL;
    }
    Zol_Obj *value = Zol_NewObj();
    value->internal.otherValuePtr = proc;
    value->type = &zolProcBodyType;
    proc->refCount++;
    return value;
}

/*
 * ------------------------------------------------------------------------
 * Procedure records.
 * ------------------------------------------------------------------------
 */

/* Disposes of a slot's resolver data through its own delete procedure,
 * or frees it. */
static void DeleteResolverData(CompiledLocal *local)
{
    Zol_ResolvedVarInfo *info = local->resolverData;
    local->resolverData = NULL;
    if (info == NULL) {
        return;
    }
    if (info->deleteProc != NULL) {
        info->deleteProc(info);
    } else {
        Zol_FreeMemory(info);
    }
}

/* Frees the slot list of a procedure. */
static void FreeLocals(Proc *proc)
{
    CompiledLocal *local = proc->firstLocal;
    while (local != NULL) {
        CompiledLocal *next = local->next;
        DeleteResolverData(local);
        if (local->defaultValue != NULL) {
            Zol_DecrRefCount(local->defaultValue);
        }
        Zol_FreeMemory(local);
        local = next;
    }
    proc->firstLocal = NULL;
    proc->lastLocal = NULL;
}

void ZolFreeProc(Proc *proc)
{
    Zol_DecrRefCount(proc->body);
    proc->body = NULL;
    FreeLocals(proc);
    Zol_FreeMemory(proc);
}

void ZolProcCommandDeleted(Zol_ClientData clientData)
{
    Proc *proc = static_cast<Proc *>(clientData);
    /* Several commands may share a precompiled procedure: when the one it
     * names goes, the others must not reach the gone record through it. */
    if (proc->command != NULL && (proc->command->flags & ZOL_CMD_IS_DELETED)) {
        proc->command = NULL;
    }
    if (--proc->refCount <= 0) {
        ZolFreeProc(proc);
    }
}

/* Appends a new formal-argument slot to a new procedure. */
static void AppendFormal(Proc *proc, const char *name, int nameLength,
                         int index, const char *defaultText,
                         int defaultLength)
{
    int size = ZolCheckedAdd(static_cast<int>(offsetof(CompiledLocal, name)),
                             ZolCheckedAdd(nameLength, 1));
    CompiledLocal *local = static_cast<CompiledLocal *>(Zol_AllocMemory(size));
    local->next = NULL;
    local->nameLength = nameLength;
    local->frameIndex = index;
    local->flags = ZOL_LOCAL_SCALAR | ZOL_LOCAL_ARGUMENT;
    local->defaultValue = NULL;
    if (defaultText != NULL) {
        local->defaultValue = Zol_NewStringObj(defaultText, defaultLength);
        Zol_IncrRefCount(local->defaultValue);
    }
    local->resolverData = NULL;
    std::memcpy(local->name, name, nameLength);
    local->name[nameLength] = '\0';
    if (proc->lastLocal != NULL) {
        proc->lastLocal->next = local;
    } else {
        proc->firstLocal = local;
    }
    proc->lastLocal = local;
}

/* The message "procedure "<name>"<rest>", appended to the result. */
static void ProcError(Zol_Interp *interp, const char *name, const char *rest)
{
    Zol_AppendResult(interp, "procedure \"", name, rest, (char *)NULL);
}

/* The message about formal `index` of a precompiled procedure. */
static void InconsistentFormal(Zol_Interp *interp, const char *name, int index)
{
    char number[32];
    std::snprintf(number, sizeof(number), "%d", index);
    Zol_AppendResult(interp, "procedure \"", name, "\": formal parameter ",
                     number, " is inconsistent with precompiled body",
                     (char *)NULL);
}

int ZolCreateProc(Zol_Interp *interp, Namespace *, const char *name,
                  Zol_Obj *formals, Zol_Obj *body, Proc **procPtr)
{
    Proc *proc;
    int precompiled = body->type == &zolProcBodyType;
    if (precompiled) {
        proc = ProcOfValue(body);
        proc->refCount++;
        proc->interp = interp;
    } else {
        /* The bytecode compiled into the body becomes its internal form:
         * a body others hold is copied so that they keep theirs. */
        if (Zol_IsShared(body)) {
            int length;
            const char *text = Zol_GetStringFromObj(body, &length);
            body = Zol_NewStringObj(text, length);
        }
        Zol_IncrRefCount(body);
        proc = static_cast<Proc *>(Zol_AllocMemory(sizeof(Proc)));
        proc->interp = interp;
        proc->refCount = 1;
        proc->command = NULL;
        proc->body = body;
        proc->numArgs = 0;
        proc->compiledLocalCount = 0;
        proc->firstLocal = NULL;
        proc->lastLocal = NULL;
    }

    int count;
    const char **formalList;
    int code = Zol_SplitList(interp, Zol_GetObjString(formals), &count,
                             &formalList);
    if (code != ZOL_OK) {
        goto failed;
    }

    if (precompiled) {
        if (count > proc->numArgs) {
            char message[128];
            std::snprintf(message, sizeof(message),
                          "\": arg list contains %d entries, precompiled "
                          "header expects %d",
                          count, proc->numArgs);
            ProcError(interp, name, message);
            Zol_FreeMemory(formalList);
            code = ZOL_ERROR;
            goto failed;
        }
    } else {
        proc->numArgs = count;
        proc->compiledLocalCount = count;
    }

    {
        CompiledLocal *local = precompiled ? proc->firstLocal : NULL;
        for (int i = 0; i < count; i++) {
            int fieldCount;
            const char **fields;
            code = Zol_SplitList(interp, formalList[i], &fieldCount, &fields);
            if (code != ZOL_OK) {
                break;
            }
            if (fieldCount > 2) {
                Zol_AppendResult(interp,
                                 "too many fields in argument specifier \"",
                                 formalList[i], "\"", (char *)NULL);
                Zol_FreeMemory(fields);
                code = ZOL_ERROR;
                break;
            }
            if (fieldCount == 0 || fields[0][0] == '\0') {
                ProcError(interp, name, "\" has argument with no name");
                Zol_FreeMemory(fields);
                code = ZOL_ERROR;
                break;
            }

            const char *argName = fields[0];
            int nameLength = static_cast<int>(std::strlen(argName));
            const char *problem = NULL;
            if (std::strchr(argName, '(') != NULL &&
                argName[nameLength - 1] == ')') {
                problem = "\" that is an array element";
            } else if (std::strstr(argName, "::") != NULL) {
                problem = "\" that is not a simple name";
            }
            if (problem != NULL) {
                Zol_AppendResult(interp, "procedure \"", name,
                                 "\" has formal parameter \"", argName,
                                 problem, (char *)NULL);
                Zol_FreeMemory(fields);
                code = ZOL_ERROR;
                break;
            }

            const char *defaultText = fieldCount == 2 ? fields[1] : NULL;
            int defaultLength =
                defaultText != NULL ? static_cast<int>(std::strlen(defaultText))
                                    : 0;
            if (precompiled) {
                /* The slot made for the formal when the body was
                 * compiled must describe it exactly. */
                if (local == NULL || local->nameLength != nameLength ||
                    std::memcmp(local->name, argName, nameLength) != 0 ||
                    local->frameIndex != i ||
                    local->flags != (ZOL_LOCAL_SCALAR | ZOL_LOCAL_ARGUMENT) ||
                    (local->defaultValue != NULL) != (defaultText != NULL)) {
                    InconsistentFormal(interp, name, i);
                    code = ZOL_ERROR;
                } else if (defaultText != NULL) {
                    int length;
                    const char *text =
                        Zol_GetStringFromObj(local->defaultValue, &length);
                    if (length != defaultLength ||
                        std::memcmp(text, defaultText, length) != 0) {
                        Zol_AppendResult(interp, "procedure \"", name,
                                         "\": formal parameter \"", argName,
                                         "\" has default value inconsistent "
                                         "with precompiled body",
                                         (char *)NULL);
                        code = ZOL_ERROR;
                    }
                }
                if (code != ZOL_OK) {
                    Zol_FreeMemory(fields);
                    break;
                }
                local = local->next;
            } else {
                AppendFormal(proc, argName, nameLength, i, defaultText,
                             defaultLength);
            }
            Zol_FreeMemory(fields);
        }
    }
    Zol_FreeMemory(formalList);
    if (code == ZOL_OK) {
        *procPtr = proc;
        return ZOL_OK;
    }

failed:
    if (precompiled) {
        proc->refCount--;
    } else {
        Zol_DecrRefCount(proc->body);
        FreeLocals(proc);
        Zol_FreeMemory(proc);
    }
    return code;
}

/*
 * ------------------------------------------------------------------------
 * The proc command.
 * ------------------------------------------------------------------------
 */

/* Space, tab, newline, vertical tab, form feed or carriage return. */
static inline bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
           c == '\r';
}

/* 1 when calls of the procedure do nothing but substitute their words:
 * the formals are "args" alone and the body is blank. */
static int IsEmptyArgsProc(Zol_Obj *formals, Zol_Obj *body)
{
    const char *p = Zol_GetObjString(formals);
    while (*p == ' ') {
        p++;
    }
    if (std::strncmp(p, "args", 4) != 0) {
        return 0;
    }
    for (p += 4; *p != '\0'; p++) {
        if (*p != ' ') {
            return 0;
        }
    }
    int length;
    const char *text = Zol_GetStringFromObj(body, &length);
    for (int i = 0; i < length; i++) {
        if (!IsBlank(text[i])) {
            return 0;
        }
    }
    return 1;
}

int Zol_ProcObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                   Zol_Obj *const objv[])
{
    if (objc != 4) {
        Zol_WrongArgsError(interp, 1, objv, "name args body");
        return ZOL_ERROR;
    }

    const char *fullName = Zol_GetObjString(objv[1]);
    Namespace *ns;
    Namespace *altNs;
    Namespace *context;
    const char *simpleName;
    ZolLookupQualifiedName(interp, fullName, NULL, 0, &ns, &altNs, &context,
                           &simpleName);
    if (ns == NULL) {
        Zol_AppendResult(interp, "can't create procedure \"", fullName,
                         "\": unknown namespace", (char *)NULL);
        return ZOL_ERROR;
    }
    if (simpleName == NULL) {
        Zol_AppendResult(interp, "can't create procedure \"", fullName,
                         "\": bad procedure name", (char *)NULL);
        return ZOL_ERROR;
    }
    if (ns != interp->globalNs && simpleName[0] == ':') {
        Zol_AppendResult(interp, "can't create procedure \"", simpleName,
                         "\" in non-global namespace with name starting with "
                         "\":\"",
                         (char *)NULL);
        return ZOL_ERROR;
    }

    Proc *proc;
    if (ZolCreateProc(interp, ns, simpleName, objv[2], objv[3], &proc) !=
        ZOL_OK) {
        return ZOL_ERROR;
    }

    Zol_DynString name;
    Zol_DynStringInit(&name);
    if (ns != interp->globalNs) {
        Zol_DynStringAppend(&name, ns->fullName, -1);
        Zol_DynStringAppend(&name, "::", 2);
    }
    Zol_DynStringAppend(&name, simpleName, -1);

    /* One command record carries both entries: the object registration
     * finds the string one and only fills in its own procedure. */
    Command *command = Zol_CreateCommand(interp, name.text, ZolProcStringEntry,
                                         proc, ZolProcCommandDeleted);
    if (command != NULL) {
        command = Zol_CreateObjCommand(interp, name.text, ZolObjInterpProc,
                                       proc, ZolProcCommandDeleted);
    }
    Zol_DynStringFree(&name);
    if (command == NULL) {
        /* The interpreter is being deleted, or the deletion of the command
         * replaced deleted the namespace: nothing took the procedure. */
        ZolProcCommandDeleted(proc);
        if (!Zol_InterpDeleted(interp)) {
            Zol_ResetResult(interp);
            Zol_AppendResult(interp, "can't create procedure \"", fullName,
                             "\": unknown namespace", (char *)NULL);
        }
        return ZOL_ERROR;
    }
    proc->command = command;

    if (IsEmptyArgsProc(objv[2], objv[3])) {
        command->compileProc = ZolCompileEmptyProcCall;
    }
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * Finding procedures.
 * ------------------------------------------------------------------------
 */

Proc *ZolProcFromCommand(Zol_Command command)
{
    if (command == NULL) {
        return NULL;
    }
    Command *origin = ZolGetOriginCommand(command);
    if (origin != NULL) {
        command = origin;
    }
    if (command->proc != ZolProcStringEntry) {
        return NULL;
    }
    return static_cast<Proc *>(command->clientData);
}

Proc *ZolFindProc(Zol_Interp *interp, const char *name)
{
    return ZolProcFromCommand(ZolFindCommand(interp, name, NULL, 0));
}

Zol_CmdProc *ZolGetProcStringEntry(void)
{
    return ZolProcStringEntry;
}

Zol_ObjCmdProc *ZolGetObjInterpProc(void)
{
    return ZolObjInterpProc;
}

/*
 * ------------------------------------------------------------------------
 * Compiling bodies.
 * ------------------------------------------------------------------------
 */

int ZolCompileProcBody(Zol_Interp *interp, Proc *proc, Zol_Obj *body,
                       Namespace *ns, const char *description,
                       const char *procName)
{
    if (body->type == &zolByteCodeType) {
        ByteCode *code = ZolByteCodeOf(body);
        /* Bytecode that is not this procedure's (the engine may have
         * compiled the body as a plain script) is not current either. */
        if (code->interpHandle->pointer != interp ||
            code->compileEpoch != interp->compileEpoch || code->ns != ns ||
            (code->proc != proc &&
             !(code->flags & ZOL_BYTECODE_PRECOMPILED))) {
            if (code->flags & ZOL_BYTECODE_PRECOMPILED) {
                if (code->interpHandle->pointer != interp) {
                    Zol_AppendResult(interp,
                                     "a precompiled script jumped interps",
                                     (char *)NULL);
                    return ZOL_ERROR;
                }
                code->compileEpoch = interp->compileEpoch;
                code->ns = ns;
            } else {
                ZolFreeInternalRep(body);
            }
        }
    }

    if (body->type == &zolByteCodeType) {
        /* The resolvers of the namespace changed: what they answered for
         * the slots no longer holds. */
        ByteCode *code = ZolByteCodeOf(body);
        if (code->nsEpoch != ns->resolverEpoch) {
            for (CompiledLocal *local = proc->firstLocal; local != NULL;
                 local = local->next) {
                local->flags &= ~ZOL_LOCAL_RESOLVED;
                DeleteResolverData(local);
            }
        }
        return ZOL_OK;
    }

    Proc *savedProc = interp->procBeingCompiled;
    interp->procBeingCompiled = proc;
    CallFrame frame;
    ZolPushCallFrame(interp, &frame, ns, 0);
    int result = zolByteCodeType.setFromAnyProc(interp, body);
    ZolPopCallFrame(interp);
    interp->procBeingCompiled = savedProc;

    if (result == ZOL_ERROR) {
        int length = static_cast<int>(std::strlen(procName));
        const char *ellipsis = "";
        if (length > COMPILE_NAME_LIMIT) {
            length = COMPILE_NAME_LIMIT;
            ellipsis = "...";
        }
        char line[COMPILE_NAME_LIMIT + 160];
        std::snprintf(line, sizeof(line),
                      "\n    (compiling %.60s \"%.*s%s\", line %d)",
                      description, length, procName, ellipsis,
                      interp->errorLine);
        Zol_AddErrorInfo(interp, line);
    }
    return result;
}

/*
 * ------------------------------------------------------------------------
 * Calling procedures.
 * ------------------------------------------------------------------------
 */

int ZolApplyReturnCode(Zol_Interp *interp)
{
    int code = interp->returnCode;
    interp->returnCode = 0;
    if (code == ZOL_ERROR) {
        const char *errorCode =
            interp->errorCode != NULL ? interp->errorCode : "NONE";
        Zol_SetObjErrorCode(interp, Zol_NewStringObj(errorCode, -1));
        if (interp->errorInfo != NULL) {
            Zol_Obj *info = Zol_NewStringObj(interp->errorInfo, -1);
            Zol_IncrRefCount(info);
            if (zolErrorVarProc != NULL) {
                zolErrorVarProc(interp, "errorInfo", info, 0);
            }
            Zol_DecrRefCount(info);
            interp->flags |= ZOL_ERR_IN_PROGRESS;
        }
    }
    return code;
}

/* The code of a call from the code of its body. */
static int ProcResultCode(Zol_Interp *interp, const char *name, int length,
                          int code)
{
    switch (code) {
    case ZOL_ERROR: {
        const char *ellipsis = "";
        if (length > PROC_NAME_LIMIT) {
            length = PROC_NAME_LIMIT;
            ellipsis = "...";
        }
        char line[PROC_NAME_LIMIT + 64];
        std::snprintf(line, sizeof(line),
                      "\n    (procedure \"%.*s%s\" line %d)", length, name,
                      ellipsis, interp->errorLine);
        Zol_AddErrorInfo(interp, line);
        return ZOL_ERROR;
    }
    case ZOL_RETURN:
        return ZolApplyReturnCode(interp);
    case ZOL_BREAK:
        Zol_ResetResult(interp);
        Zol_AppendResult(interp, "invoked \"break\" outside of a loop",
                         (char *)NULL);
        return ZOL_ERROR;
    case ZOL_CONTINUE:
        Zol_ResetResult(interp);
        Zol_AppendResult(interp, "invoked \"continue\" outside of a loop",
                         (char *)NULL);
        return ZOL_ERROR;
    default:
        return code;
    }
}

/* The usage message of a call with the wrong words, built from the
 * formals. */
static void WrongProcArgs(Zol_Interp *interp, Proc *proc, const char *name,
                          int nameLength)
{
    Zol_ResetResult(interp);
    Zol_Obj *result = Zol_GetObjResult(interp);
    Zol_AppendToObj(result, "wrong # args: should be \"", -1);
    Zol_AppendToObj(result, name, nameLength);
    CompiledLocal *local = proc->firstLocal;
    for (int i = 0; i < proc->numArgs && local != NULL;
         i++, local = local->next) {
        if (local->defaultValue != NULL) {
            Zol_AppendToObj(result, " ?", 2);
            Zol_AppendToObj(result, local->name, local->nameLength);
            Zol_AppendToObj(result, "?", 1);
        } else {
            Zol_AppendToObj(result, " ", 1);
            Zol_AppendToObj(result, local->name, local->nameLength);
        }
    }
    Zol_AppendToObj(result, "\"", 1);
}

/* Stores a value into a formal's slot, which holds it with one
 * reference. */
static inline void BindSlot(Var *slot, Zol_Obj *value)
{
    slot->value.objPtr = value;
    Zol_IncrRefCount(value);
    slot->flags &= ~ZOL_VAR_UNDEFINED;
}

/*
 * Binds the words after the first to the formals: in order, a trailing
 * formal named exactly "args" takes the list of the rest, a formal with
 * no word left takes its default.  0, or 1 when the call's words do not
 * fit the formals.
 */
static int BindFormals(Proc *proc, Var *slots, int objc, Zol_Obj *const objv[])
{
    int remaining = objc - 1;
    Zol_Obj *const *word = objv + 1;
    CompiledLocal *local = proc->firstLocal;
    for (int i = 0; i < proc->numArgs; i++, local = local->next) {
        Var *slot = &slots[i];
        if (!(slot->flags & ZOL_VAR_ARGUMENT)) {
            ZolPanic("ZolObjInterpProc: local variable %s is not argument but "
                     "should be",
                     slot->name != NULL ? slot->name : "");
        }
        if (slot->flags & ZOL_VAR_TEMPORARY) {
            ZolPanic("ZolObjInterpProc: local variable %d is temporary but "
                     "should be an argument",
                     i);
        }
        if (i == proc->numArgs - 1 && local->nameLength == 4 &&
            std::memcmp(local->name, "args", 4) == 0) {
            BindSlot(slot, Zol_NewListObj(remaining, word));
            return ZOL_OK;
        }
        if (remaining > 0) {
            BindSlot(slot, *word);
            word++;
            remaining--;
        } else if (local->defaultValue != NULL) {
            BindSlot(slot, local->defaultValue);
        } else {
            return ZOL_ERROR;
        }
    }
    return remaining > 0 ? ZOL_ERROR : ZOL_OK;
}

int ZolObjInterpProc(Zol_ClientData clientData, Zol_Interp *interp, int objc,
                     Zol_Obj *const objv[])
{
    Proc *proc = static_cast<Proc *>(clientData);
    int nameLength;
    const char *name = Zol_GetStringFromObj(objv[0], &nameLength);
    /* The body runs in the namespace of the command as it is now: a
     * rename into another namespace moves it. */
    Namespace *ns = proc->command != NULL ? proc->command->ns
                                          : ZolGetCurrentNamespace(interp);

    int code = ZolCompileProcBody(interp, proc, proc->body, ns, "body of proc",
                                  name);
    if (code != ZOL_OK) {
        return code;
    }

    /* A call keeps its procedure even when the procedure is redefined or
     * its command deleted while the body runs.  The reference is held
     * until the locals are gone: their records carry the names of the
     * procedure's slots, which the unset traces of the locals read. */
    proc->refCount++;

    int slotCount = proc->compiledLocalCount;
    Var staticSlots[STATIC_SLOTS];
    Var *slots = staticSlots;
    if (slotCount > STATIC_SLOTS) {
        slots = static_cast<Var *>(Zol_AllocMemory(
            ZolCheckedMul(slotCount, static_cast<int>(sizeof(Var)))));
    }

    CallFrame frame;
    ZolPushCallFrame(interp, &frame, ns, 1);
    frame.objc = objc;
    frame.objv = objv;
    frame.procedure = proc;
    frame.compiledLocalCount = slotCount;
    frame.compiledLocals = slots;
    ZolSetUpCompiledLocals(interp, &frame, ns);

    if (BindFormals(proc, slots, objc, objv) != ZOL_OK) {
        WrongProcArgs(interp, proc, name, nameLength);
        code = ZOL_ERROR;
    } else {
        interp->returnCode = 0;
        code = Zol_EvalObjWithFlags(interp, proc->body, 0);
        if (code != ZOL_OK) {
            code = ProcResultCode(interp, name, nameLength, code);
        }
    }

    ZolPopCallFrame(interp);
    if (--proc->refCount <= 0) {
        ZolFreeProc(proc);
    }
    if (slots != staticSlots) {
        Zol_FreeMemory(slots);
    }
    return code;
}

int ZolProcStringEntry(Zol_ClientData clientData, Zol_Interp *interp,
                       int argc, const char *argv[])
{
    Zol_Obj *staticWords[STATIC_SLOTS] = {};
    Zol_Obj **words = staticWords;
    if (argc > STATIC_SLOTS) {
        words = static_cast<Zol_Obj **>(Zol_AllocMemory(
            ZolCheckedMul(argc, static_cast<int>(sizeof(Zol_Obj *)))));
    }
    for (int i = 0; i < argc; i++) {
        words[i] = Zol_NewStringObj(argv[i], -1);
        Zol_IncrRefCount(words[i]);
    }
    int code = ZolObjInterpProc(clientData, interp, argc, words);
    /* A string caller reads the string result. */
    Zol_SetResult(interp, Zol_GetObjString(Zol_GetObjResult(interp)),
                  ZOL_VOLATILE);
    for (int i = 0; i < argc; i++) {
        Zol_DecrRefCount(words[i]);
    }
    if (words != staticWords) {
        Zol_FreeMemory(words);
    }
    return code;
}

/*
 * ------------------------------------------------------------------------
 * Calls of procedures that do nothing.
 * ------------------------------------------------------------------------
 */

int ZolCompileEmptyProcCall(Zol_Interp *interp, Zol_Parse *parse,
                            CompileEnv *env)
{
    int depth = env->currStackDepth;
    Zol_Token *token = parse->tokens;
    token += token->componentCount + 1;
    for (int i = 1; i < parse->wordCount; i++) {
        /* A word that is more than its text may substitute something
         * with side effects: it is computed and thrown away. */
        env->currStackDepth = depth;
        if (token->type != ZOL_TOKEN_SIMPLE_WORD) {
            int code =
                ZolCompileTokens(interp, token + 1, token->componentCount, env);
            if (code != ZOL_OK) {
                return code;
            }
            ZolEmitInst(env, INST_POP);
        }
        token += token->componentCount + 1;
    }
    env->currStackDepth = depth;
    ZolEmitPushEmpty(env);
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * The uplevel command.
 * ------------------------------------------------------------------------
 */

int Zol_UplevelObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                      Zol_Obj *const objv[])
{
    if (objc < 2) {
        Zol_WrongArgsError(interp, 1, objv, "?level? command ?arg ...?");
        return ZOL_ERROR;
    }
    CallFrame *frame;
    int given = ZolFindLevelFrame(interp, Zol_GetObjString(objv[1]), &frame);
    if (given < 0) {
        return ZOL_ERROR;
    }
    int first = 1 + given;
    if (first >= objc) {
        Zol_WrongArgsError(interp, 1, objv, "?level? command ?arg ...?");
        return ZOL_ERROR;
    }

    CallFrame *savedVarFrame = interp->varFrame;
    interp->varFrame = frame;
    Zol_Obj *script = objc - first == 1
                          ? objv[first]
                          : Zol_ConcatValues(objc - first, objv + first);
    int code = Zol_EvalObjWithFlags(interp, script, ZOL_EVAL_DIRECT);
    if (code == ZOL_ERROR) {
        char line[64];
        std::snprintf(line, sizeof(line), "\n    (\"uplevel\" body line %d)",
                      interp->errorLine);
        Zol_AddErrorInfo(interp, line);
    }
    interp->varFrame = savedVarFrame;
    return code;
}

/*
 * ------------------------------------------------------------------------
 * The return command.
 * ------------------------------------------------------------------------
 */

int Zol_ReturnObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                     Zol_Obj *const objv[])
{
    Zol_FreeMemory(interp->errorInfo);
    interp->errorInfo = NULL;
    Zol_FreeMemory(interp->errorCode);
    interp->errorCode = NULL;
    int code = ZOL_OK;

    int i = 1;
    for (; objc - i >= 2; i += 2) {
        const char *option = Zol_GetObjString(objv[i]);
        Zol_Obj *value = objv[i + 1];
        if (std::strcmp(option, "-code") == 0) {
            static const char *const names[] = {"ok", "error", "return",
                                                "break", "continue"};
            const char *text = Zol_GetObjString(value);
            int found = -1;
            for (int k = 0; k < 5; k++) {
                if (std::strcmp(text, names[k]) == 0) {
                    found = k;
                    break;
                }
            }
            if (found >= 0) {
                code = found;
            } else if (Zol_GetIntFromObj(NULL, value, &code) != ZOL_OK) {
                Zol_ResetResult(interp);
                Zol_AppendResult(interp, "bad completion code \"", text,
                                 "\": must be ok, error, return, break, ",
                                 "continue, or an integer", (char *)NULL);
                return ZOL_ERROR;
            }
        } else if (std::strcmp(option, "-errorinfo") == 0 ||
                   std::strcmp(option, "-errorcode") == 0) {
            int length;
            const char *text = Zol_GetStringFromObj(value, &length);
            char *copy =
                static_cast<char *>(Zol_AllocMemory(ZolCheckedAdd(length, 1)));
            std::memcpy(copy, text, length);
            copy[length] = '\0';
            char **field = option[6] == 'i' ? &interp->errorInfo
                                            : &interp->errorCode;
            Zol_FreeMemory(*field);
            *field = copy;
        } else {
            Zol_ResetResult(interp);
            Zol_AppendResult(interp, "bad option \"", option,
                             "\": must be -code, -errorcode, or -errorinfo",
                             (char *)NULL);
            return ZOL_ERROR;
        }
    }
    if (objc - i == 1) {
        Zol_SetObjResult(interp, objv[i]);
    }
    interp->returnCode = code;
    return ZOL_RETURN;
}
