// The event loop's machinery: the queue and its positions, event
// sources, Zol_DoOneEvent's flags and waits, the select-based file
// handlers, timers and idle callbacks.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/zol.h"
#include "io/events.h"
#include "io/init.h"
#include "platform/platform.h"

namespace {

// Callbacks append what they were given to file-level vectors, and each test compares those
// vectors with the order it expects. Events, timers and idle callbacks share one trail, so their
// relative order shows too. Waits are either real or replaced through Zol_SetNotifier by a
// function that records the time limit and returns at once. The fixture clears the trail and the
// waits before a test; afterwards it drains the loop and puts the built-in notifier back, so a
// test must itself remove any source or callback that would keep producing work.
std::vector<std::string> trail;

// The header has to stay the first member: the queue handles only a QueuedEvent pointer, and
// NamedEventProc casts that pointer back to the whole structure.
struct NamedEvent {
    QueuedEvent header;
    const char *name;
    int refusals; // times the event stays queued before it is handled
};

// Returning 0 tells the queue that the event was not handled and must stay; returning 1 lets the
// queue remove it. With refusals at 1 the first call records "refused a" and the second records
// "a".
int NamedEventProc(QueuedEvent *event, int)
{
    NamedEvent *named = reinterpret_cast<NamedEvent *>(event);
    if (named->refusals > 0) {
        named->refusals--;
        trail.push_back(std::string("refused ") + named->name);
        return 0;
    }
    trail.push_back(named->name);
    return 1;
}

// The event comes from Zol_AllocMemory and is not released here, because the queue takes it over
// and frees it once it has been handled or deleted.
void QueueNamed(const char *name, int position, int refusals = 0)
{
    NamedEvent *event =
        static_cast<NamedEvent *>(Zol_AllocMemory(sizeof(NamedEvent)));
    event->header.proc = NamedEventProc;
    event->name = name;
    event->refusals = refusals;
    Zol_QueueEvent(&event->header, position);
}

// Records the time limit of every wait instead of waiting.
std::vector<std::string> waits;
// Seconds and microseconds are joined without padding, so {2, 500} is recorded as "2.500" and
// means two seconds and 500 microseconds, not two and a half seconds. The 0 returned stands for a
// wait that ended normally.
int FakeWait(const TimeStamp *timePtr)
{
    waits.push_back(timePtr == NULL ? "none"
                                    : std::to_string(timePtr->sec) + "." +
                                          std::to_string(timePtr->usec));
    return 0;
}

class NotifyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZolInitSubsystems();
        trail.clear();
        waits.clear();
    }
    // The loop ends only when a pass finds nothing to do. An event source that queues an event on
    // each pass, or an idle callback that registers itself again, would keep it running forever,
    // so tests remove these before they finish. Timers that are not yet due are not waited for and
    // would survive into the next test.
    void TearDown() override
    {
        // Nothing of one test is left queued for the next.
        while (Zol_DoOneEvent(ZOL_ALL_EVENTS | ZOL_DONT_WAIT)) {
        }
        NotifierHooks none = {NULL, NULL, NULL, NULL};
        Zol_SetNotifier(&none);
    }
    void UseFakeWait()
    {
        // Only the wait is replaced; the NULL members leave the other operations built in.
        NotifierHooks hooks = {NULL, FakeWait, NULL, NULL};
        Zol_SetNotifier(&hooks);
    }
};

// The first mark insertion finds no marker and goes to the head; each later one goes right behind
// the marker and becomes the marker itself. The queue grows as mark1, mark2, then tail behind
// them, then mark3 between mark2 and tail. A head insertion goes in front of everything and does
// not move the marker.
TEST_F(NotifyTest, QueuePositions)
{
    QueueNamed("mark1", ZOL_QUEUE_MARK);
    QueueNamed("mark2", ZOL_QUEUE_MARK);
    QueueNamed("tail", ZOL_QUEUE_TAIL);
    QueueNamed("mark3", ZOL_QUEUE_MARK);
    QueueNamed("head", ZOL_QUEUE_HEAD);
    QueueNamed("tail2", ZOL_QUEUE_TAIL);
    while (Zol_ServiceEvent(0)) {
    }
    EXPECT_EQ(trail, (std::vector<std::string>{"head", "mark1", "mark2",
                                               "mark3", "tail", "tail2"}));
    // With the marker serviced, a mark insertion goes to the head again.
    trail.clear();
    QueueNamed("tail", ZOL_QUEUE_TAIL);
    QueueNamed("mark", ZOL_QUEUE_MARK);
    while (Zol_ServiceEvent(0)) {
    }
    EXPECT_EQ(trail, (std::vector<std::string>{"mark", "tail"}));
}

