/*
 * execute.h --
 *
 *	The evaluation stack and the execution engine: the stack machine that
 *	runs a ByteCode, and the engine's process-wide set-up and
 *	finalisation.  Scripts and expressions reach the engine through
 *	Zol_EvalObj and Zol_ExprObj (zol.h).
 */

#ifndef ZOL_EXECUTE_H
#define ZOL_EXECUTE_H

#include "compile/bytecode.h"
#include "core/zol.h"

/* Slots of a new evaluation stack. */
#define ZOL_EVAL_STACK_SLOTS 2000

/*
 * One interpreter's evaluation stack.  Every slot at or below `top` holds
 * one reference to its value.  Nested executions share it, each working
 * above the top it found.  The slot array is replaced when the stack
 * grows; the old one is freed through Zol_EventuallyFree, so an engine
 * frame that retained it around a command call can keep reading it.
 */
struct EvalStack {
    Zol_Obj **slots;
    int32_t top; /* the topmost occupied slot; -1 when empty */
    int32_t end; /* the last usable slot */
};

ZOL_INTERNAL EvalStack *ZolCreateEvalStack(Zol_Interp *interp);
ZOL_INTERNAL void ZolDeleteEvalStack(EvalStack *stack);

/* Clears the engine-initialised flag and deletes the aux-item types. */
ZOL_INTERNAL void ZolFinalizeEngine(void);

/* 1 once an evaluation stack was made in this process (until the engine
 * is finalised). */
ZOL_INTERNAL int ZolEngineInitialized(void);

/*
 * Runs a bytecode on the interpreter's evaluation stack and answers its
 * result code; the interpreter's result holds the value of the final
 * "done", or the error message.  The caller holds a reference to the
 * record for the duration.
 */
ZOL_INTERNAL int ZolExecuteByteCode(Zol_Interp *interp, ByteCode *code);

#endif
