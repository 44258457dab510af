// Procedures: defining them, binding the words of a call to the formals
// and every form of the usage message, the codes of bodies and of the
// return command, the errorInfo lines procedures add, recursion to the
// nesting limit, uplevel and its levels, procedures redefined, renamed or
// deleted while they run, compilation on demand and the epochs, calls
// compiled away, and the "procbody" type.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "compile/bytecode.h"
#include "core/eval.h"
#include "core/interp.h"
#include "core/namespace.h"
#include "core/obj.h"
#include "core/proc.h"
#include "core/var.h"

namespace {

// ---------------------------------------------------------------------------
// Commands the scripts need.  set, catch, incr and rename are registered
// only where the interpreter has none of its own yet.

// "set name ?value?"
int SetCmd(Zol_ClientData, Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    const char *name = Zol_GetObjString(objv[1]);
    Zol_Obj *value =
        objc > 2 ? Zol_SetVarValue(interp, name, NULL, objv[2],
                                   ZOL_LEAVE_ERR_MSG)
                 : Zol_GetVarValue(interp, name, NULL, ZOL_LEAVE_ERR_MSG);
    if (value == NULL) {
        return ZOL_ERROR;
    }
    Zol_SetObjResult(interp, value);
    return ZOL_OK;
}

// "catch script ?var?": the code of the script; the variable gets its
// result.
int CatchCmd(Zol_ClientData, Zol_Interp *interp, int objc,
             Zol_Obj *const objv[])
{
    int code = Zol_EvalObjWithFlags(interp, objv[1], 0);
    if (objc > 2) {
        if (Zol_SetVarValue(interp, Zol_GetObjString(objv[2]), NULL,
                            Zol_GetObjResult(interp),
                            ZOL_LEAVE_ERR_MSG) == NULL) {
            return ZOL_ERROR;
        }
    }
    Zol_SetObjResult(interp, Zol_NewIntObj(code));
    return ZOL_OK;
}

// "incr name": adds one.
int IncrCmd(Zol_ClientData, Zol_Interp *interp, int, Zol_Obj *const objv[])
{
    Zol_Obj *value = ZolIncrVarByObjNames(interp, objv[1], NULL, 1,
                                          ZOL_LEAVE_ERR_MSG);
    if (value == NULL) {
        return ZOL_ERROR;
    }
    Zol_SetObjResult(interp, value);
    return ZOL_OK;
}

int RenameCmd(Zol_ClientData, Zol_Interp *interp, int, Zol_Obj *const objv[])
{
    return ZolRenameCommand(interp, Zol_GetObjString(objv[1]),
                            Zol_GetObjString(objv[2]));
}

// "fail message": code 1 with the message.
int FailCmd(Zol_ClientData, Zol_Interp *interp, int, Zol_Obj *const objv[])
{
    Zol_SetObjResult(interp, objv[1]);
    return ZOL_ERROR;
}

// "code n": returns code n.
int CodeCmd(Zol_ClientData, Zol_Interp *, int, Zol_Obj *const objv[])
{
    return std::atoi(Zol_GetObjString(objv[1]));
}

// "when n script": evaluates the script when n is not 0.
int WhenCmd(Zol_ClientData, Zol_Interp *interp, int, Zol_Obj *const objv[])
{
    int n;
    if (Zol_GetIntFromObj(interp, objv[1], &n) != ZOL_OK) {
        return ZOL_ERROR;
    }
    return n != 0 ? Zol_EvalObjWithFlags(interp, objv[2], 0) : ZOL_OK;
}

// "down n": n - 1.
int DownCmd(Zol_ClientData, Zol_Interp *interp, int, Zol_Obj *const objv[])
{
    int n;
    if (Zol_GetIntFromObj(interp, objv[1], &n) != ZOL_OK) {
        return ZOL_ERROR;
    }
    Zol_SetObjResult(interp, Zol_NewIntObj(n - 1));
    return ZOL_OK;
}

// "depth": the nesting level and the variable frame's level, recording
// the deepest nesting level seen.
int deepest = 0;
int DepthCmd(Zol_ClientData, Zol_Interp *interp, int, Zol_Obj *const[])
{
    if (interp->nestingLevel > deepest) {
        deepest = interp->nestingLevel;
    }
    int level = interp->varFrame != NULL ? interp->varFrame->level : 0;
    Zol_SetObjResult(interp, Zol_NewIntObj(level));
    return ZOL_OK;
}

// "traceunset name": an unset trace on the variable records the name it
// is given.
std::string unsetName;
char *RecordUnset(Zol_ClientData, Zol_Interp *, const char *name, const char *,
                  int)
{
    unsetName = name;
    return NULL;
}
int TraceUnsetCmd(Zol_ClientData, Zol_Interp *interp, int,
                  Zol_Obj *const objv[])
{
    return Zol_CreateVarTraceByName(interp, Zol_GetObjString(objv[1]),
                                    ZOL_TRACE_UNSETS, RecordUnset, NULL);
}

// ---------------------------------------------------------------------------
// The fixture.

class ProcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        interp = Zol_CreateInterp();
        deepest = 0;
        Provide("set", SetCmd);
        Provide("catch", CatchCmd);
        Provide("incr", IncrCmd);
        Provide("rename", RenameCmd);
        Zol_CreateObjCommand(interp, "fail", FailCmd, NULL, NULL);
        Zol_CreateObjCommand(interp, "code", CodeCmd, NULL, NULL);
        Zol_CreateObjCommand(interp, "when", WhenCmd, NULL, NULL);
        Zol_CreateObjCommand(interp, "down", DownCmd, NULL, NULL);
        Zol_CreateObjCommand(interp, "depth", DepthCmd, NULL, NULL);
        Zol_CreateObjCommand(interp, "traceunset", TraceUnsetCmd, NULL, NULL);
    }
    void TearDown() override { Zol_DeleteInterp(interp); }

    void Provide(const char *name, Zol_ObjCmdProc *proc)
    {
        if (ZolFindCommand(interp, name, NULL, 0) == NULL) {
            Zol_CreateObjCommand(interp, name, proc, NULL, NULL);
        }
    }

    // Evaluates a script as a value, as the shell does.
    int Eval(const std::string &script)
    {
        Zol_Obj *value =
            Zol_NewStringObj(script.data(), static_cast<int>(script.size()));
        Zol_IncrRefCount(value);
        int code = Zol_EvalObjWithFlags(interp, value, 0);
        Zol_DecrRefCount(value);
        return code;
    }
    // Evaluates a script that must succeed; answers its result.
    std::string Ok(const std::string &script)
    {
        int code = Eval(script);
        EXPECT_EQ(code, ZOL_OK) << script << " -> " << Result();
        return Result();
    }
    // Evaluates a script that must fail; answers its message.
    std::string Err(const std::string &script)
    {
        int code = Eval(script);
        EXPECT_EQ(code, ZOL_ERROR) << script << " -> " << Result();
        return Result();
    }
    std::string Result()
    {
        int length;
        const char *text =
            Zol_GetStringFromObj(Zol_GetObjResult(interp), &length);
        return std::string(text, static_cast<size_t>(length));
    }
    std::string Global(const char *name)
    {
        const char *text = Zol_GetVarString(interp, name, ZOL_GLOBAL_ONLY);
        return text != NULL ? text : "<unset>";
    }
    // Defines a procedure through the command itself, with a given body
    // value.
    int Define(const char *name, const char *formals, Zol_Obj *body)
    {
        Zol_Obj *words[4] = {Zol_NewStringObj("proc", -1),
                             Zol_NewStringObj(name, -1),
                             Zol_NewStringObj(formals, -1), body};
        for (Zol_Obj *word : words) {
            Zol_IncrRefCount(word);
        }
        Zol_ResetResult(interp);
        int code = Zol_ProcObjCmd(NULL, interp, 4, words);
        for (Zol_Obj *word : words) {
            Zol_DecrRefCount(word);
        }
        return code;
    }
    Proc *FindProc(const char *name) { return ZolFindProc(interp, name); }
    ByteCode *BodyCode(const char *name)
    {
        Zol_Obj *body = FindProc(name)->body;
        return body->type == &zolByteCodeType ? ZolByteCodeOf(body) : NULL;
    }

    Zol_Interp *interp = nullptr;
};

