/*
 * timer.cpp --
 *
 *	Timers, which call a procedure once after a delay, and idle
 *	callbacks, which call one once when the event loop has nothing else
 *	to do.  Timers reach the loop through an event source that limits
 *	each wait to the time until the first timer is due and queues one
 *	timer event when it is; idle callbacks are run by the loop itself.
 *	Timers made while timers fire, and idle callbacks registered while
 *	idle callbacks run, wait for the next servicing.
 */

#include <cstdint>
#include <set>
#include <unordered_map>

#include "core/memory.h"
#include "core/threads.h"
#include "io/events.h"

namespace {
struct TimerEntry {
    TimeStamp due;
    Zol_TimerProc *proc;
    Zol_ClientData clientData;
    int id;
    uint64_t order; /* creation order: equal due times fire first-made first */
};

struct TimerBefore {
    bool operator()(const TimerEntry *a, const TimerEntry *b) const
    {
        if (a->due.sec != b->due.sec) {
            return a->due.sec < b->due.sec;
        }
        if (a->due.usec != b->due.usec) {
            return a->due.usec < b->due.usec;
        }
        return a->order < b->order;
    }
};

struct IdleEntry {
    Zol_IdleProc *proc;
    Zol_ClientData clientData;
    int generation;
    IdleEntry *prev;
    IdleEntry *next;
    IdleEntry *sameNewer; /* the entries of the same procedure and data */
    IdleEntry *sameOlder;
};

struct IdleKey {
    Zol_IdleProc *proc;
    Zol_ClientData clientData;
    bool operator==(const IdleKey &other) const
    {
        return proc == other.proc && clientData == other.clientData;
    }
};

struct IdleKeyHash {
    size_t operator()(const IdleKey &key) const
    {
        return std::hash<const void *>()(reinterpret_cast<const void *>(
                   key.proc)) * 31u ^
               std::hash<const void *>()(key.clientData);
    }
};

/* The pending timers, in due order and by id, so that making, deleting
 * and firing a timer cost a logarithmic or constant time however many
 * are pending; and the idle entries by procedure and data. */
struct TimerIndex {
    std::set<TimerEntry *, TimerBefore> byDue;
    std::unordered_map<int, TimerEntry *> byId;
    uint64_t made = 0;
    /* The newest idle entry of each procedure and data, so that a
     * cancellation finds its entries without walking the others. */
    std::unordered_map<IdleKey, IdleEntry *, IdleKeyHash> idleByKey;
};

struct TimerThreadData {
    TimerIndex *timers; /* NULL until the first timer or idle entry */
    int timerCounter;   /* the last id given out */
    int wakePending;    /* a timer event is queued */
    IdleEntry *idleFirst;
    IdleEntry *idleLast;
    int idleRound;
    int afterCounter;
};
}

static Zol_ThreadDataKey timerKey;

static void TimerSourceSetup(Zol_ClientData clientData, int flags);
static void TimerSourceCheck(Zol_ClientData clientData, int flags);

/* The next value of a counter that wraps (without overflowing). */
static int NextCount(int count)
{
    return static_cast<int>(static_cast<uint32_t>(count) + 1u);
}

/* At the thread's end the event source goes; timers and idle callbacks
 * still registered are freed without being called. */
static void TimerThreadExit(Zol_ClientData clientData)
{
    (void)clientData;
    Zol_DeleteEventSource(TimerSourceSetup, TimerSourceCheck, NULL);
    TimerThreadData *tsd =
        static_cast<TimerThreadData *>(ZolLookupThreadBlock(&timerKey));
    if (tsd == NULL) {
        return;
    }
    while (tsd->idleFirst != NULL) {
        IdleEntry *idle = tsd->idleFirst;
        tsd->idleFirst = idle->next;
        Zol_FreeMemory(idle);
    }
    tsd->idleLast = NULL;
    if (tsd->timers != NULL) {
        for (TimerEntry *timer : tsd->timers->byDue) {
            Zol_FreeMemory(timer);
        }
        delete tsd->timers;
        tsd->timers = NULL;
    }
}

static TimerThreadData *TimerThreadInit(void)
{
    TimerThreadData *tsd =
        static_cast<TimerThreadData *>(ZolLookupThreadBlock(&timerKey));
    if (tsd == NULL) {
        tsd = static_cast<TimerThreadData *>(
            Zol_GetThreadBlock(&timerKey, sizeof(TimerThreadData)));
        Zol_CreateEventSource(TimerSourceSetup, TimerSourceCheck, NULL);
        Zol_RegisterThreadExitHandler(TimerThreadExit, NULL);
    }
    return tsd;
}

/* `a` minus `b`, with the microseconds kept in 0..999999. */
static TimeStamp Difference(const TimeStamp &a, const TimeStamp &b)
{
    TimeStamp d;
    d.sec = a.sec - b.sec;
    d.usec = a.usec - b.usec;
    if (d.usec < 0) {
        d.usec += 1000000;
        d.sec--;
    }
    return d;
}

