// Start-up values taken from the host: the executable's path, the library
// path, the system encoding chosen from the locale, the platform
// variables and the environment search; and the initialisation of an
// interpreter: Zol_Init, the start-up file and script files.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/interp.h"
#include "core/startup.h"
#include "io/init.h"
#include "platform/platform.h"

extern char **environ;

namespace {

// Sets (or, with NULL, unsets) environment variables for one test and puts
// them back afterwards.
class EnvGuard {
public:
    // The old value is recorded at the first call for a name and not again, so a test may set the
    // same variable several times and still get the original back. The text is copied at once
    // because setenv may invalidate what getenv returned.
    void Set(const char *name, const char *value)
    {
        if (saved_.find(name) == saved_.end()) {
            const char *old = std::getenv(name);
            saved_[name] = old != NULL ? std::make_pair(true, std::string(old))
                                       : std::make_pair(false, std::string());
        }
        if (value != NULL) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // The flag in the saved pair tells a variable that was unset from one that was set to nothing,
    // so the former is removed again and not left behind empty.
    ~EnvGuard()
    {
        for (auto &[name, old] : saved_) {
            if (old.first) {
                setenv(name.c_str(), old.second.c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

private:
    std::map<std::string, std::pair<bool, std::string>> saved_;
};

// A directory of the test's own, removed with its files afterwards.
class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/zol-startup-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    const std::string &path() const { return path_; }
    // The name may lead through a subdirectory, which MakeDir must have created first. Binary mode
    // writes the bytes as given, including the Ctrl-Z of one script. The temporary stream is
    // closed at the end of its statement, so the contents are complete before chmod, which sets
    // the mode regardless of the umask.
    std::string Write(const std::string &name, const std::string &content,
                      mode_t mode = 0644) const
    {
        std::string file = path_ + "/" + name;
        std::ofstream(file, std::ios::binary) << content;
        chmod(file.c_str(), mode);
        return file;
    }
    std::string MakeDir(const std::string &name) const
    {
        std::string dir = path_ + "/" + name;
        mkdir(dir.c_str(), 0755);
        return dir;
    }

private:
    std::string path_;
};

// Copies the elements out, so the result does not depend on the list staying alive. A null value,
// or one that is not a valid list, gives an empty vector; passing no interpreter means no error
// message is stored.
std::vector<std::string> Elements(Zol_Obj *list)
{
    std::vector<std::string> out;
    int count;
    Zol_Obj **elements;
    if (list != NULL &&
        Zol_ListObjGetElements(NULL, list, &count, &elements) == ZOL_OK) {
        for (int i = 0; i < count; i++) {
            out.push_back(Zol_GetObjString(elements[i]));
        }
    }
    return out;
}

std::vector<std::string> LibraryPath()
{
    return Elements(ZolFetchLibraryPath());
}

// The library path holding only the repository's library, where the
// encoding files are.
void UseRepositoryLibrary()
{
    // The stored string is read as a list, so the directory must contain no spaces if it is to
    // count as one entry.
    ZolStoreLibraryPath(Zol_NewStringObj(ZOL_LIBRARY_DIR, -1));
}

// Clears the two other sources of entries, the encoding directory and ZOL_LIBRARY, so that the
// path depends on the executable name a test passes in. The path and the encoding directory
// outlive a test and are cleared again afterwards.
class LibraryPathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZolInitSubsystems();
        env.Set("ZOL_LIBRARY", NULL);
        Zol_SetEncodingDir(NULL);
    }
    void TearDown() override
    {
        Zol_SetEncodingDir(NULL);
        ZolStoreLibraryPath(NULL);
    }
    EnvGuard env;
};

TEST_F(LibraryPathTest, EntriesAroundTheExecutable)
{
    // Dropping the last two components leaves /usr/local, dropping three leaves /usr and dropping
    // four leaves nothing. The first two prefixes get "lib/zol8.4" and then "library"; the last
    // two get "zol8.4a4/library". The built-in default closes the list.
    ZolpInitLibraryPath("/usr/local/bin/zolsh");
    EXPECT_EQ((std::vector<std::string>{
                  "/usr/local/lib/zol8.4", "/usr/lib/zol8.4",
                  "/usr/local/library", "/usr/library",
                  "/usr/zol8.4a4/library", "/zol8.4a4/library",
                  "../../lib/zol8.4"}),
              LibraryPath());

    // A build directory beside the library finds it third.
    ZolpInitLibraryPath("/src/zolsh/build/zolsh");
    // Dropping "build/zolsh" leaves /src/zolsh. Its "library" entry comes after the two
    // "lib/zol8.4" entries, so it has index 2.
    EXPECT_EQ("/src/zolsh/library", LibraryPath().at(2));
}

TEST_F(LibraryPathTest, ShortExecutablePaths)
{
    // Two components give no entries, three only those of the directory
    // before the file name.
    ZolpInitLibraryPath("/zolsh");
    EXPECT_EQ(std::vector<std::string>{"../../lib/zol8.4"}, LibraryPath());
    // The root counts as a component, so this path has three. Dropping two leaves an empty prefix,
    // which gives /lib/zol8.4 and /library, and there is nothing further up to try.
    ZolpInitLibraryPath("/bin/zolsh");
    EXPECT_EQ((std::vector<std::string>{"/lib/zol8.4", "/library",
                                        "../../lib/zol8.4"}),
              LibraryPath());
    ZolpInitLibraryPath(NULL);
    EXPECT_EQ(std::vector<std::string>{"../../lib/zol8.4"}, LibraryPath());
    // Doubled slashes make no empty components.
    ZolpInitLibraryPath("//opt//bin///zolsh");
    // The path is treated as /opt/bin/zolsh, whose prefix after dropping two components is /opt.
    EXPECT_EQ("/opt/lib/zol8.4", LibraryPath().at(0));
}

TEST_F(LibraryPathTest, EncodingDirectoryAndZolLibraryComeFirst)
{
    Zol_SetEncodingDir("/enc");
    env.Set("ZOL_LIBRARY", "/home/me/mylib");
    // The sibling entry is ZOL_LIBRARY with its last component replaced by the version's directory
    // name: /home/me/mylib gives /home/me/zol8.4.
    ZolpInitLibraryPath(NULL);
    EXPECT_EQ((std::vector<std::string>{"/enc", "/home/me/mylib",
                                        "/home/me/zol8.4",
                                        "../../lib/zol8.4"}),
              LibraryPath());

    // A directory already named for this version (in any case) has no
    // sibling; an empty variable counts as unset.
    Zol_SetEncodingDir("");
    // The trailing slash of "/opt/ZOL8.4/" must not hide the match with the version name, yet the
    // entry itself keeps the spelling it was given.
    for (const char *named : {"/opt/zol8.4", "/opt/ZOL8.4/", "zol8.4"}) {
        env.Set("ZOL_LIBRARY", named);
        ZolpInitLibraryPath(NULL);
        EXPECT_EQ((std::vector<std::string>{named, "../../lib/zol8.4"}),
                  LibraryPath())
            << named;
    }
    env.Set("ZOL_LIBRARY", "");
    ZolpInitLibraryPath(NULL);
    EXPECT_EQ(std::vector<std::string>{"../../lib/zol8.4"}, LibraryPath());
}

// Encodings are loaded from files found through the library path, so the repository's library is
// installed first. The system encoding is shared by the whole process and is reset after a test.
class SystemEncodingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZolInitSubsystems();
        UseRepositoryLibrary();
    }
    void TearDown() override
    {
        Zol_SelectSystemEncoding(NULL, NULL);
        ZolStoreLibraryPath(NULL);
    }
    EnvGuard env;
};

TEST_F(SystemEncodingTest, LocaleNames)
{
    // A locale found in the table decides directly: "ja_JP" gives euc-jp. Otherwise the text after
    // the dot is lower-cased and tried as an encoding name, so "ru_RU.KOI8-R" gives koi8-r.
    // "de_DE.ISO8859-15@euro" ends at cp437, because the modifier stays part of the name and no
    // such encoding exists.
    struct Case {
        const char *locale;
        const char *encoding;
    };
    const Case cases[] = {
        {"ja_JP.SJIS", "shiftjis"},
        {"ja_JP", "euc-jp"},
        {"ja_JP.JIS", "iso2022-jp"},
        {"ko_KR.eucKR", "euc-kr"},
        {"ru", "iso8859-5"},
        {"zh", "cp936"},
        // Not in the table: the lower-cased text after the first dot.
        {"ru_RU.KOI8-R", "koi8-r"},
        {"en_US.UTF-8", "utf-8"},
        {"de_DE.ISO8859-15@euro", "cp437"},
        {"xx.cp1252", "cp1252"},
        // The table is case-sensitive.
        {"JA_JP", "cp437"},
        {"en_US.nosuch", "cp437"},
        {"en_US.", "cp437"},
        {"C", "cp437"},
        {"", "cp437"},
        {NULL, "cp437"},
    };
    for (const Case &c : cases) {
        // A selection that fails leaves the encoding as it was, so without this reset the result
        // of one case could pass for that of the next.
        Zol_SelectSystemEncoding(NULL, NULL);
        ZolpSelectEncodingForLocale(c.locale);
        EXPECT_STREQ(c.encoding, Zol_NameOfEncoding(NULL))
            << (c.locale != NULL ? c.locale : "(none)");
    }
}

TEST_F(SystemEncodingTest, AnEncodingThatCannotBeLoadedKeepsThePrevious)
{
    // With no encoding files within reach, "unicode" can still be selected but shiftjis cannot be
    // loaded. Neither that failure nor a missing locale may disturb the current choice.
    ZolStoreLibraryPath(Zol_NewStringObj("/nonexistent", -1));
    ASSERT_EQ(ZOL_OK, Zol_SelectSystemEncoding(NULL, "unicode"));
    ZolpSelectEncodingForLocale("ja_JP.SJIS");
    EXPECT_STREQ("unicode", Zol_NameOfEncoding(NULL));
    ZolpSelectEncodingForLocale(NULL);
    EXPECT_STREQ("unicode", Zol_NameOfEncoding(NULL));
}

// The choice is made once per process; finalisation lets the next
// start-up make it again.
TEST(ChooseSystemEncodingTest, VariablesInOrderOnceNumbersStayC)
{
    EnvGuard env;
    // An earlier test may already have used up the one choice, so the subsystems are shut down and
    // started again. The library path is stored anew after each restart in this test, before the
    // encoding is chosen.
    Zol_Finalize();
    ZolInitSubsystems();
    UseRepositoryLibrary();
    env.Set("LC_ALL", "");
    env.Set("LC_CTYPE", "ru_RU.KOI8-R");
    env.Set("LANG", "ja_JP.SJIS");
    ZolpChooseSystemEncoding();
    // LC_CTYPE is preferred to LANG, which would have given shiftjis.
    EXPECT_STREQ("koi8-r", Zol_NameOfEncoding(NULL));
    // Passing NULL only queries the locale. A different numeric locale could change the decimal
    // point that the C library uses to read and print numbers.
    EXPECT_STREQ("C", std::setlocale(LC_NUMERIC, NULL));

    // "iso8859-1" is kept loaded.
    Zol_Encoding *latin1 = Zol_AcquireEncoding(NULL, "iso8859-1");
    ASSERT_NE(nullptr, latin1);
    Zol_ReleaseEncoding(latin1);

    // Done once: a second call changes nothing.
    env.Set("LC_ALL", "ko");
    ZolpChooseSystemEncoding();
    EXPECT_STREQ("koi8-r", Zol_NameOfEncoding(NULL));

    // The value "ko" set above takes effect only now: after the restart the choice is made again
    // and gives euc-kr.
    Zol_Finalize();
    ZolInitSubsystems();
    UseRepositoryLibrary();
    ZolpChooseSystemEncoding();
    EXPECT_STREQ("euc-kr", Zol_NameOfEncoding(NULL));

    Zol_Finalize();
    ZolInitSubsystems();
    UseRepositoryLibrary();
    // With none of the three variables set, the choice falls back to cp437.
    env.Set("LC_ALL", NULL);
    env.Set("LC_CTYPE", NULL);
    env.Set("LANG", NULL);
    ZolpChooseSystemEncoding();
    EXPECT_STREQ("cp437", Zol_NameOfEncoding(NULL));

    // The C locale is process-wide state that EnvGuard does not cover, so it is set back by hand.
    // The last restart leaves the subsystems running with the choice still open for later tests.
    std::setlocale(LC_CTYPE, "C");
    Zol_Finalize();
    ZolInitSubsystems();
}

TEST(ChooseSystemEncodingTest, LibraryPathIsReadInTheChosenEncoding)
{
    EnvGuard env;
    Zol_Finalize();
    ZolInitSubsystems();
    env.Set("LC_ALL", "en_US.UTF-8");
    // Host bytes of "/tmp/caf\xe9" in UTF-8, then the library.
    Zol_Obj *path = Zol_NewObj();
    Zol_ListObjAppendElement(NULL, path,
                             Zol_NewStringObj("/tmp/caf\xc3\xa9", -1));
    Zol_ListObjAppendElement(NULL, path, Zol_NewStringObj(ZOL_LIBRARY_DIR, -1));
    ZolStoreLibraryPath(path);
    // The path is stored before the encoding is known, so its entries are raw host bytes at that
    // point. Choosing the encoding has to convert them, and for UTF-8 the two bytes c3 a9 stay as
    // they are.
    ZolpChooseSystemEncoding();
    EXPECT_STREQ("utf-8", Zol_NameOfEncoding(NULL));
    EXPECT_EQ("/tmp/caf\xc3\xa9", LibraryPath().at(0));

    Zol_Finalize();
    ZolInitSubsystems();
    env.Set("LC_ALL", "xx.iso8859-1");
    path = Zol_NewObj();
    Zol_ListObjAppendElement(NULL, path, Zol_NewStringObj("/tmp/caf\xe9", -1));
    Zol_ListObjAppendElement(NULL, path, Zol_NewStringObj(ZOL_LIBRARY_DIR, -1));
    ZolStoreLibraryPath(path);
    ZolpChooseSystemEncoding();
    EXPECT_STREQ("iso8859-1", Zol_NameOfEncoding(NULL));
    // The single byte e9 is character U+00E9 in iso8859-1, which the interpreter's UTF-8 strings
    // hold as c3 a9. The entry was stored with four bytes after "/tmp/" and comes back with five.
    EXPECT_EQ("/tmp/caf\xc3\xa9", LibraryPath().at(0));

    std::setlocale(LC_CTYPE, "C");
    Zol_Finalize();
    ZolInitSubsystems();
}

// Fixture with a fresh interpreter. The library path belongs to the process and not to the
// interpreter, so it is cleared separately once the interpreter is gone.
class InterpTest : public ::testing::Test {
protected:
    void SetUp() override { interp = Zol_CreateInterp(); }
    void TearDown() override
    {
        Zol_DeleteInterp(interp);
        ZolStoreLibraryPath(NULL);
    }
    // Reads a global scalar, or an array element when one is given. An absent variable comes back
    // as "<unset>", so tests can compare it like any other text.
    std::string Global(const char *name, const char *element = NULL)
    {
        Zol_Obj *value = Zol_GetVarValue(interp, name, element,
                                         ZOL_GLOBAL_ONLY);
        return value != NULL ? Zol_GetObjString(value) : "<unset>";
    }
    // Holding a reference during the call keeps the value alive whether or not the variable takes
    // it. Releasing it afterwards leaves the variable's own reference.
    void SetGlobal(const char *name, const std::string &text)
    {
        Zol_Obj *value = Zol_NewStringObj(text.c_str(), -1);
        Zol_IncrRefCount(value);
        Zol_SetVarValue(interp, name, NULL, value, ZOL_GLOBAL_ONLY);
        Zol_DecrRefCount(value);
    }
    // The names of `commands` that the interpreter lacks.
    std::string Missing(const std::vector<const char *> &commands)
    {
        // Names are joined with a space in front, ready to follow "not built yet:" in a skip
        // message. An empty result means that nothing is missing.
        std::string missing;
        for (const char *name : commands) {
            Zol_CmdInfo info;
            if (!Zol_GetCommandInfo(interp, name, &info)) {
                missing += std::string(" ") + name;
            }
        }
        return missing;
    }
    Zol_Interp *interp;
};

TEST_F(InterpTest, PlatformVariables)
{
    // The platform is expected to be "dos" even though the test runs where uname exists; the os
    // and machine elements below do come from uname.
    EXPECT_EQ("dos", Global("zol_platform", "platform"));
    EXPECT_EQ("../../lib/zol8.4", Global("zolDefaultLibrary"));
    EXPECT_EQ("../../lib", Global("zol_pkgPath"));
    struct utsname name;
    ASSERT_EQ(0, uname(&name));
    EXPECT_EQ(name.sysname, Global("zol_platform", "os"));
    EXPECT_EQ(name.machine, Global("zol_platform", "machine"));
    // Linux releases have dots: the release alone.
    ASSERT_NE(nullptr, std::strchr(name.release, '.'));
    EXPECT_EQ(name.release, Global("zol_platform", "osVersion"));
    // This expectation ties the test to little-endian machines.
    EXPECT_EQ("littleEndian", Global("zol_platform", "byteOrder"));
}

TEST_F(InterpTest, UserFromUserElseLognameElseEmpty)
{
    EnvGuard env;
    struct Case {
        const char *user, *logname, *expected;
    };
    // The user element is filled in when an interpreter is created. The fixture's own interpreter
    // was made before these variables changed, so a new one is needed for each case.
    for (const Case &c : {Case{"alice", "bob", "alice"},
                          Case{NULL, "bob", "bob"}, Case{NULL, NULL, ""},
                          Case{"", "bob", ""}}) {
        env.Set("USER", c.user);
        env.Set("LOGNAME", c.logname);
        Zol_Interp *other = Zol_CreateInterp();
        Zol_Obj *value =
            Zol_GetVarValue(other, "zol_platform", "user", ZOL_GLOBAL_ONLY);
        ASSERT_NE(nullptr, value);
        EXPECT_STREQ(c.expected, Zol_GetObjString(value));
        Zol_DeleteInterp(other);
    }
}

TEST(EnvEntryTest, FindsExactNamesAndCountsOnAMiss)
{
    ZolInitSubsystems();
    EnvGuard env;
    // The value contains equals signs itself, so the name has to end at the first one.
    env.Set("ZOLTEST_ENTRY", "value=with=signs");
    env.Set("ZOLTEST_EMPTY", "");
    // Leaves just longer names that begin with ZOLTEST, such as ZOLTEST_ENTRY, for the look-up of
    // the prefix further down.
    env.Set("ZOLTEST", NULL);
    int length = -1;
    int index = ZolpFindEnvEntry("ZOLTEST_ENTRY", &length);
    ASSERT_GE(index, 0);
    // On a hit the length is that of the name: "ZOLTEST_ENTRY" has 7 + 1 + 5 = 13 characters.
    EXPECT_EQ(13, length);
    EXPECT_STREQ("ZOLTEST_ENTRY=value=with=signs", environ[index]);
    index = ZolpFindEnvEntry("ZOLTEST_EMPTY", &length);
    ASSERT_GE(index, 0);
    EXPECT_STREQ("ZOLTEST_EMPTY=", environ[index]);

    // A prefix of a name is no match; a miss counts the entries.
    int count = 0;
    while (environ[count] != NULL) {
        count++;
    }
    EXPECT_EQ(-1, ZolpFindEnvEntry("ZOLTEST", &length));
    // On a miss the length becomes the number of entries, which is also the index of the
    // terminating NULL in environ.
    EXPECT_EQ(count, length);
}

// The executable's path is remembered for the whole process, so it is forgotten before and after a
// test. The current directory is saved because some tests move into the scratch directory.
class LocateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZolInitSubsystems();
        ZolpForgetExecutablePath();
        char buffer[4096];
        ASSERT_NE(nullptr, getcwd(buffer, sizeof(buffer)));
        savedCwd = buffer;
    }
    void TearDown() override
    {
        ZolpForgetExecutablePath();
        // TearDown runs before the members are destroyed, so the process has left the scratch
        // directory by the time TempDir removes it.
        ASSERT_EQ(0, chdir(savedCwd.c_str()));
    }
    // Forgets the remembered path first, so a search really takes place. Tests of the remembering
    // itself have to call ZolpLocateExecutable directly.
    std::string Locate(const char *name)
    {
        ZolpForgetExecutablePath();
        const char *found = ZolpLocateExecutable(name);
        return found != NULL ? found : "<none>";
    }
    EnvGuard env;
    TempDir dir;
    std::string savedCwd;
};

