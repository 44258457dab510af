/*
 * chanout.cpp --
 *
 *	Channel output: what callers write is converted from UTF-8 into the
 *	channel's encoding, its newlines translated for the output mode, and
 *	the bytes collected in buffers that the top layer's driver writes out
 *	when they are full, when a line ends (line buffering) or at once (no
 *	buffering).  A non-blocking channel whose stream cannot take more
 *	finishes its output in the background; a write error found there is
 *	kept and reported by the next operation on the channel.
 *
 *	Also here: the access check that every read and write makes first,
 *	and the buffers' allocation and recycling, which input shares.
 */

#include "io/channel.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "core/memory.h"
#include "core/utf.h"

/*
 * ------------------------------------------------------------------------
 * Access checks.
 * ------------------------------------------------------------------------
 */

int ZolCheckChannelAccess(ChannelState *state, int mode)
{
    /* A finalised channel refuses everything, buffered or not. */
    if (state->flagBits & ZOL_CHAN_DEAD) {
        errno = EINVAL;
        return -1;
    }
    if (state->pendingErrno != 0) {
        errno = state->pendingErrno;
        state->pendingErrno = 0;
        return -1;
    }
    if (((state->flagBits & ZOL_CHAN_CLOSED) && !(mode & ZOL_CHAN_RAW_ACCESS)) ||
        (state->flagBits & mode & (ZOL_CHAN_READABLE | ZOL_CHAN_WRITABLE)) == 0) {
        errno = EACCES;
        return -1;
    }
    if (state->activeCopy != NULL && !(mode & ZOL_CHAN_RAW_ACCESS)) {
        errno = EBUSY;
        return -1;
    }
    if (mode & ZOL_CHAN_READABLE) {
        /* End of file seen by the driver lasts only until the next read,
         * so a growing file is read again; the end-of-file character's
         * lasts until a seek. */
        if (!(state->flagBits & ZOL_CHAN_STICKY_EOF) &&
            (state->flagBits & ZOL_CHAN_EOF)) {
            /* Input may follow after all: an incomplete character at the
             * end of what is buffered waits for it again. */
            state->flagBits &= ~ZOL_CHAN_EOF;
            state->decodeFlags &= ~ZOL_ENCODING_END;
        }
        state->flagBits &= ~(ZOL_CHAN_BLOCKED | ZOL_CHAN_NEED_MORE_DATA);
    }
    return 0;
}

int ZolRefuseDeadChannel(Zol_Interp *interp, ChannelState *state)
{
    if (state->flagBits & ZOL_CHAN_DEAD) {
        errno = EINVAL;
        ZolChanAppendResult(interp, "unable to access channel: invalid channel",
                         NULL);
        return 1;
    }
    return 0;
}

/*
 * ------------------------------------------------------------------------
 * Buffers.
 * ------------------------------------------------------------------------
 */

static void ResetIoBuffer(IoBuffer *buf)
{
    buf->fillPos = ZOL_BUFFER_LEAD;
    buf->readPos = ZOL_BUFFER_LEAD;
    buf->next = NULL;
}

IoBuffer *ZolNewIoBuffer(int capacity)
{
    int bytes = ZolCheckedAdd(
        static_cast<int>(offsetof(IoBuffer, bytes)),
        ZolCheckedAdd(capacity, ZOL_BUFFER_LEAD + ZOL_BUFFER_TRAIL));
    IoBuffer *buf = static_cast<IoBuffer *>(Zol_AllocMemory(bytes));
    ResetIoBuffer(buf);
    buf->endPos = capacity + ZOL_BUFFER_LEAD;
    return buf;
}

void ZolRecycleIoBuffer(ChannelState *state, IoBuffer *buf, int mustDiscard)
{
    if (!mustDiscard && IoBufferCapacity(buf) >= state->bufferSize) {
        /* A channel that reads and writes gives its buffers to input
         * first. */
        if (state->flagBits & ZOL_CHAN_READABLE) {
            if (state->inputFirst == NULL) {
                ResetIoBuffer(buf);
                state->inputFirst = state->inputLast = buf;
                return;
            }
            if (state->spareInput == NULL) {
                ResetIoBuffer(buf);
                state->spareInput = buf;
                return;
            }
        }
        if ((state->flagBits & ZOL_CHAN_WRITABLE) && state->fillingOutput == NULL) {
            ResetIoBuffer(buf);
            state->fillingOutput = buf;
            return;
        }
    }
    Zol_FreeMemory(buf);
}

