// The join between the engine and the interpreter: the per-thread cache of
// compiled patterns, patterns kept in values, the match wrappers and the
// ranges they leave, the -about description, and errors reported through
// the interpreter with errorCode REGEXP.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/interp.h"
#include "core/zol.h"
#include "regex/regglue.h"

namespace {

// Fixture that gives a test its own interpreter. Compiled patterns are kept outside it: lookups
// work with a NULL interpreter, so entries made by one test may still be cached in the next. Tests
// that watch slots or reference counts therefore use texts of their own, and a new test should do
// the same.
class RegGlueTest : public ::testing::Test {
protected:
    void SetUp() override { interp = Zol_CreateInterp(); }
    void TearDown() override { Zol_DeleteInterp(interp); }

    std::string Result() { return Zol_GetStringResult(interp); }
    std::string ErrorCode()
    {
        const char *code =
            Zol_GetVarString(interp, "errorCode", ZOL_GLOBAL_ONLY);
        return code != NULL ? code : "<none>";
    }

    // Compiles `count` distinct throw-away patterns, pushing older entries
    // towards the end of the cache.
    static void CompileOthers(int count, const char *tag)
    {
        // The running number keeps the texts distinct. A tag used before could hit entries still
        // cached, and a hit pushes nothing out, so callers pass a fresh tag for a new batch.
        // ASSERT_NE needs a void function and leaves just this helper, not the calling test.
        for (int i = 0; i < count; i++) {
            std::string pattern = std::string(tag) + std::to_string(i);
            ASSERT_NE(nullptr, Zol_RegexpFromString(NULL, pattern.c_str()));
        }
    }

