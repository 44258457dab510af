/*
 * list.h --
 *
 *	List values and list text: parsing, quoting of elements, the "list"
 *	type and nested element setting.  The public side is in zol.h; this
 *	is what other modules of the system share.
 */

#ifndef ZOL_LIST_H
#define ZOL_LIST_H

#include "core/zol.h"

/*
 * The internal record of a "list" value, held in the first internal word.
 * Each slot in use holds one reference to its element.  The second
 * internal word is NULL except while a nested set walks down through
 * nested lists: it then links each list on the path to its container.
 */
typedef struct ListInternal {
    int capacity;    /* element slots allocated */
    int count;       /* elements in use */
    Zol_Obj **items; /* the elements */
} ListInternal;

static inline ListInternal *ZolListRecord(Zol_Obj *list)
{
    return static_cast<ListInternal *>(list->internal.twoPtrValue.ptr1);
}

/* The "list" value type. */
ZOL_INTERNAL extern const Zol_ObjType zolListType;

ZOL_INTERNAL int Zol_ListObjSetElement(Zol_Interp *interp, Zol_Obj *list,
                                       int index, Zol_Obj *value);
ZOL_INTERNAL Zol_Obj *ZolDoLsetList(Zol_Interp *interp, Zol_Obj *list,
                                    Zol_Obj *indexArg, Zol_Obj *value);
ZOL_INTERNAL Zol_Obj *ZolDoLsetFlat(Zol_Interp *interp, Zol_Obj *list,
                                    int indexCount, Zol_Obj *const indices[],
                                    Zol_Obj *value);

/*
 * Reads one element of the list text `text` (`length` bytes): the element
 * starts at *elementPtr and has *sizePtr bytes, *bracedPtr tells whether
 * it was in braces (its text is then taken as it is, else backslash
 * sequences are substituted), and *nextPtr is where the next element's
 * white space ends.  At the end of the text the element starts at the end
 * and is empty.
 */
ZOL_INTERNAL int ZolNextListElement(Zol_Interp *interp, const char *text,
                                    int length, const char **elementPtr,
                                    const char **nextPtr, int *sizePtr,
                                    int *bracedPtr);

/* Copies `count` bytes of `src` to `dst` with each backslash sequence
 * replaced by its character, writes a NUL and returns the bytes written
 * (never more than `count`). */
ZOL_INTERNAL int ZolCopyAndUnescape(int count, const char *src, char *dst);

#endif
