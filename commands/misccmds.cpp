/*
 * misccmds.cpp --
 *
 *	Small built-in commands: subst and the substitution routine behind
 *	it, split, rename and time.
 */

#include "commands/misccmds.h"

#include <cstdio>
#include <cstring>

#include "core/dynstring.h"
#include "core/eval.h"
#include "core/interp.h"
#include "core/obj.h"
#include "core/utf.h"

/*
 * ------------------------------------------------------------------------
 * Substitution.
 * ------------------------------------------------------------------------
 */

/* Appends the literal text from `start` up to `end` to `result`. */
static void AppendPending(Zol_Obj *result, const char *start, const char *end)
{
    // An empty run adds nothing, as when one substitution directly follows another: in "[a][b]"
    // start equals end at the second "[".
    if (end > start) {
        Zol_AppendToObj(result, start, static_cast<int>(end - start));
    }
}

/*
 * The "]" that closes the command substitution whose script starts at
 * `script`, found by parsing its commands as the script parser does for
 * a bracketed word; NULL with the message in the result when the text
 * ends first or does not parse.  The substitution is evaluated only up
 * to there, so a script that is cut short never runs.
 */
static const char *FindCloseBracket(Zol_Interp *interp, const char *script,
                                    const char *end)
{
    // Takes one command per pass until one ends at the bracket. For "a; b] c" the first pass
    // covers "a;" and the second ends at "b" with term on the "]".
    const char *p = script;
    for (;;) {
        Zol_Parse parse;
        if (Zol_ParseCommand(interp, p, static_cast<int>(end - p), 1,
                             &parse) != ZOL_OK) {
            return NULL;
        }
        // The positions and the flag are copied out first because the parse is freed before they
        // are tested.
        const char *next = parse.commandStart + parse.commandSize;
        const char *term = parse.term;
        int incomplete = parse.incomplete;
        Zol_FreeParse(&parse);
        // The bounds test has to come first: term may equal end, which is past the text being
        // searched.
        if (term < end && *term == ']' && !incomplete) {
            return term;
        }
        // Either the text is used up or the parser got no further than p. Without the second test
        // the loop would parse the same spot for ever.
        if (next >= end || next <= p) {
            Zol_ResetResult(interp);
            Zol_AppendResult(interp, "missing close-bracket", (char *)NULL);
            return NULL;
        }
        p = next;
    }
}

/*
 * Performs the substitutions that `flags` asks for on the text of
 * `value` (up to its first NUL byte).  The text is copied first: the
 * scripts run by command substitution may change the value itself.
 */
