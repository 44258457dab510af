/*
 * pipechan.cpp --
 *
 *	The POSIX side of command pipelines: file handles over descriptors,
 *	temporary files and pipes, starting a child process with fork and
 *	execvp, waiting for it, the "pipe" channel driver over a pipeline's
 *	standard streams, and the pid command.
 */

#include "io/pipeline.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/dynstring.h"
#include "core/memory.h"
#include "io/init.h"
#include "platform/filechan.h"

/*
 * ------------------------------------------------------------------------
 * File handles.
 * ------------------------------------------------------------------------
 */

ZolFile ZolpMakeFile(int fd)
{
    return reinterpret_cast<ZolFile>(static_cast<intptr_t>(fd) + 1);
}

int ZolpFileDescriptor(ZolFile file)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(file) - 1);
}

ZolFile ZolpGetChannelFile(Zol_Channel chan, int direction)
{
    Zol_ClientData handle;
    if (Zol_ChannelHandle(chan, direction, &handle) != ZOL_OK) {
        return NULL;
    }
    return ZolpMakeFile(static_cast<int>(reinterpret_cast<intptr_t>(handle)));
}

/*
 * Moves a descriptor that the system gave one of the numbers 0, 1 and 2
 * (free because a standard stream was closed) above them.  Those numbers
 * are never closed through a handle, so a pipe end left there would stay
 * open and its reader would never see the end of the data.  Answers the
 * descriptor to use, or -1 with errno (the descriptor is then closed).
 */
static int AboveStandard(int fd)
{
    if (fd < 0 || fd > 2) {
        return fd;
    }
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int error = errno;
    close(fd);
    errno = error;
    return moved;
}

ZolFile ZolpOpenFile(const char *name, int flags)
{
    Zol_DynString native;
    Zol_ConvertToEncoding(NULL, name, -1, &native);
    int fd = AboveStandard(open(native.text, flags | O_CLOEXEC, 0666));
    Zol_DynStringFree(&native);
    if (fd < 0) {
        return NULL;
    }
    /* An appended or written file is positioned at its end, so that the
     * child's output follows what the file already holds. */
    if ((flags & O_WRONLY) && lseek(fd, 0, SEEK_END) < 0) {
        int error = errno;
        close(fd);
        errno = error;
        return NULL;
    }
    return ZolpMakeFile(fd);
}

/* A new temporary file under /tmp, unlinked at once (it lives while it is
 * open); -1 with errno on failure. */
static int MakeTempDescriptor(void)
{
    char name[] = "/tmp/zolXXXXXX";
    int fd = mkostemp(name, O_CLOEXEC);
    if (fd >= 0) {
        (void)unlink(name);
    }
    return AboveStandard(fd);
}

/* Writes all the bytes, across short writes and interruptions. */
static int WriteAll(int fd, const char *bytes, size_t length)
{
    while (length > 0) {
        ssize_t count = write(fd, bytes, length);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        bytes += count;
        length -= static_cast<size_t>(count);
    }
    return 0;
}

ZolFile ZolpCreateTempFile(const char *contents)
{
    int fd = MakeTempDescriptor();
    if (fd < 0) {
        return NULL;
    }
    if (contents != NULL) {
        Zol_DynString native;
        Zol_ConvertToEncoding(NULL, contents, -1, &native);
        int failed = WriteAll(fd, native.text,
                              static_cast<size_t>(native.length)) < 0 ||
                     lseek(fd, 0, SEEK_SET) < 0;
        Zol_DynStringFree(&native);
        if (failed) {
            int error = errno;
            close(fd);
            errno = error;
            return NULL;
        }
    }
    return ZolpMakeFile(fd);
}

int ZolpCreatePipe(ZolFile *readFilePtr, ZolFile *writeFilePtr)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return 0;
    }
    fds[0] = AboveStandard(fds[0]);
    fds[1] = AboveStandard(fds[1]);
    if (fds[0] < 0 || fds[1] < 0) {
        int error = errno;
        for (int fd : fds) {
            if (fd >= 0) {
                close(fd);
            }
        }
        errno = error;
        return 0;
    }
    *readFilePtr = ZolpMakeFile(fds[0]);
    *writeFilePtr = ZolpMakeFile(fds[1]);
    return 1;
}

int ZolpCloseFile(ZolFile file)
{
    int fd = ZolpFileDescriptor(file);
    if (fd >= 0 && fd <= 2) {
        return 0;
    }
    Zol_DeleteFileHandler(fd);
    return close(fd);
}

