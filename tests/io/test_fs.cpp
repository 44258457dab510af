// The file-system layer: path values and their normalisation, file-name
// split and join, the mount list with a file system of the test's own,
// the hooks, the cached current directory and the native file system.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/zol.h"
#include "io/fs.h"

namespace {

// A value holding one reference, released at the end of scope.
class Value {
  public:
    // The length is passed explicitly, so a NUL byte inside the text does not cut the value short.
    explicit Value(const std::string &text)
        : value(Zol_NewStringObj(text.data(), static_cast<int>(text.size())))
    {
        Zol_IncrRefCount(value);
    }
    // Adds a reference of its own and does not take over one the caller holds. Results that
    // already carry a reference for the caller, such as those of Zol_CurrentDirectory and
    // ZolPathDirname, are therefore released by hand in the tests instead of being wrapped here.
    explicit Value(Zol_Obj *adopted) : value(adopted)
    {
        Zol_IncrRefCount(value);
    }
    ~Value() { Zol_DecrRefCount(value); }
    // A copied holder would release the same single reference a second time, so copying is ruled
    // out.
    Value(const Value &) = delete;
    Value &operator=(const Value &) = delete;
    // Lends the pointer without adding a reference; it must not be used after this holder is gone
    // unless someone else holds the value.
    Zol_Obj *operator*() const { return value; }
    std::string Text() const { return Zol_GetObjString(value); }

  private:
    Zol_Obj *value;
};

// Turns a null result into readable text, so that a failed call shows up as a mismatch. Building a
// std::string from a null pointer would be undefined.
std::string TextOf(Zol_Obj *value)
{
    return value == NULL ? std::string("<null>") : Zol_GetObjString(value);
}

// A directory under /tmp, removed with what the test put in it.
class TempDir {
  public:
    TempDir()
    {
        // mkdtemp replaces the X characters in place, which is why this is a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/zolfsXXXXXX";
        EXPECT_NE(nullptr, mkdtemp(name));
        dir = name;
    }
    ~TempDir()
    {
        // The test may have made the directory current.
        EXPECT_EQ(0, chdir("/"));
        std::string command = "rm -rf '" + dir + "'";
        // A destructor cannot use the ASSERT macros, which return from the function, so a failed
        // removal is recorded with ADD_FAILURE.
        if (std::system(command.c_str()) != 0) {
            ADD_FAILURE() << "could not remove " << dir;
        }
    }
    // Creates the file or replaces its contents, and returns the absolute path, which stays usable
    // after the test changes directory.
    std::string Write(const std::string &name, const std::string &contents)
    {
        std::string file = dir + "/" + name;
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(static_cast<ssize_t>(contents.size()),
                  write(fd, contents.data(), contents.size()));
        close(fd);
        return file;
    }
    // Makes one level per call. For a nested name such as "ab/deep" the parent has to be made
    // first.
    std::string Mkdir(const std::string &name)
    {
        std::string sub = dir + "/" + name;
        EXPECT_EQ(0, mkdir(sub.c_str(), 0755));
        return sub;
    }
    std::string dir;
};

// Keeps the process's current directory and HOME, and leaves the layer's
// cached directory as it found it (none), so that each test's value count
// comes back to where it started.
class FsTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The interpreter brings up the subsystems (encodings, channels).
        interp = Zol_CreateInterp();
        char buffer[4096];
        ASSERT_NE(nullptr, getcwd(buffer, sizeof(buffer)));
        savedCwd = buffer;
        const char *home = std::getenv("HOME");
        // Unset and empty are different states for HOME, so its presence is remembered separately.
        // The text is copied as well, because a later setenv may invalidate the pointer getenv
        // returned.
        hadHome = home != NULL;
        if (hadHome) {
            savedHome = home;
        }
    }
    void TearDown() override
    {
        // Objects local to a test are destroyed before TearDown runs, and TempDir leaves the
        // process in "/", so the saved directory is restored here.
        EXPECT_EQ(0, chdir(savedCwd.c_str()));
        if (hadHome) {
            setenv("HOME", savedHome.c_str(), 1);
        } else {
            unsetenv("HOME");
        }
        ZolForgetCachedCwd();
        Zol_DeleteInterp(interp);
    }
    Zol_Interp *interp = NULL;
    std::string savedCwd;
    std::string savedHome;
    bool hadHome = false;
};

/*
 * ------------------------------------------------------------------------
 * Normalisation.
 * ------------------------------------------------------------------------
 */

TEST_F(FsTest, AbsolutePathsNormalise)
{
    struct Case {
        const char *path;
        const char *normalized;
    };
    // In the first row ".." removes "q" and "." is dropped, which leaves /p/r/s. A ".." at the
    // root stays at the root, repeated and trailing slashes collapse, and "..." is an ordinary
    // name.
    const Case cases[] = {
        {"/p/q/../r/./s", "/p/r/s"},
        {"/p/q/r/../../q/r/s", "/p/q/r/s"},
        {"/..", "/"},
        {"/../..", "/"},
        {"/../a/..", "/"},
        {"//a//b/", "/a/b"},
        {"/", "/"},
        {"/a/./././b/.", "/a/b"},
        {"/a/b/c/../../../..", "/"},
        {"/a/.../b", "/a/.../b"},
    };
    for (const Case &c : cases) {
        Value path(c.path);
        EXPECT_EQ(c.normalized, TextOf(Zol_NormalizedPath(NULL, *path)))
            << c.path;
        EXPECT_EQ(ZOL_PATH_ABSOLUTE, Zol_PathType(*path)) << c.path;
    }
}

TEST_F(FsTest, AnAlreadyNormalPathIsItsOwnNormalisedPath)
{
    Value path("/usr/lib");
    // Pointers are compared here, not text: a path that is already normal gets no second value.
    EXPECT_EQ(*path, Zol_NormalizedPath(NULL, *path));
    // A copy of such a value is its own normalised path, not the source's.
    Zol_Obj *copy = Zol_CopyObj(*path);
    // The fresh copy needs a holder before it is passed on, so that it stays alive for the check
    // and is released afterwards.
    Value held(copy);
    EXPECT_EQ(copy, Zol_NormalizedPath(NULL, copy));

    Value other("/usr//lib/");
    Zol_Obj *normalized = Zol_NormalizedPath(NULL, *other);
    // The text had to change, so the normalised path must be a separate value.
    EXPECT_NE(*other, normalized);
    EXPECT_EQ("/usr/lib", TextOf(normalized));
    // The text of a path value never changes.
    EXPECT_EQ("/usr//lib/", other.Text());
}

TEST_F(FsTest, RelativePathsFollowTheCurrentDirectory)
{
    TempDir first, second;
    ASSERT_EQ(0, Zol_ChangeDirectoryNamed(first.dir.c_str()));
    Value path("x/../y");
    // Neither "x" nor "y" exists in the new directory; the ".." cancels "x" in the text alone.
    EXPECT_EQ(first.dir + "/y", TextOf(Zol_NormalizedPath(NULL, *path)));
    EXPECT_EQ(ZOL_PATH_RELATIVE, Zol_PathType(*path));

    // After a change of directory the same value normalises again.
    ASSERT_EQ(0, Zol_ChangeDirectoryNamed(second.dir.c_str()));
    // The normalised path kept on the value was built from the first directory. Reusing it after
    // the move would name a file in the wrong place.
    EXPECT_EQ(second.dir + "/y", TextOf(Zol_NormalizedPath(NULL, *path)));

    // A relative and an absolute name of the same file are equal paths.
    Value absolute(second.dir + "/y");
    Value relative("./y");
    // The two texts differ, "./y" against a full path, so equality must come from comparing the
    // normalised forms.
    EXPECT_EQ(1, Zol_PathsEqual(*relative, *absolute));
    Value elsewhere(first.dir + "/y");
    EXPECT_EQ(0, Zol_PathsEqual(*relative, *elsewhere));
    // A null path equals nothing, while a value compared with itself is equal.
    EXPECT_EQ(0, Zol_PathsEqual(*relative, NULL));
    EXPECT_EQ(1, Zol_PathsEqual(*relative, *relative));
}