// ---------------------------------------------------------------------------
// Defining procedures.

TEST_F(ProcTest, ProcDefinesACommandWithAnEmptyResult)
{
    EXPECT_EQ(Ok("proc p {a b} {list $b $a}"), "");
    EXPECT_EQ(Ok("p 1 2"), "2 1");
    Proc *proc = FindProc("p");
    ASSERT_NE(proc, nullptr);
    EXPECT_EQ(proc->numArgs, 2);
    EXPECT_EQ(proc->interp, interp);
    EXPECT_EQ(proc->command, ZolFindCommand(interp, "p", NULL, 0));
    EXPECT_EQ(ZolProcFromCommand(proc->command), proc);
    // Built-in commands are not procedures.
    EXPECT_EQ(FindProc("list"), nullptr);
    EXPECT_EQ(FindProc("nosuch"), nullptr);
    EXPECT_EQ(ZolGetProcStringEntry(), &ZolProcStringEntry);
    EXPECT_EQ(ZolGetObjInterpProc(), &ZolObjInterpProc);
}

TEST_F(ProcTest, BadDefinitionsFailAndLeaveTheOldProcedure)
{
    Ok("proc p {} {list old}");
    struct Case {
        const char *script;
        const char *message;
    } cases[] = {
        {"proc p {}", "wrong # args: should be \"proc name args body\""},
        {"proc p {} {} extra",
         "wrong # args: should be \"proc name args body\""},
        {"proc p {{a b c}} {}",
         "too many fields in argument specifier \"a b c\""},
        {"proc p {x {}} {}", "procedure \"p\" has argument with no name"},
        {"proc p {{{} 1}} {}", "procedure \"p\" has argument with no name"},
        {"proc p {a(1)} {}",
         "procedure \"p\" has formal parameter \"a(1)\" that is an array "
         "element"},
        {"proc p {{b(x) 2}} {}",
         "procedure \"p\" has formal parameter \"b(x)\" that is an array "
         "element"},
        {"proc p {a::b} {}",
         "procedure \"p\" has formal parameter \"a::b\" that is not a simple "
         "name"},
        {"proc p \"a {b\" {}", "unmatched open brace in list"},
        {"proc p {{a {b}x}} {}",
         "list element in braces followed by \"x\" instead of space"},
        {"proc ::nope::p {} {}",
         "can't create procedure \"::nope::p\": unknown namespace"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Err(c.script), c.message) << c.script;
        EXPECT_EQ(Ok("p"), "old") << c.script;
    }
    // A name with a parenthesis that does not end in one is simple.
    EXPECT_EQ(Ok("proc q {a(b} {set a(b}; q 5"), "5");
}

