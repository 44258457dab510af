/*
 * exprcompile.cpp --
 *
 *	The expression compiler.  It parses an expression's text with the
 *	expression parser and walks the token tree, emitting each operator's
 *	operands first and the operator after them, so that the expression's
 *	value ends on the evaluation stack.  "&&", "||" and "?:" are compiled
 *	with forward jumps, so the operand that is not needed never runs.
 *	When no operator at all was compiled, the lone operand is made a
 *	number with tryCvtToNumeric, if its text is one.
 *
 *	The tree of a long chain of operators is as deep as the chain is long
 *	(1+1+...+1 with a hundred thousand terms nests a hundred thousand
 *	sub-expressions), so the walk keeps its own stack of the operators
 *	being compiled instead of recursing.
 */

#include <cstring>
#include <string>

#include "compile/bytecode.h"
#include "compile/compile.h"
#include "compile/expr.h"
#include "compile/literal.h"
#include "core/interp.h"
#include "core/memory.h"
#include "core/utf.h"

/*
 * ------------------------------------------------------------------------
 * The operator table.
 * ------------------------------------------------------------------------
 */

/* One operator: its text, its number of operands (0 when it needs its own
 * treatment) and its instruction. */
struct ExprOperatorInfo {
    const char *name;
    int numOperands;
    int instruction;
};

static const ExprOperatorInfo operatorTable[] = {
    {"*", 2, INST_MULT},    {"/", 2, INST_DIV},     {"%", 2, INST_MOD},
    {"+", 0, INST_ADD},     {"-", 0, INST_SUB},     {"<<", 2, INST_LSHIFT},
    {">>", 2, INST_RSHIFT}, {"<", 2, INST_LT},      {">", 2, INST_GT},
    {"<=", 2, INST_LE},     {">=", 2, INST_GE},     {"==", 2, INST_EQ},
    {"!=", 2, INST_NEQ},    {"&", 2, INST_BITAND},  {"^", 2, INST_BITXOR},
    {"|", 2, INST_BITOR},   {"&&", 0, INST_LAND},   {"||", 0, INST_LOR},
    {"?", 0, 0},            {"!", 1, INST_NOT},     {"~", 1, INST_BITNOT},
    {"eq", 2, INST_STR_EQ}, {"ne", 2, INST_STR_NEQ}, {NULL, 0, 0},
};

/* The rows that need their own treatment. */
#define OP_PLUS 3
#define OP_MINUS 4
#define OP_LAND 16
#define OP_LOR 17
#define OP_QUESTY 18

/* Operator name -> row, built on the first compilation. */
static Zol_HashTable operatorHashTable;
static int operatorTableBuilt = 0;

static void BuildOperatorTable(void)
{
    Zol_InitHashTable(&operatorHashTable, ZOL_STRING_KEYS);
    for (int i = 0; operatorTable[i].name != NULL; i++) {
        int isNew;
        Zol_HashEntry *entry =
            Zol_CreateHashEntry(&operatorHashTable, operatorTable[i].name, &isNew);
        Zol_SetHashValue(entry, reinterpret_cast<Zol_ClientData>(
                                    static_cast<intptr_t>(i)));
    }
    operatorTableBuilt = 1;
}

void ZolFreeOperatorTable(void)
{
    if (operatorTableBuilt) {
        Zol_DeleteHashTable(&operatorHashTable);
        operatorTableBuilt = 0;
    }
}

/* The row of an operator token's text, or -1 when it is a function name.
 * No operator is longer than two bytes. */
static int LookUpOperator(const Zol_Token *token)
{
    if (token->size > 2) {
        return -1;
    }
    char name[3];
    std::memcpy(name, token->start, static_cast<size_t>(token->size));
    name[token->size] = '\0';
    Zol_HashEntry *entry = Zol_FindHashEntry(&operatorHashTable, name);
    if (entry == NULL) {
        return -1;
    }
    return static_cast<int>(
        reinterpret_cast<intptr_t>(Zol_GetHashValue(entry)));
}

/*
 * ------------------------------------------------------------------------
 * The compile state.
 * ------------------------------------------------------------------------
 */

struct ExprCompileState {
    Zol_Interp *interp;
    Zol_Parse *parse;
    const char *expr;
    const char *lastChar;
    int hasOperators; /* set by every operator compiled */
};

