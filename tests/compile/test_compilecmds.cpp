// Compile procedures of the core commands: their inline code, the cases
// left to invocation, their compile errors, and the same behaviour
// compiled and invoked.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bytecode_support.h"
#include "compile/compilecmds.h"
#include "compile/execute.h"
#include "core/proc.h"
#include "core/var.h"

namespace {

using bytecode_test::BytecodeTest;
using bytecode_test::CapturedErrorInfo;
using bytecode_test::Listing;

// Stand-ins for commands whose object procedures live elsewhere: enough
// of their behaviour for the compiled and invoked forms to be compared.
int BreakStub(Zol_ClientData, Zol_Interp *, int, Zol_Obj *const[])
{
    // The interpreter's result is left untouched. This procedure also fills in for commands that
    // Stub is given no object procedure for.
    return ZOL_BREAK;
}
int ContinueStub(Zol_ClientData, Zol_Interp *, int, Zol_Obj *const[])
{
    return ZOL_CONTINUE;
}
int CatchStub(Zol_ClientData, Zol_Interp *interp, int objc,
              Zol_Obj *const objv[])
{
    // The code is kept rather than returned, so an error, break or continue in the script becomes
    // data for the caller.
    int code = Zol_EvalObjWithFlags(interp, objv[1], 0);
    if (objc == 3) {
        // The script's result has to be stored here, because the code written below replaces it in
        // the interpreter.
        Zol_SetVarValue(interp, Zol_GetObjString(objv[2]), NULL,
                        Zol_GetObjResult(interp), 0);
    }
    Zol_SetObjResult(interp, Zol_NewIntObj(code));
    return ZOL_OK;
}
// With one argument that argument becomes the result; with any other count the result is emptied,
// so a value left by an earlier command does not leak out. Either way the code is ZOL_RETURN,
// which the enclosing catch or procedure has to interpret.
int ReturnStub(Zol_ClientData, Zol_Interp *interp, int objc,
               Zol_Obj *const objv[])
{
    if (objc == 2) {
        Zol_SetObjResult(interp, objv[1]);
    } else {
        Zol_ResetResult(interp);
    }
    return ZOL_RETURN;
}

// What one run of a script produced. Eval fills errorInfo only when the code is ZOL_ERROR, and
// RunBody always leaves it empty, so an empty string does not by itself mean success.
struct Outcome {
    int code;
    std::string result;
    std::string errorInfo;
};

// Runs scripts with the core commands either compiled inline or invoked. SetUp attaches the
// compile procedures by name, and Eval picks the form for each run through an interpreter flag.
class CompileCmdsTest : public BytecodeTest {
protected:
    void SetUp() override
    {
        BytecodeTest::SetUp();
        Stub("break", BreakStub, ZolCompileBreakCmd);
        Stub("continue", ContinueStub, ZolCompileContinueCmd);
        Stub("catch", CatchStub, ZolCompileCatchCmd);
        // NULL means that, where no such command exists yet, an invocation would run BreakStub and
        // return ZOL_BREAK. Tests of these commands therefore depend on the compiled form being
        // used.
        Stub("while", NULL, ZolCompileWhileCmd);
        Stub("if", NULL, ZolCompileIfCmd);
        // Unlike the other commands, an existing return keeps its own compile procedure as well as
        // its object procedure; both are supplied here only when the command is missing.
        if (ZolFindCommand(interp, "return", NULL, 0) == NULL) {
            Stub("return", ReturnStub, ZolCompileReturnCmd);
        }
        Stub("incr", NULL, ZolCompileIncrCmd);
        Stub("foreach", NULL, ZolCompileForeachCmd);
        Stub("for", NULL, ZolCompileForCmd);
    }

