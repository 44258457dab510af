/*
 * binarycmd.cpp --
 *
 *	The binary command: "binary format" packs values into a byte array
 *	and "binary scan" unpacks a byte array into variables, both driven by
 *	a string of field specifiers (a type letter and an optional count).
 *
 *	"binary format" measures the result in a first pass and writes it in
 *	place in a second, so the result is allocated once.  "binary scan"
 *	shares the value objects of repeated integers through a small cache.
 */

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "commands/formatcmds.h"
#include "core/bytearray.h"
#include "core/memory.h"
#include "core/utf.h"

namespace {

/* Counts of a field specifier besides a number. */
constexpr int kCountAll = -1;  /* "*" */
// Counts read from digits are zero or more, so the two negative markers can't collide with a real
// count. Code that does arithmetic with a count has to replace both markers first.
constexpr int kCountNone = -2; /* no count given */

/* The number cache of "binary scan" gives up beyond this many values. */
constexpr int kNumberCacheLimit = 260;

// Used by MeasureFormat for values to pack and by BinaryScan for variable names.
const char kMissingArgs[] = "not enough arguments for all format specifiers";
const char kMissingAt[] = "missing count for \"@\" field specifier";

// Replaces whatever the result held with the message. It returns ZOL_ERROR so that callers can
// fail with a single return statement.
int BinaryError(Zol_Interp *interp, const char *message)
{
    Zol_ResetResult(interp);
    Zol_AppendResult(interp, message, static_cast<char *>(NULL));
    return ZOL_ERROR;
}

/*
 * Reads the next field specifier at `*p` (before `end`): the type letter
 * and the count.  Answers false at the end of the format.  A count too
 * large for an int is taken as the largest int.
 */
bool ReadFieldSpec(const char **p, const char *end, const char **typePtr,
                   int *countPtr)
{
    const char *q = *p;
    // Spaces are skipped before a type letter but not between the letter and its count. "a 3"
    // therefore reads as "a" without a count, followed by a field of type "3", which is rejected
    // as a bad specifier.
    while (q < end && *q == ' ') {
        q++;
    }
    if (q >= end) {
        *p = q;
        return false;
    }
    *typePtr = q++;
    if (q < end && *q == '*') {
        *countPtr = kCountAll;
        q++;
    } else if (q < end && *q >= '0' && *q <= '9') {
        // The count is capped after each digit, so it is at most INT_MAX before the next
        // multiplication and the long long can't overflow. The remaining digits are still
        // consumed; otherwise they would be read as type letters.
        long long count = 0;
        while (q < end && *q >= '0' && *q <= '9') {
            count = count * 10 + (*q - '0');
            if (count > INT_MAX) {
                count = INT_MAX;
            }
            q++;
        }
        *countPtr = static_cast<int>(count);
    } else {
        *countPtr = kCountNone;
    }
    *p = q;
    return true;
}

/* The unit size of a numeric type letter, or 0 for any other letter. */
int NumericUnit(char type)
{
    switch (type) {
    case 'c':
        return 1;
    case 's':
    case 'S':
        return 2;
    case 'i':
    case 'I':
    case 'f':
        return 4;
    case 'w':
    case 'W':
    case 'd':
        return 8;
    // The 0 also serves as the "not numeric" answer: IsKnownType and MeasureFormat rely on it to
    // recognise letters without a unit.
    default:
        return 0;
    }
}

bool IsKnownType(char type)
{
    // The test for NUL is needed because strchr also finds the terminator of its string, so a NUL
    // byte in the format would otherwise pass as a known type.
    return type != '\0' &&
           (NumericUnit(type) != 0 || std::strchr("aAbBhHxX@", type) != NULL);
}

/* "bad field specifier" with the letter as one UTF-8 character. */
int BadFieldSpecifier(Zol_Interp *interp, const char *type)
{
    Zol_UniChar character;
    // The type pointer points into the UTF-8 format text, so a bad specifier may span several
    // bytes. Copying the whole character keeps the message from ending in the middle of it.
    int size = Zol_DecodeUtf8Char(type, &character);
    char letter[ZOL_UTF_MAX + 1];
    std::memcpy(letter, type, size);
    letter[size] = '\0';
    Zol_ResetResult(interp);
    Zol_AppendResult(interp, "bad field specifier \"", letter, "\"",
                     static_cast<char *>(NULL));
    return ZOL_ERROR;
}

/* Writes the low `size` bytes of `value`, low byte first or last. */
void WriteInteger(unsigned char *dst, uint64_t value, int size,
                  bool bigEndian)
{
    // Shifting makes the output independent of the machine's byte order. For 0x0102 in 2 bytes,
    // the first step takes 0x02 and puts it at index 0 for low byte first, or at index 1 for high
    // byte first.
    for (int i = 0; i < size; i++) {
        unsigned char byte = static_cast<unsigned char>(value >> (8 * i));
        dst[bigEndian ? size - 1 - i : i] = byte;
    }
}

uint64_t ReadInteger(const unsigned char *src, int size, bool bigEndian)
{
    uint64_t value = 0;
    for (int i = 0; i < size; i++) {
        unsigned char byte = src[bigEndian ? size - 1 - i : i];
        // The cast comes before the shift because a byte would otherwise be promoted to int, and
        // shifting that by 32 or more bits for an 8-byte number is undefined.
        value |= static_cast<uint64_t>(byte) << (8 * i);
    }
    return value;
}

/* Converts one value of a numeric field and writes it at `dst`. */
int WriteNumber(Zol_Interp *interp, char type, Zol_Obj *value,
                unsigned char *dst)
{
    switch (type) {
    case 'w':
    case 'W': {
        Zol_WideInt wide;
        if (Zol_GetWideIntFromObj(interp, value, &wide) != ZOL_OK) {
            return ZOL_ERROR;
        }
        // The conversion to unsigned keeps the bit pattern of a negative number, so the bytes come
        // out in two's complement.
        WriteInteger(dst, static_cast<uint64_t>(wide), 8, type == 'W');
        return ZOL_OK;
    }
    case 'f':
    case 'd': {
        double number;
        if (Zol_GetDoubleFromObj(interp, value, &number) != ZOL_OK) {
            return ZOL_ERROR;
        }
        if (type == 'd') {
            // Floating-point values are copied in the machine's own byte order, unlike the integer
            // types, which have a fixed one. memcpy is used because a field may start at any
            // offset, so the destination need not be aligned for a double.
            std::memcpy(dst, &number, sizeof(number));
            return ZOL_OK;
        }
        /* Beyond the single-precision range the largest single-precision
         * value is written, with the value's sign. */
        if (std::fabs(number) > FLT_MAX) {
            // An infinity is also above FLT_MAX and is clamped here. A NaN fails the comparison
            // and goes on to the conversion as it is.
            number = std::copysign(static_cast<double>(FLT_MAX), number);
        }
        float single = static_cast<float>(number);
        std::memcpy(dst, &single, sizeof(single));
        return ZOL_OK;
    }
    default: {
        int32_t number;
        if (Zol_GetLongFromObj(interp, value, &number) != ZOL_OK) {
            return ZOL_ERROR;
        }
        // Just the low bytes are kept, without a range check: 300 (0x12C) in a "c" field is
        // written as 0x2C, which is 44. Byte order doesn't matter for "c", since it has one byte.
        WriteInteger(dst, static_cast<uint32_t>(number), NumericUnit(type),
                     type == 'S' || type == 'I');
        return ZOL_OK;
    }
    }
}

/*
 * The first pass of "binary format": checks the fields and arguments and
 * computes the size of the result.
 */
int MeasureFormat(Zol_Interp *interp, const char *format, const char *end,
                  int objc, Zol_Obj *const objv[], long long *sizePtr)
{
    // The sizes are summed in a long long because single counts may reach INT_MAX and several of
    // them would overflow an int. The total is checked against the int limit later, in
    // NewZeroedByteArray.
    long long cursor = 0;
    long long highWater = 0;
    // The words before index 3 are the command, the option and the format string; the values to
    // pack start here.
    int argIndex = 3;
    const char *p = format;
    const char *type;
    int count;
    while (ReadFieldSpec(&p, end, &type, &count)) {
        switch (*type) {
        case 'a':
        case 'A':
        case 'b':
        case 'B':
        case 'h':
        case 'H': {
            if (argIndex >= objc) {
                return BinaryError(interp, kMissingArgs);
            }
            Zol_Obj *arg = objv[argIndex++];
            long long n = count;
            // With "*" the length of the argument decides: bytes for "a" and "A", characters of
            // the string for the digit types, where each character is one digit.
            if (count == kCountAll) {
                int length;
                if (*type == 'a' || *type == 'A') {
                    (void)Zol_GetByteArrayFromObj(arg, &length);
                } else {
                    (void)Zol_GetStringFromObj(arg, &length);
                }
                n = length;
            } else if (count == kCountNone) {
                n = 1;
            }
            if (*type == 'b' || *type == 'B') {
                // A partly filled last byte counts as a whole one: 9 bits take (9 + 7) / 8 = 2
                // bytes, and 3 hexadecimal digits take (3 + 1) / 2 = 2.
                n = (n + 7) / 8;
            } else if (*type == 'h' || *type == 'H') {
                n = (n + 1) / 2;
            }
            cursor += n;
            break;
        }
        case 'x':
            // When packing there is no end of data to skip to, so "*" has no meaning here.
            // MoveOffset does accept it when scanning.
            if (count == kCountAll) {
                return BinaryError(interp, "cannot use \"*\" in format "
                                           "string with \"x\"");
            }
            cursor += count == kCountNone ? 1 : count;
            break;
        case 'X':
            // The furthest position is recorded before the cursor moves back, as the result must
            // still cover it. For "a5X3a1" the cursor goes 5, 2, 3 while the mark stays at 5, so
            // the result has 5 bytes.
            if (cursor > highWater) {
                highWater = cursor;
            }
            if (count == kCountNone) {
                count = 1;
            }
            // Moving back further than the start stops at 0, so the cursor is never negative.
            cursor = (count == kCountAll || count > cursor) ? 0
                                                            : cursor - count;
            break;
        case '@':
            if (cursor > highWater) {
                highWater = cursor;
            }
            if (count == kCountNone) {
                return BinaryError(interp, kMissingAt);
            }
            // "@*" returns to the furthest position reached so far, which was brought up to date
            // just above. A numeric count is an absolute position and may lie beyond everything
            // written.
            cursor = count == kCountAll ? highWater : count;
            break;
        default: {
            int unit = NumericUnit(*type);
            if (unit == 0) {
                return BadFieldSpecifier(interp, type);
            }
            if (argIndex >= objc) {
                return BinaryError(interp, kMissingArgs);
            }
            Zol_Obj *arg = objv[argIndex++];
            long long n = 1;
            // The presence of a count, not its size, decides how the argument is read: without one
            // it is a single number, while even a count of 1 makes it a list.
            if (count != kCountNone) {
                int length;
                Zol_Obj **elements;
                if (Zol_ListObjGetElements(interp, arg, &length, &elements) !=
                    ZOL_OK) {
                    return ZOL_ERROR;
                }
                if (count == kCountAll) {
                    n = length;
                } else if (count > length) {
                    // Too few elements are an error, but surplus ones are ignored. WriteFormat
                    // relies on this check when it indexes the list by count.
                    return BinaryError(interp, "number of elements in list "
                                               "does not match count");
                } else {
                    n = count;
                }
            }
            cursor += n * unit;
            break;
        }
        }
    }
    // The mark is otherwise updated just before a move by "X" or "@", so the last stretch of
    // fields still has to be taken into account.
    if (cursor > highWater) {
        highWater = cursor;
    }
    *sizePtr = highWater;
    return ZOL_OK;
}

/* Writes a b, B, h or H field of `count` digits at `dst`. */
int WriteDigits(Zol_Interp *interp, char type, Zol_Obj *arg, int count,
                unsigned char *dst)
{
    int length;
    const char *text = Zol_GetStringFromObj(arg, &length);
    if (count == kCountAll) {
        count = length;
    } else if (count == kCountNone) {
        count = 1;
    }
    // Digits beyond the count are neither written nor checked. When the string is shorter than the
    // count, the missing digits are not written, though the callers still advance by the full
    // count.
    int taken = count < length ? count : length;
    bool bits = type == 'b' || type == 'B';
    for (int i = 0; i < taken; i++) {
        char c = text[i];
        int digit;
        if (bits) {
            if (c != '0' && c != '1') {
                Zol_ResetResult(interp);
                Zol_AppendResult(interp, "expected binary string but got \"",
                                 text, "\" instead", static_cast<char *>(NULL));
                return ZOL_ERROR;
            }
            digit = c - '0';
            // "b" fills a byte from its lowest bit and "B" from its highest: "101" becomes 5 with
            // "b" and 0xA0 with "B".
            int shift = type == 'b' ? i % 8 : 7 - i % 8;
            dst[i / 8] |= static_cast<unsigned char>(digit << shift);
            continue;
        }
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            Zol_ResetResult(interp);
            Zol_AppendResult(interp, "expected hexadecimal string but got \"",
                             text, "\" instead", static_cast<char *>(NULL));
            return ZOL_ERROR;
        }
        // The expression gives shift 0 for even digits of "h" and odd digits of "H", and 4 for the
        // others. The text "1f" thus becomes 0xF1 with "h" and 0x1F with "H".
        int shift = (type == 'h') == (i % 2 == 0) ? 0 : 4;
        dst[i / 2] |= static_cast<unsigned char>(digit << shift);
    }
    return ZOL_OK;
}

