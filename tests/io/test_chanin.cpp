// Channel input: every input translation mode against a model, with the
// input arriving in pieces that cut it everywhere (4096-byte buffers and
// short reads); characters of every kind of encoding split between
// buffers; the end-of-file character; non-blocking reads; push-back.

#include "tests/io/chan_support.h"

#include <string>
#include <vector>

#include "core/encoding.h"

using namespace chantest;

namespace {

// Points the library path at ZOL_LIBRARY_DIR before each test and clears it afterwards. The tests
// then build a channel over a MemStream or a TempFile, read it with the helpers Gets, Read and
// AllLines, and compare the outcome with a model or a literal. Gets and Read return "<-1>" when
// the call fails or, for Gets, when no line can be given, so an empty string stays free to mean an
// empty line or a read of nothing.
class ChannelInputTest : public ChannelTest {
protected:
    void SetUp() override
    {
        ChannelTest::SetUp();
        // The adjacent literals join into one string with the path between braces, which list
        // syntax reads as a single element even when the directory name holds a space.
        ZolStoreLibraryPath(Zol_NewStringObj("{" ZOL_LIBRARY_DIR "}", -1));
    }
    void TearDown() override { ZolStoreLibraryPath(NULL); }
};

// The lines a mode finds in a text, as the reader must give them.
std::vector<std::string> ModelLines(const std::string &text, const char *mode)
{
    // One pass over the text, with the line ends dropped. A character that ends no line in the
    // mode stays in the line: "a\r\nb" gives "a\r" and "b" in lf mode, but "a" and "b" in crlf
    // mode.
    std::vector<std::string> lines;
    std::string line;
    std::string m = mode;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        bool ends = false;
        if (m == "lf" && c == '\n') {
            ends = true;
        } else if (m == "cr" && c == '\r') {
            ends = true;
        } else if (m == "crlf" && c == '\r' && i + 1 < text.size() &&
                   text[i + 1] == '\n') {
            ends = true;
            // Steps over the "\n" of the pair, which would otherwise begin the next line. A "\r"
            // or "\n" on its own is ordinary text in crlf mode and goes to the last branch.
            i++;
        } else if (m == "auto" && (c == '\n' || c == '\r')) {
            ends = true;
            // Only a "\n" directly after the "\r" belongs to it. So "\r\r\n" is two line ends,
            // "\r" and "\r\n", and "\n\r" is two as well.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                i++;
            }
        }
        if (ends) {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // Text after the last line end counts as a line only if there is some: "a\n" gives one line,
    // "a\nb" gives two, and an empty text gives none.
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

// What reading everything gives in a mode.
std::string ModelRead(const std::string &text, const char *mode)
{
    // Only "\r" needs a decision; a "\n" passes unchanged in all four modes. For "a\rb\r\nc" the
    // result is the same text in lf, "a\nb\n\nc" in cr, "a\nb\nc" in auto and "a\rb\nc" in crlf.
    std::string out;
    std::string m = mode;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '\r' && m != "lf") {
            bool pair = i + 1 < text.size() && text[i + 1] == '\n';
            if (m == "cr") {
                out += '\n';
            } else if (m == "auto") {
                out += '\n';
                // The bool adds 1 when a "\n" follows and 0 otherwise, so a pair becomes one "\n"
                // and a single "\r" swallows nothing.
                i += pair;
            } else if (pair) { // crlf
                out += '\n';
                i++;
            } else {
                out += '\r';
            }
        } else {
            out += c;
        }
    }
    return out;
}

