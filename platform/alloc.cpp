/*
 * alloc.cpp --
 *
 *	The platform allocator and the (empty) locking of a single-threaded
 *	build.
 */

#include "platform/platform.h"

#include <cstdlib>

void *ZolpAllocMemory(int size)
{
    return std::malloc(static_cast<size_t>(static_cast<unsigned>(size)));
}

void ZolpFreeMemory(void *block)
{
    std::free(block);
}

void *ZolpReallocMemory(void *block, int size)
{
    return std::realloc(block, static_cast<size_t>(static_cast<unsigned>(size)));
}

void ZolpLockGlobalState(void) {}
void ZolpUnlockGlobalState(void) {}
void ZolpFinalizeThreadHook(void) {}