/* Kinds of operator nodes. */
enum NodeKind {
    NODE_FIXED,     /* a row with one or two operands */
    NODE_ADDITIVE,  /* "+" or "-", unary or binary */
    NODE_LOGICAL,   /* "&&" or "||" */
    NODE_TERNARY,   /* "?" and its ":" */
    NODE_CALL,      /* a math function call */
    NODE_NESTED,    /* a sub-expression whose first component is one */
};

/*
 * An operator being compiled: the walk's own stack frame for it.  `next`
 * is the first of its components not compiled yet, `step` counts the
 * operands done.
 */
struct ExprFrame {
    Zol_Token *token;
    Zol_Token *next;
    int kind;
    int row;         /* operator-table row; for a call the built-in index */
    int step;
    int depth;       /* stack depth when the operator began */
    int numArgs;     /* a call's declared arguments */
    int elseOffset;  /* where a "?:" else-part starts */
    ForwardJump first;  /* "?": jump to the else-part; "&&"/"||": jump S */
    ForwardJump second; /* "?": jump over the else-part */
};

#define INLINE_FRAMES 32

struct FrameStack {
    ExprFrame *frames;
    int count;
    int capacity;
    ExprFrame inlineFrames[INLINE_FRAMES];
};

static ExprFrame *PushFrame(FrameStack *stack)
{
    if (stack->count == stack->capacity) {
        int capacity = ZolCheckedMul(stack->capacity, 2);
        ExprFrame *grown = static_cast<ExprFrame *>(Zol_AllocMemory(
            ZolCheckedMul(capacity, static_cast<int>(sizeof(ExprFrame)))));
        std::memcpy(static_cast<void *>(grown), stack->frames,
                    static_cast<size_t>(stack->count) * sizeof(ExprFrame));
        if (stack->frames != stack->inlineFrames) {
            Zol_FreeMemory(stack->frames);
        }
        stack->frames = grown;
        stack->capacity = capacity;
    }
    return &stack->frames[stack->count++];
}

/* The token after the last component of a sub-expression. */
static inline Zol_Token *EndOf(Zol_Token *sub)
{
    return sub + sub->componentCount + 1;
}

/*
 * ------------------------------------------------------------------------
 * Emitting.
 * ------------------------------------------------------------------------
 */

/* callBuiltinFunc1 pops its arguments and pushes its result: a stack
 * effect of 1 - argument count, which the instruction table cannot say. */
static void EmitBuiltinCall(CompileEnv *env, int index, int numArgs)
{
    if (env->codeNext + 2 > env->codeEnd) {
        ZolGrowCodeBuffer(env);
    }
    env->codeNext[0] = static_cast<unsigned char>(INST_CALL_BUILTIN_FUNC1);
    env->codeNext[1] = static_cast<unsigned char>(index);
    env->codeNext += 2;
    env->currStackDepth += 1 - numArgs;
    if (env->currStackDepth > env->maxStackDepth) {
        env->maxStackDepth = env->currStackDepth;
    }
}

static inline void EmitLiteral(CompileEnv *env, const char *text, int length)
{
    if (length == 0) {
        ZolEmitPushEmpty(env);
    } else {
        ZolEmitPush(env, ZolEnterLiteral(env, text, length, 0));
    }
}

/* Fixes a jump of the "&&"/"||" normalisation, which spans a few bytes
 * and so never needs the long form. */
static void FixShortJump(CompileEnv *env, ForwardJump *jump)
{
    int distance = ZolCurrentCodeOffset(env) - jump->codeOffset;
    if (ZolFixupForwardJump(env, jump, distance, 127)) {
        ZolPanic("CompileLandOrLorExpr: bad jump distance %d\n", distance);
    }
}

/*
 * ------------------------------------------------------------------------
 * Errors.
 * ------------------------------------------------------------------------
 */

/* A tree whose tokens do not fit together. */
static int ReportExprSyntaxError(ExprCompileState *state)
{
    int length = static_cast<int>(state->lastChar - state->expr);
    if (length > 60) {
        length = 60;
    }
    std::string message = "syntax error in expression \"";
    message.append(state->expr, static_cast<size_t>(length));
    message += "\"";
    Zol_AppendResult(state->interp, message.c_str(), static_cast<char *>(NULL));
    return ZOL_ERROR;
}

static int SetResultMessage(Zol_Interp *interp, const char *message)
{
    Zol_ResetResult(interp);
    Zol_AppendResult(interp, message, static_cast<char *>(NULL));
    return ZOL_ERROR;
}

