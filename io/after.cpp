/*
 * after.cpp --
 *
 *	The after command: schedules scripts after a delay (a timer) or for
 *	the next idle time, lists and cancels them, or simply sleeps.
 *	Scheduled scripts run at global level while the event loop is
 *	serviced; any code but 0 they end with becomes a background error.
 */

#include <cstdio>
#include <cstring>

#include "core/memory.h"
#include "core/number.h"
#include "io/events.h"

// Keeps one AfterEvent for every pending script, reachable through its registry's list, its id and
// its script text; Link and Unlink keep these three in step. Zol_AfterObjCmd gets the registry,
// which FetchRegistry creates on first use, and Schedule builds an event and hands its address to
// the timer or idle queue, which passes it back to RunAfterEvent. An event ends by running, by
// being cancelled or with its interpreter, and its script reference and memory are released then.
// Outside the teardown of a whole registry, an event must be unlinked before it is freed.
#define AFTER_KEY "zolAfter"

namespace {
struct AfterEvent;

/*
 * The scheduled events of one interpreter: a list, newest first, with
 * lookups by id and by script, so that running, cancelling or naming one
 * of many events does not walk all of them.
 */
struct AfterRegistry {
    Zol_Interp *interp;
    AfterEvent *events; /* newest first */
    Zol_HashTable byId;    /* id -> event */
    Zol_HashTable scripts; /* script value -> newest event with it */
};

struct AfterEvent {
    AfterRegistry *registry;
    Zol_Obj *command; /* one reference held */
    int id;           /* the number in the event's name */
    // Also decides which queue CancelEvent takes the event from, so the code relies on real timer
    // tokens being non-zero.
    int timerId;      /* 0 for an idle script */
    AfterEvent *prev;
    AfterEvent *next;
    // Only the newest event of such a chain is in the scripts table; the others are reached
    // through sameOlder.
    AfterEvent *sameNewer; /* the events with the same script */
    AfterEvent *sameOlder;
};
}

static void RunAfterEvent(Zol_ClientData clientData);

// Going through an unsigned 32-bit number gives one key for an id however it was obtained: an int
// id of -1 and a parsed 4294967295 both become 4294967295, with no sign extension where pointers
// are wider.
static Zol_ClientData IdKey(uint32_t id)
{
    return reinterpret_cast<Zol_ClientData>(static_cast<uintptr_t>(id));
}

/* Puts a new event at the head of its registry's list. */
static void Link(AfterEvent *event)
{
    AfterRegistry *registry = event->registry;
    event->prev = NULL;
    event->next = registry->events;
    if (registry->events != NULL) {
        registry->events->prev = event;
    }
    registry->events = event;
    int isNew;
    Zol_SetHashValue(Zol_CreateHashEntry(&registry->byId,
                                         IdKey(static_cast<uint32_t>(event->id)),
                                         &isNew),
                     event);
    // The table keeps one entry per script text. If A and then B are scheduled with the same
    // script, the entry moves from A to B, B's sameOlder is A and A's sameNewer is B.
    Zol_HashEntry *entry =
        Zol_CreateHashEntry(&registry->scripts, event->command, &isNew);
    event->sameNewer = NULL;
    event->sameOlder =
        isNew ? NULL : static_cast<AfterEvent *>(Zol_GetHashValue(entry));
    if (event->sameOlder != NULL) {
        event->sameOlder->sameNewer = event;
    }
    Zol_SetHashValue(entry, event);
}

