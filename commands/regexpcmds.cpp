/*
 * regexpcmds.cpp --
 *
 *	The regexp, regsub and switch commands.  The two regular-expression
 *	commands compile their pattern through the glue's cache and work on
 *	the subject's 16-bit characters, so match positions are character
 *	offsets.  switch compares a string against patterns exactly, by glob
 *	matching or by regular expression and evaluates the body of the first
 *	match.
 */

#include "commands/regexpcmds.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/interp.h"
#include "core/memory.h"
#include "core/utf.h"
#include "regex/regglue.h"

/* Fails with "couldn't set variable "NAME"", replacing the result. */
static int CouldNotSetVariable(Zol_Interp *interp, Zol_Obj *name)
{
    Zol_ResetResult(interp);
    Zol_AppendResult(interp, "couldn't set variable \"",
                     Zol_GetObjString(name), "\"", static_cast<char *>(NULL));
    return ZOL_ERROR;
}

/*
 * ------------------------------------------------------------------------
 * regexp ?switches? exp string ?matchVar? ?subMatchVar subMatchVar ...?
 * ------------------------------------------------------------------------
 */

static const char *const regexpSwitches[] = {
    "-all",     "-about",      "-indices", "-inline", "-expanded", "-line",
    "-linestop", "-lineanchor", "-nocase",  "-start",  "--",        NULL,
};

enum RegexpSwitch {
    REGEXP_ALL,
    REGEXP_ABOUT,
    REGEXP_INDICES,
    REGEXP_INLINE,
    REGEXP_EXPANDED,
    REGEXP_LINE,
    REGEXP_LINESTOP,
    REGEXP_LINEANCHOR,
    REGEXP_NOCASE,
    REGEXP_START,
    REGEXP_LAST,
};

/* One match value: the characters of a sub-match, or an empty value for
 * one that took no part.  An empty match is made here, since a character
 * range cannot be empty. */
static Zol_Obj *MatchValue(Zol_Obj *subject, int offset, int start, int end)
{
    if (start < 0 || end <= start) {
        return Zol_NewObj();
    }
    return Zol_GetObjCharRange(subject, offset + start, offset + end - 1);
}

/* The -indices value: the first and last character offsets. */
static Zol_Obj *MatchIndices(int offset, int start, int end)
{
    Zol_Obj *pair[2];
    if (start < 0) {
        pair[0] = Zol_NewIntObj(-1);
        pair[1] = Zol_NewIntObj(-1);
    } else {
        int last = offset + end;
        /* The end names the last character, unless that would fall
         * before the offset (an empty match right at it). */
        if (last - 1 >= offset) {
            last--;
        }
        pair[0] = Zol_NewIntObj(offset + start);
        pair[1] = Zol_NewIntObj(last);
    }
    return Zol_NewListObj(2, pair);
}

