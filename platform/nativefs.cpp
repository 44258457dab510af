/*
 * nativefs.cpp --
 *
 *	The "native" file system over the POSIX file interface: every
 *	operation turns the path into its native name (the normalised path's
 *	text in the system encoding, cached on the path value) and calls the
 *	corresponding POSIX function.  Also the platform routines around it:
 *	home directories, the current directory, listing a directory for
 *	glob, temporary file names and the loading of extension modules.
 */

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "io/fs.h"
#include "core/memory.h"
#include "platform/filechan.h"
#include "platform/nativefileops.h"

static int NativeClaimPath(Zol_Obj *path, Zol_ClientData *nativeRepPtr)
{
    int length;
    (void)Zol_GetStringFromObj(path, &length);
    if (length == 0) {
        return -1;
    }
    *nativeRepPtr = NULL;
    return 0;
}

/* A copy of a native name in a new allocation. */
static char *CopyName(const char *name, size_t length)
{
    char *copy = static_cast<char *>(
        Zol_AllocMemory(ZolCheckedAdd(static_cast<int>(length), 1)));
    std::memcpy(copy, name, length);
    copy[length] = '\0';
    return copy;
}

static Zol_ClientData NativeCopyRep(Zol_ClientData nativeRep)
{
    if (nativeRep == NULL) {
        return NULL;
    }
    const char *name = static_cast<const char *>(nativeRep);
    return CopyName(name, std::strlen(name));
}

static void NativeFreeRep(Zol_ClientData nativeRep)
{
    Zol_FreeMemory(nativeRep);
}

static Zol_Obj *NativeRepToPath(Zol_ClientData nativeRep)
{
    Zol_DynString text;
    Zol_ConvertFromEncoding(NULL, static_cast<const char *>(nativeRep), -1,
                            &text);
    Zol_Obj *path = Zol_NewStringObj(text.text, text.length);
    Zol_DynStringFree(&text);
    return path;
}

static Zol_ClientData NativePathToRep(Zol_Obj *path)
{
    Zol_Obj *normalized = Zol_NormalizedPath(NULL, path);
    if (normalized == NULL) {
        return NULL;
    }
    int length;
    const char *text = Zol_GetStringFromObj(normalized, &length);
    Zol_DynString native;
    Zol_ConvertToEncoding(NULL, text, length, &native);
    /* A name holding a NUL byte would name some other file (the part
     * before the NUL): such a name has no native form. */
    if (std::memchr(native.text, '\0', static_cast<size_t>(native.length)) !=
        NULL) {
        Zol_DynStringFree(&native);
        errno = ENOENT;
        return NULL;
    }
    char *name = CopyName(native.text, static_cast<size_t>(native.length));
    Zol_DynStringFree(&native);
    return name;
}

/*
 * The offset, from `start`, of the first "/" (not the text's first
 * character) or the end of the text before which the text names nothing
 * that exists.  The text is converted once: the system encodings keep
 * "/" as it is, so the n-th "/" of the native name is the n-th of the
 * text, and each prefix is tested by cutting the native name there.
 */
static int NativeNormalizePrefix(Zol_Interp *, Zol_Obj *path, int start)
{
    int length;
    const char *text = Zol_GetStringFromObj(path, &length);
    Zol_DynString native;
    Zol_ConvertToEncoding(NULL, text, length, &native);
    std::string name(native.text, static_cast<size_t>(native.length));
    Zol_DynStringFree(&native);

    size_t cut = 0; /* where the native name is cut for each test */
    for (int i = 0; i <= length; i++) {
        int atPoint = i == length || (text[i] == '/' && i != 0);
        if (!atPoint) {
            continue;
        }
        if (i == length) {
            cut = name.size();
        } else {
            cut = name.find('/', cut == 0 && name[0] == '/' ? 1 : cut + 1);
            if (cut == std::string::npos) {
                cut = name.size();
            }
        }
        if (i < start) {
            continue;
        }
        char saved = name[cut];
        name[cut] = '\0';
        int exists = access(name.c_str(), F_OK) == 0;
        name[cut] = saved;
        if (!exists) {
            return i;
        }
    }
    return length;
}

