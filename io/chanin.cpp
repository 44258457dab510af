/*
 * chanin.cpp --
 *
 *	Channel input: buffers are filled from the top layer's driver and
 *	their contents handed to callers as whole lines, as a number of
 *	characters or everything up to the end of file, or as bytes with or
 *	without line-ending translation.  The input line-ending mode (auto,
 *	lf, cr, crlf) is applied across buffer boundaries, text is converted
 *	from the channel's encoding with characters split between buffers, the
 *	end-of-file character stops every read until a seek, and the channel's
 *	end-of-file and blocked states are kept.
 *
 *	Raw bytes are taken from a buffer only for the characters a caller
 *	receives: when a conversion produced more than the call hands out, the
 *	run is decoded again from the saved conversion state with room for
 *	exactly what was handed out, and the raw bytes of that are taken.
 */

#include "io/channel.h"

#include <cerrno>
#include <cstring>

#include "core/encoding.h"
#include "core/memory.h"
#include "core/utf.h"

/*
 * ------------------------------------------------------------------------
 * The binary line decoder.
 * ------------------------------------------------------------------------
 */

/* Bytes to the characters of the same value, as "iso8859-1" decodes them:
 * lines of a binary channel are read with it.  It is built in, so that a
 * binary channel's lines never depend on an encoding file. */
static int Latin1ToUtfProc(Zol_ClientData, const char *src, int srcLen, int,
                           Zol_EncodingState *, char *dst, int dstLen,
                           int *srcReadPtr, int *dstWrotePtr, int *dstCharsPtr)
{
    int result = 0;
    int read = 0;
    int wrote = 0;
    while (read < srcLen) {
        if (dstLen - wrote < ZOL_UTF_MAX) {
            result = ZOL_CONVERT_NOSPACE;
            break;
        }
        unsigned char byte = static_cast<unsigned char>(src[read++]);
        wrote += Zol_EncodeUtf8Char(byte, dst + wrote);
    }
    *srcReadPtr = read;
    *dstWrotePtr = wrote;
    *dstCharsPtr = read;
    return result;
}

static Zol_Encoding latin1Decoder = {
    const_cast<char *>("iso8859-1"),
    Latin1ToUtfProc,
    NULL,
    NULL,
    1,
    NULL,
    NULL,
    1,
    NULL,
    0,
};

/*
 * ------------------------------------------------------------------------
 * Buffers.
 * ------------------------------------------------------------------------
 */

/* Takes the first buffer off the input queue and recycles it. */
static void DropFirstInput(ChannelState *state)
{
    IoBuffer *buf = state->inputFirst;
    state->inputFirst = buf->next;
    if (state->inputFirst == NULL) {
        state->inputLast = NULL;
    }
    ZolRecycleIoBuffer(state, buf, 0);
}

/* Recycles the used-up buffers at the head of the queue that have a
 * buffer after them, so that the first one holds unread bytes when any
 * buffer does. */
static void SkipUsedInput(ChannelState *state)
{
    while (state->inputFirst != NULL && IoBufferUnread(state->inputFirst) == 0 &&
           state->inputFirst->next != NULL) {
        DropFirstInput(state);
    }
}

void ZolDiscardInputQueue(ChannelState *state, int alsoSpare)
{
    IoBuffer *buf = state->inputFirst;
    state->inputFirst = state->inputLast = NULL;
    while (buf != NULL) {
        IoBuffer *next = buf->next;
        ZolRecycleIoBuffer(state, buf, alsoSpare);
        buf = next;
    }
    if (alsoSpare && state->spareInput != NULL) {
        Zol_FreeMemory(state->spareInput);
        state->spareInput = NULL;
    }
}

int ZolFillInputBuffer(Channel *chan)
{
    ChannelState *state = chan->shared;
    if (state->flagBits & ZOL_CHAN_DEAD) {
        errno = EINVAL;
        return EINVAL;
    }
    if (chan->pushedFirst != NULL) {
        /* Input that the stack held when a layer was pushed above this
         * one is this layer's to give first. */
        for (IoBuffer *buf = state->inputFirst; buf != NULL;) {
            IoBuffer *next = buf->next;
            Zol_FreeMemory(buf);
            buf = next;
        }
        state->inputFirst = chan->pushedFirst;
        state->inputLast = chan->pushedLast;
        chan->pushedFirst = chan->pushedLast = NULL;
        return 0;
    }
    IoBuffer *buf = state->inputLast;
    if (buf == NULL || IoBufferRoom(buf) <= 0) {
        buf = state->spareInput;
        state->spareInput = NULL;
        if (buf != NULL && IoBufferCapacity(buf) < state->bufferSize) {
            Zol_FreeMemory(buf);
            buf = NULL;
        }
        if (buf == NULL) {
            buf = ZolNewIoBuffer(state->bufferSize);
        }
        buf->next = NULL;
        if (state->inputLast == NULL) {
            state->inputFirst = buf;
        } else {
            state->inputLast->next = buf;
        }
        state->inputLast = buf;
    }
    if (state->flagBits & ZOL_CHAN_EOF) {
        return 0;
    }
    int toRead = IoBufferRoom(buf);
    int errorOut = 0;
    int count;
    if ((state->flagBits & ZOL_CHAN_TIMER_NOTIFY) &&
        (state->flagBits & ZOL_CHAN_NONBLOCKING)) {
        count = -1;
        errorOut = EWOULDBLOCK;
    } else {
        count = chan->driver->readInput(chan->driverData,
                                        buf->bytes + buf->fillPos, toRead,
                                        &errorOut);
    }
    if (count > 0) {
        buf->fillPos += count;
        if (count < toRead) {
            state->flagBits |= ZOL_CHAN_BLOCKED;
        }
        return 0;
    }
    if (count == 0) {
        state->flagBits |= ZOL_CHAN_EOF;
        state->decodeFlags |= ZOL_ENCODING_END;
        return 0;
    }
    if (errorOut == EWOULDBLOCK || errorOut == EAGAIN) {
        state->flagBits |= ZOL_CHAN_BLOCKED;
        errorOut = EAGAIN;
    }
    errno = errorOut;
    return errorOut;
}