/*
 * ------------------------------------------------------------------------
 * Processes.
 * ------------------------------------------------------------------------
 */

/* The descriptor for a child's standard stream: the handle's, else the
 * thread's standard channel's of that kind, else -1 (the stream is
 * closed in the child). */
static int ChildDescriptor(ZolFile file, int stdType, int direction)
{
    if (file != NULL) {
        return ZolpFileDescriptor(file);
    }
    Zol_Channel chan = Zol_FetchStdChannel(stdType);
    if (chan == NULL) {
        return -1;
    }
    ZolFile stdFile = ZolpGetChannelFile(chan, direction);
    return stdFile == NULL ? -1 : ZolpFileDescriptor(stdFile);
}

/* Writes a decimal number and a text into the error pipe: what the child
 * reports before it ends.  Only async-signal-safe calls are made here. */
static void ReportFromChild(int fd, int number, const char *text,
                            const char *quoted)
{
    char buffer[256];
    size_t length = 0;
    char digits[16];
    size_t count = 0;
    unsigned value = number < 0 ? 0u : static_cast<unsigned>(number);
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && count < sizeof(digits));
    while (count > 0) {
        buffer[length++] = digits[--count];
    }
    for (const char *p = text; *p != '\0' && length < 60; p++) {
        buffer[length++] = *p;
    }
    if (quoted != NULL) {
        buffer[length++] = '"';
        for (size_t i = 0; quoted[i] != '\0' && i < 150; i++) {
            buffer[length++] = quoted[i];
        }
        buffer[length++] = '"';
        buffer[length++] = ':';
        buffer[length++] = ' ';
    }
    (void)WriteAll(fd, buffer, length);
}

/* The signals whose handling a child gets back in their default form. */
static const int childDefaultSignals[] = {
    SIGABRT, SIGALRM, SIGFPE,  SIGHUP,  SIGILL,  SIGINT,
    SIGPIPE, SIGQUIT, SIGSEGV, SIGTERM, SIGUSR1, SIGUSR2,
};

/*
 * Sets up the child's descriptors 0, 1 and 2 from `fds` (-1: closed) and
 * closes every other descriptor but the error pipe's.  A source below 3
 * that is not its own target is first moved above 2, so that setting up
 * one target cannot overwrite the source of another.  Answers 0, or -1
 * with errno.
 */
static int SetUpChildDescriptors(int fds[3], int errorPipe)
{
    for (int target = 0; target < 3; target++) {
        if (fds[target] >= 0 && fds[target] < 3 && fds[target] != target) {
            int moved = fcntl(fds[target], F_DUPFD_CLOEXEC, 3);
            if (moved < 0) {
                return -1;
            }
            for (int other = target + 1; other < 3; other++) {
                if (fds[other] == fds[target]) {
                    fds[other] = moved;
                }
            }
            fds[target] = moved;
        }
    }
    for (int target = 0; target < 3; target++) {
        if (fds[target] < 0) {
            (void)close(target);
            continue;
        }
        if (fds[target] != target && dup2(fds[target], target) < 0) {
            return -1;
        }
        if (fcntl(target, F_SETFD, 0) < 0) {
            return -1;
        }
    }
    /* Only the three standard streams pass to the program; descriptors
     * marked close-on-exec go anyway, and this catches any that were not. */
    if (errorPipe > 3) {
        (void)close_range(3, static_cast<unsigned>(errorPipe) - 1, 0);
    }
    (void)close_range(static_cast<unsigned>(errorPipe) + 1, ~0u, 0);
    return 0;
}

