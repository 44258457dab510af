/*
 * fcopy.cpp --
 *
 *	Copying data from one channel to another.  A copy without a command
 *	runs to its end inside the call; one with a command runs in the
 *	background, a chunk at a time, whenever the source is readable or the
 *	target writable, and evaluates its command when it ends.  While a copy
 *	runs both channels refuse other reads, writes and option changes.
 */

#include "io/fcopy.h"

#include <cerrno>
#include <cstring>

#include "core/memory.h"
#include "core/obj.h"
#include "io/channel.h"

/* One copy in progress; the transfer buffer follows the record. */
struct BackgroundCopy {
    Channel *sourceChannel;
    Channel *targetChannel;
    int sourceFlags;  /* the source's flagBits when the copy began */
    int targetFlags;  /* the target's flagBits when the copy began */
    int bytesLeft;    /* still to copy, -1: up to end of file */
    int bytesCopied;
    Zol_Interp *copyInterp;
    Zol_Obj *doneCommand; /* NULL: a copy that runs at once */
    int chunkSize;
    char transfer[1];
};

static int CopyStep(BackgroundCopy *copy, int mask);
static void CopyEventProc(Zol_ClientData clientData, int mask);

/*
 * ------------------------------------------------------------------------
 * Reading and writing past the copy's own reservation.
 * ------------------------------------------------------------------------
 */

/* 1 when the copy moves bytes, 0 when it moves characters: bytes when the
 * source is binary or both channels share one encoding. */
static int CopiesBytes(const BackgroundCopy *copy)
{
    ChannelState *in = copy->sourceChannel->shared;
    ChannelState *out = copy->targetChannel->shared;
    return in->textEncoding == NULL || in->textEncoding == out->textEncoding;
}

/* Reads for the copy: the channel's reservation is lifted for the call. */
static int ReadForCopy(BackgroundCopy *copy, Zol_Obj *chars, int request)
{
    ChannelState *state = copy->sourceChannel->shared;
    BackgroundCopy *saved = state->activeCopy;
    state->activeCopy = NULL;
    int got = chars == NULL
                  ? Zol_ReadBytes(state->topLayer, copy->transfer, request)
                  : Zol_ReadIntoObj(state->topLayer, chars, request, 0);
    state->activeCopy = saved;
    return got;
}

static int WriteForCopy(BackgroundCopy *copy, Zol_Obj *chars, int count)
{
    ChannelState *state = copy->targetChannel->shared;
    BackgroundCopy *saved = state->activeCopy;
    state->activeCopy = NULL;
    int written;
    if (chars == NULL) {
        written = Zol_Write(state->topLayer, copy->transfer, count);
    } else {
        int length;
        const char *text = Zol_GetStringFromObj(chars, &length);
        written = Zol_WriteUtf(state->topLayer, text, length);
    }
    state->activeCopy = saved;
    return written;
}

/* The error value of a failed read or write, with errorCode set. */
static Zol_Obj *CopyErrorValue(Zol_Interp *interp, const char *what,
                               Channel *chan)
{
    const char *message = interp != NULL ? Zol_SetPosixErrorCode(interp)
                                         : Zol_ErrnoText(errno);
    Zol_Obj *error = Zol_NewObj();
    const char *name = Zol_ChannelName(chan);
    Zol_AppendStringsToObj(error, what, " \"", name != NULL ? name : "",
                           "\": ", message, NULL);
    return error;
}

/*
 * ------------------------------------------------------------------------
 * Starting and stopping.
 * ------------------------------------------------------------------------
 */

