/*
 * execute.cpp --
 *
 *	The execution engine: the evaluation stack, the entry points that run
 *	a script or an expression value as bytecode (compiling it when its
 *	cached bytecode is missing or stale), and the stack machine itself
 *	with its exception handling and the command, script and variable
 *	instructions.
 *
 *	Invariants of one execution:
 *	  - every slot between the entry top + 1 and `top` holds exactly one
 *	    reference; popping takes the reference over;
 *	  - the stack is sized at entry for the bytecode's deepest stack, so no
 *	    instruction checks for room;
 *	  - before any call that can run a script, `top` is written back to the
 *	    stack record, and the slot array and top are read again after it
 *	    (a nested execution may have grown the stack onto a new array);
 *	  - `pc` stays on an instruction until it has succeeded, so a failure
 *	    is reported for, and handled by the ranges around, that
 *	    instruction.
 */

#include <climits>
#include <cstdio>
#include <cstring>

#include "compile/bytecode.h"
#include "compile/compile.h"
#include "compile/execlist.h"
#include "compile/execute.h"
#include "compile/expr.h"
#include "compile/literal.h"
#include "core/eval.h"
#include "core/interp.h"
#include "core/namespace.h"
#include "core/number.h"
#include "core/obj.h"
#include "core/var.h"

/*
 * ------------------------------------------------------------------------
 * The evaluation stack.
 * ------------------------------------------------------------------------
 */

static int engineInitialized = 0;

EvalStack *ZolCreateEvalStack(Zol_Interp *)
{
    if (!engineInitialized) {
        engineInitialized = 1;
        ZolSetUpAuxItemTypeTable();
    }
    EvalStack *stack =
        static_cast<EvalStack *>(Zol_AllocMemory(sizeof(EvalStack)));
    stack->slots = static_cast<Zol_Obj **>(Zol_AllocMemory(
        ZOL_EVAL_STACK_SLOTS * static_cast<int>(sizeof(Zol_Obj *))));
    stack->top = -1;
    stack->end = ZOL_EVAL_STACK_SLOTS - 1;
    return stack;
}

void ZolDeleteEvalStack(EvalStack *stack)
{
    Zol_EventuallyFree(stack->slots, ZOL_DYNAMIC);
    Zol_FreeMemory(stack);
}

/* Doubles the stack.  The old array is handed to Zol_EventuallyFree: an
 * engine frame further out that retained it keeps reading it until it
 * lets it go. */
static void GrowEvalStack(EvalStack *stack)
{
    int count = stack->end + 1;
    int newCount = ZolCheckedMul(count, 2);
    Zol_Obj **slots = static_cast<Zol_Obj **>(Zol_AllocMemory(
        ZolCheckedMul(newCount, static_cast<int>(sizeof(Zol_Obj *)))));
    std::memcpy(slots, stack->slots, count * sizeof(Zol_Obj *));
    Zol_EventuallyFree(stack->slots, ZOL_DYNAMIC);
    stack->slots = slots;
    stack->end = newCount - 1;
}

void ZolFinalizeEngine(void)
{
    engineInitialized = 0;
    ZolFreeAuxItemTypeTable();
}

int ZolEngineInitialized(void)
{
    return engineInitialized;
}

/*
 * ------------------------------------------------------------------------
 * The entry points.
 * ------------------------------------------------------------------------
 */

/* The errorInfo line of a failed script value: its first `limit` bytes,
 * cut at 150 with " ..." after them. */
static void AddScriptErrorInfo(Zol_Interp *interp, Zol_Obj *value, int limit)
{
    int length;
    const char *text = Zol_GetStringFromObj(value, &length);
    if (length > limit) {
        length = limit;
    }
    const char *suffix = "";
    if (length > 150) {
        length = 150;
        suffix = " ...";
    }
    Zol_DynString ds;
    Zol_DynStringInit(&ds);
    Zol_DynStringAppend(&ds,
                        (interp->flags & ZOL_ERR_IN_PROGRESS)
                            ? "\n    invoked from within\n\""
                            : "\n    while executing\n\"",
                        -1);
    Zol_DynStringAppend(&ds, text, length);
    Zol_DynStringAppend(&ds, suffix, -1);
    Zol_DynStringAppend(&ds, "\"", 1);
    Zol_AddErrorInfoBytes(interp, Zol_DynStringValue(&ds),
                          Zol_DynStringLength(&ds));
    Zol_DynStringFree(&ds);
}

/* Drops the value's bytecode when it is not current for this
 * interpreter, namespace and epochs.  Precompiled bytecode is kept (and
 * brought to the current epoch) unless it belongs to another
 * interpreter, which is fatal. */
static void DropStaleScriptCode(Zol_Interp *interp, Zol_Obj *value,
                                Namespace *ns)
{
    ByteCode *code = ZolByteCodeOf(value);
    if (code->interpHandle->pointer == interp &&
        code->compileEpoch == interp->compileEpoch && code->ns == ns &&
        code->nsEpoch == ns->resolverEpoch &&
        !(code->flags & ZOL_BYTECODE_EXPRESSION)) {
        return;
    }
    if (code->flags & ZOL_BYTECODE_PRECOMPILED) {
        if (code->interpHandle->pointer != interp) {
            Zol_FatalError("Zol_EvalObj: compiled script jumped interps");
        }
        code->compileEpoch = interp->compileEpoch;
    } else {
        ZolFreeInternalRep(value);
    }
    /* Still here only when a fatal-error handler returned. */
    if (value->type == &zolByteCodeType) {
        code = ZolByteCodeOf(value);
        if (code->interpHandle->pointer != interp ||
            code->compileEpoch != interp->compileEpoch) {
            ZolFreeInternalRep(value);
        }
    }
}

