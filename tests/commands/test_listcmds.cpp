// The list commands: join, list, llength, lindex, linsert, lrange,
// lreplace, lsearch and lsort, with their options and messages, the
// element walks shared with the engine, words that are one value, and the
// representations that the hot paths keep.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "commands/listcmds.h"
#include "core/list.h"
#include "core/number.h"
#include "tests/commands/command_runner.h"

namespace {

// Checks the list commands mostly through tables that pair a script line with its expected Ok or
// Error outcome. Where text cannot tell right from wrong, a test builds the argument words itself,
// calls the command through Invoke and looks at value identity, reference counts or the internal
// representation. Such tests own the references in their word vectors and must give them back with
// Release. Two further fixtures add what their commands need: variable helpers for lset, and
// comparison commands written in C for lsort -command.
class ListCmdTest : public CommandTest {};

// The text starts with the quote that closes the option name, so a case only puts the message's
// opening and the option in front. The order of the options is part of the expected message.
const char badOptionLsearch[] =
    "\": must be -ascii, -decreasing, -dictionary, -exact, -increasing, "
    "-integer, -glob, -real, -regexp, or -sorted";
// Because -increasing, -index and -integer all begin with "-in", that abbreviation is ambiguous
// and ends in this same list.
const char badOptionLsort[] =
    "\": must be -ascii, -command, -decreasing, -dictionary, -increasing, "
    "-index, -integer, -real, or -unique";

TEST_F(ListCmdTest, JoinListAndLlength)
{
    // Join writes the bare text of each element, so {b c} loses its braces in "a, b c, d". The
    // doubled backslash reaches the script as one and makes the word an unclosed brace, which is a
    // malformed list. A brace inside a bare word, as in a}b, is an ordinary character.
    RunTable({
        {"join {a b c}", Ok("a b c")},
        {"join {a {b c} d} {, }", Ok("a, b c, d")},
        {"join {} -", Ok("")},
        {"join {a} -", Ok("a")},
        {"join {a b} {}", Ok("ab")},
        {"join", Error("wrong # args: should be \"join list ?joinString?\"")},
        {"join a b c",
         Error("wrong # args: should be \"join list ?joinString?\"")},
        {"join \\{a", Error("unmatched open brace in list")},
        {"list", Ok("")},
        {"list a {b c} {}", Ok("a {b c} {}")},
        {"llength {a b {c d}}", Ok("3")},
        {"llength {}", Ok("0")},
        {"llength { }", Ok("0")},
        {"llength a}b", Ok("1")},
        {"llength", Error("wrong # args: should be \"llength list\"")},
        {"llength a b", Error("wrong # args: should be \"llength list\"")},
        {"llength \\{a", Error("unmatched open brace in list")},
        {"llength {\"a}", Error("unmatched open quote in list")},
        {"llength {{a}b c}",
         Error("list element in braces followed by \"b\" instead of space")},
    });
}

TEST_F(ListCmdTest, Lindex)
{
    const char badIndex[] = "\": must be integer or end?-integer?";
    // Indexes descend one level each, whether given as one list or as separate words: in {a {b
    // c}}, 1 picks "b c" and 0 then picks b. An index outside the list gives an empty value, no
    // index gives the list itself, and a number too large for an int is an error. A plain word is
    // also a list of one element, so 0 1 0 on {{a b} c} goes from "a b" to b and stays at b. A
    // malformed index list is reported as a bad index, not as a bad list.
    RunTable({
        {"lindex {a {b c}} {1 0}", Ok("b")},
        {"lindex {a {b c}} 1 0", Ok("b")},
        {"lindex {a {b c}} 5", Ok("")},
        {"lindex {a {b c}} {1 5}", Ok("")},
        {"lindex {a b c}", Ok("a b c")},
        {"lindex {a b c} {}", Ok("a b c")},
        {"lindex {a b c} end", Ok("c")},
        {"lindex {a b c} e", Ok("c")},
        {"lindex {a b c} en", Ok("c")},
        {"lindex {a b c} end-1", Ok("b")},
        {"lindex {a b c} end-5", Ok("")},
        {"lindex {a b c} -1", Ok("")},
        {"lindex {a b c} 0x2", Ok("c")},
        {"lindex {a b c} { 1 }", Ok("b")},
        {"lindex {{a b} c} 0 1 0", Ok("b")},
        {"lindex {a b c} end-", Error(std::string("bad index \"end-") +
                                      badIndex)},
        {"lindex {a b c} end+1",
         Error(std::string("bad index \"end+1") + badIndex)},
        {"lindex {a b c} 1.5", Error(std::string("bad index \"1.5") +
                                     badIndex)},
        {"lindex {a b c} 99999999999",
         Error(std::string("bad index \"99999999999") + badIndex)},
        {"lindex {a b c} 08",
         Error(std::string("bad index \"08") + badIndex +
               " (looks like invalid octal number)")},
        {"lindex {a b c} end-08",
         Error(std::string("bad index \"end-08") + badIndex +
               " (looks like invalid octal number)")},
        {"lindex {a b c} {0 x}", Error(std::string("bad index \"x") +
                                       badIndex)},
        {"lindex {a b c} 0 x", Error(std::string("bad index \"x") +
                                     badIndex)},
        {"lindex {a b c} {{x}y}",
         Error(std::string("bad index \"{x}y") + badIndex)},
        {"lindex \\{a 1", Error("unmatched open brace in list")},
        {"lindex {x {{a}b}} 1 0",
         Error("list element in braces followed by \"b\" instead of space")},
        {"lindex", Error("wrong # args: should be \"lindex list ?index...?\"")},
    });
}

TEST_F(ListCmdTest, LinsertLrangeLreplace)
{
    // For linsert, end is the place after the last element: with {a b} it is 2, so end-1 is 1 and
    // x lands between a and b. For lrange and lreplace it is the last element itself. Ranges are
    // clipped to the list, but lreplace refuses a first index past the end unless the list is
    // empty, and its message repeats the index as written. When last comes before first nothing is
    // removed, so 2 0 x on {a b c} only inserts x before c.
    RunTable({
        {"linsert {a b} end x", Ok("a b x")},
        {"linsert {a b} 10 x", Ok("a b x")},
        {"linsert {a b} end-1 x", Ok("a x b")},
        {"linsert {a b} 0 x y", Ok("x y a b")},
        {"linsert {a b} -5 x", Ok("x a b")},
        {"linsert {} 0 {x y}", Ok("{x y}")},
        {"linsert {a b} x y",
         Error("bad index \"x\": must be integer or end?-integer?")},
        {"linsert {a b} 0",
         Error("wrong # args: should be \"linsert list index element "
               "?element ...?\"")},
        {"linsert \\{a 0 x", Error("unmatched open brace in list")},
        {"lrange {a b c} -3 99", Ok("a b c")},
        {"lrange {a b c} 2 1", Ok("")},
        {"lrange {a b c} 1 end", Ok("b c")},
        {"lrange {a b c} end end", Ok("c")},
        {"lrange {a {b c} d} 1 1", Ok("{b c}")},
        {"lrange {} 0 end", Ok("")},
        {"lrange {a b c} 0 end+1",
         Error("bad index \"end+1\": must be integer or end?-integer?")},
        {"lrange {a b} 0",
         Error("wrong # args: should be \"lrange list first last\"")},
        {"lreplace {a b} 5 5 x", Error("list doesn't contain element 5")},
        {"lreplace {a b c} 0x3 3 x", Error("list doesn't contain element 0x3")},
        {"lreplace {} 5 5 x", Ok("x")},
        {"lreplace {a b c} 1 1", Ok("a c")},
        {"lreplace {a b c} 1 1 x y", Ok("a x y c")},
        {"lreplace {a b c} 0 end", Ok("")},
        {"lreplace {a b c} 2 0 x", Ok("a b x c")},
        {"lreplace {a b c} -1 0 x", Ok("x b c")},
        {"lreplace {a b c} 1 99", Ok("a")},
        {"lreplace {a b c} 1 x",
         Error("bad index \"x\": must be integer or end?-integer?")},
        {"lreplace {a} 0",
         Error("wrong # args: should be \"lreplace list first last "
               "?element element ...?\"")},
    });
}

TEST_F(ListCmdTest, LsearchModes)
{
    // Glob matching is the default and the last mode given wins. The value type matters for -exact
    // and -sorted only: with -integer, 0x3 equals 3, while a glob search never parses x and so
    // finds 3 at index 2. A sorted search answers the first of several equal elements, hence 1 for
    // b in {a b b b c}. It also relies on the list being in the order it compares by: as text "5"
    // is greater than "10", so a probe of 5 sends the search left, away from index 2.
    RunTable({
        {"lsearch {a b c} b", Ok("1")},
        {"lsearch {a b c} x", Ok("-1")},
        {"lsearch {abc bcd} b*", Ok("1")},
        {"lsearch {} a", Ok("-1")},
        {"lsearch -exact {ab a*} a*", Ok("1")},
        {"lsearch -glob {a* ab} a?", Ok("0")},
        {"lsearch -glob -exact {ab a*} a*", Ok("1")},
        {"lsearch -exact -glob {ab a*} a*", Ok("0")},
        {"lsearch -exact {a {b c}} {b c}", Ok("1")},
        {"lsearch -exact -integer {01 0x3 3} 3", Ok("1")},
        {"lsearch -exact -real {1 2.0 3} 2", Ok("1")},
        {"lsearch -exact -dictionary {A a} a", Ok("1")},
        {"lsearch -exact -integer {1 x 3} 3",
         Error("expected integer but got \"x\"")},
        {"lsearch -exact -real {1 x 3} 3",
         Error("expected floating-point number but got \"x\"")},
        {"lsearch -exact -integer {1 2} x",
         Error("expected integer but got \"x\"")},
        {"lsearch -integer {1 x 3} 3", Ok("2")},
        {"lsearch -sorted {a b b b c} b", Ok("1")},
        {"lsearch -sorted {a b c d e} a", Ok("0")},
        {"lsearch -sorted {a b c d e} e", Ok("4")},
        {"lsearch -sorted {a b c d e} bb", Ok("-1")},
        {"lsearch -sorted -decreasing {e d c c a} c", Ok("2")},
        {"lsearch -sorted -increasing {a b c} c", Ok("2")},
        {"lsearch -sorted -integer {1 5 10 20} 10", Ok("2")},
        {"lsearch -sorted {1 5 10 20} 10", Ok("-1")},
        {"lsearch -sorted -real {1.0 2.5 3} 2.5", Ok("1")},
        {"lsearch -sorted -dictionary {a1 a2 a10} a10", Ok("2")},
        {"lsearch -sorted -integer {1 x 3} 3",
         Error("expected integer but got \"x\"")},
        {"lsearch -regexp {xa b ba} ^b", Ok("1")},
        {"lsearch -regexp {xy aa ab} {(a)\\1}", Ok("1")},
        {"lsearch -regexp {ab cd ab} d$", Ok("1")},
        {"lsearch -regexp {a b} (",
         Error("couldn't compile regular expression pattern: parentheses () "
               "not balanced")},
        {"lsearch -bogus {a} a",
         Error(std::string("bad option \"-bogus") + badOptionLsearch)},
        {"lsearch -i {a} a",
         Error(std::string("ambiguous option \"-i") + badOptionLsearch)},
        {"lsearch {a}",
         Error("wrong # args: should be \"lsearch ?options? list pattern\"")},
        {"lsearch \\{a a", Error("unmatched open brace in list")},
    });
}

TEST_F(ListCmdTest, LsortModes)
{
    // Of conflicting options the last one wins. The sort is stable, also when decreasing: {a 1}
    // stays ahead of {c 1} in both directions. Dictionary order compares runs of digits as
    // numbers, so x9 comes before x10, and uses leading zeros and case only to break ties. The
    // missing-element messages show how end is coded: end is -2 and end-N is -2-N, so end-3
    // appears as -5.
    RunTable({
        {"lsort {c a b}", Ok("a b c")},
        {"lsort {}", Ok("")},
        {"lsort {a}", Ok("a")},
        {"lsort -decreasing {c a b}", Ok("c b a")},
        {"lsort -increasing -decreasing -increasing {b a}", Ok("a b")},
        {"lsort {B a C b}", Ok("B C a b")},
        {"lsort -integer {10 9 100 -1 0x10}", Ok("-1 9 10 0x10 100")},
        {"lsort -real {1.5 -2 1e1 0.1}", Ok("-2 0.1 1.5 1e1")},
        {"lsort -dictionary {x10 x9 X9}", Ok("X9 x9 x10")},
        {"lsort -dictionary {a10 a2 a01 A1}", Ok("A1 a01 a2 a10")},
        {"lsort -dictionary {01 1 001}", Ok("1 01 001")},
        {"lsort -dictionary {b A a B}", Ok("A a B b")},
        {"lsort -dictionary {a1b a1 a}", Ok("a a1 a1b")},
        {"lsort -dictionary {x0 x00 x}", Ok("x x0 x00")},
        {"lsort -ascii -dictionary {b10 b9}", Ok("b9 b10")},
        {"lsort -dictionary -ascii {b10 b9}", Ok("b10 b9")},
        {"lsort -unique {b a b}", Ok("a b")},
        {"lsort -integer -unique {1 01 2 1}", Ok("1 2")},
        {"lsort -index end {{a 2} {b 1}}", Ok("{b 1} {a 2}")},
        {"lsort -index end-1 {{a 2 x} {b 1 y}}", Ok("{b 1 y} {a 2 x}")},
        {"lsort -index 0 -integer {{10 a} {9 b}}", Ok("{9 b} {10 a}")},
        {"lsort -index 1 {{a 1} {b 0} {c 1} {d 0}}",
         Ok("{b 0} {d 0} {a 1} {c 1}")},
        {"lsort -decreasing -index 1 {{a 1} {b 0} {c 1} {d 0}}",
         Ok("{a 1} {c 1} {b 0} {d 0}")},
        {"lsort -index 1 {{a 2} b}",
         Error("element 1 missing from sublist \"b\"")},
        {"lsort -index end {{a 2} {}}",
         Error("element -2 missing from sublist \"\"")},
        {"lsort -index end-3 {{a 2} {b 1}}",
         Error("element -5 missing from sublist \"a 2\"")},
        // -1 is the state's "no index".
        {"lsort -index -1 {{a 2} {b 1}}", Ok("{a 2} {b 1}")},
        {"lsort -index 0 {{a 2} {{b}x}}",
         Error("list element in braces followed by \"x\" instead of space")},
        {"lsort -integer {1 x 2}", Error("expected integer but got \"x\"")},
        {"lsort -real {1 x 2}",
         Error("expected floating-point number but got \"x\"")},
        {"lsort -index {a b}",
         Error("\"-index\" option must be followed by list index")},
        {"lsort -index x {a b}",
         Error("bad index \"x\": must be integer or end?-integer?")},
        {"lsort -command {a b}",
         Error("\"-command\" option must be followed by comparison command")},
        {"lsort -command \\{a {a b}", Error("unmatched open brace in list")},
        {"lsort", Error("wrong # args: should be \"lsort ?options? list\"")},
        {"lsort -bogus {a}",
         Error(std::string("bad option \"-bogus") + badOptionLsort)},
        {"lsort -in {a}",
         Error(std::string("ambiguous option \"-in") + badOptionLsort)},
        {"lsort \\{a", Error("unmatched open brace in list")},
    });
}

// After a failed comparison the sort runs to its end and the first
// message stays.
TEST_F(ListCmdTest, LsortKeepsTheFirstFailure)
{
    // None of x, y and z is an integer, so several comparisons fail. A later failure that wrote
    // its own message would put y or z in place of x.
    EXPECT_EQ(Error("expected integer but got \"x\""),
              Run("lsort -integer {3 x 2 y 1 z}"));
}

// The kept element of a group of equal ones is the last in the input.
TEST_F(ListCmdTest, LsortUniqueKeepsTheLastOfEqualElements)
{
    std::vector<Zol_Obj *> objv = Words("lsort -unique {b a b}");
    Zol_Obj **elements;
    int count;
    // Fetching the elements puts the word in list form before the sort, so the pointer taken from
    // it can be compared with one in the result afterwards.
    ASSERT_EQ(ZOL_OK,
              Zol_ListObjGetElements(NULL, objv[2], &count, &elements));
    // The first and last b read the same, so only the pointer tells which of them was kept.
    Zol_Obj *lastB = elements[2];
    EXPECT_EQ(Ok("a b"), Invoke(objv));
    ASSERT_EQ(ZOL_OK, Zol_ListObjGetElements(NULL, Zol_GetObjResult(interp),
                                             &count, &elements));
    ASSERT_EQ(2, count);
    EXPECT_EQ(lastB, elements[1]);
    Release(objv);
}

TEST_F(ListCmdTest, LsortLargeIntegerListMatchesAReferenceSort)
{
    // The fixed seed gives the same numbers on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<int> numbers(200000);
    std::vector<Zol_Obj *> values;
    for (int &n : numbers) {
        // The remainder lies between 0 and 999999, so the values run from -500000 to 499999 and
        // include both signs.
        n = static_cast<int>(random() % 1000000) - 500000;
        values.push_back(Zol_NewIntObj(n));
    }
    Zol_Obj *list = Zol_NewListObj(static_cast<int>(values.size()),
                                   values.data());
    Zol_Obj *command = Zol_NewStringObj("lsort", -1);
    Zol_Obj *option = Zol_NewStringObj("-integer", -1);
    std::vector<Zol_Obj *> objv = {command, option, list};
    for (Zol_Obj *word : objv) {
        Zol_IncrRefCount(word);
    }
    Command *lsort = ZolFindCommand(interp, "lsort", NULL, 0);
    ASSERT_NE(nullptr, lsort);
    // The command's procedure is called directly, without building and parsing a script of 200000
    // numbers. It takes no client data here, and the three words are the name, the option and the
    // list.
    ASSERT_EQ(ZOL_OK, lsort->objectProc(NULL, interp, 3, objv.data()));
    std::stable_sort(numbers.begin(), numbers.end());
    Zol_Obj **elements;
    int count;
    ASSERT_EQ(ZOL_OK, Zol_ListObjGetElements(NULL, Zol_GetObjResult(interp),
                                             &count, &elements));
    ASSERT_EQ(200000, count);
    // The differences are gathered into one flag, so a wrong order gives a single failure instead
    // of one for each element.
    bool same = true;
    for (int i = 0; i < count; i++) {
        int n;
        ASSERT_EQ(ZOL_OK, Zol_GetIntFromObj(NULL, elements[i], &n));
        same = same && n == numbers[i];
    }
    EXPECT_TRUE(same);
    Release(objv);
}

// ---------------------------------------------------------------------------
// The walks shared with the engine.

TEST_F(ListCmdTest, ElementWalksGiveAReferenceOrAnEmptyValue)
{
    Zol_Obj *list = Zol_NewStringObj("a {b c}", -1);
    Zol_IncrRefCount(list);
    Zol_Obj *path = Zol_NewStringObj("1 1", -1);
    Zol_IncrRefCount(path);
    // Index 1 gives the inner list "b c" and index 1 of that gives c.
    Zol_Obj *element = ZolListElementAtPath(NULL, list, path);
    ASSERT_NE(nullptr, element);
    EXPECT_STREQ("c", Zol_GetObjString(element));
    EXPECT_EQ(2, element->refCount);  // the inner list and the caller
    Zol_DecrRefCount(element);

    // With no indexes the walk answers the list itself and adds a reference for the caller: the
    // test's own plus this one make 2, and the test must drop it again.
    Zol_Obj *self = ZolListElementAtIndices(NULL, list, 0, NULL);
    EXPECT_EQ(list, self);
    EXPECT_EQ(2, list->refCount);
    Zol_DecrRefCount(self);

    Zol_Obj *far = Zol_NewIntObj(9);
    Zol_IncrRefCount(far);
    // Index 9 is past the two elements, so the answer is an empty value and not NULL, which is
    // kept for errors. Its only reference is the caller's.
    Zol_Obj *empty = ZolListElementAtIndices(NULL, list, 1, &far);
    ASSERT_NE(nullptr, empty);
    EXPECT_STREQ("", Zol_GetObjString(empty));
    EXPECT_EQ(1, empty->refCount);
    Zol_DecrRefCount(empty);

    // Errors without an interpreter only answer NULL.
    Zol_Obj *bad = Zol_NewStringObj("x", -1);
    Zol_IncrRefCount(bad);
    EXPECT_EQ(nullptr, ZolListElementAtPath(NULL, list, bad));
    // The failed walk must not keep a reference to the list; the single one left is the test's
    // own.
    EXPECT_EQ(1, list->refCount);

    Zol_DecrRefCount(bad);
    Zol_DecrRefCount(far);
    Zol_DecrRefCount(path);
    Zol_DecrRefCount(list);
}

// An index error replaces a result that still holds another value,
// however many holders that value has.
TEST_F(ListCmdTest, IndexErrorReplacesAHeldResult)
{
    Zol_Obj *held = Zol_NewStringObj("ABC", -1);
    Zol_IncrRefCount(held);
    // The value now has two holders, the test and the interpreter's result, so writing the message
    // into it would change the test's copy as well.
    Zol_SetObjResult(interp, held);
    Zol_Obj *list = Zol_NewStringObj("a b", -1);
    Zol_IncrRefCount(list);
    Zol_Obj *index = Zol_NewStringObj("x", -1);
    Zol_IncrRefCount(index);
    EXPECT_EQ(nullptr, ZolListElementAtIndices(interp, list, 1, &index));
    EXPECT_STREQ("bad index \"x\": must be integer or end?-integer?",
                 Zol_GetStringResult(interp));
    // The message went into another value, and the held one still has its old text.
    EXPECT_STREQ("ABC", Zol_GetObjString(held));
    Zol_DecrRefCount(index);
    Zol_DecrRefCount(list);
    Zol_DecrRefCount(held);
}

// ---------------------------------------------------------------------------
// Words that are one value.

TEST_F(ListCmdTest, OneValueAsSeveralWords)
{
    // One value stands in every argument position, so reading it as an index can change the
    // representation that the list reading depends on, and the other way round. The count in
    // copies is of the words after the first: copies of 2 for lrange gives lrange 0 0 0.
    struct SameValueCase {
        const char *command;
        const char *value;
        int copies;
        Outcome expected;
    };
    // The results follow from plain list rules: join puts "a b" between a and b, giving "a" "a b"
    // "b" run together as "aa bb", and linsert puts 0 in front of the list 0. With "0 0" as both
    // list and path, lindex picks 0 and then element 0 of that.
    const SameValueCase cases[] = {
        {"lindex", "0 0", 1, Ok("0")},
        {"lindex", "1", 1, Ok("")},
        {"lindex", "0", 2, Ok("0")},
        {"lrange", "0", 2, Ok("0")},
        {"lreplace", "0", 2, Ok("")},
        {"linsert", "0", 2, Ok("0 0")},
        {"join", "a b", 1, Ok("aa bb")},
        {"lsearch", "5", 1, Ok("0")},
    };
    for (const SameValueCase &c : cases) {
        Zol_Obj *command = Zol_NewStringObj(c.command, -1);
        Zol_Obj *value = Zol_NewStringObj(c.value, -1);
        Zol_IncrRefCount(command);
        Zol_IncrRefCount(value);
        // Each word holds its own reference, as the evaluator's do.
        std::vector<Zol_Obj *> objv = {command};
        // The loop runs to copies inclusive, which makes copies + 1 words of the same value.
        for (int i = 0; i <= c.copies; i++) {
            objv.push_back(value);
            Zol_IncrRefCount(value);
        }
        EXPECT_EQ(c.expected, Invoke(objv)) << c.command << " " << c.value;
        Zol_ResetResult(interp);
        Release(objv);
        // This is the reference taken when the value was made; those of the words went with
        // Release.
        Zol_DecrRefCount(value);
    }

    // The pattern read as an integer is the list word itself.
    std::vector<Zol_Obj *> objv = Words("lsearch -exact -integer 5");
    objv.push_back(objv[3]);
    // The value is now in the vector twice and Release drops a reference for each entry, so the
    // second entry needs one of its own.
    Zol_IncrRefCount(objv[3]);
    EXPECT_EQ(Ok("0"), Invoke(objv));
    Release(objv);
}

// ---------------------------------------------------------------------------
// Copies and representations.

TEST_F(ListCmdTest, SharedListsAreCopiedUnsharedOnesChanged)
{
    std::vector<Zol_Obj *> objv = Words("linsert {a b} 1 x");
    Zol_Obj *list = objv[1];
    Zol_IncrRefCount(list);  // a second holder: a variable
    EXPECT_EQ(Ok("a x b"), Invoke(objv));
    EXPECT_STREQ("a b", Zol_GetObjString(list));
    // Equal text would not show whether the original was changed and handed back, so the pointers
    // are compared.
    EXPECT_NE(list, Zol_GetObjResult(interp));
    Zol_DecrRefCount(list);

    // Held once, the list itself becomes the result.
    EXPECT_EQ(Ok("a x b"), Invoke(objv));
    // The second call starts again from "a b", as the first one left the list alone. Only the same
    // pointer proves that no copy was made this time.
    EXPECT_EQ(list, Zol_GetObjResult(interp));
    Release(objv);

    objv = Words("lreplace {a b c} 0 0 z");
    Zol_Obj *other = objv[1];
    // The second holder makes the list shared, so lreplace has to work on a copy and leave "a b c"
    // as it is.
    Zol_IncrRefCount(other);
    EXPECT_EQ(Ok("z b c"), Invoke(objv));
    EXPECT_STREQ("a b c", Zol_GetObjString(other));
    Zol_DecrRefCount(other);
    Release(objv);
}

TEST_F(ListCmdTest, HotPathsKeepTheirRepresentations)
{
    std::vector<Zol_Obj *> objv = Words("lindex {a b c d} 2");
    EXPECT_EQ(Ok("c"), Invoke(objv));
    ASSERT_EQ(&zolListType, objv[1]->type);
    ASSERT_EQ(&zolIntType, objv[2]->type);
    // This pointer belongs to the list representation. If a later call finds the same one, the
    // text was not parsed into a new list in between.
    void *record = objv[1]->internal.twoPtrValue.ptr1;
    EXPECT_EQ(Ok("c"), Invoke(objv));
    EXPECT_EQ(record, objv[1]->internal.twoPtrValue.ptr1);
    // The index word must stay an integer too; turning it into a list to walk it as a path would
    // mean parsing the number again on the next call.
    EXPECT_EQ(&zolIntType, objv[2]->type);

    // llength of the same list word reads the same record.
    std::vector<Zol_Obj *> length = Words("llength");
    // The list word is borrowed: no reference is added for this second vector.
    length.push_back(objv[1]);
    EXPECT_EQ(Ok("4"), Invoke(length));
    EXPECT_EQ(record, objv[1]->internal.twoPtrValue.ptr1);
    // Only the command word belongs to this vector. Calling Release on it would also drop the
    // list's reference, which the next line drops through objv.
    Zol_DecrRefCount(length[0]);
    Release(objv);
}


// ---------------------------------------------------------------------------
// lset.

class LsetCmdTest : public CommandTest {
protected:
    // A failed assertion here returns from this helper only, and the calling test goes on.
    void Set(const char *name, const char *text)
    {
        ASSERT_NE(nullptr,
                  Zol_SetVarString(interp, name, text, ZOL_LEAVE_ERR_MSG));
    }
    std::string Get(const char *name)
    {
        const char *text = Zol_GetVarString(interp, name, 0);
        return text != NULL ? text : "<none>";
    }
};

TEST_F(LsetCmdTest, IndexesAndMessages)
{
    struct LsetCase {
        const char *initial;
        const char *line;
        Outcome expected;
        const char *after;  // the variable afterwards
    };
    const char badIndex[] = "\": must be integer or end?-integer?";
    // Each failing case also checks the variable, which must keep its old value. Unlike linsert,
    // lset cannot append: index 3 of {a b c} is out of range. With end at 2, end-2 is 0 and
    // replaces a. No index, or an empty one, replaces the whole value.
    const LsetCase cases[] = {
        {"a b c", "lset x 1 z", Ok("a z c"), "a z c"},
        {"a b c", "lset x end z", Ok("a b z"), "a b z"},
        {"a b c", "lset x end-2 z", Ok("z b c"), "z b c"},
        {"a {b c}", "lset x {1 0} q", Ok("a {q c}"), "a {q c}"},
        {"a {b c}", "lset x 1 end q", Ok("a {b q}"), "a {b q}"},
        {"a b", "lset x v", Ok("v"), "v"},
        {"a b", "lset x {} v", Ok("v"), "v"},
        {"a b c", "lset x 3 z", Error("list index out of range"), "a b c"},
        {"a b c", "lset x -1 z", Error("list index out of range"), "a b c"},
        {"a {b c}", "lset x 1 2 z", Error("list index out of range"),
         "a {b c}"},
        {"a b c", "lset x end+1 z",
         Error(std::string("bad index \"end+1") + badIndex), "a b c"},
        {"a b c", "lset x {0 x} z",
         Error(std::string("bad index \"x") + badIndex), "a b c"},
        {"{a", "lset x 0 z", Error("unmatched open brace in list"), "{a"},
        {"a b", "lset x",
         Error("wrong # args: should be \"lset listVar index ?index...? "
               "value\""),
         "a b"},
        {"a b", "lset", Error("wrong # args: should be \"lset listVar index "
                              "?index...? value\""),
         "a b"},
        {"a b", "lset y 0 z", Error("can't read \"y\": no such variable"),
         "a b"},
    };
    for (const LsetCase &c : cases) {
        // Setting x again for each case keeps the result of one lset from reaching the next.
        Set("x", c.initial);
        EXPECT_EQ(c.expected, Run(c.line)) << c.line;
        EXPECT_EQ(c.after, Get("x")) << c.line;
    }
}

// A list held by two variables is copied; one held by its variable alone
// is changed in place.
TEST_F(LsetCmdTest, CopyOnWrite)
{
    Zol_Obj *list = Zol_NewStringObj("a {b c}", -1);
    ASSERT_NE(nullptr, Zol_SetVarValue(interp, "x", NULL, list, 0));
    ASSERT_NE(nullptr, Zol_SetVarValue(interp, "y", NULL, list, 0));
    // The change is one level down, in the inner list {b c}. Copying only the outer list would
    // leave that inner list common to x and y, and y would then read "a {b z}" as well.
    EXPECT_EQ(Ok("a {b z}"), Run("lset x 1 1 z"));
    EXPECT_EQ("a {b z}", Get("x"));
    EXPECT_EQ("a {b c}", Get("y"));
    EXPECT_EQ(list, Zol_GetVarValue(interp, "y", NULL, 0));

    // Since the first lset, x has a list of its own. The pointer is kept without taking a
    // reference, because a second holder would make the list shared and force the copy this step
    // rules out.
    Zol_Obj *held = Zol_GetVarValue(interp, "x", NULL, 0);
    EXPECT_EQ(Ok("q {b z}"), Run("lset x 0 q"));
    EXPECT_EQ(held, Zol_GetVarValue(interp, "x", NULL, 0));
}


// ---------------------------------------------------------------------------
// lsort -command.

// Compares two integers; with an extra first argument the order is
// multiplied by it.  Client data, when set, is a value whose
// representation each call changes (it is made a string and counted).
int CompareNumbersObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                         int objc, Zol_Obj *const objv[])
{
    // Asking for the character count is what disturbs the value's representation; the count itself
    // is not used.
    if (clientData != NULL) {
        Zol_GetObjCharCount(static_cast<Zol_Obj *>(clientData));
    }
    int factor = 1, a, b;
    // Four words mean name, factor and two operands. The operands are taken from the end, so the
    // same code serves both forms of the command.
    if (objc == 4 && Zol_GetIntFromObj(interp, objv[1], &factor) != ZOL_OK) {
        return ZOL_ERROR;
    }
    if (Zol_GetIntFromObj(interp, objv[objc - 2], &a) != ZOL_OK ||
        Zol_GetIntFromObj(interp, objv[objc - 1], &b) != ZOL_OK) {
        return ZOL_ERROR;
    }
    // The order is first reduced to -1, 0 or 1, where a difference of two large integers could
    // overflow. With {cmpnum -1}, comparing 3 and 10 gives -1 times -1, which is 1, so 3 goes
    // after 10.
    Zol_SetObjResult(interp, Zol_NewIntObj(factor * (a > b ? 1 : a < b ? -1
                                                                      : 0)));
    return ZOL_OK;
}

