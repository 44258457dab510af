/*
 * notify.cpp --
 *
 *	The heart of the event loop: each thread's queue of events, its event
 *	sources, and Zol_DoOneEvent, which services one event, waiting for
 *	one through the platform's notifier when none is ready.  Event
 *	procedures may evaluate scripts that run the loop again: an event is
 *	marked while its procedure runs, so that the nested loop passes over
 *	it, and it is looked up again before it is freed.
 */

#include <cstring>

#include "core/memory.h"
#include "io/events.h"

/* The wake-up of a thread whose asynchronous handler was marked. */
extern ZOL_INTERNAL void (*zolThreadAlertHook)(Zol_ThreadId);

namespace {
/* An event source. */
struct EventProvider {
    Zol_EventSetupProc *beforeWait;
    Zol_EventCheckProc *afterWait;
    Zol_ClientData clientData;
    EventProvider *next;
};

/* The notifier's record of one thread. */
struct NotifierThreadData {
    QueuedEvent *queueHead;
    QueuedEvent *queueTail;
    QueuedEvent *queueMark; /* last event queued at the mark, or NULL */
    // Zol_DoOneEvent and Zol_ServiceAll set this to ZOL_SERVICE_NONE while they work, which makes
    // a Zol_ServiceAll call arriving in the meantime return 0 at once.
    int serviceMode;
    // While this is 0, waitLimit holds no meaningful value and a wait may block without limit.
    int waitLimitSet;
    TimeStamp waitLimit; /* the longest the next wait may block */
    // While set, Zol_SetMaxBlockTime only records the limit and leaves the platform timer alone,
    // because the code that set the flag passes the limit on itself.
    int settingUp;       /* the sources' beforeWait procedures run */
    EventProvider *sources;
    Zol_ThreadId threadId;
    Zol_ClientData platformData;
    NotifierThreadData *next;
};
}

static Zol_ThreadDataKey notifierKey;
/* Every thread's record, newest first. */
static NotifierThreadData *firstNotifier = NULL;

static NotifierThreadData *NotifierData(void)
{
    // The queue and source fields are never initialised in this file, so the code relies on a new
    // block arriving zeroed.
    return static_cast<NotifierThreadData *>(
        Zol_GetThreadBlock(&notifierKey, sizeof(NotifierThreadData)));
}

// Walks the list of all threads' records, so a thread is found only between its ZolInitNotifier
// and its ZolFinalizeNotifier.
static NotifierThreadData *FindThread(Zol_ThreadId threadId)
{
    for (NotifierThreadData *tsd = firstNotifier; tsd != NULL;
         tsd = tsd->next) {
        if (tsd->threadId == threadId) {
            return tsd;
        }
    }
    return NULL;
}

// Runs once per thread, from ZolInitSubsystems when the thread has no general block yet. A second
// call in the same thread would link the record to itself and make the list endless.
void ZolInitNotifier(void)
{
    NotifierThreadData *tsd = NotifierData();
    tsd->threadId = Zol_CurrentThreadId();
    tsd->platformData = Zol_InitNotifier();
    tsd->next = firstNotifier;
    firstNotifier = tsd;
    zolThreadAlertHook = Zol_ThreadAlert;
}

// Must run in the thread being shut down and before its thread blocks are freed: the record lives
// in such a block, and the list would otherwise keep pointing at it.
void ZolFinalizeNotifier(void)
{
    NotifierThreadData *tsd = NotifierData();
    Zol_FinalizeNotifier(tsd->platformData);
    for (NotifierThreadData **link = &firstNotifier; *link != NULL;
         link = &(*link)->next) {
        if (*link == tsd) {
            *link = tsd->next;
            break;
        }
    }
    tsd->next = NULL;
    /* Events still queued are not serviced any more. */
    while (tsd->queueHead != NULL) {
        // The queue owns its events, so they are freed here without their procedures being called.
        QueuedEvent *event = tsd->queueHead;
        tsd->queueHead = event->next;
        Zol_FreeMemory(event);
    }
    tsd->queueTail = tsd->queueMark = NULL;
    while (tsd->sources != NULL) {
        EventProvider *source = tsd->sources;
        tsd->sources = source->next;
        Zol_FreeMemory(source);
    }
    // The hook is shared by all threads and is cleared only when the last record has gone.
    if (firstNotifier == NULL) {
        zolThreadAlertHook = NULL;
    }
}