int Zol_EvalObj(Zol_Interp *interp, Zol_Obj *value, int flags)
{
    int cmdCount = interp->cmdCount;
    if (ZolCheckEvalAllowed(interp)) {
        return ZOL_ERROR;
    }
    Namespace *ns = ZolGetCurrentNamespace(interp);
    if (value->type == &zolByteCodeType) {
        DropStaleScriptCode(interp, value, ns);
    }
    if (value->type != &zolByteCodeType) {
        interp->errorLine = 1;
        int code = zolByteCodeType.setFromAnyProc(interp, value);
        if (code != ZOL_OK) {
            return code;
        }
    }
    ByteCode *code = ZolByteCodeOf(value);

    int savedEvalFlags = interp->evalFlags;
    interp->evalFlags = 0;
    int sourceBytes = code->sourceLength;
    interp->nestingLevel++;

    int result = ZOL_OK;
    if (sourceBytes > 0 || (code->flags & ZOL_BYTECODE_PRECOMPILED)) {
        /* The hold lets a script that replaces its own value's
         * representation run to its end. */
        code->refCount++;
        result = ZolExecuteByteCode(interp, code);
        if (--code->refCount <= 0) {
            ZolFreeByteCode(code);
        }
    }

    if (interp->cmdCount == cmdCount && Zol_AsyncHandlersReady()) {
        result = Zol_InvokeAsyncHandlers(interp, result);
    }
    if (result == ZOL_ERROR && !(interp->flags & ZOL_ERR_ALREADY_LOGGED)) {
        AddScriptErrorInfo(interp, value, sourceBytes);
    }
    interp->flags &= ~ZOL_ERR_ALREADY_LOGGED;
    interp->nestingLevel--;
    interp->termOffset = sourceBytes;
    if (flags == 0) {
        interp->evalFlags = savedEvalFlags;
    }
    return result;
}

/* Compiles an expression value into bytecode; answers the compiler's
 * code. */
static int CompileExprValue(Zol_Interp *interp, Zol_Obj *value,
                            const char *string, int length)
{
    CompileEnv env;
    ZolSetUpCompileEnv(interp, &env, string, length);
    int code = ZolCompileExprText(interp, string, length, &env);
    if (code == ZOL_OK) {
        if (env.codeNext == env.codeStart) {
            ZolEmitPush(&env, ZolEnterLiteral(&env, "0", 1, 0));
        }
        env.sourceLength = interp->termOffset;
        ZolEmitInst(&env, INST_DONE);
        ZolBuildByteCode(value, &env);
        ZolByteCodeOf(value)->flags |= ZOL_BYTECODE_EXPRESSION;
    } else {
        ZolDiscardCompileResults(&env);
    }
    ZolFreeLocalLiteralTable(&env);
    ZolReleaseCompileEnv(&env);
    return code;
}

int Zol_ExprObj(Zol_Interp *interp, Zol_Obj *value, Zol_Obj **resultPtr)
{
    int length;
    const char *string = Zol_GetStringFromObj(value, &length);

    /* The commonest conditions need no compiling. */
    if ((length == 1 && (string[0] == '0' || string[0] == '1')) ||
        (length == 2 && string[0] == '!' &&
         (string[1] == '0' || string[1] == '1'))) {
        int truth = (string[length - 1] == '1') != (length == 2);
        *resultPtr = Zol_NewIntObj(truth);
        Zol_IncrRefCount(*resultPtr);
        return ZOL_OK;
    }

    /* Expressions are not tied to a namespace: only the interpreter and
     * the compile epoch are checked, and that the code is an expression's
     * (the value may have run as a script). */
    if (value->type == &zolByteCodeType) {
        ByteCode *code = ZolByteCodeOf(value);
        if (code->interpHandle->pointer != interp ||
            code->compileEpoch != interp->compileEpoch ||
            !(code->flags &
              (ZOL_BYTECODE_EXPRESSION | ZOL_BYTECODE_PRECOMPILED))) {
            if (code->flags & ZOL_BYTECODE_PRECOMPILED) {
                if (code->interpHandle->pointer != interp) {
                    Zol_FatalError(
                        "Zol_ExprObj: compiled expression jumped interps");
                }
                code->compileEpoch = interp->compileEpoch;
            } else {
                ZolFreeInternalRep(value);
            }
        }
    }
    if (value->type != &zolByteCodeType) {
        int code = CompileExprValue(interp, value, string, length);
        if (code != ZOL_OK) {
            return code;
        }
    }
    ByteCode *code = ZolByteCodeOf(value);

    Zol_Obj *saved = Zol_GetObjResult(interp);
    Zol_IncrRefCount(saved);
    Zol_ResetResult(interp);

    code->refCount++;
    int result = ZolExecuteByteCode(interp, code);
    /* At zero the value no longer refers to the record (it took another
     * representation meanwhile), so only the record goes. */
    if (--code->refCount <= 0) {
        ZolFreeByteCode(code);
    }

    if (result == ZOL_OK) {
        *resultPtr = Zol_GetObjResult(interp);
        Zol_IncrRefCount(*resultPtr);
        Zol_SetObjResult(interp, saved);
    }
    Zol_DecrRefCount(saved);
    return result;
}

/*
 * ------------------------------------------------------------------------
 * Ranges and command locations.
 * ------------------------------------------------------------------------
 */

/* The innermost exception range containing pc (only catch ranges with
 * `catchOnly`); among ranges of one level the first in the array. */
static ExceptionRange *FindExceptionRange(const unsigned char *pc,
                                          int catchOnly, ByteCode *code)
{
    if (code->rangeCount == 0) {
        return NULL;
    }
    int offset = static_cast<int>(pc - code->code);
    for (int level = code->maxRangeDepth; level >= 0; level--) {
        for (int i = 0; i < code->rangeCount; i++) {
            ExceptionRange *range = &code->ranges[i];
            if (range->nestingLevel == level && range->codeOffset <= offset &&
                offset - range->codeOffset < range->codeLength &&
                (!catchOnly || range->type == ZOL_CATCH_RANGE)) {
                return range;
            }
        }
    }
    return NULL;
}

/* The source of the innermost command whose code contains pc (the
 * nearest start; a later command wins a tie), or NULL. */
