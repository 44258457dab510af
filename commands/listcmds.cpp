/*
 * listcmds.cpp --
 *
 *	The list commands: join, lindex, linsert, list, llength, lrange,
 *	lreplace, lsearch, lset and lsort, and the element walks shared with
 *	the execution engine.
 *
 *	Several words of one command may be the very same value (a script
 *	may pass one variable twice).  Reading a word as an index or a number
 *	can then change the representation of another word, so a list's
 *	element array is always fetched again after such a read, just before
 *	it is used.
 */

#include "commands/listcmds.h"

#include <climits>
#include <cstring>

#include "core/endindex.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/number.h"
#include "core/obj.h"
#include "core/utf.h"

/*
 * ------------------------------------------------------------------------
 * Pieces of the interpreter that these commands call into.
 * ------------------------------------------------------------------------
 */

/*
 * Matches an element against a regular expression for lsearch -regexp
 * (Zol_ValueMatchesRegexp: 1 match, 0 none, -1 error with a message).
 */
static int ElementMatchesRegexp(Zol_Interp *interp, Zol_Obj *element,
                                Zol_Obj *pattern)
{
    return Zol_ValueMatchesRegexp(interp, element, pattern);
}

/*
 * ------------------------------------------------------------------------
 * Small helpers.
 * ------------------------------------------------------------------------
 */

/* The usage message, replacing whatever the result held. */
static int WrongArgs(Zol_Interp *interp, int count, Zol_Obj *const objv[],
                     const char *message)
{
    // The reset comes first because the usage text would otherwise join whatever an earlier call
    // left in the result.
    Zol_ResetResult(interp);
    Zol_WrongArgsError(interp, count, objv, message);
    return ZOL_ERROR;
}

/* Reads an index.  The index reader appends its message, so the result is
 * reset before the message is made: it may still hold another value. */
static int GetIndex(Zol_Interp *interp, Zol_Obj *value, int end,
                    int *indexPtr)
{
    // The first read passes no interpreter, so a good index leaves the result untouched. A failed
    // read is done a second time below just to produce the message, which keeps the common path
    // free of resets.
    if (ZolGetEndRelativeIndex(NULL, value, end, indexPtr) == ZOL_OK) {
        return ZOL_OK;
    }
    // A caller may pass no interpreter when it wants no message; the second read then simply fails
    // again, silently.
    if (interp != NULL) {
        Zol_ResetResult(interp);
    }
    return ZolGetEndRelativeIndex(interp, value, end, indexPtr);
}

/* Looks a word up in a keyword table; the lookup appends its message, so
 * the result is reset first on failure. */
static int GetKeyword(Zol_Interp *interp, Zol_Obj *value,
                      const char *const *table, const char *what,
                      int *indexPtr)
{
    // As in GetIndex, this is a silent try first. The value stored through indexPtr is the word's
    // position in the table, so callers switch on enums laid out in the same order.
    if (Zol_GetIndexFromObj(NULL, value, table, what, 0, indexPtr) ==
        ZOL_OK) {
        return ZOL_OK;
    }
    Zol_ResetResult(interp);
    return Zol_GetIndexFromObj(interp, value, table, what, 0, indexPtr);
}

/* Sets a plain message as the result. */
static int ErrorMessage(Zol_Interp *interp, const char *message)
{
    Zol_ResetResult(interp);
    // The cast matters: the argument list is variadic, and a bare NULL may be passed as an integer
    // narrower than the pointer that ends the list.
    Zol_AppendResult(interp, message, static_cast<char *>(NULL));
    return ZOL_ERROR;
}

// A plain range test does not depend on the locale and accepts negative char values, which the
// bytes of multi-byte UTF-8 characters can be and which isdigit does not allow.
static inline bool IsAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

/*
 * ------------------------------------------------------------------------
 * Walking down nested lists.
 * ------------------------------------------------------------------------
 */

enum StepResult { STEP_OK, STEP_ERROR, STEP_OUT_OF_RANGE };

/*
 * Replaces *currentPtr (one reference held) by its element at `index`
 * (one reference held).  On error or out of range the reference on the
 * current value is dropped.
 */
static StepResult StepIntoElement(Zol_Interp *interp, Zol_Obj **currentPtr,
                                  Zol_Obj *index)
{
    Zol_Obj *current = *currentPtr;
    int count;
    Zol_Obj **elements;
    // This first fetch is needed for the count, which gives "end" its meaning in the index. The
    // elements pointer from it is not used, since reading the index can make it stale.
    if (Zol_ListObjGetElements(interp, current, &count, &elements) != ZOL_OK) {
        Zol_DecrRefCount(current);
        return STEP_ERROR;
    }
    int position;
    // "end" is count - 1, so for a list of three elements "end" reads as 2 and "end-2" as 0. For
    // an empty list it is -1, which the range test below turns away.
    if (GetIndex(interp, index, count - 1, &position) != ZOL_OK) {
        Zol_DecrRefCount(current);
        return STEP_ERROR;
    }
    if (position < 0 || position >= count) {
        Zol_DecrRefCount(current);
        return STEP_OUT_OF_RANGE;
    }
    /* The index may have been the current value itself. */
    if (Zol_ListObjGetElements(interp, current, &count, &elements) != ZOL_OK) {
        Zol_DecrRefCount(current);
        return STEP_ERROR;
    }
    // The element gets its reference before the list loses one. The reference held on the list may
    // be the last, and freeing the list would then free an element that nothing else holds.
    Zol_Obj *element = elements[position];
    Zol_IncrRefCount(element);
    Zol_DecrRefCount(current);
    *currentPtr = element;
    return STEP_OK;
}

// Out-of-range lookups return this value with one reference already held, just like a real
// element, so the caller can drop one reference without knowing which case it got.
static Zol_Obj *NewHeldEmptyValue(void)
{
    Zol_Obj *empty = Zol_NewObj();
    Zol_IncrRefCount(empty);
    return empty;
}