TEST_F(NotifyTest, RefusedEventsStayInPlace)
{
    QueueNamed("a", ZOL_QUEUE_TAIL, 1);
    QueueNamed("b", ZOL_QUEUE_TAIL);
    // One call passes over "a", which refuses, and goes on to "b", so it still returns 1. "a"
    // keeps its place and is handled by the next call.
    EXPECT_EQ(1, Zol_ServiceEvent(0));
    EXPECT_EQ(trail, (std::vector<std::string>{"refused a", "b"}));
    EXPECT_EQ(1, Zol_ServiceEvent(0));
    EXPECT_EQ(0, Zol_ServiceEvent(0));
    EXPECT_EQ(trail, (std::vector<std::string>{"refused a", "b", "a"}));
}

TEST_F(NotifyTest, QueueingForAThreadById)
{
    NamedEvent *event =
        static_cast<NamedEvent *>(Zol_AllocMemory(sizeof(NamedEvent)));
    event->header.proc = NamedEventProc;
    event->name = "by id";
    event->refusals = 0;
    // No thread has this id: nothing is queued.
    Zol_ThreadQueueEvent(Zol_CurrentThreadId() + 1000, &event->header,
                         ZOL_QUEUE_TAIL);
    // The event still belongs to the caller after the call that found no thread, which is why the
    // same memory can be queued again below.
    EXPECT_EQ(0, Zol_ServiceEvent(0));
    Zol_ThreadQueueEvent(Zol_CurrentThreadId(), &event->header,
                         ZOL_QUEUE_TAIL);
    Zol_ThreadAlert(Zol_CurrentThreadId());
    Zol_ThreadAlert(Zol_CurrentThreadId() + 1000);
    EXPECT_EQ(1, Zol_ServiceEvent(0));
    EXPECT_EQ(trail, (std::vector<std::string>{"by id"}));
}

int AsyncProc(Zol_ClientData data, Zol_Interp *, int code)
{
    (*static_cast<int *>(data))++;
    return code;
}

TEST_F(NotifyTest, ReadyAsyncHandlersComeFirst)
{
    int runs = 0;
    Zol_AsyncHandler handler = Zol_CreateAsyncHandler(AsyncProc, &runs);
    QueueNamed("queued", ZOL_QUEUE_TAIL);
    Zol_MarkAsyncHandler(handler);
    // A marked handler uses up the whole call: it returns 1 and the queued event is not touched. A
    // mark counts for one run, so the handler is marked again before Zol_ServiceEvent shows the
    // same precedence.
    EXPECT_EQ(1, Zol_DoOneEvent(ZOL_DONT_WAIT));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(trail.empty());
    Zol_MarkAsyncHandler(handler);
    EXPECT_EQ(1, Zol_ServiceEvent(0));
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(1, Zol_DoOneEvent(ZOL_DONT_WAIT));
    EXPECT_EQ(trail, (std::vector<std::string>{"queued"}));
    // The handler holds the address of the local variable runs, so it must be gone before the test
    // returns.
    Zol_DeleteAsyncHandler(handler);
}

int MatchAll(QueuedEvent *, Zol_ClientData)
{
    return 1;
}

// The deletion removes the very event being serviced along with the rest of the queue, yet the
// procedure still returns 1. The servicing code must therefore notice that the event has already
// left the queue before it unlinks or frees it.
int SelfDeletingProc(QueuedEvent *, int)
{
    trail.push_back("self");
    Zol_DeleteEvents(MatchAll, NULL);
    return 1;
}

