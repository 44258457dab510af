/*
 * infocmd.h --
 *
 *	The info command: reports on procedures, commands, variables, call
 *	levels, the script being sourced, version values and loaded packages.
 */

#ifndef ZOL_INFOCMD_H
#define ZOL_INFOCMD_H

#include "core/zol.h"

ZOL_INTERNAL int Zol_InfoObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                                int objc, Zol_Obj *const objv[]);

#endif
