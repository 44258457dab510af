/*
 * channel.cpp --
 *
 *	Channel records: creation, the thread's list of channels and its
 *	three standard channels, the per-interpreter table that maps names to
 *	channels, reference counting, closing, close hooks, stacking and
 *	unstacking of layers, the accessors and the finalisation of every
 *	channel at thread exit.
 *
 *	A channel lives while an interpreter table or a standard slot refers
 *	to it (`interpRefs`).  States and layers are freed through
 *	Zol_EventuallyFree, so that a caller holding Zol_Retain on a state
 *	survives a close made by a callback.
 */

#include "io/channel.h"
#include "io/events.h"
#include "io/fcopy.h"

#include <cerrno>
#include <cstring>

#include "core/interp.h"
#include "core/memory.h"
#include "core/threads.h"
#include "platform/filechan.h"
#include "core/hashdrain.h"

/* The assoc-data key of an interpreter's channel table. */
#define CHANNEL_TABLE_KEY "zolIO"

/* Marks the states that the finalisation walk has still to handle. */
#define CHAN_TO_FINALIZE 0x40000

static Zol_ThreadDataKey ioDataKey;

/* Set while a default standard channel is being made: that channel is the
 * one slot's own and takes no other empty slot. */
static int makingStdChannel = 0;

static Zol_HashTable *FetchChannelTable(Zol_Interp *interp);
static void ChannelTableDeleteProc(Zol_ClientData clientData,
                                   Zol_Interp *interp);

IoThreadData *ZolIoThreadData(void)
{
    return static_cast<IoThreadData *>(
        Zol_GetThreadBlock(&ioDataKey, sizeof(IoThreadData)));
}

void ZolInitIoSubsystem(void)
{
    (void)ZolIoThreadData();
}

static char *CopyText(const char *text)
{
    int length = static_cast<int>(std::strlen(text));
    char *copy = static_cast<char *>(Zol_AllocMemory(ZolCheckedAdd(length, 1)));
    std::memcpy(copy, text, static_cast<size_t>(length) + 1);
    return copy;
}

/*
 * ------------------------------------------------------------------------
 * Standard slots.
 * ------------------------------------------------------------------------
 */

/* The slot of a standard channel kind, with its initialised flag; NULL
 * for any other kind. */
static Channel **StdSlot(IoThreadData *tsd, int type, int **initialisedPtr)
{
    switch (type) {
    case ZOL_STDIN:
        *initialisedPtr = &tsd->stdinInitialised;
        return &tsd->stdinChannel;
    case ZOL_STDOUT:
        *initialisedPtr = &tsd->stdoutInitialised;
        return &tsd->stdoutChannel;
    case ZOL_STDERR:
        *initialisedPtr = &tsd->stderrInitialised;
        return &tsd->stderrChannel;
    default:
        return NULL;
    }
}

/* The standard slot that holds a layer of this stack, or NULL. */
static Channel **StdSlotOfState(IoThreadData *tsd, ChannelState *state)
{
    if (tsd->stdinChannel != NULL && tsd->stdinChannel->shared == state) {
        return &tsd->stdinChannel;
    }
    if (tsd->stdoutChannel != NULL && tsd->stdoutChannel->shared == state) {
        return &tsd->stdoutChannel;
    }
    if (tsd->stderrChannel != NULL && tsd->stderrChannel->shared == state) {
        return &tsd->stderrChannel;
    }
    return NULL;
}

/* A standard channel that is about to be closed or forgotten with at
 * most one reference left (its slot's) loses its slot, and with it that
 * reference: this is what lets a script close its standard output. */
static void EmptyStdSlot(ChannelState *state)
{
    IoThreadData *tsd = ZolIoThreadData();
    Channel **slot = StdSlotOfState(tsd, state);
    if (slot != NULL && state->interpRefs <= 1) {
        *slot = NULL;
        state->interpRefs = 0;
    }
}

/* The name a channel is listed by: the standard word when its top layer
 * is the standard channel of that kind, else its own name. */
static const char *ListedName(IoThreadData *tsd, ChannelState *state)
{
    Channel *top = state->topLayer;
    if (top == tsd->stdinChannel) {
        return "stdin";
    }
    if (top == tsd->stdoutChannel) {
        return "stdout";
    }
    if (top == tsd->stderrChannel) {
        return "stderr";
    }
    return state->name;
}