static Zol_Obj *NativeSeparator(Zol_Obj *)
{
    return Zol_NewStringObj("/", 1);
}

static int NativeStat(Zol_Obj *path, Zol_StatBuf *buf)
{
    const char *name = Zol_NativePathName(path);
    if (name == NULL) {
        return -1;
    }
    return stat(name, buf);
}

/* Unlike stat, does not follow a final symbolic link. */
static int NativeLstat(Zol_Obj *path, Zol_StatBuf *buf)
{
    const char *name = Zol_NativePathName(path);
    if (name == NULL) {
        return -1;
    }
    return lstat(name, buf);
}

static int NativeAccess(Zol_Obj *path, int mode)
{
    const char *name = Zol_NativePathName(path);
    if (name == NULL) {
        return -1;
    }
    return access(name, mode);
}

static int NativeSetTimes(Zol_Obj *path, Zol_TimesRecord *times)
{
    /* The native name, as for every other operation, so that a name
     * outside ASCII reaches the same file that stat saw. */
    const char *name = Zol_NativePathName(path);
    if (name == NULL) {
        return -1;
    }
    return utime(name, times);
}

static Zol_Obj *NativeVolumes(void)
{
    Zol_Obj *volumes = Zol_NewStringObj("/", 1);
    Zol_IncrRefCount(volumes);
    return volumes;
}

/* 1 when the entry named by the native text passes the filter. */
static int PassesFilter(const std::string &native, GlobTypeFilter *filter)
{
    struct stat info;
    int haveStat = 0;
    if (filter->perm != 0) {
        if (stat(native.c_str(), &info) != 0) {
            return 0;
        }
        haveStat = 1;
        if ((filter->perm & ZOL_GLOB_PERM_RONLY) && (info.st_mode & 0222)) {
            return 0;
        }
        if ((filter->perm & ZOL_GLOB_PERM_R) &&
            access(native.c_str(), R_OK) != 0) {
            return 0;
        }
        if ((filter->perm & ZOL_GLOB_PERM_W) &&
            access(native.c_str(), W_OK) != 0) {
            return 0;
        }
        if ((filter->perm & ZOL_GLOB_PERM_X) &&
            access(native.c_str(), X_OK) != 0) {
            return 0;
        }
    }
    if (filter->type != 0) {
        if (!haveStat && stat(native.c_str(), &info) != 0) {
            /* A dangling link: only the link type can still match. */
            struct stat linkInfo;
            return (filter->type & ZOL_GLOB_TYPE_LINK) &&
                   lstat(native.c_str(), &linkInfo) == 0 &&
                   S_ISLNK(linkInfo.st_mode);
        }
        int type = filter->type;
        if (((type & ZOL_GLOB_TYPE_BLOCK) && S_ISBLK(info.st_mode)) ||
            ((type & ZOL_GLOB_TYPE_CHAR) && S_ISCHR(info.st_mode)) ||
            ((type & ZOL_GLOB_TYPE_DIR) && S_ISDIR(info.st_mode)) ||
            ((type & ZOL_GLOB_TYPE_PIPE) && S_ISFIFO(info.st_mode)) ||
            ((type & ZOL_GLOB_TYPE_FILE) && S_ISREG(info.st_mode)) ||
            ((type & ZOL_GLOB_TYPE_SOCK) && S_ISSOCK(info.st_mode))) {
            return 1;
        }
        if (type & ZOL_GLOB_TYPE_LINK) {
            struct stat linkInfo;
            return lstat(native.c_str(), &linkInfo) == 0 &&
                   S_ISLNK(linkInfo.st_mode);
        }
        return 0;
    }
    return 1;
}

