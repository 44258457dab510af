/*
 * tableenc.h --
 *
 *	Table and escape encodings built from the text of encoding files.
 */

#ifndef ZOL_TABLEENC_H
#define ZOL_TABLEENC_H

#include "core/zol.h"

/*
 * The text of an encoding file as it is read: UTF-8, every line end a
 * "\n".  `position` is the byte offset of what has not been read yet.
 */
typedef struct ZolEncodingText {
    const char *text;
    int length;
    int position;
} ZolEncodingText;

/*
 * The next line of the text, without its line end: answers its length
 * and sets *linePtr to its start, or answers -1 at the end of the text.
 * A last line without a line end counts as a line.
 */
ZOL_INTERNAL int ZolNextEncodingLine(ZolEncodingText *source,
                                     const char **linePtr);

/* The kinds of table encoding: single-byte, double-byte, multi-byte. */
#define ZOL_TABLE_SINGLE 0
#define ZOL_TABLE_DOUBLE 1
#define ZOL_TABLE_MULTI 2

/*
 * Builds and registers a table encoding of the given kind from the rest
 * of the text (header and page blocks).  Answers the encoding with its
 * one reference, or NULL when the text is malformed.  With an interpreter
 * its result is reset once the page blocks have been read.
 */
ZOL_INTERNAL Zol_Encoding *ZolBuildTableEncoding(Zol_Interp *interp,
                                                 const char *name, int kind,
                                                 ZolEncodingText *source);

/*
 * Builds and registers an escape encoding from the rest of the text, and
 * loads the table encodings its rows name.  Answers the encoding with its
 * one reference, or NULL when it has no rows or a row's table cannot be
 * loaded.
 */
ZOL_INTERNAL Zol_Encoding *ZolBuildEscapeEncoding(const char *name,
                                                  ZolEncodingText *source);

#endif
