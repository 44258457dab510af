// The event loop with many timers, exec of a small program, and clock
// scan/format.

#include "bench/bench.h"

// Runs groups of script cases for timers and idle handlers, exec, and clock through bench::Scaled,
// all in one interpreter. Variables and pending events outlive a case, so setups reset what they
// count and the cancel cases leave none of their own events behind. Failed evaluations are summed
// and turned into the exit status.
int main()
{
    Zol_Interp *interp = bench::MakeInterp();
    int failures = 0;
    const std::initializer_list<int> timers = {2500, 10000, 40000};
    // The delays cycle through 0 to 49 ms, so 2500 timers put 50 on each delay. The body creates
    // them without entering the event loop.
    failures += bench::Scaled(
        interp, "after ms: make n timers", "set fired 0",
        "for {set i 0} {$i < $n} {incr i} {after [expr {$i % 50}] {incr fired}}",
        timers);
    // Creation sits in the setup here, leaving delivery to the timed body. The loop repeats update
    // because deadlines may still lie ahead when one call returns.
    failures += bench::Scaled(
        interp, "update until n timers fired",
        "set fired 0; for {set i 0} {$i < $n} {incr i} "
        "{after [expr {$i % 50}] {incr fired}}",
        "while {$fired < $n} {update}", timers);
    failures += bench::Scaled(
        interp, "after idle: n handlers, one update", "set fired 0",
        "for {set i 0} {$i < $n} {incr i} {after idle {incr fired}}; update",
        timers);
    // A delay of 100000 ms keeps the timers from coming due before the body cancels them, in the
    // order they were made.
    failures += bench::Scaled(
        interp, "after cancel of n timers by id",
        "set ids {}; for {set i 0} {$i < $n} {incr i} "
        "{lappend ids [after 100000 {incr fired}]}",
        "foreach id $ids {after cancel $id}", timers);
    failures += bench::Scaled(
        interp, "after cancel of n idle events by id",
        "set ids {}; for {set i 0} {$i < $n} {incr i} "
        "{lappend ids [after idle {incr fired}]}",
        "foreach id $ids {after cancel $id}", timers);
    // Building the script with list in both places gives equal text, such as set t 7, and a
    // different one for each timer, so a cancel matches a single timer.
    failures += bench::Scaled(
        interp, "after cancel of n timers by script",
        "for {set i 0} {$i < $n} {incr i} {after 100000 [list set t $i]}",
        "for {set i 0} {$i < $n} {incr i} {after cancel [list set t $i]}",
        timers);
    failures += bench::Scaled(
        interp, "after info with n timers",
        "set ids {}; for {set i 0} {$i < $n} {incr i} "
        "{lappend ids [after 100000 {incr fired}]}",
        "llength [after info]; foreach id $ids {after cancel $id}", timers);
    // One timer is pending at a time: step counts left down and schedules itself again until it
    // reaches 0, so n = 2500 takes 2500 steps. The write to ::done then ends vwait.
    failures += bench::Scaled(
        interp, "after 0 chain of n steps",
        "set left 0; proc step {} {global left; "
        "if {[incr left -1] > 0} {after 0 step} else {set ::done 1}}",
        "set left $n; after 0 step; vwait done", {2500, 10000});

    failures += bench::Scaled(
        interp, "exec /bin/true, n times", "",
        "for {set i 0} {$i < $n} {incr i} {exec /bin/true}", {50, 200});
    failures += bench::Scaled(
        interp, "exec echo with output, n times", "",
        "for {set i 0} {$i < $n} {incr i} {exec echo hello $i}", {50, 200});
    // Each element starts three programs, so its figure is not comparable with that of a single
    // exec.
    failures += bench::Scaled(
        interp, "exec a pipeline of 3, n times", "",
        "for {set i 0} {$i < $n} {incr i} {exec echo a b | cat | wc -w}",
        {50, 200});
    failures += bench::Scaled(
        interp, "exec cat of n bytes of input",
        "set s [string repeat x $n]",
        "string length [exec cat << $s]", {1000000, 4000000});

    const std::initializer_list<int> clocks = {2500, 10000};
    // 86399 is one second short of a day, so date and time both change: i = 1 gives 1970-01-01
    // 23:59:59 and i = 2 gives 1970-01-02 23:59:58.
    failures += bench::Scaled(
        interp, "clock format, n times", "",
        "for {set i 0} {$i < $n} {incr i} "
        "{clock format [expr {$i * 86399}] -format {%Y-%m-%d %H:%M:%S} -gmt 1}",
        clocks);
    failures += bench::Scaled(
        interp, "clock format default local, n times", "",
        "for {set i 0} {$i < $n} {incr i} {clock format [expr {$i * 86399}]}",
        clocks);
    // The remainder keeps the day within 1 to 28, valid in March: i = 30 gives day 3.
    failures += bench::Scaled(
        interp, "clock scan, n times", "",
        "for {set i 0} {$i < $n} {incr i} "
        "{clock scan \"2024-03-[expr {$i % 28 + 1}] 12:34:56\" -gmt 1}",
        clocks);
    // The fixed base makes the scanned times independent of when the benchmark runs.
    failures += bench::Scaled(
        interp, "clock scan relative, n times", "",
        "for {set i 0} {$i < $n} {incr i} "
        "{clock scan \"+$i days\" -base 0 -gmt 1}",
        clocks);
    failures += bench::Scaled(
        interp, "clock format of a long format",
        "set f [string repeat {%Y %j %a } $n]",
        "string length [clock format 0 -format $f -gmt 1]",
        {2500, 10000, 40000});
    Zol_DeleteInterp(interp);
    // Reduced to 0 or 1, because an exit status keeps just the low eight bits and 256 failures
    // would read as success.
    return failures != 0;
}
