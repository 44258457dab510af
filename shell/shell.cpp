/*
 * shell.cpp --
 *
 *	The shell's main routine: one interpreter, the start-up variables,
 *	then either a script file evaluated as a whole or a loop that reads
 *	commands from standard input, prompting on a terminal, gathering the
 *	lines of an incomplete command, and printing errors (always) and
 *	non-empty results (on a terminal).  Every road ends the process
 *	through the exit command, or through finalisation directly.
 *
 *	The loop reads with a blocking read and services no events; events
 *	run only inside commands that wait for them, or while a main-loop
 *	procedure installed by an extension runs, during which standard input
 *	is read by ShellStdinHandler instead.
 */

#include "shell/shell.h"

#include <unistd.h>

#include <cstdio>

#include "core/number.h"
#include "core/parse.h"
#include "core/startup.h"

namespace {
/* What ShellStdinHandler works on while the main-loop procedure runs. */
struct ShellStdinState {
    Zol_Channel input; /* standard input, or NULL when there is none */
    int tty;           /* zol_interactive while the record lives */
    Zol_Obj *command;  /* the command being gathered; one reference */
    int prompt;        /* prompt due: 0 none, 1 first line, 2 continuation */
    Zol_Interp *interp;
};
}  // namespace

/* The script evaluated in place of the loop, one reference held. */
static Zol_Obj *startupScriptPath = NULL;
static Zol_MainLoopProc *mainLoopHook = NULL;

static void ShellPrompt(Zol_Interp *interp, int *promptPtr);

/*
 * ------------------------------------------------------------------------
 * The start-up script path and the main-loop hook.
 * ------------------------------------------------------------------------
 */

void ZolSetStartupScriptPath(Zol_Obj *path)
{
    if (path != NULL) {
        Zol_IncrRefCount(path);
    }
    if (startupScriptPath != NULL) {
        Zol_DecrRefCount(startupScriptPath);
    }
    startupScriptPath = path;
}

Zol_Obj *ZolGetStartupScriptPath(void)
{
    return startupScriptPath;
}

void ZolSetStartupScriptName(const char *name)
{
    ZolSetStartupScriptPath(Zol_NewStringObj(name, -1));
}

const char *ZolGetStartupScriptName(void)
{
    return startupScriptPath != NULL ? Zol_GetObjString(startupScriptPath)
                                     : NULL;
}

void Zol_SetMainLoop(Zol_MainLoopProc *proc)
{
    mainLoopHook = proc;
}

/*
 * ------------------------------------------------------------------------
 * Helpers.
 * ------------------------------------------------------------------------
 */

/* Sets a global variable to a copy of `length` bytes of text. */
static void SetGlobal(Zol_Interp *interp, const char *name, const char *text,
                      int length)
{
    Zol_Obj *value = Zol_NewStringObj(text, length);
    Zol_IncrRefCount(value);
    (void)Zol_SetVarValue(interp, name, NULL, value, ZOL_GLOBAL_ONLY);
    Zol_DecrRefCount(value);
}

/* Ties zol_interactive to the flag at `flag`, so that a script setting
 * the variable switches prompting and the echo of results. */
static void LinkInteractive(Zol_Interp *interp, int *flag)
{
    if (Zol_CreateLinkedVar(interp, "zol_interactive", flag,
                            ZOL_LINK_BOOLEAN) != ZOL_OK) {
        Zol_ResetResult(interp);
    }
}

static void UnlinkInteractive(Zol_Interp *interp)
{
    Zol_DeleteLinkedVar(interp, "zol_interactive");
}

/*
 * Registers `proc` with the record as the watcher of `chan` for the
 * events in `mask` (0: registered but deaf, so that it is not entered
 * again while the command it read runs), or removes it.
 */
static void WatchInput(Zol_Channel chan, int mask, Zol_ChannelProc *proc,
                       ShellStdinState *state)
{
    Zol_AddChannelWatcher(chan, mask, proc, state);
}

static void UnwatchInput(Zol_Channel chan, Zol_ChannelProc *proc,
                         ShellStdinState *state)
{
    Zol_RemoveChannelWatcher(chan, proc, state);
}

/* Replaces *commandPtr by an unshared duplicate when it is shared: the
 * next line is appended to it in place. */
