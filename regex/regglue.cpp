/*
 * regglue.cpp --
 *
 *	Joins the regular-expression engine to the interpreter.  Pattern text
 *	is compiled through a per-thread cache of the 30 most recently used
 *	patterns; a compiled pattern can also live as the internal
 *	representation of a value of the "regexp" type.  Subject text is
 *	converted to the engine's 16-bit characters, and sub-match positions
 *	come back as character offsets or as pointers into the UTF-8 text.
 *	Engine errors become interpreter errors with errorCode REGEXP.
 */

#include "regex/regglue.h"

#include <cstdio>
#include <cstring>

#include "core/obj.h"
#include "core/utf.h"

/*
 * ------------------------------------------------------------------------
 * The per-thread cache.
 * ------------------------------------------------------------------------
 */

#define REGEXP_CACHE_SIZE 30

// The code relies on this block reading as zero when a thread first gets it: a NULL pattern marks
// the end of the used slots. Those are packed from slot 0 upwards, so a scan stops at the first
// empty one. The three arrays run in parallel, and an entry has to move in all of them together.
typedef struct RegexpCache {
    int initialised;                          /* exit handler registered */
    char *patterns[REGEXP_CACHE_SIZE];        /* owned copies; slot 0 MRU */
    int lengths[REGEXP_CACHE_SIZE];           /* byte lengths */
    CompiledRegexp *regexps[REGEXP_CACHE_SIZE]; /* one reference each */
} RegexpCache;

static Zol_ThreadDataKey regexpCacheKey;

static void RegexpFreeInternal(Zol_Obj *value);
static void RegexpCopyInternal(Zol_Obj *source, Zol_Obj *copy);
static int SetRegexpFromAny(Zol_Interp *interp, Zol_Obj *value);

/* No UpdateStringProc: a value of this type always keeps its string. */
const Zol_ObjType zolRegexpType = {
    "regexp", RegexpFreeInternal, RegexpCopyInternal, NULL, SetRegexpFromAny,
};

// Called when the last reference goes. The engine's own storage has to be released before the
// record, because the engine's pattern is embedded in it.
static void FreeCompiledRegexp(CompiledRegexp *regexp)
{
    ZolRegexFree(&regexp->re);
    if (regexp->matches != NULL) {
        Zol_FreeMemory(regexp->matches);
    }
    Zol_FreeMemory(regexp);
}

// The count is a plain int changed without a lock, so a record must stay within one thread.
void ZolRetainRegexp(CompiledRegexp *regexp)
{
    regexp->refCount++;
}

// Pairs with one retain, or with a reference held by the cache or a value. After the call the
// caller must treat its pointer as dead, since this may have been the last reference.
void ZolReleaseRegexp(CompiledRegexp *regexp)
{
    if (--regexp->refCount <= 0) {
        FreeCompiledRegexp(regexp);
    }
}

/* Thread exit: drops the cache's references.  The slots are cleared as
 * well, so that a later use (from another exit handler) finds an empty
 * cache rather than freed records. */
static void FreeRegexpCache(Zol_ClientData)
{
    RegexpCache *cache = static_cast<RegexpCache *>(
        Zol_GetThreadBlock(&regexpCacheKey, sizeof(RegexpCache)));
    // Releasing a record here does not end those that values still hold; they only lose the
    // cache's share.
    for (int i = 0; i < REGEXP_CACHE_SIZE && cache->patterns[i] != NULL;
         i++) {
        ZolReleaseRegexp(cache->regexps[i]);
        Zol_FreeMemory(cache->patterns[i]);
        cache->patterns[i] = NULL;
        cache->lengths[i] = 0;
        cache->regexps[i] = NULL;
    }
    // Clearing the flag lets a later compile in this thread register the handler again, so that
    // whatever it caches is released too.
    cache->initialised = 0;
}

