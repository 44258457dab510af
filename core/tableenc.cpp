/*
 * tableenc.cpp --
 *
 *	Table encodings and escape encodings, built from the text of
 *	encoding files.
 *
 *	A table encoding maps single bytes, or lead-byte/trail-byte pairs,
 *	to 16-bit characters through 256 pages of 256 entries, one page per
 *	lead byte, and back through 256 pages indexed by a character's high
 *	byte.  An escape encoding switches between table encodings with
 *	escape sequences and keeps the table in force in the conversion
 *	state.
 */

#include "core/tableenc.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/encoding.h"
#include "core/memory.h"
#include "core/utf.h"

namespace {

/* The context of a table encoding. */
struct TableEncodingRecord {
    /* Written for characters without a mapping. */
    Zol_UniChar fallbackCode;
    /* leadBytes[i]: byte i starts a two-byte sequence. */
    char leadBytes[256];
    /* By lead byte (0 for single bytes): the characters of its trail
     * bytes, 0 for none. */
    Zol_UniChar **byteToChar;
    /* By a character's high byte: the codes of its low bytes, 0 for
     * none.  A code above 0xFF is written as two bytes, high first. */
    Zol_UniChar **charToByte;
};

/* One sub-table of an escape encoding. */
struct EscapeSwitchEntry {
    int sequenceLength;
    char sequence[16];
    char name[32];
    /* The table encoding, held by this row. */
    Zol_Encoding *encoding;
};

/* The context of an escape encoding: the rows follow the record in the
 * same block. */
struct EscapeEncodingRecord {
    int initLength;
    char init[16];
    int finalLength;
    char final_[16];
    /* escapeLeads[i]: byte i may begin the init, the final or an escape
     * sequence. */
    char escapeLeads[256];
    int rowCount;
    EscapeSwitchEntry *rows;
};

}  // namespace

/* The page that absent pages of every table share, in both directions. */
static Zol_UniChar zeroPage[256];

/*
 * ------------------------------------------------------------------------
 * Reading the text.
 * ------------------------------------------------------------------------
 */

int ZolNextEncodingLine(ZolEncodingText *source, const char **linePtr)
{
    if (source->position >= source->length) {
        return -1;
    }
    const char *start = source->text + source->position;
    int left = source->length - source->position;
    const char *end = static_cast<const char *>(std::memchr(start, '\n', left));
    int length = end != NULL ? static_cast<int>(end - start) : left;
    source->position += end != NULL ? length + 1 : length;
    *linePtr = start;
    return length;
}

