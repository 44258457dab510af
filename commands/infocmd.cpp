/*
 * infocmd.cpp --
 *
 *	The info command.  One object procedure looks its subcommand up in a
 *	table of 21 words (unique prefixes allowed) and hands the whole word
 *	vector to that subcommand's procedure.  Each procedure checks its own
 *	word count; a usage error names the command and subcommand words and
 *	the subcommand's argument text.
 *
 *	Lists of names are built in the order of the tables they come from
 *	(hash order for commands and namespace variables, slot order for the
 *	compiled locals of a procedure frame).
 */

#include "commands/infocmd.h"

#include <cstring>

#include "commands/loadcmd.h"
#include "core/interp.h"
#include "core/namespace.h"
#include "core/obj.h"
#include "core/parse.h"
#include "core/proc.h"
#include "core/var.h"

/*
 * ------------------------------------------------------------------------
 * Small helpers.
 * ------------------------------------------------------------------------
 */

typedef int(InfoSubProc)(Zol_Interp *interp, int objc, Zol_Obj *const objv[]);

/* The usage error of a subcommand: "info <subcommand> <usage>". */
static int UsageError(Zol_Interp *interp, Zol_Obj *const objv[],
                      const char *usage)
{
    Zol_ResetResult(interp);
    Zol_WrongArgsError(interp, 2, objv, usage);
    return ZOL_ERROR;
}

/* Replaces the result by the pieces given and answers 1. */
static int ErrorMessage(Zol_Interp *interp, const char *first,
                        const char *second = NULL, const char *third = NULL,
                        const char *fourth = NULL, const char *fifth = NULL)
{
    Zol_ResetResult(interp);
    Zol_AppendResult(interp, first, second, third, fourth, fifth,
                     static_cast<char *>(NULL));
    return ZOL_ERROR;
}

/* Appends a new string element to a list that nobody else holds. */
static void AppendName(Zol_Obj *list, const char *name)
{
    Zol_ListObjAppendElement(NULL, list, Zol_NewStringObj(name, -1));
}

/* The pattern word at `index`, or NULL when the word is absent. */
static const char *PatternWord(int objc, Zol_Obj *const objv[], int index)
{
    return objc > index ? Zol_GetObjString(objv[index]) : NULL;
}

static bool Matches(const char *name, const char *pattern)
{
    return pattern == NULL || Zol_GlobMatch(name, pattern);
}

/*
 * Walks the entries of a string-keyed table that may match a pattern:
 * all of them, or only the entry of that name when the pattern holds no
 * glob characters, so that asking about one name costs one lookup and not
 * a pass over every command or variable.
 */
class MatchWalk {
  public:
    MatchWalk(Zol_HashTable *table, const char *pattern)
        : literal_(pattern != NULL &&
                   std::strpbrk(pattern, "*?[\\") == NULL)
    {
        next_ = literal_ ? Zol_FindHashEntry(table, pattern)
                         : Zol_FirstHashEntry(table, &search_);
    }
    Zol_HashEntry *Next()
    {
        Zol_HashEntry *entry = next_;
        if (entry != NULL) {
            next_ = literal_ ? NULL : Zol_NextHashEntry(&search_);
        }
        return entry;
    }

  private:
    bool literal_;
    Zol_HashSearch search_;
    Zol_HashEntry *next_;
};

/* The procedure named by a word, or NULL with the error in the result. */
static Proc *ProcedureNamed(Zol_Interp *interp, Zol_Obj *word)
{
    const char *name = Zol_GetObjString(word);
    Proc *proc = ZolFindProc(interp, name);
    if (proc == NULL) {
        ErrorMessage(interp, "\"", name, "\" isn't a procedure");
    }
    return proc;
}

/*
 * Where a listing subcommand looks: without a pattern the current
 * namespace and everything matches; with one, the namespace its
 * qualifiers name (NULL when there is none) and its last part as the
 * pattern.  `explicitNs` tells whether the pattern named a namespace.
 */
struct ListingScope {
    Namespace *ns;
    const char *pattern;
    bool explicitNs;
};

