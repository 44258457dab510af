// Evaluation and command dispatch: substitution of words, the result of a
// script, errorInfo and errorLine, the unknown fallback, the nesting limit
// and the stack guard, deleted interpreters, the value road and its codes,
// execution traces, invocation from words, record-and-evaluate and the
// expression conveniences.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/eval.h"
#include "core/list.h"
#include "core/namespace.h"
#include "core/number.h"
#include "core/obj.h"

namespace {

// ---------------------------------------------------------------------------
// Test commands.

// The result is the arguments joined with "|".
int CatCmd(Zol_ClientData, Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    // The loop starts at 1 because objv[0] is the command name. The bytes are added by length, so
    // an argument with a NUL inside is kept whole.
    std::string text;
    for (int i = 1; i < objc; i++) {
        int length;
        const char *bytes = Zol_GetStringFromObj(objv[i], &length);
        if (i > 1) {
            text += '|';
        }
        text.append(bytes, static_cast<size_t>(length));
    }
    Zol_SetObjResult(interp, Zol_NewStringObj(text.data(),
                                              static_cast<int>(text.size())));
    return ZOL_OK;
}

// The result is the list of the arguments.
int WordsCmd(Zol_ClientData, Zol_Interp *interp, int objc,
             Zol_Obj *const objv[])
{
    // The list is built from the argument values themselves and not from their text. Tests rely on
    // this to check the type, or even the address, of a word after substitution.
    Zol_SetObjResult(interp, Zol_NewListObj(objc - 1, objv + 1));
    return ZOL_OK;
}

// Fails with its first argument as the message.
int FailCmd(Zol_ClientData, Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    Zol_SetResult(interp, objc > 1 ? Zol_GetObjString(objv[1]) : NULL,
                  ZOL_VOLATILE);
    return ZOL_ERROR;
}

// "code n ?text?": returns code n with the text as the result.
int CodeCmd(Zol_ClientData, Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    // Without a text the result stays as it was. The code goes through atoi, so a word that is no
    // number means 0, which is ZOL_OK, and the caller has to supply n because objv[1] is read in
    // either case.
    if (objc > 2) {
        Zol_SetObjResult(interp, objv[2]);
    }
    return std::atoi(Zol_GetObjString(objv[1]));
}

// Fails with an errorInfo text of its own, as a command that logs its
// error itself does.
int LoggedCmd(Zol_ClientData, Zol_Interp *interp, int, Zol_Obj *const[])
{
    // The flag tells the evaluator that errorInfo already describes this failure, so it leaves out
    // its own "while executing" line. Commands further out still add theirs.
    Zol_AddErrorInfo(interp, "custom info");
    interp->flags |= ZOL_ERR_ALREADY_LOGGED;
    Zol_SetResult(interp, const_cast<char *>("logged failure"), ZOL_STATIC);
    return ZOL_ERROR;
}

// Evaluates its argument as a value (flags in the client data).
int EvalValueCmd(Zol_ClientData clientData, Zol_Interp *interp, int,
                 Zol_Obj *const objv[])
{
    // The evaluation flags travel inside the client data pointer itself, so registering the
    // command with NULL means flags 0.
    return Zol_EvalObjWithFlags(
        interp, objv[1], static_cast<int>(reinterpret_cast<intptr_t>(clientData)));
}

// Records the nesting level at which each command ran.
std::vector<int> levels;
int LevelCmd(Zol_ClientData, Zol_Interp *interp, int, Zol_Obj *const[])
{
    // Besides the level, an entry proves that the command ran at all. Several tests check for an
    // empty vector to show that it was not called.
    levels.push_back(interp->nestingLevel);
    return ZOL_OK;
}

// Calls itself through a script, recording the deepest nesting level.
int deepest = 0;
int RecurseCmd(Zol_ClientData clientData, Zol_Interp *interp, int,
               Zol_Obj *const[])
{
    // The level is noted before recursing, so the deepest call is included. Nothing here ends the
    // recursion: it stops when Zol_Eval refuses to go deeper and the error passes back through
    // each level.
    if (interp->nestingLevel > deepest) {
        deepest = interp->nestingLevel;
    }
    return Zol_Eval(interp, static_cast<const char *>(clientData));
}

// The words "::unknown" was called with; with client data, it evaluates
// that script (an unknown command again, for endless recursion).
std::vector<std::string> unknownWords;
// Holds the level of the latest call, unlike deepest, which keeps the maximum. The fixture does
// not reset it.
int unknownLevel = 0;
int UnknownCmd(Zol_ClientData clientData, Zol_Interp *interp, int objc,
               Zol_Obj *const objv[])
{
    unknownLevel = interp->nestingLevel;
    if (interp->nestingLevel > deepest) {
        deepest = interp->nestingLevel;
    }
    // With client data the function returns here, so the words are not recorded and unknownWords
    // keeps its earlier contents.
    if (clientData != NULL) {
        return Zol_Eval(interp, static_cast<const char *>(clientData));
    }
    unknownWords.clear();
    for (int i = 0; i < objc; i++) {
        unknownWords.push_back(Zol_GetObjString(objv[i]));
    }
    Zol_SetResult(interp, const_cast<char *>("from unknown"), ZOL_STATIC);
    return ZOL_OK;
}

// "setvar name ?element? value": sets a variable, answering its value.
int SetVarCmd(Zol_ClientData, Zol_Interp *interp, int objc,
              Zol_Obj *const objv[])
{
    // Four words mean an array element and three a plain variable. "setvar a 1 one" sets element
    // "1", while "setvar x X" leaves element NULL. An empty word still counts, so "setvar a {}
    // empty" sets the element whose name is empty.
    const char *element = objc > 3 ? Zol_GetObjString(objv[2]) : NULL;
    Zol_Obj *value = Zol_SetVarValue(interp, Zol_GetObjString(objv[1]), element,
                                     objv[objc - 1], ZOL_LEAVE_ERR_MSG);
    if (value == NULL) {
        return ZOL_ERROR;
    }
    // The result is the value the variable now holds, as returned by the set, so "$a([setvar i
    // 1])" can use the command as an index.
    Zol_SetObjResult(interp, value);
    return ZOL_OK;
}

// Returns ZOL_OK from an interpreter that has just been deleted. This depends on the running
// evaluation keeping the interpreter's memory until it has returned.
int DeleteInterpCmd(Zol_ClientData, Zol_Interp *interp, int, Zol_Obj *const[])
{
    Zol_DeleteInterp(interp);
    return ZOL_OK;
}

int DeleteSelfCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                  Zol_Obj *const objv[])
{
    // The name comes from objv[0], so the command removes itself under whatever name it was called
    // by.
    Zol_DeleteCommand(interp, Zol_GetObjString(objv[0]));
    // The words are still the caller's after the command is gone.
    Zol_SetObjResult(interp, objv[objc - 1]);
    return ZOL_OK;
}

// ---------------------------------------------------------------------------
// The fixture: an interpreter with the test commands.

class EvalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        interp = Zol_CreateInterp();
        // levels and deepest are globals shared by all tests of the process, so values from an
        // earlier test have to be cleared here.
        levels.clear();
        deepest = 0;
        Zol_CreateObjCommand(interp, "cat", CatCmd, NULL, NULL);
        Zol_CreateObjCommand(interp, "words", WordsCmd, NULL, NULL);
        Zol_CreateObjCommand(interp, "fail", FailCmd, NULL, NULL);
        Zol_CreateObjCommand(interp, "code", CodeCmd, NULL, NULL);
        Zol_CreateObjCommand(interp, "logged", LoggedCmd, NULL, NULL);
        Zol_CreateObjCommand(interp, "evalvalue", EvalValueCmd, NULL, NULL);
        Zol_CreateObjCommand(interp, "level", LevelCmd, NULL, NULL);
        Zol_CreateObjCommand(interp, "setvar", SetVarCmd, NULL, NULL);
    }
    void TearDown() override
    {
        // A test that deletes the interpreter itself sets the pointer to nullptr, which keeps it
        // from being deleted a second time here.
        if (interp != nullptr) {
            Zol_DeleteInterp(interp);
        }
    }

    // Runs the text directly through Zol_EvalScript with an explicit length. EvalValue below goes
    // through a value instead, and the two differ in how they treat codes such as ZOL_BREAK.
    int Eval(const std::string &script, int flags = 0)
    {
        return Zol_EvalScript(interp, script.data(),
                              static_cast<int>(script.size()), flags);
    }
    std::string Result()
    {
        int length;
        const char *text =
            Zol_GetStringFromObj(Zol_GetObjResult(interp), &length);
        return std::string(text, static_cast<size_t>(length));
    }
    int EvalValue(Zol_Obj *value, int flags = 0)
    {
        // The reference keeps the value alive during the evaluation. Dropping it afterwards frees
        // a fresh value that nobody else holds, so callers can pass the outcome of
        // Zol_NewStringObj directly.
        Zol_IncrRefCount(value);
        int code = Zol_EvalObjWithFlags(interp, value, flags);
        Zol_DecrRefCount(value);
        return code;
    }

    // The global errorInfo and errorCode variables.
    std::string Global(const char *name)
    {
        const char *text = Zol_GetVarString(interp, name, ZOL_GLOBAL_ONLY);
        // A std::string cannot be made from a null pointer, and the marker also tells a missing
        // variable from an empty one.
        return text != NULL ? text : "<unset>";
    }
    std::string ErrorInfo() { return Global("errorInfo"); }
    std::string ErrorCode() { return Global("errorCode"); }

    Zol_Interp *interp = nullptr;
};