/*
 * ------------------------------------------------------------------------
 * Operands.
 * ------------------------------------------------------------------------
 */

/*
 * Compiles an operand: a sub-expression whose first component is not an
 * operator.  Answers the code; `*endPtr` is the token after the ones the
 * operand used.
 */
static int CompileOperand(Zol_Token *sub, ExprCompileState *state,
                          CompileEnv *env, Zol_Token **endPtr)
{
    Zol_Interp *interp = state->interp;
    if (sub->componentCount == 0) {
        ZolEmitPushEmpty(env);
        *endPtr = sub + 1;
        return ZOL_OK;
    }
    Zol_Token *first = sub + 1;
    int code = ZOL_OK;
    switch (first->type) {
    case ZOL_TOKEN_COMMAND:
        code = ZolCompileScriptText(interp, first->start + 1, first->size - 2,
                                    1, env);
        *endPtr = first + 1;
        break;
    case ZOL_TOKEN_TEXT:
        EmitLiteral(env, first->start, first->size);
        *endPtr = first + 1;
        break;
    case ZOL_TOKEN_WORD:
        code = ZolCompileTokens(interp, first + 1, first->componentCount, env);
        *endPtr = first + 1 + first->componentCount;
        break;
    case ZOL_TOKEN_BACKSLASH: {
        /* Decoded from a copy: the token need not be followed by a NUL. */
        std::string text(first->start, static_cast<size_t>(first->size));
        char buffer[ZOL_UTF_MAX + 1];
        int read;
        int bytes = Zol_DecodeBackslashUtf(text.c_str(), &read, buffer);
        EmitLiteral(env, buffer, bytes);
        *endPtr = first + 1;
        break;
    }
    case ZOL_TOKEN_VARIABLE:
        code = ZolCompileTokens(interp, first, first->componentCount + 1, env);
        *endPtr = first + 1 + first->componentCount;
        break;
    default:
        ZolPanic("CompileSubExpr: unexpected token type %d\n", first->type);
    }
    return code;
}

/*
 * ------------------------------------------------------------------------
 * Operators.
 * ------------------------------------------------------------------------
 */

/*
 * Begins an operator node: fills its frame and emits what comes before
 * its first operand.  Answers the code.
 */
static int BeginOperator(ExprFrame *frame, Zol_Token *sub,
                         ExprCompileState *state, CompileEnv *env)
{
    Zol_Token *op = sub + 1;
    frame->token = sub;
    frame->step = 0;
    frame->depth = env->currStackDepth;
    if (op->type != ZOL_TOKEN_OPERATOR) {
        frame->kind = NODE_NESTED;
        frame->next = op;
        return ZOL_OK;
    }
    frame->next = op + 1;
    int row = LookUpOperator(op);
    frame->row = row;
    if (row < 0) {
        /* A function call. */
        frame->kind = NODE_CALL;
        std::string name(op->start, static_cast<size_t>(op->size));
        Zol_HashEntry *entry =
            Zol_FindHashEntry(&state->interp->mathFunctions, name.c_str());
        if (entry == NULL) {
            /* The result may still hold an earlier text (a caller's, or an
             * earlier failure's): the message replaces it. */
            Zol_ResetResult(state->interp);
            Zol_AppendResult(state->interp, "unknown math function \"",
                             name.c_str(), "\"", static_cast<char *>(NULL));
            return ZOL_ERROR;
        }
        MathFunc *func = static_cast<MathFunc *>(Zol_GetHashValue(entry));
        frame->row = func->builtinIndex;
        frame->numArgs = func->numArgs;
        if (func->builtinIndex < 0) {
            EmitLiteral(env, op->start, op->size);
        }
        return ZOL_OK;
    }
    switch (row) {
    case OP_PLUS:
    case OP_MINUS:
        frame->kind = NODE_ADDITIVE;
        break;
    case OP_LAND:
    case OP_LOR:
        frame->kind = NODE_LOGICAL;
        break;
    case OP_QUESTY:
        frame->kind = NODE_TERNARY;
        break;
    default:
        if (operatorTable[row].numOperands == 0) {
            ZolPanic("CompileSubExpr: unexpected operator %d requiring "
                     "special treatment\n",
                     row);
        }
        frame->kind = NODE_FIXED;
        break;
    }
    return ZOL_OK;
}

/*
 * Goes on with an operator after its latest operand (or at its start):
 * emits what follows that operand and answers, in `*childPtr`, the next
 * operand to compile, or NULL when the operator is complete.
 */
