/*
 * mathfunc.cpp --
 *
 *	The math functions of expressions.  Twenty-six are built in: the
 *	expression compiler emits callBuiltinFunc1 with a row of the table
 *	below, and the row's procedure takes its arguments from the
 *	evaluation stack and pushes its result there.  Functions registered
 *	with Zol_CreateMathFunc are called by name through callFunc1, their
 *	arguments converted to the declared types.
 *
 *	The platform's math library reports domain and range errors through
 *	errno, which is cleared before every library call; a result counts
 *	only when errno is still clear and the value is finite.  The
 *	floating-point error report used by the whole expression machinery
 *	lives here too.
 */

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "compile/expr.h"
#include "core/interp.h"
#include "core/number.h"
#include "core/obj.h"
#include "platform/platform.h"

/*
 * ------------------------------------------------------------------------
 * The floating-point error report.
 * ------------------------------------------------------------------------
 */

/*
 * Reports a failed floating-point computation from errno and the value it
 * gave.  A range error is an overflow when the value is beyond the normal
 * doubles' range and an underflow when it is below it: the library flags
 * results that became subnormal as well as those that reached zero, and
 * both are too small, not too large.
 */
void ZolSetFloatErrorResult(Zol_Interp *interp, double value)
{
    int error = errno;
    if (interp == NULL) {
        return;
    }
    const char *kind;
    const char *message;
    char unknown[64];
    if (error == EDOM || std::isnan(value)) {
        kind = "DOMAIN";
        message = "domain error: argument not in valid range";
    } else if (error == ERANGE || std::fabs(value) > DBL_MAX) {
        if (std::fabs(value) < DBL_MIN) {
            kind = "UNDERFLOW";
            message = "floating-point value too small to represent";
        } else {
            kind = "OVERFLOW";
            message = "floating-point value too large to represent";
        }
    } else {
        kind = "UNKNOWN";
        std::snprintf(unknown, sizeof(unknown),
                      "unknown floating-point error, errno = %d", error);
        message = unknown;
    }
    Zol_ResetResult(interp);
    Zol_AppendResult(interp, message, static_cast<char *>(NULL));
    Zol_SetErrorCode(interp, "ARITH", kind, message, static_cast<char *>(NULL));
}

/*
 * ------------------------------------------------------------------------
 * Calls in progress.
 * ------------------------------------------------------------------------
 */

static Zol_ThreadDataKey mathCallsKey;

static inline int *MathCallCount(void)
{
    return static_cast<int *>(Zol_GetThreadBlock(&mathCallsKey, sizeof(int)));
}

int ZolMathCallsActive(void)
{
    return *MathCallCount();
}

void ZolEnterMathCall(void)
{
    (*MathCallCount())++;
}

void ZolLeaveMathCall(void)
{
    (*MathCallCount())--;
}

/*
 * ------------------------------------------------------------------------
 * Arguments and results on the stack.
 * ------------------------------------------------------------------------
 */

static inline bool IsFinite(double value)
{
    return value >= -DBL_MAX && value <= DBL_MAX;
}

/*
 * Makes a math function's argument numeric: a value of a numeric type as
 * it is, else its string read as an integer when it looks like one (a
 * wide integer: nothing is narrowed here) or as a double.  With an
 * interpreter a failure leaves its message.
 */
static int ConvertMathArgument(Zol_Interp *interp, Zol_Obj *value)
{
    if (value->type == &zolIntType || value->type == &zolWideIntType ||
        value->type == &zolDoubleType) {
        return ZOL_OK;
    }
    int length;
    const char *string = Zol_GetStringFromObj(value, &length);
    int code;
    if (ZolSeemsInteger(string, length)) {
        Zol_WideInt wide;
        code = Zol_GetWideIntFromObj(NULL, value, &wide);
    } else {
        double number;
        code = Zol_GetDoubleFromObj(NULL, value, &number);
    }
    if (code != ZOL_OK && interp != NULL) {
        Zol_ResetResult(interp);
        Zol_AppendResult(interp,
                         ZolNoteBadOctal(NULL, string)
                             ? "argument to math function was an invalid "
                               "octal number"
                             : "argument to math function didn't have "
                               "numeric value",
                         static_cast<char *>(NULL));
    }
    return code;
}