/* The second pass of "binary format": writes every field into `buffer`. */
int WriteFormat(Zol_Interp *interp, const char *format, const char *end,
                Zol_Obj *const objv[], unsigned char *buffer)
{
    // This walk has to move the cursor exactly as MeasureFormat does, because the buffer has the
    // size computed there. Missing arguments, unknown letters and short lists were rejected in
    // that pass and are not tested again, so a change to one pass needs the same change in the
    // other.
    long long cursor = 0;
    long long highWater = 0;
    int argIndex = 3;
    const char *p = format;
    const char *type;
    int count;
    while (ReadFieldSpec(&p, end, &type, &count)) {
        switch (*type) {
        case 'a':
        case 'A': {
            Zol_Obj *arg = objv[argIndex++];
            int length;
            const unsigned char *bytes = Zol_GetByteArrayFromObj(arg, &length);
            int n = count == kCountAll    ? length
                    : count == kCountNone ? 1
                                          : count;
            int copied = length < n ? length : n;
            std::memcpy(buffer + cursor, bytes, copied);
            // The cursor advances by the full count even when the argument is shorter. Just "A"
            // fills the rest, with spaces; "a" writes nothing there.
            if (*type == 'A' && copied < n) {
                std::memset(buffer + cursor + copied, ' ', n - copied);
            }
            cursor += n;
            break;
        }
        case 'b':
        case 'B':
        case 'h':
        case 'H': {
            Zol_Obj *arg = objv[argIndex++];
            if (WriteDigits(interp, *type, arg, count, buffer + cursor) !=
                ZOL_OK) {
                return ZOL_ERROR;
            }
            int length;
            (void)Zol_GetStringFromObj(arg, &length);
            // WriteDigits doesn't report how much it used, so the field width is worked out again
            // here, with the same rounding to whole bytes as in the first pass.
            long long n = count == kCountAll    ? length
                          : count == kCountNone ? 1
                                                : count;
            cursor += (*type == 'b' || *type == 'B') ? (n + 7) / 8
                                                     : (n + 1) / 2;
            break;
        }
        case 'x':
            cursor += count == kCountNone ? 1 : count;
            break;
        case 'X':
            // In this pass the mark serves "@*" alone. The total size is already known, so there
            // is no final update after the loop.
            if (cursor > highWater) {
                highWater = cursor;
            }
            if (count == kCountNone) {
                count = 1;
            }
            cursor = (count == kCountAll || count > cursor) ? 0
                                                            : cursor - count;
            break;
        case '@':
            if (cursor > highWater) {
                highWater = cursor;
            }
            cursor = count == kCountAll ? highWater : count;
            break;
        default: {
            int unit = NumericUnit(*type);
            Zol_Obj *arg = objv[argIndex++];
            if (count == kCountNone) {
                if (WriteNumber(interp, *type, arg, buffer + cursor) !=
                    ZOL_OK) {
                    return ZOL_ERROR;
                }
                cursor += unit;
                break;
            }
            int length;
            Zol_Obj **elements;
            if (Zol_ListObjGetElements(interp, arg, &length, &elements) !=
                ZOL_OK) {
                return ZOL_ERROR;
            }
            // For a numeric count the list has at least that many elements, as checked by
            // MeasureFormat; surplus ones are skipped.
            int n = count == kCountAll ? length : count;
            for (int i = 0; i < n; i++) {
                if (WriteNumber(interp, *type, elements[i], buffer + cursor) !=
                    ZOL_OK) {
                    return ZOL_ERROR;
                }
                cursor += unit;
            }
            break;
        }
        }
    }
    return ZOL_OK;
}

