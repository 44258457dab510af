/*
 * threads.cpp --
 *
 *	Per-thread data blocks reached through keys, the registries that let
 *	the blocks be freed at thread exit, asynchronous handlers, and the
 *	thread entries of a single-threaded build (one thread, id 0; lock and
 *	condition entries do nothing).
 */

#include "core/threads.h"

#include <cstring>

#include "core/memory.h"
#include "platform/platform.h"

// Hands out zero-filled data blocks through keys and keeps the address of each key it fills in a
// growing registry, so that one walk at thread exit can free the blocks. The asynchronous handlers
// build on this: their list and flags live in such a block, reached through a key of their own.
// Marking a handler only sets flags and raises an alert; its procedure runs later, when
// Zol_InvokeAsyncHandlers is called. The registries are plain statics used without a lock, which
// fits the single thread of this build.
static SyncRegistry keyRegistry = {0, 0, NULL};
static SyncRegistry syncRegistryA = {0, 0, NULL};
static SyncRegistry syncRegistryB = {0, 0, NULL};

/*
 * ------------------------------------------------------------------------
 * Registries.
 * ------------------------------------------------------------------------
 */

int AddToSyncRegistry(void *item, SyncRegistry *registry)
{
    // Capacity grows by 8 even when dropping NULL slots would have made room. With 8 slots full
    // and 3 of them NULL, the new array has 16 slots, 5 items are kept, the new item lands at
    // index 5 and 6 is returned. Items may therefore change index here, so an index must not be
    // remembered across an add.
    if (registry->count >= registry->capacity) {
        int capacity = ZolCheckedAdd(registry->capacity, 8);
        void **items = static_cast<void **>(Zol_AllocMemory(
            ZolCheckedMul(capacity, static_cast<int>(sizeof(void *)))));
        int kept = 0;
        for (int i = 0; i < registry->count; i++) {
            if (registry->items[i] != NULL) {
                items[kept++] = registry->items[i];
            }
        }
        Zol_FreeMemory(registry->items);
        registry->items = items;
        registry->capacity = capacity;
        registry->count = kept;
    }
    registry->items[registry->count++] = item;
    return registry->count;
}

// Clears the first match only, and does nothing when the item is absent. The count stays as it is,
// so the other items keep their indexes.
void RemoveFromSyncRegistry(void *item, SyncRegistry *registry)
{
    for (int i = 0; i < registry->count; i++) {
        if (registry->items[i] == item) {
            registry->items[i] = NULL;
            return;
        }
    }
}

SyncRegistry *ZolThreadKeyRegistry(void)
{
    return &keyRegistry;
}

/*
 * ------------------------------------------------------------------------
 * Thread-data blocks.
 * ------------------------------------------------------------------------
 */

void *Zol_GetThreadBlock(Zol_ThreadDataKey *key, int size)
{
    // The size counts only on the first call for a key; later calls return the existing block
    // whatever size they pass. The registry stores the key's address, so the key must outlive its
    // registration.
    if (*key == NULL) {
        void *block = Zol_AllocMemory(size);
        std::memset(block, 0, static_cast<size_t>(size));
        *key = block;
        ZolAddThreadBlockKey(key);
    }
    return *key;
}

void *ZolLookupThreadBlock(Zol_ThreadDataKey *key)
{
    return *key;
}

// Does not register the key: without ZolAddThreadBlockKey the exit walk will not find this block.
void ZolStoreThreadBlock(Zol_ThreadDataKey *key, void *block)
{
    *key = block;
}

void ZolAddThreadBlockKey(Zol_ThreadDataKey *key)
{
    AddToSyncRegistry(key, &keyRegistry);
}

void ZolAddSyncObjectA(void *object)
{
    AddToSyncRegistry(object, &syncRegistryA);
}

void ZolAddSyncObjectB(void *object)
{
    AddToSyncRegistry(object, &syncRegistryB);
}

void Zol_RemoveSyncObjectA(void *object)
{
    RemoveFromSyncRegistry(object, &syncRegistryA);
}

void Zol_RemoveSyncObjectB(void *object)
{
    RemoveFromSyncRegistry(object, &syncRegistryB);
}

// Frees the slot array, not the blocks. It has to come after ZolFreeAllThreadBlocks, which finds
// the blocks through these slots.
void ZolFreeThreadBlockKeys(void)
{
    Zol_FreeMemory(keyRegistry.items);
    keyRegistry.items = NULL;
    keyRegistry.count = 0;
    keyRegistry.capacity = 0;
}

void ZolFreeAllThreadBlocks(void)
{
    // The platform hook runs while the blocks still exist.
    ZolpFinalizeThreadHook();
    for (int i = 0; i < keyRegistry.count; i++) {
        Zol_ThreadDataKey *key =
            static_cast<Zol_ThreadDataKey *>(keyRegistry.items[i]);
        // A key can be listed twice, having been freed and then filled again; the first visit sets
        // it to NULL, so the second skips it.
        if (key != NULL && *key != NULL) {
            Zol_FreeMemory(*key);
            *key = NULL;
        }
    }
}

