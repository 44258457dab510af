/*
 * filecmd.h --
 *
 *	The cd, concat, encoding and file commands.  The file subcommands
 *	copy, rename, delete, mkdir and attributes are in fileops.cpp, the
 *	glob command in globcmd.cpp.
 */

#ifndef ZOL_FILECMD_H
#define ZOL_FILECMD_H

#include "core/zol.h"

ZOL_INTERNAL int Zol_CdObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                              int objc, Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_ConcatObjCmd(Zol_ClientData clientData,
                                  Zol_Interp *interp, int objc,
                                  Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_EncodingObjCmd(Zol_ClientData clientData,
                                    Zol_Interp *interp, int objc,
                                    Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_FileObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                                int objc, Zol_Obj *const objv[]);

/*
 * The file subcommands of fileops.cpp: each is called with the whole
 * argument vector (word 0 the command, word 1 the subcommand) and answers
 * 0 with an empty result or 1 with a message.
 */
ZOL_INTERNAL int Zol_FileCopyObjCmd(Zol_Interp *interp, int objc,
                                    Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_FileRenameObjCmd(Zol_Interp *interp, int objc,
                                      Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_FileDeleteObjCmd(Zol_Interp *interp, int objc,
                                      Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_FileMkdirObjCmd(Zol_Interp *interp, int objc,
                                     Zol_Obj *const objv[]);
ZOL_INTERNAL int Zol_FileAttributesObjCmd(Zol_Interp *interp, int objc,
                                          Zol_Obj *const objv[]);

/* The glob command (globcmd.cpp). */
ZOL_INTERNAL int Zol_GlobObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                                int objc, Zol_Obj *const objv[]);

#endif
