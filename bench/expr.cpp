// Expressions on their hot paths: cached expression bytecode evaluated over
// and over (integer arithmetic on variables, floating-point arithmetic with
// a math function, comparisons joined by &&), and compiling long operator
// chains, whose cost per operator should stay flat as they grow.

#include <chrono>
#include <cstdio>
#include <string>

#include "core/interp.h"
#include "core/zol.h"

namespace {

// Evaluates expressions through Zol_ExprObj in two ways. Text makes a counted value and Evaluate
// runs it, drops the result and reports failure as 0 or 1. The first loop in main warms a value
// once and then times repeated evaluations of it; the second times the single first evaluation of
// ever longer sums, so that compiling is included.
double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                         start)
        .count();
}

// The reference taken here keeps the value alive across evaluations; the caller drops it when
// done.
Zol_Obj *Text(const std::string &text)
{
    Zol_Obj *value = Zol_NewStringObj(text.data(), static_cast<int>(text.size()));
    Zol_IncrRefCount(value);
    return value;
}

// On success the result arrives with a reference that must be dropped here, or two million loops
// would leak as many values. On failure result is left untouched.
int Evaluate(Zol_Interp *interp, Zol_Obj *expr)
{
    Zol_Obj *result = NULL;
    int code = Zol_ExprObj(interp, expr, &result);
    if (code == ZOL_OK) {
        Zol_DecrRefCount(result);
    }
    return code != ZOL_OK;
}

}  // namespace

int main()
{
    Zol_Interp *interp = Zol_CreateInterp();
    // These values make all three comparisons below true (12345 > -77, -77 != 0, 12345 <= 100000),
    // so && never stops early and the whole chain is measured.
    Zol_SetVarValue(interp, "i", NULL, Zol_NewIntObj(12345), 0);
    Zol_SetVarValue(interp, "j", NULL, Zol_NewIntObj(-77), 0);
    Zol_SetVarValue(interp, "x", NULL, Zol_NewDoubleObj(2.5), 0);
    Zol_SetVarValue(interp, "y", NULL, Zol_NewDoubleObj(16.0), 0);
    int failures = 0;

    struct Run {
        const char *what;
        const char *expr;
    };
    // The lone literal does almost no work of its own and so shows the fixed cost of one
    // evaluation.
    const Run runs[] = {
        {"integer arithmetic", "$i * 3 + 7 - $j / 2 % 5"},
        {"float arithmetic", "$x * 1.5 + sqrt($y) - $x / 3.0"},
        {"comparisons and &&", "$i > $j && $j != 0 && $i <= 100000"},
        {"lone literal", "12"},
    };
    for (const Run &run : runs) {
        const int loops = 2000000;
        Zol_Obj *expr = Text(run.expr);
        // Compiles outside the timed region.
        failures += Evaluate(interp, expr);
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < loops; i++) {
            failures += Evaluate(interp, expr);
        }
        double seconds = Seconds(start);
        std::printf("%-22s %.3f s, %.1f ns per evaluation\n", run.what,
                    seconds, seconds * 1e9 / loops);
        Zol_DecrRefCount(expr);
    }

    for (int terms : {10000, 40000, 160000}) {
        std::string text = "1";
        // Starts at 1 because the text already holds the first term: terms = 3 gives 1+1+1, and
        // 10000 terms have 9999 operators.
        for (int i = 1; i < terms; i++) {
            text += "+1";
        }
        // A new value for each length means nothing compiled earlier can be reused.
        Zol_Obj *expr = Text(text);
        auto start = std::chrono::steady_clock::now();
        failures += Evaluate(interp, expr);
        double seconds = Seconds(start);
        std::printf("compile and run %6d terms: %.3f s, %.0f ns per term\n",
                    terms, seconds, seconds * 1e9 / terms);
        Zol_DecrRefCount(expr);
    }

    Zol_DeleteInterp(interp);
    if (failures != 0) {
        std::printf("%d evaluations failed\n", failures);
        return 1;
    }
    return 0;
}
