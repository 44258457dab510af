/*
 * nscmd.cpp --
 *
 *	The namespace command.  It looks its subcommand up in a table of 15
 *	words (unique prefixes accepted) and calls one procedure per
 *	subcommand; the work itself is done by the namespace layer.  A
 *	namespace word is resolved through the "nsName" type, so a word used
 *	again finds its namespace without a new lookup.
 *
 *	The eval and inscope subcommands push a frame of the namespace that is
 *	not a procedure frame: variables then resolve in that namespace.
 */

#include "core/nscmd.h"

#include <cstdio>
#include <cstring>

#include "core/interp.h"
#include "core/namespace.h"
#include "core/obj.h"
#include "core/var.h"

/*
 * ------------------------------------------------------------------------
 * Small helpers.
 * ------------------------------------------------------------------------
 */

typedef int(NsSubProc)(Zol_Interp *interp, int objc, Zol_Obj *const objv[]);

/* The usage error of a subcommand: "namespace <subcommand> <usage>". */
static int UsageError(Zol_Interp *interp, Zol_Obj *const objv[],
                      const char *usage)
{
    Zol_ResetResult(interp);
    Zol_WrongArgsError(interp, 2, objv, usage);
    return ZOL_ERROR;
}

/* "unknown namespace "<name><tail>", replacing the result. */
static int UnknownNamespace(Zol_Interp *interp, Zol_Obj *name,
                            const char *tail)
{
    Zol_ResetResult(interp);
    Zol_AppendResult(interp, "unknown namespace \"", Zol_GetObjString(name),
                     tail, static_cast<char *>(NULL));
    return ZOL_ERROR;
}

/*
 * The namespace a word names, or the current one when the word is
 * absent.  Answers 1 with the error in the result when the conversion
 * fails or (with the message tail given) the namespace does not exist.
 */
static int NamespaceOrCurrent(Zol_Interp *interp, int objc,
                              Zol_Obj *const objv[], int index,
                              const char *unknownTail, Namespace **nsPtr)
{
    if (index >= objc) {
        *nsPtr = ZolGetCurrentNamespace(interp);
        return ZOL_OK;
    }
    if (ZolGetNamespaceFromObj(interp, objv[index], nsPtr) != ZOL_OK) {
        return ZOL_ERROR;
    }
    if (*nsPtr == NULL) {
        return UnknownNamespace(interp, objv[index], unknownTail);
    }
    return ZOL_OK;
}

static Zol_Obj *NewText(const char *text)
{
    return Zol_NewStringObj(text, -1);
}

/*
 * Evaluates the script words objv[first..] inside a non-procedure frame
 * of the namespace, for eval and inscope.  One word is evaluated as a
 * value (compiled and cached in it); several are joined first and
 * evaluated directly, `asArguments` making the words after the first
 * into properly quoted words appended to it.  An error gains the line
 * "(in namespace <what> "<name>" script line <n>)".
 */
static int EvalInNamespace(Zol_Interp *interp, Namespace *ns, int objc,
                           Zol_Obj *const objv[], int first, bool asArguments,
                           const char *what)
{
    CallFrame frame;
    ZolPushCallFrame(interp, &frame, ns, 0);

    int code;
    if (objc - first == 1) {
        code = Zol_EvalObjWithFlags(interp, objv[first], 0);
    } else {
        Zol_Obj *script;
        if (asArguments) {
            Zol_Obj *pieces[2];
            pieces[0] = objv[first];
            pieces[1] = Zol_NewListObj(objc - first - 1, objv + first + 1);
            Zol_IncrRefCount(pieces[1]);
            script = Zol_ConcatValues(2, pieces);
            Zol_DecrRefCount(pieces[1]);
        } else {
            script = Zol_ConcatValues(objc - first, objv + first);
        }
        code = Zol_EvalObjWithFlags(interp, script, ZOL_EVAL_DIRECT);
    }
    if (code == ZOL_ERROR) {
        /* The frame keeps the namespace alive until it is popped. */
        char line[300];
        std::snprintf(line, sizeof line,
                      "\n    (in namespace %s \"%.200s\" script line %d)", what,
                      ns->fullName, interp->errorLine);
        Zol_AddErrorInfo(interp, line);
    }
    ZolPopCallFrame(interp);
    return code;
}

/*
 * ------------------------------------------------------------------------
 * The namespace tree: children, current, delete, eval, exists, inscope,
 * parent.
 * ------------------------------------------------------------------------
 */