/*
 * ------------------------------------------------------------------------
 * Event sources.
 * ------------------------------------------------------------------------
 */

void Zol_CreateEventSource(Zol_EventSetupProc *setupProc,
                           Zol_EventCheckProc *checkProc,
                           Zol_ClientData clientData)
{
    NotifierThreadData *tsd = NotifierData();
    EventProvider *source =
        static_cast<EventProvider *>(Zol_AllocMemory(sizeof(EventProvider)));
    source->beforeWait = setupProc;
    source->afterWait = checkProc;
    source->clientData = clientData;
    // New sources go to the front, so RunSources calls the newest first. One added by a source's
    // own procedure is therefore not called until the next pass.
    source->next = tsd->sources;
    tsd->sources = source;
}

void Zol_DeleteEventSource(Zol_EventSetupProc *setupProc,
                           Zol_EventCheckProc *checkProc,
                           Zol_ClientData clientData)
{
    NotifierThreadData *tsd = NotifierData();
    // Following the address of each link lets the first source be removed like any other. Only one
    // entry goes per call, so a source registered twice must be deleted twice.
    for (EventProvider **link = &tsd->sources; *link != NULL;
         link = &(*link)->next) {
        EventProvider *source = *link;
        if (source->beforeWait == setupProc && source->afterWait == checkProc &&
            source->clientData == clientData) {
            *link = source->next;
            Zol_FreeMemory(source);
            return;
        }
    }
}

/* Calls every source's beforeWait (before) or afterWait procedure.  A
 * source may delete itself from its procedure: the next one is taken
 * first. */
static void RunSources(NotifierThreadData *tsd, int flags, int before)
{
    EventProvider *source = tsd->sources;
    while (source != NULL) {
        EventProvider *next = source->next;
        if (before) {
            if (source->beforeWait != NULL) {
                source->beforeWait(source->clientData, flags);
            }
        } else if (source->afterWait != NULL) {
            source->afterWait(source->clientData, flags);
        }
        source = next;
    }
}

/*
 * ------------------------------------------------------------------------
 * The queue.
 * ------------------------------------------------------------------------
 */

static void QueueInThread(NotifierThreadData *tsd, QueuedEvent *event,
                          int position)
{
    // The queue takes ownership of the event, which is later released with Zol_FreeMemory and so
    // must come from the matching allocator. Neither the tail nor the head case moves the mark.
    if (position == ZOL_QUEUE_TAIL) {
        event->next = NULL;
        if (tsd->queueHead == NULL) {
            tsd->queueHead = event;
        } else {
            tsd->queueTail->next = event;
        }
        tsd->queueTail = event;
    } else if (position == ZOL_QUEUE_HEAD) {
        event->next = tsd->queueHead;
        if (tsd->queueHead == NULL) {
            tsd->queueTail = event;
        }
        tsd->queueHead = event;
    } else if (position == ZOL_QUEUE_MARK) {
        // Events queued at the mark keep their own order ahead of the ordinary ones. With T queued
        // and no mark, A goes to the head (A, T) and becomes the mark; B then goes in after A,
        // giving A, B, T.
        if (tsd->queueMark == NULL) {
            event->next = tsd->queueHead;
            tsd->queueHead = event;
        } else {
            event->next = tsd->queueMark->next;
            tsd->queueMark->next = event;
        }
        tsd->queueMark = event;
        if (event->next == NULL) {
            tsd->queueTail = event;
        }
    }
}

void Zol_QueueEvent(QueuedEvent *event, int position)
{
    QueueInThread(NotifierData(), event, position);
}

// Only links the event into the other thread's queue. A target blocked in its wait is not woken by
// this; Zol_ThreadAlert is the separate call for that.
void Zol_ThreadQueueEvent(Zol_ThreadId threadId, QueuedEvent *event,
                          int position)
{
    NotifierThreadData *tsd = FindThread(threadId);
    if (tsd != NULL) {
        QueueInThread(tsd, event, position);
    }
}

/* Takes `event` out of the queue, whose predecessor is `prev` (NULL for
 * the head), keeping the tail and the mark right. */
static void Unlink(NotifierThreadData *tsd, QueuedEvent *prev,
                   QueuedEvent *event)
{
    if (prev == NULL) {
        tsd->queueHead = event->next;
    } else {
        prev->next = event->next;
    }
    if (tsd->queueTail == event) {
        tsd->queueTail = prev;
    }
    // The mark steps back to the predecessor. In A, B, T with the mark at B, removing B leaves it
    // at A, so the next marked event still lands before T; with no predecessor it becomes NULL and
    // the next one goes to the head.
    if (tsd->queueMark == event) {
        tsd->queueMark = prev;
    }
}