TEST_F(NotifyTest, AnEventDeletedByItsOwnProcedureIsFreedOnce)
{
    QueuedEvent *event =
        static_cast<QueuedEvent *>(Zol_AllocMemory(sizeof(QueuedEvent)));
    event->proc = SelfDeletingProc;
    Zol_QueueEvent(event, ZOL_QUEUE_TAIL);
    QueueNamed("other", ZOL_QUEUE_TAIL);
    EXPECT_EQ(1, Zol_ServiceEvent(0));
    EXPECT_EQ(0, Zol_ServiceEvent(0));
    EXPECT_EQ(trail, (std::vector<std::string>{"self"}));
    // The queue still works: its tail was kept right.
    QueueNamed("after", ZOL_QUEUE_TAIL);
    EXPECT_EQ(1, Zol_ServiceEvent(0));
    EXPECT_EQ(trail.back(), "after");
}

// The procedure is compared first, since only events made by QueueNamed may be read as a
// NamedEvent.
int DeleteNamedB(QueuedEvent *event, Zol_ClientData)
{
    return event->proc == NamedEventProc &&
           std::string(reinterpret_cast<NamedEvent *>(event)->name) == "b";
}

TEST_F(NotifyTest, DeleteEventsKeepsTailAndMark)
{
    QueueNamed("a", ZOL_QUEUE_MARK);
    QueueNamed("b", ZOL_QUEUE_MARK);
    QueueNamed("c", ZOL_QUEUE_TAIL);
    QueueNamed("b", ZOL_QUEUE_TAIL);
    // The queue is a, b, c, b, with the first "b" as marker and the second as tail. Both go,
    // leaving a, c. "m" must then land behind "a" and "t" behind "c"; a stale marker or tail
    // pointer would refer to a freed event.
    Zol_DeleteEvents(DeleteNamedB, NULL);
    // The marker went: "a" is the marker again, and the tail is "c".
    QueueNamed("m", ZOL_QUEUE_MARK);
    QueueNamed("t", ZOL_QUEUE_TAIL);
    while (Zol_ServiceEvent(0)) {
    }
    EXPECT_EQ(trail, (std::vector<std::string>{"a", "m", "c", "t"}));
}

void CountSetup(Zol_ClientData data, int)
{
    (*static_cast<int *>(data))++;
}

TEST_F(NotifyTest, EventSourcesAreMatchedOnAllThreeFields)
{
    UseFakeWait();
    int first = 0, second = 0;
    Zol_CreateEventSource(CountSetup, NULL, &first);
    Zol_CreateEventSource(CountSetup, NULL, &second);
    // The check procedure differs from the NULL given at creation, so the source stays although
    // its setup procedure and data match. Both counters therefore reach 1 in the next pass.
    Zol_DeleteEventSource(CountSetup, CountSetup, &first); // matches nothing
    EXPECT_EQ(0, Zol_DoOneEvent(ZOL_FILE_EVENTS | ZOL_DONT_WAIT));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    Zol_DeleteEventSource(CountSetup, NULL, &first);
    EXPECT_EQ(0, Zol_DoOneEvent(ZOL_FILE_EVENTS | ZOL_DONT_WAIT));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    // The source points to a local counter and would otherwise be called again by TearDown after
    // that counter is gone.
    Zol_DeleteEventSource(CountSetup, NULL, &second);
}

