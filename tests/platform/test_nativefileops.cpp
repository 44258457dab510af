// The native operations that change the file tree, over a scratch
// directory made for each test.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "core/interp.h"
#include "core/zol.h"
#include "platform/nativefileops.h"

namespace {

// The file-system layer keeps the current directory once it has been
// asked for it, for the life of the process.  Asking before any test
// starts keeps that one value out of the count of values a test leaves
// behind (the start-up tests ask through relative library names).
class CurrentDirectoryCache : public ::testing::Environment {
public:
    void SetUp() override
    {
        Zol_Interp *interp = Zol_CreateInterp();
        Zol_Obj *cwd = Zol_CurrentDirectory(interp);
        // The returned directory value comes with a reference that this caller has to give up. A
        // null result means there is nothing to release.
        if (cwd != NULL) {
            Zol_DecrRefCount(cwd);
        }
        Zol_DeleteInterp(interp);
    }
};

// The initialiser runs while namespace-scope objects are being constructed, so the environment is
// registered before the tests are run. googletest takes ownership of the object and deletes it
// itself, so nothing here may delete it.
const ::testing::Environment *const currentDirectoryCache =
    ::testing::AddGlobalTestEnvironment(new CurrentDirectoryCache);

// Fixture giving a test its own scratch directory and interpreter. The helpers take names relative
// to root and build the full path with Path, so "src/a.txt" becomes root + "/src/a.txt".
class NativeFileOpsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // array and not a string literal. It creates the directory with mode 0700.
        char templ[] = "/tmp/zolnfoXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(templ));
        root = templ;
        // The interpreter brings up the encodings that names go through.
        interp = Zol_CreateInterp();
    }

    // chmod has to run before rm: an ordinary user cannot delete entries from a directory that
    // lacks write permission, such as the 0550 "src/sub" of the tree test. The quotes keep the
    // path one shell word.
    void TearDown() override
    {
        Zol_DeleteInterp(interp);
        // Remove whatever is left, read-only directories included.
        std::string command = "chmod -R u+rwx '" + root +
                              "' 2>/dev/null; rm -rf '" + root + "'";
        (void)!system(command.c_str());
    }

    std::string Path(const std::string &name) const
    {
        return root + "/" + name;
    }

    // The parent directory must already exist. A failed assertion in here marks the test as failed
    // but returns from this helper alone, so the calling test goes on.
    void WriteFile(const std::string &name, const std::string &contents,
                   mode_t mode = 0644) const
    {
        int fd = open(Path(name).c_str(), O_CREAT | O_TRUNC | O_WRONLY, mode);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(static_cast<ssize_t>(contents.size()),
                  write(fd, contents.data(), contents.size()));
        close(fd);
        // open applies the umask to the mode and ignores the mode when the file already exists.
        // Under a umask of 077, for instance, 0640 would become 0600; the explicit chmod makes the
        // mode exact.
        chmod(Path(name).c_str(), mode);
    }

    // Gives "<missing>" when the file cannot be opened, so a lost file shows up in a failed
    // comparison and is not mistaken for an empty one.
    std::string ReadFile(const std::string &name) const
    {
        std::string contents;
        int fd = open(Path(name).c_str(), O_RDONLY);
        if (fd < 0) {
            return "<missing>";
        }
        char buffer[256];
        ssize_t count;
        while ((count = read(fd, buffer, sizeof buffer)) > 0) {
            contents.append(buffer, static_cast<size_t>(count));
        }
        close(fd);
        return contents;
    }

    // lstat looks at the name itself, so a symbolic link counts as existing even when its target
    // does not.
    bool Exists(const std::string &name) const
    {
        struct stat statBuf;
        return lstat(Path(name).c_str(), &statBuf) == 0;
    }

    // Returns the type bits together with the permissions. Callers mask with 07777 to compare
    // permissions, or pass the whole value to S_ISFIFO and S_ISLNK; the latter works because lstat
    // does not follow links.
    mode_t ModeOf(const std::string &name) const
    {
        struct stat statBuf;
        EXPECT_EQ(0, lstat(Path(name).c_str(), &statBuf));
        return statBuf.st_mode;
    }

    std::string root;
    Zol_Interp *interp = nullptr;
};

