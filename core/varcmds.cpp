/*
 * varcmds.cpp --
 *
 *	The variable commands: set, unset, append, lappend, global,
 *	variable, upvar and array, with the "array search" value type of the
 *	array command's searches and the loading of an array from a list.
 *	All variable work goes through the variable layer (var.cpp).
 */

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/number.h"
#include "core/obj.h"
#include "core/var.h"
#include "core/varcmds.h"

/*
 * ------------------------------------------------------------------------
 * set, append and lappend.
 * ------------------------------------------------------------------------
 */

int Zol_SetObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                  Zol_Obj *const objv[])
{
    Zol_Obj *value;
    // Two words read the variable and three write it. In both forms the result is the value the
    // variable layer hands back, not objv[2] itself, so the script sees what that layer reports as
    // the variable's value.
    if (objc == 2) {
        value = Zol_GetVarByObjNames(interp, objv[1], NULL, ZOL_LEAVE_ERR_MSG);
    } else if (objc == 3) {
        value = Zol_SetVarByObjNames(interp, objv[1], NULL, objv[2],
                                     ZOL_LEAVE_ERR_MSG);
    } else {
        Zol_WrongArgsError(interp, 1, objv, "varName ?newValue?");
        return ZOL_ERROR;
    }
    // NULL stands for a failed read or write. ZOL_LEAVE_ERR_MSG has already asked for the message
    // in the result, so nothing is added here.
    if (value == NULL) {
        return ZOL_ERROR;
    }
    Zol_SetObjResult(interp, value);
    return ZOL_OK;
}

// With a name alone this is a plain read, and a missing variable is an error, where lappend would
// create it. With values, each one is a separate write to the variable.
int Zol_AppendObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                     Zol_Obj *const objv[])
{
    if (objc < 2) {
        Zol_WrongArgsError(interp, 1, objv, "varName ?value value ...?");
        return ZOL_ERROR;
    }
    Zol_Obj *value = NULL;
    if (objc == 2) {
        value = Zol_GetVarByObjNames(interp, objv[1], NULL, ZOL_LEAVE_ERR_MSG);
        if (value == NULL) {
            return ZOL_ERROR;
        }
    } else {
        // The values go in one at a time, so when the second of three appends fails, the first
        // stays in the variable and the third is not tried. The loop runs at least once here,
        // which leaves `value` set for the result below.
        for (int i = 2; i < objc; i++) {
            value = Zol_SetVarByObjNames(interp, objv[1], NULL, objv[i],
                                         ZOL_LEAVE_ERR_MSG | ZOL_APPEND_VALUE);
            if (value == NULL) {
                return ZOL_ERROR;
            }
        }
    }
    Zol_SetObjResult(interp, value);
    return ZOL_OK;
}

/*
 * Appends `count` values to an unshared list value in one step: the
 * element array grows once, to twice what it must hold.
 */
static void AppendElements(Zol_Obj *list, int count, Zol_Obj *const values[])
{
    // The caller must already have converted the value to the list type, because the record is
    // taken from it without a check.
    ListInternal *record = ZolListRecord(list);
    int needed = ZolCheckedAdd(record->count, count);
    // For example, a list of 3 elements with room for 4 that receives 2 more needs 5 slots and
    // gets 10. Receiving just 1 would fit and leave the array where it is. Sizes go through the
    // checked helpers because they are computed as ints.
    if (record->capacity < needed) {
        int capacity = ZolCheckedMul(needed, 2);
        Zol_Obj **items = static_cast<Zol_Obj **>(Zol_AllocMemory(
            ZolCheckedMul(capacity, static_cast<int>(sizeof(Zol_Obj *)))));
        if (record->count > 0) {
            std::memcpy(items, record->items,
                        static_cast<size_t>(record->count) * sizeof(Zol_Obj *));
        }
        // The old array is released after its pointers have been copied. The references move along
        // with the pointers, so no counts change in this step.
        Zol_FreeMemory(record->items);
        record->items = items;
        record->capacity = capacity;
    }
    for (int i = 0; i < count; i++) {
        // The list owns one reference for each slot it fills, separate from the references the
        // caller holds on its words.
        record->items[record->count++] = values[i];
        Zol_IncrRefCount(values[i]);
    }
    // The elements have changed, so a string made from the old ones would no longer match the
    // list.
    Zol_DropObjString(list);
}

// Works in three steps: fetch a list that may be changed, append to it in one go, and write it
// back by name. The form without values returns the current value as it stands, without checking
// that it is a list.
int Zol_LappendObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                      Zol_Obj *const objv[])
{
    if (objc < 2) {
        Zol_WrongArgsError(interp, 1, objv, "varName ?value value ...?");
        return ZOL_ERROR;
    }
    Zol_Obj *result;
    if (objc == 2) {
        // No message is requested, since a missing variable is not an error here but the cue to
        // create it.
        result = Zol_GetVarByObjNames(interp, objv[1], NULL, 0);
        if (result == NULL) {
            /* A missing variable starts out as an empty list. */
            result = Zol_SetVarByObjNames(interp, objv[1], NULL, Zol_NewObj(),
                                          ZOL_LEAVE_ERR_MSG);
            if (result == NULL) {
                return ZOL_ERROR;
            }
        }
        Zol_SetObjResult(interp, result);
        return ZOL_OK;
    }

    /* The value is changed in place only when the variable alone holds
     * it; read traces run on a missing variable too. */
    Zol_Obj *list = Zol_GetVarByObjNames(interp, objv[1], NULL,
                                         ZOL_TRACE_READS);
    if (list == NULL) {
        list = Zol_NewObj();
    } else if (Zol_IsShared(list)) {
        // Other holders of a shared value must not see it change, so the append goes to a copy and
        // the variable takes that copy in the write below.
        list = Zol_CopyObj(list);
    }
    // A new or copied list has no holder yet. This reference keeps it through the conversion and
    // the write, and dropping it at the end frees the list if the variable did not take it.
    Zol_IncrRefCount(list);
    // The conversion comes before any change, so a value that is not a valid list leaves the
    // variable as it was. This first attempt is silent, as it gets no interpreter to report to.
    if (Zol_ConvertObjToType(NULL, list, &zolListType) != ZOL_OK) {
        /* Again for the message, in a result that read traces may have
         * left text in. */
        Zol_ResetResult(interp);
        (void)Zol_ConvertObjToType(interp, list, &zolListType);
        Zol_DecrRefCount(list);
        return ZOL_ERROR;
    }
    AppendElements(list, objc - 2, objv + 2);
    // The list is written back even when it was changed in place: the write creates a missing
    // variable, puts a copy in place of the shared value and gives write traces their turn.
    result = Zol_SetVarByObjNames(interp, objv[1], NULL, list,
                                  ZOL_LEAVE_ERR_MSG);
    if (result != NULL) {
        Zol_SetObjResult(interp, result);
    }
    Zol_DecrRefCount(list);
    return result != NULL ? ZOL_OK : ZOL_ERROR;
}

