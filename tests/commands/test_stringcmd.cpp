// The string command: each subcommand's main paths, options and
// messages, the character classes of `string is`, the option prefix rule,
// the comparison methods chosen by the values' types, byte arrays, words
// that are one value, and the representations that the hot paths keep.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bytearray.h"
#include "core/number.h"
#include "core/string.h"
#include "tests/commands/command_runner.h"

namespace {

// Checks the string command in two ways: tables of scripts, and direct calls through String, which
// passes values whose internal type the test has chosen. String takes a reference for each word
// before the call and gives the words back afterwards, so values made in place need no cleaning
// up, whereas a test that looks at a value after the call must hold a reference of its own. Some
// tests look past the result at the value's type, text pointer or internal record, to show that a
// command read it without converting it.
class StringCmdTest : public CommandTest {
protected:
    std::string Var(const char *name)
    {
        const char *text = Zol_GetVarString(interp, name, 0);
        return text != NULL ? text : "<none>";
    }

    // Calls `string` with the given values after the command word.
    Outcome String(const std::vector<Zol_Obj *> &args)
    {
        std::vector<Zol_Obj *> objv = Words("string");
        for (Zol_Obj *arg : args) {
            // One value may fill several words, so it gets a reference for each place it takes.
            Zol_IncrRefCount(arg);
            objv.push_back(arg);
        }
        Outcome outcome = Invoke(objv);
        // The words must stay alive until the call has returned and its outcome has been taken.
        Release(objv);
        return outcome;
    }

