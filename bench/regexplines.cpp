// A moderately complex pattern with four groups matched against 100,000
// lines through the regexp command (compiled once, cached in its value).

#include <chrono>
#include <cstdio>

#include "core/zol.h"

// Evaluates two scripts in one interpreter and prints the time and result of each. The first
// leaves its list in the variable lines, which the second reads, so their order matters. A script
// error shows up only in the printed line; the exit status stays 0.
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
    Run(interp, "make 100,000 lines",
        "set lines {}; for {set i 0} {$i < 100000} {incr i} "
        "{lappend lines \"user$i@host$i.example.org id=$i\"}; llength $lines");
    // Every generated line fits the pattern, so n should come out as 100000; a smaller count means
    // failed matches.
    Run(interp, "regexp over 100,000 lines",
        "set n 0; foreach l $lines {if {[regexp "
        "{^([a-z]+)([0-9]+)@([a-z0-9.]+) id=([0-9]+)$} $l -> a b c d]} "
        "{incr n}}; set n");
    Zol_DeleteInterp(interp);
    return 0;
}
