/*
 * utf.cpp --
 *
 *	Text is UTF-8 over 16-bit characters: one to three bytes a character,
 *	U+0000 written as C0 80 so that text never holds a zero byte.  Bytes
 *	that do not form a character read as the Latin-1 character of the same
 *	value, so decoding never fails.
 *
 *	Character classes and case mappings come from the compact Unicode
 *	tables in unicode_tables.cpp.
 */

#include "core/utf.h"

#include <cstring>

#include "core/memory.h"
#include "core/unicode_tables.h"

/* Bytes announced by a lead byte. */
static inline int AnnouncedLength(unsigned char byte)
{
    // A stray continuation byte, 80 to BF, counts as one byte, just as the decoders read it.
    if (byte < 0xC0) {
        return 1;
    }
    if (byte < 0xE0) {
        return 2;
    }
    if (byte < 0xF0) {
        return 3;
    }
    // Lead bytes from F0 up would start a character beyond 16 bits, so they stand alone too.
    return 1;
}

// A zero byte fails this test, so a decoder that checks its bytes from left to right stops at the
// terminator and does not read beyond it.
static inline bool IsContinuation(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0xBF;
}

/*
 * ------------------------------------------------------------------------
 * Single characters.
 * ------------------------------------------------------------------------
 */

int Utf8CharSize(int character)
{
    // These tests mirror those of Zol_EncodeUtf8Char and must change together with them. Zero
    // fails this one and falls to the two-byte form.
    if (character > 0 && character < 0x80) {
        return 1;
    }
    if (character >= 0 && character <= 0x7FF) {
        return 2;
    }
    // Negative values and values above U+FFFF also take three bytes, because the encoder writes
    // U+FFFD in their place.
    return 3;
}

