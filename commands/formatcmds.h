/*
 * formatcmds.h --
 *
 *	The format, scan and binary commands: text built from and parsed by
 *	conversion fields, and byte arrays packed from and unpacked into
 *	values.
 */

#ifndef ZOL_FORMATCMDS_H
#define ZOL_FORMATCMDS_H

#include "core/zol.h"

ZOL_INTERNAL int Zol_FormatObjCmd(Zol_ClientData clientData,
                                  Zol_Interp *interp, int objc,
                                  Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_ScanObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                                int objc, Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_BinaryObjCmd(Zol_ClientData clientData,
                                  Zol_Interp *interp, int objc,
                                  Zol_Obj *const objv[]);

#endif
