/*
 * fs.cpp --
 *
 *	The file-system layer: the list of mounted file systems (newest
 *	first, "native" always last), the dispatch of every file operation to
 *	the file system that claims the path, the hooks consulted before the
 *	file systems for stat, access and open, the cached current
 *	directory, and the string-path forms of the main operations.
 */

#include "io/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "core/memory.h"
#include "io/fcopy.h"

/*
 * ------------------------------------------------------------------------
 * The mount list.
 * ------------------------------------------------------------------------
 */

static MountedFilesystem nativeEntry = {NULL, &zolNativeFilesystem, 1, NULL};
// New entries go in front and nativeEntry is not unlinked by Zol_RemoveFilesystem, so the head is
// never NULL.
static MountedFilesystem *mountList = &nativeEntry;
// Goes up with each change of the mounts. Code that stores something worked out from the mount
// list can store this number with it and compare the two later.
static int filesystemEpoch = 0;
// Either NULL or a normalized directory, with one reference owned by this variable.
static Zol_Obj *cachedCwd = NULL;

MountedFilesystem *ZolMountListHead(void)
{
    return mountList;
}

int ZolFilesystemEpoch(void)
{
    return filesystemEpoch;
}

// Lends the cached value without asking a file system and without a reference: take one before
// calling anything that may replace the cache.
Zol_Obj *ZolCachedCwd(void)
{
    return cachedCwd;
}

void ZolRetainMountEntry(MountedFilesystem *entry)
{
    entry->refCount++;
}

// An entry starts with the list's own reference and gains others through ZolRetainMountEntry, so
// an unmounted entry lives on until its last holder lets go. nativeEntry is static storage and
// must not reach Zol_FreeMemory.
void ZolReleaseMountEntry(MountedFilesystem *entry)
{
    if (--entry->refCount <= 0 && entry != &nativeEntry) {
        Zol_FreeMemory(entry);
    }
}

// The new entry is asked before all older ones. Nothing looks for duplicates: a file system added
// twice has two entries and needs two removals. `fs` is kept by pointer, so it must outlive its
// entry.
int Zol_AddFilesystem(Zol_ClientData clientData, const Zol_Filesystem *fs)
{
    if (fs == NULL) {
        return ZOL_ERROR;
    }
    MountedFilesystem *entry = static_cast<MountedFilesystem *>(
        Zol_AllocMemory(sizeof(MountedFilesystem)));
    entry->clientData = clientData;
    entry->fs = fs;
    entry->refCount = 1;
    entry->next = mountList;
    mountList = entry;
    filesystemEpoch++;
    return ZOL_OK;
}

int Zol_RemoveFilesystem(const Zol_Filesystem *fs)
{
    // `link` is the address of the pointer leading to the entry, so the head and a later entry are
    // unlinked in the same way. Only the newest entry for `fs` goes, and the walk stops short of
    // nativeEntry.
    MountedFilesystem **link = &mountList;
    while (*link != &nativeEntry) {
        MountedFilesystem *entry = *link;
        if (entry->fs == fs) {
            *link = entry->next;
            filesystemEpoch++;
            ZolReleaseMountEntry(entry);
            return ZOL_OK;
        }
        link = &entry->next;
    }
    return ZOL_ERROR;
}

// For a file system whose volumes changed while the list itself stayed the same.
void Zol_FilesystemMountsChanged(void)
{
    filesystemEpoch++;
}

// Entries with NULL client data are passed over, so among several entries for `fs` the newest one
// that has data answers. NULL means no entry, or none with data.
Zol_ClientData Zol_FilesystemClientData(const Zol_Filesystem *fs)
{
    for (MountedFilesystem *entry = mountList; entry != NULL;
         entry = entry->next) {
        if (entry->fs == fs && entry->clientData != NULL) {
            return entry->clientData;
        }
    }
    return NULL;
}

/*
 * ------------------------------------------------------------------------
 * Hooks.
 * ------------------------------------------------------------------------
 */

