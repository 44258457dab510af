/*
 * formatcmd.cpp --
 *
 *	The format command: text built in the manner of sprintf.  Numeric
 *	fields are handed to the C library with a conversion text rebuilt
 *	here; %c and %s are formatted here so that characters are UTF-8 and
 *	widths and precisions count characters, not bytes.
 *
 *	Integers are 32-bit unless the field says "l", which makes them
 *	64-bit.  The C library's int is 32 bits wide here, so a conversion
 *	text without a size letter formats an int32 exactly as the system's
 *	32-bit long does.
 */

#include <cstdio>
#include <cstring>

#include "commands/formatcmds.h"
#include "core/memory.h"
#include "core/number.h"
#include "core/utf.h"

namespace {

/* Widths are limited to this many columns; precisions likewise, so that no
 * field can ask for an absurd amount of memory. */
constexpr int kMaxFieldSize = 100000;

/* The stack buffer for one formatted field; longer fields get a heap
 * block of their exact size. */
constexpr int kFieldBufferSize = 320;

/* One conversion field as read from the format string. */
struct FormatField {
    char flags[8];      /* each flag character once, in order of appearance */
    int flagCount;
    bool leftJustify;   /* "-" or a negative "*" width */
    bool zeroPad;       /* "0" */
    int width;          /* 0 .. kMaxFieldSize; 0 means none */
    bool hasPrecision;  /* a "." was seen (and the precision is usable) */
    int precision;      /* 0 .. kMaxFieldSize */
    char size;          /* 0, 'h' or 'l' */
};

const char kMissingArgs[] = "not enough arguments for all format specifiers";
const char kBadIndex[] = "\"%n$\" argument index out of range";
const char kMixed[] = "cannot mix \"%\" and \"%n$\" conversion specifiers";

int FormatError(Zol_Interp *interp, const char *message)
{
    Zol_ResetResult(interp);
    Zol_AppendResult(interp, message, static_cast<char *>(NULL));
    return ZOL_ERROR;
}

/* Records a flag character; a repeated flag means nothing more, so it is
 * kept once and the conversion text stays short. */
void AddFlag(FormatField *field, char flag)
{
    if (std::memchr(field->flags, flag, field->flagCount) == NULL) {
        field->flags[field->flagCount++] = flag;
    }
}

/* Limits a number read from the format or an argument to the field size
 * bound. */
int LimitFieldSize(long long value)
{
    if (value < 0) {
        return 0;
    }
    return value > kMaxFieldSize ? kMaxFieldSize : static_cast<int>(value);
}

/*
 * The conversion text handed to snprintf: "%", the flags, the width, the
 * precision, the size letters (when `withSize`) and the conversion.
 */
void BuildConversionText(const FormatField &field, char conversion,
                         bool withSize, char *text)
{
    char *p = text;
    *p++ = '%';
    std::memcpy(p, field.flags, field.flagCount);
    p += field.flagCount;
    if (field.width != 0) {
        p += std::sprintf(p, "%d", field.width);
    }
    if (field.hasPrecision) {
        p += std::sprintf(p, ".%d", field.precision);
    }
    if (withSize && field.size == 'l') {
        *p++ = 'l';
        *p++ = 'l';
    } else if (withSize && field.size == 'h') {
        *p++ = 'h';
    }
    *p++ = conversion;
    *p = '\0';
}

/* Formats one numeric value with the C library and appends it. */
template <typename T>
void AppendFormatted(Zol_Obj *result, const char *text, T value)
{
    char buffer[kFieldBufferSize];
    int length = std::snprintf(buffer, sizeof(buffer), text, value);
    if (length < 0) {
        return;
    }
    if (length < kFieldBufferSize) {
        Zol_AppendToObj(result, buffer, length);
        return;
    }
    int size = ZolCheckedAdd(length, 1);
    char *block = static_cast<char *>(Zol_AllocMemory(size));
    std::snprintf(block, size, text, value);
    Zol_AppendToObj(result, block, length);
    Zol_FreeMemory(block);
}

/* Appends `count` copies of the byte `fill`. */
void AppendPadding(Zol_Obj *result, char fill, int count)
{
    char chunk[64];
    std::memset(chunk, fill, sizeof(chunk));
    while (count > 0) {
        int part = count < 64 ? count : 64;
        Zol_AppendToObj(result, chunk, part);
        count -= part;
    }
}

/* Appends `length` bytes holding `columns` characters, padded to the
 * field's width with zeros or spaces, on the left unless left-justified. */
void AppendPadded(Zol_Obj *result, const FormatField &field,
                  const char *bytes, int length, int columns)
{
    int pad = field.width > columns ? field.width - columns : 0;
    char fill = field.zeroPad ? '0' : ' ';
    if (!field.leftJustify) {
        AppendPadding(result, fill, pad);
    }
    Zol_AppendToObj(result, bytes, length);
    if (field.leftJustify) {
        AppendPadding(result, fill, pad);
    }
}

/* Appends the string of `value`, cut to the precision in characters. */
void AppendStringField(Zol_Obj *result, const FormatField &field,
                       Zol_Obj *value)
{
    int length;
    const char *text = Zol_GetStringFromObj(value, &length);
    if (field.width == 0 && !field.hasPrecision) {
        Zol_AppendToObj(result, text, length);
        return;
    }
    int count = Zol_CountUtfChars(text, length);
    if (field.hasPrecision && field.precision < count) {
        count = field.precision;
        length = static_cast<int>(Zol_UtfSkipChars(text, count) - text);
    }
    AppendPadded(result, field, text, length, count);
}

/* The text of a "bad field specifier" error: the character at `p` whole,
 * so the message stays valid UTF-8. */
int BadFieldSpecifier(Zol_Interp *interp, const char *p)
{
    Zol_UniChar character;
    int size = Zol_DecodeUtf8Char(p, &character);
    char message[40];
    std::snprintf(message, sizeof(message), "bad field specifier \"%.*s\"",
                  size, p);
    return FormatError(interp, message);
}

/*
 * Formats the field whose conversion character is at `p` with the
 * argument `value` and appends it to `result`; returns ZOL_OK or
 * ZOL_ERROR with the message in `interp`.
 */
int FormatOneField(Zol_Interp *interp, const FormatField &field,
                   const char *p, Zol_Obj *value, Zol_Obj *result)
{
    char text[48];
    switch (*p) {
    case 'd':
    case 'o':
    case 'u':
    case 'x':
    case 'X':
    case 'i': {
        BuildConversionText(field, *p == 'i' ? 'd' : *p, true, text);
        if (field.size == 'l') {
            Zol_WideInt wide;
            if (Zol_GetWideIntFromObj(interp, value, &wide) != ZOL_OK) {
                return ZOL_ERROR;
            }
            AppendFormatted(result, text, static_cast<long long>(wide));
            return ZOL_OK;
        }
        int32_t number;
        if (Zol_GetLongFromObj(interp, value, &number) != ZOL_OK) {
            return ZOL_ERROR;
        }
        if (field.size == 'h') {
            AppendFormatted(result, text,
                            static_cast<int>(static_cast<short>(number)));
        } else {
            AppendFormatted(result, text, static_cast<int>(number));
        }
        return ZOL_OK;
    }
    case 'c': {
        int32_t number;
        if (Zol_GetLongFromObj(interp, value, &number) != ZOL_OK) {
            return ZOL_ERROR;
        }
        char bytes[ZOL_UTF_MAX + 1];
        int length = Zol_EncodeUtf8Char(number, bytes);
        AppendPadded(result, field, bytes, length, 1);
        return ZOL_OK;
    }
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G': {
        double number;
        if (Zol_GetDoubleFromObj(interp, value, &number) != ZOL_OK) {
            return ZOL_ERROR;
        }
        /* Size letters change nothing for a double; they are left out so
         * that the C library reads the argument as a double. */
        BuildConversionText(field, *p, false, text);
        AppendFormatted(result, text, number);
        return ZOL_OK;
    }
    case 's':
        AppendStringField(result, field, value);
        return ZOL_OK;
    default:
        return BadFieldSpecifier(interp, p);
    }
}

