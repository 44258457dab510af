/*
 * reginternal.h --
 *
 *	The records the parts of the regular-expression engine share: the
 *	compile state, the colour map, the NFA and its compact form, the
 *	sub-expression tree, character vectors, the lazy DFA and the matcher's
 *	working record, with the procedures each part offers the others.
 */

#ifndef ZOL_REGINTERNAL_H
#define ZOL_REGINTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "regex/regex.h"

/* The engine's own names live apart from the rest of the program. */
namespace zolregex {

/*
 * ------------------------------------------------------------------------
 * Limits that keep hostile patterns from exhausting the stack or memory.
 * Reaching one is reported as REG_ESPACE.
 * ------------------------------------------------------------------------
 */

#define REG_MAX_COLORS 32000        /* colour numbers are 16-bit signed */
#define REG_MAX_NESTING 400         /* nested groups and lookaheads */
#define REG_MAX_LIVE_STATES 400000  /* NFA states alive at once */
#define REG_MAX_LIVE_ARCS 2000000   /* NFA arcs alive at once */
#define REG_MAX_WORK 40000000L      /* states and arcs made in one compile */
#define REG_MAX_COMPACT 6000000L    /* entries of all compact NFAs */
#define REG_MAX_BACKREF_NODES 4000  /* tree nodes of a back-reference pattern */
#define REG_DFA_BUDGET (24 * 1024 * 1024) /* bytes of one DFA's cache */

/* Allocation that reports failure (NULL) instead of stopping. */
void *RegAlloc(size_t size);
void *RegRealloc(void *block, size_t size);
void RegFree(void *block);

/*
 * ------------------------------------------------------------------------
 * Colours.
 * ------------------------------------------------------------------------
 */

typedef short RegColor;
#define COLORLESS ((RegColor)-1)

struct NfaArc;
struct NfaState;
struct Nfa;
struct RegexCompileState;
struct CharVector;

#define CD_FREE 0x1
#define CD_PSEUDO 0x2

struct ColorDesc {
    int charCount;      /* characters of this colour */
    RegColor sub;       /* sub-colour being split off, or free-list link */
    NfaArc *arcs;       /* main-NFA arcs of this colour */
    int flags;          /* CD_FREE, CD_PSEUDO */
    RegColor *block;    /* the solid block of 256 entries, when it has one */
    RegColor pendingNext; /* next colour with a sub-colour this pass */
};

#define COLORMAP_MAGIC 0x876

struct ColorMap {
    int magic;
    RegexCompileState *state;
    int descCapacity;
    int max;
    RegColor free;
    ColorDesc *descs;
    ColorDesc inlineDescs[10];
    RegColor *level0[256];
    RegColor fill[256];
    RegColor pending;   /* colours that got a sub-colour since the last settle */
    int *counts;        /* scratch: characters of a set per colour */
    int countsRoom;
    RegColor *touched;  /* scratch: the colours counted */
};

static inline RegColor GetColor(const ColorMap *cm, Zol_UniChar ch)
{
    return cm->level0[ch >> 8][ch & 0xFF];
}

void InitColorMap(RegexCompileState *v, ColorMap *cm);
void FreeColorMap(ColorMap *cm);
int MaxColor(ColorMap *cm);
RegColor NewPseudoColor(ColorMap *cm);
RegColor SplitChar(ColorMap *cm, Zol_UniChar ch);
void SplitRange(RegexCompileState *v, Zol_UniChar from, Zol_UniChar to,
                NfaState *lp, NfaState *rp);
void AddVectorArcs(RegexCompileState *v, const CharVector *cv, NfaState *lp,
                   NfaState *rp);
void FreeColorScratch(ColorMap *cm);
void SettleColors(Nfa *nfa, ColorMap *cm);
void ChainArc(ColorMap *cm, NfaArc *arc);
void UnchainArc(ColorMap *cm, NfaArc *arc);
int IsSingleton(ColorMap *cm, Zol_UniChar ch);
void ArcsForAllColors(Nfa *nfa, ColorMap *cm, int type, RegColor except,
                      NfaState *from, NfaState *to);
void ComplementColorArcs(Nfa *nfa, ColorMap *cm, int type, NfaState *probe,
                         NfaState *src, NfaState *dst);

/*
 * ------------------------------------------------------------------------
 * The NFA.
 * ------------------------------------------------------------------------
 */

#define ARC_PLAIN 'p'
#define ARC_EMPTY 'n'
#define ARC_AHEAD 'a'
#define ARC_BEHIND 'r'
#define ARC_BOS '^'
#define ARC_EOS '$'
#define ARC_LACON 'L'

struct NfaArc {
    int type;
    int co;              /* colour, BOS/EOS value or constraint number */
    NfaState *from;
    NfaState *to;
    NfaArc *outChain, *outPrev;
    NfaArc *inChain, *inPrev;
    NfaArc *colorChain, *colorPrev;   /* main NFA only */
};

struct NfaState {
    int number;          /* -1 while free */
    int flag;            /* 0, '>' for pre, '@' for post */
    int nIns;
    NfaArc *ins;
    int nOuts;
    NfaArc *outs;
    NfaState *tmp;       /* mark of traversals */
    NfaState *next, *prev;
    NfaState *work;      /* work-list link of traversals */
};

struct Nfa {
    NfaState *pre, *init, *final, *post;
    int nextNumber;
    NfaState *states, *lastState;
    NfaState *freeStates;
    ColorMap *cm;
    RegColor bos[2];
    RegColor eos[2];
    RegexCompileState *v;
    Nfa *parent;
    NfaArc *freeArcs;
    void *blocks;        /* arc and state blocks, freed with the NFA */
    int liveStates;
    NfaArc **hash;       /* every arc, keyed by (type, value, from, to) */
    int hashCapacity;
    int hashUsed;        /* live entries */
    int hashFilled;      /* live entries and tombstones */
};

Nfa *NewNfa(RegexCompileState *v, ColorMap *cm, Nfa *parent);
void FreeNfa(Nfa *nfa);
NfaState *NewState(Nfa *nfa);
NfaState *NewFlaggedState(Nfa *nfa, int flag);
void DropState(Nfa *nfa, NfaState *s);
void FreeState(Nfa *nfa, NfaState *s);
void NewArc(Nfa *nfa, int type, int co, NfaState *from, NfaState *to);
void FreeArc(Nfa *nfa, NfaArc *a);
NfaArc *FindArc(NfaState *s, int type, int co);
void CopyArc(Nfa *nfa, NfaArc *a, NfaState *from, NfaState *to);
void MoveIns(Nfa *nfa, NfaState *oldState, NfaState *newState);
void CopyIns(Nfa *nfa, NfaState *oldState, NfaState *newState);
void MoveOuts(Nfa *nfa, NfaState *oldState, NfaState *newState);
void CopyOuts(Nfa *nfa, NfaState *oldState, NfaState *newState);
void CopyOutsAsType(Nfa *nfa, NfaState *oldState, NfaState *src,
                    NfaState *dst, int type);
void DeleteSubNfa(Nfa *nfa, NfaState *lp, NfaState *rp);
void CopySubNfa(Nfa *nfa, NfaState *start, NfaState *stop, NfaState *src,
                NfaState *dst);
void SetPseudoColors(Nfa *nfa);
void RecolorArc(Nfa *nfa, NfaArc *a, RegColor co);
void DumpNfa(Nfa *nfa, FILE *f);

static inline void EmptyArc(Nfa *nfa, NfaState *from, NfaState *to)
{
    NewArc(nfa, ARC_EMPTY, 0, from, to);
}

/*
 * ------------------------------------------------------------------------
 * The compact NFA.
 * ------------------------------------------------------------------------
 */

struct CompactArc {
    int co;              /* colour; above ncolors a lookahead constraint */
    int to;
};

#define CNFA_HASLACONS 0x1

struct CompactNfa {
    int nstates;         /* 0: no automaton */
    int ncolors;
    int flags;
    int pre, post;
    RegColor bos[2];
    RegColor eos[2];
    CompactArc **states;
    CompactArc *arcs;
};

int OptimizeNfa(Nfa *nfa, FILE *debug);
void BuildCompactNfa(Nfa *nfa, CompactNfa *out);
void FreeCompactNfa(CompactNfa *cnfa);
void PruneNfa(Nfa *nfa);

/*
 * ------------------------------------------------------------------------
 * The sub-expression tree.
 * ------------------------------------------------------------------------
 */

#define SR_LONGER 0x01
#define SR_SHORTER 0x02
#define SR_MIXED 0x04
#define SR_CAPTURE 0x08
#define SR_BACKREF 0x10
#define SR_INUSE 0x40
#define SR_LOCAL 0x03

static inline int Pref(int f) { return f & SR_LOCAL; }
static inline int Up(int f)
{
    return (f & ~SR_LOCAL) |
           (((f & SR_LONGER) && (f & SR_SHORTER)) ? SR_MIXED : 0);
}
static inline int Combine(int a, int b)
{
    return Up(a | b) | (Pref(a) != 0 ? Pref(a) : Pref(b));
}

struct RegexTreeNode {
    int op;              /* '=', '.', '|', '(', 'b' */
    int flags;
    int id;
    int groupNumber;
    int min, max;        /* bounds of a back-reference; 256 unlimited */
    RegexTreeNode *left, *right;
    NfaState *begin, *end;
    CompactNfa automaton;
    RegexTreeNode *chain;
    RegexTreeNode *fixupTop;   /* while parsing: flags to settle later */
    RegexTreeNode *fixupNext;
};

/*
 * ------------------------------------------------------------------------
 * Character vectors.
 * ------------------------------------------------------------------------
 */

struct CharVector {
    int charCount, charRoom;
    Zol_UniChar *chars;
    int rangeCount, rangeRoom;
    Zol_UniChar *ranges;   /* pairs {from, to} */
};

CharVector *GetCharVector(RegexCompileState *v, int chars, int ranges);
void FreeCharVector(CharVector *cv);
void AddChar(RegexCompileState *v, CharVector *cv, Zol_UniChar ch);
void AddRange(RegexCompileState *v, CharVector *cv, Zol_UniChar from,
              Zol_UniChar to);
int HasChar(const CharVector *cv, Zol_UniChar ch);
Zol_UniChar Element(RegexCompileState *v, const Zol_UniChar *start,
                    const Zol_UniChar *end);
int LookupElement(const Zol_UniChar *start, const Zol_UniChar *end, int *chPtr);
CharVector *RangeVector(RegexCompileState *v, Zol_UniChar from, Zol_UniChar to,
                        int cases);
CharVector *EquivClass(RegexCompileState *v, Zol_UniChar ch, int cases);
CharVector *CharClass(RegexCompileState *v, const Zol_UniChar *start,
                      const Zol_UniChar *end, int cases);
CharVector *AllCases(RegexCompileState *v, Zol_UniChar ch);
int CompareExact(const Zol_UniChar *a, const Zol_UniChar *b, size_t length);
int CompareNoCase(const Zol_UniChar *a, const Zol_UniChar *b, size_t length);

/*
 * ------------------------------------------------------------------------
 * The compile state and the lexer.
 * ------------------------------------------------------------------------
 */

/* Token types beyond the single characters that name themselves. */
#define TK_EMPTY 256
#define TK_EOS 257
#define TK_PLAIN 258
#define TK_DIGIT 259
#define TK_BACKREF 260
#define TK_COLLEL 261
#define TK_EQUIV 262
#define TK_CLASS 263
#define TK_ITEMEND 264
#define TK_RANGE 265
#define TK_LOOKAHEAD 266
#define TK_STRBEGIN 267
#define TK_STREND 268
#define TK_WORDB 269
#define TK_NOTWORDB 270

/* Lexer contexts. */
#define LX_ERE 1
#define LX_BRE 2
#define LX_LITERAL 3
#define LX_EBOUND 4
#define LX_BBOUND 5
#define LX_BRACKET 6
#define LX_COLLEL 7
#define LX_EQUIV 8
#define LX_CLASS 9

struct RegexCompileState {
    RegexPattern *re;
    const Zol_UniChar *now, *stop;
    const Zol_UniChar *outerNow, *outerStop;
    int err;
    int cflags;
    int lastType;
    int nextType;
    int nextValue;
    int context;
    int groupCount;
    RegexTreeNode **subs;
    int nsubs;
    RegexTreeNode *inlineSubs[10];
    Nfa *nfa;
    ColorMap *cm;
    RegColor newlineColor;
    NfaState *wordState;
    RegexTreeNode *tree;
    RegexTreeNode *treeChain;
    int nodeCount;
    CharVector *bracketVector;
    CharVector *spareVector;
    RegexTreeNode *lookaheads;
    int nLookaheads;
    int lookaheadDepth;  /* nesting of lookahead constraints being parsed */
    int nesting;         /* nesting of groups being parsed */
    int keepCaptures;    /* plain "(" captures even under REGC_NOSUB */
    long liveStates, liveArcs, work, compactEntries;
    FILE *debug;
    RegexTreeNode dummy;  /* stands in for a node that could not be made */
};

/* Records error `e` unless one is already pending; the parser then sees
 * the end of the pattern. */
static inline void RegSetError(RegexCompileState *v, int e)
{
    if (v->err == 0) {
        v->err = e;
    }
    v->nextType = TK_EOS;
}

static inline bool RegIsError(const RegexCompileState *v)
{
    return v->err != 0;
}

void LexStart(RegexCompileState *v);
int LexNext(RegexCompileState *v);
void LexWordChars(RegexCompileState *v);
static inline int NewlineChar(void) { return 10; }

/*
 * ------------------------------------------------------------------------
 * The compiled pattern's private record.
 * ------------------------------------------------------------------------
 */

#define REGEX_INTERNALS_MAGIC 0xFED9

}  // namespace zolregex