TEST_F(FsTest, TheCurrentDirectoryIsCached)
{
    TempDir dir;
    // Plain chdir goes round the layer, so the first call below has to ask the system for the
    // directory.
    ASSERT_EQ(0, chdir(dir.dir.c_str()));
    Zol_Obj *first = Zol_CurrentDirectory(NULL);
    // Both calls hand out a reference the caller must release, even though they return the same
    // cached value.
    Zol_Obj *again = Zol_CurrentDirectory(NULL);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, again);
    EXPECT_EQ(dir.dir, TextOf(first));
    Zol_DecrRefCount(again);

    // The process moving behind the layer's back is seen on the next call.
    std::string sub = dir.Mkdir("sub");
    // Again the layer is not told of the move. A cache trusted without checking it against the
    // process would still answer with the parent directory.
    ASSERT_EQ(0, chdir(sub.c_str()));
    Zol_Obj *moved = Zol_CurrentDirectory(NULL);
    EXPECT_EQ(sub, TextOf(moved));
    Zol_DecrRefCount(moved);
    // This reference was held across the move, so the old value remained valid while the cache was
    // replaced.
    Zol_DecrRefCount(first);

    Zol_DynString ds;
    ASSERT_NE(nullptr, Zol_CurrentDirectoryString(NULL, &ds));
    EXPECT_EQ(sub, std::string(ds.text));
    Zol_DynStringFree(&ds);
}

TEST_F(FsTest, ACurrentDirectoryThatWasRemoved)
{
    // Sit in a directory that no longer exists.
    char name[] = "/tmp/zolfsXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(name));
    ASSERT_EQ(0, Zol_ChangeDirectoryNamed(name));
    // This successful call fills the cache, so the failure below shows that a remembered name is
    // not returned for a directory that has gone.
    ASSERT_EQ(ZOL_OK, Zol_Eval(interp, "pwd"));
    // An empty directory can be removed while it is the current one; the process then has no name
    // for where it stands.
    ASSERT_EQ(0, rmdir(name));
    EXPECT_EQ(ZOL_ERROR, Zol_Eval(interp, "pwd"));
    EXPECT_STREQ("error getting working directory name: no such file or "
                 "directory",
                 Zol_GetStringResult(interp));
    EXPECT_EQ(nullptr, Zol_CurrentDirectory(NULL));
    // A relative name has nothing to be made absolute against.
    Value relative("some/file");
    EXPECT_EQ(nullptr, Zol_NormalizedPath(NULL, *relative));
    // Claiming needs the normalised path, and that cannot be built here, so no file system
    // answers.
    EXPECT_EQ(nullptr, Zol_FilesystemForPath(*relative));
}

TEST_F(FsTest, ChangeDirectoryRefusesWhatIsNoDirectory)
{
    TempDir dir;
    std::string file = dir.Write("plain", "x");
    // A regular file is refused although it exists, and the missing name on the next line is
    // refused as well.
    EXPECT_EQ(-1, Zol_ChangeDirectoryNamed(file.c_str()));
    EXPECT_EQ(-1, Zol_ChangeDirectoryNamed((dir.dir + "/missing").c_str()));
    // Nothing claims the empty name.
    EXPECT_EQ(-1, Zol_ChangeDirectoryNamed(""));
    // The trailing "/." must not reach the recorded directory, which is compared with the plain
    // name below.
    ASSERT_EQ(0, Zol_ChangeDirectoryNamed((dir.dir + "/.").c_str()));
    Zol_Obj *cwd = Zol_CurrentDirectory(NULL);
    EXPECT_EQ(dir.dir, TextOf(cwd));
    Zol_DecrRefCount(cwd);
}

/*
 * ------------------------------------------------------------------------
 * Tilde expansion.
 * ------------------------------------------------------------------------
 */

TEST_F(FsTest, TildeExpandsTheHomeDirectory)
{
    // The doubled and trailing slashes are deliberate: the expansion has to tidy the value of HOME
    // as well as the rest of the path.
    setenv("HOME", "/home//someone/", 1);
    struct Case {
        const char *path;
        const char *translated;
    };
    // For "~/a//b/" the tilde gives /home/someone, and the remaining components are added with
    // single slashes.
    const Case cases[] = {
        {"~", "/home/someone"},
        {"~/a//b/", "/home/someone/a/b"},
        {"~//a", "/home/someone/a"},
        // A later component beginning with "~" is a plain name.
        {"~/~x/y", "/home/someone/~x/y"},
    };
    for (const Case &c : cases) {
        Value path(c.path);
        EXPECT_STREQ(c.translated, Zol_TranslatedPathString(NULL, *path))
            << c.path;
        EXPECT_EQ(ZOL_PATH_ABSOLUTE, Zol_PathType(*path)) << c.path;
    }
    Zol_DynString ds;
    // The converted name is built in the caller's string, so it is compared before that string is
    // freed.
    ASSERT_NE(nullptr, Zol_NativeFileName(NULL, "~/f", &ds));
    EXPECT_STREQ("/home/someone/f", ds.text);
    Zol_DynStringFree(&ds);
}

TEST_F(FsTest, TildeFailures)
{
    unsetenv("HOME");
    Value bare("~/x");
    // Expansion has nothing to work with and the call answers null. The reason goes to the
    // interpreter.
    EXPECT_EQ(nullptr, Zol_TranslatedPath(interp, *bare));
    EXPECT_STREQ("couldn't find HOME environment variable to expand path",
                 Zol_GetStringResult(interp));
    // The value stays a plain value: the next use tries again.
    setenv("HOME", "/h", 1);
    EXPECT_STREQ("/h/x", Zol_TranslatedPathString(interp, *bare));

    Value unknown("~nosuchuser12345/a/b");
    // The user name ends at the first slash, so the message quotes "nosuchuser12345" and not the
    // whole path.
    EXPECT_EQ(nullptr, Zol_NormalizedPath(interp, *unknown));
    EXPECT_STREQ("user \"nosuchuser12345\" doesn't exist",
                 Zol_GetStringResult(interp));
    Zol_DynString ds;
    EXPECT_EQ(nullptr, Zol_NativeFileName(interp, "~nosuchuser12345", &ds));
    // The string is freed after a failed conversion too.
    Zol_DynStringFree(&ds);
    // Without an interpreter there is only the failure.
    EXPECT_EQ(nullptr, Zol_FilesystemForPath(*unknown));
}

TEST_F(FsTest, TildeOfAKnownUser)
{
    Zol_DynString home;
    // The expected text comes from the same lookup the expansion relies on, so the test does not
    // assume where root's home is.
    if (ZolpUserHomeDirectory("root", &home) == NULL) {
        Zol_DynStringFree(&home);
        GTEST_SKIP() << "no user root";
    }
    // Copied out before the string that holds it is freed.
    std::string expected = std::string(home.text) + "/sub";
    Zol_DynStringFree(&home);
    Value path("~root/sub");
    EXPECT_EQ(expected, TextOf(Zol_NormalizedPath(NULL, *path)));
}

/*
 * ------------------------------------------------------------------------
 * Split, join, directory part and extension.
 * ------------------------------------------------------------------------
 */