/*
 * ------------------------------------------------------------------------
 * Line-ending translation.
 * ------------------------------------------------------------------------
 */

/* The end-of-file character was met: it stays in the input, and every
 * read answers nothing until a seek. */
static void MarkStickyEof(ChannelState *state)
{
    state->flagBits &= ~(ZOL_CHAN_PENDING_CR | ZOL_CHAN_PENDING_LF);
    state->flagBits |= ZOL_CHAN_EOF | ZOL_CHAN_STICKY_EOF;
    state->decodeFlags |= ZOL_ENCODING_END;
}

/*
 * Translates a run of input for the input line-ending mode, from `src`
 * into `dst` (which may be `src`).  The run ends before the end-of-file
 * character, which is not taken, and, when `maxChars` is not negative,
 * once that many characters were produced.  `utf` says whether the run is
 * UTF-8 text (characters are counted as such) or bytes.
 *
 * In crlf mode a "\r" that is the last byte of the run is taken but not
 * written, and `pendingLf` remembers it; in auto mode it becomes "\n" and
 * `pendingCr` drops a "\n" that starts the next run.  A "\r\n" pair is
 * taken whole, so a character limit never splits it.
 *
 * Answers 1 when the end-of-file character was reached, else 0.
 */
static int TranslateInputEols(ChannelState *state, char *dst, const char *src,
                              int srcLen, int maxChars, int utf,
                              int *takenPtr, int *producedPtr, int *charsPtr)
{
    int mode = state->readLineEnding;
    int eofByte = state->readEofByte;
    int s = 0;
    int d = 0;
    int chars = 0;
    int atEofChar = 0;

    if (mode == ZOL_EOL_AUTO && (state->flagBits & ZOL_CHAN_PENDING_CR)) {
        state->flagBits &= ~ZOL_CHAN_PENDING_CR;
        if (srcLen > 0 && src[0] == '\n') {
            s = 1;
        }
    }
    while (s < srcLen) {
        if (maxChars >= 0 && chars >= maxChars) {
            break;
        }
        /* A run of plain bytes (one character each) is moved at once:
         * a copy per byte made reading in bulk slow. */
        int limit = srcLen - s;
        if (maxChars >= 0 && maxChars - chars < limit) {
            limit = maxChars - chars;
        }
        int run = 0;
        if (!utf && eofByte == 0) {
            const void *cr = std::memchr(src + s, '\r', static_cast<size_t>(limit));
            run = cr != NULL ? static_cast<int>(static_cast<const char *>(cr) -
                                                (src + s))
                             : limit;
        }
        while (run < limit) {
            unsigned char b = static_cast<unsigned char>(src[s + run]);
            if (b == '\r' || (eofByte != 0 && b == eofByte) ||
                (utf && b >= 0x80)) {
                break;
            }
            run++;
        }
        if (run > 0) {
            if (dst + d != src + s) {
                std::memmove(dst + d, src + s, static_cast<size_t>(run));
            }
            d += run;
            s += run;
            chars += run;
            continue;
        }
        unsigned char c = static_cast<unsigned char>(src[s]);
        if (eofByte != 0 && c == eofByte) {
            atEofChar = 1;
            break;
        }
        if (c == '\r') {
            switch (mode) {
            case ZOL_EOL_CR:
                dst[d++] = '\n';
                s++;
                break;
            case ZOL_EOL_CRLF:
                if (s + 1 == srcLen) {
                    /* Whether a "\n" follows is for the next run to say. */
                    state->flagBits |= ZOL_CHAN_PENDING_LF;
                    s++;
                    chars--;
                } else if (src[s + 1] == '\n') {
                    dst[d++] = '\n';
                    s += 2;
                } else {
                    dst[d++] = '\r';
                    s++;
                }
                break;
            case ZOL_EOL_AUTO:
                dst[d++] = '\n';
                s++;
                if (s == srcLen) {
                    state->flagBits |= ZOL_CHAN_PENDING_CR;
                } else if (src[s] == '\n') {
                    s++;
                }
                break;
            default:
                dst[d++] = '\r';
                s++;
                break;
            }
            chars++;
            continue;
        }
        int length = 1;
        if (utf && c >= 0x80) {
            Zol_UniChar ch;
            length = ZolDecodeUtf8CharBounded(src + s, srcLen - s, &ch);
        }
        if (dst + d != src + s) {
            std::memmove(dst + d, src + s, static_cast<size_t>(length));
        }
        d += length;
        s += length;
        chars++;
    }
    if (atEofChar) {
        MarkStickyEof(state);
    }
    *takenPtr = s;
    *producedPtr = d;
    *charsPtr = chars;
    return atEofChar;
}

/*
 * ------------------------------------------------------------------------
 * Decoding helpers.
 * ------------------------------------------------------------------------
 */

/* The encoding a channel's input is decoded with. */
static Zol_Encoding *InputEncoding(ChannelState *state)
{
    return state->textEncoding != NULL ? state->textEncoding : &latin1Decoder;
}

/*
 * Decodes raw input from the state's decode state until exactly `wanted`
 * bytes of UTF-8 were produced (a length that an earlier conversion of the
 * same input from the same state produced at a character boundary), into
 * `scratch` of at least wanted + ZOL_UTF_MAX + 1 bytes.  Answers the raw
 * bytes that produced them.
 */
