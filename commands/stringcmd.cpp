/*
 * stringcmd.cpp --
 *
 *	The string command: 21 subcommands over string values.  Each works
 *	on whichever form of its arguments is cheapest: the bytes of a text
 *	whose characters are all one byte, the 16-bit characters of other
 *	texts, the data of a byte array, or plain UTF-8.
 *
 *	Several words may be one and the same value.  Reading a word as an
 *	index or a number may then change another word's representation, so
 *	pointers into a word's characters are always taken after every such
 *	read.
 */

#include "commands/stringcmd.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/bytearray.h"
#include "core/endindex.h"
#include "core/memory.h"
#include "core/number.h"
#include "core/obj.h"
#include "core/string.h"
#include "core/utf.h"

/*
 * ------------------------------------------------------------------------
 * Small helpers.
 * ------------------------------------------------------------------------
 */

static int WrongArgs(Zol_Interp *interp, int count, Zol_Obj *const objv[],
                     const char *message)
{
    // The result is cleared first so that the usage message stands alone rather than following
    // text left by an earlier step. The return value lets a caller report the error and leave in
    // one statement.
    Zol_ResetResult(interp);
    Zol_WrongArgsError(interp, count, objv, message);
    return ZOL_ERROR;
}

/* Reads an index; its message replaces whatever the result held. */
static int GetIndex(Zol_Interp *interp, Zol_Obj *value, int end,
                    int *indexPtr)
{
    // The first attempt passes no interpreter, so a good index leaves the current result as it
    // was. Only after a failure is the result cleared and the same reading repeated, this time
    // with the interpreter, to produce the message.
    if (ZolGetEndRelativeIndex(NULL, value, end, indexPtr) == ZOL_OK) {
        return ZOL_OK;
    }
    Zol_ResetResult(interp);
    return ZolGetEndRelativeIndex(interp, value, end, indexPtr);
}

/*
 * An option word names `name` when it is at least two bytes long and is
 * a prefix of it; a word longer than the name never matches.
 */
static bool OptionMatches(Zol_Obj *word, const char *name)
{
    int length;
    const char *text = Zol_GetStringFromObj(word, &length);
    int nameLength = static_cast<int>(std::strlen(name));
    // The length tests come before memcmp and keep it within both texts. For "-nocase", the words
    // "-n" and "-nocase" match, while "-" is too short and "-nocasex" is too long.
    return length >= 2 && length <= nameLength &&
           std::memcmp(text, name, length) == 0;
}

static int BadOption(Zol_Interp *interp, Zol_Obj *word, const char *choices)
{
    Zol_ResetResult(interp);
    Zol_AppendResult(interp, "bad option \"", Zol_GetObjString(word),
                     "\": must be ", choices, static_cast<char *>(NULL));
    return ZOL_ERROR;
}

static int SetIntResult(Zol_Interp *interp, int value)
{
    Zol_SetObjResult(interp, Zol_NewIntObj(value));
    return ZOL_OK;
}

static int EmptyResult(Zol_Interp *interp)
{
    Zol_ResetResult(interp);
    return ZOL_OK;
}

// Just these six bytes count as white space, whatever the C locale says. The number classes of the
// is subcommand use this test to skip blanks after a number.
static inline bool IsAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
           c == '\r';
}

/* The byte offset of character `index` (0 <= index <= the count) in a
 * text of `length` bytes, walking as the character count does. */
static int ByteOffsetOfChar(const char *text, int length, int index)
{
    int offset = 0;
    // The loop stops at the end of the text even when index asks for more, so the offset never
    // starts a decode at or past length. For a text of a one-byte character followed by a two-byte
    // one, index 1 gives offset 1 and index 2 gives offset 3.
    for (int i = 0; i < index && offset < length; i++) {
        Zol_UniChar ch;
        offset += ZolDecodeUtf8CharBounded(text + offset, length - offset, &ch);
    }
    return offset;
}

/*
 * ------------------------------------------------------------------------
 * Character views.
 * ------------------------------------------------------------------------
 */

namespace {

/* The characters of a string value without copying them: the bytes when
 * every character is one byte, else the 16-bit characters. */
struct CharView {
    // ViewChars sets one of the two pointers and leaves the other NULL, and code that uses a view
    // tests bytes to tell which form it has. Both are borrowed from the value, so a view must be
    // taken again after anything that may change or release the value's representation.
    const unsigned char *bytes;
    const Zol_UniChar *chars;
    int count;
};

}  // namespace

/* Makes the value a "string" and views its characters. */
static CharView ViewChars(Zol_Obj *value)
{
    CharView view;
    // The count has to be asked for first: it gives the value the string record that the next line
    // reads.
    view.count = Zol_GetObjCharCount(value);
    StringInternal *record = ZolStringInternalOf(value);
    // Equal character and byte counts mean that no character takes more than one byte, so byte
    // offsets are character indexes. A two-byte character makes the count smaller than the length
    // and selects the 16-bit form, as does a value that has no UTF-8 text at present.
    if (value->bytes != NULL && record->charCount == value->length) {
        view.bytes = reinterpret_cast<const unsigned char *>(value->bytes);
        view.chars = NULL;
    } else {
        view.bytes = NULL;
        view.chars = Zol_GetUnicodeFromObj(value, NULL);
    }
    return view;
}

/* Calls `f` with the view's characters as bytes or 16-bit units. */
template <typename F> static auto WithUnits(const CharView &view, F f)
{
    // Both calls are compiled, whichever one runs, so f must accept either pointer type and return
    // the same type for both.
    return view.bytes != NULL ? f(view.bytes) : f(view.chars);
}

template <typename F>
static auto WithUnits(const CharView &a, const CharView &b, F f)
{
    // The outer call settles the type of a's units and the inner one that of b's, so f is
    // instantiated for all four pairings of byte and 16-bit characters. This lets a one-byte text
    // be compared with a wider one without converting either.
    return WithUnits(a, [&](auto *x) {
        return WithUnits(b, [&](auto *y) { return f(x, y); });
    });
}

/* The difference of the first of `count` characters that differ, 0 when
 * none does; with `nocase` both are compared in lower case. */
template <typename T, typename U>
static int CompareUnits(const T *a, const U *b, int count, bool nocase)
{
    for (int i = 0; i < count; i++) {
        int x = a[i];
        int y = b[i];
        // Case is folded only for characters that differ, which spares equal ones the lookup. With
        // nocase, 'A' (65) against 'b' (98) becomes 97 - 98, so the result is -1 and not -33; the
        // order is that of the lower-case forms.
        if (x != y && nocase) {
            x = Zol_CharDowncase(x);
            y = Zol_CharDowncase(y);
        }
        if (x != y) {
            return x - y;
        }
    }
    return 0;
}

template <typename T, typename U>
static bool UnitsEqual(const T *a, const U *b, int count, bool nocase)
{
    return CompareUnits(a, b, count, nocase) == 0;
}

/*
 * ------------------------------------------------------------------------
 * bytelength, length, index, range.
 * ------------------------------------------------------------------------
 */

static int StringBytelength(Zol_Interp *interp, int objc,
                            Zol_Obj *const objv[])
{
    if (objc != 3) {
        return WrongArgs(interp, 2, objv, "string");
    }
    // The length reported is that of the UTF-8 form, so a value that has no text at the moment
    // gets one made here.
    int length;
    (void)Zol_GetStringFromObj(objv[2], &length);
    return SetIntResult(interp, length);
}