/* A converted argument as a double. */
static inline double ArgumentAsDouble(const Zol_Obj *value)
{
    if (value->type == &zolIntType) {
        return value->internal.longValue;
    }
    if (value->type == &zolWideIntType) {
        return static_cast<double>(value->internal.wideValue);
    }
    return value->internal.doubleValue;
}

/* Pops and releases `count` values. */
static inline void PopValues(EvalStack *stack, int count)
{
    for (int i = 0; i < count; i++) {
        Zol_DecrRefCount(stack->slots[stack->top--]);
    }
}

/* Pops `count` arguments and pushes the result in their place. */
static inline void ReplaceArguments(EvalStack *stack, int count,
                                    Zol_Obj *result)
{
    PopValues(stack, count);
    stack->slots[++stack->top] = result;
    Zol_IncrRefCount(result);
}

static int IntegerOverflow(Zol_Interp *interp)
{
    Zol_ResetResult(interp);
    Zol_AppendResult(interp, ZOL_INTEGER_TOO_LARGE, static_cast<char *>(NULL));
    Zol_SetErrorCode(interp, "ARITH", "IOVERFLOW", ZOL_INTEGER_TOO_LARGE,
                     static_cast<char *>(NULL));
    return ZOL_ERROR;
}

/* Fails with the floating-point report for a result that is not finite. */
static int FloatError(Zol_Interp *interp, double value)
{
    ZolSetFloatErrorResult(interp, value);
    return ZOL_ERROR;
}

/*
 * ------------------------------------------------------------------------
 * The library functions.
 * ------------------------------------------------------------------------
 */

/* The client data of the library wrappers: the function to call. */
struct UnaryFunction {
    double (*function)(double);
};
struct BinaryFunction {
    double (*function)(double, double);
};

/* The library's functions, called through these so that errno is set as
 * the library sets it. */
static double Acos(double x) { return std::acos(x); }
static double Asin(double x) { return std::asin(x); }
static double Atan(double x) { return std::atan(x); }
static double Atan2(double y, double x) { return std::atan2(y, x); }
static double Ceil(double x) { return std::ceil(x); }
static double Cos(double x) { return std::cos(x); }
static double Cosh(double x) { return std::cosh(x); }
static double Exp(double x) { return std::exp(x); }
static double Floor(double x) { return std::floor(x); }
static double Fmod(double x, double y) { return std::fmod(x, y); }
static double Hypot(double x, double y) { return std::hypot(x, y); }
static double Log(double x) { return std::log(x); }
static double Log10(double x) { return std::log10(x); }
static double Pow(double x, double y) { return std::pow(x, y); }
static double Sin(double x) { return std::sin(x); }
static double Sinh(double x) { return std::sinh(x); }
static double Sqrt(double x) { return std::sqrt(x); }
static double Tan(double x) { return std::tan(x); }
static double Tanh(double x) { return std::tanh(x); }

static const UnaryFunction acosFunction = {Acos};
static const UnaryFunction asinFunction = {Asin};
static const UnaryFunction atanFunction = {Atan};
static const BinaryFunction atan2Function = {Atan2};
static const UnaryFunction ceilFunction = {Ceil};
static const UnaryFunction cosFunction = {Cos};
static const UnaryFunction coshFunction = {Cosh};
static const UnaryFunction expFunction = {Exp};
static const UnaryFunction floorFunction = {Floor};
static const BinaryFunction fmodFunction = {Fmod};
static const BinaryFunction hypotFunction = {Hypot};
static const UnaryFunction logFunction = {Log};
static const UnaryFunction log10Function = {Log10};
static const BinaryFunction powFunction = {Pow};
static const UnaryFunction sinFunction = {Sin};
static const UnaryFunction sinhFunction = {Sinh};
static const UnaryFunction sqrtFunction = {Sqrt};
static const UnaryFunction tanFunction = {Tan};
static const UnaryFunction tanhFunction = {Tanh};

/* The library's answer, when errno stayed clear and it is finite; else
 * the floating-point report. */
static int PushLibraryResult(Zol_Interp *interp, EvalStack *stack,
                             int argCount, double result)
{
    if (errno != 0 || !IsFinite(result)) {
        FloatError(interp, result);
        PopValues(stack, argCount);
        return ZOL_ERROR;
    }
    ReplaceArguments(stack, argCount, Zol_NewDoubleObj(result));
    return ZOL_OK;
}