std::vector<std::string> Split(const std::string &text)
{
    Value path(text);
    // Starts at a value no split can give, so a count that was not filled in fails the comparison
    // below.
    int count = -1;
    Value list(Zol_PathSplit(*path, &count));
    int length;
    Zol_Obj **elements;
    // The element pointers belong to the list, so their text is copied into the vector before the
    // list is released.
    EXPECT_EQ(ZOL_OK, Zol_ListObjGetElements(NULL, *list, &length, &elements));
    EXPECT_EQ(length, count);
    std::vector<std::string> parts;
    for (int i = 0; i < length; i++) {
        parts.push_back(Zol_GetObjString(elements[i]));
    }
    return parts;
}

TEST_F(FsTest, SplitTable)
{
    using Parts = std::vector<std::string>;
    struct Case {
        const char *path;
        Parts parts;
    };
    // Splitting does not normalise: "." and ".." are kept, and repeated slashes merely separate.
    // In "x/~y" the second part comes back as "./~y", because "~y" on its own would be read as a
    // user's home directory.
    const Case cases[] = {
        {"/x//y/", {"/", "x", "y"}},
        {"x/~y", {"x", "./~y"}},
        {"~u/v", {"~u", "v"}},
        {"", {}},
        {"/", {"/"}},
        {"a", {"a"}},
        {"//", {"/"}},
        {"./a/../b", {".", "a", "..", "b"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.parts, Split(c.path)) << c.path;
    }
}

// A count of -1 joins the whole list and a smaller one joins just its first parts. A null answer
// is turned into text so that the tables can compare it.
std::string Join(const std::vector<std::string> &parts, int count = -1)
{
    Value list(Zol_NewListObj(0, NULL));
    for (const std::string &part : parts) {
        Zol_ListObjAppendElement(NULL, *list, Zol_NewStringObj(part.c_str(), -1));
    }
    Zol_Obj *joined = Zol_PathJoinList(*list, count);
    if (joined == NULL) {
        return "<null>";
    }
    Value held(joined);
    return held.Text();
}

TEST_F(FsTest, JoinTable)
{
    struct Case {
        std::vector<std::string> parts;
        const char *joined;
    };
    // An absolute or tilde part discards what came before it, so "x", "/y", "z" gives /y/z. The
    // "./" that protects a tilde is dropped once something stands in front of it ("x/~y") but kept
    // when the part is alone. An empty last part adds no slash.
    const Case cases[] = {
        {{"x", "/y", "z"}, "/y/z"},
        {{"x", "./~y"}, "x/~y"},
        {{"./~y"}, "./~y"},
        {{}, ""},
        {{"a/", "b//", "c/"}, "a/b/c"},
        {{"a/", "//b//", "c/"}, "/b/c"},
        {{"/", "a"}, "/a"},
        {{"a", ""}, "a"},
        {{"a", "~u", "b"}, "~u/b"},
        {{"/"}, "/"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.joined, Join(c.parts));
    }
    EXPECT_EQ("a/b", Join({"a", "b", "c"}, 2));
    // A count beyond the three elements joins what is there.
    EXPECT_EQ("a/b/c", Join({"a", "b", "c"}, 10));

    // The open brace is never closed, so the text cannot be read as a list and there is nothing to
    // join.
    Value bad("{unbalanced");
    EXPECT_EQ(nullptr, Zol_PathJoinList(*bad, -1));

    const char *texts[] = {"/a/", "b//c"};
    Zol_DynString ds;
    Zol_DynStringInit(&ds);
    // The joined path is appended to what the string already holds. The marker "<" stands in front
    // of the result to show that it was not overwritten.
    Zol_DynStringAppend(&ds, "<", 1);
    EXPECT_STREQ("</a/b/c", Zol_JoinPathStrings(2, texts, &ds));
    Zol_DynStringFree(&ds);

    Value base("/base");
    Zol_Obj *more[2] = {Zol_NewStringObj("x", -1), Zol_NewStringObj("y/", -1)};
    // The two parts were created without a holder, so these take a reference to each until the
    // test ends.
    Value x(more[0]), y(more[1]);
    Value joined(Zol_PathJoin(*base, 2, more));
    EXPECT_EQ("/base/x/y", joined.Text());
}

TEST_F(FsTest, SplitToArgvIsOneBlock)
{
    int argc;
    const char **argv;
    Zol_SplitPathToArgv("/", &argc, &argv);
    ASSERT_EQ(1, argc);
    EXPECT_STREQ("/", argv[0]);
    // The vector ends with a null pointer that argc does not count.
    EXPECT_EQ(nullptr, argv[1]);
    // One call frees the vector together with the strings it points to; freeing an element
    // separately would be wrong.
    Zol_FreeMemory(argv);

    Zol_SplitPathToArgv("/usr//local/bin/", &argc, &argv);
    // The root is an element of its own, so the parts are "/", "usr", "local" and "bin", and
    // "local" has index 2.
    ASSERT_EQ(4, argc);
    EXPECT_STREQ("local", argv[2]);
    EXPECT_STREQ("bin", argv[3]);
    EXPECT_EQ(nullptr, argv[4]);
    Zol_FreeMemory(argv);
}

TEST_F(FsTest, DirnameAndExtension)
{
    struct Case {
        const char *path;
        const char *dirname;
    };
    // A path with one relative component, or none, has "." as its directory, and the root is its
    // own directory.
    const Case dirs[] = {
        {"a", "."}, {"/", "/"}, {"/x/y", "/x"}, {"", "."},
        {"a/b/c", "a/b"}, {"/x", "/"},
    };
    for (const Case &c : dirs) {
        Value path(c.path);
        Zol_Obj *dir = ZolPathDirname(NULL, *path);
        ASSERT_NE(nullptr, dir) << c.path;
        EXPECT_EQ(c.dirname, TextOf(dir)) << c.path;
        // The caller owns a reference to the result and has to release it.
        Zol_DecrRefCount(dir);
    }
    // A bare tilde has the home directory's parent as its directory.
    setenv("HOME", "/home/u", 1);
    // Here the tilde is expanded to /home/u before the last component is taken off; treating it as
    // a plain name would have given ".".
    Value home("~");
    Zol_Obj *dir = ZolPathDirname(NULL, *home);
    EXPECT_EQ("/home", TextOf(dir));
    Zol_DecrRefCount(dir);

    struct Ext {
        const char *name;
        const char *extension;
    };
    // The extension starts at the last dot of the last component. So "a.tar.gz" gives ".gz", the
    // dot in "a.b/d" belongs to the directory and gives none, and ".profile" is an extension as a
    // whole.
    const Ext exts[] = {
        {"a/b.txt", ".txt"}, {"a.b/d", NULL}, {"a/.profile", ".profile"},
        {"plain", NULL},     {"a.tar.gz", ".gz"},
    };
    for (const Ext &e : exts) {
        const char *found = ZolFileExtension(e.name);
        EXPECT_EQ(e.extension == NULL ? "<null>" : e.extension,
                  found == NULL ? std::string("<null>") : std::string(found))
            << e.name;
    }
}

/*
 * ------------------------------------------------------------------------
 * A file system of the test's own: it claims names beginning with
 * "mem:", keeps no files and counts its calls.
 * ------------------------------------------------------------------------
 */

struct MemCalls {
    int claims = 0;
    int stats = 0;
    int releases = 0;
};
// The operations are plain functions with no argument for per-test state, so the counts live here.
// A test that checks them resets them first.
MemCalls memCalls;

// Returns 0 to claim a name and -1 to leave it to another file system. A claim puts a heap string
// in the output argument, to be given back through MemRelease. Refusals are not counted.
int MemClaim(Zol_Obj *path, Zol_ClientData *nativeRepPtr)
{
    if (std::strncmp(Zol_GetObjString(path), "mem:", 4) != 0) {
        return -1;
    }
    memCalls.claims++;
    *nativeRepPtr = new std::string(Zol_GetObjString(path));
    return 0;
}

void MemRelease(Zol_ClientData rep)
{
    memCalls.releases++;
    delete static_cast<std::string *>(rep);
}

// Makes a separate string, so that two path values never own the same one and each can be released
// on its own.
Zol_ClientData MemCopy(Zol_ClientData rep)
{
    return new std::string(*static_cast<std::string *>(rep));
}

// Describes an imaginary regular file. The size 42 is a marker a test can recognise, and zeroing
// the rest keeps stale bytes out of the buffer.
int MemStat(Zol_Obj *, Zol_StatBuf *buf)
{
    memCalls.stats++;
    std::memset(buf, 0, sizeof(*buf));
    buf->st_size = 42;
    buf->st_mode = S_IFREG | 0644;
    return 0;
}

Zol_Obj *MemVolumes(void)
{
    return Zol_NewStringObj("mem:", -1);
}

Zol_Obj *MemTypeName(Zol_Obj *)
{
    return Zol_NewStringObj("memory", -1);
}

// Reports success without doing anything, which is enough to show whether a rename was handed to
// this file system.
int MemMove(Zol_Obj *, Zol_Obj *)
{
    return 0;
}

// Zeroing the record first leaves the operations not assigned below as null pointers, and tests
// rely on the layer treating those as absent. Access, link, make-directory, copy and lstat are
// among them.
Zol_Filesystem MemFilesystem()
{
    Zol_Filesystem fs;
    std::memset(&fs, 0, sizeof(fs));
    fs.fsName = "mem";
    fs.recordSize = sizeof(Zol_Filesystem);
    fs.version = ZOL_FILESYSTEM_VERSION_1;
    fs.claimPath = MemClaim;
    fs.copyNativeRep = MemCopy;
    fs.releaseNativeRep = MemRelease;
    fs.pathTypeName = MemTypeName;
    fs.statPath = MemStat;
    fs.volumeList = MemVolumes;
    fs.moveFile = MemMove;
    return fs;
}

// The record's address is its identity: mounting, removal and claims are compared by this pointer,
// so the object has to outlive its mounts.
const Zol_Filesystem memFs = MemFilesystem();

TEST_F(FsTest, MountingAndRemovingMakesClaimsStale)
{
    memCalls = MemCalls();
    Value path("mem:/a/../b");
    // Before the mount, "mem:/a/../b" is just a relative name, so the native file system claims
    // it. That claim is cached on the value and must be dropped after the mount.
    EXPECT_EQ(&zolNativeFilesystem, Zol_FilesystemForPath(*path));

    int epoch = ZolFilesystemEpoch();
    // Just the address of this variable is used, as client data that can be recognised again.
    int marker;
    ASSERT_EQ(0, Zol_AddFilesystem(&marker, &memFs));
    // A mount raises the epoch by one. Claims made under an earlier epoch are stale, which is what
    // sends the same value to the new file system below.
    EXPECT_EQ(epoch + 1, ZolFilesystemEpoch());
    EXPECT_EQ(&memFs, Zol_FilesystemForPath(*path));
    EXPECT_EQ(1, memCalls.claims);
    // Claimed once: the claim is cached on the value.
    EXPECT_EQ(&memFs, Zol_FilesystemForPath(*path));
    EXPECT_EQ(1, memCalls.claims);
    // The client data given at the mount is found again through the record.
    EXPECT_EQ(&marker, Zol_FilesystemClientData(&memFs));
    // Its volume makes the name absolute, split after the volume.
    EXPECT_EQ(ZOL_PATH_ABSOLUTE, Zol_PathType(*path));
    EXPECT_EQ("mem:/b", TextOf(Zol_NormalizedPath(NULL, *path)));
    EXPECT_EQ((std::vector<std::string>{"mem:", "a", "..", "b"}),
              Split("mem:/a/../b"));

    Value described(Zol_DescribePathFilesystem(*path));
    // The file system's name comes first, followed by the type name that MemTypeName supplies.
    EXPECT_EQ("mem memory", described.Text());
    Value volumes(Zol_GatherVolumes());
    // The newly mounted file system's volume is listed ahead of the native root.
    EXPECT_EQ("mem: /", volumes.Text());

    Zol_StatBuf buf;
    EXPECT_EQ(0, Zol_PathStat(*path, &buf));
    EXPECT_EQ(42, buf.st_size);
    // Without lstat of its own, lstat is stat.
    EXPECT_EQ(0, Zol_PathLstat(*path, &buf));
    // One call came from stat and the other from lstat falling back to it.
    EXPECT_EQ(2, memCalls.stats);

    // Operations the file system lacks.
    EXPECT_EQ(-1, Zol_PathAccess(*path, F_OK));
    EXPECT_EQ(-1, Zol_PathMakeDirectory(*path));
    errno = 0;
    EXPECT_EQ(nullptr, Zol_PathLink(*path, NULL));
    EXPECT_EQ(EINVAL, errno);

    // A rename within the file system is its own; across, EXDEV.
    Value other("mem:/c");
    // Both names belong to the same record, so its own move function is called, and that one
    // reports success.
    EXPECT_EQ(0, Zol_PathRename(*path, *other));
    Value native("/tmp/c");
    errno = 0;
    EXPECT_EQ(-1, Zol_PathRename(*path, *native));
    EXPECT_EQ(EXDEV, errno);
    errno = 0;
    // Both names are in one file system, but it has no copy function. The answer is the same EXDEV
    // as for a real crossing, which tells the caller to copy the contents itself.
    EXPECT_EQ(-1, Zol_PathCopyFile(*path, *other));
    EXPECT_EQ(EXDEV, errno);

    // A change of the mounts makes the next use claim again.
    Zol_FilesystemMountsChanged();
    EXPECT_EQ(&memFs, Zol_FilesystemForPath(*path));
    EXPECT_EQ(3, memCalls.claims); // path, other, and path again

    ASSERT_EQ(0, Zol_RemoveFilesystem(&memFs));
    // The entry is already gone, and 1 says that nothing was removed.
    EXPECT_EQ(1, Zol_RemoveFilesystem(&memFs));
    EXPECT_EQ(nullptr, Zol_FilesystemClientData(&memFs));
    // Removal makes the claim stale too, so the same value goes back to the native file system.
    EXPECT_EQ(&zolNativeFilesystem, Zol_FilesystemForPath(*path));
    // The native file system is never removed.
    EXPECT_EQ(1, Zol_RemoveFilesystem(&zolNativeFilesystem));
    EXPECT_EQ(&zolNativeFilesystem, ZolMountListHead()->fs);
    // The native entry is alone in the list again, so this test leaves no mount behind for the
    // next one.
    EXPECT_EQ(nullptr, ZolMountListHead()->next);
    // A null record is refused.
    EXPECT_EQ(1, Zol_AddFilesystem(NULL, NULL));
}

TEST_F(FsTest, AnEntryOutlivesItsRemovalWhilePathsHoldIt)
{
    memCalls = MemCalls();
    ASSERT_EQ(0, Zol_AddFilesystem(NULL, &memFs));
    // A bare value is used instead of a Value holder because the test itself must decide when the
    // last reference goes.
    Zol_Obj *path = Zol_NewStringObj("mem:x", -1);
    Zol_IncrRefCount(path);
    ASSERT_EQ(&memFs, Zol_FilesystemForPath(path));
    // The copy gets a native form of its own through MemCopy, which is why two releases are
    // expected at the end.
    Zol_Obj *copy = Zol_CopyObj(path);
    Zol_IncrRefCount(copy);
    ASSERT_EQ(0, Zol_RemoveFilesystem(&memFs));
    // Both values still hold the removed entry and their native forms,
    // freed with them.
    Zol_DecrRefCount(path);
    Zol_DecrRefCount(copy);
    // One release is for the string made by the claim and one for the string made by the copy. A
    // lower count would mean a leak, a higher one a double release.
    EXPECT_EQ(2, memCalls.releases);
}

TEST_F(FsTest, SameRecordMountedTwice)
{
    int first, second;
    // Three entries for the same record go in: one without client data, then one for each marker.
    ASSERT_EQ(0, Zol_AddFilesystem(NULL, &memFs));
    ASSERT_EQ(0, Zol_AddFilesystem(&first, &memFs));
    ASSERT_EQ(0, Zol_AddFilesystem(&second, &memFs));
    // The newest entry with client data answers.
    EXPECT_EQ(&second, Zol_FilesystemClientData(&memFs));
    EXPECT_EQ(0, Zol_RemoveFilesystem(&memFs));
    // A removal takes off the newest entry alone, so the earlier marker answers again.
    EXPECT_EQ(&first, Zol_FilesystemClientData(&memFs));
    EXPECT_EQ(0, Zol_RemoveFilesystem(&memFs));
    EXPECT_EQ(0, Zol_RemoveFilesystem(&memFs));
    // Three mounts need three removals; the fourth finds nothing.
    EXPECT_EQ(1, Zol_RemoveFilesystem(&memFs));
}

TEST_F(FsTest, TheEmptyNameIsClaimedByNothing)
{
    Value empty("");
    EXPECT_EQ(nullptr, Zol_FilesystemForPath(*empty));
    Zol_StatBuf buf;
    // errno is cleared before each call whose error is checked, so a value left by the previous
    // call cannot satisfy the comparison.
    errno = 0;
    EXPECT_EQ(-1, Zol_PathStat(*empty, &buf));
    EXPECT_EQ(ENOENT, errno);
    errno = 0;
    EXPECT_EQ(-1, Zol_PathLstat(*empty, &buf));
    EXPECT_EQ(ENOENT, errno);
    errno = 0;
    EXPECT_EQ(-1, Zol_PathAccess(*empty, F_OK));
    EXPECT_EQ(ENOENT, errno);
    // Operations that return a pointer answer null for an unclaimed name, and those that return a
    // status answer -1.
    EXPECT_EQ(nullptr, Zol_PathOpenChannel(NULL, *empty, "r", 0));
    EXPECT_EQ(nullptr, Zol_NativePathName(*empty));
    EXPECT_EQ(nullptr, Zol_DescribePathFilesystem(*empty));
    EXPECT_EQ(-1, Zol_PathDelete(*empty));
    EXPECT_EQ(-1, Zol_PathSetTimes(*empty, NULL));
}

// A file system over a real directory: "map:/name" is the file
// <mapBase>/name, opened and stat'ed there.
std::string mapBase;

// Skips the four characters of "map:" and keeps the slash after them, so "map:/src" becomes
// mapBase followed by "/src". The path must be one that MapClaim accepted.
std::string MapName(Zol_Obj *path)
{
    return mapBase + (Zol_GetObjString(path) + 4);
}

// Claims without filling in a native form, so the record needs no copy or release function for
// one.
int MapClaim(Zol_Obj *path, Zol_ClientData *)
{
    return std::strncmp(Zol_GetObjString(path), "map:", 4) == 0 ? 0 : -1;
}

int MapStat(Zol_Obj *path, Zol_StatBuf *buf)
{
    return stat(MapName(path).c_str(), buf);
}

// The mapped name is an ordinary absolute path, so this open goes to the native file system and
// does not come back here.
Zol_Channel MapOpen(Zol_Interp *interp, Zol_Obj *path, const char *mode,
                    int permissions)
{
    return Zol_OpenFileNamed(interp, MapName(path).c_str(), mode, permissions);
}

Zol_Obj *MapVolumes(void)
{
    return Zol_NewStringObj("map:", -1);
}

// Copying and loading are left out on purpose: without them the layer has to move the contents
// through channels or through a temporary file.
Zol_Filesystem MapFilesystem()
{
    Zol_Filesystem fs;
    std::memset(&fs, 0, sizeof(fs));
    fs.fsName = "map";
    fs.recordSize = sizeof(Zol_Filesystem);
    fs.version = ZOL_FILESYSTEM_VERSION_1;
    fs.claimPath = MapClaim;
    fs.statPath = MapStat;
    fs.openChannel = MapOpen;
    fs.volumeList = MapVolumes;
    return fs;
}

const Zol_Filesystem mapFs = MapFilesystem();

// Reads the bytes untranslated. A file that cannot be opened gives "<missing>", so a test can tell
// it from an empty one.
std::string Contents(const std::string &file)
{
    std::string text;
    FILE *f = std::fopen(file.c_str(), "rb");
    if (f == NULL) {
        return "<missing>";
    }
    // The variable is an int because EOF has to stay distinct from the 256 byte values.
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        text.push_back(static_cast<char>(c));
    }
    std::fclose(f);
    return text;
}