void Zol_DeleteEvents(Zol_EventDeleteProc *proc, Zol_ClientData clientData)
{
    NotifierThreadData *tsd = NotifierData();
    QueuedEvent *prev = NULL;
    QueuedEvent *event = tsd->queueHead;
    while (event != NULL) {
        // The successor is read first because the event may be freed below. Only an answer of
        // exactly 1 deletes; any other value keeps the event and makes it the new predecessor.
        QueuedEvent *next = event->next;
        if (proc(event, clientData) == 1) {
            Unlink(tsd, prev, event);
            Zol_FreeMemory(event);
        } else {
            prev = event;
        }
        event = next;
    }
}

/* A flags word without event bits means all events. */
static int AllEventsIfNone(int flags)
{
    // For example, ZOL_DONT_WAIT alone becomes ZOL_DONT_WAIT with all event bits, while a word
    // that already names some kind of event is left as it is.
    if ((flags & ZOL_ALL_EVENTS) == 0) {
        flags |= ZOL_ALL_EVENTS;
    }
    return flags;
}

int Zol_ServiceEvent(int flags)
{
    // Asynchronous handlers come before the queue, and running them counts as the one thing
    // serviced, so no event is touched in that call.
    if (Zol_AsyncHandlersReady()) {
        (void)Zol_InvokeAsyncHandlers(NULL, 0);
        return 1;
    }
    flags = AllEventsIfNone(flags);
    NotifierThreadData *tsd = NotifierData();
    for (QueuedEvent *event = tsd->queueHead; event != NULL;
         event = event->next) {
        Zol_EventProc *proc = event->proc;
        if (proc == NULL) {
            /* Being serviced further up the stack. */
            continue;
        }
        // A NULL procedure is the mark that a nested call sees and skips. Without it a script that
        // ran the loop again would start the same event a second time.
        event->proc = NULL;
        // An answer of 0 means the event was not handled, for instance because its kind is not in
        // the flags. It gets its procedure back, keeps its place in the queue, and the next event
        // is tried.
        if (proc(event, flags) == 0) {
            event->proc = proc;
            continue;
        }
        /* The procedure may have changed the queue: the event is looked
         * for again, and is not freed when it is gone. */
        QueuedEvent *prev = NULL;
        QueuedEvent *search = tsd->queueHead;
        while (search != NULL && search != event) {
            prev = search;
            search = search->next;
        }
        if (search != NULL) {
            Unlink(tsd, prev, event);
            Zol_FreeMemory(event);
        }
        return 1;
    }
    return 0;
}

/*
 * ------------------------------------------------------------------------
 * Service mode and block time.
 * ------------------------------------------------------------------------
 */

int Zol_GetServiceMode(void)
{
    return NotifierData()->serviceMode;
}

int Zol_SetServiceMode(int mode)
{
    NotifierThreadData *tsd = NotifierData();
    // The old mode is returned so that a caller can restore it later. The platform hook hears of
    // changes made here, but not of those that Zol_DoOneEvent and Zol_ServiceAll make to the field
    // directly.
    int previous = tsd->serviceMode;
    tsd->serviceMode = mode;
    Zol_ServiceModeHook(mode);
    return previous;
}

void Zol_SetMaxBlockTime(const TimeStamp *timePtr)
{
    NotifierThreadData *tsd = NotifierData();
    // The limit can only shrink until it is reset. With 2 s 0 us recorded, an offer of 1 s 500000
    // us replaces it, while 2 s 1 us is ignored.
    if (!tsd->waitLimitSet || timePtr->sec < tsd->waitLimit.sec ||
        (timePtr->sec == tsd->waitLimit.sec &&
         timePtr->usec < tsd->waitLimit.usec)) {
        tsd->waitLimit = *timePtr;
        tsd->waitLimitSet = 1;
    }
    if (!tsd->settingUp) {
        Zol_SetTimer(&tsd->waitLimit);
    }
}

/*
 * ------------------------------------------------------------------------
 * Servicing.
 * ------------------------------------------------------------------------
 */

