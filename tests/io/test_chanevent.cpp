// Channel events below the script level: buffered input announced by
// the input timer, watchers changed during a notification, background
// flushes advanced by writable events, bindings of two interpreters on one
// channel, background copies from a pipe, and the reports written to
// standard error for background errors that bgerror does not handle.

#include "tests/io/chan_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "io/events.h"

using namespace chantest;

namespace {

std::string Eval(Zol_Interp *interp, const std::string &script)
{
    int code = Zol_EvalScript(interp, script.c_str(), -1, 0);
    std::string result = Zol_GetStringResult(interp);
    return code == ZOL_OK ? result : "error: " + result;
}

class ChanEventTest : public ChannelTest {
protected:
    void SetUp() override
    {
        ChannelTest::SetUp();
        interp = Zol_CreateInterp();
        ASSERT_EQ(0, pipe(fds));
    }
    void TearDown() override
    {
        Zol_DeleteInterp(interp);
        if (fds[0] >= 0) {
            close(fds[0]);
        }
        if (fds[1] >= 0) {
            close(fds[1]);
        }
        while (Zol_DoOneEvent(ZOL_DONT_WAIT)) {
        }
    }
    // A channel over the pipe's read end, known to the interpreter as
    // "pipein"; the descriptor then belongs to the channel.
    Zol_Channel ReadEnd()
    {
        Zol_Channel chan = ZolpMakeFileChannel(fds[0], ZOL_READABLE);
        fds[0] = -1;
        Zol_RegisterChannel(interp, chan);
        Zol_SetVarString(interp, "pipein", Zol_ChannelName(chan),
                         ZOL_GLOBAL_ONLY);
        return chan;
    }
    void Write(const std::string &text)
    {
        ASSERT_EQ(static_cast<ssize_t>(text.size()),
                  write(fds[1], text.data(), text.size()));
    }

    Zol_Interp *interp = NULL;
    int fds[2] = {-1, -1};
};

TEST_F(ChanEventTest, BufferedInputIsAnnouncedUntilItIsRead)
{
    ReadEnd();
    // All three lines arrive at once and the writer stays open: after the
    // first read the descriptor is never readable again, and only the
    // input timer brings the other two lines.
    Write("one\ntwo\nthree\n");
    EXPECT_EQ("one two three", Eval(interp, R"(
        set got {}
        fileevent $pipein readable {
            gets $pipein line
            lappend got $line
            if {[llength $got] == 3} {set done 1}
        }
        after 5000 {set done timeout}
        vwait done
        set got)"));
    EXPECT_EQ("one two three", Eval(interp, "set got"));
    EXPECT_EQ("1", Eval(interp, "set done"));
    // With the buffer empty and no more input, nothing more is announced.
    EXPECT_EQ("", Eval(interp, "set got {}; after 30 {set idle 1}; vwait idle; set got"));
    EXPECT_EQ("", Eval(interp, "fileevent $pipein readable {}; close $pipein"));
}

TEST_F(ChanEventTest, InputFromThePipeWakesTheLoop)
{
    ReadEnd();
    EXPECT_EQ("", Eval(interp, R"(
        fconfigure $pipein -blocking 0
        set got {}
        fileevent $pipein readable {append got [read $pipein]}
        update
        set got)"));
    Write("late");
    EXPECT_EQ("late", Eval(interp, "vwait got; set got"));
    EXPECT_EQ("", Eval(interp, "close $pipein"));
}

struct WalkLog {
    std::vector<std::string> calls;
    Zol_Channel chan;
};
WalkLog *walkLog;

void SecondWatcher(Zol_ClientData, int)
{
    walkLog->calls.push_back("second");
}
void ThirdWatcher(Zol_ClientData, int)
{
    walkLog->calls.push_back("third");
}
void RemovingWatcher(Zol_ClientData, int)
{
    walkLog->calls.push_back("remover");
    Zol_RemoveChannelWatcher(walkLog->chan, SecondWatcher, NULL);
    Zol_RemoveChannelWatcher(walkLog->chan, RemovingWatcher, NULL);
}

TEST_F(ChanEventTest, WatchersRemovedDuringTheWalkAreNotCalled)
{
    MemStream stream;
    Zol_Channel chan = MemChannel(&stream, ZOL_READABLE | ZOL_WRITABLE, "m");
    WalkLog log;
    log.chan = chan;
    walkLog = &log;
    // Newest first: remover, second, third.
    Zol_AddChannelWatcher(chan, ZOL_READABLE, ThirdWatcher, NULL);
    Zol_AddChannelWatcher(chan, ZOL_READABLE, SecondWatcher, NULL);
    Zol_AddChannelWatcher(chan, ZOL_READABLE, RemovingWatcher, NULL);
    Zol_SignalChannelReady(chan, ZOL_READABLE);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"remover", "third"}));
    // A mask that meets no watcher calls none; a second registration of
    // the same watcher changes its mask.
    log.calls.clear();
    Zol_SignalChannelReady(chan, ZOL_WRITABLE);
    EXPECT_TRUE(log.calls.empty());
    Zol_AddChannelWatcher(chan, ZOL_WRITABLE, ThirdWatcher, NULL);
    Zol_SignalChannelReady(chan, ZOL_WRITABLE | ZOL_READABLE);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"third"}));
    EXPECT_EQ(chan->shared->watchMask, ZOL_WRITABLE);
    Zol_RemoveChannelWatcher(chan, ThirdWatcher, NULL);
    EXPECT_EQ(chan->shared->watchMask, 0);
    Zol_Close(NULL, chan);
}

