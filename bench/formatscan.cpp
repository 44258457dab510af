// format and scan with many conversions, and binary format/scan over a
// few megabytes.

#include "bench/bench.h"

// Drives format, scan and their binary forms through bench::Scaled, first with many small calls,
// then with one call that has many conversions or long data. Interpreter variables persist between
// cases, so values built by one setup remain for later scripts.
int main()
{
    Zol_Interp *interp = bench::MakeInterp();
    int failures = 0;
    failures += bench::Scaled(
        interp, "format 5 conversions per call", "",
        "for {set i 0} {$i < $n} {incr i} "
        "{format {%d %5.2f %s %x %c} $i $i.5 abc $i 65}",
        {20000, 80000});
    // list keeps the format, which contains spaces, as one word, while eval spreads the elements
    // of a into n separate arguments.
    failures += bench::Scaled(
        interp, "format n conversions in one call",
        "set f [string repeat {%d } $n]; set a {}; "
        "for {set i 0} {$i < $n} {incr i} {lappend a $i}",
        "eval [list format $f] $a", {10000, 40000, 160000});
    // The string goes in twice, so n = 100000 yields 200000 characters.
    failures += bench::Scaled(
        interp, "format %s of a long string",
        "set s [string repeat x $n]", "format %s%s $s $s",
        {100000, 400000, 1600000});
    failures += bench::Scaled(
        interp, "scan 4 conversions per call", "",
        "for {set i 0} {$i < $n} {incr i} "
        "{scan {12 3.5 abc ff} {%d %f %s %x} a b c d}",
        {20000, 80000});
    failures += bench::Scaled(
        interp, "scan n conversions in one call",
        "set f [string repeat {%d } $n]; set s [string repeat {17 } $n]",
        "scan $s $f", {10000, 40000, 160000});
    failures += bench::Scaled(
        interp, "binary format i* of n ints",
        "set l {}; for {set i 0} {$i < $n} {incr i} {lappend l $i}",
        "set d [binary format i* $l]", {250000, 1000000});
    failures += bench::Scaled(
        interp, "binary scan i* of n ints", "", "binary scan $d i* out",
        {250000, 1000000});
    // The braces in ${i} end the variable name before c1. The data has n bytes, so offsets 0 to n
    // - 1 all hold a byte.
    failures += bench::Scaled(
        interp, "binary scan c1 at each offset (n bytes)",
        "set d [string repeat abcd [expr {$n / 4}]]",
        "for {set i 0} {$i < $n} {incr i} {binary scan $d @${i}c1 x}",
        {20000, 80000});
    // Both fields take the full string, so the result has 2n bytes.
    failures += bench::Scaled(
        interp, "binary format a* of n bytes",
        "set s [string repeat abcd [expr {$n / 4}]]",
        "set d [binary format a*a* $s $s]", {1000000, 4000000});
    Zol_DeleteInterp(interp);
    return failures != 0;
}
