/*
 * tracecmd.cpp --
 *
 *	The trace command attaches scripts to variables (run when the
 *	variable is read, written, unset or used by the array command as a
 *	whole) and to commands (run when the command is renamed or deleted).
 *	It has the subcommand form (trace add, trace remove, trace list) and
 *	the older one (trace variable, trace vdelete, trace vinfo), which
 *	write and report the operations differently.  Also here: the
 *	functions that add, remove and enumerate command traces.
 *
 *	Every trace made here carries one TraceScriptRecord.  A variable
 *	trace always includes unset and a command trace always includes
 *	delete, so the record is freed when its variable or command goes
 *	away.  The records of an interpreter are also kept in a list of their
 *	own, and whatever is left in it when the interpreter is deleted is
 *	freed then: some ways of losing a trace (a variable unset from inside
 *	its own trace, a command deleted from inside its rename trace) do
 *	not call the trace once more.
 *
 *	To remove a trace without a walk along the list of its variable or
 *	command, the records are also indexed by (variable or command,
 *	operations, script), the records of one key chained newest first,
 *	which is the order of the list.  A record whose trace went without a
 *	last call stays in its chain until a removal meets it and finds no
 *	trace of it on the variable or command.
 */

#include "commands/tracecmd.h"

#include <cstring>

#include "core/interp.h"
#include "core/memory.h"
#include "core/namespace.h"
#include "core/obj.h"
#include "core/tracelist.h"
#include "core/var.h"

/*
 * ------------------------------------------------------------------------
 * Command traces.
 * ------------------------------------------------------------------------
 */

#define COMMAND_TRACE_KINDS (ZOL_TRACE_RENAME | ZOL_TRACE_DELETE)

/* A command with more traces than this indexes them by client data. */
#define COMMAND_TRACE_INDEX_THRESHOLD 8

/* Chains a trace into its command's index as the newest of its data. */
static void IndexCommandTrace(Zol_HashTable *index, CommandTrace *trace)
{
    int isNew;
    Zol_HashEntry *entry =
        Zol_CreateHashEntry(index, trace->clientData, &isNew);
    trace->sameData =
        isNew ? NULL : static_cast<CommandTrace *>(Zol_GetHashValue(entry));
    Zol_SetHashValue(entry, trace);
}

static void BuildCommandTraceIndex(Command *command)
{
    Zol_HashTable *index =
        static_cast<Zol_HashTable *>(Zol_AllocMemory(sizeof(Zol_HashTable)));
    Zol_InitHashTable(index, ZOL_ONE_WORD_KEYS);
    /* Oldest first, so that each chain ends up newest first. */
    CommandTrace *trace = command->commandTraces;
    while (trace->next != NULL) {
        trace = trace->next;
    }
    for (; trace != NULL; trace = trace->prev) {
        IndexCommandTrace(index, trace);
    }
    command->traceIndex = index;
}

/* The first trace of a command, in list order, with this procedure,
 * kinds and client data, or NULL. */
static CommandTrace *FindCommandTrace(Command *command,
                                      Zol_CommandTraceProc *proc, int flags,
                                      Zol_ClientData clientData)
{
    CommandTrace *trace = command->commandTraces;
    if (command->traceIndex != NULL) {
        Zol_HashEntry *entry =
            Zol_FindHashEntry(command->traceIndex, clientData);
        trace = entry != NULL
                    ? static_cast<CommandTrace *>(Zol_GetHashValue(entry))
                    : NULL;
    }
    for (; trace != NULL; trace = command->traceIndex != NULL
                                      ? trace->sameData
                                      : trace->next) {
        if (trace->proc == proc && trace->flags == flags &&
            trace->clientData == clientData) {
            return trace;
        }
    }
    return NULL;
}

/* Unlinks one trace of a command (a walk about to visit it goes past it)
 * and frees it once no walk holds it. */
static void UnlinkCommandTrace(Zol_Interp *interp, Command *command,
                               CommandTrace *trace)
{
    ZolUnlinkTraceRecord(interp->activeCommandTraces,
                         &command->commandTraces, &command->traceIndex, trace);
}

