/*
 * shell.h --
 *
 *	The shell program's main routine, the start-up script path and the
 *	main-loop hook.
 */

#ifndef ZOL_SHELL_H
#define ZOL_SHELL_H

#include "core/zol.h"

/* Prepares an interpreter for the shell: answers 0 on success. */
typedef int(Zol_AppInitProc)(Zol_Interp *interp);
/* A procedure that runs an event loop of its own; no arguments. */
typedef void(Zol_MainLoopProc)(void);

/*
 * Runs the whole program: creates the interpreter, sets argv, argc,
 * argv0 and zol_interactive, calls `appInit`, then evaluates the script
 * named by the first argument (when it does not begin with "-") or reads
 * commands from standard input.  Ends the process; never returns.
 */
ZOL_API void ZolShellMain(int argc, char **argv, Zol_AppInitProc *appInit)
    __attribute__((noreturn));

/* Installs (or, with NULL, removes) the procedure the shell hands over
 * to after the current command; it is called once per installation. */
ZOL_API void Zol_SetMainLoop(Zol_MainLoopProc *proc);

/* The script the shell evaluates in place of reading standard input: a
 * path value (one reference is taken, the previous one released), or
 * NULL for none. */
ZOL_INTERNAL void ZolSetStartupScriptPath(Zol_Obj *path);
ZOL_INTERNAL Zol_Obj *ZolGetStartupScriptPath(void);
ZOL_INTERNAL void ZolSetStartupScriptName(const char *name);
ZOL_INTERNAL const char *ZolGetStartupScriptName(void);

#endif
