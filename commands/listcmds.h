/*
 * listcmds.h --
 *
 *	The list commands (join, lindex, linsert, list, llength, lrange,
 *	lreplace, lsearch, lset, lsort) and the two element walks that the
 *	execution engine shares with lindex.
 */

#ifndef ZOL_LISTCMDS_H
#define ZOL_LISTCMDS_H

#include "core/zol.h"

ZOL_INTERNAL int Zol_JoinObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                                int objc, Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_LindexObjCmd(Zol_ClientData clientData,
                                  Zol_Interp *interp, int objc,
                                  Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_LinsertObjCmd(Zol_ClientData clientData,
                                   Zol_Interp *interp, int objc,
                                   Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_ListObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                                int objc, Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_LlengthObjCmd(Zol_ClientData clientData,
                                   Zol_Interp *interp, int objc,
                                   Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_LrangeObjCmd(Zol_ClientData clientData,
                                  Zol_Interp *interp, int objc,
                                  Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_LreplaceObjCmd(Zol_ClientData clientData,
                                    Zol_Interp *interp, int objc,
                                    Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_LsearchObjCmd(Zol_ClientData clientData,
                                   Zol_Interp *interp, int objc,
                                   Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_LsetObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                                int objc, Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_LsortObjCmd(Zol_ClientData clientData,
                                 Zol_Interp *interp, int objc,
                                 Zol_Obj *const objv[]);

/*
 * The element of `list` reached by the index values in turn, each read
 * with "end" as the last element of the list it indexes: one new
 * reference for the caller, a new empty value when an index falls outside
 * its list (not an error), or NULL with the message in `interp`.  With no
 * index values it is the list itself.
 */
ZOL_INTERNAL Zol_Obj *ZolListElementAtIndices(Zol_Interp *interp,
                                              Zol_Obj *list, int count,
                                              Zol_Obj *const indices[]);

/*
 * The same for one index argument, which is either a single index or a
 * list of indexes.
 */
ZOL_INTERNAL Zol_Obj *ZolListElementAtPath(Zol_Interp *interp, Zol_Obj *list,
                                           Zol_Obj *indexArg);

#endif
