// Indexes relative to the end: every accepted form, the error messages
// with the octal hint, and the "end-offset" type's cache and string form.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/endindex.h"
#include "core/interp.h"
#include "core/number.h"
#include "core/obj.h"
#include "io/init.h"

namespace {

// Returns a value that holds just a string, with one reference already taken for the caller. Each
// use therefore has to be matched by one Zol_DecrRefCount, as the loops below do at the end of
// every round.
Zol_Obj *NewText(const std::string &text)
{
    Zol_Obj *value = Zol_NewObj();
    // The buffer has one byte more than the text for the terminating NUL, which memcpy copies
    // along, while length leaves it out. For "end" that is four bytes and a length of 3.
    value->bytes = static_cast<char *>(Zol_AllocMemory(text.size() + 1));
    std::memcpy(value->bytes, text.c_str(), text.size() + 1);
    value->length = static_cast<int>(text.size());
    Zol_IncrRefCount(value);
    return value;
}

class EndIndexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SetUp runs once per test, so this call is repeated within one process and has to
        // tolerate that.
        ZolInitSubsystems();
        interp = ZolAllocInterp();
    }
    void TearDown() override { ZolFreeInterp(interp); }
    std::string Result() { return Zol_GetStringResult(interp); }
    Zol_Interp *interp;
};

TEST_F(EndIndexTest, AcceptedForms)
{
    // The expected index is the end value 9 plus the signed offset, and it is not clamped. "end-2"
    // gives 7, "end-0x10" is 9 - 16 = -7, "end-010" reads octal 8 and gives 1, and "end--1" goes
    // past the end to 10. A plain "4294967295" wraps to -1 in 32 bits.
    struct {
        const char *text;
        int index;
    } cases[] = {
        {"end", 9}, {"e", 9}, {"en", 9}, {"end-2", 7}, {"end-0x10", -7},
        {"end-010", 1}, {"end-0", 9}, {"end--1", 10}, {"0x10", 16},
        {" 2 ", 2}, {"010", 8}, {"-1", -1}, {"4294967295", -1},
    };
    for (const auto &c : cases) {
        Zol_Obj *value = NewText(c.text);
        // No case expects this number, so an index that was not written cannot pass.
        int index = 12345;
        EXPECT_EQ(ZOL_OK, ZolGetEndRelativeIndex(interp, value, 9, &index))
            << c.text;
        EXPECT_EQ(c.index, index) << c.text;
        // Read again from the cached form.
        index = 12345;
        EXPECT_EQ(ZOL_OK, ZolGetEndRelativeIndex(NULL, value, 9, &index));
        EXPECT_EQ(c.index, index) << c.text;
        Zol_DecrRefCount(value);
    }
    EXPECT_EQ("", Result());
}

TEST_F(EndIndexTest, Errors)
{
    // Both tails start after the quoted index, so a case adds just the opening words and its own
    // text. The octal hint follows when a leading zero comes before a digit 8 or 9, also behind a
    // sign or blanks as in " -019 ".
    const std::string must = "\": must be integer or end?-integer?";
    const std::string octal = " (looks like invalid octal number)";
    struct {
        const char *text;
        std::string message;
    } cases[] = {
        {"end+1", "bad index \"end+1" + must},
        {"last", "bad index \"last" + must},
        {"en-1", "bad index \"en-1" + must},
        {"END", "bad index \"END" + must},
        {"end-", "bad index \"end-" + must},
        {"end-x", "bad index \"end-x" + must},
        {"", "bad index \"" + must},
        {"end-08", "bad index \"end-08" + must + octal},
        {"09", "bad index \"09" + must + octal},
        {" -019 ", "bad index \" -019 " + must + octal},
    };
    for (const auto &c : cases) {
        Zol_Obj *value = NewText(c.text);
        int index = 77;
        EXPECT_EQ(ZOL_ERROR, ZolGetEndRelativeIndex(interp, value, 9, &index));
        // A failed call leaves the caller's index untouched.
        EXPECT_EQ(77, index);
        EXPECT_EQ(c.message, Result()) << c.text;
        EXPECT_EQ(ZOL_ERROR, ZolGetEndRelativeIndex(NULL, value, 9, &index));
        Zol_DecrRefCount(value);
        // Needed because the message is appended: without the reset the next case would find this
        // one's text in front of its own.
        Zol_ResetResult(interp);
    }
    // The message is appended to what the result holds.
    Zol_AppendResult(interp, "so far; ", static_cast<char *>(NULL));
    Zol_Obj *value = NewText("x");
    int index;
    EXPECT_EQ(ZOL_ERROR, ZolGetEndRelativeIndex(interp, value, 9, &index));
    EXPECT_EQ("so far; bad index \"x" + must, Result());
    Zol_DecrRefCount(value);
}