Zol_Channel Zol_FetchStdChannel(int type)
{
    IoThreadData *tsd = ZolIoThreadData();
    int *initialised;
    Channel **slot = StdSlot(tsd, type, &initialised);
    if (slot == NULL) {
        return NULL;
    }
    if (!*initialised) {
        makingStdChannel++;
        Channel *chan = ZolGetDefaultStdChannel(type);
        makingStdChannel--;
        *slot = chan;
        *initialised = 1;
        if (chan != NULL) {
            Zol_RegisterChannel(NULL, chan);
        }
    }
    return *slot;
}

void Zol_InstallStdChannel(Zol_Channel chan, int type)
{
    IoThreadData *tsd = ZolIoThreadData();
    int *initialised;
    Channel **slot = StdSlot(tsd, type, &initialised);
    if (slot != NULL) {
        *slot = chan;
        *initialised = 1;
    }
}

int Zol_IsStdChannel(Zol_Channel chan)
{
    if (chan == NULL) {
        return 0;
    }
    return StdSlotOfState(ZolIoThreadData(), chan->shared) != NULL;
}

/*
 * ------------------------------------------------------------------------
 * Creation.
 * ------------------------------------------------------------------------
 */

Zol_Channel Zol_CreateChannel(const Zol_ChannelType *driver, const char *name,
                              Zol_ClientData driverData, int mask)
{
    if (name == NULL) {
        ZolPanic("Zol_CreateChannel: NULL channel name");
    }
    IoThreadData *tsd = ZolIoThreadData();
    ChannelState *state =
        static_cast<ChannelState *>(Zol_AllocMemory(sizeof(ChannelState)));
    std::memset(state, 0, sizeof(ChannelState));
    Channel *chan = static_cast<Channel *>(Zol_AllocMemory(sizeof(Channel)));
    std::memset(chan, 0, sizeof(Channel));

    state->name = CopyText(name);
    state->flagBits = mask & (ZOL_CHAN_READABLE | ZOL_CHAN_WRITABLE);
    const char *systemName = Zol_NameOfEncoding(NULL);
    if (std::strcmp(systemName, "binary") != 0) {
        state->textEncoding = Zol_AcquireEncoding(NULL, systemName);
        if (state->textEncoding == NULL) {
            state->textEncoding = Zol_AcquireEncoding(NULL, NULL);
        }
    }
    state->decodeFlags = ZOL_ENCODING_START;
    state->encodeFlags = ZOL_ENCODING_START;
    state->readLineEnding = ZOL_EOL_AUTO;
    state->writeLineEnding = ZOL_EOL_CRLF;
    state->bufferSize = ZOL_DEFAULT_BUFFER_SIZE;
    if (state->textEncoding != NULL && (mask & ZOL_CHAN_WRITABLE)) {
        state->encodeScratch =
            static_cast<char *>(Zol_AllocMemory(state->bufferSize + 2));
    }

    chan->shared = state;
    chan->driverData = driverData;
    chan->driver = driver;
    state->topLayer = chan;
    state->bottomLayer = chan;
    state->nextInThread = tsd->firstState;
    tsd->firstState = state;
    state->ownerThread = Zol_CurrentThreadId();

    /* A standard channel that was closed (or never made) is replaced by
     * the next channel created; only one slot is taken. */
    if (!makingStdChannel) {
        if (tsd->stdinChannel == NULL && tsd->stdinInitialised) {
            tsd->stdinChannel = chan;
            Zol_RegisterChannel(NULL, chan);
        } else if (tsd->stdoutChannel == NULL && tsd->stdoutInitialised) {
            tsd->stdoutChannel = chan;
            Zol_RegisterChannel(NULL, chan);
        } else if (tsd->stderrChannel == NULL && tsd->stderrInitialised) {
            tsd->stderrChannel = chan;
            Zol_RegisterChannel(NULL, chan);
        }
    }
    return chan;
}

/*
 * ------------------------------------------------------------------------
 * Interpreter tables.
 * ------------------------------------------------------------------------
 */

/* The interpreter's channel table, made on first use; an interpreter
 * that is not safe then gets the standard channels that exist. */
static Zol_HashTable *FetchChannelTable(Zol_Interp *interp)
{
    Zol_HashTable *table =
        static_cast<Zol_HashTable *>(Zol_GetAssocData(interp, CHANNEL_TABLE_KEY,
                                                      NULL));
    if (table == NULL) {
        table = static_cast<Zol_HashTable *>(
            Zol_AllocMemory(sizeof(Zol_HashTable)));
        Zol_InitHashTable(table, ZOL_STRING_KEYS);
        Zol_SetAssocData(interp, CHANNEL_TABLE_KEY, ChannelTableDeleteProc,
                         table);
        /* The safe flag of the interpreter record. */
        if (!(interp->flags & ZOL_SAFE_INTERP)) {
            static const int kinds[] = {ZOL_STDIN, ZOL_STDOUT, ZOL_STDERR};
            for (int kind : kinds) {
                Channel *std = Zol_FetchStdChannel(kind);
                if (std != NULL) {
                    Zol_RegisterChannel(interp, std);
                }
            }
        }
    }
    return table;
}

