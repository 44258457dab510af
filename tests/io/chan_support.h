// Shared by the channel tests: a driver over memory whose reads come in
// the pieces a test chooses (short reads, would-block, end of file) and
// whose writes are recorded call by call, temporary files, and a runner
// for code that must run in a child process.

#ifndef ZOL_TESTS_CHAN_SUPPORT_H
#define ZOL_TESTS_CHAN_SUPPORT_H

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/zol.h"
#include "io/channel.h"
#include "core/utf.h"
#include "io/init.h"
#include "platform/filechan.h"

extern "C" void __lsan_disable(void) __attribute__((weak));

namespace chantest {

// What a memory stream gives to reads and takes from writes.
struct MemStream {
    // Pieces handed to successive reads, each cut to the room asked for
    // (the rest stays for the next read).  When none are left the stream
    // is at its end, or, with `moreToCome`, would block.
    std::deque<std::string> pieces;
    bool moreToCome = false;
    int readError = 0; // an errno that the next read fails with, once

    std::vector<std::string> writes; // each write call's bytes
    int writeError = 0;              // every write fails with this
    int wouldBlockWrites = 0;        // this many writes fail with EAGAIN

    int blockMode = ZOL_MODE_BLOCKING;
    int closed = 0;
    int closeOrder = 0; // when it was closed, in closeSequence
    int closeResult = 0;
    int reads = 0;