// Answers its client data's text, or fails with code (intptr_t) data.
int AnswerTextObjCmd(Zol_ClientData clientData, Zol_Interp *interp, int,
                     Zol_Obj *const[])
{
    Zol_SetObjResult(interp,
                     Zol_NewStringObj(static_cast<const char *>(clientData),
                                      -1));
    return ZOL_OK;
}

// The return code travels in the pointer value itself, so there is nothing to point at or free.
// The message is set for every code, so a test can see whether it comes through lsort.
int FailWithCodeObjCmd(Zol_ClientData clientData, Zol_Interp *interp, int,
                       Zol_Obj *const[])
{
    Zol_SetObjResult(interp, Zol_NewStringObj("comparison failed", -1));
    return static_cast<int>(reinterpret_cast<intptr_t>(clientData));
}

class LsortCommandTest : public CommandTest {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, as the registrations need interp.
        CommandTest::SetUp();
        Zol_CreateObjCommand(interp, "cmpnum", CompareNumbersObjCmd, NULL,
                             NULL);
        // Client data is a non-const pointer, hence the cast; the procedure only reads the text.
        Zol_CreateObjCommand(interp, "answer", AnswerTextObjCmd,
                             const_cast<char *>("abc"), NULL);
        // This is the smallest 32-bit integer, whose negation does not fit. A decreasing sort that
        // turned the order round by changing the sign of the answer would go wrong on it.
        Zol_CreateObjCommand(interp, "answerhuge", AnswerTextObjCmd,
                             const_cast<char *>("-2147483648"), NULL);
        Zol_CreateObjCommand(interp, "fail", FailWithCodeObjCmd,
                             reinterpret_cast<void *>(ZOL_ERROR), NULL);
        Zol_CreateObjCommand(interp, "break", FailWithCodeObjCmd,
                             reinterpret_cast<void *>(ZOL_BREAK), NULL);
    }
};

