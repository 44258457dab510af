/*
 * scancmd.cpp --
 *
 *	The scan command: text parsed in the manner of sscanf, over UTF-8.
 *	The format is checked as a whole first, so that a bad format changes
 *	no variable; then it is applied to the input, and the values go into
 *	the named variables or, without names, make the list that is the
 *	result.
 *
 *	Integers are read as the C library reads them with a 32-bit long
 *	(64-bit with "l"): a signed value out of range is clamped to the
 *	nearest limit, an unsigned one wraps modulo 2^32.
 */

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands/formatcmds.h"
#include "core/memory.h"
#include "core/number.h"
#include "core/utf.h"

namespace {

/* Conversion flags of one field. */
constexpr int kSuppress = 0x1;  /* "*": the value is not stored */
constexpr int kNoSkip = 0x2;    /* "[" and "c": white space is not skipped */
constexpr int kUnsigned = 0x4;  /* "u" */
constexpr int kLonger = 0x8;    /* "l" or "L": 64-bit integers */
constexpr int kWidth = 0x10;    /* a width was given */

/* Numbers are read into a buffer of at most this many bytes. */
constexpr int kMaxNumberWidth = 512;

/* The largest "%n$" position accepted without variable names: the values
 * of such a scan make a list that long, so the position is bounded. */
constexpr uint32_t kMaxInlinePosition = 100000;

/* A bracketed set of characters. */
struct ScanCharRange {
    Zol_UniChar start;
    Zol_UniChar end;
};

struct ScanCharSet {
    int exclude;
    int charCount;
    Zol_UniChar *chars;
    int rangeCount;
    ScanCharRange *ranges;
};

const char kBadIndex[] = "\"%n$\" argument index out of range";
const char kMixed[] = "cannot mix \"%\" and \"%n$\" conversion specifiers";

int ScanError(Zol_Interp *interp, const char *message)
{
    Zol_ResetResult(interp);
    Zol_AppendResult(interp, message, static_cast<char *>(NULL));
    return ZOL_ERROR;
}

bool IsAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

/* Reads one character of NUL-terminated text; answers its byte count. */
int NextChar(const char *text, Zol_UniChar *character)
{
    return Zol_DecodeUtf8Char(text, character);
}

/*
 * Builds the set from the format text just after "[" and answers the
 * position after the closing "]".  The format has been checked, so the
 * "]" is there.
 */
const char *ParseScanSet(ScanCharSet *set, const char *format)
{
    /* First pass: one slot per character up to the "]", one range per
     * "-". */
    const char *p = format;
    if (*p == '^') {
        p++;
    }
    int slots = 1;
    int dashes = 0;
    if (*p == ']' || *p == '-') {
        dashes += (*p == '-');
        p++;
    }
    while (*p != ']' && *p != '\0') {
        Zol_UniChar ignored;
        dashes += (*p == '-');
        p += NextChar(p, &ignored);
        slots++;
    }
    set->chars = static_cast<Zol_UniChar *>(
        Zol_AllocMemory(ZolCheckedMul(slots, sizeof(Zol_UniChar))));
    set->ranges = static_cast<ScanCharRange *>(Zol_AllocMemory(
        ZolCheckedMul(dashes + 1, sizeof(ScanCharRange))));
    set->charCount = 0;
    set->rangeCount = 0;
    set->exclude = 0;

    p = format;
    if (*p == '^') {
        set->exclude = 1;
        p++;
    }
    Zol_UniChar character;
    if (*p == ']' || *p == '-') {
        set->chars[set->charCount++] = static_cast<Zol_UniChar>(*p);
        p++;
    }
    while (*p != ']' && *p != '\0') {
        p += NextChar(p, &character);
        if (*p != '-') {
            set->chars[set->charCount++] = character;
            continue;
        }
        p++;
        if (*p == ']' || *p == '\0') {
            /* A "-" before the "]" is an ordinary member. */
            set->chars[set->charCount++] = character;
            set->chars[set->charCount++] = '-';
            continue;
        }
        Zol_UniChar last;
        p += NextChar(p, &last);
        ScanCharRange &range = set->ranges[set->rangeCount++];
        range.start = character < last ? character : last;
        range.end = character < last ? last : character;
    }
    return *p == ']' ? p + 1 : p;
}

int ScanSetContains(const ScanCharSet *set, Zol_UniChar character)
{
    int match = 0;
    for (int i = 0; i < set->charCount && !match; i++) {
        match = set->chars[i] == character;
    }
    for (int i = 0; i < set->rangeCount && !match; i++) {
        match = set->ranges[i].start <= character &&
                character <= set->ranges[i].end;
    }
    return set->exclude ? !match : match;
}

void FreeScanSet(ScanCharSet *set)
{
    Zol_FreeMemory(set->chars);
    Zol_FreeMemory(set->ranges);
}

/* The "bad scan conversion character" message, the character whole. */
int BadConversion(Zol_Interp *interp, const char *p)
{
    int size = 0;
    if (*p != '\0') {
        Zol_UniChar character;
        size = NextChar(p, &character);
    }
    char message[48];
    std::snprintf(message, sizeof(message),
                  "bad scan conversion character \"%.*s\"", size, p);
    return ScanError(interp, message);
}

int ModifierError(Zol_Interp *interp, char conversion)
{
    char message[64];
    std::snprintf(message, sizeof(message),
                  "'l' modifier may not be specified in %%%c conversion",
                  conversion);
    return ScanError(interp, message);
}

/* The per-slot assignment counts of CheckScanFormat. */
struct AssignCounts {
    int inlineCounts[16];
    int *counts = inlineCounts;
    int space = 16;