TEST_F(FsTest, CopyAcrossFilesystems)
{
    TempDir dir;
    // The map functions build real names from this, so it is set before the file system is mounted
    // and used.
    mapBase = dir.dir;
    // A CR-LF pair, a lone newline, a NUL and a 0x1a byte would each reveal newline translation or
    // end-of-file handling during the copy. The explicit length carries the string past its NUL.
    const std::string bytes("line\r\nnext\n\0\x1a tail", 17);
    std::string file = dir.Write("src", bytes);
    struct utimbuf old = {1000000000, 1200000000};
    ASSERT_EQ(0, utime(file.c_str(), &old));
    ASSERT_EQ(0, Zol_AddFilesystem(NULL, &mapFs));

    Value source("map:/src");
    Value target(dir.dir + "/copy");
    // A leftover result is planted so that the check below can show that a successful copy clears
    // it.
    Zol_SetObjResult(interp, Zol_NewStringObj("before", -1));
    ASSERT_EQ(ZOL_OK, CopyAcrossFilesystems(interp, *source, *target));
    EXPECT_EQ(bytes, Contents(dir.dir + "/copy"));
    EXPECT_STREQ("", Zol_GetStringResult(interp));
    struct stat info;
    ASSERT_EQ(0, stat((dir.dir + "/copy").c_str(), &info));
    // The modification time set on the source was carried to the target. A file merely written now
    // would have the present time.
    EXPECT_EQ(1200000000, info.st_mtime);

    // A source that cannot be opened leaves an empty target.
    Value missing("map:/none");
    Value empty(dir.dir + "/empty");
    EXPECT_EQ(ZOL_ERROR, CopyAcrossFilesystems(interp, *missing, *empty));
    // Empty text, not "<missing>", shows that the target is opened and created before the source
    // is tried.
    EXPECT_EQ("", Contents(dir.dir + "/empty"));
    // A target that cannot be opened: nothing is read.
    Value noDir(dir.dir + "/none/x");
    EXPECT_EQ(ZOL_ERROR, CopyAcrossFilesystems(interp, *source, *noDir));

    // Loading from a file system that cannot load goes through a copy in
    // the native one; a copy that does not load is not kept.
    Zol_PackageInitProc *init = NULL, *safeInit = NULL;
    Zol_ClientData handle = NULL;
    Zol_FSUnloadFileProc *unload = NULL;
    Zol_ResetResult(interp);
    // The temporary copy holds the plain bytes of the source, which are no loadable module, so the
    // native load has to fail.
    EXPECT_EQ(ZOL_ERROR, Zol_PathLoad(interp, *source, "M_Init", "M_SafeInit",
                                      &init, &safeInit, &handle, &unload));
    std::string message = Zol_GetStringResult(interp);
    EXPECT_EQ(0u, message.find("couldn't load file \"/tmp/")) << message;
    EXPECT_EQ(nullptr, unload);
    // The text up to and including the first quote is 20 characters long, so the file name starts
    // at index 20 and runs to the next quote.
    std::string copy = message.substr(20, message.find('"', 20) - 20);
    // The name taken from the message must no longer exist: the temporary copy was deleted when
    // the load failed.
    EXPECT_NE(0, access(copy.c_str(), F_OK)) << copy;
    ASSERT_EQ(0, Zol_RemoveFilesystem(&mapFs));
}

