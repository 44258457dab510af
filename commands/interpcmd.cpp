/*
 * interpcmd.cpp --
 *
 *	Slave interpreters and the interp command.  A slave is a complete
 *	interpreter of its own; its master holds a command of the slave's
 *	name through which it drives it, and its InterpInfo record links it
 *	into the tree.  Slaves are always deleted before their master.
 */

#include "commands/interpcmd.h"

#include <cstdio>
#include <cstring>

#include "core/eval.h"
#include "core/namespace.h"
#include "core/hashdrain.h"

// Keeps the tree of slave interpreters and carries out the interp command and the per-slave
// commands. MakeSlave links a new interpreter into its master's slaveTable and gives the master a
// command whose client data is the slave. Zol_InterpObjCmd finds its interpreter by walking a path
// through those tables, while SlaveObjCmd already holds it; both then share the same helpers for
// evaluation, aliases and hidden commands. Deletion can start from the command or from the slave,
// and SlaveCmdDeleteProc and InterpInfoDeleteProc each clear a field of the shared SlaveRecord so
// that the other does not repeat the work.
static void InterpInfoDeleteProc(Zol_ClientData clientData,
                                 Zol_Interp *interp);
static int SlaveObjCmd(Zol_ClientData clientData, Zol_Interp *interp, int objc,
                       Zol_Obj *const objv[]);
static void SlaveCmdDeleteProc(Zol_ClientData clientData);

// Gives an interpreter its InterpInfo, the interp command and the callback that later frees the
// record. It must run before the interpreter is used as a master or a slave, since the code below
// follows interpInfo without testing it.
int ZolSetUpInterpInfo(Zol_Interp *interp)
{
    InterpInfo *info =
        static_cast<InterpInfo *>(Zol_AllocMemory(sizeof(InterpInfo)));
    Zol_InitHashTable(&info->slaveTable, ZOL_STRING_KEYS);
    Zol_InitHashTable(&info->targetTable, ZOL_ONE_WORD_KEYS);
    // A NULL masterInterp marks the top of a tree, which is where Zol_GetInterpPath stops
    // climbing. MakeSlave fills in these links afterwards for an interpreter that gets a master.
    info->slave.masterInterp = NULL;
    info->slave.slaveEntry = NULL;
    info->slave.slaveInterp = interp;
    info->slave.interpCmd = NULL;
    Zol_InitHashTable(&info->slave.aliasTable, ZOL_STRING_KEYS);
    interp->interpInfo = info;
    (void)Zol_CreateObjCommand(interp, "interp", Zol_InterpObjCmd, NULL, NULL);
    Zol_CallWhenDeleted(interp, InterpInfoDeleteProc, NULL);
    return ZOL_OK;
}

// Walks down one slaveTable per list element, so the path "a b" looks up "a" in `interp` and then
// "b" in the table of "a". An empty path runs no step and yields `interp` itself, which several
// subcommands rely on. On failure it returns NULL.
Zol_Interp *ZolFindInterpByPath(Zol_Interp *interp, Zol_Obj *path)
{
    int count;
    Zol_Obj **names;
    if (Zol_ListObjGetElements(interp, path, &count, &names) != ZOL_OK) {
        return NULL;
    }
    Zol_Interp *current = interp;
    for (int i = 0; i < count; i++) {
        Zol_HashEntry *entry = Zol_FindHashEntry(
            &current->interpInfo->slaveTable, Zol_GetObjString(names[i]));
        if (entry == NULL) {
            // The message goes to `interp`, not to the interpreter where the walk stopped, and
            // quotes the whole path instead of the element that was missing.
            Zol_AppendResult(interp, "could not find interpreter \"",
                             Zol_GetObjString(path), "\"", (char *)NULL);
            return NULL;
        }
        current = static_cast<SlaveRecord *>(Zol_GetHashValue(entry))
                      ->slaveInterp;
    }
    return current;
}

Zol_Interp *Zol_GetSlave(Zol_Interp *interp, const char *slavePath)
{
    Zol_Obj *path = Zol_NewStringObj(slavePath, -1);
    // The temporary path is held by a reference of its own for the length of the lookup, and the
    // release below then frees it.
    Zol_IncrRefCount(path);
    Zol_Interp *slave = ZolFindInterpByPath(interp, path);
    Zol_DecrRefCount(path);
    return slave;
}