/*
 * A new byte array of `size` zero bytes, or NULL when that much memory is
 * not to be had (the size comes from a script, so failing to allocate it
 * is an error, not a fatal one).
 */
Zol_Obj *NewZeroedByteArray(long long size)
{
    const long long header = offsetof(ByteArrayInternal, data);
    // The header and the data are allocated together and their combined size is passed as an int,
    // so the limit for the data is INT_MAX less the header.
    if (size > INT_MAX - header) {
        return NULL;
    }
    ByteArrayInternal *record = static_cast<ByteArrayInternal *>(
        Zol_AttemptAllocMemory(static_cast<int>(header + size)));
    if (record == NULL) {
        return NULL;
    }
    record->count = static_cast<int32_t>(size);
    record->capacity = static_cast<int32_t>(size);
    // Fields don't cover every byte: gaps left by "x" or "@" and the ends of short fields are not
    // written. WriteDigits also merges its digits into the existing bits with OR, so the buffer
    // has to start as zeros.
    std::memset(record->data, 0, static_cast<size_t>(size));
    Zol_Obj *value = Zol_NewObj();
    // The value gets no string form; its content is just the byte array record, which the type
    // tells others how to read.
    value->bytes = NULL;
    value->internal.otherValuePtr = record;
    value->type = &zolByteArrayType;
    return value;
}

