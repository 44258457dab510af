// Transformation layers: a script stacked on a channel sees every byte
// written and read.  The script used here upper-cases the data (or
// passes it unchanged), records the operations it is called with, and
// answers flush and maxRead requests from global variables, so that each
// test can see which operations a channel operation sends and what
// becomes of their results.

#include "tests/io/chan_support.h"

#include <chrono>
#include <string>
#include <thread>

#include "io/events.h"
#include "io/transform.h"

using namespace chantest;

namespace {

const char *const transformScript = R"(
    set ops {}
    set flushRead {}
    set flushWrite {}
    set maxRead -1
    set fail {}
    proc xf {how op data} {
        global ops flushRead flushWrite maxRead fail
        lappend ops $op
        if {$op eq $fail} {error "$op refused"}
        switch -- $op {
            write - read {
                if {$how eq "upper"} {return [string toupper $data]}
                if {$how eq "double"} {
                    regsub -all . $data {&&} out
                    return $out
                }
                return $data
            }
            flush/read {return $flushRead}
            flush/write {return $flushWrite}
            query/maxRead {return $maxRead}
        }
        return {}
    }
)";

class TransformTest : public ChannelTest {
protected:
    void SetUp() override
    {
        ChannelTest::SetUp();
        interp = Zol_CreateInterp();
        ASSERT_EQ("", Eval(transformScript));
    }
    void TearDown() override
    {
        Zol_DeleteInterp(interp);
        while (Zol_DoOneEvent(ZOL_DONT_WAIT)) {
        }
    }

    std::string Eval(const std::string &script)
    {
        int code = Zol_EvalScript(interp, script.c_str(), -1, 0);
        std::string result = Zol_GetStringResult(interp);
        return code == ZOL_OK ? result : "error: " + result;
    }

    // Stacks "xf how" on the channel; answers the code.
    int Stack(Zol_Channel chan, const char *how = "upper")
    {
        Zol_Obj *command = Zol_NewStringObj("xf", -1);
        Zol_IncrRefCount(command);
        Zol_ListObjAppendElement(NULL, command, Zol_NewStringObj(how, -1));
        int code = ZolStackTransform(interp, chan, command);
        Zol_DecrRefCount(command);
        return code;
    }

    // The operations sent since the last call, without the maxRead
    // queries.
    std::string Ops()
    {
        std::string ops = Eval(
            "set r {}; foreach op $ops {if {$op ne \"query/maxRead\"} "
            "{lappend r $op}}; set ops {}; set r");
        return ops;
    }

    // The number of times `op` was sent since the last call.
    int Count(const char *op)
    {
        std::string n = Eval(std::string("set n 0; foreach o $ops {if {$o eq \"") +
                             op + "\"} {incr n}}; set ops {}; set n");
        return std::stoi(n);
    }

    Zol_Interp *interp = NULL;
};

TEST_F(TransformTest, IdentityBehavesLikeTheChannelBelow)
{
    std::string text = "first line\nsecond line\r\nno newline";
    TempFile file(text);
    Zol_Channel chan = ZolpOpenReadChannel(file.path.c_str());
    ASSERT_NE(nullptr, chan);
    ASSERT_EQ(ZOL_OK, Stack(chan, "same"));
    EXPECT_NE(chan, Zol_ChannelTopLayer(chan));
    EXPECT_STREQ("transform", Zol_ChannelDriver(Zol_ChannelTopLayer(chan))
                                  ->driverName);
    EXPECT_EQ("create/read", Ops());
    EXPECT_EQ("first line", Gets(chan));
    EXPECT_EQ("second line", Gets(chan));
    EXPECT_EQ("no newline", Gets(chan));
    EXPECT_EQ("<-1>", Gets(chan));
    EXPECT_TRUE(Zol_ChannelAtEof(chan));
    EXPECT_EQ(ZOL_OK, Zol_Close(NULL, chan));
}

