/*
 * nativefileops.h --
 *
 *	The native file system's operations that change the file tree:
 *	rename, copy of files and special files, creation and removal of
 *	directories, the recursive copy and removal of whole trees through
 *	one tree walk, and the -group, -owner and -permissions attributes.
 *
 *	Every name here is already in the system encoding; the slot wrappers
 *	of the native file system convert path values before calling in.
 *	Success is 0 and failure 1 with errno set, except the attribute
 *	procedures, which leave a message in the interpreter.
 */

#ifndef ZOL_NATIVEFILEOPS_H
#define ZOL_NATIVEFILEOPS_H

#include "core/zol.h"

#include <sys/stat.h>

/* Renames `source` to `target`; ENOTEMPTY is reported as EEXIST, EIO as
 * EINVAL, and renaming the root "/" fails with EINVAL. */
ZOL_INTERNAL int RenameNativeFile(const char *source, const char *target);

/*
 * Copies a file (not a directory) onto `target`, replacing a file of that
 * name.  Block and character special files and named pipes are made anew
 * with the source's mode and device; a symbolic link is made anew with
 * the same contents; anything else has its bytes copied.  A source that
 * is a directory, or a target that is one, fails with EISDIR before
 * anything is removed.
 */
ZOL_INTERNAL int CopyNativeFile(const char *source, const char *target);

/* The byte copy of a regular file; on any failure no target is left. */
ZOL_INTERNAL int CopyRegularFile(const char *source, const char *target,
                                 const struct stat *statBuf);

/* Gives `target` the permission bits (set-ID bits where allowed) and the
 * access and modification times that `statBuf` records for `source`. */
ZOL_INTERNAL int CopyNativeAttributes(const char *source, const char *target,
                                      const struct stat *statBuf);

/* Makes a directory with the permissions the umask allows, and always
 * with the owner's read, write and search bits. */
ZOL_INTERNAL int CreateNativeDirectory(const char *name);

/*
 * Removes the directory in `name` (a buffer the walk of a recursive
 * removal appends to and cuts back).  Without `recursive` a directory
 * that is not empty fails with EEXIST.  On failure `errorBuffer`, when
 * given, holds the offending name converted from the system encoding;
 * the caller initialises and frees it.
 */
ZOL_INTERNAL int RemoveNativeDirectory(Zol_DynString *name, int recursive,
                                       Zol_DynString *errorBuffer);

/* What a tree walk is visiting. */
enum TreeVisitKind {
    TREE_VISIT_FILE,       /* a name that is not a directory */
    TREE_VISIT_PRE_DIR,    /* a directory, before its entries */
    TREE_VISIT_POST_DIR    /* a directory, after all its entries */
};

/* Called by the walk for every name: the source (and the matching target,
 * or NULL) in system-encoding buffers, the source's stat record (from
 * lstat: a link is visited as a file, never followed). */
typedef int TreeVisitor(Zol_DynString *source, Zol_DynString *target,
                        const struct stat *statBuf, int kind,
                        Zol_DynString *errorBuffer);

/*
 * Walks the tree under `source` depth-first in directory order, keeping
 * `target` (when given) at the matching name below it.  Stops at the
 * first failure, which leaves the failing name in `errorBuffer` (when
 * given; the caller initialises and frees it) and errno set.  Both
 * buffers are as given on return.
 */
ZOL_INTERNAL int WalkDirectoryTree(TreeVisitor *visitor, Zol_DynString *source,
                                   Zol_DynString *target,
                                   Zol_DynString *errorBuffer);

/* The two visitors: copying a tree to the target, removing a tree. */
ZOL_INTERNAL int CopyTreeVisitor(Zol_DynString *source, Zol_DynString *target,
                                 const struct stat *statBuf, int kind,
                                 Zol_DynString *errorBuffer);
ZOL_INTERNAL int DeleteTreeVisitor(Zol_DynString *source,
                                   Zol_DynString *target,
                                   const struct stat *statBuf, int kind,
                                   Zol_DynString *errorBuffer);