int ZolStartCopy(Zol_Interp *interp, Zol_Channel source, Zol_Channel target,
                 int size, Zol_Obj *command)
{
    ChannelState *in = source->shared;
    ChannelState *out = target->shared;
    if (in->activeCopy != NULL || out->activeCopy != NULL) {
        Zol_Channel busy = in->activeCopy != NULL ? source : target;
        ZolChanAppendResult(interp, "channel \"", Zol_ChannelName(busy),
                            "\" is busy", NULL);
        return ZOL_ERROR;
    }

    int nonBlocking = command != NULL;
    int sourceChanged = 0;
    if (nonBlocking != ((in->flagBits & ZOL_CHAN_NONBLOCKING) != 0)) {
        if (Zol_SetChannelBlocking(interp, source,
                                   nonBlocking ? ZOL_MODE_NONBLOCKING
                                               : ZOL_MODE_BLOCKING) != ZOL_OK) {
            return ZOL_ERROR;
        }
        sourceChanged = 1;
    }
    if (in != out &&
        nonBlocking != ((out->flagBits & ZOL_CHAN_NONBLOCKING) != 0)) {
        if (Zol_SetChannelBlocking(NULL, target,
                                   nonBlocking ? ZOL_MODE_NONBLOCKING
                                               : ZOL_MODE_BLOCKING) != ZOL_OK &&
            sourceChanged) {
            (void)Zol_SetChannelBlocking(NULL, source,
                                         nonBlocking ? ZOL_MODE_BLOCKING
                                                     : ZOL_MODE_NONBLOCKING);
            return ZOL_ERROR;
        }
    }

    /* The source's flags are the ones from before its mode was changed,
     * so that the copy's end restores them. */
    int sourceFlags = in->flagBits;
    if (sourceChanged) {
        sourceFlags ^= ZOL_CHAN_NONBLOCKING;
    }
    int targetFlags = out->flagBits;
    out->flagBits &= ~ZOL_CHAN_LINE_BUFFERED;
    out->flagBits |= ZOL_CHAN_UNBUFFERED;

    int chunkSize = in->bufferSize;
    BackgroundCopy *copy = static_cast<BackgroundCopy *>(Zol_AllocMemory(
        ZolCheckedAdd(static_cast<int>(sizeof(BackgroundCopy)), chunkSize)));
    copy->sourceChannel = source;
    copy->targetChannel = target;
    copy->sourceFlags = sourceFlags;
    copy->targetFlags = in == out ? sourceFlags : targetFlags;
    /* Any negative size copies up to end of file. */
    copy->bytesLeft = size < 0 ? -1 : size;
    copy->bytesCopied = 0;
    copy->copyInterp = interp;
    copy->doneCommand = command;
    if (command != NULL) {
        Zol_IncrRefCount(command);
    }
    copy->chunkSize = chunkSize;
    in->activeCopy = copy;
    out->activeCopy = copy;
    return CopyStep(copy, 0);
}

int ZolCopySavedFlags(ChannelState *state)
{
    BackgroundCopy *copy = state->activeCopy;
    if (copy->sourceChannel->shared == state) {
        return copy->sourceFlags;
    }
    return copy->targetFlags;
}

void ZolStopCopy(BackgroundCopy *copy)
{
    if (copy == NULL) {
        return;
    }
    ChannelState *in = copy->sourceChannel->shared;
    ChannelState *out = copy->targetChannel->shared;
    /* The reservation goes first: the mode changes below are refused
     * while it stands. */
    in->activeCopy = NULL;
    out->activeCopy = NULL;
    int wasNonBlocking = (copy->sourceFlags & ZOL_CHAN_NONBLOCKING) != 0;
    if (wasNonBlocking != ((in->flagBits & ZOL_CHAN_NONBLOCKING) != 0)) {
        (void)Zol_SetChannelBlocking(NULL, copy->sourceChannel,
                                     wasNonBlocking ? ZOL_MODE_NONBLOCKING
                                                    : ZOL_MODE_BLOCKING);
    }
    if (in != out) {
        wasNonBlocking = (copy->targetFlags & ZOL_CHAN_NONBLOCKING) != 0;
        if (wasNonBlocking != ((out->flagBits & ZOL_CHAN_NONBLOCKING) != 0)) {
            (void)Zol_SetChannelBlocking(NULL, copy->targetChannel,
                                         wasNonBlocking ? ZOL_MODE_NONBLOCKING
                                                        : ZOL_MODE_BLOCKING);
        }
    }
    out->flagBits &= ~(ZOL_CHAN_LINE_BUFFERED | ZOL_CHAN_UNBUFFERED);
    out->flagBits |= copy->targetFlags &
                     (ZOL_CHAN_LINE_BUFFERED | ZOL_CHAN_UNBUFFERED);
    if (copy->doneCommand != NULL) {
        Zol_RemoveChannelWatcher(copy->sourceChannel, CopyEventProc, copy);
        Zol_RemoveChannelWatcher(copy->targetChannel, CopyEventProc, copy);
        Zol_DecrRefCount(copy->doneCommand);
    }
    Zol_FreeMemory(copy);
}

