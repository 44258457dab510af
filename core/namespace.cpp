/*
 * namespace.cpp --
 *
 *	Namespaces and their life cycle, call frames, qualified-name
 *	resolution with its command and variable lookup order, resolvers,
 *	exports and imports, the epochs that make cached references notice
 *	changes, and the "nsName" value type.
 *
 *	A name is qualified when it contains "::".  Two or more colons
 *	separate components; a single colon belongs to a name.  A name that
 *	starts with "::" is resolved from the global namespace; any other name
 *	from a context namespace first and then, for commands and variables,
 *	along the same path from the global namespace.
 */

#include <climits>
#include <cstring>

#include "core/namespace.h"
#include "core/obj.h"
#include "core/var.h"
#include "core/hashdrain.h"

/* Namespace ids: process-wide, the first namespace gets 1. */
static int namespaceCounter = 0;

// The copy belongs to the caller and is released with Zol_FreeMemory.
static char *CopyText(const char *text)
{
    size_t length = std::strlen(text);
    char *copy = static_cast<char *>(
        Zol_AllocMemory(ZolCheckedAdd(static_cast<int>(length), 1)));
    std::memcpy(copy, text, length + 1);
    return copy;
}

void ZolInitNamespaces(void)
{
    /* Nothing to set up: ids start at 0 with the process. */
}

Namespace *ZolGetCurrentNamespace(Zol_Interp *interp)
{
    // The variable frame decides, not `currentFrame`. Setting `varFrame` to NULL therefore makes
    // the global namespace current, which ZolGetNamespaceFromObj relies on.
    return interp->varFrame != NULL ? interp->varFrame->ns : interp->globalNs;
}

Namespace *ZolGetGlobalNamespace(Zol_Interp *interp)
{
    return interp->globalNs;
}

/*
 * ------------------------------------------------------------------------
 * Call frames.
 * ------------------------------------------------------------------------
 */

int ZolPushCallFrame(Zol_Interp *interp, CallFrame *frame, Namespace *ns,
                     int isProcFrame)
{
    if (ns == NULL) {
        ns = ZolGetCurrentNamespace(interp);
    }
    // A dead namespace has lost its tables and its record may be freed with the next release, so
    // no frame may run in it.
    if (ns->flags & ZOL_NS_DEAD) {
        ZolPanic("Trying to push call frame for dead namespace");
    }
    // While this count is above 0, ZolDeleteNamespace only marks the namespace as dying. Each push
    // therefore needs its matching ZolPopCallFrame.
    ns->activationCount++;
    frame->ns = ns;
    frame->isProcFrame = isProcFrame;
    frame->objc = 0;
    frame->objv = NULL;
    // The two links are saved separately because the variable frame may differ from the current
    // frame. The level follows the variable chain: above a variable frame of level 2 the new one
    // is 3, and with none it is 1.
    frame->caller = interp->currentFrame;
    frame->callerVar = interp->varFrame;
    frame->level =
        interp->varFrame != NULL ? interp->varFrame->level + 1 : 1;
    frame->procedure = NULL;
    frame->localVarTable = NULL;
    frame->compiledLocalCount = 0;
    frame->compiledLocals = NULL;
    interp->currentFrame = frame;
    interp->varFrame = frame;
    return ZOL_OK;
}

// Undoes the latest push: restores both frame links, deletes the frame's variables and leaves the
// namespace, which may delete that namespace. Does nothing when no frame is active.
void ZolPopCallFrame(Zol_Interp *interp)
{
    CallFrame *frame = interp->currentFrame;
    if (frame == NULL) {
        return;
    }
    // The frame is unlinked before its variables go, so unset traces run with the caller's frame
    // in place.
    interp->currentFrame = frame->caller;
    interp->varFrame = frame->callerVar;

    /* Deleting variables runs unset traces, which may reset the result and
     * with it the mark of an error in progress: the mark is kept. */
    int errorInProgress = interp->flags & ZOL_ERR_IN_PROGRESS;
    if (frame->localVarTable != NULL) {
        Zol_HashTable *table = frame->localVarTable;
        // The table is detached first, so code run by a trace does not find a half-deleted table
        // through the frame.
        frame->localVarTable = NULL;
        ZolDeleteVarTable(interp, table);
        Zol_FreeMemory(table);
    }
    if (frame->compiledLocalCount > 0) {
        ZolDeleteLocalSlots(interp, frame);
    }
    interp->flags = (interp->flags & ~ZOL_ERR_IN_PROGRESS) | errorInProgress;

    Namespace *ns = frame->ns;
    ns->activationCount--;
    // The deletion that was put off while frames were active happens now. The count is 0, so this
    // call of ZolDeleteNamespace passes its activation test.
    if ((ns->flags & ZOL_NS_DYING) && ns->activationCount == 0) {
        ZolDeleteNamespace(ns);
    }
    frame->ns = NULL;
}

/*
 * ------------------------------------------------------------------------
 * Creating, clearing and deleting namespaces.
 * ------------------------------------------------------------------------
 */

/* The full name: "::" + each ancestor's name below the global namespace
 * + "::" ... + the name; "::" for the global namespace. */
static char *BuildFullName(Namespace *ns)
{
    Namespace *global = ns->interp->globalNs;
    // Only the first namespace of an interpreter gets here: it has no parent and `globalNs` is not
    // set yet.
    if (ns->parent == NULL && global == NULL) {
        return CopyText("::");
    }
    int length = 0;
    // The first walk measures, the second fills from the back, since the parent links lead from
    // the innermost name outwards. For b inside a the length is 3 + 3 = 6: "b" goes to offset 5,
    // "::" to 3, "a" to 2 and "::" to 0, giving "::a::b".
    for (Namespace *n = ns; n != NULL && n != global; n = n->parent) {
        length = ZolCheckedAdd(
            length, ZolCheckedAdd(2, static_cast<int>(std::strlen(n->name))));
    }
    char *fullName =
        static_cast<char *>(Zol_AllocMemory(ZolCheckedAdd(length, 1)));
    fullName[length] = '\0';
    int pos = length;
    for (Namespace *n = ns; n != NULL && n != global; n = n->parent) {
        int nameLength = static_cast<int>(std::strlen(n->name));
        pos -= nameLength;
        std::memcpy(fullName + pos, n->name, nameLength);
        pos -= 2;
        fullName[pos] = ':';
        fullName[pos + 1] = ':';
    }
    return fullName;
}

// Returns the new namespace, or NULL with a message in the result. Missing namespaces on the way
// are made by ZolLookupQualifiedName, which calls back here with one simple name at a time.
Namespace *ZolCreateNamespace(Zol_Interp *interp, const char *name,
                              Zol_ClientData clientData,
                              Zol_NamespaceDeleteProc *deleteProc)
{
    Namespace *parent = NULL;
    const char *simpleName = "";
    // With neither a global namespace nor a frame this is the interpreter's first namespace:
    // `name` is ignored, and it gets an empty name and no parent.
    if (interp->globalNs != NULL || interp->varFrame != NULL) {
        if (*name == '\0') {
            Zol_AppendResult(interp,
                             "can't create namespace \"\": only global "
                             "namespace can have empty name",
                             (char *)NULL);
            return NULL;
        }
        Namespace *altNs;
        Namespace *actualContext;
        // For "a::b::c" the lookup finds or creates a and b, sets `parent` to b and leaves
        // `simpleName` pointing at "c" inside `name`.
        ZolLookupQualifiedName(interp, name, NULL,
                               ZOL_CREATE_NS_IF_UNKNOWN | ZOL_LEAVE_ERR_MSG,
                               &parent, &altNs, &actualContext, &simpleName);
        if (parent == NULL || simpleName == NULL) {
            return NULL;
        }
        // A name that ends in a separator, such as "a::b::", has no simple part left: the lookup
        // already found or made b, which is the answer. "::" gives the global namespace the same
        // way.
        if (*simpleName == '\0') {
            return parent;
        }
        if (Zol_FindHashEntry(&parent->children, simpleName) != NULL) {
            Zol_AppendResult(interp, "can't create namespace \"", name,
                             "\": already exists", (char *)NULL);
            return NULL;
        }
    }

    Namespace *ns = static_cast<Namespace *>(Zol_AllocMemory(sizeof(Namespace)));
    // Zeroing gives the counts, flags, epochs, export list and resolvers their starting values;
    // only what differs is set below.
    std::memset(static_cast<void *>(ns), 0, sizeof(Namespace));
    ns->name = CopyText(simpleName);
    ns->clientData = clientData;
    ns->deleteProc = deleteProc;
    ns->parent = parent;
    Zol_InitHashTable(&ns->children, ZOL_STRING_KEYS);
    // The counter wraps from INT_MAX to 1 and so skips 0, the id that ZolClearNamespace gives to a
    // cleared namespace.
    namespaceCounter = namespaceCounter == INT_MAX ? 1 : namespaceCounter + 1;
    ns->nsId = namespaceCounter;
    ns->interp = interp;
    Zol_InitHashTable(&ns->cmdTable, ZOL_STRING_KEYS);
    Zol_InitHashTable(&ns->varTable, ZOL_STRING_KEYS);
    if (parent != NULL) {
        int isNew;
        Zol_HashEntry *entry =
            Zol_CreateHashEntry(&parent->children, simpleName, &isNew);
        Zol_SetHashValue(entry, ns);
    }
    // Has to come after `name`, `parent` and `interp` are set, as the full name is built from
    // them.
    ns->fullName = BuildFullName(ns);
    return ns;
}

