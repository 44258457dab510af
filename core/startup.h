/*
 * startup.h --
 *
 *	Initialising an interpreter for scripts.
 */

#ifndef ZOL_STARTUP_H
#define ZOL_STARTUP_H

#include "core/zol.h"

/* Stores the script Zol_Init evaluates before its own (NULL: none) and
 * answers the previous one.  The text is not copied. */
ZOL_INTERNAL const char *ZolSetPreInitScript(const char *script);

#endif
