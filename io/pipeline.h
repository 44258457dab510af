/*
 * pipeline.h --
 *
 *	Child processes and command pipelines: the platform's file handles,
 *	starting and waiting for processes, the pipeline parser with its
 *	redirections, the "pipe" channel over a pipeline's standard streams,
 *	processes left to run on their own, and the pid command.
 */

#ifndef ZOL_PIPELINE_H
#define ZOL_PIPELINE_H

#include "core/zol.h"

/*
 * A platform file handle: a descriptor plus 1, so that the null handle
 * means "no file".
 */
typedef struct ZolFile_ *ZolFile;

/* Flags of ZolOpenCommandChannel. */
#define ZOL_PIPE_STDIN 2       /* the channel writes the pipeline's input */
#define ZOL_PIPE_STDOUT 4      /* the channel reads the pipeline's output */
#define ZOL_PIPE_STDERR 8      /* standard error goes to a temporary file */
#define ZOL_PIPE_ENFORCE_MODE 16 /* redirections may not take those away */

/*
 * ------------------------------------------------------------------------
 * Files (platform).
 * ------------------------------------------------------------------------
 */

/* The handle from a descriptor, and back. */
ZOL_INTERNAL ZolFile ZolpMakeFile(int fd);
ZOL_INTERNAL int ZolpFileDescriptor(ZolFile file);

/* The channel's handle for the direction (ZOL_READABLE, ZOL_WRITABLE);
 * none when it has none. */
ZOL_INTERNAL ZolFile ZolpGetChannelFile(Zol_Channel chan, int direction);
/* Opens a UTF-8 file name with open(2) flags, permissions 0666 and
 * close-on-exec; opened for writing, it is positioned at its end.  None
 * on failure, with errno. */
ZOL_INTERNAL ZolFile ZolpOpenFile(const char *name, int flags);
/* A temporary file, already unlinked, holding the text (UTF-8, converted
 * to the system encoding) and positioned at its start; none on failure. */
ZOL_INTERNAL ZolFile ZolpCreateTempFile(const char *contents);
/* A pipe, both ends close-on-exec: 1, or 0 with errno. */
ZOL_INTERNAL int ZolpCreatePipe(ZolFile *readFilePtr, ZolFile *writeFilePtr);
/* Closes a handle; the standard descriptors 0, 1 and 2 stay open.
 * Answers 0 or -1 with errno. */
ZOL_INTERNAL int ZolpCloseFile(ZolFile file);

/*
 * ------------------------------------------------------------------------
 * Processes (platform).
 * ------------------------------------------------------------------------
 */

/*
 * Starts argv[0] (found along PATH) with the words as its arguments and
 * its standard input, output and error from the three handles (none: the
 * thread's standard channel of that kind, else the descriptor is
 * closed).  Answers ZOL_OK with the pid, or ZOL_ERROR with a message and
 * errorCode in the interpreter.
 */
ZOL_INTERNAL int ZolpCreateProcess(Zol_Interp *interp, int argc,
                                   const char **argv, ZolFile inputFile,
                                   ZolFile outputFile, ZolFile errorFile,
                                   int *pidPtr);
/* waitpid(2): the pid, or -1 with errno. */
ZOL_API int ZolpWaitForPid(int pid, int *statusPtr, int options);

/*
 * ------------------------------------------------------------------------
 * Waiting for children, and processes left on their own.
 * ------------------------------------------------------------------------
 */

/* Puts the processes on the process-wide list of detached processes. */
ZOL_API void ZolDetachPids(int count, const int *pids);
/* Reaps the detached processes that have ended. */
ZOL_API void ZolReapDetachedProcs(void);
/*
 * Waits for the processes and reports how they ended: ZOL_ERROR when one
 * was killed or exited with a non-zero status, or when the error channel
 * (read from its start, then closed) holds text, which becomes the
 * result.  errorCode tells a status (CHILDSTATUS) or a signal
 * (CHILDKILLED).
 */
ZOL_INTERNAL int ZolCleanupChildren(Zol_Interp *interp, int count,
                                    const int *pids, Zol_Channel errorChan);

/*
 * ------------------------------------------------------------------------
 * Pipelines.
 * ------------------------------------------------------------------------
 */

/*
 * Starts the pipeline of the words (commands separated by "|" or "|&",
 * with redirections).  *inPipePtr, *outPipePtr and *errFilePtr, when
 * given, receive the ends of the streams not redirected (none otherwise).
 * Answers the number of processes, with their pids in a new array in
 * *pidsPtr (Zol_FreeMemory), or -1 with a message in the interpreter.
 */
ZOL_INTERNAL int ZolCreatePipeline(Zol_Interp *interp, int argc,
                                   const char **argv, int **pidsPtr,
                                   ZolFile *inPipePtr, ZolFile *outPipePtr,
                                   ZolFile *errFilePtr);
/* A "pipe" channel over the pipeline of the words, with the streams of
 * the flags (ZOL_PIPE_...); NULL with a message on failure. */
ZOL_API Zol_Channel ZolOpenCommandChannel(Zol_Interp *interp, int argc,
                                          const char **argv, int flags);

/* A "pipe" channel over the handles and processes; it takes them over,
 * the pid array included. */
ZOL_INTERNAL Zol_Channel ZolpMakeCommandChannel(ZolFile readFile,
                                                ZolFile writeFile,
                                                ZolFile errorFile,
                                                int numPids, int *pids);
/* For a pipe channel: appends each of its pids to the interpreter's
 * result as a list element and detaches them; the channel then has none. */
ZOL_INTERNAL void ZolDetachCommandPids(Zol_Interp *interp, Zol_Channel chan);

/* The driver record of pipe channels. */
ZOL_INTERNAL extern const Zol_ChannelType zolPipeChannelType;

/* pid ?channelId? */
ZOL_INTERNAL int Zol_PidObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                               int objc, Zol_Obj *const objv[]);

#endif