static int DecodeExactly(ChannelState *state, Zol_Encoding *encoding,
                         const char *raw, int rawLength, int wanted,
                         char *scratch)
{
    int rawTaken = 0;
    int made = 0;
    while (made < wanted && rawTaken < rawLength) {
        int read = 0, wrote = 0;
        /* Writers stop when fewer than ZOL_UTF_MAX bytes of room remain:
         * room for what is wanted plus two bytes ends them there. */
        (void)Zol_ConvertFromEncodingBuf(
            NULL, encoding, raw + rawTaken, rawLength - rawTaken,
            state->decodeFlags, &state->decodeState, scratch,
            wanted - made + ZOL_UTF_MAX, &read, &wrote, NULL);
        state->decodeFlags &= ~ZOL_ENCODING_START;
        if (read == 0 && wrote == 0) {
            break;
        }
        rawTaken += read;
        made += wrote;
    }
    return rawTaken;
}

/* A scratch area that grows as needed within one read. */
struct Scratch {
    char *bytes;
    int size;
};

static char *ScratchRoom(Scratch *scratch, int size)
{
    if (scratch->size < size) {
        Zol_FreeMemory(scratch->bytes);
        scratch->bytes = static_cast<char *>(Zol_AllocMemory(size));
        scratch->size = size;
    }
    return scratch->bytes;
}

/* Room for `needed` bytes of text in the value, growing its text by
 * doubling; the value's length is the room while a read builds it. */
static char *TextRoom(Zol_Obj *value, int needed)
{
    if (value->length < needed) {
        int used = value->length;
        int grown = used < needed - used ? needed : ZolCheckedMul(used, 2);
        Zol_SetObjLength(value, ZolCheckedAdd(grown, 4));
    }
    return value->bytes;
}

static unsigned char *ByteRoom(Zol_Obj *value, int needed, int *roomPtr)
{
    int length;
    unsigned char *bytes = Zol_GetByteArrayFromObj(value, &length);
    if (length < needed) {
        int grown = length < needed - length ? needed : ZolCheckedMul(length, 2);
        bytes = Zol_SetByteArrayLength(value, ZolCheckedAdd(grown, 4));
        Zol_GetByteArrayFromObj(value, &length);
    }
    *roomPtr = length;
    return bytes;
}

/*
 * ------------------------------------------------------------------------
 * Taking buffered input.
 * ------------------------------------------------------------------------
 */

/*
 * Binary channels: takes translated bytes from the first buffer (which
 * holds unread bytes) into the byte array at *offsetPtr.  `wanted` is -1
 * for all.  Answers the bytes produced, 0 when input was taken without
 * producing any, or -1 when nothing could be taken (the end-of-file
 * character comes first).
 */
static int TakeBufferedBytes(ChannelState *state, Zol_Obj *value, int wanted,
                             int *offsetPtr)
{
    IoBuffer *buf = state->inputFirst;
    int avail = IoBufferUnread(buf);
    char *raw = buf->bytes + buf->readPos;
    int offset = *offsetPtr;
    int room;

    if (state->flagBits & ZOL_CHAN_PENDING_LF) {
        /* A "\r" that ended the previous run. */
        state->flagBits &= ~ZOL_CHAN_PENDING_LF;
        unsigned char *bytes = ByteRoom(value, offset + 1, &room);
        if (raw[0] == '\n') {
            bytes[offset] = '\n';
            buf->readPos++;
        } else {
            bytes[offset] = '\r';
        }
        *offsetPtr = offset + 1;
        return 1;
    }
    int most = wanted < 0 || wanted > avail ? avail : wanted;
    unsigned char *bytes = ByteRoom(value, offset + most, &room);
    int taken, produced, chars;
    int atEofChar = TranslateInputEols(state, reinterpret_cast<char *>(bytes) + offset,
                                       raw, avail, wanted, 0, &taken,
                                       &produced, &chars);
    buf->readPos += taken;
    *offsetPtr = offset + produced;
    if (produced == 0 && (atEofChar || taken == 0)) {
        return -1;
    }
    return produced;
}

/*
 * Channels with an encoding: takes characters from the first buffer
 * (which holds unread bytes) into the value's text at *offsetPtr.  A
 * character split at the buffer's end moves into the next buffer's lead
 * area when there is a next buffer.  Answers the characters produced, 0
 * when input was taken without producing any, or -1 when nothing could
 * be taken (the end-of-file character comes first, or an incomplete
 * character waits for more input).
 */