TEST_F(ProcTest, ProceduresLiveInTheirNamespace)
{
    ZolCreateNamespace(interp, "::ns", NULL, NULL);
    Ok("proc ::ns::p {} {list in-ns}");
    Command *command = ZolFindCommand(interp, "::ns::p", NULL, 0);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->ns->fullName, std::string("::ns"));
    EXPECT_EQ(ZolFindCommand(interp, "::p", NULL, ZOL_GLOBAL_ONLY), nullptr);
    EXPECT_EQ(Ok("ns::p"), "in-ns");

    // A procedure defined from inside the namespace goes there too; a
    // name starting with ":" is refused there.
    Ok("proc ::ns::def {} {proc inner {} {list inner}}");
    Ok("ns::def");
    EXPECT_EQ(Ok("::ns::inner"), "inner");
    Ok("proc ::ns::colon {} {proc :x {} {}}");
    EXPECT_EQ(Err("ns::colon"),
              "can't create procedure \":x\" in non-global namespace with name "
              "starting with \":\"");
    // At global level such a name is fine.
    Ok("proc :x {} {list colon}");
    EXPECT_EQ(Ok(":x"), "colon");
}

// ---------------------------------------------------------------------------
// Binding the words of a call.

TEST_F(ProcTest, WordsBindToFormalsDefaultsAndArgs)
{
    Ok("proc p {a {b 2} args} {list $a $b $args}");
    Ok("proc q {a b} {list $a $b}");
    Ok("proc r {{a x} {b y}} {list $a $b}");
    Ok("proc s args {set args}");
    Ok("proc t {args a} {list $args $a}");
    Ok("proc u {{a 1} b} {list $a $b}");
    Ok("proc v {} {list none}");
    struct Case {
        const char *call;
        const char *result;
    } cases[] = {
        {"p 1", "1 2 {}"},
        {"p 1 3", "1 3 {}"},
        {"p 1 3 4", "1 3 4"},
        {"p 1 3 4 {5 6}", "1 3 {4 {5 6}}"},
        {"q 1 2", "1 2"},
        {"r", "x y"},
        {"r 7", "7 y"},
        {"s", ""},
        {"s a {b c}", "a {b c}"},
        // "args" collects the rest only as the last formal.
        {"t 1 2", "1 2"},
        {"u 5 6", "5 6"},
        {"v", "none"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Ok(c.call), c.result) << c.call;
    }
}

TEST_F(ProcTest, WrongCallsListEveryFormal)
{
    Ok("proc p {a {b 2} args} {}");
    Ok("proc q {a b} {}");
    Ok("proc t {args a} {}");
    Ok("proc u {{a 1} b} {}");
    Ok("proc v {} {}");
    ZolCreateNamespace(interp, "::ns", NULL, NULL);
    Ok("proc ::ns::w {x} {}");
    struct Case {
        const char *call;
        const char *message;
    } cases[] = {
        {"p", "wrong # args: should be \"p a ?b? args\""},
        {"q", "wrong # args: should be \"q a b\""},
        {"q 1", "wrong # args: should be \"q a b\""},
        {"q 1 2 3", "wrong # args: should be \"q a b\""},
        {"t 1", "wrong # args: should be \"t args a\""},
        {"t 1 2 3", "wrong # args: should be \"t args a\""},
        // A default does not make a later formal optional.
        {"u 5", "wrong # args: should be \"u ?a? b\""},
        {"v x", "wrong # args: should be \"v\""},
        // The name is the first word as the caller wrote it.
        {"::q", "wrong # args: should be \"::q a b\""},
        {"ns::w", "wrong # args: should be \"ns::w x\""},
        {"::ns::w 1 2", "wrong # args: should be \"::ns::w x\""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Err(c.call), c.message) << c.call;
        EXPECT_EQ(Global("errorInfo").rfind(c.message, 0), 0u) << c.call;
    }
}

TEST_F(ProcTest, ManyFormalsUseSlotsOfTheirOwn)
{
    // More slots than the call keeps in its own frame.
    std::string formals, call = "many", expected;
    for (int i = 0; i < 30; i++) {
        formals += " a" + std::to_string(i);
        call += " " + std::to_string(i * 2);
    }
    Ok("proc many {" + formals + "} {list $a0 $a17 $a29}");
    EXPECT_EQ(Ok(call), "0 34 58");
    EXPECT_EQ(
        Err("many 1 2").rfind("wrong # args: should be \"many a0 a1 a2", 0),
        0u);
}

