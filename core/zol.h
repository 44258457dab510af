/*
 * zol.h --
 *
 *	The public interface of the Zol interpreter: the records and
 *	procedures that the shell, the built-in commands and loadable
 *	extensions share.  Everything here is plain C-compatible data and
 *	`extern "C"` functions, so that a module loaded at run time can use
 *	it through the public function tables.
 *
 *	Sizes, counts and "long" values are 32-bit throughout, whatever the
 *	host's C `long` is.
 */

#ifndef ZOL_H
#define ZOL_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <utime.h>

#ifdef __cplusplus
#define ZOL_EXTERN extern "C"
#else
#define ZOL_EXTERN extern
#endif

/* Public functions are exported from the program; internal ones are not. */
#define ZOL_API ZOL_EXTERN __attribute__((visibility("default")))
#define ZOL_INTERNAL __attribute__((visibility("hidden")))

#define ZOL_VERSION "8.4"
#define ZOL_PATCH_LEVEL "8.4a4"

/* Result codes. */
#define ZOL_OK 0
#define ZOL_ERROR 1
#define ZOL_RETURN 2
#define ZOL_BREAK 3
#define ZOL_CONTINUE 4

typedef void *Zol_ClientData;
typedef int64_t Zol_WideInt;
typedef uint64_t Zol_WideUInt;
typedef uint16_t Zol_UniChar;

typedef struct Zol_Interp Zol_Interp;

/*
 * ------------------------------------------------------------------------
 * Memory, fatal errors and deferred freeing.
 * ------------------------------------------------------------------------
 */

/* How a block handed over with its text is freed.  Besides these values a
 * free mode may be any procedure taking the block. */
typedef void(Zol_FreeProc)(char *block);
#define ZOL_STATIC ((Zol_FreeProc *)0)
#define ZOL_VOLATILE ((Zol_FreeProc *)1)
#define ZOL_DYNAMIC ((Zol_FreeProc *)3)

/* A fatal-error handler receives the format and eight argument words:
 * the words the format's conversions use, then zeros. */
typedef uintptr_t Zol_Word;
typedef void(Zol_FatalErrorProc)(const char *format, Zol_Word w1, Zol_Word w2,
                                 Zol_Word w3, Zol_Word w4, Zol_Word w5,
                                 Zol_Word w6, Zol_Word w7, Zol_Word w8);

ZOL_API void *Zol_AllocMemory(int size);
ZOL_API void *Zol_ReallocMemory(void *block, int size);
ZOL_API void Zol_FreeMemory(void *block);
ZOL_API void *Zol_DebugAllocMemory(int size, const char *file, int line);
ZOL_API void *Zol_DebugReallocMemory(void *block, int size, const char *file,
                                     int line);
ZOL_API int Zol_DebugFreeMemory(void *block, const char *file, int line);
ZOL_API void *Zol_AttemptAllocMemory(int size);
ZOL_API void *Zol_DebugAttemptAllocMemory(int size, const char *file,
                                          int line);
ZOL_API void *Zol_AttemptReallocMemory(void *block, int size);
ZOL_API void *Zol_DebugAttemptReallocMemory(void *block, int size,
                                            const char *file, int line);
ZOL_API void Zol_MemoryDebugEntry1(void);
ZOL_API int Zol_MemoryDebugEntry2(void);
ZOL_API void Zol_MemoryDebugEntry3(void);
ZOL_API void Zol_MemoryDebugEntry4(void);

ZOL_API void Zol_SetFatalErrorHandler(Zol_FatalErrorProc *handler);
ZOL_API void Zol_FatalError(const char *format, ...)
    __attribute__((format(printf, 1, 2)));
ZOL_API void Zol_FatalErrorArgs(const char *format, va_list args);

ZOL_API void Zol_Retain(Zol_ClientData block);
ZOL_API void Zol_Release(Zol_ClientData block);
ZOL_API void Zol_EventuallyFree(Zol_ClientData block, Zol_FreeProc *freeMode);

/*
 * ------------------------------------------------------------------------
 * Value objects and value types.
 * ------------------------------------------------------------------------
 */

typedef struct Zol_Obj Zol_Obj;

typedef void(Zol_FreeInternalRepProc)(Zol_Obj *value);
typedef void(Zol_DupInternalRepProc)(Zol_Obj *source, Zol_Obj *copy);
typedef void(Zol_UpdateStringProc)(Zol_Obj *value);
typedef int(Zol_SetFromAnyProc)(Zol_Interp *interp, Zol_Obj *value);

typedef struct Zol_ObjType {
    const char *name;
    Zol_FreeInternalRepProc *freeInternalProc;
    Zol_DupInternalRepProc *copyInternalProc;
    Zol_UpdateStringProc *UpdateStringProc;
    Zol_SetFromAnyProc *setFromAnyProc;
} Zol_ObjType;

/*
 * A value: a string representation, an internal representation owned by
 * `type`, or both.  `bytes` NULL means the string is regenerated from the
 * internal representation on demand; an empty string may be the one
 * shared empty string.  A value held by more than one holder (refCount
 * above 1) is shared and is never changed in place.
 */
struct Zol_Obj {
    int refCount;
    char *bytes;
    int length;
    const Zol_ObjType *type;
    union {
        int32_t longValue;
        double doubleValue;
        Zol_WideInt wideValue;
        void *otherValuePtr;
        struct {
            void *ptr1;
            void *ptr2;
        } twoPtrValue;
    } internal;
};

ZOL_API Zol_Obj *Zol_NewObj(void);
ZOL_API Zol_Obj *Zol_DebugNewObj(const char *file, int line);
ZOL_API void Zol_DisposeObj(Zol_Obj *value);
ZOL_API void Zol_IncrObjRefCount(Zol_Obj *value);
ZOL_API void Zol_DecrObjRefCount(Zol_Obj *value);
ZOL_API int Zol_IsObjShared(Zol_Obj *value);
ZOL_API Zol_Obj *Zol_CopyObj(Zol_Obj *value);
ZOL_API char *Zol_GetObjString(Zol_Obj *value);
ZOL_API char *Zol_GetStringFromObj(Zol_Obj *value, int *lengthPtr);
ZOL_API void Zol_DropObjString(Zol_Obj *value);
ZOL_API int Zol_ConvertObjToType(Zol_Interp *interp, Zol_Obj *value,
                                 const Zol_ObjType *type);
ZOL_API void Zol_RegisterObjType(const Zol_ObjType *type);
ZOL_API const Zol_ObjType *Zol_FindObjType(const char *name);

/* In-place reference counting, as the system itself does it. */
#define Zol_IncrRefCount(v) (++(v)->refCount)
#define Zol_DecrRefCount(v)                                                    \
    do {                                                                       \
        Zol_Obj *_zolDecr = (v);                                               \
        if (--_zolDecr->refCount <= 0) {                                       \
            Zol_DisposeObj(_zolDecr);                                          \
        }                                                                      \
    } while (0)
#define Zol_IsShared(v) ((v)->refCount > 1)

/*
 * ------------------------------------------------------------------------
 * Hash tables.
 * ------------------------------------------------------------------------
 */

typedef struct Zol_HashTable Zol_HashTable;
typedef struct Zol_HashEntry Zol_HashEntry;

typedef unsigned int(Zol_HashKeyProc)(Zol_HashTable *table, void *key);
typedef int(Zol_CompareHashKeysProc)(void *key, Zol_HashEntry *entry);
typedef Zol_HashEntry *(Zol_AllocHashEntryProc)(Zol_HashTable *table,
                                                void *key);
typedef void(Zol_FreeHashEntryProc)(Zol_HashEntry *entry);

#define ZOL_HASH_KEY_TYPE_VERSION 1
/* Flag bit: spread the hash over the bucket index (top bits of a product). */
#define ZOL_HASH_KEY_RANDOMIZE_HASH 1

typedef struct Zol_HashKeyType {
    int version;
    int flags;
    Zol_HashKeyProc *hashProc;
    Zol_CompareHashKeysProc *compareProc;
    Zol_AllocHashEntryProc *newEntryProc;
    Zol_FreeHashEntryProc *dropEntryProc;
} Zol_HashKeyType;

/* Key kinds. */
#define ZOL_STRING_KEYS 0
#define ZOL_ONE_WORD_KEYS 1
#define ZOL_CUSTOM_PTR_KEYS (-1)  /* key type; key is one word */
#define ZOL_CUSTOM_TYPE_KEYS (-2) /* key type; key is stored inline */

struct Zol_HashEntry {
    Zol_HashEntry *next;
    Zol_HashTable *table;
    unsigned int hash;
    Zol_ClientData value;
    union {
        char *oneWordValue; /* one-word and custom pointer keys */
        Zol_Obj *objPtr;    /* value keys */
        uintptr_t words[1]; /* word-array keys: n words follow */
        char string[sizeof(char *)]; /* string keys: the text follows */
    } key;
};

#define ZOL_SMALL_HASH_TABLE 4

struct Zol_HashTable {
    Zol_HashEntry **buckets;
    Zol_HashEntry *inlineBuckets[ZOL_SMALL_HASH_TABLE];
    int bucketCount;
    int entryCount;
    int growThreshold;
    int hashShift;
    int mask;
    int keyKind;
    Zol_HashEntry *(*findOp)(Zol_HashTable *table, const void *key);
    Zol_HashEntry *(*createOp)(Zol_HashTable *table, const void *key,
                               int *isNewPtr);
    const Zol_HashKeyType *keyType;
};

typedef struct Zol_HashSearch {
    Zol_HashTable *table;
    int nextBucket;
    Zol_HashEntry *nextEntry;
} Zol_HashSearch;

ZOL_API void Zol_InitHashTable(Zol_HashTable *table, int keyKind);
ZOL_API void Zol_InitHashTableWithKeyType(Zol_HashTable *table, int keyKind,
                                          const Zol_HashKeyType *keyType);
ZOL_API Zol_HashEntry *Zol_FindHashEntry(Zol_HashTable *table,
                                         const void *key);
ZOL_API Zol_HashEntry *Zol_CreateHashEntry(Zol_HashTable *table,
                                           const void *key, int *isNewPtr);
ZOL_API void Zol_DeleteHashEntry(Zol_HashEntry *entry);
ZOL_API void Zol_DeleteHashTable(Zol_HashTable *table);
ZOL_API Zol_HashEntry *Zol_FirstHashEntry(Zol_HashTable *table,
                                          Zol_HashSearch *search);
ZOL_API Zol_HashEntry *Zol_NextHashEntry(Zol_HashSearch *search);
ZOL_API char *Zol_HashTableStats(Zol_HashTable *table);
ZOL_API void ZolInitObjKeyedHashTable(Zol_HashTable *table);

#define Zol_GetHashValue(e) ((e)->value)
#define Zol_SetHashValue(e, v) ((e)->value = (Zol_ClientData)(v))

/* The key of an entry: the word itself for one-word and custom pointer
 * keys, else the address of the key stored in the entry. */
static inline void *Zol_GetHashKey(Zol_HashTable *table, Zol_HashEntry *e)
{
    if (table->keyKind == ZOL_ONE_WORD_KEYS ||
        table->keyKind == ZOL_CUSTOM_PTR_KEYS) {
        return e->key.oneWordValue;
    }
    return e->key.string;
}

/*
 * ------------------------------------------------------------------------
 * Dynamic strings.
 * ------------------------------------------------------------------------
 */

#define ZOL_DSTRING_STATIC_SIZE 200

