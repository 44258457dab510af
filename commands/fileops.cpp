/*
 * fileops.cpp --
 *
 *	The file subcommands that change the file tree: copy, rename,
 *	delete and mkdir, and attributes.  All of them go through the
 *	file-system layer, so they work on any mounted file system; a copy or
 *	rename between two file systems falls back to copying through
 *	channels (files) or to the script library's ::zol::CopyDirectory
 *	(directories).
 */

#include "commands/filecmd.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "core/memory.h"
#include "core/obj.h"
#include "io/fs.h"

namespace {

/*
 * The -force and -- options at the start of `words`: answers the number
 * of words consumed, or -1 with a message for an unknown option.
 */
int ParseForceSwitches(Zol_Interp *interp, int count, Zol_Obj *const words[],
                       int *forcePtr)
{
    // `*forcePtr` is written only when -force is seen, so the caller must set it to 0 first.
    // Options must match in full: "-f" and a lone "-" are both errors.
    int i = 0;
    for (; i < count; i++) {
        const char *word = Zol_GetObjString(words[i]);
        if (word[0] != '-') {
            break;
        }
        if (std::strcmp(word, "-force") == 0) {
            *forcePtr = 1;
        } else if (std::strcmp(word, "--") == 0) {
            // The "--" itself counts as consumed, so the words after it are operands even when
            // they start with "-". For `-- -x` the answer is 1 and "-x" is taken as a file name.
            i++;
            break;
        } else {
            Zol_AppendResult(interp, "bad option \"", word,
                             "\": should be -force or --", NULL);
            return -1;
        }
    }
    return i;
}

/* "wrong # args: should be \"file copy <usage>\"" with the words as
 * typed. */
void SubcommandUsage(Zol_Interp *interp, Zol_Obj *const objv[],
                     const char *usage)
{
    Zol_AppendResult(interp, "wrong # args: should be \"",
                     Zol_GetObjString(objv[0]), " ",
                     Zol_GetObjString(objv[1]), " ", usage, "\"", NULL);
}

/*
 * The name a source takes inside a target directory: its last component
 * (of the expanded name for a bare "~user"), empty for the root.  The
 * answer holds one reference; NULL with a message when a tilde cannot be
 * expanded.
 */
Zol_Obj *PathTailForTarget(Zol_Interp *interp, Zol_Obj *path)
{
    int count;
    Zol_Obj *parts = Zol_PathSplit(path, &count);
    Zol_IncrRefCount(parts);
    // A bare "~" or "~user" is a single part that would make no sensible name inside the target,
    // so the expanded path is split in its place: /home/u gives "u".
    if (count == 1 && Zol_GetObjString(path)[0] == '~') {
        Zol_Obj *normalized = Zol_NormalizedPath(interp, path);
        if (normalized == NULL) {
            Zol_DecrRefCount(parts);
            return NULL;
        }
        Zol_DecrRefCount(parts);
        parts = Zol_PathSplit(normalized, &count);
        Zol_IncrRefCount(parts);
    }
    Zol_Obj *tail = NULL;
    // For "src/a.c" the count is 2 and index 1 gives "a.c". A single part is a name only if the
    // path is relative, so "/" ends up with the empty value made below.
    if (count > 1 ||
        (count == 1 && Zol_PathType(path) == ZOL_PATH_RELATIVE)) {
        Zol_ListObjIndex(NULL, parts, count - 1, &tail);
    }
    if (tail == NULL) {
        tail = Zol_NewObj();
    }
    // `tail` may be an element of `parts`, so its reference must be taken before the list goes, or
    // releasing the list could free it.
    Zol_IncrRefCount(tail);
    Zol_DecrRefCount(parts);
    return tail;
}

/* The stat record's type tests, lstat not following a final link. */
bool IsDirectory(const Zol_StatBuf &buf)
{
    return S_ISDIR(buf.st_mode);
}

/* Evaluates ::zol::CopyDirectory for a directory that must go to another
 * file system; the interpreter's result survives a success. */
int CopyDirectoryByScript(Zol_Interp *interp, Zol_Obj *source,
                          Zol_Obj *target, bool copy)
{
    Zol_Obj *words[] = {
        Zol_NewStringObj("::zol::CopyDirectory", -1),
        Zol_NewStringObj(copy ? "copying" : "renaming", -1),
        source,
        target,
    };
    // The command is built as a list, so names with spaces or special characters reach the
    // procedure as single words.
    Zol_Obj *command = Zol_NewListObj(4, words);
    Zol_IncrRefCount(command);
    Zol_SavedResult saved;
    // The current result is set aside before the script runs. On success it is put back and
    // whatever the script returned is lost; on failure it is discarded, so that the script's error
    // message stays for the caller.
    Zol_SaveResult(interp, &saved);
    int result = Zol_EvalObjWithFlags(interp, command,
                                      ZOL_EVAL_GLOBAL | ZOL_EVAL_DIRECT);
    if (result == ZOL_OK) {
        Zol_RestoreResult(interp, &saved);
    } else {
        Zol_DiscardResult(&saved);
    }
    Zol_DecrRefCount(command);
    return result;
}

/*
 * Copies or renames one file or directory to exactly `target`.  Answers
 * 0, or 1 with the message naming the file that failed.
 */
int TransferOneFile(Zol_Interp *interp, Zol_Obj *source, Zol_Obj *target,
                    bool copy, bool force)
{
    if (Zol_EnsurePathRep(interp, source) != ZOL_OK ||
        Zol_EnsurePathRep(interp, target) != ZOL_OK) {
        return ZOL_ERROR;
    }
    // `errorFile` is a borrowed pointer that selects the message built at `done`; while it is NULL
    // that block adds nothing. `errorPath` holds a reference that must be released on each way
    // out.
    Zol_Obj *errorFile = NULL;
    Zol_Obj *errorPath = NULL; /* a name the layer handed back */
    int result = ZOL_ERROR;
    Zol_StatBuf sourceStat;
    Zol_StatBuf targetStat;

    // lstat looks at the name itself, so a source that is a link to a directory is not a directory
    // here and takes the file branch further down.
    if (Zol_PathLstat(source, &sourceStat) != 0) {
        errorFile = source;
        goto done;
    }
    if (Zol_PathLstat(target, &targetStat) != 0) {
        // A missing target is the normal case and passes. Any other failure, such as a directory
        // on the way that may not be searched, ends the transfer.
        if (errno != ENOENT) {
            errorFile = target;
            goto done;
        }
    } else {
        if (!force) {
            errno = EEXIST;
            errorFile = target;
            goto done;
        }
        // Device and inode together identify a file, so two hard links to it also count as the
        // same. An inode of 0 on either side is not accepted as proof. The test stands before any
        // write, so forcing a file onto itself changes nothing.
        if (sourceStat.st_ino != 0 && targetStat.st_ino != 0 &&
            sourceStat.st_ino == targetStat.st_ino &&
            sourceStat.st_dev == targetStat.st_dev) {
            return ZOL_OK; /* the same file: nothing to do */
        }
        // Even -force replaces only a file by a file or a directory by a directory. errno is set
        // by hand so that errorCode is filled in, and the message is complete here, which is why
        // this branch returns without going through `done`.
        if (IsDirectory(sourceStat) != IsDirectory(targetStat)) {
            errno = EISDIR;
            Zol_SetPosixErrorCode(interp);
            if (IsDirectory(sourceStat)) {
                Zol_AppendResult(interp, "can't overwrite file \"",
                                 Zol_GetObjString(target),
                                 "\" with directory \"",
                                 Zol_GetObjString(source), "\"", NULL);
            } else {
                Zol_AppendResult(interp, "can't overwrite directory \"",
                                 Zol_GetObjString(target),
                                 "\" with file \"", Zol_GetObjString(source),
                                 "\"", NULL);
            }
            return ZOL_ERROR;
        }
    }

    if (!copy) {
        // A rename is tried directly first. Only EXDEV, meaning the two names lie on different
        // file systems, falls through to the copy below, which is then followed by removing the
        // source.
        if (Zol_PathRename(source, target) == 0) {
            return ZOL_OK;
        }
        // rename answers EINVAL when a directory would be moved below itself, as in "a" to "a/b".
        // The generic POSIX text would not explain that, so this case has its own wording.
        if (errno == EINVAL) {
            Zol_SetPosixErrorCode(interp);
            Zol_AppendResult(interp, "error renaming \"",
                             Zol_GetObjString(source), "\" to \"",
                             Zol_GetObjString(target),
                             "\": trying to rename a volume or ",
                             "move a directory into itself", NULL);
            return ZOL_ERROR;
        }
        if (errno != EXDEV) {
            errorFile = target;
            goto done;
        }
    }

    if (IsDirectory(sourceStat)) {
        if (Zol_PathCopyDirectory(source, target, &errorPath) != 0) {
            if (errno == EXDEV) {
                // The reference is dropped here because the failing return just below bypasses
                // `done`. Clearing the pointer keeps `done` from releasing it a second time when
                // the script succeeds.
                if (errorPath != NULL) {
                    Zol_DecrRefCount(errorPath);
                    errorPath = NULL;
                }
                if (CopyDirectoryByScript(interp, source, target, copy) !=
                    ZOL_OK) {
                    return ZOL_ERROR;
                }
            } else {
                /* A file system that names no offending file leaves the
                 * target to blame, so that the failure has a message. */
                errorFile = errorPath != NULL ? errorPath : target;
                // The message code compares pointers, not path texts. A name from the layer that
                // equals the source or target is therefore replaced by that very object, or the
                // message would name the same file twice.
                if (Zol_PathsEqual(errorPath, source)) {
                    errorFile = source;
                } else if (Zol_PathsEqual(errorPath, target)) {
                    errorFile = target;
                }
                goto done;
            }
        }
    } else if (Zol_PathCopyFile(source, target) != 0) {
        // EXDEV again means that no single file system can do the whole job, so the contents are
        // then copied across. Any other error is final.
        if (errno != EXDEV) {
            errorFile = target;
            goto done;
        }
        if (CopyAcrossFilesystems(interp, source, target) != 0) {
            /* The channel that could not be opened or copied left its
             * own message: the copy's message, built below, replaces
             * it. */
            int saved = errno;
            // errno is kept over the reset because the message at `done` is built from it.
            Zol_ResetResult(interp);
            errno = saved;
            errorFile = target;
            goto done;
        }
    }

    if (!copy) {
        /* A rename done as a copy: the source goes now. */
        Zol_Obj *removeError = NULL;
        // This point is reached only after the copy has succeeded, so a failed copy never costs
        // the source. The 1 asks for a directory to be removed together with its contents.
        int status = IsDirectory(sourceStat)
                         ? Zol_PathRemoveDirectory(source, 1, &removeError)
                         : Zol_PathDelete(source);
        if (removeError != NULL) {
            Zol_DecrRefCount(removeError);
        }
        if (status != 0) {
            // `errorFile` is still NULL, so `done` adds nothing to this message, while `result` is
            // still ZOL_ERROR. The finished copy at the target is left in place.
            Zol_AppendResult(interp, "can't unlink \"",
                             Zol_GetObjString(source),
                             "\": ", Zol_SetPosixErrorCode(interp), NULL);
            goto done;
        }
    }
    result = ZOL_OK;

done:
    // The quotes are closed piece by piece, giving three forms. A failing source reads `error
    // copying "a": ...`, a failing target `error copying "a" to "b": ...`, and another file inside
    // the tree `error copying "a" to "b": "b/x": ...`.
    if (errorFile != NULL) {
        Zol_AppendResult(interp,
                         copy ? "error copying \"" : "error renaming \"",
                         Zol_GetObjString(source), NULL);
        if (errorFile != source) {
            Zol_AppendResult(interp, "\" to \"", Zol_GetObjString(target),
                             NULL);
            if (errorFile != target) {
                Zol_AppendResult(interp, "\": \"",
                                 Zol_GetObjString(errorFile), NULL);
            }
        }
        Zol_AppendResult(interp, "\": ", Zol_SetPosixErrorCode(interp), NULL);
    }
    if (errorPath != NULL) {
        Zol_DecrRefCount(errorPath);
    }
    return result;
}

int FileCopyOrRename(Zol_Interp *interp, int objc, Zol_Obj *const objv[],
                     bool copy)
{
    int force = 0;
    int consumed = ParseForceSwitches(interp, objc - 2, objv + 2, &force);
    if (consumed < 0) {
        return ZOL_ERROR;
    }
    // For `file copy -force -- a b` objc is 6 and two words are consumed, so `first` is 4 and
    // `operands` is 2, the least that is accepted: one source and the target.
    int first = 2 + consumed;
    int operands = objc - first;
    if (operands < 2) {
        SubcommandUsage(interp, objv, "?options? source ?source ...? target");
        return ZOL_ERROR;
    }
    Zol_Obj *target = objv[objc - 1];
    if (Zol_EnsurePathRep(interp, target) != ZOL_OK) {
        return ZOL_ERROR;
    }
    Zol_StatBuf targetStat;
    // This stat follows links, so a link to a directory counts as a target directory. A stat that
    // fails for any reason is treated like a target that is not a directory.
    if (Zol_PathStat(target, &targetStat) != 0 || !IsDirectory(targetStat)) {
        // With one source the target is the exact new name, whether it exists or not. Several
        // sources need a directory to go into, so a missing target is reported as ENOTDIR too.
        if (operands == 2) {
            return TransferOneFile(interp, objv[first], target, copy, force);
        }
        errno = ENOTDIR;
        Zol_SetPosixErrorCode(interp);
        Zol_AppendResult(interp, "error ", copy ? "copying" : "renaming",
                         ": target \"", Zol_GetObjString(target),
                         "\" is not a directory", NULL);
        return ZOL_ERROR;
    }
    int result = ZOL_OK;
    // Sources are handled in order and the first failure ends the loop. Those already copied or
    // renamed stay that way; nothing is rolled back.
    for (int i = first; i < objc - 1 && result == ZOL_OK; i++) {
        Zol_Obj *tail = PathTailForTarget(interp, objv[i]);
        if (tail == NULL) {
            return ZOL_ERROR;
        }
        // The new name is the target directory plus the source's last component: "src/a.c" copied
        // into "out" becomes "out/a.c".
        Zol_Obj *newName = Zol_PathJoin(target, 1, &tail);
        Zol_IncrRefCount(newName);
        result = TransferOneFile(interp, objv[i], newName, copy, force);
        Zol_DecrRefCount(newName);
        Zol_DecrRefCount(tail);
    }
    return result;
}

} // namespace

