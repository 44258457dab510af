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

/*
 * 1 while the current thread's stack has room for another level of
 * evaluation, 0 once less than a quarter of it is left.  Consulted before
 * every evaluation, so that deep recursion through scripts ends with the
 * nesting error instead of overflowing the stack whatever its size.
 */
ZOL_INTERNAL int ZolHasStackSpace(void);

#endif