int Zol_TraceCommand(Zol_Interp *interp, const char *cmdName, int flags,
                     Zol_CommandTraceProc *proc, Zol_ClientData clientData)
{
    Command *command = ZolFindCommand(interp, cmdName, NULL, ZOL_LEAVE_ERR_MSG);
    if (command == NULL) {
        return ZOL_ERROR;
    }
    CommandTrace *trace =
        static_cast<CommandTrace *>(Zol_AllocMemory(sizeof(CommandTrace)));
    trace->proc = proc;
    trace->clientData = clientData;
    trace->flags = flags & COMMAND_TRACE_KINDS;
    trace->next = command->commandTraces;
    trace->prev = NULL;
    trace->sameData = NULL;
    if (trace->next != NULL) {
        trace->next->prev = trace;
    }
    command->commandTraces = trace;
    if (command->traceIndex != NULL) {
        IndexCommandTrace(command->traceIndex, trace);
    } else {
        int length = 0;
        for (CommandTrace *each = trace;
             each != NULL && length <= COMMAND_TRACE_INDEX_THRESHOLD;
             each = each->next) {
            length++;
        }
        if (length > COMMAND_TRACE_INDEX_THRESHOLD) {
            BuildCommandTraceIndex(command);
        }
    }
    return ZOL_OK;
}

void Zol_UntraceCommand(Zol_Interp *interp, const char *cmdName, int flags,
                        Zol_CommandTraceProc *proc, Zol_ClientData clientData)
{
    Command *command = ZolFindCommand(interp, cmdName, NULL, 0);
    if (command == NULL) {
        return;
    }
    CommandTrace *trace = FindCommandTrace(
        command, proc, flags & COMMAND_TRACE_KINDS, clientData);
    if (trace != NULL) {
        UnlinkCommandTrace(interp, command, trace);
    }
}

Zol_ClientData Zol_CommandTraceInfo(Zol_Interp *interp, const char *cmdName,
                                    int, Zol_CommandTraceProc *proc,
                                    Zol_ClientData prevData)
{
    Command *command = ZolFindCommand(interp, cmdName, NULL, ZOL_LEAVE_ERR_MSG);
    if (command == NULL) {
        return NULL;
    }
    CommandTrace *trace = command->commandTraces;
    if (prevData != NULL) {
        for (; trace != NULL; trace = trace->next) {
            if (trace->clientData == prevData && trace->proc == proc) {
                trace = trace->next;
                break;
            }
        }
    }
    for (; trace != NULL; trace = trace->next) {
        if (trace->proc == proc) {
            return trace->clientData;
        }
    }
    return NULL;
}

/*
 * ------------------------------------------------------------------------
 * The records of the traces made by the trace command.
 * ------------------------------------------------------------------------
 */

/* Records flags beyond the operations: an old-style variable trace. */
#define TRACE_OLD_STYLE ZOL_TRACE_CLIENT_BIT

struct TraceScriptRecord {
    TraceScriptRecord *prev; /* the interpreter's list of records */
    TraceScriptRecord *next;
    int removed;             /* freed already (the memory may be retained) */
    int flags;               /* the operations, and TRACE_OLD_STYLE */
    Zol_HashEntry *indexEntry;  /* the record's key, or NULL */
    TraceScriptRecord *newer;   /* the chain of records of that key */
    TraceScriptRecord *older;
    int length;              /* bytes of the script */
    char script[1];          /* the script, NUL-terminated */
};

/* The head of an interpreter's list of records and the index of its
 * variable traces, kept as its associated data. */
struct TraceScriptList {
    TraceScriptRecord *first;
    Zol_HashTable index; /* IndexKey -> the newest record of the key */
};

/* The key of the index.  A key in the table is a copy of its own. */
struct IndexKey {
    void *owner; /* the Var or the Command */
    int flags;
    int length;
    const char *script;
};

