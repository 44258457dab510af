// List values and list text: reading elements, quoting them, the "list"
// type's operations and growth, and the string-array forms.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/interp.h"
#include "core/list.h"
#include "core/obj.h"
#include "io/init.h"

namespace {

using Strings = std::vector<std::string>;

// A new untyped value holding a copy of the text.
Zol_Obj *NewText(const std::string &text)
{
    // The explicit length lets a text with zero bytes go in whole. The new value starts with a
    // reference count of 0, so a caller either counts it or hands it to a list that does.
    return Zol_NewStringObj(text.data(), static_cast<int>(text.size()));
}

// Asking for the string also creates it when the value has none, so this call can change a list's
// bytes field. Some tests call it just for that.
std::string StringOf(Zol_Obj *value)
{
    int length;
    const char *bytes = Zol_GetStringFromObj(value, &length);
    return std::string(bytes, length);
}

// Reading the elements turns an untyped value into a list, with its type field changed to match.
// The array belongs to the list, so the texts are copied out and stay good after the value is
// released.
Strings ElementsOf(Zol_Obj *list)
{
    int count;
    Zol_Obj **items;
    EXPECT_EQ(ZOL_OK, Zol_ListObjGetElements(NULL, list, &count, &items));
    Strings result;
    for (int i = 0; i < count; i++) {
        result.push_back(StringOf(items[i]));
    }
    return result;
}

// A held list value made from element texts.
Zol_Obj *HeldList(const Strings &elements)
{
    std::vector<Zol_Obj *> values;
    for (const std::string &e : elements) {
        values.push_back(NewText(e));
    }
    // The new list takes its own count on the elements, and they start at 0, so releasing the list
    // later frees them as well. The vector only carries the pointers into the call.
    Zol_Obj *list = Zol_NewListObj(static_cast<int>(values.size()),
                                   values.data());
    Zol_IncrRefCount(list);
    return list;
}

// Fixture for tests that need an interpreter, mainly as the place where error messages are left.
// The subsystems must be set up before the interpreter is made, and that setup runs again for each
// test in the same process.
class ListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZolInitSubsystems();
        interp = ZolAllocInterp();
    }
    void TearDown() override { ZolFreeInterp(interp); }

    // Parses the text as a list in a fresh value and returns its elements;
    // the value is released.
    Strings Parse(const std::string &text)
    {
        Zol_Obj *value = NewText(text);
        // The count has to go up before the release below, which would otherwise take it under 0.
        Zol_IncrRefCount(value);
        Strings result = ElementsOf(value);
        Zol_DecrRefCount(value);
        return result;
    }

    Zol_Interp *interp;
};

// ------------------------------------------------------------------------
// Reading list text.
// ------------------------------------------------------------------------

struct ParseCase {
    const char *text;
    Strings elements;
};

TEST_F(ListTest, ParsesBracedQuotedAndBareElements)
{
    const ParseCase cases[] = {
        {"{a b} \"x\\ny\" plain", {"a b", "x\ny", "plain"}},
        {"", {}},
        {" \t\n\v\f\r ", {}},
        {"  a  ", {"a"}},
        {"a\\ b c", {"a b", "c"}},
        {"{a {b c} d}", {"a {b c} d"}},
        // Inside braces a backslash sequence is one unit and stays as is.
        {"{a \\} b} c", {"a \\} b", "c"}},
        {"{\\n}", {"\\n"}},
        // Braces and quotes are ordinary inside bare words.
        {"a{b c\"d e}", {"a{b", "c\"d", "e}"}},
        {"\"a {b\" c", {"a {b", "c"}},
        {"{} \"\" x", {"", "", "x"}},
        // U+00A0 does not separate elements.
        {"a\xC2\xA0" "b", {"a\xC2\xA0" "b"}},
        {"\\x41\\u00e9\\101\\x4142", {"A\xC3\xA9" "AB"}},
        // Backslash-newline and its blanks are one unit: one space.
        {"a\\\n   b c", {"a b", "c"}},
        {"x\\", {"x\\"}},
        // \0 is U+0000, written C0 80.
        {"a\\0", {std::string("a\xC0\x80")}},
    };
    for (const ParseCase &c : cases) {
        EXPECT_EQ(c.elements, Parse(c.text)) << "text: " << c.text;
    }
}

TEST_F(ListTest, ParsingKeepsTheStringAndSizesFromWhiteSpace)
{
    Zol_Obj *value = NewText("a b  c");
    Zol_IncrRefCount(value);
    // The pointer itself is kept, not a copy of the text, so the later comparison shows that
    // parsing left the string in place instead of building an equal one.
    char *bytes = value->bytes;
    int count;
    ASSERT_EQ(ZOL_OK, Zol_ListObjLength(NULL, value, &count));
    // The double space separates just once, so there are 3 elements, yet it counts twice in the
    // size estimate: 3 white-space bytes give 4 slots.
    EXPECT_EQ(3, count);
    EXPECT_EQ(&zolListType, value->type);
    EXPECT_EQ(bytes, value->bytes);
    // One slot more than the white-space bytes.
    EXPECT_EQ(4, ZolListRecord(value)->capacity);
    // This field serves as the link to a containing list while a nested set walks down, so a
    // freshly parsed list must have it NULL.
    EXPECT_EQ(nullptr, value->internal.twoPtrValue.ptr2);
    Zol_DecrRefCount(value);
}

