/*
 * globcmd.cpp --
 *
 *	The glob command: the names of the files that match patterns.  A
 *	pattern is walked one component at a time; brace alternatives
 *	{a,b} (which may hold separators and nest) are expanded first, a
 *	component with glob characters is matched against a directory
 *	listing through the file-system layer, and a plain component is
 *	added to the name built so far.  Matches collect in the
 *	interpreter's result list, in the order they are found.
 */

#include "commands/filecmd.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "io/env.h"
#include "io/fs.h"
#include "platform/platform.h"

namespace {

// The position of a word here is the index that the option switch in Zol_GlobObjCmd compares with
// GlobOption, so the two must keep the same order: "-types" at position 5 is GLOB_TYPE. The NULL
// entry ends the table.
const char *const globOptions[] = {"-directory", "-join", "-nocomplain",
                                   "-path",      "-tails", "-types",
                                   "--",         NULL};
enum GlobOption {
    GLOB_DIR, GLOB_JOIN, GLOB_NOCOMPLAIN, GLOB_PATH, GLOB_TAILS, GLOB_TYPE,
    GLOB_LAST
};

/* Flags of ZolGlobFiles. */
constexpr int GLOBMODE_NO_COMPLAIN = 1;
// Bits of one flag word, combined with "|", so each must be a distinct power of two.
constexpr int GLOBMODE_DIR = 4;
constexpr int GLOBMODE_TAILS = 8;

// Which of -directory and -path was given; the two exclude each other. A -path text that ends in
// "/" is later switched to MODE_DIRECTORY, since it leaves no name prefix to match.
enum GlobMode { MODE_NONE, MODE_DIRECTORY, MODE_PATH };

/* The interpreter's result as a list that may be appended to. */
Zol_Obj *ResultList(Zol_Interp *interp)
{
    // A shared result may be held elsewhere as well, so appending in place would change a value
    // that others see. The copy becomes the interpreter's result, and later calls find that same
    // list.
    Zol_Obj *result = Zol_GetObjResult(interp);
    if (Zol_IsShared(result)) {
        result = Zol_CopyObj(result);
        Zol_SetObjResult(interp, result);
    }
    return result;
}

// Counts the matches collected so far. The list call gets no interpreter, so a result that is not
// a list counts as 0 and leaves no message.
int ResultLength(Zol_Interp *interp)
{
    int length = 0;
    if (Zol_ListObjLength(NULL, Zol_GetObjResult(interp), &length) !=
        ZOL_OK) {
        return 0;
    }
    return length;
}

// The reset matters because the result may already hold matches, and appending the message would
// join it to them.
void SetMessage(Zol_Interp *interp, const char *message)
{
    Zol_ResetResult(interp);
    Zol_AppendResult(interp, message, NULL);
}

// An escaped slash separates as well: "a\/b" has the components "a" and "b". The second byte is
// looked at only after a backslash, so the test never reads past the terminator.
bool IsSeparator(const char *p)
{
    return *p == '/' || (p[0] == '\\' && p[1] == '/');
}

// Valid only where IsSeparator is true: whatever is not a plain "/" is taken for the two-byte
// "\/".
int SeparatorLength(const char *p)
{
    return *p == '/' ? 1 : 2;
}

/*
 * Moves `*cursorPtr` to the next `ch` outside any brace pair: 1 when one
 * is found (the cursor on it), else 0 with the cursor at the end.  A
 * backslash makes the next character ordinary.
 */
int ScanToUnnestedChar(const char **cursorPtr, char ch)
{
    int level = 0;
    const char *p = *cursorPtr;
    for (; *p != '\0'; p++) {
        if (*p == '\\') {
            if (p[1] == '\0') {
                continue;
            }
            p++;
            continue;
        }
        // The test comes before the level is changed, so a "}" that closes a nested pair is not
        // taken for the one sought. After the outer brace of "{a,{b,c}}", the first "}" is met at
        // level 1 and lowers it to 0; the second is the match.
        if (level == 0 && *p == ch) {
            *cursorPtr = p;
            return 1;
        }
        if (*p == '{') {
            level++;
        } else if (*p == '}') {
            level--;
        }
    }
    *cursorPtr = p;
    return 0;
}

/*
 * A home directory for a glob pattern: the user's (`user` not empty) or
 * HOME's, canonically joined, in the initialised buffer.  NULL with a
 * message when there is none.
 */
const char *ExpandGlobTilde(Zol_Interp *interp, const char *user,
                            Zol_DynString *buffer)
{
    if (user[0] != '\0') {
        Zol_DynString home;
        if (ZolpUserHomeDirectory(user, &home) == NULL) {
            Zol_DynStringFree(&home);
            Zol_ResetResult(interp);
            Zol_AppendResult(interp, "user \"", user, "\" doesn't exist",
                             NULL);
            return NULL;
        }
        const char *text = Zol_DynStringValue(&home);
        // The joined path is written to the caller's buffer before the source string is freed. The
        // pointer returned points into that buffer and lasts only as long as its contents do.
        Zol_JoinPathStrings(1, &text, buffer);
        Zol_DynStringFree(&home);
        return Zol_DynStringValue(buffer);
    }
    Zol_DynString env;
    const char *home = ZolLookupEnv("HOME", &env);
    if (home == NULL) {
        Zol_ResetResult(interp);
        Zol_AppendResult(interp, "couldn't find HOME environment ",
                         "variable to expand path", NULL);
        return NULL;
    }
    Zol_JoinPathStrings(1, &home, buffer);
    Zol_DynStringFree(&env);
    return Zol_DynStringValue(buffer);
}

/* Matches `pattern` in the directory named by `head` (the current one
 * when it is empty), appending the names to `list`. */
int MatchInHead(Zol_Interp *interp, Zol_Obj *list, Zol_DynString *head,
                const char *pattern, GlobTypeFilter *filter)
{
    Zol_Obj *dir = Zol_NewStringObj(Zol_DynStringValue(head),
                                    Zol_DynStringLength(head));
    Zol_IncrRefCount(dir);
    int result = Zol_PathMatchInDirectory(interp, list, dir, pattern, filter);
    Zol_DecrRefCount(dir);
    /* A file system without a directory listing matches nothing. */
    return result == -1 ? ZOL_OK : result;
}

/* The levels of ZolGlobPath in progress. */
thread_local int globDepth = 0;
// The count is kept per thread, and reaching this bound makes ZolGlobPath fail with a message.
constexpr int kMaxGlobDepth = 1000;

// The destructor lowers the count on each way out of ZolGlobPath, the jumps to its end included,
// so an error deep in a pattern does not leave the depth raised for later globs.
struct DepthGuard {
    DepthGuard() { globDepth++; }
    ~DepthGuard() { globDepth--; }
};

} // namespace