// Takes the namespace out of reach by name. Clearing `parent` makes a second call harmless, which
// happens when a dying namespace is unlinked first and cleared later.
static void UnlinkFromParent(Namespace *ns)
{
    if (ns->parent != NULL) {
        Zol_HashEntry *entry = Zol_FindHashEntry(&ns->parent->children, ns->name);
        // The entry must hold this very namespace; another child now registered under the same
        // name is left alone.
        if (entry != NULL && Zol_GetHashValue(entry) == ns) {
            Zol_DeleteHashEntry(entry);
        }
    }
    ns->parent = NULL;
}

// Leaves the list as in a new namespace, so ZolNamespaceExport can start it again from capacity 0.
static void FreeExportPatterns(Namespace *ns)
{
    for (int i = 0; i < ns->exportCount; i++) {
        Zol_FreeMemory(ns->exportPatterns[i]);
    }
    Zol_FreeMemory(ns->exportPatterns);
    ns->exportPatterns = NULL;
    ns->exportCount = 0;
    ns->exportCapacity = 0;
}

// Frees the names and the record only. The tables must have been deleted before, as
// ZolDeleteNamespace does.
static void FreeNamespaceRecord(Namespace *ns)
{
    Zol_FreeMemory(ns->name);
    Zol_FreeMemory(ns->fullName);
    Zol_FreeMemory(ns);
}

// Keeps the record's memory readable, not its contents: the namespace can still be deleted
// meanwhile, so holders check its flags before using it.
void ZolPreserveNamespace(Namespace *ns)
{
    ns->refCount++;
}

void ZolReleaseNamespace(Namespace *ns)
{
    ns->refCount--;
    // Dropping the last reference to a living namespace frees nothing; a dead one was only waiting
    // for this call.
    if (ns->refCount <= 0 && (ns->flags & ZOL_NS_DEAD)) {
        FreeNamespaceRecord(ns);
    }
}

// Empties a namespace in a fixed order: variables, the link from its parent, children, commands,
// export patterns, then the delete procedure. Callbacks may run in between, so the tables are set
// up again for use as soon as they are emptied.
void ZolClearNamespace(Namespace *ns)
{
    Zol_Interp *interp = ns->interp;

    /* Every variable goes with its unset traces.  The global namespace
     * of a live interpreter keeps the values of errorInfo and errorCode. */
    Zol_Obj *errorInfo = NULL;
    Zol_Obj *errorCode = NULL;
    // When the interpreter is itself being deleted, the values are not worth keeping and go with
    // the rest.
    bool keepErrorVars =
        ns == interp->globalNs && !(interp->flags & ZOL_INTERP_DELETED);
    if (keepErrorVars) {
        errorInfo = Zol_GetVarValue(interp, "errorInfo", NULL, ZOL_GLOBAL_ONLY);
        errorCode = Zol_GetVarValue(interp, "errorCode", NULL, ZOL_GLOBAL_ONLY);
        // The variable table is about to drop its own references; this one carries the value
        // across until it has been stored again.
        if (errorInfo != NULL) {
            Zol_IncrRefCount(errorInfo);
        }
        if (errorCode != NULL) {
            Zol_IncrRefCount(errorCode);
        }
    }
    ZolDeleteVarTable(interp, &ns->varTable);
    // The table has to be usable again at once, because the saved error values are written back
    // into it below.
    Zol_InitHashTable(&ns->varTable, ZOL_STRING_KEYS);
    if (errorInfo != NULL) {
        (void)Zol_SetVarValue(interp, "errorInfo", NULL, errorInfo,
                              ZOL_GLOBAL_ONLY);
        Zol_DecrRefCount(errorInfo);
    }
    if (errorCode != NULL) {
        (void)Zol_SetVarValue(interp, "errorCode", NULL, errorCode,
                              ZOL_GLOBAL_ONLY);
        Zol_DecrRefCount(errorCode);
    }

    UnlinkFromParent(ns);

    /* Each deletion takes the child out of this table, whether it goes at
     * once or waits for its frames. */
    Zol_HashEntry *entry;
    for (ZolHashDrain drain(&ns->children); (entry = drain.Next()) != NULL;) {
        ZolDeleteNamespace(static_cast<Namespace *>(Zol_GetHashValue(entry)));
    }

    // Commands go after the children, so each child namespace has already been dealt with when its
    // parent's commands are deleted.
    for (ZolHashDrain drain(&ns->cmdTable); (entry = drain.Next()) != NULL;) {
        Command *command = static_cast<Command *>(Zol_GetHashValue(entry));
        // A command points back to the one table entry that is its current name. For any other
        // entry only the entry is removed, and the command lives on.
        if (command->tableEntry != entry) {
            /* The old name of a command being renamed right now. */
            Zol_DeleteHashEntry(entry);
        } else {
            Zol_DeleteCommandFromToken(interp, command);
        }
    }
    Zol_DeleteHashTable(&ns->cmdTable);
    // The global namespace of a living interpreter goes on with this empty table; for others
    // ZolDeleteNamespace deletes it once more at the end.
    Zol_InitHashTable(&ns->cmdTable, ZOL_STRING_KEYS);

    FreeExportPatterns(ns);

    if (ns->deleteProc != NULL) {
        Zol_NamespaceDeleteProc *deleteProc = ns->deleteProc;
        Zol_ClientData clientData = ns->clientData;
        // Both fields are cleared before the call, so the procedure runs once even if it causes
        // this namespace to be cleared again.
        ns->deleteProc = NULL;
        ns->clientData = NULL;
        deleteProc(clientData);
    }
    // Cached "nsName" records compare ids: a record that stored id 7 no longer matches 0 and is
    // looked up again.
    ns->nsId = 0;
}

// Deletes at once, or marks the namespace as dying while call frames still run in it. In that case
// the ZolPopCallFrame that brings the count to 0 calls here again.
void ZolDeleteNamespace(Namespace *ns)
{
    // KILLED is set for the whole time of clearing, so a callback that deletes the same namespace
    // again returns here instead of clearing it twice.
    if (ns->flags & (ZOL_NS_DEAD | ZOL_NS_KILLED)) {
        return;
    }
    Zol_Interp *interp = ns->interp;
    if (ns->activationCount > 0) {
        /* Unreachable at once; deleted when its last frame pops. */
        ns->flags |= ZOL_NS_DYING;
        UnlinkFromParent(ns);
        return;
    }
    ns->flags |= ZOL_NS_KILLED;
    ZolClearNamespace(ns);
    // Taking the mark off again lets the global namespace be used and cleared another time.
    if (ns == interp->globalNs && !(interp->flags & ZOL_INTERP_DELETED)) {
        /* The global namespace lives as long as its interpreter. */
        ns->flags &= ~ZOL_NS_KILLED;
        return;
    }
    Zol_DeleteHashTable(&ns->varTable);
    Zol_DeleteHashTable(&ns->children);
    Zol_DeleteHashTable(&ns->cmdTable);
    // From here on the record is just memory for those that preserved it, and the last
    // ZolReleaseNamespace frees it.
    ns->flags |= ZOL_NS_DEAD;
    if (ns->refCount == 0) {
        FreeNamespaceRecord(ns);
    }
}

