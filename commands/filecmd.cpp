/*
 * filecmd.cpp --
 *
 *	The cd, concat, encoding and file commands.  cd and file sit on the
 *	file-system layer, which finds the file system of every path;
 *	encoding converts between UTF-8 and the registered encodings.
 */

#include "commands/filecmd.h"

#include <sys/stat.h>
#include <unistd.h>

#include "io/fs.h"

/*
 * ------------------------------------------------------------------------
 * concat
 * ------------------------------------------------------------------------
 */

int Zol_ConcatObjCmd(Zol_ClientData clientData, Zol_Interp *interp, int objc,
                     Zol_Obj *const objv[])
{
    (void)clientData;
    // With no arguments the result is not touched at all. Otherwise objc - 1 and objv + 1 leave
    // the command word out, so only the operands are joined.
    if (objc >= 2) {
        Zol_SetObjResult(interp, Zol_ConcatValues(objc - 1, objv + 1));
    }
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * encoding
 * ------------------------------------------------------------------------
 */

namespace {

// Zol_GetIndexFromObj answers a position in this table, and Zol_EncodingObjCmd switches on it as
// an EncodingOption. The two lists must keep the same order, with NULL closing the table.
const char *const encodingOptions[] = {"convertfrom", "convertto", "names",
                                       "system", NULL};
enum EncodingOption { ENC_CONVERTFROM, ENC_CONVERTTO, ENC_NAMES, ENC_SYSTEM };

/* convertfrom and convertto: `?encoding? data`. */
int ConvertData(Zol_Interp *interp, int objc, Zol_Obj *const objv[],
                bool toExternal)
{
    // objc counts the command and subcommand words: 3 means only data was given, 4 means an
    // encoding name comes before it.
    if (objc != 3 && objc != 4) {
        Zol_WrongArgsError(interp, 2, objv, "?encoding? data");
        return ZOL_ERROR;
    }
    const char *name = objc == 4 ? Zol_GetObjString(objv[2]) : NULL;
    // The data is the last word in both forms: objv[2] when the encoding is omitted, objv[3] when
    // it is named.
    Zol_Obj *data = objv[objc - 1];
    // From here on the encoding is held, and both branches run through to the single release at
    // the end. An early return added between the two would have to release it as well.
    Zol_Encoding *encoding = Zol_AcquireEncoding(interp, name);
    if (encoding == NULL) {
        return ZOL_ERROR;
    }
    Zol_DynString ds;
    if (toExternal) {
        int length;
        const char *text = Zol_GetStringFromObj(data, &length);
        Zol_ConvertToEncoding(encoding, text, length, &ds);
        // The converted text is bytes in a foreign encoding, which may hold zero bytes or
        // sequences that are not UTF-8. It therefore becomes a byte array with an explicit length
        // instead of a string value.
        Zol_SetObjResult(interp,
                         Zol_NewByteArrayObj(reinterpret_cast<unsigned char *>(
                                                 Zol_DynStringValue(&ds)),
                                             Zol_DynStringLength(&ds)));
        Zol_DynStringFree(&ds);
    } else {
        int length;
        // The input is read as raw bytes, the mirror image of the convertto branch: bytes go in
        // and an ordinary string result comes out.
        const unsigned char *bytes = Zol_GetByteArrayFromObj(data, &length);
        Zol_ConvertFromEncoding(encoding, reinterpret_cast<const char *>(bytes),
                                length, &ds);
        Zol_DynStringToResult(interp, &ds);
    }
    Zol_ReleaseEncoding(encoding);
    return ZOL_OK;
}

} // namespace

int Zol_EncodingObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                       int objc, Zol_Obj *const objv[])
{
    (void)clientData;
    if (objc < 2) {
        Zol_WrongArgsError(interp, 1, objv, "option ?arg ...?");
        return ZOL_ERROR;
    }
    int index;
    if (Zol_GetIndexFromObj(interp, objv[1], encodingOptions, "option", 0,
                            &index) != ZOL_OK) {
        return ZOL_ERROR;
    }
    switch (index) {
    case ENC_CONVERTFROM:
    case ENC_CONVERTTO:
        // One function serves both directions; the comparison turns the option index into its
        // `toExternal` flag.
        return ConvertData(interp, objc, objv, index == ENC_CONVERTTO);
    case ENC_NAMES:
        if (objc > 2) {
            Zol_WrongArgsError(interp, 2, objv, NULL);
            return ZOL_ERROR;
        }
        Zol_ListEncodingNames(interp);
        return ZOL_OK;
    case ENC_SYSTEM:
        if (objc > 3) {
            Zol_WrongArgsError(interp, 2, objv, "?encoding?");
            return ZOL_ERROR;
        }
        // Without an argument the command is a query for the name of the system encoding; with one
        // it selects the encoding, and the status of that call is the command's own.
        if (objc == 2) {
            Zol_SetObjResult(interp,
                             Zol_NewStringObj(Zol_NameOfEncoding(NULL), -1));
            return ZOL_OK;
        }
        return Zol_SelectSystemEncoding(interp, Zol_GetObjString(objv[2]));
    }
    // Each of the four options returns from the switch, so control gets here only if an entry is
    // added to encodingOptions without a matching case.
    Zol_FatalError("Zol_EncodingObjCmd: bad option index to encodingOptions");
    return ZOL_ERROR;
}

