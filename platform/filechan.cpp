/*
 * filechan.cpp --
 *
 *	The "file" channel driver: a channel over a POSIX file descriptor,
 *	for files opened by name, descriptors handed over by other code, and
 *	the default standard input, output and error, which are made from
 *	descriptors 0, 1 and 2 on first use.
 */

#include "platform/filechan.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include "core/memory.h"
#include "io/channel.h"
#include "io/init.h"
#include "platform/tcpchan.h"

namespace {
/* The driver's instance data. */
struct FileState {
    // Filled in only after the channel exists, since creating the channel needs this record first;
    // FileReadyProc passes it on when the descriptor is ready.
    Zol_Channel channel;
    int fd;
    int validMask; /* the channel's directions, plus exceptions */
};
}

static int FileClose(Zol_ClientData instanceData, Zol_Interp *interp);
static int FileInput(Zol_ClientData instanceData, char *buffer, int toRead,
                     int *errorCodePtr);
static int FileOutput(Zol_ClientData instanceData, const char *bytes,
                      int toWrite, int *errorCodePtr);
static Zol_WideInt FileSeek(Zol_ClientData instanceData, Zol_WideInt offset,
                            int mode, int *errorCodePtr);
static void FileWatch(Zol_ClientData instanceData, int mask);
static int FileGetHandle(Zol_ClientData instanceData, int direction,
                         Zol_ClientData *handlePtr);
static int FileBlockMode(Zol_ClientData instanceData, int mode);

// The address of this record also serves as the driver's identity: ZolGetDefaultStdChannel and
// Zol_GetOpenFile compare against it to recognise a file channel.
const Zol_ChannelType zolFileChannelType = {
    "file",                /* driverName */
    ZOL_CHANNEL_VERSION_2, /* version */
    FileClose,             /* closeInstance */
    FileInput,             /* readInput */
    FileOutput,            /* writeOutput */
    FileSeek,              /* seekTo */
    NULL,                  /* applyOption */
    NULL,                  /* reportOption */
    FileWatch,             /* watchEvents */
    FileGetHandle,         /* fetchHandle */
    NULL,                  /* closeHalf */
    FileBlockMode,         /* setBlocking */
    NULL,                  /* flushInstance */
    NULL,                  /* handleReady */
};

/*
 * ------------------------------------------------------------------------
 * Driver procedures.
 * ------------------------------------------------------------------------
 */

static int FileInput(Zol_ClientData instanceData, char *buffer, int toRead,
                     int *errorCodePtr)
{
    FileState *state = static_cast<FileState *>(instanceData);
    *errorCodePtr = 0;
    // One read per call: the count may be less than `toRead`, and 0 means end of file. An
    // interrupted or would-block read is not retried here but reported through `errorCodePtr`.
    ssize_t count = read(state->fd, buffer, static_cast<size_t>(toRead));
    if (count < 0) {
        *errorCodePtr = errno;
        return -1;
    }
    return static_cast<int>(count);
}

static int FileOutput(Zol_ClientData instanceData, const char *bytes,
                      int toWrite, int *errorCodePtr)
{
    FileState *state = static_cast<FileState *>(instanceData);
    *errorCodePtr = 0;
    // An empty write succeeds without touching the descriptor.
    if (toWrite == 0) {
        return 0;
    }
    ssize_t count = write(state->fd, bytes, static_cast<size_t>(toWrite));
    if (count < 0) {
        *errorCodePtr = errno;
        return -1;
    }
    // May be less than `toWrite`, for instance on a nonblocking pipe that is nearly full; the rest
    // is left to the caller.
    return static_cast<int>(count);
}

/* Positions are 64-bit, so files beyond 2 GiB seek and tell right. */
static Zol_WideInt FileSeek(Zol_ClientData instanceData, Zol_WideInt offset,
                            int mode, int *errorCodePtr)
{
    FileState *state = static_cast<FileState *>(instanceData);
    // Any mode other than current or end counts from the start of the file.
    int whence = mode == ZOL_SEEK_CURRENT ? SEEK_CUR
                 : mode == ZOL_SEEK_END   ? SEEK_END
                                          : SEEK_SET;
    // The result is the new absolute position, so an offset of 0 with ZOL_SEEK_CURRENT tells the
    // position without moving it.
    off_t position = lseek(state->fd, static_cast<off_t>(offset), whence);
    if (position == static_cast<off_t>(-1)) {
        *errorCodePtr = errno;
        return -1;
    }
    *errorCodePtr = 0;
    return static_cast<Zol_WideInt>(position);
}

