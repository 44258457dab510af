/*
 * utf.h --
 *
 *	UTF-8 over 16-bit characters: single characters, walking text,
 *	conversion, backslash sequences, case, comparison, class tests and
 *	glob matching over 16-bit text.
 */

#ifndef ZOL_UTF_H
#define ZOL_UTF_H

#include "core/zol.h"

/* The most bytes one character takes. Buffers for a single encoded character need this size. */
#define ZOL_UTF_MAX 3

/* Counts the bytes Zol_EncodeUtf8Char would write, without writing them. */
ZOL_INTERNAL int Utf8CharSize(int character);

/* `buffer` must have room for ZOL_UTF_MAX bytes. */
ZOL_API int Zol_EncodeUtf8Char(int character, char *buffer);
/* Needs NUL-terminated text, or a character known to be whole. */
ZOL_API int Zol_DecodeUtf8Char(const char *text, Zol_UniChar *characterPtr);
/* Decodes one character reading at most `available` bytes (for text that
 * is not NUL-terminated). */
ZOL_INTERNAL int ZolDecodeUtf8CharBounded(const char *text, int available,
                                          Zol_UniChar *characterPtr);
ZOL_API int Zol_UtfCharComplete(const char *text, int length);
/* A negative `length` means NUL-terminated text; otherwise it counts bytes, not characters. */
ZOL_API int Zol_CountUtfChars(const char *text, int length);
ZOL_API const char *Zol_UtfSeekChar(const char *text, int character);
ZOL_API const char *Zol_UtfSeekLastChar(const char *text, int character);
ZOL_API const char *Zol_UtfAdvance(const char *text);
/* Does not go back beyond `start`, which is also the answer when `text` is already there. */
ZOL_API const char *Zol_UtfRetreat(const char *text, const char *start);
ZOL_API Zol_UniChar Zol_UtfCharAt(const char *text, int index);
ZOL_API const char *Zol_UtfSkipChars(const char *text, int count);
/* Appends to `ds` and answers a pointer into its buffer, so the result lasts only as long as that
   buffer stays unchanged. */
ZOL_API char *Zol_UnicodeToUtfDyn(const Zol_UniChar *text, int count,
                                  Zol_DynString *ds);
/* Also appends to `ds` and points into it; a negative `length` has the text measured first. */
ZOL_API Zol_UniChar *Zol_UtfToUnicodeDyn(const char *text, int length,
                                         Zol_DynString *ds);
/* `text` must point at the backslash. Both `readPtr` and `dst` may be NULL. */
ZOL_API int Zol_DecodeBackslashUtf(const char *text, int *readPtr, char *dst);

ZOL_API Zol_UniChar Zol_CharUpcase(int character);
ZOL_API Zol_UniChar Zol_CharDowncase(int character);
ZOL_API Zol_UniChar Zol_CharTitlecase(int character);
/* The three conversions rewrite the text in its own buffer and return its new length in bytes. */
ZOL_API int Zol_UtfUpcase(char *text);
ZOL_API int Zol_UtfDowncase(char *text);
ZOL_API int Zol_UtfTitlecase(char *text);

/* Zero means equal; otherwise the sign gives the order by character value. `count` is in
   characters. */
ZOL_API int Zol_UtfCompareChars(const char *text1, const char *text2,
                                unsigned int count);
ZOL_API int Zol_UtfCompareCharsNocase(const char *text1, const char *text2,
                                      unsigned int count);
ZOL_API int Zol_UnicodeLength(const Zol_UniChar *text);
/* Unlike the UTF-8 comparisons, these stop when both texts end before `count`. */
ZOL_API int Zol_UnicodeCompareChars(const Zol_UniChar *text1,
                                    const Zol_UniChar *text2,
                                    unsigned int count);
ZOL_API int Zol_UnicodeCompareCharsNocase(const Zol_UniChar *text1,
                                          const Zol_UniChar *text2,
                                          unsigned int count);

/* The class tests answer nonzero for members and look only at the low 16 bits of characters from
   U+0080 up. */
ZOL_API int Zol_CharIsAlnum(int character);
ZOL_API int Zol_CharIsAlpha(int character);
ZOL_API int Zol_CharIsControl(int character);
ZOL_API int Zol_CharIsDigit(int character);
ZOL_API int Zol_CharIsGraph(int character);
ZOL_API int Zol_CharIsLower(int character);
ZOL_API int Zol_CharIsPrint(int character);
ZOL_API int Zol_CharIsPunct(int character);
ZOL_API int Zol_CharIsSpace(int character);
ZOL_API int Zol_CharIsUpper(int character);
ZOL_API int Zol_CharIsWordchar(int character);

/* The general category number (0 Cn .. 29 So) of a character. */
ZOL_INTERNAL int ZolCharCategory(int character);

/* Answers 1 only when the pattern covers the whole text, otherwise 0. Both must end in a zero
   character. */
ZOL_API int Zol_UnicodeGlobMatch(const Zol_UniChar *text,
                                 const Zol_UniChar *pattern, int nocase);

#endif