TEST_F(TransformTest, WrittenAndReadDataPassesThroughTheScript)
{
    TempFile file;
    Zol_Channel out = ZolpOpenFileChannelNamed(
        NULL, file.path.c_str(), file.path.c_str(), O_WRONLY | O_TRUNC, 0, 0);
    ASSERT_NE(nullptr, out);
    ASSERT_EQ(ZOL_OK, Zol_ConfigureChannel(NULL, out, "-translation", "lf"));
    ASSERT_EQ(ZOL_OK, Stack(out));
    EXPECT_EQ(12, Zol_Write(out, "hello\nworld\n", 12));
    EXPECT_EQ(0, Zol_FlushOutput(out));
    EXPECT_EQ("HELLO\nWORLD\n", file.Contents());
    EXPECT_EQ(ZOL_OK, Zol_Close(NULL, out));

    Zol_Channel in = ZolpOpenReadChannel(file.path.c_str());
    ASSERT_NE(nullptr, in);
    ASSERT_EQ(ZOL_OK, Zol_ConfigureChannel(NULL, in, "-translation", "lf"));
    ASSERT_EQ(ZOL_OK, Stack(in, "double"));
    EXPECT_EQ("HHEELLLLOO\n\nWWOORRLLDD\n\n", Read(in));
    EXPECT_EQ(ZOL_OK, Zol_Close(NULL, in));
}

TEST_F(TransformTest, FlushReadIsSentOnceAtEndOfFile)
{
    MemStream stream;
    stream.pieces = {"abc"};
    Zol_Channel chan = MemChannel(&stream, ZOL_READABLE, "mem1", "binary");
    ASSERT_EQ(ZOL_OK, Stack(chan));
    Eval("set ops {}; set flushRead tail");
    EXPECT_EQ("ABCtail", Read(chan));
    EXPECT_TRUE(Zol_ChannelAtEof(chan));
    EXPECT_EQ(1, Count("flush/read"));
    // A second read at the end sends nothing more.
    EXPECT_EQ("", Read(chan));
    EXPECT_EQ(0, Count("flush/read"));
    EXPECT_EQ(ZOL_OK, Zol_Close(NULL, chan));
    // Closing does not send it again either.
    EXPECT_EQ("delete/read", Ops());
    EXPECT_EQ(1, stream.closed);
}

TEST_F(TransformTest, LargeFlushReadResultIsDeliveredWhole)
{
    MemStream stream;
    stream.pieces = {"x"};
    Zol_Channel chan = MemChannel(&stream, ZOL_READABLE, "mem1", "binary");
    Zol_ChangeBufferSize(chan, 64);
    ASSERT_EQ(ZOL_OK, Stack(chan, "same"));
    Eval("set flushRead [string repeat 0123456789 100]");
    std::string expected = "x";
    for (int i = 0; i < 100; i++) {
        expected += "0123456789";
    }
    EXPECT_EQ(expected, Read(chan));
    EXPECT_TRUE(Zol_ChannelAtEof(chan));
    EXPECT_EQ(ZOL_OK, Zol_Close(NULL, chan));

    // Megabytes taken a buffer at a time are not shifted down each time.
    MemStream big;
    chan = MemChannel(&big, ZOL_READABLE, "mem2", "binary");
    ASSERT_EQ(ZOL_OK, Stack(chan, "same"));
    Eval("set flushRead [string repeat abcdefgh 1000000]");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(8000000u, Read(chan).size());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(ZOL_OK, Zol_Close(NULL, chan));
}

TEST_F(TransformTest, SeekDiscardsTransformedInputButTellDoesNot)
{
    TempFile file("0123456789abcdefghij");
    Zol_Channel chan = ZolpOpenReadChannel(file.path.c_str());
    ASSERT_NE(nullptr, chan);
    ASSERT_EQ(ZOL_OK, Stack(chan));
    Eval("set maxRead 5");
    EXPECT_EQ("01", Read(chan, 2));
    Ops();
    // A tell is a pure position query.
    EXPECT_EQ(2, Zol_TellChannel(chan));
    EXPECT_EQ("", Ops());
    EXPECT_EQ(10, Zol_SeekChannel(chan, 10, ZOL_SEEK_START));
    EXPECT_EQ("clear/read", Ops());
    EXPECT_EQ("ABC", Read(chan, 3));
    EXPECT_EQ(ZOL_OK, Zol_Close(NULL, chan));
}