static int NsChildrenCmd(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc > 4) {
        return UsageError(interp, objv, "?name? ?pattern?");
    }
    Namespace *ns;
    if (NamespaceOrCurrent(interp, objc, objv, 2,
                           "\" in namespace children command",
                           &ns) != ZOL_OK) {
        return ZOL_ERROR;
    }

    /* A relative pattern is taken below the namespace. */
    Zol_DynString pattern;
    Zol_DynStringInit(&pattern);
    bool hasPattern = objc == 4;
    if (hasPattern) {
        const char *text = Zol_GetObjString(objv[3]);
        if (std::strncmp(text, "::", 2) != 0) {
            Zol_DynStringAppend(&pattern, ns->fullName, -1);
            if (ns != ZolGetGlobalNamespace(interp)) {
                Zol_DynStringAppend(&pattern, "::", 2);
            }
        }
        Zol_DynStringAppend(&pattern, text, -1);
    }

    Zol_Obj *list = Zol_NewListObj(0, NULL);
    Zol_HashSearch search;
    for (Zol_HashEntry *entry = Zol_FirstHashEntry(&ns->children, &search);
         entry != NULL; entry = Zol_NextHashEntry(&search)) {
        Namespace *child = static_cast<Namespace *>(Zol_GetHashValue(entry));
        if (!hasPattern ||
            Zol_GlobMatch(child->fullName, Zol_DynStringValue(&pattern))) {
            Zol_ListObjAppendElement(NULL, list, NewText(child->fullName));
        }
    }
    Zol_DynStringFree(&pattern);
    Zol_SetObjResult(interp, list);
    return ZOL_OK;
}

static int NsCurrentCmd(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc != 2) {
        return UsageError(interp, objv, NULL);
    }
    Zol_SetObjResult(interp, NewText(ZolGetCurrentNamespace(interp)->fullName));
    return ZOL_OK;
}

static int NsDeleteCmd(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    /* All names must resolve before any namespace is deleted. */
    for (int i = 2; i < objc; i++) {
        if (ZolFindNamespace(interp, Zol_GetObjString(objv[i]), NULL, 0) ==
            NULL) {
            return UnknownNamespace(interp, objv[i],
                                    "\" in namespace delete command");
        }
    }
    /* Resolved again: deleting one may already have deleted a later one
     * (a child named after its parent). */
    for (int i = 2; i < objc; i++) {
        Namespace *ns =
            ZolFindNamespace(interp, Zol_GetObjString(objv[i]), NULL, 0);
        if (ns != NULL) {
            ZolDeleteNamespace(ns);
        }
    }
    return ZOL_OK;
}

static int NsEvalCmd(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc < 4) {
        return UsageError(interp, objv, "name arg ?arg...?");
    }
    Namespace *ns;
    if (ZolGetNamespaceFromObj(interp, objv[2], &ns) != ZOL_OK) {
        return ZOL_ERROR;
    }
    if (ns == NULL) {
        ns = ZolCreateNamespace(interp, Zol_GetObjString(objv[2]), NULL, NULL);
        if (ns == NULL) {
            return ZOL_ERROR;
        }
    }
    return EvalInNamespace(interp, ns, objc, objv, 3, false, "eval");
}

static int NsExistsCmd(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc != 3) {
        return UsageError(interp, objv, "name");
    }
    Namespace *ns;
    if (ZolGetNamespaceFromObj(interp, objv[2], &ns) != ZOL_OK) {
        return ZOL_ERROR;
    }
    Zol_SetObjResult(interp, Zol_NewBooleanObj(ns != NULL));
    return ZOL_OK;
}

static int NsInscopeCmd(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc < 4) {
        return UsageError(interp, objv, "name arg ?arg...?");
    }
    Namespace *ns;
    if (ZolGetNamespaceFromObj(interp, objv[2], &ns) != ZOL_OK) {
        return ZOL_ERROR;
    }
    if (ns == NULL) {
        return UnknownNamespace(interp, objv[2],
                                "\" in inscope namespace command");
    }
    return EvalInNamespace(interp, ns, objc, objv, 3, true, "inscope");
}