/*
 * ------------------------------------------------------------------------
 * Qualified names.
 * ------------------------------------------------------------------------
 */

static Namespace *FindChild(Namespace *ns, const char *name)
{
    // Takes one component without "::"; walking a longer path is the job of
    // ZolLookupQualifiedName.
    Zol_HashEntry *entry = Zol_FindHashEntry(&ns->children, name);
    return entry != NULL ? static_cast<Namespace *>(Zol_GetHashValue(entry))
                         : NULL;
}

// Walks a name along two paths at once. For "a::x" from ::n, `ns` ends at ::n::a, `altNs` at ::a,
// and the simple name points at "x" inside `name`, so it is valid only as long as `name` is. Not
// finding a namespace is reported by NULL outputs, while the return value stays ZOL_OK.
int ZolLookupQualifiedName(Zol_Interp *interp, const char *name,
                           Namespace *context, int flags, Namespace **nsPtr,
                           Namespace **altNsPtr, Namespace **actualContextPtr,
                           const char **simpleNamePtr)
{
    Namespace *global = interp->globalNs;
    Namespace *ns;
    // The order of the tests sets the priority: either of the first two flags starts at the
    // current namespace, whatever `context` or ZOL_GLOBAL_ONLY say.
    if (flags & (ZOL_NAMESPACE_ONLY | ZOL_FIND_ONLY_NS)) {
        ns = ZolGetCurrentNamespace(interp);
    } else if (flags & ZOL_GLOBAL_ONLY) {
        ns = global;
    } else if (context != NULL) {
        ns = context;
    } else {
        ns = ZolGetCurrentNamespace(interp);
    }

    const char *start = name;
    if (start[0] == ':' && start[1] == ':') {
        // The whole run of colons counts as one separator, so ":::a" means the same as "::a". A
        // single leading colon is not touched and stays part of the name.
        while (*start == ':') {
            start++;
        }
        ns = global;
        if (*start == '\0') {
            *nsPtr = global;
            *altNsPtr = NULL;
            *actualContextPtr = global;
            *simpleNamePtr = start;
            return ZOL_OK;
        }
    }
    *actualContextPtr = ns;

    Namespace *altNs = global;
    // From the global namespace both paths would be the same, and the two flags ask for a single
    // path, so the second one is switched off.
    if (ns == global || (flags & (ZOL_NAMESPACE_ONLY | ZOL_FIND_ONLY_NS))) {
        altNs = NULL;
    }

    // No separator precedes an empty name here, so it matches only when the walk starts in the
    // global namespace; from anywhere else the result is NULL.
    if ((flags & ZOL_FIND_ONLY_NS) && *start == '\0') {
        /* The empty name denotes the global namespace only. */
        *nsPtr = ns == global ? global : NULL;
        *altNsPtr = NULL;
        *simpleNamePtr = NULL;
        return ZOL_OK;
    }

    Zol_DynString component;
    // The child tables are searched by NUL-terminated strings, so each component is copied out of
    // `name` first. The buffer must be freed on each way out of the loop.
    Zol_DynStringInit(&component);
    const char *simpleName = NULL;
    for (;;) {
        const char *end = start;
        // Only two colons in a row end a component, so "a:b" is read as one name.
        while (*end != '\0' && !(end[0] == ':' && end[1] == ':')) {
            end++;
        }
        int separated = *end != '\0';
        // The last part is normally not looked up but handed back: whether it names a command, a
        // variable or a new namespace is for the caller to settle.
        if (!separated && !(flags & ZOL_FIND_ONLY_NS)) {
            simpleName = start;
            break;
        }

        /* This component names a namespace. */
        Zol_DynStringSetLength(&component, 0);
        Zol_DynStringAppend(&component, start, static_cast<int>(end - start));
        // The paths are independent. One may be lost at some component while the other goes on,
        // and a lost path stays NULL.
        if (ns != NULL) {
            Namespace *child = FindChild(ns, component.text);
            if (child == NULL && (flags & ZOL_CREATE_NS_IF_UNKNOWN)) {
                CallFrame frame;
                // ZolCreateNamespace resolves a simple name from the current namespace, so `ns` is
                // made current for the time of the call. The frame is popped before the result is
                // looked at.
                ZolPushCallFrame(interp, &frame, ns, 0);
                child = ZolCreateNamespace(interp, component.text, NULL, NULL);
                ZolPopCallFrame(interp);
                // The component is not empty-checked by the caller but was just found to be
                // absent, so a refusal here cannot be passed on as an ordinary lookup result and
                // stops the program.
                if (child == NULL) {
                    ZolPanic("Could not create namespace '%s'", component.text);
                }
            }
            ns = child;
        }
        // The second path only finds; missing namespaces are created on the first path alone.
        if (altNs != NULL) {
            altNs = FindChild(altNs, component.text);
        }
        // Both paths are lost, so the rest of the name cannot matter. `*actualContextPtr` was
        // already set and keeps the starting namespace.
        if (ns == NULL && altNs == NULL) {
            Zol_DynStringFree(&component);
            *nsPtr = NULL;
            *altNsPtr = NULL;
            *simpleNamePtr = NULL;
            return ZOL_OK;
        }
        if (!separated) {
            break; /* the last component named a namespace */
        }
        start = end;
        // Further colons belong to the same separator: "a::::b" is walked like "a::b".
        while (*start == ':') {
            start++;
        }
        if (*start == '\0') {
            /* The name ended with a separator. */
            simpleName = (flags & ZOL_FIND_ONLY_NS) ? NULL : start;
            break;
        }
    }
    Zol_DynStringFree(&component);
    *nsPtr = ns;
    *altNsPtr = altNs;
    *simpleNamePtr = simpleName;
    return ZOL_OK;
}

Namespace *ZolFindNamespace(Zol_Interp *interp, const char *name,
                            Namespace *context, int flags)
{
    Namespace *ns;
    Namespace *altNs;
    Namespace *actualContext;
    const char *simpleName;
    // The added flag makes the lookup treat the last component as a namespace too, so the answer
    // is `ns` and not a simple name.
    ZolLookupQualifiedName(interp, name, context, flags | ZOL_FIND_ONLY_NS,
                           &ns, &altNs, &actualContext, &simpleName);
    if (ns != NULL) {
        return ns;
    }
    if (altNs != NULL) {
        return altNs;
    }
    if (flags & ZOL_LEAVE_ERR_MSG) {
        // Appending adds to what is already there, so the result is emptied first and holds just
        // this message.
        Zol_ResetResult(interp);
        Zol_AppendResult(interp, "unknown namespace \"", name, "\"",
                         (char *)NULL);
    }
    return NULL;
}

/* Looks a simple name up in one of a namespace's tables. */
static void *FindInTable(Zol_HashTable *table, const char *simpleName)
{
    // The entries are untyped: the caller has to cast to the type that belongs to the table it
    // passed. The name must be simple, without a namespace part.
    Zol_HashEntry *entry = Zol_FindHashEntry(table, simpleName);
    return entry != NULL ? Zol_GetHashValue(entry) : NULL;
}