Zol_Obj *Zol_SubstituteObj(Zol_Interp *interp, Zol_Obj *value, int flags)
{
    // The scan pointers and the script text handed to the evaluator all point into this copy, so
    // it is freed only on the three ways out: a break, the normal end and the failure label.
    Zol_DynString copy;
    Zol_DynStringInit(&copy);
    Zol_DynStringAppend(&copy, Zol_GetObjString(value), -1);
    const char *text = copy.text;
    const char *end = text + std::strlen(text);

    Zol_Obj *result = Zol_NewObj();
    // The bytes from pending up to p are literal text already scanned but not yet in the result. A
    // substitution first flushes them, then sets pending just past itself, so plain text is
    // appended in runs and not byte by byte.
    const char *pending = text;
    const char *p = text;
    while (p < end) {
        if (*p == '[' && (flags & ZOL_SUBST_COMMANDS)) {
            AppendPending(result, pending, p);
            const char *script = p + 1;
            const char *close = FindCloseBracket(interp, script, end);
            if (close == NULL) {
                goto failed;
            }
            // The length handed over includes the closing bracket. For "[ab]" the script starts at
            // offset 1 and close is 3, so 3 bytes, "ab]", are passed.
            interp->evalFlags = ZOL_BRACKET_TERM;
            int code = Zol_EvalScript(interp, script,
                                      static_cast<int>(close + 1 - script), 0);
            if (code == ZOL_ERROR) {
                goto failed;
            }
            // A break ends the whole substitution successfully. The text before the bracket was
            // flushed above and is kept; the rest of the string is dropped.
            if (code == ZOL_BREAK) {
                Zol_ResetResult(interp);
                Zol_DynStringFree(&copy);
                return result;
            }
            // A continue contributes nothing, but the scan goes on after the bracket. Any other
            // code that gets here, a return included, inserts the interpreter's result as if the
            // script had ended normally.
            if (code != ZOL_CONTINUE) {
                Zol_AppendObjToObj(result, Zol_GetObjResult(interp));
            }
            Zol_ResetResult(interp);
            p = close + 1;
            pending = p;
        } else if (*p == '$' && (flags & ZOL_SUBST_VARIABLES)) {
            Zol_Parse parse;
            if (Zol_ParseVarName(interp, p, static_cast<int>(end - p), &parse,
                                 0) != ZOL_OK) {
                goto failed;
            }
            if (parse.tokenCount == 1) {
                /* A "$" that starts no variable name is plain text. */
                Zol_FreeParse(&parse);
                // Pending stays where it is, so the "$" goes out with the literal text around it.
                p++;
                continue;
            }
            AppendPending(result, pending, p);
            int code = Zol_EvalTokensStandard(interp, parse.tokens,
                                              parse.tokenCount);
            // The first token spans the whole reference, "$" included, and is the distance to
            // skip: 3 for "$ab". It must be read before the parse is freed.
            int size = parse.tokens[0].size;
            Zol_FreeParse(&parse);
            if (code != ZOL_OK) {
                goto failed;
            }
            Zol_AppendObjToObj(result, Zol_GetObjResult(interp));
            Zol_ResetResult(interp);
            p += size;
            pending = p;
        } else if (*p == '\\' && (flags & ZOL_SUBST_BACKSLASHES)) {
            AppendPending(result, pending, p);
            // The bytes consumed and the bytes produced are counted separately because they
            // differ: a backslash followed by "n" takes 2 bytes of source and yields 1.
            char buffer[8];
            int read;
            int written = Zol_DecodeBackslashUtf(p, &read, buffer);
            Zol_AppendToObj(result, buffer, written);
            p += read;
            pending = p;
        } else {
            p++;
        }
    }
    // Here p equals end, so this adds the literal tail after the last substitution, or the whole
    // text if there was none.
    AppendPending(result, pending, p);
    Zol_DynStringFree(&copy);
    return result;

failed:
    // The partial result is discarded; the message stays in the interpreter for the caller to
    // report.
    Zol_DecrRefCount(result);
    Zol_DynStringFree(&copy);
    return NULL;
}