void ZolDiscardOutputQueue(ChannelState *state)
{
    IoBuffer *buf = state->outputFirst;
    state->outputFirst = state->outputLast = NULL;
    while (buf != NULL) {
        IoBuffer *next = buf->next;
        ZolRecycleIoBuffer(state, buf, 0);
        buf = next;
    }
}

/*
 * ------------------------------------------------------------------------
 * Flushing.
 * ------------------------------------------------------------------------
 */

/* Moves the filling buffer to the end of the output queue. */
static void QueueFillingBuffer(ChannelState *state)
{
    IoBuffer *buf = state->fillingOutput;
    state->fillingOutput = NULL;
    buf->next = NULL;
    if (state->outputFirst == NULL) {
        state->outputFirst = buf;
    } else {
        state->outputLast->next = buf;
    }
    state->outputLast = buf;
}

int ZolFlushChannel(Zol_Interp *interp, Channel *chan, int fromBackground)
{
    ChannelState *state = chan->shared;
    if (ZolRefuseDeadChannel(interp, state)) {
        return -1;
    }
    int errorCode = 0;
    int wroteSome = 0;
    for (;;) {
        IoBuffer *fill = state->fillingOutput;
        if (fill != NULL &&
            (fill->fillPos >= fill->endPos ||
             ((state->flagBits & ZOL_CHAN_OUTPUT_READY) &&
              state->outputFirst == NULL))) {
            state->flagBits &= ~ZOL_CHAN_OUTPUT_READY;
            QueueFillingBuffer(state);
        }
        /* A background flush owns the queue. */
        if (!fromBackground && (state->flagBits & ZOL_CHAN_BG_FLUSH)) {
            return 0;
        }
        IoBuffer *buf = state->outputFirst;
        if (buf == NULL) {
            break;
        }
        int errorOut = 0;
        int written = chan->driver->writeOutput(
            chan->driverData, buf->bytes + buf->readPos, IoBufferUnread(buf),
            &errorOut);
        if (written < 0) {
            if (errorOut == EINTR) {
                continue;
            }
            if (errorOut == EWOULDBLOCK || errorOut == EAGAIN) {
                /* The stream takes no more now: the rest is written when
                 * it becomes writable. */
                if (!(state->flagBits & ZOL_CHAN_BG_FLUSH)) {
                    state->flagBits |= ZOL_CHAN_BG_FLUSH;
                    ZolRearmChannelEvents(chan);
                }
                errorCode = 0;
                break;
            }
            if (!fromBackground) {
                errorCode = errorOut;
                errno = errorOut;
                if (interp != NULL) {
                    const char *message = Zol_SetPosixErrorCode(interp);
                    Zol_SetObjResult(interp, Zol_NewStringObj(message, -1));
                }
            } else if (state->pendingErrno == 0) {
                state->pendingErrno = errorOut;
            }
            /* What could not be written is given up. */
            ZolDiscardOutputQueue(state);
            continue;
        }
        wroteSome |= written > 0;
        buf->readPos += written;
        if (buf->readPos >= buf->fillPos) {
            state->outputFirst = buf->next;
            if (state->outputFirst == NULL) {
                state->outputLast = NULL;
            }
            ZolRecycleIoBuffer(state, buf, 0);
        }
    }

    if (state->flagBits & ZOL_CHAN_BG_FLUSH) {
        if (wroteSome) {
            return errorCode;
        }
        if (state->outputFirst == NULL) {
            state->flagBits &= ~ZOL_CHAN_BG_FLUSH;
            if (chan->driver->watchEvents != NULL) {
                chan->driver->watchEvents(chan->driverData, state->watchMask);
            }
        }
    }

    if ((state->flagBits & ZOL_CHAN_CLOSED) && state->interpRefs < 1 &&
        state->outputFirst == NULL &&
        (state->fillingOutput == NULL ||
         IoBufferUnread(state->fillingOutput) == 0)) {
        return ZolCloseChannelNow(interp, chan, errorCode);
    }
    return errorCode;
}

