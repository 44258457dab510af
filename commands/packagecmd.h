/*
 * packagecmd.h --
 *
 *	Packages: each interpreter's table of package names with the version
 *	provided, the versions that could be loaded and the scripts that load
 *	them; the package command over it.
 */

#ifndef ZOL_PACKAGECMD_H
#define ZOL_PACKAGECMD_H

#include "core/zol.h"

/* A version that could be loaded and the script that loads it.  Scripts
 * are freed through Zol_EventuallyFree, so that one still running is not
 * freed under it. */
struct AvailablePackage {
    char *version;
    char *script;
    AvailablePackage *next; /* in order of declaration */
};

/* The value of a name in the interpreter's package table. */
struct PackageRecord {
    char *version; /* the provided version, or NULL */
    AvailablePackage *available;
    Zol_ClientData clientData; /* given with the provided version */
};

ZOL_INTERNAL int Zol_PackageObjCmd(Zol_ClientData clientData,
                                   Zol_Interp *interp, int objc,
                                   Zol_Obj *const objv[]);

/* Frees every package record and the package-unknown script of an
 * interpreter being deleted. */
ZOL_INTERNAL void ZolFreeInterpPackages(Zol_Interp *interp);

#endif