static int StringLength(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc != 3) {
        return WrongArgs(interp, 2, objv, "string");
    }
    Zol_Obj *value = objv[2];
    // A byte array already knows its count, and taking it from there leaves the value a byte array
    // instead of turning it into a string.
    if (value->type == &zolByteArrayType) {
        return SetIntResult(interp, ZolByteArrayOf(value)->count);
    }
    return SetIntResult(interp, Zol_GetObjCharCount(value));
}

static int StringIndex(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc != 4) {
        return WrongArgs(interp, 2, objv, "string charIndex");
    }
    Zol_Obj *value = objv[2];
    int index;
    // The type is tested before any character count is taken, because counting characters would
    // make the value a string and lose the binary form that this branch hands on to the result.
    if (value->type == &zolByteArrayType) {
        /* A byte of a byte array stays binary. */
        int length = ZolByteArrayOf(value)->count;
        if (GetIndex(interp, objv[3], length - 1, &index) != ZOL_OK) {
            return ZOL_ERROR;
        }
        // An index outside the value is not an error but gives an empty result. An empty byte
        // array passes -1 as its end position, so an index of end also arrives here.
        if (index < 0 || index >= length) {
            return EmptyResult(interp);
        }
        // The data pointer is fetched only now, since reading the index may have replaced the
        // representation when both words are one value. The call then provides the byte array
        // again.
        unsigned char *bytes = Zol_GetByteArrayFromObj(value, NULL);
        Zol_SetObjResult(interp, Zol_NewByteArrayObj(bytes + index, 1));
        return ZOL_OK;
    }
    // The count is passed on as count - 1, the position that end-relative indexes are measured
    // from.
    int count = Zol_GetObjCharCount(value);
    if (GetIndex(interp, objv[3], count - 1, &index) != ZOL_OK) {
        return ZOL_ERROR;
    }
    if (index < 0 || index >= count) {
        return EmptyResult(interp);
    }
    char buffer[ZOL_UTF_MAX + 1];
    int length = Zol_EncodeUtf8Char(Zol_GetObjChar(value, index), buffer);
    Zol_SetObjResult(interp, Zol_NewStringObj(buffer, length));
    return ZOL_OK;
}

static int StringRange(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc != 5) {
        return WrongArgs(interp, 2, objv, "string first last");
    }
    Zol_Obj *value = objv[2];
    int count = Zol_GetObjCharCount(value);
    int first, last;
    if (GetIndex(interp, objv[3], count - 1, &first) != ZOL_OK ||
        GetIndex(interp, objv[4], count - 1, &last) != ZOL_OK) {
        return ZOL_ERROR;
    }
    // The clamps come before the emptiness test so that one comparison covers every case. With
    // three characters, -2 to 10 becomes 0 to 2. A first of 5 stays 5 while last drops to 2, and
    // an empty value gives first 0 and last -1; both of these yield an empty result.
    if (first < 0) {
        first = 0;
    }
    if (last >= count) {
        last = count - 1;
    }
    if (last < first) {
        return EmptyResult(interp);
    }
    Zol_SetObjResult(interp, Zol_GetObjCharRange(value, first, last));
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * compare and equal.
 * ------------------------------------------------------------------------
 */

/* Decodes the character at *textPtr and moves past it; bytes below 0xC0
 * are characters of their own. */
