// Encodings loaded from encoding files: the shipped tables of the library
// converted both ways, the escape encoding "iso2022-jp" and its state across
// calls, fallback characters, characters cut at the end of the input, and
// malformed files that must give "invalid encoding file" and never a crash
// or a hang.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "core/interp.h"
#include "core/obj.h"
#include "io/init.h"

namespace {

using Bytes = std::string;

// A library path of one directory.
void UseLibraryDirectory(const std::string &directory)
{
    ZolStoreLibraryPath(Zol_NewStringObj(("{" + directory + "}").c_str(), -1));
}

Bytes Decode(Zol_Encoding *encoding, const Bytes &src)
{
    Zol_DynString ds;
    Zol_ConvertFromEncoding(encoding, src.data(), static_cast<int>(src.size()),
                            &ds);
    Bytes out(ds.text, ds.length);
    Zol_DynStringFree(&ds);
    return out;
}

Bytes Encode(Zol_Encoding *encoding, const Bytes &src)
{
    Zol_DynString ds;
    Zol_ConvertToEncoding(encoding, src.data(), static_cast<int>(src.size()),
                          &ds);
    Bytes out(ds.text, ds.length);
    Zol_DynStringFree(&ds);
    return out;
}

// One call of a buffer conversion with the caller's own state word.
struct Step {
    int result;
    int read;
    int wrote;
    int chars;
    Bytes out;
};

Step FromBuf(Zol_Encoding *encoding, const Bytes &src, int flags,
             Zol_EncodingState *state, int room = 256)
{
    std::vector<char> dst(room + 1, '\x7f');
    Step step{};
    step.result = Zol_ConvertFromEncodingBuf(
        NULL, encoding, src.data(), static_cast<int>(src.size()), flags,
        state, dst.data(), room, &step.read, &step.wrote, &step.chars);
    step.out.assign(dst.data(), step.wrote);
    return step;
}

Step ToBuf(Zol_Encoding *encoding, const Bytes &src, int flags,
           Zol_EncodingState *state, int room = 256)
{
    std::vector<char> dst(room + 1, '\x7f');
    Step step{};
    step.result = Zol_ConvertToEncodingBuf(
        NULL, encoding, src.data(), static_cast<int>(src.size()), flags,
        state, dst.data(), room, &step.read, &step.wrote, &step.chars);
    step.out.assign(dst.data(), step.wrote);
    return step;
}

class EncFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZolInitSubsystems();
        interp = ZolAllocInterp();
        UseLibraryDirectory(ZOL_LIBRARY_DIR);
    }
    void TearDown() override
    {
        for (Zol_Encoding *encoding : held) {
            Zol_ReleaseEncoding(encoding);
        }
        ZolFreeInterp(interp);
        Zol_SelectSystemEncoding(NULL, NULL);
        ZolStoreLibraryPath(NULL);
    }
    // The encoding, held until the test ends.
    Zol_Encoding *Get(const char *name)
    {
        Zol_ResetResult(interp);
        Zol_Encoding *encoding = Zol_AcquireEncoding(interp, name);
        EXPECT_NE(nullptr, encoding)
            << name << ": " << Zol_GetStringResult(interp);
        if (encoding != NULL) {
            held.push_back(encoding);
        }
        return encoding;
    }
    Zol_Interp *interp;
    std::vector<Zol_Encoding *> held;
};