// Descends one level for each index word, with `current` as the single reference carried along.
// With a count of 0 the list itself comes back. The result is NULL on error and otherwise carries
// one reference that the caller must drop.
Zol_Obj *ZolListElementAtIndices(Zol_Interp *interp, Zol_Obj *list, int count,
                                 Zol_Obj *const indices[])
{
    Zol_Obj *current = list;
    Zol_IncrRefCount(current);
    for (int i = 0; i < count; i++) {
        switch (StepIntoElement(interp, &current, indices[i])) {
        case STEP_OK:
            break;
        // StepIntoElement has already dropped the reference on the current value in both failure
        // cases, so releasing it here would drop it twice.
        case STEP_ERROR:
            return NULL;
        // An index outside the list ends the walk with an empty value and no error. The indices
        // after it are not read, so a malformed one among them goes unnoticed.
        case STEP_OUT_OF_RANGE:
            return NewHeldEmptyValue();
        }
    }
    return current;
}

// Takes one word that is either a single index or a list of indices. For {{a b} {c d}} and the
// word {1 0}, the first step reaches {c d} and the second reaches c. The result follows the same
// reference rule as ZolListElementAtIndices.
Zol_Obj *ZolListElementAtPath(Zol_Interp *interp, Zol_Obj *list,
                              Zol_Obj *indexArg)
{
    /* A word that reads as one index is one index.  The trial leaves no
     * message. */
    int index;
    // A value that is already a list skips the index trial and so keeps its list form for the
    // walk. The 0 given for "end" is arbitrary: the trial only asks whether the word reads as an
    // index, and the real position is worked out later against the real list.
    if (indexArg->type != &zolListType &&
        ZolGetEndRelativeIndex(NULL, indexArg, 0, &index) == ZOL_OK) {
        return ZolListElementAtIndices(interp, list, 1, &indexArg);
    }
    int indexCount;
    Zol_Obj **indices;
    if (Zol_ListObjGetElements(NULL, indexArg, &indexCount, &indices) !=
        ZOL_OK) {
        /* Neither an index nor a list: read as one index for the message. */
        return ZolListElementAtIndices(interp, list, 1, &indexArg);
    }
    // An index list without elements makes the loop run zero times, and the whole list is returned
    // with the reference taken here.
    Zol_Obj *current = list;
    Zol_IncrRefCount(current);
    for (int i = 0; i < indexCount; i++) {
        switch (StepIntoElement(interp, &current, indices[i])) {
        case STEP_OK:
            break;
        case STEP_ERROR:
            return NULL;
        case STEP_OUT_OF_RANGE:
            return NewHeldEmptyValue();
        }
        /* The step may have changed the index list's representation. */
        if (Zol_ListObjGetElements(interp, indexArg, &indexCount, &indices) !=
            ZOL_OK) {
            // Here the step itself succeeded, so `current` is still held by this procedure and
            // must be released before leaving, unlike in the STEP_ERROR case above.
            Zol_DecrRefCount(current);
            return NULL;
        }
    }
    return current;
}

/*
 * ------------------------------------------------------------------------
 * join, list, llength, lindex, linsert, lrange, lreplace, lset.
 * ------------------------------------------------------------------------
 */

int Zol_JoinObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                   Zol_Obj *const objv[])
{
    if (objc != 2 && objc != 3) {
        return WrongArgs(interp, 1, objv, "list ?joinString?");
    }
    // The default separator is one space. Lengths are counted in bytes throughout, which is what
    // the copies below need.
    const char *separator = " ";
    int separatorLength = 1;
    if (objc == 3) {
        separator = Zol_GetStringFromObj(objv[2], &separatorLength);
    }
    int count;
    Zol_Obj **elements;
    if (Zol_ListObjGetElements(interp, objv[1], &count, &elements) != ZOL_OK) {
        return ZOL_ERROR;
    }
    /* Measure first, then copy once. */
    int total = 0;
    for (int i = 0; i < count; i++) {
        int length;
        (void)Zol_GetStringFromObj(elements[i], &length);
        // The separator is counted before every element but the first. Joining {a bc d} with ", "
        // gives 1 + 2 + 2 + 2 + 1 = 8 bytes. The copy loop must follow the same rule, or it would
        // write past the space that was measured.
        if (i > 0) {
            // ZolCheckedAdd is used in place of a plain + because the sum of many lengths can
            // exceed an int, and a wrapped total would give a buffer too small for the copies.
            total = ZolCheckedAdd(total, separatorLength);
        }
        total = ZolCheckedAdd(total, length);
    }
    Zol_Obj *result = Zol_NewObj();
    // With nothing to write, as for an empty list or one empty element, the new value stays as it
    // was made and its bytes are not touched.
    if (total > 0) {
        Zol_SetObjLength(result, total);
        char *dst = result->bytes;
        for (int i = 0; i < count; i++) {
            if (i > 0) {
                std::memcpy(dst, separator, separatorLength);
                dst += separatorLength;
            }
            int length;
            const char *text = Zol_GetStringFromObj(elements[i], &length);
            std::memcpy(dst, text, length);
            dst += length;
        }
    }
    Zol_SetObjResult(interp, result);
    return ZOL_OK;
}

int Zol_ListObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                   Zol_Obj *const objv[])
{
    if (objc > 1) {
        Zol_SetObjResult(interp, Zol_NewListObj(objc - 1, objv + 1));
    }
    return ZOL_OK;
}

int Zol_LlengthObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                      Zol_Obj *const objv[])
{
    if (objc != 2) {
        return WrongArgs(interp, 1, objv, "list");
    }
    int count;
    // Asking for the length reads the word as a list, so a word that is not a well-formed list
    // fails here.
    if (Zol_ListObjLength(interp, objv[1], &count) != ZOL_OK) {
        return ZOL_ERROR;
    }
    Zol_SetObjResult(interp, Zol_NewIntObj(count));
    return ZOL_OK;
}

