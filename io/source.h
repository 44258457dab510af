/*
 * source.h --
 *
 *	The source and pwd commands.
 */

#ifndef ZOL_SOURCE_H
#define ZOL_SOURCE_H

#include "core/zol.h"

/* Both handlers reject a wrong argument count before doing any work, and report failure through
   the returned code. */
ZOL_INTERNAL int Zol_SourceObjCmd(Zol_ClientData clientData,
                                  Zol_Interp *interp, int objc,
                                  Zol_Obj *const objv[]);
/* Takes no arguments; the directory object is released only after it is set as the result. */
ZOL_INTERNAL int Zol_PwdObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                               int objc, Zol_Obj *const objv[]);

#endif
