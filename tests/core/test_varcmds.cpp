// The variable commands: set, append, lappend, unset, global, variable,
// upvar and array with every subcommand, its searches and their
// identifiers, its trace, and the loading of an array from a list.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/var.h"
#include "core/varcmds.h"
#include "tests/commands/command_runner.h"

namespace {

// Closes the "bad option" and "ambiguous option" messages, so both checks in ArrayWordsAndOptions
// compare against one spelling. The order counts, because the messages are compared as whole
// strings.
const char arrayOptionList[] =
    "anymore, donesearch, exists, get, names, nextelement, set, size, "
    "startsearch, statistics, or unset";

// Fixture for the tests below. Its helpers reach variables through the C interface, so a test can
// set up or check state without depending on the very command it is testing. RunWords, Sorted and
// SortedPairs cover what plain command lines and exact string comparison cannot.
class VarCmdTest : public CommandTest {
protected:
    // The variable's value, or "<none>".
    std::string Get(const char *name, const char *element = NULL)
    {
        Zol_Obj *value = Zol_GetVarValue(interp, name, element, 0);
        return value != NULL ? Zol_GetObjString(value) : "<none>";
    }
    void Set(const char *name, const char *element, const char *text)
    {
        // A failed ASSERT returns from this helper alone. The calling test is marked as failed but
        // carries on with its next statement.
        ASSERT_NE(nullptr, Zol_SetVarElemString(interp, name, element, text,
                                                ZOL_LEAVE_ERR_MSG));
    }

    // Is the variable there and defined?  Looked at without running
    // traces.
    bool Exists(const char *name, const char *element = NULL)
    {
        // Finding a record does not settle the question, because a record can be present while its
        // variable is undefined, as after "variable y" or when a trace is put on a name that was
        // never set. Hence the second test in the return statement.
        Var *var = ZolLocateVar(interp, name, element, 0, "look", 0,
                                ZOL_LOCATE_NO_ELEMENT, NULL);
        return var != NULL && !ZolVarIsUndefined(var);
    }

    // Runs a command from words given one by one (for words that are no
    // proper list elements).
    Outcome RunWords(std::initializer_list<const char *> texts)
    {
        std::vector<Zol_Obj *> objv;
        for (const char *text : texts) {
            // The vector owns one reference to each word, taken before the command runs so that
            // the words last through it. Release is called after the outcome has been collected.
            Zol_Obj *word = Zol_NewStringObj(text, -1);
            Zol_IncrRefCount(word);
            objv.push_back(word);
        }
        Outcome outcome = Invoke(objv);
        Release(objv);
        return outcome;
    }

    // The words of a list result, sorted: element order is the table's.
    static std::vector<std::string> Sorted(const std::string &list)
    {
        // Splits the result as a list instead of at blanks, so an element name containing a space
        // stays in one piece. Text that is no list is reported as a failure and yields an empty
        // vector, and the calling test goes on.
        int count;
        const char **words;
        std::vector<std::string> out;
        if (Zol_SplitList(NULL, list.c_str(), &count, &words) != ZOL_OK) {
            ADD_FAILURE() << "not a list: " << list;
            return out;
        }
        // The words are copied into std::string objects before the split array is freed; in the
        // other order the vector would be filled from freed memory.
        out.assign(words, words + count);
        Zol_FreeMemory(words);
        std::sort(out.begin(), out.end());
        return out;
    }

    // The name/value pairs of an `array get` result, sorted by name.
    static std::vector<std::string> SortedPairs(const std::string &list)
    {
        std::vector<std::string> words;
        int count;
        const char **parts;
        EXPECT_EQ(ZOL_OK, Zol_SplitList(NULL, list.c_str(), &count, &parts));
        std::vector<std::pair<std::string, std::string>> pairs;
        // The bound i + 1 < count keeps parts[i + 1] inside the array. With an odd list such as "x
        // 1 y" the last word is dropped, and the answer is the single entry "x=1".
        for (int i = 0; i + 1 < count; i += 2) {
            pairs.emplace_back(parts[i], parts[i + 1]);
        }
        Zol_FreeMemory(parts);
        std::sort(pairs.begin(), pairs.end());
        for (auto &pair : pairs) {
            // Joining name and value into one string lets a test write its expectation as a flat
            // list: {x 1 xy 4} becomes "x=1", "xy=4".
            words.push_back(pair.first + "=" + pair.second);
        }
        return words;
    }