int Zol_RegexpObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                     Zol_Obj *const objv[])
{
    int all = 0;
    int about = 0;
    int indices = 0;
    int doInline = 0;
    int offset = 0;
    int cflags = REGC_ADVANCED;

    int i;
    for (i = 1; i < objc; i++) {
        if (Zol_GetObjString(objv[i])[0] != '-') {
            break;
        }
        int index;
        if (Zol_GetIndexFromObj(interp, objv[i], regexpSwitches, "switch",
                                ZOL_EXACT, &index) != ZOL_OK) {
            return ZOL_ERROR;
        }
        switch (index) {
        case REGEXP_ALL:
            all = 1;
            break;
        case REGEXP_ABOUT:
            about = 1;
            break;
        case REGEXP_INDICES:
            indices = 1;
            break;
        case REGEXP_INLINE:
            doInline = 1;
            break;
        case REGEXP_EXPANDED:
            cflags |= REGC_EXPANDED;
            break;
        case REGEXP_LINE:
            cflags |= REGC_NEWLINE;
            break;
        case REGEXP_LINESTOP:
            cflags |= REGC_NLSTOP;
            break;
        case REGEXP_LINEANCHOR:
            cflags |= REGC_NLANCHOR;
            break;
        case REGEXP_NOCASE:
            cflags |= REGC_NOCASE;
            break;
        case REGEXP_START:
            /* Without a value the switch is used up and the count check
             * below fails. */
            if (++i >= objc) {
                goto endOfSwitches;
            }
            if (Zol_GetIntFromObj(interp, objv[i], &offset) != ZOL_OK) {
                return ZOL_ERROR;
            }
            if (offset < 0) {
                offset = 0;
            }
            break;
        case REGEXP_LAST:
            i++;
            goto endOfSwitches;
        default:
            ZolPanic("Zol_RegexpObjCmd: bad switch index to regexpSwitches");
        }
    }

endOfSwitches:
    if (objc - i < (about ? 1 : 2)) {
        Zol_WrongArgsError(interp, 1, objv,
                           "?switches? exp string ?matchVar? ?subMatchVar "
                           "subMatchVar ...?");
        return ZOL_ERROR;
    }
    objc -= i;
    objv += i;

    if (doInline && objc > 2) {
        Zol_AppendResult(interp, "regexp match variables not allowed",
                         " when using -inline", static_cast<char *>(NULL));
        return ZOL_ERROR;
    }

    CompiledRegexp *regexp = Zol_GetRegexpFromObj(interp, objv[0], cflags);
    if (regexp == NULL) {
        return ZOL_ERROR;
    }
    if (about) {
        return ZolDescribeRegexp(interp, regexp);
    }

    /* The record is held while variables are set: their traces may run
     * scripts that compile other patterns or change the pattern value. */
    ZolRetainRegexp(regexp);
    Zol_Obj *subject = objv[1];
    if (subject == objv[0]) {
        /* The pattern keeps its compiled form. */
        subject = Zol_CopyObj(subject);
    }
    Zol_IncrRefCount(subject);

    int wanted = doInline ? -1 : (objc > 2 ? objc - 2 : (all ? 1 : 0));
    int eflags = offset > 0 ? REGE_NOTBOL : 0;
    int length = Zol_GetObjCharCount(subject);
    /* The match starts at the end at the latest; clamping here keeps the
     * offset arithmetic of -all passes within range. */
    if (offset > length) {
        offset = length;
    }
    Zol_Obj *resultList = doInline ? Zol_NewObj() : NULL;
    if (resultList != NULL) {
        Zol_IncrRefCount(resultList);
    }
    int code = ZOL_OK;
    int matches = 0;
    std::vector<RegexMatchPair> pairs;

    while (1) {
        int match =
            Zol_RegexpMatchObj(interp, regexp, subject, offset, wanted, eflags);
        if (match < 0) {
            code = ZOL_ERROR;
            break;
        }
        if (match == 0) {
            if (matches == 0) {
                if (doInline) {
                    Zol_SetObjResult(interp, resultList);
                } else {
                    Zol_SetObjResult(interp, Zol_NewIntObj(0));
                }
                goto done;
            }
            break;
        }

        Zol_RegexpInfo info;
        Zol_GetRegexpMatchInfo(regexp, &info);
        int values = doInline ? info.nsubs + 1 : objc - 2;

        /* The pairs live in the shared record: a variable trace that
         * matches the same pattern would change them under us. */
        int filled = wanted < 0 ? info.nsubs + 1 : wanted;
        if (filled > info.nsubs + 1) {
            filled = info.nsubs + 1;
        }
        pairs.assign(info.matches, info.matches + filled);

        for (int j = 0; j < values; j++) {
            int start = -1;
            int end = -1;
            if (j < filled) {
                start = pairs[j].start;
                end = pairs[j].end;
            }
            Zol_Obj *value = indices ? MatchIndices(offset, start, end)
                                     : MatchValue(subject, offset, start, end);
            if (doInline) {
                Zol_ListObjAppendElement(NULL, resultList, value);
            } else if (Zol_SetVarByObjNames(interp, objv[j + 2], NULL, value,
                                            0) == NULL) {
                code = CouldNotSetVariable(interp, objv[j + 2]);
                goto done;
            }
        }

        matches++;
        if (!all) {
            break;
        }
        /* An empty match moves one character on so the next pass cannot
         * find it again. */
        if (pairs[0].end == pairs[0].start) {
            offset++;
        }
        offset += pairs[0].end;
        eflags |= REGE_NOTBOL;
        if (offset >= length) {
            break;
        }
    }

    if (code == ZOL_OK) {
        if (doInline) {
            Zol_SetObjResult(interp, resultList);
        } else {
            Zol_SetObjResult(interp, Zol_NewIntObj(all ? matches : 1));
        }
    }

done:
    if (resultList != NULL) {
        Zol_DecrRefCount(resultList);
    }
    Zol_DecrRefCount(subject);
    ZolReleaseRegexp(regexp);
    return code;
}

