/*
 * hashdrain.h --
 *
 *	Emptying a hash table one entry at a time while the deletion of each
 *	entry may change the table (callbacks that delete or make other
 *	entries).  Taking the table's first entry each time rescans the
 *	buckets emptied before it, which makes emptying a large table cost
 *	the square of its size; the cursor here resumes at the bucket of the
 *	entry taken last and goes back to the start only when entries remain.
 *	The entries come in the same order as from the first entry each time.
 */

#ifndef ZOL_CORE_HASHDRAIN_H
#define ZOL_CORE_HASHDRAIN_H

#include "core/zol.h"

struct ZolHashDrain {
    Zol_HashTable *table;
    int bucket = 0;

    explicit ZolHashDrain(Zol_HashTable *t) : table(t) {}

    /* The next entry to delete, or NULL when the table is empty.  The
     * caller removes the entry (or has it removed) before asking again. */
    Zol_HashEntry *Next()
    {
        for (;;) {
            Zol_HashSearch search;
            search.table = table;
            search.nextBucket = bucket;
            search.nextEntry = NULL;
            Zol_HashEntry *entry = Zol_NextHashEntry(&search);
            if (entry != NULL) {
                bucket = search.nextBucket - 1;
                return entry;
            }
            if (bucket == 0 || table->entryCount == 0) {
                return NULL;
            }
            bucket = 0;
        }
    }
};

#endif