static int TakeBufferedChars(ChannelState *state, Zol_Obj *value, int wanted,
                             int *offsetPtr, Scratch *scratch)
{
    Zol_Encoding *encoding = state->textEncoding;
    for (;;) {
        IoBuffer *buf = state->inputFirst;
        int avail = IoBufferUnread(buf);
        char *raw = buf->bytes + buf->readPos;
        int offset = *offsetPtr;

        if (state->flagBits & ZOL_CHAN_PENDING_LF) {
            /* A "\r" that ended the previous run: a "\n" after it makes
             * the pair one "\n", anything else leaves it a "\r". */
            state->flagBits &= ~ZOL_CHAN_PENDING_LF;
            char one[ZOL_UTF_MAX + 2];
            Zol_EncodingState saved = state->decodeState;
            int read = 0, wrote = 0;
            (void)Zol_ConvertFromEncodingBuf(NULL, encoding, raw, avail,
                                             state->decodeFlags,
                                             &state->decodeState, one,
                                             ZOL_UTF_MAX + 1, &read, &wrote,
                                             NULL);
            char *text = TextRoom(value, offset + 1);
            if (wrote == 1 && one[0] == '\n') {
                text[offset] = '\n';
                buf->readPos += read;
            } else {
                text[offset] = '\r';
                state->decodeState = saved;
            }
            state->decodeFlags &= ~ZOL_ENCODING_START;
            *offsetPtr = offset + 1;
            return 1;
        }

        /* Every character takes at most ZOL_UTF_MAX bytes, so this room
         * gives at least the characters wanted when the input holds
         * them. */
        int most = wanted < 0 || wanted > avail ? avail : wanted;
        int decodeRoom = ZolCheckedAdd(ZolCheckedMul(most, ZOL_UTF_MAX), ZOL_UTF_MAX + 1);
        char *decoded = ScratchRoom(scratch, decodeRoom + ZOL_UTF_MAX + 1);
        Zol_EncodingState savedState = state->decodeState;
        int savedFlags = state->decodeFlags;
        int read = 0, wrote = 0;
        (void)Zol_ConvertFromEncodingBuf(NULL, encoding, raw, avail,
                                         state->decodeFlags,
                                         &state->decodeState, decoded,
                                         decodeRoom, &read, &wrote, NULL);
        if (read == 0 && wrote == 0) {
            IoBuffer *next = buf->next;
            if (next != NULL && avail <= next->readPos) {
                /* A character split between buffers: its first bytes join
                 * the rest in the next buffer's lead area. */
                next->readPos -= avail;
                std::memcpy(next->bytes + next->readPos, raw,
                            static_cast<size_t>(avail));
                buf->readPos = buf->fillPos;
                DropFirstInput(state);
                continue;
            }
            if (avail > 0) {
                state->flagBits |= ZOL_CHAN_NEED_MORE_DATA;
            }
            return -1;
        }
        state->decodeFlags &= ~ZOL_ENCODING_START;

        char *text = TextRoom(value, offset + wrote);
        int taken, produced, chars;
        int atEofChar = TranslateInputEols(state, text + offset, decoded, wrote,
                                           wanted, 1, &taken, &produced,
                                           &chars);
        int rawTaken = read;
        if (taken < wrote) {
            /* Only the raw bytes of what is handed out are taken. */
            state->decodeState = savedState;
            state->decodeFlags = savedFlags;
            rawTaken = taken == 0 ? 0
                                  : DecodeExactly(state, encoding, raw, avail,
                                                  taken, decoded);
            state->decodeFlags &= ~ZOL_ENCODING_START;
        }
        buf->readPos += rawTaken;
        *offsetPtr = offset + produced;
        if (produced == 0 && (atEofChar || rawTaken == 0)) {
            return -1;
        }
        return chars;
    }
}

/*
 * ------------------------------------------------------------------------
 * Reading characters.
 * ------------------------------------------------------------------------
 */

int Zol_ReadIntoObj(Zol_Channel chan, Zol_Obj *value, int wanted, int append)
{
    ChannelState *state = chan->shared;
    Channel *top = state->topLayer;
    if (ZolCheckChannelAccess(state, ZOL_CHAN_READABLE) != 0) {
        /* A refused read did not stop for lack of data: it must not look
         * like one that did (which callers take for no error). */
        state->flagBits &= ~ZOL_CHAN_BLOCKED;
        ZolRearmChannelEvents(top);
        return -1;
    }
    int binary = state->textEncoding == NULL;
    int offset;
    if (binary) {
        if (!append) {
            Zol_SetByteArrayLength(value, 0);
        }
        Zol_GetByteArrayFromObj(value, &offset);
    } else {
        if (!append) {
            Zol_SetObjLength(value, 0);
        }
        Zol_GetStringFromObj(value, &offset);
    }

    Scratch scratch = {NULL, 0};
    int copied = 0;
    int toRead = wanted;
    while (toRead != 0) {
        SkipUsedInput(state);
        int got = -1;
        if (state->inputFirst != NULL && IoBufferUnread(state->inputFirst) > 0) {
            got = binary
                      ? TakeBufferedBytes(state, value, toRead, &offset)
                      : TakeBufferedChars(state, value, toRead, &offset,
                                          &scratch);
            if (got >= 0) {
                copied += got;
                if (toRead > 0) {
                    toRead -= got;
                }
                continue;
            }
        }
        if (state->flagBits & ZOL_CHAN_EOF) {
            if (state->flagBits & ZOL_CHAN_PENDING_LF) {
                /* A "\r" that ended the input is input too. */
                state->flagBits &= ~ZOL_CHAN_PENDING_LF;
                if (binary) {
                    int room;
                    unsigned char *bytes = ByteRoom(value, offset + 1, &room);
                    bytes[offset++] = '\r';
                } else {
                    char *text = TextRoom(value, offset + 1);
                    text[offset++] = '\r';
                }
                copied++;
            }
            break;
        }
        if (state->flagBits & ZOL_CHAN_BLOCKED) {
            if (state->flagBits & ZOL_CHAN_NONBLOCKING) {
                break;
            }
            state->flagBits &= ~ZOL_CHAN_BLOCKED;
        }
        int error = ZolFillInputBuffer(top);
        if (error != 0) {
            if (error == EAGAIN) {
                break;
            }
            copied = -1;
            break;
        }
    }
    Zol_FreeMemory(scratch.bytes);

    state->flagBits &= ~ZOL_CHAN_BLOCKED;
    if (binary) {
        Zol_SetByteArrayLength(value, offset);
    } else {
        Zol_SetObjLength(value, offset);
    }
    ZolRearmChannelEvents(top);
    return copied;
}

/*
 * ------------------------------------------------------------------------
 * Reading lines.
 * ------------------------------------------------------------------------
 */

/* A line read in progress.  The value's length is the room of its text
 * while the line is built; `end` is the end of the text so far. */