static void UnshareCommand(Zol_Obj **commandPtr)
{
    if (Zol_IsShared(*commandPtr)) {
        Zol_Obj *copy = Zol_CopyObj(*commandPtr);
        Zol_IncrRefCount(copy);
        Zol_DecrRefCount(*commandPtr);
        *commandPtr = copy;
    }
}

/* Writes a value and a newline to a channel, when there is one. */
static void WriteLine(Zol_Channel chan, Zol_Obj *value)
{
    if (chan != NULL) {
        (void)Zol_WriteFromObj(chan, value);
        (void)Zol_Write(chan, "\n", 1);
    }
}

/*
 * Prints the outcome of a command: the message of an error to standard
 * error, and on a terminal a non-empty result to standard output.
 */
static void ReportOutcome(Zol_Interp *interp, int code, int tty)
{
    if (code != ZOL_OK) {
        WriteLine(Zol_FetchStdChannel(ZOL_STDERR), Zol_GetObjResult(interp));
    } else if (tty) {
        Zol_Obj *result = Zol_GetObjResult(interp);
        Zol_IncrRefCount(result);
        int length;
        (void)Zol_GetStringFromObj(result, &length);
        if (length > 0) {
            WriteLine(Zol_FetchStdChannel(ZOL_STDOUT), result);
        }
        Zol_DecrRefCount(result);
    }
}

/*
 * ------------------------------------------------------------------------
 * The prompt.
 * ------------------------------------------------------------------------
 */

/*
 * Prints the prompt that is due: the script in zol_prompt1 (first line)
 * or zol_prompt2 (continuation) when set, else "% " for a first line and
 * nothing for a continuation.  A failing prompt script is reported and
 * the default prompt printed.
 */
static void ShellPrompt(Zol_Interp *interp, int *promptPtr)
{
    if (*promptPtr == 0) {
        return;
    }
    Zol_Obj *script =
        Zol_GetVarValue(interp, *promptPtr == 2 ? "zol_prompt2" : "zol_prompt1",
                        NULL, ZOL_GLOBAL_ONLY);
    if (Zol_InterpDeleted(interp)) {
        return;
    }
    int printed = 0;
    if (script != NULL) {
        /* The script may change its own variable while it runs. */
        Zol_IncrRefCount(script);
        int code = Zol_EvalObjWithFlags(interp, script, ZOL_EVAL_GLOBAL);
        Zol_DecrRefCount(script);
        if (code == ZOL_OK) {
            printed = 1;
        } else {
            Zol_AddErrorInfo(interp, "\n    (script that generates prompt)");
            WriteLine(Zol_FetchStdChannel(ZOL_STDERR),
                      Zol_GetObjResult(interp));
        }
    }
    Zol_Channel outChannel = Zol_FetchStdChannel(ZOL_STDOUT);
    if (!printed && *promptPtr == 1 && outChannel != NULL) {
        (void)Zol_Write(outChannel, "% ", 2);
    }
    if (outChannel != NULL) {
        (void)Zol_FlushOutput(outChannel);
    }
    *promptPtr = 0;
}

/*
 * ------------------------------------------------------------------------
 * Standard input while a main-loop procedure runs.
 * ------------------------------------------------------------------------
 */

static void ShellStdinHandler(Zol_ClientData clientData, int mask)
{
    (void)mask;
    ShellStdinState *state = static_cast<ShellStdinState *>(clientData);
    Zol_Interp *interp = state->interp;

    UnshareCommand(&state->command);
    int count = Zol_ReadLineIntoObj(state->input, state->command);
    if (count < 0) {
        if (Zol_ChannelBlocked(state->input)) {
            return;
        }
        if (state->tty) {
            Zol_FinalizeAndExit(0);
        }
        UnwatchInput(state->input, ShellStdinHandler, state);
        return;
    }
    UnshareCommand(&state->command);
    Zol_AppendToObj(state->command, "\n", 1);
    if (!ZolObjCommandComplete(state->command)) {
        state->prompt = 2;
    } else {
        state->prompt = 1;
        /* Deaf while the command runs: it is not entered again for the
         * same channel. */
        WatchInput(state->input, 0, ShellStdinHandler, state);
        int code = Zol_RecordAndEvalObj(interp, state->command,
                                        ZOL_EVAL_GLOBAL);
        state->input = Zol_FetchStdChannel(ZOL_STDIN);
        Zol_DecrRefCount(state->command);
        state->command = Zol_NewObj();
        Zol_IncrRefCount(state->command);
        if (state->input != NULL) {
            WatchInput(state->input, ZOL_READABLE, ShellStdinHandler, state);
        }
        ReportOutcome(interp, code, state->tty);
    }
    if (state->tty && state->input != NULL) {
        ShellPrompt(interp, &state->prompt);
        state->input = Zol_FetchStdChannel(ZOL_STDIN);
    }
}