static inline int DecodeUtfChar(const char **textPtr, const char *end)
{
    const char *text = *textPtr;
    unsigned char byte = static_cast<unsigned char>(*text);
    // This short path avoids a call to the decoder for ASCII text. The caller must make sure that
    // *textPtr is before end, since the first byte is read without a test.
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
 * The character comparison of two UTF-8 texts with the counting rule of
 * CompareValues, in one pass that stops at the first differing
 * character: the rest is counted only when one text is a prefix of the
 * other.
 */
static int CompareUtf(const char *textA, int bytesA, const char *textB,
                      int bytesB, int length, bool nocase)
{
    const char *endA = textA + bytesA;
    const char *endB = textB + bytesB;
    int compared = 0;
    for (;; compared++) {
        // The limit is tested before the ends of the texts, so texts that agree over the requested
        // characters are equal whatever follows. With length 2, "abc" and "abd" give 0 once
        // compared reaches 2. A negative length never stops the loop here.
        if (length > 0 && compared == length) {
            return 0;
        }
        bool doneA = textA >= endA;
        bool doneB = textB >= endB;
        if (doneA || doneB) {
            // Each count is the characters already passed plus those still unread, so only the
            // remainder is scanned. For "ab" against "abcd" with no limit, compared is 2, the
            // counts are 2 and 4, the limit becomes 4, and the result is -2. Texts that end
            // together give equal counts and so 0.
            int countA = compared + Zol_CountUtfChars(
                                        textA, static_cast<int>(endA - textA));
            int countB = compared + Zol_CountUtfChars(
                                        textB, static_cast<int>(endB - textB));
            int limit = length;
            if (limit < 0) {
                limit = countA > countB ? countA : countB;
            }
            return compared < limit ? countA - countB : 0;
        }
        int x = DecodeUtfChar(&textA, endA);
        int y = DecodeUtfChar(&textB, endB);
        // As in CompareUnits, folding waits until two characters differ. Both routes must order
        // characters alike, because the route is chosen by the representation of the values and
        // not by their contents.
        if (x != y && nocase) {
            x = Zol_CharDowncase(x);
            y = Zol_CharDowncase(y);
        }
        if (x != y) {
            return x - y;
        }
    }
}

/*
 * The difference of two values over at most `length` characters (a
 * negative length: all of them): the first differing characters, else
 * the difference of the lengths when the compared part is shorter than
 * what was asked for.
 */
static int CompareValues(Zol_Obj *a, Zol_Obj *b, int length, bool nocase)
{
    // This holds the counting rule shared by the byte array and view routes; prefix compares the
    // first n units. For 3 and 5 equal characters with a length of -1, n is 3, the limit becomes 5
    // and the result is -2. A length of 4 gives the same, while a length of 3 gives 0, since all
    // that was asked for has been compared. A length of 0 must be handled by the caller.
    auto compareCounted = [length](int countA, int countB, auto prefix) {
        int shorter = countA < countB ? countA : countB;
        int limit = length;
        int n;
        if (limit > 0 && limit < shorter) {
            n = limit;
        } else {
            n = shorter;
            if (limit < 0) {
                limit = countA > countB ? countA : countB;
            }
        }
        int diff = prefix(n);
        if (diff == 0 && n < limit) {
            diff = countA - countB;
        }
        return diff;
    };

    // The types are noted before either value is read, so the choice of route rests on the forms
    // the values had on arrival.
    const Zol_ObjType *typeA = a->type;
    const Zol_ObjType *typeB = b->type;
    // Two byte arrays are compared as raw data without building text for either. With nocase the
    // comparison goes on to the text route below, because folding is defined on characters.
    if (typeA == &zolByteArrayType && typeB == &zolByteArrayType && !nocase) {
        int countA, countB;
        const unsigned char *bytesA = Zol_GetByteArrayFromObj(a, &countA);
        const unsigned char *bytesB = Zol_GetByteArrayFromObj(b, &countB);
        return compareCounted(countA, countB, [&](int n) {
            return n > 0 ? std::memcmp(bytesA, bytesB, n) : 0;
        });
    }
    // A NULL type marks a value that has only its text. Values of other types, such as numbers,
    // are compared by their UTF-8 form, which does not need a string record.
    bool charsA = typeA == &zolStringType || typeA == NULL;
    bool charsB = typeB == &zolStringType || typeB == NULL;
    // At least one value must be a string already for the views to be used. Two plain texts go to
    // CompareUtf instead, which can stop at the first difference without first counting the
    // characters of both.
    if (charsA && charsB && !(typeA == NULL && typeB == NULL)) {
        CharView viewA = ViewChars(a);
        CharView viewB = ViewChars(b);
        return compareCounted(viewA.count, viewB.count, [&](int n) {
            // memcmp compares unsigned bytes, so its sign agrees with CompareUnits on the same
            // characters. Its magnitude may differ, which does no harm because StringCompare uses
            // only the sign.
            if (!nocase && viewA.bytes != NULL && viewB.bytes != NULL) {
                return n > 0 ? std::memcmp(viewA.bytes, viewB.bytes, n) : 0;
            }
            return WithUnits(viewA, viewB, [&](auto *x, auto *y) {
                return CompareUnits(x, y, n, nocase);
            });
        });
    }
    int bytesA, bytesB;
    const char *textA = Zol_GetStringFromObj(a, &bytesA);
    const char *textB = Zol_GetStringFromObj(b, &bytesB);
    return CompareUtf(textA, bytesA, textB, bytesB, length, nocase);
}

static int StringCompare(Zol_Interp *interp, int objc, Zol_Obj *const objv[],
                         bool equal)
{
    static const char usage[] = "?-nocase? ?-length int? string1 string2";
    // The longest form has seven words: the command, the subcommand, -nocase, -length with its
    // number, and the two strings.
    if (objc < 4 || objc > 7) {
        return WrongArgs(interp, 2, objv, usage);
    }
    bool nocase = false;
    int length = -1;
    // Options stop before the last two words, which are taken as the strings even when they look
    // like options.
    for (int i = 2; i < objc - 2; i++) {
        if (OptionMatches(objv[i], "-nocase")) {
            nocase = true;
        } else if (OptionMatches(objv[i], "-length")) {
            // The number after -length must also come before the two strings. In a call of five
            // words with -length as the third, the next word is already the first string, so the
            // usage message is given.
            if (i + 1 >= objc - 2) {
                return WrongArgs(interp, 2, objv, usage);
            }
            if (Zol_GetIntFromObj(interp, objv[++i], &length) != ZOL_OK) {
                return ZOL_ERROR;
            }
        } else {
            return BadOption(interp, objv[i], "-nocase or -length");
        }
    }
    // A length of 0 is settled here because CompareValues and its helpers take only positive
    // lengths and the negative one that means everything. Nothing is compared and the two count as
    // equal.
    int diff =
        length == 0 ? 0 : CompareValues(objv[objc - 2], objv[objc - 1], length,
                                        nocase);
    if (equal) {
        return SetIntResult(interp, diff == 0);
    }
    // The difference may be any integer, such as the gap between two characters or two lengths. It
    // is reduced to its sign so that the result does not depend on the route taken.
    return SetIntResult(interp, diff > 0 ? 1 : diff < 0 ? -1 : 0);
}

/*
 * ------------------------------------------------------------------------
 * first and last.
 * ------------------------------------------------------------------------
 */

template <typename T, typename U>
static int FindFirst(const T *haystack, int hayCount, const U *needle,
                     int needleCount, int start)
{
    // The last position tried is the one where the needle just fits: 5 characters and a needle of
    // 2 stop at position 3. The needle must not be empty, since its first character is read to
    // dismiss most positions cheaply, and start must not be negative.
    for (int p = start; p <= hayCount - needleCount; p++) {
        if (haystack[p] == needle[0] &&
            UnitsEqual(haystack + p, needle, needleCount, false)) {
            return p;
        }
    }
    return -1;
}

template <typename T, typename U>
static int FindLast(const T *haystack, const U *needle, int needleCount,
                    int begin)
{
    // The caller must choose begin so that begin + needleCount does not pass the end of the
    // haystack, because no upper bound is tested here. A negative begin ends the search at once.
    for (int p = begin; p >= 0; p--) {
        if (haystack[p] == needle[0] &&
            UnitsEqual(haystack + p, needle, needleCount, false)) {
            return p;
        }
    }
    return -1;
}

static int StringFirstOrLast(Zol_Interp *interp, int objc,
                             Zol_Obj *const objv[], bool last)
{
    if (objc < 4 || objc > 5) {
        return WrongArgs(interp, 2, objv, "subString string ?startIndex?");
    }
    Zol_Obj *needle = objv[2];
    Zol_Obj *haystack = objv[3];
    // Both counts are in characters, so the position reported is a character index, whichever form
    // the units are later read in.
    int needleCount = Zol_GetObjCharCount(needle);
    int hayCount = Zol_GetObjCharCount(haystack);
    bool haveStart = false;
    int start = 0;
    if (objc == 5) {
        if (GetIndex(interp, objv[4], hayCount - 1, &start) != ZOL_OK) {
            return ZOL_ERROR;
        }
        haveStart = true;
    }
    // An empty needle is never found. The test follows the reading of the index so that a
    // malformed index is still reported as an error.
    if (needleCount == 0) {
        return SetIntResult(interp, -1);
    }
    int found = -1;
    if (!last) {
        // For a forward search, a start past the last character leaves nothing to search, while a
        // negative one is moved up to 0.
        if (haveStart && start >= hayCount) {
            return SetIntResult(interp, -1);
        }
        if (start < 0) {
            start = 0;
        }
        if (needleCount <= hayCount - start) {
            CharView needleView = ViewChars(needle);
            CharView hayView = ViewChars(haystack);
            found = WithUnits(hayView, needleView, [&](auto *h, auto *n) {
                return FindFirst(h, hayCount, n, needleCount, start);
            });
        }
    } else {
        // Without a start index, the backward search begins at the last place where the needle
        // fits. A needle longer than the haystack makes this negative, and the search is skipped.
        int begin = hayCount - needleCount;
        if (haveStart) {
            if (start < 0) {
                return SetIntResult(interp, -1);
            }
            // The start index names the last character that a match may cover, not the place where
            // it may begin. Searching "abcab" for "ab" with start 3 gives begin 3 + 1 - 2 = 2, so
            // the match at 3 is passed over and the one at 0 is found; start 4 gives begin 3 and
            // finds it. A start past the end keeps the default.
            if (start < hayCount) {
                begin = start + 1 - needleCount;
            }
        }
        if (begin >= 0) {
            CharView needleView = ViewChars(needle);
            CharView hayView = ViewChars(haystack);
            found = WithUnits(hayView, needleView, [&](auto *h, auto *n) {
                return FindLast(h, n, needleCount, begin);
            });
        }
    }
    return SetIntResult(interp, found);
}

/*
 * ------------------------------------------------------------------------
 * is.
 * ------------------------------------------------------------------------
 */

namespace {

// The order must match the names in charClasses, because the index found in that table is used
// directly as a value of this type.
enum CharClass {
    CLASS_ALNUM, CLASS_ALPHA, CLASS_ASCII, CLASS_CONTROL, CLASS_BOOLEAN,
    CLASS_DIGIT, CLASS_DOUBLE, CLASS_FALSE, CLASS_GRAPH, CLASS_INTEGER,
    CLASS_LOWER, CLASS_PRINT, CLASS_PUNCT, CLASS_SPACE, CLASS_TRUE,
    CLASS_UPPER, CLASS_WORDCHAR, CLASS_XDIGIT
};

}  // namespace

static const char *const charClasses[] = {
    "alnum", "alpha",   "ascii", "control", "boolean", "digit",
    "double", "false",  "graph", "integer", "lower",   "print",
    "punct", "space",   "true",  "upper",   "wordchar", "xdigit",
    NULL};

/* The character test of a class tested character by character, or NULL. */
static int (*CharTest(int charClass))(int)
{
    // The seven classes that give NULL are handled by the switch in IsClassMember. A new class
    // needs an entry in one of the two places, since IsClassMember accepts any text for a class
    // that neither knows.
    switch (charClass) {
    case CLASS_ALNUM: return Zol_CharIsAlnum;
    case CLASS_ALPHA: return Zol_CharIsAlpha;
    case CLASS_CONTROL: return Zol_CharIsControl;
    case CLASS_DIGIT: return Zol_CharIsDigit;
    case CLASS_GRAPH: return Zol_CharIsGraph;
    case CLASS_LOWER: return Zol_CharIsLower;
    case CLASS_PRINT: return Zol_CharIsPrint;
    case CLASS_PUNCT: return Zol_CharIsPunct;
    case CLASS_SPACE: return Zol_CharIsSpace;
    case CLASS_UPPER: return Zol_CharIsUpper;
    case CLASS_WORDCHAR: return Zol_CharIsWordchar;
    default: return NULL;
    }
}

static const char *SkipAsciiSpace(const char *p, const char *end)
{
    while (p < end && IsAsciiSpace(*p)) {
        p++;
    }
    return p;
}

/* Whether the value is a member of the class; *failPtr gets the index of
 * the first character that is not, or -1 for a number out of range. */
static bool IsClassMember(Zol_Obj *value, int charClass, int *failPtr)
{
    int length;
    const char *text = Zol_GetStringFromObj(value, &length);
    const char *end = text + length;
    *failPtr = 0;
    if (int (*test)(int) = CharTest(charClass)) {
        int index = 0;
        // The pointer moves by bytes and index by characters, so the failing position is right for
        // multibyte text as well. After a two-byte character, a failing character at byte 2 is
        // reported as index 1.
        for (const char *p = text; p < end; index++) {
            Zol_UniChar ch;
            int size = ZolDecodeUtf8CharBounded(p, static_cast<int>(end - p),
                                                &ch);
            if (!test(ch)) {
                *failPtr = index;
                return false;
            }
            p += size;
        }
        return true;
    }
    switch (charClass) {
    case CLASS_ASCII:
    case CLASS_XDIGIT:
        /* Every byte before a failing one is a one-byte character, so the
         * byte offset is the character index. */
        for (int i = 0; i < length; i++) {
            unsigned char byte = static_cast<unsigned char>(text[i]);
            bool member = charClass == CLASS_ASCII
                              ? byte < 0x80
                              : (byte >= '0' && byte <= '9') ||
                                    (byte >= 'a' && byte <= 'f') ||
                                    (byte >= 'A' && byte <= 'F');
            if (!member) {
                *failPtr = i;
                return false;
            }
        }
        return true;
    case CLASS_BOOLEAN:
    case CLASS_TRUE:
    case CLASS_FALSE: {
        int truth;
        // A value already held as a boolean gives its truth without parsing. Other values are
        // parsed with no interpreter, so a failure leaves no message, and the failing index stays
        // 0.
        if (value->type == &zolBooleanType) {
            truth = value->internal.longValue;
        } else if (Zol_GetBooleanFromString(NULL, text, &truth) != ZOL_OK) {
            return false;
        }
        // Any boolean satisfies the general class; the true and false classes also look at the
        // value. A valid boolean of the wrong truth fails with index 0.
        return charClass == CLASS_BOOLEAN ||
               (charClass == CLASS_TRUE ? truth != 0 : truth == 0);
    }
    case CLASS_INTEGER: {
        int number;
        // A stored integer is accepted at once, otherwise the text is parsed. The number itself is
        // not used, only whether the parse succeeds.
        if (value->type == &zolIntType ||
            Zol_GetIntFromString(NULL, text, &number) == ZOL_OK) {
            return true;
        }
        // This part runs only to locate the failure. errno must be cleared first because strtoull
        // sets it on overflow but does not reset it on success. For "12 x" the scan stops at 2,
        // the blank is skipped, and index 3 is reported. All that was passed over is ASCII, so the
        // byte offset is also the character index.
        errno = 0;
        char *stop;
        (void)std::strtoull(text, &stop, 0);
        if (errno == ERANGE) {
            *failPtr = -1;
        } else {
            *failPtr = static_cast<int>(SkipAsciiSpace(stop, end) - text);
        }
        return false;
    }
    case CLASS_DOUBLE: {
        // Integers count as doubles too, so either stored number type is accepted without looking
        // at the text.
        if (value->type == &zolDoubleType || value->type == &zolIntType) {
            return true;
        }
        char *stop;
        // Text that looks like an integer is first read as one, and a value too large for an
        // unsigned 64-bit integer fails with -1, although strtod could approximate it. If the scan
        // stops short of the end, the text gets a second chance as a floating-point number below.
        if (ZolSeemsInteger(text, length)) {
            errno = 0;
            (void)std::strtoull(text, &stop, 0);
            if (errno == ERANGE) {
                *failPtr = -1;
                return false;
            }
            if (stop == end) {
                return true;
            }
        }
        errno = 0;
        double number = std::strtod(text, &stop);
        // strtod may also report ERANGE for a number too close to zero. Only an infinite result
        // counts as out of range, so a tiny number such as 1e-400 goes on to the remaining tests.
        if (errno == ERANGE && std::isinf(number)) {
            *failPtr = -1;
            return false;
        }
        // When strtod consumes nothing there is no number at all, and the failing index keeps its
        // initial 0.
        if (stop == text) {
            return false;
        }
        // White space after the number is allowed, anything else is not. "1.5 " is accepted,
        // "1.5x" fails at index 3 and "1.5 x" at index 4.
        const char *rest = SkipAsciiSpace(stop, end);
        if (rest != end) {
            *failPtr = static_cast<int>(rest - text);
            return false;
        }
        return true;
    }
    }
    return true;
}

static int StringIs(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    static const char usage[] = "class ?-strict? ?-failindex var? str";
    if (objc < 4 || objc > 7) {
        return WrongArgs(interp, 2, objv, usage);
    }
    int charClass;
    // The lookup is tried without an interpreter first and repeated with one only to build the
    // message, the same pattern as in GetIndex. A valid class therefore leaves the result alone.
    if (Zol_GetIndexFromObj(NULL, objv[2], charClasses, "class", 0,
                            &charClass) != ZOL_OK) {
        Zol_ResetResult(interp);
        return Zol_GetIndexFromObj(interp, objv[2], charClasses, "class", 0,
                                   &charClass);
    }
    bool strict = false;
    Zol_Obj *failVariable = NULL;
    for (int i = 3; i < objc - 1; i++) {
        if (OptionMatches(objv[i], "-strict")) {
            strict = true;
        } else if (OptionMatches(objv[i], "-failindex")) {
            // The variable name must come before the tested string. If -failindex is the last word
            // before it, the string would be taken as the name, so the usage message is given
            // instead.
            if (i + 1 >= objc - 1) {
                return WrongArgs(interp, 2, objv, usage);
            }
            failVariable = objv[++i];
        } else {
            return BadOption(interp, objv[i], "-strict or -failindex");
        }
    }
    Zol_Obj *value = objv[objc - 1];
    int length;
    (void)Zol_GetStringFromObj(value, &length);
    bool member;
    int failIndex = 0;
    // The empty string belongs to each class unless -strict is given, so IsClassMember sees only
    // nonempty text. With -strict, the failure is reported at index 0.
    if (length == 0) {
        member = !strict;
    } else {
        member = IsClassMember(value, charClass, &failIndex);
    }
    // The variable is written only when the test fails; after a success it keeps whatever it held.
    // If it cannot be set, the command fails with the message left by the call.
    if (!member && failVariable != NULL &&
        Zol_SetVarByObjNames(interp, failVariable, NULL,
                             Zol_NewIntObj(failIndex),
                             ZOL_LEAVE_ERR_MSG) == NULL) {
        return ZOL_ERROR;
    }
    return SetIntResult(interp, member);
}

/*
 * ------------------------------------------------------------------------
 * map and match.
 * ------------------------------------------------------------------------
 */

namespace {

template <typename T> struct MapKey {
    // The characters are borrowed from the key's value, not copied, so a key record is usable only
    // while the view it came from is.
    const T *units;
    int length;
    int first;      /* the key's first character */
    int lowerFirst; /* and in lower case */
};

}  // namespace

/*
 * Copies the text to `result` with every match of a key replaced by its
 * value; at each position the first key in map order that matches wins.
 * `appendRun` appends unmatched characters and `appendValue` a value.
 */
template <typename T, typename AppendRun, typename AppendValue>
static void MapUnits(const T *text, int count, const MapKey<T> *keys,
                     Zol_Obj *const values[], int pairCount, bool nocase,
                     AppendRun appendRun, AppendValue appendValue)
{
    // runStart marks the first character not yet copied. Unmatched characters are only counted,
    // then appended as one run when a match or the end of the text is reached.
    int runStart = 0;
    int p = 0;
    while (p < count) {
        int ch = text[p];
        int lower = nocase ? Zol_CharDowncase(ch) : ch;
        int matched = -1;
        for (int k = 0; k < pairCount; k++) {
            const MapKey<T> &key = keys[k];
            // Empty keys are passed over, since a match of length 0 would never move p forward.
            // The second test keeps UnitsEqual within the text that is left.
            if (key.length == 0 || key.length > count - p) {
                continue;
            }
            // Comparing first characters dismisses most keys without a call. With nocase, the
            // folded forms are accepted as well as an exact match.
            if (key.first != ch && !(nocase && key.lowerFirst == lower)) {
                continue;
            }
            // Stopping at the first match makes map order decide, not key length. With the keys
            // "a" and "ab" in that order, "abc" matches "a" and leaves "bc" to be scanned; in the
            // other order "ab" is replaced.
            if (UnitsEqual(text + p, key.units, key.length, nocase)) {
                matched = k;
                break;
            }
        }
        if (matched < 0) {
            p++;
            continue;
        }
        appendRun(text + runStart, p - runStart);
        appendValue(values[matched]);
        // The scan goes on after the matched key in the source text, so characters of an inserted
        // value are never matched again.
        p += keys[matched].length;
        runStart = p;
    }
    appendRun(text + runStart, count - runStart);
}

/* Fills the key records of the map for units of type T. */
template <typename T>
static MapKey<T> *MakeKeys(int pairCount, const CharView *views)
{
    // The caller owns the returned array and frees it. The size is computed by a checked
    // multiplication because the number of pairs comes from the script.
    MapKey<T> *keys = static_cast<MapKey<T> *>(Zol_AllocMemory(
        ZolCheckedMul(pairCount, static_cast<int>(sizeof(MapKey<T>)))));
    for (int k = 0; k < pairCount; k++) {
        const CharView &view = views[k];
        // The form is chosen at compile time, and the caller must have made sure that each
        // nonempty key has it: all views hold bytes for one-byte units, or have had chars filled
        // in for 16-bit ones.
        if constexpr (sizeof(T) == 1) {
            keys[k].units = view.bytes;
        } else {
            keys[k].units = view.chars;
        }
        keys[k].length = view.count;
        // An empty key gets 0 here without its units being read; MapUnits skips it by its length.
        keys[k].first = view.count > 0 ? keys[k].units[0] : 0;
        keys[k].lowerFirst = Zol_CharDowncase(keys[k].first);
    }
    return keys;
}

static int StringMap(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc < 4 || objc > 5) {
        return WrongArgs(interp, 2, objv, "?-nocase? charMap string");
    }
    bool nocase = false;
    if (objc == 5) {
        if (!OptionMatches(objv[2], "-nocase")) {
            return BadOption(interp, objv[2], "-nocase");
        }
        nocase = true;
    }
    Zol_Obj *mapValue = objv[objc - 2];
    Zol_Obj *source = objv[objc - 1];
    int mapCount;
    Zol_Obj **mapElements;
    if (Zol_ListObjGetElements(interp, mapValue, &mapCount, &mapElements) !=
        ZOL_OK) {
        return ZOL_ERROR;
    }
    // An empty map changes nothing, so the source itself becomes the result, without a copy and
    // with its representation intact.
    if (mapCount == 0) {
        Zol_SetObjResult(interp, source);
        return ZOL_OK;
    }
    if (mapCount % 2 != 0) {
        Zol_ResetResult(interp);
        Zol_AppendResult(interp, "char map list unbalanced",
                         static_cast<char *>(NULL));
        return ZOL_ERROR;
    }
    /* When the map and the text are one value, the text is read from a
     * copy, so that the list and the characters do not displace each
     * other. */
    Zol_Obj *textValue = source;
    if (source == mapValue) {
        textValue = Zol_CopyObj(source);
    }
    // This reference keeps the text, whether source or copy, alive while views point into it. Each
    // way out after this line must release it, and for a copy that release is what frees it.
    Zol_IncrRefCount(textValue);
    if (Zol_GetObjCharCount(textValue) == 0) {
        Zol_DecrRefCount(textValue);
        return EmptyResult(interp);
    }

    int pairCount = mapCount / 2;
    Zol_Obj **values = static_cast<Zol_Obj **>(Zol_AllocMemory(
        ZolCheckedMul(pairCount, static_cast<int>(sizeof(Zol_Obj *)))));
    CharView *keyViews = static_cast<CharView *>(Zol_AllocMemory(
        ZolCheckedMul(pairCount, static_cast<int>(sizeof(CharView)))));
    // Bytes can be used only if the text and all nonempty keys consist of one-byte characters.
    // Empty keys are ignored because they never match, and the values do not matter, since they
    // are appended as they are and never scanned.
    bool allBytes = true;
    for (int k = 0; k < pairCount; k++) {
        keyViews[k] = ViewChars(mapElements[2 * k]);
        values[k] = mapElements[2 * k + 1];
        if (keyViews[k].count > 0 && keyViews[k].bytes == NULL) {
            allBytes = false;
        }
    }
    CharView textView = ViewChars(textValue);
    if (textView.bytes == NULL) {
        allBytes = false;
    }

    /* The result grows by every replacement; once it would pass half of
     * what a 32-bit length can hold (the buffer it grows in may double),
     * appending stops and the command fails.
     * `room` counts bytes; a 16-bit character is charged four, room for
     * its longest UTF-8 form and for the doubling of the buffer it grows
     * in. */
    long long room = INT_MAX / 2;
    bool tooLarge = false;
    // Once a piece has been refused, all later ones are refused too, even those that would fit.
    // Otherwise a short piece after a long one could be appended and leave a gap in the result.
    // The room starts at 1073741823, which allows 268435455 characters in the 16-bit case at four
    // bytes each.
    auto fits = [&room, &tooLarge](long long bytes) {
        if (tooLarge || bytes > room) {
            tooLarge = true;
            return false;
        }
        room -= bytes;
        return true;
    };
    Zol_Obj *result;
    if (allBytes) {
        /* Texts of one-byte characters: the result is built from bytes,
         * the values appended as the UTF-8 they are. */
        result = Zol_NewObj();
        MapKey<unsigned char> *keys =
            MakeKeys<unsigned char>(pairCount, keyViews);
        MapUnits(
            textView.bytes, textView.count, keys, values, pairCount, nocase,
            [result, &fits](const unsigned char *run, int length) {
                if (fits(length)) {
                    Zol_AppendToObj(result,
                                    reinterpret_cast<const char *>(run),
                                    length);
                }
            },
            [result, &fits](Zol_Obj *value) {
                int length;
                const char *bytes = Zol_GetStringFromObj(value, &length);
                if (fits(length)) {
                    Zol_AppendToObj(result, bytes, length);
                }
            });
        Zol_FreeMemory(keys);
    } else {
        /* Otherwise everything as 16-bit characters. */
        for (int k = 0; k < pairCount; k++) {
            // Keys viewed as bytes get their 16-bit form here, so that text and keys are compared
            // in one unit type. Keys that already have it are left alone.
            if (keyViews[k].chars == NULL) {
                keyViews[k].chars =
                    Zol_GetUnicodeFromObj(mapElements[2 * k], NULL);
            }
        }
        const Zol_UniChar *text = Zol_GetUnicodeFromObj(textValue, NULL);
        // A count of 0 makes an empty value that starts out in 16-bit form, ready for the runs
        // appended to it.
        result = Zol_NewUnicodeObj(text, 0);
        MapKey<Zol_UniChar> *keys = MakeKeys<Zol_UniChar>(pairCount, keyViews);
        MapUnits(
            text, textView.count, keys, values, pairCount, nocase,
            [result, &fits](const Zol_UniChar *run, int length) {
                if (fits(4LL * length)) {
                    Zol_AppendUnicodeToObj(result, run, length);
                }
            },
            [result, &fits](Zol_Obj *value) {
                // The character count stands for the size of the value before it is appended, so
                // an oversized value is refused without growing the result.
                if (fits(4LL * Zol_GetObjCharCount(value))) {
                    Zol_AppendObjToObj(result, value);
                }
            });
        Zol_FreeMemory(keys);
    }
    // The views and the values array are released only after the mapping, which reads through
    // both. The reference to the text goes last, since the views point into it.
    Zol_FreeMemory(keyViews);
    Zol_FreeMemory(values);
    Zol_DecrRefCount(textValue);
    // The partial result has not been given to the interpreter, so it is released here before the
    // message is set.
    if (tooLarge) {
        Zol_DecrRefCount(result);
        Zol_ResetResult(interp);
        Zol_AppendResult(interp, "result of string map is too large",
                         static_cast<char *>(NULL));
        return ZOL_ERROR;
    }
    Zol_SetObjResult(interp, result);
    return ZOL_OK;
}

