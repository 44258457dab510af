// Hash table insertion, lookup and iteration over a million string keys.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/zol.h"

// Inserts a million distinct string keys into one table, looks each up again and walks all
// entries. The found and visited counts must both equal the number of keys for the program to
// succeed.
int main()
{
    const int count = 1000000;
    std::vector<std::string> keys;
    keys.reserve(count);
    for (int i = 0; i < count; i++) {
        // The LL suffix widens the product: the last one, 7918992081, does not fit in 32 bits.
        keys.push_back("key" + std::to_string(i * 7919LL));
    }
    // Starts after the keys are built, so string construction is not timed.
    auto start = std::chrono::steady_clock::now();
    Zol_HashTable table;
    Zol_InitHashTable(&table, ZOL_STRING_KEYS);
    int isNew;
    for (const std::string &k : keys) {
        Zol_CreateHashEntry(&table, k.c_str(), &isNew);
    }
    long found = 0;
    for (const std::string &k : keys) {
        found += Zol_FindHashEntry(&table, k.c_str()) != NULL;
    }
    Zol_HashSearch search;
    long visited = 0;
    for (Zol_HashEntry *e = Zol_FirstHashEntry(&table, &search); e != NULL;
         e = Zol_NextHashEntry(&search)) {
        visited++;
    }
    // Inside the timed region, so freeing the entries counts too.
    Zol_DeleteHashTable(&table);
    double seconds = std::chrono::duration<double>(
                         std::chrono::steady_clock::now() - start)
                         .count();
    std::printf("%d keys: %ld found, %ld visited, %.3f s\n", count, found,
                visited, seconds);
    return found == count && visited == count ? 0 : 1;
}
