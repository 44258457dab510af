/*
 * controlcmds.cpp --
 *
 *	The control and evaluation commands: if, incr, break, continue,
 *	case, catch, error, eval, exit, expr, for, foreach and while.
 *
 *	Bodies and scripts are evaluated as values (compiled and cached in
 *	the value); conditions go through the expression conveniences.  A
 *	command that evaluates a body adds one errorInfo line naming the
 *	construct and the failing line, and only for errors: break,
 *	continue and return codes pass through unchanged.
 */

#include "commands/controlcmds.h"

#include <cstdio>
#include <cstring>

#include "core/eval.h"
#include "core/interp.h"
#include "core/memory.h"
#include "core/number.h"
#include "core/obj.h"
#include "core/var.h"

/*
 * ------------------------------------------------------------------------
 * Small helpers.
 * ------------------------------------------------------------------------
 */

/* The usage message, replacing whatever the result held. */
static int WrongArgs(Zol_Interp *interp, int count, Zol_Obj *const objv[],
                     const char *message)
{
    Zol_ResetResult(interp);
    Zol_WrongArgsError(interp, count, objv, message);
    return ZOL_ERROR;
}

/* Replaces the result by the pieces given (ended by NULL) and answers 1. */
static int ErrorMessage(Zol_Interp *interp, const char *first,
                        const char *second = NULL, const char *third = NULL)
{
    Zol_ResetResult(interp);
    Zol_AppendResult(interp, first, second, third, static_cast<char *>(NULL));
    return ZOL_ERROR;
}

/* Adds an errorInfo line whose format takes the interpreter's error line
 * (and, for the arm line of case, a word before it). */
static void AddLineInfo(Zol_Interp *interp, const char *format)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, interp->errorLine);
    Zol_AddErrorInfo(interp, buffer);
}

static inline bool IsWord(Zol_Obj *value, const char *word)
{
    return std::strcmp(Zol_GetObjString(value), word) == 0;
}

/* Evaluates a body or script value at the current level. */
static inline int EvalBody(Zol_Interp *interp, Zol_Obj *body)
{
    return Zol_EvalObjWithFlags(interp, body, 0);
}

/* Evaluates an expression value through the expression engine's entry
 * point; on code 0 `*resultPtr` holds its value with one reference. */
static int EvalExpression(Zol_Interp *interp, Zol_Obj *value,
                          Zol_Obj **resultPtr)
{
    ZolExprObjProc *proc =
        zolExprObjProc != NULL ? zolExprObjProc : Zol_ExprObj;
    return proc(interp, value, resultPtr);
}

/*
 * ------------------------------------------------------------------------
 * if
 * ------------------------------------------------------------------------
 */

int Zol_IfObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                 Zol_Obj *const objv[])
{
    /* The chosen body, once a condition held: later conditions are not
     * evaluated, but the words after them must still be well formed. */
    Zol_Obj *chosen = NULL;
    int i = 1;
    for (;;) {
        if (i >= objc) {
            return ErrorMessage(interp,
                                "wrong # args: no expression after \"",
                                Zol_GetObjString(objv[i - 1]),
                                "\" argument");
        }
        int value = 0;
        if (chosen == NULL) {
            int code = Zol_ExprBooleanObj(interp, objv[i], &value);
            if (code != ZOL_OK) {
                return code;
            }
        }
        i++;
        if (i < objc && IsWord(objv[i], "then")) {
            i++;
        }
        if (i >= objc) {
            return ErrorMessage(interp, "wrong # args: no script following \"",
                                Zol_GetObjString(objv[i - 1]), "\" argument");
        }
        if (value && chosen == NULL) {
            chosen = objv[i];
        }
        i++;
        if (i >= objc) {
            if (chosen != NULL) {
                return EvalBody(interp, chosen);
            }
            Zol_ResetResult(interp);
            return ZOL_OK;
        }
        if (IsWord(objv[i], "elseif")) {
            i++;
            continue;
        }
        break;
    }

    /* What is left is the else body, with or without the word "else". */
    if (IsWord(objv[i], "else")) {
        i++;
        if (i >= objc) {
            return ErrorMessage(
                interp, "wrong # args: no script following \"else\" argument");
        }
    }
    if (i < objc - 1) {
        return ErrorMessage(interp, "wrong # args: extra words after \"else\" "
                                    "clause in \"if\" command");
    }
    return EvalBody(interp, chosen != NULL ? chosen : objv[i]);
}

/*
 * ------------------------------------------------------------------------
 * incr
 * ------------------------------------------------------------------------
 */

