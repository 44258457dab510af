/*
 * literal.h --
 *
 *	The literal table.  Every constant text that compiled code pushes is
 *	a literal: one value per distinct text, shared by all bytecode of an
 *	interpreter, so the internal forms commands give literals (command
 *	references, integers, lists) are computed once.  Each compilation
 *	keeps its own literal array, indexed by the push instructions, with a
 *	small hash index over it so that a text is entered once per
 *	compilation.
 */

#ifndef ZOL_LITERAL_H
#define ZOL_LITERAL_H

#include "core/zol.h"

struct CompileEnv;

/*
 * One literal: a shared entry of the interpreter's table (`count` is the
 * number of literal-array and bytecode slots that refer to it) or a slot
 * of a compilation's literal array (`count` -1; `next` chains the slots of
 * one bucket of the local index).
 */
struct LiteralPoolEntry {
    LiteralPoolEntry *next;
    Zol_Obj *value;
    int count;
};

#define ZOL_LITERAL_INLINE_BUCKETS 4

/*
 * A hash table of literal entries: the interpreter's shared table, and
 * the local index of each compilation.  It starts with four inline
 * buckets and grows four-fold when it holds three entries per bucket.
 */
struct LiteralTable {
    LiteralPoolEntry **buckets;
    LiteralPoolEntry *inlineBuckets[ZOL_LITERAL_INLINE_BUCKETS];
    int bucketCount;
    int entryCount;
    int rebuildSize;
    int mask;
};
typedef LiteralTable LiteralPool;

/* The hash of a literal's text: h = h * 9 + byte, the bytes signed. */
ZOL_INTERNAL unsigned int ZolHashLiteral(const char *bytes, int length);

ZOL_INTERNAL void ZolSetUpLiteralPool(LiteralPool *table);
/* Releases every entry of an interpreter's shared table. */
ZOL_INTERNAL void ZolTearDownLiteralPool(Zol_Interp *interp,
                                         LiteralPool *table);

/*
 * The index in the compilation's literal array of the literal with the
 * text (`length` -1: up to the NUL).  With `onHeap` the bytes, which must
 * end with a NUL, were allocated for the call and are either taken over
 * by a new literal or freed.
 */
ZOL_INTERNAL int ZolEnterLiteral(CompileEnv *env, const char *bytes, int length,
                                 int onHeap);

/* Appends a literal-array slot for `value`, which gains a reference;
 * answers its index and, when `slotPtr` is given, the slot. */
ZOL_INTERNAL int ZolAppendLiteralSlot(CompileEnv *env, Zol_Obj *value,
                                      LiteralPoolEntry **slotPtr);

/* Gives back one use of a literal (and the caller's reference). */
ZOL_INTERNAL void ZolDropLiteral(Zol_Interp *interp, Zol_Obj *value);

/* Replaces a literal-array slot's shared value by a private copy. */
ZOL_INTERNAL void ZolMakeLiteralPrivate(Zol_Interp *interp, CompileEnv *env,
                                        int index);

/* The shared entry holding exactly this value, or NULL. */
ZOL_INTERNAL LiteralPoolEntry *ZolFindLiteralEntry(Zol_Interp *interp,
                                               Zol_Obj *value);

/* Makes and frees an interpreter's shared table. */
ZOL_INTERNAL LiteralPool *ZolNewLiteralPool(void);
ZOL_INTERNAL void ZolDeleteLiteralPool(Zol_Interp *interp);

#endif