static const char *CommandSourceAtPc(const unsigned char *pc, ByteCode *code,
                                     int *lengthPtr)
{
    int offset = static_cast<int>(pc - code->code);
    if (offset < 0 || offset >= code->codeLength) {
        return NULL;
    }
    CmdLocCursor cursor;
    ZolStartCmdLocMap(code, &cursor);
    int bestDistance = INT_MAX;
    CommandMapEntry best = {0, 0, 0, 0};
    for (int i = 0; i < code->commandCount; i++) {
        CommandMapEntry entry;
        ZolNextCmdLocation(&cursor, &entry);
        if (entry.codeOffset > offset) {
            break;
        }
        int distance = offset - entry.codeOffset;
        if (distance < entry.codeLength && distance <= bestDistance) {
            bestDistance = distance;
            best = entry;
        }
    }
    if (bestDistance == INT_MAX) {
        return NULL;
    }
    if (lengthPtr != NULL) {
        *lengthPtr = best.sourceLength;
    }
    return code->source + best.sourceOffset;
}

/* 1 when an execution trace wants the commands of this nesting level. */
static int TracesWantCommands(Zol_Interp *interp)
{
    for (ExecutionTrace *trace = interp->executionTraces; trace != NULL;
         trace = trace->next) {
        if (trace->level >= interp->nestingLevel) {
            return 1;
        }
    }
    return 0;
}

/*
 * ------------------------------------------------------------------------
 * Helpers of the instructions: the uncommon paths, kept out of the loop.
 * ------------------------------------------------------------------------
 */

/* A new value holding the strings of `count` values joined in order. */
static Zol_Obj *ConcatStrings(Zol_Obj *const values[], int count)
{
    int total = 0;
    for (int i = 0; i < count; i++) {
        int length;
        Zol_GetStringFromObj(values[i], &length);
        total = ZolCheckedAdd(total, length);
    }
    Zol_Obj *joined = Zol_NewObj();
    if (total == 0) {
        return joined; /* the shared empty string */
    }
    char *bytes = static_cast<char *>(Zol_AllocMemory(ZolCheckedAdd(total, 1)));
    char *p = bytes;
    for (int i = 0; i < count; i++) {
        int length;
        const char *text = Zol_GetStringFromObj(values[i], &length);
        std::memcpy(p, text, length);
        p += length;
    }
    *p = '\0';
    joined->bytes = bytes;
    joined->length = total;
    return joined;
}

/* The truth of a condition: numbers by value (NaN is true), anything else
 * as a boolean. */
static inline int TruthOf(Zol_Interp *interp, Zol_Obj *value, int *truthPtr)
{
    if (value->type == &zolIntType) {
        *truthPtr = value->internal.longValue != 0;
        return ZOL_OK;
    }
    if (value->type == &zolWideIntType) {
        *truthPtr = value->internal.wideValue != 0;
        return ZOL_OK;
    }
    if (value->type == &zolDoubleType) {
        *truthPtr = value->internal.doubleValue != 0.0;
        return ZOL_OK;
    }
    return Zol_GetBooleanFromObj(interp, value, truthPtr);
}

/*
 * The amount of an incr instruction: an integer as it is, the low 32
 * bits of a wide integer; any other text is read as a wide integer (and,
 * when it fits in 32 bits, becomes an integer in place).
 */
static inline int IncrAmount(Zol_Interp *interp, Zol_Obj *value,
                             int32_t *amountPtr)
{
    if (value->type == &zolIntType) {
        *amountPtr = value->internal.longValue;
        return ZOL_OK;
    }
    if (value->type == &zolWideIntType) {
        *amountPtr = static_cast<int32_t>(
            static_cast<uint32_t>(value->internal.wideValue));
        return ZOL_OK;
    }
    Zol_WideInt wide;
    if (Zol_GetWideIntFromObj(interp, value, &wide) != ZOL_OK) {
        return ZOL_ERROR;
    }
    if (wide >= INT32_MIN && wide <= INT32_MAX) {
        ZolFreeInternalRep(value);
        value->internal.longValue = static_cast<int32_t>(wide);
        value->type = &zolIntType;
    }
    *amountPtr = static_cast<int32_t>(static_cast<uint64_t>(wide));
    return ZOL_OK;
}

/*
 * The list append of lappendStk and lappendArrayStk: appends to the
 * variable's value (a copy when it is shared, a new list when the
 * variable does not exist) and writes the list back.  A value that is not
 * a list fails and leaves the variable as it was.
 */
static Zol_Obj *AppendListByName(Zol_Interp *interp, Zol_Obj *name,
                                 Zol_Obj *element, Zol_Obj *value)
{
    Zol_Obj *list = Zol_GetVarByObjNames(interp, name, element,
                                         ZOL_TRACE_READS);
    Zol_Obj *made = NULL; /* a list of our own, held for the call */
    if (list == NULL) {
        list = made = Zol_NewObj();
    } else if (Zol_IsShared(list)) {
        list = made = Zol_CopyObj(list);
    }
    if (made != NULL) {
        Zol_IncrRefCount(made);
    }
    Zol_Obj *stored = NULL;
    if (Zol_ListObjAppendElement(interp, list, value) == ZOL_OK) {
        stored = Zol_SetVarByObjNames(interp, name, element, list,
                                      ZOL_LEAVE_ERR_MSG);
    }
    if (stored != NULL) {
        Zol_IncrRefCount(stored);
    }
    if (made != NULL) {
        Zol_DecrRefCount(made);
    }
    return stored; /* with one reference for the caller, or NULL */
}

/* The compiled-local slot of the current frame. */
static inline Var *LocalSlot(Zol_Interp *interp, int index)
{
    return &interp->varFrame->compiledLocals[index];
}

/* foreach_start4: the loop counter starts at -1 as a scalar. */
static void StartForeach(Zol_Interp *interp, ForeachInfo *info)
{
    Var *counter = LocalSlot(interp, info->loopCounterTemp);
    Zol_Obj *value = counter->value.objPtr;
    if (value == NULL || Zol_IsShared(value)) {
        if (value != NULL) {
            Zol_DecrRefCount(value);
        }
        value = Zol_NewLongObj(-1);
        Zol_IncrRefCount(value);
        counter->value.objPtr = value;
    } else {
        Zol_SetLongObj(value, -1);
    }
    counter->flags &= ~(ZOL_VAR_ARRAY | ZOL_VAR_LINK | ZOL_VAR_UNDEFINED);
    counter->flags |= ZOL_VAR_SCALAR;
}

