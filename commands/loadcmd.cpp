/*
 * loadcmd.cpp --
 *
 *	The load command and static packages.  Every package loaded from a
 *	module or linked into the program has one record in a process-wide
 *	list, newest first, kept until finalisation: a module is loaded once,
 *	and its initialisation procedures then serve every interpreter that
 *	asks for it.  An interpreter remembers the packages initialised in it
 *	as its "zolLoad" data, so loading one again there does nothing.
 */

#include "commands/loadcmd.h"

#include <cstring>

#include "core/interp.h"
#include "core/utf.h"
#include "io/fs.h"
#include "platform/platform.h"

/* The process-wide list of loaded and static packages, newest first. */
static LoadedPackageRecord *firstPackage = NULL;

/* The name of an interpreter's list of initialised packages. */
static const char loadDataKey[] = "zolLoad";

/* A heap copy of a text. */
static char *CopyText(const char *text)
{
    size_t length = std::strlen(text);
    char *copy = static_cast<char *>(
        Zol_AllocMemory(ZolCheckedAdd(static_cast<int>(length), 1)));
    std::memcpy(copy, text, length + 1);
    return copy;
}

/* Frees an interpreter's "zolLoad" nodes when it is deleted; the records
 * stay in the process-wide list. */
static void FreeLoadNodes(Zol_ClientData clientData, Zol_Interp *interp)
{
    (void)interp;
    InterpLoadNode *node = static_cast<InterpLoadNode *>(clientData);
    while (node != NULL) {
        InterpLoadNode *next = node->next;
        Zol_FreeMemory(node);
        node = next;
    }
}

/* Records in the interpreter that the package's initialisation is done. */
static void NoteInitialised(Zol_Interp *interp, LoadedPackageRecord *record)
{
    InterpLoadNode *node =
        static_cast<InterpLoadNode *>(Zol_AllocMemory(sizeof(InterpLoadNode)));
    node->record = record;
    node->next = static_cast<InterpLoadNode *>(
        Zol_GetAssocData(interp, loadDataKey, NULL));
    Zol_SetAssocData(interp, loadDataKey, FreeLoadNodes, node);
}

static int IsInitialised(Zol_Interp *interp, LoadedPackageRecord *record)
{
    for (InterpLoadNode *node = static_cast<InterpLoadNode *>(
             Zol_GetAssocData(interp, loadDataKey, NULL));
         node != NULL; node = node->next) {
        if (node->record == record) {
            return 1;
        }
    }
    return 0;
}

static LoadedPackageRecord *NewRecord(const char *path, const char *name,
                                      Zol_ClientData handle,
                                      Zol_PackageInitProc *init,
                                      Zol_PackageInitProc *safeInit,
                                      Zol_FSUnloadFileProc *unload)
{
    LoadedPackageRecord *record = static_cast<LoadedPackageRecord *>(
        Zol_AllocMemory(sizeof(LoadedPackageRecord)));
    record->path = CopyText(path);
    record->name = CopyText(name);
    record->handle = handle;
    record->init = init;
    record->safeInit = safeInit;
    record->unload = unload;
    ZolpLockGlobalState();
    record->next = firstPackage;
    firstPackage = record;
    ZolpUnlockGlobalState();
    return record;
}

void Zol_RegisterStaticPackage(Zol_Interp *interp, const char *name,
                               Zol_PackageInitProc *initProc,
                               Zol_PackageInitProc *safeInitProc)
{
    for (LoadedPackageRecord *record = firstPackage; record != NULL;
         record = record->next) {
        if (record->init == initProc && record->safeInit == safeInitProc &&
            std::strcmp(record->name, name) == 0) {
            return;
        }
    }
    LoadedPackageRecord *record =
        NewRecord("", name, NULL, initProc, safeInitProc, NULL);
    if (interp != NULL) {
        NoteInitialised(interp, record);
    }
}

void ZolFreeLoadedPackages(void)
{
    ZolpLockGlobalState();
    LoadedPackageRecord *record = firstPackage;
    firstPackage = NULL;
    ZolpUnlockGlobalState();
    while (record != NULL) {
        LoadedPackageRecord *next = record->next;
        Zol_FreeMemory(record->path);
        Zol_FreeMemory(record->name);
        Zol_FreeMemory(record);
        record = next;
    }
}

/* Appends one {file package} pair to the string result. */
static void AppendPackageEntry(Zol_Interp *interp, const char *prefix,
                               LoadedPackageRecord *record)
{
    Zol_AppendResult(interp, prefix, (char *)NULL);
    Zol_AppendElement(interp, record->path);
    Zol_AppendElement(interp, record->name);
    Zol_AppendResult(interp, "}", (char *)NULL);
}

