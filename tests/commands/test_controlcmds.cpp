// The control and evaluation commands: if, incr, break, continue, case,
// catch, error, eval, exit, expr, for, foreach and while, run as invoked
// commands from small scripts in a fresh interpreter.
//
// Conditions go through a small stand-in for the expression engine (below)
// so that the commands' own logic is what is tested, and the interpreter is
// told not to compile commands inline, so the scripts always reach the
// commands' object procedures.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands/controlcmds.h"
#include "core/eval.h"
#include "core/interp.h"
#include "core/namespace.h"
#include "core/number.h"
#include "core/var.h"
#include "tests/commands/command_runner.h"

namespace {

// ---------------------------------------------------------------------------
// A stand-in expression engine: one word (an integer, "true"/"false" and the
// like, or $name) or three words "a op b" with integers and the operators
// < <= > >= == != + - *.  "bad" and anything else it cannot read fail.
// The text of the last expression it saw is kept for the tests.

std::string lastExpression;

bool FakeOperand(Zol_Interp *interp, const std::string &word, Zol_Obj **out)
{
    if (!word.empty() && word[0] == '$') {
        Zol_Obj *value = Zol_GetVarValue(interp, word.c_str() + 1, NULL,
                                         ZOL_LEAVE_ERR_MSG);
        if (value == NULL) {
            return false;
        }
        *out = value;
        return true;
    }
    *out = Zol_NewStringObj(word.c_str(), -1);
    return true;
}

int FakeExprObj(Zol_Interp *interp, Zol_Obj *expression, Zol_Obj **resultPtr)
{
    lastExpression = Zol_GetObjString(expression);
    std::vector<std::string> words;
    std::string word;
    for (char c : lastExpression + " ") {
        if (c == ' ') {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
        } else {
            word += c;
        }
    }
    auto fail = [&]() {
        Zol_ResetResult(interp);
        Zol_AppendResult(interp, "fake expression can't read \"",
                         lastExpression.c_str(), "\"",
                         static_cast<char *>(NULL));
        return ZOL_ERROR;
    };
    if (words.size() == 1 && words[0] != "bad") {
        Zol_Obj *value;
        if (!FakeOperand(interp, words[0], &value)) {
            return ZOL_ERROR;
        }
        Zol_IncrRefCount(value);
        Zol_WideInt wide;
        if (Zol_GetWideIntFromObj(NULL, value, &wide) == ZOL_OK) {
            Zol_DecrRefCount(value);
            value = Zol_NewIntObj(static_cast<int>(wide));
            Zol_IncrRefCount(value);
        }
        *resultPtr = value;
        return ZOL_OK;
    }
    if (words.size() != 3) {
        return fail();
    }
    Zol_Obj *left;
    Zol_Obj *right;
    if (!FakeOperand(interp, words[0], &left)) {
        return ZOL_ERROR;
    }
    Zol_IncrRefCount(left);
    if (!FakeOperand(interp, words[2], &right)) {
        Zol_DecrRefCount(left);
        return ZOL_ERROR;
    }
    Zol_IncrRefCount(right);
    int a = 0;
    int b = 0;
    bool numbers = Zol_GetIntFromObj(NULL, left, &a) == ZOL_OK &&
                   Zol_GetIntFromObj(NULL, right, &b) == ZOL_OK;
    Zol_DecrRefCount(left);
    Zol_DecrRefCount(right);
    if (!numbers) {
        return fail();
    }
    const std::string &op = words[1];
    int value;
    if (op == "<") {
        value = a < b;
    } else if (op == "<=") {
        value = a <= b;
    } else if (op == ">") {
        value = a > b;
    } else if (op == ">=") {
        value = a >= b;
    } else if (op == "==") {
        value = a == b;
    } else if (op == "!=") {
        value = a != b;
    } else if (op == "+") {
        value = a + b;
    } else if (op == "-") {
        value = a - b;
    } else if (op == "*") {
        value = a * b;
    } else {
        return fail();
    }
    *resultPtr = Zol_NewIntObj(value);
    Zol_IncrRefCount(*resultPtr);
    return ZOL_OK;
}

// ---------------------------------------------------------------------------
// Test-only commands.

// "testcode code ?result?": answers the code given, with the result.
int TestCodeCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                Zol_Obj *const objv[])
{
    int code = 0;
    if (objc < 2 || Zol_GetIntFromObj(interp, objv[1], &code) != ZOL_OK) {
        return ZOL_ERROR;
    }
    if (objc > 2) {
        Zol_SetObjResult(interp, objv[2]);
    }
    return code;
}