/*
 * binary format formatString ?arg arg ...?
 */
int BinaryFormat(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc < 3) {
        Zol_ResetResult(interp);
        Zol_WrongArgsError(interp, 2, objv, "formatString ?arg arg ...?");
        return ZOL_ERROR;
    }
    int formatLength;
    const char *format = Zol_GetStringFromObj(objv[2], &formatLength);
    const char *end = format + formatLength;
    long long size;
    if (MeasureFormat(interp, format, end, objc, objv, &size) != ZOL_OK) {
        return ZOL_ERROR;
    }
    Zol_ResetResult(interp);
    // Formats such as "" or "a0" produce no bytes. The result has just been reset, so it is
    // already the empty value and no buffer is needed.
    if (size == 0) {
        return ZOL_OK;
    }
    Zol_Obj *result = NewZeroedByteArray(size);
    if (result == NULL) {
        return BinaryError(interp, "result of binary format is too large");
    }
    // This reference is released below on both paths. When WriteFormat fails, that release
    // disposes of the half-filled value, and the result keeps the error message.
    Zol_IncrRefCount(result);
    unsigned char *buffer = ZolByteArrayOf(result)->data;
    int code = WriteFormat(interp, format, end, objv, buffer);
    if (code == ZOL_OK) {
        Zol_SetObjResult(interp, result);
    }
    Zol_DecrRefCount(result);
    return code;
}

