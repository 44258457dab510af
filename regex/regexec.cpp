/*
 * regexec.cpp --
 *
 *	The match entry.  The search automaton finds where the leftmost
 *	match ends at the earliest and where it can begin; the automaton of
 *	the tree's root then fixes the match, and the sub-expression tree is
 *	walked to split it into the ranges of the capturing groups.  Patterns
 *	with back-references take a slower path that tries candidate ends and
 *	splits, checking the back-references as it goes.
 */

#include <cstring>

#include "regex/reginternal.h"

namespace zolregex {

namespace {

/* The DFA runs of one tree node, each in storage of its own frame so that
 * the recursive dissection does not carry it. */
__attribute__((noinline)) const Zol_UniChar *
NodeLongest(RegexMatchState *ms, const RegexTreeNode *t, const Zol_UniChar *begin,
            const Zol_UniChar *end)
{
    // NULL comes back both when nothing matches and when the DFA could not be built, so callers
    // look at ms->err to tell the two apart. The run is capped at end, so a result equal to end
    // means that this node can match the whole range.
    SmallDfaBlock block;
    Dfa *d = NewDfa(ms, &t->automaton, &ms->g->cm, &block);
    if (d == NULL) {
        return NULL;
    }
    const Zol_UniChar *e = Longest(ms, d, begin, end, NULL);
    FreeDfa(d);
    return e;
}

// Finds the nearest end between min and max. Callers raise min to one past the last answer to get
// the next longer span. As with NodeLongest, NULL may stand for an error left in ms->err.
__attribute__((noinline)) const Zol_UniChar *
NodeShortest(RegexMatchState *ms, const RegexTreeNode *t, const Zol_UniChar *begin,
             const Zol_UniChar *min, const Zol_UniChar *max)
{
    SmallDfaBlock block;
    Dfa *d = NewDfa(ms, &t->automaton, &ms->g->cm, &block);
    if (d == NULL) {
        return NULL;
    }
    const Zol_UniChar *e = Shortest(ms, d, begin, min, max, NULL, NULL);
    FreeDfa(d);
    return e;
}

inline bool Prefers(const RegexTreeNode *t, int pref)
{
    return (t->flags & pref) != 0;
}

/* The midpoint of a "." node that lets both children match (begin, end). */
const Zol_UniChar *SplitPoint(RegexMatchState *ms, const RegexTreeNode *t,
                              const Zol_UniChar *begin, const Zol_UniChar *end)
{
    const RegexTreeNode *left = t->left;
    const RegexTreeNode *right = t->right;
    // The order of tries decides which split wins when several fit. A left child marked SR_SHORTER
    // starts with its shortest span and grows; any other starts with its longest and shrinks. For
    // a greedy a* followed by another a* over "aaa", the first try gives the left part all three
    // characters and the right part an empty span, which is accepted.
    bool shorter = Prefers(left, SR_SHORTER);
    const Zol_UniChar *mid = shorter ? NodeShortest(ms, left, begin, begin, end)
                                     : NodeLongest(ms, left, begin, end);
    while (mid != NULL && ms->err == 0) {
        if (NodeLongest(ms, right, mid, end) == end) {
            return mid;
        }
        // The right child's NULL may be an error and not a misfit, so this test comes before
        // another left span is tried.
        if (ms->err != 0) {
            break;
        }
        if (shorter) {
            if (mid == end) {
                break;
            }
            mid = NodeShortest(ms, left, begin, mid + 1, end);
        } else {
            if (mid == begin) {
                break;
            }
            mid = NodeLongest(ms, left, begin, mid - 1);
        }
    }
    return NULL;
}

// Stores offsets from ms->start, with the end one past the last character: a group covering
// characters 4 to 6 gets 4 and 7. Groups numbered nmatch or higher have no slot in pmatch and are
// skipped.
void SetPair(RegexMatchState *ms, int group, const Zol_UniChar *begin,
             const Zol_UniChar *end)
{
    if (group < ms->nmatch) {
        ms->pmatch[group].start = static_cast<int>(begin - ms->start);
        ms->pmatch[group].end = static_cast<int>(end - ms->start);
    }
}

/* Splits a match known to be right (no back-references). */
int Dissect(RegexMatchState *ms, const RegexTreeNode *t, const Zol_UniChar *begin,
            const Zol_UniChar *end)
{
    // Children of groups and alternatives, and the right half of a concatenation, are handled by
    // changing t and looping. Only the left half recurses, so stack depth grows with left nesting
    // alone. Pairs can be set on the way down because the range is already known to match t.
    for (;;) {
        if (ms->err != 0) {
            return ms->err;
        }
        switch (t->op) {
        case '=':
            return REG_OKAY;
        case '(':
            SetPair(ms, t->groupNumber, begin, end);
            t = t->left;
            break;
        case '|': {
            const RegexTreeNode *alt = t;
            for (; alt != NULL; alt = alt->right) {
                // The first branch that can cover the whole range wins, even if a later one could
                // too.
                if (NodeLongest(ms, alt->left, begin, end) == end) {
                    break;
                }
                if (ms->err != 0) {
                    return ms->err;
                }
            }
            if (alt == NULL) {
                return REG_ASSERT;
            }
            t = alt->left;
            break;
        }
        case '.': {
            const Zol_UniChar *mid = SplitPoint(ms, t, begin, end);
            if (ms->err != 0) {
                return ms->err;
            }
            // The node's automaton accepted the range, yet no split fits. The tree and its
            // automata disagree, which is an internal error and not a failed match.
            if (mid == NULL) {
                return REG_ASSERT;
            }
            int r = Dissect(ms, t->left, begin, mid);
            if (r != REG_OKAY) {
                return r;
            }
            t = t->right;
            begin = mid;
            break;
        }
        default:
            return REG_ASSERT;
        }
    }
}

/* Forgets the retry memory of a subtree. */
void ZapMemory(RegexMatchState *ms, const RegexTreeNode *t)
{
    while (t != NULL) {
        // Zero means "nothing tried yet" to each user of ms->mem. The loop follows right links and
        // the recursion takes left ones, which covers the halves of a concatenation as well as a
        // chain of alternatives.
        ms->mem[t->id] = 0;
        if (t->left != NULL) {
            ZapMemory(ms, t->left);
        }
        t = t->right;
    }
}

/* Forgets the sub-matches of the groups inside a subtree that failed. */
void ClearPairs(RegexMatchState *ms, const RegexTreeNode *t)
{
    // BackrefDissect reads these pairs during the walk, so a range left over from a failed branch
    // could wrongly satisfy a later back-reference.
    while (t != NULL) {
        if (t->op == '(' && t->groupNumber < ms->nmatch) {
            ms->pmatch[t->groupNumber].start = -1;
            ms->pmatch[t->groupNumber].end = -1;
        }
        if (t->left != NULL) {
            ClearPairs(ms, t->left);
        }
        t = t->right;
    }
}

// Declared ahead because the alternation and concatenation walks call back into it.
int DissectWithBackrefs(RegexMatchState *ms, const RegexTreeNode *t,
                        const Zol_UniChar *begin, const Zol_UniChar *end);

// Matches the range as whole copies of what group n captured. With "ab" captured, min 1 and max
// 256, the range "ababab" is consumed in three steps and p lands on end, so it fits; "ababa" stops
// one character short of end and fails. A group with no capture gives no match.
int BackrefDissect(RegexMatchState *ms, const RegexTreeNode *t,
                   const Zol_UniChar *begin, const Zol_UniChar *end)
{
    int n = t->groupNumber;
    if (n >= ms->nmatch || ms->pmatch[n].start < 0) {
        return REG_NOMATCH;
    }
    // There is just one way to match a given range, so a second visit answers no match until
    // ZapMemory or a new candidate clears the mark.
    if (ms->mem[t->id] != 0) {
        return REG_NOMATCH;
    }
    ms->mem[t->id] = 1;
    const Zol_UniChar *group = ms->start + ms->pmatch[n].start;
    long length = ms->pmatch[n].end - ms->pmatch[n].start;
    // Copies of an empty capture can cover only an empty range, and p would not advance in the
    // loop below.
    if (length == 0) {
        return begin == end ? REG_OKAY : REG_NOMATCH;
    }
    if (end - begin < length) {
        return REG_NOMATCH;
    }
    const Zol_UniChar *p = begin;
    int count = 0;
    // A max of 256 is treated as no limit; any other value stops the loop at that count.
    while (end - p >= length && (t->max == 256 || count < t->max)) {
        if (ms->g->compare(group, p, static_cast<size_t>(length)) != 0) {
            break;
        }
        p += length;
        count++;
    }
    if (p != end || count < t->min || (t->max != 256 && count > t->max)) {
        return REG_NOMATCH;
    }
    return REG_OKAY;
}

// Each branch keeps its state in ms->mem: 0 is untried, 1 means its automaton accepts the range, 2
// means it is used up. Only REG_NOMATCH moves on to the next branch; success and errors return at
// once.
int AltDissect(RegexMatchState *ms, const RegexTreeNode *t,
               const Zol_UniChar *begin, const Zol_UniChar *end)
{
    for (const RegexTreeNode *alt = t; alt != NULL; alt = alt->right) {
        int id = alt->id;
        if (ms->mem[id] == 0) {
            if (NodeLongest(ms, alt->left, begin, end) != end) {
                if (ms->err != 0) {
                    return ms->err;
                }
                ms->mem[id] = 2;
                continue;
            }
            ms->mem[id] = 1;
        }
        if (ms->mem[id] == 1) {
            int r = DissectWithBackrefs(ms, alt->left, begin, end);
            if (r != REG_NOMATCH) {
                return r;
            }
            ClearPairs(ms, alt->left);
            ms->mem[id] = 2;
        }
    }
    return REG_NOMATCH;
}

/* A concatenation: the left part takes the longest (or shortest) span
 * that lets both parts match, retrying with the next span when a
 * back-reference does not fit. */
int ConcatDissect(RegexMatchState *ms, const RegexTreeNode *t,
                  const Zol_UniChar *begin, const Zol_UniChar *end)
{
    const RegexTreeNode *left = t->left;
    const RegexTreeNode *right = t->right;
    bool shorter = Prefers(left, SR_SHORTER);
    int id = t->id;
    const Zol_UniChar *mid;
    // The current midpoint is remembered as its offset plus one, so that 0 can mean untried: a
    // midpoint at begin is stored as 1, one three characters on as 4.
    if (ms->mem[id] == 0) {
        mid = shorter ? NodeShortest(ms, left, begin, begin, end)
                      : NodeLongest(ms, left, begin, end);
        if (mid == NULL) {
            return ms->err != 0 ? ms->err : REG_NOMATCH;
        }
        ms->mem[id] = static_cast<int>(mid - begin) + 1;
    } else {
        mid = begin + ms->mem[id] - 1;
    }
    for (;;) {
        // The automaton test is done first, so the children are walked only when the right one can
        // cover the rest. The left child is walked before the right, so that back-references on
        // the right see the groups it captured.
        if (NodeLongest(ms, right, mid, end) == end) {
            int r = DissectWithBackrefs(ms, left, begin, mid);
            if (r == REG_OKAY) {
                r = DissectWithBackrefs(ms, right, mid, end);
                if (r == REG_OKAY) {
                    return REG_OKAY;
                }
            }
            if (r != REG_NOMATCH) {
                return r;
            }
        }
        if (ms->err != 0) {
            return ms->err;
        }
        if (shorter) {
            if (mid == end) {
                break;
            }
            mid = NodeShortest(ms, left, begin, mid + 1, end);
        } else {
            if (mid == begin) {
                break;
            }
            mid = NodeLongest(ms, left, begin, mid - 1);
        }
        if (mid == NULL) {
            if (ms->err != 0) {
                return ms->err;
            }
            break;
        }
        ms->mem[id] = static_cast<int>(mid - begin) + 1;
        // The new midpoint gives both children new ranges. With the old memory kept, a
        // back-reference already tried would refuse a range it has not yet seen.
        ZapMemory(ms, left);
        ZapMemory(ms, right);
    }
    ClearPairs(ms, left);
    ClearPairs(ms, right);
    return REG_NOMATCH;
}

int DissectWithBackrefs(RegexMatchState *ms, const RegexTreeNode *t,
                        const Zol_UniChar *begin, const Zol_UniChar *end)
{
    if (ms->err != 0) {
        return ms->err;
    }
    switch (t->op) {
    case '=':
        return REG_OKAY;
    case '(': {
        int r = DissectWithBackrefs(ms, t->left, begin, end);
        if (r == REG_OKAY) {
            // The pair is set only after the inside has matched, unlike in Dissect, because here
            // the range is still a candidate.
            SetPair(ms, t->groupNumber, begin, end);
        } else if (t->groupNumber < ms->nmatch) {
            ms->pmatch[t->groupNumber].start = -1;
            ms->pmatch[t->groupNumber].end = -1;
        }
        return r;
    }
    case 'b':
        return BackrefDissect(ms, t, begin, end);
    case '|':
        return AltDissect(ms, t, begin, end);
    case '.':
        return ConcatDissect(ms, t, begin, end);
    default:
        return REG_ASSERT;
    }
}

// Applies only to patterns compiled with REGC_EXPECT. The range runs from cold to the end of the
// text; with cold NULL it is empty, so an eight-character text gives 8 and 8.
void SetExtended(RegexMatchState *ms, const Zol_UniChar *cold)
{
    if ((ms->g->cflags & REGC_EXPECT) && ms->details != NULL) {
        ms->details->extend.start =
            static_cast<int>((cold != NULL ? cold : ms->stop) - ms->start);
        ms->details->extend.end = static_cast<int>(ms->stop - ms->start);
    }
}

// Does no more work than the caller needs: with nmatch 0 the search automaton's yes or no is
// enough, with 1 the overall range is found but the tree is not walked. The pairs stay untouched
// until a match is certain.
int Find(RegexMatchState *ms)
{
    RegexInternals *g = ms->g;
    Dfa *s = NewDfa(ms, &g->search, &g->cm, &ms->dfa1);
    if (s == NULL) {
        return ms->err;
    }
    const Zol_UniChar *cold = NULL;
    const Zol_UniChar *close = Shortest(ms, s, ms->start, ms->start, ms->stop, &cold, NULL);
    FreeDfa(s);
    if (ms->err != 0) {
        return ms->err;
    }
    // Set before the no-match return, so that a caller learns the partial range even when nothing
    // matched. A full match replaces it further down.
    SetExtended(ms, cold);
    if (close == NULL) {
        return REG_NOMATCH;
    }
    if (ms->nmatch == 0) {
        return REG_OKAY;
    }

    Dfa *d = NewDfa(ms, &g->tree->automaton, &g->cm, &ms->dfa2);
    if (d == NULL) {
        return ms->err;
    }
    bool shorter = Prefers(g->tree, SR_SHORTER);
    const Zol_UniChar *newCold = NULL;
    const Zol_UniChar *begin;
    const Zol_UniChar *end = NULL;
    // close is the earliest end of a match, not the end of the one reported. For a+ in "xxaaa" it
    // is 3; begin 2 is the first that matches, and Longest then runs on to 5. The loop includes
    // close itself because an empty match can begin there.
    for (begin = cold; begin <= close; begin++) {
        int hit = 0;
        end = shorter ? Shortest(ms, d, begin, begin, ms->stop, NULL, &hit)
                      : Longest(ms, d, begin, ms->stop, &hit);
        if (ms->err != 0) {
            break;
        }
        if (hit && newCold == NULL) {
            newCold = begin;
        }
        if (end != NULL) {
            break;
        }
    }
    FreeDfa(d);
    if (ms->err != 0) {
        return ms->err;
    }
    if (end == NULL) {
        return REG_ASSERT;
    }
    ms->pmatch[0].start = static_cast<int>(begin - ms->start);
    ms->pmatch[0].end = static_cast<int>(end - ms->start);
    SetExtended(ms, newCold);
    if (ms->nmatch == 1) {
        return REG_OKAY;
    }
    for (int i = 1; i < ms->nmatch; i++) {
        ms->pmatch[i].start = -1;
        ms->pmatch[i].end = -1;
    }
    return Dissect(ms, g->tree, begin, end);
}

// The automata cannot check back-references, so each range they accept is only a candidate for
// DissectWithBackrefs. For each begin all ends are tried in order of preference before the next
// begin, which keeps the leftmost match first.
int FindWithBackrefs(RegexMatchState *ms)
{
    RegexInternals *g = ms->g;
    Dfa *s = NewDfa(ms, &g->search, &g->cm, &ms->dfa1);
    if (s == NULL) {
        return ms->err;
    }
    // Both DFAs stay in use through the whole loop, so each needs its own storage block in ms.
    Dfa *d = NewDfa(ms, &g->tree->automaton, &g->cm, &ms->dfa2);
    if (d == NULL) {
        FreeDfa(s);
        return ms->err;
    }
    bool shorter = Prefers(g->tree, SR_SHORTER);
    const Zol_UniChar *close = ms->start;
    const Zol_UniChar *from = ms->start;
    const Zol_UniChar *cold = NULL;
    const Zol_UniChar *newCold = NULL;
    int result = REG_NOMATCH;
    bool found = false;

    for (;;) {
        close = Shortest(ms, s, from, from, ms->stop, &cold, NULL);
        if (ms->err != 0 || close == NULL) {
            break;
        }
        for (const Zol_UniChar *begin = cold; begin <= close && !found; begin++) {
            const Zol_UniChar *estart = begin;
            const Zol_UniChar *estop = ms->stop;
            for (;;) {
                int hit = 0;
                const Zol_UniChar *end =
                    shorter ? Shortest(ms, d, begin, estart, estop, NULL, &hit)
                            : Longest(ms, d, begin, estop, &hit);
                if (ms->err != 0) {
                    break;
                }
                if (hit && newCold == NULL) {
                    newCold = begin;
                }
                if (end == NULL) {
                    break;
                }
                // Captures and retry memory of the previous candidate must not leak into this one,
                // so both are reset before each walk.
                for (int i = 1; i < ms->nmatch; i++) {
                    ms->pmatch[i].start = -1;
                    ms->pmatch[i].end = -1;
                }
                memset(ms->mem, 0, sizeof(int) * static_cast<size_t>(g->nodeCount));
                int r = DissectWithBackrefs(ms, g->tree, begin, end);
                if (r == REG_OKAY) {
                    ms->pmatch[0].start = static_cast<int>(begin - ms->start);
                    ms->pmatch[0].end = static_cast<int>(end - ms->start);
                    result = REG_OKAY;
                    found = true;
                    break;
                }
                if (r != REG_NOMATCH) {
                    // Kept in ms->err so that the outer loops stop and the code is returned after
                    // both DFAs are freed.
                    ms->err = r;
                    break;
                }
                /* No other end can follow from this begin: go on with the
                 * next begin. */
                if ((shorter && end == estop) || (!shorter && end == begin)) {
                    break;
                }
                // The window shrinks past the end just refused: if a greedy try from 2 ended at 7,
                // the next may end at 6 at the latest. The check above keeps estart and estop from
                // crossing the other limit.
                if (shorter) {
                    estart = end + 1;
                } else {
                    estop = end - 1;
                }
            }
            if (ms->err != 0) {
                break;
            }
        }
        // With close at the end of the text, from would move past stop, so the search finishes
        // here.
        if (found || ms->err != 0 || close >= ms->stop) {
            break;
        }
        /* Every begin up to close has been tried: search on past it. */
        from = close + 1;
    }
    FreeDfa(d);
    FreeDfa(s);
    if (ms->err != 0) {
        return ms->err;
    }
    SetExtended(ms, newCold != NULL ? newCold : cold);
    return result;
}

}  // namespace

}  // namespace zolregex

