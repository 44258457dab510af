// Concatenation of words and values, the one-byte backslash decoder and
// the executable's name.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/encoding.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/obj.h"
#include "io/init.h"
#include "platform/platform.h"

namespace {

// The joined string belongs to the caller, so its text is copied into result before the memory is
// freed. Empty braces pass a count of 0.
std::string Concat(std::initializer_list<const char *> words)
{
    char *joined = Zol_ConcatStrings(static_cast<int>(words.size()),
                                     words.begin());
    std::string result = joined;
    Zol_FreeMemory(joined);
    return result;
}

// The copy includes the terminating zero, but length leaves it out. The value is returned with one
// reference, which the caller must drop.
Zol_Obj *NewText(const std::string &text)
{
    Zol_Obj *value = Zol_NewObj();
    value->bytes = static_cast<char *>(Zol_AllocMemory(text.size() + 1));
    std::memcpy(value->bytes, text.c_str(), text.size() + 1);
    value->length = static_cast<int>(text.size());
    Zol_IncrRefCount(value);
    return value;
}

TEST(ConcatTest, WordsAreTrimmedAndJoinedBySingleSpaces)
{
    // Blank words add no separator. The last word keeps one space, because the backslash would
    // otherwise lose the character it escapes.
    EXPECT_EQ("a b c\\ ", Concat({"  a  ", "", "b", " \t\n", "c\\   "}));
    EXPECT_EQ("", Concat({}));
    EXPECT_EQ("", Concat({" ", "\t\r\v\f"}));
    EXPECT_EQ("x y", Concat({"x\n", "\ny"}));
    EXPECT_EQ("\\ ", Concat({" \\ "}));
    EXPECT_EQ("a\\\tb", Concat({"a\\\tb"}));
    // Only ASCII white space is trimmed.
    EXPECT_EQ("\xC2\xA0x", Concat({"\xC2\xA0x "}));
}

class ConcatValuesTest : public ::testing::Test {
protected:
    void SetUp() override { ZolInitSubsystems(); }
};

TEST_F(ConcatValuesTest, PureListsJoinAsListsWithoutStrings)
{
    Zol_Obj *a = NewText("1 {2 3}");
    Zol_Obj *b = NewText("4");
    int count;
    Zol_Obj **elements;
    // Asking for the elements gives the values their list form. This must precede dropping the
    // strings, or nothing would hold their contents.
    ASSERT_EQ(ZOL_OK, Zol_ListObjGetElements(NULL, a, &count, &elements));
    ASSERT_EQ(ZOL_OK, Zol_ListObjGetElements(NULL, b, &count, &elements));
    Zol_DropObjString(a);
    Zol_DropObjString(b);
    Zol_Obj *values[] = {a, b};
    Zol_Obj *joined = Zol_ConcatValues(2, values);
    Zol_IncrRefCount(joined);
    EXPECT_EQ(&zolListType, joined->type);
    ASSERT_EQ(ZOL_OK, Zol_ListObjGetElements(NULL, joined, &count, &elements));
    ASSERT_EQ(3, count);
    // The element's own text has no braces; building it leaves the string of a unbuilt.
    EXPECT_STREQ("2 3", Zol_GetObjString(elements[1]));
    EXPECT_EQ(nullptr, a->bytes);  // no string was built
    EXPECT_EQ(nullptr, b->bytes);

    // One list with a string makes it a string join.
    Zol_GetObjString(b);
    Zol_Obj *text = NewText("  5\\  ");
    Zol_Obj *mixed[] = {a, b, text};
    Zol_Obj *string = Zol_ConcatValues(3, mixed);
    Zol_IncrRefCount(string);
    EXPECT_EQ(nullptr, string->type);
    EXPECT_STREQ("1 {2 3} 4 5\\ ", Zol_GetObjString(string));
    EXPECT_EQ(13, string->length);

    // With a count of 0 the array may be NULL, and the answer is an empty value.
    Zol_Obj *none = Zol_ConcatValues(0, NULL);
    Zol_IncrRefCount(none);
    EXPECT_STREQ("", Zol_GetObjString(none));

    // Each of the six values holds one reference, taken in NewText or by an explicit increment.
    for (Zol_Obj *v : {a, b, joined, text, string, none}) {
        Zol_DecrRefCount(v);
    }
}

TEST(BackslashTest, DecodesToTheLowByte)
{
    // Wide codes are read whole and then cut to eight bits: \x4142 consumes 6 characters and keeps
    // 0x42, and octal \777 is 0x1FF and keeps 0xFF. A lone backslash stands for itself.
    struct {
        const char *text;
        char ch;
        int read;
    } cases[] = {
        {"\\n", '\n', 2},      {"\\x4142", 'B', 6}, {"\\u0141", 0x41, 6},
        {"\\777", '\xFF', 4},  {"\\0", '\0', 2},    {"\\", '\\', 1},
        {"\\\xC3\xA9", '\xE9', 3}, {"\\q", 'q', 2},
    };
    for (const auto &c : cases) {
        int read = 0;
        EXPECT_EQ(c.ch, Zol_DecodeBackslash(c.text, &read)) << c.text;
        EXPECT_EQ(c.read, read) << c.text;
    }
    EXPECT_EQ('\t', Zol_DecodeBackslash("\\t", NULL));
}

TEST(ExecutableNameTest, ReadsTheRecordedPath)
{
    ZolInitSubsystems();
    // Both the name and the platform's path are forgotten, so that a path recorded earlier in the
    // process cannot show through.
    ZolForgetExecutableName();
    ZolpForgetExecutablePath();
    EXPECT_EQ(nullptr, Zol_GetExecutableName());
    Zol_RecordExecutableName("/opt/zolsh");
    EXPECT_STREQ("/opt/zolsh", Zol_GetExecutableName());
    ZolForgetExecutableName();
    ZolpForgetExecutablePath();
    // Recording the name sets up the library path value; it goes with the
    // test.
    ZolStoreLibraryPath(NULL);
}

}  // namespace