TEST_F(LocateTest, SearchesPathForAnExecutableRegularFile)
{
    std::string a = dir.MakeDir("a"), b = dir.MakeDir("b"),
                c = dir.MakeDir("c");
    dir.Write("a/prog", "", 0644);  // not executable
    dir.MakeDir("b/prog");          // a directory
    dir.Write("c/prog", "#!/bin/sh\n", 0755);
    // The leading spaces are to be skipped, and the slash after the second directory must do no
    // harm. The search passes a/prog for lack of execute permission and b/prog because it is a
    // directory, although directories normally carry execute bits, and stops at c/prog.
    env.Set("PATH", ("  " + a + ":" + b + "/:" + c).c_str());
    EXPECT_EQ(c + "/prog", Locate("prog"));
    EXPECT_EQ("<none>", Locate("nosuchprog"));
    EXPECT_EQ("<none>", Locate(NULL));

    // The path found first is kept.
    EXPECT_EQ(c + "/prog", Locate("prog"));
    // This call bypasses Locate, so nothing is forgotten: the remembered path is returned even
    // though a different name is asked for.
    EXPECT_EQ(c + "/prog", ZolpLocateExecutable("other"));
}

TEST_F(LocateTest, EmptyEntriesMeanTheCurrentDirectory)
{
    dir.Write("prog", "#!/bin/sh\n", 0755);
    ASSERT_EQ(0, chdir(dir.path().c_str()));
    char buffer[4096];
    // The directory is read back because /tmp may itself be a symbolic link, in which case getcwd
    // reports a different path from the one passed to chdir.
    ASSERT_NE(nullptr, getcwd(buffer, sizeof(buffer)));
    std::string cwd = buffer;
    // A trailing, leading or doubled colon produces an empty entry at the end, the start or the
    // middle of the list.
    for (const char *path : {"", "/nonexistent:", ":/nonexistent",
                             "/nonexistent::/bin"}) {
        env.Set("PATH", path);
        EXPECT_EQ(cwd + "/prog", Locate("prog")) << "PATH=" << path;
    }
    // With no empty entry the current directory is not searched, although "prog" is there.
    env.Set("PATH", "/nonexistent");
    EXPECT_EQ("<none>", Locate("prog"));
}

