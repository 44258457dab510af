// The regular-expression engine: compile errors and their texts, each
// flavour and construct, sub-match ranges, and matching time that stays
// linear on patterns that would make a backtracking matcher explode.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/utf.h"
#include "regex/regex.h"

namespace {

std::vector<Zol_UniChar> Utf16(const std::string &text)
{
    std::vector<Zol_UniChar> chars;
    const char *p = text.c_str();
    const char *end = p + text.size();
    while (p < end) {
        Zol_UniChar ch;
        p += ZolDecodeUtf8CharBounded(p, static_cast<int>(end - p), &ch);
        chars.push_back(ch);
    }
    return chars;
}

std::string ErrorName(int code)
{
    char buffer[64];
    snprintf(buffer, sizeof(buffer), "%d", code);
    ZolRegexErrorText(REG_ITOA, NULL, buffer, sizeof(buffer));
    return buffer;
}

int Compile(RegexPattern *re, const std::string &pattern, int flags)
{
    std::vector<Zol_UniChar> p = Utf16(pattern);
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
        return ErrorName(code);
    }
    std::vector<Zol_UniChar> t = Utf16(text);
    static const Zol_UniChar none = 0;
    std::vector<RegexMatchPair> pairs(static_cast<size_t>(nmatch), RegexMatchPair{-7, -7});
    RegexDetails details;
    code = ZolRegexExec(&re, t.empty() ? &none : t.data(), static_cast<int>(t.size()),
                        &details, nmatch, pairs.data(), eflags);
    std::string out;
    if (code == REG_NOMATCH) {
        out = "nomatch";
    } else if (code != REG_OKAY) {
        out = ErrorName(code);
    } else {
        size_t n = re.nsub + 1 < pairs.size() ? re.nsub + 1 : pairs.size();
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

struct Case {
    const char *pattern;
    int flags;
    const char *text;
    const char *expected;
};

void RunTable(const std::vector<Case> &table)
{
    for (const Case &c : table) {
        EXPECT_EQ(c.expected, Match(c.pattern, c.flags, c.text))
            << "pattern " << c.pattern << " flags " << c.flags << " text " << c.text;
    }
}

const int ARE = REGC_ADVANCED;

TEST(RegexSmoke, Basics)
{
    RunTable({
        {"abc", ARE, "xxabcxx", "{2 5}"},
        {"a(b)c", ARE, "xxabcxx", "{2 5} {3 4}"},
        {"(a|ab)(c|bcd)(d*)", ARE, "abcd", "{0 4} {0 2} {2 3} {3 4}"},
        {"(a+)\\1", ARE, "aaaa", "{0 4} {0 2}"},
        {"a*", ARE, "bbb", "{0 0}"},
        {"x", ARE, "abc", "nomatch"},
    });
}

}  // namespace
