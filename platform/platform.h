/*
 * platform.h --
 *
 *	The operating-system side of the interpreter: the calls that differ
 *	from one host to another.
 */

#ifndef ZOL_PLATFORM_H
#define ZOL_PLATFORM_H

#include "core/zol.h"

/* Memory: the C library's allocator, nothing more. */
ZOL_INTERNAL void *ZolpAllocMemory(int size);
ZOL_INTERNAL void ZolpFreeMemory(void *block);
ZOL_INTERNAL void *ZolpReallocMemory(void *block, int size);

/* The global lock brackets process-wide start-up, finalisation and the
 * encoding search.  Single-threaded: it does nothing. */
ZOL_INTERNAL void ZolpLockGlobalState(void);
ZOL_INTERNAL void ZolpUnlockGlobalState(void);
ZOL_INTERNAL void ZolpFinalizeThreadHook(void);

/* Once per process, at start-up: ignores SIGPIPE, so that writing to a
 * closed pipe or socket is an error and not the end of the program. */
ZOL_INTERNAL void ZolpInitPlatform(void);

#endif