static ListingScope ResolveListingScope(Zol_Interp *interp,
                                        const char *pattern)
{
    ListingScope scope = {ZolGetCurrentNamespace(interp), NULL, false};
    if (pattern == NULL) {
        return scope;
    }
    Namespace *ns;
    Namespace *altNs;
    Namespace *actualContext;
    const char *simple;
    ZolLookupQualifiedName(interp, pattern, NULL, 0, &ns, &altNs,
                           &actualContext, &simple);
    scope.ns = simple != NULL ? ns : NULL;
    scope.pattern = simple;
    scope.explicitNs = simple != pattern;
    return scope;
}

/*
 * ------------------------------------------------------------------------
 * Procedures: args, body, default, procs.
 * ------------------------------------------------------------------------
 */

static int InfoArgsCmd(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc != 3) {
        return UsageError(interp, objv, "procname");
    }
    Proc *proc = ProcedureNamed(interp, objv[2]);
    if (proc == NULL) {
        return ZOL_ERROR;
    }
    Zol_Obj *list = Zol_NewListObj(0, NULL);
    for (CompiledLocal *local = proc->firstLocal; local != NULL;
         local = local->next) {
        if (local->flags & ZOL_LOCAL_ARGUMENT) {
            Zol_ListObjAppendElement(
                NULL, list, Zol_NewStringObj(local->name, local->nameLength));
        }
    }
    Zol_SetObjResult(interp, list);
    return ZOL_OK;
}

static int InfoBodyCmd(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc != 3) {
        return UsageError(interp, objv, "procname");
    }
    Proc *proc = ProcedureNamed(interp, objv[2]);
    if (proc == NULL) {
        return ZOL_ERROR;
    }
    /* A copy of the text only: the body's bytecode stays the body's. */
    int length;
    const char *bytes = Zol_GetStringFromObj(proc->body, &length);
    Zol_SetObjResult(interp, Zol_NewStringObj(bytes, length));
    return ZOL_OK;
}

static int InfoDefaultCmd(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc != 5) {
        return UsageError(interp, objv, "procname arg varname");
    }
    Proc *proc = ProcedureNamed(interp, objv[2]);
    if (proc == NULL) {
        return ZOL_ERROR;
    }
    const char *argName = Zol_GetObjString(objv[3]);
    for (CompiledLocal *local = proc->firstLocal; local != NULL;
         local = local->next) {
        if (!(local->flags & ZOL_LOCAL_ARGUMENT) ||
            std::strcmp(local->name, argName) != 0) {
            continue;
        }
        bool hasDefault = local->defaultValue != NULL;
        Zol_Obj *value = hasDefault ? local->defaultValue : Zol_NewObj();
        Zol_IncrRefCount(value);
        Zol_Obj *stored = Zol_SetVarByObjNames(interp, objv[4], NULL, value, 0);
        Zol_DecrRefCount(value);
        if (stored == NULL) {
            return ErrorMessage(interp, "couldn't store default value in "
                                        "variable \"",
                                Zol_GetObjString(objv[4]), "\"");
        }
        Zol_SetObjResult(interp, Zol_NewIntObj(hasDefault ? 1 : 0));
        return ZOL_OK;
    }
    return ErrorMessage(interp, "procedure \"", Zol_GetObjString(objv[2]),
                        "\" doesn't have an argument \"", argName, "\"");
}

/*
 * The names of the commands of the scope's namespace that match (only
 * procedures with `procsOnly`), qualified when the pattern named the
 * namespace.  `withGlobals` adds the matching global commands that the
 * namespace does not shadow, when the namespace is not the global one and
 * was not named.
 */