static Zol_HashTable *LookupChannelTable(Zol_Interp *interp)
{
    if (interp == NULL) {
        return NULL;
    }
    return static_cast<Zol_HashTable *>(
        Zol_GetAssocData(interp, CHANNEL_TABLE_KEY, NULL));
}

/* Unlinks and frees every event script of `interp` on the channel. */
static void DropInterpEventScripts(Zol_Interp *interp, ChannelState *state)
{
    ZolDropInterpEventScripts(interp, state);
}

/* The interpreter gives up its entry for the channel: 0 when it held it,
 * 1 when it did not (nothing is changed then). */
static int DetachFromInterp(Zol_Interp *interp, Channel *chan)
{
    ChannelState *state = chan->shared;
    if (interp != NULL) {
        Zol_HashTable *table = LookupChannelTable(interp);
        if (table == NULL) {
            return 1;
        }
        Zol_HashEntry *entry = Zol_FindHashEntry(table, state->name);
        if (entry == NULL || Zol_GetHashValue(entry) != chan) {
            return 1;
        }
        Zol_DeleteHashEntry(entry);
        DropInterpEventScripts(interp, state);
    }
    state->interpRefs--;
    return 0;
}

void Zol_RegisterChannel(Zol_Interp *interp, Zol_Channel chan)
{
    if (chan == NULL) {
        return;
    }
    ChannelState *state = chan->shared;
    chan = state->bottomLayer;
    if (state->name == NULL) {
        ZolPanic("Zol_RegisterChannel: channel without name");
    }
    if (interp != NULL) {
        Zol_HashTable *table = FetchChannelTable(interp);
        int isNew;
        Zol_HashEntry *entry = Zol_CreateHashEntry(table, state->name, &isNew);
        if (!isNew) {
            if (Zol_GetHashValue(entry) == chan) {
                return;
            }
            ZolPanic("Zol_RegisterChannel: duplicate channel names");
        }
        Zol_SetHashValue(entry, chan);
    }
    state->interpRefs++;
}

int Zol_ForgetChannel(Zol_Interp *interp, Zol_Channel chan)
{
    if (chan == NULL) {
        return 0;
    }
    ChannelState *state = chan->shared;
    chan = state->bottomLayer;
    if (DetachFromInterp(interp, chan) != 0) {
        return 0;
    }
    EmptyStdSlot(state);
    if (state->interpRefs > 0) {
        return 0;
    }
    if (state->fillingOutput != NULL && IoBufferUnread(state->fillingOutput) > 0) {
        state->flagBits |= ZOL_CHAN_OUTPUT_READY;
    }
    Zol_Retain(state);
    int result = 0;
    if (state->flagBits & (ZOL_CHAN_BG_FLUSH | ZOL_CHAN_CLOSED)) {
        /* The background flush closes the channel once its queue is
         * empty. */
        state->flagBits |= ZOL_CHAN_CLOSED;
    } else {
        result = Zol_Close(interp, chan) != 0 ? 1 : 0;
        state->flagBits |= ZOL_CHAN_CLOSED;
    }
    Zol_Release(state);
    return result;
}

int Zol_DropChannelFromInterp(Zol_Interp *interp, Zol_Channel chan)
{
    if (chan == NULL) {
        return 1;
    }
    if (Zol_IsStdChannel(chan)) {
        return 1;
    }
    return DetachFromInterp(interp, chan->shared->bottomLayer);
}

/* The interpreter is being deleted: it lets go of every channel it holds
 * and closes those that nobody else holds. */
static void ChannelTableDeleteProc(Zol_ClientData clientData,
                                   Zol_Interp *interp)
{
    Zol_HashTable *table = static_cast<Zol_HashTable *>(clientData);
    Zol_HashEntry *entry;
    for (ZolHashDrain drain(table); (entry = drain.Next()) != NULL;) {
        Channel *chan = static_cast<Channel *>(Zol_GetHashValue(entry));
        ChannelState *state = chan->shared;
        DropInterpEventScripts(interp, state);
        Zol_DeleteHashEntry(entry);
        state->interpRefs--;
        if (state->interpRefs <= 0 && !(state->flagBits & ZOL_CHAN_BG_FLUSH)) {
            (void)Zol_Close(interp, chan);
        }
    }
    Zol_DeleteHashTable(table);
    Zol_FreeMemory(table);
}