// Returns a borrowed record: the cache owns the reference, and later compiles may push the record
// out and free it. A caller that keeps the pointer across other compiles must take its own
// reference.
static CompiledRegexp *CompileRegexpWithCache(Zol_Interp *interp,
                                              const char *pattern, int length,
                                              int flags)
{
    RegexpCache *cache = static_cast<RegexpCache *>(
        Zol_GetThreadBlock(&regexpCacheKey, sizeof(RegexpCache)));
    // The handler is registered once per thread, before anything is cached.
    if (!cache->initialised) {
        cache->initialised = 1;
        Zol_RegisterThreadExitHandler(FreeRegexpCache, NULL);
    }

    /* A hit moves its slot to the front; no reference is taken. */
    for (int i = 0; i < REGEXP_CACHE_SIZE && cache->patterns[i] != NULL;
         i++) {
        // The flags are part of the match, so one pattern text compiled with two sets of flags
        // fills two slots. The cheap integer tests come before the string comparison.
        if (cache->lengths[i] == length &&
            cache->regexps[i]->flags == flags &&
            std::strcmp(cache->patterns[i], pattern) == 0) {
            if (i > 0) {
                char *hitPattern = cache->patterns[i];
                CompiledRegexp *hitRegexp = cache->regexps[i];
                // The slots before the hit move down by one, working from the hit towards the
                // front so that none is overwritten before it is read. With A, B, C and a hit on C
                // (i = 2), the result is C, A, B.
                for (int j = i; j > 0; j--) {
                    cache->patterns[j] = cache->patterns[j - 1];
                    cache->lengths[j] = cache->lengths[j - 1];
                    cache->regexps[j] = cache->regexps[j - 1];
                }
                cache->patterns[0] = hitPattern;
                cache->lengths[0] = length;
                cache->regexps[0] = hitRegexp;
            }
            return cache->regexps[0];
        }
    }

    CompiledRegexp *regexp = static_cast<CompiledRegexp *>(
        Zol_AllocMemory(sizeof(CompiledRegexp)));
    // Zeroing leaves matches NULL and the reference count 0 until the compile has succeeded.
    std::memset(regexp, 0, sizeof(CompiledRegexp));
    regexp->flags = flags;
    regexp->string = NULL;
    regexp->object = NULL;
    regexp->extendStart = -1;
    regexp->extendEnd = -1;

    Zol_DynString chars;
    Zol_DynStringInit(&chars);
    Zol_UniChar *unicode = Zol_UtfToUnicodeDyn(pattern, length, &chars);
    // The dynamic string counts bytes while the engine wants characters, hence the division: 6
    // bytes of 16-bit characters are 3 characters.
    int code = ZolRegexCompile(
        &regexp->re, unicode,
        Zol_DynStringLength(&chars) / static_cast<int>(sizeof(Zol_UniChar)),
        flags);
    // Freed before the result is tested, so that success and failure both release the converted
    // text.
    Zol_DynStringFree(&chars);
    if (code != REG_OKAY) {
        // Only the bare record is freed, as the match array has not been allocated yet. The cache
        // is still untouched at this point, so a pattern that fails is compiled again on the next
        // request.
        Zol_FreeMemory(regexp);
        if (interp != NULL) {
            ZolSetRegexpErrorResult(interp,
                                    "couldn't compile regular expression "
                                    "pattern: ",
                                    code, NULL);
        }
        return NULL;
    }

    // Pair 0 is the whole match and the others are the sub-expressions, so a pattern with 2 of
    // them needs 3 pairs.
    int pairs = static_cast<int>(regexp->re.nsub) + 1;
    regexp->matches = static_cast<RegexMatchPair *>(Zol_AllocMemory(
        ZolCheckedMul(pairs, static_cast<int>(sizeof(RegexMatchPair)))));
    // A start of -1 means "did not take part", so asking for a range before any match yields no
    // text.
    for (int i = 0; i < pairs; i++) {
        regexp->matches[i].start = -1;
        regexp->matches[i].end = -1;
    }
    // This one reference belongs to the cache slot filled below.
    regexp->refCount = 1;

    /* The last slot's reference goes first; records held by values live
     * on. */
    if (cache->patterns[REGEXP_CACHE_SIZE - 1] != NULL) {
        ZolReleaseRegexp(cache->regexps[REGEXP_CACHE_SIZE - 1]);
        Zol_FreeMemory(cache->patterns[REGEXP_CACHE_SIZE - 1]);
    }
    // Runs from the end to the front, so that each entry is copied before its slot is overwritten.
    // Slot 0 is then free for the new pattern.
    for (int j = REGEXP_CACHE_SIZE - 1; j > 0; j--) {
        cache->patterns[j] = cache->patterns[j - 1];
        cache->lengths[j] = cache->lengths[j - 1];
        cache->regexps[j] = cache->regexps[j - 1];
    }
    // The cache needs its own copy because the caller's text may change or vanish. The extra byte
    // is for the terminator that the comparison on lookup depends on.
    char *copy = static_cast<char *>(
        Zol_AllocMemory(ZolCheckedAdd(length, 1)));
    std::memcpy(copy, pattern, static_cast<size_t>(length));
    copy[length] = '\0';
    cache->patterns[0] = copy;
    cache->lengths[0] = length;
    cache->regexps[0] = regexp;
    return regexp;
}