// Matches `tail`, the pattern still to be walked, below `head`, the name built so far, and appends
// what it finds to the interpreter's result list. It calls itself for brace alternatives and for
// directories matched by a pattern component. The head is extended in place but has its entry
// length again on return. Nothing removes duplicates, so "{a,a}" lists an existing file "a" twice.
int ZolGlobPath(Zol_Interp *interp, const char *separators,
                Zol_DynString *head, const char *tail, GlobTypeFilter *filter)
{
    /* Every brace pair and every pattern component with more below it
     * costs a level of recursion, and each level copies the rest of the
     * pattern: a pattern made of very many of them fails instead of
     * overflowing the stack or taking quadratic time. */
    if (globDepth >= kMaxGlobDepth || !ZolHasStackSpace()) {
        SetMessage(interp, "too many nested braces in file name");
        return ZOL_ERROR;
    }
    // Created after the depth test, so a refused call is not counted.
    DepthGuard guard;
    int entryLength = Zol_DynStringLength(head);
    int result = ZOL_OK;
    const char *firstTail = tail;

    /* Plain components are added to the head one after another here;
     * pattern components and braces recurse. */
    for (;;) {
        // A run of separators counts as one. The "/" is added only when a component follows:
        // "foo//bar" gives "foo/bar", while "foo/" is looked up as "foo". With an empty head, a
        // skipped separator means an absolute name, so "/usr" starts with "/", but "usr" gets
        // none.
        int skipped = 0;
        while (IsSeparator(tail)) {
            tail += SeparatorLength(tail);
            skipped++;
        }
        if (*tail != '\0') {
            int length = Zol_DynStringLength(head);
            if ((length > 0 && Zol_DynStringValue(head)[length - 1] != '/') ||
                (length == 0 && skipped > 0)) {
                Zol_DynStringAppend(head, "/", 1);
            }
        }

        /* The extent of the component, and what it holds. */
        const char *p = tail;
        const char *openBrace = NULL;
        bool isPattern = false;
        // Finds the end of the component at a separator, the terminator or an open brace. A
        // backslash makes it a pattern, even with no wildcard, so that the directory matcher
        // interprets the escape instead of the backslash landing in a file name.
        for (; *p != '\0' && !IsSeparator(p); p++) {
            if (*p == '\\') {
                isPattern = true;
                if (p[1] != '\0') {
                    p++;
                }
            } else if (*p == '{') {
                openBrace = p;
                // The scan stops at once because the alternatives may themselves hold separators,
                // so the component's end is unknown until they are expanded.
                break;
            } else if (*p == '}') {
                SetMessage(interp, "unmatched close-brace in file name");
                result = ZOL_ERROR;
                goto done;
            } else if (std::strchr("*[]?", *p) != NULL) {
                isPattern = true;
            }
        }

        if (openBrace != NULL) {
            const char *close = openBrace + 1;
            if (!ScanToUnnestedChar(&close, '}')) {
                SetMessage(interp, "unmatched open-brace in file name");
                result = ZOL_ERROR;
                goto done;
            }
            int headLength = Zol_DynStringLength(head);
            const char *alternative = openBrace + 1;
            // Each pass puts one alternative between the text before the brace and the text after
            // it, then globs the new tail from the same head. "a{b,c}d" is tried as "abd" and then
            // "acd"; "x{a,}" is tried as "xa" and "x".
            for (;;) {
                const char *end = alternative;
                // The comma scan knows nothing of the closing brace and can run past it. In
                // "{a,b}{c,d}", the scan from "b" drops to level -1 at "}", returns to 0 at the
                // next "{" and stops at the comma after "c". That lies beyond `close`, so "b" is
                // the last alternative.
                if (!ScanToUnnestedChar(&end, ',') || end > close) {
                    end = close;
                }
                Zol_DynString newTail;
                Zol_DynStringInit(&newTail);
                Zol_DynStringAppend(&newTail, tail,
                                    static_cast<int>(openBrace - tail));
                Zol_DynStringAppend(&newTail, alternative,
                                    static_cast<int>(end - alternative));
                Zol_DynStringAppend(&newTail, close + 1, -1);
                Zol_DynStringSetLength(head, headLength);
                result = ZolGlobPath(interp, separators, head,
                                     Zol_DynStringValue(&newTail), filter);
                Zol_DynStringFree(&newTail);
                // The alternative that ends at the closing brace is the last one; an error ends
                // the expansion early.
                if (result != ZOL_OK || end == close) {
                    break;
                }
                alternative = end + 1;
            }
            goto done;
        }

        std::string component(tail, static_cast<size_t>(p - tail));
        bool last = *p == '\0';
        const char *rest = last ? p : p + SeparatorLength(p);

        if (isPattern) {
            if (last) {
                result = MatchInHead(interp, ResultList(interp), head,
                                     component.c_str(), filter);
                goto done;
            }
            /* Only directories can have the rest below them. */
            GlobTypeFilter dirsOnly = {ZOL_GLOB_TYPE_DIR, 0, NULL, NULL};
            // Directories found on the way go into a list of their own, so that they do not show
            // up among the matches.
            Zol_Obj *dirs = Zol_NewListObj(0, NULL);
            Zol_IncrRefCount(dirs);
            result =
                MatchInHead(interp, dirs, head, component.c_str(), &dirsOnly);
            int count = 0;
            Zol_Obj **names = NULL;
            if (result == ZOL_OK) {
                Zol_ListObjGetElements(NULL, dirs, &count, &names);
            }
            // The count stays 0 when the listing failed, so the loop is skipped and the error is
            // passed on. Each listed name becomes a new head without the old one in front, so the
            // names must already include the path that was searched.
            for (int i = 0; i < count && result == ZOL_OK; i++) {
                Zol_DynString subHead;
                Zol_DynStringInit(&subHead);
                int nameLength;
                const char *name = Zol_GetStringFromObj(names[i], &nameLength);
                Zol_DynStringAppend(&subHead, name, nameLength);
                Zol_DynStringAppend(&subHead, "/", 1);
                result = ZolGlobPath(interp, separators, &subHead, rest,
                                     filter);
                Zol_DynStringFree(&subHead);
            }
            // Released only after the loop, because `names` points into this list.
            Zol_DecrRefCount(dirs);
            goto done;
        }

        // Plain text needs no directory listing: it joins the head and the loop goes on with the
        // rest, at no cost in recursion. Only the completed name is looked up below.
        Zol_DynStringAppend(head, component.data(),
                            static_cast<int>(component.size()));
        if (!last) {
            tail = rest;
            continue;
        }
        // The pattern held no name at all. "/" stands for the root and an empty pattern for the
        // current directory.
        if (Zol_DynStringLength(head) == 0) {
            Zol_DynStringAppend(head, IsSeparator(firstTail) ? "/" : ".", 1);
        }
        Zol_Obj *name = Zol_NewStringObj(Zol_DynStringValue(head),
                                         Zol_DynStringLength(head));
        Zol_IncrRefCount(name);
        Zol_StatBuf buf;
        if (Zol_PathLstat(name, &buf) == 0) {
            Zol_ListObjAppendElement(NULL, ResultList(interp), name);
        }
        Zol_DecrRefCount(name);
        goto done;
    }

done:
    // The caller's head gets its old length back, after errors too, since the brace loop uses one
    // head for all its alternatives.
    Zol_DynStringSetLength(head, entryLength);
    return result;
}