/* The 32-bit amount of an increment word.  A 64-bit number counts by its
 * low 32 bits; one that fits 32 bits becomes an integer value in place, so
 * the next use of the same word reads it directly. */
static int GetIncrement(Zol_Interp *interp, Zol_Obj *word, int32_t *amountPtr)
{
    if (word->type == &zolIntType) {
        *amountPtr = word->internal.longValue;
        return ZOL_OK;
    }
    if (word->type != &zolWideIntType) {
        Zol_WideInt wide;
        if (Zol_GetWideIntFromObj(interp, word, &wide) != ZOL_OK) {
            Zol_AddErrorInfo(interp, "\n    (reading increment)");
            return ZOL_ERROR;
        }
        if (wide >= INT32_MIN && wide <= INT32_MAX && word->bytes != NULL &&
            word->type == &zolWideIntType) {
            ZolFreeInternalRep(word);
            word->internal.longValue = static_cast<int32_t>(wide);
            word->type = &zolIntType;
            *amountPtr = word->internal.longValue;
            return ZOL_OK;
        }
        *amountPtr = static_cast<int32_t>(static_cast<uint32_t>(
            static_cast<uint64_t>(wide)));
        return ZOL_OK;
    }
    *amountPtr = static_cast<int32_t>(
        static_cast<uint32_t>(static_cast<uint64_t>(word->internal.wideValue)));
    return ZOL_OK;
}

int Zol_IncrObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                   Zol_Obj *const objv[])
{
    if (objc != 2 && objc != 3) {
        return WrongArgs(interp, 1, objv, "varName ?increment?");
    }
    int32_t amount = 1;
    if (objc == 3 && GetIncrement(interp, objv[2], &amount) != ZOL_OK) {
        return ZOL_ERROR;
    }
    Zol_Obj *newValue =
        ZolIncrVarByObjNames(interp, objv[1], NULL, amount, ZOL_LEAVE_ERR_MSG);
    if (newValue == NULL) {
        return ZOL_ERROR;
    }
    Zol_SetObjResult(interp, newValue);
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * break and continue
 * ------------------------------------------------------------------------
 */

int Zol_BreakObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                    Zol_Obj *const objv[])
{
    if (objc != 1) {
        return WrongArgs(interp, 1, objv, NULL);
    }
    return ZOL_BREAK;
}

int Zol_ContinueObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                       Zol_Obj *const objv[])
{
    if (objc != 1) {
        return WrongArgs(interp, 1, objv, NULL);
    }
    return ZOL_CONTINUE;
}

/*
 * ------------------------------------------------------------------------
 * case
 * ------------------------------------------------------------------------
 */

/* A pattern holding white space or a backslash is a list of
 * alternatives. */
static bool IsPatternList(const char *pattern)
{
    for (const char *p = pattern; *p != '\0'; p++) {
        if (*p == ' ' || (*p >= '\t' && *p <= '\r') || *p == '\\') {
            return true;
        }
    }
    return false;
}

int Zol_CaseObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                   Zol_Obj *const objv[])
{
    if (objc < 3) {
        return WrongArgs(interp, 1, objv,
                         "string ?in? patList body ... ?default body?");
    }
    const char *string = Zol_GetObjString(objv[1]);
    int first = IsWord(objv[2], "in") ? 3 : 2;
    int caseObjc = objc - first;
    Zol_Obj *const *caseObjv = objv + first;

    /* One word holds all the pairs as a list.  The list is held while the
     * pairs are read: matching runs no script, but the body's evaluation
     * below may change the list's representation, so the chosen words
     * are held on their own. */
    Zol_Obj **elements;
    if (caseObjc == 1) {
        if (Zol_ListObjGetElements(interp, caseObjv[0], &caseObjc,
                                   &elements) != ZOL_OK) {
            return ZOL_ERROR;
        }
        caseObjv = elements;
    }

    Zol_Obj *body = NULL;
    Zol_Obj *bodyPattern = NULL;
    for (int i = 0; i < caseObjc; i += 2) {
        if (i == caseObjc - 1) {
            return ErrorMessage(interp, "extra case pattern with no body");
        }
        const char *pattern = Zol_GetObjString(caseObjv[i]);
        if (IsPatternList(pattern)) {
            int count;
            const char **alternatives;
            if (Zol_SplitList(interp, pattern, &count, &alternatives) !=
                ZOL_OK) {
                return ZOL_ERROR;
            }
            bool matched = false;
            for (int j = 0; j < count; j++) {
                if (Zol_GlobMatch(string, alternatives[j])) {
                    matched = true;
                    break;
                }
            }
            Zol_FreeMemory(alternatives);
            if (matched) {
                body = caseObjv[i + 1];
                bodyPattern = caseObjv[i];
                break;
            }
            continue;
        }
        /* "default" is remembered, yet still matched as a pattern: it
         * wins only when no later pattern matches. */
        if (std::strcmp(pattern, "default") == 0) {
            body = caseObjv[i + 1];
            bodyPattern = caseObjv[i];
        }
        if (Zol_GlobMatch(string, pattern)) {
            body = caseObjv[i + 1];
            bodyPattern = caseObjv[i];
            break;
        }
    }

    if (body == NULL) {
        Zol_ResetResult(interp);
        return ZOL_OK;
    }
    Zol_IncrRefCount(body);
    Zol_IncrRefCount(bodyPattern);
    int code = EvalBody(interp, body);
    if (code == ZOL_ERROR) {
        char buffer[128];
        std::snprintf(buffer, sizeof buffer, "\n    (\"%.50s\" arm line %d)",
                      Zol_GetObjString(bodyPattern), interp->errorLine);
        Zol_AddErrorInfo(interp, buffer);
    }
    Zol_DecrRefCount(bodyPattern);
    Zol_DecrRefCount(body);
    return code;
}

