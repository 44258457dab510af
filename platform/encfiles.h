/*
 * encfiles.h --
 *
 *	The host calls behind the search for encoding files: whether a file
 *	can be read, the names in a directory, and the bytes of a file.
 *	Paths and names are UTF-8; they are converted to and from the system
 *	encoding here.
 */

#ifndef ZOL_ENCFILES_H
#define ZOL_ENCFILES_H

#include "core/zol.h"

/* 1 when `path` names a regular file that may be opened for reading. */
ZOL_INTERNAL int ZolpIsReadableFile(const char *path);

/* Called with each name in a directory ("." and ".." left out). */
typedef void(ZolpDirEntryProc)(Zol_ClientData clientData, const char *name);

/* Calls `proc` with the name of every entry of the directory `path`, in
 * the host's order.  Answers 0, or -1 when the directory cannot be read. */
ZOL_INTERNAL int ZolpListDirectory(const char *path, ZolpDirEntryProc *proc,
                                   Zol_ClientData clientData);

/*
 * Reads the whole file `path` into `bytes`, which it initialises.  Answers
 * 0; -1 when the file cannot be opened; -2 when reading fails or the file
 * holds more than `limit` bytes (`bytes` is then empty).
 */
ZOL_INTERNAL int ZolpReadWholeFile(const char *path, int limit,
                                   Zol_DynString *bytes);

#endif
