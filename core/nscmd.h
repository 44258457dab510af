/*
 * nscmd.h --
 *
 *	The namespace command: the script-level face of the namespace layer
 *	(creating, evaluating in and deleting namespaces, exports and
 *	imports, and taking qualified names apart).
 */

#ifndef ZOL_NSCMD_H
#define ZOL_NSCMD_H

#include "core/zol.h"

ZOL_INTERNAL int Zol_NamespaceObjCmd(Zol_ClientData clientData,
                                     Zol_Interp *interp, int objc,
                                     Zol_Obj *const objv[]);

#endif