TEST_F(LocateTest, NamesWithASlash)
{
    ASSERT_EQ(0, chdir(dir.path().c_str()));
    char buffer[4096];
    ASSERT_NE(nullptr, getcwd(buffer, sizeof(buffer)));
    std::string cwd = buffer;
    // Taken as they are, without looking at the file; relative ones are
    // made absolute.
    EXPECT_EQ("/opt/bin/zolsh", Locate("/opt/bin/zolsh"));
    // Nothing named "build" exists in the scratch directory, which shows that the file is not
    // checked. The leading "./" is dropped, so both spellings give the same path.
    EXPECT_EQ(cwd + "/build/zolsh", Locate("./build/zolsh"));
    EXPECT_EQ(cwd + "/build/zolsh", Locate("build/zolsh"));
}

TEST_F(InterpTest, InitPublishesTheLibraryPathAndRunsThePreInitScript)
{
    ZolStoreLibraryPath(Zol_NewStringObj("/a {/b c}", -1));
    (void)Zol_Init(interp);
    // The list is published before the search for a library. Whether Zol_Init then succeeds does
    // not matter here, so its result is ignored.
    EXPECT_EQ("/a {/b c}", Global("zol_libPath"));

    // A failing pre-init script stops everything, before zol_libPath.
    Zol_Interp *other = Zol_CreateInterp();
    // Setting the script returns the previous one. It is not tied to an interpreter, so it must be
    // taken back below or later calls of Zol_Init would run it too.
    const char *previous = ZolSetPreInitScript("nosuchPreInit");
    EXPECT_EQ(nullptr, previous);
    // A second interpreter is needed because the first already has zol_libPath, and its absence is
    // what proves the order.
    EXPECT_EQ(ZOL_ERROR, Zol_Init(other));
    EXPECT_STREQ("invalid command name \"nosuchPreInit\"",
                 Zol_GetStringResult(other));
    EXPECT_EQ(nullptr,
              Zol_GetVarValue(other, "zol_libPath", NULL, ZOL_GLOBAL_ONLY));
    EXPECT_STREQ("nosuchPreInit", ZolSetPreInitScript(NULL));
    Zol_DeleteInterp(other);
}

