// The execution engine: the road of one command through compilation and
// the invoke instruction, bytecode reuse and recompilation, the stack and
// its growth, the instructions of control, exception ranges and catch,
// errorInfo lines, variables by name and by local slot, compiled foreach,
// and the fatal checks.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "compile/execute.h"
#include "core/eval.h"
#include "core/number.h"
#include "core/var.h"
#include "tests/compile/bytecode_support.h"

using bytecode_test::BytecodeTest;
using bytecode_test::CapturedErrorInfo;
using bytecode_test::Listing;

namespace {

// ---------------------------------------------------------------------------
// Test commands.

// fail message: an error with that message.
int FailObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
               Zol_Obj *const objv[])
{
    Zol_SetObjResult(interp, objc > 1 ? objv[1] : Zol_NewObj());
    return ZOL_ERROR;
}

// code n: returns code n with the result "r".
int CodeObjCmd(Zol_ClientData, Zol_Interp *interp, int, Zol_Obj *const objv[])
{
    int code = 0;
    Zol_GetIntFromObj(NULL, objv[1], &code);
    Zol_SetResult(interp, const_cast<char *>("r"), ZOL_STATIC);
    return code;
}

// evalvalue script: evaluates its argument as a value.
int EvalValueObjCmd(Zol_ClientData, Zol_Interp *interp, int,
                    Zol_Obj *const objv[])
{
    return Zol_EvalObjWithFlags(interp, objv[1], 0);
}

// count: counts its calls.
int countCalls = 0;
int CountObjCmd(Zol_ClientData, Zol_Interp *, int, Zol_Obj *const[])
{
    countCalls++;
    return ZOL_OK;
}

int compileCount = 0;
int CountingCompileProc(Zol_Interp *, Zol_Parse *, CompileEnv *)
{
    compileCount++;
    return ZOL_OUT_LINE_COMPILE;
}

// A script whose command substitutions nest `levels` deep with `words`
// words at each level, so that it needs levels * words stack slots.
std::string DeepScript(int levels, int words)
{
    std::string script;
    for (int level = 0; level < levels; level++) {
        script += "join";
        for (int w = 0; w < words; w++) {
            script += " w";
        }
        script += " [";
    }
    script += "join end";
    script += std::string(static_cast<size_t>(levels), ']');
    return script;
}

// deep levels words: evaluates a deep script while its own words stay on
// the stack of the calling engine frame.
int DeepObjCmd(Zol_ClientData, Zol_Interp *interp, int, Zol_Obj *const objv[])
{
    int levels = 0, words = 0;
    Zol_GetIntFromObj(NULL, objv[1], &levels);
    Zol_GetIntFromObj(NULL, objv[2], &words);
    std::string script = DeepScript(levels, words);
    Zol_Obj *value =
        Zol_NewStringObj(script.data(), static_cast<int>(script.size()));
    Zol_IncrRefCount(value);
    int code = Zol_EvalObjWithFlags(interp, value, 0);
    Zol_DecrRefCount(value);
    return code;
}

class ExecuteTest : public BytecodeTest {
protected:
    void SetUp() override
    {
        BytecodeTest::SetUp();
        Zol_CreateObjCommand(interp, "fail", FailObjCmd, NULL, NULL);
        Zol_CreateObjCommand(interp, "code", CodeObjCmd, NULL, NULL);
        Zol_CreateObjCommand(interp, "evalvalue", EvalValueObjCmd, NULL, NULL);
        Zol_CreateObjCommand(interp, "count", CountObjCmd, NULL, NULL);
        Zol_CreateObjCommand(interp, "deep", DeepObjCmd, NULL, NULL);
        countCalls = 0;
        compileCount = 0;
    }

    // Evaluates a held script value through the engine.
    int Run(Zol_Obj *value) { return Zol_EvalObj(interp, value, 0); }
    int Run(const std::string &script) { return Run(Value(script)); }

    void SetVar(const char *name, const char *text)
    {
        Zol_SetVarValue(interp, name, NULL, Zol_NewStringObj(text, -1),
                        ZOL_GLOBAL_ONLY);
    }
    std::string GetVar(const char *name)
    {
        Zol_Obj *value =
            Zol_GetVarValue(interp, name, NULL, ZOL_GLOBAL_ONLY);
        return value != NULL ? Zol_GetObjString(value) : "<none>";
    }
};

// Builds bytecode by hand, for the instructions no compile procedure
// emits yet.
class Assembler {
public:
    Assembler(Zol_Interp *interp, Zol_Obj *value) : value_(value)
    {
        int length;
        const char *text = Zol_GetStringFromObj(value, &length);
        ZolSetUpCompileEnv(interp, &env, text, length);
    }
    ~Assembler()
    {
        if (!built_) {
            ZolDiscardCompileResults(&env);
            ZolFreeLocalLiteralTable(&env);
            ZolReleaseCompileEnv(&env);
        }
    }
    int Lit(const std::string &text)
    {
        return ZolEnterLiteral(&env, text.data(),
                               static_cast<int>(text.size()), 0);
    }
    Assembler &Push(const std::string &text)
    {
        ZolEmitPush(&env, Lit(text));
        return *this;
    }
    Assembler &Op(int op)
    {
        ZolEmitInst(&env, op);
        return *this;
    }
    Assembler &Op1(int op, int operand)
    {
        ZolEmitInst1(&env, op, operand);
        return *this;
    }
    Assembler &Op11(int op, int first, int second)
    {
        ZolEmitInst11(&env, op, first, second);
        return *this;
    }
    Assembler &Op4(int op, int operand)
    {
        ZolEmitInst4(&env, op, operand);
        return *this;
    }
    Assembler &Invoke(int words)
    {
        ZolEmitInvoke(&env, words);
        return *this;
    }
    int Here() const { return ZolCurrentCodeOffset(&env); }
    // A range one level deeper than the ones open.
    ExceptionRange &Range(int type, int level)
    {
        env.openRanges = level;
        int index = ZolNewExceptionRange(type, &env);
        env.openRanges = 0;
        return env.ranges[index];
    }
    int RangeIndex(const ExceptionRange &range) const
    {
        return static_cast<int>(&range - env.ranges);
    }
    ExceptionRange &RangeAt(int index) { return env.ranges[index]; }
    void Build()
    {
        env.sourceLength = env.sourceLength > 0 ? env.sourceLength : 1;
        ZolBuildByteCode(value_, &env);
        ZolFreeLocalLiteralTable(&env);
        ZolReleaseCompileEnv(&env);
        built_ = true;
    }

    CompileEnv env;

private:
    Zol_Obj *value_;
    bool built_ = false;
};

// ---------------------------------------------------------------------------
// The road of one command, reuse and recompilation.