int Zol_FileCopyObjCmd(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    return FileCopyOrRename(interp, objc, objv, true);
}

int Zol_FileRenameObjCmd(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    return FileCopyOrRename(interp, objc, objv, false);
}

int Zol_FileDeleteObjCmd(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    int force = 0;
    int consumed = ParseForceSwitches(interp, objc - 2, objv + 2, &force);
    if (consumed < 0) {
        return ZOL_ERROR;
    }
    int first = 2 + consumed;
    if (first >= objc) {
        SubcommandUsage(interp, objv, "?options? file ?file ...?");
        return ZOL_ERROR;
    }
    // Names are converted and deleted one at a time, so when a later one fails the earlier files
    // are already gone.
    for (int i = first; i < objc; i++) {
        Zol_Obj *path = objv[i];
        if (Zol_EnsurePathRep(interp, path) != ZOL_OK) {
            return ZOL_ERROR;
        }
        Zol_Obj *errorFile = NULL;
        Zol_Obj *errorPath = NULL;
        bool failed = false;
        Zol_StatBuf buf;
        // lstat makes a link to a directory count as a link: it goes to Zol_PathDelete and not to
        // the removal of a directory.
        if (Zol_PathLstat(path, &buf) != 0) {
            if (errno == ENOENT) {
                // A file that does not exist is already in the wanted state, so it is skipped
                // without an error.
                continue;
            }
            errorFile = path;
            failed = true;
        } else if (IsDirectory(buf)) {
            if (Zol_PathRemoveDirectory(path, force, &errorPath) != 0) {
                // Without -force a directory that still has entries fails with EEXIST and gets
                // plain wording. With -force the contents go too, and a failure is reported below
                // with the name of the entry that could not be removed.
                if (!force && errno == EEXIST) {
                    Zol_SetPosixErrorCode(interp);
                    Zol_AppendResult(interp, "error deleting \"",
                                     Zol_GetObjString(path),
                                     "\": directory not empty", NULL);
                    if (errorPath != NULL) {
                        Zol_DecrRefCount(errorPath);
                    }
                    return ZOL_ERROR;
                }
                // The caller's own object is preferred when the paths are equal, so the message
                // shows the name as typed. Otherwise the entry inside the tree is named.
                errorFile = Zol_PathsEqual(errorPath, path) ? path : errorPath;
                failed = true;
            }
        } else if (Zol_PathDelete(path) != 0) {
            errorFile = path;
            failed = true;
        }
        if (failed) {
            // `errorFile` is NULL here when the directory removal failed without naming an entry.
            if (errorFile != NULL) {
                Zol_AppendResult(interp, "error deleting \"",
                                 Zol_GetObjString(errorFile),
                                 "\": ", Zol_SetPosixErrorCode(interp), NULL);
            } else {
                Zol_AppendResult(interp, "error deleting unknown file: ",
                                 Zol_SetPosixErrorCode(interp), NULL);
            }
            if (errorPath != NULL) {
                Zol_DecrRefCount(errorPath);
            }
            return ZOL_ERROR;
        }
        if (errorPath != NULL) {
            Zol_DecrRefCount(errorPath);
        }
    }
    return ZOL_OK;
}