    /* Makes room for slot `index` (and for at least `want` slots). */
    void Reserve(int index, int want)
    {
        if (index < space && want <= space) {
            return;
        }
        /* Doubles, so that a format of many conversions grows the table
         * a logarithmic number of times. */
        int newSpace = space;
        while (newSpace <= index || newSpace < want) {
            newSpace = ZolCheckedMul(newSpace, 2);
        }
        int *grown = static_cast<int *>(
            Zol_AllocMemory(ZolCheckedMul(newSpace, sizeof(int))));
        std::memcpy(grown, counts, space * sizeof(int));
        std::memset(grown + space, 0, (newSpace - space) * sizeof(int));
        if (counts != inlineCounts) {
            Zol_FreeMemory(counts);
        }
        counts = grown;
        space = newSpace;
    }
    ~AssignCounts()
    {
        if (counts != inlineCounts) {
            Zol_FreeMemory(counts);
        }
    }
};

/*
 * Checks the whole format and computes the number of values it produces
 * (`*totalPtr`); `numVars` is the number of variable names (0 inline).
 */
int CheckScanFormatInner(Zol_Interp *interp, const char *format, int numVars,
                         int *totalPtr, AssignCounts *assign)
{
    std::memset(assign->counts, 0, sizeof(assign->inlineCounts));
    assign->Reserve(0, numVars);
    int objIndex = 0;
    uint32_t largestPosition = 0;
    bool sawPositional = false;
    bool sawSequential = false;

    while (*format != '\0') {
        Zol_UniChar character;
        format += NextChar(format, &character);
        if (character != '%') {
            continue;
        }
        if (*format == '%') {
            format++;
            continue;
        }
        int flags = 0;
        if (*format == '*') {
            flags |= kSuppress;
            format++;
        } else {
            bool positional = false;
            if (IsAsciiDigit(*format)) {
                const char *after;
                uint32_t number = ZolStrtoul32(format, &after, 10);
                if (*after == '$') {
                    positional = true;
                    format = after + 1;
                    if (sawSequential) {
                        return ScanError(interp, kMixed);
                    }
                    sawPositional = true;
                    if (number == 0) {
                        return ScanError(interp, kBadIndex);
                    }
                    if (numVars > 0) {
                        if (number > static_cast<uint32_t>(numVars)) {
                            return ScanError(interp, kBadIndex);
                        }
                    } else if (number > kMaxInlinePosition) {
                        return ScanError(interp, kBadIndex);
                    } else if (number > largestPosition) {
                        largestPosition = number;
                    }
                    objIndex = static_cast<int>(number) - 1;
                }
            }
            if (!positional) {
                if (sawPositional) {
                    return ScanError(interp, kMixed);
                }
                sawSequential = true;
            }
        }

        if (IsAsciiDigit(*format)) {
            flags |= kWidth;
            while (IsAsciiDigit(*format)) {
                format++;
            }
        }
        if (*format == 'l' || *format == 'L') {
            flags |= kLonger;
            format++;
        } else if (*format == 'h') {
            format++;
        }

        if (!(flags & kSuppress) && numVars > 0 && objIndex >= numVars) {
            return ScanError(interp,
                             sawPositional
                                 ? kBadIndex
                                 : "different numbers of variable names and "
                                   "field specifiers");
        }

        char conversion = *format;
        switch (conversion) {
        case 'n':
        case 's':
            if (flags & kLonger) {
                return ModifierError(interp, conversion);
            }
            break;
        case 'c':
            if (flags & kWidth) {
                return ScanError(interp, "field width may not be specified "
                                         "in %c conversion");
            }
            if (flags & kLonger) {
                return ModifierError(interp, conversion);
            }
            break;
        case '[':
            if (flags & kLonger) {
                return ModifierError(interp, conversion);
            }
            format++;
            if (*format == '^') {
                format++;
            }
            if (*format == ']') {
                format++;
            }
            while (*format != ']') {
                if (*format == '\0') {
                    return ScanError(interp, "unmatched [ in format string");
                }
                Zol_UniChar ignored;
                format += NextChar(format, &ignored);
            }
            break;
        case 'd':
        case 'e':
        case 'f':
        case 'g':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
            break;
        default:
            return BadConversion(interp, format);
        }
        format++;

        if (!(flags & kSuppress)) {
            assign->Reserve(objIndex, static_cast<int>(largestPosition));
            assign->counts[objIndex]++;
            objIndex++;
        }
    }

    int total = numVars;
    if (numVars == 0) {
        total = sawPositional ? static_cast<int>(largestPosition) : objIndex;
    }
    assign->Reserve(0, total);
    for (int i = 0; i < total; i++) {
        if (assign->counts[i] > 1) {
            return ScanError(interp, "variable is assigned by multiple "
                                     "\"%n$\" conversion specifiers");
        }
        if (assign->counts[i] == 0 && !(sawPositional && numVars == 0)) {
            return ScanError(interp, "variable is not assigned by any "
                                     "conversion specifiers");
        }
    }
    *totalPtr = total;
    return ZOL_OK;
}

int CheckScanFormat(Zol_Interp *interp, const char *format, int numVars,
                    int *totalPtr)
{
    AssignCounts assign;
    return CheckScanFormatInner(interp, format, numVars, totalPtr, &assign);
}

/* Skips white space; answers the new position. */
const char *SkipSpace(const char *text)
{
    while (*text != '\0') {
        Zol_UniChar character;
        int size = NextChar(text, &character);
        if (!Zol_CharIsSpace(character)) {
            break;
        }
        text += size;
    }
    return text;
}

/* strtol as it behaves with a 32-bit long: out-of-range values are
 * clamped to the int32 limits. */
int32_t Strtol32(const char *text, int base)
{
    long long value = std::strtoll(text, NULL, base);
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

/*
 * Takes the characters of an integer in `base` (0: automatic) from
 * `*textPtr` into `buffer`, at most `width` bytes.  Answers false when no
 * digit was taken.
 */
bool TakeInteger(const char **textPtr, int width, int *basePtr, char *buffer)
{
    const char *text = *textPtr;
    int base = *basePtr;
    char *end = buffer;
    bool sawDigit = false;
    bool xAllowed = false;
    while (width > 0 && *text != '\0') {
        char c = *text;
        bool take = false;
        bool allowX = false;
        if (c == '+' || c == '-') {
            take = end == buffer;
        } else if (c == '0') {
            take = true;
            if (base == 0) {
                base = 8;
                allowX = end == buffer;
            } else if (base == 16) {
                allowX = end == buffer;
            }
        } else if (c >= '1' && c <= '7') {
            take = true;
            if (base == 0) {
                base = 10;
            }
        } else if (c == '8' || c == '9') {
            /* A first digit of 8 or 9 makes an automatic base decimal. */
            if (base == 0) {
                base = 10;
            }
            take = base >= 9;
        } else if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
            take = base >= 11;
        } else if (c == 'x' || c == 'X') {
            take = xAllowed;
            if (take) {
                base = 16;
            }
        }
        if (!take) {
            break;
        }
        if (c != '+' && c != '-' && c != 'x' && c != 'X') {
            sawDigit = true;
        }
        xAllowed = allowX;
        *end++ = c;
        text++;
        width--;
    }
    /* A trailing "x" goes back to the input. */
    if (end > buffer && (end[-1] == 'x' || end[-1] == 'X')) {
        end--;
        text--;
    }
    *end = '\0';
    *textPtr = text;
    *basePtr = base;
    return sawDigit;
}

/*
 * Takes the characters of a floating number, at most `width` bytes.
 * Answers false when no digit was taken.  An exponent letter without
 * digits after it (and its sign) goes back to the input.
 */
bool TakeDouble(const char **textPtr, int width, char *buffer)
{
    const char *text = *textPtr;
    char *end = buffer;
    bool sawDigit = false;
    bool signAllowed = true;
    bool pointAllowed = true;
    bool inExponent = false;
    bool exponentDigit = false;
    while (width > 0 && *text != '\0') {
        char c = *text;
        if (IsAsciiDigit(c)) {
            if (inExponent) {
                exponentDigit = true;
            } else {
                sawDigit = true;
            }
            signAllowed = false;
        } else if ((c == '+' || c == '-') && signAllowed) {
            signAllowed = false;
        } else if (c == '.' && pointAllowed && !inExponent) {
            pointAllowed = false;
            signAllowed = false;
        } else if ((c == 'e' || c == 'E') && sawDigit && !inExponent) {
            inExponent = true;
            signAllowed = true;
            pointAllowed = false;
        } else {
            break;
        }
        *end++ = c;
        text++;
        width--;
    }
    if (inExponent && !exponentDigit) {
        if (end[-1] == '+' || end[-1] == '-') {
            end--;
            text--;
        }
        end--;
        text--;
    }
    *end = '\0';
    *textPtr = text;
    return sawDigit;
}

/* The value of an integer field's text. */
Zol_Obj *IntegerValue(const char *buffer, int base, int flags)
{
    char text[ZOL_INTEGER_SPACE + 8];
    if (flags & kLonger) {
        if (flags & kUnsigned) {
            unsigned long long value = std::strtoull(buffer, NULL, base);
            if (static_cast<long long>(value) < 0) {
                std::snprintf(text, sizeof(text), "%llu", value);
                return Zol_NewStringObj(text, -1);
            }
            return Zol_NewWideIntObj(static_cast<Zol_WideInt>(value));
        }
        return Zol_NewWideIntObj(std::strtoll(buffer, NULL, base));
    }
    if (flags & kUnsigned) {
        uint32_t value = ZolStrtoul32(buffer, NULL, base);
        if (static_cast<int32_t>(value) < 0) {
            std::snprintf(text, sizeof(text), "%" PRIu32, value);
            return Zol_NewStringObj(text, -1);
        }
        return Zol_NewLongObj(static_cast<int32_t>(value));
    }
    return Zol_NewLongObj(Strtol32(buffer, base));
}

/* The state of one application of the format. */
struct ScanState {
    const char *start;   /* the input */
    const char *text;    /* the next input character */
    Zol_Obj **values;    /* one slot per value */
    int total;
    int objIndex = 0;
    int conversions = 0;
    bool exhausted = false;