TEST_F(ProcTest, ValuesBoundToFormalsAreNotCopied)
{
    Ok("proc id {a} {set a}");
    Zol_Obj *words[2] = {Zol_NewStringObj("id", -1),
                         Zol_NewStringObj("value", -1)};
    for (Zol_Obj *word : words) {
        Zol_IncrRefCount(word);
    }
    ASSERT_EQ(Zol_EvalWords(interp, 2, words, 0), ZOL_OK);
    EXPECT_EQ(Zol_GetObjResult(interp), words[1]);
    for (Zol_Obj *word : words) {
        Zol_DecrRefCount(word);
    }
}

TEST_F(ProcTest, LocalsDoNotLeakBetweenCalls)
{
    Ok("proc p {a} {catch {set b} r; set b $a; list $r $b}");
    EXPECT_EQ(Ok("p 1"), "{can't read \"b\": no such variable} 1");
    EXPECT_EQ(Ok("p 2"), "{can't read \"b\": no such variable} 2");
    // Globals are not seen from a body.
    Ok("set g 1");
    Ok("proc g {} {set g}");
    EXPECT_EQ(Err("g"), "can't read \"g\": no such variable");
}

TEST_F(ProcTest, TheStringEntryGivesTheStringResult)
{
    Ok("proc p {a args} {list $a $args}");
    const char *argv[] = {"p", "x", "y z", NULL};
    ASSERT_EQ(ZolInvokeStrings(interp, 3, argv, 0), ZOL_OK);
    EXPECT_STREQ(Zol_GetStringResult(interp), "x {{y z}}");

    // More words than the entry keeps in its frame.
    const char *many[25];
    many[0] = "p";
    for (int i = 1; i < 24; i++) {
        many[i] = "w";
    }
    many[24] = NULL;
    ASSERT_EQ(ZolInvokeStrings(interp, 24, many, 0), ZOL_OK);
    EXPECT_EQ(std::string(Zol_GetStringResult(interp)).substr(0, 8),
              "w {w w w");
}

// ---------------------------------------------------------------------------
// Codes of bodies and of return.

TEST_F(ProcTest, ReturnEndsTheBodyWithItsValue)
{
    Ok("proc p {} {set x 1; return; set x 2}");
    EXPECT_EQ(Ok("p"), "");
    Ok("proc q {} {set x 1; return val; set x 2}");
    EXPECT_EQ(Ok("q"), "val");
    // A lone word after options is the value, even when it looks like
    // an option.
    Ok("proc r {} {return -code}");
    EXPECT_EQ(Ok("r"), "-code");
    Ok("proc s {} {return -code ok x}");
    EXPECT_EQ(Ok("s"), "x");
}

TEST_F(ProcTest, ReturnCodesBecomeTheCallersCode)
{
    Ok("proc p {c} {return -code $c val}");
    struct Case {
        const char *code;
        int expected;
    } cases[] = {
        {"ok", 0},     {"error", 1}, {"break", 3}, {"continue", 4},
        {"0", 0},      {"1", 1},     {"3", 3},     {"7", 7},
        {"-1", -1},    {"0x10", 16},
    };
    for (const Case &c : cases) {
        Ok(std::string("set r [catch {p ") + c.code + "} v]");
        EXPECT_EQ(Ok("set r"), std::to_string(c.expected)) << c.code;
        EXPECT_EQ(Ok("set v"), "val") << c.code;
    }
    // "return" makes the caller return.
    Ok("proc inner {} {return -code return x}");
    Ok("proc outer {} {inner; return y}");
    EXPECT_EQ(Ok("outer"), "x");
}

TEST_F(ProcTest, ReturnOptionErrors)
{
    EXPECT_EQ(Err("return -code foo x"),
              "bad completion code \"foo\": must be ok, error, return, break, "
              "continue, or an integer");
    // Only whole words are keywords.
    EXPECT_EQ(Err("return -code err x"),
              "bad completion code \"err\": must be ok, error, return, break, "
              "continue, or an integer");
    EXPECT_EQ(Err("return -cod error x"),
              "bad option \"-cod\": must be -code, -errorcode, or -errorinfo");
    EXPECT_EQ(Err("return a b"),
              "bad option \"a\": must be -code, -errorcode, or -errorinfo");
}

TEST_F(ProcTest, ReturnedErrorsSetErrorCodeAndErrorInfo)
{
    Ok("proc plain {} {return -code error boom}");
    EXPECT_EQ(Err("plain"), "boom");
    EXPECT_EQ(Global("errorCode"), "NONE");
    EXPECT_EQ(Global("errorInfo"), "boom\n    while executing\n\"plain\"");

    Ok("proc coded {} {return -code error -errorcode {POSIX ENOENT x} boom}");
    EXPECT_EQ(Err("coded"), "boom");
    EXPECT_EQ(Global("errorCode"), "POSIX ENOENT x");

    Ok("proc info {} {return -code error -errorinfo {made up\nlines} boom}");
    EXPECT_EQ(Err("info"), "boom");
    EXPECT_EQ(Global("errorInfo"),
              "made up\nlines\n    invoked from within\n\"info\"");
    EXPECT_EQ(Global("errorCode"), "NONE");

    // The texts stored by one return do not stay for the next.
    EXPECT_EQ(Err("plain"), "boom");
    EXPECT_EQ(Global("errorCode"), "NONE");
    EXPECT_EQ(Global("errorInfo"), "boom\n    while executing\n\"plain\"");
    EXPECT_EQ(interp->returnCode, 0);
}

