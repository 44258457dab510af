/*
 * number.cpp --
 *
 *	The numeric and boolean value types "boolean", "double", "int" (which
 *	also carries the "long" values) and "wideInt": constructors, setters
 *	and getters, the parsers behind them and their string-only forms, the
 *	printing of doubles under the process-wide precision, and a few small
 *	number routines for the compiler and the engine.
 *
 *	Integers are read as the standard strtoul reads them when `unsigned
 *	long` is 32 bits wide, whatever the host's `long` is: values from 2^31
 *	to 2^32 - 1 wrap to negative int32 values, anything wider is "integer
 *	value too large to represent".  White space here is always the ASCII
 *	set, never the locale's.
 *
 *	None of these types owns memory: copies take the internal words as
 *	they are.
 */

#include "core/number.h"

#include <cerrno>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/obj.h"

static void BooleanUpdateString(Zol_Obj *value);
static int SetBooleanFromAny(Zol_Interp *interp, Zol_Obj *value);
static void DoubleUpdateString(Zol_Obj *value);
static int SetDoubleFromAny(Zol_Interp *interp, Zol_Obj *value);
static void IntUpdateString(Zol_Obj *value);
static int SetIntFromAny(Zol_Interp *interp, Zol_Obj *value);
static void WideIntUpdateString(Zol_Obj *value);
static int SetWideIntFromAny(Zol_Interp *interp, Zol_Obj *value);

const Zol_ObjType zolBooleanType = {
    "boolean", NULL, NULL, BooleanUpdateString, SetBooleanFromAny,
};
const Zol_ObjType zolDoubleType = {
    "double", NULL, NULL, DoubleUpdateString, SetDoubleFromAny,
};
const Zol_ObjType zolIntType = {
    "int", NULL, NULL, IntUpdateString, SetIntFromAny,
};
const Zol_ObjType zolWideIntType = {
    "wideInt", NULL, NULL, WideIntUpdateString, SetWideIntFromAny,
};

/* The precision of doubles: its digits text and the format built from it. */
static char precisionDigits[11] = "12";
static char precisionFormat[16] = "%.12g";

static inline bool IsSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

static inline const char *SkipSpace(const char *p)
{
    while (IsSpace(*p)) {
        p++;
    }
    return p;
}

/* Skips white space, stopping at `end`. */
static inline const char *SkipSpaceTo(const char *p, const char *end)
{
    while (p < end && IsSpace(*p)) {
        p++;
    }
    return p;
}

static inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

/* The value of a digit in bases up to 36, or 36 for anything else. */
static inline int DigitValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A' + 10;
    }
    return 36;
}

/* Makes `value` own a copy of `text` as its string. */
static void SetStringFromText(Zol_Obj *value, const char *text, int length)
{
    value->bytes = static_cast<char *>(Zol_AllocMemory(length + 1));
    std::memcpy(value->bytes, text, length + 1);
    value->length = length;
}

/*
 * ------------------------------------------------------------------------
 * Reading integers.
 * ------------------------------------------------------------------------
 */

/*
 * strtoul for an unsigned type whose largest value is `limit` (2^32 - 1
 * or 2^64 - 1).  `*overflow` is set when the digits exceed it; the value
 * is then `limit`.  Every digit is consumed either way.
 */