    // A procedure frame without compiled locals (its locals go to a
    // table), in namespace `ns` (NULL: the current one).
    void PushProcFrame(CallFrame *frame, Namespace *ns = NULL)
    {
        // The last argument, 1, is what makes this a procedure frame;
        // GlobalOutsideProceduresDoesNothing passes 0 to get a plain namespace frame. The frame's
        // storage belongs to the caller, so it must stay in scope until the matching
        // ZolPopCallFrame, and nested frames are popped in reverse order.
        ZolPushCallFrame(interp, frame, ns, 1);
    }
};

// ---------------------------------------------------------------------------
// set, append, lappend.

TEST_F(VarCmdTest, Set)
{
    // The rows build on one another, so their order matters: x is read while missing, then set,
    // then read again, and later serves as the scalar that refuses x(k). Likewise a is an array
    // from the moment a(k) is set, which is why reading or writing plain a then fails.
    RunTable({
        {"set", Error("wrong # args: should be \"set varName ?newValue?\"")},
        {"set x 1 2",
         Error("wrong # args: should be \"set varName ?newValue?\"")},
        {"set x", Error("can't read \"x\": no such variable")},
        {"set x 1", Ok("1")},
        {"set x", Ok("1")},
        {"set a(k) v", Ok("v")},
        {"set a(k)", Ok("v")},
        {"set a", Error("can't read \"a\": variable is array")},
        {"set a 1", Error("can't set \"a\": variable is array")},
        {"set x(k) 1", Error("can't set \"x(k)\": variable isn't array")},
        {"set a(zz)", Error("can't read \"a(zz)\": no such element in array")},
        {"set ::nosuch::v 1",
         Error("can't set \"::nosuch::v\": parent namespace doesn't exist")},
    });
}

TEST_F(VarCmdTest, AppendAddsEachValueInTurn)
{
    // Values are joined without separators: "a", "b c" and "d" give "ab cd", where the one blank
    // comes from the middle value. With no values the command amounts to a read, so it fails on a
    // missing variable, unlike lappend.
    RunTable({
        {"append",
         Error("wrong # args: should be \"append varName ?value value ...?\"")},
        {"append s", Error("can't read \"s\": no such variable")},
        {"append s a {b c} d", Ok("ab cd")},
        {"append s", Ok("ab cd")},
        {"append s {}", Ok("ab cd")},
        {"set a(k) 1", Ok("1")},
        {"append a x", Error("can't set \"a\": variable is array")},
        {"append a(k) 2 3", Ok("123")},
    });
}

TEST_F(VarCmdTest, AppendLeavesOtherHoldersOfTheValueAlone)
{
    // The reference taken by the test and the one held by the variable make this a shared value.
    // Append must therefore build its result in a copy; writing in place would turn the test's own
    // "base" into "base!" as well.
    Zol_Obj *value = Zol_NewStringObj("base", -1);
    Zol_IncrRefCount(value);
    ASSERT_NE(nullptr, Zol_SetVarValue(interp, "s", NULL, value, 0));
    EXPECT_EQ(Ok("base!"), Run("append s !"));
    EXPECT_STREQ("base", Zol_GetObjString(value));
    Zol_DecrRefCount(value);
}

TEST_F(VarCmdTest, Lappend)
{
    // The rows share l, which grows from empty to three elements. Appending {} adds a real
    // element, shown as "{}" in the list's text, while giving no values at all leaves the list as
    // it was.
    RunTable({
        {"lappend",
         Error("wrong # args: should be \"lappend varName ?value value "
               "...?\"")},
        // A missing variable is created holding an empty value.
        {"lappend l", Ok("")},
        {"set l", Ok("")},
        {"lappend l a {b c}", Ok("a {b c}")},
        {"lappend l {}", Ok("a {b c} {}")},
        {"lappend l", Ok("a {b c} {}")},
        {"lappend new x", Ok("x")},
        {"set a(k) 1", Ok("1")},
        {"lappend a x", Error("can't set \"a\": variable is array")},
        {"lappend a(k) 2", Ok("1 2")},
    });
    // A value that is no list fails and stays as it was.
    Set("bad", NULL, "a {b");
    // The stored text has to be read as a list before anything can be added to it. The failure
    // comes from that step, so the variable must still hold its old text afterwards.
    EXPECT_EQ(Error("unmatched open brace in list"), Run("lappend bad c"));
    EXPECT_EQ("a {b", Get("bad"));
}

TEST_F(VarCmdTest, LappendCopiesASharedValueAndChangesAnUnsharedOneInPlace)
{
    // First half: the test holds a second reference, so lappend has to work on a copy. The old
    // object must still read "a b" while the variable has moved on to "a b c".
    Zol_Obj *shared = Zol_NewStringObj("a b", -1);
    Zol_IncrRefCount(shared);
    ASSERT_NE(nullptr, Zol_SetVarValue(interp, "l", NULL, shared, 0));
    EXPECT_EQ(Ok("a b c"), Run("lappend l c"));
    EXPECT_STREQ("a b", Zol_GetObjString(shared));
    Zol_DecrRefCount(shared);

    // Now the variable alone holds its value (once the result lets go of
    // it): the same value grows.
    Zol_ResetResult(interp);
    Zol_Obj *before = Zol_GetVarValue(interp, "l", NULL, 0);
    // A precondition of the check that follows. With a second holder lappend would rightly copy,
    // and comparing addresses would then say nothing about growth in place.
    ASSERT_EQ(1, before->refCount);
    EXPECT_EQ(Ok("a b c d e"), Run("lappend l d e"));
    // The same address before and after shows that the object itself was extended and not replaced
    // by a copy.
    EXPECT_EQ(before, Zol_GetVarValue(interp, "l", NULL, 0));
    // Looks at the list's internal record directly. Three old elements and two new ones make a
    // count of 5; the capacity is only bounded from below, as the exact growth is the next test's
    // subject.
    ListInternal *record = ZolListRecord(before);
    EXPECT_EQ(5, record->count);
    EXPECT_GE(record->capacity, 5);
}

TEST_F(VarCmdTest, LappendGrowsTheElementArrayOnceToTwiceWhatItNeeds)
{
    // All 300 values go into one command, so lappend knows the full number needed before it stores
    // the first one.
    std::string line = "lappend l";
    for (int i = 0; i < 300; i++) {
        line += " " + std::to_string(i);
    }
    Outcome outcome = Run(line.c_str());
    ASSERT_EQ(ZOL_OK, outcome.code);
    ListInternal *record = ZolListRecord(Zol_GetVarValue(interp, "l", NULL, 0));
    // The capacity is exactly twice the count, 2 * 300 = 600. Growing value by value through
    // doublings from 1 would pass 256 and stop at 512, so 600 shows a single growth sized for the
    // whole command.
    EXPECT_EQ(300, record->count);
    EXPECT_EQ(600, record->capacity);
    // The last index is read as well, since a miscounted growth would show at the end of the array
    // first.
    EXPECT_EQ("299", std::string(Zol_GetObjString(record->items[299])));
}

// A read trace that provides the value of a variable on demand (client
// data: the text), leaving some text in the result.
char *ProvideList(Zol_ClientData clientData, Zol_Interp *interp,
                  const char *name, const char *element, int)
{
    // One callback serves both cases of the test: no client data supplies the valid list "x y",
    // while a given text is stored as it is, so that a broken list can be supplied too.
    const char *text = clientData != NULL
        ? static_cast<const char *>(clientData)
        : "x y";
    (void)Zol_SetVarElemString(interp, name, element, text, 0);
    // The stray text is put there so that the test can see it vanish: lappend's outcome must be
    // its own list or its own error message, with no "noise" in it.
    Zol_SetResult(interp, const_cast<char *>("noise"), ZOL_STATIC);
    // A NULL return tells the caller that the trace succeeded; LogArrayTrace below shows the other
    // case, where a message is returned.
    return NULL;
}

TEST_F(VarCmdTest, LappendRunsReadTracesOfAMissingVariable)
{
    // The variable t is never set by the test, so the value can come from nowhere but the trace.
    // It stores "x y" during the read and lappend adds z to that; if the read traces were skipped,
    // the outcome would be just "z".
    ASSERT_EQ(ZOL_OK, Zol_CreateVarTrace(interp, "t", NULL, ZOL_TRACE_READS,
                                         ProvideList, NULL));
    EXPECT_EQ(Ok("x y z"), Run("lappend t z"));
    // The trace keeps this pointer and is still registered when the test body returns, so the text
    // has static storage. It is a plain char array because client data is not const.
    static char bad[] = "a {b";
    ASSERT_EQ(ZOL_OK, Zol_CreateVarTrace(interp, "u", NULL, ZOL_TRACE_READS,
                                         ProvideList, bad));
    // The text supplied by the trace goes through the same list check as a stored value, and the
    // error reported is that of the list and not the trace's leftover text.
    EXPECT_EQ(Error("unmatched open brace in list"), Run("lappend u z"));
}

// ---------------------------------------------------------------------------
// unset.

TEST_F(VarCmdTest, UnsetOptions)
{
    // One command line with the state expected after it. Checking the survivors as well as the
    // removed names shows where a failing command stopped and which words were taken as options.
    struct Case {
        const char *line;
        Outcome expected;
        std::vector<const char *> gone; // unset afterwards
        std::vector<const char *> kept; // still set afterwards
    };
    // Options are read from the front, and each counts once. In "unset -nocomplain -nocomplain"
    // the first word is the option and the second a variable's name, whereas "unset -nocomplain"
    // alone names nothing and removes nothing. With the option, a missing name is passed over and
    // x still goes; without it, the command stops at nosuch and x stays.
    const std::vector<Case> cases = {
        {"unset", Ok(""), {}, {"x", "y"}},
        {"unset -nocomplain", Ok(""), {}, {"x", "y", "-nocomplain"}},
        {"unset x y", Ok(""), {"x", "y"}, {}},
        {"unset -nocomplain -- x", Ok(""), {"x"}, {"y", "--"}},
        {"unset -- x", Ok(""), {"x"}, {"y", "--"}},
        {"unset -nocomplain nosuch x", Ok(""), {"x"}, {"y"}},
        {"unset nosuch x", Error("can't unset \"nosuch\": no such variable"),
         {},
         {"x"}},
        // "--" after a name is a variable name.
        {"unset x --", Ok(""), {"x", "--"}, {"y"}},
        // A word beginning with "-" that is no option is a name.
        {"unset -x", Error("can't unset \"-x\": no such variable"), {}, {"x"}},
        {"unset -nocomplain -nocomplain", Ok(""), {"-nocomplain"}, {"x"}},
    };
    // ...which fails when there is none.
    Set("x", NULL, "1");
    // This must come before the loop, which creates a variable called "--". Names are handled from
    // left to right, so x is already gone when "--" fails, and it is not restored.
    EXPECT_EQ(Error("can't unset \"--\": no such variable"),
              Run("unset x --"));
    EXPECT_EQ("<none>", Get("x"));
    for (const Case &c : cases) {
        // All four variables are set again for every case, because earlier cases may have removed
        // them. The options' own spellings are among them, so that a word wrongly taken for a name
        // would show as a missing variable.
        Set("x", NULL, "1");
        Set("y", NULL, "2");
        Set("--", NULL, "3");
        Set("-nocomplain", NULL, "4");
        EXPECT_EQ(c.expected, Run(c.line)) << c.line;
        for (const char *name : c.gone) {
            EXPECT_EQ("<none>", Get(name)) << c.line << ": " << name;
        }
        for (const char *name : c.kept) {
            EXPECT_NE("<none>", Get(name)) << c.line << ": " << name;
        }
    }
}

TEST_F(VarCmdTest, UnsetElementsAndArrays)
{
    // The wording tells which level is missing. After a(1) goes, a is still an array and the
    // message speaks of an element; after "unset a" the array itself is gone, so reading a(2)
    // reports no such variable.
    RunTable({
        {"set a(1) x", Ok("x")},
        {"set a(2) y", Ok("y")},
        {"unset a(1)", Ok("")},
        {"set a(1)", Error("can't read \"a(1)\": no such element in array")},
        {"unset a(1)", Error("can't unset \"a(1)\": no such element in array")},
        {"unset a", Ok("")},
        {"set a(2)", Error("can't read \"a(2)\": no such variable")},
    });
}

// ---------------------------------------------------------------------------
// global, variable, upvar.

TEST_F(VarCmdTest, GlobalOutsideProceduresDoesNothing)
{
    EXPECT_EQ(Error("wrong # args: should be \"global varName ?varName "
                    "...?\""),
              Run("global"));
    // At the global level the command succeeds without creating anything, so a later read of ::g
    // must still find nothing.
    EXPECT_EQ(Ok(""), Run("global g"));
    EXPECT_EQ("<none>", Get("::g"));

    // Not in a namespace's frame either: no local, no link.
    Namespace *ns = ZolCreateNamespace(interp, "n", NULL, NULL);
    // The final 0 in the push below makes this a namespace frame. Names used in it belong to the
    // namespace n, and global must take no notice of it.
    CallFrame frame;
    ZolPushCallFrame(interp, &frame, ns, 0);
    EXPECT_EQ(Ok(""), Run("global g"));
    // Had global made a link, this write would have reached ::g. Instead it creates n's own
    // variable, which the two reads after the pop confirm from both sides.
    EXPECT_EQ(Ok("in n"), Run("set g {in n}"));
    ZolPopCallFrame(interp);
    EXPECT_EQ("in n", Get("::n::g"));
    EXPECT_EQ("<none>", Get("::g"));
}

TEST_F(VarCmdTest, GlobalLinksLocalsToGlobalVariables)
{
    Namespace *ns = ZolCreateNamespace(interp, "n", NULL, NULL);
    Set("g", NULL, "global");
    Set("::n::v", NULL, "in n");
    CallFrame frame;
    // The procedure runs inside namespace n, so the test can tell a lookup that starts at the
    // global namespace from one that starts at the current one.
    PushProcFrame(&frame, ns);
    // The name n::v is found as ::n::v although n is the current namespace, so it was resolved
    // from the global one. The variable fresh does not exist yet; its link points to an undefined
    // variable that comes to life with the first write.
    EXPECT_EQ(Ok(""), Run("global g n::v fresh"));
    EXPECT_EQ(Ok("global"), Run("set g"));
    // A qualified name becomes a local named by its last part.
    EXPECT_EQ(Ok("in n"), Run("set v"));
    EXPECT_EQ(Ok("new"), Run("set fresh new"));
    EXPECT_EQ(Ok("changed"), Run("set v changed"));
    // An existing local cannot become a link.
    EXPECT_EQ(Ok("1"), Run("set loc 1"));
    // Turning loc into a link would hide the value it already holds, so the command refuses.
    EXPECT_EQ(Error("variable \"loc\" already exists"), Run("global loc"));
    // Popping the frame drops its locals and links. What was written through the links must
    // outlast it, while loc, a true local, must not turn up as a global variable.
    ZolPopCallFrame(interp);
    EXPECT_EQ("new", Get("::fresh"));
    EXPECT_EQ("changed", Get("::n::v"));
    EXPECT_EQ("<none>", Get("::loc"));
}

TEST_F(VarCmdTest, VariableDefinesNamespaceVariables)
{
    // Names and values alternate, and the last name may stand alone: "variable x 1 y" sets x and
    // merely declares y. Element names are refused with two different messages, depending on
    // whether the base name is an array, as a is, or a scalar, as s is.
    RunTable({
        {"variable",
         Error("wrong # args: should be \"variable ?name value...? name "
               "?value?\"")},
        {"variable x 1 y", Ok("")},
        {"set x", Ok("1")},
        {"set y", Error("can't read \"y\": no such variable")},
        {"set a(k) v", Ok("v")},
        {"variable a(k)",
         Error("can't define \"a(k)\": name refers to an element in an "
               "array")},
        {"variable a(k) w",
         Error("can't define \"a(k)\": name refers to an element in an "
               "array")},
        {"set a(k)", Ok("v")},
        {"set s 1", Ok("1")},
        {"variable s(k)", Error("can't define \"s(k)\": variable isn't array")},
        {"variable ::nosuch::v",
         Error("can't define \"::nosuch::v\": parent namespace doesn't "
               "exist")},
    });
    // A declared variable without a value stays in its namespace,
    // undefined and marked.
    Zol_HashEntry *entry =
        Zol_FindHashEntry(&interp->globalNs->varTable, "y");
    // The table is searched directly, because "set y" fails in the same way for a declared
    // variable and for one that has no record at all.
    ASSERT_NE(nullptr, entry);
    Var *var = static_cast<Var *>(Zol_GetHashValue(entry));
    EXPECT_TRUE(ZolVarIsUndefined(var));
    EXPECT_TRUE(var->flags & ZOL_VAR_NAMESPACE_VAR);
    // Declaring it again does not mark it twice.
    int refs = var->refCount;
    EXPECT_EQ(Ok(""), Run("variable y"));
    EXPECT_EQ(refs, var->refCount);
}

TEST_F(VarCmdTest, VariableInsideAProcedureLinksALocal)
{
    Namespace *ns = ZolCreateNamespace(interp, "n", NULL, NULL);
    Set("::shadow", NULL, "global");
    CallFrame frame;
    PushProcFrame(&frame, ns);
    // The words are pairs with a lone name at the end. The qualified ::n::q becomes the local q,
    // and shadow is declared without a value although a global variable of that name has one.
    EXPECT_EQ(Ok(""), Run("variable x 1 ::n::q 2 shadow"));
    EXPECT_EQ(Ok("1"), Run("set x"));
    EXPECT_EQ(Ok("2"), Run("set q"));
    // The namespace's own variable, never the global one of that name.
    EXPECT_EQ(Error("can't read \"shadow\": no such variable"),
              Run("set shadow"));
    // Writes through the link; the read of ::n::x after the pop shows that the new value went to
    // the namespace's variable and not to a local copy.
    EXPECT_EQ(Ok("5"), Run("set x 5"));
    ZolPopCallFrame(interp);
    EXPECT_EQ("5", Get("::n::x"));
    EXPECT_EQ("2", Get("::n::q"));
    EXPECT_EQ("global", Get("::shadow"));
}

TEST_F(VarCmdTest, UpvarWordsAndLevels)
{
    const char usage[] =
        "wrong # args: should be \"upvar ?level? otherVar localVar "
        "?otherVar localVar ...?\"";
    // A procedure frame is pushed first so that level 1 exists. Otherwise "upvar 1 a" could fail
    // for its level before its words are counted.
    CallFrame frame;
    PushProcFrame(&frame);
    // The first word is taken as a level if it begins with a digit or "#"; what remains must form
    // pairs. So "upvar 1 a" has a level and half a pair, while "upvar a b c" has no level and
    // three names, and both give the usage message. A level of the right shape can still fail as
    // no number (#x) or as out of reach (5, #5).
    RunTable({
        {"upvar", Error(usage)},
        {"upvar a", Error(usage)},
        {"upvar 1 a", Error(usage)},
        {"upvar a b c", Error(usage)},
        {"upvar 1 a b c", Error(usage)},
        {"upvar #x a b", Error("expected integer but got \"x\"")},
        {"upvar 5 a b", Error("bad level \"5\"")},
        {"upvar #5 a b", Error("bad level \"#5\"")},
    });
    ZolPopCallFrame(interp);
}

TEST_F(VarCmdTest, UpvarLinksAcrossLevels)
{
    Set("g", NULL, "global");
    Set("a", "k", "element");
    CallFrame outer;
    // With the global level as 0, this frame is level 1 and inner, pushed below, is level 2. The
    // relative and absolute levels in the commands that follow are to be read against these
    // numbers.
    PushProcFrame(&outer);
    ASSERT_EQ(Ok("outer"), Run("set o outer"));
    CallFrame inner;
    PushProcFrame(&inner);
    // No level: one up; a leading digit: relative; "#": absolute.
    EXPECT_EQ(Ok(""), Run("upvar o lo"));
    // Two up from level 2 is level 0, the same place that "#0" names directly.
    EXPECT_EQ(Ok(""), Run("upvar 2 g lg"));
    // One command makes two links of different kinds: le stands for the single element a(k), la
    // for the whole array. That is why la(k) can be read with an element name of its own.
    EXPECT_EQ(Ok(""), Run("upvar #0 a(k) le a la"));
    // Level #1 is the outer frame, so lo2 and lo are two links to the same variable o.
    EXPECT_EQ(Ok(""), Run("upvar #1 o lo2"));
    EXPECT_EQ(Ok("outer"), Run("set lo"));
    EXPECT_EQ(Ok("outer"), Run("set lo2"));
    EXPECT_EQ(Ok("global"), Run("set lg"));
    EXPECT_EQ(Ok("element"), Run("set le"));
    EXPECT_EQ(Ok("element"), Run("set la(k)"));
    // Writes through a link to a local of the calling frame; the value is checked as o once the
    // inner frame has been popped.
    EXPECT_EQ(Ok("new"), Run("set lo new"));
    EXPECT_EQ(Ok("changed"), Run("set le changed"));
    // Links to elements that do not exist yet make them when written.
    EXPECT_EQ(Ok(""), Run("upvar #0 a(fresh) lf"));
    EXPECT_EQ(Ok("made"), Run("set lf made"));
    // The first failure stops the command.
    EXPECT_EQ(Ok("1"), Run("set plain 1"));
    // The pairs are handled from left to right. The links x2 and lg2 are made, plain fails because
    // it is already a local, and the last pair is never reached. The links made before the failure
    // stay, as the reads below show.
    EXPECT_EQ(Error("variable \"plain\" already exists"),
              Run("upvar #0 g x2 a(k) lg2 g plain g never"));
    EXPECT_EQ(Ok("global"), Run("set x2"));
    EXPECT_EQ(Ok("changed"), Run("set lg2"));
    EXPECT_EQ(Error("can't read \"never\": no such variable"),
              Run("set never"));
    ZolPopCallFrame(interp);
    // The variable o is a local of the outer frame, so it has to be read after the inner pop and
    // before the outer one.
    EXPECT_EQ("new", Get("o"));
    ZolPopCallFrame(interp);
    // Both frames are gone, and plain a means the global array again. The two elements written
    // through links, one existing and one newly made, are found there.
    EXPECT_EQ("changed", Get("a", "k"));
    EXPECT_EQ("made", Get("a", "fresh"));
}

TEST_F(VarCmdTest, UpvarLeavesTheWordOfAnElementNameAsItWas)
{
    Set("a", "k", "v");
    CallFrame frame;
    PushProcFrame(&frame);
    // The words are kept as objects so that the very one given to the command can be looked at
    // afterwards. Word 0 is "upvar", word 1 the level, and word 2 the element name.
    std::vector<Zol_Obj *> words = Words("upvar #0 a(k) e");
    EXPECT_EQ(Ok(""), Invoke(words));
    // To find a(k) the name must be taken apart into "a" and "k". Whatever is done to the word for
    // that must be undone, or a script that ran the same words again would see a damaged name. The
    // length of 4 catches a text that was cut short.
    EXPECT_STREQ("a(k)", Zol_GetObjString(words[2]));
    EXPECT_EQ(4, words[2]->length);
    Release(words);
    EXPECT_EQ(Ok("v"), Run("set e"));
    ZolPopCallFrame(interp);
}

TEST_F(VarCmdTest, UpvarErrorsAtGlobalLevel)
{
    Set("x", NULL, "1");
    // At the global level "#0" is the current level, so both names lead to the same variable, and
    // a link from a variable to itself could never be resolved.
    EXPECT_EQ(Error("can't upvar from variable to itself"),
              Run("upvar #0 x x"));
    // Without a level word the command means one level up, and there is none above the global
    // level. The message quotes the first word, here x, although it was given as a variable name.
    EXPECT_EQ(Error("bad level \"x\""), Run("upvar x y"));
    // Linking within one level is allowed as long as the names differ; y then reads the value of
    // x.
    EXPECT_EQ(Ok(""), Run("upvar #0 x y"));
    EXPECT_EQ(Ok("1"), Run("set y"));
}

// ---------------------------------------------------------------------------
// array: words, options, and the subcommands without searches.

TEST_F(VarCmdTest, ArrayWordsAndOptions)
{
    // Starts with the quote that closes the option's name, so that a row needs to add just the
    // opening part and the name itself.
    const std::string badOption =
        std::string("\": must be ") + arrayOptionList;
    // No variable a exists here, so the usage errors also show that a wrong number of words is
    // reported ahead of the missing array. The prefix "s" fits set, size, startsearch and
    // statistics and is refused, while "si" and "ex" each fit one option.
    RunTable({
        {"array",
         Error("wrong # args: should be \"array option arrayName ?arg "
               "...?\"")},
        // Counted before the option is looked at.
        {"array bogus",
         Error("wrong # args: should be \"array option arrayName ?arg "
               "...?\"")},
        {"array bogus a", Error("bad option \"bogus" + badOption)},
        {"array s a", Error("ambiguous option \"s" + badOption)},
        {"array exists a b",
         Error("wrong # args: should be \"array exists arrayName\"")},
        {"array size a b",
         Error("wrong # args: should be \"array size arrayName\"")},
        {"array startsearch a b",
         Error("wrong # args: should be \"array startsearch arrayName\"")},
        {"array get a b c",
         Error("wrong # args: should be \"array get arrayName ?pattern?\"")},
        {"array unset a b c",
         Error("wrong # args: should be \"array unset arrayName ?pattern?\"")},
        {"array set a",
         Error("wrong # args: should be \"array set arrayName list\"")},
        {"array set a b c",
         Error("wrong # args: should be \"array set arrayName list\"")},
        {"array anymore a",
         Error("wrong # args: should be \"array anymore arrayName "
               "searchId\"")},
        {"array donesearch a",
         Error("wrong # args: should be \"array donesearch arrayName "
               "searchId\"")},
        {"array nextelement a b c",
         Error("wrong # args: should be \"array nextelement arrayName "
               "searchId\"")},
        {"array names a -glob b c",
         Error("wrong # args: should be \"array names arrayName ?mode? "
               "?pattern?\"")},
        // Unique prefixes.
        {"array ex a", Ok("0")},
        {"array si a", Ok("0")},
    });
}

TEST_F(VarCmdTest, ArraySubcommandsOnThingsThatAreNoArrays)
{
    Set("s", NULL, "scalar");
    Set("a", "k", "v");
    // Three ways of not being an array: no variable at all, a scalar, and a single element of a
    // real array. All of them must get the same answers.
    for (const char *name : {"missing", "s", "a(k)"}) {
        std::string n = name;
        std::string notArray = "\"" + n + "\" isn't an array";
        // The temporary strings behind the c_str() pointers live until the end of this whole
        // statement, so they are valid while the table runs. Subcommands that ask or remove answer
        // with 0 or an empty result, while those that need a table to work on fail. The search
        // identifiers carry the matching name, so the array check is what stops them.
        RunTable({
            {("array exists " + n).c_str(), Ok("0")},
            {("array size " + n).c_str(), Ok("0")},
            {("array get " + n).c_str(), Ok("")},
            {("array get " + n + " *").c_str(), Ok("")},
            {("array names " + n).c_str(), Ok("")},
            {("array names " + n + " -exact x").c_str(), Ok("")},
            {("array unset " + n).c_str(), Ok("")},
            {("array unset " + n + " *").c_str(), Ok("")},
            {("array startsearch " + n).c_str(), Error(notArray)},
            {("array anymore " + n + " s-1-" + n).c_str(), Error(notArray)},
            {("array donesearch " + n + " s-1-" + n).c_str(),
             Error(notArray)},
            {("array nextelement " + n + " s-1-" + n).c_str(),
             Error(notArray)},
            {("array statistics " + n).c_str(), Error(notArray)},
        });
    }
    // Nothing was made or changed.
    EXPECT_EQ("scalar", Get("s"));
    // The element's array is intact too: "array unset a(k)" must not have removed k.
    EXPECT_EQ("v", Get("a", "k"));
    // Looks in the table itself, since a lookup that left behind an undefined record would go
    // unnoticed by a plain read.
    EXPECT_EQ(nullptr,
              Zol_FindHashEntry(&interp->globalNs->varTable, "missing"));
}

TEST_F(VarCmdTest, ArrayExistsSizeNamesAndGet)
{
    // The names are chosen for the patterns below: x is a prefix of xy, which tells exact from
    // glob matching, and z(w) holds characters with a meaning in regular expressions.
    ASSERT_EQ(Ok(""), Run("array set a {x 1 y 2 z(w) 3 xy 4}"));
    EXPECT_EQ(Ok("1"), Run("array exists a"));
    EXPECT_EQ(Ok("4"), Run("array size a"));
    EXPECT_EQ((std::vector<std::string>{"x", "xy", "y", "z(w)"}),
              Sorted(Run("array names a").result));
    EXPECT_EQ((std::vector<std::string>{"x", "xy"}),
              Sorted(Run("array names a x*").result));
    EXPECT_EQ((std::vector<std::string>{"x", "xy"}),
              Sorted(Run("array names a -glob x*").result));
    // Taken literally, "x*" names no element, so the list is empty even though the same text as a
    // glob pattern finds two.
    EXPECT_EQ((std::vector<std::string>{}),
              Sorted(Run("array names a -exact x*").result));
    EXPECT_EQ((std::vector<std::string>{"x"}),
              Sorted(Run("array names a -exact x").result));
    // -exact takes the pattern literally, glob would see a bracket set.
    EXPECT_EQ(Ok("z(w)"), Run("array names a -exact z(w)"));
    EXPECT_EQ(Ok("z(w)"), Run("array names a z(*)"));
    EXPECT_EQ(Error("bad option \"-nosuch\": must be -exact, -glob, or "
                    "-regexp"),
              Run("array names a -nosuch x"));
    EXPECT_EQ((std::vector<std::string>{"x", "xy"}),
              Sorted(Run("array names a -regexp {^x}").result));
    EXPECT_EQ(Ok("z(w)"), Run("array names a -regexp {\\(w\\)$}"));
    // Just the code is checked, as the wording belongs to the regular expression code. An unclosed
    // parenthesis must be an error and not an empty list.
    EXPECT_EQ(ZOL_ERROR, Run("array names a -regexp (").code);

    EXPECT_EQ((std::vector<std::string>{"x=1", "xy=4", "y=2", "z(w)=3"}),
              SortedPairs(Run("array get a").result));
    EXPECT_EQ((std::vector<std::string>{"x=1", "xy=4"}),
              SortedPairs(Run("array get a x*").result));
    EXPECT_EQ(Ok(""), Run("array get a nomatch"));

    // Names and get agree on the table's order.
    Outcome names = Run("array names a");
    // The expected text is put together from the names in the order given, each followed by its
    // value. Joining with blanks is enough because no name or value here needs quoting. The
    // comparison is not sorted, so a different order fails it.
    Outcome pairs = Run("array get a");
    std::string expected;
    int count;
    const char **words;
    ASSERT_EQ(ZOL_OK,
              Zol_SplitList(NULL, names.result.c_str(), &count, &words));
    for (int i = 0; i < count; i++) {
        if (i > 0) {
            expected += " ";
        }
        expected += words[i];
        expected += " " + Get("a", words[i]);
    }
    Zol_FreeMemory(words);
    EXPECT_EQ(expected, pairs.result);
}

// An element of a traced array that exists only as a record: the trace
// of an element that was never set.
char *Quiet(Zol_ClientData, Zol_Interp *, const char *, const char *, int)
{
    // Does nothing but succeed. It is registered for the sake of the record that a trace makes for
    // an undefined variable or element.
    return NULL;
}

TEST_F(VarCmdTest, UndefinedElementsAreNotCounted)
{
    Set("a", "k", "v");
    // After this the table holds two entries, k and the undefined ghost, so an answer taken from
    // the raw number of entries would be 2.
    ASSERT_EQ(ZOL_OK, Zol_CreateVarTrace(interp, "a", "ghost",
                                         ZOL_TRACE_WRITES, Quiet, NULL));
    EXPECT_EQ(Ok("1"), Run("array size a"));
    EXPECT_EQ(Ok("k"), Run("array names a"));
    EXPECT_EQ(Ok("k v"), Run("array get a"));
    // The pattern matches ghost but no defined element. The command must pass over it without an
    // error.
    EXPECT_EQ(Ok(""), Run("array unset a g*"));
    ASSERT_EQ(Ok("s-1-a"), Run("array startsearch a"));
    // Whichever entry comes first in the table, the search has to step over ghost: it reports more
    // while k is untaken and nothing more afterwards, without handing out the name ghost.
    EXPECT_EQ(Ok("1"), Run("array anymore a s-1-a"));
    EXPECT_EQ(Ok("k"), Run("array nextelement a s-1-a"));
    EXPECT_EQ(Ok("0"), Run("array anymore a s-1-a"));
    EXPECT_EQ(Ok(""), Run("array nextelement a s-1-a"));
}

TEST_F(VarCmdTest, ArraySet)
{
    Set("s", NULL, "scalar");
    // Pairs are stored in order, so {k2 w k3 x k3 y} leaves k2 as w and k3 as y, and with the
    // untouched k the size is 3. A scalar refuses in two ways: an empty list fails on the variable
    // itself, while a list with pairs fails on the write of its first element and therefore names
    // s(k).
    RunTable({
        {"array set a {k v k2 v2}", Ok("")},
        {"set a(k2)", Ok("v2")},
        // Later pairs win; existing elements stay.
        {"array set a {k2 w k3 x k3 y}", Ok("")},
        {"array get a k2", Ok("k2 w")},
        {"array get a k3", Ok("k3 y")},
        {"array size a", Ok("3")},
        {"array set a {k v k2}",
         Error("list must have an even number of elements")},
        {"array set x(k) {}", Error("can't set \"x(k)\": variable isn't array")},
        {"array set x(k) {a b}",
         Error("can't set \"x(k)\": variable isn't array")},
        {"array set s {}",
         Error("can't array set \"s\": variable isn't array")},
        {"array set s {k v}", Error("can't set \"s(k)\": variable isn't array")},
        {"array set ::nosuch::v {}",
         Error("can't set \"::nosuch::v\": parent namespace doesn't exist")},
        // An empty list makes an empty array and leaves an array alone.
        {"array set e {}", Ok("")},
        {"array exists e", Ok("1")},
        {"array size e", Ok("0")},
        {"array set a {}", Ok("")},
        {"array size a", Ok("3")},
        {"set e(1) one", Ok("one")},
    });
    EXPECT_EQ("scalar", Get("s"));
    // The unbalanced brace is no proper list element and cannot stand in an ordinary command line,
    // hence the word-by-word call.
    EXPECT_EQ(Error("unmatched open brace in list"),
              RunWords({"array", "set", "a", "k {v"}));
}

TEST_F(VarCmdTest, FillArrayFromListWithoutAList)
{
    // The test calls the function directly and so has to hold its own reference to the name
    // through both calls.
    Zol_Obj *name = Zol_NewStringObj("fresh", -1);
    Zol_IncrRefCount(name);
    // With NULL in place of a list no elements are stored, but the variable still becomes an
    // array, as it does with an empty list. The second call finds that array and must succeed as
    // well.
    EXPECT_EQ(ZOL_OK, ZolFillArrayFromList(interp, name, NULL));
    EXPECT_EQ(Ok("1"), Run("array exists fresh"));
    EXPECT_EQ(ZOL_OK, ZolFillArrayFromList(interp, name, NULL));
    Zol_DecrRefCount(name);
    // An undefined record of the variable layer becomes the array.
    ASSERT_EQ(ZOL_OK, Zol_CreateVarTrace(interp, "traced", NULL,
                                         ZOL_TRACE_WRITES, Quiet, NULL));
    // The trace has already made a record for this name, so the command meets an undefined
    // variable and not a missing one, and has to turn that record into an array.
    EXPECT_EQ(Ok(""), Run("array set traced {}"));
    EXPECT_EQ(Ok("1"), Run("array exists traced"));
}

TEST_F(VarCmdTest, ArrayUnset)
{
    // With a pattern the matching elements go and the array stays, even when nothing matches.
    // Without one the variable itself goes, so the read after it reports no such variable. Doing
    // it again on the missing array is no error.
    RunTable({
        {"array set a {k1 1 k2 2 j 3}", Ok("")},
        {"array unset a k*", Ok("")},
        {"array names a", Ok("j")},
        {"array unset a nomatch", Ok("")},
        {"array size a", Ok("1")},
        {"array unset a", Ok("")},
        {"array exists a", Ok("0")},
        {"set a", Error("can't read \"a\": no such variable")},
        {"array unset a", Ok("")},
    });
}

TEST_F(VarCmdTest, ArrayStatistics)
{
    ASSERT_EQ(Ok(""), Run("array set a {1 x 2 y 3 z}"));
    Outcome outcome = Run("array statistics a");
    ASSERT_EQ(ZOL_OK, outcome.code);
    // Finds the array's own table, so that the expected text comes from the same data the command
    // reports on and need not be spelled out here.
    Var *var = ZolLocateVar(interp, "a", NULL, 0, "read", 0,
                            ZOL_LOCATE_NO_ELEMENT, NULL);
    ASSERT_NE(nullptr, var);
    char *stats = Zol_HashTableStats(var->value.table);
    // Compared before the text is freed on the next line; the caller owns what Zol_HashTableStats
    // returns.
    EXPECT_EQ(std::string(stats), outcome.result);
    Zol_FreeMemory(stats);
    // A position of 0 means that the result begins with these words. It guards against two empty
    // or equally wrong texts passing the comparison above.
    EXPECT_EQ(0u, outcome.result.find("3 entries in table"));
    // Extra words are not looked at.
    EXPECT_EQ(outcome, Run("array statistics a extra words"));
}

// ---------------------------------------------------------------------------
// Searches.

TEST_F(VarCmdTest, SearchesHandOutEveryElementOnce)
{
    ASSERT_EQ(Ok(""), Run("array set a {1 x 2 y 3 z}"));
    ASSERT_EQ(Ok("s-1-a"), Run("array startsearch a"));
    std::vector<std::string> seen;
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(Ok("1"), Run("array anymore a s-1-a"));
        // anymore looks ahead without taking.
        EXPECT_EQ(Ok("1"), Run("array anymore a s-1-a"));
        // Takes the element that anymore has just announced twice. Three rounds yielding three
        // different names show that looking ahead neither skips nor repeats one.
        Outcome next = Run("array nextelement a s-1-a");
        ASSERT_EQ(ZOL_OK, next.code);
        seen.push_back(next.result);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), seen);
    // Exhausted: empty names, and the search stays active.
    EXPECT_EQ(Ok("0"), Run("array anymore a s-1-a"));
    // An empty result marks the end, and asking again gives the same answer without an error. The
    // search goes away with donesearch, after which its identifier is unknown.
    EXPECT_EQ(Ok(""), Run("array nextelement a s-1-a"));
    EXPECT_EQ(Ok(""), Run("array nextelement a s-1-a"));
    EXPECT_EQ(Ok(""), Run("array donesearch a s-1-a"));
    EXPECT_EQ(Error("couldn't find search \"s-1-a\""),
              Run("array nextelement a s-1-a"));
}