/*
 * ------------------------------------------------------------------------
 * Compiling.
 * ------------------------------------------------------------------------
 */

CompiledRegexp *Zol_RegexpFromString(Zol_Interp *interp, const char *pattern)
{
    // The result is borrowed from the cache, as no reference is added here.
    return CompileRegexpWithCache(interp, pattern,
                                  static_cast<int>(std::strlen(pattern)),
                                  REGC_ADVANCED);
}

// Gives the record for this value and these flags, and stores it in the value so that the next
// call with the same flags skips the cache lookup. The caller gets no reference of its own: the
// record can go once the value changes type and the cache drops it.
CompiledRegexp *Zol_GetRegexpFromObj(Zol_Interp *interp, Zol_Obj *pattern,
                                     int flags)
{
    if (pattern->type == &zolRegexpType) {
        CompiledRegexp *held =
            static_cast<CompiledRegexp *>(pattern->internal.otherValuePtr);
        // A record compiled with other flags cannot serve. The code then falls through and
        // replaces it, so a value holds one compilation at a time.
        if (held->flags == flags) {
            return held;
        }
    }
    int length;
    // The string is fetched while the old representation still exists, since it may have to be
    // generated from it.
    const char *text = Zol_GetStringFromObj(pattern, &length);
    CompiledRegexp *regexp =
        CompileRegexpWithCache(interp, text, length, flags);
    // On failure the value keeps its former type and representation.
    if (regexp == NULL) {
        return NULL;
    }
    /* The value's reference is taken before its old representation goes,
     * so a record shared by both is never freed in between. */
    regexp->refCount++;
    ZolFreeInternalRep(pattern);
    pattern->internal.otherValuePtr = regexp;
    pattern->type = &zolRegexpType;
    return regexp;
}

// Conversion through the type table has no way to pass flags, so it uses the advanced syntax. A
// later request with other flags recompiles the value.
static int SetRegexpFromAny(Zol_Interp *interp, Zol_Obj *value)
{
    return Zol_GetRegexpFromObj(interp, value, REGC_ADVANCED) != NULL
               ? ZOL_OK
               : ZOL_ERROR;
}

static void RegexpFreeInternal(Zol_Obj *value)
{
    ZolReleaseRegexp(
        static_cast<CompiledRegexp *>(value->internal.otherValuePtr));
    value->internal.otherValuePtr = NULL;
}

// The copy shares the record instead of compiling again. The results of the last match are shared
// as well, so a match through one value replaces what the other would report.
static void RegexpCopyInternal(Zol_Obj *source, Zol_Obj *copy)
{
    CompiledRegexp *regexp =
        static_cast<CompiledRegexp *>(source->internal.otherValuePtr);
    regexp->refCount++;
    copy->internal.otherValuePtr = regexp;
    copy->type = &zolRegexpType;
}

/*
 * ------------------------------------------------------------------------
 * Matching.
 * ------------------------------------------------------------------------
 */

static int RegexpMatchCore(Zol_Interp *interp, CompiledRegexp *regexp,
                           const Zol_UniChar *text, int count, int nmatches,
                           int flags)
{
    // Caps the number of pairs at what the match array holds. With nsub 3 there are 4 pairs:
    // nmatches 2 gives 2, 9 gives 4, 0 asks for none, and a negative value asks for all 4.
    int pairs = static_cast<int>(regexp->re.nsub) + 1;
    if (nmatches >= 0 && nmatches < pairs) {
        pairs = nmatches;
    }
    RegexDetails details;
    // The extended range travels in and out through a local record, and is stored back whatever
    // the outcome of the match.
    details.extend.start = regexp->extendStart;
    details.extend.end = regexp->extendEnd;
    int code = ZolRegexExec(&regexp->re, text, count, &details, pairs,
                            regexp->matches, flags);
    regexp->extendStart = details.extend.start;
    regexp->extendEnd = details.extend.end;
    if (code == REG_OKAY) {
        return 1;
    }
    // Not matching is an ordinary answer and leaves the interpreter's result alone; only the -1
    // path below sets an error.
    if (code == REG_NOMATCH) {
        return 0;
    }
    if (interp != NULL) {
        ZolSetRegexpErrorResult(
            interp, "error while matching regular expression: ", code, regexp);
    }
    return -1;
}

