/*
 * regcolor.cpp --
 *
 *	The colour map: every 16-bit character has a colour, a class of
 *	characters that the pattern never tells apart.  The map starts with
 *	one colour and splits colours as the parser adds characters and
 *	ranges; a pass of splitting ends with SettleColors.  The lookup is a
 *	two-level table of 256 x 256 entries whose level-1 blocks are either
 *	the shared fill block, a solid block owned by one colour, or a block
 *	private to one high byte (copied on first write).
 */

#include <cstring>

#include "regex/reginternal.h"

namespace zolregex {

namespace {

// Does nothing once the map has been detached from its compilation: ZolRegexCompile sets state to
// NULL before it returns.
void ColorError(ColorMap *cm, int e)
{
    if (cm->state != NULL) {
        RegSetError(cm->state, e);
    }
}

bool ColorErrorPending(const ColorMap *cm)
{
    return cm->state != NULL && RegIsError(cm->state);
}

// A solid block holds its owner's colour in every entry, so its first entry names the descriptor
// that owns it. The test compares addresses, not contents: a private block that happens to be
// filled with one colour still counts as private. A shared block must neither be written through
// level0 nor freed through it.
bool IsSharedBlock(const ColorMap *cm, const RegColor *block)
{
    return block == cm->fill || block == cm->descs[block[0]].block;
}

void ClearDesc(ColorDesc *cd)
{
    cd->charCount = 0;
    cd->sub = COLORLESS;
    cd->arcs = NULL;
    cd->flags = 0;
    cd->block = NULL;
    cd->pendingNext = COLORLESS;
}

// Takes a number from the free list first, then the next slot above max, and only then doubles the
// table (10, 20, 40 and so on, capped at REG_MAX_COLORS). Growing may move the descriptors, so a
// ColorDesc pointer taken before the call must not be used after it; callers here keep colour
// numbers and index again. The new colour owns no characters yet.
RegColor NewColor(ColorMap *cm)
{
    RegColor co;
    if (ColorErrorPending(cm)) {
        return COLORLESS;
    }
    // Zero can end the free list because FreeColor refuses colour 0. The list is linked through
    // sub, which ClearDesc resets below.
    if (cm->free != 0) {
        co = cm->free;
        cm->free = cm->descs[co].sub;
    } else if (cm->max < cm->descCapacity - 1) {
        co = static_cast<RegColor>(++cm->max);
    } else {
        /* Colour numbers are 16-bit: refuse to go beyond the limit rather
         * than wrap. */
        if (cm->descCapacity >= REG_MAX_COLORS) {
            ColorError(cm, REG_ESPACE);
            return COLORLESS;
        }
        int capacity = cm->descCapacity * 2;
        if (capacity > REG_MAX_COLORS) {
            capacity = REG_MAX_COLORS;
        }
        ColorDesc *descs;
        // The first table is an array inside the map, which cannot be passed to RegRealloc, so the
        // first growth allocates and copies.
        if (cm->descs == cm->inlineDescs) {
            descs = static_cast<ColorDesc *>(
                RegAlloc(sizeof(ColorDesc) * static_cast<size_t>(capacity)));
            if (descs != NULL) {
                memcpy(descs, cm->inlineDescs, sizeof(cm->inlineDescs));
            }
        } else {
            descs = static_cast<ColorDesc *>(RegRealloc(
                cm->descs, sizeof(ColorDesc) * static_cast<size_t>(capacity)));
        }
        if (descs == NULL) {
            ColorError(cm, REG_ESPACE);
            return COLORLESS;
        }
        cm->descs = descs;
        cm->descCapacity = capacity;
        co = static_cast<RegColor>(++cm->max);
    }
    ClearDesc(&cm->descs[co]);
    return co;
}

// Ignores colour 0, numbers out of range and colours already free. The caller must have moved the
// arcs and characters elsewhere, since the arc chain is simply forgotten and the solid block is
// released. SettleColors calls it only when charCount has dropped to zero.
void FreeColor(ColorMap *cm, RegColor co)
{
    if (co <= 0 || co > cm->max) {
        return;
    }
    ColorDesc *cd = &cm->descs[co];
    if (cd->flags & CD_FREE) {
        return;
    }
    cd->flags = CD_FREE;
    cd->arcs = NULL;
    if (cd->block != NULL) {
        RegFree(cd->block);
        cd->block = NULL;
    }
    if (co == cm->max) {
        // Shrinks max past all free colours at the top. With 4 already free and 3 in use, freeing
        // 5 takes max down to 3. Colour 4 must then leave the free list, or it could be handed out
        // both from there and again through ++max.
        while (cm->max > 0 && (cm->descs[cm->max].flags & CD_FREE)) {
            cm->max--;
        }
        /* Keep only the free colours that are still below max. */
        RegColor keep = 0;
        RegColor last = 0;
        for (RegColor f = cm->free; f != 0;) {
            RegColor next = cm->descs[f].sub;
            if (f < cm->max) {
                if (last == 0) {
                    keep = f;
                } else {
                    cm->descs[last].sub = f;
                }
                last = f;
            }
            f = next;
        }
        if (last != 0) {
            cm->descs[last].sub = 0;
        }
        cm->free = keep;
    } else {
        cd->sub = cm->free;
        cm->free = co;
    }
}

/* Stores a colour for one character, making its block private first. */
RegColor SetColor(ColorMap *cm, Zol_UniChar ch, RegColor co)
{
    // COLORLESS as input passes straight through, so a failed split can be handed on without a
    // separate test.
    if (ColorErrorPending(cm) || co == COLORLESS) {
        return COLORLESS;
    }
    // The high byte picks the block and the low byte the entry: 0x1234 is entry 0x34 of block
    // 0x12.
    RegColor *block = cm->level0[ch >> 8];
    // Writing into a shared block would recolour the same low byte under each high byte that
    // points to it.
    if (IsSharedBlock(cm, block)) {
        RegColor *copy = static_cast<RegColor *>(RegAlloc(sizeof(cm->fill)));
        if (copy == NULL) {
            ColorError(cm, REG_ESPACE);
            return COLORLESS;
        }
        memcpy(copy, block, sizeof(cm->fill));
        cm->level0[ch >> 8] = copy;
        block = copy;
    }
    RegColor previous = block[ch & 0xFF];
    block[ch & 0xFF] = co;
    return previous;
}

/* The colour's sub-colour, made when it has none.  A colour of one
 * character is its own sub-colour: there is nothing to split off. */
RegColor EnsureSubColor(ColorMap *cm, RegColor co)
{
    // A sub-colour is its own sub while the pass is open, so a character met twice in one pass is
    // found already moved and stays where it is.
    if (cm->descs[co].sub != COLORLESS) {
        return cm->descs[co].sub;
    }
    if (cm->descs[co].charCount == 1) {
        return co;
    }
    // From here on descriptors are reached by number, because NewColor may have moved the table.
    RegColor sco = NewColor(cm);
    if (sco == COLORLESS) {
        return COLORLESS;
    }
    // Opens the split: the parent points to the sub-colour, the sub-colour to itself, and the
    // parent joins the pending list that SettleColors works through.
    cm->descs[co].sub = sco;
    cm->descs[sco].sub = sco;
    cm->descs[co].pendingNext = cm->pending;
    cm->pending = co;
    return sco;
}

// Moves the 256 characters from start to their sub-colours and adds the arcs for them. The caller
// must pass a multiple of 256, since just the high byte of start is used.
void SplitBlock(RegexCompileState *v, int start, NfaState *lp, NfaState *rp)
{
    ColorMap *cm = v->cm;
    int high = start >> 8;
    RegColor *block = cm->level0[high];

    // A shared block has a single colour, so it is moved by changing one level0 pointer instead of
    // 256 entries. The solid block of the sub-colour is made on first need and reused for later
    // blocks in the same pass.
    if (IsSharedBlock(cm, block)) {
        RegColor co = block[0];
        RegColor sco = EnsureSubColor(cm, co);
        if (sco == COLORLESS) {
            return;
        }
        if (sco != co) {
            RegColor *solid = cm->descs[sco].block;
            if (solid == NULL) {
                solid = static_cast<RegColor *>(RegAlloc(sizeof(cm->fill)));
                if (solid == NULL) {
                    ColorError(cm, REG_ESPACE);
                    return;
                }
                for (int i = 0; i < 256; i++) {
                    solid[i] = sco;
                }
                cm->descs[sco].block = solid;
            }
            cm->level0[high] = solid;
            // charCount must stay equal to the number of characters mapped to the colour:
            // SettleColors recognises an emptied parent by it, and AddVectorArcs a fully covered
            // colour.
            cm->descs[co].charCount -= 256;
            cm->descs[sco].charCount += 256;
        }
        NewArc(v->nfa, ARC_PLAIN, sco, lp, rp);
        return;
    }

    /* A private block: move each run of equal colours to its sub-colour. */
    int i = 0;
    // A run ends where the colour changes, so a block coloured 3,3,3,7,3... takes three steps.
    // Both runs of colour 3 go to the same sub-colour, because the second finds the split already
    // open.
    while (i < 256 && !RegIsError(v)) {
        RegColor co = block[i];
        int j = i;
        while (j < 256 && block[j] == co) {
            j++;
        }
        RegColor sco = EnsureSubColor(cm, co);
        if (sco == COLORLESS) {
            return;
        }
        if (sco != co) {
            for (int k = i; k < j; k++) {
                block[k] = sco;
            }
            cm->descs[co].charCount -= j - i;
            cm->descs[sco].charCount += j - i;
        }
        NewArc(v->nfa, ARC_PLAIN, sco, lp, rp);
        i = j;
    }
}

}  // namespace

// Starts with colour 0 holding all 256 x 256 = 65536 characters and each high byte pointing to the
// fill block. No block is allocated until a character is split off.
void InitColorMap(RegexCompileState *v, ColorMap *cm)
{
    cm->magic = COLORMAP_MAGIC;
    cm->state = v;
    cm->descCapacity = 10;
    cm->max = 0;
    cm->free = 0;
    cm->descs = cm->inlineDescs;
    ClearDesc(&cm->descs[0]);
    cm->descs[0].charCount = 65536;
    for (int i = 0; i < 256; i++) {
        cm->level0[i] = cm->fill;
        cm->fill[i] = 0;
    }
    cm->pending = COLORLESS;
    cm->counts = NULL;
    cm->countsRoom = 0;
    cm->touched = NULL;
}

// Clears the pointers and the room as well, so that a second call finds nothing to free twice and
// the next AddVectorArcs allocates afresh.
void FreeColorScratch(ColorMap *cm)
{
    RegFree(cm->counts);
    RegFree(cm->touched);
    cm->counts = NULL;
    cm->touched = NULL;
    cm->countsRoom = 0;
}

// Private blocks go first and solid blocks second. IsSharedBlock recognises a solid block through
// its owner's block pointer; if those were cleared first, a solid block would look private and be
// freed again for each high byte using it.
void FreeColorMap(ColorMap *cm)
{
    cm->magic = 0;
    FreeColorScratch(cm);
    for (int i = 0; i < 256; i++) {
        RegColor *block = cm->level0[i];
        if (block != NULL && !IsSharedBlock(cm, block)) {
            RegFree(block);
        }
        cm->level0[i] = NULL;
    }
    for (int co = 0; co <= cm->max; co++) {
        ColorDesc *cd = &cm->descs[co];
        if (!(cd->flags & CD_FREE) && cd->block != NULL) {
            RegFree(cd->block);
            cd->block = NULL;
        }
    }
    if (cm->descs != cm->inlineDescs) {
        RegFree(cm->descs);
    }
    cm->descs = cm->inlineDescs;
}

// An error gives -1, so that a loop from 0 up to the result runs zero times.
int MaxColor(ColorMap *cm)
{
    return ColorErrorPending(cm) ? -1 : cm->max;
}

// Makes a colour that no character maps to. The count of 1 makes EnsureSubColor treat it as
// unsplittable, and CD_PSEUDO keeps it out of the arcs made for all colours or for a complement.
RegColor NewPseudoColor(ColorMap *cm)
{
    RegColor co = NewColor(cm);
    if (co != COLORLESS) {
        cm->descs[co].charCount = 1;
        cm->descs[co].flags = CD_PSEUDO;
    }
    return co;
}

// Splitting one character from colour 0 leaves 65535 there and gives the new colour 1. A later
// character of the same parent joins the same sub-colour until SettleColors closes the pass, so
// callers must settle once the atom is complete.
RegColor SplitChar(ColorMap *cm, Zol_UniChar ch)
{
    RegColor co = GetColor(cm, ch);
    RegColor sco = EnsureSubColor(cm, co);
    if (sco == COLORLESS) {
        return COLORLESS;
    }
    if (sco != co) {
        // The counts change only after the map has been written, so a failed copy of the block
        // leaves both as they were.
        if (SetColor(cm, ch, sco) == COLORLESS) {
            return COLORLESS;
        }
        cm->descs[co].charCount--;
        cm->descs[sco].charCount++;
    }
    return sco;
}

// Goes character by character to a block boundary, then in whole blocks, then character by
// character again. For 0x0130 to 0x0345 that is 0x0130-0x01FF singly, block 0x02 at once, and
// 0x0300-0x0345 singly.
void SplitRange(RegexCompileState *v, Zol_UniChar from, Zol_UniChar to,
                NfaState *lp, NfaState *rp)
{
    ColorMap *cm = v->cm;
    // The positions are int because a range may end at 0xFFFF: f then reaches 0x10000 and the loop
    // stops, where a 16-bit value would wrap to 0.
    int f = from;
    int t = to;
    while (f <= t && (f & 0xFF) != 0 && !RegIsError(v)) {
        NewArc(v->nfa, ARC_PLAIN, SplitChar(cm, static_cast<Zol_UniChar>(f)),
               lp, rp);
        f++;
    }
    while (f + 255 <= t && !RegIsError(v)) {
        SplitBlock(v, f, lp, rp);
        f += 256;
    }
    while (f <= t && !RegIsError(v)) {
        NewArc(v->nfa, ARC_PLAIN, SplitChar(cm, static_cast<Zol_UniChar>(f)),
               lp, rp);
        f++;
    }
}

namespace {

/* Counting characters of a set per colour, with the colours touched
 * remembered so that the counts can be cleared cheaply. */
struct ColorCounter {
    ColorMap *cm;
    int touched;

