/*
 * index.h --
 *
 *	Internal side of keyword lookup: the "index" type record and the
 *	layout of its internal record.
 */

#ifndef ZOL_INDEX_H
#define ZOL_INDEX_H

#include "core/zol.h"

/* The internal record of an "index" value: the match of its word in one
 * keyword table, held in the first internal word. */
typedef struct IndexInternal {
    const void *table; /* the keyword table that was searched */
    int stride;        /* bytes from one table record to the next */
    int index;         /* the number of the matched record */
} IndexInternal;

ZOL_INTERNAL extern const Zol_ObjType zolIndexType;

static inline IndexInternal *ZolIndexInternalOf(Zol_Obj *value)
{
    return static_cast<IndexInternal *>(value->internal.otherValuePtr);
}

#endif
