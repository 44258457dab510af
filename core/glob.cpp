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
    /* As in Zol_UnicodeGlobMatch, only the last "*" is ever retried: the
     * pattern after the last run of stars, and the text position at which
     * it is being tried. */
    const char *starPattern = NULL;
    const char *starText = NULL;

    /* The first position from `t` on where the pattern after the stars can
     * start matching: unless its first character is special, only a
     * position holding that character can. */
    auto candidate = [&](const char *t) {
        Zol_UniChar p;
        Next(starPattern, &p);
        p = lower(p);
        if (p != '?' && p != '[' && p != '\\') {
            while (*t != '\0') {
                Zol_UniChar c;
                int size = Next(t, &c);
                if (p == c || p == lower(c)) {
                    break;
                }
                t += size;
            }
        }
        return t;
    };

    Zol_UniChar t;
    Zol_UniChar p;
    for (;;) {
        if (*pattern == '*') {
            while (*++pattern == '*') {
            }
            if (*pattern == '\0') {
                return 1;
            }
            starPattern = pattern;
            starText = candidate(text);
            text = starText;
            continue;
        }

        /* One pattern element against one text character. */
        bool matched = false;
        if (*pattern == '\0') {
            if (*text == '\0') {
                return 1;
            }
        } else if (*text == '\0') {
            /* The text ran out before the pattern. */
        } else if (*pattern == '?') {
            pattern++;
            text += Next(text, &t);
            matched = true;
        } else if (*pattern == '[') {
            text += Next(text, &t);
            t = lower(t);
            pattern++;
            for (;;) {
                if (*pattern == ']' || *pattern == '\0') {
                    break;
                }
                Zol_UniChar start;
                pattern += Next(pattern, &start);
                start = lower(start);
                if (*pattern == '-') {
                    pattern++;
                    if (*pattern == '\0') {
                        break;
                    }
                    Zol_UniChar end;
                    pattern += Next(pattern, &end);
                    end = lower(end);
                    if ((start <= t && t <= end) || (end <= t && t <= start)) {
                        matched = true;
                        break;
                    }
                } else if (start == t) {
                    matched = true;
                    break;
                }
            }
            if (matched) {
                /* Past the rest of the set; an unterminated set ends the
                 * pattern. */
                while (*pattern != ']' && *pattern != '\0') {
                    pattern += Next(pattern, &p);
                }
                if (*pattern == ']') {
                    pattern++;
                }
            }
        } else {
            if (*pattern == '\\') {
                pattern++;
            }
            if (*pattern != '\0') {
                int textSize = Next(text, &t);
                int patternSize = Next(pattern, &p);
                if (lower(t) == lower(p)) {
                    text += textSize;
                    pattern += patternSize;
                    matched = true;
                }
            }
        }
        if (matched) {
            continue;
        }

        /* A mismatch: the last "*" takes one more character, if there is
         * one and one left to take. */
        if (starPattern == NULL || *starText == '\0') {
            return 0;
        }
        starText = candidate(starText + Next(starText, &t));
        text = starText;
        pattern = starPattern;
    }
}

int Zol_GlobMatch(const char *text, const char *pattern)
{
    return Zol_GlobMatchCase(text, pattern, 0);
}