// Starts with all substitutions enabled and lets each switch clear one flag, so repeating a switch
// is harmless. The last argument is taken as the string even if it looks like a switch.
int Zol_SubstObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                    Zol_Obj *const objv[])
{
    static const char *const substOptions[] = {"-nobackslashes", "-nocommands",
                                               "-novariables", NULL};
    // These values index substOptions, so both must keep the same order.
    enum { SUBST_NOBACKSLASHES, SUBST_NOCOMMANDS, SUBST_NOVARIABLES };

    int flags = ZOL_SUBST_ALL;
    int i = 1;
    for (; i < objc - 1; i++) {
        int index;
        if (Zol_GetIndexFromObj(interp, objv[i], substOptions, "switch", 0,
                                &index) != ZOL_OK) {
            return ZOL_ERROR;
        }
        switch (index) {
        case SUBST_NOBACKSLASHES:
            flags &= ~ZOL_SUBST_BACKSLASHES;
            break;
        case SUBST_NOCOMMANDS:
            flags &= ~ZOL_SUBST_COMMANDS;
            break;
        case SUBST_NOVARIABLES:
            flags &= ~ZOL_SUBST_VARIABLES;
            break;
        default:
            Zol_FatalError("Zol_SubstObjCmd: bad option index to "
                           "SubstOptions");
        }
    }
    // True only when no argument was given: i is then 1 and objc - 1 is 0. Otherwise the loop
    // stops exactly at the last argument.
    if (i != objc - 1) {
        Zol_WrongArgsError(interp, 1, objv,
                           "?-nobackslashes? ?-nocommands? ?-novariables? "
                           "string");
        return ZOL_ERROR;
    }
    Zol_Obj *result = Zol_SubstituteObj(interp, objv[i], flags);
    if (result == NULL) {
        return ZOL_ERROR;
    }
    Zol_SetObjResult(interp, result);
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * split.
 * ------------------------------------------------------------------------
 */

/* Every character its own element; equal characters share one value. */
static void SplitEveryChar(Zol_Obj *list, const char *text, const char *end)
{
    // Maps a character code to the value made for it. The table holds plain pointers, and the list
    // keeps the values alive. Splitting "aba" gives three elements, the first and third being the
    // same value.
    Zol_HashTable shared;
    Zol_InitHashTable(&shared, ZOL_ONE_WORD_KEYS);
    while (text < end) {
        Zol_UniChar ch;
        int length =
            ZolDecodeUtf8CharBounded(text, static_cast<int>(end - text), &ch);
        int isNew;
        Zol_HashEntry *entry = Zol_CreateHashEntry(
            &shared, reinterpret_cast<const void *>(static_cast<uintptr_t>(ch)),
            &isNew);
        if (isNew) {
            Zol_SetHashValue(entry, Zol_NewStringObj(text, length));
        }
        Zol_ListObjAppendElement(
            NULL, list, static_cast<Zol_Obj *>(Zol_GetHashValue(entry)));
        text += length;
    }
    Zol_DeleteHashTable(&shared);
}

/*
 * The set of split characters.  A few are kept as a list; a longer set
 * as one bit for each 16-bit character, so that it costs no more per
 * character of the text than a short one.
 */
#define SPLIT_LIST_MAX 8

// With count at 0 or more, the first count entries of list are valid and bits is NULL. With count
// at -1, only bits matters, and whoever filled the set must free it.
struct SplitSet {
    int count;                        /* characters in the list, or -1 */
    Zol_UniChar list[SPLIT_LIST_MAX];
    uint32_t *bits;                   /* 65536 bits when count is -1 */
};

// Tries the short list first and, if it overflows, starts again from the first character to build
// the bitmap. Duplicates take up list slots too.
static void FillSplitSet(SplitSet *set, const char *chars, const char *end)
{
    set->count = 0;
    set->bits = NULL;
    // Exactly eight characters still fit, since the loop ends before the overflow test; a ninth
    // triggers it. The break skips the increment, so count stays -1.
    for (const char *p = chars; p < end; set->count++) {
        if (set->count == SPLIT_LIST_MAX) {
            set->count = -1;
            break;
        }
        p += ZolDecodeUtf8CharBounded(p, static_cast<int>(end - p),
                                      &set->list[set->count]);
    }
    if (set->count >= 0) {
        return;
    }
    set->bits = static_cast<uint32_t *>(Zol_AllocMemory(65536 / 8));
    std::memset(set->bits, 0, 65536 / 8);
    while (chars < end) {
        Zol_UniChar ch;
        chars += ZolDecodeUtf8CharBounded(chars, static_cast<int>(end - chars),
                                          &ch);
        // The upper bits pick the 32-bit word and the low five the bit within it: a comma, code
        // 44, is bit 12 of word 1.
        set->bits[ch >> 5] |= 1u << (ch & 31);
    }
}

// Costs one lookup in the bitmap form and at most eight comparisons in the list form.
static inline bool InSplitSet(const SplitSet *set, Zol_UniChar ch)
{
    if (set->count < 0) {
        return (set->bits[ch >> 5] >> (ch & 31)) & 1u;
    }
    for (int i = 0; i < set->count; i++) {
        if (set->list[i] == ch) {
            return true;
        }
    }
    return false;
}

// Chooses between three cases: an empty string gives an empty list, an empty set of split
// characters gives one element per character, and otherwise the text is cut at the characters in
// the set.
int Zol_SplitObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                    Zol_Obj *const objv[])
{
    const char *chars;
    int charsLength;
    if (objc == 2) {
        chars = " \n\t\r";
        charsLength = 4;
    } else if (objc == 3) {
        chars = Zol_GetStringFromObj(objv[2], &charsLength);
    } else {
        Zol_WrongArgsError(interp, 1, objv, "string ?splitChars?");
        return ZOL_ERROR;
    }
    int length;
    const char *text = Zol_GetStringFromObj(objv[1], &length);
    const char *end = text + length;
    const char *charsEnd = chars + charsLength;

    Zol_Obj *list = Zol_NewObj();
    if (length == 0) {
        /* Nothing to split: the empty list. */
    } else if (charsLength == 0) {
        SplitEveryChar(list, text, end);
    } else {
        SplitSet set;
        FillSplitSet(&set, chars, charsEnd);
        // Start marks the first byte of the element being collected, while p moves on by whole
        // characters so that a multibyte one is not cut.
        const char *start = text;
        const char *p = text;
        while (p < end) {
            Zol_UniChar ch;
            int size = ZolDecodeUtf8CharBounded(p, static_cast<int>(end - p),
                                                &ch);
            if (InSplitSet(&set, ch)) {
                // Neighbouring separators produce empty elements: "a,,b" split at "," gives "a",
                // an empty value and "b".
                Zol_ListObjAppendElement(
                    NULL, list,
                    Zol_NewStringObj(start, static_cast<int>(p - start)));
                start = p + size;
            }
            p += size;
        }
        // The last element is added even when empty, so n separators give n + 1 elements and "a,"
        // ends with an empty one.
        Zol_ListObjAppendElement(
            NULL, list, Zol_NewStringObj(start, static_cast<int>(end - start)));
        Zol_FreeMemory(set.bits);
    }
    Zol_SetObjResult(interp, list);
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * rename.
 * ------------------------------------------------------------------------
 */

int Zol_RenameObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                     Zol_Obj *const objv[])
{
    if (objc != 3) {
        Zol_WrongArgsError(interp, 1, objv, "oldName newName");
        return ZOL_ERROR;
    }
    // An empty new name is passed on like any other; the code returned here is the command's own.
    return ZolRenameCommand(interp, Zol_GetObjString(objv[1]),
                            Zol_GetObjString(objv[2]));
}