/*
 * The number cache of "binary scan": repeated integers share one value.
 * The cache holds a reference to every value in it.
 */
struct NumberCache {
    Zol_HashTable table;
    // Turns false once the table is deleted and never turns true again. It makes a second Drop
    // harmless, so BinaryScan can call it explicitly before the destructor does.
    bool active = true;

    NumberCache() { Zol_InitHashTable(&table, ZOL_ONE_WORD_KEYS); }
    ~NumberCache() { Drop(); }

    void Drop()
    {
        if (!active) {
            return;
        }
        Zol_HashSearch search;
        for (Zol_HashEntry *entry = Zol_FirstHashEntry(&table, &search);
             entry != NULL; entry = Zol_NextHashEntry(&search)) {
            Zol_Obj *value = static_cast<Zol_Obj *>(Zol_GetHashValue(entry));
            Zol_DecrRefCount(value);
        }
        Zol_DeleteHashTable(&table);
        active = false;
    }

    Zol_Obj *Get(int32_t number)
    {
        // After the cache has been given up, each number gets a value of its own.
        if (!active) {
            return Zol_NewLongObj(number);
        }
        // The number itself is the key, widened to pointer size; the pointer is never followed.
        const void *key = reinterpret_cast<const void *>(
            static_cast<intptr_t>(number));
        int isNew;
        Zol_HashEntry *entry = Zol_CreateHashEntry(&table, key, &isNew);
        if (!isNew) {
            return static_cast<Zol_Obj *>(Zol_GetHashValue(entry));
        }
        Zol_Obj *value = Zol_NewLongObj(number);
        Zol_IncrRefCount(value);
        Zol_SetHashValue(entry, value);
        if (table.entryCount > kNumberCacheLimit) {
            /* The values stay alive through the caller's reference. */
            Zol_IncrRefCount(value);
            // The 261st distinct number gives up the cache. Drop releases the cache's reference to
            // the value about to be returned, so the extra one keeps it alive. The plain decrement
            // then restores the count of a newly made value without freeing it, which
            // Zol_DecrRefCount would do at zero.
            Drop();
            value->refCount--;
        }
        return value;
    }
};

