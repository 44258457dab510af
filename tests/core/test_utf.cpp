// UTF-8 over 16-bit characters: encoding and decoding, walking text,
// conversion, backslash sequences, case, comparison, classes and glob
// matching.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/utf.h"

namespace {

// Two small helpers turn the pointer-and-buffer calls into whole values: Decode walks a
// zero-terminated text into a vector of characters, and Encode returns the bytes of one character.
// The tests feed in literal byte sequences and compare results, byte counts and returned pointers,
// with the stress on malformed, overlong and cut-short input. Wide builds on Decode to make the
// zero-terminated 16-bit strings that the glob matcher takes. No state passes from one test to the
// next.
std::vector<int> Decode(const std::string &text)
{
    std::vector<int> chars;
    const char *p = text.c_str();
    // U+0000 in its two-byte form C0 80 does not end the loop, because its first byte is not zero;
    // it comes out as a 0 in the vector.
    while (*p != '\0') {
        Zol_UniChar ch;
        p += Zol_DecodeUtf8Char(p, &ch);
        chars.push_back(ch);
    }
    return chars;
}

std::string Encode(int ch)
{
    char buf[ZOL_UTF_MAX];
    // The encoder's return value gives the length, so buf needs no terminator and the bytes of
    // U+0000 survive.
    return std::string(buf, Zol_EncodeUtf8Char(ch, buf));
}

TEST(UtfTest, EncodeForms)
{
    // The pairs sit on the length limits: 0x7FF is the last value that fits the 11 bits of two
    // bytes (DF BF), and 0x800 is the first that needs three (E0 A0 80).
    EXPECT_EQ("\xC0\x80", Encode(0));
    EXPECT_EQ("A", Encode('A'));
    EXPECT_EQ("\xC3\xA9", Encode(0xE9));
    EXPECT_EQ("\xDF\xBF", Encode(0x7FF));
    EXPECT_EQ("\xE0\xA0\x80", Encode(0x800));
    EXPECT_EQ("\xEF\xBF\xBF", Encode(0xFFFF));
    EXPECT_EQ("\xEF\xBF\xBD", Encode(0x10000));  // beyond 16 bits: U+FFFD
}

TEST(UtfTest, InvalidBytesReadAsLatin1)
{
    EXPECT_EQ((std::vector<int>{0}), Decode("\xC0\x80"));
    EXPECT_EQ((std::vector<int>{0}), Decode("\xE0\x80\x80"));  // overlong
    EXPECT_EQ((std::vector<int>{0xE9}), Decode("\xE9"));
    // A character is 16 bits wide, so a four-byte sequence is not joined: the lead byte and its
    // three continuation bytes each come out as a character.
    EXPECT_EQ((std::vector<int>{0xF0, 0x9F, 0x98, 0x80}),
              Decode("\xF0\x9F\x98\x80"));
    EXPECT_EQ((std::vector<int>{0xE2, 'x'}), Decode("\xE2x"));  // cut short
    // The literal is split because a hex escape would otherwise take the "a" as another digit.
    EXPECT_EQ((std::vector<int>{0x80, 'a'}), Decode("\x80" "a"));
}

TEST(UtfTest, CountingIsBoundedByTheLength)
{
    EXPECT_EQ(3, Zol_CountUtfChars("a\xC3\xA9z", 4));
    // A lead byte at the end of the counted bytes is one character and
    // nothing past the length is read.
    const char bytes[] = {'a', '\xE2', '\x82', '\xAC'};
    // The array has no terminator, so the count must rest on the length alone: with 2 bytes "a"
    // and the lone E2 make two characters, with 4 bytes "a" and the full E2 82 AC do.
    EXPECT_EQ(2, Zol_CountUtfChars(bytes, 2));
    EXPECT_EQ(2, Zol_CountUtfChars(bytes, 4));
    EXPECT_EQ(1, Zol_CountUtfChars("a\xC0\x80" "b", -1));  // stops at U+0000
    // The check weighs the length against what the lead byte calls for: E2 starts a three-byte
    // character, so 3 is enough and 2 is not.
    EXPECT_EQ(1, Zol_UtfCharComplete("\xE2\x82", 3));
    EXPECT_EQ(0, Zol_UtfCharComplete("\xE2\x82", 2));
}

TEST(UtfTest, RetreatStepsOverAtMostTwoContinuationBytes)
{
    const char *text = "a\xE2\x82\xAC";
    EXPECT_EQ(text + 1, Zol_UtfRetreat(text + 4, text));
    EXPECT_EQ(text, Zol_UtfRetreat(text + 1, text));
    EXPECT_EQ(text, Zol_UtfRetreat(text, text));
    // With no lead byte within reach, the step back is a single byte, from offset 4 to 3.
    const char *runs = "a\x80\x80\x80";
    EXPECT_EQ(runs + 3, Zol_UtfRetreat(runs + 4, runs));
    // Never before the start.
    EXPECT_EQ(text + 3, Zol_UtfRetreat(text + 4, text + 2));
}

TEST(UtfTest, SeekAndIndex)
{
    // Byte offsets in this text: "a" at 0, the first U+00E9 at 1, "b" at 3, the second at 4, and
    // the terminator at 6, which is what a search for 0 finds.
    const char *text = "a\xC3\xA9" "b\xC3\xA9";
    EXPECT_EQ(text + 1, Zol_UtfSeekChar(text, 0xE9));
    EXPECT_EQ(text + 4, Zol_UtfSeekLastChar(text, 0xE9));
    EXPECT_EQ(nullptr, Zol_UtfSeekChar(text, 'z'));
    EXPECT_EQ(text + 6, Zol_UtfSeekChar(text, 0));
    EXPECT_EQ('b', Zol_UtfCharAt(text, 2));
    EXPECT_EQ(text + 3, Zol_UtfSkipChars(text, 2));
    EXPECT_EQ(text + 3, Zol_UtfAdvance(text + 1));
}

TEST(UtfTest, ConversionThroughDynamicStrings)
{
    Zol_DynString ds;
    Zol_DynStringInit(&ds);
    Zol_UniChar *wide = Zol_UtfToUnicodeDyn("a\xC3\xA9\xE2\x82\xAC", -1, &ds);
    // The length is in bytes without the terminator: three 16-bit units make 6. The converted-back
    // text is also 6 bytes long, as 1 + 2 + 3.
    EXPECT_EQ(6, ds.length);
    EXPECT_EQ((std::vector<int>{'a', 0xE9, 0x20AC, 0}),
              (std::vector<int>(wide, wide + 4)));
    Zol_DynString back;
    Zol_DynStringInit(&back);
    Zol_UnicodeToUtfDyn(wide, 3, &back);
    EXPECT_STREQ("a\xC3\xA9\xE2\x82\xAC", back.text);
    EXPECT_EQ(6, back.length);
    Zol_DynStringFree(&ds);
    Zol_DynStringFree(&back);
    // A cut-off character at the end of the length is not read past.
    Zol_DynStringInit(&ds);
    wide = Zol_UtfToUnicodeDyn("\xE2\x82\xAC", 2, &ds);
    EXPECT_EQ((std::vector<int>{0xE2, 0x82, 0}),
              (std::vector<int>(wide, wide + 3)));
    Zol_DynStringFree(&ds);
}

TEST(UtfTest, BackslashSequences)
{
    struct Case {
        const char *text;
        const char *result;
        int read;
    } cases[] = {
        {"\\", "\\", 1},         {"\\n", "\n", 2},        {"\\a", "\a", 2},
        {"\\v", "\v", 2},        {"\\u41", "A", 4},       {"\\u00410", "A", 6},
        {"\\x4142", "B", 6},     {"\\xg", "x", 2},        {"\\ug", "u", 2},
        {"\\18", "\x01", 2},     {"\\777", "\xC3\xBF", 4}, {"\\0", "\xC0\x80", 2},
        {"\\x00", "\xC0\x80", 4}, {"\\\n  \tx", " ", 5},  {"\\q", "q", 2},
        {"\\\xC3\xA9", "\xC3\xA9", 3},
    };
    for (const Case &c : cases) {
        char dst[4];
        int read;
        int written = Zol_DecodeBackslashUtf(c.text, &read, dst);
        EXPECT_EQ(c.result, std::string(dst, written)) << c.text;
        EXPECT_EQ(c.read, read) << c.text;
    }
}

TEST(UtfTest, CaseMappingByKind)
{
    EXPECT_EQ(0x1C6, Zol_CharDowncase(0x1C4));
    EXPECT_EQ(0x1C5, Zol_CharTitlecase(0x1C4));
    EXPECT_EQ(0x1C4, Zol_CharUpcase(0x1C6));
    EXPECT_EQ(0x1C5, Zol_CharTitlecase(0x1C6));
    EXPECT_EQ(0x1C4, Zol_CharUpcase(0x1C5));
    EXPECT_EQ(0x1C6, Zol_CharDowncase(0x1C5));
    EXPECT_EQ(0x1C5, Zol_CharTitlecase(0x1C5));
    EXPECT_EQ('A', Zol_CharTitlecase('a'));
    EXPECT_EQ('5', Zol_CharUpcase('5'));

    // The conversion works in the buffer itself and returns the new length in bytes: the two bytes
    // of U+0131 shrink to one, so "x" moves down and three bytes become two.
    char dotless[] = "\xC4\xB1x";  // U+0131 becomes a one-byte "I"
    EXPECT_EQ(2, Zol_UtfUpcase(dotless));
    EXPECT_STREQ("IX", dotless);
    char dotted[] = "\xC4\xB0";
    EXPECT_EQ(1, Zol_UtfDowncase(dotted));
    EXPECT_STREQ("i", dotted);
    char title[] = "hELLO";
    Zol_UtfTitlecase(title);
    EXPECT_STREQ("Hello", title);
}

TEST(UtfTest, Comparison)
{
    EXPECT_EQ(0, Zol_UtfCompareChars("abc", "abd", 2));
    EXPECT_LT(Zol_UtfCompareChars("abc", "abd", 3), 0);
    EXPECT_EQ(0, Zol_UtfCompareCharsNocase("ABC", "abc", 3));
    const Zol_UniChar a[] = {'a', 0}, b[] = {'B', 0}, ab[] = {'a', 'b', 0};
    // Folded, "a" sorts before "b"; unfolded, "a" (0x61) comes after "B" (0x42), so the sign
    // flips.
    EXPECT_LT(Zol_UnicodeCompareCharsNocase(a, b, 1), 0);
    EXPECT_GT(Zol_UnicodeCompareChars(a, b, 1), 0);
    EXPECT_EQ(0, Zol_UnicodeCompareChars(a, a, 10));  // stops at the 0 unit
    EXPECT_EQ(2, Zol_UnicodeLength(ab));
}

TEST(UtfTest, ClassTests)
{
    EXPECT_EQ(0, Zol_CharIsGraph(0x20));
    // 0x120 shares its low byte with the space, so this fails if the test looks at eight bits
    // only.
    EXPECT_EQ(1, Zol_CharIsGraph(0x120));
    EXPECT_EQ(1, Zol_CharIsGraph(0xA0));
    EXPECT_EQ(1, Zol_CharIsSpace('\v'));
    EXPECT_EQ(0, Zol_CharIsSpace(0x1C));
    EXPECT_EQ(0, Zol_CharIsSpace(0x85));
    EXPECT_EQ(1, Zol_CharIsSpace(0x3000));
    EXPECT_EQ(1, Zol_CharIsSpace(0x2028));
    // "+" is a mathematical symbol in Unicode, not punctuation.
    EXPECT_EQ(0, Zol_CharIsPunct('+'));
    EXPECT_EQ(1, Zol_CharIsPunct('!'));
    EXPECT_EQ(1, Zol_CharIsWordchar('_'));
    EXPECT_EQ(1, Zol_CharIsDigit(0x660));
    EXPECT_EQ(1, Zol_CharIsAlnum(0x660));
    EXPECT_EQ(1, Zol_CharIsControl(0x7));
    EXPECT_EQ(1, Zol_CharIsUpper(0xC9));
    EXPECT_EQ(1, Zol_CharIsLower(0xE9));
    EXPECT_EQ(0, Zol_CharIsPrint(0xFFFF));
}

std::vector<Zol_UniChar> Wide(const char *text)
{
    std::vector<Zol_UniChar> out;
    for (int ch : Decode(text)) {
        out.push_back(static_cast<Zol_UniChar>(ch));
    }
    // Decode drops the terminator, and the matcher is given no lengths, so it has to be put back.
    out.push_back(0);
    return out;
}

TEST(UtfTest, GlobMatching)
{
    // The less obvious rules: a range may run backwards, a set without its "]" still matches its
    // members, a "]" right after "[" closes an empty set that matches nothing, and a lone trailing
    // backslash does not match. "*bc" against "abcabc" needs the star to go on past the first
    // "bc".
    struct Case {
        const char *text;
        const char *pattern;
        int nocase;
        int expected;
    } cases[] = {
        {"axxb", "a*b", 0, 1},  {"ab", "a*b", 0, 1},    {"abc", "a*b", 0, 0},
        {"m", "[z-a]", 0, 1},   {"m", "[a-z]", 0, 1},    {"M", "[a-z]", 0, 0},
        {"a*", "*\\*", 0, 1},   {"ab", "*\\*", 0, 0},    {"b", "[ab", 0, 1},
        {"c", "[ab", 0, 0},     {"abc", "ABC", 1, 1},    {"abc", "ABC", 0, 0},
        {"x", "[]x]", 0, 0},    {"a", "a\\", 0, 0},      {"", "*", 0, 1},
        {"", "", 0, 1},         {"a", "", 0, 0},          {"abc", "?b?", 0, 1},
        {"ab", "?b?", 0, 0},    {"\xC3\xA9t\xC3\xA9", "?t*", 0, 1},
        {"aXb", "a[x]b", 1, 1}, {"a-b", "a[-]b", 0, 1},  {"abcabc", "*bc", 0, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.expected, Zol_UnicodeGlobMatch(Wide(c.text).data(),
                                                   Wide(c.pattern).data(),
                                                   c.nocase))
            << c.text << " ~ " << c.pattern;
    }
}

}  // namespace