/*
 * ------------------------------------------------------------------------
 * Copying.
 * ------------------------------------------------------------------------
 */

/* Ends the copy: reports the count or the error (which it takes over),
 * as the result of a copy without a command, or by evaluating the
 * command with them appended. */
static int FinishCopy(BackgroundCopy *copy, Zol_Obj *error)
{
    Zol_Interp *interp = copy->copyInterp;
    int copied = copy->bytesCopied;
    if (copy->doneCommand == NULL) {
        ZolStopCopy(copy);
        if (error != NULL) {
            if (interp != NULL) {
                Zol_SetObjResult(interp, error);
            } else {
                Zol_IncrRefCount(error);
                Zol_DecrRefCount(error);
            }
            return ZOL_ERROR;
        }
        if (interp != NULL) {
            Zol_SetObjResult(interp, Zol_NewIntObj(copied));
        }
        return ZOL_OK;
    }

    Zol_Obj *command = Zol_CopyObj(copy->doneCommand);
    Zol_IncrRefCount(command);
    int code = Zol_ListObjAppendElement(interp, command, Zol_NewIntObj(copied));
    if (code == ZOL_OK && error != NULL) {
        code = Zol_ListObjAppendElement(interp, command, error);
        error = NULL;
    }
    if (error != NULL) {
        Zol_IncrRefCount(error);
        Zol_DecrRefCount(error);
    }
    ZolStopCopy(copy);
    Zol_Retain(interp);
    if (code == ZOL_OK) {
        code = Zol_EvalObjWithFlags(interp, command, ZOL_EVAL_GLOBAL);
    }
    if (code != ZOL_OK) {
        Zol_BackgroundError(interp);
        code = ZOL_ERROR;
    }
    Zol_DecrRefCount(command);
    Zol_Release(interp);
    return code;
}

static void CopyEventProc(Zol_ClientData clientData, int mask)
{
    (void)CopyStep(static_cast<BackgroundCopy *>(clientData), mask);
}

