/*
 * chanevent.cpp --
 *
 *	Readiness of channels: drivers report a ready stream with
 *	Zol_SignalChannelReady, which passes the mask up through stacked
 *	layers, advances a background flush, and calls the procedures
 *	registered on the channel.  The fileevent scripts are one kind of
 *	such procedure, background copies another.  Input already buffered
 *	is announced from a zero-delay timer rather than by the stream.
 */

#include <cstdint>

#include "core/memory.h"
#include "io/channel.h"
#include "io/events.h"

/* The channel's state's input timer, as a timer id. */
static int InputTimerId(const ChannelState *state)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(state->inputTimer));
}

// The id itself is stored in the pointer field, not an address. NULL there means that no timer is
// pending, so this scheme needs ids that are never 0.
static Zol_ClientData TimerToken(int id)
{
    return reinterpret_cast<Zol_ClientData>(static_cast<intptr_t>(id));
}

// Bytes that are present but marked as too few to satisfy a reader don't count. If they did, the
// zero-delay timer would fire over and over without the reader getting any further.
static int HasBufferedInput(const ChannelState *state)
{
    return !(state->flagBits & ZOL_CHAN_NEED_MORE_DATA) &&
           state->inputFirst != NULL && IoBufferUnread(state->inputFirst) > 0;
}

/* The timer is the state's, so that it survives layers being pushed and
 * popped: it announces the input on the state's top layer. */
void ZolInputTimerProc(Zol_ClientData clientData)
{
    ChannelState *state = static_cast<ChannelState *>(clientData);
    Channel *chan = state->topLayer;
    // As long as unread input and a readable watcher both remain, the timer renews itself, so a
    // procedure that reads just one line is called again for the next. Otherwise the timer is
    // dropped and the channel is rearmed, which lets the stream report readiness again.
    if ((state->watchMask & ZOL_READABLE) && HasBufferedInput(state)) {
        // The new timer is recorded before any procedure runs, so one that closes the channel or
        // discards its input can have it cancelled through ZolDeleteInputTimer.
        state->inputTimer =
            TimerToken(Zol_CreateTimerHandler(0, ZolInputTimerProc, state));
        // The flag is up only while the signal below runs, and only for a nonblocking channel
        // whose driver has no procedure for setting the blocking mode.
        if ((state->flagBits & ZOL_CHAN_NONBLOCKING) && chan->driver != NULL &&
            Zol_ChannelTypeSetBlocking(chan->driver) == NULL) {
            state->flagBits |= ZOL_CHAN_TIMER_NOTIFY;
        }
        // The procedures called may close the channel. The state is held so that clearing the flag
        // afterwards still touches valid memory.
        Zol_Retain(state);
        Zol_SignalChannelReady(chan, ZOL_READABLE);
        state->flagBits &= ~ZOL_CHAN_TIMER_NOTIFY;
        Zol_Release(state);
    } else {
        state->inputTimer = NULL;
        ZolRearmChannelEvents(chan);
    }
}

// Returns the part of the mask still to be watched on the stream. With unread input, ZOL_READABLE
// | ZOL_WRITABLE comes back as ZOL_WRITABLE, and the timer announces the reading side. A pending
// timer is kept, so a state never gets a second one here.
int ZolArmInputTimer(Channel *chan, int mask)
{
    ChannelState *state = chan->shared;
    if ((mask & ZOL_READABLE) && HasBufferedInput(state)) {
        mask &= ~ZOL_READABLE;
        if (state->inputTimer == NULL) {
            state->inputTimer = TimerToken(
                Zol_CreateTimerHandler(0, ZolInputTimerProc, state));
        }
    }
    return mask;
}

void ZolDeleteInputTimer(ChannelState *state)
{
    // Clearing the field makes a second call do nothing and lets ZolArmInputTimer create a fresh
    // timer later.
    if (state->inputTimer != NULL) {
        Zol_DeleteTimerHandler(InputTimerId(state));
        state->inputTimer = NULL;
    }
}

/*
 * ------------------------------------------------------------------------
 * Watchers.
 * ------------------------------------------------------------------------
 */

static void RecomputeWatchMask(ChannelState *state)
{
    // The mask is rebuilt from the whole list because several watchers may want the same event.
    // Clearing a removed watcher's bits directly would silence the others.
    int mask = 0;
    for (ChannelWatcher *w = state->watchers; w != NULL; w = w->next) {
        mask |= w->mask;
    }
    state->watchMask = mask;
}