/*
 * ------------------------------------------------------------------------
 * cd
 * ------------------------------------------------------------------------
 */

int Zol_CdObjCmd(Zol_ClientData clientData, Zol_Interp *interp, int objc,
                 Zol_Obj *const objv[])
{
    (void)clientData;
    if (objc > 2) {
        Zol_WrongArgsError(interp, 1, objv, "?dirName?");
        return ZOL_ERROR;
    }
    // A bare `cd` goes to "~", the home directory. That value is new while objv[1] belongs to the
    // caller, but both then take the same path: one reference is taken here and dropped at the
    // end, which frees the new value and leaves the argument as it was.
    Zol_Obj *dir = objc == 2 ? objv[1] : Zol_NewStringObj("~", 1);
    Zol_IncrRefCount(dir);
    int result = ZOL_OK;
    // The two failures report differently. A name that cannot become a path already has its
    // message from the conversion, while a failed change of directory gets its message here, with
    // the POSIX text taken from errno.
    if (Zol_EnsurePathRep(interp, dir) != ZOL_OK) {
        result = ZOL_ERROR;
    } else if (Zol_ChangeDirectory(dir) != 0) {
        Zol_AppendResult(interp, "couldn't change working directory to \"",
                         Zol_GetObjString(dir),
                         "\": ", Zol_SetPosixErrorCode(interp), NULL);
        result = ZOL_ERROR;
    }
    Zol_DecrRefCount(dir);
    return result;
}

/*
 * ------------------------------------------------------------------------
 * file
 * ------------------------------------------------------------------------
 */

