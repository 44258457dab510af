/*
 * aliascmd.cpp --
 *
 *	Aliases, hidden commands and safe interpreters.  An alias is a command
 *	in one interpreter (the slave) that calls a command of another (the
 *	target) with fixed leading words; it is recorded in the slave's
 *	aliasTable and, so that deleting the target deletes it, in the
 *	target's targetTable.  A safe interpreter has the commands that reach
 *	files, processes and the network hidden, and may not hide, expose or
 *	invoke hidden commands, nor make others trusted.
 */

#include <cstring>

#include "commands/interpcmd.h"
#include "core/eval.h"
#include "core/namespace.h"

/* Keys of targetTable entries: one process-wide counter, so that keys are
 * never reused. */
static uintptr_t nextTargetKey = 0;

/* Aliases alive in the process: a chain of aliases longer than this must
 * run in a circle. */
static int liveAliases = 0;

static int AliasObjCmd(Zol_ClientData clientData, Zol_Interp *interp, int objc,
                       Zol_Obj *const objv[]);
static void AliasDeleteProc(Zol_ClientData clientData);

static void SetError(Zol_Interp *interp, const char *message)
{
    Zol_SetObjResult(interp, Zol_NewStringObj(message, -1));
}

/* Moves an error that a slave operation left in `slave` to `interp`. */
static int ErrorFromSlave(Zol_Interp *interp, Zol_Interp *slave)
{
    ZolTransferResult(slave, ZOL_ERROR, interp);
    return ZOL_ERROR;
}

static AliasRecord *FindAlias(Zol_Interp *slave, const char *name)
{
    Zol_HashEntry *entry =
        Zol_FindHashEntry(&slave->interpInfo->slave.aliasTable, name);
    return (entry != NULL) ? static_cast<AliasRecord *>(Zol_GetHashValue(entry))
                           : NULL;
}

/* A list of the string keys of a table (NULL for none). */
static Zol_Obj *KeyList(Zol_HashTable *table)
{
    Zol_Obj *list = Zol_NewListObj(0, NULL);
    if (table == NULL) {
        return list;
    }
    Zol_HashSearch search;
    for (Zol_HashEntry *entry = Zol_FirstHashEntry(table, &search);
         entry != NULL; entry = Zol_NextHashEntry(&search)) {
        Zol_ListObjAppendElement(
            NULL, list,
            Zol_NewStringObj(
                static_cast<const char *>(Zol_GetHashKey(table, entry)), -1));
    }
    return list;
}

/*
 * ------------------------------------------------------------------------
 * Making, finding and deleting aliases.
 * ------------------------------------------------------------------------
 */

/*
 * Follows the chain of aliases that starts with the alias `record`: 1 when
 * it arrives at `goal`, 0 when it ends at a command that is not an alias
 * or at no command.  A chain that has not arrived after passing every
 * alias runs in a circle of its own, which `goal` is not part of.
 */
static int ChainReaches(AliasRecord *record, Command *goal)
{
    for (int steps = 0; steps <= liveAliases; steps++) {
        Zol_Interp *target = record->targetInterp;
        Zol_Obj *first;
        if (Zol_ListObjIndex(NULL, record->prefix, 0, &first) != ZOL_OK ||
            first == NULL) {
            return 0;
        }
        Command *next = ZolFindCommand(target, Zol_GetObjString(first),
                                       target->globalNs, 0);
        if (next == NULL) {
            return 0;
        }
        if (next == goal) {
            return 1;
        }
        if (next->objectProc != AliasObjCmd) {
            return 0;
        }
        record = static_cast<AliasRecord *>(next->objectData);
    }
    return 0;
}

static void LoopError(Zol_Interp *interp, Zol_Obj *name)
{
    Zol_ResetResult(interp);
    Zol_AppendResult(interp, "cannot define or rename alias \"",
                     Zol_GetObjString(name), "\": would create a loop",
                     (char *)NULL);
}

int ZolCheckAliasLoop(Zol_Interp *interp, Zol_Interp *slave, Command *command)
{
    (void)slave;
    if (command->objectProc != AliasObjCmd) {
        return 0;
    }
    AliasRecord *record = static_cast<AliasRecord *>(command->objectData);
    if (!ChainReaches(record, command)) {
        return 0;
    }
    LoopError(interp, record->name);
    return 1;
}