// Globs one pattern, below `directory` when that is not NULL, and appends the matches to those
// already in the interpreter's result. A leading "~" is expanded in the directory if there is one,
// otherwise in the pattern.
int ZolGlobFiles(Zol_Interp *interp, const char *pattern, Zol_Obj *directory,
                 int flags, GlobTypeFilter *filter)
{
    const char *separators = "/";
    Zol_DynString head;
    Zol_DynStringInit(&head);
    const char *start =
        directory != NULL ? Zol_GetObjString(directory) : pattern;
    const char *tail = pattern;

    if (start[0] == '~') {
        const char *end = start + 1;
        while (*end != '\0' && !IsSeparator(end)) {
            end++;
        }
        // The name between "~" and the first separator: "~/src" gives an empty name, which selects
        // HOME, and "~user/src" gives "user".
        std::string user(start + 1, static_cast<size_t>(end - start - 1));
        Zol_DynString home;
        Zol_DynStringInit(&home);
        if (ExpandGlobTilde(interp, user.c_str(), &home) == NULL) {
            Zol_DynStringFree(&home);
            Zol_DynStringFree(&head);
            if (flags & GLOBMODE_NO_COMPLAIN) {
                Zol_ResetResult(interp);
                return ZOL_OK;
            }
            return ZOL_ERROR;
        }
        Zol_DynStringAppend(&head, Zol_DynStringValue(&home),
                            Zol_DynStringLength(&home));
        Zol_DynStringFree(&home);
        // What follows the tilde name belongs to the head when it came from the directory, and is
        // taken literally. When it came from the pattern it remains the tail, to be walked as a
        // pattern. The home directory itself goes into the head, so glob characters in it have no
        // special meaning.
        if (directory != NULL) {
            Zol_DynStringAppend(&head, end, -1);
        } else {
            tail = end;
        }
    } else if (directory != NULL) {
        Zol_DynStringAppend(&head, start, -1);
    }

    // The number of leading bytes that -tails cuts off, counting the separator after the base. For
    // "/usr" it is 4 and becomes 5, so "/usr/lib" is cut to "lib". Without GLOBMODE_DIR the "/" is
    // not added here, but it still counts, because ZolGlobPath adds it before the first component.
    int baseLength = Zol_DynStringLength(&head);
    if (baseLength > 0 && Zol_DynStringValue(&head)[baseLength - 1] != '/') {
        if (flags & GLOBMODE_DIR) {
            Zol_DynStringAppend(&head, "/", 1);
        }
        baseLength++;
    }

    // Marks where this pattern's matches begin. The tails step starts there, so names already
    // shortened for an earlier pattern are not cut a second time.
    int firstNew = ResultLength(interp);
    int result = ZolGlobPath(interp, separators, &head, tail, filter);
    Zol_DynStringFree(&head);
    if (result != ZOL_OK) {
        if (flags & GLOBMODE_NO_COMPLAIN) {
            Zol_ResetResult(interp);
            return ZOL_OK;
        }
        return ZOL_ERROR;
    }

    if (flags & GLOBMODE_TAILS) {
        Zol_Obj *list = ResultList(interp);
        int count;
        Zol_Obj **names;
        Zol_ListObjGetElements(NULL, list, &count, &names);
        for (int i = firstNew; i < count; i++) {
            int length;
            const char *name = Zol_GetStringFromObj(names[i], &length);
            Zol_Obj *tailName;
            // The match is the base directory itself, so nothing would be left of the name. With
            // the directory "/usr" and an empty pattern, the match "/usr/" has 5 bytes against a
            // base of 5 and becomes ".".
            if (length <= baseLength) {
                tailName = Zol_NewStringObj(
                    IsSeparator(pattern) ? "/" : ".", 1);
            } else {
                tailName =
                    Zol_NewStringObj(name + baseLength, length - baseLength);
            }
            Zol_ListObjReplace(NULL, list, i, 1, 1, &tailName);
            /* The replacement may have moved the element array. */
            Zol_ListObjGetElements(NULL, list, &count, &names);
        }
    }
    return ZOL_OK;
}