class ControlTest : public CommandTest {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        savedExprProc = zolExprObjProc;
        zolExprObjProc = FakeExprObj;
        interp->flags |= ZOL_DONT_COMPILE_CMDS_INLINE;
        Zol_CreateObjCommand(interp, "testcode", TestCodeCmd, NULL, NULL);
    }
    void TearDown() override
    {
        zolExprObjProc = savedExprProc;
        CommandTest::TearDown();
    }

    // Evaluates a script as a value, as the shell does: break, continue
    // and unusual codes at the top level are errors.
    Outcome Eval(const char *script)
    {
        Zol_Obj *value = Zol_NewStringObj(script, -1);
        Zol_IncrRefCount(value);
        int code = Zol_EvalObjWithFlags(interp, value, 0);
        Zol_DecrRefCount(value);
        int length;
        const char *text =
            Zol_GetStringFromObj(Zol_GetObjResult(interp), &length);
        return Outcome{code, std::string(text, length)};
    }

    // The same, letting any code out of the top level.
    Outcome EvalRaw(const char *script)
    {
        Zol_AllowExceptions(interp);
        return Eval(script);
    }

    void EvalTable(const std::vector<CommandCase> &cases)
    {
        for (const CommandCase &c : cases) {
            EXPECT_EQ(c.expected, Eval(c.line)) << c.line;
        }
    }

    std::string Var(const char *name)
    {
        Zol_Obj *value = Zol_GetVarValue(interp, name, NULL, ZOL_GLOBAL_ONLY);
        return value != NULL ? Zol_GetObjString(value) : "<unset>";
    }

    std::string ErrorInfo() { return Var("errorInfo"); }
    std::string ErrorCode() { return Var("errorCode"); }

    ZolExprObjProc *savedExprProc = nullptr;
};

Outcome Code(int code, const std::string &result)
{
    return Outcome{code, result};
}

// ---------------------------------------------------------------------------
// if

TEST_F(ControlTest, IfChoosesABody)
{
    EvalTable({
        {"if 1 {set r a}", Ok("a")},
        {"if 0 {set r a}", Ok("")},
        {"if 0 {set r a} {set r b}", Ok("b")},
        {"if 0 {set r a} else {set r c}", Ok("c")},
        {"if 1 then {set r a} else {set r c}", Ok("a")},
        {"if 0 then {set r a} elseif 1 then {set r d} else {set r c}",
         Ok("d")},
        {"if 0 {set r a} elseif 0 {set r d}", Ok("")},
        {"if 0 {set r a} elseif 0 {set r d} {set r e}", Ok("e")},
        {"if false {set r a} elseif yes {set r f}", Ok("f")},
        {"set x 3; if {$x == 3} {set r three}", Ok("three")},
        // The keywords are whole words, compared case-sensitively: "Then"
        // is the body, "Else" the lone else body.
        {"if 1 Then", Error("invalid command name \"Then\"")},
        {"if 0 {set r a} Else", Error("invalid command name \"Else\"")},
    });
}

TEST_F(ControlTest, IfMessages)
{
    EvalTable({
        {"if", Error("wrong # args: no expression after \"if\" argument")},
        {"if 1", Error("wrong # args: no script following \"1\" argument")},
        {"set x 2; if {$x == 1}",
         Error("wrong # args: no script following \"$x == 1\" argument")},
        {"if 1 then", Error("wrong # args: no script following \"then\" "
                            "argument")},
        {"if 0 a elseif",
         Error("wrong # args: no expression after \"elseif\" argument")},
        {"if 0 a elseif 1",
         Error("wrong # args: no script following \"1\" argument")},
        {"if 0 a else",
         Error("wrong # args: no script following \"else\" argument")},
        {"if 0 {a} {b} {c}", Error("wrong # args: extra words after \"else\" "
                                   "clause in \"if\" command")},
        {"if 0 a else b c", Error("wrong # args: extra words after \"else\" "
                                  "clause in \"if\" command")},
        {"if 0 a Else b", Error("wrong # args: extra words after \"else\" "
                                "clause in \"if\" command")},
        {"if bad {set r a}", Error("fake expression can't read \"bad\"")},
        {"if abc {set r a}",
         Error("expected boolean value but got \"abc\"")},
    });
}

TEST_F(ControlTest, IfSkipsLaterConditionsButChecksTheirWords)
{
    // Once a body is chosen, later conditions are not evaluated.
    EXPECT_EQ(Ok("a"), Eval("if 1 {set r a} elseif bad {set r b}"));
    lastExpression.clear();
    EXPECT_EQ(Ok("a"), Eval("if 1 {set r a} elseif {[error x]} {b}"));
    EXPECT_EQ("1", lastExpression);
    lastExpression.clear();
    EXPECT_EQ(Ok("a"), Eval("if 1 {set r a} elseif later {set r b}"));
    EXPECT_EQ("1", lastExpression);
    // ...but the words after them are still examined.
    EXPECT_EQ(Error("wrong # args: no script following \"bad\" argument"),
              Eval("if 1 {set r a} elseif bad"));
    EXPECT_EQ(Error("wrong # args: extra words after \"else\" clause in "
                    "\"if\" command"),
              Eval("if 1 {set r a} else b c"));
    // A body's code is the command's code.
    EXPECT_EQ(Code(ZOL_BREAK, ""), EvalRaw("if 1 break"));
    EXPECT_EQ(Code(ZOL_CONTINUE, ""), EvalRaw("if 0 a else continue"));
}

// ---------------------------------------------------------------------------
// incr

