/*
 * pipeline.cpp --
 *
 *	Command pipelines: parsing the words of `exec` and `open "|..."` into
 *	commands and redirections, starting the processes with their streams
 *	connected, the channel over a pipeline, waiting for the processes and
 *	reporting how they ended, and the list of processes left to run on
 *	their own.
 */

#include "io/pipeline.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/wait.h>

#include "core/dynstring.h"
#include "core/memory.h"

/*
 * ------------------------------------------------------------------------
 * Detached processes.
 * ------------------------------------------------------------------------
 */

namespace {
/* A process that nobody waits for: reaped once it has ended. */
struct Detached {
    int pid;
    Detached *next;
};
}

/* Process-wide, newest first. */
static Detached *detachedList = NULL;

void ZolDetachPids(int count, const int *pids)
{
    for (int i = 0; i < count; i++) {
        Detached *entry =
            static_cast<Detached *>(Zol_AllocMemory(sizeof(Detached)));
        entry->pid = pids[i];
        entry->next = detachedList;
        detachedList = entry;
    }
}

void ZolReapDetachedProcs(void)
{
    Detached **link = &detachedList;
    while (*link != NULL) {
        Detached *entry = *link;
        int status;
        int pid = ZolpWaitForPid(entry->pid, &status, WNOHANG);
        if (pid == 0 || (pid == -1 && errno != ECHILD)) {
            link = &entry->next;
            continue;
        }
        *link = entry->next;
        Zol_FreeMemory(entry);
    }
}

/*
 * ------------------------------------------------------------------------
 * Waiting for children.
 * ------------------------------------------------------------------------
 */

int ZolCleanupChildren(Zol_Interp *interp, int count, const int *pids,
                       Zol_Channel errorChan)
{
    int result = ZOL_OK;
    int abnormalExit = 0;
    for (int i = 0; i < count; i++) {
        int status = 0;
        int pid;
        do {
            pid = ZolpWaitForPid(pids[i], &status, 0);
        } while (pid == -1 && errno == EINTR);
        if (pid == -1) {
            result = ZOL_ERROR;
            if (interp != NULL) {
                const char *message = errno == ECHILD
                    ? "child process lost (is SIGCHLD ignored or trapped?)"
                    : Zol_SetPosixErrorCode(interp);
                Zol_AppendResult(interp, "error waiting for process to exit: ",
                                 message, NULL);
            }
            continue;
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            continue;
        }
        result = ZOL_ERROR;
        if (interp == NULL) {
            continue;
        }
        char pidText[16];
        std::snprintf(pidText, sizeof(pidText), "%d", pids[i]);
        if (WIFEXITED(status)) {
            char codeText[16];
            std::snprintf(codeText, sizeof(codeText), "%d",
                          WEXITSTATUS(status));
            Zol_SetErrorCode(interp, "CHILDSTATUS", pidText, codeText, NULL);
            abnormalExit = 1;
        } else if (WIFSIGNALED(status)) {
            int sig = WTERMSIG(status);
            const char *message = Zol_SignalText(sig);
            Zol_SetErrorCode(interp, "CHILDKILLED", pidText,
                             Zol_SignalSymbol(sig), message, NULL);
            Zol_AppendResult(interp, "child killed: ", message, "\n", NULL);
        }
    }

    /* What the processes wrote to standard error is the message, in place
     * of the reports above. */
    int haveErrorText = 0;
    if (errorChan != NULL) {
        if (interp != NULL) {
            Zol_Obj *text = Zol_NewObj();
            Zol_IncrRefCount(text);
            if (Zol_SeekChannel(errorChan, 0, ZOL_SEEK_START) < 0 ||
                Zol_ReadIntoObj(errorChan, text, -1, 0) < 0) {
                Zol_ResetResult(interp);
                const char *message = Zol_SetPosixErrorCode(interp);
                Zol_AppendResult(interp, "error reading stderr output file: ",
                                 message, NULL);
                result = ZOL_ERROR;
            } else {
                int length;
                (void)Zol_GetStringFromObj(text, &length);
                if (length > 0) {
                    haveErrorText = 1;
                    Zol_SetObjResult(interp, text);
                    result = ZOL_ERROR;
                }
            }
            Zol_DecrRefCount(text);
        }
        (void)Zol_Close(NULL, errorChan);
    }

    if (abnormalExit && !haveErrorText && interp != NULL) {
        Zol_AppendResult(interp, "child process exited abnormally", NULL);
    }
    return result;
}