typedef struct Zol_DynString {
    char *text;
    int length;
    int capacity;
    char inline_[ZOL_DSTRING_STATIC_SIZE];
} Zol_DynString;

ZOL_API void Zol_DynStringInit(Zol_DynString *ds);
ZOL_API char *Zol_DynStringAppend(Zol_DynString *ds, const char *bytes,
                                  int count);
ZOL_API char *Zol_DynStringAppendElement(Zol_DynString *ds,
                                         const char *element);
ZOL_API void Zol_DynStringSetLength(Zol_DynString *ds, int newLength);
ZOL_API void Zol_DynStringFree(Zol_DynString *ds);
ZOL_API void Zol_DynStringOpenSublist(Zol_DynString *ds);
ZOL_API void Zol_DynStringCloseSublist(Zol_DynString *ds);

#define Zol_DynStringValue(ds) ((ds)->text)
#define Zol_DynStringLength(ds) ((ds)->length)
#define Zol_DynStringTrunc Zol_DynStringSetLength

/*
 * ------------------------------------------------------------------------
 * Thread data, asynchronous handlers and thread entries.  The system is
 * single-threaded: one thread, id 0, and the lock entries do nothing.
 * ------------------------------------------------------------------------
 */

typedef void *Zol_ThreadDataKey;
typedef int Zol_ThreadId;
typedef struct AsyncHandlerRecord *Zol_AsyncHandler;
typedef int(Zol_AsyncProc)(Zol_ClientData clientData, Zol_Interp *interp,
                           int code);

ZOL_API void *Zol_GetThreadBlock(Zol_ThreadDataKey *key, int size);
ZOL_API Zol_AsyncHandler Zol_CreateAsyncHandler(Zol_AsyncProc *proc,
                                                Zol_ClientData clientData);
ZOL_API void Zol_MarkAsyncHandler(Zol_AsyncHandler handler);
ZOL_API int Zol_InvokeAsyncHandlers(Zol_Interp *interp, int code);
ZOL_API void Zol_DeleteAsyncHandler(Zol_AsyncHandler handler);
ZOL_API int Zol_AsyncHandlersReady(void);
ZOL_API Zol_ThreadId Zol_CurrentThreadId(void);
ZOL_API void Zol_FinalizeThread(void);
ZOL_API void Zol_RemoveSyncObjectA(void *object);
ZOL_API void Zol_RemoveSyncObjectB(void *object);
ZOL_API void Zol_ThreadSyncEntry1(void *object);
ZOL_API void Zol_ThreadSyncEntry2(void *object);
ZOL_API void Zol_ThreadSyncEntry3(void *object);
ZOL_API void Zol_ThreadSyncEntry4(void *object);
ZOL_API int Zol_ThreadQueryEntry1(void);
ZOL_API int Zol_ThreadQueryEntry2(void);
ZOL_API int Zol_ThreadQueryEntry3(void);

/*
 * ------------------------------------------------------------------------
 * Process start-up, exit handlers and finalisation.
 * ------------------------------------------------------------------------
 */

typedef void(Zol_ExitProc)(Zol_ClientData clientData);

ZOL_API void Zol_RegisterExitHandler(Zol_ExitProc *proc,
                                     Zol_ClientData clientData);
ZOL_API void Zol_DeleteExitHandler(Zol_ExitProc *proc,
                                   Zol_ClientData clientData);
ZOL_API void Zol_RegisterThreadExitHandler(Zol_ExitProc *proc,
                                           Zol_ClientData clientData);
ZOL_API void Zol_DeleteThreadExitHandler(Zol_ExitProc *proc,
                                         Zol_ClientData clientData);
ZOL_API void Zol_Finalize(void);
ZOL_API void Zol_FinalizeAndExit(int status) __attribute__((noreturn));
ZOL_API void Zol_ShutdownThread(void);

/*
 * ------------------------------------------------------------------------
 * System error and signal names.
 * ------------------------------------------------------------------------
 */

ZOL_API const char *Zol_ErrnoSymbol(void);
ZOL_API const char *Zol_ErrnoText(int code);
ZOL_API const char *Zol_SignalSymbol(int signalNumber);
ZOL_API const char *Zol_SignalText(int signalNumber);
ZOL_API const char *Zol_SetPosixErrorCode(Zol_Interp *interp);
ZOL_API int Zol_ErrnoValue(void);
ZOL_API void Zol_StoreErrno(int code);

/*
 * ------------------------------------------------------------------------
 * Results and error information.
 * ------------------------------------------------------------------------
 */

#define ZOL_RESULT_SIZE 200

typedef struct Zol_SavedResult {
    char *result;
    Zol_FreeProc *freeProc;
    Zol_Obj *objectResult;
    char *appendBuffer;
    int appendCapacity;
    int appendLength;
    char inlineResult[ZOL_RESULT_SIZE + 1];
} Zol_SavedResult;

ZOL_API void Zol_SetResult(Zol_Interp *interp, char *text,
                           Zol_FreeProc *freeProc);
ZOL_API const char *Zol_GetStringResult(Zol_Interp *interp);
ZOL_API void Zol_SetObjResult(Zol_Interp *interp, Zol_Obj *value);
ZOL_API Zol_Obj *Zol_GetObjResult(Zol_Interp *interp);
ZOL_API void Zol_AppendResult(Zol_Interp *interp, ...);
ZOL_API void Zol_AppendResultArgList(Zol_Interp *interp, va_list args);
ZOL_API void Zol_AppendElement(Zol_Interp *interp, const char *text);
ZOL_API void Zol_ResetResult(Zol_Interp *interp);
ZOL_API void Zol_FreeResult(Zol_Interp *interp);
ZOL_API void Zol_SaveResult(Zol_Interp *interp, Zol_SavedResult *saved);
ZOL_API void Zol_RestoreResult(Zol_Interp *interp, Zol_SavedResult *saved);
ZOL_API void Zol_DiscardResult(Zol_SavedResult *saved);
ZOL_API void Zol_AddErrorInfo(Zol_Interp *interp, const char *text);
ZOL_API void Zol_AddErrorInfoBytes(Zol_Interp *interp, const char *text,
                                   int length);
ZOL_API void Zol_SetErrorCode(Zol_Interp *interp, ...);
ZOL_API void Zol_SetErrorCodeArgList(Zol_Interp *interp, va_list args);
ZOL_API void Zol_SetObjErrorCode(Zol_Interp *interp, Zol_Obj *value);
ZOL_API void Zol_DynStringToResult(Zol_Interp *interp, Zol_DynString *ds);
ZOL_API void Zol_DynStringFromResult(Zol_Interp *interp, Zol_DynString *ds);

/*
 * ------------------------------------------------------------------------
 * String values: creating, setting, resizing and appending to the text of
 * any value, and character access through the "string" type.
 * ------------------------------------------------------------------------
 */

ZOL_API Zol_Obj *Zol_NewStringObj(const char *bytes, int length);
ZOL_API Zol_Obj *Zol_DebugNewStringObj(const char *bytes, int length,
                                       const char *file, int line);
ZOL_API Zol_Obj *Zol_NewUnicodeObj(const Zol_UniChar *chars, int count);
ZOL_API void Zol_SetStringObj(Zol_Obj *value, const char *bytes, int length);
ZOL_API void Zol_SetUnicodeObj(Zol_Obj *value, const Zol_UniChar *chars,
                               int count);
ZOL_API int Zol_GetObjCharCount(Zol_Obj *value);
ZOL_API Zol_UniChar Zol_GetObjChar(Zol_Obj *value, int index);
ZOL_API Zol_UniChar *Zol_GetObjUnicode(Zol_Obj *value);
ZOL_API Zol_UniChar *Zol_GetUnicodeFromObj(Zol_Obj *value, int *countPtr);
ZOL_API Zol_Obj *Zol_GetObjCharRange(Zol_Obj *value, int first, int last);
ZOL_API void Zol_SetObjLength(Zol_Obj *value, int length);
ZOL_API int Zol_AttemptSetObjLength(Zol_Obj *value, int length);
ZOL_API void Zol_AppendToObj(Zol_Obj *value, const char *bytes, int length);
ZOL_API void Zol_AppendUnicodeToObj(Zol_Obj *value, const Zol_UniChar *chars,
                                    int count);
ZOL_API void Zol_AppendObjToObj(Zol_Obj *value, Zol_Obj *other);
ZOL_API void Zol_AppendStringsToObj(Zol_Obj *value, ...);
ZOL_API void Zol_AppendStringsToObjArgs(Zol_Obj *value, va_list args);

/*
 * ------------------------------------------------------------------------
 * Keyword lookup with unique abbreviations, and usage messages.
 * ------------------------------------------------------------------------
 */

/* Lookup flag: the word must equal a keyword; no abbreviations. */
#define ZOL_EXACT 1

ZOL_API int Zol_GetIndexFromObj(Zol_Interp *interp, Zol_Obj *value,
                                const char *const *table, const char *what,
                                int flags, int *indexPtr);
ZOL_API int Zol_GetIndexFromObjRecords(Zol_Interp *interp, Zol_Obj *value,
                                       const void *table, int stride,
                                       const char *what, int flags,
                                       int *indexPtr);
ZOL_API void Zol_WrongArgsError(Zol_Interp *interp, int count,
                                Zol_Obj *const words[], const char *message);

/*
 * ------------------------------------------------------------------------
 * Numeric and boolean values.
 * ------------------------------------------------------------------------
 */

/* Room that `Zol_FormatDouble` needs for any double at any precision. */
#define ZOL_DOUBLE_SPACE 32

ZOL_API Zol_Obj *Zol_NewBooleanObj(int value);
ZOL_API Zol_Obj *Zol_DebugNewBooleanObj(int value, const char *file,
                                        int line);
ZOL_API Zol_Obj *Zol_NewDoubleObj(double value);
ZOL_API Zol_Obj *Zol_DebugNewDoubleObj(double value, const char *file,
                                       int line);
ZOL_API Zol_Obj *Zol_NewIntObj(int value);
ZOL_API Zol_Obj *Zol_NewLongObj(int32_t value);
ZOL_API Zol_Obj *Zol_DebugNewLongObj(int32_t value, const char *file,
                                     int line);
ZOL_API Zol_Obj *Zol_NewWideIntObj(Zol_WideInt value);
ZOL_API Zol_Obj *Zol_DebugNewWideIntObj(Zol_WideInt value, const char *file,
                                        int line);

ZOL_API void Zol_SetBooleanObj(Zol_Obj *value, int boolValue);
ZOL_API void Zol_SetDoubleObj(Zol_Obj *value, double doubleValue);
ZOL_API void Zol_SetIntObj(Zol_Obj *value, int intValue);
ZOL_API void Zol_SetLongObj(Zol_Obj *value, int32_t longValue);
ZOL_API void Zol_SetWideIntObj(Zol_Obj *value, Zol_WideInt wideValue);

ZOL_API int Zol_GetBooleanFromObj(Zol_Interp *interp, Zol_Obj *value,
                                  int *boolPtr);
ZOL_API int Zol_GetDoubleFromObj(Zol_Interp *interp, Zol_Obj *value,
                                 double *doublePtr);
ZOL_API int Zol_GetIntFromObj(Zol_Interp *interp, Zol_Obj *value,
                              int *intPtr);
ZOL_API int Zol_GetLongFromObj(Zol_Interp *interp, Zol_Obj *value,
                               int32_t *longPtr);
ZOL_API int Zol_GetWideIntFromObj(Zol_Interp *interp, Zol_Obj *value,
                                  Zol_WideInt *widePtr);