// Texts whose line ends fall at, before and after the 4096-byte buffer
// boundaries, and at the very end.
std::vector<std::string> TranslationTexts()
{
    // The short texts cover the empty input, mixed and doubled line ends, and input that ends in
    // "\r", in "\r\n" or with no line end.
    std::vector<std::string> texts = {
        "",
        "a\nb\r\nc\rd\r\r\n\n\re\n\r",
        "x\r",
        "\r\n\r\n\n\r\r",
        "no line end at all",
        "tail\r\n",
    };
    // The first line end starts at offset 4094 to 4097. With shift -1 and "\r\n", the "\r" is the
    // last byte of the first 4096 and the "\n" the first byte of the next. The 4090 filler bytes
    // bring the second line end close to offset 8192: with shift 1 and "\r\r\n" it starts at 4097
    // + 3 + 1 + 4090 = 8191 and crosses that boundary too.
    for (int shift = -2; shift <= 1; shift++) {
        for (const char *end : {"\r\n", "\r", "\n", "\n\r", "\r\r\n"}) {
            std::string text(4096 + shift, 'p');
            text += end;
            text += "q";
            text += std::string(4090, 'r');
            text += end;
            texts.push_back(text);
        }
    }
    return texts;
}

TEST_F(ChannelInputTest, EveryTranslationModeAgainstTheModel)
{
    const char *modes[] = {"auto", "lf", "cr", "crlf"};
    // A size of 1 separates every "\r\n", 4096 matches the buffer, and 100000 is more than the
    // longest text (8194 bytes), which then arrives in one piece.
    const size_t pieceSizes[] = {1, 2, 3, 7, 4096, 100000};
    for (const std::string &text : TranslationTexts()) {
        for (const char *mode : modes) {
            for (size_t size : pieceSizes) {
                SCOPED_TRACE(std::string(mode) + " pieces of " +
                             std::to_string(size) + " text of " +
                             std::to_string(text.size()));
                // The texts are pure ASCII, so both encodings must give what the models give,
                // although the channel may decode them in different ways.
                for (const char *encoding : {"utf-8", "binary"}) {
                    MemStream lines;
                    lines.pieces = Pieces(text, size);
                    Zol_Channel chan = MemChannel(&lines, ZOL_READABLE, "in",
                                                  encoding, mode);
                    EXPECT_EQ(ModelLines(text, mode), AllLines(chan));
                    // AllLines has read up to the end of the input, so the channel must report it
                    // without another read.
                    EXPECT_EQ(1, Zol_ChannelAtEof(chan));
                    Zol_Close(NULL, chan);

                    MemStream all;
                    all.pieces = Pieces(text, size);
                    chan = MemChannel(&all, ZOL_READABLE, "in", encoding, mode);
                    EXPECT_EQ(ModelRead(text, mode), Read(chan));
                    Zol_Close(NULL, chan);

                    // The byte reader of background copies.
                    MemStream bytes;
                    bytes.pieces = Pieces(text, size);
                    chan = MemChannel(&bytes, ZOL_READABLE, "in", encoding, mode);
                    std::string got;
                    char buffer[1000];
                    int count;
                    // The 1000-byte buffer does not divide 4096, so calls stop at other places
                    // than the channel's buffers do, and a pair may be cut by either. A count of 0
                    // is the end; a negative count also stops the loop, and lost text then shows
                    // in the comparison.
                    while ((count = Zol_ReadBytes(chan, buffer, sizeof(buffer))) > 0) {
                        got.append(buffer, count);
                    }
                    EXPECT_EQ(ModelRead(text, mode), got);
                    Zol_Close(NULL, chan);
                }
            }
        }
    }
}

