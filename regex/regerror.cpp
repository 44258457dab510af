/*
 * regerror.cpp --
 *
 *	The engine's error codes with their names and texts, the error-text
 *	operation (with its name-to-number and number-to-name requests), and
 *	freeing a compiled pattern.
 */

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "regex/reginternal.h"

namespace zolregex {

// Keeps the table of error codes and uses it to answer three kinds of request: a text for a code,
// a number for a name, and a name for a number. It also holds the engine's allocation wrappers and
// the teardown of a compiled pattern. ZolRegexFree goes through the record's ops pointer to
// RegexFreeInternals, which checks the record's magic, detaches the private record and then
// releases all it owns. The wrappers report failure as NULL, and sizes over INT_MAX are refused
// because the allocator takes an int.
void *RegAlloc(size_t size)
{
    if (size > static_cast<size_t>(INT_MAX)) {
        return NULL;
    }
    return Zol_AttemptAllocMemory(static_cast<int>(size == 0 ? 1 : size));
}

// An oversized request is refused before the allocator is called, so the old block is left as it
// was and still belongs to the caller.
void *RegRealloc(void *block, size_t size)
{
    if (size > static_cast<size_t>(INT_MAX)) {
        return NULL;
    }
    return Zol_AttemptReallocMemory(block,
                                    static_cast<int>(size == 0 ? 1 : size));
}

void RegFree(void *block)
{
    if (block != NULL) {
        Zol_FreeMemory(block);
    }
}

namespace {

struct ErrorRow {
    int code;
    const char *name;
    const char *text;
};

/* Ended by the row with code -1.  Code 14 has no row. */
const ErrorRow errorTable[] = {
    {REG_OKAY, "REG_OKAY", "no errors detected"},
    {REG_NOMATCH, "REG_NOMATCH", "failed to match"},
    {REG_BADPAT, "REG_BADPAT", "invalid regexp (reg version 0.8)"},
    {REG_ECOLLATE, "REG_ECOLLATE", "invalid collating element"},
    {REG_ECTYPE, "REG_ECTYPE", "invalid character class"},
    {REG_EESCAPE, "REG_EESCAPE", "invalid escape \\ sequence"},
    {REG_ESUBREG, "REG_ESUBREG", "invalid backreference number"},
    {REG_EBRACK, "REG_EBRACK", "brackets [] not balanced"},
    {REG_EPAREN, "REG_EPAREN", "parentheses () not balanced"},
    {REG_EBRACE, "REG_EBRACE", "braces {} not balanced"},
    {REG_BADBR, "REG_BADBR", "invalid repetition count(s)"},
    {REG_ERANGE, "REG_ERANGE", "invalid character range"},
    {REG_ESPACE, "REG_ESPACE", "out of memory"},
    {REG_BADRPT, "REG_BADRPT", "quantifier operand invalid"},
    {REG_ASSERT, "REG_ASSERT", "\"can't happen\" -- you found a bug"},
    {REG_INVARG, "REG_INVARG", "invalid argument to regex function"},
    {REG_MIXED, "REG_MIXED", "character widths of regex and string differ"},
    {REG_BADOPT, "REG_BADOPT", "invalid embedded option"},
    {-1, "", "oops"},
};

/* Reads a decimal number as the C library's atoi does: leading white
 * space, an optional sign, digits up to the first other character (none
 * read as 0).  The value wraps as 32-bit arithmetic would. */
int32_t ReadNumber(const char *p)
{
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
        p++;
    }
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = (*p == '-');
        p++;
    }
    // Unsigned arithmetic gives the wrap without signed overflow: "4294967297" reads as 1. A sign
    // is applied last, so " -5x" builds 5 and then becomes -5.
    uint32_t value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10u + static_cast<uint32_t>(*p - '0');
        p++;
    }
    if (negative) {
        value = 0u - value;
    }
    return static_cast<int32_t>(value);
}

}  // namespace

}  // namespace zolregex

using namespace zolregex;