/*
 * The native attributes, by index: 0 -group, 1 -owner, 2 -permissions.
 * A get procedure stores a new value (reference count 0) in `*valuePtr`;
 * both kinds answer 0, or 1 with a message (and errorCode where a system
 * call failed) in the interpreter.
 */
typedef int NativeAttributeGetProc(Zol_Interp *interp, int index,
                                   Zol_Obj *path, Zol_Obj **valuePtr);
typedef int NativeAttributeSetProc(Zol_Interp *interp, int index,
                                   Zol_Obj *path, Zol_Obj *value);

struct NativeAttribute {
    const char *name;
    NativeAttributeGetProc *getProc;
    NativeAttributeSetProc *setProc;
};

/* Three rows, then a row of NULLs. */
ZOL_INTERNAL extern const NativeAttribute NativeAttributeTable[];

ZOL_INTERNAL int GetGroupAttribute(Zol_Interp *interp, int index,
                                   Zol_Obj *path, Zol_Obj **valuePtr);
ZOL_INTERNAL int SetGroupAttribute(Zol_Interp *interp, int index,
                                   Zol_Obj *path, Zol_Obj *value);
ZOL_INTERNAL int GetOwnerAttribute(Zol_Interp *interp, int index,
                                   Zol_Obj *path, Zol_Obj **valuePtr);
ZOL_INTERNAL int SetOwnerAttribute(Zol_Interp *interp, int index,
                                   Zol_Obj *path, Zol_Obj *value);
ZOL_INTERNAL int GetPermissionsAttribute(Zol_Interp *interp, int index,
                                         Zol_Obj *path, Zol_Obj **valuePtr);
ZOL_INTERNAL int SetPermissionsAttribute(Zol_Interp *interp, int index,
                                         Zol_Obj *path, Zol_Obj *value);

/*
 * Applies a permission text to `*modePtr`: nine characters of the rwx
 * form ("rwxr-x---", with s/S/t/T in the execute slots) replace the mode;
 * otherwise comma-separated symbolic clauses ("u+rwx,g-w,o=") change it
 * one after another.  Answers 0, or 1 when the text is neither form
 * (the mode then undefined).
 */
ZOL_INTERNAL int ParsePermissionString(const char *text, int *modePtr);

/*
 * ------------------------------------------------------------------------
 * The slot procedures of the "native" record for attributes, directories,
 * removal, copy and rename: they take path values, convert them to native
 * names and call the procedures above.  Failures answer nonzero with
 * errno set (the attribute procedures: 1 with a message); a path without
 * a native name answers -1.
 * ------------------------------------------------------------------------
 */

/* The names "-group", "-owner", "-permissions" and a NULL. */
ZOL_INTERNAL const char *const *NativeAttributeNames(Zol_Obj *path,
                                                     Zol_Obj **listPtr);
ZOL_INTERNAL int NativeGetAttribute(Zol_Interp *interp, int index,
                                    Zol_Obj *path, Zol_Obj **valuePtr);
ZOL_INTERNAL int NativeSetAttribute(Zol_Interp *interp, int index,
                                    Zol_Obj *path, Zol_Obj *value);
ZOL_INTERNAL int NativeMakeDirectory(Zol_Obj *path);
/* The offending name comes back in *errorPtr as a new value holding one
 * reference. */
ZOL_INTERNAL int NativeDeleteDirectory(Zol_Obj *path, int recursive,
                                       Zol_Obj **errorPtr);
ZOL_INTERNAL int NativeRemoveFile(Zol_Obj *path);
ZOL_INTERNAL int NativeDuplicateFile(Zol_Obj *source, Zol_Obj *target);
ZOL_INTERNAL int NativeMoveFile(Zol_Obj *source, Zol_Obj *target);
ZOL_INTERNAL int NativeDuplicateDirectory(Zol_Obj *source, Zol_Obj *target,
                                          Zol_Obj **errorPtr);

#endif /* ZOL_NATIVEFILEOPS_H */
