/*
 * encfiles.cpp --
 *
 *	Host side of the encoding-file search.
 */

#include "platform/encfiles.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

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
        Zol_DynString utf;
        Zol_ConvertFromEncoding(NULL, name, static_cast<int>(length), &utf);
        proc(clientData, utf.text);
        Zol_DynStringFree(&utf);
    }
    closedir(dir);
    return 0;
}
