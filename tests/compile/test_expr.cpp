// Expressions evaluated through Zol_ExprObj on a fresh interpreter: the
// compiler's precedence and short-circuit jumps, the operator instructions'
// numeric rules and messages, and the math functions.

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "compile/bytecode.h"
#include "compile/compile.h"
#include "compile/expr.h"
#include "core/interp.h"
#include "core/number.h"
#include "core/obj.h"
#include "tests/compile/bytecode_support.h"

namespace {

// Test command: appends its word to the log and answers it.
int SideObjCmd(Zol_ClientData clientData, Zol_Interp *interp, int objc,
               Zol_Obj *const objv[])
{
    // The command was registered with the address of the fixture's log as its client data, so a
    // test reads which calls ran, and in what order, from that string.
    std::string *log = static_cast<std::string *>(clientData);
    // Called without an argument, the command logs a bare ";" and answers the empty string.
    std::string word = objc > 1 ? Zol_GetObjString(objv[1]) : "";
    *log += word + ";";
    Zol_SetObjResult(interp, Zol_NewStringObj(word.c_str(), -1));
    return ZOL_OK;
}

// Test command: fails with "boom".
int BoomObjCmd(Zol_ClientData, Zol_Interp *interp, int, Zol_Obj *const[])
{
    // The setter takes a plain char pointer, hence the cast. ZOL_STATIC fits because a string
    // literal outlives the interpreter.
    Zol_SetResult(interp, const_cast<char *>("boom"), ZOL_STATIC);
    return ZOL_ERROR;
}

// An expression and the text that Eval or Typed must return for it. An expected failure is written
// out in full, as "ERROR: " and the message, so one table can mix values and errors.
struct Case {
    const char *expr;
    const char *expected;
};

// Googletest builds a new fixture object for each test, so variables, registered functions,
// errorCode and the log start fresh in every test. Within one test they persist from one Eval or
// Script call to the next, and several tests depend on that.
class ExprTest : public ::testing::Test {
protected:
    Zol_Interp *interp = nullptr;
    // The "side" command holds this member's address. TearDown deletes the interpreter before the
    // fixture's members are destroyed, so the pointer stays valid as long as the command exists.
    std::string log;

    void SetUp() override
    {
        interp = Zol_CreateInterp();
        Zol_CreateObjCommand(interp, "side", SideObjCmd, &log, NULL);
        Zol_CreateObjCommand(interp, "boom", BoomObjCmd, NULL, NULL);
    }
    void TearDown() override { Zol_DeleteInterp(interp); }

    // The value's text, or "ERROR: " and the message.
    std::string Eval(const std::string &text, Zol_Obj **resultPtr = nullptr)
    {
        // The value is made with an explicit length and held by one reference while it is
        // evaluated. On success the caller of Zol_ExprObj owns a reference to the result, which is
        // dropped here or passed on through resultPtr. On failure *resultPtr is left untouched,
        // and Typed relies on that to recognise an error.
        Zol_Obj *expr = Zol_NewStringObj(text.data(), static_cast<int>(text.size()));
        Zol_IncrRefCount(expr);
        Zol_Obj *result = nullptr;
        int code = Zol_ExprObj(interp, expr, &result);
        Zol_DecrRefCount(expr);
        if (code != ZOL_OK) {
            return "ERROR: " + std::string(Zol_GetObjString(Zol_GetObjResult(interp)));
        }
        // The text belongs to the result value, so it is copied before the reference is dropped.
        std::string out = Zol_GetObjString(result);
        // With resultPtr set, the reference moves to the caller, who must release it.
        if (resultPtr != nullptr) {
            *resultPtr = result;
        } else {
            Zol_DecrRefCount(result);
        }
        return out;
    }

    // The result's type name and text, as "int 5".
    std::string Typed(const std::string &text)
    {
        // A null here after the call means that Eval failed, so the message is returned without a
        // type name in front. Starting from an unset pointer would make the test below
        // meaningless.
        Zol_Obj *result = nullptr;
        std::string out = Eval(text, &result);
        if (result == nullptr) {
            return out;
        }
        // A value with no type pointer holds nothing but text and is reported as "string".
        std::string type = result->type != NULL ? result->type->name : "string";
        Zol_DecrRefCount(result);
        return type + " " + out;
    }

    // A script's result, or "ERROR: " and the message.
    std::string Script(const std::string &text)
    {
        // Unlike Eval, both outcomes are read from the interpreter's result, because a script
        // leaves its value there as well as its error message. The value is evaluated without
        // flags, and the result text is copied at once, before another call can replace it.
        Zol_Obj *script = Zol_NewStringObj(text.data(), static_cast<int>(text.size()));
        Zol_IncrRefCount(script);
        int code = Zol_EvalObjWithFlags(interp, script, 0);
        Zol_DecrRefCount(script);
        std::string result = Zol_GetObjString(Zol_GetObjResult(interp));
        return code == ZOL_OK ? result : "ERROR: " + result;
    }

    // The instructions a script compiles to.
    std::string ScriptListing(const std::string &text)
    {
        // The script is compiled but not run, so commands in it have no effect and its variables
        // need not exist. The code hangs on the value itself, so the listing must be made before
        // the reference is dropped.
        Zol_Obj *script = Zol_NewStringObj(text.data(), static_cast<int>(text.size()));
        Zol_IncrRefCount(script);
        std::string out = ZolCompileValue(interp, script, NULL, NULL) == ZOL_OK
                              ? bytecode_test::Listing(ZolByteCodeOf(script))
                              : "not compiled";
        Zol_DecrRefCount(script);
        return out;
    }

    // The value starts as plain text, so an expression that reads the variable has to recognise
    // the number by itself.
    void SetVar(const char *name, const char *text)
    {
        Zol_SetVarValue(interp, name, NULL, Zol_NewStringObj(text, -1),
                        ZOL_GLOBAL_ONLY);
    }
    // The marker keeps a missing variable distinct from one that holds an empty string.
    std::string ErrorCode()
    {
        const char *text = Zol_GetVarString(interp, "errorCode", ZOL_GLOBAL_ONLY);
        return text != NULL ? text : "<unset>";
    }

    // The cases run in order on the same interpreter. A mismatch is reported with its expression
    // and the remaining cases still run.
    void ExpectValues(const std::vector<Case> &cases)
    {
        for (const Case &c : cases) {
            EXPECT_EQ(c.expected, Eval(c.expr)) << "expression: " << c.expr;
        }
    }
    // As ExpectValues, but the expected text begins with the type name, so "int 5" and "wideInt 5"
    // count as different.
    void ExpectTyped(const std::vector<Case> &cases)
    {
        for (const Case &c : cases) {
            EXPECT_EQ(c.expected, Typed(c.expr)) << "expression: " << c.expr;
        }
    }