static Zol_Obj *ListCommands(Zol_Interp *interp, const ListingScope &scope,
                             bool procsOnly, bool withGlobals)
{
    Zol_Obj *list = Zol_NewListObj(0, NULL);
    if (scope.ns == NULL) {
        return list;
    }
    MatchWalk walk(&scope.ns->cmdTable, scope.pattern);
    for (Zol_HashEntry *entry = walk.Next(); entry != NULL;
         entry = walk.Next()) {
        const char *name = static_cast<const char *>(
            Zol_GetHashKey(&scope.ns->cmdTable, entry));
        Command *command = static_cast<Command *>(Zol_GetHashValue(entry));
        if (!Matches(name, scope.pattern) ||
            (procsOnly && ZolProcFromCommand(command) == NULL)) {
            continue;
        }
        if (scope.explicitNs) {
            Zol_Obj *fullName = Zol_NewObj();
            ZolGetCommandFullName(interp, command, fullName);
            Zol_ListObjAppendElement(NULL, list, fullName);
        } else {
            AppendName(list, name);
        }
    }

    Namespace *global = ZolGetGlobalNamespace(interp);
    if (!withGlobals || scope.ns == global || scope.explicitNs) {
        return list;
    }
    MatchWalk globals(&global->cmdTable, scope.pattern);
    for (Zol_HashEntry *entry = globals.Next(); entry != NULL;
         entry = globals.Next()) {
        const char *name = static_cast<const char *>(
            Zol_GetHashKey(&global->cmdTable, entry));
        if (Matches(name, scope.pattern) &&
            Zol_FindHashEntry(&scope.ns->cmdTable, name) == NULL) {
            AppendName(list, name);
        }
    }
    return list;
}

static int InfoProcsCmd(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc > 3) {
        return UsageError(interp, objv, "?pattern?");
    }
    ListingScope scope =
        ResolveListingScope(interp, PatternWord(objc, objv, 2));
    Zol_SetObjResult(interp, ListCommands(interp, scope, true, false));
    return ZOL_OK;
}

static int InfoCommandsCmd(Zol_Interp *interp, int objc,
                           Zol_Obj *const objv[])
{
    if (objc > 3) {
        return UsageError(interp, objv, "?pattern?");
    }
    ListingScope scope =
        ResolveListingScope(interp, PatternWord(objc, objv, 2));
    Zol_SetObjResult(interp, ListCommands(interp, scope, false, true));
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * Variables: exists, globals, locals, vars.
 * ------------------------------------------------------------------------
 */

static int InfoExistsCmd(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc != 3) {
        return UsageError(interp, objv, "varName");
    }
    Var *var = ZolFindDefinedVar(interp, Zol_GetObjString(objv[2]));
    Zol_ResetResult(interp);
    Zol_SetObjResult(interp,
                     Zol_NewBooleanObj(var != NULL && !ZolVarIsUndefined(var)));
    return ZOL_OK;
}

static int InfoGlobalsCmd(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc > 3) {
        return UsageError(interp, objv, "?pattern?");
    }
    const char *pattern = PatternWord(objc, objv, 2);
    Namespace *global = ZolGetGlobalNamespace(interp);
    Zol_Obj *list = Zol_NewListObj(0, NULL);
    MatchWalk walk(&global->varTable, pattern);
    for (Zol_HashEntry *entry = walk.Next(); entry != NULL;
         entry = walk.Next()) {
        Var *var = static_cast<Var *>(Zol_GetHashValue(entry));
        const char *name = static_cast<const char *>(
            Zol_GetHashKey(&global->varTable, entry));
        if (!ZolVarIsUndefined(var) && Matches(name, pattern)) {
            AppendName(list, name);
        }
    }
    Zol_SetObjResult(interp, list);
    return ZOL_OK;
}

/*
 * Appends the names of a procedure frame's variables that match: first
 * the compiled slots in order (without temporaries and undefined ones),
 * then the defined variables of the frame's further table, whose links
 * count only with `includeLinks`.
 */
static void AddFrameLocals(Zol_Interp *, Zol_Obj *list, CallFrame *frame,
                           const char *pattern, bool includeLinks)
{
    for (int i = 0; i < frame->compiledLocalCount; i++) {
        Var *slot = &frame->compiledLocals[i];
        if (slot->name == NULL || (slot->flags & ZOL_VAR_TEMPORARY) ||
            ZolVarIsUndefined(slot)) {
            continue;
        }
        if (Matches(slot->name, pattern)) {
            AppendName(list, slot->name);
        }
    }
    Zol_HashTable *table = frame->localVarTable;
    if (table == NULL) {
        return;
    }
    Zol_HashSearch search;
    for (Zol_HashEntry *entry = Zol_FirstHashEntry(table, &search);
         entry != NULL; entry = Zol_NextHashEntry(&search)) {
        Var *var = static_cast<Var *>(Zol_GetHashValue(entry));
        if (ZolVarIsUndefined(var) ||
            (!includeLinks && (var->flags & ZOL_VAR_LINK))) {
            continue;
        }
        const char *name =
            static_cast<const char *>(Zol_GetHashKey(table, entry));
        if (Matches(name, pattern)) {
            AppendName(list, name);
        }
    }
}

