// Channel output: newline translation in every mode across buffer
// boundaries, encoding with characters that run past a buffer's end, the
// three buffering modes, binary channels, write errors in the foreground
// and in the background.

#include "tests/io/chan_support.h"

#include <string>

using namespace chantest;

namespace {

class ChannelOutputTest : public ChannelTest {};

// Writes `text` through a fresh full-buffered channel in the mode and
// flushes it; answers the driver's write calls.
std::vector<std::string> WriteThrough(const std::string &text,
                                      const char *translation,
                                      const char *encoding = "utf-8",
                                      bool asBytes = false)
{
    MemStream stream;
    Zol_Channel chan =
        MemChannel(&stream, ZOL_WRITABLE, "out", encoding, translation);
    int n = static_cast<int>(text.size());
    if (asBytes) {
        EXPECT_EQ(n, Zol_Write(chan, text.data(), n));
    } else {
        EXPECT_LE(0, Zol_WriteUtf(chan, text.data(), n));
    }
    EXPECT_EQ(0, Zol_FlushOutput(chan));
    EXPECT_EQ(ZOL_OK, Zol_Close(NULL, chan));
    EXPECT_EQ(1, stream.closed);
    return stream.writes;
}

std::string Joined(const std::vector<std::string> &writes)
{
    std::string all;
    for (const std::string &w : writes) {
        all += w;
    }
    return all;
}

std::string Replace(std::string text, const std::string &from,
                    const std::string &to)
{
    std::string out;
    for (char c : text) {
        if (std::string(1, c) == from) {
            out += to;
        } else {
            out += c;
        }
    }
    return out;
}

TEST_F(ChannelOutputTest, NewlinesInEveryModeAcrossBuffers)
{
    // Newlines at and around every 4096-byte boundary.
    std::string text;
    for (int i = 0; i < 3 * 4096; i++) {
        text += (i % 4095 == 4094 || i % 17 == 0) ? '\n' : static_cast<char>('a' + i % 26);
    }
    struct Case {
        const char *translation;
        std::string expected;
    } cases[] = {
        {"lf", text},
        {"cr", Replace(text, "\n", "\r")},
        {"crlf", Replace(text, "\n", "\r\n")},
        {"auto", Replace(text, "\n", "\r\n")},     // output auto is crlf
        {"platform", Replace(text, "\n", "\r\n")},
    };
    for (const Case &c : cases) {
        for (bool asBytes : {false, true}) {
            std::vector<std::string> writes =
                WriteThrough(text, c.translation, "utf-8", asBytes);
            EXPECT_EQ(c.expected, Joined(writes)) << c.translation;
            for (size_t i = 0; i + 1 < writes.size(); i++) {
                EXPECT_EQ(4096u, writes[i].size()) << c.translation;
            }
        }
    }
}

TEST_F(ChannelOutputTest, CrLfPairSplitByTheEndOfABuffer)
{
    // 4095 bytes and a newline: the buffer ends with the "\r" and the next
    // one begins with the "\n".
    std::string text(4095, 'x');
    text += "\nyz";
    for (bool asBytes : {false, true}) {
        std::vector<std::string> writes = WriteThrough(text, "crlf", "utf-8", asBytes);
        ASSERT_EQ(2u, writes.size());
        EXPECT_EQ(std::string(4095, 'x') + "\r", writes[0]);
        EXPECT_EQ("\nyz", writes[1]);
    }
}

TEST_F(ChannelOutputTest, EncodedCharactersRunningPastABufferEnd)
{
    // Two- and three-byte characters cross every buffer boundary; the bytes
    // written are exactly the text's UTF-8 with CR-LF newlines.
    std::string text;
    for (int i = 0; i < 5000; i++) {
        text += (i % 3 == 0) ? "\xC3\xA9" : (i % 3 == 1) ? "\xE2\x82\xAC" : "\n";
    }
    std::vector<std::string> writes = WriteThrough(text, "crlf");
    EXPECT_EQ(Replace(text, "\n", "\r\n"), Joined(writes));
    for (size_t i = 0; i + 1 < writes.size(); i++) {
        EXPECT_EQ(4096u, writes[i].size());
    }
}

TEST_F(ChannelOutputTest, TableEncodingOutput)
{
    ZolStoreLibraryPath(Zol_NewStringObj("{" ZOL_LIBRARY_DIR "}", -1));
    // U+00E9 in iso8859-1 is one byte; a character without a mapping
    // becomes the table's fallback.
    std::string text;
    for (int i = 0; i < 3000; i++) {
        text += "\xC3\xA9" "a\n";
    }
    std::string expected;
    for (int i = 0; i < 3000; i++) {
        expected += "\xE9" "a\r\n";
    }
    EXPECT_EQ(expected, Joined(WriteThrough(text, "crlf", "iso8859-1")));
    // Shift-JIS: two bytes for a kanji, in buffers of 4096.
    std::string kanji;
    for (int i = 0; i < 3000; i++) {
        kanji += "\xE6\x97\xA5";  // U+65E5
    }
    std::string sjis;
    for (int i = 0; i < 3000; i++) {
        sjis += "\x93\xFA";
    }
    std::vector<std::string> writes = WriteThrough(kanji, "lf", "shiftjis");
    EXPECT_EQ(sjis, Joined(writes));

    // Escape and 16-bit encodings: what is written decodes back to the
    // text, whatever the buffer size.
    std::string mixed;
    for (int i = 0; i < 2000; i++) {
        mixed += (i % 5 == 0) ? "\n" : (i % 2) ? "\xE6\x97\xA5" : "k";
    }
    for (const char *encoding : {"iso2022-jp", "unicode", "euc-jp"}) {
        for (const char *size : {"10", "11", "4096"}) {
            MemStream stream;
            Zol_Channel chan = MemChannel(&stream, ZOL_WRITABLE, "out", encoding, "lf");
            Zol_ConfigureChannel(NULL, chan, "-buffersize", size);
            Zol_WriteUtf(chan, mixed.data(), static_cast<int>(mixed.size()));
            Zol_Close(NULL, chan);
            Zol_Encoding *enc = Zol_AcquireEncoding(NULL, encoding);
            ASSERT_NE(nullptr, enc);
            std::string raw = stream.Written();
            Zol_DynString ds;
            Zol_ConvertFromEncoding(enc, raw.data(), static_cast<int>(raw.size()), &ds);
            EXPECT_EQ(mixed, std::string(ds.text, ds.length)) << encoding << " " << size;
            Zol_DynStringFree(&ds);
            Zol_ReleaseEncoding(enc);
            for (size_t i = 0; i + 1 < stream.writes.size(); i++) {
                EXPECT_EQ(static_cast<size_t>(std::atoi(size)), stream.writes[i].size());
            }
        }
    }
    ZolStoreLibraryPath(NULL);
}

TEST_F(ChannelOutputTest, IncompleteCharacterAtTheEndOfAStage)
{
    // A write of more than a buffer's worth whose staging cut falls inside
    // a character: the character is not split or lost.
    for (int lead = 4090; lead <= 4098; lead++) {
        std::string text(lead, 'q');
        text += "\xE2\x82\xAC\xC3\xA9";
        EXPECT_EQ(text, Joined(WriteThrough(text, "lf"))) << lead;
    }
    // An incomplete character at the very end of the text is written as
    // the bytes it is made of.
    EXPECT_EQ("ab\xC3\x83", Joined(WriteThrough("ab\xC3", "lf")));
}

TEST_F(ChannelOutputTest, BufferingModes)
{
    MemStream stream;
    Zol_Channel chan = MemChannel(&stream, ZOL_WRITABLE, "out", "utf-8", "crlf");

    // Line buffering: text without a newline waits; the newline brings
    // both out in one write.
    ASSERT_EQ(ZOL_OK, Zol_ConfigureChannel(NULL, chan, "-buffering", "line"));
    Zol_WriteUtf(chan, "a", 1);
    EXPECT_TRUE(stream.writes.empty());
    Zol_WriteUtf(chan, "b\n", 2);
    ASSERT_EQ(1u, stream.writes.size());
    EXPECT_EQ("ab\r\n", stream.writes[0]);

    // No buffering: every write reaches the driver.
    ASSERT_EQ(ZOL_OK, Zol_ConfigureChannel(NULL, chan, "-buffering", "none"));
    Zol_WriteUtf(chan, "c", 1);
    Zol_Write(chan, "d", 1);
    ASSERT_EQ(3u, stream.writes.size());
    EXPECT_EQ("c", stream.writes[1]);
    EXPECT_EQ("d", stream.writes[2]);

    // Full buffering: nothing until a buffer fills or a flush.
    ASSERT_EQ(ZOL_OK, Zol_ConfigureChannel(NULL, chan, "-buffering", "full"));
    Zol_WriteUtf(chan, "e\n", 2);
    EXPECT_EQ(3u, stream.writes.size());
    EXPECT_EQ(3, Zol_PendingOutputBytes(chan));
    std::string big(5000, 'f');
    Zol_WriteUtf(chan, big.data(), static_cast<int>(big.size()));
    ASSERT_EQ(4u, stream.writes.size());
    EXPECT_EQ(4096u, stream.writes[3].size());
    EXPECT_EQ(0, Zol_FlushOutput(chan));
    EXPECT_EQ("e\r\n" + big, stream.writes[3] + stream.writes[4]);
    EXPECT_EQ(ZOL_OK, Zol_Close(NULL, chan));
}

TEST_F(ChannelOutputTest, BinaryChannelsWriteLowBytes)
{
    MemStream stream;
    Zol_Channel chan = MemChannel(&stream, ZOL_WRITABLE, "out", "utf-8", "binary");
    EXPECT_EQ("binary", Option(chan, "-encoding"));
    // U+00E9, U+20AC (low byte 0xAC) and a newline left alone.
    Zol_WriteUtf(chan, "\xC3\xA9\xE2\x82\xAC\n", -1);
    Zol_Obj *value = Zol_NewStringObj("\xC4\x80z", -1);  // U+0100
    Zol_IncrRefCount(value);
    Zol_WriteFromObj(chan, value);
    Zol_DecrRefCount(value);
    Zol_FlushOutput(chan);
    EXPECT_EQ(std::string("\xE9\xAC\n\x00z", 5), stream.Written());
    Zol_Close(NULL, chan);
}

TEST_F(ChannelOutputTest, ForegroundWriteErrorDiscardsQueuedOutput)
{
    MemStream stream;
    Zol_Channel chan = MemChannel(&stream, ZOL_WRITABLE, "out", "utf-8", "lf");
    Zol_WriteUtf(chan, "lost", 4);
    stream.writeError = ENOSPC;
    errno = 0;
    EXPECT_EQ(1, Zol_FlushOutput(chan));
    EXPECT_EQ(ENOSPC, errno);
    stream.writeError = 0;
    EXPECT_EQ(0, Zol_FlushOutput(chan));
    EXPECT_TRUE(stream.writes.empty());
    EXPECT_EQ(0, Zol_PendingOutputBytes(chan));

    // A close whose flush fails reports the POSIX text through the
    // interpreter.
    Zol_Interp *interp = Zol_CreateInterp();
    Zol_WriteUtf(chan, "more", 4);
    stream.writeError = EPIPE;
    EXPECT_EQ(ZOL_ERROR, Zol_Close(interp, chan));
    EXPECT_STREQ("broken pipe", Zol_GetStringResult(interp));
    EXPECT_EQ(1, stream.closed);
    Zol_DeleteInterp(interp);
}

TEST_F(ChannelOutputTest, BackgroundFlushAndItsError)
{
    MemStream stream;
    Zol_Channel chan = MemChannel(&stream, ZOL_WRITABLE, "out", "utf-8", "lf");
    ASSERT_EQ(ZOL_OK, Zol_ConfigureChannel(NULL, chan, "-blocking", "0"));
    EXPECT_EQ(ZOL_MODE_NONBLOCKING, stream.blockMode);

    // The stream takes nothing: the output waits in the background and
    // later writes only queue.
    stream.wouldBlockWrites = 1;
    Zol_WriteUtf(chan, "one", 3);
    EXPECT_EQ(0, Zol_FlushOutput(chan));
    EXPECT_TRUE(chan->shared->flagBits & ZOL_CHAN_BG_FLUSH);
    Zol_WriteUtf(chan, "two", 3);
    EXPECT_EQ(0, Zol_FlushOutput(chan));
    EXPECT_TRUE(stream.writes.empty());

    // The stream becomes writable: the background flush writes the queue.
    EXPECT_EQ(0, ZolFlushChannel(NULL, chan, 1));
    EXPECT_EQ("onetwo", stream.Written());
    EXPECT_EQ(0, ZolFlushChannel(NULL, chan, 1));
    EXPECT_FALSE(chan->shared->flagBits & ZOL_CHAN_BG_FLUSH);

    // A write error in the background is reported by the next write.
    stream.wouldBlockWrites = 1;
    Zol_WriteUtf(chan, "three", 5);
    Zol_FlushOutput(chan);
    stream.writeError = EIO;
    ZolFlushChannel(NULL, chan, 1);
    stream.writeError = 0;
    errno = 0;
    EXPECT_EQ(-1, Zol_WriteUtf(chan, "four", 4));
    EXPECT_EQ(EIO, errno);
    EXPECT_EQ(4, Zol_WriteUtf(chan, "five", 4));

    // Switching to blocking ends the background state; the close flushes.
    ASSERT_EQ(ZOL_OK, Zol_ConfigureChannel(NULL, chan, "-blocking", "1"));
    EXPECT_EQ(ZOL_OK, Zol_Close(NULL, chan));
    EXPECT_EQ("onetwofive", stream.Written());
}

TEST_F(ChannelOutputTest, ClosedChannelKeepsFlushingInTheBackground)
{
    MemStream stream;
    Zol_Channel chan = MemChannel(&stream, ZOL_WRITABLE, "out", "utf-8", "lf");
    Zol_ConfigureChannel(NULL, chan, "-blocking", "0");
    Zol_Interp *interp = Zol_CreateInterp();
    Zol_RegisterChannel(interp, chan);
    stream.wouldBlockWrites = 1;
    Zol_WriteUtf(chan, "tail", 4);
    Zol_FlushOutput(chan);
    // Closing returns at once; the channel lives until its queue drains.
    EXPECT_EQ(0, Zol_ForgetChannel(interp, chan));
    EXPECT_EQ(0, stream.closed);
    ZolFlushChannel(NULL, chan, 1);
    EXPECT_EQ("tail", stream.Written());
    // The next writable event finds the queue empty and ends it.
    EXPECT_EQ(0, stream.closed);
    ZolFlushChannel(NULL, chan, 1);
    EXPECT_EQ(1, stream.closed);
    Zol_DeleteInterp(interp);
}

TEST_F(ChannelOutputTest, WritesAreRefusedWhereTheChannelCannotWrite)
{
    MemStream stream;
    Zol_Channel chan = MemChannel(&stream, ZOL_READABLE, "in");
    errno = 0;
    EXPECT_EQ(-1, Zol_Write(chan, "x", 1));
    EXPECT_EQ(EACCES, errno);
    EXPECT_EQ(-1, Zol_WriteUtf(chan, "x", 1));
    EXPECT_EQ(-1, Zol_FlushOutput(chan));
    Zol_Close(NULL, chan);
}

TEST_F(ChannelOutputTest, OutputEofCharacterEndsTheStream)
{
    MemStream stream;
    Zol_Channel chan = MemChannel(&stream, ZOL_WRITABLE, "out", "utf-8", "lf");
    ASSERT_EQ(ZOL_OK, Zol_ConfigureChannel(NULL, chan, "-eofchar", "\x1a"));
    Zol_WriteUtf(chan, "data", 4);
    Zol_Close(NULL, chan);
    EXPECT_EQ("data\x1a", stream.Written());
}

TEST_F(ChannelOutputTest, AutoOutputModeIsFatal)
{
    MemStream stream;
    Zol_Channel chan = MemChannel(&stream, ZOL_WRITABLE, "out");
    chan->shared->writeLineEnding = ZOL_EOL_AUTO;
    EXPECT_DEATH(Zol_Write(chan, "x\n", 2),
                 "Zol_Write: AUTO output translation mode not supported");
    chan->shared->writeLineEnding = 9;
    EXPECT_DEATH(Zol_WriteUtf(chan, "x\n", 2),
                 "Zol_Write: unknown output translation mode");
    chan->shared->writeLineEnding = ZOL_EOL_LF;
    Zol_Close(NULL, chan);
}

} // namespace
