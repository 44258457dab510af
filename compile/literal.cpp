/*
 * literal.cpp --
 *
 *	The literal table: the interpreter's shared table of literal values
 *	and the literal array of each compilation with its local index.
 *
 *	Reference counts: a shared entry's value holds one reference for the
 *	table and one for every literal-array slot that refers to it (and so
 *	for every bytecode literal slot, since building a ByteCode passes the
 *	slot's reference on); the entry's count is the number of those slots.
 *	Literals are released by identity, never by text, so a private copy
 *	with the same text is never mistaken for the shared value.
 */

#include <cstring>

#include "compile/bytecode.h"
#include "compile/compile.h"
#include "compile/literal.h"
#include "core/interp.h"
#include "core/number.h"
#include "core/obj.h"

unsigned int ZolHashLiteral(const char *bytes, int length)
{
    unsigned int hash = 0;
    for (int i = 0; i < length; i++) {
        /* Bytes 0x80-0xFF count negative; the sum wraps at 32 bits. */
        hash = hash * 9 + static_cast<unsigned int>(
                              static_cast<int>(static_cast<signed char>(bytes[i])));
    }
    return hash;
}

/* The hash of a literal value's text. */
static unsigned int HashValue(Zol_Obj *value)
{
    int length;
    const char *bytes = Zol_GetStringFromObj(value, &length);
    return ZolHashLiteral(bytes, length);
}

/* 1 when the value's text is exactly these bytes; the length and the
 * first byte are compared before the rest. */
static int TextMatches(Zol_Obj *value, const char *bytes, int length)
{
    int valueLength;
    const char *valueBytes = Zol_GetStringFromObj(value, &valueLength);
    if (valueLength != length) {
        return 0;
    }
    if (length == 0) {
        return 1;
    }
    return valueBytes[0] == bytes[0] &&
           std::memcmp(valueBytes + 1, bytes + 1, length - 1) == 0;
}

void ZolSetUpLiteralPool(LiteralPool *table)
{
    table->buckets = table->inlineBuckets;
    for (int i = 0; i < ZOL_LITERAL_INLINE_BUCKETS; i++) {
        table->inlineBuckets[i] = NULL;
    }
    table->bucketCount = ZOL_LITERAL_INLINE_BUCKETS;
    table->entryCount = 0;
    table->rebuildSize = ZOL_LITERAL_INLINE_BUCKETS * 3;
    table->mask = ZOL_LITERAL_INLINE_BUCKETS - 1;
}

/* Quadruples the bucket count and rehashes every entry (head insertion). */
static void GrowLiteralPool(LiteralPool *table)
{
    LiteralPoolEntry **oldBuckets = table->buckets;
    int oldCount = table->bucketCount;
    int newCount = ZolCheckedMul(oldCount, 4);
    int bytes =
        ZolCheckedMul(newCount, static_cast<int>(sizeof(LiteralPoolEntry *)));
    LiteralPoolEntry **buckets =
        static_cast<LiteralPoolEntry **>(Zol_AllocMemory(bytes));
    for (int i = 0; i < newCount; i++) {
        buckets[i] = NULL;
    }
    table->buckets = buckets;
    table->bucketCount = newCount;
    table->rebuildSize = ZolCheckedMul(table->rebuildSize, 4);
    table->mask = table->mask * 4 + 3;
    for (int i = 0; i < oldCount; i++) {
        LiteralPoolEntry *entry = oldBuckets[i];
        while (entry != NULL) {
            LiteralPoolEntry *next = entry->next;
            unsigned int index = HashValue(entry->value) & table->mask;
            entry->next = buckets[index];
            buckets[index] = entry;
            entry = next;
        }
    }
    if (oldBuckets != table->inlineBuckets) {
        Zol_FreeMemory(oldBuckets);
    }
}

/*
 * Doubles a compilation's literal array.  The local index chains point
 * into the array, so every chain pointer and bucket head is moved to the
 * same slot of the new array.
 */
