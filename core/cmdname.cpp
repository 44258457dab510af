/*
 * cmdname.cpp --
 *
 *	The "cmdName" value type: caches the command a command-name value
 *	resolved to, so that evaluating the same word again needs no lookup.
 *	The cache holds for the namespace it was resolved in, as long as that
 *	namespace keeps its id and command-reference epoch and the command its
 *	epoch; creating a shadowing command, deleting, renaming or hiding one
 *	changes an epoch.  A name that resolved to nothing keeps the type with
 *	no record and is looked up at every use.
 */

#include "core/interp.h"
#include "core/namespace.h"
#include "core/obj.h"

namespace {
struct CmdNameInternal {
    Command *command; /* holds one command reference */
    Namespace *contextNs;
    int contextNsId;
    int contextNsEpoch;
    int commandEpoch;
    int refCount; /* values sharing this record */
};
}  // namespace

static void CmdNameFreeInternal(Zol_Obj *value);
static void CmdNameCopyInternal(Zol_Obj *source, Zol_Obj *copy);
static int SetCmdNameFromAny(Zol_Interp *interp, Zol_Obj *value);

/* No string procedure: these values always keep their string. */
const Zol_ObjType zolCmdNameType = {
    "cmdName", CmdNameFreeInternal, CmdNameCopyInternal, NULL,
    SetCmdNameFromAny,
};

static CmdNameInternal *RecordOf(Zol_Obj *value)
{
    return static_cast<CmdNameInternal *>(value->internal.twoPtrValue.ptr1);
}

/* Makes a value a "cmdName" holding a new record for the command (with one
 * more command reference), or none; the old internal form is freed. */
static void SetRecord(Zol_Interp *interp, Zol_Obj *value, Command *command)
{
    CmdNameInternal *record = NULL;
    if (command != NULL) {
        command->refCount++;
        Namespace *current = ZolGetCurrentNamespace(interp);
        record = static_cast<CmdNameInternal *>(
            Zol_AllocMemory(sizeof(CmdNameInternal)));
        record->command = command;
        record->contextNs = current;
        record->contextNsId = current->nsId;
        record->contextNsEpoch = current->commandRefEpoch;
        record->commandEpoch = command->cmdEpoch;
        record->refCount = 1;
    }
    ZolFreeInternalRep(value);
    value->internal.twoPtrValue.ptr1 = record;
    value->internal.twoPtrValue.ptr2 = NULL;
    value->type = &zolCmdNameType;
}

static int SetCmdNameFromAny(Zol_Interp *interp, Zol_Obj *value)
{
    const char *name = Zol_GetObjString(value);
    Command *command =
        interp != NULL ? ZolFindCommand(interp, name, NULL, 0) : NULL;
    SetRecord(interp, value, command);
    return ZOL_OK;
}

static void CmdNameFreeInternal(Zol_Obj *value)
{
    CmdNameInternal *record = RecordOf(value);
    if (record != NULL && --record->refCount <= 0) {
        ZolReleaseCommand(record->command);
        Zol_FreeMemory(record);
    }
    value->internal.twoPtrValue.ptr1 = NULL;
}

static void CmdNameCopyInternal(Zol_Obj *source, Zol_Obj *copy)
{
    CmdNameInternal *record = RecordOf(source);
    if (record != NULL) {
        record->refCount++;
    }
    copy->internal.twoPtrValue.ptr1 = record;
    copy->internal.twoPtrValue.ptr2 = NULL;
    copy->type = &zolCmdNameType;
}

Command *ZolGetCommandFromObj(Zol_Interp *interp, Zol_Obj *value)
{
    /* An absolute name resolves from the global namespace whatever the
     * current one is, so its cache holds across namespaces. */
    const char *name = Zol_GetObjString(value);
    CallFrame *savedVarFrame = interp->varFrame;
    if (name[0] == ':' && name[1] == ':') {
        interp->varFrame = NULL;
    }
    int fresh = 0;
    if (value->type != &zolCmdNameType) {
        SetCmdNameFromAny(interp, value);
        fresh = 1;
    }
    CmdNameInternal *record = RecordOf(value);
    Namespace *current = ZolGetCurrentNamespace(interp);
    if (!fresh &&
        (record == NULL || record->contextNs != current ||
         record->contextNsId != current->nsId ||
         record->contextNsEpoch != current->commandRefEpoch ||
         record->command->cmdEpoch != record->commandEpoch)) {
        SetCmdNameFromAny(interp, value);
        record = RecordOf(value);
    }
    interp->varFrame = savedVarFrame;
    return record != NULL ? record->command : NULL;
}

void ZolSetCmdNameObj(Zol_Interp *interp, Zol_Obj *value, Command *command)
{
    if (value->type == &zolCmdNameType) {
        return;
    }
    SetRecord(interp, value, command);
}