static int ContinueOperator(ExprFrame *frame, ExprCompileState *state,
                            CompileEnv *env, Zol_Token **childPtr)
{
    Zol_Token *end = EndOf(frame->token);
    *childPtr = NULL;
    int step = frame->step++;

    switch (frame->kind) {
    case NODE_NESTED:
        if (step == 0) {
            *childPtr = frame->next;
        }
        return ZOL_OK;

    case NODE_FIXED: {
        const ExprOperatorInfo *info = &operatorTable[frame->row];
        if (step < info->numOperands) {
            *childPtr = frame->next;
            return ZOL_OK;
        }
        ZolEmitInst(env, info->instruction);
        state->hasOperators = 1;
        return ZOL_OK;
    }

    case NODE_ADDITIVE:
        if (step == 0) {
            *childPtr = frame->next;
            return ZOL_OK;
        }
        if (step == 1 && frame->next != end) {
            *childPtr = frame->next;
            return ZOL_OK;
        }
        if (step == 1) {
            ZolEmitInst(env, frame->row == OP_PLUS ? INST_UPLUS : INST_UMINUS);
        } else {
            ZolEmitInst(env, frame->row == OP_PLUS ? INST_ADD : INST_SUB);
        }
        state->hasOperators = 1;
        return ZOL_OK;

    case NODE_LOGICAL: {
        bool isAnd = frame->row == OP_LAND;
        if (step == 0) {
            *childPtr = frame->next;
            return ZOL_OK;
        }
        if (step == 1) {
            /* The left operand becomes 0 or 1; then, unless it decides
             * the answer alone, the right operand is computed. */
            ForwardJump toOne, toEnd;
            ZolEmitJumpPlaceholder(env, ZOL_JUMP_TRUE, &toOne);
            ZolEmitPush(env, ZolEnterLiteral(env, "0", 1, 0));
            ZolEmitJumpPlaceholder(env, ZOL_JUMP_ALWAYS, &toEnd);
            FixShortJump(env, &toOne);
            env->currStackDepth = frame->depth;
            ZolEmitPush(env, ZolEnterLiteral(env, "1", 1, 0));
            FixShortJump(env, &toEnd);
            ZolEmitInst(env, INST_DUP);
            ZolEmitJumpPlaceholder(env, isAnd ? ZOL_JUMP_FALSE : ZOL_JUMP_TRUE,
                                   &frame->first);
            *childPtr = frame->next;
            return ZOL_OK;
        }
        ZolEmitInst(env, isAnd ? INST_LAND : INST_LOR);
        (void)ZolFixupForwardJump(
            env, &frame->first,
            ZolCurrentCodeOffset(env) - frame->first.codeOffset, 127);
        env->currStackDepth = frame->depth + 1;
        state->hasOperators = 1;
        return ZOL_OK;
    }

    case NODE_TERNARY:
        if (step == 0) {
            *childPtr = frame->next;
            return ZOL_OK;
        }
        if (step == 1) {
            ZolEmitJumpPlaceholder(env, ZOL_JUMP_FALSE, &frame->first);
            state->hasOperators = 0;
            *childPtr = frame->next;
            return ZOL_OK;
        }
        if (step == 2) {
            if (!state->hasOperators) {
                ZolEmitInst(env, INST_TRY_CVT_TO_NUMERIC);
            }
            ZolEmitJumpPlaceholder(env, ZOL_JUMP_ALWAYS, &frame->second);
            env->currStackDepth = frame->depth;
            frame->elseOffset = ZolCurrentCodeOffset(env);
            state->hasOperators = 0;
            *childPtr = frame->next;
            return ZOL_OK;
        }
        {
            if (!state->hasOperators) {
                ZolEmitInst(env, INST_TRY_CVT_TO_NUMERIC);
            }
            int widened = ZolFixupForwardJump(
                env, &frame->second,
                ZolCurrentCodeOffset(env) - frame->second.codeOffset, 127);
            int distance = frame->elseOffset - frame->first.codeOffset;
            if (widened) {
                distance += 3; /* the else-part moved */
            }
            (void)ZolFixupForwardJump(env, &frame->first, distance, 127);
            env->currStackDepth = frame->depth + 1;
            state->hasOperators = 1;
            return ZOL_OK;
        }

    case NODE_CALL:
        if (step < frame->numArgs) {
            if (frame->next >= end) {
                return SetResultMessage(state->interp,
                                        "too few arguments for math function");
            }
            *childPtr = frame->next;
            return ZOL_OK;
        }
        if (frame->next < end) {
            return SetResultMessage(state->interp,
                                    "too many arguments for math function");
        }
        if (frame->row >= 0) {
            EmitBuiltinCall(env, frame->row, frame->numArgs);
        } else {
            ZolEmitInst1(env, INST_CALL_FUNC1, frame->numArgs + 1);
        }
        return ZOL_OK;

    default:
        ZolPanic("CompileSubExpr: bad node kind %d\n", frame->kind);
    }
}

