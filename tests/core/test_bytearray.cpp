// Byte-array values: the string form of binary data, conversion from any
// string, resizing, copying and the shared-value stops.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/bytearray.h"
#include "core/obj.h"
#include "io/init.h"

namespace {

// Builds values from text or raw bytes, moves them between string form and byte form, and checks
// content, reserved room and cached string after each step. NewText makes values that have only a
// string; BytesOf and StringOf read either form back as std::string, so embedded zero bytes count
// in comparisons. Both readers work on the value itself, so later checks see the state an earlier
// read left behind. The subsystems must be initialised before the first value is made, and a value
// is released by dropping the references taken on it.
Zol_Obj *NewText(const std::string &text)
{
    Zol_Obj *value = Zol_NewObj();
    value->bytes = static_cast<char *>(Zol_AllocMemory(text.size() + 1));
    std::memcpy(value->bytes, text.data(), text.size());
    value->bytes[text.size()] = '\0';
    value->length = static_cast<int>(text.size());
    // The caller owns this one reference and ends the value with a single Zol_DecrRefCount.
    Zol_IncrRefCount(value);
    return value;
}

// Converts the value in place: a value from NewText has the byte-array type afterwards and keeps
// its string.
std::string BytesOf(Zol_Obj *value)
{
    int length;
    unsigned char *data = Zol_GetByteArrayFromObj(value, &length);
    return std::string(reinterpret_cast<char *>(data), length);
}

std::string StringOf(Zol_Obj *value)
{
    int length;
    const char *bytes = Zol_GetStringFromObj(value, &length);
    // The terminator lies just past the reported length and is not counted in it.
    EXPECT_EQ('\0', bytes[length]);
    return std::string(bytes, length);
}

class ByteArrayTest : public ::testing::Test {
protected:
    void SetUp() override { ZolInitSubsystems(); }
};

TEST_F(ByteArrayTest, StringFormMapsBytesToCharactersAndBack)
{
    const unsigned char data[] = {0x41, 0x00, 0xFF};
    Zol_Obj *value = Zol_NewByteArrayObj(data, 3);
    Zol_IncrRefCount(value);
    // The string is made on demand, so none exists before StringOf asks for it.
    EXPECT_EQ(nullptr, value->bytes);
    // 0x41 stays one byte, 0x00 becomes C0 80 and 0xFF becomes C3 BF: 1 + 2 + 2 = 5 bytes.
    EXPECT_EQ(std::string("\x41\xC0\x80\xC3\xBF", 5), StringOf(value));

    Zol_Obj *back = NewText(StringOf(value));
    EXPECT_EQ(std::string("\x41\x00\xFF", 3), BytesOf(back));
    EXPECT_EQ(&zolByteArrayType, back->type);
    EXPECT_NE(nullptr, back->bytes);  // the string stays
    Zol_DecrRefCount(back);
    Zol_DecrRefCount(value);

    // Every byte value survives the trip.
    std::string all;
    for (int i = 0; i < 256; i++) {
        all += static_cast<char>(i);
    }
    value = Zol_NewByteArrayObj(reinterpret_cast<const unsigned char *>(all.data()),
                                256);
    Zol_IncrRefCount(value);
    back = NewText(StringOf(value));
    EXPECT_EQ(all, BytesOf(back));
    Zol_DecrRefCount(back);
    Zol_DecrRefCount(value);

    // Plain ASCII is copied as it is; no data gives an empty string.
    value = Zol_NewByteArrayObj(reinterpret_cast<const unsigned char *>("abc"), 3);
    Zol_IncrRefCount(value);
    EXPECT_EQ("abc", StringOf(value));
    // Allowed because the value has just one reference. The cached "abc" must go too, or the next
    // read would still return it.
    Zol_SetByteArrayObj(value, NULL, 0);
    EXPECT_EQ("", StringOf(value));
    Zol_DecrRefCount(value);
}

TEST_F(ByteArrayTest, AnyStringConvertsToTheLowBytesOfItsCharacters)
{
    struct {
        std::string text;
        std::string bytes;
    } cases[] = {
        {"\xC5\x81", "\x41"},                         // U+0141
        {"\xE4\xB8\x80z", std::string("\x00z", 2)},   // U+4E00
        {"\xC0\x80", std::string("\x00", 1)},
        {"\xE9t\xE9", "\xE9t\xE9"},                   // invalid bytes as Latin-1
        {"ab\xE4\xB8", "ab\xE4\xB8"},                 // a cut-off last character
        {"", ""},
    };
    for (const auto &c : cases) {
        Zol_Obj *value = NewText(c.text);
        // This read comes first because it converts the value, which gives it a capacity to check.
        // "\xE4\xB8\x80z" has 4 bytes of text and reserves 4, though only 2 are used.
        EXPECT_EQ(c.bytes, BytesOf(value));
        // The string's length is the room reserved.
        EXPECT_EQ(static_cast<int>(c.text.size()),
                  ZolByteArrayOf(value)->capacity);
        Zol_DecrRefCount(value);
    }
}

TEST_F(ByteArrayTest, SetLengthGrowsToExactlyTheLengthAndNeverShrinks)
{
    Zol_Obj *value = NewText("\xC3\xA9\xC3\xA9xy");  // 6 bytes, 4 characters
    unsigned char *data = Zol_GetByteArrayFromObj(value, NULL);
    EXPECT_EQ(6, ZolByteArrayOf(value)->capacity);
    EXPECT_EQ(data, Zol_GetByteArrayFromObj(value, NULL));  // no reconversion

    EXPECT_EQ(data, Zol_SetByteArrayLength(value, 2));
    // The old string no longer matches the shortened bytes, so it is dropped.
    EXPECT_EQ(nullptr, value->bytes);
    EXPECT_EQ(6, ZolByteArrayOf(value)->capacity);
    EXPECT_EQ("\xE9\xE9", BytesOf(value));

    // Growing past 6 may move the storage, so the pointer is fetched again.
    data = Zol_SetByteArrayLength(value, 10);
    EXPECT_EQ(10, ZolByteArrayOf(value)->capacity);
    EXPECT_EQ(10, ZolByteArrayOf(value)->count);
    EXPECT_EQ(0, std::memcmp(data, "\xE9\xE9", 2));
    // Only the first 2 bytes are known after growing; the other 10 - 2 = 8 are filled before the
    // string form is read.
    std::memset(data + 2, 'z', 8);
    EXPECT_EQ("\xC3\xA9\xC3\xA9zzzzzzzz", StringOf(value));
    Zol_DecrRefCount(value);
}

TEST_F(ByteArrayTest, CopyHoldsOnlyTheBytesInUse)
{
    Zol_Obj *value = Zol_NewByteArrayObj(
        reinterpret_cast<const unsigned char *>("abcdef"), 6);
    Zol_IncrRefCount(value);
    // Leaves count 3 with capacity 6, so a copy with capacity 3 shows that it was sized by the
    // count.
    Zol_SetByteArrayLength(value, 3);
    Zol_Obj *copy = Zol_CopyObj(value);
    Zol_IncrRefCount(copy);
    EXPECT_EQ(&zolByteArrayType, copy->type);
    EXPECT_EQ(3, ZolByteArrayOf(copy)->count);
    EXPECT_EQ(3, ZolByteArrayOf(copy)->capacity);
    // Writes into the copy's own storage; the original must still read "abc".
    Zol_SetByteArrayLength(copy, 1)[0] = 'Z';
    EXPECT_EQ("abc", BytesOf(value));
    EXPECT_EQ("Z", StringOf(copy));
    Zol_DecrRefCount(copy);
    Zol_DecrRefCount(value);
}

TEST(ByteArrayDeathTest, ChangingASharedValueStops)
{
    // This style runs the death statement in a freshly started test process instead of continuing
    // straight from a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ZolInitSubsystems();
    Zol_Obj *value = Zol_NewByteArrayObj(NULL, 0);
    Zol_IncrRefCount(value);
    // The second reference is what makes the value shared.
    Zol_IncrRefCount(value);
    // The stop happens in a child process, so the value here stays usable for the next check and
    // the releases.
    EXPECT_DEATH(Zol_SetByteArrayLength(value, 4),
                 "Zol_SetObjLength called with shared object");
    EXPECT_DEATH(Zol_SetByteArrayObj(value, NULL, 0),
                 "Zol_SetByteArrayObj called with shared object");
    Zol_DecrRefCount(value);
    Zol_DecrRefCount(value);
}

}  // namespace