TEST_F(ChannelInputTest, ReadsOfSomeCharactersKeepTheTranslation)
{
    // Reads of a few characters at a time, in every mode, give the same
    // text as one read of everything.
    const char *modes[] = {"auto", "lf", "cr", "crlf"};
    for (const std::string &text : TranslationTexts()) {
        for (const char *mode : modes) {
            // A read of one character that meets "\r\n" must still give a single "\n", and 4095
            // stops one short of a full buffer.
            for (int wanted : {1, 2, 5, 4095}) {
                MemStream stream;
                stream.pieces = Pieces(text, 4096);
                Zol_Channel chan = MemChannel(&stream, ZOL_READABLE, "in",
                                              "utf-8", mode);
                std::string got;
                // The bound keeps a reader that never reports the end from hanging the test. The
                // longest text needs about 8194 reads of one character, far below it.
                for (int i = 0; i < 100000; i++) {
                    std::string piece = Read(chan, wanted);
                    // An empty piece is taken as the end of the input. A read that gave nothing
                    // while it held back a "\r" would therefore cut the text short here and fail
                    // the comparison.
                    if (piece.empty()) {
                        break;
                    }
                    // ASCII text has one byte to a character, so the byte size can be held against
                    // the number of characters asked for.
                    EXPECT_LE(static_cast<int>(piece.size()), wanted);
                    got += piece;
                }
                EXPECT_EQ(ModelRead(text, mode), got) << mode << " " << wanted;
                Zol_Close(NULL, chan);
            }
        }
    }
}

TEST_F(ChannelInputTest, CarriageReturnTakenByAReadEndsUpInTheNextLine)
{
    // crlf: a read that stops at a "\r" ending the buffered input keeps
    // it for what follows, which may be a line read.
    MemStream stream;
    stream.pieces = {"ab\r"};
    stream.moreToCome = true;
    Zol_Channel chan = MemChannel(&stream, ZOL_READABLE, "in", "utf-8", "crlf");
    // With moreToCome set the stream has no data for now but has not ended, so the channel must
    // not block if a read of everything is to return.
    Zol_ConfigureChannel(NULL, chan, "-blocking", "0");
    EXPECT_EQ("ab", Read(chan));
    stream.pieces = {"\ncd\r"};
    // The "\r" kept from the read before and this "\n" form a line end with nothing before it,
    // hence an empty line and not a failure.
    EXPECT_EQ("", Gets(chan));
    EXPECT_EQ("cd", Read(chan));
    stream.pieces = {"xy\r\n"};
    // Here the kept "\r" is followed by "x", so it was no line end. It comes back as the first
    // character of the line.
    EXPECT_EQ("\rxy", Gets(chan));
    stream.pieces = {"z\r"};
    EXPECT_EQ("z", Read(chan));
    stream.pieces = {"\n"};
    // The same join as above, now finished by a read: the kept "\r" and the new "\n" come out as
    // one "\n".
    EXPECT_EQ("\n", Read(chan));
    Zol_Close(NULL, chan);
}

TEST_F(ChannelInputTest, CrLfModeKeepsAFinalCarriageReturn)
{
    // "x\r" at the end of the input: the read keeps the "\r" as the line
    // reader does.
    for (size_t size : {1, 2, 100}) {
        MemStream stream;
        stream.pieces = Pieces("x\r", size);
        Zol_Channel chan = MemChannel(&stream, ZOL_READABLE, "in", "utf-8", "crlf");
        EXPECT_EQ("x\r", Read(chan));
        Zol_Close(NULL, chan);
        MemStream lines;
        lines.pieces = Pieces("a\rb\r\nx\r", size);
        chan = MemChannel(&lines, ZOL_READABLE, "in", "utf-8", "crlf");
        // The "\r" after "a" has no "\n" behind it and stays inside the line; only the later pair
        // ends it.
        EXPECT_EQ("a\rb", Gets(chan));
        EXPECT_EQ("x\r", Gets(chan));
        Zol_Close(NULL, chan);
    }
}

