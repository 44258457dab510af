// Slave interpreters and aliases from C: the public operations, deleting a
// slave directly, the alias nesting limit and the alias-loop check made
// when a command is renamed.

#include <gtest/gtest.h>

#include <string>

#include "commands/interpcmd.h"
#include "core/interp.h"
#include "core/zol.h"

namespace {

// Drives slave interpreters and aliases through the C calls, then checks the outcome either by
// pointer and return code or by running a script that looks at the same state. SetUp gives each
// test its own master interpreter and TearDown deletes it. Eval folds the return code and the
// result into one string, so "1: ..." means the script failed, while Result reads only the text a
// C call left behind. That text stays in the interpreter between calls, so several tests reset it
// before the next step.
class InterpCmdTest : public ::testing::Test {
protected:
    void SetUp() override { interp = Zol_CreateInterp(); }
    void TearDown() override { Zol_DeleteInterp(interp); }

    // The code is stored before the result is read, because the operands of + have no fixed order
    // and the result is only there once the script has run.
    std::string Eval(Zol_Interp *in, const char *script)
    {
        int code = Zol_Eval(in, script);
        return std::to_string(code) + ": " +
               Zol_GetObjString(Zol_GetObjResult(in));
    }

    std::string Result(Zol_Interp *in) { return Zol_GetStringResult(in); }