static int Earlier(const TimeStamp &a, const TimeStamp &b)
{
    return a.sec < b.sec || (a.sec == b.sec && a.usec < b.usec);
}

/* The timer due first, or NULL. */
static TimerEntry *FirstTimer(TimerThreadData *tsd)
{
    if (tsd->timers == NULL || tsd->timers->byDue.empty()) {
        return NULL;
    }
    return *tsd->timers->byDue.begin();
}

/* Takes a timer out of the index (it is not freed). */
static void RemoveTimer(TimerThreadData *tsd, TimerEntry *timer)
{
    tsd->timers->byDue.erase(timer);
    auto found = tsd->timers->byId.find(timer->id);
    if (found != tsd->timers->byId.end() && found->second == timer) {
        tsd->timers->byId.erase(found);
    }
}

/* The time until the first timer is due, zero when it is due already. */
static TimeStamp TimeToFirstTimer(TimerThreadData *tsd)
{
    TimeStamp now;
    Zol_CurrentTime(&now);
    TimeStamp wait = Difference(FirstTimer(tsd)->due, now);
    if (wait.sec < 0) {
        wait.sec = 0;
        wait.usec = 0;
    }
    return wait;
}

/*
 * ------------------------------------------------------------------------
 * Timers.
 * ------------------------------------------------------------------------
 */

int Zol_CreateTimerHandler(int ms, Zol_TimerProc *proc,
                           Zol_ClientData clientData)
{
    TimerThreadData *tsd = TimerThreadInit();
    TimerEntry *timer =
        static_cast<TimerEntry *>(Zol_AllocMemory(sizeof(TimerEntry)));
    TimeStamp now;
    Zol_CurrentTime(&now);
    /* 64-bit sums, so that a far due time stays in order instead of
     * wrapping into the past. */
    int64_t sec = static_cast<int64_t>(now.sec) + ms / 1000;
    int64_t usec = static_cast<int64_t>(now.usec) + (ms % 1000) * 1000;
    if (usec > 999999) {
        usec -= 1000000;
        sec++;
    } else if (usec < 0) {
        usec += 1000000;
        sec--;
    }
    if (sec > INT32_MAX) {
        sec = INT32_MAX;
    }
    timer->due.sec = static_cast<int32_t>(sec);
    timer->due.usec = static_cast<int32_t>(usec);
    timer->proc = proc;
    timer->clientData = clientData;
    tsd->timerCounter = NextCount(tsd->timerCounter);
    if (tsd->timerCounter == 0) {
        /* 0 is never an id. */
        tsd->timerCounter = 1;
    }
    timer->id = tsd->timerCounter;

    if (tsd->timers == NULL) {
        tsd->timers = new TimerIndex;
    }
    /* After every timer due at the same time or earlier. */
    timer->order = tsd->timers->made++;
    tsd->timers->byDue.insert(timer);
    /* A counter that wrapped round to the id of a timer still pending
     * (after four thousand million timers) replaces it in the lookup by
     * id; the older one can then only fire. */
    tsd->timers->byId[timer->id] = timer;

    TimerSourceSetup(NULL, ZOL_ALL_EVENTS);
    return timer->id;
}

void Zol_DeleteTimerHandler(int id)
{
    /* Nothing to delete needs no set-up (this runs at exit too). */
    TimerThreadData *tsd =
        static_cast<TimerThreadData *>(ZolLookupThreadBlock(&timerKey));
    if (id == 0 || tsd == NULL || tsd->timers == NULL) {
        return;
    }
    auto found = tsd->timers->byId.find(id);
    if (found == tsd->timers->byId.end()) {
        return;
    }
    TimerEntry *timer = found->second;
    RemoveTimer(tsd, timer);
    Zol_FreeMemory(timer);
}

static void TimerSourceSetup(Zol_ClientData clientData, int flags)
{
    (void)clientData;
    TimerThreadData *tsd = TimerThreadInit();
    TimeStamp blockTime;
    if (((flags & ZOL_IDLE_EVENTS) && tsd->idleFirst != NULL) ||
        ((flags & ZOL_TIMER_EVENTS) && tsd->wakePending)) {
        blockTime.sec = 0;
        blockTime.usec = 0;
    } else if ((flags & ZOL_TIMER_EVENTS) && FirstTimer(tsd) != NULL) {
        blockTime = TimeToFirstTimer(tsd);
    } else {
        return;
    }
    Zol_SetMaxBlockTime(&blockTime);
}

static int FireDueTimers(QueuedEvent *event, int flags);

static void TimerSourceCheck(Zol_ClientData clientData, int flags)
{
    (void)clientData;
    TimerThreadData *tsd = TimerThreadInit();
    if (!(flags & ZOL_TIMER_EVENTS) || FirstTimer(tsd) == NULL) {
        return;
    }
    TimeStamp wait = TimeToFirstTimer(tsd);
    if (wait.sec == 0 && wait.usec == 0 && !tsd->wakePending) {
        tsd->wakePending = 1;
        QueuedEvent *wake =
            static_cast<QueuedEvent *>(Zol_AllocMemory(sizeof(QueuedEvent)));
        wake->proc = FireDueTimers;
        Zol_QueueEvent(wake, ZOL_QUEUE_TAIL);
    }
}

