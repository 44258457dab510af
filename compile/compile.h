/*
 * compile.h --
 *
 *	Script compilation.  A compile environment collects the code,
 *	literals, exception ranges, aux items and command-location entries
 *	of one compilation; scripts are compiled command by command and each
 *	word token by token, commands with a compile procedure are handed to
 *	it, and the finished environment becomes a ByteCode cached in the
 *	value that held the script.  The emitting helpers here keep the
 *	stack-depth accounting that sizes the engine's stack.
 */

#ifndef ZOL_COMPILE_H
#define ZOL_COMPILE_H

#include "compile/bytecode.h"
#include "compile/literal.h"
#include "core/proc.h"

/* What a compile procedure answers when the command must be compiled as
 * a plain invocation. */
#define ZOL_OUT_LINE_COMPILE 5

/* Inline capacities of a compile environment. */
#define ZOL_COMPILE_INLINE_CODE 250
#define ZOL_COMPILE_INLINE_LITERALS 60
#define ZOL_COMPILE_INLINE_RANGES 5
#define ZOL_COMPILE_INLINE_COMMANDS 40
#define ZOL_COMPILE_INLINE_AUX 5

/*
 * One compilation, on the caller's stack.  Every array starts in the
 * inline storage at the end and doubles onto the heap when full.
 */
struct CompileEnv {
    Zol_Interp *interp;
    const char *source;
    int sourceLength; /* after success: the interpreter's termOffset */
    Proc *proc;       /* the procedure whose body this is, or NULL */
    int commandCount;
    int openRanges;
    int maxRanges;
    int maxStackDepth;
    int currStackDepth;
    int inlineDepth; /* compile procedures active, each one inside the last */
    LiteralPool localLitTable;
    unsigned char *codeStart;
    unsigned char *codeNext;
    unsigned char *codeEnd;
    int codeOnHeap;
    LiteralPoolEntry *literals;
    int literalCount;
    int literalCapacity;
    int literalsOnHeap;
    ExceptionRange *ranges;
    int rangeCount;
    int rangeCapacity;
    int rangesOnHeap;
    CommandMapEntry *cmdMap; /* commandCount entries */
    int cmdMapCapacity;
    int cmdMapOnHeap;
    AuxItem *auxItems;
    int auxCount;
    int auxCapacity;
    int auxOnHeap;
    unsigned char inlineCode[ZOL_COMPILE_INLINE_CODE];
    LiteralPoolEntry inlineLiterals[ZOL_COMPILE_INLINE_LITERALS];
    ExceptionRange inlineRanges[ZOL_COMPILE_INLINE_RANGES];
    CommandMapEntry inlineCmdMap[ZOL_COMPILE_INLINE_COMMANDS];
    AuxItem inlineAux[ZOL_COMPILE_INLINE_AUX];
};

/* Kinds of forward jump. */
#define ZOL_JUMP_ALWAYS 0
#define ZOL_JUMP_TRUE 1
#define ZOL_JUMP_FALSE 2

/* A jump emitted (in its short form) before its target is known. */
struct ForwardJump {
    int kind;
    int codeOffset;
    int commandIndex; /* command count when emitted */
    int rangeIndex;   /* range count when emitted */
};

#define ZOL_FIXUP_INLINE 10

/* A growable list of forward jumps (the if compile procedure's). */
struct ForwardJumpList {
    ForwardJump *entries;
    int count;
    int lastIndex;
    int onHeap;
    ForwardJump inlineEntries[ZOL_FIXUP_INLINE];
};

ZOL_INTERNAL void ZolSetUpCompileEnv(Zol_Interp *interp, CompileEnv *env,
                                     const char *source, int length);
/* Frees the arrays that moved to the heap (not the local literal
 * table's bucket array, which ZolFreeLocalLiteralTable frees). */
ZOL_INTERNAL void ZolReleaseCompileEnv(CompileEnv *env);
ZOL_INTERNAL void ZolFreeLocalLiteralTable(CompileEnv *env);
/* Releases the literals and aux data of an environment whose
 * compilation failed. */
ZOL_INTERNAL void ZolDiscardCompileResults(CompileEnv *env);

/* Compiles the value's string into bytecode that becomes its internal
 * representation.  The hook, when given, runs after the final "done" and
 * before the record is built; its code becomes the answer. */
typedef int(ZolCompileHookProc)(Zol_Interp *interp, CompileEnv *env,
                                Zol_ClientData clientData);
ZOL_INTERNAL int ZolCompileValue(Zol_Interp *interp, Zol_Obj *value,
                                 ZolCompileHookProc *hook,
                                 Zol_ClientData clientData);

/* Compiles the commands of a script (`length` -1: up to the NUL).  Nested:
 * the script is the inside of a command substitution and ends after the
 * command terminated by "]". */
ZOL_INTERNAL int ZolCompileScriptText(Zol_Interp *interp, const char *script,
                                      int length, int nested, CompileEnv *env);
/* Compiles the tokens of one word so that its value ends on the stack. */
ZOL_INTERNAL int ZolCompileTokens(Zol_Interp *interp, Zol_Token *tokens,
                                  int count, CompileEnv *env);
/* Compiles a word that is a script body: inline when it is one text
 * token, else evaluated at run time. */
ZOL_INTERNAL int ZolCompileBodyWord(Zol_Interp *interp, Zol_Token *tokens,
                                    int count, CompileEnv *env);
/* Compiles words that together form an expression. */
ZOL_INTERNAL int ZolCompileExprFromWords(Zol_Interp *interp, Zol_Token *tokens,
                                         int wordCount, CompileEnv *env);
/* The expression compiler's entry (`length` -1: up to the NUL). */
ZOL_INTERNAL int ZolCompileExprText(Zol_Interp *interp, const char *text,
                                    int length, CompileEnv *env);

