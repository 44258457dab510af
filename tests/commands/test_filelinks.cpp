// The file and glob commands meet symbolic links, which scripts cannot
// make: the links are made here, the commands run as scripts.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/interp.h"
#include "core/zol.h"

namespace {

// Builds a small tree in which one link, tree/out, leads to a directory outside it and another,
// dangling, leads nowhere. Scripts act on it through Run, while Exists and IsLink look at the disk
// without following links. The file outside/keep is the witness: it vanishes if a deletion goes
// through the link.
class FileLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/zollinkXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(templ));
        base = templ;
        interp = Zol_CreateInterp();
        ASSERT_EQ(0, mkdir(Path("outside").c_str(), 0755));
        Touch("outside/keep");
        ASSERT_EQ(0, mkdir(Path("tree").c_str(), 0755));
        Touch("tree/file");
        ASSERT_EQ(0,
                  symlink(Path("outside").c_str(), Path("tree/out").c_str()));
        // symlink doesn't check its target, and "nowhere" is never created.
        ASSERT_EQ(0,
                  symlink(Path("nowhere").c_str(), Path("dangling").c_str()));
    }

    void TearDown() override
    {
        Zol_DeleteInterp(interp);
        std::string command = "rm -rf '" + base + "'";
        (void)!std::system(command.c_str());
    }

    std::string Path(const std::string &name) const
    {
        return base + "/" + name;
    }

    // A failed assertion returns from this helper only; the caller carries on with the failure
    // recorded.
    void Touch(const std::string &name) const
    {
        int fd = open(Path(name).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
    }

    // lstat makes a dangling link count as present, so a false answer means that the link itself
    // is gone.
    bool Exists(const std::string &name) const
    {
        struct stat buf;
        return lstat(Path(name).c_str(), &buf) == 0;
    }

    bool IsLink(const std::string &name) const
    {
        struct stat buf;
        return lstat(Path(name).c_str(), &buf) == 0 && S_ISLNK(buf.st_mode);
    }

    std::string Run(const std::string &script)
    {
        std::string full = "set base " + base + "\n" + script;
        int code = Zol_Eval(interp, full.c_str());
        std::string result = Zol_GetStringResult(interp);
        // The prefix keeps a failed command from passing as an expected empty result and puts its
        // message in the test output.
        return code == ZOL_OK ? result : "error: " + result;
    }

    std::string base;
    Zol_Interp *interp = nullptr;
};

TEST_F(FileLinkTest, GlobReturnsADanglingNameThatLstatSees)
{
    EXPECT_EQ(Path("dangling"), Run("glob $base/dangling"));
    // Unlike glob, this looks through the link and finds no target.
    EXPECT_EQ("0", Run("file exists $base/dangling"));
    EXPECT_EQ("unknown", Run("file type $base/dangling"));
}

TEST_F(FileLinkTest, DeletingALinkLeavesWhatItPointsTo)
{
    EXPECT_EQ("", Run("file delete -force $base/tree/out"));
    EXPECT_FALSE(Exists("tree/out"));
    EXPECT_TRUE(Exists("outside/keep"));
}

TEST_F(FileLinkTest, DeletingATreeNeverFollowsItsLinks)
{
    EXPECT_EQ("", Run("file delete -force $base/tree"));
    EXPECT_FALSE(Exists("tree"));
    EXPECT_TRUE(Exists("outside/keep"));
}

TEST_F(FileLinkTest, CopyingATreeCopiesItsLinksAsLinks)
{
    EXPECT_EQ("", Run("file copy $base/tree $base/copy"));
    EXPECT_TRUE(IsLink("copy/out"));
    EXPECT_TRUE(Exists("copy/file"));
    // Following this link would find nothing to copy, so success means that the link itself was
    // copied.
    EXPECT_EQ("", Run("file copy $base/dangling $base/dangling2"));
    EXPECT_TRUE(IsLink("dangling2"));
}

} // namespace