/*
 * Hands over to the installed main-loop procedure after a command: while
 * it runs, standard input is read by ShellStdinHandler from a record that
 * takes over the command being gathered, the prompt state and the tty
 * flag (zol_interactive follows it); when it returns they come back.
 */
static void HandOverToMainLoop(Zol_Interp *interp, int *ttyPtr,
                               Zol_Obj **commandPtr, int *promptPtr,
                               Zol_Channel *inputPtr)
{
    ShellStdinState *state = NULL;
    if (*inputPtr != NULL) {
        if (*ttyPtr) {
            ShellPrompt(interp, promptPtr);
        }
        state = static_cast<ShellStdinState *>(
            Zol_AllocMemory(sizeof(ShellStdinState)));
        state->input = *inputPtr;
        state->tty = *ttyPtr;
        state->command = *commandPtr;
        state->prompt = *promptPtr;
        state->interp = interp;
        UnlinkInteractive(interp);
        LinkInteractive(interp, &state->tty);
        WatchInput(state->input, ZOL_READABLE, ShellStdinHandler, state);
    }

    mainLoopHook();
    mainLoopHook = NULL;

    if (state != NULL) {
        *ttyPtr = state->tty;
        UnlinkInteractive(interp);
        LinkInteractive(interp, ttyPtr);
        *promptPtr = state->prompt;
        *commandPtr = state->command;
        if (state->input != NULL) {
            UnwatchInput(state->input, ShellStdinHandler, state);
        }
        Zol_FreeMemory(state);
    }
    *inputPtr = Zol_FetchStdChannel(ZOL_STDIN);
}

/*
 * ------------------------------------------------------------------------
 * The main routine.
 * ------------------------------------------------------------------------
 */