TEST_F(ExecuteTest, TheRoadOfOneCommand)
{
    Zol_Obj *script = Value("join [join a {b c}] d");
    ASSERT_EQ(ZOL_OK, Run(script));
    EXPECT_EQ("a|b c|d", Result());
    ByteCode *code = ZolByteCodeOf(script);
    EXPECT_EQ("push1 0; push1 0; push1 1; push1 2; invokeStk1 3; push1 3; "
              "invokeStk1 3; done",
              Listing(code));
    EXPECT_EQ(-1, interp->evalStack->top);
    EXPECT_EQ(0, interp->nestingLevel);
    EXPECT_EQ(21, interp->termOffset);

    // Empty words are words too.
    ASSERT_EQ(ZOL_OK, Run("join \"\" {} x \"[join]\""));
    EXPECT_EQ("||x|", Result());

    // The bytecode cached in the value is used again as long as it is
    // current.
    ASSERT_EQ(ZOL_OK, Run(script));
    EXPECT_EQ(code, ZolByteCodeOf(script));
    EXPECT_EQ(1, code->refCount);

    // Through the evaluation entry of the interpreter core.
    ASSERT_EQ(ZOL_OK, Zol_EvalObjWithFlags(interp, script, 0));
    EXPECT_EQ("a|b c|d", Result());
    EXPECT_EQ(code, ZolByteCodeOf(script));
}

TEST_F(ExecuteTest, RecompiledWhenStale)
{
    Zol_CreateObjCommand(interp, "special", bytecode_test::JoinObjCmd, NULL,
                         NULL);
    ZolFindCommand(interp, "special", NULL, 0)->compileProc =
        CountingCompileProc;
    Zol_CreateObjCommand(interp, "other", CountObjCmd, NULL, NULL);
    ZolFindCommand(interp, "other", NULL, 0)->compileProc =
        CountingCompileProc;

    Zol_Obj *script = Value("special a b");
    ASSERT_EQ(ZOL_OK, Run(script));
    ASSERT_EQ(ZOL_OK, Run(script));
    EXPECT_EQ(1, compileCount);
    EXPECT_EQ("a|b", Result());

    // Renaming a command with a compile procedure makes all bytecode of
    // the interpreter stale.
    int epoch = interp->compileEpoch;
    ASSERT_EQ(ZOL_OK, ZolRenameCommand(interp, "other", "other2"));
    EXPECT_EQ(epoch + 1, interp->compileEpoch);
    ASSERT_EQ(ZOL_OK, Run(script));
    EXPECT_EQ(2, compileCount);
    EXPECT_EQ(interp->compileEpoch, ZolByteCodeOf(script)->compileEpoch);

    // So does evaluation in another namespace, or after the namespace's
    // resolver epoch moved.
    Namespace *ns = ZolCreateNamespace(interp, "::other", NULL, NULL);
    CallFrame frame;
    ZolPushCallFrame(interp, &frame, ns, 0);
    ASSERT_EQ(ZOL_OK, Run(script));
    EXPECT_EQ(3, compileCount);
    EXPECT_EQ(ns, ZolByteCodeOf(script)->ns);
    ASSERT_EQ(ZOL_OK, Run(script));
    EXPECT_EQ(3, compileCount);
    ns->resolverEpoch++;
    ASSERT_EQ(ZOL_OK, Run(script));
    EXPECT_EQ(4, compileCount);
    ZolPopCallFrame(interp);
    ASSERT_EQ(ZOL_OK, Run(script));
    EXPECT_EQ(5, compileCount);
}

TEST_F(ExecuteTest, EmptyScriptCompilesButDoesNotRun)
{
    Zol_SetResult(interp, const_cast<char *>("old"), ZOL_STATIC);
    Zol_Obj *script = Value("");
    EXPECT_EQ(ZOL_OK, Run(script));
    EXPECT_EQ("", Result());
    EXPECT_EQ(&zolByteCodeType, script->type);
    EXPECT_EQ(0, interp->termOffset);
    EXPECT_EQ(ZOL_OK, Run("# only a comment"));
    EXPECT_EQ("", Result());
}

int asyncRuns = 0;
int AsyncProc(Zol_ClientData, Zol_Interp *, int code)
{
    asyncRuns++;
    return code;
}

TEST_F(ExecuteTest, PendingAsyncHandlersRunWhenNoCommandDid)
{
    asyncRuns = 0;
    Zol_AsyncHandler handler = Zol_CreateAsyncHandler(AsyncProc, NULL);
    Zol_MarkAsyncHandler(handler);
    EXPECT_EQ(ZOL_OK, Run(""));
    EXPECT_EQ(1, asyncRuns);
    Zol_DeleteAsyncHandler(handler);
}

TEST_F(ExecuteTest, CompileErrorsRunNothing)
{
    EXPECT_EQ(ZOL_ERROR, Run("count; count {"));
    EXPECT_EQ(0, countCalls);
    EXPECT_EQ("missing close-brace", Result());
    EXPECT_EQ(-1, interp->evalStack->top);
}

// ---------------------------------------------------------------------------
// Errors and errorInfo.

TEST_F(ExecuteTest, ErrorInfoNamesTheInnermostCommand)
{
    EXPECT_EQ(ZOL_ERROR, Run("join x\n\njoin a [join b [fail oops]] c\n"
                             "count"));
    EXPECT_EQ("oops", Result());
    // One line per failing bytecode, for the innermost command at pc.
    EXPECT_EQ("oops\n    while executing\n\"fail oops\"",
              CapturedErrorInfo());
    EXPECT_EQ(3, interp->errorLine);
    EXPECT_EQ(0, countCalls);
    EXPECT_EQ(-1, interp->evalStack->top);
    EXPECT_EQ(0, interp->flags & ZOL_ERR_ALREADY_LOGGED);

    // A nested script value adds its own line; the outer one reads
    // "invoked from within".
    CapturedErrorInfo().clear();
    EXPECT_EQ(ZOL_ERROR, Run("join 1\nevalvalue {join a\nfail deep}"));
    EXPECT_EQ("deep\n    while executing\n\"fail deep\"\n    invoked from "
              "within\n\"evalvalue {join a\nfail deep}\"",
              CapturedErrorInfo());
    EXPECT_EQ(2, interp->errorLine);
}

TEST_F(ExecuteTest, UnloggedErrorsQuoteTheScriptCut)
{
    // Code that no command covers fails unlogged: the script value's own
    // line quotes it, cut at 150 bytes with " ...".
    std::string text(160, 'z');
    Zol_Obj *script = Value(text);
    {
        Assembler a(interp, script);
        a.Push("nope").Op(INST_LOAD_SCALAR_STK).Op(INST_DONE);
        a.env.sourceLength = 160;
        a.Build();
    }
    EXPECT_EQ(ZOL_ERROR, Run(script));
    EXPECT_EQ("can't read \"nope\": no such variable", Result());
    EXPECT_EQ(Result() + "\n    while executing\n\"" + text.substr(0, 150) +
                  " ...\"",
              CapturedErrorInfo());
}

