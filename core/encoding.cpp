/*
 * encoding.cpp --
 *
 *	Character encodings.  Text inside the interpreter is UTF-8; whatever
 *	crosses into or out of it (file names, the environment, command
 *	lines, channel data) goes through a Zol_Encoding.  This file keeps
 *	the process-wide registry of encodings by name with their reference
 *	counts, the built-in "identity", "utf-8" and "unicode" encodings, the
 *	conversions into dynamic strings and into caller buffers, the system
 *	encoding, the search for encoding files along the library path, and
 *	the executable's path recorded at start-up.
 */

#include "core/encoding.h"

#include <climits>
#include <cstring>

#include "core/memory.h"
#include "core/obj.h"
#include "core/utf.h"
#include "io/init.h"
#include "platform/encfiles.h"
#include "platform/platform.h"

/* Name -> Zol_Encoding. */
static Zol_HashTable registry;
static int registryReady = 0;

/* "identity", held once. */
static Zol_Encoding *defaultEncoding = NULL;
/* The encoding of NULL arguments, held once. */
static Zol_Encoding *systemEncoding = NULL;

static char *encodingDir = NULL;
/* Set once the library path and the system encoding have been chosen. */
static int encodingsSetUp = 0;
static char *executableName = NULL;

static char *CopyText(const char *text, int length)
{
    char *copy = static_cast<char *>(
        Zol_AllocMemory(ZolCheckedAdd(length, 1)));
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

static int TextLength(const char *text)
{
    size_t length = std::strlen(text);
    if (length > INT_MAX) {
        ZolPanic("unable to alloc %zu bytes", length);
    }
    return static_cast<int>(length);
}

/*
 * ------------------------------------------------------------------------
 * The built-in conversion procedures.
 * ------------------------------------------------------------------------
 */

/* Bytes of text before its NUL. */
static size_t ByteLength(const char *text)
{
    return std::strlen(text);
}

/* Bytes of 16-bit text before its first 0 unit. */
static size_t UnicodeByteLength(const char *text)
{
    size_t length = 0;
    while (text[length] != '\0' || text[length + 1] != '\0') {
        length += 2;
    }
    return length;
}

/* Copies bytes as they are, keeping two bytes of the room free. */
static int IdentityCopyProc(Zol_ClientData, const char *src, int srcLen,
                            int, Zol_EncodingState *, char *dst, int dstLen,
                            int *srcReadPtr, int *dstWrotePtr,
                            int *dstCharsPtr)
{
    int result = 0;
    int room = dstLen < 2 ? 0 : dstLen - 2;
    if (srcLen < 0) {
        srcLen = 0;
    }
    int count = srcLen;
    if (count > room) {
        count = room;
        result = ZOL_CONVERT_NOSPACE;
    }
    std::memcpy(dst, src, count);
    *srcReadPtr = count;
    *dstWrotePtr = count;
    *dstCharsPtr = count;
    return result;
}

/*
 * Both directions of "utf-8": each character is decoded and encoded
 * again, so that the external form of U+0000 is C0 80 either way and
 * external bytes that are not UTF-8 arrive as characters of the same
 * value.  Every decode is bounded by the source length: the source need
 * not be NUL-terminated.
 */
static int UtfToUtfProc(Zol_ClientData, const char *src, int srcLen,
                        int flags, Zol_EncodingState *, char *dst, int dstLen,
                        int *srcReadPtr, int *dstWrotePtr, int *dstCharsPtr)
{
    int result = 0;
    int read = 0;
    int wrote = 0;
    int chars = 0;
    while (read < srcLen) {
        /* A run of ASCII characters but NUL comes out as it went in; it is
         * copied at once, within the same room as one at a time. */
        int run = srcLen - read;
        int room = dstLen - wrote - ZOL_UTF_MAX + 1;
        if (room < run) {
            run = room;
        }
        int plain = 0;
        while (plain < run) {
            unsigned char c = static_cast<unsigned char>(src[read + plain]);
            if (c == 0 || c >= 0x80) {
                break;
            }
            plain++;
        }
        if (plain > 0) {
            std::memcpy(dst + wrote, src + read, static_cast<size_t>(plain));
            read += plain;
            wrote += plain;
            chars += plain;
            continue;
        }
        int left = srcLen - read;
        if (!(flags & ZOL_ENCODING_END) &&
            !Zol_UtfCharComplete(src + read, left)) {
            result = ZOL_CONVERT_MULTIBYTE;
            break;
        }
        if (dstLen - wrote < ZOL_UTF_MAX) {
            result = ZOL_CONVERT_NOSPACE;
            break;
        }
        Zol_UniChar ch;
        read += ZolDecodeUtf8CharBounded(src + read, left, &ch);
        wrote += Zol_EncodeUtf8Char(ch, dst + wrote);
        chars++;
    }
    *srcReadPtr = read;
    *dstWrotePtr = wrote;
    *dstCharsPtr = chars;
    return result;
}

/* 16-bit units in the machine's byte order to UTF-8.  An odd last byte
 * is left unread. */
static int UnicodeToUtfProc(Zol_ClientData, const char *src, int srcLen,
                            int, Zol_EncodingState *, char *dst, int dstLen,
                            int *srcReadPtr, int *dstWrotePtr,
                            int *dstCharsPtr)
{
    int result = 0;
    int read = 0;
    int wrote = 0;
    int chars = 0;
    int whole = srcLen & ~1;
    while (read < whole) {
        if (dstLen - wrote < ZOL_UTF_MAX) {
            result = ZOL_CONVERT_NOSPACE;
            break;
        }
        Zol_UniChar unit;
        std::memcpy(&unit, src + read, sizeof(unit));
        read += 2;
        wrote += Zol_EncodeUtf8Char(unit, dst + wrote);
        chars++;
    }
    if (result == 0 && read < srcLen) {
        result = ZOL_CONVERT_MULTIBYTE;
    }
    *srcReadPtr = read;
    *dstWrotePtr = wrote;
    *dstCharsPtr = chars;
    return result;
}

/* UTF-8 to 16-bit units in the machine's byte order. */
static int UtfToUnicodeProc(Zol_ClientData, const char *src, int srcLen,
                            int flags, Zol_EncodingState *, char *dst,
                            int dstLen, int *srcReadPtr, int *dstWrotePtr,
                            int *dstCharsPtr)
{
    int result = 0;
    int read = 0;
    int wrote = 0;
    int chars = 0;
    while (read < srcLen) {
        int left = srcLen - read;
        if (!(flags & ZOL_ENCODING_END) &&
            !Zol_UtfCharComplete(src + read, left)) {
            result = ZOL_CONVERT_MULTIBYTE;
            break;
        }
        if (dstLen - wrote < 2) {
            result = ZOL_CONVERT_NOSPACE;
            break;
        }
        Zol_UniChar unit;
        read += ZolDecodeUtf8CharBounded(src + read, left, &unit);
        std::memcpy(dst + wrote, &unit, sizeof(unit));
        wrote += 2;
        chars++;
    }
    *srcReadPtr = read;
    *dstWrotePtr = wrote;
    *dstCharsPtr = chars;
    return result;
}

/*
 * ------------------------------------------------------------------------
 * The registry.
 * ------------------------------------------------------------------------
 */

static Zol_Encoding *NewEncodingRecord(const Zol_EncodingType *type)
{
    Zol_Encoding *encoding =
        static_cast<Zol_Encoding *>(Zol_AllocMemory(sizeof(Zol_Encoding)));
    encoding->name = CopyText(type->name, TextLength(type->name));
    encoding->toUtf = type->toUtf;
    encoding->fromUtf = type->fromUtf;
    encoding->release = type->release;
    encoding->nullBytes = type->nullBytes;
    encoding->context = type->context;
    encoding->measure = type->nullBytes == 1 ? ByteLength : UnicodeByteLength;
    encoding->refCount = 1;
    encoding->entry = NULL;
    encoding->clearing = 0;
    return encoding;
}

static void FreeEncodingRecord(Zol_Encoding *encoding)
{
    Zol_FreeMemory(encoding->name);
    Zol_FreeMemory(encoding);
}

Zol_Encoding *Zol_RegisterEncoding(const Zol_EncodingType *type)
{
    Zol_Encoding *encoding = NewEncodingRecord(type);
    if (!registryReady) {
        /* Registered while the registry is being taken down: the record
         * lives on its references alone. */
        return encoding;
    }
    int isNew;
    Zol_HashEntry *entry = Zol_CreateHashEntry(&registry, type->name, &isNew);
    if (!isNew) {
        /* The older registration lives on while it is held, but new
         * requests get this one. */
        Zol_Encoding *older =
            static_cast<Zol_Encoding *>(Zol_GetHashValue(entry));
        older->entry = NULL;
    }
    Zol_SetHashValue(entry, encoding);
    encoding->entry = entry;
    return encoding;
}

/* Drops one reference; the last one frees the encoding. */
static void DropEncodingReference(Zol_Encoding *encoding)
{
    encoding->refCount--;
    if (encoding->refCount > 0 || encoding->clearing) {
        return;
    }
    if (encoding->release != NULL) {
        encoding->release(encoding->context);
    }
    if (encoding->entry != NULL) {
        Zol_DeleteHashEntry(encoding->entry);
    }
    FreeEncodingRecord(encoding);
}

void Zol_ReleaseEncoding(Zol_Encoding *encoding)
{
    if (encoding != NULL) {
        DropEncodingReference(encoding);
    }
}

static Zol_Encoding *ReadEncodingFile(Zol_Interp *interp, const char *name);

Zol_Encoding *Zol_AcquireEncoding(Zol_Interp *interp, const char *name)
{
    if (name == NULL) {
        if (systemEncoding != NULL) {
            systemEncoding->refCount++;
        }
        return systemEncoding;
    }
    if (!registryReady) {
        /* Before start-up or while the registry is taken down at exit
         * nothing can be found or loaded. */
        if (interp != NULL) {
            Zol_AppendResult(interp, "unknown encoding \"", name, "\"", NULL);
        }
        return NULL;
    }
    Zol_HashEntry *entry = Zol_FindHashEntry(&registry, name);
    if (entry != NULL) {
        Zol_Encoding *encoding =
            static_cast<Zol_Encoding *>(Zol_GetHashValue(entry));
        encoding->refCount++;
        return encoding;
    }
    return ReadEncodingFile(interp, name);
}

const char *Zol_NameOfEncoding(Zol_Encoding *encoding)
{
    if (encoding == NULL) {
        encoding = systemEncoding;
    }
    return encoding != NULL ? encoding->name : NULL;
}

int Zol_SelectSystemEncoding(Zol_Interp *interp, const char *name)
{
    Zol_Encoding *encoding;
    if (name == NULL) {
        encoding = defaultEncoding;
        if (encoding == NULL) {
            return ZOL_ERROR;
        }
        encoding->refCount++;
    } else {
        encoding = Zol_AcquireEncoding(interp, name);
        if (encoding == NULL) {
            return ZOL_ERROR;
        }
    }
    Zol_Encoding *old = systemEncoding;
    systemEncoding = encoding;
    Zol_ReleaseEncoding(old);
    return ZOL_OK;
}

void ZolInitEncodingRegistry(void)
{
    Zol_InitHashTable(&registry, ZOL_STRING_KEYS);
    registryReady = 1;

    Zol_EncodingType type;
    type.name = "identity";
    type.toUtf = IdentityCopyProc;
    type.fromUtf = IdentityCopyProc;
    type.release = NULL;
    type.context = NULL;
    type.nullBytes = 1;
    defaultEncoding = Zol_RegisterEncoding(&type);

    type.name = "utf-8";
    type.toUtf = UtfToUtfProc;
    type.fromUtf = UtfToUtfProc;
    (void)Zol_RegisterEncoding(&type);

    type.name = "unicode";
    type.toUtf = UnicodeToUtfProc;
    type.fromUtf = UtfToUnicodeProc;
    type.nullBytes = 2;
    (void)Zol_RegisterEncoding(&type);

    systemEncoding = Zol_AcquireEncoding(NULL, "identity");
}

/*
 * Frees every registered encoding, whatever its count.  Release
 * procedures may release other encodings (an escape encoding lets go of
 * the table encodings it loaded), so the walk first marks every record:
 * such releases then only count down, and each record is released and
 * freed exactly once, in whatever order the registry gives them.
 */
void ZolClearEncodingRegistry(void)
{
    encodingsSetUp = 0;
    if (!registryReady) {
        return;
    }
    int count = registry.entryCount;
    Zol_Encoding **records = static_cast<Zol_Encoding **>(Zol_AllocMemory(
        ZolCheckedMul(count > 0 ? count : 1,
                      static_cast<int>(sizeof(Zol_Encoding *)))));
    int n = 0;
    Zol_HashSearch search;
    for (Zol_HashEntry *entry = Zol_FirstHashEntry(&registry, &search);
         entry != NULL; entry = Zol_NextHashEntry(&search)) {
        Zol_Encoding *encoding =
            static_cast<Zol_Encoding *>(Zol_GetHashValue(entry));
        encoding->clearing = 1;
        encoding->entry = NULL;
        records[n++] = encoding;
    }
    Zol_DeleteHashTable(&registry);
    registryReady = 0;
    defaultEncoding = NULL;
    systemEncoding = NULL;

    for (int i = 0; i < n; i++) {
        if (records[i]->release != NULL) {
            records[i]->release(records[i]->context);
        }
    }
    for (int i = 0; i < n; i++) {
        FreeEncodingRecord(records[i]);
    }
    Zol_FreeMemory(records);
}

/*
 * ------------------------------------------------------------------------
 * Encoding files along the library path.
 * ------------------------------------------------------------------------
 */

/*
 * The directories of the library path.  The path value is held for the
 * caller, who releases it with ReleaseLibraryPath when done with them, so
 * that they stay valid even if a new library path is stored meanwhile.
 */
static Zol_Obj *HoldLibraryDirectories(int *countPtr, Zol_Obj ***directoriesPtr)
{
    Zol_Obj *path = ZolFetchLibraryPath();
    *countPtr = 0;
    if (path == NULL) {
        return NULL;
    }
    Zol_IncrRefCount(path);
    if (Zol_ListObjGetElements(NULL, path, countPtr, directoriesPtr) !=
        ZOL_OK) {
        *countPtr = 0;
    }
    return path;
}

static void ReleaseLibraryPath(Zol_Obj *path)
{
    if (path != NULL) {
        Zol_DecrRefCount(path);
    }
}

/* Appends `directory`/encoding to the dynamic string.  An empty directory
 * is the current one. */
static void AppendEncodingDirectory(Zol_DynString *ds, const char *directory,
                                    int length)
{
    Zol_DynStringAppend(ds, directory, length);
    if (length > 0 && directory[length - 1] != '/') {
        Zol_DynStringAppend(ds, "/", 1);
    }
    Zol_DynStringAppend(ds, "encoding", 8);
}

/*
 * Finds the file of the encoding `name` in the "encoding" directory of the
 * first library directory that has one, and loads it.  The result is the
 * registered encoding with its one reference, or NULL with a message.
 */
static Zol_Encoding *ReadEncodingFile(Zol_Interp *interp, const char *name)
{
    int count;
    Zol_Obj **directories;
    Zol_Obj *libraryPath = HoldLibraryDirectories(&count, &directories);
    for (int i = 0; i < count; i++) {
        int length;
        const char *directory = Zol_GetStringFromObj(directories[i], &length);
        Zol_DynString path;
        Zol_DynStringInit(&path);
        AppendEncodingDirectory(&path, directory, length);
        Zol_DynStringAppend(&path, "/", 1);
        Zol_DynStringAppend(&path, name, -1);
        Zol_DynStringAppend(&path, ".enc", 4);
        int opened = 0;
        Zol_Encoding *encoding = NULL;
        if (ZolpIsReadableFile(path.text)) {
            encoding = ZolLoadEncodingFile(interp, name, path.text, &opened);
        }
        Zol_DynStringFree(&path);
        if (opened || encoding != NULL) {
            ReleaseLibraryPath(libraryPath);
            return encoding;
        }
    }
    ReleaseLibraryPath(libraryPath);
    if (interp != NULL) {
        Zol_AppendResult(interp, "unknown encoding \"", name, "\"", NULL);
    }
    return NULL;
}

namespace {
struct NameCollector {
    Zol_HashTable *names;
};
}

/* Keeps the base name of a file whose name ends in ".enc". */
static void CollectEncodingFile(Zol_ClientData clientData, const char *file)
{
    size_t length = std::strlen(file);
    /* A pattern "*.enc" leaves out hidden names. */
    if (file[0] == '.' || length < 4 ||
        std::strcmp(file + length - 4, ".enc") != 0) {
        return;
    }
    NameCollector *collector = static_cast<NameCollector *>(clientData);
    char *base = CopyText(file, static_cast<int>(length - 4));
    int isNew;
    (void)Zol_CreateHashEntry(collector->names, base, &isNew);
    Zol_FreeMemory(base);
}

void Zol_ListEncodingNames(Zol_Interp *interp)
{
    Zol_HashTable names;
    Zol_InitHashTable(&names, ZOL_STRING_KEYS);
    int isNew;
    if (registryReady) {
        Zol_HashSearch search;
        for (Zol_HashEntry *entry = Zol_FirstHashEntry(&registry, &search);
             entry != NULL; entry = Zol_NextHashEntry(&search)) {
            (void)Zol_CreateHashEntry(
                &names, Zol_GetHashKey(&registry, entry), &isNew);
        }
    }
    NameCollector collector = {&names};
    int count;
    Zol_Obj **directories;
    Zol_Obj *libraryPath = HoldLibraryDirectories(&count, &directories);
    for (int i = 0; i < count; i++) {
        int length;
        const char *directory = Zol_GetStringFromObj(directories[i], &length);
        Zol_DynString path;
        Zol_DynStringInit(&path);
        AppendEncodingDirectory(&path, directory, length);
        /* A directory that cannot be read adds nothing. */
        (void)ZolpListDirectory(path.text, CollectEncodingFile, &collector);
        Zol_DynStringFree(&path);
    }
    ReleaseLibraryPath(libraryPath);

    Zol_DynString list;
    Zol_DynStringInit(&list);
    Zol_HashSearch search;
    for (Zol_HashEntry *entry = Zol_FirstHashEntry(&names, &search);
         entry != NULL; entry = Zol_NextHashEntry(&search)) {
        Zol_DynStringAppendElement(
            &list, static_cast<const char *>(Zol_GetHashKey(&names, entry)));
    }
    Zol_DeleteHashTable(&names);
    if (interp != NULL) {
        Zol_DynStringToResult(interp, &list);
    }
    Zol_DynStringFree(&list);
}

const char *Zol_GetEncodingDir(void)
{
    return encodingDir;
}

void Zol_SetEncodingDir(const char *path)
{
    char *copy = path != NULL ? CopyText(path, TextLength(path)) : NULL;
    Zol_FreeMemory(encodingDir);
    encodingDir = copy;
}

/*
 * ------------------------------------------------------------------------
 * Conversion.
 * ------------------------------------------------------------------------
 */

/*
 * Runs a conversion procedure over the whole source into the dynamic
 * string after its first *writtenPtr bytes, growing the string each time
 * the destination fills (199 bytes of room at first, then lengths of
 * 399, 799, ...).  Leaves the string's length at the bytes written;
 * *readPtr gets the source bytes consumed.  Answers the last result.
 */
static int ConvertIntoDynString(Zol_EncodingConvertProc *proc,
                                Zol_ClientData context, const char *src,
                                int srcLen, int flags,
                                Zol_EncodingState *statePtr,
                                Zol_DynString *ds, int *writtenPtr,
                                int *readPtr)
{
    int written = *writtenPtr;
    int consumed = 0;
    int room = ds->capacity - 1 - written;
    int result;
    for (;;) {
        int read = 0;
        int wrote = 0;
        int chars = 0;
        result = proc(context, src + consumed, srcLen - consumed, flags,
                      statePtr, ds->text + written, room, &read, &wrote,
                      &chars);
        consumed += read;
        written += wrote;
        if (result != ZOL_CONVERT_NOSPACE) {
            break;
        }
        flags &= ~ZOL_ENCODING_START;
        if (ds->length == 0) {
            Zol_DynStringSetLength(ds, room);
        }
        /* The text so far must lie within the length when it grows, or
         * the move to a larger block would leave part of it behind. */
        if (ds->length < written) {
            Zol_DynStringSetLength(ds, written);
        }
        Zol_DynStringSetLength(
            ds, ZolCheckedAdd(ZolCheckedMul(ds->length, 2), 1));
        room = ds->length - written - 1;
    }
    Zol_DynStringSetLength(ds, written);
    *writtenPtr = written;
    *readPtr = consumed;
    return result;
}

/*
 * Appends bytes as the characters U+0000 to U+00FF of the same values:
 * what external bytes that cannot be decoded, and UTF-8 bytes that do
 * not form a character, stand for.
 */
static void AppendBytesAsChars(Zol_DynString *ds, const char *bytes,
                               int count)
{
    char buffer[ZOL_UTF_MAX];
    for (int i = 0; i < count; i++) {
        int n = Zol_EncodeUtf8Char(static_cast<unsigned char>(bytes[i]),
                                   buffer);
        Zol_DynStringAppend(ds, buffer, n);
    }
}

char *Zol_ConvertFromEncoding(Zol_Encoding *encoding, const char *src,
                              int srcLen, Zol_DynString *ds)
{
    Zol_DynStringInit(ds);
    if (encoding == NULL) {
        encoding = systemEncoding;
    }
    if (src == NULL) {
        src = "";
        srcLen = 0;
    } else if (srcLen < 0) {
        size_t length = encoding->measure(src);
        if (length > INT_MAX) {
            ZolPanic("unable to alloc %zu bytes", length);
        }
        srcLen = static_cast<int>(length);
    }
    Zol_EncodingState state = 0;
    int written = 0;
    int read = 0;
    int result = ConvertIntoDynString(
        encoding->toUtf, encoding->context, src, srcLen,
        ZOL_ENCODING_START | ZOL_ENCODING_END, &state, ds, &written, &read);
    if (result == ZOL_CONVERT_MULTIBYTE && read < srcLen) {
        /* A character cut off at the end of the text: its bytes are kept
         * as characters of their own values rather than dropped. */
        AppendBytesAsChars(ds, src + read, srcLen - read);
    }
    return ds->text;
}

char *Zol_ConvertToEncoding(Zol_Encoding *encoding, const char *src,
                            int srcLen, Zol_DynString *ds)
{
    Zol_DynStringInit(ds);
    if (encoding == NULL) {
        encoding = systemEncoding;
    }
    if (src == NULL) {
        src = "";
        srcLen = 0;
    } else if (srcLen < 0) {
        srcLen = TextLength(src);
    }
    Zol_EncodingState state = 0;
    int written = 0;
    int read = 0;
    int result = ConvertIntoDynString(
        encoding->fromUtf, encoding->context, src, srcLen,
        ZOL_ENCODING_START | ZOL_ENCODING_END, &state, ds, &written, &read);
    if (result == ZOL_CONVERT_MULTIBYTE && read < srcLen) {
        /* Bytes that do not form a whole character are read as the
         * characters of their own values, and those are converted (each
         * as the encoding writes it, or as its fallback). */
        Zol_DynString chars;
        Zol_DynStringInit(&chars);
        AppendBytesAsChars(&chars, src + read, srcLen - read);
        (void)ConvertIntoDynString(encoding->fromUtf, encoding->context,
                                   chars.text, chars.length, ZOL_ENCODING_END,
                                   &state, ds, &written, &read);
        Zol_DynStringFree(&chars);
    }
    if (encoding->nullBytes == 2) {
        /* The dynamic string's own NUL is the first zero byte. */
        int length = ds->length;
        Zol_DynStringSetLength(ds, ZolCheckedAdd(length, 1));
        Zol_DynStringSetLength(ds, length);
    }
    return ds->text;
}

/*
 * Runs one conversion procedure into a caller's buffer of `room` bytes.
 * Without a state the whole text is one conversion (start and end flags);
 * the counts the caller does not ask for go to scratch words.  The bytes
 * written are left in `*wrotePtr`.
 */
static int ConvertIntoBuffer(Zol_Encoding *encoding,
                             Zol_EncodingConvertProc *proc, const char *src,
                             int srcLen, int flags,
                             Zol_EncodingState *statePtr, char *dst, int room,
                             int *srcReadPtr, int *wrotePtr, int *dstCharsPtr)
{
    Zol_EncodingState state;
    if (statePtr == NULL) {
        flags |= ZOL_ENCODING_START | ZOL_ENCODING_END;
        state = 0;
        statePtr = &state;
    }
    int read, chars;
    if (srcReadPtr == NULL) {
        srcReadPtr = &read;
    }
    if (dstCharsPtr == NULL) {
        dstCharsPtr = &chars;
    }
    return proc(encoding->context, src, srcLen, flags, statePtr, dst, room,
                srcReadPtr, wrotePtr, dstCharsPtr);
}

int Zol_ConvertFromEncodingBuf(Zol_Interp *, Zol_Encoding *encoding,
                               const char *src, int srcLen, int flags,
                               Zol_EncodingState *statePtr, char *dst,
                               int dstLen, int *srcReadPtr, int *dstWrotePtr,
                               int *dstCharsPtr)
{
    if (encoding == NULL) {
        encoding = systemEncoding;
    }
    if (src == NULL) {
        src = "";
        srcLen = 0;
    } else if (srcLen < 0) {
        size_t length = encoding->measure(src);
        if (length > INT_MAX) {
            ZolPanic("unable to alloc %zu bytes", length);
        }
        srcLen = static_cast<int>(length);
    }
    /* One byte is kept for the NUL after the output. */
    int room = dstLen > 0 ? dstLen - 1 : 0;
    int wrote;
    int result = ConvertIntoBuffer(encoding, encoding->toUtf, src, srcLen,
                                   flags, statePtr, dst, room, srcReadPtr,
                                   &wrote, dstCharsPtr);
    if (dstWrotePtr != NULL) {
        *dstWrotePtr = wrote;
    }
    if (dstLen > 0) {
        dst[wrote] = '\0';
    }
    return result;
}

int Zol_ConvertToEncodingBuf(Zol_Interp *, Zol_Encoding *encoding,
                             const char *src, int srcLen, int flags,
                             Zol_EncodingState *statePtr, char *dst,
                             int dstLen, int *srcReadPtr, int *dstWrotePtr,
                             int *dstCharsPtr)
{
    if (encoding == NULL) {
        encoding = systemEncoding;
    }
    if (src == NULL) {
        src = "";
        srcLen = 0;
    } else if (srcLen < 0) {
        srcLen = TextLength(src);
    }
    /* Room is kept for the external terminator after the output. */
    int room = dstLen - encoding->nullBytes;
    if (room < 0) {
        room = 0;
    }
    int wrote;
    int result = ConvertIntoBuffer(encoding, encoding->fromUtf, src, srcLen,
                                   flags, statePtr, dst, room, srcReadPtr,
                                   &wrote, dstCharsPtr);
    if (dstWrotePtr != NULL) {
        *dstWrotePtr = wrote;
    }
    for (int i = 0; i < encoding->nullBytes && wrote + i < dstLen; i++) {
        dst[wrote + i] = '\0';
    }
    return result;
}

/*
 * ------------------------------------------------------------------------
 * Start-up: the executable's path, the library path and the system
 * encoding.
 * ------------------------------------------------------------------------
 */

/*
 * Once per process: builds the library path, then chooses the system
 * encoding.  The library path text is held in external form across the
 * choice and read back with the encoding chosen.
 */
static void SetUpEncodingsOnce(const char *executablePath)
{
    if (encodingsSetUp) {
        return;
    }
    ZolpLockGlobalState();
    if (!encodingsSetUp) {
        encodingsSetUp = 1;
        ZolpInitLibraryPath(executablePath);
        int length;
        const char *text =
            Zol_GetStringFromObj(ZolFetchLibraryPath(), &length);
        Zol_DynString external;
        Zol_ConvertToEncoding(NULL, text, length, &external);
        ZolpChooseSystemEncoding();
        Zol_DynString internal;
        Zol_ConvertFromEncoding(NULL, external.text, external.length,
                                &internal);
        ZolStoreLibraryPath(Zol_NewStringObj(internal.text, internal.length));
        Zol_DynStringFree(&internal);
        Zol_DynStringFree(&external);
    }
    ZolpUnlockGlobalState();
}

void Zol_RecordExecutableName(const char *argv0)
{
    ZolInitSubsystems();
    if (argv0 == NULL) {
        SetUpEncodingsOnce(NULL);
        return;
    }
    ZolForgetExecutableName();
    const char *found = ZolpLocateExecutable(argv0);
    if (found == NULL) {
        SetUpEncodingsOnce(NULL);
        return;
    }
    /* Kept in external form while the system encoding is chosen, then
     * read back with the chosen encoding. */
    Zol_DynString external;
    Zol_ConvertToEncoding(NULL, found, -1, &external);
    SetUpEncodingsOnce(external.text);
    Zol_DynString internal;
    Zol_ConvertFromEncoding(NULL, external.text, external.length, &internal);
    executableName = CopyText(internal.text, internal.length);
    Zol_DynStringFree(&internal);
    Zol_DynStringFree(&external);
}

const char *ZolGetKeptExecutableName(void)
{
    return executableName;
}

void ZolForgetExecutableName(void)
{
    Zol_FreeMemory(executableName);
    executableName = NULL;
}