/*
 * ------------------------------------------------------------------------
 * regsub ?switches? exp string subSpec ?varName?
 * ------------------------------------------------------------------------
 */

static const char *const regsubSwitches[] = {
    "-all",       "-nocase", "-expanded", "-line", "-linestop",
    "-lineanchor", "-start",  "--",        NULL,
};

enum RegsubSwitch {
    REGSUB_ALL,
    REGSUB_NOCASE,
    REGSUB_EXPANDED,
    REGSUB_LINE,
    REGSUB_LINESTOP,
    REGSUB_LINEANCHOR,
    REGSUB_START,
    REGSUB_LAST,
};

/* Appends the substitution for one match: & and \0 the whole match, \1 to
 * \9 a sub-match, \\ and \& the character itself; any other backslash
 * stays as it is. */
static void AppendSubstitution(Zol_Obj *result, const Zol_UniChar *spec,
                               int specLength, const Zol_UniChar *text,
                               const Zol_RegexpInfo &info)
{
    int run = 0;
    for (int k = 0; k < specLength; k++) {
        Zol_UniChar ch = spec[k];
        int index;
        if (ch == '&') {
            index = 0;
        } else if (ch == '\\' && k + 1 < specLength) {
            Zol_UniChar next = spec[k + 1];
            if (next >= '0' && next <= '9') {
                index = next - '0';
            } else if (next == '\\' || next == '&') {
                Zol_AppendUnicodeToObj(result, spec + run, k - run);
                k++;
                run = k;
                continue;
            } else {
                continue;
            }
        } else {
            continue;
        }
        Zol_AppendUnicodeToObj(result, spec + run, k - run);
        if (ch == '\\') {
            k++;
        }
        run = k + 1;
        if (index <= info.nsubs && info.matches[index].start >= 0 &&
            info.matches[index].end > info.matches[index].start) {
            Zol_AppendUnicodeToObj(
                result, text + info.matches[index].start,
                info.matches[index].end - info.matches[index].start);
        }
    }
    Zol_AppendUnicodeToObj(result, spec + run, specLength - run);
}

/* Does the pattern hold no character with a meaning of its own? */
static int IsPlainPattern(const char *pattern)
{
    return std::strpbrk(pattern, "*+?{}()[].\\|^$") == NULL;
}

/* The fast path: every occurrence of a plain text replaced by a
 * substitution without & or backslashes.  Answers the result (NULL with
 * no occurrence) and the count. */
static Zol_Obj *ReplacePlainText(Zol_Obj *subject, Zol_Obj *pattern,
                                 Zol_Obj *subSpec, int nocase, int *countPtr)
{
    int length;
    int patternLength;
    int specLength;
    const Zol_UniChar *text = Zol_GetUnicodeFromObj(subject, &length);
    const Zol_UniChar *plain = Zol_GetUnicodeFromObj(pattern, &patternLength);
    const Zol_UniChar *spec = Zol_GetUnicodeFromObj(subSpec, &specLength);
    Zol_Obj *result = NULL;
    int count = 0;

    if (patternLength == 0) {
        /* An empty pattern stands before every character. */
        if (length > 0) {
            result = Zol_NewUnicodeObj(text, 0);
            for (int p = 0; p < length; p++) {
                Zol_AppendUnicodeToObj(result, spec, specLength);
                Zol_AppendUnicodeToObj(result, text + p, 1);
            }
            count = length;
        }
        *countPtr = count;
        return result;
    }

    Zol_UniChar first = nocase ? Zol_CharDowncase(plain[0]) : plain[0];
    int copied = 0;
    for (int p = 0; p + patternLength <= length;) {
        Zol_UniChar ch = nocase ? Zol_CharDowncase(text[p]) : text[p];
        int found =
            ch == first &&
            (nocase ? Zol_UnicodeCompareCharsNocase(
                          text + p, plain,
                          static_cast<unsigned int>(patternLength)) == 0
                    : std::memcmp(text + p, plain,
                                  static_cast<size_t>(patternLength) *
                                      sizeof(Zol_UniChar)) == 0);
        if (!found) {
            p++;
            continue;
        }
        if (result == NULL) {
            result = Zol_NewUnicodeObj(text, 0);
        }
        Zol_AppendUnicodeToObj(result, text + copied, p - copied);
        Zol_AppendUnicodeToObj(result, spec, specLength);
        p += patternLength;
        copied = p;
        count++;
    }
    if (result != NULL) {
        Zol_AppendUnicodeToObj(result, text + copied, length - copied);
    }
    *countPtr = count;
    return result;
}