TEST_F(NotifyTest, WaitsFollowTheFlagsAndTheBlockTime)
{
    UseFakeWait();
    // Do-not-wait makes the wait a poll, and one pass is all.
    EXPECT_EQ(0, Zol_DoOneEvent(ZOL_DONT_WAIT));
    EXPECT_EQ(waits, (std::vector<std::string>{"0.0"}));

    // A source asks for a shorter wait; a longer request changes nothing.
    waits.clear();
    struct Limits {
        static void Setup(Zol_ClientData, int)
        {
            // The smaller request comes first, so the larger one that follows proves that the
            // limit is a minimum and not simply the last value set.
            TimeStamp a = {2, 500}, b = {3, 0};
            Zol_SetMaxBlockTime(&a);
            Zol_SetMaxBlockTime(&b);
        }
    };
    Zol_CreateEventSource(Limits::Setup, NULL, NULL);
    // The fake wait answers 0: nothing was found, so the loop would go on
    // waiting; a queued event ends it.
    struct Queuer {
        static void Check(Zol_ClientData, int)
        {
            QueueNamed("found", ZOL_QUEUE_TAIL);
        }
    };
    Zol_CreateEventSource(NULL, Queuer::Check, NULL);
    // The queue is empty at first, so the setup procedure sets the limit, the fake wait records
    // it, and the check procedure queues "found". Servicing that event ends the call after exactly
    // one wait.
    EXPECT_EQ(1, Zol_DoOneEvent(0));
    EXPECT_EQ(waits, (std::vector<std::string>{"2.500"}));
    EXPECT_EQ(trail, (std::vector<std::string>{"found"}));
    Zol_DeleteEventSource(Limits::Setup, NULL, NULL);
    // Left in place, this source would queue a new event on each pass and TearDown would never
    // finish draining.
    Zol_DeleteEventSource(NULL, Queuer::Check, NULL);

    // Without a limit the wait has none.
    waits.clear();
    Zol_CreateEventSource(NULL, Queuer::Check, NULL);
    EXPECT_EQ(1, Zol_DoOneEvent(ZOL_FILE_EVENTS));
    EXPECT_EQ(waits, (std::vector<std::string>{"none"}));
    Zol_DeleteEventSource(NULL, Queuer::Check, NULL);
}

TEST_F(NotifyTest, NothingToWaitForReturnsAtOnce)
{
    // With no descriptor watched and no time limit, a real wait could never end. It answers -1
    // instead, and Zol_DoOneEvent takes that as a reason to return 0 rather than loop.
    EXPECT_EQ(-1, Zol_WaitForEvent(NULL));
    EXPECT_EQ(0, Zol_DoOneEvent(0));
    EXPECT_EQ(0, Zol_DoOneEvent(ZOL_ALL_EVENTS));
}

void NoteIdle(Zol_ClientData data)
{
    trail.push_back(static_cast<const char *>(data));
}

TEST_F(NotifyTest, IdleOnlyFlagsNeverWait)
{
    UseFakeWait();
    EXPECT_EQ(0, Zol_DoOneEvent(ZOL_IDLE_EVENTS));
    Zol_DoWhenIdle(NoteIdle, const_cast<char *>("idle"));
    QueueNamed("queued", ZOL_QUEUE_TAIL);
    // With the idle bit alone the call goes straight to the idle callbacks and passes by both the
    // queue and the wait. "queued" is still there afterwards and is taken by the direct
    // Zol_ServiceEvent call below.
    EXPECT_EQ(1, Zol_DoOneEvent(ZOL_IDLE_EVENTS));
    EXPECT_EQ(trail, (std::vector<std::string>{"idle"}));
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(1, Zol_ServiceEvent(0));
}

TEST_F(NotifyTest, ServiceAllWaitsForServiceModeAll)
{
    QueueNamed("a", ZOL_QUEUE_TAIL);
    EXPECT_EQ(0, Zol_ServiceAll());
    EXPECT_TRUE(trail.empty());
    // Setting the mode returns the one it replaces, which shows that servicing starts out as none.
    // That is why the call above left "a" in the queue.
    EXPECT_EQ(ZOL_SERVICE_NONE, Zol_SetServiceMode(ZOL_SERVICE_ALL));
    QueueNamed("b", ZOL_QUEUE_TAIL);
    Zol_DoWhenIdle(NoteIdle, const_cast<char *>("idle"));
    // The result says only whether anything ran: one call handles two events and then the idle
    // callback, and still returns 1.
    EXPECT_EQ(1, Zol_ServiceAll());
    EXPECT_EQ(trail, (std::vector<std::string>{"a", "b", "idle"}));
    EXPECT_EQ(ZOL_SERVICE_ALL, Zol_GetServiceMode());
    EXPECT_EQ(0, Zol_ServiceAll());
    // Zol_DoOneEvent runs with the mode none and puts it back.
    EXPECT_EQ(ZOL_SERVICE_ALL, Zol_SetServiceMode(ZOL_SERVICE_NONE));
}

