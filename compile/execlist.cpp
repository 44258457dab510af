/*
 * execlist.cpp --
 *
 *	The string and list instructions: comparisons, length, index and
 *	glob matching of strings, and making, indexing, measuring and setting
 *	into lists.
 *
 *	Every failure here may follow an invoked command of the same
 *	bytecode whose value still sits in the interpreter's result (and in
 *	a variable or on the stack), so the result is reset before any call
 *	that appends a message to it.
 */

#include <cstring>

#include "commands/listcmds.h"
#include "compile/bytecode.h"
#include "compile/execlist.h"
#include "core/bytearray.h"
#include "core/endindex.h"
#include "core/list.h"
#include "core/string.h"
#include "core/utf.h"

/*
 * ------------------------------------------------------------------------
 * Character comparison.
 * ------------------------------------------------------------------------
 */

/* Decodes the character at *textPtr and moves past it; bytes below 0xC0
 * (and bytes that start no complete sequence) are characters of their
 * own, as the string command reads them. */
static inline int NextChar(const char **textPtr, const char *end)
{
    const char *text = *textPtr;
    unsigned char byte = static_cast<unsigned char>(*text);
    if (byte < 0xC0) {
        *textPtr = text + 1;
        return byte;
    }
    Zol_UniChar ch;
    *textPtr = text + ZolDecodeUtf8CharBounded(
                          text, static_cast<int>(end - text), &ch);
    return ch;
}

/*
 * The character order of two UTF-8 texts: the first differing characters
 * decide, else the character counts.  A common byte prefix is skipped up
 * to the last character boundary before the first differing byte (a
 * position after a byte below 0x80 is always a boundary).
 */
static int CompareUtfTexts(const char *a, int bytesA, const char *b,
                           int bytesB)
{
    int shorter = bytesA < bytesB ? bytesA : bytesB;
    int same = 0;
    while (same < shorter && a[same] == b[same]) {
        same++;
    }
    if (same == bytesA && same == bytesB) {
        return 0;
    }
    while (same > 0 && static_cast<unsigned char>(a[same - 1]) >= 0x80) {
        same--;
    }
    const char *endA = a + bytesA;
    const char *endB = b + bytesB;
    a += same;
    b += same;
    while (a < endA && b < endB) {
        int x = NextChar(&a, endA);
        int y = NextChar(&b, endB);
        if (x != y) {
            return x - y;
        }
    }
    return Zol_CountUtfChars(a, static_cast<int>(endA - a)) -
           Zol_CountUtfChars(b, static_cast<int>(endB - b));
}

/* The order of two values: bytes for two byte arrays, 16-bit characters
 * when both already hold them, else the characters of the UTF-8 forms. */
static int CompareValues(Zol_Obj *a, Zol_Obj *b)
{
    if (a->type == &zolByteArrayType && b->type == &zolByteArrayType) {
        int countA, countB;
        const unsigned char *bytesA = Zol_GetByteArrayFromObj(a, &countA);
        const unsigned char *bytesB = Zol_GetByteArrayFromObj(b, &countB);
        int shorter = countA < countB ? countA : countB;
        int diff = shorter > 0 ? std::memcmp(bytesA, bytesB, shorter) : 0;
        return diff != 0 ? diff : countA - countB;
    }
    if (a->type == &zolStringType && b->type == &zolStringType) {
        int countA, countB;
        const Zol_UniChar *charsA = Zol_GetUnicodeFromObj(a, &countA);
        const Zol_UniChar *charsB = Zol_GetUnicodeFromObj(b, &countB);
        int shorter = countA < countB ? countA : countB;
        for (int i = 0; i < shorter; i++) {
            if (charsA[i] != charsB[i]) {
                return charsA[i] - charsB[i];
            }
        }
        return countA - countB;
    }
    int bytesA, bytesB;
    const char *textA = Zol_GetStringFromObj(a, &bytesA);
    const char *textB = Zol_GetStringFromObj(b, &bytesB);
    return CompareUtfTexts(textA, bytesA, textB, bytesB);
}

int ZolCompareStringValues(Zol_Obj *a, Zol_Obj *b)
{
    if (a == b) {
        return 0;
    }
    int diff = CompareValues(a, b);
    return diff > 0 ? 1 : diff < 0 ? -1 : 0;
}

/*
 * Equality by characters, as `string equal` decides it.  Equal bytes are
 * equal characters; unequal bytes can still be equal characters when a
 * text holds bytes that are no canonical UTF-8 (a lone lead byte reads as
 * the character of its own value), so only byte arrays and texts of
 * 16-bit characters of unequal counts are decided without comparing.
 */
int ZolStringValuesEqual(Zol_Obj *a, Zol_Obj *b)
{
    if (a == b) {
        return 1;
    }
    if (a->type == &zolByteArrayType && b->type == &zolByteArrayType) {
        if (ZolByteArrayOf(a)->count != ZolByteArrayOf(b)->count) {
            return 0;
        }
    } else if (a->type == &zolStringType && b->type == &zolStringType) {
        if (Zol_GetObjCharCount(a) != Zol_GetObjCharCount(b)) {
            return 0;
        }
    }
    return CompareValues(a, b) == 0;
}

/*
 * ------------------------------------------------------------------------
 * The instructions.
 * ------------------------------------------------------------------------
 */