int Zol_RegsubObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                     Zol_Obj *const objv[])
{
    int all = 0;
    int nocase = 0;
    int expanded = 0;
    int offset = 0;
    int cflags = REGC_ADVANCED;

    int i;
    for (i = 1; i < objc; i++) {
        if (Zol_GetObjString(objv[i])[0] != '-') {
            break;
        }
        int index;
        if (Zol_GetIndexFromObj(interp, objv[i], regsubSwitches, "switch",
                                ZOL_EXACT, &index) != ZOL_OK) {
            return ZOL_ERROR;
        }
        switch (index) {
        case REGSUB_ALL:
            all = 1;
            break;
        case REGSUB_NOCASE:
            nocase = 1;
            cflags |= REGC_NOCASE;
            break;
        case REGSUB_EXPANDED:
            expanded = 1;
            cflags |= REGC_EXPANDED;
            break;
        case REGSUB_LINE:
            cflags |= REGC_NEWLINE;
            break;
        case REGSUB_LINESTOP:
            cflags |= REGC_NLSTOP;
            break;
        case REGSUB_LINEANCHOR:
            cflags |= REGC_NLANCHOR;
            break;
        case REGSUB_START:
            if (++i >= objc) {
                goto endOfSwitches;
            }
            if (Zol_GetIntFromObj(interp, objv[i], &offset) != ZOL_OK) {
                return ZOL_ERROR;
            }
            if (offset < 0) {
                offset = 0;
            }
            break;
        case REGSUB_LAST:
            i++;
            goto endOfSwitches;
        default:
            ZolPanic("Zol_RegsubObjCmd: bad switch index to regsubSwitches");
        }
    }

endOfSwitches:
    if (objc - i != 3 && objc - i != 4) {
        Zol_WrongArgsError(interp, 1, objv,
                           "?switches? exp string subSpec ?varName?");
        return ZOL_ERROR;
    }
    objc -= i;
    objv += i;
    Zol_Obj *pattern = objv[0];
    Zol_Obj *string = objv[1];
    Zol_Obj *subSpec = objv[2];
    Zol_Obj *varName = objc == 4 ? objv[3] : NULL;

    Zol_Obj *result = NULL;
    int count = 0;

    /* Plain text replaced everywhere needs no engine.  Expanded syntax
     * gives blanks and "#" a meaning, so it takes the engine's path. */
    const char *specText = Zol_GetObjString(subSpec);
    if (all && offset == 0 && !expanded &&
        std::strpbrk(specText, "&\\") == NULL &&
        IsPlainPattern(Zol_GetObjString(pattern))) {
        result = ReplacePlainText(string, pattern, subSpec, nocase, &count);
        if (result != NULL) {
            Zol_IncrRefCount(result);
        }
    } else {
        CompiledRegexp *regexp = Zol_GetRegexpFromObj(interp, pattern, cflags);
        if (regexp == NULL) {
            return ZOL_ERROR;
        }
        ZolRetainRegexp(regexp);
        /* Copies keep the pattern's compiled form when the same value is
         * also the string or the substitution. */
        Zol_Obj *subject = string == pattern ? Zol_CopyObj(string) : string;
        Zol_Obj *spec = subSpec == pattern ? Zol_CopyObj(subSpec) : subSpec;
        Zol_IncrRefCount(subject);
        Zol_IncrRefCount(spec);

        int length;
        int specLength;
        const Zol_UniChar *text = Zol_GetUnicodeFromObj(subject, &length);
        const Zol_UniChar *specChars = Zol_GetUnicodeFromObj(spec, &specLength);
        int code = ZOL_OK;
        while (offset < length) {
            int match = Zol_RegexpMatchObj(interp, regexp, subject, offset, 10,
                                           offset > 0 ? REGE_NOTBOL : 0);
            if (match < 0) {
                code = ZOL_ERROR;
                break;
            }
            if (match == 0) {
                break;
            }
            if (count == 0) {
                result = Zol_NewUnicodeObj(text, 0);
                Zol_IncrRefCount(result);
                Zol_AppendUnicodeToObj(result, text, offset);
            }
            count++;
            Zol_RegexpInfo info;
            Zol_GetRegexpMatchInfo(regexp, &info);
            int start = info.matches[0].start;
            int end = info.matches[0].end;
            Zol_AppendUnicodeToObj(result, text + offset, start);
            AppendSubstitution(result, specChars, specLength, text + offset,
                               info);
            offset += end;
            if (start == end) {
                /* An empty match copies one character and moves past it. */
                if (offset < length) {
                    Zol_AppendUnicodeToObj(result, text + offset, 1);
                }
                offset++;
            }
            if (!all) {
                break;
            }
        }
        if (code == ZOL_OK && result != NULL && offset < length) {
            Zol_AppendUnicodeToObj(result, text + offset, length - offset);
        }
        Zol_DecrRefCount(spec);
        Zol_DecrRefCount(subject);
        ZolReleaseRegexp(regexp);
        if (code != ZOL_OK) {
            if (result != NULL) {
                Zol_DecrRefCount(result);
            }
            return code;
        }
    }

    /* The new string is held here until the result or the variable
     * holds it; no match gives the string itself. */
    Zol_Obj *held = result;
    if (result == NULL) {
        result = string;
    }
    int code = ZOL_OK;
    if (varName != NULL) {
        if (Zol_SetVarByObjNames(interp, varName, NULL, result, 0) == NULL) {
            code = CouldNotSetVariable(interp, varName);
        } else {
            Zol_SetObjResult(interp, Zol_NewIntObj(count));
        }
    } else {
        Zol_SetObjResult(interp, result);
    }
    if (held != NULL) {
        Zol_DecrRefCount(held);
    }
    return code;
}