/*
 * ------------------------------------------------------------------------
 * Asynchronous handlers: work marked from an interrupt-like context and
 * run at a safe point (after a command, and when events are serviced).
 * ------------------------------------------------------------------------
 */

namespace {
struct AsyncThreadBlock {
    AsyncHandlerRecord *firstHandler;
    AsyncHandlerRecord *lastHandler;
    // Lets Zol_InvokeAsyncHandlers return without walking the list when nothing was marked.
    int anyReady;
    int running;
};
}

struct AsyncHandlerRecord {
    int ready;
    AsyncHandlerRecord *next;
    Zol_AsyncProc *proc;
    Zol_ClientData clientData;
    AsyncThreadBlock *originBlock;
    Zol_ThreadId originThreadId;
};

static Zol_ThreadDataKey asyncKey;

static AsyncThreadBlock *AsyncBlock(void)
{
    return static_cast<AsyncThreadBlock *>(
        Zol_GetThreadBlock(&asyncKey, sizeof(AsyncThreadBlock)));
}

/* Wakes the thread that owns a handler: the event loop installs its
 * alert here when a thread's notifier is set up. */
ZOL_INTERNAL void (*zolThreadAlertHook)(Zol_ThreadId) = NULL;

Zol_AsyncHandler Zol_CreateAsyncHandler(Zol_AsyncProc *proc,
                                        Zol_ClientData clientData)
{
    AsyncThreadBlock *block = AsyncBlock();
    AsyncHandlerRecord *handler = static_cast<AsyncHandlerRecord *>(
        Zol_AllocMemory(sizeof(AsyncHandlerRecord)));
    handler->ready = 0;
    handler->next = NULL;
    handler->proc = proc;
    handler->clientData = clientData;
    handler->originBlock = block;
    handler->originThreadId = Zol_CurrentThreadId();
    // Appending at the tail keeps creation order, which is also the order in which ready handlers
    // are searched.
    if (block->firstHandler == NULL) {
        block->firstHandler = handler;
    } else {
        block->lastHandler->next = handler;
    }
    block->lastHandler = handler;
    return handler;
}

void Zol_MarkAsyncHandler(Zol_AsyncHandler handler)
{
    handler->ready = 1;
    // While handlers run, the ready flag alone is enough, because the running loop searches again
    // after each call. The block comes from the handler itself, avoiding a lookup that might
    // allocate.
    if (!handler->originBlock->running) {
        handler->originBlock->anyReady = 1;
        if (zolThreadAlertHook != NULL) {
            zolThreadAlertHook(handler->originThreadId);
        }
    }
}

int Zol_InvokeAsyncHandlers(Zol_Interp *interp, int code)
{
    AsyncThreadBlock *block = AsyncBlock();
    if (block->anyReady == 0) {
        return code;
    }
    block->anyReady = 0;
    block->running = 1;
    if (interp == NULL) {
        code = 0;
    }
    // Each search restarts at the head, since a procedure may have deleted or marked handlers, its
    // own included. If A precedes B and marks itself again, A runs a second time before B. Each
    // procedure receives the code returned by the one before.
    for (;;) {
        AsyncHandlerRecord *handler = block->firstHandler;
        while (handler != NULL && !handler->ready) {
            handler = handler->next;
        }
        if (handler == NULL) {
            break;
        }
        // Cleared before the call, so that a mark made during it is kept.
        handler->ready = 0;
        code = handler->proc(handler->clientData, interp, code);
    }
    block->running = 0;
    return code;
}

void Zol_DeleteAsyncHandler(Zol_AsyncHandler handler)
{
    AsyncThreadBlock *block = AsyncBlock();
    AsyncHandlerRecord *prev = NULL;
    for (AsyncHandlerRecord *h = block->firstHandler; h != NULL; h = h->next) {
        if (h == handler) {
            if (prev == NULL) {
                block->firstHandler = h->next;
            } else {
                prev->next = h->next;
            }
            // Deleting the tail moves it back to the previous record, or to NULL when the list
            // becomes empty.
            if (block->lastHandler == h) {
                block->lastHandler = prev;
            }
            Zol_FreeMemory(h);
            return;
        }
        prev = h;
    }
}

int Zol_AsyncHandlersReady(void)
{
    return AsyncBlock()->anyReady;
}

void ZolFinalizeAsyncHandlers(void)
{
    (void)AsyncBlock();
}

/*
 * ------------------------------------------------------------------------
 * Thread entries of a single-threaded build.
 * ------------------------------------------------------------------------
 */

Zol_ThreadId Zol_CurrentThreadId(void)
{
    return 0;
}

void Zol_FinalizeThread(void)
{
    Zol_ShutdownThread();
}

void Zol_ThreadSyncEntry1(void *) {}
void Zol_ThreadSyncEntry2(void *) {}
void Zol_ThreadSyncEntry3(void *) {}
void Zol_ThreadSyncEntry4(void *) {}
int Zol_ThreadQueryEntry1(void) { return 0; }
int Zol_ThreadQueryEntry2(void) { return 1; }
int Zol_ThreadQueryEntry3(void) { return 1; }