int ZolListLoadedPackages(Zol_Interp *interp, const char *targetName)
{
    const char *prefix = "{";
    if (targetName == NULL) {
        for (LoadedPackageRecord *record = firstPackage; record != NULL;
             record = record->next) {
            AppendPackageEntry(interp, prefix, record);
            prefix = " {";
        }
        return ZOL_OK;
    }
    Zol_Interp *target = Zol_GetSlave(interp, targetName);
    if (target == NULL) {
        return ZOL_ERROR;
    }
    for (InterpLoadNode *node = static_cast<InterpLoadNode *>(
             Zol_GetAssocData(target, loadDataKey, NULL));
         node != NULL; node = node->next) {
        AppendPackageEntry(interp, prefix, node->record);
        prefix = " {";
    }
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * The load command.
 * ------------------------------------------------------------------------
 */

/* A lower-cased copy of a package name, for comparing names without
 * case. */
static void LowerName(Zol_DynString *ds, const char *name)
{
    Zol_DynStringInit(ds);
    Zol_DynStringAppend(ds, name, -1);
    Zol_DynStringSetLength(ds, Zol_UtfDowncase(ds->text));
}

/*
 * The record that serves a load of `fileName` (possibly empty) as
 * `packageName` (NULL for none), or NULL when there is none; code 1 with
 * a message when the file is loaded already for another package.
 */
static int FindLoadedRecord(Zol_Interp *interp, const char *fileName,
                            const char *packageName,
                            LoadedPackageRecord **recordPtr)
{
    Zol_DynString wanted;
    LowerName(&wanted, packageName != NULL ? packageName : "");
    LoadedPackageRecord *taken = NULL;
    LoadedPackageRecord *candidate = NULL;
    int code = ZOL_OK;
    for (LoadedPackageRecord *record = firstPackage; record != NULL;
         record = record->next) {
        int namesMatch = 0;
        if (packageName != NULL) {
            Zol_DynString name;
            LowerName(&name, record->name);
            namesMatch = std::strcmp(name.text, wanted.text) == 0;
            Zol_DynStringFree(&name);
        }
        int filesMatch = std::strcmp(record->path, fileName) == 0;
        if (filesMatch && (namesMatch || packageName == NULL)) {
            taken = record;
            break;
        }
        if (filesMatch && !namesMatch && fileName[0] != '\0') {
            Zol_AppendResult(interp, "file \"", fileName,
                             "\" is already loaded for package \"",
                             record->name, "\"", (char *)NULL);
            code = ZOL_ERROR;
            break;
        }
        if (namesMatch && fileName[0] == '\0') {
            candidate = record;
        }
    }
    Zol_DynStringFree(&wanted);
    *recordPtr = (taken != NULL) ? taken : candidate;
    return code;
}

/*
 * The package name of a module file given without one: after a leading
 * "lib" in the file's last component, its leading run of ASCII letters and
 * underscores.  Code 1 with a message when the run is empty.
 */
static int PackageNameFromFile(Zol_Interp *interp, Zol_Obj *path,
                               Zol_DynString *name)
{
    if (ZolpPackageNameFromFile(interp, path)) {
        Zol_DynStringAppend(name, Zol_GetStringResult(interp), -1);
        Zol_ResetResult(interp);
        return ZOL_OK;
    }
    int count;
    Zol_Obj *components = Zol_PathSplit(path, &count);
    Zol_IncrRefCount(components);
    Zol_Obj *last = NULL;
    if (count > 0) {
        (void)Zol_ListObjIndex(NULL, components, count - 1, &last);
    }
    const char *tail = (last != NULL) ? Zol_GetObjString(last) : "";
    if (std::strncmp(tail, "lib", 3) == 0) {
        tail += 3;
    }
    const char *end = tail;
    while ((*end >= 'a' && *end <= 'z') || (*end >= 'A' && *end <= 'Z') ||
           *end == '_') {
        end++;
    }
    if (end > tail) {
        Zol_DynStringAppend(name, tail, static_cast<int>(end - tail));
    }
    Zol_DecrRefCount(components);
    if (name->length == 0) {
        Zol_AppendResult(interp, "couldn't figure out package name for ",
                         Zol_GetObjString(path), (char *)NULL);
        return ZOL_ERROR;
    }
    return ZOL_OK;
}

/*
 * Loads the module at `path` and finds its procedures `<name>_Init` and
 * `<name>_SafeInit`; on success a new record heads the process-wide list.
 */
static int LoadModuleFile(Zol_Interp *interp, Zol_Obj *path,
                          const char *packageName,
                          LoadedPackageRecord **recordPtr)
{
    Zol_DynString initName;
    Zol_DynString safeInitName;
    Zol_DynStringInit(&initName);
    Zol_DynStringInit(&safeInitName);
    Zol_DynStringAppend(&initName, packageName, -1);
    Zol_DynStringAppend(&initName, "_Init", 5);
    Zol_DynStringAppend(&safeInitName, packageName, -1);
    Zol_DynStringAppend(&safeInitName, "_SafeInit", 9);

    Zol_PackageInitProc *init = NULL;
    Zol_PackageInitProc *safeInit = NULL;
    Zol_ClientData handle = NULL;
    Zol_FSUnloadFileProc *unload = NULL;
    int code = Zol_PathLoad(interp, path, initName.text, safeInitName.text,
                            &init, &safeInit, &handle, &unload);
    if (code == -1) {
        /* No file system could load it; it left no message. */
        Zol_ResetResult(interp);
        Zol_AppendResult(interp, "couldn't load file \"",
                         Zol_GetObjString(path), "\"", (char *)NULL);
        code = ZOL_ERROR;
    } else if (code == ZOL_OK && init == NULL) {
        Zol_AppendResult(interp, "couldn't find procedure ", initName.text,
                         (char *)NULL);
        if (unload != NULL) {
            unload(handle);
        }
        code = ZOL_ERROR;
    } else if (code == ZOL_OK) {
        *recordPtr = NewRecord(Zol_GetObjString(path), packageName, handle,
                               init, safeInit, unload);
    }
    Zol_DynStringFree(&initName);
    Zol_DynStringFree(&safeInitName);
    return code;
}

/* Runs the package's initialisation in `target` and notes it there; an
 * error moves from the target to `interp`. */
static int InitialisePackage(Zol_Interp *interp, Zol_Interp *target,
                             LoadedPackageRecord *record)
{
    Zol_PackageInitProc *init = record->init;
    if (Zol_InterpIsSafe(target)) {
        init = record->safeInit;
        if (init == NULL) {
            Zol_AppendResult(interp,
                             "can't use package in a safe interpreter: no ",
                             record->name, "_SafeInit procedure", (char *)NULL);
            return ZOL_ERROR;
        }
    }
    if (init == NULL) {
        /* A static package registered without an init procedure. */
        Zol_AppendResult(interp, "couldn't find procedure ", record->name,
                         "_Init", (char *)NULL);
        return ZOL_ERROR;
    }
    int code = init(target);
    if (code != ZOL_OK) {
        ZolTransferResult(target, code, interp);
        return code;
    }
    NoteInitialised(target, record);
    return ZOL_OK;
}

int Zol_LoadObjCmd(Zol_ClientData clientData, Zol_Interp *interp, int objc,
                   Zol_Obj *const objv[])
{
    (void)clientData;
    if (objc < 2 || objc > 4) {
        Zol_WrongArgsError(interp, 1, objv, "fileName ?packageName? ?interp?");
        return ZOL_ERROR;
    }
    if (Zol_EnsurePathRep(interp, objv[1]) != ZOL_OK) {
        return ZOL_ERROR;
    }
    const char *fileName = Zol_GetObjString(objv[1]);
    const char *packageName = NULL;
    if (objc >= 3 && Zol_GetObjString(objv[2])[0] != '\0') {
        packageName = Zol_GetObjString(objv[2]);
    }
    if (fileName[0] == '\0' && packageName == NULL) {
        Zol_SetObjResult(interp,
                         Zol_NewStringObj(
                             "must specify either file name or package name",
                             -1));
        return ZOL_ERROR;
    }

    Zol_Interp *target = interp;
    if (objc == 4) {
        target = Zol_GetSlave(interp, Zol_GetObjString(objv[3]));
        if (target == NULL) {
            return ZOL_ERROR;
        }
    }

    LoadedPackageRecord *record;
    if (FindLoadedRecord(interp, fileName, packageName, &record) != ZOL_OK) {
        return ZOL_ERROR;
    }
    if (record != NULL) {
        if (IsInitialised(target, record)) {
            return ZOL_OK;
        }
        return InitialisePackage(interp, target, record);
    }
    if (fileName[0] == '\0') {
        Zol_AppendResult(interp, "package \"", packageName,
                         "\" isn't loaded statically", (char *)NULL);
        return ZOL_ERROR;
    }

    /* A given name is normalised like a derived one: first character upper
     * case, the rest lower case. */
    Zol_DynString name;
    Zol_DynStringInit(&name);
    if (packageName != NULL) {
        Zol_DynStringAppend(&name, packageName, -1);
    } else if (PackageNameFromFile(interp, objv[1], &name) != ZOL_OK) {
        Zol_DynStringFree(&name);
        return ZOL_ERROR;
    }
    Zol_DynStringSetLength(&name, Zol_UtfTitlecase(name.text));
    int code = LoadModuleFile(interp, objv[1], name.text, &record);
    Zol_DynStringFree(&name);
    if (code != ZOL_OK) {
        return code;
    }
    return InitialisePackage(interp, target, record);
}