using namespace zolregex;

int ZolRegexExec(RegexPattern *re, const Zol_UniChar *text, int length,
                 RegexDetails *details, int nmatch, RegexMatchPair pmatch[],
                 int eflags)
{
    if (re == NULL || text == NULL || re->magic != REGEX_PATTERN_MAGIC ||
        length < 0) {
        return REG_INVARG;
    }
    if (re->charSize != 2) {
        return REG_MIXED;
    }
    RegexInternals *g = re->internals;
    if (g == NULL || g->magic != REGEX_INTERNALS_MAGIC) {
        return REG_INVARG;
    }
    if ((g->cflags & REGC_EXPECT) && details == NULL) {
        return REG_INVARG;
    }
    if (re->info & REG_UIMPOSSIBLE) {
        return REG_NOMATCH;
    }
    // With nmatch forced to 0, pmatch may be NULL and is not written.
    if ((g->cflags & REGC_NOSUB) || nmatch < 0) {
        nmatch = 0;
    }
    if (nmatch > 0 && pmatch == NULL) {
        return REG_INVARG;
    }

    RegexMatchState state;
    RegexMatchState *ms = &state;
    // Only the fields ahead of dfa1 are cleared; the DFA storage from there on stays
    // uninitialised. A field that relies on starting as zero must be declared before dfa1.
    memset(ms, 0, offsetof(RegexMatchState, dfa1));
    ms->re = re;
    ms->g = g;
    ms->eflags = eflags;
    ms->details = details;
    ms->start = text;
    ms->stop = text + length;
    ms->err = 0;

    RegexMatchPair inlinePairs[MATCH_INLINE_PAIRS];
    int inlineMem[MATCH_INLINE_MEM];
    int result;
    if (re->info & REG_UBACKREF) {
        // The walk needs the captures of all groups, whatever number the caller asked for, so it
        // works on a private array. With three groups n is 4.
        int n = static_cast<int>(g->nsub) + 1;
        RegexMatchPair *pairs = inlinePairs;
        if (n > MATCH_INLINE_PAIRS) {
            pairs = static_cast<RegexMatchPair *>(
                RegAlloc(sizeof(RegexMatchPair) * static_cast<size_t>(n)));
        }
        int *mem = inlineMem;
        if (pairs != NULL && g->nodeCount > MATCH_INLINE_MEM) {
            mem = static_cast<int *>(
                RegAlloc(sizeof(int) * static_cast<size_t>(g->nodeCount)));
        }
        if (pairs == NULL || mem == NULL) {
            result = REG_ESPACE;
        } else {
            ms->pmatch = pairs;
            ms->nmatch = n;
            ms->mem = mem;
            result = FindWithBackrefs(ms);
            if (result == REG_OKAY && nmatch > 0) {
                // Slots beyond the pattern's groups must read as unset. With n 4 and nmatch 10,
                // four pairs are copied and 4 to 9 keep -1. Since the copy happens only on
                // success, the caller's pairs stay untouched otherwise.
                for (int i = 1; i < nmatch; i++) {
                    pmatch[i].start = -1;
                    pmatch[i].end = -1;
                }
                int copy = nmatch < n ? nmatch : n;
                memcpy(pmatch, pairs, sizeof(RegexMatchPair) * static_cast<size_t>(copy));
            }
        }
        // Inline arrays must not reach RegFree. After a failed allocation the pointer is NULL,
        // which RegFree ignores.
        if (mem != inlineMem) {
            RegFree(mem);
        }
        if (pairs != inlinePairs) {
            RegFree(pairs);
        }
    } else {
        // Without back-references the caller's array is filled directly, and Find does not use the
        // retry memory.
        ms->pmatch = pmatch;
        ms->nmatch = nmatch;
        ms->mem = inlineMem;
        result = Find(ms);
    }
    return result;
}
