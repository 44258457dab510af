/*
 * hash.cpp --
 *
 *	Chained hash tables with four buckets inside the table record, growth
 *	by four at three entries per bucket, and keys that are strings, one
 *	word, arrays of words, or anything a custom key type describes.
 *
 *	The order in which a search visits entries is visible to scripts (it
 *	is the order of every unsorted listing), so hashing, insertion at the
 *	head of a chain and the rehash walk are all fixed.
 */

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/memory.h"
#include "core/zol.h"

// Keeps entries in chains hung off an array of buckets. KeyTypeOf picks the procedures for a
// table's kind of key, HashOf turns a key into a 32-bit hash, and BucketIndex reduces that hash to
// a bucket using the table's mask and shift. SearchBucket does all three for both lookup and
// creation, and each entry stores its full hash, so growth and deletion find its bucket without
// touching the key. Public lookup and creation go through two procedure pointers in the table,
// which Zol_DeleteHashTable swaps for ones that panic. Values belong to the caller: no operation
// here frees them.
#define REBUILD_MULTIPLIER 3

/* Where the key stored inside an entry starts. */
static inline char *EntryKeyBytes(Zol_HashEntry *entry)
{
    return reinterpret_cast<char *>(entry) + offsetof(Zol_HashEntry, key);
}

static inline uintptr_t *EntryKeyWords(Zol_HashEntry *entry)
{
    return reinterpret_cast<uintptr_t *>(EntryKeyBytes(entry));
}

/*
 * ------------------------------------------------------------------------
 * Built-in key types.
 * ------------------------------------------------------------------------
 */

static unsigned int StringKeyHash(Zol_HashTable *, void *key)
{
    unsigned int hash = 0;
    for (const char *p = static_cast<const char *>(key); *p != '\0'; p++) {
        // Each byte is added as a signed number, so a byte above 0x7F lowers the hash, and
        // overflow simply wraps because the sum is unsigned. "ab" gives 97 * 9 + 98 = 971, which
        // in a table of four buckets lands in bucket 971 & 3 = 3.
        hash = hash * 9 +
               static_cast<unsigned int>(static_cast<int>(static_cast<signed char>(*p)));
    }
    return hash;
}

// Answers 1 for equal keys, the reverse of strcmp; EntryMatches depends on that sense, for custom
// compare procedures too.
static int StringKeyCompare(void *key, Zol_HashEntry *entry)
{
    return std::strcmp(static_cast<const char *>(key), EntryKeyBytes(entry)) == 0;
}

static Zol_HashEntry *StringKeyNewEntry(Zol_HashTable *, void *key)
{
    size_t length = std::strlen(static_cast<const char *>(key));
    size_t size = offsetof(Zol_HashEntry, key) + length + 1;
    // A short key would need less than the declared record, but the block is never made smaller
    // than the whole structure; longer strings run on past its end.
    if (size < sizeof(Zol_HashEntry)) {
        size = sizeof(Zol_HashEntry);
    }
    // Zol_AllocMemory is called with an int, so a size beyond the largest int has to stop here,
    // before the cast below.
    if (size > 0x7fffffff) {
        ZolPanic("unable to alloc %zu bytes", size);
    }
    Zol_HashEntry *entry =
        static_cast<Zol_HashEntry *>(Zol_AllocMemory(static_cast<int>(size)));
    std::memcpy(EntryKeyBytes(entry), key, length + 1);
    return entry;
}

/* Word-array keys: the table's key kind is the number of words. */
static unsigned int WordsKeyHash(Zol_HashTable *table, void *key)
{
    const uintptr_t *words = static_cast<const uintptr_t *>(key);
    unsigned int hash = 0;
    for (int i = 0; i < table->keyKind; i++) {
        // Only the low 32 bits of each word count, and their order does not: {1, 2} and {2, 1}
        // both hash to 3. WordsKeyCompare is what tells such keys apart.
        hash += static_cast<unsigned int>(words[i]);
    }
    return hash;
}

// The length comes from the entry's own table, so entry->table must be set before an entry can be
// compared; CreateEntry sets it before linking the entry into a chain.
static int WordsKeyCompare(void *key, Zol_HashEntry *entry)
{
    return std::memcmp(key, EntryKeyWords(entry),
                       entry->table->keyKind * sizeof(uintptr_t)) == 0;
}

static Zol_HashEntry *WordsKeyNewEntry(Zol_HashTable *table, void *key)
{
    size_t size = offsetof(Zol_HashEntry, key) +
                  static_cast<size_t>(table->keyKind) * sizeof(uintptr_t);
    if (size < sizeof(Zol_HashEntry)) {
        size = sizeof(Zol_HashEntry);
    }
    Zol_HashEntry *entry =
        static_cast<Zol_HashEntry *>(Zol_AllocMemory(static_cast<int>(size)));
    std::memcpy(EntryKeyWords(entry), key, table->keyKind * sizeof(uintptr_t));
    return entry;
}

