/*
 * list.cpp --
 *
 *	List values and list text.  This part holds the quoting of one
 *	element: working out how a string must be written so that it reads
 *	back as a single list element, and writing it that way.
 */

#include "core/list.h"

#include <cstring>

#include "core/memory.h"
#include "core/utf.h"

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
                int read;
                Zol_DecodeBackslashUtf(p, &read, NULL);
                if (read > end - p) {
                    read = static_cast<int>(end - p);
                }
                p += read - 1;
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