/*
 * ------------------------------------------------------------------------
 * switch ?switches? string pattern body ?pattern body ...? ?default body?
 * switch ?switches? string {pattern body ... ?default body?}
 * ------------------------------------------------------------------------
 */

static const char *const switchOptions[] = {
    "-exact", "-glob", "-regexp", "--", NULL,
};

enum SwitchOption {
    SWITCH_EXACT,
    SWITCH_GLOB,
    SWITCH_REGEXP,
    SWITCH_LAST,
};

/* Does `string` match `pattern` in the mode?  1, 0, or -1 on error. */
static int SwitchArmMatches(Zol_Interp *interp, int mode, Zol_Obj *string,
                            Zol_Obj *pattern)
{
    switch (mode) {
    case SWITCH_EXACT: {
        int length;
        int patternLength;
        const char *text = Zol_GetStringFromObj(string, &length);
        const char *patternText = Zol_GetStringFromObj(pattern, &patternLength);
        return length == patternLength &&
               std::memcmp(text, patternText, static_cast<size_t>(length)) ==
                   0;
    }
    case SWITCH_GLOB:
        return Zol_GlobMatch(Zol_GetObjString(string),
                             Zol_GetObjString(pattern));
    default:
        return Zol_ValueMatchesRegexp(interp, string, pattern);
    }
}

