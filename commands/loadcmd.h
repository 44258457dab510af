/*
 * loadcmd.h --
 *
 *	The load command and the packages linked into the program.  One
 *	process-wide list remembers every package loaded from a module or
 *	registered statically, so that a module is loaded once and its
 *	procedures serve every later interpreter; each interpreter remembers,
 *	as its "zolLoad" data, which of those packages it has initialised.
 */

#ifndef ZOL_LOADCMD_H
#define ZOL_LOADCMD_H

#include "core/zol.h"

/* One package of the process-wide list (newest first). */
struct LoadedPackageRecord {
    char *path;     /* the module's file name; empty for a static package */
    char *name;     /* the package name as normalised at load time */
    Zol_ClientData handle;          /* the loader's handle; NULL if static */
    Zol_PackageInitProc *init;      /* initialises an ordinary interpreter */
    Zol_PackageInitProc *safeInit;  /* initialises a safe one, or NULL */
    Zol_FSUnloadFileProc *unload;  /* the loader's clean-up for `handle` */
    LoadedPackageRecord *next;
};

/* One package initialised in an interpreter (its "zolLoad" list, newest
 * first).  The nodes belong to the interpreter, the records do not. */
struct InterpLoadNode {
    LoadedPackageRecord *record;
    InterpLoadNode *next;
};

ZOL_INTERNAL int Zol_LoadObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                                int objc, Zol_Obj *const objv[]);

/* Appends to the string result the {file package} pairs of every package
 * of the process (no target) or of those initialised in the interpreter
 * named by the path `targetName`; code 1 when that names none. */
ZOL_INTERNAL int ZolListLoadedPackages(Zol_Interp *interp,
                                       const char *targetName);

/* Frees every record of the process-wide list at finalisation; modules
 * are not unloaded. */
ZOL_INTERNAL void ZolFreeLoadedPackages(void);

#endif
