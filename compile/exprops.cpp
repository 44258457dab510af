/*
 * exprops.cpp --
 *
 *	The operator instructions of expressions, for every case the
 *	engine's dispatch loop does not compute inline (it does two 32-bit
 *	integers itself).  Operands are "int" (32-bit), "wideInt" (64-bit),
 *	"double" values or strings, made numeric by one of three conversions:
 *	for arithmetic, for truth values and for the integer-only operators.
 *
 *	Integer arithmetic wraps at its width and is 64-bit only when an
 *	operand already is a wide integer; division and remainder round
 *	toward minus infinity.  All wrapping, negation and shifting goes
 *	through unsigned types, and the divider never sees the most negative
 *	number over -1.  A result is written into its left (or only) operand
 *	when the stack holds the operand's only reference, so chains of
 *	operators on temporaries make no new values.
 */

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "compile/bytecode.h"
#include "compile/expr.h"
#include "core/interp.h"
#include "core/number.h"
#include "core/obj.h"

/*
 * ------------------------------------------------------------------------
 * Names and messages.
 * ------------------------------------------------------------------------
 */

const char *ZolOperatorName(int opcode)
{
    switch (opcode) {
    case INST_LOR: return "||";
    case INST_LAND: return "&&";
    case INST_BITOR: return "|";
    case INST_BITXOR: return "^";
    case INST_BITAND: return "&";
    case INST_EQ: return "==";
    case INST_NEQ: return "!=";
    case INST_LT: return "<";
    case INST_GT: return ">";
    case INST_LE: return "<=";
    case INST_GE: return ">=";
    case INST_LSHIFT: return "<<";
    case INST_RSHIFT: return ">>";
    case INST_ADD: case INST_UPLUS: return "+";
    case INST_SUB: case INST_UMINUS: return "-";
    case INST_MULT: return "*";
    case INST_DIV: return "/";
    case INST_MOD: return "%";
    case INST_BITNOT: return "~";
    case INST_NOT: return "!";
    case INST_CALL_BUILTIN_FUNC1: return "BUILTIN FUNCTION";
    case INST_CALL_FUNC1: return "FUNCTION";
    default: return "";
    }
}

/*
 * The message of an operand the operator cannot use: empty, an invalid
 * octal number, a floating-point value, or anything else.  errorCode is
 * left alone.
 */
static int ReportBadOperand(Zol_Interp *interp, int opcode, Zol_Obj *value)
{
    const char *kind;
    if (value->bytes == NULL || value->length == 0) {
        kind = "empty string";
    } else {
        double number;
        if (value->type == &zolDoubleType ||
            Zol_GetDoubleFromString(NULL, value->bytes, &number) == ZOL_OK) {
            kind = ZolNoteBadOctal(NULL, value->bytes) ? "invalid octal number"
                                                       : "floating-point value";
        } else {
            kind = "non-numeric string";
        }
    }
    Zol_ResetResult(interp);
    Zol_AppendResult(interp, "can't use ", kind, " as operand of \"",
                     ZolOperatorName(opcode), "\"", static_cast<char *>(NULL));
    return ZOL_ERROR;
}

static int DivideByZero(Zol_Interp *interp)
{
    Zol_ResetResult(interp);
    Zol_AppendResult(interp, "divide by zero", static_cast<char *>(NULL));
    Zol_SetErrorCode(interp, "ARITH", "DIVZERO", "divide by zero",
                     static_cast<char *>(NULL));
    return ZOL_ERROR;
}

/* A double result that is not a number or beyond the finite doubles.  The
 * operators themselves never set errno, so whatever an earlier library
 * call left there must not decide the report. */
static int FloatResultError(Zol_Interp *interp, double value)
{
    errno = 0;
    ZolSetFloatErrorResult(interp, value);
    return ZOL_ERROR;
}

static inline bool IsFinite(double value)
{
    return value >= -DBL_MAX && value <= DBL_MAX;
}

/*
 * ------------------------------------------------------------------------
 * Operand conversions.
 * ------------------------------------------------------------------------
 */

static inline bool IsNumeric(const Zol_Obj *value)
{
    return value->type == &zolIntType || value->type == &zolWideIntType ||
           value->type == &zolDoubleType;
}

/* A wide integer just read from the value's string becomes an "int" when
 * it fits 32 bits; its string stays. */
