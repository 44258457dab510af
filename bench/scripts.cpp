// Script-level timings: a recursive procedure, a counting loop and a loop
// of float arithmetic, each run through the compiler and the engine.

#include <chrono>
#include <cstdio>

#include "core/zol.h"

// Runs each script once in a shared interpreter, timing the whole evaluation of a fresh script
// value, first-time work included. The fib procedure must be defined before the run that calls it.
// Run also returns the seconds, which main does not use.
static double Run(Zol_Interp *interp, const char *label, const char *script)
{
    Zol_Obj *value = Zol_NewStringObj(script, -1);
    Zol_IncrRefCount(value);
    auto start = std::chrono::steady_clock::now();
    int code = Zol_EvalObjWithFlags(interp, value, 0);
    double seconds = std::chrono::duration<double>(
                         std::chrono::steady_clock::now() - start)
                         .count();
    Zol_DecrRefCount(value);
    std::printf("%-28s %8.3f s  -> %s%s\n", label, seconds,
                code == ZOL_OK ? "" : "error: ",
                Zol_GetStringResult(interp));
    return seconds;
}

int main()
{
    Zol_Interp *interp = Zol_CreateInterp();
    Run(interp, "define fib",
        "proc fib {n} {if {$n < 2} {return $n}; "
        "expr {[fib [expr {$n - 1}]] + [fib [expr {$n - 2}]]}}");
    // A call with n below 2 counts as one, any other as 1 + calls(n-1) + calls(n-2); that sums to
    // 2 * fib(26) - 1 = 2 * 121393 - 1 = 242785.
    Run(interp, "fib 25 (242785 calls)", "fib 25");
    Run(interp, "count to 1,000,000",
        "set i 0; while {$i < 1000000} {incr i}; set i");
    Run(interp, "1,000,000 float steps",
        "set x 0.0; for {set i 0} {$i < 1000000} {incr i} "
        "{set x [expr {$x * 0.5 + sqrt($i)}]}; set x");
    Zol_DeleteInterp(interp);
    return 0;
}