TEST_F(VarCmdTest, SearchNumbersFollowTheNewestActiveSearch)
{
    ASSERT_EQ(Ok(""), Run("array set a {1 x}"));
    // A new number is one more than that of the newest active search, not the lowest free one.
    // With 1 active after 2 is done, the next is 2 again; with 2 and 3 active after 1 is done, the
    // next is 4. Once none is left, counting restarts at 1.
    RunTable({
        {"array startsearch a", Ok("s-1-a")},
        {"array startsearch a", Ok("s-2-a")},
        {"array donesearch a s-2-a", Ok("")},
        {"array startsearch a", Ok("s-2-a")},
        {"array startsearch a", Ok("s-3-a")},
        {"array donesearch a s-1-a", Ok("")},
        {"array startsearch a", Ok("s-4-a")},
        {"array donesearch a s-2-a", Ok("")},
        {"array donesearch a s-3-a", Ok("")},
        {"array donesearch a s-4-a", Ok("")},
        {"array startsearch a", Ok("s-1-a")},
    });
}

TEST_F(VarCmdTest, SearchIdentifiers)
{
    ASSERT_EQ(Ok(""), Run("array set a {1 x}"));
    ASSERT_EQ(Ok(""), Run("array set b {1 x}"));
    ASSERT_EQ(Ok("s-1-a"), Run("array startsearch a"));
    // An identifier is "s-", a number, a dash and the array's name; a missing part makes it
    // illegal, and a wrong name is reported before the number is looked up. The rows share one
    // search on a single element: "s- 1-a" takes it, so "s-+1-a", the same search, comes back
    // empty. A number of -1 wraps to 0xFFFFFFFF in 32 bits and finds nothing.
    RunTable({
        {"array nextelement a x-1-a",
         Error("illegal search identifier \"x-1-a\"")},
        {"array nextelement a s-",
         Error("illegal search identifier \"s-\"")},
        {"array nextelement a s--a",
         Error("illegal search identifier \"s--a\"")},
        {"array nextelement a s-1",
         Error("illegal search identifier \"s-1\"")},
        {"array nextelement a s-1a",
         Error("illegal search identifier \"s-1a\"")},
        {"array anymore a {}", Error("illegal search identifier \"\"")},
        {"array donesearch a s-1-b",
         Error("search identifier \"s-1-b\" isn't for variable \"a\"")},
        {"array nextelement b s-1-a",
         Error("search identifier \"s-1-a\" isn't for variable \"b\"")},
        {"array nextelement a s-9-a", Error("couldn't find search \"s-9-a\"")},
        // The number is read as the C library's strtoul reads it in 32
        // bits: leading blanks and a sign pass, and a number too large
        // becomes 0xFFFFFFFF.
        {"array nextelement a {s- 1-a}", Ok("1")},
        {"array nextelement a s-+1-a", Ok("")},
        {"array anymore a s--1-a", Error("couldn't find search \"s--1-a\"")},
        {"array anymore a s-99999999999999999999-a",
         Error("couldn't find search \"s-99999999999999999999-a\"")},
        // The array name is what follows the number's dash, as given.
        {"array anymore a s-1-a-", Error("search identifier \"s-1-a-\" "
                                         "isn't for variable \"a\"")},
    });
}