/*
 * ------------------------------------------------------------------------
 * Pipelines.
 * ------------------------------------------------------------------------
 */

namespace {

/* Where one standard stream of the pipeline goes, as the redirections
 * left it. */
struct StreamTarget {
    ZolFile file;    /* the descriptor to use, or none */
    int opened;      /* 1: a file opened here, closed once the pipeline runs */
    int redirected;  /* 1: a redirection named this stream */
};

/* The state of one call of ZolCreatePipeline. */
struct PipelineBuild {
    Zol_Interp *interp;
    StreamTarget input;
    StreamTarget output;
    StreamTarget error;
    const char *inputText; /* text of "<<", or NULL */
};

/* Which redirection a word holds. */
enum RedirectKind {
    REDIRECT_NONE,
    REDIRECT_INPUT,  /* < <@ << */
    REDIRECT_OUTPUT, /* > >@ >> */
    REDIRECT_BOTH,   /* >& >&@ >>& */
    REDIRECT_ERROR,  /* 2> 2>@ 2>> */
};

} /* namespace */

/* Reads the operator at the start of `word`: its kind, its length, and
 * whether its operand names a channel (@), is literal text (<<) or is a
 * file to append to (>>). */
static RedirectKind ParseOperator(const char *word, int *lengthPtr,
                                  int *channelPtr, int *literalPtr,
                                  int *appendPtr)
{
    *channelPtr = *literalPtr = *appendPtr = 0;
    const char *p = word;
    RedirectKind kind;
    if (p[0] == '<') {
        kind = REDIRECT_INPUT;
        p++;
        if (*p == '<') {
            *literalPtr = 1;
            p++;
        } else if (*p == '@') {
            *channelPtr = 1;
            p++;
        }
    } else if (p[0] == '>' || (p[0] == '2' && p[1] == '>')) {
        kind = REDIRECT_OUTPUT;
        if (p[0] == '2') {
            kind = REDIRECT_ERROR;
            p++;
        }
        p++;
        if (*p == '>') {
            *appendPtr = 1;
            p++;
        }
        if (kind == REDIRECT_OUTPUT && *p == '&') {
            kind = REDIRECT_BOTH;
            p++;
        }
        if (!*appendPtr && *p == '@') {
            *channelPtr = 1;
            p++;
        }
    } else {
        return REDIRECT_NONE;
    }
    *lengthPtr = static_cast<int>(p - word);
    return kind;
}

/* A word that is a command separator: "|", or "|&" (which also sends the
 * command's standard error into the pipe). */
static int IsSeparator(const char *word)
{
    return word[0] == '|' &&
           (word[1] == '\0' || (word[1] == '&' && word[2] == '\0'));
}

/* Points a stream at a file.  A file that an earlier redirection of the
 * same stream opened is closed, unless the other stream of a ">&" form
 * still uses it: that stream then closes it. */
static void SetStream(PipelineBuild *build, StreamTarget *stream,
                      ZolFile file, int opened)
{
    if (stream->opened && stream->file != NULL) {
        StreamTarget *other = stream == &build->output  ? &build->error
                              : stream == &build->error ? &build->output
                                                        : NULL;
        if (other != NULL && other->file == stream->file) {
            other->opened = 1;
        } else {
            (void)ZolpCloseFile(stream->file);
        }
    }
    stream->file = file;
    stream->opened = opened;
    stream->redirected = 1;
}

/* The file of a channel operand, or none with a message. */
static ZolFile ChannelOperand(PipelineBuild *build, const char *name,
                              int direction)
{
    int mode;
    Zol_Channel chan = Zol_FindChannel(build->interp, name, &mode);
    if (chan == NULL) {
        return NULL;
    }
    ZolFile file = (mode & direction) ? ZolpGetChannelFile(chan, direction)
                                      : NULL;
    if (file == NULL) {
        Zol_AppendResult(build->interp, "channel \"", name,
                         "\" wasn't opened for ",
                         direction == ZOL_READABLE ? "reading" : "writing",
                         NULL);
        return NULL;
    }
    if (direction == ZOL_WRITABLE) {
        /* Earlier output on the channel comes before the child's. */
        (void)Zol_FlushOutput(chan);
    }
    return file;
}

