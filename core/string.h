/*
 * string.h --
 *
 *	Internal side of string values: the "string" type record and the
 *	layout of its internal record, for the modules that look inside.
 */

#ifndef ZOL_STRING_H
#define ZOL_STRING_H

#include "core/zol.h"

/*
 * The internal record of a "string" value, held in the first internal
 * word.  The record is allocated with room for `charRoom` characters and
 * a 0 unit after them (at least one unit, so a record with no array still
 * has a terminator to point at).
 */
typedef struct StringInternal {
    int charCount; /* characters of the text; -1 = not yet counted */
    int byteRoom;  /* bytes reserved for the value's text, without the NUL */
    int charRoom;  /* room of `chars` in characters; 0 = no valid array */
    Zol_UniChar chars[1]; /* the characters and a 0 unit */
} StringInternal;

ZOL_INTERNAL extern const Zol_ObjType zolStringType;

/* The record of a value that is a "string". */
static inline StringInternal *ZolStringInternalOf(Zol_Obj *value)
{
    return static_cast<StringInternal *>(value->internal.otherValuePtr);
}

#endif
