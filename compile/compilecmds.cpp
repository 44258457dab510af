/*
 * compilecmds.cpp --
 *
 *	Compile procedures of if, while, for, foreach, break, continue,
 *	catch, return, expr, set, incr, append and lappend.
 *
 *	Conventions: d is the stack depth when a procedure starts; a
 *	procedure that succeeds leaves the depth at d + 1 (the command's
 *	result) and resets it to d before each part that starts from an empty
 *	stack.  A loop or catch raises the open-range count while its range
 *	is open and lowers it on every way out.  A range is made while the
 *	depth is still d, so that break, continue and errors cut the stack
 *	back to the loop's own depth.
 */

#include <cstdio>
#include <cstring>

#include "compile/bytecode.h"
#include "compile/compile.h"
#include "compile/compilecmds.h"
#include "compile/literal.h"
#include "core/interp.h"
#include "core/number.h"
#include "core/parse.h"
#include "core/proc.h"

/*
 * ------------------------------------------------------------------------
 * Shared helpers.
 * ------------------------------------------------------------------------
 */

/* The word after `word` in a parse record. */
static inline Zol_Token *NextWord(Zol_Token *word)
{
    // Tokens lie flat: a word token is followed by its componentCount component tokens, so the
    // next word starts componentCount + 1 further on. A simple word has one text component, hence
    // two tokens. After the last word the answer points past the command's words and must not be
    // read.
    return word + word->componentCount + 1;
}

// Callers rely on a yes here before they read word[1] as the word's whole text: a simple word has
// a single text component and nothing to substitute.
static inline int IsSimpleWord(const Zol_Token *word)
{
    return word->type == ZOL_TOKEN_SIMPLE_WORD;
}

/* 1 when the simple word's text is exactly `keyword`. */
static int WordIs(const Zol_Token *word, const char *keyword)
{
    int length = static_cast<int>(std::strlen(keyword));
    // The sizes are compared first, so memcmp never runs past the token's text, which lies in the
    // script and is not NUL-terminated.
    return IsSimpleWord(word) && word[1].size == length &&
           std::memcmp(word[1].start, keyword, length) == 0;
}

/* Pushes a word's value: a simple word as a literal of its text, any
 * other word through its tokens. */
static int PushWord(Zol_Interp *interp, Zol_Token *word, CompileEnv *env)
{
    if (IsSimpleWord(word)) {
        // The literal pool gets the text with its length, so no terminated copy is needed.
        ZolEmitPush(env, ZolEnterLiteral(env, word[1].start, word[1].size, 0));
        return ZOL_OK;
    }
    return ZolCompileTokens(interp, word + 1, word->componentCount, env);
}

// Skips the word token itself and hands over its components. ZolCompileBodyWord compiles a single
// text token inline and leaves other words to be evaluated at run time, so a caller that needs
// inline code must check IsSimpleWord first.
static int CompileBody(Zol_Interp *interp, Zol_Token *word, CompileEnv *env)
{
    return ZolCompileBodyWord(interp, word + 1, word->componentCount, env);
}

/* Appends an errorInfo line holding the interpreter's error line. */
static void AddLineInfo(Zol_Interp *interp, const char *format)
{
    // snprintf cuts a longer line to fit. The format must hold exactly one %d, which takes
    // errorLine.
    char line[120];
    std::snprintf(line, sizeof(line), format, interp->errorLine);
    Zol_AddErrorInfo(interp, line);
}

// Replaces the whole result, so that text left by an earlier step does not end up in front of the
// message.
static void SetResultText(Zol_Interp *interp, const char *text)
{
    Zol_ResetResult(interp);
    Zol_AppendResult(interp, text, static_cast<char *>(NULL));
}

/*
 * A constant condition: the simple word's text, trimmed of spaces, reads
 * as a boolean.  Answers 1 with the value in `*valuePtr`, else 0 (the
 * condition is compiled as an expression).
 */
static int ConstantCondition(const Zol_Token *word, int *valuePtr)
{
    // The word must be simple, since word[1] is read unchecked. The while procedure tests its
    // condition word first, and the if procedure has tested all its words.
    const char *text = word[1].start;
    int length = word[1].size;
    while (length > 0 && *text == ' ') {
        text++;
        length--;
    }
    while (length > 0 && text[length - 1] == ' ') {
        length--;
    }
    // The boolean reader wants a NUL-terminated string, while the trimmed text is a slice of the
    // script. No interpreter is passed, because text that is not a boolean is no error here: it
    // only means that the condition is an expression.
    Zol_DynString copy;
    Zol_DynStringInit(&copy);
    Zol_DynStringAppend(&copy, text, length);
    int constant = Zol_GetBooleanFromString(NULL, Zol_DynStringValue(&copy),
                                            valuePtr) == ZOL_OK;
    Zol_DynStringFree(&copy);
    return constant;
}

// Compiles a condition as an expression of one word. Its value ends on the stack, where the
// conditional jump emitted next consumes it.
static int CompileTest(Zol_Interp *interp, Zol_Token *word, CompileEnv *env)
{
    return ZolCompileExprFromWords(interp, word, 1, env);
}

/* A backward jump to `target`: the one-byte form while the distance fits
 * `limit`, else the four-byte form. */
static void EmitBackwardJump(CompileEnv *env, int op1, int op4, int target,
                             int limit)
{
    // Measured from the jump's own opcode, so it must be taken before the jump is emitted.
    int distance = ZolCurrentCodeOffset(env) - target;
    if (distance <= limit) {
        // With a limit of 127, a jump at offset 140 to target 13 is written as -127 in one byte;
        // to target 12 the distance is 128 and the four-byte form is used.
        ZolEmitInst1(env, op1, -distance);
    } else {
        ZolEmitInst4(env, op4, -distance);
    }
}

/* Opens a range of the given type at the current depth. */
static int OpenRange(int type, CompileEnv *env)
{
    // The caller owns the matching decrement and must reach it on every way out, including
    // failures. The answer is an index and not a pointer, because the range array moves when it
    // grows.
    env->openRanges++;
    return ZolNewExceptionRange(type, env);
}

// The pointer holds only until another range is made, since a full array is moved to a larger one.
// Fetch it again after compiling any nested script or word.
static inline ExceptionRange *RangeAt(CompileEnv *env, int index)
{
    return &env->ranges[index];
}

/* 1 when a catch range is open around the code being compiled. */
static int InsideCatchRange(const CompileEnv *env)
{
    for (int i = 0; i < env->rangeCount; i++) {
        const ExceptionRange *range = &env->ranges[i];
        // A codeLength of -1 marks a range whose code is still being compiled. Finished catches
        // stay in the array with their real length and are passed over, as are loop ranges.
        if (range->type == ZOL_CATCH_RANGE && range->codeLength == -1) {
            return 1;
        }
    }
    return 0;
}

/* Store into a compiled local, by its index's width. */
static void EmitStoreLocal(CompileEnv *env, int index)
{
    // Index 255 still takes the two-byte instruction, 256 the five-byte one. The stored value
    // stays on the stack, so callers that do not want it emit a pop.
    ZolEmitIndexed(env, INST_STORE_SCALAR1, INST_STORE_SCALAR4, index);
}

/*
 * ------------------------------------------------------------------------
 * break and continue.
 * ------------------------------------------------------------------------
 */

/* break and continue push nothing (the jump leaves this code), but the
 * depth accounting counts a result as for every command, so that code
 * after them in the same script keeps a consistent depth. */