namespace {
template <typename Proc> struct Hook {
    Proc *proc;
    Hook *next;
};

Hook<ZolStatHookProc> *statHooks = NULL;
Hook<ZolAccessHookProc> *accessHooks = NULL;
Hook<ZolOpenHookProc> *openHooks = NULL;

// Uses the allocator that may answer NULL, so running out of memory comes back as ZOL_ERROR. A new
// hook goes in front of the older ones, and the same procedure may be added more than once.
template <typename Proc> int AddHook(Hook<Proc> **list, Proc *proc)
{
    if (proc == NULL) {
        return ZOL_ERROR;
    }
    Hook<Proc> *hook =
        static_cast<Hook<Proc> *>(Zol_AttemptAllocMemory(sizeof(Hook<Proc>)));
    if (hook == NULL) {
        return ZOL_ERROR;
    }
    hook->proc = proc;
    hook->next = *list;
    *list = hook;
    return ZOL_OK;
}

// Takes out the newest node that holds `proc` and leaves further copies in place; ZOL_ERROR means
// there was none.
template <typename Proc> int RemoveHook(Hook<Proc> **list, Proc *proc)
{
    for (Hook<Proc> **link = list; *link != NULL; link = &(*link)->next) {
        if ((*link)->proc == proc) {
            Hook<Proc> *hook = *link;
            *link = hook->next;
            Zol_FreeMemory(hook);
            return ZOL_OK;
        }
    }
    return ZOL_ERROR;
}
} // namespace

int ZolAddStatHook(ZolStatHookProc *proc)
{
    return AddHook(&statHooks, proc);
}

int ZolAddAccessHook(ZolAccessHookProc *proc)
{
    return AddHook(&accessHooks, proc);
}

int ZolAddOpenHook(ZolOpenHookProc *proc)
{
    return AddHook(&openHooks, proc);
}

int ZolRemoveStatHook(ZolStatHookProc *proc)
{
    return RemoveHook(&statHooks, proc);
}

int ZolRemoveAccessHook(ZolAccessHookProc *proc)
{
    return RemoveHook(&accessHooks, proc);
}

int ZolRemoveOpenHook(ZolOpenHookProc *proc)
{
    return RemoveHook(&openHooks, proc);
}

/*
 * ------------------------------------------------------------------------
 * Dispatch.
 * ------------------------------------------------------------------------
 */

Zol_StatBuf *Zol_AllocStatBuffer(void)
{
    return static_cast<Zol_StatBuf *>(Zol_AllocMemory(sizeof(Zol_StatBuf)));
}

// The hooks are asked first, newest to oldest, then the file system that claims the path. A hook
// answers -1 to pass the question on; any other value is final and is handed back unchanged. An
// unclaimed path, or a claimer without stat, looks like a missing file.
int Zol_PathStat(Zol_Obj *path, Zol_StatBuf *buf)
{
    if (statHooks != NULL) {
        /* A path without a translated form is not shown to the hooks. */
        const char *text = Zol_TranslatedPathString(NULL, path);
        if (text != NULL) {
            for (Hook<ZolStatHookProc> *hook = statHooks; hook != NULL;
                 hook = hook->next) {
                int answer = hook->proc(text, buf);
                if (answer != -1) {
                    return answer;
                }
            }
        }
    }
    const Zol_Filesystem *fs = Zol_FilesystemForPath(path);
    if (fs != NULL && fs->statPath != NULL) {
        return fs->statPath(path, buf);
    }
    errno = ENOENT;
    return -1;
}

// Hooks are not consulted here. For a file system without an lstat of its own, its stat answers
// instead.
int Zol_PathLstat(Zol_Obj *path, Zol_StatBuf *buf)
{
    const Zol_Filesystem *fs = Zol_FilesystemForPath(path);
    if (fs != NULL) {
        if (fs->lstatPath != NULL) {
            return fs->lstatPath(path, buf);
        }
        if (fs->statPath != NULL) {
            return fs->statPath(path, buf);
        }
    }
    errno = ENOENT;
    return -1;
}