Zol_Interp *Zol_GetMaster(Zol_Interp *interp)
{
    if (interp == NULL) {
        return NULL;
    }
    return interp->interpInfo->slave.masterInterp;
}

// A NULL interpreter counts as not safe instead of being dereferenced.
int Zol_InterpIsSafe(Zol_Interp *interp)
{
    return interp != NULL && (interp->flags & ZOL_SAFE_INTERP) != 0;
}

/*
 * ------------------------------------------------------------------------
 * Making and deleting slaves.
 * ------------------------------------------------------------------------
 */

/* Creates the slave named by `path` (relative to `interp`); NULL with an
 * error in `interp` when it cannot. */
static Zol_Interp *MakeSlave(Zol_Interp *interp, Zol_Obj *path, int safe)
{
    int count;
    Zol_Obj **elements;
    if (Zol_ListObjGetElements(interp, path, &count, &elements) != ZOL_OK) {
        return NULL;
    }
    Zol_Interp *master = interp;
    const char *name = Zol_GetObjString(path);
    // With several elements, all but the last name the master and the last names the slave. For "a
    // b c" the list "a b" is resolved first and "c" becomes the name in its table; the
    // intermediate interpreters must already exist.
    if (count > 1) {
        Zol_Obj *masterPath = Zol_NewListObj(count - 1, elements);
        Zol_IncrRefCount(masterPath);
        master = ZolFindInterpByPath(interp, masterPath);
        Zol_DecrRefCount(masterPath);
        if (master == NULL) {
            return NULL;
        }
        name = Zol_GetObjString(elements[count - 1]);
    }
    // Safety is inherited: a safe master can only get safe slaves, whatever the caller asked for.
    safe = safe || Zol_InterpIsSafe(master);

    int isNew;
    // Creating the entry doubles as the test for a duplicate name. An existing slave keeps its
    // entry and value untouched, because the function returns before storing anything.
    Zol_HashEntry *entry =
        Zol_CreateHashEntry(&master->interpInfo->slaveTable, name, &isNew);
    if (!isNew) {
        Zol_AppendResult(interp, "interpreter named \"", name,
                         "\" already exists, cannot create", (char *)NULL);
        return NULL;
    }

    Zol_Interp *slave = Zol_CreateInterp();
    // The record lives inside the slave's own InterpInfo, so the master's table points into memory
    // owned by the slave. The entry therefore has to be removed before that InterpInfo is freed.
    SlaveRecord *record = &slave->interpInfo->slave;
    record->masterInterp = master;
    record->slaveEntry = entry;
    record->slaveInterp = slave;
    Zol_SetHashValue(entry, record);
    record->interpCmd = Zol_CreateObjCommand(master, name, SlaveObjCmd, slave,
                                             SlaveCmdDeleteProc);

    Zol_Obj *zero = Zol_NewStringObj("0", 1);
    Zol_IncrRefCount(zero);
    (void)Zol_SetVarValue(slave, "zol_interactive", NULL, zero,
                          ZOL_GLOBAL_ONLY);
    Zol_DecrRefCount(zero);
    // The slave starts with its master's recursion limit, so a lowered limit also applies to
    // interpreters created underneath.
    slave->nestingLimit = master->nestingLimit;

    if (safe) {
        (void)Zol_MakeInterpSafe(slave);
    } else {
        int code = Zol_Init(slave);
        if (code != ZOL_OK) {
            // The message has to be moved out before the slave is deleted. Deleting it also undoes
            // the links made above: InterpInfoDeleteProc finds interpCmd set and deletes the
            // command, whose delete procedure removes the table entry.
            ZolTransferResult(slave, code, interp);
            Zol_DeleteInterp(slave);
            return NULL;
        }
    }
    return slave;
}

Zol_Interp *Zol_CreateSlave(Zol_Interp *interp, const char *slavePath,
                            int isSafe)
{
    Zol_Obj *path = Zol_NewStringObj(slavePath, -1);
    Zol_IncrRefCount(path);
    Zol_Interp *slave = MakeSlave(interp, path, isSafe);
    Zol_DecrRefCount(path);
    return slave;
}