/* The file of a file operand, opened with the flags, or none with a
 * message. */
static ZolFile FileOperand(PipelineBuild *build, const char *name,
                           int flags)
{
    Zol_DynString native;
    if (Zol_NativeFileName(build->interp, name, &native) == NULL) {
        Zol_DynStringFree(&native);
        return NULL;
    }
    ZolFile file = ZolpOpenFile(native.text, flags);
    Zol_DynStringFree(&native);
    if (file == NULL) {
        const char *message = Zol_SetPosixErrorCode(build->interp);
        Zol_AppendResult(build->interp, "couldn't ",
                         (flags & O_ACCMODE) == O_RDONLY ? "read" : "write",
                         " file \"", name, "\": ", message, NULL);
    }
    return file;
}

/*
 * The first pass: takes the redirections and their operands out of the
 * words (the rest are moved to the front of `words`, their number in
 * *countPtr) and checks where the separators stand.  ZOL_ERROR with a
 * message on failure.
 */
static int ParseRedirections(PipelineBuild *build, int argc,
                             const char **words, int *countPtr)
{
    Zol_Interp *interp = build->interp;
    int kept = 0;
    int afterSeparator = 1; /* the start counts as one */
    for (int i = 0; i < argc; i++) {
        const char *word = words[i];
        if (IsSeparator(word)) {
            if (afterSeparator) {
                Zol_AppendResult(interp, "illegal use of | or |& in command",
                                 NULL);
                return ZOL_ERROR;
            }
            afterSeparator = 1;
            words[kept++] = word;
            continue;
        }
        int length, channel, literal, append;
        RedirectKind kind =
            ParseOperator(word, &length, &channel, &literal, &append);
        if (kind == REDIRECT_NONE) {
            afterSeparator = 0;
            words[kept++] = word;
            continue;
        }
        const char *operand = word + length;
        if (*operand == '\0') {
            if (i == argc - 1) {
                Zol_AppendResult(interp, "can't specify \"", word,
                                 "\" as last word in command", NULL);
                return ZOL_ERROR;
            }
            operand = words[++i];
        }

        if (kind == REDIRECT_INPUT) {
            if (literal) {
                SetStream(build, &build->input, NULL, 0);
                build->inputText = operand;
                continue;
            }
            ZolFile file = channel
                               ? ChannelOperand(build, operand, ZOL_READABLE)
                               : FileOperand(build, operand, O_RDONLY);
            if (file == NULL) {
                return ZOL_ERROR;
            }
            SetStream(build, &build->input, file, !channel);
            build->inputText = NULL;
            continue;
        }

        int flags = O_WRONLY | O_CREAT | (append ? 0 : O_TRUNC);
        ZolFile file = channel ? ChannelOperand(build, operand, ZOL_WRITABLE)
                               : FileOperand(build, operand, flags);
        if (file == NULL) {
            return ZOL_ERROR;
        }
        if (kind == REDIRECT_OUTPUT || kind == REDIRECT_BOTH) {
            SetStream(build, &build->output, file, !channel);
        }
        if (kind == REDIRECT_BOTH) {
            /* Both streams use the file; the output closes it. */
            SetStream(build, &build->error, file, 0);
        }
        if (kind == REDIRECT_ERROR) {
            SetStream(build, &build->error, file, !channel);
        }
    }
    if (afterSeparator && kept > 0) {
        Zol_AppendResult(interp, "illegal use of | or |& in command", NULL);
        return ZOL_ERROR;
    }
    *countPtr = kept;
    return ZOL_OK;
}

/* Fails the pipeline with the text and the POSIX message of errno. */
static int PipelineError(Zol_Interp *interp, const char *text)
{
    const char *message = Zol_SetPosixErrorCode(interp);
    Zol_AppendResult(interp, text, message, NULL);
    return ZOL_ERROR;
}

/* Closes a handle made for the pipeline, if any, and clears it. */
static void CloseMade(ZolFile *filePtr)
{
    if (*filePtr != NULL) {
        (void)ZolpCloseFile(*filePtr);
        *filePtr = NULL;
    }
}