/*
 * ------------------------------------------------------------------------
 * File handlers.
 * ------------------------------------------------------------------------
 */

std::vector<int> fileMasks;
void NoteFile(Zol_ClientData, int mask)
{
    fileMasks.push_back(mask);
}

// The limit is the highest watched descriptor plus one, the form select expects: 40 gives 41, and
// once 40 is deleted the remaining 3 gives 4. With no watch left it is 0, and an unlimited wait is
// refused again.
TEST_F(NotifyTest, FdLimitFollowsTheHighestWatch)
{
    Zol_CreateFileHandler(3, ZOL_READABLE, NoteFile, NULL);
    Zol_CreateFileHandler(40, ZOL_WRITABLE | ZOL_EXCEPTION, NoteFile, NULL);
    EXPECT_EQ(41, ZolpWatchedFdLimit());
    // Out of the masks' range: nothing is watched, nothing written.
    Zol_CreateFileHandler(256, ZOL_READABLE, NoteFile, NULL);
    Zol_CreateFileHandler(-1, ZOL_READABLE, NoteFile, NULL);
    EXPECT_EQ(41, ZolpWatchedFdLimit());
    Zol_DeleteFileHandler(40);
    EXPECT_EQ(4, ZolpWatchedFdLimit());
    Zol_DeleteFileHandler(77); // not watched
    Zol_DeleteFileHandler(3);
    EXPECT_EQ(0, ZolpWatchedFdLimit());
    EXPECT_EQ(-1, Zol_WaitForEvent(NULL));
}

std::vector<std::string> hookCalls;
void HookCreate(int fd, int mask, Zol_FileProc *, Zol_ClientData)
{
    hookCalls.push_back("create " + std::to_string(fd) + " " +
                        std::to_string(mask));
}
void HookDelete(int fd)
{
    hookCalls.push_back("delete " + std::to_string(fd));
}

TEST_F(NotifyTest, SetNotifierReplacesTheFileHandlerOperations)
{
    hookCalls.clear();
    NotifierHooks hooks = {NULL, FakeWait, HookCreate, HookDelete};
    Zol_SetNotifier(&hooks);
    Zol_CreateFileHandler(5, ZOL_READABLE, NoteFile, NULL);
    Zol_DeleteFileHandler(5);
    // The built-in list stays empty because the hooks took both calls. The wait with no limit now
    // returns the hook's 0, where the built-in one would answer -1 with nothing watched.
    EXPECT_EQ(0, ZolpWatchedFdLimit());
    EXPECT_EQ(0, Zol_WaitForEvent(NULL));
    EXPECT_EQ(hookCalls, (std::vector<std::string>{"create 5 2", "delete 5"}));
    EXPECT_EQ(waits, (std::vector<std::string>{"none"}));
    // Sleeping is never replaced.
    Zol_Sleep(1);
    EXPECT_EQ(waits.size(), 1u);
}

class PipeTest : public NotifyTest {
protected:
    void SetUp() override
    {
        NotifyTest::SetUp();
        fileMasks.clear();
        ASSERT_EQ(0, pipe(fds));
        // Descriptors from 256 up are not accepted by the built-in file handlers, so the tests
        // could not watch this pipe.
        ASSERT_LT(fds[1], 256);
    }
    // The watches go first. The tests leave their byte unread, so a pipe still watched would be
    // ready on each pass and the draining loop in the base class would not end. The descriptors
    // are closed last, when nothing watches them.
    void TearDown() override
    {
        Zol_DeleteFileHandler(fds[0]);
        Zol_DeleteFileHandler(fds[1]);
        NotifyTest::TearDown();
        close(fds[0]);
        close(fds[1]);
    }
    int fds[2];
};