TEST_F(TransformTest, MaxReadOfOneReadsOneByteAtATime)
{
    MemStream stream;
    stream.pieces = {"hello"};
    Zol_Channel chan = MemChannel(&stream, ZOL_READABLE, "mem1", "binary");
    ASSERT_EQ(ZOL_OK, Stack(chan));
    Eval("set maxRead 1; set ops {}");
    EXPECT_EQ("HELLO", Read(chan));
    EXPECT_EQ(5, Count("read"));
    EXPECT_EQ(6, stream.reads); // five bytes, then the end
    EXPECT_EQ(ZOL_OK, Zol_Close(NULL, chan));
}

TEST_F(TransformTest, MaxReadOfZeroReadsNothing)
{
    MemStream stream;
    stream.pieces = {"hello"};
    Zol_Channel chan = MemChannel(&stream, ZOL_READABLE, "mem1", "binary");
    ASSERT_EQ(ZOL_OK, Stack(chan));
    Eval("set maxRead 0");
    EXPECT_EQ("", Read(chan));
    EXPECT_EQ(0, stream.reads);
    Eval("set maxRead -1");
    EXPECT_EQ("HELLO", Read(chan));
    EXPECT_EQ(ZOL_OK, Zol_Close(NULL, chan));
}

TEST_F(TransformTest, CloseSendsFlushesAndDeletesInOrder)
{
    MemStream stream;
    stream.pieces = {"in"};
    Zol_Channel chan = MemChannel(&stream, ZOL_READABLE | ZOL_WRITABLE,
                                  "mem1", "binary");
    ASSERT_EQ(ZOL_OK, Stack(chan));
    EXPECT_EQ("create/write create/read", Ops());
    Eval("set flushWrite END");
    EXPECT_EQ(3, Zol_Write(chan, "out", 3));
    EXPECT_EQ(ZOL_OK, Zol_Close(NULL, chan));
    EXPECT_EQ("write flush/write flush/read delete/write delete/read", Ops());
    EXPECT_EQ("OUTEND", stream.Written());
    EXPECT_EQ(1, stream.closed);
}

TEST_F(TransformTest, FailingScriptsFailTheChannelOperation)
{
    MemStream stream;
    stream.pieces = {"data"};
    Zol_Channel chan = MemChannel(&stream, ZOL_READABLE | ZOL_WRITABLE,
                                  "mem1", "binary");
    ASSERT_EQ(ZOL_OK, Stack(chan));
    Eval("set fail write");
    EXPECT_EQ(4, Zol_Write(chan, "abcd", 4));
    EXPECT_NE(0, Zol_FlushOutput(chan));
    EXPECT_EQ(EINVAL, Zol_ErrnoValue());
    Eval("set fail read");
    EXPECT_EQ("<-1>", Read(chan));
    EXPECT_EQ(EINVAL, Zol_ErrnoValue());
    Eval("set fail {}");
    EXPECT_EQ(ZOL_OK, Zol_PopChannelLayer(NULL, chan));
    EXPECT_EQ(chan, Zol_ChannelTopLayer(chan));
    EXPECT_EQ(ZOL_OK, Zol_Close(NULL, chan));
}

TEST_F(TransformTest, FailedCreateLeavesTheChannelAsItWas)
{
    struct Case {
        const char *fail;
        const char *ops;
    };
    const Case cases[] = {
        {"create/write",
         "create/write flush/write flush/read delete/write delete/read"},
        {"create/read", "create/write create/read delete/write flush/write "
                        "flush/read delete/write delete/read"},
    };
    for (const Case &c : cases) {
        MemStream stream;
        Zol_Channel chan = MemChannel(&stream, ZOL_READABLE | ZOL_WRITABLE,
                                      "mem1", "binary");
        Eval(std::string("set ops {}; set fail ") + c.fail);
        Zol_ResetResult(interp);
        EXPECT_EQ(ZOL_ERROR, Stack(chan)) << c.fail;
        EXPECT_EQ(std::string(c.fail) + " refused",
                  Zol_GetStringResult(interp));
        EXPECT_EQ(chan, Zol_ChannelTopLayer(chan));
        EXPECT_EQ(0, stream.closed);
        Eval("set fail {}");
        EXPECT_EQ(c.ops, Ops()) << c.fail;
        EXPECT_EQ(ZOL_OK, Zol_Close(NULL, chan));
    }
}