TEST_F(ExecuteTest, CodesOtherThanErrorLeaveTheBytecode)
{
    struct Case {
        const char *script;
        int code;
    };
    const Case cases[] = {{"code 2; count", 2}, {"join [code 3]", 3},
                          {"code 4", 4},        {"code 7; count", 7},
                          {"code 0; count", 0}};
    for (const Case &c : cases) {
        countCalls = 0;
        EXPECT_EQ(c.code, Run(c.script)) << c.script;
        EXPECT_EQ(c.code == 0 ? 1 : 0, countCalls) << c.script;
        EXPECT_EQ(-1, interp->evalStack->top) << c.script;
    }
    // At the top level the interpreter core turns them into errors.
    EXPECT_EQ(ZOL_ERROR, Zol_EvalObjWithFlags(interp, Value("code 3"), 0));
    EXPECT_EQ("invoked \"break\" outside of a loop", Result());
}

// ---------------------------------------------------------------------------
// The stack.

TEST_F(ExecuteTest, StackGrowsForDeepScripts)
{
    EvalStack *stack = interp->evalStack;
    EXPECT_EQ(1999, stack->end);
    // 30 levels of 100 words need more than 2000 slots: the stack is
    // grown at entry.
    ASSERT_EQ(ZOL_OK, Run(DeepScript(30, 100)));
    EXPECT_EQ(3999, stack->end);
    std::string result = Result();
    EXPECT_EQ(0u, result.rfind("w|w|", 0));
    EXPECT_EQ(-1, stack->top);
}

TEST_F(ExecuteTest, CommandThatGrowsTheStackReturnsToTheNewOne)
{
    // The outer words stay in the old array (retained for the call) while
    // the nested script grows the stack; the outer engine goes on with
    // the new array.
    EvalStack *stack = interp->evalStack;
    ASSERT_EQ(ZOL_OK, Run("join a b [join c [deep 60 100] d] e"));
    EXPECT_EQ(7999, stack->end);
    std::string result = Result();
    EXPECT_EQ(0u, result.rfind("a|b|c|w|w|", 0));
    EXPECT_EQ("|end|d|e", result.substr(result.size() - 8));
    EXPECT_EQ(-1, stack->top);
    EXPECT_EQ(0, ZolRetainTableCount());
}

// ---------------------------------------------------------------------------
// Control instructions.

TEST_F(ExecuteTest, ConcatDupOverAndResults)
{
    Zol_Obj *script = Value("s");
    {
        Assembler a(interp, script);
        a.Push("x").Push("").Push("y").Op1(INST_CONCAT1, 3);
        a.Push("").Push("").Op1(INST_CONCAT1, 2);
        a.Op(INST_DUP).Op4(INST_OVER, 2).Op1(INST_CONCAT1, 4);
        a.Op(INST_DONE);
        a.Build();
    }
    ASSERT_EQ(ZOL_OK, Run(script));
    EXPECT_EQ("xyxy", Result());

    Zol_Obj *empty = Value("s");
    {
        Assembler a(interp, empty);
        a.Push("").Push("").Op1(INST_CONCAT1, 2).Op(INST_DONE);
        a.Build();
    }
    ASSERT_EQ(ZOL_OK, Run(empty));
    EXPECT_EQ(zolEmptyString, Zol_GetObjResult(interp)->bytes);
}

TEST_F(ExecuteTest, ConditionalJumpsTestTruth)
{
    struct Case {
        Zol_Obj *condition;
        const char *result;
    };
    const Case cases[] = {
        {Zol_NewStringObj("yes", -1), "taken"},
        {Zol_NewStringObj("off", -1), "not"},
        {Zol_NewIntObj(0), "not"},
        {Zol_NewIntObj(-5), "taken"},
        {Zol_NewWideIntObj(Zol_WideInt(1) << 40), "taken"},
        {Zol_NewDoubleObj(0.0), "not"},
        {Zol_NewDoubleObj(std::nan("")), "taken"},
        {Zol_NewStringObj("maybe", -1),
         "expected boolean value but got \"maybe\""},
    };
    for (int form = 0; form < 2; form++) {
        for (const Case &c : cases) {
            Zol_Obj *script = Value("s");
            {
                // push cond; jumpTrue L; push "not"; done; L: push "taken"; done
                Assembler a(interp, script);
                ZolEmitPush(&a.env,
                            ZolAppendLiteralSlot(&a.env, c.condition, NULL));
                int jump = a.Here();
                if (form == 0) {
                    a.Op1(INST_JUMP_TRUE1, 0);
                } else {
                    a.Op4(INST_JUMP_TRUE4, 0);
                }
                a.Push("not").Op(INST_DONE);
                int target = a.Here();
                a.Push("taken").Op(INST_DONE);
                if (form == 0) {
                    a.env.codeStart[jump + 1] =
                        static_cast<unsigned char>(target - jump);
                } else {
                    ZolStoreInt4(a.env.codeStart + jump + 1, target - jump);
                }
                a.Build();
            }
            int code = Run(script);
            EXPECT_EQ(c.result[0] == 'e' ? ZOL_ERROR : ZOL_OK, code);
            EXPECT_EQ(c.result, Result());
            EXPECT_EQ(-1, interp->evalStack->top);
        }
    }
    for (const Case &c : cases) {
        Zol_IncrRefCount(c.condition);
        Zol_DecrRefCount(c.condition);
    }
}

// A loop by hand, over a counter variable n:
//   test:  push n; loadScalarStk; jumpFalse4 after
//   body:  count; <the case's command>; pop       (the loop range)
//   next:  push n; incrStkImm -1; pop; jump4 test (the continue target)
//   after: push "done"; done                      (the break target)
int AssembleLoop(Zol_Interp *interp, Zol_Obj *script, const char *command)
{
    Assembler a(interp, script);
    int test = a.Here();
    a.Push("n").Op(INST_LOAD_SCALAR_STK);
    int jumpOut = a.Here();
    a.Op4(INST_JUMP_FALSE4, 0);
    int bodyStart = a.Here();
    int rangeIndex = a.RangeIndex(a.Range(ZOL_LOOP_RANGE, 1));
    a.Push("count").Invoke(1).Op(INST_POP);
    const char *text = Zol_GetObjString(script);
    int code = ZolCompileScriptText(interp, text + std::strlen(text) -
                                                std::strlen(command),
                                    -1, 0, &a.env);
    if (code != ZOL_OK) {
        return code;
    }
    a.Op(INST_POP);
    int next = a.Here();
    a.Push("n").Op1(INST_INCR_STK_IMM, -1).Op(INST_POP);
    int jumpBack = a.Here();
    a.Op4(INST_JUMP4, test - jumpBack);
    int after = a.Here();
    a.Push("done").Op(INST_DONE);
    ExceptionRange &range = a.RangeAt(rangeIndex);
    range.codeOffset = bodyStart;
    range.codeLength = next - bodyStart;
    range.breakOffset = after;
    range.continueOffset = next;
    ZolStoreInt4(a.env.codeStart + jumpOut + 1, after - jumpOut);
    a.Build();
    return ZOL_OK;
}