// Takes the event out of the list and both tables but leaves its memory, script reference and
// queued callback alone; the caller deals with those. It needs event->command for the table
// lookup, so it must come before the reference is dropped.
static void Unlink(AfterEvent *event)
{
    AfterRegistry *registry = event->registry;
    if (event->prev != NULL) {
        event->prev->next = event->next;
    } else {
        registry->events = event->next;
    }
    if (event->next != NULL) {
        event->next->prev = event->prev;
    }
    event->prev = event->next = NULL;
    Zol_HashEntry *entry = Zol_FindHashEntry(
        &registry->byId, IdKey(static_cast<uint32_t>(event->id)));
    // Link overwrites the entry when an id is already present, so the entry is deleted only while
    // it still leads to this event.
    if (entry != NULL && Zol_GetHashValue(entry) == event) {
        Zol_DeleteHashEntry(entry);
    }
    if (event->sameOlder != NULL) {
        event->sameOlder->sameNewer = event->sameNewer;
    }
    // With a newer twin, the table entry belongs to that twin or one newer still and stays as it
    // is. Otherwise this event is the newest: the entry passes to the next older one, or goes when
    // there is none. Removing B from the pair A, B leaves the entry at A.
    if (event->sameNewer != NULL) {
        event->sameNewer->sameOlder = event->sameOlder;
    } else {
        entry = Zol_FindHashEntry(&registry->scripts, event->command);
        if (entry != NULL && event->sameOlder != NULL) {
            Zol_SetHashValue(entry, event->sameOlder);
        } else if (entry != NULL) {
            Zol_DeleteHashEntry(entry);
        }
    }
    event->sameNewer = event->sameOlder = NULL;
}

/* Stops an event from running and frees it (it is unlinked already). */
static void CancelEvent(AfterEvent *event)
{
    // The idle call is identified by procedure and data together, so passing the event's own
    // address cancels this one and leaves other idle scripts queued.
    if (event->timerId != 0) {
        Zol_DeleteTimerHandler(event->timerId);
    } else {
        Zol_CancelIdleCall(RunAfterEvent, event);
    }
    Zol_DecrRefCount(event->command);
    Zol_FreeMemory(event);
}

// Runs as the delete procedure of the interpreter's associated data. Events are popped from the
// list without Unlink, since both tables are discarded as a whole afterwards; cancelling them
// keeps the event loop from calling back with freed memory.
static void DeleteAfterRegistry(Zol_ClientData clientData, Zol_Interp *interp)
{
    (void)interp;
    AfterRegistry *registry = static_cast<AfterRegistry *>(clientData);
    while (registry->events != NULL) {
        AfterEvent *event = registry->events;
        registry->events = event->next;
        CancelEvent(event);
    }
    Zol_DeleteHashTable(&registry->byId);
    Zol_DeleteHashTable(&registry->scripts);
    Zol_FreeMemory(registry);
}

static void RunAfterEvent(Zol_ClientData clientData)
{
    AfterEvent *event = static_cast<AfterEvent *>(clientData);
    Zol_Interp *interp = event->registry->interp;
    // Unlinking comes before the evaluation because the script may use the after command itself or
    // delete its interpreter. Once out of the registry, the event can be neither cancelled nor
    // freed by the teardown while it runs, and the registry is not touched again below.
    Unlink(event);
    // Keeps the interpreter's memory valid until the error has been queued, even if the script
    // deletes it. The script text stays valid likewise, through the reference the event still
    // holds.
    Zol_Retain(interp);
    int length;
    const char *script = Zol_GetStringFromObj(event->command, &length);
    int code = Zol_EvalScript(interp, script, length, ZOL_EVAL_GLOBAL);
    if (code != ZOL_OK) {
        Zol_AddErrorInfo(interp, "\n    (\"after\" script)");
        Zol_BackgroundError(interp);
    }
    Zol_Release(interp);
    Zol_DecrRefCount(event->command);
    Zol_FreeMemory(event);
}

/* The event named by `name` ("after#<id>"), or NULL. */
static AfterEvent *FindAfterEvent(AfterRegistry *registry, const char *name)
{
    if (std::strncmp(name, "after#", 6) != 0) {
        return NULL;
    }
    /* The number is read as strtoul reads it with a 32-bit long: white
     * space and a sign may lead, and a number too large reads as the
     * largest. */
    const char *digits = name + 6;
    const char *end;
    uint32_t id = ZolStrtoul32(digits, &end, 10);
    // Requires at least one digit and nothing after the number: \"after#12\" gives id 12, while
    // \"after#\" and \"after#12x\" name no event.
    if (end == digits || *end != '\0') {
        return NULL;
    }
    Zol_HashEntry *entry =
        Zol_FindHashEntry(&registry->byId, IdKey(static_cast<uint32_t>(id)));
    return entry != NULL ? static_cast<AfterEvent *>(Zol_GetHashValue(entry))
                         : NULL;
}

