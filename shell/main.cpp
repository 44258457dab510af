/*
 * main.cpp --
 *
 *	The zolsh program: the shell's main routine with the standard
 *	initialisation of its interpreter.
 */

#include "shell/shell.h"

/*
 * Initialises the shell's interpreter: the script library is found and
 * loaded, and on success the start-up file of interactive sessions is
 * named.  Answers 1 when the initialisation failed.
 */
static int ShellAppInit(Zol_Interp *interp)
{
    if (Zol_Init(interp) == ZOL_ERROR) {
        return ZOL_ERROR;
    }
    Zol_Obj *rcFile = Zol_NewStringObj("~/zolsh.rc", -1);
    Zol_IncrRefCount(rcFile);
    (void)Zol_SetVarValue(interp, "zol_rcFileName", NULL, rcFile,
                          ZOL_GLOBAL_ONLY);
    Zol_DecrRefCount(rcFile);
    return ZOL_OK;
}

int main(int argc, char **argv)
{
    ZolShellMain(argc, argv, ShellAppInit);
}
