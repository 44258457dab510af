/*
 * nativefileops.cpp --
 *
 *	The native file system's operations that change the file tree, and
 *	its three file attributes.  Names arrive in the system encoding;
 *	names put into error buffers and messages are converted back.
 *
 *	The host has symbolic links: the tree walk looks at names with
 *	lstat, so a link inside a tree is copied or removed as a link and
 *	never followed (a recursive removal must not reach outside the
 *	tree it was asked to remove).
 */

#include "platform/nativefileops.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <utime.h>

namespace {

/* The permission bits a copy carries over, and the wider set the
 * -permissions attribute shows and sets. */
constexpr mode_t kCopyModeBits = 06777;
// The fallback set for a copy whose set-user-ID or set-group-ID bit the system refuses: plain rwx
// rights, without the special bits.
constexpr mode_t kPermissionBits = 0777;
constexpr int kAttributeModeBits = 077777;

/* Puts `name` (system encoding) into the error buffer, when there is one,
 * keeping errno. */
void RecordErrorName(Zol_DynString *errorBuffer, const char *name)
{
    // DeleteTreeVisitor passes NULL for its inner removal, because it records the failing name
    // itself.
    if (errorBuffer == NULL) {
        return;
    }
    // Callers report errno after the name is recorded, so freeing and converting must not disturb
    // it.
    int saved = errno;
    // The conversion sets the buffer up afresh, so an earlier name has to be released first; the
    // latest recorded name wins.
    Zol_DynStringFree(errorBuffer);
    Zol_ConvertFromEncoding(NULL, name, -1, errorBuffer);
    errno = saved;
}

/* Recreates the symbolic link `source` as `target`. */
int CopySymbolicLink(const char *source, const char *target,
                     const struct stat *statBuf)
{
    /* The link's size is the length of its contents; allow for a link
     * that changes under us by reading into one byte more. */
    size_t size = statBuf->st_size > 0
                      ? static_cast<size_t>(statBuf->st_size) + 1
                      : 4096;
    char *contents = static_cast<char *>(Zol_AllocMemory(
        static_cast<int>(size < 0x7fffffff ? size : 0x7fffffff)));
    ssize_t length = readlink(source, contents, size);
    // readlink cuts silently and adds no NUL, so a full buffer means the contents may be
    // incomplete. With st_size 11 the buffer holds 12 bytes: a length of 11 leaves room for the
    // NUL, while 12 means that the link grew and the copy is refused.
    if (length < 0 || static_cast<size_t>(length) >= size) {
        if (length >= 0) {
            errno = ENAMETOOLONG;
        }
        Zol_FreeMemory(contents);
        return 1;
    }
    contents[length] = '\0';
    int result = symlink(contents, target) == 0 ? 0 : 1;
    Zol_FreeMemory(contents);
    return result;
}

/* Writes all of `length` bytes; 0, or -1 on a failed or short write. */
int WriteAll(int fd, const char *bytes, ssize_t length)
{
    // A write may take part of the bytes. If 1000 of 4096 go out, the next round starts 1000 bytes
    // further on with 3096 left.
    while (length > 0) {
        ssize_t written = write(fd, bytes, static_cast<size_t>(length));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes makes no progress and would loop forever, and it sets no errno, so
        // it is turned into EIO.
        if (written <= 0) {
            if (written == 0) {
                errno = EIO;
            }
            return -1;
        }
        bytes += written;
        length -= written;
    }
    return 0;
}

} // namespace

// Moves a name with rename alone and then evens out the error codes. Answers 0, or 1 with errno
// set; a move between file systems is not turned into a copy here, so EXDEV reaches the caller.
int RenameNativeFile(const char *source, const char *target)
{
    if (rename(source, target) == 0) {
        return 0;
    }
    // Systems may report a target directory that is not empty as either ENOTEMPTY or EEXIST;
    // callers get the second one in both cases.
    if (errno == ENOTEMPTY) {
        errno = EEXIST;
    } else if (errno == EIO) {
        errno = EINVAL;
    }
    // This test comes last so that a failed move of the root gives EINVAL whatever code rename
    // chose.
    if (std::strcmp(source, "/") == 0) {
        errno = EINVAL;
    }
    return 1;
}