TEST_F(ProcTest, ReturnAtTopLevelTakesItsCode)
{
    EXPECT_EQ(Ok("return top"), "top");
    EXPECT_EQ(Err("return -code error -errorcode {A B} top"), "top");
    EXPECT_EQ(Global("errorCode"), "A B");
    EXPECT_EQ(Err("return -code break"), "invoked \"break\" outside of a loop");
}

TEST_F(ProcTest, BreakAndContinueCannotLeaveABody)
{
    Ok("proc b {} {code 3; list after}");
    Ok("proc c {} {code 4}");
    Ok("proc other {} {code 6}");
    EXPECT_EQ(Err("b"), "invoked \"break\" outside of a loop");
    EXPECT_EQ(Err("c"), "invoked \"continue\" outside of a loop");
    EXPECT_EQ(Ok("catch other"), "6");
}

TEST_F(ProcTest, ErrorsAddTheProcedureLine)
{
    Ok("proc p {} {\n    set a 1\n    fail boom\n}");
    EXPECT_EQ(Err("p"), "boom");
    EXPECT_EQ(Global("errorInfo"),
              "boom\n    while executing\n\"fail boom\"\n"
              "    (procedure \"p\" line 3)\n"
              "    invoked from within\n\"p\"");

    // Names are cut at 60 bytes.
    std::string name60(60, 'n');
    std::string name61(61, 'n');
    Ok("proc " + name60 + " {} {fail x}");
    Ok("proc " + name61 + " {} {fail x}");
    Err(name60);
    EXPECT_NE(Global("errorInfo").find("(procedure \"" + name60 + "\" line 1)"),
              std::string::npos);
    Err(name61);
    EXPECT_NE(
        Global("errorInfo").find("(procedure \"" + name60 + "...\" line 1)"),
        std::string::npos);

    // Nested procedures add a line each.
    Ok("proc outer {} {list a\np}");
    Err("outer");
    EXPECT_EQ(Global("errorInfo"),
              "boom\n    while executing\n\"fail boom\"\n"
              "    (procedure \"p\" line 3)\n"
              "    invoked from within\n\"p\"\n"
              "    (procedure \"outer\" line 2)\n"
              "    invoked from within\n\"outer\"");
}

TEST_F(ProcTest, CompileErrorsNameTheBody)
{
    Ok("proc p {} {list 1\nlist \"a}");
    EXPECT_EQ(Err("p"), "missing \"");
    std::string info = Global("errorInfo");
    EXPECT_NE(info.find("\n    (compiling body of proc \"p\", line 2)"),
              std::string::npos)
        << info;
    // The procedure stays and fails again the same way.
    EXPECT_EQ(Err("p"), "missing \"");

    std::string name51(51, 'c');
    Ok("proc " + name51 + " {} {list \"}");
    Err(name51);
    EXPECT_NE(Global("errorInfo")
                  .find("(compiling body of proc \"" + std::string(50, 'c') +
                        "...\", line 1)"),
              std::string::npos);
}

// ---------------------------------------------------------------------------
// Recursion.

TEST_F(ProcTest, RecursionWorksBelowTheNestingLimit)
{
    Ok("proc count {n} {when $n {count [down $n]}; depth}");
    // Each level is the call and the script of "when".
    EXPECT_EQ(Ok("count 450"), "1");
    EXPECT_GE(deepest, 900);
}

TEST_F(ProcTest, EndlessRecursionStopsAtTheNestingLimit)
{
    Ok("proc r {} {depth; r}");
    EXPECT_EQ(Err("r"), "too many nested calls to Zol_Eval (infinite loop?)");
    // The stack guard stops no sooner than the limit.
    EXPECT_GE(deepest, 990);
    // The interpreter is fine afterwards.
    EXPECT_EQ(interp->nestingLevel, 0);
    EXPECT_EQ(interp->varFrame, nullptr);
    Ok("proc q {} {list ok}");
    EXPECT_EQ(Ok("q"), "ok");

    // So is a lower limit.
    Zol_SetNestingLimit(interp, 50);
    deepest = 0;
    Err("r");
    EXPECT_LE(deepest, 50);
}

// ---------------------------------------------------------------------------
// uplevel.

class UplevelTest : public ProcTest {
protected:
    void SetUp() override
    {
        ProcTest::SetUp();
        Ok("set x global");
        // a (level 1) calls b (level 2), which runs the script given.
        Ok("proc a {script} {set x a; b $script}");
        Ok("proc b {script} {set x b; uplevel 0 $script}");
    }
};

