// Glob matching over UTF-8 text: the cases that depend on multi-byte
// characters, and agreement with the 16-bit matcher on every text.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/utf.h"

namespace {

// The result ends in a 0 unit because the 16-bit matcher and RecursiveMatch take bare pointers and
// find the end by that terminator.
std::vector<Zol_UniChar> Wide(const std::string &text)
{
    Zol_DynString ds;
    Zol_DynStringInit(&ds);
    const Zol_UniChar *chars =
        Zol_UtfToUnicodeDyn(text.c_str(), static_cast<int>(text.size()), &ds);
    // ds.length counts bytes while the pointer steps in 16-bit units, hence the halving. The
    // characters must be copied out before ds is freed.
    std::vector<Zol_UniChar> wide(chars, chars + ds.length / 2);
    wide.push_back(0);
    Zol_DynStringFree(&ds);
    return wide;
}

int UnicodeMatch(const std::string &text, const std::string &pattern,
                 int nocase)
{
    // The temporary vectors live until the full expression ends, so both data() pointers stay
    // valid throughout the call.
    return Zol_UnicodeGlobMatch(Wide(text).data(), Wide(pattern).data(),
                                nocase);
}

struct Case {
    const char *text;
    const char *pattern;
    int nocase;
    int expected;
};

TEST(GlobTest, MultiByteCharacters)
{
    // A hex escape takes in every hex digit that follows it, so a literal like "\xA9b" would not
    // be two characters; the rows put x and y around the accented letters.
    const Case cases[] = {
        {"\xC3\xA9", "?", 0, 1},                  // one character, two bytes
        {"\xE4\xB8\x80", "?", 0, 1},
        {"\xE4\xB8\x80", "??", 0, 0},
        {"\xC3\xA9", "[\xC3\xA0-\xC3\xAF]", 0, 1}, // a range of U+00E0..U+00EF
        {"\xC3\xB0", "[\xC3\xA0-\xC3\xAF]", 0, 0},
        {"\xC3\xA9", "[a\xC3\xA9", 0, 1},         // unterminated set
        {"\xC3\xA8", "[a\xC3\xA9", 0, 0},
        {"x\xC3\xA9y", "*\xC3\xA9*", 0, 1},
        {"x\xC3\x89y", "*\xC3\xA9*", 1, 1},       // nocase: U+00C9 ~ U+00E9
        {"x\xC3\x89y", "*\xC3\xA9*", 0, 0},
        {"\xC3\x89", "[\xC3\xA9]", 1, 1},
        {"a\xC0\x80", "a?", 0, 1},                // an encoded U+0000 is a character
        {"a\xC0\x80", "a", 0, 0},
        {"\xC0\x80", "\\\xC0\x80", 0, 1},
        {"axxb", "a*b", 0, 1},
        {"axxbc", "a*b", 0, 0},
        {"m", "[z-a]", 0, 1},
        {"abc*", "*\\*", 0, 1},
        {"ABC", "abc", 1, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.expected, Zol_GlobMatchCase(c.text, c.pattern, c.nocase))
            << c.text << " ~ " << c.pattern;
        // Zol_GlobMatch takes no case flag, so only the case-sensitive rows apply to it.
        if (c.nocase == 0) {
            EXPECT_EQ(c.expected, Zol_GlobMatch(c.text, c.pattern));
        }
    }
}

// Both matchers over every short combination drawn from characters that
// exercise the special cases, with and without case.
TEST(GlobTest, AgreesWithTheUnicodeMatcher)
{
    // Only the two accented letters differ from each other by case alone; "a" and "B" have no
    // counterpart here.
    const char *const pieces[] = {"a", "B", "\xC3\xA9", "\xC3\x89", "*", "?",
                                  "[", "]", "-", "\\", "\xE4\xB8\x80"};
    const int count = sizeof(pieces) / sizeof(pieces[0]);
    // The fixed seed gives the same strings on each run, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator have very short periods, the lowest simply alternating,
        // so the upper half is used.
        return seed >> 16;
    };
    auto make = [&](unsigned maxLength) {
        std::string s;
        // Length counts pieces, not bytes, and may be 0, so empty texts and patterns are tried
        // too.
        unsigned length = next() % (maxLength + 1);
        for (unsigned i = 0; i < length; i++) {
            s += pieces[next() % count];
        }
        return s;
    };
    for (int i = 0; i < 20000; i++) {
        std::string pattern = make(6);
        std::string text = make(5);
        int nocase = static_cast<int>(next() % 2);
        ASSERT_EQ(UnicodeMatch(text, pattern, nocase),
                  Zol_GlobMatchCase(text.c_str(), pattern.c_str(), nocase))
            << "\"" << text << "\" ~ \"" << pattern << "\" nocase " << nocase;
    }
}

}  // namespace