/* Reads the argument of a "*" width or precision as an integer. */
int GetStarValue(Zol_Interp *interp, int objc, Zol_Obj *const objv[],
                 int *argIndex, bool positional, int *valuePtr)
{
    if (*argIndex >= objc) {
        return FormatError(interp, positional ? kBadIndex : kMissingArgs);
    }
    return Zol_GetIntFromObj(interp, objv[(*argIndex)++], valuePtr);
}

/*
 * The whole command after the word count check.  `result` receives the
 * pieces; returns ZOL_OK or ZOL_ERROR with the message in `interp`.
 */
int FormatIntoValue(Zol_Interp *interp, int objc, Zol_Obj *const objv[],
                    Zol_Obj *result)
{
    int formatLength;
    const char *format = Zol_GetStringFromObj(objv[1], &formatLength);
    const char *end = format + formatLength;
    const char *p = format;
    int argIndex = 2;
    bool sawSequential = false;
    bool sawPositional = false;

    while (p < end) {
        if (*p != '%') {
            const char *start = p;
            while (p < end && *p != '%') {
                p++;
            }
            Zol_AppendToObj(result, start, static_cast<int>(p - start));
            continue;
        }
        p++;
        if (p < end && *p == '%') {
            Zol_AppendToObj(result, "%", 1);
            p++;
            continue;
        }

        /* Position. */
        bool positional = false;
        if (p < end && *p >= '0' && *p <= '9') {
            const char *after;
            uint32_t number = ZolStrtoul32(p, &after, 10);
            if (*after == '$') {
                positional = true;
                p = after + 1;
                if (sawSequential) {
                    return FormatError(interp, kMixed);
                }
                if (number == 0 ||
                    number > static_cast<uint32_t>(objc - 2)) {
                    return FormatError(interp, kBadIndex);
                }
                argIndex = static_cast<int>(number) + 1;
                sawPositional = true;
            }
        }
        if (!positional) {
            if (sawPositional) {
                return FormatError(interp, kMixed);
            }
            sawSequential = true;
        }

        /* Flags. */
        FormatField field = {};
        while (p < end && (*p == '-' || *p == '#' || *p == '0' ||
                           *p == ' ' || *p == '+')) {
            if (*p == '-') {
                field.leftJustify = true;
            } else if (*p == '0') {
                field.zeroPad = true;
            }
            AddFlag(&field, *p);
            p++;
        }

        /* Width. */
        if (p < end && *p >= '0' && *p <= '9') {
            const char *after;
            field.width = LimitFieldSize(ZolStrtoul32(p, &after, 10));
            p = after;
        } else if (p < end && *p == '*') {
            int width;
            if (GetStarValue(interp, objc, objv, &argIndex, positional,
                             &width) != ZOL_OK) {
                return ZOL_ERROR;
            }
            long long columns = width;
            if (columns < 0) {
                columns = -columns;
                field.leftJustify = true;
                AddFlag(&field, '-');
            }
            field.width = LimitFieldSize(columns);
            p++;
        }

        /* Precision.  A negative precision from "*" counts as none, as
         * with the C library. */
        if (p < end && *p == '.') {
            p++;
            field.hasPrecision = true;
            if (p < end && *p >= '0' && *p <= '9') {
                const char *after;
                field.precision = LimitFieldSize(ZolStrtoul32(p, &after, 10));
                p = after;
            } else if (p < end && *p == '*') {
                int precision;
                if (GetStarValue(interp, objc, objv, &argIndex, positional,
                                 &precision) != ZOL_OK) {
                    return ZOL_ERROR;
                }
                field.hasPrecision = precision >= 0;
                field.precision = LimitFieldSize(precision);
                p++;
            }
        }

        /* Size. */
        if (p < end && (*p == 'l' || *p == 'h')) {
            field.size = *p++;
        }

        if (argIndex >= objc) {
            return FormatError(interp, positional ? kBadIndex : kMissingArgs);
        }
        if (p >= end) {
            return FormatError(interp,
                               "format string ended in middle of field "
                               "specifier");
        }
        if (FormatOneField(interp, field, p, objv[argIndex], result) !=
            ZOL_OK) {
            return ZOL_ERROR;
        }
        p++;
        argIndex++;
    }
    return ZOL_OK;
}

} // namespace

/*
 * format formatString ?arg arg ...?
 */
int Zol_FormatObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                     Zol_Obj *const objv[])
{
    if (objc < 2) {
        Zol_ResetResult(interp);
        Zol_WrongArgsError(interp, 1, objv, "formatString ?arg arg ...?");
        return ZOL_ERROR;
    }
    Zol_Obj *result = Zol_NewObj();
    Zol_IncrRefCount(result);
    if (FormatIntoValue(interp, objc, objv, result) != ZOL_OK) {
        Zol_DecrRefCount(result);
        return ZOL_ERROR;
    }
    Zol_SetObjResult(interp, result);
    Zol_DecrRefCount(result);
    return ZOL_OK;
}