static int MakeAlias(Zol_Interp *interp, Zol_Interp *slave, Zol_Interp *target,
                     Zol_Obj *name, Zol_Obj *targetName, int objc,
                     Zol_Obj *const objv[]);

/*
 * Replacing a command of the alias's name runs that command's deletion,
 * which may delete the slave or the target interpreter (the alias may be
 * named after the target's own slave command).  Both are held until the
 * alias is fully entered, so a deleted interpreter is torn down only
 * afterwards, and its teardown removes the alias with the rest.
 */
int ZolMakeAlias(Zol_Interp *interp, Zol_Interp *slave, Zol_Interp *target,
                 Zol_Obj *name, Zol_Obj *targetName, int objc,
                 Zol_Obj *const objv[])
{
    Zol_Retain(slave);
    Zol_Retain(target);
    int code = MakeAlias(interp, slave, target, name, targetName, objc, objv);
    Zol_Release(target);
    Zol_Release(slave);
    return code;
}

static int MakeAlias(Zol_Interp *interp, Zol_Interp *slave, Zol_Interp *target,
                     Zol_Obj *name, Zol_Obj *targetName, int objc,
                     Zol_Obj *const objv[])
{
    AliasRecord *record =
        static_cast<AliasRecord *>(Zol_AllocMemory(sizeof(AliasRecord)));
    record->name = name;
    Zol_IncrRefCount(name);
    record->targetInterp = target;
    record->prefix = Zol_NewListObj(1, &targetName);
    Zol_IncrRefCount(record->prefix);
    if (objc > 0) {
        Zol_ListObjReplace(NULL, record->prefix, 1, 0, objc, objv);
    }
    record->aliasEntry = NULL;
    record->targetEntry = NULL;

    /* A command the alias would replace is kept when the alias would
     * come to call itself through it. */
    Command *existing =
        ZolFindCommand(slave, Zol_GetObjString(name), slave->globalNs, 0);
    if (existing != NULL && ChainReaches(record, existing)) {
        LoopError(interp, name);
        Zol_DecrRefCount(record->name);
        Zol_DecrRefCount(record->prefix);
        Zol_FreeMemory(record);
        return ZOL_ERROR;
    }

    /* Any command of the name, an older alias included, is replaced. */
    Command *command = Zol_CreateObjCommand(slave, Zol_GetObjString(name),
                                            AliasObjCmd, record,
                                            AliasDeleteProc);
    if (command == NULL || ZolCheckAliasLoop(interp, slave, command)) {
        if (command == NULL) {
            Zol_ResetResult(interp);
            Zol_AppendResult(interp, "can't create alias \"",
                             Zol_GetObjString(name), "\"", (char *)NULL);
        } else {
            command->objectData = NULL;
            command->deleteProc = NULL;
            command->deleteData = NULL;
            Zol_DeleteCommandFromToken(slave, command);
        }
        Zol_DecrRefCount(record->name);
        Zol_DecrRefCount(record->prefix);
        Zol_FreeMemory(record);
        return ZOL_ERROR;
    }
    record->slaveCmd = command;

    /* An alias renamed away from this name still holds the entry. */
    Zol_HashTable *aliasTable = &slave->interpInfo->slave.aliasTable;
    for (;;) {
        int isNew;
        Zol_HashEntry *entry =
            Zol_CreateHashEntry(aliasTable, Zol_GetObjString(name), &isNew);
        if (isNew) {
            record->aliasEntry = entry;
            Zol_SetHashValue(entry, record);
            break;
        }
        AliasRecord *older = static_cast<AliasRecord *>(Zol_GetHashValue(entry));
        Zol_DeleteCommandFromToken(slave, older->slaveCmd);
    }

    AliasTargetRecord *targetRecord = static_cast<AliasTargetRecord *>(
        Zol_AllocMemory(sizeof(AliasTargetRecord)));
    targetRecord->slaveCmd = command;
    targetRecord->slaveInterp = slave;
    for (;;) {
        int isNew;
        Zol_HashEntry *entry = Zol_CreateHashEntry(
            &target->interpInfo->targetTable,
            reinterpret_cast<const char *>(nextTargetKey++), &isNew);
        if (isNew) {
            record->targetEntry = entry;
            Zol_SetHashValue(entry, targetRecord);
            break;
        }
    }
    liveAliases++;

    Zol_SetObjResult(interp, name);
    return ZOL_OK;
}