// Returns 1 for a match, 0 for none and -1 for an error. The text must outlive any later request
// for match ranges, because the record keeps just the pointer.
int Zol_RegexpMatchString(Zol_Interp *interp, CompiledRegexp *regexp,
                          const char *text, const char *start)
{
    regexp->string = text;
    // Clearing the object matters: range lookups prefer it over the string, and a leftover one
    // would supply the wrong subject.
    regexp->object = NULL;
    Zol_DynString chars;
    Zol_DynStringInit(&chars);
    Zol_UniChar *unicode = Zol_UtfToUnicodeDyn(text, -1, &chars);
    int count =
        Zol_DynStringLength(&chars) / static_cast<int>(sizeof(Zol_UniChar));
    /* Text inside a larger string does not begin a line. */
    int flags = text > start ? REGE_NOTBOL : 0;
    int answer = RegexpMatchCore(interp, regexp, unicode, count, -1, flags);
    // The converted characters can go now, because the results are kept as positions and not as
    // pointers into this buffer.
    Zol_DynStringFree(&chars);
    return answer;
}

// Text and start are passed as the same pointer, so the text counts as beginning a line.
int Zol_StringMatchesRegexp(Zol_Interp *interp, const char *text,
                            const char *pattern)
{
    CompiledRegexp *regexp = Zol_RegexpFromString(interp, pattern);
    if (regexp == NULL) {
        return -1;
    }
    return Zol_RegexpMatchString(interp, regexp, text, text);
}

// Matches from a character offset. Unlike the string version it does not work out whether the text
// begins a line; the caller says so through the flags.
int Zol_RegexpMatchObj(Zol_Interp *interp, CompiledRegexp *regexp,
                       Zol_Obj *text, int offset, int nmatches, int flags)
{
    regexp->string = NULL;
    regexp->object = text;
    int count;
    Zol_UniChar *chars = Zol_GetUnicodeFromObj(text, &count);
    // The offset is forced into 0..count: with 5 characters, 9 becomes 5 and matches against an
    // empty tail, while -2 becomes 0.
    if (offset > count) {
        offset = count;
    }
    if (offset < 0) {
        offset = 0;
    }
    return RegexpMatchCore(interp, regexp, chars + offset, count - offset,
                           nmatches, flags);
}

int Zol_ValueMatchesRegexp(Zol_Interp *interp, Zol_Obj *text,
                           Zol_Obj *pattern)
{
    // Only a yes or no is wanted, so the pattern is compiled without sub-matches and no pairs are
    // requested below. These flags make it a different record from the one Zol_RegexpFromString
    // gives for the same text.
    CompiledRegexp *regexp =
        Zol_GetRegexpFromObj(interp, pattern, REGC_ADVANCED | REGC_NOSUB);
    if (regexp == NULL) {
        return -1;
    }
    return Zol_RegexpMatchObj(interp, regexp, text, 0, 0, 0);
}

/*
 * ------------------------------------------------------------------------
 * Results of the last match.
 * ------------------------------------------------------------------------
 */

void Zol_GetRegexpMatchRange(CompiledRegexp *regexp, int index,
                             const char **startPtr, const char **endPtr)
{
    // The cast turns a negative index into a huge number, so this one comparison rejects both
    // ends. A negative start marks a sub-expression that took no part in the match.
    if (static_cast<unsigned int>(index) > regexp->re.nsub ||
        regexp->matches[index].start < 0) {
        *startPtr = NULL;
        *endPtr = NULL;
        return;
    }
    // Positions count characters, so they are turned into byte pointers by stepping through the
    // UTF-8 text. If the first character takes two bytes, position 1 lies at byte 2. The pointers
    // stay usable only as long as the subject's string does.
    const char *text = regexp->object != NULL
                           ? Zol_GetObjString(regexp->object)
                           : regexp->string;
    if (text == NULL) {
        *startPtr = NULL;
        *endPtr = NULL;
        return;
    }
    *startPtr = Zol_UtfSkipChars(text, regexp->matches[index].start);
    *endPtr = Zol_UtfSkipChars(text, regexp->matches[index].end);
}

