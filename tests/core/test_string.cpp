// String values: creation, the cached character count and 16-bit array,
// growth of the bytes and the array, appends across both forms, and the
// shared-value stops.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/obj.h"
#include "core/string.h"
#include "io/init.h"

namespace {

// Checks string values that hold their text as bytes, as an array of 16-bit characters, or as
// both, with a cached character count and recorded room for each form. Values pass through Hold,
// and TearDown drops those references even when an ASSERT ends a test early. Text reads through
// the public getter and creates missing bytes, while Rec looks straight into the internal record.
// Order therefore matters: asking for a count or a character can convert a value and build its
// array, and asking for text fills in bytes, so checks on raw fields stand before such calls. The
// death tests work without the fixture and release their values by hand.
class StringTest : public ::testing::Test {
protected:
    void SetUp() override { ZolInitSubsystems(); }
    void TearDown() override
    {
        for (Zol_Obj *value : held) {
            Zol_DecrRefCount(value);
        }
    }
    // Takes a reference that the fixture lets go at the end.
    Zol_Obj *Hold(Zol_Obj *value)
    {
        // A new value starts with no references, so this makes the count 1, which the changing
        // calls still accept as unshared.
        Zol_IncrRefCount(value);
        held.push_back(value);
        return value;
    }
    std::vector<Zol_Obj *> held;
};

// Builds the string from the reported length, not up to a terminator, so stray bytes inside the
// length would show. A check that `bytes` is null has to come before this call.
std::string Text(Zol_Obj *value)
{
    int length;
    const char *bytes = Zol_GetStringFromObj(value, &length);
    return std::string(bytes, length);
}

// A wrong type is reported but does not stop the function, and the record is read all the same.
// Call it only on a value that some string operation has already converted.
StringInternal *Rec(Zol_Obj *value)
{
    EXPECT_EQ(&zolStringType, value->type);
    return ZolStringInternalOf(value);
}

// U+4E2D, three bytes; U+00E9, two bytes.
const char kZhong[] = "\xE4\xB8\xAD";
const char kEAcute[] = "\xC3\xA9";

TEST_F(StringTest, NewStringObjCopiesAndSharesTheEmptyString)
{
    char source[] = "hello world";
    Zol_Obj *whole = Hold(Zol_NewStringObj(source, -1));
    Zol_Obj *part = Hold(Zol_NewStringObj(source, 5));
    // Changing the source after creation shows that both values took copies.
    source[0] = 'J';
    EXPECT_EQ("hello world", Text(whole));
    EXPECT_EQ("hello", Text(part));
    // The source has a space at this index, so the terminator must have been written by the
    // creation.
    EXPECT_EQ('\0', part->bytes[5]);
    EXPECT_EQ(nullptr, whole->type);

    Zol_Obj *empties[] = {Hold(Zol_NewStringObj("abc", 0)),
                          Hold(Zol_NewStringObj(NULL, -1)),
                          Hold(Zol_DebugNewStringObj("", -1, __FILE__, __LINE__))};
    // A zero length, a null pointer and an empty text all lead to one shared block, which is why
    // the address is compared and not just the content.
    for (Zol_Obj *empty : empties) {
        EXPECT_EQ(zolEmptyString, empty->bytes);
        EXPECT_EQ(0, empty->length);
    }
}

TEST_F(StringTest, UnicodeValueHasNoBytesUntilAsked)
{
    const Zol_UniChar chars[] = {'a', 0x4E2D, 0, 'b', 0};
    Zol_Obj *value = Hold(Zol_NewUnicodeObj(chars, 4));
    EXPECT_EQ(nullptr, value->bytes);
    EXPECT_EQ(4, Rec(value)->charCount);
    // Four characters and the ending 0 unit, times two: 2 * 5 = 10.
    EXPECT_EQ(10, Rec(value)->charRoom);
    // U+0000 is written as C0 80.
    EXPECT_EQ(std::string("a") + kZhong + "\xC0\x80" "b", Text(value));
    // The bytes are made to measure: 1 + 3 + 2 + 1 = 7, with the terminator left out of both
    // numbers.
    EXPECT_EQ(Rec(value)->byteRoom, value->length);

    // A negative count goes up to the 0 unit; no characters give "".
    Zol_Obj *upToZero = Hold(Zol_NewUnicodeObj(chars, -1));
    EXPECT_EQ(2, Zol_GetObjCharCount(upToZero));
    Zol_Obj *none = Hold(Zol_NewUnicodeObj(chars, 0));
    EXPECT_EQ("", Text(none));
    EXPECT_EQ(zolEmptyString, none->bytes);
}

TEST_F(StringTest, CountBuildsAnArrayOnlyForMultiByteText)
{
    Zol_Obj *ascii = Hold(Zol_NewStringObj("abcde", -1));
    EXPECT_EQ(5, Zol_GetObjCharCount(ascii));
    // Room 0 means that no array exists. With one byte per character, an index leads straight to
    // the byte.
    EXPECT_EQ(0, Rec(ascii)->charRoom);
    EXPECT_EQ('d', Zol_GetObjChar(ascii, 3));

    std::string text = std::string("ab") + kEAcute + "cd";
    Zol_Obj *mixed = Hold(Zol_NewStringObj(text.c_str(), -1));
    EXPECT_EQ(5, Zol_GetObjCharCount(mixed));
    // Twice the five characters. Unlike in Zol_NewUnicodeObj, the ending 0 unit is not counted in
    // the room, though it is present at index 5.
    EXPECT_EQ(10, Rec(mixed)->charRoom);
    EXPECT_EQ(0xE9, Zol_GetObjChar(mixed, 2));
    EXPECT_EQ('c', Zol_GetObjChar(mixed, 3));
    EXPECT_EQ(0, Rec(mixed)->chars[5]);

    // A cached count is returned without walking the text again.
    StringInternal *record = Rec(mixed);
    // A deliberately wrong count: a fresh walk would give 5, so getting 77 back proves that the
    // cache was used. The true count is put back afterwards.
    record->charCount = 77;
    EXPECT_EQ(77, Zol_GetObjCharCount(mixed));
    record->charCount = 5;
}

TEST_F(StringTest, DecodingStaysWithinTheLength)
{
    // In the third case the missing byte AD still lies in memory right behind the length, so a
    // decoder that ignored the length would return 0x4E2D. The four-byte character does not fit a
    // 16-bit unit and comes out as four single bytes. The overlong pair C1 81 gives (1 << 6) | 1 =
    // 0x41.
    struct Case {
        const char *bytes;
        int length;
        std::vector<Zol_UniChar> chars;
    } cases[] = {
        {"\xE9", 1, {0xE9}},                     // invalid byte: Latin-1
        {"\xC0\x80" "a", 3, {0, 'a'}},           // U+0000
        {"\xE4\xB8\xAD", 2, {0xE4, 0xB8}},       // character cut by length
        {"a\xE4\xB8", 3, {'a', 0xE4, 0xB8}},     // truncated at the end
        {"\xF0\x9F\x98\x80", 4, {0xF0, 0x9F, 0x98, 0x80}},
        {"\xC1\x81", 2, {0x41}},                 // overlong form decodes
    };
    for (const Case &c : cases) {
        Zol_Obj *value = Hold(Zol_NewStringObj(c.bytes, c.length));
        int count;
        Zol_UniChar *chars = Zol_GetUnicodeFromObj(value, &count);
        // Has to be an ASSERT, since the loop below indexes both arrays by this count.
        ASSERT_EQ(static_cast<int>(c.chars.size()), count) << c.bytes;
        for (int i = 0; i < count; i++) {
            EXPECT_EQ(c.chars[i], chars[i]) << c.bytes << " at " << i;
            EXPECT_EQ(c.chars[i], Zol_GetObjChar(value, i));
        }
        // The array ends with a 0 unit that the count leaves out.
        EXPECT_EQ(0, chars[count]);
    }
}

TEST_F(StringTest, CharRangeKeepsTheCountOrUsesCharacters)
{
    Zol_Obj *ascii = Hold(Zol_NewStringObj("abcdef", -1));
    // Both ends are included, so 1 to 2 gives two characters.
    Zol_Obj *range = Hold(Zol_GetObjCharRange(ascii, 1, 2));
    EXPECT_EQ("bc", Text(range));
    // The source has no array, so the range is cut from its bytes and its count is known at once.
    EXPECT_EQ(2, Rec(range)->charCount);
    EXPECT_EQ(0, Rec(range)->charRoom);

    std::string text = std::string("x") + kZhong + "yz";
    Zol_Obj *mixed = Hold(Zol_NewStringObj(text.c_str(), -1));
    Zol_Obj *wide = Hold(Zol_GetObjCharRange(mixed, 1, 2));
    // Here the source needs an array, so the range is built from characters and has no bytes until
    // Text asks for them.
    EXPECT_EQ(nullptr, wide->bytes);
    EXPECT_EQ(std::string(kZhong) + "y", Text(wide));
    EXPECT_EQ(2, Zol_GetObjCharCount(wide));

    // Ranges beyond the text are cut to it instead of reading past it.
    EXPECT_EQ("yz", Text(Hold(Zol_GetObjCharRange(mixed, 2, 40))));
    // The text has four characters, so 2 to 40 became 2 to 3. A last index before the first gives
    // an empty value.
    EXPECT_EQ("", Text(Hold(Zol_GetObjCharRange(mixed, 3, 1))));
}

TEST_F(StringTest, AppendedBytesDoubleTheRoom)
{
    Zol_Obj *value = Hold(Zol_NewStringObj("0123456789", -1));
    Zol_AppendToObj(value, "abc", -1);
    // The new length is doubled: 2 * (10 + 3) = 26.
    EXPECT_EQ(26, Rec(value)->byteRoom);
    char *bytes = value->bytes;
    Zol_AppendToObj(value, "defgh", 5);
    // 18 bytes fit into the room of 26, so the block stays where it is.
    EXPECT_EQ(bytes, value->bytes);
    EXPECT_EQ(26, Rec(value)->byteRoom);
    EXPECT_EQ("0123456789abcdefgh", Text(value));
    EXPECT_EQ(18, Zol_GetObjCharCount(value));

    // Many small appends grow the room only a logarithmic number of times.
    int growths = 0;
    // Doubling from 26 passes 10018 after nine steps (26 * 512 = 13312), so the limit of 10 below
    // leaves little slack. Growth by a fixed amount would break it.
    int room = Rec(value)->byteRoom;
    for (int i = 0; i < 10000; i++) {
        Zol_AppendToObj(value, "x", 1);
        if (Rec(value)->byteRoom != room) {
            room = Rec(value)->byteRoom;
            growths++;
        }
    }
    EXPECT_EQ(10018, value->length);
    EXPECT_LE(growths, 10);

    // Appending nothing leaves the cached count alone.
    EXPECT_EQ(10018, Zol_GetObjCharCount(value));
    Zol_AppendToObj(value, "", -1);
    // Reads the field directly, because the getter would recount and hide a lost cache.
    EXPECT_EQ(10018, Rec(value)->charCount);
}

TEST_F(StringTest, AppendStringsMeasuresFirstAndGrowsOnce)
{
    Zol_Obj *value = Hold(Zol_NewObj());
    Zol_AppendStringsToObj(value, "ab", "cd", NULL);
    EXPECT_EQ("abcd", Text(value));
    // The first growth of an empty value takes exactly what is needed. The next one doubles: 2 * 6
    // = 12.
    EXPECT_EQ(4, Rec(value)->byteRoom);
    Zol_AppendStringsToObj(value, "ef", NULL);
    EXPECT_EQ(12, Rec(value)->byteRoom);
    // Also caches the count, so that the next append has something to invalidate.
    EXPECT_EQ(6, Zol_GetObjCharCount(value));

    // A two-byte character invalidates the cached count.
    Zol_AppendStringsToObj(value, kEAcute, NULL);
    EXPECT_EQ(-1, Rec(value)->charCount);
    EXPECT_EQ(7, Zol_GetObjCharCount(value));

    // More than sixteen pieces at once.
    Zol_Obj *many = Hold(Zol_NewStringObj("<", -1));
    // The empty piece in the middle must not end the list; only NULL does.
    Zol_AppendStringsToObj(many, "1", "2", "3", "4", "5", "6", "7", "8", "9",
                           "10", "11", "12", "13", "14", "15", "16", "17",
                           "18", "", "19", "20", ">", NULL);
    EXPECT_EQ("<1234567891011121314151617181920>", Text(many));

    // No text at all changes nothing.
    int count = Zol_GetObjCharCount(many);
    Zol_AppendStringsToObj(many, "", NULL);
    EXPECT_EQ(count, Rec(many)->charCount);
}

TEST_F(StringTest, AppendsToTheArrayDropTheBytes)
{
    std::string text = std::string("a") + kZhong;
    Zol_Obj *value = Hold(Zol_NewStringObj(text.c_str(), -1));
    // Asking for the count builds the array, and the array decides which way the following appends
    // go.
    ASSERT_EQ(2, Zol_GetObjCharCount(value));
    ASSERT_EQ(4, Rec(value)->charRoom);

    Zol_AppendToObj(value, kEAcute, -1);
    // The characters went into the array, so the old bytes no longer match and are dropped.
    EXPECT_EQ(nullptr, value->bytes);
    EXPECT_EQ(3, Rec(value)->charCount);
    // Three characters leave the room of 4 as it was. The next append brings five, which exceeds
    // it, and the room becomes 2 * 5 = 10.
    EXPECT_EQ(4, Rec(value)->charRoom);
    EXPECT_EQ(0xE9, Zol_GetObjChar(value, 2));

    // The last 0 is not part of the two characters. It is there for the later call with -1, which
    // reads up to it.
    const Zol_UniChar more[] = {'b', 0x4E2D, 0};
    Zol_AppendUnicodeToObj(value, more, 2);
    EXPECT_EQ(5, Rec(value)->charCount);
    EXPECT_EQ(10, Rec(value)->charRoom);  // twice the new count
    EXPECT_EQ(text + kEAcute + "b" + kZhong, Text(value));
    EXPECT_EQ(value->length, Rec(value)->byteRoom);

    // Without an array the characters are encoded onto the bytes.
    Zol_Obj *plain = Hold(Zol_NewStringObj("ab", -1));
    Zol_AppendUnicodeToObj(plain, more, -1);
    // Appending characters does not build an array by itself; the value stays in bytes.
    EXPECT_EQ(0, Rec(plain)->charRoom);
    EXPECT_EQ(std::string("abb") + kZhong, Text(plain));
    EXPECT_EQ(4, Zol_GetObjCharCount(plain));
}

TEST_F(StringTest, AppendObjToObjAddsCountsOrCharacters)
{
    Zol_Obj *value = Hold(Zol_NewStringObj("abc", -1));
    Zol_Obj *other = Hold(Zol_NewStringObj("de", -1));
    // Both counts must be cached before the append, or there would be nothing to add: 3 + 2 = 5.
    Zol_GetObjCharCount(value);
    Zol_GetObjCharCount(other);
    Zol_AppendObjToObj(value, other);
    EXPECT_EQ("abcde", Text(value));
    EXPECT_EQ(5, Rec(value)->charCount);  // counted without walking

    // An untyped other invalidates the count.
    Zol_Obj *untyped = Hold(Zol_NewStringObj("f", -1));
    Zol_AppendObjToObj(value, untyped);
    EXPECT_EQ(-1, Rec(value)->charCount);
    EXPECT_EQ(6, Zol_GetObjCharCount(value));

    // With an array the other's characters are appended.
    Zol_Obj *wide = Hold(Zol_NewStringObj(kZhong, -1));
    // Builds the array, without which the appends below would work on bytes.
    Zol_GetObjCharCount(wide);
    Zol_AppendObjToObj(wide, other);
    Zol_AppendObjToObj(wide, untyped);
    EXPECT_EQ(nullptr, wide->bytes);
    // 1 + 2 + 1: a source without a cached count is decoded, so here the count stays known.
    EXPECT_EQ(4, Rec(wide)->charCount);
    EXPECT_EQ(std::string(kZhong) + "def", Text(wide));
}

TEST_F(StringTest, AppendingAValueToItselfIsSafe)
{
    Zol_Obj *bytes = Hold(Zol_NewStringObj("abcd", -1));
    Zol_GetObjCharCount(bytes);
    Zol_AppendObjToObj(bytes, bytes);
    EXPECT_EQ("abcdabcd", Text(bytes));
    EXPECT_EQ(8, Rec(bytes)->charCount);
    // Appends "cdab" from the middle of the value's own text. If the block moves, the source
    // pointer has to be carried over to the new one.
    Zol_AppendToObj(bytes, bytes->bytes + 2, 4);
    EXPECT_EQ("abcdabcdcdab", Text(bytes));
    // The value grows from 12 to 12 + 12 + 1 + 2 = 27 bytes. The first and last piece both end at
    // the old terminator, which the first copied piece overwrites, so their lengths must be taken
    // before anything is written.
    Zol_AppendStringsToObj(bytes, bytes->bytes, "|", bytes->bytes + 10, NULL);
    EXPECT_EQ("abcdabcdcdababcdabcdcdab|ab", Text(bytes));

    Zol_Obj *chars = Hold(Zol_NewStringObj(kZhong, -1));
    for (int i = 0; i < 4; i++) {
        // Doubles the characters each time: 1, 2, 4, 8, 16. Source and target are the same array,
        // which may move while it grows.
        Zol_AppendObjToObj(chars, chars);
    }
    EXPECT_EQ(16, Zol_GetObjCharCount(chars));
    Zol_AppendUnicodeToObj(chars, Zol_GetObjUnicode(chars), 16);
    EXPECT_EQ(32, Zol_GetObjCharCount(chars));
    for (int i = 0; i < 32; i++) {
        ASSERT_EQ(0x4E2D, Zol_GetObjChar(chars, i));
    }

    // Setting a value from its own text or characters.
    Zol_SetStringObj(bytes, bytes->bytes + 1, 3);
    EXPECT_EQ("bcd", Text(bytes));
    // Takes the last two of the 32 characters, so the new value must be built before the old array
    // is released.
    Zol_SetUnicodeObj(chars, Zol_GetObjUnicode(chars) + 30, 2);
    EXPECT_EQ(std::string(kZhong) + kZhong, Text(chars));
}

TEST_F(StringTest, SetObjLengthKeepsOrCutsTheText)
{
    const Zol_UniChar chars[] = {'a', 0x4E2D, 'b'};
    Zol_Obj *value = Hold(Zol_NewUnicodeObj(chars, 3));
    Zol_SetObjLength(value, 7);
    EXPECT_EQ(7, Rec(value)->byteRoom);
    // Only the five bytes of the old text are compared. The two added ones have no promised
    // content, as the caller is meant to fill them.
    EXPECT_EQ(0, std::memcmp(value->bytes, "a\xE4\xB8\xAD" "b", 5));
    EXPECT_EQ('\0', value->bytes[7]);
    // The caller may now write into the bytes, so the cached count and the array are both given
    // up.
    EXPECT_EQ(-1, Rec(value)->charCount);
    EXPECT_EQ(0, Rec(value)->charRoom);

    Zol_Obj *cut = Hold(Zol_NewUnicodeObj(chars, 3));
    Zol_SetObjLength(cut, 2);
    // The length counts bytes, so the cut goes through the three-byte character. The E4 left over
    // then counts as a character of its own.
    EXPECT_EQ("a\xE4", Text(cut));
    EXPECT_EQ(2, Zol_GetObjCharCount(cut));

    // The shared empty string is never written into.
    Zol_Obj *empty = Hold(Zol_NewObj());
    Zol_SetObjLength(empty, 3);
    // Growing must move the value to a block of its own, since writing "xyz" into the shared one
    // would change every empty value.
    EXPECT_NE(zolEmptyString, empty->bytes);
    EXPECT_EQ('\0', zolEmptyString[0]);
    std::memcpy(empty->bytes, "xyz", 3);
    EXPECT_EQ("xyz", Text(empty));

    EXPECT_EQ(1, Zol_AttemptSetObjLength(empty, 1));
    EXPECT_EQ("x", Text(empty));
    // Lengths that cannot be met return 0 and leave the value as it was, where Zol_SetObjLength
    // would stop the program.
    EXPECT_EQ(0, Zol_AttemptSetObjLength(empty, -1));
    EXPECT_EQ(0, Zol_AttemptSetObjLength(empty, INT_MAX));
    EXPECT_EQ("x", Text(empty));
}

TEST(StringDeathTest, LengthsBeyond32BitsStop)
{
    // This style starts the test program anew for each death check, so the child does not depend
    // on threads of the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ZolInitSubsystems();
    Zol_Obj *value = Zol_NewStringObj("abc", -1);
    Zol_IncrRefCount(value);
    // INT_MAX plus the terminator is 2147483648, which no longer fits in an int. The message shows
    // that the sum is made in a wider type.
    EXPECT_DEATH(Zol_SetObjLength(value, INT_MAX),
                 "unable to alloc 2147483648 bytes");
    EXPECT_DEATH(Zol_SetObjLength(value, -5), "unable to alloc -5 bytes");
    Zol_DecrRefCount(value);
}

TEST_F(StringTest, SetStringAndSetUnicodeReplaceTheValue)
{
    Zol_Obj *value = Hold(Zol_NewStringObj(kZhong, -1));
    // Gives the value a count and an array, so that the set call has old state to throw away.
    Zol_GetObjCharCount(value);
    Zol_SetStringObj(value, "plain", -1);
    // Without a type there is no record either; it is made again when a string operation needs
    // one.
    EXPECT_EQ(nullptr, value->type);
    EXPECT_EQ("plain", Text(value));

    const Zol_UniChar chars[] = {0xE9, 'x'};
    Zol_SetUnicodeObj(value, chars, 2);
    EXPECT_EQ(nullptr, value->bytes);
    EXPECT_EQ(2, Rec(value)->charCount);
    // 2 * (2 + 1) = 6, with the ending 0 unit counted in.
    EXPECT_EQ(6, Rec(value)->charRoom);
    EXPECT_EQ(std::string(kEAcute) + "x", Text(value));
}

TEST_F(StringTest, CopyHasItsOwnRecord)
{
    std::string text = std::string("q") + kZhong;
    Zol_Obj *value = Hold(Zol_NewStringObj(text.c_str(), -1));
    Zol_GetObjCharCount(value);
    Zol_Obj *copy = Hold(Zol_CopyObj(value));
    EXPECT_NE(Rec(value), Rec(copy));
    EXPECT_EQ(2, Rec(copy)->charCount);
    EXPECT_EQ(Rec(value)->charRoom, Rec(copy)->charRoom);
    // The copy's bytes get just the room they need, whatever the source had in reserve.
    EXPECT_EQ(copy->length, Rec(copy)->byteRoom);
    // Appending changes the copy's array and drops its bytes, so a shared record or block would
    // show up in the original.
    Zol_AppendToObj(copy, "z", 1);
    EXPECT_EQ(text, Text(value));
    EXPECT_EQ(text + "z", Text(copy));

    // A copy of a value without bytes stays without bytes.
    const Zol_UniChar chars[] = {0x4E2D};
    Zol_Obj *wide = Hold(Zol_NewUnicodeObj(chars, 1));
    Zol_Obj *wideCopy = Hold(Zol_CopyObj(wide));
    // Must come before Text, which would create the bytes.
    EXPECT_EQ(nullptr, wideCopy->bytes);
    EXPECT_EQ(kZhong, Text(wideCopy));
}

TEST_F(StringTest, OtherTypesConvertAndKeepTheirText)
{
    // A value of some other type gives up its internal form.
    static int freed = 0;
    static const Zol_ObjType otherType = {
        "other", [](Zol_Obj *) { freed++; }, NULL,
        [](Zol_Obj *value) {
            value->bytes = static_cast<char *>(Zol_AllocMemory(3));
            std::memcpy(value->bytes, "42", 3);
            value->length = 2;
        },
        NULL};
    Zol_Obj *value = Hold(Zol_NewObj());
    // With null bytes, the text can come only from the type's own function. It has to be asked for
    // before the internal form is freed, or "42" would be lost.
    value->bytes = NULL;
    value->type = &otherType;
    EXPECT_EQ(2, Zol_GetObjCharCount(value));
    // The count request alone converted the value and released the old form exactly once.
    EXPECT_EQ(1, freed);
    EXPECT_EQ("42", Text(value));
}

TEST(StringDeathTest, SharedValuesAreNotChanged)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Static for the same reason: the lambdas below have no captures.
    static const Zol_UniChar chars[] = {'a'};
    struct Case {
        const char *name;
        void (*change)(Zol_Obj *value);
    } cases[] = {
        {"Zol_SetStringObj", [](Zol_Obj *v) { Zol_SetStringObj(v, "x", 1); }},
        {"Zol_SetUnicodeObj",
         [](Zol_Obj *v) { Zol_SetUnicodeObj(v, chars, 1); }},
        {"Zol_SetObjLength", [](Zol_Obj *v) { Zol_SetObjLength(v, 1); }},
        {"Zol_AttemptSetObjLength",
         [](Zol_Obj *v) { Zol_AttemptSetObjLength(v, 1); }},
        {"Zol_AppendToObj", [](Zol_Obj *v) { Zol_AppendToObj(v, "x", 1); }},
        {"Zol_AppendUnicodeToObj",
         [](Zol_Obj *v) { Zol_AppendUnicodeToObj(v, chars, 1); }},
        {"Zol_AppendObjToObj", [](Zol_Obj *v) { Zol_AppendObjToObj(v, v); }},
        {"Zol_AppendStringsToObj",
         [](Zol_Obj *v) { Zol_AppendStringsToObj(v, "x", NULL); }},
    };
    ZolInitSubsystems();
    for (const Case &c : cases) {
        Zol_Obj *value = Zol_NewStringObj("shared", -1);
        // Two references make the value shared.
        Zol_IncrRefCount(value);
        Zol_IncrRefCount(value);
        EXPECT_DEATH(c.change(value),
                     std::string(c.name) + " called with shared object");
        // The failing call ran in a child process, so the value here is untouched and still needs
        // both references dropped.
        EXPECT_EQ("shared", Text(value));
        Zol_DecrRefCount(value);
        Zol_DecrRefCount(value);
    }
}

} // namespace
