/*
 * source.cpp --
 *
 *	Evaluating a script file: the file is read whole through a channel
 *	(stopping at a Ctrl-Z) and evaluated command by command without
 *	bytecode.  Also the source and pwd commands.
 */

#include "io/source.h"

#include <cerrno>
#include <cstdio>

#include "core/interp.h"
#include "core/proc.h"
#include "io/fs.h"

/* "couldn't read file "<path>": <message>", errorCode from errno. */
static void CouldNotRead(Zol_Interp *interp, Zol_Obj *path)
{
    const char *message = Zol_SetPosixErrorCode(interp);
    Zol_AppendResult(interp, "couldn't read file \"", Zol_GetObjString(path),
                     "\": ", message, static_cast<char *>(NULL));
}

int Zol_SourcePath(Zol_Interp *interp, Zol_Obj *path)
{
    if (Zol_TranslatedPath(interp, path) == NULL) {
        return ZOL_ERROR;
    }
    Zol_StatBuf info;
    if (Zol_PathStat(path, &info) != 0) {
        int error = errno;
        Zol_ResetResult(interp);
        errno = error;
        CouldNotRead(interp, path);
        return ZOL_ERROR;
    }
    Zol_Channel chan = Zol_PathOpenChannel(interp, path, "r", 0644);
    if (chan == NULL) {
        int error = errno;
        Zol_ResetResult(interp);
        errno = error;
        CouldNotRead(interp, path);
        return ZOL_ERROR;
    }
    /* Reading stops at the first Ctrl-Z. */
    (void)Zol_ConfigureChannel(interp, chan, "-eofchar", "\x1a");

    Zol_Obj *script = Zol_NewObj();
    Zol_IncrRefCount(script);
    if (Zol_ReadIntoObj(chan, script, -1, 0) < 0) {
        (void)Zol_Close(interp, chan);
        int error = errno;
        Zol_ResetResult(interp);
        errno = error;
        CouldNotRead(interp, path);
        Zol_DecrRefCount(script);
        return ZOL_ERROR;
    }
    if (Zol_Close(interp, chan) != ZOL_OK) {
        Zol_DecrRefCount(script);
        return ZOL_ERROR;
    }

    Zol_Obj *savedFile = interp->scriptFile;
    interp->scriptFile = path;
    Zol_IncrRefCount(path);
    int length;
    const char *text = Zol_GetStringFromObj(script, &length);
    int code = Zol_EvalScript(interp, text, length, 0);
    Zol_DecrRefCount(interp->scriptFile);
    interp->scriptFile = savedFile;

    if (code == ZOL_RETURN) {
        /* A return at the top level of the file ends it as it ends a
         * procedure, with the code the return asked for. */
        code = ZolApplyReturnCode(interp);
    }
    if (code == ZOL_ERROR) {
        char line[220];
        std::snprintf(line, sizeof(line), "\n    (file \"%.150s\" line %d)",
                      Zol_GetObjString(path), interp->errorLine);
        Zol_AddErrorInfo(interp, line);
    }
    Zol_DecrRefCount(script);
    return code;
}

int Zol_SourceObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                     Zol_Obj *const objv[])
{
    if (objc != 2) {
        Zol_WrongArgsError(interp, 1, objv, "fileName");
        return ZOL_ERROR;
    }
    return Zol_SourcePath(interp, objv[1]);
}

int Zol_PwdObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                  Zol_Obj *const objv[])
{
    if (objc != 1) {
        Zol_WrongArgsError(interp, 1, objv, NULL);
        return ZOL_ERROR;
    }
    Zol_Obj *cwd = Zol_CurrentDirectory(interp);
    if (cwd == NULL) {
        return ZOL_ERROR;
    }
    Zol_SetObjResult(interp, cwd);
    Zol_DecrRefCount(cwd);
    return ZOL_OK;
}