TEST_F(ControlTest, IncrAddsAnIncrement)
{
    EvalTable({
        {"set x 5; incr x", Ok("6")},
        {"set x 5; incr x 4", Ok("9")},
        {"set x 5; incr x -7", Ok("-2")},
        {"set x 5; incr x 0x10", Ok("21")},
        {"set x 5; incr x { 3 }", Ok("8")},
        // A 64-bit increment counts by its low 32 bits.
        {"set x 5; incr x 4294967297", Ok("6")},
        {"set x 5; incr x 4294967295", Ok("4")},
        {"set x 5; incr x -4294967297", Ok("4")},
        // A 64-bit variable counts in 64 bits.
        {"set x 4294967296; incr x", Ok("4294967297")},
        {"set x -4294967296; incr x 4294967295", Ok("-4294967297")},
        // A 32-bit one wraps at 32 bits.
        {"set x 2147483647; incr x", Ok("-2147483648")},
    });
    EXPECT_EQ("-2147483648", Var("x"));
}

TEST_F(ControlTest, IncrMessages)
{
    EvalTable({
        {"incr", Error("wrong # args: should be \"incr varName ?increment?\"")},
        {"incr x 1 2",
         Error("wrong # args: should be \"incr varName ?increment?\"")},
        {"incr nosuch", Error("can't read \"nosuch\": no such variable")},
        {"set y abc; incr y", Error("expected integer but got \"abc\"")},
        {"set x 1; incr x 1.5", Error("expected integer but got \"1.5\"")},
        {"set x 1; incr x 99999999999999999999",
         Error("integer value too large to represent")},
    });
    EXPECT_EQ(Error("expected integer but got \"abc\""),
              Eval("set x 1; incr x abc"));
    EXPECT_EQ("expected integer but got \"abc\"\n"
              "    (reading increment)\n"
              "    invoked from within\n"
              "\"incr x abc\"",
              ErrorInfo());
    // A missing variable is not created.
    EXPECT_EQ("<unset>", Var("nosuch"));
    EXPECT_EQ("1", Var("x"));
}

TEST_F(ControlTest, IncrementWordBecomesAnInteger)
{
    Eval("set x 0");
    std::vector<Zol_Obj *> words = Words("incr x 7");
    EXPECT_EQ(Ok("7"), Invoke(words));
    // The word now holds its integer and keeps its text.
    EXPECT_EQ(&zolIntType, words[2]->type);
    EXPECT_EQ(7, words[2]->internal.longValue);
    EXPECT_STREQ("7", words[2]->bytes);
    EXPECT_EQ(Ok("14"), Invoke(words));
    Release(words);

    // A wide one stays wide and counts by its low bits each time.
    words = Words("incr x 4294967298");
    EXPECT_EQ(Ok("16"), Invoke(words));
    EXPECT_EQ(&zolWideIntType, words[2]->type);
    EXPECT_EQ(Ok("18"), Invoke(words));
    Release(words);
}

// ---------------------------------------------------------------------------
// break and continue

TEST_F(ControlTest, BreakAndContinue)
{
    EvalTable({
        {"break x", Error("wrong # args: should be \"break\"")},
        {"continue a b", Error("wrong # args: should be \"continue\"")},
        {"break", Error("invoked \"break\" outside of a loop")},
        {"continue", Error("invoked \"continue\" outside of a loop")},
        {"catch break", Ok("3")},
        {"catch continue", Ok("4")},
        {"catch {break now}", Ok("1")},
    });
    EXPECT_EQ(Code(ZOL_BREAK, ""), EvalRaw("break"));
    EXPECT_EQ(Code(ZOL_CONTINUE, ""), EvalRaw("continue"));
}

// ---------------------------------------------------------------------------
// case

TEST_F(ControlTest, CaseChoosesAPair)
{
    EvalTable({
        {"case abc in {a* b} {set r 1} default {set r 2}", Ok("1")},
        {"case b in {a* b} {set r 1} default {set r 2}", Ok("1")},
        {"case q in {a* b} {set r 1} default {set r 2}", Ok("2")},
        // "default" is taken only when no later pattern matches.
        {"case zzz default {set r x} z* {set r y}", Ok("y")},
        {"case qqq default {set r x} z* {set r y}", Ok("x")},
        {"case q default {set r 1} default {set r 2}", Ok("2")},
        // ...and it is still matched as a pattern.
        {"case default default {set r 1} d* {set r 2}", Ok("1")},
        {"case abc x {set r 1} y {set r 2}", Ok("")},
        {"case abc in", Ok("")},
        // One word holds the pairs.
        {"case b {a {set r 1} b {set r 2}}", Ok("2")},
        {"case b in {a {set r 1} b {set r 2}}", Ok("2")},
        {"case b {}", Ok("")},
        // A pattern with a backslash or white space is a list.
        {"case xy {x\\y} {set r 1}", Ok("1")},
        {"case c {a c} {set r 1}", Ok("1")},
        {"case {b c} {a {b c}} {set r 1}", Ok("1")},
        {"case c {a {b c}} {set r 1}", Ok("")},
        {"case {} {} {set r empty}", Ok("empty")},
        // A pattern without white space is matched as it is.
        {"case {} {{}} {set r listed}", Ok("")},
        {"case {{}} {{}} {set r listed}", Ok("listed")},
        // The list reading takes one backslash, the match the next.
        {"case abc {ab\\*} {set r star}", Ok("star")},
        {"case ab* {ab\\\\*} {set r star}", Ok("star")},
        {"case abc {ab\\\\*} {set r star}", Ok("")},
        // The pair without a body is met only if the scan reaches it.
        {"case a a {set r 1} b", Ok("1")},
    });
}