static int StringMatch(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc < 4 || objc > 5) {
        return WrongArgs(interp, 2, objv, "?-nocase? pattern string");
    }
    bool nocase = false;
    if (objc == 5) {
        if (!OptionMatches(objv[2], "-nocase")) {
            return BadOption(interp, objv[2], "-nocase");
        }
        nocase = true;
    }
    // The pattern comes before the text in the command but after it in the matcher's arguments.
    // Both are read in 16-bit form, so one character of the pattern stands against one of the
    // text, whatever their UTF-8 lengths.
    const Zol_UniChar *pattern = Zol_GetUnicodeFromObj(objv[objc - 2], NULL);
    const Zol_UniChar *text = Zol_GetUnicodeFromObj(objv[objc - 1], NULL);
    return SetIntResult(interp, Zol_UnicodeGlobMatch(text, pattern, nocase));
}

/*
 * ------------------------------------------------------------------------
 * repeat and replace.
 * ------------------------------------------------------------------------
 */

static int StringRepeat(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc != 4) {
        return WrongArgs(interp, 2, objv, "string count");
    }
    int count;
    if (Zol_GetIntFromObj(interp, objv[3], &count) != ZOL_OK) {
        return ZOL_ERROR;
    }
    Zol_Obj *value = objv[2];
    // One repetition is the value itself, returned without a copy and with its representation
    // kept.
    if (count == 1) {
        Zol_SetObjResult(interp, value);
        return ZOL_OK;
    }
    int length;
    // The text pointer is taken after the count has been read, because both words may be one
    // value, as when "3" is repeated 3 times.
    const char *text = Zol_GetStringFromObj(value, &length);
    if (count <= 0 || length == 0) {
        return EmptyResult(interp);
    }
    /* The result and its terminating NUL must fit a 32-bit length. */
    long long total = static_cast<long long>(length) * count;
    Zol_Obj *result = NULL;
    // The product is formed in 64 bits, where two 32-bit factors cannot overflow. A total of
    // INT_MAX is already refused, since the NUL would need one byte more. The allocation is only
    // attempted, so too little memory ends in the same error message.
    if (total < INT_MAX) {
        result = Zol_NewObj();
        if (!Zol_AttemptSetObjLength(result, static_cast<int>(total))) {
            Zol_DecrRefCount(result);
            result = NULL;
        }
    }
    if (result == NULL) {
        Zol_ResetResult(interp);
        Zol_AppendResult(interp, "result of string repeat is too large",
                         static_cast<char *>(NULL));
        return ZOL_ERROR;
    }
    /* One copy, then doubling what is already there. */
    char *dst = result->bytes;
    std::memcpy(dst, text, length);
    long long filled = length;
    while (filled < total) {
        // The chunk is never longer than what is filled, so source and destination do not overlap,
        // as memcpy requires. For "ab" five times, filled goes 2, 4, 8, and the last chunk is cut
        // to 2 to end at 10.
        long long chunk = filled < total - filled ? filled : total - filled;
        std::memcpy(dst + filled, dst, static_cast<size_t>(chunk));
        filled += chunk;
    }
    Zol_SetObjResult(interp, result);
    return ZOL_OK;
}