ZOL_API int Zol_GetBooleanFromString(Zol_Interp *interp, const char *text,
                                     int *boolPtr);
ZOL_API int Zol_GetDoubleFromString(Zol_Interp *interp, const char *text,
                                    double *doublePtr);
ZOL_API int Zol_GetIntFromString(Zol_Interp *interp, const char *text,
                                 int *intPtr);

/* Prints `value` with the current precision into `dst`, which has room
 * for ZOL_DOUBLE_SPACE bytes; whole numbers get ".0". */
ZOL_API void Zol_FormatDouble(Zol_Interp *interp, double value, char *dst);

/*
 * ------------------------------------------------------------------------
 * Text utilities: concatenation, glob matching, backslashes and the
 * executable's name.
 * ------------------------------------------------------------------------
 */

ZOL_API char *Zol_ConcatStrings(int count, const char *const strings[]);
ZOL_API Zol_Obj *Zol_ConcatValues(int count, Zol_Obj *const values[]);
ZOL_API int Zol_GlobMatch(const char *text, const char *pattern);
ZOL_API int Zol_GlobMatchCase(const char *text, const char *pattern,
                              int nocase);
ZOL_API char Zol_DecodeBackslash(const char *text, int *readPtr);
ZOL_API const char *Zol_GetExecutableName(void);

/*
 * ------------------------------------------------------------------------
 * Byte arrays.
 * ------------------------------------------------------------------------
 */

ZOL_API Zol_Obj *Zol_NewByteArrayObj(const unsigned char *bytes, int length);
ZOL_API Zol_Obj *Zol_DebugNewByteArrayObj(const unsigned char *bytes,
                                          int length, const char *file,
                                          int line);
ZOL_API void Zol_SetByteArrayObj(Zol_Obj *value, const unsigned char *bytes,
                                 int length);
ZOL_API unsigned char *Zol_GetByteArrayFromObj(Zol_Obj *value,
                                               int *lengthPtr);
ZOL_API unsigned char *Zol_SetByteArrayLength(Zol_Obj *value, int length);

/*
 * ------------------------------------------------------------------------
 * Lists: the "list" value type, list text and element quoting.
 * ------------------------------------------------------------------------
 */

/* Element quoting flags, as Zol_AnalyzeElement sets them. */
#define ZOL_DONT_USE_BRACES 1
#define ZOL_USE_BRACES 2
#define ZOL_BRACES_UNMATCHED 4

ZOL_API Zol_Obj *Zol_NewListObj(int count, Zol_Obj *const values[]);
ZOL_API Zol_Obj *Zol_DebugNewListObj(int count, Zol_Obj *const values[],
                                     const char *file, int line);
ZOL_API void Zol_SetListObj(Zol_Obj *value, int count,
                            Zol_Obj *const values[]);
ZOL_API int Zol_ListObjGetElements(Zol_Interp *interp, Zol_Obj *list,
                                   int *countPtr, Zol_Obj ***elementsPtr);
ZOL_API int Zol_ListObjLength(Zol_Interp *interp, Zol_Obj *list,
                              int *countPtr);
ZOL_API int Zol_ListObjIndex(Zol_Interp *interp, Zol_Obj *list, int index,
                             Zol_Obj **elementPtr);
ZOL_API int Zol_ListObjAppendElement(Zol_Interp *interp, Zol_Obj *list,
                                     Zol_Obj *element);
ZOL_API int Zol_ListObjAppendList(Zol_Interp *interp, Zol_Obj *list,
                                  Zol_Obj *other);
ZOL_API int Zol_ListObjReplace(Zol_Interp *interp, Zol_Obj *list, int first,
                               int deleteCount, int insertCount,
                               Zol_Obj *const values[]);
ZOL_API int Zol_AppendObjTypeNames(Zol_Interp *interp, Zol_Obj *list);

ZOL_API int Zol_SplitList(Zol_Interp *interp, const char *list,
                          int *countPtr, const char ***arrayPtr);
ZOL_API char *Zol_JoinAsList(int count, const char *const strings[]);
ZOL_API int Zol_AnalyzeElementBytes(const char *text, int length,
                                    int *flagsPtr);
ZOL_API int Zol_AnalyzeElement(const char *text, int *flagsPtr);
ZOL_API int Zol_QuoteElementBytes(const char *text, int length, char *dst,
                                  int flags);
ZOL_API int Zol_QuoteElement(const char *text, char *dst, int flags);

/*
 * ------------------------------------------------------------------------
 * The script parser.
 * ------------------------------------------------------------------------
 */

/* Token types.  Sub-expression and operator tokens are made only by the
 * expression parser. */
#define ZOL_TOKEN_WORD 1
#define ZOL_TOKEN_SIMPLE_WORD 2
#define ZOL_TOKEN_TEXT 4
#define ZOL_TOKEN_BACKSLASH 8
#define ZOL_TOKEN_COMMAND 16
#define ZOL_TOKEN_VARIABLE 32
#define ZOL_TOKEN_SUB_EXPR 64
#define ZOL_TOKEN_OPERATOR 128

/* Parse error numbers (`errorType`).  8 and 9 belong to the expression
 * parser; 10 is the nesting limit of substitutions and of expressions. */
#define ZOL_PARSE_SUCCESS 0
#define ZOL_PARSE_QUOTE_EXTRA 1
#define ZOL_PARSE_BRACE_EXTRA 2
#define ZOL_PARSE_MISSING_BRACE 3
#define ZOL_PARSE_MISSING_BRACKET 4
#define ZOL_PARSE_MISSING_PAREN 5
#define ZOL_PARSE_MISSING_QUOTE 6
#define ZOL_PARSE_MISSING_VAR_BRACE 7
#define ZOL_PARSE_SYNTAX 8
#define ZOL_PARSE_BAD_NUMBER 9
#define ZOL_PARSE_TOO_DEEP 10

/*
 * One token: a word and its components, a piece of text, a backslash
 * sequence, a bracketed command or a variable reference.  A word or a
 * variable is followed by the `componentCount` tokens that make it up.
 */
typedef struct Zol_Token {
    int type;
    const char *start;
    int size;
    int componentCount;
} Zol_Token;

#define ZOL_PARSE_INLINE_TOKENS 20

/*
 * The parse of one command (or of one word, variable reference or
 * expression).  It lives in the caller's frame; up to 20 tokens need no
 * allocation.  The parser never writes into the text: every scan stops
 * at `end`, and the text need not be NUL-terminated there.
 */
typedef struct Zol_Parse {
    const char *commentStart;
    int commentSize;
    const char *commandStart;
    int commandSize;
    int wordCount;
    Zol_Token *tokens;
    int tokenCount;
    int tokenCapacity;
    int errorType;
    const char *string;
    const char *end;
    Zol_Interp *interp;
    const char *term;
    int incomplete;
    Zol_Token inlineTokens[ZOL_PARSE_INLINE_TOKENS];
} Zol_Parse;

ZOL_API int Zol_ParseCommand(Zol_Interp *interp, const char *text,
                             int numBytes, int nested, Zol_Parse *parse);
ZOL_API int Zol_ParseVarName(Zol_Interp *interp, const char *text,
                             int numBytes, Zol_Parse *parse, int append);
ZOL_API int Zol_ParseBraces(Zol_Interp *interp, const char *text,
                            int numBytes, Zol_Parse *parse, int append,
                            const char **endPtr);
ZOL_API int Zol_ParseQuotedString(Zol_Interp *interp, const char *text,
                                  int numBytes, Zol_Parse *parse, int append,
                                  const char **endPtr);
ZOL_API void Zol_FreeParse(Zol_Parse *parse);
ZOL_API int Zol_CommandComplete(const char *text);

/*
 * ------------------------------------------------------------------------
 * Character encodings.
 * ------------------------------------------------------------------------
 */

/* A registered encoding, reference counted; reached only through the
 * functions below. */
typedef struct Zol_Encoding Zol_Encoding;

/* A word that belongs to the caller of a conversion and keeps the
 * procedure's shift state between the calls of one stream. */
typedef intptr_t Zol_EncodingState;

/*
 * A conversion procedure: converts up to `srcLen` source bytes into at
 * most `dstLen` destination bytes and reports the source bytes read, the
 * bytes written and the characters converted.  It answers 0 when all of
 * the source was converted, or one of the ZOL_CONVERT_ results.
 */
typedef int(Zol_EncodingConvertProc)(Zol_ClientData context, const char *src,
                                     int srcLen, int flags,
                                     Zol_EncodingState *statePtr, char *dst,
                                     int dstLen, int *srcReadPtr,
                                     int *dstWrotePtr, int *dstCharsPtr);
typedef void(Zol_EncodingReleaseProc)(Zol_ClientData context);

/* What a caller fills in to register an encoding. */
typedef struct Zol_EncodingType {
    const char *name;
    Zol_EncodingConvertProc *toUtf;
    Zol_EncodingConvertProc *fromUtf;
    Zol_EncodingReleaseProc *release;
    Zol_ClientData context;
    int nullBytes; /* bytes of the external terminator: 1 or 2 */
} Zol_EncodingType;

/* Conversion flags. */
#define ZOL_ENCODING_START 1         /* reset the state first */
#define ZOL_ENCODING_END 2           /* no input follows this source */
#define ZOL_ENCODING_STOP_ON_ERROR 4 /* fail instead of using a fallback */

/* Conversion results besides 0. */
#define ZOL_CONVERT_MULTIBYTE (-1) /* the source ends inside a character */
#define ZOL_CONVERT_SYNTAX (-2)    /* an invalid source sequence */
#define ZOL_CONVERT_UNKNOWN (-3)   /* a character with no mapping */
#define ZOL_CONVERT_NOSPACE (-4)   /* the destination is full */

ZOL_API Zol_Encoding *Zol_RegisterEncoding(const Zol_EncodingType *type);
ZOL_API Zol_Encoding *Zol_AcquireEncoding(Zol_Interp *interp,
                                          const char *name);
ZOL_API void Zol_ReleaseEncoding(Zol_Encoding *encoding);
ZOL_API const char *Zol_NameOfEncoding(Zol_Encoding *encoding);
ZOL_API int Zol_SelectSystemEncoding(Zol_Interp *interp, const char *name);
ZOL_API void Zol_ListEncodingNames(Zol_Interp *interp);
ZOL_API const char *Zol_GetEncodingDir(void);
ZOL_API void Zol_SetEncodingDir(const char *path);

ZOL_API char *Zol_ConvertFromEncoding(Zol_Encoding *encoding, const char *src,
                                      int srcLen, Zol_DynString *ds);
ZOL_API char *Zol_ConvertToEncoding(Zol_Encoding *encoding, const char *src,
                                    int srcLen, Zol_DynString *ds);
ZOL_API int Zol_ConvertFromEncodingBuf(Zol_Interp *interp,
                                       Zol_Encoding *encoding, const char *src,
                                       int srcLen, int flags,
                                       Zol_EncodingState *statePtr, char *dst,
                                       int dstLen, int *srcReadPtr,
                                       int *dstWrotePtr, int *dstCharsPtr);
ZOL_API int Zol_ConvertToEncodingBuf(Zol_Interp *interp,
                                     Zol_Encoding *encoding, const char *src,
                                     int srcLen, int flags,
                                     Zol_EncodingState *statePtr, char *dst,
                                     int dstLen, int *srcReadPtr,
                                     int *dstWrotePtr, int *dstCharsPtr);

ZOL_API void Zol_RecordExecutableName(const char *argv0);

/*
 * ------------------------------------------------------------------------
 * The expression parser.
 * ------------------------------------------------------------------------
 */

