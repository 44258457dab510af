/*
 * interp.cpp --
 *
 *	Creating and deleting interpreters, the built-in command table, data
 *	associated with an interpreter, deletion callbacks and the registry of
 *	math functions.
 */

#include <cstdio>
#include <cstring>

#include "commands/clockcmd.h"
#include "commands/controlcmds.h"
#include "commands/filecmd.h"
#include "commands/formatcmds.h"
#include "commands/infocmd.h"
#include "commands/interpcmd.h"
#include "commands/listcmds.h"
#include "commands/loadcmd.h"
#include "commands/misccmds.h"
#include "commands/packagecmd.h"
#include "commands/regexpcmds.h"
#include "commands/stringcmd.h"
#include "commands/tracecmd.h"
#include "compile/compilecmds.h"
#include "compile/compilelist.h"
#include "compile/execute.h"
#include "compile/expr.h"
#include "compile/literal.h"
#include "core/hashdrain.h"
#include "core/interp.h"
#include "core/eval.h"
#include "core/namespace.h"
#include "core/nscmd.h"
#include "core/obj.h"
#include "core/proc.h"
#include "core/stubs.h"
#include "core/var.h"
#include "core/varcmds.h"
#include "io/chancmds.h"
#include "io/events.h"
#include "io/env.h"
#include "io/fcopy.h"
#include "io/init.h"
#include "io/pipeline.h"
#include "io/source.h"
#include "platform/platform.h"
#include "platform/tcpchan.h"

/*
 * ------------------------------------------------------------------------
 * The built-in command table.  Every interpreter starts with these
 * commands, in this order: name, object procedure, compile procedure (or
 * NULL) and the safe flag (0: hidden in a safe interpreter).  A row is
 * enabled here, and its procedures' header included above, once its
 * command is built; the `interp` command is made separately.
 * ------------------------------------------------------------------------
 */

