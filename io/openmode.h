/*
 * openmode.h --
 *
 *	The parsing of channel access strings ("r", "w+", "a", or a list of
 *	RDONLY, WRONLY, RDWR, APPEND, CREAT ... words) into open flags.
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

#endif
