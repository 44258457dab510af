// Keyword lookup with unique abbreviations, its cached "index" values and
// messages, and the "wrong # args" message.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/index.h"
#include "core/interp.h"
#include "core/obj.h"
#include "io/init.h"

namespace {

// Checks the lookup of a keyword in a NULL-terminated table and the "wrong # args" message that
// builds on it. The fixture supplies an interpreter and keeps a reference to each word it makes
// until the test ends. A successful lookup turns the word into an "index" value that remembers
// table, stride and position, and the tests follow that record through repeated lookups, copies
// and regenerated strings. Error texts are read back from the interpreter's result, to which they
// are appended, so tests clear it where an earlier text would get in the way.
const char *const kCommands[] = {"append", "array", "after", NULL};

class IndexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The subsystems have to be set up before the first interpreter is allocated.
        ZolInitSubsystems();
        interp = ZolAllocInterp();
    }
    void TearDown() override
    {
        for (Zol_Obj *value : held) {
            Zol_DecrRefCount(value);
        }
        ZolFreeInterp(interp);
    }
    // Makes a string value and takes a reference for the fixture, so a test can use the word
    // freely, keep a pointer to it and never release it. TearDown drops the reference.
    Zol_Obj *Word(const char *text)
    {
        Zol_Obj *value = Zol_NewStringObj(text, -1);
        Zol_IncrRefCount(value);
        held.push_back(value);
        return value;
    }
    // Returns a copy, which stays valid when the result is later reset or extended.
    std::string Result() { return Zol_GetObjString(Zol_GetObjResult(interp)); }

    Zol_Interp *interp;
    std::vector<Zol_Obj *> held;
};

TEST_F(IndexTest, PrefixesExactWordsAndMessages)
{
    struct Case {
        const char *const *table;
        const char *word;
        int flags;
        // For -1 the lookup must fail, leave the caller's index untouched and report the message;
        // otherwise the message is empty and so must the result be.
        int index;  // -1: no match
        const char *message;
    };
    // "in" is also a prefix of "index": the exact word must win over the ambiguity, while "i"
    // stays ambiguous.
    const char *const nested[] = {"in", "index", NULL};
    const char *const two[] = {"start", "stop", NULL};
    const char *const one[] = {"only", NULL};
    // The empty word is a prefix of every keyword, yet it is reported as bad and not as ambiguous.
    // The tables of three, two and one keywords cover the three ways the list is joined: commas
    // with "or", a bare "or", and a single name.
    const Case cases[] = {
        {kCommands, "ap", 0, 0, ""},
        {kCommands, "array", 0, 1, ""},
        {kCommands, "af", 0, 2, ""},
        {kCommands, "a", 0, -1,
         "ambiguous option \"a\": must be append, array, or after"},
        {kCommands, "", 0, -1,
         "bad option \"\": must be append, array, or after"},
        {kCommands, "apple", 0, -1,
         "bad option \"apple\": must be append, array, or after"},
        {kCommands, "Append", 0, -1,
         "bad option \"Append\": must be append, array, or after"},
        {kCommands, "ap", ZOL_EXACT, -1,
         "bad option \"ap\": must be append, array, or after"},
        {kCommands, "after", ZOL_EXACT, 2, ""},
        {nested, "in", 0, 0, ""},
        {nested, "ind", 0, 1, ""},
        {nested, "i", 0, -1, "ambiguous option \"i\": must be in or index"},
        {two, "sta", 0, 0, ""},
        {two, "x", 0, -1, "bad option \"x\": must be start or stop"},
        {one, "o", 0, 0, ""},
        {one, "x", 0, -1, "bad option \"x\": must be only"},
    };
    for (const Case &c : cases) {
        Zol_ResetResult(interp);
        // -7 is no possible answer, so it shows whether a failed lookup wrote to the index.
        int index = -7;
        int code = Zol_GetIndexFromObj(interp, Word(c.word), c.table, "option",
                                       c.flags, &index);
        if (c.index >= 0) {
            EXPECT_EQ(ZOL_OK, code) << c.word;
            EXPECT_EQ(c.index, index) << c.word;
        } else {
            EXPECT_EQ(ZOL_ERROR, code) << c.word;
            EXPECT_EQ(-7, index) << c.word;
        }
        EXPECT_EQ(c.message, Result()) << c.word;
    }
}

