// What scripts cannot see of the info command: the script-file name it
// sets belongs to the interpreter and goes with it.

#include "tests/commands/command_runner.h"

namespace {

class InfoCmdTest : public CommandTest {};

TEST_F(InfoCmdTest, ScriptNameSetOutsideSourcingIsReleasedWithTheInterp)
{
    EXPECT_EQ(Ok("first.zol"), Run("info script first.zol"));
    EXPECT_EQ(Ok("second.zol"), Run("info script second.zol"));
    EXPECT_EQ(Ok("second.zol"), Run("info script"));
    // The value-leak check after the test finds the last name released.
}

TEST_F(InfoCmdTest, ScriptNameSetTwiceToTheSameValue)
{
    Zol_Obj *name = Zol_NewStringObj("same.zol", -1);
    Zol_IncrRefCount(name);
    Zol_Obj *info = Zol_NewStringObj("info", -1);
    Zol_IncrRefCount(info);
    Zol_Obj *script = Zol_NewStringObj("script", -1);
    Zol_IncrRefCount(script);
    std::vector<Zol_Obj *> words = {info, script, name};
    EXPECT_EQ(Ok("same.zol"), Invoke(words));
    EXPECT_EQ(Ok("same.zol"), Invoke(words));
    EXPECT_EQ(interp->scriptFile, name);
    Release(words);
}

} // namespace