/* The child's side of ZolpCreateProcess: never returns. */
[[noreturn]] static void RunChild(char *const *argv, int fds[3],
                                  int errorPipe)
{
    if (SetUpChildDescriptors(fds, errorPipe) < 0) {
        ReportFromChild(errorPipe, errno,
                        "forked process couldn't set up input/output: ", NULL);
        _exit(1);
    }
    for (int sig : childDefaultSignals) {
        (void)signal(sig, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    (void)sigprocmask(SIG_SETMASK, &none, NULL);
    execvp(argv[0], argv);
    ReportFromChild(errorPipe, errno, "couldn't execute ", argv[0]);
    _exit(1);
}

/* Reads what the child wrote into the error pipe before it ended (at most
 * 223 bytes): empty when the exec succeeded and closed the pipe. */
static int ReadChildReport(int fd, char *buffer, int size)
{
    int total = 0;
    while (total < size) {
        ssize_t count = read(fd, buffer + total,
                             static_cast<size_t>(size - total));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        total += static_cast<int>(count);
    }
    buffer[total] = '\0';
    return total;
}

/* Fails a process start with the text and the POSIX message of errno. */
static void ProcessError(Zol_Interp *interp, const char *text)
{
    const char *message = Zol_SetPosixErrorCode(interp);
    Zol_AppendResult(interp, text, message, NULL);
}

int ZolpCreateProcess(Zol_Interp *interp, int argc, const char **argv,
                      ZolFile inputFile, ZolFile outputFile,
                      ZolFile errorFile, int *pidPtr)
{
    ZolFile errorRead, errorWrite;
    if (!ZolpCreatePipe(&errorRead, &errorWrite)) {
        ProcessError(interp, "couldn't create pipe: ");
        return ZOL_ERROR;
    }
    int errorPipe[2] = {ZolpFileDescriptor(errorRead),
                        ZolpFileDescriptor(errorWrite)};

    /* Everything the child needs is made before the fork: after it, the
     * child calls only what is safe in a copy of a running process. */
    Zol_DynString *native = static_cast<Zol_DynString *>(
        Zol_AllocMemory(ZolCheckedMul(argc, static_cast<int>(sizeof(Zol_DynString)))));
    char **childArgv = static_cast<char **>(Zol_AllocMemory(
        ZolCheckedMul(ZolCheckedAdd(argc, 1),
                      static_cast<int>(sizeof(char *)))));
    for (int i = 0; i < argc; i++) {
        Zol_ConvertToEncoding(NULL, argv[i], -1, &native[i]);
        childArgv[i] = native[i].text;
    }
    childArgv[argc] = NULL;
    int fds[3] = {
        ChildDescriptor(inputFile, ZOL_STDIN, ZOL_READABLE),
        ChildDescriptor(outputFile, ZOL_STDOUT, ZOL_WRITABLE),
        errorFile != NULL && errorFile == outputFile
            ? ChildDescriptor(outputFile, ZOL_STDOUT, ZOL_WRITABLE)
            : ChildDescriptor(errorFile, ZOL_STDERR, ZOL_WRITABLE),
    };

    int pid = fork();
    if (pid == 0) {
        close(errorPipe[0]);
        RunChild(childArgv, fds, errorPipe[1]);
    }
    int forkErrno = errno;
    for (int i = 0; i < argc; i++) {
        Zol_DynStringFree(&native[i]);
    }
    Zol_FreeMemory(native);
    Zol_FreeMemory(childArgv);
    close(errorPipe[1]);

    if (pid < 0) {
        close(errorPipe[0]);
        errno = forkErrno;
        ProcessError(interp, "couldn't fork child process: ");
        return ZOL_ERROR;
    }

    char report[224];
    int length = ReadChildReport(errorPipe[0], report, 223);
    close(errorPipe[0]);
    if (length == 0) {
        *pidPtr = pid;
        return ZOL_OK;
    }

    /* The child failed: its report is the error number and the start of
     * the message. */
    char *end;
    long number = std::strtol(report, &end, 10);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    /* The report is in the system encoding, and its cut may have split a
     * character: the conversion makes it text. */
    Zol_DynString text;
    Zol_ConvertFromEncoding(NULL, end, -1, &text);
    errno = static_cast<int>(number);
    const char *message = Zol_SetPosixErrorCode(interp);
    Zol_AppendResult(interp, text.text, message, NULL);
    Zol_DynStringFree(&text);
    return ZOL_ERROR;
}

int ZolpWaitForPid(int pid, int *statusPtr, int options)
{
    return static_cast<int>(waitpid(pid, statusPtr, options));
}

/*
 * ------------------------------------------------------------------------
 * The "pipe" channel driver.
 * ------------------------------------------------------------------------
 */

namespace {
/* The driver's instance data. */
struct PipeState {
    Zol_Channel channel;
    ZolFile readFile;  /* the pipe from which the channel reads, or none */
    ZolFile writeFile; /* the pipe to which it writes, or none */
    ZolFile errorFile; /* temporary file collecting standard error, or none */
    int numPids;
    int *pidList; /* Zol_AllocMemory, or NULL */
    int isNonBlocking;
};
}

static int PipeClose(Zol_ClientData instanceData, Zol_Interp *interp);
static int PipeInput(Zol_ClientData instanceData, char *buffer, int toRead,
                     int *errorCodePtr);
static int PipeOutput(Zol_ClientData instanceData, const char *bytes,
                      int toWrite, int *errorCodePtr);
static void PipeWatch(Zol_ClientData instanceData, int mask);
static int PipeGetHandle(Zol_ClientData instanceData, int direction,
                         Zol_ClientData *handlePtr);
static int PipeBlockMode(Zol_ClientData instanceData, int mode);

const Zol_ChannelType zolPipeChannelType = {
    "pipe",                /* driverName */
    ZOL_CHANNEL_VERSION_2, /* version */
    PipeClose,             /* closeInstance */
    PipeInput,             /* readInput */
    PipeOutput,            /* writeOutput */
    NULL,                  /* seekTo */
    NULL,                  /* applyOption */
    NULL,                  /* reportOption */
    PipeWatch,             /* watchEvents */
    PipeGetHandle,         /* fetchHandle */
    NULL,                  /* closeHalf */
    PipeBlockMode,         /* setBlocking */
    NULL,                  /* flushInstance */
    NULL,                  /* handleReady */
};

static int PipeInput(Zol_ClientData instanceData, char *buffer, int toRead,
                     int *errorCodePtr)
{
    PipeState *state = static_cast<PipeState *>(instanceData);
    *errorCodePtr = 0;
    ssize_t count;
    do {
        count = read(ZolpFileDescriptor(state->readFile), buffer,
                     static_cast<size_t>(toRead));
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        *errorCodePtr = errno;
        return -1;
    }
    return static_cast<int>(count);
}

static int PipeOutput(Zol_ClientData instanceData, const char *bytes,
                      int toWrite, int *errorCodePtr)
{
    PipeState *state = static_cast<PipeState *>(instanceData);
    *errorCodePtr = 0;
    ssize_t count;
    do {
        count = write(ZolpFileDescriptor(state->writeFile), bytes,
                      static_cast<size_t>(toWrite));
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        *errorCodePtr = errno;
        return -1;
    }
    return static_cast<int>(count);
}

/* Sets or clears O_NONBLOCK on a descriptor: 0 or errno. */
static int SetNonBlocking(int fd, int on)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) {
        return errno;
    }
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(fd, F_SETFL, flags) < 0 ? errno : 0;
}