// A watcher is identified by channel, procedure and client data together. Adding the same three
// again replaces the mask instead of making a second entry, so the procedure is not called twice
// for one event.
void Zol_AddChannelWatcher(Zol_Channel chan, int mask, Zol_ChannelProc *proc,
                           Zol_ClientData clientData)
{
    ChannelState *state = chan->shared;
    ChannelWatcher *watcher = state->watchers;
    while (watcher != NULL &&
           !(watcher->channel == chan && watcher->proc == proc &&
             watcher->clientData == clientData)) {
        watcher = watcher->next;
    }
    if (watcher == NULL) {
        watcher = static_cast<ChannelWatcher *>(
            Zol_AllocMemory(sizeof(ChannelWatcher)));
        watcher->channel = chan;
        watcher->proc = proc;
        watcher->clientData = clientData;
        watcher->next = state->watchers;
        // New watchers go to the head of the list, behind any walk in progress, so one added by a
        // running procedure is not called until the next signal.
        state->watchers = watcher;
    }
    watcher->mask = mask;
    RecomputeWatchMask(state);
    ZolRearmChannelEvents(state->topLayer);
}

void Zol_RemoveChannelWatcher(Zol_Channel chan, Zol_ChannelProc *proc,
                              Zol_ClientData clientData)
{
    ChannelState *state = chan->shared;
    ChannelWatcher **link = &state->watchers;
    while (*link != NULL &&
           !((*link)->channel == chan && (*link)->proc == proc &&
             (*link)->clientData == clientData)) {
        link = &(*link)->next;
    }
    ChannelWatcher *watcher = *link;
    if (watcher == NULL) {
        return;
    }
    // Zol_SignalChannelReady keeps the watcher it will call next in its walk. If a procedure
    // removes exactly that one, the walk is moved to its successor before the memory is freed.
    // Every walk of the thread is checked, since signals can nest.
    for (WatcherWalk *walk = ZolIoThreadData()->walks; walk != NULL;
         walk = walk->next) {
        if (walk->current == watcher) {
            walk->current = watcher->next;
        }
    }
    *link = watcher->next;
    Zol_FreeMemory(watcher);
    RecomputeWatchMask(state);
    ZolRearmChannelEvents(state->topLayer);
}

void Zol_SignalChannelReady(Zol_Channel chan, int mask)
{
    /* Stacked layers above see the mask first and may take it. */
    Channel *top = chan;
    // The mask returned by one layer is what the next one above it sees. A layer returning 0 has
    // taken the event, and no watcher is called.
    while (mask != 0 && top->above != NULL) {
        top = top->above;
        if (top->driver != NULL &&
            Zol_ChannelTypeVersion(top->driver) >= 2 &&
            top->driver->handleReady != NULL) {
            mask = top->driver->handleReady(top->driverData, mask);
        }
    }
    if (mask == 0) {
        return;
    }
    ChannelState *state = top->shared;
    // Procedures may close the channel, so layer and state are both held until the last use below.
    Zol_Retain(top);
    Zol_Retain(state);

    // While a background flush is under way, writability is spent on the flush. The bit is then
    // removed, so watchers waiting to write are not called in this pass.
    if ((state->flagBits & ZOL_CHAN_BG_FLUSH) && (mask & ZOL_WRITABLE)) {
        (void)ZolFlushChannel(NULL, top, 1);
        mask &= ~ZOL_WRITABLE;
    }

    IoThreadData *tsd = ZolIoThreadData();
    WatcherWalk walk;
    walk.current = state->watchers;
    walk.next = tsd->walks;
    // The walk lives on this call's stack and is linked at the head of the thread's list. A nested
    // signal adds its own in front and takes it off before returning, so the list is back in order
    // when this one is unlinked.
    tsd->walks = &walk;
    while (walk.current != NULL) {
        ChannelWatcher *watcher = walk.current;
        // The successor is stored before the call because the procedure may remove, and so free,
        // its own watcher.
        walk.current = watcher->next;
        if (watcher->mask & mask) {
            watcher->proc(watcher->clientData, mask);
        }
    }
    tsd->walks = walk.next;

    // The driver is tested after the procedures have run, since one of them may have closed the
    // channel.
    if (top->driver != NULL) {
        ZolRearmChannelEvents(top);
    }
    Zol_Release(state);
    Zol_Release(top);
}

/*
 * ------------------------------------------------------------------------
 * fileevent scripts.
 * ------------------------------------------------------------------------
 */

static void DropEventScript(Zol_Interp *interp, Channel *chan, int mask);

/* A binding's watcher: evaluates its script at global level.  A failing
 * script is removed before its error is reported. */
void RunEventScript(Zol_ClientData clientData, int mask)
{
    (void)mask;
    FileEventBinding *binding = static_cast<FileEventBinding *>(clientData);
    Zol_Interp *interp = binding->interp;
    Channel *chan = binding->channel;
    // The mask is copied now because the binding may no longer exist once the script has run.
    int bindingMask = binding->mask;
    /* The script may replace or delete the binding, or close the
     * channel: what is used afterwards is held. */
    Zol_Obj *script = binding->script;
    Zol_IncrRefCount(script);
    Zol_Retain(interp);
    Zol_Retain(chan);
    int code = Zol_EvalObjWithFlags(interp, script, ZOL_EVAL_GLOBAL);
    if (code != ZOL_OK) {
        if (chan->driver != NULL) {
            // The binding is looked up afresh by interpreter and mask, not through the old
            // pointer. If the script deleted its binding, nothing is found; if it installed
            // another for the same event, that one is dropped.
            DropEventScript(interp, chan, bindingMask);
        }
        Zol_BackgroundError(interp);
    }
    Zol_Release(chan);
    Zol_Release(interp);
    Zol_DecrRefCount(script);
}