static int NativeGlobInDirectory(Zol_Interp *interp, Zol_Obj *result,
                                 Zol_Obj *directory, const char *pattern,
                                 GlobTypeFilter *filter)
{
    Zol_Obj *translated = Zol_TranslatedPath(interp, directory);
    if (translated == NULL) {
        return 1;
    }
    int length;
    const char *text = Zol_GetStringFromObj(translated, &length);
    std::string prefix(text, static_cast<size_t>(length));
    if (!prefix.empty() && prefix.back() != '/') {
        prefix.push_back('/');
    }
    Zol_DynString nativeDir;
    Zol_ConvertToEncoding(NULL, length == 0 ? "." : text,
                          length == 0 ? 1 : length, &nativeDir);
    std::string dirName(nativeDir.text, static_cast<size_t>(nativeDir.length));
    Zol_DynStringFree(&nativeDir);
    if (dirName.find('\0') != std::string::npos) {
        /* The system would list the directory named by the part before
         * the NUL: no directory has this name. */
        return 0;
    }

    int hiddenMayMatch =
        pattern[0] == '.' || (pattern[0] == '\\' && pattern[1] == '.');
    struct stat info;
    if (stat(dirName.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return 0;
    }
    DIR *dir = opendir(dirName.c_str());
    if (dir == NULL) {
        if (interp != NULL) {
            std::string shown = prefix;
            if (!shown.empty() && shown.back() == '/') {
                shown.pop_back();
            }
            /* The message replaces what the result holds: glob gathers
             * the names it has found there. */
            int saved = errno;
            Zol_ResetResult(interp);
            errno = saved;
            Zol_AppendResult(interp, "couldn't read directory \"",
                             shown.c_str(), "\": ", Zol_SetPosixErrorCode(interp),
                             static_cast<char *>(NULL));
        }
        return 1;
    }
    std::string nativePrefix = dirName;
    if (nativePrefix.back() != '/') {
        nativePrefix.push_back('/');
    }
    for (struct dirent *entry = readdir(dir); entry != NULL;
         entry = readdir(dir)) {
        const char *name = entry->d_name;
        if (filter != NULL && (filter->perm & ZOL_GLOB_PERM_HIDDEN)) {
            if (name[0] != '.') {
                continue;
            }
        } else if (name[0] == '.' && !hiddenMayMatch) {
            continue;
        }
        Zol_DynString utf;
        Zol_ConvertFromEncoding(NULL, name, -1, &utf);
        if (!Zol_GlobMatch(utf.text, pattern)) {
            Zol_DynStringFree(&utf);
            continue;
        }
        if (filter != NULL && !PassesFilter(nativePrefix + name, filter)) {
            Zol_DynStringFree(&utf);
            continue;
        }
        std::string found = prefix;
        found.append(utf.text, static_cast<size_t>(utf.length));
        Zol_DynStringFree(&utf);
        (void)Zol_ListObjAppendElement(
            NULL, result,
            Zol_NewStringObj(found.data(), static_cast<int>(found.size())));
    }
    closedir(dir);
    return 0;
}

/* Closes a module handle. */
static void UnloadModule(Zol_ClientData handle)
{
    dlclose(handle);
}

static int NativeLoadModule(Zol_Interp *interp, Zol_Obj *path,
                            const char *initSymbol, const char *safeInitSymbol,
                            Zol_PackageInitProc **initProcPtr,
                            Zol_PackageInitProc **safeInitProcPtr,
                            Zol_ClientData *clientDataPtr,
                            Zol_FSUnloadFileProc **unloadProcPtr)
{
    const char *name = Zol_NativePathName(path);
    void *handle = name == NULL ? NULL : dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle == NULL) {
        if (interp != NULL) {
            const char *reason = name == NULL ? Zol_ErrnoText(errno) : dlerror();
            Zol_AppendResult(interp, "couldn't load file \"",
                             Zol_GetObjString(path), "\": ",
                             reason != NULL ? reason : "unknown error",
                             static_cast<char *>(NULL));
        }
        return ZOL_ERROR;
    }
    *initProcPtr = initSymbol == NULL
                       ? NULL
                       : reinterpret_cast<Zol_PackageInitProc *>(
                             dlsym(handle, initSymbol));
    *safeInitProcPtr = safeInitSymbol == NULL
                           ? NULL
                           : reinterpret_cast<Zol_PackageInitProc *>(
                                 dlsym(handle, safeInitSymbol));
    *clientDataPtr = handle;
    *unloadProcPtr = UnloadModule;
    return ZOL_OK;
}

