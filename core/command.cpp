/*
 * command.cpp --
 *
 *	The command registry: creating commands with string or object
 *	procedures, the adapters that fill the other procedure slot, deleting,
 *	renaming, hiding and exposing commands, command information and the
 *	running of command traces.
 *
 *	A command record lives while its table entry or anything else holding
 *	a reference (a cached command-name value, a trace walk) refers to it;
 *	deleting a command unlinks it at once and frees the record when the
 *	last reference goes.
 */

#include <cstring>

#include "commands/interpcmd.h"
#include "core/interp.h"
#include "core/namespace.h"
#include "core/obj.h"

/* Argument arrays of the adapters: this many entries live on the stack. */
enum { STATIC_ARGS = 20 };

/*
 * ------------------------------------------------------------------------
 * The procedure-slot adapters.
 * ------------------------------------------------------------------------
 */

int ZolCallStringProc(Zol_ClientData clientData, Zol_Interp *interp, int objc,
                      Zol_Obj *const objv[])
{
    // The adapter's client data is the command record itself, as set up wherever this adapter is
    // put in the object slot. The string procedure's own data is read from command->clientData at
    // the call.
    Command *command = static_cast<Command *>(clientData);
    const char *staticArgv[STATIC_ARGS];
    const char **argv = staticArgv;
    // One slot goes to the closing NULL, so 19 arguments still fit in the stack array and 20 need
    // an allocated one.
    if (objc + 1 > STATIC_ARGS) {
        argv = static_cast<const char **>(Zol_AllocMemory(ZolCheckedMul(
            ZolCheckedAdd(objc, 1), static_cast<int>(sizeof(char *)))));
    }
    for (int i = 0; i < objc; i++) {
        argv[i] = Zol_GetObjString(objv[i]);
    }
    argv[objc] = NULL;
    // The strings in argv are borrowed from the argument values and are not freed here. Nothing
    // after this call reads the record, since the procedure may delete its own command and with it
    // the last reference.
    int code = command->proc(command->clientData, interp, objc, argv);
    if (argv != staticArgv) {
        Zol_FreeMemory(argv);
    }
    return code;
}

// The opposite adapter, for a string caller of a command with an object procedure: each string is
// wrapped in a new value, the object procedure runs, and its result is turned back into a string
// result. The client data is again the command record.
int ZolCallObjProc(Zol_ClientData clientData, Zol_Interp *interp, int argc,
                   const char *argv[])
{
    Command *command = static_cast<Command *>(clientData);
    Zol_Obj *staticObjv[STATIC_ARGS];
    Zol_Obj **objv = staticObjv;
    if (argc + 1 > STATIC_ARGS) {
        objv = static_cast<Zol_Obj **>(Zol_AllocMemory(ZolCheckedMul(
            ZolCheckedAdd(argc, 1), static_cast<int>(sizeof(Zol_Obj *)))));
    }
    for (int i = 0; i < argc; i++) {
        objv[i] = Zol_NewStringObj(argv[i], -1);
        // One reference is held on each argument for the length of the call, so a procedure that
        // takes and drops its own reference does not free the value under the loop that releases
        // them below.
        Zol_IncrRefCount(objv[i]);
    }
    objv[argc] = NULL;
    // As in the other adapter, the record is not read after the call; only locals and the
    // interpreter are.
    int code = command->objectProc(command->objectData, interp, argc, objv);

    /* A string caller reads the string result. */
    Zol_SetResult(interp, Zol_GetObjString(Zol_GetObjResult(interp)),
                  ZOL_VOLATILE);
    for (int i = 0; i < argc; i++) {
        Zol_DecrRefCount(objv[i]);
    }
    if (objv != staticObjv) {
        Zol_FreeMemory(objv);
    }
    return code;
}

/*
 * ------------------------------------------------------------------------
 * Creating commands.
 * ------------------------------------------------------------------------
 */

void ZolReleaseCommand(Command *command)
{
    // The count starts at 1 for the table entry, and each cached command-name record adds one.
    // With one such record the count is 2: deletion brings it to 1, and the memory stays readable
    // for the epoch comparison in ZolGetCommandFromObj until that record goes too.
    command->refCount--;
    if (command->refCount <= 0) {
        Zol_FreeMemory(command);
    }
}