// Copies one object that is not a directory, choosing the method by the source's type as lstat
// shows it. The old target is removed first and the new one is then created from nothing. Answers
// 0, or 1 with errno set.
int CopyNativeFile(const char *source, const char *target)
{
    struct stat sourceStat;
    if (lstat(source, &sourceStat) != 0) {
        return 1;
    }
    struct stat targetStat;
    // The target is looked at with stat, so a link leading to a directory is refused just like the
    // directory itself. A target that does not exist fails the stat and passes.
    if (S_ISDIR(sourceStat.st_mode) ||
        (stat(target, &targetStat) == 0 && S_ISDIR(targetStat.st_mode))) {
        errno = EISDIR;
        return 1;
    }
    // symlink, mknod and mkfifo fail on a name that exists, and opening an existing link would
    // write through it to another file. Removing the target first avoids both; a missing target is
    // no error.
    if (unlink(target) != 0 && errno != ENOENT) {
        return 1;
    }
    if (S_ISLNK(sourceStat.st_mode)) {
        return CopySymbolicLink(source, target, &sourceStat);
    }
    if (S_ISBLK(sourceStat.st_mode) || S_ISCHR(sourceStat.st_mode)) {
        // The new node gets the source's device number. The umask may narrow the mode given here,
        // so the attribute step below sets it again.
        if (mknod(target, sourceStat.st_mode, sourceStat.st_rdev) != 0) {
            return 1;
        }
        return CopyNativeAttributes(source, target, &sourceStat);
    }
    if (S_ISFIFO(sourceStat.st_mode)) {
        // A fresh pipe is made rather than reading the old one, since opening a FIFO for reading
        // can block until a writer appears.
        if (mkfifo(target, sourceStat.st_mode) != 0) {
            return 1;
        }
        return CopyNativeAttributes(source, target, &sourceStat);
    }
    return CopyRegularFile(source, target, &sourceStat);
}

