/*
 * transform.cpp --
 *
 *	The "transform" channel driver: a layer stacked on an open channel
 *	whose data passes through a script.  Every byte written to the
 *	channel is handed to the script and its result is written to the
 *	layer below; every byte read from below is handed to the script and
 *	its result is what readers of the channel get.  Transformed input not
 *	yet asked for waits in a result buffer, announced to readable watchers
 *	by a short timer since the stream below may have nothing more to say.
 */

#include "io/transform.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "core/memory.h"
#include "io/channel.h"
#include "platform/tcpchan.h"

/* Bit of `transformFlags`: the layer is non-blocking. */
#define TRANSFORM_NONBLOCKING 1

/* Most bytes read from below in one step, until the script says. */
#define DEFAULT_MAX_READ 4096

/* Delay of the timer that announces buffered transformed input. */
#define READY_DELAY_MS 5

namespace {
/* Transformed input not yet delivered: the bytes from `start` to
 * `used`.  Taking from the front only advances `start`, so that a large
 * result read in small pieces is not shifted down piece by piece. */
struct ResultBuffer {
    unsigned char *bytes;
    int allocated;
    int used;
    int start;
};

/* The driver data of one layer. */
struct TransformData {
    Zol_Channel self;   /* the layer itself */
    int readIsFlushed;  /* "flush/read" was sent for this stream position */
    int transformFlags;
    int watchMask;      /* the mask last given to the watch procedure */
    int mode;           /* the channel's directions at creation */
    int timer;          /* readiness timer, 0 when not armed */
    int maxRead;
    Zol_Interp *interp; /* where the script runs (retained) */
    Zol_Obj *command;   /* the command prefix (one reference held) */
    ResultBuffer result;
};

/* Where the result of a script goes. */
enum TransmitMode {
    TRANSMIT_NOWHERE,
    TRANSMIT_DOWN,   /* written raw to the layer below */
    TRANSMIT_SELF,   /* written raw to the layer itself */
    TRANSMIT_BUFFER, /* appended to the result buffer */
    TRANSMIT_NUMBER, /* read as an integer into maxRead */
};
}

static int TransformClose(Zol_ClientData instanceData, Zol_Interp *interp);
static int TransformInput(Zol_ClientData instanceData, char *buffer,
                          int toRead, int *errorCodePtr);
static int TransformOutput(Zol_ClientData instanceData, const char *bytes,
                           int toWrite, int *errorCodePtr);
static Zol_WideInt TransformSeek(Zol_ClientData instanceData,
                                 Zol_WideInt offset, int mode,
                                 int *errorCodePtr);
static int TransformSetOption(Zol_ClientData instanceData, Zol_Interp *interp,
                              const char *optionName, const char *value);
static int TransformGetOption(Zol_ClientData instanceData, Zol_Interp *interp,
                              const char *optionName, Zol_DynString *ds);
static void TransformWatch(Zol_ClientData instanceData, int mask);
static int TransformGetHandle(Zol_ClientData instanceData, int direction,
                              Zol_ClientData *handlePtr);
static int TransformBlockMode(Zol_ClientData instanceData, int mode);
static int TransformNotify(Zol_ClientData instanceData, int mask);

const Zol_ChannelType zolTransformChannelType = {
    "transform",           /* driverName */
    ZOL_CHANNEL_VERSION_2, /* version */
    TransformClose,        /* closeInstance */
    TransformInput,        /* readInput */
    TransformOutput,       /* writeOutput */
    TransformSeek,         /* seekTo */
    TransformSetOption,    /* applyOption */
    TransformGetOption,    /* reportOption */
    TransformWatch,        /* watchEvents */
    TransformGetHandle,    /* fetchHandle */
    NULL,                  /* closeHalf */
    TransformBlockMode,    /* setBlocking */
    NULL,                  /* flushInstance */
    TransformNotify,       /* handleReady */
};

/*
 * ------------------------------------------------------------------------
 * The result buffer.
 * ------------------------------------------------------------------------
 */

static void ResultInit(ResultBuffer *buffer)
{
    buffer->bytes = NULL;
    buffer->allocated = 0;
    buffer->used = 0;
    buffer->start = 0;
}

static void ResultDiscard(ResultBuffer *buffer)
{
    Zol_FreeMemory(buffer->bytes);
    ResultInit(buffer);
}

