/*
 * encfile.cpp --
 *
 *	Encodings loaded from ".enc" files: the file's text is read, its
 *	comment lines skipped, and its kind line chooses the builder of a
 *	table encoding or an escape encoding (tableenc.cpp).
 */

#include "core/encoding.h"

#include "core/tableenc.h"
#include "platform/encfiles.h"

/* Encoding files are small (a full table is about 270 KB); a larger one
 * is refused unread rather than held in memory. */
#define MAX_ENCODING_FILE_BYTES (16 * 1024 * 1024)

/*
 * Reads the whole encoding file at `path` into `text` (initialised here)
 * as a channel configured for "utf-8" with the default input translation
 * gives it: the bytes decoded as "utf-8", and every line end (LF, CR LF,
 * or a CR alone) made a "\n".  This is the one place that reads the file:
 * it goes through a channel once channels exist.  Answers 0; -1 when the
 * file cannot be opened; -2 when it cannot be read.
 */
static int ReadEncodingText(const char *path, Zol_DynString *text)
{
    Zol_DynString bytes;
    int status = ZolpReadWholeFile(path, MAX_ENCODING_FILE_BYTES, &bytes);
    if (status != 0) {
        Zol_DynStringFree(&bytes);
        Zol_DynStringInit(text);
        return status;
    }
    Zol_Encoding *utf8 = Zol_AcquireEncoding(NULL, "utf-8");
    if (utf8 == NULL) {
        Zol_DynStringFree(&bytes);
        Zol_DynStringInit(text);
        return -2;
    }
    Zol_ConvertFromEncoding(utf8, bytes.text, bytes.length, text);
    Zol_ReleaseEncoding(utf8);
    Zol_DynStringFree(&bytes);

    char *p = text->text;
    int length = text->length;
    int out = 0;
    for (int i = 0; i < length; i++) {
        if (p[i] == '\r') {
            p[out++] = '\n';
            if (i + 1 < length && p[i + 1] == '\n') {
                i++;
            }
        } else {
            p[out++] = p[i];
        }
    }
    Zol_DynStringSetLength(text, out);
    return 0;
}

Zol_Encoding *ZolLoadEncodingFile(Zol_Interp *interp, const char *name,
                                  const char *path, int *openedPtr)
{
    Zol_DynString text;
    int status = ReadEncodingText(path, &text);
    if (status == -1) {
        Zol_DynStringFree(&text);
        *openedPtr = 0;
        return NULL;
    }
    *openedPtr = 1;

    Zol_Encoding *encoding = NULL;
    if (status == 0) {
        ZolEncodingText source = {text.text, text.length, 0};
        const char *line;
        int length;
        do {
            length = ZolNextEncodingLine(&source, &line);
        } while (length > 0 && line[0] == '#');
        /* The first character of the first line that is no comment gives
         * the kind; the rest of that line is ignored. */
        int kind = length > 0 ? line[0] : 0;
        switch (kind) {
        case 'S':
            encoding = ZolBuildTableEncoding(interp, name, ZOL_TABLE_SINGLE,
                                             &source);
            break;
        case 'D':
            encoding = ZolBuildTableEncoding(interp, name, ZOL_TABLE_DOUBLE,
                                             &source);
            break;
        case 'M':
            encoding = ZolBuildTableEncoding(interp, name, ZOL_TABLE_MULTI,
                                             &source);
            break;
        case 'E':
            encoding = ZolBuildEscapeEncoding(name, &source);
            break;
        default:
            break;
        }
    }
    Zol_DynStringFree(&text);
    if (encoding == NULL && interp != NULL) {
        Zol_AppendResult(interp, "invalid encoding file \"", name, "\"",
                         NULL);
    }
    return encoding;
}
