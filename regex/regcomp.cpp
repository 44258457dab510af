/*
 * regcomp.cpp --
 *
 *	The compile driver and the parser.  A recursive-descent parser reads
 *	the lexer's tokens and builds the pattern's NFA in place between
 *	pairs of states, and beside it a sparse tree of sub-expressions that
 *	records what the NFA alone cannot answer: capturing groups,
 *	back-references and parts whose match-length preference differs from
 *	their surroundings.  After parsing, every tree node and lookahead
 *	constraint gets a compact NFA of its own, and the whole NFA is
 *	prepared for searching.
 *
 *	The parser recurses only into groups (with a nesting limit); the
 *	atoms of a branch, including the chains of tree nodes they make, are
 *	handled in a loop, and the tree walks recurse only on left children.
 */

#include <algorithm>
#include <cstring>

#include "regex/reginternal.h"

namespace zolregex {

namespace {

inline bool See(const RegexCompileState *v, int type)
{
    return v->nextType == type;
}

inline void Next(RegexCompileState *v) { LexNext(v); }

inline bool Eat(RegexCompileState *v, int type)
{
    if (See(v, type)) {
        Next(v);
        return true;
    }
    return false;
}

// Each real node goes on treeChain, which is how CleanTree or FreeCompileState later finds it,
// even if the parser has dropped it from the tree. The dummy returned on failure is not on the
// chain and is therefore not freed. The bounds start as {1,1}, meaning exactly once.
RegexTreeNode *NewTreeNode(RegexCompileState *v, int op, int flags,
                           NfaState *begin, NfaState *end)
{
    RegexTreeNode *t =
        RegIsError(v) ? NULL
                      : static_cast<RegexTreeNode *>(RegAlloc(sizeof(RegexTreeNode)));
    if (t == NULL) {
        /* Callers may go on using the node until they see the error. */
        RegSetError(v, REG_ESPACE);
        memset(&v->dummy, 0, sizeof(v->dummy));
        return &v->dummy;
    }
    memset(t, 0, sizeof(*t));
    t->op = op;
    t->flags = flags;
    t->min = 1;
    t->max = 1;
    t->begin = begin;
    t->end = end;
    t->chain = v->treeChain;
    v->treeChain = t;
    return t;
}

/* Preorder numbering; the number returned is the next free one. */
int NumberTree(RegexTreeNode *t, int n)
{
    // A node gets its number before its left subtree, and the right chain is followed in the loop.
    // A root with one left and one right child gets 1, 2 and 3, and 4 is returned.
    while (t != NULL) {
        t->id = n++;
        if (t->left != NULL) {
            n = NumberTree(t->left, n);
        }
        t = t->right;
    }
    return n;
}

// Flags the nodes reachable from the root. It has to run before CleanTree, which frees whatever
// lacks the flag.
void MarkTree(RegexTreeNode *t)
{
    while (t != NULL) {
        t->flags |= SR_INUSE;
        if (t->left != NULL) {
            MarkTree(t->left);
        }
        t = t->right;
    }
}

/* Frees the nodes that parsing dropped and hands the others to the
 * compiled pattern. */
void CleanTree(RegexCompileState *v, RegexInternals *g)
{
    RegexTreeNode *t = v->treeChain;
    v->treeChain = NULL;
    while (t != NULL) {
        // Saved first, because the chain field is reused to link kept nodes into the pattern's own
        // list.
        RegexTreeNode *next = t->chain;
        if (t->flags & SR_INUSE) {
            t->chain = g->nodes;
            g->nodes = t;
        } else {
            FreeCompactNfa(&t->automaton);
            RegFree(t);
        }
        t = next;
    }
}

// Prints a node, then its left subtree, then goes on to the right. In the dump made straight after
// parsing the numbers are still 0 and nodes show as UNUSED, since numbering and marking come
// later.
void DumpTree(RegexTreeNode *t, FILE *f)
{
    if (f == NULL) {
        return;
    }
    if (t == NULL) {
        fprintf(f, "null tree\n");
        return;
    }
    while (t != NULL) {
        fprintf(f, "%d. `%c'", t->id, t->op);
        if (t->flags & SR_LONGER) {
            fprintf(f, " longest");
        }
        if (t->flags & SR_SHORTER) {
            fprintf(f, " shortest");
        }
        if (t->flags & SR_MIXED) {
            fprintf(f, " hasmixed");
        }
        if (t->flags & SR_CAPTURE) {
            fprintf(f, " hascapture");
        }
        if (t->flags & SR_BACKREF) {
            fprintf(f, " hasbackref");
        }
        if (!(t->flags & SR_INUSE)) {
            fprintf(f, " UNUSED");
        }
        if (t->groupNumber != 0) {
            fprintf(f, " (#%d)", t->groupNumber);
        }
        if (t->min != 1 || t->max != 1) {
            fprintf(f, " {%d,", t->min);
            // A maximum of 256 means no upper limit and is left blank, as in {2,}.
            if (t->max != 256) {
                fprintf(f, "%d", t->max);
            }
            fprintf(f, "}");
        }
        if (t->left != NULL) {
            fprintf(f, " L:%d", t->left->id);
        }
        if (t->right != NULL) {
            fprintf(f, " R:%d", t->right->id);
        }
        fprintf(f, "\n");
        if (t->left != NULL) {
            DumpTree(t->left, f);
        }
        t = t->right;
    }
}

// Recurses on left children and loops along the right ones, so a long branch does not deepen the
// stack.
int CountTree(RegexTreeNode *t)
{
    int n = 0;
    while (t != NULL) {
        n++;
        if (t->left != NULL) {
            n += CountTree(t->left);
        }
        t = t->right;
    }
    return n;
}

/* Makes a vector's members distinct: every single character and range
 * becomes one of a sorted list of disjoint ranges, as AddVectorArcs
 * expects. */
void Normalize(RegexCompileState *v, CharVector *cv)
{
    for (int i = 0; i < cv->charCount; i++) {
        // A single character becomes a range of length one, so the sorting and merging below has
        // one kind of member to deal with.
        AddRange(v, cv, cv->chars[i], cv->chars[i]);
    }
    cv->charCount = 0;
    if (RegIsError(v) || cv->rangeCount == 0) {
        return;
    }
    /* Each range as one key, from in the high half: sorting the keys
     * sorts the ranges by their start. */
    uint32_t *keys = static_cast<uint32_t *>(
        RegAlloc(sizeof(uint32_t) * static_cast<size_t>(cv->rangeCount)));
    if (keys == NULL) {
        RegSetError(v, REG_ESPACE);
        return;
    }
    for (int i = 0; i < cv->rangeCount; i++) {
        // The range 0x0041-0x005A becomes the key 0x0041005A.
        keys[i] = static_cast<uint32_t>(cv->ranges[2 * i]) << 16 | cv->ranges[2 * i + 1];
    }
    std::sort(keys, keys + cv->rangeCount);
    // n is the index of the last range written. It never passes the one being read, so the result
    // can overwrite the input, which lives on in the keys.
    int n = 0;
    cv->ranges[0] = static_cast<Zol_UniChar>(keys[0] >> 16);
    cv->ranges[1] = static_cast<Zol_UniChar>(keys[0] & 0xFFFF);
    for (int i = 1; i < cv->rangeCount; i++) {
        int from = static_cast<int>(keys[i] >> 16);
        int to = static_cast<int>(keys[i] & 0xFFFF);
        // The + 1 also joins ranges that merely touch: a-f and g-k become a-k. The sum is an int,
        // so an end of 0xFFFF gives 0x10000 and does not wrap.
        if (from <= cv->ranges[2 * n + 1] + 1) {
            // A range lying inside the previous one must not shorten it: after a-z, the range c-f
            // changes nothing.
            if (to > cv->ranges[2 * n + 1]) {
                cv->ranges[2 * n + 1] = static_cast<Zol_UniChar>(to);
            }
        } else {
            n++;
            cv->ranges[2 * n] = static_cast<Zol_UniChar>(from);
            cv->ranges[2 * n + 1] = static_cast<Zol_UniChar>(to);
        }
    }
    RegFree(keys);
    cv->rangeCount = n + 1;
}

// Rewrites the vector in place, so afterwards the caller's vector holds sorted ranges and no
// single characters.
void AddVector(RegexCompileState *v, CharVector *cv, NfaState *lp, NfaState *rp)
{
    if (cv == NULL || RegIsError(v)) {
        return;
    }
    Normalize(v, cv);
    AddVectorArcs(v, cv, lp, rp);
}

/* The members of a bracket expression are gathered in the spare vector
 * and turned into arcs together at its end. */
void Collect(RegexCompileState *v, const CharVector *cv)
{
    // Copies the members, so the source vector may be reused for the next item of the bracket.
    CharVector *all = v->spareVector;
    if (cv == NULL || all == NULL || RegIsError(v)) {
        return;
    }
    for (int i = 0; i < cv->charCount; i++) {
        AddChar(v, all, cv->chars[i]);
    }
    for (int i = 0; i < cv->rangeCount; i++) {
        AddRange(v, all, cv->ranges[2 * i], cv->ranges[2 * i + 1]);
    }
}

// When case is ignored, the set receives all case forms of the character, so the arcs made at the
// end need no special treatment.
void CollectChar(RegexCompileState *v, Zol_UniChar ch)
{
    if (v->cflags & REGC_NOCASE) {
        Collect(v, AllCases(v, ch));
    } else if (v->spareVector != NULL) {
        AddChar(v, v->spareVector, ch);
    }
}

// Leaves the split colours open; the caller must run SettleColors before it parses the next atom.
void OneChar(RegexCompileState *v, Zol_UniChar ch, NfaState *lp, NfaState *rp)
{
    if (v->cflags & REGC_NOCASE) {
        AddVector(v, AllCases(v, ch), lp, rp);
    } else {
        NewArc(v->nfa, ARC_PLAIN, SplitChar(v->cm, ch), lp, rp);
    }
}

/* Reads the name of a "[." "[=" or "[:" item up to its closing pair;
 * answers its length (-1 on error).  Names longer than the buffer cannot
 * be any known name and are reported as one character too long. */
const int ITEM_NAME_ROOM = 64;

int ScanItemName(RegexCompileState *v, Zol_UniChar *name)
{
    // Keeps counting past the end of the buffer but stops storing, so an overlong name is still
    // read up to its end token. A name of 70 characters fills the 64 entries and returns 64. An
    // empty name returns 0, which the callers turn into their own error.
    int length = 0;
    while (See(v, TK_PLAIN)) {
        if (length < ITEM_NAME_ROOM) {
            name[length] = static_cast<Zol_UniChar>(v->nextValue);
        }
        length++;
        Next(v);
    }
    if (RegIsError(v)) {
        return -1;
    }
    if (!See(v, TK_ITEMEND)) {
        RegSetError(v, REG_EBRACK);
        return -1;
    }
    Next(v);
    return length > ITEM_NAME_ROOM ? ITEM_NAME_ROOM : length;
}

// Reads one item of a bracket expression and collects its characters. Classes and equivalence
// classes return at once and so cannot start a range; a character or collating element may, and
// falls through to the range check.
void BracketPart(RegexCompileState *v)
{
    Zol_UniChar name[ITEM_NAME_ROOM];
    int length;
    int cases = (v->cflags & REGC_NOCASE) != 0;
    Zol_UniChar startc;
    Zol_UniChar endc;

    switch (v->nextType) {
    // A range sign where an item should start has no lower end.
    case TK_RANGE:
        RegSetError(v, REG_ERANGE);
        return;
    case TK_CLASS:
        Next(v);
        length = ScanItemName(v, name);
        if (length < 0) {
            return;
        }
        if (length == 0) {
            RegSetError(v, REG_ECTYPE);
            return;
        }
        Collect(v, CharClass(v, name, name + length, cases));
        return;
    case TK_EQUIV:
        Next(v);
        length = ScanItemName(v, name);
        if (length < 0) {
            return;
        }
        if (length == 0) {
            RegSetError(v, REG_ECOLLATE);
            return;
        }
        startc = Element(v, name, name + length);
        if (RegIsError(v)) {
            return;
        }
        Collect(v, EquivClass(v, startc, cases));
        return;
    case TK_COLLEL:
        Next(v);
        length = ScanItemName(v, name);
        if (length < 0) {
            return;
        }
        if (length == 0) {
            RegSetError(v, REG_ECOLLATE);
            return;
        }
        startc = Element(v, name, name + length);
        break;
    case TK_PLAIN:
        startc = static_cast<Zol_UniChar>(v->nextValue);
        Next(v);
        break;
    default:
        RegSetError(v, REG_ASSERT);
        return;
    }
    if (RegIsError(v)) {
        return;
    }

    // Without a range sign after it, the item stands for itself.
    if (!See(v, TK_RANGE)) {
        CollectChar(v, startc);
        return;
    }
    Next(v);
    switch (v->nextType) {
    case TK_PLAIN:
    // A range token in this place is taken as the end point itself, through its value.
    case TK_RANGE:
        endc = static_cast<Zol_UniChar>(v->nextValue);
        Next(v);
        break;
    case TK_COLLEL:
        Next(v);
        length = ScanItemName(v, name);
        if (length < 0) {
            return;
        }
        if (length == 0) {
            RegSetError(v, REG_ECOLLATE);
            return;
        }
        endc = Element(v, name, name + length);
        break;
    default:
        RegSetError(v, REG_ERANGE);
        return;
    }
    if (RegIsError(v)) {
        return;
    }
    // Which characters lie between two different end points depends on the character set, so the
    // pattern is reported as not portable.
    if (startc != endc) {
        v->re->info |= REG_UUNPORT;
    }
    Collect(v, RangeVector(v, startc, endc, cases));
}

/* The current token is "["; reads through the closing "]". */
void Bracket(RegexCompileState *v, NfaState *lp, NfaState *rp)
{
    // The vector is made for the first bracket expression and kept for later ones; setting its
    // counts to zero is enough to empty it.
    if (v->spareVector == NULL) {
        v->spareVector = static_cast<CharVector *>(RegAlloc(sizeof(CharVector)));
        if (v->spareVector == NULL) {
            RegSetError(v, REG_ESPACE);
            return;
        }
        memset(v->spareVector, 0, sizeof(CharVector));
    }
    v->spareVector->charCount = 0;
    v->spareVector->rangeCount = 0;
    Next(v);
    while (!See(v, ']') && !See(v, TK_EOS)) {
        BracketPart(v);
    }
    // The set is handed over as a whole because AddVectorArcs compares its members with complete
    // colours. Added item by item, a colour covered by several items together would be split
    // without need.
    AddVector(v, v->spareVector, lp, rp);
    SettleColors(v->nfa, v->cm);
    // The loop also stops at the end of the pattern, which here means that the closing bracket is
    // missing.
    if (!Eat(v, ']')) {
        RegSetError(v, REG_EBRACK);
    }
}

// Builds the positive set between two temporary states and then gives lp and rp the colours that
// the first of them has no arc for. Bracket has already settled the colours, which
// ComplementColorArcs depends on.
void ComplementBracket(RegexCompileState *v, NfaState *lp, NfaState *rp)
{
    NfaState *l = NewState(v->nfa);
    NfaState *r = NewState(v->nfa);
    if (RegIsError(v)) {
        return;
    }
    Bracket(v, l, r);
    // Adding newline to the positive set keeps it out of the complement, so a negated bracket does
    // not match across lines in this mode.
    if (v->cflags & REGC_NLSTOP) {
        NewArc(v->nfa, ARC_PLAIN, v->newlineColor, l, r);
    }
    ComplementColorArcs(v->nfa, v->cm, ARC_PLAIN, l, lp, rp);
    DropState(v->nfa, l);
    DropState(v->nfa, r);
}

/* Makes, once per compilation, the state whose out-arcs are the word
 * characters, and consumes the current token. */
void WordChars(RegexCompileState *v)
{
    // The set is built a single time, but the current token must be consumed on this path too, as
    // it is on the other.
    if (v->wordState != NULL) {
        Next(v);
        return;
    }
    NfaState *left = NewState(v->nfa);
    NfaState *right = NewState(v->nfa);
    if (RegIsError(v)) {
        return;
    }
    v->wordState = left;
    // The lexer is made to deliver the word characters as a bracket expression, which is why the
    // next token must be "[". Bracket then parses it like one written in the pattern.
    LexWordChars(v);
    Next(v);
    if (!See(v, '[')) {
        RegSetError(v, REG_ASSERT);
        return;
    }
    Bracket(v, left, right);
}

// Copies the current arcs of the word state. Later splits reach that state too, since SettleColors
// updates arcs by colour wherever they are, so the copy fits the present colours.
void WordArcs(RegexCompileState *v, int dir, NfaState *from, NfaState *to)
{
    CopyOutsAsType(v->nfa, v->wordState, from, to, dir);
}

// The ends of the string count as non-word characters, so they are added as anchors: end of string
// when looking ahead, beginning when looking behind. Without them "foo" would have no word
// boundary at its ends.
void NonWordArcs(RegexCompileState *v, int dir, NfaState *from, NfaState *to)
{
    int anchor = dir == ARC_AHEAD ? ARC_EOS : ARC_BOS;
    NewArc(v->nfa, anchor, 1, from, to);
    NewArc(v->nfa, anchor, 0, from, to);
    ComplementColorArcs(v->nfa, v->cm, dir, v->wordState, from, to);
}

// Returns the index of a new entry. Index 0 is left unused and signals failure, so the first
// lookahead is number 1 in a table of two. Growing may move the table, so callers keep the index
// and not a pointer.
int NewLookahead(RegexCompileState *v, NfaState *begin, NfaState *end,
                 int positive)
{
    int n;
    RegexTreeNode *table;
    if (v->lookaheads == NULL) {
        table = static_cast<RegexTreeNode *>(RegAlloc(2 * sizeof(RegexTreeNode)));
        if (table != NULL) {
            memset(table, 0, 2 * sizeof(RegexTreeNode));
        }
        n = 1;
    } else {
        table = static_cast<RegexTreeNode *>(RegRealloc(
            v->lookaheads,
            sizeof(RegexTreeNode) * (static_cast<size_t>(v->nLookaheads) + 1)));
        n = v->nLookaheads;
    }
    if (table == NULL) {
        RegSetError(v, REG_ESPACE);
        return 0;
    }
    v->lookaheads = table;
    v->nLookaheads = n + 1;
    RegexTreeNode *t = &table[n];
    memset(t, 0, sizeof(*t));
    t->op = '=';
    t->begin = begin;
    t->end = end;
    // For a lookahead, groupNumber holds whether it is positive.
    t->groupNumber = positive;
    t->min = t->max = 1;
    return n;
}

void FreeLookaheads(RegexTreeNode *table, int n)
{
    if (table == NULL) {
        return;
    }
    // Starts at 1 because entry 0 never gets an automaton.
    for (int i = 1; i < n; i++) {
        FreeCompactNfa(&table[i].automaton);
    }
    RegFree(table);
}

/* Replicates the NFA between lp and rp for the bound {m,n}. */
void Repeat(RegexCompileState *v, NfaState *lp, NfaState *rp, int m, int n)
{
    // Relies on the atom being all that leaves lp and all that enters rp, because the cases move
    // those arcs as a whole. ParseBranch provides this by giving each atom a fresh left state.
    if (RegIsError(v)) {
        return;
    }
    // Sorts each bound into four kinds: 0, 1, several (2 to 255) and unlimited (256). The case
    // labels are the two kinds as digits, so {3,7} is case 22, {1,} is case 13 and {0,5} is case
    // 2.
    auto reduce = [](int x) { return x == 256 ? 3 : x >= 2 ? 2 : x; };
    Nfa *nfa = v->nfa;
    NfaState *s;
    NfaState *s2;
    switch (reduce(m) * 10 + reduce(n)) {
    case 0:
        DeleteSubNfa(nfa, lp, rp);
        EmptyArc(nfa, lp, rp);
        break;
    case 1:
        EmptyArc(nfa, lp, rp);
        break;
    case 2:
        Repeat(v, lp, rp, 1, n);
        EmptyArc(nfa, lp, rp);
        break;
    case 3:
        // For {0,} the atom is bent into a loop: its start and end both become s, which can be
        // passed without taking the atom at all.
        s = NewState(nfa);
        if (s == NULL) {
            return;
        }
        MoveOuts(nfa, lp, s);
        MoveIns(nfa, rp, s);
        EmptyArc(nfa, lp, s);
        EmptyArc(nfa, s, rp);
        break;
    case 11:
        break;
    case 12:
        s = NewState(nfa);
        if (s == NULL) {
            return;
        }
        // {1,n} is built as an optional {1,n-1} before one fixed atom. For {1,3}, the original
        // moves behind s, a copy in front becomes {1,2}, and the empty arc lets a match skip that
        // copy. The recursion stops at {1,1}.
        MoveOuts(nfa, lp, s);
        CopySubNfa(nfa, s, rp, lp, s);
        Repeat(v, lp, s, 1, n - 1);
        EmptyArc(nfa, lp, s);
        break;
    case 13:
        s = NewState(nfa);
        s2 = NewState(nfa);
        if (RegIsError(v)) {
            return;
        }
        MoveOuts(nfa, lp, s);
        MoveIns(nfa, rp, s2);
        EmptyArc(nfa, lp, s);
        EmptyArc(nfa, s2, rp);
        // The arc back gives the repetition. Separate inner states keep the loop from catching
        // other arcs later attached to lp or rp.
        EmptyArc(nfa, s2, s);
        break;
    case 22:
    case 23:
        s = NewState(nfa);
        if (s == NULL) {
            return;
        }
        // Peels off one required copy at a time: {3,5} becomes {2,4} plus the atom, then {1,3}
        // plus two atoms, and ends in case 12. An unlimited maximum stays 256 while m counts down,
        // ending in case 13.
        MoveOuts(nfa, lp, s);
        CopySubNfa(nfa, s, rp, lp, s);
        Repeat(v, lp, s, m - 1, n == 256 ? 256 : n - 1);
        break;
    default:
        // Reached for bounds that make no sense, such as m greater than n; the parser rejects
        // those beforehand.
        RegSetError(v, REG_ASSERT);
        break;
    }
}

/* Reads the digits of a bound: 0 to 255. */
int ScanNum(RegexCompileState *v)
{
    int n = 0;
    int digits = 0;
    while (See(v, TK_DIGIT) && !RegIsError(v)) {
        // Tested before each further digit, so n cannot overflow. "255" passes; "2551" fails at
        // its fourth digit; "256" gets through here as 25 * 10 + 6 and is caught after the loop.
        // 256 itself is reserved for "no limit".
        if (n > 254) {
            RegSetError(v, REG_BADBR);
            return 0;
        }
        n = n * 10 + v->nextValue;
        digits++;
        Next(v);
    }
    if (digits == 0 || n >= 256) {
        RegSetError(v, REG_BADBR);
        return 0;
    }
    return n;
}

// Makes subs[n] a valid entry. nsubs is the size of the array, not the number of groups: asking
// for 10 when it is 10 gives 16.
bool EnsureSubs(RegexCompileState *v, int n)
{
    if (n < v->nsubs) {
        return true;
    }
    int capacity = n * 3 / 2 + 1;
    RegexTreeNode **subs;
    if (v->subs == v->inlineSubs) {
        subs = static_cast<RegexTreeNode **>(
            RegAlloc(sizeof(RegexTreeNode *) * static_cast<size_t>(capacity)));
        if (subs != NULL) {
            memcpy(subs, v->inlineSubs,
                   sizeof(RegexTreeNode *) * static_cast<size_t>(v->nsubs));
        }
    } else {
        subs = static_cast<RegexTreeNode **>(RegRealloc(
            v->subs, sizeof(RegexTreeNode *) * static_cast<size_t>(capacity)));
    }
    if (subs == NULL) {
        RegSetError(v, REG_ESPACE);
        return false;
    }
    // New entries must be NULL, which ParseQuantAtom reads as a group that cannot be referred to.
    for (int i = v->nsubs; i < capacity; i++) {
        subs[i] = NULL;
    }
    v->subs = subs;
    v->nsubs = capacity;
    return true;
}

RegexTreeNode *Parse(RegexCompileState *v, int stopper, int type,
                     NfaState *init, NfaState *final);

/* A "." node takes up what its children hold; a node without a
 * preference of its own takes the first one its children have (a branch
 * prefers what its first quantified atom prefers). */
void SettleFlags(RegexTreeNode *t)
{
    // Both children must already be in place with their final flags, so callers settle the inner
    // node before the outer one.
    t->flags = Combine(Combine(t->flags, t->left->flags), t->right->flags);
}

/* What an atom leaves for its branch: when `t` is set, the atom needed a
 * tree node and the rest of the branch becomes t's right child, starting
 * at `atomEnd`. */
struct QuantResult {
    RegexTreeNode *t;
    NfaState *atomEnd;
};

// Parses one atom with its quantifier between lp and rp. Constraints such as anchors return at
// once and take no quantifier. An atom that the NFA can express alone is repeated there and only
// adds its preference to top. Otherwise top becomes a "." node with the text before the atom on
// its left and a new node t on its right, and t holds the atom and later the rest of the branch.
QuantResult ParseQuantAtom(RegexCompileState *v, int stopper, int type,
                           NfaState *lp, NfaState *rp, RegexTreeNode *top)
{
    const QuantResult done = {NULL, NULL};
    Nfa *nfa = v->nfa;
    RegexTreeNode *atom = NULL;
    int atomType = v->nextType;
    bool capture = false;
    int groupNumber = 0;
    int groupsBefore = v->groupCount;
    NfaState *s;
    NfaState *s2;
    int m;
    int n;
    int f;

    switch (atomType) {
    case '^':
        NewArc(nfa, ARC_BOS, 1, lp, rp);
        if (v->cflags & REGC_NLANCHOR) {
            // In this mode "^" also matches after a newline, written as a look-behind arc on the
            // newline's colour.
            NewArc(nfa, ARC_BEHIND, v->newlineColor, lp, rp);
        }
        Next(v);
        return done;
    case '$':
        NewArc(nfa, ARC_EOS, 1, lp, rp);
        if (v->cflags & REGC_NLANCHOR) {
            NewArc(nfa, ARC_AHEAD, v->newlineColor, lp, rp);
        }
        Next(v);
        return done;
    case TK_STRBEGIN:
        // Both anchor values are accepted and newlines play no part, whatever the flags say.
        NewArc(nfa, ARC_BOS, 1, lp, rp);
        NewArc(nfa, ARC_BOS, 0, lp, rp);
        Next(v);
        return done;
    case TK_STREND:
        NewArc(nfa, ARC_EOS, 1, lp, rp);
        NewArc(nfa, ARC_EOS, 0, lp, rp);
        Next(v);
        return done;
    case '<':
    case '>':
    case TK_WORDB:
    case TK_NOTWORDB:
        // WordChars also consumes the current token, so these cases return without calling Next.
        WordChars(v);
        s = NewState(nfa);
        if (RegIsError(v)) {
            return done;
        }
        if (atomType == '<') {
            NonWordArcs(v, ARC_BEHIND, lp, s);
            WordArcs(v, ARC_AHEAD, s, rp);
        } else if (atomType == '>') {
            WordArcs(v, ARC_BEHIND, lp, s);
            NonWordArcs(v, ARC_AHEAD, s, rp);
        } else {
            s2 = NewState(nfa);
            if (RegIsError(v)) {
                return done;
            }
            // A boundary has two ways through: non-word then word by way of s, or word then
            // non-word by way of s2. Its negation pairs equal kinds instead.
            if (atomType == TK_WORDB) {
                NonWordArcs(v, ARC_BEHIND, lp, s);
                WordArcs(v, ARC_AHEAD, s, rp);
                WordArcs(v, ARC_BEHIND, lp, s2);
                NonWordArcs(v, ARC_AHEAD, s2, rp);
            } else {
                WordArcs(v, ARC_BEHIND, lp, s);
                WordArcs(v, ARC_AHEAD, s, rp);
                NonWordArcs(v, ARC_BEHIND, lp, s2);
                NonWordArcs(v, ARC_AHEAD, s2, rp);
            }
        }
        return done;
    case TK_LOOKAHEAD: {
        int positive = v->nextValue;
        Next(v);
        s = NewState(nfa);
        s2 = NewState(nfa);
        if (RegIsError(v)) {
            return done;
        }
        v->lookaheadDepth++;
        // The contents are built between two states that are not connected to lp or rp; only the
        // numbered arc below refers to them. The returned tree is ignored, so CleanTree frees its
        // nodes. The type passed down turns off capturing and rejects back-references inside.
        Parse(v, ')', TK_LOOKAHEAD, s, s2);
        v->lookaheadDepth--;
        if (RegIsError(v)) {
            return done;
        }
        Next(v);
        int k = NewLookahead(v, s, s2, positive);
        NewArc(nfa, ARC_LACON, k, lp, rp);
        return done;
    }
    case '(': {
        // Inside a lookahead parentheses only group.
        capture = v->nextValue != 0 && type != TK_LOOKAHEAD;
        if (capture) {
            // The number is taken before the contents are parsed, so groups count by their opening
            // parentheses: in "(a(b))" the outer one is 1.
            groupNumber = ++v->groupCount;
            if (!EnsureSubs(v, groupNumber)) {
                return done;
            }
        }
        Next(v);
        s = NewState(nfa);
        s2 = NewState(nfa);
        if (RegIsError(v)) {
            return done;
        }
        // The group gets states of its own, so that a later back-reference can copy exactly what
        // lies between them.
        EmptyArc(nfa, lp, s);
        EmptyArc(nfa, s2, rp);
        RegexTreeNode *contents = Parse(v, ')', type, s, s2);
        if (RegIsError(v)) {
            return done;
        }
        Next(v);
        if (capture) {
            // Entered only after the contents are complete, so a reference to a group from inside
            // itself is reported as an error.
            v->subs[groupNumber] = contents;
            atom = NewTreeNode(v, '(', contents->flags | SR_CAPTURE, lp, rp);
            atom->groupNumber = groupNumber;
            atom->left = contents;
        } else {
            atom = contents;
        }
        break;
    }
    case ')':
        // Plain extended syntax treats an unmatched ")" as an ordinary character; the other
        // syntaxes reject it.
        if ((v->cflags & REGC_ADVANCED) == REGC_EXTENDED) {
            v->re->info |= REG_UPBOTCH;
            OneChar(v, ')', lp, rp);
            SettleColors(nfa, v->cm);
            Next(v);
            break;
        }
        RegSetError(v, REG_EPAREN);
        return done;
    case TK_PLAIN:
        OneChar(v, static_cast<Zol_UniChar>(v->nextValue), lp, rp);
        SettleColors(nfa, v->cm);
        Next(v);
        break;
    case '[':
        if (v->nextValue == 1) {
            Bracket(v, lp, rp);
        } else {
            ComplementBracket(v, lp, rp);
        }
        break;
    case '.':
        ArcsForAllColors(nfa, v->cm, ARC_PLAIN,
                         (v->cflags & REGC_NLSTOP) ? v->newlineColor : COLORLESS,
                         lp, rp);
        Next(v);
        break;
    case TK_BACKREF:
        groupNumber = v->nextValue;
        // Fails for groups that are not closed yet, do not exist, or were removed by {0}.
        if (type == TK_LOOKAHEAD || groupNumber >= v->nsubs ||
            v->subs[groupNumber] == NULL) {
            RegSetError(v, REG_ESUBREG);
            return done;
        }
        atom = NewTreeNode(v, 'b', SR_BACKREF, lp, rp);
        atom->groupNumber = groupNumber;
        // A placeholder that gives the quantifier code something to move; it is replaced by a copy
        // of the group's NFA further down.
        EmptyArc(nfa, lp, rp);
        Next(v);
        break;
    case '*':
    case '+':
    case '?':
    case '{':
        RegSetError(v, REG_BADRPT);
        return done;
    default:
        RegSetError(v, REG_ASSERT);
        return done;
    }
    if (RegIsError(v)) {
        return done;
    }

    /* The quantifier. */
    switch (v->nextType) {
    case '*':
        m = 0;
        n = 256;
        f = v->nextValue ? SR_LONGER : SR_SHORTER;
        Next(v);
        break;
    case '+':
        m = 1;
        n = 256;
        f = v->nextValue ? SR_LONGER : SR_SHORTER;
        Next(v);
        break;
    case '?':
        m = 0;
        n = 1;
        f = v->nextValue ? SR_LONGER : SR_SHORTER;
        Next(v);
        break;
    case '{':
        Next(v);
        m = ScanNum(v);
        if (Eat(v, ',')) {
            n = See(v, TK_DIGIT) ? ScanNum(v) : 256;
            if (!RegIsError(v) && m > n) {
                RegSetError(v, REG_BADBR);
            }
            // The token value of "}" tells whether the shortest match is wanted.
            f = (See(v, '}') && v->nextValue == 0) ? SR_SHORTER : SR_LONGER;
        } else {
            n = m;
            f = 0;
        }
        if (RegIsError(v)) {
            return done;
        }
        if (!See(v, '}')) {
            RegSetError(v, REG_BADBR);
            return done;
        }
        Next(v);
        break;
    default:
        m = n = 1;
        f = 0;
        break;
    }
    if (RegIsError(v)) {
        return done;
    }

    /* {0}: the atom disappears, and the groups inside it never take part. */
    if (m == 0 && n == 0) {
        // With "(a){0}" group 1 keeps its number but loses its entry, so a later \1 is an error.
        for (int g = groupsBefore + 1; g <= v->groupCount && g < v->nsubs; g++) {
            v->subs[g] = NULL;
        }
        DeleteSubNfa(nfa, lp, rp);
        EmptyArc(nfa, lp, rp);
        return done;
    }

    int atomFlags = atom != NULL ? atom->flags : 0;
    int q = f | top->flags | atomFlags;
    // In "a*b+" both parts prefer the longest match, so the NFA is enough. In "a*?b+" the
    // preferences differ, and a tree is needed to tell where one part ends and the next begins.
    if (!capture && atomType != TK_BACKREF &&
        !((q & SR_LONGER) && (q & SR_SHORTER)) &&
        !(q & (SR_MIXED | SR_CAPTURE | SR_BACKREF))) {
        /* The simple case: the NFA alone answers. */
        if (!(m == 1 && n == 1)) {
            Repeat(v, lp, rp, m, n);
        }
        top->flags = q;
        return done;
    }

    /* The tree must describe the atom. */
    if (atom == NULL) {
        atom = NewTreeNode(v, '=', 0, lp, rp);
    }
    s = NewState(nfa);
    s2 = NewState(nfa);
    NfaState *s3 = NewState(nfa);
    NfaState *s4 = NewState(nfa);
    if (RegIsError(v)) {
        return done;
    }
    // The atom now lies between s and s2. s3 is the entry towards it, used for earlier repetitions
    // as well, and s4 is the way around it, which stays a dead end unless m is 0.
    MoveOuts(nfa, lp, s);
    MoveIns(nfa, rp, s2);
    atom->begin = s;
    atom->end = s2;
    EmptyArc(nfa, lp, s3);
    EmptyArc(nfa, lp, s4);

    int combined = Combine(f, atom->flags);
    RegexTreeNode *t = NewTreeNode(v, '.', combined, lp, rp);
    t->left = atom;
    // The prefix node takes over the flags and the start that top had so far, so what was parsed
    // before this atom stays one simple part.
    RegexTreeNode *prefix = NewTreeNode(v, '=', top->flags, top->begin, lp);
    top->op = '.';
    top->left = prefix;
    top->right = t;
    // Points to where the atom hangs in the tree, so that the steps below can put an alternative
    // or a concatenation above it.
    RegexTreeNode **slot = &t->left;

    if (atomType == TK_BACKREF) {
        // The NFA can only say that the text has the form of the group, not that it is the same
        // text. The "b" node is kept for that comparison.
        DeleteSubNfa(nfa, s, s2);
        RegexTreeNode *group = v->subs[groupNumber];
        CopySubNfa(nfa, group->begin, group->end, s, s2);
    }

    if (m == 0) {
        // Turns "none" into a separate alternative: x{0,5} becomes x{1,5} or nothing. From here on
        // m is 1, so the code below deals with at least one repetition only.
        EmptyArc(nfa, s4, s2);
        RegexTreeNode *alt = NewTreeNode(v, '|', combined, lp, s2);
        alt->left = atom;
        alt->right = NewTreeNode(v, '|', Pref(combined), s4, s2);
        alt->right->left = NewTreeNode(v, '=', 0, s4, s2);
        *slot = alt;
        slot = &alt->left;
        m = 1;
    }

    if (atomType == TK_BACKREF) {
        // Repetitions of a back-reference are recorded in the node as bounds, with no separate
        // part for the earlier ones.
        EmptyArc(nfa, s3, s);
        Repeat(v, s, s2, m, n);
        atom->min = m;
        atom->max = n;
        atom->flags |= combined;
    } else if (m == 1 && n == 1) {
        EmptyArc(nfa, s3, s);
    } else {
        /* The earlier repetitions run through a copy; the atom itself
         * stays last, so captures report the last repetition. */
        CopySubNfa(nfa, s, s2, s3, s);
        // x{2,5} becomes a copy repeated {1,4} followed by the atom itself. The copy is described
        // by a plain "=" node, so groups inside it are not reported.
        Repeat(v, s3, s, m - 1, n == 256 ? 256 : n - 1);
        RegexTreeNode *dot = NewTreeNode(v, '.', combined, s3, s2);
        dot->left = NewTreeNode(v, '=', Pref(combined), s3, s);
        dot->right = atom;
        *slot = dot;
    }
    if (RegIsError(v)) {
        return done;
    }

    /* The rest of the branch. */
    if (See(v, '|') || See(v, stopper) || See(v, TK_EOS)) {
        EmptyArc(nfa, s2, rp);
        t->right = NewTreeNode(v, '=', 0, s2, rp);
        // t is the right child of top, so its flags must be settled first.
        SettleFlags(t);
        SettleFlags(top);
        return done;
    }
    QuantResult more = {t, s2};
    return more;
}

RegexTreeNode *ParseBranch(RegexCompileState *v, int stopper, int type,
                           NfaState *left, NfaState *right, bool partial)
{
    // Parses the atoms of one alternative between left and right. The node starts out as a plain
    // "=" covering the whole branch and stays so unless an atom needs the tree; result keeps the
    // root while top moves down to the part being parsed.
    RegexTreeNode *top = NewTreeNode(v, '=', 0, left, right);
    RegexTreeNode *result = top;
    RegexTreeNode *fixups = NULL;
    NfaState *lp = left;
    bool first = true;
    bool anyAtom = false;

    while (!See(v, '|') && !See(v, stopper) && !See(v, TK_EOS) &&
           !RegIsError(v)) {
        if (!first) {
            NfaState *t = NewState(v->nfa);
            if (t == NULL) {
                break;
            }
            // Chains the atoms: whatever ended at right now ends at the new state, and the next
            // atom runs from there to right. It thus starts with no other arcs on either side, as
            // Repeat requires.
            MoveIns(v->nfa, right, t);
            lp = t;
        }
        first = false;
        anyAtom = true;
        QuantResult r = ParseQuantAtom(v, stopper, type, lp, right, top);
        if (r.t != NULL && !RegIsError(v)) {
            /* The rest of the branch is a branch of its own below r.t;
             * its flags are settled into r.t and top at the end. */
            RegexTreeNode *rest = NewTreeNode(v, '=', 0, r.atomEnd, right);
            r.t->right = rest;
            r.t->fixupTop = top;
            r.t->fixupNext = fixups;
            fixups = r.t;
            top = rest;
            lp = r.atomEnd;
            // The next atom can start directly at the end of this one, so no connecting state is
            // needed.
            first = true;
        }
    }
    if (!anyAtom && !RegIsError(v)) {
        EmptyArc(v->nfa, left, right);
        if (!partial) {
            v->re->info |= REG_UUNSPEC;
        }
    }
    // The list was built by adding at the front, so the innermost part comes first. Each outer
    // node reads its right child's flags, which are final by then.
    while (fixups != NULL && !RegIsError(v)) {
        RegexTreeNode *t = fixups;
        fixups = t->fixupNext;
        SettleFlags(t);
        SettleFlags(t->fixupTop);
    }
    return result;
}

RegexTreeNode *Parse(RegexCompileState *v, int stopper, int type,
                     NfaState *init, NfaState *final)
{
    // Bounds the stack depth for nested groups. The result is the dummy node, so callers must test
    // for an error before using it.
    if (++v->nesting > REG_MAX_NESTING) {
        RegSetError(v, REG_ESPACE);
        v->nesting--;
        return &v->dummy;
    }
    RegexTreeNode *first = NULL;
    RegexTreeNode *prev = NULL;
    do {
        RegexTreeNode *branch = NewTreeNode(v, '|', SR_LONGER, init, final);
        NfaState *left = NewState(v->nfa);
        NfaState *right = NewState(v->nfa);
        if (RegIsError(v)) {
            break;
        }
        // Each alternative gets its own pair of states inside init and final, so that moving arcs
        // for one does not disturb the others.
        EmptyArc(v->nfa, init, left);
        EmptyArc(v->nfa, right, final);
        branch->left = ParseBranch(v, stopper, type, left, right, false);
        if (RegIsError(v)) {
            break;
        }
        branch->flags |= Up(branch->flags | branch->left->flags);
        if (first == NULL) {
            first = branch;
        } else {
            prev->right = branch;
            // A flag found first in a later branch is passed back to all the earlier ones. In
            // "a|(b)" the second branch brings the capture flag, and the first node needs it too
            // because it is the root of the alternation.
            if (branch->flags & ~first->flags) {
                for (RegexTreeNode *t = first; t != branch; t = t->right) {
                    t->flags |= branch->flags;
                }
            }
        }
        prev = branch;
    } while (Eat(v, '|'));
    v->nesting--;

    if (RegIsError(v) || first == NULL) {
        return &v->dummy;
    }
    // The stopper is checked but not consumed; callers that parse a group skip the ")" themselves.
    if (!See(v, stopper)) {
        RegSetError(v, REG_EPAREN);
        return &v->dummy;
    }
    // With one alternative the "|" node adds nothing and is dropped. It stays on treeChain, so
    // CleanTree still frees it.
    if (first->right == NULL) {
        return first->left;
    }
    if (first->flags & (SR_MIXED | SR_CAPTURE | SR_BACKREF)) {
        return first;
    }
    // Without captures, back-references or mixed preferences the alternation needs no dissection,
    // so one "=" node replaces the whole subtree. Its begin and end already span all branches.
    first->op = '=';
    first->left = NULL;
    first->right = NULL;
    return first;
}

// Copies the part between the node's states into an NFA of its own, optimises that and stores the
// compact form in the node. Working on a copy leaves the pattern's NFA whole for the other nodes,
// whose parts overlap.
int BuildNodeAutomaton(RegexCompileState *v, RegexTreeNode *t)
{
    if (RegIsError(v)) {
        return 0;
    }
    if (v->debug != NULL) {
        fprintf(v->debug, "\n\n\n========= TREE NODE %d ==========\n", t->id);
    }
    Nfa *nfa = NewNfa(v, v->cm, v->nfa);
    if (nfa == NULL) {
        return 0;
    }
    CopySubNfa(nfa, t->begin, t->end, nfa->init, nfa->final);
    SetPseudoColors(nfa);
    int info = 0;
    if (!RegIsError(v)) {
        info = OptimizeNfa(nfa, v->debug);
        BuildCompactNfa(nfa, &t->automaton);
    }
    FreeNfa(nfa);
    return info;
}

/* Every node gets its automaton; the answer is the root's analysis. */
int BuildTreeAutomata(RegexCompileState *v, RegexTreeNode *t)
{
    // Only the root's result is returned, since it spans the entire pattern; what the other nodes
    // report is ignored.
    int info = BuildNodeAutomaton(v, t);
    for (RegexTreeNode *u = t; u != NULL && !RegIsError(v); u = u->right) {
        if (u != t) {
            BuildNodeAutomaton(v, u);
        }
        if (u->left != NULL) {
            BuildTreeAutomata(v, u->left);
        }
    }
    return info;
}

// Turns the optimised NFA into one that can find where a match might be. If a match may begin in
// the middle of the string, pre gets loops over all characters so that earlier text is skipped.
// Then the states directly behind pre are split, so that being in one of them means the match has
// only just started.
void PrepareSearch(RegexCompileState *v, Nfa *nfa)
{
    NfaState *pre = nfa->pre;
    bool unanchored = false;
    for (NfaArc *a = pre->outs; a != NULL; a = a->outChain) {
        // A plain arc on an ordinary colour means a match can follow any character. If pre has
        // arcs only on the two beginning-of-string colours, the pattern is anchored and gets no
        // loops.
        if (a->type == ARC_PLAIN && a->co != nfa->bos[0] && a->co != nfa->bos[1]) {
            unanchored = true;
            break;
        }
    }
    if (unanchored) {
        ArcsForAllColors(nfa, nfa->cm, ARC_PLAIN, COLORLESS, pre, pre);
        // ArcsForAllColors skips pseudo-colours, so these two are added by hand.
        NewArc(nfa, ARC_PLAIN, nfa->bos[0], pre, pre);
        NewArc(nfa, ARC_PLAIN, nfa->bos[1], pre, pre);
    }

    /* The states right after pre that are also entered from elsewhere. */
    NfaState *list = NULL;
    for (NfaArc *a = pre->outs; a != NULL; a = a->outChain) {
        NfaState *s = a->to;
        // tmp marks states already listed, since several arcs from pre may lead to the same one;
        // work links the list.
        if (s == pre || s->tmp != NULL) {
            continue;
        }
        for (NfaArc *b = s->ins; b != NULL; b = b->inChain) {
            if (b->from != pre) {
                s->tmp = s;
                s->work = list;
                list = s;
                break;
            }
        }
    }
    while (list != NULL) {
        NfaState *s = list;
        list = s->work;
        s->tmp = NULL;
        s->work = NULL;
        // Even after an error the list is walked to its end, so that tmp and work are reset in
        // each state.
        if (RegIsError(v)) {
            continue;
        }
        NfaState *n = NewState(nfa);
        if (n == NULL) {
            continue;
        }
        // The outs are copied before the ins are moved, which makes loops come out right: s to s
        // is copied as n to s, and the loop below then redirects that one to n to n.
        CopyOuts(nfa, s, n);
        NfaArc *next;
        for (NfaArc *a = s->ins; a != NULL; a = next) {
            // Read first, because FreeArc takes the arc away.
            next = a->inChain;
            if (a->from != pre) {
                CopyArc(nfa, a, a->from, n);
                FreeArc(nfa, a);
            }
        }
    }
}

/* Under REGC_NOSUB plain parentheses do not capture, unless the pattern
 * may hold a back-reference that needs them. */
bool MayHaveBackrefs(const Zol_UniChar *p, int length)
{
    for (int i = 0; i + 1 < length; i++) {
        if (p[i] == '\\') {
            // Looks at escape pairs from left to right and skips both characters, so an escaped
            // backslash followed by 1 is not taken for a back-reference. A digit escape in other
            // places, such as a bracket, also counts, which errs on the side of keeping captures.
            if (p[i + 1] >= '1' && p[i + 1] <= '9') {
                return true;
            }
            i++;
        }
    }
    return false;
}

// Releases what only the compilation needs and returns err. With err 0 the tree, lookaheads and
// internals are left to the finished pattern; with any other value they are freed and the
// pattern's magic is cleared.
int FreeCompileState(RegexCompileState *v, int err)
{
    if (v->nfa != NULL) {
        FreeNfa(v->nfa);
        v->nfa = NULL;
    }
    if (v->subs != v->inlineSubs) {
        RegFree(v->subs);
        v->subs = v->inlineSubs;
    }
    FreeCharVector(v->bracketVector);
    FreeCharVector(v->spareVector);
    v->bracketVector = v->spareVector = NULL;
    if (err != 0) {
        // Covers just the nodes still on treeChain. Those that CleanTree already moved belong to
        // the internals, so they are not freed twice.
        RegexTreeNode *t = v->treeChain;
        while (t != NULL) {
            RegexTreeNode *next = t->chain;
            FreeCompactNfa(&t->automaton);
            RegFree(t);
            t = next;
        }
        v->treeChain = NULL;
        FreeLookaheads(v->lookaheads, v->nLookaheads);
        v->lookaheads = NULL;
        v->nLookaheads = 0;
        if (v->re->internals != NULL) {
            // The state is about to go out of scope with its caller, so the map must not point to
            // it any longer.
            v->re->internals->cm.state = NULL;
        }
        RegexFreeInternals(v->re);
        v->re->magic = 0;
    }
    v->nextType = TK_EOS;
    if (v->err == 0) {
        v->err = err;
    }
    return err;
}

}  // namespace

}  // namespace zolregex