int ZolListInstructionOperands(const unsigned char *pc, int *sizePtr)
{
    *sizePtr = zolInstructionTable[*pc].size;
    switch (*pc) {
    case INST_STR_LEN:
    case INST_LIST_LENGTH:
        return 1;
    case INST_LSET_LIST:
        return 3;
    case INST_LIST:
    case INST_LIST_INDEX_MULTI:
    case INST_LSET_FLAT:
        return static_cast<int>(ZolReadUInt4(pc + 1));
    default:
        return 2;
    }
}

static Zol_Obj *Answer(Zol_Obj *value)
{
    Zol_IncrRefCount(value);
    return value;
}

static Zol_Obj *StringIndex(Zol_Interp *interp, Zol_Obj *value,
                            Zol_Obj *indexValue)
{
    int isBytes = value->type == &zolByteArrayType;
    int length = isBytes ? ZolByteArrayOf(value)->count
                         : Zol_GetObjCharCount(value);
    int index;
    Zol_ResetResult(interp);
    if (ZolGetEndRelativeIndex(interp, indexValue, length - 1, &index) !=
        ZOL_OK) {
        return NULL;
    }
    if (index < 0 || index >= length) {
        return Answer(Zol_NewObj());
    }
    if (isBytes) {
        return Answer(Zol_NewByteArrayObj(
            Zol_GetByteArrayFromObj(value, NULL) + index, 1));
    }
    char buffer[ZOL_UTF_MAX + 1];
    int bytes = Zol_EncodeUtf8Char(Zol_GetObjChar(value, index), buffer);
    return Answer(Zol_NewStringObj(buffer, bytes));
}

/* The 0/1 answer of a glob match; it goes into the pattern's own value
 * when nothing but the stack holds it. */
static Zol_Obj *StringMatch(Zol_Obj *pattern, Zol_Obj *string, int nocase)
{
    int match;
    if (pattern->type == &zolStringType || string->type == &zolStringType) {
        const Zol_UniChar *text = Zol_GetUnicodeFromObj(string, NULL);
        match = Zol_UnicodeGlobMatch(text,
                                     Zol_GetUnicodeFromObj(pattern, NULL),
                                     nocase);
    } else {
        const char *text = Zol_GetStringFromObj(string, NULL);
        match = Zol_GlobMatchCase(text, Zol_GetStringFromObj(pattern, NULL), nocase);
    }
    if (pattern->refCount == 1) {
        Zol_SetIntObj(pattern, match);
        return Answer(pattern);
    }
    return Answer(Zol_NewIntObj(match));
}

/*
 * The set of an lset instruction.  The list is the last operand; the
 * stack's reference to it does not count while the set decides whether
 * the list is shared, so a list that only its variable holds is changed
 * in place.  The reference itself stays until the caller releases the
 * operands, which keeps the list alive through the call.
 */
static Zol_Obj *LsetOperation(Zol_Interp *interp, int flat,
                              Zol_Obj **operands, int count)
{
    Zol_Obj *list = operands[count - 1];
    Zol_Obj *value = operands[count - 2];
    Zol_ResetResult(interp);
    list->refCount--;
    Zol_Obj *answer =
        flat ? ZolDoLsetFlat(interp, list, count - 2, operands, value)
             : ZolDoLsetList(interp, list, operands[0], value);
    list->refCount++;
    return answer;
}

Zol_Obj *ZolExecListInstruction(Zol_Interp *interp, const unsigned char *pc,
                                Zol_Obj **operands, int count)
{
    switch (*pc) {
    case INST_STR_EQ:
        return Answer(
            Zol_NewIntObj(ZolStringValuesEqual(operands[0], operands[1])));
    case INST_STR_NEQ:
        return Answer(
            Zol_NewIntObj(!ZolStringValuesEqual(operands[0], operands[1])));
    case INST_STR_CMP:
        return Answer(
            Zol_NewIntObj(ZolCompareStringValues(operands[0], operands[1])));
    case INST_STR_LEN: {
        Zol_Obj *value = operands[0];
        return Answer(Zol_NewIntObj(value->type == &zolByteArrayType
                                        ? ZolByteArrayOf(value)->count
                                        : Zol_GetObjCharCount(value)));
    }
    case INST_STR_INDEX:
        return StringIndex(interp, operands[0], operands[1]);
    case INST_STR_MATCH:
        return StringMatch(operands[0], operands[1], ZolReadInt1(pc + 1));
    case INST_LIST:
        return Answer(count == 0 ? Zol_NewObj()
                                 : Zol_NewListObj(count, operands));
    case INST_LIST_INDEX:
        Zol_ResetResult(interp);
        return ZolListElementAtPath(interp, operands[0], operands[1]);
    case INST_LIST_INDEX_MULTI:
        Zol_ResetResult(interp);
        return ZolListElementAtIndices(interp, operands[0], count - 1,
                                       operands + 1);
    case INST_LIST_LENGTH: {
        int length;
        Zol_ResetResult(interp);
        if (Zol_ListObjLength(interp, operands[0], &length) != ZOL_OK) {
            return NULL;
        }
        return Answer(Zol_NewIntObj(length));
    }
    case INST_LSET_LIST:
        return LsetOperation(interp, 0, operands, count);
    case INST_LSET_FLAT:
        return LsetOperation(interp, 1, operands, count);
    default:
        ZolPanic("ZolExecListInstruction: instruction \"%s\" is no string or "
                 "list instruction",
                 zolInstructionTable[*pc].name);
    }
}