static int PipeBlockMode(Zol_ClientData instanceData, int mode)
{
    PipeState *state = static_cast<PipeState *>(instanceData);
    int on = mode == ZOL_MODE_NONBLOCKING;
    ZolFile sides[2] = {state->readFile, state->writeFile};
    for (ZolFile side : sides) {
        if (side != NULL) {
            int error = SetNonBlocking(ZolpFileDescriptor(side), on);
            if (error != 0) {
                return error;
            }
        }
    }
    state->isNonBlocking = on;
    return 0;
}

/* A side of the pipe is ready: the channel hears of it. */
static void PipeReadyProc(Zol_ClientData clientData, int mask)
{
    PipeState *state = static_cast<PipeState *>(clientData);
    Zol_SignalChannelReady(state->channel, mask);
}

static void PipeWatch(Zol_ClientData instanceData, int mask)
{
    PipeState *state = static_cast<PipeState *>(instanceData);
    if (state->readFile != NULL) {
        int fd = ZolpFileDescriptor(state->readFile);
        int wanted = mask & (ZOL_READABLE | ZOL_EXCEPTION);
        if (wanted != 0) {
            Zol_CreateFileHandler(fd, wanted, PipeReadyProc, state);
        } else {
            Zol_DeleteFileHandler(fd);
        }
    }
    if (state->writeFile != NULL) {
        int fd = ZolpFileDescriptor(state->writeFile);
        int wanted = mask & (ZOL_WRITABLE | ZOL_EXCEPTION);
        if (wanted != 0) {
            Zol_CreateFileHandler(fd, wanted, PipeReadyProc, state);
        } else {
            Zol_DeleteFileHandler(fd);
        }
    }
}

static int PipeGetHandle(Zol_ClientData instanceData, int direction,
                         Zol_ClientData *handlePtr)
{
    PipeState *state = static_cast<PipeState *>(instanceData);
    ZolFile file = direction == ZOL_READABLE   ? state->readFile
                   : direction == ZOL_WRITABLE ? state->writeFile
                                               : NULL;
    if (file == NULL) {
        return ZOL_ERROR;
    }
    *handlePtr = reinterpret_cast<Zol_ClientData>(
        static_cast<intptr_t>(ZolpFileDescriptor(file)));
    return ZOL_OK;
}

/*
 * Closes both sides (the child reading the write side then sees the end of
 * its input), then waits for the processes and reports how they ended,
 * with what they wrote to standard error.  A non-blocking channel, and
 * any channel while the process exits, does not wait: its processes are
 * left to run and reaped later.
 */
