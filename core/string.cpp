/*
 * string.cpp --
 *
 *	String values.  The "string" type gives a value a character view of
 *	its UTF-8 text: a cached character count and, when the text holds
 *	characters of more than one byte, a 16-bit copy of the characters,
 *	so that counts, indexing and ranges do not walk the text each time.
 *	Texts of one-byte characters never get the 16-bit copy: they are
 *	indexed by byte.
 *
 *	Also here: creating and setting the text of any value, resizing it
 *	and appending to it, with room doubled on growth so that repeated
 *	appends cost linear time.
 */

#include "core/string.h"

#include <climits>
#include <cstddef>
#include <cstring>

#include "core/memory.h"
#include "core/obj.h"
#include "core/utf.h"

static void StringFreeInternal(Zol_Obj *value);
static void StringCopyInternal(Zol_Obj *source, Zol_Obj *copy);
static void StringUpdateString(Zol_Obj *value);
static int SetStringFromAny(Zol_Interp *interp, Zol_Obj *value);

const Zol_ObjType zolStringType = {
    "string", StringFreeInternal, StringCopyInternal, StringUpdateString,
    SetStringFromAny,
};

/*
 * ------------------------------------------------------------------------
 * The internal record.
 * ------------------------------------------------------------------------
 */

/* Bytes of a record with room for `charRoom` characters and a 0 unit;
 * -1 when that does not fit a 32-bit byte count. */
static int RecordBytes(long long charRoom)
{
    long long size = static_cast<long long>(offsetof(StringInternal, chars)) +
                     (charRoom + 1) * static_cast<long long>(sizeof(Zol_UniChar));
    return size > INT_MAX ? -1 : static_cast<int>(size);
}

/* A record with room for `charRoom` characters; stops the program when
 * memory is exhausted. */
static StringInternal *NewRecord(long long charRoom)
{
    int size = RecordBytes(charRoom);
    if (size < 0) {
        ZolPanic("unable to alloc %lld bytes",
                 static_cast<long long>(offsetof(StringInternal, chars)) +
                     (charRoom + 1) * 2);
    }
    StringInternal *record =
        static_cast<StringInternal *>(Zol_AllocMemory(size));
    record->charCount = -1;
    record->byteRoom = 0;
    record->charRoom = 0;
    record->chars[0] = 0;
    return record;
}

/* Makes the value a "string" holding `record`; the old internal
 * representation must be gone already. */
static inline void AttachRecord(Zol_Obj *value, StringInternal *record)
{
    value->internal.otherValuePtr = record;
    value->type = &zolStringType;
}

/* A record holding a copy of `count` characters, sized as for a value
 * made from 16-bit characters: room for twice the count plus two. */
static StringInternal *NewUnicodeRecord(const Zol_UniChar *chars, int count)
{
    long long room = 2LL * count + 2;
    if (room > INT_MAX) {
        ZolPanic("unable to alloc %lld bytes", room * 2);
    }
    StringInternal *record = NewRecord(room);
    if (count > 0) {
        std::memcpy(record->chars, chars, count * sizeof(Zol_UniChar));
    }
    record->chars[count] = 0;
    record->charCount = count;
    record->charRoom = static_cast<int>(room);
    return record;
}

/* The length of a NUL-terminated text as a 32-bit count. */
static int TextLength(const char *text)
{
    size_t length = std::strlen(text);
    if (length > static_cast<size_t>(INT_MAX) - 1) {
        ZolPanic("unable to alloc %zu bytes", length + 1);
    }
    return static_cast<int>(length);
}

/* Forgets the character count and the 16-bit array after the bytes
 * changed. */
static inline void InvalidateChars(StringInternal *record)
{
    record->charCount = -1;
    record->charRoom = 0;
}

/*
 * ------------------------------------------------------------------------
 * Type procedures.
 * ------------------------------------------------------------------------
 */

static void StringFreeInternal(Zol_Obj *value)
{
    Zol_FreeMemory(value->internal.otherValuePtr);
}