// A file system that claims one name, a directory, and whose removal of
// it only records the call.
std::vector<std::string> removed;
std::string removable;

// Claims the exact text and nothing below it, so changing into a directory inside still goes to
// the native file system.
int ClaimRemovable(Zol_Obj *path, Zol_ClientData *)
{
    return removable == Zol_GetObjString(path) ? 0 : -1;
}

// Records the call with "-r " in front when it was recursive and reports success. The directory
// stays on disk, so a test can enter it again.
int RecordRemoval(Zol_Obj *path, int recursive, Zol_Obj **)
{
    removed.push_back(std::string(recursive ? "-r " : "") +
                      Zol_GetObjString(path));
    return 0;
}

Zol_Filesystem RemovingFilesystem()
{
    Zol_Filesystem fs;
    std::memset(&fs, 0, sizeof(fs));
    fs.fsName = "removing";
    fs.recordSize = sizeof(Zol_Filesystem);
    fs.version = ZOL_FILESYSTEM_VERSION_1;
    fs.claimPath = ClaimRemovable;
    fs.deleteDirectory = RecordRemoval;
    return fs;
}

const Zol_Filesystem removingFs = RemovingFilesystem();

// Mounts a file system for the scope of a test.
struct Mounted {
    // The mount is tied to a scope, so an ASSERT that leaves the test early still removes it.
    explicit Mounted(const Zol_Filesystem *fs) : fs(fs)
    {
        EXPECT_EQ(0, Zol_AddFilesystem(NULL, fs));
    }
    ~Mounted() { EXPECT_EQ(0, Zol_RemoveFilesystem(fs)); }
    const Zol_Filesystem *fs;
};