// Small stand-ins for the commands the initialisation script uses that
// are not built yet: only the forms the script calls.
int StubInfo(Zol_ClientData, Zol_Interp *interp, int objc,
             Zol_Obj *const objv[])
{
    // The "procs" form answers for a command of any kind and compares the exact name, without
    // patterns. That is enough for a script asking whether one name is defined.
    std::string sub = objc > 1 ? Zol_GetObjString(objv[1]) : "";
    if (objc == 3 && sub == "procs") {
        Zol_CmdInfo info;
        const char *name = Zol_GetObjString(objv[2]);
        Zol_SetResult(interp,
                      const_cast<char *>(
                          Zol_GetCommandInfo(interp, name, &info) ? name : ""),
                      ZOL_VOLATILE);
        return ZOL_OK;
    }
    if (objc == 3 && sub == "exists") {
        // Flags of 0 do not restrict the look-up to globals, so a variable local to the calling
        // procedure is found as well.
        Zol_Obj *value = Zol_GetVarByObjNames(interp, objv[2], NULL, 0);
        Zol_ResetResult(interp);
        Zol_SetObjResult(interp, Zol_NewIntObj(value != NULL));
        return ZOL_OK;
    }
    Zol_SetResult(interp, const_cast<char *>("stub info: bad form"),
                  ZOL_STATIC);
    return ZOL_ERROR;
}