Zol_Channel Zol_FindChannel(Zol_Interp *interp, const char *name, int *modePtr)
{
    if (interp == NULL || name == NULL) {
        return NULL;
    }
    Zol_HashTable *table = FetchChannelTable(interp);
    const char *lookup = name;
    if (name[0] == 's' && name[1] == 't') {
        IoThreadData *tsd = ZolIoThreadData();
        Channel *std = NULL;
        if (std::strcmp(name, "stdin") == 0) {
            std = tsd->stdinChannel;
        } else if (std::strcmp(name, "stdout") == 0) {
            std = tsd->stdoutChannel;
        } else if (std::strcmp(name, "stderr") == 0) {
            std = tsd->stderrChannel;
        }
        if (std != NULL && std->shared->name != NULL) {
            lookup = std->shared->name;
        }
    }
    Zol_HashEntry *entry = Zol_FindHashEntry(table, lookup);
    if (entry == NULL) {
        ZolChanAppendResult(interp, "can not find channel named \"", name, "\"",
                         NULL);
        return NULL;
    }
    Channel *chan = static_cast<Channel *>(Zol_GetHashValue(entry));
    ChannelState *state = chan->shared;
    if (modePtr != NULL) {
        *modePtr = state->flagBits & (ZOL_CHAN_READABLE | ZOL_CHAN_WRITABLE);
    }
    return state->bottomLayer;
}

int Zol_IsChannelRegistered(Zol_Interp *interp, Zol_Channel chan)
{
    if (chan == NULL) {
        return 0;
    }
    ChannelState *state = chan->shared;
    Zol_HashTable *table = LookupChannelTable(interp);
    if (table == NULL || state->name == NULL) {
        return 0;
    }
    Zol_HashEntry *entry = Zol_FindHashEntry(table, state->name);
    return entry != NULL && Zol_GetHashValue(entry) == state->bottomLayer;
}

int Zol_IsChannelShared(Zol_Channel chan)
{
    return chan != NULL && chan->shared->interpRefs > 1;
}

/* A name is in use when a channel of the thread is listed by a name that
 * begins with it: only the given name's length is compared, so a prefix
 * of a channel's name ("file" while "file12" is open) counts as taken. */
int Zol_ChannelNameInUse(const char *name)
{
    if (name == NULL) {
        return 0;
    }
    size_t length = std::strlen(name);
    IoThreadData *tsd = ZolIoThreadData();
    for (ChannelState *state = tsd->firstState; state != NULL;
         state = state->nextInThread) {
        const char *listed = ListedName(tsd, state);
        if (listed != NULL && listed[0] == name[0] &&
            std::strncmp(listed, name, length) == 0) {
            return 1;
        }
    }
    return 0;
}

int Zol_AppendChannelNames(Zol_Interp *interp, const char *pattern)
{
    if (interp == NULL) {
        return ZOL_ERROR;
    }
    Zol_HashTable *table = FetchChannelTable(interp);
    IoThreadData *tsd = ZolIoThreadData();
    Zol_Obj *result = Zol_GetObjResult(interp);
    if (Zol_IsShared(result)) {
        result = Zol_CopyObj(result);
        Zol_SetObjResult(interp, result);
    }
    Zol_HashSearch search;
    for (Zol_HashEntry *entry = Zol_FirstHashEntry(table, &search);
         entry != NULL; entry = Zol_NextHashEntry(&search)) {
        Channel *chan = static_cast<Channel *>(Zol_GetHashValue(entry));
        const char *name = ListedName(tsd, chan->shared);
        if (name == NULL) {
            continue;
        }
        if (pattern != NULL && !Zol_GlobMatch(name, pattern)) {
            continue;
        }
        if (Zol_ListObjAppendElement(interp, result,
                                     Zol_NewStringObj(name, -1)) != ZOL_OK) {
            return ZOL_ERROR;
        }
    }
    return ZOL_OK;
}

int Zol_AppendAllChannelNames(Zol_Interp *interp)
{
    return Zol_AppendChannelNames(interp, NULL);
}

/*
 * ------------------------------------------------------------------------
 * Closing.
 * ------------------------------------------------------------------------
 */