static Zol_Obj *EventName(const AfterEvent *event)
{
    Zol_Obj *name = Zol_NewStringObj("after#", 6);
    // The longest 32-bit value, -2147483648, takes 11 characters and a terminator, so 16 bytes are
    // enough.
    char digits[16];
    int length = std::snprintf(digits, sizeof digits, "%d", event->id);
    Zol_AppendToObj(name, digits, length);
    return name;
}

/* Schedules the script words objv[0..objc-1]. */
static int Schedule(Zol_Interp *interp, AfterRegistry *registry, int ms,
                    int idle, int objc, Zol_Obj *const objv[])
{
    // A single word is used as it stands and several are joined into a new value. For \"after 100
    // set x 1\" the caller passes the last three words, giving the script \"set x 1\". Callers
    // make sure that objc is at least 1.
    Zol_Obj *command = objc == 1 ? objv[0] : Zol_ConcatValues(objc, objv);
    AfterEvent *event =
        static_cast<AfterEvent *>(Zol_AllocMemory(sizeof(AfterEvent)));
    event->registry = registry;
    event->command = command;
    Zol_IncrRefCount(command);
    event->id = ZolNextAfterId();
    if (idle) {
        event->timerId = 0;
        Zol_DoWhenIdle(RunAfterEvent, event);
    } else {
        event->timerId = Zol_CreateTimerHandler(ms, RunAfterEvent, event);
    }
    Link(event);
    Zol_SetObjResult(interp, EventName(event));
    return ZOL_OK;
}

// Finds the interpreter's registry or creates it, then stores it as the client data of the command
// named by commandWord, so that later calls skip this lookup. Ownership stays with the associated
// data, whose delete procedure frees the registry; the zeroed info gives the command no delete
// procedure of its own.
static AfterRegistry *FetchRegistry(Zol_Interp *interp, Zol_Obj *commandWord)
{
    AfterRegistry *registry = static_cast<AfterRegistry *>(
        Zol_GetAssocData(interp, AFTER_KEY, NULL));
    if (registry == NULL) {
        registry = static_cast<AfterRegistry *>(
            Zol_AllocMemory(sizeof(AfterRegistry)));
        registry->interp = interp;
        registry->events = NULL;
        Zol_InitHashTable(&registry->byId, ZOL_ONE_WORD_KEYS);
        ZolInitObjKeyedHashTable(&registry->scripts);
        Zol_SetAssocData(interp, AFTER_KEY, DeleteAfterRegistry, registry);
    }
    /* From now on the command carries the registry. */
    Zol_CmdInfo info;
    std::memset(&info, 0, sizeof info);
    info.hasNativeObjectProc = 1;
    info.objectProc = Zol_AfterObjCmd;
    info.objectData = registry;
    info.deleteData = registry;
    (void)Zol_SetCommandInfo(interp, Zol_GetObjString(commandWord), &info);
    return registry;
}

