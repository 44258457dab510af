/*
 * dynstring.cpp --
 *
 *	Growable byte strings.  A dynamic string lives on its user's stack
 *	with a 200-byte inline buffer, so short texts never touch the heap,
 *	and moves to a heap block when it outgrows it.  The text is always
 *	NUL-terminated at `length`.
 */

#include "core/dynstring.h"

#include <climits>
#include <cstring>

#include "core/list.h"
#include "core/memory.h"
#include "core/utf.h"

void Zol_DynStringInit(Zol_DynString *ds)
{
    ds->text = ds->inline_;
    ds->length = 0;
    ds->capacity = ZOL_DSTRING_STATIC_SIZE;
    ds->inline_[0] = '\0';
}

/* Doubles a needed size, staying within 32-bit byte counts. */
static int DoubledCapacity(int need)
{
    if (need > INT_MAX / 2) {
        if (need == INT_MAX) {
            ZolPanic("unable to alloc %d bytes", need);
        }
        return INT_MAX;
    }
    return need * 2;
}

/* Moves the text to a block of `capacity` bytes. */
static void Regrow(Zol_DynString *ds, int capacity)
{
    if (ds->text == ds->inline_) {
        char *block = static_cast<char *>(Zol_AllocMemory(capacity));
        std::memcpy(block, ds->text, ds->length + 1);
        ds->text = block;
    } else {
        ds->text = static_cast<char *>(Zol_ReallocMemory(ds->text, capacity));
    }
    ds->capacity = capacity;
}

char *Zol_DynStringAppend(Zol_DynString *ds, const char *bytes, int count)
{
    if (count < 0) {
        size_t n = std::strlen(bytes);
        if (n > INT_MAX) {
            ZolPanic("unable to alloc %zu bytes", n);
        }
        count = static_cast<int>(n);
    }
    int need = ZolCheckedAdd(ds->length, count);
    if (need >= ds->capacity) {
        Regrow(ds, DoubledCapacity(need));
    }
    std::memcpy(ds->text + ds->length, bytes, count);
    ds->length = need;
    ds->text[need] = '\0';
    return ds->text;
}

char *Zol_DynStringAppendElement(Zol_DynString *ds, const char *element)
{
    int flags;
    int bound = Zol_AnalyzeElement(element, &flags);
    int need = ZolCheckedAdd(ZolCheckedAdd(ds->length, 1), bound);
    if (need >= ds->capacity) {
        Regrow(ds, DoubledCapacity(need));
    }
    char *dst = ds->text + ds->length;
    if (ZolElementNeedsSpace(ds->text, dst)) {
        *dst++ = ' ';
        ds->length++;
    }
    ds->length += Zol_QuoteElement(element, dst, flags);
    return ds->text;
}

void Zol_DynStringSetLength(Zol_DynString *ds, int newLength)
{
    if (newLength < 0) {
        newLength = 0;
    }
    if (newLength >= ds->capacity) {
        int capacity = DoubledCapacity(ds->capacity);
        if (newLength >= capacity) {
            capacity = ZolCheckedAdd(newLength, 1);
        }
        Regrow(ds, capacity);
    }
    ds->length = newLength;
    ds->text[newLength] = '\0';
}

void Zol_DynStringFree(Zol_DynString *ds)
{
    if (ds->text != ds->inline_) {
        Zol_FreeMemory(ds->text);
    }
    Zol_DynStringInit(ds);
}

void Zol_DynStringOpenSublist(Zol_DynString *ds)
{
    if (ZolElementNeedsSpace(ds->text, ds->text + ds->length)) {
        Zol_DynStringAppend(ds, " {", 2);
    } else {
        Zol_DynStringAppend(ds, "{", 1);
    }
}

void Zol_DynStringCloseSublist(Zol_DynString *ds)
{
    Zol_DynStringAppend(ds, "}", 1);
}

/*
 * An element appended at `end` needs a separating space unless it comes
 * at the very start, after (unescaped) white space, or after a run of
 * opening braces that reaches the start or follows white space, so that
 * sublists opened back to back stay together.
 */
int ZolElementNeedsSpace(const char *start, const char *end)
{
    if (end == start) {
        return 0;
    }
    const char *p = Zol_UtfRetreat(end, start);
    if (*p != '{') {
        Zol_UniChar ch;
        Zol_DecodeUtf8Char(p, &ch);
        if (!Zol_CharIsSpace(ch)) {
            return 1;
        }
        return (p > start && p[-1] == '\\') ? 1 : 0;
    }
    while (*p == '{') {
        if (p == start) {
            return 0;
        }
        p = Zol_UtfRetreat(p, start);
    }
    Zol_UniChar ch;
    Zol_DecodeUtf8Char(p, &ch);
    return Zol_CharIsSpace(ch) ? 0 : 1;
}