#define ZOL_BUILTIN_COMMAND_ROWS(ROW)                                   \
    ROW("append", Zol_AppendObjCmd, ZolCompileAppendCmd, 1)                 \
    ROW("array", Zol_ArrayObjCmd, NULL, 1)                                  \
    ROW("binary", Zol_BinaryObjCmd, NULL, 1)                                \
    ROW("break", Zol_BreakObjCmd, ZolCompileBreakCmd, 1)                    \
    ROW("case", Zol_CaseObjCmd, NULL, 1)                                    \
    ROW("catch", Zol_CatchObjCmd, ZolCompileCatchCmd, 1)                    \
    ROW("clock", Zol_ClockObjCmd, NULL, 1)                                  \
    ROW("concat", Zol_ConcatObjCmd, NULL, 1)                                \
    ROW("continue", Zol_ContinueObjCmd, ZolCompileContinueCmd, 1)           \
    ROW("encoding", Zol_EncodingObjCmd, NULL, 0)                            \
    ROW("error", Zol_ErrorObjCmd, NULL, 1)                                  \
    ROW("eval", Zol_EvalObjCmd, NULL, 1)                                    \
    ROW("exit", Zol_ExitObjCmd, NULL, 0)                                    \
    ROW("expr", Zol_ExprObjCmd, ZolCompileExprCmd, 1)                       \
    ROW("fcopy", Zol_FcopyObjCmd, NULL, 1)                                  \
    ROW("fileevent", Zol_FileeventObjCmd, NULL, 1)                          \
    ROW("for", Zol_ForObjCmd, ZolCompileForCmd, 1)                          \
    ROW("foreach", Zol_ForeachObjCmd, ZolCompileForeachCmd, 1)              \
    ROW("format", Zol_FormatObjCmd, NULL, 1)                                \
    ROW("global", Zol_GlobalObjCmd, NULL, 1)                                \
    ROW("if", Zol_IfObjCmd, ZolCompileIfCmd, 1)                             \
    ROW("incr", Zol_IncrObjCmd, ZolCompileIncrCmd, 1)                       \
    ROW("info", Zol_InfoObjCmd, NULL, 1)                                    \
    ROW("join", Zol_JoinObjCmd, NULL, 1)                                    \
    ROW("lappend", Zol_LappendObjCmd, ZolCompileLappendCmd, 1)              \
    ROW("lindex", Zol_LindexObjCmd, ZolCompileLindexCmd, 1)                 \
    ROW("linsert", Zol_LinsertObjCmd, NULL, 1)                              \
    ROW("list", Zol_ListObjCmd, ZolCompileListCmd, 1)                       \
    ROW("llength", Zol_LlengthObjCmd, ZolCompileLlengthCmd, 1)              \
    ROW("load", Zol_LoadObjCmd, NULL, 0)                                    \
    ROW("lrange", Zol_LrangeObjCmd, NULL, 1)                                \
    ROW("lreplace", Zol_LreplaceObjCmd, NULL, 1)                            \
    ROW("lsearch", Zol_LsearchObjCmd, NULL, 1)                              \
    ROW("lset", Zol_LsetObjCmd, ZolCompileLsetCmd, 1)                       \
    ROW("lsort", Zol_LsortObjCmd, NULL, 1)                                  \
    ROW("namespace", Zol_NamespaceObjCmd, NULL, 1)                          \
    ROW("package", Zol_PackageObjCmd, NULL, 1)                              \
    ROW("proc", Zol_ProcObjCmd, NULL, 1)                                    \
    ROW("regexp", Zol_RegexpObjCmd, ZolCompileRegexpCmd, 1)                 \
    ROW("regsub", Zol_RegsubObjCmd, NULL, 1)                                \
    ROW("rename", Zol_RenameObjCmd, NULL, 1)                                \
    ROW("return", Zol_ReturnObjCmd, ZolCompileReturnCmd, 1)                 \
    ROW("scan", Zol_ScanObjCmd, NULL, 1)                                    \
    ROW("set", Zol_SetObjCmd, ZolCompileSetCmd, 1)                          \
    ROW("split", Zol_SplitObjCmd, NULL, 1)                                  \
    ROW("string", Zol_StringObjCmd, ZolCompileStringCmd, 1)                 \
    ROW("subst", Zol_SubstObjCmd, NULL, 1)                                  \
    ROW("switch", Zol_SwitchObjCmd, NULL, 1)                                \
    ROW("trace", Zol_TraceObjCmd, NULL, 1)                                  \
    ROW("unset", Zol_UnsetObjCmd, NULL, 1)                                  \
    ROW("uplevel", Zol_UplevelObjCmd, NULL, 1)                              \
    ROW("upvar", Zol_UpvarObjCmd, NULL, 1)                                  \
    ROW("variable", Zol_VariableObjCmd, NULL, 1)                            \
    ROW("while", Zol_WhileObjCmd, ZolCompileWhileCmd, 1)                    \
    ROW("after", Zol_AfterObjCmd, NULL, 1)                                  \
    ROW("cd", Zol_CdObjCmd, NULL, 0)                                        \
    ROW("close", Zol_CloseObjCmd, NULL, 1)                                  \
    ROW("eof", Zol_EofObjCmd, NULL, 1)                                      \
    ROW("fblocked", Zol_FblockedObjCmd, NULL, 1)                            \
    ROW("fconfigure", Zol_FconfigureObjCmd, NULL, 0)                        \
    ROW("file", Zol_FileObjCmd, NULL, 0)                                    \
    ROW("flush", Zol_FlushObjCmd, NULL, 1)                                  \
    ROW("gets", Zol_GetsObjCmd, NULL, 1)                                    \
    ROW("glob", Zol_GlobObjCmd, NULL, 0)                                    \
    ROW("open", Zol_OpenCmd, NULL, 0)                                       \
    ROW("pid", Zol_PidObjCmd, NULL, 1)                                      \
    ROW("puts", Zol_PutsObjCmd, NULL, 1)                                    \
    ROW("pwd", Zol_PwdObjCmd, NULL, 0)                                      \
    ROW("read", Zol_ReadObjCmd, NULL, 1)                                    \
    ROW("seek", Zol_SeekObjCmd, NULL, 1)                                    \
    ROW("socket", Zol_SocketObjCmd, NULL, 0)                                \
    ROW("tell", Zol_TellObjCmd, NULL, 1)                                    \
    ROW("time", Zol_TimeObjCmd, NULL, 1)                                    \
    ROW("update", Zol_UpdateObjCmd, NULL, 1)                                \
    ROW("vwait", Zol_VwaitObjCmd, NULL, 1)                                  \
    ROW("exec", Zol_ExecObjCmd, NULL, 0)                                    \
    ROW("source", Zol_SourceObjCmd, NULL, 0)                                \
    /* end of the rows */

