/*
 * controlcmds.h --
 *
 *	The control and evaluation commands: if, incr, break, continue,
 *	case, catch, error, eval, exit, expr, for, foreach and while.  These
 *	are the procedures that run when a command is invoked as a command
 *	(not compiled inline): a form the compiler declines, a command name
 *	computed at run time, or direct evaluation of a list.
 */

#ifndef ZOL_CONTROLCMDS_H
#define ZOL_CONTROLCMDS_H

#include "core/zol.h"

ZOL_INTERNAL int Zol_BreakObjCmd(Zol_ClientData clientData,
                                 Zol_Interp *interp, int objc,
                                 Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_CaseObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                                int objc, Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_CatchObjCmd(Zol_ClientData clientData,
                                 Zol_Interp *interp, int objc,
                                 Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_ContinueObjCmd(Zol_ClientData clientData,
                                    Zol_Interp *interp, int objc,
                                    Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_ErrorObjCmd(Zol_ClientData clientData,
                                 Zol_Interp *interp, int objc,
                                 Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_EvalObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                                int objc, Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_ExitObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                                int objc, Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_ExprObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                                int objc, Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_ForObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                               int objc, Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_ForeachObjCmd(Zol_ClientData clientData,
                                   Zol_Interp *interp, int objc,
                                   Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_IfObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                              int objc, Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_IncrObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                                int objc, Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_WhileObjCmd(Zol_ClientData clientData,
                                 Zol_Interp *interp, int objc,
                                 Zol_Obj *const objv[]);

#endif