/* Reads one number of a numeric type at `src`. */
Zol_Obj *ReadNumber(char type, const unsigned char *src, NumberCache *cache)
{
    switch (type) {
    case 'c':
        // The signed casts extend the sign: byte 0xFF reads as -1, not 255. All the integer types
        // up to 4 bytes share the cache, so equal numbers from different field types are one
        // value.
        return cache->Get(static_cast<int8_t>(src[0]));
    case 's':
    case 'S':
        return cache->Get(
            static_cast<int16_t>(ReadInteger(src, 2, type == 'S')));
    case 'i':
    case 'I':
        return cache->Get(
            static_cast<int32_t>(ReadInteger(src, 4, type == 'I')));
    case 'w':
    case 'W':
        // 8-byte integers bypass the cache, whose keys are 32-bit numbers.
        return Zol_NewWideIntObj(
            static_cast<Zol_WideInt>(ReadInteger(src, 8, type == 'W')));
    case 'f': {
        float single;
        std::memcpy(&single, src, sizeof(single));
        return Zol_NewDoubleObj(single);
    }
    default: {
        double number;
        std::memcpy(&number, src, sizeof(number));
        return Zol_NewDoubleObj(number);
    }
    }
}

/* A string of `count` digits read from `src`: bits (b, B) or hexadecimal
 * digits (h, H). */
Zol_Obj *ReadDigits(char type, const unsigned char *src, int count)
{
    static const char hexDigits[] = "0123456789abcdef";
    Zol_Obj *value = Zol_NewObj();
    // The length is set first so that the digits can be stored directly in the value's string.
    Zol_SetObjLength(value, count);
    char *dst = value->bytes;
    for (int i = 0; i < count; i++) {
        if (type == 'b' || type == 'B') {
            // Uses the same digit order as WriteDigits, so scanning undoes formatting: a byte of 5
            // read as "b3" gives "101".
            int shift = type == 'b' ? i % 8 : 7 - i % 8;
            dst[i] = ((src[i / 8] >> shift) & 1) ? '1' : '0';
        } else {
            int shift = (type == 'h') == (i % 2 == 0) ? 0 : 4;
            dst[i] = hexDigits[(src[i / 2] >> shift) & 0xF];
        }
    }
    return value;
}