struct LineRead {
    Channel *top;
    ChannelState *state;
    Zol_Encoding *encoding;
    Zol_Obj *value;
    int end;
    /* The last conversion: the buffer it read, the raw bytes it took (its
     * readPos is already past them), where its text starts, whether it
     * lost a leading "\n" (auto mode), and the conversion state before
     * it. */
    IoBuffer *buf;
    int runRaw;
    int runStart;
    int runDropped;
    Zol_EncodingState stateBefore;
    int flagsBefore;
};

/* Reads more raw input into the queue; 0 or -1. */
static int ReadMoreInput(LineRead *line)
{
    ChannelState *state = line->state;
    if (state->flagBits & ZOL_CHAN_BLOCKED) {
        if (state->flagBits & ZOL_CHAN_NONBLOCKING) {
            errno = EAGAIN;
            return -1;
        }
        state->flagBits &= ~ZOL_CHAN_BLOCKED;
    }
    return ZolFillInputBuffer(line->top) != 0 ? -1 : 0;
}

/*
 * Decodes more raw input onto the end of the line's text.  Answers the
 * bytes of text appended, 0 at the end of the input, or -1 when input
 * could not be had (would block, or an error).
 */
static int DecodeMoreInput(LineRead *line)
{
    ChannelState *state = line->state;
    for (;;) {
        IoBuffer *buf = line->buf != NULL ? line->buf : state->inputFirst;
        while (buf != NULL && IoBufferUnread(buf) == 0 && buf->next != NULL) {
            buf = buf->next;
        }
        if (buf == NULL || IoBufferUnread(buf) == 0) {
            if (state->flagBits & ZOL_CHAN_EOF) {
                return 0;
            }
            if (ReadMoreInput(line) != 0) {
                return -1;
            }
            continue;
        }
        line->buf = buf;
        int avail = IoBufferUnread(buf);
        int need = (avail < 30 ? avail : 30) * ZOL_UTF_MAX + 1;
        if (line->value->length - line->end < need) {
            TextRoom(line->value, ZolCheckedAdd(line->end, need));
        }
        char *text = line->value->bytes;
        Zol_EncodingState before = state->decodeState;
        int flagsBefore = state->decodeFlags;
        int read = 0, wrote = 0;
        int result = Zol_ConvertFromEncodingBuf(
            NULL, line->encoding, buf->bytes + buf->readPos, avail,
            state->decodeFlags, &state->decodeState, text + line->end,
            line->value->length - line->end + 1, &read, &wrote, NULL);
        if (read == 0 && wrote == 0) {
            if (result == ZOL_CONVERT_NOSPACE) {
                /* No room for a character: make more. */
                TextRoom(line->value, ZolCheckedAdd(line->value->length, need));
                continue;
            }
            /* A character split at the end of the buffer. */
            if (buf->fillPos >= buf->endPos) {
                IoBuffer *next = buf->next;
                if (next == NULL) {
                    next = ZolNewIoBuffer(state->bufferSize);
                    buf->next = next;
                    state->inputLast = next;
                }
                if (avail <= next->readPos) {
                    next->readPos -= avail;
                    std::memcpy(next->bytes + next->readPos,
                                buf->bytes + buf->readPos,
                                static_cast<size_t>(avail));
                    buf->readPos = buf->fillPos;
                    line->buf = next;
                    continue;
                }
            }
            if (state->flagBits & ZOL_CHAN_EOF) {
                /* Bytes the encoding cannot finish at the end of the
                 * input are dropped. */
                buf->readPos = buf->fillPos;
                continue;
            }
            if (ReadMoreInput(line) != 0) {
                return -1;
            }
            continue;
        }
        state->decodeFlags &= ~ZOL_ENCODING_START;
        buf->readPos += read;
        line->runRaw = read;
        line->runStart = line->end;
        line->runDropped = 0;
        line->stateBefore = before;
        line->flagsBefore = flagsBefore;
        line->end += wrote;
        if (wrote > 0) {
            return wrote;
        }
    }
}

/*
 * Tries to see what follows a "\r" that ended the decoded text (auto
 * mode), without waiting for input that may never come: after a short
 * read nothing more is read, and a blocking stack is switched to
 * non-blocking for the one read.  Answers what DecodeMoreInput answers.
 */
static int PeekForNewline(LineRead *line)
{
    ChannelState *state = line->state;
    IoBuffer *buf = line->buf;
    if (buf != NULL && buf == state->inputLast && IoBufferUnread(buf) == 0) {
        if (buf->fillPos < buf->endPos) {
            return 0;
        }
        if (!(state->flagBits & ZOL_CHAN_NONBLOCKING)) {
            if (Zol_ChannelTypeSetBlocking(line->top->driver) == NULL) {
                return 0;
            }
            int error = ZolSetStackBlocking(line->top, ZOL_MODE_NONBLOCKING);
            if (error != 0) {
                (void)ZolSetStackBlocking(line->top, ZOL_MODE_BLOCKING);
                errno = error;
                return 0;
            }
            int result = DecodeMoreInput(line);
            int savedErrno = errno;
            error = ZolSetStackBlocking(line->top, ZOL_MODE_BLOCKING);
            errno = error != 0 ? error : savedErrno;
            return result;
        }
    }
    return DecodeMoreInput(line);
}

/* After a line read: bytes of a split character moved into a later
 * buffer's lead area and not taken go back to the buffer before it, and
 * the used-up buffers at the head are recycled. */
static void CleanUpLineRead(ChannelState *state)
{
    for (IoBuffer *buf = state->inputFirst; buf != NULL && buf->next != NULL;
         buf = buf->next) {
        IoBuffer *next = buf->next;
        if (next->readPos < ZOL_BUFFER_LEAD) {
            buf->readPos = buf->fillPos - (ZOL_BUFFER_LEAD - next->readPos);
            next->readPos = ZOL_BUFFER_LEAD;
        }
    }
    while (state->inputFirst != NULL && IoBufferUnread(state->inputFirst) == 0) {
        IoBuffer *next = state->inputFirst->next;
        DropFirstInput(state);
        if (next == NULL) {
            break;
        }
    }
}