// Follows the protocol of Zol_PathStat: -1 from a hook passes the question on, any other answer
// ends it.
int Zol_PathAccess(Zol_Obj *path, int mode)
{
    if (accessHooks != NULL) {
        const char *text = Zol_TranslatedPathString(NULL, path);
        if (text != NULL) {
            for (Hook<ZolAccessHookProc> *hook = accessHooks; hook != NULL;
                 hook = hook->next) {
                int answer = hook->proc(text, mode);
                if (answer != -1) {
                    return answer;
                }
            }
        }
    }
    const Zol_Filesystem *fs = Zol_FilesystemForPath(path);
    if (fs != NULL && fs->accessPath != NULL) {
        return fs->accessPath(path, mode);
    }
    errno = ENOENT;
    return -1;
}

// The name is translated even when there are no hooks, so one that cannot be translated is refused
// before a file system sees it. The first hook to return a channel wins; NULL passes the request
// on.
Zol_Channel Zol_PathOpenChannel(Zol_Interp *interp, Zol_Obj *path,
                                const char *mode, int permissions)
{
    const char *text = Zol_TranslatedPathString(interp, path);
    if (text == NULL) {
        return NULL;
    }
    for (Hook<ZolOpenHookProc> *hook = openHooks; hook != NULL;
         hook = hook->next) {
        Zol_Channel chan = hook->proc(interp, text, mode, permissions);
        if (chan != NULL) {
            return chan;
        }
    }
    const Zol_Filesystem *fs = Zol_FilesystemForPath(path);
    if (fs != NULL && fs->openChannel != NULL) {
        return fs->openChannel(interp, path, mode, permissions);
    }
    return NULL;
}

// Answers -1 when no file system can glob there, 1 when the current directory is needed but
// unknown, and otherwise the file system's own code. A NULL or empty `directory` means the current
// one.
int Zol_PathMatchInDirectory(Zol_Interp *interp, Zol_Obj *result,
                             Zol_Obj *directory, const char *pattern,
                             GlobTypeFilter *filter)
{
    int length = 0;
    if (directory != NULL) {
        (void)Zol_GetStringFromObj(directory, &length);
    }
    if (length > 0) {
        const Zol_Filesystem *fs = Zol_FilesystemForPath(directory);
        if (fs == NULL || fs->globInDirectory == NULL) {
            return -1;
        }
        return fs->globInDirectory(interp, result, directory, pattern, filter);
    }

    /* The current directory: its matches come back relative to it. */
    Zol_Obj *cwd = Zol_CurrentDirectory(interp);
    if (cwd == NULL) {
        if (interp != NULL) {
            Zol_SetObjResult(
                interp,
                Zol_NewStringObj(
                    "glob couldn't determine the current working directory",
                    -1));
        }
        return 1;
    }
    const Zol_Filesystem *fs = Zol_FilesystemForPath(cwd);
    if (fs == NULL || fs->globInDirectory == NULL) {
        Zol_DecrRefCount(cwd);
        return -1;
    }
    int cwdLength;
    const char *cwdText = Zol_GetStringFromObj(cwd, &cwdLength);
    // Built as a copy, because `cwd` is shared with the cache and a "/" may be added. With it the
    // prefix covers the separator too: "/home/u/" has length 8, so the match "/home/u/a.c" is cut
    // to "a.c". The root already ends in "/".
    Zol_Obj *dir = Zol_NewStringObj(cwdText, cwdLength);
    if (cwdLength == 0 || cwdText[cwdLength - 1] != '/') {
        Zol_AppendToObj(dir, "/", 1);
    }
    Zol_IncrRefCount(dir);
    int prefixLength;
    (void)Zol_GetStringFromObj(dir, &prefixLength);
    // Matches are gathered in a list of their own, so that `result` receives names already cut to
    // size, and nothing at all when the glob fails.
    Zol_Obj *found = Zol_NewListObj(0, NULL);
    Zol_IncrRefCount(found);
    int code = fs->globInDirectory(interp, found, dir, pattern, filter);
    if (code == 0) {
        int count;
        Zol_Obj **elements;
        (void)Zol_ListObjGetElements(NULL, found, &count, &elements);
        for (int i = 0; i < count; i++) {
            int nameLength;
            const char *name = Zol_GetStringFromObj(elements[i], &nameLength);
            // A name shorter than the prefix cannot contain it and is passed on whole.
            int cut = nameLength >= prefixLength ? prefixLength : 0;
            (void)Zol_ListObjAppendElement(
                interp, result,
                Zol_NewStringObj(name + cut, nameLength - cut));
        }
    }
    Zol_DecrRefCount(found);
    Zol_DecrRefCount(dir);
    Zol_DecrRefCount(cwd);
    return code;
}