static unsigned int IndexKeyHash(Zol_HashTable *, void *keyPtr)
{
    const IndexKey *key = static_cast<const IndexKey *>(keyPtr);
    uintptr_t word = reinterpret_cast<uintptr_t>(key->owner);
    unsigned int hash = static_cast<unsigned int>(word ^ (word >> 32)) * 31u +
                        static_cast<unsigned int>(key->flags);
    for (int i = 0; i < key->length; i++) {
        hash = (hash ^ static_cast<unsigned char>(key->script[i])) * 16777619u;
    }
    return hash;
}

static int IndexKeyCompare(void *keyPtr, Zol_HashEntry *entry)
{
    const IndexKey *a = static_cast<const IndexKey *>(keyPtr);
    const IndexKey *b =
        reinterpret_cast<const IndexKey *>(entry->key.oneWordValue);
    return a->owner == b->owner && a->flags == b->flags &&
           a->length == b->length &&
           std::memcmp(a->script, b->script, static_cast<size_t>(a->length)) ==
               0;
}

static Zol_HashEntry *IndexKeyNewEntry(Zol_HashTable *, void *keyPtr)
{
    const IndexKey *key = static_cast<const IndexKey *>(keyPtr);
    IndexKey *copy = static_cast<IndexKey *>(Zol_AllocMemory(ZolCheckedAdd(
        static_cast<int>(sizeof(IndexKey)), key->length)));
    char *script = reinterpret_cast<char *>(copy + 1);
    std::memcpy(script, key->script, static_cast<size_t>(key->length));
    copy->owner = key->owner;
    copy->flags = key->flags;
    copy->length = key->length;
    copy->script = script;
    Zol_HashEntry *entry =
        static_cast<Zol_HashEntry *>(Zol_AllocMemory(sizeof(Zol_HashEntry)));
    entry->key.oneWordValue = reinterpret_cast<char *>(copy);
    return entry;
}

static void IndexKeyFreeEntry(Zol_HashEntry *entry)
{
    Zol_FreeMemory(entry->key.oneWordValue);
    Zol_FreeMemory(entry);
}

static const Zol_HashKeyType indexKeyType = {
    ZOL_HASH_KEY_TYPE_VERSION, 0, IndexKeyHash, IndexKeyCompare,
    IndexKeyNewEntry, IndexKeyFreeEntry,
};

static const char traceListKey[] = "zolTraceScripts";

static void FreeRecordList(Zol_ClientData clientData, Zol_Interp *)
{
    TraceScriptList *list = static_cast<TraceScriptList *>(clientData);
    while (list->first != NULL) {
        TraceScriptRecord *record = list->first;
        list->first = record->next;
        /* A trace still running it must not unlink it from a list and an
         * index that are gone. */
        record->removed = 1;
        record->indexEntry = NULL;
        Zol_EventuallyFree(record, ZOL_DYNAMIC);
    }
    Zol_DeleteHashTable(&list->index);
    Zol_FreeMemory(list);
}

static TraceScriptList *RecordList(Zol_Interp *interp)
{
    TraceScriptList *list = static_cast<TraceScriptList *>(
        Zol_GetAssocData(interp, traceListKey, NULL));
    if (list == NULL) {
        list = static_cast<TraceScriptList *>(
            Zol_AllocMemory(sizeof(TraceScriptList)));
        list->first = NULL;
        Zol_InitHashTableWithKeyType(&list->index, ZOL_CUSTOM_PTR_KEYS,
                                     &indexKeyType);
        Zol_SetAssocData(interp, traceListKey, FreeRecordList, list);
    }
    return list;
}

static TraceScriptRecord *NewRecord(Zol_Interp *interp, int flags,
                                    Zol_Obj *script)
{
    int length;
    const char *text = Zol_GetStringFromObj(script, &length);
    TraceScriptRecord *record = static_cast<TraceScriptRecord *>(
        Zol_AllocMemory(ZolCheckedAdd(
            static_cast<int>(offsetof(TraceScriptRecord, script)),
            ZolCheckedAdd(length, 1))));
    record->removed = 0;
    record->flags = flags;
    record->indexEntry = NULL;
    record->newer = NULL;
    record->older = NULL;
    record->length = length;
    std::memcpy(record->script, text, static_cast<size_t>(length));
    record->script[length] = '\0';

    TraceScriptList *list = RecordList(interp);
    record->prev = NULL;
    record->next = list->first;
    if (list->first != NULL) {
        list->first->prev = record;
    }
    list->first = record;
    return record;
}