/* The slave command's deletion: the master forgets the slave, which is
 * deleted unless its own deletion is what removes the command. */
static void SlaveCmdDeleteProc(Zol_ClientData clientData)
{
    Zol_Interp *slave = static_cast<Zol_Interp *>(clientData);
    SlaveRecord *record = &slave->interpInfo->slave;
    // This needs the master's table to be still in place, which holds because InterpInfoDeleteProc
    // refuses to free a slaveTable that has entries left.
    Zol_DeleteHashEntry(record->slaveEntry);
    record->slaveEntry = NULL;
    record->interpCmd = NULL;
    if (record->slaveInterp != NULL) {
        // All the fields are cleared before this call because deleting the interpreter leads to
        // InterpInfoDeleteProc, which tests interpCmd and finally frees the memory holding the
        // record. With interpCmd NULL it does not try to delete the command a second time.
        record->slaveInterp = NULL;
        Zol_DeleteInterp(slave);
    }
}

static void InterpInfoDeleteProc(Zol_ClientData clientData,
                                 Zol_Interp *interp)
{
    (void)clientData;
    InterpInfo *info = interp->interpInfo;
    // Entries leave this table only through SlaveCmdDeleteProc, so the interpreter's commands must
    // be deleted before this callback runs. A remaining entry would mean a live slave whose
    // masterInterp is about to dangle.
    if (info->slaveTable.entryCount != 0) {
        ZolPanic("InterpInfoDeleteProc: still exist commands");
    }
    Zol_DeleteHashTable(&info->slaveTable);

    /* Aliases elsewhere that call into this interpreter go; each one's
     * deletion removes its entry here. */
    Zol_HashEntry *entry;
    for (ZolHashDrain drain(&info->targetTable); (entry = drain.Next()) != NULL;) {
        AliasTargetRecord *target =
            static_cast<AliasTargetRecord *>(Zol_GetHashValue(entry));
        Zol_DeleteCommandFromToken(target->slaveInterp, target->slaveCmd);
    }
    Zol_DeleteHashTable(&info->targetTable);

    SlaveRecord *record = &info->slave;
    // A command still being present means the slave is being deleted directly and not through its
    // command. Clearing slaveInterp first tells SlaveCmdDeleteProc to unlink the entry but not to
    // call Zol_DeleteInterp again.
    if (record->interpCmd != NULL) {
        record->slaveInterp = NULL;
        Zol_DeleteCommandFromToken(record->masterInterp, record->interpCmd);
    }

    // Like the slaves, the aliases defined in this interpreter must already be gone, since their
    // table is about to be freed.
    if (record->aliasTable.entryCount != 0) {
        ZolPanic("InterpInfoDeleteProc: still exist aliases");
    }
    Zol_DeleteHashTable(&record->aliasTable);
    // The slave record is embedded in `info`, so nothing may use `record` after this point.
    Zol_FreeMemory(info);
    interp->interpInfo = NULL;
}