TEST_F(PipeTest, OneEventPerReadyDescriptor)
{
    TimeStamp zero = {0, 0};
    Zol_CreateFileHandler(fds[0], ZOL_READABLE, NoteFile, NULL);
    EXPECT_EQ(0, Zol_WaitForEvent(&zero));
    EXPECT_EQ(0, Zol_ServiceEvent(ZOL_FILE_EVENTS));
    ASSERT_EQ(1, write(fds[1], "x", 1));
    // The byte is not read, so both waits find the descriptor ready, but the second must not queue
    // another event while the first is pending. The wait returns 0 whether or not something was
    // ready; only the servicing calls tell the difference.
    EXPECT_EQ(0, Zol_WaitForEvent(&zero));
    EXPECT_EQ(0, Zol_WaitForEvent(&zero));
    // Without the file bit the event stays queued.
    EXPECT_EQ(0, Zol_ServiceEvent(ZOL_TIMER_EVENTS));
    EXPECT_EQ(1, Zol_ServiceEvent(ZOL_FILE_EVENTS));
    EXPECT_EQ(0, Zol_ServiceEvent(ZOL_FILE_EVENTS));
    EXPECT_EQ(fileMasks, (std::vector<int>{ZOL_READABLE}));

    // Through the loop.
    fileMasks.clear();
    // The byte is still in the pipe, so the loop finds the descriptor ready once more.
    EXPECT_EQ(1, Zol_DoOneEvent(ZOL_FILE_EVENTS));
    EXPECT_EQ(fileMasks, (std::vector<int>{ZOL_READABLE}));
}

TEST_F(PipeTest, ChangedMasksDeliverOnlyWhatIsStillWanted)
{
    TimeStamp zero = {0, 0};
    ASSERT_EQ(1, write(fds[1], "x", 1));
    Zol_CreateFileHandler(fds[0], ZOL_READABLE, NoteFile, NULL);
    EXPECT_EQ(0, Zol_WaitForEvent(&zero));
    // One watch, now for writing only (a read end never is).
    Zol_CreateFileHandler(fds[0], ZOL_WRITABLE, NoteFile, NULL);
    // The queued event is used up, hence the 1, but the readiness it carries is limited to the
    // mask wanted now. Readable and writable have no bit in common, so NoteFile is not called.
    EXPECT_EQ(1, Zol_ServiceEvent(ZOL_FILE_EVENTS));
    EXPECT_TRUE(fileMasks.empty());

    // A deleted watch drops its event.
    Zol_CreateFileHandler(fds[0], ZOL_READABLE, NoteFile, NULL);
    EXPECT_EQ(0, Zol_WaitForEvent(&zero));
    Zol_DeleteFileHandler(fds[0]);
    EXPECT_EQ(1, Zol_ServiceEvent(ZOL_FILE_EVENTS));
    EXPECT_TRUE(fileMasks.empty());

    // Both ends in one wait.
    Zol_CreateFileHandler(fds[0], ZOL_READABLE | ZOL_WRITABLE, NoteFile, NULL);
    Zol_CreateFileHandler(fds[1], ZOL_WRITABLE, NoteFile, NULL);
    EXPECT_EQ(0, Zol_WaitForEvent(&zero));
    while (Zol_ServiceEvent(ZOL_FILE_EVENTS)) {
    }
    // The read end reports only readable although both were asked for. The write end comes first
    // even though its watch was made second.
    EXPECT_EQ(fileMasks, (std::vector<int>{ZOL_WRITABLE, ZOL_READABLE}));
}

TEST_F(NotifyTest, Sleeping)
{
    TimeStamp before, after;
    Zol_CurrentTime(&before);
    Zol_Sleep(0);
    Zol_Sleep(-100);
    Zol_Sleep(25);
    Zol_CurrentTime(&after);
    // The seconds are widened before multiplying, and the microsecond difference may be negative.
    // From 10.990000 to 11.015000 this gives 1000000 - 975000 = 25000. Only a lower bound is
    // checked, as the system may wake the process late.
    int64_t elapsed = (static_cast<int64_t>(after.sec) - before.sec) * 1000000 +
                      (after.usec - before.usec);
    EXPECT_GE(elapsed, 25000);
}