/* Enters a record in the index, as the newest of its key. */
static void IndexRecord(Zol_Interp *interp, TraceScriptRecord *record,
                        void *owner)
{
    TraceScriptList *list = RecordList(interp);
    IndexKey key = {owner, record->flags, record->length, record->script};
    int isNew;
    Zol_HashEntry *entry = Zol_CreateHashEntry(&list->index, &key, &isNew);
    record->older = isNew ? NULL
                          : static_cast<TraceScriptRecord *>(
                                Zol_GetHashValue(entry));
    if (record->older != NULL) {
        record->older->newer = record;
    }
    record->newer = NULL;
    record->indexEntry = entry;
    Zol_SetHashValue(entry, record);
}

static void UnindexRecord(TraceScriptRecord *record)
{
    if (record->indexEntry == NULL) {
        return;
    }
    if (record->newer != NULL) {
        record->newer->older = record->older;
    } else if (record->older != NULL) {
        Zol_SetHashValue(record->indexEntry, record->older);
    } else {
        Zol_DeleteHashEntry(record->indexEntry);
    }
    if (record->older != NULL) {
        record->older->newer = record->newer;
    }
    record->indexEntry = NULL;
    record->newer = NULL;
    record->older = NULL;
}

/* Frees a record (later, when a trace running it holds it). */
static void FreeRecord(Zol_Interp *interp, TraceScriptRecord *record)
{
    if (record->removed) {
        return;
    }
    record->removed = 1;
    UnindexRecord(record);
    if (record->prev != NULL) {
        record->prev->next = record->next;
    } else {
        TraceScriptList *list = static_cast<TraceScriptList *>(
            Zol_GetAssocData(interp, traceListKey, NULL));
        if (list != NULL) {
            list->first = record->next;
        }
    }
    if (record->next != NULL) {
        record->next->prev = record->prev;
    }
    Zol_EventuallyFree(record, ZOL_DYNAMIC);
}

/*
 * ------------------------------------------------------------------------
 * Running the scripts.
 * ------------------------------------------------------------------------
 */

/* Evaluates a trace script, keeping the interpreter's result as it was;
 * with `errorPtr`, the error value of a failing script (with a
 * reference) is stored there. */
static void EvalTraceScript(Zol_Interp *interp, const char *script,
                            Zol_Obj **errorPtr)
{
    Zol_SavedResult saved;
    Zol_SaveResult(interp, &saved);
    int code = Zol_Eval(interp, script);
    if (code == ZOL_ERROR && errorPtr != NULL) {
        *errorPtr = Zol_GetObjResult(interp);
        Zol_IncrRefCount(*errorPtr);
    }
    Zol_RestoreResult(interp, &saved);
}

static void RunCommandTraceScript(Zol_ClientData clientData,
                                  Zol_Interp *interp, const char *oldName,
                                  const char *newName, int flags)
{
    TraceScriptRecord *record = static_cast<TraceScriptRecord *>(clientData);
    Zol_Retain(record);
    if ((record->flags & flags) && !(interp->flags & ZOL_INTERP_DELETED)) {
        Zol_DynString script;
        Zol_DynStringInit(&script);
        Zol_DynStringAppend(&script, record->script, record->length);
        Zol_DynStringAppendElement(&script, oldName != NULL ? oldName : "");
        Zol_DynStringAppendElement(&script, newName != NULL ? newName : "");
        Zol_DynStringAppend(&script,
                            (flags & ZOL_TRACE_RENAME) ? " rename" : " delete",
                            -1);
        EvalTraceScript(interp, script.text, NULL);
        Zol_DynStringFree(&script);
    }
    if (flags & ZOL_TRACE_DELETE) {
        /* The command goes, and its list of traces with it. */
        FreeRecord(interp, record);
    }
    Zol_Release(record);
}