/*
 * The value of one field of "binary scan" at `*offset`, advancing it;
 * NULL when the data runs out (scanning stops).  `*tooLarge` is set when
 * the value could not be represented at all.
 */
Zol_Obj *ScanField(char type, int count, const unsigned char *bytes,
                   int length, int *offset, NumberCache *cache,
                   bool *tooLarge)
{
    // Kept as a long long so that multiplying by 8 digits per byte can't overflow below. The
    // offset is advanced only when a field succeeds.
    long long remaining = length - *offset;
    const unsigned char *src = bytes + *offset;
    switch (type) {
    case 'a':
    case 'A': {
        long long n = count == kCountAll    ? remaining
                      : count == kCountNone ? 1
                                            : count;
        // A field is taken whole or not at all; a shorter remainder is not returned.
        if (remaining < n) {
            return NULL;
        }
        int kept = static_cast<int>(n);
        if (type == 'A') {
            // "A" strips trailing spaces and zero bytes from the value, but the offset still moves
            // past the whole field. Scanning "ab" plus two spaces with "A4" yields "ab" and
            // advances by 4.
            while (kept > 0 && (src[kept - 1] == ' ' || src[kept - 1] == 0)) {
                kept--;
            }
        }
        *offset += static_cast<int>(n);
        return Zol_NewByteArrayObj(src, kept);
    }
    case 'b':
    case 'B':
    case 'h':
    case 'H': {
        int perByte = (type == 'b' || type == 'B') ? 8 : 2;
        long long n = count == kCountAll    ? remaining * perByte
                      : count == kCountNone ? 1
                                            : count;
        if (remaining * perByte < n) {
            return NULL;
        }
        // Just "*" can get here, as explicit counts fit an int. For bits, 268435456 bytes are
        // enough: times 8 that is 2147483648, one more than INT_MAX.
        if (n > INT_MAX) {
            *tooLarge = true;
            return NULL;
        }
        *offset += static_cast<int>((n + perByte - 1) / perByte);
        return ReadDigits(type, src, static_cast<int>(n));
    }
    default: {
        int unit = NumericUnit(type);
        if (count == kCountNone) {
            if (remaining < unit) {
                return NULL;
            }
            *offset += unit;
            return ReadNumber(type, src, cache);
        }
        // "*" takes as many whole units as remain: 7 bytes read as "s*" give 3 numbers and leave 1
        // byte. With less than one unit left, the result is an empty list rather than a stop.
        long long n = count == kCountAll ? remaining / unit : count;
        if (remaining < n * unit) {
            return NULL;
        }
        Zol_Obj *list = Zol_NewListObj(0, NULL);
        for (long long i = 0; i < n; i++) {
            Zol_ListObjAppendElement(NULL, list,
                                     ReadNumber(type, src + i * unit, cache));
        }
        *offset += static_cast<int>(n * unit);
        return list;
    }
    }
}

/* Moves the offset for an x, X or @ field; answers ZOL_ERROR for "@"
 * without a count. */
int MoveOffset(Zol_Interp *interp, char type, int count, int length,
               int *offset)
{
    // Each branch keeps the offset between 0 and the length, so ScanField never sees a negative
    // remainder. The "x" case compares the count with the distance left instead of adding first,
    // which could overflow an int.
    switch (type) {
    case 'x':
        if (count == kCountNone) {
            count = 1;
        }
        *offset = (count == kCountAll || count > length - *offset)
                      ? length
                      : *offset + count;
        return ZOL_OK;
    case 'X':
        if (count == kCountNone) {
            count = 1;
        }
        *offset = (count == kCountAll || count > *offset) ? 0
                                                          : *offset - count;
        return ZOL_OK;
    // BinaryScan calls this just for "x", "X" and "@", so this branch handles "@". Unlike in
    // formatting, a position beyond the data stops at its end.
    default:
        if (count == kCountNone) {
            return BinaryError(interp, kMissingAt);
        }
        *offset = (count == kCountAll || count > length) ? length : count;
        return ZOL_OK;
    }
}

