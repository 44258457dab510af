// Timings of the regexp and regsub commands through the interpreter.
//
// 1. regsub -all with sub-match substitutions over a 10 MB text, and the
//    plain-text path over the same text.
// 2. A loop that matches the same pattern a million times: the pattern is
//    compiled once (kept in the value and in the cache).
// 3. The pathological (a*)*b against 30, 30,000 and 300,000 "a"s: the
//    times must grow linearly.

#include <chrono>
#include <cstdio>
#include <string>

#include "core/zol.h"

namespace {

double Now()
{
    return std::chrono::duration<double>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Time(Zol_Interp *interp, const char *label, const std::string &script)
{
    double start = Now();
    int code = Zol_EvalScript(interp, script.c_str(), -1, 0);
    double elapsed = Now() - start;
    std::printf("%-44s %8.3f s  -> %.40s%s\n", label, elapsed,
                Zol_GetStringResult(interp), code == ZOL_OK ? "" : " (error)");
}

}  // namespace

int main()
{
    Zol_Interp *interp = Zol_CreateInterp();
    Zol_EvalScript(interp,
                   "set text [string repeat {key=value; other=thing\n} "
                   "[expr {10000000 / 27}]]",
                   -1, 0);
    Time(interp, "regsub -all {(\\w+)=(\\w+)} over 10 MB",
         "regsub -all {(\\w+)=(\\w+)} $text {\\2:\\1} out");
    Time(interp, "regsub -all (plain text) over 10 MB",
         "regsub -all value $text VALUE out");
    Time(interp, "regexp -all over 10 MB", "regexp -all {o\\w+} $text");
    Time(interp, "1,000,000 matches of one pattern",
         "set n 0; for {set i 0} {$i < 1000000} {incr i} "
         "{ if {[regexp {^k(e)y} key m s]} {incr n} }; set n");
    for (int count : {30, 30000, 300000}) {
        std::string label = "(a*)*b against " + std::to_string(count) + " a";
        Time(interp, label.c_str(),
             "regexp {(a*)*b} [string repeat a " + std::to_string(count) +
                 "]");
    }
    Zol_DeleteInterp(interp);
    return 0;
}