// With no flags set, BucketIndex takes the low bits of the hash as they are. The NULL in last
// place makes FreeEntry hand the entry to Zol_FreeMemory, which matches the allocation in
// StringKeyNewEntry.
static const Zol_HashKeyType stringKeyType = {
    ZOL_HASH_KEY_TYPE_VERSION, 0, StringKeyHash, StringKeyCompare,
    StringKeyNewEntry, NULL,
};

// The spreading flag matters because the hash is a plain sum: sums of aligned pointers have the
// same zero low bits and would crowd into a few buckets.
static const Zol_HashKeyType wordsKeyType = {
    ZOL_HASH_KEY_TYPE_VERSION, ZOL_HASH_KEY_RANDOMIZE_HASH, WordsKeyHash,
    WordsKeyCompare, WordsKeyNewEntry, NULL,
};

/* The key type of a table; NULL for one-word keys. */
static inline const Zol_HashKeyType *KeyTypeOf(Zol_HashTable *table)
{
    if (table->keyKind == ZOL_STRING_KEYS) {
        return &stringKeyType;
    }
    if (table->keyKind == ZOL_ONE_WORD_KEYS) {
        return NULL;
    }
    if (table->keyKind >= 2) {
        return &wordsKeyType;
    }
    // Any other key kind uses the type given at initialization. If that was NULL, the table
    // behaves as one with one-word keys.
    return table->keyType;
}

/*
 * The bucket of a hash.  Without a hash procedure, or with the spreading
 * flag, the bucket comes from the top bits of a product (arithmetic
 * shift); otherwise from the low bits.
 */
static inline int BucketIndex(Zol_HashTable *table,
                              const Zol_HashKeyType *keyType,
                              unsigned int hash)
{
    if (keyType == NULL || keyType->hashProc == NULL ||
        (keyType->flags & ZOL_HASH_KEY_RANDOMIZE_HASH)) {
        // Example with four buckets, shift 28 and mask 3: hash 16 gives the product 0x1C64E6D0,
        // whose top four bits are 1, so bucket 1, and hash 32 gives 0x38C9CDA0 and bucket 3. Their
        // low bits alone would put both in bucket 0. The mask also clears the sign bits that the
        // shift copies in, so the index is never negative.
        int32_t spread = static_cast<int32_t>(hash * 1103515245u);
        return (spread >> table->hashShift) & table->mask;
    }
    return static_cast<int>(hash & static_cast<unsigned int>(table->mask));
}

static inline unsigned int HashOf(Zol_HashTable *table,
                                  const Zol_HashKeyType *keyType,
                                  const void *key)
{
    if (keyType != NULL && keyType->hashProc != NULL) {
        return keyType->hashProc(table, const_cast<void *>(key));
    }
    // A one-word key is its own hash, cut to 32 bits. Where pointers are wider, two keys may share
    // a hash, so EntryMatches still compares the whole word.
    return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(key));
}

static inline bool EntryMatches(const Zol_HashKeyType *keyType,
                                Zol_HashEntry *entry, unsigned int hash,
                                const void *key)
{
    // Comparing the stored hashes first spares most calls of the compare procedure. It also means
    // that a custom key type must give equal hashes to keys it calls equal, or the entry is not
    // found.
    if (entry->hash != hash) {
        return false;
    }
    if (keyType != NULL && keyType->compareProc != NULL) {
        return keyType->compareProc(const_cast<void *>(key), entry) != 0;
    }
    return entry->key.oneWordValue == key;
}

static void FreeEntry(Zol_HashTable *table, Zol_HashEntry *entry)
{
    const Zol_HashKeyType *keyType = KeyTypeOf(table);
    if (keyType != NULL && keyType->dropEntryProc != NULL) {
        keyType->dropEntryProc(entry);
    } else {
        Zol_FreeMemory(entry);
    }
}

/*
 * ------------------------------------------------------------------------
 * Find, create, grow.
 * ------------------------------------------------------------------------
 */

/* Looks the key up in its bucket; also gives the key's hash and bucket. */
static Zol_HashEntry *SearchBucket(Zol_HashTable *table,
                                   const Zol_HashKeyType *keyType,
                                   const void *key, unsigned int *hashPtr,
                                   int *indexPtr)
{
    unsigned int hash = HashOf(table, keyType, key);
    int index = BucketIndex(table, keyType, hash);
    *hashPtr = hash;
    *indexPtr = index;
    for (Zol_HashEntry *e = table->buckets[index]; e != NULL; e = e->next) {
        if (EntryMatches(keyType, e, hash, key)) {
            return e;
        }
    }
    return NULL;
}

