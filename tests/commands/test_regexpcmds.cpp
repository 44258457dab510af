// The regexp, regsub and switch commands, run as scripts: switches, match
// variables, -indices and -inline, -all passes, substitutions, the forms
// of switch with fall-through bodies, and every message.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/commands/command_runner.h"

namespace {

const char regexpUsage[] =
    "wrong # args: should be \"regexp ?switches? exp string ?matchVar? "
    "?subMatchVar subMatchVar ...?\"";
const char regsubUsage[] =
    "wrong # args: should be \"regsub ?switches? exp string subSpec "
    "?varName?\"";
const char switchUsage[] =
    "wrong # args: should be \"switch ?switches? string pattern body ... "
    "?default body?\"";

struct ScriptCase {
    const char *script;
    Outcome expected;
};

class RegexpCmdTest : public CommandTest {
protected:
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

TEST_F(RegexpCmdTest, RegexpMatchesAndMatchVariables)
{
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
    EXPECT_EQ("REGEXP REG_EPAREN {parentheses () not balanced}",
              Global("errorCode"));
}

TEST_F(RegexpCmdTest, RegexpIndicesInlineAndAll)
{
    EvalTable({
        {"regexp -indices b abc m; set m", Ok("1 1")},
        {"regexp -indices {(a)(x)?(c)} zac m s1 s2 s3; list $m $s1 $s2 $s3",
         Ok("{1 2} {1 1} {-1 -1} {2 2}")},
        {"regexp -indices {(a)} a m s1 s2; set s2", Ok("-1 -1")},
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
    EXPECT_EQ(Ok("na n"), Eval("regexp -all {(n)a} xnana m s; list $m $s"));
}

TEST_F(RegexpCmdTest, RegexpStartOffsets)
{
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
        {"regexp -start x a a", Error("expected integer but got \"x\"")},
        {"regexp -start", Error(regexpUsage)},
        {"regexp x -start", Ok("0")},
    });
}

TEST_F(RegexpCmdTest, RegexpSwitchesAndUsage)
{
    const std::string badSwitch =
        "\": must be -all, -about, -indices, -inline, -expanded, -line, "
        "-linestop, -lineanchor, -nocase, -start, or --";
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
    EXPECT_EQ(Ok("pq p q"),
              Eval("regexp {(.)(.)} pq m s1 s2; list $m $s1 $s2"));
    Zol_DeleteVarTraceByName(interp, "s1", ZOL_TRACE_WRITES, TraceRunsScript,
                             data);
}

}  // namespace
