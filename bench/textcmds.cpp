// split, join, subst and string map over large strings.

#include "bench/bench.h"

// Hands a table of cases to bench::Scaled, each with a setup script written in terms of n, a
// second script that works on what the setup made, and three sizes that grow fourfold, so that
// growth faster than linear stands out. All cases share one interpreter, and variables such as s
// are overwritten from case to case. The returned failures are added up and turn the exit status
// to 1.
int main()
{
    Zol_Interp *interp = bench::MakeInterp();
    int failures = 0;
    const char *words = "set s [string repeat {word } $n]";
    failures += bench::Scaled(interp, "split n words on space", words,
                              "llength [split $s { }]",
                              {100000, 400000, 1600000});
    // An empty separator splits between all characters; word and its space are five, so n = 100000
    // gives 500,000 elements.
    failures += bench::Scaled(interp, "split n*5 chars into chars", words,
                              "llength [split $s {}]",
                              {100000, 400000, 1600000});
    // Each line yields two fields and the text ends in a separator, which adds an empty last one:
    // 2n + 1 elements.
    failures += bench::Scaled(
        interp, "split n lines on two separators",
        "set s [string repeat \"ab,cd\\n\" $n]", "llength [split $s \",\\n\"]",
        {100000, 400000, 1600000});
    failures += bench::Scaled(interp, "split non-ASCII text into chars",
                              "set s [string repeat \"\\u00e9\\u4e2d\" $n]",
                              "llength [split $s {}]",
                              {100000, 400000, 1600000});
    failures += bench::Scaled(interp, "join n words",
                              "set l [split [string repeat {word } $n]]",
                              "string length [join $l ,]",
                              {100000, 400000, 1600000});
    failures += bench::Scaled(interp, "subst of n variable references",
                              "set v abc; set s [string repeat {x $v } $n]",
                              "string length [subst $s]",
                              {100000, 400000, 1600000});
    // This setup does not set v; it relies on the value abc left by the case before, so the two
    // must stay in this order.
    failures += bench::Scaled(interp, "subst of n command substitutions",
                              "set s [string repeat {x [set v] } $n]",
                              "string length [subst $s]",
                              {25000, 100000, 400000});
    // The braces keep the backslash in s, leaving it for subst to turn into a tab: five characters
    // become four.
    failures += bench::Scaled(interp, "subst of n backslashes",
                              "set s [string repeat {x\\ty } $n]",
                              "string length [subst -novariables -nocommands $s]",
                              {100000, 400000, 1600000});
    failures += bench::Scaled(interp, "string map 2 pairs over n words",
                              words, "string length [string map {wo WO d D} $s]",
                              {100000, 400000, 1600000});
    failures += bench::Scaled(interp, "string map -nocase over n words",
                              words,
                              "string length [string map -nocase {WO x} $s]",
                              {100000, 400000, 1600000});
    // Here the map grows and the 17-character string does not; of all the keys only k5 occurs in
    // it.
    failures += bench::Scaled(
        interp, "string map n pairs over a short string",
        "set m {}; for {set i 0} {$i < $n} {incr i} {lappend m k$i v$i}",
        "string map $m {some text k5 more}", {10000, 40000, 160000});
    failures += bench::Scaled(
        interp, "string map non-ASCII over n chars",
        "set s [string repeat \"\\u00e9a\" $n]",
        "string length [string map [list \\u00e9 e] $s]",
        {100000, 400000, 1600000});
    Zol_DeleteInterp(interp);
    return failures != 0;
}