TEST_F(UplevelTest, LevelsPickTheFrame)
{
    struct Case {
        const char *script;
        const char *result;
    } cases[] = {
        {"uplevel 0 {set x}", "b"},
        {"uplevel 1 {set x}", "a"},
        {"uplevel {set x}", "a"},
        {"uplevel 2 {set x}", "global"},
        {"uplevel #0 {set x}", "global"},
        {"uplevel #1 {set x}", "a"},
        {"uplevel #2 {set x}", "b"},
        {"uplevel #1 {depth}", "1"},
        {"uplevel #0 {depth}", "0"},
        // Several words are joined into one script.
        {"uplevel 1 set x", "a"},
        {"uplevel 1 list {a b} c", "a b c"},
        // Levels from inside uplevel count from the frame it chose.
        {"uplevel 1 {uplevel 1 {set x}}", "global"},
        {"uplevel #1 {uplevel {set x}}", "global"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Ok(std::string("a {") + c.script + "}"), c.result)
            << c.script;
    }
    // Variables set up there stay there.
    Ok("a {uplevel 1 {set made 1}; uplevel #0 {set made2 2}}");
    EXPECT_EQ(Global("made2"), "2");
    EXPECT_EQ(Global("made"), "<unset>");
    // A pure list runs as one command.
    Ok("proc l {} {set x l; uplevel 1 [list set x {a b}]}");
    EXPECT_EQ(Ok("l; set x"), "a b");
}

TEST_F(UplevelTest, BadLevelsAndUsage)
{
    struct Case {
        const char *script;
        const char *message;
    } cases[] = {
        {"uplevel 3 {set x}", "bad level \"3\""},
        {"uplevel #3 {set x}", "bad level \"#3\""},
        {"uplevel #-1 {set x}", "bad level \"#-1\""},
        {"uplevel 1x {set x}", "bad level \"1x\""},
        {"uplevel 99999999999 {set x}", "bad level \"99999999999\""},
        {"uplevel #x {set x}", "expected integer but got \"x\""},
        {"uplevel", "wrong # args: should be \"uplevel ?level? command ?arg "
                    "...?\""},
        {"uplevel 1", "wrong # args: should be \"uplevel ?level? command ?arg "
                      "...?\""},
        {"uplevel #0", "wrong # args: should be \"uplevel ?level? command ?arg "
                       "...?\""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Err(std::string("a {") + c.script + "}"), c.message)
            << c.script;
    }
    // At global level there is no level above.
    EXPECT_EQ(Err("uplevel {set x}"), "bad level \"set x\"");
    EXPECT_EQ(Err("uplevel 1 {set x}"), "bad level \"1\"");
    EXPECT_EQ(Ok("uplevel #0 {set x}"), "global");
    EXPECT_EQ(Ok("uplevel 0 {set x}"), "global");
}

TEST_F(UplevelTest, UpvarSharesTheLevels)
{
    // Links made from a procedure reach the frames uplevel reaches.
    Ok("proc inc {level name} {upvar $level $name v; set v ${v}+}");
    Ok("proc outer {} {set x o; middle; set x}");
    Ok("proc middle {} {set x m; inc 1 x; inc 2 x; inc #0 x; inc #1 x; "
       "set x}");
    EXPECT_EQ(Ok("outer"), "o++");
    EXPECT_EQ(Global("x"), "global+");
    Ok("proc bad {} {upvar 5 x y}");
    EXPECT_EQ(Err("bad"), "bad level \"5\"");
}

TEST_F(UplevelTest, ErrorsNameTheBodyLineAndTheFrameIsRestored)
{
    Ok("proc e {} {set x e; uplevel 1 {list 1\nfail deep}}");
    Ok("proc f {} {set x f; catch e m; list $m [set x]}");
    EXPECT_EQ(Ok("f"), "deep f");
    EXPECT_NE(Global("errorInfo").find("\n    (\"uplevel\" body line 2)"),
              std::string::npos)
        << Global("errorInfo");
    EXPECT_EQ(interp->varFrame, nullptr);
}

// ---------------------------------------------------------------------------
// Procedures changed while they run.

TEST_F(ProcTest, RedefiningAProcedureWhileItRuns)
{
    Ok("proc p {a} {proc p {} {list new}; set b $a; list old $b}");
    Proc *old = FindProc("p");
    EXPECT_EQ(Ok("p 1"), "old 1");
    EXPECT_NE(FindProc("p"), old);
    EXPECT_EQ(Ok("p"), "new");
}

TEST_F(ProcTest, DeletingAProcedureWhileItRuns)
{
    Ok("proc p {a} {rename p {}; set a}");
    EXPECT_EQ(Ok("p kept"), "kept");
    EXPECT_EQ(Err("p x"), "invalid command name \"p\"");

    // Deleted from a deeper call, with the body still to run.
    Ok("proc q {a} {kill; list $a [set a]}");
    Ok("proc kill {} {rename q {}}");
    EXPECT_EQ(Ok("q v"), "v v");
    EXPECT_EQ(FindProc("q"), nullptr);

    // The locals go before the procedure: their unset traces still see
    // the names the procedure gave them.
    Ok("proc t {local} {traceunset local; rename t {}; list done}");
    unsetName.clear();
    EXPECT_EQ(Ok("t 1"), "done");
    EXPECT_EQ(unsetName, "local");
}