static bool InProcedureFrame(Zol_Interp *interp)
{
    return interp->varFrame != NULL && interp->varFrame->isProcFrame;
}

static int InfoLocalsCmd(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc > 3) {
        return UsageError(interp, objv, "?pattern?");
    }
    Zol_Obj *list = Zol_NewListObj(0, NULL);
    if (InProcedureFrame(interp)) {
        AddFrameLocals(interp, list, interp->varFrame,
                       PatternWord(objc, objv, 2), false);
    }
    Zol_SetObjResult(interp, list);
    return ZOL_OK;
}

/* A namespace variable counts while it is defined or was declared with
 * the variable command. */
static bool NamespaceVarVisible(const Var *var)
{
    return !ZolVarIsUndefined(var) || (var->flags & ZOL_VAR_NAMESPACE_VAR);
}

static void AddNamespaceVars(Zol_Interp *interp, Zol_Obj *list,
                             const ListingScope &scope)
{
    Zol_HashTable *table = &scope.ns->varTable;
    MatchWalk walk(table, scope.pattern);
    for (Zol_HashEntry *entry = walk.Next(); entry != NULL;
         entry = walk.Next()) {
        Var *var = static_cast<Var *>(Zol_GetHashValue(entry));
        const char *name =
            static_cast<const char *>(Zol_GetHashKey(table, entry));
        if (!NamespaceVarVisible(var) || !Matches(name, scope.pattern)) {
            continue;
        }
        if (scope.explicitNs) {
            Zol_Obj *fullName = Zol_NewObj();
            ZolAppendQualifiedVarName(interp, var, fullName);
            Zol_ListObjAppendElement(NULL, list, fullName);
        } else {
            AppendName(list, name);
        }
    }

    Namespace *global = ZolGetGlobalNamespace(interp);
    if (scope.ns == global || scope.explicitNs) {
        return;
    }
    MatchWalk globals(&global->varTable, scope.pattern);
    for (Zol_HashEntry *entry = globals.Next(); entry != NULL;
         entry = globals.Next()) {
        Var *var = static_cast<Var *>(Zol_GetHashValue(entry));
        const char *name = static_cast<const char *>(
            Zol_GetHashKey(&global->varTable, entry));
        if (NamespaceVarVisible(var) && Matches(name, scope.pattern) &&
            Zol_FindHashEntry(table, name) == NULL) {
            AppendName(list, name);
        }
    }
}

static int InfoVarsCmd(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc > 3) {
        return UsageError(interp, objv, "?pattern?");
    }
    ListingScope scope =
        ResolveListingScope(interp, PatternWord(objc, objv, 2));
    Zol_Obj *list = Zol_NewListObj(0, NULL);
    if (scope.ns == NULL) {
        /* The pattern names a namespace that does not exist. */
    } else if (!InProcedureFrame(interp) || scope.explicitNs) {
        AddNamespaceVars(interp, list, scope);
    } else {
        AddFrameLocals(interp, list, interp->varFrame, scope.pattern, true);
    }
    Zol_SetObjResult(interp, list);
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * Levels, scripts and the interpreter's counters.
 * ------------------------------------------------------------------------
 */

static int InfoLevelCmd(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc > 3) {
        return UsageError(interp, objv, "?number?");
    }
    CallFrame *current = interp->varFrame;
    if (objc == 2) {
        Zol_SetObjResult(interp,
                         Zol_NewIntObj(current != NULL ? current->level : 0));
        return ZOL_OK;
    }
    int level;
    if (Zol_GetIntFromObj(interp, objv[2], &level) != ZOL_OK) {
        return ZOL_ERROR;
    }
    if (level <= 0) {
        if (current == NULL) {
            return ErrorMessage(interp, "bad level \"",
                                Zol_GetObjString(objv[2]), "\"");
        }
        level += current->level;
    }
    CallFrame *frame = current;
    while (frame != NULL && frame->level != level) {
        frame = frame->callerVar;
    }
    if (frame == NULL) {
        return ErrorMessage(interp, "bad level \"", Zol_GetObjString(objv[2]),
                            "\"");
    }
    Zol_SetObjResult(interp, Zol_NewListObj(frame->objc, frame->objv));
    return ZOL_OK;
}