int Zol_LindexObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                     Zol_Obj *const objv[])
{
    if (objc < 2) {
        return WrongArgs(interp, 1, objv, "list ?index...?");
    }
    // One index word may itself be a list of indices, so it goes through ZolListElementAtPath;
    // several words are taken as one index each. With no index word the count is 0 and the list
    // comes back whole.
    Zol_Obj *element =
        objc == 3 ? ZolListElementAtPath(interp, objv[1], objv[2])
                  : ZolListElementAtIndices(interp, objv[1], objc - 2,
                                            objv + 2);
    if (element == NULL) {
        return ZOL_ERROR;
    }
    // The result is set before the reference is dropped, because that reference may be the only
    // one keeping the element alive.
    Zol_SetObjResult(interp, element);
    Zol_DecrRefCount(element);
    return ZOL_OK;
}

int Zol_LinsertObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                      Zol_Obj *const objv[])
{
    if (objc < 4) {
        return WrongArgs(interp, 1, objv, "list index element ?element ...?");
    }
    int length;
    if (Zol_ListObjLength(interp, objv[1], &length) != ZOL_OK) {
        return ZOL_ERROR;
    }
    /* "end" is the list's length: the new elements go after the last. */
    int index;
    if (GetIndex(interp, objv[2], length, &index) != ZOL_OK) {
        return ZOL_ERROR;
    }
    // An index past the end means append: for a list of 3 elements, index 10 becomes 3.
    if (index > length) {
        index = length;
    }
    Zol_Obj *list = objv[1];
    bool duplicated = false;
    // A value that others also hold must not change under them, so the insertion works on a copy.
    // An unshared list is changed directly, which saves copying it.
    if (Zol_IsShared(list)) {
        list = Zol_CopyObj(list);
        duplicated = true;
    }
    int code;
    // One element at the very end takes the append call. Other cases use a replacement that
    // deletes 0 elements and inserts the objc - 3 words starting at objv[3].
    if (objc == 4 && index == length) {
        code = Zol_ListObjAppendElement(interp, list, objv[3]);
    } else {
        code = Zol_ListObjReplace(interp, list, index, 0, objc - 3, objv + 3);
    }
    if (code != ZOL_OK) {
        // A copy made here belongs to this procedure until it becomes the result, so a failure has
        // to release it. The caller's own value is not ours to release.
        if (duplicated) {
            Zol_DecrRefCount(list);
        }
        return ZOL_ERROR;
    }
    Zol_SetObjResult(interp, list);
    return ZOL_OK;
}

int Zol_LrangeObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                     Zol_Obj *const objv[])
{
    if (objc != 4) {
        return WrongArgs(interp, 1, objv, "list first last");
    }
    int count;
    if (Zol_ListObjLength(interp, objv[1], &count) != ZOL_OK) {
        return ZOL_ERROR;
    }
    // "end" is count - 1. In a list of 5, the range "1 end-1" reads as first 1 and last 3, which
    // yields 3 elements.
    int first, last;
    if (GetIndex(interp, objv[2], count - 1, &first) != ZOL_OK ||
        GetIndex(interp, objv[3], count - 1, &last) != ZOL_OK) {
        return ZOL_ERROR;
    }
    if (first < 0) {
        first = 0;
    }
    if (last >= count) {
        last = count - 1;
    }
    // This also covers the empty list: first is raised to at least 0 while last is cut to -1, so
    // the elements are not looked at. An empty range is an empty result, not an error.
    if (first > last) {
        Zol_ResetResult(interp);
        return ZOL_OK;
    }
    Zol_Obj **elements;
    if (Zol_ListObjGetElements(interp, objv[1], &count, &elements) != ZOL_OK) {
        return ZOL_ERROR;
    }
    Zol_SetObjResult(interp,
                     Zol_NewListObj(last - first + 1, elements + first));
    return ZOL_OK;
}

int Zol_LreplaceObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                       Zol_Obj *const objv[])
{
    if (objc < 4) {
        return WrongArgs(interp, 1, objv,
                         "list first last ?element element ...?");
    }
    int count;
    if (Zol_ListObjLength(interp, objv[1], &count) != ZOL_OK) {
        return ZOL_ERROR;
    }
    int first, last;
    if (GetIndex(interp, objv[2], count - 1, &first) != ZOL_OK ||
        GetIndex(interp, objv[3], count - 1, &last) != ZOL_OK) {
        return ZOL_ERROR;
    }
    // A negative first is taken as 0, so the replacement starts at the head of the list.
    if (first < 0) {
        first = 0;
    }
    // The empty list is let through on purpose of the count test: it has no valid position, yet
    // elements can still be put into it. For a list of 3, a first of 3 is refused.
    if (first >= count && count > 0) {
        Zol_ResetResult(interp);
        Zol_AppendResult(interp, "list doesn't contain element ",
                         Zol_GetObjString(objv[2]), static_cast<char *>(NULL));
        return ZOL_ERROR;
    }
    if (last >= count) {
        last = count - 1;
    }
    // A last before first deletes nothing and turns the command into an insertion before `first`.
    // With first 2 and last 1 the count is 0; with first 1 and last 3 it is 3.
    int deleteCount = first <= last ? last - first + 1 : 0;
    Zol_Obj *list = objv[1];
    bool duplicated = false;
    if (Zol_IsShared(list)) {
        list = Zol_CopyObj(list);
        duplicated = true;
    }
    // The new words start at objv[4]. With objc equal to 4 there are none, and the call is a plain
    // deletion.
    if (Zol_ListObjReplace(interp, list, first, deleteCount, objc - 4,
                           objv + 4) != ZOL_OK) {
        if (duplicated) {
            Zol_DecrRefCount(list);
        }
        return ZOL_ERROR;
    }
    Zol_SetObjResult(interp, list);
    return ZOL_OK;
}