TEST_F(ControlTest, CaseMessagesAndCodes)
{
    EvalTable({
        {"case a", Error("wrong # args: should be \"case string ?in? "
                         "patList body ... ?default body?\"")},
        {"case a in", Ok("")},
        {"case x a {set r 1} b", Error("extra case pattern with no body")},
        {"case x {a {set r 1} b}", Error("extra case pattern with no body")},
        {"case x \"{a\"", Error("unmatched open brace in list")},
        {"case x \"{c d\" {set r 1}", Error("unmatched open brace in list")},
        {"catch {case a a break}", Ok("3")},
        {"catch {case a a {testcode 2 v}} m; set m", Ok("v")},
    });

    EXPECT_EQ(Error("boom"), Eval("case a {a*} {set r 1\nerror boom}"));
    EXPECT_EQ("boom\n"
              "    while executing\n"
              "\"error boom\"\n"
              "    (\"a*\" arm line 2)\n"
              "    invoked from within\n"
              "\"case a {a*} {set r 1\nerror boom}\"",
              ErrorInfo());
    // The pattern in the arm line is cut to 50 bytes; the line of a
    // default arm names "default".
    std::string longPattern(60, 'p');
    std::string script = "case " + longPattern + " " + longPattern +
                         " {error boom}";
    EXPECT_EQ(Error("boom"), Eval(script.c_str()));
    EXPECT_NE(std::string::npos,
              ErrorInfo().find("\n    (\"" + std::string(50, 'p') +
                               "\" arm line 1)"));
    EXPECT_EQ(Error("boom"), Eval("case q default {error boom}"));
    EXPECT_NE(std::string::npos,
              ErrorInfo().find("\n    (\"default\" arm line 1)"));
}

TEST_F(ControlTest, CaseWithBytesThatAreNotUtf8)
{
    EXPECT_EQ(Ok("1"), Eval("case \xff\xfe\xc3 {\xff*} {set r 1}"));
    EXPECT_EQ(Ok("2"), Eval("case \xc3 {\xff* \xc3} {set r 2}"));
    // A 50-byte cut inside a character of the pattern.
    std::string pattern = std::string(49, 'p') + "\xc3\xa9*";
    std::string script = "case " + pattern + " " + pattern + " {error boom}";
    EXPECT_EQ(Error("boom"), Eval(script.c_str()));
    EXPECT_NE(std::string::npos,
              ErrorInfo().find("(\"" + std::string(49, 'p') +
                               "\xc3\" arm line 1)"));
}

TEST_F(ControlTest, CaseBodyFromOneListWordSurvivesItsList)
{
    // The pairs come from one list word that the body replaces while it
    // runs: the chosen pattern must live on for the arm line.
    EXPECT_EQ(Error("boom"),
              Eval("set l {p* {set l other; error boom}}; case pq $l"));
    EXPECT_NE(std::string::npos, ErrorInfo().find("(\"p*\" arm line 1)"));
}

// ---------------------------------------------------------------------------
// catch and error

TEST_F(ControlTest, CatchGivesTheCode)
{
    EvalTable({
        {"catch {set r 5}", Ok("0")},
        {"catch {set r 5} v; set v", Ok("5")},
        {"catch {error boom} v", Ok("1")},
        {"catch {error boom} v; set v", Ok("boom")},
        {"catch {testcode 2 x} v", Ok("2")},
        {"catch {testcode 2 x} v; set v", Ok("x")},
        {"catch {testcode 7 seven} v", Ok("7")},
        {"catch {nosuchcommand}",  Ok("1")},
        {"catch {}", Ok("0")},
        {"catch", Error("wrong # args: should be \"catch command ?varName?\"")},
        {"catch a b c",
         Error("wrong # args: should be \"catch command ?varName?\"")},
    });
    // The caught error still completed errorInfo and errorCode.
    EXPECT_EQ(Ok("1"), Eval("catch {error boom}"));
    EXPECT_EQ("boom\n    while executing\n\"error boom\"", ErrorInfo());
    EXPECT_EQ("NONE", ErrorCode());
}

TEST_F(ControlTest, CatchVariableThatCannotBeSet)
{
    ASSERT_NE(nullptr, Zol_SetVarValue(interp, "arr", "1",
                                       Zol_NewStringObj("x", -1), 0));
    EXPECT_EQ(Error("couldn't save command result in variable"),
              Eval("catch {set r 1} arr"));
    EXPECT_EQ(Error("couldn't save command result in variable"),
              Eval("catch {error boom} arr"));
}