/* The index of the procedure's compiled local of that name, creating it
 * when asked (a NULL name always creates a temporary); -1 otherwise. */
ZOL_INTERNAL int ZolLookupCompiledLocal(const char *name, int nameLength,
                                        int create, int flags, Proc *proc);

/* Fills a procedure frame's compiled-local slots at call time: each
 * local not yet resolved asks the compiled-variable resolvers; a local
 * whose resolver data fetches a variable becomes a link to it, any other
 * an undefined variable with the local's flags. */
ZOL_INTERNAL void ZolSetUpCompiledLocals(Zol_Interp *interp, CallFrame *frame,
                                         Namespace *ns);

ZOL_INTERNAL void ZolGrowCodeBuffer(CompileEnv *env);
ZOL_INTERNAL int ZolNewExceptionRange(int type, CompileEnv *env);
ZOL_INTERNAL int ZolNewAuxItem(Zol_ClientData clientData,
                               const AuxItemType *type, CompileEnv *env);

ZOL_INTERNAL void ZolEmitJumpPlaceholder(CompileEnv *env, int kind,
                                         ForwardJump *jump);
/* Writes the jump's distance; answers 1 when the jump had to be widened
 * (everything after it moved by 3 bytes), else 0. */
ZOL_INTERNAL int ZolFixupForwardJump(CompileEnv *env, ForwardJump *jump,
                                     int distance, int threshold);

ZOL_INTERNAL void ZolSetUpFixupList(ForwardJumpList *list);
ZOL_INTERNAL void ZolGrowFixupList(ForwardJumpList *list);
ZOL_INTERNAL void ZolReleaseFixupList(ForwardJumpList *list);

/*
 * ------------------------------------------------------------------------
 * Emitting.  Each helper grows the code buffer when the instruction would
 * pass its end, writes the instruction and accounts its stack effect.
 * ------------------------------------------------------------------------
 */

/* The code offset where the next instruction goes. */
static inline int ZolCurrentCodeOffset(const CompileEnv *env)
{
    return static_cast<int>(env->codeNext - env->codeStart);
}

/*
 * Accounts an instruction's stack effect.  The deepest depth is raised
 * whenever the current depth passes it, so that a peak is recorded even
 * when a compile procedure resets the current depth afterwards (as it
 * does at the start of each branch).
 */
static inline void ZolAccountStack(CompileEnv *env, int op, int operand)
{
    int effect = zolInstructionTable[op].stackEffect;
    if (effect == ZOL_VAR_STACK_EFFECT) {
        effect = 1 - operand;
    }
    env->currStackDepth += effect;
    if (env->currStackDepth > env->maxStackDepth) {
        env->maxStackDepth = env->currStackDepth;
    }
}

static inline void ZolEmitInst(CompileEnv *env, int op)
{
    if (env->codeNext == env->codeEnd) {
        ZolGrowCodeBuffer(env);
    }
    *env->codeNext++ = static_cast<unsigned char>(op);
    ZolAccountStack(env, op, 0);
}

/* An instruction with one one-byte operand (signed or unsigned). */
static inline void ZolEmitInst1(CompileEnv *env, int op, int operand)
{
    if (env->codeNext + 2 > env->codeEnd) {
        ZolGrowCodeBuffer(env);
    }
    env->codeNext[0] = static_cast<unsigned char>(op);
    env->codeNext[1] = static_cast<unsigned char>(operand);
    env->codeNext += 2;
    ZolAccountStack(env, op, operand);
}

/* An instruction with two one-byte operands. */
static inline void ZolEmitInst11(CompileEnv *env, int op, int first,
                                 int second)
{
    if (env->codeNext + 3 > env->codeEnd) {
        ZolGrowCodeBuffer(env);
    }
    env->codeNext[0] = static_cast<unsigned char>(op);
    env->codeNext[1] = static_cast<unsigned char>(first);
    env->codeNext[2] = static_cast<unsigned char>(second);
    env->codeNext += 3;
    ZolAccountStack(env, op, first);
}

/* An instruction with one four-byte operand. */
static inline void ZolEmitInst4(CompileEnv *env, int op, int32_t operand)
{
    if (env->codeNext + 5 > env->codeEnd) {
        ZolGrowCodeBuffer(env);
    }
    env->codeNext[0] = static_cast<unsigned char>(op);
    ZolStoreInt4(env->codeNext + 1, operand);
    env->codeNext += 5;
    ZolAccountStack(env, op, operand);
}

/* The one-byte form for operands up to 255, else the four-byte form. */
static inline void ZolEmitIndexed(CompileEnv *env, int op1, int op4,
                                  int index)
{
    if (index <= 255) {
        ZolEmitInst1(env, op1, index);
    } else {
        ZolEmitInst4(env, op4, index);
    }
}

static inline void ZolEmitPush(CompileEnv *env, int literalIndex)
{
    ZolEmitIndexed(env, INST_PUSH1, INST_PUSH4, literalIndex);
}

static inline void ZolEmitInvoke(CompileEnv *env, int wordCount)
{
    ZolEmitIndexed(env, INST_INVOKE_STK1, INST_INVOKE_STK4, wordCount);
}

/* Joins the `count` values on top of the stack into one, 255 at a time. */
static inline void ZolEmitConcat(CompileEnv *env, int count)
{
    while (count > 255) {
        ZolEmitInst1(env, INST_CONCAT1, 255);
        count -= 254;
    }
    if (count > 1) {
        ZolEmitInst1(env, INST_CONCAT1, count);
    }
}

/* Pushes the empty-string literal. */
static inline void ZolEmitPushEmpty(CompileEnv *env)
{
    ZolEmitPush(env, ZolEnterLiteral(env, NULL, 0, 0));
}

#endif
