// The regexp, regsub and switch commands, run as scripts: switches, match
// variables, -indices and -inline, -all passes, substitutions, the forms
// of switch with fall-through bodies, and every message.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/commands/command_runner.h"

namespace {

// Runs regexp, regsub and switch as scripts and compares the completion code and result with the
// expected Outcome. The cases of a table share one interpreter and run in order, so a case may
// read variables that an earlier one set, and the error variables read after a table belong to its
// last failing case. Tests outside the tables cover a variable trace that matches again in the
// middle of a command, the line numbers in errorInfo, and long texts.
const char regexpUsage[] =
    "wrong # args: should be \"regexp ?switches? exp string ?matchVar? "
    "?subMatchVar subMatchVar ...?\"";
const char regsubUsage[] =
    "wrong # args: should be \"regsub ?switches? exp string subSpec "
    "?varName?\"";
const char switchUsage[] =
    "wrong # args: should be \"switch ?switches? string pattern body ... "
    "?default body?\"";

// The script text passes through two levels of quoting. The C++ literal "a\\nb" reaches the script
// as a\nb, which its parser turns into a newline, whereas inside braces the backslash survives, so
// {(a)\\1} gives the pattern a back reference.
struct ScriptCase {
    const char *script;
    Outcome expected;
};

class RegexpCmdTest : public CommandTest {
protected:
    // The code is kept next to the result because a switch body may also end in break or continue,
    // which come back as 3 and 4 and not as errors.
    Outcome Eval(const char *script)
    {
        int code = Zol_EvalScript(interp, script, -1, 0);
        return Outcome{code, Zol_GetStringResult(interp)};
    }

    void EvalTable(const std::vector<ScriptCase> &cases)
    {
        for (const ScriptCase &c : cases) {
            EXPECT_EQ(c.expected, Eval(c.script)) << c.script;
        }
    }