void NoteWritable(Zol_ClientData data, int)
{
    (*static_cast<int *>(data))++;
}

TEST_F(ChanEventTest, WritableEventsAdvanceABackgroundFlushFirst)
{
    MemStream stream;
    Zol_Channel chan = MemChannel(&stream, ZOL_WRITABLE, "m", "binary", "binary");
    ASSERT_EQ(ZOL_OK, Zol_SetChannelBlocking(NULL, chan, ZOL_MODE_NONBLOCKING));
    int calls = 0;
    Zol_AddChannelWatcher(chan, ZOL_WRITABLE, NoteWritable, &calls);
    stream.wouldBlockWrites = 1;
    ASSERT_EQ(5, Zol_Write(chan, "hello", 5));
    Zol_FlushOutput(chan);
    ASSERT_TRUE(chan->shared->flagBits & ZOL_CHAN_BG_FLUSH);
    // While the flush lasts, writable events go to it and not to the
    // watchers.
    for (int i = 0; i < 3 && (chan->shared->flagBits & ZOL_CHAN_BG_FLUSH); i++) {
        Zol_SignalChannelReady(chan, ZOL_WRITABLE);
    }
    EXPECT_EQ(stream.Written(), "hello");
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(chan->shared->flagBits & ZOL_CHAN_BG_FLUSH);
    Zol_SignalChannelReady(chan, ZOL_WRITABLE);
    EXPECT_EQ(calls, 1);
    Zol_RemoveChannelWatcher(chan, NoteWritable, &calls);
    Zol_Close(NULL, chan);
}

