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
    if (Zol_NativeFileName(NULL, fileName, &native) != NULL) {
        /* A file that cannot be opened is no error: there is none. */
        Zol_Channel chan = Zol_OpenFileNamed(NULL, fileName, "r", 0644);
        if (chan != NULL) {
            (void)Zol_Close(NULL, chan);
            if (Zol_SourceFileNamed(interp, fileName) != ZOL_OK) {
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