#define ZOL_BUILTIN_ROW(name, objectProc, compileProc, isSafe) \
    {name, NULL, objectProc, compileProc, isSafe},

// Each row leaves the string procedure NULL and fills in the object form. The closing row with a
// NULL name ends every loop over the table, so it has to stay last.
const ZolBuiltinCommand zolBuiltinCommands[] = {
    ZOL_BUILTIN_COMMAND_ROWS(ZOL_BUILTIN_ROW){NULL, NULL, NULL, NULL, 0},
};

#undef ZOL_BUILTIN_ROW

// Enters the rows in the global namespace's command table, which must already exist. Every command
// ends up callable in both forms, string and object: the form a row lacks is filled with an
// adapter whose client data is the command itself, through which the adapter can reach the other
// form.
void ZolCreateBuiltinCommands(Zol_Interp *interp, const ZolBuiltinCommand *rows)
{
    Namespace *global = interp->globalNs;
    for (const ZolBuiltinCommand *row = rows; row->name != NULL; row++) {
        // A row needs at least one of its three procedures; one with none is reported as a fatal
        // error and makes no command.
        if (row->proc == NULL && row->objectProc == NULL &&
            row->compileProc == NULL) {
            Zol_FatalError("Zol_CreateInterp: builtin command with NULL string "
                           "and object command procs and a NULL compile "
                           "proc\n");
            continue;
        }
        int isNew;
        Zol_HashEntry *entry =
            Zol_CreateHashEntry(&global->cmdTable, row->name, &isNew);
        // A name already in the table keeps its present command, so of two rows with the same name
        // the first one counts.
        if (!isNew) {
            continue;
        }
        Command *command =
            static_cast<Command *>(Zol_AllocMemory(sizeof(Command)));
        // Clearing the record leaves all fields not assigned below at zero or NULL.
        std::memset(static_cast<void *>(command), 0, sizeof(Command));
        // The command points back at its entry. DeleteCommandTable compares the two to decide
        // whether an entry is the command's own.
        command->tableEntry = entry;
        command->ns = global;
        command->refCount = 1;
        command->compileProc = row->compileProc;
        if (row->objectProc != NULL) {
            command->objectProc = row->objectProc;
        } else {
            // This adapter answers object-style calls for a row that has only a string procedure.
            command->objectProc = ZolCallStringProc;
            command->objectData = command;
        }
        if (row->proc != NULL) {
            command->proc = row->proc;
        } else {
            // The usual case for the built-in table, whose rows have no string procedure:
            // string-style calls arrive here and are passed on to the object procedure.
            command->proc = ZolCallObjProc;
            command->clientData = command;
        }
        Zol_SetHashValue(entry, command);
    }
}

// Hides each command whose safe flag is 0, keeping its own name as the hidden name. The outcome of
// each single hiding is ignored, so a command that cannot be hidden does not stop the rest, and
// the only error answered is a NULL interpreter.
int ZolHideCommandRows(Zol_Interp *interp, const ZolBuiltinCommand *rows)
{
    if (interp == NULL) {
        return ZOL_ERROR;
    }
    for (const ZolBuiltinCommand *row = rows; row->name != NULL; row++) {
        if (!row->isSafe) {
            (void)Zol_HideCommand(interp, row->name, row->name);
        }
    }
    return ZOL_OK;
}