static void AliasDeleteProc(Zol_ClientData clientData)
{
    AliasRecord *record = static_cast<AliasRecord *>(clientData);
    Zol_DecrRefCount(record->name);
    Zol_DecrRefCount(record->prefix);
    Zol_DeleteHashEntry(record->aliasEntry);
    Zol_FreeMemory(Zol_GetHashValue(record->targetEntry));
    Zol_DeleteHashEntry(record->targetEntry);
    Zol_FreeMemory(record);
    liveAliases--;
}

int ZolRemoveAlias(Zol_Interp *interp, Zol_Interp *slave, Zol_Obj *name)
{
    AliasRecord *record = FindAlias(slave, Zol_GetObjString(name));
    if (record == NULL) {
        Zol_AppendResult(interp, "alias \"", Zol_GetObjString(name),
                         "\" not found", (char *)NULL);
        return ZOL_ERROR;
    }
    Zol_DeleteCommandFromToken(slave, record->slaveCmd);
    return ZOL_OK;
}

int ZolDescribeAlias(Zol_Interp *interp, Zol_Interp *slave, Zol_Obj *name)
{
    AliasRecord *record = FindAlias(slave, Zol_GetObjString(name));
    if (record != NULL) {
        Zol_SetObjResult(interp, record->prefix);
    }
    return ZOL_OK;
}

int ZolListAliases(Zol_Interp *interp, Zol_Interp *slave)
{
    Zol_SetObjResult(interp, KeyList(&slave->interpInfo->slave.aliasTable));
    return ZOL_OK;
}

int ZolAliasTarget(Zol_Interp *interp, Zol_Obj *path, Zol_Obj *aliasName)
{
    Zol_Interp *slave = ZolFindInterpByPath(interp, path);
    if (slave == NULL) {
        return ZOL_ERROR;
    }
    AliasRecord *record = FindAlias(slave, Zol_GetObjString(aliasName));
    if (record == NULL) {
        Zol_AppendResult(interp, "alias \"", Zol_GetObjString(aliasName),
                         "\" in path \"", Zol_GetObjString(path),
                         "\" not found", (char *)NULL);
        return ZOL_ERROR;
    }
    Zol_ResetResult(interp);
    if (Zol_GetInterpPath(interp, record->targetInterp) != ZOL_OK) {
        Zol_ResetResult(interp);
        Zol_AppendResult(interp, "target interpreter for alias \"",
                         Zol_GetObjString(aliasName), "\" in path \"",
                         Zol_GetObjString(path), "\" is not my descendant",
                         (char *)NULL);
        return ZOL_ERROR;
    }
    return ZOL_OK;
}

/*
 * Calls the alias's target command in the target interpreter with the
 * prefix words followed by the alias's own arguments; the result and any
 * error come back to the caller's interpreter.
 */
static int AliasObjCmd(Zol_ClientData clientData, Zol_Interp *interp, int objc,
                       Zol_Obj *const objv[])
{
    AliasRecord *record = static_cast<AliasRecord *>(clientData);
    Zol_Interp *target = record->targetInterp;
    Zol_Retain(target);
    target->nestingLevel++;
    Zol_ResetResult(target);
    Zol_AllowExceptions(target);

    int code;
    if (target->nestingLevel > target->nestingLimit) {
        SetError(target, "too many nested calls to AliasObjCmd (infinite loop "
                         "using alias?)");
        code = ZOL_ERROR;
    } else {
        /* The words hold references of their own: the call may delete the
         * alias and with it the prefix. */
        int prefixCount;
        Zol_Obj **prefixWords;
        (void)Zol_ListObjGetElements(NULL, record->prefix, &prefixCount,
                                     &prefixWords);
        int count = ZolCheckedAdd(prefixCount, objc - 1);
        Zol_Obj **words = static_cast<Zol_Obj **>(Zol_AllocMemory(
            ZolCheckedMul(count, static_cast<int>(sizeof(Zol_Obj *)))));
        for (int i = 0; i < prefixCount; i++) {
            words[i] = prefixWords[i];
        }
        for (int i = 1; i < objc; i++) {
            words[prefixCount + i - 1] = objv[i];
        }
        for (int i = 0; i < count; i++) {
            Zol_IncrRefCount(words[i]);
        }
        code = ZolInvokeWords(target, count, words, ZOL_INVOKE_NO_TRACEBACK);
        for (int i = 0; i < count; i++) {
            Zol_DecrRefCount(words[i]);
        }
        Zol_FreeMemory(words);
    }

    target->nestingLevel--;
    ZolTransferResult(target, code, interp);
    Zol_Release(target);
    return code;
}

