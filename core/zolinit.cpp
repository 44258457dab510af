/*
 * zolinit.cpp --
 *
 *	Initialising an interpreter for scripts: the optional pre-init
 *	script, the library path published as zol_libPath, and the built-in
 *	script that finds the script library's init.zol and sources it.
 *	Also the reading of the shell's start-up file and the evaluation of a
 *	script file as a whole.
 */

#include "core/startup.h"

#include <pwd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/interp.h"
#include "core/proc.h"
#include "io/init.h"
#include "platform/filechan.h"

/* Evaluated before the built-in script by Zol_Init when set. */
static const char *preInitScript = NULL;

/*
 * The built-in initialisation script.  It defines zolInit unless a
 * procedure of that name already exists (an embedding may bring its own
 * search), then calls it.  zolInit deletes itself first, so it runs once;
 * it tries the directories in order (zol_library alone when it is set,
 * else ZOL_LIBRARY, zolDefaultLibrary and the library path), leaves
 * zol_library at each one tried, and sources the first init.zol found
 * that loads without error.
 */
static const char initScript[] =
    "if {[info procs zolInit] == \"\"} {\n"
    "  proc zolInit {} {\n"
    "    global zol_libPath zol_library errorInfo env zolDefaultLibrary\n"
    "    rename zolInit {}\n"
    "    set errors {}\n"
    "    set dirs {}\n"
    "    if {[info exists zol_library]} {\n"
    "      lappend dirs $zol_library\n"
    "    } else {\n"
    "      if {[info exists env(ZOL_LIBRARY)]} {\n"
    "        lappend dirs $env(ZOL_LIBRARY)\n"
    "      }\n"
    "      catch {\n"
    "        lappend dirs $zolDefaultLibrary\n"
    "        unset zolDefaultLibrary\n"
    "      }\n"
    "      foreach dir $zol_libPath {\n"
    "        lappend dirs $dir\n"
    "      }\n"
    "    }\n"
    "    foreach i $dirs {\n"
    "      set zol_library $i\n"
    "      set zolfile [file join $i init.zol]\n"
    "      if {[file exists $zolfile]} {\n"
    "        if {![catch {uplevel #0 [list source $zolfile]} msg]} {\n"
    "          return\n"
    "        }\n"
    "        append errors \"$zolfile: $msg\\n$errorInfo\\n\"\n"
    "      }\n"
    "    }\n"
    "    set msg \"Can't find a usable init.zol in the following "
    "directories: \\n\"\n"
    "    append msg \"    $dirs\\n\\n\"\n"
    "    append msg \"$errors\\n\\n\"\n"
    "    append msg \"This probably means that Zol wasn't installed "
    "properly.\\n\"\n"
    "    error $msg\n"
    "  }\n"
    "}\n"
    "zolInit\n";

const char *ZolSetPreInitScript(const char *script)
{
    const char *previous = preInitScript;
    preInitScript = script;
    return previous;
}

int Zol_Init(Zol_Interp *interp)
{
    if (preInitScript != NULL) {
        if (Zol_Eval(interp, preInitScript) == ZOL_ERROR) {
            return ZOL_ERROR;
        }
    }
    Zol_Obj *path = ZolFetchLibraryPath();
    if (path == NULL) {
        path = Zol_NewObj();
    }
    Zol_IncrRefCount(path);
    (void)Zol_SetVarValue(interp, "zol_libPath", NULL, path, ZOL_GLOBAL_ONLY);
    Zol_DecrRefCount(path);
    return Zol_Eval(interp, initScript);
}

/*
 * ------------------------------------------------------------------------
 * Script files.
 * ------------------------------------------------------------------------
 */

/*
 * The native name (system encoding) of a file name: a leading "~" (the
 * home directory from HOME) or "~user" (that user's home directory) is
 * expanded.  Answers 0, with a message in the interpreter's result when
 * one is given, when the name cannot be expanded.
 */