    std::string Written() const
    {
        std::string all;
        for (const std::string &w : writes) {
            all += w;
        }
        return all;
    }
};

inline int MemInput(Zol_ClientData data, char *buffer, int toRead, int *err)
{
    MemStream *stream = static_cast<MemStream *>(data);
    stream->reads++;
    *err = 0;
    if (stream->readError != 0) {
        *err = stream->readError;
        stream->readError = 0;
        return -1;
    }
    if (stream->pieces.empty()) {
        if (stream->moreToCome) {
            *err = EAGAIN;
            return -1;
        }
        return 0;
    }
    std::string &piece = stream->pieces.front();
    int count = static_cast<int>(piece.size()) < toRead
                    ? static_cast<int>(piece.size())
                    : toRead;
    std::memcpy(buffer, piece.data(), count);
    piece.erase(0, count);
    if (piece.empty()) {
        stream->pieces.pop_front();
    }
    return count;
}

inline int MemOutput(Zol_ClientData data, const char *bytes, int toWrite,
                     int *err)
{
    MemStream *stream = static_cast<MemStream *>(data);
    *err = 0;
    if (stream->writeError != 0) {
        *err = stream->writeError;
        return -1;
    }
    if (stream->wouldBlockWrites > 0) {
        stream->wouldBlockWrites--;
        *err = EAGAIN;
        return -1;
    }
    if (toWrite > 0) {
        stream->writes.emplace_back(bytes, toWrite);
    }
    return toWrite;
}

// Counts driver closes, so that tests can see their order.
inline int closeSequence = 0;

inline int MemClose(Zol_ClientData data, Zol_Interp *)
{
    MemStream *stream = static_cast<MemStream *>(data);
    stream->closed++;
    stream->closeOrder = ++closeSequence;
    return stream->closeResult;
}

inline int MemBlockMode(Zol_ClientData data, int mode)
{
    static_cast<MemStream *>(data)->blockMode = mode;
    return 0;
}

inline const Zol_ChannelType memChannelType = {
    "mem", ZOL_CHANNEL_VERSION_2, MemClose, MemInput, MemOutput,
    NULL,  NULL,                  NULL,     NULL,     NULL,
    NULL,  MemBlockMode,          NULL,     NULL,
};

// A channel over a memory stream, with the encoding and translation a
// test asks for.
inline Zol_Channel MemChannel(MemStream *stream, int mode, const char *name,
                              const char *encoding = "utf-8",
                              const char *translation = NULL)
{
    Zol_Channel chan = Zol_CreateChannel(&memChannelType, name, stream, mode);
    EXPECT_EQ(ZOL_OK, Zol_ConfigureChannel(NULL, chan, "-encoding", encoding));
    if (translation != NULL) {
        EXPECT_EQ(ZOL_OK,
                  Zol_ConfigureChannel(NULL, chan, "-translation", translation));
    }
    return chan;
}

// The pieces of `text` cut every `size` bytes.
inline std::deque<std::string> Pieces(const std::string &text, size_t size)
{
    std::deque<std::string> pieces;
    for (size_t at = 0; at < text.size(); at += size) {
        pieces.push_back(text.substr(at, size));
    }
    return pieces;
}

// Every line that gets would give, until the end of the input.
inline std::vector<std::string> AllLines(Zol_Channel chan)
{
    std::vector<std::string> lines;
    for (;;) {
        Zol_Obj *line = Zol_NewObj();
        Zol_IncrRefCount(line);
        int count = Zol_ReadLineIntoObj(chan, line);
        if (count < 0) {
            Zol_DecrRefCount(line);
            break;
        }
        int length;
        const char *text = Zol_GetStringFromObj(line, &length);
        lines.emplace_back(text, length);
        EXPECT_EQ(Zol_CountUtfChars(text, length), count);
        Zol_DecrRefCount(line);
        if (lines.size() > 100000) {
            ADD_FAILURE() << "no end of input";
            break;
        }
    }
    return lines;
}

// One line, or "<-1>" when the read answers -1.
inline std::string Gets(Zol_Channel chan)
{
    Zol_Obj *line = Zol_NewObj();
    Zol_IncrRefCount(line);
    int count = Zol_ReadLineIntoObj(chan, line);
    std::string result = "<-1>";
    if (count >= 0) {
        int length;
        const char *text = Zol_GetStringFromObj(line, &length);
        result.assign(text, length);
    }
    Zol_DecrRefCount(line);
    return result;
}

// What a read of `wanted` characters (-1: all) gives, as UTF-8 text (or
// the bytes of a binary channel); "<-1>" when it fails.
inline std::string Read(Zol_Channel chan, int wanted = -1)
{
    Zol_Obj *value = Zol_NewObj();
    Zol_IncrRefCount(value);
    int count = Zol_ReadIntoObj(chan, value, wanted, 0);
    std::string result = "<-1>";
    if (count >= 0) {
        if (chan->shared->textEncoding == NULL) {
            int length;
            unsigned char *bytes = Zol_GetByteArrayFromObj(value, &length);
            result.assign(reinterpret_cast<char *>(bytes), length);
            EXPECT_EQ(length, count);
        } else {
            int length;
            const char *text = Zol_GetStringFromObj(value, &length);
            result.assign(text, length);
            EXPECT_EQ(Zol_CountUtfChars(text, length), count);
        }
    }
    Zol_DecrRefCount(value);
    return result;
}

inline std::string Option(Zol_Channel chan, const char *name)
{
    Zol_DynString ds;
    Zol_DynStringInit(&ds);
    EXPECT_EQ(ZOL_OK, Zol_ReadChannelOption(NULL, chan, name, &ds));
    std::string value(ds.text, ds.length);
    Zol_DynStringFree(&ds);
    return value;
}

// A temporary file that is removed when the test ends.
struct TempFile {
    std::string path;
    explicit TempFile(const std::string &contents = "")
    {
        char name[] = "/tmp/zolchanXXXXXX";
        int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        if (!contents.empty()) {
            EXPECT_EQ(static_cast<ssize_t>(contents.size()),
                      write(fd, contents.data(), contents.size()));
        }
        close(fd);
        path = name;
    }
    ~TempFile() { unlink(path.c_str()); }
    std::string Contents() const
    {
        std::string all;
        int fd = open(path.c_str(), O_RDONLY);
        char buffer[4096];
        ssize_t count;
        while ((count = read(fd, buffer, sizeof(buffer))) > 0) {
            all.append(buffer, count);
        }
        close(fd);
        return all;
    }
};

// Runs `body` in a child process and answers its exit status (or 128 +
// the signal that ended it).  The child may end itself (for instance
// through finalisation); when `body` returns, its answer is the status.
inline int InChild(const std::function<int()> &body)
{
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        if (__lsan_disable != NULL) {
            // The child ends without deleting what the tests made.
            __lsan_disable();
        }
        // As in a fresh process, no standard channel is made yet (the
        // test process may have made its own).
        IoThreadData *tsd = ZolIoThreadData();
        tsd->stdinChannel = tsd->stdoutChannel = tsd->stderrChannel = NULL;
        tsd->stdinInitialised = tsd->stdoutInitialised = 0;
        tsd->stderrInitialised = 0;
        int status = body();
        _exit(status);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return 128 + WTERMSIG(status);
}

// Points descriptor `fd` at a new temporary file (in a child).
inline void RedirectTo(int fd, const std::string &path)
{
    int file = open(path.c_str(), O_WRONLY | O_TRUNC);
    dup2(file, fd);
    close(file);
}

class ChannelTest : public ::testing::Test {
protected:
    void SetUp() override { ZolInitSubsystems(); }
};

} // namespace chantest

#endif
