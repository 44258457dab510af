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

static void InterpInfoDeleteProc(Zol_ClientData clientData,
                                 Zol_Interp *interp);

int ZolSetUpInterpInfo(Zol_Interp *interp)
{
    InterpInfo *info =
        static_cast<InterpInfo *>(Zol_AllocMemory(sizeof(InterpInfo)));
    Zol_InitHashTable(&info->slaveTable, ZOL_STRING_KEYS);
    Zol_InitHashTable(&info->targetTable, ZOL_ONE_WORD_KEYS);
    info->slave.masterInterp = NULL;
    info->slave.slaveEntry = NULL;
    info->slave.slaveInterp = interp;
    info->slave.interpCmd = NULL;
    Zol_InitHashTable(&info->slave.aliasTable, ZOL_STRING_KEYS);
    interp->interpInfo = info;
    Zol_CallWhenDeleted(interp, InterpInfoDeleteProc, NULL);
    return ZOL_OK;
}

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

int Zol_InterpIsSafe(Zol_Interp *interp)
{
    return interp != NULL && (interp->flags & ZOL_SAFE_INTERP) != 0;
}

static void InterpInfoDeleteProc(Zol_ClientData clientData,
                                 Zol_Interp *interp)
{
    (void)clientData;
    InterpInfo *info = interp->interpInfo;
    if (info->slaveTable.entryCount != 0) {
        ZolPanic("InterpInfoDeleteProc: still exist commands");
    }
    Zol_DeleteHashTable(&info->slaveTable);
    Zol_DeleteHashTable(&info->targetTable);
    Zol_DeleteHashTable(&info->slave.aliasTable);
    Zol_FreeMemory(info);
    interp->interpInfo = NULL;
}