namespace {

/* Fills the filter from the -types list, last word first. */
int ParseGlobTypes(Zol_Interp *interp, Zol_Obj *types, GlobTypeFilter *filter)
{
    int count;
    Zol_Obj **words;
    if (Zol_ListObjGetElements(interp, types, &count, &words) != ZOL_OK) {
        return ZOL_ERROR;
    }
    // Because the words are read from the end, the last bad word in the list is the one reported.
    for (int i = count - 1; i >= 0; i--) {
        int length;
        const char *word = Zol_GetStringFromObj(words[i], &length);
        if (length == 1) {
            const char *bits = std::strchr("bcdpfls", word[0]);
            const char *perms = std::strchr("rwx", word[0]);
            // strchr also finds the terminator of the string it searches, so a null character has
            // to be ruled out separately.
            if (word[0] != '\0' && bits != NULL) {
                filter->type |= 1 << (bits - "bcdpfls");
                continue;
            }
            if (word[0] != '\0' && perms != NULL) {
                filter->perm |= ZOL_GLOB_PERM_R << (perms - "rwx");
                continue;
            }
        } else if (std::strcmp(word, "readonly") == 0) {
            filter->perm |= ZOL_GLOB_PERM_RONLY;
            continue;
        } else if (std::strcmp(word, "hidden") == 0) {
            filter->perm |= ZOL_GLOB_PERM_HIDDEN;
            continue;
        } else if (length == 4) {
            if (filter->macType != NULL) {
                goto onlyOne;
            }
            filter->macType = words[i];
            // The reference is released by Zol_GlobObjCmd, which owns the filter, and it does so
            // even when a later word makes this function fail.
            Zol_IncrRefCount(filter->macType);
            continue;
        } else {
            int listLength;
            Zol_Obj **parts;
            // The remaining form is a three-word list such as "macintosh type TEXT" or "macintosh
            // creator" with a code. No interpreter is passed, so a word that is not a list ends in
            // the "bad argument" message below.
            if (Zol_ListObjGetElements(NULL, words[i], &listLength, &parts) ==
                    ZOL_OK &&
                listLength == 3 &&
                std::strcmp(Zol_GetObjString(parts[0]), "macintosh") == 0) {
                const char *kind = Zol_GetObjString(parts[1]);
                Zol_Obj **slot = std::strcmp(kind, "type") == 0
                                     ? &filter->macType
                                 : std::strcmp(kind, "creator") == 0
                                     ? &filter->macCreator
                                     : NULL;
                if (slot != NULL) {
                    if (*slot != NULL) {
                        goto onlyOne;
                    }
                    *slot = parts[2];
                    Zol_IncrRefCount(*slot);
                    continue;
                }
            }
        }
        Zol_ResetResult(interp);
        Zol_AppendResult(interp, "bad argument to \"-types\": ", word, NULL);
        return ZOL_ERROR;
    // Reached only by the jumps above, when a type or creator slot is already filled.
    onlyOne:
        Zol_ResetResult(interp);
        Zol_AppendResult(interp, "only one MacOS type or creator argument",
                         " to \"-types\" allowed", NULL);
        return ZOL_ERROR;
    }
    return ZOL_OK;
}

/* A backslash before every character that would make the text a
 * pattern. */
void EscapeGlobText(const char *text, Zol_DynString *out)
{
    // "a*b" becomes "a\*b". Going byte by byte is sound for UTF-8, since the escaped characters
    // are ASCII and do not occur inside a multi-byte character.
    for (const char *p = text; *p != '\0'; p++) {
        if (std::strchr("\\[]*?{}", *p) != NULL) {
            Zol_DynStringAppend(out, "\\", 1);
        }
        Zol_DynStringAppend(out, p, 1);
    }
}

} // namespace