/* A hexadecimal digit's value, or -1. */
static int HexValue(int c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

/* Reads `count` hexadecimal digits into *valuePtr; 0 when the text ends
 * first or another character stands where a digit belongs. */
static int TakeHexDigits(ZolEncodingText *source, int count, int *valuePtr)
{
    int value = 0;
    for (int i = 0; i < count; i++) {
        if (source->position >= source->length) {
            return 0;
        }
        int digit = HexValue(
            static_cast<unsigned char>(source->text[source->position]));
        if (digit < 0) {
            return 0;
        }
        value = value * 16 + digit;
        source->position++;
    }
    *valuePtr = value;
    return 1;
}

/* Skips one character (a line end in a valid block); answers 0 when the
 * text has ended. */
static int SkipCharacter(ZolEncodingText *source)
{
    if (source->position >= source->length) {
        return 0;
    }
    Zol_UniChar ch;
    source->position += ZolDecodeUtf8CharBounded(
        source->text + source->position, source->length - source->position,
        &ch);
    return 1;
}

/*
 * Reads one page block: the lead byte in two hexadecimal digits and a line
 * end, then 16 lines of 64 hexadecimal digits, each with its line end.
 * The line-end characters are skipped unexamined; only the very last one
 * may be missing, at the end of the file.  Answers 0 for a block that is
 * cut short or holds other characters where digits belong.
 */
static int ReadPageBlock(ZolEncodingText *source, int *leadPtr,
                         Zol_UniChar *page)
{
    if (!TakeHexDigits(source, 2, leadPtr) || !SkipCharacter(source)) {
        return 0;
    }
    for (int line = 0; line < 16; line++) {
        for (int i = 0; i < 16; i++) {
            int value;
            if (!TakeHexDigits(source, 4, &value)) {
                return 0;
            }
            page[line * 16 + i] = static_cast<Zol_UniChar>(value);
        }
        if (!SkipCharacter(source) && line < 15) {
            return 0;
        }
    }
    return 1;
}

/*
 * The next number of a header line, read as the C library's strtol reads
 * a 32-bit long: a value beyond the range is the nearest limit.
 */
static int ParseHeaderNumber(const char *text, char **endPtr, int base)
{
    long long value = std::strtoll(text, endPtr, base);
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

/*
 * ------------------------------------------------------------------------
 * Table encodings.
 * ------------------------------------------------------------------------
 */

/* Bytes to UTF-8. */
static int TableToUtfProc(Zol_ClientData context, const char *src, int srcLen,
                          int flags, Zol_EncodingState *, char *dst,
                          int dstLen, int *srcReadPtr, int *dstWrotePtr,
                          int *dstCharsPtr)
{
    const TableEncodingRecord *table =
        static_cast<const TableEncodingRecord *>(context);
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(src);
    int result = 0;
    int read = 0;
    int wrote = 0;
    int chars = 0;
    while (read < srcLen) {
        if (dstLen - wrote < ZOL_UTF_MAX) {
            result = ZOL_CONVERT_NOSPACE;
            break;
        }
        int byte = bytes[read];
        int used = 1;
        Zol_UniChar ch;
        if (table->leadBytes[byte]) {
            if (read + 1 >= srcLen) {
                /* The trail byte comes with the next source, if any. */
                result = ZOL_CONVERT_MULTIBYTE;
                break;
            }
            ch = table->byteToChar[byte][bytes[read + 1]];
            used = 2;
        } else {
            ch = table->byteToChar[0][byte];
        }
        if (ch == 0 && byte != 0) {
            if (flags & ZOL_ENCODING_STOP_ON_ERROR) {
                result = ZOL_CONVERT_SYNTAX;
                break;
            }
            /* No mapping: the byte stands for the character of its value,
             * and a trail byte after it is read on its own. */
            ch = static_cast<Zol_UniChar>(byte);
            used = 1;
        }
        wrote += Zol_EncodeUtf8Char(ch, dst + wrote);
        read += used;
        chars++;
    }
    *srcReadPtr = read;
    *dstWrotePtr = wrote;
    *dstCharsPtr = chars;
    return result;
}

/* The bytes of `code` in `table`: two when its high byte is a lead byte. */
static int CodeLength(const TableEncodingRecord *table, int code)
{
    return table->leadBytes[(code >> 8) & 0xFF] ? 2 : 1;
}

static int PutCode(const TableEncodingRecord *table, int code, char *dst)
{
    if (CodeLength(table, code) == 2) {
        dst[0] = static_cast<char>(code >> 8);
        dst[1] = static_cast<char>(code);
        return 2;
    }
    dst[0] = static_cast<char>(code);
    return 1;
}

static int CodeOfChar(const TableEncodingRecord *table, Zol_UniChar ch)
{
    return table->charToByte[ch >> 8][ch & 0xFF];
}

/* UTF-8 to bytes.  One byte of the room is kept free. */
static int TableFromUtfProc(Zol_ClientData context, const char *src,
                            int srcLen, int flags, Zol_EncodingState *,
                            char *dst, int dstLen, int *srcReadPtr,
                            int *dstWrotePtr, int *dstCharsPtr)
{
    const TableEncodingRecord *table =
        static_cast<const TableEncodingRecord *>(context);
    int room = dstLen > 0 ? dstLen - 1 : 0;
    int result = 0;
    int read = 0;
    int wrote = 0;
    int chars = 0;
    while (read < srcLen) {
        int left = srcLen - read;
        if (!(flags & ZOL_ENCODING_END) &&
            !Zol_UtfCharComplete(src + read, left)) {
            result = ZOL_CONVERT_MULTIBYTE;
            break;
        }
        Zol_UniChar ch;
        int used = ZolDecodeUtf8CharBounded(src + read, left, &ch);
        int code = CodeOfChar(table, ch);
        if (code == 0 && ch != 0) {
            if (flags & ZOL_ENCODING_STOP_ON_ERROR) {
                result = ZOL_CONVERT_UNKNOWN;
                break;
            }
            code = table->fallbackCode;
        }
        if (wrote + CodeLength(table, code) > room) {
            result = ZOL_CONVERT_NOSPACE;
            break;
        }
        wrote += PutCode(table, code, dst + wrote);
        read += used;
        chars++;
    }
    *srcReadPtr = read;
    *dstWrotePtr = wrote;
    *dstCharsPtr = chars;
    return result;
}

/* Frees both page blocks (each holds its 256 pointers and its pages) and
 * the record. */
static void TableDeleteProc(Zol_ClientData context)
{
    TableEncodingRecord *table = static_cast<TableEncodingRecord *>(context);
    Zol_FreeMemory(table->byteToChar);
    Zol_FreeMemory(table->charToByte);
    Zol_FreeMemory(table);
}

/*
 * One block holding 256 page pointers (all NULL) followed by `pages`
 * pages of zeros.  *firstPagePtr gets the first page.
 */
static Zol_UniChar **AllocPageBlock(int pages, Zol_UniChar **firstPagePtr)
{
    int pointerBytes = 256 * static_cast<int>(sizeof(Zol_UniChar *));
    int pageBytes = ZolCheckedMul(pages, 256 * sizeof(Zol_UniChar));
    int size = ZolCheckedAdd(pointerBytes, pageBytes);
    char *block = static_cast<char *>(Zol_AllocMemory(size));
    std::memset(block, 0, size);
    *firstPagePtr = reinterpret_cast<Zol_UniChar *>(block + pointerBytes);
    return reinterpret_cast<Zol_UniChar **>(block);
}

Zol_Encoding *ZolBuildTableEncoding(Zol_Interp *interp, const char *name,
                                    int kind, ZolEncodingText *source)
{
    /* The header: fallback code (hexadecimal), symbol flag and page count
     * (decimal).  A file that ends before it is cut short. */
    const char *line;
    int lineLength = ZolNextEncodingLine(source, &line);
    if (lineLength < 0) {
        return NULL;
    }
    Zol_DynString header;
    Zol_DynStringInit(&header);
    Zol_DynStringAppend(&header, line, lineLength);
    char *next;
    int fallback = ParseHeaderNumber(header.text, &next, 16);
    int symbol = ParseHeaderNumber(next, &next, 10);
    int pageCount = ParseHeaderNumber(next, &next, 10);
    Zol_DynStringFree(&header);
    if (pageCount < 0) {
        pageCount = 0;
    } else if (pageCount > 256) {
        pageCount = 256;
    }

    TableEncodingRecord *table = static_cast<TableEncodingRecord *>(
        Zol_AllocMemory(sizeof(TableEncodingRecord)));
    std::memset(table, 0, sizeof(TableEncodingRecord));
    table->fallbackCode = static_cast<Zol_UniChar>(fallback);
    Zol_UniChar *freePage;
    table->byteToChar = AllocPageBlock(pageCount, &freePage);

    /* The page blocks, each into the next free page; a later block for the
     * same lead byte replaces the earlier one.  Every character noted
     * needs the reverse page of its high byte. */
    char needed[256] = {0};
    int valid = 1;
    for (int i = 0; i < pageCount; i++) {
        int lead;
        Zol_UniChar *page = freePage + i * 256;
        if (!ReadPageBlock(source, &lead, page)) {
            valid = 0;
            break;
        }
        table->byteToChar[lead] = page;
        for (int j = 0; j < 256; j++) {
            if (page[j] != 0) {
                needed[page[j] >> 8] = 1;
            }
        }
    }
    if (interp != NULL) {
        Zol_ResetResult(interp);
    }
    if (!valid) {
        Zol_FreeMemory(table->byteToChar);
        Zol_FreeMemory(table);
        return NULL;
    }

    if (kind == ZOL_TABLE_DOUBLE) {
        /* Every character is two bytes, 0x00 to 0x7F included. */
        std::memset(table->leadBytes, 1, sizeof(table->leadBytes));
    } else {
        for (int i = 1; i < 256; i++) {
            table->leadBytes[i] = table->byteToChar[i] != NULL;
        }
    }
    if (symbol != 0) {
        needed[0] = 1;
    }

    int neededCount = 0;
    for (int i = 0; i < 256; i++) {
        neededCount += needed[i];
    }
    Zol_UniChar *reversePage;
    table->charToByte = AllocPageBlock(neededCount, &reversePage);
    for (int i = 0; i < 256; i++) {
        if (needed[i]) {
            table->charToByte[i] = reversePage;
            reversePage += 256;
        }
    }
    /* When several byte sequences give the same character, the last one
     * wins. */
    for (int i = 0; i < 256; i++) {
        const Zol_UniChar *page = table->byteToChar[i];
        if (page == NULL) {
            table->byteToChar[i] = zeroPage;
            continue;
        }
        for (int j = 0; j < 256; j++) {
            Zol_UniChar ch = page[j];
            if (ch != 0) {
                table->charToByte[ch >> 8][ch & 0xFF] =
                    static_cast<Zol_UniChar>(i * 256 + j);
            }
        }
    }
    if (kind == ZOL_TABLE_MULTI && table->charToByte[0] != NULL &&
        table->charToByte[0]['\\'] == 0) {
        table->charToByte[0]['\\'] = '\\';
    }
    if (symbol != 0) {
        /* The characters U+0000 to U+00FF stand for the bytes themselves. */
        for (int i = 0; i < 256; i++) {
            if (table->byteToChar[0][i] != 0) {
                table->charToByte[0][i] = static_cast<Zol_UniChar>(i);
            }
        }
    }
    for (int i = 0; i < 256; i++) {
        if (table->charToByte[i] == NULL) {
            table->charToByte[i] = zeroPage;
        }
    }

    Zol_EncodingType type;
    type.name = name;
    type.toUtf = TableToUtfProc;
    type.fromUtf = TableFromUtfProc;
    type.release = TableDeleteProc;
    type.context = table;
    type.nullBytes = kind == ZOL_TABLE_DOUBLE ? 2 : 1;
    return Zol_RegisterEncoding(&type);
}

/*
 * ------------------------------------------------------------------------
 * Escape encodings.
 * ------------------------------------------------------------------------
 */

/* Set while the sub-tables of an escape encoding are being loaded. */
static int loadingSubTables = 0;

/* The row's table encoding, loaded and checked when the encoding was
 * built. */
static Zol_Encoding *EscapeSubEncoding(const EscapeEncodingRecord *record,
                                       int row)
{
    return record->rows[row].encoding;
}

static const TableEncodingRecord *TableOfRow(const EscapeEncodingRecord *record,
                                             int row)
{
    return static_cast<const TableEncodingRecord *>(
        EscapeSubEncoding(record, row)->context);
}

/* The row in force from a caller's state word; a word that no row has
 * (it belongs to another encoding) starts over at row 0. */
static int CurrentRow(const EscapeEncodingRecord *record,
                      const Zol_EncodingState *statePtr)
{
    Zol_EncodingState state = *statePtr;
    return state >= 0 && state < record->rowCount ? static_cast<int>(state)
                                                  : 0;
}

/*
 * Whether the source starts with the sequence.  Empty sequences match
 * nothing (they would match everywhere and consume nothing).  A sequence
 * longer than what is left cannot be compared: *tooShortPtr is set.
 */
static int SequenceAt(const char *sequence, int length,
                      const unsigned char *src, int left, int *tooShortPtr)
{
    if (length == 0) {
        return 0;
    }
    if (length > left) {
        *tooShortPtr = 1;
        return 0;
    }
    return std::memcmp(src, sequence, length) == 0;
}

static int LongestSequence(const EscapeEncodingRecord *record)
{
    int longest = record->initLength > record->finalLength
                      ? record->initLength
                      : record->finalLength;
    for (int i = 0; i < record->rowCount; i++) {
        if (record->rows[i].sequenceLength > longest) {
            longest = record->rows[i].sequenceLength;
        }
    }
    return longest;
}

static int EscapeToUtfProc(Zol_ClientData context, const char *src,
                           int srcLen, int flags, Zol_EncodingState *statePtr,
                           char *dst, int dstLen, int *srcReadPtr,
                           int *dstWrotePtr, int *dstCharsPtr)
{
    const EscapeEncodingRecord *record =
        static_cast<const EscapeEncodingRecord *>(context);
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(src);
    int state =
        (flags & ZOL_ENCODING_START) ? 0 : CurrentRow(record, statePtr);
    int result = 0;
    int read = 0;
    int wrote = 0;
    int chars = 0;
    while (read < srcLen) {
        if (dstLen - wrote < ZOL_UTF_MAX) {
            result = ZOL_CONVERT_NOSPACE;
            break;
        }
        int byte = bytes[read];
        int left = srcLen - read;
        if (!record->escapeLeads[byte]) {
            const TableEncodingRecord *table = TableOfRow(record, state);
            Zol_UniChar ch;
            int used = 1;
            if (table->leadBytes[byte]) {
                if (left < 2) {
                    result = ZOL_CONVERT_MULTIBYTE;
                    break;
                }
                ch = table->byteToChar[byte][bytes[read + 1]];
                used = 2;
            } else {
                ch = table->byteToChar[0][byte];
            }
            wrote += Zol_EncodeUtf8Char(ch, dst + wrote);
            read += used;
            chars++;
            continue;
        }

        int tooShort = 0;
        if (SequenceAt(record->init, record->initLength, bytes + read, left,
                       &tooShort)) {
            read += record->initLength;
            continue;
        }
        if (SequenceAt(record->final_, record->finalLength, bytes + read,
                       left, &tooShort)) {
            read += record->finalLength;
            continue;
        }
        int matched = -1;
        for (int i = 0; i < record->rowCount; i++) {
            if (SequenceAt(record->rows[i].sequence,
                           record->rows[i].sequenceLength, bytes + read, left,
                           &tooShort)) {
                matched = i;
                break;
            }
        }
        if (matched >= 0) {
            read += record->rows[matched].sequenceLength;
            state = matched;
            continue;
        }
        if (tooShort && !(flags & ZOL_ENCODING_END)) {
            /* The rest may be a sequence once more input comes. */
            result = ZOL_CONVERT_MULTIBYTE;
            break;
        }
        if (flags & ZOL_ENCODING_STOP_ON_ERROR) {
            result = ZOL_CONVERT_SYNTAX;
            break;
        }
        /* An unknown sequence: as many bytes as the longest known one are
         * skipped, but never more than are left. */
        int skip = LongestSequence(record);
        read += skip < left ? skip : left;
    }
    *statePtr = state;
    *srcReadPtr = read;
    *dstWrotePtr = wrote;
    *dstCharsPtr = chars;
    return result;
}

static int EscapeFromUtfProc(Zol_ClientData context, const char *src,
                             int srcLen, int flags,
                             Zol_EncodingState *statePtr, char *dst,
                             int dstLen, int *srcReadPtr, int *dstWrotePtr,
                             int *dstCharsPtr)
{
    const EscapeEncodingRecord *record =
        static_cast<const EscapeEncodingRecord *>(context);
    int room = dstLen > 0 ? dstLen - 1 : 0;
    int result = 0;
    int read = 0;
    int wrote = 0;
    int chars = 0;
    int state;
    if (flags & ZOL_ENCODING_START) {
        const EscapeSwitchEntry *first = &record->rows[0];
        *statePtr = 0;
        if (record->initLength + first->sequenceLength > room) {
            *srcReadPtr = 0;
            *dstWrotePtr = 0;
            *dstCharsPtr = 0;
            return ZOL_CONVERT_NOSPACE;
        }
        std::memcpy(dst, record->init, record->initLength);
        wrote = record->initLength;
        std::memcpy(dst + wrote, first->sequence, first->sequenceLength);
        wrote += first->sequenceLength;
        state = 0;
    } else {
        state = CurrentRow(record, statePtr);
    }

    while (read < srcLen) {
        int left = srcLen - read;
        if (!(flags & ZOL_ENCODING_END) &&
            !Zol_UtfCharComplete(src + read, left)) {
            result = ZOL_CONVERT_MULTIBYTE;
            break;
        }
        Zol_UniChar ch;
        int used = ZolDecodeUtf8CharBounded(src + read, left, &ch);
        int row = state;
        const TableEncodingRecord *table = TableOfRow(record, row);
        int code = CodeOfChar(table, ch);
        int switching = 0;
        if (code == 0 && ch != 0) {
            /* The first table that has the character takes over. */
            int found = -1;
            for (int i = 0; i < record->rowCount && found < 0; i++) {
                const TableEncodingRecord *other = TableOfRow(record, i);
                int otherCode = CodeOfChar(other, ch);
                if (otherCode != 0) {
                    found = i;
                    table = other;
                    code = otherCode;
                }
            }
            if (found < 0) {
                if (flags & ZOL_ENCODING_STOP_ON_ERROR) {
                    result = ZOL_CONVERT_UNKNOWN;
                    break;
                }
                /* No table has it: the current one's fallback, after its
                 * sequence again. */
                code = table->fallbackCode;
            } else {
                row = found;
            }
            switching = 1;
        }
        const EscapeSwitchEntry *entry = &record->rows[row];
        int sequenceLength = switching ? entry->sequenceLength : 0;
        if (wrote + sequenceLength + CodeLength(table, code) > room) {
            result = ZOL_CONVERT_NOSPACE;
            break;
        }
        std::memcpy(dst + wrote, entry->sequence, sequenceLength);
        wrote += sequenceLength;
        wrote += PutCode(table, code, dst + wrote);
        state = row;
        read += used;
        chars++;
    }
    if (result == 0 && (flags & ZOL_ENCODING_END)) {
        if (wrote + record->finalLength > room) {
            result = ZOL_CONVERT_NOSPACE;
        } else {
            std::memcpy(dst + wrote, record->final_, record->finalLength);
            wrote += record->finalLength;
        }
    }
    *statePtr = state;
    *srcReadPtr = read;
    *dstWrotePtr = wrote;
    *dstCharsPtr = chars;
    return result;
}

/* Releases the table of each row that holds one, and frees the record. */
static void EscapeDeleteProc(Zol_ClientData context)
{
    EscapeEncodingRecord *record = static_cast<EscapeEncodingRecord *>(context);
    if (record == NULL) {
        return;
    }
    for (int i = 0; i < record->rowCount; i++) {
        Zol_ReleaseEncoding(record->rows[i].encoding);
    }
    Zol_FreeMemory(record);
}

/* Copies at most `limit` bytes of `text`; answers the count copied. */
static int CopyLimited(char *dst, const char *text, int limit)
{
    size_t length = std::strlen(text);
    int count = length < static_cast<size_t>(limit) ? static_cast<int>(length)
                                                    : limit;
    std::memcpy(dst, text, count);
    return count;
}

/* A row read from the file, before the record is made. */
namespace {
struct RowList {
    EscapeSwitchEntry *rows;
    int count;
    int capacity;
};
}

static void AddRow(RowList *list, const char *name, const char *sequence)
{
    if (list->count == list->capacity) {
        list->capacity =
            list->capacity == 0 ? 8 : ZolCheckedMul(list->capacity, 2);
        list->rows = static_cast<EscapeSwitchEntry *>(Zol_ReallocMemory(
            list->rows, ZolCheckedMul(list->capacity,
                                      static_cast<int>(
                                          sizeof(EscapeSwitchEntry)))));
    }
    EscapeSwitchEntry *row = &list->rows[list->count++];
    std::memset(row, 0, sizeof(*row));
    (void)CopyLimited(row->name, name, 31);
    row->sequenceLength = CopyLimited(row->sequence, sequence, 15);
    row->encoding = NULL;
}

Zol_Encoding *ZolBuildEscapeEncoding(const char *name, ZolEncodingText *source)
{
    if (loadingSubTables) {
        /* An escape encoding named as another's sub-table: it is no table,
         * and loading it here could loop through files that name each
         * other. */
        return NULL;
    }
    int initLength = 0, finalLength = 0;
    char init[16] = {0}, final_[16] = {0};
    RowList list = {NULL, 0, 0};
    const char *line;
    int lineLength;
    while ((lineLength = ZolNextEncodingLine(source, &line)) >= 0) {
        Zol_DynString text;
        Zol_DynStringInit(&text);
        Zol_DynStringAppend(&text, line, lineLength);
        int argc;
        const char **argv;
        if (Zol_SplitList(NULL, text.text, &argc, &argv) == ZOL_OK) {
            if (argc >= 2) {
                if (std::strcmp(argv[0], "name") == 0) {
                    /* Nothing: the name is the file's. */
                } else if (std::strcmp(argv[0], "init") == 0) {
                    initLength = CopyLimited(init, argv[1], 15);
                } else if (std::strcmp(argv[0], "final") == 0) {
                    finalLength = CopyLimited(final_, argv[1], 15);
                } else {
                    AddRow(&list, argv[0], argv[1]);
                }
            }
            Zol_FreeMemory(argv);
        }
        Zol_DynStringFree(&text);
    }
    if (list.count == 0) {
        /* No table to read or write with. */
        Zol_FreeMemory(list.rows);
        return NULL;
    }

    /* The tables are loaded now rather than at first use, so that one
     * that is missing or is no table makes the file invalid. */
    int valid = 1;
    loadingSubTables++;
    for (int i = 0; i < list.count && valid; i++) {
        Zol_Encoding *sub = Zol_AcquireEncoding(NULL, list.rows[i].name);
        if (sub != NULL && sub->toUtf != TableToUtfProc) {
            Zol_ReleaseEncoding(sub);
            sub = NULL;
        }
        list.rows[i].encoding = sub;
        valid = sub != NULL;
    }
    loadingSubTables--;

    int headerBytes = static_cast<int>(sizeof(EscapeEncodingRecord));
    int size = ZolCheckedAdd(
        headerBytes,
        ZolCheckedMul(list.count, static_cast<int>(sizeof(EscapeSwitchEntry))));
    EscapeEncodingRecord *record =
        static_cast<EscapeEncodingRecord *>(Zol_AllocMemory(size));
    std::memset(record, 0, sizeof(EscapeEncodingRecord));
    record->initLength = initLength;
    std::memcpy(record->init, init, sizeof(init));
    record->finalLength = finalLength;
    std::memcpy(record->final_, final_, sizeof(final_));
    record->rowCount = list.count;
    record->rows = reinterpret_cast<EscapeSwitchEntry *>(
        reinterpret_cast<char *>(record) + headerBytes);
    std::memcpy(record->rows, list.rows,
                list.count * sizeof(EscapeSwitchEntry));
    Zol_FreeMemory(list.rows);
    if (!valid) {
        EscapeDeleteProc(record);
        return NULL;
    }

    /* Only sequences that can match mark their first byte. */
    if (initLength > 0) {
        record->escapeLeads[static_cast<unsigned char>(init[0])] = 1;
    }
    if (finalLength > 0) {
        record->escapeLeads[static_cast<unsigned char>(final_[0])] = 1;
    }
    for (int i = 0; i < record->rowCount; i++) {
        if (record->rows[i].sequenceLength > 0) {
            record->escapeLeads[static_cast<unsigned char>(
                record->rows[i].sequence[0])] = 1;
        }
    }

    Zol_EncodingType type;
    type.name = name;
    type.toUtf = EscapeToUtfProc;
    type.fromUtf = EscapeFromUtfProc;
    type.release = EscapeDeleteProc;
    type.context = record;
    type.nullBytes = 1;
    return Zol_RegisterEncoding(&type);
}