static int NsParentCmd(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc > 3) {
        return UsageError(interp, objv, "?name?");
    }
    Namespace *ns;
    if (NamespaceOrCurrent(interp, objc, objv, 2,
                           "\" in namespace parent command", &ns) != ZOL_OK) {
        return ZOL_ERROR;
    }
    if (ns->parent != NULL) {
        Zol_SetObjResult(interp, NewText(ns->parent->fullName));
    }
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * Commands between namespaces: code, export, forget, import, origin.
 * ------------------------------------------------------------------------
 */

/* 1 when the text, after any leading colons, is already a script wrapped
 * by the code subcommand: "namespace", any spaces, "inscope". */
static bool IsWrappedScript(const char *text, int length)
{
    while (length > 0 && *text == ':') {
        text++;
        length--;
    }
    if (length <= 17 || std::strncmp(text, "namespace", 9) != 0) {
        return false;
    }
    const char *p = text + 9;
    while (*p == ' ') {
        p++;
    }
    return std::strncmp(p, "inscope", 7) == 0;
}

static int NsCodeCmd(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc != 3) {
        return UsageError(interp, objv, "arg");
    }
    int length;
    const char *text = Zol_GetStringFromObj(objv[2], &length);
    if (IsWrappedScript(text, length)) {
        Zol_SetObjResult(interp, objv[2]);
        return ZOL_OK;
    }
    Zol_Obj *words[4];
    words[0] = NewText("::namespace");
    words[1] = NewText("inscope");
    words[2] = NewText(ZolGetCurrentNamespace(interp)->fullName);
    words[3] = objv[2];
    Zol_SetObjResult(interp, Zol_NewListObj(4, words));
    return ZOL_OK;
}

static int NsExportCmd(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc == 2) {
        Zol_Obj *list = Zol_NewListObj(0, NULL);
        Zol_IncrRefCount(list);
        int code = ZolAppendExportList(interp, NULL, list);
        if (code == ZOL_OK) {
            Zol_SetObjResult(interp, list);
        }
        Zol_DecrRefCount(list);
        return code;
    }
    int first = 2;
    int resetFirst = 0;
    if (std::strcmp(Zol_GetObjString(objv[2]), "-clear") == 0) {
        first = 3;
        resetFirst = 1;
    }
    for (int i = first; i < objc; i++) {
        /* The list is emptied only just before the first pattern goes in. */
        int reset = i == first ? resetFirst : 0;
        if (ZolNamespaceExport(interp, NULL, Zol_GetObjString(objv[i]),
                               reset) != ZOL_OK) {
            return ZOL_ERROR;
        }
    }
    return ZOL_OK;
}

static int NsForgetCmd(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    for (int i = 2; i < objc; i++) {
        if (ZolNamespaceForget(interp, NULL, Zol_GetObjString(objv[i])) !=
            ZOL_OK) {
            return ZOL_ERROR;
        }
    }
    return ZOL_OK;
}

static int NsImportCmd(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    int first = 2;
    int allowOverwrite = 0;
    if (objc > 2 && std::strcmp(Zol_GetObjString(objv[2]), "-force") == 0) {
        first = 3;
        allowOverwrite = 1;
    }
    for (int i = first; i < objc; i++) {
        if (ZolNamespaceImport(interp, NULL, Zol_GetObjString(objv[i]),
                               allowOverwrite) != ZOL_OK) {
            return ZOL_ERROR;
        }
    }
    return ZOL_OK;
}

static int NsOriginCmd(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc != 3) {
        return UsageError(interp, objv, "name");
    }
    Command *command = ZolGetCommandFromObj(interp, objv[2]);
    if (command == NULL) {
        Zol_ResetResult(interp);
        Zol_AppendResult(interp, "invalid command name \"",
                         Zol_GetObjString(objv[2]), "\"",
                         static_cast<char *>(NULL));
        return ZOL_ERROR;
    }
    Command *origin = ZolGetOriginCommand(command);
    Zol_Obj *fullName = Zol_NewObj();
    ZolGetCommandFullName(interp, origin != NULL ? origin : command, fullName);
    Zol_SetObjResult(interp, fullName);
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * Names: qualifiers, tail, which.
 * ------------------------------------------------------------------------
 */

/* The index of the first colon of the last "::" in the text, or -1. */
static int LastSeparator(const char *text, int length)
{
    for (int i = length - 2; i >= 0; i--) {
        if (text[i] == ':' && text[i + 1] == ':') {
            return i;
        }
    }
    return -1;
}

