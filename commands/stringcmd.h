/*
 * stringcmd.h --
 *
 *	The string command and its 21 subcommands.
 */

#ifndef ZOL_STRINGCMD_H
#define ZOL_STRINGCMD_H

#include "core/zol.h"

ZOL_INTERNAL int Zol_StringObjCmd(Zol_ClientData clientData,
                                  Zol_Interp *interp, int objc,
                                  Zol_Obj *const objv[]);

#endif
