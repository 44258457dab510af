/*
 * channel.h --
 *
 *	The channel records shared by the generic channel layer: one Channel
 *	per layer of a stack, one ChannelState per stack, the buffers that
 *	carry input and output, the per-thread list of channels with its three
 *	standard channels, and the operations that the layer's modules (records
 *	and tables, output, input, options) call in one another.
 */

#ifndef ZOL_CHANNEL_H
#define ZOL_CHANNEL_H

#include "core/zol.h"

/*
 * ------------------------------------------------------------------------
 * Buffers.
 * ------------------------------------------------------------------------
 */

/* Bytes reserved before a buffer's data (for a character split between
 * buffers) and after it (for an encoder's overrun). */
#define ZOL_BUFFER_LEAD 16
#define ZOL_BUFFER_TRAIL 16

/* Capacity of new buffers, and the bounds of a size that may be set. */
#define ZOL_DEFAULT_BUFFER_SIZE 4096
#define ZOL_MIN_BUFFER_SIZE 10
#define ZOL_MAX_BUFFER_SIZE 1048576

/* An input or output buffer.  Positions index `bytes`: a new buffer of
 * capacity N has fillPos = readPos = 16 and endPos = N + 16. */
struct IoBuffer {
    int fillPos;  /* where the next byte is stored */
    int readPos;  /* next byte to take */
    int endPos;   /* end of the usable area */
    IoBuffer *next;
    char bytes[1]; /* lead area, data, trailing area */
};

static inline int IoBufferUnread(const IoBuffer *buf)
{
    return buf->fillPos - buf->readPos;
}
static inline int IoBufferRoom(const IoBuffer *buf)
{
    return buf->endPos - buf->fillPos;
}
static inline int IoBufferCapacity(const IoBuffer *buf)
{
    return buf->endPos - ZOL_BUFFER_LEAD;
}

/*
 * ------------------------------------------------------------------------
 * Channel records.
 * ------------------------------------------------------------------------
 */

struct ChannelState;
struct BackgroundCopy;

/* One layer of a stack: the handle that callers hold. */
struct Channel {
    ChannelState *shared;      /* the state of the whole stack */
    Zol_ClientData driverData; /* the driver's instance; NULL once the
                                * driver was closed at finalisation */
    const Zol_ChannelType *driver; /* NULL once the layer is closed */
    Channel *below;
    Channel *above;
    /* Input that was buffered in the state when a layer was pushed above
     * this one; raw reads of this layer take it first. */
    IoBuffer *pushedFirst;
    IoBuffer *pushedLast;
};

/* A procedure to run when the channel closes. */
struct ChannelCloseHook {
    Zol_CloseHookProc *proc;
    Zol_ClientData clientData;
    ChannelCloseHook *next;
};

/* A procedure registered for readiness of a channel. */
struct ChannelWatcher {
    Channel *channel;
    int mask;
    Zol_ChannelProc *proc;
    Zol_ClientData clientData;
    ChannelWatcher *next;
};

/* A walk over a channel's watchers in progress: `current` is the watcher
 * to visit next, moved on when that watcher is removed. */
struct WatcherWalk {
    ChannelWatcher *current;
    WatcherWalk *next;
};

/* A `fileevent` script of one interpreter for one direction. */
struct FileEventBinding {
    Channel *channel;
    Zol_Obj *script; /* one reference held */
    Zol_Interp *interp;
    int mask;
    FileEventBinding *next;
};

/* The state shared by every layer of a stack. */
struct ChannelState {
    char *name;
    int flagBits;
    Zol_Encoding *textEncoding; /* NULL: binary */
    Zol_EncodingState decodeState;
    int decodeFlags;
    Zol_EncodingState encodeState;
    int encodeFlags;
    int readLineEnding;
    int writeLineEnding;
    int readEofByte;
    int writeEofByte;
    int pendingErrno;
    int interpRefs;
    ChannelCloseHook *closeHooks;
    char *encodeScratch; /* bufferSize + 2 bytes while encoding output */
    IoBuffer *fillingOutput;
    IoBuffer *outputFirst;
    IoBuffer *outputLast;
    IoBuffer *spareInput;
    IoBuffer *inputFirst;
    IoBuffer *inputLast;
    ChannelWatcher *watchers;
    int watchMask;
    FileEventBinding *eventBindings;
    int bufferSize;
    Zol_ClientData inputTimer;
    BackgroundCopy *activeCopy;
    Channel *topLayer;
    Channel *bottomLayer;
    ChannelState *nextInThread;
    Zol_ThreadId ownerThread;
};