TEST_F(VarCmdTest, SearchIdentifiersOfElementNames)
{
    ASSERT_EQ(Ok(""), Run("array set a-b {1 x}"));
    // The array's name contains a dash itself. Everything after the dash that follows the number
    // counts as the name, so "s-1-a-b" splits into 1 and "a-b".
    ASSERT_EQ(Ok("s-1-a-b"), Run("array startsearch a-b"));
    EXPECT_EQ(Ok("1"), Run("array nextelement a-b s-1-a-b"));
    // The identifier keeps its number: a second use reads the cache.
    std::vector<Zol_Obj *> words = Words("array anymore a-b s-1-a-b");
    // The single element was taken just above, so the answer is 0. This first use also converts
    // the identifier's word, which the next line sees as its type.
    EXPECT_EQ(Ok("0"), Invoke(words));
    EXPECT_EQ(&zolArraySearchType, words[3]->type);
    // The same word object goes in again, so this call meets an identifier that is already
    // converted and must give the same answer as the first.
    EXPECT_EQ(Ok("0"), Invoke(words));
    Release(words);
}

TEST_F(VarCmdTest, NewElementsAndUnsetsEndSearchesButFailedReadsDoNot)
{
    ASSERT_EQ(Ok(""), Run("array set a {1 x 2 y}"));
    ASSERT_EQ(Ok("s-1-a"), Run("array startsearch a"));
    ASSERT_EQ(Ok("s-2-a"), Run("array startsearch a"));
    // Reading a missing element and writing an existing one change
    // nothing.
    EXPECT_EQ(ZOL_ERROR, Run("set a(zz)").code);
    // Overwriting a value adds no entry to the table, so both searches live on, as the next line
    // confirms for the first of them.
    EXPECT_EQ(Ok("x2"), Run("set a(1) x2"));
    EXPECT_EQ(Ok("1"), Run("array anymore a s-1-a"));
    // A new element ends them all.
    EXPECT_EQ(Ok("z"), Run("set a(3) z"));
    // Both searches are asked for, since ending just the newest or just the oldest would pass a
    // single check.
    EXPECT_EQ(Error("couldn't find search \"s-1-a\""),
              Run("array nextelement a s-1-a"));
    EXPECT_EQ(Error("couldn't find search \"s-2-a\""),
              Run("array anymore a s-2-a"));
    // So does unsetting an element.
    ASSERT_EQ(Ok("s-1-a"), Run("array startsearch a"));
    // Removing an element normally ends the searches. The next test covers the one route by which
    // an element goes without that happening.
    EXPECT_EQ(Ok(""), Run("unset a(3)"));
    EXPECT_EQ(Error("couldn't find search \"s-1-a\""),
              Run("array donesearch a s-1-a"));
    // And unsetting the array; a new array starts at 1 again.
    ASSERT_EQ(Ok("s-1-a"), Run("array startsearch a"));
    ASSERT_EQ(Ok("s-2-a"), Run("array startsearch a"));
    // The searches go with the array. The new one of the same name must begin with no searches,
    // which the number 1 shows.
    EXPECT_EQ(Ok(""), Run("array unset a"));
    EXPECT_EQ(Ok(""), Run("array set a {k v}"));
    EXPECT_EQ(Ok("s-1-a"), Run("array startsearch a"));
}