// Asks the resolvers first, then searches the namespace found from the context, and last the one
// found along the same path from the global namespace. Returns NULL when nothing matches, with a
// message if ZOL_LEAVE_ERR_MSG is set.
Command *ZolFindCommand(Zol_Interp *interp, const char *name,
                        Namespace *context, int flags)
{
    // `first` decides whose resolver is asked. The ordinary lookup further down works out its own
    // starting point from `context` and `flags`.
    Namespace *first;
    if (flags & ZOL_GLOBAL_ONLY) {
        first = interp->globalNs;
    } else if (context != NULL) {
        first = context;
    } else {
        first = ZolGetCurrentNamespace(interp);
    }

    if (first->commandResolver != NULL || interp->resolverSchemes != NULL) {
        Command *command = NULL;
        // ZOL_CONTINUE means "not mine, ask the next one". Starting with it lets the
        // interpreter-wide schemes run when the namespace has no resolver.
        int code = ZOL_CONTINUE;
        if (first->commandResolver != NULL) {
            code = first->commandResolver(interp, name, first, flags, &command);
        }
        // Schemes are asked from the head of the list, where ZolAddResolverScheme puts new ones,
        // until one gives an answer other than ZOL_CONTINUE.
        for (ResolverScheme *scheme = interp->resolverSchemes;
             scheme != NULL && code == ZOL_CONTINUE; scheme = scheme->next) {
            if (scheme->commandResolver != NULL) {
                code = scheme->commandResolver(interp, name, first, flags,
                                               &command);
            }
        }
        if (code == ZOL_OK) {
            return command;
        }
        // Any other code is a refusal: the ordinary lookup is skipped, and no message is added
        // here even if the caller asked for one.
        if (code != ZOL_CONTINUE) {
            return NULL;
        }
    }

    Namespace *ns;
    Namespace *altNs;
    Namespace *actualContext;
    const char *simpleName;
    ZolLookupQualifiedName(interp, name, context, flags, &ns, &altNs,
                           &actualContext, &simpleName);
    Command *command = NULL;
    if (simpleName != NULL) {
        if (ns != NULL) {
            command = static_cast<Command *>(FindInTable(&ns->cmdTable, simpleName));
        }
        // The global path is only a fallback. For "b::x" from ::a, ::a::b::x wins if it exists,
        // and ::b::x is tried after it.
        if (command == NULL && altNs != NULL) {
            command = static_cast<Command *>(
                FindInTable(&altNs->cmdTable, simpleName));
        }
    }
    if (command == NULL && (flags & ZOL_LEAVE_ERR_MSG)) {
        Zol_ResetResult(interp);
        Zol_AppendResult(interp, "unknown command \"", name, "\"",
                         (char *)NULL);
    }
    return command;
}

// Follows the same order as ZolFindCommand, with the variable resolvers and tables in place of
// those for commands.
Var *ZolFindNamespaceVar(Zol_Interp *interp, const char *name,
                         Namespace *context, int flags)
{
    Namespace *first;
    if (flags & ZOL_GLOBAL_ONLY) {
        first = interp->globalNs;
    } else if (context != NULL) {
        first = context;
    } else {
        first = ZolGetCurrentNamespace(interp);
    }

    // As for commands, ZOL_OK takes the resolver's answer, ZOL_CONTINUE passes the question on,
    // and any other code ends the search with NULL.
    if (first->varResolver != NULL || interp->resolverSchemes != NULL) {
        Var *var = NULL;
        int code = ZOL_CONTINUE;
        if (first->varResolver != NULL) {
            code = first->varResolver(interp, name, first, flags, &var);
        }
        for (ResolverScheme *scheme = interp->resolverSchemes;
             scheme != NULL && code == ZOL_CONTINUE; scheme = scheme->next) {
            if (scheme->varResolver != NULL) {
                code = scheme->varResolver(interp, name, first, flags, &var);
            }
        }
        if (code == ZOL_OK) {
            return var;
        }
        if (code != ZOL_CONTINUE) {
            return NULL;
        }
    }

    Namespace *ns;
    Namespace *altNs;
    Namespace *actualContext;
    const char *simpleName;
    ZolLookupQualifiedName(interp, name, context, flags, &ns, &altNs,
                           &actualContext, &simpleName);
    Var *var = NULL;
    if (simpleName != NULL) {
        if (ns != NULL) {
            var = static_cast<Var *>(FindInTable(&ns->varTable, simpleName));
        }
        // A namespace variable hides the global-path variable of the same name, so the second
        // table is read only when the first had nothing.
        if (var == NULL && altNs != NULL) {
            var = static_cast<Var *>(FindInTable(&altNs->varTable, simpleName));
        }
    }
    if (var == NULL && (flags & ZOL_LEAVE_ERR_MSG)) {
        Zol_ResetResult(interp);
        Zol_AppendResult(interp, "unknown variable \"", name, "\"",
                         (char *)NULL);
    }
    return var;
}

/*
 * ------------------------------------------------------------------------
 * Epochs.  A command made in ::a::b may hide one that code in ::a::b or an
 * ancestor used to reach through the global namespace: ::x from ::a::b,
 * ::b::x from ::a, and so on.  Such namespaces get their command-reference
 * epoch bumped so that cached references are looked up again.
 * ------------------------------------------------------------------------
 */

void ZolBumpShadowedEpochs(Zol_Interp *interp, Command *command)
{
    // The name is taken from the table entry, so a command without an entry has no name that could
    // hide anything.
    if (command->tableEntry == NULL) {
        return;
    }
    const char *name = static_cast<const char *>(
        Zol_GetHashKey(command->tableEntry->table, command->tableEntry));
    Namespace *global = interp->globalNs;

    /* The names from the command's namespace upward to (excluding) the
     * namespace being looked at: trail[0] is the command's namespace. */
    enum { STATIC_TRAIL = 5 };
    // Five levels fit on the stack. A deeper nesting moves the trail to the heap, first with ten
    // slots, and the end of the function frees it only in that case.
    const char *staticTrail[STATIC_TRAIL];
    const char **trail = staticTrail;
    int trailCapacity = STATIC_TRAIL;
    int trailCount = 0;

    for (Namespace *ns = command->ns; ns != NULL && ns != global;
         ns = ns->parent) {
        Namespace *shadowed = global;
        // The trail was filled from the inside out, so it is read backwards to go down from the
        // global namespace. For a command in ::a::b::c, when `ns` is ::a the trail holds "c", "b",
        // and the walk gives ::b, then ::b::c.
        for (int i = trailCount - 1; i >= 0 && shadowed != NULL; i--) {
            shadowed = FindChild(shadowed, trail[i]);
        }
        // If a namespace on the way does not exist, nothing can be hidden for this level, but the
        // outer levels are still checked.
        if (shadowed != NULL) {
            Command *hidden =
                static_cast<Command *>(FindInTable(&shadowed->cmdTable, name));
            if (hidden != NULL) {
                ns->commandRefEpoch++;
                // A command with a compile procedure may be built into bytecode, where looking up
                // the reference again does not help; the other epoch covers that case.
                if (hidden->compileProc != NULL) {
                    ns->resolverEpoch++;
                }
            }
        }
        if (trailCount == trailCapacity) {
            int newCapacity = ZolCheckedMul(trailCapacity, 2);
            const char **grown = static_cast<const char **>(Zol_AllocMemory(
                ZolCheckedMul(newCapacity, static_cast<int>(sizeof(char *)))));
            std::memcpy(grown, trail, trailCount * sizeof(char *));
            if (trail != staticTrail) {
                Zol_FreeMemory(trail);
            }
            trail = grown;
            trailCapacity = newCapacity;
        }
        // Added after the level was checked, so the trail holds only the names below the next
        // namespace looked at.
        trail[trailCount++] = ns->name;
    }
    if (trail != staticTrail) {
        Zol_FreeMemory(trail);
    }
}

/*
 * ------------------------------------------------------------------------
 * Exports and imports.
 * ------------------------------------------------------------------------
 */

