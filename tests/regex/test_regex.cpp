// The regular-expression engine: compile errors and their texts, each
// flavour and construct, sub-match ranges, and matching time that stays
// linear on patterns that would make a backtracking matcher explode.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/utf.h"
#include "regex/regex.h"

namespace {

// Decodes UTF-8 into one Zol_UniChar per decoded character, so the offsets in the expected strings
// count characters and not bytes: "\xC3\xA9" is two bytes but matches as "{0 1}". The length comes
// from text.size(), so a NUL inside the string is decoded like the rest.
std::vector<Zol_UniChar> Utf16(const std::string &text)
{
    std::vector<Zol_UniChar> chars;
    const char *p = text.c_str();
    const char *end = p + text.size();
    // The decoder is told how many bytes are left, so a sequence cut off at the end is not read
    // past it. The loop ends only because each call moves p forward by at least one byte.
    while (p < end) {
        Zol_UniChar ch;
        p += ZolDecodeUtf8CharBounded(p, static_cast<int>(end - p), &ch);
        chars.push_back(ch);
    }
    return chars;
}

// Asks the engine itself for the name of a code. The buffer is both input and output of a REG_ITOA
// request: it goes in holding the decimal number, such as "13", and comes back holding
// "REG_BADRPT".
std::string ErrorName(int code)
{
    char buffer[64];
    snprintf(buffer, sizeof(buffer), "%d", code);
    ZolRegexErrorText(REG_ITOA, NULL, buffer, sizeof(buffer));
    return buffer;
}

// Compiles from a temporary 16-bit copy of the pattern. The copy is gone when this returns, so
// callers that go on to match with re rely on the compiled form not pointing into it. After
// REG_OKAY the caller must call ZolRegexFree.
int Compile(RegexPattern *re, const std::string &pattern, int flags)
{
    std::vector<Zol_UniChar> p = Utf16(pattern);
    // data() of an empty vector may be null, and ArgumentChecks shows that a null pattern is
    // refused with REG_INVARG. An empty pattern therefore passes the address of this dummy
    // together with length 0.
    static const Zol_UniChar none = 0;
    return ZolRegexCompile(re, p.empty() ? &none : p.data(),
                           static_cast<int>(p.size()), flags);
}

// The outcome of matching, as text: "nomatch", an error name, or the
// pairs "{s e} {s e} ...".
std::string Match(const std::string &pattern, int flags, const std::string &text,
                  int eflags = 0, int nmatch = 10)
{
    RegexPattern re;
    int code = Compile(&re, pattern, flags);
    if (code != REG_OKAY) {
        // There is nothing to free on this path: a failed compile leaves magic at 0, as
        // FailedCompileNeedsNoFreeAndFreeIsIdempotent checks.
        return ErrorName(code);
    }
    std::vector<Zol_UniChar> t = Utf16(text);
    static const Zol_UniChar none = 0;
    // The pairs start at -7, which no result contains, so a pair the matcher failed to write
    // prints as "{-7 -7}" and cannot be mistaken for the "{-1 -1}" of a group that took no part.
    std::vector<RegexMatchPair> pairs(static_cast<size_t>(nmatch), RegexMatchPair{-7, -7});
    // A details block is passed on every call because a pattern compiled with REGC_EXPECT is
    // refused without one.
    RegexDetails details;
    code = ZolRegexExec(&re, t.empty() ? &none : t.data(), static_cast<int>(t.size()),
                        &details, nmatch, pairs.data(), eflags);
    std::string out;
    if (code == REG_NOMATCH) {
        out = "nomatch";
    } else if (code != REG_OKAY) {
        out = ErrorName(code);
    } else {
        // Prints the whole match plus one pair per group, but no more than the caller asked for.
        // Twelve groups with nmatch 1 print just the whole match. nsub has to be read before
        // ZolRegexFree below.
        size_t n = re.nsub + 1 < pairs.size() ? re.nsub + 1 : pairs.size();
        // Under REGC_NOSUB the pairs still hold their -7 filling, so the outcome is reduced to the
        // word "match" and the loop below is skipped.
        if (flags & REGC_NOSUB) {
            n = 0;
            out = "match";
        }
        for (size_t i = 0; i < n; i++) {
            if (!out.empty()) {
                out += " ";
            }
            out += "{" + std::to_string(pairs[i].start) + " " +
                   std::to_string(pairs[i].end) + "}";
        }
    }
    ZolRegexFree(&re);
    return out;
}

// One table row; expected is compared with the text Match returns. The row owns none of its
// strings. Rows built with std::string(...).c_str() work because those temporaries live until the
// end of the full RunTable(...) expression; storing such a table in a variable first would leave
// dangling pointers. A C string also ends at its first NUL, so a text with a NUL inside is cut
// there.
struct Case {
    const char *pattern;
    int flags;
    const char *text;
    const char *expected;
};

// A failed EXPECT_EQ does not stop the loop, so one run reports each bad row, named by its
// pattern, flags and text. The comparison is by content, since Match returns a std::string.
void RunTable(const std::vector<Case> &table)
{
    for (const Case &c : table) {
        EXPECT_EQ(c.expected, Match(c.pattern, c.flags, c.text))
            << "pattern " << c.pattern << " flags " << c.flags << " text " << c.text;
    }
}

// Shorthands for the flags column of the tables. ERE and BRE take few escapes and no non-greedy
// quantifiers, so the same pattern can have different results under each.
const int ARE = REGC_ADVANCED;
const int ERE = REGC_EXTENDED;
const int BRE = REGC_BASIC;
const int ICASE = REGC_ADVANCED | REGC_NOCASE;

// The buffer is filled with 'Z' and is one byte longer than the size handed over, so the NUL that
// ends the returned string can come only from ZolRegexErrorText.
std::string ErrorText(int code, int size = 200)
{
    std::vector<char> buffer(static_cast<size_t>(size) + 1, 'Z');
    ZolRegexErrorText(code, NULL, buffer.data(), size);
    return buffer.data();
}

TEST(RegexErrorText, EveryCodeHasItsText)
{
    EXPECT_EQ("no errors detected", ErrorText(REG_OKAY));
    EXPECT_EQ("failed to match", ErrorText(REG_NOMATCH));
    EXPECT_EQ("invalid regexp (reg version 0.8)", ErrorText(REG_BADPAT));
    EXPECT_EQ("invalid collating element", ErrorText(REG_ECOLLATE));
    EXPECT_EQ("invalid character class", ErrorText(REG_ECTYPE));
    EXPECT_EQ("invalid escape \\ sequence", ErrorText(REG_EESCAPE));
    EXPECT_EQ("invalid backreference number", ErrorText(REG_ESUBREG));
    EXPECT_EQ("brackets [] not balanced", ErrorText(REG_EBRACK));
    EXPECT_EQ("parentheses () not balanced", ErrorText(REG_EPAREN));
    EXPECT_EQ("braces {} not balanced", ErrorText(REG_EBRACE));
    EXPECT_EQ("invalid repetition count(s)", ErrorText(REG_BADBR));
    EXPECT_EQ("invalid character range", ErrorText(REG_ERANGE));
    EXPECT_EQ("out of memory", ErrorText(REG_ESPACE));
    EXPECT_EQ("quantifier operand invalid", ErrorText(REG_BADRPT));
    EXPECT_EQ("\"can't happen\" -- you found a bug", ErrorText(REG_ASSERT));
    EXPECT_EQ("invalid argument to regex function", ErrorText(REG_INVARG));
    EXPECT_EQ("character widths of regex and string differ", ErrorText(REG_MIXED));
    EXPECT_EQ("invalid embedded option", ErrorText(REG_BADOPT));
    // Codes without a text are shown in hexadecimal as unsigned 32-bit values: 14 is 0xe, 99 is 6
    // * 16 + 3 or 0x63, and -1 has all bits set.
    EXPECT_EQ("*** unknown regex error code 0xe ***", ErrorText(14));
    EXPECT_EQ("*** unknown regex error code 0x63 ***", ErrorText(99));
    EXPECT_EQ("*** unknown regex error code 0xffffffff ***", ErrorText(-1));
}

TEST(RegexErrorText, NameAndNumberRequests)
{
    // The argument travels in the same buffer that receives the answer, so it is copied into a
    // writable array first. REG_ATOI turns a name into its number and REG_ITOA turns a number into
    // its name.
    auto request = [](int code, const char *argument) {
        char buffer[64];
        snprintf(buffer, sizeof(buffer), "%s", argument);
        ZolRegexErrorText(code, NULL, buffer, sizeof(buffer));
        return std::string(buffer);
    };
    EXPECT_EQ("9", request(REG_ATOI, "REG_EBRACE"));
    EXPECT_EQ("0", request(REG_ATOI, "REG_OKAY"));
    // An unknown name answers -1, and so does a known name in the wrong case, because the lookup
    // is exact.
    EXPECT_EQ("-1", request(REG_ATOI, "REG_NOSUCH"));
    EXPECT_EQ("-1", request(REG_ATOI, "reg_ebrace"));
    EXPECT_EQ("REG_BADRPT", request(REG_ITOA, "13"));
    // A number without a name is written after "REG_" in decimal, unlike the hexadecimal of the
    // message texts.
    EXPECT_EQ("REG_14", request(REG_ITOA, "14"));
    // The number is read leniently: leading blanks and a sign are accepted and reading stops at
    // the first non-digit, so this is 18. "none" has no digits and counts as 0, which is REG_OKAY,
    // and " -1" is printed unsigned as 4294967295.
    EXPECT_EQ("REG_BADOPT", request(REG_ITOA, "  +18xyz"));
    EXPECT_EQ("REG_OKAY", request(REG_ITOA, "none"));
    EXPECT_EQ("REG_4294967295", request(REG_ITOA, " -1"));
}

TEST(RegexErrorText, ShortBufferGetsACutTextAndTheFullLength)
{
    char buffer[10];
    int n = ZolRegexErrorText(REG_EBRACK, NULL, buffer, sizeof(buffer));
    // The return value is the size needed for the full text with its terminator, here 24 + 1 = 25,
    // although the 10-byte buffer received only nine characters and a NUL.
    EXPECT_EQ(static_cast<int>(strlen("brackets [] not balanced")) + 1, n);
    EXPECT_STREQ("brackets ", buffer);
    // With size 0 the buffer may be NULL, which lets a caller ask for the length first. "no errors
    // detected" has 18 characters, so the answer is 19; the 19-byte buffer below holds all of it
    // and the 18-byte one loses the final "d".
    EXPECT_EQ(19, ZolRegexErrorText(REG_OKAY, NULL, NULL, 0));
    char exact[19];
    ZolRegexErrorText(REG_OKAY, NULL, exact, sizeof(exact));
    EXPECT_STREQ("no errors detected", exact);
    char one[18];
    ZolRegexErrorText(REG_OKAY, NULL, one, sizeof(one));
    EXPECT_STREQ("no errors detecte", one);
}

// Every malformed pattern gives its error code, whatever the flavour.
TEST(RegexCompile, ErrorsTable)
{
    // The text column is empty because Match returns at the compile error. Bounds end at 255, so
    // a{256} is REG_BADBR while RegexQuantifiers compiles a{255}. A back-reference needs a group
    // that is already closed: "(a)\\2" has no second group, "(a\\1)" is still inside its first,
    // and inside a lookahead none is allowed. After "(?" a letter in an advanced pattern is read
    // as an option, so "(?z)" is REG_BADOPT, but in ERE the "?" is a quantifier with no operand
    // and gives REG_BADRPT.
    RunTable({
        {"a(", ARE, "", "REG_EPAREN"},
        {"a(b|c", ARE, "", "REG_EPAREN"},
        {"a)", ARE, "", "REG_EPAREN"},
        {"(?:a", ARE, "", "REG_EPAREN"},
        {"\\(a", BRE, "", "REG_EPAREN"},
        {"[a", ARE, "", "REG_EBRACK"},
        {"[a\\]", ARE, "", "REG_EBRACK"},
        {"[[:alpha:]", ARE, "", "REG_EBRACK"},
        {"[[:alpha", ARE, "", "REG_EBRACK"},
        {"a[", BRE, "", "REG_EBRACK"},
        {"a{1", ARE, "", "REG_EBRACE"},
        {"a{1,", ARE, "", "REG_EBRACE"},
        {"a\\{1", BRE, "", "REG_EBRACE"},
        {"a{3,2}", ARE, "", "REG_BADBR"},
        {"a{256}", ARE, "", "REG_BADBR"},
        {"a{1,256}", ARE, "", "REG_BADBR"},
        {"a{99999}", ARE, "", "REG_BADBR"},
        {"a{1,2,3}", ARE, "", "REG_BADBR"},
        {"a{1x}", ARE, "", "REG_BADBR"},
        {"a\\{\\}", BRE, "", "REG_BADBR"},
        {"*a", ARE, "", "REG_BADRPT"},
        {"a**", ARE, "", "REG_BADRPT"},
        {"a|*b", ARE, "", "REG_BADRPT"},
        {"(+a)", ARE, "", "REG_BADRPT"},
        {"{1}a", ARE, "", "REG_BADRPT"},
        {"^*", ARE, "", "REG_BADRPT"},
        {"a+?", ERE, "", "REG_BADRPT"},
        {"(?a)", ERE, "", "REG_BADRPT"},
        {"(?", ARE, "", "REG_BADRPT"},
        {"(?<a)", ARE, "", "REG_BADRPT"},
        {"***x", ARE, "", "REG_BADRPT"},
        {"***?", ARE, "", "REG_BADPAT"},
        {"\\q", ARE, "", "REG_EESCAPE"},
        {"a\\", ARE, "", "REG_EESCAPE"},
        {"a\\", ERE, "", "REG_EESCAPE"},
        {"a\\", BRE, "", "REG_EESCAPE"},
        {"\\x", ARE, "", "REG_EESCAPE"},
        {"\\u12", ARE, "", "REG_EESCAPE"},
        {"\\c", ARE, "", "REG_EESCAPE"},
        {"\\8", ARE, "", "REG_ESUBREG"},
        {"[\\D]", ARE, "", "REG_EESCAPE"},
        {"[\\y]", ARE, "", "REG_EESCAPE"},
        {"[\\1]", ARE, "", "REG_EESCAPE"},
        {"[[:foo:]]", ARE, "", "REG_ECTYPE"},
        {"[[::]]", ARE, "", "REG_ECTYPE"},
        {"[[:Alpha:]]", ARE, "", "REG_ECTYPE"},
        {("[[:" + std::string(100, 'a') + ":]]").c_str(), ARE, "", "REG_ECTYPE"},
        {("[[." + std::string(100, 'a') + ".]]").c_str(), ARE, "", "REG_ECOLLATE"},
        {"[[.Hyphen.]]", ARE, "", "REG_ECOLLATE"},
        {"[[..]]", ARE, "", "REG_ECOLLATE"},
        {"[[==]]", ARE, "", "REG_ECOLLATE"},
        {"[[=nosuch=]]", ARE, "", "REG_ECOLLATE"},
        {"[z-a]", ARE, "", "REG_ERANGE"},
        {"[a-z-0]", ARE, "", "REG_ERANGE"},
        {"[a-[:digit:]]", ARE, "", "REG_ERANGE"},
        {"(a)\\2", ARE, "", "REG_ESUBREG"},
        {"(a\\1)", ARE, "", "REG_ESUBREG"},
        {"\\1(a)", ARE, "", "REG_ESUBREG"},
        {"(a)(?=\\1)", ARE, "", "REG_ESUBREG"},
        {"\\(a\\)\\2", BRE, "", "REG_ESUBREG"},
        {"(?z)a", ARE, "", "REG_BADOPT"},
        {"(?i", ARE, "", "REG_BADOPT"},
        {"(?ix", ARE, "", "REG_BADOPT"},
        {"(?i-x)", ARE, "", "REG_BADOPT"},
    });
}

TEST(RegexCompile, ArgumentChecks)
{
    RegexPattern re;
    const Zol_UniChar a = 'a';
    EXPECT_EQ(REG_INVARG, ZolRegexCompile(NULL, &a, 1, ARE));
    EXPECT_EQ(REG_INVARG, ZolRegexCompile(&re, NULL, 1, ARE));
    EXPECT_EQ(REG_INVARG, ZolRegexCompile(&re, &a, -1, ARE));
    // Literal mode cannot be combined with a syntax flavour or with the newline modes, and
    // REGC_ADVFEATURES alone is refused too. Ignoring case is allowed with it, so the last call
    // succeeds and is the one that needs a free.
    EXPECT_EQ(REG_INVARG, ZolRegexCompile(&re, &a, 1, REGC_LITERAL | REGC_EXTENDED));
    EXPECT_EQ(REG_INVARG, ZolRegexCompile(&re, &a, 1, REGC_LITERAL | REGC_NEWLINE));
    EXPECT_EQ(REG_INVARG, ZolRegexCompile(&re, &a, 1, REGC_ADVFEATURES));
    EXPECT_EQ(REG_OKAY, ZolRegexCompile(&re, &a, 1, REGC_LITERAL | REGC_NOCASE));
    ZolRegexFree(&re);
}

TEST(RegexCompile, FailedCompileNeedsNoFreeAndFreeIsIdempotent)
{
    RegexPattern re;
    EXPECT_EQ(REG_EPAREN, Compile(&re, "(a", ARE));
    // A magic of 0 marks a pattern as not compiled. ZolRegexFree does nothing on it, and the same
    // struct can be compiled into again, as the next lines do.
    EXPECT_EQ(0, re.magic);
    ZolRegexFree(&re);  // does nothing
    ASSERT_EQ(REG_OKAY, Compile(&re, "(a)", ARE));
    EXPECT_EQ(REGEX_PATTERN_MAGIC, re.magic);
    EXPECT_EQ(1u, re.nsub);
    // This is the width in bytes of the characters the pattern was compiled for. ZolRegexExec
    // checks it and answers REG_MIXED when it differs.
    EXPECT_EQ(2, re.charSize);
    ZolRegexFree(&re);
    EXPECT_EQ(0, re.magic);
    EXPECT_EQ(nullptr, re.internals);
    ZolRegexFree(&re);  // again: nothing
}

// The three syntaxes, the literal mode and the prefixes that choose one.
TEST(RegexFlavours, Table)
{
    // Many rows are the same text under another flavour. "a)" is an error in ARE, but in ERE the
    // lone parenthesis is ordinary. A brace not followed by a digit is ordinary too, as in
    // "a{,2}". "***:" switches to advanced syntax and "***=" to literal, whatever the flags say.
    // Later options override earlier ones, so "(?ic)" is case-sensitive, and options count only at
    // the start of the pattern. (?p) keeps "." off newlines without letting ^ match after one;
    // (?w) does the reverse, and (?n) does both.
    RunTable({
        // Advanced: escapes and non-greedy quantifiers.
        {"\\d+", ARE, "ab123c", "{2 5}"},
        {"a+?", ARE, "aaa", "{0 1}"},
        {"a)", ERE, "xa)", "{1 3}"},
        // Extended: a backslash makes the next character ordinary.
        {"\\d", ERE, "123d", "{3 4}"},
        {"a{,2}", ERE, "a{,2}", "{0 5}"},
        {"a{,2}", ARE, "xa{,2}", "{1 6}"},
        {"(a|b)+", ERE, "xabbx", "{1 4} {3 4}"},
        // Basic: position-dependent anchors and star, \( \) \{ \}.
        {"a\\{2\\}", BRE, "aaa", "{0 2}"},
        {"a\\{1,10\\}", BRE, "aaaa", "{0 4}"},
        {"a*", BRE, "aaaa", "{0 4}"},
        {"\\(a\\)\\1", BRE, "xaa", "{1 3} {1 2}"},
        {"a+?|(){}", BRE, "a+?|(){}", "{0 8}"},
        {"*a", BRE, "x*a", "{1 3}"},
        {"^*a", BRE, "*a", "{0 2}"},
        {"\\(*a\\)", BRE, "*a", "{0 2} {0 2}"},
        {"a^b", BRE, "a^b", "{0 3}"},
        {"a$b", BRE, "a$b", "{0 3}"},
        {"\\(^a\\)", BRE, "ab", "{0 1} {0 1}"},
        {"\\(a$\\)", BRE, "ba", "{1 2} {1 2}"},
        {"\\<a", BRE, "ba a", "{3 4}"},
        {"\\d", BRE, "d", "{0 1}"},
        // Literal mode and the directors.
        {"a.b", REGC_LITERAL, "axb a.b", "{4 7}"},
        {"***=a.b", ARE, "axb a.b", "{4 7}"},
        {"***=(", ARE, "x(", "{1 2}"},
        {"***:(?i)A", ERE, "a", "{0 1}"},
        {"***:\\d", BRE, "7", "{0 1}"},
        // Embedded options.
        {"(?i)abc", ARE, "xAbC", "{1 4}"},
        {"(?x)a b # comment\n c", ARE, "abc", "{0 3}"},
        {"(?x)a[ ]b", ARE, "a b", "{0 3}"},
        {"(?x)a{ 2 }", ARE, "aa", "{0 2}"},
        {"(?q).*", ARE, "a.*", "{1 3}"},
        {"(?qx)a b", ARE, "a b", "{0 3}"},
        {"(?e)\\d", ARE, "1d", "{1 2}"},
        {"(?b)a\\{2\\}", ARE, "aa", "{0 2}"},
        {"(?b)a+", ARE, "a+", "{0 2}"},
        {"(?ic)A", ARE, "a", "nomatch"},
        {"(?t)a b", REGC_ADVANCED | REGC_EXPANDED, "a b", "{0 3}"},
        {"(?n)^b", ARE, "a\nb", "{2 3}"},
        {"(?s)^b", REGC_ADVANCED | REGC_NEWLINE, "a\nb", "nomatch"},
        {"(?m)a.b", ARE, "a\nb", "nomatch"},
        {"(?p)a.b", ARE, "a\nb", "nomatch"},
        {"(?p)^b", ARE, "a\nb", "nomatch"},
        {"(?w)^b", ARE, "a\nb", "{2 3}"},
        {"(?w)a.b", ARE, "a\nb", "{0 3}"},
        {"a(?i)b", ARE, "a(?i)b", "REG_BADRPT"},
    });
}

TEST(RegexFlavours, CommentsAndStartOnly)
{
    EXPECT_EQ("{0 2}", Match("a(?#comment)b", ARE, "ab"));
    EXPECT_EQ("{0 3}", Match("a(?#)b*", ARE, "abb"));
    // A comment that is never closed runs to the end of the pattern and is not an error.
    EXPECT_EQ("{0 1}", Match("a(?#unfinished", ARE, "a"));
    EXPECT_EQ("nomatch", Match("a", REGC_ADVANCED | REGC_BOSONLY, "ba"));
    EXPECT_EQ("{0 1}", Match("a", REGC_ADVANCED | REGC_BOSONLY, "ab"));
    // REGC_BOSONLY ties the match to the start of the text, not of a line, so REGE_NOTBOL does not
    // prevent it.
    EXPECT_EQ("{0 1}", Match("a", REGC_ADVANCED | REGC_BOSONLY, "ab", REGE_NOTBOL));
    // In basic syntax a star at the start of the pattern is ordinary, and REGC_BOSONLY does not
    // change that: the text must really begin with "*a".
    EXPECT_EQ("nomatch", Match("*a", REGC_BASIC | REGC_BOSONLY, "a"));
    EXPECT_EQ("{0 2}", Match("*a", REGC_BASIC | REGC_BOSONLY, "*a"));
}

// The compiler's stage banners and dumps go to standard output.
TEST(RegexFlavours, ProgressOutput)
{
    testing::internal::CaptureStdout();
    RegexPattern re;
    // The pattern is chosen to reach several dumps at once: the lookahead gives the LA1 banner,
    // the non-greedy *? makes tree node 1 prefer the shortest match, and the parentheses show up
    // as capture #1.
    ASSERT_EQ(REG_OKAY, Compile(&re, "(a|b)*?c(?=d)", REGC_ADVANCED | REGC_PROGRESS));
    std::string out = testing::internal::GetCapturedStdout();
    ZolRegexFree(&re);
    EXPECT_NE(std::string::npos, out.find("\n\n\n========= RAW ==========\n"));
    EXPECT_NE(std::string::npos, out.find("========= TREE FIXED =========="));
    EXPECT_NE(std::string::npos, out.find("========= TREE NODE 1 =========="));
    EXPECT_NE(std::string::npos, out.find("========= LA1 =========="));
    EXPECT_NE(std::string::npos, out.find("========= SEARCH =========="));
    EXPECT_NE(std::string::npos, out.find("1. `.' shortest hasmixed hascapture L:2 R:3"));
    EXPECT_NE(std::string::npos, out.find("`(' longest hascapture (#1)"));
}

// Alternation, greedy and non-greedy quantifiers and bounds.
TEST(RegexQuantifiers, Table)
{
    // The earliest match wins, then the longest, whatever the order of the branches: "a|ab" takes
    // both characters of "ab". The first quantifier decides the preference for the whole:
    // "(a*?)(a*)" matches nothing of "aaa", while "b*(a+?)" takes all of "bbaaa". Within the match
    // earlier groups are served first, so "(.*)(\\d+)" on "ab123" leaves a single digit for group
    // 2. A group reports its last pass through a loop, and a nested group unused in that pass goes
    // back to -1, as in "((a)|b)+". A group under {0} still counts and reports -1.
    RunTable({
        {"a|b|c", ARE, "xxc", "{2 3}"},
        {"ab|a", ARE, "ab", "{0 2}"},
        {"a|ab", ARE, "ab", "{0 2}"},
        {"(a|ab)(c|bcd)(d*)", ARE, "abcd", "{0 4} {0 2} {2 3} {3 4}"},
        {"(ab|a)(bc|c)", ARE, "abc", "{0 3} {0 2} {2 3}"},
        {"(a|b)*c", ARE, "ababc", "{0 5} {3 4}"},
        {"(a*)(a*)", ARE, "aaa", "{0 3} {0 3} {3 3}"},
        {"(a*?)(a*)", ARE, "aaa", "{0 0} {0 0} {0 0}"},
        {"(a*)*b", ARE, "aab", "{0 3} {2 2}"},
        {"(a){2}", ARE, "aaa", "{0 2} {1 2}"},
        {"(a)+", ARE, "aaa", "{0 3} {2 3}"},
        {"(a)*", ARE, "b", "{0 0} {-1 -1}"},
        {"a*", ARE, "aaa", "{0 3}"},
        {"a*?", ARE, "aaa", "{0 0}"},
        {"a+", ARE, "baaa", "{1 4}"},
        {"a+?", ARE, "baaa", "{1 2}"},
        {"a??b", ARE, "ab", "{0 2}"},
        {"ba??", ARE, "ba", "{0 1}"},
        {"a{2,3}", ARE, "aaaa", "{0 3}"},
        {"a{2,3}?", ARE, "aaaa", "{0 2}"},
        {"a{2,}", ARE, "aaaaa", "{0 5}"},
        {"a{2}", ARE, "aaaaa", "{0 2}"},
        {"a{0}b", ARE, "ab", "{1 2}"},
        {"(a){0}b", ARE, "ab", "{1 2} {-1 -1}"},
        {"(a){0,0}(b)", ARE, "ab", "{1 2} {-1 -1} {1 2}"},
        {"a{255}", ARE, std::string(255, 'a').c_str(), "{0 255}"},
        {"x(a{1,3}){2}", ARE, "xaaaa", "{0 5} {4 5}"},
        {"(a+?)b", ARE, "aab", "{0 3} {0 2}"},
        {"(a+?)", ARE, "aaa", "{0 1} {0 1}"},
        {"b*(a+?)", ARE, "bbaaa", "{0 5} {2 5}"},
        {"(?:a|b)*c", ARE, "abbc", "{0 4}"},
        {"[ab]*c", ARE, "abbc", "{0 4}"},
        {"(x|xy)(z|yz)", ARE, "xyz", "{0 3} {0 2} {2 3}"},
        {"(.*)(\\d+)", ARE, "ab123", "{0 5} {0 4} {4 5}"},
        {"(.*?)(\\d+)", ARE, "ab123", "{0 3} {0 2} {2 3}"},
        {"((a)|b)+", ARE, "ab", "{0 2} {1 2} {-1 -1}"},
        {"()", ARE, "x", "{0 0} {0 0}"},
        {"a||b", ARE, "b", "{0 1}"},
        {"a||b", ARE, "c", "{0 0}"},
    });
}

// Back-references, also with bounds, case-insensitive, and retries.
TEST(RegexBackrefs, Table)
{
    // The matcher retries other splits until the copy fits: "(a+)\\1" on "aaaa" cuts the group
    // back to two characters. If no split works the start moves on: "(a*)b\\1$" on "aaba" fails at
    // 0, where "aa" would have to follow the b, and matches from 1 with group "a". A reference to
    // a group that took no part fails, so "(a)|b\\1" cannot match "b", but a group that matched
    // empty is repeated as empty. With case ignored the copy may differ in case.
    RunTable({
        {"(a+)\\1", ARE, "aaaa", "{0 4} {0 2}"},
        {"(a)\\1", ARE, "xaab", "{1 3} {1 2}"},
        {"(a|b)\\1", ARE, "abb", "{1 3} {1 2}"},
        {"(a*)b\\1", ARE, "aabaa", "{0 5} {0 2}"},
        {"(a*)b\\1$", ARE, "aaba", "{1 4} {1 2}"},
        {"(a)\\1{2}", ARE, "aaaa", "{0 3} {0 1}"},
        {"(a)\\1*", ARE, "aaaa", "{0 4} {0 1}"},
        {"(a)\\1*b", ARE, "ab", "{0 2} {0 1}"},
        {"(ab)\\1{1,2}", ARE, "abababab", "{0 6} {0 2}"},
        {"(a)|b\\1", ARE, "b", "nomatch"},
        {"(a)|\\1b", ARE, "xab", "{1 2} {1 2}"},
        {"(.)\\1", ICASE, "xaAy", "{1 3} {1 2}"},
        {"(.)\\1", ARE, "xaAy", "nomatch"},
        {"(x+?)y\\1", ARE, "xxyx", "{1 4} {1 2}"},
        {"(a?)\\1b", ARE, "b", "{0 1} {0 0}"},
        {"^(.+)\\1$", ARE, "abcabc", "{0 6} {0 3}"},
        {"^(.+)\\1$", ARE, "abcab", "nomatch"},
        {"(\\w+) \\1", ARE, "say hello hello", "{4 15} {4 9}"},
        {"\\(a*\\)\\1", BRE, "aaaa", "{0 4} {0 2}"},
    });
}

TEST(RegexBackrefs, TwelveGroupsMakeTwelveABackreference)
{
    std::string groups;
    for (int i = 0; i < 12; i++) {
        groups += "(" + std::string(1, static_cast<char>('a' + i)) + ")";
    }
    // With twelve groups \12 repeats group 12, the letter "l", so the text needs a second "l" and
    // the match is 13 characters long. A newline there does not match. With a single group, as in
    // the last check, \12 is octal for newline instead.
    EXPECT_EQ("{0 13}", Match(groups + "\\12", ARE, "abcdefghijkll", 0, 1));
    EXPECT_EQ("nomatch", Match(groups + "\\12", ARE, "abcdefghijkl\n", 0, 1));
    EXPECT_EQ("{0 2} {0 1}", Match("(a)\\12", ARE, "a\nb"));
}

TEST(RegexBackrefs, ManyGroupsUseAllocatedPairs)
{
    std::string pattern;
    std::string text;
    for (int i = 0; i < 25; i++) {
        pattern += "(.)";
        text += static_cast<char>('a' + i);
    }
    // Group 25 captures 'a' + 24, which is "y", so the text must end in a second "y" and is 26
    // characters long.
    pattern += "\\25";
    text += 'y';
    RegexPattern re;
    ASSERT_EQ(REG_OKAY, Compile(&re, pattern, ARE));
    std::vector<Zol_UniChar> t = Utf16(text);
    RegexMatchPair pairs[30];
    ASSERT_EQ(REG_OKAY, ZolRegexExec(&re, t.data(), static_cast<int>(t.size()), NULL, 30,
                                     pairs, 0));
    EXPECT_EQ(0, pairs[0].start);
    EXPECT_EQ(26, pairs[0].end);
    EXPECT_EQ(24, pairs[25].start);
    // The pattern fills pairs 0 to 25; the surplus entries the caller supplied are set to -1.
    EXPECT_EQ(-1, pairs[26].start);
    ZolRegexFree(&re);
}

// Lookahead constraints.
TEST(RegexLookahead, Table)
{
    // A lookahead tests the text ahead without consuming it, so "a(?=b)" ends at 4 in "ac ab", and
    // it may look beyond the end of the match. Parentheses inside one do not capture, which is why
    // "x(?=(a|b)c)" prints a single pair. Nested negations cancel in pairs: six around b demand a
    // "b" and match the one in "ab", while five forbid it and match the "a" in "ba".
    RunTable({
        {"a(?=b)", ARE, "ac ab", "{3 4}"},
        {"a(?!b)", ARE, "ab ac", "{3 4}"},
        {"(?=.*x)a", ARE, "ya ax", "{1 2}"},
        {"(?!a)\\w", ARE, "aab", "{2 3}"},
        {"a(?=b+?)", ARE, "ab", "{0 1}"},
        {"x(?=(a|b)c)", ARE, "xbc", "{0 1}"},
        {"(?=a(?=b))ab", ARE, "aab", "{1 3}"},
        {"foo(?!bar)", ARE, "foobar foobaz", "{7 10}"},
        {"a(?=$)", ARE, "aa", "{1 2}"},
        {"(?=(?=(?=(?=(?=(?=(?=a)))))))\\w", ARE, "ba", "{1 2}"},
        {"(?!(?!(?!(?!(?!(?!b))))))\\w", ARE, "ab", "{1 2}"},
        {"(?!(?!(?!(?!(?!b)))))\\w", ARE, "ba", "{1 2}"},
    });
}

// Bracket expressions: ranges, classes, equivalence classes, collating
// elements, escapes inside brackets.
TEST(RegexBrackets, Table)
{
    // A "]" placed first and a "-" at either end are ordinary, and "[--/]" is the range from "-"
    // to "/". The classes are narrower than in C: print rejects the space and "!", and punct
    // rejects "$", "+" and "<". With case ignored, upper and lower match both cases and "[^a]"
    // also excludes "A". Outside ARE a backslash in brackets is ordinary. Literals such as "\xA9"
    // "3" are split because a hex escape would otherwise swallow the following hex digit.
    RunTable({
        {"[a-c]+", ARE, "xabcd", "{1 4}"},
        {"[^a-c]+", ARE, "abxyc", "{2 4}"},
        {"[]a]+", ARE, "x]a]", "{1 4}"},
        {"[^]a]", ARE, "a]b", "{2 3}"},
        {"[a-]+", ARE, "x-a", "{1 3}"},
        {"[-a]+", ARE, "x-a", "{1 3}"},
        {"[--/]+", ARE, "x-./", "{1 4}"},
        {"[[.hyphen.]]", ARE, "a-b", "{1 2}"},
        {"[[.-.]]", ARE, "a-b", "{1 2}"},
        {"[[.a.]]", ARE, "ba", "{1 2}"},
        {"[[.space.]]", ARE, "a b", "{1 2}"},
        {"[[.a.]-c]+", ARE, "xabc", "{1 4}"},
        {"[[=a=]]", ARE, "Aa", "{1 2}"},
        {"[[=a=]]", ICASE, "bA", "{1 2}"},
        {"[[=x=]]+", REGC_ADVANCED | REGC_FAKEEQUIV, "axyz", "{1 3}"},
        {"[[=x=]]+", ICASE | REGC_FAKEEQUIV, "aXyz", "{1 3}"},
        {"[[:alpha:]]+", ARE, "12ab\xC3\xA9" "3", "{2 5}"},
        {"[[:digit:]]+", ARE, "a\xD9\xA1" "5x", "{1 3}"},
        {"[[:alnum:]]+", ARE, "-a1-", "{1 3}"},
        {"[[:print:]]+", ARE, " ab1 ", "{1 4}"},
        {"[[:print:]]", ARE, " !", "nomatch"},
        {"[[:punct:]]+", ARE, "a!#%,b", "{1 5}"},
        {"[[:punct:]]", ARE, "$+<", "nomatch"},
        {"[[:space:]]+", ARE, "a \t\xE3\x80\x80" "b", "{1 4}"},
        {"[[:blank:]]+", ARE, "a \t\nb", "{1 3}"},
        {"[[:cntrl:]]+", ARE, "a\x01\x7f" "b", "{1 3}"},
        {"[[:xdigit:]]+", ARE, "xaF9g", "{1 4}"},
        {"[[:upper:]]+", ARE, "abCDe", "{2 4}"},
        {"[[:lower:]]+", ARE, "ABcdE", "{2 4}"},
        {"[[:lower:]]+", ICASE, "ABcdE1", "{0 5}"},
        {"[[:upper:]]+", ICASE, "1ABcdE", "{1 6}"},
        {"[[:graph:]]+", ARE, " a$+ ", "{1 4}"},
        {"[[:ascii:]]+", ARE, "\xC3\xA9" "ab", "{1 3}"},
        {"[a-c]+", ICASE, "xAbC", "{1 4}"},
        {"[^a]", ICASE, "Ab", "{1 2}"},
        {"[\\d]+", ARE, "x12", "{1 3}"},
        {"[\\w-]+", ARE, "!a_-1!", "{1 5}"},
        {"[\\s]", ARE, "a b", "{1 2}"},
        {"[a\\]]+", ARE, "x]a", "{1 3}"},
        {"[\\n]", ARE, "a\nb", "{1 2}"},
        {"[a\\]", ERE, "x\\", "{1 2}"},
        {"[\\d]", ERE, "d\\", "{0 1}"},
        {"[[]", ARE, "x[", "{1 2}"},
        {"[a[]+", ARE, "x[a", "{1 3}"},
        {"[\\u0100-\\u02ff]+", ARE, "a\xC4\x80\xCB\xBF" "b", "{1 3}"},
        {"[^\\u0100-\\u02ff]+", ARE, "\xC4\x80" "ab", "{1 3}"},
        {"a|[a-z]", ARE, "b", "{0 1}"},
        {"[a-z]|a", ARE, "a", "{0 1}"},
        {"a[aa]a", ARE, "aaa", "{0 3}"},
        {"[\\u0000-\\uffff]+", ARE, "ab", "{0 2}"},
        // Escapes keep the low 16 bits of their value.
        {"\\U0001F600", ARE, "x\xEF\x98\x80", "{1 2}"},
        {"\\x1F600", ARE, "x\xEF\x98\x80", "{1 2}"},
    });
}

// A case-folded range of characters with three case forms each must not
// outgrow its vector.
TEST(RegexBrackets, CaseFoldedTitlecaseRange)
{
    // U+01C4, U+01C5 and U+01C6 are the upper, title and lower case of one letter, so the range
    // holds three such triples and each member folds to three characters. The last row covers the
    // whole 16-bit range, whose end is also the largest value a Zol_UniChar can hold.
    RunTable({
        {"[\\u01c4-\\u01cc]+", ICASE, "x\xC7\x85\xC7\x86\xC7\x8B" "x", "{1 4}"},
        {"[\\u01c5]", ICASE, "\xC7\x84", "{0 1}"},
        {"\xC7\x85", ICASE, "\xC7\x86", "{0 1}"},
        {"[\\u0000-\\uffff]", ICASE, "\xEF\xBF\xBF", "{0 1}"},
    });
}

// Escapes outside brackets.
TEST(RegexEscapes, Table)
{
    // \x takes all the hex digits that follow, so "\\x041" is still 0x41, "A", and octal 101 is
    // 65, the same letter. In ARE \b is a backspace and \B a backslash; word edges are \y and \Y.
    // The text in the "\\0" row is cut at its NUL by c_str(), so only "a" is searched and nothing
    // is found. With no groups in the pattern \12 is a newline.
    RunTable({
        {"a\\tb", ARE, "a\tb", "{0 3}"},
        {"\\n", ARE, "a\nb", "{1 2}"},
        {"\\r\\f\\v", ARE, "\r\f\v", "{0 3}"},
        {"\\b", ARE, "a\bb", "{1 2}"},
        {"\\x41", ARE, "zA", "{1 2}"},
        {"\\x041", ARE, "zA", "{1 2}"},
        {"\\u0041", ARE, "zA", "{1 2}"},
        {"\\u00e9", ARE, "\xC3\xA9", "{0 1}"},
        {"\\U00000041", ARE, "A", "{0 1}"},
        {"\\101", ARE, "zA", "{1 2}"},
        {"\\0", ARE, std::string("a\0b", 3).c_str(), "nomatch"},
        {"\\e", ARE, "\x1b", "{0 1}"},
        {"\\a", ARE, "\x07", "{0 1}"},
        {"\\cA", ARE, "\x01", "{0 1}"},
        {"\\B", ARE, "a\\", "{1 2}"},
        {"\\.", ARE, "a.", "{1 2}"},
        {"\\12", ARE, "a\nb", "{1 2}"},
        {"\\d\\D\\s\\S\\w\\W", ARE, "1a b_!", "{0 6}"},
        {"\\W", ARE, "ab_c d", "{4 5}"},
        {"\\w+", ARE, "-ab_9-", "{1 5}"},
    });
}

// Anchors, text-start and text-end constraints, match flags and the
// newline-sensitive modes.
TEST(RegexAnchors, Table)
{
    // In ARE ^ and $ are anchors wherever they stand, so "a^b" cannot match even its own text,
    // unlike in BRE. REGC_NLANCHOR lets them match around newlines but leaves \A and \Z tied to
    // the ends of the text. REGC_NLSTOP keeps "." and negated brackets off newlines. REGC_NEWLINE
    // does both, so "^.*$" stops after the first line.
    RunTable({
        {"^a", ARE, "ba", "nomatch"},
        {"^a", ARE, "ab", "{0 1}"},
        {"a$", ARE, "ab a", "{3 4}"},
        {"^$", ARE, "", "{0 0}"},
        {"a^b", ARE, "a^b", "nomatch"},
        {"a$b", ARE, "a$b", "nomatch"},
        {"\\Aa", ARE, "aa", "{0 1}"},
        {"a\\Z", ARE, "aa", "{1 2}"},
        {"^b", REGC_ADVANCED | REGC_NLANCHOR, "a\nb", "{2 3}"},
        {"a$", REGC_ADVANCED | REGC_NLANCHOR, "a\nb", "{0 1}"},
        {"\\Ab", REGC_ADVANCED | REGC_NLANCHOR, "a\nb", "nomatch"},
        {"a\\Z", REGC_ADVANCED | REGC_NLANCHOR, "a\nb", "nomatch"},
        {"a.b", REGC_ADVANCED | REGC_NLSTOP, "a\nb", "nomatch"},
        {"a[^x]b", REGC_ADVANCED | REGC_NLSTOP, "a\nb", "nomatch"},
        {"a[^x]b", ARE, "a\nb", "{0 3}"},
        {"a.b", ARE, "a\nb", "{0 3}"},
        {"^.*$", REGC_ADVANCED | REGC_NEWLINE, "ab\ncd", "{0 2}"},
    });
}

TEST(RegexAnchors, MatchFlags)
{
    EXPECT_EQ("nomatch", Match("^a", ARE, "ab", REGE_NOTBOL));
    // REGE_NOTBOL and REGE_NOTEOL switch off only ^ at the start and $ at the end of the text. \A,
    // \Z and the word start \m still hold there, and under REGC_NLANCHOR so does ^ after a
    // newline.
    EXPECT_EQ("{0 1}", Match("\\Aa", ARE, "ab", REGE_NOTBOL));
    EXPECT_EQ("nomatch", Match("b$", ARE, "ab", REGE_NOTEOL));
    EXPECT_EQ("{1 2}", Match("b\\Z", ARE, "ab", REGE_NOTEOL));
    EXPECT_EQ("{2 3}", Match("^b", REGC_ADVANCED | REGC_NLANCHOR, "a\nb", REGE_NOTBOL));
    EXPECT_EQ("{0 1}", Match("\\ma", ARE, "ab", REGE_NOTBOL));
}

// Anchors and other constraints inside loops: a loop that consumes
// nothing must neither hang the compiler nor change the answer.
TEST(RegexAnchors, ConstraintsInsideLoops)
{
    // A pass that consumes nothing can still set a group: "(^)*a" reports {0 0}. Where the anchor
    // cannot hold, the loop is taken zero times and the group stays at -1, as for "($)*a" on "ba".
    // In "(^|\\s)+x" on " x" the last pass takes the space, so the group is {0 1}.
    RunTable({
        {"(^|\\s)+x", ARE, " x", "{0 2} {0 1}"},
        {"(^|\\s)+x", ARE, "ax x", "{2 4} {2 3}"},
        {"(^)*a", ARE, "a", "{0 1} {0 0}"},
        {"($)*a", ARE, "ba", "{1 2} {-1 -1}"},
        {"(?:^$)*a", ARE, "a", "{0 1}"},
        {"(?:(^|$){3})*x", ARE, " x", "{1 2} {-1 -1}"},
        {"(?:\\y|a)+b", ARE, "aab", "{0 3}"},
        {"(?:(?=a)|b)*a", ARE, "bba", "{0 3}"},
        {"[ab]+(^)*a", ARE, "ba", "{0 2} {-1 -1}"},
    });
}

// Word constraints.
TEST(RegexWords, Table)
{
    // \y needs a word edge and \Y the lack of one: in "oo foo" the first "oo" begins at an edge,
    // so "\\Yoo" finds the one inside "foo" at 4. Text of blanks has no edges at all. The bracket
    // forms [[:<:]] and [[:>:]] and the basic \< and \> match the word start and end like \m and
    // \M.
    RunTable({
        {"\\mfoo\\M", ARE, "afoo foo", "{5 8}"},
        {"\\yfoo\\y", ARE, "foox foo", "{5 8}"},
        {"\\Yoo", ARE, "oo foo", "{4 6}"},
        {"o\\Y", ARE, "o fo", "nomatch"},
        {"[[:<:]]b", ARE, "ab b", "{3 4}"},
        {"a[[:>:]]", ARE, "ab a", "{3 4}"},
        {"\\<b", BRE, "ab b", "{3 4}"},
        {"b\\>", BRE, "ba b", "{3 4}"},
        {"\\y", ARE, "  ", "nomatch"},
        {"\\y", ARE, " a", "{1 1}"},
        {"\\m\\w+\\M", ARE, "-- abc --", "{3 6}"},
    });
}

// Case-insensitive matching.
TEST(RegexNocase, Table)
{
    // Folding applies to pattern and text alike, to ranges and copied groups, and beyond ASCII:
    // the third row finds an upper-case accented letter with its lower-case form.
    RunTable({
        {"abc", ICASE, "xABc", "{1 4}"},
        {"ABC", ICASE, "abc", "{0 3}"},
        {"\xC3\xA9", ICASE, "\xC3\x89", "{0 1}"},
        {"[x-z]+", ICASE, "aXyZ", "{1 4}"},
        {"abc", ARE, "ABC", "nomatch"},
        {"(a)\\1", ICASE, "Aa", "{0 2} {0 1}"},
    });
}

TEST(RegexInfo, BitsAndGroupCount)
{
    auto info = [](const std::string &pattern, int flags) {
        RegexPattern re;
        if (Compile(&re, pattern, flags) != REG_OKAY) {
            return -1;
        }
        // The bits are copied out before the pattern is freed.
        int bits = re.info;
        ZolRegexFree(&re);
        return bits;
    };
    EXPECT_EQ(0, info("abc", ARE));
    // EXPECT_EQ pins the complete set of bits, so a new bit for one of these patterns fails the
    // test; the checks with & look at one bit and let others be present.
    EXPECT_EQ(REG_UBACKREF | REG_UNONPOSIX, info("(a)\\1", ARE));
    EXPECT_TRUE(info("a(?=b)", ARE) & REG_ULOOKAHEAD);
    EXPECT_TRUE(info("a{2}", ARE) & REG_UBOUNDS);
    EXPECT_EQ(REG_UBRACES | REG_UUNSPEC, info("a{x", ERE));
    EXPECT_EQ(REG_UBSALNUM | REG_UUNSPEC, info("\\d", ERE));
    EXPECT_EQ(REG_UPBOTCH, info("a)", ERE));
    EXPECT_TRUE(info("[\\d]", ARE) & REG_UBBS);
    EXPECT_TRUE(info("a*?", ARE) & REG_UNONPOSIX);
    EXPECT_TRUE(info("(?i)a", ARE) & REG_UNONPOSIX);
    EXPECT_TRUE(info("a|", ARE) & REG_UUNSPEC);
    EXPECT_TRUE(info("[a-z]", ARE) & REG_UUNPORT);
    EXPECT_TRUE(info("\\x41", ARE) & REG_UUNPORT);
    EXPECT_TRUE(info("\\w", ARE) & REG_ULOCALE);
    EXPECT_TRUE(info("[[.hyphen.]]", ARE) & REG_ULOCALE);
    // A collating element given by name depends on the locale, one that is a single character does
    // not.
    EXPECT_FALSE(info("[[.-.]]", ARE) & REG_ULOCALE);
    EXPECT_EQ(REG_UEMPTYMATCH, info("a*", ARE));
    EXPECT_EQ(0, info("a+", ARE));
    // The ^ comes after a consumed character, where it can never hold.
    EXPECT_TRUE(info("a^b", ARE) & REG_UIMPOSSIBLE);
    EXPECT_TRUE(info("a*?b", ARE) & REG_USHORTEST);
    EXPECT_FALSE(info("a*b", ARE) & REG_USHORTEST);

    RegexPattern re;
    ASSERT_EQ(REG_OKAY, Compile(&re, "(a(b)(?:c)(?=(d)))", ARE));
    // The outer group and "(b)" count; "(?:c)" does not capture, and neither does "(d)" inside the
    // lookahead.
    EXPECT_EQ(2u, re.nsub);
    ZolRegexFree(&re);
}

TEST(RegexExec, ArgumentChecksAndUntouchedPairs)
{
    RegexPattern re;
    ASSERT_EQ(REG_OKAY, Compile(&re, "(b)", ARE));
    const Zol_UniChar text[] = {'a', 'c'};
    RegexMatchPair pairs[2] = {{5, 6}, {7, 8}};
    // When nothing matches, the caller's pairs keep their old values.
    EXPECT_EQ(REG_NOMATCH, ZolRegexExec(&re, text, 2, NULL, 2, pairs, 0));
    EXPECT_EQ(5, pairs[0].start);
    EXPECT_EQ(8, pairs[1].end);
    EXPECT_EQ(REG_INVARG, ZolRegexExec(&re, NULL, 2, NULL, 2, pairs, 0));
    EXPECT_EQ(REG_INVARG, ZolRegexExec(NULL, text, 2, NULL, 2, pairs, 0));
    // Pretends the pattern was compiled for one-byte characters, to reach the width check. The
    // real value is put back before the free.
    re.charSize = 1;
    EXPECT_EQ(REG_MIXED, ZolRegexExec(&re, text, 2, NULL, 2, pairs, 0));
    re.charSize = 2;
    ZolRegexFree(&re);
    // A freed pattern is refused with REG_INVARG, like a null one.
    EXPECT_EQ(REG_INVARG, ZolRegexExec(&re, text, 2, NULL, 2, pairs, 0));

    ASSERT_EQ(REG_OKAY, Compile(&re, "b", REGC_ADVANCED | REGC_EXPECT));
    // REGC_EXPECT reports partial matches through the details block, so calling without one is an
    // error even when no pairs are wanted.
    EXPECT_EQ(REG_INVARG, ZolRegexExec(&re, text, 2, NULL, 0, NULL, 0));
    ZolRegexFree(&re);
}

// With REGC_NOSUB the pairs are never written, and back-references still
// work: plain parentheses keep capturing when the pattern needs them.
TEST(RegexExec, NosubKeepsBackreferences)
{
    const int NOSUB = REGC_ADVANCED | REGC_NOSUB;
    EXPECT_EQ("match", Match("(a)\\1", NOSUB, "xaa"));
    EXPECT_EQ("nomatch", Match("(a)\\1", NOSUB, "xab"));
    EXPECT_EQ("match", Match("(a|b)+c", NOSUB, "abc"));
    // Without a flavour flag the syntax is basic, hence the escaped parentheses.
    EXPECT_EQ("match", Match("\\(a\\)\\1", REGC_NOSUB, "aa"));

    RegexPattern re;
    ASSERT_EQ(REG_OKAY, Compile(&re, "(a)(b)", NOSUB));
    // Without a back-reference the parentheses need not capture, so no groups are counted. The
    // call below is given three pairs and must leave their nines alone.
    EXPECT_EQ(0u, re.nsub);
    const Zol_UniChar text[] = {'a', 'b'};
    RegexMatchPair pairs[3] = {{9, 9}, {9, 9}, {9, 9}};
    EXPECT_EQ(REG_OKAY, ZolRegexExec(&re, text, 2, NULL, 3, pairs, 0));
    EXPECT_EQ(9, pairs[0].start);
    EXPECT_EQ(9, pairs[2].end);
    ZolRegexFree(&re);
}

TEST(RegexExec, ExpectReportsThePartialMatch)
{
    RegexPattern re;
    ASSERT_EQ(REG_OKAY, Compile(&re, "abc", REGC_ADVANCED | REGC_EXPECT));
    std::vector<Zol_UniChar> t = Utf16("xxab");
    RegexDetails details;
    details.extend.start = details.extend.end = -5;
    // The text ends after "ab", which more input could complete to "abc". The result is still
    // REG_NOMATCH, but extend gives the range 2 to 4 where such a match could begin and where the
    // text ran out. The -5 set above shows that the matcher really wrote it.
    EXPECT_EQ(REG_NOMATCH, ZolRegexExec(&re, t.data(), 4, &details, 0, NULL, 0));
    EXPECT_EQ(2, details.extend.start);
    EXPECT_EQ(4, details.extend.end);
    ZolRegexFree(&re);
}

// A cache of seven state sets forces evictions on a long text; the answers
// stay the same.
TEST(RegexExec, SmallCacheGivesTheSameAnswers)
{
    std::string text;
    for (int i = 0; i < 2000; i++) {
        // 7 and 26 have no common factor, so the letters run through the whole alphabet (a, h, o,
        // v, c and so on) before repeating, which keeps the matcher meeting varied input.
        text += static_cast<char>('a' + (i * 7) % 26);
    }
    text += "needle12345haystack";
    const char *patterns[] = {"ne+dle[0-9]+h", "(n|x)(e+)dle(\\d+)", "[a-z]+?(\\d)",
                              "(.)(.)\\2\\1", "(?=n)\\w{6}"};
    for (const char *p : patterns) {
        // Compares two runs with each other instead of a fixed answer, so only the cache size can
        // make them differ.
        EXPECT_EQ(Match(p, ARE, text), Match(p, ARE, text, REGE_SMALLCACHE)) << p;
    }
}

// Patterns without back-references match in time linear in the text:
// these would take exponential time in a backtracking matcher.
TEST(RegexLinear, PathologicalPatternsAnswerAtOnce)
{
    // The expected strings check the answers; the point of the size is that exponential work on
    // 100,000 characters would never finish. The match in the fourth check is the long form of
    // "(a*)*b" on "aab": the group's last pass is empty, just before the b.
    std::string a(100000, 'a');
    EXPECT_EQ("nomatch", Match("(a*)*b", ARE, a));
    EXPECT_EQ("nomatch", Match("(x+x+)+y", ARE, std::string(100000, 'x')));
    EXPECT_EQ("nomatch", Match("^(a|aa)+$", ARE, a + "b"));
    EXPECT_EQ("{0 100001} {100000 100000}", Match("(a*)*b", ARE, a + "b"));
    EXPECT_EQ("nomatch", Match("(a|b|ab)*c", REGC_ADVANCED, std::string(100000, 'b')));
}

// Hostile patterns answer REG_ESPACE instead of exhausting the stack or
// memory.
TEST(RegexLimits, HostilePatterns)
{
    // Written out, the nested bounds would need 255 * 255 * 255, about 16.6 million, copies of
    // "a". Two levels, 65,025 copies, still compile in the check further down, so the limit lies
    // between them.
    EXPECT_EQ("REG_ESPACE", Match("((a{255}){255}){255}", ARE, "a"));
    EXPECT_EQ("REG_ESPACE", Match(std::string(20000, '(') + std::string(20000, ')'), ARE, ""));
    EXPECT_EQ("REG_ESPACE",
              Match(std::string(5000, '(') + "a" + std::string(5000, ')') + "\\1", ARE, "aa"));
    EXPECT_EQ("nomatch", Match("(?:a{255}){255}", ARE, "aaa"));
    // More distinct characters than there can be colours.
    std::string many;
    // The 33,000 characters run from U+4E00 to U+CEE7, below the surrogate range, so each one is a
    // valid character of its own. Each takes three bytes in UTF-8, which fits buf.
    for (int ch = 0x4E00; ch < 0x4E00 + 33000; ch++) {
        char buf[4];
        int n = Zol_EncodeUtf8Char(ch, buf);
        many.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ("REG_ESPACE", Match(many, ARE, "x"));
}

TEST(RegexLimits, LongPatternsCompile)
{
    // 100,000 characters of varied letters, found in a text that holds it.
    std::string pattern;
    // A fixed seed gives the same pattern on each run. The arithmetic is unsigned, so it wraps
    // without undefined behaviour, and the letter is taken from the upper bits because the low
    // bits of such a generator repeat quickly.
    uint32_t seed = 12345;
    for (int i = 0; i < 100000; i++) {
        seed = seed * 1103515245u + 12345u;
        pattern += static_cast<char>('a' + (seed >> 16) % 26);
    }
    // The leading "." moves the match to offset 1. The second check drops the first letter, which
    // leaves the text one character too short to match.
    EXPECT_EQ("{1 100001}", Match(pattern, ARE, "." + pattern));
    EXPECT_EQ("nomatch", Match(pattern, ARE, pattern.substr(1)));
    std::string groups;
    for (int i = 0; i < 500; i++) {
        groups += "(a)";
    }
    // All 500 groups take part in the match, but asking for two pairs limits the printed result to
    // the whole match and group 1.
    EXPECT_EQ("{0 500} {0 1}", Match(groups, ARE, std::string(500, 'a'), 0, 2));
}

}  // namespace