static char *RunVarTraceScript(Zol_ClientData clientData, Zol_Interp *interp,
                               const char *name, const char *element,
                               int flags)
{
    TraceScriptRecord *record = static_cast<TraceScriptRecord *>(clientData);
    Zol_Obj *error = NULL;
    Zol_Retain(record);
    if ((record->flags & flags) && !(flags & ZOL_INTERP_DESTROYED) &&
        !Zol_InterpDeleted(interp) && record->length > 0) {
        const char *operation;
        if (record->flags & TRACE_OLD_STYLE) {
            operation = (flags & ZOL_TRACE_ARRAY)    ? " a"
                        : (flags & ZOL_TRACE_READS)  ? " r"
                        : (flags & ZOL_TRACE_WRITES) ? " w"
                                                     : " u";
        } else {
            operation = (flags & ZOL_TRACE_ARRAY)    ? " array"
                        : (flags & ZOL_TRACE_READS)  ? " read"
                        : (flags & ZOL_TRACE_WRITES) ? " write"
                                                     : " unset";
        }
        Zol_DynString script;
        Zol_DynStringInit(&script);
        Zol_DynStringAppend(&script, record->script, record->length);
        Zol_DynStringAppendElement(&script, name);
        Zol_DynStringAppendElement(&script, element != NULL ? element : "");
        Zol_DynStringAppend(&script, operation, -1);
        EvalTraceScript(interp, script.text, &error);
        Zol_DynStringFree(&script);
    }
    if (flags & ZOL_TRACE_DESTROYED) {
        /* The variable goes: its traces go with it and cannot fail. */
        if (error != NULL) {
            Zol_DecrRefCount(error);
            error = NULL;
        }
        FreeRecord(interp, record);
    }
    Zol_Release(record);
    return reinterpret_cast<char *>(error);
}

/*
 * ------------------------------------------------------------------------
 * The trace command.
 * ------------------------------------------------------------------------
 */

static const char *const commandOperations[] = {"delete", "rename", NULL};
static const int commandOperationFlags[] = {ZOL_TRACE_DELETE,
                                            ZOL_TRACE_RENAME};
static const char *const variableOperations[] = {"array", "read", "unset",
                                                 "write", NULL};
static const int variableOperationFlags[] = {ZOL_TRACE_ARRAY, ZOL_TRACE_READS,
                                             ZOL_TRACE_UNSETS,
                                             ZOL_TRACE_WRITES};

/* The flags of an operation list; -1 with a message on error. */
static int ParseOperationList(Zol_Interp *interp, Zol_Obj *opList,
                              const char *const *table, const int *flagTable,
                              const char *emptyMessage)
{
    int count;
    Zol_Obj **elements;
    if (Zol_ListObjGetElements(interp, opList, &count, &elements) != ZOL_OK) {
        return -1;
    }
    if (count == 0) {
        Zol_ResetResult(interp);
        Zol_AppendResult(interp, emptyMessage, (char *)NULL);
        return -1;
    }
    int flags = 0;
    for (int i = 0; i < count; i++) {
        int index;
        if (Zol_GetIndexFromObj(interp, elements[i], table, "operation",
                                ZOL_EXACT, &index) != ZOL_OK) {
            return -1;
        }
        flags |= flagTable[index];
    }
    return flags;
}

/* The flags of old-style operation letters; -1 with a message on error. */
static int ParseOperationLetters(Zol_Interp *interp, Zol_Obj *ops)
{
    static const char letters[] = "rwua";
    static const int letterFlags[] = {ZOL_TRACE_READS, ZOL_TRACE_WRITES,
                                      ZOL_TRACE_UNSETS, ZOL_TRACE_ARRAY};
    int length;
    const char *text = Zol_GetStringFromObj(ops, &length);
    int flags = 0;
    for (int i = 0; i < length; i++) {
        const char *letter =
            text[i] != '\0' ? std::strchr(letters, text[i]) : NULL;
        if (letter == NULL) {
            flags = 0;
            break;
        }
        flags |= letterFlags[letter - letters];
    }
    if (flags == 0) {
        Zol_ResetResult(interp);
        Zol_AppendResult(interp, "bad operations \"", text,
                         "\": should be one or more of rwua", (char *)NULL);
        return -1;
    }
    return flags;
}