TEST_F(VarCmdTest, ASearchSurvivesAnElementLeavingTheTableBehindItsBack)
{
    // Element u is held undefined by a link only; when the link goes,
    // the element leaves the table without the array's searches ending.
    Set("a", "u", "1");
    // The search begins while u is the array's sole element, so u is the entry it would hand out
    // next.
    EXPECT_EQ(Ok("s-1-a"), Run("array startsearch a"));
    CallFrame frame;
    PushProcFrame(&frame);
    ASSERT_EQ(Ok(""), Run("upvar #0 a(u) e"));
    ASSERT_EQ(Ok(""), Run("unset e"));
    ZolPopCallFrame(interp);
    // Unsetting e cleared the element through the link, and popping the frame removed the link
    // that still held it. The search may have been pointing at that very entry, and the three
    // commands below must cope with its absence.
    ASSERT_FALSE(Exists("a", "u"));
    EXPECT_EQ(Ok("0"), Run("array anymore a s-1-a"));
    EXPECT_EQ(Ok(""), Run("array nextelement a s-1-a"));
    EXPECT_EQ(Ok(""), Run("array donesearch a s-1-a"));

    // With more elements every other element is still handed out.
    for (int i = 0; i < 20; i++) {
        Set("b", std::to_string(i).c_str(), "v");
    }
    ASSERT_EQ(Ok("s-1-b"), Run("array startsearch b"));
    std::set<std::string> seen;
    // Five of twenty elements are taken first, so the search stands in the middle of the table
    // when two entries are removed.
    for (int i = 0; i < 5; i++) {
        seen.insert(Run("array nextelement b s-1-b").result);
    }
    // The frame's storage can be used again because it was popped above.
    PushProcFrame(&frame);
    ASSERT_EQ(Ok(""), Run("upvar #0 b(7) e b(13) f"));
    ASSERT_EQ(Ok(""), Run("unset e f"));
    ZolPopCallFrame(interp);
    // The limit of 40 is well above what can be left, so the loop normally ends through the break.
    // It keeps a search that never finishes from hanging the test; such a search would fail at the
    // check after the loop.
    for (int i = 0; i < 40; i++) {
        Outcome next = Run("array nextelement b s-1-b");
        ASSERT_EQ(ZOL_OK, next.code);
        if (next.result.empty()) {
            break;
        }
        seen.insert(next.result);
    }
    EXPECT_EQ(Ok(""), Run("array nextelement b s-1-b"));
    for (int i = 0; i < 20; i++) {
        // Elements 7 and 13 may or may not have been among the first five, depending on the
        // table's order, so nothing is expected of them. The others must all have turned up.
        if (i != 7 && i != 13) {
            EXPECT_EQ(1u, seen.count(std::to_string(i))) << i;
        }
    }
}