static uint64_t ParseUnsigned(const char *text, int base, uint64_t limit,
                              const char **endPtr, bool *overflow)
{
    const char *p = SkipSpace(text);
    bool negative = false;
    if (*p == '-') {
        negative = true;
        p++;
    } else if (*p == '+') {
        p++;
    }
    if ((base == 0 || base == 16) && p[0] == '0' &&
        (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == '0' ? 8 : 10;
    }
    const char *digits = p;
    uint64_t value = 0;
    bool tooWide = false;
    for (int d; (d = DigitValue(*p)) < base; p++) {
        if (tooWide) {
            continue;
        }
        uint64_t digit = static_cast<uint64_t>(d);
        if (value > (limit - digit) / static_cast<uint64_t>(base)) {
            tooWide = true;
        } else {
            value = value * static_cast<uint64_t>(base) + digit;
        }
    }
    if (p == digits) {
        *endPtr = text;
        return 0;
    }
    *endPtr = p;
    if (tooWide) {
        *overflow = true;
        return limit;
    }
    return negative ? (~value + 1) & limit : value;
}

uint32_t ZolStrtoul32(const char *text, const char **endPtr, int base)
{
    bool overflow = false;
    const char *end;
    uint64_t value = ParseUnsigned(text, base, UINT32_MAX, &end, &overflow);
    if (overflow) {
        errno = ERANGE;
    }
    if (endPtr != NULL) {
        *endPtr = end;
    }
    return static_cast<uint32_t>(value);
}

/*
 * The integer reader shared by every integer parser: leading white space,
 * one sign taken off here, then strtoul in base 0 on the rest (which skips
 * white space and accepts a sign of its own, so "--5" reads as 5 and
 * "+-5" as -5) and, after a "-", the negation modulo the width.  Returns
 * the end of the number, or NULL when no digit was read.
 */
static const char *ScanInteger(const char *text, uint64_t limit,
                               uint64_t *valuePtr, bool *overflow)
{
    const char *p = SkipSpace(text);
    bool negative = false;
    if (*p == '-') {
        negative = true;
        p++;
    } else if (*p == '+') {
        p++;
    }
    const char *end;
    uint64_t value = ParseUnsigned(p, 0, limit, &end, overflow);
    if (end == p) {
        return NULL;
    }
    *valuePtr = negative ? (~value + 1) & limit : value;
    return end;
}

static void SetIntegerOverflowResult(Zol_Interp *interp)
{
    Zol_ResetResult(interp);
    Zol_SetResult(interp, const_cast<char *>(ZOL_INTEGER_TOO_LARGE),
                  ZOL_STATIC);
    Zol_SetErrorCode(interp, "ARITH", "IOVERFLOW", ZOL_INTEGER_TOO_LARGE,
                     static_cast<char *>(NULL));
}

/* Sets a value parser's message, which quotes at most 50 bytes of the
 * string. */
static void SetCutMessage(Zol_Interp *interp, const char *format,
                          const char *string)
{
    char message[128];
    std::snprintf(message, sizeof(message), format, string);
    Zol_ResetResult(interp);
    Zol_AppendResult(interp, message, static_cast<char *>(NULL));
}

/* The integer value parser of both widths; `limit` is 2^32 - 1 or
 * 2^64 - 1.  Gives the value's bits through `*valuePtr`. */
static int ParseIntegerValue(Zol_Interp *interp, Zol_Obj *value,
                             uint64_t limit, uint64_t *valuePtr)
{
    int length;
    const char *string = Zol_GetStringFromObj(value, &length);
    bool overflow = false;
    const char *end = ScanInteger(string, limit, valuePtr, &overflow);
    if (end != NULL && overflow) {
        if (interp != NULL) {
            SetIntegerOverflowResult(interp);
        }
        return ZOL_ERROR;
    }
    if (end != NULL && SkipSpaceTo(end, string + length) == string + length) {
        return ZOL_OK;
    }
    if (interp != NULL) {
        SetCutMessage(interp, "expected integer but got \"%.50s\"", string);
        ZolNoteBadOctal(interp, string);
    }
    return ZOL_ERROR;
}

static int SetIntFromAny(Zol_Interp *interp, Zol_Obj *value)
{
    uint64_t bits;
    if (ParseIntegerValue(interp, value, UINT32_MAX, &bits) != ZOL_OK) {
        return ZOL_ERROR;
    }
    ZolFreeInternalRep(value);
    value->internal.longValue =
        static_cast<int32_t>(static_cast<uint32_t>(bits));
    value->type = &zolIntType;
    return ZOL_OK;
}

static int SetWideIntFromAny(Zol_Interp *interp, Zol_Obj *value)
{
    uint64_t bits;
    if (ParseIntegerValue(interp, value, UINT64_MAX, &bits) != ZOL_OK) {
        return ZOL_ERROR;
    }
    ZolFreeInternalRep(value);
    value->internal.wideValue = static_cast<Zol_WideInt>(bits);
    value->type = &zolWideIntType;
    return ZOL_OK;
}

int Zol_GetIntFromString(Zol_Interp *interp, const char *text, int *intPtr)
{
    uint64_t bits;
    bool overflow = false;
    const char *end = ScanInteger(text, UINT32_MAX, &bits, &overflow);
    if (end != NULL && overflow) {
        if (interp != NULL) {
            Zol_SetResult(interp, const_cast<char *>(ZOL_INTEGER_TOO_LARGE),
                          ZOL_STATIC);
            Zol_SetErrorCode(interp, "ARITH", "IOVERFLOW",
                             ZOL_INTEGER_TOO_LARGE, static_cast<char *>(NULL));
        }
        return ZOL_ERROR;
    }
    if (end != NULL && *SkipSpace(end) == '\0') {
        *intPtr = static_cast<int32_t>(static_cast<uint32_t>(bits));
        return ZOL_OK;
    }
    if (interp != NULL) {
        Zol_AppendResult(interp, "expected integer but got \"", text, "\"",
                         static_cast<char *>(NULL));
        ZolNoteBadOctal(interp, text);
    }
    return ZOL_ERROR;
}

int ZolGetLongFromString(Zol_Interp *interp, const char *text,
                         int32_t *longPtr)
{
    return Zol_GetIntFromString(interp, text, longPtr);
}

int ZolNoteBadOctal(Zol_Interp *interp, const char *text)
{
    const char *p = SkipSpace(text);
    if (*p == '+' || *p == '-') {
        p++;
    }
    if (*p != '0') {
        return 0;
    }
    while (IsDigit(*p)) {
        p++;
    }
    if (*SkipSpace(p) != '\0') {
        return 0;
    }
    if (interp != NULL) {
        Zol_AppendResult(interp, " (looks like invalid octal number)",
                         static_cast<char *>(NULL));
    }
    return 1;
}

int ZolSeemsInteger(const char *text, int length)
{
    const char *end = length < 0 ? NULL : text + length;
    const char *p = text;
    auto atEnd = [end](const char *q) {
        return end == NULL ? *q == '\0' : q >= end;
    };
    while (!atEnd(p) && IsSpace(*p)) {
        p++;
    }
    if (!atEnd(p) && (*p == '+' || *p == '-')) {
        p++;
    }
    if (atEnd(p) || !IsDigit(*p)) {
        return 0;
    }
    while (!atEnd(p) && IsDigit(*p)) {
        p++;
    }
    if (atEnd(p)) {
        return 1;
    }
    return *p != '.' && *p != 'e' && *p != 'E';
}

int ZolIntToDecimal(char *buffer, int32_t value)
{
    if (value == INT32_MIN) {
        /* Its negation does not fit; the library prints it. */
        return std::snprintf(buffer, ZOL_INTEGER_SPACE, "%" PRId32, value);
    }
    char digits[ZOL_INTEGER_SPACE];
    int count = 0;
    int32_t magnitude = value < 0 ? -value : value;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    int length = 0;
    if (value < 0) {
        buffer[length++] = '-';
    }
    while (count > 0) {
        buffer[length++] = digits[--count];
    }
    buffer[length] = '\0';
    return length;
}

/*
 * ------------------------------------------------------------------------
 * Reading booleans.
 * ------------------------------------------------------------------------
 */

/*
 * The word tests on `lower` (at most 9 bytes, lower-cased and
 * NUL-terminated) with `length` the length they are measured by: each
 * word matches when the text is a non-empty prefix of it, compared over
 * min(length, word length + 1) bytes, its NUL included; "on" and "off"
 * need two letters.  Returns 1 with the truth in `*truth`, 0 when no word
 * matches and a number may still be tried, -1 when the text starts with
 * "o" and names neither word (then no number is tried).
 */
static int MatchBooleanWord(const char *lower, int length, int *truth)
{
    auto prefixOf = [lower, length](const char *word) {
        int size = static_cast<int>(std::strlen(word)) + 1;
        return std::memcmp(lower, word, length < size ? length : size) == 0;
    };
    if (length == 1 && (lower[0] == '0' || lower[0] == '1')) {
        *truth = lower[0] == '1';
        return 1;
    }
    switch (lower[0]) {
    case 'y':
        if (prefixOf("yes")) {
            *truth = 1;
            return 1;
        }
        return 0;
    case 'n':
        if (prefixOf("no")) {
            *truth = 0;
            return 1;
        }
        return 0;
    case 't':
        if (prefixOf("true")) {
            *truth = 1;
            return 1;
        }
        return 0;
    case 'f':
        if (prefixOf("false")) {
            *truth = 0;
            return 1;
        }
        return 0;
    case 'o':
        if (length < 2) {
            return 0;
        }
        if (prefixOf("on")) {
            *truth = 1;
            return 1;
        }
        if (prefixOf("off")) {
            *truth = 0;
            return 1;
        }
        return -1;
    default:
        return 0;
    }
}

/* A number as a boolean: the whole string (up to `end`, white space
 * allowed after it) read as an integer, else as a double. */
static bool MatchBooleanNumber(const char *string, const char *end,
                               int *truth)
{
    char *after;
    long long integer = std::strtoll(string, &after, 0);
    if (after != string && SkipSpaceTo(after, end) == end) {
        *truth = integer != 0;
        return true;
    }
    double real = std::strtod(string, &after);
    if (after != string && SkipSpaceTo(after, end) == end) {
        *truth = real != 0.0; /* not-a-number counts as true */
        return true;
    }
    return false;
}

static int SetBooleanFromAny(Zol_Interp *interp, Zol_Obj *value)
{
    int length;
    const char *string = Zol_GetStringFromObj(value, &length);
    char lower[10];
    int copied = length < 9 ? length : 9;
    bool ok = true;
    for (int i = 0; i < copied; i++) {
        unsigned char c = static_cast<unsigned char>(string[i]);
        if (c >= 0x80) {
            ok = false;
            break;
        }
        lower[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    lower[copied] = '\0';
    int truth = 0;
    if (ok) {
        int word = MatchBooleanWord(lower, length, &truth);
        ok = word == 1 ||
            (word == 0 && MatchBooleanNumber(string, string + length, &truth));
    }
    if (!ok) {
        if (interp != NULL) {
            SetCutMessage(interp, "expected boolean value but got \"%.50s\"",
                          string);
        }
        return ZOL_ERROR;
    }
    ZolFreeInternalRep(value);
    value->internal.longValue = truth;
    value->type = &zolBooleanType;
    return ZOL_OK;
}

int Zol_GetBooleanFromString(Zol_Interp *interp, const char *text,
                             int *boolPtr)
{
    char lower[10];
    int length = 0;
    while (length < 9 && text[length] != '\0') {
        char c = text[length];
        lower[length++] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    lower[length] = '\0';
    int truth;
    if (MatchBooleanWord(lower, length, &truth) == 1) {
        *boolPtr = truth;
        return ZOL_OK;
    }
    if (interp != NULL) {
        Zol_AppendResult(interp, "expected boolean value but got \"", text,
                         "\"", static_cast<char *>(NULL));
    }
    return ZOL_ERROR;
}

/*
 * ------------------------------------------------------------------------
 * Reading doubles.
 * ------------------------------------------------------------------------
 */

/*
 * The library reports a range error for results that underflow to a
 * subnormal number as well as for those that reach zero; both are too
 * small, so the report is given zero for them rather than the tiny value
 * that would read as an overflow.
 */
static double RangeErrorValue(double value)
{
    return std::fabs(value) < DBL_MIN ? 0.0 : value;
}

static int SetDoubleFromAny(Zol_Interp *interp, Zol_Obj *value)
{
    int length;
    const char *string = Zol_GetStringFromObj(value, &length);
    errno = 0;
    char *end;
    double number = std::strtod(string, &end);
    if (end != string && errno != 0) {
        if (interp != NULL) {
            ZolSetFloatErrorResult(interp, RangeErrorValue(number));
        }
        return ZOL_ERROR;
    }
    if (end == string || SkipSpaceTo(end, string + length) != string + length) {
        if (interp != NULL) {
            SetCutMessage(interp,
                          "expected floating-point number but got \"%.50s\"",
                          string);
        }
        return ZOL_ERROR;
    }
    ZolFreeInternalRep(value);
    value->internal.doubleValue = number;
    value->type = &zolDoubleType;
    return ZOL_OK;
}

int Zol_GetDoubleFromString(Zol_Interp *interp, const char *text,
                            double *doublePtr)
{
    errno = 0;
    char *end;
    double number = std::strtod(text, &end);
    if (end != text && errno != 0 &&
        (number == HUGE_VAL || number == -HUGE_VAL || number == 0.0)) {
        if (interp != NULL) {
            ZolSetFloatErrorResult(interp, number);
        }
        return ZOL_ERROR;
    }
    if (end == text || *SkipSpace(end) != '\0') {
        if (interp != NULL) {
            Zol_AppendResult(interp, "expected floating-point number but got \"",
                             text, "\"", static_cast<char *>(NULL));
        }
        return ZOL_ERROR;
    }
    *doublePtr = number;
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * Printing doubles and the precision.
 * ------------------------------------------------------------------------
 */

void Zol_FormatDouble(Zol_Interp *, double value, char *dst)
{
    std::snprintf(dst, ZOL_DOUBLE_SPACE, precisionFormat, value);
    /* A decimal point, an exponent or the letters of an infinity or a
     * not-a-number already show that this is not an integer. */
    char *p = dst;
    for (; *p != '\0'; p++) {
        char c = *p;
        if (c == '.' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            return;
        }
    }
    std::memcpy(p, ".0", 3);
}

const char *ZolPrecisionDigits(void)
{
    return precisionDigits;
}

int ZolSetPrecisionFromText(const char *text)
{
    const char *end;
    uint32_t digits = ZolStrtoul32(text, &end, 10);
    if (*end != '\0' || digits < 1 || digits > 17) {
        return ZOL_ERROR;
    }
    std::snprintf(precisionDigits, sizeof(precisionDigits), "%" PRIu32,
                  digits);
    std::snprintf(precisionFormat, sizeof(precisionFormat), "%%.%dg",
                  static_cast<int>(digits));
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * String forms.
 * ------------------------------------------------------------------------
 */

static void BooleanUpdateString(Zol_Obj *value)
{
    SetStringFromText(value, value->internal.longValue != 0 ? "1" : "0", 1);
}

static void DoubleUpdateString(Zol_Obj *value)
{
    char buffer[ZOL_DOUBLE_SPACE];
    Zol_FormatDouble(NULL, value->internal.doubleValue, buffer);
    SetStringFromText(value, buffer, static_cast<int>(std::strlen(buffer)));
}

static void IntUpdateString(Zol_Obj *value)
{
    char buffer[ZOL_INTEGER_SPACE];
    int length = ZolIntToDecimal(buffer, value->internal.longValue);
    SetStringFromText(value, buffer, length);
}

static void WideIntUpdateString(Zol_Obj *value)
{
    char buffer[ZOL_INTEGER_SPACE];
    int length = std::snprintf(buffer, sizeof(buffer), "%lld",
                               static_cast<long long>(value->internal.wideValue));
    SetStringFromText(value, buffer, length);
}

/*
 * ------------------------------------------------------------------------
 * Constructors and setters.
 * ------------------------------------------------------------------------
 */

static Zol_Obj *NewTypedObj(const Zol_ObjType *type)
{
    Zol_Obj *value = Zol_NewObj();
    value->bytes = NULL;
    value->type = type;
    return value;
}

Zol_Obj *Zol_NewBooleanObj(int boolValue)
{
    Zol_Obj *value = NewTypedObj(&zolBooleanType);
    value->internal.longValue = boolValue != 0;
    return value;
}

Zol_Obj *Zol_DebugNewBooleanObj(int boolValue, const char *, int)
{
    return Zol_NewBooleanObj(boolValue);
}

Zol_Obj *Zol_NewDoubleObj(double doubleValue)
{
    Zol_Obj *value = NewTypedObj(&zolDoubleType);
    value->internal.doubleValue = doubleValue;
    return value;
}

Zol_Obj *Zol_DebugNewDoubleObj(double doubleValue, const char *, int)
{
    return Zol_NewDoubleObj(doubleValue);
}

Zol_Obj *Zol_NewIntObj(int intValue)
{
    Zol_Obj *value = NewTypedObj(&zolIntType);
    value->internal.longValue = intValue;
    return value;
}

Zol_Obj *Zol_NewLongObj(int32_t longValue)
{
    return Zol_NewIntObj(longValue);
}

Zol_Obj *Zol_DebugNewLongObj(int32_t longValue, const char *, int)
{
    return Zol_NewIntObj(longValue);
}

Zol_Obj *Zol_NewWideIntObj(Zol_WideInt wideValue)
{
    Zol_Obj *value = NewTypedObj(&zolWideIntType);
    value->internal.wideValue = wideValue;
    return value;
}

Zol_Obj *Zol_DebugNewWideIntObj(Zol_WideInt wideValue, const char *, int)
{
    return Zol_NewWideIntObj(wideValue);
}

/* The common part of the setters: the old internal representation goes
 * through its own type, the new type is stored and the string dropped. */
static void Retype(Zol_Obj *value, const Zol_ObjType *type)
{
    ZolFreeInternalRep(value);
    value->type = type;
    Zol_DropObjString(value);
}

void Zol_SetBooleanObj(Zol_Obj *value, int boolValue)
{
    ZolCheckUnshared(value, "Zol_SetBooleanObj");
    Retype(value, &zolBooleanType);
    value->internal.longValue = boolValue != 0;
}

void Zol_SetDoubleObj(Zol_Obj *value, double doubleValue)
{
    ZolCheckUnshared(value, "Zol_SetDoubleObj");
    Retype(value, &zolDoubleType);
    value->internal.doubleValue = doubleValue;
}

void Zol_SetIntObj(Zol_Obj *value, int intValue)
{
    ZolCheckUnshared(value, "Zol_SetIntObj");
    Retype(value, &zolIntType);
    value->internal.longValue = intValue;
}

void Zol_SetLongObj(Zol_Obj *value, int32_t longValue)
{
    ZolCheckUnshared(value, "Zol_SetLongObj");
    Retype(value, &zolIntType);
    value->internal.longValue = longValue;
}

void Zol_SetWideIntObj(Zol_Obj *value, Zol_WideInt wideValue)
{
    ZolCheckUnshared(value, "Zol_SetWideIntObj");
    Retype(value, &zolWideIntType);
    value->internal.wideValue = wideValue;
}

/*
 * ------------------------------------------------------------------------
 * Getters.  A value already of the wanted type is read as it is.
 * ------------------------------------------------------------------------
 */

int Zol_GetBooleanFromObj(Zol_Interp *interp, Zol_Obj *value, int *boolPtr)
{
    if (value->type != &zolBooleanType &&
        SetBooleanFromAny(interp, value) != ZOL_OK) {
        return ZOL_ERROR;
    }
    *boolPtr = value->internal.longValue;
    return ZOL_OK;
}

int Zol_GetDoubleFromObj(Zol_Interp *interp, Zol_Obj *value,
                         double *doublePtr)
{
    if (value->type != &zolDoubleType &&
        SetDoubleFromAny(interp, value) != ZOL_OK) {
        return ZOL_ERROR;
    }
    *doublePtr = value->internal.doubleValue;
    return ZOL_OK;
}

int Zol_GetIntFromObj(Zol_Interp *interp, Zol_Obj *value, int *intPtr)
{
    if (value->type != &zolIntType && SetIntFromAny(interp, value) != ZOL_OK) {
        return ZOL_ERROR;
    }
    *intPtr = value->internal.longValue;
    return ZOL_OK;
}

int Zol_GetLongFromObj(Zol_Interp *interp, Zol_Obj *value, int32_t *longPtr)
{
    return Zol_GetIntFromObj(interp, value, longPtr);
}

int Zol_GetWideIntFromObj(Zol_Interp *interp, Zol_Obj *value,
                          Zol_WideInt *widePtr)
{
    if (value->type != &zolWideIntType &&
        SetWideIntFromAny(interp, value) != ZOL_OK) {
        return ZOL_ERROR;
    }
    *widePtr = value->internal.wideValue;
    return ZOL_OK;
}
