// Static packages and the load command as far as it serves them, and the
// lister behind "info loaded".  The list of packages is process-wide, so
// every test registers packages under names of its own.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "commands/loadcmd.h"
#include "core/interp.h"
#include "core/zol.h"

namespace {

// Drives the load command through scripts and the package lister through direct calls, comparing
// completion code and result as one string. The init procedures are registered as static packages;
// two of them count their calls in globals that SetUp clears, which lets a test tell a real
// initialisation from a load that found nothing to do. ModuleLoadTest repeats the checks with
// shared libraries that it compiles once for its whole suite.
int initCalls = 0;
int safeInitCalls = 0;

// Storing the count in a global variable lets a script see that the procedure ran in its own
// interpreter, and as which call.
int CountingInit(Zol_Interp *interp)
{
    initCalls++;
    Zol_SetVarValue(interp, "initialised", NULL, Zol_NewIntObj(initCalls),
                    ZOL_GLOBAL_ONLY);
    return ZOL_OK;
}

int CountingSafeInit(Zol_Interp *)
{
    safeInitCalls++;
    return ZOL_OK;
}

// Sets the result and the error code before returning, so a test can check that load passes both
// on.
int FailingInit(Zol_Interp *interp)
{
    Zol_SetObjResult(interp, Zol_NewStringObj("init refused", -1));
    Zol_SetObjErrorCode(interp, Zol_NewStringObj("LOAD REFUSED", -1));
    return ZOL_ERROR;
}

// Serves only as a procedure other than CountingInit, which is what makes a repeated package name
// a new record.
int OtherInit(Zol_Interp *)
{
    return ZOL_OK;
}

class LoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        interp = Zol_CreateInterp();
        // The counters are process-wide, so counts left by an earlier test would spoil the
        // expected numbers.
        initCalls = 0;
        safeInitCalls = 0;
    }
    void TearDown() override { Zol_DeleteInterp(interp); }

    // Evaluates a script; the outcome as "code: result".
    std::string Eval(const char *script)
    {
        int code = Zol_Eval(interp, script);
        return std::to_string(code) + ": " +
               Zol_GetObjString(Zol_GetObjResult(interp));
    }

    // A NULL target lists the packages of the whole process, an empty one those initialised in
    // this interpreter, and a name those of that slave. The list also stays behind as the
    // interpreter's result, where some tests read it again without the code.
    std::string Listed(const char *target)
    {
        Zol_ResetResult(interp);
        int code = ZolListLoadedPackages(interp, target);
        return std::to_string(code) + ": " + Zol_GetStringResult(interp);
    }

    Zol_Interp *interp = nullptr;
};

TEST_F(LoadTest, StaticPackageInitialisesOncePerInterpreter)
{
    Zol_RegisterStaticPackage(NULL, "Counted", CountingInit, NULL);
    EXPECT_EQ("0: ", Eval("load {} Counted"));
    EXPECT_EQ(1, initCalls);
    EXPECT_EQ("0: 1", Eval("set initialised"));
    // The second load in the same interpreter does nothing.
    EXPECT_EQ("0: ", Eval("load {} Counted"));
    EXPECT_EQ(1, initCalls);

    // Another interpreter initialises it again from the same record.
    Zol_Interp *other = Zol_CreateInterp();
    // The new interpreter has no note of the package, so the count goes from 1 to 2.
    EXPECT_EQ(ZOL_OK, Zol_Eval(other, "load {} Counted"));
    EXPECT_EQ(2, initCalls);
    Zol_DeleteInterp(other);
}

TEST_F(LoadTest, PackageNamesCompareWithoutCase)
{
    Zol_RegisterStaticPackage(NULL, "Casepkg", CountingInit, NULL);
    EXPECT_EQ("0: ", Eval("load {} CASEPKG"));
    EXPECT_EQ("0: ", Eval("load {} casepkg"));
    EXPECT_EQ(1, initCalls);
}

TEST_F(LoadTest, RegisteringTwiceKeepsOneRecord)
{
    Zol_RegisterStaticPackage(NULL, "Twice", CountingInit, NULL);
    Zol_RegisterStaticPackage(NULL, "Twice", CountingInit, NULL);
    EXPECT_EQ("0: ", Eval("load {} Twice"));
    Listed(NULL);
    std::string all = Zol_GetStringResult(interp);
    // Equal first and last positions mean that the list has no second entry of this name; further
    // down, different positions prove two.
    EXPECT_EQ(all.find("{{} Twice}"), all.rfind("{{} Twice}")) << all;
    // Different procedures under the name make a second record.
    Zol_RegisterStaticPackage(NULL, "Twice", OtherInit, NULL);
    Listed(NULL);
    all = Zol_GetStringResult(interp);
    EXPECT_NE(all.find("{{} Twice}"), all.rfind("{{} Twice}")) << all;
}