struct ErrorCase {
    const char *text;
    const char *message;
};

// The quoted remainder in a "followed by" message ends at white space or after 20 characters,
// whichever comes first. The long row has 25 letters after the brace and shows b to u; the last
// row stops at the tab. A backslash before a closing brace or quote keeps it from ending the
// element, so those rows count as unmatched.
const ErrorCase kErrorCases[] = {
    {"{a", "unmatched open brace in list"},
    {"x {a {b}", "unmatched open brace in list"},
    {"{a\\}", "unmatched open brace in list"},
    {"\"a", "unmatched open quote in list"},
    {"a \"b\\\"", "unmatched open quote in list"},
    {"{a}b", "list element in braces followed by \"b\" instead of space"},
    {"{a}xy z", "list element in braces followed by \"xy\" instead of space"},
    {"{a}bcdefghijklmnopqrstuvwxyz",
     "list element in braces followed by \"bcdefghijklmnopqrstu\" instead "
     "of space"},
    {"\"a\"b c", "list element in quotes followed by \"b\" instead of space"},
    {"x \"a\"{b}\tc",
     "list element in quotes followed by \"{b}\" instead of space"},
};

TEST_F(ListTest, ParseErrorsLeaveTheirMessageAndTheValueUnchanged)
{
    for (const ErrorCase &c : kErrorCases) {
        Zol_Obj *value = NewText(c.text);
        Zol_IncrRefCount(value);
        int count;
        // Clearing the result first keeps a message left by the previous row from passing for this
        // one.
        Zol_ResetResult(interp);
        EXPECT_EQ(ZOL_ERROR, Zol_ListObjLength(interp, value, &count));
        EXPECT_STREQ(c.message, Zol_GetStringResult(interp)) << c.text;
        // A failed parse must not leave a half-made list behind: the value stays untyped and its
        // text is intact.
        EXPECT_EQ(nullptr, value->type);
        EXPECT_EQ(std::string(c.text), StringOf(value));
        // Without an interpreter the error is only the result code.
        EXPECT_EQ(ZOL_ERROR, Zol_ListObjLength(NULL, value, &count));
        Zol_DecrRefCount(value);

        const char **array = nullptr;
        Zol_ResetResult(interp);
        // Splitting a plain C string must report the same message as converting a value. Nothing
        // is freed afterwards, since a failed split hands over no array.
        EXPECT_EQ(ZOL_ERROR, Zol_SplitList(interp, c.text, &count, &array));
        EXPECT_STREQ(c.message, Zol_GetStringResult(interp)) << c.text;
    }
}

TEST_F(ListTest, ElementReadingStopsAtTheGivenLength)
{
    // Buffers without a NUL at the end: sanitizer builds catch any read
    // past them.
    struct Case {
        std::string text;
        std::string element;
    } cases[] = {
        {"a\\x41", "aA"},
        {"{a}", "a"},
        {"ab\\", "ab\\"},
        {"\\u00e", "\x0E"},
        {"a\\\n  ", "a "},
        // A character after a backslash cut after two of its three bytes
        // is read byte by byte.
        {"\\\xE4\xB8", "\xC3\xA4\xB8"},
    };
    for (const Case &c : cases) {
        int length = static_cast<int>(c.text.size());
        std::unique_ptr<char[]> buffer(new char[length]);
        std::memcpy(buffer.get(), c.text.data(), length);
        const char *element, *next;
        int size, braced;
        ASSERT_EQ(ZOL_OK, ZolNextListElement(NULL, buffer.get(), length,
                                             &element, &next, &size,
                                             &braced));
        // Each text is a single element, so reading must consume the whole buffer and stop exactly
        // at its end.
        EXPECT_EQ(buffer.get() + length, next);
        ASSERT_LE(element + size, buffer.get() + length);
        // One byte more than the source is enough: these results are no longer than their source,
        // and the copy adds a NUL. The last row is the tight case, with 3 bytes in and 3 out.
        std::string out(size + 1, '@');
        // A braced element is taken literally, so its bytes are copied as they stand. Other
        // elements may still hold backslash sequences and have to go through the unescaping copy,
        // whose return value gives the length without the NUL.
        if (braced) {
            out.assign(element, size);
        } else {
            out.resize(ZolCopyAndUnescape(size, element, out.data()));
        }
        EXPECT_EQ(c.element, out) << c.text;
    }

    // A hex sequence cut by the length ends there.
    const char text[] = "a\\x41 b";
    const char *element, *next;
    int size, braced;
    // Length 3 covers the a, the backslash and the x, so no hex digit is left to read. The
    // sequence then stands for a plain x, and the result is "ax", 2 bytes long, although a 4 and a
    // 1 follow in memory.
    ASSERT_EQ(ZOL_OK, ZolNextListElement(NULL, text, 3, &element, &next,
                                         &size, &braced));
    EXPECT_EQ(3, size);
    char out[8];
    EXPECT_EQ(2, ZolCopyAndUnescape(size, element, out));
    EXPECT_STREQ("ax", out);
    // A sequence of many hex digits keeps the low byte of its value.
    EXPECT_EQ(1, ZolCopyAndUnescape(7, "\\x12341", out));
    // 0x12341 ends in the byte 0x41, which is A.
    EXPECT_STREQ("A", out);
}

