/*
 * link.cpp --
 *
 *	Linked variables: a global variable tied to a piece of the program's
 *	storage (an int, a double, a boolean held in an int, a text pointer
 *	or a 64-bit integer).  A trace on the variable, whose client data is
 *	the link record, shows the storage on reads, converts and stores
 *	writes (refusing values of the wrong kind, or every write of a
 *	read-only link) and makes the variable again when it is unset.
 */

#include <cstring>

#include "core/memory.h"
#include "core/namespace.h"
#include "core/var.h"

namespace {

/* Link flags. */
enum {
    LINK_READ_ONLY = 0x1,
    LINK_BEING_UPDATED = 0x2 /* the link itself is writing the variable */
};

struct LinkedVarRecord {
    Zol_Interp *interp;
    Zol_Obj *varName; /* one reference */
    void *addr;
    int type;
    union {
        int32_t i;
        double d;
        Zol_WideInt w;
    } lastValue;
    int flags;
};

} // namespace

#define LINK_TRACE_FLAGS \
    (ZOL_GLOBAL_ONLY | ZOL_TRACE_READS | ZOL_TRACE_WRITES | ZOL_TRACE_UNSETS)

static char *LinkedVarTrace(Zol_ClientData clientData, Zol_Interp *interp,
                            const char *name, const char *element, int flags);

/*
 * The storage is read and written through memcpy: the program's address
 * need not be aligned for its kind.
 */
static int32_t StoredInt(LinkedVarRecord *link)
{
    int32_t value;
    std::memcpy(&value, link->addr, sizeof value);
    return value;
}
static double StoredDouble(LinkedVarRecord *link)
{
    double value;
    std::memcpy(&value, link->addr, sizeof value);
    return value;
}
static Zol_WideInt StoredWide(LinkedVarRecord *link)
{
    Zol_WideInt value;
    std::memcpy(&value, link->addr, sizeof value);
    return value;
}
static char *StoredText(LinkedVarRecord *link)
{
    char *value;
    std::memcpy(&value, link->addr, sizeof value);
    return value;
}

/* A new value made from the storage, remembered in `lastValue`. */
static Zol_Obj *LinkedValueToObj(LinkedVarRecord *link)
{
    switch (link->type) {
    case ZOL_LINK_INT:
        link->lastValue.i = StoredInt(link);
        return Zol_NewIntObj(link->lastValue.i);
    case ZOL_LINK_DOUBLE:
        link->lastValue.d = StoredDouble(link);
        return Zol_NewDoubleObj(link->lastValue.d);
    case ZOL_LINK_BOOLEAN:
        link->lastValue.i = StoredInt(link);
        return Zol_NewBooleanObj(link->lastValue.i != 0);
    case ZOL_LINK_STRING: {
        const char *text = StoredText(link);
        return Zol_NewStringObj(text != NULL ? text : "NULL", -1);
    }
    case ZOL_LINK_WIDE_INT:
        link->lastValue.w = StoredWide(link);
        return Zol_NewWideIntObj(link->lastValue.w);
    }
    return Zol_NewStringObj("??", -1);
}

/* Sets the variable (global) to the storage's value. */
static void ShowStorage(LinkedVarRecord *link)
{
    (void)Zol_SetVarByObjNames(link->interp, link->varName, NULL,
                               LinkedValueToObj(link), ZOL_GLOBAL_ONLY);
}

static void FreeLinkRecord(char *block)
{
    LinkedVarRecord *link = reinterpret_cast<LinkedVarRecord *>(block);
    Zol_DecrRefCount(link->varName);
    Zol_FreeMemory(link);
}

/* The record goes once no walk holds it any more. */
static void FreeLink(LinkedVarRecord *link)
{
    Zol_EventuallyFree(link, FreeLinkRecord);
}