// Answers -1 when the path has no claimer or the claimer has no setTimes. The calls below that get
// or set an attribute, make a directory or delete do the same for their operation, and none of
// them sets errno for it.
int Zol_PathSetTimes(Zol_Obj *path, Zol_TimesRecord *times)
{
    const Zol_Filesystem *fs = Zol_FilesystemForPath(path);
    if (fs != NULL && fs->setTimes != NULL) {
        return fs->setTimes(path, times);
    }
    return -1;
}

Zol_Obj *Zol_PathLink(Zol_Obj *path, Zol_Obj *target)
{
    const Zol_Filesystem *fs = Zol_FilesystemForPath(path);
    if (fs != NULL && fs->linkPath != NULL) {
        return fs->linkPath(path, target);
    }
    // Also the errno that readlink gives for a file that is not a link.
    errno = EINVAL;
    return NULL;
}

// The native file system is included here, though ClassifyText skips it. The volumeList answers
// come with a reference, dropped once their elements are appended; the returned list has none yet.
Zol_Obj *Zol_GatherVolumes(void)
{
    Zol_Obj *all = Zol_NewListObj(0, NULL);
    for (MountedFilesystem *entry = mountList; entry != NULL;
         entry = entry->next) {
        if (entry->fs->volumeList == NULL) {
            continue;
        }
        Zol_Obj *answer = entry->fs->volumeList();
        if (answer != NULL) {
            (void)Zol_ListObjAppendList(NULL, all, answer);
            Zol_DecrRefCount(answer);
        }
    }
    return all;
}

const char *const *Zol_PathAttributeNames(Zol_Obj *path, Zol_Obj **listPtr)
{
    const Zol_Filesystem *fs = Zol_FilesystemForPath(path);
    if (fs != NULL && fs->attributeNames != NULL) {
        return fs->attributeNames(path, listPtr);
    }
    return NULL;
}

int Zol_PathGetAttribute(Zol_Interp *interp, int index, Zol_Obj *path,
                         Zol_Obj **valuePtr)
{
    const Zol_Filesystem *fs = Zol_FilesystemForPath(path);
    if (fs != NULL && fs->getAttribute != NULL) {
        return fs->getAttribute(interp, index, path, valuePtr);
    }
    return -1;
}

int Zol_PathSetAttribute(Zol_Interp *interp, int index, Zol_Obj *path,
                         Zol_Obj *value)
{
    const Zol_Filesystem *fs = Zol_FilesystemForPath(path);
    if (fs != NULL && fs->setAttribute != NULL) {
        return fs->setAttribute(interp, index, path, value);
    }
    return -1;
}

int Zol_PathMakeDirectory(Zol_Obj *path)
{
    const Zol_Filesystem *fs = Zol_FilesystemForPath(path);
    if (fs != NULL && fs->makeDirectory != NULL) {
        return fs->makeDirectory(path);
    }
    return -1;
}

int Zol_PathDelete(Zol_Obj *path)
{
    const Zol_Filesystem *fs = Zol_FilesystemForPath(path);
    if (fs != NULL && fs->removeFile != NULL) {
        return fs->removeFile(path);
    }
    return -1;
}