static int AddCommandTrace(Zol_Interp *interp, Zol_Obj *name, int flags,
                           Zol_Obj *script)
{
    TraceScriptRecord *record = NewRecord(interp, flags, script);
    const char *cmdName = Zol_GetObjString(name);
    if (Zol_TraceCommand(interp, cmdName, flags | ZOL_TRACE_DELETE,
                         RunCommandTraceScript, record) != ZOL_OK) {
        FreeRecord(interp, record);
        return ZOL_ERROR;
    }
    Command *command = ZolFindCommand(interp, cmdName, NULL, 0);
    if (command != NULL) {
        IndexRecord(interp, record, command);
    }
    return ZOL_OK;
}

/*
 * The newest trace record of a command or a variable, for one walk along
 * the list: asking for each record after the one before would walk the
 * list again per trace.
 */
static CommandTrace *FirstCommandTrace(Zol_Interp *interp, const char *cmdName)
{
    Command *command = ZolFindCommand(interp, cmdName, NULL, ZOL_LEAVE_ERR_MSG);
    return command != NULL ? command->commandTraces : NULL;
}

/* The record of a variable name, as trace finds it, or NULL. */
static Var *TracedVar(Zol_Interp *interp, const char *varName)
{
    Var *array;
    return ZolLocateVar(interp, varName, NULL, 0, "trace", 0,
                        ZOL_LOCATE_NO_ELEMENT, &array);
}

static VarTraceRecord *FirstVarTrace(Zol_Interp *interp, const char *varName)
{
    Var *var = TracedVar(interp, varName);
    return var != NULL ? var->traces : NULL;
}

/* The newest record of a key in the index, or NULL. */
static TraceScriptRecord *NewestRecord(Zol_Interp *interp, void *owner,
                                       int flags, Zol_Obj *script)
{
    TraceScriptList *list = RecordList(interp);
    int length;
    const char *text = Zol_GetStringFromObj(script, &length);
    IndexKey key = {owner, flags, length, text};
    Zol_HashEntry *entry = Zol_FindHashEntry(&list->index, &key);
    return entry != NULL
               ? static_cast<TraceScriptRecord *>(Zol_GetHashValue(entry))
               : NULL;
}

/* Removes the newest trace of the command with these operations and this
 * script, if there is one. */
static int RemoveCommandTrace(Zol_Interp *interp, Zol_Obj *name, int flags,
                              Zol_Obj *script)
{
    Command *command =
        ZolFindCommand(interp, Zol_GetObjString(name), NULL, ZOL_LEAVE_ERR_MSG);
    if (command == NULL) {
        return ZOL_OK;
    }
    TraceScriptRecord *record = NewestRecord(interp, command, flags, script);
    while (record != NULL) {
        TraceScriptRecord *older = record->older;
        CommandTrace *trace =
            FindCommandTrace(command, RunCommandTraceScript,
                             flags | ZOL_TRACE_DELETE, record);
        if (trace != NULL) {
            UnlinkCommandTrace(interp, command, trace);
            FreeRecord(interp, record);
            break;
        }
        /* Its trace went without a last call: it is of no command now. */
        UnindexRecord(record);
        record = older;
    }
    return ZOL_OK;
}

static int ListCommandTraces(Zol_Interp *interp, Zol_Obj *name)
{
    const char *cmdName = Zol_GetObjString(name);
    Zol_Obj *result = Zol_NewObj();
    for (CommandTrace *trace = FirstCommandTrace(interp, cmdName);
         trace != NULL; trace = trace->next) {
        if (trace->proc != RunCommandTraceScript) {
            continue;
        }
        TraceScriptRecord *record =
            static_cast<TraceScriptRecord *>(trace->clientData);
        Zol_Obj *ops = Zol_NewObj();
        if (record->flags & ZOL_TRACE_RENAME) {
            Zol_ListObjAppendElement(NULL, ops, Zol_NewStringObj("rename", -1));
        }
        if (record->flags & ZOL_TRACE_DELETE) {
            Zol_ListObjAppendElement(NULL, ops, Zol_NewStringObj("delete", -1));
        }
        Zol_Obj *pair[2] = {ops,
                            Zol_NewStringObj(record->script, record->length)};
        Zol_ListObjAppendElement(NULL, result, Zol_NewListObj(2, pair));
    }
    Zol_SetObjResult(interp, result);
    return ZOL_OK;
}