/*
 * ------------------------------------------------------------------------
 * time.
 * ------------------------------------------------------------------------
 */

int Zol_TimeObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                   Zol_Obj *const objv[])
{
    int count = 1;
    if (objc == 3) {
        if (Zol_GetIntFromObj(interp, objv[2], &count) != ZOL_OK) {
            return ZOL_ERROR;
        }
    } else if (objc != 2) {
        Zol_WrongArgsError(interp, 1, objv, "command ?count?");
        return ZOL_ERROR;
    }

    Zol_Obj *script = objv[1];
    TimeStamp start;
    Zol_CurrentTime(&start);
    // A zero or negative count runs the script not at all and reports 0 microseconds.
    for (int i = 0; i < count; i++) {
        int code = Zol_EvalObjWithFlags(interp, script, 0);
        // Any code but ZOL_OK, break and return included, stops the timing and is passed up with
        // the script's result in place.
        if (code != ZOL_OK) {
            return code;
        }
    }
    TimeStamp stop;
    Zol_CurrentTime(&stop);

    // The microsecond difference may be negative and corrects the seconds: from 10 s 900000 to 12
    // s 100000 is 2000000 - 800000 = 1200000, or 300000 per run for a count of 4.
    double elapsed =
        1e6 * (static_cast<double>(stop.sec) - static_cast<double>(start.sec)) +
        (static_cast<double>(stop.usec) - static_cast<double>(start.usec));
    double perIteration = count > 0 ? elapsed / count : 0;
    char text[64 + 32];
    std::snprintf(text, sizeof(text), "%.0f microseconds per iteration",
                  perIteration);
    // Clears what the last run of the script left, since the text is appended to the result.
    Zol_ResetResult(interp);
    Zol_AppendResult(interp, text, (char *)NULL);
    return ZOL_OK;
}