static void GrowLiteralArray(CompileEnv *env)
{
    LiteralPoolEntry *old = env->literals;
    int capacity = ZolCheckedMul(env->literalCapacity, 2);
    LiteralPoolEntry *slots = static_cast<LiteralPoolEntry *>(Zol_AllocMemory(
        ZolCheckedMul(capacity, static_cast<int>(sizeof(LiteralPoolEntry)))));
    std::memcpy(static_cast<void *>(slots), old,
                env->literalCount * sizeof(LiteralPoolEntry));
    for (int i = 0; i < env->literalCount; i++) {
        if (slots[i].next != NULL) {
            slots[i].next = slots + (slots[i].next - old);
        }
    }
    LiteralPool *local = &env->localLitTable;
    for (int i = 0; i < local->bucketCount; i++) {
        if (local->buckets[i] != NULL) {
            local->buckets[i] = slots + (local->buckets[i] - old);
        }
    }
    if (env->literalsOnHeap) {
        Zol_FreeMemory(old);
    }
    env->literals = slots;
    env->literalCapacity = capacity;
    env->literalsOnHeap = 1;
}

int ZolAppendLiteralSlot(CompileEnv *env, Zol_Obj *value,
                         LiteralPoolEntry **slotPtr)
{
    if (env->literalCount >= env->literalCapacity) {
        GrowLiteralArray(env);
    }
    LiteralPoolEntry *slot = &env->literals[env->literalCount];
    slot->next = NULL;
    slot->value = value;
    slot->count = -1;
    Zol_IncrRefCount(value);
    if (slotPtr != NULL) {
        *slotPtr = slot;
    }
    return env->literalCount++;
}

/* Enters a shared entry into the compilation: a new slot, chained in the
 * local index, counted in the entry. */
static int EnterLocalLiteral(CompileEnv *env, LiteralPoolEntry *entry,
                             unsigned int hash)
{
    LiteralPoolEntry *slot;
    int index = ZolAppendLiteralSlot(env, entry->value, &slot);
    LiteralPool *local = &env->localLitTable;
    unsigned int bucket = hash & local->mask;
    slot->next = local->buckets[bucket];
    local->buckets[bucket] = slot;
    local->entryCount++;
    if (local->entryCount >= local->rebuildSize) {
        GrowLiteralPool(local);
    }
    entry->count++;
    return index;
}

/*
 * A new literal value.  Canonical decimal int32 text ("12", not "012",
 * "0x1F", " 1" or "+1") also gets the integer representation, so that
 * arithmetic on the literal never parses it.
 */
static Zol_Obj *NewLiteralValue(const char *bytes, int length, int onHeap)
{
    Zol_Obj *value = Zol_NewObj();
    Zol_IncrRefCount(value);
    if (onHeap) {
        value->bytes = const_cast<char *>(bytes);
        value->length = length;
    } else if (length > 0) {
        value->bytes =
            static_cast<char *>(Zol_AllocMemory(ZolCheckedAdd(length, 1)));
        std::memcpy(value->bytes, bytes, length);
        value->bytes[length] = '\0';
        value->length = length;
    }
    if (length > 0 && ZolSeemsInteger(value->bytes, length)) {
        int32_t number;
        if (ZolGetLongFromString(NULL, value->bytes, &number) == ZOL_OK) {
            char decimal[ZOL_INTEGER_SPACE];
            int decimalLength = ZolIntToDecimal(decimal, number);
            if (decimalLength == length &&
                std::memcmp(decimal, value->bytes, length) == 0) {
                value->internal.longValue = number;
                value->type = &zolIntType;
            }
        }
    }
    return value;
}

int ZolEnterLiteral(CompileEnv *env, const char *bytes, int length,
                    int onHeap)
{
    if (length < 0) {
        length = bytes != NULL ? static_cast<int>(std::strlen(bytes)) : 0;
    }
    unsigned int hash = ZolHashLiteral(bytes, length);

    LiteralPool *local = &env->localLitTable;
    for (LiteralPoolEntry *slot = local->buckets[hash & local->mask];
         slot != NULL; slot = slot->next) {
        if (TextMatches(slot->value, bytes, length)) {
            if (onHeap) {
                Zol_FreeMemory(const_cast<char *>(bytes));
            }
            return static_cast<int>(slot - env->literals);
        }
    }

    LiteralPool *shared = env->interp->literalTable;
    unsigned int bucket = hash & shared->mask;
    for (LiteralPoolEntry *entry = shared->buckets[bucket]; entry != NULL;
         entry = entry->next) {
        if (TextMatches(entry->value, bytes, length)) {
            if (onHeap) {
                Zol_FreeMemory(const_cast<char *>(bytes));
            }
            return EnterLocalLiteral(env, entry, hash);
        }
    }

    LiteralPoolEntry *entry = static_cast<LiteralPoolEntry *>(
        Zol_AllocMemory(sizeof(LiteralPoolEntry)));
    entry->value = NewLiteralValue(bytes, length, onHeap);
    entry->count = 0;
    entry->next = shared->buckets[bucket];
    shared->buckets[bucket] = entry;
    shared->entryCount++;
    if (shared->entryCount >= shared->rebuildSize) {
        GrowLiteralPool(shared);
    }
    return EnterLocalLiteral(env, entry, hash);
}