// Cuts the value into groups of six bits behind a lead byte that tells the length: U+00E9 becomes
// C3 A9 and U+20AC becomes E2 82 AC. No terminator is written.
int Zol_EncodeUtf8Char(int character, char *buffer)
{
    unsigned char *out = reinterpret_cast<unsigned char *>(buffer);
    if (character > 0 && character < 0x80) {
        out[0] = static_cast<unsigned char>(character);
        return 1;
    }
    if (character >= 0 && character <= 0x7FF) {
        out[0] = static_cast<unsigned char>(0xC0 | (character >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (character & 0x3F));
        return 2;
    }
    // This has to come before the shifts: a larger value would push the lead byte out of the range
    // E0 to EF.
    if (character < 0 || character > 0xFFFF) {
        character = 0xFFFD;
    }
    out[0] = static_cast<unsigned char>(0xE0 | (character >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((character >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (character & 0x3F));
    return 3;
}

// Only the lead and continuation ranges are checked, not whether the form is the shortest: C1 81
// reads as U+0041 in the same way as C0 80 reads as zero. The result is at least 1, even at the
// terminator, so a caller that steps by it must look for the end itself.
int Zol_DecodeUtf8Char(const char *text, Zol_UniChar *characterPtr)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    unsigned char byte = p[0];
    if (byte >= 0xC0 && byte <= 0xDF && IsContinuation(p[1])) {
        *characterPtr = static_cast<Zol_UniChar>(((byte & 0x1F) << 6) |
                                                 (p[1] & 0x3F));
        return 2;
    }
    // The order of the tests matters: p[2] is read only once p[1] is known not to be the
    // terminator.
    if (byte >= 0xE0 && byte <= 0xEF && IsContinuation(p[1]) &&
        IsContinuation(p[2])) {
        *characterPtr = static_cast<Zol_UniChar>(
            ((byte & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
        return 3;
    }
    *characterPtr = byte;
    return 1;
}

/*
 * Decodes one character of which at most `available` bytes may be read;
 * text that is not NUL-terminated (byte arrays, buffers) is decoded with
 * this so that a cut-off character never reads past its end.
 */
ZOL_INTERNAL int ZolDecodeUtf8CharBounded(const char *text, int available,
                                          Zol_UniChar *characterPtr)
{
    // The first byte is read without a test, so `available` must be at least 1. The rules are
    // otherwise those of Zol_DecodeUtf8Char: C3 A9 with 1 byte available reads as U+00C3 alone.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    unsigned char byte = p[0];
    if (available >= 2 && byte >= 0xC0 && byte <= 0xDF &&
        IsContinuation(p[1])) {
        *characterPtr = static_cast<Zol_UniChar>(((byte & 0x1F) << 6) |
                                                 (p[1] & 0x3F));
        return 2;
    }
    if (available >= 3 && byte >= 0xE0 && byte <= 0xEF &&
        IsContinuation(p[1]) && IsContinuation(p[2])) {
        *characterPtr = static_cast<Zol_UniChar>(
            ((byte & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
        return 3;
    }
    *characterPtr = byte;
    return 1;
}

// Compares lengths only and does not look at the bytes after the first: E2 82 of length 2 is
// incomplete, while C3 41 of length 2 passes and then decodes as two characters. The first byte is
// read whatever the length.
int Zol_UtfCharComplete(const char *text, int length)
{
    return length >= AnnouncedLength(static_cast<unsigned char>(text[0]));
}

/*
 * ------------------------------------------------------------------------
 * Walking text.
 * ------------------------------------------------------------------------
 */

int Zol_CountUtfChars(const char *text, int length)
{
    int count = 0;
    Zol_UniChar ch;
    if (length < 0) {
        for (;;) {
            text += Zol_DecodeUtf8Char(text, &ch);
            if (ch == 0) {
                break;
            }
            count++;
        }
        return count;
    }
    const char *end = text + length;
    while (text < end) {
        /* Single bytes are the common case. */
        if (static_cast<unsigned char>(*text) < 0xC0) {
            // Both ASCII bytes and stray continuation bytes decode as one character of one byte,
            // so the decoder can be skipped for them.
            text++;
        } else {
            // A character cut off by the end counts once for each byte left: E2 82 at the end adds
            // two.
            text += ZolDecodeUtf8CharBounded(text, static_cast<int>(end - text),
                                             &ch);
        }
        count++;
    }
    return count;
}

const char *Zol_UtfSeekChar(const char *text, int character)
{
    Zol_UniChar ch;
    for (;;) {
        int n = Zol_DecodeUtf8Char(text, &ch);
        // A stored zero, C0 80, also decodes to 0 but is not the end of the text. A search for 0
        // therefore passes over it and answers the terminator.
        if (ch == character && !(character == 0 && *text != '\0')) {
            return text;
        }
        // Tested after the match so that the terminator itself can be found, and before the step
        // so that the walk does not leave the text.
        if (*text == '\0') {
            return NULL;
        }
        text += n;
    }
}

// Walks forward over the whole text and remembers the latest match, using the same match rule as
// Zol_UtfSeekChar. The answer is NULL when nothing matched.
const char *Zol_UtfSeekLastChar(const char *text, int character)
{
    const char *last = NULL;
    Zol_UniChar ch;
    for (;;) {
        int n = Zol_DecodeUtf8Char(text, &ch);
        if (ch == character && !(character == 0 && *text != '\0')) {
            last = text;
        }
        if (*text == '\0') {
            return last;
        }
        text += n;
    }
}

// At the terminator this steps one byte beyond it, so callers test for the end first.
const char *Zol_UtfAdvance(const char *text)
{
    Zol_UniChar ch;
    return text + Zol_DecodeUtf8Char(text, &ch);
}

const char *Zol_UtfRetreat(const char *text, const char *start)
{
    if (text <= start) {
        return start;
    }
    const char *p = text - 1;
    // A character has at most three bytes, so its lead byte is within three bytes back; the search
    // also stops at `start`.
    for (int steps = 0; steps < 3 && p >= start; steps++, p--) {
        unsigned char byte = static_cast<unsigned char>(*p);
        if (byte < 0x80) {
            // An ASCII byte cannot lead a longer character, so the bytes after it, if any, are
            // stray and count singly.
            break;
        }
        if (byte >= 0xC0) {
            return p;
        }
    }
    // No lead byte was found: the previous byte is a character by itself.
    return text - 1;
}

Zol_UniChar Zol_UtfCharAt(const char *text, int index)
{
    Zol_UniChar ch;
    for (;;) {
        int n = Zol_DecodeUtf8Char(text, &ch);
        // Index 0 and negative indexes answer the first character. For "abc" and index 2 the loop
        // steps twice and answers 'c'. The terminator does not stop the walk, so the index must
        // lie within the text.
        if (index-- <= 0) {
            return ch;
        }
        text += n;
    }
}

const char *Zol_UtfSkipChars(const char *text, int count)
{
    Zol_UniChar ch;
    // A count of zero or less leaves the pointer where it is. The end of the text is not tested,
    // so `count` must not exceed the characters that remain.
    while (count-- > 0) {
        text += Zol_DecodeUtf8Char(text, &ch);
    }
    return text;
}

/*
 * ------------------------------------------------------------------------
 * Conversion between UTF-8 and 16-bit text through dynamic strings.
 * ------------------------------------------------------------------------
 */

char *Zol_UnicodeToUtfDyn(const Zol_UniChar *text, int count,
                          Zol_DynString *ds)
{
    int oldLength = ds->length;
    // Room for the worst case of three bytes a character is made first, so the loop can write
    // without checking; the checked arithmetic guards the size computation.
    Zol_DynStringSetLength(ds, ZolCheckedAdd(oldLength,
                                             ZolCheckedMul(count, ZOL_UTF_MAX)));
    // Taken only after the string has grown, since growing may move its buffer.
    char *start = ds->text + oldLength;
    char *out = start;
    for (int i = 0; i < count; i++) {
        out += Zol_EncodeUtf8Char(text[i], out);
    }
    // Trims the unused part of the worst case. What the string held before the call stays in
    // front, and the answer points at the new part only.
    Zol_DynStringSetLength(ds, static_cast<int>(out - ds->text));
    return start;
}

Zol_UniChar *Zol_UtfToUnicodeDyn(const char *text, int length,
                                 Zol_DynString *ds)
{
    if (length < 0) {
        length = static_cast<int>(std::strlen(text));
    }
    int oldLength = ds->length;
    // One byte yields at most one character, so `length` characters and a terminator are enough.
    // The room is counted in bytes, as the string's length is.
    int room = ZolCheckedMul(ZolCheckedAdd(length, 1),
                             static_cast<int>(sizeof(Zol_UniChar)));
    Zol_DynStringSetLength(ds, ZolCheckedAdd(oldLength, room));
    Zol_UniChar *start = reinterpret_cast<Zol_UniChar *>(ds->text + oldLength);
    Zol_UniChar *out = start;
    const char *end = text + length;
    while (text < end) {
        // Decoding straight into `out` is possible because exactly one character is stored at each
        // step.
        text += ZolDecodeUtf8CharBounded(text, static_cast<int>(end - text),
                                         out);
        out++;
    }
    *out = 0;
    // The length ends before the 16-bit terminator: two characters appended to an empty string
    // leave a length of 4 bytes.
    Zol_DynStringSetLength(ds, static_cast<int>(
                                   reinterpret_cast<char *>(out) - ds->text));
    return start;
}

/*
 * ------------------------------------------------------------------------
 * Backslash sequences.
 * ------------------------------------------------------------------------
 */

static inline int HexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    // The terminator gives -1 as well, which is what ends the digit loops below at the end of the
    // text.
    return -1;
}

/*
 * Decodes the backslash sequence at `text`, writing its character's UTF-8
 * form to `dst` (when given) and the bytes read to `*readPtr` (when
 * given); returns the bytes written.
 */
int Zol_DecodeBackslashUtf(const char *text, int *readPtr, char *dst)
{
    // `text` points at the backslash itself, and `count` includes it; 2 fits the sequences of one
    // letter.
    const char *p = text + 1;
    int result;
    int count = 2;
    switch (*p) {
    case '\0':
        // A backslash at the end of the text stands for itself, and the terminator is not
        // consumed.
        result = '\\';
        count = 1;
        break;
    case 'a': result = 0x7; break;
    case 'b': result = 0x8; break;
    case 'f': result = 0xC; break;
    case 'n': result = 0xA; break;
    case 'r': result = 0xD; break;
    case 't': result = 0x9; break;
    case 'v': result = 0xB; break;
    case 'x':
        if (HexValue(p[1]) >= 0) {
            /* Every following hex digit is read; the low byte is kept. */
            unsigned int value = 0;
            const char *q = p + 1;
            while (HexValue(*q) >= 0) {
                // The shift is on an unsigned value, so a long run of digits just drops its high
                // bits.
                value = (value << 4) | static_cast<unsigned int>(HexValue(*q));
                q++;
            }
            // For \x1234 the value is 0x1234, the result 0x34 and the count 6.
            result = static_cast<int>(value & 0xFF);
            count = static_cast<int>(q - text);
        } else {
            result = 'x';
        }
        break;
    case 'u': {
        int value = 0;
        int digits = 0;
        while (digits < 4 && HexValue(p[1 + digits]) >= 0) {
            value = (value << 4) | HexValue(p[1 + digits]);
            digits++;
        }
        if (digits > 0) {
            result = value;
            count = 2 + digits;
        } else {
            result = 'u';
        }
        break;
    }
    // A backslash before a newline turns into one space, which also takes the place of the spaces
    // and tabs that start the next line. Further newlines are left alone.
    case '\n': {
        const char *q = p + 1;
        while (*q == ' ' || *q == '\t') {
            q++;
        }
        result = ' ';
        count = static_cast<int>(q - text);
        break;
    }
    default:
        // One to three octal digits, the first already in `value`. The mask keeps the low byte:
        // \401 is 257 and gives 1, with a count of 4.
        if (*p >= '0' && *p <= '7') {
            int value = *p - '0';
            int digits = 1;
            while (digits < 3 && p[digits] >= '0' && p[digits] <= '7') {
                value = (value << 3) | (p[digits] - '0');
                digits++;
            }
            result = value & 0xFF;
            count = 1 + digits;
        } else if (static_cast<unsigned char>(*p) >= 0x80) {
            Zol_UniChar ch;
            // The whole character after the backslash is taken, so that its bytes are not split.
            count = 1 + Zol_DecodeUtf8Char(p, &ch);
            result = ch;
        } else {
            result = static_cast<unsigned char>(*p);
        }
        break;
    }
    if (readPtr != NULL) {
        *readPtr = count;
    }
    // Without `dst` the character is still encoded, into scratch space, so that the returned
    // length is the same. A result of zero comes out as C0 80.
    char scratch[ZOL_UTF_MAX];
    return Zol_EncodeUtf8Char(result, dst != NULL ? dst : scratch);
}

/*
 * ------------------------------------------------------------------------
 * Character data: categories and case.
 * ------------------------------------------------------------------------
 */

static inline int32_t CharInfo(int character)
{
    // The mask keeps the page index below 2048 for any argument, so a value above U+FFFF gets the
    // data of its low 16 bits. U+0041 is entry 1 of page 2.
    unsigned int ch = static_cast<unsigned int>(character) & 0xFFFF;
    return zolUnicodeGroupInfo[zolUnicodeGroupMap[(zolUnicodePageMap[ch >> 5]
                                                   << 5) |
                                                  (ch & 31)]];
}

static inline int CaseDelta(int32_t info)
{
    // The delta fills the top ten bits, so the shift must carry the sign down for negative deltas.
    return info >> 22;
}

int ZolCharCategory(int character)
{
    return CharInfo(character) & 0x1F;
}

// One delta serves both directions: it is subtracted to reach upper case and added to reach lower
// case. For 'a', 0x61 - 32 gives 0x41, and Zol_CharDowncase does the reverse for 'A'. Characters
// without the mapping bit come back unchanged.
Zol_UniChar Zol_CharUpcase(int character)
{
    int32_t info = CharInfo(character);
    if (info & 0x80) {
        return static_cast<Zol_UniChar>(character - CaseDelta(info));
    }
    return static_cast<Zol_UniChar>(character);
}

Zol_UniChar Zol_CharDowncase(int character)
{
    int32_t info = CharInfo(character);
    if (info & 0x40) {
        return static_cast<Zol_UniChar>(character + CaseDelta(info));
    }
    return static_cast<Zol_UniChar>(character);
}

Zol_UniChar Zol_CharTitlecase(int character)
{
    int32_t info = CharInfo(character);
    int kind = (info >> 5) & 0x7;
    // Some letters have three forms in a row, such as U+01C4 upper, U+01C5 title and U+01C6 lower.
    // The upper-case mapping bit marks the last of them, which goes one back; the first goes one
    // forward.
    if (kind & 0x1) {
        return static_cast<Zol_UniChar>((info & 0x80) ? character - 1
                                                      : character + 1);
    }
    // Only an upper-case mapping and nothing else: title case is then upper case. A character with
    // both mappings, kind 6, stays as it is.
    if (kind == 4) {
        return static_cast<Zol_UniChar>(character - CaseDelta(info));
    }
    return static_cast<Zol_UniChar>(character);
}

/* Converts text in place with `map`; a character whose new form would be
 * longer than the bytes it replaces is left as it was. */
template <typename Map>
static int ConvertInPlace(char *text, Map map)
{
    char *src = text;
    char *dst = text;
    bool first = true;
    while (*src != '\0') {
        Zol_UniChar ch;
        int n = Zol_DecodeUtf8Char(src, &ch);
        Zol_UniChar mapped = map(ch, first);
        first = false;
        // Writing at most the `n` bytes just read keeps `dst` from overtaking `src`. A lone byte
        // E9 reads as U+00E9, whose upper case needs two bytes, so the byte is copied unchanged.
        if (Utf8CharSize(mapped) <= n) {
            dst += Zol_EncodeUtf8Char(mapped, dst);
        } else {
            // Source and target can overlap once an earlier character has become shorter.
            std::memmove(dst, src, n);
            dst += n;
        }
        src += n;
    }
    *dst = '\0';
    // The new length in bytes, which may be smaller than before but not larger.
    return static_cast<int>(dst - text);
}

int Zol_UtfUpcase(char *text)
{
    return ConvertInPlace(text, [](Zol_UniChar ch, bool) {
        return Zol_CharUpcase(ch);
    });
}

int Zol_UtfDowncase(char *text)
{
    return ConvertInPlace(text, [](Zol_UniChar ch, bool) {
        return Zol_CharDowncase(ch);
    });
}

int Zol_UtfTitlecase(char *text)
{
    // Only the first character of the whole text gets title case, not the first of each word.
    return ConvertInPlace(text, [](Zol_UniChar ch, bool first) {
        return first ? Zol_CharTitlecase(ch) : Zol_CharDowncase(ch);
    });
}

/*
 * ------------------------------------------------------------------------
 * Comparison.
 * ------------------------------------------------------------------------
 */

/* The difference of the first differing characters among the first
 * `count`, compared exactly or after lowering both. */
static int CompareUtf(const char *text1, const char *text2, unsigned int count,
                      bool nocase)
{
    Zol_UniChar ch1, ch2;
    // The loop does not stop at a terminator, so both texts must hold at least `count` characters.
    while (count-- > 0) {
        text1 += Zol_DecodeUtf8Char(text1, &ch1);
        text2 += Zol_DecodeUtf8Char(text2, &ch2);
        // Equal characters need no table lookup. When the lowered forms differ too, the difference
        // returned is that of the lowered forms.
        if (ch1 != ch2 && nocase) {
            ch1 = Zol_CharDowncase(ch1);
            ch2 = Zol_CharDowncase(ch2);
        }
        if (ch1 != ch2) {
            return ch1 - ch2;
        }
    }
    return 0;
}

int Zol_UtfCompareChars(const char *text1, const char *text2,
                        unsigned int count)
{
    return CompareUtf(text1, text2, count, false);
}

int Zol_UtfCompareCharsNocase(const char *text1, const char *text2,
                              unsigned int count)
{
    return CompareUtf(text1, text2, count, true);
}

int Zol_UnicodeLength(const Zol_UniChar *text)
{
    int n = 0;
    // Counts characters up to the zero, which is not included.
    while (text[n] != 0) {
        n++;
    }
    return n;
}

int Zol_UnicodeCompareChars(const Zol_UniChar *text1, const Zol_UniChar *text2,
                            unsigned int count)
{
    for (; count > 0; count--, text1++, text2++) {
        if (*text1 != *text2) {
            return *text1 - *text2;
        }
        // Both texts end here, so a larger `count` does no harm. If only one ends, its zero
        // already differed above and the shorter text sorts first.
        if (*text1 == 0) {
            return 0;
        }
    }
    return 0;
}

int Zol_UnicodeCompareCharsNocase(const Zol_UniChar *text1,
                                  const Zol_UniChar *text2, unsigned int count)
{
    for (; count > 0; count--, text1++, text2++) {
        Zol_UniChar ch1 = Zol_CharDowncase(*text1);
        Zol_UniChar ch2 = Zol_CharDowncase(*text2);
        if (ch1 != ch2) {
            return ch1 - ch2;
        }
        // The zero is tested after lowering, which relies on only the terminator lowering to zero.
        if (ch1 == 0) {
            return 0;
        }
    }
    return 0;
}

/*
 * ------------------------------------------------------------------------
 * Class tests.
 * ------------------------------------------------------------------------
 */

enum {
    // These numbers must agree with the category numbers in the tables. The tests below use
    // ranges, so they depend on the order as well: 1 to 5 are the letters, 12 to 14 the separators
    // and 19 to 25 the punctuation.
    CAT_LU = 1, CAT_LO = 5, CAT_ND = 9, CAT_ZS = 12, CAT_ZP = 14, CAT_CC = 15,
    CAT_PC = 19, CAT_PO = 25, CAT_SO = 29
};

int Zol_CharIsAlnum(int character)
{
    int k = ZolCharCategory(character);
    // Only decimal digits count beside the letters; a superscript two, U+00B2, does not.
    return (k >= CAT_LU && k <= CAT_LO) || k == CAT_ND;
}

int Zol_CharIsAlpha(int character)
{
    int k = ZolCharCategory(character);
    return k >= CAT_LU && k <= CAT_LO;
}

int Zol_CharIsControl(int character)
{
    return ZolCharCategory(character) == CAT_CC;
}

int Zol_CharIsDigit(int character)
{
    return ZolCharCategory(character) == CAT_ND;
}

int Zol_CharIsPrint(int character)
{
    int k = ZolCharCategory(character);
    // Leaves out category 0 and the categories 15 to 18, control characters among them.
    return (k >= CAT_LU && k <= CAT_ZP) || (k >= CAT_PC && k <= CAT_SO);
}

int Zol_CharIsGraph(int character)
{
    // Only U+0020 is excluded; other spaces, such as U+00A0, still pass as printable.
    return character != ' ' && Zol_CharIsPrint(character);
}

int Zol_CharIsLower(int character)
{
    return ZolCharCategory(character) == 2;
}

int Zol_CharIsPunct(int character)
{
    int k = ZolCharCategory(character);
    return k >= CAT_PC && k <= CAT_PO;
}

int Zol_CharIsSpace(int character)
{
    /* Below U+0080 the C library's white space, independent of locale. */
    if (character < 0x80) {
        return character == ' ' || (character >= '\t' && character <= '\r');
    }
    // Above ASCII only the separator categories count: U+00A0 is a space, while the control
    // character U+0085 is not.
    int k = ZolCharCategory(character);
    return k >= CAT_ZS && k <= CAT_ZP;
}

int Zol_CharIsUpper(int character)
{
    return ZolCharCategory(character) == CAT_LU;
}

int Zol_CharIsWordchar(int character)
{
    int k = ZolCharCategory(character);
    // Connector punctuation is what lets the underscore through.
    return (k >= CAT_LU && k <= CAT_LO) || k == CAT_ND || k == CAT_PC;
}

/*
 * ------------------------------------------------------------------------
 * Glob matching over 16-bit text.
 * ------------------------------------------------------------------------
 */

int Zol_UnicodeGlobMatch(const Zol_UniChar *text, const Zol_UniChar *pattern,
                         int nocase)
{
    auto lower = [nocase](Zol_UniChar ch) {
        return nocase ? Zol_CharDowncase(ch) : ch;
    };
    /* The last star met and the text position it matches up to.  A
     * mismatch after a star lets that star take one more character
     * instead of unwinding a recursion: whatever an earlier star could
     * take, the last one can absorb, so only it needs retrying.  This
     * keeps the stack flat and the time polynomial. */
    const Zol_UniChar *star = NULL;
    const Zol_UniChar *starText = NULL;
    for (;;) {
        Zol_UniChar p = *pattern;
        if (p == 0) {
            if (*text == 0) {
                return 1;
            }
            // The pattern is used up but text is left, so an earlier star has to take more of it.
            goto mismatch;
        }
        if (p == '*') {
            // Remembers the star itself and not what follows it, so that a retry runs through this
            // branch again and repeats the skip below. A run of stars works like one.
            star = pattern;
            while (*++pattern == '*') {
            }
            p = *pattern;
            if (p == 0) {
                return 1;
            }
            p = lower(p);
            // Before a literal the star can jump straight to the next place where that literal
            // occurs; the special characters need the full test at each position.
            if (p != '?' && p != '[' && p != '\\') {
                while (*text != 0 && p != *text && p != lower(*text)) {
                    text++;
                }
            }
            starText = text;
            continue;
        }
        if (*text == 0) {
            goto mismatch;
        }
        if (p == '?') {
            pattern++;
            text++;
            continue;
        }
        if (p == '[') {
            // Text and pattern move on before the outcome is known; that is harmless, because a
            // mismatch sets both again from the star.
            Zol_UniChar t = lower(*text);
            text++;
            pattern++;
            for (;;) {
                if (*pattern == ']' || *pattern == 0) {
                    goto mismatch;
                }
                Zol_UniChar start = lower(*pattern);
                pattern++;
                if (*pattern == '-') {
                    pattern++;
                    if (*pattern == 0) {
                        goto mismatch;
                    }
                    Zol_UniChar end = lower(*pattern);
                    pattern++;
                    // The ends may come in either order, so [z-a] matches like [a-z]. With
                    // `nocase` both ends and the character are lowered first.
                    if ((start <= t && t <= end) || (end <= t && t <= start)) {
                        break;
                    }
                } else if (start == t) {
                    break;
                }
            }
            // The character was found, so the rest of the set is skipped.
            while (*pattern != ']') {
                if (*pattern == 0) {
                    // The set was not closed. Stepping back makes the increment below land on the
                    // terminator again, so "[ab" matches "a".
                    pattern--;
                    break;
                }
                pattern++;
            }
            pattern++;
            continue;
        }
        if (p == '\\') {
            // The next pattern character is compared literally, even a star or bracket. A
            // backslash at the very end matches nothing.
            pattern++;
            if (*pattern == 0) {
                goto mismatch;
            }
        }
        if (lower(*text) != lower(*pattern)) {
            goto mismatch;
        }
        text++;
        pattern++;
        continue;
    mismatch:
        // Without a star to extend, or with the star already at the end of the text, no other
        // split is left to try.
        if (star == NULL || *starText == 0) {
            return 0;
        }
        // For "*ab" against "aab" the first try fails at the second character. The star then takes
        // one 'a', and the second try matches to the end.
        text = starText + 1;
        pattern = star;
    }
}