    /* Puts a new value into the current slot, which advances.  The check
     * of the format gives every stored field a slot of its own; a value
     * with nowhere to go is only released. */
    void Store(Zol_Obj *value)
    {
        Zol_IncrRefCount(value);
        if (objIndex >= 0 && objIndex < total && values[objIndex] == NULL) {
            values[objIndex] = value;
        } else {
            Zol_DecrRefCount(value);
        }
        objIndex++;
    }
};

/*
 * Converts one field whose text follows the "%" at `*formatPtr`.
 * Answers false when the scan ends here.
 */
bool ScanOneField(ScanState *state, const char **formatPtr)
{
    const char *format = *formatPtr;
    int flags = 0;
    if (*format == '*') {
        flags |= kSuppress;
        format++;
    } else if (IsAsciiDigit(*format)) {
        const char *after;
        uint32_t number = ZolStrtoul32(format, &after, 10);
        if (*after == '$') {
            format = after + 1;
            state->objIndex = static_cast<int>(number) - 1;
        }
    }
    int width = 0;
    if (IsAsciiDigit(*format)) {
        const char *after;
        uint32_t number = ZolStrtoul32(format, &after, 10);
        width = number > INT_MAX ? INT_MAX : static_cast<int>(number);
        format = after;
    }
    if (*format == 'l' || *format == 'L') {
        flags |= kLonger;
        format++;
    } else if (*format == 'h') {
        format++;
    }
    char conversion = *format++;
    *formatPtr = format;

    if (conversion == 'n') {
        if (!(flags & kSuppress)) {
            state->Store(
                Zol_NewIntObj(static_cast<int>(state->text - state->start)));
        }
        state->conversions++;
        return true;
    }
    if (conversion == 'c' || conversion == '[') {
        flags |= kNoSkip;
    }
    if (*state->text == '\0') {
        state->exhausted = true;
        return false;
    }
    if (!(flags & kNoSkip)) {
        state->text = SkipSpace(state->text);
        if (*state->text == '\0') {
            state->exhausted = true;
            return false;
        }
    }

    Zol_Obj *value = NULL;
    switch (conversion) {
    case 's': {
        const char *begin = state->text;
        const char *p = begin;
        int left = width;
        while (*p != '\0' && (width == 0 || left > 0)) {
            Zol_UniChar character;
            int size = NextChar(p, &character);
            if (Zol_CharIsSpace(character)) {
                break;
            }
            p += size;
            left--;
        }
        state->text = p;
        if (!(flags & kSuppress)) {
            value = Zol_NewStringObj(begin, static_cast<int>(p - begin));
        }
        break;
    }
    case '[': {
        ScanCharSet set;
        *formatPtr = ParseScanSet(&set, format);
        const char *begin = state->text;
        const char *p = begin;
        int left = width;
        while (*p != '\0' && (width == 0 || left > 0)) {
            Zol_UniChar character;
            int size = NextChar(p, &character);
            if (!ScanSetContains(&set, character)) {
                break;
            }
            p += size;
            left--;
        }
        FreeScanSet(&set);
        if (p == begin) {
            return false;
        }
        state->text = p;
        if (!(flags & kSuppress)) {
            value = Zol_NewStringObj(begin, static_cast<int>(p - begin));
        }
        break;
    }
    case 'c': {
        Zol_UniChar character;
        state->text += NextChar(state->text, &character);
        if (!(flags & kSuppress)) {
            value = Zol_NewIntObj(character);
        }
        break;
    }
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x': {
        int base = conversion == 'i'   ? 0
                   : conversion == 'o' ? 8
                   : conversion == 'x' ? 16
                                       : 10;
        if (conversion == 'u') {
            flags |= kUnsigned;
        }
        if (width == 0 || width > kMaxNumberWidth) {
            width = kMaxNumberWidth;
        }
        char buffer[kMaxNumberWidth + 1];
        if (!TakeInteger(&state->text, width, &base, buffer)) {
            state->exhausted = *state->text == '\0';
            return false;
        }
        if (!(flags & kSuppress)) {
            value = IntegerValue(buffer, base, flags);
        }
        break;
    }
    case 'e':
    case 'f':
    case 'g': {
        if (width == 0 || width > kMaxNumberWidth) {
            width = kMaxNumberWidth;
        }
        char buffer[kMaxNumberWidth + 1];
        if (!TakeDouble(&state->text, width, buffer)) {
            state->exhausted = *state->text == '\0';
            return false;
        }
        if (!(flags & kSuppress)) {
            value = Zol_NewDoubleObj(std::strtod(buffer, NULL));
        }
        break;
    }
    default:
        /* The format was checked; nothing else reaches here. */
        return false;
    }
    if (value != NULL) {
        state->Store(value);
    }
    state->conversions++;
    return true;
}

