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

/*
 * Appends the matches of one pattern (below `directory` when given) to
 * the interpreter's result list.  Flags: 1 errors of the walk are dropped
 * (the result reset), 4 a "/" is put after the directory, 8 the names
 * added are cut to their part below the directory.
 */
ZOL_INTERNAL int ZolGlobFiles(Zol_Interp *interp, const char *pattern,
                              Zol_Obj *directory, int flags,
                              GlobTypeFilter *filter);

/*
 * Matches `tail` below the name in `head`, appending to the interpreter's
 * result; `head` is as it came on return.  Separators are "/".
 */
ZOL_INTERNAL int ZolGlobPath(Zol_Interp *interp, const char *separators,
                             Zol_DynString *head, const char *tail,
                             GlobTypeFilter *filter);

#endif
