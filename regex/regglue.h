/*
 * regglue.h --
 *
 *	The join between the regular-expression engine and the interpreter:
 *	the compiled-pattern record kept by the per-thread cache and by
 *	values of the "regexp" type, and the internal operations shared with
 *	the regexp and regsub commands.  The public operations are declared
 *	in core/zol.h.
 */

#ifndef ZOL_REGGLUE_H
#define ZOL_REGGLUE_H

#include "core/zol.h"
#include "regex/regex.h"

/* One compilation of one pattern text with one set of compile flags. */
struct CompiledRegexp {
    int flags;               /* the compile flags; part of the cache key */
    RegexPattern re;         /* the engine's compiled pattern */
    const char *string;      /* subject of the last string match; not owned */
    Zol_Obj *object;         /* subject of the last value match; no reference */
    RegexMatchPair *matches; /* nsub + 1 pairs of the last match */
    int extendStart;         /* the extended (partial) match range, */
    int extendEnd;           /* reported under REGC_EXPECT; -1 when made */
    int refCount;            /* the cache's reference plus one per value */
};

/* The "regexp" value type; not registered in the type registry. */
ZOL_INTERNAL extern const Zol_ObjType zolRegexpType;

/* Keeps a record alive across code that may compile other patterns or
 * change the pattern value (variable traces, nested scripts). */
ZOL_INTERNAL void ZolRetainRegexp(CompiledRegexp *regexp);
ZOL_INTERNAL void ZolReleaseRegexp(CompiledRegexp *regexp);

/* The `-about` description: nsub and the names of the info bits. */
ZOL_INTERNAL int ZolDescribeRegexp(Zol_Interp *interp, CompiledRegexp *regexp);

/* Character offsets of sub-match `index` of the last match (index -1 with
 * REGC_EXPECT: the extended range); -1 and -1 for an index above nsub. */
ZOL_INTERNAL void ZolGetRegexpMatchOffsets(CompiledRegexp *regexp, int index,
                                           int *startPtr, int *endPtr);

/* Leaves `prefix` and the engine's text for `code` in the result and sets
 * errorCode to {REGEXP <name> <text>}. */
ZOL_INTERNAL void ZolSetRegexpErrorResult(Zol_Interp *interp,
                                          const char *prefix, int code,
                                          CompiledRegexp *regexp);

#endif