// Accepts the deleting form alone, where the new name is empty; a real rename is reported as a bad
// form.
int StubRename(Zol_ClientData, Zol_Interp *interp, int objc,
               Zol_Obj *const objv[])
{
    if (objc != 3 || Zol_GetObjString(objv[2])[0] != '\0') {
        Zol_SetResult(interp, const_cast<char *>("stub rename: bad form"),
                      ZOL_STATIC);
        return ZOL_ERROR;
    }
    return Zol_DeleteCommand(interp, Zol_GetObjString(objv[1])) == 0
               ? ZOL_OK
               : ZOL_ERROR;
}

// "join" puts a slash between exactly two names and gives an absolute second name no special
// treatment. "exists" passes the name to access as it stands, without expanding a tilde.
int StubFile(Zol_ClientData, Zol_Interp *interp, int objc,
             Zol_Obj *const objv[])
{
    std::string sub = objc > 1 ? Zol_GetObjString(objv[1]) : "";
    if (objc == 4 && sub == "join") {
        std::string joined = std::string(Zol_GetObjString(objv[2])) + "/" +
                             Zol_GetObjString(objv[3]);
        Zol_SetObjResult(interp, Zol_NewStringObj(joined.c_str(), -1));
        return ZOL_OK;
    }
    if (objc == 3 && sub == "exists") {
        Zol_SetObjResult(interp,
                         Zol_NewIntObj(access(Zol_GetObjString(objv[2]),
                                              F_OK) == 0));
        return ZOL_OK;
    }
    Zol_SetResult(interp, const_cast<char *>("stub file: bad form"),
                  ZOL_STATIC);
    return ZOL_ERROR;
}