static void StringCopyInternal(Zol_Obj *source, Zol_Obj *copy)
{
    StringInternal *from = ZolStringInternalOf(source);
    StringInternal *record;
    if (from->charRoom != 0) {
        record = NewRecord(from->charRoom);
        std::memcpy(record->chars, from->chars,
                    (static_cast<size_t>(from->charCount) + 1) *
                        sizeof(Zol_UniChar));
        record->charRoom = from->charRoom;
    } else {
        record = NewRecord(0);
    }
    record->charCount = from->charCount;
    record->byteRoom = copy->bytes != NULL ? copy->length : 0;
    AttachRecord(copy, record);
}

static void StringUpdateString(Zol_Obj *value)
{
    StringInternal *record = ZolStringInternalOf(value);
    /* Without a valid array there are no characters to encode. */
    if (record->charCount <= 0 || record->charRoom == 0) {
        value->bytes = zolEmptyString;
        value->length = 0;
        record->byteRoom = 0;
        return;
    }
    long long size = 0;
    for (int i = 0; i < record->charCount; i++) {
        size += Utf8CharSize(record->chars[i]);
    }
    if (size > INT_MAX - 1) {
        ZolPanic("unable to alloc %lld bytes", size + 1);
    }
    char *bytes = static_cast<char *>(Zol_AllocMemory(static_cast<int>(size) + 1));
    char *out = bytes;
    for (int i = 0; i < record->charCount; i++) {
        out += Zol_EncodeUtf8Char(record->chars[i], out);
    }
    *out = '\0';
    value->bytes = bytes;
    value->length = static_cast<int>(size);
    record->byteRoom = static_cast<int>(size);
}

static int SetStringFromAny(Zol_Interp *, Zol_Obj *value)
{
    if (value->type == &zolStringType) {
        return ZOL_OK;
    }
    if (value->bytes == NULL) {
        Zol_GetObjString(value);
    }
    ZolFreeInternalRep(value);
    StringInternal *record = NewRecord(0);
    record->byteRoom = value->length;
    AttachRecord(value, record);
    return ZOL_OK;
}

/* Converts to "string" and makes sure the bytes are valid (a value made
 * from 16-bit characters has none until asked). */
static StringInternal *StringWithBytes(Zol_Obj *value)
{
    SetStringFromAny(NULL, value);
    if (value->bytes == NULL) {
        Zol_GetObjString(value);
    }
    return ZolStringInternalOf(value);
}

/*
 * ------------------------------------------------------------------------
 * Creating and setting.
 * ------------------------------------------------------------------------
 */

/* A fresh copy of `length` bytes with a NUL after them (the shared empty
 * string for none); `length` < 0 means up to the NUL. */
static char *CopyBytes(const char *bytes, int *lengthPtr)
{
    int length = *lengthPtr;
    if (bytes == NULL) {
        length = 0;
    } else if (length < 0) {
        length = TextLength(bytes);
    }
    *lengthPtr = length;
    if (length == 0) {
        return zolEmptyString;
    }
    char *copy = static_cast<char *>(Zol_AllocMemory(ZolCheckedAdd(length, 1)));
    std::memcpy(copy, bytes, length);
    copy[length] = '\0';
    return copy;
}

Zol_Obj *Zol_NewStringObj(const char *bytes, int length)
{
    Zol_Obj *value = Zol_NewObj();
    value->bytes = CopyBytes(bytes, &length);
    value->length = length;
    return value;
}

Zol_Obj *Zol_DebugNewStringObj(const char *bytes, int length, const char *,
                               int)
{
    return Zol_NewStringObj(bytes, length);
}

static int UnicodeCount(const Zol_UniChar *chars, int count)
{
    if (chars == NULL) {
        return 0;
    }
    return count < 0 ? Zol_UnicodeLength(chars) : count;
}

Zol_Obj *Zol_NewUnicodeObj(const Zol_UniChar *chars, int count)
{
    count = UnicodeCount(chars, count);
    Zol_Obj *value = Zol_NewObj();
    value->bytes = NULL;
    value->length = 0;
    AttachRecord(value, NewUnicodeRecord(chars, count));
    return value;
}

void Zol_SetStringObj(Zol_Obj *value, const char *bytes, int length)
{
    ZolCheckUnshared(value, "Zol_SetStringObj");
    /* The copy is made first: the new text may lie in the old one. */
    char *copy = CopyBytes(bytes, &length);
    ZolFreeInternalRep(value);
    Zol_DropObjString(value);
    value->bytes = copy;
    value->length = length;
}