static int StringReplace(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc < 5 || objc > 6) {
        return WrongArgs(interp, 2, objv, "string first last ?string?");
    }
    Zol_Obj *value = objv[2];
    int count = Zol_GetObjCharCount(value);
    int first, last;
    if (GetIndex(interp, objv[3], count - 1, &first) != ZOL_OK ||
        GetIndex(interp, objv[4], count - 1, &last) != ZOL_OK) {
        return ZOL_ERROR;
    }
    // A range that is empty or lies wholly outside the value replaces nothing, and the new string
    // is not inserted either. An empty value always ends here, since its count - 1 is -1.
    if (last < first || last < 0 || first > count - 1) {
        Zol_SetObjResult(interp, value);
        return ZOL_OK;
    }
    if (first < 0) {
        first = 0;
    }
    if (last > count - 1) {
        last = count - 1;
    }
    CharView view = ViewChars(value);
    // The head is copied in the form the view has. For "abcde" with 1, 2 and "X", the head is "a",
    // then "X" is appended, and the tail of 5 - 2 - 1 = 2 characters gives "aXde".
    Zol_Obj *result =
        view.bytes != NULL
            ? Zol_NewStringObj(reinterpret_cast<const char *>(view.bytes), first)
            : Zol_NewUnicodeObj(view.chars, first);
    // Without a fifth argument nothing is put in place of the range, so the call simply deletes
    // it.
    if (objc == 6) {
        Zol_AppendObjToObj(result, objv[5]);
    }
    /* The replacement may have been the value itself. */
    view = ViewChars(value);
    int tail = count - last - 1;
    if (view.bytes != NULL) {
        Zol_AppendToObj(result,
                        reinterpret_cast<const char *>(view.bytes) + last + 1,
                        tail);
    } else {
        Zol_AppendUnicodeToObj(result, view.chars + last + 1, tail);
    }
    Zol_SetObjResult(interp, result);
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * tolower, toupper, totitle.
 * ------------------------------------------------------------------------
 */