/* The handle of the thread's standard channel of a kind, or none. */
static ZolFile StdFile(int type, int direction)
{
    Zol_Channel chan = Zol_FetchStdChannel(type);
    return chan == NULL ? NULL : ZolpGetChannelFile(chan, direction);
}

/*
 * Steps 2 to 4: the streams that no redirection took.  The ends that go
 * to the caller are stored in its slots, the ends that go to the
 * pipeline in `*inPtr`, `*outPtr`, `*errPtr`; the handles made here for
 * the pipeline's side are listed in `made` (closed by the caller).
 */
static int OpenDefaultStreams(PipelineBuild *build, ZolFile *inPipePtr,
                              ZolFile *outPipePtr, ZolFile *errFilePtr,
                              ZolFile made[3])
{
    Zol_Interp *interp = build->interp;
    if (build->inputText != NULL) {
        made[0] = ZolpCreateTempFile(build->inputText);
        if (made[0] == NULL) {
            return PipelineError(interp,
                                 "couldn't create input file for command: ");
        }
        build->input.file = made[0];
    } else if (!build->input.redirected) {
        if (inPipePtr != NULL) {
            ZolFile writeEnd;
            if (!ZolpCreatePipe(&made[0], &writeEnd)) {
                return PipelineError(interp,
                                     "couldn't create input pipe for command: ");
            }
            build->input.file = made[0];
            *inPipePtr = writeEnd;
        } else {
            build->input.file = StdFile(ZOL_STDIN, ZOL_READABLE);
        }
    }

    if (!build->output.redirected) {
        if (outPipePtr != NULL) {
            ZolFile readEnd;
            if (!ZolpCreatePipe(&readEnd, &made[1])) {
                return PipelineError(
                    interp, "couldn't create output pipe for command: ");
            }
            build->output.file = made[1];
            *outPipePtr = readEnd;
        } else {
            build->output.file = StdFile(ZOL_STDOUT, ZOL_WRITABLE);
        }
    }

    if (!build->error.redirected) {
        if (errFilePtr != NULL) {
            ZolFile file = ZolpCreateTempFile(NULL);
            if (file == NULL) {
                return PipelineError(interp,
                                     "couldn't create error file for command: ");
            }
            *errFilePtr = file;
            build->error.file = file;
        } else {
            build->error.file = StdFile(ZOL_STDERR, ZOL_WRITABLE);
        }
    }
    return ZOL_OK;
}

/*
 * The second pass: starts each command of the words, with a new pipe
 * between one command and the next.  The pids go into `pids`, their
 * number into *countPtr.
 */
static int StartCommands(PipelineBuild *build, int argc, const char **words,
                         int *pids, int *countPtr)
{
    Zol_Interp *interp = build->interp;
    ZolFile nextInput = build->input.file;
    ZolFile madeInput = NULL; /* the read end of the last pipe made */
    int result = ZOL_OK;
    int start = 0;
    while (start < argc) {
        int end = start;
        while (end < argc && !IsSeparator(words[end])) {
            end++;
        }
        int mergeError = end < argc && words[end][1] == '&';
        ZolFile output = build->output.file;
        ZolFile pipeRead = NULL, pipeWrite = NULL;
        if (end < argc) {
            if (!ZolpCreatePipe(&pipeRead, &pipeWrite)) {
                result = PipelineError(interp, "couldn't create pipe: ");
                break;
            }
            output = pipeWrite;
        }
        ZolFile errorOut = mergeError ? output : build->error.file;

        /* The command name is a file name: "~" expands. */
        Zol_DynString name;
        if (Zol_NativeFileName(interp, words[start], &name) == NULL) {
            Zol_DynStringFree(&name);
            CloseMade(&pipeRead);
            CloseMade(&pipeWrite);
            result = ZOL_ERROR;
            break;
        }
        const char *saved = words[start];
        words[start] = name.text;
        int pid;
        int code = ZolpCreateProcess(interp, end - start, words + start,
                                     nextInput, output, errorOut, &pid);
        words[start] = saved;
        Zol_DynStringFree(&name);

        CloseMade(&madeInput);
        CloseMade(&pipeWrite);
        if (code != ZOL_OK) {
            CloseMade(&pipeRead);
            result = ZOL_ERROR;
            break;
        }
        pids[(*countPtr)++] = pid;
        nextInput = madeInput = pipeRead;
        start = end + 1;
    }
    CloseMade(&madeInput);
    return result;
}