// ------------------------------------------------------------------------
// Quoting.
// ------------------------------------------------------------------------

struct QuoteCase {
    const char *text;
    const char *quoted;
};

const QuoteCase kQuoteCases[] = {
    {"", "{}"},
    {"plain", "plain"},
    {"a b", "{a b}"},
    {"$x", "{$x}"},
    {"a;b", "{a;b}"},
    {"[x]", "{[x]}"},
    {"a\nb", "{a\nb}"},
    {"a\\nb", "{a\\nb}"},
    {"{a}", "{{a}}"},
    {"\"", "{\"}"},
    {"{", "\\{"},
    {"}", "\\}"},
    {"a{b", "a\\{b"},
    {"a}b{", "a\\}b\\{"},
    {"{ab", "\\{ab"},
    {"x{ y", "x\\{\\ y"},
    {"a\\", "a\\\\"},
    {"a\\\nb", "a\\\\\\nb"},
    {"a b\\", "a\\ b\\\\"},
    {"a\tb}", "a\\tb\\}"},
    {"a]", "a\\]"},
    {"a\"b", "a\\\"b"},
    {"#a", "#a"},
    {"a\\}b", "{a\\}b}"},
};

// Quoting takes two steps: the analysis returns a size bound and flags, and the writer needs those
// same flags for the same text.
TEST(ListQuoting, ElementsAreWrittenInTheFormTheyNeed)
{
    for (const QuoteCase &c : kQuoteCases) {
        int flags;
        int bound = Zol_AnalyzeElement(c.text, &flags);
        // The bound allows two bytes for each source byte plus a pair of braces. The empty text
        // uses it up entirely: 2 * 0 + 2 = 2, and it is written as {}.
        EXPECT_EQ(2 * static_cast<int>(std::strlen(c.text)) + 2, bound);
        // The bound leaves out the closing NUL, hence the extra byte.
        std::vector<char> out(bound + 1, '@');
        int written = Zol_QuoteElement(c.text, out.data(), flags);
        EXPECT_STREQ(c.quoted, out.data()) << "text: " << c.text;
        EXPECT_EQ(static_cast<int>(std::strlen(c.quoted)), written);
    }
}

// Flags of 0 mean the text can be written bare, and 2 goes with braces. 5 and 7 go with
// backslashes: 5 for text that braces cannot hold, and 7 when the bits of both 2 and 5 are set, as
// for a backslash-newline followed by a space. A NULL text counts as empty and gives 2.
TEST(ListQuoting, AnalysisFlags)
{
    struct Case {
        const char *text;
        int flags;
    } cases[] = {
        {"", 2},       {"abc", 0},   {"{x}", 2},  {"\"x", 2},
        {"a b", 2},    {"a\\n", 2},  {"}{", 5},   {"a\\", 5},
        {"a\\\n b", 7}, {"{", 5},    {"a}", 5},   {NULL, 2},
    };
    for (const auto &c : cases) {
        // Starting at -1, which no row expects, exposes a call that does not store the flags.
        int flags = -1;
        Zol_AnalyzeElement(c.text, &flags);
        EXPECT_EQ(c.flags, flags) << (c.text != NULL ? c.text : "(null)");
    }
    // A length cuts the text: the backslash is then the last byte.
    int flags;
    // The whole text gives 2 in the table above. Its first two bytes give 5, because a closing
    // brace after that backslash would be taken as escaped.
    Zol_AnalyzeElementBytes("a\\n", 2, &flags);
    EXPECT_EQ(5, flags);
}

// Whatever form quoting picks, parsing the written text must give back the same bytes. The texts
// go through single-element lists, one long list, and then the functions that work on arrays of C
// strings.
TEST_F(ListTest, QuotedElementsReadBackUnchanged)
{
    Strings texts;
    for (const QuoteCase &c : kQuoteCases) {
        texts.push_back(c.text);
        // Each element alone and in company.
        Zol_Obj *one = HeldList({c.text});
        // The text is copied into a new untyped value so that it really is parsed; reading the
        // first list again would just return the elements it already holds.
        Zol_Obj *reread = NewText(StringOf(one));
        Zol_IncrRefCount(reread);
        EXPECT_EQ(Strings{c.text}, ElementsOf(reread)) << c.text;
        Zol_DecrRefCount(reread);
        Zol_DecrRefCount(one);
    }
    texts.push_back("a\\");
    texts.push_back("\\");
    texts.push_back("}}{{");
    // These are bytes that are not well-formed UTF-8, and they must pass through unchanged. None
    // of the texts holds a real zero byte, so they can also be passed as C strings below.
    texts.push_back("\xC0\x80\xE9");
    Zol_Obj *list = HeldList(texts);
    std::string text = StringOf(list);
    EXPECT_EQ(texts, Parse(text));

    // The string-array forms agree with the value forms.
    std::vector<const char *> pointers;
    // The pointers refer to the strings inside the vector, which must not grow from here on, or
    // they could be left dangling.
    for (const std::string &t : texts) {
        pointers.push_back(t.c_str());
    }
    char *joined = Zol_JoinAsList(static_cast<int>(pointers.size()),
                                  pointers.data());
    EXPECT_EQ(text, joined);
    int count;
    const char **array;
    ASSERT_EQ(ZOL_OK, Zol_SplitList(NULL, joined, &count, &array));
    ASSERT_EQ(static_cast<int>(texts.size()), count);
    for (int i = 0; i < count; i++) {
        EXPECT_EQ(texts[i], array[i]);
    }
    // The array ends with a NULL pointer after its last element, which the count does not include.
    EXPECT_EQ(nullptr, array[count]);
    // One call releases the split result; the element strings are not freed one by one.
    Zol_FreeMemory(array);
    Zol_FreeMemory(joined);
    Zol_DecrRefCount(list);
}

