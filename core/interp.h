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

#endif
