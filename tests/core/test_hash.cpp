// Hash tables: every key kind, growth, search order, deletion during a
// search, the deleted-table traps and the statistics text.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <strings.h>
#include <set>
#include <string>
#include <vector>

#include "core/memory.h"

namespace {

// Exercises the hash table through its calls and, for growth and hashing, through the table's own
// fields. Each test sets up a table on the stack, creates entries, checks them by lookup, by
// listing or by their hash, and deletes the table before it returns. This helper walks a
// string-keyed table with a search record and copies the keys in the order met, which lets two
// tests pin down bucket and chain order. A small custom key type supplies its own hash, compare
// and free procedures. The last tests cover use after deletion and the statistics text.
std::vector<std::string> StringKeysInOrder(Zol_HashTable *table)
{
    std::vector<std::string> keys;
    Zol_HashSearch search;
    for (Zol_HashEntry *e = Zol_FirstHashEntry(table, &search); e != NULL;
         e = Zol_NextHashEntry(&search)) {
        keys.push_back(static_cast<const char *>(Zol_GetHashKey(table, e)));
    }
    return keys;
}

TEST(HashTest, TwelfthInsertGrowsFourFold)
{
    Zol_HashTable table;
    Zol_InitHashTable(&table, ZOL_STRING_KEYS);
    int isNew;
    for (int i = 0; i < 11; i++) {
        Zol_CreateHashEntry(&table, ("k" + std::to_string(i)).c_str(), &isNew);
    }
    // Eleven entries stay just below three per bucket (4 * 3 = 12), so the next insert is the one
    // that enlarges the table.
    EXPECT_EQ(4, table.bucketCount);
    // A small table uses the bucket array inside its own record, so the record must not be copied
    // or moved as plain bytes: the copy would still point into the original.
    EXPECT_EQ(table.inlineBuckets, table.buckets);
    Zol_CreateHashEntry(&table, "k11", &isNew);
    EXPECT_EQ(16, table.bucketCount);
    // The limit follows the new size: 16 buckets * 3 entries = 48.
    EXPECT_EQ(48, table.growThreshold);
    EXPECT_EQ(26, table.hashShift);
    EXPECT_EQ(15, table.mask);
    for (int i = 12; i < 200; i++) {
        Zol_CreateHashEntry(&table, ("k" + std::to_string(i)).c_str(), &isNew);
    }
    // 200 entries pass the limits 48 and 192, so the table goes from 16 to 64 to 256 buckets.
    EXPECT_EQ(256, table.bucketCount);
    for (int i = 0; i < 200; i++) {
        EXPECT_NE(nullptr,
                  Zol_FindHashEntry(&table, ("k" + std::to_string(i)).c_str()));
    }
    EXPECT_EQ(nullptr, Zol_FindHashEntry(&table, "k200"));
    // Deleting every entry leaves the buckets as they were.
    Zol_HashSearch search;
    // The loop deletes each entry before it asks for the next one, so the search must already hold
    // its successor and must not read the entry it returned last.
    for (Zol_HashEntry *e = Zol_FirstHashEntry(&table, &search); e != NULL;
         e = Zol_NextHashEntry(&search)) {
        Zol_DeleteHashEntry(e);  // the entry just returned may go
    }
    EXPECT_EQ(0, table.entryCount);
    EXPECT_EQ(256, table.bucketCount);
    Zol_DeleteHashTable(&table);
}

TEST(HashTest, StringHashUsesSignedBytesAndLowBits)
{
    Zol_HashTable table;
    Zol_InitHashTable(&table, ZOL_STRING_KEYS);
    int isNew;
    Zol_HashEntry *e = Zol_CreateHashEntry(&table, "\xE9", &isNew);
    // As a signed char the byte 0xE9 is -23, and 0 * 9 - 23 wraps to 0xFFFFFFE9; an unsigned byte
    // would give 0xE9.
    EXPECT_EQ(0xFFFFFFE9u, e->hash);
    e = Zol_CreateHashEntry(&table, "ab", &isNew);
    // Each step multiplies by 9 and adds the character: 97 * 9 + 98 = 971.
    EXPECT_EQ(97u * 9 + 98, e->hash);
    // Neither a prefix of a stored key nor an extension of it may match.
    EXPECT_EQ(nullptr, Zol_FindHashEntry(&table, "a"));
    EXPECT_EQ(nullptr, Zol_FindHashEntry(&table, "abc"));
    Zol_DeleteHashTable(&table);
}

TEST(HashTest, LaterKeyOfABucketComesFirstUntilGrowth)
{
    // "a" (97) and "e" (101) share bucket 1 of 4; "i" (105) too.
    Zol_HashTable table;
    Zol_InitHashTable(&table, ZOL_STRING_KEYS);
    int isNew;
    Zol_CreateHashEntry(&table, "a", &isNew);
    Zol_CreateHashEntry(&table, "e", &isNew);
    Zol_CreateHashEntry(&table, "i", &isNew);
    // A new entry goes to the head of its chain, so the newest key is listed first. With 16
    // buckets the three hashes would part into buckets 1, 5 and 9.
    EXPECT_EQ((std::vector<std::string>{"i", "e", "a"}),
              StringKeysInOrder(&table));
    Zol_DeleteHashTable(&table);
}

TEST(HashTest, ListingOrderAfterGrowthIsFixed)
{
    // The rehash walks old buckets upward and pushes at each new head.
    Zol_HashTable table;
    Zol_InitHashTable(&table, ZOL_STRING_KEYS);
    int isNew;
    const char *keys[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta",
                          "eta", "theta", "iota", "kappa", "lambda", "mu"};
    for (const char *k : keys) {
        Zol_CreateHashEntry(&table, k, &isNew);
    }
    // Moving a chain entry by entry to new heads reverses it: the old chain lambda, kappa, iota
    // leaves iota before kappa in new bucket 5. "mu" ends up last of its three in bucket 10, which
    // shows that the twelfth entry is linked in before the table grows.
    EXPECT_EQ((std::vector<std::string>{"delta", "gamma", "zeta", "iota",
                                        "kappa", "alpha", "theta", "lambda",
                                        "epsilon", "eta", "mu", "beta"}),
              StringKeysInOrder(&table));
    Zol_DeleteHashTable(&table);
}

TEST(HashTest, OneWordKeysUseTheWordItself)
{
    Zol_HashTable table;
    Zol_InitHashTable(&table, ZOL_ONE_WORD_KEYS);
    int values[40];
    int isNew;
    // The addresses of the array elements are the keys; the elements themselves are never read.
    // Forty entries also take the table through growth.
    for (int &v : values) {
        Zol_HashEntry *e = Zol_CreateHashEntry(&table, &v, &isNew);
        EXPECT_TRUE(isNew);
        Zol_SetHashValue(e, &v);
        // The hash is the address cut to the width of an unsigned int.
        EXPECT_EQ(static_cast<unsigned int>(reinterpret_cast<uintptr_t>(&v)),
                  e->hash);
    }
    for (int &v : values) {
        Zol_HashEntry *e = Zol_FindHashEntry(&table, &v);
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(&v, Zol_GetHashKey(&table, e));
        EXPECT_EQ(&v, Zol_GetHashValue(e));
    }
    Zol_CreateHashEntry(&table, &values[3], &isNew);
    EXPECT_FALSE(isNew);
    Zol_DeleteHashTable(&table);
}

TEST(HashTest, WordArrayKeysCompareAllWords)
{
    Zol_HashTable table;
    // A key type given as a plain number, here 3, is the count of words in a key.
    Zol_InitHashTable(&table, 3);
    uintptr_t k1[3] = {1, 2, 3}, k2[3] = {3, 2, 1}, k3[3] = {1, 2, 3};
    int isNew;
    Zol_HashEntry *e1 = Zol_CreateHashEntry(&table, k1, &isNew);
    Zol_HashEntry *e2 = Zol_CreateHashEntry(&table, k2, &isNew);
    EXPECT_TRUE(isNew);
    // Both keys add up to 6 and so share a hash and a chain; the word-by-word comparison alone
    // keeps them apart.
    EXPECT_NE(e1, e2);
    EXPECT_EQ(6u, e1->hash);  // the sum of the words
    EXPECT_EQ(e1, Zol_FindHashEntry(&table, k3));
    k1[0] = 99;  // the key was copied into the entry
    EXPECT_EQ(e1, Zol_FindHashEntry(&table, k3));
    Zol_DeleteHashTable(&table);
}

// A custom key type: case-insensitive ASCII strings held by pointer.
unsigned int FoldHash(Zol_HashTable *, void *key)
{
    unsigned int h = 0;
    for (const char *p = static_cast<const char *>(key); *p; p++) {
        // Setting bit 0x20 folds "H" (0x48) to "h" (0x68), so keys that FoldCompare calls equal
        // also hash alike.
        h = h * 9 + (*p | 0x20);
    }
    return h;
}
int FoldCompare(void *key, Zol_HashEntry *entry)
{
    // A compare procedure returns nonzero for a match, the reverse of strcasecmp.
    return strcasecmp(static_cast<const char *>(key),
                      entry->key.oneWordValue) == 0;
}
int dropped;
void FoldDrop(Zol_HashEntry *entry)
{
    dropped++;
    // The key type's free procedure has to release the entry itself.
    Zol_FreeMemory(entry);
}
const Zol_HashKeyType foldKeyType = {ZOL_HASH_KEY_TYPE_VERSION, 0, FoldHash,
                                     FoldCompare, NULL, FoldDrop};

TEST(HashTest, CustomKeyTypeDecidesHashCompareAndFree)
{
    Zol_HashTable table;
    Zol_InitHashTableWithKeyType(&table, ZOL_CUSTOM_PTR_KEYS, &foldKeyType);
    int isNew;
    Zol_CreateHashEntry(&table, "Hello", &isNew);
    EXPECT_TRUE(isNew);
    Zol_CreateHashEntry(&table, "HELLO", &isNew);
    EXPECT_FALSE(isNew);
    EXPECT_NE(nullptr, Zol_FindHashEntry(&table, "hello"));
    // The counter is shared by the whole process, so it is cleared just before the deletion being
    // counted.
    dropped = 0;
    Zol_DeleteHashTable(&table);
    EXPECT_EQ(1, dropped);
}

TEST(HashDeathTest, DeletedTableTrapsUntilInitialisedAgain)
{
    Zol_HashTable table;
    Zol_InitHashTable(&table, ZOL_STRING_KEYS);
    Zol_DeleteHashTable(&table);
    // The trap fires in a child process; in the parent the table stays deleted for the checks that
    // follow.
    EXPECT_DEATH(Zol_FindHashEntry(&table, "x"),
                 "called Zol_FindHashEntry on deleted table");
    int isNew;
    EXPECT_DEATH(Zol_CreateHashEntry(&table, "x", &isNew),
                 "called Zol_CreateHashEntry on deleted table");
    Zol_InitHashTable(&table, ZOL_STRING_KEYS);
    EXPECT_NE(nullptr, Zol_CreateHashEntry(&table, "x", &isNew));
    Zol_DeleteHashTable(&table);
}

TEST(HashTest, StatisticsText)
{
    Zol_HashTable table;
    Zol_InitHashTable(&table, ZOL_STRING_KEYS);
    int isNew;
    Zol_CreateHashEntry(&table, "a", &isNew);
    Zol_CreateHashEntry(&table, "e", &isNew);  // same bucket as "a"
    char *stats = Zol_HashTableStats(&table);
    // "a" is found at the first step and "e" at the second or the reverse, which averages (1 + 2)
    // / 2 = 1.5.
    EXPECT_STREQ("2 entries in table, 4 buckets\n"
                 "number of buckets with 0 entries: 3\n"
                 "number of buckets with 1 entries: 0\n"
                 "number of buckets with 2 entries: 1\n"
                 "number of buckets with 3 entries: 0\n"
                 "number of buckets with 4 entries: 0\n"
                 "number of buckets with 5 entries: 0\n"
                 "number of buckets with 6 entries: 0\n"
                 "number of buckets with 7 entries: 0\n"
                 "number of buckets with 8 entries: 0\n"
                 "number of buckets with 9 entries: 0\n"
                 "number of buckets with 10 or more entries: 0\n"
                 "average search distance for entry: 1.5",
                 stats);
    Zol_FreeMemory(stats);
    Zol_DeleteHashTable(&table);
    Zol_InitHashTable(&table, ZOL_STRING_KEYS);
    stats = Zol_HashTableStats(&table);
    // An empty table reports 0.0, although there is no entry count to divide by.
    EXPECT_NE(nullptr, std::strstr(stats, "average search distance for entry: 0.0"));
    Zol_FreeMemory(stats);
    Zol_DeleteHashTable(&table);
}

}  // namespace