static int FileClose(Zol_ClientData instanceData, Zol_Interp *)
{
    FileState *state = static_cast<FileState *>(instanceData);
    int error = 0;
    // The handler goes first: it holds `state`, which is freed below, and the number of a closed
    // descriptor can be given out again by the next open.
    Zol_DeleteFileHandler(state->fd);

    /* The standard descriptors stay open while the process exits, for
     * whatever runs after the channels are gone. */
    if (!ZolInExit() || state->fd > 2) {
        if (close(state->fd) < 0) {
            error = errno;
        }
    }
    // The record is freed even when close failed, so the instance is gone whatever the result;
    // that result is 0 or an errno value, not -1.
    Zol_FreeMemory(state);
    return error;
}

/* The descriptor is ready: the channel hears of it. */
static void FileReadyProc(Zol_ClientData clientData, int mask)
{
    FileState *state = static_cast<FileState *>(clientData);
    Zol_SignalChannelReady(state->channel, mask);
}

// Bits the channel was not opened for are dropped before the handler is set. On a read-only
// channel a request for ZOL_WRITABLE alone thus becomes 0 and removes the handler, just as an
// explicit mask of 0 does.
static void FileWatch(Zol_ClientData instanceData, int mask)
{
    FileState *state = static_cast<FileState *>(instanceData);
    mask &= state->validMask;
    if (mask != 0) {
        Zol_CreateFileHandler(state->fd, mask, FileReadyProc, state);
    } else {
        Zol_DeleteFileHandler(state->fd);
    }
}

// Hands out the descriptor as a pointer-sized integer; callers cast it back through intptr_t. A
// direction outside `validMask` gives ZOL_ERROR and leaves `handlePtr` unset.
static int FileGetHandle(Zol_ClientData instanceData, int direction,
                         Zol_ClientData *handlePtr)
{
    FileState *state = static_cast<FileState *>(instanceData);
    if (direction & state->validMask) {
        *handlePtr = reinterpret_cast<Zol_ClientData>(
            static_cast<intptr_t>(state->fd));
        return ZOL_OK;
    }
    return ZOL_ERROR;
}

static int FileBlockMode(Zol_ClientData instanceData, int mode)
{
    FileState *state = static_cast<FileState *>(instanceData);
    // The present flags are read first so that only O_NONBLOCK changes and others, such as
    // O_APPEND, survive. They belong to the open file description, so duplicates of the
    // descriptor, in other processes too, see the change.
    int flags = fcntl(state->fd, F_GETFL);
    if (flags < 0) {
        return errno;
    }
    if (mode == ZOL_MODE_NONBLOCKING) {
        flags |= O_NONBLOCK;
    } else {
        flags &= ~O_NONBLOCK;
    }
    if (fcntl(state->fd, F_SETFL, flags) < 0) {
        return errno;
    }
    return 0;
}

/*
 * ------------------------------------------------------------------------
 * Making file channels.
 * ------------------------------------------------------------------------
 */

static Zol_Channel NewFileChannel(int fd, int mode)
{
    FileState *state =
        static_cast<FileState *>(Zol_AllocMemory(sizeof(FileState)));
    state->fd = fd;
    // Exceptions can be watched on every file channel, though the mode given to the channel itself
    // does not include them.
    state->validMask = mode | ZOL_EXCEPTION;
    // Large enough for any int: "file", up to 11 characters of number and the final null make 16.
    // Descriptor 5 gives "file5", so two channels on one descriptor would get the same name.
    char name[24];
    std::snprintf(name, sizeof(name), "file%d", fd);
    state->channel = Zol_CreateChannel(&zolFileChannelType, name, state, mode);
    return state->channel;
}