static int NsQualifiersCmd(Zol_Interp *interp, int objc,
                           Zol_Obj *const objv[])
{
    if (objc != 3) {
        return UsageError(interp, objv, "string");
    }
    int length;
    const char *text = Zol_GetStringFromObj(objv[2], &length);
    int end = LastSeparator(text, length);
    if (end <= 0) {
        return ZOL_OK;
    }
    /* The whole run of colons is the separator. */
    while (end > 0 && text[end - 1] == ':') {
        end--;
    }
    Zol_SetObjResult(interp, Zol_NewStringObj(text, end));
    return ZOL_OK;
}

static int NsTailCmd(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc != 3) {
        return UsageError(interp, objv, "string");
    }
    int length;
    const char *text = Zol_GetStringFromObj(objv[2], &length);
    int separator = LastSeparator(text, length);
    if (separator < 0) {
        Zol_SetObjResult(interp, objv[2]);
    } else {
        Zol_SetObjResult(interp, Zol_NewStringObj(text + separator + 2,
                                                  length - separator - 2));
    }
    return ZOL_OK;
}

static int NsWhichCmd(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    static const char *const usage = "?-command? ?-variable? name";
    if (objc < 3 || objc > 4) {
        return UsageError(interp, objv, usage);
    }
    const char *first = Zol_GetObjString(objv[2]);
    bool variable = false;
    if (first[0] == '-') {
        if (std::strncmp(first, "-command", 8) == 0) {
            variable = false;
        } else if (std::strncmp(first, "-variable", 9) == 0) {
            variable = true;
        } else {
            return UsageError(interp, objv, usage);
        }
        if (objc != 4) {
            return UsageError(interp, objv, usage);
        }
    } else if (objc != 3) {
        return UsageError(interp, objv, usage);
    }
    Zol_Obj *name = objv[objc - 1];

    Zol_Obj *result = Zol_NewObj();
    if (variable) {
        Var *var =
            ZolFindNamespaceVar(interp, Zol_GetObjString(name), NULL, 0);
        if (var != NULL) {
            ZolAppendQualifiedVarName(interp, var, result);
        }
    } else {
        Command *command = ZolGetCommandFromObj(interp, name);
        if (command != NULL) {
            ZolGetCommandFullName(interp, command, result);
        }
    }
    Zol_SetObjResult(interp, result);
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * The command.
 * ------------------------------------------------------------------------
 */

#define NS_SUBCOMMAND_ROWS(ROW)                                              \
    ROW("children", NsChildrenCmd)                                           \
    ROW("code", NsCodeCmd)                                                   \
    ROW("current", NsCurrentCmd)                                             \
    ROW("delete", NsDeleteCmd)                                               \
    ROW("eval", NsEvalCmd)                                                   \
    ROW("exists", NsExistsCmd)                                               \
    ROW("export", NsExportCmd)                                               \
    ROW("forget", NsForgetCmd)                                               \
    ROW("import", NsImportCmd)                                               \
    ROW("inscope", NsInscopeCmd)                                             \
    ROW("origin", NsOriginCmd)                                               \
    ROW("parent", NsParentCmd)                                               \
    ROW("qualifiers", NsQualifiersCmd)                                       \
    ROW("tail", NsTailCmd)                                                   \
    ROW("which", NsWhichCmd)

#define NS_NAME(name, proc) name,
#define NS_PROC(name, proc) proc,

static const char *const namespaceSubCmds[] = {NS_SUBCOMMAND_ROWS(NS_NAME)
                                                   NULL};
static NsSubProc *const namespaceSubProcs[] = {NS_SUBCOMMAND_ROWS(NS_PROC)};

#undef NS_NAME
#undef NS_PROC

int Zol_NamespaceObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                        Zol_Obj *const objv[])
{
    if (objc < 2) {
        Zol_WrongArgsError(interp, 1, objv, "subcommand ?arg ...?");
        return ZOL_ERROR;
    }
    int index;
    if (Zol_GetIndexFromObj(interp, objv[1], namespaceSubCmds, "option", 0,
                            &index) != ZOL_OK) {
        return ZOL_ERROR;
    }
    int count = static_cast<int>(sizeof(namespaceSubProcs) /
                                 sizeof(namespaceSubProcs[0]));
    if (index < 0 || index >= count) {
        Zol_FatalError("Zol_NamespaceObjCmd: bad subcommand index to "
                       "namespaceSubCmds");
    }
    return namespaceSubProcs[index](interp, objc, objv);
}