void ZolGetRegexpMatchOffsets(CompiledRegexp *regexp, int index,
                              int *startPtr, int *endPtr)
{
    // Index -1 has to be tested before the cast below. Without REGC_EXPECT it falls through,
    // becomes a huge unsigned value and gives -1 and -1.
    if ((regexp->flags & REGC_EXPECT) && index == -1) {
        *startPtr = regexp->extendStart;
        *endPtr = regexp->extendEnd;
    } else if (static_cast<unsigned int>(index) > regexp->re.nsub) {
        *startPtr = -1;
        *endPtr = -1;
    } else {
        *startPtr = regexp->matches[index].start;
        *endPtr = regexp->matches[index].end;
    }
}

void Zol_GetRegexpMatchInfo(CompiledRegexp *regexp, Zol_RegexpInfo *info)
{
    info->nsubs = static_cast<int>(regexp->re.nsub);
    // This is the record's own array, not a copy: the next match overwrites it and the last
    // release frees it.
    info->matches = regexp->matches;
    info->extendStart = regexp->extendStart;
}

/*
 * ------------------------------------------------------------------------
 * The description of -about, and errors.
 * ------------------------------------------------------------------------
 */

static const struct {
    // A zero bit ends the table, so new entries must go before the last row.
    int bit;
    const char *name;
} infoNames[] = {
    {REG_UBACKREF, "REG_UBACKREF"},
    {REG_ULOOKAHEAD, "REG_ULOOKAHEAD"},
    {REG_UBOUNDS, "REG_UBOUNDS"},
    {REG_UBRACES, "REG_UBRACES"},
    {REG_UBSALNUM, "REG_UBSALNUM"},
    {REG_UPBOTCH, "REG_UPBOTCH"},
    {REG_UBBS, "REG_UBBS"},
    {REG_UNONPOSIX, "REG_UNONPOSIX"},
    {REG_UUNSPEC, "REG_UUNSPEC"},
    {REG_UUNPORT, "REG_UUNPORT"},
    {REG_ULOCALE, "REG_ULOCALE"},
    {REG_UEMPTYMATCH, "REG_UEMPTYMATCH"},
    {REG_UIMPOSSIBLE, "REG_UIMPOSSIBLE"},
    {REG_USHORTEST, "REG_USHORTEST"},
    {0, NULL},
};

int ZolDescribeRegexp(Zol_Interp *interp, CompiledRegexp *regexp)
{
    Zol_ResetResult(interp);
    char number[24];
    std::snprintf(number, sizeof(number), "%u", regexp->re.nsub);
    Zol_AppendElement(interp, number);

    int info = regexp->re.info;
    int bits = 0;
    // The bits are counted in a separate pass because the choice of braces has to be made before
    // the first name is written. With 2 sub-expressions and no bits set the result is "2 {}".
    for (int i = 0; infoNames[i].bit != 0; i++) {
        if (info & infoNames[i].bit) {
            bits++;
        }
    }
    /* One name stands bare; none or several form one braced element. */
    if (bits != 1) {
        Zol_AppendResult(interp, " {", static_cast<char *>(NULL));
    }
    for (int i = 0; infoNames[i].bit != 0; i++) {
        if (info & infoNames[i].bit) {
            Zol_AppendElement(interp, infoNames[i].name);
        }
    }
    if (bits != 1) {
        Zol_AppendResult(interp, "}", static_cast<char *>(NULL));
    }
    return ZOL_OK;
}

// Replaces the interpreter's result, so anything the caller wants to add has to be appended
// afterwards.
void ZolSetRegexpErrorResult(Zol_Interp *interp, const char *prefix, int code,
                             CompiledRegexp *)
{
    char text[100];
    Zol_ResetResult(interp);
    int full = ZolRegexErrorText(code, NULL, text, sizeof(text));
    Zol_AppendResult(interp, prefix, text, static_cast<char *>(NULL));
    // The engine returns the size the full text needs. Up to 100 it fitted the buffer; from 101 on
    // it was cut, and the dots show that in the message, though not in errorCode.
    if (full > static_cast<int>(sizeof(text))) {
        Zol_AppendResult(interp, "...", static_cast<char *>(NULL));
    }

    char name[100];
    // The buffer serves as both input and output: the code goes in as decimal digits, and the
    // REG_ITOA request replaces them with the symbolic name of the error.
    std::snprintf(name, sizeof(name), "%d", code);
    ZolRegexErrorText(REG_ITOA, NULL, name, sizeof(name));
    Zol_SetErrorCode(interp, "REGEXP", name, text, static_cast<char *>(NULL));
}