int ZolNamespaceExport(Zol_Interp *interp, Namespace *ns, const char *pattern,
                       int resetListFirst)
{
    if (ns == NULL) {
        ns = ZolGetCurrentNamespace(interp);
    }
    // The list is emptied before the new pattern is checked, so after an invalid pattern it stays
    // empty.
    if (resetListFirst) {
        FreeExportPatterns(ns);
    }

    Namespace *exportNs;
    Namespace *altNs;
    Namespace *actualContext;
    const char *simplePattern;
    ZolLookupQualifiedName(interp, pattern, ns, ZOL_LEAVE_ERR_MSG, &exportNs,
                           &altNs, &actualContext, &simplePattern);
    // The pattern passes only if the lookup removed nothing from it. In the global namespace "::x"
    // does resolve to the same namespace, but the simple part "x" differs from the pattern, and it
    // is rejected.
    if (exportNs != ns || simplePattern == NULL ||
        std::strcmp(pattern, simplePattern) != 0) {
        Zol_AppendResult(interp, "invalid export pattern \"", pattern,
                         "\": pattern can't specify a namespace",
                         (char *)NULL);
        return ZOL_ERROR;
    }

    for (int i = 0; i < ns->exportCount; i++) {
        // A repeated pattern is accepted silently and not stored a second time.
        if (std::strcmp(pattern, ns->exportPatterns[i]) == 0) {
            return ZOL_OK;
        }
    }
    if (ns->exportCount == ns->exportCapacity) {
        // The capacity runs 5, 10, 20 and so on. The strings are not copied here, only the
        // pointers to them, and the namespace goes on owning them.
        int newCapacity =
            ns->exportCapacity == 0 ? 5 : ZolCheckedMul(ns->exportCapacity, 2);
        char **grown = static_cast<char **>(Zol_AllocMemory(
            ZolCheckedMul(newCapacity, static_cast<int>(sizeof(char *)))));
        if (ns->exportCount > 0) {
            std::memcpy(grown, ns->exportPatterns,
                        ns->exportCount * sizeof(char *));
        }
        Zol_FreeMemory(ns->exportPatterns);
        ns->exportPatterns = grown;
        ns->exportCapacity = newCapacity;
    }
    ns->exportPatterns[ns->exportCount++] = CopyText(pattern);
    return ZOL_OK;
}

// Appends the patterns in the order they were exported. After an error the list keeps the elements
// added before it.
int ZolAppendExportList(Zol_Interp *interp, Namespace *ns, Zol_Obj *list)
{
    if (ns == NULL) {
        ns = ZolGetCurrentNamespace(interp);
    }
    for (int i = 0; i < ns->exportCount; i++) {
        Zol_Obj *element = Zol_NewStringObj(ns->exportPatterns[i], -1);
        if (Zol_ListObjAppendElement(interp, list, element) != ZOL_OK) {
            // The new element has no reference yet and the list did not take it; raising and
            // dropping the count frees it.
            Zol_IncrRefCount(element);
            Zol_DecrRefCount(element);
            return ZOL_ERROR;
        }
    }
    return ZOL_OK;
}

static int InvokeImportedCmd(Zol_ClientData clientData, Zol_Interp *interp,
                             int objc, Zol_Obj *const objv[]);
static void DeleteImportedCmd(Zol_ClientData clientData);

// One matching pattern is enough. With no patterns nothing is exported.
static int IsExported(Namespace *ns, const char *name)
{
    for (int i = 0; i < ns->exportCount; i++) {
        if (Zol_GlobMatch(name, ns->exportPatterns[i])) {
            return 1;
        }
    }
    return 0;
}

/* The commands of a namespace whose names match a pattern, each held by a
 * reference, collected before anything is changed: deleting or creating
 * commands runs callbacks that may change the table. */
namespace {
// Up to eight commands need no allocation. `commands` may point at the object's own array, so the
// list is passed by pointer and must not be copied.
struct CommandList {
    Command **commands;
    int count;
    int capacity;
    Command *inline_[8];

    CommandList() : commands(inline_), count(0), capacity(8) {}
    ~CommandList()
    {
        // The destructor gives the references back, so the functions that use a list can leave
        // early without a cleanup step.
        for (int i = 0; i < count; i++) {
            ZolReleaseCommand(commands[i]);
        }
        if (commands != inline_) {
            Zol_FreeMemory(commands);
        }
    }
    void Add(Command *command)
    {
        // On the first overflow the eight pointers move to a heap block of 16. Later blocks
        // replace heap blocks, which are freed, while the built-in array is not.
        if (count == capacity) {
            int newCapacity = ZolCheckedMul(capacity, 2);
            Command **grown = static_cast<Command **>(Zol_AllocMemory(
                ZolCheckedMul(newCapacity, static_cast<int>(sizeof(Command *)))));
            std::memcpy(grown, commands, count * sizeof(Command *));
            if (commands != inline_) {
                Zol_FreeMemory(commands);
            }
            commands = grown;
            capacity = newCapacity;
        }
        // The reference keeps the record readable after the command is deleted. It does not keep
        // the command alive, so users of the list test it again before acting.
        command->refCount++;
        commands[count++] = command;
    }
};
}  // namespace

static void CollectMatchingCommands(Namespace *ns, const char *pattern,
                                    int exportedOnly, CommandList *list)
{
    Zol_HashSearch search;
    for (Zol_HashEntry *entry = Zol_FirstHashEntry(&ns->cmdTable, &search);
         entry != NULL; entry = Zol_NextHashEntry(&search)) {
        const char *name =
            static_cast<const char *>(Zol_GetHashKey(&ns->cmdTable, entry));
        if (!Zol_GlobMatch(name, pattern)) {
            continue;
        }
        // Forgetting looks at all names: a command may have been imported under a pattern that is
        // no longer in the export list.
        if (exportedOnly && !IsExported(ns, name)) {
            continue;
        }
        Command *command = static_cast<Command *>(Zol_GetHashValue(entry));
        // An entry that the command does not point back to is not its current name, so it is left
        // out.
        if (command->tableEntry == entry) {
            list->Add(command);
        }
    }
}

/* Appends the full name a command of the given simple name would have in
 * a namespace. */
static void AppendQualifiedName(Zol_DynString *ds, Zol_Interp *interp,
                                Namespace *ns, const char *name)
{
    Zol_DynStringAppend(ds, ns->fullName, -1);
    // The full name of the global namespace is "::" already, giving "::x"; for ::a the separator
    // is needed to get "::a::x".
    if (ns != interp->globalNs) {
        Zol_DynStringAppend(ds, "::", 2);
    }
    Zol_DynStringAppend(ds, name, -1);
}