/*
 * foreach_step4: advances the counter and, while any list has elements
 * left, assigns the next elements (empty past a list's end).  The
 * element array is fetched again for each variable and each element held
 * while it is assigned, since a write trace may change the list's
 * representation.  Answers the code; *goOnPtr is 1 while the loop goes on.
 */
static int StepForeach(Zol_Interp *interp, ForeachInfo *info, int *goOnPtr)
{
    Var *counter = LocalSlot(interp, info->loopCounterTemp);
    Zol_Obj *counterValue = counter->value.objPtr;
    int32_t iteration = 0;
    if (counterValue != NULL) {
        iteration = static_cast<int32_t>(
            static_cast<uint32_t>(counterValue->internal.longValue) + 1u);
        if (Zol_IsShared(counterValue)) {
            Zol_DecrRefCount(counterValue);
            counterValue = Zol_NewLongObj(iteration);
            Zol_IncrRefCount(counterValue);
            counter->value.objPtr = counterValue;
        } else {
            Zol_SetLongObj(counterValue, iteration);
        }
    }

    int goOn = 0;
    for (int i = 0; i < info->listCount; i++) {
        Zol_Obj *list = LocalSlot(interp, info->firstValueTemp + i)->value.objPtr;
        int length = 0;
        if (list != NULL && Zol_ListObjLength(interp, list, &length) != ZOL_OK) {
            return ZOL_ERROR;
        }
        /* A list that assigns no variables never keeps the loop going
         * (it would go on for ever). */
        int varCount = info->varLists[i]->varCount;
        int64_t used = static_cast<int64_t>(iteration) * varCount;
        if (varCount > 0 && length > used) {
            goOn = 1;
        }
    }
    *goOnPtr = goOn;
    if (!goOn) {
        return ZOL_OK;
    }

    for (int i = 0; i < info->listCount; i++) {
        ForeachVarList *vars = info->varLists[i];
        for (int j = 0; j < vars->varCount; j++) {
            Zol_Obj *list =
                LocalSlot(interp, info->firstValueTemp + i)->value.objPtr;
            int count = 0;
            Zol_Obj **elements = NULL;
            if (list != NULL &&
                Zol_ListObjGetElements(interp, list, &count, &elements) !=
                    ZOL_OK) {
                return ZOL_ERROR;
            }
            int64_t index =
                static_cast<int64_t>(iteration) * vars->varCount + j;
            Zol_Obj *element =
                index < count ? elements[index] : Zol_NewObj();
            Zol_IncrRefCount(element);
            Zol_Obj *stored = ZolSetLocalScalar(interp, vars->varIndexes[j],
                                                element, ZOL_LEAVE_ERR_MSG);
            Zol_DecrRefCount(element);
            if (stored == NULL) {
                return ZOL_ERROR;
            }
        }
    }
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * The engine.
 * ------------------------------------------------------------------------
 */

/* Entries of the catch stack kept in the engine's own frame. */
#define ZOL_INLINE_CATCH_ENTRIES 4

int ZolExecuteByteCode(Zol_Interp *interp, ByteCode *codePtr)
{
    EvalStack *stack = interp->evalStack;
    const int initialTop = stack->top;

    int inlineCatch[ZOL_INLINE_CATCH_ENTRIES];
    int *catchStack = inlineCatch;
    int catchCapacity = ZOL_INLINE_CATCH_ENTRIES;
    if (codePtr->maxRangeDepth > ZOL_INLINE_CATCH_ENTRIES) {
        catchCapacity = codePtr->maxRangeDepth;
        catchStack = static_cast<int *>(Zol_AllocMemory(
            ZolCheckedMul(catchCapacity, static_cast<int>(sizeof(int)))));
    }
    int catchTop = -1;
    int result = ZOL_OK;

    while (static_cast<int64_t>(initialTop) + codePtr->maxStackDepth >
           stack->end) {
        GrowEvalStack(stack);
    }

    /* Hoisted state of the loop. */
    Zol_Obj **slots = stack->slots;
    int top = initialTop;
    const unsigned char *pc = codePtr->code;
    const unsigned char *const codeStart = codePtr->code;
    Zol_Obj **const literals = codePtr->literals;

    /* Breaking out of a loop range from a command or script: the kind of
     * fatal message an unknown range type gives. */
    int fromEvalStk = 0;
    ExceptionRange *range = NULL;

#define PUSH(v) (slots[++top] = (v))
#define POP() (slots[top--])
#define DECACHE_STACK() (stack->top = top)
#define CACHE_STACK() (slots = stack->slots, top = stack->top)
/* Pushes an operation's answer (taking a new reference) and goes on. */
#define PUSH_ANSWER(v, size)                                                  \
    do {                                                                      \
        Zol_Obj *answer_ = (v);                                               \
        PUSH(answer_);                                                        \
        Zol_IncrRefCount(answer_);                                            \
        pc += (size);                                                         \
    } while (0)
#define RELEASE(v) Zol_DecrRefCount(v)

    for (;;) {
        switch (*pc) {
        case INST_DONE:
            if (top > initialTop) {
                Zol_Obj *value = POP();
                Zol_SetObjResult(interp, value);
                RELEASE(value);
            }
            goto exitEngine;

        case INST_PUSH1:
            PUSH_ANSWER(literals[pc[1]], 2);
            continue;
        case INST_PUSH4:
            PUSH_ANSWER(literals[ZolReadUInt4(pc + 1)], 5);
            continue;

        case INST_POP: {
            Zol_Obj *value = POP();
            RELEASE(value);
            pc++;
            continue;
        }
        case INST_DUP:
            PUSH_ANSWER(slots[top], 1);
            continue;
        case INST_OVER:
            PUSH_ANSWER(slots[top - static_cast<int>(ZolReadUInt4(pc + 1))],
                        5);
            continue;

        case INST_CONCAT1: {
            int count = pc[1];
            Zol_Obj *joined = ConcatStrings(&slots[top - count + 1], count);
            for (int i = 0; i < count; i++) {
                Zol_Obj *value = POP();
                RELEASE(value);
            }
            PUSH_ANSWER(joined, 2);
            continue;
        }

        /*
         * Command invocation: the words are the objc topmost slots.  The
         * slot array is retained for the call, since a nested execution
         * may move the stack to a new array while objv points into this
         * one.
         */
        {
            int objc, size;
        case INST_INVOKE_STK1:
            objc = pc[1];
            size = 2;
            goto invokeCommand;
        case INST_INVOKE_STK4:
            objc = static_cast<int>(ZolReadUInt4(pc + 1));
            size = 5;
        invokeCommand:
            Zol_Obj **objv = &slots[top - objc + 1];
            const char *text = NULL;
            int textLength = 0;
            if (interp->executionTraces != NULL && TracesWantCommands(interp)) {
                text = CommandSourceAtPc(pc, codePtr, &textLength);
            }
            Zol_Obj **retained = slots;
            Zol_Retain(retained);
            Zol_ResetResult(interp);
            DECACHE_STACK();
            result = ZolDispatchWords(interp, objc, objv, text, textLength, 0);
            CACHE_STACK();
            Zol_Release(retained);
            for (int i = 0; i < objc; i++) {
                Zol_Obj *word = POP();
                RELEASE(word);
            }
            if (result == ZOL_OK) {
                PUSH_ANSWER(Zol_GetObjResult(interp), size);
                continue;
            }
            fromEvalStk = 0;
            if (result == ZOL_BREAK || result == ZOL_CONTINUE) {
                goto processBreakContinue;
            }
            goto processError;
        }

        case INST_EVAL_STK: {
            Zol_Obj *script = POP();
            DECACHE_STACK();
            result = Zol_EvalObj(interp, script, 1);
            CACHE_STACK();
            RELEASE(script);
            if (result == ZOL_OK) {
                PUSH_ANSWER(Zol_GetObjResult(interp), 1);
                continue;
            }
            fromEvalStk = 1;
            if (result == ZOL_BREAK || result == ZOL_CONTINUE) {
                goto processBreakContinue;
            }
            goto processError;
        }

        case INST_EXPR_STK: {
            Zol_Obj *expr = POP();
            Zol_Obj *value;
            Zol_ResetResult(interp);
            DECACHE_STACK();
            result = Zol_ExprObj(interp, expr, &value);
            CACHE_STACK();
            RELEASE(expr);
            if (result != ZOL_OK) {
                goto processError;
            }
            PUSH(value); /* takes over the reference it came with */
            pc++;
            continue;
        }

        /*
         * Variables.  Operands are popped into locals before the call
         * (the variable layer may run traces, and so scripts, above the
         * stored top), and released after the answer is pushed.
         */
#define VAR_CALL(call) (DECACHE_STACK(), answer = (call), CACHE_STACK())
        {
            Zol_Obj *answer, *name, *element, *value;
            int size;
        case INST_LOAD_SCALAR1:
            VAR_CALL(ZolGetLocalScalar(interp, pc[1], ZOL_LEAVE_ERR_MSG));
            size = 2;
            goto pushLoaded;
        case INST_LOAD_SCALAR4:
            VAR_CALL(ZolGetLocalScalar(interp, ZolReadUInt4(pc + 1),
                                       ZOL_LEAVE_ERR_MSG));
            size = 5;
            goto pushLoaded;
        case INST_LOAD_SCALAR_STK:
        case INST_LOAD_STK:
            name = POP();
            VAR_CALL(Zol_GetVarByObjNames(interp, name, NULL,
                                          ZOL_LEAVE_ERR_MSG));
            size = 1;
            goto pushLoadedName;
        case INST_LOAD_ARRAY1:
            element = POP();
            VAR_CALL(ZolGetLocalArrayElem(interp, pc[1], element,
                                          ZOL_LEAVE_ERR_MSG));
            size = 2;
            name = element;
            goto pushLoadedName;
        case INST_LOAD_ARRAY4:
            element = POP();
            VAR_CALL(ZolGetLocalArrayElem(interp, ZolReadUInt4(pc + 1),
                                          element, ZOL_LEAVE_ERR_MSG));
            size = 5;
            name = element;
            goto pushLoadedName;
        case INST_LOAD_ARRAY_STK:
            element = POP();
            name = POP();
            VAR_CALL(Zol_GetVarByObjNames(interp, name, element,
                                          ZOL_LEAVE_ERR_MSG));
            RELEASE(element);
            size = 1;
        pushLoadedName:
            if (answer == NULL) {
                RELEASE(name);
                goto varError;
            }
            PUSH_ANSWER(answer, size);
            RELEASE(name);
            continue;
        pushLoaded:
            if (answer == NULL) {
                goto varError;
            }
            PUSH_ANSWER(answer, size);
            continue;

        /* Stores, appends and list appends: the operands are the value on
         * top, an element below it (array forms) and a name below that
         * (Stk forms); the answer is the variable's new value. */
        case INST_STORE_SCALAR1:
        case INST_APPEND_SCALAR1:
        case INST_LAPPEND_SCALAR1: {
            int flags = *pc == INST_STORE_SCALAR1    ? ZOL_LEAVE_ERR_MSG
                        : *pc == INST_APPEND_SCALAR1 ? ZOL_LEAVE_ERR_MSG | ZOL_APPEND_VALUE
                                                     : ZOL_LEAVE_ERR_MSG | ZOL_APPEND_VALUE | ZOL_LIST_ELEMENT;
            value = POP();
            VAR_CALL(ZolSetLocalScalar(interp, pc[1], value, flags));
            name = element = NULL;
            size = 2;
            goto pushStored;
        }
        case INST_STORE_SCALAR4:
        case INST_APPEND_SCALAR4:
        case INST_LAPPEND_SCALAR4: {
            int flags = *pc == INST_STORE_SCALAR4    ? ZOL_LEAVE_ERR_MSG
                        : *pc == INST_APPEND_SCALAR4 ? ZOL_LEAVE_ERR_MSG | ZOL_APPEND_VALUE
                                                     : ZOL_LEAVE_ERR_MSG | ZOL_APPEND_VALUE | ZOL_LIST_ELEMENT;
            value = POP();
            VAR_CALL(ZolSetLocalScalar(interp, ZolReadUInt4(pc + 1), value,
                                       flags));
            name = element = NULL;
            size = 5;
            goto pushStored;
        }
        case INST_STORE_ARRAY1:
        case INST_APPEND_ARRAY1:
        case INST_LAPPEND_ARRAY1: {
            int flags = *pc == INST_STORE_ARRAY1    ? ZOL_LEAVE_ERR_MSG
                        : *pc == INST_APPEND_ARRAY1 ? ZOL_LEAVE_ERR_MSG | ZOL_APPEND_VALUE
                                                    : ZOL_LEAVE_ERR_MSG | ZOL_APPEND_VALUE | ZOL_LIST_ELEMENT;
            value = POP();
            element = POP();
            VAR_CALL(ZolSetLocalArrayElem(interp, pc[1], element, value,
                                          flags));
            name = NULL;
            size = 2;
            goto pushStored;
        }
        case INST_STORE_ARRAY4:
        case INST_APPEND_ARRAY4:
        case INST_LAPPEND_ARRAY4: {
            int flags = *pc == INST_STORE_ARRAY4    ? ZOL_LEAVE_ERR_MSG
                        : *pc == INST_APPEND_ARRAY4 ? ZOL_LEAVE_ERR_MSG | ZOL_APPEND_VALUE
                                                    : ZOL_LEAVE_ERR_MSG | ZOL_APPEND_VALUE | ZOL_LIST_ELEMENT;
            value = POP();
            element = POP();
            VAR_CALL(ZolSetLocalArrayElem(interp, ZolReadUInt4(pc + 1),
                                          element, value, flags));
            name = NULL;
            size = 5;
            goto pushStored;
        }
        case INST_STORE_SCALAR_STK:
        case INST_STORE_STK:
        case INST_APPEND_STK:
            value = POP();
            name = POP();
            VAR_CALL(Zol_SetVarByObjNames(
                interp, name, NULL, value,
                *pc == INST_APPEND_STK ? ZOL_LEAVE_ERR_MSG | ZOL_APPEND_VALUE : ZOL_LEAVE_ERR_MSG));
            element = NULL;
            size = 1;
            goto pushStored;
        case INST_STORE_ARRAY_STK:
        case INST_APPEND_ARRAY_STK:
            value = POP();
            element = POP();
            name = POP();
            VAR_CALL(Zol_SetVarByObjNames(
                interp, name, element, value,
                *pc == INST_APPEND_ARRAY_STK ? ZOL_LEAVE_ERR_MSG | ZOL_APPEND_VALUE : ZOL_LEAVE_ERR_MSG));
            size = 1;
        pushStored:
            if (answer == NULL) {
                RELEASE(value);
                if (element != NULL) {
                    RELEASE(element);
                }
                if (name != NULL) {
                    RELEASE(name);
                }
                goto varError;
            }
            PUSH_ANSWER(answer, size);
            RELEASE(value);
            if (element != NULL) {
                RELEASE(element);
            }
            if (name != NULL) {
                RELEASE(name);
            }
            continue;

        case INST_LAPPEND_STK:
        case INST_LAPPEND_ARRAY_STK: {
            value = POP();
            element = *pc == INST_LAPPEND_ARRAY_STK ? POP() : NULL;
            name = POP();
            VAR_CALL(AppendListByName(interp, name, element, value));
            int failed = answer == NULL;
            if (!failed) {
                PUSH(answer); /* AppendListByName's reference */
            }
            RELEASE(value);
            if (element != NULL) {
                RELEASE(element);
            }
            RELEASE(name);
            if (failed) {
                goto varError;
            }
            pc++;
            continue;
        }
        }

        /*
         * Increments.  The amount comes from the stack (converted by
         * IncrAmount) or, in the Imm forms, from a signed-byte operand.
         */
        {
            Zol_Obj *answer, *name, *element, *amountValue;
            int32_t amount;
            int size;
        case INST_INCR_SCALAR1:
        case INST_INCR_ARRAY1:
        case INST_INCR_SCALAR_STK:
        case INST_INCR_STK:
        case INST_INCR_ARRAY_STK:
            amountValue = POP();
            if (IncrAmount(interp, amountValue, &amount) != ZOL_OK) {
                RELEASE(amountValue);
                result = ZOL_ERROR;
                goto processError;
            }
            RELEASE(amountValue);
            switch (*pc) {
            case INST_INCR_SCALAR1:
                VAR_CALL(ZolIncrLocalScalar(interp, pc[1], amount));
                name = element = NULL;
                size = 2;
                break;
            case INST_INCR_ARRAY1:
                element = POP();
                VAR_CALL(ZolIncrLocalArrayElem(interp, pc[1], element, amount));
                name = NULL;
                size = 2;
                break;
            case INST_INCR_ARRAY_STK:
                element = POP();
                name = POP();
                VAR_CALL(ZolIncrVarByObjNames(interp, name, element, amount,
                                              ZOL_LEAVE_ERR_MSG));
                size = 1;
                break;
            default: /* incrScalarStk, incrStk */
                name = POP();
                element = NULL;
                VAR_CALL(ZolIncrVarByObjNames(interp, name, NULL, amount,
                                              ZOL_LEAVE_ERR_MSG));
                size = 1;
                break;
            }
            goto pushIncremented;
        case INST_INCR_SCALAR1_IMM:
            VAR_CALL(ZolIncrLocalScalar(interp, pc[1], ZolReadInt1(pc + 2)));
            name = element = NULL;
            size = 3;
            goto pushIncremented;
        case INST_INCR_ARRAY1_IMM:
            element = POP();
            VAR_CALL(ZolIncrLocalArrayElem(interp, pc[1], element,
                                           ZolReadInt1(pc + 2)));
            name = NULL;
            size = 3;
            goto pushIncremented;
        case INST_INCR_SCALAR_STK_IMM:
        case INST_INCR_STK_IMM:
            name = POP();
            element = NULL;
            VAR_CALL(ZolIncrVarByObjNames(interp, name, NULL,
                                          ZolReadInt1(pc + 1),
                                          ZOL_LEAVE_ERR_MSG));
            size = 2;
            goto pushIncremented;
        case INST_INCR_ARRAY_STK_IMM:
            element = POP();
            name = POP();
            VAR_CALL(ZolIncrVarByObjNames(interp, name, element,
                                          ZolReadInt1(pc + 1),
                                          ZOL_LEAVE_ERR_MSG));
            size = 2;
        pushIncremented:
            if (answer != NULL) {
                PUSH_ANSWER(answer, size);
            }
            if (element != NULL) {
                RELEASE(element);
            }
            if (name != NULL) {
                RELEASE(name);
            }
            if (answer == NULL) {
                goto varError;
            }
            continue;
        }
#undef VAR_CALL

        /* Jumps: the distance counts from the jump's own opcode. */
        case INST_JUMP1:
            pc += ZolReadInt1(pc + 1);
            continue;
        case INST_JUMP4:
            pc += ZolReadInt4(pc + 1);
            continue;
        {
            int size, distance, jumpIfTrue;
        case INST_JUMP_TRUE1:
        case INST_JUMP_FALSE1:
            size = 2;
            distance = ZolReadInt1(pc + 1);
            jumpIfTrue = *pc == INST_JUMP_TRUE1;
            goto conditionalJump;
        case INST_JUMP_TRUE4:
        case INST_JUMP_FALSE4:
            size = 5;
            distance = ZolReadInt4(pc + 1);
            jumpIfTrue = *pc == INST_JUMP_TRUE4;
        conditionalJump:
            Zol_Obj *condition = POP();
            int truth;
            if (TruthOf(interp, condition, &truth) != ZOL_OK) {
                RELEASE(condition);
                result = ZOL_ERROR;
                goto processError;
            }
            RELEASE(condition);
            pc += (truth != 0) == (jumpIfTrue != 0) ? distance : size;
            continue;
        }

        case INST_BREAK:
        case INST_CONTINUE: {
            int isBreak = *pc == INST_BREAK;
            Zol_ResetResult(interp);
            range = FindExceptionRange(pc, 0, codePtr);
            if (range == NULL) {
                result = isBreak ? ZOL_BREAK : ZOL_CONTINUE;
                goto exitEngine;
            }
            result = isBreak ? ZOL_BREAK : ZOL_CONTINUE;
            fromEvalStk = 1; /* the message naming the range type */
            goto jumpToRange;
        }

        case INST_FOREACH_START4:
            StartForeach(interp, static_cast<ForeachInfo *>(
                                     codePtr->auxItems[ZolReadUInt4(pc + 1)]
                                         .clientData));
            pc += 5;
            continue;
        case INST_FOREACH_STEP4: {
            int goOn;
            DECACHE_STACK();
            result = StepForeach(
                interp,
                static_cast<ForeachInfo *>(
                    codePtr->auxItems[ZolReadUInt4(pc + 1)].clientData),
                &goOn);
            CACHE_STACK();
            if (result != ZOL_OK) {
                goto processError;
            }
            PUSH_ANSWER(Zol_NewIntObj(goOn), 5);
            continue;
        }

        case INST_BEGIN_CATCH4:
            if (catchTop + 1 >= catchCapacity) {
                ZolPanic("ZolExecuteByteCode: catch stack overflow at pc %d",
                         static_cast<int>(pc - codeStart));
            }
            catchStack[++catchTop] = top;
            pc += 5;
            continue;
        case INST_END_CATCH:
            if (catchTop >= 0) {
                catchTop--;
            }
            result = ZOL_OK;
            pc++;
            continue;
        case INST_PUSH_RESULT:
            PUSH_ANSWER(Zol_GetObjResult(interp), 1);
            continue;
        case INST_PUSH_RETURN_CODE:
            PUSH_ANSWER(Zol_NewIntObj(result), 1);
            continue;

        /*
         * Strings and lists (execlist.cpp).  The operands stay on the
         * stack through the operation and are released after it.
         */
        case INST_STR_EQ: case INST_STR_NEQ: case INST_STR_CMP:
        case INST_STR_LEN: case INST_STR_INDEX: case INST_STR_MATCH:
        case INST_LIST: case INST_LIST_INDEX: case INST_LIST_LENGTH:
        case INST_LIST_INDEX_MULTI: case INST_LSET_LIST:
        case INST_LSET_FLAT: {
            int size;
            int count = ZolListInstructionOperands(pc, &size);
            Zol_Obj *answer = ZolExecListInstruction(
                interp, pc, &slots[top - count + 1], count);
            for (int i = 0; i < count; i++) {
                Zol_Obj *value = POP();
                RELEASE(value);
            }
            if (answer == NULL) {
                result = ZOL_ERROR;
                goto processError;
            }
            PUSH(answer); /* takes over the answer's reference */
            pc += size;
            continue;
        }

        /*
         * Expression operators.  Two 32-bit integers are computed here; the
         * operator helpers do everything else on the stack record.
         */
        case INST_LOR:
        case INST_LAND:
        case INST_BITOR:
        case INST_BITXOR:
        case INST_BITAND:
        case INST_EQ:
        case INST_NEQ:
        case INST_LT:
        case INST_GT:
        case INST_LE:
        case INST_GE:
        case INST_LSHIFT:
        case INST_RSHIFT:
        case INST_ADD:
        case INST_SUB:
        case INST_MULT:
        case INST_DIV:
        case INST_MOD: {
            Zol_Obj *right = slots[top];
            Zol_Obj *left = slots[top - 1];
            if (left->type == &zolIntType && right->type == &zolIntType) {
                int32_t a = left->internal.longValue;
                int32_t b = right->internal.longValue;
                int32_t r;
                switch (*pc) {
                case INST_LOR: r = a != 0 || b != 0; break;
                case INST_LAND: r = a != 0 && b != 0; break;
                case INST_BITOR: r = a | b; break;
                case INST_BITXOR: r = a ^ b; break;
                case INST_BITAND: r = a & b; break;
                case INST_EQ: r = a == b; break;
                case INST_NEQ: r = a != b; break;
                case INST_LT: r = a < b; break;
                case INST_GT: r = a > b; break;
                case INST_LE: r = a <= b; break;
                case INST_GE: r = a >= b; break;
                case INST_LSHIFT:
                    r = ZolShiftLeft32(a, static_cast<uint32_t>(b));
                    break;
                case INST_RSHIFT:
                    r = ZolShiftRight32(a, static_cast<uint32_t>(b));
                    break;
                case INST_ADD: r = ZolWrapAdd32(a, b); break;
                case INST_SUB: r = ZolWrapSub32(a, b); break;
                case INST_MULT: r = ZolWrapMul32(a, b); break;
                case INST_DIV:
                    if (b == 0) {
                        goto binaryOperatorHelper;
                    }
                    r = ZolFloorDiv32(a, b);
                    break;
                default: /* mod */
                    if (b == 0) {
                        goto binaryOperatorHelper;
                    }
                    r = ZolFloorMod32(a, b);
                    break;
                }
                ZolStoreIntResult(&slots[top - 1], r);
                top--;
                RELEASE(right);
                pc++;
                continue;
            }
        binaryOperatorHelper:
            DECACHE_STACK();
            result = ZolExecBinaryOperator(interp, stack, *pc);
            CACHE_STACK();
            if (result != ZOL_OK) {
                goto processError;
            }
            pc++;
            continue;
        }

        case INST_UMINUS:
        case INST_NOT:
        case INST_BITNOT:
        case INST_UPLUS:
        case INST_TRY_CVT_TO_NUMERIC: {
            Zol_Obj *value = slots[top];
            if (value->type == &zolIntType) {
                int32_t a = value->internal.longValue;
                switch (*pc) {
                case INST_UMINUS:
                    ZolStoreIntResult(&slots[top], ZolWrapNeg32(a));
                    pc++;
                    continue;
                case INST_NOT:
                    ZolStoreIntResult(&slots[top], a == 0);
                    pc++;
                    continue;
                case INST_BITNOT:
                    ZolStoreIntResult(&slots[top], ~a);
                    pc++;
                    continue;
                default:
                    /* uplus and tryCvtToNumeric have nothing to do for an
                     * integer without a string. */
                    if (value->bytes == NULL) {
                        pc++;
                        continue;
                    }
                    break;
                }
            }
            DECACHE_STACK();
            result = ZolExecUnaryOperator(interp, stack, *pc);
            CACHE_STACK();
            if (result != ZOL_OK) {
                goto processError;
            }
            pc++;
            continue;
        }

        /* Math functions: the procedures pop their arguments and push
         * their result on the stack record themselves. */
        case INST_CALL_BUILTIN_FUNC1: {
            unsigned int index = pc[1];
            if (index >= ZOL_BUILTIN_FUNC_COUNT) {
                ZolPanic("ZolExecuteByteCode: unrecognized builtin function "
                         "code %u",
                         index);
            }
            const MathFunctionDef *def = &zolBuiltinFuncTable[index];
            DECACHE_STACK();
            ZolEnterMathCall();
            result = def->proc(interp, stack, def->clientData);
            ZolLeaveMathCall();
            CACHE_STACK();
            if (result != ZOL_OK) {
                goto processError;
            }
            pc += 2;
            continue;
        }
        case INST_CALL_FUNC1: {
            int objc = pc[1];
            DECACHE_STACK();
            result = ZolExprCallMathFunc(interp, stack, objc,
                                         &slots[top - objc + 1]);
            CACHE_STACK();
            if (result != ZOL_OK) {
                goto processError;
            }
            pc += 2;
            continue;
        }

        default:
            ZolPanic("ZolExecuteByteCode: unrecognized opCode %u",
                     static_cast<unsigned int>(*pc));
        }

    varError:
        result = ZOL_ERROR;
        goto processError;

    processBreakContinue:
        /* A command or script answered break or continue. */
        range = FindExceptionRange(pc, 0, codePtr);
        if (range == NULL) {
            goto exitEngine;
        }
    jumpToRange:
        if (range->type == ZOL_LOOP_RANGE) {
            if (result == ZOL_CONTINUE && range->continueOffset == -1) {
                goto processError; /* only a catch or the caller sees it */
            }
            /* A half-built word (foo [break]) leaves values behind. */
            while (top > initialTop + range->stackDepth) {
                Zol_Obj *value = POP();
                RELEASE(value);
            }
            pc = codeStart + (result == ZOL_BREAK ? range->breakOffset
                                                  : range->continueOffset);
            result = ZOL_OK;
            continue;
        }
        if (range->type == ZOL_CATCH_RANGE) {
            goto unwindToCatch;
        }
        if (fromEvalStk) {
            ZolPanic("ZolExecuteByteCode: unrecognized ExceptionRange type %d\n",
                     range->type);
        }
        ZolPanic("ZolExecuteByteCode: bad ExceptionRange type\n");

    processError:
        if (result == ZOL_ERROR && !(interp->flags & ZOL_ERR_ALREADY_LOGGED)) {
            int length;
            const char *command = CommandSourceAtPc(pc, codePtr, &length);
            if (command != NULL) {
                Zol_LogCommandError(interp, codePtr->source, command, length);
                interp->flags |= ZOL_ERR_ALREADY_LOGGED;
            }
        }
        range = FindExceptionRange(pc, 1, codePtr);
        if (range == NULL) {
            goto exitEngine;
        }
    unwindToCatch: {
        int floor = catchTop >= 0 ? catchStack[catchTop] : initialTop;
        while (top > floor) {
            Zol_Obj *value = POP();
            RELEASE(value);
        }
        pc = codeStart + range->catchOffset;
        continue;
    }
    }

exitEngine:
    while (top > initialTop) {
        Zol_Obj *value = POP();
        RELEASE(value);
    }
    if (top < initialTop) {
        std::fprintf(stderr,
                     "\nZolExecuteByteCode: abnormal return at pc %u: stack "
                     "top %d < entry stack top %d",
                     static_cast<unsigned int>(pc - codeStart), top,
                     initialTop);
        ZolPanic("ZolExecuteByteCode execution failure: end stack top < "
                 "start stack top");
    }
    if (catchStack != inlineCatch) {
        Zol_FreeMemory(catchStack);
    }
    stack->top = initialTop;
    return result;

#undef PUSH
#undef POP
#undef DECACHE_STACK
#undef CACHE_STACK
#undef PUSH_ANSWER
#undef RELEASE
}