/*
 * Parses the expression `text` (`numBytes` bytes, -1 up to its NUL) into
 * `parse`: its first token is the sub-expression of the whole expression.
 * On error the message is left in `interp` (when not NULL), `errorType`
 * and `term` tell what and where, and the tokens are already freed.
 */
ZOL_API int Zol_ParseExpression(Zol_Interp *interp, const char *text,
                                int numBytes, Zol_Parse *parse);

/*
 * ------------------------------------------------------------------------
 * Interpreters, commands, associated data and math functions.
 * ------------------------------------------------------------------------
 */

/* A command, as handed out by the registry: its record. */
typedef struct Command *Zol_Command;

typedef int(Zol_CmdProc)(Zol_ClientData clientData, Zol_Interp *interp,
                         int argc, const char *argv[]);
typedef int(Zol_ObjCmdProc)(Zol_ClientData clientData, Zol_Interp *interp,
                            int objc, Zol_Obj *const objv[]);
typedef void(Zol_CmdDeleteProc)(Zol_ClientData clientData);
typedef void(Zol_InterpDeleteProc)(Zol_ClientData clientData,
                                   Zol_Interp *interp);
typedef void(Zol_CommandTraceProc)(Zol_ClientData clientData,
                                   Zol_Interp *interp, const char *oldName,
                                   const char *newName, int flags);

/* Flags shared by the lookups of variables, commands and namespaces. */
#define ZOL_GLOBAL_ONLY 0x1
#define ZOL_NAMESPACE_ONLY 0x2
#define ZOL_LEAVE_ERR_MSG 0x200

/* Kinds of command traces. */
#define ZOL_TRACE_RENAME 0x2000
#define ZOL_TRACE_DELETE 0x4000

/* A command's procedures and data, as read and set by the caller. */
typedef struct Zol_CmdInfo {
    int hasNativeObjectProc;
    Zol_ObjCmdProc *objectProc;
    Zol_ClientData objectData;
    Zol_CmdProc *proc;
    Zol_ClientData clientData;
    Zol_CmdDeleteProc *deleteProc;
    Zol_ClientData deleteData;
    struct Namespace *ns;
} Zol_CmdInfo;

/* Argument and result types of math functions. */
typedef enum Zol_ValueType {
    ZOL_INT = 0,
    ZOL_DOUBLE = 1,
    ZOL_EITHER = 2,
    ZOL_WIDE_INT = 3
} Zol_ValueType;

/* An argument or result of a math function registered by an extension. */
typedef struct Zol_MathValue {
    Zol_ValueType type;
    int32_t intValue;
    double doubleValue;
    Zol_WideInt wideValue;
} Zol_MathValue;

typedef int(Zol_MathProc)(Zol_ClientData clientData, Zol_Interp *interp,
                          Zol_MathValue *args, Zol_MathValue *resultPtr);

#define ZOL_MAX_MATH_ARGS 5

ZOL_API Zol_Interp *Zol_CreateInterp(void);
ZOL_API int Zol_InterpDeleted(Zol_Interp *interp);
ZOL_API void Zol_DeleteInterp(Zol_Interp *interp);

ZOL_API Zol_Command Zol_CreateCommand(Zol_Interp *interp, const char *name,
                                      Zol_CmdProc *proc,
                                      Zol_ClientData clientData,
                                      Zol_CmdDeleteProc *deleteProc);
ZOL_API Zol_Command Zol_CreateObjCommand(Zol_Interp *interp, const char *name,
                                         Zol_ObjCmdProc *proc,
                                         Zol_ClientData clientData,
                                         Zol_CmdDeleteProc *deleteProc);
ZOL_API int Zol_HideCommand(Zol_Interp *interp, const char *cmdName,
                            const char *hiddenName);
ZOL_API int Zol_ExposeCommand(Zol_Interp *interp, const char *hiddenName,
                              const char *cmdName);
ZOL_API int Zol_SetCommandInfo(Zol_Interp *interp, const char *name,
                               const Zol_CmdInfo *info);
ZOL_API int Zol_GetCommandInfo(Zol_Interp *interp, const char *name,
                               Zol_CmdInfo *info);
/* The same two operations on a command already found (a token from
 * Zol_CreateCommand or Zol_CreateObjCommand); 0 for a NULL token. */
ZOL_API int Zol_SetCommandInfoFromToken(Zol_Command command,
                                        const Zol_CmdInfo *info);
ZOL_API int Zol_GetCommandInfoFromToken(Zol_Command command,
                                        Zol_CmdInfo *info);
ZOL_API const char *Zol_GetCommandName(Zol_Interp *interp, Zol_Command command);
ZOL_API int Zol_DeleteCommand(Zol_Interp *interp, const char *name);
ZOL_API int Zol_DeleteCommandFromToken(Zol_Interp *interp, Zol_Command command);

ZOL_API void Zol_CallWhenDeleted(Zol_Interp *interp, Zol_InterpDeleteProc *proc,
                                 Zol_ClientData clientData);
ZOL_API void Zol_CancelCallWhenDeleted(Zol_Interp *interp,
                                       Zol_InterpDeleteProc *proc,
                                       Zol_ClientData clientData);
ZOL_API void Zol_SetAssocData(Zol_Interp *interp, const char *name,
                              Zol_InterpDeleteProc *proc,
                              Zol_ClientData clientData);
ZOL_API Zol_ClientData Zol_GetAssocData(Zol_Interp *interp, const char *name,
                                        Zol_InterpDeleteProc **procPtr);
ZOL_API void Zol_DeleteAssocData(Zol_Interp *interp, const char *name);

ZOL_API void Zol_CreateMathFunc(Zol_Interp *interp, const char *name,
                                int numArgs, const Zol_ValueType *argTypes,
                                Zol_MathProc *proc, Zol_ClientData clientData);
ZOL_API int Zol_GetMathFuncInfo(Zol_Interp *interp, const char *name,
                                int *numArgsPtr, Zol_ValueType **argTypesPtr,
                                Zol_MathProc **procPtr,
                                Zol_ClientData *clientDataPtr);
ZOL_API Zol_Obj *Zol_ListMathFuncs(Zol_Interp *interp, const char *pattern);

/*
 * ------------------------------------------------------------------------
 * Variables and variable traces.
 * ------------------------------------------------------------------------
 */

/* Access flags besides ZOL_GLOBAL_ONLY, ZOL_NAMESPACE_ONLY and
 * ZOL_LEAVE_ERR_MSG.  ZOL_TRACE_READS given to a read also creates a
 * missing variable undefined, so that read traces can run on it. */
#define ZOL_APPEND_VALUE 0x4
#define ZOL_LIST_ELEMENT 0x8

/* Trace flags. */
#define ZOL_TRACE_READS 0x10
#define ZOL_TRACE_WRITES 0x20
#define ZOL_TRACE_UNSETS 0x40
#define ZOL_TRACE_DESTROYED 0x80   /* passed to a variable's own unset traces */
#define ZOL_INTERP_DESTROYED 0x100 /* the global variables are being deleted */
#define ZOL_TRACE_ARRAY 0x800      /* fired by the array command */
#define ZOL_TRACE_CLIENT_BIT 0x1000 /* kept in the record for its creator */
/* The trace's error message is a heap string (freed by the caller with
 * Zol_FreeMemory), or a value cast to char * (released by the caller). */
#define ZOL_TRACE_RESULT_DYNAMIC 0x8000
#define ZOL_TRACE_RESULT_OBJECT 0x10000

/* A variable trace: answers NULL, or an error message that makes a read
 * or write fail. */
typedef char *(Zol_VarTraceProc)(Zol_ClientData clientData,
                                 Zol_Interp *interp, const char *name,
                                 const char *element, int flags);

ZOL_API Zol_Obj *Zol_GetVarValue(Zol_Interp *interp, const char *name,
                                 const char *element, int flags);
ZOL_API Zol_Obj *Zol_GetVarByObjNames(Zol_Interp *interp, Zol_Obj *name,
                                      Zol_Obj *element, int flags);
ZOL_API const char *Zol_GetVarElemString(Zol_Interp *interp, const char *name,
                                         const char *element, int flags);
ZOL_API const char *Zol_GetVarString(Zol_Interp *interp, const char *name,
                                     int flags);
/* The writes answer the variable's value after its write traces (the
 * interpreter's shared empty value when a trace unset it) or NULL.  A new
 * value that nobody holds is freed when the variable does not keep it. */
ZOL_API Zol_Obj *Zol_SetVarValue(Zol_Interp *interp, const char *name,
                                 const char *element, Zol_Obj *newValue,
                                 int flags);
ZOL_API Zol_Obj *Zol_SetVarByObjNames(Zol_Interp *interp, Zol_Obj *name,
                                      Zol_Obj *element, Zol_Obj *newValue,
                                      int flags);
ZOL_API const char *Zol_SetVarElemString(Zol_Interp *interp, const char *name,
                                         const char *element,
                                         const char *newText, int flags);
ZOL_API const char *Zol_SetVarString(Zol_Interp *interp, const char *name,
                                     const char *newText, int flags);
ZOL_API int Zol_UnsetVarElem(Zol_Interp *interp, const char *name,
                             const char *element, int flags);
ZOL_API int Zol_UnsetVarByName(Zol_Interp *interp, const char *name,
                               int flags);
ZOL_API int Zol_UpvarByName(Zol_Interp *interp, const char *levelText,
                            const char *otherName, const char *localName,
                            int flags);
ZOL_API int Zol_UpvarElem(Zol_Interp *interp, const char *levelText,
                          const char *otherName, const char *otherElement,
                          const char *localName, int flags);

ZOL_API int Zol_CreateVarTrace(Zol_Interp *interp, const char *name,
                               const char *element, int flags,
                               Zol_VarTraceProc *proc,
                               Zol_ClientData clientData);
ZOL_API int Zol_CreateVarTraceByName(Zol_Interp *interp, const char *name,
                                     int flags, Zol_VarTraceProc *proc,
                                     Zol_ClientData clientData);
ZOL_API void Zol_DeleteVarTrace(Zol_Interp *interp, const char *name,
                                const char *element, int flags,
                                Zol_VarTraceProc *proc,
                                Zol_ClientData clientData);
ZOL_API void Zol_DeleteVarTraceByName(Zol_Interp *interp, const char *name,
                                      int flags, Zol_VarTraceProc *proc,
                                      Zol_ClientData clientData);
ZOL_API Zol_ClientData Zol_GetVarTraceData(Zol_Interp *interp,
                                           const char *name,
                                           const char *element, int flags,
                                           Zol_VarTraceProc *proc,
                                           Zol_ClientData prevClientData);
ZOL_API Zol_ClientData Zol_GetVarTraceDataByName(
    Zol_Interp *interp, const char *name, int flags, Zol_VarTraceProc *proc,
    Zol_ClientData prevClientData);

/*
 * ------------------------------------------------------------------------
 * Evaluation, execution traces and the expression conveniences.
 * ------------------------------------------------------------------------
 */

/* Evaluation flags. */
#define ZOL_NO_EVAL 0x10000     /* record only: evaluate nothing */
#define ZOL_EVAL_GLOBAL 0x20000 /* variables resolve globally for the call */
#define ZOL_EVAL_DIRECT 0x40000 /* evaluate directly, without bytecode */

/* Flag of an execution trace: commands may stay compiled inline (the
 * trace does not need to see every command). */
#define ZOL_ALLOW_INLINE_COMPILATION 0x20000