/*
 * ------------------------------------------------------------------------
 * unset.
 * ------------------------------------------------------------------------
 */

int Zol_UnsetObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                    Zol_Obj *const objv[])
{
    // `flags` serves two purposes: it asks the variable layer for a message, and the loop below
    // reads it to decide whether a failure stops the command. -nocomplain clears it for both.
    int flags = ZOL_LEAVE_ERR_MSG;
    int first = 1;
    if (objc > 1) {
        const char *word = Zol_GetObjString(objv[1]);
        // Options are matched as whole words and in this order. In `unset -nocomplain -- -x`,
        // `first` goes from 1 to 3 and the variable -x is unset. Any other word starting with a
        // dash, such as -x in first place, is taken as a variable name.
        if (word[0] == '-') {
            if (std::strcmp(word, "-nocomplain") == 0) {
                flags = 0;
                first++;
                // With nothing after -nocomplain there is no word left to look at, so the command
                // ends before objv[first] is read beyond the last word.
                if (first == objc) {
                    return ZOL_OK;
                }
                word = Zol_GetObjString(objv[first]);
            }
            if (std::strcmp(word, "--") == 0) {
                first++;
            }
        }
    }
    // Without -nocomplain the first failure ends the command, and the names before it stay unset.
    // With it, failures are passed over and the remaining names are still tried. No names at all
    // is a success.
    for (int i = first; i < objc; i++) {
        if (Zol_UnsetVarElem(interp, Zol_GetObjString(objv[i]), NULL, flags) !=
                ZOL_OK &&
            flags != 0) {
            return ZOL_ERROR;
        }
    }
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * global, variable and upvar.
 * ------------------------------------------------------------------------
 */

/* The text after the last run of two or more colons: the name a
 * qualified variable gets as a local. */
static const char *SimpleTail(const char *name)
{
    size_t length = std::strlen(name);
    // `i` is the offset just after the pair of characters being tested, and stopping at 2 keeps i
    // - 2 from going below zero. For "a::b" the match comes at i = 3 and gives "b"; "a:::b" also
    // gives "b", "a::" gives an empty name, and "a:b" comes back whole.
    for (size_t i = length; i >= 2; i--) {
        if (name[i - 1] == ':' && name[i - 2] == ':') {
            return name + i;
        }
    }
    return name;
}

// A NULL variable frame is the global level. A frame that is not a procedure's counts as outside
// too, so `global` and `variable` make local links just for real procedure bodies.
static bool InProcedureFrame(Zol_Interp *interp)
{
    return interp->varFrame != NULL && interp->varFrame->isProcFrame;
}

// Inside a procedure, each name becomes a local link to the global variable, under the last part
// of its name: `global a::b` gives the local b. Elsewhere the command succeeds without doing
// anything. Links made before a failing name remain.
int Zol_GlobalObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                     Zol_Obj *const objv[])
{
    if (objc < 2) {
        Zol_WrongArgsError(interp, 1, objv, "varName ?varName ...?");
        return ZOL_ERROR;
    }
    if (!InProcedureFrame(interp)) {
        return ZOL_OK;
    }
    for (int i = 1; i < objc; i++) {
        const char *name = Zol_GetObjString(objv[i]);
        if (LinkUpvar(interp, NULL, name, NULL, ZOL_GLOBAL_ONLY,
                      SimpleTail(name), 0) != ZOL_OK) {
            return ZOL_ERROR;
        }
    }
    return ZOL_OK;
}