// A buffer holding `text`; the test frees it.
struct Buffer {
    // Length -1 makes the append run up to the terminating NUL. Buffers are used because the tree
    // functions take their paths and the error path as Zol_DynString pointers.
    explicit Buffer(const std::string &text)
    {
        Zol_DynStringInit(&ds);
        Zol_DynStringAppend(&ds, text.c_str(), -1);
    }
    ~Buffer() { Zol_DynStringFree(&ds); }
    std::string Text() const { return Zol_DynStringValue(&ds); }
    Zol_DynString ds;
};

TEST_F(NativeFileOpsTest, CopiesAndRemovesATree)
{
    ASSERT_EQ(0, mkdir(Path("src").c_str(), 0755));
    ASSERT_EQ(0, mkdir(Path("src/sub").c_str(), 0750));
    ASSERT_EQ(0, mkdir(Path("src/empty").c_str(), 0700));
    WriteFile("src/a.txt", "alpha", 0640);
    WriteFile("src/sub/b.txt", std::string(10000, 'b'), 0600);
    // Opening a FIFO for reading blocks until a writer appears, so a copy that treated it as a
    // plain file would hang here.
    ASSERT_EQ(0, mkfifo(Path("src/sub/pipe").c_str(), 0620));
    ASSERT_EQ(0, symlink("/", Path("src/sub/toroot").c_str()));
    // Access and modification time, in seconds since 1970. They lie far enough in the past that a
    // freshly written copy cannot match them by chance, and they are set after the file is written
    // because writing would update them.
    struct utimbuf old = {1000000000, 1000000000};
    ASSERT_EQ(0, utime(Path("src/a.txt").c_str(), &old));
    // A read-only directory inside the tree, to be entered by removal.
    ASSERT_EQ(0, chmod(Path("src/sub").c_str(), 0550));

    Buffer source(Path("src"));
    Buffer target(Path("dst"));
    Buffer error("");
    ASSERT_EQ(0, WalkDirectoryTree(CopyTreeVisitor, &source.ds, &target.ds,
                                   &error.ds));
    // The walk gets both buffers by address. They must hold the two starting paths again when it
    // returns, so that a caller can go on using them.
    EXPECT_EQ(Path("src"), source.Text());
    EXPECT_EQ(Path("dst"), target.Text());

    EXPECT_EQ("alpha", ReadFile("dst/a.txt"));
    EXPECT_EQ(std::string(10000, 'b'), ReadFile("dst/sub/b.txt"));
    EXPECT_EQ(0640u, ModeOf("dst/a.txt") & 07777);
    EXPECT_EQ(0600u, ModeOf("dst/sub/b.txt") & 07777);
    // b.txt, the pipe and the link all had to be created inside this directory. Without root
    // rights that is impossible once it is 0550, so the final mode has to be applied after the
    // contents are in place.
    EXPECT_EQ(0550u, ModeOf("dst/sub") & 07777);
    EXPECT_EQ(0700u, ModeOf("dst/empty") & 07777);
    EXPECT_TRUE(S_ISFIFO(ModeOf("dst/sub/pipe")));
    // The link is made anew, not followed into the whole file system.
    ASSERT_TRUE(S_ISLNK(ModeOf("dst/sub/toroot")));
    char link[16] = {0};
    // readlink returns the number of bytes and adds no terminator; the link text "/" gives 1.
    EXPECT_EQ(1, readlink(Path("dst/sub/toroot").c_str(), link, sizeof link));
    struct stat copied;
    ASSERT_EQ(0, stat(Path("dst/a.txt").c_str(), &copied));
    EXPECT_EQ(1000000000, copied.st_mtime);

    // Recursive removal of both trees; the link is removed, not the root.
    for (const char *name : {"src", "dst"}) {
        Buffer tree(Path(name));
        // Both trees contain a 0550 "sub" with entries in it, so each pass has to make that
        // directory writable before it can empty it.
        EXPECT_EQ(0, RemoveNativeDirectory(&tree.ds, 1, &error.ds)) << name;
        EXPECT_FALSE(Exists(name)) << name;
    }
    struct stat rootStat;
    EXPECT_EQ(0, stat("/", &rootStat));
}

