// Compile procedures of list, llength, lindex, lset, string and regexp, and
// the string and list instructions they emit: the inline code, the forms
// left to invocation, and the same results and messages compiled and
// invoked.

#include <gtest/gtest.h>

#include <string>

#include "bytecode_support.h"
#include "compile/compilelist.h"
#include "compile/execlist.h"
#include "compile/execute.h"
#include "core/bytearray.h"
#include "core/proc.h"
#include "core/var.h"

namespace {

using bytecode_test::BytecodeTest;
using bytecode_test::Listing;

// What one evaluation leaves behind. Both fields are copies, so the compiled outcome stays valid
// while the invoked run overwrites the interpreter's result.
struct Outcome {
    int code;
    std::string result;
};

// Runs scripts in two ways: Eval executes them and reports code and result, while BodyListing only
// compiles them and shows the instructions. The members are public because the free function
// ExpectBothWays calls Eval through a pointer.
class CompileListTest : public BytecodeTest {
public:
    // Collects the locals that BodyListing's compilations create. The braces zero it, so a test
    // that compiles no body leaves firstLocal NULL and TearDown has nothing to free.
    Proc proc{};

    void TearDown() override
    {
        for (CompiledLocal *local = proc.firstLocal; local != NULL;) {
            // The link has to be read before the node holding it is freed.
            CompiledLocal *next = local->next;
            Zol_FreeMemory(local);
            local = next;
        }
        BytecodeTest::TearDown();
    }

    // Evaluates a fresh value holding the script from a clean variable
    // state, with the compile procedures used or every command invoked.
    Outcome Eval(const std::string &script, bool inlineCmds)
    {
        // Scripts reuse these names with different shapes, a scalar in one and an array in the
        // next, and "lset x 0 Z" expects x to be missing although the script before it set x.
        // Clearing happens before the run and not after it, so a test can still inspect the
        // variables its last Eval left.
        for (const char *name : {"x", "y", "a", "n", "s"}) {
            Zol_UnsetVarByName(interp, name, 0);
        }
        if (!inlineCmds) {
            interp->flags |= ZOL_DONT_COMPILE_CMDS_INLINE;
        }
        // Compiled code is kept with the value it came from, as ZolByteCodeOf shows, so each run
        // needs a new value to be compiled under the flag now in force. The flag stays set during
        // the evaluation so that it also covers a procedure body the script defines and calls.
        int code = Zol_EvalObjWithFlags(interp, Value(script), 0);
        // The flag belongs to the interpreter, not to the call. Left set, it would turn the next
        // compiled run into a second invoked one and the comparison would prove nothing.
        interp->flags &= ~ZOL_DONT_COMPILE_CMDS_INLINE;
        return {code, Result()};
    }

    // Compiles the script as a procedure body and lists its code.
    std::string BodyListing(const std::string &script)
    {
        proc.interp = interp;
        // With a procedure set here, variable names resolve to numbered local slots instead of
        // names pushed on the stack. The slots build up in proc across calls within one test, so a
        // later listing continues the numbering of an earlier one.
        interp->procBeingCompiled = &proc;
        Zol_Obj *value = Value(script);
        int code = ZolCompileValue(interp, value, NULL, NULL);
        // Cleared before anything else is compiled, or a later top-level script would be treated
        // as part of this procedure.
        interp->procBeingCompiled = NULL;
        // A fatal assertion cannot be used in a function that returns a value, so a failure is
        // recorded here and the empty listing returned below makes the caller's comparison fail
        // too.
        EXPECT_EQ(ZOL_OK, code) << Result();
        return code == ZOL_OK ? Listing(ZolByteCodeOf(value)) : "";
    }
};

// One script with its expected completion code, 0 for success or 1 for an error, and the expected
// result or error message.
struct Case {
    const char *script;
    int code;
    const char *result;
};

// Each script at top level and as a procedure body gives the same code and
// result compiled and invoked.
void ExpectBothWays(CompileListTest *test, const Case *cases, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        const Case &c = cases[i];
        // Each script runs four times: top level and procedure body, each compiled and invoked.
        // The body form wraps the script in braces, so a script must keep its braces balanced; a
        // brace meant as list data is written with a backslash, which keeps it out of the count.
        for (int inProc = 0; inProc < 2; inProc++) {
            std::string script =
                inProc ? "proc p {} {" + std::string(c.script) + "}; p"
                       : std::string(c.script);
            Outcome compiled = test->Eval(script, true);
            Outcome invoked = test->Eval(script, false);
            EXPECT_EQ(c.code, compiled.code) << script;
            EXPECT_EQ(c.result, compiled.result) << script;
            // The compiled outcome was just checked against the table, so matching it here holds
            // the invoked run to the same expectation and names the pair that differs.
            EXPECT_EQ(invoked.code, compiled.code) << script;
            EXPECT_EQ(invoked.result, compiled.result) << script;
        }
    }
}

