/*
 * obj.h --
 *
 *	Internal side of value objects and the type registry.
 */

#ifndef ZOL_OBJ_H
#define ZOL_OBJ_H

#include "core/memory.h"
#include "core/zol.h"

/* The one process-wide empty string; never freed. */
ZOL_INTERNAL extern char zolEmptyString[1];

ZOL_INTERNAL void ZolInitObjTypes(void);
ZOL_INTERNAL void ZolFinalizeObjSubsystem(void);

/* Refills the free list with a block of 100 value records. */
ZOL_INTERNAL void ZolAllocObjBlock(void);

/* The shared-value rule: operations that change a value in place stop the
 * program when it is shared, naming themselves. */
static inline void ZolCheckUnshared(Zol_Obj *value, const char *operation)
{
    if (value->refCount > 1) {
        ZolPanic("%s called with shared object", operation);
    }
}

/* Frees the internal representation of a value, if its type owns one, and
 * leaves it untyped. */
static inline void ZolFreeInternalRep(Zol_Obj *value)
{
    if (value->type != NULL && value->type->freeInternalProc != NULL) {
        value->type->freeInternalProc(value);
    }
    value->type = NULL;
}

/* The registry itself, for walking the registered types; NULL before
 * start-up. */
ZOL_INTERNAL Zol_HashTable *ZolObjTypeTable(void);

/* Number of value records handed out and not yet disposed (for tests). */
ZOL_INTERNAL long ZolObjsInUse(void);

#endif