TEST_F(EncFileTest, ShippedTablesConvertBothWays)
{
    struct Case {
        const char *encoding;
        Bytes text;  // UTF-8
        Bytes external;
    } cases[] = {
        {"iso8859-1", "caf\xC3\xA9 \xC3\xBF!", "caf\xE9 \xFF!"},
        {"ascii", "plain text", "plain text"},
        {"cp437", "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\xE2\x94\x82"
                  "\xE2\x94\x94\xE2\x94\x98\xC3\xA9",
         "\xDA\xC4\xBF\xB3\xC0\xD9\x82"},
        {"cp850", "\xC3\xBF", "\x98"},
        {"cp1252", "\xE2\x82\xAC", "\x80"},
        {"iso8859-5", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
         "\xBF\xE0\xD8\xD2\xD5\xE2"},
        {"koi8-r", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
         "\xF0\xD2\xC9\xD7\xC5\xD4"},
        // Kanji and a half-width katakana.
        {"shiftjis", "a\xE6\x97\xA5\xE6\x9C\xAC\xEF\xBD\xB1",
         "a\x93\xFA\x96\x7B\xB1"},
        {"euc-jp", "a\xE6\x97\xA5\xE6\x9C\xAC\xEF\xBD\xB1",
         "a\xC6\xFC\xCB\xDC\x8E\xB1"},
        {"cp932", "\xE2\x91\xA0\\", "\x87\x40\\"},
        {"big5", "\xE4\xB8\xAD\xE6\x96\x87", "\xA4\xA4\xA4\xE5"},
        {"cp950", "\xE4\xB8\xAD\xE6\x96\x87", "\xA4\xA4\xA4\xE5"},
        {"cp936", "\xE4\xB8\xAD\xE6\x96\x87\xE2\x82\xAC",
         "\xD6\xD0\xCE\xC4\x80"},
        {"euc-cn", "\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},
        {"gb2312", "\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},
        {"euc-kr", "\xED\x95\x9C\xEA\xB5\xAD", "\xC7\xD1\xB1\xB9"},
        {"cp949", "\xEB\x98\xA0", "\x8C\x63"},
        // U+0000 has the external form of a zero byte, and arrives as C0 80.
        {"iso8859-2", Bytes("a\xC0\x80" "b", 4), Bytes("a\0b", 3)},
    };
    for (const Case &c : cases) {
        Zol_Encoding *encoding = Get(c.encoding);
        if (encoding == NULL) {
            continue;
        }
        EXPECT_EQ(c.external, Encode(encoding, c.text)) << c.encoding;
        EXPECT_EQ(c.text, Decode(encoding, c.external)) << c.encoding;
    }
}

TEST_F(EncFileTest, ShiftJisReadsYenAndStillWritesBackslash)
{
    Zol_Encoding *sjis = Get("shiftjis");
    ASSERT_NE(nullptr, sjis);
    // 0x5C is the yen sign; the backslash, which no byte gives, is still
    // written as 0x5C.
    EXPECT_EQ("\xC2\xA5", Decode(sjis, "\x5C"));
    EXPECT_EQ("\x5C\x5C", Encode(sjis, "\\\xC2\xA5"));
}

TEST_F(EncFileTest, DoubleByteTableWritesEveryCharacterAsTwoBytes)
{
    Zol_Encoding *jis = Get("jis0208");
    ASSERT_NE(nullptr, jis);
    // "あ" is row 4, column 2; "A" is not in the table and gets the
    // fallback, the full-width question mark at row 1, column 9.
    Zol_DynString ds;
    Zol_ConvertToEncoding(jis, "\xE3\x81\x82" "A", -1, &ds);
    ASSERT_EQ(4, ds.length);
    EXPECT_EQ(Bytes("\x24\x22\x21\x29"), Bytes(ds.text, 4));
    EXPECT_EQ(0, ds.text[4]);
    EXPECT_EQ(0, ds.text[5]);
    Zol_DynStringFree(&ds);
    EXPECT_EQ("\xE3\x81\x82", Decode(jis, "\x24\x22"));
}

TEST_F(EncFileTest, FallbacksForUnmappableInput)
{
    Zol_Encoding *latin1 = Get("iso8859-1");
    Zol_Encoding *cp1252 = Get("cp1252");
    Zol_Encoding *ascii = Get("ascii");
    Zol_Encoding *sjis = Get("shiftjis");
    ASSERT_TRUE(latin1 && cp1252 && ascii && sjis);

    // Characters without a mapping become the file's fallback, "?".
    EXPECT_EQ("a?b", Encode(latin1, "a\xC4\x80" "b"));
    EXPECT_EQ("?", Encode(sjis, "\xE2\x82\xAC"));
    // Bytes without a mapping become the characters of the same value.
    EXPECT_EQ("\xC2\x81", Decode(cp1252, "\x81"));
    EXPECT_EQ("\xC3\xA9", Decode(ascii, "\xE9"));

    // With the stop-on-error flag both directions stop before the culprit.
    Zol_EncodingState state = 0;
    Step step = ToBuf(latin1, "ab\xC4\x80", ZOL_ENCODING_START |
                                                ZOL_ENCODING_END |
                                                ZOL_ENCODING_STOP_ON_ERROR,
                      &state);
    EXPECT_EQ(ZOL_CONVERT_UNKNOWN, step.result);
    EXPECT_EQ(2, step.read);
    EXPECT_EQ("ab", step.out);
    step = FromBuf(cp1252, "ab\x81", ZOL_ENCODING_START | ZOL_ENCODING_END |
                                         ZOL_ENCODING_STOP_ON_ERROR,
                   &state);
    EXPECT_EQ(ZOL_CONVERT_SYNTAX, step.result);
    EXPECT_EQ(2, step.read);
    EXPECT_EQ("ab", step.out);
}

TEST_F(EncFileTest, CharactersCutAtTheEndOfTheInput)
{
    Zol_Encoding *sjis = Get("shiftjis");
    Zol_Encoding *eucjp = Get("euc-jp");
    ASSERT_TRUE(sjis && eucjp);
    // A lead byte at the end is left unread, with or without the end flag.
    for (int flags : {ZOL_ENCODING_START,
                      ZOL_ENCODING_START | ZOL_ENCODING_END}) {
        Zol_EncodingState state = 0;
        Step step = FromBuf(sjis, "a\x93", flags, &state);
        EXPECT_EQ(ZOL_CONVERT_MULTIBYTE, step.result) << flags;
        EXPECT_EQ(1, step.read);
        EXPECT_EQ("a", step.out);
    }
    // A conversion into a dynamic string keeps it as the character of its
    // value.
    EXPECT_EQ("a\xC2\x93", Decode(sjis, "a\x93"));
    // A UTF-8 character cut short waits for more input without the end
    // flag.
    Zol_EncodingState state = 0;
    Step step = ToBuf(eucjp, "a\xE6\x97", ZOL_ENCODING_START, &state);
    EXPECT_EQ(ZOL_CONVERT_MULTIBYTE, step.result);
    EXPECT_EQ(1, step.read);
    EXPECT_EQ("a", step.out);

    // Fed a byte at a time, carrying what was left unread, the text comes
    // out whole.
    Bytes external = "x\xC6\xFC\xCB\xDC\x8E\xB1y";
    Bytes carried, text;
    state = 0;
    int flags = ZOL_ENCODING_START;
    for (size_t i = 0; i < external.size(); i++) {
        carried += external[i];
        if (i + 1 == external.size()) {
            flags |= ZOL_ENCODING_END;
        }
        step = FromBuf(eucjp, carried, flags, &state);
        flags &= ~ZOL_ENCODING_START;
        text += step.out;
        carried.erase(0, step.read);
    }
    EXPECT_EQ("", carried);
    EXPECT_EQ(Decode(eucjp, external), text);
}

TEST_F(EncFileTest, Iso2022JpSwitchesTablesWithEscapes)
{
    Zol_Encoding *jp = Get("iso2022-jp");
    ASSERT_NE(nullptr, jp);
    struct Case {
        Bytes text;
        Bytes external;
    } cases[] = {
        // Output starts with row 0's sequence (ASCII); each switch writes
        // the sequence of the first table holding the character.
        {"a\xE3\x81\x82\xE3\x81\x84" "b",
         "\x1b(Ba\x1b$B\x24\x22\x24\x24\x1b(Bb"},
        // The yen sign is only in JIS X 0201; its letters need no switch.
        {"\xC2\xA5" "a\n", "\x1b(B\x1b(J\x5C" "a\n"},
        // A character only JIS X 0212 has.
        {"\xC3\xA6", "\x1b(B\x1b$(D\x29\x41"},
        // No table has it: the current sequence again, then "?".
        {"a\xE2\x82\xAC", "\x1b(Ba\x1b(B?"},
        {"", "\x1b(B"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.external, Encode(jp, c.text));
        if (c.text != "a\xE2\x82\xAC") {
            EXPECT_EQ(c.text, Decode(jp, c.external));
        }
    }
    // The 1978 sequence reads with the same table.
    EXPECT_EQ("\xE3\x81\x82", Decode(jp, "\x1b$@\x24\x22"));
    // An unknown sequence skips as many bytes as the longest known one
    // (four); at the end no more than are left.
    EXPECT_EQ("b", Decode(jp, "\x1b(Zab"));
    Zol_EncodingState state = 0;
    Step step = FromBuf(jp, "x\x1b(", ZOL_ENCODING_START | ZOL_ENCODING_END,
                        &state);
    EXPECT_EQ(0, step.result);
    EXPECT_EQ(3, step.read);
    EXPECT_EQ("x", step.out);
    // Without the end flag a possible sequence waits for more input.
    step = FromBuf(jp, "x\x1b$", ZOL_ENCODING_START, &state);
    EXPECT_EQ(ZOL_CONVERT_MULTIBYTE, step.result);
    EXPECT_EQ(1, step.read);
    // With the stop-on-error flag an unknown sequence is an error.
    step = FromBuf(jp, "x\x1b(Z", ZOL_ENCODING_START | ZOL_ENCODING_END |
                                      ZOL_ENCODING_STOP_ON_ERROR,
                   &state);
    EXPECT_EQ(ZOL_CONVERT_SYNTAX, step.result);
    EXPECT_EQ(1, step.read);
}

TEST_F(EncFileTest, Iso2022JpKeepsItsStateAcrossCallsAndFullBuffers)
{
    Zol_Encoding *jp = Get("iso2022-jp");
    ASSERT_NE(nullptr, jp);
    // Long enough to fill the dynamic string's buffer many times, with a
    // switch of table at every character.
    Bytes text;
    for (int i = 0; i < 500; i++) {
        text += "\xE3\x81\x82" "a";
    }
    Bytes external = Encode(jp, text);
    EXPECT_EQ(Bytes("\x1b(B\x1b$B\x24\x22\x1b(Ba"), external.substr(0, 12));
    EXPECT_EQ(3 + 500 * 9u, external.size());
    EXPECT_EQ(text, Decode(jp, external));

    // Decoding in pieces of every size carries the table in the state.
    for (size_t piece = 1; piece <= 6; piece++) {
        Zol_EncodingState state = 0;
        int flags = ZOL_ENCODING_START;
        Bytes carried, out;
        for (size_t at = 0; at < external.size(); at += piece) {
            carried += external.substr(at, piece);
            if (at + piece >= external.size()) {
                flags |= ZOL_ENCODING_END;
            }
            Step step = FromBuf(jp, carried, flags, &state, 16);
            flags &= ~ZOL_ENCODING_START;
            out += step.out;
            carried.erase(0, step.read);
            // Drain what a full buffer left.
            while (step.result == ZOL_CONVERT_NOSPACE) {
                step = FromBuf(jp, carried, flags, &state, 16);
                out += step.out;
                carried.erase(0, step.read);
            }
        }
        EXPECT_EQ(text, out) << piece;
    }

    // Writing into small buffers: a character whose sequence does not fit
    // stays unread and the table in force stays the one before it.
    Zol_EncodingState state = 0;
    Step step = ToBuf(jp, "a\xE3\x81\x82", ZOL_ENCODING_START, &state, 6);
    EXPECT_EQ(ZOL_CONVERT_NOSPACE, step.result);
    EXPECT_EQ(1, step.read);
    EXPECT_EQ("\x1b(Ba", step.out);
    step = ToBuf(jp, "\xE3\x81\x82", ZOL_ENCODING_END, &state);
    EXPECT_EQ(0, step.result);
    EXPECT_EQ("\x1b$B\x24\x22", step.out);
}

TEST_F(EncFileTest, FinalisationFreesEscapeEncodingsAndTheirTables)
{
    // Held across the clearing of the registry: each record is freed once
    // whatever the order of the walk (the sanitizer build checks it).
    Zol_Encoding *jp = Zol_AcquireEncoding(NULL, "iso2022-jp");
    ASSERT_NE(nullptr, jp);
    Zol_Encoding *jis = Zol_AcquireEncoding(NULL, "jis0208");
    ASSERT_NE(nullptr, jis);
    ZolClearEncodingRegistry();
    ZolInitEncodingRegistry();
    Zol_Encoding *again = Zol_AcquireEncoding(NULL, "iso2022-jp");
    ASSERT_NE(nullptr, again);
    EXPECT_EQ("\x1b(Ba", Encode(again, "a"));
    Zol_ReleaseEncoding(again);
}

// ---------------------------------------------------------------------------
// Files written for the test in a temporary library directory.
// ---------------------------------------------------------------------------

// A page block for `lead` with the given entries, lines ended by `eol`.
Bytes PageBlock(int lead, const std::map<int, int> &entries,
                const char *eol = "\n")
{
    char text[8];
    std::snprintf(text, sizeof(text), "%02X", lead);
    Bytes block = Bytes(text) + eol;
    for (int line = 0; line < 16; line++) {
        for (int i = 0; i < 16; i++) {
            auto found = entries.find(line * 16 + i);
            std::snprintf(text, sizeof(text), "%04X",
                          found != entries.end() ? found->second : 0);
            block += text;
        }
        block += eol;
    }
    return block;
}

// Page 00 mapping the ASCII bytes to themselves.
std::map<int, int> AsciiEntries()
{
    std::map<int, int> entries;
    for (int i = 1; i < 128; i++) {
        entries[i] = i;
    }
    return entries;
}

class EncFileDirTest : public EncFileTest {
protected:
    void SetUp() override
    {
        EncFileTest::SetUp();
        char pattern[] = "/tmp/zolencfileXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        root = pattern;
        ASSERT_EQ(0, mkdir((root + "/encoding").c_str(), 0700));
        // The test's directory first, then the shipped files.
        ZolStoreLibraryPath(Zol_NewStringObj(
            ("{" + root + "} {" ZOL_LIBRARY_DIR "}").c_str(), -1));
    }
    void TearDown() override
    {
        EncFileTest::TearDown();
        for (const std::string &file : files) {
            std::remove(file.c_str());
        }
        rmdir((root + "/encoding").c_str());
        rmdir(root.c_str());
    }
    void Write(const std::string &name, const Bytes &text)
    {
        std::string path = root + "/encoding/" + name + ".enc";
        std::ofstream(path, std::ios::binary) << text;
        files.push_back(path);
    }
    // Loading `name` fails with the invalid-file message.
    void ExpectInvalid(const char *name)
    {
        Zol_ResetResult(interp);
        EXPECT_EQ(nullptr, Zol_AcquireEncoding(interp, name)) << name;
        EXPECT_EQ("invalid encoding file \"" + std::string(name) + "\"",
                  std::string(Zol_GetStringResult(interp)));
    }
    std::string root;
    std::vector<std::string> files;
};

TEST_F(EncFileDirTest, MalformedFilesAreInvalid)
{
    Bytes page = PageBlock(0, AsciiEntries());
    Bytes badHex = page;
    badHex[3 + 65 * 2 + 5] = 'G';
    Bytes nonAscii = page;
    nonAscii.replace(3 + 65 + 8, 1, "\xC3\xA9");
    std::vector<std::pair<const char *, Bytes>> cases = {
        {"empty", ""},
        {"comments", "# only\n# comments\n"},
        {"blankkind", "\nS\n003F 0 1\n" + page},
        {"otherkind", "X\n003F 0 1\n" + page},
        {"noheader", "# a table that ends early\nS\n"},
        {"shortpage", "S\n003F 0 1\n" + page.substr(0, 500)},
        {"missingpage", "S\n003F 0 2\n" + page},
        {"badhex", "S\n003F 0 1\n" + badHex},
        {"nonascii", "S\n003F 0 1\n" + nonAscii},
        {"norows", "E\nname norows\ninit {\x1b(B}\nfinal {}\n"},
        {"nosubtable", "E\nascii \\x1b(B\nnosuchtable \\x1b$B\n"},
        {"notatable", "E\nascii \\x1b(B\nutf-8 \\x1b%G\n"},
        // An escape encoding is no sub-table, not even itself.
        {"selfnamed", "E\nascii \\x1b(B\nselfnamed \\x1b(J\n"},
        {"pingA", "E\npingB \\x1bA\n"},
        {"pingB", "E\npingA \\x1bB\n"},
    };
    for (const auto &c : cases) {
        Write(c.first, c.second);
    }
    for (const auto &c : cases) {
        ExpectInvalid(c.first);
    }
    // Nothing was left registered: the same name fails again the same way.
    ExpectInvalid("selfnamed");
}

TEST_F(EncFileDirTest, TablesFromHandWrittenFiles)
{
    std::map<int, int> ascii = AsciiEntries();
    // CR LF line ends; the last line end of the file may be missing.
    Bytes crlf = PageBlock(0, ascii, "\r\n");
    crlf.resize(crlf.size() - 2);
    Write("crlf", "# comment\r\nS and the rest is ignored\r\n003F 0 1\r\n" +
                      crlf);
    Zol_Encoding *encoding = Get("crlf");
    ASSERT_NE(nullptr, encoding);
    EXPECT_EQ("abc", Decode(encoding, "abc"));
    EXPECT_EQ("a?", Encode(encoding, "a\xC3\xA9"));

    // Pages 00 and 81 in a single-byte file: 0x81 becomes a lead byte.
    // A second block for 00 replaces the first.
    std::map<int, int> first = ascii;
    first['x'] = 0x263A;
    Write("pages81", "S\n0021 0 3\n" + PageBlock(0, first) +
                         PageBlock(0x81, {{0x40, 0x4E00}}) +
                         PageBlock(0, ascii));
    encoding = Get("pages81");
    ASSERT_NE(nullptr, encoding);
    EXPECT_EQ("x\xE4\xB8\x80", Decode(encoding, "x\x81\x40"));
    EXPECT_EQ("x\x81\x40", Encode(encoding, "x\xE4\xB8\x80"));
    // The replaced page left no mapping behind; the fallback is "!".
    EXPECT_EQ("!", Encode(encoding, "\xE2\x98\xBA"));
    Zol_EncodingState state = 0;
    Step step = FromBuf(encoding, "x\x81", ZOL_ENCODING_START |
                                               ZOL_ENCODING_END,
                        &state);
    EXPECT_EQ(ZOL_CONVERT_MULTIBYTE, step.result);
    EXPECT_EQ(1, step.read);
    // A pair without a character: the lead byte stands for itself and
    // the trail byte is read on its own.
    EXPECT_EQ("\xC2\x81" "A", Decode(encoding, "\x81\x41"));

    // The symbol flag: the characters U+0000 to U+00FF also stand for the
    // bytes that have a character.
    Write("symbol", "S\n003F 1 1\n" +
                        PageBlock(0, {{'a', 0x03B1}, {'?', '?'}}));
    encoding = Get("symbol");
    ASSERT_NE(nullptr, encoding);
    EXPECT_EQ("aa?", Encode(encoding, "\xCE\xB1" "ab"));

    // A multi-byte table writes an unmapped backslash as 0x5C.
    Write("multi", "M\n003F 0 1\n" + PageBlock(0, {{'a', 'a'}, {'?', '?'}}));
    encoding = Get("multi");
    ASSERT_NE(nullptr, encoding);
    EXPECT_EQ("a\\?", Encode(encoding, "a\\b"));

    // A page count below 0 counts as none: every byte is unmapped.
    Write("nopages", "S\n3F -4 -7\n");
    encoding = Get("nopages");
    ASSERT_NE(nullptr, encoding);
    EXPECT_EQ("\xC3\xA9", Decode(encoding, "\xE9"));
    EXPECT_EQ("??", Encode(encoding, "ab"));
}

TEST_F(EncFileDirTest, EscapeFilesWithoutInitOrFinal)
{
    // Sub-tables: "lower" maps a-z, "upper" maps A-Z to the same bytes.
    std::map<int, int> lower, upper;
    for (int c = 'a'; c <= 'z'; c++) {
        lower[c] = c;
        upper[c] = c - 'a' + 'A';
    }
    lower['?'] = '?';
    upper['?'] = '?';
    Write("lower", "S\n003F 0 1\n" + PageBlock(0, lower));
    Write("upper", "S\n003F 0 1\n" + PageBlock(0, upper));
    Write("noinit", "E\nlower \\x1bL\nupper \\x1bU\n");
    Write("emptyinit", "E\nname emptyinit\ninit {}\nfinal {}\n"
                       "lower \\x1bL\nupper \\x1bU\n");
    Write("withfinal", "E\ninit \\x0e\nfinal \\x0f\n"
                       "lower \\x1bL\nupper \\x1bU\n");
    for (const char *name : {"noinit", "emptyinit"}) {
        Zol_Encoding *encoding = Get(name);
        ASSERT_NE(nullptr, encoding) << name;
        EXPECT_EQ("\x1bLab\x1bUab\x1bLc\x1bL?", Encode(encoding, "abABc1"));
        EXPECT_EQ("abABc?", Decode(encoding, "\x1bLab\x1bUab\x1bLc?"));
        // Unknown sequences and a lone escape at the end end the loop.
        EXPECT_EQ("z", Decode(encoding, "\x1bXz\x1b"));
        EXPECT_EQ("", Decode(encoding, "\x1b\x1b\x1b"));
        // A zero byte is no sequence's first byte.
        EXPECT_EQ("a\xC0\x80" "b", Decode(encoding, Bytes("a\0b", 3)));
    }
    Zol_Encoding *encoding = Get("withfinal");
    ASSERT_NE(nullptr, encoding);
    EXPECT_EQ("\x0e\x1bLa\x1bUa\x0f", Encode(encoding, "aA"));
    // The init and final sequences are skipped without a change of table.
    EXPECT_EQ("aAA", Decode(encoding, "\x0e\x1bLa\x1bUa\x0f" "a"));
}

}  // namespace