// For the built-in table this covers the rows flagged 0, such as "exec", "open", "socket" and
// "file".
int ZolHideUnsafeCommands(Zol_Interp *interp)
{
    return ZolHideCommandRows(interp, zolBuiltinCommands);
}

/*
 * ------------------------------------------------------------------------
 * Creating and deleting interpreters.
 * ------------------------------------------------------------------------
 */

/* Sets a global variable (or element) to a new value. */
static void SetGlobalVar(Zol_Interp *interp, const char *name,
                         const char *element, Zol_Obj *value)
{
    // The reference held across the call keeps the value alive while it is stored. If the variable
    // does not take it, the decrement afterwards releases it, so callers can pass a newly made
    // value and forget it.
    Zol_IncrRefCount(value);
    (void)Zol_SetVarValue(interp, name, element, value, ZOL_GLOBAL_ONLY);
    Zol_DecrRefCount(value);
}

// Builds an interpreter from the bottom up: the record, the global namespace and the evaluation
// stack come first, then the commands, math functions, variables and the package entry that are
// placed in them. The steps are not free to move: commands go into the global namespace, and the
// package data is the stub table pointer set earlier on.
Zol_Interp *Zol_CreateInterp(void)
{
    ZolInitSubsystems();

    /* The record with its results, handle, tables and limits, and the
     * empty literal table. */
    Zol_Interp *interp = ZolAllocInterp();
    interp->literalTable = ZolNewLiteralPool();

    /* errorInfo and errorCode are global variables. */
    zolErrorVarProc = ZolStoreErrorVar;

    // ZolCreateBuiltinCommands reads interp->globalNs without a check, so failure to make the
    // namespace ends the process here.
    interp->globalNs = ZolCreateNamespace(interp, "", NULL, NULL);
    if (interp->globalNs == NULL) {
        ZolPanic("Zol_CreateInterp: can't create global namespace");
    }

    interp->evalStack = ZolCreateEvalStack(interp);

    /* The public function table for extensions. */
    interp->stubTable = &zolStubs;

    ZolCreateBuiltinCommands(interp, zolBuiltinCommands);

    /* The built-in math functions: each row of the built-in table is
     * registered under its name and then marked with its row number, which
     * the compiled code calls it by. */
    for (int i = 0; zolBuiltinFuncTable[i].name != NULL; i++) {
        const MathFunctionDef *def = &zolBuiltinFuncTable[i];
        // The argument types are converted one by one into a local array, which is enough because
        // Zol_CreateMathFunc copies them. A built-in row may have at most ZOL_MAX_MATH_ARGS
        // arguments.
        Zol_ValueType types[ZOL_MAX_MATH_ARGS];
        for (int k = 0; k < def->numArgs; k++) {
            types[k] = static_cast<Zol_ValueType>(def->argTypes[k]);
        }
        // No C procedure is passed, since a built-in function is known by its row number instead.
        Zol_CreateMathFunc(interp, def->name, def->numArgs, types, NULL,
                           NULL);
        Zol_HashEntry *entry =
            Zol_FindHashEntry(&interp->mathFunctions, def->name);
        if (entry == NULL) {
            Zol_FatalError("Zol_CreateInterp: Zol_CreateMathFunc incorrectly "
                           "registered '%s'",
                           def->name);
            return NULL;
        }
        // This has to follow the registration, because Zol_CreateMathFunc resets the index to -1,
        // the mark of a function that is not built in.
        static_cast<MathFunc *>(Zol_GetHashValue(entry))->builtinIndex = i;
    }

    (void)ZolSetUpInterpInfo(interp);

    ZolLoadEnvArray(interp);

    // The byte order and the word size are constants here, not measured at run time.
    SetGlobalVar(interp, "zol_platform", "byteOrder",
                 Zol_NewStringObj("littleEndian", -1));
    SetGlobalVar(interp, "zol_platform", "wordSize", Zol_NewIntObj(4));
    SetGlobalVar(interp, "zol_patchLevel", NULL,
                 Zol_NewStringObj(ZOL_PATCH_LEVEL, -1));
    SetGlobalVar(interp, "zol_version", NULL,
                 Zol_NewStringObj(ZOL_VERSION, -1));

    (void)Zol_CreateVarTraceByName(interp, "zol_precision",
                                   ZOL_GLOBAL_ONLY | ZOL_TRACE_READS |
                                       ZOL_TRACE_WRITES | ZOL_TRACE_UNSETS,
                                   ZolPrecisionVarTrace, NULL);

    ZolpSetPlatformVariables(interp);

    /* The package "Zol", with the public function table as client data. */
    (void)Zol_ProvidePackageData(
        interp, "Zol", ZOL_VERSION,
        const_cast<void *>(static_cast<const void *>(interp->stubTable)));

    /* Requiring the package through the table checks it and records the
     * companion tables. */
    (void)Zol_SetUpStubTables(interp, ZOL_VERSION, 1);

    return interp;
}

