/*
 * chancmds.h --
 *
 *	The script commands over channels: puts, flush, gets, read, seek,
 *	tell, close, fconfigure, eof, fblocked, open and exec.
 */

#ifndef ZOL_CHANCMDS_H
#define ZOL_CHANCMDS_H

#include "core/zol.h"

/* These procedures share one signature: objv holds the command's words, with the command's own
   name at objv[0] and counted in objc. Each returns ZOL_OK or ZOL_ERROR and leaves its value or
   its message in the interpreter's result; clientData is not used. The name that open leaves in
   the result is what the commands for reading, writing, positioning and options take as their
   channel argument, until close makes the interpreter forget it. exec stands apart: it opens a
   channel to its own pipeline and closes it before returning, so no name reaches the script. */
ZOL_INTERNAL int Zol_PutsObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                                int objc, Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_FlushObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                                 int objc, Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_GetsObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                                int objc, Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_ReadObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                                int objc, Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_SeekObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                                int objc, Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_TellObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                                int objc, Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_CloseObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                                 int objc, Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_FconfigureObjCmd(Zol_ClientData clientData,
                                      Zol_Interp *interp, int objc,
                                      Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_EofObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                               int objc, Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_FblockedObjCmd(Zol_ClientData clientData,
                                    Zol_Interp *interp, int objc,
                                    Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_OpenCmd(Zol_ClientData clientData, Zol_Interp *interp,
                             int objc, Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_ExecObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                                int objc, Zol_Obj *const objv[]);

#endif