/*
 * Converts `length` bytes of NUL-terminated text in place with a case
 * converter of NUL-terminated text; returns the new length.  The text is
 * converted piece by piece between NUL bytes, so that none of it is lost
 * when it holds one.
 */
static int ConvertCase(char *text, int length, int (*convert)(char *))
{
    int in = 0;
    int out = 0;
    // The text needs a writable NUL at text[length], as the last piece ends there. The test uses
    // <= so that a text ending in a NUL still gets its empty last piece. For "ab", NUL, "c", the
    // pieces start at 0 and 3 and the length stays 4.
    while (in <= length) {
        char *piece = text + in;
        // The piece is measured before it is converted, because in must advance by the original
        // length while out advances by the converted one. convert must not return more bytes than
        // the piece had, or the move would run over the pieces not yet read.
        int pieceLength = static_cast<int>(std::strlen(piece));
        int converted = convert(piece);
        std::memmove(text + out, piece, converted);
        out += converted;
        in += pieceLength + 1;
        if (in <= length) {
            text[out++] = '\0';
        }
    }
    text[out] = '\0';
    return out;
}

static int StringCase(Zol_Interp *interp, int objc, Zol_Obj *const objv[],
                      int (*convert)(char *))
{
    if (objc < 3 || objc > 5) {
        return WrongArgs(interp, 2, objv, "string ?first? ?last?");
    }
    Zol_Obj *value = objv[2];
    if (objc == 3) {
        int length;
        const char *text = Zol_GetStringFromObj(value, &length);
        if (length == 0) {
            Zol_SetObjResult(interp, value);
            return ZOL_OK;
        }
        // The conversion works on a fresh copy, since the source may be shared with other users of
        // the value. The length is set afterwards because converted characters may take fewer
        // bytes.
        Zol_Obj *result = Zol_NewStringObj(text, length);
        Zol_SetObjLength(result, ConvertCase(result->bytes, length, convert));
        Zol_SetObjResult(interp, result);
        return ZOL_OK;
    }
    int count = Zol_GetObjCharCount(value);
    int first, last;
    if (GetIndex(interp, objv[3], count - 1, &first) != ZOL_OK) {
        return ZOL_ERROR;
    }
    if (first < 0) {
        first = 0;
    }
    // With only a first index, the range is that single character. A last index, when given,
    // replaces this.
    last = first;
    if (objc == 5 && GetIndex(interp, objv[4], count - 1, &last) != ZOL_OK) {
        return ZOL_ERROR;
    }
    if (last >= count) {
        last = count - 1;
    }
    // This covers a reversed range, a first index past the end and an empty value, because last
    // has already been limited to count - 1. The value is returned unchanged.
    if (last < first) {
        Zol_SetObjResult(interp, value);
        return ZOL_OK;
    }
    int length;
    const char *text = Zol_GetStringFromObj(value, &length);
    // Character positions become byte offsets; the second walk starts where the first ended, so
    // the head is not decoded twice. If character 0 takes one byte and character 1 two, the range
    // 1 to 1 gives start 1 and end 3.
    int start = ByteOffsetOfChar(text, length, first);
    int end = start + ByteOffsetOfChar(text + start, length - start,
                                       last - first + 1);
    Zol_Obj *result = Zol_NewStringObj(text, start);
    int middleLength = end - start;
    // The middle part needs a buffer of its own because ConvertCase works in place and expects a
    // terminating NUL. In the source, the text after the range follows without one.
    char *middle = static_cast<char *>(Zol_AllocMemory(middleLength + 1));
    std::memcpy(middle, text + start, middleLength);
    middle[middleLength] = '\0';
    // ConvertCase finishes before the append starts, since its return value is an argument of the
    // call. The bytes appended are therefore the converted ones and the length is the new one.
    Zol_AppendToObj(result, middle, ConvertCase(middle, middleLength, convert));
    Zol_FreeMemory(middle);
    Zol_AppendToObj(result, text + end, length - end);
    Zol_SetObjResult(interp, result);
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * trim, trimleft, trimright.
 * ------------------------------------------------------------------------
 */

namespace {

/* The characters to trim: a short list, or a bit per character for a
 * long one. */
class TrimSet {
public:
    TrimSet(const char *text, int length)
    {
        for (int p = 0; p < length;) {
            Zol_UniChar ch;
            p += ZolDecodeUtf8CharBounded(text + p, length - p, &ch);
            // The first 16 characters go into the list, repeated ones included. The 17th makes the
            // table, into which the list is copied, and since count_ stays at 16, the characters
            // after it go straight to the table.
            if (count_ < SHORT) {
                short_[count_++] = ch;
                continue;
            }
            if (bits_ == NULL) {
                bits_ = static_cast<uint32_t *>(Zol_AllocMemory(BITS_BYTES));
                std::memset(bits_, 0, BITS_BYTES);
                for (int i = 0; i < count_; i++) {
                    Set(short_[i]);
                }
            }
            Set(ch);
        }
    }
    ~TrimSet()
    {
        if (bits_ != NULL) {
            Zol_FreeMemory(bits_);
        }
    }
    // The object owns the table through a plain pointer, so a copy would lead to it being freed
    // twice.
    TrimSet(const TrimSet &) = delete;
    TrimSet &operator=(const TrimSet &) = delete;

    bool Contains(Zol_UniChar ch) const
    {
        // Once the table exists it holds the listed characters as well, so it alone gives the
        // answer. Character 65 is found in word 65 >> 5 = 2 at bit 65 & 31 = 1.
        if (bits_ != NULL) {
            return (bits_[ch >> 5] >> (ch & 31)) & 1;
        }
        for (int i = 0; i < count_; i++) {
            if (short_[i] == ch) {
                return true;
            }
        }
        return false;
    }

private:
    static constexpr int SHORT = 16;
    // One bit for each of the 65536 values of a 16-bit character makes 8192 bytes, so no character
    // can index past the table.
    static constexpr int BITS_BYTES = 65536 / 8;
    // This may be called only after the table has been allocated and cleared.
    void Set(Zol_UniChar ch) { bits_[ch >> 5] |= 1u << (ch & 31); }

    Zol_UniChar short_[SHORT];
    int count_ = 0;
    uint32_t *bits_ = NULL;
};

}  // namespace

static int StringTrim(Zol_Interp *interp, int objc, Zol_Obj *const objv[],
                      bool left, bool right)
{
    if (objc < 3 || objc > 4) {
        return WrongArgs(interp, 2, objv, "string ?chars?");
    }
    // Without a list of characters, just these four are trimmed: space, tab, newline and carriage
    // return.
    const char *setText = " \t\n\r";
    int setLength = 4;
    if (objc == 4) {
        setText = Zol_GetStringFromObj(objv[3], &setLength);
    }
    // The set stores decoded characters and keeps no pointer into setText, so it does not matter
    // what later happens to the word it came from.
    TrimSet set(setText, setLength);
    Zol_Obj *value = objv[2];
    int length;
    const char *text = Zol_GetStringFromObj(value, &length);
    int start = 0;
    if (left) {
        while (start < length) {
            Zol_UniChar ch;
            int size = ZolDecodeUtf8CharBounded(text + start, length - start,
                                                &ch);
            if (!set.Contains(ch)) {
                break;
            }
            start += size;
        }
    }
    int end = length;
    if (right) {
        /* Walk forward so that characters split as they always do; the
         * end is after the last character not in the set. */
        end = start;
        // The walk starts where left trimming stopped. In "ab a " end moves to 1, 2 and then 4, so
        // the inner blank stays and the last one goes. If all the characters are in the set, end
        // remains at start and the result is empty.
        for (int p = start; p < length;) {
            Zol_UniChar ch;
            p += ZolDecodeUtf8CharBounded(text + p, length - p, &ch);
            if (!set.Contains(ch)) {
                end = p;
            }
        }
    }
    // When nothing was trimmed, the value itself is returned, which avoids a copy and keeps its
    // representation.
    if (start == 0 && end == length) {
        Zol_SetObjResult(interp, value);
    } else {
        Zol_SetObjResult(interp, Zol_NewStringObj(text + start, end - start));
    }
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * wordend and wordstart.
 * ------------------------------------------------------------------------
 */

static int StringWordEnd(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc != 4) {
        return WrongArgs(interp, 2, objv, "string index");
    }
    Zol_Obj *value = objv[2];
    int count = Zol_GetObjCharCount(value);
    int index;
    if (GetIndex(interp, objv[3], count - 1, &index) != ZOL_OK) {
        return ZOL_ERROR;
    }
    if (index < 0) {
        index = 0;
    }
    // An index past the last character gives the count, and so does any index into an empty value,
    // where the result is 0.
    if (index >= count) {
        return SetIntResult(interp, count);
    }
    int end = index;
    while (end < count && Zol_CharIsWordchar(Zol_GetObjChar(value, end))) {
        end++;
    }
    // A character that is not part of a word counts as a word of its own. In "ab cd", index 0
    // gives 2, while index 2, the blank, gives 3.
    return SetIntResult(interp, end == index ? index + 1 : end);
}

static int StringWordStart(Zol_Interp *interp, int objc,
                           Zol_Obj *const objv[])
{
    if (objc != 4) {
        return WrongArgs(interp, 2, objv, "string index");
    }
    Zol_Obj *value = objv[2];
    int count = Zol_GetObjCharCount(value);
    int index;
    if (GetIndex(interp, objv[3], count - 1, &index) != ZOL_OK) {
        return ZOL_ERROR;
    }
    if (index > count - 1) {
        index = count - 1;
    }
    // A negative index, the first character and an empty value, whose index has been limited to
    // -1, all give 0.
    if (index <= 0) {
        return SetIntResult(interp, 0);
    }
    int start = index;
    // If the character at the index is not a word character, its own index is the answer. In "ab
    // cd", index 4 goes back to 3 and index 2 stays at 2.
    if (Zol_CharIsWordchar(Zol_GetObjChar(value, index))) {
        while (start > 0 &&
               Zol_CharIsWordchar(Zol_GetObjChar(value, start - 1))) {
            start--;
        }
    }
    return SetIntResult(interp, start);
}

/*
 * ------------------------------------------------------------------------
 * The command.
 * ------------------------------------------------------------------------
 */

int Zol_StringObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                     Zol_Obj *const objv[])
{
    static const char *const options[] = {
        "bytelength", "compare",   "equal",   "first",   "index",
        "is",         "last",      "length",  "map",     "match",
        "range",      "repeat",    "replace", "tolower", "toupper",
        "totitle",    "trim",      "trimleft", "trimright", "wordend",
        "wordstart",  NULL};
    // The values must follow the order of options, because the position found in that table
    // selects the case below. A new subcommand needs its name, its value and its case added
    // together.
    enum {
        STR_BYTELENGTH, STR_COMPARE, STR_EQUAL, STR_FIRST, STR_INDEX, STR_IS,
        STR_LAST, STR_LENGTH, STR_MAP, STR_MATCH, STR_RANGE, STR_REPEAT,
        STR_REPLACE, STR_TOLOWER, STR_TOUPPER, STR_TOTITLE, STR_TRIM,
        STR_TRIMLEFT, STR_TRIMRIGHT, STR_WORDEND, STR_WORDSTART
    };
    if (objc < 2) {
        return WrongArgs(interp, 1, objv, "option arg ?arg ...?");
    }
    int index;
    // As with the class names, the second lookup runs only after a failure, to place its message
    // in a cleared result.
    if (Zol_GetIndexFromObj(NULL, objv[1], options, "option", 0, &index) !=
        ZOL_OK) {
        Zol_ResetResult(interp);
        return Zol_GetIndexFromObj(interp, objv[1], options, "option", 0,
                                   &index);
    }
    switch (index) {
    case STR_BYTELENGTH:
        return StringBytelength(interp, objc, objv);
    // Related subcommands share one function and differ only in the flag or case converter passed
    // to it, so a change to StringCompare, StringFirstOrLast, StringCase or StringTrim affects
    // each subcommand that calls it.
    case STR_COMPARE:
        return StringCompare(interp, objc, objv, false);
    case STR_EQUAL:
        return StringCompare(interp, objc, objv, true);
    case STR_FIRST:
        return StringFirstOrLast(interp, objc, objv, false);
    case STR_INDEX:
        return StringIndex(interp, objc, objv);
    case STR_IS:
        return StringIs(interp, objc, objv);
    case STR_LAST:
        return StringFirstOrLast(interp, objc, objv, true);
    case STR_LENGTH:
        return StringLength(interp, objc, objv);
    case STR_MAP:
        return StringMap(interp, objc, objv);
    case STR_MATCH:
        return StringMatch(interp, objc, objv);
    case STR_RANGE:
        return StringRange(interp, objc, objv);
    case STR_REPEAT:
        return StringRepeat(interp, objc, objv);
    case STR_REPLACE:
        return StringReplace(interp, objc, objv);
    case STR_TOLOWER:
        return StringCase(interp, objc, objv, Zol_UtfDowncase);
    case STR_TOUPPER:
        return StringCase(interp, objc, objv, Zol_UtfUpcase);
    case STR_TOTITLE:
        return StringCase(interp, objc, objv, Zol_UtfTitlecase);
    case STR_TRIM:
        return StringTrim(interp, objc, objv, true, true);
    case STR_TRIMLEFT:
        return StringTrim(interp, objc, objv, true, false);
    case STR_TRIMRIGHT:
        return StringTrim(interp, objc, objv, false, true);
    case STR_WORDEND:
        return StringWordEnd(interp, objc, objv);
    case STR_WORDSTART:
        return StringWordStart(interp, objc, objv);
    }
    // Each value of the enumeration returns from the switch, so this is reached only if the table
    // and the enumeration no longer agree.
    Zol_FatalError("Zol_StringObjCmd: bad option index to options");
    return ZOL_ERROR;
}
