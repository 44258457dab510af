// Channel options by name (setting, reading, the prefix rules and every
// message), seek and tell with data buffered in either direction, 64-bit
// positions, and blocking mode across a seek.

#include "tests/io/chan_support.h"

#include <sys/stat.h>

#include <string>

using namespace chantest;

namespace {

// Drives a channel through two small helpers that turn either outcome of a call into one string,
// so a test can compare a value or a message in the same way. Both helpers use the interpreter
// made before the test, clearing its result first and then reading the message from it. Memory
// streams serve where a test looks at what reached the driver; temporary files serve where real
// positions and descriptor flags count. Tests change one channel step by step, so many expected
// values depend on the settings left by earlier lines.
class ChannelOptionTest : public ChannelTest {
protected:
    void SetUp() override
    {
        // This override replaces the base version, so the base fixture is prepared only because of
        // this call.
        ChannelTest::SetUp();
        interp = Zol_CreateInterp();
    }
    void TearDown() override { Zol_DeleteInterp(interp); }

    // Sets an option; answers "" on success or the error message.
    std::string Set(Zol_Channel chan, const char *name, const char *value)
    {
        // Clears the old message, so that the text returned after a failure belongs to this call.
        Zol_ResetResult(interp);
        if (Zol_ConfigureChannel(interp, chan, name, value) == ZOL_OK) {
            return "";
        }
        return Zol_GetStringResult(interp);
    }
    // Reads one option, or the whole list of names and values when the name is NULL or empty. A
    // failure comes back with "error: " in front, so it can't be mistaken for a value.
    std::string Get(Zol_Channel chan, const char *name)
    {
        Zol_ResetResult(interp);
        Zol_DynString ds;
        Zol_DynStringInit(&ds);
        std::string value;
        if (Zol_ReadChannelOption(interp, chan, name, &ds) == ZOL_OK) {
            // Copies the text out by length, before the dynamic string is freed below.
            value.assign(ds.text, ds.length);
        } else {
            value = "error: " + std::string(Zol_GetStringResult(interp));
        }
        Zol_DynStringFree(&ds);
        return value;
    }
    Zol_Interp *interp;
};

TEST_F(ChannelOptionTest, AllOptionsAndTheirDefaults)
{
    MemStream stream;
    Zol_Channel chan = MemChannel(&stream, ZOL_READABLE | ZOL_WRITABLE, "rw");
    // With both directions open, -eofchar and -translation hold a pair, input first. In the whole
    // list the pair is one element and gets outer braces; asked for alone, as below, it has none.
    EXPECT_EQ("-blocking 1 -buffering full -buffersize 4096 -encoding utf-8 "
              "-eofchar {{} {}} -translation {auto crlf}",
              Get(chan, NULL));
    EXPECT_EQ(Get(chan, NULL), Get(chan, ""));
    EXPECT_EQ("auto crlf", Get(chan, "-translation"));
    EXPECT_EQ("{} {}", Get(chan, "-eofchar"));
    Zol_Close(NULL, chan);

    // One direction: single values; neither: the empty end-of-file
    // character and auto.
    MemStream in;
    chan = MemChannel(&in, ZOL_READABLE, "r");
    EXPECT_EQ("auto", Get(chan, "-tr"));
    EXPECT_EQ("{}", Get(chan, "-eofchar"));
    Zol_Close(NULL, chan);
    MemStream none;
    chan = Zol_CreateChannel(&memChannelType, "none", &none, 0);
    EXPECT_EQ("auto", Get(chan, "-translation"));
    EXPECT_EQ("{}", Get(chan, "-eofchar"));
    EXPECT_EQ("identity", Get(chan, "-encoding"));
    Zol_Close(NULL, chan);
}

TEST_F(ChannelOptionTest, OptionNamesByPrefix)
{
    MemStream stream;
    Zol_Channel chan = MemChannel(&stream, ZOL_READABLE | ZOL_WRITABLE, "rw");
    // -buffering and -buffersize share "-buffer", so one more letter is the least that tells them
    // apart.
    EXPECT_EQ("", Set(chan, "-bufferi", "line"));
    EXPECT_EQ("line", Get(chan, "-buffering"));
    EXPECT_EQ("", Set(chan, "-buffers", "100"));
    EXPECT_EQ("100", Get(chan, "-buffersize"));
    EXPECT_EQ("", Set(chan, "-bl", "yes"));
    EXPECT_EQ("", Set(chan, "-en", "binary"));
    EXPECT_EQ("binary", Get(chan, "-en"));
    const char *message =
        "bad option \"%s\": should be one of -blocking, -buffering, "
        "-buffersize, -encoding, -eofchar, or -translation";
    // "-buffer", "-b" and "-e" each fit more than one option, "-x" fits none, "-blockingx" runs
    // past the full name, and "blocking" lacks the dash. Setting and reading must give the same
    // message for each.
    for (const char *bad : {"-buffer", "-b", "-x", "-blockingx", "-e", "blocking"}) {
        char expected[200];
        // The fixed text is 104 characters and the longest name here is 10, so 200 bytes hold the
        // message uncut.
        std::snprintf(expected, sizeof(expected), message, bad);
        EXPECT_EQ(expected, Set(chan, bad, "1")) << bad;
        EXPECT_EQ(std::string("error: ") + expected, Get(chan, bad)) << bad;
        EXPECT_EQ(EINVAL, errno);
    }
    // Drivers add their own option names to the message.
    Zol_ResetResult(interp);
    // The extra names are given without a dash and separated by a space. The report adds the
    // dashes and moves the "or" to the last name of the longer list.
    EXPECT_EQ(ZOL_ERROR, ReportBadChannelOption(interp, "-z", "peername sockname"));
    EXPECT_STREQ("bad option \"-z\": should be one of -blocking, -buffering, "
                 "-buffersize, -encoding, -eofchar, -translation, -peername, "
                 "or -sockname",
                 Zol_GetStringResult(interp));
    Zol_Close(NULL, chan);
}

TEST_F(ChannelOptionTest, BufferingAndBufferSize)
{
    MemStream stream;
    Zol_Channel chan = MemChannel(&stream, ZOL_WRITABLE, "w");
    // Values are matched by prefix too, so "l", "no" and "f" are enough.
    EXPECT_EQ("", Set(chan, "-buffering", "l"));
    EXPECT_EQ("line", Get(chan, "-buffering"));
    EXPECT_EQ("", Set(chan, "-buffering", "no"));
    EXPECT_EQ("none", Get(chan, "-buffering"));
    EXPECT_EQ("", Set(chan, "-buffering", "f"));
    EXPECT_EQ("full", Get(chan, "-buffering"));
    // An empty value is refused although it is a prefix of every word, and "Line" shows that case
    // counts.
    for (const char *bad : {"", "fully", "x", "Line"}) {
        EXPECT_EQ("bad value for -buffering: must be one of full, line, or none",
                  Set(chan, "-buffering", bad))
            << bad;
    }
    // Without an interpreter a bad value is ignored.
    EXPECT_EQ(ZOL_OK, Zol_ConfigureChannel(NULL, chan, "-buffering", "bad"));
    EXPECT_EQ("full", Get(chan, "-buffering"));

    // A size outside the range, or one that is no number, gives no error but falls back to 4096.
    // Setting 100 first proves that the 4096 comes from the fallback and isn't left over from the
    // round before.
    for (const char *size : {"5", "0", "-20", "1048577", "99999999999", "junk"}) {
        EXPECT_EQ("", Set(chan, "-buffersize", "100"));
        EXPECT_EQ("", Set(chan, "-buffersize", size));
        EXPECT_EQ("4096", Get(chan, "-buffersize")) << size;
    }
    // The leading digits are taken and the rest is ignored. 10 is accepted where 5 was not.
    EXPECT_EQ("", Set(chan, "-buffersize", "10 bytes"));
    EXPECT_EQ(10, Zol_ChannelBufferSize(chan));
    // Writing through buffers of 10 bytes.
    Zol_WriteUtf(chan, "0123456789abcdefghij\xC3\xA9xyz", -1);
    // The text is 25 bytes, two full buffers and half of a third, so the last part needs the flush
    // to reach the stream.
    Zol_FlushOutput(chan);
    EXPECT_EQ("0123456789abcdefghij\xC3\xA9xyz", stream.Written());
    EXPECT_EQ("0123456789", stream.writes[0]);

    // Unlike the option, this call keeps the present size when the new one is out of range: 5 and
    // 1048577 both leave 10, while 1048576 is still accepted.
    Zol_ChangeBufferSize(chan, 5);
    EXPECT_EQ(10, Zol_ChannelBufferSize(chan));
    Zol_ChangeBufferSize(chan, 1048577);
    EXPECT_EQ(10, Zol_ChannelBufferSize(chan));
    Zol_ChangeBufferSize(chan, 1048576);
    EXPECT_EQ(1048576, Zol_ChannelBufferSize(chan));
    Zol_Close(NULL, chan);
}

TEST_F(ChannelOptionTest, Translation)
{
    MemStream stream;
    Zol_Channel chan = MemChannel(&stream, ZOL_READABLE | ZOL_WRITABLE, "rw");
    // Sets a character first, so that the empty pair read below shows that "binary" cleared it.
    // The one word "binary" also sets lf both ways and changes the encoding.
    EXPECT_EQ("", Set(chan, "-eofchar", "\x1a"));
    EXPECT_EQ("", Set(chan, "-translation", "binary"));
    EXPECT_EQ("lf lf", Get(chan, "-translation"));
    EXPECT_EQ("binary", Get(chan, "-encoding"));
    EXPECT_EQ("{} {}", Get(chan, "-eofchar"));

    // A single word goes to both directions, but output can't guess a line ending, so "auto"
    // becomes crlf there.
    EXPECT_EQ("", Set(chan, "-translation", "auto"));
    EXPECT_EQ("auto crlf", Get(chan, "-translation"));
    EXPECT_EQ("", Set(chan, "-translation", "{cr} platform"));
    EXPECT_EQ("cr crlf", Get(chan, "-translation"));
    // An empty word leaves its direction alone: input keeps the cr from the step before. In the
    // next step output keeps its lf in the same way.
    EXPECT_EQ("", Set(chan, "-translation", "{} lf"));
    EXPECT_EQ("cr lf", Get(chan, "-translation"));
    EXPECT_EQ("", Set(chan, "-translation", "crlf {}"));
    EXPECT_EQ("crlf lf", Get(chan, "-translation"));

    EXPECT_EQ("bad value for -translation: must be a one or two element list",
              Set(chan, "-translation", "a b c"));
    // An empty value is a list of no elements and is refused here, whereas -eofchar accepts it.
    EXPECT_EQ("bad value for -translation: must be a one or two element list",
              Set(chan, "-translation", ""));
    const char *badWord = "bad value for -translation: must be one of auto, "
                          "binary, cr, lf, crlf, or platform";
    EXPECT_EQ(badWord, Set(chan, "-translation", "unix"));
    // A good input word before a bad output word stays applied.
    EXPECT_EQ(badWord, Set(chan, "-translation", "lf bogus"));
    // Input was crlf before the failed call, so the first lf shows that the input word was
    // applied.
    EXPECT_EQ("lf lf", Get(chan, "-translation"));
    EXPECT_NE("", Set(chan, "-translation", "{unbalanced"));

    // A direction the channel does not have is skipped.
    MemStream out;
    Zol_Channel w = MemChannel(&out, ZOL_WRITABLE, "w");
    // The input word isn't even checked on a channel that is open for writing alone, so "bogus"
    // gives no error. Reading then gives a single value.
    EXPECT_EQ("", Set(w, "-translation", "bogus cr"));
    EXPECT_EQ("cr", Get(w, "-translation"));
    Zol_Close(NULL, w);
    Zol_Close(NULL, chan);
}

TEST_F(ChannelOptionTest, EndOfFileCharacters)
{
    MemStream stream;
    Zol_Channel chan = MemChannel(&stream, ZOL_READABLE | ZOL_WRITABLE, "rw");
    // One character serves both directions; with two elements, an empty one clears its own
    // direction.
    EXPECT_EQ("", Set(chan, "-eofchar", "x"));
    EXPECT_EQ("x x", Get(chan, "-eofchar"));
    EXPECT_EQ("", Set(chan, "-eofchar", "{a} {}"));
    EXPECT_EQ("a {}", Get(chan, "-eofchar"));
    // The 15 characters cover the name, a space and the braced pair, "{a {}}".
    EXPECT_EQ("-eofchar {a {}}",
              Get(chan, NULL).substr(Get(chan, NULL).find("-eofchar"), 15));
    EXPECT_EQ("", Set(chan, "-eofchar", ""));
    EXPECT_EQ("{} {}", Get(chan, "-eofchar"));
    EXPECT_EQ("bad value for -eofchar: should be a list of zero, one, or two "
              "elements",
              Set(chan, "-eofchar", "a b c"));
    // A character that is not ASCII is refused, so that the option never
    // reads back half a character.
    EXPECT_EQ("bad value for -eofchar: must be an ASCII character",
              Set(chan, "-eofchar", "\xC3\xA9"));
    EXPECT_EQ("bad value for -eofchar: must be an ASCII character",
              Set(chan, "-eofchar", "a \xE2\x82\xAC"));
    // The "a" in the refused pair was not stored, unlike the good first word of a bad
    // -translation.
    EXPECT_EQ("{} {}", Get(chan, "-eofchar"));
    Zol_Close(NULL, chan);
}

TEST_F(ChannelOptionTest, EncodingBlockingAndRefusals)
{
    MemStream stream;
    Zol_Channel chan = MemChannel(&stream, ZOL_READABLE | ZOL_WRITABLE, "rw");
    EXPECT_EQ("unknown encoding \"no-such-encoding\"",
              Set(chan, "-encoding", "no-such-encoding"));
    // A failed lookup leaves the encoding as it was.
    EXPECT_EQ("utf-8", Get(chan, "-encoding"));
    // The search made a library path value; it goes with the test.
    ZolStoreLibraryPath(NULL);
    EXPECT_EQ("", Set(chan, "-encoding", ""));
    EXPECT_EQ("binary", Get(chan, "-encoding"));
    EXPECT_EQ("", Set(chan, "-encoding", "unicode"));
    EXPECT_EQ("unicode", Get(chan, "-encoding"));

    EXPECT_EQ("expected boolean value but got \"maybe\"",
              Set(chan, "-blocking", "maybe"));
    EXPECT_EQ("", Set(chan, "-blocking", "false"));
    EXPECT_EQ("0", Get(chan, "-blocking"));
    // The mode reaches the driver and isn't just remembered by the channel.
    EXPECT_EQ(ZOL_MODE_NONBLOCKING, stream.blockMode);

    // A channel busy with a background copy takes no options.
    chan->shared->activeCopy = reinterpret_cast<BackgroundCopy *>(&stream);
    EXPECT_EQ("unable to set channel options: background copy in progress",
              Set(chan, "-buffering", "line"));
    errno = 0;
    EXPECT_EQ(-1, Zol_Write(chan, "x", 1));
    EXPECT_EQ(EBUSY, errno);
    chan->shared->activeCopy = NULL;
    Zol_Close(NULL, chan);
}

// A driver with its own option.
int ColourSet(Zol_ClientData, Zol_Interp *interp, const char *name,
              const char *value)
{
    // The driver compares the whole name, so prefixes don't work for its own option.
    if (std::strcmp(name, "-colour") == 0) {
        return std::strcmp(value, "red") == 0 ? ZOL_OK : ZOL_ERROR;
    }
    return ReportBadChannelOption(interp, name, "colour");
}

// Without a name it appends name and value, to fit the list of all options; with its own name it
// appends the value alone.
int ColourGet(Zol_ClientData, Zol_Interp *interp, const char *name,
              Zol_DynString *ds)
{
    if (name == NULL) {
        Zol_DynStringAppendElement(ds, "-colour");
        Zol_DynStringAppendElement(ds, "red");
        return ZOL_OK;
    }
    if (std::strcmp(name, "-colour") == 0) {
        Zol_DynStringAppendElement(ds, "red");
        return ZOL_OK;
    }
    return ReportBadChannelOption(interp, name, "colour");
}

TEST_F(ChannelOptionTest, DriverOptions)
{
    // Changes a copy, so the type shared by the other tests keeps its own option procedures. The
    // copy lives until after the channel is closed.
    Zol_ChannelType colourType = memChannelType;
    colourType.applyOption = ColourSet;
    colourType.reportOption = ColourGet;
    MemStream stream;
    Zol_Channel chan = Zol_CreateChannel(&colourType, "c", &stream, ZOL_WRITABLE);
    EXPECT_EQ("", Set(chan, "-colour", "red"));
    EXPECT_EQ("red", Get(chan, "-colour"));
    std::string all = Get(chan, NULL);
    // The last 12 characters are a space, "-colour", a space and "red": the driver's options
    // follow the general ones.
    EXPECT_EQ(" -colour red", all.substr(all.size() - 12));
    EXPECT_EQ("bad option \"-size\": should be one of -blocking, -buffering, "
              "-buffersize, -encoding, -eofchar, -translation, or -colour",
              Set(chan, "-size", "1"));
    Zol_Close(NULL, chan);
}

TEST_F(ChannelOptionTest, SeekAndTellWithBufferedInput)
{
    TempFile file("0123456789abcdefghij");
    Zol_Channel chan = ZolpOpenFileChannelNamed(
        NULL, file.path.c_str(), file.path.c_str(), O_RDWR, 0, 0);
    ASSERT_NE(nullptr, chan);
    EXPECT_EQ("012", Read(chan, 3));
    // The first read took in the whole file of 20 bytes and handed out 3, so 17 wait in the
    // buffer. Tell subtracts them from the file position: 20 - 17 = 3.
    EXPECT_EQ(17, Zol_PendingInputBytes(chan));
    EXPECT_EQ(3, Zol_TellChannel(chan));
    EXPECT_EQ(3, Zol_TellChannel32(chan));
    // Current is relative to what was read: the buffered bytes are read
    // again.
    EXPECT_EQ(3, Zol_SeekChannel(chan, 0, ZOL_SEEK_CURRENT));
    EXPECT_EQ(0, Zol_PendingInputBytes(chan));
    EXPECT_EQ("34", Read(chan, 2));
    EXPECT_EQ(10, Zol_SeekChannel32(chan, 10, ZOL_SEEK_START));
    EXPECT_EQ("abcdefghij", Read(chan));
    EXPECT_EQ(1, Zol_ChannelAtEof(chan));
    // The end is at 20, so -2 gives 18. The seek also clears the end-of-file state left by the
    // read above.
    EXPECT_EQ(18, Zol_SeekChannel(chan, -2, ZOL_SEEK_END));
    EXPECT_EQ(0, Zol_ChannelAtEof(chan));
    EXPECT_EQ("ij", Read(chan));

    // Input and output both buffered: no seek.
    EXPECT_EQ(2, Zol_SeekChannel(chan, 2, ZOL_SEEK_START));
    EXPECT_EQ("2", Read(chan, 1));
    // One byte stays in the output buffer while the rest of the input is still waiting, so there
    // is no single position to report or to move from.
    Zol_WriteUtf(chan, "X", 1);
    errno = 0;
    EXPECT_EQ(-1, Zol_SeekChannel(chan, 0, ZOL_SEEK_START));
    EXPECT_EQ(EFAULT, errno);
    EXPECT_EQ(-1, Zol_TellChannel(chan));
    Zol_Close(NULL, chan);

    // A seek before the start fails with the driver's error.
    Zol_Channel again = ZolpOpenReadChannel(file.path.c_str());
    errno = 0;
    EXPECT_EQ(-1, Zol_SeekChannel(again, -5, ZOL_SEEK_START));
    EXPECT_EQ(EINVAL, errno);
    Zol_Close(NULL, again);

    // A driver without seeking.
    MemStream stream;
    Zol_Channel mem = MemChannel(&stream, ZOL_READABLE, "m");
    errno = 0;
    EXPECT_EQ(-1, Zol_SeekChannel(mem, 0, ZOL_SEEK_START));
    EXPECT_EQ(EINVAL, errno);
    EXPECT_EQ(-1, Zol_TellChannel(mem));
    Zol_Close(NULL, mem);
}

TEST_F(ChannelOptionTest, TellCountsPendingOutput)
{
    TempFile file;
    Zol_Channel chan = ZolpOpenFileChannelNamed(
        NULL, file.path.c_str(), file.path.c_str(), O_WRONLY, 0, 0);
    std::string hundred(100, 'h');
    Zol_WriteUtf(chan, hundred.data(), 100);
    EXPECT_EQ("", file.Contents());
    // The file position is still 0 and 100 bytes are pending, far less than a buffer of 4096, so
    // tell adds them: 0 + 100.
    EXPECT_EQ(100, Zol_TellChannel(chan));
    // The pending buffer is marked ready: the next write brings it out.
    EXPECT_TRUE(chan->shared->flagBits & ZOL_CHAN_OUTPUT_READY);
    Zol_WriteUtf(chan, "!", 1);
    EXPECT_EQ(hundred + "!", file.Contents());
    Zol_Close(NULL, chan);
}

TEST_F(ChannelOptionTest, SeekOnANonBlockingChannel)
{
    TempFile file;
    Zol_Channel chan = ZolpOpenFileChannelNamed(
        NULL, file.path.c_str(), file.path.c_str(), O_RDWR, 0, 0);
    ASSERT_EQ(ZOL_OK, Zol_ConfigureChannel(NULL, chan, "-blocking", "0"));
    Zol_ClientData handle;
    ASSERT_EQ(ZOL_OK, Zol_ChannelHandle(chan, ZOL_READABLE, &handle));
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(handle));
    // Asks the system for the descriptor's flags, so the check doesn't rest on what the channel
    // reports.
    EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
    Zol_WriteUtf(chan, "abcdef", -1);
    // Pending output must be written at its old position before the move, or "abcdef" would land
    // at offset 1.
    EXPECT_EQ(1, Zol_SeekChannel(chan, 1, ZOL_SEEK_START));
    EXPECT_EQ("abcdef", file.Contents());
    // The seek must leave the channel non-blocking, both in the option and on the descriptor.
    EXPECT_EQ("0", Option(chan, "-blocking"));
    EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
    EXPECT_EQ("bcdef", Read(chan));
    Zol_Close(NULL, chan);
}