void Zol_SetUnicodeObj(Zol_Obj *value, const Zol_UniChar *chars, int count)
{
    /* Every holder of a shared value would see the change. */
    ZolCheckUnshared(value, "Zol_SetUnicodeObj");
    count = UnicodeCount(chars, count);
    /* The copy is made first: the characters may be the value's own. */
    StringInternal *record = NewUnicodeRecord(chars, count);
    ZolFreeInternalRep(value);
    Zol_DropObjString(value);
    value->length = 0;
    AttachRecord(value, record);
}

/*
 * ------------------------------------------------------------------------
 * Character access.
 * ------------------------------------------------------------------------
 */

/* Decodes the bytes into the 16-bit array, counting them first when
 * needed and growing the record to twice the count (four times when an
 * array already existed). */
static StringInternal *FillUnicodeFromUtf(Zol_Obj *value)
{
    StringInternal *record = ZolStringInternalOf(value);
    if (record->charCount < 0) {
        record->charCount = Zol_CountUtfChars(value->bytes, value->length);
    }
    int count = record->charCount;
    long long need = 2LL * count;
    if (record->charRoom < need) {
        long long room = record->charRoom == 0 ? need : 4LL * count;
        int size = RecordBytes(room);
        if (room > INT_MAX || size < 0) {
            ZolPanic("unable to realloc %lld bytes", (room + 1) * 2);
        }
        record = static_cast<StringInternal *>(Zol_ReallocMemory(record, size));
        record->charRoom = static_cast<int>(room);
        value->internal.otherValuePtr = record;
    }
    const char *text = value->bytes;
    const char *end = text + value->length;
    Zol_UniChar *out = record->chars;
    int filled = 0;
    while (text < end && filled < count) {
        if (static_cast<unsigned char>(*text) < 0xC0) {
            *out = static_cast<unsigned char>(*text);
            text++;
        } else {
            text += ZolDecodeUtf8CharBounded(
                text, static_cast<int>(end - text), out);
        }
        out++;
        filled++;
    }
    *out = 0;
    record->charCount = filled;
    return record;
}

int Zol_GetObjCharCount(Zol_Obj *value)
{
    if (value->type == &zolStringType) {
        StringInternal *record = ZolStringInternalOf(value);
        if (record->charCount >= 0) {
            return record->charCount;
        }
    } else {
        SetStringFromAny(NULL, value);
    }
    StringInternal *record = ZolStringInternalOf(value);
    record->charCount = Zol_CountUtfChars(value->bytes, value->length);
    if (record->charCount == value->length) {
        /* One byte a character: indexing goes by byte. */
        record->charRoom = 0;
    } else {
        record = FillUnicodeFromUtf(value);
    }
    return record->charCount;
}

Zol_UniChar Zol_GetObjChar(Zol_Obj *value, int index)
{
    int count = Zol_GetObjCharCount(value);
    if (index < 0 || index >= count) {
        return 0;
    }
    StringInternal *record = ZolStringInternalOf(value);
    if (record->charRoom != 0) {
        return record->chars[index];
    }
    return static_cast<unsigned char>(value->bytes[index]);
}

Zol_UniChar *Zol_GetObjUnicode(Zol_Obj *value)
{
    SetStringFromAny(NULL, value);
    StringInternal *record = ZolStringInternalOf(value);
    if (record->charCount < 0 || record->charRoom == 0) {
        record = FillUnicodeFromUtf(value);
    }
    return record->chars;
}

Zol_UniChar *Zol_GetUnicodeFromObj(Zol_Obj *value, int *countPtr)
{
    Zol_UniChar *chars = Zol_GetObjUnicode(value);
    if (countPtr != NULL) {
        *countPtr = ZolStringInternalOf(value)->charCount;
    }
    return chars;
}

