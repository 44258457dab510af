/*
 * encoding.h --
 *
 *	Internal side of character encodings: the encoding record, the
 *	registry's start-up and finalisation, the kept executable name and
 *	the loading of encodings from files.
 */

#ifndef ZOL_ENCODING_H
#define ZOL_ENCODING_H

#include <stddef.h>

#include "core/zol.h"

/* Length of external text given with length -1: bytes before its
 * terminator. */
typedef size_t(ZolEncodingMeasureProc)(const char *text);

struct Zol_Encoding {
    char *name; /* a private copy */
    Zol_EncodingConvertProc *toUtf;
    Zol_EncodingConvertProc *fromUtf;
    Zol_EncodingReleaseProc *release;
    int nullBytes;
    Zol_ClientData context;
    ZolEncodingMeasureProc *measure;
    int refCount; /* holders; 1 from registration */
    /* Its entry in the registry, or NULL once a newer registration of the
     * same name replaced it. */
    Zol_HashEntry *entry;
    /* Set while the registry is being cleared at exit: the record is freed
     * by the clearing walk alone, so releases only count down. */
    int clearing;
};

/* Process start-up and finalisation of the registry. */
ZOL_INTERNAL void ZolInitEncodingRegistry(void);
ZOL_INTERNAL void ZolClearEncodingRegistry(void);

/* The executable's full path kept by Zol_RecordExecutableName, or NULL. */
ZOL_INTERNAL const char *ZolGetKeptExecutableName(void);
/* Frees the kept executable path (process finalisation). */
ZOL_INTERNAL void ZolForgetExecutableName(void);

/*
 * Loads the encoding `name` from the encoding file at `path`, the first
 * one that the search along the library path found.  Answers the newly
 * registered encoding with its one reference, or NULL.  With NULL,
 * *openedPtr tells why: 1 when the file was opened and its contents were
 * rejected ("invalid encoding file" is then in the interpreter's result,
 * when one is given), 0 when the file could not be opened, and the search
 * goes on with the next directory.
 */
ZOL_INTERNAL Zol_Encoding *ZolLoadEncodingFile(Zol_Interp *interp,
                                               const char *name,
                                               const char *path,
                                               int *openedPtr);

#endif