// Reads the options, turns -path or -directory into a directory and an escaped name prefix, then
// runs ZolGlobFiles on each pattern, or once on the joined one. The early returns all come before
// the prefix, directory and filter are set up; from there on, errors travel in `result` to the
// shared release code at the end.
int Zol_GlobObjCmd(Zol_ClientData clientData, Zol_Interp *interp, int objc,
                   Zol_Obj *const objv[])
{
    (void)clientData;
    int globFlags = 0;
    bool join = false;
    GlobMode mode = MODE_NONE;
    Zol_Obj *pathOrDir = NULL;
    Zol_Obj *typesList = NULL;
    int i = 1;
    for (; i < objc; i++) {
        int index;
        if (Zol_GetIndexFromObj(interp, objv[i], globOptions, "option", 0,
                                &index) != ZOL_OK) {
            // An unknown word that starts with "-" is a bad option, and the lookup's message
            // stands. Another word is the first pattern, so that message is cleared.
            if (Zol_GetObjString(objv[i])[0] == '-') {
                return ZOL_ERROR;
            }
            Zol_ResetResult(interp);
            break;
        }
        switch (index) {
        case GLOB_NOCOMPLAIN:
            globFlags |= GLOBMODE_NO_COMPLAIN;
            break;
        case GLOB_DIR:
            if (i == objc - 1) {
                Zol_AppendResult(interp,
                                 "missing argument to \"-directory\"", NULL);
                return ZOL_ERROR;
            }
            if (mode == MODE_PATH) {
                Zol_AppendResult(interp, "\"-directory\" cannot be used with ",
                                 "\"-path\"", NULL);
                return ZOL_ERROR;
            }
            mode = MODE_DIRECTORY;
            globFlags |= GLOBMODE_DIR;
            pathOrDir = objv[++i];
            break;
        case GLOB_JOIN:
            join = true;
            break;
        case GLOB_TAILS:
            globFlags |= GLOBMODE_TAILS;
            break;
        case GLOB_PATH:
            if (i == objc - 1) {
                Zol_AppendResult(interp, "missing argument to \"-path\"",
                                 NULL);
                return ZOL_ERROR;
            }
            if (mode == MODE_DIRECTORY) {
                Zol_AppendResult(interp, "\"-path\" cannot be used with ",
                                 "\"-directory\"", NULL);
                return ZOL_ERROR;
            }
            mode = MODE_PATH;
            pathOrDir = objv[++i];
            break;
        case GLOB_TYPE: {
            if (i == objc - 1) {
                Zol_AppendResult(interp, "missing argument to \"-types\"",
                                 NULL);
                return ZOL_ERROR;
            }
            int length;
            // Checks that the value is a list while a plain return is still possible; its words
            // are examined later by ParseGlobTypes.
            if (Zol_ListObjLength(interp, objv[i + 1], &length) != ZOL_OK) {
                return ZOL_ERROR;
            }
            typesList = objv[++i];
            break;
        }
        case GLOB_LAST:
            // Steps past the "--" itself, so that a pattern starting with "-" can follow.
            i++;
            goto endOfOptions;
        default:
            Zol_FatalError("Zol_GlobObjCmd: bad option index to globOptions");
        }
    }
endOfOptions:
    if (i >= objc) {
        Zol_WrongArgsError(interp, 1, objv, "?switches? name ?name ...?");
        return ZOL_ERROR;
    }
    // Without a base there is nothing for the tails to be relative to.
    if ((globFlags & GLOBMODE_TAILS) && pathOrDir == NULL) {
        Zol_AppendResult(interp, "\"-tails\" must be used with either ",
                         "\"-directory\" or \"-path\"", NULL);
        return ZOL_ERROR;
    }

    Zol_DynString prefix; /* the escaped name prefix of -path */
    Zol_DynStringInit(&prefix);
    Zol_Obj *directory = NULL;
    if (mode == MODE_PATH) {
        int length;
        const char *text = Zol_GetStringFromObj(pathOrDir, &length);
        // Splits the -path text at its last "/". "/usr/li" gives the directory "/usr" and the
        // prefix "li"; "li" gives a prefix and no directory; "src/" is a directory as a whole.
        const char *lastSep = std::strrchr(text, '/');
        if (length > 0 && text[length - 1] == '/') {
            mode = MODE_DIRECTORY;
            directory = pathOrDir;
        } else if (lastSep != NULL) {
            EscapeGlobText(lastSep + 1, &prefix);
            /* The root keeps its "/": "/a" has the directory "/". */
            int dirLength =
                lastSep == text ? 1 : static_cast<int>(lastSep - text);
            directory = Zol_NewStringObj(text, dirLength);
        } else {
            EscapeGlobText(text, &prefix);
        }
    } else if (mode == MODE_DIRECTORY) {
        directory = pathOrDir;
    }
    if (directory != NULL) {
        // The directory may be a new object or one of the command's arguments. Taking a reference
        // in both cases lets the single release at the end serve for either.
        Zol_IncrRefCount(directory);
    }

    GlobTypeFilter filter = {0, 0, NULL, NULL};
    GlobTypeFilter *filterPtr = NULL;
    int result = ZOL_OK;
    if (typesList != NULL) {
        result = ParseGlobTypes(interp, typesList, &filter);
        filterPtr = &filter;
    }

    int patterns = objc - i;
    if (result == ZOL_OK) {
        // Matches are appended to the result, so it must start out empty.
        Zol_ResetResult(interp);
        if (join) {
            Zol_DynString pattern;
            Zol_DynStringInit(&pattern);
            if (mode == MODE_PATH) {
                Zol_DynStringAppend(&pattern, Zol_DynStringValue(&prefix),
                                    Zol_DynStringLength(&prefix));
            }
            for (int k = i; k < objc; k++) {
                if (k > i) {
                    Zol_DynStringAppend(&pattern, "/", 1);
                }
                Zol_DynStringAppend(&pattern, Zol_GetObjString(objv[k]), -1);
            }
            result = ZolGlobFiles(interp, Zol_DynStringValue(&pattern),
                                  directory, globFlags, filterPtr);
            Zol_DynStringFree(&pattern);
        } else {
            for (int k = i; k < objc && result == ZOL_OK; k++) {
                Zol_DynString pattern;
                Zol_DynStringInit(&pattern);
                if (mode == MODE_PATH) {
                    Zol_DynStringAppend(&pattern, Zol_DynStringValue(&prefix),
                                        Zol_DynStringLength(&prefix));
                }
                Zol_DynStringAppend(&pattern, Zol_GetObjString(objv[k]), -1);
                result = ZolGlobFiles(interp, Zol_DynStringValue(&pattern),
                                      directory, globFlags, filterPtr);
                Zol_DynStringFree(&pattern);
            }
        }
    }

    // The total is what counts: one pattern with a match is enough, even if the others found
    // nothing.
    if (result == ZOL_OK && !(globFlags & GLOBMODE_NO_COMPLAIN) &&
        ResultLength(interp) == 0) {
        Zol_ResetResult(interp);
        Zol_AppendResult(interp, "no files matched glob pattern",
                         (join || patterns == 1) ? " \"" : "s \"", NULL);
        // Repeats the words as the caller wrote them, without the -path prefix: "a" and "b" are
        // shown as "a b", or as "a/b" with -join.
        for (int k = i; k < objc; k++) {
            if (k > i) {
                Zol_AppendResult(interp, join ? "/" : " ", NULL);
            }
            Zol_AppendResult(interp, Zol_GetObjString(objv[k]), NULL);
        }
        Zol_AppendResult(interp, "\"", NULL);
        result = ZOL_ERROR;
    }

    Zol_DynStringFree(&prefix);
    if (directory != NULL) {
        Zol_DecrRefCount(directory);
    }
    // ParseGlobTypes may have filled either slot before it failed, so both are checked whatever
    // the result.
    if (filter.macType != NULL) {
        Zol_DecrRefCount(filter.macType);
    }
    if (filter.macCreator != NULL) {
        Zol_DecrRefCount(filter.macCreator);
    }
    return result;
}