/*
 * Compiles a sub-expression and everything in it.  The operators whose
 * operands are being compiled wait on the frame stack; an operand that
 * is not an operator is compiled at once and hands its end to the
 * operator waiting for it.
 */
static int CompileSubExpr(Zol_Token *root, ExprCompileState *state,
                          CompileEnv *env)
{
    FrameStack stack;
    stack.frames = stack.inlineFrames;
    stack.count = 0;
    stack.capacity = INLINE_FRAMES;
    int entryDepth = env->currStackDepth;
    int code = ZOL_OK;
    Zol_Token *node = root;

    for (;;) {
        /* Start the node: an operator goes on the frame stack and names
         * its first operand; an operand is compiled at once. */
        if (node->type != ZOL_TOKEN_SUB_EXPR) {
            ZolPanic("CompileSubExpr: token type %d not ZOL_TOKEN_SUB_EXPR\n",
                     node->type);
        }
        Zol_Token *child = NULL;
        Zol_Token *end = NULL;
        bool operandDone = false;
        if (node->componentCount > 0 &&
            (node[1].type == ZOL_TOKEN_OPERATOR ||
             node[1].type == ZOL_TOKEN_SUB_EXPR)) {
            ExprFrame *frame = PushFrame(&stack);
            code = BeginOperator(frame, node, state, env);
            if (code == ZOL_OK) {
                code = ContinueOperator(frame, state, env, &child);
            }
        } else {
            code = CompileOperand(node, state, env, &end);
            if (code == ZOL_OK && end != EndOf(node)) {
                code = ReportExprSyntaxError(state);
            }
            operandDone = true;
        }

        /* While the latest node is complete, hand its end to the operator
         * waiting for it, which then names its next operand or is
         * complete itself. */
        while (code == ZOL_OK && child == NULL) {
            if (!operandDone) {
                ExprFrame *done = &stack.frames[stack.count - 1];
                end = EndOf(done->token);
                if (done->next != end) {
                    code = ReportExprSyntaxError(state);
                    break;
                }
                stack.count--;
            }
            operandDone = false;
            if (stack.count == 0) {
                break;
            }
            ExprFrame *waiting = &stack.frames[stack.count - 1];
            waiting->next = end;
            code = ContinueOperator(waiting, state, env, &child);
        }
        if (code != ZOL_OK || child == NULL) {
            break;
        }
        if (child >= EndOf(stack.frames[stack.count - 1].token)) {
            code = ReportExprSyntaxError(state); /* an operand is missing */
            break;
        }
        node = child;
    }

    if (stack.frames != stack.inlineFrames) {
        Zol_FreeMemory(stack.frames);
    }
    if (code != ZOL_OK) {
        env->currStackDepth = entryDepth + 1;
    }
    return code;
}

/*
 * ------------------------------------------------------------------------
 * The entry point.
 * ------------------------------------------------------------------------
 */

int ZolCompileExprText(Zol_Interp *interp, const char *text, int length,
                       CompileEnv *env)
{
    if (text == NULL) {
        text = "";
        length = 0;
    } else if (length < 0) {
        length = static_cast<int>(std::strlen(text));
    }
    if (!operatorTableBuilt) {
        BuildOperatorTable();
    }

    ExprCompileState state;
    Zol_Parse parse;
    state.interp = interp;
    state.parse = &parse;
    state.expr = text;
    state.lastChar = text + length;
    state.hasOperators = 0;

    int code = Zol_ParseExpression(interp, text, length, &parse);
    if (code != ZOL_OK) {
        return code;
    }
    code = CompileSubExpr(parse.tokens, &state, env);
    if (code == ZOL_OK) {
        if (!state.hasOperators) {
            ZolEmitInst(env, INST_TRY_CVT_TO_NUMERIC);
        }
        interp->termOffset = length;
    }
    Zol_FreeParse(&parse);
    return code;
}