// Copies contents through a 4096-byte buffer, then mode and times. On failure it answers 1 with
// the errno of the first error, and once the target has been opened it also removes the target, so
// no partial copy stays behind.
int CopyRegularFile(const char *source, const char *target,
                    const struct stat *statBuf)
{
    int sourceFd = open(source, O_RDONLY);
    if (sourceFd < 0) {
        return 1;
    }
    // The umask still applies to this mode; CopyNativeAttributes sets the full one once the
    // contents are written.
    int targetFd = open(target, O_CREAT | O_TRUNC | O_WRONLY,
                        statBuf->st_mode & kCopyModeBits);
    if (targetFd < 0) {
        int saved = errno;
        close(sourceFd);
        errno = saved;
        return 1;
    }

    /* A read error is a failed copy as much as a short write: either way
     * the target is not a copy of the source. */
    char buffer[4096];
    bool failed = false;
    for (;;) {
        ssize_t count = read(sourceFd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // Zero is the end of the file and ends the loop as a success; a negative count is a read
        // error.
        if (count <= 0) {
            failed = count < 0;
            break;
        }
        if (WriteAll(targetFd, buffer, count) != 0) {
            failed = true;
            break;
        }
    }
    int saved = errno;
    close(sourceFd);
    // close can be the first call to report a delayed write error, so its result counts too. After
    // an earlier failure that first errno is kept instead.
    if (close(targetFd) != 0 && !failed) {
        failed = true;
        saved = errno;
    }
    errno = saved;
    // The attributes come after the last write and the close, because writing would move the
    // modification time again. They are skipped when the contents failed.
    if (failed || CopyNativeAttributes(source, target, statBuf) != 0) {
        saved = errno;
        unlink(target);
        errno = saved;
        return 1;
    }
    return 0;
}

// Gives the target the mode and times held in statBuf, not ones read anew, so callers can pass a
// status taken before they touched the source. Times are set last and have a resolution of whole
// seconds.
int CopyNativeAttributes(const char *source, const char *target,
                         const struct stat *statBuf)
{
    (void)source;
    if (S_ISLNK(statBuf->st_mode)) {
        /* chmod and utime would act on what the new link points to. */
        return 0;
    }
    // A refusal of the special bits is not fatal: 04755 is tried first, then 0755. The copy fails
    // if the second attempt fails too.
    if (chmod(target, statBuf->st_mode & kCopyModeBits) != 0 &&
        chmod(target, statBuf->st_mode & kPermissionBits) != 0) {
        return 1;
    }
    struct utimbuf times;
    times.actime = statBuf->st_atime;
    times.modtime = statBuf->st_mtime;
    return utime(target, &times) == 0 ? 0 : 1;
}

// Makes a directory its owner can list, enter and fill, which a tree copy relies on even when the
// source directory is read-only. With umask 022 the mode is 0755; with umask 0377 the umask leaves
// 0400, and the added bits make it 0700.
int CreateNativeDirectory(const char *name)
{
    /* The directory is made while the umask is 0, so that the owner's
     * bits added to what the umask allows are not masked again. */
    mode_t mask = umask(0);
    int result = mkdir(name, (0777 & ~mask) | 0700) == 0 ? 0 : 1;
    int saved = errno;
    // The umask belongs to the whole process, so it is put back on success and failure alike, and
    // mkdir's errno is kept across the call.
    umask(mask);
    errno = saved;
    return result;
}

// Tries a plain rmdir first and walks the tree only if the directory is not empty and recursive is
// set. Answers 0, or 1 with errno set and the failing name in errorBuffer if there is one. The
// name buffer is extended during the walk, so it must be writable, but it comes back with its old
// text.
int RemoveNativeDirectory(Zol_DynString *name, int recursive,
                          Zol_DynString *errorBuffer)
{
    const char *path = Zol_DynStringValue(name);
    mode_t oldMode = 0;
    bool modeKnown = false;
    if (recursive) {
        /* Only a directory seen as one has its mode changed (and put
         * back): chmod would follow a link, and a mode that could not be
         * read must not be "restored" as 0. */
        struct stat statBuf;
        if (lstat(path, &statBuf) == 0 && S_ISDIR(statBuf.st_mode)) {
            oldMode = statBuf.st_mode & 077777;
            modeKnown = true;
            // The result is not checked: if the rights are still missing, the removal below fails
            // and reports it.
            chmod(path, oldMode | 0700);
        }
    }
    if (rmdir(path) == 0) {
        return 0;
    }
    // Both codes for a directory that is not empty become one, so the next test and the caller
    // deal with EEXIST alone.
    if (errno == ENOTEMPTY) {
        errno = EEXIST;
    }
    if (errno != EEXIST || !recursive) {
        RecordErrorName(errorBuffer, path);
        return 1;
    }
    // The visitor calls back into this function with recursive 0 for the emptied directories, the
    // top one included, so that inner call cannot start another walk.
    if (WalkDirectoryTree(DeleteTreeVisitor, name, NULL, errorBuffer) == 0) {
        return 0;
    }
    if (modeKnown) {
        int saved = errno;
        // The name is fetched again instead of using path, because appending entry names during
        // the walk may have moved the string's storage. A directory of mode 0500 that was raised
        // to 0700 gets 0500 back.
        chmod(Zol_DynStringValue(name), oldMode);
        errno = saved;
    }
    return 1;
}

// Walks a tree depth first: a name that is not a directory gets one FILE visit, a directory a
// PRE_DIR visit, its entries, then a POST_DIR visit. The first nonzero answer stops the walk,
// which then gives a nonzero result with errno kept. source and target serve as shared path
// buffers that grow and shrink with the depth; target may be NULL when the visitor needs none.
int WalkDirectoryTree(TreeVisitor *visitor, Zol_DynString *source,
                      Zol_DynString *target, Zol_DynString *errorBuffer)
{
    struct stat statBuf;
    if (lstat(Zol_DynStringValue(source), &statBuf) != 0) {
        RecordErrorName(errorBuffer, Zol_DynStringValue(source));
        return 1;
    }
    if (!S_ISDIR(statBuf.st_mode)) {
        return visitor(source, target, &statBuf, TREE_VISIT_FILE,
                       errorBuffer);
    }
    // The directory is opened before the first visit, so a copy creates no target directory for a
    // source it cannot list.
    DIR *dir = opendir(Zol_DynStringValue(source));
    if (dir == NULL) {
        RecordErrorName(errorBuffer, Zol_DynStringValue(source));
        return 1;
    }
    if (visitor(source, target, &statBuf, TREE_VISIT_PRE_DIR, errorBuffer) !=
        0) {
        int saved = errno;
        closedir(dir);
        errno = saved;
        return 1;
    }

    // These lengths exclude the slash. For "/a/b" the length is 4; entries are appended at 5, as
    // in "/a/b/c", the name is cut back to 5 after each one, and to 4 at the end.
    int sourceLength = Zol_DynStringLength(source);
    int targetLength = target != NULL ? Zol_DynStringLength(target) : 0;
    Zol_DynStringAppend(source, "/", 1);
    if (target != NULL) {
        Zol_DynStringAppend(target, "/", 1);
    }
    int result = 0;
    for (;;) {
        // readdir answers NULL both at the end and on an error, and sets errno only for the error.
        // It is cleared in each round because the visits in between may have left a value.
        errno = 0;
        struct dirent *entry = readdir(dir);
        if (entry == NULL) {
            if (errno != 0) {
                /* A listing that breaks off is not a finished walk. */
                RecordErrorName(errorBuffer, Zol_DynStringValue(source));
                result = 1;
            }
            break;
        }
        const char *entryName = entry->d_name;
        if (std::strcmp(entryName, ".") == 0 ||
            std::strcmp(entryName, "..") == 0) {
            continue;
        }
        Zol_DynStringAppend(source, entryName, -1);
        if (target != NULL) {
            Zol_DynStringAppend(target, entryName, -1);
        }
        result = WalkDirectoryTree(visitor, source, target, errorBuffer);
        // The entry name is cut off before the result is tested, so the buffers are restored on
        // failure as well.
        Zol_DynStringSetLength(source, sourceLength + 1);
        if (target != NULL) {
            Zol_DynStringSetLength(target, targetLength + 1);
        }
        if (result != 0) {
            break;
        }
    }
    // The cause of a stopped walk must survive closing the directory and trimming the names.
    int saved = errno;
    closedir(dir);
    errno = saved;
    Zol_DynStringSetLength(source, sourceLength);
    if (target != NULL) {
        Zol_DynStringSetLength(target, targetLength);
    }
    if (result != 0) {
        return 1;
    }
    // The status is the one read before the listing, so a copy gets the access time the directory
    // had before this walk read it.
    return visitor(source, target, &statBuf, TREE_VISIT_POST_DIR,
                   errorBuffer);
}

// Copies one step of a tree. A directory is created with owner rights before its entries and gets
// its real mode and times after them: a read-only mode would block the filling, and each new entry
// would move the modification time.
int CopyTreeVisitor(Zol_DynString *source, Zol_DynString *target,
                    const struct stat *statBuf, int kind,
                    Zol_DynString *errorBuffer)
{
    const char *sourceName = Zol_DynStringValue(source);
    const char *targetName = Zol_DynStringValue(target);
    int result = 0;
    switch (kind) {
    case TREE_VISIT_FILE:
        result = CopyNativeFile(sourceName, targetName);
        break;
    case TREE_VISIT_PRE_DIR:
        result = CreateNativeDirectory(targetName);
        break;
    case TREE_VISIT_POST_DIR:
        result = CopyNativeAttributes(sourceName, targetName, statBuf);
        break;
    }
    if (result != 0) {
        // The target's name is recorded even when reading the source was what failed.
        RecordErrorName(errorBuffer, targetName);
        return 1;
    }
    return 0;
}

// Removes one step of a tree: files and links on their single visit, directories on the visit
// after their entries, when they should be empty.
int DeleteTreeVisitor(Zol_DynString *source, Zol_DynString *target,
                      const struct stat *statBuf, int kind,
                      Zol_DynString *errorBuffer)
{
    (void)target;
    const char *sourceName = Zol_DynStringValue(source);
    int result = 0;
    switch (kind) {
    case TREE_VISIT_FILE:
        // unlink acts on a link itself, so what it points to stays untouched.
        result = unlink(sourceName) == 0 ? 0 : 1;
        break;
    case TREE_VISIT_PRE_DIR:
        /* A read-only directory cannot lose its entries: give the owner
         * full rights on every directory the removal enters. */
        if ((statBuf->st_mode & 0700) != 0700) {
            // Mode 0555 becomes 0755, for instance. A refusal is ignored here and shows up when an
            // entry cannot be removed.
            chmod(sourceName, (statBuf->st_mode & 077777) | 0700);
        }
        break;
    case TREE_VISIT_POST_DIR:
        // This is a plain rmdir without a walk. No buffer is passed because the failing name is
        // recorded below.
        result = RemoveNativeDirectory(source, 0, NULL);
        break;
    }
    if (result != 0) {
        RecordErrorName(errorBuffer, sourceName);
        return 1;
    }
    return 0;
}

/*
 * ------------------------------------------------------------------------
 * Attributes.
 * ------------------------------------------------------------------------
 */

const NativeAttribute NativeAttributeTable[] = {
    {"-group", GetGroupAttribute, SetGroupAttribute},
    {"-owner", GetOwnerAttribute, SetOwnerAttribute},
    {"-permissions", GetPermissionsAttribute, SetPermissionsAttribute},
    {NULL, NULL, NULL},
};

namespace {
// The names stand in the same order as the rows of NativeAttributeTable, since an index found in
// this list selects the row there. A new attribute needs an entry in both places and a higher
// bound in IndexInTable.
const char *const nativeAttributeNames[] = {"-group", "-owner",
                                            "-permissions", NULL};
}

namespace {

/* Stats the path's file for a get procedure; a failure leaves the
 * "could not read" message.  Answers the native name or NULL. */
const char *StatForAttribute(Zol_Interp *interp, Zol_Obj *path,
                             struct stat *statBuf)
{
    // stat follows links, so the attributes shown for a link are those of the file it leads to.
    const char *native = Zol_NativePathName(path);
    if (native == NULL || stat(native, statBuf) != 0) {
        // A value without a native name may leave errno at 0, which would give the message no
        // cause, so ENOENT stands in.
        if (native == NULL && errno == 0) {
            errno = ENOENT;
        }
        Zol_AppendResult(interp, "could not read \"", Zol_GetObjString(path),
                         "\": ", Zol_SetPosixErrorCode(interp), NULL);
        return NULL;
    }
    return native;
}

/* A new string value of a name from the system's user or group
 * database. */
Zol_Obj *NewNameValue(const char *systemName)
{
    Zol_DynString ds;
    Zol_ConvertFromEncoding(NULL, systemName, -1, &ds);
    Zol_Obj *value =
        Zol_NewStringObj(Zol_DynStringValue(&ds), Zol_DynStringLength(&ds));
    Zol_DynStringFree(&ds);
    return value;
}

/* Applies chown with the given owner or group (the other left as it is);
 * a failure leaves "could not set <what> for file ...". */
int ChangeOwnership(Zol_Interp *interp, Zol_Obj *path, const char *what,
                    uid_t uid, gid_t gid)
{
    // chown leaves an ID unchanged when it is given as -1, which is how the callers set the owner
    // or the group alone. It follows links, matching the stat used by the get procedures.
    const char *native = Zol_NativePathName(path);
    if (native == NULL || chown(native, uid, gid) != 0) {
        if (native == NULL && errno == 0) {
            errno = ENOENT;
        }
        Zol_AppendResult(interp, "could not set ", what, " for file \"",
                         Zol_GetObjString(path),
                         "\": ", Zol_SetPosixErrorCode(interp), NULL);
        return ZOL_ERROR;
    }
    return ZOL_OK;
}

} // namespace

int GetGroupAttribute(Zol_Interp *interp, int index, Zol_Obj *path,
                      Zol_Obj **valuePtr)
{
    (void)index;
    struct stat statBuf;
    if (StatForAttribute(interp, path, &statBuf) == NULL) {
        return ZOL_ERROR;
    }
    // The entry lies in storage owned by the library, so its name is made into a value before
    // endgrent. A group ID without an entry is answered as a number.
    struct group *entry = getgrgid(statBuf.st_gid);
    if (entry != NULL && entry->gr_name != NULL) {
        *valuePtr = NewNameValue(entry->gr_name);
    } else {
        *valuePtr = Zol_NewIntObj(static_cast<int>(statBuf.st_gid));
    }
    endgrent();
    return ZOL_OK;
}

int GetOwnerAttribute(Zol_Interp *interp, int index, Zol_Obj *path,
                      Zol_Obj **valuePtr)
{
    (void)index;
    struct stat statBuf;
    if (StatForAttribute(interp, path, &statBuf) == NULL) {
        return ZOL_ERROR;
    }
    // Works like the group lookup: a file whose owner has no entry in the user database, such as a
    // deleted account, shows the numeric ID.
    struct passwd *entry = getpwuid(statBuf.st_uid);
    if (entry != NULL && entry->pw_name != NULL) {
        *valuePtr = NewNameValue(entry->pw_name);
    } else {
        *valuePtr = Zol_NewIntObj(static_cast<int>(statBuf.st_uid));
    }
    endpwent();
    return ZOL_OK;
}

int GetPermissionsAttribute(Zol_Interp *interp, int index, Zol_Obj *path,
                            Zol_Obj **valuePtr)
{
    (void)index;
    struct stat statBuf;
    if (StatForAttribute(interp, path, &statBuf) == NULL) {
        return ZOL_ERROR;
    }
    char text[32];
    // The format gives octal with a leading zero, padded with zeros to at least five characters:
    // 0644 gives "00644" and 04755 gives "04755".
    std::snprintf(text, sizeof text, "%0#5lo",
                  static_cast<unsigned long>(statBuf.st_mode &
                                             kAttributeModeBits));
    *valuePtr = Zol_NewStringObj(text, -1);
    return ZOL_OK;
}

// Accepts a group ID or a group name. An unknown name is reported before the file is touched.
int SetGroupAttribute(Zol_Interp *interp, int index, Zol_Obj *path,
                      Zol_Obj *value)
{
    (void)index;
    int number;
    gid_t gid;
    // The number is tried first, so a group name made of digits is taken as an ID. No interpreter
    // is passed, because failing to parse is not an error here and the name lookup follows.
    if (Zol_GetIntFromObj(NULL, value, &number) == ZOL_OK) {
        gid = static_cast<gid_t>(number);
    } else {
        Zol_DynString name;
        Zol_ConvertToEncoding(NULL, Zol_GetObjString(value), -1, &name);
        struct group *entry = getgrnam(Zol_DynStringValue(&name));
        Zol_DynStringFree(&name);
        if (entry == NULL) {
            endgrent();
            Zol_AppendResult(interp, "could not set group for file \"",
                             Zol_GetObjString(path), "\": group \"",
                             Zol_GetObjString(value), "\" does not exist",
                             NULL);
            return ZOL_ERROR;
        }
        gid = entry->gr_gid;
    }
    int result = ChangeOwnership(interp, path, "group",
                                 static_cast<uid_t>(-1), gid);
    // The database is closed only after the ID has been copied out; a numeric value passes through
    // here too.
    endgrent();
    return result;
}

// Mirrors the group setter with the user database: a number is used as the ID, other text is
// looked up as a user name.
int SetOwnerAttribute(Zol_Interp *interp, int index, Zol_Obj *path,
                      Zol_Obj *value)
{
    (void)index;
    int number;
    uid_t uid;
    if (Zol_GetIntFromObj(NULL, value, &number) == ZOL_OK) {
        uid = static_cast<uid_t>(number);
    } else {
        Zol_DynString name;
        Zol_ConvertToEncoding(NULL, Zol_GetObjString(value), -1, &name);
        struct passwd *entry = getpwnam(Zol_DynStringValue(&name));
        Zol_DynStringFree(&name);
        if (entry == NULL) {
            endpwent();
            Zol_AppendResult(interp, "could not set owner for file \"",
                             Zol_GetObjString(path), "\": user \"",
                             Zol_GetObjString(value), "\" does not exist",
                             NULL);
            return ZOL_ERROR;
        }
        uid = entry->pw_uid;
    }
    // The group is passed as -1 so that it stays as it is.
    int result = ChangeOwnership(interp, path, "owner", uid,
                                 static_cast<gid_t>(-1));
    endpwent();
    return result;
}

// Takes a number, or a text handled by ParsePermissionString. The mode is worked out completely
// before chmod, so a bad text leaves the file unchanged.
int SetPermissionsAttribute(Zol_Interp *interp, int index, Zol_Obj *path,
                            Zol_Obj *value)
{
    (void)index;
    int mode;
    if (Zol_GetIntFromObj(NULL, value, &mode) == ZOL_OK) {
        mode &= kAttributeModeBits;
    } else {
        struct stat statBuf;
        if (StatForAttribute(interp, path, &statBuf) == NULL) {
            return ZOL_ERROR;
        }
        // Texts such as "u+x" change the present mode, so parsing starts from it; the numeric
        // branch needs no stat.
        mode = static_cast<int>(statBuf.st_mode & kAttributeModeBits);
        if (ParsePermissionString(Zol_GetObjString(value), &mode) != 0) {
            Zol_AppendResult(interp, "unknown permission string format \"",
                             Zol_GetObjString(value), "\"", NULL);
            return ZOL_ERROR;
        }
    }
    const char *native = Zol_NativePathName(path);
    if (native == NULL || chmod(native, static_cast<mode_t>(mode)) != 0) {
        if (native == NULL && errno == 0) {
            errno = ENOENT;
        }
        Zol_AppendResult(interp, "could not set permissions for file \"",
                         Zol_GetObjString(path),
                         "\": ", Zol_SetPosixErrorCode(interp), NULL);
        return ZOL_ERROR;
    }
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * Permission texts.
 * ------------------------------------------------------------------------
 */

namespace {

/* The nine-character rwx form; 0 with the new mode, or 1 when a character
 * does not fit its position. */
int ParseRwxForm(const char *text, int *modePtr)
{
    // The caller must have checked that the text has nine characters. The result starts from 0,
    // not from the old mode, and is stored only on success, which lets the caller try the other
    // form with its mode intact.
    int mode = 0;
    for (int i = 0; i < 9; i++) {
        char c = text[i];
        // The first character stands for 0400 and the last for 01, the usual order of owner, group
        // and others.
        int bit = 1 << (8 - i);
        int slot = i % 3; /* 0 read, 1 write, 2 execute */
        if (c == '-') {
            continue;
        }
        if (c == "rwx"[slot]) {
            mode |= bit;
        } else if (slot == 2 && i < 8 && (c == 's' || c == 'S')) {
            // Position 2 sets the user-ID bit and position 5 the group-ID bit. A small s also
            // includes the execute bit and a capital S does not: "rwsr-xr-x" gives 04755,
            // "rwSr-xr-x" gives 04655.
            mode |= (i == 2 ? 04000 : 02000) | (c == 's' ? bit : 0);
        } else if (i == 8 && (c == 't' || c == 'T')) {
            // The sticky bit uses the last position in the same way: "rwxrwxrwt" gives 01777 and
            // "rwxrwxrwT" gives 01776.
            mode |= 01000 | (c == 't' ? bit : 0);
        } else {
            return 1;
        }
    }
    *modePtr = mode;
    return 0;
}

} // namespace

// Tries the nine-character form, then clauses separated by commas, each applied to the result of
// the one before. *modePtr must hold the current mode on entry and is changed only on success.
// Answers 0, or 1 for a text of neither form.
int ParsePermissionString(const char *text, int *modePtr)
{
    // Length alone does not decide: "u+x,g+rwx" also has nine characters, fails on its first one
    // and goes on to the clause form.
    if (std::strlen(text) == 9 && ParseRwxForm(text, modePtr) == 0) {
        return 0;
    }
    int mode = *modePtr;
    const char *p = text;
    while (*p != '\0') {
        int who = 0;
        for (;; p++) {
            if (*p == 'u') {
                // Each class mask includes its own special bit, so "u+s" gives 04700 & 06000 =
                // 04000 and leaves the group-ID bit alone.
                who |= 04700;
            } else if (*p == 'g') {
                who |= 02070;
            } else if (*p == 'o') {
                who |= 01007;
            } else if (*p == 'a') {
                who |= 07777;
            } else {
                break;
            }
        }
        if (*p == '\0' || *p == ',') {
            /* Who letters alone change nothing. */
            if (*p == ',') {
                p++;
            }
            continue;
        }
        // A clause without who letters acts on all classes, and the umask plays no part.
        if (who == 0) {
            who = 07777;
        }
        char op = *p++;
        if (op != '+' && op != '-' && op != '=') {
            return 1;
        }
        // The rights are gathered for all three classes at once; the who mask then picks the
        // wanted ones.
        int what = 0;
        // A clause has one operator. In "u+r-w" the second one is not a right, so the whole text
        // is rejected.
        for (; *p != '\0' && *p != ','; p++) {
            switch (*p) {
            case 'r': what |= 0444; break;
            case 'w': what |= 0222; break;
            case 'x': what |= 0111; break;
            case 's': what |= 06000; break;
            case 't': what |= 01000; break;
            default: return 1;
            }
        }
        if (op == '+') {
            // "u+x" on 0644 adds 04700 & 0111 = 0100 and gives 0744.
            mode |= who & what;
        } else if (op == '-') {
            // "go-w" on 0666 removes 03077 & 0222 = 022 and gives 0644.
            mode &= ~(who & what);
        } else {
            // The class is cleared, with its special bit, before the rights are set: "g=r" on 0775
            // goes through 0705 to 0745. An empty list is allowed, so "g=" takes away the group's
            // rights.
            mode = (mode & ~who) | (who & what);
        }
        if (*p == ',') {
            p++;
        }
    }
    *modePtr = mode;
    return 0;
}

/*
 * ------------------------------------------------------------------------
 * The slot procedures of the native record.
 * ------------------------------------------------------------------------
 */

namespace {

/* The translated path's text in the system encoding, into an initialised
 * buffer; false (errno ENOENT) when the value is not a path, or when the
 * name holds a NUL byte and would name what comes before it. */
bool TranslatedNativeName(Zol_Obj *path, Zol_DynString *ds)
{
    const char *text = Zol_TranslatedPathString(NULL, path);
    if (text == NULL) {
        // The callers free the buffer whether this succeeds or not, so it has to be initialised on
        // this path too.
        Zol_DynStringInit(ds);
        errno = ENOENT;
        return false;
    }
    Zol_ConvertToEncoding(NULL, text, -1, ds);
    if (std::memchr(Zol_DynStringValue(ds), '\0',
                    static_cast<size_t>(Zol_DynStringLength(ds))) != NULL) {
        errno = ENOENT;
        return false;
    }
    return true;
}

/* The error buffer's name as a new value holding one reference, or NULL
 * when no name was recorded. */
Zol_Obj *ErrorNameValue(Zol_DynString *errorBuffer)
{
    if (Zol_DynStringLength(errorBuffer) == 0) {
        return NULL;
    }
    Zol_Obj *value = Zol_NewStringObj(Zol_DynStringValue(errorBuffer),
                                      Zol_DynStringLength(errorBuffer));
    Zol_IncrRefCount(value);
    return value;
}

int IndexInTable(int index)
{
    // The bound is the number of real rows in NativeAttributeTable; the closing NULL row has no
    // procedures to call and must stay out of reach.
    return index >= 0 && index < 3;
}

} // namespace

// The same fixed list serves for every path, so listPtr is left unset.
const char *const *NativeAttributeNames(Zol_Obj *path, Zol_Obj **listPtr)
{
    (void)path;
    (void)listPtr;
    return nativeAttributeNames;
}

int NativeGetAttribute(Zol_Interp *interp, int index, Zol_Obj *path,
                       Zol_Obj **valuePtr)
{
    // A bad index gives ZOL_ERROR without leaving a message in the interpreter.
    if (!IndexInTable(index)) {
        return ZOL_ERROR;
    }
    return NativeAttributeTable[index].getProc(interp, index, path, valuePtr);
}

int NativeSetAttribute(Zol_Interp *interp, int index, Zol_Obj *path,
                       Zol_Obj *value)
{
    if (!IndexInTable(index)) {
        return ZOL_ERROR;
    }
    return NativeAttributeTable[index].setProc(interp, index, path, value);
}

// Answers -1 when the path has no native name and 1 when the system call fails, so callers should
// test for nonzero. The other path procedures below use the same two values.
int NativeMakeDirectory(Zol_Obj *path)
{
    const char *native = Zol_NativePathName(path);
    if (native == NULL) {
        return -1;
    }
    return CreateNativeDirectory(native);
}

int NativeDeleteDirectory(Zol_Obj *path, int recursive, Zol_Obj **errorPtr)
{
    Zol_DynString name;
    // The walk lengthens the name in place, so it works on a buffer of its own rather than on the
    // string Zol_NativePathName gives.
    if (!TranslatedNativeName(path, &name)) {
        Zol_DynStringFree(&name);
        // The error value is not set on this path, so a caller must initialise it before the call.
        return -1;
    }
    Zol_DynString errorBuffer;
    Zol_DynStringInit(&errorBuffer);
    int result = RemoveNativeDirectory(&name, recursive, &errorBuffer);
    if (result != 0 && errorPtr != NULL) {
        *errorPtr = ErrorNameValue(&errorBuffer);
    }
    // errno still holds the cause of the failure, and freeing the buffers must not replace it.
    int saved = errno;
    Zol_DynStringFree(&errorBuffer);
    Zol_DynStringFree(&name);
    errno = saved;
    return result;
}

int NativeRemoveFile(Zol_Obj *path)
{
    const char *native = Zol_NativePathName(path);
    if (native == NULL) {
        return -1;
    }
    return unlink(native) == 0 ? 0 : 1;
}

int NativeDuplicateFile(Zol_Obj *source, Zol_Obj *target)
{
    const char *sourceName = Zol_NativePathName(source);
    const char *targetName = Zol_NativePathName(target);
    if (sourceName == NULL || targetName == NULL) {
        return -1;
    }
    return CopyNativeFile(sourceName, targetName);
}

int NativeMoveFile(Zol_Obj *source, Zol_Obj *target)
{
    const char *sourceName = Zol_NativePathName(source);
    const char *targetName = Zol_NativePathName(target);
    if (sourceName == NULL || targetName == NULL) {
        return -1;
    }
    // An existing target is handled by the rules of rename; nothing is removed beforehand.
    return RenameNativeFile(sourceName, targetName);
}

int NativeDuplicateDirectory(Zol_Obj *source, Zol_Obj *target,
                             Zol_Obj **errorPtr)
{
    Zol_DynString sourceName;
    Zol_DynString targetName;
    bool named = TranslatedNativeName(source, &sourceName);
    // The call stands before the && so that it runs even if the source failed: both buffers are
    // freed below and must be initialised.
    named = TranslatedNativeName(target, &targetName) && named;
    int result = -1;
    if (named) {
        Zol_DynString errorBuffer;
        Zol_DynStringInit(&errorBuffer);
        // A source that is not a directory is copied as a single file by the same walk. After a
        // failure, what was copied up to then stays in the target.
        result = WalkDirectoryTree(CopyTreeVisitor, &sourceName, &targetName,
                                   &errorBuffer);
        if (result != 0 && errorPtr != NULL) {
            *errorPtr = ErrorNameValue(&errorBuffer);
        }
        int saved = errno;
        Zol_DynStringFree(&errorBuffer);
        errno = saved;
    }
    int saved = errno;
    Zol_DynStringFree(&sourceName);
    Zol_DynStringFree(&targetName);
    errno = saved;
    return result;
}