void ReleaseChannelResources(Zol_Channel chan)
{
    if (chan == NULL) {
        return;
    }
    ChannelState *state = chan->shared;
    IoThreadData *tsd = ZolIoThreadData();

    /* A watcher walk standing on one of these watchers visits nothing
     * more. */
    for (WatcherWalk *walk = tsd->walks; walk != NULL; walk = walk->next) {
        if (walk->current != NULL && walk->current->channel != NULL &&
            walk->current->channel->shared == state) {
            walk->current = NULL;
        }
    }
    while (state->watchers != NULL) {
        ChannelWatcher *watcher = state->watchers;
        state->watchers = watcher->next;
        Zol_FreeMemory(watcher);
    }

    /* A copy in progress on the channel ends without running its
     * command. */
    ZolStopCopy(state->activeCopy);

    state->watchMask = 0;
    while (state->eventBindings != NULL) {
        FileEventBinding *binding = state->eventBindings;
        state->eventBindings = binding->next;
        Zol_DecrRefCount(binding->script);
        Zol_FreeMemory(binding);
    }
}

int Zol_Close(Zol_Interp *interp, Zol_Channel chan)
{
    if (chan == NULL) {
        return ZOL_OK;
    }
    ChannelState *state = chan->shared;
    chan = state->topLayer;
    EmptyStdSlot(state);
    if (state->interpRefs > 0) {
        ZolPanic("called Zol_Close on channel with refCount > 0");
    }
    ReleaseChannelResources(chan);

    while (state->closeHooks != NULL) {
        ChannelCloseHook *hook = state->closeHooks;
        state->closeHooks = hook->next;
        hook->proc(hook->clientData);
        Zol_FreeMemory(hook);
    }

    if (state->fillingOutput != NULL && IoBufferUnread(state->fillingOutput) > 0) {
        state->flagBits |= ZOL_CHAN_OUTPUT_READY;
    }

    /* The read side is closed once, by the first close. */
    int halfResult = 0;
    if (!(state->flagBits & (ZOL_CHAN_DEAD | ZOL_CHAN_CLOSED)) &&
        chan->driver != NULL &&
        chan->driver->closeInstance == ZOL_CLOSE_THROUGH_HALF &&
        chan->driver->closeHalf != NULL) {
        halfResult = chan->driver->closeHalf(chan->driverData, interp,
                                             ZOL_READABLE);
    }

    state->flagBits |= ZOL_CHAN_CLOSED;
    int flushResult = ZolFlushChannel(interp, chan, 0);
    if (halfResult != 0 && flushResult == 0) {
        errno = halfResult;
    }
    return (flushResult != 0 || halfResult != 0) ? ZOL_ERROR : ZOL_OK;
}

/* Closes a layer's driver: through closeHalf for both directions when the
 * driver says so, else through closeInstance. */
static int CloseDriver(Channel *chan, Zol_Interp *interp)
{
    const Zol_ChannelType *driver = chan->driver;
    if (driver == NULL) {
        return 0;
    }
    if (driver->closeInstance == ZOL_CLOSE_THROUGH_HALF) {
        return driver->closeHalf != NULL
                   ? driver->closeHalf(chan->driverData, interp, 0)
                   : 0;
    }
    return driver->closeInstance != NULL
               ? driver->closeInstance(chan->driverData, interp)
               : 0;
}

static void FreeBufferList(IoBuffer *buf)
{
    while (buf != NULL) {
        IoBuffer *next = buf->next;
        Zol_FreeMemory(buf);
        buf = next;
    }
}

