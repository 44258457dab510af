/*
 * glob.cpp --
 *
 *	Glob-style matching of NUL-terminated UTF-8 text: the algorithm of
 *	`Zol_UnicodeGlobMatch` stepped one UTF-8 character at a time, so that
 *	both forms agree on every text.  "*", "?", "[", "]", "-" and the
 *	backslash are ASCII; every other pattern character, and every text
 *	character, is one decoded character.  The end of the text is its NUL
 *	byte: an encoded U+0000 (C0 80) is an ordinary character.
 */

#include "core/utf.h"

/* The character at `p` and the bytes it takes. */
static inline int Next(const char *p, Zol_UniChar *ch)
{
    return Zol_DecodeUtf8Char(p, ch);
}

int Zol_GlobMatchCase(const char *text, const char *pattern, int nocase)
{
    auto lower = [nocase](Zol_UniChar ch) {
        return nocase ? Zol_CharDowncase(ch) : ch;
    };
    Zol_UniChar t;
    Zol_UniChar p;
    for (;;) {
        if (*pattern == '\0') {
            return *text == '\0';
        }
        if (*text == '\0' && *pattern != '*') {
            return 0;
        }
        if (*pattern == '*') {
            while (*++pattern == '*') {
            }
            if (*pattern == '\0') {
                return 1;
            }
            Next(pattern, &p);
            p = lower(p);
            for (;;) {
                /* Unless the next pattern character is special, only a
                 * text position holding it can start a match. */
                if (p != '?' && p != '[' && p != '\\') {
                    while (*text != '\0') {
                        int size = Next(text, &t);
                        if (p == t || p == lower(t)) {
                            break;
                        }
                        text += size;
                    }
                }
                if (Zol_GlobMatchCase(text, pattern, nocase)) {
                    return 1;
                }
                if (*text == '\0') {
                    return 0;
                }
                text += Next(text, &t);
            }
        }
        if (*pattern == '?') {
            pattern++;
            text += Next(text, &t);
            continue;
        }
        if (*pattern == '[') {
            text += Next(text, &t);
            t = lower(t);
            pattern++;
            for (;;) {
                if (*pattern == ']' || *pattern == '\0') {
                    return 0;
                }
                Zol_UniChar start;
                pattern += Next(pattern, &start);
                start = lower(start);
                if (*pattern == '-') {
                    pattern++;
                    if (*pattern == '\0') {
                        return 0;
                    }
                    Zol_UniChar end;
                    pattern += Next(pattern, &end);
                    end = lower(end);
                    if ((start <= t && t <= end) || (end <= t && t <= start)) {
                        break;
                    }
                } else if (start == t) {
                    break;
                }
            }
            /* Past the rest of the set; an unterminated set ends the
             * pattern. */
            while (*pattern != ']' && *pattern != '\0') {
                pattern += Next(pattern, &p);
            }
            if (*pattern == ']') {
                pattern++;
            }
            continue;
        }
        if (*pattern == '\\') {
            pattern++;
            if (*pattern == '\0') {
                return 0;
            }
        }
        text += Next(text, &t);
        pattern += Next(pattern, &p);
        if (lower(t) != lower(p)) {
            return 0;
        }
    }
}

int Zol_GlobMatch(const char *text, const char *pattern)
{
    return Zol_GlobMatchCase(text, pattern, 0);
}