// ---------------------------------------------------------------------------
// The array trace and traces met by the subcommands.

struct TraceLog {
    // One entry for each call, written as "name flags" or "name/element flags", so that a test can
    // compare calls as plain strings.
    std::vector<std::string> calls;
    // When set, the trace fails with this message; when null, it passes. A test can switch it
    // between commands because the trace holds a pointer to the log.
    const char *fail = nullptr;
    // The name of a variable the trace unsets while it runs, which may be the traced array itself.
    const char *unsetWhat = nullptr;
    const char *noise = nullptr; // left in the result by a passing trace
};

char *LogArrayTrace(Zol_ClientData clientData, Zol_Interp *interp,
                    const char *name, const char *element, int flags)
{
    TraceLog *log = static_cast<TraceLog *>(clientData);
    log->calls.push_back(std::string(name) + (element ? "/" : "") +
                         (element ? element : "") + " " +
                         std::to_string(flags));
    // Done after the call has been logged, so the log is complete even when this removes the
    // variable the trace belongs to.
    if (log->unsetWhat != nullptr) {
        (void)Zol_UnsetVarElem(interp, log->unsetWhat, NULL, 0);
    }
    if (log->noise != nullptr) {
        Zol_SetResult(interp, const_cast<char *>(log->noise), ZOL_STATIC);
    }
    if (log->fail != nullptr) {
        // Comes after the noise, so a failure message replaces it. The pointer returned leads into
        // the interpreter's own result, which makes the caller build its error from text lying in
        // the place it is about to overwrite.
        Zol_SetResult(interp, const_cast<char *>(log->fail), ZOL_STATIC);
        return const_cast<char *>(Zol_GetStringResult(interp));
    }
    return NULL;
}