TEST(ListQuoting, JoiningFewOrNoStrings)
{
    const char *strings[] = {"a b", "", "c"};
    char *joined = Zol_JoinAsList(3, strings);
    EXPECT_STREQ("{a b} {} c", joined);
    Zol_FreeMemory(joined);
    // With a count of 0 the array may be NULL, and the result is still an allocated empty string
    // that the caller must free.
    joined = Zol_JoinAsList(0, NULL);
    EXPECT_STREQ("", joined);
    Zol_FreeMemory(joined);

    int count = -1;
    const char **array;
    // Text of white space alone is a valid empty list. The call still allocates an array, holding
    // just the closing NULL, so it has to be freed as well.
    ASSERT_EQ(ZOL_OK, Zol_SplitList(NULL, " \t ", &count, &array));
    EXPECT_EQ(0, count);
    EXPECT_EQ(nullptr, array[0]);
    Zol_FreeMemory(array);
}

// ------------------------------------------------------------------------
// The "list" type.
// ------------------------------------------------------------------------

TEST_F(ListTest, NewListsHoldTheirElementsWithoutAString)
{
    Zol_Obj *a = NewText("a");
    Zol_Obj *b = NewText("b c");
    Zol_Obj *values[] = {a, b};
    Zol_Obj *list = Zol_NewListObj(2, values);
    Zol_IncrRefCount(list);
    // A list made from elements has no string until someone asks for it; the StringOf call below
    // builds it.
    EXPECT_EQ(nullptr, list->bytes);
    EXPECT_EQ(2, ZolListRecord(list)->capacity);
    EXPECT_EQ(1, a->refCount);
    EXPECT_EQ("a {b c}", StringOf(list));

    // Copies share the elements.
    Zol_Obj *copy = Zol_CopyObj(list);
    Zol_IncrRefCount(copy);
    EXPECT_EQ(&zolListType, copy->type);
    // The copy has its own element array pointing to the same values, so each element gains one
    // count, which goes away again when the copy is released.
    EXPECT_EQ(2, a->refCount);
    EXPECT_EQ(ZolListRecord(list)->capacity, ZolListRecord(copy)->capacity);
    Zol_DecrRefCount(copy);
    EXPECT_EQ(1, a->refCount);

    Zol_Obj *element;
    ASSERT_EQ(ZOL_OK, Zol_ListObjIndex(NULL, list, 1, &element));
    // The index call hands out the very value stored in the list, without a count for the caller,
    // so the pointer is good only while something else holds the value.
    EXPECT_EQ(b, element);
    // An index outside the list, on either side, is no error here: the call succeeds and gives
    // NULL. Setting an element is stricter and fails for such an index.
    ASSERT_EQ(ZOL_OK, Zol_ListObjIndex(NULL, list, 2, &element));
    EXPECT_EQ(nullptr, element);
    ASSERT_EQ(ZOL_OK, Zol_ListObjIndex(NULL, list, -1, &element));
    EXPECT_EQ(nullptr, element);
    Zol_DecrRefCount(list);

    // No elements means no list record at all: the result is an untyped value that uses the common
    // empty string.
    Zol_Obj *empty = Zol_NewListObj(0, NULL);
    EXPECT_EQ(nullptr, empty->type);
    EXPECT_EQ(zolEmptyString, empty->bytes);
    // Counting the value once and releasing it is how a value with count 0 gets freed.
    Zol_IncrRefCount(empty);
    Zol_DecrRefCount(empty);
}

TEST_F(ListTest, SetListObjCanReuseItsOwnElements)
{
    Zol_Obj *list = HeldList({"x", "y"});
    Zol_Obj **items;
    int count;
    ASSERT_EQ(ZOL_OK, Zol_ListObjGetElements(NULL, list, &count, &items));
    // Each element is held only by the list it replaces.
    Zol_Obj *swapped[] = {items[1], items[0], items[1]};
    // The new elements must be counted before the old list lets go of them, or x and y would be
    // freed while still being put back. Afterwards y fills two slots.
    Zol_SetListObj(list, 3, swapped);
    EXPECT_EQ((Strings{"y", "x", "y"}), ElementsOf(list));
    EXPECT_EQ(nullptr, list->bytes);

    // Setting no elements turns the value back into an untyped one with an empty string, just as
    // creating an empty list does.
    Zol_SetListObj(list, 0, NULL);
    EXPECT_EQ(nullptr, list->type);
    EXPECT_EQ("", StringOf(list));
    Zol_DecrRefCount(list);
}