int Zol_LsetObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                   Zol_Obj *const objv[])
{
    if (objc < 3) {
        return WrongArgs(interp, 1, objv, "listVar index ?index...? value");
    }
    // The variable must already exist: the read leaves its own message on failure, and nothing has
    // been changed at that point.
    Zol_Obj *list =
        Zol_GetVarByObjNames(interp, objv[1], NULL, ZOL_LEAVE_ERR_MSG);
    if (list == NULL) {
        return ZOL_ERROR;
    }
    /* The new list comes back with one reference for this procedure; a
     * list held only by the variable is changed in place. */
    Zol_Obj *newList =
        objc == 4 ? ZolDoLsetList(interp, list, objv[2], objv[3])
                  : ZolDoLsetFlat(interp, list, objc - 3, objv + 2,
                                  objv[objc - 1]);
    if (newList == NULL) {
        return ZOL_ERROR;
    }
    // The reference on newList is held across the store and dropped straight after it, before the
    // outcome is tested, so the success and failure paths release it alike.
    Zol_Obj *stored = Zol_SetVarByObjNames(interp, objv[1], NULL, newList,
                                           ZOL_LEAVE_ERR_MSG);
    Zol_DecrRefCount(newList);
    if (stored == NULL) {
        return ZOL_ERROR;
    }
    // The result is the value handed back by the store, not newList, whose reference has already
    // been given up.
    Zol_SetObjResult(interp, stored);
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * Dictionary order.
 * ------------------------------------------------------------------------
 */

static int DictionaryOrder(const char *left, const char *right)
{
    // Holds the first difference in leading zeros or letter case. It decides only when the strings
    // are otherwise equal: "a01B" against "a1b" gets 1 from the extra zero, the later case
    // difference is ignored, and the left string sorts after the right.
    int secondaryDiff = 0;
    for (;;) {
        // Digit runs are compared as whole numbers when both strings have one at this point. A
        // digit facing another character falls through to the character comparison below.
        if (IsAsciiDigit(*left) && IsAsciiDigit(*right)) {
            /* Numbers: leading zeros are only a secondary difference, so
             * that 1 sorts before 01. */
            int zeros = 0;
            // The test on the following character keeps the last digit of a run, so "0" and "000"
            // both still have one digit to compare. For "01" against "1" the left side skips one
            // zero, zeros becomes 1, and 01 sorts after 1.
            while (*right == '0' && IsAsciiDigit(right[1])) {
                right++;
                zeros--;
            }
            while (*left == '0' && IsAsciiDigit(left[1])) {
                left++;
                zeros++;
            }
            if (secondaryDiff == 0) {
                secondaryDiff = zeros;
            }
            /* The longer run is the larger number; runs of one length
             * differ at their first differing digit. */
            int diff = 0;
            // The runs are walked in step, so numbers of any length compare without being
            // converted and cannot overflow. For "2" against "10", diff becomes 1 at the first
            // digit, but the left run ends first and -1 is returned: 2 sorts before 10. For "12"
            // against "21" the lengths agree and the first difference, -1, stands.
            for (;;) {
                if (diff == 0) {
                    diff = static_cast<unsigned char>(*left) -
                           static_cast<unsigned char>(*right);
                }
                left++;
                right++;
                bool leftDigit = IsAsciiDigit(*left);
                bool rightDigit = IsAsciiDigit(*right);
                if (!leftDigit && rightDigit) {
                    return -1;
                }
                if (leftDigit && !rightDigit) {
                    return 1;
                }
                if (!leftDigit && !rightDigit) {
                    break;
                }
            }
            if (diff != 0) {
                return diff;
            }
            // The numbers are equal, and both pointers stand just behind their runs, so the
            // comparison goes on with whatever follows.
            continue;
        }
        // The string that ends first sorts first, since its zero byte is below any other. If both
        // end together, the remembered secondary difference decides.
        if (*left == '\0' || *right == '\0') {
            int diff = static_cast<unsigned char>(*left) -
                       static_cast<unsigned char>(*right);
            return diff != 0 ? diff : secondaryDiff;
        }
        // Each side advances by the byte length of its own character, so the pointers may move by
        // different amounts while the comparison stays character by character.
        Zol_UniChar leftChar, rightChar;
        left += Zol_DecodeUtf8Char(left, &leftChar);
        right += Zol_DecodeUtf8Char(right, &rightChar);
        int diff = static_cast<int>(Zol_CharDowncase(leftChar)) -
                   static_cast<int>(Zol_CharDowncase(rightChar));
        if (diff != 0) {
            return diff;
        }
        // Letters that differ only in case put the upper-case one first: "A" against "a" gives -1,
        // unless an earlier secondary difference has been kept.
        if (secondaryDiff == 0) {
            if (Zol_CharIsUpper(leftChar) && Zol_CharIsLower(rightChar)) {
                secondaryDiff = -1;
            } else if (Zol_CharIsLower(leftChar) &&
                       Zol_CharIsUpper(rightChar)) {
                secondaryDiff = 1;
            }
        }
    }
}

/*
 * ------------------------------------------------------------------------
 * lsearch.
 * ------------------------------------------------------------------------
 */

namespace {

// The four modes exclude one another, and the option given last sets the one in force.
enum SearchMode { SEARCH_EXACT, SEARCH_GLOB, SEARCH_REGEXP, SEARCH_SORTED };
// The data type is used by the exact and sorted modes. Glob and regexp searches work on the
// pattern as text and ignore it.
enum DataType { DATA_ASCII, DATA_DICTIONARY, DATA_INTEGER, DATA_REAL };

}  // namespace

int Zol_LsearchObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                      Zol_Obj *const objv[])
{
    static const char *const options[] = {
        "-ascii", "-decreasing", "-dictionary", "-exact",  "-increasing",
        "-integer", "-glob",     "-real",       "-regexp", "-sorted",
        NULL};
    // These values are positions in `options`, because the lookup returns a position. An option
    // added to the table must be added here at the same place.
    enum {
        LSEARCH_ASCII, LSEARCH_DECREASING, LSEARCH_DICTIONARY, LSEARCH_EXACT,
        LSEARCH_INCREASING, LSEARCH_INTEGER, LSEARCH_GLOB, LSEARCH_REAL,
        LSEARCH_REGEXP, LSEARCH_SORTED
    };
    if (objc < 3) {
        return WrongArgs(interp, 1, objv, "?options? list pattern");
    }
    SearchMode mode = SEARCH_GLOB;
    DataType dataType = DATA_ASCII;
    bool increasing = true;
    // The last two words are the list and the pattern and are not read as options, even if they
    // begin with a dash. Later options override earlier ones, so "-exact -glob" searches by glob.
    for (int i = 1; i < objc - 2; i++) {
        int option;
        if (GetKeyword(interp, objv[i], options, "option", &option) !=
            ZOL_OK) {
            return ZOL_ERROR;
        }
        switch (option) {
        case LSEARCH_ASCII:
            dataType = DATA_ASCII;
            break;
        case LSEARCH_DECREASING:
            increasing = false;
            break;
        case LSEARCH_DICTIONARY:
            dataType = DATA_DICTIONARY;
            break;
        case LSEARCH_EXACT:
            mode = SEARCH_EXACT;
            break;
        case LSEARCH_INCREASING:
            increasing = true;
            break;
        case LSEARCH_INTEGER:
            dataType = DATA_INTEGER;
            break;
        case LSEARCH_GLOB:
            mode = SEARCH_GLOB;
            break;
        case LSEARCH_REAL:
            dataType = DATA_REAL;
            break;
        case LSEARCH_REGEXP:
            mode = SEARCH_REGEXP;
            break;
        case LSEARCH_SORTED:
            mode = SEARCH_SORTED;
            break;
        default:
            // Reached only if the table and the enum above fall out of step.
            Zol_FatalError("Zol_LsearchObjCmd: bad option index to options");
        }
    }
    Zol_Obj *listValue = objv[objc - 2];
    Zol_Obj *pattern = objv[objc - 1];
    int count;
    Zol_Obj **elements;
    if (Zol_ListObjGetElements(interp, listValue, &count, &elements) !=
        ZOL_OK) {
        return ZOL_ERROR;
    }

    /* The pattern, in the form the comparisons use. */
    bool typed = mode == SEARCH_EXACT || mode == SEARCH_SORTED;
    int patternInt = 0;
    double patternDouble = 0.0;
    int patternLength;
    const char *patternText = Zol_GetStringFromObj(pattern, &patternLength);
    if (typed && dataType == DATA_INTEGER) {
        if (Zol_GetIntFromObj(interp, pattern, &patternInt) != ZOL_OK) {
            return ZOL_ERROR;
        }
    } else if (typed && dataType == DATA_REAL) {
        if (Zol_GetDoubleFromObj(interp, pattern, &patternDouble) != ZOL_OK) {
            return ZOL_ERROR;
        }
    }
    /* Reading the pattern may have changed the list word's representation
     * when both words are one value. */
    if (Zol_ListObjGetElements(interp, listValue, &count, &elements) !=
        ZOL_OK) {
        return ZOL_ERROR;
    }

    /* Compares the pattern with an element: 0 equal, 1 the pattern is
     * greater, -1 smaller; 2 when the element does not convert. */
    auto compare = [&](Zol_Obj *element) -> int {
        switch (dataType) {
        case DATA_ASCII: {
            int diff = std::strcmp(patternText, Zol_GetObjString(element));
            return diff > 0 ? 1 : diff < 0 ? -1 : 0;
        }
        case DATA_DICTIONARY: {
            int diff = DictionaryOrder(patternText, Zol_GetObjString(element));
            return diff > 0 ? 1 : diff < 0 ? -1 : 0;
        }
        case DATA_INTEGER: {
            int value;
            if (Zol_GetIntFromObj(interp, element, &value) != ZOL_OK) {
                return 2;
            }
            return patternInt == value ? 0 : patternInt > value ? 1 : -1;
        }
        case DATA_REAL: {
            double value;
            if (Zol_GetDoubleFromObj(interp, element, &value) != ZOL_OK) {
                return 2;
            }
            return patternDouble == value ? 0 : patternDouble > value ? 1 : -1;
        }
        }
        return 2;
    };

    int found = -1;
    if (mode == SEARCH_SORTED) {
        /* Binary search; an equal element moves the upper bound down so
         * that the first of several equal elements is found. */
        int lower = -1;
        int upper = count;
        while (lower + 1 != upper) {
            // The loop runs only while the bounds are at least 2 apart, so i falls strictly
            // between them and each turn shrinks the range.
            int i = lower + (upper - lower) / 2;
            int order = compare(elements[i]);
            if (order == 2) {
                return ZOL_ERROR;
            }
            if (order == 0) {
                found = i;
                // The search goes on after a match, and `found` can then only move to a smaller
                // index, because later probes lie below the new upper bound.
                upper = i;
            } else if (order == 1) {
                if (increasing) {
                    lower = i;
                } else {
                    upper = i;
                }
            } else {
                if (increasing) {
                    upper = i;
                } else {
                    lower = i;
                }
            }
        }
    } else {
        // The walk stops at the first match, so elements behind it are not converted, and one of
        // them that is not a number raises no error.
        for (int i = 0; i < count && found < 0; i++) {
            Zol_Obj *element = elements[i];
            bool match = false;
            switch (mode) {
            case SEARCH_GLOB:
                match = Zol_GlobMatch(Zol_GetObjString(element), patternText);
                break;
            case SEARCH_REGEXP: {
                int answer = ElementMatchesRegexp(interp, element, pattern);
                if (answer < 0) {
                    return ZOL_ERROR;
                }
                match = answer > 0;
                break;
            }
            case SEARCH_EXACT:
                // Text is compared by length and then by bytes, which settles most unequal
                // elements without looking at their contents. The other types go through
                // `compare`, so with -real the elements 1 and 1.0 both match the pattern 1.
                if (dataType == DATA_ASCII) {
                    int length;
                    const char *text = Zol_GetStringFromObj(element, &length);
                    match = length == patternLength &&
                            std::memcmp(text, patternText, length) == 0;
                } else {
                    int order = compare(element);
                    if (order == 2) {
                        return ZOL_ERROR;
                    }
                    match = order == 0;
                }
                break;
            case SEARCH_SORTED:
                break;
            }
            if (match) {
                found = i;
            }
        }
    }
    // A search without a match is not an error: `found` is still -1 and becomes the result.
    Zol_SetObjResult(interp, Zol_NewIntObj(found));
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * lsort: a stable bottom-up merge sort of linked cells.
 * ------------------------------------------------------------------------
 */

namespace {

enum SortMode {
    SORT_ASCII = 0,
    SORT_INTEGER = 1,
    SORT_REAL = 2,
    SORT_COMMAND = 3,
    SORT_DICTIONARY = 4
};

/* The index value that stands for "end"; end-N is this minus N. */
constexpr int SORT_INDEX_END = -2;
// Sorting compares whole elements. The value lies between the two usable ranges: 0 and up count
// from the front, -2 and down count from the end.
constexpr int SORT_NO_INDEX = -1;

/* Sub-list slots of the merge sort: slot i holds a run of up to 2^i
 * elements, the last slot whatever is beyond. */
constexpr int SORT_SLOTS = 30;

}  // namespace

// Settings and failure state shared by every comparison of one sort. commandPrefix is a list
// private to the sort, whose last two words are overwritten for each comparison. status starts as
// ZOL_OK and takes the code of the first failure; from then on CompareCells does no more work, so
// the first message is not overwritten.
struct SortState {
    int ascending;
    int mode;
    Zol_Obj *commandPrefix;
    int index;
    Zol_Interp *interp;
    int status;
};

// The cells lie in one array in the order of the input, and sorting only relinks `next`. The array
// therefore still reaches every cell afterwards, which is how the references are released even
// after a failed sort.
struct SortCell {
    Zol_Obj *value;
    int count; /* equal elements seen after this one, for -unique */
    SortCell *next;
};

/* The element of `value` that a sort with -index compares, or NULL with
 * the status set. */
static Zol_Obj *SortKey(SortState *state, Zol_Obj *value)
{
    Zol_Interp *interp = state->interp;
    int length;
    if (Zol_ListObjLength(interp, value, &length) != ZOL_OK) {
        state->status = ZOL_ERROR;
        return NULL;
    }
    // The wider type keeps the adjustment below from overflowing when the length is near the limit
    // of an int.
    long long index = state->index;
    // Turns a position counted from the end into one counted from the front, by adding length + 1.
    // For a sublist of 3, "end" is -2 + 4 = 2 and "end-1" is -3 + 4 = 1. "end-5" gives -3, which
    // stays negative and is reported as missing.
    if (index < SORT_NO_INDEX) {
        index += static_cast<long long>(length) + 1;
    }
    Zol_Obj *element = NULL;
    if (index >= 0 && index < length) {
        (void)Zol_ListObjIndex(interp, value, static_cast<int>(index),
                               &element);
    }
    if (element == NULL) {
        char digits[ZOL_INTEGER_SPACE];
        ZolIntToDecimal(digits, state->index);
        Zol_ResetResult(interp);
        Zol_AppendResult(interp, "element ", digits,
                         " missing from sublist \"", Zol_GetObjString(value),
                         "\"", static_cast<char *>(NULL));
        state->status = ZOL_ERROR;
    }
    return element;
}

/* Runs the comparison command on two elements; its integer result, or 0
 * with the status set. */
static int CompareByCommand(SortState *state, Zol_Obj *left, Zol_Obj *right)
{
    Zol_Interp *interp = state->interp;
    Zol_Obj *command = state->commandPrefix;
    int objc;
    Zol_Obj **objv;
    Zol_Obj *pair[2] = {left, right};
    // The last two words are replaced in place: for the prefix "cmp -x" the list has 4 words and
    // the replacement starts at 2, giving "cmp -x left right". The words are fetched again
    // afterwards because the replacement can move the element array.
    if (Zol_ListObjGetElements(interp, command, &objc, &objv) != ZOL_OK ||
        Zol_ListObjReplace(interp, command, objc - 2, 2, 2, pair) != ZOL_OK ||
        Zol_ListObjGetElements(interp, command, &objc, &objv) != ZOL_OK) {
        state->status = ZOL_ERROR;
        return 0;
    }
    int code = Zol_EvalWords(interp, objc, objv, 0);
    if (code != ZOL_OK) {
        Zol_AddErrorInfo(interp, "\n    (-compare command)");
        // The code is kept as it is, not turned into ZOL_ERROR, since the command may end with
        // another code than an error. It becomes the return value of lsort.
        state->status = code;
        return 0;
    }
    int order;
    // No interpreter is passed because the value being read is the interpreter's own result; the
    // message is written only after the conversion has failed.
    if (Zol_GetIntFromObj(NULL, Zol_GetObjResult(interp), &order) != ZOL_OK) {
        ErrorMessage(interp, "-compare command returned non-numeric result");
        state->status = ZOL_ERROR;
        return 0;
    }
    return order;
}

/* Negative, zero or positive; after a failure always 0. */
static int CompareCells(SortCell *a, SortCell *b, SortState *state)
{
    // Once a comparison has failed, the merges still run to their end, but with an order of 0 they
    // just link the cells through. This keeps the chains whole without running the command again.
    if (state->status != ZOL_OK) {
        return 0;
    }
    Zol_Obj *left = a->value;
    Zol_Obj *right = b->value;
    // With -index the keys decide the order, but the cells keep the whole elements, so those are
    // what ends up in the result.
    if (state->index != SORT_NO_INDEX) {
        left = SortKey(state, left);
        if (left == NULL) {
            return 0;
        }
        right = SortKey(state, right);
        if (right == NULL) {
            return 0;
        }
    }
    int order = 0;
    switch (state->mode) {
    case SORT_ASCII:
        order = std::strcmp(Zol_GetObjString(left), Zol_GetObjString(right));
        break;
    case SORT_DICTIONARY:
        order = DictionaryOrder(Zol_GetObjString(left),
                                Zol_GetObjString(right));
        break;
    case SORT_INTEGER: {
        int x, y;
        if (Zol_GetIntFromObj(state->interp, left, &x) != ZOL_OK ||
            Zol_GetIntFromObj(state->interp, right, &y) != ZOL_OK) {
            state->status = ZOL_ERROR;
            return 0;
        }
        // Comparing twice avoids subtracting, which could overflow for values far apart.
        order = x > y ? 1 : x < y ? -1 : 0;
        break;
    }
    case SORT_REAL: {
        double x, y;
        if (Zol_GetDoubleFromObj(state->interp, left, &x) != ZOL_OK ||
            Zol_GetDoubleFromObj(state->interp, right, &y) != ZOL_OK) {
            state->status = ZOL_ERROR;
            return 0;
        }
        order = x > y ? 1 : x < y ? -1 : 0;
        break;
    }
    case SORT_COMMAND:
        order = CompareByCommand(state, left, right);
        // The 0 returned on failure would look like a tie, so the status has to be tested to tell
        // the two apart.
        if (state->status != ZOL_OK) {
            return 0;
        }
        break;
    }
    /* Only the sign counts; reducing to it first keeps the negation of any
     * integer a command returns defined. */
    order = order > 0 ? 1 : order < 0 ? -1 : 0;
    // Negating the order leaves ties at 0, so equal elements keep their input order in a
    // decreasing sort too.
    return state->ascending ? order : -order;
}

/* Merges two sorted chains; `left` holds the earlier elements.  On a tie
 * the left head goes first and is marked as having a later equal. */
static SortCell *MergeLists(SortCell *left, SortCell *right, SortState *state)
{
    if (left == NULL) {
        return right;
    }
    if (right == NULL) {
        return left;
    }
    // A dummy first cell spares a special case for the empty result; the merged chain starts at
    // its `next`.
    SortCell head = {NULL, 0, NULL};
    SortCell *tail = &head;
    while (left != NULL && right != NULL) {
        int order = CompareCells(left, right, state);
        if (order > 0) {
            tail->next = right;
            tail = right;
            right = right->next;
        } else {
            // The mark is what -unique relies on: a cell with a count above 0 has an equal element
            // behind it in the input. Marks made after a failure do no harm, because the result is
            // then not built.
            if (order == 0) {
                left->count++;
            }
            tail->next = left;
            tail = left;
            left = left->next;
        }
    }
    // Each turn takes one cell from one side, so exactly one chain is left over here. It is
    // already sorted and linked, so attaching its head is enough.
    tail->next = left != NULL ? left : right;
    return head.next;
}

/* Sorts the chain of `count` cells that starts at cells[0], without
 * recursion. */
static SortCell *MergeSort(SortCell *cells, int count, SortState *state)
{
    // The slots work like the digits of a binary counter. With 5 cells, the first two merge into
    // slot 1, the next two carry on into slot 2 as a run of four, and the fifth stays in slot 0.
    SortCell *slots[SORT_SLOTS] = {};
    for (int j = 0; j < count; j++) {
        SortCell *run = &cells[j];
        run->next = NULL;
        int i = 0;
        for (; i < SORT_SLOTS && slots[i] != NULL; i++) {
            // The slot holds cells from earlier in the input than `run`, so it must be the left
            // argument; swapping the two would break stability and the -unique marks.
            run = MergeLists(slots[i], run, state);
            slots[i] = NULL;
        }
        // All slots were full and have been merged into `run`, which goes back into the last slot.
        // That slot may then hold more cells than its usual size.
        if (i >= SORT_SLOTS) {
            i = SORT_SLOTS - 1;
        }
        slots[i] = run;
    }
    SortCell *sorted = NULL;
    // Lower slots hold later cells, so going upwards puts the earlier run on the left each time.
    // With 5 cells, slot 0 (the fifth cell) is taken first and slot 2 (the first four) is then
    // merged in front of it.
    for (int i = 0; i < SORT_SLOTS; i++) {
        sorted = MergeLists(slots[i], sorted, state);
    }
    return sorted;
}

int Zol_LsortObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                    Zol_Obj *const objv[])
{
    static const char *const switches[] = {
        "-ascii",   "-command", "-decreasing", "-dictionary", "-increasing",
        "-index",   "-integer", "-real",       "-unique",     NULL};
    // As in lsearch, these values must keep the order of the strings in `switches`.
    enum {
        LSORT_ASCII, LSORT_COMMAND, LSORT_DECREASING, LSORT_DICTIONARY,
        LSORT_INCREASING, LSORT_INDEX, LSORT_INTEGER, LSORT_REAL, LSORT_UNIQUE
    };
    if (objc < 2) {
        return WrongArgs(interp, 1, objv, "?options? list");
    }
    SortState state;
    state.ascending = 1;
    state.mode = SORT_ASCII;
    state.commandPrefix = NULL;
    state.index = SORT_NO_INDEX;
    state.interp = interp;
    state.status = ZOL_OK;
    bool unique = false;
    Zol_Obj *commandWord = NULL;
    // The last word is the list, so option reading stops before it. Where options conflict, the
    // later one wins.
    for (int i = 1; i < objc - 1; i++) {
        int option;
        if (GetKeyword(interp, objv[i], switches, "option", &option) !=
            ZOL_OK) {
            return ZOL_ERROR;
        }
        switch (option) {
        case LSORT_ASCII:
            state.mode = SORT_ASCII;
            break;
        case LSORT_COMMAND:
            // The word after this one is the list itself, so there is no argument left for the
            // option. In "lsort -command cmp list" the option is word 1 and objc - 2 is 2, which
            // passes.
            if (i == objc - 2) {
                return ErrorMessage(interp, "\"-command\" option must be "
                                            "followed by comparison command");
            }
            state.mode = SORT_COMMAND;
            // The word is only remembered here. A later -integer, say, can still change the mode,
            // and the command list is built after the loop only if it is needed, so the error
            // returns inside the loop have nothing to release.
            commandWord = objv[++i];
            break;
        case LSORT_DECREASING:
            state.ascending = 0;
            break;
        case LSORT_DICTIONARY:
            state.mode = SORT_DICTIONARY;
            break;
        case LSORT_INCREASING:
            state.ascending = 1;
            break;
        case LSORT_INDEX:
            if (i == objc - 2) {
                return ErrorMessage(interp, "\"-index\" option must be "
                                            "followed by list index");
            }
            // The length of the sublists is not known yet and may differ between them, so "end" is
            // read as SORT_INDEX_END and SortKey resolves it for each sublist.
            if (GetIndex(interp, objv[i + 1], SORT_INDEX_END, &state.index) !=
                ZOL_OK) {
                return ZOL_ERROR;
            }
            i++;
            break;
        case LSORT_INTEGER:
            state.mode = SORT_INTEGER;
            break;
        case LSORT_REAL:
            state.mode = SORT_REAL;
            break;
        case LSORT_UNIQUE:
            unique = true;
            break;
        default:
            Zol_FatalError("Zol_LsortObjCmd: bad option index to switches");
        }
    }

    /* The comparison command gets two placeholder words at its end, which
     * each comparison replaces by the two elements. */
    if (state.mode == SORT_COMMAND) {
        // The sort keeps rewriting the end of this list, so it works on its own copy and leaves
        // the caller's word as it was.
        Zol_Obj *command = Zol_CopyObj(commandWord);
        Zol_IncrRefCount(command);
        Zol_Obj *placeholder = NewHeldEmptyValue();
        int code = Zol_ListObjAppendElement(interp, command, placeholder);
        if (code == ZOL_OK) {
            code = Zol_ListObjAppendElement(interp, command, placeholder);
        }
        // The reference was taken so that the placeholder survives both appends and is also
        // released if one of them fails.
        Zol_DecrRefCount(placeholder);
        if (code != ZOL_OK) {
            Zol_DecrRefCount(command);
            return ZOL_ERROR;
        }
        state.commandPrefix = command;
    }

    int count;
    Zol_Obj **elements;
    if (Zol_ListObjGetElements(interp, objv[objc - 1], &count, &elements) !=
        ZOL_OK) {
        // From here on the command list exists in command mode, so every way out has to release
        // it.
        if (state.commandPrefix != NULL) {
            Zol_DecrRefCount(state.commandPrefix);
        }
        return ZOL_ERROR;
    }
    if (count > 0) {
        /* Each cell holds a reference to its element: a comparison command
         * may change the list word's representation while the sort runs. */
        SortCell *cells = static_cast<SortCell *>(Zol_AllocMemory(
            ZolCheckedMul(count, static_cast<int>(sizeof(SortCell)))));
        for (int i = 0; i < count; i++) {
            cells[i].value = elements[i];
            cells[i].count = 0;
            cells[i].next = NULL;
            // The references are taken before the first comparison, so no script run by the sort
            // can free an element that a cell still points to.
            Zol_IncrRefCount(elements[i]);
        }
        // A single element is compared with nothing, so "lsort -integer abc" returns abc without
        // an error.
        SortCell *sorted = MergeSort(cells, count, &state);
        if (state.status == ZOL_OK) {
            Zol_Obj **ordered = static_cast<Zol_Obj **>(Zol_AllocMemory(
                ZolCheckedMul(count, static_cast<int>(sizeof(Zol_Obj *)))));
            int kept = 0;
            for (SortCell *cell = sorted; cell != NULL; cell = cell->next) {
                // Of several equal elements the last one in the input is kept, the only one not
                // marked. With "-index 0 -unique", the list {a 1} {b 2} {a 3} gives {a 3} {b 2},
                // since equality is judged by the key alone.
                if (!unique || cell->count == 0) {
                    ordered[kept++] = cell->value;
                }
            }
            // Comparison commands leave their own results in the interpreter, which are cleared
            // before the sorted list is stored. After a failure this block is skipped, so the
            // error message stays in place.
            Zol_ResetResult(interp);
            Zol_SetObjResult(interp, Zol_NewListObj(kept, ordered));
            Zol_FreeMemory(ordered);
        }
        // The cells give up their references only after the result list has been built from the
        // elements. This runs after a failed sort as well.
        for (int i = 0; i < count; i++) {
            Zol_DecrRefCount(cells[i].value);
        }
        Zol_FreeMemory(cells);
    } else {
        Zol_ResetResult(interp);
    }
    if (state.commandPrefix != NULL) {
        Zol_DecrRefCount(state.commandPrefix);
    }
    // ZOL_OK for a finished sort or an empty list, otherwise the code of the first comparison that
    // failed.
    return state.status;
}