// `nativeName` is what gets opened; `path` appears only in the error message. The access bits of
// `openFlags` decide the channel's directions. With a NULL `interp` a failure is reported by the
// NULL result alone.
Zol_Channel ZolpOpenFileChannelNamed(Zol_Interp *interp, const char *path,
                                     const char *nativeName, int openFlags,
                                     int seekToEnd, int permissions)
{
    int mode;
    switch (openFlags & O_ACCMODE) {
    case O_RDONLY:
        mode = ZOL_READABLE;
        break;
    case O_WRONLY:
        mode = ZOL_WRITABLE;
        break;
    case O_RDWR:
        mode = ZOL_READABLE | ZOL_WRITABLE;
        break;
    // The access bits can also hold a value that is none of the three, and `mode` has no value on
    // this path.
    default:
        ZolPanic("ZolpOpenFileChannel: invalid mode value");
    }
    int fd = open(nativeName, openFlags, static_cast<mode_t>(permissions));
    if (fd < 0) {
        if (interp != NULL) {
            const char *message = Zol_SetPosixErrorCode(interp);
            Zol_AppendResult(interp, "couldn't open \"", path, "\": ", message,
                             NULL);
        }
        return NULL;
    }
    (void)fcntl(fd, F_SETFD, FD_CLOEXEC);
    Zol_Channel chan = NewFileChannel(fd, mode);
    // From here on the channel owns the descriptor, so a failed seek is undone with Zol_Close
    // rather than close. The message is built before that, while errno and the channel's name are
    // still there to use.
    if (seekToEnd && Zol_SeekChannel(chan, 0, ZOL_SEEK_END) < 0) {
        if (interp != NULL) {
            const char *message = Zol_SetPosixErrorCode(interp);
            Zol_AppendResult(interp, "couldn't seek to end of file on \"",
                             Zol_ChannelName(chan), "\": ", message, NULL);
        }
        (void)Zol_Close(NULL, chan);
        return NULL;
    }
    return chan;
}

// Failures leave no message, as there is no interpreter. The permissions of 0 do not matter
// because O_CREAT is not given.
Zol_Channel ZolpOpenReadChannel(const char *nativeName)
{
    return ZolpOpenFileChannelNamed(NULL, nativeName, nativeName, O_RDONLY, 0,
                                    0);
}

Zol_Channel ZolpMakeFileChannel(int fd, int mode)
{
    if (mode == 0) {
        return NULL;
    }
    int type;
    socklen_t length = sizeof(type);
    // On a descriptor that is not a socket getsockopt fails, and the file driver takes it. A
    // stream socket goes to the TCP driver instead, and `mode` is then not passed on.
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 &&
        type == SOCK_STREAM) {
        return ZolpMakeTcpClientChannel(fd);
    }
    return NewFileChannel(fd, mode);
}

/* The open channel of the thread whose bottom layer works on descriptor
 * `fd`, NULL when there is none. */
static Zol_Channel ChannelOverDescriptor(int fd)
{
    for (ChannelState *state = ZolIoThreadData()->firstState; state != NULL;
         state = state->nextInThread) {
        Channel *bottom = state->bottomLayer;
        // Channels without a driver at the bottom, or already marked dead, cannot be asked for a
        // handle.
        if (bottom == NULL || bottom->driver == NULL ||
            (state->flagBits & ZOL_CHAN_DEAD)) {
            continue;
        }
        // Both directions are asked, because a driver may use a different descriptor for each. A
        // handle is looked at only when the call gave ZOL_OK, as it is otherwise unset.
        static const int directions[] = {ZOL_READABLE, ZOL_WRITABLE};
        for (int direction : directions) {
            Zol_ClientData handle;
            if (Zol_ChannelHandle(bottom, direction, &handle) == ZOL_OK &&
                static_cast<int>(reinterpret_cast<intptr_t>(handle)) == fd) {
                return bottom;
            }
        }
    }
    return NULL;
}