/* Searches the text [from, limit) for the first byte that is one of
 * `c1`, `c2` (either may be 0). */
static int FindByte(const char *text, int from, int limit, char c1, char c2)
{
    for (int i = from; i < limit; i++) {
        if (text[i] == c1 || (c2 != 0 && text[i] == c2)) {
            return i;
        }
    }
    return -1;
}

int Zol_ReadLineIntoObj(Zol_Channel chan, Zol_Obj *value)
{
    ChannelState *state = chan->shared;
    Channel *top = state->topLayer;
    if (ZolCheckChannelAccess(state, ZOL_CHAN_READABLE) != 0) {
        /* A refused read did not stop for lack of data: it must not look
         * like one that did (which callers take for no error). */
        state->flagBits &= ~ZOL_CHAN_BLOCKED;
        ZolRearmChannelEvents(top);
        return -1;
    }

    LineRead line;
    line.top = top;
    line.state = state;
    line.encoding = InputEncoding(state);
    line.value = value;
    int startLength;
    (void)Zol_GetStringFromObj(value, &startLength);
    line.end = startLength;
    line.buf = NULL;
    line.runRaw = 0;
    line.runStart = startLength;
    line.runDropped = 0;
    line.stateBefore = state->decodeState;
    line.flagsBefore = state->decodeFlags;

    Zol_EncodingState savedState = state->decodeState;
    int savedDecodeFlags = state->decodeFlags;
    int savedPending = state->flagBits & (ZOL_CHAN_PENDING_CR | ZOL_CHAN_PENDING_LF);
    IoBuffer *first = state->inputFirst;
    int firstReadPos = first != NULL ? first->readPos : ZOL_BUFFER_LEAD;

    if (state->flagBits & ZOL_CHAN_PENDING_LF) {
        /* A "\r" that a character read took from the end of a run. */
        state->flagBits &= ~ZOL_CHAN_PENDING_LF;
        char *text = TextRoom(value, line.end + 1);
        text[line.end++] = '\r';
    }

    int mode = state->readLineEnding;
    int eofByte = state->readEofByte;
    int searchFrom = startLength;
    int limit = line.end;
    int eofAt = -1;
    int lineEnd = -1;
    int drop = 0;

    for (;;) {
        int got = DecodeMoreInput(&line);
        if (got < 0) {
            goto failed;
        }
        char *text = value->bytes;
        if (mode == ZOL_EOL_AUTO && (state->flagBits & ZOL_CHAN_PENDING_CR)) {
            /* The "\n" of a "\r\n" whose "\r" ended the previous line. */
            state->flagBits &= ~ZOL_CHAN_PENDING_CR;
            if (got > 0 && text[line.runStart] == '\n') {
                std::memmove(text + line.runStart, text + line.runStart + 1,
                             static_cast<size_t>(line.end - line.runStart - 1));
                line.end--;
                line.runDropped = 1;
            }
        }
        limit = line.end;
        if (eofByte != 0) {
            int at = FindByte(text, searchFrom, limit, static_cast<char>(eofByte), 0);
            if (at >= 0) {
                eofAt = at;
                limit = at;
            }
        }

        /* Look for the line end in the new text. */
        while (lineEnd < 0 && searchFrom < limit) {
            int at;
            switch (mode) {
            case ZOL_EOL_LF:
                at = FindByte(text, searchFrom, limit, '\n', 0);
                if (at >= 0) {
                    lineEnd = at;
                    drop = 1;
                }
                searchFrom = limit;
                break;
            case ZOL_EOL_CR:
                at = FindByte(text, searchFrom, limit, '\r', 0);
                if (at >= 0) {
                    lineEnd = at;
                    drop = 1;
                }
                searchFrom = limit;
                break;
            case ZOL_EOL_CRLF:
                at = FindByte(text, searchFrom, limit, '\r', 0);
                if (at < 0) {
                    searchFrom = limit;
                    break;
                }
                if (at + 1 < limit) {
                    if (text[at + 1] == '\n') {
                        lineEnd = at;
                        drop = 2;
                    } else {
                        searchFrom = at + 1;
                    }
                    break;
                }
                if (eofAt >= 0) {
                    /* The end-of-file character follows: the "\r" stays. */
                    searchFrom = limit;
                    break;
                }
                /* What follows the "\r" decides. */
                got = DecodeMoreInput(&line);
                if (got < 0) {
                    goto failed;
                }
                text = value->bytes;
                if (got == 0) {
                    lineEnd = at + 1;
                    drop = 0;
                    break;
                }
                limit = line.end;
                if (eofByte != 0) {
                    int eofHere = FindByte(text, at + 1, limit,
                                           static_cast<char>(eofByte), 0);
                    if (eofHere >= 0) {
                        eofAt = eofHere;
                        limit = eofHere;
                    }
                }
                searchFrom = at;
                if (limit == at + 1) {
                    searchFrom = limit;
                }
                break;
            default: /* auto */
                at = FindByte(text, searchFrom, limit, '\n', '\r');
                if (at < 0) {
                    searchFrom = limit;
                    break;
                }
                lineEnd = at;
                drop = 1;
                if (text[at] == '\n') {
                    break;
                }
                if (at + 1 < limit) {
                    if (text[at + 1] == '\n') {
                        drop = 2;
                    }
                    break;
                }
                if (eofAt >= 0) {
                    break;
                }
                got = PeekForNewline(&line);
                text = value->bytes;
                if (got > 0) {
                    limit = line.end;
                    if (eofByte != 0) {
                        int eofHere = FindByte(text, at + 1, limit,
                                               static_cast<char>(eofByte), 0);
                        if (eofHere >= 0) {
                            eofAt = eofHere;
                            limit = eofHere;
                        }
                    }
                    if (at + 1 < limit && text[at + 1] == '\n') {
                        drop = 2;
                    }
                } else {
                    /* Nothing more came: the "\r" ends the line, and a
                     * "\n" that starts the next one belongs to it. */
                    state->flagBits |= ZOL_CHAN_PENDING_CR;
                }
                break;
            }
        }
        if (lineEnd >= 0) {
            break;
        }
        if (eofAt >= 0) {
            MarkStickyEof(state);
        }
        if (state->flagBits & ZOL_CHAN_EOF) {
            if (limit == startLength) {
                /* Nothing at all before the end of the input. */
                CleanUpLineRead(state);
                Zol_SetObjLength(value, startLength);
                ZolRearmChannelEvents(top);
                return -1;
            }
            lineEnd = limit;
            drop = 0;
            break;
        }
    }

    {
        /* The raw bytes of the last run that lie beyond the line go back
         * to the input. */
        int consumed = lineEnd + drop;
        if (consumed < line.end && line.buf != NULL) {
            int wanted = consumed - line.runStart;
            if (wanted < 0) {
                wanted = 0;
            }
            wanted += line.runDropped;
            line.buf->readPos -= line.runRaw;
            state->decodeState = line.stateBefore;
            state->decodeFlags = line.flagsBefore;
            if (wanted > 0) {
                int avail = IoBufferUnread(line.buf);
                char small[256];
                int size = wanted + ZOL_UTF_MAX + 1;
                char *scratch = size <= static_cast<int>(sizeof(small))
                                    ? small
                                    : static_cast<char *>(Zol_AllocMemory(size));
                line.buf->readPos += DecodeExactly(
                    state, line.encoding, line.buf->bytes + line.buf->readPos,
                    avail, wanted, scratch);
                if (scratch != small) {
                    Zol_FreeMemory(scratch);
                }
            }
        }
        Zol_SetObjLength(value, lineEnd);
        CleanUpLineRead(state);
        state->flagBits &= ~ZOL_CHAN_BLOCKED;
        ZolRearmChannelEvents(top);
        return Zol_CountUtfChars(value->bytes + startLength, lineEnd - startLength);
    }

failed:
    {
        /* Every raw byte taken by the call goes back. */
        int savedErrno = errno;
        if (state->inputFirst != NULL) {
            IoBuffer *buf = state->inputFirst;
            if (buf == first) {
                buf->readPos = firstReadPos;
                buf = buf->next;
            }
            for (; buf != NULL; buf = buf->next) {
                buf->readPos = ZOL_BUFFER_LEAD;
            }
        }
        state->decodeState = savedState;
        state->decodeFlags = savedDecodeFlags;
        state->flagBits = (state->flagBits &
                           ~(ZOL_CHAN_PENDING_CR | ZOL_CHAN_PENDING_LF)) |
                          savedPending;
        Zol_SetObjLength(value, startLength);
        state->flagBits |= ZOL_CHAN_NEED_MORE_DATA;
        ZolRearmChannelEvents(top);
        errno = savedErrno;
        return -1;
    }
}