TEST_F(ExecuteTest, BreakAndContinueInALoopRange)
{
    struct Case {
        const char *command;
        int calls; // calls of count
        int code;
        const char *result;
    };
    const Case cases[] = {
        {"join ok", 3, ZOL_OK, "done"},
        {"code 3", 1, ZOL_OK, "done"},
        {"code 4", 3, ZOL_OK, "done"},
        {"evalvalue {code 3}", 1, ZOL_OK, "done"},
        // A word left half-built by a break or continue is cut off the
        // stack before the jump, so the loop does not pile values up.
        {"join a [code 4] b", 3, ZOL_OK, "done"},
        {"join a [join [code 3]] b", 1, ZOL_OK, "done"},
        {"fail boom", 1, ZOL_ERROR, "boom"},
        {"code 2", 1, ZOL_RETURN, "r"},
    };
    for (const Case &c : cases) {
        SetVar("n", "3");
        countCalls = 0;
        Zol_Obj *script = Value(std::string("loop ") + c.command);
        ASSERT_EQ(ZOL_OK, AssembleLoop(interp, script, c.command));
        EXPECT_EQ(c.code, Run(script)) << c.command;
        EXPECT_EQ(c.result, Result()) << c.command;
        EXPECT_EQ(c.calls, countCalls) << c.command;
        EXPECT_EQ(-1, interp->evalStack->top) << c.command;
    }

    // Many continues from inside a word: the stack stays balanced.
    SetVar("n", "5000");
    countCalls = 0;
    Zol_Obj *script = Value("loop join a [code 4] b");
    ASSERT_EQ(ZOL_OK, AssembleLoop(interp, script, "join a [code 4] b"));
    EXPECT_EQ(ZOL_OK, Run(script));
    EXPECT_EQ(5000, countCalls);
    EXPECT_EQ(1999, interp->evalStack->end);
}

TEST_F(ExecuteTest, BreakAndContinueInstructions)
{
    // Without any range: the bytecode ends with the code.
    for (int op : {INST_BREAK, INST_CONTINUE}) {
        Zol_Obj *script = Value("s");
        Assembler a(interp, script);
        a.Push("x").Op(op).Op(INST_DONE);
        a.Build();
        EXPECT_EQ(op == INST_BREAK ? ZOL_BREAK : ZOL_CONTINUE, Run(script));
        EXPECT_EQ(-1, interp->evalStack->top);
    }
}

// catch by hand:
//   beginCatch4; [range] <body>; [end] endCatch; pushReturnCode; done
//   handler: pushResult; pop; pushReturnCode; endCatch; done
// so the answer is the body's code, or 0 after a normal end.
int AssembleCatch(Zol_Interp *interp, Zol_Obj *script, int continueOffset,
                  const std::vector<int> &bodyOps)
{
    Assembler a(interp, script);
    int outer = a.RangeIndex(a.Range(ZOL_LOOP_RANGE, 1));
    int loopStart = a.Here();
    a.Push("below");
    int range = a.RangeIndex(a.Range(ZOL_CATCH_RANGE, 2));
    a.Op4(INST_BEGIN_CATCH4, range);
    int bodyStart = a.Here();
    a.Push("junk1").Push("junk2");
    for (int op : bodyOps) {
        if (op == INST_INVOKE_STK1) {
            a.Invoke(1);
        } else if (op < 0) {
            a.Push("code").Push(std::to_string(-op)).Invoke(2);
        } else {
            a.Op(op);
        }
    }
    int bodyEnd = a.Here();
    a.Op(INST_END_CATCH).Op(INST_PUSH_RETURN_CODE).Op1(INST_CONCAT1, 3)
        .Op(INST_DONE);
    int handler = a.Here();
    a.Op(INST_PUSH_RESULT).Op(INST_POP).Op(INST_PUSH_RETURN_CODE)
        .Op(INST_END_CATCH).Op1(INST_CONCAT1, 2).Op(INST_DONE);
    ExceptionRange &c = a.RangeAt(range);
    c.codeOffset = bodyStart;
    c.codeLength = bodyEnd - bodyStart;
    c.catchOffset = handler;
    ExceptionRange &loop = a.RangeAt(outer);
    loop.codeOffset = loopStart;
    loop.codeLength = a.Here() - loopStart;
    loop.breakOffset = handler;
    loop.continueOffset = continueOffset < 0 ? -1 : handler;
    a.Build();
    return ZOL_OK;
}

TEST_F(ExecuteTest, CatchRanges)
{
    struct Case {
        std::vector<int> body;
        int continueOffset;
        const char *result;
    };
    const Case cases[] = {
        // A normal end: endCatch, then code 0.
        {{INST_POP}, 0, "belowjunk10"},
        // An error cuts the values pushed after beginCatch4; the handler
        // sees code 1 and the message as the result.
        {{-1}, 0, "below1"},
        {{-2}, 0, "below2"},
        {{-7}, 0, "below7"},
        // The loop range around the catch is less deep: the catch sees
        // break and continue from commands and instructions.
        {{-3}, 0, "below3"},
        {{INST_BREAK}, 0, "below3"},
        // A continue whose loop has no continue target is an error-like
        // exit: only the catch sees it.
        {{INST_CONTINUE}, -1, "below4"},
        {{-4}, -1, "below4"},
    };
    for (const Case &c : cases) {
        Zol_Obj *script = Value("catch");
        AssembleCatch(interp, script, c.continueOffset, c.body);
        EXPECT_EQ(ZOL_OK, Run(script));
        EXPECT_EQ(c.result, Result());
        EXPECT_EQ(-1, interp->evalStack->top);
    }
}