static int CallUnaryMathFunction(Zol_Interp *interp, EvalStack *stack,
                                 Zol_ClientData clientData)
{
    Zol_Obj *x = stack->slots[stack->top];
    if (ConvertMathArgument(interp, x) != ZOL_OK) {
        PopValues(stack, 1);
        return ZOL_ERROR;
    }
    const UnaryFunction *function =
        static_cast<const UnaryFunction *>(clientData);
    errno = 0;
    double result = function->function(ArgumentAsDouble(x));
    return PushLibraryResult(interp, stack, 1, result);
}

static int CallBinaryMathFunction(Zol_Interp *interp, EvalStack *stack,
                                  Zol_ClientData clientData)
{
    Zol_Obj *x = stack->slots[stack->top - 1];
    Zol_Obj *y = stack->slots[stack->top];
    if (ConvertMathArgument(interp, x) != ZOL_OK ||
        ConvertMathArgument(interp, y) != ZOL_OK) {
        PopValues(stack, 2);
        return ZOL_ERROR;
    }
    const BinaryFunction *function =
        static_cast<const BinaryFunction *>(clientData);
    errno = 0;
    double result =
        function->function(ArgumentAsDouble(x), ArgumentAsDouble(y));
    return PushLibraryResult(interp, stack, 2, result);
}

/*
 * ------------------------------------------------------------------------
 * The other built-in functions.
 * ------------------------------------------------------------------------
 */

static int BuiltinAbs(Zol_Interp *interp, EvalStack *stack, Zol_ClientData)
{
    Zol_Obj *x = stack->slots[stack->top];
    if (ConvertMathArgument(interp, x) != ZOL_OK) {
        PopValues(stack, 1);
        return ZOL_ERROR;
    }
    Zol_Obj *result;
    if (x->type == &zolIntType) {
        int32_t value = x->internal.longValue;
        if (value == INT32_MIN) {
            PopValues(stack, 1);
            return IntegerOverflow(interp);
        }
        result = Zol_NewLongObj(value < 0 ? -value : value);
    } else if (x->type == &zolWideIntType) {
        Zol_WideInt value = x->internal.wideValue;
        if (value == INT64_MIN) {
            PopValues(stack, 1);
            return IntegerOverflow(interp);
        }
        result = Zol_NewWideIntObj(value < 0 ? -value : value);
    } else {
        double value = std::fabs(x->internal.doubleValue);
        if (!IsFinite(value)) {
            errno = 0;
            PopValues(stack, 1);
            return FloatError(interp, value);
        }
        result = Zol_NewDoubleObj(value);
    }
    ReplaceArguments(stack, 1, result);
    return ZOL_OK;
}

static int BuiltinDouble(Zol_Interp *interp, EvalStack *stack, Zol_ClientData)
{
    Zol_Obj *x = stack->slots[stack->top];
    if (ConvertMathArgument(interp, x) != ZOL_OK) {
        PopValues(stack, 1);
        return ZOL_ERROR;
    }
    ReplaceArguments(stack, 1, Zol_NewDoubleObj(ArgumentAsDouble(x)));
    return ZOL_OK;
}

/*
 * int(): the low 32 bits of an integer; a double truncated toward zero
 * when the result fits 32 bits (so int(2147483647.9) is 2147483647), else
 * the integer overflow.
 */
static int BuiltinInt(Zol_Interp *interp, EvalStack *stack, Zol_ClientData)
{
    Zol_Obj *x = stack->slots[stack->top];
    if (ConvertMathArgument(interp, x) != ZOL_OK) {
        PopValues(stack, 1);
        return ZOL_ERROR;
    }
    int32_t result;
    if (x->type == &zolIntType) {
        result = x->internal.longValue;
    } else if (x->type == &zolWideIntType) {
        result = static_cast<int32_t>(
            static_cast<uint32_t>(static_cast<uint64_t>(x->internal.wideValue)));
    } else {
        double value = x->internal.doubleValue;
        if (!(value > -2147483649.0 && value < 2147483648.0)) {
            PopValues(stack, 1);
            return IntegerOverflow(interp);
        }
        result = static_cast<int32_t>(value);
    }
    ReplaceArguments(stack, 1, Zol_NewLongObj(result));
    return ZOL_OK;
}

