/*
 * openmode.h --
 *
 *	The parsing of channel access strings ("r", "w+", "a", or a list of
 *	RDONLY, WRONLY, RDWR, APPEND, CREAT ... words) into open flags, and
 *	the native name of a path, which the native file system opens.
 */

#ifndef ZOL_OPENMODE_H
#define ZOL_OPENMODE_H

#include "core/zol.h"

/*
 * The open flags of an access string, or -1 when it is not one (with a
 * message in the interpreter's result when an interpreter is given).
 * `*seekToEndPtr` is set to 1 for append access and left alone otherwise;
 * callers start it at 0.
 */
ZOL_INTERNAL int ZolParseOpenMode(Zol_Interp *interp, const char *modeString,
                                  int *seekToEndPtr);

/*
 * The path's name in the system encoding, for the operating system's
 * calls; NULL (errno ENOENT) when the path cannot be named natively.  The
 * text stays valid until the next call in the same thread.
 *
 * This is the stand-in that the path layer replaces: it converts the
 * path's text as it stands, without tilde expansion or normalisation,
 * and caches nothing on the value.
 */
ZOL_API const char *Zol_NativePathName(Zol_Obj *path);

#endif