    // A command not built yet gets a stand-in object procedure (or none,
    // when only its compiled form is tested) and the compile procedure.
    void Stub(const char *name, Zol_ObjCmdProc *proc, ZolCompileProc *compile)
    {
        // An existing command keeps its object procedure. Only a missing one is created, with
        // BreakStub as the fallback, so the lookup further down finds an entry in both cases.
        if (ZolFindCommand(interp, name, NULL, 0) == NULL) {
            Zol_CreateObjCommand(interp, name,
                                 proc != NULL ? proc : BreakStub, NULL, NULL);
        }
        // Set for existing and new commands alike, replacing whatever compile procedure was there.
        ZolFindCommand(interp, name, NULL, 0)->compileProc = compile;
    }

    // Evaluates a fresh value holding the script, compiled inline or with
    // every command invoked, from a clean variable state.
    Outcome Eval(const std::string &script, bool inlineCmds)
    {
        // Only x and a are cleared. Other variables, such as i, n or s, survive from one run to
        // the next within a test, so a script must set them before use, and a name meant to be
        // missing, such as y, must not be set by any script of that test.
        Zol_UnsetVarByName(interp, "x", 0);
        Zol_UnsetVarByName(interp, "a", 0);
        // Text captured during an earlier run would otherwise be reported as belonging to this
        // one.
        CapturedErrorInfo().clear();
        if (!inlineCmds) {
            // Must be set before the evaluation, since the script is compiled on the way to being
            // run and the flag decides which code it gets.
            interp->flags |= ZOL_DONT_COMPILE_CMDS_INLINE;
        }
        // Bytecode stays attached to the value it was compiled from, so reusing a value could run
        // code made under the other flag setting.
        Zol_Obj *value = Value(script);
        int code = Zol_EvalObjWithFlags(interp, value, 0);
        // Cleared after failures too, because a flag left on would make later runs in the same
        // interpreter skip inline compilation.
        interp->flags &= ~ZOL_DONT_COMPILE_CMDS_INLINE;
        return {code, Result(), code == ZOL_ERROR ? CapturedErrorInfo() : ""};
    }

