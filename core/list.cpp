/*
 * list.cpp --
 *
 *	List values and list text: reading list text element by element,
 *	quoting a string so that it reads back as one element, the "list"
 *	value type and its operations, the nested element setting behind
 *	`lset`, and the string-array forms of lists.
 */

#include "core/list.h"

#include <cstdio>
#include <cstring>

#include "core/endindex.h"
#include "core/interp.h"
#include "core/obj.h"
#include "core/utf.h"

static void ListFreeInternal(Zol_Obj *list);
static void ListCopyInternal(Zol_Obj *source, Zol_Obj *copy);
static void ListUpdateString(Zol_Obj *list);
static int SetListFromAny(Zol_Interp *interp, Zol_Obj *value);

const Zol_ObjType zolListType = {
    "list", ListFreeInternal, ListCopyInternal, ListUpdateString,
    SetListFromAny,
};

/* Elements quoted with their flags kept on the stack; more use the heap. */
#define LOCAL_FLAGS 20

/* The bytes that separate list elements. */
static inline bool IsListSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
           c == '\r';
}

static inline bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
           (c >= 'A' && c <= 'F');
}

/* 1 + the number of white-space bytes: no text of that many bytes can
 * hold more elements. */
static int EstimateElements(const char *text, int length)
{
    int spaces = 0;
    for (int i = 0; i < length; i++) {
        if (IsListSpace(text[i])) {
            spaces++;
        }
    }
    return ZolCheckedAdd(spaces, 1);
}

/* The size in bytes of an array of `count` value pointers. */
static int SlotBytes(int count)
{
    return ZolCheckedMul(count, static_cast<int>(sizeof(Zol_Obj *)));
}

/*
 * ------------------------------------------------------------------------
 * Backslash sequences inside text of a given length.  The text need not
 * be NUL-terminated at its length, so a sequence is never taken to run
 * past it; within the length it is read as Zol_DecodeBackslashUtf reads
 * it.
 * ------------------------------------------------------------------------
 */

/* The bytes of the backslash sequence at p, which ends before `limit`. */
static int BackslashSize(const char *p, const char *limit)
{
    const char *q = p + 1;
    if (q >= limit || *q == '\0') {
        return 1;
    }
    switch (*q) {
    case 'x':
        q++;
        while (q < limit && IsHexDigit(*q)) {
            q++;
        }
        return static_cast<int>(q - p);
    case 'u': {
        int digits = 0;
        while (digits < 4 && q + 1 + digits < limit &&
               IsHexDigit(q[1 + digits])) {
            digits++;
        }
        return 2 + digits;
    }
    case '\n':
        q++;
        while (q < limit && (*q == ' ' || *q == '\t')) {
            q++;
        }
        return static_cast<int>(q - p);
    default:
        break;
    }
    if (*q >= '0' && *q <= '7') {
        int digits = 1;
        while (digits < 3 && q + digits < limit && q[digits] >= '0' &&
               q[digits] <= '7') {
            digits++;
        }
        return 1 + digits;
    }
    if (static_cast<unsigned char>(*q) >= 0x80) {
        Zol_UniChar ch;
        return 1 + ZolDecodeUtf8CharBounded(q, static_cast<int>(limit - q),
                                            &ch);
    }
    return 2;
}

/*
 * Decodes the backslash sequence at p (ending before `limit`) into dst;
 * returns the bytes written and sets *readPtr to the sequence's size.
 * The sequence is decoded from a NUL-terminated copy; the unbounded runs
 * (hex digits after \x, blanks after a backslash-newline) are shortened
 * to what decides the character: the last two hex digits, no blanks.
 */
static int DecodeBackslash(const char *p, const char *limit, int *readPtr,
                           char *dst)
{
    int size = BackslashSize(p, limit);
    char copy[8];
    int copied = size;
    if (size > 2 && p[1] == 'x') {
        if (size > 4) {
            copy[0] = '\\';
            copy[1] = 'x';
            copy[2] = p[size - 2];
            copy[3] = p[size - 1];
            copied = 4;
        } else {
            std::memcpy(copy, p, size);
        }
    } else if (size > 2 && p[1] == '\n') {
        copy[0] = '\\';
        copy[1] = '\n';
        copied = 2;
    } else {
        std::memcpy(copy, p, size);
    }
    copy[copied] = '\0';
    *readPtr = size;
    return Zol_DecodeBackslashUtf(copy, NULL, dst);
}