    std::string Global(const char *name)
    {
        const char *value = Zol_GetVarString(interp, name, ZOL_GLOBAL_ONLY);
        return value != NULL ? value : "<none>";
    }
};

// A group that takes no part in the match sets its variable to empty: on "ac" the pattern (a)(b)?
// gives m and s1 an "a" and s2 nothing, which the second case reads back. A failed match leaves
// the variables as they were.
TEST_F(RegexpCmdTest, RegexpMatchesAndMatchVariables)
{
    // Without line switches a newline is an ordinary character, so ^b does not match after it and
    // a dot does match it. -line and -lineanchor change the anchors, and -linestop keeps the dot
    // from crossing lines.
    EvalTable({
        {"regexp {(a)(b)?} ac m s1 s2", Ok("1")},
        {"list $m $s1 $s2", Ok("a a {}")},
        {"regexp b abc", Ok("1")},
        {"regexp x abc", Ok("0")},
        {"set m untouched; regexp x abc m; set m", Ok("untouched")},
        // More variables than groups: the extra ones are empty.
        {"regexp {b(c)} abcd m s1 s2 s3; list $m $s1 $s2 $s3",
         Ok("bc c {} {}")},
        // Characters, not bytes, and an empty group match.
        {"regexp {(\xc3\xa9+)(x*)} "
         "a\xc3\xa9\xc3\xa9z m s1 s2; list $m $s1 $s2",
         Ok("\xc3\xa9\xc3\xa9 \xc3\xa9\xc3\xa9 {}")},
        {"regexp {} abc m; set m", Ok("")},
        {"regexp -nocase {B+} aBbB m; set m", Ok("BbB")},
        {"regexp {^b} a\\nb", Ok("0")},
        {"regexp -line {^b} a\\nb", Ok("1")},
        {"regexp -lineanchor {^b$} a\\nb\\nc", Ok("1")},
        {"regexp -linestop {a.c} a\\nc", Ok("0")},
        {"regexp {a.c} a\\nc", Ok("1")},
        {"regexp -expanded { a b # comment\n } xaby m; set m", Ok("ab")},
        {"regexp -- -a x-ay m; set m", Ok("-a")},
        {"regexp {(a)\\1} xaay", Ok("1")},
        {"regexp a(b x", Error("couldn't compile regular expression pattern: "
                             "parentheses () not balanced")},
    });
    // The unbalanced pattern must stay the last case of the table, because errorCode is read from
    // it here.
    EXPECT_EQ("REGEXP REG_EPAREN {parentheses () not balanced}",
              Global("errorCode"));
}

// Index pairs name the first and last character of a match, and a group without a match gives -1
// -1. For a(n)? over "banana" the matches are 1 to 2, 3 to 4 and 5 to 5, the last one with no n,
// hence the final -1 -1.
TEST_F(RegexpCmdTest, RegexpIndicesInlineAndAll)
{
    // An empty match counts once before each character but not at the end, so an empty pattern
    // finds 3 matches in "abc", and x* over "axxb" gives an empty match, "xx" and another empty
    // match.
    EvalTable({
        {"regexp -indices b abc m; set m", Ok("1 1")},
        {"regexp -indices {(a)(x)?(c)} zac m s1 s2 s3; list $m $s1 $s2 $s3",
         Ok("{1 2} {1 1} {-1 -1} {2 2}")},
        {"regexp -indices {(a)} a m s1 s2; set s2", Ok("-1 -1")},
        // An empty match ends one before its start, except right at the
        // offset, where the end cannot fall before the offset.
        {"regexp -indices {c(x*)} abc m s; list $m $s", Ok("{2 2} {3 2}")},
        {"regexp -indices {x*} abc m; set m", Ok("0 0")},
        {"regexp -indices -start 1 {x*} abc m; set m", Ok("1 1")},
        {"regexp -all a banana", Ok("3")},
        {"regexp -all x banana", Ok("0")},
        {"regexp -all -inline {a.} abcad", Ok("ab ad")},
        {"regexp -inline {(a)(x)?(c)} zac", Ok("ac a {} c")},
        {"regexp -inline x abc", Ok("")},
        {"regexp -inline -indices {b(c)} abcd", Ok("{1 2} {2 2}")},
        {"regexp -all -inline -indices {a(n)?} banana",
         Ok("{1 2} {2 2} {3 4} {4 4} {5 5} {-1 -1}")},
        // The variables hold the last match of -all.
        {"regexp -all {a(.)} banana m s", Ok("2")},
        {"list $m $s", Ok("an n")},
        // Empty matches move on one character each.
        {"regexp -all {} abc", Ok("3")},
        {"regexp -all -inline {x*} axxb", Ok("{} xx {}")},
        {"regexp -all -inline {\\d+} a12b345", Ok("12 345")},
        {"regexp -inline a abc m",
         Error("regexp match variables not allowed when using -inline")},
    });
    // The matches start at 1 and 3; the variables keep the second one.
    EXPECT_EQ(Ok("na n"), Eval("regexp -all {(n)a} xnana m s; list $m $s"));
}

// An offset moves the place where the search begins but not the start of the string, so ^b fails
// at offset 1 of "abc". Offsets below zero count as 0, and those past the end as the length: the
// largest int gives one empty match at {3 3}.
TEST_F(RegexpCmdTest, RegexpStartOffsets)
{
    // Switches end at the first word that is not one, so in "regexp x -start" the last word is the
    // text to search and needs no number.
    EvalTable({
        {"regexp -start 1 ^b abc", Ok("0")},
        {"regexp -start 1 b abc", Ok("1")},
        {"regexp -start 2 b abc", Ok("0")},
        {"regexp -start -5 ^a abc", Ok("1")},
        {"regexp -start 99 {$} abc", Ok("1")},
        // Offsets of -indices count from the start of the string.
        {"regexp -indices -start 2 a(.) banana m s; list $m $s",
         Ok("{3 4} {4 4}")},
        {"regexp -start 1 -inline .. abcd", Ok("bc")},
        {"regexp -all -start 2 a banana", Ok("2")},
        {"regexp -all -start 2147483647 {} abc", Ok("1")},
        {"regexp -all -inline -indices -start 2147483647 {} abc",
         Ok("{3 3}")},
        {"regsub -all -start 2147483647 {} abc x", Ok("abc")},
        {"regexp -start x a a", Error("expected integer but got \"x\"")},
        {"regexp -start", Error(regexpUsage)},
        {"regexp x -start", Ok("0")},
    });
}

TEST_F(RegexpCmdTest, RegexpSwitchesAndUsage)
{
    // Begins with the quote that closes the bad switch's name, so each case only adds the name in
    // front.
    const std::string badSwitch =
        "\": must be -all, -about, -indices, -inline, -expanded, -line, "
        "-linestop, -lineanchor, -nocase, -start, or --";
    // Switch names must be written in full; even -nocas is refused. -about needs only a pattern
    // and reports the number of groups with flags about the expression, so (a)(b){2} gives 2 and
    // REG_UBOUNDS.
    EvalTable({
        {"regexp", Error(regexpUsage)},
        {"regexp a", Error(regexpUsage)},
        {"regexp -nocase a", Error(regexpUsage)},
        {"regexp -- a", Error(regexpUsage)},
        {"regexp -nocas x y", Error("bad switch \"-nocas" + badSwitch)},
        {"regexp -n abc ABC", Error("bad switch \"-n" + badSwitch)},
        {"regexp -x a b", Error("bad switch \"-x" + badSwitch)},
        {"regexp -about abc", Ok("0 {}")},
        {"regexp -about {(a)(b){2}}", Ok("2 REG_UBOUNDS")},
        {"regexp -about {(a}", Error("couldn't compile regular expression "
                                     "pattern: parentheses () not balanced")},
    });
}

TEST_F(RegexpCmdTest, RegexpVariableErrors)
{
    // The array made by the first case stays for the second, where storing a plain value in arr
    // fails again. The variable m, written before it, is not put back.
    EvalTable({
        {"set arr(x) 1; regexp a a arr",
         Error("couldn't set variable \"arr\"")},
        {"regexp (a)(b) ab m arr", Error("couldn't set variable \"arr\"")},
        // The first variable was set before the failure.
        {"set m", Ok("ab")},
    });
}

// A write trace that runs the script in its client data.
char *TraceRunsScript(Zol_ClientData clientData, Zol_Interp *interp,
                      const char *, const char *, int)
{
    // The script replaces the interpreter's result while regexp is still at work, so the result is
    // saved around it.
    Zol_SavedResult saved;
    Zol_SaveResult(interp, &saved);
    Zol_EvalScript(interp, static_cast<const char *>(clientData), -1, 0);
    Zol_RestoreResult(interp, &saved);
    return NULL;
}

TEST_F(RegexpCmdTest, AVariableTraceMatchingTheSamePatternLeavesTheRest)
{
    // The trace on s1 runs the same pattern (the cached record) on other
    // text; s2 must still get the first match's group.
    static const char script[] =
        "proc tracer {} { regexp {(.)(.)} zzxy a b c; set b }; tracer";
    void *data = const_cast<char *>(script);
    ASSERT_EQ(ZOL_OK, Zol_CreateVarTraceByName(interp, "s1", ZOL_TRACE_WRITES,
                                               TraceRunsScript, data));
    // The nested run matches "zz" with the groups z and z; the outer one must still hand q to s2.
    EXPECT_EQ(Ok("pq p q"),
              Eval("regexp {(.)(.)} pq m s1 s2; list $m $s1 $s2"));
    Zol_DeleteVarTraceByName(interp, "s1", ZOL_TRACE_WRITES, TraceRunsScript,
                             data);
}

// In the substitution & and \0 stand for the whole match and \1 to \9 for the groups; a group that
// is missing or did not match adds nothing. For a(n)? over "banana", [\0|\1] therefore gives
// [an|n] twice and then [a|].
TEST_F(RegexpCmdTest, RegsubSubstitutions)
{
    // A backslash makes & or another backslash literal, while one before any other character, or
    // at the very end, stands for itself. Matches do not overlap: "aa" in "aaaaa" is replaced
    // twice and leaves the last a. Text before the -start offset is copied unchanged. Some
    // literals are split because a following b or c would be read as part of the hex escape.
    EvalTable({
        {"regsub -all a banana o", Ok("bonono")},
        {"regsub a banana {<&>}", Ok("b<a>nana")},
        {"regsub -all {(a)(n)} banana {\\2\\1}", Ok("bnanaa")},
        {"regsub -all {a(n)?} banana {[\\0|\\1]}", Ok("b[an|n][an|n][a|]")},
        {"regsub {b(c)} abcd {\\9<\\1>}", Ok("a<c>d")},
        {"regsub b abc {\\\\&\\&}", Ok("a\\b&c")},
        {"set s \"\\\\x\\\\\"; regsub b abc $s", Ok("a\\x\\c")},
        {"regsub x abc y", Ok("abc")},
        {"regsub a aaa b", Ok("baa")},
        {"regsub -nocase -all A aAa b", Ok("bbb")},
        {"regsub -all -nocase {\xc3\x89} x\xc3\xa9y\xc3\x89 -",
         Ok("x-y-")},
        {"regsub -all -nocase ab xABxab -", Ok("x-x-")},
        {"regsub -all aa aaaaa b", Ok("bba")},
        {"regsub -all {} abc x", Ok("xaxbxc")},
        {"regsub -all {} {} x", Ok("")},
        {"regsub -all {x*} abc -", Ok("-a-b-c")},
        {"regsub {x*} abc -", Ok("-abc")},
        {"regsub -all {^} abc -", Ok("-abc")},
        {"regsub -all -line {^} a\\nb -", Ok("-a\n-b")},
        {"regsub -start 1 a aaa b", Ok("aba")},
        {"regsub -start 1 -all {^a} aaa b", Ok("aaa")},
        {"regsub -all -start 2 a banana o", Ok("banono")},
        {"regsub -start 9 a aaa b", Ok("aaa")},
        {"regsub -all -start -3 a aa b", Ok("bb")},
        {"regsub -all {\xc3\xa9(.)} a\xc3\xa9" "b\xc3\xa9" "c {\\1}",
         Ok("abc")},
        {"regsub -- -a x-a y", Ok("xy")},
    });
}

// With -expanded, white space and comments are not part of the pattern, so " a " matches a bare a.
// Without it the spaces must match too, and "x a y" becomes "xYy". A pattern that looks like plain
// text may therefore not be searched for literally under this switch.
TEST_F(RegexpCmdTest, RegsubExpandedNeverTakesThePlainPath)
{
    EvalTable({
        {"regsub -all -expanded { a } aXa Y", Ok("YXY")},
        {"regsub -all -expanded {a#comment} aXa Y", Ok("YXY")},
        {"regsub -all { a } {x a y} Y", Ok("xYy")},
    });
}

TEST_F(RegexpCmdTest, RegsubVariablesCountsAndErrors)
{
    // The list is shorter than that of regexp: -indices, -inline and -about are unknown here.
    const std::string badSwitch =
        "\": must be -all, -nocase, -expanded, -line, -linestop, "
        "-lineanchor, -start, or --";
    // With a variable name the result is the number of replacements and the text goes to the
    // variable. The variable is written even when nothing matches: the count is 0 and v holds
    // "abc".
    EvalTable({
        {"regsub -all a banana o v", Ok("3")},
        {"set v", Ok("bonono")},
        {"regsub -all {(a)} banana {<\\1>} v", Ok("3")},
        {"set v", Ok("b<a>n<a>n<a>")},
        {"regsub x abc y v", Ok("0")},
        {"set v", Ok("abc")},
        {"regsub -all {} ab - v", Ok("2")},
        {"set arr(x) 1; regsub a a b arr",
         Error("couldn't set variable \"arr\"")},
        {"regsub", Error(regsubUsage)},
        {"regsub a b", Error(regsubUsage)},
        {"regsub a b c d e", Error(regsubUsage)},
        {"regsub -start a b c", Error("expected integer but got \"a\"")},
        {"regsub -all -start", Error(regsubUsage)},
        {"regsub -al a b c", Error("bad switch \"-al" + badSwitch)},
        {"regsub -indices a b c", Error("bad switch \"-indices" + badSwitch)},
        {"regsub {[a} b c",
         Error("couldn't compile regular expression pattern: brackets [] not "
               "balanced")},
    });
    // Comes from the last case of the table, the pattern with the open bracket.
    EXPECT_EQ("REGEXP REG_EBRACK {brackets [] not balanced}",
              Global("errorCode"));
}

// Using $p twice puts one value in both words, so turning it into a pattern must not spoil its use
// as text or as the substitution. The dot matches any character, which is why "xabcx" becomes
// "xa.cx".
TEST_F(RegexpCmdTest, RegsubWithTheSameValueForPatternAndText)
{
    EvalTable({
        {"set p a.c; regsub $p $p <&>", Ok("<a.c>")},
        {"regsub -all $p $p $p", Ok("a.c")},
        {"regsub $p xabcx $p", Ok("xa.cx")},
        {"regexp $p $p", Ok("1")},
        {"regexp -inline $p x$p", Ok("a.c")},
    });
}

// Matching is exact unless a switch says otherwise, the last mode switch wins, and unlike those of
// regexp the switches may be shortened. A body of "-" falls through to the next real body: for
// "a", the arms a and b both lead to "set r ab".
TEST_F(RegexpCmdTest, SwitchModesAndForms)
{
    // A run without a matching arm gives an empty result. Where the text itself begins with a
    // dash, "--" must come before it.
    EvalTable({
        {"switch -glob foo {f* {set r 1} default {set r 2}}", Ok("1")},
        {"switch -glob bar {f* {set r 1} default {set r 2}}", Ok("2")},
        {"switch y x - y - z {set r 3}", Ok("3")},
        {"switch x {a {}}", Ok("")},
        {"switch x a b", Ok("")},
        {"switch abc abc {set r exact} default {set r d}", Ok("exact")},
        {"switch abc a* {set r glob} default {set r d}", Ok("d")},
        {"switch -exact -- -x -x {set r dash}", Ok("dash")},
        {"switch -regexp abbc {^ab+c$ {set r re} default {set r d}}",
         Ok("re")},
        {"switch -regexp aa {{(a)\\1} {set r back}}", Ok("back")},
        {"switch -regexp -glob abc {a* {set r glob}}", Ok("glob")},
        {"switch -glob -exact a* {a* {set r exact}}", Ok("exact")},
        {"switch -r x {x {set r prefix}}", Ok("prefix")},
        // "default" counts only as the last pattern.
        {"switch default default {set r first} x {set r second}",
         Ok("first")},
        {"switch x default {set r first} y {set r second}", Ok("")},
        {"switch x {a - b - default {set r all}}", Ok("all")},
        {"switch a {a - b {set r ab} default {set r d}}", Ok("ab")},
        {"switch {a b} {a b} {set r list}", Ok("list")},
        {"set s {{a b} {set r copy}}; switch -regexp $s $s", Ok("copy")},
        {"switch -regexp {a b} {{a b} {set r self}}", Ok("self")},
        {"switch x {x {break}}", Outcome{3, ""}},
        {"switch x x continue", Outcome{4, ""}},
    });
}

// A body of "-" with nothing after it is an error even where the text matches no arm. The hint
// about a misplaced comment appears only when the arms come as one list and a pattern begins with
// #.
TEST_F(RegexpCmdTest, SwitchMessages)
{
    // The last case shows that a pattern is compiled only when its turn comes: x matches first, so
    // the unbalanced one behind it does no harm.
    EvalTable({
        {"switch", Error(switchUsage)},
        {"switch x", Error(switchUsage)},
        {"switch -glob", Error(switchUsage)},
        {"switch -- x", Error(switchUsage)},
        {"switch x {}",
         Error("wrong # args: should be \"switch ?switches? string {pattern "
               "body ... ?default body?}\"")},
        {"switch x a", Error("extra switch pattern with no body")},
        {"switch x a b c", Error("extra switch pattern with no body")},
        {"switch x {a b c}", Error("extra switch pattern with no body")},
        {"switch x {a b #c d e}",
         Error("extra switch pattern with no body, this may be due to a "
               "comment incorrectly placed outside of a switch body - see "
               "the \"switch\" documentation")},
        {"switch x a b #c d e", Error("extra switch pattern with no body")},
        {"switch x {a -}", Error("no body specified for pattern \"a\"")},
        {"switch x a - b -", Error("no body specified for pattern \"b\"")},
        {"set l \"a \\{b\"; switch x $l",
         Error("unmatched open brace in list")},
        {"switch -foo x a b",
         Error("bad option \"-foo\": must be -exact, -glob, -regexp, or --")},
        {"switch -regexp x {( b}",
         Error("couldn't compile regular expression pattern: parentheses () "
               "not balanced")},
        {"switch -regexp x {x {set r ok} ( c}", Ok("ok")},
    });
}

TEST_F(RegexpCmdTest, SwitchArmLinesInErrorInfo)
{
    // Lines count from the opening brace of the arm's body, not from the switch: the rest of the
    // brace's line is 1, "set r 2" is 2 and "error boom" is 3.
    EXPECT_EQ(Error("boom"),
              Eval("switch x {\n  a {set r 1}\n  x {\n    set r 2\n"
                   "    error boom\n  }\n}"));
    std::string info = Global("errorInfo");
    EXPECT_NE(std::string::npos, info.find("\n    (\"x\" arm line 3)"))
        << info;

    // The pattern is cut to 50 bytes.
    std::string pattern(60, 'p');
    // The quote expected right after 50 of the 60 characters shows that nothing marks the cut.
    std::string script =
        "switch " + pattern + " " + pattern + " {error bad}";
    EXPECT_EQ(Error("bad"), Eval(script.c_str()));
    info = Global("errorInfo");
    EXPECT_NE(std::string::npos,
              info.find("\n    (\"" + pattern.substr(0, 50) +
                        "\" arm line 1)"))
        << info;
}

TEST_F(RegexpCmdTest, BadInputNeverCrashes)
{
    // The two \xff bytes count as two characters, hence the length 2. The repetition counts fail
    // because 3 is above 2 and because 99999 is over the limit. The script parser makes one
    // backslash of the doubled one, which leaves the pattern with an escape that has nothing after
    // it.
    EvalTable({
        // Bytes that are no UTF-8 stand for themselves.
        {"string length [regexp -inline {\xff+} a\xff\xff" "b]", Ok("2")},
        {"regsub -all \xfe a\xfe" "b -", Ok("a-b")},
        {"regsub -all {[\xfe]} a\xfe" "b -", Ok("a-b")},
        {"switch -regexp \xfe {\xfe {set r ok}}", Ok("ok")},
        {"regexp {a{3,2}} x",
         Error("couldn't compile regular expression pattern: invalid "
               "repetition count(s)")},
        {"regexp {a{99999}} x",
         Error("couldn't compile regular expression pattern: invalid "
               "repetition count(s)")},
        {"regexp \\\\ x",
         Error("couldn't compile regular expression pattern: invalid escape "
               "\\ sequence")},
    });
    // A long text goes through -all passes and substitutions in one
    // sweep each.
    EXPECT_EQ(Ok("100000"),
              Eval("set t [string repeat {ab } 100000];"
                   " regsub -all {(a)(b)} $t {\\2\\1} u"));
    // Six characters cover two of the repeated units, each "ab " turned into "ba ".
    EXPECT_EQ(Ok("ba ba "), Eval("string range $u 0 5"));
    EXPECT_EQ(Ok("100000"), Eval("regexp -all {a(b)} $t"));
    // The text in t is still the one set above, with one b in each of its 100000 units.
    EXPECT_EQ(Ok("100000"), Eval("regsub -all b $t {} u"));
}

}  // namespace