    Zol_Interp *interp = nullptr;
};

TEST_F(RegGlueTest, CacheHitsReturnTheSameRecordWithoutAReference)
{
    CompiledRegexp *first = Zol_RegexpFromString(NULL, "hit(a+)b");
    ASSERT_NE(nullptr, first);
    // The one reference belongs to the cache. The returned pointer is borrowed and must not be
    // used once the entry may have been pushed out.
    EXPECT_EQ(1, first->refCount);
    EXPECT_EQ(REGC_ADVANCED, first->flags);
    EXPECT_EQ(first, Zol_RegexpFromString(NULL, "hit(a+)b"));
    EXPECT_EQ(1, first->refCount);
    // A prefix of the text or the same text with other flags is another
    // entry.
    EXPECT_NE(first, Zol_RegexpFromString(NULL, "hit(a+)"));
    Zol_Obj *pattern = Zol_NewStringObj("hit(a+)b", -1);
    Zol_IncrRefCount(pattern);
    CompiledRegexp *nosub =
        Zol_GetRegexpFromObj(NULL, pattern, REGC_ADVANCED | REGC_NOSUB);
    ASSERT_NE(nullptr, nosub);
    EXPECT_NE(first, nosub);
    // 19 is the value of REGC_ADVANCED | REGC_NOSUB as passed above: the record keeps the flags it
    // was compiled with, and they are part of the lookup key.
    EXPECT_EQ(19, nosub->flags);
    Zol_DecrRefCount(pattern);
}

TEST_F(RegGlueTest, EvictionDropsOnlyTheCacheReference)
{
    Zol_Obj *pattern = Zol_NewStringObj("evict[xy]+", -1);
    Zol_IncrRefCount(pattern);
    CompiledRegexp *held = Zol_GetRegexpFromObj(NULL, pattern, REGC_ADVANCED);
    ASSERT_NE(nullptr, held);
    // One reference is the cache's, the other the value's.
    EXPECT_EQ(2, held->refCount);

    // 29 others keep it in the last slot; the 30th pushes it out.
    CompileOthers(29, "first");
    // This lookup is itself a hit and moves the record back to the front, so the count of 29
    // starts again for the next batch.
    EXPECT_EQ(held, Zol_RegexpFromString(NULL, "evict[xy]+"));
    CompileOthers(29, "second");
    // Read the count here instead of looking the text up: a lookup would move the record to the
    // front and the single compilation below would no longer evict it.
    EXPECT_EQ(2, held->refCount);
    CompileOthers(1, "third");
    EXPECT_EQ(1, held->refCount);

    // The value still holds the record and matches with it; the text is
    // compiled afresh for the cache.
    EXPECT_EQ(held, Zol_GetRegexpFromObj(NULL, pattern, REGC_ADVANCED));
    Zol_Obj *text = Zol_NewStringObj("-evictxy-", -1);
    Zol_IncrRefCount(text);
    EXPECT_EQ(1, Zol_RegexpMatchObj(NULL, held, text, 0, 1, 0));
    // The pointers can be compared safely because the value still keeps the old record alive, so
    // its address cannot have been reused. The result also shows that using the value did not put
    // its record back into the cache.
    EXPECT_NE(held, Zol_RegexpFromString(NULL, "evict[xy]+"));
    Zol_DecrRefCount(text);
    // Gives up the last reference to the old record; the pointer is dead from here on.
    Zol_DecrRefCount(pattern);
}

TEST_F(RegGlueTest, UsingAnEntryMovesItToTheFront)
{
    CompiledRegexp *record = Zol_RegexpFromString(NULL, "front.*");
    CompileOthers(29, "older");
    // The hit moves it from slot 29 back to slot 0 ...
    EXPECT_EQ(record, Zol_RegexpFromString(NULL, "front.*"));
    // ... so 29 more compilations leave it cached, and the entries that
    // were moved down with it are still found.
    CompileOthers(29, "newer");
    EXPECT_EQ(record, Zol_RegexpFromString(NULL, "front.*"));
    CompiledRegexp *neighbour = Zol_RegexpFromString(NULL, "newer0");
    EXPECT_EQ(neighbour, Zol_RegexpFromString(NULL, "newer0"));
}

TEST_F(RegGlueTest, ValuesKeepTheirRecordForEqualFlagsOnly)
{
    Zol_Obj *pattern = Zol_NewStringObj("v(a)l", -1);
    Zol_IncrRefCount(pattern);
    CompiledRegexp *plain = Zol_GetRegexpFromObj(NULL, pattern, REGC_ADVANCED);
    ASSERT_NE(nullptr, plain);
    // The value now has the pattern type and carries the record, so the next request with equal
    // flags returns the same record and adds no reference: the count stays at 2.
    EXPECT_EQ(&zolRegexpType, pattern->type);
    EXPECT_EQ(plain, Zol_GetRegexpFromObj(NULL, pattern, REGC_ADVANCED));
    EXPECT_EQ(2, plain->refCount);

    // Other flags: compiled again and the old record's reference dropped.
    CompiledRegexp *nocase =
        Zol_GetRegexpFromObj(NULL, pattern, REGC_ADVANCED | REGC_NOCASE);
    ASSERT_NE(nullptr, nocase);
    EXPECT_NE(plain, nocase);
    // Just the cache's reference is left on the old record, while the new one is held by both
    // cache and value.
    EXPECT_EQ(1, plain->refCount);
    EXPECT_EQ(2, nocase->refCount);

    // A copy of the value shares the record.
    Zol_Obj *copy = Zol_CopyObj(pattern);
    EXPECT_EQ(&zolRegexpType, copy->type);
    // Three holders: the cache, the original value and its copy.
    EXPECT_EQ(3, nocase->refCount);
    // The copy never had its count raised, so this one decrement frees it and returns its
    // reference, 3 to 2.
    Zol_DecrRefCount(copy);
    EXPECT_EQ(2, nocase->refCount);
    Zol_DecrRefCount(pattern);
    EXPECT_EQ(1, nocase->refCount);

    // The type's set-from-any operation compiles with the advanced flags.
    Zol_Obj *other = Zol_NewStringObj("v(a)l", -1);
    EXPECT_EQ(ZOL_OK, zolRegexpType.setFromAnyProc(NULL, other));
    // Getting the earlier record back proves the flags: the cache would have missed with the same
    // text and any others.
    EXPECT_EQ(plain, other->internal.otherValuePtr);
    Zol_DecrRefCount(other);
}

TEST_F(RegGlueTest, AFailedCompileLeavesTheValueAsItWas)
{
    // Chosen because it is a good list of two elements, "a[b" and "c", but a bad pattern with an
    // unclosed bracket.
    Zol_Obj *pattern = Zol_NewStringObj("a[b c", -1);
    Zol_IncrRefCount(pattern);
    int count;
    ASSERT_EQ(ZOL_OK, Zol_ListObjLength(NULL, pattern, &count));
    const Zol_ObjType *listType = pattern->type;
    ASSERT_NE(nullptr, listType);
    // The compile has to succeed before the old internal form is given up; otherwise a failure
    // would lose the list.
    EXPECT_EQ(nullptr, Zol_GetRegexpFromObj(NULL, pattern, REGC_ADVANCED));
    EXPECT_EQ(listType, pattern->type);
    ASSERT_EQ(ZOL_OK, Zol_ListObjLength(NULL, pattern, &count));
    EXPECT_EQ(2, count);

    // A valid text replaces the list with a pattern.
    Zol_Obj *valid = Zol_NewStringObj("a b", -1);
    Zol_IncrRefCount(valid);
    ASSERT_EQ(ZOL_OK, Zol_ListObjLength(NULL, valid, &count));
    EXPECT_NE(nullptr, Zol_GetRegexpFromObj(NULL, valid, REGC_ADVANCED));
    EXPECT_EQ(&zolRegexpType, valid->type);
    Zol_DecrRefCount(valid);
    Zol_DecrRefCount(pattern);
}

TEST_F(RegGlueTest, CompileErrorsReachTheInterpreterOnlyWhenGiven)
{
    // A marker that shows whether a failed compile without an interpreter touches this one's
    // result.
    Zol_SetResult(interp, const_cast<char *>("untouched"), ZOL_STATIC);
    EXPECT_EQ(nullptr, Zol_RegexpFromString(NULL, "a[b"));
    EXPECT_EQ("untouched", Result());

    // The message appears twice: after the fixed prefix in the result, and as the last of three
    // list elements in errorCode, braced there because it contains spaces.
    struct Row {
        const char *pattern;
        const char *message;
        const char *errorCode;
    };
    // Some rows fail on meaning, not on syntax: {3,2} has its minimum above its maximum, and \2
    // names a second group where the pattern has one.
    const Row rows[] = {
        {"a[b", "brackets [] not balanced",
         "REGEXP REG_EBRACK {brackets [] not balanced}"},
        {"(a", "parentheses () not balanced",
         "REGEXP REG_EPAREN {parentheses () not balanced}"},
        {"a{3,2}", "invalid repetition count(s)",
         "REGEXP REG_BADBR {invalid repetition count(s)}"},
        {"*a", "quantifier operand invalid",
         "REGEXP REG_BADRPT {quantifier operand invalid}"},
        {"(a)\\2", "invalid backreference number",
         "REGEXP REG_ESUBREG {invalid backreference number}"},
        {"[[:bogus:]]", "invalid character class",
         "REGEXP REG_ECTYPE {invalid character class}"},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(nullptr, Zol_RegexpFromString(interp, row.pattern));
        EXPECT_EQ(std::string("couldn't compile regular expression pattern: ") +
                      row.message,
                  Result())
            << row.pattern;
        EXPECT_EQ(row.errorCode, ErrorCode()) << row.pattern;
    }
    // -1 reports an error and so stays distinct from 0, no match, and 1, a match.
    EXPECT_EQ(-1, Zol_StringMatchesRegexp(interp, "abc", "a[b"));
    EXPECT_EQ("couldn't compile regular expression pattern: brackets [] not "
              "balanced",
              Result());
}

TEST_F(RegGlueTest, EngineErrorsWhileMatching)
{
    CompiledRegexp *record = Zol_RegexpFromString(NULL, "broken(a)");
    ASSERT_NE(nullptr, record);
    int magic = record->re.magic;
    // Damages the record so that the engine refuses it, a way to reach the matching error with a
    // valid pattern. This is the cached record itself, so the saved value must be put back or
    // later users of the same text would fail too.
    record->re.magic = 0;
    Zol_Obj *text = Zol_NewStringObj("brokena", -1);
    Zol_IncrRefCount(text);
    EXPECT_EQ(-1, Zol_RegexpMatchObj(interp, record, text, 0, -1, 0));
    EXPECT_EQ("error while matching regular expression: invalid argument to "
              "regex function",
              Result());
    EXPECT_EQ("REGEXP REG_INVARG {invalid argument to regex function}",
              ErrorCode());
    // Without an interpreter the answer is still -1; there is just nowhere to put the message.
    EXPECT_EQ(-1, Zol_RegexpMatchObj(NULL, record, text, 0, -1, 0));
    record->re.magic = magic;
    EXPECT_EQ(1, Zol_RegexpMatchObj(interp, record, text, 0, -1, 0));
    Zol_DecrRefCount(text);
}

TEST_F(RegGlueTest, MatchOffsetsAndRangesOfAValue)
{
    CompiledRegexp *record = Zol_RegexpFromString(NULL, "(a)(b)?(c)");
    ASSERT_NE(nullptr, record);
    Zol_Obj *text = Zol_NewStringObj("\xc3\xa9xac", -1);  // "éxac"
    Zol_IncrRefCount(text);
    // A count of -1 asks for all pairs, here the whole match and three groups.
    ASSERT_EQ(1, Zol_RegexpMatchObj(NULL, record, text, 0, -1, 0));

    Zol_RegexpInfo info;
    // The matches member refers to the record's own pairs, not to a snapshot: further down it
    // shows the results of later matches without being fetched again.
    Zol_GetRegexpMatchInfo(record, &info);
    EXPECT_EQ(3, info.nsubs);
    EXPECT_EQ(-1, info.extendStart);
    // Characters are é 0, x 1, a 2, c 3, so "ac" runs from 2 up to but not including 4. The
    // optional (b) took no part and has -1.
    EXPECT_EQ(2, info.matches[0].start);
    EXPECT_EQ(4, info.matches[0].end);
    EXPECT_EQ(-1, info.matches[2].start);

    // Pointers into the UTF-8 text count characters, not bytes.
    const char *base = Zol_GetObjString(text);
    const char *start;
    const char *end;
    Zol_GetRegexpMatchRange(record, 0, &start, &end);
    // The two characters before the match take three bytes, two for é and one for x, so character
    // 2 lies at byte 3.
    EXPECT_EQ(base + 3, start);
    EXPECT_EQ(base + 5, end);
    Zol_GetRegexpMatchRange(record, 3, &start, &end);
    EXPECT_EQ(base + 4, start);
    for (int index : {2, 4, -1}) {
        // Both pointers are preset so that a null afterwards must have been written by the call.
        // Index 2 is the group that did not match; 4 is beyond the three groups.
        start = end = base;
        Zol_GetRegexpMatchRange(record, index, &start, &end);
        EXPECT_EQ(nullptr, start) << index;
        EXPECT_EQ(nullptr, end) << index;
    }
    int from;
    int to;
    ZolGetRegexpMatchOffsets(record, 1, &from, &to);
    EXPECT_EQ(2, from);
    EXPECT_EQ(3, to);
    for (int index : {4, -1, -7}) {
        ZolGetRegexpMatchOffsets(record, index, &from, &to);
        EXPECT_EQ(-1, from) << index;
        EXPECT_EQ(-1, to) << index;
    }

    // Asking for no sub-matches leaves the pairs of the last match; one
    // asks for the whole match only.
    Zol_Obj *other = Zol_NewStringObj("zzzzzzac", -1);
    Zol_IncrRefCount(other);
    ASSERT_EQ(1, Zol_RegexpMatchObj(NULL, record, other, 0, 0, 0));
    // Still 2 from the first text, although "ac" begins at 6 in this one: the call answered yes
    // and wrote no pairs.
    EXPECT_EQ(2, info.matches[0].start);
    ASSERT_EQ(1, Zol_RegexpMatchObj(NULL, record, other, 0, 1, 0));
    EXPECT_EQ(6, info.matches[0].start);
    // With a count of 1 the first pair was rewritten, while group 1 still has its offset from the
    // earlier text. Read no further than the count asked for.
    EXPECT_EQ(2, info.matches[1].start);

    // Offsets count from the offset given.
    ASSERT_EQ(1, Zol_RegexpMatchObj(NULL, record, other, 5, -1, 0));
    // The match is at characters 6 to 8 of the text; less the offset 5 this gives 1 and 3.
    EXPECT_EQ(1, info.matches[0].start);
    EXPECT_EQ(3, info.matches[0].end);
    Zol_DecrRefCount(other);
    Zol_DecrRefCount(text);
}

TEST_F(RegGlueTest, OffsetsOutsideTheTextAndLineStarts)
{
    Zol_Obj *text = Zol_NewStringObj("ab", -1);
    Zol_IncrRefCount(text);
    CompiledRegexp *end = Zol_RegexpFromString(NULL, "$");
    Zol_RegexpInfo info;
    // An offset beyond the end matches the empty remainder at the end.
    ASSERT_EQ(1, Zol_RegexpMatchObj(NULL, end, text, 99, 1, 0));
    Zol_GetRegexpMatchInfo(end, &info);
    // Offset 99 is cut to the length 2, and the empty match there is 0 from that point.
    EXPECT_EQ(0, info.matches[0].start);
    EXPECT_EQ(0, info.matches[0].end);
    ASSERT_EQ(1, Zol_RegexpMatchObj(NULL, end, text, -5, 1, 0));
    // A negative offset counts as 0, so the end of the text is reported as 2.
    EXPECT_EQ(2, info.matches[0].start);

    CompiledRegexp *caret = Zol_RegexpFromString(NULL, "^b");
    // The starting offset counts as a line start unless REGE_NOTBOL is given, even with an "a"
    // before it.
    EXPECT_EQ(1, Zol_RegexpMatchObj(NULL, caret, text, 1, 1, 0));
    EXPECT_EQ(0, Zol_RegexpMatchObj(NULL, caret, text, 1, 1, REGE_NOTBOL));

    // A string inside a larger one does not begin a line.
    const char *whole = "ab";
    // The last argument is where the larger string begins. Equal pointers mean the text starts
    // there and ^ may match; an earlier beginning rules it out.
    EXPECT_EQ(1, Zol_RegexpMatchString(NULL, caret, whole + 1, whole + 1));
    EXPECT_EQ(0, Zol_RegexpMatchString(NULL, caret, whole + 1, whole));
    CompiledRegexp *pair = Zol_RegexpFromString(NULL, "b(.)");
    // The literal is split because a hex escape takes as many hex digits as follow, and b, c and d
    // are hex digits.
    ASSERT_EQ(1, Zol_RegexpMatchString(NULL, pair, "\xc3\xa9" "bcd",
                                       "\xc3\xa9" "bcd"));
    const char *start;
    const char *stop;
    Zol_GetRegexpMatchRange(pair, 1, &start, &stop);
    // The pointers mark a range inside a longer string, so each is read here up to the terminator:
    // the group is what lies between "cd" and "d", that is "c".
    EXPECT_EQ("cd", std::string(start));
    EXPECT_EQ("d", std::string(stop));
    EXPECT_EQ(1, Zol_StringMatchesRegexp(NULL, "xyz", "y+"));
    EXPECT_EQ(0, Zol_StringMatchesRegexp(NULL, "xyz", "^y"));
    Zol_DecrRefCount(text);
}

TEST_F(RegGlueTest, ValueMatchesWithoutSubMatchesButWithBackReferences)
{
    struct Row {
        const char *text;
        const char *pattern;
        int answer;
    };
    // The \1 rows need the engine to track the group although the caller receives no pairs. After
    // ***= the rest is literal text, so the dot in "a.c" does not match the b of "abc".
    const Row rows[] = {
        {"banana", "an+a", 1},  {"banana", "^an", 0},
        {"xaay", "(a)\\1", 1},  {"xaby", "(a)\\1", 0},
        {"ABC", "(?i)b", 1},    {"abc", "***=a.c", 0},
    };
    for (const Row &row : rows) {
        Zol_Obj *text = Zol_NewStringObj(row.text, -1);
        Zol_Obj *pattern = Zol_NewStringObj(row.pattern, -1);
        Zol_IncrRefCount(text);
        Zol_IncrRefCount(pattern);
        EXPECT_EQ(row.answer, Zol_ValueMatchesRegexp(interp, text, pattern))
            << row.pattern << " " << Result();
        Zol_DecrRefCount(pattern);
        Zol_DecrRefCount(text);
    }
    Zol_Obj *text = Zol_NewStringObj("x", -1);
    Zol_Obj *pattern = Zol_NewStringObj("(", -1);
    Zol_IncrRefCount(text);
    Zol_IncrRefCount(pattern);
    EXPECT_EQ(-1, Zol_ValueMatchesRegexp(interp, text, pattern));
    EXPECT_EQ("couldn't compile regular expression pattern: parentheses () "
              "not balanced",
              Result());
    Zol_DecrRefCount(pattern);
    Zol_DecrRefCount(text);
}

TEST_F(RegGlueTest, DescriptionNamesTheInfoBits)
{
    struct Row {
        const char *pattern;
        const char *description;
    };
    // The description is a list of two elements, the number of groups and a list of names. That is
    // why no names give {}, one name stands bare and two are braced.
    const Row rows[] = {
        {"abc", "0 {}"},
        {"(a)(b){2}", "2 REG_UBOUNDS"},
        {"(a)\\1", "1 {REG_UBACKREF REG_UNONPOSIX}"},
    };
    for (const Row &row : rows) {
        CompiledRegexp *record = Zol_RegexpFromString(NULL, row.pattern);
        ASSERT_NE(nullptr, record) << row.pattern;
        // Leaves an old result in place to show that the description replaces it and is not
        // appended.
        Zol_SetResult(interp, const_cast<char *>("old"), ZOL_STATIC);
        EXPECT_EQ(ZOL_OK, ZolDescribeRegexp(interp, record));
        EXPECT_EQ(row.description, Result()) << row.pattern;
    }
}

TEST_F(RegGlueTest, TheCacheIsFreedAtThreadExitAndUsableAfter)
{
    // In this style the child process runs the test afresh up to the statement, so finalizing the
    // thread there leaves the cache and interpreter of the parent alone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Checks in the child travel back through its exit status, 0 when all held. Finalizing takes
    // the held record from two references to one. The last match compiles a new text, whose second
    // branch finds the b in "xbb", so the new cache takes more than one entry.
    EXPECT_EXIT(
        {
            Zol_Obj *pattern = Zol_NewStringObj("exit(a+)", -1);
            Zol_IncrRefCount(pattern);
            CompiledRegexp *held =
                Zol_GetRegexpFromObj(NULL, pattern, REGC_ADVANCED);
            Zol_RegexpFromString(NULL, "exit(b+)");
            Zol_FinalizeThread();
            // The value's record outlives the cache; new compilations
            // start a new cache.
            int ok = held->refCount == 1;
            CompiledRegexp *again = Zol_RegexpFromString(NULL, "exit(b+)");
            ok = ok && again != NULL &&
                 Zol_StringMatchesRegexp(NULL, "xbb", "exit(b+)|b") == 1;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