int ZolNamespaceImport(Zol_Interp *interp, Namespace *ns, const char *pattern,
                       int allowOverwrite)
{
    if (ns == NULL) {
        ns = ZolGetCurrentNamespace(interp);
    }

    /* The script library's hook may load the commands first. */
    Command *autoImport =
        ZolFindCommand(interp, "auto_import", NULL, ZOL_GLOBAL_ONLY);
    if (autoImport != NULL) {
        Zol_Obj *words[2];
        words[0] = Zol_NewStringObj("auto_import", -1);
        words[1] = Zol_NewStringObj(pattern, -1);
        Zol_IncrRefCount(words[0]);
        Zol_IncrRefCount(words[1]);
        // The hook may delete or replace itself while it runs; the extra reference keeps its
        // record valid until the call is over.
        autoImport->refCount++;
        int code = autoImport->objectProc(autoImport->objectData, interp, 2,
                                          words);
        ZolReleaseCommand(autoImport);
        Zol_DecrRefCount(words[0]);
        Zol_DecrRefCount(words[1]);
        // The hook's own message stays in the result and the import is given up before anything
        // was created.
        if (code != ZOL_OK) {
            return ZOL_ERROR;
        }
        Zol_ResetResult(interp);
    }

    if (*pattern == '\0') {
        Zol_AppendResult(interp, "empty import pattern", (char *)NULL);
        return ZOL_ERROR;
    }
    Namespace *importNs;
    Namespace *altNs;
    Namespace *actualContext;
    const char *simplePattern;
    ZolLookupQualifiedName(interp, pattern, ns, ZOL_LEAVE_ERR_MSG, &importNs,
                           &altNs, &actualContext, &simplePattern);
    // Only the path that starts at `ns` counts. From ::a, "b::*" means ::a::b, and an existing ::b
    // is not used in its place.
    if (importNs == NULL) {
        Zol_AppendResult(interp, "unknown namespace in import pattern \"",
                         pattern, "\"", (char *)NULL);
        return ZOL_ERROR;
    }
    if (importNs == ns) {
        // The two are the same address only if the lookup skipped nothing, which means the pattern
        // had no namespace part. Otherwise it did name one, and that was `ns` itself.
        if (pattern == simplePattern) {
            Zol_AppendResult(interp,
                             "no namespace specified in import pattern \"",
                             pattern, "\"", (char *)NULL);
        } else {
            Zol_AppendResult(interp, "import pattern \"", pattern,
                             "\" tries to import from namespace \"",
                             importNs->name, "\" into itself", (char *)NULL);
        }
        return ZOL_ERROR;
    }

    CommandList matches;
    CollectMatchingCommands(importNs, simplePattern, 1, &matches);

    int code = ZOL_OK;
    // Creating commands can run callbacks that delete `ns`. The reference keeps the record
    // readable, so its flags can be tested in each round.
    ZolPreserveNamespace(ns);
    for (int i = 0; i < matches.count; i++) {
        Command *real = matches.commands[i];
        if ((real->flags & ZOL_CMD_IS_DELETED) || real->tableEntry == NULL) {
            continue; /* deleted by an earlier step's callback */
        }
        if (ns->flags & (ZOL_NS_DEAD | ZOL_NS_KILLED)) {
            break;
        }
        // The name is read only now, from the current table entry, as a callback of an earlier
        // round may have renamed the command.
        const char *name = static_cast<const char *>(
            Zol_GetHashKey(real->tableEntry->table, real->tableEntry));
        Zol_DynString fullName;
        Zol_DynStringInit(&fullName);
        AppendQualifiedName(&fullName, interp, ns, name);

        // The first clash ends the import with an error, but commands imported in earlier rounds
        // stay.
        if (!allowOverwrite && Zol_FindHashEntry(&ns->cmdTable, name) != NULL) {
            Zol_AppendResult(interp, "can't import command \"", name,
                             "\": already exists", (char *)NULL);
            Zol_DynStringFree(&fullName);
            code = ZOL_ERROR;
            break;
        }
        if (real->deleteProc == DeleteImportedCmd) {
            Command *origin = ZolGetOriginCommand(real);
            Namespace *current = ZolGetCurrentNamespace(interp);
            // Suppose ::a::x was imported into ::b and ::a, being current, now imports ::b::x. The
            // new command would replace the very command its chain ends at, and a call would go
            // round for ever.
            if (origin != NULL && origin->ns == current &&
                Zol_FindHashEntry(&current->cmdTable, name) != NULL) {
                Zol_AppendResult(interp, "import pattern \"", pattern,
                                 "\" would create a loop containing command \"",
                                 fullName.text, "\"", (char *)NULL);
                Zol_DynStringFree(&fullName);
                code = ZOL_ERROR;
                break;
            }
        }

        // The data has to exist before the command, being its client data, so `self` can only be
        // filled in once the command has been made.
        ImportedCmdData *data =
            static_cast<ImportedCmdData *>(Zol_AllocMemory(sizeof(ImportedCmdData)));
        data->realCommand = real;
        data->self = NULL;
        Command *imported = Zol_CreateObjCommand(
            interp, fullName.text, InvokeImportedCmd, data, DeleteImportedCmd);
        Zol_DynStringFree(&fullName);
        // No command was made that would own the data, so it is freed here and the loop goes on
        // with the next match.
        if (imported == NULL) {
            Zol_FreeMemory(data);
            continue;
        }
        data->self = imported;
        // Code that calls the import can thus be compiled in the same way as a call of the source.
        imported->compileProc = real->compileProc;
        // Through this node the deletion of the source finds its imports; DeleteImportedCmd
        // removes it again when the import goes first.
        ImportRef *ref = static_cast<ImportRef *>(Zol_AllocMemory(sizeof(ImportRef)));
        ref->importedCommand = imported;
        ref->next = real->importRefs;
        real->importRefs = ref;
        if (real->flags & ZOL_CMD_IS_DELETED) {
            /* A callback of the replaced command deleted the source: the
             * import goes with it. */
            Zol_DeleteCommandFromToken(interp, imported);
        }
    }
    ZolReleaseNamespace(ns);
    return code;
}

// Deletes from `ns` the imports whose source matches the pattern. That nothing matches is not an
// error; only an unknown namespace is.
int ZolNamespaceForget(Zol_Interp *interp, Namespace *ns, const char *pattern)
{
    if (ns == NULL) {
        ns = ZolGetCurrentNamespace(interp);
    }
    Namespace *sourceNs;
    Namespace *altNs;
    Namespace *actualContext;
    const char *simplePattern;
    ZolLookupQualifiedName(interp, pattern, ns, ZOL_LEAVE_ERR_MSG, &sourceNs,
                           &altNs, &actualContext, &simplePattern);
    if (sourceNs == NULL) {
        Zol_AppendResult(interp,
                         "unknown namespace in namespace forget pattern \"",
                         pattern, "\"", (char *)NULL);
        return ZOL_ERROR;
    }

    CommandList matches;
    CollectMatchingCommands(sourceNs, simplePattern, 0, &matches);
    ZolPreserveNamespace(ns);
    for (int i = 0; i < matches.count; i++) {
        Command *source = matches.commands[i];
        if (ns->flags & (ZOL_NS_DEAD | ZOL_NS_KILLED)) {
            break;
        }
        if (source->tableEntry == NULL) {
            continue;
        }
        const char *name = static_cast<const char *>(
            Zol_GetHashKey(source->tableEntry->table, source->tableEntry));
        Command *target = static_cast<Command *>(FindInTable(&ns->cmdTable, name));
        // A command that was defined in `ns` itself is never touched, even if its name matches.
        if (target == NULL || target->deleteProc != DeleteImportedCmd) {
            continue;
        }
        /* Only an import of this very command is forgotten: a command of
         * the same name imported from elsewhere stays. */
        if (target != source) {
            Command *origin = ZolGetOriginCommand(source);
            if (origin == NULL) {
                origin = source;
            }
            ImportedCmdData *data =
                static_cast<ImportedCmdData *>(target->deleteData);
            // The direct source or the end of the chain may match. If ::b imported ::a::x and ::c
            // imported it from ::b, forgetting "::a::x" in ::c finds a different direct source,
            // but the same origin ::a::x, and deletes it.
            if (data->realCommand != source &&
                ZolGetOriginCommand(target) != origin) {
                continue;
            }
        }
        Zol_DeleteCommandFromToken(interp, target);
    }
    ZolReleaseNamespace(ns);
    return ZOL_OK;
}

// Follows a chain of imports to the command it started from. Returns NULL for a command that is
// not an import, and also when a link in the chain has already lost its source.
Command *ZolGetOriginCommand(Command *command)
{
    // The delete procedure is the mark of an import. Only with it may `deleteData` be read as
    // ImportedCmdData.
    if (command->deleteProc != DeleteImportedCmd) {
        return NULL;
    }
    while (command != NULL && command->deleteProc == DeleteImportedCmd) {
        command = static_cast<ImportedCmdData *>(command->deleteData)->realCommand;
    }
    return command;
}

static int InvokeImportedCmd(Zol_ClientData clientData, Zol_Interp *interp,
                             int objc, Zol_Obj *const objv[])
{
    Command *real = static_cast<ImportedCmdData *>(clientData)->realCommand;
    if (real == NULL) {
        /* The command it came from is gone while this one is still being
         * deleted. */
        Zol_AppendResult(interp, "invalid command name \"",
                         Zol_GetObjString(objv[0]), "\"", (char *)NULL);
        return ZOL_ERROR;
    }
    // The words are passed unchanged, so the source sees the name it was called by, but it works
    // with its own client data.
    return real->objectProc(real->objectData, interp, objc, objv);
}

