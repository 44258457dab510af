/*
 * encfile.cpp --
 *
 *	Encodings loaded from ".enc" files: the file's text is read, its
 *	comment lines skipped, and its kind line chooses the builder of a
 *	table encoding or an escape encoding (tableenc.cpp).
 */

#include "core/encoding.h"

#include "core/tableenc.h"
#include "platform/filechan.h"

/* Encoding files are small (a full table is about 270 KB); a larger one
 * is refused unread rather than held in memory. */
#define MAX_ENCODING_FILE_BYTES (16 * 1024 * 1024)

/*
 * Reads the whole encoding file at `path` into `text` (initialised here)
 * through a channel configured for "utf-8" with the default input
 * translation: the bytes are decoded as "utf-8", and every line end (LF,
 * CR LF, or a CR alone) becomes a "\n".  Answers 0; -1 when the file
 * cannot be opened; -2 when it cannot be read or is too big.
 */
static int ReadEncodingText(const char *path, Zol_DynString *text)
{
    Zol_DynStringInit(text);
    Zol_Channel chan = ZolpOpenReadChannel(path);
    if (chan == NULL) {
        return -1;
    }
    int status = 0;
    if (Zol_ConfigureChannel(NULL, chan, "-encoding", "utf-8") != ZOL_OK) {
        status = -2;
    }
    Zol_Obj *value = Zol_NewObj();
    Zol_IncrRefCount(value);
    while (status == 0) {
        /* Read in pieces, so that a file beyond the limit is refused
         * without being held whole. */
        int count = Zol_ReadIntoObj(chan, value, 65536, 1);
        if (count < 0) {
            status = -2;
            break;
        }
        int length;
        (void)Zol_GetStringFromObj(value, &length);
        if (length > MAX_ENCODING_FILE_BYTES) {
            status = -2;
            break;
        }
        if (count == 0 || Zol_ChannelAtEof(chan)) {
            break;
        }
    }
    if (status == 0) {
        int length;
        const char *bytes = Zol_GetStringFromObj(value, &length);
        Zol_DynStringAppend(text, bytes, length);
    }
    Zol_DecrRefCount(value);
    (void)Zol_Close(NULL, chan);
    return status;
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