static inline void Narrow(Zol_Obj *value, Zol_WideInt wide)
{
    if (wide >= INT32_MIN && wide <= INT32_MAX) {
        ZolFreeInternalRep(value);
        value->internal.longValue = static_cast<int32_t>(wide);
        value->type = &zolIntType;
    }
}

/* Reads an integer-looking string as a wide integer, narrowed. */
static inline int ReadInteger(Zol_Interp *interp, Zol_Obj *value)
{
    Zol_WideInt wide;
    if (Zol_GetWideIntFromObj(interp, value, &wide) != ZOL_OK) {
        return ZOL_ERROR;
    }
    Narrow(value, wide);
    return ZOL_OK;
}

/*
 * The conversion for arithmetic: integers and doubles without a string as
 * they are, a boolean without a string as an integer, anything else read
 * from its string, as an integer when it looks like one (and then never
 * as a double: "08" fails) or else as a double.
 */
static int ArithmeticOperand(Zol_Obj *value)
{
    const Zol_ObjType *type = value->type;
    if (type == &zolIntType || type == &zolWideIntType ||
        (type == &zolDoubleType && value->bytes == NULL)) {
        return ZOL_OK;
    }
    if (type == &zolBooleanType && value->bytes == NULL) {
        value->type = &zolIntType; /* the same internal word */
        return ZOL_OK;
    }
    int length;
    const char *string = Zol_GetStringFromObj(value, &length);
    if (ZolSeemsInteger(string, length)) {
        return ReadInteger(NULL, value);
    }
    double number;
    return Zol_GetDoubleFromObj(NULL, value, &number);
}

/* The conversion for truth values; `*truthPtr` is 1 for non-zero. */
static int TruthOperand(Zol_Obj *value, int *truthPtr)
{
    const Zol_ObjType *type = value->type;
    if (type != &zolIntType && type != &zolBooleanType &&
        type != &zolWideIntType && type != &zolDoubleType) {
        int length;
        const char *string = Zol_GetStringFromObj(value, &length);
        if (!ZolSeemsInteger(string, length)) {
            return Zol_GetBooleanFromObj(NULL, value, truthPtr);
        }
        if (ReadInteger(NULL, value) != ZOL_OK) {
            return ZOL_ERROR;
        }
        type = value->type;
    }
    if (type == &zolIntType || type == &zolBooleanType) {
        *truthPtr = value->internal.longValue != 0;
    } else if (type == &zolWideIntType) {
        *truthPtr = value->internal.wideValue != 0;
    } else {
        *truthPtr = value->internal.doubleValue != 0.0;
    }
    return ZOL_OK;
}

/* The conversion of the integer-only operators: anything but an integer
 * is read as one, with the interpreter. */
static inline int IntegerOperand(Zol_Interp *interp, Zol_Obj *value)
{
    if (value->type == &zolIntType || value->type == &zolWideIntType) {
        return ZOL_OK;
    }
    return ReadInteger(interp, value);
}

static inline Zol_WideInt WideOf(const Zol_Obj *value)
{
    return value->type == &zolIntType ? value->internal.longValue
                                      : value->internal.wideValue;
}

static inline double DoubleOf(const Zol_Obj *value)
{
    if (value->type == &zolIntType) {
        return value->internal.longValue;
    }
    if (value->type == &zolWideIntType) {
        return static_cast<double>(value->internal.wideValue);
    }
    return value->internal.doubleValue;
}

/* 1 when the value's string is empty; values of a numeric type without a
 * string never are. */
static bool IsEmptyString(Zol_Obj *value)
{
    if (value->bytes != NULL) {
        return value->length == 0;
    }
    if (IsNumeric(value)) {
        return false;
    }
    int length;
    Zol_GetStringFromObj(value, &length);
    return length == 0;
}

/*
 * ------------------------------------------------------------------------
 * Results.
 * ------------------------------------------------------------------------
 */

/* The slot of the binary operator's left operand, or of the unary
 * operator's only one; read again after anything that could have run a
 * script (an errorCode trace) and moved the stack. */
static inline Zol_Obj **ResultSlot(EvalStack *stack, int depth)
{
    return &stack->slots[stack->top - depth];
}

static void StoreWideResult(Zol_Obj **slot, Zol_WideInt result)
{
    Zol_Obj *value = *slot;
    if (value->refCount <= 1) {
        Zol_SetWideIntObj(value, result);
    } else {
        Zol_Obj *made = Zol_NewWideIntObj(result);
        Zol_IncrRefCount(made);
        *slot = made;
        Zol_DecrRefCount(value);
    }
}