/*
 * ------------------------------------------------------------------------
 * catch and error
 * ------------------------------------------------------------------------
 */

int Zol_CatchObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                    Zol_Obj *const objv[])
{
    if (objc != 2 && objc != 3) {
        return WrongArgs(interp, 1, objv, "command ?varName?");
    }
    int code = EvalBody(interp, objv[1]);
    if (objc == 3 && Zol_SetVarByObjNames(interp, objv[2], NULL,
                                          Zol_GetObjResult(interp),
                                          0) == NULL) {
        return ErrorMessage(interp,
                            "couldn't save command result in variable");
    }
    Zol_ResetResult(interp);
    Zol_SetObjResult(interp, Zol_NewIntObj(code));
    return ZOL_OK;
}

int Zol_ErrorObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                    Zol_Obj *const objv[])
{
    if (objc < 2 || objc > 4) {
        return WrongArgs(interp, 1, objv, "message ?errorInfo? ?errorCode?");
    }
    /* The errorInfo word, added while the result is still empty, becomes
     * the whole of errorInfo; the error counts as logged, so no "while
     * executing" line follows for this command. */
    Zol_ResetResult(interp);
    if (objc >= 3) {
        int length;
        const char *info = Zol_GetStringFromObj(objv[2], &length);
        if (length > 0) {
            Zol_AddErrorInfoBytes(interp, info, length);
            interp->flags |= ZOL_ERR_ALREADY_LOGGED;
        }
    }
    if (objc == 4) {
        Zol_SetObjErrorCode(interp, objv[3]);
    }
    Zol_SetObjResult(interp, objv[1]);
    return ZOL_ERROR;
}

/*
 * ------------------------------------------------------------------------
 * eval, exit and expr
 * ------------------------------------------------------------------------
 */

int Zol_EvalObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                   Zol_Obj *const objv[])
{
    if (objc < 2) {
        return WrongArgs(interp, 1, objv, "arg ?arg ...?");
    }
    Zol_Obj *script =
        objc == 2 ? objv[1] : Zol_ConcatValues(objc - 1, objv + 1);
    Zol_IncrRefCount(script);
    int code = Zol_EvalObjWithFlags(interp, script, ZOL_EVAL_DIRECT);
    if (code == ZOL_ERROR) {
        AddLineInfo(interp, "\n    (\"eval\" body line %d)");
    }
    Zol_DecrRefCount(script);
    return code;
}

int Zol_ExitObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                   Zol_Obj *const objv[])
{
    if (objc != 1 && objc != 2) {
        return WrongArgs(interp, 1, objv, "?returnCode?");
    }
    int status = 0;
    if (objc == 2 && Zol_GetIntFromObj(interp, objv[1], &status) != ZOL_OK) {
        return ZOL_ERROR;
    }
    Zol_FinalizeAndExit(status);
}