// Answers true from the moment Zol_DeleteInterp is called, even if the record itself still exists.
int Zol_InterpDeleted(Zol_Interp *interp)
{
    return (interp->flags & ZOL_INTERP_DELETED) != 0;
}

static void DeleteInterpProc(char *block);

// Only marks the interpreter and hands the teardown to Zol_EventuallyFree. The flag makes a second
// call do nothing, so the teardown is requested once, and it must be set before the hand-over
// because DeleteInterpProc panics without it.
void Zol_DeleteInterp(Zol_Interp *interp)
{
    if (interp->flags & ZOL_INTERP_DELETED) {
        return;
    }
    interp->flags |= ZOL_INTERP_DELETED;
    Zol_EventuallyFree(interp, DeleteInterpProc);
}

/* Deletes a table of commands, one at a time from its start: deletion
 * callbacks may change the table. */
static void DeleteCommandTable(Zol_Interp *interp, Zol_HashTable *table)
{
    Zol_HashEntry *entry;
    // Each turn has to take the entry it was given out of the table; otherwise the drain would
    // return the same entry again and the loop would not end.
    for (ZolHashDrain drain(table); (entry = drain.Next()) != NULL;) {
        Command *command = static_cast<Command *>(Zol_GetHashValue(entry));
        // If the command names another entry as its own, only this entry is removed and the
        // command is left alone. Otherwise the command is deleted in full, which must also remove
        // its entry.
        if (command->tableEntry != entry) {
            Zol_DeleteHashEntry(entry);
        } else {
            Zol_DeleteCommandFromToken(interp, command);
        }
    }
}