TEST_F(ProcTest, RenamedProceduresKeepWorking)
{
    Ok("proc p {a} {list p-body $a}");
    Proc *proc = FindProc("p");
    Ok("rename p q");
    EXPECT_EQ(FindProc("q"), proc);
    EXPECT_EQ(FindProc("p"), nullptr);
    EXPECT_EQ(Ok("q 1"), "p-body 1");
    // The usage message names the command as called.
    EXPECT_EQ(Err("q"), "wrong # args: should be \"q a\"");
}

// ---------------------------------------------------------------------------
// Compilation on demand and the epochs.

TEST_F(ProcTest, BodiesCompileOnceAndAgainWhenTheEpochMoves)
{
    Ok("proc p {a} {list $a}");
    EXPECT_EQ(BodyCode("p"), nullptr);  // nothing before the first call
    Ok("p 1");
    ByteCode *first = BodyCode("p");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->proc, FindProc("p"));
    Ok("p 2");
    EXPECT_EQ(BodyCode("p"), first);

    interp->compileEpoch++;
    EXPECT_EQ(Ok("p 3"), "3");
    ByteCode *second = BodyCode("p");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->compileEpoch, interp->compileEpoch);
}

TEST_F(ProcTest, BodiesCompileAgainInTheirNewNamespace)
{
    ZolCreateNamespace(interp, "::ns", NULL, NULL);
    Ok("proc p {} {list x}");
    Ok("p");
    EXPECT_EQ(BodyCode("p")->ns, interp->globalNs);
    Ok("rename p ::ns::p");
    Ok("ns::p");
    EXPECT_EQ(BodyCode("::ns::p")->ns->fullName, std::string("::ns"));
}

TEST_F(ProcTest, TheBodyIsCopiedWhenShared)
{
    Zol_Obj *body = Zol_NewStringObj("list body", -1);
    Zol_IncrRefCount(body);  // shared once Define holds it too
    ASSERT_EQ(Define("p", "", body), ZOL_OK);
    EXPECT_NE(FindProc("p")->body, body);
    EXPECT_EQ(Ok("p"), "body");
    EXPECT_EQ(body->type, nullptr);  // its holders keep it as it was
    Zol_DecrRefCount(body);

    // A body nobody else holds is taken as it is.
    Zol_Obj *own = Zol_NewStringObj("list own", -1);
    Zol_Obj *words[4] = {Zol_NewStringObj("proc", -1),
                         Zol_NewStringObj("q", -1), Zol_NewObj(), own};
    for (int i = 0; i < 3; i++) {
        Zol_IncrRefCount(words[i]);
    }
    ASSERT_EQ(Zol_ProcObjCmd(NULL, interp, 4, words), ZOL_OK);
    EXPECT_EQ(FindProc("q")->body, own);
    for (int i = 0; i < 3; i++) {
        Zol_DecrRefCount(words[i]);
    }
    EXPECT_EQ(Ok("q"), "own");
}

// Counts the deletions of resolver data.
int resolverDeletes = 0;
void CountingDelete(Zol_ResolvedVarInfo *info)
{
    resolverDeletes++;
    Zol_FreeMemory(info);
}

TEST_F(ProcTest, ResolverDataGoesWhenTheResolversChange)
{
    Ok("proc p {a} {list $a}");
    Ok("p 1");
    Proc *proc = FindProc("p");
    CompiledLocal *local = proc->firstLocal;
    auto *info = static_cast<Zol_ResolvedVarInfo *>(
        Zol_AllocMemory(sizeof(Zol_ResolvedVarInfo)));
    info->fetchProc = NULL;
    info->deleteProc = CountingDelete;
    local->resolverData = info;
    local->flags |= ZOL_LOCAL_RESOLVED;
    resolverDeletes = 0;

    EXPECT_EQ(Ok("p 2"), "2");
    EXPECT_EQ(resolverDeletes, 0);  // the resolvers did not change

    interp->globalNs->resolverEpoch++;
    EXPECT_EQ(Ok("p 3"), "3");
    EXPECT_EQ(resolverDeletes, 1);
    EXPECT_EQ(local->resolverData, nullptr);
    EXPECT_EQ(local->flags & ZOL_LOCAL_RESOLVED, 0);
    // Later calls settle on the procedure's own bytecode again.
    EXPECT_EQ(Ok("p 4"), "4");
    EXPECT_EQ(Ok("p 5"), "5");
    ASSERT_NE(BodyCode("p"), nullptr);
    EXPECT_EQ(BodyCode("p")->proc, proc);
    EXPECT_EQ(BodyCode("p")->nsEpoch, interp->globalNs->resolverEpoch);
}

// ---------------------------------------------------------------------------
// Calls compiled away.