/* An execution trace, as handed out by Zol_CreateObjTrace. */
typedef struct ExecutionTrace *Zol_Trace;

/* Called before each command at a nesting level not above the trace's
 * level, with the command's text, record and words; a nonzero code stops
 * the command with that code. */
typedef int(Zol_CmdObjTraceProc)(Zol_ClientData clientData, Zol_Interp *interp,
                                 int level, const char *command,
                                 Zol_Command cmd, int objc,
                                 Zol_Obj *const objv[]);
typedef void(Zol_CmdObjTraceDeleteProc)(Zol_ClientData clientData);

/* The string form: receives the command's string procedure and its client
 * data and the words as strings; it cannot stop the command. */
typedef void(Zol_CmdTraceProc)(Zol_ClientData clientData, Zol_Interp *interp,
                               int level, const char *command,
                               Zol_CmdProc *proc, Zol_ClientData cmdClientData,
                               int argc, const char *argv[]);

ZOL_API int Zol_EvalScript(Zol_Interp *interp, const char *script,
                           int numBytes, int flags);
ZOL_API int Zol_Eval(Zol_Interp *interp, const char *script);
ZOL_API int Zol_EvalWords(Zol_Interp *interp, int objc, Zol_Obj *const objv[],
                          int flags);
ZOL_API int Zol_EvalObjWithFlags(Zol_Interp *interp, Zol_Obj *value,
                                 int flags);
ZOL_API int Zol_EvalObjCurrentLevel(Zol_Interp *interp, Zol_Obj *value);
ZOL_API int Zol_GlobalEval(Zol_Interp *interp, const char *script);
ZOL_API int Zol_GlobalEvalObj(Zol_Interp *interp, Zol_Obj *value);
ZOL_API int Zol_EvalStrings(Zol_Interp *interp, ...);
ZOL_API int Zol_EvalStringsArgList(Zol_Interp *interp, va_list args);
ZOL_API int Zol_EvalTokensStandard(Zol_Interp *interp, Zol_Token *tokens,
                                   int count);
ZOL_API Zol_Obj *Zol_EvalTokens(Zol_Interp *interp, Zol_Token *tokens,
                                int count);
ZOL_API void Zol_LogCommandError(Zol_Interp *interp, const char *script,
                                 const char *command, int length);
ZOL_API int Zol_RecordAndEvalObj(Zol_Interp *interp, Zol_Obj *command,
                                 int flags);
ZOL_API int Zol_RecordAndEval(Zol_Interp *interp, const char *command,
                              int flags);

/* The value of the variable reference at `text` (its "$"), with the end
 * of the reference stored in `*endPtr` when given; NULL on error (the
 * message is in the result).  The text returned stays valid until the
 * next call for the same interpreter. */
ZOL_API const char *Zol_ParseVar(Zol_Interp *interp, const char *text,
                                 const char **endPtr);

ZOL_API Zol_Trace Zol_CreateObjTrace(Zol_Interp *interp, int level, int flags,
                                     Zol_CmdObjTraceProc *proc,
                                     Zol_ClientData clientData,
                                     Zol_CmdObjTraceDeleteProc *deleteProc);
ZOL_API Zol_Trace Zol_CreateTrace(Zol_Interp *interp, int level,
                                  Zol_CmdTraceProc *proc,
                                  Zol_ClientData clientData);
ZOL_API void Zol_DeleteTrace(Zol_Interp *interp, Zol_Trace trace);

ZOL_API int Zol_ExprLong(Zol_Interp *interp, const char *text, int32_t *ptr);
ZOL_API int Zol_ExprDouble(Zol_Interp *interp, const char *text, double *ptr);
ZOL_API int Zol_ExprBoolean(Zol_Interp *interp, const char *text, int *ptr);
ZOL_API int Zol_ExprLongObj(Zol_Interp *interp, Zol_Obj *value, int32_t *ptr);
ZOL_API int Zol_ExprDoubleObj(Zol_Interp *interp, Zol_Obj *value,
                              double *ptr);
ZOL_API int Zol_ExprBooleanObj(Zol_Interp *interp, Zol_Obj *value, int *ptr);
ZOL_API int Zol_ExprString(Zol_Interp *interp, const char *text);

ZOL_API int Zol_SetNestingLimit(Zol_Interp *interp, int depth);
ZOL_API void Zol_AllowExceptions(Zol_Interp *interp);
ZOL_API void Zol_GetVersion(int *majorPtr, int *minorPtr, int *patchLevelPtr,
                            int *typePtr);

/*
 * ------------------------------------------------------------------------
 * Channels: the handle on a byte stream, the driver record through which
 * the channel layer talks to a concrete stream, and the operations on
 * channels.
 * ------------------------------------------------------------------------
 */

/* One layer of a channel stack; the handle that callers hold. */
typedef struct Channel *Zol_Channel;

/* Directions and readiness masks (also the file-event bits). */
#define ZOL_READABLE 2
#define ZOL_WRITABLE 4
#define ZOL_EXCEPTION 8

/* Standard channels by kind. */
#define ZOL_STDIN 2
#define ZOL_STDOUT 4
#define ZOL_STDERR 8

/* Blocking modes handed to drivers. */
#define ZOL_MODE_BLOCKING 0
#define ZOL_MODE_NONBLOCKING 1

/* Seek origins. */
#define ZOL_SEEK_START 0
#define ZOL_SEEK_CURRENT 1
#define ZOL_SEEK_END 2

typedef int(Zol_DriverBlockModeProc)(Zol_ClientData instanceData, int mode);
typedef int(Zol_DriverCloseProc)(Zol_ClientData instanceData,
                                 Zol_Interp *interp);
typedef int(Zol_DriverCloseHalfProc)(Zol_ClientData instanceData,
                                     Zol_Interp *interp, int direction);
typedef int(Zol_DriverInputProc)(Zol_ClientData instanceData, char *buffer,
                                 int toRead, int *errorCodePtr);
typedef int(Zol_DriverOutputProc)(Zol_ClientData instanceData,
                                  const char *bytes, int toWrite,
                                  int *errorCodePtr);
typedef Zol_WideInt(Zol_DriverSeekProc)(Zol_ClientData instanceData,
                                        Zol_WideInt offset, int mode,
                                        int *errorCodePtr);
typedef int(Zol_DriverApplyOptionProc)(Zol_ClientData instanceData,
                                       Zol_Interp *interp,
                                       const char *optionName,
                                       const char *value);
typedef int(Zol_DriverReportOptionProc)(Zol_ClientData instanceData,
                                        Zol_Interp *interp,
                                        const char *optionName,
                                        Zol_DynString *ds);
typedef void(Zol_DriverWatchProc)(Zol_ClientData instanceData, int mask);
typedef int(Zol_DriverFetchHandleProc)(Zol_ClientData instanceData,
                                       int direction,
                                       Zol_ClientData *handlePtr);
typedef int(Zol_DriverFlushProc)(Zol_ClientData instanceData);
typedef int(Zol_DriverHandleReadyProc)(Zol_ClientData instanceData,
                                       int readyMask);

/*
 * The second word of a driver record: the number 2 in the current layout;
 * in the older layout it holds the block-mode procedure instead.
 */
typedef struct Zol_DriverVersion_ *Zol_DriverVersion;
#define ZOL_CHANNEL_VERSION_2 ((Zol_DriverVersion)0x2)

/* In the closeInstance slot: the layer is closed through closeHalf. */
#define ZOL_CLOSE_THROUGH_HALF ((Zol_DriverCloseProc *)1)

/* A channel driver: 14 words, static, handed over by pointer. */
typedef struct Zol_ChannelType {
    const char *driverName;
    Zol_DriverVersion version;
    Zol_DriverCloseProc *closeInstance;
    Zol_DriverInputProc *readInput;
    Zol_DriverOutputProc *writeOutput;
    Zol_DriverSeekProc *seekTo;
    Zol_DriverApplyOptionProc *applyOption;
    Zol_DriverReportOptionProc *reportOption;
    Zol_DriverWatchProc *watchEvents;
    Zol_DriverFetchHandleProc *fetchHandle;
    Zol_DriverCloseHalfProc *closeHalf;
    Zol_DriverBlockModeProc *setBlocking;
    Zol_DriverFlushProc *flushInstance;
    Zol_DriverHandleReadyProc *handleReady;
} Zol_ChannelType;

/* A procedure run when a channel closes. */
typedef void(Zol_CloseHookProc)(Zol_ClientData clientData);
/* A watcher procedure, called with the ready mask. */
typedef void(Zol_ChannelProc)(Zol_ClientData clientData, int mask);

/* Creation, registration and lookup. */
ZOL_API Zol_Channel Zol_CreateChannel(const Zol_ChannelType *driver,
                                      const char *name,
                                      Zol_ClientData driverData, int mask);
ZOL_API void Zol_RegisterChannel(Zol_Interp *interp, Zol_Channel chan);
ZOL_API int Zol_ForgetChannel(Zol_Interp *interp, Zol_Channel chan);
ZOL_API int Zol_DropChannelFromInterp(Zol_Interp *interp, Zol_Channel chan);
ZOL_API Zol_Channel Zol_FindChannel(Zol_Interp *interp, const char *name,
                                    int *modePtr);
ZOL_API int Zol_IsChannelRegistered(Zol_Interp *interp, Zol_Channel chan);
ZOL_API int Zol_IsChannelShared(Zol_Channel chan);
ZOL_API int Zol_ChannelNameInUse(const char *name);
ZOL_API int Zol_AppendChannelNames(Zol_Interp *interp, const char *pattern);
ZOL_API int Zol_AppendAllChannelNames(Zol_Interp *interp);
ZOL_API Zol_Channel Zol_FetchStdChannel(int type);
ZOL_API void Zol_InstallStdChannel(Zol_Channel chan, int type);
ZOL_API int Zol_IsStdChannel(Zol_Channel chan);

/* Closing, close hooks and the release of a closing channel's watchers,
 * event scripts and background copy. */
ZOL_API int Zol_Close(Zol_Interp *interp, Zol_Channel chan);
ZOL_API void Zol_AddCloseHook(Zol_Channel chan, Zol_CloseHookProc *proc,
                              Zol_ClientData clientData);
ZOL_API void Zol_RemoveCloseHook(Zol_Channel chan, Zol_CloseHookProc *proc,
                                 Zol_ClientData clientData);
ZOL_API void ReleaseChannelResources(Zol_Channel chan);

/* Layers and threads. */
ZOL_API Zol_Channel Zol_PushChannelLayer(Zol_Interp *interp,
                                         const Zol_ChannelType *driver,
                                         Zol_ClientData driverData, int mask,
                                         Zol_Channel prev);
ZOL_API int Zol_PopChannelLayer(Zol_Interp *interp, Zol_Channel chan);
ZOL_API void Zol_CutChannel(Zol_Channel chan);
ZOL_API void Zol_SpliceChannel(Zol_Channel chan);

/* Accessors. */
ZOL_API Zol_Channel Zol_ChannelBelow(Zol_Channel chan);
ZOL_API Zol_Channel Zol_ChannelTopLayer(Zol_Channel chan);
ZOL_API Zol_ClientData Zol_ChannelDriverData(Zol_Channel chan);
ZOL_API const Zol_ChannelType *Zol_ChannelDriver(Zol_Channel chan);
ZOL_API Zol_ThreadId Zol_ChannelOwnerThread(Zol_Channel chan);
ZOL_API int Zol_ChannelModes(Zol_Channel chan);
ZOL_API const char *Zol_ChannelName(Zol_Channel chan);
ZOL_API int Zol_ChannelHandle(Zol_Channel chan, int direction,
                              Zol_ClientData *handlePtr);