TEST_F(TransformTest, NonBlockingLayerWouldBlock)
{
    MemStream stream;
    stream.pieces = {"ab"};
    stream.moreToCome = true;
    Zol_Channel chan = MemChannel(&stream, ZOL_READABLE, "mem1", "binary");
    ASSERT_EQ(ZOL_OK, Zol_SetChannelBlocking(NULL, chan, 1));
    ASSERT_EQ(ZOL_OK, Stack(chan));
    EXPECT_EQ("AB", Read(chan));
    EXPECT_EQ("", Read(chan));
    EXPECT_FALSE(Zol_ChannelAtEof(chan));
    stream.pieces = {"cd"};
    stream.moreToCome = false;
    EXPECT_EQ("CD", Read(chan));
    EXPECT_EQ(ZOL_OK, Zol_Close(NULL, chan));
}

TEST_F(TransformTest, BlockingReadDoesNotWaitOnceDataIsAtHand)
{
    // A pipe whose writer stays open: a second read from it would wait.
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    Zol_Channel chan = ZolpMakeFileChannel(fds[0], ZOL_READABLE);
    ASSERT_EQ(ZOL_OK, Zol_ConfigureChannel(NULL, chan, "-translation", "lf"));
    ASSERT_EQ(ZOL_OK, Stack(chan));
    ASSERT_EQ(6, write(fds[1], "hello\n", 6));
    EXPECT_EQ("HELLO", Gets(chan));
    close(fds[1]);
    EXPECT_EQ(ZOL_OK, Zol_Close(NULL, chan));
}