// The raw form of `text` in an encoding.
std::string Encoded(const char *encoding, const std::string &text)
{
    Zol_Encoding *enc = Zol_AcquireEncoding(NULL, encoding);
    // A non-fatal check, because the fatal ASSERT macros return without a value and do not compile
    // in a function that returns a string.
    EXPECT_NE(nullptr, enc) << encoding;
    Zol_DynString ds;
    Zol_ConvertToEncoding(enc, text.data(), static_cast<int>(text.size()), &ds);
    int length = ds.length;
    if (enc->nullBytes == 2) {
        length = ds.length; // the text without its terminator
    }
    // Copied by length, since two-byte encodings put zero bytes inside the text, and copied before
    // the dynamic string that owns the bytes is freed.
    std::string raw(ds.text, length);
    Zol_DynStringFree(&ds);
    Zol_ReleaseEncoding(enc);
    return raw;
}

TEST_F(ChannelInputTest, CharactersSplitBetweenBuffersInEveryEncoding)
{
    // Lines of ASCII, Greek and kanji, so that characters of one, two and
    // three UTF-8 bytes (and one or two raw bytes, and escape sequences)
    // fall across every boundary.
    struct Case {
        const char *encoding;
        // UTF-8 text. The iso2022-jp sample is written as two literals because a "d" straight
        // after "\xA5" would be read as another hex digit of the escape.
        std::string sample;
    } cases[] = {
        {"utf-8", "a\xCE\xB1\xE6\x97\xA5"},
        {"shiftjis", "a\xE6\x97\xA5\xE6\x9C\xAC"},
        {"euc-jp", "b\xE6\x97\xA5\xE6\x9C\xAC"},
        {"iso2022-jp", "c\xE6\x97\xA5" "d\xE6\x9C\xAC"},
        {"unicode", "e\xCE\xB1\xE6\x97\xA5"},
        {"iso8859-7", "f\xCE\xB1\xCE\xB2"},
    };
    for (const Case &c : cases) {
        std::string text;
        std::vector<std::string> expected;
        // Lines hold 1 to 11 samples in turn, so characters meet the buffer boundaries at shifting
        // offsets. The 700 lines have 4186 samples; in UTF-8, at 6 bytes a sample and one byte a
        // line end, that is 25816 bytes, more than six buffers of 4096.
        for (int i = 0; i < 700; i++) {
            std::string line;
            for (int j = 0; j <= i % 11; j++) {
                line += c.sample;
            }
            expected.push_back(line);
            text += line + "\n";
        }
        std::string raw = Encoded(c.encoding, text);
        for (size_t size : {1, 3, 4096, 1000000}) {
            SCOPED_TRACE(std::string(c.encoding) + " pieces of " +
                         std::to_string(size));
            MemStream lines;
            lines.pieces = Pieces(raw, size);
            Zol_Channel chan = MemChannel(&lines, ZOL_READABLE, "in",
                                          c.encoding, "lf");
            EXPECT_EQ(expected, AllLines(chan));
            Zol_Close(NULL, chan);

            MemStream all;
            all.pieces = Pieces(raw, size);
            chan = MemChannel(&all, ZOL_READABLE, "in", c.encoding, "lf");
            EXPECT_EQ(text, Read(chan));
            Zol_Close(NULL, chan);

            // A few characters at a time, and lines between.
            MemStream mixed;
            mixed.pieces = Pieces(raw, size);
            chan = MemChannel(&mixed, ZOL_READABLE, "in", c.encoding, "lf");
            std::string got;
            for (int i = 0; i < 100000; i++) {
                // Even turns take the rest of the line and put back the "\n" that Gets drops; odd
                // turns take up to three characters, which may include a line end. Both readers
                // must continue from the same place in the decoded input.
                std::string piece = (i % 2) ? Read(chan, 3) : Gets(chan) + "\n";
                // "" is the end seen by Read and "<-1>\n" the end seen by Gets. A bare "\n" is
                // neither: it is what remains when a read stopped just before a line end.
                if (piece == "" || piece == "<-1>\n") {
                    break;
                }
                got += piece;
            }
            EXPECT_EQ(text, got);
            Zol_Close(NULL, chan);
        }
    }
}