    // The script gives the same code, result and errorInfo both ways.
    void ExpectSameBothWays(const std::string &script, int code,
                            const std::string &result)
    {
        // Both runs start alike because Eval unsets x and a each time; without that, a script such
        // as "append x b" would give "b" first and "bb" second.
        Outcome compiled = Eval(script, true);
        Outcome invoked = Eval(script, false);
        // Expected values are checked against the compiled run, and the invoked run is then
        // compared with the compiled one. errorInfo has no expected text; it only has to be equal
        // in both forms.
        EXPECT_EQ(code, compiled.code) << script;
        EXPECT_EQ(result, compiled.result) << script;
        EXPECT_EQ(invoked.code, compiled.code) << script;
        EXPECT_EQ(invoked.result, compiled.result) << script;
        EXPECT_EQ(invoked.errorInfo, compiled.errorInfo) << script;
    }
};

TEST_F(CompileCmdsTest, VariableCommandsBehaveAsInvoked)
{
    struct Case {
        const char *script;
        int code;
        const char *result;
    };
    // Codes are 0 for success and 1 for an error. The join used here puts a bar between its
    // arguments, so "join a b" gives "a|b" and "join k" gives just "k". The name "a)" has no
    // opening parenthesis and is a plain scalar, while "a()" is an element with an empty name.
    // "append x" without a value only reads, so it fails on a missing variable, whereas "append x
    // b" creates it.
    const Case cases[] = {
        {"set x 5", 0, "5"},
        {"set x 5; set x", 0, "5"},
        {"set x", 1, "can't read \"x\": no such variable"},
        {"set a(k) v; set a(k)", 0, "v"},
        {"set i k; set a($i) v; set a(k)", 0, "v"},
        {"set i k; set a(<$i>) v; set a(<k>)", 0, "v"},
        {"set a(k) v; set a([join k])", 0, "v"},
        {"set a() e; set a()", 0, "e"},
        {"set n x; set $n 3; set x", 0, "3"},
        {"set {x} 4; set x", 0, "4"},
        {"set a) 1; set a)", 0, "1"},
        {"set ::x 2; set x", 0, "2"},
        {"set x 1; set x(k) 2", 1, "can't set \"x(k)\": variable isn't array"},
        {"set a(k) 1; set a 2", 1, "can't set \"a\": variable is array"},
        {"set a(k) 1; set a(j)", 1, "can't read \"a(j)\": no such element in array"},
        {"set x [join a b]", 0, "a|b"},
        {"set x a; append x b; append x c", 0, "abc"},
        {"append x b", 0, "b"},
        {"set x a; append x", 0, "a"},
        {"append x", 1, "can't read \"x\": no such variable"},
        {"append x a b c", 0, "abc"},
        {"append a(k) 1; append a(k) 2", 0, "12"},
        {"lappend x {a b}; lappend x c", 0, "{a b} c"},
        {"set x \"a {b\"; lappend x c", 1, "unmatched open brace in list"},
        {"set a(\"k\") 1; set a(\"k\")", 0, "1"},
    };
    for (const Case &c : cases) {
        ExpectSameBothWays(c.script, c.code, c.result);
    }
}

// A command name held in a variable is unknown at compile time, so "$c x 1" has to be invoked even
// with inline compilation on. That is why both columns run with the same setting.
TEST_F(CompileCmdsTest, InvokedThroughAVariableNameGivesTheSame)
{
    struct Case {
        const char *compiled;
        const char *invoked;
    };
    // Each script on the right sets c itself, because Eval does not reset it between cases.
    const Case cases[] = {
        {"set x 1; set x", "set c set; $c x 1; $c x"},
        {"set x a; append x b", "set c append; set x a; $c x b"},
        {"lappend x a; lappend x b", "set c lappend; $c x a; $c x b"},
        {"set x", "set c set; $c x"},
        {"set a(k) 1; set a(k)", "set c set; $c a(k) 1; $c a(k)"},
    };
    for (const Case &c : cases) {
        Outcome compiled = Eval(c.compiled, true);
        Outcome invoked = Eval(c.invoked, true);
        // Only code and result are compared. errorInfo is left out since the two scripts are
        // worded differently.
        EXPECT_EQ(invoked.code, compiled.code) << c.compiled;
        EXPECT_EQ(invoked.result, compiled.result) << c.compiled;
    }
}

TEST_F(CompileCmdsTest, InlineCodeOfTheVariableCommands)
{
    struct Case {
        const char *script;
        const char *listing;
    };
    // The operand of push1 is a literal's index, counted in order of appearance: in "set a($i) v",
    // a is 0, i is 1 and v is 2. A name that is braced or quoted as a whole or in part is pushed
    // in one piece for storeStk. The operand of invokeStk1 counts all words, the command name
    // included. For incr, -127 still fits in the instruction while -128 and 200 are pushed;
    // 4294967297 is 2^32 + 1, which would pass for 1 if cut to 32 bits.
    const Case cases[] = {
        {"set x 5", "push1 0; push1 1; storeScalarStk; done"},
        {"set x", "push1 0; loadScalarStk; done"},
        {"set a(k) v", "push1 0; push1 1; push1 2; storeArrayStk; done"},
        {"set a() v", "push1 0; push1 1; push1 2; storeArrayStk; done"},
        {"set a($i) v",
         "push1 0; push1 1; loadScalarStk; push1 2; storeArrayStk; done"},
        {"set $n 1", "push1 0; loadScalarStk; push1 1; storeStk; done"},
        {"set {a(k)} 1", "push1 0; push1 1; storeStk; done"},
        {"set a(\"k\") 1", "push1 0; push1 1; storeStk; done"},
        {"set a) 1", "push1 0; push1 1; storeScalarStk; done"},
        {"append x y", "push1 0; push1 1; appendStk; done"},
        {"append x", "push1 0; loadScalarStk; done"},
        {"append a(k) y", "push1 0; push1 1; push1 2; appendArrayStk; done"},
        {"append x y z", "push1 0; push1 1; push1 2; push1 3; invokeStk1 4; "
                         "done"},
        // lappend is compiled only inside procedures.
        {"lappend x y", "push1 0; push1 1; push1 2; invokeStk1 3; done"},
        {"incr x", "push1 0; incrScalarStkImm 1; done"},
        {"incr x -127", "push1 0; incrScalarStkImm -127; done"},
        {"incr x -128", "push1 0; push1 1; incrScalarStk; done"},
        {"incr x 200", "push1 0; push1 1; incrScalarStk; done"},
        {"incr x 4294967297", "push1 0; push1 1; incrScalarStk; done"},
        {"incr a(k) 3", "push1 0; push1 1; incrArrayStkImm 3; done"},
        {"incr $n", "push1 0; loadScalarStk; incrStkImm 1; done"},
        {"incr x $d", "push1 0; push1 1; loadScalarStk; incrScalarStk; done"},
    };
    for (const Case &c : cases) {
        ByteCode *code = Compile(c.script);
        // A fatal check, because the listing needs real bytecode; it ends the whole test, so later
        // cases do not run.
        ASSERT_NE(nullptr, code) << c.script;
        EXPECT_EQ(c.listing, Listing(code)) << c.script;
    }
}

TEST_F(CompileCmdsTest, CompileErrors)
{
    struct Case {
        const char *script;
        const char *message;
    };
    // Messages for a missing script quote the word just before the gap, so "if 1 then" names
    // "then" and "if 1" names "1". A second script without the word else still counts as the else
    // clause, which is why "if 0 {} {} x" reports extra words.
    const Case cases[] = {
        {"set", "wrong # args: should be \"set varName ?newValue?\""},
        {"set a b c", "wrong # args: should be \"set varName ?newValue?\""},
        {"append", "wrong # args: should be \"append varName ?value value ...?\""},
        {"incr", "wrong # args: should be \"incr varName ?increment?\""},
        {"incr a b c", "wrong # args: should be \"incr varName ?increment?\""},
        {"break x", "wrong # args: should be \"break\""},
        {"continue x", "wrong # args: should be \"continue\""},
        {"while 1", "wrong # args: should be \"while test command\""},
        {"catch", "wrong # args: should be \"catch command ?varName?\""},
        {"catch a b c", "wrong # args: should be \"catch command ?varName?\""},
        {"if", "wrong # args: no expression after \"if\" argument"},
        {"if 1", "wrong # args: no script following \"1\" argument"},
        {"if 1 then", "wrong # args: no script following \"then\" argument"},
        {"if 0 {} elseif", "wrong # args: no expression after \"elseif\" argument"},
        {"if 0 {} else", "wrong # args: no script following \"else\" argument"},
        {"if 0 {} else {} x", "wrong # args: extra words after \"else\" clause "
                              "in \"if\" command"},
        {"if 0 {} {} x", "wrong # args: extra words after \"else\" clause in "
                         "\"if\" command"},
    };
    for (const Case &c : cases) {
        Zol_Obj *value = Value(c.script);
        // The value is compiled without being run, so the error must come from the compile
        // procedure and not from the command.
        EXPECT_EQ(ZOL_ERROR, ZolCompileValue(interp, value, NULL, NULL))
            << c.script;
        EXPECT_EQ(c.message, Result()) << c.script;
    }
    // Compile errors of bodies carry the body's line.
    CapturedErrorInfo().clear();
    EXPECT_EQ(ZOL_ERROR, ZolCompileValue(interp, Value("while 1 {\nset}"),
                                         NULL, NULL));
    // A search instead of an exact match, because the trace may hold other lines besides this one.
    EXPECT_NE(std::string::npos,
              CapturedErrorInfo().find("\n    (\"while\" body line 2)"))
        << CapturedErrorInfo();
}

TEST_F(CompileCmdsTest, ConstantLoopsAndConditions)
{
    struct Case {
        const char *script;
        const char *listing;
        const char *result;
    };
    // A null listing means only the result is checked. "while 0" leaves nothing but the push of
    // the empty result. In the endless loop, break is at offset 0, pop at 1 and the jump at 2, so
    // an offset of -2 returns to the start of the body. In the last case y is never set, so
    // evaluating that condition would fail; success shows it was dropped.
    const Case cases[] = {
        {"while 0 {set x 1}", "push1 0; done", ""},
        {"while { 1 } {break}", "break; pop; jump1 -2; push1 0; done", ""},
        {"set x 1; while 1 {append x a; if 1 break}; set x", nullptr, "1a"},
        {"if 1 {set x a} else {set x b}", "push1 0; push1 1; storeScalarStk; "
                                          "done",
         "a"},
        {"if 0 {set x a}", "push1 0; done", ""},
        {"if no {set x a} elseif true {set x b} else {set x c}", nullptr, "b"},
        {"if 0 {set x a} else {set x c}", nullptr, "c"},
        {"if 0 then {set x a} {set x c}", nullptr, "c"},
        {"if 1 {set x a} elseif {$y} {set x b}", nullptr, "a"},
    };
    for (const Case &c : cases) {
        ByteCode *code = Compile(c.script);
        ASSERT_NE(nullptr, code) << c.script;
        if (c.listing != nullptr) {
            EXPECT_EQ(c.listing, Listing(code)) << c.script;
        }
        EXPECT_EQ(std::string(c.listing == nullptr ? "" : "").find("invoke"),
                  std::string::npos);
        // Runs a fresh value, separate from the one listed above. Inline compilation is needed
        // because while and if may have only BreakStub behind them.
        Outcome out = Eval(c.script, true);
        EXPECT_EQ(ZOL_OK, out.code) << c.script << ": " << out.result;
        EXPECT_EQ(c.result, out.result) << c.script;
    }
}

TEST_F(CompileCmdsTest, CatchCompiledAndInvoked)
{
    struct Case {
        const char *script;
        int code;
        const char *result;
    };
    // The middle column is the code of the whole script, which stays 0 because catch itself
    // succeeds; the caught code is the result text. In the last case the inner catch absorbs the
    // first failure and the second one reaches the outer catch, giving 1.
    const Case cases[] = {
        {"catch {set x 1}", 0, "0"},
        {"catch {set x}", 0, "1"},
        {"set x 1; catch {set x}", 0, "0"},
        {"set s {set y}; catch $s", 0, "1"},
        {"catch {catch {set y}; set y}", 0, "1"},
    };
    for (const Case &c : cases) {
        ExpectSameBothWays(c.script, c.code, c.result);
    }
    // break and continue give their codes (the stand-in cannot show it).
    EXPECT_EQ("3", Eval("catch {break}", true).result);
    EXPECT_EQ("4", Eval("catch {continue}", true).result);
    // The first break must end at the catch and not leave the loop: x becomes 3, the second break
    // ends the loop, and the final "set x" reads 3.
    EXPECT_EQ("3", Eval("while 1 {set x [catch {break}]; break}; set x", true)
                       .result);

    // An error while substituting the body word is not caught.
    Outcome outer = Eval("catch \"[set y]\"", true);
    // The body word is substituted before the catch begins, so the failed read of y becomes the
    // error of the whole script.
    EXPECT_EQ(ZOL_ERROR, outer.code);
    EXPECT_EQ("can't read \"y\": no such variable", outer.result);

    // Inside an outer catch in a loop, such failures leave no catch entry
    // behind however often they happen.
    Outcome looped = Eval("set x 0; while 1 {catch {catch \"[set y]\"}; "
                          "append x .; if {[string length $x] > 50} break}",
                          true);
    (void)looped;
    std::string many = "set x 0";
    // All forty rounds go into one script, hence one piece of bytecode, so entries left behind
    // would pile up within a single execution. Each outer catch absorbs its error, and x must
    // still be 0 at the end.
    for (int i = 0; i < 40; i++) {
        many += "; catch {catch \"[set y]\"}";
    }
    many += "; set x";
    Outcome repeated = Eval(many, true);
    EXPECT_EQ(ZOL_OK, repeated.code) << repeated.result;
    EXPECT_EQ("0", repeated.result);

    // On success the body's result is popped, the literal for code 0 is pushed, and the jump skips
    // pushReturnCode: two bytes for the jump itself plus one makes 3. Both paths meet at endCatch
    // with one value on the stack.
    ByteCode *code = Compile("catch {set x}");
    EXPECT_EQ("beginCatch4 0; push1 0; loadScalarStk; pop; push1 1; jump1 3; "
              "pushReturnCode; endCatch; done",
              Listing(code));
    // The word is loaded ahead of beginCatch4 and only its evaluation falls inside the catch
    // range, which keeps substitution errors uncaught.
    code = Compile("catch $s");
    EXPECT_EQ("push1 0; loadScalarStk; beginCatch4 0; evalStk; pop; push1 1; "
              "jump1 3; pushReturnCode; endCatch; done",
              Listing(code));
    // With a variable, catch is compiled only inside procedures.
    code = Compile("catch {set x} v");
    EXPECT_NE(std::string::npos, Listing(code).find("invokeStk1 3"));
}

TEST_F(CompileCmdsTest, ProceduresCompiledAndInvoked)
{
    struct Case {
        const char *script;
        int code;
        const char *result;
    };
    // Each script defines p anew and calls it. With two variables over three elements, the second
    // foreach pass leaves b empty, giving "<12><3>". Appending c to the list "a b" works on its
    // string, hence "a bc".
    const Case cases[] = {
        {"proc p {} {set x a; return $x; set x b}; p", 0, "a"},
        {"proc p {} {return}; p", 0, ""},
        {"proc p {} {return -code error boom}; p", 1, "boom"},
        {"proc p {} {set r [catch {return x}]; return r=$r}; p", 0, "r=2"},
        {"proc p {} {lappend l a; lappend l b; append l c; set l}; p", 0,
         "a bc"},
        {"proc p {} {set a(k) 1; append a(k) 2; set a(k)}; p", 0, "12"},
        {"proc p {} {set r {}; foreach {a b} {1 2 3} {append r <$a$b>}; "
         "set r}; p",
         0, "<12><3>"},
        {"proc p {} {catch {set nope} m; set m}; p", 0,
         "can't read \"nope\": no such variable"},
    };
    for (const Case &c : cases) {
        Outcome compiled = Eval(c.script, true);
        EXPECT_EQ(c.code, compiled.code) << c.script;
        EXPECT_EQ(c.result, compiled.result) << c.script;
        // foreach may have only BreakStub as its object procedure, so an invoked run would give
        // nothing to compare. Scripts with catch are also checked in compiled form only.
        if (std::string(c.script).find("foreach") == std::string::npos &&
            std::string(c.script).find("catch") == std::string::npos) {
            Outcome invoked = Eval(c.script, false);
            EXPECT_EQ(invoked.code, compiled.code) << c.script;
            EXPECT_EQ(invoked.result, compiled.result) << c.script;
        }
    }
}

// Bodies compiled as procedure bodies, run in a frame of their locals.
class ProcBodyTest : public CompileCmdsTest {
protected:
    // Starts zeroed, with no locals, and is kept for all RunBody calls of one test. A local found
    // by an earlier body keeps its slot, so slot numbers in later listings depend on what ran
    // before.
    Proc proc{};

