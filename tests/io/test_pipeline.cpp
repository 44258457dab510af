// File handles and pipelines at the C level: what scripts cannot see
// directly (descriptor numbers, the ends handed to the caller, the list
// of detached processes, waiting without an interpreter).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/zol.h"
#include "io/pipeline.h"

namespace {

class PipelineTest : public ::testing::Test {
protected:
    Zol_Interp *interp = nullptr;

    void SetUp() override { interp = Zol_CreateInterp(); }
    void TearDown() override { Zol_DeleteInterp(interp); }

    std::string Result() { return Zol_GetStringResult(interp); }

    static std::string ReadAll(ZolFile file)
    {
        std::string text;
        char buffer[256];
        ssize_t count;
        while ((count = read(ZolpFileDescriptor(file), buffer,
                             sizeof(buffer))) > 0) {
            text.append(buffer, static_cast<size_t>(count));
        }
        return text;
    }
};

// The descriptor of a standard stream that was closed is not given to a
// pipe or a temporary file: handles on 0, 1 and 2 are never closed, so
// such an end would stay open for good.
TEST_F(PipelineTest, HandlesStayAboveTheStandardDescriptors)
{
    int saved = dup(0);
    ASSERT_GE(saved, 0);
    close(0);
    ZolFile readEnd = nullptr, writeEnd = nullptr;
    ASSERT_EQ(1, ZolpCreatePipe(&readEnd, &writeEnd));
    ZolFile temp = ZolpCreateTempFile("x");
    dup2(saved, 0);
    close(saved);
    ASSERT_NE(nullptr, temp);
    EXPECT_GT(ZolpFileDescriptor(readEnd), 2);
    EXPECT_GT(ZolpFileDescriptor(writeEnd), 2);
    EXPECT_GT(ZolpFileDescriptor(temp), 2);
    EXPECT_EQ(FD_CLOEXEC, fcntl(ZolpFileDescriptor(readEnd), F_GETFD));
    EXPECT_EQ(FD_CLOEXEC, fcntl(ZolpFileDescriptor(temp), F_GETFD));
    EXPECT_EQ(0, ZolpCloseFile(readEnd));
    EXPECT_EQ(0, ZolpCloseFile(writeEnd));
    EXPECT_EQ(0, ZolpCloseFile(temp));
}

TEST_F(PipelineTest, TempFileHoldsItsTextFromTheStart)
{
    ZolFile file = ZolpCreateTempFile("caf\xc3\xa9\n");
    ASSERT_NE(nullptr, file);
    std::string text = ReadAll(file);
    ZolpCloseFile(file);
    // In the system encoding: one byte for the accented letter unless the
    // system encoding is UTF-8.
    EXPECT_TRUE(text == "caf\xc3\xa9\n" || text == "caf\xe9\n") << text;

    ZolFile empty = ZolpCreateTempFile(nullptr);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ("", ReadAll(empty));
    ZolpCloseFile(empty);
}

TEST_F(PipelineTest, StandardDescriptorsAreNeverClosed)
{
    for (int fd = 0; fd <= 2; fd++) {
        EXPECT_EQ(0, ZolpCloseFile(ZolpMakeFile(fd)));
        EXPECT_NE(-1, fcntl(fd, F_GETFD)) << fd;
    }
    EXPECT_EQ(nullptr, ZolpMakeFile(-1));
}

TEST_F(PipelineTest, OpenFileAppendsAtTheEnd)
{
    char name[] = "/tmp/zol-test-pipeline-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(3, write(fd, "old", 3));
    close(fd);
    ZolFile file = ZolpOpenFile(name, O_WRONLY);
    ASSERT_NE(nullptr, file);
    ASSERT_EQ(3, write(ZolpFileDescriptor(file), "new", 3));
    ZolpCloseFile(file);
    ZolFile reader = ZolpOpenFile(name, O_RDONLY);
    ASSERT_NE(nullptr, reader);
    EXPECT_EQ("oldnew", ReadAll(reader));
    ZolpCloseFile(reader);
    unlink(name);
    errno = 0;
    EXPECT_EQ(nullptr, ZolpOpenFile("/tmp/zol-no-such-dir/x", O_RDONLY));
    EXPECT_EQ(ENOENT, errno);
}

// The three streams the caller asks for come back as its ends: input
// written to the first command, output read from the last, standard
// error in a temporary file.
TEST_F(PipelineTest, CallerGetsTheEndsItAskedFor)
{
    const char *words[] = {"sh", "-c", "tr a-z A-Z; echo warn >&2",
                           "|", "cat"};
    int *pids = nullptr;
    ZolFile in = nullptr, out = nullptr, err = nullptr;
    int count = ZolCreatePipeline(interp, 5, words, &pids, &in, &out, &err);
    ASSERT_EQ(2, count) << Result();
    ASSERT_NE(nullptr, in);
    ASSERT_NE(nullptr, out);
    ASSERT_NE(nullptr, err);
    ASSERT_EQ(5, write(ZolpFileDescriptor(in), "shout", 5));
    ZolpCloseFile(in);
    EXPECT_EQ("SHOUT", ReadAll(out));
    ZolpCloseFile(out);
    EXPECT_EQ(ZOL_OK, ZolCleanupChildren(interp, count, pids, NULL));
    lseek(ZolpFileDescriptor(err), 0, SEEK_SET);
    EXPECT_EQ("warn\n", ReadAll(err));
    ZolpCloseFile(err);
    Zol_FreeMemory(pids);
}

// A failed pipeline closes and clears every end it made for the caller.
TEST_F(PipelineTest, FailureClearsTheCallersEnds)
{
    const char *words[] = {"true", "|", "no-such-program-zol"};
    int *pids = nullptr;
    ZolFile in = nullptr, out = nullptr, err = nullptr;
    EXPECT_EQ(-1, ZolCreatePipeline(interp, 3, words, &pids, &in, &out, &err));
    EXPECT_EQ(nullptr, in);
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(nullptr, err);
    EXPECT_EQ("couldn't execute \"no-such-program-zol\": no such file or "
              "directory",
              Result());
    // The first command was started and left to end on its own.
    ZolReapDetachedProcs();
}

TEST_F(PipelineTest, CleanupWithoutInterpreterOnlyCounts)
{
    const char *ok[] = {"true"};
    const char *bad[] = {"false"};
    int *pids = nullptr;
    ASSERT_EQ(1, ZolCreatePipeline(interp, 1, ok, &pids, NULL, NULL, NULL));
    EXPECT_EQ(ZOL_OK, ZolCleanupChildren(NULL, 1, pids, NULL));
    Zol_FreeMemory(pids);
    ASSERT_EQ(1, ZolCreatePipeline(interp, 1, bad, &pids, NULL, NULL, NULL));
    EXPECT_EQ(ZOL_ERROR, ZolCleanupChildren(NULL, 1, pids, NULL));
    Zol_FreeMemory(pids);
}

TEST_F(PipelineTest, LostChildIsReported)
{
    int pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        _exit(0);
    }
    int status;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_EQ(ZOL_ERROR, ZolCleanupChildren(interp, 1, &pid, NULL));
    EXPECT_EQ("error waiting for process to exit: child process lost (is "
              "SIGCHLD ignored or trapped?)",
              Result());
}

// Detached processes that have ended, or that the system no longer
// knows, leave the list; running ones stay until they end.
TEST_F(PipelineTest, DetachedProcessesAreReapedOnceEnded)
{
    int pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        pause();
        _exit(0);
    }
    int stranger = 1; // init: not our child
    ZolDetachPids(1, &stranger);
    ZolDetachPids(1, &pid);
    ZolReapDetachedProcs();
    // Still running: not reaped.  (waitid with WNOWAIT looks without
    // reaping; ECHILD once nobody can wait for it any more.)
    siginfo_t info{};
    EXPECT_EQ(0, waitid(P_PID, static_cast<id_t>(pid), &info,
                        WEXITED | WNOHANG | WNOWAIT));
    EXPECT_EQ(0, info.si_pid);
    kill(pid, SIGKILL);
    int reaped = 0;
    for (int i = 0; i < 400 && !reaped; i++) {
        ZolReapDetachedProcs();
        reaped = waitid(P_PID, static_cast<id_t>(pid), &info,
                        WEXITED | WNOHANG | WNOWAIT) == -1 &&
                 errno == ECHILD;
        if (!reaped) {
            usleep(5000);
        }
    }
    EXPECT_TRUE(reaped);
}

}  // namespace