int Zol_PathRemoveDirectory(Zol_Obj *path, int recursive, Zol_Obj **errorPtr)
{
    // Looked up before the current directory may move, since a relative `path` could lead to
    // another claimer afterwards.
    const Zol_Filesystem *fs = Zol_FilesystemForPath(path);
    if (fs == NULL || fs->deleteDirectory == NULL) {
        return -1;
    }
    Zol_Obj *absolute = NULL; /* the name removed once we have moved */
    if (recursive) {
        /* Leave a directory that is about to be removed, when the current
         * directory lies inside it. */
        Zol_Obj *cwd = Zol_CurrentDirectory(NULL);
        Zol_Obj *normalized = Zol_NormalizedPath(NULL, path);
        if (cwd != NULL && normalized != NULL) {
            int cwdLength, pathLength;
            const char *cwdText = Zol_GetStringFromObj(cwd, &cwdLength);
            const char *pathText =
                Zol_GetStringFromObj(normalized, &pathLength);
            /* Inside means the path itself or below it: /tmp/abc is not
             * inside /tmp/ab. */
            if (cwdLength >= pathLength &&
                std::memcmp(cwdText, pathText,
                            static_cast<size_t>(pathLength)) == 0 &&
                (cwdLength == pathLength || cwdText[pathLength] == '/' ||
                 (pathLength > 0 && pathText[pathLength - 1] == '/'))) {
                /* Once the current directory has moved, a relative name
                 * would be read against the new one and name another
                 * tree (../q from inside q names a q beside the parent),
                 * and the directory part of a name such as ".." would
                 * not leave the tree at all: both the move and the
                 * removal use the absolute name worked out here. */
                absolute = Zol_NewStringObj(pathText, pathLength);
                Zol_IncrRefCount(absolute);
                Zol_Obj *parent = ZolPathDirname(NULL, absolute);
                // The result of the move is ignored: if it fails, the removal is still tried.
                if (parent != NULL) {
                    (void)Zol_ChangeDirectory(parent);
                    Zol_DecrRefCount(parent);
                }
            }
        }
        if (cwd != NULL) {
            Zol_DecrRefCount(cwd);
        }
    }
    if (absolute == NULL) {
        return fs->deleteDirectory(path, recursive, errorPtr);
    }
    int result = fs->deleteDirectory(absolute, recursive, errorPtr);
    // Releasing the value may run code that changes errno, which should still describe the removal
    // when the caller reads it.
    int saved = errno;
    Zol_DecrRefCount(absolute);
    errno = saved;
    return result;
}

/* The claimer shared by both paths, or NULL. */
static const Zol_Filesystem *SameClaimer(Zol_Obj *source, Zol_Obj *target)
{
    const Zol_Filesystem *fs = Zol_FilesystemForPath(source);
    // Operation tables are compared, not mount entries, and an unclaimed source gives NULL even if
    // the target is unclaimed too.
    if (fs == NULL || Zol_FilesystemForPath(target) != fs) {
        return NULL;
    }
    return fs;
}

// EXDEV is the errno that rename gives for a move between file systems, a sign to copy instead. It
// replaces errno for each -1, also one that came from moveFile; only other results leave the errno
// of the file system in place.
int Zol_PathRename(Zol_Obj *source, Zol_Obj *target)
{
    const Zol_Filesystem *fs = SameClaimer(source, target);
    int result = -1;
    if (fs != NULL && fs->moveFile != NULL) {
        result = fs->moveFile(source, target);
    }
    if (result == -1) {
        errno = EXDEV;
    }
    return result;
}

// Keeps the EXDEV convention of Zol_PathRename. CopyAcrossFilesystems does the work through
// channels when the two claimers differ.
int Zol_PathCopyFile(Zol_Obj *source, Zol_Obj *target)
{
    const Zol_Filesystem *fs = SameClaimer(source, target);
    int result = -1;
    if (fs != NULL && fs->duplicateFile != NULL) {
        result = fs->duplicateFile(source, target);
    }
    if (result == -1) {
        errno = EXDEV;
    }
    return result;
}

// Only duplicateDirectory gets `errorPtr`, so when the claimers differ `*errorPtr` still holds
// what the caller put there.
int Zol_PathCopyDirectory(Zol_Obj *source, Zol_Obj *target,
                          Zol_Obj **errorPtr)
{
    const Zol_Filesystem *fs = SameClaimer(source, target);
    int result = -1;
    if (fs != NULL && fs->duplicateDirectory != NULL) {
        result = fs->duplicateDirectory(source, target, errorPtr);
    }
    if (result == -1) {
        errno = EXDEV;
    }
    return result;
}