/* wide(): a double must lie in -2^63 <= x < 2^63. */
static int BuiltinWide(Zol_Interp *interp, EvalStack *stack, Zol_ClientData)
{
    Zol_Obj *x = stack->slots[stack->top];
    if (ConvertMathArgument(interp, x) != ZOL_OK) {
        PopValues(stack, 1);
        return ZOL_ERROR;
    }
    Zol_WideInt result;
    if (x->type == &zolIntType) {
        result = x->internal.longValue;
    } else if (x->type == &zolWideIntType) {
        result = x->internal.wideValue;
    } else {
        double value = x->internal.doubleValue;
        if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) {
            PopValues(stack, 1);
            return IntegerOverflow(interp);
        }
        result = static_cast<Zol_WideInt>(value);
    }
    ReplaceArguments(stack, 1, Zol_NewWideIntObj(result));
    return ZOL_OK;
}

/* round(): halves away from zero; a double whose rounding does not fit
 * 32 bits, or that is not a number, is the integer overflow. */
static int BuiltinRound(Zol_Interp *interp, EvalStack *stack, Zol_ClientData)
{
    Zol_Obj *x = stack->slots[stack->top];
    if (ConvertMathArgument(interp, x) != ZOL_OK) {
        PopValues(stack, 1);
        return ZOL_ERROR;
    }
    Zol_Obj *result;
    if (x->type == &zolIntType) {
        result = Zol_NewLongObj(x->internal.longValue);
    } else if (x->type == &zolWideIntType) {
        result = Zol_NewWideIntObj(x->internal.wideValue);
    } else {
        double value = x->internal.doubleValue;
        double rounded;
        if (value >= 0.0) {
            if (value >= 2147483647.5) {
                PopValues(stack, 1);
                return IntegerOverflow(interp);
            }
            rounded = std::trunc(value + 0.5);
        } else if (value < 0.0) {
            if (value <= -2147483648.5) {
                PopValues(stack, 1);
                return IntegerOverflow(interp);
            }
            rounded = std::trunc(value - 0.5);
        } else {
            PopValues(stack, 1); /* not a number */
            return IntegerOverflow(interp);
        }
        result = Zol_NewLongObj(static_cast<int32_t>(rounded));
    }
    ReplaceArguments(stack, 1, result);
    return ZOL_OK;
}

/*
 * rand() and srand(): the minimal standard generator of Park and Miller,
 * x' = 16807 x mod (2^31 - 1), computed by Schrage's method so that no
 * product leaves 32 bits.  Each interpreter has its own seed, taken from
 * the clock on the first rand() unless srand() gave one.
 */
#define RAND_IA 16807
#define RAND_IM 2147483647
#define RAND_IQ 127773
#define RAND_IR 2836
#define RAND_MASK 123459876

/* A seed of 0 or 2^31 - 1 would stay fixed; it is mixed instead. */
static inline int32_t UsableSeed(int32_t seed)
{
    seed &= 0x7FFFFFFF;
    if (seed == 0 || seed == 0x7FFFFFFF) {
        seed ^= RAND_MASK;
    }
    return seed;
}

/* The clock in microseconds (truncated to 32 bits) and in seconds. */
static int32_t ClockSeed(void)
{
    uint32_t clicks = static_cast<uint32_t>(ZolpClockClicks());
    uint32_t seconds = static_cast<uint32_t>(ZolpClockSeconds());
    return static_cast<int32_t>(clicks + 4096u * seconds);
}

static int BuiltinRand(Zol_Interp *interp, EvalStack *stack, Zol_ClientData)
{
    if (!(interp->flags & ZOL_RAND_SEED_INITIALIZED)) {
        interp->flags |= ZOL_RAND_SEED_INITIALIZED;
        interp->randSeed = UsableSeed(ClockSeed());
    }
    int32_t seed = interp->randSeed;
    int32_t quotient = seed / RAND_IQ;
    seed = RAND_IA * (seed - quotient * RAND_IQ) - RAND_IR * quotient;
    if (seed < 0) {
        seed += RAND_IM;
    }
    interp->randSeed = seed;
    Zol_Obj *result = Zol_NewDoubleObj(seed * (1.0 / RAND_IM));
    stack->slots[++stack->top] = result;
    Zol_IncrRefCount(result);
    return ZOL_OK;
}

