/*
 * bytearray.cpp --
 *
 *	The "bytearray" value type: a counted array of bytes.  Its string form
 *	maps each byte to the character of the same value (U+0000 to U+00FF),
 *	so binary data survives a trip through its string; any string converts
 *	to bytes by keeping the low 8 bits of each character, and never fails.
 */

#include "core/bytearray.h"

#include <cstddef>
#include <cstring>

#include "core/memory.h"
#include "core/obj.h"
#include "core/utf.h"

static void ByteArrayFreeInternal(Zol_Obj *value);
static void ByteArrayCopyInternal(Zol_Obj *source, Zol_Obj *copy);
static void ByteArrayUpdateString(Zol_Obj *value);
static int SetByteArrayFromAny(Zol_Interp *interp, Zol_Obj *value);

const Zol_ObjType zolByteArrayType = {
    "bytearray", ByteArrayFreeInternal, ByteArrayCopyInternal,
    ByteArrayUpdateString, SetByteArrayFromAny,
};

/* A record with room for `capacity` bytes and none in use. */
static ByteArrayInternal *NewRecord(int capacity)
{
    int size = ZolCheckedAdd(static_cast<int>(offsetof(ByteArrayInternal, data)),
                             capacity);
    ByteArrayInternal *record =
        static_cast<ByteArrayInternal *>(Zol_AllocMemory(size));
    record->count = 0;
    record->capacity = capacity;
    return record;
}

/* Stores a copy of `length` bytes as the value's data, with count and
 * capacity both `length`. */
static void StoreBytes(Zol_Obj *value, const unsigned char *bytes, int length)
{
    if (length < 0) {
        length = 0;
    }
    ByteArrayInternal *record = NewRecord(length);
    if (length > 0) {
        std::memcpy(record->data, bytes, length);
    }
    record->count = length;
    value->internal.otherValuePtr = record;
    value->type = &zolByteArrayType;
}

Zol_Obj *Zol_NewByteArrayObj(const unsigned char *bytes, int length)
{
    Zol_Obj *value = Zol_NewObj();
    value->bytes = NULL;
    StoreBytes(value, bytes, length);
    return value;
}

Zol_Obj *Zol_DebugNewByteArrayObj(const unsigned char *bytes, int length,
                                  const char *, int)
{
    return Zol_NewByteArrayObj(bytes, length);
}

void Zol_SetByteArrayObj(Zol_Obj *value, const unsigned char *bytes,
                         int length)
{
    ZolCheckUnshared(value, "Zol_SetByteArrayObj");
    ZolFreeInternalRep(value);
    Zol_DropObjString(value);
    StoreBytes(value, bytes, length);
}

unsigned char *Zol_GetByteArrayFromObj(Zol_Obj *value, int *lengthPtr)
{
    SetByteArrayFromAny(NULL, value);
    ByteArrayInternal *record = ZolByteArrayOf(value);
    if (lengthPtr != NULL) {
        *lengthPtr = record->count;
    }
    return record->data;
}

unsigned char *Zol_SetByteArrayLength(Zol_Obj *value, int length)
{
    ZolCheckUnshared(value, "Zol_SetObjLength");
    if (length < 0) {
        length = 0;
    }
    SetByteArrayFromAny(NULL, value);
    ByteArrayInternal *record = ZolByteArrayOf(value);
    if (length > record->capacity) {
        ByteArrayInternal *grown = NewRecord(length);
        std::memcpy(grown->data, record->data, record->count);
        Zol_FreeMemory(record);
        record = grown;
        value->internal.otherValuePtr = record;
    }
    Zol_DropObjString(value);
    record->count = length;
    return record->data;
}

static int SetByteArrayFromAny(Zol_Interp *, Zol_Obj *value)
{
    if (value->type == &zolByteArrayType) {
        return ZOL_OK;
    }
    int length;
    const char *text = Zol_GetStringFromObj(value, &length);
    const char *end = text + length;
    /* Every character takes at least one byte, so the string's length is
     * room enough. */
    ByteArrayInternal *record = NewRecord(length);
    unsigned char *out = record->data;
    while (text < end) {
        Zol_UniChar ch;
        text += ZolDecodeUtf8CharBounded(text, static_cast<int>(end - text), &ch);
        *out++ = static_cast<unsigned char>(ch);
    }
    record->count = static_cast<int32_t>(out - record->data);
    ZolFreeInternalRep(value);
    value->internal.otherValuePtr = record;
    value->type = &zolByteArrayType;
    return ZOL_OK;
}

static void ByteArrayFreeInternal(Zol_Obj *value)
{
    Zol_FreeMemory(ZolByteArrayOf(value));
}

static void ByteArrayCopyInternal(Zol_Obj *source, Zol_Obj *copy)
{
    ByteArrayInternal *from = ZolByteArrayOf(source);
    ByteArrayInternal *record = NewRecord(from->count);
    std::memcpy(record->data, from->data, from->count);
    record->count = from->count;
    copy->internal.otherValuePtr = record;
    copy->type = &zolByteArrayType;
}

static void ByteArrayUpdateString(Zol_Obj *value)
{
    ByteArrayInternal *record = ZolByteArrayOf(value);
    const unsigned char *data = record->data;
    int count = record->count;
    /* Bytes 0x00 and 0x80 to 0xFF take two bytes in UTF-8. */
    int wide = 0;
    for (int i = 0; i < count; i++) {
        if (data[i] == 0 || data[i] >= 0x80) {
            wide++;
        }
    }
    int length = ZolCheckedAdd(count, wide);
    char *bytes = static_cast<char *>(Zol_AllocMemory(ZolCheckedAdd(length, 1)));
    if (wide == 0) {
        std::memcpy(bytes, data, count);
    } else {
        char *out = bytes;
        for (int i = 0; i < count; i++) {
            out += Zol_EncodeUtf8Char(data[i], out);
        }
    }
    bytes[length] = '\0';
    value->bytes = bytes;
    value->length = length;
}
