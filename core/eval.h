/*
 * eval.h --
 *
 *	Internal side of evaluation and command dispatch: the checks made
 *	before every evaluation, the dispatch of one command from its words,
 *	invocation without parsing, the execution-trace record and the hook
 *	through which the expression engine is reached.
 */

#ifndef ZOL_EVAL_H
#define ZOL_EVAL_H

#include "core/interp.h"

/* Bits of the interpreter's `evalFlags`. */
#define ZOL_BRACKET_TERM 0x1     /* the next script may end at a "]" */
#define ZOL_ALLOW_EXCEPTIONS 0x4 /* any code passes out of the top level */

/* Invocation flags of ZolInvokeWords. */
#define ZOL_INVOKE_HIDDEN 0x1       /* the command is a hidden one */
#define ZOL_INVOKE_NO_UNKNOWN 0x2   /* no fallback to "unknown" */
#define ZOL_INVOKE_NO_TRACEBACK 0x4 /* no line added to errorInfo */

/* One execution trace, in the interpreter's list (newest first). */
struct ExecutionTrace {
    int level; /* fires for commands at nesting levels not above this */
    Zol_CmdObjTraceProc *proc;
    Zol_ClientData clientData;
    ExecutionTrace *next;
    int flags; /* ZOL_ALLOW_INLINE_COMPILATION or 0 */
    Zol_CmdObjTraceDeleteProc *deleteProc;
};

/*
 * 0 when an evaluation may start; 1 with the message in the result when
 * the interpreter is deleted, the nesting limit is reached or the stack is
 * nearly exhausted.  Resets the result.  Callers raise `nestingLevel`
 * around the evaluation when it is allowed.
 */
ZOL_INTERNAL int ZolCheckEvalAllowed(Zol_Interp *interp);

/*
 * Calls the command named by the first word (falling back to
 * "::unknown"), after the execution traces that want the command `text`
 * (`length` bytes, -1 up to its NUL; NULL for none).  With
 * ZOL_EVAL_GLOBAL in `flags` the command runs with no variable frame.
 */
ZOL_INTERNAL int ZolDispatchWords(Zol_Interp *interp, int objc,
                                  Zol_Obj *const objv[], const char *text,
                                  int length, int flags);

/* Calls a command from its words with no parsing and no nesting check;
 * the flags are the ZOL_INVOKE_ bits.  The global form runs it with no
 * variable frame. */
ZOL_INTERNAL int ZolInvokeWords(Zol_Interp *interp, int objc,
                                Zol_Obj *const objv[], int flags);
ZOL_INTERNAL int ZolGlobalInvokeWords(Zol_Interp *interp, int objc,
                                      Zol_Obj *const objv[], int flags);
/* The same from strings; the result is also left as the string result. */
ZOL_INTERNAL int ZolInvokeStrings(Zol_Interp *interp, int argc,
                                  const char *const argv[], int flags);
ZOL_INTERNAL int ZolGlobalInvokeStrings(Zol_Interp *interp, int argc,
                                        const char *const argv[], int flags);

/* Deletes every execution trace of an interpreter being deleted. */
ZOL_INTERNAL void ZolDeleteExecutionTraces(Zol_Interp *interp);

/*
 * The expression engine's entry point, Zol_ExprObj: evaluates an
 * expression value; on code 0 `*resultPtr` receives its value with one
 * reference for the caller and the interpreter's result is left as it
 * was.  The bytecode engine installs it; until then the expression
 * conveniences (Zol_ExprLong and the others) answer an error.
 */
typedef int(ZolExprObjProc)(Zol_Interp *interp, Zol_Obj *value,
                            Zol_Obj **resultPtr);
ZOL_INTERNAL extern ZolExprObjProc *zolExprObjProc;

#endif