static int BuiltinSrand(Zol_Interp *interp, EvalStack *stack,
                        Zol_ClientData clientData)
{
    Zol_Obj *x = stack->slots[stack->top];
    if (ConvertMathArgument(interp, x) != ZOL_OK) {
        PopValues(stack, 1);
        return ZOL_ERROR;
    }
    uint32_t bits;
    if (x->type == &zolIntType) {
        bits = static_cast<uint32_t>(x->internal.longValue);
    } else if (x->type == &zolWideIntType) {
        bits = static_cast<uint32_t>(
            static_cast<uint64_t>(x->internal.wideValue));
    } else {
        Zol_ResetResult(interp);
        Zol_AppendResult(interp,
                         "can't use floating-point value as argument to srand",
                         static_cast<char *>(NULL));
        PopValues(stack, 1);
        return ZOL_ERROR;
    }
    interp->randSeed = UsableSeed(static_cast<int32_t>(bits & 0x7FFFFFFFu));
    interp->flags |= ZOL_RAND_SEED_INITIALIZED;
    PopValues(stack, 1);
    return BuiltinRand(interp, stack, clientData);
}

/*
 * ------------------------------------------------------------------------
 * The table.
 * ------------------------------------------------------------------------
 */

#define D ZOL_DOUBLE
#define E ZOL_EITHER
#define I ZOL_INT

const MathFunctionDef zolBuiltinFuncTable[] = {
    {"acos", 1, {D}, CallUnaryMathFunction, const_cast<UnaryFunction *>(&acosFunction)},
    {"asin", 1, {D}, CallUnaryMathFunction, const_cast<UnaryFunction *>(&asinFunction)},
    {"atan", 1, {D}, CallUnaryMathFunction, const_cast<UnaryFunction *>(&atanFunction)},
    {"atan2", 2, {D, D}, CallBinaryMathFunction, const_cast<BinaryFunction *>(&atan2Function)},
    {"ceil", 1, {D}, CallUnaryMathFunction, const_cast<UnaryFunction *>(&ceilFunction)},
    {"cos", 1, {D}, CallUnaryMathFunction, const_cast<UnaryFunction *>(&cosFunction)},
    {"cosh", 1, {D}, CallUnaryMathFunction, const_cast<UnaryFunction *>(&coshFunction)},
    {"exp", 1, {D}, CallUnaryMathFunction, const_cast<UnaryFunction *>(&expFunction)},
    {"floor", 1, {D}, CallUnaryMathFunction, const_cast<UnaryFunction *>(&floorFunction)},
    {"fmod", 2, {D, D}, CallBinaryMathFunction, const_cast<BinaryFunction *>(&fmodFunction)},
    {"hypot", 2, {D, D}, CallBinaryMathFunction, const_cast<BinaryFunction *>(&hypotFunction)},
    {"log", 1, {D}, CallUnaryMathFunction, const_cast<UnaryFunction *>(&logFunction)},
    {"log10", 1, {D}, CallUnaryMathFunction, const_cast<UnaryFunction *>(&log10Function)},
    {"pow", 2, {D, D}, CallBinaryMathFunction, const_cast<BinaryFunction *>(&powFunction)},
    {"sin", 1, {D}, CallUnaryMathFunction, const_cast<UnaryFunction *>(&sinFunction)},
    {"sinh", 1, {D}, CallUnaryMathFunction, const_cast<UnaryFunction *>(&sinhFunction)},
    {"sqrt", 1, {D}, CallUnaryMathFunction, const_cast<UnaryFunction *>(&sqrtFunction)},
    {"tan", 1, {D}, CallUnaryMathFunction, const_cast<UnaryFunction *>(&tanFunction)},
    {"tanh", 1, {D}, CallUnaryMathFunction, const_cast<UnaryFunction *>(&tanhFunction)},
    {"abs", 1, {E}, BuiltinAbs, NULL},
    {"double", 1, {E}, BuiltinDouble, NULL},
    {"int", 1, {E}, BuiltinInt, NULL},
    {"rand", 0, {}, BuiltinRand, NULL},
    {"round", 1, {E}, BuiltinRound, NULL},
    {"srand", 1, {I}, BuiltinSrand, NULL},
    {"wide", 1, {E}, BuiltinWide, NULL},
    {NULL, 0, {}, NULL, NULL},
};

#undef D
#undef E
#undef I

/*
 * ------------------------------------------------------------------------
 * Registered functions.
 * ------------------------------------------------------------------------
 */