TEST_F(FsTest, RecursiveRemovalLeavesADirectoryInsideIt)
{
    TempDir dir;
    // "ab" is a prefix of "abc" as text but not as a directory, and comparing names without
    // looking for the separator would confuse them.
    std::string inner = dir.Mkdir("ab");
    dir.Mkdir("ab/deep");
    std::string sibling = dir.Mkdir("abc");
    // The claim function compares against this text, so it is set before the mount.
    removable = inner;
    Mounted mounted(&removingFs);
    removed.clear();

    // A current directory that only shares a prefix stays where it is.
    ASSERT_EQ(0, Zol_ChangeDirectoryNamed(sibling.c_str()));
    Value target(inner);
    EXPECT_EQ(0, Zol_PathRemoveDirectory(*target, 1, NULL));
    Zol_Obj *cwd = Zol_CurrentDirectory(NULL);
    EXPECT_EQ(sibling, TextOf(cwd));
    Zol_DecrRefCount(cwd);

    // One inside it moves to the removed directory's parent first.
    ASSERT_EQ(0, Zol_ChangeDirectoryNamed((inner + "/deep").c_str()));
    EXPECT_EQ(0, Zol_PathRemoveDirectory(*target, 1, NULL));
    cwd = Zol_CurrentDirectory(NULL);
    // The current directory was ab/deep, so it had to move out of the tree, to the parent of "ab".
    EXPECT_EQ(dir.dir, TextOf(cwd));
    Zol_DecrRefCount(cwd);
    // Without recursion the current directory is not looked at.
    ASSERT_EQ(0, Zol_ChangeDirectoryNamed((inner + "/deep").c_str()));
    EXPECT_EQ(0, Zol_PathRemoveDirectory(*target, 0, NULL));
    cwd = Zol_CurrentDirectory(NULL);
    EXPECT_EQ(inner + "/deep", TextOf(cwd));
    Zol_DecrRefCount(cwd);

    // Two recursive removals and one plain one reached the file system, in that order.
    EXPECT_EQ((std::vector<std::string>{"-r " + inner, "-r " + inner, inner}),
              removed);
}

// A relative name removed from inside its tree names the same tree once
// the current directory has moved to the tree's parent.
TEST_F(FsTest, RecursiveRemovalOfARelativeNameFromInsideIt)
{
    TempDir dir;
    dir.Mkdir("p");
    std::string inside = dir.Mkdir("p/q");
    dir.Mkdir("p/q/deep");
    // A second "q" lies beside "p". Once the current directory has moved from p/q to p, the text
    // "../q" would name this one, so the target has to be fixed before the move.
    std::string namesake = dir.Mkdir("q");
    dir.Mkdir("q/keep");
    ASSERT_EQ(0, Zol_ChangeDirectoryNamed(inside.c_str()));
    Value relative("../q");
    Zol_Obj *errorPath = NULL;
    EXPECT_EQ(0, Zol_PathRemoveDirectory(*relative, 1, &errorPath));
    EXPECT_EQ(nullptr, errorPath);
    struct stat info;
    // The tree that the name meant at the time of the call is gone.
    EXPECT_NE(0, stat(inside.c_str(), &info));
    // The namesake and its subdirectory are untouched, so the name was not resolved again from the
    // new directory.
    EXPECT_EQ(0, stat((namesake + "/keep").c_str(), &info));
    Zol_Obj *cwd = Zol_CurrentDirectory(NULL);
    // The process was left in "p", the removed tree's parent.
    EXPECT_EQ(dir.dir + "/p", TextOf(cwd));
    Zol_DecrRefCount(cwd);
}

/*
 * ------------------------------------------------------------------------
 * Hooks.
 * ------------------------------------------------------------------------
 */

std::vector<std::string> hookCalls;

// Answers 0, so the search ends here. The size 7 marks the buffer as filled by this hook and not
// by a file.
int StatHookHides(const char *path, Zol_StatBuf *buf)
{
    hookCalls.push_back(std::string("stat ") + path);
    std::memset(buf, 0, sizeof(*buf));
    buf->st_size = 7;
    return 0;
}

// Records the call and returns -1, which means that it has no answer and the next hook is asked.
int StatHookPasses(const char *path, Zol_StatBuf *)
{
    hookCalls.push_back(std::string("pass ") + path);
    return -1;
}

// Returns -2 because -1 would mean declining. The value also tells a hook's refusal from the
// ordinary failure of an access check.
int AccessHookDenies(const char *path, int)
{
    hookCalls.push_back(std::string("access ") + path);
    errno = EACCES;
    return -2;
}

// A null channel means that the hook declines, and the open goes on to the file system.
Zol_Channel OpenHookDeclines(Zol_Interp *, const char *path, const char *mode,
                             int)
{
    hookCalls.push_back(std::string("open ") + path + " " + mode);
    return NULL;
}