static Zol_Obj *NativeQueryCwd(Zol_Interp *interp)
{
    Zol_DynString cwd;
    if (ZolpGetCwd(interp, &cwd) == NULL) {
        Zol_DynStringFree(&cwd);
        return NULL;
    }
    Zol_Obj *value = Zol_NewStringObj(cwd.text, cwd.length);
    Zol_DynStringFree(&cwd);
    Zol_IncrRefCount(value);
    return value;
}

static int NativeChangeCwd(Zol_Obj *path)
{
    const char *name = Zol_NativePathName(path);
    if (name == NULL) {
        return -1;
    }
    return chdir(name);
}

/* The slots for attributes, directories, removal, copy and rename are
 * the procedures of nativefileops.h. */
const Zol_Filesystem zolNativeFilesystem = {
    "native",
    static_cast<int>(sizeof(Zol_Filesystem)),
    ZOL_FILESYSTEM_VERSION_1,
    NativeClaimPath,
    NativeCopyRep,
    NativeFreeRep,
    NativeRepToPath,
    NativePathToRep,
    NativeNormalizePrefix,
    NULL, /* pathTypeName */
    NativeSeparator,
    NativeStat,
    NativeAccess,
    ZolpOpenFileChannel,
    NativeGlobInDirectory,
    NativeSetTimes,
    NULL, /* linkPath */
    NativeVolumes,
    NativeAttributeNames,
    NativeGetAttribute,
    NativeSetAttribute,
    NativeMakeDirectory,
    NativeDeleteDirectory,
    NativeRemoveFile,
    NativeLstat,
    NativeDuplicateFile,
    NativeMoveFile,
    NativeDuplicateDirectory,
    NativeLoadModule,
    NativeQueryCwd,
    NativeChangeCwd,
};

char *ZolpUserHomeDirectory(const char *name, Zol_DynString *ds)
{
    Zol_DynStringInit(ds);
    Zol_DynString native;
    Zol_ConvertToEncoding(NULL, name, -1, &native);
    /* A name holding a NUL byte would be looked up as the part before
     * it: no user has such a name. */
    struct passwd *entry =
        std::memchr(native.text, '\0', static_cast<size_t>(native.length)) ==
                NULL
            ? getpwnam(native.text)
            : NULL;
    Zol_DynStringFree(&native);
    char *answer = NULL;
    if (entry != NULL) {
        Zol_DynString home;
        Zol_ConvertFromEncoding(NULL, entry->pw_dir, -1, &home);
        Zol_DynStringAppend(ds, home.text, home.length);
        Zol_DynStringFree(&home);
        answer = ds->text;
    }
    endpwent();
    return answer;
}

char *ZolpGetCwd(Zol_Interp *interp, Zol_DynString *ds)
{
    Zol_DynStringInit(ds);
    std::string buffer(4096, '\0');
    while (getcwd(&buffer[0], buffer.size()) == NULL) {
        if (errno != ERANGE || buffer.size() > (1u << 20)) {
            if (interp != NULL) {
                Zol_AppendResult(interp,
                                 "error getting working directory name: ",
                                 Zol_SetPosixErrorCode(interp),
                                 static_cast<char *>(NULL));
            }
            return NULL;
        }
        buffer.resize(buffer.size() * 2);
    }
    Zol_DynString utf;
    Zol_ConvertFromEncoding(NULL, buffer.c_str(), -1, &utf);
    Zol_DynStringAppend(ds, utf.text, utf.length);
    Zol_DynStringFree(&utf);
    return ds->text;
}

int ZolpPackageNameFromFile(Zol_Interp *, Zol_Obj *)
{
    return 0;
}

Zol_Obj *ZolpTempFileName(void)
{
    char name[] = "/tmp/zolXXXXXX";
    int fd = mkstemp(name);
    if (fd == -1) {
        return NULL;
    }
    (void)fcntl(fd, F_SETFD, FD_CLOEXEC);
    /* The file stays, empty and readable by its owner alone, for the
     * caller to open and later remove: a name given up here could be
     * taken by anyone else in the directory (a link to another file,
     * say) before the caller opens it for writing. */
    Zol_DynString utf;
    Zol_ConvertFromEncoding(NULL, name, -1, &utf);
    Zol_Obj *path = Zol_NewStringObj(utf.text, utf.length);
    Zol_DynStringFree(&utf);
    close(fd);
    return path;
}
