// Copies between channels: counts, partial sizes, characters between
// different encodings, read and write errors, and what the copy puts back
// on its channels when it ends.

#include "tests/io/chan_support.h"

#include <string>

#include "io/fcopy.h"

using namespace chantest;

namespace {

// Copies data between two in-memory channels and checks three things: the count or message left in
// the interpreter, the bytes that reached the target's driver, and the state left on both
// channels. A test fills the source's MemStream, opens a channel over each stream, runs
// ZolStartCopy and then reads the outcome through Result(). The channels hold the addresses of
// streams local to the test, so both are closed before those streams go out of scope. Setting an
// error on a stream before the copy starts is how the failure paths are reached.
class FcopyTest : public ChannelTest {
protected:
    void SetUp() override
    {
        // This override hides the base fixture's SetUp from the test runner, so the base version
        // has to be called here, ahead of creating the interpreter.
        ChannelTest::SetUp();
        interp = Zol_CreateInterp();
    }
    void TearDown() override { Zol_DeleteInterp(interp); }

    // The text is copied into a std::string, so what a test compares does not depend on the
    // interpreter keeping its result object.
    std::string Result() const
    {
        return Zol_GetStringFromObj(Zol_GetObjResult(interp), NULL);
    }

    Zol_Interp *interp = NULL;
};

TEST_F(FcopyTest, CopiesEverythingUpToEndOfFile)
{
    std::string data;
    for (int i = 0; i < 10000; i++) {
        // The 26-letter cycle does not divide the 4096-byte chunk (4096 = 157 * 26 + 14), so the
        // second chunk begins with 'o' and a chunk lost, repeated or swapped changes the text.
        data += static_cast<char>('a' + i % 26);
    }
    MemStream in, out;
    in.pieces = Pieces(data, 700);
    Zol_Channel source = MemChannel(&in, ZOL_READABLE, "src", "binary", "binary");
    Zol_Channel target = MemChannel(&out, ZOL_WRITABLE, "dst", "binary", "binary");
    EXPECT_EQ(ZOL_OK, ZolStartCopy(interp, source, target, -1, NULL));
    EXPECT_EQ(Result(), "10000");
    EXPECT_EQ(out.Written(), data);
    // The target is written as the data comes, one chunk of the source's
    // buffer size at a time.
    EXPECT_EQ(out.writes.size(), 3u);
    // 10000 bytes make two full chunks of 4096 and a last one of 1808, hence the three writes.
    EXPECT_EQ(out.writes[0].size(), 4096u);
    // A non-null activeCopy is what makes ZolStartCopy refuse a channel as busy, so a finished
    // copy has to clear it on both sides.
    EXPECT_EQ(source->shared->activeCopy, nullptr);
    EXPECT_EQ(target->shared->activeCopy, nullptr);
    Zol_Close(NULL, source);
    Zol_Close(NULL, target);
}

TEST_F(FcopyTest, SizesLimitTheCopy)
{
    struct Case {
        int size;
        std::string expectCount;
        std::string expectWritten;
    } cases[] = {
        {0, "0", ""},
        {4, "4", "abcd"},
        {26, "26", "abcdefghijklmnopqrstuvwxyz"},
        {100, "26", "abcdefghijklmnopqrstuvwxyz"},
        // Any negative size copies up to end of file.
        {-7, "26", "abcdefghijklmnopqrstuvwxyz"},
    };
    for (const Case &c : cases) {
        MemStream in, out;
        // Two pieces of 13 letters: size 4 ends inside the first piece, while 26 needs both and
        // ends exactly where the data does.
        in.pieces = {"abcdefghijklm", "nopqrstuvwxyz"};
        Zol_Channel source = MemChannel(&in, ZOL_READABLE, "src", "binary", "binary");
        Zol_Channel target = MemChannel(&out, ZOL_WRITABLE, "dst", "binary", "binary");
        EXPECT_EQ(ZOL_OK, ZolStartCopy(interp, source, target, c.size, NULL))
            << c.size;
        EXPECT_EQ(Result(), c.expectCount) << c.size;
        EXPECT_EQ(out.Written(), c.expectWritten) << c.size;
        // A copy of nothing must finish without asking the source's driver for data.
        if (c.size == 0) {
            EXPECT_EQ(in.reads, 0);
        }
        if (c.size == 4) {
            // What was not copied stays to be read.
            EXPECT_EQ(Read(source), "efghijklmnopqrstuvwxyz");
        }
        Zol_Close(NULL, source);
        Zol_Close(NULL, target);
    }
}

TEST_F(FcopyTest, DifferentEncodingsCountCharacters)
{
    MemStream in, out;
    // Five characters, eight bytes in UTF-8.
    in.pieces = {"\xC3\xA9t\xC3\xA9\xC3\xA9!"};
    Zol_Channel source = MemChannel(&in, ZOL_READABLE, "src", "utf-8", "lf");
    // The encodings differ, so the data has to be decoded and encoded again, and the count is of
    // characters: 5 for the 8 bytes read.
    Zol_Channel target = MemChannel(&out, ZOL_WRITABLE, "dst", "unicode", "lf");
    EXPECT_EQ(ZOL_OK, ZolStartCopy(interp, source, target, -1, NULL));
    EXPECT_EQ(Result(), "5");
    // The text holds NUL bytes, so its length is given: five characters of two bytes, low byte
    // first, make 10.
    EXPECT_EQ(out.Written(), std::string("\xE9\0t\0\xE9\0\xE9\0!\0", 10));
    Zol_Close(NULL, source);
    Zol_Close(NULL, target);

    // A size counts characters too.
    MemStream in2, out2;
    in2.pieces = {"\xC3\xA9t\xC3\xA9\xC3\xA9!"};
    source = MemChannel(&in2, ZOL_READABLE, "src", "utf-8", "lf");
    target = MemChannel(&out2, ZOL_WRITABLE, "dst", "unicode", "lf");
    EXPECT_EQ(ZOL_OK, ZolStartCopy(interp, source, target, 3, NULL));
    EXPECT_EQ(Result(), "3");
    // Three characters use up 2 + 1 + 2 = 5 source bytes and come out as 3 * 2 = 6 bytes.
    EXPECT_EQ(out2.Written(), std::string("\xE9\0t\0\xE9\0", 6));
    Zol_Close(NULL, source);
    Zol_Close(NULL, target);

    // The same encoding on both sides moves bytes and counts them.
    MemStream in3, out3;
    in3.pieces = {"\xC3\xA9t\xC3\xA9"};
    source = MemChannel(&in3, ZOL_READABLE, "src", "utf-8", "lf");
    target = MemChannel(&out3, ZOL_WRITABLE, "dst", "utf-8", "lf");
    EXPECT_EQ(ZOL_OK, ZolStartCopy(interp, source, target, -1, NULL));
    // The input has 3 characters in 2 + 1 + 2 = 5 bytes, so a result of 5 shows that bytes were
    // counted here.
    EXPECT_EQ(Result(), "5");
    Zol_Close(NULL, source);
    Zol_Close(NULL, target);
}

TEST_F(FcopyTest, ReadAndWriteErrorsEndTheCopy)
{
    MemStream in, out;
    in.pieces = Pieces(std::string(5000, 'x'), 5000);
    Zol_Channel source = MemChannel(&in, ZOL_READABLE, "src", "binary", "binary");
    Zol_Channel target = MemChannel(&out, ZOL_WRITABLE, "dst", "binary", "binary");
    // Set before the copy starts, so the first write that reaches the driver fails.
    out.writeError = ENOSPC;
    EXPECT_EQ(ZOL_ERROR, ZolStartCopy(interp, source, target, -1, NULL));
    EXPECT_EQ(Result(), std::string("error writing \"dst\": ") +
                            Zol_ErrnoText(ENOSPC));
    // The errorCode variable holds a three-element list: the word POSIX, the symbolic error name
    // and the message, which is braced because it contains spaces.
    EXPECT_STREQ(Zol_GetVarString(interp, "errorCode", ZOL_GLOBAL_ONLY),
                 (std::string("POSIX ENOSPC {") + Zol_ErrnoText(ENOSPC) + "}")
                     .c_str());
    // The failure path must release the source as well, or the next copy from it would be refused
    // as busy.
    EXPECT_EQ(source->shared->activeCopy, nullptr);
    Zol_Close(NULL, source);
    // Cleared first so that closing the target does not run into the same error.
    out.writeError = 0;
    Zol_Close(NULL, target);

    MemStream in2, out2;
    in2.readError = EIO;
    source = MemChannel(&in2, ZOL_READABLE, "src", "binary", "binary");
    target = MemChannel(&out2, ZOL_WRITABLE, "dst", "binary", "binary");
    EXPECT_EQ(ZOL_ERROR, ZolStartCopy(interp, source, target, -1, NULL));
    EXPECT_EQ(Result(),
              std::string("error reading \"src\": ") + Zol_ErrnoText(EIO));
    Zol_Close(NULL, source);
    Zol_Close(NULL, target);
}

TEST_F(FcopyTest, ModesAndBufferingArePutBack)
{
    MemStream in, out;
    in.pieces = {"some text\n"};
    Zol_Channel source = MemChannel(&in, ZOL_READABLE, "src", "binary", "binary");
    Zol_Channel target = MemChannel(&out, ZOL_WRITABLE, "dst", "binary", "binary");
    // Both channels start with a setting the copy has to change or preserve: a non-blocking source
    // and a line-buffered target.
    ASSERT_EQ(ZOL_OK, Zol_SetChannelBlocking(NULL, source, ZOL_MODE_NONBLOCKING));
    ASSERT_EQ(ZOL_OK, Zol_ConfigureChannel(NULL, target, "-buffering", "line"));
    EXPECT_EQ(ZOL_OK, ZolStartCopy(interp, source, target, -1, NULL));
    EXPECT_EQ(Result(), "10");
    // The copy itself ran blocking, and the source is non-blocking again.
    EXPECT_EQ(in.blockMode, ZOL_MODE_NONBLOCKING);
    // The driver's mode and the channel's own option are checked separately, since restoring one
    // without the other would leave them in disagreement.
    EXPECT_EQ(Option(source, "-blocking"), "0");
    EXPECT_EQ(Option(target, "-buffering"), "line");
    EXPECT_EQ(Option(target, "-blocking"), "1");
    Zol_Close(NULL, source);
    Zol_Close(NULL, target);
}

TEST_F(FcopyTest, ABusyChannelIsRefused)
{
    MemStream in, out, other;
    Zol_Channel source = MemChannel(&in, ZOL_READABLE, "src", "binary", "binary");
    Zol_Channel target = MemChannel(&out, ZOL_WRITABLE, "dst", "binary", "binary");
    Zol_Channel third = MemChannel(&other, ZOL_WRITABLE, "third", "binary", "binary");
    // A copy in progress on the source (as a background copy leaves it).
    BackgroundCopy *fake = reinterpret_cast<BackgroundCopy *>(&in);
    // The pointer really addresses a MemStream and just has to be non-null. Nothing may follow it
    // as a copy record, so it is taken off again before the channel is closed.
    source->shared->activeCopy = fake;
    EXPECT_EQ(ZOL_ERROR, ZolStartCopy(interp, source, target, -1, NULL));
    EXPECT_EQ(Result(), "channel \"src\" is busy");
    source->shared->activeCopy = NULL;
    // Empties the result so that the second message cannot be confused with the first.
    Zol_ResetResult(interp);
    target->shared->activeCopy = fake;
    EXPECT_EQ(ZOL_ERROR, ZolStartCopy(interp, source, target, -1, NULL));
    EXPECT_EQ(Result(), "channel \"dst\" is busy");
    target->shared->activeCopy = NULL;
    Zol_Close(NULL, source);
    Zol_Close(NULL, target);
    Zol_Close(NULL, third);
}

} // namespace
