/*
 * nativename.cpp --
 *
 *	The native name of a path: its text in the system encoding, which
 *	the native file system hands to the operating system.
 *
 *	This is the small stand-in that the path layer replaces: the path's
 *	text is converted as it stands (no tilde expansion, no
 *	normalisation against the current directory) and nothing is cached
 *	on the value, so each call converts again.
 */

#include "io/openmode.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {
/* The last name made in this thread: the answer stays valid until the
 * next call. */
thread_local std::string lastNativeName;
}

const char *Zol_NativePathName(Zol_Obj *path)
{
    if (path == NULL) {
        errno = ENOENT;
        return NULL;
    }
    int length;
    const char *text = Zol_GetStringFromObj(path, &length);
    Zol_DynString native;
    Zol_ConvertToEncoding(NULL, text, length, &native);
    /* A name holding a NUL byte would name some other file (the part
     * before the NUL): no such name exists. */
    int nativeLength = Zol_DynStringLength(&native);
    const char *nativeText = Zol_DynStringValue(&native);
    if (std::memchr(nativeText, '\0', static_cast<size_t>(nativeLength)) !=
        NULL) {
        Zol_DynStringFree(&native);
        errno = ENOENT;
        return NULL;
    }
    lastNativeName.assign(nativeText, static_cast<size_t>(nativeLength));
    Zol_DynStringFree(&native);
    return lastNativeName.c_str();
}
