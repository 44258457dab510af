/*
 * encfile.cpp --
 *
 *	Encodings loaded from ".enc" files: table and escape encodings.
 *
 *	Reading a file needs the channel layer (the file is read as "utf-8"
 *	text through a channel); until channels exist no file can be opened,
 *	so every encoding that would come from a file stays unknown.
 */

#include "core/encoding.h"

Zol_Encoding *ZolLoadEncodingFile(Zol_Interp *interp, const char *name,
                                  const char *path, int *openedPtr)
{
    (void)interp;
    (void)name;
    (void)path;
    *openedPtr = 0;
    return NULL;
}