/*
 * ------------------------------------------------------------------------
 * Timers and idle callbacks.
 * ------------------------------------------------------------------------
 */

void NoteTimer(Zol_ClientData data)
{
    trail.push_back(static_cast<const char *>(data));
}

// Runs the loop until `count` entries are on the trail (or gives up).
void RunUntil(size_t count)
{
    // The count covers everything on the trail, including entries from earlier calls. The cap
    // turns a callback that never comes into a failed comparison instead of an endless loop.
    for (int i = 0; i < 1000 && trail.size() < count; i++) {
        Zol_DoOneEvent(0);
    }
}

TEST_F(NotifyTest, TimersFireInDueOrderThenCreationOrder)
{
    // The delays after the first never fall, so that a pause of the test
    // between two creations cannot change the order; the first is long
    // enough that no pause makes it due before the others.
    Zol_CreateTimerHandler(1000, NoteTimer, const_cast<char *>("late"));
    Zol_CreateTimerHandler(0, NoteTimer, const_cast<char *>("zero1"));
    Zol_CreateTimerHandler(0, NoteTimer, const_cast<char *>("zero2"));
    Zol_CreateTimerHandler(5, NoteTimer, const_cast<char *>("five1"));
    Zol_CreateTimerHandler(5, NoteTimer, const_cast<char *>("five2"));
    RunUntil(5);
    EXPECT_EQ(trail, (std::vector<std::string>{"zero1", "zero2", "five1",
                                               "five2", "late"}));
}

// Ids are handed out in sequence and 0 is not used for a timer, so a caller can keep 0 to mean
// none. Deleting 0 or an unknown id does nothing.
TEST_F(NotifyTest, TimerIdsAndDeletion)
{
    int a = Zol_CreateTimerHandler(0, NoteTimer, const_cast<char *>("a"));
    int b = Zol_CreateTimerHandler(0, NoteTimer, const_cast<char *>("b"));
    EXPECT_NE(a, 0);
    EXPECT_EQ(b, a + 1);
    Zol_DeleteTimerHandler(0);
    Zol_DeleteTimerHandler(b + 100);
    Zol_DeleteTimerHandler(a);
    RunUntil(1);
    EXPECT_EQ(trail, (std::vector<std::string>{"b"}));
    EXPECT_EQ(0, Zol_DoOneEvent(ZOL_DONT_WAIT));
}

void MakeZeroTimer(Zol_ClientData)
{
    trail.push_back("outer");
    Zol_CreateTimerHandler(0, NoteTimer, const_cast<char *>("inner"));
}