/*
 * ------------------------------------------------------------------------
 * The public alias operations.
 * ------------------------------------------------------------------------
 */

int Zol_CreateAliasObj(Zol_Interp *slave, const char *slaveCmd,
                       Zol_Interp *target, const char *targetCmd, int objc,
                       Zol_Obj *const objv[])
{
    Zol_Obj *name = Zol_NewStringObj(slaveCmd, -1);
    Zol_Obj *targetName = Zol_NewStringObj(targetCmd, -1);
    Zol_IncrRefCount(name);
    Zol_IncrRefCount(targetName);
    int code = ZolMakeAlias(slave, slave, target, name, targetName, objc, objv);
    Zol_DecrRefCount(name);
    Zol_DecrRefCount(targetName);
    return code;
}

int Zol_CreateAlias(Zol_Interp *slave, const char *slaveCmd,
                    Zol_Interp *target, const char *targetCmd, int argc,
                    const char *const *argv)
{
    Zol_Obj *words = Zol_NewListObj(0, NULL);
    Zol_IncrRefCount(words);
    for (int i = 0; i < argc; i++) {
        Zol_ListObjAppendElement(NULL, words, Zol_NewStringObj(argv[i], -1));
    }
    int count;
    Zol_Obj **values;
    (void)Zol_ListObjGetElements(NULL, words, &count, &values);
    int code = Zol_CreateAliasObj(slave, slaveCmd, target, targetCmd, count,
                                  values);
    Zol_DecrRefCount(words);
    return code;
}

/* The alias of that name in the interpreter, or NULL with an error. */
static AliasRecord *AliasForLookup(Zol_Interp *interp, const char *aliasName)
{
    AliasRecord *record = FindAlias(interp, aliasName);
    if (record == NULL) {
        Zol_ResetResult(interp);
        Zol_AppendResult(interp, "alias \"", aliasName, "\" not found",
                         (char *)NULL);
    }
    return record;
}

int Zol_GetAliasObj(Zol_Interp *interp, const char *aliasName,
                    Zol_Interp **targetInterpPtr, const char **targetNamePtr,
                    int *objcPtr, Zol_Obj ***objvPtr)
{
    AliasRecord *record = AliasForLookup(interp, aliasName);
    if (record == NULL) {
        return ZOL_ERROR;
    }
    int count;
    Zol_Obj **words;
    (void)Zol_ListObjGetElements(NULL, record->prefix, &count, &words);
    if (targetInterpPtr != NULL) {
        *targetInterpPtr = record->targetInterp;
    }
    if (targetNamePtr != NULL) {
        *targetNamePtr = Zol_GetObjString(words[0]);
    }
    if (objcPtr != NULL) {
        *objcPtr = count - 1;
    }
    if (objvPtr != NULL) {
        *objvPtr = words + 1;
    }
    return ZOL_OK;
}