ZOL_API const char *Zol_ChannelTypeName(const Zol_ChannelType *driver);
ZOL_API int Zol_ChannelTypeVersion(const Zol_ChannelType *driver);
ZOL_API Zol_DriverBlockModeProc *
Zol_ChannelTypeSetBlocking(const Zol_ChannelType *driver);
ZOL_API Zol_DriverCloseProc *
Zol_ChannelTypeCloseInstance(const Zol_ChannelType *driver);
ZOL_API Zol_DriverInputProc *
Zol_ChannelTypeReadInput(const Zol_ChannelType *driver);
ZOL_API Zol_DriverOutputProc *
Zol_ChannelTypeWriteOutput(const Zol_ChannelType *driver);
ZOL_API Zol_DriverSeekProc *
Zol_ChannelTypeSeekTo(const Zol_ChannelType *driver);
ZOL_API Zol_DriverApplyOptionProc *
Zol_ChannelTypeApplyOption(const Zol_ChannelType *driver);
ZOL_API Zol_DriverReportOptionProc *
Zol_ChannelTypeReportOption(const Zol_ChannelType *driver);
ZOL_API Zol_DriverWatchProc *
Zol_ChannelTypeWatchEvents(const Zol_ChannelType *driver);
ZOL_API Zol_DriverFetchHandleProc *
Zol_ChannelTypeFetchHandle(const Zol_ChannelType *driver);
ZOL_API Zol_DriverCloseHalfProc *
Zol_ChannelTypeCloseHalf(const Zol_ChannelType *driver);
ZOL_API Zol_DriverFlushProc *
Zol_ChannelTypeFlushInstance(const Zol_ChannelType *driver);
ZOL_API Zol_DriverHandleReadyProc *
Zol_ChannelTypeHandleReady(const Zol_ChannelType *driver);

/* Output. */
ZOL_API int Zol_Write(Zol_Channel chan, const char *bytes, int length);
ZOL_API int Zol_WriteRaw(Zol_Channel chan, const char *bytes, int length);
ZOL_API int Zol_WriteUtf(Zol_Channel chan, const char *text, int length);
ZOL_API int Zol_WriteFromObj(Zol_Channel chan, Zol_Obj *value);
ZOL_API int Zol_FlushOutput(Zol_Channel chan);

/* Input. */
ZOL_API int Zol_ReadLineIntoObj(Zol_Channel chan, Zol_Obj *value);
ZOL_API int Zol_ReadLineToDynString(Zol_Channel chan, Zol_DynString *ds);
ZOL_API int Zol_ReadIntoObj(Zol_Channel chan, Zol_Obj *value, int wanted,
                            int append);
ZOL_API int Zol_ReadBytes(Zol_Channel chan, char *buffer, int count);
ZOL_API int Zol_ReadUntranslated(Zol_Channel chan, char *buffer, int count);
ZOL_API int Zol_PushBackInput(Zol_Channel chan, const char *bytes, int count,
                              int atEnd);
ZOL_API int Zol_ChannelAtEof(Zol_Channel chan);
ZOL_API int Zol_ChannelBlocked(Zol_Channel chan);
ZOL_API int Zol_PendingInputBytes(Zol_Channel chan);
ZOL_API int Zol_PushedInputBytes(Zol_Channel chan);

/* Options, seek, tell and blocking. */
ZOL_API int Zol_ConfigureChannel(Zol_Interp *interp, Zol_Channel chan,
                                 const char *optionName, const char *value);
ZOL_API int Zol_ReadChannelOption(Zol_Interp *interp, Zol_Channel chan,
                                  const char *optionName, Zol_DynString *ds);
ZOL_API int ReportBadChannelOption(Zol_Interp *interp, const char *optionName,
                                   const char *driverOptions);
ZOL_API Zol_WideInt Zol_SeekChannel(Zol_Channel chan, Zol_WideInt offset,
                                    int mode);
ZOL_API Zol_WideInt Zol_SeekChannel32(Zol_Channel chan, int offset, int mode);
ZOL_API Zol_WideInt Zol_TellChannel(Zol_Channel chan);
ZOL_API int Zol_TellChannel32(Zol_Channel chan);
ZOL_API void Zol_ChangeBufferSize(Zol_Channel chan, int size);
ZOL_API int Zol_ChannelBufferSize(Zol_Channel chan);
ZOL_API int Zol_PendingOutputBytes(Zol_Channel chan);
ZOL_API int Zol_SetChannelBlocking(Zol_Interp *interp, Zol_Channel chan,
                                   int mode);

/* Files. */
ZOL_API int Zol_GetOpenFile(Zol_Interp *interp, const char *name,
                            int forWriting, int checkUsage, FILE **filePtr);

/*
 * ------------------------------------------------------------------------
 * The bytecode engine's entry points.
 * ------------------------------------------------------------------------
 */

/* Evaluates a script value as bytecode, compiling it when its cached
 * bytecode is missing or stale.  `flags` is 0 (1 only from the engine's
 * own script instruction, which leaves the evaluation flags cleared). */
ZOL_API int Zol_EvalObj(Zol_Interp *interp, Zol_Obj *value, int flags);

/* Evaluates an expression value; on code 0 `*resultPtr` receives its
 * value with one reference for the caller, and the interpreter's result
 * is left as it was. */
ZOL_API int Zol_ExprObj(Zol_Interp *interp, Zol_Obj *value,
                        Zol_Obj **resultPtr);

/*
 * ------------------------------------------------------------------------
 * Linked variables: a global variable that shows, and sets, a piece of
 * the program's own storage.
 * ------------------------------------------------------------------------
 */

/* Kinds of storage.  ZOL_LINK_STRING storage is a char * to a text
 * allocated with Zol_AllocMemory (or NULL); the link frees and replaces
 * it on each write. */
#define ZOL_LINK_INT 1      /* int32_t */
#define ZOL_LINK_DOUBLE 2   /* double */
#define ZOL_LINK_BOOLEAN 3  /* int32_t, 0 or 1 */
#define ZOL_LINK_STRING 4   /* char * */
#define ZOL_LINK_WIDE_INT 5 /* Zol_WideInt */
/* Or-ed into the kind: scripts may read the variable but not set it. */
#define ZOL_LINK_READ_ONLY 0x80

ZOL_API int Zol_CreateLinkedVar(Zol_Interp *interp, const char *varName,
                                void *addr, int type);
ZOL_API void Zol_DeleteLinkedVar(Zol_Interp *interp, const char *varName);
ZOL_API void Zol_RefreshLinkedVar(Zol_Interp *interp, const char *varName);

/*
 * ------------------------------------------------------------------------
 * Initialising an interpreter for scripts.
 * ------------------------------------------------------------------------
 */

/* Publishes the library path as zol_libPath and evaluates the built-in
 * script that finds and sources the script library's init.zol. */
ZOL_API int Zol_Init(Zol_Interp *interp);
/* Sources the file named by the global zol_rcFileName when it can be
 * opened; its errors go to standard error. */
ZOL_API void Zol_SourceRcFile(Zol_Interp *interp);

/*
 * ------------------------------------------------------------------------
 * Regular expressions: compiled patterns through the per-thread cache,
 * matching on strings and values, and the results of the last match.
 * Matches answer 1, 0 for no match, or -1 with an error in the
 * interpreter (when one is given).
 * ------------------------------------------------------------------------
 */

typedef struct CompiledRegexp CompiledRegexp;
struct RegexMatchPair;

/* What the last match left: the sub-expression count, the nsubs + 1
 * pairs of character offsets and the start of the extended range. */
typedef struct Zol_RegexpInfo {
    int nsubs;
    struct RegexMatchPair *matches;
    int extendStart;
} Zol_RegexpInfo;

ZOL_API CompiledRegexp *Zol_RegexpFromString(Zol_Interp *interp,
                                             const char *pattern);
ZOL_API int Zol_RegexpMatchString(Zol_Interp *interp, CompiledRegexp *regexp,
                                  const char *text, const char *start);
ZOL_API int Zol_StringMatchesRegexp(Zol_Interp *interp, const char *text,
                                    const char *pattern);
ZOL_API void Zol_GetRegexpMatchRange(CompiledRegexp *regexp, int index,
                                     const char **startPtr,
                                     const char **endPtr);
ZOL_API CompiledRegexp *Zol_GetRegexpFromObj(Zol_Interp *interp,
                                             Zol_Obj *pattern, int flags);
ZOL_API int Zol_RegexpMatchObj(Zol_Interp *interp, CompiledRegexp *regexp,
                               Zol_Obj *text, int offset, int nmatches,
                               int flags);
ZOL_API void Zol_GetRegexpMatchInfo(CompiledRegexp *regexp,
                                    Zol_RegexpInfo *info);
ZOL_API int Zol_ValueMatchesRegexp(Zol_Interp *interp, Zol_Obj *text,
                                   Zol_Obj *pattern);

/*
 * ------------------------------------------------------------------------
 * File systems: the mount list and the dispatch of every file operation
 * by path, path values, file names (types, split, join, tilde) and the
 * sourcing of script files.
 *
 * Operations report failure as -1 (or NULL) with the error number in
 * errno; the copy and rename operations answer -1 when they cannot act
 * across file systems, which the layer reports as EXDEV.
 * ------------------------------------------------------------------------
 */

/* The platform's stat record, and the access and modification times
 * handed to setTimes. */
typedef struct stat Zol_StatBuf;
typedef struct utimbuf Zol_TimesRecord;

/* Path types. */
#define ZOL_PATH_ABSOLUTE 0
#define ZOL_PATH_RELATIVE 1
#define ZOL_PATH_VOLUME_RELATIVE 2

/* The -types filter of glob: type bits, permission bits and the
 * Macintosh type and creator (each value holding one reference). */
#define ZOL_GLOB_TYPE_BLOCK 1
#define ZOL_GLOB_TYPE_CHAR 2
#define ZOL_GLOB_TYPE_DIR 4
#define ZOL_GLOB_TYPE_PIPE 8
#define ZOL_GLOB_TYPE_FILE 16
#define ZOL_GLOB_TYPE_LINK 32
#define ZOL_GLOB_TYPE_SOCK 64
#define ZOL_GLOB_PERM_RONLY 1
#define ZOL_GLOB_PERM_HIDDEN 2
#define ZOL_GLOB_PERM_R 4
#define ZOL_GLOB_PERM_W 8
#define ZOL_GLOB_PERM_X 16

typedef struct GlobTypeFilter {
    int type;
    int perm;
    Zol_Obj *macType;
    Zol_Obj *macCreator;
} GlobTypeFilter;

/* The entry points a loaded module offers, and its unload procedure. */
typedef int(Zol_PackageInitProc)(Zol_Interp *interp);
typedef void(Zol_FSUnloadFileProc)(Zol_ClientData clientData);

typedef int(Zol_FSClaimPathProc)(Zol_Obj *path, Zol_ClientData *nativeRepPtr);
typedef Zol_ClientData(Zol_FSCopyNativeRepProc)(Zol_ClientData nativeRep);
typedef void(Zol_FSReleaseNativeRepProc)(Zol_ClientData nativeRep);
typedef Zol_Obj *(Zol_FSNativeToPathProc)(Zol_ClientData nativeRep);
typedef Zol_ClientData(Zol_FSPathToNativeProc)(Zol_Obj *path);
typedef int(Zol_FSNormalizePrefixProc)(Zol_Interp *interp, Zol_Obj *path,
                                       int start);
