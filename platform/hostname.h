/*
 * hostname.h --
 *
 *	The name of the machine the system runs on, found once and kept for
 *	the life of the process, and whether the platform offers sockets.
 */

#ifndef ZOL_HOSTNAME_H
#define ZOL_HOSTNAME_H

#include "core/zol.h"

/* Room of the host-name cache: 256 bytes of name and the NUL. */
#define ZOL_HOST_NAME_ROOM 257

/* 0: sockets are always available here (a nonzero answer would make the
 * socket command fail at once). */
ZOL_INTERNAL int ZolpSocketsAvailable(Zol_Interp *interp);

/*
 * Steps of the host-name search after uname, exposed for tests: the
 * official name the resolver gives for `nodeName` (or, when it does not
 * know it and the name holds ".", for the part before the first "."),
 * else the node name itself, converted from the system encoding into
 * `buffer` (ZOL_HOST_NAME_ROOM bytes; a longer name is cut at a character
 * boundary).
 */
ZOL_INTERNAL void ZolpChooseHostName(const char *nodeName, char *buffer);

#endif
