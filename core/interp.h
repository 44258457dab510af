/*
 * interp.h --
 *
 *	The interpreter record.  Its first four fields (the string result,
 *	its free mode, the error line and the public function table) are what
 *	extensions may read directly; everything else is reached through the
 *	interface functions.
 */

#ifndef ZOL_INTERP_H
#define ZOL_INTERP_H

#include "core/memory.h"
#include "core/zol.h"

struct Namespace;
struct CallFrame;
struct ActiveVarTrace;
struct LiteralTable;
struct Proc;
struct ResolverScheme;
struct ExecutionTrace;
struct EvalStack;
struct ActiveCommandTrace;
struct InterpInfo;
struct ZolStubs;
struct Command;
struct CommandTrace;
struct ActiveCommandTrace;

/* Interpreter flags. */
#define ZOL_INTERP_DELETED 0x1
#define ZOL_ERR_IN_PROGRESS 0x2
#define ZOL_ERR_ALREADY_LOGGED 0x4
#define ZOL_ERROR_CODE_SET 0x8
#define ZOL_DONT_COMPILE_CMDS_INLINE 0x20
#define ZOL_RAND_SEED_INITIALIZED 0x40
#define ZOL_SAFE_INTERP 0x80

struct Zol_Interp {
    char *result;
    Zol_FreeProc *freeProc;
    int errorLine;
    const ZolStubs *stubTable;

    ZolWeakRef *handle;
    Namespace *globalNs;
    Zol_HashTable *hiddenCommands;
    InterpInfo *interpInfo;
    Zol_HashTable mathFunctions;
    int nestingLevel;
    int nestingLimit;
    CallFrame *currentFrame;
    CallFrame *varFrame;
    ActiveVarTrace *activeVarTraces;
    int returnCode;
    char *errorInfo;
    char *errorCode;
    char *appendBuffer;
    int appendCapacity;
    int appendLength;
    Zol_HashTable packages;
    char *packageUnknownScript;
    int cmdCount;
    int evalFlags;
    int termOffset;
    LiteralTable *literalTable;
    int compileEpoch;
    Proc *procBeingCompiled;
    ResolverScheme *resolverSchemes;
    Zol_Obj *scriptFile;
    int flags;
    int32_t randSeed;
    ExecutionTrace *executionTraces;
    Zol_HashTable *assocData;
    EvalStack *evalStack;
    Zol_Obj *emptyValue;
    char inlineResult[ZOL_RESULT_SIZE + 1];
    Zol_Obj *objectResult;
    ActiveCommandTrace *activeCommandTraces;
    int inlineBlockingTraces;
};

/*
 * Allocates an interpreter record with empty results, a shared empty
 * value, its weak handle and the default nesting limit: the first step of
 * creating an interpreter.  ZolFreeInterp releases what it made.
 */
ZOL_INTERNAL Zol_Interp *ZolAllocInterp(void);
ZOL_INTERNAL void ZolFreeInterp(Zol_Interp *interp);

/*
 * Sets (or, with `append`, appends to) one of the global variables that
 * complete an error, "errorInfo" or "errorCode".  The callee takes its
 * own reference to the value if it keeps it.  The variable layer installs
 * the procedure; until an interpreter has variables nothing is stored.
 */
typedef void(ZolErrorVarProc)(Zol_Interp *interp, const char *name,
                              Zol_Obj *value, int append);
ZOL_INTERNAL extern ZolErrorVarProc *zolErrorVarProc;

/* Empties the object result in place, or replaces it when it is shared. */
ZOL_INTERNAL void ZolResetObjResult(Zol_Interp *interp);

/* Moves the result of `source` to `target`, and for code 1 also its
 * errorInfo and errorCode (the target's error is then in progress with
 * its code set); the source's result is reset. */
ZOL_INTERNAL void ZolTransferResult(Zol_Interp *source, int code,
                                    Zol_Interp *target);

/*
 * ------------------------------------------------------------------------
 * Commands.
 * ------------------------------------------------------------------------
 */

struct Zol_Parse;
struct CompileEnv;
struct ImportRef;

/* Emits inline bytecode for a command word list, or answers that the
 * command must be compiled as a plain invocation. */
typedef int(ZolCompileProc)(Zol_Interp *interp, Zol_Parse *parse,
                            CompileEnv *env);

/* One command trace (rename or delete), in the list headed in the
 * command.  Freed through Zol_EventuallyFree.  Linked both ways, and a
 * command with many traces indexes them by client data (chained newest
 * first through `sameData`), so that removing one needs no walk. */