TEST_F(ControlTest, ErrorWithInfoAndCode)
{
    EXPECT_EQ(Error("boom"), Eval("error boom"));
    EXPECT_EQ("boom\n    while executing\n\"error boom\"", ErrorInfo());
    EXPECT_EQ("NONE", ErrorCode());

    // A non-empty errorInfo word is the whole of errorInfo: no line is
    // added for the error command itself.
    EXPECT_EQ(Error("boom"), Eval("error boom {my own trace}"));
    EXPECT_EQ("my own trace", ErrorInfo());
    EXPECT_EQ("NONE", ErrorCode());

    // An empty one counts as absent.
    EXPECT_EQ(Error("boom"), Eval("error boom {} {POSIX ENOENT {no file}}"));
    EXPECT_EQ("boom\n    while executing\n"
              "\"error boom {} {POSIX ENOENT {no file}}\"",
              ErrorInfo());
    EXPECT_EQ("POSIX ENOENT {no file}", ErrorCode());

    // The errorCode word is stored as it is, list or not.
    EXPECT_EQ(Error("m"), Eval("error m info \"{a\""));
    EXPECT_EQ("{a", ErrorCode());
    EXPECT_EQ("info", ErrorInfo());

    // Further lines go after the given trace when the error travels on.
    EXPECT_EQ(Error("m"), Eval("eval {error m {deep trace} CODE}"));
    EXPECT_EQ("deep trace\n"
              "    (\"eval\" body line 1)\n"
              "    invoked from within\n"
              "\"eval {error m {deep trace} CODE}\"",
              ErrorInfo());
    EXPECT_EQ("CODE", ErrorCode());

    EvalTable({
        {"error", Error("wrong # args: should be \"error message ?errorInfo? "
                        "?errorCode?\"")},
        {"error a b c d", Error("wrong # args: should be \"error message "
                                "?errorInfo? ?errorCode?\"")},
        {"catch {error {}} m; set m", Ok("")},
    });
}

// ---------------------------------------------------------------------------
// eval

TEST_F(ControlTest, EvalJoinsAndRunsDirectly)
{
    EvalTable({
        {"eval {set r 6}", Ok("6")},
        {"eval set r 5", Ok("5")},
        {"eval {set r} {7}", Ok("7")},
        // A pure list runs as one command, whatever its elements hold.
        {"eval [list set r {a;b}]", Ok("a;b")},
        {"eval [list set r] [list {a b;c}]", Ok("a b;c")},
        // Strings are joined and parsed.
        {"eval {set r a;} {set q b}", Ok("b")},
        {"eval {set r x} {;} testcode 0 end", Ok("end")},
        {"eval", Error("wrong # args: should be \"eval arg ?arg ...?\"")},
        {"catch {eval break}", Ok("3")},
        {"catch {eval {testcode 2 v}} m; set m", Ok("v")},
    });
    EXPECT_EQ(Code(ZOL_CONTINUE, ""), EvalRaw("eval continue"));

    EXPECT_EQ(Error("boom"), Eval("eval {set r 1\n\nerror boom}"));
    EXPECT_EQ("boom\n"
              "    while executing\n"
              "\"error boom\"\n"
              "    (\"eval\" body line 3)\n"
              "    invoked from within\n"
              "\"eval {set r 1\n\nerror boom}\"",
              ErrorInfo());
}

// ---------------------------------------------------------------------------
// exit

TEST_F(ControlTest, ExitArguments)
{
    EvalTable({
        {"exit 1 2", Error("wrong # args: should be \"exit ?returnCode?\"")},
        {"exit abc", Error("expected integer but got \"abc\"")},
        {"exit 1.0", Error("expected integer but got \"1.0\"")},
    });
}

using ControlDeathTest = ControlTest;