TEST_F(LsortCommandTest, ComparisonCommands)
{
    // The comparison command gets the two elements after its own words, or with -index the picked
    // parts of them. Decreasing order turns its answer round. Under -unique, 2 and 02 compare
    // equal, so the group leaves just its last member, giving "1 2".
    RunTable({
        {"lsort -command cmpnum {3 10 2 1}", Ok("1 2 3 10")},
        {"lsort -command {cmpnum -1} {3 10 2 1}", Ok("10 3 2 1")},
        {"lsort -decreasing -command cmpnum {3 10 2 1}", Ok("10 3 2 1")},
        {"lsort -unique -command cmpnum {2 02 1 2}", Ok("1 2")},
        {"lsort -index 1 -command cmpnum {{a 2} {b 1}}", Ok("{b 1} {a 2}")},
        {"lsort -command cmpnum {}", Ok("")},
        {"lsort -command cmpnum {5}", Ok("5")},
        // Always "smaller": the order stays, or is reversed when decreasing.
        {"lsort -command answerhuge {a b c}", Ok("a b c")},
        {"lsort -command answerhuge -decreasing {a b c}", Ok("c b a")},
        {"lsort -command answer {b a}",
         Error("-compare command returned non-numeric result")},
        {"lsort -command cmpnum {1 x 2}",
         Error("expected integer but got \"x\"")},
        {"lsort -command fail {b a c}", Error("comparison failed")},
        {"lsort -command nosuch {b a}",
         Error("invalid command name \"nosuch\"")},
        {"lsort -command cmpnum -integer {b a}",
         Error("expected integer but got \"b\"")},
    });
    // The command's own code is lsort's.
    EXPECT_EQ(ZOL_BREAK, Run("lsort -command break {b a}").code);
}

TEST_F(LsortCommandTest, FailureIsNotedInErrorInfo)
{
    EXPECT_EQ(ZOL_ERROR, Run("lsort -command fail {b a}").code);
    const char *info = Zol_GetVarString(interp, "errorInfo", ZOL_GLOBAL_ONLY);
    ASSERT_NE(nullptr, info);
    // Only this part is searched for, because the trace holds the error message and other text
    // around it.
    EXPECT_NE(nullptr, std::strstr(info, "\n    (-compare command)")) << info;
}

// A comparison command that changes the representation of the list being
// sorted does not take its elements away.
TEST_F(LsortCommandTest, CommandMayChangeTheSortedList)
{
    std::vector<Zol_Obj *> objv = Words("lsort -command shimmer {5 3 4 1 2}");
    // The command is created after the words because its client data is the list word itself. Each
    // comparison then asks that list for its character count while lsort is still working on its
    // elements.
    Zol_CreateObjCommand(interp, "shimmer", CompareNumbersObjCmd, objv[3],
                         NULL);
    EXPECT_EQ(Ok("1 2 3 4 5"), Invoke(objv));
    // The command still has a bare pointer to the list and holds no reference through it, so it
    // must not be run after this.
    Release(objv);
}

}  // namespace
