/*
 * bytearray.h --
 *
 *	Internal side of byte-array values.
 */

#ifndef ZOL_BYTEARRAY_H
#define ZOL_BYTEARRAY_H

#include "core/zol.h"

ZOL_INTERNAL extern const Zol_ObjType zolByteArrayType;

/* The internal record of a "bytearray" value, held in the first internal
 * word: `count` bytes of data in room for `capacity`. */
typedef struct ByteArrayInternal {
    int32_t count;
    int32_t capacity;
    unsigned char data[];
} ByteArrayInternal;

static inline ByteArrayInternal *ZolByteArrayOf(Zol_Obj *value)
{
    return static_cast<ByteArrayInternal *>(value->internal.otherValuePtr);
}

#endif
