/*
 * memory.h --
 *
 *	Internal side of the allocator front end, fatal errors, the retain
 *	table and weak handles.
 */

#ifndef ZOL_MEMORY_H
#define ZOL_MEMORY_H

#include <cstdlib>

#include "core/zol.h"

/*
 * A fatal error that must not return: the handler (if any) is called as
 * for `Zol_FatalError`, and when it returns the program stops anyway,
 * since the caller cannot go on without corrupting data.
 */
ZOL_INTERNAL [[noreturn]] void ZolPanic(const char *format, ...)
    __attribute__((format(printf, 1, 2)));

/* The free modes that mean "release with Zol_FreeMemory": the dynamic
 * mode and the C library's own free. */
static inline bool ZolIsDynamicFree(Zol_FreeProc *freeProc)
{
    return freeProc == ZOL_DYNAMIC ||
           freeProc == reinterpret_cast<Zol_FreeProc *>(&std::free);
}

/* Memory layer's step in process finalisation: nothing to do. */
ZOL_INTERNAL void ZolFinalizeMemory(void);

/*
 * A weak handle: stands for an object that may go away while holders
 * still keep the handle.  `pointer` is NULL once the object is gone.
 */
typedef struct ZolWeakRef {
    void *pointer;
    int holders;
} ZolWeakRef;

ZOL_INTERNAL ZolWeakRef *ZolCreateWeakRef(void *pointer);
ZOL_INTERNAL void ZolClearWeakRef(ZolWeakRef *handle);
ZOL_INTERNAL ZolWeakRef *ZolRetainWeakRef(ZolWeakRef *handle);
ZOL_INTERNAL void ZolReleaseWeakRef(ZolWeakRef *handle);

/* Retain-table queries for tests: capacity, entries in use, and the
 * block held by entry `index`. */
ZOL_INTERNAL int ZolRetainTableCapacity(void);
ZOL_INTERNAL int ZolRetainTableCount(void);
ZOL_INTERNAL void *ZolRetainTableBlock(int index);

/*
 * Byte counts are 32-bit.  These give the product or sum of two counts,
 * or stop with the allocator's fatal error when it does not fit.
 */
ZOL_INTERNAL int ZolCheckedAdd(int a, int b);
ZOL_INTERNAL int ZolCheckedMul(int a, int b);

#endif
