// The env array seen from C: what the process environment holds after
// scripts change it, variables set behind the interpreter's back, Zol_PutEnv,
// and the bookkeeping of the environment array and texts made for it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/zol.h"
#include "core/var.h"
#include "io/env.h"

extern char **environ;

namespace {

class EnvTest : public ::testing::Test {
protected:
    void SetUp() override { interp = Zol_CreateInterp(); }
    void TearDown() override { Zol_DeleteInterp(interp); }

    int Eval(const std::string &script)
    {
        return Zol_Eval(interp, script.c_str());
    }
    std::string Result() { return Zol_GetObjString(Zol_GetObjResult(interp)); }

    // The entry of environ for `name`, or NULL.
    static char *Entry(const char *name)
    {
        size_t length = std::strlen(name);
        for (char **p = environ; p != NULL && *p != NULL; p++) {
            if (std::strncmp(*p, name, length) == 0 && (*p)[length] == '=') {
                return *p;
            }
        }
        return NULL;
    }

    Zol_Interp *interp;
};

TEST_F(EnvTest, ElementsWriteThroughToTheEnvironment)
{
    ASSERT_EQ(Eval("set env(ZOLENV_ONE) first"), ZOL_OK);
    ASSERT_NE(std::getenv("ZOLENV_ONE"), nullptr);
    EXPECT_STREQ(std::getenv("ZOLENV_ONE"), "first");

    ASSERT_EQ(Eval("set env(ZOLENV_ONE) second"), ZOL_OK);
    EXPECT_STREQ(std::getenv("ZOLENV_ONE"), "second");

    ASSERT_EQ(Eval("unset env(ZOLENV_ONE)"), ZOL_OK);
    EXPECT_EQ(std::getenv("ZOLENV_ONE"), nullptr);
    EXPECT_EQ(Entry("ZOLENV_ONE"), nullptr);
}

TEST_F(EnvTest, ChangesMadeElsewhereAreSeen)
{
    // By the C library and through Zol_PutEnv, after the array was built.
    ASSERT_EQ(setenv("ZOLENV_OUTSIDE", "libc", 1), 0);
    EXPECT_EQ(Zol_PutEnv("ZOLENV_PUT=put"), 0);
    ASSERT_EQ(Eval("lsort [array names env ZOLENV_*]"), ZOL_OK);
    EXPECT_EQ(Result(), "ZOLENV_OUTSIDE ZOLENV_PUT");
    ASSERT_EQ(Eval("list $env(ZOLENV_OUTSIDE) $env(ZOLENV_PUT)"), ZOL_OK);
    EXPECT_EQ(Result(), "libc put");

    // An element read fetches the current value, and fails once the
    // variable is gone.
    ASSERT_EQ(setenv("ZOLENV_OUTSIDE", "changed", 1), 0);
    ASSERT_EQ(Eval("set env(ZOLENV_OUTSIDE)"), ZOL_OK);
    EXPECT_EQ(Result(), "changed");
    ASSERT_EQ(unsetenv("ZOLENV_OUTSIDE"), 0);
    EXPECT_EQ(Eval("set env(ZOLENV_OUTSIDE)"), ZOL_ERROR);
    EXPECT_EQ(Result(), "can't read \"env(ZOLENV_OUTSIDE)\": no such variable");
    ASSERT_EQ(Eval("array names env ZOLENV_OUTSIDE"), ZOL_OK);
    EXPECT_EQ(Result(), "");

    // Asking whether an element exists reads the environment too.
    EXPECT_NE(ZolFindDefinedVar(interp, "env(ZOLENV_PUT)"), nullptr);
    EXPECT_EQ(ZolFindDefinedVar(interp, "env(ZOLENV_NEVER)"), nullptr);

    ASSERT_EQ(Eval("unset env(ZOLENV_PUT)"), ZOL_OK);
    EXPECT_EQ(std::getenv("ZOLENV_PUT"), nullptr);
}

TEST_F(EnvTest, PutEnvTakesOnlyNameEqualsValue)
{
    struct Case {
        const char *text;
        const char *name;
        const char *expected; // NULL: not set
    } cases[] = {
        {"ZOLENV_P1=one", "ZOLENV_P1", "one"},
        {"ZOLENV_P2=", "ZOLENV_P2", ""},
        {"ZOLENV_P3=a=b", "ZOLENV_P3", "a=b"},
        {"ZOLENV_P4", "ZOLENV_P4", NULL},
        {"=ZOLENV_P5", "ZOLENV_P5", NULL},
    };
    EXPECT_EQ(Zol_PutEnv(NULL), 0);
    for (const Case &c : cases) {
        EXPECT_EQ(Zol_PutEnv(c.text), 0) << c.text;
        const char *value = std::getenv(c.name);
        if (c.expected == NULL) {
            EXPECT_EQ(value, nullptr) << c.text;
        } else {
            ASSERT_NE(value, nullptr) << c.text;
            EXPECT_STREQ(value, c.expected) << c.text;
        }
        unsetenv(c.name);
    }
}

TEST_F(EnvTest, SettingTheSameValueMakesNoNewText)
{
    ASSERT_EQ(Eval("set env(ZOLENV_SAME) value"), ZOL_OK);
    char *entry = Entry("ZOLENV_SAME");
    ASSERT_NE(entry, nullptr);
    char **array = environ;
    ASSERT_EQ(Eval("set env(ZOLENV_SAME) value"), ZOL_OK);
    EXPECT_EQ(Entry("ZOLENV_SAME"), entry);
    EXPECT_EQ(environ, array);
    ASSERT_EQ(Eval("set env(ZOLENV_SAME) other"), ZOL_OK);
    EXPECT_NE(Entry("ZOLENV_SAME"), nullptr);
    EXPECT_STREQ(std::getenv("ZOLENV_SAME"), "other");
    ASSERT_EQ(Eval("unset env(ZOLENV_SAME)"), ZOL_OK);
}

TEST_F(EnvTest, TheArrayGrowsAFewEntriesAtATime)
{
    // Each new array has room for the entries plus five; one entry must
    // stay free for the terminator, so after the first it is replaced
    // every fourth new variable.
    std::vector<int> changedAt;
    char **array = environ;
    for (int i = 0; i < 100; i++) {
        std::string name = "ZOLENV_GROW" + std::to_string(i);
        ASSERT_EQ(Eval("set env(" + name + ") " + std::to_string(i)), ZOL_OK);
        if (environ != array) {
            changedAt.push_back(i);
            array = environ;
            int count = 0;
            while (environ[count] != NULL) {
                count++;
            }
            EXPECT_EQ(ZolOwnEnvironSize(), count + 4) << name;
        }
    }
    ASSERT_GE(changedAt.size(), 24u);
    for (size_t k = 1; k < changedAt.size(); k++) {
        EXPECT_EQ(changedAt[k] - changedAt[k - 1], 4) << k;
    }
    for (int i = 0; i < 100; i++) {
        std::string name = "ZOLENV_GROW" + std::to_string(i);
        ASSERT_NE(std::getenv(name.c_str()), nullptr);
        EXPECT_EQ(std::getenv(name.c_str()), std::to_string(i));
        ASSERT_EQ(Eval("unset env(" + name + ")"), ZOL_OK);
        EXPECT_EQ(std::getenv(name.c_str()), nullptr);
    }
}

TEST_F(EnvTest, AnArrayInstalledByTheCLibraryIsLeftToIt)
{
    // Ours first, then the C library's own after a setenv; adding more
    // through the array must neither free nor overrun the library's.
    ASSERT_EQ(Eval("set env(ZOLENV_MINE) 1"), ZOL_OK);
    ASSERT_EQ(setenv("ZOLENV_LIBC", "2", 1), 0);
    for (int i = 0; i < 12; i++) {
        std::string name = "ZOLENV_MIX" + std::to_string(i);
        ASSERT_EQ(Eval("set env(" + name + ") v"), ZOL_OK);
    }
    EXPECT_STREQ(std::getenv("ZOLENV_MINE"), "1");
    EXPECT_STREQ(std::getenv("ZOLENV_LIBC"), "2");
    EXPECT_STREQ(std::getenv("ZOLENV_MIX11"), "v");
    for (int i = 0; i < 12; i++) {
        std::string name = "ZOLENV_MIX" + std::to_string(i);
        ASSERT_EQ(Eval("unset env(" + name + ")"), ZOL_OK);
    }
    ASSERT_EQ(Eval("unset env(ZOLENV_MINE)"), ZOL_OK);
    EXPECT_EQ(std::getenv("ZOLENV_MINE"), nullptr);
    ASSERT_EQ(unsetenv("ZOLENV_LIBC"), 0);
}

TEST_F(EnvTest, DeletingTheInterpreterLeavesTheEnvironment)
{
    ASSERT_EQ(Eval("set env(ZOLENV_STAYS) yes"), ZOL_OK);
    Zol_DeleteInterp(interp);
    interp = Zol_CreateInterp();
    EXPECT_STREQ(std::getenv("ZOLENV_STAYS"), "yes");
    ASSERT_EQ(Eval("set env(ZOLENV_STAYS)"), ZOL_OK);
    EXPECT_EQ(Result(), "yes");
    ASSERT_EQ(Eval("unset env(ZOLENV_STAYS)"), ZOL_OK);
}

} // namespace