TEST_F(IndexTest, MessagesAreAppendedToTheResult)
{
    // The value is now held by both the fixture and the interpreter. A shared value may not be
    // changed in place, so the message has to go into a copy.
    Zol_SetObjResult(interp, Word("so far; "));
    int index;
    EXPECT_EQ(ZOL_ERROR, Zol_GetIndexFromObj(interp, Word("q"), kCommands,
                                             "subcommand", 0, &index));
    EXPECT_EQ("so far; bad subcommand \"q\": must be append, array, or after",
              Result());
    // The shared value that was the result is left as it was.
    EXPECT_STREQ("so far; ", Zol_GetObjString(held[0]));

    // The word may be the result itself.
    Zol_ResetResult(interp);
    // This time the result is not shared and can be extended in place, which is the case where the
    // word and the message's target are one value.
    Zol_AppendToObj(Zol_GetObjResult(interp), "zz", 2);
    Zol_Obj *result = Zol_GetObjResult(interp);
    EXPECT_EQ(ZOL_ERROR, Zol_GetIndexFromObj(interp, result, kCommands,
                                             "option", 0, &index));
    // The first "zz" is the old result and the second is the quoted word; the quote must not pick
    // up message text already appended to the same value.
    EXPECT_EQ("zzbad option \"zz\": must be append, array, or after", Result());

    // Without an interpreter nothing is reported.
    EXPECT_EQ(ZOL_ERROR, Zol_GetIndexFromObj(NULL, Word("q"), kCommands,
                                             "option", 0, &index));
}

TEST_F(IndexTest, MatchIsCachedPerTableAndStride)
{
    Zol_Obj *word = Word("arr");
    int index;
    ASSERT_EQ(ZOL_OK, Zol_GetIndexFromObj(interp, word, kCommands, "option",
                                          0, &index));
    ASSERT_EQ(&zolIndexType, word->type);
    // The record's address is kept to see later whether a conversion reuses it or makes a new one.
    IndexInternal *record = ZolIndexInternalOf(word);
    // The table is remembered by its address, not by its contents.
    EXPECT_EQ(static_cast<const void *>(kCommands), record->table);
    EXPECT_EQ(1, record->index);
    EXPECT_EQ("arr", std::string(word->bytes));  // the string stays as typed

    // A cached match is returned without looking at the string.
    word->bytes[0] = 'Q';
    // "Qrr" is a prefix of no keyword, so success here can only come from the cached match.
    ASSERT_EQ(ZOL_OK, Zol_GetIndexFromObj(interp, word, kCommands, "option",
                                          0, &index));
    EXPECT_EQ(1, index);
    // The text is put back because the next lookups use other tables and do match by string.
    word->bytes[0] = 'a';

    // A second table converts again, reusing the record; the first then
    // matches by string again.
    const char *const other[] = {"zero", "arrow", NULL};
    ASSERT_EQ(ZOL_OK,
              Zol_GetIndexFromObj(interp, word, other, "option", 0, &index));
    // "arr" has position 1 in both tables, so the index alone proves nothing; the record's table
    // pointer below tells them apart.
    EXPECT_EQ(1, index);
    EXPECT_EQ(record, ZolIndexInternalOf(word));
    EXPECT_EQ(static_cast<const void *>(other), record->table);
    ASSERT_EQ(ZOL_OK, Zol_GetIndexFromObj(interp, word, kCommands, "option",
                                          0, &index));
    EXPECT_EQ(1, index);

    // A failed lookup leaves the value's representation alone.
    const char *const none[] = {"b", NULL};
    // The failure must leave the cached match for kCommands in place, so record still points at
    // the value's live record.
    EXPECT_EQ(ZOL_ERROR,
              Zol_GetIndexFromObj(interp, word, none, "option", 0, &index));
    EXPECT_EQ(&zolIndexType, word->type);
    EXPECT_EQ(static_cast<const void *>(kCommands), record->table);
}