struct CommandTrace {
    Zol_CommandTraceProc *proc;
    Zol_ClientData clientData;
    int flags;
    CommandTrace *next;
    CommandTrace *prev;
    CommandTrace *sameData;
};

/* A command-trace walk in progress; lives in the walking frame.  The
 * trace command moves `nextTrace` on when it removes the trace about to be
 * visited. */
struct ActiveCommandTrace {
    Command *command;
    ActiveCommandTrace *next;
    CommandTrace *nextTrace;
};

/* Command flags. */
#define ZOL_CMD_IS_DELETED 0x1
#define ZOL_CMD_TRACE_ACTIVE 0x2
/* While a replacement registration deletes the command it replaces: the
 * commands imported from it are kept for the new command. */
#define ZOL_CMD_KEEP_IMPORTS 0x8
/* ZOL_TRACE_RENAME (0x2000) and ZOL_TRACE_DELETE (0x4000): a trace of
 * that kind is running. */

struct Command {
    Zol_HashEntry *tableEntry;
    Namespace *ns;
    int refCount;
    int cmdEpoch;
    ZolCompileProc *compileProc;
    Zol_ObjCmdProc *objectProc;
    Zol_ClientData objectData;
    Zol_CmdProc *proc;
    Zol_ClientData clientData;
    Zol_CmdDeleteProc *deleteProc;
    Zol_ClientData deleteData;
    int flags;
    ImportRef *importRefs;
    CommandTrace *commandTraces;
    Zol_HashTable *traceIndex; /* client data -> its newest trace, or NULL */
};

/* Data kept for the interpreter's lifetime, by name. */
struct AssocData {
    Zol_InterpDeleteProc *deleteProc;
    Zol_ClientData clientData;
};

/* A math function of the interpreter's table. */
struct MathFunc {
    int builtinIndex; /* row of the built-in table, -1 for registered ones */
    int numArgs;
    Zol_ValueType argTypes[ZOL_MAX_MATH_ARGS];
    Zol_MathProc *proc;
    Zol_ClientData clientData;
};

/* One row of a table of built-in commands. */
struct ZolBuiltinCommand {
    const char *name;
    Zol_CmdProc *proc;
    Zol_ObjCmdProc *objectProc;
    ZolCompileProc *compileProc;
    int isSafe;
};

/* The built-in command table of every interpreter, ended by a NULL name. */
ZOL_INTERNAL extern const ZolBuiltinCommand zolBuiltinCommands[];

/* Registers the rows of a command table in the global namespace, skipping
 * names already there (step 6 of interpreter creation). */
ZOL_INTERNAL void ZolCreateBuiltinCommands(Zol_Interp *interp,
                                           const ZolBuiltinCommand *rows);
/* Hides, under their own names, the rows whose safe flag is 0. */
ZOL_INTERNAL int ZolHideCommandRows(Zol_Interp *interp,
                                    const ZolBuiltinCommand *rows);

ZOL_INTERNAL int ZolHideUnsafeCommands(Zol_Interp *interp);
ZOL_INTERNAL int ZolCallStringProc(Zol_ClientData clientData,
                                   Zol_Interp *interp, int objc,
                                   Zol_Obj *const objv[]);
ZOL_INTERNAL int ZolCallObjProc(Zol_ClientData clientData, Zol_Interp *interp,
                                int argc, const char *argv[]);
ZOL_INTERNAL int ZolRenameCommand(Zol_Interp *interp, const char *oldName,
                                  const char *newName);
ZOL_INTERNAL void ZolGetCommandFullName(Zol_Interp *interp, Zol_Command command,
                                        Zol_Obj *value);
ZOL_INTERNAL void ZolReleaseCommand(Command *command);
ZOL_INTERNAL int RunCommandTraces(Zol_Interp *interp, Command *command,
                                  const char *oldName, const char *newName,
                                  int flags);

/*
 * ------------------------------------------------------------------------
 * Command-name values: the "cmdName" type caches the command a word
 * resolved to, checked against the namespace and epochs at each use.
 * ------------------------------------------------------------------------
 */

ZOL_INTERNAL extern const Zol_ObjType zolCmdNameType;

ZOL_INTERNAL Command *ZolGetCommandFromObj(Zol_Interp *interp, Zol_Obj *value);
ZOL_INTERNAL void ZolSetCmdNameObj(Zol_Interp *interp, Zol_Obj *value,
                                   Command *command);

#endif
