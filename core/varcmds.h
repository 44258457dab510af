/*
 * varcmds.h --
 *
 *	The variable commands (set, unset, append, lappend, global, variable,
 *	upvar and array), the "array search" value type of the array
 *	command's searches, and the loading of an array from a list.
 */

#ifndef ZOL_VARCMDS_H
#define ZOL_VARCMDS_H

#include "core/zol.h"

/* The "array search" type: a search identifier "s-<number>-<array name>"
 * remembers its number and where the array name starts in its string. */
ZOL_INTERNAL extern const Zol_ObjType zolArraySearchType;

ZOL_INTERNAL int Zol_AppendObjCmd(Zol_ClientData clientData,
                                  Zol_Interp *interp, int objc,
                                  Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_ArrayObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                                 int objc, Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_GlobalObjCmd(Zol_ClientData clientData,
                                  Zol_Interp *interp, int objc,
                                  Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_LappendObjCmd(Zol_ClientData clientData,
                                   Zol_Interp *interp, int objc,
                                   Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_SetObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                               int objc, Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_UnsetObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                                 int objc, Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_UpvarObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                                 int objc, Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_VariableObjCmd(Zol_ClientData clientData,
                                    Zol_Interp *interp, int objc,
                                    Zol_Obj *const objv[]);

/*
 * Loads the array named by `name` from a list of element names and
 * values (NULL: no list).  Without pairs a missing variable becomes an
 * empty array.  0, or 1 with the message in the result.
 */
ZOL_INTERNAL int ZolFillArrayFromList(Zol_Interp *interp, Zol_Obj *name,
                                      Zol_Obj *list);

#endif