namespace {
/* A module loaded from a temporary copy: the copy's own unload data and
 * the copy, deleted when the module is unloaded. */
struct TemporaryLoad {
    // This and unloadProc are what the loader of the copy answered; the caller is given the record
    // and UnloadTemporaryCopy in their place.
    Zol_ClientData clientData;
    Zol_FSUnloadFileProc *unloadProc;
    Zol_Obj *copy;
};
} // namespace

// The module is unloaded by its own procedure, if it has one, before its file is deleted, and the
// name is released last. The record is freed as well, so this must run just once for a load.
static void UnloadTemporaryCopy(Zol_ClientData clientData)
{
    TemporaryLoad *load = static_cast<TemporaryLoad *>(clientData);
    if (load->unloadProc != NULL) {
        load->unloadProc(load->clientData);
    }
    (void)Zol_PathDelete(load->copy);
    Zol_DecrRefCount(load->copy);
    Zol_FreeMemory(load);
}

// A file system with its own loader does all the work. Otherwise the module is loaded from a
// temporary copy by a recursive call, and the caller gets unload data that also removes the copy.
int Zol_PathLoad(Zol_Interp *interp, Zol_Obj *path, const char *initSymbol,
                 const char *safeInitSymbol, Zol_PackageInitProc **initProcPtr,
                 Zol_PackageInitProc **safeInitProcPtr,
                 Zol_ClientData *clientDataPtr,
                 Zol_FSUnloadFileProc **unloadProcPtr)
{
    const Zol_Filesystem *fs = Zol_FilesystemForPath(path);
    if (fs == NULL) {
        return -1;
    }
    if (fs->loadBinary != NULL) {
        return fs->loadBinary(interp, path, initSymbol, safeInitSymbol,
                              initProcPtr, safeInitProcPtr, clientDataPtr,
                              unloadProcPtr);
    }

    /* A file system that cannot load: copy the module to a temporary
     * file of another file system and load that. */
    Zol_Obj *copy = ZolpTempFileName();
    if (copy == NULL) {
        return -1;
    }
    Zol_IncrRefCount(copy);
    const Zol_Filesystem *copyFs = Zol_FilesystemForPath(copy);
    // The copy must belong to another file system: if `fs` claimed it too, the recursive call
    // would meet the same missing loader and make yet another copy.
    if (copyFs == NULL || copyFs == fs ||
        CopyAcrossFilesystems(interp, path, copy) != ZOL_OK) {
        /* The temporary file exists from the moment it is named. */
        (void)Zol_PathDelete(copy);
        Zol_DecrRefCount(copy);
        return -1;
    }
    Zol_ClientData copyData = NULL;
    Zol_FSUnloadFileProc *copyUnload = NULL;
    int result = Zol_PathLoad(interp, copy, initSymbol, safeInitSymbol,
                              initProcPtr, safeInitProcPtr, &copyData,
                              &copyUnload);
    if (result != ZOL_OK) {
        /* Nothing stays loaded from a copy that failed to load: remove
         * it now, as no unload will ever come for it. */
        (void)Zol_PathDelete(copy);
        Zol_DecrRefCount(copy);
        return result;
    }
    // The reference on `copy` passes to the record, and the temporary file now stays until
    // UnloadTemporaryCopy runs.
    TemporaryLoad *load =
        static_cast<TemporaryLoad *>(Zol_AllocMemory(sizeof(TemporaryLoad)));
    load->clientData = copyData;
    load->unloadProc = copyUnload;
    load->copy = copy;
    *clientDataPtr = load;
    *unloadProcPtr = UnloadTemporaryCopy;
    return result;
}

/*
 * ------------------------------------------------------------------------
 * The current directory.
 * ------------------------------------------------------------------------
 */

static int cwdExitHandlerSet = 0;

static void ForgetCwdAtExit(Zol_ClientData)
{
    // Cleared so that a directory cached after this point registers the handler again.
    cwdExitHandlerSet = 0;
    ZolForgetCachedCwd();
}