Zol_Obj *Zol_GetObjCharRange(Zol_Obj *value, int first, int last)
{
    int count = Zol_GetObjCharCount(value);
    /* Callers check the range; a range outside the text is cut to it so
     * that nothing is read beyond the characters. */
    if (first < 0) {
        first = 0;
    }
    if (last >= count) {
        last = count - 1;
    }
    if (first > last) {
        return Zol_NewObj();
    }
    int length = last - first + 1;
    StringInternal *record = ZolStringInternalOf(value);
    if (value->bytes != NULL && record->charCount == value->length) {
        Zol_Obj *range = Zol_NewStringObj(value->bytes + first, length);
        SetStringFromAny(NULL, range);
        ZolStringInternalOf(range)->charCount = length;
        return range;
    }
    Zol_UniChar *chars = Zol_GetObjUnicode(value);
    return Zol_NewUnicodeObj(chars + first, length);
}

/*
 * ------------------------------------------------------------------------
 * Resizing.
 * ------------------------------------------------------------------------
 */

/* Sets the text's length, reallocating the bytes to exactly length + 1
 * when the room is short.  With `attempt` a failed allocation leaves the
 * bytes as they were and answers 0; otherwise it stops the program. */
static int SetLength(Zol_Obj *value, int length, bool attempt)
{
    if (length < 0 || length == INT_MAX) {
        if (attempt) {
            return 0;
        }
        ZolPanic("unable to alloc %lld bytes",
                 length < 0 ? static_cast<long long>(length)
                            : static_cast<long long>(length) + 1);
    }
    StringInternal *record = StringWithBytes(value);
    InvalidateChars(record);
    if (length > record->byteRoom ||
        (value->bytes == zolEmptyString && length > 0)) {
        char *block;
        if (value->bytes == zolEmptyString) {
            /* The shared empty string is never written: a new block. */
            block = static_cast<char *>(Zol_AttemptAllocMemory(length + 1));
            if (block == NULL && !attempt) {
                ZolPanic("unable to alloc %d bytes", length + 1);
            }
        } else {
            block = static_cast<char *>(
                Zol_AttemptReallocMemory(value->bytes, length + 1));
            if (block == NULL && !attempt) {
                ZolPanic("unable to realloc %d bytes", length + 1);
            }
        }
        if (block == NULL) {
            return 0;
        }
        value->bytes = block;
        record->byteRoom = length;
    }
    value->length = length;
    if (value->bytes != zolEmptyString) {
        value->bytes[length] = '\0';
    }
    return 1;
}

void Zol_SetObjLength(Zol_Obj *value, int length)
{
    ZolCheckUnshared(value, "Zol_SetObjLength");
    SetLength(value, length, false);
}

int Zol_AttemptSetObjLength(Zol_Obj *value, int length)
{
    ZolCheckUnshared(value, "Zol_AttemptSetObjLength");
    return SetLength(value, length, true);
}

/*
 * ------------------------------------------------------------------------
 * Appending.
 * ------------------------------------------------------------------------
 */

/* The offset of `pointer` within the value's text (NUL included), or -1:
 * an appended piece may be a part of the value's own text, which growth
 * moves. */
static inline ptrdiff_t OffsetInText(Zol_Obj *value, const char *pointer)
{
    if (value->bytes == NULL || value->bytes == zolEmptyString) {
        return -1;
    }
    if (pointer >= value->bytes && pointer <= value->bytes + value->length) {
        return pointer - value->bytes;
    }
    return -1;
}

/* Grows the room for a text of `newLength` bytes: twice that, or, when
 * memory is short, `fallback` bytes. */
static void GrowBytes(Zol_Obj *value, int newLength, long long fallback)
{
    long long twice = 2LL * newLength;
    if (twice < INT_MAX && SetLength(value, static_cast<int>(twice), true)) {
        return;
    }
    if (fallback >= INT_MAX) {
        ZolPanic("unable to alloc %lld bytes", fallback + 1);
    }
    SetLength(value, static_cast<int>(fallback), false);
}

/* Appends bytes to the bytes of a "string" value without an array. */
static void AppendUtfToUtf(Zol_Obj *value, const char *bytes, int count)
{
    if (count <= 0) {
        return;
    }
    StringInternal *record = StringWithBytes(value);
    int oldLength = value->length;
    int newLength = ZolCheckedAdd(oldLength, count);
    if (newLength >= INT_MAX) {
        ZolPanic("unable to alloc %lld bytes", static_cast<long long>(newLength) + 1);
    }
    if (newLength > record->byteRoom || value->bytes == zolEmptyString) {
        ptrdiff_t offset = OffsetInText(value, bytes);
        GrowBytes(value, newLength,
                  static_cast<long long>(newLength) + count + 1024);
        if (offset >= 0) {
            bytes = value->bytes + offset;
        }
    } else {
        InvalidateChars(record);
    }
    std::memmove(value->bytes + oldLength, bytes, count);
    value->bytes[newLength] = '\0';
    value->length = newLength;
}