// Releases everything the interpreter owns. Commands and associated data go first, because their
// deletion procedures may still use the interpreter; its results, evaluation stack and literal
// pool are kept until those have run. Pointers are set to NULL as their targets go.
static void DeleteInterpProc(char *block)
{
    Zol_Interp *interp = reinterpret_cast<Zol_Interp *>(block);
    // Teardown under a running script would free the stack and results that script is using, so it
    // is treated as a fatal mistake of the caller.
    if (interp->nestingLevel > 0) {
        ZolPanic("DeleteInterpProc called with active evals");
    }
    if (!(interp->flags & ZOL_INTERP_DELETED)) {
        ZolPanic("DeleteInterpProc called on interpreter not marked deleted");
    }

    /* Bytecode of this interpreter now sees it gone. */
    ZolClearWeakRef(interp->handle);
    interp->handle = NULL;

    // The namespace goes in two steps: it is cleared here, but interp->globalNs stays set until
    // ZolDeleteNamespace below, for the deletion procedures that run in between.
    ZolClearNamespace(interp->globalNs);

    // This table exists only if something made it, and it is a block of its own, so both its
    // contents and the record are released. The math function table lies inside the interpreter
    // record and needs only Zol_DeleteHashTable.
    if (interp->hiddenCommands != NULL) {
        DeleteCommandTable(interp, interp->hiddenCommands);
        Zol_DeleteHashTable(interp->hiddenCommands);
        Zol_FreeMemory(interp->hiddenCommands);
        interp->hiddenCommands = NULL;
    }

    // A plain search is enough here, because freeing a function record runs no callback that could
    // change the table. The records are freed first since Zol_DeleteHashTable releases entries but
    // not their values.
    Zol_HashSearch search;
    for (Zol_HashEntry *entry = Zol_FirstHashEntry(&interp->mathFunctions,
                                                   &search);
         entry != NULL; entry = Zol_NextHashEntry(&search)) {
        Zol_FreeMemory(Zol_GetHashValue(entry));
    }
    Zol_DeleteHashTable(&interp->mathFunctions);

    /* A deletion procedure may associate new data: repeat until none. */
    while (interp->assocData != NULL) {
        Zol_HashTable *table = interp->assocData;
        // Detaching the table first means that a deletion procedure calling Zol_SetAssocData gets
        // a new table, which the outer loop then picks up, while Zol_GetAssocData no longer finds
        // the old data.
        interp->assocData = NULL;
        Zol_HashEntry *entry;
        for (ZolHashDrain drain(table); (entry = drain.Next()) != NULL;) {
            AssocData *data = static_cast<AssocData *>(Zol_GetHashValue(entry));
            // The entry leaves the table before its procedure runs; the record itself stays
            // allocated until the procedure has returned.
            Zol_DeleteHashEntry(entry);
            if (data->deleteProc != NULL) {
                data->deleteProc(data->clientData, interp);
            }
            Zol_FreeMemory(data);
        }
        Zol_DeleteHashTable(table);
        Zol_FreeMemory(table);
    }

    ZolDeleteNamespace(interp->globalNs);
    interp->globalNs = NULL;

    // From here on no deletion procedure of associated data is left to write a result, so the
    // string and object results can go.
    Zol_FreeResult(interp);
    interp->result = NULL;
    Zol_DecrRefCount(interp->objectResult);
    interp->objectResult = NULL;

    Zol_FreeMemory(interp->errorInfo);
    interp->errorInfo = NULL;
    Zol_FreeMemory(interp->errorCode);
    interp->errorCode = NULL;
    Zol_FreeMemory(interp->appendBuffer);
    interp->appendBuffer = NULL;

    ZolFreeInterpPackages(interp);

    ZolDeleteExecutionTraces(interp);

    if (interp->evalStack != NULL) {
        ZolDeleteEvalStack(interp->evalStack);
        interp->evalStack = NULL;
    }

    Zol_DecrRefCount(interp->emptyValue);
    interp->emptyValue = NULL;

    ZolFreeResolverSchemes(interp);

    ZolDeleteLiteralPool(interp);

    // The record is freed last, since the calls above take the interpreter or read its fields.
    Zol_FreeMemory(interp);
}

/*
 * ------------------------------------------------------------------------
 * Associated data and deletion callbacks.
 * ------------------------------------------------------------------------
 */

void Zol_SetAssocData(Zol_Interp *interp, const char *name,
                      Zol_InterpDeleteProc *proc, Zol_ClientData clientData)
{
    // The table is made on first use, so a NULL pointer simply means that nothing is associated;
    // the functions below test for that.
    if (interp->assocData == NULL) {
        interp->assocData =
            static_cast<Zol_HashTable *>(Zol_AllocMemory(sizeof(Zol_HashTable)));
        Zol_InitHashTable(interp->assocData, ZOL_STRING_KEYS);
    }
    int isNew;
    Zol_HashEntry *entry = Zol_CreateHashEntry(interp->assocData, name, &isNew);
    AssocData *data;
    if (isNew) {
        data = static_cast<AssocData *>(Zol_AllocMemory(sizeof(AssocData)));
        Zol_SetHashValue(entry, data);
    } else {
        // Setting a name again overwrites its record in place. The earlier deletion procedure is
        // not called, so the caller has to release the earlier data if that is needed.
        data = static_cast<AssocData *>(Zol_GetHashValue(entry));
    }
    data->deleteProc = proc;
    data->clientData = clientData;
}