int Zol_ReadLineToDynString(Zol_Channel chan, Zol_DynString *ds)
{
    Zol_Obj *value = Zol_NewObj();
    Zol_IncrRefCount(value);
    int count = Zol_ReadLineIntoObj(chan, value);
    if (count > 0) {
        int length;
        const char *text = Zol_GetStringFromObj(value, &length);
        Zol_DynStringAppend(ds, text, length);
    }
    Zol_DecrRefCount(value);
    return count;
}

/*
 * ------------------------------------------------------------------------
 * Reading bytes.
 * ------------------------------------------------------------------------
 */

/* Copies translated bytes (no encoding) from the buffered input into
 * `dst`, at most `room`; answers the bytes copied. */
static int CopyTranslatedInput(ChannelState *state, char *dst, int room)
{
    int mode = state->readLineEnding;
    if (mode < ZOL_EOL_AUTO || mode > ZOL_EOL_CRLF) {
        ZolPanic("unknown eol translation mode");
    }
    for (;;) {
        SkipUsedInput(state);
        IoBuffer *buf = state->inputFirst;
        if (buf == NULL || IoBufferUnread(buf) == 0) {
            if ((state->flagBits & ZOL_CHAN_PENDING_LF) &&
                (state->flagBits & ZOL_CHAN_EOF)) {
                /* A "\r" withheld at the end of the input. */
                state->flagBits &= ~ZOL_CHAN_PENDING_LF;
                dst[0] = '\r';
                return 1;
            }
            return 0;
        }
        char *raw = buf->bytes + buf->readPos;
        int avail = IoBufferUnread(buf);
        int copied = 0;
        if (state->flagBits & ZOL_CHAN_PENDING_LF) {
            state->flagBits &= ~ZOL_CHAN_PENDING_LF;
            if (raw[0] == '\n') {
                dst[0] = '\n';
                buf->readPos++;
            } else {
                dst[0] = '\r';
            }
            return 1;
        }
        int taken, chars;
        (void)TranslateInputEols(state, dst, raw, avail, room, 0, &taken,
                                 &copied, &chars);
        buf->readPos += taken;
        if (IoBufferUnread(buf) == 0 && buf->next != NULL) {
            DropFirstInput(state);
        }
        if (copied > 0 || taken == 0) {
            return copied;
        }
    }
}