int Zol_ExprObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                   Zol_Obj *const objv[])
{
    if (objc < 2) {
        return WrongArgs(interp, 1, objv, "arg ?arg ...?");
    }
    /* One word is the expression itself, so its compiled form is cached
     * in it; several are joined with single spaces. */
    Zol_Obj *expression = objv[1];
    if (objc > 2) {
        int length;
        const char *text = Zol_GetStringFromObj(objv[1], &length);
        expression = Zol_NewStringObj(text, length);
        for (int i = 2; i < objc; i++) {
            text = Zol_GetStringFromObj(objv[i], &length);
            Zol_AppendToObj(expression, " ", 1);
            Zol_AppendToObj(expression, text, length);
        }
    }
    Zol_IncrRefCount(expression);
    Zol_Obj *value;
    int code = EvalExpression(interp, expression, &value);
    Zol_DecrRefCount(expression);
    if (code != ZOL_OK) {
        return code;
    }
    Zol_SetObjResult(interp, value);
    Zol_DecrRefCount(value);
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * for and while
 * ------------------------------------------------------------------------
 */

int Zol_ForObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                  Zol_Obj *const objv[])
{
    if (objc != 5) {
        return WrongArgs(interp, 1, objv, "start test next command");
    }
    int code = EvalBody(interp, objv[1]);
    if (code != ZOL_OK) {
        if (code == ZOL_ERROR) {
            Zol_AddErrorInfo(interp, "\n    (\"for\" initial command)");
        }
        return code;
    }
    for (;;) {
        /* The result is reset before each test, so nothing of a body
         * survives into the loop's result. */
        Zol_ResetResult(interp);
        int value;
        code = Zol_ExprBooleanObj(interp, objv[2], &value);
        if (code != ZOL_OK) {
            return code;
        }
        if (!value) {
            break;
        }
        code = EvalBody(interp, objv[4]);
        if (code != ZOL_OK && code != ZOL_CONTINUE) {
            if (code == ZOL_ERROR) {
                AddLineInfo(interp, "\n    (\"for\" body line %d)");
                return code;
            }
            if (code == ZOL_BREAK) {
                break;
            }
            return code;
        }
        code = EvalBody(interp, objv[3]);
        if (code == ZOL_BREAK) {
            break;
        }
        if (code != ZOL_OK) {
            if (code == ZOL_ERROR) {
                Zol_AddErrorInfo(interp, "\n    (\"for\" loop-end command)");
            }
            return code;
        }
    }
    Zol_ResetResult(interp);
    return ZOL_OK;
}

int Zol_WhileObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                    Zol_Obj *const objv[])
{
    if (objc != 3) {
        return WrongArgs(interp, 1, objv, "test command");
    }
    int code = ZOL_OK;
    for (;;) {
        int value;
        code = Zol_ExprBooleanObj(interp, objv[1], &value);
        if (code != ZOL_OK) {
            return code;
        }
        if (!value) {
            break;
        }
        code = EvalBody(interp, objv[2]);
        if (code == ZOL_OK || code == ZOL_CONTINUE) {
            code = ZOL_OK;
            continue;
        }
        if (code == ZOL_ERROR) {
            AddLineInfo(interp, "\n    (\"while\" body line %d)");
        }
        break;
    }
    if (code == ZOL_BREAK) {
        code = ZOL_OK;
    }
    if (code == ZOL_OK) {
        Zol_ResetResult(interp);
    }
    return code;
}

/*
 * ------------------------------------------------------------------------
 * foreach
 * ------------------------------------------------------------------------
 */

/* Room in the command's own frame: words and lists beyond these counts
 * are allocated. */
#define FOREACH_INLINE_WORDS 9
#define FOREACH_INLINE_LISTS 4

/* One variable list and its value list. */
struct ForeachPair {
    int index; /* the next value of the pair to assign */
    int varCount;
    Zol_Obj **varv;
    int valueCount;
    Zol_Obj **valuev;
};

/* Reads the elements of a pair's lists again: the body may have changed
 * the representation of the values that hold them.  Both were lists
 * before the loop began, so a failure means the values were corrupted. */
static void RefetchPair(Zol_Interp *interp, Zol_Obj *const words[], int j,
                        ForeachPair *pair)
{
    if (Zol_ListObjGetElements(NULL, words[1 + 2 * j], &pair->varCount,
                               &pair->varv) != ZOL_OK) {
        Zol_FatalError("Zol_ForeachObjCmd: could not reconvert variable "
                       "list %d to a list object\n",
                       j);
    }
    if (Zol_ListObjGetElements(NULL, words[2 + 2 * j], &pair->valueCount,
                               &pair->valuev) != ZOL_OK) {
        Zol_FatalError("Zol_ForeachObjCmd: could not reconvert value list "
                       "%d to a list object\n",
                       j);
    }
    (void)interp;
}

