/*
 * encfiles.cpp --
 *
 *	Host side of the encoding-file search, and the reading of the
 *	files found.
 */

#include "platform/encfiles.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "core/memory.h"

// Each function here turns its UTF-8 path into a native string, makes its host call with it and
// frees it again before returning. Names travel the other way: a directory entry is converted to
// UTF-8 before the callback sees it. The functions keep no state between calls and report failure
// only through their return values.
int ZolpIsReadableFile(const char *path)
{
    Zol_DynString native;
    Zol_ConvertToEncoding(NULL, path, -1, &native);
    struct stat info;
    int readable = stat(native.text, &info) == 0 && S_ISREG(info.st_mode) &&
                   access(native.text, R_OK) == 0;
    Zol_DynStringFree(&native);
    return readable;
}

int ZolpListDirectory(const char *path, ZolpDirEntryProc *proc,
                      Zol_ClientData clientData)
{
    Zol_DynString native;
    Zol_ConvertToEncoding(NULL, path, -1, &native);
    DIR *dir = opendir(native.text);
    Zol_DynStringFree(&native);
    if (dir == NULL) {
        return -1;
    }
    for (struct dirent *entry = readdir(dir); entry != NULL;
         entry = readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
            continue;
        }
        size_t length = std::strlen(name);
        if (length > INT_MAX) {
            continue;
        }
        // The converted name lives only for this one call of `proc`, so a callback that wants to
        // keep it must copy it.
        Zol_DynString utf;
        Zol_ConvertFromEncoding(NULL, name, static_cast<int>(length), &utf);
        proc(clientData, utf.text);
        Zol_DynStringFree(&utf);
    }
    closedir(dir);
    return 0;
}

int ZolpReadWholeFile(const char *path, int limit, Zol_DynString *bytes)
{
    Zol_DynStringInit(bytes);
    Zol_DynString native;
    Zol_ConvertToEncoding(NULL, path, -1, &native);
    int fd = open(native.text, O_RDONLY | O_CLOEXEC);
    Zol_DynStringFree(&native);
    if (fd < 0) {
        return -1;
    }
    const int chunk = 16384;
    for (;;) {
        // The limit is tested before each read, so a file of exactly `limit` bytes still gets the
        // read that returns 0 and succeeds, while one byte more ends in -2.
        int length = bytes->length;
        if (length > limit) {
            break;
        }
        /* Room for one more chunk past what was read. */
        Zol_DynStringSetLength(bytes, ZolCheckedAdd(length, chunk));
        ssize_t got = read(fd, bytes->text + length, chunk);
        // An interrupted read has delivered nothing: the unused chunk is cut off and the same
        // position is tried again.
        if (got < 0 && errno == EINTR) {
            Zol_DynStringSetLength(bytes, length);
            continue;
        }
        if (got <= 0) {
            Zol_DynStringSetLength(bytes, length);
            if (got == 0) {
                close(fd);
                return 0;
            }
            break;
        }
        Zol_DynStringSetLength(bytes, length + static_cast<int>(got));
    }
    close(fd);
    Zol_DynStringFree(bytes);
    Zol_DynStringInit(bytes);
    return -2;
}