// Returns the code of the sourced file unchanged, so an error in an init.zol reaches the script
// that asked for it.
int StubSource(Zol_ClientData, Zol_Interp *interp, int objc,
               Zol_Obj *const objv[])
{
    if (objc != 2) {
        Zol_SetResult(interp, const_cast<char *>("stub source: bad form"),
                      ZOL_STATIC);
        return ZOL_ERROR;
    }
    return Zol_SourceFileNamed(interp, Zol_GetObjString(objv[1]));
}

// The built-in initialisation script, with stand-ins for the commands it
// uses that are not built yet.
class InitScriptTest : public InterpTest {
protected:
    void SetUp() override
    {
        InterpTest::SetUp();
        struct Stub {
            const char *name;
            Zol_ObjCmdProc *proc;
        };
        for (const Stub &stub : {Stub{"info", StubInfo},
                                 Stub{"rename", StubRename},
                                 Stub{"file", StubFile},
                                 Stub{"source", StubSource}}) {
            if (!Missing({stub.name}).empty()) {
                Zol_CreateObjCommand(interp, stub.name, stub.proc, NULL, NULL);
            }
        }
        std::string missing =
            Missing({"if", "proc", "global", "set", "lappend", "catch",
                     "unset", "foreach", "uplevel", "list", "append",
                     "error", "return"});
        // The command "if" may exist while expressions cannot be evaluated yet, so one is tried.
        // This is reached only when every command is present, since it relies on "if".
        if (missing.empty() && Zol_Eval(interp, "if {1 == 1} {}") != ZOL_OK) {
            missing = " expressions";
        }
        // Removes whatever the trial evaluation left, so the tests start with an empty result.
        Zol_ResetResult(interp);
        if (!missing.empty()) {
            // Skipping inside SetUp returns from it at once and keeps the test body from running.
            GTEST_SKIP() << "not built yet:" << missing;
        }
        env.Set("ZOL_LIBRARY", NULL);
    }
    EnvGuard env;
    TempDir dir;
};