namespace {

/* Makes one directory and every missing directory above it; answers the
 * name that failed (one reference) or NULL. */
Zol_Obj *MakeDirectoryPath(Zol_Obj *path)
{
    int count;
    Zol_Obj *parts = Zol_PathSplit(path, &count);
    Zol_IncrRefCount(parts);
    Zol_Obj *failing = NULL;
    // A path without components names nothing that could be made, so it fails as ENOENT. The extra
    // reference on `path` fits the rule that the caller releases whatever is answered.
    if (count == 0) {
        errno = ENOENT;
        failing = path;
        Zol_IncrRefCount(failing);
    }
    // Prefixes are tried from the top down, since a directory can be made only once its parent
    // exists. For "a/b/c" they are "a", "a/b" and "a/b/c".
    for (int k = 1; k <= count && failing == NULL; k++) {
        Zol_Obj *prefix = Zol_PathJoinList(parts, k);
        Zol_IncrRefCount(prefix);
        Zol_StatBuf buf;
        // An existing directory, or a link to one, is accepted, so making a directory twice
        // succeeds. Anything else in its place fails as EEXIST.
        if (Zol_PathStat(prefix, &buf) == 0) {
            if (!S_ISDIR(buf.st_mode)) {
                errno = EEXIST;
                failing = prefix;
            }
        } else if (errno != ENOENT || Zol_PathMakeDirectory(prefix) != 0) {
            failing = prefix;
        }
        // The reference taken on a failing prefix is passed to the caller as the answer, so only
        // prefixes that succeeded are released here.
        if (failing != prefix) {
            Zol_DecrRefCount(prefix);
        }
    }
    Zol_DecrRefCount(parts);
    return failing;
}

} // namespace

