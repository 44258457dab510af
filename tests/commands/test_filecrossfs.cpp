// file copy and file rename of a directory between two file systems: a
// second file system is mounted over a scratch directory, so that a
// directory moved into it must go through ::zol::CopyDirectory.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/interp.h"
#include "core/namespace.h"
#include "core/zol.h"
#include "io/openmode.h"
#include "platform/filechan.h"
#include "platform/nativefileops.h"

namespace {

// The file-system layer keeps the current directory for the life of the
// process once asked for it (a recursive removal asks): ask before any
// test counts the values it leaves behind.
class CurrentDirectoryCache : public ::testing::Environment {
public:
    // The interpreter is a throwaway: the directory is asked for only so that the layer fills its
    // cache, and the reference handed back is dropped before the interpreter goes.
    void SetUp() override
    {
        Zol_Interp *interp = Zol_CreateInterp();
        Zol_Obj *cwd = Zol_CurrentDirectory(interp);
        if (cwd != NULL) {
            Zol_DecrRefCount(cwd);
        }
        Zol_DeleteInterp(interp);
    }
};

// The initializer is what matters, not the constant: it registers the environment before main
// runs. GoogleTest then owns the object, so nothing here may delete it.
const ::testing::Environment *const currentDirectoryCache =
    ::testing::AddGlobalTestEnvironment(new CurrentDirectoryCache);

// The directory the second file system claims (its own text and every
// name below it).
std::string fakeRoot;

// The text belongs to the normalized object and is only borrowed: callers use it at once and don't
// free it. NULL means the path has no normalized form, which each caller turns into its own
// failure value.
const char *NameOf(Zol_Obj *path)
{
    Zol_Obj *normalized = Zol_NormalizedPath(NULL, path);
    return normalized != NULL ? Zol_GetObjString(normalized) : NULL;
}

// Claims a path by returning 0 and declines it with -1. The character after the prefix must end
// the name or be a slash: with a root of "/t/fake" (7 characters), "/t/fake" and "/t/fake/x" are
// claimed, but "/t/fakes" is not, since text[7] is "s".
int FakeClaim(Zol_Obj *path, Zol_ClientData *nativeRepPtr)
{
    (void)nativeRepPtr;
    const char *text = Zol_GetObjString(path);
    size_t length = fakeRoot.size();
    // An empty root must claim nothing; without this test a comparison of zero characters would
    // match, and every path starting with a slash would be taken.
    if (!fakeRoot.empty() &&
        std::strncmp(text, fakeRoot.c_str(), length) == 0 &&
        (text[length] == '\0' || text[length] == '/')) {
        return 0;
    }
    return -1;
}

// Serves as both the stat and the lstat callback, so a symbolic link is reported as itself either
// way.
int FakeStat(Zol_Obj *path, Zol_StatBuf *buf)
{
    const char *name = NameOf(path);
    return name != NULL ? lstat(name, buf) : -1;
}

int FakeAccess(Zol_Obj *path, int mode)
{
    const char *name = NameOf(path);
    return name != NULL ? access(name, mode) : -1;
}

int FakeMakeDirectory(Zol_Obj *path)
{
    const char *name = NameOf(path);
    return name != NULL ? mkdir(name, 0755) : -1;
}

int FakeRemoveFile(Zol_Obj *path)
{
    const char *name = NameOf(path);
    return name != NULL ? unlink(name) : -1;
}

// No error object is set, so a failure is told by the return value alone.
int FakeDeleteDirectory(Zol_Obj *path, int recursive, Zol_Obj **errorPtr)
{
    (void)errorPtr;
    const char *name = NameOf(path);
    if (name == NULL) {
        return -1;
    }
    Zol_DynString buffer;
    Zol_DynStringInit(&buffer);
    Zol_DynStringAppend(&buffer, name, -1);
    int result = RemoveNativeDirectory(&buffer, recursive, NULL);
    Zol_DynStringFree(&buffer);
    return result;
}

// The native opener wants flags, not mode text, so the mode is parsed here first. A mode that
// parses to -1 or a path without a name gives NULL before anything is opened.
Zol_Channel FakeOpen(Zol_Interp *interp, Zol_Obj *path, const char *mode,
                     int permissions)
{
    int seekToEnd = 0;
    int flags = ZolParseOpenMode(interp, mode, &seekToEnd);
    const char *name = NameOf(path);
    if (flags == -1 || name == NULL) {
        return NULL;
    }
    return ZolpOpenFileChannelNamed(interp, name, name, flags, seekToEnd,
                                    permissions);
}

Zol_Filesystem MakeFakeFilesystem()
{
    Zol_Filesystem fs;
    // Callbacks not assigned below stay NULL. Copying and renaming are among them, so this file
    // system offers no shortcut of its own for either.
    std::memset(&fs, 0, sizeof fs);
    fs.fsName = "fake";
    fs.recordSize = static_cast<int>(sizeof(Zol_Filesystem));
    fs.version = ZOL_FILESYSTEM_VERSION_1;
    fs.claimPath = FakeClaim;
    fs.statPath = FakeStat;
    fs.lstatPath = FakeStat;
    fs.accessPath = FakeAccess;
    fs.openChannel = FakeOpen;
    fs.makeDirectory = FakeMakeDirectory;
    fs.removeFile = FakeRemoveFile;
    fs.deleteDirectory = FakeDeleteDirectory;
    return fs;
}

// Registered and removed by address, so it has to outlive every test. The callbacks read fakeRoot
// when called, which lets one table serve a new directory each time.
const Zol_Filesystem fakeFilesystem = MakeFakeFilesystem();

// The "second file system" is an ordinary directory under base whose paths the callbacks hand to
// native calls. Only the library sees a boundary there, so tests can check results on both sides
// with plain stat.
class CrossFilesystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the six X's, so this must be a writable array.
        char templ[] = "/tmp/zolxfsXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(templ));
        base = templ;
        fakeRoot = base + "/fake";
        ASSERT_EQ(0, mkdir(fakeRoot.c_str(), 0755));
        ASSERT_EQ(0, Zol_AddFilesystem(NULL, &fakeFilesystem));
        interp = Zol_CreateInterp();
        // The namespace has to exist before the procedure below can be defined in it.
        ASSERT_NE(nullptr, ZolCreateNamespace(interp, "::zol", NULL, NULL));
        // Stands in for the library's procedure: records how it was
        // called and makes the tree it was asked for.
        ASSERT_EQ(ZOL_OK,
                  Eval("proc ::zol::CopyDirectory {action source target} {\n"
                       "    lappend ::calls $action\n"
                       "    if {![catch {set ::failWith} message]} {\n"
                       "        error $message\n"
                       "    }\n"
                       "    file mkdir $target/sub\n"
                       "    return ignored\n"
                       "}"));
        // Starts as an empty list so that a test in which the procedure never runs can still read
        // it.
        ASSERT_EQ(ZOL_OK, Eval("set calls {}"));
    }

    // The file system is removed before its root is cleared, and the tree is deleted last, by the
    // shell, without passing through the library.
    void TearDown() override
    {
        Zol_DeleteInterp(interp);
        Zol_RemoveFilesystem(&fakeFilesystem);
        fakeRoot.clear();
        std::string command = "rm -rf '" + base + "'";
        (void)!std::system(command.c_str());
    }

    int Eval(const std::string &script)
    {
        return Zol_Eval(interp, script.c_str());
    }

    std::string Result() const { return Zol_GetStringResult(interp); }

    // Asks the system directly rather than the library, so the answer doesn't depend on the
    // callbacks under test. A missing name gives false.
    bool IsDirectory(const std::string &name) const
    {
        struct stat buf;
        return stat(name.c_str(), &buf) == 0 && S_ISDIR(buf.st_mode);
    }

    std::string base;
    Zol_Interp *interp = nullptr;
};