TEST_F(LoadTest, RegisteringWithInterpreterCountsAsInitialised)
{
    // Passing an interpreter marks the package as initialised there without calling the procedure,
    // so the later load leaves the count at 0.
    Zol_RegisterStaticPackage(interp, "Preset", CountingInit, NULL);
    EXPECT_EQ("0: ", Eval("load {} Preset"));
    EXPECT_EQ(0, initCalls);
    EXPECT_EQ("0: {{} Preset}", Listed(""));
}

TEST_F(LoadTest, ListsNewestFirst)
{
    Zol_RegisterStaticPackage(NULL, "First", CountingInit, NULL);
    Zol_RegisterStaticPackage(NULL, "Second", CountingInit, NULL);
    EXPECT_EQ("0: ", Listed(""));
    EXPECT_EQ("0: ", Eval("load {} First; load {} Second"));
    EXPECT_EQ("0: {{} Second} {{} First}", Listed(""));
    Listed(NULL);
    std::string all = Zol_GetStringResult(interp);
    // Only the head of the list can be checked, because packages registered by other tests may
    // follow.
    EXPECT_EQ(0u, all.find("{{} Second} {{} First}")) << all;
}

TEST_F(LoadTest, FailingInitLeavesNoNoteAndCarriesTheError)
{
    Zol_RegisterStaticPackage(NULL, "Refuses", FailingInit, NULL);
    EXPECT_EQ("1: init refused", Eval("load {} Refuses"));
    EXPECT_EQ("0: LOAD REFUSED", Eval("set errorCode"));
    EXPECT_EQ("0: ", Listed(""));
}

// The order of checks shows in the messages: a missing interpreter is reported before an unknown
// package, and a file name that yields no package name fails before the file is opened. After
// "lib" is dropped, lib.so has no letters left, and 9lives.so starts with a digit.
TEST_F(LoadTest, Errors)
{
    struct Case {
        const char *script;
        const char *expected;
    } cases[] = {
        {"load", "1: wrong # args: should be \"load fileName ?packageName? "
                 "?interp?\""},
        {"load a b c d", "1: wrong # args: should be \"load fileName "
                         "?packageName? ?interp?\""},
        {"load {} {}", "1: must specify either file name or package name"},
        {"load {}", "1: must specify either file name or package name"},
        {"load {} Neverregistered",
         "1: package \"Neverregistered\" isn't loaded statically"},
        {"load {} Neverregistered nosuch",
         "1: could not find interpreter \"nosuch\""},
        {"load /x/9lives.so", "1: couldn't figure out package name for "
                              "/x/9lives.so"},
        {"load /x/lib.so", "1: couldn't figure out package name for "
                           "/x/lib.so"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.expected, Eval(c.script)) << c.script;
    }
    EXPECT_EQ("1: could not find interpreter \"nosuch\"", Listed("nosuch"));
    // The target is parsed as a list, so bad list syntax is reported before any lookup.
    EXPECT_EQ("1: unmatched open brace in list", Listed("{a"));
}

TEST_F(LoadTest, StaticPackageWithoutInitProcedure)
{
    Zol_RegisterStaticPackage(NULL, "Safeonly", NULL, CountingSafeInit);
    EXPECT_EQ("1: couldn't find procedure Safeonly_Init",
              Eval("load {} Safeonly"));
    // Setting the flag makes the same interpreter a safe one, so the same record now goes through
    // its other procedure.
    interp->flags |= ZOL_SAFE_INTERP;
    EXPECT_EQ("0: ", Eval("load {} Safeonly"));
    EXPECT_EQ(1, safeInitCalls);
}

TEST_F(LoadTest, SafeInterpreterNeedsSafeInit)
{
    Zol_RegisterStaticPackage(NULL, "Unsafe", CountingInit, NULL);
    Zol_RegisterStaticPackage(NULL, "Safeok", CountingInit, CountingSafeInit);
    interp->flags |= ZOL_SAFE_INTERP;
    EXPECT_EQ("1: can't use package in a safe interpreter: no "
              "Unsafe_SafeInit procedure",
              Eval("load {} Unsafe"));
    EXPECT_EQ("0: ", Eval("load {} Safeok"));
    // The zero shows that the ordinary init procedure is not called in a safe interpreter, even
    // though the package has one.
    EXPECT_EQ(0, initCalls);
    EXPECT_EQ(1, safeInitCalls);
}

