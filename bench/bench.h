// Shared helpers of the script-level benchmarks: each case is a setup
// script and a timed body, both run with the variable n set to the size;
// the time per element is printed for growing sizes, so that a cost that
// grows faster than the input shows as a rising figure.

#ifndef ZOL_BENCH_BENCH_H
#define ZOL_BENCH_BENCH_H

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "core/zol.h"

namespace bench {

inline int Eval(Zol_Interp *interp, const std::string &script)
{
    Zol_Obj *value = Zol_NewStringObj(script.data(),
                                      static_cast<int>(script.size()));
    Zol_IncrRefCount(value);
    int code = Zol_GlobalEvalObj(interp, value);
    Zol_DecrRefCount(value);
    if (code != ZOL_OK) {
        std::printf("  error: %s\n", Zol_GetStringResult(interp));
    }
    return code;
}

// Runs setup then body for every size in sizes; prints the body's time in
// total and per element (n).
inline int Scaled(Zol_Interp *interp, const char *label, const char *setup,
                  const char *body, std::initializer_list<int> sizes)
{
    int failures = 0;
    for (int n : sizes) {
        Zol_SetVarValue(interp, "n", NULL, Zol_NewIntObj(n), ZOL_GLOBAL_ONLY);
        failures += Eval(interp, setup) != ZOL_OK;
        auto start = std::chrono::steady_clock::now();
        failures += Eval(interp, body) != ZOL_OK;
        double seconds = std::chrono::duration<double>(
                             std::chrono::steady_clock::now() - start)
                             .count();
        std::printf("%-40s n=%-8d %8.3f s %10.1f ns/elem\n", label, n,
                    seconds, seconds * 1e9 / n);
        std::fflush(stdout);
    }
    return failures;
}

// An interpreter with the script library, as the shell has it.
inline Zol_Interp *MakeInterp()
{
    setenv("ZOL_LIBRARY", ZOL_LIBRARY_DIR, 1);
    Zol_Interp *interp = Zol_CreateInterp();
    Zol_SetVarValue(interp, "zol_library", NULL,
                    Zol_NewStringObj(ZOL_LIBRARY_DIR, -1), ZOL_GLOBAL_ONLY);
    if (Zol_Init(interp) != ZOL_OK) {
        std::printf("init: %s\n", Zol_GetStringResult(interp));
    }
    return interp;
}

}  // namespace bench

#endif