static Zol_HashEntry *FindEntry(Zol_HashTable *table, const void *key)
{
    unsigned int hash;
    int index;
    return SearchBucket(table, KeyTypeOf(table), key, &hash, &index);
}

// Multiplies the buckets by four and relinks the existing entries, so pointers to entries stay
// valid. The first growth goes from 4 buckets to 16, mask 3 to 15, shift 28 to 26 and threshold 12
// to 48.
static void GrowHashTable(Zol_HashTable *table)
{
    int oldCount = table->bucketCount;
    Zol_HashEntry **oldBuckets = table->buckets;
    int newCount = ZolCheckedMul(oldCount, 4);
    Zol_HashEntry **newBuckets = static_cast<Zol_HashEntry **>(Zol_AllocMemory(
        ZolCheckedMul(newCount, static_cast<int>(sizeof(Zol_HashEntry *)))));
    for (int i = 0; i < newCount; i++) {
        newBuckets[i] = NULL;
    }
    // The new mask and shift must be in place before the loop below, since BucketIndex reads them
    // from the table.
    table->buckets = newBuckets;
    table->bucketCount = newCount;
    table->mask = table->mask * 4 + 3;
    table->growThreshold = newCount * REBUILD_MULTIPLIER;
    table->hashShift -= 2;

    const Zol_HashKeyType *keyType = KeyTypeOf(table);
    for (int i = 0; i < oldCount; i++) {
        while (oldBuckets[i] != NULL) {
            Zol_HashEntry *entry = oldBuckets[i];
            oldBuckets[i] = entry->next;
            int index = BucketIndex(table, keyType, entry->hash);
            // Entries are pushed at the head, so those of one old chain that meet again in one new
            // bucket end up in reverse order. Changing this walk would change the order in which
            // searches list entries.
            entry->next = newBuckets[index];
            newBuckets[index] = entry;
        }
    }
    // The first bucket array is part of the table record itself and must not be freed.
    if (oldBuckets != table->inlineBuckets) {
        Zol_FreeMemory(oldBuckets);
    }
}

static Zol_HashEntry *CreateEntry(Zol_HashTable *table, const void *key,
                                  int *isNewPtr)
{
    const Zol_HashKeyType *keyType = KeyTypeOf(table);
    unsigned int hash;
    int index;
    Zol_HashEntry *found = SearchBucket(table, keyType, key, &hash, &index);
    if (found != NULL) {
        *isNewPtr = 0;
        return found;
    }
    *isNewPtr = 1;
    Zol_HashEntry *entry;
    if (keyType != NULL && keyType->newEntryProc != NULL) {
        entry = keyType->newEntryProc(table, const_cast<void *>(key));
    } else {
        entry = static_cast<Zol_HashEntry *>(
            Zol_AllocMemory(sizeof(Zol_HashEntry)));
        entry->key.oneWordValue = static_cast<char *>(const_cast<void *>(key));
    }
    // These fields are filled in here for every kind of key, so a newEntryProc only has to
    // allocate the entry and store its key.
    entry->table = table;
    entry->hash = hash;
    entry->value = NULL;
    entry->next = table->buckets[index];
    table->buckets[index] = entry;
    table->entryCount++;
    // The check comes after linking because `index` was computed for the old bucket count. In a
    // new table the twelfth entry triggers the first growth.
    if (table->entryCount >= table->growThreshold) {
        GrowHashTable(table);
    }
    return entry;
}

static Zol_HashEntry *DeletedTableFind(Zol_HashTable *, const void *)
{
    ZolPanic("called %s on deleted table", "Zol_FindHashEntry");
}

static Zol_HashEntry *DeletedTableCreate(Zol_HashTable *, const void *, int *)
{
    ZolPanic("called %s on deleted table", "Zol_CreateHashEntry");
}

/*
 * ------------------------------------------------------------------------
 * Public operations.
 * ------------------------------------------------------------------------
 */

void Zol_InitHashTable(Zol_HashTable *table, int keyKind)
{
    Zol_InitHashTableWithKeyType(table, keyKind, NULL);
}

void Zol_InitHashTableWithKeyType(Zol_HashTable *table, int keyKind,
                                  const Zol_HashKeyType *keyType)
{
    table->buckets = table->inlineBuckets;
    for (int i = 0; i < ZOL_SMALL_HASH_TABLE; i++) {
        table->inlineBuckets[i] = NULL;
    }
    table->bucketCount = ZOL_SMALL_HASH_TABLE;
    table->entryCount = 0;
    table->growThreshold = ZOL_SMALL_HASH_TABLE * REBUILD_MULTIPLIER;
    // Shift 28 with mask 3 selects bits 28 and 29 of the product in BucketIndex. Each growth
    // lowers the shift by 2 and widens the mask by two bits, so the two must change together.
    table->hashShift = 28;
    table->mask = 3;
    table->keyKind = keyKind;
    table->findOp = FindEntry;
    table->createOp = CreateEntry;
    // A key type pointer of -1 is treated the same as NULL.
    if (keyType != NULL &&
        keyType != reinterpret_cast<const Zol_HashKeyType *>(-1)) {
        table->keyType = keyType;
    } else {
        table->keyType = NULL;
    }
}