/* Appends characters to the array of a "string" value that has one, and
 * drops its bytes. */
static void AppendUnicodeToUnicode(Zol_Obj *value, const Zol_UniChar *chars,
                                   int count)
{
    if (count <= 0) {
        return;
    }
    StringInternal *record = ZolStringInternalOf(value);
    long long newCount = static_cast<long long>(record->charCount) + count;
    if (newCount >= record->charRoom) {
        /* The characters may be the value's own, which growth moves. */
        ptrdiff_t offset = -1;
        if (chars >= record->chars && chars <= record->chars + record->charRoom) {
            offset = chars - record->chars;
        }
        long long room = 2 * newCount;
        StringInternal *grown = NULL;
        int size = RecordBytes(room);
        if (room <= INT_MAX && size >= 0) {
            grown = static_cast<StringInternal *>(
                Zol_AttemptReallocMemory(record, size));
        }
        if (grown == NULL) {
            room = newCount + count + 1024;
            size = RecordBytes(room);
            if (room > INT_MAX || size < 0) {
                ZolPanic("unable to realloc %lld bytes", (room + 1) * 2);
            }
            grown = static_cast<StringInternal *>(Zol_ReallocMemory(record, size));
        }
        grown->charRoom = static_cast<int>(room);
        value->internal.otherValuePtr = grown;
        record = grown;
        if (offset >= 0) {
            chars = record->chars + offset;
        }
    }
    std::memmove(record->chars + record->charCount, chars,
                 count * sizeof(Zol_UniChar));
    record->chars[newCount] = 0;
    record->charCount = static_cast<int>(newCount);
    Zol_DropObjString(value);
}

/* Decodes bytes and appends them to the array. */
static void AppendUtfToUnicode(Zol_Obj *value, const char *bytes, int count)
{
    if (count <= 0) {
        return;
    }
    Zol_DynString ds;
    Zol_DynStringInit(&ds);
    Zol_UniChar *chars = Zol_UtfToUnicodeDyn(bytes, count, &ds);
    int charCount = Zol_DynStringLength(&ds) / static_cast<int>(sizeof(Zol_UniChar));
    AppendUnicodeToUnicode(value, chars, charCount);
    Zol_DynStringFree(&ds);
}

/* Encodes characters and appends them to the bytes. */
static void AppendUnicodeToUtf(Zol_Obj *value, const Zol_UniChar *chars,
                               int count)
{
    if (count <= 0) {
        return;
    }
    Zol_DynString ds;
    Zol_DynStringInit(&ds);
    char *bytes = Zol_UnicodeToUtfDyn(chars, count, &ds);
    AppendUtfToUtf(value, bytes, Zol_DynStringLength(&ds));
    Zol_DynStringFree(&ds);
}

void Zol_AppendToObj(Zol_Obj *value, const char *bytes, int length)
{
    ZolCheckUnshared(value, "Zol_AppendToObj");
    SetStringFromAny(NULL, value);
    if (bytes == NULL) {
        return;
    }
    if (length < 0) {
        length = TextLength(bytes);
    }
    if (length == 0) {
        return;
    }
    if (ZolStringInternalOf(value)->charRoom != 0) {
        AppendUtfToUnicode(value, bytes, length);
    } else {
        AppendUtfToUtf(value, bytes, length);
    }
}

void Zol_AppendUnicodeToObj(Zol_Obj *value, const Zol_UniChar *chars,
                            int count)
{
    ZolCheckUnshared(value, "Zol_AppendUnicodeToObj");
    count = UnicodeCount(chars, count);
    if (count == 0) {
        return;
    }
    SetStringFromAny(NULL, value);
    if (ZolStringInternalOf(value)->charRoom != 0) {
        AppendUnicodeToUnicode(value, chars, count);
    } else {
        AppendUnicodeToUtf(value, chars, count);
    }
}