TEST_F(TransformTest, BufferedTransformedInputIsAnnounced)
{
    // Each byte read becomes two, so what a small buffer cannot take
    // waits in the layer; only its timer can announce it, since the pipe
    // has nothing more to say.
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    Zol_Channel chan = ZolpMakeFileChannel(fds[0], ZOL_READABLE);
    Zol_RegisterChannel(interp, chan);
    Zol_SetVarString(interp, "pipein", Zol_ChannelName(chan), ZOL_GLOBAL_ONLY);
    ASSERT_EQ(ZOL_OK, Zol_ConfigureChannel(NULL, chan, "-translation", "lf"));
    Zol_ChangeBufferSize(chan, 16);
    ASSERT_EQ(ZOL_OK, Stack(chan, "double"));
    ASSERT_EQ(12, write(fds[1], "ab\ncd\nef\ngh\n", 12));
    EXPECT_EQ("aabb {} ccdd {} eeff {} gghh {}", Eval(R"(
        set got {}
        fileevent $pipein readable {
            gets $pipein line
            lappend got $line
            if {[llength $got] == 8} {set done 1}
        }
        set id [after 2000 {set done timeout}]
        vwait done
        after cancel $id
        set got
    )"));
    EXPECT_EQ("", Eval("close $pipein"));
    close(fds[1]);
}

TEST_F(TransformTest, FailingReadScriptIsAnErrorNotALackOfData)
{
    // The read from the pipe is short; the script's failure must still
    // reach the reader as an error, and not as "would block" on a channel
    // whose next read would then wait for good.
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    Zol_Channel chan = ZolpMakeFileChannel(fds[0], ZOL_READABLE);
    Zol_RegisterChannel(interp, chan);
    Zol_SetVarString(interp, "pipein", Zol_ChannelName(chan), ZOL_GLOBAL_ONLY);
    ASSERT_EQ(ZOL_OK, Stack(chan));
    Eval("set fail read");
    ASSERT_EQ(3, write(fds[1], "ab\n", 3));
    EXPECT_EQ("1 {error reading \"" + std::string(Zol_ChannelName(chan)) +
                  "\": invalid argument} 0",
              Eval(R"(
        set r [list [catch {gets $pipein} m] $m [fblocked $pipein]]
    )"));
    Eval("set fail {}");
    EXPECT_EQ("", Eval("close $pipein"));
    close(fds[1]);
}

TEST_F(TransformTest, StackedTransformationsShareAnInterpreter)
{
    TempFile file;
    Zol_Channel out = ZolpOpenFileChannelNamed(
        NULL, file.path.c_str(), file.path.c_str(), O_WRONLY | O_TRUNC, 0, 0);
    ASSERT_NE(nullptr, out);
    ASSERT_EQ(ZOL_OK, Zol_ConfigureChannel(NULL, out, "-translation", "lf"));
    ASSERT_EQ(ZOL_OK, Stack(out, "double"));
    ASSERT_EQ(ZOL_OK, Stack(out, "upper"));
    std::string text(3000, 'q');
    EXPECT_EQ(3000, Zol_Write(out, text.data(), 3000));
    EXPECT_EQ(ZOL_OK, Zol_Close(NULL, out));
    EXPECT_EQ(std::string(6000, 'Q'), file.Contents());
}

TEST_F(TransformTest, OptionsAndHandleComeFromBelow)
{
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    Zol_Channel chan = ZolpMakeFileChannel(fds[0], ZOL_READABLE);
    ASSERT_EQ(ZOL_OK, Stack(chan));
    Zol_ClientData handle;
    ASSERT_EQ(ZOL_OK, Zol_ChannelHandle(Zol_ChannelTopLayer(chan),
                                        ZOL_READABLE, &handle));
    EXPECT_EQ(fds[0], static_cast<int>(reinterpret_cast<intptr_t>(handle)));
    EXPECT_EQ("1", Option(chan, "-blocking"));
    Zol_ResetResult(interp);
    EXPECT_EQ(ZOL_ERROR,
              Zol_ConfigureChannel(interp, chan, "-peername", "x"));
    EXPECT_EQ("bad option \"-peername\": should be one of -blocking, "
              "-buffering, -buffersize, -encoding, -eofchar, or -translation",
              std::string(Zol_GetStringResult(interp)));
    close(fds[1]);
    EXPECT_EQ(ZOL_OK, Zol_Close(NULL, chan));
}

// A command prefix that is not a list cannot be called: stacking fails
// with the list's error, and the close of the half-made layer sends
// nothing to the channel below (the error text is no script result).
TEST_F(TransformTest, CommandThatIsNotAListIsRefused)
{
    MemStream stream;
    Zol_Channel chan = MemChannel(&stream, ZOL_READABLE | ZOL_WRITABLE,
                                  "mem1", "binary");
    Zol_Obj *command = Zol_NewStringObj("xf {upper", -1);
    Zol_IncrRefCount(command);
    Zol_ResetResult(interp);
    EXPECT_EQ(ZOL_ERROR, ZolStackTransform(interp, chan, command));
    Zol_DecrRefCount(command);
    EXPECT_EQ("unmatched open brace in list",
              std::string(Zol_GetStringResult(interp)));
    EXPECT_EQ(chan, Zol_ChannelTopLayer(chan));
    EXPECT_EQ("", Ops());
    EXPECT_EQ(ZOL_OK, Zol_Close(NULL, chan));
    EXPECT_EQ("", stream.Written());
}


// A layer over a TCP connection: data passes through the script both
// ways, the socket's own options are read through the layer, and a
// readable event of the socket reaches the layer's watchers.
TEST_F(TransformTest, LayerOverSocket)
{
    ASSERT_EQ("", Eval(R"(
        proc keep {chan addr port} {set ::accepted $chan}
        set srv [socket -server keep -myaddr 127.0.0.1 0]
        set port [lindex [fconfigure $srv -sockname] 2]
        set c [socket 127.0.0.1 $port]
        set id [after 2000 {set accepted timeout}]
        vwait accepted
        after cancel $id
        fconfigure $c -translation lf -buffering line
        fconfigure $accepted -translation lf -buffering line
        set done {}
    )"));
    ASSERT_NE("timeout", Eval("set accepted"));
    Zol_Channel client =
        Zol_FindChannel(interp, Eval("set c").c_str(), NULL);
    ASSERT_NE(nullptr, client);
    ASSERT_EQ(ZOL_OK, Stack(client));
    EXPECT_EQ("create/write create/read", Ops());
    EXPECT_EQ("1", Eval("expr {[lindex [fconfigure $c -peername] 2] == "
                        "$port}"));
    EXPECT_EQ("127.0.0.1", Eval("lindex [fconfigure $c -sockname] 0"));
    EXPECT_EQ("", Eval("fconfigure $c -error"));
    EXPECT_EQ("HELLO", Eval("puts $c hello; gets $accepted"));
    EXPECT_EQ("REPLY", Eval(R"(
        fileevent $c readable {set done [gets $c]}
        puts $accepted reply
        set id [after 2000 {set done timeout}]
        vwait done
        after cancel $id
        fileevent $c readable {}
        set done
    )"));
    EXPECT_EQ("", Eval("close $c; close $accepted; close $srv"));
    EXPECT_EQ("write read flush/write flush/read delete/write delete/read",
              Ops());
}

// Transformed output that the channel below refuses is an error of the
// write, with the error of the channel below, not a success.
TEST_F(TransformTest, OutputRefusedBelowFailsTheWrite)
{
    MemStream stream;
    Zol_Channel chan = MemChannel(&stream, ZOL_WRITABLE, "mem1", "binary");
    ASSERT_EQ(ZOL_OK, Stack(chan));
    stream.writeError = EPIPE;
    EXPECT_EQ(4, Zol_Write(chan, "abcd", 4));
    EXPECT_NE(0, Zol_FlushOutput(chan));
    EXPECT_EQ(EPIPE, Zol_ErrnoValue());
    stream.writeError = 0;
    EXPECT_EQ(4, Zol_Write(chan, "efgh", 4));
    EXPECT_EQ(0, Zol_FlushOutput(chan));
    EXPECT_EQ("EFGH", stream.Written());
    EXPECT_EQ(ZOL_OK, Zol_Close(NULL, chan));
}

// The message of a failing "write" or "read" script is no data: nothing
// of it reaches the channel below or the reader.
TEST_F(TransformTest, FailingScriptSendsNoData)
{
    MemStream stream;
    stream.pieces = {"data"};
    Zol_Channel chan = MemChannel(&stream, ZOL_READABLE | ZOL_WRITABLE,
                                  "mem1", "binary");
    ASSERT_EQ(ZOL_OK, Stack(chan));
    Eval("set fail write");
    EXPECT_EQ(4, Zol_Write(chan, "abcd", 4));
    EXPECT_NE(0, Zol_FlushOutput(chan));
    EXPECT_EQ("", stream.Written());
    Eval("set fail read");
    EXPECT_EQ("<-1>", Read(chan));
    Eval("set fail {}");
    EXPECT_EQ("", Read(chan));
    EXPECT_EQ(ZOL_OK, Zol_Close(NULL, chan));
    EXPECT_EQ("", stream.Written());
}

// A non-blocking channel below that takes only part of a transformed
// block: the rest is written as it drains, neither lost nor written
// twice.
TEST_F(TransformTest, NonBlockingChannelBelowTakesEveryByteOnce)
{
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    Zol_Channel chan = ZolpMakeFileChannel(fds[1], ZOL_WRITABLE);
    ASSERT_EQ(ZOL_OK, Zol_ConfigureChannel(NULL, chan, "-translation", "lf"));
    Zol_ChangeBufferSize(chan, 65536);
    ASSERT_EQ(ZOL_OK, Stack(chan));
    ASSERT_EQ(ZOL_OK, Zol_ConfigureChannel(NULL, chan, "-blocking", "0"));
    std::string text;
    for (int i = 0; text.size() < 300000; i++) {
        text += "line " + std::to_string(i) + "\n";
    }
    std::string received;
    std::thread reader([&] {
        char buffer[4096];
        for (;;) {
            ssize_t n = read(fds[0], buffer, sizeof(buffer));
            if (n <= 0) {
                break;
            }
            received.append(buffer, static_cast<size_t>(n));
            // A slow reader, so that the pipe fills.
            usleep(500);
        }
    });
    EXPECT_EQ(static_cast<int>(text.size()),
              Zol_Write(chan, text.data(), static_cast<int>(text.size())));
    EXPECT_EQ(ZOL_OK, Zol_ConfigureChannel(NULL, chan, "-blocking", "1"));
    EXPECT_EQ(0, Zol_FlushOutput(chan));
    EXPECT_EQ(ZOL_OK, Zol_Close(NULL, chan));
    reader.join();
    close(fds[0]);
    std::string upper = text;
    for (char &c : upper) {
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(upper.size(), received.size());
    EXPECT_TRUE(upper == received);
}

// A channel below that takes at most 1000 bytes a call and refuses
// every second call as "would block"; its handle is always writable.
struct Trickle {
    std::string written;
    int calls = 0;
    int handle = -1;
};

int TrickleClose(Zol_ClientData, Zol_Interp *) { return 0; }

int TrickleOutput(Zol_ClientData data, const char *bytes, int toWrite,
                  int *err)
{
    Trickle *t = static_cast<Trickle *>(data);
    *err = 0;
    if (++t->calls % 2 == 0) {
        *err = EAGAIN;
        return -1;
    }
    int n = toWrite < 1000 ? toWrite : 1000;
    t->written.append(bytes, static_cast<size_t>(n));
    return n;
}

int TrickleHandle(Zol_ClientData data, int, Zol_ClientData *handlePtr)
{
    *handlePtr = reinterpret_cast<Zol_ClientData>(
        static_cast<intptr_t>(static_cast<Trickle *>(data)->handle));
    return ZOL_OK;
}

const Zol_ChannelType trickleType = {
    "trickle", ZOL_CHANNEL_VERSION_2, TrickleClose, NULL, TrickleOutput,
    NULL,      NULL,                  NULL,         NULL, TrickleHandle,
    NULL,      NULL,                  NULL,         NULL,
};

// Transformed output that the channel below takes in pieces, with "would
// block" in between, is all written, once, in order.
TEST_F(TransformTest, OutputTakenInPiecesBelowIsWrittenOnce)
{
    Trickle trickle;
    trickle.handle = open("/dev/null", O_WRONLY);
    ASSERT_GE(trickle.handle, 0);
    Zol_Channel chan =
        Zol_CreateChannel(&trickleType, "trickle", &trickle, ZOL_WRITABLE);
    ASSERT_EQ(ZOL_OK,
              Zol_ConfigureChannel(NULL, chan, "-translation", "binary"));
    ASSERT_EQ(ZOL_OK, Stack(chan));
    std::string text(4500, 'x');
    for (size_t i = 0; i < text.size(); i++) {
        text[i] = static_cast<char>('a' + i % 26);
    }
    EXPECT_EQ(4500, Zol_Write(chan, text.data(), 4500));
    EXPECT_EQ(0, Zol_FlushOutput(chan));
    EXPECT_EQ(ZOL_OK, Zol_Close(NULL, chan));
    std::string upper = text;
    for (char &c : upper) {
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(upper.size(), trickle.written.size());
    EXPECT_TRUE(upper == trickle.written);
    close(trickle.handle);
}

// A script that closes its own channel while its data passes through
// does not pull the layer out from under the read or the write: the
// channel closes when the operation is over.
TEST_F(TransformTest, ScriptClosingItsChannel)
{
    const char *ops[] = {"read", "write"};
    for (const char *op : ops) {
        MemStream stream;
        stream.pieces = {"some data\n"};
        Zol_Channel chan = MemChannel(&stream, ZOL_READABLE | ZOL_WRITABLE,
                                      "mem1", "binary");
        Zol_RegisterChannel(interp, chan);
        ASSERT_EQ(ZOL_OK, Stack(chan));
        Eval(std::string("rename xf xf0; proc xf {how op data} {"
                         "if {$op eq \"") + op + "\"} {close mem1}; "
                         "xf0 $how $op $data}");
        Eval(std::string(op) == "read" ? "catch {gets mem1}"
                                       : "catch {puts mem1 x; flush mem1}");
        EXPECT_EQ(0, Zol_IsChannelRegistered(interp, chan)) << op;
        Eval("rename xf {}; rename xf0 xf");
        // The close takes effect once the operation is over.
        while (Zol_DoOneEvent(ZOL_DONT_WAIT)) {
        }
        EXPECT_EQ(1, stream.closed) << op;
    }
}

} // namespace
