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

/* Matches one pattern element other than a star ("?", a set, an escaped
 * or plain character) against the character at `text`, advancing both;
 * answers 0 on a mismatch. */
template <typename Lower>
static int MatchElement(const char *&text, const char *&pattern, Lower lower)
{
    Zol_UniChar t;
    Zol_UniChar p;
    if (*pattern == '?') {
        pattern++;
        text += Next(text, &t);
        return 1;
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
        return 1;
    }
    if (*pattern == '\\') {
        pattern++;
        if (*pattern == '\0') {
            return 0;
        }
    }
    text += Next(text, &t);
    pattern += Next(pattern, &p);
    return lower(t) == lower(p);
}

int Zol_GlobMatchCase(const char *text, const char *pattern, int nocase)
{
    auto lower = [nocase](Zol_UniChar ch) {
        return nocase ? Zol_CharDowncase(ch) : ch;
    };
    Zol_UniChar t;
    Zol_UniChar p;
    /* The last star met (`star` points at it) and the text position it
     * matches up to.  A mismatch after a star lets that star take one
     * more character instead of unwinding a recursion: whatever an earlier
     * star could take, the last one can absorb, so only it needs retrying.
     * This keeps the stack flat and the time polynomial. */
    const char *star = NULL;
    const char *starText = NULL;
    for (;;) {
        int matched;
        if (*pattern == '\0') {
            if (*text == '\0') {
                return 1;
            }
            matched = 0;
        } else if (*pattern == '*') {
            star = pattern;
            while (*++pattern == '*') {
            }
            if (*pattern == '\0') {
                return 1;
            }
            Next(pattern, &p);
            p = lower(p);
            /* Unless the next pattern character is special, only a text
             * position holding it can start a match. */
            if (p != '?' && p != '[' && p != '\\') {
                while (*text != '\0') {
                    int size = Next(text, &t);
                    if (p == t || p == lower(t)) {
                        break;
                    }
                    text += size;
                }
            }
            starText = text;
            continue;
        } else if (*text == '\0') {
            matched = 0;
        } else {
            matched = MatchElement(text, pattern, lower);
        }
        if (matched) {
            continue;
        }
        if (star == NULL || *starText == '\0') {
            return 0;
        }
        text = starText + Next(starText, &t);
        pattern = star;
    }
}

int Zol_GlobMatch(const char *text, const char *pattern)
{
    return Zol_GlobMatchCase(text, pattern, 0);
}