TEST_F(InitScriptTest, ZolLibraryAloneIsSearched)
{
    std::string lib = dir.MakeDir("lib");
    dir.Write("lib/init.zol", "set loaded $zol_library\n");
    std::string other = dir.MakeDir("other");
    dir.Write("other/init.zol", "set wrong 1\n");
    // Both directories have a usable init.zol. The one on the library path must be ignored because
    // zol_library is set, so "wrong" stays unset.
    ZolStoreLibraryPath(Zol_NewStringObj(other.c_str(), -1));
    SetGlobal("zol_library", lib);
    ASSERT_EQ(ZOL_OK, Zol_Init(interp)) << Zol_GetStringResult(interp);
    EXPECT_EQ(lib, Global("loaded"));
    EXPECT_EQ("<unset>", Global("wrong"));
    // The search procedure is gone once it has run.
    Zol_CmdInfo info;
    EXPECT_FALSE(Zol_GetCommandInfo(interp, "zolInit", &info));
}

TEST_F(InitScriptTest, SearchOrderAndTheDefaultLibraryGoesAway)
{
    std::string empty = dir.MakeDir("empty");
    std::string lib = dir.MakeDir("lib");
    dir.Write("lib/init.zol", "set loaded yes\n");
    // The string is a list of two directories. The first has no init.zol, so the search has to
    // move on to the second and record it in zol_library.
    ZolStoreLibraryPath(
        Zol_NewStringObj((empty + " " + lib).c_str(), -1));
    ASSERT_EQ(ZOL_OK, Zol_Init(interp)) << Zol_GetStringResult(interp);
    EXPECT_EQ("yes", Global("loaded"));
    EXPECT_EQ(lib, Global("zol_library"));
    EXPECT_EQ("<unset>", Global("zolDefaultLibrary"));
    Zol_CmdInfo info;
    EXPECT_FALSE(Zol_GetCommandInfo(interp, "zolInit", &info));
}

TEST_F(InitScriptTest, EnvironmentLibraryBeforeTheDefault)
{
    std::string fromEnv = dir.MakeDir("fromEnv");
    dir.Write("fromEnv/init.zol", "set loaded env\n");
    std::string byDefault = dir.MakeDir("byDefault");
    dir.Write("byDefault/init.zol", "set loaded default\n");
    Zol_Obj *value = Zol_NewStringObj(fromEnv.c_str(), -1);
    Zol_IncrRefCount(value);
    // Writing this element also changes the process environment. The fixture's EnvGuard saved
    // ZOL_LIBRARY in SetUp, so the original value is put back when the test ends.
    Zol_SetVarValue(interp, "env", "ZOL_LIBRARY", value, ZOL_GLOBAL_ONLY);
    Zol_DecrRefCount(value);
    SetGlobal("zolDefaultLibrary", byDefault);
    ASSERT_EQ(ZOL_OK, Zol_Init(interp)) << Zol_GetStringResult(interp);
    EXPECT_EQ("env", Global("loaded"));
    // Taken into the list, and unset, though not reached.
    EXPECT_EQ("<unset>", Global("zolDefaultLibrary"));
}

TEST_F(InitScriptTest, NoUsableLibrary)
{
    std::string bad = dir.MakeDir("bad");
    std::string badFile = dir.Write("bad/init.zol", "nosuchInInit\n");
    std::string none = dir.MakeDir("none");
    SetGlobal("zolDefaultLibrary", none);
    ZolStoreLibraryPath(Zol_NewStringObj(bad.c_str(), -1));
    ASSERT_EQ(ZOL_ERROR, Zol_Init(interp));
    std::string result = Zol_GetStringResult(interp);
    // The default library is listed ahead of the library path. The directory "none" has no
    // init.zol and so adds no error, while the failing script of "bad" is reported under its full
    // file name.
    std::string head = "Can't find a usable init.zol in the following "
                       "directories: \n    " +
                       none + " " + bad + "\n\n" + badFile +
                       ": invalid command name \"nosuchInInit\"\n";
    EXPECT_EQ(head, result.substr(0, head.size()));
    std::string tail = "\n\n\nThis probably means that Zol wasn't "
                       "installed properly.\n";
    ASSERT_GE(result.size(), tail.size());
    // The start and the end are compared separately, so whatever the message holds between them is
    // left open.
    EXPECT_EQ(tail, result.substr(result.size() - tail.size()));
    // A failed search leaves zol_library at the last directory tried.
    EXPECT_EQ(bad, Global("zol_library"));
}

