/*
 * obj.cpp --
 *
 *	Value objects: allocation from a free list, reference counting, the
 *	string representation and its regeneration, copying and conversion,
 *	the process-wide registry of value types, and hash tables keyed by
 *	values.
 *
 *	Records come from blocks of 100 that are never given back to the
 *	allocator; a disposed record goes back on the free list, linked
 *	through the first word of its internal representation.
 */

#include "core/obj.h"

#include "compile/bytecode.h"
#include "compile/execute.h"
#include "compile/expr.h"
#include "core/bytearray.h"
#include "core/endindex.h"
#include "core/index.h"
#include "core/interp.h"
#include "core/list.h"
#include "core/namespace.h"
#include "core/number.h"
#include "core/proc.h"
#include "core/string.h"
#include "core/varcmds.h"

#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ZOL_POISON_FREE_VALUES 1
#endif

char zolEmptyString[1] = {0};

static Zol_Obj *freeList = NULL;
static long objsInUse = 0;

#define OBJS_PER_BLOCK 100

/*
 * In sanitizer builds a record on the free list is poisoned, all but the
 * link word, so that any use of a disposed value is reported at once.
 */
static inline void PoisonFreeRecord(Zol_Obj *value)
{
#ifdef ZOL_POISON_FREE_VALUES
    char *start = reinterpret_cast<char *>(value);
    size_t link = offsetof(Zol_Obj, internal);
    ASAN_POISON_MEMORY_REGION(start, link);
    ASAN_POISON_MEMORY_REGION(start + link + sizeof(void *),
                              sizeof(Zol_Obj) - link - sizeof(void *));
#else
    (void)value;
#endif
}

static inline void UnpoisonFreeRecord(Zol_Obj *value)
{
#ifdef ZOL_POISON_FREE_VALUES
    ASAN_UNPOISON_MEMORY_REGION(value, sizeof(Zol_Obj));
#else
    (void)value;
#endif
}

__attribute__((noinline)) void ZolAllocObjBlock(void)
{
    Zol_Obj *block = static_cast<Zol_Obj *>(
        Zol_AllocMemory(OBJS_PER_BLOCK * static_cast<int>(sizeof(Zol_Obj))));
    std::memset(block, 0, OBJS_PER_BLOCK * sizeof(Zol_Obj));
    Zol_Obj *prev = NULL;
    for (int i = 0; i < OBJS_PER_BLOCK; i++) {
        block[i].internal.otherValuePtr = prev;
        prev = &block[i];
        PoisonFreeRecord(&block[i]);
    }
    /* Records are handed out from the highest address down. */
    freeList = prev;
}

static inline Zol_Obj *TakeFreeRecord(void)
{
    if (freeList == NULL) {
        ZolAllocObjBlock();
    }
    Zol_Obj *value = freeList;
    freeList = static_cast<Zol_Obj *>(value->internal.otherValuePtr);
    UnpoisonFreeRecord(value);
    objsInUse++;
    return value;
}

Zol_Obj *Zol_NewObj(void)
{
    Zol_Obj *value = TakeFreeRecord();
    value->refCount = 0;
    value->bytes = zolEmptyString;
    value->length = 0;
    value->type = NULL;
    return value;
}

Zol_Obj *Zol_DebugNewObj(const char *, int)
{
    return Zol_NewObj();
}

void Zol_DisposeObj(Zol_Obj *value)
{
    /* The type is left as it was: some callers look at it afterwards. */
    if (value->type != NULL && value->type->freeInternalProc != NULL) {
        value->type->freeInternalProc(value);
    }
    Zol_DropObjString(value);
    value->internal.otherValuePtr = freeList;
    freeList = value;
    objsInUse--;
    PoisonFreeRecord(value);
}

void Zol_IncrObjRefCount(Zol_Obj *value)
{
    value->refCount++;
}

void Zol_DecrObjRefCount(Zol_Obj *value)
{
    if (--value->refCount <= 0) {
        Zol_DisposeObj(value);
    }
}

int Zol_IsObjShared(Zol_Obj *value)
{
    return value->refCount > 1;
}

Zol_Obj *Zol_CopyObj(Zol_Obj *value)
{
    Zol_Obj *copy = TakeFreeRecord();
    copy->refCount = 0;
    copy->type = NULL;
    if (value->bytes == NULL) {
        copy->bytes = NULL;
        copy->length = value->length;
    } else if (value->bytes == zolEmptyString || value->length == 0) {
        copy->bytes = zolEmptyString;
        copy->length = 0;
    } else {
        copy->bytes = static_cast<char *>(
            Zol_AllocMemory(ZolCheckedAdd(value->length, 1)));
        std::memcpy(copy->bytes, value->bytes, value->length);
        copy->bytes[value->length] = '\0';
        copy->length = value->length;
    }
    if (value->type != NULL) {
        if (value->type->copyInternalProc != NULL) {
            value->type->copyInternalProc(value, copy);
        } else {
            copy->internal = value->internal;
            copy->type = value->type;
        }
    }
    return copy;
}

static void UpdateString(Zol_Obj *value)
{
    if (value->type == NULL || value->type->UpdateStringProc == NULL) {
        ZolPanic("UpdateStringProc should not be invoked for type %s",
                 value->type != NULL ? value->type->name : "(none)");
    }
    value->type->UpdateStringProc(value);
}

char *Zol_GetObjString(Zol_Obj *value)
{
    if (value->bytes == NULL) {
        UpdateString(value);
    }
    return value->bytes;
}