TEST_F(ListTest, AppendingDoublesTheSlots)
{
    Zol_Obj *list = HeldList({"a", "b", "c"});
    EXPECT_EQ(3, ZolListRecord(list)->capacity);
    // This builds the string, so that the check for a NULL bytes field below shows that appending
    // dropped it.
    StringOf(list);
    Zol_Obj *d = NewText("d");
    ASSERT_EQ(ZOL_OK, Zol_ListObjAppendElement(NULL, list, d));
    // The 3 slots were full and 4 are needed, so the new array has 2 * 4 = 8.
    EXPECT_EQ(8, ZolListRecord(list)->capacity);
    EXPECT_EQ(nullptr, list->bytes);
    EXPECT_EQ(1, d->refCount);
    // Four more appends bring the list to 8 elements, exactly filling the 8 slots without another
    // growth. The same value may sit in many slots, with one count for each: 5 in all.
    for (int i = 0; i < 4; i++) {
        ASSERT_EQ(ZOL_OK, Zol_ListObjAppendElement(NULL, list, d));
    }
    EXPECT_EQ(8, ZolListRecord(list)->capacity);
    EXPECT_EQ(5, d->refCount);
    EXPECT_EQ("a b c d d d d d", StringOf(list));

    // An untyped value is parsed first; a bad one is not changed.
    Zol_Obj *bad = NewText("{x");
    Zol_IncrRefCount(bad);
    // The append has to fail in the conversion, before anything is added. The error goes to the
    // interpreter and the value keeps its text.
    EXPECT_EQ(ZOL_ERROR, Zol_ListObjAppendElement(interp, bad, d));
    EXPECT_STREQ("unmatched open brace in list", Zol_GetStringResult(interp));
    EXPECT_EQ("{x", StringOf(bad));
    Zol_DecrRefCount(bad);

    // Appending a list to itself doubles it.
    ASSERT_EQ(ZOL_OK, Zol_ListObjAppendList(NULL, list, list));
    int count;
    Zol_ListObjLength(NULL, list, &count);
    // The source is the list being grown, so its 8 elements must be added once and not followed as
    // the list gets longer.
    EXPECT_EQ(16, count);
    Zol_DecrRefCount(list);
}

TEST_F(ListTest, ReplaceClampsAndMovesElements)
{
    // Positions are clamped instead of refused. With 4 elements, a first of 99 becomes 4 and
    // appends, -5 becomes 0, a delete count of 99 from position 2 removes the 2 that remain, and
    // -1 removes none. The other rows move the tail left, move it right, and empty the list.
    struct Case {
        int first, deleteCount;
        Strings inserted, result;
    } cases[] = {
        {99, 0, {"x", "y"}, {"a", "b", "c", "d", "x", "y"}},
        {-5, 1, {"x"}, {"x", "b", "c", "d"}},
        {2, 99, {}, {"a", "b"}},
        {1, -1, {"x"}, {"a", "x", "b", "c", "d"}},
        {1, 2, {"x"}, {"a", "x", "d"}},
        {1, 1, {"x", "y", "z"}, {"a", "x", "y", "z", "c", "d"}},
        {0, 4, {}, {}},
    };
    for (const Case &c : cases) {
        // Start with room to spare, so that growing happens in place.
        Zol_Obj *list = NewText("a b c d      ");
        Zol_IncrRefCount(list);
        std::vector<Zol_Obj *> values;
        for (const std::string &s : c.inserted) {
            values.push_back(NewText(s));
        }
        ASSERT_EQ(ZOL_OK,
                  Zol_ListObjReplace(NULL, list, c.first, c.deleteCount,
                                     static_cast<int>(values.size()),
                                     values.data()));
        EXPECT_EQ(c.result, ElementsOf(list)) << c.first << " " << c.deleteCount;
        // The text has 9 white-space bytes, 3 between the elements and 6 after them, which gives
        // 10 slots. The longest result has 6 elements, so the array is not replaced, and it does
        // not shrink when the list is emptied.
        EXPECT_EQ(10, ZolListRecord(list)->capacity);
        for (Zol_Obj *v : values) {
            EXPECT_EQ(1, v->refCount);
        }
        Zol_DecrRefCount(list);
    }

    // Past the capacity a new array of twice the new count is made.
    Zol_Obj *list = HeldList({"a", "b"});
    Zol_Obj *x = NewText("x");
    Zol_Obj *values[] = {x, x, x};
    // The list has 2 slots, and 2 + 3 = 5 elements are needed, so the new array gets 10. Since x
    // goes in three times, it ends with 3 counts.
    ASSERT_EQ(ZOL_OK, Zol_ListObjReplace(NULL, list, 1, 0, 3, values));
    EXPECT_EQ((Strings{"a", "x", "x", "x", "b"}), ElementsOf(list));
    EXPECT_EQ(10, ZolListRecord(list)->capacity);
    EXPECT_EQ(3, x->refCount);

    // Deleting an element and inserting it again keeps it alive.
    Zol_Obj **items;
    int count;
    Zol_ListObjGetElements(NULL, list, &count, &items);
    Zol_Obj *first = items[0];
    // Only the list holds this element. It must gain its new count before the deletion drops the
    // old one, or it would be freed in between.
    ASSERT_EQ(ZOL_OK, Zol_ListObjReplace(NULL, list, 0, 1, 1, &first));
    EXPECT_EQ("a x x x b", StringOf(list));
    Zol_DecrRefCount(list);
}