int Zol_ReadBytes(Zol_Channel chan, char *buffer, int count)
{
    ChannelState *state = chan->shared;
    Channel *top = state->topLayer;
    if (ZolCheckChannelAccess(state, ZOL_CHAN_READABLE) != 0) {
        state->flagBits &= ~ZOL_CHAN_BLOCKED;
        return -1;
    }
    int copied = 0;
    while (copied < count) {
        int got = CopyTranslatedInput(state, buffer + copied, count - copied);
        if (got > 0) {
            copied += got;
            continue;
        }
        if (state->flagBits & ZOL_CHAN_EOF) {
            break;
        }
        if (state->flagBits & ZOL_CHAN_BLOCKED) {
            if (state->flagBits & ZOL_CHAN_NONBLOCKING) {
                break;
            }
            state->flagBits &= ~ZOL_CHAN_BLOCKED;
        }
        int error = ZolFillInputBuffer(top);
        if (error != 0) {
            if (error == EAGAIN) {
                break;
            }
            copied = -1;
            break;
        }
    }
    if (copied == count) {
        state->flagBits &= ~ZOL_CHAN_BLOCKED;
    }
    ZolRearmChannelEvents(top);
    return copied;
}

int Zol_ReadUntranslated(Zol_Channel chan, char *buffer, int count)
{
    ChannelState *state = chan->shared;
    if (ZolCheckChannelAccess(state, ZOL_CHAN_READABLE | ZOL_CHAN_RAW_ACCESS) != 0) {
        return -1;
    }
    int copied = 0;
    while (copied < count && chan->pushedFirst != NULL) {
        IoBuffer *buf = chan->pushedFirst;
        int take = IoBufferUnread(buf);
        if (take > count - copied) {
            take = count - copied;
        }
        std::memcpy(buffer + copied, buf->bytes + buf->readPos,
                    static_cast<size_t>(take));
        buf->readPos += take;
        copied += take;
        if (IoBufferUnread(buf) == 0) {
            chan->pushedFirst = buf->next;
            if (chan->pushedFirst == NULL) {
                chan->pushedLast = NULL;
            }
            ZolRecycleIoBuffer(state, buf, 0);
        }
    }
    if (copied == count) {
        return copied;
    }
    if (state->flagBits & ZOL_CHAN_EOF) {
        return copied;
    }
    if (state->flagBits & ZOL_CHAN_BLOCKED) {
        if (state->flagBits & ZOL_CHAN_NONBLOCKING) {
            return copied;
        }
        state->flagBits &= ~ZOL_CHAN_BLOCKED;
    }
    int toRead = count - copied;
    int errorOut = 0;
    int got;
    if ((state->flagBits & ZOL_CHAN_TIMER_NOTIFY) &&
        (state->flagBits & ZOL_CHAN_NONBLOCKING)) {
        got = -1;
        errorOut = EWOULDBLOCK;
    } else {
        got = chan->driver->readInput(chan->driverData, buffer + copied, toRead,
                                      &errorOut);
    }
    if (got > 0) {
        if (got < toRead) {
            state->flagBits |= ZOL_CHAN_BLOCKED;
        }
        return copied + got;
    }
    if (got == 0) {
        state->flagBits |= ZOL_CHAN_EOF;
        state->decodeFlags |= ZOL_ENCODING_END;
        return copied;
    }
    if (errorOut == EWOULDBLOCK || errorOut == EAGAIN) {
        if (copied > 0) {
            return copied;
        }
        state->flagBits |= ZOL_CHAN_BLOCKED;
        errno = EAGAIN;
        return -1;
    }
    errno = errorOut;
    return -1;
}

/*
 * ------------------------------------------------------------------------
 * Pushing input back, and the queries.
 * ------------------------------------------------------------------------
 */

int Zol_PushBackInput(Zol_Channel chan, const char *bytes, int count, int atEnd)
{
    ChannelState *state = chan->shared;
    int flags = state->flagBits;
    if (ZolCheckChannelAccess(state, ZOL_CHAN_READABLE) != 0) {
        return -1;
    }
    state->flagBits = flags;
    if (!(state->flagBits & ZOL_CHAN_STICKY_EOF) && count > 0) {
        state->flagBits &= ~(ZOL_CHAN_EOF | ZOL_CHAN_BLOCKED);
        IoBuffer *buf = ZolNewIoBuffer(count);
        std::memcpy(buf->bytes + buf->fillPos, bytes, static_cast<size_t>(count));
        buf->fillPos += count;
        if (state->inputFirst == NULL) {
            state->inputFirst = state->inputLast = buf;
        } else if (atEnd) {
            state->inputLast->next = buf;
            state->inputLast = buf;
        } else {
            buf->next = state->inputFirst;
            state->inputFirst = buf;
        }
    }
    ZolRearmChannelEvents(state->topLayer);
    return count;
}

int Zol_ChannelAtEof(Zol_Channel chan)
{
    ChannelState *state = chan->shared;
    if (state->flagBits & ZOL_CHAN_STICKY_EOF) {
        return 1;
    }
    return (state->flagBits & ZOL_CHAN_EOF) && Zol_PendingInputBytes(chan) == 0;
}

int Zol_ChannelBlocked(Zol_Channel chan)
{
    return (chan->shared->flagBits & ZOL_CHAN_BLOCKED) ? 1 : 0;
}

static int UnreadBytes(const IoBuffer *buf)
{
    int total = 0;
    for (; buf != NULL; buf = buf->next) {
        total += IoBufferUnread(buf);
    }
    return total;
}

int Zol_PendingInputBytes(Zol_Channel chan)
{
    ChannelState *state = chan->shared;
    return UnreadBytes(state->inputFirst) + UnreadBytes(state->topLayer->pushedFirst);
}

int Zol_PushedInputBytes(Zol_Channel chan)
{
    return UnreadBytes(chan->pushedFirst);
}