char *Zol_GetStringFromObj(Zol_Obj *value, int *lengthPtr)
{
    if (value->bytes == NULL) {
        UpdateString(value);
    }
    if (lengthPtr != NULL) {
        *lengthPtr = value->length;
    }
    return value->bytes;
}

void Zol_DropObjString(Zol_Obj *value)
{
    if (value->bytes != NULL && value->bytes != zolEmptyString) {
        Zol_FreeMemory(value->bytes);
    }
    value->bytes = NULL;
}

int Zol_ConvertObjToType(Zol_Interp *interp, Zol_Obj *value,
                         const Zol_ObjType *type)
{
    if (value->type == type) {
        return ZOL_OK;
    }
    return type->setFromAnyProc(interp, value);
}

long ZolObjsInUse(void)
{
    return objsInUse;
}

/*
 * ------------------------------------------------------------------------
 * The type registry: type records by name, newest registration winning.
 * ------------------------------------------------------------------------
 */

static Zol_HashTable typeTable;
static int typeTableInitialized = 0;

/*
 * The built-in types, registered in this order: "boolean", "bytearray",
 * "double", "end-offset", "int", "wideInt", "string", "list", "bytecode",
 * "procbody", "array search", "index", "nsName", "cmdName".  Each module
 * that defines one of them lists it here.
 */
static const Zol_ObjType *const builtinTypes[] = {
    &zolBooleanType,
    &zolByteArrayType,
    &zolDoubleType,
    &zolEndOffsetType,
    &zolIntType,
    &zolWideIntType,
    &zolStringType,
    &zolListType,
    &zolByteCodeType,
    &zolProcBodyType,
    &zolArraySearchType,
    &zolIndexType,
    &zolNsNameType,
    &zolCmdNameType,
    NULL,
};

void ZolInitObjTypes(void)
{
    typeTableInitialized = 1;
    Zol_InitHashTable(&typeTable, ZOL_STRING_KEYS);
    for (const Zol_ObjType *const *t = builtinTypes; *t != NULL; t++) {
        Zol_RegisterObjType(*t);
    }
}

void Zol_RegisterObjType(const Zol_ObjType *type)
{
    Zol_HashEntry *entry = Zol_FindHashEntry(&typeTable, type->name);
    if (entry != NULL) {
        Zol_DeleteHashEntry(entry);
    }
    int isNew;
    entry = Zol_CreateHashEntry(&typeTable, type->name, &isNew);
    Zol_SetHashValue(entry, const_cast<Zol_ObjType *>(type));
}

const Zol_ObjType *Zol_FindObjType(const char *name)
{
    if (!typeTableInitialized) {
        return NULL;
    }
    Zol_HashEntry *entry = Zol_FindHashEntry(&typeTable, name);
    return entry != NULL
        ? static_cast<const Zol_ObjType *>(Zol_GetHashValue(entry))
        : NULL;
}

/* Walks the registry in its search order (for the type-name listing). */
Zol_HashTable *ZolObjTypeTable(void)
{
    return typeTableInitialized ? &typeTable : NULL;
}

void ZolFinalizeObjSubsystem(void)
{
    if (typeTableInitialized) {
        Zol_DeleteHashTable(&typeTable);
        typeTableInitialized = 0;
    }
    /* The free list's blocks are never freed; only the list is forgotten. */
    freeList = NULL;
    ZolFinalizeEngine();
    ZolFreeOperatorTable();
}

/*
 * ------------------------------------------------------------------------
 * Hash tables keyed by values.
 * ------------------------------------------------------------------------
 */

/* Hashes the string of the key value, each byte signed, the last byte left
 * out; the bucket comes from the low bits. */
static unsigned int ObjKeyHash(Zol_HashTable *, void *key)
{
    int length;
    const char *bytes = Zol_GetStringFromObj(static_cast<Zol_Obj *>(key),
                                             &length);
    unsigned int hash = 0;
    for (int i = 0; i < length - 1; i++) {
        hash = hash * 9 + static_cast<unsigned int>(
                              static_cast<int>(static_cast<signed char>(bytes[i])));
    }
    return hash;
}

static int ObjKeyCompare(void *key, Zol_HashEntry *entry)
{
    Zol_Obj *a = static_cast<Zol_Obj *>(key);
    Zol_Obj *b = entry->key.objPtr;
    if (a == b) {
        return 1;
    }
    int lengthA, lengthB;
    const char *bytesA = Zol_GetStringFromObj(a, &lengthA);
    const char *bytesB = Zol_GetStringFromObj(b, &lengthB);
    return lengthA == lengthB && std::memcmp(bytesA, bytesB, lengthA) == 0;
}

static Zol_HashEntry *ObjKeyNewEntry(Zol_HashTable *, void *key)
{
    Zol_Obj *value = static_cast<Zol_Obj *>(key);
    Zol_HashEntry *entry =
        static_cast<Zol_HashEntry *>(Zol_AllocMemory(sizeof(Zol_HashEntry)));
    entry->key.objPtr = value;
    Zol_IncrRefCount(value);
    return entry;
}

static void ObjKeyFreeEntry(Zol_HashEntry *entry)
{
    Zol_DecrRefCount(entry->key.objPtr);
    Zol_FreeMemory(entry);
}

static const Zol_HashKeyType objKeyType = {
    ZOL_HASH_KEY_TYPE_VERSION, 0, ObjKeyHash, ObjKeyCompare, ObjKeyNewEntry,
    ObjKeyFreeEntry,
};

void ZolInitObjKeyedHashTable(Zol_HashTable *table)
{
    Zol_InitHashTableWithKeyType(table, ZOL_CUSTOM_PTR_KEYS, &objKeyType);
}