TEST_F(NativeFileOpsTest, RemovalWithoutRecursionKeepsAFullDirectory)
{
    ASSERT_EQ(0, mkdir(Path("full").c_str(), 0755));
    WriteFile("full/x", "x");
    Buffer name(Path("full"));
    Buffer error("");
    errno = 0;
    EXPECT_EQ(1, RemoveNativeDirectory(&name.ds, 0, &error.ds));
    // rmdir may report a full directory as ENOTEMPTY or EEXIST, depending on the system. Callers
    // of RemoveNativeDirectory are promised EEXIST.
    EXPECT_EQ(EEXIST, errno);
    EXPECT_EQ(Path("full"), error.Text());
    EXPECT_EQ("x", ReadFile("full/x"));

    ASSERT_EQ(0, mkdir(Path("empty").c_str(), 0755));
    Buffer empty(Path("empty"));
    // The error buffer may be NULL, at least when the removal succeeds.
    EXPECT_EQ(0, RemoveNativeDirectory(&empty.ds, 0, NULL));
    EXPECT_FALSE(Exists("empty"));

    // A missing directory names itself.
    Buffer missing(Path("missing"));
    EXPECT_EQ(1, RemoveNativeDirectory(&missing.ds, 1, &error.ds));
    EXPECT_EQ(ENOENT, errno);
    // The buffer still held the path of "full" from the earlier failure, so this also checks that
    // a new error replaces the old text and is not appended to it.
    EXPECT_EQ(Path("missing"), error.Text());
}

// A directory is refused as the target and as the source, both with EISDIR, and neither refusal
// may alter or create anything at the target.
TEST_F(NativeFileOpsTest, CopyingAFileRefusesDirectoriesFirst)
{
    WriteFile("file", "contents");
    ASSERT_EQ(0, mkdir(Path("dir").c_str(), 0755));
    WriteFile("dir/keep", "kept");

    errno = 0;
    EXPECT_EQ(1, CopyNativeFile(Path("file").c_str(), Path("dir").c_str()));
    EXPECT_EQ(EISDIR, errno);
    EXPECT_EQ("kept", ReadFile("dir/keep"));

    errno = 0;
    EXPECT_EQ(1, CopyNativeFile(Path("dir").c_str(), Path("other").c_str()));
    EXPECT_EQ(EISDIR, errno);
    EXPECT_FALSE(Exists("other"));

    // An existing file is replaced.
    WriteFile("old", "a much longer old text");
    // The old text has 22 bytes and the new one 8, so a copy that did not truncate the target
    // would leave 14 old bytes at the end.
    EXPECT_EQ(0, CopyNativeFile(Path("file").c_str(), Path("old").c_str()));
    EXPECT_EQ("contents", ReadFile("old"));

    errno = 0;
    EXPECT_EQ(1,
              CopyNativeFile(Path("missing").c_str(), Path("new").c_str()));
    EXPECT_EQ(ENOENT, errno);
}

TEST_F(NativeFileOpsTest, AFailedByteCopyLeavesNoTarget)
{
    // Reading a process's memory file from offset 0 fails: the read error
    // must count as a failed copy.
    struct stat statBuf;
    if (stat("/proc/self/mem", &statBuf) != 0) {
        GTEST_SKIP() << "no /proc/self/mem";
    }
    errno = 0;
    EXPECT_EQ(1, CopyNativeFile("/proc/self/mem", Path("copy").c_str()));
    // Which error the read gives is left open; what counts is that errno survives the clean-up
    // that follows the failure.
    EXPECT_NE(0, errno);
    EXPECT_FALSE(Exists("copy"));
}

TEST_F(NativeFileOpsTest, RenameMapsErrors)
{
    errno = 0;
    EXPECT_EQ(1, RenameNativeFile("/", Path("root").c_str()));
    EXPECT_EQ(EINVAL, errno);

    ASSERT_EQ(0, mkdir(Path("a").c_str(), 0755));
    ASSERT_EQ(0, mkdir(Path("b").c_str(), 0755));
    WriteFile("b/x", "x");
    errno = 0;
    // "b" must have an entry in it: rename is allowed to replace an empty directory, and the call
    // would then succeed. The system may say ENOTEMPTY, but EEXIST is the code expected here.
    EXPECT_EQ(1, RenameNativeFile(Path("a").c_str(), Path("b").c_str()));
    EXPECT_EQ(EEXIST, errno);

    // Into itself.
    errno = 0;
    EXPECT_EQ(1, RenameNativeFile(Path("a").c_str(), Path("a/c").c_str()));
    EXPECT_EQ(EINVAL, errno);

    EXPECT_EQ(0, RenameNativeFile(Path("b/x").c_str(), Path("y").c_str()));
    EXPECT_EQ("x", ReadFile("y"));
}