// Modules built for the test with the system's C compiler, in a
// temporary directory of their own; the tests are skipped without one.
class ModuleLoadTest : public LoadTest {
protected:
    static void SetUpTestSuite()
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array.
        char pattern[] = "/tmp/zol-load-XXXXXX";
        if (mkdtemp(pattern) == NULL) {
            return;
        }
        dir = pattern;
        // Foo_bar's init succeeds the first time only, so a second call
        // shows.
        ok = Build("libfoo_bar2.so",
                   "static int calls = 0;\n"
                   "int Foo_bar_Init(void *i) { (void)i; return calls++; }\n"
                   "int Foo_bar_SafeInit(void *i) { (void)i; return 0; }\n") &&
             Build("libnoinit.so", "int Other_Init(void *i) { (void)i; "
                                   "return 0; }\n") &&
             Build("plain.so", "int Plain_Init(void *i) { (void)i; "
                               "return 0; }\n");
    }

    // The modules stay loaded; their files can go.
    static void TearDownTestSuite()
    {
        // The name is empty when the directory could not be made, and then there is nothing to
        // remove.
        if (!dir.empty()) {
            std::system(("rm -rf " + dir).c_str());
        }
    }

    static bool Build(const char *name, const char *source)
    {
        std::string base = dir + "/" + name;
        // The temporary stream is closed at the end of this statement, so the source is complete
        // on disk before the compiler reads it.
        std::ofstream(base + ".c") << source;
        std::string command = "cc -shared -fPIC -o " + base + " " + base +
                              ".c >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }

    void SetUp() override
    {
        // The interpreter is created before a possible skip, because TearDown runs for skipped
        // tests too and deletes it.
        LoadTest::SetUp();
        if (!ok) {
            GTEST_SKIP() << "no C compiler to build test modules";
        }
    }

    std::string Load(Zol_Interp *in, const std::string &words)
    {
        int code = Zol_Eval(in, ("load " + words).c_str());
        return std::to_string(code) + ": " +
               Zol_GetObjString(Zol_GetObjResult(in));
    }

    static std::string dir;
    static bool ok;
};

std::string ModuleLoadTest::dir;
// Stays false when the directory or any of the builds fails, which makes SetUp skip the tests.
bool ModuleLoadTest::ok = false;

TEST_F(ModuleLoadTest, ModuleLoadsOnceAndServesEveryInterpreter)
{
    std::string path = dir + "/libfoo_bar2.so";
    // The name comes from the file: after "lib", letters and underscores.
    EXPECT_EQ("0: ", Load(interp, path));
    EXPECT_EQ("0: {" + path + " Foo_bar}", Listed(""));
    // Loaded and initialised here already: nothing is called.
    EXPECT_EQ("0: ", Load(interp, path));
    EXPECT_EQ("0: ", Load(interp, path + " FOO_BAR"));
    EXPECT_EQ("1: file \"" + path +
                  "\" is already loaded for package \"Foo_bar\"",
              Load(interp, path + " Other"));

    // Another interpreter calls the init procedure again, from the same
    // record: its failure adds no note there.
    Zol_Interp *other = Zol_CreateInterp();
    // The module's counter now returns 1, which is ZOL_ERROR; the result is empty because the
    // module sets no message.
    EXPECT_EQ("1: ", Load(other, path));
    Zol_ResetResult(other);
    EXPECT_EQ(ZOL_OK, ZolListLoadedPackages(other, ""));
    EXPECT_STREQ("", Zol_GetStringResult(other));
    Zol_DeleteInterp(other);

    Listed(NULL);
    std::string all = Zol_GetStringResult(interp);
    EXPECT_EQ(all.find(path), all.rfind(path)) << all;
}

TEST_F(ModuleLoadTest, ModuleErrors)
{
    // The procedure name is the package name with a capital first letter, the rest in lower case,
    // and "_Init": libnoinit gives Noinit_Init, and other_INIT gives Other_init_Init. Neither
    // failure ties the file to a package, so the third name can still load it.
    EXPECT_EQ("1: couldn't find procedure Noinit_Init",
              Load(interp, dir + "/libnoinit.so"));
    EXPECT_EQ("1: couldn't find procedure Other_init_Init",
              Load(interp, dir + "/libnoinit.so other_INIT"));
    // The explicit name finds the procedure.
    EXPECT_EQ("0: ", Load(interp, dir + "/libnoinit.so other"));

    std::string missing = dir + "/libmissing.so";
    std::string outcome = Load(interp, missing);
    // Only the beginning is compared, since the rest of the message comes from the system's
    // loader.
    EXPECT_EQ(0u, outcome.find("1: couldn't load file \"" + missing + "\": "))
        << outcome;
}

TEST_F(ModuleLoadTest, SafeInterpretersNeedTheSafeInitProcedure)
{
    // The last argument makes the slave a safe interpreter.
    ASSERT_NE(nullptr, Zol_CreateSlave(interp, "s", 1));
    EXPECT_EQ("1: can't use package in a safe interpreter: no "
              "Plain_SafeInit procedure",
              Load(interp, dir + "/plain.so Plain s"));
    EXPECT_EQ("0: ", Load(interp, dir + "/plain.so Plain"));
    EXPECT_EQ("0: {" + dir + "/plain.so Plain}", Listed(""));
    // The module is now initialised in the parent, but the refused load left no note in the slave.
    EXPECT_EQ("0: ", Listed("s"));
}

} // namespace