void ZolDropLiteral(Zol_Interp *interp, Zol_Obj *value)
{
    LiteralPool *shared = interp != NULL ? interp->literalTable : NULL;
    if (shared != NULL) {
        LiteralPoolEntry **link =
            &shared->buckets[HashValue(value) & shared->mask];
        for (LiteralPoolEntry *entry = *link; entry != NULL;
             link = &entry->next, entry = *link) {
            if (entry->value != value) {
                continue;
            }
            if (--entry->count <= 0) {
                *link = entry->next;
                Zol_FreeMemory(entry);
                shared->entryCount--;
                Zol_DecrRefCount(value); /* the table's reference */
                /* A script that is its own only literal would keep itself
                 * alive through its bytecode: break the cycle. */
                if (value->refCount > 0 && value->type == &zolByteCodeType) {
                    ByteCode *code = ZolByteCodeOf(value);
                    if (code->literalCount == 1 &&
                        code->literals[0] == value) {
                        code->literals[0] = NULL;
                    }
                }
            }
            break;
        }
    }
    Zol_DecrRefCount(value);
}

void ZolTearDownLiteralPool(Zol_Interp *interp, LiteralPool *table)
{
    /* Each entry is dropped as many times as its count (the references of
     * the slots whose bytecode will never release them) and then once for
     * the table itself; the drop that empties it unlinks it. */
    for (int i = 0; i < table->bucketCount; i++) {
        while (table->buckets[i] != NULL) {
            ZolDropLiteral(interp, table->buckets[i]->value);
        }
    }
    if (table->buckets != table->inlineBuckets) {
        Zol_FreeMemory(table->buckets);
    }
    table->buckets = table->inlineBuckets;
    table->bucketCount = 0;
}

void ZolMakeLiteralPrivate(Zol_Interp *interp, CompileEnv *env, int index)
{
    LiteralPoolEntry *slot = &env->literals[index];
    Zol_Obj *shared = slot->value;
    Zol_Obj *copy = Zol_CopyObj(shared);
    Zol_IncrRefCount(copy);

    /* Later entries of the same text in this compilation get a slot of
     * their own. */
    LiteralPool *local = &env->localLitTable;
    for (LiteralPoolEntry **link =
             &local->buckets[HashValue(copy) & local->mask];
         *link != NULL; link = &(*link)->next) {
        if (*link == slot) {
            *link = slot->next;
            local->entryCount--;
            break;
        }
    }
    slot->next = NULL;
    slot->value = copy;
    ZolDropLiteral(interp, shared);
}

LiteralPoolEntry *ZolFindLiteralEntry(Zol_Interp *interp, Zol_Obj *value)
{
    LiteralPool *shared = interp->literalTable;
    int length;
    const char *bytes = Zol_GetStringFromObj(value, &length);
    for (LiteralPoolEntry *entry =
             shared->buckets[ZolHashLiteral(bytes, length) & shared->mask];
         entry != NULL; entry = entry->next) {
        if (entry->value == value) {
            return entry;
        }
    }
    return NULL;
}

LiteralPool *ZolNewLiteralPool(void)
{
    LiteralPool *table =
        static_cast<LiteralPool *>(Zol_AllocMemory(sizeof(LiteralPool)));
    ZolSetUpLiteralPool(table);
    return table;
}

void ZolDeleteLiteralPool(Zol_Interp *interp)
{
    LiteralPool *table = interp->literalTable;
    if (table == NULL) {
        return;
    }
    ZolTearDownLiteralPool(interp, table);
    interp->literalTable = NULL;
    Zol_FreeMemory(table);
}