TEST_F(CrossFilesystemTest, TheTargetBelongsToTheOtherFilesystem)
{
    // Neither "x" exists: the claim on the path text alone decides the answer.
    EXPECT_EQ(ZOL_OK, Eval("file system " + fakeRoot + "/x"));
    EXPECT_EQ("fake", Result());
    EXPECT_EQ(ZOL_OK, Eval("file system " + base + "/x"));
    EXPECT_EQ("native", Result());
}

TEST_F(CrossFilesystemTest, RenameCallsTheScriptAndRemovesTheSource)
{
    ASSERT_EQ(0, mkdir((base + "/tree").c_str(), 0755));
    ASSERT_EQ(0, mkdir((base + "/tree/inner").c_str(), 0755));
    // The leading set leaves "kept" as the result, so the empty result expected below shows that
    // the rename clears it and also drops the procedure's "ignored".
    ASSERT_EQ(ZOL_OK, Eval("set before kept; file rename " + base + "/tree " +
                           fakeRoot + "/moved"))
        << Result();
    EXPECT_EQ("", Result());
    EXPECT_EQ(ZOL_OK, Eval("set calls"));
    EXPECT_EQ("renaming", Result());
    EXPECT_FALSE(IsDirectory(base + "/tree"));
    EXPECT_TRUE(IsDirectory(fakeRoot + "/moved/sub"));
}