namespace {

// The position of a name here is its FileOption value, so a new subcommand must be put at the same
// place in both lists. The order is not strictly alphabetical ("mtime" stands before "mkdir"), so
// sorting one list alone would send names to the wrong case.
const char *const fileOptions[] = {
    "atime",      "attributes", "channels", "copy",     "delete",
    "dirname",    "executable", "exists",   "extension", "isdirectory",
    "isfile",     "join",       "lstat",    "mtime",    "mkdir",
    "nativename", "normalize",  "owned",    "pathtype", "readable",
    "readlink",   "rename",     "rootname", "separator", "size",
    "split",      "stat",       "system",   "tail",     "type",
    "volumes",    "writable",   NULL};

enum FileOption {
    FILE_ATIME, FILE_ATTRIBUTES, FILE_CHANNELS, FILE_COPY, FILE_DELETE,
    FILE_DIRNAME, FILE_EXECUTABLE, FILE_EXISTS, FILE_EXTENSION,
    FILE_ISDIRECTORY, FILE_ISFILE, FILE_JOIN, FILE_LSTAT, FILE_MTIME,
    FILE_MKDIR, FILE_NATIVENAME, FILE_NORMALIZE, FILE_OWNED, FILE_PATHTYPE,
    FILE_READABLE, FILE_READLINK, FILE_RENAME, FILE_ROOTNAME, FILE_SEPARATOR,
    FILE_SIZE, FILE_SPLIT, FILE_STAT, FILE_SYSTEM, FILE_TAIL, FILE_TYPE,
    FILE_VOLUMES, FILE_WRITABLE
};

/*
 * Stats the file of a path (lstat when `useLstat`): 0 with the record
 * filled, or 1.  With `interp` a failure leaves "could not read ..." and
 * the POSIX errorCode; a name that cannot be made a path leaves its
 * conversion message.
 */
int FetchPathStat(Zol_Interp *interp, Zol_Obj *path, Zol_StatBuf *buf,
                  bool useLstat)
{
    // The conversion comes first so that a bad name is told apart from a file that cannot be read.
    // Since `interp` is handed on, a NULL one keeps both kinds of failure silent, which the
    // yes-or-no subcommands rely on.
    if (Zol_EnsurePathRep(interp, path) != ZOL_OK) {
        return ZOL_ERROR;
    }
    int status = useLstat ? Zol_PathLstat(path, buf) : Zol_PathStat(path, buf);
    if (status != 0) {
        if (interp != NULL) {
            // Zol_SetPosixErrorCode works from errno, so no call that could change errno may be
            // put between the failed stat and this message.
            Zol_AppendResult(interp, "could not read \"",
                             Zol_GetObjString(path),
                             "\": ", Zol_SetPosixErrorCode(interp), NULL);
        }
        return ZOL_ERROR;
    }
    return ZOL_OK;
}

/* 1 when the access check in `mode` passes; a name that is no path is 0. */
int TestPathAccess(Zol_Obj *path, int mode)
{
    // The NULL interpreter drops the conversion message, so `file exists` and its relatives answer
    // 0 for a name that is no path instead of raising an error.
    if (Zol_EnsurePathRep(NULL, path) != ZOL_OK) {
        return 0;
    }
    return Zol_PathAccess(path, mode) == 0 ? 1 : 0;
}

// Serves both `file type` and the "type" element of the stat array. The type bits of a mode hold
// one kind at a time, so at most one test matches and their order does not matter.
const char *FileTypeName(mode_t mode)
{
    if (S_ISREG(mode)) {
        return "file";
    }
    if (S_ISDIR(mode)) {
        return "directory";
    }
    if (S_ISCHR(mode)) {
        return "characterSpecial";
    }
    if (S_ISBLK(mode)) {
        return "blockSpecial";
    }
    if (S_ISFIFO(mode)) {
        return "fifo";
    }
    return "unknown";
}

/* Fills the array `varName` from a stat record, in a fixed order. */
int StoreStatInArray(Zol_Interp *interp, Zol_Obj *varName,
                     const Zol_StatBuf *buf)
{
    const char *name = Zol_GetObjString(varName);
    // Every value is built before the first variable is set. Inode and size go through wide
    // integers because they can exceed 32 bits: a size of 5368709120 bytes (5 GiB) would not
    // survive the int32_t cast used for the times. "mode" is the whole st_mode, type bits
    // included, so a regular file with permissions 0644 gives octal 100644, which is 33188.
    struct Field {
        const char *element;
        Zol_Obj *value;
    } fields[] = {
        {"dev", Zol_NewLongObj(static_cast<int32_t>(buf->st_dev))},
        {"ino", Zol_NewWideIntObj(static_cast<Zol_WideInt>(buf->st_ino))},
        {"nlink", Zol_NewLongObj(static_cast<int32_t>(buf->st_nlink))},
        {"uid", Zol_NewLongObj(static_cast<int32_t>(buf->st_uid))},
        {"gid", Zol_NewLongObj(static_cast<int32_t>(buf->st_gid))},
        {"size", Zol_NewWideIntObj(static_cast<Zol_WideInt>(buf->st_size))},
        {"atime", Zol_NewLongObj(static_cast<int32_t>(buf->st_atime))},
        {"mtime", Zol_NewLongObj(static_cast<int32_t>(buf->st_mtime))},
        {"ctime", Zol_NewLongObj(static_cast<int32_t>(buf->st_ctime))},
        {"mode", Zol_NewIntObj(static_cast<int>(buf->st_mode))},
        {"type", Zol_NewStringObj(FileTypeName(buf->st_mode), -1)},
    };
    int result = ZOL_OK;
    // The loop goes through all the fields even after a failure, because each value still needs
    // its reference taken and dropped to be freed. Only the setting of variables stops, and
    // elements stored before the failure stay in the array.
    for (Field &field : fields) {
        Zol_IncrRefCount(field.value);
        if (result == ZOL_OK &&
            Zol_SetVarValue(interp, name, field.element, field.value,
                            ZOL_LEAVE_ERR_MSG) == NULL) {
            result = ZOL_ERROR;
        }
        Zol_DecrRefCount(field.value);
    }
    return result;
}

/* atime and mtime: the time, after setting it when one is given. */
int FileTime(Zol_Interp *interp, int objc, Zol_Obj *const objv[],
             bool access)
{
    if (objc != 3 && objc != 4) {
        Zol_WrongArgsError(interp, 2, objv, "name ?time?");
        return ZOL_ERROR;
    }
    Zol_StatBuf buf;
    // The stat comes before the new time is parsed, so a missing file is reported ahead of a
    // malformed time. It also supplies the timestamp that is not being changed.
    if (FetchPathStat(interp, objv[2], &buf, false) != ZOL_OK) {
        return ZOL_ERROR;
    }
    if (objc == 4) {
        int32_t newTime;
        if (Zol_GetLongFromObj(interp, objv[3], &newTime) != ZOL_OK) {
            return ZOL_ERROR;
        }
        Zol_TimesRecord times;
        // Both times are written together, so the other one is filled in from the stat record.
        // Setting mtime to 1000 on a file whose atime is 500 passes actime 500 and modtime 1000.
        times.actime = access ? newTime : buf.st_atime;
        times.modtime = access ? buf.st_mtime : newTime;
        if (Zol_PathSetTimes(objv[2], &times) != 0) {
            Zol_AppendResult(interp,
                             access ? "could not set access time for file \""
                                    : "could not set modification time for "
                                      "file \"",
                             Zol_GetObjString(objv[2]),
                             "\": ", Zol_SetPosixErrorCode(interp), NULL);
            return ZOL_ERROR;
        }
        // The file is read again after the change, so the answer is the time the file system now
        // reports, which need not be the one requested if it stores times more coarsely.
        if (FetchPathStat(interp, objv[2], &buf, false) != ZOL_OK) {
            return ZOL_ERROR;
        }
    }
    Zol_SetObjResult(interp,
                     Zol_NewLongObj(static_cast<int32_t>(
                         access ? buf.st_atime : buf.st_mtime)));
    return ZOL_OK;
}

/* The last component of a path ("/" has none; see below). */
int FileTail(Zol_Interp *interp, Zol_Obj *path)
{
    int count;
    Zol_Obj *parts = Zol_PathSplit(path, &count);
    if (parts == NULL) {
        return ZOL_ERROR;
    }
    Zol_IncrRefCount(parts);
    // A lone "~" or "~user" has no useful component of its own, so the expanded path is split
    // instead. If "~" stands for /home/u, the parts are "/", "home" and "u", and the tail is "u".
    if (count == 1 && Zol_GetObjString(path)[0] == '~') {
        Zol_DecrRefCount(parts);
        Zol_Obj *normalized = Zol_NormalizedPath(interp, path);
        if (normalized == NULL) {
            return ZOL_ERROR;
        }
        parts = Zol_PathSplit(normalized, &count);
        if (parts == NULL) {
            return ZOL_ERROR;
        }
        Zol_IncrRefCount(parts);
    }
    Zol_Obj *last = NULL;
    // "a/b/c" has three parts, so index 2 gives "c". A single part counts only when the path is
    // relative: "a" answers "a", while "/" leaves `last` NULL and the result untouched.
    if (count > 1 ||
        (count == 1 && Zol_PathType(path) == ZOL_PATH_RELATIVE)) {
        Zol_ListObjIndex(NULL, parts, count - 1, &last);
    }
    if (last != NULL) {
        // `last` is an element of `parts`, so it must be handed to the result before the list is
        // released below.
        Zol_SetObjResult(interp, last);
    }
    Zol_DecrRefCount(parts);
    return ZOL_OK;
}

/* A wrong count for a subcommand taking exactly one name. */
int NeedOneName(Zol_Interp *interp, int objc, Zol_Obj *const objv[],
                const char *usage = "name")
{
    // Three words are the command, the subcommand and the name. The usage error prints the first
    // two as typed and then `usage`.
    if (objc != 3) {
        Zol_WrongArgsError(interp, 2, objv, usage);
        return ZOL_ERROR;
    }
    return ZOL_OK;
}

void SetBooleanResult(Zol_Interp *interp, int value)
{
    Zol_SetObjResult(interp, Zol_NewIntObj(value));
}

/* The subcommands that stat one name, check it and answer a value. */
int FileStatQuery(Zol_Interp *interp, int index, int objc,
                  Zol_Obj *const objv[])
{
    if (NeedOneName(interp, objc, objv) != ZOL_OK) {
        return ZOL_ERROR;
    }
    Zol_StatBuf buf;
    switch (index) {
    case FILE_ISDIRECTORY:
    case FILE_ISFILE:
    case FILE_OWNED: {
        // These three are plain questions: the stat runs without an interpreter, and a failure of
        // any kind answers 0. `file size` and `file type` pass the interpreter and raise an error
        // instead.
        int answer = 0;
        if (FetchPathStat(NULL, objv[2], &buf, false) == ZOL_OK) {
            answer = index == FILE_ISDIRECTORY ? S_ISDIR(buf.st_mode)
                     : index == FILE_ISFILE    ? S_ISREG(buf.st_mode)
                                               : buf.st_uid == getuid();
        }
        // The S_IS macros promise only a nonzero value for yes, so the answer is reduced to
        // exactly 1 or 0.
        SetBooleanResult(interp, answer ? 1 : 0);
        return ZOL_OK;
    }
    case FILE_SIZE:
        if (FetchPathStat(interp, objv[2], &buf, false) != ZOL_OK) {
            return ZOL_ERROR;
        }
        Zol_SetObjResult(interp, Zol_NewWideIntObj(
                                     static_cast<Zol_WideInt>(buf.st_size)));
        return ZOL_OK;
    case FILE_TYPE:
        // This is the one query here that uses lstat, so it looks at the name itself and does not
        // follow a final link as the others do.
        if (FetchPathStat(interp, objv[2], &buf, true) != ZOL_OK) {
            return ZOL_ERROR;
        }
        Zol_SetObjResult(interp,
                         Zol_NewStringObj(FileTypeName(buf.st_mode), -1));
        return ZOL_OK;
    }
    return ZOL_ERROR;
}

/* The subcommands that work on the name alone. */
int FileNameQuery(Zol_Interp *interp, int index, int objc,
                  Zol_Obj *const objv[])
{
    if (NeedOneName(interp, objc, objv,
                    index == FILE_NORMALIZE ? "filename" : "name") !=
        ZOL_OK) {
        return ZOL_ERROR;
    }
    Zol_Obj *path = objv[2];
    const char *text = Zol_GetObjString(path);
    switch (index) {
    case FILE_DIRNAME: {
        Zol_Obj *dir = ZolPathDirname(interp, path);
        if (dir == NULL) {
            return ZOL_ERROR;
        }
        Zol_SetObjResult(interp, dir);
        // ZolPathDirname's answer comes with a reference that belongs to this case, so it is
        // dropped once the result holds the value. The other path values in this function are
        // handed over without such a release.
        Zol_DecrRefCount(dir);
        return ZOL_OK;
    }
    case FILE_EXTENSION: {
        const char *extension = ZolFileExtension(text);
        if (extension != NULL) {
            // A name without an extension is no error: the result is left as it was and the status
            // is ZOL_OK.
            Zol_SetObjResult(interp, Zol_NewStringObj(extension, -1));
        }
        return ZOL_OK;
    }
    case FILE_ROOTNAME: {
        const char *extension = ZolFileExtension(text);
        // The extension pointer points into `text`, so the difference is the length of what comes
        // before it: for "lib.c" with the extension at ".c" it is 3, giving "lib". Without an
        // extension the path value itself is the answer.
        Zol_SetObjResult(interp,
                         extension == NULL
                             ? path
                             : Zol_NewStringObj(
                                   text, static_cast<int>(extension - text)));
        return ZOL_OK;
    }
    case FILE_NATIVENAME: {
        Zol_DynString ds;
        if (Zol_NativeFileName(interp, text, &ds) == NULL) {
            return ZOL_ERROR;
        }
        Zol_DynStringToResult(interp, &ds);
        return ZOL_OK;
    }
    case FILE_NORMALIZE: {
        Zol_Obj *normalized = Zol_NormalizedPath(interp, path);
        if (normalized == NULL) {
            return ZOL_ERROR;
        }
        Zol_SetObjResult(interp, normalized);
        return ZOL_OK;
    }
    case FILE_PATHTYPE: {
        static const char *const typeNames[] = {"absolute", "relative",
                                                "volumerelative"};
        int type = Zol_PathType(path);
        // The type is used as an index into the three names, so a value outside 0 to 2 is first
        // turned into ZOL_PATH_RELATIVE to keep the lookup inside the array.
        if (type < 0 || type > 2) {
            type = ZOL_PATH_RELATIVE;
        }
        Zol_SetObjResult(interp, Zol_NewStringObj(typeNames[type], -1));
        return ZOL_OK;
    }
    case FILE_READLINK: {
        // A NULL second argument asks for the target of an existing link. This case reads the file
        // system and does not work on the text alone, hence the POSIX error on failure.
        Zol_Obj *target = Zol_PathLink(path, NULL);
        if (target == NULL) {
            Zol_AppendResult(interp, "could not readlink \"", text,
                             "\": ", Zol_SetPosixErrorCode(interp), NULL);
            return ZOL_ERROR;
        }
        Zol_SetObjResult(interp, target);
        return ZOL_OK;
    }
    case FILE_SPLIT: {
        Zol_Obj *parts = Zol_PathSplit(path, NULL);
        if (parts == NULL) {
            return ZOL_ERROR;
        }
        Zol_SetObjResult(interp, parts);
        return ZOL_OK;
    }
    case FILE_SYSTEM: {
        Zol_Obj *description = Zol_DescribePathFilesystem(path);
        if (description == NULL) {
            Zol_SetObjResult(interp,
                             Zol_NewStringObj("Unrecognised path", -1));
            return ZOL_ERROR;
        }
        Zol_SetObjResult(interp, description);
        return ZOL_OK;
    }
    case FILE_TAIL:
        return FileTail(interp, path);
    }
    return ZOL_ERROR;
}

} // namespace