static int CopyStep(BackgroundCopy *copy, int mask)
{
    ChannelState *in = copy->sourceChannel->shared;
    ChannelState *out = copy->targetChannel->shared;
    int background = copy->doneCommand != NULL;
    Zol_Obj *chars = NULL;
    if (!CopiesBytes(copy)) {
        chars = Zol_NewObj();
        Zol_IncrRefCount(chars);
    }
    Zol_Obj *error = NULL;
    int waiting = 0;
    while (copy->bytesLeft != 0) {
        if (in->pendingErrno != 0) {
            errno = in->pendingErrno;
            in->pendingErrno = 0;
            error = CopyErrorValue(copy->copyInterp, "error reading",
                                   copy->sourceChannel);
            break;
        }
        if (out->pendingErrno != 0) {
            errno = out->pendingErrno;
            out->pendingErrno = 0;
            error = CopyErrorValue(copy->copyInterp, "error writing",
                                   copy->targetChannel);
            break;
        }
        int request = copy->chunkSize;
        if (copy->bytesLeft != -1 && copy->bytesLeft < request) {
            request = copy->bytesLeft;
        }
        int got = ReadForCopy(copy, chars, request);
        if (got < 0) {
            error = CopyErrorValue(copy->copyInterp, "error reading",
                                   copy->sourceChannel);
            break;
        }
        int underflow = got < request;
        if (underflow) {
            int atEof = Zol_ChannelAtEof(copy->sourceChannel);
            if (got == 0 && atEof) {
                break;
            }
            if (background && !atEof && !(mask & ZOL_READABLE)) {
                /* The rest comes when the source is readable. */
                if (mask & ZOL_WRITABLE) {
                    Zol_RemoveChannelWatcher(copy->targetChannel,
                                             CopyEventProc, copy);
                }
                Zol_AddChannelWatcher(copy->sourceChannel, ZOL_READABLE,
                                      CopyEventProc, copy);
            }
            if (got == 0) {
                if (background) {
                    waiting = 1;
                    break;
                }
                /* A blocking read that brought nothing and no end of file
                 * is tried again. */
                continue;
            }
        }
        int written = WriteForCopy(copy, chars, got);
        if (written < 0) {
            error = CopyErrorValue(copy->copyInterp, "error writing",
                                   copy->targetChannel);
            break;
        }
        int amount = chars == NULL ? written : got;
        if (copy->bytesLeft != -1) {
            copy->bytesLeft -= amount;
        }
        copy->bytesCopied += amount;
        if (Zol_ChannelAtEof(copy->sourceChannel)) {
            break;
        }
        if (!background || copy->bytesLeft == 0) {
            continue;
        }
        if (underflow || !(out->flagBits & ZOL_CHAN_BG_FLUSH)) {
            if (mask == 0) {
                /* At the start: the next chunk goes when the target can
                 * take it. */
                Zol_AddChannelWatcher(copy->targetChannel, ZOL_WRITABLE,
                                      CopyEventProc, copy);
            }
            waiting = 1;
            break;
        }
        /* The target drains in the background: wait until it is
         * writable. */
        if (!(mask & ZOL_WRITABLE)) {
            if (mask & ZOL_READABLE) {
                Zol_RemoveChannelWatcher(copy->sourceChannel, CopyEventProc,
                                         copy);
            }
            Zol_AddChannelWatcher(copy->targetChannel, ZOL_WRITABLE,
                                  CopyEventProc, copy);
        }
        waiting = 1;
        break;
    }
    if (chars != NULL) {
        Zol_DecrRefCount(chars);
    }
    if (waiting) {
        return ZOL_OK;
    }
    return FinishCopy(copy, error);
}

/*
 * ------------------------------------------------------------------------
 * The fcopy command.
 * ------------------------------------------------------------------------
 */

int Zol_FcopyObjCmd(Zol_ClientData clientData, Zol_Interp *interp, int objc,
                    Zol_Obj *const objv[])
{
    (void)clientData;
    static const char *const switches[] = {"-size", "-command", NULL};
    if (objc != 3 && objc != 5 && objc != 7) {
        Zol_WrongArgsError(interp, 1, objv,
                           "input output ?-size size? ?-command callback?");
        return ZOL_ERROR;
    }
    int mode;
    const char *inName = Zol_GetObjString(objv[1]);
    Zol_Channel source = Zol_FindChannel(interp, inName, &mode);
    if (source == NULL) {
        return ZOL_ERROR;
    }
    if (!(mode & ZOL_READABLE)) {
        Zol_AppendResult(interp, "channel \"", inName,
                         "\" wasn't opened for reading", NULL);
        return ZOL_ERROR;
    }
    const char *outName = Zol_GetObjString(objv[2]);
    Zol_Channel target = Zol_FindChannel(interp, outName, &mode);
    if (target == NULL) {
        return ZOL_ERROR;
    }
    if (!(mode & ZOL_WRITABLE)) {
        Zol_AppendResult(interp, "channel \"", outName,
                         "\" wasn't opened for writing", NULL);
        return ZOL_ERROR;
    }

    int size = -1;
    Zol_Obj *command = NULL;
    for (int i = 3; i < objc; i += 2) {
        int index;
        if (Zol_GetIndexFromObj(interp, objv[i], switches, "switch", 0,
                                &index) != ZOL_OK) {
            return ZOL_ERROR;
        }
        if (index == 0) {
            if (Zol_GetIntFromObj(interp, objv[i + 1], &size) != ZOL_OK) {
                return ZOL_ERROR;
            }
        } else {
            command = objv[i + 1];
        }
    }
    return ZolStartCopy(interp, source, target, size, command);
}