// For each name, the namespace variable is found or created, marked as declared, given its value
// if there is one, and then linked as a local when a procedure is running. The steps are completed
// for one name before the next, so a failure leaves the earlier names declared.
int Zol_VariableObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                       Zol_Obj *const objv[])
{
    if (objc < 2) {
        Zol_WrongArgsError(interp, 1, objv, "?name value...? name ?value?");
        return ZOL_ERROR;
    }
    // Words are taken in pairs and the last value may be left out: in `variable a 1 b`, the first
    // round takes a and 1, and the second finds b with no value.
    for (int i = 1; i < objc; i += 2) {
        Zol_Obj *nameValue = objv[i];
        const char *name = Zol_GetObjString(nameValue);
        Var *array;
        Var *var = ZolLocateVar(interp, name, NULL,
                                ZOL_NAMESPACE_ONLY | ZOL_LEAVE_ERR_MSG,
                                "define", 1, ZOL_LOCATE_NO_ELEMENT, &array);
        if (var == NULL) {
            return ZOL_ERROR;
        }
        // A record for the array comes back when the name led to an element. An element cannot be
        // declared by itself, so this is refused even if the element exists.
        if (array != NULL) {
            VarAccessError(interp, name, NULL, "define",
                           "name refers to an element in an array");
            return ZOL_ERROR;
        }
        /* A declared variable survives unset, undefined, as a variable
         * of its namespace. */
        if (!(var->flags & ZOL_VAR_NAMESPACE_VAR)) {
            var->flags |= ZOL_VAR_NAMESPACE_VAR;
            var->refCount++;
        }
        // The write is limited to the namespace, so inside a procedure it reaches the declared
        // variable and not a local of the same name.
        if (i + 1 < objc &&
            Zol_SetVarByObjNames(interp, nameValue, NULL, objv[i + 1],
                                 ZOL_NAMESPACE_ONLY | ZOL_LEAVE_ERR_MSG) ==
                NULL) {
            return ZOL_ERROR;
        }
        // Outside a procedure no link is made. Inside one, the local takes the last part of the
        // name, so `variable n::x` is used as x in the body.
        if (InProcedureFrame(interp) &&
            LinkUpvar(interp, NULL, name, NULL, ZOL_NAMESPACE_ONLY,
                      SimpleTail(name), 0) != ZOL_OK) {
            return ZOL_ERROR;
        }
    }
    return ZOL_OK;
}