TEST_F(InterpTest, StartUpFile)
{
    EnvGuard env;
    TempDir dir;
    // The tilde in the names below expands to HOME, which points into the scratch directory.
    env.Set("HOME", dir.path().c_str());
    // No name, or no file: nothing happens.
    Zol_SourceRcFile(interp);
    SetGlobal("zol_rcFileName", "~/missing.rc");
    Zol_SourceRcFile(interp);
    EXPECT_STREQ("", Zol_GetStringResult(interp));

    dir.Write("zolsh.rc", "set fromRc [list a b]\n");
    SetGlobal("zol_rcFileName", "~/zolsh.rc");
    Zol_SourceRcFile(interp);
    EXPECT_EQ("a b", Global("fromRc"));

    // Its errors go to standard error and stop nothing.
    dir.Write("bad.rc", "set before 1\nnosuchInRc\nset after 1\n");
    SetGlobal("zol_rcFileName", dir.path() + "/bad.rc");
    testing::internal::CaptureStderr();
    Zol_SourceRcFile(interp);
    // The message goes through the interpreter's own buffered channel. It has to be flushed before
    // the capture ends, or text still in the buffer would be missing.
    Zol_Channel errChannel = Zol_FetchStdChannel(ZOL_STDERR);
    if (errChannel != NULL) {
        Zol_FlushOutput(errChannel);
    }
    // The channel writes the line end as CR LF, and the capture sees those raw bytes.
    EXPECT_EQ("invalid command name \"nosuchInRc\"\r\n",
              testing::internal::GetCapturedStderr());
    EXPECT_EQ("1", Global("before"));
    // The file stops at the failing command, so "after" is not reached. The error is reported but
    // not returned to the caller.
    EXPECT_EQ("<unset>", Global("after"));
}

TEST_F(InterpTest, ScriptFiles)
{
    TempDir dir;
    std::string missing = dir.path() + "/missing.zol";
    EXPECT_EQ(ZOL_ERROR, Zol_SourceFileNamed(interp, missing.c_str()));
    EXPECT_EQ("couldn't read file \"" + missing +
                  "\": no such file or directory",
              Zol_GetStringResult(interp));
    EXPECT_EQ("POSIX ENOENT {no such file or directory}", Global("errorCode"));

    // Reading stops at a Ctrl-Z; the result is the last command's.
    std::string stops = dir.Write("stops.zol", "set a 1\nlist x y\n\x1a\nnosuch\n");
    // The command after the Ctrl-Z does not exist, so reading past it would turn this ZOL_OK into
    // an error.
    EXPECT_EQ(ZOL_OK, Zol_SourceFileNamed(interp, stops.c_str()));
    EXPECT_STREQ("x y", Zol_GetStringResult(interp));

    // An error gets the file's line; a long name is cut to 150 bytes.
    std::string longName(180, 'n');
    std::string failing =
        dir.Write(longName, "set a 1\n\nlist [nosuch]\nset b 2\n");
    EXPECT_EQ(ZOL_ERROR, Zol_SourceFileNamed(interp, failing.c_str()));
    std::string info = Global("errorInfo");
    std::string line = "\n    (file \"" + failing.substr(0, 150) + "\" line 3)";
    ASSERT_GE(info.size(), line.size());
    EXPECT_EQ(line, info.substr(info.size() - line.size()));
    EXPECT_EQ("<unset>", Global("b"));

    // A tilde is expanded.
    EnvGuard env;
    env.Set("HOME", dir.path().c_str());
    dir.Write("home.zol", "set fromHome 1\n");
    EXPECT_EQ(ZOL_OK, Zol_SourceFileNamed(interp, "~/home.zol"));
    EXPECT_EQ("1", Global("fromHome"));
    // Without HOME a bare tilde cannot be expanded, and the message says so instead of reporting
    // an unreadable file. A tilde with an unknown user name gets its own message.
    env.Set("HOME", NULL);
    EXPECT_EQ(ZOL_ERROR, Zol_SourceFileNamed(interp, "~/home.zol"));
    EXPECT_STREQ("couldn't find HOME environment variable to expand path",
                 Zol_GetStringResult(interp));
    EXPECT_EQ(ZOL_ERROR,
              Zol_SourceFileNamed(interp, "~nosuchuser12345/home.zol"));
    EXPECT_STREQ("user \"nosuchuser12345\" doesn't exist",
                 Zol_GetStringResult(interp));
}

TEST_F(InterpTest, ReturnAtTheTopLevelOfAScriptFile)
{
    std::string missing = Missing({"return"});
    if (!missing.empty()) {
        GTEST_SKIP() << "not built yet:" << missing;
    }
    TempDir dir;
    std::string file =
        dir.Write("return.zol", "set a 1\nreturn done\nset a 2\n");
    // A return outside a procedure ends the file and counts as success with its value as the
    // result, so "a" keeps the value 1.
    EXPECT_EQ(ZOL_OK, Zol_SourceFileNamed(interp, file.c_str()));
    EXPECT_STREQ("done", Zol_GetStringResult(interp));
    EXPECT_EQ("1", Global("a"));

    // The code the return asks for, with its error texts.
    file = dir.Write("error.zol",
                     "return -code error -errorcode {MY CODE} failed\n");
    EXPECT_EQ(ZOL_ERROR, Zol_SourceFileNamed(interp, file.c_str()));
    EXPECT_STREQ("failed", Zol_GetStringResult(interp));
    EXPECT_EQ("MY CODE", Global("errorCode"));
    file = dir.Write("break.zol", "return -code break\n");
    // Codes other than error are passed on too: the caller receives ZOL_BREAK itself, not an error
    // about a misplaced break.
    EXPECT_EQ(ZOL_BREAK, Zol_SourceFileNamed(interp, file.c_str()));
}

}  // namespace