using namespace zolregex;

// Sets up the state, parses, builds the automata for the tree and the lookaheads, and last
// prepares the search automaton. Failures after the setup leave through FreeCompileState; success
// hands the results to re->internals. Invalid arguments are refused before re is touched.
int ZolRegexCompile(RegexPattern *re, const Zol_UniChar *pattern, int length,
                    int cflags)
{
    if (re == NULL || pattern == NULL || length < 0) {
        return REG_INVARG;
    }
    if (((cflags & REGC_LITERAL) && (cflags & 0xE3)) ||
        (cflags & REGC_ADVANCED) == REGC_ADVFEATURES) {
        return REG_INVARG;
    }

    // Lives on the stack, so the map's pointer to it has to be cleared on the way out.
    RegexCompileState state;
    RegexCompileState *v = &state;
    memset(v, 0, sizeof(*v));
    v->re = re;
    v->now = pattern;
    v->stop = pattern + length;
    v->cflags = cflags;
    v->subs = v->inlineSubs;
    v->nsubs = 10;
    v->newlineColor = COLORLESS;
    v->nextType = TK_EMPTY;
    v->debug = (cflags & REGC_PROGRESS) ? stdout : NULL;
    v->keepCaptures = (cflags & REGC_NOSUB) && MayHaveBackrefs(pattern, length);

    re->magic = REGEX_PATTERN_MAGIC;
    re->nsub = 0;
    re->info = 0;
    re->charSize = 2;
    re->internals = NULL;
    re->ops = &regexOps;

    RegexInternals *g = static_cast<RegexInternals *>(RegAlloc(sizeof(RegexInternals)));
    if (g == NULL) {
        re->magic = 0;
        re->ops = NULL;
        return REG_ESPACE;
    }
    memset(g, 0, sizeof(*g));
    re->internals = g;
    InitColorMap(v, &g->cm);
    v->cm = &g->cm;
    v->nfa = NewNfa(v, v->cm, NULL);
    GetCharVector(v, 100, 20);
    if (RegIsError(v)) {
        return FreeCompileState(v, v->err);
    }

    LexStart(v);
    if ((v->cflags & (REGC_NLSTOP | REGC_NLANCHOR)) && !RegIsError(v)) {
        // Gives newline a colour of its own before parsing starts. With a single character it can
        // never be split again, so newlineColor stays valid for the whole compilation.
        v->newlineColor = SplitChar(v->cm, static_cast<Zol_UniChar>(NewlineChar()));
        SettleColors(v->nfa, v->cm);
    }
    if (RegIsError(v)) {
        return FreeCompileState(v, v->err);
    }

    Nfa *nfa = v->nfa;
    v->tree = Parse(v, TK_EOS, TK_PLAIN, nfa->init, nfa->final);
    SetPseudoColors(nfa);
    if (RegIsError(v)) {
        return FreeCompileState(v, v->err);
    }
    if (v->debug != NULL) {
        fprintf(v->debug, "\n\n\n========= RAW ==========\n");
        DumpNfa(nfa, v->debug);
        DumpTree(v->tree, v->debug);
    }

    /* Dissection with back-references recurses over the whole tree. */
    if ((re->info & REG_UBACKREF) && CountTree(v->tree) > REG_MAX_BACKREF_NODES) {
        return FreeCompileState(v, REG_ESPACE);
    }
    // Numbers start at 1, so nodeCount is one more than the number of nodes: a tree of three gives
    // 4.
    v->nodeCount = NumberTree(v->tree, 1);
    // Marking, then cleaning: after this treeChain is empty and the kept nodes belong to g.
    MarkTree(v->tree);
    CleanTree(v, g);
    if (v->debug != NULL) {
        fprintf(v->debug, "\n\n\n========= TREE FIXED ==========\n");
        DumpTree(v->tree, v->debug);
    }

    // Must come before the main NFA is optimised below. The nodes and lookaheads refer to states
    // inside it, and optimising changes it in place.
    re->info |= BuildTreeAutomata(v, v->tree);
    for (int i = 1; i < v->nLookaheads && !RegIsError(v); i++) {
        if (v->debug != NULL) {
            fprintf(v->debug, "\n\n\n========= LA%d ==========\n", i);
        }
        BuildNodeAutomaton(v, &v->lookaheads[i]);
    }
    if (RegIsError(v)) {
        return FreeCompileState(v, v->err);
    }
    if (v->tree->flags & SR_SHORTER) {
        re->info |= REG_USHORTEST;
    }

    if (v->debug != NULL) {
        fprintf(v->debug, "\n\n\n========= SEARCH ==========\n");
    }
    OptimizeNfa(nfa, v->debug);
    PrepareSearch(v, nfa);
    if (v->debug != NULL) {
        DumpNfa(nfa, v->debug);
    }
    BuildCompactNfa(nfa, &g->search);
    if (RegIsError(v)) {
        return FreeCompileState(v, v->err);
    }

    re->nsub = static_cast<unsigned int>(v->groupCount);
    g->magic = REGEX_INTERNALS_MAGIC;
    g->cflags = v->cflags;
    g->info = re->info;
    g->nsub = re->nsub;
    g->tree = v->tree;
    g->nodeCount = v->nodeCount;
    g->compare = (v->cflags & REGC_NOCASE) ? CompareNoCase : CompareExact;
    g->lookaheads = v->lookaheads;
    g->nLookaheads = v->nLookaheads;
    // The table now belongs to g; clearing the pointer leaves a single owner.
    v->lookaheads = NULL;
    v->nLookaheads = 0;
    g->cm.state = NULL;
    // The counting arrays serve only to add sets while parsing, so the finished pattern does not
    // carry them.
    FreeColorScratch(&g->cm);
    FreeCompileState(v, 0);
    return REG_OKAY;
}