int Zol_CreateLinkedVar(Zol_Interp *interp, const char *varName, void *addr,
                        int type)
{
    LinkedVarRecord *link =
        static_cast<LinkedVarRecord *>(Zol_AllocMemory(sizeof(LinkedVarRecord)));
    std::memset(static_cast<void *>(link), 0, sizeof(LinkedVarRecord));
    link->interp = interp;
    link->varName = Zol_NewStringObj(varName, -1);
    Zol_IncrRefCount(link->varName);
    link->addr = addr;
    link->type = type & ~ZOL_LINK_READ_ONLY;
    link->flags = (type & ZOL_LINK_READ_ONLY) ? LINK_READ_ONLY : 0;

    Zol_Obj *value = LinkedValueToObj(link);
    Zol_IncrRefCount(value);
    if (Zol_SetVarByObjNames(interp, link->varName, NULL, value,
                             ZOL_GLOBAL_ONLY | ZOL_LEAVE_ERR_MSG) == NULL) {
        Zol_DecrRefCount(value);
        FreeLinkRecord(reinterpret_cast<char *>(link));
        return ZOL_ERROR;
    }
    Zol_DecrRefCount(value);
    int code = Zol_CreateVarTraceByName(interp, varName, LINK_TRACE_FLAGS,
                                        LinkedVarTrace, link);
    if (code != ZOL_OK) {
        FreeLinkRecord(reinterpret_cast<char *>(link));
    }
    return code;
}

static LinkedVarRecord *FindLink(Zol_Interp *interp, const char *varName)
{
    return static_cast<LinkedVarRecord *>(Zol_GetVarTraceDataByName(
        interp, varName, ZOL_GLOBAL_ONLY, LinkedVarTrace, NULL));
}

void Zol_DeleteLinkedVar(Zol_Interp *interp, const char *varName)
{
    LinkedVarRecord *link = FindLink(interp, varName);
    if (link == NULL) {
        return;
    }
    Zol_DeleteVarTraceByName(interp, varName, LINK_TRACE_FLAGS, LinkedVarTrace,
                             link);
    FreeLink(link);
}

void Zol_RefreshLinkedVar(Zol_Interp *interp, const char *varName)
{
    LinkedVarRecord *link = FindLink(interp, varName);
    if (link == NULL) {
        return;
    }
    /* Other traces of the write may delete the link meanwhile. */
    Zol_Retain(link);
    int saved = link->flags & LINK_BEING_UPDATED;
    link->flags |= LINK_BEING_UPDATED;
    ShowStorage(link);
    link->flags = (link->flags & ~LINK_BEING_UPDATED) | saved;
    Zol_Release(link);
}

/*
 * Is the namespace of the linked variable gone or going?  Then the link
 * cannot make its variable again and ends with it.
 */
static bool NamespaceOfLinkGone(LinkedVarRecord *link)
{
    Namespace *ns;
    Namespace *altNs;
    Namespace *actualContext;
    const char *simpleName;
    ZolLookupQualifiedName(link->interp, Zol_GetObjString(link->varName), NULL,
                           ZOL_GLOBAL_ONLY, &ns, &altNs, &actualContext,
                           &simpleName);
    return ns == NULL ||
           (ns->flags & (ZOL_NS_DYING | ZOL_NS_DEAD | ZOL_NS_KILLED)) != 0;
}

static char badType[] = "internal error: bad linked variable type";

/* Unsetting: the link ends with its interpreter (or namespace); else the
 * variable is made again at once, with the same link. */
static void LinkedVarUnset(LinkedVarRecord *link, Zol_Interp *interp,
                           int flags)
{
    if ((flags & ZOL_INTERP_DESTROYED) || Zol_InterpDeleted(interp)) {
        FreeLink(link);
    } else if (flags & ZOL_TRACE_DESTROYED) {
        if (NamespaceOfLinkGone(link)) {
            FreeLink(link);
            return;
        }
        ShowStorage(link);
        if (Zol_CreateVarTraceByName(interp, Zol_GetObjString(link->varName),
                                     LINK_TRACE_FLAGS, LinkedVarTrace,
                                     link) != ZOL_OK) {
            FreeLink(link);
        }
    }
}

/* Reading: the variable is set again when the storage changed since it
 * was last shown. */