/* Applies the checked format to the input. */
void ApplyScanFormat(ScanState *state, const char *format)
{
    while (*format != '\0') {
        Zol_UniChar character;
        format += NextChar(format, &character);
        if (Zol_CharIsSpace(character)) {
            state->text = SkipSpace(state->text);
            if (*state->text == '\0') {
                return;
            }
            continue;
        }
        if (character == '%' && *format != '%') {
            if (!ScanOneField(state, &format)) {
                return;
            }
            continue;
        }
        if (character == '%') {
            format++;
        }
        /* A literal character must match the input. */
        if (*state->text == '\0') {
            state->exhausted = true;
            return;
        }
        Zol_UniChar inputChar;
        int size = NextChar(state->text, &inputChar);
        if (inputChar != character) {
            return;
        }
        state->text += size;
    }
}

} // namespace

/*
 * scan string format ?varName varName ...?
 */
int Zol_ScanObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                   Zol_Obj *const objv[])
{
    if (objc < 3) {
        Zol_ResetResult(interp);
        Zol_WrongArgsError(interp, 1, objv,
                           "string format ?varName varName ...?");
        return ZOL_ERROR;
    }
    const char *format = Zol_GetStringFromObj(objv[2], NULL);
    int numVars = objc - 3;
    int total;
    if (CheckScanFormat(interp, format, numVars, &total) != ZOL_OK) {
        return ZOL_ERROR;
    }

    ScanState state;
    state.start = Zol_GetStringFromObj(objv[1], NULL);
    state.text = state.start;
    state.total = total;
    state.values = static_cast<Zol_Obj **>(
        Zol_AllocMemory(ZolCheckedMul(total > 0 ? total : 1,
                                      sizeof(Zol_Obj *))));
    for (int i = 0; i < total; i++) {
        state.values[i] = NULL;
    }
    /* The format text is read again from its value: checking it converted
     * nothing, so the pointer is still good. */
    ApplyScanFormat(&state, format);

    int code = ZOL_OK;
    Zol_ResetResult(interp);
    if (numVars > 0) {
        int filled = 0;
        for (int i = 0; i < total; i++) {
            Zol_Obj *value = state.values[i];
            if (value == NULL) {
                continue;
            }
            filled++;
            if (Zol_SetVarByObjNames(interp, objv[i + 3], NULL, value, 0) ==
                NULL) {
                Zol_AppendResult(interp, "couldn't set variable \"",
                                 Zol_GetStringFromObj(objv[i + 3], NULL),
                                 "\"", static_cast<char *>(NULL));
                code = ZOL_ERROR;
            }
            Zol_DecrRefCount(value);
        }
        if (code == ZOL_OK) {
            if (state.exhausted && state.conversions == 0) {
                filled = -1;
            }
            Zol_SetObjResult(interp, Zol_NewIntObj(filled));
        }
    } else {
        Zol_Obj *list = Zol_NewListObj(0, NULL);
        if (!(state.exhausted && state.conversions == 0)) {
            for (int i = 0; i < total; i++) {
                Zol_Obj *value = state.values[i];
                Zol_ListObjAppendElement(NULL, list,
                                         value != NULL ? value : Zol_NewObj());
            }
        }
        for (int i = 0; i < total; i++) {
            if (state.values[i] != NULL) {
                Zol_DecrRefCount(state.values[i]);
            }
        }
        Zol_SetObjResult(interp, list);
    }
    Zol_FreeMemory(state.values);
    return code;
}