TEST_F(EndIndexTest, ConvertingToEndOffsetAlone)
{
    // Here plain integers are not offered as an alternative, hence the shorter message. "end-x"
    // fails in the integer part, whose message quotes "-x" with its minus sign.
    struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"x", "bad index \"x\": must be end?-integer?"},
        {"en-1", "bad index \"en-1\": must be end?-integer?"},
        {"endx", "bad index \"endx\": must be integer or end?-integer?"},
        {"end-x", "expected integer but got \"-x\""},
    };
    for (const auto &c : cases) {
        Zol_Obj *value = NewText(c.text);
        EXPECT_EQ(ZOL_ERROR,
                  Zol_ConvertObjToType(interp, value, &zolEndOffsetType));
        EXPECT_EQ(c.message, Result()) << c.text;
        // A failed conversion must leave the value untyped, still usable as the plain string it
        // was.
        EXPECT_EQ(nullptr, value->type);
        Zol_DecrRefCount(value);
        Zol_ResetResult(interp);
    }
}

TEST_F(EndIndexTest, StringFormAndCache)
{
    // The stored offset is signed: "end-3" holds -3 and "end--4" holds 4. The regenerated form
    // writes "end-" and the negated offset, or a bare "end" for 0. INT32_MIN has no positive
    // counterpart in 32 bits, so it comes out as "end--2147483648" and still reads back as
    // INT32_MIN.
    struct {
        const char *text;
        int offset;
        const char *regenerated;
    } cases[] = {
        {"e", 0, "end"}, {"end-3", -3, "end-3"}, {"end-0x10", -16, "end-16"},
        {"end--4", 4, "end--4"}, {"end-2147483648", INT32_MIN, "end--2147483648"},
    };
    for (const auto &c : cases) {
        Zol_Obj *value = NewText(c.text);
        ASSERT_EQ(ZOL_OK, Zol_ConvertObjToType(NULL, value, &zolEndOffsetType));
        EXPECT_EQ(c.offset, value->internal.longValue);
        EXPECT_STREQ(c.text, value->bytes);  // the string stays
        // Without its string the value has to rebuild one from the offset, which loses the
        // original spelling: "end-0x10" returns as "end-16".
        Zol_DropObjString(value);
        EXPECT_STREQ(c.regenerated, Zol_GetObjString(value));
        // The regenerated string reads back as the same offset.
        Zol_Obj *again = NewText(c.regenerated);
        ASSERT_EQ(ZOL_OK, Zol_ConvertObjToType(NULL, again, &zolEndOffsetType));
        EXPECT_EQ(c.offset, again->internal.longValue);
        Zol_DecrRefCount(again);
        Zol_DecrRefCount(value);
    }
    // An int is read as it is, without a string.
    Zol_Obj *value = Zol_NewIntObj(4);
    Zol_IncrRefCount(value);
    int index;
    EXPECT_EQ(ZOL_OK, ZolGetEndRelativeIndex(interp, value, 9, &index));
    EXPECT_EQ(4, index);
    EXPECT_EQ(nullptr, value->bytes);
    Zol_DecrRefCount(value);
}

}  // namespace
