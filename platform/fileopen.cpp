/*
 * fileopen.cpp --
 *
 *	The native file system's way of opening a file channel by path: the
 *	access string is parsed into open flags and the path turned into its
 *	native name by the file-system layer, and the file driver does the
 *	rest.
 */

#include "platform/filechan.h"

/* Provided by the file-system layer: the open flags of an access string
 * (-1 with a message on a bad one; *seekToEndPtr set for append access). */
ZOL_INTERNAL int ZolParseOpenMode(Zol_Interp *interp, const char *modeString,
                                  int *seekToEndPtr);

Zol_Channel ZolpOpenFileChannel(Zol_Interp *interp, Zol_Obj *path,
                                const char *access, int permissions)
{
    int seekToEnd = 0;
    int flags = ZolParseOpenMode(interp, access, &seekToEnd);
    if (flags == -1) {
        return NULL;
    }
    const char *native = Zol_NativePathName(path);
    if (native == NULL) {
        return NULL;
    }
    return ZolpOpenFileChannelNamed(interp, Zol_GetObjString(path), native,
                                    flags, seekToEnd, permissions);
}