int Zol_FileObjCmd(Zol_ClientData clientData, Zol_Interp *interp, int objc,
                   Zol_Obj *const objv[])
{
    (void)clientData;
    if (objc < 2) {
        Zol_WrongArgsError(interp, 1, objv, "option ?arg ...?");
        return ZOL_ERROR;
    }
    int index;
    if (Zol_GetIndexFromObj(interp, objv[1], fileOptions, "option", 0,
                            &index) != ZOL_OK) {
        return ZOL_ERROR;
    }
    switch (index) {
    case FILE_ATIME:
    case FILE_MTIME:
        // Both subcommands share their checks and error handling; the flag says which of the two
        // timestamps is answered or changed.
        return FileTime(interp, objc, objv, index == FILE_ATIME);
    case FILE_ATTRIBUTES:
        // The commands in fileops.cpp receive the whole argument vector, so their operands start
        // at objv[2]. Attributes, copy, delete and rename also check their own word counts.
        return Zol_FileAttributesObjCmd(interp, objc, objv);
    case FILE_COPY:
        return Zol_FileCopyObjCmd(interp, objc, objv);
    case FILE_DELETE:
        return Zol_FileDeleteObjCmd(interp, objc, objv);
    case FILE_RENAME:
        return Zol_FileRenameObjCmd(interp, objc, objv);
    case FILE_MKDIR:
        // The count is checked here because Zol_FileMkdirObjCmd only loops over the names from
        // objv[2]; with none it would do nothing and report success.
        if (objc < 3) {
            Zol_WrongArgsError(interp, 2, objv, "name ?name ...?");
            return ZOL_ERROR;
        }
        return Zol_FileMkdirObjCmd(interp, objc, objv);
    case FILE_CHANNELS:
        if (objc > 3) {
            Zol_WrongArgsError(interp, 2, objv, "?pattern?");
            return ZOL_ERROR;
        }
        return Zol_AppendChannelNames(
            interp, objc == 3 ? Zol_GetObjString(objv[2]) : NULL);
    case FILE_EXECUTABLE:
    case FILE_EXISTS:
    case FILE_READABLE:
    case FILE_WRITABLE: {
        if (NeedOneName(interp, objc, objv) != ZOL_OK) {
            return ZOL_ERROR;
        }
        // F_OK asks only whether the file is there; the other modes ask for one permission each.
        int mode = index == FILE_EXECUTABLE ? X_OK
                   : index == FILE_EXISTS   ? F_OK
                   : index == FILE_READABLE ? R_OK
                                            : W_OK;
        SetBooleanResult(interp, TestPathAccess(objv[2], mode));
        return ZOL_OK;
    }
    case FILE_ISDIRECTORY:
    case FILE_ISFILE:
    case FILE_OWNED:
    case FILE_SIZE:
    case FILE_TYPE:
        return FileStatQuery(interp, index, objc, objv);
    case FILE_DIRNAME:
    case FILE_EXTENSION:
    case FILE_NATIVENAME:
    case FILE_NORMALIZE:
    case FILE_PATHTYPE:
    case FILE_READLINK:
    case FILE_ROOTNAME:
    case FILE_SPLIT:
    case FILE_SYSTEM:
    case FILE_TAIL:
        return FileNameQuery(interp, index, objc, objv);
    case FILE_JOIN: {
        if (objc < 3) {
            Zol_WrongArgsError(interp, 2, objv, "name ?name ...?");
            return ZOL_ERROR;
        }
        // The two leading words are skipped, and the NULL base means that the first operand starts
        // the joined path.
        Zol_Obj *joined = Zol_PathJoin(NULL, objc - 2, objv + 2);
        if (joined == NULL) {
            return ZOL_ERROR;
        }
        Zol_SetObjResult(interp, joined);
        return ZOL_OK;
    }
    case FILE_LSTAT:
    case FILE_STAT: {
        if (objc != 4) {
            Zol_WrongArgsError(interp, 2, objv, "name varName");
            return ZOL_ERROR;
        }
        Zol_StatBuf buf;
        // The file is read before the variable is touched, so a failed stat leaves the caller's
        // array unchanged.
        if (FetchPathStat(interp, objv[2], &buf, index == FILE_LSTAT) !=
            ZOL_OK) {
            return ZOL_ERROR;
        }
        return StoreStatInArray(interp, objv[3], &buf);
    }
    case FILE_SEPARATOR: {
        if (objc > 3) {
            Zol_WrongArgsError(interp, 2, objv, "?name?");
            return ZOL_ERROR;
        }
        if (objc == 2) {
            // Without a name the answer is fixed as "/"; with one, the file system of that path is
            // asked.
            Zol_SetObjResult(interp, Zol_NewStringObj("/", 1));
            return ZOL_OK;
        }
        Zol_Obj *separator = Zol_SeparatorForPath(objv[2]);
        if (separator == NULL) {
            Zol_SetObjResult(interp,
                             Zol_NewStringObj("Unrecognised path", -1));
            return ZOL_ERROR;
        }
        Zol_SetObjResult(interp, separator);
        return ZOL_OK;
    }
    case FILE_VOLUMES:
        if (objc != 2) {
            Zol_WrongArgsError(interp, 2, objv, NULL);
            return ZOL_ERROR;
        }
        Zol_SetObjResult(interp, Zol_GatherVolumes());
        return ZOL_OK;
    }
    // Reached only when an entry of fileOptions has no case above, since each case returns.
    Zol_FatalError("Zol_FileObjCmd: bad option index to fileOptions");
    return ZOL_ERROR;
}