static int ResultLength(const ResultBuffer *buffer)
{
    return buffer->used - buffer->start;
}

/* Empties the buffer, keeping its block. */
static void ResultClear(ResultBuffer *buffer)
{
    buffer->used = 0;
    buffer->start = 0;
}

/* Moves at most `n` bytes from the front into `dst`. */
static int ResultCopy(ResultBuffer *buffer, unsigned char *dst, int n)
{
    int length = ResultLength(buffer);
    int count = length < n ? length : n;
    if (count <= 0) {
        return 0;
    }
    std::memcpy(dst, buffer->bytes + buffer->start,
                static_cast<size_t>(count));
    buffer->start += count;
    if (buffer->start == buffer->used) {
        ResultClear(buffer);
    }
    return count;
}

static void ResultAdd(ResultBuffer *buffer, const unsigned char *bytes, int n)
{
    if (n <= 0) {
        return;
    }
    if (buffer->start > 0 && n > buffer->allocated - buffer->used) {
        /* Room at the front is reused before the block grows. */
        int length = ResultLength(buffer);
        std::memmove(buffer->bytes, buffer->bytes + buffer->start,
                     static_cast<size_t>(length));
        buffer->used = length;
        buffer->start = 0;
    }
    int needed = ZolCheckedAdd(buffer->used, n);
    if (needed > buffer->allocated) {
        int size = ZolCheckedAdd(needed, 512);
        buffer->bytes = static_cast<unsigned char *>(
            Zol_ReallocMemory(buffer->bytes, size));
        buffer->allocated = size;
    }
    std::memcpy(buffer->bytes + buffer->used, bytes, static_cast<size_t>(n));
    buffer->used = needed;
}

/*
 * ------------------------------------------------------------------------
 * Running the script.
 * ------------------------------------------------------------------------
 */

/* A holder let go of the channel while a script ran: the hold of the
 * layer goes now that the operation is over, closing the channel when it
 * was the last. */
static void ReleaseHeldChannel(Zol_ClientData clientData)
{
    (void)Zol_ForgetChannel(NULL, static_cast<Zol_Channel>(clientData));
}

/* Takes a reference on the channel of the layer for the time a script
 * runs; NULL when the channel is already being closed. */
static Zol_Channel HoldChannel(TransformData *data)
{
    if (data->self == NULL) {
        return NULL;
    }
    ChannelState *state = data->self->shared;
    if ((state->flagBits & (ZOL_CHAN_CLOSED | ZOL_CHAN_DEAD)) ||
        state->name == NULL) {
        return NULL;
    }
    Zol_Channel bottom = state->bottomLayer;
    Zol_RegisterChannel(NULL, bottom);
    return bottom;
}

/* Gives up the reference of HoldChannel.  When the script took
 * references away (closed the channel in an interpreter, say), giving up
 * the last one would close the stack while the layer is still at work:
 * that waits until the event loop is idle. */
static void LetGoOfChannel(Zol_Channel held, int heldRefs)
{
    ChannelState *state = held->shared;
    if (state->interpRefs < heldRefs) {
        Zol_DoWhenIdle(ReleaseHeldChannel, held);
    } else {
        state->interpRefs--;
    }
}

/* Waits for the stream under `chan` to take output; 0 when it has no
 * descriptor to wait on or the wait fails. */
static int WaitUntilWritable(Zol_Channel chan)
{
    Zol_ClientData handle;
    if (Zol_ChannelHandle(chan, ZOL_WRITABLE, &handle) != ZOL_OK) {
        return 0;
    }
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(handle));
    return fd >= 0 && ZolWaitForFile(fd, ZOL_WRITABLE, -1) != 0;
}

/*
 * Calls the command prefix with `operation` and the bytes, at global
 * level in the layer's interpreter, and sends its result where `transmit`
 * says.  With `preserve` the interpreter's result survives the call.  A
 * failed script transmits nothing; with a caller's interpreter and
 * without `preserve` its message becomes the caller's result.
 */
