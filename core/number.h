/*
 * number.h --
 *
 *	Internal side of the numeric and boolean values: the four type
 *	records, the shared integer reader, the small number routines used by
 *	the compiler and the engine, and the process-wide precision of
 *	doubles.
 */

#ifndef ZOL_NUMBER_H
#define ZOL_NUMBER_H

#include "core/zol.h"

ZOL_INTERNAL extern const Zol_ObjType zolBooleanType;
ZOL_INTERNAL extern const Zol_ObjType zolDoubleType;
ZOL_INTERNAL extern const Zol_ObjType zolIntType;
ZOL_INTERNAL extern const Zol_ObjType zolWideIntType;

/* Room for the decimal text of any int32, its sign and the NUL. */
#define ZOL_INTEGER_SPACE 24

/* The message and errorCode detail of an integer that does not fit. */
#define ZOL_INTEGER_TOO_LARGE "integer value too large to represent"

/*
 * The standard strtoul as it behaves with a 32-bit `unsigned long`: white
 * space, an optional sign (a minus negates modulo 2^32), a base prefix
 * when `base` is 0 or 16, then digits.  Above 2^32 - 1 it sets errno to
 * ERANGE and gives 0xFFFFFFFF; with no digits `*endPtr` is `text`.
 */
ZOL_INTERNAL uint32_t ZolStrtoul32(const char *text, const char **endPtr,
                                   int base);

/* Same routine as `Zol_GetIntFromString`, for the literal table and the
 * `incr` compile procedure. */
ZOL_INTERNAL int ZolGetLongFromString(Zol_Interp *interp, const char *text,
                                      int32_t *longPtr);

/* Writes `value` in decimal and a NUL into `buffer` (ZOL_INTEGER_SPACE
 * bytes); returns the length. */
ZOL_INTERNAL int ZolIntToDecimal(char *buffer, int32_t value);

/* 1 when the text (length -1: up to the NUL) starts like a decimal
 * integer not followed by ".", "e" or "E"; else 0. */
ZOL_INTERNAL int ZolSeemsInteger(const char *text, int length);

/* After a failed integer parse: when the text reads as a decimal number
 * with a leading zero, appends " (looks like invalid octal number)" to
 * the result of `interp` (if any) and returns 1; else 0. */
ZOL_INTERNAL int ZolNoteBadOctal(Zol_Interp *interp, const char *text);

/*
 * The precision of doubles, shared by every interpreter.  The trace on
 * the `zol_precision` variable reads the digits text with
 * `ZolPrecisionDigits` and hands a new value to `ZolSetPrecisionFromText`,
 * which answers 0 when it took it, or 1 ("improper value for precision")
 * when the text is not a whole base-10 number from 1 to 17, leaving the
 * precision as it was.
 */
ZOL_INTERNAL const char *ZolPrecisionDigits(void);
ZOL_INTERNAL int ZolSetPrecisionFromText(const char *text);

/*
 * The floating-point error report of the math functions: reads errno and
 * the value and sets the message and errorCode (ARITH DOMAIN, OVERFLOW,
 * UNDERFLOW or UNKNOWN).  Defined with the math functions
 * (compile/mathfunc.cpp).
 */
ZOL_INTERNAL void ZolSetFloatErrorResult(Zol_Interp *interp, double value);

#endif