static void StoreDoubleResult(Zol_Obj **slot, double result)
{
    Zol_Obj *value = *slot;
    if (value->refCount <= 1) {
        Zol_SetDoubleObj(value, result);
    } else {
        Zol_Obj *made = Zol_NewDoubleObj(result);
        Zol_IncrRefCount(made);
        *slot = made;
        Zol_DecrRefCount(value);
    }
}

/* The value in the slot without its string: dropped from the value when
 * the stack holds it alone, else a new value of the same number. */
static void RenewNumber(Zol_Obj **slot)
{
    Zol_Obj *value = *slot;
    if (value->refCount <= 1) {
        Zol_DropObjString(value);
        return;
    }
    if (value->type == &zolIntType) {
        ZolStoreIntResult(slot, value->internal.longValue);
    } else if (value->type == &zolWideIntType) {
        StoreWideResult(slot, value->internal.wideValue);
    } else {
        StoreDoubleResult(slot, value->internal.doubleValue);
    }
}

/*
 * ------------------------------------------------------------------------
 * 64-bit integer arithmetic with wrap-around.
 * ------------------------------------------------------------------------
 */

static inline Zol_WideInt WrapNeg64(Zol_WideInt a)
{
    return static_cast<Zol_WideInt>(0u - static_cast<uint64_t>(a));
}

static inline Zol_WideInt FloorDiv64(Zol_WideInt a, Zol_WideInt b)
{
    if (b < 0) {
        a = WrapNeg64(a);
        b = WrapNeg64(b);
    }
    Zol_WideInt q = a / b;
    if (a % b < 0) {
        q--;
    }
    return q;
}

static inline Zol_WideInt FloorMod64(Zol_WideInt a, Zol_WideInt b)
{
    bool negative = b < 0;
    if (negative) {
        a = WrapNeg64(a);
        b = WrapNeg64(b);
    }
    Zol_WideInt r = a % b;
    if (r < 0) {
        r = static_cast<Zol_WideInt>(static_cast<uint64_t>(r) +
                                     static_cast<uint64_t>(b));
    }
    return negative ? WrapNeg64(r) : r;
}

/*
 * ------------------------------------------------------------------------
 * Binary operators.
 * ------------------------------------------------------------------------
 */

template <typename T> static inline int Relation(int opcode, T a, T b)
{
    switch (opcode) {
    case INST_EQ: return a == b;
    case INST_NEQ: return a != b;
    case INST_LT: return a < b;
    case INST_GT: return a > b;
    case INST_LE: return a <= b;
    default: return a >= b;
    }
}

/* Numbers compare as numbers (doubles when either is one, else integers
 * of the wider width); anything else, or an empty operand, by bytes. */
static int Compare(int opcode, Zol_Obj *left, Zol_Obj *right)
{
    if (!IsEmptyString(left) && !IsEmptyString(right)) {
        for (Zol_Obj *value : {left, right}) {
            if (IsNumeric(value)) {
                continue;
            }
            int length;
            const char *string = Zol_GetStringFromObj(value, &length);
            if (ZolSeemsInteger(string, length)) {
                (void)ReadInteger(NULL, value);
            } else {
                double number;
                (void)Zol_GetDoubleFromObj(NULL, value, &number);
            }
        }
        if (IsNumeric(left) && IsNumeric(right)) {
            if (left->type == &zolDoubleType || right->type == &zolDoubleType) {
                return Relation(opcode, DoubleOf(left), DoubleOf(right));
            }
            if (left->type == &zolIntType && right->type == &zolIntType) {
                return Relation(opcode, left->internal.longValue,
                                right->internal.longValue);
            }
            return Relation(opcode, WideOf(left), WideOf(right));
        }
    }
    int order = std::strcmp(Zol_GetObjString(left), Zol_GetObjString(right));
    return Relation(opcode, order, 0);
}