// ---------------------------------------------------------------------------
// Substitution.

TEST_F(EvalTest, WordsAreSubstitutedByTheRules)
{
    struct Case {
        const char *script;
        const char *result;
    } cases[] = {
        {"cat a b c", "a|b|c"},
        {"cat \"a b\" c", "a b|c"},
        {"cat {a [b] $c \\n \\x41}", "a [b] $c \\n \\x41"},
        {"cat {a {b} c}", "a {b} c"},
        {"cat [cat a [cat b c]]", "a|b|c"},
        {"cat x[cat y]z", "xyz"},
        {"cat \"a [cat b c] d\"", "a b|c d"},
        {"cat [cat \"]\"]", "]"},
        {"cat \\x41 \\x123441 \\x4g", "A|A|\x04g"},
        {"cat \\u00e9 \\u41x", "\xC3\xA9|Ax"},
        {"cat \\101 \\1011 \\8", "A|A1|8"},
        {"cat a\\nb \\t \\\\ \\$x \\[ \\z", "a\nb|\t|\\|$x|[|z"},
        {"cat a\\\n   b", "a|b"},
        {"cat \"a\\\n  b\"", "a b"},
        {"cat {a\\\n   b}", "a b"},
        {"cat $ a$ \"$\"", "$|a$|$"},
        {"cat {} \"\" x", "||x"},
        {"cat a\\", "a\\"},
        {"cat a; cat b", "b"},
        {"# a comment\ncat x\n", "x"},
        {"", ""},
        {"  \n  ;  ", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(ZOL_OK, Eval(c.script));
        EXPECT_EQ(c.result, Result());
    }
}

TEST_F(EvalTest, ValuesOfSubstitutionsKeepTheirType)
{
    // A word that is one command substitution is that command's value.
    ASSERT_EQ(ZOL_OK, Eval("words [words a b] c"));
    Zol_Obj *list = Zol_GetObjResult(interp);
    Zol_Obj *first;
    ASSERT_EQ(ZOL_OK, Zol_ListObjIndex(interp, list, 0, &first));
    // The type is still that of a list, which shows that the inner result reached the outer
    // command without a detour through its string.
    EXPECT_EQ(&zolListType, first->type);
    EXPECT_EQ("{a b} c", Result());
}

TEST_F(EvalTest, BackslashAtTheEndOfAGivenLengthStaysInside)
{
    // The text goes on after the given length: the sequence is decoded from
    // the bytes inside it only.
    const char buffer[] = "cat \\x4142";
    // Seven bytes end right after "\x4", so the result is byte 4 even though more hex digits
    // follow in the buffer. Five bytes end after the backslash itself, which then stands for
    // itself.
    ASSERT_EQ(ZOL_OK, Zol_EvalScript(interp, buffer, 7, 0));
    EXPECT_EQ(std::string("\x04"), Result());
    ASSERT_EQ(ZOL_OK, Zol_EvalScript(interp, buffer, 5, 0));
    EXPECT_EQ("\\", Result());
}

TEST_F(EvalTest, VariablesAreSubstituted)
{
    // The names cover the awkward forms: a variable with a space in it, and an array whose element
    // names are "b c", "1" and the empty string.
    ASSERT_EQ(ZOL_OK, Eval("setvar x X; setvar i 1; setvar {x y} sp\n"
                           "setvar a {b c} E; setvar a 1 one; setvar a {} empty"));
    std::string longName(40, 'n');
    ASSERT_EQ(ZOL_OK, Eval("setvar " + longName + " long"));
    // An array index is substituted before the lookup: $a($i) becomes a(1) and gives "one". A
    // space inside the parentheses does not end the word. "::" belongs to a name but a single
    // colon ends it, so $x:y is "X" and ":y", and a byte outside ASCII ends it too.
    struct Case {
        const char *script;
        const char *result;
    } cases[] = {
        {"cat $x", "X"},
        {"cat ${x}", "X"},
        {"cat $x$x", "XX"},
        {"cat a$x.b", "aX.b"},
        {"cat \"$x y\"", "X y"},
        {"cat {$x}", "$x"},
        {"cat \\$x", "$x"},
        {"cat ${x y}", "sp"},
        {"cat $a(b\\ c) $a(b c)", "E|E"},
        {"cat $a([cat b] c)", "E"},
        {"cat $a($i) $a() $a([setvar i 1])", "one|empty|one"},
        {"cat $::x $x:y", "X|X:y"},
        {"cat $x\xC5\x81", "X\xC5\x81"},
        {"cat [cat $x]$x", "XX"},
        {"cat $nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", "long"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(ZOL_OK, Eval(c.script));
        EXPECT_EQ(c.result, Result());
    }
    // A word that is one variable is the variable's value itself.
    ASSERT_EQ(ZOL_OK, Eval("words $x"));
    Zol_Obj *element;
    ASSERT_EQ(ZOL_OK, Zol_ListObjIndex(interp, Zol_GetObjResult(interp), 0,
                                       &element));
    // Compares addresses: the word is the very object the variable holds, not an equal copy.
    EXPECT_EQ(Zol_GetVarValue(interp, "x", NULL, 0), element);
    // Appending to it leaves the variable as it was.
    EXPECT_EQ(ZOL_OK, Eval("cat $x!"));
    // Because the word starts out as the variable's own object, adding "!" has to happen on a
    // copy. Otherwise the variable would now read "X!".
    EXPECT_STREQ("X", Zol_GetVarString(interp, "x", 0));
}

TEST_F(EvalTest, UnreadableVariablesAreErrors)
{
    ASSERT_EQ(ZOL_OK, Eval("setvar x X; setvar a b B"));
    // The index is evaluated first, so the message for $nope([cat b] c) names "nope(b c)". A
    // command that fails inside an index gives its own message in place of a "can't read" one.
    struct Case {
        const char *script;
        const char *message;
    } cases[] = {
        {"cat $nope", "can't read \"nope\": no such variable"},
        {"cat $x(1)", "can't read \"x(1)\": variable isn't array"},
        {"cat $a(zz)", "can't read \"a(zz)\": no such element in array"},
        {"cat $a", "can't read \"a\": variable is array"},
        {"cat $nope([cat b] c)", "can't read \"nope(b c)\": no such variable"},
        {"cat $a([fail inner])", "inner"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(ZOL_ERROR, Eval(c.script));
        EXPECT_EQ(c.message, Result());
    }
    // This looks at the errorInfo of the last case in the table, so the [fail inner] case has to
    // stay at the end.
    EXPECT_EQ("inner\n    while executing\n\"fail inner\"\n"
              "    invoked from within\n\"cat $a([fail inner])\"",
              ErrorInfo());
}

TEST_F(EvalTest, ParseVarKeepsItsValueUntilTheNextCall)
{
    ASSERT_EQ(ZOL_OK, Eval("setvar x X; setvar a 1 one"));
    const char text[] = "$a(1) rest";
    const char *end = nullptr;
    const char *value = Zol_ParseVar(interp, text, &end);
    EXPECT_STREQ("one", value);
    // The end pointer is set just past the reference: "$a(1)" is five characters long.
    EXPECT_EQ(text + 5, end);
    EXPECT_EQ("", Result());
    // The text outlives the variable.
    ASSERT_EQ(ZOL_OK, Zol_UnsetVarByName(interp, "a", ZOL_LEAVE_ERR_MSG));
    // The variable is gone by now, so the text must be kept by the interpreter and not by the
    // variable. The following call to Zol_ParseVar may replace it, and the old pointer is not used
    // after that.
    EXPECT_STREQ("one", value);
    EXPECT_STREQ("X", Zol_ParseVar(interp, "$x", NULL));

    const char lone[] = "$ rest";
    // A dollar sign with no name after it is not an error. It stands for itself, and the end
    // pointer moves one character on.
    EXPECT_STREQ("$", Zol_ParseVar(interp, lone, &end));
    EXPECT_EQ(lone + 1, end);
    // Failures return a null pointer and leave the message in the result, both for a missing
    // variable and for a reference that does not parse.
    EXPECT_EQ(nullptr, Zol_ParseVar(interp, "$nope", &end));
    EXPECT_EQ("can't read \"nope\": no such variable", Result());
    EXPECT_EQ(nullptr, Zol_ParseVar(interp, "$a(", &end));
    EXPECT_EQ("missing )", Result());
}

TEST_F(EvalTest, ScriptResultAndTermOffset)
{
    std::string script = "cat a; cat b\ncat c";
    EXPECT_EQ(ZOL_OK, Eval(script));
    EXPECT_EQ("c", Result());
    // After a complete run the offset equals the length of the whole script, not the start of its
    // last command.
    EXPECT_EQ(static_cast<int>(script.size()), interp->termOffset);
    // Puts "a" in the result first, so that the empty result below shows that the script with
    // nothing but a comment cleared it.
    EXPECT_EQ(ZOL_OK, Eval("cat a"));
    // A script with no command leaves the result empty.
    EXPECT_EQ(ZOL_OK, Eval("# nothing"));
    EXPECT_EQ("", Result());

    // Zol_Eval leaves the result as text too; Zol_EvalStrings joins its
    // pieces first.
    EXPECT_EQ(ZOL_OK, Zol_Eval(interp, "cat x y"));
    EXPECT_STREQ("x|y", interp->result);
    // The pieces are joined with nothing between them, so the blanks belong to the arguments: "cat
    // ", "a" and " b" make "cat a b". The cast on the terminator matters, since a bare NULL may be
    // passed through variable arguments as an int.
    EXPECT_EQ(ZOL_OK, Zol_EvalStrings(interp, "cat ", "a", " b", (char *)NULL));
    EXPECT_STREQ("a|b", interp->result);
}

TEST_F(EvalTest, WordArraysBeyondTheInlineSize)
{
    std::string script = "cat";
    std::string expected;
    // Builds 46 words with the command name, and the text expected from them in step: "w0|w1|" and
    // so on up to "w44".
    for (int i = 0; i < 45; i++) {
        script += " w" + std::to_string(i);
        expected += (i > 0 ? "|w" : "w") + std::to_string(i);
    }
    EXPECT_EQ(ZOL_OK, Eval(script));
    EXPECT_EQ(expected, Result());
}

TEST_F(EvalTest, EveryDispatchedCommandIsCounted)
{
    int before = interp->cmdCount;
    EXPECT_EQ(ZOL_OK, Eval("cat [cat a]; cat b"));
    // The three are the substituted "cat a", the command around it and "cat b": a command inside
    // brackets counts like any other.
    EXPECT_EQ(before + 3, interp->cmdCount);
}

// ---------------------------------------------------------------------------
// Errors: errorInfo, errorLine and the parse errors.

TEST_F(EvalTest, FailingNestedCommandBuildsErrorInfo)
{
    // The failing command stands on the third line, after "cat x" and an empty line, and errorLine
    // has to count both. The innermost command is quoted with "while executing" and each one
    // around it with "invoked from within".
    EXPECT_EQ(ZOL_ERROR, Eval("cat x\n\ncat a [fail oops] b\ncat y"));
    EXPECT_EQ("oops", Result());
    EXPECT_EQ("oops\n    while executing\n\"fail oops\"\n"
              "    invoked from within\n\"cat a [fail oops] b\"",
              ErrorInfo());
    // The failing command set no code of its own, so errorCode gets the default.
    EXPECT_EQ("NONE", ErrorCode());
    EXPECT_EQ(3, interp->errorLine);

    // The terminating newline or semicolon is not quoted, also at the end
    // of the script.
    EXPECT_EQ(ZOL_ERROR, Eval("cat x\nfail boom\n"));
    EXPECT_EQ("boom\n    while executing\n\"fail boom\"", ErrorInfo());
    EXPECT_EQ(2, interp->errorLine);
    EXPECT_EQ(ZOL_ERROR, Eval("fail boom;cat y"));
    EXPECT_EQ("boom\n    while executing\n\"fail boom\"", ErrorInfo());
    EXPECT_EQ(1, interp->errorLine);
}

TEST_F(EvalTest, QuotedCommandsAreCutAt150Bytes)
{
    // "fail " has 5 bytes and 145 more make exactly 150, the longest command that is quoted whole.
    // One byte more and the quote is cut to the first 150 bytes and marked with "...". The message
    // before it is not shortened.
    std::string word150 = "fail " + std::string(145, 'x');
    ASSERT_EQ(150u, word150.size());
    EXPECT_EQ(ZOL_ERROR, Eval(word150));
    EXPECT_EQ(Result() + "\n    while executing\n\"" + word150 + "\"",
              ErrorInfo());

    std::string word151 = word150 + "y";
    EXPECT_EQ(ZOL_ERROR, Eval(word151 + "\n"));
    EXPECT_EQ(Result() + "\n    while executing\n\"" + word150 + "...\"",
              ErrorInfo());
}

TEST_F(EvalTest, ErrorLoggedByTheCommandGetsOuterLinesOnly)
{
    EXPECT_EQ(ZOL_ERROR, Eval("cat [logged]"));
    EXPECT_EQ("logged failure", Result());
    EXPECT_EQ("custom info\n    invoked from within\n\"cat [logged]\"",
              ErrorInfo());
    // The mark applies to one error. Left set, it would suppress the traceback line of the next
    // one.
    EXPECT_EQ(0, interp->flags & ZOL_ERR_ALREADY_LOGGED);

    // A value runs as bytecode, which adds one line for the innermost
    // command that failed in it; the command around it adds the next.
    EXPECT_EQ(ZOL_ERROR, Eval("evalvalue {cat [fail inner]}"));
    EXPECT_EQ("inner\n    while executing\n\"fail inner\"\n"
              "    invoked from within\n\"evalvalue {cat [fail inner]}\"",
              ErrorInfo());
}

TEST_F(EvalTest, ParseErrorsAreReportedAndQuoted)
{
    struct Case {
        const char *script;
        const char *message;
    } cases[] = {
        {"cat {a", "missing close-brace"},
        {"cat \"a", "missing \""},
        {"cat [cat a", "missing close-bracket"},
        {"cat {a}b", "extra characters after close-brace"},
        {"cat \"a\"b", "extra characters after close-quote"},
        {"cat $a(b", "missing )"},
        {"cat ${a", "missing close-brace for variable name"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        // The command in front moves the faulty one to the second line, which the check of
        // errorLine below depends on.
        EXPECT_EQ(ZOL_ERROR, Eval(std::string("cat ok\n") + c.script));
        EXPECT_EQ(c.message, Result());
        // Position 0 means that errorInfo begins with this text. The rest of the quote is left
        // open, because its length differs with the place where parsing stopped.
        EXPECT_EQ(0u, ErrorInfo().find(std::string(c.message) +
                                     "\n    while executing\n\"cat"));
        EXPECT_EQ(2, interp->errorLine);
    }
    // The quote stops before where the error was found.
    EXPECT_EQ(ZOL_ERROR, Eval("cat {a}b"));
    EXPECT_EQ("extra characters after close-brace\n    while executing\n"
              "\"cat {a\"",
              ErrorInfo());
    EXPECT_EQ(ZOL_ERROR, Eval("{a"));
    EXPECT_EQ("missing close-brace\n    while executing\n\"\"", ErrorInfo());
}

TEST_F(EvalTest, DeepBracketsAreAnErrorNotACrash)
{
    // The depth is far more than recursive parsing should follow, so the script has to be refused
    // with a message. The 900 levels below must still work, which puts the limit somewhere between
    // the two.
    int depth = 20000;
    std::string script = std::string(depth, '[') + "cat x" +
                         std::string(depth, ']');
    EXPECT_EQ(ZOL_ERROR, Eval(script));
    EXPECT_EQ("too many nested substitutions", Result());

    script = "cat x";
    for (int i = 0; i < 900; i++) {
        script = "cat [" + script + "]";
    }
    EXPECT_EQ(ZOL_OK, Eval(script));
    EXPECT_EQ("x", Result());
}

// ---------------------------------------------------------------------------
// Nested scripts ending at a close bracket.

TEST_F(EvalTest, NestedScriptEndsAtTheCloseBracket)
{
    // The flag makes the next evaluation stop at an unmatched "]". It is used up by that one call,
    // as the check that evalFlags is 0 shows, and so it is set again before each case.
    interp->evalFlags |= ZOL_BRACKET_TERM;
    EXPECT_EQ(ZOL_OK, Eval("cat a; cat b] rest"));
    EXPECT_EQ("b", Result());
    // "cat a; cat b" has 12 characters, so the offset is the position of the closing bracket
    // itself.
    EXPECT_EQ(12, interp->termOffset);
    EXPECT_EQ(0, interp->evalFlags);

    interp->evalFlags |= ZOL_BRACKET_TERM;
    EXPECT_EQ(ZOL_ERROR, Eval("cat a"));
    EXPECT_EQ("missing close-bracket", Result());
    // The text ran out without a bracket, and the offset stays on its last character: 4 in the
    // five characters of "cat a".
    EXPECT_EQ(4, interp->termOffset);

    // The last "]" closing an inner substitution does not close the text.
    interp->evalFlags |= ZOL_BRACKET_TERM;
    EXPECT_EQ(ZOL_ERROR, Eval("cat [cat w]"));
    EXPECT_EQ("missing close-bracket", Result());

    // A failed command: the rest of the bracketed text is skipped.
    interp->evalFlags |= ZOL_BRACKET_TERM;
    EXPECT_EQ(ZOL_ERROR, Eval("fail x; cat y] tail"));
    EXPECT_EQ("x", Result());
    // The offset is again that of the "]", behind the 13 characters of "fail x; cat y". The caller
    // can thus go on after the bracket although the script failed.
    EXPECT_EQ(13, interp->termOffset);

    // ... and when a skipped command does not parse, the offset is just
    // before it.
    interp->evalFlags |= ZOL_BRACKET_TERM;
    EXPECT_EQ(ZOL_ERROR, Eval("fail x; cat {y] tail"));
    // Position 7 is the blank after the semicolon, directly before the "cat" that has an unclosed
    // brace.
    EXPECT_EQ(7, interp->termOffset);
    interp->evalFlags |= ZOL_BRACKET_TERM;
    EXPECT_EQ(ZOL_ERROR, Eval("fail x; cat a; cat {y] tail"));
    // Here the first skipped command parses and the second does not. The offset does not move up
    // to the second but stays at 7, before the first skipped command.
    EXPECT_EQ(7, interp->termOffset);

    // Without the flag a "]" is an ordinary character.
    EXPECT_EQ(ZOL_OK, Eval("cat a]"));
    EXPECT_EQ("a]", Result());
}

// ---------------------------------------------------------------------------
// The unknown fallback and the nesting limit.

TEST_F(EvalTest, UnknownCommandsWithoutUnknown)
{
    EXPECT_EQ(ZOL_ERROR, Eval("nosuch a b"));
    EXPECT_EQ("invalid command name \"nosuch\"", Result());
    EXPECT_EQ("invalid command name \"nosuch\"\n    while executing\n"
              "\"nosuch a b\"",
              ErrorInfo());
}

TEST_F(EvalTest, UnknownReceivesTheWordsOneLevelDeeper)
{
    // The fallback receives its own name followed by the words of the failed command after
    // substitution, so {b c} arrives as "b c".
    Zol_CreateObjCommand(interp, "::unknown", UnknownCmd, NULL, NULL);
    EXPECT_EQ(ZOL_OK, Eval("nosuch a {b c}"));
    EXPECT_EQ("from unknown", Result());
    EXPECT_EQ((std::vector<std::string>{"::unknown", "nosuch", "a", "b c"}),
              unknownWords);
    // Runs a plain command from the same depth to get a level to compare with. The fallback should
    // have run exactly one level below it.
    EXPECT_EQ(ZOL_OK, Eval("level"));
    ASSERT_EQ(1u, levels.size());
    EXPECT_EQ(levels[0] + 1, unknownLevel);
}

TEST_F(EvalTest, EndlessRecursionThroughUnknownStopsAtTheLimit)
{
    // "again" is no command either, so each call of the fallback leads to another one, and nothing
    // but the nesting limit can end it.
    Zol_CreateObjCommand(interp, "::unknown", UnknownCmd,
                         const_cast<char *>("again"), NULL);
    EXPECT_EQ(ZOL_ERROR, Eval("nosuch"));
    EXPECT_EQ("too many nested calls to Zol_Eval (infinite loop?)", Result());
    EXPECT_EQ(1000, deepest);
    // Each refused or failed level has to take its count back. Anything left over would bring
    // later evaluations closer to the limit.
    EXPECT_EQ(0, interp->nestingLevel);
    // The limit message sets no errorCode of its own.
    EXPECT_EQ("NONE", ErrorCode());
}

TEST_F(EvalTest, NestingLimitCanBeChanged)
{
    Zol_CreateObjCommand(interp, "recurse", RecurseCmd,
                         const_cast<char *>("recurse"), NULL);
    EXPECT_EQ(ZOL_ERROR, Eval("recurse"));
    EXPECT_EQ("too many nested calls to Zol_Eval (infinite loop?)", Result());
    EXPECT_EQ(1000, deepest);

    // The call returns the limit that was in force before it: 1000 by default, then 50. Zero and
    // negative numbers do not change the limit, which the third call confirms by still returning
    // 50.
    EXPECT_EQ(1000, Zol_SetNestingLimit(interp, 50));
    EXPECT_EQ(50, Zol_SetNestingLimit(interp, 0));
    EXPECT_EQ(50, Zol_SetNestingLimit(interp, -3));
    // RecurseCmd only ever raises this number, so without the reset it would stay at 1000 from the
    // first run.
    deepest = 0;
    EXPECT_EQ(ZOL_ERROR, Eval("recurse"));
    EXPECT_EQ(50, deepest);
    // The traceback has one line per level.
    size_t lines = 0;
    std::string info = ErrorInfo();
    // Counts the matches by starting each search one character after the last one found.
    for (size_t at = info.find("invoked from within"); at != std::string::npos;
         at = info.find("invoked from within", at + 1)) {
        lines++;
    }
    EXPECT_EQ(50u, lines);
}

TEST_F(EvalTest, StackGuardStopsRecursionBeyondAnyLimit)
{
    // With no practical nesting limit, and with command substitutions
    // (which do not count as levels) at every level, the recursion still
    // ends with the nesting error before the stack runs out.
    Zol_SetNestingLimit(interp, 1 << 30);
    // Each round of the recursion goes through 50 nested substitutions, so it uses much more stack
    // than the nesting level shows. The depth reached depends on the stack, so no number is
    // checked.
    std::string script = std::string(50, '[') + "recurse" +
                         std::string(50, ']');
    // The command keeps a pointer into the string's own buffer, so script must not be changed or
    // destroyed while the command can still run.
    Zol_CreateObjCommand(interp, "recurse", RecurseCmd,
                         const_cast<char *>(script.c_str()), NULL);
    EXPECT_EQ(ZOL_ERROR, Eval("recurse"));
    EXPECT_EQ("too many nested calls to Zol_Eval (infinite loop?)", Result());
    EXPECT_EQ(0, interp->nestingLevel);
}

// ---------------------------------------------------------------------------
// Deleted interpreters and commands that go away.

TEST_F(EvalTest, DeletedInterpreterRefusesFurtherCommands)
{
    Zol_CreateObjCommand(interp, "deleteme", DeleteInterpCmd, NULL, NULL);
    // Holds on to the interpreter's memory, so that its result and errorCode can be read after the
    // deletion. The matching Zol_Release gives it up, and from then on the pointer must not be
    // used.
    Zol_Retain(interp);
    EXPECT_EQ(ZOL_ERROR, Eval("deleteme; cat x"));
    EXPECT_EQ("attempt to call eval in deleted interpreter", Result());
    EXPECT_EQ("CORE IDELETE {attempt to call eval in deleted interpreter}",
              ErrorCode());
    // A deleted interpreter refuses the value road as well, not just the rest of the script that
    // was running.
    EXPECT_EQ(ZOL_ERROR, Zol_EvalObjWithFlags(interp, Zol_NewStringObj("cat y",
                                                                       -1),
                                              0));
    EXPECT_EQ("attempt to call eval in deleted interpreter", Result());
    Zol_Release(interp);

    // With nobody else holding it, the interpreter goes when the outermost
    // evaluation returns, and not before.
    for (int (*evaluate)(Zol_Interp *, const char *) :
         {Zol_Eval, Zol_GlobalEval}) {
        interp = Zol_CreateInterp();
        Zol_CreateObjCommand(interp, "deleteme", DeleteInterpCmd, NULL, NULL);
        Zol_CreateObjCommand(interp, "evalvalue", EvalValueCmd, NULL, NULL);
        // The deletion happens two evaluations down, with "cat x" still to come. The inner
        // evaluations must not free the interpreter while the outer ones use it, and "cat x" has
        // to be refused.
        EXPECT_EQ(ZOL_ERROR,
                  evaluate(interp, "evalvalue {evalvalue deleteme; cat x}"));
    }
    interp = Zol_CreateInterp();
    Zol_CreateObjCommand(interp, "deleteme", DeleteInterpCmd, NULL, NULL);
    // Succeeds because nothing follows the deletion that could be refused. The interpreter is gone
    // after this call, so the pointer is cleared for TearDown.
    EXPECT_EQ(ZOL_OK, Zol_RecordAndEval(interp, "deleteme", 0));
    interp = nullptr;
}

TEST_F(EvalTest, CommandDeletingItselfWhileRunning)
{
    Zol_CreateObjCommand(interp, "selfdelete", DeleteSelfCmd, NULL, NULL);
    // The last word is read after the deletion, which shows that the arguments do not belong to
    // the command. The second call finds no command of that name.
    EXPECT_EQ(ZOL_OK, Eval("selfdelete last"));
    EXPECT_EQ("last", Result());
    EXPECT_EQ(ZOL_ERROR, Eval("selfdelete again"));
    EXPECT_EQ("invalid command name \"selfdelete\"", Result());
}

// ---------------------------------------------------------------------------
// The value road.

TEST_F(EvalTest, PureListRunsAsOneCommand)
{
    // Parsed as a script, these words would break at the semicolon and the newline and run [fail
    // x]. As elements of a list without a string they are passed on as they are.
    Zol_Obj *words[] = {Zol_NewStringObj("cat", -1),
                        Zol_NewStringObj("a;b", -1),
                        Zol_NewStringObj("c\nd [fail x]", -1)};
    // The test keeps its own references, because each list is freed by EvalValue and would
    // otherwise take the words with it before the next list is built.
    for (Zol_Obj *word : words) {
        Zol_IncrRefCount(word);
    }
    for (int flags : {0, ZOL_EVAL_DIRECT}) {
        Zol_Obj *list = Zol_NewListObj(3, words);
        EXPECT_EQ(ZOL_OK, EvalValue(list, flags));
        EXPECT_EQ("a;b|c\nd [fail x]", Result());
    }
    // A list with a string is parsed, to the same command.
    Zol_Obj *list = Zol_NewListObj(3, words);
    // Asking for the string gives the list one, so it no longer qualifies for being run without
    // parsing.
    Zol_GetObjString(list);
    EXPECT_EQ(ZOL_OK, EvalValue(list, ZOL_EVAL_DIRECT));
    EXPECT_EQ("a;b|c\nd [fail x]", Result());
    for (Zol_Obj *word : words) {
        Zol_DecrRefCount(word);
    }
    // Any other value too.
    EXPECT_EQ(ZOL_OK, EvalValue(Zol_NewStringObj("cat a; cat b", -1)));
    EXPECT_EQ("b", Result());
}

// The list that the shimmer command receives as its client data is turned
// into a string value while it runs.
Zol_Obj *shimmered = nullptr;
int ShimmerCmd(Zol_ClientData, Zol_Interp *interp, int objc,
               Zol_Obj *const objv[])
{
    // Counting the characters gives the value another internal form in place of the list. If the
    // caller were reading the words out of that list, objv would now point to released objects,
    // and the next statement reads one of them.
    Zol_GetObjCharCount(shimmered);
    EXPECT_NE(&zolListType, shimmered->type);
    Zol_SetObjResult(interp, Zol_NewStringObj(Zol_GetObjString(objv[objc - 1]),
                                              -1));
    return ZOL_OK;
}

TEST_F(EvalTest, PureListWordsSurviveAChangeOfTheListItself)
{
    Zol_CreateObjCommand(interp, "shimmer", ShimmerCmd, NULL, NULL);
    // No extra references are taken here, unlike in the test above. The list is the sole holder of
    // its words, so they survive the change only if the evaluation holds them itself.
    Zol_Obj *words[] = {Zol_NewStringObj("shimmer", -1),
                        Zol_NewStringObj("word", -1)};
    shimmered = Zol_NewListObj(2, words);
    EXPECT_EQ(ZOL_OK, EvalValue(shimmered, ZOL_EVAL_DIRECT));
    EXPECT_EQ("word", Result());
    // EvalValue dropped the last reference, so the global must not keep pointing at the freed
    // list.
    shimmered = nullptr;
}

TEST_F(EvalTest, ExceptionalCodesAtTopLevel)
{
    // Codes 3 and 4 are break and continue and have messages of their own. Other numbers unknown
    // to the evaluator, negative ones included, are reported with their value.
    struct Case {
        const char *script;
        const char *message;
    } cases[] = {
        {"code 3", "invoked \"break\" outside of a loop"},
        {"code 4", "invoked \"continue\" outside of a loop"},
        {"code 7 x", "command returned bad code: 7"},
        {"code -1 x", "command returned bad code: -1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(ZOL_ERROR, EvalValue(Zol_NewStringObj(c.script, -1)));
        EXPECT_EQ(c.message, Result());
    }
    // A return with no code asked for becomes a normal completion.
    EXPECT_EQ(ZOL_OK, EvalValue(Zol_NewStringObj("code 2 r", -1)));
    EXPECT_EQ("r", Result());

    // Allowed exceptions pass once.
    Zol_AllowExceptions(interp);
    // The permission covers a single evaluation: evalFlags is 0 afterwards, and the same script is
    // an error again on the next try.
    EXPECT_EQ(ZOL_BREAK, EvalValue(Zol_NewStringObj("code 3", -1)));
    EXPECT_EQ(0, interp->evalFlags);
    EXPECT_EQ(ZOL_ERROR, EvalValue(Zol_NewStringObj("code 3", -1)));

    // Inside a command the codes pass unchanged.
    EXPECT_EQ(7, Eval("evalvalue {code 7 x}"));
    EXPECT_EQ("x", Result());
    // The direct road does not turn codes into errors either.
    EXPECT_EQ(ZOL_BREAK,
              EvalValue(Zol_NewStringObj("code 3", -1), ZOL_EVAL_DIRECT));
}

TEST_F(EvalTest, GlobalEvaluationHasNoVariableFrame)
{
    // Starts with an address that is neither null nor the real frame, so neither comparison can
    // succeed unless the command has written to it.
    CallFrame *seen = reinterpret_cast<CallFrame *>(1);
    auto frameCmd = [](Zol_ClientData clientData, Zol_Interp *interp, int,
                       Zol_Obj *const[]) {
        *static_cast<CallFrame **>(clientData) = interp->varFrame;
        return ZOL_OK;
    };
    Zol_CreateObjCommand(interp, "frame", frameCmd, &seen, NULL);
    CallFrame frame;
    // The frame lives on this function's stack, so it has to be popped before the test returns.
    ZolPushCallFrame(interp, &frame, NULL, 1);

    EXPECT_EQ(ZOL_OK, Eval("frame"));
    EXPECT_EQ(&frame, seen);
    EXPECT_EQ(ZOL_OK, Eval("frame", ZOL_EVAL_GLOBAL));
    EXPECT_EQ(nullptr, seen);
    // The global evaluation must put the caller's frame back when it has finished.
    EXPECT_EQ(&frame, interp->varFrame);

    // Before each further call the pointer is set to something other than null. A null afterwards
    // then proves that the command ran again and saw no frame.
    seen = &frame;
    EXPECT_EQ(ZOL_OK, Zol_GlobalEval(interp, "frame"));
    EXPECT_EQ(nullptr, seen);
    seen = &frame;
    EXPECT_EQ(ZOL_OK, Zol_GlobalEvalObj(interp, Zol_NewStringObj("frame", -1)));
    EXPECT_EQ(nullptr, seen);
    Zol_Obj *word = Zol_NewStringObj("frame", -1);
    seen = &frame;
    EXPECT_EQ(ZOL_OK, Zol_EvalWords(interp, 1, &word, ZOL_EVAL_GLOBAL));
    EXPECT_EQ(nullptr, seen);
    EXPECT_EQ(&frame, interp->varFrame);
    Zol_IncrRefCount(word);
    Zol_DecrRefCount(word);

    ZolPopCallFrame(interp);
}

TEST_F(EvalTest, EvalWordsQuotesTheFailedCommandAsAList)
{
    Zol_Obj *words[] = {Zol_NewStringObj("fail", -1),
                        Zol_NewStringObj("a b", -1)};
    for (Zol_Obj *word : words) {
        Zol_IncrRefCount(word);
    }
    // There is no script text to quote here, so the line is built from the words as a list, and "a
    // b" gets braces.
    EXPECT_EQ(ZOL_ERROR, Zol_EvalWords(interp, 2, words, 0));
    EXPECT_EQ("a b\n    while executing\n\"fail {a b}\"", ErrorInfo());
    for (Zol_Obj *word : words) {
        Zol_DecrRefCount(word);
    }
}

// ---------------------------------------------------------------------------
// Execution traces.

struct TraceRecord {
    // texts and levels grow together, so the same index in both belongs to one traced command.
    std::vector<std::string> texts;
    std::vector<int> levels;
    // Returned from each trace call. ZOL_OK lets the command go on, and any other code stops it.
    int stopWith = ZOL_OK;
    int deleted = 0;
    // Both tokens are filled in after the traces are created, as they are not known before. self
    // is used only when alsoDelete is set too.
    Zol_Trace self = nullptr;
    Zol_Trace alsoDelete = nullptr;
};

int RecordTrace(Zol_ClientData clientData, Zol_Interp *interp, int level,
                const char *command, Zol_Command, int, Zol_Obj *const[])
{
    // The client data must point to a TraceRecord that is still alive. A test that registers this
    // function with NULL must not evaluate a command while the trace exists.
    TraceRecord *record = static_cast<TraceRecord *>(clientData);
    record->texts.push_back(command);
    record->levels.push_back(level);
    // Deletes another trace and then its own while the evaluator is still going through the
    // traces. The record belongs to the test, so it can still be read for the return below.
    if (record->alsoDelete != nullptr) {
        Zol_DeleteTrace(interp, record->alsoDelete);
        Zol_DeleteTrace(interp, record->self);
    }
    return record->stopWith;
}

void CountTraceDeletion(Zol_ClientData clientData)
{
    static_cast<TraceRecord *>(clientData)->deleted++;
}

TEST_F(EvalTest, TracesSeeCommandsUpToTheirLevel)
{
    TraceRecord record;
    // With a limit of 1 the trace sees commands at the outermost level. "cat d" runs one level
    // further down and is missing from the list. "cat b" comes before the command that contains
    // it, since the words are substituted before the outer command is traced and called.
    Zol_Trace trace = Zol_CreateObjTrace(interp, 1, 0, RecordTrace, &record,
                                         CountTraceDeletion);
    EXPECT_EQ(ZOL_OK, Eval("cat a [cat b]\n  cat c;evalvalue {cat d}"));
    // Substitutions run at the level of their command; the command that
    // evaluates a value runs its commands one level down.
    EXPECT_EQ((std::vector<std::string>{"cat b", "cat a [cat b]", "cat c",
                                        "evalvalue {cat d}"}),
              record.texts);
    EXPECT_EQ((std::vector<int>{1, 1, 1, 1}), record.levels);

    Zol_DeleteTrace(interp, trace);
    // Deleting a trace calls its deletion callback exactly once.
    EXPECT_EQ(1, record.deleted);
    record.texts.clear();
    EXPECT_EQ(ZOL_OK, Eval("cat a"));
    EXPECT_TRUE(record.texts.empty());
}

TEST_F(EvalTest, TraceGetsExactlyTheCommandFromAGivenLength)
{
    TraceRecord record;
    // No deletion callback is given: the record is a local of this test and is gone when TearDown
    // deletes the interpreter with the trace.
    Zol_CreateObjTrace(interp, 10, 0, RecordTrace, &record, NULL);
    const char buffer[] = "cat a;cat b; and the rest";
    // Eleven bytes cover "cat a;cat b". The trace must get "cat b" alone, although the buffer goes
    // on without a NUL at that point.
    EXPECT_EQ(ZOL_OK, Zol_EvalScript(interp, buffer, 11, 0));
    EXPECT_EQ((std::vector<std::string>{"cat a", "cat b"}), record.texts);

    // Words evaluated without a script are quoted as a list.
    record.texts.clear();
    Zol_Obj *words[] = {Zol_NewStringObj("cat", -1),
                        Zol_NewStringObj("x y", -1)};
    Zol_Obj *list = Zol_NewListObj(2, words);
    EXPECT_EQ(ZOL_OK, EvalValue(list, ZOL_EVAL_DIRECT));
    EXPECT_EQ((std::vector<std::string>{"cat {x y}"}), record.texts);
}

TEST_F(EvalTest, NonzeroTraceCodeStopsTheCommand)
{
    TraceRecord record;
    record.stopWith = ZOL_ERROR;
    Zol_CreateObjTrace(interp, 10, 0, RecordTrace, &record, NULL);
    int before = interp->cmdCount;
    EXPECT_EQ(ZOL_ERROR, Eval("level"));
    EXPECT_TRUE(levels.empty());
    // The stopped command still counts as dispatched, although its function was not called.
    EXPECT_EQ(before + 1, interp->cmdCount);
}

TEST_F(EvalTest, TraceMayDeleteItselfAndTheNextOne)
{
    TraceRecord last;
    TraceRecord second;
    TraceRecord first;
    // Traces are called newest first, so they are created in reverse: last, second, first. When
    // first runs, it removes second, which is next in line, and itself. The evaluator then has to
    // find its way to last without touching either of them.
    Zol_CreateObjTrace(interp, 10, 0, RecordTrace, &last, CountTraceDeletion);
    second.self = Zol_CreateObjTrace(interp, 10, 0, RecordTrace, &second,
                                     CountTraceDeletion);
    first.self = Zol_CreateObjTrace(interp, 10, 0, RecordTrace, &first,
                                    CountTraceDeletion);
    first.alsoDelete = second.self;
    EXPECT_EQ(ZOL_OK, Eval("cat x"));
    EXPECT_EQ(1u, first.texts.size());
    EXPECT_TRUE(second.texts.empty());
    EXPECT_EQ(1u, last.texts.size());
    EXPECT_EQ(1, first.deleted);
    EXPECT_EQ(1, second.deleted);
    // The trace left is deleted with the interpreter.
    Zol_DeleteInterp(interp);
    // The interpreter was deleted inside the test because its deletion callback writes to last, a
    // local variable. Clearing the pointer keeps TearDown from deleting it again.
    interp = nullptr;
    EXPECT_EQ(1, last.deleted);
}

TEST_F(EvalTest, TracesBlockInlineCompilationUnlessTheyAllowIt)
{
    // The epoch moves only when the number of blocking traces leaves or returns to zero. The
    // allowing trace changes nothing, the first blocking one adds 1, the second adds none, and
    // removing the last blocking one adds 1 again. The traces have no record behind them, so no
    // command is evaluated here.
    int epoch = interp->compileEpoch;
    Zol_Trace allowing = Zol_CreateObjTrace(
        interp, 1, ZOL_ALLOW_INLINE_COMPILATION, RecordTrace, NULL, NULL);
    EXPECT_EQ(epoch, interp->compileEpoch);
    EXPECT_EQ(0, interp->flags & ZOL_DONT_COMPILE_CMDS_INLINE);

    Zol_Trace one = Zol_CreateObjTrace(interp, 1, 0, RecordTrace, NULL, NULL);
    EXPECT_EQ(epoch + 1, interp->compileEpoch);
    EXPECT_NE(0, interp->flags & ZOL_DONT_COMPILE_CMDS_INLINE);
    Zol_Trace two = Zol_CreateObjTrace(interp, 1, 0, RecordTrace, NULL, NULL);
    EXPECT_EQ(epoch + 1, interp->compileEpoch);
    EXPECT_EQ(2, interp->inlineBlockingTraces);

    Zol_DeleteTrace(interp, one);
    EXPECT_NE(0, interp->flags & ZOL_DONT_COMPILE_CMDS_INLINE);
    Zol_DeleteTrace(interp, two);
    EXPECT_EQ(0, interp->flags & ZOL_DONT_COMPILE_CMDS_INLINE);
    EXPECT_EQ(epoch + 2, interp->compileEpoch);
    Zol_DeleteTrace(interp, allowing);
    EXPECT_EQ(epoch + 2, interp->compileEpoch);
    EXPECT_EQ(0, interp->inlineBlockingTraces);
}

std::vector<std::string> stringTraceArgs;
// Remembers the procedure passed to the trace, for comparison with what Zol_GetCommandInfo
// reports.
Zol_CmdProc *stringTraceProc = nullptr;
void StringTrace(Zol_ClientData, Zol_Interp *, int, const char *command,
                 Zol_CmdProc *proc, Zol_ClientData, int argc,
                 const char *argv[])
{
    // The words come first and the full command text last, so a single comparison covers both. The
    // array has to end with a null pointer after argc entries.
    stringTraceArgs.assign(argv, argv + argc);
    stringTraceArgs.push_back(command);
    EXPECT_EQ(nullptr, argv[argc]);
    stringTraceProc = proc;
}

TEST_F(EvalTest, StringTraceGetsStringsAndNeverStops)
{
    Zol_Trace trace = Zol_CreateTrace(interp, 5, StringTrace, NULL);
    EXPECT_EQ(ZOL_OK, Eval("cat a {b c}"));
    // The callback returns nothing, so it has no means of stopping the command, which has run as
    // usual.
    EXPECT_EQ("a|b c", Result());
    EXPECT_EQ((std::vector<std::string>{"cat", "a", "b c", "cat a {b c}"}),
              stringTraceArgs);
    Zol_CmdInfo info;
    ASSERT_EQ(1, Zol_GetCommandInfo(interp, "cat", &info));
    // "cat" was registered with a function that takes values, yet a string trace gets a string
    // procedure, the same one that the command's information gives.
    EXPECT_EQ(info.proc, stringTraceProc);
    Zol_DeleteTrace(interp, trace);
}

TEST_F(EvalTest, CommandDeletedByATraceIsNotCalled)
{
    auto deleting = [](Zol_ClientData, Zol_Interp *interp, int, const char *,
                       Zol_Command cmd, int, Zol_Obj *const[]) {
        // Deletes the command after it was looked up but before it is called. The evaluator has to
        // notice this after the traces have run and treat the name as unknown.
        Zol_DeleteCommandFromToken(interp, cmd);
        return ZOL_OK;
    };
    Zol_CreateObjTrace(interp, 5, 0, deleting, NULL, NULL);
    EXPECT_EQ(ZOL_ERROR, Eval("level"));
    EXPECT_EQ("invalid command name \"level\"", Result());
    EXPECT_TRUE(levels.empty());
}

// ---------------------------------------------------------------------------
// Asynchronous handlers run after a command and may change its code.

int asyncSeenCode = -1;
int AsyncProc(Zol_ClientData, Zol_Interp *, int code)
{
    // The variable starts at -1, which no command here returns, so a later ZOL_OK shows that the
    // handler ran after the command and saw its code.
    asyncSeenCode = code;
    // The handler's return value takes the place of the command's code, so the script ends with
    // ZOL_CONTINUE.
    return ZOL_CONTINUE;
}

TEST_F(EvalTest, AsyncHandlersRunAfterTheCommand)
{
    Zol_AsyncHandler handler = Zol_CreateAsyncHandler(AsyncProc, NULL);
    auto marking = [](Zol_ClientData clientData, Zol_Interp *, int,
                      Zol_Obj *const[]) {
        Zol_MarkAsyncHandler(static_cast<Zol_AsyncHandler>(clientData));
        return ZOL_OK;
    };
    Zol_CreateObjCommand(interp, "mark", marking, handler, NULL);
    EXPECT_EQ(ZOL_CONTINUE, Eval("mark"));
    EXPECT_EQ(ZOL_OK, asyncSeenCode);
    // The "mark" command still has the handler as its client data, so it must not be called after
    // this point.
    Zol_DeleteAsyncHandler(handler);
}

// ---------------------------------------------------------------------------
// Invocation from words.

class InvokeTest : public EvalTest {
protected:
    int Invoke(const std::vector<std::string> &words, int flags)
    {
        // The pointers lead into the strings of words, which therefore have to outlive the call.
        // No null pointer is added at the end, so argc alone marks where the vector stops.
        std::vector<const char *> argv;
        for (const std::string &word : words) {
            argv.push_back(word.c_str());
        }
        return ZolInvokeStrings(interp, static_cast<int>(argv.size()),
                                argv.data(), flags);
    }
};

TEST_F(InvokeTest, InvokesGlobalAndHiddenCommands)
{
    EXPECT_EQ(ZOL_OK, Invoke({"cat", "a", "b"}, 0));
    EXPECT_STREQ("a|b", interp->result);
    EXPECT_EQ(ZOL_ERROR, Invoke({}, 0));
    EXPECT_EQ("illegal argument vector", Result());

    // Hiding takes the command out of the normal lookup: the plain name is now unknown, and
    // ZOL_INVOKE_HIDDEN is needed to reach it. That flag searches the hidden commands alone and
    // has its own message for a name that is not there.
    ASSERT_EQ(ZOL_OK, Zol_HideCommand(interp, "cat", "cat"));
    EXPECT_EQ(ZOL_ERROR, Invoke({"cat", "a"}, ZOL_INVOKE_NO_UNKNOWN));
    EXPECT_EQ("invalid command name \"cat\"", Result());
    EXPECT_EQ(ZOL_OK, Invoke({"cat", "a"}, ZOL_INVOKE_HIDDEN));
    EXPECT_EQ("a", Result());
    EXPECT_EQ(ZOL_ERROR, Invoke({"nothidden"}, ZOL_INVOKE_HIDDEN));
    EXPECT_EQ("invalid hidden command name \"nothidden\"", Result());
}

TEST_F(InvokeTest, FallsBackToUnknownUnlessAsked)
{
    Zol_CreateObjCommand(interp, "unknown", UnknownCmd, NULL, NULL);
    EXPECT_EQ(ZOL_OK, Invoke({"nosuch", "x"}, 0));
    // The first word is "unknown" without the "::" that a script evaluation puts in front of it.
    EXPECT_EQ((std::vector<std::string>{"unknown", "nosuch", "x"}),
              unknownWords);
    EXPECT_EQ(ZOL_ERROR, Invoke({"nosuch", "x"}, ZOL_INVOKE_NO_UNKNOWN));
    EXPECT_EQ("invalid command name \"nosuch\"", Result());
}

TEST_F(InvokeTest, TracebackLineIsCutAt100Bytes)
{
    EXPECT_EQ(ZOL_ERROR, Invoke({"fail", "m", "x"}, 0));
    EXPECT_EQ("m\n    while invoking\n\"fail m x\"", ErrorInfo());

    // The limit covers the heading and the words together. The heading takes 21 bytes, so 79 are
    // left for "fail m " and the first 72 of the 120 "w". The message in front does not count.
    std::string heading = "\n    while invoking\n\"";
    std::string words = "fail m " + std::string(120, 'w');
    EXPECT_EQ(ZOL_ERROR, Invoke({"fail", "m", std::string(120, 'w')}, 0));
    EXPECT_EQ("m" + (heading + words).substr(0, 100) + "...\"", ErrorInfo());

    // Sets a known text first, so that the check shows that the flag kept errorInfo from being
    // written at all.
    Zol_SetVarString(interp, "errorInfo", "untouched", ZOL_GLOBAL_ONLY);
    EXPECT_EQ(ZOL_ERROR, Invoke({"fail", "m"}, ZOL_INVOKE_NO_TRACEBACK));
    EXPECT_EQ("untouched", ErrorInfo());

    // A command that logged its error itself gets no line.
    Zol_Obj *word = Zol_NewStringObj("logged", -1);
    Zol_IncrRefCount(word);
    EXPECT_EQ(ZOL_ERROR, ZolInvokeWords(interp, 1, &word, 0));
    EXPECT_EQ("custom info", ErrorInfo());
    EXPECT_EQ(0, interp->flags & ZOL_ERR_ALREADY_LOGGED);
    Zol_DecrRefCount(word);
}

// ---------------------------------------------------------------------------
// Record and evaluate.

TEST_F(EvalTest, RecordAndEvalWithoutHistory)
{
    EXPECT_EQ(ZOL_OK, Zol_RecordAndEval(interp, "cat a b", 0));
    EXPECT_STREQ("a|b", interp->result);
    // The command is not run, so levels stays empty, and the earlier "a|b" is cleared from the
    // result.
    EXPECT_EQ(ZOL_OK, Zol_RecordAndEval(interp, "level", ZOL_NO_EVAL));
    EXPECT_TRUE(levels.empty());
    EXPECT_EQ("", Result());
    EXPECT_EQ(ZOL_OK, Zol_RecordAndEval(interp, "", 0));
    EXPECT_EQ(ZOL_ERROR, Zol_RecordAndEval(interp, "fail bad", 0));
    EXPECT_STREQ("bad", interp->result);
}

TEST_F(EvalTest, RecordAndEvalHandsTheCommandToHistory)
{
    std::vector<std::string> history;
    auto historyCmd = [](Zol_ClientData clientData, Zol_Interp *interp,
                         int objc, Zol_Obj *const objv[]) {
        auto *seen = static_cast<std::vector<std::string> *>(clientData);
        for (int i = 0; i < objc; i++) {
            seen->push_back(Zol_GetObjString(objv[i]));
        }
        // Adds the kind of frame after the words, so one comparison checks both what was recorded
        // and where it ran.
        seen->push_back(interp->varFrame == NULL ? "global" : "local");
        return ZOL_OK;
    };
    Zol_CreateObjCommand(interp, "history", historyCmd, &history, NULL);
    CallFrame frame;
    // Puts a local frame in place, since otherwise "global" would be seen in any case and prove
    // nothing.
    ZolPushCallFrame(interp, &frame, NULL, 1);
    EXPECT_EQ(ZOL_OK, Zol_RecordAndEvalObj(
                          interp, Zol_NewStringObj("cat x y", -1), 0));
    ZolPopCallFrame(interp);
    // The result is that of the recorded command and not that of "history".
    EXPECT_EQ("x|y", Result());
    // The history list runs at the global level.
    EXPECT_EQ((std::vector<std::string>{"history", "add", "cat x y", "global"}),
              history);
}

// ---------------------------------------------------------------------------
// Word evaluation entry points.

TEST_F(EvalTest, EvalTokensGivesAHeldValue)
{
    const char text[] = "a[cat b c]\\x41";
    Zol_Parse parse;
    ASSERT_EQ(ZOL_OK, Zol_ParseCommand(interp, text, -1, 0, &parse));
    // The text parses as a command of one word. Token 0 is the word itself, and its parts follow
    // from token 1: the "a", the bracketed command and the escape. componentCount says how many
    // there are.
    Zol_Obj *value = Zol_EvalTokens(interp, parse.tokens + 1,
                                    parse.tokens[0].componentCount);
    Zol_FreeParse(&parse);
    ASSERT_NE(nullptr, value);
    EXPECT_STREQ("ab|cA", Zol_GetObjString(value));
    // The one reference belongs to the caller, who has to drop it. The value does not depend on
    // the parse, which has already been freed.
    EXPECT_EQ(1, value->refCount);
    EXPECT_EQ("", Result());
    Zol_DecrRefCount(value);

    // The token is left uninitialized on purpose: with a count of 0 it must not be read.
    Zol_Token none;
    EXPECT_EQ(ZOL_ERROR, Zol_EvalTokensStandard(interp, &none, 0));
    EXPECT_EQ("", Result());
}

// ---------------------------------------------------------------------------
// Moving a result and its error information between interpreters.

TEST_F(EvalTest, TransferMovesResultAndErrorInformation)
{
    Zol_Interp *source = Zol_CreateInterp();
    Zol_CreateObjCommand(source, "fail", FailCmd, NULL, NULL);
    // Gives the target a code of its own, so that the "NONE" found later must have come from the
    // source.
    Zol_SetErrorCode(interp, "OLD", (char *)NULL);
    ASSERT_EQ(ZOL_ERROR, Zol_Eval(source, "fail oops"));
    // A pending return code belongs to the error information and has to move along with it.
    source->returnCode = 3;
    ZolTransferResult(source, ZOL_ERROR, interp);
    EXPECT_EQ("oops", Result());
    EXPECT_EQ("oops\n    while executing\n\"fail oops\"", ErrorInfo());
    EXPECT_EQ("NONE", ErrorCode());
    EXPECT_EQ(3, interp->returnCode);
    // With these flags set, the target treats the error as already under way. Text added later is
    // appended to errorInfo, which the "(more)" line checks, and errorCode is kept.
    EXPECT_EQ(ZOL_ERR_IN_PROGRESS | ZOL_ERROR_CODE_SET,
              interp->flags & (ZOL_ERR_IN_PROGRESS | ZOL_ERROR_CODE_SET));
    EXPECT_STREQ("", Zol_GetStringResult(source));
    // The target's error goes on from there.
    Zol_AddErrorInfo(interp, "\n    (more)");
    EXPECT_EQ("oops\n    while executing\n\"fail oops\"\n    (more)",
              ErrorInfo());

    // An error nobody logged yet is completed in the source first.
    Zol_SetResult(source, const_cast<char *>("bare"), ZOL_STATIC);
    Zol_SetErrorCode(source, "MINE", "x", (char *)NULL);
    // Nothing had been added to errorInfo for this error, so it has to be started from the result,
    // which makes both read "bare".
    ZolTransferResult(source, ZOL_ERROR, interp);
    EXPECT_EQ("bare", Result());
    EXPECT_EQ("bare", ErrorInfo());
    EXPECT_EQ("MINE x", ErrorCode());

    // Other codes move the result only.
    Zol_SetVarString(interp, "errorInfo", "kept", ZOL_GLOBAL_ONLY);
    Zol_SetObjResult(source, Zol_NewStringObj("value", -1));
    ZolTransferResult(source, ZOL_OK, interp);
    EXPECT_EQ("value", Result());
    EXPECT_EQ("kept", ErrorInfo());
    // With the same interpreter on both sides the call must do nothing. Moving the result and then
    // clearing the source would lose it.
    ZolTransferResult(interp, ZOL_OK, interp);
    EXPECT_EQ("value", Result());
    Zol_DeleteInterp(source);
}

TEST(EvalVersion, IsEightFourFourAlpha)
{
    int major = -1, minor = -1, patch = -1, type = -1;
    Zol_GetVersion(&major, &minor, &patch, &type);
    EXPECT_EQ(8, major);
    EXPECT_EQ(4, minor);
    EXPECT_EQ(4, patch);
    EXPECT_EQ(0, type);
    // Each output is optional, so a null pointer has to be skipped.
    Zol_GetVersion(NULL, NULL, NULL, NULL);
}

// ---------------------------------------------------------------------------
// Expression conveniences, over a stand-in for the expression engine that
// reads its text as one number ("w:" marks a 64-bit integer) or fails on
// "error".

int FakeExprObj(Zol_Interp *interp, Zol_Obj *value, Zol_Obj **resultPtr)
{
    const char *text = Zol_GetObjString(value);
    if (std::strcmp(text, "error") == 0) {
        Zol_SetObjResult(interp, Zol_NewStringObj("bad expression", -1));
        return ZOL_ERROR;
    }
    Zol_Obj *result;
    char *end;
    // The order decides the type. "w:" is tested first, then a whole number, then a double. The
    // check that *end is NUL demands that the full text was used: for "-2.9" strtol stops at the
    // point, so strtod gets its turn, which also accepts "1e300", "-inf" and "nan". What is left
    // becomes a string.
    if (std::strncmp(text, "w:", 2) == 0) {
        result = Zol_NewWideIntObj(std::strtoll(text + 2, NULL, 10));
    } else if (long n = std::strtol(text, &end, 10); *end == '\0') {
        result = Zol_NewIntObj(static_cast<int>(n));
    } else if (double d = std::strtod(text, &end); *end == '\0') {
        result = Zol_NewDoubleObj(d);
    } else {
        result = Zol_NewStringObj(text, -1);
    }
    // The result is handed over with one reference, which the receiver has to drop.
    Zol_IncrRefCount(result);
    *resultPtr = result;
    return ZOL_OK;
}

class ExprTest : public EvalTest {
protected:
    void SetUp() override
    {
        EvalTest::SetUp();
        // The engine hook is a global, so this replaces it for the whole process until TearDown
        // puts NULL back. Left in place, it would also answer the engine test at the end, which
        // has to run without it.
        zolExprObjProc = FakeExprObj;
    }
    void TearDown() override
    {
        zolExprObjProc = NULL;
        EvalTest::TearDown();
    }
};

TEST_F(ExprTest, LongFormTruncatesOnlyDoublesThatFit)
{
    // Doubles are cut toward zero, and the value after cutting has to fit: -2.9 gives -2, and
    // 2147483647.9 still fits, but 2147483648.0 does not. "w:4294967297" is 2^32 + 1 and has to
    // fail, because keeping its low 32 bits would give 1.
    struct Case {
        const char *text;
        int code;
        int32_t value;
        const char *message;
    } cases[] = {
        {"", ZOL_OK, 0, ""},
        {"42", ZOL_OK, 42, ""},
        {"-2.9", ZOL_OK, -2, ""},
        {"2147483647.9", ZOL_OK, 2147483647, ""},
        {"-2147483648.9", ZOL_OK, INT32_MIN, ""},
        {"2147483648.0", ZOL_ERROR, 0, "integer value too large to represent"},
        {"-2147483649.0", ZOL_ERROR, 0, "integer value too large to represent"},
        {"1e300", ZOL_ERROR, 0, "integer value too large to represent"},
        {"-inf", ZOL_ERROR, 0, "integer value too large to represent"},
        {"nan", ZOL_ERROR, 0, "integer value too large to represent"},
        {"w:5", ZOL_OK, 5, ""},
        {"w:4294967297", ZOL_ERROR, 0, "integer value too large to represent"},
        {"abc", ZOL_ERROR, 0, "expression didn't have numeric value"},
        {"error", ZOL_ERROR, 0, "bad expression"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Zol_ResetResult(interp);
        int32_t value = 0;
        EXPECT_EQ(c.code, Zol_ExprLong(interp, c.text, &value));
        if (c.code == ZOL_OK) {
            EXPECT_EQ(c.value, value);
        } else {
            EXPECT_STREQ(c.message, interp->result);
        }
        Zol_Obj *expression = Zol_NewStringObj(c.text, -1);
        Zol_IncrRefCount(expression);
        value = 0;
        // The two texts left out behave differently in the value form, and "abc" is checked on its
        // own below. For the others the expected value also applies to failures, where 0 means
        // that the variable was not written.
        if (c.text[0] != '\0' && std::strcmp(c.text, "abc") != 0) {
            EXPECT_EQ(c.code, Zol_ExprLongObj(interp, expression, &value));
            EXPECT_EQ(c.value, value);
        }
        Zol_DecrRefCount(expression);
    }
    // A value that is no number fails as an integer would.
    Zol_Obj *expression = Zol_NewStringObj("abc", -1);
    Zol_IncrRefCount(expression);
    int32_t value;
    EXPECT_EQ(ZOL_ERROR, Zol_ExprLongObj(interp, expression, &value));
    EXPECT_EQ("expected integer but got \"abc\"", Result());
    Zol_DecrRefCount(expression);
    // The code still comes from the overflow cases in the loop. The failures after them were not
    // overflows and did not replace it.
    EXPECT_EQ("ARITH IOVERFLOW {integer value too large to represent}",
              ErrorCode());
}

TEST_F(ExprTest, DoubleBooleanAndStringForms)
{
    double d = -1;
    EXPECT_EQ(ZOL_OK, Zol_ExprDouble(interp, "", &d));
    EXPECT_EQ(0.0, d);
    EXPECT_EQ(ZOL_OK, Zol_ExprDouble(interp, "7", &d));
    EXPECT_EQ(7.0, d);
    EXPECT_EQ(ZOL_OK, Zol_ExprDouble(interp, "w:4294967297", &d));
    // The number is beyond 32 bits but well below 2^53, so the double holds it exactly.
    EXPECT_EQ(4294967297.0, d);
    EXPECT_EQ(ZOL_ERROR, Zol_ExprDouble(interp, "abc", &d));
    EXPECT_STREQ("expression didn't have numeric value", interp->result);

    int b = -1;
    EXPECT_EQ(ZOL_OK, Zol_ExprBoolean(interp, "", &b));
    EXPECT_EQ(0, b);
    // Any number other than zero is true, so 0.5 must not be cut to 0 first. "yes" and "maybe"
    // reach the conversion as strings, and the second is no boolean word.
    EXPECT_EQ(ZOL_OK, Zol_ExprBoolean(interp, "0.5", &b));
    EXPECT_EQ(1, b);
    EXPECT_EQ(ZOL_OK, Zol_ExprBoolean(interp, "yes", &b));
    EXPECT_EQ(1, b);
    EXPECT_EQ(ZOL_ERROR, Zol_ExprBoolean(interp, "maybe", &b));
    EXPECT_STREQ("expected boolean value but got \"maybe\"", interp->result);

    // An empty expression counts as zero in each of the text forms, so here the result is the text
    // "0" and not an empty string.
    EXPECT_EQ(ZOL_OK, Zol_ExprString(interp, ""));
    EXPECT_STREQ("0", interp->result);
    EXPECT_EQ(ZOL_OK, Zol_ExprString(interp, "-12"));
    EXPECT_STREQ("-12", interp->result);
    EXPECT_EQ(ZOL_OK, Zol_ExprString(interp, "2.5"));
    EXPECT_STREQ("2.5", interp->result);
    EXPECT_EQ(ZOL_OK, Zol_ExprString(interp, "text"));
    EXPECT_STREQ("text", interp->result);
    EXPECT_EQ(ZOL_ERROR, Zol_ExprString(interp, "error"));
    EXPECT_STREQ("bad expression", interp->result);
}

TEST_F(EvalTest, ExpressionsGoThroughTheEngine)
{
    // The engine answers the simplest conditions itself; anything else
    // needs the expression compiler.
    int32_t value = -1;
    // This test uses EvalTest and not ExprTest, so FakeExprObj is not installed. It could not read
    // "!1" as a number either, so the 0 below comes from the real engine.
    EXPECT_EQ(ZOL_OK, Zol_ExprLong(interp, "1", &value));
    EXPECT_EQ(1, value);
    EXPECT_EQ(ZOL_OK, Zol_ExprLong(interp, "!1", &value));
    EXPECT_EQ(0, value);
}

}  // namespace