Zol_HashEntry *Zol_FindHashEntry(Zol_HashTable *table, const void *key)
{
    return table->findOp(table, key);
}

Zol_HashEntry *Zol_CreateHashEntry(Zol_HashTable *table, const void *key,
                                   int *isNewPtr)
{
    return table->createOp(table, key, isNewPtr);
}

// Finds the bucket from the stored hash, then walks the links rather than the entries, so the head
// of a chain needs no special case. The bucket array does not shrink, and the caller deals with
// the value beforehand.
void Zol_DeleteHashEntry(Zol_HashEntry *entry)
{
    Zol_HashTable *table = entry->table;
    int index = BucketIndex(table, KeyTypeOf(table), entry->hash);
    Zol_HashEntry **link = &table->buckets[index];
    while (*link != entry) {
        if (*link == NULL) {
            Zol_FatalError("malformed bucket chain in Zol_DeleteHashEntry");
            return;
        }
        link = &(*link)->next;
    }
    *link = entry->next;
    table->entryCount--;
    FreeEntry(table, entry);
}

void Zol_DeleteHashTable(Zol_HashTable *table)
{
    for (int i = 0; i < table->bucketCount; i++) {
        Zol_HashEntry *entry = table->buckets[i];
        while (entry != NULL) {
            // The link is read before FreeEntry releases the memory that holds it.
            Zol_HashEntry *next = entry->next;
            FreeEntry(table, entry);
            entry = next;
        }
    }
    if (table->buckets != table->inlineBuckets) {
        Zol_FreeMemory(table->buckets);
    }
    table->findOp = DeletedTableFind;
    table->createOp = DeletedTableCreate;
}

Zol_HashEntry *Zol_FirstHashEntry(Zol_HashTable *table, Zol_HashSearch *search)
{
    search->table = table;
    search->nextBucket = 0;
    search->nextEntry = NULL;
    return Zol_NextHashEntry(search);
}

// The entry after the returned one is already saved in the search, so the caller may delete the
// returned entry before asking again. Deleting the saved one, or creating entries, which may
// regroup all the chains, breaks the walk.
Zol_HashEntry *Zol_NextHashEntry(Zol_HashSearch *search)
{
    Zol_HashTable *table = search->table;
    while (search->nextEntry == NULL) {
        if (search->nextBucket >= table->bucketCount) {
            return NULL;
        }
        search->nextEntry = table->buckets[search->nextBucket];
        search->nextBucket++;
    }
    Zol_HashEntry *entry = search->nextEntry;
    search->nextEntry = entry->next;
    return entry;
}

/*
 * The statistics text of `array statistics`: chain-length tallies and the
 * average search distance.  The caller frees the text.  An empty table
 * reports an average of 0.0.
 */
char *Zol_HashTableStats(Zol_HashTable *table)
{
    enum { NUM_COUNTERS = 10, STATS_SIZE = 900 };
    int count[NUM_COUNTERS] = {0};
    int overflow = 0;
    double average = 0.0;
    for (int i = 0; i < table->bucketCount; i++) {
        int j = 0;
        for (Zol_HashEntry *e = table->buckets[i]; e != NULL; e = e->next) {
            j++;
        }
        if (j < NUM_COUNTERS) {
            count[j]++;
        } else {
            overflow++;
        }
        if (table->entryCount != 0) {
            // Finding every entry of a chain of j takes 1 + 2 + ... + j steps, that is j(j + 1) /
            // 2. Three entries in chains of 2 and 1 give (3 + 1) / 3, printed as 1.3.
            average += 0.5 * (j + 1.0) * j / table->entryCount;
        }
    }
    char *result = static_cast<char *>(Zol_AllocMemory(STATS_SIZE));
    int used = std::snprintf(result, STATS_SIZE,
                             "%d entries in table, %d buckets\n",
                             table->entryCount, table->bucketCount);
    for (int i = 0; i < NUM_COUNTERS; i++) {
        // snprintf returns the length it wanted to write, so `used` is a true offset only while
        // nothing is cut off; any line added to the text must still fit in STATS_SIZE.
        used += std::snprintf(result + used, STATS_SIZE - used,
                              "number of buckets with %d entries: %d\n", i,
                              count[i]);
    }
    used += std::snprintf(result + used, STATS_SIZE - used,
                          "number of buckets with %d or more entries: %d\n",
                          NUM_COUNTERS, overflow);
    std::snprintf(result + used, STATS_SIZE - used,
                  "average search distance for entry: %.1f", average);
    return result;
}