    // The default length reads up to the terminating zero; a text with a zero byte inside needs
    // its length given.
    static Zol_Obj *Text(const char *text, int length = -1)
    {
        return Zol_NewStringObj(text, length);
    }
};

TEST_F(StringCmdTest, SubcommandLookupAndUsage)
{
    // An abbreviation must fit exactly one subcommand: "len" can only be length, while "to" fits
    // tolower, toupper and totitle and is refused as ambiguous.
    RunTable({
        {"string",
         Error("wrong # args: should be \"string option arg ?arg ...?\"")},
        {"string bogus x",
         Error("bad option \"bogus\": must be bytelength, compare, equal, "
               "first, index, is, last, length, map, match, range, repeat, "
               "replace, tolower, toupper, totitle, trim, trimleft, "
               "trimright, wordend, or wordstart")},
        {"string to abc",
         Error("ambiguous option \"to\": must be bytelength, compare, "
               "equal, first, index, is, last, length, map, match, range, "
               "repeat, replace, tolower, toupper, totitle, trim, trimleft, "
               "trimright, wordend, or wordstart")},
        {"string len abc", Ok("3")},
        // An abbreviated subcommand shows in full in the usage message.
        {"string byte",
         Error("wrong # args: should be \"string bytelength string\"")},
    });
}

// Lengths and indices count characters and only bytelength counts bytes: an a with an accented e
// is 2 characters in 3 bytes, and with the euro sign added it is 3 characters.
TEST_F(StringCmdTest, BytelengthLengthIndexRange)
{
    // An index outside the text gives an empty result, not an error, and range cuts its ends to
    // the text, so -5 to 99 is all of "abc" while 2 to 1 is empty. In "abcdef", end-1 is 4, which
    // gives "bcde". Only a word that is no index at all is an error.
    RunTable({
        {"string bytelength abc", Ok("3")},
        {"string bytelength a\xc3\xa9", Ok("3")},
        {"string bytelength {}", Ok("0")},
        {"string bytelength a b",
         Error("wrong # args: should be \"string bytelength string\"")},
        {"string length abc", Ok("3")},
        {"string length a\xc3\xa9\xe2\x82\xac", Ok("3")},
        {"string length {}", Ok("0")},
        {"string length",
         Error("wrong # args: should be \"string length string\"")},
        {"string index abc end", Ok("c")},
        {"string index abc end-1", Ok("b")},
        {"string index abc 0", Ok("a")},
        {"string index abc 5", Ok("")},
        {"string index abc -1", Ok("")},
        {"string index a\xc3\xa9z 1", Ok("\xc3\xa9")},
        {"string index abc end-", Error("bad index \"end-\": must be integer "
                                        "or end?-integer?")},
        {"string index abc 1.5", Error("bad index \"1.5\": must be integer "
                                       "or end?-integer?")},
        {"string index abc",
         Error("wrong # args: should be \"string index string charIndex\"")},
        {"string range abcdef 1 end-1", Ok("bcde")},
        {"string range abc -5 99", Ok("abc")},
        {"string range abc 2 1", Ok("")},
        {"string range a\xc3\xa9z 1 end", Ok("\xc3\xa9z")},
        {"string range abc 0 x", Error("bad index \"x\": must be integer or "
                                       "end?-integer?")},
        {"string range abc 1",
         Error("wrong # args: should be \"string range string first last\"")},
    });
}

// The result is reduced to -1, 0 or 1, and a text that is the beginning of another sorts before
// it. A negative -length sets no limit, and 0 makes any two texts equal.
TEST_F(StringCmdTest, CompareAndEqual)
{
    const char compareUsage[] =
        "wrong # args: should be \"string compare ?-nocase? ?-length int? "
        "string1 string2\"";
    // Options may be shortened to -n or -l, but a lone dash is refused. The number of words is
    // checked as well: four -nocase words are too many although each is valid, and "-length a b"
    // has too few words for a number and two strings.
    RunTable({
        {"string compare abc abd", Ok("-1")},
        {"string compare abd abc", Ok("1")},
        {"string compare abc abc", Ok("0")},
        {"string compare ab abc", Ok("-1")},
        {"string compare abc ab", Ok("1")},
        {"string compare {} {}", Ok("0")},
        {"string compare -length 0 abc xyz", Ok("0")},
        {"string compare -length -1 ab abc", Ok("-1")},
        {"string compare -length 2 abc abd", Ok("0")},
        {"string compare -length 5 ab abc", Ok("-1")},
        {"string compare -length 3 abc abc", Ok("0")},
        {"string compare -nocase ABC abc", Ok("0")},
        {"string compare -nocase abc ABD", Ok("-1")},
        {"string compare -n ABC abc", Ok("0")},
        {"string compare -l 2 -no abc ABX", Ok("0")},
        {"string compare \xc3\xa9 e", Ok("1")},
        // Characters, not bytes: U+0000 (two bytes C0 80) is below U+0001.
        {"string compare \xc0\x80 \x01", Ok("-1")},
        {"string compare -nocase \xc3\x89 \xc3\xa9", Ok("0")},
        {"string compare -length 1 \xc3\xa9x \xc3\xa9y", Ok("0")},
        {"string compare -bogus a b",
         Error("bad option \"-bogus\": must be -nocase or -length")},
        {"string compare - a b",
         Error("bad option \"-\": must be -nocase or -length")},
        {"string compare -nocasex a b",
         Error("bad option \"-nocasex\": must be -nocase or -length")},
        {"string compare -length x a b",
         Error("expected integer but got \"x\"")},
        {"string compare -length a b", Error(compareUsage)},
        {"string compare a", Error(compareUsage)},
        {"string compare -nocase -nocase -nocase -nocase a b",
         Error(compareUsage)},
        {"string equal abc abc", Ok("1")},
        {"string equal abc abd", Ok("0")},
        {"string equal ab abc", Ok("0")},
        {"string equal -nocase ABC abc", Ok("1")},
        {"string equal -length 2 abc abd", Ok("1")},
        {"string equal -length 0 a b", Ok("1")},
        {"string equal \xc0\x80 {}", Ok("0")},
        {"string equal -bogus a b",
         Error("bad option \"-bogus\": must be -nocase or -length")},
        {"string equal a",
         Error("wrong # args: should be \"string equal ?-nocase? ?-length "
               "int? string1 string2\"")},
    });
}

// Whichever method the values' types select, the answer is the same.
TEST_F(StringCmdTest, ComparisonMethodsAgree)
{
    struct Pair {
        const char *a, *b;
        // A negative length leaves the option out of the call.
        int length;
        int expected;
    };
    const Pair pairs[] = {
        {"abc", "abd", -1, -1}, {"abd", "abc", -1, 1},  {"ab", "abc", -1, -1},
        {"abc", "abc", -1, 0},  {"abc", "abd", 2, 0},   {"ab", "abc", 5, -1},
        {"12", "123", -1, -1},  {"", "a", -1, -1},      {"a\xc3\xa9", "a\xc3\xa9", -1, 0},
        {"\xc3\xa9", "\xc3\xa8", -1, 1},
    };
    // Each form prepares the two values differently before the call, so that the command finds
    // other internal types and may choose another way to compare.
    enum Form { UNTYPED, STRING, MIXED, INTEGER_AND_STRING, BYTES };
    for (const Pair &p : pairs) {
        for (Form form : {UNTYPED, STRING, MIXED, INTEGER_AND_STRING, BYTES}) {
            // The values are made anew for each form, because the preparation changes their
            // internal representation for good.
            Zol_Obj *a = Text(p.a);
            Zol_Obj *b = Text(p.b);
            // Asking for the character count gives the value the string type; in the MIXED form
            // only the first value gets it.
            if (form == STRING || form == MIXED) {
                Zol_GetObjCharCount(a);
            }
            if (form == STRING) {
                // This goes further than counting and gives the second value its array of 16-bit
                // characters.
                Zol_GetUnicodeFromObj(b, NULL);
            }
            // Only texts such as "12" become integers here. For the others the conversion fails,
            // which is fine: no interpreter is passed, so no message is left, and the value stays
            // text.
            if (form == INTEGER_AND_STRING) {
                int ignored;
                (void)Zol_GetIntFromObj(NULL, a, &ignored);
                Zol_GetObjCharCount(b);
            }
            if (form == BYTES) {
                // Byte arrays of the strings' characters compare as bytes;
                // the test texts keep the same order as bytes.
                Zol_GetByteArrayFromObj(a, NULL);
                Zol_GetByteArrayFromObj(b, NULL);
            }
            // The words are put together by hand because a script could not keep the prepared
            // types.
            std::vector<Zol_Obj *> args = {Text("compare")};
            if (p.length >= 0) {
                args.push_back(Text("-length"));
                args.push_back(Zol_NewIntObj(p.length));
            }
            args.push_back(a);
            args.push_back(b);
            EXPECT_EQ(Ok(std::to_string(p.expected)), String(args))
                << p.a << " " << p.b << " form " << form;
        }
    }
}

// For first, the index is where the search starts; for last, it is the last character that a match
// may use. In "abcbc" the final "bc" covers 3 and 4, so a limit of 3 finds the one at 1 and a
// limit of 4 finds the one at 3.
TEST_F(StringCmdTest, FirstAndLast)
{
    // An empty search text is never found, nor is one longer than the text searched. A start past
    // the end gives -1, and one below zero counts as 0 for first but leaves last nothing to
    // search.
    RunTable({
        {"string first bc abcbc", Ok("1")},
        {"string first bc abcbc 2", Ok("3")},
        {"string first x abc 5", Ok("-1")},
        {"string first c abc end", Ok("2")},
        {"string first b abc end", Ok("-1")},
        {"string first a abc -5", Ok("0")},
        {"string first {} abc", Ok("-1")},
        {"string first abcd abc", Ok("-1")},
        {"string first \xc3\xa9 a\xc3\xa9\x62", Ok("1")},
        {"string first b a\xc3\xa9\x62", Ok("2")},
        {"string first a abc x",
         Error("bad index \"x\": must be integer or end?-integer?")},
        {"string first a",
         Error("wrong # args: should be \"string first subString string "
               "?startIndex?\"")},
        {"string last b abcb 2", Ok("1")},
        {"string last b abcb", Ok("3")},
        {"string last b abcb -1", Ok("-1")},
        {"string last b abcb 10", Ok("3")},
        {"string last b abcb end", Ok("3")},
        {"string last bc abcbc 3", Ok("1")},
        {"string last bc abcbc 4", Ok("3")},
        {"string last abc abc 1", Ok("-1")},
        {"string last {} abc", Ok("-1")},
        {"string last abcd abc", Ok("-1")},
        {"string last \xc3\xa9 \xc3\xa9\x61\xc3\xa9", Ok("2")},
        {"string last a abc end+1",
         Error("bad index \"end+1\": must be integer or end?-integer?")},
        {"string last a b c d",
         Error("wrong # args: should be \"string last subString string "
               "?startIndex?\"")},
    });
}

TEST_F(StringCmdTest, IsClasses)
{
    struct IsCase {
        const char *cls;
        const char *text;
        int member;
        // Usually the position of the first character that does not fit. It is -1 where a number
        // is too large for the reader, as with 1e999 or twenty nines.
        int failIndex;  // checked when not a member
    };
    // White space around a number is allowed, so " 12 x" fails only at the x, index 4. A leading
    // zero means octal, so "08" fails at the 8, and "0x1F" is read as hexadecimal. 4294967296 is
    // read to its end but does not fit an integer, which gives 10, its length. A double that is
    // too small, 1e-400, still counts as a member, unlike one that is too large.
    const IsCase cases[] = {
        {"alnum", "abc123", 1, 0},    {"alnum", "abc-", 0, 3},
        {"alpha", "ab\xc3\xa9", 1, 0}, {"alpha", "ab1", 0, 2},
        {"ascii", "abc", 1, 0},       {"ascii", "a\xc3\xa9", 0, 1},
        {"control", "\x01\x02", 1, 0}, {"control", "\x01" "a", 0, 1},
        {"boolean", "true", 1, 0},    {"boolean", "TRUE", 1, 0},
        {"boolean", "tr", 1, 0},      {"boolean", "0", 1, 0},
        {"boolean", "off", 1, 0},     {"boolean", "maybe", 0, 0},
        {"boolean", "2", 0, 0},       {"digit", "123", 1, 0},
        {"digit", "12a", 0, 2},       {"double", "1.5", 1, 0},
        {"double", "1e10", 1, 0},     {"double", " 1.5 ", 1, 0},
        {"double", "12", 1, 0},       {"double", "0x1F", 1, 0},
        {"double", "abc", 0, 0},      {"double", "1.5x", 0, 3},
        {"double", "1e-400", 1, 0},
        {"double", "1.5 x", 0, 4},    {"double", "1e999", 0, -1},
        {"double", "99999999999999999999999", 0, -1},
        {"false", "false", 1, 0},     {"false", "no", 1, 0},
        {"false", "yes", 0, 0},       {"graph", "abc", 1, 0},
        {"graph", "a b", 0, 1},       {"integer", "12", 1, 0},
        {"integer", "-5", 1, 0},      {"integer", "0x1F", 1, 0},
        {"integer", " 7 ", 1, 0},     {"integer", "12abc", 0, 2},
        {"integer", "4294967296", 0, 10},
        {"integer", "99999999999999999999", 0, -1},
        {"integer", " 12 x", 0, 4},   {"integer", "abc", 0, 0},
        {"integer", "08", 0, 1},      {"integer", "1.5", 0, 1},
        {"lower", "abc", 1, 0},       {"lower", "aBc", 0, 1},
        {"print", "a b", 1, 0},       {"print", "a\x01", 0, 1},
        {"punct", "!?", 1, 0},        {"punct", "!a", 0, 1},
        {"space", " \t", 1, 0},       {"space", " a", 0, 1},
        {"true", "yes", 1, 0},        {"true", "no", 0, 0},
        {"upper", "ABC", 1, 0},       {"upper", "AbC", 0, 1},
        {"wordchar", "a_1", 1, 0},    {"wordchar", "a-b", 0, 1},
        {"xdigit", "0aF", 1, 0},      {"xdigit", "0g", 0, 1},
        {"xdigit", "0\xc3\xa9", 0, 1},
    };
    for (const IsCase &c : cases) {
        // Removes the index left by the case before, so that a member can be seen to leave the
        // variable unset.
        Zol_UnsetVarByName(interp, "v", 0);
        std::vector<Zol_Obj *> args = {Text("is"), Text(c.cls),
                                       Text("-failindex"), Text("v"),
                                       Text(c.text)};
        EXPECT_EQ(Ok(std::to_string(c.member)), String(args))
            << c.cls << " " << c.text;
        // A member must not write the variable at all; otherwise it holds the index at which the
        // class check failed.
        EXPECT_EQ(c.member ? "<none>" : std::to_string(c.failIndex), Var("v"))
            << c.cls << " " << c.text;
    }
}

// An empty text belongs to a class unless -strict is given. Class names and options may both be
// shortened as long as they stay clear: "a" alone fits alnum, alpha and ascii and is refused.
TEST_F(StringCmdTest, IsOptionsAndMessages)
{
    const char usage[] = "wrong # args: should be \"string is class "
                         "?-strict? ?-failindex var? str\"";
    RunTable({
        {"string is integer {}", Ok("1")},
        {"string is alpha {}", Ok("1")},
        {"string is integer -strict {}", Ok("0")},
        {"string is integer -s 12", Ok("1")},
        {"string is bogus x",
         Error("bad class \"bogus\": must be alnum, alpha, ascii, control, "
               "boolean, digit, double, false, graph, integer, lower, print, "
               "punct, space, true, upper, wordchar, or xdigit")},
        {"string is a x",
         Error("ambiguous class \"a\": must be alnum, alpha, ascii, "
               "control, boolean, digit, double, false, graph, integer, "
               "lower, print, punct, space, true, upper, wordchar, or "
               "xdigit")},
        {"string is integer -bogus x",
         Error("bad option \"-bogus\": must be -strict or -failindex")},
        {"string is integer -strictx x",
         Error("bad option \"-strictx\": must be -strict or -failindex")},
        {"string is integer -failindex x", Error(usage)},
        {"string is integer", Error(usage)},
        {"string is integer a b c d e", Error(usage)},
    });
    // With -strict the empty text fails at index 0, and both options are given here by their first
    // letters.
    EXPECT_EQ(Ok("0"), Run("string is integer -s -f v {}"));
    EXPECT_EQ("0", Var("v"));
    // The digits 12 are accepted, so the failure lies at index 2.
    EXPECT_EQ(Ok("0"), Run("string is integer -failindex w 12abc"));
    EXPECT_EQ("2", Var("w"));

    // A variable that cannot be set makes the command fail.
    ASSERT_NE(nullptr, Zol_SetVarElemString(interp, "arr", "e", "1", 0));
    // The text must fail the check, since the variable is written only for a text outside the
    // class.
    Outcome outcome = Run("string is integer -failindex arr x");
    EXPECT_EQ(ZOL_ERROR, outcome.code);
    EXPECT_EQ("can't set \"arr\": variable is array", outcome.result);
}

// Values that already hold a number or a boolean are members at once.
TEST_F(StringCmdTest, IsAcceptsTypedValues)
{
    EXPECT_EQ(Ok("1"), String({Text("is"), Text("integer"), Zol_NewIntObj(7)}));
    // An integer value is also accepted as a double.
    EXPECT_EQ(Ok("1"), String({Text("is"), Text("double"), Zol_NewIntObj(7)}));
    EXPECT_EQ(Ok("1"),
              String({Text("is"), Text("double"), Zol_NewDoubleObj(1.5)}));
    Zol_Obj *truth = Text("on");
    int ignored;
    // The conversion leaves a boolean in the value, so the class check meets a typed value and not
    // just the text "on".
    ASSERT_EQ(ZOL_OK, Zol_GetBooleanFromObj(NULL, truth, &ignored));
    EXPECT_EQ(Ok("1"), String({Text("is"), Text("true"), truth}));
}

// At each position the pairs are tried in list order and the first key that fits wins, not the
// longest: with {a 1 ab 2} "abc" becomes "1bc", and with the pairs turned round it becomes "2c".
TEST_F(StringCmdTest, Map)
{
    // Replaced text is not looked at again, so {a b b a} swaps the letters of "abba" into "baab".
    // The search goes on after the key, which makes "xa" of "aaa" for the key aa. An empty key
    // never matches, and a list with an odd number of elements is an error.
    RunTable({
        {"string map {a 1 ab 2} abc", Ok("1bc")},
        {"string map {ab 2 a 1} abc", Ok("2c")},
        {"string map {a b b a} abba", Ok("baab")},
        {"string map {} abc", Ok("abc")},
        {"string map {a b} {}", Ok("")},
        {"string map {{} x a y} abc", Ok("ybc")},
        {"string map {abc x} ab", Ok("ab")},
        {"string map {aa x} aaa", Ok("xa")},
        {"string map -nocase {A x} aAb", Ok("xxb")},
        {"string map -n {A x} aAb", Ok("xxb")},
        {"string map -nocase {ab X} AbAB", Ok("XX")},
        {"string map {a \xc3\xa9} aba", Ok("\xc3\xa9\x62\xc3\xa9")},
        {"string map {\xc3\xa9 e} a\xc3\xa9\x62\xc3\xa9", Ok("aebe")},
        {"string map {a \xc3\xa9 \xc3\xa9 a} a\xc3\xa9", Ok("\xc3\xa9\x61")},
        {"string map -nocase {\xc3\x89 x} \xc3\xa9", Ok("x")},
        {"string map {a} b", Error("char map list unbalanced")},
        {"string map {a b c} b", Error("char map list unbalanced")},
        {"string map \\{a a", Error("unmatched open brace in list")},
        {"string map -bogus {a b} a",
         Error("bad option \"-bogus\": must be -nocase")},
        {"string map a",
         Error("wrong # args: should be \"string map ?-nocase? charMap "
               "string\"")},
    });
}

// Replace leaves the text alone when the range is reversed or lies wholly outside it, even if a
// new text is given. A range that lies partly inside is cut to fit, so -1 to 0 replaces just the
// first character.
TEST_F(StringCmdTest, MatchRepeatReplace)
{
    // The size of a repeated text is checked before it is built: 2 bytes times 1073741824 is
    // 2147483648, one more than an int can hold, and even 2147483647 bytes are refused. A count of
    // zero or less gives an empty text, and a count that is no int fails earlier with a message of
    // its own.
    RunTable({
        {"string match a* abc", Ok("1")},
        {"string match a* bc", Ok("0")},
        {"string match -nocase A* abc", Ok("1")},
        {"string match {[a-c]?} bz", Ok("1")},
        {"string match ? \xc3\xa9", Ok("1")},
        {"string match -bogus a a",
         Error("bad option \"-bogus\": must be -nocase")},
        {"string match a",
         Error("wrong # args: should be \"string match ?-nocase? pattern "
               "string\"")},
        {"string repeat ab 3", Ok("ababab")},
        {"string repeat ab 0", Ok("")},
        {"string repeat ab -2", Ok("")},
        {"string repeat ab 1", Ok("ab")},
        {"string repeat {} 5", Ok("")},
        {"string repeat \xc3\xa9 2", Ok("\xc3\xa9\xc3\xa9")},
        {"string repeat ab x", Error("expected integer but got \"x\"")},
        {"string repeat ab 99999999999",
         Error("integer value too large to represent")},
        {"string repeat ab 1073741824",
         Error("result of string repeat is too large")},
        {"string repeat a 2147483647",
         Error("result of string repeat is too large")},
        {"string repeat ab",
         Error("wrong # args: should be \"string repeat string count\"")},
        {"string replace abc 5 6 x", Ok("abc")},
        {"string replace abc 1 1 x", Ok("axc")},
        {"string replace abc 1 1", Ok("ac")},
        {"string replace abc -1 0 x", Ok("xbc")},
        {"string replace abc 1 end", Ok("a")},
        {"string replace abc 2 1 x", Ok("abc")},
        {"string replace abc -2 -1 x", Ok("abc")},
        {"string replace abc 0 99 x", Ok("x")},
        {"string replace a\xc3\xa9z 1 1 e", Ok("aez")},
        {"string replace abc 1 1 \xc3\xa9", Ok("a\xc3\xa9\x63")},
        {"string replace abc 1 x",
         Error("bad index \"x\": must be integer or end?-integer?")},
        {"string replace abc 1",
         Error("wrong # args: should be \"string replace string first last "
               "?string?\"")},
    });
}

// Without indices the whole text is converted, one index selects a single character, and two
// select a range that is cut to the text. A reversed range or an index past the end changes
// nothing.
TEST_F(StringCmdTest, CaseConversion)
{
    // Within its range totitle raises the first character and lowers the rest, so "hELLO" from 2
    // to 3 becomes "hELlO": the first L stays and the second turns small.
    RunTable({
        {"string tolower ABC", Ok("abc")},
        {"string toupper hello 1 2", Ok("hELlo")},
        {"string toupper hello 1", Ok("hEllo")},
        {"string toupper hello end", Ok("hellO")},
        {"string totitle {hello world}", Ok("Hello world")},
        {"string totitle hELLO 0 end", Ok("Hello")},
        {"string totitle hELLO 2 3", Ok("hELlO")},
        {"string toupper abc 5", Ok("abc")},
        {"string toupper abc -5 0", Ok("Abc")},
        {"string toupper abc 2 0", Ok("abc")},
        {"string toupper \xc3\xa9", Ok("\xc3\x89")},
        {"string toupper a\xc3\xa9\x62 1 1", Ok("a\xc3\x89\x62")},
        {"string tolower {}", Ok("")},
        {"string toupper abc x",
         Error("bad index \"x\": must be integer or end?-integer?")},
        {"string toupper",
         Error("wrong # args: should be \"string toupper string ?first? "
               "?last?\"")},
    });
    // A NUL byte in the text does not cut the conversion short.
    Outcome outcome = String({Text("toupper"), Text("a\0b", 3)});
    EXPECT_EQ(Ok(std::string("A\0B", 3)), outcome);
}

// The second argument of trim is a set of characters and not a prefix, so "abc" trimmed by "abc"
// leaves nothing. Without it white space is removed, and with an empty set nothing is.
TEST_F(StringCmdTest, TrimAndWords)
{
    // wordend gives the index just after the word and wordstart that of its first character. A
    // character that is not part of a word stands as a word of its own: the space at 5 in "hello
    // world" starts at 5 and ends at 6. Indices outside the text move to its nearest end, so 99
    // gives 6, the start of "world".
    RunTable({
        {"string trim {  x  }", Ok("x")},
        {"string trim {\t\n x \r}", Ok("x")},
        {"string trimleft xxaxx x", Ok("axx")},
        {"string trimright xxaxx x", Ok("xxa")},
        {"string trim xxaxx x", Ok("a")},
        {"string trim abc abc", Ok("")},
        {"string trim {}", Ok("")},
        {"string trim abc {}", Ok("abc")},
        {"string trim \xc3\xa9\x61\xc3\xa9 \xc3\xa9", Ok("a")},
        {"string trim abcxyzcba abcdefghijklmnopqrs", Ok("xyz")},
        {"string trim a b c",
         Error("wrong # args: should be \"string trim string ?chars?\"")},
        {"string wordend {hello world} 1", Ok("5")},
        {"string wordend {hello world} 5", Ok("6")},
        {"string wordend {hello world} 20", Ok("11")},
        {"string wordend {hello world} -3", Ok("5")},
        {"string wordend {hello world} end", Ok("11")},
        {"string wordend {} 0", Ok("0")},
        {"string wordstart {hello world} 7", Ok("6")},
        {"string wordstart {hello world} 5", Ok("5")},
        {"string wordstart {hello world} 0", Ok("0")},
        {"string wordstart {hello world} 99", Ok("6")},
        {"string wordstart {} 0", Ok("0")},
        {"string wordend abc x",
         Error("bad index \"x\": must be integer or end?-integer?")},
        {"string wordend abc",
         Error("wrong # args: should be \"string wordend string index\"")},
        {"string wordstart abc",
         Error("wrong # args: should be \"string wordstart string index\"")},
    });
}

// U+0000 is a character like any other: texts that differ after one do
// not compare equal, and searches go past it.
TEST_F(StringCmdTest, CharacterZeroDoesNotEndTheText)
{
    // The two texts differ only behind the zero, so a comparison that stopped there would call
    // them equal.
    const Zol_UniChar first[] = {'a', 0, 'b'};
    const Zol_UniChar second[] = {'a', 0, 'c'};
    EXPECT_EQ(Ok("-1"), String({Text("compare"), Zol_NewUnicodeObj(first, 3),
                                Zol_NewUnicodeObj(second, 3)}));
    EXPECT_EQ(Ok("0"), String({Text("equal"), Zol_NewUnicodeObj(first, 3),
                               Zol_NewUnicodeObj(second, 3)}));
    EXPECT_EQ(Ok("2"), String({Text("first"), Text("b"),
                               Zol_NewUnicodeObj(first, 3)}));
    EXPECT_EQ(Ok("2"), String({Text("last"), Text("c"),
                               Zol_NewUnicodeObj(second, 3)}));
    Outcome mapped = String({Text("map"), Text("b x"),
                             Zol_NewUnicodeObj(first, 3)});
    // In the text form U+0000 is written as the two bytes C0 80, so the result holds no zero byte.
    EXPECT_EQ(Ok(std::string("a\xc0\x80x")), mapped);
}

// ---------------------------------------------------------------------------
// Byte arrays.

TEST_F(StringCmdTest, ByteArraysStayBinary)
{
    // The bytes include one that is not ASCII and a zero, which a detour through text could change
    // or cut off.
    const unsigned char data[] = {0x41, 0xE9, 0x00};
    Zol_Obj *bytes = Zol_NewByteArrayObj(data, 3);
    // Held by the test, because the value goes into several calls and its type is read in between.
    Zol_IncrRefCount(bytes);
    EXPECT_EQ(Ok("3"), String({Text("length"), bytes}));
    // The type is unchanged, which shows that the length was read from the bytes without turning
    // the value into a string.
    EXPECT_EQ(&zolByteArrayType, bytes->type);

    EXPECT_EQ(ZOL_OK, String({Text("index"), bytes, Zol_NewIntObj(1)}).code);
    // Belongs to the interpreter, so it is examined before the next command replaces the result.
    Zol_Obj *byte = Zol_GetObjResult(interp);
    ASSERT_EQ(&zolByteArrayType, byte->type);
    int length;
    unsigned char *value = Zol_GetByteArrayFromObj(byte, &length);
    ASSERT_EQ(1, length);
    EXPECT_EQ(0xE9, value[0]);
    EXPECT_EQ(&zolByteArrayType, bytes->type);
    // Index 3 is one past the last byte and gives an empty result, as it does for texts.
    EXPECT_EQ(Ok(""), String({Text("index"), bytes, Text("3")}));

    // Unsigned byte order between byte arrays.
    const unsigned char low[] = {0x01};
    // Read as a signed number this byte would be negative and sort before 0x01.
    const unsigned char high[] = {0xFF};
    EXPECT_EQ(Ok("-1"), String({Text("compare"), Zol_NewByteArrayObj(low, 1),
                                Zol_NewByteArrayObj(high, 1)}));
    Zol_DecrRefCount(bytes);
}

// ---------------------------------------------------------------------------
// Words that are one value; hot paths.

TEST_F(StringCmdTest, OneValueAsSeveralWords)
{
    struct SameValueCase {
        const char *subcommand;
        const char *value;
        int copies;
        Outcome expected;
    };
    // The number of copies is the number of words after the subcommand. "range 1 1 1" asks for
    // character 1 of a text with a single character, hence the empty result. Replace with four
    // copies puts "0" in place of "0", while with three it deletes it. In the map case "a b" is
    // both the pair list and the text, and its a becomes b.
    const SameValueCase cases[] = {
        {"index", "0", 2, Ok("0")},
        {"range", "1", 3, Ok("")},
        {"range", "0", 3, Ok("0")},
        {"replace", "0", 4, Ok("0")},
        {"replace", "0", 3, Ok("")},
        {"first", "1", 3, Ok("-1")},
        {"last", "0", 3, Ok("0")},
        {"map", "a b", 2, Ok("b b")},
        {"repeat", "2", 2, Ok("22")},
        {"toupper", "0", 3, Ok("0")},
        {"wordend", "0", 2, Ok("1")},
        {"compare", "1", 2, Ok("0")},
    };
    for (const SameValueCase &c : cases) {
        // A single object is pushed for all the copies; separate values with equal text would not
        // test sharing.
        Zol_Obj *value = Text(c.value);
        std::vector<Zol_Obj *> args = {Text(c.subcommand)};
        for (int i = 0; i < c.copies; i++) {
            args.push_back(value);
        }
        EXPECT_EQ(c.expected, String(args)) << c.subcommand << " " << c.value;
        // Clears the result, so that the interpreter does not keep this case's value while the
        // next one runs.
        Zol_ResetResult(interp);
    }
}

// Values already of the right type are read as they are: a value made of
// 16-bit characters gets no text from length, index and equal.
TEST_F(StringCmdTest, HotPathsDoNotMakeText)
{
    const Zol_UniChar chars[] = {'a', 0xE9, 'b'};
    Zol_Obj *value = Zol_NewUnicodeObj(chars, 3);
    // A second object with the same characters, so that equality has to come from comparing the
    // contents.
    Zol_Obj *same = Zol_NewUnicodeObj(chars, 3);
    // The references keep both values alive after the calls, when their fields are read.
    Zol_IncrRefCount(value);
    Zol_IncrRefCount(same);
    EXPECT_EQ(Ok("3"), String({Text("length"), value}));
    // A null pointer means that the value still has no text form; asking for one would have filled
    // it in.
    EXPECT_EQ(nullptr, value->bytes);
    // Only the code is compared, because the checks that follow concern the value passed in, not
    // the character returned.
    EXPECT_EQ(ZOL_OK, String({Text("index"), value, Zol_NewIntObj(1)}).code);
    EXPECT_EQ(nullptr, value->bytes);
    EXPECT_EQ(Ok("1"), String({Text("equal"), value, same}));
    EXPECT_EQ(Ok("0"), String({Text("compare"), value, same}));
    EXPECT_EQ(nullptr, value->bytes);
    EXPECT_EQ(nullptr, same->bytes);
    Zol_DecrRefCount(same);
    Zol_DecrRefCount(value);

    // A text of one-byte characters keeps its count and needs no array.
    Zol_Obj *ascii = Text("hello");
    Zol_IncrRefCount(ascii);
    EXPECT_EQ(Ok("5"), String({Text("length"), ascii}));
    // Taken after the length call, which is what gives the value its string record.
    StringInternal *record = ZolStringInternalOf(ascii);
    EXPECT_EQ(Ok("l"), String({Text("index"), ascii, Zol_NewIntObj(2)}));
    EXPECT_EQ(Ok("1"), String({Text("equal"), ascii, Text("hello")}));
    // The same pointer shows that the record was kept and not built again by index or equal.
    EXPECT_EQ(record, ZolStringInternalOf(ascii));
    // No room for 16-bit characters was set aside: with one byte per character an index leads
    // straight to its byte.
    EXPECT_EQ(0, record->charRoom);
    Zol_DecrRefCount(ascii);
}

// No time is measured. The text is long enough that work growing with the square of its length
// would make the test noticeably slow.
TEST_F(StringCmdTest, MapOverALargeTextIsLinear)
{
    std::string text;
    for (int i = 0; i < 100000; i++) {
        text += "abcdefghij";
    }
    // The doubled c and the dropped j cancel out, so each unit of ten characters stays ten long
    // and the result again has 1000000.
    Zol_Obj *map = Text("c CC j {}");
    Outcome outcome = String({Text("map"), map, Text(text.c_str())});
    // Must hold before the text is examined, since a failed call would leave only a message in the
    // result.
    ASSERT_EQ(ZOL_OK, outcome.code);
    ASSERT_EQ(static_cast<size_t>(1000000), outcome.result.size());
    // Fourteen characters cover the first unit, "abCCdefghi", and the start of the second, which
    // shows that the j between them is gone.
    EXPECT_EQ("abCCdefghiabCC", outcome.result.substr(0, 14));
}

}  // namespace
