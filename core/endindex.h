/*
 * endindex.h --
 *
 *	Internal side of list and string indexes written as integers or
 *	relative to the end ("end", "end-N").
 */

#ifndef ZOL_ENDINDEX_H
#define ZOL_ENDINDEX_H

#include "core/zol.h"

ZOL_INTERNAL extern const Zol_ObjType zolEndOffsetType;

/*
 * Reads an index: an integer in any integer form, or "end" (also "e",
 * "en") or "end-N", which stand for `end` and `end` - N.  On failure
 * appends "bad index ..." to the result of `interp` (if any) and returns
 * 1; callers reset the result first where it may hold text.
 */
ZOL_INTERNAL int ZolGetEndRelativeIndex(Zol_Interp *interp, Zol_Obj *value,
                                        int end, int *indexPtr);

#endif
