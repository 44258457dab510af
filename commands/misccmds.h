/*
 * misccmds.h --
 *
 *	Small built-in commands: subst (with the substitution routine that
 *	other code calls too), split, rename and time.
 */

#ifndef ZOL_MISCCMDS_H
#define ZOL_MISCCMDS_H

#include "core/zol.h"

ZOL_INTERNAL int Zol_RenameObjCmd(Zol_ClientData clientData,
                                  Zol_Interp *interp, int objc,
                                  Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_SplitObjCmd(Zol_ClientData clientData,
                                 Zol_Interp *interp, int objc,
                                 Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_SubstObjCmd(Zol_ClientData clientData,
                                 Zol_Interp *interp, int objc,
                                 Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_TimeObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                                int objc, Zol_Obj *const objv[]);

#endif