static char *LinkedVarRead(LinkedVarRecord *link)
{
    bool changed;
    switch (link->type) {
    case ZOL_LINK_INT:
    case ZOL_LINK_BOOLEAN:
        changed = StoredInt(link) != link->lastValue.i;
        break;
    case ZOL_LINK_DOUBLE:
        /* A NaN never equals what was shown. */
        changed = !(StoredDouble(link) == link->lastValue.d);
        break;
    case ZOL_LINK_WIDE_INT:
        changed = StoredWide(link) != link->lastValue.w;
        break;
    case ZOL_LINK_STRING:
        changed = true;
        break;
    default:
        return badType;
    }
    if (changed) {
        ShowStorage(link);
    }
    return NULL;
}

/* Writing: the new value is converted into the storage, or refused. */
static char *LinkedVarWrite(LinkedVarRecord *link, Zol_Interp *interp)
{
    if (link->flags & LINK_READ_ONLY) {
        ShowStorage(link);
        return const_cast<char *>("linked variable is read-only");
    }
    Zol_Obj *value =
        Zol_GetVarByObjNames(interp, link->varName, NULL, ZOL_GLOBAL_ONLY);
    if (value == NULL) {
        return const_cast<char *>(
            "internal error: linked variable couldn't be read");
    }

    /* The conversions' own messages do not stay in the result. */
    Zol_Obj *held = Zol_GetObjResult(interp);
    Zol_IncrRefCount(held);
    Zol_ResetResult(interp);

    const char *message = NULL;
    switch (link->type) {
    case ZOL_LINK_INT:
    case ZOL_LINK_BOOLEAN: {
        int number;
        int code = link->type == ZOL_LINK_INT
            ? Zol_GetIntFromObj(interp, value, &number)
            : Zol_GetBooleanFromObj(interp, value, &number);
        if (code != ZOL_OK) {
            message = link->type == ZOL_LINK_INT
                ? "variable must have integer value"
                : "variable must have boolean value";
            break;
        }
        int32_t stored = number;
        link->lastValue.i = stored;
        std::memcpy(link->addr, &stored, sizeof stored);
        break;
    }
    case ZOL_LINK_DOUBLE: {
        double number;
        if (Zol_GetDoubleFromObj(interp, value, &number) != ZOL_OK) {
            message = "variable must have real value";
            break;
        }
        link->lastValue.d = number;
        std::memcpy(link->addr, &number, sizeof number);
        break;
    }
    case ZOL_LINK_WIDE_INT: {
        Zol_WideInt number;
        if (Zol_GetWideIntFromObj(interp, value, &number) != ZOL_OK) {
            message = "variable must have integer value";
            break;
        }
        link->lastValue.w = number;
        std::memcpy(link->addr, &number, sizeof number);
        break;
    }
    case ZOL_LINK_STRING: {
        int length;
        const char *text = Zol_GetStringFromObj(value, &length);
        char *copy =
            static_cast<char *>(Zol_AllocMemory(ZolCheckedAdd(length, 1)));
        std::memcpy(copy, text, static_cast<size_t>(length));
        copy[length] = '\0';
        char *old = StoredText(link);
        if (old != NULL) {
            Zol_FreeMemory(old);
        }
        std::memcpy(link->addr, &copy, sizeof copy);
        break;
    }
    default:
        message = badType;
        break;
    }
    if (message != NULL) {
        /* A refused value: the result is as it was and the variable shows
         * the storage again. */
        Zol_SetObjResult(interp, held);
        if (message != badType) {
            ShowStorage(link);
        }
    }
    Zol_DecrRefCount(held);
    return const_cast<char *>(message);
}

static char *LinkedVarTrace(Zol_ClientData clientData, Zol_Interp *interp,
                            const char *, const char *, int flags)
{
    LinkedVarRecord *link = static_cast<LinkedVarRecord *>(clientData);
    /* Writes of the variable made here may run other traces (those of an
     * array holding it), which may delete the link. */
    Zol_Retain(link);
    char *message = NULL;
    if (flags & ZOL_TRACE_UNSETS) {
        LinkedVarUnset(link, interp, flags);
    } else if (link->flags & LINK_BEING_UPDATED) {
        /* The link's own write. */
    } else if (flags & ZOL_TRACE_READS) {
        message = LinkedVarRead(link);
    } else if (flags & ZOL_TRACE_WRITES) {
        message = LinkedVarWrite(link, interp);
    }
    Zol_Release(link);
    return message;
}