TEST_F(ListTest, SetElementKeepsTheStringAndChecksTheIndex)
{
    Zol_Obj *list = NewText("a b c");
    Zol_IncrRefCount(list);
    Zol_Obj *x = NewText("x");
    Zol_IncrRefCount(x);
    ASSERT_EQ(ZOL_OK, Zol_ListObjSetElement(interp, list, 1, x));
    // Setting an element leaves the old string in place, so the text still reads as before the
    // change. It catches up only after the string is dropped, which is the caller's duty.
    EXPECT_EQ("a b c", StringOf(list));  // the callers drop it
    Zol_DropObjString(list);
    EXPECT_EQ("a x c", StringOf(list));
    // One count belongs to the test and one to the list; the setter added the second.
    EXPECT_EQ(2, x->refCount);

    // With 3 elements the valid indexes are 0 to 2, so these are the nearest ones outside on
    // either side.
    for (int index : {-1, 3}) {
        Zol_ResetResult(interp);
        EXPECT_EQ(ZOL_ERROR, Zol_ListObjSetElement(interp, list, index, x));
        EXPECT_EQ("list index out of range",
                  StringOf(Zol_GetObjResult(interp)));
    }
    EXPECT_EQ(ZOL_ERROR, Zol_ListObjSetElement(NULL, list, 5, x));
    Zol_DecrRefCount(list);
    EXPECT_EQ(1, x->refCount);
    Zol_DecrRefCount(x);
}

TEST_F(ListTest, StringsOfManyElementsAndNestedLists)
{
    // More elements than the flags kept on the stack.
    Strings texts;
    for (int i = 0; i < 45; i++) {
        // The texts take turns between one that needs braces for being empty, one that needs them
        // for its space, and one that needs a backslash. Flags mixed up between neighbours would
        // therefore show in the result.
        texts.push_back(i % 3 == 0 ? "" : i % 3 == 1 ? "a b" : "{");
    }
    Zol_Obj *list = HeldList(texts);
    EXPECT_EQ(texts, Parse(StringOf(list)));

    Zol_Obj *outer = HeldList({"z"});
    ASSERT_EQ(ZOL_OK, Zol_ListObjAppendElement(NULL, outer, list));
    Zol_Obj *empty = Zol_NewListObj(0, NULL);
    ASSERT_EQ(ZOL_OK, Zol_ListObjAppendElement(NULL, outer, empty));
    // The inner text holds many backslashed braces. They do not count as braces, so the text can
    // still be wrapped in a pair of them. The empty list is written as {}.
    EXPECT_EQ("z {" + StringOf(list) + "} {}", StringOf(outer));
    Zol_DecrRefCount(list);
    Zol_DecrRefCount(outer);
}

TEST_F(ListTest, TypeNamesAreAppendedAsElements)
{
    // The type is registered by address and not removed again, so it needs static storage to stay
    // valid after the test ends.
    static const Zol_ObjType testType = {"listTestType", NULL, NULL, NULL,
                                         NULL};
    Zol_RegisterObjType(&testType);
    Zol_RegisterObjType(&zolListType);
    Zol_Obj *names = Zol_NewObj();
    Zol_IncrRefCount(names);
    ASSERT_EQ(ZOL_OK, Zol_AppendObjTypeNames(interp, names));
    Strings found = ElementsOf(names);
    // Other types may be registered too, so the test looks for its names without expecting a count
    // or an order.
    EXPECT_NE(found.end(), std::find(found.begin(), found.end(), "list"));
    EXPECT_NE(found.end(),
              std::find(found.begin(), found.end(), "listTestType"));
    Zol_DecrRefCount(names);

    Zol_Obj *bad = NewText("{");
    Zol_IncrRefCount(bad);
    EXPECT_EQ(ZOL_ERROR, Zol_AppendObjTypeNames(interp, bad));
    Zol_DecrRefCount(bad);
}

// ------------------------------------------------------------------------
// Nested element setting.
// ------------------------------------------------------------------------

class LsetTest : public ListTest {
protected:
    // Runs the one-argument form; returns the result's string or "ERROR: "
    // and the message.  The result is released.
    std::string Lset(Zol_Obj *list, const char *indexArg, const char *value)
    {
        Zol_Obj *index = NewText(indexArg);
        Zol_Obj *newValue = NewText(value);
        // Both arguments are held for the length of the call, as the result may be the new value
        // itself, and they are released only after the result's text has been copied.
        Zol_IncrRefCount(index);
        Zol_IncrRefCount(newValue);
        Zol_ResetResult(interp);
        // A result comes with a count for the caller, even when it is the same list that was
        // passed in. On failure the result is NULL, and there is nothing to release.
        Zol_Obj *result = ZolDoLsetList(interp, list, index, newValue);
        std::string text;
        if (result == NULL) {
            text = "ERROR: " + StringOf(Zol_GetObjResult(interp));
        } else {
            text = StringOf(result);
            Zol_DecrRefCount(result);
        }
        Zol_DecrRefCount(index);
        Zol_DecrRefCount(newValue);
        return text;
    }