/* The flags a variable trace of this record is created (and deleted)
 * with: unset is always asked for, and errors come back as values. */
static int VarTraceFlags(int recordFlags)
{
    return recordFlags | ZOL_TRACE_UNSETS | ZOL_TRACE_RESULT_OBJECT;
}

static int AddVariableTrace(Zol_Interp *interp, Zol_Obj *name, int flags,
                            Zol_Obj *script)
{
    TraceScriptRecord *record = NewRecord(interp, flags, script);
    const char *varName = Zol_GetObjString(name);
    if (Zol_CreateVarTrace(interp, varName, NULL, VarTraceFlags(flags),
                           RunVarTraceScript, record) != ZOL_OK) {
        FreeRecord(interp, record);
        return ZOL_ERROR;
    }
    Var *var = TracedVar(interp, varName);
    if (var != NULL) {
        IndexRecord(interp, record, var);
    }
    return ZOL_OK;
}

/* Removes the newest trace of the variable with these operations and this
 * script, if there is one. */
static int RemoveVariableTrace(Zol_Interp *interp, Zol_Obj *name, int flags,
                               Zol_Obj *script)
{
    Var *var = TracedVar(interp, Zol_GetObjString(name));
    if (var == NULL) {
        return ZOL_OK;
    }
    TraceScriptRecord *record = NewestRecord(interp, var, flags, script);
    while (record != NULL) {
        TraceScriptRecord *older = record->older;
        VarTraceRecord *trace = ZolFindVarTrace(
            var, RunVarTraceScript, VarTraceFlags(flags), record);
        if (trace != NULL) {
            ZolUnlinkVarTrace(interp, var, trace);
            FreeRecord(interp, record);
            if (ZolVarIsUndefined(var)) {
                ReleaseUnusedVar(var, NULL);
            }
            break;
        }
        /* Its trace went without a last call: it is of no variable now. */
        UnindexRecord(record);
        record = older;
    }
    return ZOL_OK;
}

/* Lists a variable's traces, the operations as words or (old style) as
 * letters. */
static int ListVariableTraces(Zol_Interp *interp, Zol_Obj *name, int letters)
{
    static const struct {
        int flag;
        const char *word;
        const char *letter;
    } operations[] = {
        {ZOL_TRACE_ARRAY, "array", "a"},
        {ZOL_TRACE_READS, "read", "r"},
        {ZOL_TRACE_WRITES, "write", "w"},
        {ZOL_TRACE_UNSETS, "unset", "u"},
    };
    /* Letters come as r, w, u, a; words as array, read, write, unset. */
    static const int letterOrder[] = {1, 2, 3, 0};
    static const int wordOrder[] = {0, 1, 2, 3};

    Zol_Obj *result = Zol_NewObj();
    for (VarTraceRecord *trace = FirstVarTrace(interp, Zol_GetObjString(name));
         trace != NULL; trace = trace->next) {
        if (trace->traceProc != RunVarTraceScript) {
            continue;
        }
        TraceScriptRecord *record =
            static_cast<TraceScriptRecord *>(trace->clientData);
        Zol_Obj *ops = Zol_NewObj();
        for (int index : letters ? letterOrder : wordOrder) {
            if (!(record->flags & operations[index].flag)) {
                continue;
            }
            if (letters) {
                Zol_AppendToObj(ops, operations[index].letter, 1);
            } else {
                Zol_ListObjAppendElement(
                    NULL, ops, Zol_NewStringObj(operations[index].word, -1));
            }
        }
        Zol_Obj *pair[2] = {ops,
                            Zol_NewStringObj(record->script, record->length)};
        Zol_ListObjAppendElement(NULL, result, Zol_NewListObj(2, pair));
    }
    Zol_SetObjResult(interp, result);
    return ZOL_OK;
}

