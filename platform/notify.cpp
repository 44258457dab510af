/*
 * notify.cpp --
 *
 *	The operating-system half of the notifier: the descriptors the
 *	program waits on, each with its file handler, a select() that waits
 *	for them or for a time limit and queues a file event for each ready
 *	descriptor, and a plain sleep.  An embedding may replace the wait, the
 *	timer and the file-handler operations with Zol_SetNotifier.
 */

#include <sys/select.h>
#include <sys/time.h>

#include <cstring>

#include "core/memory.h"
#include "platform/platform.h"

/* Descriptors 0..255 fit the masks. */
#define MASK_WORDS 8
#define MAX_WATCHED_FD (MASK_WORDS * 32)

namespace {
/* One watched descriptor. */
struct FdWatch {
    int fd;
    int wanted;  /* ZOL_READABLE | ZOL_WRITABLE | ZOL_EXCEPTION */
    int pending; /* seen ready and not yet delivered */
    Zol_FileProc *proc;
    Zol_ClientData clientData;
    FdWatch *next;
};

/* The platform notifier's record of one thread.  The masks are in the
 * order readable, writable, exception; descriptor d is bit d % 32 of word
 * d / 32. */
struct PlatformNotifierData {
    FdWatch *watches;
    uint32_t wantedMasks[3][MASK_WORDS];
    uint32_t seenMasks[3][MASK_WORDS];
    int fdLimit; /* highest watched descriptor + 1, 0 for none */
};

/* A queued event for a ready descriptor. */
struct FileReadyEvent {
    QueuedEvent header;
    int fd;
};

/* The replaceable operations: NULL means the platform's own. */
struct NotifierSlots {
    Zol_CreateFileHandlerProc *createFileHandler;
    Zol_DeleteFileHandlerProc *deleteFileHandler;
    Zol_SetTimerProc *setTimer;
    Zol_WaitForEventProc *waitForEvent;
};
}

static Zol_ThreadDataKey platformNotifierKey;
static NotifierSlots slots = {NULL, NULL, NULL, NULL};

static const int conditionBits[3] = {ZOL_READABLE, ZOL_WRITABLE,
                                     ZOL_EXCEPTION};

static PlatformNotifierData *PlatformData(void)
{
    return static_cast<PlatformNotifierData *>(Zol_GetThreadBlock(
        &platformNotifierKey, sizeof(PlatformNotifierData)));
}

static FdWatch *FindWatch(PlatformNotifierData *tsd, int fd)
{
    for (FdWatch *watch = tsd->watches; watch != NULL; watch = watch->next) {
        if (watch->fd == fd) {
            return watch;
        }
    }
    return NULL;
}

void Zol_SetNotifier(const NotifierHooks *hooks)
{
    slots.setTimer = hooks->setTimerProc;
    slots.waitForEvent = hooks->waitForEventProc;
    slots.createFileHandler = hooks->createFileHandlerProc;
    slots.deleteFileHandler = hooks->deleteFileHandlerProc;
}

Zol_ClientData Zol_InitNotifier(void)
{
    return PlatformData();
}

void Zol_FinalizeNotifier(Zol_ClientData platformData)
{
    /* The watches go with the thread's record; the record itself is freed
     * with the other thread blocks. */
    PlatformNotifierData *tsd =
        static_cast<PlatformNotifierData *>(platformData);
    if (tsd == NULL) {
        return;
    }
    while (tsd->watches != NULL) {
        FdWatch *watch = tsd->watches;
        tsd->watches = watch->next;
        Zol_FreeMemory(watch);
    }
    std::memset(tsd->wantedMasks, 0, sizeof(tsd->wantedMasks));
    tsd->fdLimit = 0;
}

void Zol_AlertNotifier(Zol_ClientData platformData)
{
    /* A single-threaded program is never waiting while another thread
     * queues. */
    (void)platformData;
}

void Zol_ServiceModeHook(int mode)
{
    (void)mode;
}

void Zol_SetTimer(const TimeStamp *timePtr)
{
    if (slots.setTimer != NULL) {
        slots.setTimer(timePtr);
    }
}

/*
 * ------------------------------------------------------------------------
 * File handlers.
 * ------------------------------------------------------------------------
 */

void Zol_CreateFileHandler(int fd, int mask, Zol_FileProc *proc,
                           Zol_ClientData clientData)
{
    if (slots.createFileHandler != NULL) {
        slots.createFileHandler(fd, mask, proc, clientData);
        return;
    }
    /* A descriptor outside the masks cannot be waited on. */
    if (fd < 0 || fd >= MAX_WATCHED_FD) {
        return;
    }
    PlatformNotifierData *tsd = PlatformData();
    FdWatch *watch = FindWatch(tsd, fd);
    if (watch == NULL) {
        watch = static_cast<FdWatch *>(Zol_AllocMemory(sizeof(FdWatch)));
        watch->fd = fd;
        watch->pending = 0;
        watch->next = tsd->watches;
        tsd->watches = watch;
    }
    watch->proc = proc;
    watch->clientData = clientData;
    watch->wanted = mask;
    uint32_t bit = 1u << (fd % 32);
    for (int i = 0; i < 3; i++) {
        if (mask & conditionBits[i]) {
            tsd->wantedMasks[i][fd / 32] |= bit;
        } else {
            tsd->wantedMasks[i][fd / 32] &= ~bit;
        }
    }
    if (tsd->fdLimit <= fd) {
        tsd->fdLimit = fd + 1;
    }
}