/* The private record behind a compiled pattern (declared in regex.h). */
struct RegexInternals {
    int magic;
    int cflags;
    int info;
    unsigned int nsub;
    zolregex::RegexTreeNode *tree;
    zolregex::CompactNfa search;
    int nodeCount;
    zolregex::ColorMap cm;
    int (*compare)(const Zol_UniChar *a, const Zol_UniChar *b, size_t length);
    zolregex::RegexTreeNode *lookaheads;
    int nLookaheads;
    zolregex::RegexTreeNode *nodes;  /* every node of the tree, chained for freeing */
};

namespace zolregex {

void RegexFreeInternals(RegexPattern *re);
extern const RegexOps regexOps;

/*
 * ------------------------------------------------------------------------
 * The lazy DFA and the matcher's working record.
 * ------------------------------------------------------------------------
 */

struct StateSet;

struct ArcPointer {
    StateSet *set;
    int co;
};

#define SS_STARTER 0x1
#define SS_POST 0x2
#define SS_LOCKED 0x4
#define SS_NOPROGRESS 0x8

struct StateSet {
    uint32_t *states;
    uint32_t hash;
    int flags;
    ArcPointer ins;
    const Zol_UniChar *enteredAt;
    StateSet **outs;
    ArcPointer *inChain;
    StateSet *hashNext;  /* next set in the same lookup bucket */
    int outCount;        /* transitions recorded in outs */
};

struct Dfa {
    int setCapacity;
    int setsUsed;
    int nstates;
    int ncolors;
    int wordsPerSet;
    StateSet *sets;
    uint32_t *bitArea;
    uint32_t *work;
    StateSet **transitionArea;
    ArcPointer *inChainArea;
    const CompactNfa *automaton;
    const ColorMap *cm;
    const Zol_UniChar *postSeenAt;
    const Zol_UniChar *noProgressSeenAt;
    int search;
    int arraysOnHeap;
    void *ownBlock;
    StateSet **buckets;  /* sets by hash, for finding a set at once */
    uint32_t bucketMask;
};

/* Storage for a DFA of at most 10 NFA states and 15 colours. */
#define SMALL_DFA_STATES 10
#define SMALL_DFA_COLORS 15
#define SMALL_DFA_SETS 20
struct SmallDfaBlock {
    Dfa dfa;
    StateSet sets[SMALL_DFA_SETS];
    uint32_t words[SMALL_DFA_SETS + 1];
    StateSet *outs[SMALL_DFA_SETS * SMALL_DFA_COLORS];
    ArcPointer inChain[SMALL_DFA_SETS * SMALL_DFA_COLORS];
    StateSet *buckets[32];
};

#define MATCH_INLINE_PAIRS 20
#define MATCH_INLINE_MEM 40

struct RegexMatchState {
    RegexPattern *re;
    RegexInternals *g;
    int eflags;
    int nmatch;
    RegexMatchPair *pmatch;
    RegexDetails *details;
    const Zol_UniChar *start;
    const Zol_UniChar *stop;
    int err;
    int *mem;
    int lookaheadDepth;
    SmallDfaBlock dfa1;
    SmallDfaBlock dfa2;
};

Dfa *NewDfa(RegexMatchState *ms, const CompactNfa *cnfa, const ColorMap *cm,
            SmallDfaBlock *small);
void FreeDfa(Dfa *d);
const Zol_UniChar *Longest(RegexMatchState *ms, Dfa *d,
                           const Zol_UniChar *start, const Zol_UniChar *stop,
                           int *hitStop);
const Zol_UniChar *Shortest(RegexMatchState *ms, Dfa *d,
                            const Zol_UniChar *start, const Zol_UniChar *min,
                            const Zol_UniChar *max,
                            const Zol_UniChar **coldPtr, int *hitStop);
const Zol_UniChar *LatestColdPoint(RegexMatchState *ms, Dfa *d);

}  // namespace zolregex

#endif