TEST_F(CompileListTest, ListCommandsBehaveAsInvoked)
{
    // In "list $x [set x r] $x" the first $x is read before the nested set, giving q r r. Several
    // indexes, or one index that is a list, walk down into sublists. The last two cases use the
    // list as its own path: for {0 1}, element 0 is the one-element list "0", so index 1 is out of
    // range; for {1 0}, element 1 is "0" and its element 0 becomes Q, giving "1 Q". Past the end,
    // lindex yields an empty result while lset fails.
    const Case cases[] = {
        {"list", 0, ""},
        {"list a {b c} {}", 0, "a {b c} {}"},
        {"set x q; list $x [set x r] $x", 0, "q r r"},
        {"llength {a b {c d}}", 0, "3"},
        {"llength {}", 0, "0"},
        {"llength \"a \\{b\"", 1, "unmatched open brace in list"},
        {"lindex {a b c} 1", 0, "b"},
        {"lindex {a b c} end", 0, "c"},
        {"lindex {a b c} end-2", 0, "a"},
        {"lindex {a b c} 3", 0, ""},
        {"lindex {a b c} -1", 0, ""},
        {"lindex {{a b} c}", 0, "{a b} c"},
        {"lindex {{a b} c} {0 1}", 0, "b"},
        {"lindex {{a b} c} 0 end", 0, "b"},
        {"lindex {{a {b c}} d} 0 1 0", 0, "b"},
        {"lindex {a b} x", 1, "bad index \"x\": must be integer or end?-integer?"},
        {"lindex {a b} end-", 1,
         "bad index \"end-\": must be integer or end?-integer?"},
        {"lindex {a b} 0 1.5", 1,
         "bad index \"1.5\": must be integer or end?-integer?"},
        {"lindex \"a \\{b\" 0", 1, "unmatched open brace in list"},
        {"set x {a b c}; lset x 1 B", 0, "a B c"},
        {"set x {a b c}; lset x end B; set x", 0, "a b B"},
        {"set x {{a b} c}; lset x 0 1 Z", 0, "{a Z} c"},
        {"set x {{a b} c}; lset x {0 0} Z; set x", 0, "{Z b} c"},
        {"set x {a b}; lset x Z", 0, "Z"},
        {"set x {a b}; lset x {} Z", 0, "Z"},
        {"set x {a b}; lset x 2 Z", 1, "list index out of range"},
        {"set x {a b}; lset x q Z", 1,
         "bad index \"q\": must be integer or end?-integer?"},
        {"set x \"a \\{b\"; lset x 0 Z", 1, "unmatched open brace in list"},
        {"lset x 0 Z", 1, "can't read \"x\": no such variable"},
        {"set a(k) {a b}; lset a(k) 0 Z; set a(k)", 0, "Z b"},
        {"set a(k) {a b}; lset a(k) 0 1 Z", 1, "list index out of range"},
        {"set n x; set x {a b}; lset $n 1 Z; set x", 0, "a Z"},
        {"set n k; set a(k) {a b}; lset a($n) 1 Z", 0, "a Z"},
        {"set x {a b}; lset x 0 $x", 0, "{a b} b"},
        {"set x {0 1}; lset x $x Q", 1, "list index out of range"},
        {"set x {1 0}; lset x $x Q", 0, "1 Q"},
    };
    ExpectBothWays(this, cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(CompileListTest, StringCommandsBehaveAsInvoked)
{
    // Lengths and indexes count characters, not bytes: the value of s takes six bytes (one, two
    // and three) but has length 3. The error cases matter as much as the results, since an inline
    // instruction has to produce the same message as the command.
    const Case cases[] = {
        {"string compare a ab", 0, "-1"},
        {"string compare ab a", 0, "1"},
        {"string compare abc abc", 0, "0"},
        {"string compare \xC3\xA9 z", 0, "1"},
        {"string equal abc abc", 0, "1"},
        {"string equal a ab", 0, "0"},
        {"set x abc; string equal $x $x", 0, "1"},
        {"string index abc end-1", 0, "b"},
        {"string index abc 0", 0, "a"},
        {"string index abc 3", 0, ""},
        {"string index {} end", 0, ""},
        {"string index a\xC3\xA9z 1", 0, "\xC3\xA9"},
        {"string index abc x", 1,
         "bad index \"x\": must be integer or end?-integer?"},
        {"string length abc", 0, "3"},
        {"string length a\xC3\xA9", 0, "2"},
        {"set s a\xC3\xA9\xE2\x82\xAC; string length $s", 0, "3"},
        {"string length {}", 0, "0"},
        {"string match a* abc", 0, "1"},
        {"string match a* xbc", 0, "0"},
        {"string match abc abc", 0, "1"},
        {"string match abc ABC", 0, "0"},
        {"string match -nocase a* ABC", 0, "1"},
        {"string match -n abc ABC", 0, "1"},
        {"string match -x abc ABC", 1,
         "bad option \"-x\": must be -nocase"},
        {"string match {a\\*} a*", 0, "1"},
        {"string tolower ABC", 0, "abc"},
        {"string is integer 5", 0, "1"},
        {"string comp a b", 0, "-1"},
        {"string compare -nocase A a", 0, "0"},
        {"string bogus x", 1,
         "bad option \"bogus\": must be bytelength, compare, equal, first, "
         "index, is, last, length, map, match, range, repeat, replace, "
         "tolower, toupper, totitle, trim, trimleft, trimright, wordend, or "
         "wordstart"},
        {"string equal a", 1,
         "wrong # args: should be \"string equal ?-nocase? ?-length int? "
         "string1 string2\""},
        {"string", 1, "wrong # args: should be \"string option arg ?arg ...?\""},
    };
    ExpectBothWays(this, cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(CompileListTest, InlineCode)
{
    struct ListingCase {
        const char *script;
        const char *listing;
    };
    // The operand of push1 is a literal's index, and invokeStk1 counts words including the command
    // name. For "lset x 0 v" the stack holds name, index, value; "over 2" copies the name from
    // below the other two, the load turns that copy into the list, lsetList combines it with index
    // and value, and the store uses the original name. An array element needs two copies, and
    // "over 3" serves for both because the first copy pushes everything one deeper. A pattern
    // without wildcards becomes streq, but an unknown $p has to stay strmatch.
    const ListingCase cases[] = {
        {"list a b", "push1 0; push1 1; push1 2; invokeStk1 3; done"},
        {"llength $x", "push1 0; loadScalarStk; listlength; done"},
        {"lindex $x", "push1 0; loadScalarStk; lindexMulti 1; done"},
        {"lindex a 0", "push1 0; push1 1; listindex; done"},
        {"lindex a 0 1", "push1 0; push1 1; push1 2; lindexMulti 3; done"},
        {"lindex", "push1 0; invokeStk1 1; done"},
        {"lset x 0 v", "push1 0; push1 1; push1 2; over 2; loadScalarStk; "
                       "lsetList; storeScalarStk; done"},
        {"lset x 0 1 v", "push1 0; push1 1; push1 2; push1 3; over 3; "
                         "loadScalarStk; lsetFlat 4; storeScalarStk; done"},
        {"lset a(k) 0 v", "push1 0; push1 1; push1 2; push1 3; over 3; "
                          "over 3; loadArrayStk; lsetList; storeArrayStk; "
                          "done"},
        {"lset $n 0 v", "push1 0; loadScalarStk; push1 1; push1 2; over 2; "
                        "loadStk; lsetList; storeStk; done"},
        {"lset x", "push1 0; push1 1; invokeStk1 2; done"},
        {"string length abc", "push1 0; done"},
        {"string length $x", "push1 0; loadScalarStk; strlen; done"},
        {"string equal a b", "push1 0; push1 1; streq; done"},
        {"string compare a b", "push1 0; push1 1; strcmp; done"},
        {"string index a 0", "push1 0; push1 1; strindex; done"},
        {"string match a* $x", "push1 0; push1 1; loadScalarStk; strmatch 0; "
                               "done"},
        {"string match -n abc $x", "push1 0; push1 1; loadScalarStk; "
                                   "strmatch 1; done"},
        {"string match abc $x", "push1 0; push1 1; loadScalarStk; streq; "
                                "done"},
        {"string match $p abc", "push1 0; loadScalarStk; push1 1; "
                                "strmatch 0; done"},
        {"string match -nocasex a b",
         "push1 0; push1 1; push1 2; push1 3; push1 4; invokeStk1 5; done"},
        {"string equal -nocase a b",
         "push1 0; push1 1; push1 2; push1 3; push1 4; invokeStk1 5; done"},
        {"string is integer 5",
         "push1 0; push1 1; push1 2; push1 3; invokeStk1 4; done"},
        {"string tolower x", "push1 0; push1 1; push1 2; invokeStk1 3; done"},
        {"string bogus x", "push1 0; push1 1; push1 2; invokeStk1 3; done"},
    };
    for (const ListingCase &c : cases) {
        ByteCode *code = Compile(c.script);
        // Fatal, because Listing needs code to read.
        ASSERT_NE(nullptr, code) << c.script;
        EXPECT_EQ(c.listing, Listing(code)) << c.script;
    }
    // The length of a simple word is its character count, computed now.
    ByteCode *code = Compile("string length a\xC3\xA9");
    ASSERT_NE(nullptr, code);
    // Three bytes but two characters, so the literal must be 2.
    EXPECT_EQ("2", bytecode_test::LiteralText(code, 0));
    // "string bogus x" was only compiled above, never run, so its complaint about the option must
    // not show up in the interpreter's result.
    EXPECT_EQ(std::string::npos, Result().find("bad option"));
}

TEST_F(CompileListTest, InlineCodeInProcedureBodies)
{
    // With no arguments there is nothing to collect, so a single literal stands for the whole
    // command.
    EXPECT_EQ("push1 0; done", BodyListing("list"));
    // Only in a body does list get its own instruction, whose operand counts the elements; the
    // same script at top level is invoked.
    EXPECT_EQ("push1 0; push1 1; list 2; done", BodyListing("list a b"));
    // A local scalar needs no copy of its address; a local array's element
    // is copied up for the load.
    EXPECT_EQ("push1 0; storeScalar1 0; pop; push1 1; push1 2; "
              "loadScalar1 0; lsetList; storeScalar1 0; done",
              BodyListing("set x {a b}; lset x 0 v"));
    // Slot 1, because x took slot 0 of the same proc in the listing before. The key k is literal 0
    // both times. "over 3" copies it from below the two indexes and the value for the load, and
    // the original stays for the store. The 4 of lsetFlat covers two indexes, the value and the
    // list.
    EXPECT_EQ("push1 0; push1 1; storeArray1 1; pop; push1 0; push1 2; "
              "push1 3; push1 4; over 3; loadArray1 1; lsetFlat 4; "
              "storeArray1 1; done",
              BodyListing("set a(k) {a b}; lset a(k) 0 1 v"));
}

TEST_F(CompileListTest, LlengthWordCountIsACompileError)
{
    // Unlike lindex or lset with too few words, which are left to invocation, these forms make the
    // compilation itself fail, with the message already in the result.
    for (const char *script : {"llength", "llength a b"}) {
        Zol_Obj *value = Value(script);
        EXPECT_EQ(ZOL_ERROR, ZolCompileValue(interp, value, NULL, NULL));
        EXPECT_EQ("wrong # args: should be \"llength list\"", Result());
    }
}

// lset on a list that two variables share copies it; on a list only its
// variable holds it works in place.
TEST_F(CompileListTest, LsetCopiesSharedLists)
{
    // Sharing has to be checked at every level that is changed, not just the outermost. In the
    // last case only the inner list {a b} is shared, between y and the first element of x; writing
    // into it in place would change y as well.
    const Case cases[] = {
        {"set x {a b c}; set y $x; lset x 1 B; list $x $y", 0,
         "{a B c} {a b c}"},
        {"set x {{a b} c}; set y $x; lset x 0 0 Z; list $x $y", 0,
         "{{Z b} c} {{a b} c}"},
        {"set x {{a b} c}; set y [lindex $x 0]; lset x 0 1 Z; list $x $y", 0,
         "{{a Z} c} {a b}"},
    };
    ExpectBothWays(this, cases, sizeof(cases) / sizeof(cases[0]));

    // The list held only by its variable is the same value after the set.
    Eval("set x [list a b c]", true);
    // No reference is taken on purpose: one more holder would make the list shared and force the
    // copy this test rules out. The list is built by a command for a similar reason, since a
    // braced word would also be held as a literal of the script.
    Zol_Obj *before = Zol_GetVarValue(interp, "x", NULL, 0);
    ASSERT_NE(nullptr, before);
    // Evaluated directly, because Eval would unset x before the script could change it.
    EXPECT_EQ(ZOL_OK, Zol_EvalObjWithFlags(
                          interp, Value("proc p {} {global x; lset x 1 B}; p"),
                          0))
        << Result();
    Zol_Obj *after = Zol_GetVarValue(interp, "x", NULL, 0);
    // Compares identity, not contents: a copy would give the same text under another address.
    EXPECT_EQ(before, after);
    EXPECT_EQ("a B c", std::string(Zol_GetObjString(after)));
}

// An index error after an invoked command whose value is still the result
// (and held by a variable) replaces that result.
TEST_F(CompileListTest, ErrorsResetTheResultFirst)
{
    // After the first command one value is both the result and the variable's content. Writing an
    // error message into it in place would change the variable, so each instruction that can fail
    // has to give up the old result first. The cases cover single and multiple indexes for lindex
    // and lset, a list that does not parse, and a string index.
    const Case cases[] = {
        {"set x [string toupper abc]; string index abc x", 1,
         "bad index \"x\": must be integer or end?-integer?"},
        {"set x [string toupper abc]; lindex {a b} q", 1,
         "bad index \"q\": must be integer or end?-integer?"},
        {"set x [string toupper abc]; lindex {a b} 0 q", 1,
         "bad index \"q\": must be integer or end?-integer?"},
        {"set x [string toupper abc]; llength \"\\{\"", 1,
         "unmatched open brace in list"},
        {"set y [string toupper {a b}]; lset y 9 v", 1,
         "list index out of range"},
        {"set y [string toupper {a b}]; lset y 0 q v", 1,
         "bad index \"q\": must be integer or end?-integer?"},
        {"set y [string toupper {a b}]; lset y x v", 1,
         "bad index \"x\": must be integer or end?-integer?"},
    };
    ExpectBothWays(this, cases, sizeof(cases) / sizeof(cases[0]));
    // The variable's value, once the result, is untouched by the message.
    Eval(cases[0].script, true);
    // Readable here because Eval clears variables only before it runs a script.
    EXPECT_EQ("ABC", std::string(Zol_GetObjString(
                         Zol_GetVarValue(interp, "x", NULL, 0))));
}

// Bytes that are no canonical UTF-8 read as characters of their own value,
// so a lone lead byte equals the character it stands for: the compiled
// comparison agrees with the command's.
TEST_F(CompileListTest, EqualComparesCharacters)
{
    // The byte C3 alone reads as character U+00C3, whose canonical form is the two bytes C3 83, so
    // the first pair is equal although the byte lengths are 1 and 2. A comparison of bytes, or a
    // shortcut on differing byte lengths, would get it wrong. The match case has no wildcard in
    // its pattern and so takes the equality path.
    const Case cases[] = {
        {"string equal \xC3 \xC3\x83", 0, "1"},
        {"string compare \xC3 \xC3\x83", 0, "0"},
        {"string equal \xC3z \xC3\x83z", 0, "1"},
        {"string equal \xC3\xA9 \xC3\xA8", 0, "0"},
        {"string match \xC3\x83 \xC3", 0, "1"},
    };
    ExpectBothWays(this, cases, sizeof(cases) / sizeof(cases[0]));
}

// Calls the comparison functions directly with values in different internal forms, which scripts
// cannot choose as precisely. No interpreter is needed.
TEST(StringComparison, ValuesOfEachKind)
{
    Zol_Obj *a = Zol_NewStringObj("a", 1);
    Zol_Obj *ab = Zol_NewStringObj("ab", 2);
    const unsigned char b12[] = {1, 2};
    Zol_Obj *bytes12 = Zol_NewByteArrayObj(b12, 2);
    Zol_Obj *bytes1 = Zol_NewByteArrayObj(b12, 1);
    // Same text as ab, but its Unicode form is requested below, so the comparisons between the two
    // meet different representations of equal strings.
    Zol_Obj *uni = Zol_NewStringObj("ab", 2);
    Zol_Obj *all[] = {a, ab, bytes12, bytes1, uni};
    for (Zol_Obj *v : all) {
        // New values start without an owner; holding one reference keeps them alive through the
        // calls, and dropping it at the end frees them.
        Zol_IncrRefCount(v);
    }
    (void)Zol_GetUnicodeFromObj(uni, NULL);

    EXPECT_EQ(1, ZolStringValuesEqual(a, a));
    EXPECT_EQ(0, ZolStringValuesEqual(a, ab));
    EXPECT_EQ(-1, ZolCompareStringValues(a, ab));
    // When one value is a prefix of the other, the longer one sorts after it, for bytes as for
    // text.
    EXPECT_EQ(1, ZolCompareStringValues(bytes12, bytes1));
    EXPECT_EQ(0, ZolStringValuesEqual(bytes12, bytes1));
    EXPECT_EQ(1, ZolStringValuesEqual(uni, ab));
    EXPECT_EQ(0, ZolCompareStringValues(ab, uni));
    // Comparing must leave the operand a byte array and not convert it to another type.
    EXPECT_EQ(&zolByteArrayType, bytes12->type);

    for (Zol_Obj *v : all) {
        Zol_DecrRefCount(v);
    }
}

TEST_F(CompileListTest, InvokedByNameOrEvalMatchesCompiled)
{
    // A command name held in a variable is unknown when the script is compiled, so "$c ..." has to
    // be invoked even though inline compilation is on. The eval forms build or pass the command at
    // run time instead. Failures are paired too, as in the last entry.
    const char *pairs[][2] = {
        {"lindex {a {b c}} 1 0", "set c lindex; $c {a {b c}} 1 0"},
        {"string index abc end", "eval [list string index abc end]"},
        {"string match -nocase A* abc", "set c string; $c match -nocase A* abc"},
        {"llength {a b}", "eval {llength {a b}}"},
        {"set x {a b}; lset x 0 Q", "set x {a b}; set c lset; $c x 0 Q"},
        {"string index abc y", "set c string; $c index abc y"},
    };
    for (auto &pair : pairs) {
        Outcome compiled = Eval(pair[0], true);
        Outcome invoked = Eval(pair[1], true);
        EXPECT_EQ(invoked.code, compiled.code) << pair[0];
        EXPECT_EQ(invoked.result, compiled.result) << pair[0];
    }
}

}  // namespace

namespace {

using bytecode_test::BytecodeTest;
using bytecode_test::Listing;

// regexp is registered with its compile procedure and a stand-in object
// procedure that fails, so every form that is not compiled inline shows.
int RegexpStub(Zol_ClientData, Zol_Interp *interp, int, Zol_Obj *const[])
{
    Zol_SetObjResult(interp, Zol_NewStringObj("invoked", -1));
    return ZOL_ERROR;
}

// Makes regexp compilable in the test interpreter and reduces each run to one string that holds
// both code and result.
class CompileRegexpTest : public BytecodeTest {
protected:
    void SetUp() override
    {
        BytecodeTest::SetUp();
        // An existing regexp is kept and the stub fills in only when there is none. Replacing a
        // real command would break the a.c case below, which expects a true match from it.
        if (ZolFindCommand(interp, "regexp", NULL, 0) == NULL) {
            Zol_CreateObjCommand(interp, "regexp", RegexpStub, NULL, NULL);
        }
        // Set in either case, and before a test compiles anything, since the compiler can only use
        // a procedure that is already attached to the command.
        ZolFindCommand(interp, "regexp", NULL, 0)->compileProc =
            ZolCompileRegexpCmd;
    }

    std::string Run(const std::string &script)
    {
        // Variables are not cleared between calls, so one Run can read what an earlier one set. A
        // successful match reads "0:1", a failed one "0:0".
        int code = Zol_EvalObjWithFlags(interp, Value(script), 0);
        return std::to_string(code) + ":" + Result();
    }
};

TEST_F(CompileRegexpTest, PlainPatternsCompileToComparisons)
{
    struct ListingCase {
        const char *script;
        const char *listing;
    };
    // A pattern anchored at both ends is an equality test, and an unanchored one is a wildcard
    // match with a star on each side. With -nocase even the anchored form uses strmatch, whose
    // operand 1 ignores case, because streq has no such choice. An empty pattern matches whatever
    // the string is, yet $s is still loaded and popped so that a missing variable is reported.
    const ListingCase cases[] = {
        {"regexp {^abc$} $s",
         "push1 0; push1 1; loadScalarStk; streq; done"},
        {"regexp abc $s", "push1 0; push1 1; loadScalarStk; strmatch 0; done"},
        {"regexp -nocase abc $s",
         "push1 0; push1 1; loadScalarStk; strmatch 1; done"},
        {"regexp -nocase -- {^abc$} $s",
         "push1 0; push1 1; loadScalarStk; strmatch 1; done"},
        {"regexp {} s", "push1 0; done"},
        {"regexp {} $s", "push1 0; loadScalarStk; pop; push1 1; done"},
        // Left to the command: specials, match variables, other switches,
        // abbreviated switches, a pattern that starts with "-".
        {"regexp {a.c} $s",
         "push1 0; push1 1; push1 2; loadScalarStk; invokeStk1 3; done"},
        {"regexp {^a\\$} $s",
         "push1 0; push1 1; push1 2; loadScalarStk; invokeStk1 3; done"},
        {"regexp abc $s m", "push1 0; push1 1; push1 2; loadScalarStk; "
                            "push1 3; invokeStk1 4; done"},
        {"regexp -n abc $s", "push1 0; push1 1; push1 2; push1 3; "
                             "loadScalarStk; invokeStk1 4; done"},
        {"regexp -all abc $s", "push1 0; push1 1; push1 2; push1 3; "
                               "loadScalarStk; invokeStk1 4; done"},
        {"regexp -- -a $s", "push1 0; push1 1; push1 2; push1 3; "
                            "loadScalarStk; invokeStk1 4; done"},
        {"regexp $p $s", "push1 0; push1 1; loadScalarStk; push1 2; "
                         "loadScalarStk; invokeStk1 3; done"},
    };
    for (const ListingCase &c : cases) {
        ByteCode *code = Compile(c.script);
        ASSERT_NE(nullptr, code) << c.script;
        EXPECT_EQ(c.listing, Listing(code)) << c.script;
    }
    ByteCode *code = Compile("regexp {^abc$} $s");
    ASSERT_NE(nullptr, code);
    // Listings show only literal indexes, so the text is checked separately: the anchors are gone
    // here, and the unanchored pattern below has gained its stars.
    EXPECT_EQ("abc", bytecode_test::LiteralText(code, 0));
    code = Compile("regexp b $s");
    ASSERT_NE(nullptr, code);
    EXPECT_EQ("*b*", bytecode_test::LiteralText(code, 0));
}

TEST_F(CompileRegexpTest, CompiledResults)
{
    // Checks by result what the listings show by form: abcd fails against the anchored abc but
    // contains bc, and BC is found in it only with -nocase.
    const char *cases[][2] = {
        {"regexp {^abc$} abc", "0:1"},
        {"regexp {^abc$} abcd", "0:0"},
        {"regexp bc abcd", "0:1"},
        {"regexp BC abcd", "0:0"},
        {"regexp -nocase BC abcd", "0:1"},
        {"regexp -nocase {^ABC$} abc", "0:1"},
        {"regexp {^$} {}", "0:1"},
        {"regexp {} anything", "0:1"},
        {"regexp a.c abc", "0:1"},  // not plain: the command itself
    };
    for (auto &c : cases) {
        EXPECT_EQ(c[1], Run(c[0])) << c[0];
    }
    // The string word of an empty pattern still runs its substitutions.
    EXPECT_EQ("0:1", Run("set n 0; regexp {} [incr n]"));
    // Reads n from the previous Run: the value 1 shows that incr ran exactly once, neither dropped
    // with the unused string nor repeated.
    EXPECT_EQ("0:1", Run("set n"));
    EXPECT_EQ("1:can't read \"nosuch\": no such variable",
              Run("regexp {} $nosuch"));
}

}  // namespace