/* Ends a replacement that cannot go on: the replaced command's imports go
 * the way the deletion would have sent them. */
static void AbandonReplacement(Zol_Interp *interp, Command *old,
                               ImportRef *carried)
{
    // CreateCommand took the list out of the record, so it has to be put back before the imports
    // can be deleted through it. The release then drops the reference CreateCommand took for the
    // replacement.
    old->importRefs = carried;
    ZolDeleteImportedCommands(interp, old);
    ZolReleaseCommand(old);
}

// Common body of both public creation calls. Exactly one of proc and objectProc is given, and the
// other slot gets an adapter. NULL comes back when the interpreter is deleted, the name does not
// resolve, or the namespace or interpreter dies during a replacement. The returned record carries
// no extra reference for the caller.
static Command *CreateCommand(Zol_Interp *interp, const char *name,
                              Zol_CmdProc *proc, Zol_ObjCmdProc *objectProc,
                              Zol_ClientData clientData,
                              Zol_CmdDeleteProc *deleteProc)
{
    if (interp->flags & ZOL_INTERP_DELETED) {
        return NULL;
    }
    Namespace *ns;
    const char *simpleName;
    // Only a name with a qualifier is looked up, creating namespaces on the way: "a::foo" becomes
    // "foo" in a. A plain "foo" goes to the global namespace, whatever the current one is.
    if (std::strstr(name, "::") != NULL) {
        Namespace *altNs;
        Namespace *actualContext;
        ZolLookupQualifiedName(interp, name, NULL, ZOL_CREATE_NS_IF_UNKNOWN,
                               &ns, &altNs, &actualContext, &simpleName);
        if (ns == NULL || simpleName == NULL) {
            return NULL;
        }
    } else {
        ns = interp->globalNs;
        simpleName = name;
    }

    int isNew;
    Zol_HashEntry *entry = Zol_CreateHashEntry(&ns->cmdTable, simpleName, &isNew);
    ImportRef *carried = NULL;
    if (!isNew) {
        Command *old = static_cast<Command *>(Zol_GetHashValue(entry));
        // ZolRenameCommand points tableEntry at the new entry before it runs the rename traces,
        // while the old entry still holds the command. An entry that its command does not point
        // back to is therefore in that state. Overwriting its value is enough, because the rename
        // removes the old entry only if it still holds the renamed command.
        if (old->tableEntry != entry) {
            /* The old name of a command being renamed right now: the new
             * command simply takes it over. */
        } else if (objectProc != NULL && old->objectProc == ZolCallStringProc &&
                   !(old->flags & ZOL_CMD_IS_DELETED)) {
            /* An object procedure for a command made with a string one: the
             * record and its string procedure stay. */
            old->objectProc = objectProc;
            // proc and clientData stay with the string registration, while the object data and the
            // delete callback now belong to the new one. The same record is returned with its
            // epoch unchanged, so cached references to it remain valid.
            old->objectData = clientData;
            old->deleteProc = deleteProc;
            old->deleteData = clientData;
            return old;
        } else {
            /* The old command is deleted; the commands imported from it are
             * kept for the new one.  Its callbacks may do anything, so the
             * interpreter, the namespace and the record are held. */
            Zol_Retain(interp);
            ZolPreserveNamespace(ns);
            old->refCount++;
            // The flag makes the deletion leave importRefs alone, so the list can be taken over
            // afterwards. It is cleared again because the record may live on through other
            // references.
            old->flags |= ZOL_CMD_KEEP_IMPORTS;
            // If the old command is already being deleted, for instance when its delete callback
            // creates the same name again, this only removes the table entry. The outer deletion
            // then finds tableEntry NULL and does not touch the new command's entry.
            Zol_DeleteCommandFromToken(interp, old);
            old->flags &= ~ZOL_CMD_KEEP_IMPORTS;
            carried = old->importRefs;
            old->importRefs = NULL;
            for (;;) {
                // Checked again in every round, because each deletion below can run callbacks that
                // end the namespace or the interpreter.
                if ((ns->flags & ZOL_NS_DEAD) ||
                    (interp->flags & ZOL_INTERP_DELETED)) {
                    AbandonReplacement(interp, old, carried);
                    ZolReleaseNamespace(ns);
                    Zol_Release(interp);
                    return NULL;
                }
                // The earlier entry pointer is stale, since the deletion removed that entry; the
                // name has to be entered again.
                entry = Zol_CreateHashEntry(&ns->cmdTable, simpleName, &isNew);
                if (isNew) {
                    break;
                }
                /* A deletion callback made the command again: the new
                 * registration replaces that one too. */
                Command *again = static_cast<Command *>(Zol_GetHashValue(entry));
                // The same renaming state as above: the entry is reused, not deleted.
                if (again->tableEntry != entry) {
                    break;
                }
                Zol_DeleteCommandFromToken(interp, again);
            }
            ZolReleaseCommand(old);
            ZolReleaseNamespace(ns);
            Zol_Release(interp);
        }
    }

    Command *command = static_cast<Command *>(Zol_AllocMemory(sizeof(Command)));
    // Zeroing leaves the new record with no traces, no compile procedure, no imports and no flags.
    std::memset(static_cast<void *>(command), 0, sizeof(Command));
    command->tableEntry = entry;
    command->ns = ns;
    // This one reference stands for the table entry; Zol_DeleteCommandFromToken drops it.
    command->refCount = 1;
    // Both slots are filled, so a caller can use either calling style without asking how the
    // command was made. An adapter gets the record as its data and finds the real procedure and
    // data there.
    if (objectProc != NULL) {
        command->objectProc = objectProc;
        command->objectData = clientData;
        command->proc = ZolCallObjProc;
        command->clientData = command;
    } else {
        command->proc = proc;
        command->clientData = clientData;
        command->objectProc = ZolCallStringProc;
        command->objectData = command;
    }
    command->deleteProc = deleteProc;
    command->deleteData = clientData;
    Zol_SetHashValue(entry, command);
    // The list is NULL unless a command was replaced above.
    ZolAdoptImports(command, carried);
    // Done once the entry is in place. A cached "foo" that resolved to the global command must be
    // looked up again when a namespace gains its own "foo".
    ZolBumpShadowedEpochs(interp, command);
    return command;
}

