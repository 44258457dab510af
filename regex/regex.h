/*
 * regex.h --
 *
 *	The face of the regular-expression engine: the compiled-pattern
 *	record a caller owns, the compile and match flags, the info bits that
 *	describe a compiled pattern, the error codes, and the four
 *	operations (compile, match, error text, free).  The engine works on
 *	16-bit characters only.
 */

#ifndef ZOL_REGEX_H
#define ZOL_REGEX_H

#include "core/zol.h"

/* Compile flags.  The values are fixed: callers pass them as numbers. */
#define REGC_BASIC 0x0000
#define REGC_EXTENDED 0x0001
#define REGC_ADVFEATURES 0x0002
#define REGC_ADVANCED 0x0003
#define REGC_LITERAL 0x0004
#define REGC_NOCASE 0x0008
#define REGC_NOSUB 0x0010
#define REGC_EXPANDED 0x0020
#define REGC_NLSTOP 0x0040
#define REGC_NLANCHOR 0x0080
#define REGC_NEWLINE 0x00C0
#define REGC_EXPECT 0x0200
#define REGC_BOSONLY 0x0400
#define REGC_FAKEEQUIV 0x1000
#define REGC_PROGRESS 0x2000

/* Match flags. */
#define REGE_NOTBOL 0x0001
#define REGE_NOTEOL 0x0002
#define REGE_SMALLCACHE 0x0020

/* Info bits, set by compilation. */
#define REG_UBACKREF 0x0001
#define REG_ULOOKAHEAD 0x0002
#define REG_UBOUNDS 0x0004
#define REG_UBRACES 0x0008
#define REG_UBSALNUM 0x0010
#define REG_UPBOTCH 0x0020
#define REG_UBBS 0x0040
#define REG_UNONPOSIX 0x0080
#define REG_UUNSPEC 0x0100
#define REG_UUNPORT 0x0200
#define REG_ULOCALE 0x0400
#define REG_UEMPTYMATCH 0x0800
#define REG_UIMPOSSIBLE 0x1000
#define REG_USHORTEST 0x2000

/* Error codes, and the two lookup requests of the error-text operation.
 * The C library's <regex.h>, which some headers pull in, names its codes
 * the same way with the same values; these definitions take its place. */
#undef REG_NOMATCH
#undef REG_BADPAT
#undef REG_ECOLLATE
#undef REG_ECTYPE
#undef REG_EESCAPE
#undef REG_ESUBREG
#undef REG_EBRACK
#undef REG_EPAREN
#undef REG_EBRACE
#undef REG_BADBR
#undef REG_ERANGE
#undef REG_ESPACE
#undef REG_BADRPT
#define REG_OKAY 0
#define REG_NOMATCH 1
#define REG_BADPAT 2
#define REG_ECOLLATE 3
#define REG_ECTYPE 4
#define REG_EESCAPE 5
#define REG_ESUBREG 6
#define REG_EBRACK 7
#define REG_EPAREN 8
#define REG_EBRACE 9
#define REG_BADBR 10
#define REG_ERANGE 11
#define REG_ESPACE 12
#define REG_BADRPT 13
#define REG_ASSERT 15
#define REG_INVARG 16
#define REG_MIXED 17
#define REG_BADOPT 18
#define REG_ATOI 101
#define REG_ITOA 102

#define REGEX_PATTERN_MAGIC 0xFED7

typedef struct RegexInternals RegexInternals;
typedef struct RegexPattern RegexPattern;

/* The operations record: all compiled patterns share one instance. */
typedef struct RegexOps {
    void (*free)(RegexPattern *re);
} RegexOps;

/* The caller-owned compiled pattern; the engine fills it. */
struct RegexPattern {
    int magic;                 /* REGEX_PATTERN_MAGIC while compiled */
    unsigned int nsub;         /* capturing sub-expressions */
    int info;                  /* REG_U* bits */
    int charSize;              /* always 2 */
    RegexInternals *internals; /* the engine's private record */
    const RegexOps *ops;
};

/* One sub-match: character offsets from the start of the text, -1 and -1
 * for a group that took no part. */
typedef struct RegexMatchPair {
    int start;
    int end;
} RegexMatchPair;

/* Details of a match beyond the pairs: the extended (partial) match range
 * reported with REGC_EXPECT. */
typedef struct RegexDetails {
    RegexMatchPair extend;
} RegexDetails;

/*
 * Compiles `length` 16-bit characters of `pattern` into `re`.  Answers
 * REG_OKAY or an error code; a failed compile leaves re->magic 0 and
 * needs no free.
 */
ZOL_INTERNAL int ZolRegexCompile(RegexPattern *re, const Zol_UniChar *pattern,
                                 int length, int cflags);

/*
 * Finds the leftmost match of `re` in the `length` characters of `text`.
 * Answers REG_OKAY with up to `nmatch` pairs filled, REG_NOMATCH (pairs
 * untouched), or an error code.  `details` may be NULL unless the pattern
 * was compiled with REGC_EXPECT.
 */
ZOL_INTERNAL int ZolRegexExec(RegexPattern *re, const Zol_UniChar *text,
                              int length, RegexDetails *details, int nmatch,
                              RegexMatchPair pmatch[], int eflags);

/*
 * Copies the text of error `code` (or the answer of the REG_ATOI and
 * REG_ITOA requests, whose argument is in `buffer`) into `buffer` of
 * `size` bytes.  Returns the full length of the answer plus one.
 */
ZOL_INTERNAL int ZolRegexErrorText(int code, const RegexPattern *re,
                                   char *buffer, int size);

/* Frees what a successful compile made; harmless on a freed record. */
ZOL_INTERNAL void ZolRegexFree(RegexPattern *re);

#endif
