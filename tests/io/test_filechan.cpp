// The file channel driver: opening by name (append, failures, close on
// exec), channels over descriptors, blocking mode, standard-library
// streams over channels, and its fatal errors.

#include "tests/io/chan_support.h"

#include <sys/socket.h>

#include <cstdio>
#include <string>

using namespace chantest;

namespace {

// Drives the file channel driver over real files, pipes and a socket pair, and compares what the
// channel reports with what the system says about the descriptor underneath. OpenNamed opens a
// path, and Descriptor fetches the number behind a channel so that fcntl can inspect it. Several
// checks depend on order: a closed descriptor is tested before another open can reuse its number,
// and output is flushed before a blocking read waits for it.
class FileChannelTest : public ChannelTest {};

// The path is passed for both name arguments, so error messages quote exactly what the test gave.
// The default permissions of 0666 matter just when O_CREAT makes the file, and the process's umask
// narrows them.
Zol_Channel OpenNamed(Zol_Interp *interp, const std::string &path, int flags,
                      int seekToEnd = 0, int permissions = 0666)
{
    return ZolpOpenFileChannelNamed(interp, path.c_str(), path.c_str(), flags,
                                    seekToEnd, permissions);
}

// Answers -1 for a direction the channel is not open in. The handle is a descriptor number stored
// in a pointer-sized value, so it goes through intptr_t before being narrowed to int.
int Descriptor(Zol_Channel chan, int direction)
{
    Zol_ClientData handle;
    if (Zol_ChannelHandle(chan, direction, &handle) != ZOL_OK) {
        return -1;
    }
    return static_cast<int>(reinterpret_cast<intptr_t>(handle));
}

TEST_F(FileChannelTest, OpenWriteAppendAndReadBack)
{
    TempFile file("abc");
    Zol_Channel chan = OpenNamed(NULL, file.path, O_WRONLY | O_CREAT, 1);
    ASSERT_NE(nullptr, chan);
    int fd = Descriptor(chan, ZOL_WRITABLE);
    EXPECT_EQ("file" + std::to_string(fd), Zol_ChannelName(chan));
    EXPECT_EQ(-1, Descriptor(chan, ZOL_READABLE));
    // With close-on-exec set, a program started by this process does not inherit the file.
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    // The file already holds the three bytes "abc", so a position of 3 shows that the open moved
    // to the end before anything was written.
    EXPECT_EQ(3, Zol_TellChannel(chan));
    Zol_WriteUtf(chan, "def\n", -1);
    EXPECT_EQ(ZOL_OK, Zol_Close(NULL, chan));
    // The newline written as "\n" arrives as "\r\n", because this channel keeps its default output
    // translation.
    EXPECT_EQ("abcdef\r\n", file.Contents());
    // fcntl fails on a descriptor that is no longer open. The check has to come before the next
    // open, which may be given the same number.
    EXPECT_EQ(-1, fcntl(fd, F_GETFD));

    chan = ZolpOpenReadChannel(file.path.c_str());
    EXPECT_EQ("abcdef", Gets(chan));
    EXPECT_EQ("<-1>", Gets(chan));
    Zol_Close(NULL, chan);

    // Created with the permissions given.
    std::string created = file.path + ".new";
    // O_EXCL makes the open fail if the name already exists, so the permissions read back below
    // belong to a file created by this call.
    chan = OpenNamed(NULL, created, O_WRONLY | O_CREAT | O_EXCL, 0, 0600);
    ASSERT_NE(nullptr, chan);
    Zol_Close(NULL, chan);
    struct stat info;
    ASSERT_EQ(0, stat(created.c_str(), &info));
    // The mask drops the file-type bits from st_mode. A mode of 0600 has no group or other bits
    // for a usual umask to remove.
    EXPECT_EQ(0600u, info.st_mode & 0777);
    unlink(created.c_str());
}

TEST_F(FileChannelTest, OpenFailures)
{
    Zol_Interp *interp = Zol_CreateInterp();
    EXPECT_EQ(nullptr, OpenNamed(interp, "/no/such/dir/file", O_RDONLY));
    EXPECT_STREQ("couldn't open \"/no/such/dir/file\": no such file or directory",
                 Zol_GetStringResult(interp));
    EXPECT_EQ(nullptr, ZolpOpenReadChannel("/no/such/file"));
    EXPECT_EQ(ENOENT, errno);
    // An append to something that cannot seek.
    Zol_ResetResult(interp);
    int pipeFds[2];
    ASSERT_EQ(0, pipe(pipeFds));
    // Opening /dev/fd/N gives a further descriptor on the pipe's write end, and a pipe cannot
    // seek.
    std::string path = "/dev/fd/" + std::to_string(pipeFds[1]);
    EXPECT_EQ(nullptr, OpenNamed(interp, path, O_WRONLY, 1));
    std::string message = Zol_GetStringResult(interp);
    // The name in the message ends in a descriptor number the test cannot know, so the text before
    // it and the text after it are matched separately.
    EXPECT_EQ(0u, message.find("couldn't seek to end of file on \"file"));
    EXPECT_NE(std::string::npos, message.find("\": invalid seek")) << message;
    close(pipeFds[0]);
    close(pipeFds[1]);
    Zol_DeleteInterp(interp);

    // O_ACCMODE is the mask for the access mode and equals none of the three valid modes.
    // EXPECT_DEATH runs the statement in a child process, so the test itself goes on.
    EXPECT_DEATH(OpenNamed(NULL, "/dev/null", O_ACCMODE),
                 "ZolpOpenFileChannel: invalid mode value");
    EXPECT_DEATH(ZolGetDefaultStdChannel(3),
                 "ZolGetDefaultStdChannel: Unexpected channel type");
}

TEST_F(FileChannelTest, ChannelsOverDescriptors)
{
    // Neither direction is requested, so no channel is made.
    EXPECT_EQ(nullptr, ZolpMakeFileChannel(0, 0));
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    Zol_Channel in = ZolpMakeFileChannel(fds[0], ZOL_READABLE);
    Zol_Channel out = ZolpMakeFileChannel(fds[1], ZOL_WRITABLE);
    ASSERT_NE(nullptr, in);
    EXPECT_EQ("file" + std::to_string(fds[0]), Zol_ChannelName(in));
    EXPECT_EQ(&zolFileChannelType, Zol_ChannelDriver(in));
    Zol_ConfigureChannel(NULL, out, "-translation", "lf");
    Zol_WriteUtf(out, "through a pipe\n", -1);
    // Without the flush the text could stay in the channel's buffer, and the blocking read below
    // would wait for it.
    Zol_FlushOutput(out);
    EXPECT_EQ("through a pipe", Gets(in));

    // Non-blocking reads of an empty pipe: would block, not end of file.
    ASSERT_EQ(ZOL_OK, Zol_ConfigureChannel(NULL, in, "-blocking", "0"));
    EXPECT_EQ("0", Option(in, "-blocking"));
    EXPECT_TRUE(fcntl(fds[0], F_GETFL) & O_NONBLOCK);
    EXPECT_EQ("<-1>", Gets(in));
    EXPECT_EQ(1, Zol_ChannelBlocked(in));
    EXPECT_EQ(0, Zol_ChannelAtEof(in));
    ASSERT_EQ(ZOL_OK, Zol_ConfigureChannel(NULL, in, "-blocking", "1"));
    EXPECT_FALSE(fcntl(fds[0], F_GETFL) & O_NONBLOCK);
    Zol_Close(NULL, out);
    // The pipe's one write end is closed now, so the same empty read that would have blocked
    // before reports end of file.
    EXPECT_EQ("<-1>", Gets(in));
    EXPECT_EQ(1, Zol_ChannelAtEof(in));
    Zol_Close(NULL, in);

    // A stream socket is a channel too (read and written as a file until
    // TCP channels exist).
    int pair[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
    Zol_Channel sock = ZolpMakeFileChannel(pair[0], ZOL_READABLE | ZOL_WRITABLE);
    ASSERT_NE(nullptr, sock);
    ASSERT_EQ(5, write(pair[1], "ping\n", 5));
    EXPECT_EQ("ping", Gets(sock));
    Zol_Close(NULL, sock);
    close(pair[1]);
}

TEST_F(FileChannelTest, BlockingModeErrorsAreReported)
{
    TempFile file;
    Zol_Interp *interp = Zol_CreateInterp();
    Zol_Channel chan = OpenNamed(NULL, file.path, O_RDONLY);
    int fd = Descriptor(chan, ZOL_READABLE);
    // The descriptor goes away under the channel.
    close(fd);
    EXPECT_EQ(ZOL_ERROR, Zol_ConfigureChannel(interp, chan, "-blocking", "0"));
    EXPECT_STREQ("error setting blocking mode: bad file number",
                 Zol_GetStringResult(interp));
    // The driver refused the change, so the option still gives the old mode.
    EXPECT_EQ("1", Option(chan, "-blocking"));
    errno = 0;
    // The close reports the driver's failure through its return value and errno, even without an
    // interpreter.
    EXPECT_EQ(ZOL_ERROR, Zol_Close(NULL, chan));
    EXPECT_EQ(EBADF, errno);
    Zol_DeleteInterp(interp);
}

TEST_F(FileChannelTest, StandardLibraryStreams)
{
    TempFile file;
    Zol_Interp *interp = Zol_CreateInterp();
    Zol_Channel chan = OpenNamed(NULL, file.path, O_WRONLY);
    // Zol_GetOpenFile looks the channel up by name in the interpreter, so it must be registered
    // there first.
    Zol_RegisterChannel(interp, chan);
    std::string name = Zol_ChannelName(chan);
    FILE *stream = NULL;
    ASSERT_EQ(ZOL_OK, Zol_GetOpenFile(interp, name.c_str(), 1, 0, &stream));
    std::fputs("via stdio", stream);
    // stdio has a buffer of its own, and until it is flushed the text is not in the file.
    std::fflush(stream);
    EXPECT_EQ("via stdio", file.Contents());

    EXPECT_EQ(ZOL_ERROR, Zol_GetOpenFile(interp, name.c_str(), 0, 0, &stream));
    EXPECT_EQ("\"" + name + "\" wasn't opened for reading",
              std::string(Zol_GetStringResult(interp)));
    Zol_ResetResult(interp);
    EXPECT_EQ(ZOL_ERROR, Zol_GetOpenFile(interp, "nothing", 1, 0, &stream));
    EXPECT_STREQ("can not find channel named \"nothing\"",
                 Zol_GetStringResult(interp));

    MemStream mem;
    Zol_Channel other = MemChannel(&mem, ZOL_READABLE, "memory");
    Zol_RegisterChannel(interp, other);
    Zol_ResetResult(interp);
    // This channel fails on two counts, being read-only and not backed by a file. The message
    // shows that the direction is checked first.
    EXPECT_EQ(ZOL_ERROR, Zol_GetOpenFile(interp, "memory", 1, 0, &stream));
    EXPECT_STREQ("\"memory\" wasn't opened for writing",
                 Zol_GetStringResult(interp));
    Zol_ResetResult(interp);
    // Reading is allowed on this channel, so the call gets past the direction check and fails
    // because an in-memory driver has no FILE * to give.
    EXPECT_EQ(ZOL_ERROR, Zol_GetOpenFile(interp, "memory", 0, 0, &stream));
    EXPECT_STREQ("\"memory\" cannot be used to get a FILE *",
                 Zol_GetStringResult(interp));
    Zol_DeleteInterp(interp);
    std::fclose(stream);
}

} // namespace