int ZolCloseChannelNow(Zol_Interp *interp, Channel *chan, int errorCode)
{
    if (chan == NULL) {
        return 0;
    }
    ChannelState *state = chan->shared;

    ZolDiscardInputQueue(state, 1);
    FreeBufferList(chan->pushedFirst);
    chan->pushedFirst = chan->pushedLast = NULL;
    if (state->fillingOutput != NULL) {
        Zol_FreeMemory(state->fillingOutput);
        state->fillingOutput = NULL;
    }
    if (state->outputFirst != NULL) {
        ZolPanic("ZolFlush, closed channel: queued output left");
    }

    /* The output end-of-file character ends the stream. */
    if (state->writeEofByte != 0 && (state->flagBits & ZOL_CHAN_WRITABLE) &&
        chan->driver != NULL && chan->driver->writeOutput != NULL) {
        char eofByte = static_cast<char>(state->writeEofByte);
        int ignored;
        (void)chan->driver->writeOutput(chan->driverData, &eofByte, 1, &ignored);
    }

    Zol_CutChannel(chan);

    int result = CloseDriver(chan, interp);
    if (result != 0) {
        errno = result;
    }

    if (chan == state->bottomLayer) {
        Zol_FreeMemory(state->name);
        state->name = NULL;
        Zol_ReleaseEncoding(state->textEncoding);
        state->textEncoding = NULL;
        Zol_FreeMemory(state->encodeScratch);
        state->encodeScratch = NULL;
    }

    if (state->pendingErrno != 0) {
        errorCode = state->pendingErrno;
        state->pendingErrno = 0;
    } else if (errorCode == 0) {
        errorCode = result;
    }
    if (errorCode != 0) {
        errno = errorCode;
    }

    ZolDeleteInputTimer(state);

    Channel *below = chan->below;
    if (below != NULL) {
        /* Closing a stack closes every layer from the top down. */
        Zol_SpliceChannel(below);
        state->topLayer = below;
        below->above = NULL;
        chan->driver = NULL;
        Zol_EventuallyFree(chan, ZOL_DYNAMIC);
        if (Zol_Close(interp, below) != ZOL_OK) {
            return errno != 0 ? errno : EINVAL;
        }
        return 0;
    }
    /* A channel closed while its output drained in the background goes
     * without Zol_Close: what it still holds goes now. */
    ReleaseChannelResources(chan);
    chan->driver = NULL;
    Zol_EventuallyFree(state, ZOL_DYNAMIC);
    Zol_EventuallyFree(chan, ZOL_DYNAMIC);
    return errorCode;
}

void Zol_AddCloseHook(Zol_Channel chan, Zol_CloseHookProc *proc,
                      Zol_ClientData clientData)
{
    ChannelState *state = chan->shared;
    ChannelCloseHook *hook = static_cast<ChannelCloseHook *>(
        Zol_AllocMemory(sizeof(ChannelCloseHook)));
    hook->proc = proc;
    hook->clientData = clientData;
    hook->next = state->closeHooks;
    state->closeHooks = hook;
}

void Zol_RemoveCloseHook(Zol_Channel chan, Zol_CloseHookProc *proc,
                         Zol_ClientData clientData)
{
    ChannelState *state = chan->shared;
    for (ChannelCloseHook **link = &state->closeHooks; *link != NULL;
         link = &(*link)->next) {
        ChannelCloseHook *hook = *link;
        if (hook->proc == proc && hook->clientData == clientData) {
            *link = hook->next;
            Zol_FreeMemory(hook);
            return;
        }
    }
}

/*
 * ------------------------------------------------------------------------
 * Layers.
 * ------------------------------------------------------------------------
 */

/* Writes out everything the stack holds for output, with a background
 * copy in progress hidden so that the flush is not refused.  Answers 0 or
 * an error number. */
static int FlushStack(ChannelState *state)
{
    BackgroundCopy *copy = state->activeCopy;
    state->activeCopy = NULL;
    if (state->fillingOutput != NULL && IoBufferUnread(state->fillingOutput) > 0) {
        state->flagBits |= ZOL_CHAN_OUTPUT_READY;
    }
    int result = ZolFlushChannel(NULL, state->topLayer, 0);
    state->activeCopy = copy;
    return result;
}

Zol_Channel Zol_PushChannelLayer(Zol_Interp *interp,
                                 const Zol_ChannelType *driver,
                                 Zol_ClientData driverData, int mask,
                                 Zol_Channel prev)
{
    IoThreadData *tsd = ZolIoThreadData();
    Channel *prevTop = prev->shared->topLayer;
    ChannelState *state = NULL;
    for (ChannelState *s = tsd->firstState; s != NULL; s = s->nextInThread) {
        if (s->topLayer == prevTop) {
            state = s;
            break;
        }
    }
    const char *name = Zol_ChannelName(prev);
    if (state == NULL) {
        ZolChanAppendResult(interp, "couldn't find state for channel \"",
                         name != NULL ? name : "", "\"", NULL);
        return NULL;
    }
    if ((mask & state->flagBits & (ZOL_CHAN_READABLE | ZOL_CHAN_WRITABLE)) == 0) {
        ZolChanAppendResult(interp,
                         "reading and writing both disallowed for channel \"",
                         name, "\"", NULL);
        return NULL;
    }
    if ((mask & ZOL_CHAN_WRITABLE) && (state->flagBits & ZOL_CHAN_WRITABLE) &&
        FlushStack(state) != 0) {
        ZolChanAppendResult(interp, "could not flush channel \"", name, "\"",
                         NULL);
        return NULL;
    }
    if ((mask & ZOL_CHAN_READABLE) && state->inputFirst != NULL) {
        /* The buffered input is read again, raw, through the new layer. */
        state->inputLast->next = prevTop->pushedFirst;
        prevTop->pushedFirst = state->inputFirst;
        if (prevTop->pushedLast == NULL) {
            prevTop->pushedLast = state->inputLast;
        }
        state->inputFirst = state->inputLast = NULL;
    }
    Channel *chan = static_cast<Channel *>(Zol_AllocMemory(sizeof(Channel)));
    std::memset(chan, 0, sizeof(Channel));
    chan->shared = state;
    chan->driver = driver;
    chan->driverData = driverData;
    chan->below = prevTop;
    prevTop->above = chan;
    state->topLayer = chan;
    return chan;
}