TEST_F(ChannelOptionTest, PositionsBeyondFourGigabytes)
{
    TempFile file;
    Zol_Channel chan = ZolpOpenFileChannelNamed(
        NULL, file.path.c_str(), file.path.c_str(), O_RDWR, 0, 0);
    // The LL suffix makes the product 64 bits wide; it would overflow a 32-bit int. The result is
    // 5368709127, past the 4294967296 that 32 bits can count.
    const Zol_WideInt far = 5LL * 1024 * 1024 * 1024 + 7;
    // The file is still empty: a seek past the end is allowed, and the later write leaves a hole
    // before the byte.
    ASSERT_EQ(far, Zol_SeekChannel(chan, far, ZOL_SEEK_START));
    Zol_WriteUtf(chan, "x", 1);
    EXPECT_EQ(far + 1, Zol_TellChannel(chan));
    // The pending "x" has to be written first. It moves the end to far + 1, and one back from
    // there is far; with the file still empty, -1 from the end would lie before the start.
    EXPECT_EQ(far, Zol_SeekChannel(chan, -1, ZOL_SEEK_END));
    EXPECT_EQ("x", Read(chan));
    struct stat info;
    ASSERT_EQ(0, stat(file.path.c_str(), &info));
    EXPECT_EQ(far + 1, static_cast<Zol_WideInt>(info.st_size));
    Zol_Close(NULL, chan);
}

} // namespace