void Zol_AppendObjToObj(Zol_Obj *value, Zol_Obj *other)
{
    /* Every holder of a shared value would see the change. */
    ZolCheckUnshared(value, "Zol_AppendObjToObj");
    SetStringFromAny(NULL, value);
    StringInternal *record = ZolStringInternalOf(value);
    if (record->charRoom != 0) {
        if (other->type == &zolStringType) {
            int count;
            Zol_UniChar *chars = Zol_GetUnicodeFromObj(other, &count);
            AppendUnicodeToUnicode(value, chars, count);
        } else {
            int length;
            const char *bytes = Zol_GetStringFromObj(other, &length);
            AppendUtfToUnicode(value, bytes, length);
        }
        return;
    }
    int length;
    const char *bytes = Zol_GetStringFromObj(other, &length);
    if (length == 0) {
        return;
    }
    /* Both counts are read before the append: the other value may be this
     * very one. */
    int oldCount = record->charCount;
    int otherCount = -1;
    if (other->type == &zolStringType &&
        ZolStringInternalOf(other)->charCount == length) {
        otherCount = length;
    }
    AppendUtfToUtf(value, bytes, length);
    if (oldCount >= 0 && otherCount >= 0) {
        ZolStringInternalOf(value)->charCount = oldCount + otherCount;
    }
}

void Zol_AppendStringsToObj(Zol_Obj *value, ...)
{
    va_list args;
    va_start(args, value);
    Zol_AppendStringsToObjArgs(value, args);
    va_end(args);
}

namespace {
struct Piece {
    const char *text;
    int length;
    ptrdiff_t offset; /* within the value's own text, or -1 */
};
} // namespace

#define PIECES_AT_ONCE 16

void Zol_AppendStringsToObjArgs(Zol_Obj *value, va_list args)
{
    ZolCheckUnshared(value, "Zol_AppendStringsToObj");
    StringInternal *record = StringWithBytes(value);

    /* Collect the pieces and measure them, so the text grows once. */
    Piece local[PIECES_AT_ONCE];
    Piece *pieces = local;
    int capacity = PIECES_AT_ONCE;
    int count = 0;
    long long total = 0;
    for (;;) {
        const char *text = va_arg(args, const char *);
        if (text == NULL) {
            break;
        }
        if (count == capacity) {
            int grown = ZolCheckedAdd(capacity, PIECES_AT_ONCE);
            int size = ZolCheckedMul(grown, static_cast<int>(sizeof(Piece)));
            if (pieces == local) {
                pieces = static_cast<Piece *>(Zol_AllocMemory(size));
                std::memcpy(pieces, local, sizeof(local));
            } else {
                pieces = static_cast<Piece *>(Zol_ReallocMemory(pieces, size));
            }
            capacity = grown;
        }
        pieces[count].text = text;
        pieces[count].length = TextLength(text);
        total += pieces[count].length;
        count++;
    }

    if (total > 0) {
        int oldLength = value->length;
        long long newLength = oldLength + total;
        if (newLength >= INT_MAX) {
            ZolPanic("unable to alloc %lld bytes", newLength + 1);
        }
        if (newLength > record->byteRoom || value->bytes == zolEmptyString) {
            /* Pieces taken from the value's own text move with it. */
            for (int i = 0; i < count; i++) {
                pieces[i].offset = OffsetInText(value, pieces[i].text);
            }
            if (oldLength == 0) {
                SetLength(value, static_cast<int>(total), false);
            } else {
                GrowBytes(value, static_cast<int>(newLength),
                          oldLength + 2 * total + 1024);
            }
            for (int i = 0; i < count; i++) {
                if (pieces[i].offset >= 0) {
                    pieces[i].text = value->bytes + pieces[i].offset;
                }
            }
        }
        char *out = value->bytes + oldLength;
        for (int i = 0; i < count; i++) {
            std::memmove(out, pieces[i].text, pieces[i].length);
            out += pieces[i].length;
        }
        *out = '\0';
        value->length = static_cast<int>(newLength);
        InvalidateChars(ZolStringInternalOf(value));
    }
    if (pieces != local) {
        Zol_FreeMemory(pieces);
    }
}