TEST_F(IndexTest, RecordTablesUseTheirStride)
{
    struct Switch {
        const char *name;
        const char *alias;
    };
    static const Switch switches[] = {
        {"alpha", "x"}, {"beta", "y"}, {NULL, NULL}};
    // The stride is the distance in bytes from one keyword pointer to the next. The keyword is the
    // first member of each row, and a row with a NULL keyword ends the table.
    const int stride = sizeof(Switch);
    int index;
    EXPECT_EQ(ZOL_OK,
              Zol_GetIndexFromObjRecords(interp, Word("b"), switches, stride,
                                         "switch", 0, &index));
    EXPECT_EQ(1, index);
    // "x" is an alias, which lies between two strides and is never looked at. The message stands
    // alone because the lookup before it succeeded and reported nothing.
    EXPECT_EQ(ZOL_ERROR,
              Zol_GetIndexFromObjRecords(interp, Word("x"), switches, stride,
                                         "switch", 0, &index));
    EXPECT_EQ("bad switch \"x\": must be alpha or beta", Result());

    // The same memory read as a plain table has other keywords: a match
    // cached with one stride is not taken for the other.
    Zol_Obj *word = Word("beta");
    ASSERT_EQ(ZOL_OK, Zol_GetIndexFromObjRecords(interp, word, switches,
                                                 stride, "switch", 0, &index));
    EXPECT_EQ(1, index);
    // Read pointer by pointer the rows become alpha, x, beta, y, NULL, so "beta" moves from index
    // 1 to 2. The address is the same in both readings; just the stride differs.
    const char *const *plain = reinterpret_cast<const char *const *>(switches);
    ASSERT_EQ(ZOL_OK,
              Zol_GetIndexFromObj(interp, word, plain, "switch", 0, &index));
    EXPECT_EQ(2, index);
    ASSERT_EQ(ZOL_OK, Zol_GetIndexFromObjRecords(interp, word, switches,
                                                 stride, "switch", 0, &index));
    EXPECT_EQ(1, index);
}

TEST_F(IndexTest, IndexValuesShowTheFullKeyword)
{
    Zol_Obj *word = Word("af");
    int index;
    ASSERT_EQ(ZOL_OK, Zol_GetIndexFromObj(interp, word, kCommands, "option",
                                          0, &index));
    Zol_Obj *copy = Zol_CopyObj(word);
    Zol_IncrRefCount(copy);
    ASSERT_EQ(&zolIndexType, copy->type);
    // The copy has a record of its own, so releasing it below leaves the word's record usable.
    EXPECT_NE(ZolIndexInternalOf(word), ZolIndexInternalOf(copy));
    EXPECT_EQ(2, ZolIndexInternalOf(copy)->index);
    Zol_DecrRefCount(copy);

    Zol_DropObjString(word);
    // With the typed "af" gone, the string is rebuilt from the cached table and position, which
    // gives the full keyword.
    EXPECT_STREQ("after", Zol_GetObjString(word));
    EXPECT_EQ(5, word->length);

    // No value becomes an "index" by conversion.
    Zol_Obj *plain = Word("append");
    EXPECT_EQ(ZOL_ERROR, Zol_ConvertObjToType(interp, plain, &zolIndexType));
    EXPECT_EQ("can't convert value to index except via Zol_GetIndexFromObj API",
              Result());
    // The refused conversion leaves the value untyped, as it was.
    EXPECT_EQ(nullptr, plain->type);
    EXPECT_EQ(ZOL_ERROR, Zol_ConvertObjToType(NULL, plain, &zolIndexType));
}

TEST_F(IndexTest, WrongArgsShowsFullSubcommands)
{
    const char *const subcommands[] = {"length", "index", "range", NULL};
    Zol_Obj *words[] = {Word("string"), Word("len"), Word("extra")};
    int index;
    // This caches "len" as index 0 of the subcommands, from which the usage message takes the full
    // word "length". The other two words stay plain strings and are shown as they are.
    ASSERT_EQ(ZOL_OK, Zol_GetIndexFromObj(interp, words[1], subcommands,
                                          "option", 0, &index));

    // The count says how many leading words are shown; the message follows them after a space.
    // With a count of 0 that space remains (" x"), and with neither words nor message the quotes
    // are empty.
    struct Case {
        int count;
        const char *message;
        const char *expected;
    } cases[] = {
        {2, "string", "wrong # args: should be \"string length string\""},
        {3, NULL, "wrong # args: should be \"string length extra\""},
        {1, "option ?arg ...?",
         "wrong # args: should be \"string option ?arg ...?\""},
        {0, "x", "wrong # args: should be \" x\""},
        {0, NULL, "wrong # args: should be \"\""},
    };
    for (const Case &c : cases) {
        Zol_ResetResult(interp);
        Zol_WrongArgsError(interp, c.count, words, c.message);
        EXPECT_EQ(c.expected, Result());
    }
    // The word typed keeps its own string.
    EXPECT_STREQ("len", Zol_GetObjString(words[1]));

    // The message is appended, not set.
    Zol_ResetResult(interp);
    Zol_AppendToObj(Zol_GetObjResult(interp), ">", 1);
    Zol_WrongArgsError(interp, 1, words, NULL);
    EXPECT_EQ(">wrong # args: should be \"string\"", Result());
}

} // namespace
