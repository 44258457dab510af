/*
 * nativefileops.h --
 *
 *	The native file system's operations that change the file tree and
 *	its attributes: the slot procedures of the "native" record for
 *	attributes, directories, removal, copy and rename.  They convert the
 *	paths to native names and call the POSIX file operations.
 */

#ifndef ZOL_NATIVEFILEOPS_H
#define ZOL_NATIVEFILEOPS_H

#include "core/zol.h"

ZOL_INTERNAL const char *const *NativeAttributeNames(Zol_Obj *path,
                                                     Zol_Obj **listPtr);
ZOL_INTERNAL int NativeGetAttribute(Zol_Interp *interp, int index,
                                    Zol_Obj *path, Zol_Obj **valuePtr);
ZOL_INTERNAL int NativeSetAttribute(Zol_Interp *interp, int index,
                                    Zol_Obj *path, Zol_Obj *value);
ZOL_INTERNAL int NativeMakeDirectory(Zol_Obj *path);
ZOL_INTERNAL int NativeDeleteDirectory(Zol_Obj *path, int recursive,
                                       Zol_Obj **errorPtr);
ZOL_INTERNAL int NativeRemoveFile(Zol_Obj *path);
ZOL_INTERNAL int NativeDuplicateFile(Zol_Obj *source, Zol_Obj *target);
ZOL_INTERNAL int NativeMoveFile(Zol_Obj *source, Zol_Obj *target);
ZOL_INTERNAL int NativeDuplicateDirectory(Zol_Obj *source, Zol_Obj *target,
                                          Zol_Obj **errorPtr);

#endif