/* Flags of `flagBits`. */
#define ZOL_CHAN_READABLE 0x2
#define ZOL_CHAN_WRITABLE 0x4
#define ZOL_CHAN_NONBLOCKING 0x8
#define ZOL_CHAN_LINE_BUFFERED 0x10
#define ZOL_CHAN_UNBUFFERED 0x20
#define ZOL_CHAN_OUTPUT_READY 0x40
#define ZOL_CHAN_BG_FLUSH 0x80
#define ZOL_CHAN_CLOSED 0x100
#define ZOL_CHAN_EOF 0x200
#define ZOL_CHAN_STICKY_EOF 0x400
#define ZOL_CHAN_BLOCKED 0x800
#define ZOL_CHAN_PENDING_CR 0x1000
#define ZOL_CHAN_DEAD 0x2000
#define ZOL_CHAN_NEED_MORE_DATA 0x4000
#define ZOL_CHAN_PENDING_LF 0x8000
#define ZOL_CHAN_TIMER_NOTIFY 0x20000

/* Added to an access check's mode: raw access, which a closed channel or
 * a background copy does not refuse. */
#define ZOL_CHAN_RAW_ACCESS 0x10000

/* Line-ending translations. */
#define ZOL_EOL_AUTO 0
#define ZOL_EOL_CR 1
#define ZOL_EOL_LF 2
#define ZOL_EOL_CRLF 3

/* The channel layer's block of one thread. */
struct IoThreadData {
    WatcherWalk *walks;
    ChannelState *firstState;
    Channel *stdinChannel;
    int stdinInitialised;
    Channel *stdoutChannel;
    int stdoutInitialised;
    Channel *stderrChannel;
    int stderrInitialised;
};

/* Appends to the interpreter's result when there is an interpreter: the
 * channel operations all accept none. */
#define ZolChanAppendResult(interp, ...)                                       \
    do {                                                                       \
        if ((interp) != NULL) {                                                \
            Zol_AppendResult((interp), __VA_ARGS__);                           \
        }                                                                      \
    } while (0)

/*
 * ------------------------------------------------------------------------
 * Operations shared by the layer's modules.
 * ------------------------------------------------------------------------
 */

/* Records and tables (channel.cpp). */
ZOL_INTERNAL IoThreadData *ZolIoThreadData(void);
ZOL_INTERNAL void ZolInitIoSubsystem(void);
ZOL_INTERNAL void ZolFinalizeIoSubsystem(void);
ZOL_INTERNAL int ZolCloseChannelNow(Zol_Interp *interp, Channel *chan,
                                    int errorCode);
ZOL_INTERNAL void ZolRearmChannelEvents(Channel *chan);

/* Output (chanout.cpp). */
ZOL_INTERNAL int ZolCheckChannelAccess(ChannelState *state, int mode);
ZOL_INTERNAL int ZolRefuseDeadChannel(Zol_Interp *interp,
                                      ChannelState *state);
ZOL_INTERNAL IoBuffer *ZolNewIoBuffer(int capacity);
ZOL_INTERNAL void ZolRecycleIoBuffer(ChannelState *state, IoBuffer *buf,
                                     int mustDiscard);
ZOL_INTERNAL void ZolDiscardOutputQueue(ChannelState *state);
ZOL_INTERNAL int ZolFlushChannel(Zol_Interp *interp, Channel *chan,
                                 int fromBackground);

/* Input (chanin.cpp). */
ZOL_INTERNAL int ZolFillInputBuffer(Channel *chan);
ZOL_INTERNAL void ZolDiscardInputQueue(ChannelState *state, int alsoSpare);

/* Options and blocking (chanopt.cpp). */
ZOL_INTERNAL int ZolSetStackBlocking(Channel *chan, int mode);

#endif