void ZolShellMain(int argc, char **argv, Zol_AppInitProc *appInit)
{
    /* A program may be started with no arguments at all, not even its
     * own name: it then goes by "zolsh". */
    static char defaultName[] = "zolsh";
    static char *defaultArgv[] = {defaultName, NULL};
    if (argc < 1 || argv == NULL || argv[0] == NULL) {
        argc = 1;
        argv = defaultArgv;
    }

    Zol_RecordExecutableName(argv[0]);
    Zol_Interp *interp = Zol_CreateInterp();

    /* A first argument that does not begin with "-" names the script; it
     * then takes the place of the program's name. */
    if (ZolGetStartupScriptPath() == NULL && argc > 1 && argv[1][0] != '-') {
        ZolSetStartupScriptName(argv[1]);
        argc--;
        argv++;
    }

    char *joined = Zol_JoinAsList(argc - 1, argv + 1);
    Zol_DynString text;
    Zol_ConvertFromEncoding(NULL, joined, -1, &text);
    SetGlobal(interp, "argv", text.text, text.length);
    Zol_DynStringFree(&text);
    Zol_FreeMemory(joined);

    Zol_DynString programName;
    if (ZolGetStartupScriptPath() != NULL) {
        Zol_ConvertFromEncoding(NULL, ZolGetStartupScriptName(), -1,
                                &programName);
        ZolSetStartupScriptName(programName.text);
    } else {
        Zol_ConvertFromEncoding(NULL, argv[0], -1, &programName);
    }

    char count[16];
    int countLength = ZolIntToDecimal(count, argc - 1);
    SetGlobal(interp, "argc", count, countLength);
    SetGlobal(interp, "argv0", programName.text, programName.length);

    int tty = isatty(0);
    SetGlobal(interp, "zol_interactive",
              ZolGetStartupScriptPath() == NULL && tty ? "1" : "0", 1);

    Zol_Retain(interp);
    int exitCode = 0;
    Zol_Obj *command = NULL;

    if (appInit(interp) != ZOL_OK) {
        Zol_Channel errChannel = Zol_FetchStdChannel(ZOL_STDERR);
        if (errChannel != NULL) {
            (void)Zol_Write(errChannel,
                            "application-specific initialization failed: ",
                            -1);
            WriteLine(errChannel, Zol_GetObjResult(interp));
        }
    }

    if (Zol_InterpDeleted(interp)) {
        Zol_DynStringFree(&programName);
    } else if (ZolGetStartupScriptPath() != NULL) {
        Zol_DynStringFree(&programName);
        int code = Zol_SourcePath(interp, ZolGetStartupScriptPath());
        if (code != ZOL_OK) {
            Zol_Channel errChannel = Zol_FetchStdChannel(ZOL_STDERR);
            if (errChannel != NULL) {
                /* errorInfo holds at least the message. */
                Zol_AddErrorInfo(interp, "");
                Zol_Obj *info = Zol_GetVarValue(interp, "errorInfo", NULL,
                                                ZOL_GLOBAL_ONLY);
                if (info != NULL) {
                    Zol_IncrRefCount(info);
                    WriteLine(errChannel, info);
                    Zol_DecrRefCount(info);
                } else {
                    WriteLine(errChannel, Zol_GetObjResult(interp));
                }
            }
            exitCode = 1;
        }
    } else {
        Zol_DynStringFree(&programName);
        Zol_SourceRcFile(interp);

        command = Zol_NewObj();
        Zol_IncrRefCount(command);
        int prompt = 1;
        LinkInteractive(interp, &tty);
        Zol_Channel inChannel = Zol_FetchStdChannel(ZOL_STDIN);
        (void)Zol_FetchStdChannel(ZOL_STDOUT);

        while (inChannel != NULL && !Zol_InterpDeleted(interp)) {
            if (tty) {
                ShellPrompt(interp, &prompt);
                if (Zol_InterpDeleted(interp)) {
                    break;
                }
                inChannel = Zol_FetchStdChannel(ZOL_STDIN);
                if (inChannel == NULL) {
                    break;
                }
            }
            UnshareCommand(&command);
            int length = Zol_ReadLineIntoObj(inChannel, command);
            if (length < 0) {
                if (Zol_ChannelBlocked(inChannel)) {
                    continue;
                }
                /* End of input, or an error reading it. */
                break;
            }
            UnshareCommand(&command);
            Zol_AppendToObj(command, "\n", 1);
            if (!ZolObjCommandComplete(command)) {
                prompt = 2;
                continue;
            }

            prompt = 1;
            int code = Zol_RecordAndEvalObj(interp, command, ZOL_EVAL_GLOBAL);
            /* The command may have closed or replaced the standard
             * channels. */
            inChannel = Zol_FetchStdChannel(ZOL_STDIN);
            (void)Zol_FetchStdChannel(ZOL_STDOUT);
            (void)Zol_FetchStdChannel(ZOL_STDERR);
            Zol_DecrRefCount(command);
            command = Zol_NewObj();
            Zol_IncrRefCount(command);
            ReportOutcome(interp, code, tty);

            if (mainLoopHook != NULL) {
                HandOverToMainLoop(interp, &tty, &command, &prompt,
                                   &inChannel);
            }
        }
    }

    /* The end: a main-loop procedure still installed runs once; then the
     * exit command ends the process. */
    if (exitCode == 0 && mainLoopHook != NULL) {
        mainLoopHook();
        mainLoopHook = NULL;
    }
    if (command != NULL) {
        Zol_DecrRefCount(command);
    }
    if (!Zol_InterpDeleted(interp)) {
        char script[32];
        std::snprintf(script, sizeof(script), "exit %d", exitCode);
        (void)Zol_Eval(interp, script);
        /* Only a redefined exit comes back. */
        if (!Zol_InterpDeleted(interp)) {
            Zol_DeleteInterp(interp);
        }
    }
    Zol_Release(interp);
    Zol_FinalizeAndExit(exitCode);
}