TEST_F(FsTest, HooksComeBeforeTheFileSystems)
{
    hookCalls.clear();
    setenv("HOME", "/h", 1);
    // The file does not exist, so a successful stat can come from a hook alone.
    Value path("~/missing-file");
    Zol_StatBuf buf;

    // A null function is refused with 1, like the removal of a hook that is not there.
    EXPECT_EQ(1, ZolAddStatHook(NULL));
    ASSERT_EQ(0, ZolAddStatHook(StatHookHides));
    ASSERT_EQ(0, ZolAddStatHook(StatHookPasses));
    // Newest first; the first answer other than -1 wins, with the
    // translated name.
    EXPECT_EQ(0, Zol_PathStat(*path, &buf));
    EXPECT_EQ(7, buf.st_size);
    // The hook added last was asked first and declined, then the older one answered. Both saw
    // "/h/missing-file" and not the name with the tilde.
    EXPECT_EQ((std::vector<std::string>{"pass /h/missing-file",
                                        "stat /h/missing-file"}),
              hookCalls);
    // lstat never asks the hooks.
    hookCalls.clear();
    EXPECT_EQ(-1, Zol_PathLstat(*path, &buf));
    EXPECT_TRUE(hookCalls.empty());

    EXPECT_EQ(0, ZolRemoveStatHook(StatHookHides));
    EXPECT_EQ(1, ZolRemoveStatHook(StatHookHides));
    EXPECT_EQ(0, ZolRemoveStatHook(StatHookPasses));
    // With both hooks gone the call reaches the native file system, which has no such file.
    EXPECT_EQ(-1, Zol_PathStat(*path, &buf));

    ASSERT_EQ(0, ZolAddAccessHook(AccessHookDenies));
    hookCalls.clear();
    Value root("/");
    // The hook's own value is handed to the caller unchanged, even though "/" exists.
    EXPECT_EQ(-2, Zol_PathAccess(*root, F_OK));
    EXPECT_EQ((std::vector<std::string>{"access /"}), hookCalls);
    EXPECT_EQ(0, ZolRemoveAccessHook(AccessHookDenies));
    EXPECT_EQ(0, Zol_PathAccess(*root, F_OK));

    ASSERT_EQ(0, ZolAddOpenHook(OpenHookDeclines));
    hookCalls.clear();
    TempDir dir;
    std::string file = dir.Write("f", "data");
    Value filePath(file);
    Zol_Channel chan = Zol_PathOpenChannel(NULL, *filePath, "r", 0644);
    // The hook was asked and declined, so this channel comes from the native file system.
    ASSERT_NE(nullptr, chan);
    EXPECT_EQ((std::vector<std::string>{"open " + file + " r"}), hookCalls);
    EXPECT_EQ(0, Zol_Close(NULL, chan));
    EXPECT_EQ(0, ZolRemoveOpenHook(OpenHookDeclines));
    EXPECT_EQ(1, ZolRemoveOpenHook(OpenHookDeclines));
}

/*
 * ------------------------------------------------------------------------
 * The native file system.
 * ------------------------------------------------------------------------
 */

TEST_F(FsTest, NativeStatAccessAndOpen)
{
    TempDir dir;
    std::string file = dir.Write("f.txt", "hello");
    // No "sub" exists in the directory. The name works because ".." removes it from the text
    // before the system is asked.
    Value path(dir.dir + "/./sub/../f.txt");
    Zol_StatBuf buf;
    ASSERT_EQ(0, Zol_PathStat(*path, &buf));
    EXPECT_EQ(5, buf.st_size);
    EXPECT_EQ(0, Zol_PathAccess(*path, R_OK));
    // The native name is the normalised one, without the "./sub/.." detour.
    EXPECT_STREQ(file.c_str(), Zol_NativePathName(*path));
    ASSERT_EQ(0, Zol_StatNamed(file.c_str(), &buf));
    EXPECT_EQ(0, Zol_AccessNamed(file.c_str(), F_OK));
    errno = 0;
    EXPECT_EQ(-1, Zol_AccessNamed((dir.dir + "/none").c_str(), F_OK));
    EXPECT_EQ(ENOENT, errno);

    Zol_Channel chan = Zol_OpenFileNamed(NULL, file.c_str(), "a", 0644);
    ASSERT_NE(nullptr, chan);
    EXPECT_EQ(3, Zol_Write(chan, "!!!", 3));
    // The close flushes the three bytes, so the size read next is 5 + 3 = 8.
    EXPECT_EQ(0, Zol_Close(NULL, chan));
    ASSERT_EQ(0, Zol_PathStat(*path, &buf));
    EXPECT_EQ(8, buf.st_size);

    // lstat sees a link itself, stat what it points to.
    std::string link = dir.dir + "/link";
    // The link's target is relative, and the system resolves it from the directory the link is in.
    ASSERT_EQ(0, symlink("f.txt", link.c_str()));
    Value linkPath(link);
    ASSERT_EQ(0, Zol_PathLstat(*linkPath, &buf));
    EXPECT_TRUE(S_ISLNK(buf.st_mode));
    ASSERT_EQ(0, Zol_PathStat(*linkPath, &buf));
    EXPECT_TRUE(S_ISREG(buf.st_mode));

    Zol_TimesRecord times = {1000000000, 1100000000};
    ASSERT_EQ(0, Zol_PathSetTimes(*path, &times));
    // The modification time is the second member of the record. It is read back with the system's
    // own stat, not through the layer.
    ASSERT_EQ(0, stat(file.c_str(), &buf));
    EXPECT_EQ(1100000000, buf.st_mtime);
}

TEST_F(FsTest, PathsFromNativeNamesAndSeparators)
{
    Value source("/usr//./lib");
    // This text belongs to the path value, so a copy is made below for the new value to own.
    const char *native = Zol_NativePathName(*source);
    ASSERT_STREQ("/usr/lib", native);
    Zol_ClientData copy = zolNativeFilesystem.copyNativeRep(
        const_cast<char *>(native));
    // The new value takes the native form and the source's claim.
    Value made(Zol_PathFromNativeRep(*source, copy));
    EXPECT_EQ("/usr/lib", made.Text());
    EXPECT_EQ(&zolNativeFilesystem, Zol_FilesystemForPath(*made));
    // The same pointer comes back, so the value took over the copy itself and the test must not
    // free it.
    EXPECT_EQ(copy, Zol_PathNativeRep(*made, &zolNativeFilesystem));
    EXPECT_EQ(*made, Zol_NormalizedPath(NULL, *made));

    Value separator(Zol_SeparatorForPath(*source));
    EXPECT_EQ("/", separator.Text());
    Value described(Zol_DescribePathFilesystem(*source));
    // The native file system adds no type name here, so the description is its name alone.
    EXPECT_EQ("native", described.Text());
    Value empty("");
    EXPECT_EQ(nullptr, Zol_SeparatorForPath(*empty));
    // Asking for another file system's form of a native path gives none.
    EXPECT_EQ(nullptr, Zol_PathNativeRep(*source, &memFs));
}

TEST_F(FsTest, NativeNormalizePrefixStopsAtTheFirstMissingComponent)
{
    TempDir dir;
    Value path(dir.dir + "/missing/deeper");
    // The answer is the offset at which the first component that does not exist ends. With
    // "/missing" added to the directory's name that is 8 characters past it, and "deeper" is not
    // looked at.
    int offset = zolNativeFilesystem.normalizePrefix(NULL, *path, 0);
    EXPECT_EQ(static_cast<int>(dir.dir.size() + std::strlen("/missing")),
              offset);
    // Points before the start offset are not tested again.
    int end = static_cast<int>(path.Text().size());
    // Starting beyond the missing component leaves it untested, so the scan runs to the end of the
    // text.
    EXPECT_EQ(end, zolNativeFilesystem.normalizePrefix(NULL, *path,
                                                       offset + 1));
    Value whole(dir.dir);
    // The whole path exists, so the offset equals its length.
    EXPECT_EQ(static_cast<int>(dir.dir.size()),
              zolNativeFilesystem.normalizePrefix(NULL, *whole, 0));
    std::string sub = dir.Mkdir("sub");
    Value existing(sub + "/x/y");
    // "sub" exists and "x" does not, so the scan stops after "/x", two characters on.
    EXPECT_EQ(static_cast<int>(sub.size() + 2),
              zolNativeFilesystem.normalizePrefix(NULL, *existing, 0));
}

