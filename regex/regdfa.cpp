/*
 * regdfa.cpp --
 *
 *	The lazy DFA.  Each DFA state is a set of NFA states, made the first
 *	time a transition needs it and kept in a cache of bounded size, with
 *	the transitions between cached sets remembered.  When the cache is
 *	full a set not entered recently is reclaimed.  The DFA answers the
 *	longest and the shortest match starting at a position, and remembers
 *	where a match could last have begun (the cold point).  Lookahead
 *	constraints are evaluated by running the constraint's own DFA at the
 *	current position; transitions that depended on one are not cached.
 */

#include <cstring>

#include "regex/reginternal.h"

namespace zolregex {

namespace {

// Word index is i / 32 and bit index i % 32, so state 35 is bit 3 of word 1. Every state vector in
// the DFA uses this layout, including the work vector.
inline bool IsSet(const uint32_t *bits, int i)
{
    return (bits[i >> 5] >> (i & 31)) & 1u;
}

inline void AddBit(uint32_t *bits, int i) { bits[i >> 5] |= 1u << (i & 31); }

// The first entry of a state's arc list is not an arc: its colour field carries the no-progress
// flag. That is why the loops over arcs start at states[i] + 1.
inline bool NoProgressState(const CompactNfa *cnfa, int i)
{
    return cnfa->states[i][0].co != 0;
}

/* A hash of a state-set vector that tells apart sets differing in any
 * one state (a plain XOR of the words would not: states 32 apart
 * collide). */
uint32_t SetHash(const uint32_t *bits, int words)
{
    uint32_t h = 0x811C9DC5u;
    for (int i = 0; i < words; i++) {
        // Zero words are skipped, so the word's index is mixed in with its bits to keep equal bits
        // in different words apart. A collision costs time but not correctness, since the lookup
        // also compares the vectors.
        if (bits[i] != 0) {
            h ^= bits[i] + static_cast<uint32_t>(i) * 0x9E3779B9u;
            h *= 0x01000193u;
            h ^= h >> 13;
        }
    }
    return h;
}

// Folds higher hash bits into the low ones before masking. The mask works as a modulus because the
// bucket count is a power of two.
inline uint32_t Bucket(const Dfa *d, uint32_t hash)
{
    return (hash ^ (hash >> 15) ^ (hash >> 7)) & d->bucketMask;
}

// Pushes the set onto the front of its bucket's chain. ss->hash must already be set, because
// HashUnlink later finds the bucket from that same value.
void HashInsert(Dfa *d, StateSet *ss)
{
    uint32_t b = Bucket(d, ss->hash);
    ss->hashNext = d->buckets[b];
    d->buckets[b] = ss;
}

// Walks the chain by the address of each link, so the head of the bucket and a middle entry are
// removed the same way. It must run before ss->hash is overwritten, or the wrong bucket would be
// searched.
void HashUnlink(Dfa *d, StateSet *ss)
{
    StateSet **link = &d->buckets[Bucket(d, ss->hash)];
    while (*link != NULL) {
        if (*link == ss) {
            *link = ss->hashNext;
            break;
        }
        link = &(*link)->hashNext;
    }
    ss->hashNext = NULL;
}

/* Takes a set for reuse: a never-used one while there are any, else one
 * not entered within the last two thirds of the cache's worth of
 * positions.  The starter is never taken.  NULL (with REG_ASSERT) when no
 * set qualifies. */
StateSet *PickSet(RegexMatchState *ms, Dfa *d, const Zol_UniChar *cp,
                  const Zol_UniChar *start)
{
    if (d->setsUsed < d->setCapacity) {
        // Sets are handed out in index order and initialised here on first use, so a DFA that
        // visits few sets does not pay to clear its whole cache. Loops over the sets may therefore
        // go up to setsUsed but not to setCapacity.
        int i = d->setsUsed++;
        StateSet *ss = &d->sets[i];
        ss->states = d->bitArea + static_cast<size_t>(i) * d->wordsPerSet;
        ss->outs = d->transitionArea + static_cast<size_t>(i) * d->ncolors;
        ss->inChain = d->inChainArea + static_cast<size_t>(i) * d->ncolors;
        ss->flags = 0;
        ss->hash = 0;
        ss->ins.set = NULL;
        ss->ins.co = 0;
        ss->enteredAt = NULL;
        ss->hashNext = NULL;
        ss->outCount = 0;
        for (int c = 0; c < d->ncolors; c++) {
            ss->outs[c] = NULL;
            ss->inChain[c].set = NULL;
            ss->inChain[c].co = 0;
        }
        return ss;
    }
    // With 7 sets keep is 4. At cp = start + 10, sets entered at start + 6 or later stay, which
    // covers at most four positions before cp; with the locked starter that makes five, so at
    // least two sets can be taken.
    int keep = d->setCapacity * 2 / 3;
    const Zol_UniChar *ancient = (cp - start > keep) ? cp - keep : start;
    for (int n = 0; n < d->setCapacity; n++) {
        int i = (d->search + n) % d->setCapacity;
        StateSet *ss = &d->sets[i];
        // A set with no entry position in this run qualifies at once. The set the caller is
        // stepping from was entered too recently to qualify, or is the locked starter, so it
        // survives the call.
        if (!(ss->flags & SS_LOCKED) &&
            (ss->enteredAt == NULL || ss->enteredAt < ancient)) {
            // The next search resumes after the set just taken, so evictions move round the cache
            // rather than falling on the low indexes again and again.
            d->search = (i + 1) % d->setCapacity;
            HashUnlink(d, ss);
            return ss;
        }
    }
    if (ms->err == 0) {
        ms->err = REG_ASSERT;
    }
    return NULL;
}

// Empties a set for new contents. Each cached transition is held twice, as outs[c] in its source
// and as a link in the chain of arcs entering its target, threaded through the sources'
// inChain[c]. Both ends must be undone here, otherwise another set would still lead to this one
// after it has come to mean a different state set.
StateSet *ReclaimSet(RegexMatchState *ms, Dfa *d, const Zol_UniChar *cp,
                     const Zol_UniChar *start)
{
    StateSet *ss = PickSet(ms, d, cp, start);
    if (ss == NULL) {
        return NULL;
    }
    /* Transitions into it. */
    ArcPointer ap = ss->ins;
    while (ap.set != NULL) {
        StateSet *p = ap.set;
        int c = ap.co;
        // The link to the next incoming arc is stored in the source's own cell, so it is read
        // before that cell is cleared. A transition from the set to itself is removed here too,
        // and the loop below does not meet it.
        ArcPointer next = p->inChain[c];
        p->outs[c] = NULL;
        p->outCount--;
        p->inChain[c].set = NULL;
        p->inChain[c].co = 0;
        ap = next;
    }
    ss->ins.set = NULL;
    ss->ins.co = 0;
    /* Transitions out of it. */
    for (int c = 0; c < d->ncolors && ss->outCount > 0; c++) {
        StateSet *p = ss->outs[c];
        if (p == NULL) {
            continue;
        }
        // Takes the arc (ss, c) out of the target's incoming chain. It is either the head,
        // replaced directly, or further along, where the link pointing to it is found and made to
        // skip it.
        if (p->ins.set == ss && p->ins.co == c) {
            p->ins = ss->inChain[c];
        } else {
            ArcPointer *link = &p->ins;
            while (link->set != NULL) {
                ArcPointer *after = &link->set->inChain[link->co];
                if (after->set == ss && after->co == c) {
                    *after = ss->inChain[c];
                    break;
                }
                link = after;
            }
        }
        ss->outs[c] = NULL;
        ss->inChain[c].set = NULL;
        ss->inChain[c].co = 0;
        ss->outCount--;
    }
    /* What the evicted set knew about this run is kept. */
    if (ss->enteredAt != NULL) {
        if ((ss->flags & SS_POST) &&
            (d->postSeenAt == NULL || ss->enteredAt > d->postSeenAt)) {
            d->postSeenAt = ss->enteredAt;
        }
        if ((ss->flags & SS_NOPROGRESS) &&
            (d->noProgressSeenAt == NULL || ss->enteredAt > d->noProgressSeenAt)) {
            d->noProgressSeenAt = ss->enteredAt;
        }
    }
    ss->flags = 0;
    ss->enteredAt = NULL;
    return ss;
}

// Prepares a run from start and returns the starter, the set holding just the automaton's pre
// state. The starter is built on the first run, when no set is in use, so it lands in sets[0];
// being locked, it stays there for later runs.
StateSet *StartDfa(RegexMatchState *ms, Dfa *d, const Zol_UniChar *start)
{
    StateSet *ss;
    if (d->setsUsed == 0 || !(d->sets[0].flags & SS_STARTER)) {
        ss = ReclaimSet(ms, d, start, start);
        if (ss == NULL) {
            return NULL;
        }
        for (int i = 0; i < d->wordsPerSet; i++) {
            ss->states[i] = 0;
        }
        AddBit(ss->states, d->automaton->pre);
        ss->hash = SetHash(ss->states, d->wordsPerSet);
        ss->flags = SS_STARTER | SS_LOCKED | SS_NOPROGRESS;
        HashInsert(d, ss);
    } else {
        ss = &d->sets[0];
    }
    // Cached sets and transitions carry over from one run to the next, but entry positions do not.
    // A position left from an earlier run would be taken for a match end or cold point of this
    // one.
    for (int i = 0; i < d->setsUsed; i++) {
        d->sets[i].enteredAt = NULL;
    }
    ss->enteredAt = start;
    d->postSeenAt = NULL;
    d->noProgressSeenAt = NULL;
    return ss;
}

int LookaheadHolds(RegexMatchState *ms, const CompactNfa *cnfa,
                   const Zol_UniChar *cp, int co);

/* The set reached from `css` on colour `co`, the character (if any)
 * ending just before `cp`. */
StateSet *ComputeTransition(RegexMatchState *ms, Dfa *d, StateSet *css, int co,
                            const Zol_UniChar *cp, const Zol_UniChar *start)
{
    // A remembered transition is answered without touching the automaton. NULL here means not
    // known yet, not that the transition is impossible.
    if (css->outs[co] != NULL) {
        return css->outs[co];
    }
    const CompactNfa *cnfa = d->automaton;
    uint32_t *work = d->work;
    for (int i = 0; i < d->wordsPerSet; i++) {
        work[i] = 0;
    }
    bool gotState = false;
    bool isPost = false;
    bool noProgress = true;
    for (int w = 0; w < d->wordsPerSet; w++) {
      // bits &= bits - 1 clears the lowest set bit, so the loop runs once per member state. Bit 3
      // of word 1 gives state 1 * 32 + 3 = 35.
      for (uint32_t bits = css->states[w]; bits != 0; bits &= bits - 1) {
        int i = w * 32 + __builtin_ctz(bits);
        for (const CompactArc *ca = cnfa->states[i] + 1; ca->co >= 0; ca++) {
            // Stopping here relies on each state's arcs being in ascending colour order; a
            // negative colour ends the list.
            if (ca->co > co) {
                break;
            }
            if (ca->co == co) {
                AddBit(work, ca->to);
                gotState = true;
                if (ca->to == cnfa->post) {
                    isPost = true;
                }
                // The new set counts as no-progress while every state in it has the flag; a single
                // state without it clears the mark.
                if (!NoProgressState(cnfa, ca->to)) {
                    noProgress = false;
                }
            }
        }
      }
    }
    bool sawLookaheads = false;
    // Lookahead arcs consume no character, so they are followed from the states just reached. The
    // passes repeat until nothing is added, because an arc may lead to a state with a lower number
    // than the one being scanned, which this pass has already gone by.
    if ((cnfa->flags & CNFA_HASLACONS) && gotState) {
        bool changed;
        do {
            changed = false;
            for (int i = 0; i < d->nstates && ms->err == 0; i++) {
                if (!IsSet(work, i)) {
                    continue;
                }
                for (const CompactArc *ca = cnfa->states[i] + 1; ca->co >= 0; ca++) {
                    // Colours above ncolors stand for constraints: colour ncolors + n names
                    // constraint n. Numbering starts at 1, so a colour equal to ncolors is
                    // skipped.
                    if (ca->co <= cnfa->ncolors) {
                        continue;
                    }
                    sawLookaheads = true;
                    // The membership test comes first so that a constraint, which costs a whole
                    // DFA run, is not evaluated when its target is already in the set.
                    if (IsSet(work, ca->to) ||
                        !LookaheadHolds(ms, cnfa, cp, ca->co)) {
                        continue;
                    }
                    AddBit(work, ca->to);
                    changed = true;
                    if (ca->to == cnfa->post) {
                        isPost = true;
                    }
                    if (!NoProgressState(cnfa, ca->to)) {
                        noProgress = false;
                    }
                }
            }
        } while (changed && ms->err == 0);
    }
    // NULL has two meanings, no state reachable on this colour or an error, and callers tell them
    // apart by ms->err. A dead end is not cached.
    if (!gotState || ms->err != 0) {
        return NULL;
    }
    uint32_t h = SetHash(work, d->wordsPerSet);
    StateSet *p = NULL;
    size_t bytes = sizeof(uint32_t) * static_cast<size_t>(d->wordsPerSet);
    // Looks for an existing set with the same states, so that one state set is not held twice. The
    // hash comparison spares most of the memcmp calls.
    for (StateSet *ss = d->buckets[Bucket(d, h)]; ss != NULL; ss = ss->hashNext) {
        if (ss->hash == h && memcmp(ss->states, work, bytes) == 0) {
            p = ss;
            break;
        }
    }
    if (p == NULL) {
        p = ReclaimSet(ms, d, cp, start);
        if (p == NULL) {
            return NULL;
        }
        memcpy(p->states, work, bytes);
        p->hash = h;
        p->flags = (isPost ? SS_POST : 0) | (noProgress ? SS_NOPROGRESS : 0);
        HashInsert(d, p);
    }
    if (sawLookaheads) {
        /* The answer depended on the position: do not remember it. */
        return p;
    }
    // Records the arc at both ends, pushing it onto the front of p's incoming chain. The old head
    // has to be saved in css->inChain[co] before p->ins is overwritten.
    css->outs[co] = p;
    css->outCount++;
    css->inChain[co] = p->ins;
    p->ins.set = css;
    p->ins.co = co;
    return p;
}

/* The colour fed before the first character: beginning of text or of a
 * line, or the character before the start. */
int StartColor(const RegexMatchState *ms, const Dfa *d, const Zol_UniChar *start)
{
    if (start == ms->start) {
        return (ms->eflags & REGE_NOTBOL) ? d->automaton->bos[0]
                                           : d->automaton->bos[1];
    }
    return GetColor(d->cm, start[-1]);
}

int EndColor(const RegexMatchState *ms, const Dfa *d)
{
    return (ms->eflags & REGE_NOTEOL) ? d->automaton->eos[0] : d->automaton->eos[1];
}

/* Storage for the DFAs of lookahead constraints: on the stack for the
 * first levels of nesting, then on the heap. */
const int LOOKAHEAD_STACK_LEVELS = 4;

/* Runs lookahead constraint n at cp, the DFA in `block` when given. */
int RunLookahead(RegexMatchState *ms, const RegexTreeNode *la, const Zol_UniChar *cp,
                 SmallDfaBlock *block)
{
    Dfa *d = NewDfa(ms, &la->automaton, &ms->g->cm, block);
    const Zol_UniChar *end = NULL;
    if (d != NULL) {
        end = Longest(ms, d, cp, ms->stop, NULL);
        FreeDfa(d);
    }
    // An error is reported as "does not hold", which would be wrong for a negative constraint if
    // read alone; ComputeTransition checks ms->err before it uses the resulting set.
    if (ms->err != 0) {
        return 0;
    }
    return la->groupNumber ? end != NULL : end == NULL;
}

// Kept out of line so that the block takes up stack just while this function is active. Inlined
// into LookaheadHolds, it could enlarge the frames of the deeper levels that use the heap.
__attribute__((noinline)) int RunLookaheadOnStack(RegexMatchState *ms,
                                                  const RegexTreeNode *la,
                                                  const Zol_UniChar *cp)
{
    SmallDfaBlock block;
    return RunLookahead(ms, la, cp, &block);
}

int LookaheadHolds(RegexMatchState *ms, const CompactNfa *cnfa,
                   const Zol_UniChar *cp, int co)
{
    int n = co - cnfa->ncolors;
    const RegexInternals *g = ms->g;
    // Entry 0 of the lookahead table is not a valid constraint here, so n must lie in 1 to
    // nLookaheads - 1.
    if (n <= 0 || n >= g->nLookaheads) {
        ms->err = REG_ASSERT;
        return 0;
    }
    const RegexTreeNode *la = &g->lookaheads[n];
    // A constraint's automaton may itself hold constraints, and its run then comes back here
    // through ComputeTransition. The depth counts those nested runs and must be restored on the
    // way out.
    ms->lookaheadDepth++;
    int holds = ms->lookaheadDepth <= LOOKAHEAD_STACK_LEVELS
                    ? RunLookaheadOnStack(ms, la, cp)
                    : RunLookahead(ms, la, cp, NULL);
    ms->lookaheadDepth--;
    return holds;
}

}  // namespace

// Makes an empty DFA for cnfa, which is kept by pointer and must outlive it, as must cm. A small
// automaton goes into the caller's block, or into a heap block if none is given; a larger one gets
// separate arrays. Release it with FreeDfa in each case, and keep a caller's block alive until
// then.
Dfa *NewDfa(RegexMatchState *ms, const CompactNfa *cnfa, const ColorMap *cm,
            SmallDfaBlock *small)
{
    int nstates = cnfa->nstates;
    int ncolors = cnfa->ncolors;
    int wordsPerSet = (nstates + 31) / 32;
    int capacity;
    if (ms->eflags & REGE_SMALLCACHE) {
        capacity = 7;
    } else {
        /* Two sets per NFA state, but never so few that eviction could
         * find nothing old enough, nor so many that the cache outgrows
         * its memory budget. */
        long want = 2L * nstates;
        long perSet = static_cast<long>(sizeof(StateSet)) + 4L * wordsPerSet +
                      static_cast<long>(ncolors) *
                          static_cast<long>(sizeof(StateSet *) + sizeof(ArcPointer));
        long most = REG_DFA_BUDGET / perSet;
        if (want > most) {
            want = most;
        }
        // The floor is applied after the budget, so it wins: a huge automaton still gets 7 sets
        // even where the budget would allow fewer.
        if (want < 7) {
            want = 7;
        }
        capacity = static_cast<int>(want);
    }

    Dfa *d;
    if (nstates <= SMALL_DFA_STATES && ncolors <= SMALL_DFA_COLORS &&
        capacity <= SMALL_DFA_SETS) {
        // Stays NULL when the caller supplied the block, which tells FreeDfa to leave it alone.
        void *own = NULL;
        if (small == NULL) {
            small = static_cast<SmallDfaBlock *>(RegAlloc(sizeof(SmallDfaBlock)));
            if (small == NULL) {
                ms->err = REG_ESPACE;
                return NULL;
            }
            own = small;
        }
        d = &small->dfa;
        d->sets = small->sets;
        d->bitArea = small->words;
        d->transitionArea = small->outs;
        d->inChainArea = small->inChain;
        d->buckets = small->buckets;
        d->bucketMask = 31;
        d->arraysOnHeap = 0;
        d->ownBlock = own;
    } else {
        d = static_cast<Dfa *>(RegAlloc(sizeof(Dfa)));
        if (d == NULL) {
            ms->err = REG_ESPACE;
            return NULL;
        }
        size_t cells = static_cast<size_t>(capacity) * static_cast<size_t>(ncolors);
        d->sets = static_cast<StateSet *>(
            RegAlloc(sizeof(StateSet) * static_cast<size_t>(capacity)));
        // One row more than the capacity: the extra row becomes the work vector in which
        // ComputeTransition builds a candidate set before looking it up.
        d->bitArea = static_cast<uint32_t *>(
            RegAlloc(sizeof(uint32_t) * (static_cast<size_t>(capacity) + 1) *
                     static_cast<size_t>(wordsPerSet)));
        d->transitionArea = static_cast<StateSet **>(RegAlloc(sizeof(StateSet *) * cells));
        d->inChainArea = static_cast<ArcPointer *>(RegAlloc(sizeof(ArcPointer) * cells));
        size_t buckets = 32;
        // Doubles up to a power of two at least as large as the capacity, as Bucket's mask
        // requires. A capacity of 80 gives 32, 64, then 128 buckets and a mask of 127.
        while (buckets < static_cast<size_t>(capacity)) {
            buckets *= 2;
        }
        d->buckets = static_cast<StateSet **>(RegAlloc(sizeof(StateSet *) * buckets));
        d->bucketMask = static_cast<uint32_t>(buckets - 1);
        d->arraysOnHeap = 1;
        // Both ownership fields are set before the allocation check, because FreeDfa reads them
        // when it cleans up after a failure.
        d->ownBlock = d;
        if (d->sets == NULL || d->bitArea == NULL || d->transitionArea == NULL ||
            d->inChainArea == NULL || d->buckets == NULL) {
            FreeDfa(d);
            ms->err = REG_ESPACE;
            return NULL;
        }
    }
    d->setCapacity = capacity;
    d->setsUsed = 0;
    d->nstates = nstates;
    d->ncolors = ncolors;
    d->wordsPerSet = wordsPerSet;
    d->work = d->bitArea + static_cast<size_t>(capacity) * wordsPerSet;
    d->automaton = cnfa;
    d->cm = cm;
    d->postSeenAt = NULL;
    d->noProgressSeenAt = NULL;
    d->search = 0;
    // The buckets must be cleared here, unlike the sets, because a lookup reads them before any
    // set has been inserted.
    for (uint32_t i = 0; i <= d->bucketMask; i++) {
        d->buckets[i] = NULL;
    }
    return d;
}

void FreeDfa(Dfa *d)
{
    if (d == NULL) {
        return;
    }
    if (d->arraysOnHeap) {
        RegFree(d->sets);
        RegFree(d->bitArea);
        RegFree(d->transitionArea);
        RegFree(d->inChainArea);
        RegFree(d->buckets);
    }
    // This goes last because d itself lies inside the owned block, so nothing in d may be read
    // afterwards.
    if (d->ownBlock != NULL) {
        RegFree(d->ownBlock);
    }
}

// Returns the end of the longest match beginning at start and ending no later than stop, or NULL
// for no match or an error; ms->err tells which. It runs until the input ends or no transition is
// left, then looks back for the latest position at which a post set was entered.
const Zol_UniChar *Longest(RegexMatchState *ms, Dfa *d, const Zol_UniChar *start,
                           const Zol_UniChar *stop, int *hitStop)
{
    const Zol_UniChar *cp = start;
    // The post state is reached one character after the match ends, so a stop inside the text
    // needs one more character read. At the true end of the text there is none, and the end colour
    // takes its place.
    const Zol_UniChar *realStop = (stop == ms->stop) ? stop : stop + 1;
    if (hitStop != NULL) {
        *hitStop = 0;
    }
    StateSet *css = StartDfa(ms, d, start);
    if (css == NULL) {
        return NULL;
    }
    css = ComputeTransition(ms, d, css, StartColor(ms, d, start), start, start);
    if (css == NULL) {
        return NULL;
    }
    css->enteredAt = start;

    const ColorMap *cm = d->cm;
    while (cp < realStop) {
        int co = GetColor(cm, *cp);
        // The usual step is this single table lookup; ComputeTransition is called when the
        // transition is not cached.
        StateSet *ss = css->outs[co];
        if (ss == NULL) {
            ss = ComputeTransition(ms, d, css, co, cp + 1, start);
            if (ss == NULL) {
                break;
            }
        }
        cp++;
        ss->enteredAt = cp;
        css = ss;
    }
    if (ms->err != 0) {
        return NULL;
    }

    // The end-of-text colour is fed in when both the text and the permitted range end here.
    // Reaching post on it means the match runs to cp itself, which no earlier end can exceed, so
    // the scan of the sets is skipped.
    if (cp == ms->stop && stop == ms->stop) {
        if (hitStop != NULL) {
            *hitStop = 1;
        }
        StateSet *ss = ComputeTransition(ms, d, css, EndColor(ms, d), cp, start);
        if (ms->err != 0) {
            return NULL;
        }
        if (ss != NULL && (ss->flags & SS_POST)) {
            return cp;
        }
        if (ss != NULL) {
            ss->enteredAt = cp;
        }
    }

    // The latest entry into a post set is either still recorded in a live set or was saved in
    // postSeenAt when that set was evicted, so both are consulted.
    const Zol_UniChar *post = d->postSeenAt;
    for (int i = 0; i < d->setsUsed; i++) {
        StateSet *ss = &d->sets[i];
        if ((ss->flags & SS_POST) && ss->enteredAt != NULL &&
            (post == NULL || ss->enteredAt > post)) {
            post = ss->enteredAt;
        }
    }
    if (post == NULL) {
        return NULL;
    }
    // Undoes the one-character delay. For the pattern a on "ab", reading a enters a set at start +
    // 1 and reading b enters the post set at start + 2, so the match ends at start + 1.
    return post - 1;
}

// Returns the earliest match end between min and max, or NULL. Unlike Longest it stops at the
// first acceptable post set, so no look back over the sets is needed. hitStop is set when the text
// ran out without a match, meaning that more input might have changed the answer.
const Zol_UniChar *Shortest(RegexMatchState *ms, Dfa *d, const Zol_UniChar *start,
                            const Zol_UniChar *min, const Zol_UniChar *max,
                            const Zol_UniChar **coldPtr, int *hitStop)
{
    const Zol_UniChar *cp = start;
    const Zol_UniChar *realMin = (min == ms->stop) ? min : min + 1;
    const Zol_UniChar *realMax = (max == ms->stop) ? max : max + 1;
    if (hitStop != NULL) {
        *hitStop = 0;
    }
    StateSet *css = StartDfa(ms, d, start);
    if (css == NULL) {
        return NULL;
    }
    css = ComputeTransition(ms, d, css, StartColor(ms, d, start), start, start);
    if (css == NULL) {
        return NULL;
    }
    css->enteredAt = start;

    const ColorMap *cm = d->cm;
    // Starting ss at css gives the tests after the loop a valid set even when the loop does not
    // run.
    StateSet *ss = css;
    while (cp < realMax) {
        int co = GetColor(cm, *cp);
        ss = css->outs[co];
        if (ss == NULL) {
            ss = ComputeTransition(ms, d, css, co, cp + 1, start);
            if (ss == NULL) {
                // On this exit *coldPtr is left unwritten, so a caller must not read it after a
                // NULL result unless it set a value beforehand.
                return NULL;
            }
        }
        cp++;
        ss->enteredAt = cp;
        css = ss;
        // A post set entered at cp means a match ending at cp - 1, so cp must be at least min + 1.
        // Post sets met earlier are passed over and the run goes on.
        if ((ss->flags & SS_POST) && cp >= realMin) {
            break;
        }
    }
    if (ms->err != 0) {
        return NULL;
    }
    if (coldPtr != NULL) {
        *coldPtr = LatestColdPoint(ms, d);
    }
    // The strict comparison matters when min is the end of the text: realMin then equals min, and
    // a post set entered there would give an end of min - 1, which is too early. The end colour
    // below decides that case.
    if ((ss->flags & SS_POST) && cp > min) {
        return cp - 1;
    }
    if (cp == ms->stop && max == ms->stop) {
        StateSet *end = ComputeTransition(ms, d, css, EndColor(ms, d), cp, start);
        if (ms->err != 0) {
            return NULL;
        }
        if (end != NULL && (end->flags & SS_POST)) {
            return cp;
        }
        if (hitStop != NULL) {
            *hitStop = 1;
        }
    }
    return NULL;
}

// The latest position in the current run at which a no-progress set was entered, taken from the
// live sets and from what evictions saved. With no such entry it falls back to ms->start. The next
// StartDfa clears this information, so it must be asked for before the DFA is run again.
const Zol_UniChar *LatestColdPoint(RegexMatchState *ms, Dfa *d)
{
    const Zol_UniChar *cold = d->noProgressSeenAt != NULL ? d->noProgressSeenAt
                                                          : ms->start;
    for (int i = 0; i < d->setsUsed; i++) {
        StateSet *ss = &d->sets[i];
        if ((ss->flags & SS_NOPROGRESS) && ss->enteredAt != NULL &&
            ss->enteredAt > cold) {
            cold = ss->enteredAt;
        }
    }
    return cold;
}

}  // namespace zolregex