int Zol_DoOneEvent(int flags)
{
    if (Zol_AsyncHandlersReady()) {
        (void)Zol_InvokeAsyncHandlers(NULL, 0);
        return 1;
    }
    flags = AllEventsIfNone(flags);
    NotifierThreadData *tsd = NotifierData();
    // The mode is saved and restored, not set to a fixed value, so nested calls each hand back
    // what they found.
    int oldMode = tsd->serviceMode;
    tsd->serviceMode = ZOL_SERVICE_NONE;

    int result = 0;
    for (;;) {
        if ((flags & ZOL_ALL_EVENTS) == ZOL_IDLE_EVENTS) {
            // With only idle work wanted, the queue, the sources and the wait are all skipped, and
            // the added ZOL_DONT_WAIT ends the loop after one pass.
            flags = ZOL_IDLE_EVENTS | ZOL_DONT_WAIT;
        } else {
            if (Zol_ServiceEvent(flags)) {
                result = 1;
                break;
            }
            if (flags & ZOL_DONT_WAIT) {
                // A zero limit turns the wait into a poll, and no source can lengthen it, since
                // Zol_SetMaxBlockTime accepts only shorter times.
                tsd->waitLimit.sec = 0;
                tsd->waitLimit.usec = 0;
                tsd->waitLimitSet = 1;
            } else {
                tsd->waitLimitSet = 0;
            }

            tsd->settingUp = 1;
            // Sources may shorten the coming wait here by calling Zol_SetMaxBlockTime. If none
            // does and waiting is allowed, the wait below gets NULL and has no time limit.
            RunSources(tsd, flags, 1);
            tsd->settingUp = 0;

            int waited;
            if ((flags & ZOL_DONT_WAIT) || tsd->waitLimitSet) {
                waited = Zol_WaitForEvent(&tsd->waitLimit);
            } else {
                waited = Zol_WaitForEvent(NULL);
            }
            if (waited < 0) {
                /* Nothing could ever happen. */
                result = 0;
                break;
            }
            result = waited;

            // After the wait each source can queue what it found ready, so the queue is tried a
            // second time.
            RunSources(tsd, flags, 0);
            if (Zol_ServiceEvent(flags)) {
                result = 1;
                break;
            }
        }
        // Idle work gets its turn only when nothing from the queue was serviced in this pass.
        if ((flags & ZOL_IDLE_EVENTS) && ZolServiceIdle()) {
            result = 1;
            break;
        }
        if (flags & ZOL_DONT_WAIT) {
            break;
        }
        // A non-zero answer from the wait ends the call even though nothing was serviced from the
        // queue here. After 0, the loop starts over and waits again.
        if (result != 0) {
            break;
        }
    }
    tsd->serviceMode = oldMode;
    return result;
}

int Zol_ServiceAll(void)
{
    NotifierThreadData *tsd = NotifierData();
    // Refuses to run inside itself or inside Zol_DoOneEvent, both of which hold the mode at
    // ZOL_SERVICE_NONE.
    if (tsd->serviceMode == ZOL_SERVICE_NONE) {
        return 0;
    }
    tsd->serviceMode = ZOL_SERVICE_NONE;
    if (Zol_AsyncHandlersReady()) {
        (void)Zol_InvokeAsyncHandlers(NULL, 0);
    }

    // The flag stays set until the timer has been set below, so limits asked for by sources and
    // event procedures are gathered into one Zol_SetTimer call.
    tsd->settingUp = 1;
    tsd->waitLimitSet = 0;
    RunSources(tsd, ZOL_ALL_EVENTS, 1);
    RunSources(tsd, ZOL_ALL_EVENTS, 0);

    int result = 0;
    // Unlike Zol_DoOneEvent this drains the queue, including events queued by the procedures it
    // runs, and never waits. Flags of 0 stand for all events.
    while (Zol_ServiceEvent(0)) {
        result = 1;
    }
    if (ZolServiceIdle()) {
        result = 1;
    }

    // NULL tells the platform that nobody asked for a time limit during this round.
    Zol_SetTimer(tsd->waitLimitSet ? &tsd->waitLimit : NULL);
    tsd->settingUp = 0;
    tsd->serviceMode = ZOL_SERVICE_ALL;
    return result;
}

// Also called through zolThreadAlertHook, possibly for a thread other than the current one, so the
// record is looked up by id. A thread without a record is ignored.
void Zol_ThreadAlert(Zol_ThreadId threadId)
{
    NotifierThreadData *tsd = FindThread(threadId);
    if (tsd != NULL) {
        Zol_AlertNotifier(tsd->platformData);
    }
}