    // The instructions an expression compiles to.
    std::string Listing(const std::string &text)
    {
        // The expression is evaluated because that is what compiles it. Whether it then fails at
        // run time does not matter: in Listing("$x") the variable may be unset, yet the code is
        // already attached to the value. The type check below therefore decides between a listing
        // and a compile error, not the return code.
        Zol_Obj *expr = Zol_NewStringObj(text.data(), static_cast<int>(text.size()));
        Zol_IncrRefCount(expr);
        Zol_Obj *result = nullptr;
        std::string out;
        if (Zol_ExprObj(interp, expr, &result) == ZOL_OK) {
            Zol_DecrRefCount(result);
        }
        if (expr->type == &zolByteCodeType) {
            out = bytecode_test::Listing(ZolByteCodeOf(expr));
        } else {
            out = "not compiled: " + std::string(Zol_GetObjString(Zol_GetObjResult(interp)));
        }
        Zol_DecrRefCount(expr);
        return out;
    }
};

// Adds nothing to the fixture; it gives the tests below their suite name.
class ExprCompileTest : public ExprTest {};

TEST_F(ExprCompileTest, PrecedenceAndAssociativity)
{
    // Each case would give another value, or fail, if two operators were grouped or ranked
    // differently. For example, 1<<2+1 shifts by 3 and gives 8, where (1<<2)+1 would be 5. In
    // 1|2^3&6 the & goes first and gives 2, then 2^2 is 0, then 1|0 is 1. 3 > 2 > 1 compares the 1
    // from the first test with 1 and gives 0. The eq operator compares text, so 1 eq 1.0 is false
    // while 1 == 1.0 is true.
    ExpectValues({
        {"1+2*3", "7"},
        {"(1+2)*3", "9"},
        {"2-3-4", "-5"},
        {"100/10/5", "2"},
        {"2*3%4", "2"},
        {"7-2*3+1", "2"},
        {"1<<2+1", "8"},
        {"1|2^3&6", "1"},
        {"6&3|8", "10"},
        {"5^3^1", "7"},
        {"1+2 == 3", "1"},
        {"3 > 2 > 1", "0"},
        {"1 < 2 == 1", "1"},
        {"1 || 0 && 0", "1"},
        {"(1 || 0) && 0", "0"},
        {"-2*3", "-6"},
        {"- -3", "3"},
        {"-+-3", "3"},
        {"!0+1", "2"},
        {"~0", "-1"},
        {"!!5", "1"},
        {"1 ? 2 : 3 ? 4 : 5", "2"},
        {"0 ? 2 : 0 ? 4 : 5", "5"},
        {"0 ? 1 : 2 + 3", "5"},
        {"1 ? 2 : 3 + 4", "2"},
        {"1 ? 0 ? 6 : 7 : 8", "7"},
        {"2 + 3 eq 5", "1"},
        {"\"a\" ne \"b\"", "1"},
        {"1 eq 1.0", "0"},
        {"1 == 1.0", "1"},
        {"1+-1", "0"},
    });
}

TEST_F(ExprCompileTest, LoneOperandsBecomeNumbersWhenTheyAreOnes)
{
    SetVar("hex", "0x10");
    SetVar("octal", "08");
    SetVar("word", "abc");
    SetVar("spaced", " 12 ");
    // An operand that stands alone is converted if its text is a number: 0x10 becomes 16, and " 12
    // " loses its spaces. The text 08 is not a valid octal number and stays a string. Braces only
    // quote, so {1 + 2} is the string itself and is not computed. The word true is accepted as a
    // condition but is not a number, so it is left as it is.
    ExpectTyped({
        {"\"0x10\"", "int 16"},
        {"$hex", "int 16"},
        {"$octal", "string 08"},
        {"$word", "string abc"},
        {"$spaced", "int 12"},
        {"1e20", "double 1e+20"},
        {"{0x10}", "int 16"},
        {"{1 + 2}", "string 1 + 2"},
        {"{2} + 3", "int 5"},
        {"\"$hex\" + 1", "int 17"},
        {"[side 0x1F]", "int 31"},
        {"\"x\\ty\"", "string x\ty"},
        {"\"\\x41\"", "string A"},
        {"{}", "string "},
        {"\"\"", "string "},
        {"5 ? \"0x10\" : 0", "int 16"},
        {"0 ? 0 : \"0x10\"", "int 16"},
        {"sin(0)", "double 0.0"},
        {"true", "string true"},
    });
    // Converting a lone operand never changes the variable's text.
    EXPECT_STREQ("0x10", Zol_GetVarString(interp, "hex", ZOL_GLOBAL_ONLY));
    EXPECT_STREQ(" 12 ", Zol_GetVarString(interp, "spaced", ZOL_GLOBAL_ONLY));
}

// Jump distances in these listings count from the jump instruction itself. In the conditional
// below, jumpFalse1 7 passes itself (2 bytes), push1 (2), tryCvtToNumeric (1) and jump1 (2), and
// so lands on the push of the second branch. Changing the size of any instruction in between
// changes the number.
TEST_F(ExprCompileTest, TryCvtToNumericOnlyWithoutOperators)
{
    // The part before the load, which pushes the variable's name, is cut off. If the load were
    // missing, find would return npos and substr would throw, which also fails the test.
    EXPECT_EQ("loadScalarStk; tryCvtToNumeric; done",
              Listing("$x").substr(Listing("$x").find("loadScalarStk")));
    // An arithmetic operator already yields a number, so no conversion is needed after it.
    EXPECT_EQ(std::string::npos, Listing("$x + 0").find("tryCvtToNumeric"));
    std::string call = Listing("sin($x)");
    // 14 is the position of sin in the built-in table, which BuiltinTableOrder pins down. A
    // function call does not count as an operator here, so the conversion is still emitted after
    // it.
    EXPECT_NE(std::string::npos, call.find("callBuiltinFunc1 14; tryCvtToNumeric; done"))
        << call;
    // Each branch of a conditional without operators converts itself.
    EXPECT_EQ("push1 0; loadScalarStk; jumpFalse1 7; push1 1; tryCvtToNumeric; "
              "jump1 5; push1 2; tryCvtToNumeric; done",
              Listing("$k ? 1 : 2"));
}

// The left operand is first turned into the literal 0 or 1, so that value can serve directly as
// the answer when the right operand is skipped. The dup is needed because the jump consumes one
// copy: the other is either the final result or the left operand of land.
TEST_F(ExprCompileTest, CodeShapeOfLogicalAnd)
{
    // a; jumpTrue L1; push 0; jump L2; L1: push 1; L2: dup; jumpFalse L3;
    // b; land; L3:
    EXPECT_EQ("push1 0; loadScalarStk; jumpTrue1 6; push1 1; jump1 4; "
              "push1 2; dup; jumpFalse1 6; push1 3; loadScalarStk; land; done",
              Listing("$a && $b"));
    // The code for || differs only in the second jump, which skips on true, and in the closing
    // lor. The step that reduces the left operand to 0 or 1 is the same.
    EXPECT_EQ("push1 0; loadScalarStk; jumpTrue1 6; push1 1; jump1 4; "
              "push1 2; dup; jumpTrue1 6; push1 3; loadScalarStk; lor; done",
              Listing("$a || $b"));
}

TEST_F(ExprCompileTest, ShortCircuitSkipsTheUnneededOperand)
{
    // The ran member is the exact log the expression must leave, so it checks which operands ran
    // and also their order.
    struct SideCase {
        const char *expr;
        const char *expected;
        const char *ran;
    };
    // The cases with boom show that a skipped operand cannot even raise its error. In 1 && (0 ||
    // [side 5]) && [side 0] both commands run, left to right, and leave "5;0;".
    const SideCase cases[] = {
        {"0 && [side a]", "0", ""},
        {"1 || [side a]", "1", ""},
        {"1 && [side 7]", "1", "7;"},
        {"0 || [side 0]", "0", "0;"},
        {"0 ? [side a] : [side 3]", "3", "3;"},
        {"1 ? [side 2] : [side 3]", "2", "2;"},
        {"[side 0] && [side 1]", "0", "0;"},
        {"0 && ([side a] || [side b])", "0", ""},
        {"1 && (0 || [side 5]) && [side 0]", "0", "5;0;"},
        {"0 && [boom]", "0", ""},
        {"1 || [boom]", "1", ""},
    };
    for (const SideCase &c : cases) {
        // The log accumulates across calls, so it must be emptied before each expression.
        log.clear();
        EXPECT_EQ(c.expected, Eval(c.expr)) << c.expr;
        EXPECT_EQ(c.ran, log) << c.expr;
    }
    EXPECT_EQ("ERROR: boom", Eval("1 && [boom]"));
    // Results of && and || are 0 or 1.
    EXPECT_EQ("int 1", Typed("2 && 3"));
    // Any nonzero number counts as true, and the answer is the integer 1 rather than the operand
    // 7.5.
    EXPECT_EQ("int 1", Typed("0 || 7.5"));
    EXPECT_EQ("int 0", Typed("0 || 0.0"));
    EXPECT_EQ("1", Eval("\"yes\" && \"on\""));
    EXPECT_EQ("0", Eval("1 && \"no\""));
    // A bad left operand fails as a condition; a bad right one as an
    // operand of the operator.
    EXPECT_EQ("ERROR: expected boolean value but got \"abc\"", Eval("\"abc\" && 1"));
    // The left operand is consumed by a conditional jump, which asks for a boolean. The right one
    // is consumed by the land instruction, which names its operator in the message.
    EXPECT_EQ("ERROR: can't use non-numeric string as operand of \"&&\"",
              Eval("1 && \"abc\""));
    EXPECT_EQ("ERROR: can't use non-numeric string as operand of \"||\"",
              Eval("0 || \"abc\""));
    EXPECT_EQ("ERROR: expected boolean value but got \"abc\"", Eval("\"abc\" ? 1 : 2"));
}

TEST_F(ExprCompileTest, LongJumpsInConditionals)
{
    // Branches of more than 127 bytes of code need the long jump forms;
    // widening a jump moves the code after it.
    std::string ones = "1", twos = "2";
    // Each round adds a push1 of two bytes and an add of one, so 60 rounds give about 180 bytes,
    // well over 127. The values stay easy to tell apart: 1+60 is 61 and 2+2*60 is 122.
    for (int i = 0; i < 60; i++) {
        ones += "+1";
        twos += "+2";
    }
    EXPECT_EQ("61", Eval("1 ? " + ones + " : " + twos));
    EXPECT_EQ("122", Eval("0 ? " + ones + " : " + twos));
    // Here just one branch is long, so the two jumps of the conditional need different forms.
    EXPECT_EQ("1", Eval("1 ? 1 : " + twos));
    EXPECT_EQ("1", Eval("1 && " + ones));
    EXPECT_EQ("0", Eval("0 && " + ones));
    EXPECT_EQ("1", Eval("0 || " + ones));
    log.clear();
    // The + binds tighter than &&, so the whole sum together with its command is the right
    // operand, and the long jump must pass over all of it.
    EXPECT_EQ("0", Eval("0 && [side a] + " + ones));
    EXPECT_EQ("", log);
    // Nested conditionals inside long branches.
    EXPECT_EQ("5", Eval("0 ? (" + ones + ") : (1 ? 5 : " + twos + ")"));
}

TEST_F(ExprCompileTest, LongChainsCompileWithoutDeepRecursion)
{
    std::string sum = "1";
    // 99999 additions to the first 1 make 100000, so a lost or repeated term would show in the
    // result.
    for (int i = 1; i < 100000; i++) {
        sum += "+1";
    }
    EXPECT_EQ("100000", Eval(sum));

    std::string negations(100000, '-');
    // An even number of minus signs cancels out and gives 7; one more makes the count odd and
    // gives -7.
    EXPECT_EQ("7", Eval(negations + "7"));
    EXPECT_EQ("-7", Eval("-" + negations + "7"));

    std::string ands = "1";
    // All 20000 operands are true, so every one is evaluated. The added &&0 then proves that the
    // end of the chain is reached.
    for (int i = 1; i < 20000; i++) {
        ands += "&&1";
    }
    EXPECT_EQ("1", Eval(ands));
    EXPECT_EQ("0", Eval(ands + "&&0"));

    std::string conditional;
    // Each round puts another conditional into the false branch of the one before, so the nesting
    // is 20000 deep on the right. All conditions are 0, and the final 9 is the answer.
    for (int i = 0; i < 20000; i++) {
        conditional += "0?1:";
    }
    EXPECT_EQ("9", Eval(conditional + "9"));

    // Parentheses recurse in the parser, which refuses to go too deep.
    std::string nested = std::string(100000, '(') + "1" + std::string(100000, ')');
    // The message must stand at the very start, since find returns 0 only then. Text after it is
    // allowed.
    EXPECT_EQ(0u, Eval(nested).find("ERROR: nesting too deep in expression"));
}

TEST_F(ExprCompileTest, FunctionCallsAreCheckedWhenCompiled)
{
    EXPECT_EQ("ERROR: too many arguments for math function", Eval("abs(1, 2)"));
    EXPECT_EQ("ERROR: too few arguments for math function", Eval("abs()"));
    EXPECT_EQ("ERROR: too few arguments for math function", Eval("atan2(1)"));
    EXPECT_EQ("ERROR: too many arguments for math function", Eval("rand(1)"));
    EXPECT_EQ("ERROR: unknown math function \"nosuch\"", Eval("nosuch(1)"));
    // Compile errors are found before anything runs, even in a branch
    // that would be skipped.
    log.clear();
    // The first operand would log "a;" if it ran, so the empty log below shows that the unknown
    // name was reported before execution began.
    EXPECT_EQ("ERROR: unknown math function \"nosuch\"", Eval("[side a] && 0 && nosuch(1)"));
    EXPECT_EQ("", log);
    // The message replaces whatever the result held.
    Zol_SetResult(interp, const_cast<char *>("held"), ZOL_STATIC);
    // With "held" still in the result, a message that was appended instead of set would come out
    // longer than expected.
    EXPECT_EQ("ERROR: unknown math function \"nosuch\"", Eval("nosuch(1)"));
}

// ---------------------------------------------------------------------------
// The operator instructions.

TEST_F(ExprCompileTest, ThirtyTwoBitWrapAndWideIntegers)
{
    // Integers that fit 32 bits are int and wrap there; larger literals, or one wide operand in
    // arithmetic, give 64-bit results that are not narrowed again. The text -2147483648 is a minus
    // applied to 2147483648, which is already wide, so the smallest int is written as
    // -2147483647-1. A shift takes its width from the left operand and uses its count modulo that
    // width: 1<<33 shifts by 1, 1<<-1 by 31, and wide(1)<<64 by 0. Right shifts keep the sign, and
    // comparisons answer an int.
    ExpectTyped({
        {"2147483647+1", "int -2147483648"},
        {"-2147483647-2", "int 2147483647"},
        {"65536*65536", "int 0"},
        {"-(-2147483647-1)", "int -2147483648"},
        {"2147483648+1", "wideInt 2147483649"},
        {"-2147483648", "wideInt -2147483648"},
        {"2147483648 - 1 + 1", "wideInt 2147483648"},
        {"2147483648 - 1", "wideInt 2147483647"},
        {"4294967295 + 0", "wideInt 4294967295"},
        {"0xFFFFFFFF + 0", "wideInt 4294967295"},
        {"wide(65536)*65536", "wideInt 4294967296"},
        {"9223372036854775807 + 1", "wideInt -9223372036854775808"},
        {"-(-9223372036854775807-1)", "wideInt -9223372036854775808"},
        {"1<<33", "int 2"},
        {"1<<31", "int -2147483648"},
        {"1<<32", "int 1"},
        {"1<<-1", "int -2147483648"},
        {"-8>>1", "int -4"},
        {"-1>>40", "int -1"},
        {"wide(1)<<33", "wideInt 8589934592"},
        {"wide(1)<<64", "wideInt 1"},
        {"1<<wide(33)", "int 2"},
        {"wide(-16)>>2", "wideInt -4"},
        {"5|wide(2)", "wideInt 7"},
        {"~wide(0)", "wideInt -1"},
        {"~5", "int -6"},
        {"4294967296 > 1", "int 1"},
        {"-1 < 4294967296", "int 1"},
        {"\"2147483648\" + 0", "wideInt 2147483648"},
        {"\"12\" + 1", "int 13"},
    });
    // The literal is 2 to the 64th minus 1, beyond the signed 64-bit range. It is refused rather
    // than wrapped or turned into a double.
    EXPECT_EQ("ERROR: integer value too large to represent",
              Eval("18446744073709551615 + 0"));
}

TEST_F(ExprCompileTest, DivisionAndRemainderRoundDown)
{
    // Quotients round toward minus infinity and a remainder takes the sign of the divisor. C++
    // truncates toward zero, giving -3 and -1 for -7 and 2, where -4 and 1 are required. In
    // 5%(-2147483647-1) the quotient is -1, so the remainder is 5-2147483648, or -2147483643.
    // Dividing the smallest integer by -1 overflows in C++, where the behaviour is undefined, so
    // that case needs its own path; the expected quotient wraps and the remainder is 0.
    ExpectValues({
        {"7/2", "3"},     {"-7/2", "-4"},   {"7/-2", "-4"},   {"-7/-2", "3"},
        {"7%2", "1"},     {"-7%2", "1"},    {"7%-2", "-1"},   {"-7%-2", "-1"},
        {"6/-3", "-2"},   {"6%-3", "0"},    {"0%-5", "0"},
        {"(-2147483647-1)/-1", "-2147483648"},
        {"(-2147483647-1)%-1", "0"},
        {"5/(-2147483647-1)", "-1"},
        {"5%(-2147483647-1)", "-2147483643"},
        {"-5%(-2147483647-1)", "-5"},
        {"(-2147483647-1)%(-2147483647-1)", "0"},
        {"wide(-7)/2", "-4"}, {"wide(7)%-2", "-1"}, {"-7%wide(2)", "1"},
        {"(-9223372036854775807-1)/-1", "-9223372036854775808"},
        {"(-9223372036854775807-1)%-1", "0"},
        {"7.0/2", "3.5"}, {"-7/2.0", "-3.5"},
    });
    // Integer, wide and floating-point division all refuse a zero divisor, including 0/0 and a
    // zero written as 0.0.
    for (const char *expr : {"1/0", "1.0/0", "1/0.0", "1%0", "wide(1)/0", "wide(5)%0",
                             "0/0"}) {
        // errorCode is reset so that the value left by the previous expression cannot satisfy the
        // check. The cast makes the end marker a real pointer, since a bare NULL passed through a
        // variable argument list may be an integer.
        Zol_SetErrorCode(interp, "NONE", static_cast<char *>(NULL));
        EXPECT_EQ("ERROR: divide by zero", Eval(expr)) << expr;
        EXPECT_EQ("ARITH DIVZERO {divide by zero}", ErrorCode()) << expr;
    }
}

TEST_F(ExprCompileTest, IntegersAndDoubles)
{
    // One double operand makes the result a double, and a whole number then still prints with
    // ".0". Unary plus returns a number, so +"0x10" is 16. The ! operator also accepts boolean
    // words such as yes and off, and answers an int.
    ExpectTyped({
        {"1+1.5", "double 2.5"},
        {"1e3+0", "double 1000.0"},
        {"\"1e3\"+0", "double 1000.0"},
        {"3.0*2", "double 6.0"},
        {"wide(3)*0.5", "double 1.5"},
        {"-1.5", "double -1.5"},
        {"+\"0x10\"", "int 16"},
        {"+1.5", "double 1.5"},
        {"!0.0", "int 1"},
        {"!\"yes\"", "int 0"},
        {"!\"off\"", "int 1"},
        {"!wide(5)", "int 0"},
    });
    // Values held elsewhere are never changed in place.
    SetVar("five", "5");
    EXPECT_EQ("6", Eval("$five + 1"));
    EXPECT_EQ("-5", Eval("-$five"));
    EXPECT_EQ("5", Eval("+$five"));
    EXPECT_STREQ("5", Zol_GetVarString(interp, "five", ZOL_GLOBAL_ONLY));
}

TEST_F(ExprCompileTest, Comparisons)
{
    // Two operands that both look like numbers are compared as numbers, even when quoted;
    // otherwise their texts are compared. So "2" < "10" is true, but "2a" < "10a" is false because
    // the character 2 sorts after 1. The text 08 is not a valid number, so "08" == 8 compares "08"
    // with "8" and fails. An empty string is not a number either and sorts before "0".
    ExpectValues({
        {"\"abc\" == \"abc\"", "1"},
        {"\"abc\" < \"abd\"", "1"},
        {"\"abc\" >= \"abd\"", "0"},
        {"\"\" == 0", "0"},
        {"\"\" < 0", "1"},
        {"{} != \"\"", "0"},
        {"\"10\" == 10.0", "1"},
        {"\"0x10\" == 16", "1"},
        {"\"1e2\" == 100", "1"},
        {"\"a\" > 5", "1"},
        {"\"08\" == 8", "0"},
        {"\"08\" == \"08\"", "1"},
        {"2 < 10", "1"},
        {"\"2\" < \"10\"", "1"},
        {"\"2a\" < \"10a\"", "0"},
        {"1.5 <= 1.5", "1"},
        {"wide(3) > 2", "1"},
        {"3 != wide(3)", "0"},
        {"2147483648 > 2147483647", "1"},
    });
}

TEST_F(ExprCompileTest, OperandMessages)
{
    SetVar("octal", "08");
    // The message depends on what is wrong with the operand: empty text, a malformed octal number,
    // other text, or a double where an integer is required. It applies to either side of the
    // operator. Boolean words help ! but not arithmetic, so -"yes" and "true" + 0 fail.
    ExpectValues({
        {"{} + 1", "ERROR: can't use empty string as operand of \"+\""},
        {"$octal + 1", "ERROR: can't use invalid octal number as operand of \"+\""},
        {"1 * \"abc\"", "ERROR: can't use non-numeric string as operand of \"*\""},
        {"1.5 % 2", "ERROR: can't use floating-point value as operand of \"%\""},
        {"2 % 1.5", "ERROR: can't use floating-point value as operand of \"%\""},
        {"-\"yes\"", "ERROR: can't use non-numeric string as operand of \"-\""},
        {"+{}", "ERROR: can't use empty string as operand of \"+\""},
        {"!\"abc\"", "ERROR: can't use non-numeric string as operand of \"!\""},
        {"~1.5", "ERROR: can't use floating-point value as operand of \"~\""},
        {"\"abc\" << 1", "ERROR: can't use non-numeric string as operand of \"<<\""},
        {"1 >> \"x\"", "ERROR: can't use non-numeric string as operand of \">>\""},
        {"1.0 & 1", "ERROR: can't use floating-point value as operand of \"&\""},
        {"1 | $octal", "ERROR: can't use invalid octal number as operand of \"|\""},
        {"\"x\" ^ 1", "ERROR: can't use non-numeric string as operand of \"^\""},
        {"\"x\" - 1", "ERROR: can't use non-numeric string as operand of \"-\""},
        {"\"x\" / 1", "ERROR: can't use non-numeric string as operand of \"/\""},
        {"\"true\" + 0", "ERROR: can't use non-numeric string as operand of \"+\""},
    });
    // Operand errors leave errorCode alone.
    Zol_SetErrorCode(interp, "BEFORE", static_cast<char *>(NULL));
    // BEFORE must survive this failure, in contrast to the arithmetic errors, which store an ARITH
    // code.
    EXPECT_EQ("ERROR: can't use non-numeric string as operand of \"+\"", Eval("\"x\" + 1"));
    EXPECT_EQ("BEFORE", ErrorCode());
}

TEST_F(ExprCompileTest, FloatingPointFailures)
{
    // The product overflows to infinity, which is refused instead of being returned. The case with
    // the leading minus checks that negative infinity gets the same message.
    EXPECT_EQ("ERROR: floating-point value too large to represent", Eval("1e300*1e300"));
    EXPECT_EQ("ARITH OVERFLOW {floating-point value too large to represent}", ErrorCode());
    EXPECT_EQ("ERROR: floating-point value too large to represent", Eval("-1e300*1e300"));
    // A domain error left in errno by an earlier library call does not
    // turn an overflow into a domain error.
    errno = EDOM;
    // The errno set above is still EDOM unless the evaluation clears it, so the error has to be
    // judged by this operation's own outcome.
    EXPECT_EQ("ERROR: floating-point value too large to represent", Eval("1e300*1e300"));
    EXPECT_EQ("ERROR: floating-point value too large to represent", Eval("1.7e308+1.7e308"));
    // Lone infinities and not-a-numbers are refused too.
    EXPECT_EQ("ERROR: floating-point value too large to represent", Eval("\"inf\""));
    // A lone quoted operand is converted to a double first, and the conversion then rejects the
    // not-a-number. No operator is involved.
    EXPECT_EQ("ERROR: domain error: argument not in valid range", Eval("\"nan\""));
    EXPECT_EQ("ARITH DOMAIN {domain error: argument not in valid range}", ErrorCode());
    // A literal that underflows is too small, not too large.
    EXPECT_EQ("ERROR: floating-point value too small to represent", Eval("1e-310"));
    EXPECT_EQ("ARITH UNDERFLOW {floating-point value too small to represent}",
              ErrorCode());
}

TEST(FloatErrorResult, ClassifiesByErrnoAndMagnitude)
{
    // This test calls the classifier directly, without the fixture, so it creates and deletes its
    // own interpreter.
    Zol_Interp *interp = Zol_CreateInterp();
    struct FloatCase {
        int error;
        double value;
        const char *message;
        const char *code;
    };
    // Either errno or the value can decide. EDOM wins even with an ordinary 1.0, and NAN or
    // INFINITY is recognised with errno at 0. ERANGE alone is ambiguous, so the magnitude settles
    // it: HUGE_VAL means overflow, while 0.0 or a tiny value of either sign means underflow.
    const FloatCase cases[] = {
        {EDOM, 1.0, "domain error: argument not in valid range",
         "ARITH DOMAIN {domain error: argument not in valid range}"},
        {0, NAN, "domain error: argument not in valid range",
         "ARITH DOMAIN {domain error: argument not in valid range}"},
        {0, INFINITY, "floating-point value too large to represent",
         "ARITH OVERFLOW {floating-point value too large to represent}"},
        {ERANGE, HUGE_VAL, "floating-point value too large to represent",
         "ARITH OVERFLOW {floating-point value too large to represent}"},
        {ERANGE, 0.0, "floating-point value too small to represent",
         "ARITH UNDERFLOW {floating-point value too small to represent}"},
        {ERANGE, 1e-310, "floating-point value too small to represent",
         "ARITH UNDERFLOW {floating-point value too small to represent}"},
        {ERANGE, -4.9e-324, "floating-point value too small to represent",
         "ARITH UNDERFLOW {floating-point value too small to represent}"},
    };
    for (const FloatCase &c : cases) {
        // errno is set immediately before the call, because the checks and library calls in
        // between are free to change it.
        errno = c.error;
        ZolSetFloatErrorResult(interp, c.value);
        EXPECT_STREQ(c.message, Zol_GetObjString(Zol_GetObjResult(interp)));
        EXPECT_STREQ(c.code, Zol_GetVarString(interp, "errorCode", ZOL_GLOBAL_ONLY));
    }
    // Neither this errno nor the plain value 1.0 fits a known class, so the generic message with
    // the number is used. Its value differs between platforms, hence to_string instead of a fixed
    // digit.
    errno = EINVAL;
    ZolSetFloatErrorResult(interp, 1.0);
    EXPECT_EQ("unknown floating-point error, errno = " + std::to_string(EINVAL),
              Zol_GetObjString(Zol_GetObjResult(interp)));
    Zol_DeleteInterp(interp);
}

// ---------------------------------------------------------------------------
// Math functions.

TEST_F(ExprCompileTest, LibraryFunctions)
{
    // These functions take integers, wide integers and numeric strings, and answer a double
    // throughout. Results print with 12 significant digits, so pow(wide(2), 40), which is
    // 1099511627776, appears as 1.09951162778e+12. The sums use arguments with exact results to
    // cover several functions in one case.
    ExpectTyped({
        {"sqrt(4)", "double 2.0"},
        {"sqrt(\"16\")", "double 4.0"},
        {"atan2(1, 1)", "double 0.785398163397"},
        {"hypot(3, 4)", "double 5.0"},
        {"floor(-1.5)", "double -2.0"},
        {"ceil(1.2)", "double 2.0"},
        {"pow(2, 10)", "double 1024.0"},
        {"fmod(7, 3)", "double 1.0"},
        {"cos(0) + sin(0) + tan(0)", "double 1.0"},
        {"log10(1000)", "double 3.0"},
        {"log(1)", "double 0.0"},
        {"exp(0)", "double 1.0"},
        {"cosh(0) + sinh(0) + tanh(0)", "double 1.0"},
        {"acos(1) + asin(0) + atan(0)", "double 0.0"},
        {"pow(wide(2), 40)", "double 1.09951162778e+12"},
    });
    // A null code means that the failure must leave errorCode as it was.
    struct MathError {
        const char *expr;
        const char *message;
        const char *code;
    };
    const MathError errors[] = {
        {"sqrt(-1)", "domain error: argument not in valid range",
         "ARITH DOMAIN {domain error: argument not in valid range}"},
        {"acos(2)", "domain error: argument not in valid range",
         "ARITH DOMAIN {domain error: argument not in valid range}"},
        {"fmod(1, 0)", "domain error: argument not in valid range",
         "ARITH DOMAIN {domain error: argument not in valid range}"},
        {"exp(1000)", "floating-point value too large to represent",
         "ARITH OVERFLOW {floating-point value too large to represent}"},
        {"pow(10, 400)", "floating-point value too large to represent",
         "ARITH OVERFLOW {floating-point value too large to represent}"},
        {"exp(-1000)", "floating-point value too small to represent",
         "ARITH UNDERFLOW {floating-point value too small to represent}"},
        {"sin(\"abc\")", "argument to math function didn't have numeric value", nullptr},
        {"sin({})", "argument to math function didn't have numeric value", nullptr},
        {"sin(\"08\")", "argument to math function was an invalid octal number", nullptr},
        {"pow(2, \"x\")", "argument to math function didn't have numeric value", nullptr},
    };
    for (const MathError &e : errors) {
        // The known starting value serves both kinds of case: a range or domain error must replace
        // it, and a bad argument must not.
        Zol_SetErrorCode(interp, "BEFORE", static_cast<char *>(NULL));
        EXPECT_EQ(std::string("ERROR: ") + e.message, Eval(e.expr)) << e.expr;
        EXPECT_EQ(e.code != nullptr ? e.code : "BEFORE", ErrorCode()) << e.expr;
    }
}

TEST_F(ExprCompileTest, IntegerFunctions)
{
    // int and wide drop the fraction, and the range check applies to what is left, so
    // int(2147483647.9) fits. A wide argument to int keeps its low 32 bits instead: 4294967297 is
    // 2 to the 32nd plus 1 and gives 1. round moves halves away from zero and leaves integers in
    // their own type. The double -9.223372036854776e18 is exactly the smallest 64-bit integer, so
    // wide accepts it.
    ExpectTyped({
        {"int(2147483647.9)", "int 2147483647"},
        {"int(-2147483648.9)", "int -2147483648"},
        {"int(-2.5)", "int -2"},
        {"int(4294967297)", "int 1"},
        {"int(\"7\")", "int 7"},
        {"round(2.5)", "int 3"},
        {"round(-2.5)", "int -3"},
        {"round(2.4)", "int 2"},
        {"round(2147483647.4)", "int 2147483647"},
        {"round(-2147483648.4)", "int -2147483648"},
        {"round(5)", "int 5"},
        {"round(4294967296)", "wideInt 4294967296"},
        {"abs(-5)", "int 5"},
        {"abs(-1.5)", "double 1.5"},
        {"abs(-2147483649)", "wideInt 2147483649"},
        {"abs(-2147483647)", "int 2147483647"},
        {"wide(2147483647)+1", "wideInt 2147483648"},
        {"wide(-9.223372036854776e18)", "wideInt -9223372036854775808"},
        {"wide(-2.9)", "wideInt -2"},
        {"double(1)", "double 1.0"},
        {"double(\"0x10\")", "double 16.0"},
        {"double(wide(3))", "double 3.0"},
    });
    // These lie just outside the limits above: round(2147483647.5) would need 2147483648, and the
    // positive 9.223372036854776e18 is one past the largest wide integer. Unlike unary minus, abs
    // refuses the smallest integer instead of wrapping. A not-a-number from double() gets the same
    // message, since no integer can stand for it.
    for (const char *expr :
         {"int(2147483648.0)", "int(-2147483649.0)", "int(1e300)", "round(2147483647.5)",
          "round(-2147483648.5)", "abs(-2147483647-1)", "abs(-9223372036854775807-1)",
          "wide(9.223372036854776e18)", "wide(1e300)", "int(double(\"nan\"))",
          "round(double(\"nan\"))", "wide(double(\"nan\"))"}) {
        EXPECT_EQ("ERROR: integer value too large to represent", Eval(expr)) << expr;
        EXPECT_EQ("ARITH IOVERFLOW {integer value too large to represent}", ErrorCode())
            << expr;
    }
}

std::string RandText(int32_t seed)
{
    char text[40];
    // The seed is scaled by 1/2147483647 into the range between 0 and 1, then printed with the
    // same 12 digits that expression results use.
    std::snprintf(text, sizeof(text), "%.12g", seed * (1.0 / 2147483647));
    return text;
}

TEST_F(ExprCompileTest, RandAndSrand)
{
    // Seeding also takes one step of the generator: 1*16807 is the new seed, and 16807/2147483647
    // is the number returned.
    EXPECT_EQ("7.82636925943e-06", Eval("srand(1)"));
    EXPECT_EQ(16807, interp->randSeed);
    // The next step multiplies again: 16807*16807 is 282475249, still below 2147483647, so no
    // reduction takes place.
    EXPECT_EQ(RandText(282475249), Eval("rand()"));
    // The low 32 bits of a wide seed count.
    EXPECT_EQ("7.82636925943e-06", Eval("srand(4294967297)"));
    // Seeds that would stay fixed are mixed.
    EXPECT_EQ(Eval("srand(0)"), Eval("srand(123459876)"));
    // Both 0 and 0x7FFFFFFF are 0 modulo 2147483647, and multiplying would keep them there. They
    // are combined with 123459876 by exclusive or, so each must match the seed that results from
    // the mixing.
    EXPECT_EQ(Eval("srand(0x7FFFFFFF)"), Eval("srand(0x7FFFFFFF ^ 123459876)"));
    EXPECT_EQ("ERROR: can't use floating-point value as argument to srand",
              Eval("srand(1.5)"));

    // Without srand the first rand seeds itself from the clock.
    Zol_Interp *other = Zol_CreateInterp();
    // A separate interpreter is needed, because the calls above have already seeded the fixture's
    // one.
    EXPECT_FALSE(other->flags & ZOL_RAND_SEED_INITIALIZED);
    Zol_Obj *expr = Zol_NewStringObj("rand()", -1);
    Zol_IncrRefCount(expr);
    Zol_Obj *result = nullptr;
    ASSERT_EQ(ZOL_OK, Zol_ExprObj(other, expr, &result));
    // The internal double is read directly, which relies on rand answering a double value.
    double number = result->internal.doubleValue;
    // Both bounds are excluded, since a seed from 1 to 2147483646 divided by 2147483647 is neither
    // 0 nor 1.
    EXPECT_GT(number, 0.0);
    EXPECT_LT(number, 1.0);
    EXPECT_TRUE(other->flags & ZOL_RAND_SEED_INITIALIZED);
    Zol_DecrRefCount(result);
    Zol_DecrRefCount(expr);
    Zol_DeleteInterp(other);
}

// A registered function: twice its one argument, of the declared type.
int TwiceProc(Zol_ClientData clientData, Zol_Interp *, Zol_MathValue *args,
              Zol_MathValue *result)
{
    *static_cast<std::string *>(clientData) +=
        std::to_string(static_cast<int>(args[0].type)) + ";";
    // The answer is a tagged value: the type and the member matching it must be set together.
    result->type = args[0].type;
    switch (args[0].type) {
    case ZOL_INT: result->intValue = args[0].intValue * 2; break;
    case ZOL_WIDE_INT: result->wideValue = args[0].wideValue * 2; break;
    default: result->doubleValue = args[0].doubleValue * 2; break;
    }
    return ZOL_OK;
}

int FailingProc(Zol_ClientData, Zol_Interp *interp, Zol_MathValue *, Zol_MathValue *)
{
    // A failing function supplies its own message, and it must reach the caller unchanged.
    Zol_SetResult(interp, const_cast<char *>("no luck"), ZOL_STATIC);
    return ZOL_ERROR;
}

int HugeProc(Zol_ClientData, Zol_Interp *, Zol_MathValue *, Zol_MathValue *result)
{
    // The function reports success with an infinite value, so the error expected from it has to
    // come from the check made after the call.
    result->type = ZOL_DOUBLE;
    result->doubleValue = HUGE_VAL;
    return ZOL_OK;
}

TEST_F(ExprCompileTest, RegisteredFunctions)
{
    // The functions write here through their client data, so they may be called only while this
    // test body is running.
    std::string seen;
    Zol_ValueType doubleArg[] = {ZOL_DOUBLE};
    Zol_ValueType intArg[] = {ZOL_INT};
    Zol_ValueType wideArg[] = {ZOL_WIDE_INT};
    // With ZOL_EITHER the argument keeps its numeric type; the other declarations convert it
    // before the call.
    Zol_ValueType eitherArg[] = {ZOL_EITHER};
    Zol_CreateMathFunc(interp, "dtwice", 1, doubleArg, TwiceProc, &seen);
    Zol_CreateMathFunc(interp, "itwice", 1, intArg, TwiceProc, &seen);
    Zol_CreateMathFunc(interp, "wtwice", 1, wideArg, TwiceProc, &seen);
    Zol_CreateMathFunc(interp, "etwice", 1, eitherArg, TwiceProc, &seen);
    Zol_CreateMathFunc(interp, "fails", 0, NULL, FailingProc, NULL);
    Zol_CreateMathFunc(interp, "huge", 0, NULL, HugeProc, NULL);

    // The name is pushed first and callFunc1 counts it.
    EXPECT_NE(std::string::npos, Listing("dtwice(1)").find("callFunc1 2"));
    // A wide value passed as ZOL_INT keeps its low 32 bits, so itwice(4294967297) doubles 1.
    // Fractions are dropped before doubling, so itwice(2.7) is 4 and not 5. Under ZOL_EITHER the
    // string " 5" arrives as a wide integer, although the literal 3 arrives as an int.
    ExpectTyped({
        {"dtwice(4294967296)", "double 8589934592.0"},
        {"dtwice(3)", "double 6.0"},
        {"itwice(2.7)", "int 4"},
        {"itwice(-2.7)", "int -4"},
        {"itwice(4294967297)", "int 2"},
        {"wtwice(3)", "wideInt 6"},
        {"wtwice(2.5)", "wideInt 4"},
        {"etwice(3)", "int 6"},
        {"etwice(2147483648)", "wideInt 4294967296"},
        {"etwice(1.25)", "double 2.5"},
        {"etwice(\" 5\")", "wideInt 10"},
    });
    // One entry per call, in order: 1 from the listing, then 1;1 for dtwice, 0;0;0 for itwice, 3;3
    // for wtwice and 0;3;1;3 for etwice. Here 0 is int, 1 is double and 3 is wide. Adding a case
    // above changes this string.
    EXPECT_EQ("1;1;1;0;0;0;3;3;0;3;1;3;", seen);
    EXPECT_EQ("ERROR: no luck", Eval("fails()"));
    EXPECT_EQ("ERROR: floating-point value too large to represent", Eval("huge()"));
    EXPECT_EQ("ERROR: argument to math function didn't have numeric value",
              Eval("dtwice(\"x\")"));
    // A double outside the integer range is refused during argument conversion, while a wide value
    // is cut to 32 bits.
    EXPECT_EQ("ERROR: integer value too large to represent", Eval("itwice(1e300)"));
    EXPECT_EQ("ERROR: too many arguments for math function", Eval("fails(1)"));

    // Replacing a built-in makes compiled code that called it stale.
    Zol_Obj *expr = Zol_NewStringObj("sin(2)", -1);
    // The same value is evaluated twice, so its compiled code is still attached when sin is
    // replaced.
    Zol_IncrRefCount(expr);
    Zol_Obj *result = nullptr;
    ASSERT_EQ(ZOL_OK, Zol_ExprObj(interp, expr, &result));
    EXPECT_STREQ("0.909297426826", Zol_GetObjString(result));
    Zol_DecrRefCount(result);
    Zol_CreateMathFunc(interp, "sin", 1, doubleArg, TwiceProc, &seen);
    // Reusing the old code would call the built-in and answer 0.909297426826 again. The
    // replacement doubles 2, so 4.0 shows that the expression was compiled anew.
    ASSERT_EQ(ZOL_OK, Zol_ExprObj(interp, expr, &result));
    EXPECT_STREQ("4.0", Zol_GetObjString(result));
    Zol_DecrRefCount(result);
    Zol_DecrRefCount(expr);
}

TEST_F(ExprCompileTest, BuiltinTableOrder)
{
    // Compiled code refers to a built-in by its position, as in callBuiltinFunc1 14 for sin, so
    // the order matters beyond this table. This list must have a name for each index below
    // ZOL_BUILTIN_FUNC_COUNT.
    const char *names[] = {"acos", "asin", "atan", "atan2", "ceil", "cos", "cosh",
                           "exp", "floor", "fmod", "hypot", "log", "log10", "pow",
                           "sin", "sinh", "sqrt", "tan", "tanh", "abs", "double",
                           "int", "rand", "round", "srand", "wide"};
    for (int i = 0; i < ZOL_BUILTIN_FUNC_COUNT; i++) {
        EXPECT_STREQ(names[i], zolBuiltinFuncTable[i].name);
        Zol_HashEntry *entry = Zol_FindHashEntry(&interp->mathFunctions, names[i]);
        // The check has to stop the test here, because the entry is dereferenced on the next line.
        ASSERT_NE(nullptr, entry) << names[i];
        MathFunc *func = static_cast<MathFunc *>(Zol_GetHashValue(entry));
        EXPECT_EQ(i, func->builtinIndex);
        EXPECT_EQ(zolBuiltinFuncTable[i].numArgs, func->numArgs);
    }
    // The table ends with an entry whose name is null, so it can also be walked without the count.
    EXPECT_EQ(nullptr, zolBuiltinFuncTable[ZOL_BUILTIN_FUNC_COUNT].name);
    EXPECT_EQ(0, ZolMathCallsActive());
}

// ---------------------------------------------------------------------------
// The C conveniences go through the engine.

TEST_F(ExprCompileTest, ExpressionConveniences)
{
    int32_t number = 0;
    EXPECT_EQ(ZOL_OK, Zol_ExprLong(interp, "6*7", &number));
    EXPECT_EQ(42, number);
    double real = 0;
    EXPECT_EQ(ZOL_OK, Zol_ExprDouble(interp, "1/4.0", &real));
    EXPECT_EQ(0.25, real);
    // Starting at -1, which is neither truth value, shows that the call really stored its answer.
    int truth = -1;
    EXPECT_EQ(ZOL_OK, Zol_ExprBoolean(interp, "2 > 1 && \"yes\"", &truth));
    EXPECT_EQ(1, truth);
    // The value is a valid double but does not fit the 32-bit integer that is asked for.
    EXPECT_EQ(ZOL_ERROR, Zol_ExprLong(interp, "1e300", &number));
    EXPECT_EQ(ZOL_ERROR, Zol_ExprLong(interp, "1/0", &number));
    EXPECT_STREQ("divide by zero", Zol_GetStringResult(interp));
}

// ---------------------------------------------------------------------------
// Expressions in scripts.

TEST_F(ExprCompileTest, BracedAndUnbracedExpressions)
{
    // A braced expression is compiled with the script; any other is put
    // together at run time and compiled then, so its text is substituted
    // twice.
    EXPECT_EQ("3", Script("set x {1 + 2}; expr $x"));
    // In braces, $x is a lone operand whose value is text, and it is not parsed as an expression
    // again.
    EXPECT_EQ("1 + 2", Script("expr {$x}"));
    EXPECT_EQ("3", Script("expr 1 + 2"));
    EXPECT_EQ("3", Script("expr {1} + {2}"));
    log.clear();
    // The first substitution turns $a into the text [side x], and the second one runs the command.
    // The braced form below substitutes once, so the text comes back and the log stays empty.
    EXPECT_EQ("x", Script("set a {[side x]}; expr $a"));
    EXPECT_EQ("x;", log);
    log.clear();
    EXPECT_EQ("[side x]", Script("expr {$a}"));
    EXPECT_EQ("", log);

    // The inline form has the add instruction in the script's own code, while the unbraced form
    // leaves exprStk to compile the text at run time. Each listing is checked for both, so a mix
    // of the two would fail.
    std::string braced = ScriptListing("expr {1+2}");
    EXPECT_NE(std::string::npos, braced.find("add")) << braced;
    EXPECT_EQ(std::string::npos, braced.find("exprStk")) << braced;
    std::string unbraced = ScriptListing("expr $x");
    EXPECT_NE(std::string::npos, unbraced.find("exprStk")) << unbraced;
    EXPECT_EQ(std::string::npos, unbraced.find("add")) << unbraced;

    // 17 digits reveal that the binary sum is not exactly 0.3, and 12 digits round the difference
    // away. The setting takes effect when the number is turned into text.
    EXPECT_EQ("0.30000000000000004", Script("set zol_precision 17; expr {0.1+0.2}"));
    EXPECT_EQ("0.3", Script("set zol_precision 12; expr {0.1+0.2}"));
}

TEST_F(ExprCompileTest, CompileErrorsFailTheWholeScript)
{
    log.clear();
    // The command before the bad expression does not run either, because the script is compiled as
    // a whole first. The second script nests its error in the body of an if, where the unset z
    // would otherwise fail first.
    EXPECT_EQ("ERROR: unknown math function \"nosuch\"", Script("side a; expr {nosuch(1)}"));
    EXPECT_EQ("ERROR: too many arguments for math function",
              Script("side a; if {$z} {expr {abs(1, 2)}}"));
    EXPECT_EQ("", log);
    // An expression put together at run time fails only when it runs.
    EXPECT_EQ("ERROR: unknown math function \"nosuch\"",
              Script("side b; set f nosuch; expr ${f}(1)"));
    // The command that comes first has run this time, since the function name is known only after
    // substitution.
    EXPECT_EQ("b;", log);
}

TEST_F(ExprCompileTest, ErrorCodesAtScriptLevel)
{
    // catch absorbs the failure, so the following command can read the code that the failure left.
    EXPECT_EQ("ARITH DIVZERO {divide by zero}", Script("catch {expr {1/0}}; set errorCode"));
    EXPECT_EQ("ARITH DOMAIN {domain error: argument not in valid range}",
              Script("catch {expr {sqrt(-1)}}; set errorCode"));
    EXPECT_EQ("ARITH IOVERFLOW {integer value too large to represent}",
              Script("catch {expr {int(1e10)}}; set errorCode"));
    // A bad operand sets no code of its own, and at script level the variable then reads NONE.
    EXPECT_EQ("NONE", Script("catch {expr {\"x\" + 1}}; set errorCode"));
    EXPECT_EQ("1 {can't use non-numeric string as operand of \"+\"}",
              Script("list [catch {expr {\"x\" + 1}} m] $m"));
}

TEST_F(ExprCompileTest, ConditionsOfControlCommands)
{
    log.clear();
    EXPECT_EQ("no", Script("if {0 && [side a]} {set r yes} else {set r no}"));
    EXPECT_EQ("", log);
    // The command runs for 0, 1 and 2. At 3 the left operand is false and the right one is
    // skipped, so the log has no fourth entry.
    EXPECT_EQ("3", Script("set i 0; while {$i < 3 && [side $i] ne \"\"} {incr i}; set i"));
    EXPECT_EQ("0;1;2;", log);
    // The body reads and updates variables across rounds, and the sum of 1 to 10 is 55.
    EXPECT_EQ("55", Script("set s 0; for {set i 1} {$i <= 10} {incr i} {set s [expr {$s + $i}]}; set s"));
    EXPECT_EQ("ERROR: expected boolean value but got \"abc\"", Script("if {\"abc\"} {}"));
}

TEST_F(ExprCompileTest, ExpressionAndScriptCodeStayApart)
{
    // A value compiled as an expression is compiled again when it is run
    // as a script, and the other way round.
    EXPECT_EQ("3", Script("set e {1+2}; expr $e"));
    // The variable set above still holds the value compiled as an expression. Run as a script, its
    // text is a single word and is looked up as a command name.
    EXPECT_EQ("ERROR: invalid command name \"1+2\"", Script("eval $e"));
    EXPECT_EQ("3", Script("expr $e"));
    EXPECT_EQ("a", Script("set s {list a}; eval $s"));
    EXPECT_EQ("ERROR: syntax error in expression \"list a\": variable references "
              "require preceding $",
              Script("expr $s"));
    // After the failed use as an expression, the value must still work as a script.
    EXPECT_EQ("a", Script("eval $s"));
}

}  // namespace