TEST_F(NativeFileOpsTest, CreateDirectoryAlwaysGivesTheOwnerFullRights)
{
    // With this umask a plain mkdir would yield mode 0, so the 0700 found below must come from
    // CreateNativeDirectory itself. The umask belongs to the whole process and is put back before
    // the first assertion, which could leave the test early.
    mode_t old = umask(0777);
    int result = CreateNativeDirectory(Path("d").c_str());
    umask(old);
    ASSERT_EQ(0, result);
    EXPECT_EQ(0700u, ModeOf("d") & 07777);
    EXPECT_EQ(1, CreateNativeDirectory(Path("d").c_str()));
    EXPECT_EQ(EEXIST, errno);
}

TEST(PermissionStringTest, RwxAndSymbolicForms)
{
    // Symbolic forms change the mode they start from. "u+rwx,g-w,o=" turns 0664 into 0740: user 6
    // becomes 7, group 6 loses write and becomes 4, others become 0. The rwx form replaces the
    // start: in "rwSr-Sr-T" a capital letter sets the special bit without execute, so 0777 becomes
    // 07644. Without a class letter "+w" applies to all three, 0444 to 0666, whatever the umask.
    struct Case {
        const char *text;
        int start;
        int ok; // 0 parsed, 1 refused
        int mode;
    } cases[] = {
        {"rwxr-x---", 0, 0, 0750},
        {"rwsr-sr-t", 0, 0, 07755},
        {"rwSr-Sr-T", 0777, 0, 07644},
        {"---------", 0777, 0, 0},
        {"u+rwx,g-w,o=", 0664, 0, 0740},
        {"a+x", 0644, 0, 0755},
        {"+w", 0444, 0, 0666},
        {"go-rwx", 0777, 0, 0700},
        {"u+s,g+s", 0755, 0, 06755},
        {"+t", 0755, 0, 01755},
        {"ug=r", 0777, 0, 0447},
        {"u", 0640, 0, 0640},
        {"", 0640, 0, 0640},
        // Nine characters but not of the rwx form: symbolic.
        {"u+rwx,o-w", 0666, 0, 0764},
        {"u+z", 0644, 1, 0},
        {"u*r", 0644, 1, 0},
        {"rwxrwxrwz", 0644, 1, 0},
        {"rwx", 0644, 1, 0},
    };
    for (const Case &c : cases) {
        // The parser reads and updates the mode through the pointer, so it works on a copy of the
        // starting value. After a refusal the mode is not compared.
        int mode = c.start;
        EXPECT_EQ(c.ok, ParsePermissionString(c.text, &mode)) << c.text;
        if (c.ok == 0) {
            EXPECT_EQ(c.mode, mode) << c.text;
        }
    }
}