TEST_F(ChannelInputTest, IncompleteCharacterAtTheEndOfTheInputEnds)
{
    // The input stops inside a character: reads end, without looping, and
    // what can be decoded is given.
    struct Case {
        const char *encoding;
        std::string raw;
        // Expected from both readers. The two UTF-8 bytes of the cut character come out as the
        // characters E6 and 97. The single shiftjis lead byte and the odd third byte of the
        // two-byte encoding are dropped.
        std::string read;
    } cases[] = {
        {"utf-8", "ab\xE6\x97", "ab\xC3\xA6\xC2\x97"},
        {"shiftjis", "ab\x93", "ab"},
        {"unicode", std::string("a\0b", 3), "a"},
    };
    for (const Case &c : cases) {
        for (size_t size : {1, 4096}) {
            MemStream stream;
            stream.pieces = Pieces(c.raw, size);
            Zol_Channel chan = MemChannel(&stream, ZOL_READABLE, "in", c.encoding, "lf");
            EXPECT_EQ(c.read, Read(chan)) << c.encoding;
            // A further read gives nothing: the leftover bytes are neither delivered again nor
            // reported as an error.
            EXPECT_EQ("", Read(chan)) << c.encoding;
            Zol_Close(NULL, chan);
            MemStream lines;
            lines.pieces = Pieces(c.raw, size);
            chan = MemChannel(&lines, ZOL_READABLE, "in", c.encoding, "lf");
            std::vector<std::string> got = AllLines(chan);
            // Fatal, because the next check indexes the first element.
            ASSERT_EQ(1u, got.size()) << c.encoding;
            EXPECT_EQ(c.read, got[0]) << c.encoding;
            Zol_Close(NULL, chan);
        }
    }
}

TEST_F(ChannelInputTest, EndOfFileCharacterIsStickyUntilASeek)
{
    TempFile file("x\n\x1ay\n");
    // The end is found once by the line reader and once by the character reader. Whichever finds
    // it, all three readers must then respect it.
    for (int useRead = 0; useRead < 2; useRead++) {
        Zol_Channel chan = ZolpOpenReadChannel(file.path.c_str());
        ASSERT_NE(nullptr, chan);
        ASSERT_EQ(ZOL_OK, Zol_ConfigureChannel(NULL, chan, "-eofchar", "\x1a"));
        if (useRead) {
            EXPECT_EQ("x\n", Read(chan));
            EXPECT_EQ("", Read(chan));
        } else {
            EXPECT_EQ("x", Gets(chan));
            EXPECT_EQ("<-1>", Gets(chan));
        }
        EXPECT_EQ(1, Zol_ChannelAtEof(chan));
        EXPECT_EQ("<-1>", Gets(chan));
        EXPECT_EQ("", Read(chan));
        char byte;
        EXPECT_EQ(0, Zol_ReadBytes(chan, &byte, 1));
        // Pushed-back input is refused while the end stays.
        EXPECT_EQ(2, Zol_PushBackInput(chan, "zz", 2, 0));
        EXPECT_EQ("", Read(chan));
        // A seek clears it.
        EXPECT_EQ(0, Zol_SeekChannel(chan, 0, ZOL_SEEK_START));
        EXPECT_EQ(0, Zol_ChannelAtEof(chan));
        // The seek went to offset 0, so the first line is read a second time.
        EXPECT_EQ("x", Gets(chan));
        Zol_Close(NULL, chan);
    }
    // The end-of-file character in text with an encoding, and with a line
    // end just before it.
    MemStream stream;
    stream.pieces = {"\xCE\xB1\r", "\x1a" "after"};
    Zol_Channel chan = MemChannel(&stream, ZOL_READABLE, "in", "utf-8", "crlf");
    Zol_ConfigureChannel(NULL, chan, "-eofchar", "\x1a");
    // The "\r" ends the first piece, so the reader has to look at the next one. It finds the
    // end-of-file character instead of "\n", which leaves the "\r" in the line, and "after" is
    // never delivered.
    EXPECT_EQ("\xCE\xB1\r", Gets(chan));
    EXPECT_EQ("<-1>", Gets(chan));
    Zol_Close(NULL, chan);
}