TEST_F(ExecuteTest, ContinueWithoutTargetReachesOnlyACatch)
{
    // catch { loop-without-continue-target { continue } }: the continue
    // is handled as an error-like exit, caught with code 4.
    Zol_Obj *script = Value("s");
    {
        Assembler a(interp, script);
        int outer = a.RangeIndex(a.Range(ZOL_CATCH_RANGE, 1));
        a.Op4(INST_BEGIN_CATCH4, outer);
        int start = a.Here();
        int inner = a.RangeIndex(a.Range(ZOL_LOOP_RANGE, 2));
        a.Push("junk").Op(INST_CONTINUE).Op(INST_POP);
        int end = a.Here();
        a.Push("normal").Op(INST_DONE);
        int handler = a.Here();
        a.Op(INST_PUSH_RETURN_CODE).Op(INST_END_CATCH).Op(INST_DONE);
        ExceptionRange &loop = a.RangeAt(inner);
        loop.codeOffset = start;
        loop.codeLength = end - start;
        loop.breakOffset = end;
        ExceptionRange &c = a.RangeAt(outer);
        c.codeOffset = start;
        c.codeLength = end - start;
        c.catchOffset = handler;
        a.Build();
    }
    EXPECT_EQ(ZOL_OK, Run(script));
    EXPECT_EQ("4", Result());
    EXPECT_EQ(-1, interp->evalStack->top);
}

TEST_F(ExecuteTest, JumpsGoBothWays)
{
    // jump forward over a push, then backward into the middle, then out.
    Zol_Obj *script = Value("s");
    {
        Assembler a(interp, script);
        a.Op1(INST_JUMP1, 4);          // 0 -> 4
        a.Push("skipped");             // 2
        a.Op4(INST_JUMP4, 8);          // 4 -> 12
        a.Push("back").Op(INST_DONE);  // 9, 11
        a.Op1(INST_JUMP1, -3);         // 12 -> 9
        a.Build();
    }
    EXPECT_EQ(ZOL_OK, Run(script));
    EXPECT_EQ("back", Result());
}

// ---------------------------------------------------------------------------
// Scripts and expressions evaluated at run time.

TEST_F(ExecuteTest, EvalStkAndExprStk)
{
    Zol_Obj *script = Value("s");
    {
        Assembler a(interp, script);
        a.Push("join ").Push("x").Op1(INST_CONCAT1, 2).Op(INST_EVAL_STK);
        a.Push("!0").Op(INST_EXPR_STK).Push("1").Op(INST_EXPR_STK);
        a.Push("0").Op(INST_EXPR_STK).Push("!1").Op(INST_EXPR_STK);
        a.Op1(INST_CONCAT1, 5).Op(INST_DONE);
        a.Build();
    }
    interp->evalFlags = 4;
    EXPECT_EQ(ZOL_OK, Run(script));
    EXPECT_EQ("x1100", Result());
    // The flags stay as they were around an evaluation from outside.
    EXPECT_EQ(4, interp->evalFlags);
    interp->evalFlags = 0;

    // An expression the engine must compile fails with the compiler's
    // message; the script value it ran in reports it.
    Zol_Obj *failing = Value("e");
    {
        Assembler a(interp, failing);
        a.Push("1 +").Op(INST_EXPR_STK).Op(INST_DONE);
        a.Build();
    }
    EXPECT_EQ(ZOL_ERROR, Run(failing));
    EXPECT_EQ(-1, interp->evalStack->top);
}

TEST_F(ExecuteTest, ExprObjAnswersSimpleConditionsWithoutCompiling)
{
    struct Case {
        const char *text;
        int value;
    };
    const Case cases[] = {{"0", 0}, {"1", 1}, {"!0", 1}, {"!1", 0}};
    Zol_SetResult(interp, const_cast<char *>("kept"), ZOL_STATIC);
    for (const Case &c : cases) {
        Zol_Obj *value = Value(c.text);
        Zol_Obj *result = nullptr;
        ASSERT_EQ(ZOL_OK, Zol_ExprObj(interp, value, &result));
        EXPECT_EQ(&zolIntType, result->type);
        EXPECT_EQ(c.value, result->internal.longValue);
        EXPECT_EQ(nullptr, value->type);
        EXPECT_EQ(1, result->refCount);
        Zol_DecrRefCount(result);
        EXPECT_EQ("kept", Result());
    }
    // " 1" is not one of them: it goes to the compiler.
    Zol_Obj *spaced = Value(" 1");
    Zol_Obj *result = nullptr;
    EXPECT_EQ(ZOL_OK, Zol_ExprObj(interp, spaced, &result));
    EXPECT_EQ(&zolByteCodeType, spaced->type);
    EXPECT_EQ(&zolIntType, result->type);
    Zol_DecrRefCount(result);
}

// ---------------------------------------------------------------------------
// Variables by name.

TEST_F(ExecuteTest, VariablesByName)
{
    SetVar("x", "X");
    Zol_SetVarValue(interp, "arr", "k", Zol_NewStringObj("K", -1), 0);
    ASSERT_EQ(ZOL_OK, Run("join $x ${x}y $arr(k) $::x"));
    EXPECT_EQ("X|Xy|K|X", Result());

    struct Case {
        const char *script;
        const char *message;
    };
    const Case cases[] = {
        {"join $nope", "can't read \"nope\": no such variable"},
        {"join $arr(none)",
         "can't read \"arr(none)\": no such element in array"},
        {"join $x(1)", "can't read \"x(1)\": variable isn't array"},
        {"join $arr", "can't read \"arr\": variable is array"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ZOL_ERROR, Run(c.script)) << c.script;
        EXPECT_EQ(c.message, Result()) << c.script;
        EXPECT_EQ(-1, interp->evalStack->top);
    }
}

// Runs `ops` after pushing the texts, by hand; answers the code.
struct Step {
    const char *push; // text to push, or NULL for an instruction
    int op;
    int operand;
};

class VariableTest : public ExecuteTest {
protected:
    int RunSteps(const std::vector<Step> &steps)
    {
        Zol_Obj *script = Value("v");
        Assembler a(interp, script);
        for (const Step &step : steps) {
            if (step.push != NULL) {
                a.Push(step.push);
                continue;
            }
            const InstructionInfo &info = zolInstructionTable[step.op];
            if (info.operandCount == 0) {
                a.Op(step.op);
            } else if (info.size == 2) {
                a.Op1(step.op, step.operand);
            } else if (info.size == 3) {
                a.Op11(step.op, step.operand >> 8, step.operand & 0xFF);
            } else {
                a.Op4(step.op, step.operand);
            }
        }
        a.Op(INST_DONE);
        a.Build();
        return Run(script);
    }
};