// The variable is emptied before the reference is dropped, so nothing run by the release can find
// a dying value in the cache.
void ZolForgetCachedCwd(void)
{
    Zol_Obj *old = cachedCwd;
    cachedCwd = NULL;
    if (old != NULL) {
        Zol_DecrRefCount(old);
    }
}

/* Makes `value` (one reference, handed over) the cached directory. */
static void SetCachedCwd(Zol_Obj *value)
{
    if (!cwdExitHandlerSet) {
        cwdExitHandlerSet = 1;
        Zol_RegisterExitHandler(ForgetCwdAtExit, NULL);
    }
    // `value` may be NULL, which empties the cache. The old value goes last; should both be the
    // same object, the reference handed over keeps it alive.
    Zol_Obj *old = cachedCwd;
    cachedCwd = value;
    if (old != NULL) {
        Zol_DecrRefCount(old);
    }
}

// The answer carries a reference for the caller. With an empty cache the file systems are asked in
// mount order and the first non-NULL answer is taken. With a full one, the claimer of the cached
// directory is asked again, which notices a change made outside this layer.
Zol_Obj *Zol_CurrentDirectory(Zol_Interp *interp)
{
    if (cachedCwd == NULL) {
        Zol_Obj *answer = NULL;
        for (MountedFilesystem *entry = mountList;
             entry != NULL && answer == NULL; entry = entry->next) {
            if (entry->fs->queryCwd != NULL) {
                answer = entry->fs->queryCwd(interp);
            }
        }
        if (answer == NULL) {
            return NULL;
        }
        SetCachedCwd(CollapseDotSegments(interp, answer));
        Zol_DecrRefCount(answer);
    } else {
        const Zol_Filesystem *fs = Zol_FilesystemForPath(cachedCwd);
        if (fs != NULL && fs->queryCwd != NULL) {
            Zol_Obj *answer = fs->queryCwd(interp);
            if (answer == NULL) {
                // The claimer can no longer name the directory: this call answers NULL, and the
                // next one starts over with all file systems.
                SetCachedCwd(NULL);
            } else {
                Zol_Obj *normalized = CollapseDotSegments(interp, answer);
                // An equal answer leaves the old object in the cache, so a pointer lent by
                // ZolCachedCwd stays good.
                if (!Zol_PathsEqual(normalized, cachedCwd)) {
                    SetCachedCwd(normalized);
                } else {
                    Zol_DecrRefCount(normalized);
                }
                Zol_DecrRefCount(answer);
            }
        }
    }
    if (cachedCwd != NULL) {
        Zol_IncrRefCount(cachedCwd);
    }
    return cachedCwd;
}

// Answers 0 on success, 1 when the path has no normalized form and -1 when nobody claims it; other
// values come from changeCwd. The cache is replaced only on success.
int Zol_ChangeDirectory(Zol_Obj *path)
{
    if (Zol_NormalizedPath(NULL, path) == NULL) {
        return 1;
    }
    const Zol_Filesystem *fs = Zol_FilesystemForPath(path);
    if (fs == NULL) {
        return -1;
    }
    int result;
    if (fs->changeCwd != NULL) {
        result = fs->changeCwd(path);
    } else {
        // Without changeCwd the move takes place in the cache alone: the path has to be a readable
        // directory, and the directory of the process stays where it was.
        Zol_StatBuf info;
        result = (Zol_PathStat(path, &info) == 0 && S_ISDIR(info.st_mode) &&
                  Zol_PathAccess(path, R_OK) == 0)
                     ? 0
                     : -1;
    }
    if (result == 0) {
        Zol_Obj *normalized = Zol_NormalizedPath(NULL, path);
        if (normalized == NULL) {
            return 1;
        }
        // SetCachedCwd takes over a reference, and Zol_NormalizedPath gave none, so one is made
        // here.
        Zol_IncrRefCount(normalized);
        SetCachedCwd(normalized);
    }
    return result;
}

/*
 * ------------------------------------------------------------------------
 * String-path forms.
 * ------------------------------------------------------------------------
 */