    // 1 when no list in the tree under `list` keeps a container link.
    static bool NoLinks(Zol_Obj *list)
    {
        // Values of other types end the descent. They are not converted, so the check does not
        // alter what it looks at.
        if (list->type != &zolListType) {
            return true;
        }
        // The nested set uses this field for its way back from a sublist to the list around it. A
        // link left behind would point to a container that may later be gone.
        if (list->internal.twoPtrValue.ptr2 != NULL) {
            return false;
        }
        ListInternal *record = ZolListRecord(list);
        for (int i = 0; i < record->count; i++) {
            if (!NoLinks(record->items[i])) {
                return false;
            }
        }
        return true;
    }
};

TEST_F(LsetTest, SetsNestedElementsByIndexList)
{
    struct Case {
        // Each index picks an element of the list found by the one before. In "a {b {c d}} e", 1
        // gives "b {c d}", end gives "c d" and 0 gives c. A plain word is also a list of one
        // element, so further zeros after b still work, but a 1 is out of range. No index at all
        // replaces the whole value. An index argument that is not a well-formed list is tried as a
        // single index, which explains the message for "{1 0".
        const char *list, *index, *value, *result;
    } cases[] = {
        {"a b c", "1", "x", "a x c"},
        {"a b c", "end", "x", "a b x"},
        {"a b c", "end-2", "x", "x b c"},
        {"a b c", "0x1", "x", "a x c"},
        {"a b c", "{end-1}", "x", "a x c"},
        {"a {b c} d", "1 0", "x", "a {x c} d"},
        {"a {b {c d}} e", "1 end 0", "x y", "a {b {{x y} d}} e"},
        {"a {b c} d", "", "new", "new"},
        {"a {b c} d", " ", "new", "new"},
        // One empty index, not none.
        {"a {b c} d", "{}", "new",
         "ERROR: bad index \"\": must be integer or end?-integer?"},
        {"a b c", "3", "x", "ERROR: list index out of range"},
        {"a b c", "-1", "x", "ERROR: list index out of range"},
        {"a {b c} d", "1 2", "x", "ERROR: list index out of range"},
        {"a {b c} d", "1 foo", "x",
         "ERROR: bad index \"foo\": must be integer or end?-integer?"},
        {"a {b c} d", "{1 0", "x",
         "ERROR: bad index \"{1 0\": must be integer or end?-integer?"},
        {"a {b c d", "1 0", "x", "ERROR: unmatched open brace in list"},
        {"a {{b} c} d", "1 0 0 0", "x", "a {x c} d"},
        {"a {{b} c} d", "1 0 0 1", "x", "ERROR: list index out of range"},
    };
    for (const auto &c : cases) {
        Zol_Obj *list = NewText(c.list);
        Zol_IncrRefCount(list);
        EXPECT_EQ(c.result, Lset(list, c.index, c.value))
            << c.list << " / " << c.index;
        // This also covers the rows that fail partway down.
        EXPECT_TRUE(NoLinks(list)) << c.list << " / " << c.index;
        Zol_DecrRefCount(list);
    }
}

TEST_F(LsetTest, UnsharedListsChangeInPlace)
{
    Zol_Obj *list = NewText("a {b c} d");
    Zol_IncrRefCount(list);
    Zol_Obj *index = NewText("1 1");
    Zol_Obj *value = NewText("x");
    Zol_IncrRefCount(index);
    Zol_IncrRefCount(value);
    Zol_Obj *result = ZolDoLsetList(interp, list, index, value);
    // The test is the only holder, so the list itself is changed and returned. Its count of 2 is
    // the test's own plus the one that came with the result.
    ASSERT_EQ(list, result);
    EXPECT_EQ(2, list->refCount);
    EXPECT_EQ(nullptr, list->bytes);
    EXPECT_EQ("a {b x} d", StringOf(list));
    EXPECT_TRUE(NoLinks(list));
    Zol_DecrRefCount(result);

    // Several index values, the flat form.
    Zol_Obj *indices[] = {NewText("end"), NewText("0")};
    for (Zol_Obj *i : indices) {
        Zol_IncrRefCount(i);
    }
    // The first index picks d, and 0 then picks the only element of d read as a list. That makes d
    // a one-element list holding the value, and its text is just x.
    result = ZolDoLsetFlat(interp, list, 2, indices, value);
    ASSERT_EQ(list, result);
    EXPECT_EQ("a {b x} x", StringOf(list));
    Zol_DecrRefCount(result);
    // Without indexes there is nothing to walk: the value itself comes back with one more count,
    // and the list is left alone.
    result = ZolDoLsetFlat(interp, list, 0, indices, value);
    EXPECT_EQ(value, result);
    // The four counts are the test's own, the slot in the sublist {b x}, the slot in the
    // one-element list at the end, and the result just returned.
    EXPECT_EQ(4, value->refCount);
    Zol_DecrRefCount(result);
    for (Zol_Obj *i : indices) {
        Zol_DecrRefCount(i);
    }
    Zol_DecrRefCount(index);
    Zol_DecrRefCount(value);
    Zol_DecrRefCount(list);
}

