// Value objects: the free list, reference counting, copying, string
// regeneration, the type registry and value-keyed hash tables.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/obj.h"
#include "io/init.h"

namespace {

// A small type whose string is the decimal of its internal word.
void CounterUpdateString(Zol_Obj *value)
{
    // An update procedure must set both the bytes and the length, and the buffer must include the
    // terminator.
    std::string text = std::to_string(value->internal.longValue);
    value->bytes = static_cast<char *>(Zol_AllocMemory(text.size() + 1));
    std::memcpy(value->bytes, text.c_str(), text.size() + 1);
    value->length = static_cast<int>(text.size());
}
// Refuses every conversion, so a test can tell whether it was called from the code that comes
// back.
int CounterFromAny(Zol_Interp *, Zol_Obj *) { return ZOL_ERROR; }
const Zol_ObjType counterType = {"test-counter", NULL, NULL,
                                 CounterUpdateString, CounterFromAny};
// The same name and procedures as counterType at another address, for checking whether types are
// told apart by name or by identity.
const Zol_ObjType counterType2 = {"test-counter", NULL, NULL,
                                  CounterUpdateString, CounterFromAny};
const Zol_ObjType noStringType = {"test-nostring", NULL, NULL, NULL,
                                  CounterFromAny};

// Returns a value with no reference taken, so the caller must raise the count before it can
// release it. An empty text keeps the shared empty string.
Zol_Obj *NewText(const char *text)
{
    Zol_Obj *value = Zol_NewObj();
    int length = static_cast<int>(std::strlen(text));
    if (length > 0) {
        value->bytes = static_cast<char *>(Zol_AllocMemory(length + 1));
        std::memcpy(value->bytes, text, length + 1);
        value->length = length;
    }
    return value;
}

class ObjTest : public ::testing::Test {
protected:
    void SetUp() override { ZolInitSubsystems(); }
};

TEST_F(ObjTest, FreeListReusesTheLastDisposedRecord)
{
    Zol_Obj *a = Zol_NewObj();
    Zol_IncrRefCount(a);
    EXPECT_EQ(1, a->refCount);
    EXPECT_EQ(zolEmptyString, a->bytes);
    EXPECT_EQ(nullptr, a->type);
    // The count drops to zero and the record goes to the head of the free list, which is why the
    // very next allocation gets the same address.
    Zol_DecrRefCount(a);
    Zol_Obj *b = Zol_NewObj();
    EXPECT_EQ(a, b);
    Zol_IncrRefCount(b);
    Zol_DecrRefCount(b);
}

TEST_F(ObjTest, BlocksOfAHundredHandOutDescendingAddresses)
{
    // Other values may already be alive, so the checks use differences from this count rather than
    // absolute numbers.
    long before = ZolObjsInUse();
    ZolAllocObjBlock();  // a fresh block at the head of the free list
    Zol_Obj *values[100];
    for (auto &v : values) {
        v = Zol_NewObj();
        Zol_IncrRefCount(v);
    }
    EXPECT_EQ(before + 100, ZolObjsInUse());
    // Each record must lie directly below the one handed out before it, so the block is used from
    // its last record down to its first.
    for (int i = 1; i < 100; i++) {
        EXPECT_EQ(values[i - 1] - 1, values[i]);
    }
    for (auto &v : values) {
        Zol_DecrRefCount(v);
    }
    EXPECT_EQ(before, ZolObjsInUse());
}

TEST_F(ObjTest, DisposeAtZeroOrBelowAndSharing)
{
    Zol_Obj *value = Zol_NewObj();
    // A value is shared only from two references up: 0 and 1 both count as unshared.
    EXPECT_FALSE(Zol_IsObjShared(value));
    Zol_IncrObjRefCount(value);
    Zol_IncrObjRefCount(value);
    EXPECT_TRUE(Zol_IsObjShared(value));
    Zol_DecrObjRefCount(value);
    EXPECT_FALSE(Zol_IsObjShared(value));
    long before = ZolObjsInUse();
    Zol_DecrObjRefCount(value);
    EXPECT_EQ(before - 1, ZolObjsInUse());
}

TEST_F(ObjTest, CopyKeepsEachRepresentation)
{
    // A value whose string was dropped: the copy's string is regenerated
    // by the copy's type.
    Zol_Obj *counter = Zol_NewObj();
    counter->internal.longValue = 42;
    counter->type = &counterType;
    // With the string gone, only the internal word 42 remains, so the copy's text has to come from
    // CounterUpdateString.
    Zol_DropObjString(counter);
    Zol_Obj *copy = Zol_CopyObj(counter);
    EXPECT_EQ(nullptr, copy->bytes);
    EXPECT_EQ(&counterType, copy->type);
    EXPECT_EQ(42, copy->internal.longValue);
    EXPECT_STREQ("42", Zol_GetObjString(copy));
    int length;
    Zol_GetStringFromObj(copy, &length);
    EXPECT_EQ(2, length);

    // Strings are copied; an empty one becomes the shared empty string.
    Zol_Obj *text = NewText("hello");
    Zol_Obj *textCopy = Zol_CopyObj(text);
    // Each value needs its own buffer, or releasing one would leave the other with a dangling
    // pointer.
    EXPECT_NE(text->bytes, textCopy->bytes);
    EXPECT_STREQ("hello", textCopy->bytes);
    Zol_Obj *blank = Zol_NewObj();
    Zol_Obj *empty = Zol_CopyObj(blank);
    EXPECT_EQ(zolEmptyString, empty->bytes);

    // None of these values has a reference yet, so raising the count to 1 and dropping it to 0
    // disposes of each.
    for (Zol_Obj *v : {counter, copy, text, textCopy, blank, empty}) {
        Zol_IncrRefCount(v);
        Zol_DecrRefCount(v);
    }
}

TEST_F(ObjTest, DropStringOfTheSharedEmptyStringFreesNothing)
{
    Zol_Obj *value = Zol_NewObj();
    Zol_DropObjString(value);
    EXPECT_EQ(nullptr, value->bytes);
    // Puts the shared string back so that disposal meets it too, and must not free it either.
    value->bytes = zolEmptyString;
    Zol_IncrRefCount(value);
    Zol_DecrRefCount(value);
}

TEST_F(ObjTest, NewestRegistrationOfANameWins)
{
    Zol_RegisterObjType(&counterType);
    // The check compares addresses: the registry returns the registered record itself, so such a
    // record has to outlive its registration.
    EXPECT_EQ(&counterType, Zol_FindObjType("test-counter"));
    Zol_RegisterObjType(&counterType2);
    EXPECT_EQ(&counterType2, Zol_FindObjType("test-counter"));
    EXPECT_EQ(nullptr, Zol_FindObjType("no-such-type"));
}

TEST_F(ObjTest, ConvertCallsSetFromAnyOnlyForAnotherType)
{
    Zol_Obj *value = Zol_NewObj();
    value->type = &counterType;
    // CounterFromAny would fail, so ZOL_OK proves it was not called. The next line shows that an
    // equal name is not enough, since the type's address decides.
    EXPECT_EQ(ZOL_OK, Zol_ConvertObjToType(NULL, value, &counterType));
    EXPECT_EQ(ZOL_ERROR, Zol_ConvertObjToType(NULL, value, &counterType2));
    Zol_IncrRefCount(value);
    Zol_DecrRefCount(value);
}

TEST(ObjDeathTest, StringOfATypeWithoutUpdateProcIsFatal)
{
    ZolInitSubsystems();
    Zol_Obj *value = Zol_NewObj();
    value->type = &noStringType;
    Zol_DropObjString(value);
    EXPECT_DEATH(Zol_GetObjString(value),
                 "UpdateStringProc should not be invoked for type "
                 "test-nostring");
    // The value in this process still has neither a string nor a way to make one, so it gets the
    // shared empty string before it is released.
    value->bytes = zolEmptyString;
    Zol_IncrRefCount(value);
    Zol_DecrRefCount(value);
}

TEST(ObjDeathTest, ChangingASharedValueIsFatal)
{
    ZolInitSubsystems();
    Zol_Obj *value = Zol_NewObj();
    Zol_IncrRefCount(value);
    Zol_IncrRefCount(value);
    EXPECT_DEATH(ZolCheckUnshared(value, "Zol_SetIntObj"),
                 "Zol_SetIntObj called with shared object");
    Zol_DecrRefCount(value);
    Zol_DecrRefCount(value);
}

TEST_F(ObjTest, ValueKeysHashWithoutTheLastByte)
{
    Zol_HashTable table;
    ZolInitObjKeyedHashTable(&table);
    Zol_Obj *ab = NewText("ab");
    Zol_Obj *ac = NewText("ac");
    int isNew;
    Zol_HashEntry *e1 = Zol_CreateHashEntry(&table, ab, &isNew);
    EXPECT_TRUE(isNew);
    EXPECT_EQ(1, ab->refCount);  // the entry holds the key
    Zol_HashEntry *e2 = Zol_CreateHashEntry(&table, ac, &isNew);
    EXPECT_TRUE(isNew);
    // "ab" and "ac" differ only in their last byte, which the hash leaves out.
    EXPECT_EQ(e1->hash, e2->hash);  // same bucket, told apart by compare
    Zol_Obj *abAgain = NewText("ab");
    // A different value with the same text finds the entry, so keys are compared by content and
    // not by address.
    EXPECT_EQ(e1, Zol_FindHashEntry(&table, abAgain));
    EXPECT_EQ(ab, Zol_GetHashKey(&table, e1));
    // The lookup took no reference to its key, so this pair disposes of it before the count below
    // is taken.
    Zol_IncrRefCount(abAgain);
    Zol_DecrRefCount(abAgain);
    long before = ZolObjsInUse();
    Zol_DeleteHashTable(&table);
    EXPECT_EQ(before - 2, ZolObjsInUse());  // the keys were released
}

}  // namespace

namespace {

TEST(ObjTypeRegistryTest, BuiltinTypesAreRegisteredByName)
{
    ZolInitSubsystems();
    for (const char *name : {"boolean", "bytearray", "double", "end-offset",
                             "int", "wideInt", "string", "list", "index",
                             "nsName", "cmdName", "bytecode",
                             "array search", "procbody"}) {
        const Zol_ObjType *type = Zol_FindObjType(name);
        // Must stop the test on failure, because the next line reads through the pointer.
        ASSERT_NE(nullptr, type) << name;
        EXPECT_STREQ(name, type->name);
    }
}

}  // namespace