TEST_F(VariableTest, StoresAppendsAndIncrementsByName)
{
    struct Case {
        std::vector<Step> steps;
        int code;
        const char *result;
    };
    const Case cases[] = {
        {{{"s", 0, 0}, {"v", 0, 0}, {NULL, INST_STORE_SCALAR_STK, 0}}, 0, "v"},
        {{{"s", 0, 0}, {"w", 0, 0}, {NULL, INST_APPEND_STK, 0}}, 0, "vw"},
        {{{"a", 0, 0}, {"e", 0, 0}, {"1", 0, 0},
          {NULL, INST_STORE_ARRAY_STK, 0}},
         0, "1"},
        {{{"a", 0, 0}, {"e", 0, 0}, {"2", 0, 0},
          {NULL, INST_APPEND_ARRAY_STK, 0}},
         0, "12"},
        {{{"a", 0, 0}, {"e", 0, 0}, {NULL, INST_LOAD_ARRAY_STK, 0}}, 0, "12"},
        {{{"s", 0, 0}, {NULL, INST_LOAD_STK, 0}}, 0, "vw"},
        {{{"a(e)", 0, 0}, {NULL, INST_LOAD_STK, 0}}, 0, "12"},
        {{{"i", 0, 0}, {"5", 0, 0}, {NULL, INST_STORE_STK, 0}}, 0, "5"},
        {{{"i", 0, 0}, {"4294967297", 0, 0}, {NULL, INST_INCR_STK, 0}}, 0,
         "6"},
        {{{"i", 0, 0}, {"-10", 0, 0}, {NULL, INST_INCR_SCALAR_STK, 0}}, 0,
         "-4"},
        {{{"i", 0, 0}, {NULL, INST_INCR_STK_IMM, 127}}, 0, "123"},
        {{{"i", 0, 0}, {NULL, INST_INCR_SCALAR_STK_IMM, -128 & 0xFF}}, 0,
         "-5"},
        {{{"a", 0, 0}, {"e", 0, 0}, {NULL, INST_INCR_ARRAY_STK_IMM, 1}}, 0,
         "13"},
        {{{"a", 0, 0}, {"e", 0, 0}, {"0x10", 0, 0},
          {NULL, INST_INCR_ARRAY_STK, 0}},
         0, "29"},
        {{{"i", 0, 0}, {"abc", 0, 0}, {NULL, INST_INCR_STK, 0}}, 1,
         "expected integer but got \"abc\""},
        {{{"s", 0, 0}, {"1", 0, 0}, {NULL, INST_INCR_STK, 0}}, 1,
         "expected integer but got \"vw\""},
        {{{"a", 0, 0}, {"v", 0, 0}, {NULL, INST_STORE_SCALAR_STK, 0}}, 1,
         "can't set \"a\": variable is array"},
        {{{"nope", 0, 0}, {NULL, INST_INCR_STK_IMM, 1}}, 1,
         "can't read \"nope\": no such variable"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.code, RunSteps(c.steps)) << c.result;
        EXPECT_EQ(c.result, Result());
        EXPECT_EQ(-1, interp->evalStack->top);
    }
    EXPECT_EQ("-5", GetVar("i"));
}

TEST_F(VariableTest, ListAppendByName)
{
    // A missing variable becomes a one-element list.
    EXPECT_EQ(ZOL_OK, RunSteps({{"l", 0, 0}, {"a b", 0, 0},
                                {NULL, INST_LAPPEND_STK, 0}}));
    EXPECT_EQ("{a b}", Result());
    EXPECT_EQ(ZOL_OK, RunSteps({{"l", 0, 0}, {"c", 0, 0},
                                {NULL, INST_LAPPEND_STK, 0}}));
    EXPECT_EQ("{a b} c", GetVar("l"));
    EXPECT_EQ(ZOL_OK, RunSteps({{"arr", 0, 0}, {"k", 0, 0}, {"x", 0, 0},
                                {NULL, INST_LAPPEND_ARRAY_STK, 0}}));
    EXPECT_EQ("x", Result());

    // A shared value is copied: the other holder keeps its list.
    Zol_Obj *shared = Zol_GetVarValue(interp, "l", NULL, 0);
    Zol_IncrRefCount(shared);
    EXPECT_EQ(ZOL_OK, RunSteps({{"l", 0, 0}, {"d", 0, 0},
                                {NULL, INST_LAPPEND_STK, 0}}));
    EXPECT_STREQ("{a b} c", Zol_GetObjString(shared));
    EXPECT_EQ("{a b} c d", GetVar("l"));
    Zol_DecrRefCount(shared);

    // Not a list: an error, and the variable is unchanged.
    SetVar("bad", "a {b");
    EXPECT_EQ(ZOL_ERROR, RunSteps({{"bad", 0, 0}, {"c", 0, 0},
                                   {NULL, INST_LAPPEND_STK, 0}}));
    EXPECT_EQ("unmatched open brace in list", Result());
    EXPECT_EQ("a {b", GetVar("bad"));
    EXPECT_EQ(-1, interp->evalStack->top);
}

// ---------------------------------------------------------------------------
// Variables by local slot, and compiled foreach.

class LocalSlotTest : public VariableTest {
protected:
    // Slots: 0 x, 1 arr, 2 n, 3 l, 4 and 5 list temporaries, 6 the loop
    // counter, 7 u, 8 v.
    Proc proc{};
    Var slots[9];
    CallFrame frame;

    void SetUp() override
    {
        VariableTest::SetUp();
        const char *names[] = {"x", "arr", "n", "l", NULL, NULL, NULL, "u",
                               "v"};
        for (const char *name : names) {
            ZolLookupCompiledLocal(name,
                                   name != NULL ? static_cast<int>(
                                                      std::strlen(name))
                                                : 0,
                                   1, 0, &proc);
        }
        ZolPushCallFrame(interp, &frame, interp->globalNs, 1);
        frame.procedure = &proc;
        frame.compiledLocalCount = 9;
        frame.compiledLocals = slots;
        ZolSetUpCompiledLocals(interp, &frame, interp->globalNs);
    }
    void TearDown() override
    {
        ZolPopCallFrame(interp);
        for (CompiledLocal *local = proc.firstLocal; local != NULL;) {
            CompiledLocal *next = local->next;
            Zol_FreeMemory(local);
            local = next;
        }
        VariableTest::TearDown();
    }
    static int Imm(int slot, int increment)
    {
        return (slot << 8) | (increment & 0xFF);
    }
};