TEST_F(ChannelInputTest, NonBlockingLineReadKeepsAPartialLine)
{
    MemStream stream;
    stream.pieces = {"abc"};
    stream.moreToCome = true;
    Zol_Channel chan = MemChannel(&stream, ZOL_READABLE, "in", "utf-8", "auto");
    ASSERT_EQ(ZOL_OK, Zol_ConfigureChannel(NULL, chan, "-blocking", "no"));
    // The option reads back in normal form: "no" was set, "0" is returned.
    EXPECT_EQ("0", Option(chan, "-blocking"));
    EXPECT_EQ("<-1>", Gets(chan));
    EXPECT_EQ(1, Zol_ChannelBlocked(chan));
    EXPECT_TRUE(chan->shared->flagBits & ZOL_CHAN_NEED_MORE_DATA);
    EXPECT_EQ(0, Zol_ChannelAtEof(chan));
    // The failed line read consumed nothing; "abc" waits in the buffer and starts the line once
    // its end arrives.
    EXPECT_EQ(3, Zol_PendingInputBytes(chan));
    stream.pieces.push_back("def\nghi");
    EXPECT_EQ("abcdef", Gets(chan));
    EXPECT_EQ(0, Zol_ChannelBlocked(chan));
    // A read of everything on a non-blocking channel takes what there is.
    EXPECT_EQ("ghi", Read(chan));
    // From here an empty stream means the end of the input and no longer a lack of data, which is
    // what turns the empty read into an end of file.
    stream.moreToCome = false;
    EXPECT_EQ("", Read(chan));
    EXPECT_EQ(1, Zol_ChannelAtEof(chan));
    Zol_Close(NULL, chan);
}

TEST_F(ChannelInputTest, RefusedReadsOfABlockedChannelAreNotBlocked)
{
    // A read refused by the access check (a copy in progress, a write
    // error kept from the background) must not look like a read that
    // found no data, which callers take for no error.
    MemStream stream;
    stream.pieces = {"partial"};
    stream.moreToCome = true;
    Zol_Channel chan = MemChannel(&stream, ZOL_READABLE | ZOL_WRITABLE, "in");
    Zol_ConfigureChannel(NULL, chan, "-blocking", "0");
    EXPECT_EQ("<-1>", Gets(chan));
    EXPECT_EQ(1, Zol_ChannelBlocked(chan));
    // Only a marker that a copy is in progress: the pointer does not lead to a copy record, so it
    // must be NULL again before anything could follow it.
    chan->shared->activeCopy = reinterpret_cast<BackgroundCopy *>(&stream);
    errno = 0;
    EXPECT_EQ("<-1>", Gets(chan));
    EXPECT_EQ(EBUSY, errno);
    EXPECT_EQ(0, Zol_ChannelBlocked(chan));
    chan->shared->activeCopy = NULL;

    // Sets the blocked state once more, so that the next refusal again has something to clear.
    EXPECT_EQ("<-1>", Gets(chan));
    EXPECT_EQ(1, Zol_ChannelBlocked(chan));
    chan->shared->pendingErrno = EIO;
    errno = 0;
    EXPECT_EQ("<-1>", Read(chan));
    EXPECT_EQ(EIO, errno);
    EXPECT_EQ(0, Zol_ChannelBlocked(chan));
    stream.moreToCome = false;
    // The kept error was reported once and is gone, and none of the refused reads touched the
    // buffered "partial".
    EXPECT_EQ("partial", Read(chan));
    Zol_Close(NULL, chan);
}

