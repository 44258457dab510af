// The compiler and the engine on their hot paths: compiling a script of
// many commands (the time per command should stay flat as the script
// grows), and running cached bytecode of invocations, nested
// substitutions and variable reads over and over.

#include <chrono>
#include <cstdio>
#include <string>

#include "compile/compile.h"
#include "core/interp.h"
#include "core/var.h"
#include "core/zol.h"

namespace {

// Times the compiler and then the engine inside one interpreter whose nop command does no work.
// Script repeats a line into one long value; the first loop in main passes such values to
// ZolCompileValue without running them, and the second evaluates one value once untimed, then many
// times under the clock. Failures from both loops add up into the exit status.
double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                         start)
        .count();
}

// Ignores its words and leaves the result alone, so the time measured is that of substitution and
// dispatch.
int NopObjCmd(Zol_ClientData, Zol_Interp *, int, Zol_Obj *const[])
{
    return ZOL_OK;
}

// The value comes back with one reference, which the caller must drop. The newline ends each copy,
// so count copies make count commands.
Zol_Obj *Script(const std::string &piece, int count)
{
    std::string text;
    for (int i = 0; i < count; i++) {
        text += piece;
        text += '\n';
    }
    Zol_Obj *value = Zol_NewStringObj(text.data(), static_cast<int>(text.size()));
    Zol_IncrRefCount(value);
    return value;
}

}  // namespace

int main()
{
    Zol_Interp *interp = Zol_CreateInterp();
    Zol_CreateObjCommand(interp, "nop", NopObjCmd, NULL, NULL);
    Zol_SetVarValue(interp, "v", NULL, Zol_NewStringObj("value", -1), 0);
    int failures = 0;

    for (int count : {10000, 40000, 160000}) {
        // The divisor below is the number of lines, so the nested nop b $v is charged to its line.
        Zol_Obj *script = Script("nop a [nop b $v] \"c$v\" {d e}", count);
        auto start = std::chrono::steady_clock::now();
        failures += ZolCompileValue(interp, script, NULL, NULL) != ZOL_OK;
        double seconds = Seconds(start);
        std::printf("compile %6d commands: %.3f s, %.0f ns per command\n",
                    count, seconds, seconds * 1e9 / count);
        Zol_DecrRefCount(script);
    }

    struct Run {
        const char *what;
        const char *piece;
    };
    const Run runs[] = {
        {"invoke of 3 words", "nop a b"},
        {"nested substitution", "nop [nop a] b"},
        {"variable read and join", "nop x$v$v"},
    };
    for (const Run &run : runs) {
        const int commands = 1000, loops = 2000;
        Zol_Obj *script = Script(run.piece, commands);
        // This untimed run does the compiling; the timed loop then reuses the same value.
        failures += Zol_EvalObj(interp, script, 0) != ZOL_OK;
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < loops; i++) {
            failures += Zol_EvalObj(interp, script, 0) != ZOL_OK;
        }
        double seconds = Seconds(start);
        // 1000 commands times 2000 loops gives a divisor of 2 million; a nested nop is not counted
        // apart.
        std::printf("%-24s %.3f s, %.1f ns per command\n", run.what, seconds,
                    seconds * 1e9 / (static_cast<double>(commands) * loops));
        Zol_DecrRefCount(script);
    }

    Zol_DeleteInterp(interp);
    if (failures != 0) {
        std::printf("%d failures\n", failures);
        return 1;
    }
    return 0;
}