TEST_F(LocalSlotTest, LoadsStoresAndIncrements)
{
    struct Case {
        std::vector<Step> steps;
        int code;
        const char *result;
    };
    const Case cases[] = {
        {{{NULL, INST_LOAD_SCALAR1, 0}}, 1,
         "can't read \"x\": no such variable"},
        {{{"5", 0, 0}, {NULL, INST_STORE_SCALAR1, 0}}, 0, "5"},
        {{{NULL, INST_LOAD_SCALAR4, 0}}, 0, "5"},
        {{{"a", 0, 0}, {NULL, INST_APPEND_SCALAR1, 0}}, 0, "5a"},
        {{{"b", 0, 0}, {NULL, INST_APPEND_SCALAR4, 0}}, 0, "5ab"},
        {{{"6", 0, 0}, {NULL, INST_STORE_SCALAR4, 0}}, 0, "6"},
        {{{"p q", 0, 0}, {NULL, INST_LAPPEND_SCALAR1, 3}}, 0, "{p q}"},
        {{{"r", 0, 0}, {NULL, INST_LAPPEND_SCALAR4, 3}}, 0, "{p q} r"},
        {{{NULL, INST_INCR_SCALAR1_IMM, Imm(2, 1)}}, 1,
         "can't read \"n\": no such variable"},
        {{{"10", 0, 0}, {NULL, INST_STORE_SCALAR1, 2}}, 0, "10"},
        {{{NULL, INST_INCR_SCALAR1_IMM, Imm(2, -3)}}, 0, "7"},
        {{{"4294967297", 0, 0}, {NULL, INST_INCR_SCALAR1, 2}}, 0, "8"},
        {{{"x", 0, 0}, {NULL, INST_INCR_SCALAR1, 2}}, 1,
         "expected integer but got \"x\""},
        {{{"k", 0, 0}, {"v", 0, 0}, {NULL, INST_STORE_ARRAY1, 1}}, 0, "v"},
        {{{"k", 0, 0}, {NULL, INST_LOAD_ARRAY1, 1}}, 0, "v"},
        {{{"k", 0, 0}, {"w", 0, 0}, {NULL, INST_APPEND_ARRAY1, 1}}, 0, "vw"},
        {{{"k", 0, 0}, {"z", 0, 0}, {NULL, INST_LAPPEND_ARRAY4, 1}}, 0,
         "vw z"},
        {{{"j", 0, 0}, {"1", 0, 0}, {NULL, INST_STORE_ARRAY4, 1}}, 0, "1"},
        {{{"j", 0, 0}, {NULL, INST_INCR_ARRAY1_IMM, Imm(1, 5)}}, 0, "6"},
        {{{"j", 0, 0}, {"-6", 0, 0}, {NULL, INST_INCR_ARRAY1, 1}}, 0, "0"},
        {{{"j", 0, 0}, {"+", 0, 0}, {NULL, INST_APPEND_ARRAY4, 1}}, 0, "0+"},
        {{{"j", 0, 0}, {"+", 0, 0}, {NULL, INST_LAPPEND_ARRAY1, 1}}, 0,
         "0+ +"},
        {{{"j", 0, 0}, {NULL, INST_LOAD_ARRAY4, 1}}, 0, "0+ +"},
        // Through a local slot a missing element, or an element of a
        // scalar, is "no such variable".
        {{{"none", 0, 0}, {NULL, INST_LOAD_ARRAY1, 1}}, 1,
         "can't read \"arr(none)\": no such variable"},
        {{{"k", 0, 0}, {NULL, INST_LOAD_ARRAY1, 0}}, 1,
         "can't read \"x(k)\": no such variable"},
        {{{"k", 0, 0}, {"1", 0, 0}, {NULL, INST_STORE_ARRAY1, 0}}, 1,
         "can't set \"x(k)\": variable isn't array"},
        {{{"1", 0, 0}, {NULL, INST_STORE_SCALAR1, 1}}, 1,
         "can't set \"arr\": variable is array"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.code, RunSteps(c.steps)) << c.result;
        EXPECT_EQ(c.result, Result());
        EXPECT_EQ(-1, interp->evalStack->top);
    }
    // Local slots are not global variables.
    EXPECT_EQ("<none>", GetVar("x"));
}

// foreach u $first v $second { lappend l $u/$v } by hand.
int AssembleForeach(Zol_Interp *interp, Zol_Obj *script, const char *first,
                    const char *second)
{
    Assembler a(interp, script);
    a.Push(first).Op1(INST_STORE_SCALAR1, 4).Op(INST_POP);
    a.Push(second).Op1(INST_STORE_SCALAR1, 5).Op(INST_POP);
    ForeachInfo *info =
        static_cast<ForeachInfo *>(Zol_AllocMemory(ZolForeachInfoSize(2)));
    info->listCount = 2;
    info->firstValueTemp = 4;
    info->loopCounterTemp = 6;
    for (int i = 0; i < 2; i++) {
        info->varLists[i] = static_cast<ForeachVarList *>(
            Zol_AllocMemory(ZolForeachVarListSize(1)));
        info->varLists[i]->varCount = 1;
        info->varLists[i]->varIndexes[0] = 7 + i;
    }
    int aux = ZolNewAuxItem(info, &zolForeachInfoType, &a.env);
    a.Op4(INST_FOREACH_START4, aux);
    int loop = a.Here();
    a.Op4(INST_FOREACH_STEP4, aux);
    int jumpOut = a.Here();
    a.Op4(INST_JUMP_FALSE4, 0);
    a.Op1(INST_LOAD_SCALAR1, 7).Push("/").Op1(INST_LOAD_SCALAR1, 8);
    a.Op1(INST_CONCAT1, 3).Op1(INST_LAPPEND_SCALAR1, 3).Op(INST_POP);
    int jumpBack = a.Here();
    a.Op4(INST_JUMP4, loop - jumpBack);
    int end = a.Here();
    a.Op1(INST_LOAD_SCALAR1, 3).Op(INST_DONE);
    ZolStoreInt4(a.env.codeStart + jumpOut + 1, end - jumpOut);
    a.Build();
    return ZOL_OK;
}

TEST_F(LocalSlotTest, CompiledForeach)
{
    // The loop goes on while any list has elements left; a shorter list
    // gives empty values.
    Zol_Obj *script = Value("foreach");
    AssembleForeach(interp, script, "a b c", "x");
    ASSERT_EQ(ZOL_OK, Run(script));
    EXPECT_EQ("a/x b/ c/", Result());
    EXPECT_EQ(3, slots[6].value.objPtr->internal.longValue);

    // Run again: the counter starts over.
    Zol_Obj *again = Value("foreach");
    AssembleForeach(interp, again, "1", "2 3");
    ASSERT_EQ(ZOL_OK, Run(again));
    EXPECT_EQ("a/x b/ c/ 1/2 /3", Result());

    // A variable list that assigns nothing does not keep the loop going.
    Zol_Obj *noVars = Value("foreach");
    AssembleForeach(interp, noVars, "", "p q");
    ByteCode *code = ZolByteCodeOf(noVars);
    static_cast<ForeachInfo *>(code->auxItems[0].clientData)
        ->varLists[1]
        ->varCount = 0;
    ASSERT_EQ(ZOL_OK, Run(noVars));
    EXPECT_EQ("a/x b/ c/ 1/2 /3", Result());

    Zol_Obj *bad = Value("foreach");
    AssembleForeach(interp, bad, "a {b", "x");
    EXPECT_EQ(ZOL_ERROR, Run(bad));
    EXPECT_EQ("unmatched open brace in list", Result());
    EXPECT_EQ(-1, interp->evalStack->top);
}