// Climbs from the target through its masters until it meets the asking interpreter, then appends
// the names while the recursion unwinds, outermost first. For a slave "b" inside a slave "a" it
// appends "a" and then "b". Asking about itself succeeds and appends nothing.
int Zol_GetInterpPath(Zol_Interp *askingInterp, Zol_Interp *targetInterp)
{
    if (targetInterp == askingInterp) {
        return ZOL_OK;
    }
    // The climb went past the top of the tree, so the target is not below the asking interpreter.
    // No name has been appended yet, because appending starts only after a successful climb.
    if (targetInterp == NULL) {
        return ZOL_ERROR;
    }
    SlaveRecord *record = &targetInterp->interpInfo->slave;
    if (Zol_GetInterpPath(askingInterp, record->masterInterp) != ZOL_OK) {
        return ZOL_ERROR;
    }
    Zol_AppendElement(askingInterp,
                      static_cast<const char *>(Zol_GetHashKey(
                          &record->masterInterp->interpInfo->slaveTable,
                          record->slaveEntry)));
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * Evaluating in a slave.
 * ------------------------------------------------------------------------
 */

/* Evaluates the words (one script value, or several joined) in the slave
 * at its current level; the result and any error move to `interp`. */
static int EvalInSlave(Zol_Interp *interp, Zol_Interp *slave, int objc,
                       Zol_Obj *const objv[])
{
    // The script may delete the very slave it runs in, so the slave is held until its result has
    // been moved.
    Zol_Retain(slave);
    Zol_AllowExceptions(slave);
    Zol_Obj *script = (objc == 1) ? objv[0] : Zol_ConcatValues(objc, objv);
    // The reference keeps a freshly joined script alive during evaluation and lets the release
    // free it. A single word gets the same treatment, so the script outlives the evaluation even
    // if its other holders let go.
    Zol_IncrRefCount(script);
    int code = Zol_EvalObjWithFlags(slave, script, 0);
    Zol_DecrRefCount(script);
    ZolTransferResult(slave, code, interp);
    Zol_Release(slave);
    return code;
}

/*
 * ------------------------------------------------------------------------
 * The interp command.
 * ------------------------------------------------------------------------
 */

/* The interpreter named by the optional path word at `objv[index]` (the
 * current one when there are fewer words). */
static Zol_Interp *OptionalInterp(Zol_Interp *interp, int objc,
                                  Zol_Obj *const objv[], int index)
{
    return (objc > index) ? ZolFindInterpByPath(interp, objv[index]) : interp;
}

static int InterpCreate(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    static const char *const createOptions[] = {"-safe", "--", NULL};
    // The flag starts from the current interpreter's own safety, and -safe can only turn it on.
    int safe = Zol_InterpIsSafe(interp);
    int optionsEnded = 0;
    Zol_Obj *path = NULL;
    for (int i = 2; i < objc; i++) {
        // Options are recognised on either side of the path until "--" is seen, so "interp create
        // x -safe" also makes a safe slave. In "interp create -- -x" the "--" is skipped and "-x"
        // is taken as the path.
        if (!optionsEnded && Zol_GetObjString(objv[i])[0] == '-') {
            int index;
            if (Zol_GetIndexFromObj(interp, objv[i], createOptions, "option",
                                    0, &index) != ZOL_OK) {
                return ZOL_ERROR;
            }
            if (index == 0) {
                safe = 1;
                continue;
            }
            optionsEnded = 1;
            // A trailing "--" leaves the path unset, and a name is then generated as if no path
            // had been given.
            if (++i >= objc) {
                break;
            }
        }
        if (path != NULL) {
            Zol_WrongArgsError(interp, 2, objv, "?-safe? ?--? ?path?");
            return ZOL_ERROR;
        }
        path = objv[i];
    }

    Zol_Obj *name = path;
    if (name == NULL) {
        /* The first "interp<n>" that names no command here. */
        Zol_CmdInfo info;
        char buffer[32];
        // Commands are checked and not just slaves, because the new slave needs a command of the
        // same name. If interp0 and interp1 are taken, the third pass stops at "interp2".
        for (int n = 0;; n++) {
            std::snprintf(buffer, sizeof(buffer), "interp%d", n);
            if (!Zol_GetCommandInfo(interp, buffer, &info)) {
                break;
            }
        }
        name = Zol_NewStringObj(buffer, -1);
    }
    // This reference covers both a caller's word and a generated name. If MakeSlave fails,
    // releasing it frees the generated one; on success the result keeps its own hold.
    Zol_IncrRefCount(name);
    Zol_Interp *slave = MakeSlave(interp, name, safe);
    if (slave != NULL) {
        Zol_SetObjResult(interp, name);
    }
    Zol_DecrRefCount(name);
    return (slave != NULL) ? ZOL_OK : ZOL_ERROR;
}

// Works through the paths in order and stops at the first bad one, so in "interp delete a nosuch"
// the slave "a" is already gone when the error is reported.
static int InterpDelete(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    for (int i = 2; i < objc; i++) {
        Zol_Interp *slave = ZolFindInterpByPath(interp, objv[i]);
        if (slave == NULL) {
            return ZOL_ERROR;
        }
        // Paths lead only downwards, so this catches a path such as the empty list, which resolves
        // to the interpreter running the command.
        if (slave == interp) {
            Zol_SetObjResult(
                interp,
                Zol_NewStringObj("cannot delete the current interpreter", -1));
            return ZOL_ERROR;
        }
        SlaveRecord *record = &slave->interpInfo->slave;
        // Deleting the master's command is enough: SlaveCmdDeleteProc unlinks the slave and
        // deletes its interpreter.
        Zol_DeleteCommandFromToken(record->masterInterp, record->interpCmd);
    }
    return ZOL_OK;
}

static int InterpExists(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc > 3) {
        Zol_WrongArgsError(interp, 2, objv, "?path?");
        return ZOL_ERROR;
    }
    int exists = 1;
    if (objc == 3 && ZolFindInterpByPath(interp, objv[2]) == NULL) {
        // A failed lookup is an ordinary answer here, so its error message is dropped before 0
        // becomes the result.
        Zol_ResetResult(interp);
        exists = 0;
    }
    Zol_SetObjResult(interp, Zol_NewIntObj(exists));
    return ZOL_OK;
}

