// The file-system layer: file join/split/normalize/dirname over many
// paths, file exists/stat over many files, glob over a directory of many
// files, source of a large script and fcopy of a large file.

#include <unistd.h>

#include "bench/bench.h"

// Builds a scratch directory named after the process id, times path commands, file queries, glob,
// source and fcopy through bench::Scaled, then deletes the directory. Path cases work on strings
// held in script variables, while the later ones need real files. The order matters: the case that
// makes the empty files must come before the queries and globs, which use the same sizes to find
// them. All scripts reach the directory through the global dir.
int main()
{
    Zol_Interp *interp = bench::MakeInterp();
    int failures = 0;
    // The process id keeps runs at the same time from sharing a directory.
    std::string dir = "/tmp/zolbench." + std::to_string(getpid());
    Zol_SetVarValue(interp, "dir", NULL,
                    Zol_NewStringObj(dir.c_str(), -1), ZOL_GLOBAL_ONLY);
    failures += bench::Eval(interp, "file mkdir $dir");

    const std::initializer_list<int> paths = {10000, 40000};
    // Each path holds .. and . parts, as in /usr/local/lib/zol7/../share/./file7.txt, which gives
    // normalize something to resolve. The list is built in the setup, so its cost stays out of the
    // figures.
    const char *pathList =
        "set ps {}; for {set i 0} {$i < $n} {incr i} "
        "{lappend ps /usr/local/lib/zol$i/../share/./file$i.txt}";
    failures += bench::Scaled(interp, "file join, n times", pathList,
                              "foreach p $ps {file join /a b/c $p d}", paths);
    failures += bench::Scaled(interp, "file split, n times", pathList,
                              "foreach p $ps {file split $p}", paths);
    failures += bench::Scaled(interp, "file normalize, n times", pathList,
                              "foreach p $ps {file normalize $p}", paths);
    failures += bench::Scaled(interp, "file dirname/tail/ext, n times", pathList,
                              "foreach p $ps {file dirname $p; file tail $p; "
                              "file extension $p}",
                              paths);
    // eval joins the two lists into one command, so each part becomes a word of its own: n = 2000
    // makes a command of 2002 words.
    failures += bench::Scaled(
        interp, "file join of n parts in one call",
        "set parts {}; for {set i 0} {$i < $n} {incr i} {lappend parts p$i}",
        "string length [eval [list file join] $parts]", {2000, 8000, 32000});
    // The leading slash makes the path absolute: /p0/p1 and so on up to the last part. Building it
    // belongs to the setup.
    failures += bench::Scaled(
        interp, "file split of a path of n parts", 
        "set parts {}; for {set i 0} {$i < $n} {incr i} {lappend parts p$i}; "
        "set long /[join $parts /]",
        "llength [file split $long]", {2000, 8000, 32000});
    failures += bench::Scaled(
        interp, "file normalize of a path of n parts",
        "set parts {}; for {set i 0} {$i < $n} {incr i} {lappend parts p$i}; "
        "set long /[join $parts /]",
        "string length [file normalize $long]", {2000, 8000, 32000});

    // Shared by the cases that make, query and list the files. A size found in a later case but
    // not in the first would name a directory that does not exist.
    const std::initializer_list<int> files = {2500, 10000};
    // Each size has its own directory, f2500 or f10000, so a glob sees exactly n files. Closing at
    // once keeps the number of open files at one.
    failures += bench::Scaled(
        interp, "make n empty files", "file mkdir $dir/f$n",
        "for {set i 0} {$i < $n} {incr i} "
        "{close [open $dir/f$n/file$i.txt w]}",
        files);
    failures += bench::Scaled(
        interp, "file exists over n files", "",
        "for {set i 0} {$i < $n} {incr i} {file exists $dir/f$n/file$i.txt}",
        files);
    failures += bench::Scaled(
        interp, "file stat over n files", "",
        "for {set i 0} {$i < $n} {incr i} {file stat $dir/f$n/file$i.txt st}",
        files);
    failures += bench::Scaled(
        interp, "file size/mtime/isfile over n files", "",
        "for {set i 0} {$i < $n} {incr i} {set f $dir/f$n/file$i.txt; "
        "file size $f; file mtime $f; file isfile $f}",
        files);
    failures += bench::Scaled(interp, "glob * over n files", "",
                              "llength [glob -directory $dir/f$n *]", files);
    failures += bench::Scaled(interp, "glob *.txt path over n files", "",
                              "llength [glob $dir/f$n/*.txt]", files);
    // The number of matches is 1111 at both sizes (file1, then 10, 100 and 1000 longer names),
    // while the directory grows fourfold. The figure therefore shows the cost of names that are
    // read and rejected.
    failures += bench::Scaled(interp, "glob file1* over n files", "",
                              "llength [glob $dir/f$n/file1*]", files);
    failures += bench::Scaled(interp, "glob -tails -types f over n files", "",
                              "llength [glob -tails -types f -directory "
                              "$dir/f$n *]",
                              files);

    // The \n becomes a newline when the script sets line, so a line has 67 bytes: 6 for the
    // command and its spaces, 60 letters and the newline. For n = 1000000 the file has 14705 of
    // them.
    failures += bench::Scaled(
        interp, "source a script of n bytes",
        "set f [open $dir/script.zol w]; "
        "set line \"set x [string repeat a 60]\\n\"; "
        "puts -nonewline $f [string repeat $line [expr {$n / 68}]]; close $f",
        "source $dir/script.zol", {1000000, 4000000, 10000000});
    // The repeated text is 4 bytes long, so n / 4 copies fill the braces with n bytes; the command
    // around them adds 8. The parser meets one huge word instead of many short lines.
    failures += bench::Scaled(
        interp, "source a script of one n-byte command",
        "set f [open $dir/one.zol w]; "
        "puts -nonewline $f \"set x {[string repeat {a b } [expr {$n / 4}]]}\"; "
        "close $f",
        "source $dir/one.zol", {1000000, 4000000, 10000000});

    // A row is 1023 letters and a newline, 1024 bytes in all, and binary translation writes it
    // unchanged. The division rounds down: n = 5000000 gives 4882 rows, or 4999168 bytes.
    const char *bigFile =
        "set f [open $dir/big w]; fconfigure $f -translation binary; "
        "puts -nonewline $f [string repeat [string repeat x 1023]\\n "
        "[expr {$n / 1024}]]; close $f";
    failures += bench::Scaled(
        interp, "fcopy n bytes between files", bigFile,
        "set in [open $dir/big r]; set out [open $dir/copy w]; "
        "fconfigure $in -translation binary; "
        "fconfigure $out -translation binary; "
        "fcopy $in $out; close $in; close $out",
        {5000000, 20000000, 50000000});
    // Same copy with the channels left at their default settings, to be compared with the binary
    // case above.
    failures += bench::Scaled(
        interp, "fcopy n bytes, default translation", bigFile,
        "set in [open $dir/big r]; set out [open $dir/copy w]; "
        "fcopy $in $out; close $in; close $out",
        {5000000, 20000000, 50000000});
    // The callback writes done, and that write ends vwait. The closes must come after it, since
    // the copy still uses both channels until then.
    failures += bench::Scaled(
        interp, "fcopy n bytes in the background", bigFile,
        "set in [open $dir/big r]; set out [open $dir/copy w]; "
        "fconfigure $in -translation binary; "
        "fconfigure $out -translation binary; "
        "fcopy $in $out -command {set done}; vwait done; "
        "close $in; close $out",
        {5000000, 20000000, 50000000});
    failures += bench::Scaled(
        interp, "read n bytes of a file whole", bigFile,
        "set in [open $dir/big r]; fconfigure $in -translation binary; "
        "string length [read $in]; close $in",
        {5000000, 20000000, 50000000});

    // Must run before the interpreter goes, and after the last case that reads the files; -force
    // is needed because the directory is not empty.
    failures += bench::Eval(interp, "file delete -force $dir");
    Zol_DeleteInterp(interp);
    return failures != 0;
}
