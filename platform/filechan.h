/*
 * filechan.h --
 *
 *	The "file" channel driver over POSIX descriptors, and the default
 *	standard channels made from descriptors 0, 1 and 2.
 */

#ifndef ZOL_FILECHAN_H
#define ZOL_FILECHAN_H

#include "core/zol.h"

/* The driver record of file channels. */
ZOL_INTERNAL extern const Zol_ChannelType zolFileChannelType;

/*
 * Opens a file channel on the path named by the path value, with an
 * access string ("r", "w+", a list of RDWR, CREAT ... words) and the
 * permissions of a created file.  Answers the channel, or NULL with a
 * message in the interpreter's result (when one is given).
 */
ZOL_INTERNAL Zol_Channel ZolpOpenFileChannel(Zol_Interp *interp,
                                             Zol_Obj *path,
                                             const char *access,
                                             int permissions);

/*
 * The part of the above that works on names already made: opens
 * `nativeName` with the open flags, seeks to the end when `seekToEnd` is
 * set, and names `path` (as the caller wrote it) in messages.
 */
ZOL_INTERNAL Zol_Channel ZolpOpenFileChannelNamed(Zol_Interp *interp,
                                                  const char *path,
                                                  const char *nativeName,
                                                  int openFlags, int seekToEnd,
                                                  int permissions);

/* A read-only file channel on a native name, or NULL (errno tells why). */
ZOL_INTERNAL Zol_Channel ZolpOpenReadChannel(const char *nativeName);

/* A channel over an open descriptor with mode 2 (read), 4 (write) or 6;
 * NULL for mode 0. */
ZOL_API Zol_Channel ZolpMakeFileChannel(int fd, int mode);

/* The default standard channel of a kind (2 input, 4 output, 8 error),
 * or NULL when its descriptor is not open. */
ZOL_INTERNAL Zol_Channel ZolGetDefaultStdChannel(int type);

#endif