// Lists the direct slaves only, in the order of the hash table, which is not sorted. Names of
// deeper slaves have to be asked for level by level.
static int InterpSlaves(Zol_Interp *interp, Zol_Interp *master)
{
    Zol_Obj *names = Zol_NewListObj(0, NULL);
    Zol_HashTable *table = &master->interpInfo->slaveTable;
    Zol_HashSearch search;
    for (Zol_HashEntry *entry = Zol_FirstHashEntry(table, &search);
         entry != NULL; entry = Zol_NextHashEntry(&search)) {
        Zol_ListObjAppendElement(
            NULL, names,
            Zol_NewStringObj(
                static_cast<const char *>(Zol_GetHashKey(table, entry)), -1));
    }
    Zol_SetObjResult(interp, names);
    return ZOL_OK;
}

/* Moves the result of a failed lookup in `source` to `interp`. */
static int FailFrom(Zol_Interp *interp, Zol_Interp *source)
{
    // When both are the same interpreter the message is already in place, and resetting the source
    // would wipe it out.
    if (source != interp) {
        Zol_SetObjResult(interp, Zol_GetObjResult(source));
        Zol_ResetResult(source);
    }
    return ZOL_ERROR;
}

/* share and transfer: srcPath channelId destPath. */
static int InterpShare(Zol_Interp *interp, int objc, Zol_Obj *const objv[],
                       int transfer)
{
    if (objc != 5) {
        Zol_WrongArgsError(interp, 2, objv, "srcPath channelId destPath");
        return ZOL_ERROR;
    }
    Zol_Interp *source = ZolFindInterpByPath(interp, objv[2]);
    if (source == NULL) {
        return ZOL_ERROR;
    }
    Zol_Channel chan = Zol_FindChannel(source, Zol_GetObjString(objv[3]), NULL);
    if (chan == NULL) {
        // The channel was looked up in the source, so its error message is there and has to be
        // carried over to the caller.
        return FailFrom(interp, source);
    }
    Zol_Interp *dest = ZolFindInterpByPath(interp, objv[4]);
    if (dest == NULL) {
        return ZOL_ERROR;
    }
    /* A channel moved to where it is stays there. */
    if (dest == source) {
        return ZOL_OK;
    }
    // The destination is registered before the source lets go, so during a transfer the channel is
    // never without an interpreter that holds it.
    Zol_RegisterChannel(dest, chan);
    if (transfer && Zol_ForgetChannel(source, chan) != ZOL_OK) {
        return FailFrom(interp, source);
    }
    return ZOL_OK;
}

/* The words of invokehidden from `first` on: "?-global? ?--? cmd ?arg ..?";
 * -1 for a usage error, else the index of the command word. */
static int InvokeHiddenOptions(Zol_Interp *interp, int objc,
                               Zol_Obj *const objv[], int first, int *global)
{
    static const char *const hiddenOptions[] = {"-global", "--", NULL};
    int i = first;
    *global = 0;
    // Returns the position of the first word that is not an option. For "interp invokehidden a
    // -global -- -x" it starts at 3, steps over "--" at 4 and returns 5, so "-x" is the command.
    for (; i < objc && Zol_GetObjString(objv[i])[0] == '-'; i++) {
        int index;
        if (Zol_GetIndexFromObj(interp, objv[i], hiddenOptions, "option", 0,
                                &index) != ZOL_OK) {
            // Unlike -1, this value means that the lookup has already reported the bad option, so
            // callers must return without writing a usage message over it.
            return -2;
        }
        if (index == 1) {
            i++;
            break;
        }
        *global = 1;
    }
    return (i < objc) ? i : -1;
}