    Zol_Interp *interp = nullptr;
};

TEST_F(InterpCmdTest, CreateSlaveAndFindItAgain)
{
    Zol_Interp *a = Zol_CreateSlave(interp, "a", 1);
    ASSERT_NE(nullptr, a);
    // The name is a list path: this makes slave b inside a, which is why the lookup of "b" from a
    // finds the same interpreter.
    Zol_Interp *b = Zol_CreateSlave(interp, "a b", 1);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(a, Zol_GetSlave(interp, "a"));
    EXPECT_EQ(b, Zol_GetSlave(interp, "a b"));
    EXPECT_EQ(b, Zol_GetSlave(a, "b"));
    EXPECT_EQ(interp, Zol_GetSlave(interp, ""));
    EXPECT_EQ(interp, Zol_GetMaster(a));
    EXPECT_EQ(a, Zol_GetMaster(b));
    EXPECT_EQ(nullptr, Zol_GetMaster(interp));
    EXPECT_EQ(nullptr, Zol_GetMaster(NULL));

    EXPECT_EQ(nullptr, Zol_GetSlave(interp, "a c"));
    EXPECT_EQ("could not find interpreter \"a c\"", Result(interp));
    Zol_ResetResult(interp);
    EXPECT_EQ(nullptr, Zol_CreateSlave(interp, "a", 1));
    EXPECT_EQ("interpreter named \"a\" already exists, cannot create",
              Result(interp));
}

TEST_F(InterpCmdTest, InterpPathOfDescendantsOnly)
{
    Zol_Interp *a = Zol_CreateSlave(interp, "a", 1);
    // The last name holds a space, so the path must come back with its braces; without them it
    // would read as three names.
    Zol_Interp *b = Zol_CreateSlave(interp, "a {b c}", 1);
    ASSERT_NE(nullptr, b);
    Zol_ResetResult(interp);
    EXPECT_EQ(ZOL_OK, Zol_GetInterpPath(interp, b));
    EXPECT_EQ("a {b c}", Result(interp));
    Zol_ResetResult(interp);
    EXPECT_EQ(ZOL_OK, Zol_GetInterpPath(interp, interp));
    EXPECT_EQ("", Result(interp));
    EXPECT_EQ(ZOL_ERROR, Zol_GetInterpPath(a, interp));
    EXPECT_EQ(ZOL_ERROR, Zol_GetInterpPath(a, NULL));
}

TEST_F(InterpCmdTest, DeletingSlaveDirectlyRemovesItsCommand)
{
    Zol_Interp *a = Zol_CreateSlave(interp, "a", 1);
    ASSERT_NE(nullptr, Zol_CreateSlave(interp, "a b", 1));
    // The alias lives in the master but its target is in a. Deleting a has to take this alias away
    // too, not just the command named after the slave.
    ASSERT_EQ(ZOL_OK, Zol_CreateAlias(interp, "intoA", a, "set", 0, NULL));
    Zol_DeleteInterp(a);
    EXPECT_EQ("0: ", Eval(interp, "interp slaves"));
    EXPECT_EQ("1: invalid command name \"a\"", Eval(interp, "a eval {}"));
    EXPECT_EQ("0: ", Eval(interp, "interp aliases"));
}

TEST_F(InterpCmdTest, CreateAliasFromC)
{
    Zol_Interp *a = Zol_CreateSlave(interp, "a", 1);
    const char *words[] = {"lead", "two words"};
    // The stored words go in front of the caller's, so "al x" runs list with lead, "two words" and
    // x. The braces in the answer show that "two words" stayed a single word.
    ASSERT_EQ(ZOL_OK, Zol_CreateAlias(a, "al", interp, "list", 2, words));
    EXPECT_EQ("0: lead {two words} x", Eval(a, "al x"));

    Zol_Interp *target = NULL;
    const char *targetName = NULL;
    int argc = -1;
    const char **argv = NULL;
    ASSERT_EQ(ZOL_OK,
              Zol_GetAlias(a, "al", &target, &targetName, &argc, &argv));
    EXPECT_EQ(interp, target);
    EXPECT_STREQ("list", targetName);
    ASSERT_EQ(2, argc);
    EXPECT_STREQ("lead", argv[0]);
    EXPECT_STREQ("two words", argv[1]);
    EXPECT_EQ(nullptr, argv[2]);
    // One call frees the array; its strings are not freed one by one.
    Zol_FreeMemory(argv);

    int objc = -1;
    Zol_Obj **objv = NULL;
    ASSERT_EQ(ZOL_OK, Zol_GetAliasObj(a, "al", NULL, NULL, &objc, &objv));
    ASSERT_EQ(2, objc);
    EXPECT_STREQ("two words", Zol_GetObjString(objv[1]));

    EXPECT_EQ(ZOL_ERROR, Zol_GetAlias(a, "nosuch", NULL, NULL, NULL, NULL));
    EXPECT_EQ("alias \"nosuch\" not found", Result(a));
}

TEST_F(InterpCmdTest, CreateAliasObjAndLoopFromC)
{
    Zol_Obj *word = Zol_NewStringObj("w", -1);
    // The test holds its own reference across the call and drops it straight after, so the word
    // cannot vanish while it is being passed.
    Zol_IncrRefCount(word);
    ASSERT_EQ(ZOL_OK,
              Zol_CreateAliasObj(interp, "first", interp, "second", 1, &word));
    Zol_DecrRefCount(word);
    EXPECT_EQ(ZOL_ERROR,
              Zol_CreateAliasObj(interp, "second", interp, "first", 0, NULL));
    EXPECT_EQ("cannot define or rename alias \"second\": would create a loop",
              Result(interp));
    EXPECT_EQ("0: first", Eval(interp, "interp aliases"));
}

TEST_F(InterpCmdTest, AliasStopsAtTheTargetsNestingLimit)
{
    ASSERT_EQ(ZOL_OK, Zol_CreateAlias(interp, "al", interp, "set", 0, NULL));
    EXPECT_EQ("0: 1", Eval(interp, "al x 1"));
    // The evaluation takes one level, the alias the next.
    interp->nestingLimit = 1;
    EXPECT_EQ("1: too many nested calls to AliasObjCmd (infinite loop using "
              "alias?)",
              Eval(interp, "al x 2"));
    interp->nestingLimit = 1000;
    // The refused call must give back the level it took. A level left behind would bring every
    // later evaluation closer to the limit.
    EXPECT_EQ(0, interp->nestingLevel);
    EXPECT_EQ("0: 1", Eval(interp, "set x"));
}

TEST_F(InterpCmdTest, SlaveTakesTheMastersNestingLimit)
{
    // The limit is set before the slave is made, since the slave's value is checked straight after
    // creation.
    interp->nestingLimit = 57;
    Zol_Interp *a = Zol_CreateSlave(interp, "a", 1);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(57, a->nestingLimit);
}

TEST_F(InterpCmdTest, RenameCannotCloseAnAliasLoop)
{
    ASSERT_EQ(ZOL_OK, Zol_CreateAlias(interp, "a", interp, "b", 0, NULL));
    ASSERT_EQ(ZOL_OK, Zol_CreateAlias(interp, "c2", interp, "a", 0, NULL));
    // Renaming c2 to b would make a -> b -> a.
    Zol_ResetResult(interp);
    EXPECT_EQ(ZOL_ERROR, ZolRenameCommand(interp, "c2", "b"));
    EXPECT_EQ("cannot define or rename alias \"c2\": would create a loop",
              Result(interp));
    // The command keeps its old name.
    EXPECT_EQ("0: a", Eval(interp, "interp alias {} c2"));
    Zol_ResetResult(interp);
    // No alias points at d, so the same command can still be renamed after the refusal.
    EXPECT_EQ(ZOL_OK, ZolRenameCommand(interp, "c2", "d"));
}

TEST_F(InterpCmdTest, MakeInterpSafe)
{
    EXPECT_EQ(0, Zol_InterpIsSafe(interp));
    EXPECT_EQ(0, Zol_InterpIsSafe(NULL));
    EXPECT_EQ(ZOL_OK, Zol_MakeInterpSafe(interp));
    EXPECT_EQ(1, Zol_InterpIsSafe(interp));
    EXPECT_EQ("1: invalid command name \"open\"", Eval(interp, "open x"));
    EXPECT_EQ("1: can not find channel named \"stdout\"",
              Eval(interp, "puts x"));
    EXPECT_EQ("1: permission denied: safe interpreter cannot hide commands",
              Eval(interp, "interp hide {} set"));
}

} // namespace
