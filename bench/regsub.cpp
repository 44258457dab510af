// regsub -all over a 10 MB text, and regexp over 100,000 lines, through the
// commands (compile once, cached in the pattern's value).

#include <chrono>
#include <cstdio>
#include <string>

#include "core/zol.h"

// Times a chain of scripts that share the variables of one interpreter: the regsub run needs text,
// and the regexp run needs lines, from the script just before it. Errors are printed in place of a
// result and do not stop the later runs.
static void Run(Zol_Interp *interp, const char *label, const char *script)
{
    Zol_Obj *value = Zol_NewStringObj(script, -1);
    Zol_IncrRefCount(value);
    auto start = std::chrono::steady_clock::now();
    int code = Zol_EvalObjWithFlags(interp, value, 0);
    double seconds = std::chrono::duration<double>(
                         std::chrono::steady_clock::now() - start)
                         .count();
    Zol_DecrRefCount(value);
    std::printf("%-40s %8.3f s  -> %.40s%s\n", label, seconds,
                code == ZOL_OK ? "" : "error: ", Zol_GetStringResult(interp));
}

int main()
{
    Zol_Interp *interp = Zol_CreateInterp();
    // The unit is 32 characters with one run of digits, so 312,500 copies make 10,000,000
    // characters and 312,500 replacements for the next script.
    Run(interp, "make a 10 MB text",
        "set text [string repeat {the quick brown fox 12345 jumps } 312500];"
        " string length $text");
    Run(interp, "regsub -all over 10 MB",
        "regsub -all {[0-9]+} $text N result");
    Run(interp, "make 100,000 lines",
        "set lines {}; for {set i 0} {$i < 100000} {incr i} "
        "{lappend lines \"user$i@host$i.example.org id=$i\"}; llength $lines");
    Run(interp, "regexp over 100,000 lines",
        "set n 0; foreach l $lines {if {[regexp "
        "{^([a-z]+)([0-9]+)@([a-z0-9.]+) id=([0-9]+)$} $l -> a b c d]} "
        "{incr n}}; set n");
    for (int size : {1000, 10000, 100000}) {
        std::string script = "set s [string repeat a " +
                             std::to_string(size) + "]; regexp {(a*)*b} $s";
        // The temporary label string lives until the end of this full expression, so its c_str()
        // stays valid throughout Run.
        Run(interp, ("(a*)*b against " + std::to_string(size) + " a").c_str(),
            script.c_str());
    }
    Zol_DeleteInterp(interp);
    return 0;
}