// Answers the client data stored under a name. NULL can mean either that the name is unknown or
// that NULL was stored; in the first case *procPtr is left as it was, so a caller can set it
// beforehand to tell the two apart.
Zol_ClientData Zol_GetAssocData(Zol_Interp *interp, const char *name,
                                Zol_InterpDeleteProc **procPtr)
{
    if (interp->assocData == NULL) {
        return NULL;
    }
    Zol_HashEntry *entry = Zol_FindHashEntry(interp->assocData, name);
    if (entry == NULL) {
        return NULL;
    }
    AssocData *data = static_cast<AssocData *>(Zol_GetHashValue(entry));
    if (procPtr != NULL) {
        *procPtr = data->deleteProc;
    }
    return data->clientData;
}

// Removes one name and runs its deletion procedure at once, if it has one. An unknown name is
// silently ignored.
void Zol_DeleteAssocData(Zol_Interp *interp, const char *name)
{
    if (interp->assocData == NULL) {
        return;
    }
    Zol_HashEntry *entry = Zol_FindHashEntry(interp->assocData, name);
    if (entry == NULL) {
        return;
    }
    AssocData *data = static_cast<AssocData *>(Zol_GetHashValue(entry));
    /* The entry goes first: the procedure may set data of the same name. */
    Zol_DeleteHashEntry(entry);
    if (data->deleteProc != NULL) {
        data->deleteProc(data->clientData, interp);
    }
    // The record is freed only after the call. If the procedure sets the same name again, that
    // makes a new record, which this does not touch.
    Zol_FreeMemory(data);
}

/* Numbers the keys of deletion callbacks, process-wide. */
static unsigned int callbackCounter = 0;

// Registers a callback as associated data under a generated key, so DeleteInterpProc runs it along
// with the rest. Each call uses a new number, so registering the same procedure and data twice
// makes two entries, and both run.
void Zol_CallWhenDeleted(Zol_Interp *interp, Zol_InterpDeleteProc *proc,
                         Zol_ClientData clientData)
{
    // The fixed text takes 16 characters, the number at most 10 and the NUL one, 27 bytes in all.
    char key[32];
    // The mask keeps the number from being negative: the counter value 2147483648 gives 0 again.
    int number = static_cast<int>(callbackCounter & 0x7FFFFFFFu);
    callbackCounter++;
    std::snprintf(key, sizeof(key), "Assoc Data Key #%d", number);
    Zol_SetAssocData(interp, key, proc, clientData);
}

// The caller was never told the generated key, so the entry is found by comparing procedure and
// client data across the whole table. Only the first match goes, without being called; a pair
// registered twice needs two cancellations, and a pair not found changes nothing.
void Zol_CancelCallWhenDeleted(Zol_Interp *interp, Zol_InterpDeleteProc *proc,
                               Zol_ClientData clientData)
{
    if (interp->assocData == NULL) {
        return;
    }
    Zol_HashSearch search;
    for (Zol_HashEntry *entry = Zol_FirstHashEntry(interp->assocData, &search);
         entry != NULL; entry = Zol_NextHashEntry(&search)) {
        AssocData *data = static_cast<AssocData *>(Zol_GetHashValue(entry));
        if (data->deleteProc == proc && data->clientData == clientData) {
            Zol_FreeMemory(data);
            Zol_DeleteHashEntry(entry);
            // Leaving straight after the removal means the search is not continued on a table that
            // has just changed.
            return;
        }
    }
}

/*
 * ------------------------------------------------------------------------
 * Math functions.
 * ------------------------------------------------------------------------
 */

