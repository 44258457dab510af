/*
 * regopt.cpp --
 *
 *	Optimisation of an NFA before matching: pruning of states that lead
 *	nowhere, removal of empty arcs, pulling of beginning and lookbehind
 *	constraints back to the start and pushing of end and lookahead
 *	constraints forward to the end (where they become conditions on the
 *	characters around the match), and the analysis that tells an
 *	impossible pattern or one that can match the empty string.  Then the
 *	NFA is packed into the compact read-only form the lazy DFA runs.
 */

#include <algorithm>
#include <cstring>

#include "regex/reginternal.h"

namespace zolregex {

namespace {

/* The live states of an NFA, for passes that edit it as they go.  States
 * freed during the pass are recognised by their number (-1). */
struct Snapshot {
    NfaState **states;
    int count;
};

bool TakeSnapshot(Nfa *nfa, Snapshot *snap)
{
    snap->count = 0;
    snap->states = static_cast<NfaState **>(
        RegAlloc(sizeof(NfaState *) * (static_cast<size_t>(nfa->liveStates) + 1)));
    if (snap->states == NULL) {
        RegSetError(nfa->v, REG_ESPACE);
        return false;
    }
    for (NfaState *s = nfa->states; s != NULL; s = s->next) {
        snap->states[snap->count++] = s;
    }
    return true;
}

/* Static marks for PruneNfa. */
NfaState forwardMark;
NfaState bothMark;

void RemoveEmptyArc(Nfa *nfa, NfaArc *a)
{
    NfaState *src = a->from;
    NfaState *dst = a->to;
    if (src == dst) {
        FreeArc(nfa, a);
        return;
    }
    bool onSrc = !(src->nOuts > dst->nIns ||
                   (src->nOuts == dst->nIns && src->nIns > dst->nOuts));
    FreeArc(nfa, a);
    if (onSrc) {
        if (src->nOuts == 0 && src->flag == 0) {
            MoveIns(nfa, src, dst);
            DropState(nfa, src);
        } else {
            CopyIns(nfa, src, dst);
        }
    } else {
        if (dst->nIns == 0 && dst->flag == 0) {
            MoveOuts(nfa, dst, src);
            DropState(nfa, dst);
        } else {
            CopyOuts(nfa, dst, src);
        }
    }
}

bool IsNonConsuming(int type)
{
    return type == ARC_EMPTY || type == ARC_BOS || type == ARC_EOS ||
           type == ARC_AHEAD || type == ARC_BEHIND || type == ARC_LACON;
}

/*
 * The strongly connected components of the graph of empty arcs (or of all
 * arcs that consume nothing), found without recursion.  Numbers the live
 * states 0..n-1 and answers, per state number, the number of the state
 * that represents its component, with the states by number; NULL (and
 * REG_ESPACE) when memory ran out.  The caller frees both arrays.
 */
int *Components(Nfa *nfa, bool emptyOnly, NfaState ***byNumberPtr, int *countPtr)
{
    int n = 0;
    for (NfaState *s = nfa->states; s != NULL; s = s->next) {
        s->number = n++;
    }
    nfa->nextNumber = n;
    size_t count = static_cast<size_t>(n) + 1;
    NfaState **byNumber = static_cast<NfaState **>(RegAlloc(sizeof(NfaState *) * count));
    int *rep = static_cast<int *>(RegAlloc(sizeof(int) * count));
    int *index = static_cast<int *>(RegAlloc(sizeof(int) * count));
    int *low = static_cast<int *>(RegAlloc(sizeof(int) * count));
    int *stack = static_cast<int *>(RegAlloc(sizeof(int) * count));
    int *calls = static_cast<int *>(RegAlloc(sizeof(int) * count));
    NfaArc **cursor = static_cast<NfaArc **>(RegAlloc(sizeof(NfaArc *) * count));
    unsigned char *onStack = static_cast<unsigned char *>(RegAlloc(count));
    bool ok = byNumber != NULL && rep != NULL && index != NULL && low != NULL &&
              stack != NULL && calls != NULL && cursor != NULL && onStack != NULL;
    if (ok) {
        for (NfaState *s = nfa->states; s != NULL; s = s->next) {
            byNumber[s->number] = s;
            index[s->number] = -1;
            rep[s->number] = s->number;
            onStack[s->number] = 0;
        }
        int counter = 0;
        int depth = 0;
        int sp = 0;
        for (int root = 0; root < n; root++) {
            if (index[root] != -1) {
                continue;
            }
            index[root] = low[root] = counter++;
            stack[sp++] = root;
            onStack[root] = 1;
            cursor[root] = byNumber[root]->outs;
            calls[depth++] = root;
            while (depth > 0) {
                int v = calls[depth - 1];
                NfaArc *a = cursor[v];
                while (a != NULL &&
                       !(emptyOnly ? a->type == ARC_EMPTY : IsNonConsuming(a->type))) {
                    a = a->outChain;
                }
                if (a != NULL) {
                    cursor[v] = a->outChain;
                    int w = a->to->number;
                    if (index[w] == -1) {
                        index[w] = low[w] = counter++;
                        stack[sp++] = w;
                        onStack[w] = 1;
                        cursor[w] = byNumber[w]->outs;
                        calls[depth++] = w;
                    } else if (onStack[w] && index[w] < low[v]) {
                        low[v] = index[w];
                    }
                    continue;
                }
                depth--;
                if (low[v] == index[v]) {
                    int w;
                    do {
                        w = stack[--sp];
                        onStack[w] = 0;
                        rep[w] = v;
                    } while (w != v);
                }
                if (depth > 0) {
                    int u = calls[depth - 1];
                    if (low[v] < low[u]) {
                        low[u] = low[v];
                    }
                }
            }
        }
    }
    RegFree(index);
    RegFree(low);
    RegFree(stack);
    RegFree(calls);
    RegFree(cursor);
    RegFree(onStack);
    if (!ok) {
        RegFree(byNumber);
        RegFree(rep);
        RegSetError(nfa->v, REG_ESPACE);
        return NULL;
    }
    *byNumberPtr = byNumber;
    *countPtr = n;
    return rep;
}

/* Frees the arcs from a state to itself that consume nothing: they lead
 * nowhere new. */
void DropNonConsumingLoops(Nfa *nfa, NfaState *s)
{
    NfaArc *next;
    for (NfaArc *a = s->outs; a != NULL; a = next) {
        next = a->outChain;
        if (a->to == s && IsNonConsuming(a->type)) {
            FreeArc(nfa, a);
        }
    }
}

/*
 * Empty arcs that form a cycle make their states equivalent.  Removing
 * such arcs one at a time would copy arcs around the cycle for ever, so
 * each cycle is first merged into one state.  What remains is free of
 * empty cycles, and the removal then comes to an end.
 */
void MergeEmptyCycles(Nfa *nfa)
{
    NfaState **byNumber;
    int n;
    int *rep = Components(nfa, true, &byNumber, &n);
    if (rep == NULL) {
        return;
    }
    for (int i = 0; i < n && !RegIsError(nfa->v); i++) {
        if (rep[i] != i) {
            NfaState *s = byNumber[i];
            NfaState *r = byNumber[rep[i]];
            MoveIns(nfa, s, r);
            MoveOuts(nfa, s, r);
            if (s->flag == 0) {
                DropState(nfa, s);
            }
        }
    }
    for (NfaState *s = nfa->states; s != NULL; s = s->next) {
        NfaArc *next;
        for (NfaArc *a = s->outs; a != NULL; a = next) {
            next = a->outChain;
            if (a->type == ARC_EMPTY && a->to == s) {
                FreeArc(nfa, a);
            }
        }
    }
    RegFree(rep);
    RegFree(byNumber);
}

/* Limits of the unrolling of cycles of constraint arcs. */
const int MAX_CONSTRAINT_CYCLE = 64;
const int MAX_CYCLE_COPIES = 20000;

struct CycleArc {
    int type;
    int co;
    int from;            /* member index */
    int to;              /* member index, or -1 for an arc leaving */
    NfaState *target;    /* for an arc leaving: its target */
};

struct CopyNode {
    uint64_t mask;
    int member;
    NfaState *state;
};

/* Growable arrays of plain records, failing softly. */
template <typename T> bool Append(T *&items, int &count, int &room, const T &item)
{
    if (count == room) {
        int grown = room == 0 ? 16 : room * 2;
        T *bigger = static_cast<T *>(RegRealloc(items, sizeof(T) * static_cast<size_t>(grown)));
        if (bigger == NULL) {
            return false;
        }
        items = bigger;
        room = grown;
    }
    items[count++] = item;
    return true;
}

/*
 * Unrolls one cycle of constraint arcs.  Since constraints look only at
 * the current position, a path around such a cycle is never needed: each
 * member is copied once per set of members visited on the way to it (a
 * path visits each at most once), which leaves no cycle.  The member
 * itself stands for the set holding only itself.
 */
void UnrollComponent(Nfa *nfa, NfaState **members, int k)
{
    CycleArc *arcs = NULL;
    int nArcs = 0;
    int arcRoom = 0;
    CopyNode *nodes = NULL;
    int nNodes = 0;
    int nodeRoom = 0;
    bool ok = true;

    for (int i = 0; i < k && ok; i++) {
        for (NfaArc *a = members[i]->outs; a != NULL && ok; a = a->outChain) {
            int j = -1;
            if (IsNonConsuming(a->type)) {
                for (int m = 0; m < k; m++) {
                    if (a->to == members[m]) {
                        j = m;
                        break;
                    }
                }
            }
            ok = Append(arcs, nArcs, arcRoom, CycleArc{a->type, a->co, i, j, a->to});
        }
    }
    /* The arcs inside the component go; copies will stand for them. */
    for (int c = 0; c < nArcs && ok; c++) {
        if (arcs[c].to < 0) {
            continue;
        }
        NfaState *from = members[arcs[c].from];
        for (NfaArc *a = from->outs; a != NULL; a = a->outChain) {
            if (a->type == arcs[c].type && a->co == arcs[c].co && a->to == arcs[c].target) {
                FreeArc(nfa, a);
                break;
            }
        }
    }
    for (int i = 0; i < k && ok; i++) {
        ok = Append(nodes, nNodes, nodeRoom, CopyNode{uint64_t(1) << i, i, members[i]});
    }
    /* Breadth first over (member, visited set); the list is the queue. */
    for (int n = 0; n < nNodes && ok && !RegIsError(nfa->v); n++) {
        CopyNode node = nodes[n];
        for (int c = 0; c < nArcs && ok; c++) {
            const CycleArc &ca = arcs[c];
            if (ca.from != node.member || ca.to < 0 ||
                (node.mask & (uint64_t(1) << ca.to))) {
                continue;
            }
            uint64_t mask = node.mask | (uint64_t(1) << ca.to);
            NfaState *target = NULL;
            for (int m = k; m < nNodes; m++) {
                if (nodes[m].mask == mask && nodes[m].member == ca.to) {
                    target = nodes[m].state;
                    break;
                }
            }
            if (target == NULL) {
                if (nNodes - k >= MAX_CYCLE_COPIES) {
                    RegSetError(nfa->v, REG_ESPACE);
                    break;
                }
                target = NewState(nfa);
                if (target == NULL) {
                    break;
                }
                for (int e = 0; e < nArcs; e++) {
                    if (arcs[e].from == ca.to && arcs[e].to < 0) {
                        NewArc(nfa, arcs[e].type, arcs[e].co, target, arcs[e].target);
                    }
                }
                ok = Append(nodes, nNodes, nodeRoom, CopyNode{mask, ca.to, target});
            }
            NewArc(nfa, ca.type, ca.co, node.state, target);
        }
    }
    if (!ok) {
        RegSetError(nfa->v, REG_ESPACE);
    }
    RegFree(arcs);
    RegFree(nodes);
}

void BreakConstraintCycles(Nfa *nfa)
{
    for (NfaState *s = nfa->states; s != NULL; s = s->next) {
        DropNonConsumingLoops(nfa, s);
    }
    NfaState **byNumber;
    int n;
    int *rep = Components(nfa, false, &byNumber, &n);
    if (rep == NULL) {
        return;
    }
    /* Chain the members of each component behind its representative. */
    int *size = static_cast<int *>(RegAlloc(sizeof(int) * (static_cast<size_t>(n) + 1)));
    int *chain = static_cast<int *>(RegAlloc(sizeof(int) * (static_cast<size_t>(n) + 1)));
    if (size == NULL || chain == NULL) {
        RegSetError(nfa->v, REG_ESPACE);
    } else {
        for (int i = 0; i < n; i++) {
            size[i] = 0;
            chain[i] = -1;
        }
        for (int i = 0; i < n; i++) {
            size[rep[i]]++;
            if (i != rep[i]) {
                chain[i] = chain[rep[i]];
                chain[rep[i]] = i;
            }
        }
        NfaState *members[MAX_CONSTRAINT_CYCLE];
        for (int r = 0; r < n && !RegIsError(nfa->v); r++) {
            if (rep[r] != r || size[r] < 2) {
                continue;
            }
            if (size[r] > MAX_CONSTRAINT_CYCLE) {
                RegSetError(nfa->v, REG_ESPACE);
                break;
            }
            int k = 0;
            for (int i = r; i >= 0; i = chain[i]) {
                members[k++] = byNumber[i];
            }
            UnrollComponent(nfa, members, k);
        }
    }
    RegFree(size);
    RegFree(chain);
    RegFree(rep);
    RegFree(byNumber);
}

void RemoveEmptyArcs(Nfa *nfa)
{
    MergeEmptyCycles(nfa);
    bool changed;
    do {
        changed = false;
        Snapshot snap;
        if (!TakeSnapshot(nfa, &snap)) {
            return;
        }
        for (int i = 0; i < snap.count && !RegIsError(nfa->v); i++) {
            /* Removing an arc never frees the state's other out-arcs (only
             * the state itself, when it is merged away); arcs it adds go
             * to the front and are seen by the next pass. */
            NfaState *s = snap.states[i];
            NfaArc *next;
            for (NfaArc *a = s->number >= 0 ? s->outs : NULL;
                 a != NULL && !RegIsError(nfa->v); a = next) {
                next = a->outChain;
                if (a->type != ARC_EMPTY) {
                    continue;
                }
                RemoveEmptyArc(nfa, a);
                changed = true;
                if (s->number < 0) {
                    break;
                }
            }
        }
        RegFree(snap.states);
    } while (changed && !RegIsError(nfa->v));
}

enum { INCOMPATIBLE = 1, SATISFIED = 2, COMPATIBLE = 3 };

int CombineConstraint(const NfaArc *con, const NfaArc *a)
{
    int same = a->co == con->co ? SATISFIED : INCOMPATIBLE;
    switch (con->type) {
    case ARC_BOS:
        switch (a->type) {
        case ARC_BOS:
            return same;
        case ARC_EOS:
        case ARC_AHEAD:
        case ARC_LACON:
            return COMPATIBLE;
        default:
            return INCOMPATIBLE;
        }
    case ARC_EOS:
        switch (a->type) {
        case ARC_EOS:
            return same;
        case ARC_BOS:
        case ARC_BEHIND:
        case ARC_LACON:
            return COMPATIBLE;
        default:
            return INCOMPATIBLE;
        }
    case ARC_AHEAD:
        switch (a->type) {
        case ARC_PLAIN:
        case ARC_AHEAD:
            return same;
        case ARC_BOS:
        case ARC_BEHIND:
        case ARC_LACON:
            return COMPATIBLE;
        default:
            return INCOMPATIBLE;
        }
    case ARC_BEHIND:
        switch (a->type) {
        case ARC_PLAIN:
        case ARC_BEHIND:
            return same;
        case ARC_EOS:
        case ARC_AHEAD:
        case ARC_LACON:
            return COMPATIBLE;
        default:
            return INCOMPATIBLE;
        }
    }
    return INCOMPATIBLE;
}

/* Moves a beginning or lookbehind constraint back over the arcs that
 * enter its source.  Answers whether anything changed. */
bool PullConstraint(Nfa *nfa, NfaArc *con)
{
    NfaState *src = con->from;
    NfaState *dst = con->to;
    if (src == dst) {
        FreeArc(nfa, con);
        return true;
    }
    if (src->flag != 0) {
        return false;
    }
    if (src->nIns == 0) {
        FreeArc(nfa, con);
        return true;
    }
    if (src->nOuts > 1) {
        NfaState *s = NewState(nfa);
        if (s == NULL) {
            return false;
        }
        CopyIns(nfa, src, s);
        CopyArc(nfa, con, s, dst);
        FreeArc(nfa, con);
        if (RegIsError(nfa->v)) {
            return false;
        }
        src = s;
        con = s->outs;
    }
    NfaArc *next;
    for (NfaArc *a = src->ins; a != NULL && !RegIsError(nfa->v); a = next) {
        next = a->inChain;
        switch (CombineConstraint(con, a)) {
        case INCOMPATIBLE:
            FreeArc(nfa, a);
            break;
        case SATISFIED:
            break;
        default: {
            NfaState *s = NewState(nfa);
            if (s == NULL) {
                return false;
            }
            CopyArc(nfa, a, s, dst);
            CopyArc(nfa, con, a->from, s);
            FreeArc(nfa, a);
            break;
        }
        }
    }
    MoveIns(nfa, src, dst);
    DropState(nfa, src);
    return true;
}

/* The mirror image for end and lookahead constraints. */
bool PushConstraint(Nfa *nfa, NfaArc *con)
{
    NfaState *src = con->from;
    NfaState *dst = con->to;
    if (src == dst) {
        FreeArc(nfa, con);
        return true;
    }
    if (dst->flag != 0) {
        return false;
    }
    if (dst->nOuts == 0) {
        FreeArc(nfa, con);
        return true;
    }
    if (dst->nIns > 1) {
        NfaState *s = NewState(nfa);
        if (s == NULL) {
            return false;
        }
        CopyOuts(nfa, dst, s);
        CopyArc(nfa, con, src, s);
        FreeArc(nfa, con);
        if (RegIsError(nfa->v)) {
            return false;
        }
        dst = s;
        con = s->ins;
    }
    NfaArc *next;
    for (NfaArc *a = dst->outs; a != NULL && !RegIsError(nfa->v); a = next) {
        next = a->outChain;
        switch (CombineConstraint(con, a)) {
        case INCOMPATIBLE:
            FreeArc(nfa, a);
            break;
        case SATISFIED:
            break;
        default: {
            NfaState *s = NewState(nfa);
            if (s == NULL) {
                return false;
            }
            CopyArc(nfa, a, src, s);
            CopyArc(nfa, con, s, a->to);
            FreeArc(nfa, a);
            break;
        }
        }
    }
    MoveOuts(nfa, dst, src);
    DropState(nfa, dst);
    return true;
}

/* Moves every constraint of the given kinds until none moves.  Chains of
 * constraints that feed each other could move forever; a budget in
 * proportion to the automaton stops that with REG_ESPACE. */
void MoveConstraints(Nfa *nfa, bool pull)
{
    long budget = 100L * (nfa->liveStates + nfa->v->liveArcs) + 100000L;
    bool changed;
    do {
        changed = false;
        Snapshot snap;
        if (!TakeSnapshot(nfa, &snap)) {
            return;
        }
        for (int i = 0; i < snap.count && !RegIsError(nfa->v); i++) {
            NfaState *s = snap.states[i];
            NfaArc *next;
            for (NfaArc *a = pull ? s->outs : s->ins;
                 a != NULL && !RegIsError(nfa->v); a = next) {
                next = pull ? a->outChain : a->inChain;
                bool moved;
                if (pull && (a->type == ARC_BOS || a->type == ARC_BEHIND)) {
                    moved = PullConstraint(nfa, a);
                } else if (!pull && (a->type == ARC_EOS || a->type == ARC_AHEAD)) {
                    moved = PushConstraint(nfa, a);
                } else {
                    continue;
                }
                if (!moved) {
                    continue;
                }
                changed = true;
                if (--budget < 0) {
                    RegSetError(nfa->v, REG_ESPACE);
                    break;
                }
                if (s->number < 0) {
                    break;
                }
                next = pull ? s->outs : s->ins;
            }
        }
        RegFree(snap.states);
    } while (changed && !RegIsError(nfa->v));
}

void PullConstraints(Nfa *nfa)
{
    MoveConstraints(nfa, true);
    /* What is left at pre is a condition on the character before the
     * match: the beginning pseudocolours. */
    NfaArc *next;
    for (NfaArc *a = nfa->pre->outs; a != NULL && !RegIsError(nfa->v); a = next) {
        next = a->outChain;
        if (a->type == ARC_BOS) {
            NewArc(nfa, ARC_PLAIN, nfa->bos[a->co], a->from, a->to);
            FreeArc(nfa, a);
        }
    }
}

void PushConstraints(Nfa *nfa)
{
    MoveConstraints(nfa, false);
    NfaArc *next;
    for (NfaArc *a = nfa->post->ins; a != NULL && !RegIsError(nfa->v); a = next) {
        next = a->inChain;
        if (a->type == ARC_EOS) {
            NewArc(nfa, ARC_PLAIN, nfa->eos[a->co], a->from, a->to);
            FreeArc(nfa, a);
        }
    }
}

int Analyze(Nfa *nfa)
{
    if (nfa->pre->outs == NULL) {
        return REG_UIMPOSSIBLE;
    }
    for (NfaArc *a = nfa->pre->outs; a != NULL; a = a->outChain) {
        for (NfaArc *b = a->to->outs; b != NULL; b = b->outChain) {
            if (b->to == nfa->post) {
                return REG_UEMPTYMATCH;
            }
        }
    }
    return 0;
}

void Banner(FILE *debug, const char *text, Nfa *nfa)
{
    if (debug != NULL) {
        fprintf(debug, "%s", text);
        DumpNfa(nfa, debug);
    }
}

}  // namespace

void PruneNfa(Nfa *nfa)
{
    /* Forward from pre. */
    NfaState *pre = nfa->pre;
    pre->tmp = &forwardMark;
    pre->work = NULL;
    NfaState *tail = pre;
    for (NfaState *s = pre; s != NULL; s = s->work) {
        for (NfaArc *a = s->outs; a != NULL; a = a->outChain) {
            NfaState *t = a->to;
            if (t->tmp == NULL) {
                t->tmp = &forwardMark;
                t->work = NULL;
                tail->work = t;
                tail = t;
            }
        }
    }
    /* Backward from post, among the states reached forward. */
    NfaState *post = nfa->post;
    post->tmp = &bothMark;
    post->work = NULL;
    NfaState *queue = post;
    tail = post;
    for (NfaState *s = queue; s != NULL; s = s->work) {
        for (NfaArc *a = s->ins; a != NULL; a = a->inChain) {
            NfaState *f = a->from;
            if (f->tmp == &forwardMark) {
                f->tmp = &bothMark;
                f->work = NULL;
                tail->work = f;
                tail = f;
            }
        }
    }
    NfaState *next;
    for (NfaState *s = nfa->states; s != NULL; s = next) {
        next = s->next;
        if (s->tmp != &bothMark && s->flag == 0) {
            DropState(nfa, s);
        }
    }
    int n = 0;
    for (NfaState *s = nfa->states; s != NULL; s = s->next) {
        s->tmp = NULL;
        s->work = NULL;
        s->number = n++;
    }
    nfa->nextNumber = n;
}

int OptimizeNfa(Nfa *nfa, FILE *debug)
{
    Banner(debug, "\ninitial cleanup:\n", nfa);
    PruneNfa(nfa);
    Banner(debug, "\nempties:\n", nfa);
    RemoveEmptyArcs(nfa);
    Banner(debug, "\nconstraints:\n", nfa);
    BreakConstraintCycles(nfa);
    PullConstraints(nfa);
    PushConstraints(nfa);
    Banner(debug, "\nfinal cleanup:\n", nfa);
    PruneNfa(nfa);
    if (RegIsError(nfa->v)) {
        return 0;
    }
    Banner(debug, "", nfa);
    return Analyze(nfa);
}

void BuildCompactNfa(Nfa *nfa, CompactNfa *out)
{
    RegexCompileState *v = nfa->v;
    memset(out, 0, sizeof(*out));
    if (RegIsError(v)) {
        return;
    }
    long nstates = 0;
    long narcs = 0;
    for (NfaState *s = nfa->states; s != NULL; s = s->next) {
        s->number = static_cast<int>(nstates++);
        narcs += s->nOuts + 2;
    }
    v->compactEntries += nstates + narcs;
    if (v->compactEntries > REG_MAX_COMPACT) {
        RegSetError(v, REG_ESPACE);
        return;
    }
    CompactArc **states = static_cast<CompactArc **>(
        RegAlloc(sizeof(CompactArc *) * static_cast<size_t>(nstates)));
    CompactArc *arcs = static_cast<CompactArc *>(
        RegAlloc(sizeof(CompactArc) * static_cast<size_t>(narcs)));
    if (states == NULL || arcs == NULL) {
        RegFree(states);
        RegFree(arcs);
        RegSetError(v, REG_ESPACE);
        return;
    }
    int ncolors = MaxColor(nfa->cm) + 1;
    out->ncolors = ncolors;
    out->flags = 0;
    out->pre = nfa->pre->number;
    out->post = nfa->post->number;
    out->bos[0] = nfa->bos[0];
    out->bos[1] = nfa->bos[1];
    out->eos[0] = nfa->eos[0];
    out->eos[1] = nfa->eos[1];

    long k = 0;
    int i = 0;
    for (NfaState *s = nfa->states; s != NULL; s = s->next, i++) {
        states[i] = &arcs[k];
        arcs[k].co = 0;
        arcs[k].to = 0;
        k++;
        long first = k;
        for (NfaArc *a = s->outs; a != NULL; a = a->outChain) {
            if (a->type == ARC_PLAIN) {
                arcs[k].co = a->co;
                arcs[k].to = a->to->number;
                k++;
            } else if (a->type == ARC_LACON) {
                arcs[k].co = ncolors + a->co;
                arcs[k].to = a->to->number;
                k++;
                out->flags |= CNFA_HASLACONS;
            }
        }
        std::sort(arcs + first, arcs + k, [](const CompactArc &x, const CompactArc &y) {
            return x.co != y.co ? x.co < y.co : x.to < y.to;
        });
        arcs[k].co = -1;
        arcs[k].to = 0;
        k++;
    }
    /* No-progress states: pre and the states entered straight from it. */
    states[out->pre][0].co = 1;
    for (NfaArc *a = nfa->pre->outs; a != NULL; a = a->outChain) {
        states[a->to->number][0].co = 1;
    }
    out->states = states;
    out->arcs = arcs;
    out->nstates = static_cast<int>(nstates);
}

void FreeCompactNfa(CompactNfa *cnfa)
{
    if (cnfa == NULL) {
        return;
    }
    RegFree(cnfa->states);
    RegFree(cnfa->arcs);
    cnfa->states = NULL;
    cnfa->arcs = NULL;
    cnfa->nstates = 0;
}

}  // namespace zolregex