int Zol_FlushOutput(Zol_Channel chan)
{
    ChannelState *state = chan->shared;
    if (ZolCheckChannelAccess(state, ZOL_CHAN_WRITABLE) != 0) {
        return -1;
    }
    if (state->fillingOutput != NULL) {
        state->flagBits |= ZOL_CHAN_OUTPUT_READY;
    }
    return ZolFlushChannel(NULL, state->topLayer, 0) != 0 ? 1 : 0;
}

/* After bytes were added to `buf`: marks the filling buffer ready when the
 * buffering mode asks for it, and flushes a ready one.  Answers 0, or -1
 * when the flush failed. */
static int MaybeFlushOutput(Channel *chan, IoBuffer *buf, int newlineSeen)
{
    ChannelState *state = chan->shared;
    if (!(state->flagBits & ZOL_CHAN_OUTPUT_READY)) {
        if (buf->fillPos >= buf->endPos ||
            ((state->flagBits & ZOL_CHAN_LINE_BUFFERED) && newlineSeen) ||
            (state->flagBits & ZOL_CHAN_UNBUFFERED)) {
            state->flagBits |= ZOL_CHAN_OUTPUT_READY;
        }
    }
    if (state->flagBits & ZOL_CHAN_OUTPUT_READY) {
        if (ZolFlushChannel(NULL, chan, 0) != 0) {
            return -1;
        }
    }
    return 0;
}

/* The filling buffer, made when there is none.  A full one (left by a
 * flush that could not queue it) goes to the queue first. */
static IoBuffer *FillingBuffer(ChannelState *state)
{
    if (state->fillingOutput != NULL &&
        state->fillingOutput->fillPos >= state->fillingOutput->endPos) {
        QueueFillingBuffer(state);
    }
    if (state->fillingOutput == NULL) {
        state->fillingOutput = ZolNewIoBuffer(state->bufferSize);
    }
    return state->fillingOutput;
}

/*
 * ------------------------------------------------------------------------
 * Translation and queueing.
 * ------------------------------------------------------------------------
 */

/*
 * Copies source bytes into `dst`, translating each "\n" for the output
 * mode, until the source or the room is used.  In crlf mode a "\n" whose
 * "\r" takes the last byte of room writes its "\n" one byte past the room:
 * the count produced is then one more than the room, and the caller
 * carries that "\n" to the start of the next buffer.
 */
static void TranslateOutputEols(int mode, char *dst, const char *src,
                                int srcLen, int room, int *takenPtr,
                                int *producedPtr, int *newlinePtr)
{
    int taken = 0;
    int produced = 0;
    int newline = 0;
    switch (mode) {
    case ZOL_EOL_LF: {
        int count = srcLen < room ? srcLen : room;
        std::memcpy(dst, src, static_cast<size_t>(count));
        newline = std::memchr(src, '\n', static_cast<size_t>(count)) != NULL;
        taken = produced = count;
        break;
    }
    case ZOL_EOL_CR:
    case ZOL_EOL_CRLF:
        /* The text up to each "\n" is copied at once.  A "\n" taken while
         * there is room for one byte may write its pair's second byte past
         * the room; the callers keep the slack for it. */
        while (taken < srcLen && produced < room) {
            int span = srcLen - taken;
            if (room - produced < span) {
                span = room - produced;
            }
            const char *found = static_cast<const char *>(
                std::memchr(src + taken, '\n', static_cast<size_t>(span)));
            int plain = found != NULL ? static_cast<int>(found - (src + taken))
                                      : span;
            std::memcpy(dst + produced, src + taken, static_cast<size_t>(plain));
            taken += plain;
            produced += plain;
            if (found != NULL) {
                taken++;
                newline = 1;
                dst[produced++] = '\r';
                if (mode == ZOL_EOL_CRLF) {
                    dst[produced++] = '\n';
                }
            }
        }
        break;
    case ZOL_EOL_AUTO:
        ZolPanic("Zol_Write: AUTO output translation mode not supported");
    default:
        ZolPanic("Zol_Write: unknown output translation mode");
    }
    *takenPtr = taken;
    *producedPtr = produced;
    *newlinePtr = newline;
}