// Links local names to variables of another frame, pair by pair. All pairs use the one frame found
// from the level word, and pairs linked before a failure stay linked.
int Zol_UpvarObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                    Zol_Obj *const objv[])
{
    static const char usage[] =
        "?level? otherVar localVar ?otherVar localVar ...?";
    if (objc < 3) {
        Zol_WrongArgsError(interp, 1, objv, usage);
        return ZOL_ERROR;
    }
    CallFrame *frame;
    int given = ZolFindLevelFrame(interp, Zol_GetObjString(objv[1]), &frame);
    if (given < 0) {
        return ZOL_ERROR;
    }
    // `given` is 1 when the level word was consumed and 0 when it was defaulted, so it is also the
    // offset of the first pair. `upvar 1 a b` starts at word 2 and `upvar a b` at word 1. `upvar 1
    // a` leaves a single word and gets the usage message.
    int first = 1 + given;
    if ((objc - first) % 2 != 0) {
        Zol_WrongArgsError(interp, 1, objv, usage);
        return ZOL_ERROR;
    }
    for (int i = first; i < objc; i += 2) {
        const char *otherName = Zol_GetObjString(objv[i]);
        const char *localName = Zol_GetObjString(objv[i + 1]);
        /* An otherVar a(b) is element b of array a; the split works on a
         * copy, never on the word's own string. */
        size_t length = std::strlen(otherName);
        // The name splits at its first "(" and needs a final ")", so "a(b(c)" is element "b(c" of
        // array a. The length test keeps an empty name from being read at index -1.
        const char *open = length > 0 && otherName[length - 1] == ')'
            ? static_cast<const char *>(std::memchr(otherName, '(', length))
            : NULL;
        int code;
        if (open == NULL) {
            code = LinkUpvar(interp, frame, otherName, NULL, 0, localName, 0);
        } else {
            Zol_DynString copy;
            Zol_DynStringInit(&copy);
            Zol_DynStringAppend(&copy, otherName, static_cast<int>(length));
            // For "a(b)", openAt is 1 and the length is 4. Zero bytes go in at 1 and 3, which
            // leaves "a" at the start of the copy and "b" at offset 2, both as ended strings in
            // one buffer.
            size_t openAt = static_cast<size_t>(open - otherName);
            copy.text[openAt] = '\0';
            copy.text[length - 1] = '\0';
            code = LinkUpvar(interp, frame, copy.text, copy.text + openAt + 1,
                             0, localName, 0);
            // The copy is released before the result code is looked at, so that the error return
            // below does not leak it.
            Zol_DynStringFree(&copy);
        }
        if (code != ZOL_OK) {
            return ZOL_ERROR;
        }
    }
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * The "array search" type.  The internal representation holds the
 * search number in the first word and the offset of the array name
 * within the string in the second.
 * ------------------------------------------------------------------------
 */

static int SetArraySearchFromAny(Zol_Interp *interp, Zol_Obj *value);

// Lets a search identifier remember its parsed form. That form is two plain integers which own no
// memory, so the conversion is the one procedure supplied and the other slots stay NULL.
const Zol_ObjType zolArraySearchType = {
    "array search", NULL, NULL, NULL, SetArraySearchFromAny,
};

// The caller must have converted the value to this type first; with another type the same word
// would hold something unrelated.
static int SearchNumberOf(Zol_Obj *value)
{
    return static_cast<int>(
        reinterpret_cast<intptr_t>(value->internal.twoPtrValue.ptr1));
}

// The stored word is an offset from the start of the string, not a pointer, so the name is found
// in whatever buffer holds the string at the time of the call.
static const char *SearchArrayNameOf(Zol_Obj *value)
{
    return Zol_GetObjString(value) +
           reinterpret_cast<intptr_t>(value->internal.twoPtrValue.ptr2);
}

// Parses s-<number>-<name>. For "s-12-arr" the number is 12, `end` stops at offset 4 and the
// stored name offset is 5. At least one digit is required. The name begins after the first dash
// following the number, so it may contain dashes itself.
static int SetArraySearchFromAny(Zol_Interp *interp, Zol_Obj *value)
{
    const char *text = Zol_GetObjString(value);
    if (text[0] == 's' && text[1] == '-') {
        const char *end;
        uint32_t number = ZolStrtoul32(text + 2, &end, 10);
        if (end != text + 2 && *end == '-') {
            // The old representation goes only after the text has parsed, so a failed conversion
            // leaves the value as it was. The string was fetched beforehand, which matters for a
            // value that had so far existed just in its old form.
            ZolFreeInternalRep(value);
            // The number passes through a signed 32-bit value so that it compares equal to the int
            // id of a search, even one whose count has wrapped past the largest positive int.
            value->internal.twoPtrValue.ptr1 = reinterpret_cast<void *>(
                static_cast<intptr_t>(static_cast<int32_t>(number)));
            value->internal.twoPtrValue.ptr2 =
                reinterpret_cast<void *>(static_cast<intptr_t>(end + 1 - text));
            value->type = &zolArraySearchType;
            return ZOL_OK;
        }
    }
    // A NULL interpreter asks for a silent attempt. Otherwise the message is appended, so the
    // caller has to clear the result first, as FindArraySearch does.
    if (interp != NULL) {
        Zol_AppendResult(interp, "illegal search identifier \"", text, "\"",
                         (char *)NULL);
    }
    return ZOL_ERROR;
}

/* The active search of an array that an identifier names, or NULL with
 * the message in the result. */
static ArraySearchState *FindArraySearch(Zol_Interp *interp, Var *array,
                                         const char *arrayName,
                                         Zol_Obj *identifier)
{
    Zol_ResetResult(interp);
    if (Zol_ConvertObjToType(interp, identifier, &zolArraySearchType) !=
        ZOL_OK) {
        return NULL;
    }
    const char *text = Zol_GetObjString(identifier);
    // The names are compared as written, not as resolved variables. A search started under one
    // spelling, such as a, is refused when the array is then called ::a, even if both reach the
    // same record.
    if (std::strcmp(SearchArrayNameOf(identifier), arrayName) != 0) {
        Zol_AppendResult(interp, "search identifier \"", text,
                         "\" isn't for variable \"", arrayName, "\"",
                         (char *)NULL);
        return NULL;
    }
    int number = SearchNumberOf(identifier);
    // The identifier holds a number and no pointer, so one whose search has ended is simply not
    // found in the list. That is what makes a stale identifier an error and not an access to freed
    // memory.
    for (ArraySearchState *search = array->searches; search != NULL;
         search = search->nextPtr) {
        if (search->id == number) {
            return search;
        }
    }
    Zol_AppendResult(interp, "couldn't find search \"", text, "\"",
                     (char *)NULL);
    return NULL;
}

// Compares addresses and never looks inside `entry`, so it can be asked about an entry that has
// already been freed.
static bool EntryInChain(Zol_HashEntry *chain, Zol_HashEntry *entry)
{
    for (; chain != NULL; chain = chain->next) {
        if (chain == entry) {
            return true;
        }
    }
    return false;
}

/*
 * A search holds entries of the bucket it is in: the look-ahead and the
 * table search's next entry.  An element record that only a link or a
 * trace kept alive may leave the table without the array's searches
 * ending; when one of the held entries is no longer in its bucket, the
 * search takes that bucket again from its start rather than touch a
 * freed entry.
 */
static void ResyncSearch(ArraySearchState *state)
{
    Zol_HashSearch *search = &state->search;
    Zol_HashTable *table = search->table;
    // `nextBucket` is one past the bucket being walked: with a value of 2, the held entries belong
    // to buckets[1]. The guard leaves the search alone when that index would fall outside the
    // bucket array.
    if (search->nextBucket <= 0 || search->nextBucket > table->bucketCount) {
        return;
    }
    Zol_HashEntry *chain = table->buckets[search->nextBucket - 1];
    // Both held entries must pass, because either may have been freed on its own. A NULL entry
    // holds nothing and counts as good.
    if ((search->nextEntry == NULL || EntryInChain(chain, search->nextEntry)) &&
        (state->nextEntry == NULL || EntryInChain(chain, state->nextEntry))) {
        return;
    }
    // The two are reset together: with the look-ahead cleared, the next step takes the head of the
    // bucket. Elements of this bucket that were already returned may therefore come up again.
    search->nextEntry = chain;
    state->nextEntry = NULL;
}

/* The next entry of a search whose element is defined, or NULL; with
 * `keep` it stays the search's look-ahead. */
static Zol_HashEntry *NextDefinedEntry(ArraySearchState *state, bool keep)
{
    // This has to come first, since the code below follows the look-ahead and the table search's
    // next entry, either of which may have gone since the last call.
    ResyncSearch(state);
    for (;;) {
        // The look-ahead is used up before the table search moves on. `array anymore` puts it back
        // through `keep`, so asking repeatedly does not skip an element and the following
        // `nextelement` returns the one that was seen.
        Zol_HashEntry *entry = state->nextEntry;
        state->nextEntry = NULL;
        if (entry == NULL) {
            entry = Zol_NextHashEntry(&state->search);
            if (entry == NULL) {
                return NULL;
            }
        }
        Var *element = static_cast<Var *>(Zol_GetHashValue(entry));
        // Undefined records, kept in the table by links or traces, are not elements to the script.
        // The loop passes over them, so an answer of "more" is never based on one of them.
        if (!ZolVarIsUndefined(element)) {
            if (keep) {
                state->nextEntry = entry;
            }
            return entry;
        }
    }
}

/*
 * ------------------------------------------------------------------------
 * Loading an array from a list.
 * ------------------------------------------------------------------------
 */

/* A name of the form a(b): a "(" and a final ")". */
static bool IsElementName(const char *name)
{
    // The same test as in upvar: the last character must be ")" and a "(" must occur somewhere. An
    // empty name is not an element.
    size_t length = std::strlen(name);
    return length > 0 && name[length - 1] == ')' &&
           std::memchr(name, '(', length) != NULL;
}

// Writes name and value pairs into an array by name, or makes sure that the array exists when the
// list is NULL or empty. Existing elements that the list does not name are kept, and when a name
// occurs twice the later value is the one that stays.
int ZolFillArrayFromList(Zol_Interp *interp, Zol_Obj *nameValue,
                         Zol_Obj *list)
{
    const char *name = Zol_GetObjString(nameValue);
    // An element cannot itself hold an array, so a name such as a(b) is refused before the list is
    // looked at.
    if (IsElementName(name)) {
        VarAccessError(interp, name, NULL, "set", "variable isn't array");
        return ZOL_ERROR;
    }

    if (list != NULL) {
        int count;
        Zol_Obj **elements;
        if (Zol_ListObjGetElements(NULL, list, &count, &elements) != ZOL_OK) {
            Zol_ResetResult(interp);
            (void)Zol_ListObjGetElements(interp, list, &count, &elements);
            return ZOL_ERROR;
        }
        // The check comes before the first write, so a list of odd length changes nothing.
        if (count % 2 != 0) {
            Zol_ResetResult(interp);
            Zol_AppendResult(interp, "list must have an even number of elements",
                             (char *)NULL);
            return ZOL_ERROR;
        }
        if (count > 0) {
            /* The writes run traces that may change the list value's
             * representation: the elements are held apart from it. */
            std::vector<Zol_Obj *> held(elements, elements + count);
            // The vector copies just the pointers. A reference on each element keeps it alive even
            // if a trace causes the list to let go of it.
            for (Zol_Obj *element : held) {
                Zol_IncrRefCount(element);
            }
            int code = ZOL_OK;
            for (int i = 0; i < count; i += 2) {
                // In the list {a 1 b 2}, held[0] and held[1] form the first write and held[2] and
                // held[3] the second. A failed write stops the loop, and the pairs already written
                // stay.
                if (Zol_SetVarByObjNames(interp, nameValue, held[i],
                                         held[i + 1],
                                         ZOL_LEAVE_ERR_MSG) == NULL) {
                    code = ZOL_ERROR;
                    break;
                }
            }
            // Reached after a failure too, so the references taken above are given back on both
            // paths.
            for (Zol_Obj *element : held) {
                Zol_DecrRefCount(element);
            }
            return code;
        }
    }

    /* No pairs: the variable becomes an empty array unless it is one. */
    Var *array;
    Var *var = ZolLocateVar(interp, name, NULL, ZOL_LEAVE_ERR_MSG, "set", 1,
                            ZOL_LOCATE_NO_ELEMENT, &array);
    if (var == NULL) {
        return ZOL_ERROR;
    }
    // An empty list leaves an existing array with all its elements; it does not clear it.
    if (ZolVarIsDefinedArray(var)) {
        return ZOL_OK;
    }
    // A defined scalar is not turned into an array. An element is refused even while undefined; it
    // can be reached here through a link although its name has no parentheses.
    if (!ZolVarIsUndefined(var) || (var->flags & ZOL_VAR_ARRAY_ELEMENT)) {
        VarAccessError(interp, name, NULL, "array set", "variable isn't array");
        return ZOL_ERROR;
    }
    if ((var->flags & ZOL_VAR_IN_HASHTABLE) && var->hashEntry == NULL) {
        /* Reached through a link into a deleted namespace: an array made
         * there would belong to nothing. */
        VarAccessError(interp, name, NULL, "set",
                       "upvar refers to variable in deleted namespace");
        return ZOL_ERROR;
    }
    // The value and the table share a union, so a value still held must be released before the
    // table pointer overwrites it, or its reference would be lost.
    if ((var->flags & ZOL_VAR_SCALAR) && var->value.objPtr != NULL) {
        Zol_DecrRefCount(var->value.objPtr);
    }
    Zol_HashTable *table =
        static_cast<Zol_HashTable *>(Zol_AllocMemory(sizeof(Zol_HashTable)));
    Zol_InitHashTable(table, ZOL_STRING_KEYS);
    var->value.table = table;
    // Clearing the undefined flag is what makes the empty table count as an existing array, for
    // which `array exists` gives 1 and `array size` 0. The flags change along with the union, as
    // they tell which of its members is in use.
    var->flags = (var->flags & ~(ZOL_VAR_SCALAR | ZOL_VAR_LINK |
                                 ZOL_VAR_UNDEFINED)) |
                 ZOL_VAR_ARRAY;
    return ZOL_OK;
}

/*
 * ------------------------------------------------------------------------
 * The array command.
 * ------------------------------------------------------------------------
 */

static void NotArrayError(Zol_Interp *interp, const char *name)
{
    // An array trace may have left text in the result, and the message is appended, so the result
    // is cleared first.
    Zol_ResetResult(interp);
    Zol_AppendResult(interp, "\"", name, "\" isn't an array", (char *)NULL);
}

static const char *ElementName(Var *array, Zol_HashEntry *entry)
{
    // The pointer is the key held by the table's entry, not a copy, so it must not be used once
    // the entry is gone.
    return static_cast<const char *>(
        Zol_GetHashKey(array->value.table, entry));
}

/* The names of the defined elements of an array that match a glob
 * pattern (all of them without one), as a new list. */
static Zol_Obj *MatchingNames(Var *array, const char *pattern)
{
    // The list is returned without a reference, and the callers take one before using it. Nothing
    // in this walk runs a trace, so the table stays as it is until the list is complete.
    Zol_Obj *names = Zol_NewObj();
    Zol_HashSearch search;
    for (Zol_HashEntry *entry = Zol_FirstHashEntry(array->value.table, &search);
         entry != NULL; entry = Zol_NextHashEntry(&search)) {
        Var *element = static_cast<Var *>(Zol_GetHashValue(entry));
        const char *name = ElementName(array, entry);
        if (ZolVarIsUndefined(element) ||
            (pattern != NULL && !Zol_GlobMatch(name, pattern))) {
            continue;
        }
        (void)Zol_ListObjAppendElement(NULL, names,
                                       Zol_NewStringObj(name, -1));
    }
    return names;
}

/* Is element `name` of the variable still there, defined? */
static bool ElementStillDefined(Var *array, const char *name)
{
    if (!ZolVarIsDefinedArray(array)) {
        return true; /* the access itself reports what the array became */
    }
    Zol_HashEntry *entry = Zol_FindHashEntry(array->value.table, name);
    // A missing entry and an entry with an undefined record mean the same to the callers. If
    // reading a makes a trace unset b, the later b is then skipped and does not fail the command.
    return entry != NULL &&
           !ZolVarIsUndefined(static_cast<Var *>(Zol_GetHashValue(entry)));
}

// Takes the matching names first and then reads the values one by one, because a read trace may
// change the table and would upset a walk along it.
static int ArrayGet(Zol_Interp *interp, Var *array, Zol_Obj *nameValue,
                    const char *pattern)
{
    Zol_Obj *names = MatchingNames(array, pattern);
    // `elements` points into this list, so the list has to stay alive for the whole loop.
    Zol_IncrRefCount(names);
    int count;
    Zol_Obj **elements;
    (void)Zol_ListObjGetElements(NULL, names, &count, &elements);
    Zol_Obj *result = Zol_NewObj();
    Zol_IncrRefCount(result);
    int code = ZOL_OK;
    for (int i = 0; i < count; i++) {
        Zol_Obj *element = elements[i];
        if (!ElementStillDefined(array, Zol_GetObjString(element))) {
            continue;
        }
        /* Read by name, so that the element's read traces run. */
        Zol_Obj *value = Zol_GetVarByObjNames(interp, nameValue, element,
                                              ZOL_LEAVE_ERR_MSG);
        if (value == NULL) {
            code = ZOL_ERROR;
            break;
        }
        (void)Zol_ListObjAppendElement(NULL, result, element);
        (void)Zol_ListObjAppendElement(NULL, result, value);
    }
    // The result is built apart and set at the end, as traces on the reads may write to the
    // interpreter's result. After a failed read the collected pairs are dropped and the message
    // stays.
    if (code == ZOL_OK) {
        Zol_SetObjResult(interp, result);
    }
    Zol_DecrRefCount(result);
    Zol_DecrRefCount(names);
    return code;
}

// Walks the table directly and reads no values, so no read traces run. With four words the last is
// a glob pattern, even if it looks like a mode; with five, the fourth word selects the mode. With
// three there is no pattern and all defined names are listed.
static int ArrayNames(Zol_Interp *interp, Var *array, int objc,
                      Zol_Obj *const objv[])
{
    // The index found in this table is used as one of the constants below, so the two must keep
    // the same order.
    static const char *const modes[] = {"-exact", "-glob", "-regexp", NULL};
    enum { MODE_EXACT, MODE_GLOB, MODE_REGEXP };
    int mode = MODE_GLOB;
    const char *pattern = NULL;
    if (objc == 4) {
        pattern = Zol_GetObjString(objv[3]);
    } else if (objc == 5) {
        if (Zol_GetIndexFromObj(NULL, objv[3], modes, "option", 0, &mode) !=
            ZOL_OK) {
            Zol_ResetResult(interp);
            (void)Zol_GetIndexFromObj(interp, objv[3], modes, "option", 0,
                                      &mode);
            return ZOL_ERROR;
        }
        pattern = Zol_GetObjString(objv[4]);
    }
    Zol_Obj *names = Zol_NewObj();
    Zol_IncrRefCount(names);
    Zol_HashSearch search;
    for (Zol_HashEntry *entry = Zol_FirstHashEntry(array->value.table, &search);
         entry != NULL; entry = Zol_NextHashEntry(&search)) {
        Var *element = static_cast<Var *>(Zol_GetHashValue(entry));
        if (ZolVarIsUndefined(element)) {
            continue;
        }
        const char *name = ElementName(array, entry);
        if (pattern != NULL) {
            int matched = 0;
            switch (mode) {
            case MODE_EXACT:
                matched = std::strcmp(name, pattern) == 0;
                break;
            case MODE_GLOB:
                matched = Zol_GlobMatch(name, pattern);
                break;
            case MODE_REGEXP:
                matched = Zol_StringMatchesRegexp(interp, name, pattern);
                // A negative answer is an error, not a mismatch: the names gathered so far are
                // dropped and the command fails. Since the pattern is tried per element, an array
                // without defined elements never gets here.
                if (matched < 0) {
                    Zol_DecrRefCount(names);
                    return ZOL_ERROR;
                }
                break;
            default:
                Zol_FatalError("Zol_ArrayObjCmd: bad option index to modes");
            }
            if (!matched) {
                continue;
            }
        }
        (void)Zol_ListObjAppendElement(NULL, names,
                                       Zol_NewStringObj(name, -1));
    }
    Zol_SetObjResult(interp, names);
    Zol_DecrRefCount(names);
    return ZOL_OK;
}

static int ArrayUnset(Zol_Interp *interp, Var *array, const char *name,
                      const char *pattern)
{
    // Without a pattern the variable as a whole is unset, and a failure to do so is ignored. With
    // one, just the matching elements go, and a failure is reported.
    if (pattern == NULL) {
        (void)Zol_UnsetVarElem(interp, name, NULL, 0);
        return ZOL_OK;
    }
    /* The names are taken first: unset traces may change the table. */
    Zol_Obj *names = MatchingNames(array, pattern);
    Zol_IncrRefCount(names);
    int count;
    Zol_Obj **elements;
    (void)Zol_ListObjGetElements(NULL, names, &count, &elements);
    int code = ZOL_OK;
    for (int i = 0; i < count; i++) {
        const char *element = Zol_GetObjString(elements[i]);
        // An unset trace of an earlier element may have removed this one already. Unsetting it
        // again would produce an error for something that is gone anyway.
        if (!ElementStillDefined(array, element)) {
            continue;
        }
        if (Zol_UnsetVarElem(interp, name, element, ZOL_LEAVE_ERR_MSG) !=
            ZOL_OK) {
            code = ZOL_ERROR;
            break;
        }
    }
    Zol_DecrRefCount(names);
    return code;
}

// Adds a search to the front of the array's list and returns its identifier, such as s-1-a, which
// the other search subcommands parse and look up again.
static int ArrayStartSearch(Zol_Interp *interp, Var *array, const char *name)
{
    ArraySearchState *state = static_cast<ArraySearchState *>(
        Zol_AllocMemory(sizeof(ArraySearchState)));
    /* Numbers count up from the newest search still active. */
    state->id = array->searches == NULL
        ? 1
        : static_cast<int>(static_cast<uint32_t>(array->searches->id) + 1u);
    state->var = array;
    // Starting the table search already yields an entry, which is kept as the look-ahead so that
    // the first `nextelement` does not lose it. For an empty table it is NULL.
    state->nextEntry = Zol_FirstHashEntry(array->value.table, &state->search);
    state->nextPtr = array->searches;
    array->searches = state;

    char number[ZOL_INTEGER_SPACE];
    ZolIntToDecimal(number, state->id);
    Zol_ResetResult(interp);
    Zol_AppendResult(interp, "s-", number, "-", name, (char *)NULL);
    return ZOL_OK;
}

static int ArrayDoneSearch(Zol_Interp *interp, Var *array, const char *name,
                           Zol_Obj *identifier)
{
    ArraySearchState *state = FindArraySearch(interp, array, name, identifier);
    if (state == NULL) {
        return ZOL_ERROR;
    }
    ArraySearchState **link = &array->searches;
    // The search was just found in this same list, so the walk must meet it and needs no test for
    // the end. Walking the links, not the records, makes removing the first search the same as
    // removing any other.
    while (*link != state) {
        link = &(*link)->nextPtr;
    }
    *link = state->nextPtr;
    Zol_FreeMemory(state);
    return ZOL_OK;
}

// The values index arrayOptions, so a new subcommand has to go into both at the same position.
enum ArrayOption {
    ARRAY_ANYMORE,
    ARRAY_DONESEARCH,
    ARRAY_EXISTS,
    ARRAY_GET,
    ARRAY_NAMES,
    ARRAY_NEXTELEMENT,
    ARRAY_SET,
    ARRAY_SIZE,
    ARRAY_STARTSEARCH,
    ARRAY_STATISTICS,
    ARRAY_UNSET
};

// The subcommand words in the order of ArrayOption, ended by NULL for the index lookup.
static const char *const arrayOptions[] = {
    "anymore", "donesearch",  "exists",     "get",   "names", "nextelement",
    "set",     "size",        "startsearch", "statistics", "unset", NULL,
};

/* The work of a subcommand once its words are checked; `var` is the
 * variable's record (held by the caller), NULL when it is missing. */
static int ArraySubcommand(Zol_Interp *interp, int option, Var *var,
                           bool notArray, int objc, Zol_Obj *const objv[])
{
    Zol_Obj *nameValue = objv[2];
    const char *name = Zol_GetObjString(nameValue);

    /* Word counts, with the command name. */
    const char *usage = NULL;
    // The counts are checked before the variable is, so a call with the wrong number of words
    // fails even for a missing array. The caller has already made sure of three words.
    switch (option) {
    case ARRAY_ANYMORE:
    case ARRAY_DONESEARCH:
    case ARRAY_NEXTELEMENT:
        if (objc != 4) {
            usage = "arrayName searchId";
        }
        break;
    case ARRAY_EXISTS:
    case ARRAY_SIZE:
    case ARRAY_STARTSEARCH:
        if (objc != 3) {
            usage = "arrayName";
        }
        break;
    case ARRAY_GET:
    case ARRAY_UNSET:
        if (objc != 3 && objc != 4) {
            usage = "arrayName ?pattern?";
        }
        break;
    case ARRAY_NAMES:
        if (objc > 5) {
            usage = "arrayName ?mode? ?pattern?";
        }
        break;
    case ARRAY_SET:
        if (objc != 4) {
            usage = "arrayName list";
        }
        break;
    case ARRAY_STATISTICS:
        break;
    default:
        Zol_FatalError("Zol_ArrayObjCmd: bad option index to arrayOptions");
    }
    if (usage != NULL) {
        /* The array trace may have left text in the result. */
        Zol_ResetResult(interp);
        Zol_WrongArgsError(interp, 2, objv, usage);
        return ZOL_ERROR;
    }

    // A missing variable and a scalar are treated alike. Size and exists give 0; get, names and
    // unset succeed with an empty result; set goes on and may create the array. The searches and
    // statistics are errors. Past this point, for all but set, `var` is a defined array and may be
    // used without a test.
    if (notArray) {
        switch (option) {
        case ARRAY_EXISTS:
        case ARRAY_SIZE:
            Zol_SetObjResult(interp, Zol_NewIntObj(0));
            return ZOL_OK;
        case ARRAY_GET:
        case ARRAY_NAMES:
        case ARRAY_UNSET:
            Zol_ResetResult(interp);
            return ZOL_OK;
        case ARRAY_SET:
            break;
        default:
            NotArrayError(interp, name);
            return ZOL_ERROR;
        }
    }

    switch (option) {
    case ARRAY_ANYMORE: {
        ArraySearchState *state = FindArraySearch(interp, var, name, objv[3]);
        if (state == NULL) {
            return ZOL_ERROR;
        }
        // Looks ahead without moving the search past the element, so the answer stays valid for
        // the `nextelement` that follows.
        Zol_SetObjResult(interp,
                         Zol_NewIntObj(NextDefinedEntry(state, true) != NULL));
        return ZOL_OK;
    }
    case ARRAY_DONESEARCH:
        return ArrayDoneSearch(interp, var, name, objv[3]);
    case ARRAY_EXISTS:
        Zol_SetObjResult(interp, Zol_NewIntObj(1));
        return ZOL_OK;
    case ARRAY_GET:
        return ArrayGet(interp, var, nameValue,
                        objc == 4 ? Zol_GetObjString(objv[3]) : NULL);
    case ARRAY_NAMES:
        return ArrayNames(interp, var, objc, objv);
    case ARRAY_NEXTELEMENT: {
        ArraySearchState *state = FindArraySearch(interp, var, name, objv[3]);
        if (state == NULL) {
            return ZOL_ERROR;
        }
        Zol_HashEntry *entry = NextDefinedEntry(state, false);
        // At the end of the search the result stays empty. An element may itself have an empty
        // name, so `anymore` is the way to tell the two apart.
        Zol_ResetResult(interp);
        if (entry != NULL) {
            Zol_AppendResult(interp, ElementName(var, entry), (char *)NULL);
        }
        return ZOL_OK;
    }
    case ARRAY_SET:
        Zol_ResetResult(interp);
        return ZolFillArrayFromList(interp, nameValue, objv[3]);
    case ARRAY_SIZE: {
        int size = 0;
        Zol_HashSearch search;
        // The defined elements are counted one by one, because the table may also hold undefined
        // records that links or traces keep.
        for (Zol_HashEntry *entry = Zol_FirstHashEntry(var->value.table,
                                                       &search);
             entry != NULL; entry = Zol_NextHashEntry(&search)) {
            if (!ZolVarIsUndefined(
                    static_cast<Var *>(Zol_GetHashValue(entry)))) {
                size++;
            }
        }
        Zol_SetObjResult(interp, Zol_NewIntObj(size));
        return ZOL_OK;
    }
    case ARRAY_STARTSEARCH:
        return ArrayStartSearch(interp, var, name);
    case ARRAY_STATISTICS: {
        char *stats = Zol_HashTableStats(var->value.table);
        Zol_ResetResult(interp);
        if (stats == NULL) {
            Zol_AppendResult(interp, "error reading array statistics",
                             (char *)NULL);
            return ZOL_ERROR;
        }
        // The text is copied into a new value, after which the buffer from the table layer is this
        // function's to free.
        Zol_SetObjResult(interp, Zol_NewStringObj(stats, -1));
        Zol_FreeMemory(stats);
        return ZOL_OK;
    }
    case ARRAY_UNSET:
        Zol_ResetResult(interp);
        return ArrayUnset(interp, var, name,
                          objc == 4 ? Zol_GetObjString(objv[3]) : NULL);
    }
    return ZOL_OK;
}

// Finds the variable, holds its records, runs its array traces and passes the rest to
// ArraySubcommand. From the point where the records are held there is a single way out, so that
// the holds are given back after errors too.
int Zol_ArrayObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                    Zol_Obj *const objv[])
{
    if (objc < 3) {
        Zol_WrongArgsError(interp, 1, objv, "option arrayName ?arg ...?");
        return ZOL_ERROR;
    }
    int option;
    if (Zol_GetIndexFromObj(interp, objv[1], arrayOptions, "option", 0,
                            &option) != ZOL_OK) {
        return ZOL_ERROR;
    }

    const char *name = Zol_GetObjString(objv[2]);
    Var *array;
    // Nothing is created and no message is asked for, because several subcommands accept a missing
    // variable. `var` is then NULL, and `array` is set when the name led to an element.
    Var *var = ZolLocateVar(interp, name, NULL, 0, "array", 0,
                            ZOL_LOCATE_NO_ELEMENT, &array);
    /* The records are held for the whole command: traces and the
     * subcommands' own reads and unsets may undefine them. */
    if (var != NULL) {
        var->refCount++;
        if (array != NULL) {
            array->refCount++;
        }
    }

    int code = ZOL_OK;
    // Array traces run for an array and for a variable that does not exist yet, which gives a
    // trace the chance to fill it. A defined scalar is passed over.
    if (var != NULL && var->traces != NULL &&
        ((var->flags & ZOL_VAR_ARRAY) || ZolVarIsUndefined(var))) {
        int kind;
        char *message = RunVarTraces(
            interp, NULL, var, name, NULL,
            ZOL_TRACE_ARRAY | ZOL_LEAVE_ERR_MSG | ZOL_NAMESPACE_ONLY |
                ZOL_GLOBAL_ONLY,
            &kind);
        if (message != NULL) {
            /* The message may be the result itself, which the report
             * replaces. */
            Zol_DynString copy;
            Zol_DynStringInit(&copy);
            Zol_DynStringAppend(&copy, ZolTraceMessageText(message, kind), -1);
            ZolFreeTraceMessage(message, kind);
            VarAccessError(interp, name, NULL, "trace array", copy.text);
            Zol_DynStringFree(&copy);
            code = ZOL_ERROR;
        }
    }

    if (code == ZOL_OK) {
        // Judged after the traces and not before, since a trace may just have created the array or
        // unset it.
        bool notArray = var == NULL || !ZolVarIsDefinedArray(var);
        code = ArraySubcommand(interp, option, var, notArray, objc, objv);
    }

    if (var != NULL) {
        // The holds are dropped before the records are offered for release, so that this command's
        // own references do not count as a use. A record that traces or the subcommand left
        // undefined can then go.
        var->refCount--;
        if (array != NULL) {
            array->refCount--;
        }
        if (ZolVarIsUndefined(var)) {
            ReleaseUnusedVar(var, array);
        } else if (array != NULL && ZolVarIsUndefined(array)) {
            ReleaseUnusedVar(array, NULL);
        }
    }
    return code;
}