TEST_F(ProcTest, EmptyArgsProceduresAreCompiledAway)
{
    Ok("proc e args {}");
    Ok("proc e2 {  args  } \" \t\n\r\f\v\"");
    Ok("proc n1 {args x} {}");
    Ok("proc n2 args {;}");
    Ok("proc n3 {{args 1}} {}");
    auto compileProc = [&](const char *name) {
        return ZolFindCommand(interp, name, NULL, 0)->compileProc;
    };
    EXPECT_EQ(compileProc("e"), &ZolCompileEmptyProcCall);
    EXPECT_EQ(compileProc("e2"), &ZolCompileEmptyProcCall);
    EXPECT_EQ(compileProc("n1"), nullptr);
    EXPECT_EQ(compileProc("n2"), nullptr);
    EXPECT_EQ(compileProc("n3"), nullptr);

    // The words' substitutions happen; the procedure is never called, so
    // its body is never compiled.
    Ok("set n 0");
    EXPECT_EQ(Ok("e [incr n] x$n [incr n]"), "");
    EXPECT_EQ(Ok("list [e [incr n]] $n"), "{} 3");
    EXPECT_EQ(BodyCode("e"), nullptr);
    // An error in a word is still an error.
    EXPECT_EQ(Err("e [fail inword]"), "inword");

    // Redefined with a body, the procedure runs again.
    Ok("proc e args {list called $args}");
    EXPECT_EQ(Ok("e 1 2"), "called {1 2}");
}

// ---------------------------------------------------------------------------
// The "procbody" type.

using ProcBodyTest = ProcTest;

TEST_F(ProcBodyTest, AProcBodyValueSharesItsProcedure)
{
    EXPECT_EQ(ZolNewProcBodyObj(NULL), nullptr);
    Ok("proc p {a {b 2}} {list $a $b}");
    Proc *proc = FindProc("p");
    int refs = proc->refCount;

    Zol_Obj *value = ZolNewProcBodyObj(proc);
    Zol_IncrRefCount(value);
    EXPECT_EQ(value->type, &zolProcBodyType);
    EXPECT_EQ(Zol_GetObjString(value), std::string(""));
    EXPECT_EQ(proc->refCount, refs + 1);
    Zol_Obj *copy = Zol_CopyObj(value);
    Zol_IncrRefCount(copy);
    EXPECT_EQ(copy->type, &zolProcBodyType);
    EXPECT_EQ(copy->internal.otherValuePtr, proc);
    EXPECT_EQ(proc->refCount, refs + 2);

    // The procedure outlives its command while values hold it.
    Ok("rename p {}");
    EXPECT_EQ(proc->refCount, refs + 1);
    Zol_DecrRefCount(copy);
    EXPECT_EQ(proc->refCount, refs);
    Zol_DecrRefCount(value);  // the last holder frees it
}

TEST_F(ProcBodyTest, APrecompiledBodyIsCheckedAgainstTheFormals)
{
    Ok("proc p {a {b 2}} {list $a $b}");
    Proc *proc = FindProc("p");
    Zol_Obj *body = ZolNewProcBodyObj(proc);
    Zol_IncrRefCount(body);

    struct Case {
        const char *formals;
        const char *message;
    } cases[] = {
        {"a b c",
         "procedure \"q\": arg list contains 3 entries, precompiled header "
         "expects 2"},
        {"x {b 2}", "procedure \"q\": formal parameter 0 is inconsistent "
                    "with precompiled body"},
        {"a b", "procedure \"q\": formal parameter 1 is inconsistent with "
                "precompiled body"},
        {"{a 1} {b 2}", "procedure \"q\": formal parameter 0 is inconsistent "
                        "with precompiled body"},
        {"a {b 3}", "procedure \"q\": formal parameter \"b\" has default value "
                    "inconsistent with precompiled body"},
        {"a {b 22}", "procedure \"q\": formal parameter \"b\" has default "
                     "value inconsistent with precompiled body"},
    };
    int refs = proc->refCount;
    for (const Case &c : cases) {
        EXPECT_EQ(Define("q", c.formals, body), ZOL_ERROR) << c.formals;
        EXPECT_EQ(Result(), c.message) << c.formals;
        EXPECT_EQ(proc->refCount, refs) << c.formals;
        EXPECT_EQ(FindProc("q"), nullptr);
    }

    // Consistent formals take the procedure over.
    ASSERT_EQ(Define("q", "a {b 2}", body), ZOL_OK) << Result();
    EXPECT_EQ(FindProc("q"), proc);
    EXPECT_EQ(proc->refCount, refs + 1);
    EXPECT_EQ(Ok("q 1"), "1 2");
    Zol_DecrRefCount(body);

    // Either command may go first; the other keeps working.
    Ok("rename q {}");
    EXPECT_EQ(Ok("p 3 4"), "3 4");
    EXPECT_EQ(proc->refCount, 1);  // p's command alone
}

TEST_F(ProcBodyTest, AProcBodyHasNoOtherForm)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Ok("proc p {} {}");
    Zol_Obj *value = ZolNewProcBodyObj(FindProc("p"));
    Zol_IncrRefCount(value);
    EXPECT_DEATH(
        {
            Zol_Obj *text = Zol_NewStringObj("x", -1);
            Zol_ConvertObjToType(interp, text, &zolProcBodyType);
        },
        "called ProcBodySetFromAny");
    EXPECT_DEATH(
        {
            Zol_DropObjString(value);
            Zol_GetObjString(value);
        },
        "called ProcBodyUpdateString");
    Zol_DecrRefCount(value);
}

}  // namespace