TEST_F(NotifyTest, ATimerMadeWhileTimersFireWaitsForTheNextCall)
{
    Zol_CreateTimerHandler(0, MakeZeroTimer, NULL);
    // RunUntil stops after the loop call that recorded "outer". Had the new timer fired in that
    // same call, "inner" would already be on the trail, and a timer that keeps creating zero-delay
    // timers could hold the loop forever.
    RunUntil(1);
    EXPECT_EQ(trail, (std::vector<std::string>{"outer"}));
    RunUntil(2);
    EXPECT_EQ(trail, (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(NotifyTest, TimerEventWithoutTheTimerBitStaysQueued)
{
    // An event ahead of it ends the servicing call after the wait has
    // queued the timer event.
    QueueNamed("n", ZOL_QUEUE_HEAD, 1);
    Zol_CreateTimerHandler(0, NoteTimer, const_cast<char *>("t"));
    // The first servicing attempt meets the refusal and finds nothing else, so the loop polls and
    // the timer event is queued behind "n". The second attempt handles "n" and ends the call.
    // Without the refusal the call would return before any timer event existed.
    EXPECT_EQ(1, Zol_DoOneEvent(ZOL_TIMER_EVENTS | ZOL_DONT_WAIT));
    EXPECT_EQ(trail, (std::vector<std::string>{"refused n", "n"}));
    EXPECT_EQ(0, Zol_ServiceEvent(ZOL_FILE_EVENTS));
    EXPECT_EQ(trail.size(), 2u);
    EXPECT_EQ(1, Zol_ServiceEvent(ZOL_TIMER_EVENTS));
    EXPECT_EQ(trail.back(), "t");
}

std::vector<TimeStamp> timerRequests;
// The time is copied, so the record does not depend on the caller's storage. A NULL time is
// skipped, which keeps one entry per actual request.
void FakeSetTimer(const TimeStamp *timePtr)
{
    if (timePtr != NULL) {
        timerRequests.push_back(*timePtr);
    }
}

TEST_F(NotifyTest, ANewTimerLowersTheBlockTimeWithMicrosecondsCarried)
{
    // A wait without limit and nothing to wait for leaves the block time
    // unset.
    EXPECT_EQ(0, Zol_DoOneEvent(ZOL_FILE_EVENTS));
    timerRequests.clear();
    NotifierHooks hooks = {FakeSetTimer, NULL, NULL, NULL};
    Zol_SetNotifier(&hooks);
    int id = Zol_CreateTimerHandler(1500, NoteTimer, const_cast<char *>("x"));
    ASSERT_EQ(timerRequests.size(), 1u);
    TimeStamp wait = timerRequests[0];
    EXPECT_GE(wait.usec, 0);
    EXPECT_LE(wait.usec, 999999);
    // 1500 ms should arrive as about one second and 500000 microseconds. Time that passes before
    // the request may shorten it, so the test allows anything above one second.
    int64_t micros = static_cast<int64_t>(wait.sec) * 1000000 + wait.usec;
    EXPECT_LE(micros, 1500000);
    EXPECT_GT(micros, 1000000);
    // A later timer does not raise it again.
    int later = Zol_CreateTimerHandler(5000, NoteTimer, const_cast<char *>("y"));
    ASSERT_EQ(timerRequests.size(), 2u);
    EXPECT_LE(static_cast<int64_t>(timerRequests[1].sec) * 1000000 +
                  timerRequests[1].usec,
              micros);
    // Neither timer is due yet, and TearDown does not wait for them; left alone they could fire
    // during a later test.
    Zol_DeleteTimerHandler(id);
    Zol_DeleteTimerHandler(later);
}

int idleRuns = 0;
// Registering itself again from inside the callback checks that one ZolServiceIdle call runs only
// what was registered before it began. Otherwise the call would never return.
void ReRegisterIdle(Zol_ClientData)
{
    idleRuns++;
    Zol_DoWhenIdle(ReRegisterIdle, NULL);
}

TEST_F(NotifyTest, IdleCallbacks)
{
    EXPECT_EQ(0, ZolServiceIdle());
    idleRuns = 0;
    Zol_DoWhenIdle(ReRegisterIdle, NULL);
    EXPECT_EQ(1, ZolServiceIdle());
    EXPECT_EQ(1, idleRuns);
    EXPECT_EQ(1, ZolServiceIdle());
    EXPECT_EQ(2, idleRuns);
    // This also lets TearDown finish, since a callback that always returns to the list would keep
    // its loop busy.
    Zol_CancelIdleCall(ReRegisterIdle, NULL);
    EXPECT_EQ(0, ZolServiceIdle());

    // Cancelling takes every duplicate, and only those.
    char x[] = "x", y[] = "y";
    Zol_DoWhenIdle(NoteIdle, x);
    Zol_DoWhenIdle(NoteIdle, y);
    Zol_DoWhenIdle(NoteIdle, x);
    Zol_DoWhenIdle(NoteIdle, y);
    Zol_DoWhenIdle(NoteIdle, x);
    // Entries match on both procedure and data pointer, and x and y are separate arrays with
    // different addresses. From x, y, x, y, x this removes the first, the middle and the last
    // entry and leaves y, y, so the end of the list has to move back to the second y.
    Zol_CancelIdleCall(NoteIdle, x);
    // The last entry was cancelled: new ones still go to the end.
    char z[] = "z";
    Zol_DoWhenIdle(NoteIdle, z);
    EXPECT_EQ(1, ZolServiceIdle());
    EXPECT_EQ(trail, (std::vector<std::string>{"y", "y", "z"}));
}

} // namespace