// Runs one pattern and returns the names it found. They are sorted because a directory is listed
// in no fixed order. A null directory stands for the current one.
std::vector<std::string> Match(Zol_Obj *directory, const char *pattern,
                               GlobTypeFilter *filter, int expectCode = 0)
{
    Value result(Zol_NewListObj(0, NULL));
    EXPECT_EQ(expectCode, Zol_PathMatchInDirectory(NULL, *result, directory,
                                                   pattern, filter));
    int count;
    Zol_Obj **elements;
    Zol_ListObjGetElements(NULL, *result, &count, &elements);
    std::vector<std::string> names;
    for (int i = 0; i < count; i++) {
        names.push_back(Zol_GetObjString(elements[i]));
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(FsTest, NativeGlobInDirectory)
{
    using Names = std::vector<std::string>;
    TempDir dir;
    dir.Write("a.txt", "");
    dir.Write("b.c", "");
    dir.Write(".hidden", "");
    dir.Mkdir("sub");
    Value directory(dir.dir);
    const std::string p = dir.dir + "/";

    // The names come back with the directory in front, since a directory was given.
    EXPECT_EQ((Names{p + "a.txt"}), Match(*directory, "*.txt", NULL));
    EXPECT_EQ((Names{p + "a.txt", p + "b.c", p + "sub"}),
              Match(*directory, "*", NULL));
    // Hidden names match only a pattern that begins with ".".
    EXPECT_EQ((Names{p + ".", p + "..", p + ".hidden"}),
              Match(*directory, ".*", NULL));

    // The first member selects by type and the second by attribute; zero leaves that test out.
    GlobTypeFilter dirs = {ZOL_GLOB_TYPE_DIR, 0, NULL, NULL};
    EXPECT_EQ((Names{p + "sub"}), Match(*directory, "*", &dirs));
    GlobTypeFilter files = {ZOL_GLOB_TYPE_FILE, 0, NULL, NULL};
    EXPECT_EQ((Names{p + "a.txt", p + "b.c"}), Match(*directory, "*", &files));
    // Asking for hidden names makes "*" match those with a leading dot, and drops the others.
    GlobTypeFilter hidden = {0, ZOL_GLOB_PERM_HIDDEN, NULL, NULL};
    EXPECT_EQ((Names{p + ".", p + "..", p + ".hidden"}),
              Match(*directory, "*", &hidden));
    // Added after the earlier checks, so that the link does not appear in their lists.
    ASSERT_EQ(0, symlink("a.txt", (p + "ln").c_str()));
    GlobTypeFilter links = {ZOL_GLOB_TYPE_LINK, 0, NULL, NULL};
    EXPECT_EQ((Names{p + "ln"}), Match(*directory, "*", &links));

    // A directory given with a trailing "/" gives the same names; a
    // missing one gives none.
    Value slashed(p);
    EXPECT_EQ((Names{p + "b.c"}), Match(*slashed, "*.c", NULL));
    Value missing(p + "none");
    EXPECT_EQ((Names{}), Match(*missing, "*", NULL));

    // No directory means the current one, with names relative to it.
    ASSERT_EQ(0, Zol_ChangeDirectoryNamed(dir.dir.c_str()));
    EXPECT_EQ((Names{"a.txt"}), Match(NULL, "*.txt", NULL));
    Value empty("");
    EXPECT_EQ((Names{"b.c"}), Match(*empty, "*.c", NULL));
}

TEST_F(FsTest, UnreadableDirectoryInGlob)
{
    // Permission bits do not stop root from listing a directory, so the error could not be
    // produced.
    if (geteuid() == 0) {
        GTEST_SKIP() << "every directory is readable for root";
    }
    TempDir dir;
    std::string locked = dir.Mkdir("locked");
    ASSERT_EQ(0, chmod(locked.c_str(), 0));
    // The trailing slash is there to show that the message names the directory without it.
    Value directory(locked + "/");
    Value result(Zol_NewListObj(0, NULL));
    EXPECT_EQ(1, Zol_PathMatchInDirectory(interp, *result, *directory, "*",
                                          NULL));
    EXPECT_EQ("couldn't read directory \"" + locked +
                  "\": permission denied",
              std::string(Zol_GetStringResult(interp)));
    // Permissions are given back so that TempDir can remove the directory.
    chmod(locked.c_str(), 0755);
}

// A directory that cannot be listed (here: no descriptor left to open it
// with, which holds for root too) ends glob with its message alone, not
// appended to the names found before it.
TEST_F(FsTest, AnUnlistableDirectoryEndsGlobWithItsMessageAlone)
{
    TempDir dir;
    std::string found = dir.Write("found", "");
    std::string sub = dir.Mkdir("sub");
    struct rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
    struct rlimit lowered = saved;
    // Just the soft limit is lowered, so it can be raised again without privileges. A small number
    // keeps the loop below short.
    lowered.rlim_cur = 64;
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &lowered));
    std::vector<int> held;
    // Opens descriptors until the system refuses, so that none is left when glob tries to read the
    // directory.
    for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) {
        held.push_back(fd);
    }
    // The first argument is a plain existing name and is found without a listing. The second has
    // to open "sub" and fails after that first success.
    std::string script = "glob " + found + " " + sub + "/*";
    int code = Zol_Eval(interp, script.c_str());
    std::string result = Zol_GetStringResult(interp);
    // The descriptors are released and the limit restored before the results are checked, because
    // later code, TempDir's cleanup included, needs to open files.
    for (int fd : held) {
        close(fd);
    }
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &saved));
    EXPECT_EQ(ZOL_ERROR, code);
    EXPECT_EQ("couldn't read directory \"" + sub +
                  "\": too many open files",
              result);
}

TEST_F(FsTest, LoadingAMissingModuleFails)
{
    Value path("/nonexistent/module.so");
    Zol_PackageInitProc *init = NULL, *safeInit = NULL;
    Zol_ClientData handle = NULL;
    Zol_FSUnloadFileProc *unload = NULL;
    EXPECT_EQ(ZOL_ERROR, Zol_PathLoad(interp, *path, "Mod_Init",
                                      "Mod_SafeInit", &init, &safeInit,
                                      &handle, &unload));
    std::string message = Zol_GetStringResult(interp);
    // The rest of the message comes from the system's loader and varies, so the part in front of
    // it is all that is compared.
    EXPECT_EQ(0u, message.find("couldn't load file \"/nonexistent/module.so\": "))
        << message;
}

TEST_F(FsTest, TemporaryFileNames)
{
    Value first(ZolpTempFileName());
    Value second(ZolpTempFileName());
    EXPECT_EQ(0u, first.Text().find("/tmp/"));
    EXPECT_NE(first.Text(), second.Text());
    // The file is made with the name, empty and private to its owner, so
    // that no one else can put anything there before it is written.
    for (const Value *name : {&first, &second}) {
        struct stat info;
        // lstat is used so that a symbolic link left under that name would be seen as a link and
        // not followed.
        ASSERT_EQ(0, lstat(name->Text().c_str(), &info));
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(0, info.st_size);
        EXPECT_EQ(0600u, info.st_mode & 0777u);
        // The files are real, so the test removes them itself.
        EXPECT_EQ(0, unlink(name->Text().c_str()));
    }
}

TEST_F(FsTest, NamesWithANulByteHaveNoNativeForm)
{
    // The length 8 counts the NUL and the "b" after it. Cut at the NUL, the name would be /tmp/a,
    // which is a different file.
    Value path(Zol_NewStringObj("/tmp/a\0b", 8));
    errno = 0;
    EXPECT_EQ(nullptr, Zol_NativePathName(*path));
    EXPECT_EQ(ENOENT, errno);
    Zol_StatBuf buf;
    // Without a native form there is nothing to hand to the system, so stat fails too.
    EXPECT_EQ(-1, Zol_PathStat(*path, &buf));
}

} // namespace
