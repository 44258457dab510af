/*
 * tracecmd.h --
 *
 *	The trace command, over variable traces and the command traces kept
 *	in each command (the functions that add, remove and enumerate those
 *	are in the public interface).
 */

#ifndef ZOL_TRACECMD_H
#define ZOL_TRACECMD_H

#include "core/zol.h"

ZOL_INTERNAL int Zol_TraceObjCmd(Zol_ClientData clientData,
                                 Zol_Interp *interp, int objc,
                                 Zol_Obj *const objv[]);

#endif