// Answers NULL when the descriptor is not open or its present owner cannot stand in. An owner that
// can is returned with its settings untouched; translation and buffering are set only on a channel
// made here.
Zol_Channel ZolGetDefaultStdChannel(int type)
{
    int fd, mode;
    const char *buffering;
    switch (type) {
    case ZOL_STDIN:
        fd = 0;
        mode = ZOL_READABLE;
        buffering = "line";
        break;
    case ZOL_STDOUT:
        fd = 1;
        mode = ZOL_WRITABLE;
        buffering = "line";
        break;
    case ZOL_STDERR:
        fd = 2;
        mode = ZOL_WRITABLE;
        buffering = "none";
        break;
    default:
        ZolPanic("ZolGetDefaultStdChannel: Unexpected channel type");
    }
    /* A terminal or a pipe cannot seek either, but only a descriptor that
     * is not open gives EBADF. */
    if (lseek(fd, 0, SEEK_CUR) == static_cast<off_t>(-1) && errno == EBADF) {
        return NULL;
    }
    /* A program started without this descriptor may have opened a channel
     * that took its number before anyone asked for the standard channel:
     * that channel is the standard one now (a second channel over the
     * same descriptor would share its name and its file position). */
    Zol_Channel owner = ChannelOverDescriptor(fd);
    if (owner != NULL) {
        /* A pipeline that took descriptors 0 and 1 at once stands in for
         * one standard channel only, and a channel still writing its
         * output after a close is going away: the slot stays empty. */
        if (Zol_IsStdChannel(owner) ||
            (owner->shared->flagBits & ZOL_CHAN_CLOSED)) {
            return NULL;
        }
        return owner;
    }
    Zol_Channel chan = ZolpMakeFileChannel(fd, mode);
    if (chan == NULL) {
        return NULL;
    }
    // ZolpMakeFileChannel may have made a socket channel instead, when the program was started
    // with a stream socket as this descriptor; that one gets the pair "auto crlf", for input and
    // output.
    const char *translation =
        Zol_ChannelDriver(chan) == &zolFileChannelType ? "auto" : "auto crlf";
    (void)Zol_ConfigureChannel(NULL, chan, "-translation", translation);
    (void)Zol_ConfigureChannel(NULL, chan, "-buffering", buffering);
    return chan;
}

/*
 * ------------------------------------------------------------------------
 * Standard-library streams over channels.
 * ------------------------------------------------------------------------
 */

int Zol_GetOpenFile(Zol_Interp *interp, const char *name, int forWriting,
                    int, FILE **filePtr)
{
    int mode;
    Zol_Channel chan = Zol_FindChannel(interp, name, &mode);
    if (chan == NULL) {
        return ZOL_ERROR;
    }
    // The direction is checked against the channel's mode first, so that a wrong direction gets
    // its own message instead of the general one at the end.
    if (forWriting && !(mode & ZOL_WRITABLE)) {
        Zol_AppendResult(interp, "\"", name, "\" wasn't opened for writing",
                         NULL);
        return ZOL_ERROR;
    }
    if (!forWriting && !(mode & ZOL_READABLE)) {
        Zol_AppendResult(interp, "\"", name, "\" wasn't opened for reading",
                         NULL);
        return ZOL_ERROR;
    }
    // The file driver is recognised by its address, the other two by the name in their driver
    // record.
    const Zol_ChannelType *driver = Zol_ChannelDriver(chan);
    if (driver != NULL &&
        (driver == &zolFileChannelType ||
         std::strcmp(driver->driverName, "tcp") == 0 ||
         std::strcmp(driver->driverName, "pipe") == 0)) {
        Zol_ClientData handle;
        if (Zol_ChannelHandle(chan, forWriting ? ZOL_WRITABLE : ZOL_READABLE,
                              &handle) == ZOL_OK) {
            int fd = static_cast<int>(reinterpret_cast<intptr_t>(handle));
            // The stream works on the channel's own descriptor, not a duplicate: calling fclose on
            // it closes the descriptor under the channel as well. Its buffer is separate from the
            // channel's, so the order of output written through both depends on when each is
            // flushed.
            FILE *file = fdopen(fd, forWriting ? "w" : "r");
            if (file == NULL) {
                Zol_AppendResult(interp, "cannot get a FILE * for \"", name,
                                 "\"", NULL);
                return ZOL_ERROR;
            }
            *filePtr = file;
            return ZOL_OK;
        }
    }
    // Reached when the driver is none of the three, or when it gives no handle for the wanted
    // direction.
    Zol_AppendResult(interp, "\"", name, "\" cannot be used to get a FILE *",
                     NULL);
    return ZOL_ERROR;
}