void Zol_DeleteFileHandler(int fd)
{
    if (slots.deleteFileHandler != NULL) {
        slots.deleteFileHandler(fd);
        return;
    }
    PlatformNotifierData *tsd = PlatformData();
    FdWatch **link = &tsd->watches;
    while (*link != NULL && (*link)->fd != fd) {
        link = &(*link)->next;
    }
    FdWatch *watch = *link;
    if (watch == NULL) {
        return;
    }
    uint32_t bit = 1u << (fd % 32);
    for (int i = 0; i < 3; i++) {
        if (watch->wanted & conditionBits[i]) {
            tsd->wantedMasks[i][fd / 32] &= ~bit;
        }
    }
    if (fd + 1 == tsd->fdLimit) {
        tsd->fdLimit = 0;
        for (int word = fd / 32; word >= 0; word--) {
            uint32_t any = tsd->wantedMasks[0][word] |
                           tsd->wantedMasks[1][word] |
                           tsd->wantedMasks[2][word];
            if (any != 0) {
                int highest = 31;
                while (!(any & (1u << highest))) {
                    highest--;
                }
                tsd->fdLimit = 32 * word + highest + 1;
                break;
            }
        }
    }
    *link = watch->next;
    Zol_FreeMemory(watch);
}

int ZolpWatchedFdLimit(void)
{
    return PlatformData()->fdLimit;
}

/* Hands a ready descriptor's conditions to its handler. */
static int DeliverFileEvent(QueuedEvent *event, int flags)
{
    if (!(flags & ZOL_FILE_EVENTS)) {
        return 0;
    }
    FileReadyEvent *ready = reinterpret_cast<FileReadyEvent *>(event);
    PlatformNotifierData *tsd = PlatformData();
    FdWatch *watch = FindWatch(tsd, ready->fd);
    if (watch == NULL) {
        return 1;
    }
    int mask = watch->pending & watch->wanted;
    watch->pending = 0;
    if (mask != 0) {
        watch->proc(watch->clientData, mask);
    }
    return 1;
}

/*
 * ------------------------------------------------------------------------
 * Waiting.
 * ------------------------------------------------------------------------
 */

/* The select() sets of a mask. */
static void ToFdSet(const uint32_t mask[MASK_WORDS], int limit, fd_set *set)
{
    FD_ZERO(set);
    for (int fd = 0; fd < limit; fd++) {
        if (mask[fd / 32] & (1u << (fd % 32))) {
            FD_SET(fd, set);
        }
    }
}

static void FromFdSet(const fd_set *set, int limit, uint32_t mask[MASK_WORDS])
{
    std::memset(mask, 0, MASK_WORDS * sizeof(uint32_t));
    for (int fd = 0; fd < limit; fd++) {
        if (FD_ISSET(fd, set)) {
            mask[fd / 32] |= 1u << (fd % 32);
        }
    }
}

int Zol_WaitForEvent(const TimeStamp *timePtr)
{
    if (slots.waitForEvent != NULL) {
        return slots.waitForEvent(timePtr);
    }
    PlatformNotifierData *tsd = PlatformData();
    if (timePtr == NULL && tsd->fdLimit == 0) {
        /* Nothing could ever wake the wait. */
        return -1;
    }
    int limit = tsd->fdLimit;
    fd_set sets[3];
    for (int i = 0; i < 3; i++) {
        ToFdSet(tsd->wantedMasks[i], limit, &sets[i]);
    }
    struct timeval timeout;
    struct timeval *timeoutPtr = NULL;
    if (timePtr != NULL) {
        timeout.tv_sec = timePtr->sec < 0 ? 0 : timePtr->sec;
        timeout.tv_usec = timePtr->usec < 0 ? 0 : timePtr->usec;
        timeoutPtr = &timeout;
    }
    if (select(limit, &sets[0], &sets[1], &sets[2], timeoutPtr) == -1) {
        /* A failed or interrupted wait reports nothing ready. */
        std::memset(tsd->seenMasks, 0, sizeof(tsd->seenMasks));
    } else {
        for (int i = 0; i < 3; i++) {
            FromFdSet(&sets[i], limit, tsd->seenMasks[i]);
        }
    }

    for (FdWatch *watch = tsd->watches; watch != NULL; watch = watch->next) {
        int ready = 0;
        uint32_t bit = 1u << (watch->fd % 32);
        for (int i = 0; i < 3; i++) {
            if (tsd->seenMasks[i][watch->fd / 32] & bit) {
                ready |= conditionBits[i];
            }
        }
        if (ready != 0) {
            /* At most one event per descriptor: later waits only refresh
             * what it will deliver. */
            if (watch->pending == 0) {
                FileReadyEvent *event = static_cast<FileReadyEvent *>(
                    Zol_AllocMemory(sizeof(FileReadyEvent)));
                event->header.proc = DeliverFileEvent;
                event->fd = watch->fd;
                Zol_QueueEvent(&event->header, ZOL_QUEUE_TAIL);
            }
            watch->pending = ready;
        }
    }
    return 0;
}

/*
 * ------------------------------------------------------------------------
 * Sleeping.
 * ------------------------------------------------------------------------
 */

void Zol_Sleep(int ms)
{
    TimeStamp now;
    Zol_CurrentTime(&now);
    TimeStamp end;
    end.sec = now.sec + ms / 1000;
    end.usec = now.usec + (ms % 1000) * 1000;
    if (end.usec >= 1000000) {
        end.usec -= 1000000;
        end.sec++;
    }
    for (;;) {
        TimeStamp delay;
        delay.sec = end.sec - now.sec;
        delay.usec = end.usec - now.usec;
        if (delay.usec < 0) {
            delay.usec += 1000000;
            delay.sec--;
        }
        if (delay.sec < 0 || (delay.sec == 0 && delay.usec == 0)) {
            return;
        }
        struct timeval timeout;
        timeout.tv_sec = delay.sec;
        timeout.tv_usec = delay.usec;
        (void)select(0, NULL, NULL, NULL, &timeout);
        Zol_CurrentTime(&now);
    }
}
