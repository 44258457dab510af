/*
 * clockcmd.h --
 *
 *	The clock command.
 */

#ifndef ZOL_CLOCKCMD_H
#define ZOL_CLOCKCMD_H

#include "core/zol.h"

/* Declares the procedure that runs the command, with the same signature as the control commands'
   procedures. */
ZOL_INTERNAL int Zol_ClockObjCmd(Zol_ClientData clientData,
                                 Zol_Interp *interp, int objc,
                                 Zol_Obj *const objv[]);

#endif