/* trace add|remove|list command|variable ... */
static int TraceTypedForm(Zol_Interp *interp, int option, int objc,
                          Zol_Obj *const objv[])
{
    static const char *const types[] = {"command", "variable", NULL};
    enum { TYPE_COMMAND, TYPE_VARIABLE };
    enum { FORM_ADD, FORM_LIST, FORM_REMOVE };

    if (objc < 3) {
        Zol_WrongArgsError(interp, 2, objv, "type ?arg arg ...?");
        return ZOL_ERROR;
    }
    int type;
    if (Zol_GetIndexFromObj(interp, objv[2], types, "option", 0, &type) !=
        ZOL_OK) {
        return ZOL_ERROR;
    }
    if (option == FORM_LIST) {
        if (objc != 4) {
            Zol_WrongArgsError(interp, 3, objv, "name");
            return ZOL_ERROR;
        }
        return type == TYPE_COMMAND ? ListCommandTraces(interp, objv[3])
                                    : ListVariableTraces(interp, objv[3], 0);
    }
    if (objc != 6) {
        Zol_WrongArgsError(interp, 3, objv, "name opList command");
        return ZOL_ERROR;
    }
    int flags;
    if (type == TYPE_COMMAND) {
        flags = ParseOperationList(
            interp, objv[4], commandOperations, commandOperationFlags,
            "bad operation list \"\": must be one or more of delete or "
            "rename");
    } else {
        flags = ParseOperationList(
            interp, objv[4], variableOperations, variableOperationFlags,
            "bad operation list \"\": must be one or more of array, read, "
            "unset, or write");
    }
    if (flags < 0) {
        return ZOL_ERROR;
    }
    if (type == TYPE_COMMAND) {
        return option == FORM_ADD
                   ? AddCommandTrace(interp, objv[3], flags, objv[5])
                   : RemoveCommandTrace(interp, objv[3], flags, objv[5]);
    }
    return option == FORM_ADD
               ? AddVariableTrace(interp, objv[3], flags, objv[5])
               : RemoveVariableTrace(interp, objv[3], flags, objv[5]);
}

int Zol_TraceObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                    Zol_Obj *const objv[])
{
    static const char *const traceOptions[] = {
        "add", "list", "remove", "variable", "vdelete", "vinfo", NULL};
    enum {
        TRACE_ADD,
        TRACE_LIST,
        TRACE_REMOVE,
        TRACE_VARIABLE,
        TRACE_VDELETE,
        TRACE_VINFO
    };

    if (objc < 2) {
        Zol_WrongArgsError(interp, 1, objv, "option ?arg arg ...?");
        return ZOL_ERROR;
    }
    int option;
    if (Zol_GetIndexFromObj(interp, objv[1], traceOptions, "option", 0,
                            &option) != ZOL_OK) {
        return ZOL_ERROR;
    }
    switch (option) {
    case TRACE_ADD:
    case TRACE_LIST:
    case TRACE_REMOVE:
        return TraceTypedForm(interp, option, objc, objv);
    case TRACE_VARIABLE:
    case TRACE_VDELETE: {
        if (objc != 5) {
            Zol_WrongArgsError(interp, 2, objv, "name ops command");
            return ZOL_ERROR;
        }
        int flags = ParseOperationLetters(interp, objv[3]);
        if (flags < 0) {
            return ZOL_ERROR;
        }
        flags |= TRACE_OLD_STYLE;
        return option == TRACE_VARIABLE
                   ? AddVariableTrace(interp, objv[2], flags, objv[4])
                   : RemoveVariableTrace(interp, objv[2], flags, objv[4]);
    }
    case TRACE_VINFO:
        if (objc != 3) {
            Zol_WrongArgsError(interp, 2, objv, "name");
            return ZOL_ERROR;
        }
        return ListVariableTraces(interp, objv[2], 1);
    default:
        Zol_FatalError("Zol_TraceObjCmd: bad option index to traceOptions");
    }
    return ZOL_ERROR;
}