int Zol_GetAlias(Zol_Interp *interp, const char *aliasName,
                 Zol_Interp **targetInterpPtr, const char **targetNamePtr,
                 int *argcPtr, const char ***argvPtr)
{
    int count;
    Zol_Obj **words;
    if (Zol_GetAliasObj(interp, aliasName, targetInterpPtr, targetNamePtr,
                        &count, &words) != ZOL_OK) {
        return ZOL_ERROR;
    }
    if (argcPtr != NULL) {
        *argcPtr = count;
    }
    if (argvPtr != NULL) {
        const char **argv = static_cast<const char **>(Zol_AllocMemory(
            ZolCheckedMul(ZolCheckedAdd(count, 1),
                          static_cast<int>(sizeof(char *)))));
        for (int i = 0; i < count; i++) {
            argv[i] = Zol_GetObjString(words[i]);
        }
        argv[count] = NULL;
        *argvPtr = argv;
    }
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * Hidden commands and trust.
 * ------------------------------------------------------------------------
 */

int ZolSlaveHide(Zol_Interp *interp, Zol_Interp *slave, Zol_Obj *name,
                 Zol_Obj *hiddenName)
{
    if (Zol_InterpIsSafe(interp)) {
        SetError(interp, "permission denied: safe interpreter cannot hide "
                         "commands");
        return ZOL_ERROR;
    }
    if (hiddenName == NULL) {
        hiddenName = name;
    }
    Zol_ResetResult(slave);
    if (Zol_HideCommand(slave, Zol_GetObjString(name),
                        Zol_GetObjString(hiddenName)) != ZOL_OK) {
        return ErrorFromSlave(interp, slave);
    }
    return ZOL_OK;
}

int ZolSlaveExpose(Zol_Interp *interp, Zol_Interp *slave, Zol_Obj *hiddenName,
                   Zol_Obj *name)
{
    if (Zol_InterpIsSafe(interp)) {
        SetError(interp, "permission denied: safe interpreter cannot expose "
                         "commands");
        return ZOL_ERROR;
    }
    if (name == NULL) {
        name = hiddenName;
    }
    Zol_ResetResult(slave);
    if (Zol_ExposeCommand(slave, Zol_GetObjString(hiddenName),
                          Zol_GetObjString(name)) != ZOL_OK) {
        return ErrorFromSlave(interp, slave);
    }
    return ZOL_OK;
}

int ZolSlaveHidden(Zol_Interp *interp, Zol_Interp *slave)
{
    Zol_SetObjResult(interp, KeyList(slave->hiddenCommands));
    return ZOL_OK;
}

int ZolSlaveInvokeHidden(Zol_Interp *interp, Zol_Interp *slave, int global,
                         int objc, Zol_Obj *const objv[])
{
    if (Zol_InterpIsSafe(interp)) {
        SetError(interp, "not allowed to invoke hidden commands from safe "
                         "interpreter");
        return ZOL_ERROR;
    }
    Zol_Retain(slave);
    Zol_AllowExceptions(slave);
    int code = global ? ZolGlobalInvokeWords(slave, objc, objv,
                                             ZOL_INVOKE_HIDDEN)
                      : ZolInvokeWords(slave, objc, objv, ZOL_INVOKE_HIDDEN);
    ZolTransferResult(slave, code, interp);
    Zol_Release(slave);
    return code;
}

int ZolSlaveMarkTrusted(Zol_Interp *interp, Zol_Interp *slave)
{
    if (Zol_InterpIsSafe(interp)) {
        SetError(interp, "permission denied: safe interpreter cannot mark "
                         "trusted");
        return ZOL_ERROR;
    }
    slave->flags &= ~ZOL_SAFE_INTERP;
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * Safe interpreters.
 * ------------------------------------------------------------------------
 */

int Zol_MakeInterpSafe(Zol_Interp *interp)
{
    (void)ZolHideUnsafeCommands(interp);
    interp->flags |= ZOL_SAFE_INTERP;

    /* Nothing about the host, the installation or the environment. */
    static const char *const platformElements[] = {"os", "osVersion",
                                                   "machine", "user"};
    static const char *const globals[] = {"env", "zolDefaultLibrary",
                                          "zol_library", "zol_pkgPath"};
    for (const char *element : platformElements) {
        (void)Zol_UnsetVarElem(interp, "zol_platform", element,
                               ZOL_GLOBAL_ONLY);
    }
    for (const char *name : globals) {
        (void)Zol_UnsetVarByName(interp, name, ZOL_GLOBAL_ONLY);
    }

    /* The standard channels are not the safe interpreter's. */
    static const int kinds[] = {ZOL_STDIN, ZOL_STDOUT, ZOL_STDERR};
    for (int kind : kinds) {
        Zol_Channel chan = Zol_FetchStdChannel(kind);
        if (chan != NULL) {
            (void)Zol_ForgetChannel(interp, chan);
        }
    }
    return ZOL_OK;
}