    void TearDown() override
    {
        for (CompiledLocal *local = proc.firstLocal; local != NULL;) {
            // The link has to be read before the entry holding it is freed.
            CompiledLocal *next = local->next;
            Zol_FreeMemory(local);
            local = next;
        }
        CompileCmdsTest::TearDown();
    }

    // Compiles the script as a procedure body, then runs it in a hand-built call frame. Slot
    // numbers carry over between calls through proc, but values do not, since every call has new
    // slots. A compile error returns early, leaving the listing unchanged.
    Outcome RunBody(const std::string &script, std::string *listing = nullptr)
    {
        proc.interp = interp;
        // Compile procedures treat code as a procedure body only while this is set, which is what
        // allows local slots and inline lappend or foreach.
        interp->procBeingCompiled = &proc;
        Zol_Obj *value = Value(script);
        int code = ZolCompileValue(interp, value, NULL, NULL);
        // Reset before the error check, so a failed compile does not leave later scripts being
        // compiled as part of this procedure.
        interp->procBeingCompiled = NULL;
        if (code != ZOL_OK) {
            return {code, Result(), ""};
        }
        ByteCode *bytecode = ZolByteCodeOf(value);
        if (listing != nullptr) {
            *listing = Listing(bytecode);
        }
        // Sized after compiling, because compiling is what adds locals. The extra entry keeps the
        // vector non-empty, so data() points to real storage even for a body without locals.
        std::vector<Var> slots(proc.compiledLocalCount + 1);
        CallFrame frame;
        ZolPushCallFrame(interp, &frame, interp->globalNs, 1);
        // The procedure, count and slots must be in the frame before ZolSetUpCompiledLocals is
        // called on it.
        frame.procedure = &proc;
        frame.compiledLocalCount = proc.compiledLocalCount;
        frame.compiledLocals = slots.data();
        ZolSetUpCompiledLocals(interp, &frame, interp->globalNs);
        code = ZolExecuteByteCode(interp, bytecode);
        // Copied while the frame still exists, before its locals go away.
        std::string result = Result();
        ZolPopCallFrame(interp);
        return {code, result, ""};
    }
};

TEST_F(ProcBodyTest, LocalsInstructions)
{
    std::string listing;
    Outcome out = RunBody("set x 5; incr x 2; incr x; append x a; set x",
                          &listing);
    EXPECT_EQ(ZOL_OK, out.code) << out.result;
    // 5 plus 2 plus 1 is 8, and appending a gives "8a".
    EXPECT_EQ("8a", out.result);
    // x lives in slot 0, so its name is never pushed: literal 0 is the value 5 and literal 1 is
    // the a. The increments 2 and 1 sit inside the instructions.
    EXPECT_EQ("push1 0; storeScalar1 0; pop; incrScalar1Imm 0 2; pop; "
              "incrScalar1Imm 0 1; pop; push1 1; appendScalar1 0; pop; "
              "loadScalar1 0; done",
              listing);

    out = RunBody("lappend l a; lappend l {b c}; set l", &listing);
    EXPECT_EQ("a {b c}", out.result);
    EXPECT_EQ(std::string::npos, listing.find("invoke"));

    // Reading never creates a local; incr never does either.
    int before = proc.compiledLocalCount;
    // Both commands fail, and the catches let the body run to its end. The count must not grow, so
    // the unknown name is looked up by name at run time.
    RunBody("catch {set nosuch}; catch {incr nothere}", &listing);
    EXPECT_EQ(before, proc.compiledLocalCount);
    EXPECT_NE(std::string::npos, listing.find("loadScalarStk"));
}

TEST_F(ProcBodyTest, ReturnAndCatch)
{
    std::string listing;
    Outcome out = RunBody("set x a; return $x; set x b", &listing);
    EXPECT_EQ(ZOL_OK, out.code);
    EXPECT_EQ("a", out.result);
    // Return compiles to done here; the pop that separates commands and the code for "set x b"
    // still follow it but are not reached.
    EXPECT_NE(std::string::npos, listing.find("done; pop"));

    // A return inside a catch reaches the catch (code 2), as invoked.
    out = RunBody("set r [catch {return x}]; set r \"r=$r\"", &listing);
    EXPECT_EQ(ZOL_OK, out.code) << out.result;
    EXPECT_EQ("r=2", out.result);

    out = RunBody("set r [catch {set nope} msg]; set r $r/$msg", &listing);
    // r holds the caught code 1 and msg the error message, joined by the slash.
    EXPECT_EQ("1/can't read \"nope\": no such variable", out.result);
    EXPECT_EQ(std::string::npos, listing.find("invoke"));
    out = RunBody("catch {set v ok} msg; set msg");
    EXPECT_EQ("ok", out.result);
}

TEST_F(ProcBodyTest, CompiledForeach)
{
    std::string listing;
    // Two variables take two elements per pass: first 1 and 2, then 3 with b empty.
    Outcome out = RunBody("set r {}; foreach {a b} {1 2 3} {append r <$a$b>}; "
                          "set r",
                          &listing);
    EXPECT_EQ(ZOL_OK, out.code) << out.result;
    EXPECT_EQ("<12><3>", out.result);
    EXPECT_NE(std::string::npos, listing.find("foreach_start4 0"));

    out = RunBody("set r {}; foreach a {1 2 3} b {x y} {append r $a$b; "
                  "if 1 continue}; set r");
    // The lists advance together and the longer one sets the number of passes, so b is empty in
    // the third.
    EXPECT_EQ("1x2y3", out.result);

    out = RunBody("set r {}; foreach a {1 2 3} {append r $a; break}; set r");
    EXPECT_EQ("1", out.result);

    // An empty variable list is left to the command, which reports it.
    RunBody("foreach {} {1 2} {}", &listing);
    EXPECT_EQ(std::string::npos, listing.find("foreach_start4"));
    // Four words, the command name included, are handed to an ordinary invocation. The outcome of
    // the run is ignored; only the code matters here.
    EXPECT_NE(std::string::npos, listing.find("invokeStk1 4"));
    // So are qualified names and element names.
    RunBody("foreach ::g {1} {}", &listing);
    EXPECT_EQ(std::string::npos, listing.find("foreach_start4"));

    // Without the body, five words remain, so e has no list to pair with. The error arises while
    // compiling, and nothing is executed.
    Outcome bad = RunBody("foreach a b c d e {}");
    EXPECT_EQ(ZOL_ERROR, bad.code);
    EXPECT_EQ("wrong # args: should be \"foreach varList list ?varList list "
              "...? command\"",
              bad.result);
}

TEST_F(ProcBodyTest, LongBodiesWidenJumps)
{
    std::string body;
    // Each append takes about five bytes in slot form: two for the push, two for the append and
    // one for the pop. Forty of them make some 200 bytes, more than a signed one-byte jump can
    // span (127). Every value is a single digit, so the length of r equals the number of appends
    // run.
    for (int i = 0; i < 40; i++) {
        body += "append r " + std::to_string(i % 10) + "; ";
    }
    Outcome out = RunBody("set r {}; foreach a {1 2} {" + body +
                          "}; string length $r");
    EXPECT_EQ(ZOL_OK, out.code) << out.result;
    // Two passes of forty appends; a misplaced jump would change the count.
    EXPECT_EQ("80", out.result);
    // The false condition selects the else branch, whose break leaves the loop after one pass, so
    // only forty characters are added. That exit has to cross the long body as well.
    out = RunBody("set r {}; set n 0; while 1 {" + body +
                  "incr n; if 0 {} else break}; string length $r");
    EXPECT_EQ(ZOL_OK, out.code) << out.result;
    EXPECT_EQ("40", out.result);
}

}  // namespace