// Registering a string procedure under a name in use deletes the old command; keeping the record
// in CreateCommand requires an object procedure.
Zol_Command Zol_CreateCommand(Zol_Interp *interp, const char *name,
                              Zol_CmdProc *proc, Zol_ClientData clientData,
                              Zol_CmdDeleteProc *deleteProc)
{
    return CreateCommand(interp, name, proc, NULL, clientData, deleteProc);
}

// Order matters when both kinds are registered under one name: string first and object second
// gives one record with both procedures, while object first and string second deletes the first
// command.
Zol_Command Zol_CreateObjCommand(Zol_Interp *interp, const char *name,
                                 Zol_ObjCmdProc *proc, Zol_ClientData clientData,
                                 Zol_CmdDeleteProc *deleteProc)
{
    return CreateCommand(interp, name, NULL, proc, clientData, deleteProc);
}

/*
 * ------------------------------------------------------------------------
 * Command traces.
 * ------------------------------------------------------------------------
 */

int RunCommandTraces(Zol_Interp *interp, Command *command, const char *oldName,
                     const char *newName, int flags)
{
    // Example: a rename trace that renames its command again asks for ZOL_TRACE_RENAME, which is
    // masked out, leaving 0 and an early return. If it deletes the command instead,
    // ZOL_TRACE_DELETE remains and the delete traces run.
    if (command->flags & ZOL_CMD_TRACE_ACTIVE) {
        /* Traces of a kind already running for this command are not run
         * again from inside themselves. */
        flags &= ~(command->flags & (ZOL_TRACE_RENAME | ZOL_TRACE_DELETE));
        if (flags == 0) {
            return ZOL_OK;
        }
    }
    command->flags |= ZOL_CMD_TRACE_ACTIVE;
    command->refCount++;
    // The walk's position lives in this stack record, linked into the interpreter's list so that
    // Zol_DeleteCommandFromToken can find it and stop the walk by clearing nextTrace. Nested walks
    // unlink themselves before they return, so the list behaves as a stack.
    ActiveCommandTrace active;
    active.command = command;
    active.next = interp->activeCommandTraces;
    active.nextTrace = NULL;
    interp->activeCommandTraces = &active;
    Zol_Retain(interp);

    /* The name is copied: a trace may unlink the command. */
    Zol_DynString nameCopy;
    Zol_DynStringInit(&nameCopy);
    for (CommandTrace *trace = command->commandTraces; trace != NULL;
         trace = active.nextTrace) {
        // The successor is saved before the callback, since the trace may be gone afterwards. The
        // loop reads it back from the record, where a deletion may have set it to NULL.
        active.nextTrace = trace->next;
        if (!(trace->flags & flags)) {
            continue;
        }
        // Marks the kind of trace now running, which is what the check at the top masks out in a
        // nested call.
        command->flags |= trace->flags;
        // Deletion passes no old name, so the simple name is fetched when the first matching trace
        // is about to run, and not at all if none matches.
        if (oldName == NULL) {
            Zol_DynStringAppend(&nameCopy, Zol_GetCommandName(interp, command),
                                -1);
            oldName = nameCopy.text;
        }
        // Holds the trace through its callback, which may delete the command and its traces;
        // trace->flags is still read afterwards.
        Zol_Retain(trace);
        trace->proc(trace->clientData, interp, oldName, newName, flags);
        command->flags &= ~trace->flags;
        Zol_Release(trace);
    }
    Zol_DynStringFree(&nameCopy);

    command->flags &= ~ZOL_CMD_TRACE_ACTIVE;
    interp->activeCommandTraces = active.next;
    /* A trace may have deleted the command: this may be the last
     * reference. */
    ZolReleaseCommand(command);
    Zol_Release(interp);
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * Deleting commands.
 * ------------------------------------------------------------------------
 */

int Zol_DeleteCommand(Zol_Interp *interp, const char *name)
{
    Command *command = ZolFindCommand(interp, name, NULL, 0);
    if (command == NULL) {
        return -1;
    }
    return Zol_DeleteCommandFromToken(interp, command);
}

// Deletes in a fixed order: traces run while the command still has its name, then the delete
// callback, then the epoch changes, the imports go, the table entry goes, and last the table's
// reference is dropped. The deleted flag is set before any callback, so a nested deletion takes
// the short way out.
int Zol_DeleteCommandFromToken(Zol_Interp *interp, Zol_Command command)
{
    if (command->flags & ZOL_CMD_IS_DELETED) {
        /* Already on its way out higher up: it only loses its name. */
        if (command->tableEntry != NULL) {
            Zol_DeleteHashEntry(command->tableEntry);
            command->tableEntry = NULL;
        }
        // No reference is dropped here; the outer deletion still has to do that.
        return ZOL_OK;
    }
    Zol_Retain(interp);
    command->flags |= ZOL_CMD_IS_DELETED;

    if (command->commandTraces != NULL) {
        RunCommandTraces(interp, command, NULL, NULL, ZOL_TRACE_DELETE);
        CommandTrace *trace = command->commandTraces;
        command->commandTraces = NULL;
        while (trace != NULL) {
            CommandTrace *next = trace->next;
            // A walk further up may be inside this trace's callback and hold it, so the memory is
            // not simply freed.
            Zol_EventuallyFree(trace, ZOL_DYNAMIC);
            trace = next;
        }
        if (command->traceIndex != NULL) {
            Zol_DeleteHashTable(command->traceIndex);
            Zol_FreeMemory(command->traceIndex);
            command->traceIndex = NULL;
        }
        /* A trace walk on this command still in progress further up (a
         * rename trace that deleted it) has nothing left to visit. */
        for (ActiveCommandTrace *active = interp->activeCommandTraces;
             active != NULL; active = active->next) {
            if (active->command == command) {
                active->nextTrace = NULL;
            }
        }
    }

    // The interpreter-wide compile epoch moves only for commands with a compile procedure;
    // renaming, hiding and exposing follow the same rule.
    if (command->compileProc != NULL) {
        interp->compileEpoch++;
    }
    if (command->deleteProc != NULL) {
        Zol_CmdDeleteProc *deleteProc = command->deleteProc;
        // Emptied before the call, so the callback is run once and the record no longer names it.
        command->deleteProc = NULL;
        deleteProc(command->deleteData);
    }
    // Cached command names compare this with the number they saved: one that stored 3 now finds 4
    // and looks the name up again.
    command->cmdEpoch++;

    if (!(command->flags & ZOL_CMD_KEEP_IMPORTS)) {
        ZolDeleteImportedCommands(interp, command);
    }

    // A callback may already have removed the entry, or had the name registered anew, and both
    // leave tableEntry NULL.
    if (command->tableEntry != NULL) {
        Zol_DeleteHashEntry(command->tableEntry);
        command->tableEntry = NULL;
    }
    command->objectProc = NULL;
    // Drops the table's reference. This may free the record, so it is not used below.
    ZolReleaseCommand(command);
    Zol_Release(interp);
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * Renaming, hiding and exposing.
 * ------------------------------------------------------------------------
 */

int ZolRenameCommand(Zol_Interp *interp, const char *oldName,
                     const char *newName)
{
    int deleting = newName == NULL || *newName == '\0';
    Command *command = ZolFindCommand(interp, oldName, NULL, 0);
    if (command == NULL) {
        Zol_AppendResult(interp, "can't ", deleting ? "delete" : "rename",
                         " \"", oldName, "\": command doesn't exist",
                         (char *)NULL);
        return ZOL_ERROR;
    }
    if (deleting) {
        Zol_DeleteCommandFromToken(interp, command);
        return ZOL_OK;
    }

    Namespace *newNs;
    Namespace *altNs;
    Namespace *actualContext;
    const char *newSimpleName;
    ZolLookupQualifiedName(interp, newName, NULL, ZOL_CREATE_NS_IF_UNKNOWN,
                           &newNs, &altNs, &actualContext, &newSimpleName);
    // A missing namespace in the new name has been created by the lookup; an empty last part is
    // refused here.
    if (newNs == NULL || newSimpleName == NULL || *newSimpleName == '\0') {
        Zol_AppendResult(interp, "can't rename to \"", newName,
                         "\": bad command name", (char *)NULL);
        return ZOL_ERROR;
    }
    if (Zol_FindHashEntry(&newNs->cmdTable, newSimpleName) != NULL) {
        Zol_AppendResult(interp, "can't rename to \"", newName,
                         "\": command already exists", (char *)NULL);
        return ZOL_ERROR;
    }

    Zol_HashEntry *oldEntry = command->tableEntry;
    Namespace *oldNs = command->ns;
    // The simple name is copied because the traces may free the old entry, and with it the key.
    // Afterwards the entry is found again by name, not through oldEntry.
    Zol_DynString oldSimpleName;
    Zol_DynStringInit(&oldSimpleName);
    Zol_DynStringAppend(
        &oldSimpleName,
        static_cast<const char *>(Zol_GetHashKey(oldEntry->table, oldEntry)), -1);

    int isNew;
    Zol_HashEntry *newEntry =
        Zol_CreateHashEntry(&newNs->cmdTable, newSimpleName, &isNew);
    // From here until the old name is removed, both entries hold the command, but tableEntry
    // points only at the new one.
    Zol_SetHashValue(newEntry, command);
    command->tableEntry = newEntry;
    command->ns = newNs;
    ZolBumpShadowedEpochs(interp, command);

    /* An alias may not come to call itself under its new name. */
    if (ZolCheckAliasLoop(interp, interp, command)) {
        // The old entry has not been touched yet, so removing the new one and restoring the two
        // fields undoes the rename.
        Zol_DeleteHashEntry(newEntry);
        command->tableEntry = oldEntry;
        command->ns = oldNs;
        Zol_DynStringFree(&oldSimpleName);
        return ZOL_ERROR;
    }

    /* The traces may delete the command or its old namespace. */
    Zol_Retain(interp);
    command->refCount++;
    ZolPreserveNamespace(oldNs);
    RunCommandTraces(interp, command, oldName, newName, ZOL_TRACE_RENAME);

    /* The old name goes, unless something already took it over. */
    if (!(oldNs->flags & ZOL_NS_DEAD)) {
        Zol_HashEntry *entry =
            Zol_FindHashEntry(&oldNs->cmdTable, oldSimpleName.text);
        // The entry is removed only if it still holds this command and is not the one the command
        // now lives under. A command that a trace created under the old name therefore stays.
        if (entry != NULL && Zol_GetHashValue(entry) == command &&
            command->tableEntry != entry) {
            Zol_DeleteHashEntry(entry);
        }
    }
    Zol_DynStringFree(&oldSimpleName);
    // Values that cached the command under its old name must look it up again.
    command->cmdEpoch++;
    if (command->compileProc != NULL) {
        interp->compileEpoch++;
    }
    ZolReleaseNamespace(oldNs);
    ZolReleaseCommand(command);
    Zol_Release(interp);
    return ZOL_OK;
}

// Moves a global command from the namespace table to the interpreter's hidden table. The record
// and its reference count stay the same, because the table's reference moves with it, and ns still
// names the global namespace, which Zol_ExposeCommand requires.
int Zol_HideCommand(Zol_Interp *interp, const char *cmdName,
                    const char *hiddenName)
{
    if (interp->flags & ZOL_INTERP_DELETED) {
        return ZOL_ERROR;
    }
    if (std::strstr(hiddenName, "::") != NULL) {
        Zol_AppendResult(interp,
                         "cannot use namespace qualifiers as hidden command",
                         "token (rename)", (char *)NULL);
        return ZOL_ERROR;
    }
    Command *command = ZolFindCommand(interp, cmdName, NULL,
                                      ZOL_LEAVE_ERR_MSG | ZOL_GLOBAL_ONLY);
    if (command == NULL) {
        return ZOL_ERROR;
    }
    if (command->ns != interp->globalNs) {
        Zol_AppendResult(interp, "can only hide global namespace commands",
                         " (use rename then hide)", (char *)NULL);
        return ZOL_ERROR;
    }
    // The table is made at the first hiding, so it can be NULL elsewhere.
    if (interp->hiddenCommands == NULL) {
        interp->hiddenCommands =
            static_cast<Zol_HashTable *>(Zol_AllocMemory(sizeof(Zol_HashTable)));
        Zol_InitHashTable(interp->hiddenCommands, ZOL_STRING_KEYS);
    }
    int isNew;
    Zol_HashEntry *entry =
        Zol_CreateHashEntry(interp->hiddenCommands, hiddenName, &isNew);
    if (!isNew) {
        Zol_AppendResult(interp, "hidden command named \"", hiddenName,
                         "\" already exists", (char *)NULL);
        return ZOL_ERROR;
    }
    // The visible entry goes only after the hidden name proved free, so every error return above
    // leaves the command where it was.
    Zol_DeleteHashEntry(command->tableEntry);
    command->cmdEpoch++;
    command->tableEntry = entry;
    Zol_SetHashValue(entry, command);
    if (command->compileProc != NULL) {
        interp->compileEpoch++;
    }
    return ZOL_OK;
}

// The reverse of Zol_HideCommand: the command moves back into the global table, possibly under
// another name. The hidden entry is removed only once the new name proved free.
int Zol_ExposeCommand(Zol_Interp *interp, const char *hiddenName,
                      const char *cmdName)
{
    if (interp->flags & ZOL_INTERP_DELETED) {
        return ZOL_ERROR;
    }
    if (std::strstr(cmdName, "::") != NULL) {
        Zol_AppendResult(interp, "can not expose to a namespace ",
                         "(use expose to toplevel, then rename)", (char *)NULL);
        return ZOL_ERROR;
    }
    Zol_HashEntry *hiddenEntry =
        interp->hiddenCommands != NULL
            ? Zol_FindHashEntry(interp->hiddenCommands, hiddenName)
            : NULL;
    if (hiddenEntry == NULL) {
        Zol_AppendResult(interp, "unknown hidden command \"", hiddenName, "\"",
                         (char *)NULL);
        return ZOL_ERROR;
    }
    Command *command = static_cast<Command *>(Zol_GetHashValue(hiddenEntry));
    if (command->ns != interp->globalNs) {
        Zol_AppendResult(interp,
                         "trying to expose a non global command name space "
                         "command",
                         (char *)NULL);
        return ZOL_ERROR;
    }
    int isNew;
    Zol_HashEntry *entry =
        Zol_CreateHashEntry(&interp->globalNs->cmdTable, cmdName, &isNew);
    if (!isNew) {
        Zol_AppendResult(interp, "exposed command \"", cmdName,
                         "\" already exists", (char *)NULL);
        return ZOL_ERROR;
    }
    Zol_DeleteHashEntry(hiddenEntry);
    command->tableEntry = entry;
    Zol_SetHashValue(entry, command);
    if (command->compileProc != NULL) {
        interp->compileEpoch++;
    }
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * Command information and names.
 * ------------------------------------------------------------------------
 */

int Zol_SetCommandInfoFromToken(Zol_Command command, const Zol_CmdInfo *info)
{
    // NULL is accepted so that Zol_SetCommandInfo can pass on a failed lookup; the result 0 means
    // no command, 1 means done.
    if (command == NULL) {
        return 0;
    }
    command->proc = info->proc;
    command->clientData = info->clientData;
    // Without an object procedure the slot gets the adapter, with the record as its data, just as
    // at creation.
    if (info->objectProc != NULL) {
        command->objectProc = info->objectProc;
        command->objectData = info->objectData;
    } else {
        command->objectProc = ZolCallStringProc;
        command->objectData = command;
    }
    // The previous delete callback is replaced without being called.
    command->deleteProc = info->deleteProc;
    command->deleteData = info->deleteData;
    return 1;
}

int Zol_SetCommandInfo(Zol_Interp *interp, const char *name,
                       const Zol_CmdInfo *info)
{
    return Zol_SetCommandInfoFromToken(ZolFindCommand(interp, name, NULL, 0),
                                       info);
}

int Zol_GetCommandInfoFromToken(Zol_Command command, Zol_CmdInfo *info)
{
    if (command == NULL) {
        return 0;
    }
    // False means the object slot holds the adapter and objectData is the record itself. Passing
    // such info back unchanged to Zol_SetCommandInfoFromToken stores the same pair again.
    info->hasNativeObjectProc = command->objectProc != ZolCallStringProc;
    info->objectProc = command->objectProc;
    info->objectData = command->objectData;
    info->proc = command->proc;
    info->clientData = command->clientData;
    info->deleteProc = command->deleteProc;
    info->deleteData = command->deleteData;
    info->ns = command->ns;
    return 1;
}

int Zol_GetCommandInfo(Zol_Interp *interp, const char *name, Zol_CmdInfo *info)
{
    return Zol_GetCommandInfoFromToken(ZolFindCommand(interp, name, NULL, 0),
                                       info);
}

// Returns the simple name, which is the key inside the table entry and lasts only as long as that
// entry; RunCommandTraces copies it for this reason. A hidden command gives its hidden name, and
// one without an entry an empty string.
const char *Zol_GetCommandName(Zol_Interp *, Zol_Command command)
{
    if (command == NULL || command->tableEntry == NULL) {
        return "";
    }
    return static_cast<const char *>(
        Zol_GetHashKey(command->tableEntry->table, command->tableEntry));
}

// Appends to the value without clearing it. With a namespace whose full name is "::a", a command
// "b" adds "::a::b"; after the global namespace's name no separator is added. A command without a
// table entry adds only the namespace part.
void ZolGetCommandFullName(Zol_Interp *interp, Zol_Command command,
                           Zol_Obj *value)
{
    if (command == NULL) {
        return;
    }
    if (command->ns != NULL) {
        Zol_AppendToObj(value, command->ns->fullName, -1);
        if (command->ns != interp->globalNs) {
            Zol_AppendToObj(value, "::", 2);
        }
    }
    if (command->tableEntry != NULL) {
        Zol_AppendToObj(value, Zol_GetCommandName(interp, command), -1);
    }
}