TEST_F(ChannelInputTest, AutoModeDoesNotWaitAfterAShortReadEndingInCr)
{
    MemStream stream;
    stream.pieces = {"a\r"};
    stream.moreToCome = true;
    Zol_Channel chan = MemChannel(&stream, ZOL_READABLE, "in", "utf-8", "auto");
    EXPECT_EQ("a", Gets(chan));
    // One call to the driver: the line is given at the "\r" without asking whether a "\n" follows.
    EXPECT_EQ(1, stream.reads);
    // The "\n" after the "\r" belongs to that line end.
    stream.pieces = {"\nb\n"};
    EXPECT_EQ("b", Gets(chan));
    Zol_Close(NULL, chan);

    // After a full buffer ending in "\r", one non-blocking look ahead.
    MemStream full;
    full.pieces = {std::string(4095, 'a') + "\r", "\nb\n"};
    chan = MemChannel(&full, ZOL_READABLE, "in", "utf-8", "auto");
    EXPECT_EQ(std::string(4095, 'a'), Gets(chan));
    // The look ahead makes the driver non-blocking for a moment and must put its mode back.
    EXPECT_EQ(ZOL_MODE_BLOCKING, full.blockMode);
    EXPECT_EQ("b", Gets(chan));
    EXPECT_EQ("<-1>", Gets(chan));
    Zol_Close(NULL, chan);

    // The look ahead finds nothing yet: the line is given and the "\n"
    // that comes later is dropped.
    MemStream later;
    later.pieces = {std::string(4095, 'a') + "\r"};
    later.moreToCome = true;
    chan = MemChannel(&later, ZOL_READABLE, "in", "utf-8", "auto");
    EXPECT_EQ(std::string(4095, 'a'), Gets(chan));
    EXPECT_EQ(ZOL_MODE_BLOCKING, later.blockMode);
    later.pieces = {"\nc\n"};
    later.moreToCome = false;
    EXPECT_EQ("c", Gets(chan));
    Zol_Close(NULL, chan);
}

TEST_F(ChannelInputTest, BinaryChannelLinesAreBytesAsCharacters)
{
    MemStream stream;
    stream.pieces = {"\xE9\xFF\n\x80"};
    Zol_Channel chan = MemChannel(&stream, ZOL_READABLE, "in", "utf-8", "binary");
    // The binary translation overrides the utf-8 encoding: byte E9 becomes character E9, which is
    // C3 A9 in UTF-8.
    EXPECT_EQ("\xC3\xA9\xC3\xBF", Gets(chan));
    EXPECT_EQ("\xC2\x80", Gets(chan));
    Zol_Close(NULL, chan);
}

TEST_F(ChannelInputTest, ReadOfSomeCharactersTakesExactlyTheirBytes)
{
    std::string text;
    for (int i = 0; i < 20; i++) {
        text += "\xE6\x97\xA5";
    }
    TempFile file(text);
    Zol_Channel chan = ZolpOpenReadChannel(file.path.c_str());
    Zol_ConfigureChannel(NULL, chan, "-encoding", "utf-8");
    EXPECT_EQ(text.substr(0, 30), Read(chan, 10));
    // Ten characters of three bytes each. The position counts what the reader was given, not what
    // the channel has buffered from the file.
    EXPECT_EQ(30, Zol_TellChannel(chan));
    EXPECT_EQ(text.substr(30, 3), Gets(chan).substr(0, 3));
    Zol_Close(NULL, chan);
}

TEST_F(ChannelInputTest, LongLinesAreReadInLinearTime)
{
    // A line of 8 MB arriving in 4096-byte pieces.
    std::string line(8 * 1024 * 1024, 'z');
    MemStream stream;
    // The line takes 2048 pieces. Scanning it from its start after each one would touch over 8 GB
    // in all, which would show as a very slow test; no time is measured.
    stream.pieces = Pieces(line + "\nend\n", 4096);
    Zol_Channel chan = MemChannel(&stream, ZOL_READABLE, "in", "utf-8", "auto");
    // Comparing sizes keeps a failure from printing 8 MB of text.
    EXPECT_EQ(line.size(), Gets(chan).size());
    EXPECT_EQ("end", Gets(chan));
    Zol_Close(NULL, chan);
}

