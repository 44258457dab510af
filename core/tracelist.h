/*
 * tracelist.h --
 *
 *	The lists of traces kept on variables and on commands share one
 *	shape: records linked both ways, newest first, with the walks that
 *	are firing them kept in a list of their own (each holding the record
 *	it visits next), and, once a list grows long, an index from client
 *	data to the first record holding it, the others chained through
 *	sameData in list order.  Unlinking a record is the same for both.
 */
#ifndef ZOL_TRACELIST_H
#define ZOL_TRACELIST_H

#include "core/memory.h"
#include "core/zol.h"

/*
 * Takes one record out of its list (a walk about to visit it goes past
 * it) and out of the index, frees the index with the list's last record,
 * and frees the record once no walk holds it.
 */
template <typename Trace, typename Active>
void ZolUnlinkTraceRecord(Active *activeWalks, Trace **listHead,
                          Zol_HashTable **index, Trace *trace)
{
    for (Active *active = activeWalks; active != NULL;
         active = active->next) {
        if (active->nextTrace == trace) {
            active->nextTrace = trace->next;
        }
    }
    if (trace->prev == NULL) {
        *listHead = trace->next;
    } else {
        trace->prev->next = trace->next;
    }
    if (trace->next != NULL) {
        trace->next->prev = trace->prev;
    }
    if (*index != NULL) {
        Zol_HashEntry *entry = Zol_FindHashEntry(*index, trace->clientData);
        Trace *head = static_cast<Trace *>(Zol_GetHashValue(entry));
        if (head == trace) {
            if (trace->sameData == NULL) {
                Zol_DeleteHashEntry(entry);
            } else {
                Zol_SetHashValue(entry, trace->sameData);
            }
        } else {
            while (head->sameData != trace) {
                head = head->sameData;
            }
            head->sameData = trace->sameData;
        }
        if (*listHead == NULL) {
            /* The index goes with the last trace: a record with no
             * traces may be freed as it is. */
            Zol_DeleteHashTable(*index);
            Zol_FreeMemory(*index);
            *index = NULL;
        }
    }
    Zol_EventuallyFree(trace, ZOL_DYNAMIC);
}

#endif /* ZOL_TRACELIST_H */