static int RunTransformScript(TransformData *data, Zol_Interp *interp,
                              const char *operation,
                              const unsigned char *bytes, int count,
                              TransmitMode transmit, int preserve,
                              int *transmitErrorPtr = NULL)
{
    Zol_Interp *scriptInterp = data->interp;
    if (Zol_InterpDeleted(scriptInterp)) {
        return ZOL_ERROR;
    }
    Zol_Obj *command = Zol_CopyObj(data->command);
    Zol_IncrRefCount(command);
    Zol_SavedResult saved;
    if (preserve) {
        Zol_SaveResult(scriptInterp, &saved);
    }
    Zol_Obj *opObj = Zol_NewStringObj(operation, -1);
    Zol_Obj *dataObj = Zol_NewByteArrayObj(bytes, count);
    Zol_IncrRefCount(opObj);
    Zol_IncrRefCount(dataObj);
    int appended =
        Zol_ListObjAppendElement(scriptInterp, command, opObj) == ZOL_OK &&
        Zol_ListObjAppendElement(scriptInterp, command, dataObj) == ZOL_OK;
    Zol_DecrRefCount(opObj);
    Zol_DecrRefCount(dataObj);
    if (!appended) {
        /* A command that cannot be called has no result to transmit: the
         * list's error message must not become data. */
        Zol_DecrRefCount(command);
        if (preserve) {
            Zol_RestoreResult(scriptInterp, &saved);
        }
        return ZOL_ERROR;
    }

    /* The script may close the channel: the layer's data stays until the
     * call is over, and the channel is held meanwhile so that the stack
     * is not closed under the operation in progress. */
    Zol_Retain(data);
    Zol_Retain(scriptInterp);
    Zol_Channel held = HoldChannel(data);
    int heldRefs = held != NULL ? held->shared->interpRefs : 0;
    int code = Zol_EvalObjWithFlags(scriptInterp, command, ZOL_EVAL_GLOBAL);
    Zol_DecrRefCount(command);
    if (held != NULL) {
        LetGoOfChannel(held, heldRefs);
    }

    if (code != ZOL_OK && interp != NULL && !preserve) {
        if (interp != scriptInterp) {
            Zol_SetObjResult(interp, Zol_GetObjResult(scriptInterp));
            Zol_ResetResult(scriptInterp);
        }
        Zol_Release(scriptInterp);
        Zol_Release(data);
        return code;
    }

    /* The result is held while it is written: a layer below may run a
     * script in the same interpreter. */
    Zol_Obj *result = Zol_GetObjResult(scriptInterp);
    Zol_IncrRefCount(result);
    int length = 0;
    /* A failed script's result is its error message, not data for the
     * stream: it goes nowhere; nor has a layer that the script closed
     * anywhere left to send it. */
    if (code != ZOL_OK) {
        transmit = TRANSMIT_NOWHERE;
    } else if (data->command == NULL) {
        transmit = TRANSMIT_NOWHERE;
        code = ZOL_ERROR;
    }
    switch (transmit) {
    case TRANSMIT_NOWHERE:
        break;
    case TRANSMIT_DOWN:
    case TRANSMIT_SELF: {
        unsigned char *out = Zol_GetByteArrayFromObj(result, &length);
        Zol_Channel target =
            transmit == TRANSMIT_DOWN ? Zol_ChannelBelow(data->self) : data->self;
        if (target == NULL || target->driver == NULL) {
            break;
        }
        /* Everything is written, short writes going on where they ended;
         * a refusal fails the operation with the error of the channel
         * written to, so that lost output is not taken for a success.  A
         * non-blocking channel below that takes no more now is waited
         * for: the script has seen these bytes, and handing them to it
         * again would write the part already taken twice. */
        for (int done = 0; done < length;) {
            int written = Zol_WriteRaw(
                target, reinterpret_cast<const char *>(out) + done,
                length - done);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
                WaitUntilWritable(target)) {
                continue;
            }
            if (written <= 0) {
                if (transmitErrorPtr != NULL) {
                    *transmitErrorPtr = written < 0 && errno != 0 ? errno : EIO;
                }
                code = ZOL_ERROR;
                break;
            }
            done += written;
        }
        break;
    }
    case TRANSMIT_BUFFER: {
        unsigned char *out = Zol_GetByteArrayFromObj(result, &length);
        ResultAdd(&data->result, out, length);
        break;
    }
    case TRANSMIT_NUMBER:
        if (Zol_GetIntFromObj(scriptInterp, result, &data->maxRead) != ZOL_OK) {
            code = ZOL_ERROR;
        }
        break;
    }
    Zol_DecrRefCount(result);

    Zol_ResetResult(scriptInterp);
    if (preserve) {
        Zol_RestoreResult(scriptInterp, &saved);
    }
    Zol_Release(scriptInterp);
    Zol_Release(data);
    return code;
}