static int IntegerOperator(Zol_Interp *interp, EvalStack *stack, int opcode,
                           Zol_Obj *left, Zol_Obj *right)
{
    if (IntegerOperand(interp, left) != ZOL_OK) {
        return ReportBadOperand(interp, opcode, left);
    }
    if (IntegerOperand(interp, right) != ZOL_OK) {
        return ReportBadOperand(interp, opcode, right);
    }
    bool wide = left->type == &zolWideIntType || right->type == &zolWideIntType;
    if (opcode == INST_LSHIFT || opcode == INST_RSHIFT) {
        /* The left operand alone decides the width. */
        uint32_t count = static_cast<uint32_t>(static_cast<uint64_t>(WideOf(right)));
        if (left->type == &zolWideIntType) {
            Zol_WideInt a = left->internal.wideValue;
            unsigned shift = count & 63u;
            StoreWideResult(ResultSlot(stack, 1),
                            opcode == INST_LSHIFT
                                ? static_cast<Zol_WideInt>(
                                      static_cast<uint64_t>(a) << shift)
                                : a >> shift);
        } else {
            int32_t a = left->internal.longValue;
            ZolStoreIntResult(ResultSlot(stack, 1),
                              opcode == INST_LSHIFT ? ZolShiftLeft32(a, count)
                                                    : ZolShiftRight32(a, count));
        }
        return ZOL_OK;
    }
    if (opcode == INST_MOD && WideOf(right) == 0) {
        return DivideByZero(interp);
    }
    if (wide) {
        Zol_WideInt a = WideOf(left), b = WideOf(right), r;
        switch (opcode) {
        case INST_BITOR: r = a | b; break;
        case INST_BITXOR: r = a ^ b; break;
        case INST_BITAND: r = a & b; break;
        default: r = FloorMod64(a, b); break;
        }
        StoreWideResult(ResultSlot(stack, 1), r);
    } else {
        int32_t a = left->internal.longValue, b = right->internal.longValue, r;
        switch (opcode) {
        case INST_BITOR: r = a | b; break;
        case INST_BITXOR: r = a ^ b; break;
        case INST_BITAND: r = a & b; break;
        default: r = ZolFloorMod32(a, b); break;
        }
        ZolStoreIntResult(ResultSlot(stack, 1), r);
    }
    return ZOL_OK;
}

static int ArithmeticOperator(Zol_Interp *interp, EvalStack *stack,
                              int opcode, Zol_Obj *left, Zol_Obj *right)
{
    if (ArithmeticOperand(left) != ZOL_OK) {
        return ReportBadOperand(interp, opcode, left);
    }
    if (ArithmeticOperand(right) != ZOL_OK) {
        return ReportBadOperand(interp, opcode, right);
    }
    if (left->type == &zolDoubleType || right->type == &zolDoubleType) {
        double a = DoubleOf(left), b = DoubleOf(right), r;
        switch (opcode) {
        case INST_ADD: r = a + b; break;
        case INST_SUB: r = a - b; break;
        case INST_MULT: r = a * b; break;
        default:
            if (b == 0.0) {
                return DivideByZero(interp);
            }
            r = a / b;
            break;
        }
        if (!IsFinite(r)) {
            return FloatResultError(interp, r);
        }
        StoreDoubleResult(ResultSlot(stack, 1), r);
    } else if (left->type == &zolWideIntType ||
               right->type == &zolWideIntType) {
        uint64_t a = static_cast<uint64_t>(WideOf(left));
        uint64_t b = static_cast<uint64_t>(WideOf(right));
        Zol_WideInt r;
        switch (opcode) {
        case INST_ADD: r = static_cast<Zol_WideInt>(a + b); break;
        case INST_SUB: r = static_cast<Zol_WideInt>(a - b); break;
        case INST_MULT: r = static_cast<Zol_WideInt>(a * b); break;
        default:
            if (b == 0) {
                return DivideByZero(interp);
            }
            r = FloorDiv64(static_cast<Zol_WideInt>(a),
                           static_cast<Zol_WideInt>(b));
            break;
        }
        StoreWideResult(ResultSlot(stack, 1), r);
    } else {
        int32_t a = left->internal.longValue, b = right->internal.longValue, r;
        switch (opcode) {
        case INST_ADD: r = ZolWrapAdd32(a, b); break;
        case INST_SUB: r = ZolWrapSub32(a, b); break;
        case INST_MULT: r = ZolWrapMul32(a, b); break;
        default:
            if (b == 0) {
                return DivideByZero(interp);
            }
            r = ZolFloorDiv32(a, b);
            break;
        }
        ZolStoreIntResult(ResultSlot(stack, 1), r);
    }
    return ZOL_OK;
}