int Zol_PopChannelLayer(Zol_Interp *interp, Zol_Channel chan)
{
    ChannelState *state = chan->shared;
    Channel *top = state->topLayer;
    if (top->below == NULL) {
        if (state->interpRefs > 0) {
            return ZOL_OK;
        }
        return Zol_Close(interp, chan) != ZOL_OK ? ZOL_ERROR : ZOL_OK;
    }
    if ((state->flagBits & ZOL_CHAN_WRITABLE) && FlushStack(state) != 0) {
        ZolChanAppendResult(interp, "could not flush channel \"",
                         Zol_ChannelName(chan), "\"", NULL);
        return ZOL_ERROR;
    }
    if (state->flagBits & ZOL_CHAN_READABLE) {
        ZolDiscardInputQueue(state, 0);
        FreeBufferList(top->pushedFirst);
        top->pushedFirst = top->pushedLast = NULL;
    }
    Channel *below = top->below;
    state->topLayer = below;
    below->above = NULL;
    int result = CloseDriver(top, interp);
    top->driver = NULL;
    Zol_EventuallyFree(top, ZOL_DYNAMIC);
    ZolRearmChannelEvents(below);
    if (result != 0) {
        errno = result;
        return ZOL_ERROR;
    }
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * Threads.
 * ------------------------------------------------------------------------
 */

void Zol_CutChannel(Zol_Channel chan)
{
    IoThreadData *tsd = ZolIoThreadData();
    ChannelState *state = chan->shared;
    ChannelState **link = &tsd->firstState;
    while (*link != NULL && *link != state) {
        link = &(*link)->nextInThread;
    }
    if (*link == NULL) {
        ZolPanic("FlushChannel: damaged channel list");
    }
    *link = state->nextInThread;
    state->nextInThread = NULL;
}

void Zol_SpliceChannel(Zol_Channel chan)
{
    IoThreadData *tsd = ZolIoThreadData();
    ChannelState *state = chan->shared;
    if (state->nextInThread != NULL) {
        ZolPanic(
            "Zol_SpliceChannel: trying to add channel used in different list");
    }
    state->nextInThread = tsd->firstState;
    tsd->firstState = state;
    state->ownerThread = Zol_CurrentThreadId();
}

/*
 * ------------------------------------------------------------------------
 * Events.
 * ------------------------------------------------------------------------
 */

void ZolRearmChannelEvents(Channel *chan)
{
    ChannelState *state = chan->shared;
    if (state->flagBits & ZOL_CHAN_DEAD) {
        return;
    }
    chan = state->topLayer;
    int mask = state->watchMask;
    if (state->flagBits & ZOL_CHAN_BG_FLUSH) {
        mask |= ZOL_WRITABLE;
    }
    /* Buffered input is announced by a zero-delay timer, not by the
     * stream. */
    mask = ZolArmInputTimer(chan, mask);
    if (chan->driver != NULL && chan->driver->watchEvents != NULL) {
        chan->driver->watchEvents(chan->driverData, mask);
    }
}

/*
 * ------------------------------------------------------------------------
 * Accessors.
 * ------------------------------------------------------------------------
 */

Zol_Channel Zol_ChannelBelow(Zol_Channel chan) { return chan->below; }

Zol_Channel Zol_ChannelTopLayer(Zol_Channel chan)
{
    return chan->shared->topLayer;
}

Zol_ClientData Zol_ChannelDriverData(Zol_Channel chan)
{
    return chan->driverData;
}

const Zol_ChannelType *Zol_ChannelDriver(Zol_Channel chan)
{
    return chan->driver;
}

Zol_ThreadId Zol_ChannelOwnerThread(Zol_Channel chan)
{
    return chan->shared->ownerThread;
}

int Zol_ChannelModes(Zol_Channel chan)
{
    return chan->shared->flagBits & (ZOL_CHAN_READABLE | ZOL_CHAN_WRITABLE);
}

const char *Zol_ChannelName(Zol_Channel chan) { return chan->shared->name; }

int Zol_ChannelHandle(Zol_Channel chan, int direction,
                      Zol_ClientData *handlePtr)
{
    Channel *bottom = chan->shared->bottomLayer;
    if (bottom->driver == NULL || bottom->driver->fetchHandle == NULL ||
        (chan->shared->flagBits & ZOL_CHAN_DEAD)) {
        return ZOL_ERROR;
    }
    return bottom->driver->fetchHandle(bottom->driverData, direction,
                                       handlePtr);
}

const char *Zol_ChannelTypeName(const Zol_ChannelType *driver)
{
    return driver->driverName;
}

int Zol_ChannelTypeVersion(const Zol_ChannelType *driver)
{
    return driver->version == ZOL_CHANNEL_VERSION_2 ? 2 : 1;
}

Zol_DriverBlockModeProc *Zol_ChannelTypeSetBlocking(const Zol_ChannelType *driver)
{
    if (driver->version == ZOL_CHANNEL_VERSION_2) {
        return driver->setBlocking;
    }
    /* The older layout keeps the block-mode procedure in its second
     * word. */
    return reinterpret_cast<Zol_DriverBlockModeProc *>(driver->version);
}

Zol_DriverCloseProc *Zol_ChannelTypeCloseInstance(const Zol_ChannelType *driver)
{
    return driver->closeInstance;
}

Zol_DriverInputProc *Zol_ChannelTypeReadInput(const Zol_ChannelType *driver)
{
    return driver->readInput;
}

Zol_DriverOutputProc *Zol_ChannelTypeWriteOutput(const Zol_ChannelType *driver)
{
    return driver->writeOutput;
}

Zol_DriverSeekProc *Zol_ChannelTypeSeekTo(const Zol_ChannelType *driver)
{
    return driver->seekTo;
}

Zol_DriverApplyOptionProc *Zol_ChannelTypeApplyOption(const Zol_ChannelType *driver)
{
    return driver->applyOption;
}

Zol_DriverReportOptionProc *
Zol_ChannelTypeReportOption(const Zol_ChannelType *driver)
{
    return driver->reportOption;
}

Zol_DriverWatchProc *Zol_ChannelTypeWatchEvents(const Zol_ChannelType *driver)
{
    return driver->watchEvents;
}

Zol_DriverFetchHandleProc *Zol_ChannelTypeFetchHandle(const Zol_ChannelType *driver)
{
    return driver->fetchHandle;
}

Zol_DriverCloseHalfProc *Zol_ChannelTypeCloseHalf(const Zol_ChannelType *driver)
{
    return driver->closeHalf;
}

Zol_DriverFlushProc *Zol_ChannelTypeFlushInstance(const Zol_ChannelType *driver)
{
    return driver->flushInstance;
}

Zol_DriverHandleReadyProc *Zol_ChannelTypeHandleReady(const Zol_ChannelType *driver)
{
    return driver->handleReady;
}

/*
 * ------------------------------------------------------------------------
 * Finalisation.
 * ------------------------------------------------------------------------
 */

/*
 * Every channel of the thread is set blocking; one that nobody holds any
 * more is closed, the others are flushed, their drivers closed and the
 * channels marked dead.  The states to handle are marked first and taken
 * one at a time from the head of the list, so that a close hook that
 * closes other channels cannot leave the walk on a freed state.
 */
void ZolFinalizeIoSubsystem(void)
{
    IoThreadData *tsd =
        static_cast<IoThreadData *>(ZolLookupThreadBlock(&ioDataKey));
    if (tsd == NULL) {
        return;
    }
    for (ChannelState *state = tsd->firstState; state != NULL;
         state = state->nextInThread) {
        state->flagBits |= CHAN_TO_FINALIZE;
    }
    for (;;) {
        ChannelState *state = tsd->firstState;
        while (state != NULL && !(state->flagBits & CHAN_TO_FINALIZE)) {
            state = state->nextInThread;
        }
        if (state == NULL) {
            break;
        }
        state->flagBits &= ~CHAN_TO_FINALIZE;
        Channel *top = state->topLayer;
        (void)Zol_ConfigureChannel(NULL, top, "-blocking", "on");
        if (StdSlotOfState(tsd, state) != NULL) {
            state->interpRefs--;
        }
        if (state->interpRefs < 1) {
            (void)Zol_Close(NULL, top);
        } else {
            (void)Zol_FlushOutput(top);
            (void)CloseDriver(top, NULL);
            top->driverData = NULL;
            state->flagBits |= ZOL_CHAN_DEAD;
        }
    }
}