// Delete procedure of an import: takes its node out of the source's list and frees its data.
static void DeleteImportedCmd(Zol_ClientData clientData)
{
    ImportedCmdData *data = static_cast<ImportedCmdData *>(clientData);
    Command *real = data->realCommand;
    // The source is NULL when ZolDeleteImportedCommands has already detached this import and freed
    // the node; only the data is left then.
    if (real != NULL) {
        ImportRef **link = &real->importRefs;
        while (*link != NULL && (*link)->importedCommand != data->self) {
            link = &(*link)->next;
        }
        // A node is missing only if the two directions of the link have come apart. Going on could
        // leave a pointer to a deleted command, so the program stops.
        if (*link == NULL) {
            ZolPanic("DeleteImportedCmd: did not find cmd in real cmd's list "
                     "of import references");
        }
        ImportRef *ref = *link;
        *link = ref->next;
        Zol_FreeMemory(ref);
    }
    Zol_FreeMemory(data);
}

// Deletes the imports of a command that is going away, then cuts the link to those whose deletion
// had already begun.
void ZolDeleteImportedCommands(Zol_Interp *interp, Command *command)
{
    // The search starts over from the head in each round, because the callbacks of a deletion may
    // remove other nodes of the list.
    for (;;) {
        /* Each deletion unlinks its own node; imports already on their way
         * out are passed over here and detached below. */
        ImportRef *ref = command->importRefs;
        while (ref != NULL &&
               (ref->importedCommand->flags & ZOL_CMD_IS_DELETED)) {
            ref = ref->next;
        }
        if (ref == NULL) {
            break;
        }
        Command *imported = ref->importedCommand;
        // Without this reference the record could be freed during the deletion, and the comparison
        // below would be made with a pointer to freed memory.
        imported->refCount++;
        Zol_DeleteCommandFromToken(interp, imported);
        /* Its delete procedure removed the node, unless the command's
         * procedures were replaced since the import. */
        for (ImportRef **link = &command->importRefs; *link != NULL;
             link = &(*link)->next) {
            if ((*link)->importedCommand == imported) {
                ImportRef *stale = *link;
                *link = stale->next;
                Zol_FreeMemory(stale);
                break;
            }
        }
        ZolReleaseCommand(imported);
    }
    // What is left are imports still being deleted. With their source set to NULL,
    // InvokeImportedCmd reports an error and DeleteImportedCmd does not search a list that is
    // gone.
    while (command->importRefs != NULL) {
        ImportRef *ref = command->importRefs;
        command->importRefs = ref->next;
        Command *imported = ref->importedCommand;
        if (imported->deleteProc == DeleteImportedCmd) {
            static_cast<ImportedCmdData *>(imported->deleteData)->realCommand =
                NULL;
        }
        Zol_FreeMemory(ref);
    }
}

// Hands a list of imports over to another command, so that they call it from now on. `refs` must
// no longer belong to any other command, as its nodes are linked in here without being copied.
void ZolAdoptImports(Command *command, ImportRef *refs)
{
    if (refs == NULL) {
        return;
    }
    ImportRef *last = refs;
    for (ImportRef *ref = refs; ref != NULL; ref = ref->next) {
        Command *imported = ref->importedCommand;
        // An import whose procedures were replaced no longer has ImportedCmdData behind
        // `deleteData`, so it is not written to.
        if (imported->deleteProc == DeleteImportedCmd) {
            static_cast<ImportedCmdData *>(imported->deleteData)->realCommand =
                command;
        }
        last = ref;
    }
    // The adopted list goes in front of the imports the command already has; `last` was found on
    // the way through the loop above.
    last->next = command->importRefs;
    command->importRefs = refs;
}

/*
 * ------------------------------------------------------------------------
 * Resolvers.
 * ------------------------------------------------------------------------
 */

static void BumpCommandRefEpochs(Namespace *ns)
{
    // Covers the whole tree below `ns`, since an interpreter-wide scheme can change what a name
    // means in any namespace.
    ns->commandRefEpoch++;
    Zol_HashSearch search;
    for (Zol_HashEntry *entry = Zol_FirstHashEntry(&ns->children, &search);
         entry != NULL; entry = Zol_NextHashEntry(&search)) {
        BumpCommandRefEpochs(static_cast<Namespace *>(Zol_GetHashValue(entry)));
    }
}

// Each kind of resolver makes something different stale: a compiled-variable resolver the compiled
// code of the interpreter, a command resolver the cached command references. A variable resolver
// alone changes no epoch.
static void BumpForResolvers(Zol_Interp *interp, Zol_ResolveCmdProc *commandProc,
                             Zol_ResolveCompiledVarProc *compiledVarProc)
{
    if (compiledVarProc != NULL) {
        interp->compileEpoch++;
    }
    if (commandProc != NULL && interp->globalNs != NULL) {
        BumpCommandRefEpochs(interp->globalNs);
    }
}

void ZolAddResolverScheme(Zol_Interp *interp, const char *name,
                          Zol_ResolveCmdProc *commandProc,
                          Zol_ResolveVarProc *varProc,
                          Zol_ResolveCompiledVarProc *compiledVarProc)
{
    BumpForResolvers(interp, commandProc, compiledVarProc);
    for (ResolverScheme *scheme = interp->resolverSchemes; scheme != NULL;
         scheme = scheme->next) {
        // A scheme of the same name gets the new procedures but keeps its place in the order. Only
        // a new name goes to the head, where it is asked before the others.
        if (std::strcmp(scheme->name, name) == 0) {
            scheme->commandResolver = commandProc;
            scheme->varResolver = varProc;
            scheme->compiledVarResolver = compiledVarProc;
            return;
        }
    }
    ResolverScheme *scheme =
        static_cast<ResolverScheme *>(Zol_AllocMemory(sizeof(ResolverScheme)));
    scheme->name = CopyText(name);
    scheme->commandResolver = commandProc;
    scheme->varResolver = varProc;
    scheme->compiledVarResolver = compiledVarProc;
    scheme->next = interp->resolverSchemes;
    interp->resolverSchemes = scheme;
}

// Returns 1 and the three procedures, some of which may be NULL, or 0 with all three set to NULL
// if no scheme has this name.
int ZolGetResolverScheme(Zol_Interp *interp, const char *name,
                         Zol_ResolveCmdProc **commandProcPtr,
                         Zol_ResolveVarProc **varProcPtr,
                         Zol_ResolveCompiledVarProc **compiledVarProcPtr)
{
    for (ResolverScheme *scheme = interp->resolverSchemes; scheme != NULL;
         scheme = scheme->next) {
        if (std::strcmp(scheme->name, name) == 0) {
            *commandProcPtr = scheme->commandResolver;
            *varProcPtr = scheme->varResolver;
            *compiledVarProcPtr = scheme->compiledVarResolver;
            return 1;
        }
    }
    *commandProcPtr = NULL;
    *varProcPtr = NULL;
    *compiledVarProcPtr = NULL;
    return 0;
}

int ZolRemoveResolverScheme(Zol_Interp *interp, const char *name)
{
    // Walking by the address of the link lets the first scheme be removed in the same way as any
    // other.
    for (ResolverScheme **link = &interp->resolverSchemes; *link != NULL;
         link = &(*link)->next) {
        ResolverScheme *scheme = *link;
        if (std::strcmp(scheme->name, name) == 0) {
            // What the scheme resolved may be held in caches, so the epochs move according to the
            // procedures it had. This reads the scheme and so has to come before it is freed.
            BumpForResolvers(interp, scheme->commandResolver,
                             scheme->compiledVarResolver);
            *link = scheme->next;
            Zol_FreeMemory(scheme->name);
            Zol_FreeMemory(scheme);
            return 1;
        }
    }
    return 0;
}