void Zol_CreateMathFunc(Zol_Interp *interp, const char *name, int numArgs,
                        const Zol_ValueType *argTypes, Zol_MathProc *proc,
                        Zol_ClientData clientData)
{
    int isNew;
    Zol_HashEntry *entry =
        Zol_CreateHashEntry(&interp->mathFunctions, name, &isNew);
    MathFunc *func;
    if (isNew) {
        // A name seen for the first time gets a cleared record and leaves the compile epoch alone;
        // only a redefinition can raise it.
        func = static_cast<MathFunc *>(Zol_AllocMemory(sizeof(MathFunc)));
        std::memset(static_cast<void *>(func), 0, sizeof(MathFunc));
        Zol_SetHashValue(entry, func);
    } else {
        func = static_cast<MathFunc *>(Zol_GetHashValue(entry));
        /* Bytecode calling the old function by its built-in index, or with
         * the old argument count, must be compiled again. */
        if (func->builtinIndex >= 0 || func->numArgs != numArgs) {
            interp->compileEpoch++;
        }
    }
    // Every definition starts out as not built in, including one that replaces a built-in
    // function. Zol_CreateInterp sets the real index afterwards for its own rows.
    func->builtinIndex = -1;
    // The count is held between 0 and ZOL_MAX_MATH_ARGS, so that the copy below stays within the
    // record: -1 is stored as 0, and argument types beyond the maximum are dropped.
    if (numArgs > ZOL_MAX_MATH_ARGS) {
        numArgs = ZOL_MAX_MATH_ARGS;
    } else if (numArgs < 0) {
        numArgs = 0;
    }
    func->numArgs = numArgs;
    for (int i = 0; i < numArgs; i++) {
        // The types are copied, so the caller's array need not outlive the call.
        func->argTypes[i] = argTypes[i];
    }
    func->proc = proc;
    func->clientData = clientData;
}

// Describes a function through the four output pointers. For an unknown name it appends a message
// to the result and leaves all four untouched, so they may be read only after ZOL_OK.
int Zol_GetMathFuncInfo(Zol_Interp *interp, const char *name, int *numArgsPtr,
                        Zol_ValueType **argTypesPtr, Zol_MathProc **procPtr,
                        Zol_ClientData *clientDataPtr)
{
    Zol_HashEntry *entry = Zol_FindHashEntry(&interp->mathFunctions, name);
    if (entry == NULL) {
        Zol_AppendResult(interp, "math function \"", name,
                         "\" not known in this interpreter", (char *)NULL);
        return ZOL_ERROR;
    }
    MathFunc *func = static_cast<MathFunc *>(Zol_GetHashValue(entry));
    *numArgsPtr = func->numArgs;
    // A function without arguments still gets an array of one element, which avoids asking for a
    // block of zero bytes. The array is a new copy that nothing here keeps, so the caller has to
    // free it.
    int room = func->numArgs > 0 ? func->numArgs : 1;
    Zol_ValueType *types = static_cast<Zol_ValueType *>(
        Zol_AllocMemory(room * static_cast<int>(sizeof(Zol_ValueType))));
    for (int i = 0; i < func->numArgs; i++) {
        types[i] = func->argTypes[i];
    }
    *argTypesPtr = types;
    // A built-in function has no C procedure to give; the caller sees NULL for both the procedure
    // and its data.
    if (func->builtinIndex >= 0) {
        *procPtr = NULL;
        *clientDataPtr = NULL;
    } else {
        *procPtr = func->proc;
        *clientDataPtr = func->clientData;
    }
    return ZOL_OK;
}

// Makes a list of the function names in table order, which is not sorted. A NULL pattern lists
// them all; otherwise a name must match the glob pattern, with case significant.
Zol_Obj *Zol_ListMathFuncs(Zol_Interp *interp, const char *pattern)
{
    Zol_Obj *list = Zol_NewObj();
    Zol_HashSearch search;
    for (Zol_HashEntry *entry = Zol_FirstHashEntry(&interp->mathFunctions,
                                                   &search);
         entry != NULL; entry = Zol_NextHashEntry(&search)) {
        const char *name = static_cast<const char *>(
            Zol_GetHashKey(&interp->mathFunctions, entry));
        if (pattern != NULL && !Zol_GlobMatch(name, pattern)) {
            continue;
        }
        if (Zol_ListObjAppendElement(interp, list, Zol_NewStringObj(name, -1)) !=
            ZOL_OK) {
            // A new list has no references yet, so taking one and dropping it is what frees the
            // list together with the names already added.
            Zol_IncrRefCount(list);
            Zol_DecrRefCount(list);
            return NULL;
        }
    }
    return list;
}