TEST_F(LsetTest, SharedListsAndSublistsAreCopiedOnWrite)
{
    Zol_Obj *list = NewText("a {b {c d}} e");
    Zol_IncrRefCount(list);
    Zol_Obj *inner;
    Zol_ListObjIndex(NULL, list, 1, &inner);
    Zol_IncrRefCount(inner);  // a second holder of the sublist
    char *innerBytes = Zol_GetObjString(inner);
    EXPECT_EQ("a {b x} e", Lset(list, "1 1", "x"));
    // The top list is unshared and changed in place; the shared sublist
    // was copied and keeps its elements and string.
    EXPECT_EQ("a {b x} e", StringOf(list));
    // Comparing pointers shows that the string was neither dropped nor rebuilt.
    EXPECT_EQ(innerBytes, inner->bytes);
    EXPECT_EQ((Strings{"b", "c d"}), ElementsOf(inner));
    // The copy took this sublist's slot in the top list, so only the test's count is left.
    EXPECT_EQ(1, inner->refCount);
    Zol_DecrRefCount(inner);

    // A shared list is copied whole: the original keeps its elements and
    // string, whether the set succeeds or fails.
    Zol_IncrRefCount(list);
    char *bytes = Zol_GetObjString(list);
    Zol_Obj *sub;
    // No count is taken here, so the pointer stays good only because the original list must keep
    // this sublist through both calls below.
    Zol_ListObjIndex(NULL, list, 1, &sub);
    EXPECT_EQ("a {b y} e", Lset(list, "1 1", "y"));
    EXPECT_EQ("ERROR: list index out of range", Lset(list, "1 5", "y"));
    EXPECT_EQ(bytes, list->bytes);
    EXPECT_EQ("a {b x} e", StringOf(list));
    EXPECT_EQ((Strings{"b", "x"}), ElementsOf(sub));
    // During each call the copied top list also held this sublist. A count of 1 shows that both
    // copies were released, including the one from the failed call.
    EXPECT_EQ(1, sub->refCount);
    EXPECT_TRUE(NoLinks(list));
    Zol_DecrRefCount(list);
    Zol_DecrRefCount(list);
}

TEST_F(LsetTest, FailureClearsTheLinksOnThePath)
{
    // The walk goes down three levels and then fails on a bad index: no
    // list on the path keeps a link to its container.
    Zol_Obj *list = NewText("a {b {c d}} e");
    Zol_IncrRefCount(list);
    Zol_Obj *index = NewText("1 1 7");
    Zol_IncrRefCount(index);
    Zol_Obj *value = NewText("x");
    Zol_IncrRefCount(value);
    // The first two indexes lead to "b {c d}" and then "c d"; that innermost list has 2 elements,
    // so 7 is out of range.
    EXPECT_EQ(nullptr, ZolDoLsetList(interp, list, index, value));
    EXPECT_EQ("list index out of range", StringOf(Zol_GetObjResult(interp)));
    EXPECT_TRUE(NoLinks(list));
    // The list is whole and still works as one.
    EXPECT_EQ("a {b {c d}} e", StringOf(list));
    // The string was built again just above, so this also shows that a later set drops it at each
    // level and gives the new text.
    EXPECT_EQ("a {b {c x}} e", Lset(list, "1 1 1", "x"));
    Zol_DecrRefCount(index);
    Zol_DecrRefCount(value);
    Zol_DecrRefCount(list);
}

TEST_F(LsetTest, ListUsedAsItsOwnIndexList)
{
    Zol_Obj *list = NewText("1 0");
    Zol_IncrRefCount(list);
    Zol_Obj *value = NewText("x");
    Zol_IncrRefCount(value);
    // The same value is both the list to change and the list of indexes. Index 1 picks the element
    // 0, and index 0 picks the only element inside that, so the result is "1 x". The indexes must
    // stay readable while the list they come from is being changed.
    Zol_Obj *result = ZolDoLsetList(interp, list, list, value);
    ASSERT_EQ(list, result);
    EXPECT_EQ("1 x", StringOf(list));
    EXPECT_TRUE(NoLinks(list));
    Zol_DecrRefCount(result);
    Zol_DecrRefCount(value);
    Zol_DecrRefCount(list);
}

// ------------------------------------------------------------------------
// Fatal errors.
// ------------------------------------------------------------------------

TEST(ListDeathTest, SharedListsAreNeverChangedInPlace)
{
    // In this style the test binary is started afresh for each death check, instead of going on
    // from a plain fork, which is more reliable when threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ZolInitSubsystems();
    Zol_Obj *list = HeldList({"a", "b"});
    // The second count makes the list shared, which is what the five calls below must refuse. They
    // run in child processes, so the list here stays as it was.
    Zol_IncrRefCount(list);
    Zol_Obj *x = NewText("x");
    Zol_IncrRefCount(x);
    EXPECT_DEATH(Zol_SetListObj(list, 1, &x),
                 "Zol_SetListObj called with shared object");
    EXPECT_DEATH(Zol_ListObjAppendElement(NULL, list, x),
                 "Zol_ListObjAppendElement called with shared object");
    EXPECT_DEATH(Zol_ListObjAppendList(NULL, list, list),
                 "Zol_ListObjAppendList called with shared object");
    EXPECT_DEATH(Zol_ListObjReplace(NULL, list, 0, 1, 0, NULL),
                 "Zol_ListObjReplace called with shared object");
    EXPECT_DEATH(Zol_ListObjSetElement(NULL, list, 0, x),
                 "Zol_ListObjSetElement called with shared object");
    Zol_DecrRefCount(list);
    Zol_DecrRefCount(list);
    Zol_DecrRefCount(x);
}

}  // namespace