// Returns the link that points at the binding, so a caller can unlink it without searching again.
// When there is no match, the link at the end of the list is returned and holds NULL.
static FileEventBinding **FindBinding(ChannelState *state, Zol_Interp *interp,
                                      int mask)
{
    FileEventBinding **link = &state->eventBindings;
    while (*link != NULL &&
           !((*link)->interp == interp && (*link)->mask == mask)) {
        link = &(*link)->next;
    }
    return link;
}

static void AddEventScript(Zol_Interp *interp, Channel *chan, int mask,
                           Zol_Obj *script)
{
    ChannelState *state = chan->shared;
    FileEventBinding *binding = *FindBinding(state, interp, mask);
    // The new reference is taken before the old one is released. When a script is replaced by the
    // very same object, the opposite order could free it in between.
    Zol_IncrRefCount(script);
    if (binding != NULL) {
        Zol_DecrRefCount(binding->script);
        binding->script = script;
        return;
    }
    binding = static_cast<FileEventBinding *>(
        Zol_AllocMemory(sizeof(FileEventBinding)));
    binding->channel = chan;
    binding->script = script;
    binding->interp = interp;
    binding->mask = mask;
    binding->next = state->eventBindings;
    state->eventBindings = binding;
    // The binding serves as the client data, which keeps the watchers of different bindings
    // distinct. Replacing a script above needs no change here, as the watcher reads the script
    // from the binding when it runs.
    Zol_AddChannelWatcher(chan, mask, RunEventScript, binding);
}

// The caller must have unlinked the binding already. The watcher goes first, since it holds a
// pointer to the memory freed last.
static void FreeBinding(FileEventBinding *binding)
{
    Zol_RemoveChannelWatcher(binding->channel, RunEventScript, binding);
    Zol_DecrRefCount(binding->script);
    Zol_FreeMemory(binding);
}

static void DropEventScript(Zol_Interp *interp, Channel *chan, int mask)
{
    FileEventBinding **link = FindBinding(chan->shared, interp, mask);
    FileEventBinding *binding = *link;
    if (binding != NULL) {
        *link = binding->next;
        FreeBinding(binding);
    }
}

void ZolDropInterpEventScripts(Zol_Interp *interp, ChannelState *state)
{
    FileEventBinding **link = &state->eventBindings;
    // After a removal the link already leads to the next binding, so it moves on only when an
    // entry is kept. Advancing in both cases would skip the one after each removal.
    while (*link != NULL) {
        FileEventBinding *binding = *link;
        if (binding->interp == interp) {
            *link = binding->next;
            FreeBinding(binding);
        } else {
            link = &binding->next;
        }
    }
}

int Zol_FileeventObjCmd(Zol_ClientData clientData, Zol_Interp *interp,
                        int objc, Zol_Obj *const objv[])
{
    (void)clientData;
    static const char *const eventNames[] = {"readable", "writable", NULL};
    static const int eventMasks[] = {ZOL_READABLE, ZOL_WRITABLE};
    if (objc != 3 && objc != 4) {
        Zol_WrongArgsError(interp, 1, objv, "channelId event ?script?");
        return ZOL_ERROR;
    }
    int index;
    if (Zol_GetIndexFromObj(interp, objv[2], eventNames, "event name", 0,
                            &index) != ZOL_OK) {
        return ZOL_ERROR;
    }
    int mask = eventMasks[index];
    int modes;
    Channel *chan = Zol_FindChannel(interp, Zol_GetObjString(objv[1]), &modes);
    if (chan == NULL) {
        return ZOL_ERROR;
    }
    if ((modes & mask) == 0) {
        Zol_AppendResult(interp, "channel is not ",
                         mask == ZOL_READABLE ? "readable" : "writable", NULL);
        return ZOL_ERROR;
    }
    // Without a script argument the command is a query: it returns the script bound for this
    // interpreter and event, and changes nothing.
    if (objc == 3) {
        FileEventBinding *binding = *FindBinding(chan->shared, interp, mask);
        if (binding != NULL) {
            Zol_SetObjResult(interp, binding->script);
        }
        return ZOL_OK;
    }
    // An empty script removes the binding, and doing so when none exists has no effect.
    if (Zol_GetObjString(objv[3])[0] == '\0') {
        DropEventScript(interp, chan, mask);
    } else {
        AddEventScript(interp, chan, mask, objv[3]);
    }
    return ZOL_OK;
}