int Zol_SwitchObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                     Zol_Obj *const objv[])
{
    Zol_Obj *const *words = objv;
    int mode = SWITCH_EXACT;
    int i;
    for (i = 1; i < objc; i++) {
        if (Zol_GetObjString(objv[i])[0] != '-') {
            break;
        }
        int index;
        if (Zol_GetIndexFromObj(interp, objv[i], switchOptions, "option", 0,
                                &index) != ZOL_OK) {
            return ZOL_ERROR;
        }
        if (index == SWITCH_LAST) {
            i++;
            break;
        }
        mode = index;
    }

    if (objc - i < 2) {
        Zol_WrongArgsError(interp, 1, objv,
                           "?switches? string pattern body ... ?default "
                           "body?");
        return ZOL_ERROR;
    }
    Zol_Obj *string = objv[i];
    objc -= i + 1;
    objv += i + 1;

    /* One word: a list of patterns and bodies.  When that list is the
     * string itself, a copy is walked, so matching (which may change the
     * string's representation) cannot free the elements. */
    Zol_Obj *list = NULL;
    int fromList = 0;
    if (objc == 1) {
        list = objv[0] == string ? Zol_CopyObj(objv[0]) : objv[0];
        Zol_IncrRefCount(list);
        Zol_Obj **elements;
        if (Zol_ListObjGetElements(interp, list, &objc, &elements) !=
            ZOL_OK) {
            Zol_DecrRefCount(list);
            return ZOL_ERROR;
        }
        objv = elements;
        fromList = 1;
        if (objc == 0) {
            Zol_DecrRefCount(list);
            Zol_WrongArgsError(interp, 1, words,
                               "?switches? string {pattern body ... "
                               "?default body?}");
            return ZOL_ERROR;
        }
    }

    int code = ZOL_OK;
    if (objc % 2 != 0) {
        Zol_ResetResult(interp);
        Zol_AppendResult(interp, "extra switch pattern with no body",
                         static_cast<char *>(NULL));
        if (fromList) {
            for (int j = 0; j < objc; j += 2) {
                if (Zol_GetObjString(objv[j])[0] == '#') {
                    Zol_AppendResult(
                        interp, ", this may be due to a ",
                        "comment incorrectly placed outside of a ",
                        "switch body - see the \"switch\" ", "documentation",
                        static_cast<char *>(NULL));
                    break;
                }
            }
        }
        code = ZOL_ERROR;
        goto done;
    }
    if (std::strcmp(Zol_GetObjString(objv[objc - 1]), "-") == 0) {
        Zol_ResetResult(interp);
        Zol_AppendResult(interp, "no body specified for pattern \"",
                         Zol_GetObjString(objv[objc - 2]), "\"",
                         static_cast<char *>(NULL));
        code = ZOL_ERROR;
        goto done;
    }

    for (int j = 0; j < objc; j += 2) {
        int match;
        if (j == objc - 2 &&
            std::strcmp(Zol_GetObjString(objv[j]), "default") == 0) {
            match = 1;
        } else {
            match = SwitchArmMatches(interp, mode, string, objv[j]);
            if (match < 0) {
                code = ZOL_ERROR;
                goto done;
            }
        }
        if (!match) {
            continue;
        }

        /* A body of "-" falls through to the next body. */
        int k = j + 1;
        while (k < objc && std::strcmp(Zol_GetObjString(objv[k]), "-") == 0) {
            k += 2;
        }
        if (k >= objc) {
            ZolPanic("fall-out when searching for body to match pattern");
        }
        Zol_Obj *pattern = objv[j];
        Zol_Obj *body = objv[k];
        Zol_IncrRefCount(pattern);
        Zol_IncrRefCount(body);
        code = Zol_EvalObjWithFlags(interp, body, 0);
        if (code == ZOL_ERROR) {
            char line[100];
            std::snprintf(line, sizeof(line), "\n    (\"%.50s\" arm line %d)",
                          Zol_GetObjString(pattern), interp->errorLine);
            Zol_AddErrorInfo(interp, line);
        }
        Zol_DecrRefCount(body);
        Zol_DecrRefCount(pattern);
        goto done;
    }
    /* No match: an empty result. */
    Zol_ResetResult(interp);

done:
    if (list != NULL) {
        Zol_DecrRefCount(list);
    }
    return code;
}