TEST_F(CrossFilesystemTest, AFileIsCopiedThroughChannels)
{
    ASSERT_EQ(ZOL_OK, Eval("set f [open " + base + "/plain w]\n"
                           "puts -nonewline $f {some text}\n"
                           "close $f"));
    ASSERT_EQ(ZOL_OK, Eval("file rename " + base + "/plain " + fakeRoot +
                           "/plain"))
        << Result();
    EXPECT_EQ(ZOL_OK, Eval("set f [open " + fakeRoot + "/plain r]\n"
                           "set text [read $f]\n"
                           "close $f\n"
                           "list $text [file exists " + base + "/plain]"));
    // The braces come from list quoting an element with a space; the 0 says that the source file
    // is gone.
    EXPECT_EQ("{some text} 0", Result());
    EXPECT_EQ(ZOL_OK, Eval("set calls"));
    // An empty list shows that a plain file doesn't go through the procedure.
    EXPECT_EQ("", Result());
}

TEST_F(CrossFilesystemTest, AFailedCopyThroughChannelsHasOnlyItsMessage)
{
    ASSERT_EQ(ZOL_OK, Eval("close [open " + base + "/plain w]"));
    std::string source = base + "/plain";
    // The directory "missing" is never made, so opening the target fails with ENOENT although the
    // source is readable.
    std::string target = fakeRoot + "/missing/plain";
    EXPECT_EQ(ZOL_ERROR, Eval("file copy " + source + " " + target));
    // The whole result is compared, so a second message left over from the failed open would show
    // up here.
    EXPECT_EQ("error copying \"" + source + "\" to \"" + target +
                  "\": no such file or directory",
              Result());
    EXPECT_EQ(ZOL_OK, Eval("set errorCode"));
    EXPECT_EQ("POSIX ENOENT {no such file or directory}", Result());
}

TEST_F(CrossFilesystemTest, CopyCallsTheScriptAndKeepsTheSource)
{
    ASSERT_EQ(0, mkdir((base + "/tree").c_str(), 0755));
    ASSERT_EQ(ZOL_OK,
              Eval("file copy " + base + "/tree " + fakeRoot + "/copied"))
        << Result();
    EXPECT_EQ(ZOL_OK, Eval("set calls"));
    EXPECT_EQ("copying", Result());
    EXPECT_TRUE(IsDirectory(base + "/tree"));
    EXPECT_TRUE(IsDirectory(fakeRoot + "/copied/sub"));
}

TEST_F(CrossFilesystemTest, TheScriptsErrorIsTheCommandsError)
{
    ASSERT_EQ(0, mkdir((base + "/tree").c_str(), 0755));
    // Once this variable is set, the catch in the procedure returns 0 and its value becomes the
    // error message. The error is raised before file mkdir, so no target is made.
    ASSERT_EQ(ZOL_OK, Eval("set failWith {no room}"));
    EXPECT_EQ(ZOL_ERROR,
              Eval("file rename " + base + "/tree " + fakeRoot + "/moved"));
    // The message arrives bare, with no text about renaming put around it, and the source survives
    // because the copy failed.
    EXPECT_EQ("no room", Result());
    EXPECT_TRUE(IsDirectory(base + "/tree"));
}

} // namespace