/* Assigns the next values of every pair to its variables; 0, or 1 with
 * the message in the result. */
static int AssignLoopVariables(Zol_Interp *interp, Zol_Obj *const words[],
                               int numLists, ForeachPair *pairs)
{
    for (int j = 0; j < numLists; j++) {
        ForeachPair *pair = &pairs[j];
        for (int k = 0; k < pair->varCount; k++) {
            /* A write trace may run a script that changes the lists'
             * representations: the elements are read afresh for each
             * variable, and the name is held across the write. */
            RefetchPair(interp, words, j, pair);
            Zol_Obj *name = pair->varv[k];
            int valueIndex = pair->index++;
            Zol_Obj *value = valueIndex < pair->valueCount
                ? pair->valuev[valueIndex]
                : Zol_NewObj();
            Zol_IncrRefCount(name);
            /* A new empty value that the variable does not keep is freed
             * by the write itself. */
            Zol_Obj *stored = Zol_SetVarByObjNames(interp, name, NULL, value, 0);
            if (stored == NULL) {
                ErrorMessage(interp, "couldn't set loop variable: \"",
                             Zol_GetObjString(name), "\"");
                Zol_DecrRefCount(name);
                return ZOL_ERROR;
            }
            Zol_DecrRefCount(name);
        }
    }
    return ZOL_OK;
}

int Zol_ForeachObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                      Zol_Obj *const objv[])
{
    if (objc < 4 || (objc % 2) != 0) {
        return WrongArgs(interp, 1, objv,
                         "varList list ?varList list ...? command");
    }

    /* The words are copied and held: the caller's array may move (it may
     * be the engine's stack) while the body runs. */
    Zol_Obj *inlineWords[FOREACH_INLINE_WORDS];
    Zol_Obj **words = inlineWords;
    if (objc > FOREACH_INLINE_WORDS) {
        words = static_cast<Zol_Obj **>(Zol_AllocMemory(
            ZolCheckedMul(objc, static_cast<int>(sizeof(Zol_Obj *)))));
    }
    for (int i = 0; i < objc; i++) {
        words[i] = objv[i];
        Zol_IncrRefCount(words[i]);
    }

    int numLists = (objc - 2) / 2;
    ForeachPair inlinePairs[FOREACH_INLINE_LISTS];
    ForeachPair *pairs = inlinePairs;
    if (numLists > FOREACH_INLINE_LISTS) {
        pairs = static_cast<ForeachPair *>(Zol_AllocMemory(ZolCheckedMul(
            numLists, static_cast<int>(sizeof(ForeachPair)))));
    }

    int code = ZOL_OK;
    int iterations = 0;
    for (int j = 0; j < numLists; j++) {
        ForeachPair *pair = &pairs[j];
        pair->index = 0;
        code = Zol_ListObjGetElements(interp, words[1 + 2 * j],
                                      &pair->varCount, &pair->varv);
        if (code != ZOL_OK) {
            goto done;
        }
        if (pair->varCount < 1) {
            code = ErrorMessage(interp, "foreach varlist is empty");
            goto done;
        }
        code = Zol_ListObjGetElements(interp, words[2 + 2 * j],
                                      &pair->valueCount, &pair->valuev);
        if (code != ZOL_OK) {
            goto done;
        }
        int needed = pair->valueCount / pair->varCount;
        if (needed * pair->varCount < pair->valueCount) {
            needed++;
        }
        if (needed > iterations) {
            iterations = needed;
        }
    }

    for (int n = 0; n < iterations; n++) {
        code = AssignLoopVariables(interp, words, numLists, pairs);
        if (code != ZOL_OK) {
            break;
        }
        code = EvalBody(interp, words[objc - 1]);
        if (code == ZOL_OK || code == ZOL_CONTINUE) {
            code = ZOL_OK;
            continue;
        }
        if (code == ZOL_BREAK) {
            code = ZOL_OK;
        } else if (code == ZOL_ERROR) {
            AddLineInfo(interp, "\n    (\"foreach\" body line %d)");
        }
        break;
    }
    if (code == ZOL_OK) {
        Zol_ResetResult(interp);
    }

done:
    for (int i = 0; i < objc; i++) {
        Zol_DecrRefCount(words[i]);
    }
    if (words != inlineWords) {
        Zol_FreeMemory(words);
    }
    if (pairs != inlinePairs) {
        Zol_FreeMemory(pairs);
    }
    return code;
}
