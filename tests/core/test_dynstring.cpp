// Dynamic strings: the inline buffer, the two growth rules, list elements
// and sublists.

#include <gtest/gtest.h>

#include <string>

#include "core/dynstring.h"

namespace {

// Takes dynamic strings through appends, length changes, list elements and sublists, checking
// text, length and capacity directly. Zol_DynStringInit must come first; Zol_DynStringFree returns
// the string to its empty inline state, so it can be filled again without another init. Appending
// and setting the length grow the storage by different rules, which the expected capacities pin
// down.
TEST(DynStringTest, AppendStaysInlineUpTo199Bytes)
{
    Zol_DynString ds;
    Zol_DynStringInit(&ds);
    std::string text(199, 'x');
    Zol_DynStringAppend(&ds, text.data(), 199);
    EXPECT_EQ(ds.inline_, ds.text);
    EXPECT_EQ(200, ds.capacity);
    // A length of -1 means up to the terminating zero. The text reaches 200 bytes, leaving no room
    // inline for the terminator, and 2 * 200 = 400.
    Zol_DynStringAppend(&ds, "y", -1);
    EXPECT_NE(ds.inline_, ds.text);
    EXPECT_EQ(400, ds.capacity);  // twice the needed size
    EXPECT_EQ(text + "y", std::string(ds.text, ds.length));
    EXPECT_EQ('\0', ds.text[ds.length]);
    // Heap growth keeps doubling the need.
    std::string more(500, 'z');
    // 200 + 500 = 700 bytes no longer fit in 400.
    Zol_DynStringAppend(&ds, more.data(), 500);
    EXPECT_EQ(2 * 700, ds.capacity);
    Zol_DynStringFree(&ds);
    EXPECT_EQ(ds.inline_, ds.text);
    EXPECT_EQ(0, ds.length);
    Zol_DynStringFree(&ds);  // freeing again does nothing
}

TEST(DynStringTest, SetLengthGrowsByItsOwnRule)
{
    Zol_DynString ds;
    Zol_DynStringInit(&ds);
    Zol_DynStringAppend(&ds, "abc", 3);
    // 250 exceeds the inline 200, but twice that capacity is enough, giving 400.
    Zol_DynStringSetLength(&ds, 250);
    EXPECT_EQ(400, ds.capacity);
    EXPECT_EQ(0, std::string(ds.text, 3).compare("abc"));  // text kept
    Zol_DynStringFree(&ds);
    // Back at 200 after the free, doubling would give only 400, so the capacity is the length plus
    // the terminator.
    Zol_DynStringSetLength(&ds, 1000);
    EXPECT_EQ(1001, ds.capacity);
    Zol_DynStringSetLength(&ds, 5);  // shortening keeps the storage
    EXPECT_EQ(1001, ds.capacity);
    EXPECT_EQ(5, ds.length);
    // A negative length counts as 0.
    Zol_DynStringSetLength(&ds, -3);
    EXPECT_EQ(0, ds.length);
    EXPECT_EQ('\0', ds.text[0]);
    Zol_DynStringFree(&ds);
}

TEST(DynStringTest, ElementsAreQuotedAndSeparated)
{
    Zol_DynString ds;
    Zol_DynStringInit(&ds);
    Zol_DynStringAppendElement(&ds, "a");
    Zol_DynStringAppendElement(&ds, "b c");
    // An empty element needs its braces, or it would vanish from the list.
    Zol_DynStringAppendElement(&ds, "");
    EXPECT_STREQ("a {b c} {}", ds.text);
    // NULL is taken as an empty element.
    Zol_DynStringAppendElement(&ds, NULL);
    EXPECT_STREQ("a {b c} {} {}", ds.text);
    Zol_DynStringFree(&ds);

    // Long elements move the text to the heap with room for quoting.
    std::string spaced(300, ' ');
    // 300 spaces and two braces make 302 bytes, with no separator before the first element.
    Zol_DynStringAppendElement(&ds, spaced.c_str());
    EXPECT_EQ("{" + spaced + "}", std::string(ds.text, ds.length));
    Zol_DynStringFree(&ds);
}

TEST(DynStringTest, SublistsNestWithoutExtraSpaces)
{
    Zol_DynString ds;
    Zol_DynStringInit(&ds);
    Zol_DynStringOpenSublist(&ds);
    EXPECT_STREQ("{", ds.text);
    // No space is added straight after an opening brace.
    Zol_DynStringOpenSublist(&ds);
    EXPECT_STREQ("{{", ds.text);
    Zol_DynStringAppendElement(&ds, "x");
    Zol_DynStringCloseSublist(&ds);
    Zol_DynStringAppendElement(&ds, "y");
    Zol_DynStringCloseSublist(&ds);
    // The text now ends in a closed sublist, so a separating space comes before the new brace.
    Zol_DynStringOpenSublist(&ds);
    EXPECT_STREQ("{{x} y} {", ds.text);
    Zol_DynStringFree(&ds);
}

TEST(DynStringTest, ElementNeedsSpace)
{
    struct Case {
        const char *text;
        int expected;
    } cases[] = {
        {"", 0},       {"a", 1},    {"a ", 0},     {"a\\ ", 1}, {"{", 0},
        {"a {", 0},    {"a{", 1},   {"{{{", 0},    {"x {{", 0}, {"x{{", 1},
        {"\xC3\xA9", 1}, {"a\xE3\x80\x80", 0},  // U+3000 is white space
    };
    for (const Case &c : cases) {
        std::string text = c.text;
        EXPECT_EQ(c.expected,
                  ZolElementNeedsSpace(text.c_str(), text.c_str() + text.size()))
            << '"' << c.text << '"';
    }
}

}  // namespace