/*
 * The script-file field holds one reference to its value.  A name set
 * here outside any sourcing would otherwise outlive the interpreter, so
 * the first one set registers a release for the interpreter's deletion
 * (which runs only once no evaluation, and so no sourcing, is active).
 */
static void ReleaseScriptFile(Zol_ClientData, Zol_Interp *interp)
{
    if (interp->scriptFile != NULL) {
        Zol_DecrRefCount(interp->scriptFile);
        interp->scriptFile = NULL;
    }
}

static int InfoScriptCmd(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    static const char *const releaseKey = "zolScriptFileRelease";
    if (objc > 3) {
        return UsageError(interp, objv, "?filename?");
    }
    if (objc == 3) {
        /* Retain the new name before releasing the old: they may be the
         * same value. */
        Zol_IncrRefCount(objv[2]);
        if (interp->scriptFile != NULL) {
            Zol_DecrRefCount(interp->scriptFile);
        }
        interp->scriptFile = objv[2];
        if (Zol_GetAssocData(interp, releaseKey, NULL) == NULL) {
            Zol_SetAssocData(interp, releaseKey, ReleaseScriptFile, interp);
        }
    }
    if (interp->scriptFile != NULL) {
        Zol_SetObjResult(interp, interp->scriptFile);
    }
    return ZOL_OK;
}

static int InfoCmdCountCmd(Zol_Interp *interp, int objc,
                           Zol_Obj *const objv[])
{
    if (objc != 2) {
        return UsageError(interp, objv, NULL);
    }
    Zol_SetObjResult(interp, Zol_NewIntObj(interp->cmdCount));
    return ZOL_OK;
}

static int InfoCompleteCmd(Zol_Interp *interp, int objc,
                           Zol_Obj *const objv[])
{
    if (objc != 3) {
        return UsageError(interp, objv, "command");
    }
    Zol_SetObjResult(interp, Zol_NewBooleanObj(ZolObjCommandComplete(objv[2])));
    return ZOL_OK;
}

static int InfoFunctionsCmd(Zol_Interp *interp, int objc,
                            Zol_Obj *const objv[])
{
    if (objc > 3) {
        return UsageError(interp, objv, "?pattern?");
    }
    Zol_Obj *list = Zol_ListMathFuncs(interp, PatternWord(objc, objv, 2));
    if (list == NULL) {
        return ZOL_ERROR;
    }
    Zol_SetObjResult(interp, list);
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * The host, the program and the version values.
 * ------------------------------------------------------------------------
 */

static int InfoHostnameCmd(Zol_Interp *interp, int objc,
                           Zol_Obj *const objv[])
{
    if (objc != 2) {
        return UsageError(interp, objv, NULL);
    }
    const char *name = Zol_LocalHostName();
    if (name == NULL) {
        return ErrorMessage(interp, "unable to determine name of host");
    }
    Zol_SetObjResult(interp, Zol_NewStringObj(name, -1));
    return ZOL_OK;
}

static int InfoLibraryCmd(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc != 2) {
        return UsageError(interp, objv, NULL);
    }
    const char *library =
        Zol_GetVarString(interp, "zol_library", ZOL_GLOBAL_ONLY);
    if (library == NULL) {
        return ErrorMessage(interp, "no library has been specified for Zol");
    }
    Zol_SetObjResult(interp, Zol_NewStringObj(library, -1));
    return ZOL_OK;
}

static int InfoLoadedCmd(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc > 3) {
        return UsageError(interp, objv, "?interp?");
    }
    return ZolListLoadedPackages(interp, PatternWord(objc, objv, 2));
}