int ZolExecBinaryOperator(Zol_Interp *interp, EvalStack *stack, int opcode)
{
    Zol_Obj *left = stack->slots[stack->top - 1];
    Zol_Obj *right = stack->slots[stack->top];
    int code = ZOL_OK;
    switch (opcode) {
    case INST_LOR:
    case INST_LAND: {
        int a, b;
        if (TruthOperand(left, &a) != ZOL_OK) {
            return ReportBadOperand(interp, opcode, left);
        }
        if (TruthOperand(right, &b) != ZOL_OK) {
            return ReportBadOperand(interp, opcode, right);
        }
        ZolStoreIntResult(ResultSlot(stack, 1),
                          opcode == INST_LOR ? (a || b) : (a && b));
        break;
    }
    case INST_EQ:
    case INST_NEQ:
    case INST_LT:
    case INST_GT:
    case INST_LE:
    case INST_GE:
        ZolStoreIntResult(ResultSlot(stack, 1), Compare(opcode, left, right));
        break;
    case INST_BITOR:
    case INST_BITXOR:
    case INST_BITAND:
    case INST_LSHIFT:
    case INST_RSHIFT:
    case INST_MOD:
        code = IntegerOperator(interp, stack, opcode, left, right);
        break;
    case INST_ADD:
    case INST_SUB:
    case INST_MULT:
    case INST_DIV:
        code = ArithmeticOperator(interp, stack, opcode, left, right);
        break;
    default:
        ZolPanic("ZolExecBinaryOperator: not a binary operator: %d", opcode);
    }
    if (code == ZOL_OK) {
        stack->top--;
        Zol_DecrRefCount(right);
    }
    return code;
}

/*
 * ------------------------------------------------------------------------
 * Unary operators.
 * ------------------------------------------------------------------------
 */

int ZolExecUnaryOperator(Zol_Interp *interp, EvalStack *stack, int opcode)
{
    Zol_Obj *value = stack->slots[stack->top];
    switch (opcode) {
    case INST_UPLUS:
        if (ArithmeticOperand(value) != ZOL_OK) {
            return ReportBadOperand(interp, opcode, value);
        }
        RenewNumber(ResultSlot(stack, 0));
        return ZOL_OK;

    case INST_UMINUS:
        if (ArithmeticOperand(value) != ZOL_OK) {
            return ReportBadOperand(interp, opcode, value);
        }
        if (value->type == &zolIntType) {
            ZolStoreIntResult(ResultSlot(stack, 0),
                              ZolWrapNeg32(value->internal.longValue));
        } else if (value->type == &zolWideIntType) {
            StoreWideResult(ResultSlot(stack, 0),
                            WrapNeg64(value->internal.wideValue));
        } else {
            StoreDoubleResult(ResultSlot(stack, 0),
                              -value->internal.doubleValue);
        }
        return ZOL_OK;

    case INST_NOT: {
        int isZero;
        if (ArithmeticOperand(value) == ZOL_OK) {
            if (value->type == &zolIntType) {
                isZero = value->internal.longValue == 0;
            } else if (value->type == &zolWideIntType) {
                isZero = value->internal.wideValue == 0;
            } else {
                isZero = value->internal.doubleValue == 0.0;
            }
        } else {
            int truth;
            if (Zol_GetBooleanFromObj(NULL, value, &truth) != ZOL_OK) {
                return ReportBadOperand(interp, opcode, value);
            }
            isZero = !truth;
        }
        ZolStoreIntResult(ResultSlot(stack, 0), isZero);
        return ZOL_OK;
    }

    case INST_BITNOT:
        if (IntegerOperand(interp, value) != ZOL_OK) {
            return ReportBadOperand(interp, opcode, value);
        }
        if (value->type == &zolWideIntType) {
            StoreWideResult(ResultSlot(stack, 0), ~value->internal.wideValue);
        } else {
            ZolStoreIntResult(ResultSlot(stack, 0), ~value->internal.longValue);
        }
        return ZOL_OK;

    case INST_TRY_CVT_TO_NUMERIC:
        /* A lone operand becomes a number when its text is one; when it is
         * not, it stays as it is. */
        if (ArithmeticOperand(value) != ZOL_OK) {
            return ZOL_OK;
        }
        if (value->type == &zolDoubleType &&
            !IsFinite(value->internal.doubleValue)) {
            return FloatResultError(interp, value->internal.doubleValue);
        }
        if (value->refCount <= 1 || value->bytes != NULL) {
            RenewNumber(ResultSlot(stack, 0));
        }
        return ZOL_OK;

    default:
        ZolPanic("ZolExecUnaryOperator: not a unary operator: %d", opcode);
    }
}
