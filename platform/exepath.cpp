/*
 * exepath.cpp --
 *
 *	Finding the full path of the running program from the name it was
 *	started under: a name with a slash is taken as it is, any other is
 *	looked for along PATH.  A relative result is made absolute from the
 *	current directory.  The answer is kept for the life of the process.
 */

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "platform/platform.h"

/* The path found, in UTF-8, or NULL while none has been found. */
static char *executablePath = NULL;

/* 1 when `candidate` is a regular file that may be executed. */
static int IsExecutableFile(const char *candidate)
{
    struct stat info;
    return access(candidate, X_OK) == 0 && stat(candidate, &info) == 0 &&
           S_ISREG(info.st_mode);
}

/*
 * Looks for `name` in the directories of PATH, in order; the first
 * executable regular file is left in `found`.  An unset PATH means
 * ":/bin:/usr/bin" and an empty one "./"; an empty entry means the name
 * alone (the current directory), and a PATH ending in ":" tries "./" after
 * its last entry.  Answers 1 when found.
 */
static int SearchPath(const char *name, Zol_DynString *found)
{
    const char *path = std::getenv("PATH");
    if (path == NULL) {
        path = ":/bin:/usr/bin";
    } else if (path[0] == '\0') {
        path = "./";
    }
    const char *p = path;
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' ||
               *p == '\f' || *p == '\v') {
            p++;
        }
        const char *end = std::strchr(p, ':');
        if (end == NULL) {
            end = p + std::strlen(p);
        }
        Zol_DynStringSetLength(found, 0);
        int length = static_cast<int>(end - p);
        if (length > 0) {
            Zol_DynStringAppend(found, p, length);
            if (p[length - 1] != '/') {
                Zol_DynStringAppend(found, "/", 1);
            }
        }
        Zol_DynStringAppend(found, name, -1);
        if (IsExecutableFile(found->text)) {
            return 1;
        }
        if (*end == '\0') {
            break;
        }
        if (end[1] == '\0') {
            /* A trailing ":" stands for the current directory. */
            Zol_DynStringSetLength(found, 0);
            Zol_DynStringAppend(found, "./", 2);
            Zol_DynStringAppend(found, name, -1);
            if (IsExecutableFile(found->text)) {
                return 1;
            }
            break;
        }
        p = end + 1;
    }
    return 0;
}

/* The current directory in the system encoding, appended to `ds`.
 * Answers 0 when it cannot be learned.  The buffer grows as needed, so a
 * deep directory is no reason to fail. */
static int AppendCurrentDirectory(Zol_DynString *ds)
{
    int size = 256;
    for (;;) {
        char *buffer = static_cast<char *>(Zol_AllocMemory(size));
        if (getcwd(buffer, static_cast<size_t>(size)) != NULL) {
            Zol_DynStringAppend(ds, buffer, -1);
            Zol_FreeMemory(buffer);
            return 1;
        }
        int error = errno;
        Zol_FreeMemory(buffer);
        if (error != ERANGE || size > (1 << 20)) {
            return 0;
        }
        size *= 2;
    }
}

const char *ZolpLocateExecutable(const char *argv0)
{
    if (argv0 == NULL) {
        return NULL;
    }
    if (executablePath != NULL) {
        return executablePath;
    }
    Zol_DynString name;
    Zol_DynStringInit(&name);
    Zol_DynString native;
    Zol_DynStringInit(&native);
    if (std::strchr(argv0, '/') != NULL) {
        Zol_DynStringAppend(&name, argv0, -1);
    } else if (!SearchPath(argv0, &name)) {
        Zol_DynStringFree(&name);
        return NULL;
    }

    const char *text = name.text;
    if (text[0] == '/' || (text[0] != '\0' && text[1] == ':')) {
        /* Absolute already (or a drive name): kept as it is. */
        Zol_DynStringAppend(&native, text, name.length);
    } else {
        if (text[0] == '.' && text[1] == '/') {
            text += 2;
        }
        if (!AppendCurrentDirectory(&native)) {
            Zol_DynStringFree(&native);
            Zol_DynStringFree(&name);
            return NULL;
        }
        if (native.length == 0 || native.text[native.length - 1] != '/') {
            Zol_DynStringAppend(&native, "/", 1);
        }
        Zol_DynStringAppend(&native, text, -1);
    }
    Zol_DynStringFree(&name);

    Zol_DynString utf;
    Zol_ConvertFromEncoding(NULL, native.text, native.length, &utf);
    executablePath = static_cast<char *>(
        Zol_AllocMemory(ZolCheckedAdd(utf.length, 1)));
    std::memcpy(executablePath, utf.text, utf.length + 1);
    Zol_DynStringFree(&utf);
    Zol_DynStringFree(&native);
    return executablePath;
}

void ZolpForgetExecutablePath(void)
{
    Zol_FreeMemory(executablePath);
    executablePath = NULL;
}