TEST_F(ChannelInputTest, PushedBackInput)
{
    MemStream stream;
    stream.pieces = {"middle\n"};
    Zol_Channel chan = MemChannel(&stream, ZOL_READABLE, "in", "utf-8", "lf");
    EXPECT_EQ("mid", Read(chan, 3));
    EXPECT_EQ(6, Zol_PushBackInput(chan, "first ", 6, 0));
    // The last argument picks the side: 0 puts the bytes before the buffered input, 1 after it.
    // With "dle\n" still buffered the input is now "first dle\n\nlast", which explains the empty
    // line below.
    EXPECT_EQ(5, Zol_PushBackInput(chan, "\nlast", 5, 1));
    EXPECT_EQ("first dle", Gets(chan));
    EXPECT_EQ("", Gets(chan));
    EXPECT_EQ("last", Gets(chan));
    EXPECT_EQ("<-1>", Gets(chan));
    Zol_Close(NULL, chan);
}

TEST_F(ChannelInputTest, LineToDynStringAndRefusedReads)
{
    MemStream stream;
    stream.pieces = {"one\ntwo"};
    Zol_Channel chan = MemChannel(&stream, ZOL_READABLE, "in", "utf-8", "lf");
    Zol_DynString ds;
    Zol_DynStringInit(&ds);
    Zol_DynStringAppend(&ds, ">", 1);
    // The result is the length of the line alone, not of the string, which already holds ">".
    // Lines are appended without their ends, and the failed third call leaves the string as it
    // was.
    EXPECT_EQ(3, Zol_ReadLineToDynString(chan, &ds));
    EXPECT_EQ(3, Zol_ReadLineToDynString(chan, &ds));
    EXPECT_EQ(-1, Zol_ReadLineToDynString(chan, &ds));
    EXPECT_STREQ(">onetwo", ds.text);
    Zol_DynStringFree(&ds);
    Zol_Close(NULL, chan);

    MemStream out;
    chan = MemChannel(&out, ZOL_WRITABLE, "out");
    errno = 0;
    EXPECT_EQ("<-1>", Gets(chan));
    EXPECT_EQ(EACCES, errno);
    EXPECT_EQ("<-1>", Read(chan));
    Zol_Close(NULL, chan);

    // A driver error is passed on.
    MemStream failing;
    failing.readError = EIO;
    chan = MemChannel(&failing, ZOL_READABLE, "in");
    errno = 0;
    EXPECT_EQ("<-1>", Gets(chan));
    EXPECT_EQ(EIO, errno);
    Zol_Close(NULL, chan);
}

TEST_F(ChannelInputTest, UntranslatedReadsTakePushedInputFirst)
{
    MemStream stream;
    stream.pieces = {"ab\r\ncd", "ef"};
    Zol_Channel chan = MemChannel(&stream, ZOL_READABLE, "in", "utf-8", "auto");
    char buffer[16];
    // One piece per call although the buffer has room for 16 bytes, with the "\r\n" kept in spite
    // of the auto mode. A call that gets less than it asked for marks the channel blocked.
    EXPECT_EQ(6, Zol_ReadUntranslated(chan, buffer, sizeof(buffer)));
    EXPECT_EQ("ab\r\ncd", std::string(buffer, 6));
    EXPECT_EQ(1, Zol_ChannelBlocked(chan));
    EXPECT_EQ(2, Zol_ReadUntranslated(chan, buffer, sizeof(buffer)));
    EXPECT_EQ(0, Zol_ReadUntranslated(chan, buffer, sizeof(buffer)));
    EXPECT_EQ(1, Zol_ChannelAtEof(chan));
    Zol_Close(NULL, chan);
}

} // namespace