// Frees the schemes without changing an epoch, so references cached through them are not marked
// stale here.
void ZolFreeResolverSchemes(Zol_Interp *interp)
{
    while (interp->resolverSchemes != NULL) {
        ResolverScheme *scheme = interp->resolverSchemes;
        interp->resolverSchemes = scheme->next;
        Zol_FreeMemory(scheme->name);
        Zol_FreeMemory(scheme);
    }
}

void ZolSetNamespaceResolvers(Namespace *ns, Zol_ResolveCmdProc *commandProc,
                              Zol_ResolveVarProc *varProc,
                              Zol_ResolveCompiledVarProc *compiledVarProc)
{
    // Both epochs move whatever procedures are given, so taking resolvers away with NULL also
    // drops what they had resolved. Child namespaces are not affected.
    ns->commandRefEpoch++;
    ns->resolverEpoch++;
    ns->commandResolver = commandProc;
    ns->varResolver = varProc;
    ns->compiledVarResolver = compiledVarProc;
}

int ZolGetNamespaceResolvers(Namespace *ns, Zol_ResolveCmdProc **commandProcPtr,
                             Zol_ResolveVarProc **varProcPtr,
                             Zol_ResolveCompiledVarProc **compiledVarProcPtr)
{
    *commandProcPtr = ns->commandResolver;
    *varProcPtr = ns->varResolver;
    *compiledVarProcPtr = ns->compiledVarResolver;
    // Nonzero as soon as one of the three is set; the outputs are filled in either case.
    return ns->commandResolver != NULL || ns->varResolver != NULL ||
           ns->compiledVarResolver != NULL;
}

/*
 * ------------------------------------------------------------------------
 * The "nsName" type: a namespace lookup cached in a value, valid while the
 * current namespace is the one it was resolved in and the namespace found
 * keeps its id.
 * ------------------------------------------------------------------------
 */

namespace {
// One record is shared by all copies of a value and counted by `refCount`. It holds a reference to
// `ns`, so its id and flags can be read even after deletion; `contextNs` is only compared by
// address and holds none.
struct ResolvedNsName {
    Namespace *ns;
    int nsId;
    Namespace *contextNs;
    int refCount;
};
}  // namespace

static void NsNameFreeInternal(Zol_Obj *value);
static void NsNameCopyInternal(Zol_Obj *source, Zol_Obj *copy);
static void NsNameUpdateString(Zol_Obj *value);
static int NsNameSetFromAny(Zol_Interp *interp, Zol_Obj *value);

const Zol_ObjType zolNsNameType = {
    "nsName", NsNameFreeInternal, NsNameCopyInternal, NsNameUpdateString,
    NsNameSetFromAny,
};

static void NsNameFreeInternal(Zol_Obj *value)
{
    ResolvedNsName *record =
        static_cast<ResolvedNsName *>(value->internal.otherValuePtr);
    // NULL stands for a name that matched no namespace. Otherwise the last value sharing the
    // record gives back the namespace and frees it.
    if (record != NULL && --record->refCount <= 0) {
        ZolReleaseNamespace(record->ns);
        Zol_FreeMemory(record);
    }
    value->internal.otherValuePtr = NULL;
}

static void NsNameCopyInternal(Zol_Obj *source, Zol_Obj *copy)
{
    ResolvedNsName *record =
        static_cast<ResolvedNsName *>(source->internal.otherValuePtr);
    if (record != NULL) {
        // The copy shares the record, so no new lookup is made; a later refresh gives the
        // refreshed value a record of its own.
        record->refCount++;
    }
    copy->internal.otherValuePtr = record;
    copy->type = &zolNsNameType;
}

/* A namespace that is gone, or going, no longer answers to its name. */
static int NamespaceGone(Namespace *ns)
{
    // A dying namespace counts as gone although its frames still run: it was already unlinked from
    // its parent.
    return (ns->flags & (ZOL_NS_DYING | ZOL_NS_DEAD | ZOL_NS_KILLED)) != 0;
}

static void NsNameUpdateString(Zol_Obj *value)
{
    ResolvedNsName *record =
        static_cast<ResolvedNsName *>(value->internal.otherValuePtr);
    const char *name = "";
    // The id differs once the namespace was cleared, and the text is then empty. Reading through
    // `record->ns` works even then because the record holds a reference.
    if (record != NULL && record->nsId == record->ns->nsId &&
        !(record->ns->flags & ZOL_NS_DEAD)) {
        name = record->ns->fullName;
    }
    size_t length = std::strlen(name);
    if (length == 0) {
        // The shared empty string is used here, so nothing is allocated for this case.
        value->bytes = zolEmptyString;
        value->length = 0;
        return;
    }
    value->bytes = static_cast<char *>(
        Zol_AllocMemory(ZolCheckedAdd(static_cast<int>(length), 1)));
    std::memcpy(value->bytes, name, length + 1);
    value->length = static_cast<int>(length);
}

// Looks the name up and stores the answer, which may be "none": an unknown name still becomes an
// "nsName" value with a NULL record, and the function returns ZOL_OK. Without an interpreter no
// lookup is possible and the record is NULL as well.
static int NsNameSetFromAny(Zol_Interp *interp, Zol_Obj *value)
{
    // The text has to be fetched while the old internal form still exists, since it may have to be
    // produced from it.
    const char *name = Zol_GetObjString(value);
    ResolvedNsName *record = NULL;
    if (interp != NULL) {
        Namespace *ns;
        Namespace *altNs;
        Namespace *actualContext;
        const char *simpleName;
        ZolLookupQualifiedName(interp, name, NULL, ZOL_FIND_ONLY_NS, &ns,
                               &altNs, &actualContext, &simpleName);
        if (ns != NULL) {
            ZolPreserveNamespace(ns);
            record = static_cast<ResolvedNsName *>(
                Zol_AllocMemory(sizeof(ResolvedNsName)));
            record->ns = ns;
            record->nsId = ns->nsId;
            record->contextNs = ZolGetCurrentNamespace(interp);
            record->refCount = 1;
        }
    }
    // The old form is dropped only after the new record has preserved its namespace. When both
    // refer to the same one, its record cannot be freed in between.
    ZolFreeInternalRep(value);
    value->internal.otherValuePtr = record;
    value->type = &zolNsNameType;
    return ZOL_OK;
}

// Gives the namespace a value names, using the cached record if it still holds. An unknown name
// yields NULL in `*nsPtr` together with ZOL_OK, so the caller has to test the pointer.
int ZolGetNamespaceFromObj(Zol_Interp *interp, Zol_Obj *value, Namespace **nsPtr)
{
    const char *name = Zol_GetObjString(value);
    CallFrame *savedVarFrame = interp->varFrame;
    // A name with a leading "::" means the same everywhere. With no variable frame its context is
    // the global namespace, so the cached record also holds when the caller changes namespace. The
    // frame has to be put back on each way out.
    if (name[0] == ':' && name[1] == ':') {
        interp->varFrame = NULL;
    }
    if (value->type != &zolNsNameType) {
        int code = NsNameSetFromAny(interp, value);
        if (code != ZOL_OK) {
            interp->varFrame = savedVarFrame;
            return code;
        }
    }
    ResolvedNsName *record =
        static_cast<ResolvedNsName *>(value->internal.otherValuePtr);
    Namespace *current = ZolGetCurrentNamespace(interp);
    // A NULL record is looked up again each time, as the namespace may have been created since.
    // The other tests catch a changed context, a cleared namespace and one that is being deleted.
    if (record == NULL || record->contextNs != current ||
        record->nsId != record->ns->nsId || NamespaceGone(record->ns)) {
        NsNameSetFromAny(interp, value);
        record = static_cast<ResolvedNsName *>(value->internal.otherValuePtr);
    }
    Namespace *ns = NULL;
    // Checked again after the refresh: the caller should get no namespace that is on its way out,
    // even if the new lookup still reached it.
    if (record != NULL && !NamespaceGone(record->ns)) {
        ns = record->ns;
    }
    interp->varFrame = savedVarFrame;
    *nsPtr = ns;
    return ZOL_OK;
}