int ZolCreatePipeline(Zol_Interp *interp, int argc, const char **argv,
                      int **pidsPtr, ZolFile *inPipePtr, ZolFile *outPipePtr,
                      ZolFile *errFilePtr)
{
    if (inPipePtr != NULL) {
        *inPipePtr = NULL;
    }
    if (outPipePtr != NULL) {
        *outPipePtr = NULL;
    }
    if (errFilePtr != NULL) {
        *errFilePtr = NULL;
    }
    PipelineBuild build = {interp, {NULL, 0, 0}, {NULL, 0, 0}, {NULL, 0, 0},
                           NULL};
    ZolFile made[3] = {NULL, NULL, NULL};

    /* The words are rearranged in a copy: the caller's stay as they are. */
    const char **words = static_cast<const char **>(Zol_AllocMemory(
        ZolCheckedMul(ZolCheckedAdd(argc, 1), static_cast<int>(sizeof(char *)))));
    std::memcpy(words, argv, sizeof(char *) * static_cast<size_t>(argc));
    int count = 0;
    int *pids = NULL;
    int numPids = 0;

    int result = ParseRedirections(&build, argc, words, &count);
    if (result == ZOL_OK) {
        result = OpenDefaultStreams(&build, inPipePtr, outPipePtr, errFilePtr,
                                    made);
    }
    if (result == ZOL_OK) {
        ZolReapDetachedProcs();
        int commands = 1;
        for (int i = 0; i < count; i++) {
            commands += IsSeparator(words[i]);
        }
        pids = static_cast<int *>(Zol_AllocMemory(
            ZolCheckedMul(commands, static_cast<int>(sizeof(int)))));
        result = StartCommands(&build, count, words, pids, &numPids);
    }

    /* The pipeline's own copies of its ends go in every case: the
     * processes hold theirs. */
    for (ZolFile &file : made) {
        CloseMade(&file);
    }
    StreamTarget *streams[3] = {&build.input, &build.output, &build.error};
    for (StreamTarget *stream : streams) {
        if (stream->opened && stream->file != NULL) {
            (void)ZolpCloseFile(stream->file);
        }
    }
    Zol_FreeMemory(words);

    if (result != ZOL_OK) {
        ZolFile *callerFiles[3] = {inPipePtr, outPipePtr, errFilePtr};
        for (ZolFile *filePtr : callerFiles) {
            if (filePtr != NULL) {
                CloseMade(filePtr);
            }
        }
        ZolDetachPids(numPids, pids);
        Zol_FreeMemory(pids);
        return -1;
    }
    *pidsPtr = pids;
    return numPids;
}

Zol_Channel ZolOpenCommandChannel(Zol_Interp *interp, int argc,
                                  const char **argv, int flags)
{
    ZolFile inPipe = NULL, outPipe = NULL, errFile = NULL;
    int *pids = NULL;
    int numPids = ZolCreatePipeline(
        interp, argc, argv, &pids, (flags & ZOL_PIPE_STDIN) ? &inPipe : NULL,
        (flags & ZOL_PIPE_STDOUT) ? &outPipe : NULL,
        (flags & ZOL_PIPE_STDERR) ? &errFile : NULL);
    if (numPids < 0) {
        return NULL;
    }

    const char *refusal = NULL;
    if (flags & ZOL_PIPE_ENFORCE_MODE) {
        if ((flags & ZOL_PIPE_STDOUT) && outPipe == NULL) {
            refusal = "can't read output from command:"
                      " standard output was redirected";
        } else if ((flags & ZOL_PIPE_STDIN) && inPipe == NULL) {
            refusal = "can't write input to command:"
                      " standard input was redirected";
        }
    }
    Zol_Channel chan = NULL;
    if (refusal != NULL) {
        Zol_AppendResult(interp, refusal, NULL);
    } else {
        chan = ZolpMakeCommandChannel(outPipe, inPipe, errFile, numPids, pids);
        if (chan == NULL) {
            Zol_AppendResult(interp, "pipe for command could not be created",
                             NULL);
        }
    }
    if (chan == NULL) {
        ZolDetachPids(numPids, pids);
        Zol_FreeMemory(pids);
        CloseMade(&inPipe);
        CloseMade(&outPipe);
        CloseMade(&errFile);
    }
    return chan;
}