int ZolRegexErrorText(int code, const RegexPattern *, char *buffer, int size)
{
    /* The answer is built apart from the buffer, which may hold the
     * request's argument. */
    char local[64];
    const char *answer = NULL;
    const ErrorRow *row;

    if (code == REG_ATOI) {
        // An unknown name, or a NULL buffer, leaves found at -1 and the answer is "-1". The name
        // must match exactly, including case.
        int found = -1;
        for (row = errorTable; row->code >= 0; row++) {
            if (buffer != NULL && strcmp(row->name, buffer) == 0) {
                found = row->code;
                break;
            }
        }
        snprintf(local, sizeof(local), "%d", found);
        answer = local;
    } else if (code == REG_ITOA) {
        int32_t number = buffer != NULL ? ReadNumber(buffer) : 0;
        for (row = errorTable; row->code >= 0; row++) {
            if (row->code == number) {
                break;
            }
        }
        if (row->code >= 0) {
            answer = row->name;
        } else {
            // Numbers without a row still get a name, printed as unsigned: 14 gives "REG_14" and
            // -1 gives "REG_4294967295".
            snprintf(local, sizeof(local), "REG_%u",
                     static_cast<uint32_t>(number));
            answer = local;
        }
    } else {
        for (row = errorTable; row->code >= 0; row++) {
            if (row->code == code) {
                break;
            }
        }
        if (row->code >= 0) {
            answer = row->text;
        } else {
            snprintf(local, sizeof(local),
                     "*** unknown regex error code 0x%x ***",
                     static_cast<unsigned int>(code));
            answer = local;
        }
    }

    // The length counts the terminator and ignores size, so a caller can detect truncation.
    // "REG_OKAY" returns 9; with size 4 the buffer receives "REG" and a terminator. A size of 0
    // writes nothing and just asks for the length.
    int length = static_cast<int>(strlen(answer)) + 1;
    if (size > 0 && buffer != NULL) {
        if (size > length) {
            memcpy(buffer, answer, static_cast<size_t>(length));
        } else {
            memcpy(buffer, answer, static_cast<size_t>(size - 1));
            buffer[size - 1] = '\0';
        }
    }
    return length;
}

// A second call does nothing, since the first one set ops to NULL. The record's ops field must
// have been set before this is called.
void ZolRegexFree(RegexPattern *re)
{
    if (re != NULL && re->ops != NULL) {
        re->ops->free(re);
    }
}

namespace zolregex {

const RegexOps regexOps = {RegexFreeInternals};

void RegexFreeInternals(RegexPattern *re)
{
    if (re == NULL || re->magic != REGEX_PATTERN_MAGIC) {
        return;
    }
    RegexInternals *g = re->internals;
    // The caller's record is emptied before anything is released, so it never points at freed
    // memory and a later match call is refused by its magic.
    re->magic = 0;
    re->internals = NULL;
    re->ops = NULL;
    if (g == NULL) {
        return;
    }
    g->magic = 0;
    if (g->cm.magic == COLORMAP_MAGIC) {
        FreeColorMap(&g->cm);
    }
    // Nodes are released along the chain, not by walking the tree, and the link is read before its
    // node goes. The tree pointer is therefore only cleared.
    for (RegexTreeNode *t = g->nodes; t != NULL;) {
        RegexTreeNode *next = t->chain;
        FreeCompactNfa(&t->automaton);
        RegFree(t);
        t = next;
    }
    g->nodes = NULL;
    g->tree = NULL;
    if (g->lookaheads != NULL) {
        // Counting starts at 1: entry 0 is not released here, so it must not own an automaton.
        for (int i = 1; i < g->nLookaheads; i++) {
            FreeCompactNfa(&g->lookaheads[i].automaton);
        }
        RegFree(g->lookaheads);
        g->lookaheads = NULL;
    }
    if (g->search.nstates > 0) {
        FreeCompactNfa(&g->search);
    }
    RegFree(g);
}

}  // namespace zolregex