// ---------------------------------------------------------------------------
// Traces, self-replacing scripts and the fatal checks.

std::vector<std::string> tracedCommands;

int RecordTrace(Zol_ClientData, Zol_Interp *, int, const char *command,
                Zol_Command, int, Zol_Obj *const[])
{
    tracedCommands.push_back(command);
    return ZOL_OK;
}

TEST_F(ExecuteTest, ExecutionTracesSeeTheCommandText)
{
    tracedCommands.clear();
    Zol_Trace trace =
        Zol_CreateObjTrace(interp, 1000, 0, RecordTrace, NULL, NULL);
    EXPECT_NE(0, interp->flags & ZOL_DONT_COMPILE_CMDS_INLINE);
    ASSERT_EQ(ZOL_OK, Run("join a [join b\tc];\njoin d"));
    EXPECT_EQ((std::vector<std::string>{"join b\tc", "join a [join b\tc]",
                                        "join d"}),
              tracedCommands);
    Zol_DeleteTrace(interp, trace);
}

Zol_Obj *runningScript = nullptr;

// shimmer: gives the running script value another representation.
int ShimmerObjCmd(Zol_ClientData, Zol_Interp *interp, int, Zol_Obj *const[])
{
    int length;
    return Zol_ListObjLength(interp, runningScript, &length);
}

TEST_F(ExecuteTest, ScriptThatReplacesItsOwnRepresentationRunsToTheEnd)
{
    Zol_CreateObjCommand(interp, "shimmer", ShimmerObjCmd, NULL, NULL);
    runningScript = Value("shimmer; join after [count]");
    ASSERT_EQ(ZOL_OK, Run(runningScript));
    EXPECT_EQ("after|", Result());
    EXPECT_EQ(1, countCalls);
    EXPECT_NE(&zolByteCodeType, runningScript->type);
    // Evaluated again, it compiles again.
    ASSERT_EQ(ZOL_OK, Run(runningScript));
    EXPECT_EQ(2, countCalls);
}

TEST_F(ExecuteTest, BytecodeOfAnotherInterpreter)
{
    Zol_Obj *script = Value("join x");
    ASSERT_EQ(ZOL_OK, Run(script));
    ByteCode *first = ZolByteCodeOf(script);
    Zol_Interp *other = Zol_CreateInterp();
    Zol_CreateObjCommand(other, "join", bytecode_test::JoinObjCmd, NULL,
                         NULL);
    // Ordinary bytecode is compiled again for the other interpreter.
    ASSERT_EQ(ZOL_OK, Zol_EvalObj(other, script, 0));
    EXPECT_EQ(other, ZolByteCodeOf(script)->interpHandle->pointer);
    (void)first;
    Zol_DeleteInterp(other);
    // Its interpreter is gone: compiled again here.
    ASSERT_EQ(ZOL_OK, Run(script));
    EXPECT_EQ(interp, ZolByteCodeOf(script)->interpHandle->pointer);
}

TEST_F(ExecuteTest, FatalChecks)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Zol_Obj *unknown = Value("s");
    {
        Assembler a(interp, unknown);
        a.Push("x").Op(INST_DONE);
        a.Build();
    }
    ZolByteCodeOf(unknown)->code[2] = 200;
    EXPECT_DEATH(Run(unknown), "ZolExecuteByteCode: unrecognized opCode 200");

    // Precompiled bytecode never changes interpreters.
    Zol_Obj *precompiled = Value("join x");
    ASSERT_EQ(ZOL_OK, Run(precompiled));
    ZolByteCodeOf(precompiled)->flags |= ZOL_BYTECODE_PRECOMPILED;
    EXPECT_DEATH(
        {
            Zol_Interp *other = Zol_CreateInterp();
            Zol_EvalObj(other, precompiled, 0);
        },
        "Zol_EvalObj: compiled script jumped interps");
    EXPECT_DEATH(
        {
            Zol_Interp *other = Zol_CreateInterp();
            Zol_Obj *result;
            Zol_ExprObj(other, precompiled, &result);
        },
        "Zol_ExprObj: compiled expression jumped interps");
    // In its own interpreter it is used whatever the epoch.
    interp->compileEpoch++;
    ByteCode *code = ZolByteCodeOf(precompiled);
    ASSERT_EQ(ZOL_OK, Run(precompiled));
    EXPECT_EQ(code, ZolByteCodeOf(precompiled));
    EXPECT_EQ(interp->compileEpoch, code->compileEpoch);
    // Its literals came from the literal table after all.
    code->flags &= ~ZOL_BYTECODE_PRECOMPILED;
}

TEST_F(ExecuteTest, ExpressionBytecodeIsNotTiedToANamespace)
{
    Zol_Obj *expr = Value("e");
    {
        Assembler a(interp, expr);
        a.Push("7").Op(INST_DONE);
        a.Build();
    }
    ByteCode *code = ZolByteCodeOf(expr);
    code->flags |= ZOL_BYTECODE_EXPRESSION;
    Zol_Obj *result = nullptr;
    ASSERT_EQ(ZOL_OK, Zol_ExprObj(interp, expr, &result));
    EXPECT_STREQ("7", Zol_GetObjString(result));
    Zol_DecrRefCount(result);

    Namespace *ns = ZolCreateNamespace(interp, "::elsewhere", NULL, NULL);
    CallFrame frame;
    ZolPushCallFrame(interp, &frame, ns, 0);
    ASSERT_EQ(ZOL_OK, Zol_ExprObj(interp, expr, &result));
    Zol_DecrRefCount(result);
    ZolPopCallFrame(interp);
    EXPECT_EQ(code, ZolByteCodeOf(expr));

    // A new compile epoch makes it stale, as for scripts.
    interp->compileEpoch++;
    EXPECT_EQ(ZOL_ERROR, Zol_ExprObj(interp, expr, &result));
    EXPECT_EQ(nullptr, expr->type);
}

TEST_F(ExecuteTest, DeeplyNestedSubstitutions)
{
    // Nesting up to the parser's bound compiles and runs; beyond it the
    // script fails to compile with the parser's message.
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; i++) {
            text += "[join ";
        }
        return text + "x" + std::string(static_cast<size_t>(depth), ']');
    };
    ASSERT_EQ(ZOL_OK, Run("join " + nested(900))) << Result();
    EXPECT_EQ("x", Result());
    EXPECT_EQ(ZOL_ERROR, Run("join " + nested(1100)));
    EXPECT_EQ("too many nested substitutions", Result());
    EXPECT_EQ(-1, interp->evalStack->top);
}

}  // namespace