int Zol_AfterObjCmd(Zol_ClientData clientData, Zol_Interp *interp, int objc,
                    Zol_Obj *const objv[])
{
    static const char *const afterSubCmds[] = {"cancel", "idle", "info",
                                               NULL};
    // These values index afterSubCmds, so both must keep the same order.
    enum { AFTER_CANCEL, AFTER_IDLE, AFTER_INFO };
    if (objc < 2) {
        Zol_WrongArgsError(interp, 1, objv, "option ?arg arg ...?");
        return ZOL_ERROR;
    }
    AfterRegistry *registry = static_cast<AfterRegistry *>(clientData);
    if (registry == NULL) {
        registry = FetchRegistry(interp, objv[0]);
    }

    int ms = 0;
    // Stays -1 when the first argument is a delay; a subcommand sets it to 0 or more.
    int index = -1;
    // A value already held as an integer is taken directly. Otherwise a leading digit selects
    // number parsing, so \"12x\" is reported as a bad number and not as an unknown subcommand.
    if (objv[1]->type == &zolIntType) {
        ms = objv[1]->internal.longValue;
    } else {
        const char *word = Zol_GetObjString(objv[1]);
        if (word[0] >= '0' && word[0] <= '9') {
            if (Zol_GetIntFromObj(interp, objv[1], &ms) != ZOL_OK) {
                return ZOL_ERROR;
            }
        } else if (Zol_GetIndexFromObj(NULL, objv[1], afterSubCmds, "", 0,
                                       &index) != ZOL_OK) {
            Zol_AppendResult(interp, "bad argument \"", word,
                             "\": must be cancel, idle, info, or a number",
                             NULL);
            return ZOL_ERROR;
        }
    }

    if (index < 0) {
        // A negative delay, such as an integer value of -5, counts as 0.
        if (ms < 0) {
            ms = 0;
        }
        // Without a script there is nothing to schedule, so the command just sleeps and no event
        // is made.
        if (objc == 2) {
            Zol_Sleep(ms);
            return ZOL_OK;
        }
        return Schedule(interp, registry, ms, 0, objc - 2, objv + 2);
    }

    switch (index) {
    case AFTER_CANCEL: {
        if (objc < 3) {
            Zol_WrongArgsError(interp, 2, objv, "id|command");
            return ZOL_ERROR;
        }
        Zol_Obj *words = objc == 3 ? objv[2]
                                   : Zol_ConcatValues(objc - 2, objv + 2);
        // The joined value is new and text points into it, so the reference is held until both
        // lookups are done.
        Zol_IncrRefCount(words);
        int length;
        const char *text = Zol_GetStringFromObj(words, &length);
        /* The newest event with this script, else the event this names. */
        Zol_HashEntry *entry = Zol_FindHashEntry(&registry->scripts, words);
        AfterEvent *found =
            entry != NULL ? static_cast<AfterEvent *>(Zol_GetHashValue(entry))
                          : NULL;
        if (found == NULL) {
            found = FindAfterEvent(registry, text);
        }
        Zol_DecrRefCount(words);
        // Cancelling something that is not pending is no error. With several events of one script,
        // each cancel by text removes the newest, so repeated calls work back to the oldest.
        if (found != NULL) {
            Unlink(found);
            CancelEvent(found);
        }
        return ZOL_OK;
    }
    case AFTER_IDLE:
        if (objc < 3) {
            Zol_WrongArgsError(interp, 2, objv, "script script ...");
            return ZOL_ERROR;
        }
        return Schedule(interp, registry, 0, 1, objc - 2, objv + 2);
    case AFTER_INFO: {
        if (objc == 2) {
            Zol_Obj *list = Zol_NewListObj(0, NULL);
            for (AfterEvent *event = registry->events; event != NULL;
                 event = event->next) {
                Zol_ListObjAppendElement(interp, list, EventName(event));
            }
            Zol_SetObjResult(interp, list);
            return ZOL_OK;
        }
        if (objc != 3) {
            Zol_WrongArgsError(interp, 2, objv, "?id?");
            return ZOL_ERROR;
        }
        const char *name = Zol_GetObjString(objv[2]);
        AfterEvent *event = FindAfterEvent(registry, name);
        if (event == NULL) {
            Zol_AppendResult(interp, "event \"", name, "\" doesn't exist",
                             NULL);
            return ZOL_ERROR;
        }
        // The result is a two-element list of the script and its kind, for example {set x 1}
        // timer.
        Zol_Obj *pair[2] = {event->command,
                            Zol_NewStringObj(event->timerId != 0 ? "timer"
                                                                 : "idle",
                                             -1)};
        Zol_SetObjResult(interp, Zol_NewListObj(2, pair));
        return ZOL_OK;
    }
    default:
        Zol_FatalError("Zol_AfterObjCmd: bad subcommand index to afterSubCmds");
    }
    return ZOL_OK;
}