/* interp alias slavePath slaveCmd ?masterPath masterCmd? ?args ..?:
 * describes, removes or creates an alias by the shape of the words. */
static int InterpAlias(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc >= 4) {
        Zol_Interp *slave = ZolFindInterpByPath(interp, objv[2]);
        if (slave == NULL) {
            return ZOL_ERROR;
        }
        if (objc == 4) {
            return ZolDescribeAlias(interp, slave, objv[3]);
        }
        // Five words are valid only when the last is empty, which removes the alias; any other
        // fifth word falls through to the usage error.
        if (objc == 5 && Zol_GetObjString(objv[4])[0] == '\0') {
            return ZolRemoveAlias(interp, slave, objv[3]);
        }
        if (objc >= 6) {
            Zol_Interp *target = ZolFindInterpByPath(interp, objv[4]);
            if (target == NULL) {
                return ZOL_ERROR;
            }
            // In "interp alias s foo {} bar x" the empty path makes the current interpreter the
            // target, "bar" is its command, and the one word from index 6 is passed as a leading
            // argument. An empty command removes the alias, but only if no arguments follow.
            if (Zol_GetObjString(objv[5])[0] != '\0') {
                return ZolMakeAlias(interp, slave, target, objv[3], objv[5],
                                    objc - 6, objv + 6);
            }
            if (objc == 6) {
                return ZolRemoveAlias(interp, slave, objv[3]);
            }
        }
    }
    Zol_WrongArgsError(interp, 2, objv,
                       "slavePath slaveCmd ?masterPath masterCmd? ?args ..?");
    return ZOL_ERROR;
}

/* interp invokehidden path ?-global? ?--? cmd ?arg ..? */
static int InterpInvokeHidden(Zol_Interp *interp, int objc,
                              Zol_Obj *const objv[])
{
    Zol_Interp *slave = NULL;
    // The starting value sends a call with too few words to the usage error below without looking
    // up any interpreter.
    int first = -1;
    int global = 0;
    if (objc >= 4) {
        slave = ZolFindInterpByPath(interp, objv[2]);
        if (slave == NULL) {
            return ZOL_ERROR;
        }
        first = InvokeHiddenOptions(interp, objc, objv, 3, &global);
        if (first == -2) {
            return ZOL_ERROR;
        }
    }
    if (first < 0) {
        Zol_WrongArgsError(interp, 2, objv, "path ?-global? ?--? cmd ?arg ..?");
        return ZOL_ERROR;
    }
    return ZolSlaveInvokeHidden(interp, slave, global, objc - first,
                                objv + first);
}