TEST_F(VarCmdTest, TheArrayTraceRunsBeforeEverySubcommand)
{
    TraceLog log;
    Set("a", "k", "v");
    ASSERT_EQ(ZOL_OK, Zol_CreateVarTrace(interp, "a", NULL, ZOL_TRACE_ARRAY,
                                         LogArrayTrace, &log));
    // The callback is expected to see exactly this set of flags, and the log compares it as a
    // decimal number, so an extra or a missing flag fails the test.
    const int flags = ZOL_TRACE_ARRAY | ZOL_LEAVE_ERR_MSG |
                      ZOL_NAMESPACE_ONLY | ZOL_GLOBAL_ONLY;
    EXPECT_EQ(Ok("k"), Run("array names a"));
    EXPECT_EQ(Ok("1"), Run("array size a"));
    // Two commands give two entries. The missing "/" shows that the trace was called for the array
    // as a whole, without an element.
    EXPECT_EQ((std::vector<std::string>{"a " + std::to_string(flags),
                                        "a " + std::to_string(flags)}),
              log.calls);

    // A failing trace fails the command with its message.
    log.fail = "refused";
    // The command adds its own words in front of the trace's message, and the size is not
    // reported.
    EXPECT_EQ(Error("can't trace array \"a\": refused"), Run("array size a"));
    // Switched off so that the trace passes again in the commands below.
    log.fail = nullptr;

    // What a passing trace leaves in the result does not get into the
    // messages.
    log.noise = "noise";
    EXPECT_EQ(Error("wrong # args: should be \"array size arrayName\""),
              Run("array size a extra"));
    EXPECT_EQ(Error("bad option \"-bad\": must be -exact, -glob, or -regexp"),
              Run("array names a -bad x"));
    EXPECT_EQ(Error("list must have an even number of elements"),
              Run("array set a x"));
    EXPECT_EQ(Error("unmatched open brace in list"),
              RunWords({"array", "set", "a", "{x"}));
    EXPECT_EQ(Error("illegal search identifier \"x\""),
              Run("array nextelement a x"));
    // A successful command must replace the leftover text as well: the result is "1" alone.
    EXPECT_EQ(Ok("1"), Run("array size a"));
    log.noise = nullptr;

    // Undefined variables with traces get it too (so that a trace can
    // fill the array); scalars do not.
    TraceLog other;
    ASSERT_EQ(ZOL_OK, Zol_CreateVarTrace(interp, "later", NULL,
                                         ZOL_TRACE_ARRAY, LogArrayTrace,
                                         &other));
    // The trace runs although later has no value yet, but this one stores nothing, so there is
    // still no array and the answer is 0.
    EXPECT_EQ(Ok("0"), Run("array exists later"));
    EXPECT_EQ(1u, other.calls.size());
    Set("later", NULL, "scalar");
    EXPECT_EQ(Ok("0"), Run("array exists later"));
    // The count is still 1: once the variable is a scalar, the second "array exists" did not call
    // the trace.
    EXPECT_EQ(1u, other.calls.size());
}