typedef Zol_Obj *(Zol_FSPathTypeNameProc)(Zol_Obj *path);
typedef Zol_Obj *(Zol_FSSeparatorProc)(Zol_Obj *path);
typedef int(Zol_FSStatProc)(Zol_Obj *path, Zol_StatBuf *buf);
typedef int(Zol_FSAccessProc)(Zol_Obj *path, int mode);
typedef Zol_Channel(Zol_FSOpenChannelProc)(Zol_Interp *interp, Zol_Obj *path,
                                           const char *mode, int permissions);
typedef int(Zol_FSGlobProc)(Zol_Interp *interp, Zol_Obj *result,
                            Zol_Obj *directory, const char *pattern,
                            GlobTypeFilter *filter);
typedef int(Zol_FSSetTimesProc)(Zol_Obj *path, Zol_TimesRecord *times);
typedef Zol_Obj *(Zol_FSLinkProc)(Zol_Obj *path, Zol_Obj *target);
typedef Zol_Obj *(Zol_FSVolumeListProc)(void);
typedef const char *const *(Zol_FSAttributeNamesProc)(Zol_Obj *path,
                                                      Zol_Obj **listPtr);
typedef int(Zol_FSGetAttributeProc)(Zol_Interp *interp, int index,
                                    Zol_Obj *path, Zol_Obj **valuePtr);
typedef int(Zol_FSSetAttributeProc)(Zol_Interp *interp, int index,
                                    Zol_Obj *path, Zol_Obj *value);
typedef int(Zol_FSMakeDirectoryProc)(Zol_Obj *path);
typedef int(Zol_FSDeleteDirectoryProc)(Zol_Obj *path, int recursive,
                                       Zol_Obj **errorPtr);
typedef int(Zol_FSRemoveFileProc)(Zol_Obj *path);
typedef int(Zol_FSCopyFileProc)(Zol_Obj *source, Zol_Obj *target);
typedef int(Zol_FSRenameFileProc)(Zol_Obj *source, Zol_Obj *target);
typedef int(Zol_FSCopyDirectoryProc)(Zol_Obj *source, Zol_Obj *target,
                                     Zol_Obj **errorPtr);
typedef int(Zol_FSLoadFileProc)(Zol_Interp *interp, Zol_Obj *path,
                                const char *initSymbol,
                                const char *safeInitSymbol,
                                Zol_PackageInitProc **initProcPtr,
                                Zol_PackageInitProc **safeInitProcPtr,
                                Zol_ClientData *clientDataPtr,
                                Zol_FSUnloadFileProc **unloadProcPtr);
typedef Zol_Obj *(Zol_FSGetCwdProc)(Zol_Interp *interp);
typedef int(Zol_FSChdirProc)(Zol_Obj *path);

#define ZOL_FILESYSTEM_VERSION_1 1

/* A file system: a static record of operations, any of which may be
 * NULL.  The layer never copies or frees it. */
typedef struct Zol_Filesystem {
    const char *fsName;
    int recordSize;
    int version;
    Zol_FSClaimPathProc *claimPath;
    Zol_FSCopyNativeRepProc *copyNativeRep;
    Zol_FSReleaseNativeRepProc *releaseNativeRep;
    Zol_FSNativeToPathProc *nativeToPath;
    Zol_FSPathToNativeProc *pathToNative;
    Zol_FSNormalizePrefixProc *normalizePrefix;
    Zol_FSPathTypeNameProc *pathTypeName;
    Zol_FSSeparatorProc *separatorOf;
    Zol_FSStatProc *statPath;
    Zol_FSAccessProc *accessPath;
    Zol_FSOpenChannelProc *openChannel;
    Zol_FSGlobProc *globInDirectory;
    Zol_FSSetTimesProc *setTimes;
    Zol_FSLinkProc *linkPath;
    Zol_FSVolumeListProc *volumeList;
    Zol_FSAttributeNamesProc *attributeNames;
    Zol_FSGetAttributeProc *getAttribute;
    Zol_FSSetAttributeProc *setAttribute;
    Zol_FSMakeDirectoryProc *makeDirectory;
    Zol_FSDeleteDirectoryProc *deleteDirectory;
    Zol_FSRemoveFileProc *removeFile;
    Zol_FSStatProc *lstatPath;
    Zol_FSCopyFileProc *duplicateFile;
    Zol_FSRenameFileProc *moveFile;
    Zol_FSCopyDirectoryProc *duplicateDirectory;
    Zol_FSLoadFileProc *loadBinary;
    Zol_FSGetCwdProc *queryCwd;
    Zol_FSChdirProc *changeCwd;
} Zol_Filesystem;

/* Registration. */
ZOL_API int Zol_AddFilesystem(Zol_ClientData clientData,
                              const Zol_Filesystem *fs);
ZOL_API int Zol_RemoveFilesystem(const Zol_Filesystem *fs);
ZOL_API void Zol_FilesystemMountsChanged(void);
ZOL_API Zol_ClientData Zol_FilesystemClientData(const Zol_Filesystem *fs);

/* Dispatch by path value. */
ZOL_API Zol_StatBuf *Zol_AllocStatBuffer(void);
ZOL_API int Zol_PathStat(Zol_Obj *path, Zol_StatBuf *buf);
ZOL_API int Zol_PathLstat(Zol_Obj *path, Zol_StatBuf *buf);
ZOL_API int Zol_PathAccess(Zol_Obj *path, int mode);
ZOL_API Zol_Channel Zol_PathOpenChannel(Zol_Interp *interp, Zol_Obj *path,
                                        const char *mode, int permissions);
ZOL_API int Zol_PathMatchInDirectory(Zol_Interp *interp, Zol_Obj *result,
                                     Zol_Obj *directory, const char *pattern,
                                     GlobTypeFilter *filter);
ZOL_API int Zol_PathSetTimes(Zol_Obj *path, Zol_TimesRecord *times);
ZOL_API Zol_Obj *Zol_PathLink(Zol_Obj *path, Zol_Obj *target);
ZOL_API Zol_Obj *Zol_GatherVolumes(void);
ZOL_API const char *const *Zol_PathAttributeNames(Zol_Obj *path,
                                                  Zol_Obj **listPtr);
ZOL_API int Zol_PathGetAttribute(Zol_Interp *interp, int index, Zol_Obj *path,
                                 Zol_Obj **valuePtr);
ZOL_API int Zol_PathSetAttribute(Zol_Interp *interp, int index, Zol_Obj *path,
                                 Zol_Obj *value);
ZOL_API int Zol_PathMakeDirectory(Zol_Obj *path);
ZOL_API int Zol_PathDelete(Zol_Obj *path);
ZOL_API int Zol_PathRemoveDirectory(Zol_Obj *path, int recursive,
                                    Zol_Obj **errorPtr);
ZOL_API int Zol_PathRename(Zol_Obj *source, Zol_Obj *target);
ZOL_API int Zol_PathCopyFile(Zol_Obj *source, Zol_Obj *target);
ZOL_API int Zol_PathCopyDirectory(Zol_Obj *source, Zol_Obj *target,
                                  Zol_Obj **errorPtr);
ZOL_API int Zol_PathLoad(Zol_Interp *interp, Zol_Obj *path,
                         const char *initSymbol, const char *safeInitSymbol,
                         Zol_PackageInitProc **initProcPtr,
                         Zol_PackageInitProc **safeInitProcPtr,
                         Zol_ClientData *clientDataPtr,
                         Zol_FSUnloadFileProc **unloadProcPtr);
/* The current directory with one new reference (NULL: not known). */
ZOL_API Zol_Obj *Zol_CurrentDirectory(Zol_Interp *interp);
ZOL_API int Zol_ChangeDirectory(Zol_Obj *path);

/* String-path forms. */
ZOL_API int Zol_StatNamed(const char *path, Zol_StatBuf *buf);
ZOL_API int Zol_AccessNamed(const char *path, int mode);
ZOL_API Zol_Channel Zol_OpenFileNamed(Zol_Interp *interp, const char *path,
                                      const char *mode, int permissions);
ZOL_API int Zol_ChangeDirectoryNamed(const char *path);
ZOL_API char *Zol_CurrentDirectoryString(Zol_Interp *interp,
                                         Zol_DynString *ds);

/* Path values.  The answers without "new" are owned by the path's
 * representation and hold no reference for the caller. */
ZOL_API int Zol_EnsurePathRep(Zol_Interp *interp, Zol_Obj *path);
ZOL_API Zol_Obj *Zol_TranslatedPath(Zol_Interp *interp, Zol_Obj *path);
ZOL_API const char *Zol_TranslatedPathString(Zol_Interp *interp,
                                             Zol_Obj *path);
ZOL_API Zol_Obj *Zol_NormalizedPath(Zol_Interp *interp, Zol_Obj *path);
ZOL_API const Zol_Filesystem *Zol_FilesystemForPath(Zol_Obj *path);
ZOL_API Zol_ClientData Zol_PathNativeRep(Zol_Obj *path,
                                         const Zol_Filesystem *fs);
/* The path's name in the system encoding for the native file system;
 * NULL when it has none.  Owned by the path value. */
ZOL_API const char *Zol_NativePathName(Zol_Obj *path);
ZOL_API Zol_Obj *Zol_PathFromNativeRep(Zol_Obj *source,
                                       Zol_ClientData nativeRep);
ZOL_API int Zol_PathsEqual(Zol_Obj *first, Zol_Obj *second);
ZOL_API Zol_Obj *Zol_DescribePathFilesystem(Zol_Obj *path);
ZOL_API Zol_Obj *Zol_SeparatorForPath(Zol_Obj *path);

/* File names: types, split, join and tilde. */
ZOL_API int Zol_PathType(Zol_Obj *path);
ZOL_API int Zol_PathTypeNamed(const char *path);
ZOL_API Zol_Obj *Zol_PathSplit(Zol_Obj *path, int *countPtr);
ZOL_API void Zol_SplitPathToArgv(const char *path, int *argcPtr,
                                 const char ***argvPtr);
ZOL_API Zol_Obj *Zol_PathJoinList(Zol_Obj *list, int count);
ZOL_API Zol_Obj *Zol_PathJoin(Zol_Obj *base, int count,
                              Zol_Obj *const components[]);
ZOL_API char *Zol_JoinPathStrings(int count, const char *const texts[],
                                  Zol_DynString *ds);
ZOL_API char *Zol_NativeFileName(Zol_Interp *interp, const char *name,
                                 Zol_DynString *ds);

/* Sourcing script files. */
ZOL_API int Zol_SourcePath(Zol_Interp *interp, Zol_Obj *path);
ZOL_API int Zol_SourceFileNamed(Zol_Interp *interp, const char *path);

/*
 * ------------------------------------------------------------------------
 * Time: the current time in seconds and microseconds since the epoch.
 * ------------------------------------------------------------------------
 */

typedef struct TimeStamp {
    int32_t sec;  /* seconds since the epoch */
    int32_t usec; /* microseconds, 0..999999 */
} TimeStamp;

ZOL_API void Zol_CurrentTime(TimeStamp *timePtr);

/*
 * ------------------------------------------------------------------------
 * The event loop: queued events, event sources, file handlers, timers
 * and idle callbacks.
 * ------------------------------------------------------------------------
 */

/* Event flags.  A word with no event bit means all events. */
#define ZOL_DONT_WAIT 2
#define ZOL_WINDOW_EVENTS 4
#define ZOL_FILE_EVENTS 8
#define ZOL_TIMER_EVENTS 16
#define ZOL_IDLE_EVENTS 32
#define ZOL_ALL_EVENTS (~ZOL_DONT_WAIT)