/*
 * ------------------------------------------------------------------------
 * Stacking.
 * ------------------------------------------------------------------------
 */

int ZolStackTransform(Zol_Interp *interp, Zol_Channel chan, Zol_Obj *command)
{
    if (chan == NULL) {
        return ZOL_ERROR;
    }
    Zol_Channel target = Zol_ChannelTopLayer(chan);
    int mode = Zol_ChannelModes(target);

    TransformData *data =
        static_cast<TransformData *>(Zol_AllocMemory(sizeof(TransformData)));
    data->self = NULL;
    data->readIsFlushed = 0;
    data->transformFlags = 0;
    data->watchMask = 0;
    data->mode = mode;
    data->timer = 0;
    data->maxRead = DEFAULT_MAX_READ;
    data->interp = interp;
    data->command = command;
    ResultInit(&data->result);

    Zol_DynString blocking;
    Zol_DynStringInit(&blocking);
    if (Zol_ReadChannelOption(interp, target, "-blocking", &blocking) ==
            ZOL_OK &&
        Zol_DynStringValue(&blocking)[0] == '0') {
        data->transformFlags |= TRANSFORM_NONBLOCKING;
    }
    Zol_DynStringFree(&blocking);

    data->self = Zol_PushChannelLayer(interp, &zolTransformChannelType, data,
                                      mode, target);
    if (data->self == NULL) {
        Zol_AppendResult(interp, "\nfailed to stack channel \"",
                         Zol_ChannelName(chan), "\"",
                         static_cast<char *>(NULL));
        Zol_FreeMemory(data);
        return ZOL_ERROR;
    }
    Zol_IncrRefCount(command);
    Zol_Retain(interp);

    if ((mode & ZOL_WRITABLE) &&
        RunTransformScript(data, interp, "create/write", NULL, 0,
                           TRANSMIT_NOWHERE, 0) != ZOL_OK) {
        (void)Zol_PopChannelLayer(interp, data->self);
        return ZOL_ERROR;
    }
    if ((mode & ZOL_READABLE) &&
        RunTransformScript(data, interp, "create/read", NULL, 0,
                           TRANSMIT_NOWHERE, 0) != ZOL_OK) {
        (void)RunTransformScript(data, interp, "delete/write", NULL, 0,
                                 TRANSMIT_NOWHERE, 1);
        (void)Zol_PopChannelLayer(interp, data->self);
        return ZOL_ERROR;
    }
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * Driver procedures.
 * ------------------------------------------------------------------------
 */

static int TransformClose(Zol_ClientData instanceData, Zol_Interp *interp)
{
    TransformData *data = static_cast<TransformData *>(instanceData);
    if (data->timer != 0) {
        Zol_DeleteTimerHandler(data->timer);
        data->timer = 0;
    }
    if (data->mode & ZOL_WRITABLE) {
        (void)RunTransformScript(data, interp, "flush/write", NULL, 0,
                                 TRANSMIT_DOWN, 1);
    }
    if ((data->mode & ZOL_READABLE) && !data->readIsFlushed) {
        (void)RunTransformScript(data, interp, "flush/read", NULL, 0,
                                 TRANSMIT_BUFFER, 1);
        data->readIsFlushed = 1;
    }
    if (data->mode & ZOL_WRITABLE) {
        (void)RunTransformScript(data, interp, "delete/write", NULL, 0,
                                 TRANSMIT_NOWHERE, 1);
    }
    if (data->mode & ZOL_READABLE) {
        (void)RunTransformScript(data, interp, "delete/read", NULL, 0,
                                 TRANSMIT_NOWHERE, 1);
    }
    ResultDiscard(&data->result);
    Zol_DecrRefCount(data->command);
    data->command = NULL;
    Zol_Release(data->interp);
    Zol_EventuallyFree(data, ZOL_DYNAMIC);
    return 0;
}

static int TransformOutput(Zol_ClientData instanceData, const char *bytes,
                           int toWrite, int *errorCodePtr)
{
    TransformData *data = static_cast<TransformData *>(instanceData);
    *errorCodePtr = 0;
    if (toWrite == 0) {
        return 0;
    }
    int transmitError = 0;
    if (RunTransformScript(data, NULL, "write",
                           reinterpret_cast<const unsigned char *>(bytes),
                           toWrite, TRANSMIT_DOWN, 0, &transmitError) !=
        ZOL_OK) {
        *errorCodePtr = transmitError != 0 ? transmitError : EINVAL;
        return -1;
    }
    return toWrite;
}

/* Whether the layer was closed (by a script) while it was at work; the
 * operation then fails as on a closed channel. */
static bool LayerClosed(const TransformData *data, int *errorCodePtr)
{
    if (data->command != NULL) {
        return false;
    }
    *errorCodePtr = EINVAL;
    return true;
}

/*
 * Gives transformed input: first what the result buffer holds, then what
 * the script makes of one read from below.  Once some bytes are at hand
 * they are answered rather than reading below again, which on a blocking
 * stream could wait for input that the peer will only send after hearing
 * from us.  At the end of the stream below "flush/read" is sent once and
 * its result delivered before the end of file.  A script (of this layer
 * or of one below) may close the channel: the read then ends with an
 * error, before anything of the closed layer is touched.
 */
static int ReadTransformed(TransformData *data, char *buffer, int toRead,
                           int *errorCodePtr)
{
    unsigned char *dst = reinterpret_cast<unsigned char *>(buffer);
    Zol_Channel below = Zol_ChannelBelow(data->self);
    ChannelState *state = data->self->shared;
    *errorCodePtr = 0;
    if (toRead == 0) {
        return 0;
    }
    int taken = 0;
    for (;;) {
        taken += ResultCopy(&data->result, dst + taken, toRead - taken);
        if (taken == toRead || taken > 0) {
            break;
        }
        (void)RunTransformScript(data, NULL, "query/maxRead", NULL, 0,
                                 TRANSMIT_NUMBER, 1);
        if (LayerClosed(data, errorCodePtr)) {
            return -1;
        }
        int wanted = toRead - taken;
        if (data->maxRead >= 0 && data->maxRead < wanted) {
            wanted = data->maxRead;
        }
        if (wanted <= 0) {
            break;
        }
        int got = Zol_ReadUntranslated(below, buffer + taken, wanted);
        if (LayerClosed(data, errorCodePtr)) {
            return -1;
        }
        /* Whether this layer's reader ran out of data is told by the
         * answer, not by the read from below: an error after a short read
         * from below must not look like a lack of data. */
        state->flagBits &= ~ZOL_CHAN_BLOCKED;
        if (got < 0) {
            if (errno == EAGAIN && taken > 0) {
                break;
            }
            *errorCodePtr = errno;
            return -1;
        }
        if (got > 0) {
            if (RunTransformScript(data, NULL, "read", dst + taken, got,
                                   TRANSMIT_BUFFER, 1) != ZOL_OK) {
                *errorCodePtr = EINVAL;
                return -1;
            }
            if (LayerClosed(data, errorCodePtr)) {
                return -1;
            }
            continue;
        }
        if (state->flagBits & ZOL_CHAN_EOF) {
            if (!data->readIsFlushed) {
                (void)RunTransformScript(data, NULL, "flush/read", NULL, 0,
                                         TRANSMIT_BUFFER, 1);
                if (LayerClosed(data, errorCodePtr)) {
                    return -1;
                }
                data->readIsFlushed = 1;
                if (ResultLength(&data->result) > 0) {
                    continue;
                }
            }
            break;
        }
        if ((data->transformFlags & TRANSFORM_NONBLOCKING) && taken == 0) {
            *errorCodePtr = EWOULDBLOCK;
            return -1;
        }
        break;
    }
    if (ResultLength(&data->result) > 0) {
        /* The end of the stream below is not yet the end of this layer's
         * input: what is still buffered comes first. */
        state->flagBits &= ~ZOL_CHAN_EOF;
        state->decodeFlags &= ~ZOL_ENCODING_END;
    }
    return taken;
}

static int TransformInput(Zol_ClientData instanceData, char *buffer,
                          int toRead, int *errorCodePtr)
{
    TransformData *data = static_cast<TransformData *>(instanceData);
    Zol_Retain(data);
    int result = ReadTransformed(data, buffer, toRead, errorCodePtr);
    Zol_Release(data);
    return result;
}

static Zol_WideInt TransformSeek(Zol_ClientData instanceData,
                                 Zol_WideInt offset, int mode,
                                 int *errorCodePtr)
{
    TransformData *data = static_cast<TransformData *>(instanceData);
    Zol_Channel below = Zol_ChannelBelow(data->self);
    if (offset != 0 || mode != ZOL_SEEK_CURRENT) {
        if (data->mode & ZOL_WRITABLE) {
            (void)RunTransformScript(data, NULL, "flush/write", NULL, 0,
                                     TRANSMIT_DOWN, 0);
        }
        if (data->mode & ZOL_READABLE) {
            (void)RunTransformScript(data, NULL, "clear/read", NULL, 0,
                                     TRANSMIT_NOWHERE, 0);
            ResultClear(&data->result);
            data->readIsFlushed = 0;
        }
    }
    const Zol_ChannelType *driver = below->driver;
    if (driver == NULL || driver->seekTo == NULL) {
        *errorCodePtr = EINVAL;
        return -1;
    }
    return driver->seekTo(below->driverData, offset, mode, errorCodePtr);
}

/* Options belong to the layer below; one it does not know is refused as
 * the generic layer would refuse it. */
static int TransformSetOption(Zol_ClientData instanceData, Zol_Interp *interp,
                              const char *optionName, const char *value)
{
    TransformData *data = static_cast<TransformData *>(instanceData);
    Zol_Channel below = Zol_ChannelBelow(data->self);
    if (below->driver == NULL || below->driver->applyOption == NULL) {
        return ReportBadChannelOption(interp, optionName, NULL);
    }
    return below->driver->applyOption(below->driverData, interp, optionName,
                                      value);
}

static int TransformGetOption(Zol_ClientData instanceData, Zol_Interp *interp,
                              const char *optionName, Zol_DynString *ds)
{
    TransformData *data = static_cast<TransformData *>(instanceData);
    Zol_Channel below = Zol_ChannelBelow(data->self);
    if (below->driver == NULL || below->driver->reportOption == NULL) {
        if (optionName == NULL || optionName[0] == '\0') {
            return ZOL_OK;
        }
        return ReportBadChannelOption(interp, optionName, NULL);
    }
    return below->driver->reportOption(below->driverData, interp, optionName,
                                       ds);
}

static int TransformGetHandle(Zol_ClientData instanceData, int direction,
                              Zol_ClientData *handlePtr)
{
    TransformData *data = static_cast<TransformData *>(instanceData);
    return Zol_ChannelHandle(Zol_ChannelBelow(data->self), direction,
                             handlePtr);
}

static int TransformBlockMode(Zol_ClientData instanceData, int mode)
{
    TransformData *data = static_cast<TransformData *>(instanceData);
    if (mode == ZOL_MODE_NONBLOCKING) {
        data->transformFlags |= TRANSFORM_NONBLOCKING;
    } else {
        data->transformFlags &= ~TRANSFORM_NONBLOCKING;
    }
    return 0;
}

/* Buffered transformed input is announced while readers watch. */
static void TransformTimerProc(Zol_ClientData clientData)
{
    TransformData *data = static_cast<TransformData *>(clientData);
    data->timer = 0;
    if ((data->watchMask & ZOL_READABLE) && ResultLength(&data->result) > 0) {
        Zol_SignalChannelReady(data->self, ZOL_READABLE);
    }
}

static void TransformWatch(Zol_ClientData instanceData, int mask)
{
    TransformData *data = static_cast<TransformData *>(instanceData);
    data->watchMask = mask;
    Zol_Channel below = Zol_ChannelBelow(data->self);
    if (below->driver != NULL && below->driver->watchEvents != NULL) {
        below->driver->watchEvents(below->driverData, mask);
    }
    bool buffered = ResultLength(&data->result) > 0;
    if (data->timer != 0 && (!(mask & ZOL_READABLE) || !buffered)) {
        Zol_DeleteTimerHandler(data->timer);
        data->timer = 0;
    }
    if ((mask & ZOL_READABLE) && buffered && data->timer == 0) {
        data->timer =
            Zol_CreateTimerHandler(READY_DELAY_MS, TransformTimerProc, data);
    }
}

static int TransformNotify(Zol_ClientData instanceData, int mask)
{
    TransformData *data = static_cast<TransformData *>(instanceData);
    if (data->timer != 0) {
        Zol_DeleteTimerHandler(data->timer);
        data->timer = 0;
    }
    return mask;
}