static int PipeClose(Zol_ClientData instanceData, Zol_Interp *interp)
{
    PipeState *state = static_cast<PipeState *>(instanceData);
    int errorCode = 0;
    ZolFile sides[2] = {state->readFile, state->writeFile};
    for (ZolFile side : sides) {
        if (side != NULL && ZolpCloseFile(side) < 0 && errorCode == 0) {
            errorCode = errno;
        }
    }

    if (state->isNonBlocking || ZolInExit()) {
        ZolDetachPids(state->numPids, state->pidList);
        ZolReapDetachedProcs();
        if (state->errorFile != NULL) {
            (void)ZolpCloseFile(state->errorFile);
        }
    } else {
        Zol_Channel errChan = NULL;
        if (state->errorFile != NULL) {
            errChan = ZolpMakeFileChannel(
                ZolpFileDescriptor(state->errorFile), ZOL_READABLE);
        }
        if (ZolCleanupChildren(interp, state->numPids, state->pidList,
                               errChan) != ZOL_OK &&
            errorCode == 0) {
            /* The reason is in the interpreter's result. */
            errorCode = ZOL_ERROR;
        }
    }
    Zol_FreeMemory(state->pidList);
    Zol_FreeMemory(state);
    return errorCode;
}

Zol_Channel ZolpMakeCommandChannel(ZolFile readFile, ZolFile writeFile,
                                   ZolFile errorFile, int numPids, int *pids)
{
    PipeState *state =
        static_cast<PipeState *>(Zol_AllocMemory(sizeof(PipeState)));
    state->readFile = readFile;
    state->writeFile = writeFile;
    state->errorFile = errorFile;
    state->numPids = numPids;
    state->pidList = pids;
    state->isNonBlocking = 0;

    int mode = 0;
    int fd = 0;
    if (readFile != NULL) {
        mode |= ZOL_READABLE;
        fd = ZolpFileDescriptor(readFile);
    }
    if (writeFile != NULL) {
        mode |= ZOL_WRITABLE;
        if (readFile == NULL) {
            fd = ZolpFileDescriptor(writeFile);
        }
    }
    if (readFile == NULL && writeFile == NULL && errorFile != NULL) {
        fd = ZolpFileDescriptor(errorFile);
    }
    char name[24];
    std::snprintf(name, sizeof(name), "file%d", fd);
    state->channel = Zol_CreateChannel(&zolPipeChannelType, name, state, mode);
    return state->channel;
}

/* The pipe state under a channel, or NULL when it is no pipe channel. */
static PipeState *PipeStateOf(Zol_Channel chan)
{
    while (Zol_ChannelBelow(chan) != NULL) {
        chan = Zol_ChannelBelow(chan);
    }
    if (Zol_ChannelDriver(chan) != &zolPipeChannelType) {
        return NULL;
    }
    return static_cast<PipeState *>(Zol_ChannelDriverData(chan));
}

void ZolDetachCommandPids(Zol_Interp *interp, Zol_Channel chan)
{
    PipeState *state = PipeStateOf(chan);
    if (state == NULL) {
        return;
    }
    for (int i = 0; i < state->numPids; i++) {
        Zol_Obj *pid = Zol_NewIntObj(state->pidList[i]);
        Zol_ListObjAppendElement(NULL, Zol_GetObjResult(interp), pid);
    }
    ZolDetachPids(state->numPids, state->pidList);
    Zol_FreeMemory(state->pidList);
    state->pidList = NULL;
    state->numPids = 0;
}

/*
 * ------------------------------------------------------------------------
 * The pid command.
 * ------------------------------------------------------------------------
 */

int Zol_PidObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                  Zol_Obj *const objv[])
{
    if (objc > 2) {
        Zol_WrongArgsError(interp, 1, objv, "?channelId?");
        return ZOL_ERROR;
    }
    if (objc == 1) {
        Zol_SetObjResult(interp, Zol_NewLongObj(static_cast<int32_t>(getpid())));
        return ZOL_OK;
    }
    Zol_Channel chan =
        Zol_FindChannel(interp, Zol_GetObjString(objv[1]), NULL);
    if (chan == NULL) {
        return ZOL_ERROR;
    }
    PipeState *state = PipeStateOf(chan);
    Zol_Obj *list = Zol_NewListObj(0, NULL);
    if (state != NULL) {
        for (int i = 0; i < state->numPids; i++) {
            Zol_ListObjAppendElement(NULL, list,
                                     Zol_NewIntObj(state->pidList[i]));
        }
    }
    Zol_SetObjResult(interp, list);
    return ZOL_OK;
}