TEST_F(ChanEventTest, TwoInterpretersOnOneChannel)
{
    Zol_Channel chan = ReadEnd();
    Zol_Interp *other = Zol_CreateInterp();
    Zol_RegisterChannel(other, chan);
    Zol_SetVarString(other, "pipein", Zol_ChannelName(chan), ZOL_GLOBAL_ONLY);
    // Both read what there is (the channel does not block), so that the
    // descriptor is readable no more.
    Write("x");
    EXPECT_EQ("", Eval(interp, "fconfigure $pipein -blocking 0"));
    EXPECT_EQ("", Eval(interp, "fileevent $pipein readable {lappend seen 1[read $pipein]}"));
    EXPECT_EQ("", Eval(other, "fileevent $pipein readable {lappend seen 2[read $pipein]}"));
    EXPECT_EQ("lappend seen 2[read $pipein]", Eval(other, "fileevent $pipein readable"));
    EXPECT_EQ("lappend seen 1[read $pipein]", Eval(interp, "fileevent $pipein readable"));
    EXPECT_EQ("", Eval(interp, "update"));
    EXPECT_EQ("2x", Eval(other, "set seen"));
    EXPECT_EQ("1", Eval(interp, "set seen"));

    // Forgetting the channel in one removes only its binding.
    EXPECT_EQ(ZOL_OK, Zol_ForgetChannel(other, chan));
    EXPECT_EQ(chan->shared->eventBindings->interp, interp);
    EXPECT_EQ(chan->shared->eventBindings->next, nullptr);
    Write("y");
    EXPECT_EQ("1y", Eval(interp, "unset seen; update; set seen"));
    Zol_DeleteInterp(other);
    EXPECT_EQ("", Eval(interp, "close $pipein"));
}

TEST_F(ChanEventTest, BackgroundCopyFromAPipeEndsAtItsEnd)
{
    TempFile target;
    ReadEnd();
    Zol_SetVarString(interp, "target", target.path.c_str(), ZOL_GLOBAL_ONLY);
    EXPECT_EQ("", Eval(interp, R"(
        set out [open $target w]
        set done {}
        fcopy $pipein $out -command {lappend done})"));
    std::string expected;
    for (int i = 0; i < 5; i++) {
        std::string chunk(3000, static_cast<char>('a' + i));
        Write(chunk);
        expected += chunk;
        EXPECT_EQ("", Eval(interp, "update; set done"));
    }
    close(fds[1]);
    fds[1] = -1;
    EXPECT_EQ("15000", Eval(interp, R"(
        after 5000 {set done timeout}
        vwait done
        close $pipein; close $out
        set done)"));
    EXPECT_EQ(target.Contents(), expected);
}

TEST_F(ChanEventTest, DeletingAnInterpreterCancelsItsAfterEvents)
{
    Zol_Interp *other = Zol_CreateInterp();
    EXPECT_EQ("after#", Eval(other, "after 0 {set x 1}").substr(0, 6));
    Eval(other, "after idle {set y 1}");
    Eval(other, "after 1000 {set z 1}");
    Zol_DeleteInterp(other);
    while (Zol_DoOneEvent(ZOL_DONT_WAIT)) {
    }
    SUCCEED();
}

// The report written to standard error, from a child process.
std::string StderrOf(const std::string &script)
{
    TempFile out;
    int status = InChild([&]() {
        RedirectTo(2, out.path);
        Zol_Interp *child = Zol_CreateInterp();
        Zol_EvalScript(child, script.c_str(), -1, 0);
        Zol_Channel err = Zol_FetchStdChannel(ZOL_STDERR);
        if (err != NULL) {
            Zol_FlushOutput(err);
        }
        return 0;
    });
    EXPECT_EQ(0, status);
    return out.Contents();
}

TEST_F(ChanEventTest, UnhandledBackgroundErrorsGoToStandardError)
{
    // No bgerror command: the error's errorInfo.
    EXPECT_EQ(StderrOf("after 0 {error oops}; update"),
              "oops\r\n    while executing\r\n\"error oops\"\r\n"
              "    (\"after\" script)\r\n");
    // A bgerror that fails itself: the first error and its own.
    EXPECT_EQ(StderrOf("proc bgerror {m} {error \"bad handler\"}\n"
                       "after 0 {error first}; update"),
              "bgerror failed to handle background error.\r\n"
              "    Original error: first\r\n"
              "    Error in bgerror: bad handler\r\n");
    // Two errors queued before the loop runs come out in order.
    EXPECT_EQ(StderrOf("after 0 {error one}; after 0 {error two}; update"),
              "one\r\n    while executing\r\n\"error one\"\r\n"
              "    (\"after\" script)\r\n"
              "two\r\n    while executing\r\n\"error two\"\r\n"
              "    (\"after\" script)\r\n");
}

} // namespace