/* Where Zol_QueueEvent puts an event. */
#define ZOL_QUEUE_TAIL 0
#define ZOL_QUEUE_HEAD 1
#define ZOL_QUEUE_MARK 2

/* Service modes. */
#define ZOL_SERVICE_NONE 0
#define ZOL_SERVICE_ALL 1

typedef struct QueuedEvent QueuedEvent;

/* Services a queued event: 1 when it is handled (and may be freed), 0
 * when it must stay queued. */
typedef int(Zol_EventProc)(QueuedEvent *event, int flags);

/* The header every queued event begins with; an event source allocates a
 * larger record (with Zol_AllocMemory) that starts with it.  The queue
 * owns queued events and frees them. */
struct QueuedEvent {
    Zol_EventProc *proc;
    QueuedEvent *next;
};

typedef void(Zol_EventSetupProc)(Zol_ClientData clientData, int flags);
typedef void(Zol_EventCheckProc)(Zol_ClientData clientData, int flags);
typedef int(Zol_EventDeleteProc)(QueuedEvent *event,
                                 Zol_ClientData clientData);
typedef void(Zol_FileProc)(Zol_ClientData clientData, int mask);
typedef void(Zol_TimerProc)(Zol_ClientData clientData);
typedef void(Zol_IdleProc)(Zol_ClientData clientData);

/* The notifier operations an embedding may put in place of the
 * platform's own (Zol_SetNotifier). */
typedef void(Zol_SetTimerProc)(const TimeStamp *timePtr);
typedef int(Zol_WaitForEventProc)(const TimeStamp *timePtr);
typedef void(Zol_CreateFileHandlerProc)(int fd, int mask, Zol_FileProc *proc,
                                        Zol_ClientData clientData);
typedef void(Zol_DeleteFileHandlerProc)(int fd);

typedef struct NotifierHooks {
    Zol_SetTimerProc *setTimerProc;
    Zol_WaitForEventProc *waitForEventProc;
    Zol_CreateFileHandlerProc *createFileHandlerProc;
    Zol_DeleteFileHandlerProc *deleteFileHandlerProc;
} NotifierHooks;

ZOL_API void Zol_CreateEventSource(Zol_EventSetupProc *setupProc,
                                   Zol_EventCheckProc *checkProc,
                                   Zol_ClientData clientData);
ZOL_API void Zol_DeleteEventSource(Zol_EventSetupProc *setupProc,
                                   Zol_EventCheckProc *checkProc,
                                   Zol_ClientData clientData);
ZOL_API void Zol_QueueEvent(QueuedEvent *event, int position);
ZOL_API void Zol_ThreadQueueEvent(Zol_ThreadId threadId, QueuedEvent *event,
                                  int position);
ZOL_API void Zol_DeleteEvents(Zol_EventDeleteProc *proc,
                              Zol_ClientData clientData);
ZOL_API int Zol_ServiceEvent(int flags);
ZOL_API int Zol_GetServiceMode(void);
ZOL_API int Zol_SetServiceMode(int mode);
ZOL_API void Zol_SetMaxBlockTime(const TimeStamp *timePtr);
ZOL_API int Zol_DoOneEvent(int flags);
ZOL_API int Zol_ServiceAll(void);
ZOL_API void Zol_ThreadAlert(Zol_ThreadId threadId);
ZOL_API void Zol_SetNotifier(const NotifierHooks *hooks);

/* The platform's half: descriptors waited on with select, and sleeping.
 * Descriptors are limited to 0..255. */
ZOL_API void Zol_CreateFileHandler(int fd, int mask, Zol_FileProc *proc,
                                   Zol_ClientData clientData);
ZOL_API void Zol_DeleteFileHandler(int fd);
ZOL_API void Zol_SetTimer(const TimeStamp *timePtr);
ZOL_API void Zol_Sleep(int ms);
ZOL_API int Zol_WaitForEvent(const TimeStamp *timePtr);
ZOL_API Zol_ClientData Zol_InitNotifier(void);
ZOL_API void Zol_FinalizeNotifier(Zol_ClientData platformData);
ZOL_API void Zol_AlertNotifier(Zol_ClientData platformData);
ZOL_API void Zol_ServiceModeHook(int mode);

/* Timers answer an id (never 0) for Zol_DeleteTimerHandler. */
ZOL_API int Zol_CreateTimerHandler(int ms, Zol_TimerProc *proc,
                                   Zol_ClientData clientData);
ZOL_API void Zol_DeleteTimerHandler(int id);
ZOL_API void Zol_DoWhenIdle(Zol_IdleProc *proc, Zol_ClientData clientData);
ZOL_API void Zol_CancelIdleCall(Zol_IdleProc *proc, Zol_ClientData clientData);

/* Hands the interpreter's current error to the background-error
 * reporting (the bgerror command) and resets the result. */
ZOL_API void Zol_BackgroundError(Zol_Interp *interp);

/* Channel readiness: watchers registered on a channel are called with
 * the ready mask (ZOL_READABLE, ZOL_WRITABLE, ZOL_EXCEPTION). */
ZOL_API void Zol_AddChannelWatcher(Zol_Channel chan, int mask,
                                   Zol_ChannelProc *proc,
                                   Zol_ClientData clientData);
ZOL_API void Zol_RemoveChannelWatcher(Zol_Channel chan, Zol_ChannelProc *proc,
                                      Zol_ClientData clientData);
ZOL_API void Zol_SignalChannelReady(Zol_Channel chan, int mask);

/*
 * ------------------------------------------------------------------------

 * Packages, loadable extensions, slave interpreters, aliases and safe
 * interpreters.
 * ------------------------------------------------------------------------
 */

/* The initialisation procedure of a package linked into the program or
 * loaded from a module; the code says whether it succeeded. */
typedef int(Zol_PackageInitProc)(Zol_Interp *interp);
/* What the module loader hands back to unload a module. */
typedef void(Zol_PackageUnloadProc)(Zol_ClientData handle);

ZOL_API int Zol_ProvidePackage(Zol_Interp *interp, const char *name,
                               const char *version);
ZOL_API int Zol_ProvidePackageData(Zol_Interp *interp, const char *name,
                                   const char *version,
                                   Zol_ClientData clientData);
/* The provided version, loading the best one available when needed, or
 * NULL with an error in the interpreter. */
ZOL_API const char *Zol_RequirePackage(Zol_Interp *interp, const char *name,
                                       const char *version, int exact);
ZOL_API const char *Zol_RequirePackageData(Zol_Interp *interp,
                                           const char *name,
                                           const char *version, int exact,
                                           Zol_ClientData *clientDataPtr);
/* The same, loading nothing. */
ZOL_API const char *Zol_CheckPackagePresent(Zol_Interp *interp,
                                            const char *name,
                                            const char *version, int exact);
ZOL_API const char *Zol_CheckPackagePresentData(Zol_Interp *interp,
                                                const char *name,
                                                const char *version, int exact,
                                                Zol_ClientData *clientDataPtr);

/* Registers a package linked into the program; given an interpreter, the
 * package counts as already initialised in it. */
ZOL_API void Zol_RegisterStaticPackage(Zol_Interp *interp, const char *name,
                                       Zol_PackageInitProc *initProc,
                                       Zol_PackageInitProc *safeInitProc);

ZOL_API Zol_Interp *Zol_CreateSlave(Zol_Interp *interp, const char *slavePath,
                                    int isSafe);
ZOL_API Zol_Interp *Zol_GetSlave(Zol_Interp *interp, const char *slavePath);
ZOL_API Zol_Interp *Zol_GetMaster(Zol_Interp *interp);
ZOL_API int Zol_GetInterpPath(Zol_Interp *askingInterp,
                              Zol_Interp *targetInterp);

ZOL_API int Zol_CreateAlias(Zol_Interp *slave, const char *slaveCmd,
                            Zol_Interp *target, const char *targetCmd,
                            int argc, const char *const *argv);
ZOL_API int Zol_CreateAliasObj(Zol_Interp *slave, const char *slaveCmd,
                               Zol_Interp *target, const char *targetCmd,
                               int objc, Zol_Obj *const objv[]);
/* The out pointers that are not NULL receive the target interpreter, the
 * target command's name, the count of leading words and the leading words
 * (a new array of strings for Zol_GetAlias, which the caller frees; the
 * alias's own values for Zol_GetAliasObj). */
ZOL_API int Zol_GetAlias(Zol_Interp *interp, const char *aliasName,
                         Zol_Interp **targetInterpPtr,
                         const char **targetNamePtr, int *argcPtr,
                         const char ***argvPtr);
ZOL_API int Zol_GetAliasObj(Zol_Interp *interp, const char *aliasName,
                            Zol_Interp **targetInterpPtr,
                            const char **targetNamePtr, int *objcPtr,
                            Zol_Obj ***objvPtr);

ZOL_API int Zol_InterpIsSafe(Zol_Interp *interp);
ZOL_API int Zol_MakeInterpSafe(Zol_Interp *interp);

/*
 * ------------------------------------------------------------------------
 * The host name: found once and kept for the life of the process; the
 * empty text when it cannot be found.
 * ------------------------------------------------------------------------
 */

ZOL_API const char *Zol_LocalHostName(void);

/*
 * ------------------------------------------------------------------------
 * Substitution of a text, command traces and the environment.
 * ------------------------------------------------------------------------
 */

/* What Zol_SubstituteObj substitutes. */
#define ZOL_SUBST_COMMANDS 1
#define ZOL_SUBST_VARIABLES 2
#define ZOL_SUBST_BACKSLASHES 4
#define ZOL_SUBST_ALL 7

/* A new value (no references) holding the text of `value` with the
 * substitutions of `flags` made, or NULL with the error in the result. */
ZOL_API Zol_Obj *Zol_SubstituteObj(Zol_Interp *interp, Zol_Obj *value,
                                   int flags);

/* Command traces: `flags` is ZOL_TRACE_RENAME and/or ZOL_TRACE_DELETE.
 * Zol_TraceCommand answers 1 with a message when the command does not
 * exist.  Zol_CommandTraceInfo enumerates the client data of the traces
 * of one procedure: the first with NULL, then the one after `prevData`. */
ZOL_API int Zol_TraceCommand(Zol_Interp *interp, const char *cmdName,
                             int flags, Zol_CommandTraceProc *proc,
                             Zol_ClientData clientData);
ZOL_API void Zol_UntraceCommand(Zol_Interp *interp, const char *cmdName,
                                int flags, Zol_CommandTraceProc *proc,
                                Zol_ClientData clientData);
ZOL_API Zol_ClientData Zol_CommandTraceInfo(Zol_Interp *interp,
                                            const char *cmdName, int flags,
                                            Zol_CommandTraceProc *proc,
                                            Zol_ClientData prevData);

/* Sets one environment variable from a text "name=value"; always 0. */
ZOL_API int Zol_PutEnv(const char *assignment);

/*
 * ------------------------------------------------------------------------
 * Public function tables for extensions (their layouts: core/stubs.h).
 * ------------------------------------------------------------------------
 */

typedef struct ZolStubs ZolStubs;

/* Requires the package "Zol" of the version (exactly that one when `exact`
 * is not 0) through the interpreter's public function table and records
 * the table and its companions; answers the version that satisfied the
 * request, or NULL with the reason in the interpreter's result. */
ZOL_API const char *Zol_SetUpStubTables(Zol_Interp *interp,
                                        const char *version, int exact);

#endif /* ZOL_H */