/*
 * binary scan value formatString ?varName varName ...?
 *
 * A variable's trace may change the representation of the scanned value,
 * so its bytes are fetched again after every store (the value itself is
 * held, and its bytes cannot change).
 */
int BinaryScan(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc < 4) {
        Zol_ResetResult(interp);
        Zol_WrongArgsError(interp, 2, objv,
                           "value formatString ?varName varName ...?");
        return ZOL_ERROR;
    }
    Zol_Obj *data = objv[2];
    Zol_IncrRefCount(data);
    int formatLength;
    const char *format = Zol_GetStringFromObj(objv[3], &formatLength);
    const char *end = format + formatLength;
    int length;
    const unsigned char *bytes = Zol_GetByteArrayFromObj(data, &length);
    int offset = 0;
    int varIndex = 4;
    int code = ZOL_OK;
    NumberCache cache;
    const char *p = format;
    const char *type;
    int count;
    while (ReadFieldSpec(&p, end, &type, &count)) {
        // Letters are checked as the scan reaches them, not beforehand, so variables stored by
        // earlier fields keep their new values when a later specifier is bad.
        if (!IsKnownType(*type)) {
            code = BadFieldSpecifier(interp, type);
            break;
        }
        if (*type == 'x' || *type == 'X' || *type == '@') {
            code = MoveOffset(interp, *type, count, length, &offset);
            if (code != ZOL_OK) {
                break;
            }
            // Position fields use up no variable name.
            continue;
        }
        if (varIndex >= objc) {
            code = BinaryError(interp, kMissingArgs);
            break;
        }
        bool tooLarge = false;
        Zol_Obj *value =
            ScanField(*type, count, bytes, length, &offset, &cache, &tooLarge);
        if (tooLarge) {
            code = BinaryError(interp, "result of binary scan is too large");
            break;
        }
        if (value == NULL) {
            // Running out of data is not an error: the code stays ZOL_OK, later variables are left
            // untouched, and the result tells the script how many were set.
            break;
        }
        // The reference keeps the value alive during the store, whatever a trace does to the
        // variable. If the store fails, the release after it disposes of a value nobody else
        // holds.
        Zol_IncrRefCount(value);
        Zol_Obj *stored = Zol_SetVarByObjNames(interp, objv[varIndex++], NULL,
                                               value, ZOL_LEAVE_ERR_MSG);
        Zol_DecrRefCount(value);
        if (stored == NULL) {
            code = ZOL_ERROR;
            break;
        }
        bytes = Zol_GetByteArrayFromObj(data, &length);
    }
    if (code == ZOL_OK) {
        Zol_ResetResult(interp);
        // The index advances once per store, so its distance from 4 is the number of variables
        // set. On errors this is skipped, so that the message stays in the result.
        Zol_SetObjResult(interp, Zol_NewIntObj(varIndex - 4));
    }
    cache.Drop();
    Zol_DecrRefCount(data);
    return code;
}

} // namespace

/*
 * binary option ?arg arg ...?
 */
int Zol_BinaryObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                     Zol_Obj *const objv[])
{
    // The positions in this table are the case numbers of the switch below, so the two have to
    // change together. The NULL marks the end of the table.
    static const char *const options[] = {"format", "scan", NULL};
    if (objc < 2) {
        Zol_ResetResult(interp);
        Zol_WrongArgsError(interp, 1, objv, "option ?arg arg ...?");
        return ZOL_ERROR;
    }
    int index;
    if (Zol_GetIndexFromObj(interp, objv[1], options, "option", 0, &index) !=
        ZOL_OK) {
        return ZOL_ERROR;
    }
    switch (index) {
    case 0:
        return BinaryFormat(interp, objc, objv);
    case 1:
        return BinaryScan(interp, objc, objv);
    default:
        // Reached only if the table has an entry that the switch doesn't handle.
        Zol_FatalError("Zol_BinaryObjCmd: bad option index to options");
        return ZOL_ERROR;
    }
}
