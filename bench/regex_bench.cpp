// Timings of the regular-expression engine.
//
// Build after the library (tools/test builds build/libzol.a):
//   g++ -std=c++20 -O2 -I. bench/regex_bench.cpp build/libzol.a -o build/regex_bench
//   build/regex_bench
//
// 1. Patterns that explode in a backtracking matcher, at three text sizes:
//    the times must grow linearly.
// 2. A moderately complex pattern with sub-matches over 100,000 lines.
// 3. Every match of a pattern over a 10 MB text, each search starting
//    where the previous match ended (the engine's share of regsub -all).

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "regex/regex.h"

namespace {

// Drives the compiled-pattern interface directly, with no interpreter in between. Each workload
// converts its text to Zol_UniChar, compiles a single pattern, times only the matching calls on
// the steady clock, prints the seconds and frees the pattern. When a pattern fails to compile, the
// error goes to stderr and that workload is skipped, but the program carries on and still exits
// with 0.
double Now()
{
    return std::chrono::duration<double>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::vector<Zol_UniChar> Chars(const std::string &text)
{
    // Widens each char on its own without decoding UTF-8, so the patterns and texts must stay
    // ASCII for one element to be one character.
    return std::vector<Zol_UniChar>(text.begin(), text.end());
}

bool Compile(RegexPattern *re, const std::string &pattern, int flags)
{
    std::vector<Zol_UniChar> p = Chars(pattern);
    int code = ZolRegexCompile(re, p.data(), static_cast<int>(p.size()), flags);
    if (code != REG_OKAY) {
        char text[100];
        ZolRegexErrorText(code, re, text, sizeof(text));
        fprintf(stderr, "%s: %s\n", pattern.c_str(), text);
        // Callers return at once on false, so ZolRegexFree is reached only with a pattern that
        // compiled.
        return false;
    }
    return true;
}

void Pathological(const std::string &pattern, const std::string &unit, const char *tail)
{
    RegexPattern re;
    if (!Compile(&re, pattern, REGC_ADVANCED)) {
        return;
    }
    for (int n : {10000, 100000, 1000000}) {
        std::string text;
        for (int i = 0; i < n; i++) {
            text += unit;
        }
        text += tail;
        std::vector<Zol_UniChar> t = Chars(text);
        RegexMatchPair pairs[4];
        double start = Now();
        int code = ZolRegexExec(&re, t.data(), static_cast<int>(t.size()), NULL, 4, pairs, 0);
        // n counts units, not the tail: the third pattern prints 10000 for a text of 10,001
        // characters.
        printf("  %-14s %8d chars: %8.4f s (%s)\n", pattern.c_str(), n, Now() - start,
               code == REG_OKAY ? "match" : "no match");
    }
    ZolRegexFree(&re);
}

void Lines()
{
    const std::string pattern =
        "^(\\w+)\\s+(\\d{1,3}(?:\\.\\d{1,3}){3})\\s+\\[([^]]+)\\]\\s+\"(GET|POST) ([^ \"]+)";
    RegexPattern re;
    if (!Compile(&re, pattern, REGC_ADVANCED)) {
        return;
    }
    std::vector<std::vector<Zol_UniChar>> lines;
    for (int i = 0; i < 100000; i++) {
        char line[200];
        snprintf(line, sizeof(line),
                 "host%d 10.%d.%d.%d [12/Mar/2004:10:%02d:%02d] \"%s /path/%d/index.html HTTP/1.0\" 200",
                 i, i % 256, (i / 7) % 256, (i / 13) % 256, i % 60, (i / 60) % 60,
                 i % 3 ? "GET" : "POST", i);
        lines.push_back(Chars(line));
    }
    // One pair for the whole match and five for the capturing groups; the (?:...) group takes
    // none.
    RegexMatchPair pairs[6];
    int matched = 0;
    double start = Now();
    for (const auto &line : lines) {
        if (ZolRegexExec(&re, line.data(), static_cast<int>(line.size()), NULL, 6, pairs, 0) ==
            REG_OKAY) {
            matched++;
        }
    }
    printf("  100,000 lines, 5 groups: %.4f s (%d matched)\n", Now() - start, matched);
    ZolRegexFree(&re);
}

void EveryMatch()
{
    std::string text;
    while (text.size() < 10 * 1024 * 1024) {
        text += "The quick brown fox 1234 jumps over 56 lazy dogs; ";
    }
    std::vector<Zol_UniChar> t = Chars(text);
    RegexPattern re;
    if (!Compile(&re, "[0-9]+|fox", REGC_ADVANCED)) {
        return;
    }
    double start = Now();
    int offset = 0;
    int count = 0;
    RegexMatchPair pair;
    while (offset <= static_cast<int>(t.size())) {
        // Positions in pair count from the pointer passed in. In the first copy fox ends at 19;
        // the next search starts there and ends 1234 at 5, so offset becomes 24. REGE_NOTBOL says
        // that a later start is not the beginning of a line.
        int code = ZolRegexExec(&re, t.data() + offset, static_cast<int>(t.size()) - offset, NULL,
                                1, &pair, offset > 0 ? REGE_NOTBOL : 0);
        if (code != REG_OKAY) {
            break;
        }
        count++;
        // An empty match at the start has end 0; stepping by 1 keeps the loop from finding it
        // forever.
        offset += pair.end > 0 ? pair.end : 1;
    }
    printf("  10 MB text, every match: %.4f s (%d matches)\n", Now() - start, count);
    ZolRegexFree(&re);
}

}  // namespace

int main()
{
    printf("Pathological patterns (linear growth expected):\n");
    // None of the three can match: the first two texts lack the final b or y, and the tail b keeps
    // the third from reaching $.
    Pathological("(a*)*b", "a", "");
    Pathological("(x+x+)+y", "x", "");
    Pathological("^(a|aa)+$", "a", "b");
    printf("Moderately complex pattern:\n");
    Lines();
    printf("Matches over a large text:\n");
    EveryMatch();
    return 0;
}