/*
 * Queues bytes (no encoding) on the top layer, translating newlines.
 * Answers the bytes produced, or -1 when a flush failed; *takenPtr gets
 * the source bytes taken.
 */
static int QueueTranslatedBytes(Channel *chan, const char *bytes, int length,
                                int *takenPtr)
{
    ChannelState *state = chan->shared;
    int taken = 0;
    int produced = 0;
    int carry = 0;
    *takenPtr = 0;
    while (taken < length || carry) {
        IoBuffer *buf = FillingBuffer(state);
        char *dst = buf->bytes + buf->fillPos;
        int room = IoBufferRoom(buf);
        int made = 0;
        int newline = 0;
        if (carry) {
            /* The "\n" of a pair whose "\r" ended the previous buffer. */
            dst[made++] = '\n';
            carry = 0;
            newline = 1;
        }
        int t, p, nl;
        TranslateOutputEols(state->writeLineEnding, dst + made, bytes + taken,
                            length - taken, room - made, &t, &p, &nl);
        if (p > room - made) {
            carry = 1;
            p--;
        }
        taken += t;
        made += p;
        newline |= nl;
        buf->fillPos += made;
        produced += made;
        *takenPtr = taken;
        if (MaybeFlushOutput(chan, buf, newline) != 0) {
            return -1;
        }
    }
    return produced;
}

/*
 * Queues UTF-8 text on the top layer through the channel's encoding.  The
 * text is staged, at most a buffer's worth at a time, through newline
 * translation into the scratch buffer, then converted into output buffers;
 * the conversion may run into a buffer's trailing area, and what lies
 * past the buffer's end moves to the start of the next one.  Answers the
 * encoded bytes queued, or -1 when a flush failed.
 */
static int QueueEncodedChars(Channel *chan, const char *text, int length)
{
    ChannelState *state = chan->shared;
    if (state->encodeScratch == NULL) {
        state->encodeScratch =
            static_cast<char *>(Zol_AllocMemory(state->bufferSize + 2));
    }
    char *stage = state->encodeScratch;
    int stageRoom = state->bufferSize;
    int flags = state->encodeFlags;
    int queued = 0;
    int carry = 0;
    char overflow[ZOL_BUFFER_TRAIL + 4];
    int overflowLength = 0;

    while (length > 0 || carry) {
        int stageLength = 0;
        int newline = 0;
        if (carry) {
            stage[stageLength++] = '\n';
            carry = 0;
            newline = 1;
        }
        int t, p, nl;
        TranslateOutputEols(state->writeLineEnding, stage + stageLength, text,
                            length, stageRoom - stageLength, &t, &p, &nl);
        if (p > stageRoom - stageLength) {
            carry = 1;
            p--;
        }
        text += t;
        length -= t;
        stageLength += p;
        newline |= nl;
        int stageFlags = flags;
        if (length == 0 && !carry) {
            stageFlags |= ZOL_ENCODING_END;
        }

        int pos = 0;
        while (pos < stageLength) {
            IoBuffer *buf = FillingBuffer(state);
            if (overflowLength > 0) {
                std::memcpy(buf->bytes + buf->fillPos, overflow,
                            static_cast<size_t>(overflowLength));
                buf->fillPos += overflowLength;
                queued += overflowLength;
                overflowLength = 0;
            }
            int dstLength = buf->endPos - buf->fillPos + ZOL_BUFFER_TRAIL;
            int read = 0, wrote = 0;
            int result = Zol_ConvertToEncodingBuf(
                NULL, state->textEncoding, stage + pos, stageLength - pos,
                stageFlags, &state->encodeState, buf->bytes + buf->fillPos,
                dstLength, &read, &wrote, NULL);
            stageFlags &= ~ZOL_ENCODING_START;
            flags &= ~ZOL_ENCODING_START;
            pos += read;
            buf->fillPos += wrote;
            queued += wrote;
            if (buf->fillPos > buf->endPos) {
                overflowLength = buf->fillPos - buf->endPos;
                std::memcpy(overflow, buf->bytes + buf->endPos,
                            static_cast<size_t>(overflowLength));
                buf->fillPos = buf->endPos;
                queued -= overflowLength;
            }
            if (read == 0 && wrote == 0) {
                if (result == ZOL_CONVERT_MULTIBYTE &&
                    !(stageFlags & ZOL_ENCODING_END)) {
                    /* An incomplete character ends the stage: it goes back
                     * to the text and begins the next stage. */
                    int back = stageLength - pos;
                    text -= back;
                    length += back;
                    break;
                }
                if (buf->fillPos < buf->endPos) {
                    /* The encoding takes nothing more of this stage. */
                    break;
                }
            }
            if (MaybeFlushOutput(chan, buf, newline) != 0) {
                return -1;
            }
        }
    }
    if (overflowLength > 0) {
        IoBuffer *buf = FillingBuffer(state);
        std::memcpy(buf->bytes + buf->fillPos, overflow,
                    static_cast<size_t>(overflowLength));
        buf->fillPos += overflowLength;
        queued += overflowLength;
        if (MaybeFlushOutput(chan, buf, 0) != 0) {
            return -1;
        }
    }
    return queued;
}