static void CountUnreachableResult(CompileEnv *env)
{
    env->currStackDepth++;
    // This change of depth does not pass through ZolAccountStack, so the peak has to be raised by
    // hand.
    if (env->currStackDepth > env->maxStackDepth) {
        env->maxStackDepth = env->currStackDepth;
    }
}

// A wrong word count is reported during compilation, before any code is emitted.
int ZolCompileBreakCmd(Zol_Interp *interp, Zol_Parse *parse, CompileEnv *env)
{
    if (parse->wordCount != 1) {
        SetResultText(interp, "wrong # args: should be \"break\"");
        return ZOL_ERROR;
    }
    // The instruction carries no target. Where it leads is decided by the breakOffset that the
    // enclosing loop records in its range.
    ZolEmitInst(env, INST_BREAK);
    CountUnreachableResult(env);
    return ZOL_OK;
}

// Works like break, but the destination is the continueOffset of the enclosing loop's range: the
// test in while, the next script in for, the step instruction in foreach.
int ZolCompileContinueCmd(Zol_Interp *interp, Zol_Parse *parse,
                          CompileEnv *env)
{
    if (parse->wordCount != 1) {
        SetResultText(interp, "wrong # args: should be \"continue\"");
        return ZOL_ERROR;
    }
    ZolEmitInst(env, INST_CONTINUE);
    CountUnreachableResult(env);
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * while.  Code: jump T; B: body; pop; T: test; jumpTrue B; push "".
 * ------------------------------------------------------------------------
 */

int ZolCompileWhileCmd(Zol_Interp *interp, Zol_Parse *parse, CompileEnv *env)
{
    if (parse->wordCount != 3) {
        SetResultText(interp,
                      "wrong # args: should be \"while test command\"");
        return ZOL_ERROR;
    }
    Zol_Token *test = NextWord(parse->tokens);
    Zol_Token *body = NextWord(test);
    // Both words are evaluated again on each pass, so they must reach the compiler unsubstituted.
    // With "while $cond {...}" the substitution has to happen once, before the command sees it, so
    // the command is invoked instead.
    if (!IsSimpleWord(test) || !IsSimpleWord(body)) {
        return ZOL_OUT_LINE_COMPILE;
    }
    int depth = env->currStackDepth;
    int truth = 0;
    int constant = ConstantCondition(test, &truth);
    // The loop can never run, so only its empty result is pushed. The body is not compiled at all.
    if (constant && !truth) {
        ZolEmitPushEmpty(env);
        return ZOL_OK;
    }

    int range = OpenRange(ZOL_LOOP_RANGE, env);
    ForwardJump jumpToTest;
    // The test stands after the body, so the first pass has to jump over the body to reach it. A
    // constant true condition has no test code and falls straight into the body.
    if (!constant) {
        ZolEmitJumpPlaceholder(env, ZOL_JUMP_ALWAYS, &jumpToTest);
    }
    int bodyOffset = ZolCurrentCodeOffset(env);
    int code = CompileBody(interp, body, env);
    // The body leaves one value, its result. The depth is set outright rather than trusted, and
    // before the failure check, so that the failing way out also leaves d + 1.
    env->currStackDepth = depth + 1;
    if (code != ZOL_OK) {
        // Only a real error gets a traceback line; any other code is passed to the caller
        // untouched.
        if (code == ZOL_ERROR) {
            AddLineInfo(interp, "\n    (\"while\" body line %d)");
        }
        env->openRanges--;
        return code;
    }
    // The range covers the body alone, without the pop and the test. The length is taken now and
    // stays right later: widening the jump in front of the body moves both its ends by the same 3
    // bytes.
    RangeAt(env, range)->codeLength = ZolCurrentCodeOffset(env) - bodyOffset;
    ZolEmitInst(env, INST_POP);

    int testOffset;
    if (!constant) {
        testOffset = ZolCurrentCodeOffset(env);
        if (ZolFixupForwardJump(env, &jumpToTest,
                                testOffset - jumpToTest.codeOffset, 127)) {
            // The short jump takes 2 bytes and the wide one 5. With the jump at offset 10 the body
            // starts at 12; after widening it starts at 15, and the test moves by 3 as well. The
            // range's offsets are written from these two variables at the end, so both must be
            // corrected here.
            bodyOffset += 3;
            testOffset += 3;
        }
        // Run-time control arrives at the test either from the first jump or after the pop, in
        // both cases with an empty stack at depth d.
        env->currStackDepth = depth;
        code = CompileTest(interp, test, env);
        if (code != ZOL_OK) {
            if (code == ZOL_ERROR) {
                Zol_AddErrorInfo(interp, "\n    (\"while\" test expression)");
            }
            env->openRanges--;
            return code;
        }
        // The test has left its value, which the conditional jump now takes off again.
        env->currStackDepth = depth + 1;
        EmitBackwardJump(env, INST_JUMP_TRUE1, INST_JUMP_TRUE4, bodyOffset,
                         127);
    } else {
        // Without a test, continue goes straight back to the body's first instruction. The loop
        // has no exit of its own and ends only by break or by something that leaves the code.
        testOffset = bodyOffset;
        EmitBackwardJump(env, INST_JUMP1, INST_JUMP4, bodyOffset, 127);
    }

    // Fetched afresh, because loops and catches nested in the body or test may have made ranges
    // and moved the array.
    ExceptionRange *r = RangeAt(env, range);
    r->codeOffset = bodyOffset;
    r->continueOffset = testOffset;
    // break lands on the push of the empty string below, so the loop's result is the same whether
    // it ends by its test or by break.
    r->breakOffset = ZolCurrentCodeOffset(env);
    env->currStackDepth = depth;
    ZolEmitPushEmpty(env);
    env->openRanges--;
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * for.  Code: start; pop; jump T; B: body; pop; N: next; pop; T: test;
 * jumpTrue B; push "".
 * ------------------------------------------------------------------------
 */

int ZolCompileForCmd(Zol_Interp *interp, Zol_Parse *parse, CompileEnv *env)
{
    if (parse->wordCount != 5) {
        SetResultText(
            interp, "wrong # args: should be \"for start test next command\"");
        return ZOL_ERROR;
    }
    Zol_Token *start = NextWord(parse->tokens);
    Zol_Token *test = NextWord(start);
    Zol_Token *next = NextWord(test);
    Zol_Token *body = NextWord(next);
    // The start word is not checked, since it runs just once: ZolCompileBodyWord can evaluate it
    // at run time if it has substitutions. The other three are evaluated repeatedly and must be
    // plain text.
    if (!IsSimpleWord(test) || !IsSimpleWord(next) || !IsSimpleWord(body)) {
        return ZOL_OUT_LINE_COMPILE;
    }
    int depth = env->currStackDepth;

    /* One step of nesting for both ranges: the body's and the next
     * script's. */
    env->openRanges++;
    // Both ranges are made before the start script is compiled, while the depth is d. Only their
    // indexes are kept; lengths and offsets are filled in once the code has been laid out.
    int bodyRange = ZolNewExceptionRange(ZOL_LOOP_RANGE, env);
    int nextRange = ZolNewExceptionRange(ZOL_LOOP_RANGE, env);
    int code;

    code = CompileBody(interp, start, env);
    if (code != ZOL_OK) {
        if (code == ZOL_ERROR) {
            Zol_AddErrorInfo(interp, "\n    (\"for\" initial command)");
        }
        goto done;
    }
    // Drops the start script's result, so the loop begins with an empty stack.
    ZolEmitInst(env, INST_POP);
    {
        // The inner block keeps these initialised variables out of the scope of "done", since C++
        // forbids a goto that jumps forward past an initialisation into its scope.
        ForwardJump jumpToTest;
        ZolEmitJumpPlaceholder(env, ZOL_JUMP_ALWAYS, &jumpToTest);

        int bodyOffset = ZolCurrentCodeOffset(env);
        code = CompileBody(interp, body, env);
        env->currStackDepth = depth + 1;
        if (code != ZOL_OK) {
            if (code == ZOL_ERROR) {
                AddLineInfo(interp, "\n    (\"for\" body line %d)");
            }
            goto done;
        }
        // Lengths are recorded before the jump is fixed up. That is sound because widening shifts
        // a whole script without changing its size.
        RangeAt(env, bodyRange)->codeLength =
            ZolCurrentCodeOffset(env) - bodyOffset;
        ZolEmitInst(env, INST_POP);

        int nextOffset = ZolCurrentCodeOffset(env);
        // The pop has emptied the stack, so the next script starts at d and again leaves one
        // result.
        env->currStackDepth = depth;
        code = CompileBody(interp, next, env);
        env->currStackDepth = depth + 1;
        if (code != ZOL_OK) {
            if (code == ZOL_ERROR) {
                Zol_AddErrorInfo(interp, "\n    (\"for\" loop-end command)");
            }
            goto done;
        }
        RangeAt(env, nextRange)->codeLength =
            ZolCurrentCodeOffset(env) - nextOffset;
        ZolEmitInst(env, INST_POP);
        env->currStackDepth = depth;

        // The test begins at the current offset, so this is the distance from the jump to the
        // test. The jump spans both the body and the next script.
        if (ZolFixupForwardJump(
                env, &jumpToTest,
                ZolCurrentCodeOffset(env) - jumpToTest.codeOffset, 127)) {
            // Both scripts lie behind the widened jump, so both starts move by 3 bytes. The test's
            // start needs no variable, because its code has not been emitted yet.
            bodyOffset += 3;
            nextOffset += 3;
        }

        code = CompileTest(interp, test, env);
        if (code != ZOL_OK) {
            if (code == ZOL_ERROR) {
                Zol_AddErrorInfo(interp, "\n    (\"for\" test expression)");
            }
            goto done;
        }
        env->currStackDepth = depth + 1;
        EmitBackwardJump(env, INST_JUMP_TRUE1, INST_JUMP_TRUE4, bodyOffset,
                         127);

        // Taken after the backward jump, whose size of 2 or 5 bytes is known only once it has been
        // emitted.
        int end = ZolCurrentCodeOffset(env);
        ExceptionRange *r = RangeAt(env, bodyRange);
        r->codeOffset = bodyOffset;
        // continue in the body runs the next script before the test, so a counter advanced there
        // still moves on.
        r->continueOffset = nextOffset;
        r->breakOffset = end;
        // A break inside the next script ends the loop like one in the body. Only the break target
        // is set here; this range's continueOffset stays as ZolNewExceptionRange left it.
        r = RangeAt(env, nextRange);
        r->codeOffset = nextOffset;
        r->breakOffset = end;
        env->currStackDepth = depth;
        ZolEmitPushEmpty(env);
    }

// Success falls through to here as well, with code still ZOL_OK from the test. One decrement
// matches the one increment made for both ranges.
done:
    env->openRanges--;
    return code;
}

/*
 * ------------------------------------------------------------------------
 * foreach.  Code: list1; storeScalar t1; pop; ...; foreach_start4 a;
 * L1: foreach_step4 a; jumpFalse L2; body; pop; jump L1; L2: push "".
 * ------------------------------------------------------------------------
 */

int ZolCompileForeachCmd(Zol_Interp *interp, Zol_Parse *parse,
                         CompileEnv *env)
{
    Proc *proc = env->proc;
    // The loop variables and the hidden temporaries are compiled locals, which belong to a
    // procedure.
    if (proc == NULL) {
        return ZOL_OUT_LINE_COMPILE;
    }
    int wordCount = parse->wordCount;
    // The command name, the body and the pairs of variable list and value list make an even number
    // of words. "foreach a $x b $y {...}" has 6 words and gives (6 - 2) / 2 = 2 lists.
    if (wordCount < 4 || (wordCount % 2) != 0) {
        SetResultText(interp, "wrong # args: should be \"foreach varList "
                              "list ?varList list ...? command\"");
        return ZOL_ERROR;
    }
    Zol_Token *body = parse->tokens;
    // Walks to the last word, the body. Words have different token counts, so it cannot be indexed
    // directly.
    for (int i = 1; i < wordCount; i++) {
        body = NextWord(body);
    }
    if (!IsSimpleWord(body)) {
        return ZOL_OUT_LINE_COMPILE;
    }

    int listCount = (wordCount - 2) / 2;
    int inlineCounts[5];
    const char **inlineNames[5];
    int *varCounts = inlineCounts;
    const char ***varNames = inlineNames;
    // Up to five lists use the arrays on the stack. Beyond that both arrays go to the heap
    // together, and "done" frees them together.
    if (listCount > 5) {
        varCounts = static_cast<int *>(Zol_AllocMemory(
            ZolCheckedMul(listCount, static_cast<int>(sizeof(int)))));
        varNames = static_cast<const char ***>(Zol_AllocMemory(
            ZolCheckedMul(listCount, static_cast<int>(sizeof(char **)))));
    }
    // All slots are cleared first, because "done" looks at every one of them, even when the
    // parsing below stops halfway.
    for (int j = 0; j < listCount; j++) {
        varCounts[j] = 0;
        varNames[j] = NULL;
    }
    int depth = env->currStackDepth;
    int code = ZOL_OK;
    int rangeOpen = 0;

    /* The variable lists: each a simple word of plain scalar names.  A
     * list with no names is left to the command, which reports it. */
    Zol_Token *word = NextWord(parse->tokens);
    // Two steps at a time go from one variable list to the next, over the value list in between.
    for (int j = 0; j < listCount; j++, word = NextWord(NextWord(word))) {
        if (!IsSimpleWord(word)) {
            code = ZOL_OUT_LINE_COMPILE;
            goto done;
        }
        Zol_DynString text;
        Zol_DynStringInit(&text);
        Zol_DynStringAppend(&text, word[1].start, word[1].size);
        // Splitting needs a NUL-terminated copy of the text. The array of names it answers is
        // owned here until "done" frees it. A malformed list ends the compilation with the
        // splitter's own code.
        code = Zol_SplitList(interp, Zol_DynStringValue(&text), &varCounts[j],
                             &varNames[j]);
        Zol_DynStringFree(&text);
        if (code != ZOL_OK) {
            goto done;
        }
        if (varCounts[j] == 0) {
            code = ZOL_OUT_LINE_COMPILE;
            goto done;
        }
        for (int k = 0; k < varCounts[j]; k++) {
            const char *name = varNames[j][k];
            // A name such as an array element has no scalar slot that the loop could assign to, so
            // the command is invoked instead.
            if (!ZolIsSimpleScalarName(name,
                                       static_cast<int>(std::strlen(name)))) {
                code = ZOL_OUT_LINE_COMPILE;
                goto done;
            }
        }
    }

    // The checks above have made no local and emitted no code, so handing the command back until
    // here leaves no trace. rangeOpen tells "done" whether there is an increment to undo.
    env->openRanges++;
    rangeOpen = 1;
    {
        int firstValueTemp = -1;
        for (int j = 0; j < listCount; j++) {
            // One unnamed local per list keeps its value list during the loop. They are created
            // one after another, because only the first index is stored and list j is reached as
            // firstValueTemp + j.
            int temp =
                ZolLookupCompiledLocal(NULL, 0, 1, ZOL_LOCAL_SCALAR, proc);
            if (j == 0) {
                firstValueTemp = temp;
            }
        }
        int loopCounterTemp =
            ZolLookupCompiledLocal(NULL, 0, 1, ZOL_LOCAL_SCALAR, proc);

        // The loop's description is built on the heap, as it has to outlive this compilation. Once
        // ZolNewAuxItem has taken it, the environment holds it: "done" does not free it, and a
        // failed compilation releases it through ZolDiscardCompileResults.
        ForeachInfo *info = static_cast<ForeachInfo *>(
            Zol_AllocMemory(ZolForeachInfoSize(listCount)));
        info->listCount = listCount;
        info->firstValueTemp = firstValueTemp;
        info->loopCounterTemp = loopCounterTemp;
        for (int j = 0; j < listCount; j++) {
            ForeachVarList *list = static_cast<ForeachVarList *>(
                Zol_AllocMemory(ZolForeachVarListSize(varCounts[j])));
            list->varCount = varCounts[j];
            for (int k = 0; k < varCounts[j]; k++) {
                const char *name = varNames[j][k];
                // Looks the name up and creates it when missing, so a loop variable shares the
                // slot of any other use of that name in the procedure.
                list->varIndexes[k] = ZolLookupCompiledLocal(
                    name, static_cast<int>(std::strlen(name)), 1,
                    ZOL_LOCAL_SCALAR, proc);
            }
            info->varLists[j] = list;
        }
        // The aux index is the operand of both foreach_start4 and foreach_step4, which is how the
        // two instructions find the same description.
        int aux = ZolNewAuxItem(info, &zolForeachInfoType, env);
        int range = ZolNewExceptionRange(ZOL_LOOP_RANGE, env);

        // The value lists begin at the third word. They are compiled in front of the loop, so each
        // is evaluated once, whatever the number of passes.
        word = NextWord(NextWord(parse->tokens));
        for (int j = 0; j < listCount; j++, word = NextWord(NextWord(word))) {
            code = ZolCompileTokens(interp, word + 1, word->componentCount,
                                    env);
            if (code != ZOL_OK) {
                goto done;
            }
            // The store leaves the list on the stack, so the pop after it brings the depth back to
            // d for the next list.
            EmitStoreLocal(env, firstValueTemp + j);
            ZolEmitInst(env, INST_POP);
        }

        ZolEmitInst4(env, INST_FOREACH_START4, aux);
        // Each pass, and each continue, starts at foreach_step4. It stands in front of the
        // jumpFalse, so this offset stays valid even if that jump is widened later.
        int continueOffset = ZolCurrentCodeOffset(env);
        RangeAt(env, range)->continueOffset = continueOffset;
        ZolEmitInst4(env, INST_FOREACH_STEP4, aux);
        ForwardJump jumpToEnd;
        // Leaves the loop when the step instruction reports no further pass. The target is behind
        // the backward jump and not known yet.
        ZolEmitJumpPlaceholder(env, ZOL_JUMP_FALSE, &jumpToEnd);

        int bodyOffset = ZolCurrentCodeOffset(env);
        code = CompileBody(interp, body, env);
        env->currStackDepth = depth + 1;
        if (code != ZOL_OK) {
            if (code == ZOL_ERROR) {
                AddLineInfo(interp, "\n    (\"foreach\" body line %d)");
            }
            goto done;
        }
        RangeAt(env, range)->codeLength =
            ZolCurrentCodeOffset(env) - bodyOffset;
        ZolEmitInst(env, INST_POP);

        // The position and distance of the backward jump are kept, because it may have to be
        // rewritten after the jumpFalse in front of the body has been fixed up.
        int jumpBackOffset = ZolCurrentCodeOffset(env);
        int backDistance = jumpBackOffset - continueOffset;
        // The step takes 5 bytes and the short jumpFalse 2. A backward distance of 120 thus means
        // 113 bytes of body and pop, and a jumpFalse distance of 2 + 113 + 2 = 117, which needs no
        // widening. So whenever the jumpFalse is widened, the backward jump already has its
        // four-byte form.
        EmitBackwardJump(env, INST_JUMP1, INST_JUMP4, continueOffset, 120);

        if (ZolFixupForwardJump(env, &jumpToEnd,
                                ZolCurrentCodeOffset(env) -
                                    jumpToEnd.codeOffset,
                                127)) {
            bodyOffset += 3;
            /* The backward jump (four bytes, since the body is long) moved
             * 3 bytes further from its target. */
            unsigned char *pc = env->codeStart + jumpBackOffset + 3;
            if (*pc != INST_JUMP4) {
                ZolPanic("ZolCompileForeachCmd: bad loop jump");
            }
            // Only the jump moved, not its target. A distance written as -130 becomes -133.
            ZolStoreInt4(pc + 1, -(backDistance + 3));
        }
        ExceptionRange *r = RangeAt(env, range);
        r->codeOffset = bodyOffset;
        // Read after any widening, so it already includes the 3 extra bytes. It is also where the
        // jumpFalse lands, on the push of the empty result.
        r->breakOffset = ZolCurrentCodeOffset(env);
        env->currStackDepth = depth;
        ZolEmitPushEmpty(env);
        env->currStackDepth = depth + 1;
    }

done:
    // Reached from every exit behind the array setup. Slots still NULL belong to lists that were
    // never split.
    for (int j = 0; j < listCount; j++) {
        if (varNames[j] != NULL) {
            Zol_FreeMemory(varNames[j]);
        }
    }
    if (varCounts != inlineCounts) {
        Zol_FreeMemory(varCounts);
        Zol_FreeMemory(varNames);
    }
    if (rangeOpen) {
        env->openRanges--;
    }
    return code;
}

/*
 * ------------------------------------------------------------------------
 * if.  Code: test1; jumpFalse F1; body1; jump END; F1: test2; jumpFalse
 * F2; body2; jump END; F2: else body (or push ""); END:.
 * ------------------------------------------------------------------------
 */

/* Adds 3 to the distance of the jumpFalse at `offset` (its target moved
 * when the end jump after it was widened). */
static void LengthenJumpFalse(CompileEnv *env, int offset)
{
    unsigned char *pc = env->codeStart + offset;
    if (*pc == INST_JUMP_FALSE1) {
        // Stays within a signed byte: the if procedure keeps a one-byte jumpFalse only up to a
        // distance of 120, and its target moves by 3 once at most, giving 123.
        pc[1] = static_cast<unsigned char>(ZolReadInt1(pc + 1) + 3);
    } else if (*pc == INST_JUMP_FALSE4) {
        ZolStoreInt4(pc + 1, ZolReadInt4(pc + 1) + 3);
    } else {
        ZolPanic("ZolCompileIfCmd: unexpected opcode updating ifFalse jump");
    }
}

// Hands out the next free entry and grows the list first when it is full. The pointer holds only
// until the same list grows again; the false jumps and end jumps are separate lists, so taking a
// slot in one does not disturb the other.
static ForwardJump *NextFixupSlot(ForwardJumpList *list)
{
    if (list->count > list->lastIndex) {
        ZolGrowFixupList(list);
    }
    return &list->entries[list->count++];
}

// Compiles clause by clause. A clause with a real test gets a jumpFalse to the next clause and a
// jump to the end, entered at the same index in two lists. The end jumps can be resolved only when
// all code is out, and widening one then corrects the jumpFalse of the same index. Constant
// conditions emit no test and no jumps.
int ZolCompileIfCmd(Zol_Interp *interp, Zol_Parse *parse, CompileEnv *env)
{
    int wordCount = parse->wordCount;
    Zol_Token *word = parse->tokens;
    for (int i = 0; i < wordCount; i++, word = NextWord(word)) {
        // Keywords must be recognisable and scripts available as text, so one word with
        // substitutions anywhere sends the whole command to run time.
        if (!IsSimpleWord(word)) {
            return ZOL_OUT_LINE_COMPILE;
        }
    }
    int depth = env->currStackDepth;
    ForwardJumpList falseJumps;
    ForwardJumpList endJumps;
    ZolSetUpFixupList(&falseJumps);
    ZolSetUpFixupList(&endJumps);
    // These two flags handle constant conditions. After a constant true, its body is compiled and
    // both are 0: later tests and bodies are dropped, though their words are still checked. After
    // a constant false, only that body is dropped and both return to 1. So "if 0 A elseif {$x} B
    // else C" compiles just the test of x, B and C.
    int testNeeded = 1;
    int compileBodies = 1;
    int code = ZOL_OK;
    char message[120];

    word = parse->tokens;
    int index = 0;
    for (int clause = 0; index < wordCount; clause++) {
        // The first clause opens with the command name itself; each later one needs "elseif". Any
        // other word ends the clauses and belongs to the else part.
        if (clause > 0 && !WordIs(word, "elseif")) {
            break;
        }
        Zol_Token *keyword = word;
        word = NextWord(word);
        index++;
        if (index >= wordCount) {
            // The word is a slice of the script, so it is printed with a precision, clipped so
            // that the message fits its buffer.
            std::snprintf(message, sizeof(message),
                          "wrong # args: no expression after \"%.*s\" argument",
                          keyword[1].size > 30 ? 30 : keyword[1].size,
                          keyword[1].start);
            SetResultText(interp, message);
            code = ZOL_ERROR;
            goto done;
        }

        /* The test. */
        env->currStackDepth = depth;
        int constant = 0;
        int truth = 0;
        int realTest = 0;
        if (testNeeded) {
            if (ConstantCondition(word, &truth)) {
                constant = 1;
                testNeeded = 0;
                if (!truth) {
                    compileBodies = 0;
                }
            } else {
                code = CompileTest(interp, word, env);
                if (code != ZOL_OK) {
                    if (code == ZOL_ERROR) {
                        Zol_AddErrorInfo(interp,
                                         "\n    (\"if\" test expression)");
                    }
                    goto done;
                }
                // One false jump is entered for each real test, and one end jump after its body,
                // so the lists stay in step and index k means the same clause in both.
                ZolEmitJumpPlaceholder(env, ZOL_JUMP_FALSE,
                                       NextFixupSlot(&falseJumps));
                realTest = 1;
            }
        }
        Zol_Token *testWord = word;
        word = NextWord(word);
        index++;
        if (index >= wordCount) {
            std::snprintf(message, sizeof(message),
                          "wrong # args: no script following \"%.*s\" argument",
                          testWord[1].size > 20 ? 20 : testWord[1].size,
                          testWord[1].start);
            SetResultText(interp, message);
            code = ZOL_ERROR;
            goto done;
        }
        // The keyword is optional. A script word whose text is exactly "then" is taken as the
        // keyword.
        if (WordIs(word, "then")) {
            word = NextWord(word);
            index++;
            if (index >= wordCount) {
                SetResultText(interp, "wrong # args: no script following "
                                      "\"then\" argument");
                code = ZOL_ERROR;
                goto done;
            }
        }

        /* The body. */
        if (compileBodies) {
            // Only one body runs, so each is compiled as if the stack were at d. Without the reset
            // the results of all clauses would add up in the accounting.
            env->currStackDepth = depth;
            code = CompileBody(interp, word, env);
            if (code != ZOL_OK) {
                if (code == ZOL_ERROR) {
                    AddLineInfo(interp, "\n    (\"if\" then script line %d)");
                }
                goto done;
            }
        }
        if (realTest) {
            // The end jump is emitted before the false jump is resolved, so that a failed test
            // lands behind it, at the start of the next clause.
            ForwardJump *endJump = NextFixupSlot(&endJumps);
            ZolEmitJumpPlaceholder(env, ZOL_JUMP_ALWAYS, endJump);
            ForwardJump *falseJump = &falseJumps.entries[falseJumps.count - 1];
            // The threshold is 120 instead of 127 because this clause's end jump lies within the
            // distance and may still grow by 3 bytes.
            if (ZolFixupForwardJump(env, falseJump,
                                    ZolCurrentCodeOffset(env) -
                                        falseJump->codeOffset,
                                    120)) {
                // The end jump stands behind the widened jumpFalse and has moved with the body.
                // Its recorded place must follow, or the final fixup would write into the wrong
                // bytes.
                endJump->codeOffset += 3;
            }
        } else if (constant) {
            // After a constant true condition, whose body has just been compiled, no later clause
            // can run.
            compileBodies = 0;
            if (!truth) {
                /* The clause is dropped; the next is compiled normally. */
                testNeeded = 1;
                compileBodies = 1;
            }
        }
        word = NextWord(word);
        index++;
    }

    /* The else part. */
    env->currStackDepth = depth;
    if (index < wordCount) {
        // The word "else" may be left out: a word left over after the clauses is taken as the else
        // script itself.
        if (WordIs(word, "else")) {
            word = NextWord(word);
            index++;
            if (index >= wordCount) {
                SetResultText(interp, "wrong # args: no script following "
                                      "\"else\" argument");
                code = ZOL_ERROR;
                goto done;
            }
        }
        // Skipped after a constant true clause. The words are still counted, so extra ones are
        // reported in that case too.
        if (compileBodies) {
            code = CompileBody(interp, word, env);
            if (code != ZOL_OK) {
                if (code == ZOL_ERROR) {
                    AddLineInfo(interp, "\n    (\"if\" else script line %d)");
                }
                goto done;
            }
        }
        index++;
        if (index < wordCount) {
            SetResultText(interp, "wrong # args: extra words after \"else\" "
                                  "clause in \"if\" command");
            code = ZOL_ERROR;
            goto done;
        }
    } else if (compileBodies) {
        // With no else part, the way past all failed tests would leave nothing on the stack, so an
        // empty result is pushed for it.
        ZolEmitPushEmpty(env);
    }

    /* The end jumps, last clause first: widening one moves the code after
     * the same clause's jumpFalse target by 3. */
    for (int k = endJumps.count - 1; k >= 0; k--) {
        // Going backwards, each distance is measured with the later widenings already included.
        // The jumps of clause k lie in front of everything moved so far, so their recorded offsets
        // are still right when they are used.
        ForwardJump *endJump = &endJumps.entries[k];
        if (ZolFixupForwardJump(env, endJump,
                                ZolCurrentCodeOffset(env) -
                                    endJump->codeOffset,
                                127)) {
            LengthenJumpFalse(env, falseJumps.entries[k].codeOffset);
        }
    }

done:
    // Set here for success and failure alike, as the branches have left the depth at varying
    // values.
    env->currStackDepth = depth + 1;
    ZolReleaseFixupList(&falseJumps);
    ZolReleaseFixupList(&endJumps);
    return code;
}

/*
 * ------------------------------------------------------------------------
 * catch.  Code: beginCatch4 r; body; [storeScalar v]; pop; push "0";
 * jump L2; L1: [pushResult; storeScalar v; pop]; pushReturnCode;
 * L2: endCatch (L1 is the catch offset).
 * ------------------------------------------------------------------------
 */

int ZolCompileCatchCmd(Zol_Interp *interp, Zol_Parse *parse, CompileEnv *env)
{
    int wordCount = parse->wordCount;
    if (wordCount != 2 && wordCount != 3) {
        SetResultText(interp,
                      "wrong # args: should be \"catch command ?varName?\"");
        return ZOL_ERROR;
    }
    Zol_Token *body = NextWord(parse->tokens);
    int localIndex = -1;
    if (wordCount == 3) {
        Zol_Token *name = NextWord(body);
        // The result variable is written by a store into a local slot, so it must be a plain
        // scalar inside a procedure. An element or computed name is left to the command.
        if (env->proc == NULL || !IsSimpleWord(name) ||
            !ZolIsSimpleScalarName(name[1].start, name[1].size)) {
            return ZOL_OUT_LINE_COMPILE;
        }
        localIndex = ZolLookupCompiledLocal(name[1].start, name[1].size, 1,
                                            ZOL_LOCAL_SCALAR, env->proc);
    }
    int depth = env->currStackDepth;
    int range = OpenRange(ZOL_CATCH_RANGE, env);
    int code;

    /*
     * A body word with substitutions is substituted first, outside the
     * range, so that an error there is not caught; the catch entry is
     * made where the range starts, so that a failing substitution never
     * leaves an entry behind.
     */
    if (IsSimpleWord(body)) {
        // The range starts behind this instruction, so its code is exactly the body. The operand
        // is the range's index.
        ZolEmitInst4(env, INST_BEGIN_CATCH4, range);
        RangeAt(env, range)->codeOffset = ZolCurrentCodeOffset(env);
        code = CompileBody(interp, body, env);
    } else {
        code = ZolCompileTokens(interp, body + 1, body->componentCount, env);
        if (code == ZOL_OK) {
            RangeAt(env, range)->codeOffset = ZolCurrentCodeOffset(env);
            ZolEmitInst4(env, INST_BEGIN_CATCH4, range);
            // The substituted script is a value on the stack, which is evaluated as a script at
            // run time.
            ZolEmitInst(env, INST_EVAL_STK);
        }
    }
    if (code != ZOL_OK) {
        if (code == ZOL_ERROR) {
            AddLineInfo(interp, "\n    (\"catch\" body line %d)");
        }
        goto done;
    }
    {
        ExceptionRange *r = RangeAt(env, range);
        // Writing the length also closes the range for InsideCatchRange, so a return compiled
        // after this catch can be inlined again.
        r->codeLength = ZolCurrentCodeOffset(env) - r->codeOffset;
        if (localIndex >= 0) {
            // On the normal way out the body's result goes into the variable. The store keeps it
            // on the stack, so the pop is needed with or without a variable.
            EmitStoreLocal(env, localIndex);
        }
        ZolEmitInst(env, INST_POP);
        // The command's result on the normal path: the return code 0, as a literal.
        ZolEmitPush(env, ZolEnterLiteral(env, "0", 1, 0));
        ForwardJump jumpToEnd;
        ZolEmitJumpPlaceholder(env, ZOL_JUMP_ALWAYS, &jumpToEnd);

        // The catch path starts afresh: it is entered from within the body with the stack cut
        // back, not by running on from the code above.
        env->currStackDepth = depth;
        RangeAt(env, range)->catchOffset = ZolCurrentCodeOffset(env);
        if (localIndex >= 0) {
            // On this path the body left no value on the stack. What it raised is in the
            // interpreter's result, which is fetched for the variable and popped again once
            // stored.
            ZolEmitInst(env, INST_PUSH_RESULT);
            EmitStoreLocal(env, localIndex);
            ZolEmitInst(env, INST_POP);
        }
        ZolEmitInst(env, INST_PUSH_RETURN_CODE);
        int distance = ZolCurrentCodeOffset(env) - jumpToEnd.codeOffset;
        // The jump passes at most 10 bytes: 2 of its own, 1 for the push, 5 for a wide store, 1
        // for the pop and 1 for the return code. It can never need widening, so a widened jump
        // means broken accounting.
        if (ZolFixupForwardJump(env, &jumpToEnd, distance, 127)) {
            ZolPanic("ZolCompileCatchCmd: bad jump distance %d\n", distance);
        }
        // Both paths meet here with the return code on the stack, so the entry made by beginCatch4
        // is removed exactly once on either.
        ZolEmitInst(env, INST_END_CATCH);
    }

done:
    env->currStackDepth = depth + 1;
    env->openRanges--;
    return code;
}

/*
 * ------------------------------------------------------------------------
 * return and expr.
 * ------------------------------------------------------------------------
 */

int ZolCompileReturnCmd(Zol_Interp *interp, Zol_Parse *parse,
                        CompileEnv *env)
{
    /*
     * "done" leaves the whole bytecode with code 0; inside a catch that
     * would skip the catch and the rest of the body, so there the command
     * is invoked and its return code reaches the catch.
     */
    if (env->proc == NULL || parse->wordCount > 2 || InsideCatchRange(env)) {
        return ZOL_OUT_LINE_COMPILE;
    }
    if (parse->wordCount == 1) {
        ZolEmitPushEmpty(env);
    } else {
        int code = PushWord(interp, NextWord(parse->tokens), env);
        if (code != ZOL_OK) {
            return code;
        }
    }
    ZolEmitInst(env, INST_DONE);
    /* Accounted like every command's result; never reached. */
    env->currStackDepth++;
    return ZOL_OK;
}

// Hands all words after the command name to the expression compiler together. No code of its own
// is needed, since the expression's value is the command's result.
int ZolCompileExprCmd(Zol_Interp *interp, Zol_Parse *parse, CompileEnv *env)
{
    if (parse->wordCount == 1) {
        SetResultText(interp,
                      "wrong # args: should be \"expr arg ?arg ...?\"");
        return ZOL_ERROR;
    }
    return ZolCompileExprFromWords(interp, NextWord(parse->tokens),
                                   parse->wordCount - 1, env);
}

/*
 * ------------------------------------------------------------------------
 * Variable names.
 * ------------------------------------------------------------------------
 */

static int HasNamespaceSeparator(const char *name, int length)
{
    // Stops one short of the end, so that a pair is never read past the text, which is not
    // NUL-terminated. "a::b" answers 1, "a:b" and an empty name answer 0.
    for (int i = 0; i + 1 < length; i++) {
        if (name[i] == ':' && name[i + 1] == ':') {
            return 1;
        }
    }
    return 0;
}

/*
 * Compiles an element part (the text between the parentheses, which
 * `open` and `close` point to) as the inside of a double-quoted word.
 * The parse runs on a copy whose parentheses are double quotes; its
 * tokens are then moved back onto the source, byte for byte the same, so
 * that commands in the element keep their places in the script.
 */
static int CompileElementPart(Zol_Interp *interp, const char *name,
                              int nameLength, const char *open,
                              const char *close, CompileEnv *env)
{
    // Counts both parentheses. For "a($i)" the copied part is "($i)", 4 bytes, and the two ends
    // are then overwritten with double quotes.
    int length = static_cast<int>(close - open) + 1;
    Zol_DynString copy;
    Zol_DynStringInit(&copy);
    Zol_DynStringAppend(&copy, open, length);
    char *text = Zol_DynStringValue(&copy);
    text[0] = '"';
    text[length - 1] = '"';

    Zol_Parse parse;
    // Parsing it as a quoted word gives the element the usual substitutions and lets it contain
    // spaces.
    int code = Zol_ParseCommand(interp, text, length, 0, &parse);
    if (code == ZOL_OK && parse.wordCount > 1) {
        code = ZOL_ERROR;
    }
    if (code == ZOL_OK) {
        for (int i = 0; i < parse.tokenCount; i++) {
            // The quotes replaced the parentheses one for one, so an offset in the copy is the
            // same offset from the opening parenthesis in the script.
            parse.tokens[i].start = open + (parse.tokens[i].start - text);
        }
        if (parse.wordCount == 0) {
            ZolEmitPushEmpty(env);
        } else {
            // Token 0 is the quoted word itself; its components follow it.
            code = ZolCompileTokens(interp, parse.tokens + 1,
                                    parse.tokens[0].componentCount, env);
        }
        Zol_FreeParse(&parse);
    }
    Zol_DynStringFree(&copy);
    // Any failure is answered as ZOL_ERROR, whatever code it had, and gets a line naming the
    // array. The name is clipped to 100 bytes to fit the buffer.
    if (code != ZOL_OK) {
        char line[160];
        std::snprintf(line, sizeof(line),
                      "\n    (parsing index for array \"%.*s\")",
                      nameLength > 100 ? 100 : nameLength, name);
        Zol_AddErrorInfo(interp, line);
        return ZOL_ERROR;
    }
    return ZOL_OK;
}

// Decides how a variable word is addressed and pushes what that needs. A scalar in a local slot
// pushes nothing, a scalar by name its name, an element in a local array the element, an element
// by name the array name and then the element, and a word that is not simple its whole value. The
// caller must pass the three answers on when it picks the instruction, since each instruction
// expects exactly these operands.
int ZolCompileVarNameWord(Zol_Interp *interp, Zol_Token *word,
                          CompileEnv *env, int flags, int *localIndexPtr,
                          int *simplePtr, int *scalarPtr)
{
    int localIndex = -1;
    int simple = 0;
    const char *name = NULL;
    int nameLength = 0;
    const char *open = NULL;  /* the "(" of an element part */
    const char *close = NULL; /* its final ")" */

    // A braced name such as {a($x)} must keep its text unsubstituted, whereas an element part is
    // compiled with substitutions. So braced words take the last branch, which pushes the text as
    // it is.
    if (IsSimpleWord(word) && word->start[0] != '{') {
        simple = 1;
        name = word[1].start;
        nameLength = word[1].size;
        if (nameLength > 0 && name[nameLength - 1] == ')') {
            // The first parenthesis divides the name: "a(b(c)" is the array "a" with the element
            // "b(c".
            const char *paren = static_cast<const char *>(
                std::memchr(name, '(', nameLength));
            /* A final ")" with no "(" is part of a plain name. */
            if (paren != NULL) {
                open = paren;
                close = name + nameLength - 1;
                nameLength = static_cast<int>(paren - name);
            }
        }
    } else if (word->type == ZOL_TOKEN_WORD && word->componentCount >= 2 &&
               word[1].type == ZOL_TOKEN_TEXT &&
               word[word->componentCount].type == ZOL_TOKEN_TEXT) {
        // Handles names like "a($i)": the first text token "a(" supplies the array name and the
        // opening parenthesis, the last one the closing parenthesis. The name's length is then 1.
        Zol_Token *last = &word[word->componentCount];
        if (last->size > 0 && last->start[last->size - 1] == ')') {
            const char *paren = static_cast<const char *>(
                std::memchr(word[1].start, '(', word[1].size));
            if (paren != NULL) {
                simple = 1;
                name = word[1].start;
                nameLength = static_cast<int>(paren - name);
                open = paren;
                close = last->start + last->size - 1;
            }
        }
    }
    if (simple && open != NULL &&
        std::memchr(open + 1, '"', close - open - 1) != NULL) {
        // A double quote inside the element would end the quoted copy too early, so such a word is
        // compiled as a whole and its name taken apart at run time.
        simple = 0;
    }

    int code = ZOL_OK;
    if (simple) {
        // Only a procedure has local slots, and a qualified name refers to a namespace variable,
        // so both other cases go by name.
        if (env->proc != NULL && !HasNamespaceSeparator(name, nameLength)) {
            localIndex = ZolLookupCompiledLocal(
                name, nameLength, (flags & ZOL_VARNAME_CREATE) != 0,
                open == NULL ? ZOL_LOCAL_SCALAR : ZOL_LOCAL_ARRAY, env->proc);
            // Some instructions exist only with a one-byte index. For a local at index 300 their
            // caller gets -1, and the variable is reached by name instead.
            if ((flags & ZOL_VARNAME_ONE_BYTE) && localIndex > 255) {
                localIndex = -1;
            }
        }
        if (localIndex < 0) {
            // The name is pushed before the element, and both before any value, which is the order
            // the by-name instructions find them in.
            ZolEmitPush(env, ZolEnterLiteral(env, name, nameLength, 0));
        }
        if (open != NULL) {
            code = CompileElementPart(interp, name, nameLength, open, close,
                                      env);
        }
    } else {
        // Also clears the mark of an element part that was rejected because of a double quote, so
        // that a word that is not simple is always reported as scalar.
        open = NULL;
        code = ZolCompileTokens(interp, word + 1, word->componentCount, env);
    }
    *localIndexPtr = localIndex;
    *simplePtr = simple;
    *scalarPtr = open == NULL;
    return code;
}

/*
 * The instruction of a variable command for an addressing.  Row order:
 * scalar local (one-byte, four-byte), scalar by name, element local
 * (one-byte, four-byte), element by name, not simple.
 */
struct VarInstructions {
    int scalar1, scalar4, scalarStk, array1, array4, arrayStk, stk;
};

static const VarInstructions storeOps = {
    INST_STORE_SCALAR1, INST_STORE_SCALAR4, INST_STORE_SCALAR_STK,
    INST_STORE_ARRAY1,  INST_STORE_ARRAY4,  INST_STORE_ARRAY_STK,
    INST_STORE_STK};
static const VarInstructions loadOps = {
    INST_LOAD_SCALAR1, INST_LOAD_SCALAR4, INST_LOAD_SCALAR_STK,
    INST_LOAD_ARRAY1,  INST_LOAD_ARRAY4,  INST_LOAD_ARRAY_STK,
    INST_LOAD_STK};
// append and lappend have no separate instruction for a scalar by name. The general one, which
// takes the full name from the stack, fills both places.
static const VarInstructions appendOps = {
    INST_APPEND_SCALAR1, INST_APPEND_SCALAR4, INST_APPEND_STK,
    INST_APPEND_ARRAY1,  INST_APPEND_ARRAY4,  INST_APPEND_ARRAY_STK,
    INST_APPEND_STK};
static const VarInstructions lappendOps = {
    INST_LAPPEND_SCALAR1, INST_LAPPEND_SCALAR4, INST_LAPPEND_STK,
    INST_LAPPEND_ARRAY1,  INST_LAPPEND_ARRAY4,  INST_LAPPEND_ARRAY_STK,
    INST_LAPPEND_STK};

static void EmitVarInstruction(CompileEnv *env, const VarInstructions &ops,
                               int localIndex, int simple, int scalar)
{
    // Takes the answers of ZolCompileVarNameWord unchanged. For "set x 1" with x in slot 3 it
    // emits storeScalar1 3; with x by name, the form that takes the name from the stack.
    if (!simple) {
        ZolEmitInst(env, ops.stk);
    } else if (scalar) {
        if (localIndex >= 0) {
            ZolEmitIndexed(env, ops.scalar1, ops.scalar4, localIndex);
        } else {
            ZolEmitInst(env, ops.scalarStk);
        }
    } else if (localIndex >= 0) {
        ZolEmitIndexed(env, ops.array1, ops.array4, localIndex);
    } else {
        ZolEmitInst(env, ops.arrayStk);
    }
}

/* set with a name word and, when `value` is not NULL, a value word. */
static int CompileSetWords(Zol_Interp *interp, Zol_Token *name,
                           Zol_Token *value, CompileEnv *env)
{
    int localIndex, simple, scalar;
    // Only a write creates the local. Reading an unknown name adds no slot to the procedure, and
    // the name is looked up at run time.
    int code = ZolCompileVarNameWord(interp, name, env,
                                     value != NULL ? ZOL_VARNAME_CREATE : 0,
                                     &localIndex, &simple, &scalar);
    if (code != ZOL_OK) {
        return code;
    }
    if (value != NULL) {
        code = PushWord(interp, value, env);
        if (code != ZOL_OK) {
            return code;
        }
    }
    // Without a value the same addressing is used to load the variable. Either way one value
    // remains, the command's result.
    EmitVarInstruction(env, value != NULL ? storeOps : loadOps, localIndex,
                       simple, scalar);
    return ZOL_OK;
}

// The two-word form reads the variable, the three-word form writes it; both share CompileSetWords.
int ZolCompileSetCmd(Zol_Interp *interp, Zol_Parse *parse, CompileEnv *env)
{
    int wordCount = parse->wordCount;
    if (wordCount != 2 && wordCount != 3) {
        SetResultText(interp,
                      "wrong # args: should be \"set varName ?newValue?\"");
        return ZOL_ERROR;
    }
    Zol_Token *name = NextWord(parse->tokens);
    return CompileSetWords(interp, name,
                           wordCount == 3 ? NextWord(name) : NULL, env);
}

// Prefers the forms that hold a small constant increment in the instruction itself; any other
// increment is pushed after the name parts. The variable is not created as a local, and its slot
// must fit one byte, since the incr instructions have no four-byte index.
int ZolCompileIncrCmd(Zol_Interp *interp, Zol_Parse *parse, CompileEnv *env)
{
    int wordCount = parse->wordCount;
    if (wordCount != 2 && wordCount != 3) {
        SetResultText(interp,
                      "wrong # args: should be \"incr varName ?increment?\"");
        return ZOL_ERROR;
    }
    Zol_Token *name = NextWord(parse->tokens);
    int localIndex, simple, scalar;
    int code = ZolCompileVarNameWord(interp, name, env, ZOL_VARNAME_ONE_BYTE,
                                     &localIndex, &simple, &scalar);
    if (code != ZOL_OK) {
        return code;
    }

    // With no increment word, the step is an immediate 1.
    int immediate = 1;
    int isImmediate = 1;
    if (wordCount == 3) {
        Zol_Token *increment = NextWord(name);
        isImmediate = 0;
        if (IsSimpleWord(increment)) {
            const char *text = increment[1].start;
            int length = increment[1].size;
            // A quick look at the text first, so that a copy is made only for something that may
            // be a number.
            if (ZolSeemsInteger(text, length)) {
                Zol_DynString copy;
                Zol_DynStringInit(&copy);
                Zol_DynStringAppend(&copy, text, length);
                int32_t value;
                if (ZolGetLongFromString(NULL, Zol_DynStringValue(&copy),
                                         &value) == ZOL_OK &&
                    value >= -127 && value <= 127) {
                    // The operand is one signed byte. "incr x 5" becomes an immediate 5, while
                    // "incr x 200" pushes the literal "200" and uses the form that takes the
                    // increment from the stack.
                    isImmediate = 1;
                    immediate = value;
                }
                Zol_DynStringFree(&copy);
            }
            if (!isImmediate) {
                // Text that is no number at all comes here too, and is left to the instruction to
                // judge at run time.
                ZolEmitPush(env, ZolEnterLiteral(env, text, length, 0));
            }
        } else {
            code = ZolCompileTokens(interp, increment + 1,
                                    increment->componentCount, env);
            if (code != ZOL_OK) {
                if (code == ZOL_ERROR) {
                    Zol_AddErrorInfo(interp, "\n    (increment expression)");
                }
                return code;
            }
        }
    }

    if (isImmediate) {
        if (!simple) {
            ZolEmitInst1(env, INST_INCR_STK_IMM, immediate);
        } else if (scalar) {
            if (localIndex >= 0) {
                // The slot index comes first, then the increment, each in one byte.
                // ZOL_VARNAME_ONE_BYTE above guarantees that the index fits.
                ZolEmitInst11(env, INST_INCR_SCALAR1_IMM, localIndex,
                              immediate);
            } else {
                ZolEmitInst1(env, INST_INCR_SCALAR_STK_IMM, immediate);
            }
        } else if (localIndex >= 0) {
            ZolEmitInst11(env, INST_INCR_ARRAY1_IMM, localIndex, immediate);
        } else {
            ZolEmitInst1(env, INST_INCR_ARRAY_STK_IMM, immediate);
        }
    } else if (!simple) {
        // From here on the increment lies on top of the stack, above any name parts.
        ZolEmitInst(env, INST_INCR_STK);
    } else if (scalar) {
        if (localIndex >= 0) {
            ZolEmitInst1(env, INST_INCR_SCALAR1, localIndex);
        } else {
            ZolEmitInst(env, INST_INCR_SCALAR_STK);
        }
    } else if (localIndex >= 0) {
        ZolEmitInst1(env, INST_INCR_ARRAY1, localIndex);
    } else {
        ZolEmitInst(env, INST_INCR_ARRAY_STK);
    }
    return ZOL_OK;
}

/* append and lappend with three words: the name (created as a local when
 * missing) and one value. */
static int CompileAppendWords(Zol_Interp *interp, Zol_Parse *parse,
                              const VarInstructions &ops, CompileEnv *env)
{
    Zol_Token *name = NextWord(parse->tokens);
    int localIndex, simple, scalar;
    int code = ZolCompileVarNameWord(interp, name, env, ZOL_VARNAME_CREATE,
                                     &localIndex, &simple, &scalar);
    if (code != ZOL_OK) {
        return code;
    }
    // The value goes on top of whatever the name pushed, as the append instructions expect.
    code = PushWord(interp, NextWord(name), env);
    if (code != ZOL_OK) {
        return code;
    }
    EmitVarInstruction(env, ops, localIndex, simple, scalar);
    return ZOL_OK;
}

// Only the forms with no value or one value are compiled. Several values would need several
// appends, so that form is invoked.
int ZolCompileAppendCmd(Zol_Interp *interp, Zol_Parse *parse,
                        CompileEnv *env)
{
    int wordCount = parse->wordCount;
    if (wordCount == 1) {
        SetResultText(interp, "wrong # args: should be \"append varName "
                              "?value value ...?\"");
        return ZOL_ERROR;
    }
    if (wordCount == 2) {
        // With no value, append just answers the variable's current value, exactly like a two-word
        // set.
        return CompileSetWords(interp, NextWord(parse->tokens), NULL, env);
    }
    if (wordCount > 3) {
        return ZOL_OUT_LINE_COMPILE;
    }
    return CompileAppendWords(interp, parse, appendOps, env);
}

int ZolCompileLappendCmd(Zol_Interp *interp, Zol_Parse *parse,
                         CompileEnv *env)
{
    // Tested before the word count, so outside a procedure even a wrong call is left for the
    // command to report.
    if (env->proc == NULL) {
        return ZOL_OUT_LINE_COMPILE;
    }
    int wordCount = parse->wordCount;
    if (wordCount == 1) {
        SetResultText(interp, "wrong # args: should be \"lappend varName "
                              "?value value ...?\"");
        return ZOL_ERROR;
    }
    // Unlike append, the form without a value is not turned into a read but left to the command.
    if (wordCount != 3) {
        return ZOL_OUT_LINE_COMPILE;
    }
    return CompileAppendWords(interp, parse, lappendOps, env);
}