TEST_F(ControlDeathTest, ExitEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(Eval("exit 3"), ::testing::ExitedWithCode(3), "");
    EXPECT_EXIT(Eval("exit"), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(Eval("set r 1; exit 0x7; set r 2"),
                ::testing::ExitedWithCode(7), "");
}

// ---------------------------------------------------------------------------
// expr

TEST_F(ControlTest, ExprJoinsItsArguments)
{
    EXPECT_EQ(Ok("3"), Eval("expr 1 + 2"));
    EXPECT_EQ("1 + 2", lastExpression);
    EXPECT_EQ(Ok("3"), Eval("expr {1 +} { 2}"));
    EXPECT_EQ("1 +  2", lastExpression);
    EXPECT_EQ(Ok("7"), Eval("expr 7"));
    EXPECT_EQ(Ok("12"), Eval("set x 4; expr {$x * 3}"));
    EvalTable({
        {"expr", Error("wrong # args: should be \"expr arg ?arg ...?\"")},
        {"expr bad", Error("fake expression can't read \"bad\"")},
        {"expr {$nosuch + 1}", Error("can't read \"nosuch\": no such "
                                     "variable")},
    });
}

TEST_F(ControlTest, ExprOfOneWordEvaluatesThatValue)
{
    std::vector<Zol_Obj *> words = Words("expr 42");
    EXPECT_EQ(Ok("42"), Invoke(words));
    Release(words);
}

TEST(ControlNoEngine, ConditionsFailWithoutAnEngine)
{
    // With no expression entry point, the conditions of the invoked
    // commands fail with a message instead of reaching anything.  (A
    // compiled condition is code of its own and needs no entry point.)
    // Here the invoked command is used.
    Zol_Interp *interp = Zol_CreateInterp();
    interp->flags |= ZOL_DONT_COMPILE_CMDS_INLINE;
    ZolExprObjProc *saved = zolExprObjProc;
    zolExprObjProc = NULL;
    Zol_Obj *script = Zol_NewStringObj("while 1 {}", -1);
    Zol_IncrRefCount(script);
    EXPECT_EQ(ZOL_ERROR, Zol_EvalObjWithFlags(interp, script, ZOL_EVAL_DIRECT));
    Zol_DecrRefCount(script);
    zolExprObjProc = saved;
    Zol_DeleteInterp(interp);
}

// ---------------------------------------------------------------------------
// for

TEST_F(ControlTest, ForLoops)
{
    EXPECT_EQ(Ok(""), Eval("for {set i 0} {$i < 5} {incr i} {set r $i}"));
    EXPECT_EQ("5", Var("i"));
    EXPECT_EQ("4", Var("r"));

    // continue goes on with the next script; break ends with code 0.
    EXPECT_EQ(Ok(""), Eval("set n 0; for {set i 0} {$i < 5} {incr i} "
                           "{if {$i == 2} continue; incr n}"));
    EXPECT_EQ("4", Var("n"));
    EXPECT_EQ(Ok(""), Eval("for {set i 0} {$i < 5} {incr i} "
                           "{if {$i == 2} break}"));
    EXPECT_EQ("2", Var("i"));
    // break in the next script ends the loop with code 0 too.
    EXPECT_EQ(Ok(""), Eval("for {set i 0} {$i < 5} {break} {set x $i}"));
    EXPECT_EQ("0", Var("x"));
    // A false test runs nothing.
    EXPECT_EQ(Ok(""), Eval("for {set y 1} 0 {set y 2} {set y 3}"));
    EXPECT_EQ("1", Var("y"));

    EvalTable({
        {"for a b c", Error("wrong # args: should be \"for start test next "
                            "command\"")},
        {"for a b c d e", Error("wrong # args: should be \"for start test "
                                "next command\"")},
        {"for {} bad {} {}", Error("fake expression can't read \"bad\"")},
        {"catch {for {} 1 {} {testcode 2 v}} m; set m", Ok("v")},
        {"catch {for break 1 {} {}}", Ok("3")},
        {"catch {for {} 1 continue {}}", Ok("4")},
        {"catch {for {} 1 {} {testcode 6}}", Ok("6")},
    });
}

TEST_F(ControlTest, ForErrorLines)
{
    struct Case {
        const char *script;
        const char *errorInfo;
    } cases[] = {
        {"for {error boom} 1 {} {}",
         "boom\n    while executing\n\"error boom\"\n"
         "    (\"for\" initial command)\n"
         "    invoked from within\n\"for {error boom} 1 {} {}\""},
        {"for {set i 0} {$i < 3} {incr i} {\n  set x 1\n  error boom\n}",
         "boom\n    while executing\n\"error boom\"\n"
         "    (\"for\" body line 3)\n"
         "    invoked from within\n"
         "\"for {set i 0} {$i < 3} {incr i} {\n  set x 1\n  error boom\n}\""},
        {"for {} 1 {error boom} {}",
         "boom\n    while executing\n\"error boom\"\n"
         "    (\"for\" loop-end command)\n"
         "    invoked from within\n\"for {} 1 {error boom} {}\""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Error("boom"), Eval(c.script)) << c.script;
        EXPECT_EQ(c.errorInfo, ErrorInfo()) << c.script;
    }
}

// ---------------------------------------------------------------------------
// while

TEST_F(ControlTest, WhileLoops)
{
    EXPECT_EQ(Ok(""), Eval("set i 0; while {$i < 3} {incr i}"));
    EXPECT_EQ("3", Var("i"));
    EXPECT_EQ(Ok(""), Eval("set i 0; while 1 {incr i; if {$i == 4} break}"));
    EXPECT_EQ("4", Var("i"));
    EXPECT_EQ(Ok(""), Eval("set i 0; set n 0; while {$i < 5} "
                           "{incr i; if {$i == 2} continue; incr n}"));
    EXPECT_EQ("4", Var("n"));
    EXPECT_EQ(Ok(""), Eval("while 0 {error never}"));
    EvalTable({
        {"while 1", Error("wrong # args: should be \"while test command\"")},
        {"while 1 a b",
         Error("wrong # args: should be \"while test command\"")},
        {"while bad {}", Error("fake expression can't read \"bad\"")},
        {"catch {while 1 {testcode 2 v}} m; set m", Ok("v")},
        {"catch {while 1 {testcode 5}}", Ok("5")},
    });

    EXPECT_EQ(Error("boom"), Eval("while 1 {\n\n  error boom\n}"));
    EXPECT_EQ("boom\n    while executing\n\"error boom\"\n"
              "    (\"while\" body line 3)\n"
              "    invoked from within\n"
              "\"while 1 {\n\n  error boom\n}\"",
              ErrorInfo());
}

// ---------------------------------------------------------------------------
// foreach

TEST_F(ControlTest, ForeachAssignsValues)
{
    EvalTable({
        // Two variables over three values: two iterations, b empty in the
        // second.
        {"set log {}; foreach {a b} {1 2 3} {set log \"$log|$a,$b\"}; "
         "set log",
         Ok("|1,2|3,")},
        // Two pairs: as many iterations as the longer needs.
        {"set log {}; foreach a {1 2} b {x y z} {set log \"$log|$a,$b\"}; "
         "set log",
         Ok("|1,x|2,y|,z")},
        {"set n 0; foreach {a b c} {1 2 3 4} {incr n}; set n", Ok("2")},
        {"set n 0; foreach a {} {incr n}; set n", Ok("0")},
        {"set n 0; foreach a {} b {} {incr n}; set n", Ok("0")},
        // The loop's result is empty.
        {"foreach a {1 2} {set r $a}", Ok("")},
        // More pairs and words than fit in the command's own frame.
        {"set log {}; foreach a {1} b {2} c {3} d {4} e {5 6} "
         "{set log \"$log|$a$b$c$d$e\"}; set log",
         Ok("|12345|6")},
        // The body may replace the variable holding the list.
        {"set l {1 2 3}; set n 0; foreach x $l {set l 5; incr n}; set n",
         Ok("3")},
        {"set l {1 2 3}; foreach l $l {}; set l", Ok("3")},
        {"foreach x {a b c} {}; set x", Ok("c")},
    });
}

TEST_F(ControlTest, ForeachReadsItsListsAgainAfterTheBody)
{
    // The body turns the value list into a string value, dropping the
    // elements the loop was reading: they are read again each time.
    EXPECT_EQ(Ok("a1b2c3"),
              Eval("set l {a 1 b 2 c 3}; set log {}; foreach {x y} $l "
                   "{string length $l; set log $log$x$y}; set log"));
    EXPECT_EQ(Ok("axbycz"),
              Eval("set v {a b c}; set w {x y z}; set log {}; "
                   "foreach x $v y $w {string length $v; string length $w; "
                   "set log $log$x$y}; set log"));
}

// A write trace on the first loop variable that turns the loop's lists
// into string values while the variables of one iteration are being set.
char *ShimmerListsTrace(Zol_ClientData clientData, Zol_Interp *interp,
                        const char *, const char *, int)
{
    Zol_Obj *list = static_cast<Zol_Obj *>(clientData);
    (void)Zol_GetObjCharCount(list);
    (void)interp;
    return NULL;
}

TEST_F(ControlTest, ForeachSurvivesTracesThatChangeItsLists)
{
    Zol_Obj *vars = Zol_NewStringObj("a b c", -1);
    Zol_Obj *values = Zol_NewStringObj("1 2 3 4 5 6", -1);
    Zol_IncrRefCount(vars);
    Zol_IncrRefCount(values);
    ASSERT_EQ(ZOL_OK, Zol_CreateVarTraceByName(interp, "a", ZOL_TRACE_WRITES,
                                               ShimmerListsTrace, vars));
    ASSERT_EQ(ZOL_OK, Zol_CreateVarTraceByName(interp, "b", ZOL_TRACE_WRITES,
                                               ShimmerListsTrace, values));
    Zol_Obj *words[4] = {
        Zol_NewStringObj("foreach", -1), vars, values,
        Zol_NewStringObj("set log $log$a$b$c", -1),
    };
    Zol_IncrRefCount(words[0]);
    Zol_IncrRefCount(words[3]);
    Eval("set log {}");
    EXPECT_EQ(Ok(""), Invoke(std::vector<Zol_Obj *>(words, words + 4)));
    EXPECT_EQ("123456", Var("log"));
    Zol_DecrRefCount(words[0]);
    Zol_DecrRefCount(words[3]);
    Zol_DecrRefCount(vars);
    Zol_DecrRefCount(values);
}

TEST_F(ControlTest, ForeachCodes)
{
    EvalTable({
        {"set n 0; foreach a {1 2 3 4} {if {$a == 3} break; incr n}; set n",
         Ok("2")},
        {"set n 0; foreach a {1 2 3 4} {if {$a == 3} continue; incr n}; "
         "set n",
         Ok("3")},
        {"foreach a {1 2} break", Ok("")},
        {"catch {foreach a {1 2} {testcode 2 v}} m; set m", Ok("v")},
        {"catch {foreach a {1 2} {testcode 9}}", Ok("9")},
    });
}

TEST_F(ControlTest, ForeachMessages)
{
    const char usage[] =
        "wrong # args: should be \"foreach varList list ?varList list ...? "
        "command\"";
    EvalTable({
        {"foreach a b", Error(usage)},
        {"foreach a {1} b {}", Error(usage)},
        {"foreach {} {1 2} {}", Error("foreach varlist is empty")},
        {"foreach a {1} {} {1 2} {}", Error("foreach varlist is empty")},
        {"foreach a \"{x\" {}", Error("unmatched open brace in list")},
        {"foreach \"{a\" {1} {}", Error("unmatched open brace in list")},
    });
    ASSERT_NE(nullptr, Zol_SetVarValue(interp, "arr", "1",
                                       Zol_NewStringObj("x", -1), 0));
    EXPECT_EQ(Error("couldn't set loop variable: \"arr\""),
              Eval("foreach arr {1 2} {}"));
    // Values beyond the list's end are new empty values: a failure to
    // store one loses nothing.
    EXPECT_EQ(Error("couldn't set loop variable: \"arr\""),
              Eval("foreach {a arr} {1} {}"));

    EXPECT_EQ(Error("boom"), Eval("foreach a {1 2} {\n  error boom\n}"));
    EXPECT_EQ("boom\n    while executing\n\"error boom\"\n"
              "    (\"foreach\" body line 2)\n"
              "    invoked from within\n"
              "\"foreach a {1 2} {\n  error boom\n}\"",
              ErrorInfo());
}

// ---------------------------------------------------------------------------
// Codes other than error pass through the bodies unchanged, with their
// results and no errorInfo line.

TEST_F(ControlTest, ReturnCodesPassThroughBodies)
{
    const char *bodies[] = {
        "if 1 {testcode 2 v}",
        "if 0 {} elseif 1 {testcode 2 v}",
        "case a a {testcode 2 v}",
        "eval {testcode 2 v}",
        "eval testcode 2 v",
        "for {} 1 {} {testcode 2 v}",
        "for {testcode 2 v} 1 {} {}",
        "for {} 1 {testcode 2 v} {}",
        "while 1 {testcode 2 v}",
        "foreach a {1 2} {testcode 2 v}",
    };
    for (const char *body : bodies) {
        std::string script = std::string("set m {}; list [catch {") + body +
                             "} m] $m";
        EXPECT_EQ(Ok("2 v"), Eval(script.c_str())) << body;
    }
}

// ---------------------------------------------------------------------------
// Errors deep inside nested bodies.

TEST_F(ControlTest, ErrorInfoThroughNestedBodies)
{
    const char script[] =
        "foreach a {1 2} {\n"
        "  if {$a == 2} {\n"
        "    while 1 {\n"
        "      eval {error deep}\n"
        "    }\n"
        "  }\n"
        "}";
    EXPECT_EQ(Error("deep"), Eval(script));
    EXPECT_EQ("deep\n"
              "    while executing\n"
              "\"error deep\"\n"
              "    (\"eval\" body line 1)\n"
              "    invoked from within\n"
              "\"eval {error deep}\"\n"
              "    (\"while\" body line 2)\n"
              "    invoked from within\n"
              "\"while 1 {\n      eval {error deep}\n    }\"\n"
              "    invoked from within\n"
              "\"if {$a == 2} {\n    while 1 {\n      eval {error deep}\n"
              "    }\n  }\"\n"
              "    (\"foreach\" body line 2)\n"
              "    invoked from within\n"
              "\"" + std::string(script) + "\"",
              ErrorInfo());
    EXPECT_EQ("2", Var("a"));

    // Caught at an inner level, the error does not travel on.
    EXPECT_EQ(Ok("1"), Eval("foreach a {1} {if 1 {set r [catch {"
                            "while 1 {error inner}} m]}}; set r"));
    EXPECT_EQ("inner", Var("m"));
}

TEST_F(ControlTest, ErrorThreeProceduresDeep)
{
    ASSERT_EQ(Ok(""), Eval("proc outer {} {\n"
                           "  foreach x {1 2} {\n"
                           "    if {$x == 2} {\n"
                           "      middle $x\n"
                           "    }\n"
                           "  }\n"
                           "}\n"
                           "proc middle {n} {\n"
                           "  while 1 {\n"
                           "    inner\n"
                           "  }\n"
                           "}\n"
                           "proc inner {} {\n"
                           "  set a 1\n"
                           "  error deep {} {DEEP CODE}\n"
                           "}"));
    EXPECT_EQ(Error("deep"), Eval("outer"));
    EXPECT_EQ("deep\n"
              "    while executing\n"
              "\"error deep {} {DEEP CODE}\"\n"
              "    (procedure \"inner\" line 3)\n"
              "    invoked from within\n"
              "\"inner\"\n"
              "    (\"while\" body line 2)\n"
              "    invoked from within\n"
              "\"while 1 {\n    inner\n  }\"\n"
              "    (procedure \"middle\" line 2)\n"
              "    invoked from within\n"
              "\"middle $x\"\n"
              "    invoked from within\n"
              "\"if {$x == 2} {\n      middle $x\n    }\"\n"
              "    (\"foreach\" body line 2)\n"
              "    invoked from within\n"
              "\"foreach x {1 2} {\n    if {$x == 2} {\n      middle $x\n"
              "    }\n  }\"\n"
              "    (procedure \"outer\" line 2)\n"
              "    invoked from within\n"
              "\"outer\"",
              ErrorInfo());
    EXPECT_EQ("DEEP CODE", ErrorCode());

    // Caught at the top, the message and the trace are kept.
    EXPECT_EQ(Ok("1 deep"), Eval("list [catch outer m] $m"));
    EXPECT_NE(std::string::npos,
              ErrorInfo().find("(procedure \"inner\" line 3)"));
    EXPECT_EQ("DEEP CODE", ErrorCode());
}

TEST_F(ControlTest, ReturnFromLoopsInsideProcedures)
{
    EvalTable({
        {"proc p {} {foreach x {1 2} {return in$x}; return after}; p",
         Ok("in1")},
        {"proc p {} {while 1 {if 1 {return w}}}; p", Ok("w")},
        {"proc p {} {for {set i 0} {$i < 9} {incr i} "
         "{case $i 3 {return $i}}}; p",
         Ok("3")},
        {"proc p {} {set r [catch {return x} m]; return \"r=$r m=$m\"}; p",
         Ok("r=2 m=x")},
        {"proc p {} {eval {return e}; return after}; p", Ok("e")},
        // break outside a loop leaves the procedure as an error.
        {"proc p {} {break}; p", Error("invoked \"break\" outside of a loop")},
        {"proc p {} {foreach x {1} {}; continue}; p",
         Error("invoked \"continue\" outside of a loop")},
    });
}

}  // namespace
