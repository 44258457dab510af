/*
 * regexpcmds.h --
 *
 *	The regexp, regsub and switch commands.
 */

#ifndef ZOL_REGEXPCMDS_H
#define ZOL_REGEXPCMDS_H

#include "core/zol.h"

/* Command procedures that parse switches from objv[1] on and leave a value or error message in the
   interpreter's result. */
ZOL_INTERNAL int Zol_RegexpObjCmd(Zol_ClientData clientData,
                                  Zol_Interp *interp, int objc,
                                  Zol_Obj *const objv[]);
/* With varName the result is the replacement count, otherwise the new string. */
ZOL_INTERNAL int Zol_RegsubObjCmd(Zol_ClientData clientData,
                                  Zol_Interp *interp, int objc,
                                  Zol_Obj *const objv[]);
/* "default" matches everything only as the last pattern. */
ZOL_INTERNAL int Zol_SwitchObjCmd(Zol_ClientData clientData,
                                  Zol_Interp *interp, int objc,
                                  Zol_Obj *const objv[]);

#endif