static int NativeFileName(Zol_Interp *interp, const char *name,
                          Zol_DynString *native)
{
    Zol_DynStringInit(native);
    if (name[0] != '~') {
        Zol_DynString external;
        Zol_ConvertToEncoding(NULL, name, -1, &external);
        Zol_DynStringAppend(native, external.text, external.length);
        Zol_DynStringFree(&external);
        return 1;
    }
    const char *rest = std::strchr(name, '/');
    if (rest == NULL) {
        rest = name + std::strlen(name);
    }
    Zol_DynString user;
    Zol_ConvertToEncoding(NULL, name + 1, static_cast<int>(rest - name - 1),
                          &user);
    if (user.length == 0) {
        const char *home = std::getenv("HOME");
        if (home == NULL) {
            if (interp != NULL) {
                Zol_ResetResult(interp);
                Zol_AppendResult(interp, "couldn't find HOME environment "
                                         "variable to expand path",
                                 NULL);
            }
            Zol_DynStringFree(&user);
            return 0;
        }
        Zol_DynStringAppend(native, home, -1);
    } else {
        struct passwd *entry = getpwnam(user.text);
        if (entry == NULL) {
            endpwent();
            if (interp != NULL) {
                Zol_DynString shown;
                Zol_DynStringInit(&shown);
                Zol_DynStringAppend(&shown, name + 1,
                                    static_cast<int>(rest - name - 1));
                Zol_ResetResult(interp);
                Zol_AppendResult(interp, "user \"", shown.text,
                                 "\" doesn't exist", NULL);
                Zol_DynStringFree(&shown);
            }
            Zol_DynStringFree(&user);
            return 0;
        }
        Zol_DynStringAppend(native, entry->pw_dir, -1);
        endpwent();
    }
    Zol_DynStringFree(&user);
    Zol_DynString external;
    Zol_ConvertToEncoding(NULL, rest, -1, &external);
    Zol_DynStringAppend(native, external.text, external.length);
    Zol_DynStringFree(&external);
    return 1;
}

/* "couldn't read file "<name>": <message>" with errorCode from errno. */
static void CouldNotRead(Zol_Interp *interp, const char *fileName)
{
    const char *message = Zol_SetPosixErrorCode(interp);
    Zol_AppendResult(interp, "couldn't read file \"", fileName, "\": ",
                     message, NULL);
}

int ZolSourceScriptFile(Zol_Interp *interp, const char *fileName)
{
    Zol_DynString native;
    if (!NativeFileName(interp, fileName, &native)) {
        Zol_DynStringFree(&native);
        return ZOL_ERROR;
    }
    struct stat info;
    if (stat(native.text, &info) != 0) {
        Zol_DynStringFree(&native);
        Zol_ResetResult(interp);
        CouldNotRead(interp, fileName);
        return ZOL_ERROR;
    }
    Zol_Channel chan = ZolpOpenReadChannel(native.text);
    Zol_DynStringFree(&native);
    if (chan == NULL) {
        Zol_ResetResult(interp);
        CouldNotRead(interp, fileName);
        return ZOL_ERROR;
    }
    /* Reading stops at the first Ctrl-Z. */
    (void)Zol_ConfigureChannel(interp, chan, "-eofchar", "\x1a");

    Zol_Obj *script = Zol_NewObj();
    Zol_IncrRefCount(script);
    if (Zol_ReadIntoObj(chan, script, -1, 0) < 0) {
        int error = errno;
        (void)Zol_Close(interp, chan);
        errno = error;
        Zol_ResetResult(interp);
        CouldNotRead(interp, fileName);
        Zol_DecrRefCount(script);
        return ZOL_ERROR;
    }
    if (Zol_Close(interp, chan) != ZOL_OK) {
        Zol_DecrRefCount(script);
        return ZOL_ERROR;
    }

    Zol_Obj *savedFile = interp->scriptFile;
    Zol_Obj *path = Zol_NewStringObj(fileName, -1);
    Zol_IncrRefCount(path);
    interp->scriptFile = path;
    int length;
    const char *text = Zol_GetStringFromObj(script, &length);
    int code = Zol_EvalScript(interp, text, length, 0);
    interp->scriptFile = savedFile;
    Zol_DecrRefCount(path);

    if (code == ZOL_RETURN) {
        /* A return at the top level of the file ends it as it ends a
         * procedure, with the code the return asked for. */
        code = ZolApplyReturnCode(interp);
    }
    if (code == ZOL_ERROR) {
        char line[220];
        std::snprintf(line, sizeof(line), "\n    (file \"%.150s\" line %d)",
                      fileName, interp->errorLine);
        Zol_AddErrorInfo(interp, line);
    }
    Zol_DecrRefCount(script);
    return code;
}

void Zol_SourceRcFile(Zol_Interp *interp)
{
    Zol_Obj *name =
        Zol_GetVarValue(interp, "zol_rcFileName", NULL, ZOL_GLOBAL_ONLY);
    if (name == NULL) {
        return;
    }
    Zol_IncrRefCount(name);
    const char *fileName = Zol_GetObjString(name);
    Zol_DynString native;
    if (NativeFileName(NULL, fileName, &native)) {
        /* A file that cannot be opened is no error: there is none. */
        Zol_Channel chan = ZolpOpenReadChannel(native.text);
        if (chan != NULL) {
            (void)Zol_Close(NULL, chan);
            if (ZolSourceScriptFile(interp, fileName) != ZOL_OK) {
                Zol_Channel errChannel = Zol_FetchStdChannel(ZOL_STDERR);
                if (errChannel != NULL) {
                    (void)Zol_WriteFromObj(errChannel,
                                           Zol_GetObjResult(interp));
                    (void)Zol_Write(errChannel, "\n", 1);
                }
            }
        }
    }
    Zol_DynStringFree(&native);
    Zol_DecrRefCount(name);
}