int Zol_FileMkdirObjCmd(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    // The names are made in order and the first failure stops the command; directories made before
    // it remain.
    for (int i = 2; i < objc; i++) {
        if (Zol_EnsurePathRep(interp, objv[i]) != ZOL_OK) {
            return ZOL_ERROR;
        }
        Zol_Obj *failing = MakeDirectoryPath(objv[i]);
        if (failing != NULL) {
            Zol_AppendResult(interp, "can't create directory \"",
                             Zol_GetObjString(failing),
                             "\": ", Zol_SetPosixErrorCode(interp), NULL);
            Zol_DecrRefCount(failing);
            return ZOL_ERROR;
        }
    }
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * attributes
 * ------------------------------------------------------------------------
 */

namespace {

/* The attribute names of a path's file system: its own array, or one made
 * from the list it answers instead (then `*madePtr` holds the array to
 * free).  NULL when it has neither. */
const char *const *AttributeNamesOf(Zol_Obj *path, const char ***madePtr)
{
    *madePtr = NULL;
    Zol_Obj *list = NULL;
    const char *const *names = Zol_PathAttributeNames(path, &list);
    // The file system's own array is used as it is, and `*madePtr` stays NULL so the caller frees
    // nothing. With neither array nor list the answer is NULL.
    if (names != NULL || list == NULL) {
        return names;
    }
    Zol_IncrRefCount(list);
    int count;
    Zol_Obj **elements;
    if (Zol_ListObjGetElements(NULL, list, &count, &elements) != ZOL_OK) {
        Zol_DecrRefCount(list);
        return NULL;
    }
    /* One block: the pointers, then the texts. */
    int size = ZolCheckedMul(count + 1, static_cast<int>(sizeof(char *)));
    // The extra pointer is the closing NULL, and each text needs one more byte for its terminator.
    // With 8-byte pointers, "ab" and "cde" take 3 * 8 + 3 + 4 = 31 bytes. The checked helpers are
    // used for every step of the sum.
    for (int i = 0; i < count; i++) {
        int length;
        Zol_GetStringFromObj(elements[i], &length);
        size = ZolCheckedAdd(size, ZolCheckedAdd(length, 1));
    }
    char **made = static_cast<char **>(Zol_AllocMemory(size));
    // The texts start straight after the count + 1 pointers. Pointers and texts sharing one block
    // is what lets the caller release the whole table with a single Zol_FreeMemory.
    char *text = reinterpret_cast<char *>(made + count + 1);
    for (int i = 0; i < count; i++) {
        int length;
        const char *element = Zol_GetStringFromObj(elements[i], &length);
        std::memcpy(text, element, static_cast<size_t>(length) + 1);
        made[i] = text;
        text += length + 1;
    }
    made[count] = NULL;
    // The list can go now because the texts were copied; no entry of the table points into its
    // elements.
    Zol_DecrRefCount(list);
    *madePtr = const_cast<const char **>(made);
    return made;
}

/* Looks an option up among the names; a table made for this call must not
 * stay cached in the option's value. */
int LookUpAttribute(Zol_Interp *interp, Zol_Obj *option,
                    const char *const *names, bool madeTable, int *indexPtr)
{
    int result =
        Zol_GetIndexFromObj(interp, option, names, "option", 0, indexPtr);
    // The built table is freed when the command ends, while the option value may live on in the
    // script, so its cached lookup is dropped right after use. The index has already been stored
    // by then. Tables owned by the file system keep the cache.
    if (madeTable && result == ZOL_OK) {
        ZolFreeInternalRep(option);
    }
    return result;
}

} // namespace

int Zol_FileAttributesObjCmd(Zol_Interp *interp, int objc,
                             Zol_Obj *const objv[])
{
    if (objc < 3) {
        Zol_WrongArgsError(interp, 2, objv,
                           "name ?option? ?value? ?option value ...?");
        return ZOL_ERROR;
    }
    Zol_Obj *path = objv[2];
    if (Zol_EnsurePathRep(interp, path) != ZOL_OK) {
        return ZOL_ERROR;
    }
    const char **made;
    const char *const *names = AttributeNamesOf(path, &made);
    if (names == NULL) {
        return ZOL_ERROR;
    }
    int result = ZOL_OK;
    // The word count selects the form: 3 lists all attributes, 4 reads one, and more sets option
    // and value pairs.
    if (objc == 3) {
        Zol_Obj *list = Zol_NewListObj(0, NULL);
        Zol_IncrRefCount(list);
        for (int i = 0; names[i] != NULL; i++) {
            Zol_Obj *value = NULL;
            // The index in the name table is also the attribute number the file system expects. If
            // one attribute cannot be read, the partly filled list is dropped and the result holds
            // no half answer.
            if (Zol_PathGetAttribute(interp, i, path, &value) != ZOL_OK) {
                result = ZOL_ERROR;
                break;
            }
            Zol_ListObjAppendElement(NULL, list,
                                     Zol_NewStringObj(names[i], -1));
            Zol_ListObjAppendElement(NULL, list, value);
        }
        if (result == ZOL_OK) {
            Zol_SetObjResult(interp, list);
        }
        Zol_DecrRefCount(list);
    } else if (objc == 4) {
        int index;
        // An empty table is caught before the lookup, so that the message can say the file system
        // has no attributes instead of offering a choice of none.
        if (names[0] == NULL) {
            Zol_AppendResult(interp, "bad option \"",
                             Zol_GetObjString(objv[3]),
                             "\", there are no file attributes in this "
                             "filesystem.",
                             NULL);
            result = ZOL_ERROR;
        } else if (LookUpAttribute(interp, objv[3], names, made != NULL,
                                   &index) != ZOL_OK) {
            result = ZOL_ERROR;
        } else {
            Zol_Obj *value = NULL;
            result = Zol_PathGetAttribute(interp, index, path, &value);
            if (result == ZOL_OK) {
                Zol_SetObjResult(interp, value);
            }
        }
    } else {
        // Each pair is looked up and applied before the next one is examined, so pairs ahead of a
        // bad option have already taken effect.
        for (int i = 3; i < objc && result == ZOL_OK; i += 2) {
            int index;
            if (names[0] == NULL) {
                Zol_AppendResult(interp, "bad option \"",
                                 Zol_GetObjString(objv[i]),
                                 "\", there are no file attributes in this "
                                 "filesystem.",
                                 NULL);
                result = ZOL_ERROR;
            } else if (LookUpAttribute(interp, objv[i], names, made != NULL,
                                       &index) != ZOL_OK) {
                result = ZOL_ERROR;
            } else if (i + 1 >= objc) {
                // The option name is checked first, so an unknown last option is reported as
                // unknown and not as lacking a value. With six words the pair at 3 and 4 is set
                // before the lone option at 5 fails here.
                Zol_AppendResult(interp, "value for \"",
                                 Zol_GetObjString(objv[i]), "\" missing",
                                 NULL);
                result = ZOL_ERROR;
            } else {
                result =
                    Zol_PathSetAttribute(interp, index, path, objv[i + 1]);
            }
        }
    }
    // All three forms come through here and none returns early, so a built table is released
    // exactly once.
    if (made != NULL) {
        Zol_FreeMemory(made);
    }
    return result;
}