namespace {
/* A temporary path value over a text, released at the end of scope. */
class TempPath {
  public:
    explicit TempPath(const char *text) : value(Zol_NewStringObj(text, -1))
    {
        Zol_IncrRefCount(value);
    }
    ~TempPath() { Zol_DecrRefCount(value); }
    // Copying is ruled out because two objects would release the same single reference.
    TempPath(const TempPath &) = delete;
    TempPath &operator=(const TempPath &) = delete;
    Zol_Obj *value;
};
} // namespace

int Zol_StatNamed(const char *text, Zol_StatBuf *buf)
{
    TempPath path(text);
    // Filled in place of `*buf`, which stays untouched on failure. The inode limit counts as
    // failure too: 2147483647 passes, 2147483648 gives EFBIG.
    Zol_StatBuf info;
    if (Zol_PathStat(path.value, &info) != 0) {
        return -1;
    }
    /* Callers keep the inode in a 32-bit long. */
    if (info.st_ino > static_cast<ino_t>(INT32_MAX)) {
        errno = EFBIG;
        return -1;
    }
    *buf = info;
    return 0;
}

int Zol_AccessNamed(const char *text, int mode)
{
    TempPath path(text);
    return Zol_PathAccess(path.value, mode);
}

Zol_Channel Zol_OpenFileNamed(Zol_Interp *interp, const char *text,
                              const char *mode, int permissions)
{
    TempPath path(text);
    return Zol_PathOpenChannel(interp, path.value, mode, permissions);
}

int Zol_ChangeDirectoryNamed(const char *text)
{
    TempPath path(text);
    return Zol_ChangeDirectory(path.value);
}

// `ds` is initialised only on success, so after a NULL answer the caller must neither read nor
// free it unless it was set up before.
char *Zol_CurrentDirectoryString(Zol_Interp *interp, Zol_DynString *ds)
{
    Zol_Obj *cwd = Zol_CurrentDirectory(interp);
    if (cwd == NULL) {
        return NULL;
    }
    int length;
    const char *text = Zol_GetStringFromObj(cwd, &length);
    Zol_DynStringInit(ds);
    Zol_DynStringAppend(ds, text, length);
    Zol_DecrRefCount(cwd);
    return ds->text;
}

int Zol_SourceFileNamed(Zol_Interp *interp, const char *text)
{
    TempPath path(text);
    return Zol_SourcePath(interp, path.value);
}

/*
 * ------------------------------------------------------------------------
 * Copying between file systems.
 * ------------------------------------------------------------------------
 */

int CopyAcrossFilesystems(Zol_Interp *interp, Zol_Obj *source,
                          Zol_Obj *target)
{
    // Opened before the source, and "w" creates or empties it, so a source that cannot be opened
    // leaves an empty target. Removing it is up to the caller, as Zol_PathLoad does.
    Zol_Channel out = Zol_PathOpenChannel(interp, target, "w", 0666);
    if (out == NULL) {
        return ZOL_ERROR;
    }
    Zol_Channel in = Zol_PathOpenChannel(interp, source, "r", 0666);
    if (in == NULL) {
        (void)Zol_Close(interp, out);
        return ZOL_ERROR;
    }
    (void)Zol_ConfigureChannel(interp, in, "-translation", "binary");
    (void)Zol_ConfigureChannel(interp, out, "-translation", "binary");
    // Without a command the copy runs to end of file before it returns, so both channels can be
    // closed right after. Binary translation on each side keeps the bytes unaltered.
    int result = ZolStartCopy(interp, in, out, -1, NULL) == ZOL_OK
                     ? ZOL_OK
                     : ZOL_ERROR;
    if (result == ZOL_OK && interp != NULL) {
        /* The copy leaves its count in the result: not ours to give. */
        Zol_ResetResult(interp);
    }
    (void)Zol_Close(interp, in);
    (void)Zol_Close(interp, out);
    // The times are set after the target is closed, as writing out its last buffered data would
    // renew the modification time. A failure here does not change the result.
    Zol_StatBuf info;
    if (Zol_PathLstat(source, &info) == 0) {
        Zol_TimesRecord times;
        times.actime = info.st_atime;
        times.modtime = info.st_mtime;
        (void)Zol_PathSetTimes(target, &times);
    }
    return result;
}