int ZolCopyAndUnescape(int count, const char *src, char *dst)
{
    const char *p = src;
    const char *limit = src + count;
    char *out = dst;
    while (p < limit) {
        if (*p == '\\') {
            int read;
            out += DecodeBackslash(p, limit, &read, out);
            p += read;
        } else {
            *out++ = *p++;
        }
    }
    *out = '\0';
    return static_cast<int>(out - dst);
}

/*
 * ------------------------------------------------------------------------
 * Reading list text.
 * ------------------------------------------------------------------------
 */

/*
 * Leaves the message for a closing brace or quote followed by something
 * other than white space: it quotes what follows, up to the next white
 * space or the end of the text, at most 20 bytes.
 */
static void FollowedByError(Zol_Interp *interp, const char *kind,
                            const char *after, const char *limit)
{
    if (interp == NULL) {
        return;
    }
    int shown = 0;
    while (after + shown < limit && shown < 20 && !IsListSpace(after[shown])) {
        shown++;
    }
    char message[100];
    std::snprintf(message, sizeof(message),
                  "list element in %s followed by \"%.*s\" %s", kind, shown,
                  after, "instead of space");
    Zol_SetResult(interp, message, ZOL_VOLATILE);
}

int ZolNextListElement(Zol_Interp *interp, const char *text, int length,
                       const char **elementPtr, const char **nextPtr,
                       int *sizePtr, int *bracedPtr)
{
    const char *p = text;
    const char *limit = text + length;
    while (p < limit && IsListSpace(*p)) {
        p++;
    }
    if (p == limit) {
        *elementPtr = *nextPtr = limit;
        *sizePtr = 0;
        *bracedPtr = 0;
        return ZOL_OK;
    }

    int openBraces = 0;
    bool inQuotes = false;
    if (*p == '{') {
        openBraces = 1;
        p++;
    } else if (*p == '"') {
        inQuotes = true;
        p++;
    }
    *bracedPtr = openBraces;
    const char *start = p;
    int size = -1;

    while (p < limit && size < 0) {
        switch (*p) {
        case '{':
            if (openBraces != 0) {
                openBraces++;
            }
            p++;
            break;
        case '}':
            if (openBraces > 1) {
                openBraces--;
            } else if (openBraces == 1) {
                size = static_cast<int>(p - start);
                if (p + 1 < limit && !IsListSpace(p[1])) {
                    FollowedByError(interp, "braces", p + 1, limit);
                    return ZOL_ERROR;
                }
            }
            p++;
            break;
        case '\\':
            p += BackslashSize(p, limit);
            break;
        case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
            if (openBraces == 0 && !inQuotes) {
                size = static_cast<int>(p - start);
            } else {
                p++;
            }
            break;
        case '"':
            if (inQuotes) {
                size = static_cast<int>(p - start);
                if (p + 1 < limit && !IsListSpace(p[1])) {
                    FollowedByError(interp, "quotes", p + 1, limit);
                    return ZOL_ERROR;
                }
            }
            p++;
            break;
        default:
            p++;
            break;
        }
    }

    if (size < 0) {
        if (openBraces != 0) {
            if (interp != NULL) {
                Zol_SetResult(interp,
                              const_cast<char *>("unmatched open brace in list"),
                              ZOL_STATIC);
            }
            return ZOL_ERROR;
        }
        if (inQuotes) {
            if (interp != NULL) {
                Zol_SetResult(interp,
                              const_cast<char *>("unmatched open quote in list"),
                              ZOL_STATIC);
            }
            return ZOL_ERROR;
        }
        size = static_cast<int>(p - start);
    }

    while (p < limit && IsListSpace(*p)) {
        p++;
    }
    *elementPtr = start;
    *nextPtr = p;
    *sizePtr = size;
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * Quoting one element.
 * ------------------------------------------------------------------------
 */

/*
 * Returns an upper bound of the bytes needed to write the text as one
 * element, and sets the quoting flags: braces are used when the element
 * holds characters that are special in a list or a script; backslashes
 * when braces cannot work (unbalanced braces, a trailing backslash or a
 * backslash-newline).
 */
int Zol_AnalyzeElementBytes(const char *text, int length, int *flagsPtr)
{
    if (text == NULL) {
        text = "";
        length = 0;
    } else if (length < 0) {
        length = static_cast<int>(std::strlen(text));
    }
    int flags = 0;
    if (length == 0 || text[0] == '{' || text[0] == '"') {
        flags = ZOL_USE_BRACES;
    }
    int depth = 0;
    const char *end = text + length;
    for (const char *p = text; p < end; p++) {
        switch (*p) {
        case '{':
            depth++;
            break;
        case '}':
            depth--;
            if (depth < 0) {
                flags |= ZOL_DONT_USE_BRACES | ZOL_BRACES_UNMATCHED;
            }
            break;
        case '[': case '$': case ';': case ' ': case '\f': case '\n':
        case '\r': case '\t': case '\v':
            flags |= ZOL_USE_BRACES;
            break;
        case '\\':
            if (p + 1 == end || p[1] == '\n') {
                flags = ZOL_DONT_USE_BRACES | ZOL_BRACES_UNMATCHED;
            } else {
                /* The sequence is one unit: an escaped brace is not
                 * counted. */
                p += BackslashSize(p, end) - 1;
                flags |= ZOL_USE_BRACES;
            }
            break;
        default:
            break;
        }
    }
    if (depth != 0) {
        flags = ZOL_DONT_USE_BRACES | ZOL_BRACES_UNMATCHED;
    }
    *flagsPtr = flags;
    return ZolCheckedAdd(ZolCheckedMul(length, 2), 2);
}

int Zol_AnalyzeElement(const char *text, int *flagsPtr)
{
    return Zol_AnalyzeElementBytes(text, -1, flagsPtr);
}

/*
 * Writes the text as one element at `dst` (followed by a NUL that is not
 * counted) in the form chosen by the flags; returns the bytes written.
 */
int Zol_QuoteElementBytes(const char *text, int length, char *dst, int flags)
{
    if (text == NULL) {
        text = "";
        length = 0;
    } else if (length < 0) {
        length = static_cast<int>(std::strlen(text));
    }
    char *out = dst;
    if (length == 0) {
        *out++ = '{';
        *out++ = '}';
        *out = '\0';
        return 2;
    }
    if ((flags & (ZOL_DONT_USE_BRACES | ZOL_USE_BRACES)) == ZOL_USE_BRACES) {
        *out++ = '{';
        std::memcpy(out, text, length);
        out += length;
        *out++ = '}';
        *out = '\0';
        return static_cast<int>(out - dst);
    }
    const char *p = text;
    const char *end = text + length;
    if (*p == '{') {
        /* A leading brace would make the element read as braced. */
        *out++ = '\\';
        *out++ = '{';
        p++;
        flags |= ZOL_BRACES_UNMATCHED;
    }
    for (; p < end; p++) {
        switch (*p) {
        case ']': case '[': case '$': case ';': case ' ': case '\\':
        case '"':
            *out++ = '\\';
            break;
        case '{': case '}':
            if (flags & ZOL_BRACES_UNMATCHED) {
                *out++ = '\\';
            }
            break;
        case '\f': *out++ = '\\'; *out++ = 'f'; continue;
        case '\n': *out++ = '\\'; *out++ = 'n'; continue;
        case '\r': *out++ = '\\'; *out++ = 'r'; continue;
        case '\t': *out++ = '\\'; *out++ = 't'; continue;
        case '\v': *out++ = '\\'; *out++ = 'v'; continue;
        default:
            break;
        }
        *out++ = *p;
    }
    *out = '\0';
    return static_cast<int>(out - dst);
}

int Zol_QuoteElement(const char *text, char *dst, int flags)
{
    return Zol_QuoteElementBytes(text, -1, dst, flags);
}

/*
 * Writes `count` texts as list elements separated by single spaces into
 * one new block: each is analysed first (flags on the stack for up to 20
 * of them), so the block is allocated once.  Texts come from the
 * `textOf` callback as (bytes, length).
 */
template <typename TextOf>
static char *JoinElements(int count, TextOf textOf, int *lengthPtr)
{
    int localFlags[LOCAL_FLAGS];
    int *flags = count <= LOCAL_FLAGS
        ? localFlags
        : static_cast<int *>(Zol_AllocMemory(
              ZolCheckedMul(count, static_cast<int>(sizeof(int)))));
    int total = 1;
    for (int i = 0; i < count; i++) {
        int length;
        const char *bytes = textOf(i, &length);
        int bound = Zol_AnalyzeElementBytes(bytes, length, &flags[i]);
        total = ZolCheckedAdd(total, ZolCheckedAdd(bound, 1));
    }
    char *block = static_cast<char *>(Zol_AllocMemory(total));
    char *out = block;
    for (int i = 0; i < count; i++) {
        int length;
        const char *bytes = textOf(i, &length);
        out += Zol_QuoteElementBytes(bytes, length, out, flags[i]);
        *out++ = ' ';
    }
    if (count > 0) {
        out--; /* the last separator */
    }
    *out = '\0';
    if (flags != localFlags) {
        Zol_FreeMemory(flags);
    }
    *lengthPtr = static_cast<int>(out - block);
    return block;
}

char *Zol_JoinAsList(int count, const char *const strings[])
{
    if (count < 0) {
        count = 0;
    }
    int length;
    return JoinElements(
        count,
        [strings](int i, int *lengthPtr) {
            *lengthPtr = -1;
            return strings[i];
        },
        &length);
}

/*
 * ------------------------------------------------------------------------
 * The "list" type.
 * ------------------------------------------------------------------------
 */

/* A new untyped value holding an element's text: braced elements as they
 * are, others with their backslash sequences substituted. */
static Zol_Obj *NewElementValue(const char *text, int length, bool braced)
{
    if (braced || length == 0) {
        return Zol_NewStringObj(text, length);
    }
    Zol_Obj *value = Zol_NewObj();
    char *bytes =
        static_cast<char *>(Zol_AllocMemory(ZolCheckedAdd(length, 1)));
    value->bytes = bytes;
    value->length = ZolCopyAndUnescape(length, text, bytes);
    return value;
}

/* Makes `value` (with no internal representation and its string already
 * dealt with) a list of the given items, which it takes over. */
static void AttachList(Zol_Obj *value, int capacity, int count,
                       Zol_Obj **items)
{
    ListInternal *record =
        static_cast<ListInternal *>(Zol_AllocMemory(sizeof(ListInternal)));
    record->capacity = capacity;
    record->count = count;
    record->items = items;
    value->internal.twoPtrValue.ptr1 = record;
    value->internal.twoPtrValue.ptr2 = NULL;
    value->type = &zolListType;
}

/* A new array holding the values, each with one more reference. */
static Zol_Obj **HeldCopyOf(int count, Zol_Obj *const values[])
{
    Zol_Obj **items = static_cast<Zol_Obj **>(Zol_AllocMemory(SlotBytes(count)));
    for (int i = 0; i < count; i++) {
        items[i] = values[i];
        Zol_IncrRefCount(items[i]);
    }
    return items;
}

static void ListFreeInternal(Zol_Obj *list)
{
    ListInternal *record = ZolListRecord(list);
    for (int i = 0; i < record->count; i++) {
        Zol_DecrRefCount(record->items[i]);
    }
    Zol_FreeMemory(record->items);
    Zol_FreeMemory(record);
    list->internal.twoPtrValue.ptr1 = NULL;
    list->internal.twoPtrValue.ptr2 = NULL;
}

/* The copy shares the elements: only the array of pointers is new. */
static void ListCopyInternal(Zol_Obj *source, Zol_Obj *copy)
{
    ListInternal *record = ZolListRecord(source);
    Zol_Obj **items =
        static_cast<Zol_Obj **>(Zol_AllocMemory(SlotBytes(record->capacity)));
    for (int i = 0; i < record->count; i++) {
        items[i] = record->items[i];
        Zol_IncrRefCount(items[i]);
    }
    AttachList(copy, record->capacity, record->count, items);
}

static void ListUpdateString(Zol_Obj *list)
{
    ListInternal *record = ZolListRecord(list);
    Zol_Obj **items = record->items;
    list->bytes = JoinElements(
        record->count,
        [items](int i, int *lengthPtr) {
            return static_cast<const char *>(
                Zol_GetStringFromObj(items[i], lengthPtr));
        },
        &list->length);
}

/* Releases the first `count` values of `items` and frees the array. */
static void ReleaseItems(Zol_Obj **items, int count)
{
    for (int i = 0; i < count; i++) {
        Zol_DecrRefCount(items[i]);
    }
    Zol_FreeMemory(items);
}

static int SetListFromAny(Zol_Interp *interp, Zol_Obj *value)
{
    int length;
    const char *text = Zol_GetStringFromObj(value, &length);
    const char *limit = text + length;

    int estimate = EstimateElements(text, length);
    Zol_Obj **items =
        static_cast<Zol_Obj **>(Zol_AllocMemory(SlotBytes(estimate)));
    int count = 0;
    for (const char *p = text; p < limit;) {
        const char *element;
        int size, braced;
        if (ZolNextListElement(interp, p, static_cast<int>(limit - p),
                               &element, &p, &size, &braced) != ZOL_OK) {
            ReleaseItems(items, count);
            return ZOL_ERROR;
        }
        if (element >= limit) {
            break;
        }
        if (count >= estimate) {
            ZolPanic("SetListFromAny: bad size estimate for list");
        }
        Zol_Obj *item = NewElementValue(element, size, braced != 0);
        Zol_IncrRefCount(item);
        items[count++] = item;
    }

    ZolFreeInternalRep(value);
    AttachList(value, estimate, count, items);
    return ZOL_OK;
}

/* Converts a value to a list unless it already is one. */
static inline int AsList(Zol_Interp *interp, Zol_Obj *list)
{
    if (list->type == &zolListType) {
        return ZOL_OK;
    }
    return SetListFromAny(interp, list);
}

Zol_Obj *Zol_NewListObj(int count, Zol_Obj *const values[])
{
    Zol_Obj *list = Zol_NewObj();
    if (count > 0) {
        Zol_DropObjString(list);
        AttachList(list, count, count, HeldCopyOf(count, values));
    }
    return list;
}

Zol_Obj *Zol_DebugNewListObj(int count, Zol_Obj *const values[], const char *,
                             int)
{
    return Zol_NewListObj(count, values);
}

void Zol_SetListObj(Zol_Obj *value, int count, Zol_Obj *const values[])
{
    ZolCheckUnshared(value, "Zol_SetListObj");
    /* The new elements are held before the old representation goes, in
     * case it held the only references to some of them. */
    Zol_Obj **items = count > 0 ? HeldCopyOf(count, values) : NULL;
    ZolFreeInternalRep(value);
    Zol_DropObjString(value);
    if (count > 0) {
        AttachList(value, count, count, items);
    } else {
        value->bytes = zolEmptyString;
        value->length = 0;
    }
}

int Zol_ListObjGetElements(Zol_Interp *interp, Zol_Obj *list, int *countPtr,
                           Zol_Obj ***elementsPtr)
{
    if (AsList(interp, list) != ZOL_OK) {
        return ZOL_ERROR;
    }
    ListInternal *record = ZolListRecord(list);
    *countPtr = record->count;
    *elementsPtr = record->items;
    return ZOL_OK;
}

int Zol_ListObjLength(Zol_Interp *interp, Zol_Obj *list, int *countPtr)
{
    if (AsList(interp, list) != ZOL_OK) {
        return ZOL_ERROR;
    }
    *countPtr = ZolListRecord(list)->count;
    return ZOL_OK;
}

int Zol_ListObjIndex(Zol_Interp *interp, Zol_Obj *list, int index,
                     Zol_Obj **elementPtr)
{
    if (AsList(interp, list) != ZOL_OK) {
        return ZOL_ERROR;
    }
    ListInternal *record = ZolListRecord(list);
    *elementPtr = index >= 0 && index < record->count ? record->items[index]
                                                      : NULL;
    return ZOL_OK;
}

int Zol_ListObjAppendElement(Zol_Interp *interp, Zol_Obj *list,
                             Zol_Obj *element)
{
    ZolCheckUnshared(list, "Zol_ListObjAppendElement");
    if (AsList(interp, list) != ZOL_OK) {
        return ZOL_ERROR;
    }
    ListInternal *record = ZolListRecord(list);
    int needed = ZolCheckedAdd(record->count, 1);
    if (record->capacity < needed) {
        int capacity = ZolCheckedMul(needed, 2);
        Zol_Obj **items =
            static_cast<Zol_Obj **>(Zol_AllocMemory(SlotBytes(capacity)));
        if (record->count > 0) {
            std::memcpy(items, record->items,
                        static_cast<size_t>(record->count) * sizeof(Zol_Obj *));
        }
        Zol_FreeMemory(record->items);
        record->items = items;
        record->capacity = capacity;
    }
    record->items[record->count++] = element;
    Zol_IncrRefCount(element);
    Zol_DropObjString(list);
    return ZOL_OK;
}

int Zol_ListObjAppendList(Zol_Interp *interp, Zol_Obj *list, Zol_Obj *other)
{
    ZolCheckUnshared(list, "Zol_ListObjAppendList");
    int count;
    if (Zol_ListObjLength(interp, list, &count) != ZOL_OK) {
        return ZOL_ERROR;
    }
    int otherCount;
    Zol_Obj **otherItems;
    if (Zol_ListObjGetElements(interp, other, &otherCount, &otherItems) !=
        ZOL_OK) {
        return ZOL_ERROR;
    }
    return Zol_ListObjReplace(interp, list, count, 0, otherCount, otherItems);
}

int Zol_ListObjReplace(Zol_Interp *interp, Zol_Obj *list, int first,
                       int deleteCount, int insertCount,
                       Zol_Obj *const values[])
{
    ZolCheckUnshared(list, "Zol_ListObjReplace");
    if (AsList(interp, list) != ZOL_OK) {
        return ZOL_ERROR;
    }
    ListInternal *record = ZolListRecord(list);
    int count = record->count;
    if (first < 0) {
        first = 0;
    }
    if (first > count) {
        first = count;
    }
    if (deleteCount < 0) {
        deleteCount = 0;
    }
    if (deleteCount > count - first) {
        deleteCount = count - first;
    }
    if (insertCount < 0) {
        insertCount = 0;
    }
    int after = first + deleteCount;  /* first element kept after the gap */
    int tail = count - after;
    int newCount = ZolCheckedAdd(count - deleteCount, insertCount);

    /* Inserted values are held before deleted ones are released: a value
     * may be both. */
    for (int i = 0; i < insertCount; i++) {
        Zol_IncrRefCount(values[i]);
    }
    for (int i = first; i < after; i++) {
        Zol_DecrRefCount(record->items[i]);
    }

    if (newCount > record->capacity) {
        int capacity = ZolCheckedMul(newCount, 2);
        Zol_Obj **items =
            static_cast<Zol_Obj **>(Zol_AllocMemory(SlotBytes(capacity)));
        Zol_Obj **old = record->items;
        if (first > 0) {
            std::memcpy(items, old, static_cast<size_t>(first) *
                                        sizeof(Zol_Obj *));
        }
        if (insertCount > 0) {
            std::memcpy(items + first, values,
                        static_cast<size_t>(insertCount) * sizeof(Zol_Obj *));
        }
        if (tail > 0) {
            std::memcpy(items + first + insertCount, old + after,
                        static_cast<size_t>(tail) * sizeof(Zol_Obj *));
        }
        Zol_FreeMemory(old);
        record->items = items;
        record->capacity = capacity;
    } else {
        /* The elements after the gap move down when the list shrinks and
         * up when it grows. */
        if (tail > 0 && insertCount != deleteCount) {
            std::memmove(record->items + first + insertCount,
                         record->items + after,
                         static_cast<size_t>(tail) * sizeof(Zol_Obj *));
        }
        if (insertCount > 0) {
            std::memcpy(record->items + first, values,
                        static_cast<size_t>(insertCount) * sizeof(Zol_Obj *));
        }
    }
    record->count = newCount;
    Zol_DropObjString(list);
    return ZOL_OK;
}

/* A new untyped value holding the message, for the object result. */
static void SetRangeError(Zol_Interp *interp)
{
    if (interp != NULL) {
        Zol_SetObjResult(interp, Zol_NewStringObj("list index out of range", -1));
    }
}

int Zol_ListObjSetElement(Zol_Interp *interp, Zol_Obj *list, int index,
                          Zol_Obj *value)
{
    ZolCheckUnshared(list, "Zol_ListObjSetElement");
    if (AsList(interp, list) != ZOL_OK) {
        return ZOL_ERROR;
    }
    ListInternal *record = ZolListRecord(list);
    if (index < 0 || index >= record->count) {
        SetRangeError(interp);
        return ZOL_ERROR;
    }
    Zol_IncrRefCount(value);
    Zol_DecrRefCount(record->items[index]);
    record->items[index] = value;
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * Nested element setting.
 * ------------------------------------------------------------------------
 */

/* The container of a list on the path of a nested set. */
static inline Zol_Obj *&ContainerLink(Zol_Obj *list)
{
    return reinterpret_cast<Zol_Obj *&>(list->internal.twoPtrValue.ptr2);
}

Zol_Obj *ZolDoLsetList(Zol_Interp *interp, Zol_Obj *list, Zol_Obj *indexArg,
                       Zol_Obj *value)
{
    int index;
    if (indexArg->type != &zolListType &&
        ZolGetEndRelativeIndex(NULL, indexArg, 0, &index) == ZOL_OK) {
        return ZolDoLsetFlat(interp, list, 1, &indexArg, value);
    }
    int indexCount;
    Zol_Obj **indices;
    if (Zol_ListObjGetElements(NULL, indexArg, &indexCount, &indices) !=
        ZOL_OK) {
        return ZolDoLsetFlat(interp, list, 1, &indexArg, value);
    }
    if (indexArg != list) {
        return ZolDoLsetFlat(interp, list, indexCount, indices, value);
    }
    /* The list is its own index list: the walk must not read the indices
     * from the array it changes, so they come from a copy (which also
     * makes the list's elements shared, so they are copied on write). */
    Zol_Obj *copy = Zol_CopyObj(indexArg);
    Zol_IncrRefCount(copy);
    Zol_ListObjGetElements(NULL, copy, &indexCount, &indices);
    Zol_Obj *result = ZolDoLsetFlat(interp, list, indexCount, indices, value);
    Zol_DecrRefCount(copy);
    return result;
}

Zol_Obj *ZolDoLsetFlat(Zol_Interp *interp, Zol_Obj *list, int indexCount,
                       Zol_Obj *const indices[], Zol_Obj *value)
{
    if (indexCount <= 0) {
        Zol_IncrRefCount(value);
        return value;
    }
    bool duplicated = false;
    if (Zol_IsShared(list)) {
        list = Zol_CopyObj(list);
        Zol_IncrRefCount(list);
        duplicated = true;
    }

    /* The innermost list linked so far; each links to its container. */
    Zol_Obj *innermost = NULL;
    Zol_Obj *current = list;
    for (int i = 0;; i++) {
        if (AsList(interp, current) != ZOL_OK) {
            break;
        }
        ContainerLink(current) = innermost;
        innermost = current;
        int count = ZolListRecord(current)->count;
        int index;
        if (ZolGetEndRelativeIndex(interp, indices[i], count - 1, &index) !=
            ZOL_OK) {
            break;
        }
        if (index < 0 || index >= count) {
            SetRangeError(interp);
            break;
        }
        if (i == indexCount - 1) {
            Zol_ListObjSetElement(interp, current, index, value);
            /* Every list on the path has changed: from the innermost
             * outward, its string goes and its link is cleared. */
            for (Zol_Obj *p = innermost; p != NULL;) {
                Zol_Obj *container = ContainerLink(p);
                Zol_DropObjString(p);
                ContainerLink(p) = NULL;
                p = container;
            }
            if (!duplicated) {
                Zol_IncrRefCount(list);
            }
            return list;
        }
        Zol_Obj *element = ZolListRecord(current)->items[index];
        if (Zol_IsShared(element)) {
            element = Zol_CopyObj(element);
            Zol_ListObjSetElement(interp, current, index, element);
        }
        current = element;
    }

    /* Failure: the links set on the way down are cleared, so that no
     * list keeps pointing at its container. */
    for (Zol_Obj *p = innermost; p != NULL;) {
        Zol_Obj *container = ContainerLink(p);
        ContainerLink(p) = NULL;
        p = container;
    }
    if (duplicated) {
        Zol_DecrRefCount(list);
    }
    return NULL;
}

/*
 * ------------------------------------------------------------------------
 * Lists as arrays of strings.
 * ------------------------------------------------------------------------
 */

int Zol_SplitList(Zol_Interp *interp, const char *list, int *countPtr,
                  const char ***arrayPtr)
{
    if (list == NULL) {
        list = "";
    }
    int length = static_cast<int>(std::strlen(list));
    const char *limit = list + length;
    int estimate = EstimateElements(list, length);
    int slots = SlotBytes(ZolCheckedAdd(estimate, 1));
    char *block = static_cast<char *>(
        Zol_AllocMemory(ZolCheckedAdd(slots, ZolCheckedAdd(length, 1))));
    const char **array = reinterpret_cast<const char **>(block);
    char *out = block + slots;

    int count = 0;
    for (const char *p = list; p < limit;) {
        const char *element;
        int size, braced;
        if (ZolNextListElement(interp, p, static_cast<int>(limit - p),
                               &element, &p, &size, &braced) != ZOL_OK) {
            Zol_FreeMemory(block);
            return ZOL_ERROR;
        }
        if (element >= limit) {
            break;
        }
        if (count >= estimate) {
            if (interp != NULL) {
                Zol_SetResult(interp,
                              const_cast<char *>("internal error in Zol_SplitList"),
                              ZOL_STATIC);
            }
            Zol_FreeMemory(block);
            return ZOL_ERROR;
        }
        array[count++] = out;
        if (braced) {
            std::memcpy(out, element, size);
            out[size] = '\0';
            out += size + 1;
        } else {
            out += ZolCopyAndUnescape(size, element, out) + 1;
        }
    }
    array[count] = NULL;
    *countPtr = count;
    *arrayPtr = array;
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * The names of the registered value types.
 * ------------------------------------------------------------------------
 */

int Zol_AppendObjTypeNames(Zol_Interp *interp, Zol_Obj *list)
{
    Zol_HashTable *table = ZolObjTypeTable();
    if (table == NULL) {
        return ZOL_OK;
    }
    Zol_HashSearch search;
    for (Zol_HashEntry *entry = Zol_FirstHashEntry(table, &search);
         entry != NULL; entry = Zol_NextHashEntry(&search)) {
        const Zol_ObjType *type =
            static_cast<const Zol_ObjType *>(Zol_GetHashValue(entry));
        Zol_Obj *name = Zol_NewStringObj(type->name, -1);
        if (Zol_ListObjAppendElement(interp, list, name) != ZOL_OK) {
            Zol_DecrRefCount(name);
            return ZOL_ERROR;
        }
    }
    return ZOL_OK;
}