static int InfoNameOfExecutableCmd(Zol_Interp *interp, int objc,
                                   Zol_Obj *const objv[])
{
    if (objc != 2) {
        return UsageError(interp, objv, NULL);
    }
    const char *name = Zol_GetExecutableName();
    if (name != NULL) {
        Zol_SetObjResult(interp, Zol_NewStringObj(name, -1));
    }
    return ZOL_OK;
}

/* The value of a global variable kept by the interpreter's start-up. */
static int GlobalValue(Zol_Interp *interp, int objc, Zol_Obj *const objv[],
                       const char *name)
{
    if (objc != 2) {
        return UsageError(interp, objv, NULL);
    }
    Zol_Obj *value = Zol_GetVarValue(interp, name, NULL,
                                     ZOL_GLOBAL_ONLY | ZOL_LEAVE_ERR_MSG);
    if (value == NULL) {
        return ZOL_ERROR;
    }
    Zol_SetObjResult(interp, value);
    return ZOL_OK;
}

static int InfoPatchLevelCmd(Zol_Interp *interp, int objc,
                             Zol_Obj *const objv[])
{
    return GlobalValue(interp, objc, objv, "zol_patchLevel");
}

static int InfoZolVersionCmd(Zol_Interp *interp, int objc,
                             Zol_Obj *const objv[])
{
    return GlobalValue(interp, objc, objv, "zol_version");
}

/* The platform has no shared-library extension. */
static int InfoSharedLibExtensionCmd(Zol_Interp *interp, int objc,
                                     Zol_Obj *const objv[])
{
    if (objc != 2) {
        return UsageError(interp, objv, NULL);
    }
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * The command.
 * ------------------------------------------------------------------------
 */

#define INFO_SUBCOMMAND_ROWS(ROW)                                            \
    ROW("args", InfoArgsCmd)                                                 \
    ROW("body", InfoBodyCmd)                                                 \
    ROW("cmdcount", InfoCmdCountCmd)                                         \
    ROW("commands", InfoCommandsCmd)                                         \
    ROW("complete", InfoCompleteCmd)                                         \
    ROW("default", InfoDefaultCmd)                                           \
    ROW("exists", InfoExistsCmd)                                             \
    ROW("functions", InfoFunctionsCmd)                                       \
    ROW("globals", InfoGlobalsCmd)                                           \
    ROW("hostname", InfoHostnameCmd)                                         \
    ROW("level", InfoLevelCmd)                                               \
    ROW("library", InfoLibraryCmd)                                           \
    ROW("loaded", InfoLoadedCmd)                                             \
    ROW("locals", InfoLocalsCmd)                                             \
    ROW("nameofexecutable", InfoNameOfExecutableCmd)                         \
    ROW("patchlevel", InfoPatchLevelCmd)                                     \
    ROW("procs", InfoProcsCmd)                                               \
    ROW("script", InfoScriptCmd)                                             \
    ROW("sharedlibextension", InfoSharedLibExtensionCmd)                     \
    ROW("zolversion", InfoZolVersionCmd)                                     \
    ROW("vars", InfoVarsCmd)

#define INFO_NAME(name, proc) name,
#define INFO_PROC(name, proc) proc,

static const char *const infoSubCmds[] = {INFO_SUBCOMMAND_ROWS(INFO_NAME)
                                              NULL};
static InfoSubProc *const infoSubProcs[] = {INFO_SUBCOMMAND_ROWS(INFO_PROC)};

#undef INFO_NAME
#undef INFO_PROC

int Zol_InfoObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                   Zol_Obj *const objv[])
{
    if (objc < 2) {
        Zol_WrongArgsError(interp, 1, objv, "option ?arg arg ...?");
        return ZOL_ERROR;
    }
    int index;
    if (Zol_GetIndexFromObj(interp, objv[1], infoSubCmds, "option", 0,
                            &index) != ZOL_OK) {
        return ZOL_ERROR;
    }
    int count =
        static_cast<int>(sizeof(infoSubProcs) / sizeof(infoSubProcs[0]));
    if (index < 0 || index >= count) {
        Zol_FatalError("Zol_InfoObjCmd: bad option index to infoSubCmds");
    }
    return infoSubProcs[index](interp, objc, objv);
}