int Zol_InterpObjCmd(Zol_ClientData clientData, Zol_Interp *interp, int objc,
                     Zol_Obj *const objv[])
{
    (void)clientData;
    // The index found in this table is used directly in the switch, so the enum below must keep
    // the same order and a new option has to be added to both at the same position.
    static const char *const interpOptions[] = {
        "alias",  "aliases",      "create",      "delete", "eval",
        "exists", "expose",       "hide",        "hidden", "issafe",
        "invokehidden", "marktrusted", "slaves", "share",  "target",
        "transfer", NULL};
    enum {
        OPT_ALIAS,
        OPT_ALIASES,
        OPT_CREATE,
        OPT_DELETE,
        OPT_EVAL,
        OPT_EXISTS,
        OPT_EXPOSE,
        OPT_HIDE,
        OPT_HIDDEN,
        OPT_ISSAFE,
        OPT_INVOKEHIDDEN,
        OPT_MARKTRUSTED,
        OPT_SLAVES,
        OPT_SHARE,
        OPT_TARGET,
        OPT_TRANSFER
    };
    if (objc < 2) {
        Zol_WrongArgsError(interp, 1, objv, "cmd ?arg ...?");
        return ZOL_ERROR;
    }
    int index;
    if (Zol_GetIndexFromObj(interp, objv[1], interpOptions, "option", 0,
                            &index) != ZOL_OK) {
        return ZOL_ERROR;
    }
    Zol_Interp *slave;
    switch (index) {
    case OPT_ALIAS:
        return InterpAlias(interp, objc, objv);
    case OPT_ALIASES:
    case OPT_HIDDEN:
    case OPT_ISSAFE:
    case OPT_SLAVES:
        if (objc > 3) {
            Zol_WrongArgsError(interp, 2, objv, "?path?");
            return ZOL_ERROR;
        }
        // These subcommands act on the current interpreter when no path is given; issafe is the
        // one left over after the tests below.
        slave = OptionalInterp(interp, objc, objv, 2);
        if (slave == NULL) {
            return ZOL_ERROR;
        }
        if (index == OPT_ALIASES) {
            return ZolListAliases(interp, slave);
        }
        if (index == OPT_HIDDEN) {
            return ZolSlaveHidden(interp, slave);
        }
        if (index == OPT_SLAVES) {
            return InterpSlaves(interp, slave);
        }
        Zol_SetObjResult(interp, Zol_NewIntObj(Zol_InterpIsSafe(slave)));
        return ZOL_OK;
    case OPT_CREATE:
        return InterpCreate(interp, objc, objv);
    case OPT_DELETE:
        return InterpDelete(interp, objc, objv);
    case OPT_EVAL:
        if (objc < 4) {
            Zol_WrongArgsError(interp, 2, objv, "path arg ?arg ...?");
            return ZOL_ERROR;
        }
        slave = ZolFindInterpByPath(interp, objv[2]);
        if (slave == NULL) {
            return ZOL_ERROR;
        }
        return EvalInSlave(interp, slave, objc - 3, objv + 3);
    case OPT_EXISTS:
        return InterpExists(interp, objc, objv);
    case OPT_EXPOSE:
    case OPT_HIDE:
        if (objc != 4 && objc != 5) {
            Zol_WrongArgsError(interp, 2, objv,
                               (index == OPT_EXPOSE)
                                   ? "path hiddenCmdName ?cmdName?"
                                   : "path cmdName ?hiddenCmdName?");
            return ZOL_ERROR;
        }
        slave = ZolFindInterpByPath(interp, objv[2]);
        if (slave == NULL) {
            return ZOL_ERROR;
        }
        if (index == OPT_EXPOSE) {
            return ZolSlaveExpose(interp, slave, objv[3],
                                  (objc == 5) ? objv[4] : NULL);
        }
        return ZolSlaveHide(interp, slave, objv[3],
                            (objc == 5) ? objv[4] : NULL);
    case OPT_INVOKEHIDDEN:
        return InterpInvokeHidden(interp, objc, objv);
    case OPT_MARKTRUSTED:
        if (objc != 3) {
            Zol_WrongArgsError(interp, 2, objv, "path");
            return ZOL_ERROR;
        }
        slave = ZolFindInterpByPath(interp, objv[2]);
        if (slave == NULL) {
            return ZOL_ERROR;
        }
        return ZolSlaveMarkTrusted(interp, slave);
    case OPT_SHARE:
        return InterpShare(interp, objc, objv, 0);
    case OPT_TARGET:
        if (objc != 4) {
            Zol_WrongArgsError(interp, 2, objv, "path alias");
            return ZOL_ERROR;
        }
        // The path is handed on unresolved, so the lookup and its errors are left to
        // ZolAliasTarget.
        return ZolAliasTarget(interp, objv[2], objv[3]);
    case OPT_TRANSFER:
        return InterpShare(interp, objc, objv, 1);
    default:
        ZolPanic("Zol_InterpObjCmd: bad option index to interpOptions");
    }
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * The slave command.
 * ------------------------------------------------------------------------
 */

static int SlaveObjCmd(Zol_ClientData clientData, Zol_Interp *interp, int objc,
                       Zol_Obj *const objv[])
{
    // This table and the enum below must stay in step, as in Zol_InterpObjCmd. There is no path
    // word here, so the arguments start at index 2.
    static const char *const slaveOptions[] = {
        "alias",  "aliases", "eval",         "expose",      "hide",
        "hidden", "issafe",  "invokehidden", "marktrusted", NULL};
    enum {
        SLAVE_ALIAS,
        SLAVE_ALIASES,
        SLAVE_EVAL,
        SLAVE_EXPOSE,
        SLAVE_HIDE,
        SLAVE_HIDDEN,
        SLAVE_ISSAFE,
        SLAVE_INVOKEHIDDEN,
        SLAVE_MARKTRUSTED
    };
    Zol_Interp *slave = static_cast<Zol_Interp *>(clientData);
    if (slave == NULL) {
        ZolPanic("SlaveObjCmd: interpreter has been deleted");
    }
    if (objc < 2) {
        Zol_WrongArgsError(interp, 1, objv, "cmd ?arg ...?");
        return ZOL_ERROR;
    }
    int index;
    if (Zol_GetIndexFromObj(interp, objv[1], slaveOptions, "option", 0,
                            &index) != ZOL_OK) {
        return ZOL_ERROR;
    }
    switch (index) {
    case SLAVE_ALIAS:
        if (objc == 3) {
            return ZolDescribeAlias(interp, slave, objv[2]);
        }
        // An alias made through the slave command always targets the interpreter that runs the
        // command. With "s alias foo bar x", "foo" in the slave calls "bar" here, with the one
        // word from index 4 as a leading argument.
        if (objc >= 4 && Zol_GetObjString(objv[3])[0] != '\0') {
            return ZolMakeAlias(interp, slave, interp, objv[2], objv[3],
                                objc - 4, objv + 4);
        }
        // Reached only with an empty target name, which removes the alias. Words after an empty
        // target are a usage error.
        if (objc == 4) {
            return ZolRemoveAlias(interp, slave, objv[2]);
        }
        Zol_WrongArgsError(interp, 2, objv, "aliasName ?targetName? ?args..?");
        return ZOL_ERROR;
    case SLAVE_ALIASES:
    case SLAVE_HIDDEN:
    case SLAVE_ISSAFE:
    case SLAVE_MARKTRUSTED:
        if (objc != 2) {
            Zol_WrongArgsError(interp, 2, objv, NULL);
            return ZOL_ERROR;
        }
        if (index == SLAVE_ALIASES) {
            return ZolListAliases(interp, slave);
        }
        if (index == SLAVE_HIDDEN) {
            return ZolSlaveHidden(interp, slave);
        }
        if (index == SLAVE_MARKTRUSTED) {
            return ZolSlaveMarkTrusted(interp, slave);
        }
        Zol_SetObjResult(interp, Zol_NewIntObj(Zol_InterpIsSafe(slave)));
        return ZOL_OK;
    case SLAVE_EVAL:
        if (objc < 3) {
            Zol_WrongArgsError(interp, 2, objv, "arg ?arg ...?");
            return ZOL_ERROR;
        }
        return EvalInSlave(interp, slave, objc - 2, objv + 2);
    case SLAVE_EXPOSE:
    case SLAVE_HIDE:
        if (objc != 3 && objc != 4) {
            Zol_WrongArgsError(interp, 2, objv,
                               (index == SLAVE_EXPOSE)
                                   ? "hiddenCmdName ?cmdName?"
                                   : "cmdName ?hiddenCmdName?");
            return ZOL_ERROR;
        }
        if (index == SLAVE_EXPOSE) {
            return ZolSlaveExpose(interp, slave, objv[2],
                                  (objc == 4) ? objv[3] : NULL);
        }
        return ZolSlaveHide(interp, slave, objv[2],
                            (objc == 4) ? objv[3] : NULL);
    case SLAVE_INVOKEHIDDEN: {
        int global;
        // The scan starts at 2 instead of 3, and it sets `global` before reading any word, so the
        // variable needs no starting value.
        int first = InvokeHiddenOptions(interp, objc, objv, 2, &global);
        if (first == -2) {
            return ZOL_ERROR;
        }
        if (first < 0) {
            Zol_WrongArgsError(interp, 2, objv, "?-global? ?--? cmd ?arg ..?");
            return ZOL_ERROR;
        }
        return ZolSlaveInvokeHidden(interp, slave, global, objc - first,
                                    objv + first);
    }
    default:
        ZolPanic("SlaveObjCmd: bad option index to options");
    }
    return ZOL_OK;
}
