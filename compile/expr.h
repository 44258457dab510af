/*
 * expr.h --
 *
 *	Expressions at run time and at compile time: the helpers behind the
 *	engine's operator instructions (the paths the dispatch loop does not
 *	take inline), the table of built-in math functions and the call of
 *	registered ones, the floating-point error report, and the operator
 *	table of the expression compiler.
 */

#ifndef ZOL_EXPR_H
#define ZOL_EXPR_H

#include "compile/execute.h"
#include "core/number.h"
#include "core/zol.h"

/*
 * ------------------------------------------------------------------------
 * Operator instructions.
 * ------------------------------------------------------------------------
 */

/*
 * The operator instructions' slow paths.  Each works on the interpreter's
 * evaluation stack record, whose top the engine has written back: a
 * binary operator takes its left operand from below the top and its right
 * operand from the top and leaves its result in the left operand's slot;
 * a unary one replaces the top.  On failure the message is in the result
 * and the operands stay on the stack for the engine's error processing.
 */
ZOL_INTERNAL int ZolExecBinaryOperator(Zol_Interp *interp, EvalStack *stack,
                                       int opcode);
ZOL_INTERNAL int ZolExecUnaryOperator(Zol_Interp *interp, EvalStack *stack,
                                      int opcode);

/* The operator name an instruction shows in operand messages. */
ZOL_INTERNAL const char *ZolOperatorName(int opcode);

/*
 * Puts an integer result in a stack slot: into the value itself when the
 * stack holds its only reference, else into a new value that replaces it.
 */
static inline void ZolStoreIntResult(Zol_Obj **slot, int32_t result)
{
    Zol_Obj *value = *slot;
    if (value->refCount <= 1) {
        Zol_SetLongObj(value, result);
    } else {
        Zol_Obj *made = Zol_NewLongObj(result);
        Zol_IncrRefCount(made);
        *slot = made;
        Zol_DecrRefCount(value);
    }
}

/* Negation, sums, differences and products that wrap as two's complement. */
static inline int32_t ZolWrapNeg32(int32_t a)
{
    return static_cast<int32_t>(0u - static_cast<uint32_t>(a));
}
static inline int32_t ZolWrapAdd32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) +
                                static_cast<uint32_t>(b));
}
static inline int32_t ZolWrapSub32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) -
                                static_cast<uint32_t>(b));
}
static inline int32_t ZolWrapMul32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) *
                                static_cast<uint32_t>(b));
}

/*
 * Quotient and remainder rounded toward minus infinity; the divisor is
 * not 0.  A negative divisor negates both operands first (with wrap), so
 * the divider never sees the one quotient that does not fit, the most
 * negative number over -1.
 */
static inline int32_t ZolFloorDiv32(int32_t a, int32_t b)
{
    if (b < 0) {
        a = ZolWrapNeg32(a);
        b = ZolWrapNeg32(b);
    }
    int32_t q = a / b;
    if (a % b < 0) {
        q--;
    }
    return q;
}
static inline int32_t ZolFloorMod32(int32_t a, int32_t b)
{
    bool negative = b < 0;
    if (negative) {
        a = ZolWrapNeg32(a);
        b = ZolWrapNeg32(b);
    }
    int32_t r = a % b;
    if (r < 0) {
        r = ZolWrapAdd32(r, b);
    }
    return negative ? ZolWrapNeg32(r) : r;
}

/* Shifts: the count taken modulo 32, the right shift arithmetic. */
static inline int32_t ZolShiftLeft32(int32_t a, uint32_t count)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) << (count & 31u));
}
static inline int32_t ZolShiftRight32(int32_t a, uint32_t count)
{
    return a >> (count & 31u);
}

/*
 * ------------------------------------------------------------------------
 * Math functions.
 * ------------------------------------------------------------------------
 */

/* A built-in math function's procedure: pops its arguments from the
 * evaluation stack and pushes its result; on failure the arguments are
 * popped, nothing is pushed and the message is in the result. */
typedef int(ZolBuiltinMathProc)(Zol_Interp *interp, EvalStack *stack,
                                Zol_ClientData clientData);

/* One row of the built-in table.  Argument types: 0 int, 1 double,
 * 2 either, 3 wide. */
struct MathFunctionDef {
    const char *name;
    int32_t numArgs;
    int32_t argTypes[ZOL_MAX_MATH_ARGS];
    ZolBuiltinMathProc *proc;
    Zol_ClientData clientData;
};

/* The built-in math functions, in the fixed order whose row numbers are
 * the operands of callBuiltinFunc1, then a row whose name is NULL. */
#define ZOL_BUILTIN_FUNC_COUNT 26
ZOL_INTERNAL extern const MathFunctionDef zolBuiltinFuncTable[];

/*
 * Calls a math function registered by name: `objv[0]` is its name and the
 * others, `objc - 1` of them, its arguments, all on top of the stack.  On
 * success they are replaced by the result; on failure they stay.
 */
ZOL_INTERNAL int ZolExprCallMathFunc(Zol_Interp *interp, EvalStack *stack,
                                     int objc, Zol_Obj **objv);

/* The current thread's count of math function calls in progress, and the
 * steps the engine takes around each built-in call. */
ZOL_INTERNAL int ZolMathCallsActive(void);
ZOL_INTERNAL void ZolEnterMathCall(void);
ZOL_INTERNAL void ZolLeaveMathCall(void);

/* ZolSetFloatErrorResult (declared in core/number.h) lives with the math
 * functions. */

/*
 * ------------------------------------------------------------------------
 * The expression compiler.
 * ------------------------------------------------------------------------
 */

/* Deletes the process-wide operator table (at finalisation). */
ZOL_INTERNAL void ZolFreeOperatorTable(void);

#endif