TEST_F(VarCmdTest, ATraceThatUnsetsTheArrayDuringTheCommand)
{
    TraceLog log;
    log.unsetWhat = "a";
    Set("a", "k", "v");
    ASSERT_EQ(ZOL_OK, Zol_CreateVarTrace(interp, "a", NULL, ZOL_TRACE_ARRAY,
                                         LogArrayTrace, &log));
    // The array had one element when the command began. The command must look again after the
    // trace instead of using what it found before, so the answer is 0 and not 1.
    EXPECT_EQ(Ok("0"), Run("array size a"));
    EXPECT_EQ(Ok("0"), Run("array exists a"));
    // The trace went with the variable; the record went at the end of the
    // command (the leak check of the test run sees to that).
    EXPECT_EQ(nullptr, Zol_FindHashEntry(&interp->globalNs->varTable, "a"));
}

// A read trace on the array: each element read gets a new value, and
// element "drop" unsets element "gone".
char *RewriteOnRead(Zol_ClientData, Zol_Interp *interp, const char *name,
                    const char *element, int)
{
    // A call without an element concerns the variable as a whole, and there is no element to
    // rewrite.
    if (element == NULL) {
        return NULL;
    }
    // Removes another element of the array while "array get" is still going through it, which is
    // the situation the test below is after.
    if (std::string(element) == "drop") {
        (void)Zol_UnsetVarElem(interp, name, "gone", 0);
    }
    // The new value is stored during the read, so the reader should receive "read-x" for element x
    // and not the value that was there before.
    std::string fresh = std::string("read-") + element;
    (void)Zol_SetVarElemString(interp, name, element, fresh.c_str(), 0);
    return NULL;
}

TEST_F(VarCmdTest, ArrayGetReadsEachElementThroughItsTraces)
{
    Set("a", "x", "1");
    Set("a", "y", "2");
    ASSERT_EQ(ZOL_OK, Zol_CreateVarTrace(interp, "a", NULL, ZOL_TRACE_READS,
                                         RewriteOnRead, NULL));
    // The old values 1 and 2 must not appear. A command that copied the values straight from the
    // table would return them.
    EXPECT_EQ((std::vector<std::string>{"x=read-x", "y=read-y"}),
              SortedPairs(Run("array get a").result));

    // An element unset while the others are read is left out: it is
    // either read before it goes, through its trace, or not at all.
    Set("a", "drop", "d");
    Set("a", "gone", "g");
    // The outcome depends on the table's order. If gone is read before drop, the list has four
    // pairs, one of them "gone=read-gone"; if drop comes first, gone is left out and there are
    // three.
    std::vector<std::string> pairs = SortedPairs(Run("array get a").result);
    EXPECT_TRUE(std::find(pairs.begin(), pairs.end(), "drop=read-drop") !=
                pairs.end());
    EXPECT_TRUE(std::find(pairs.begin(), pairs.end(), "gone=g") ==
                pairs.end());
    // Compares two truth values and so accepts both orders: four pairs exactly when gone was read,
    // fewer when it was not.
    EXPECT_EQ(pairs.size() == 4u,
              std::find(pairs.begin(), pairs.end(), "gone=read-gone") !=
                  pairs.end());
    // In either order drop has been read by the end, so gone must no longer exist.
    EXPECT_FALSE(Exists("a", "gone"));
}

} // namespace

namespace {

// ---------------------------------------------------------------------------
// The commands as scripts use them, through the parser and the engine.

TEST_F(VarCmdTest, Scripts)
{
    // The scripts run in one interpreter and use each other's variables, so they cannot be
    // reordered freely. A line's outcome is that of its last command: with two elements in b, the
    // third nextelement gives the empty result. Later v and w are one variable, so setting v to 6
    // makes w read 6.
    const std::vector<CommandCase> scripts = {
        {"set a(1) x; set a(2) y; lsort [array names a]", Ok("1 2")},
        {"set i 2; set a($i)", Ok("y")},
        {"append a(1) [set a(2)] z", Ok("xyz")},
        {"lappend l a; lappend l {b c} d; llength $l", Ok("3")},
        {"lindex $l 1", Ok("b c")},
        {"array set b [list k v {two words} w]; set {b(two words)}", Ok("w")},
        {"lsort [array get b]", Ok("k {two words} v w")},
        {"set s [array startsearch b]; array anymore b $s", Ok("1")},
        {"array nextelement b $s; array nextelement b $s; "
         "array nextelement b $s",
         Ok("")},
        {"array donesearch b $s; array startsearch b", Ok("s-1-b")},
        {"unset -nocomplain nosuch a(1); array names a", Ok("2")},
        {"array unset b; array exists b", Ok("0")},
        {"variable v 5; set v", Ok("5")},
        {"upvar #0 v w; set w", Ok("5")},
        {"global v; set v 6; set w", Ok("6")},
        {"set $", Error("can't read \"$\": no such variable")},
        {"array size", Error("wrong # args: should be \"array option "
                             "arrayName ?arg ...?\"")},
    };
    for (const CommandCase &c : scripts) {
        // The whole line goes through Zol_Eval, so substitution, nested commands and semicolons
        // are covered, which the single-command tests above do not aim at.
        int code = Zol_Eval(interp, c.line);
        EXPECT_EQ(c.expected, (Outcome{code, Zol_GetStringResult(interp)}))
            << c.line;
    }
}

} // namespace