TEST_F(NativeFileOpsTest, PermissionAttributes)
{
    WriteFile("f", "x", 0600);
    Zol_Obj *path = Zol_NewStringObj(Path("f").c_str(), -1);
    Zol_IncrRefCount(path);

    // The cases run in order on one file, and the last depends on the one before: "go+r" turns
    // 0600 into 0644. "420" is decimal, 6*64 + 4*8 + 4, hence 00644, while the leading zero makes
    // "0755" octal.
    struct Case {
        const char *value;
        const char *shown;
    } cases[] = {
        {"420", "00644"},
        {"0755", "00755"},
        {"rw-------", "00600"},
        {"go+r", "00644"},
    };
    for (const Case &c : cases) {
        Zol_Obj *value = Zol_NewStringObj(c.value, -1);
        Zol_IncrRefCount(value);
        EXPECT_EQ(ZOL_OK, SetPermissionsAttribute(interp, 2, path, value));
        Zol_DecrRefCount(value);
        Zol_Obj *shown = NULL;
        ASSERT_EQ(ZOL_OK, GetPermissionsAttribute(interp, 2, path, &shown));
        // The getter's new value is claimed here before use and released at the end of the round.
        Zol_IncrRefCount(shown);
        EXPECT_STREQ(c.shown, Zol_GetObjString(shown)) << c.value;
        Zol_DecrRefCount(shown);
    }

    Zol_Obj *bad = Zol_NewStringObj("u+q", -1);
    Zol_IncrRefCount(bad);
    EXPECT_EQ(ZOL_ERROR, SetPermissionsAttribute(interp, 2, path, bad));
    EXPECT_STREQ("unknown permission string format \"u+q\"",
                 Zol_GetObjString(Zol_GetObjResult(interp)));
    Zol_DecrRefCount(bad);

    // Directories show their type bits.
    Zol_Obj *dir = Zol_NewStringObj(root.c_str(), -1);
    Zol_IncrRefCount(dir);
    Zol_Obj *shown = NULL;
    // mkdtemp left the directory at 0700. With 0755 set, the directory type bits 040000 and the
    // permissions combine to the expected 040755.
    ASSERT_EQ(0, chmod(root.c_str(), 0755));
    ASSERT_EQ(ZOL_OK, GetPermissionsAttribute(interp, 2, dir, &shown));
    Zol_IncrRefCount(shown);
    EXPECT_STREQ("040755", Zol_GetObjString(shown));
    Zol_DecrRefCount(shown);
    Zol_DecrRefCount(dir);

    // Drops the message about "u+q" before the next error is examined.
    Zol_ResetResult(interp);
    Zol_Obj *missing = Zol_NewStringObj(Path("missing").c_str(), -1);
    Zol_IncrRefCount(missing);
    EXPECT_EQ(ZOL_ERROR, GetOwnerAttribute(interp, 1, missing, &shown));
    EXPECT_EQ("could not read \"" + Path("missing") +
                  "\": no such file or directory",
              Zol_GetObjString(Zol_GetObjResult(interp)));
    Zol_DecrRefCount(missing);

    Zol_DecrRefCount(path);
}

TEST_F(NativeFileOpsTest, OwnerAndGroupAttributes)
{
    WriteFile("f", "x");
    Zol_Obj *path = Zol_NewStringObj(Path("f").c_str(), -1);
    Zol_IncrRefCount(path);

    // Setting the owner and group to what they are is allowed to anyone.
    Zol_Obj *owner = NULL;
    Zol_Obj *group = NULL;
    ASSERT_EQ(ZOL_OK, GetOwnerAttribute(interp, 1, path, &owner));
    Zol_IncrRefCount(owner);
    ASSERT_EQ(ZOL_OK, GetGroupAttribute(interp, 0, path, &group));
    Zol_IncrRefCount(group);
    // The setters must accept what the getters returned. The owner is tried a second time as a
    // number, which must work as well as the name.
    EXPECT_EQ(ZOL_OK, SetOwnerAttribute(interp, 1, path, owner));
    EXPECT_EQ(ZOL_OK, SetGroupAttribute(interp, 0, path, group));
    Zol_Obj *uid = Zol_NewIntObj(static_cast<int>(getuid()));
    Zol_IncrRefCount(uid);
    EXPECT_EQ(ZOL_OK, SetOwnerAttribute(interp, 1, path, uid));
    Zol_DecrRefCount(uid);
    Zol_DecrRefCount(owner);
    Zol_DecrRefCount(group);

    Zol_Obj *nobody = Zol_NewStringObj("no such user here", -1);
    Zol_IncrRefCount(nobody);
    EXPECT_EQ(ZOL_ERROR, SetOwnerAttribute(interp, 1, path, nobody));
    EXPECT_EQ("could not set owner for file \"" + Path("f") +
                  "\": user \"no such user here\" does not exist",
              Zol_GetObjString(Zol_GetObjResult(interp)));
    Zol_ResetResult(interp);
    EXPECT_EQ(ZOL_ERROR, SetGroupAttribute(interp, 0, path, nobody));
    EXPECT_EQ("could not set group for file \"" + Path("f") +
                  "\": group \"no such user here\" does not exist",
              Zol_GetObjString(Zol_GetObjResult(interp)));
    Zol_DecrRefCount(nobody);

    Zol_DecrRefCount(path);
}

} // namespace