namespace {

// The matcher as first written: every "*" tried at every text position by
// recursion.  Exponential on some patterns, but plainly right; the
// matchers must answer as it does on every short text.
int RecursiveMatch(const Zol_UniChar *text, const Zol_UniChar *pattern,
                   int nocase)
{
    auto lower = [nocase](Zol_UniChar ch) {
        return nocase ? Zol_CharDowncase(ch) : ch;
    };
    // On each pass, everything before text and pattern has already matched. Only a star recurses;
    // the other cases consume one pattern element and one character.
    for (;;) {
        Zol_UniChar p = *pattern;
        if (p == 0) {
            return *text == 0;
        }
        // Only a star can match an exhausted text. The cases below rely on this check, since they
        // read and step over *text without testing for the end.
        if (*text == 0 && p != '*') {
            return 0;
        }
        if (p == '*') {
            while (*++pattern == '*') {
            }
            if (*pattern == 0) {
                return 1;
            }
            // For "axxb" and "a*b", the rest "b" is tried at x, x and then b, where it succeeds.
            // The loop exits only by returning.
            for (;;) {
                if (RecursiveMatch(text, pattern, nocase)) {
                    return 1;
                }
                if (*text == 0) {
                    return 0;
                }
                text++;
            }
        }
        if (p == '?') {
            pattern++;
            text++;
            continue;
        }
        if (p == '[') {
            Zol_UniChar t = lower(*text);
            text++;
            pattern++;
            for (;;) {
                // This test comes before a member is read, so "[]" is an empty set that matches
                // nothing.
                if (*pattern == ']' || *pattern == 0) {
                    return 0;
                }
                Zol_UniChar start = lower(*pattern);
                pattern++;
                // A dash after a member always forms a range, even before a bracket: in "[a-]" the
                // "]" is the upper end, not the close of the set.
                if (*pattern == '-') {
                    pattern++;
                    if (*pattern == 0) {
                        return 0;
                    }
                    Zol_UniChar end = lower(*pattern);
                    pattern++;
                    // The ends may come in either order: with "[z-a]", m passes the second test
                    // because a <= m <= z.
                    if ((start <= t && t <= end) || (end <= t && t <= start)) {
                        break;
                    }
                } else if (start == t) {
                    break;
                }
            }
            // Once a member has matched, the rest of the set is skipped. An unterminated set stops
            // at the terminator, which the next pass then reads as the end of the pattern.
            while (*pattern != ']' && *pattern != 0) {
                pattern++;
            }
            if (*pattern == ']') {
                pattern++;
            }
            continue;
        }
        // The escaped character goes straight to the literal comparison below, so "\*" matches
        // only a star. A lone trailing backslash fails.
        if (p == '\\') {
            pattern++;
            if (*pattern == 0) {
                return 0;
            }
        }
        if (lower(*text) != lower(*pattern)) {
            return 0;
        }
        text++;
        pattern++;
    }
}

TEST(GlobTest, AgreesWithTryingEveryStarEverywhere)
{
    // "*" is listed twice to be drawn more often, and "[a-b]" and "\\*" are whole pieces because
    // single characters rarely combine into them.
    const char *const pieces[] = {"a", "b", "A", "*", "*", "?", "[", "]",
                                  "-", "\\", "\xC3\xA9", "[a-b]", "\\*"};
    const int count = sizeof(pieces) / sizeof(pieces[0]);
    uint32_t seed = 987;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    auto make = [&](unsigned maxLength) {
        std::string s;
        unsigned length = next() % (maxLength + 1);
        for (unsigned i = 0; i < length; i++) {
            s += pieces[next() % count];
        }
        return s;
    };
    // The short lengths keep the exponential reference affordable over this many rounds.
    for (int i = 0; i < 50000; i++) {
        std::string pattern = make(8);
        std::string text = make(7);
        int nocase = static_cast<int>(next() % 2);
        int expected =
            RecursiveMatch(Wide(text).data(), Wide(pattern).data(), nocase);
        ASSERT_EQ(expected, UnicodeMatch(text, pattern, nocase))
            << "\"" << text << "\" ~ \"" << pattern << "\" nocase " << nocase;
        ASSERT_EQ(expected,
                  Zol_GlobMatchCase(text.c_str(), pattern.c_str(), nocase))
            << "\"" << text << "\" ~ \"" << pattern << "\" nocase " << nocase;
    }
}

// Many stars before a character the text lacks: trying every star at
// every position would take longer than the universe has left.
TEST(GlobTest, ManyStarsFailQuickly)
{
    std::string pattern;
    for (int i = 0; i < 60; i++) {
        pattern += "*a";
    }
    // No star precedes the "b", so it must directly follow the last "a" and end the text.
    pattern += "b";
    const std::string text(200, 'a');
    // The 200 letters satisfy the sixty stars in a vast number of ways, and each fails for want of
    // a "b". No time limit is checked; a matcher that backtracks through every star shows up as a
    // test that does not finish.
    EXPECT_EQ(0, Zol_GlobMatchCase(text.c_str(), pattern.c_str(), 0));
    EXPECT_EQ(0, UnicodeMatch(text, pattern, 1));
    // With "b" appended the same pattern matches, the stars absorbing the 140 letters left over.
    EXPECT_EQ(1, Zol_GlobMatchCase((text + "b").c_str(), pattern.c_str(), 0));
    EXPECT_EQ(1, UnicodeMatch(text + "b", pattern, 0));
}

}  // namespace