static int FireDueTimers(QueuedEvent *event, int flags)
{
    (void)event;
    if (!(flags & ZOL_TIMER_EVENTS)) {
        return 0;
    }
    TimerThreadData *tsd = TimerThreadInit();
    tsd->wakePending = 0;
    int idAtStart = tsd->timerCounter;
    TimeStamp now;
    Zol_CurrentTime(&now);
    for (;;) {
        TimerEntry *timer = FirstTimer(tsd);
        if (timer == NULL || Earlier(now, timer->due) ||
            static_cast<int32_t>(static_cast<uint32_t>(idAtStart) -
                                 static_cast<uint32_t>(timer->id)) < 0) {
            break;
        }
        /* Unlinked before it runs: deleting its own id finds nothing. */
        RemoveTimer(tsd, timer);
        timer->proc(timer->clientData);
        Zol_FreeMemory(timer);
    }
    TimerSourceSetup(NULL, ZOL_TIMER_EVENTS);
    return 1;
}

/*
 * ------------------------------------------------------------------------
 * Idle callbacks.
 * ------------------------------------------------------------------------
 */

void Zol_DoWhenIdle(Zol_IdleProc *proc, Zol_ClientData clientData)
{
    TimerThreadData *tsd = TimerThreadInit();
    IdleEntry *idle =
        static_cast<IdleEntry *>(Zol_AllocMemory(sizeof(IdleEntry)));
    idle->proc = proc;
    idle->clientData = clientData;
    idle->generation = tsd->idleRound;
    idle->next = NULL;
    idle->prev = tsd->idleLast;
    if (tsd->idleLast == NULL) {
        tsd->idleFirst = idle;
    } else {
        tsd->idleLast->next = idle;
    }
    tsd->idleLast = idle;
    if (tsd->timers == NULL) {
        tsd->timers = new TimerIndex;
    }
    IdleEntry *&newest = tsd->timers->idleByKey[IdleKey{proc, clientData}];
    idle->sameOlder = newest;
    idle->sameNewer = NULL;
    if (newest != NULL) {
        newest->sameNewer = idle;
    }
    newest = idle;
    TimeStamp zero = {0, 0};
    Zol_SetMaxBlockTime(&zero);
}

/* Takes an idle entry out of the list and out of its key's chain (it is
 * not freed). */
static void UnlinkIdle(TimerThreadData *tsd, IdleEntry *idle)
{
    if (idle->prev != NULL) {
        idle->prev->next = idle->next;
    } else {
        tsd->idleFirst = idle->next;
    }
    if (idle->next != NULL) {
        idle->next->prev = idle->prev;
    } else {
        tsd->idleLast = idle->prev;
    }
    if (idle->sameOlder != NULL) {
        idle->sameOlder->sameNewer = idle->sameNewer;
    }
    if (idle->sameNewer != NULL) {
        idle->sameNewer->sameOlder = idle->sameOlder;
    } else if (idle->sameOlder != NULL) {
        tsd->timers->idleByKey[IdleKey{idle->proc, idle->clientData}] =
            idle->sameOlder;
    } else {
        tsd->timers->idleByKey.erase(IdleKey{idle->proc, idle->clientData});
    }
}

void Zol_CancelIdleCall(Zol_IdleProc *proc, Zol_ClientData clientData)
{
    TimerThreadData *tsd =
        static_cast<TimerThreadData *>(ZolLookupThreadBlock(&timerKey));
    if (tsd == NULL || tsd->timers == NULL) {
        return;
    }
    auto found = tsd->timers->idleByKey.find(IdleKey{proc, clientData});
    while (found != tsd->timers->idleByKey.end()) {
        IdleEntry *idle = found->second;
        UnlinkIdle(tsd, idle);
        Zol_FreeMemory(idle);
        found = tsd->timers->idleByKey.find(IdleKey{proc, clientData});
    }
}

int ZolServiceIdle(void)
{
    TimerThreadData *tsd = TimerThreadInit();
    if (tsd->idleFirst == NULL) {
        return 0;
    }
    int generation = tsd->idleRound;
    tsd->idleRound = NextCount(tsd->idleRound);
    while (tsd->idleFirst != NULL &&
           static_cast<int32_t>(static_cast<uint32_t>(generation) -
                                static_cast<uint32_t>(
                                    tsd->idleFirst->generation)) >= 0) {
        IdleEntry *idle = tsd->idleFirst;
        UnlinkIdle(tsd, idle);
        idle->proc(idle->clientData);
        Zol_FreeMemory(idle);
    }
    if (tsd->idleFirst != NULL) {
        TimeStamp zero = {0, 0};
        Zol_SetMaxBlockTime(&zero);
    }
    return 1;
}

int ZolNextAfterId(void)
{
    TimerThreadData *tsd = TimerThreadInit();
    int id = tsd->afterCounter;
    tsd->afterCounter = NextCount(id);
    return id;
}