/*
 * ------------------------------------------------------------------------
 * Writing.
 * ------------------------------------------------------------------------
 */

int Zol_Write(Zol_Channel chan, const char *bytes, int length)
{
    ChannelState *state = chan->shared;
    if (ZolCheckChannelAccess(state, ZOL_CHAN_WRITABLE) != 0) {
        return -1;
    }
    if (length < 0) {
        length = static_cast<int>(std::strlen(bytes));
    }
    int taken;
    if (QueueTranslatedBytes(state->topLayer, bytes, length, &taken) < 0) {
        return -1;
    }
    return taken;
}

int Zol_WriteRaw(Zol_Channel chan, const char *bytes, int length)
{
    ChannelState *state = chan->shared;
    if (ZolCheckChannelAccess(state, ZOL_CHAN_WRITABLE | ZOL_CHAN_RAW_ACCESS) != 0) {
        return -1;
    }
    if (length < 0) {
        length = static_cast<int>(std::strlen(bytes));
    }
    int errorOut = 0;
    int written = chan->driver->writeOutput(chan->driverData, bytes, length,
                                            &errorOut);
    if (written < 0) {
        errno = errorOut;
    }
    return written;
}

/* Text for a binary channel: the low byte of each character. */
static int QueueLowBytes(Channel *chan, const char *text, int length)
{
    char small[256] = {};
    char *bytes = length <= static_cast<int>(sizeof(small))
                      ? small
                      : static_cast<char *>(Zol_AllocMemory(length));
    int count = 0;
    for (int i = 0; i < length;) {
        Zol_UniChar ch;
        i += ZolDecodeUtf8CharBounded(text + i, length - i, &ch);
        bytes[count++] = static_cast<char>(ch & 0xFF);
    }
    int taken;
    int result = QueueTranslatedBytes(chan, bytes, count, &taken);
    if (bytes != small) {
        Zol_FreeMemory(bytes);
    }
    return result;
}

int Zol_WriteUtf(Zol_Channel chan, const char *text, int length)
{
    ChannelState *state = chan->shared;
    if (ZolCheckChannelAccess(state, ZOL_CHAN_WRITABLE) != 0) {
        return -1;
    }
    if (length < 0) {
        length = static_cast<int>(std::strlen(text));
    }
    if (state->textEncoding == NULL) {
        return QueueLowBytes(state->topLayer, text, length);
    }
    return QueueEncodedChars(state->topLayer, text, length);
}

int Zol_WriteFromObj(Zol_Channel chan, Zol_Obj *value)
{
    ChannelState *state = chan->shared;
    if (ZolCheckChannelAccess(state, ZOL_CHAN_WRITABLE) != 0) {
        return -1;
    }
    int length;
    if (state->textEncoding == NULL) {
        const char *bytes = reinterpret_cast<const char *>(
            Zol_GetByteArrayFromObj(value, &length));
        int taken;
        return QueueTranslatedBytes(state->topLayer, bytes, length, &taken);
    }
    const char *text = Zol_GetStringFromObj(value, &length);
    return QueueEncodedChars(state->topLayer, text, length);
}
