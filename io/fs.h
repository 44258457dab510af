/*
 * fs.h --
 *
 *	The file-system layer's internals: the mount list, the "path" value
 *	type, the hooks consulted before the file systems, the classification
 *	and joining helpers of file names, and the native file system.
 */

#ifndef ZOL_FS_H
#define ZOL_FS_H

#include "core/zol.h"

/*
 * ------------------------------------------------------------------------
 * The mount list.
 * ------------------------------------------------------------------------
 */

/* One mounted file system; the list runs newest first and always ends
 * with the native entry, which is static and never removed. */
typedef struct MountedFilesystem {
    Zol_ClientData clientData;
    const Zol_Filesystem *fs;
    int refCount;
    struct MountedFilesystem *next;
} MountedFilesystem;

/* The head of the mount list. */
ZOL_INTERNAL MountedFilesystem *ZolMountListHead(void);
/* The epoch that every registration, removal and mounts-changed call
 * bumps; a path's cached claim is stale when it differs. */
ZOL_INTERNAL int ZolFilesystemEpoch(void);
/* A path value's reference on an entry; the entry is freed at 0 (the
 * native entry never). */
ZOL_INTERNAL void ZolRetainMountEntry(MountedFilesystem *entry);
ZOL_INTERNAL void ZolReleaseMountEntry(MountedFilesystem *entry);
/* The cached normalised current directory or NULL (no new reference). */
ZOL_INTERNAL Zol_Obj *ZolCachedCwd(void);
/* Drops the cached current directory (at exit; and for tests, whose
 * value count must come back to where it started); the next
 * Zol_CurrentDirectory asks the file systems again. */
ZOL_INTERNAL void ZolForgetCachedCwd(void);

/*
 * ------------------------------------------------------------------------
 * Hooks consulted before the file systems.
 * ------------------------------------------------------------------------
 */

typedef int(ZolStatHookProc)(const char *path, Zol_StatBuf *buf);
typedef int(ZolAccessHookProc)(const char *path, int mode);
typedef Zol_Channel(ZolOpenHookProc)(Zol_Interp *interp, const char *path,
                                     const char *mode, int permissions);

/* 0, or 1 when the procedure is NULL. */
ZOL_INTERNAL int ZolAddStatHook(ZolStatHookProc *proc);
ZOL_INTERNAL int ZolAddAccessHook(ZolAccessHookProc *proc);
ZOL_INTERNAL int ZolAddOpenHook(ZolOpenHookProc *proc);
/* 0 when the first entry with the procedure was removed, 1 when none. */
ZOL_INTERNAL int ZolRemoveStatHook(ZolStatHookProc *proc);
ZOL_INTERNAL int ZolRemoveAccessHook(ZolAccessHookProc *proc);
ZOL_INTERNAL int ZolRemoveOpenHook(ZolOpenHookProc *proc);

/*
 * Copies a file from one file system to another through channels: the
 * target is opened "w" (0666) and the source "r", both binary, and all of
 * the source copied; the target then gets the source's access and
 * modification times.  0, or 1 when a channel cannot be opened or the
 * copy fails.
 */
ZOL_INTERNAL int CopyAcrossFilesystems(Zol_Interp *interp, Zol_Obj *source,
                                       Zol_Obj *target);

/*
 * ------------------------------------------------------------------------
 * Path values.
 * ------------------------------------------------------------------------
 */

/* The "path" value type: not entered in the type table. */
ZOL_INTERNAL extern const Zol_ObjType zolPathType;

/* 1 when the value is a path value made absolute against a current
 * directory (it was relative). */
ZOL_INTERNAL int ZolPathRecordsCwd(Zol_Obj *value);

/* A new value holding one reference: the absolute path with "." and ".."
 * removed (".." never climbs above the root). */
ZOL_INTERNAL Zol_Obj *CollapseDotSegments(Zol_Interp *interp, Zol_Obj *path);
/* The length of the path's leading part that the file systems' prefix
 * checks have accepted. */
ZOL_INTERNAL int RunNormalizePrefixPass(Zol_Interp *interp, Zol_Obj *path);

/*
 * ------------------------------------------------------------------------
 * File names.
 * ------------------------------------------------------------------------
 */

/* The path type, with the claiming file system and the length of the
 * volume prefix (either out may be NULL). */
ZOL_INTERNAL int PathTypeWithFilesystem(Zol_Obj *path,
                                        const Zol_Filesystem **fsPtr,
                                        int *prefixLengthPtr);
/* As above from the volumes of the mounted file systems and the unix
 * rules; a matching volume comes back in *volumePtr with one reference
 * (else NULL). */
ZOL_INTERNAL int ClassifyPath(Zol_Obj *path, const Zol_Filesystem **fsPtr,
                              int *prefixLengthPtr, Zol_Obj **volumePtr);
/* The components of a text by the unix rules, as a new list (reference
 * count 0). */
ZOL_INTERNAL Zol_Obj *ZolSplitPathText(const char *text, int length,
                                       int *countPtr);
/* The unix single-component join onto an unshared value. */
ZOL_INTERNAL void AppendPathComponent(Zol_Obj *path, const char *component,
                                      int length);
/* The extension of a file name ("." onwards) or NULL. */
ZOL_INTERNAL const char *ZolFileExtension(const char *name);
/* The directory part of a path, with one reference; NULL with a message
 * when a tilde cannot be expanded. */
ZOL_INTERNAL Zol_Obj *ZolPathDirname(Zol_Interp *interp, Zol_Obj *path);

/*
 * ------------------------------------------------------------------------
 * The native file system.
 * ------------------------------------------------------------------------
 */

ZOL_INTERNAL extern const Zol_Filesystem zolNativeFilesystem;

/* The home directory of a user from the user database, into the buffer
 * (initialised here); NULL for an unknown user. */
ZOL_INTERNAL char *ZolpUserHomeDirectory(const char *name, Zol_DynString *ds);
/* The current directory into the buffer (initialised here); NULL, with a
 * message in the interpreter when one is given, when it cannot be read. */
ZOL_INTERNAL char *ZolpGetCwd(Zol_Interp *interp, Zol_DynString *ds);
/* 0: the platform cannot derive a package name from a module file. */
ZOL_INTERNAL int ZolpPackageNameFromFile(Zol_Interp *interp, Zol_Obj *path);
/* A fresh temporary file under /tmp, made empty and private, as a new
 * path value (reference count 0) naming it, or NULL when none can be
 * made.  The caller removes the file. */
ZOL_INTERNAL Zol_Obj *ZolpTempFileName(void);

#endif
