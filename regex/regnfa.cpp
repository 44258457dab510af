/*
 * regnfa.cpp --
 *
 *	The NFA over colours that the parser builds as it reads a pattern,
 *	and its editing operations: states and arcs, moving and copying arcs
 *	between states, copying and deleting sub-automata.  Arcs are unique
 *	per (type, value, from, to); a hash of all arcs answers that question
 *	at once however many arcs a state has.  The traversals are iterative
 *	(work lists threaded through the states) so that long chains of
 *	states cannot exhaust the stack, and every NFA of one compilation
 *	draws on shared budgets of live states and arcs.
 */

#include <cstring>

#include "regex/reginternal.h"

namespace zolregex {

namespace {

const int ARCS_PER_BLOCK = 64;
const int STATES_PER_BLOCK = 32;

struct PoolBlock {
    PoolBlock *next;
};

/* A block of `count` records of `size` bytes chained to the NFA. */
void *AllocPool(Nfa *nfa, size_t size, int count)
{
    // Rounds the header up to a multiple of 16 so that the records start at an offset suited to
    // their alignment: a pointer of 8 bytes gives 23 & ~15 = 16.
    size_t header = (sizeof(PoolBlock) + 15) & ~static_cast<size_t>(15);
    PoolBlock *block = static_cast<PoolBlock *>(
        RegAlloc(header + size * static_cast<size_t>(count)));
    if (block == NULL) {
        return NULL;
    }
    // Blocks are never returned one by one. Single records go back to the NFA's free lists, and
    // FreeNfa releases the whole chain.
    block->next = static_cast<PoolBlock *>(nfa->blocks);
    nfa->blocks = block;
    return reinterpret_cast<char *>(block) + header;
}

// These are the types whose co is a colour of the colour map; for the others it is a plain value,
// such as the 0 or 1 of ARC_BOS.
bool IsColorType(int type)
{
    return type == ARC_PLAIN || type == ARC_AHEAD || type == ARC_BEHIND;
}

uint32_t ArcHash(int type, int co, const NfaState *from, const NfaState *to)
{
    uint64_t h = reinterpret_cast<uintptr_t>(from);
    h = h * 0x9E3779B97F4A7C15ull + reinterpret_cast<uintptr_t>(to);
    // co goes through uint32_t first, so a negative value does not spread ones over the upper
    // half. Multiplying between the two addresses makes an arc and its reverse hash differently.
    h = h * 0x9E3779B97F4A7C15ull +
        (static_cast<uint64_t>(static_cast<uint32_t>(co)) << 8 | static_cast<uint64_t>(type));
    /* The finishing mix of splitmix64: every input bit reaches the low
     * bits that pick the slot. */
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 31;
    return static_cast<uint32_t>(h);
}

/* A removed entry: keeps probe sequences intact. */
NfaArc hashTombstone;

NfaArc *HashFind(Nfa *nfa, int type, int co, const NfaState *from,
                 const NfaState *to)
{
    if (nfa->hashCapacity == 0) {
        return NULL;
    }
    uint32_t mask = static_cast<uint32_t>(nfa->hashCapacity - 1);
    // Probes from slot to slot and ends at an empty one. HashReserve keeps at least half of the
    // slots empty, so the loop does end.
    for (uint32_t i = ArcHash(type, co, from, to) & mask;; i = (i + 1) & mask) {
        NfaArc *a = nfa->hash[i];
        if (a == NULL) {
            return NULL;
        }
        if (a != &hashTombstone && a->type == type && a->co == co &&
            a->from == from && a->to == to) {
            return a;
        }
    }
}

/* Stores an entry; answers 1 when it took a never-used slot. */
int HashPut(NfaArc **table, int capacity, NfaArc *a)
{
    uint32_t mask = static_cast<uint32_t>(capacity - 1);
    uint32_t i = ArcHash(a->type, a->co, a->from, a->to) & mask;
    while (table[i] != NULL && table[i] != &hashTombstone) {
        i = (i + 1) & mask;
    }
    int fresh = table[i] == NULL;
    table[i] = a;
    return fresh;
}

/* Makes room for one more entry; false when memory ran out. */
bool HashReserve(Nfa *nfa)
{
    // hashFilled counts tombstones as well as live entries, since both lengthen a probe. With 64
    // slots, the 33rd filled slot would need 66 <= 64, so the table is rebuilt.
    if ((nfa->hashFilled + 1) * 2 <= nfa->hashCapacity) {
        return true;
    }
    int capacity = 64;
    // Sized by the live entries alone: 32 of them need 132 and get 256 slots, but 10 live ones
    // among 32 filled slots need 44 and stay at 64, which just clears out the tombstones.
    while (capacity < (nfa->hashUsed + 1) * 4) {
        capacity *= 2;
    }
    NfaArc **table = static_cast<NfaArc **>(
        RegAlloc(sizeof(NfaArc *) * static_cast<size_t>(capacity)));
    if (table == NULL) {
        return false;
    }
    memset(table, 0, sizeof(NfaArc *) * static_cast<size_t>(capacity));
    for (int i = 0; i < nfa->hashCapacity; i++) {
        NfaArc *a = nfa->hash[i];
        if (a != NULL && a != &hashTombstone) {
            HashPut(table, capacity, a);
        }
    }
    RegFree(nfa->hash);
    nfa->hash = table;
    nfa->hashCapacity = capacity;
    nfa->hashFilled = nfa->hashUsed;
    return true;
}

// Finds the entry through the arc's own fields, so they must still be the ones it was stored
// under. A NULL in that slot instead of a tombstone would hide entries further along the same
// probe.
void HashRemove(Nfa *nfa, NfaArc *a)
{
    uint32_t mask = static_cast<uint32_t>(nfa->hashCapacity - 1);
    for (uint32_t i = ArcHash(a->type, a->co, a->from, a->to) & mask;;
         i = (i + 1) & mask) {
        if (nfa->hash[i] == a) {
            nfa->hash[i] = &hashTombstone;
            nfa->hashUsed--;
            return;
        }
        if (nfa->hash[i] == NULL) {
            return;
        }
    }
}

NfaArc *AllocArc(Nfa *nfa)
{
    RegexCompileState *v = nfa->v;
    // liveArcs goes down again when an arc is freed, but work does not, so endless making and
    // freeing of arcs also ends in REG_ESPACE.
    if (v->liveArcs >= REG_MAX_LIVE_ARCS || v->work >= REG_MAX_WORK) {
        RegSetError(v, REG_ESPACE);
        return NULL;
    }
    if (nfa->freeArcs == NULL) {
        NfaArc *arcs = static_cast<NfaArc *>(
            AllocPool(nfa, sizeof(NfaArc), ARCS_PER_BLOCK));
        if (arcs == NULL) {
            RegSetError(v, REG_ESPACE);
            return NULL;
        }
        for (int i = 0; i < ARCS_PER_BLOCK; i++) {
            // Free arcs are chained through outChain, which has no other use while an arc is free.
            arcs[i].outChain = nfa->freeArcs;
            nfa->freeArcs = &arcs[i];
        }
    }
    NfaArc *a = nfa->freeArcs;
    nfa->freeArcs = a->outChain;
    v->liveArcs++;
    v->work++;
    return a;
}

}  // namespace

// Answers a complete NFA, or NULL with the error set. A null parent makes it the main NFA, whose
// coloured arcs are chained into the colour map.
Nfa *NewNfa(RegexCompileState *v, ColorMap *cm, Nfa *parent)
{
    Nfa *nfa = static_cast<Nfa *>(RegAlloc(sizeof(Nfa)));
    if (nfa == NULL) {
        RegSetError(v, REG_ESPACE);
        return NULL;
    }
    memset(nfa, 0, sizeof(*nfa));
    nfa->cm = cm;
    nfa->v = v;
    nfa->parent = parent;
    nfa->bos[0] = nfa->bos[1] = COLORLESS;
    nfa->eos[0] = nfa->eos[1] = COLORLESS;

    // The order fixes the numbers: post is 0, pre 1, init 2 and final 3. The flags also keep
    // DeleteSubNfa from freeing pre and post.
    nfa->post = NewFlaggedState(nfa, '@');
    nfa->pre = NewFlaggedState(nfa, '>');
    nfa->init = NewState(nfa);
    nfa->final = NewState(nfa);
    // One test is enough for the four states, since NewState answers NULL at once when an error is
    // already set.
    if (RegIsError(v)) {
        FreeNfa(nfa);
        return NULL;
    }
    /* The arcs around the pattern stand for the characters before and
     * after the match. */
    ArcsForAllColors(nfa, cm, ARC_PLAIN, COLORLESS, nfa->pre, nfa->init);
    NewArc(nfa, ARC_BOS, 1, nfa->pre, nfa->init);
    NewArc(nfa, ARC_BOS, 0, nfa->pre, nfa->init);
    ArcsForAllColors(nfa, cm, ARC_PLAIN, COLORLESS, nfa->final, nfa->post);
    NewArc(nfa, ARC_EOS, 1, nfa->final, nfa->post);
    NewArc(nfa, ARC_EOS, 0, nfa->final, nfa->post);
    if (RegIsError(v)) {
        FreeNfa(nfa);
        return NULL;
    }
    return nfa;
}

void FreeNfa(Nfa *nfa)
{
    if (nfa == NULL) {
        return;
    }
    /* Unchain the main NFA's arcs from their colours, then give the
     * budgets back; the memory goes with the blocks. */
    for (NfaState *s = nfa->states; s != NULL; s = s->next) {
        for (NfaArc *a = s->outs; a != NULL; a = a->outChain) {
            // Only the main NFA's arcs were ever chained, so only those may be unchained, and only
            // while the colour map still carries its magic.
            if (nfa->parent == NULL && IsColorType(a->type) &&
                nfa->cm->magic == COLORMAP_MAGIC) {
                UnchainArc(nfa->cm, a);
            }
            nfa->v->liveArcs--;
        }
        nfa->v->liveStates--;
    }
    RegFree(nfa->hash);
    PoolBlock *block = static_cast<PoolBlock *>(nfa->blocks);
    while (block != NULL) {
        // The link lies inside the block, so it has to be read before the block is freed.
        PoolBlock *next = block->next;
        RegFree(block);
        block = next;
    }
    RegFree(nfa);
}

NfaState *NewState(Nfa *nfa)
{
    RegexCompileState *v = nfa->v;
    if (RegIsError(v)) {
        return NULL;
    }
    if (v->liveStates >= REG_MAX_LIVE_STATES || v->work >= REG_MAX_WORK) {
        RegSetError(v, REG_ESPACE);
        return NULL;
    }
    if (nfa->freeStates == NULL) {
        NfaState *states = static_cast<NfaState *>(
            AllocPool(nfa, sizeof(NfaState), STATES_PER_BLOCK));
        if (states == NULL) {
            RegSetError(v, REG_ESPACE);
            return NULL;
        }
        for (int i = 0; i < STATES_PER_BLOCK; i++) {
            states[i].next = nfa->freeStates;
            nfa->freeStates = &states[i];
        }
    }
    NfaState *s = nfa->freeStates;
    nfa->freeStates = s->next;
    memset(s, 0, sizeof(*s));
    // Numbers only go up and are not given out again, even when the state's memory is reused.
    s->number = nfa->nextNumber++;
    s->prev = nfa->lastState;
    if (nfa->lastState != NULL) {
        nfa->lastState->next = s;
    } else {
        nfa->states = s;
    }
    nfa->lastState = s;
    nfa->liveStates++;
    v->liveStates++;
    v->work++;
    return s;
}

NfaState *NewFlaggedState(Nfa *nfa, int flag)
{
    NfaState *s = NewState(nfa);
    if (s != NULL) {
        s->flag = flag;
    }
    return s;
}

void DropState(Nfa *nfa, NfaState *s)
{
    // FreeArc unlinks an arc at both ends, so a loop from the state to itself is gone after this
    // first pass and is not freed twice.
    while (s->ins != NULL) {
        FreeArc(nfa, s->ins);
    }
    while (s->outs != NULL) {
        FreeArc(nfa, s->outs);
    }
    FreeState(nfa, s);
}

// Touches no arcs, so the state must have none left; DropState frees them first. The memory goes
// to the NFA's free list for NewState.
void FreeState(Nfa *nfa, NfaState *s)
{
    if (s->prev != NULL) {
        s->prev->next = s->next;
    } else {
        nfa->states = s->next;
    }
    if (s->next != NULL) {
        s->next->prev = s->prev;
    } else {
        nfa->lastState = s->prev;
    }
    s->number = -1;
    s->flag = 0;
    s->prev = NULL;
    s->next = nfa->freeStates;
    nfa->freeStates = s;
    nfa->liveStates--;
    nfa->v->liveStates--;
}

// Does nothing when an error is set, an end is NULL, a coloured arc has a negative colour or the
// same arc exists. Callers can therefore build in a row and test for errors once at the end.
void NewArc(Nfa *nfa, int type, int co, NfaState *from, NfaState *to)
{
    if (RegIsError(nfa->v) || from == NULL || to == NULL ||
        (IsColorType(type) && co < 0)) {
        return;
    }
    if (HashFind(nfa, type, co, from, to) != NULL) {
        return;
    }
    // Room in the table is made before the arc is taken, so a failure in either step leaves no arc
    // half linked.
    if (!HashReserve(nfa)) {
        RegSetError(nfa->v, REG_ESPACE);
        return;
    }
    NfaArc *a = AllocArc(nfa);
    if (a == NULL) {
        return;
    }
    a->type = type;
    a->co = co;
    a->from = from;
    a->to = to;
    a->outPrev = NULL;
    // New arcs go to the front of both chains, so a walk already under way over a state's arcs
    // does not meet the ones added meanwhile.
    a->outChain = from->outs;
    if (from->outs != NULL) {
        from->outs->outPrev = a;
    }
    from->outs = a;
    a->inPrev = NULL;
    a->inChain = to->ins;
    if (to->ins != NULL) {
        to->ins->inPrev = a;
    }
    to->ins = a;
    from->nOuts++;
    to->nIns++;
    a->colorChain = a->colorPrev = NULL;
    if (IsColorType(type) && nfa->parent == NULL) {
        ChainArc(nfa->cm, a);
    }
    nfa->hashFilled += HashPut(nfa->hash, nfa->hashCapacity, a);
    nfa->hashUsed++;
}

void FreeArc(Nfa *nfa, NfaArc *a)
{
    if (IsColorType(a->type) && nfa->parent == NULL) {
        UnchainArc(nfa->cm, a);
    }
    // Both this and the unlinking read the arc's fields, so they must come before the memset.
    HashRemove(nfa, a);
    NfaState *from = a->from;
    NfaState *to = a->to;
    if (a->outPrev != NULL) {
        a->outPrev->outChain = a->outChain;
    } else {
        from->outs = a->outChain;
    }
    if (a->outChain != NULL) {
        a->outChain->outPrev = a->outPrev;
    }
    if (a->inPrev != NULL) {
        a->inPrev->inChain = a->inChain;
    } else {
        to->ins = a->inChain;
    }
    if (a->inChain != NULL) {
        a->inChain->inPrev = a->inPrev;
    }
    from->nOuts--;
    to->nIns--;
    memset(a, 0, sizeof(*a));
    a->outChain = nfa->freeArcs;
    nfa->freeArcs = a;
    nfa->v->liveArcs--;
}

// The arc may be gone on return: it is freed when an equal arc of the new colour exists or memory
// runs out. co must differ from the present colour, or the lookup would find the arc itself.
void RecolorArc(Nfa *nfa, NfaArc *a, RegColor co)
{
    if (HashFind(nfa, a->type, co, a->from, a->to) != NULL) {
        FreeArc(nfa, a);
        return;
    }
    if (!HashReserve(nfa)) {
        RegSetError(nfa->v, REG_ESPACE);
        FreeArc(nfa, a);
        return;
    }
    bool chained = IsColorType(a->type) && nfa->parent == NULL;
    // The entry is found by the old colour, so it has to be removed before co changes and stored
    // again afterwards.
    HashRemove(nfa, a);
    if (chained) {
        UnchainArc(nfa->cm, a);
    }
    a->co = co;
    if (chained) {
        ChainArc(nfa->cm, a);
    }
    nfa->hashFilled += HashPut(nfa->hash, nfa->hashCapacity, a);
    nfa->hashUsed++;
}

NfaArc *FindArc(NfaState *s, int type, int co)
{
    for (NfaArc *a = s->outs; a != NULL; a = a->outChain) {
        if (a->type == type && a->co == co) {
            return a;
        }
    }
    return NULL;
}

void CopyArc(Nfa *nfa, NfaArc *a, NfaState *from, NfaState *to)
{
    NewArc(nfa, a->type, a->co, from, to);
}

// Copies each arc and then frees the old one; an arc that newState already has simply merges. The
// two states must differ, or the copy would find the arc itself and the free would lose it.
void MoveIns(Nfa *nfa, NfaState *oldState, NfaState *newState)
{
    while (oldState->ins != NULL && !RegIsError(nfa->v)) {
        NfaArc *a = oldState->ins;
        CopyArc(nfa, a, a->from, newState);
        FreeArc(nfa, a);
    }
}

void CopyIns(Nfa *nfa, NfaState *oldState, NfaState *newState)
{
    for (NfaArc *a = oldState->ins; a != NULL && !RegIsError(nfa->v);
         a = a->inChain) {
        CopyArc(nfa, a, a->from, newState);
    }
}

void MoveOuts(Nfa *nfa, NfaState *oldState, NfaState *newState)
{
    while (oldState->outs != NULL && !RegIsError(nfa->v)) {
        NfaArc *a = oldState->outs;
        CopyArc(nfa, a, newState, a->to);
        FreeArc(nfa, a);
    }
}

void CopyOuts(Nfa *nfa, NfaState *oldState, NfaState *newState)
{
    for (NfaArc *a = oldState->outs; a != NULL && !RegIsError(nfa->v);
         a = a->outChain) {
        CopyArc(nfa, a, newState, a->to);
    }
}

void CopyOutsAsType(Nfa *nfa, NfaState *oldState, NfaState *src,
                    NfaState *dst, int type)
{
    for (NfaArc *a = oldState->outs; a != NULL && !RegIsError(nfa->v);
         a = a->outChain) {
        // Each arc's own target and type are ignored: all copies run from src to dst. Two arcs of
        // colour 3 to different states therefore become a single arc.
        NewArc(nfa, type, a->co, src, dst);
    }
}

void DeleteSubNfa(Nfa *nfa, NfaState *lp, NfaState *rp)
{
    if (lp == rp) {
        return;
    }
    /* Collect the states reachable from lp short of rp, breadth first;
     * the list of visited states is the work queue itself. */
    rp->tmp = rp;
    lp->tmp = lp;
    lp->work = NULL;
    NfaState *tail = lp;
    for (NfaState *s = lp; s != NULL; s = s->work) {
        for (NfaArc *a = s->outs; a != NULL; a = a->outChain) {
            NfaState *t = a->to;
            if (t->tmp == NULL) {
                t->tmp = t;
                t->work = NULL;
                tail->work = t;
                tail = t;
            }
        }
    }
    // All outgoing arcs go before any state is judged, so states that pointed at each other in a
    // cycle no longer hold one another.
    for (NfaState *s = lp; s != NULL; s = s->work) {
        while (s->outs != NULL) {
            FreeArc(nfa, s->outs);
        }
    }
    NfaState *s = lp;
    while (s != NULL) {
        NfaState *next = s->work;
        s->tmp = NULL;
        s->work = NULL;
        // lp stays for the caller, as do flagged states and those that an arc from outside the
        // piece still enters.
        if (s != lp && s->nIns == 0 && s->flag == 0) {
            FreeState(nfa, s);
        }
        s = next;
    }
    rp->tmp = NULL;
}

// Copies what lies between start and stop so that it runs from src to dst. Arcs leaving stop are
// not copied, because stop never enters the queue.
void CopySubNfa(Nfa *nfa, NfaState *start, NfaState *stop, NfaState *src,
                NfaState *dst)
{
    if (start == stop) {
        EmptyArc(nfa, src, dst);
        return;
    }
    /* tmp holds each visited state's twin; stop's twin is dst. */
    stop->tmp = dst;
    start->tmp = src;
    start->work = NULL;
    NfaState *tail = start;
    for (NfaState *s = start; s != NULL && !RegIsError(nfa->v); s = s->work) {
        for (NfaArc *a = s->outs; a != NULL; a = a->outChain) {
            NfaState *t = a->to;
            // A state gets its twin when first reached; later arcs to it use the same twin, which
            // keeps loops and joins. For start -> A -> A -> stop, one new state with its own loop
            // is made.
            if (t->tmp == NULL) {
                NfaState *twin = NewState(nfa);
                if (twin == NULL) {
                    break;
                }
                t->tmp = twin;
                t->work = NULL;
                tail->work = t;
                tail = t;
            }
            NewArc(nfa, a->type, a->co, s->tmp, t->tmp);
        }
    }
    // Runs after an error too, since marks left in tmp would make the next traversal skip these
    // states.
    NfaState *s = start;
    while (s != NULL) {
        NfaState *next = s->work;
        s->tmp = NULL;
        s->work = NULL;
        s = next;
    }
    stop->tmp = NULL;
}

// A sub-NFA takes its parent's pseudocolours, so the parent's have to be set first. Only the main
// NFA makes new ones.
void SetPseudoColors(Nfa *nfa)
{
    if (nfa->parent != NULL) {
        nfa->bos[0] = nfa->parent->bos[0];
        nfa->bos[1] = nfa->parent->bos[1];
        nfa->eos[0] = nfa->parent->eos[0];
        nfa->eos[1] = nfa->parent->eos[1];
        return;
    }
    nfa->bos[0] = NewPseudoColor(nfa->cm);
    nfa->bos[1] = NewPseudoColor(nfa->cm);
    nfa->eos[0] = NewPseudoColor(nfa->cm);
    nfa->eos[1] = NewPseudoColor(nfa->cm);
}

void DumpNfa(Nfa *nfa, FILE *f)
{
    if (f == NULL) {
        return;
    }
    fprintf(f, "pre %d, post %d", nfa->pre->number, nfa->post->number);
    if (nfa->bos[0] != COLORLESS) {
        fprintf(f, ", bos [%d,%d]", nfa->bos[0], nfa->bos[1]);
    }
    if (nfa->eos[0] != COLORLESS) {
        fprintf(f, ", eos [%d,%d]", nfa->eos[0], nfa->eos[1]);
    }
    fprintf(f, "\n");
    for (NfaState *s = nfa->states; s != NULL; s = s->next) {
        // A "T" shows that tmp is still set, which outside a traversal means marks were left
        // behind. Next comes the flag, or "." without one: a fresh pre state prints as "1>".
        fprintf(f, "%d%s%c", s->number, s->tmp != NULL ? "T" : "",
                s->flag != 0 ? s->flag : '.');
        if (s->prev != NULL && s->prev->next != s) {
            fprintf(f, "\tBAD prev");
        }
        int n = 0;
        for (NfaArc *a = s->outs; a != NULL; a = a->outChain) {
            // Starts a new line before every fifth arc, beginning with the first.
            fprintf(f, "%s", n % 5 == 0 ? "\n\t" : ", ");
            switch (a->type) {
            case ARC_PLAIN:
            case ARC_AHEAD:
            case ARC_BEHIND:
                fprintf(f, "%c[%d]", a->type, a->co);
                break;
            case ARC_BOS:
            case ARC_EOS:
            case ARC_LACON:
                fprintf(f, "%c%d", a->type, a->co);
                break;
            default:
                fprintf(f, "%c", a->type);
                break;
            }
            fprintf(f, "->%d", a->to->number);
            n++;
        }
        fprintf(f, "\n");
    }
    fflush(f);
}

}  // namespace zolregex