    void Add(RegColor co, int n)
    {
        // A zero count means the colour is new to this set, which is why the counts have to be all
        // zero before a counter starts.
        if (cm->counts[co] == 0) {
            cm->touched[touched++] = co;
        }
        cm->counts[co] += n;
    }
};

// Walks the range in the same three steps as SplitRange but leaves the map unchanged. A shared
// block adds 256 to one colour in a single step.
void CountRange(ColorCounter &counter, int f, int t)
{
    ColorMap *cm = counter.cm;
    while (f <= t && (f & 0xFF) != 0) {
        counter.Add(GetColor(cm, static_cast<Zol_UniChar>(f)), 1);
        f++;
    }
    while (f + 255 <= t) {
        RegColor *block = cm->level0[f >> 8];
        if (IsSharedBlock(cm, block)) {
            counter.Add(block[0], 256);
        } else {
            for (int i = 0; i < 256; i++) {
                counter.Add(block[i], 1);
            }
        }
        f += 256;
    }
    while (f <= t) {
        counter.Add(GetColor(cm, static_cast<Zol_UniChar>(f)), 1);
        f++;
    }
}

/* Marks kept colours in the counts (-1): a colour all of whose
 * characters are in the set need not be split, it takes the arc as it
 * is.  Without this, a set repeated many times (\w\w\w...) would move a
 * whole colour to a new one each time and recolour every earlier arc. */
inline bool Kept(const ColorMap *cm, RegColor co) { return cm->counts[co] == -1; }

/* Adds the arc for one character; `last` is the colour of the arc added
 * just before, which neighbouring characters usually share. */
void AddKeptOrSplit(RegexCompileState *v, Zol_UniChar ch, NfaState *lp, NfaState *rp,
                    RegColor &last)
{
    ColorMap *cm = v->cm;
    RegColor co = GetColor(cm, ch);
    // The lookup in counts relies on the set's members being distinct. An unprocessed character
    // still has the colour it had when counted, so its number fits the array; a character met
    // twice could already carry a newer colour with no entry there.
    if (!Kept(cm, co)) {
        co = SplitChar(cm, ch);
    }
    // Adding an arc for each letter of a kept colour would only repeat the same arc between the
    // same states.
    if (co != last) {
        NewArc(v->nfa, ARC_PLAIN, co, lp, rp);
        last = co;
    }
}

// Follows the steps of SplitRange, but colours marked as kept get an arc without any change to the
// map. In whole blocks there are three cases: shared and kept, private with mixed runs, and shared
// but to be split, which goes to SplitBlock.
void SplitRangeKeeping(RegexCompileState *v, int f, int t, NfaState *lp, NfaState *rp,
                       RegColor &last)
{
    ColorMap *cm = v->cm;
    while (f <= t && (f & 0xFF) != 0 && !RegIsError(v)) {
        AddKeptOrSplit(v, static_cast<Zol_UniChar>(f), lp, rp, last);
        f++;
    }
    while (f + 255 <= t && !RegIsError(v)) {
        RegColor *block = cm->level0[f >> 8];
        if (IsSharedBlock(cm, block) && Kept(cm, block[0])) {
            NewArc(v->nfa, ARC_PLAIN, block[0], lp, rp);
        } else if (!IsSharedBlock(cm, block)) {
            /* Runs of kept colours keep them; the rest are split. */
            int i = 0;
            while (i < 256 && !RegIsError(v)) {
                RegColor co = block[i];
                int j = i;
                while (j < 256 && block[j] == co) {
                    j++;
                }
                if (Kept(cm, co)) {
                    NewArc(v->nfa, ARC_PLAIN, co, lp, rp);
                } else {
                    RegColor sco = EnsureSubColor(cm, co);
                    if (sco == COLORLESS) {
                        return;
                    }
                    if (sco != co) {
                        for (int k = i; k < j; k++) {
                            block[k] = sco;
                        }
                        cm->descs[co].charCount -= j - i;
                        cm->descs[sco].charCount += j - i;
                    }
                    NewArc(v->nfa, ARC_PLAIN, sco, lp, rp);
                }
                i = j;
            }
        } else {
            SplitBlock(v, f, lp, rp);
        }
        f += 256;
    }
    while (f <= t && !RegIsError(v)) {
        AddKeptOrSplit(v, static_cast<Zol_UniChar>(f), lp, rp, last);
        f++;
    }
}

}  // namespace

/*
 * Adds arcs from lp to rp for every character of a set whose members are
 * all distinct (single characters apart from each other and from the
 * ranges, ranges disjoint).
 */
void AddVectorArcs(RegexCompileState *v, const CharVector *cv, NfaState *lp,
                   NfaState *rp)
{
    // Works in passes: count the set's characters per colour, decide which colours it covers
    // completely, add the arcs while splitting the others, then clear the counts. Counting has to
    // be finished before the first split, because splitting changes the charCount values it is
    // compared with.
    ColorMap *cm = v->cm;
    int colors = cm->max + 1;
    if (cm->countsRoom < colors) {
        // Room is taken for the whole descriptor capacity, not just the colours in use, so that a
        // few more colours do not force a new allocation for the next set.
        int room = cm->descCapacity;
        int *counts = static_cast<int *>(RegAlloc(sizeof(int) * static_cast<size_t>(room)));
        RegColor *touched =
            static_cast<RegColor *>(RegAlloc(sizeof(RegColor) * static_cast<size_t>(room)));
        if (counts == NULL || touched == NULL) {
            RegFree(counts);
            RegFree(touched);
            RegSetError(v, REG_ESPACE);
            return;
        }
        memset(counts, 0, sizeof(int) * static_cast<size_t>(room));
        // The old arrays are released only after both new ones exist, so a failed allocation
        // leaves the scratch space usable.
        FreeColorScratch(cm);
        cm->counts = counts;
        cm->touched = touched;
        cm->countsRoom = room;
    }
    ColorCounter counter = {cm, 0};
    for (int i = 0; i < cv->charCount; i++) {
        counter.Add(GetColor(cm, cv->chars[i]), 1);
    }
    for (int i = 0; i < cv->rangeCount; i++) {
        CountRange(counter, cv->ranges[2 * i], cv->ranges[2 * i + 1]);
    }
    for (int i = 0; i < counter.touched; i++) {
        RegColor co = cm->touched[i];
        const ColorDesc *cd = &cm->descs[co];
        // A colour of 63 characters with all 63 in the set is kept; with 62 in the set it is
        // marked 1 and split. Colours with an open split are not kept, since SettleColors has yet
        // to rearrange their arcs.
        bool whole = cm->counts[co] == cd->charCount && cd->sub == COLORLESS &&
                     !(cd->flags & (CD_FREE | CD_PSEUDO));
        cm->counts[co] = whole ? -1 : 1;
    }
    RegColor last = COLORLESS;
    for (int i = 0; i < cv->charCount && !RegIsError(v); i++) {
        AddKeptOrSplit(v, cv->chars[i], lp, rp, last);
    }
    for (int i = 0; i < cv->rangeCount && !RegIsError(v); i++) {
        SplitRangeKeeping(v, cv->ranges[2 * i], cv->ranges[2 * i + 1], lp, rp, last);
    }
    // Restores the zeros that the next set's counting depends on, also when an error ended the
    // loops above.
    for (int i = 0; i < counter.touched; i++) {
        cm->counts[cm->touched[i]] = 0;
    }
}

// Closes a pass of splitting. If colour 5 kept some characters and others moved to 6, each arc on
// 5 gets a parallel arc on 6, so earlier parts of the pattern accept the same characters as
// before. If 5 was emptied, its arcs are recoloured to 6 and its number is freed.
void SettleColors(Nfa *nfa, ColorMap *cm)
{
    RegColor co = cm->pending;
    cm->pending = COLORLESS;
    while (co != COLORLESS) {
        ColorDesc *cd = &cm->descs[co];
        // Read before anything else happens, because the descriptor may be freed below.
        RegColor next = cd->pendingNext;
        cd->pendingNext = COLORLESS;
        RegColor sco = cd->sub;
        if (!(cd->flags & CD_FREE) && sco != COLORLESS && sco != co) {
            cm->descs[sco].sub = COLORLESS;
            cd->sub = COLORLESS;
            if (cd->charCount == 0) {
                /* The sub-colour took every character: it replaces its
                 * parent on the parent's arcs. */
                while (cm->descs[co].arcs != NULL) {
                    RecolorArc(nfa, cm->descs[co].arcs, sco);
                }
                FreeColor(cm, co);
            } else {
                /* Earlier atoms accept the characters that moved, too. */
                for (NfaArc *a = cd->arcs; a != NULL; a = a->colorChain) {
                    NewArc(nfa, a->type, sco, a->from, a->to);
                }
            }
        }
        co = next;
    }
}

// Puts the arc at the head of its colour's doubly linked chain, so adding and removing need no
// search. SettleColors finds the arcs it must copy or recolour through this chain.
void ChainArc(ColorMap *cm, NfaArc *arc)
{
    ColorDesc *cd = &cm->descs[arc->co];
    arc->colorPrev = NULL;
    arc->colorChain = cd->arcs;
    if (cd->arcs != NULL) {
        cd->arcs->colorPrev = arc;
    }
    cd->arcs = arc;
}

// The arc must still carry the colour it was chained under: for the first arc of a chain, co is
// the way back to the head pointer. Recolouring therefore has to unchain first and change co
// afterwards.
void UnchainArc(ColorMap *cm, NfaArc *arc)
{
    if (arc->colorPrev != NULL) {
        arc->colorPrev->colorChain = arc->colorChain;
    } else {
        cm->descs[arc->co].arcs = arc->colorChain;
    }
    if (arc->colorChain != NULL) {
        arc->colorChain->colorPrev = arc->colorPrev;
    }
    arc->colorChain = NULL;
    arc->colorPrev = NULL;
}

// An open split is refused even at a count of 1, since the colour's characters are still being
// moved.
int IsSingleton(ColorMap *cm, Zol_UniChar ch)
{
    RegColor co = GetColor(cm, ch);
    return cm->descs[co].charCount == 1 && cm->descs[co].sub == COLORLESS;
}

// Passing COLORLESS as the exception leaves out no colour.
void ArcsForAllColors(Nfa *nfa, ColorMap *cm, int type, RegColor except,
                      NfaState *from, NfaState *to)
{
    for (int co = 0; co <= cm->max && !ColorErrorPending(cm); co++) {
        const ColorDesc *cd = &cm->descs[co];
        // An open sub-colour (its own sub) is skipped because SettleColors will give it a copy of
        // the arc that its parent receives here.
        if ((cd->flags & (CD_FREE | CD_PSEUDO)) || cd->sub == co ||
            co == except) {
            continue;
        }
        NewArc(nfa, type, co, from, to);
    }
}

// Adds an arc for each real colour that probe has no plain arc for. Splits must be settled
// beforehand, so that a colour lies either wholly inside or wholly outside the set that probe
// describes.
void ComplementColorArcs(Nfa *nfa, ColorMap *cm, int type, NfaState *probe,
                         NfaState *src, NfaState *dst)
{
    unsigned char *seen =
        static_cast<unsigned char *>(RegAlloc(static_cast<size_t>(cm->max) + 1));
    if (seen == NULL) {
        ColorError(cm, REG_ESPACE);
        return;
    }
    memset(seen, 0, static_cast<size_t>(cm->max) + 1);
    for (NfaArc *a = probe->outs; a != NULL; a = a->outChain) {
        // Arcs with other types or with colours outside the table would index past the array.
        if (a->type == ARC_PLAIN && a->co >= 0 && a->co <= cm->max) {
            seen[a->co] = 1;
        }
    }
    for (int co = 0; co <= cm->max && !ColorErrorPending(cm); co++) {
        if ((cm->descs[co].flags & (CD_FREE | CD_PSEUDO)) || seen[co]) {
            continue;
        }
        NewArc(nfa, type, co, src, dst);
    }
    RegFree(seen);
}

}  // namespace zolregex
