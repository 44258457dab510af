/*
 * threads.h --
 *
 *	Internal side of thread-data blocks, synchronisation registries and
 *	asynchronous handlers.
 */

#ifndef ZOL_THREADS_H
#define ZOL_THREADS_H

#include "core/zol.h"

/* A registry of items; a removed item leaves a NULL slot that is
 * compacted away when the registry next grows. */
typedef struct SyncRegistry {
    int count;
    int capacity;
    void **items;
} SyncRegistry;

ZOL_INTERNAL void *ZolLookupThreadBlock(Zol_ThreadDataKey *key);
ZOL_INTERNAL void ZolStoreThreadBlock(Zol_ThreadDataKey *key, void *block);
ZOL_INTERNAL void ZolAddThreadBlockKey(Zol_ThreadDataKey *key);
ZOL_INTERNAL int AddToSyncRegistry(void *item, SyncRegistry *registry);
ZOL_INTERNAL void RemoveFromSyncRegistry(void *item, SyncRegistry *registry);
ZOL_INTERNAL void ZolAddSyncObjectA(void *object);
ZOL_INTERNAL void ZolAddSyncObjectB(void *object);
ZOL_INTERNAL void ZolFreeThreadBlockKeys(void);
ZOL_INTERNAL void ZolFreeAllThreadBlocks(void);
ZOL_INTERNAL void ZolFinalizeAsyncHandlers(void);

/* The registry of thread-data keys (for tests). */
ZOL_INTERNAL SyncRegistry *ZolThreadKeyRegistry(void);

#endif