/*
 * A converted argument in the form its declared type asks for.  A double
 * given to an integer argument is truncated toward zero; one that does
 * not fit the integer is the integer overflow (answer 1).
 */
static int FillMathValue(Zol_Interp *interp, Zol_Obj *value,
                         Zol_ValueType declared, Zol_MathValue *arg)
{
    if (value->type == &zolIntType) {
        int32_t number = value->internal.longValue;
        if (declared == ZOL_DOUBLE) {
            arg->type = ZOL_DOUBLE;
            arg->doubleValue = number;
        } else if (declared == ZOL_WIDE_INT) {
            arg->type = ZOL_WIDE_INT;
            arg->wideValue = number;
        } else {
            arg->type = ZOL_INT;
            arg->intValue = number;
        }
    } else if (value->type == &zolWideIntType) {
        Zol_WideInt number = value->internal.wideValue;
        if (declared == ZOL_DOUBLE) {
            arg->type = ZOL_DOUBLE;
            arg->doubleValue = static_cast<double>(number);
        } else if (declared == ZOL_INT) {
            arg->type = ZOL_INT;
            arg->intValue = static_cast<int32_t>(
                static_cast<uint32_t>(static_cast<uint64_t>(number)));
        } else {
            arg->type = ZOL_WIDE_INT;
            arg->wideValue = number;
        }
    } else {
        double number = value->internal.doubleValue;
        if (declared == ZOL_INT) {
            if (!(number > -2147483649.0 && number < 2147483648.0)) {
                return IntegerOverflow(interp);
            }
            arg->type = ZOL_INT;
            arg->intValue = static_cast<int32_t>(number);
        } else if (declared == ZOL_WIDE_INT) {
            if (!(number >= -9223372036854775808.0 &&
                  number < 9223372036854775808.0)) {
                return IntegerOverflow(interp);
            }
            arg->type = ZOL_WIDE_INT;
            arg->wideValue = static_cast<Zol_WideInt>(number);
        } else {
            arg->type = ZOL_DOUBLE;
            arg->doubleValue = number;
        }
    }
    return ZOL_OK;
}

int ZolExprCallMathFunc(Zol_Interp *interp, EvalStack *stack, int objc,
                        Zol_Obj **objv)
{
    Zol_ResetResult(interp);
    const char *name = Zol_GetObjString(objv[0]);
    Zol_HashEntry *entry = Zol_FindHashEntry(&interp->mathFunctions, name);
    if (entry == NULL) {
        Zol_AppendResult(interp, "unknown math function \"", name, "\"",
                         static_cast<char *>(NULL));
        return ZOL_ERROR;
    }
    MathFunc *func = static_cast<MathFunc *>(Zol_GetHashValue(entry));
    if (func->numArgs != objc - 1) {
        ZolPanic("ExprCallMathFunc: expected number of args %d != actual "
                 "number %d",
                 func->numArgs, objc - 1);
    }

    Zol_MathValue args[ZOL_MAX_MATH_ARGS];
    for (int i = 0; i < func->numArgs; i++) {
        Zol_Obj *value = objv[i + 1];
        if (ConvertMathArgument(interp, value) != ZOL_OK ||
            FillMathValue(interp, value, func->argTypes[i], &args[i]) !=
                ZOL_OK) {
            return ZOL_ERROR;
        }
    }

    /* The procedure may run scripts on this stack: the words stay below
     * its top meanwhile, and the slot array is read again afterwards. */
    Zol_MathValue result;
    std::memset(&result, 0, sizeof(result));
    /* errno is cleared as for the library functions, so that a failure
     * the procedure reports through it is not mistaken for an older one. */
    errno = 0;
    ZolEnterMathCall();
    int code = func->proc(func->clientData, interp, args, &result);
    ZolLeaveMathCall();
    if (code != ZOL_OK) {
        return code;
    }

    Zol_Obj *made;
    if (result.type == ZOL_INT) {
        made = Zol_NewLongObj(result.intValue);
    } else if (result.type == ZOL_WIDE_INT) {
        made = Zol_NewWideIntObj(result.wideValue);
    } else {
        if (!IsFinite(result.doubleValue)) {
            return FloatError(interp, result.doubleValue);
        }
        made = Zol_NewDoubleObj(result.doubleValue);
    }
    ReplaceArguments(stack, objc, made);
    return ZOL_OK;
}
