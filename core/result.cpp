/*
 * result.cpp --
 *
 *	The interpreter's result, in its two forms: the string result (a text
 *	with its free mode, a 201-byte inline buffer and a growable append
 *	buffer) and the object result.  At most one of them is non-empty at a
 *	time; a reader of one form converts from the other when its own is
 *	empty.  Also the rules that complete an error: `errorInfo` and
 *	`errorCode`.
 */

#include <cstring>

#include "core/dynstring.h"
#include "core/interp.h"
#include "core/list.h"
#include "core/obj.h"

// Holds and converts an interpreter's result, and passes error details to the hook below, which
// stays unused while it is NULL. The string pointer may lead to the inline buffer, the append
// buffer or an outside text, and the free mode beside it decides what is released when it changes.
// Setters fill one form and then empty the other, and readers move the content across on demand,
// so a read can change the record. Appends build up in the append buffer, which the interpreter
// owns apart from the free mode. Error reporting runs on three flags, which a full reset clears so
// that the next error starts afresh.
ZolErrorVarProc *zolErrorVarProc = NULL;

/*
 * ------------------------------------------------------------------------
 * The interpreter record's results.
 * ------------------------------------------------------------------------
 */

static Zol_Obj *NewHeldEmptyValue(void)
{
    // The caller receives the one reference taken here and must drop it, as ZolFreeInterp and
    // ZolResetObjResult do for the object result.
    Zol_Obj *value = Zol_NewObj();
    Zol_IncrRefCount(value);
    return value;
}

Zol_Interp *ZolAllocInterp(void)
{
    Zol_Interp *interp =
        static_cast<Zol_Interp *>(Zol_AllocMemory(sizeof(Zol_Interp)));
    // Zeroing leaves the append buffer NULL with capacity 0, so the first append allocates one. It
    // also makes the inline buffer an empty text before the result points at it.
    std::memset(static_cast<void *>(interp), 0, sizeof(Zol_Interp));
    interp->result = interp->inlineResult;
    interp->freeProc = ZOL_STATIC;
    interp->handle = ZolCreateWeakRef(interp);
    Zol_InitHashTable(&interp->mathFunctions, ZOL_STRING_KEYS);
    Zol_InitHashTable(&interp->packages, ZOL_STRING_KEYS);
    interp->nestingLimit = 1000;
    interp->emptyValue = NewHeldEmptyValue();
    interp->objectResult = NewHeldEmptyValue();
    return interp;
}

void ZolFreeInterp(Zol_Interp *interp)
{
    Zol_FreeResult(interp);
    // Zol_FreeResult leaves the pointer on the text it has just released, so it is moved back to
    // the inline buffer here.
    interp->result = interp->inlineResult;
    Zol_DecrRefCount(interp->objectResult);
    Zol_DecrRefCount(interp->emptyValue);
    // The append buffer is freed by itself: while it is the result its mode is ZOL_STATIC, so
    // freeing the result does not release it.
    Zol_FreeMemory(interp->appendBuffer);
    Zol_DeleteHashTable(&interp->mathFunctions);
    Zol_DeleteHashTable(&interp->packages);
    ZolClearWeakRef(interp->handle);
    Zol_FreeMemory(interp);
}

/* Frees a text through its free mode. */
static void FreeText(char *text, Zol_FreeProc *freeProc)
{
    // Neither mode gives the interpreter ownership of the text. The inline and append buffers are
    // also marked ZOL_STATIC and so pass through here untouched.
    if (freeProc == ZOL_STATIC || freeProc == ZOL_VOLATILE) {
        return;
    }
    if (ZolIsDynamicFree(freeProc)) {
        Zol_FreeMemory(text);
    } else {
        freeProc(text);
    }
}

/* Frees the string result and leaves it empty in the inline buffer. */
static void EmptyStringResult(Zol_Interp *interp)
{
    // The release must come first, because the next lines overwrite the pointer and mode it needs.
    // An append buffer survives this and can be reused by later appends.
    FreeText(interp->result, interp->freeProc);
    interp->freeProc = ZOL_STATIC;
    interp->result = interp->inlineResult;
    interp->inlineResult[0] = '\0';
}

void ZolResetObjResult(Zol_Interp *interp)
{
    Zol_Obj *value = interp->objectResult;
    // Other holders of a shared value must not see it change, so the interpreter gives up its
    // reference and starts a new value. An unshared one is emptied in place, which spares an
    // allocation.
    if (Zol_IsShared(value)) {
        Zol_DecrRefCount(value);
        interp->objectResult = NewHeldEmptyValue();
        return;
    }
    // The shared empty string is not heap memory of this value and must not be freed.
    if (value->bytes != zolEmptyString) {
        Zol_FreeMemory(value->bytes);
        value->bytes = zolEmptyString;
    }
    value->length = 0;
    ZolFreeInternalRep(value);
}

/*
 * ------------------------------------------------------------------------
 * Setting and reading.
 * ------------------------------------------------------------------------
 */

void Zol_SetResult(Zol_Interp *interp, char *text, Zol_FreeProc *freeProc)
{
    // The old pointer and mode are kept aside because the branches below overwrite both, while the
    // old text may still be the source of the copy.
    char *oldText = interp->result;
    Zol_FreeProc *oldFreeProc = interp->freeProc;
    if (text == NULL) {
        interp->inlineResult[0] = '\0';
        interp->result = interp->inlineResult;
        interp->freeProc = ZOL_STATIC;
    } else if (freeProc == ZOL_VOLATILE) {
        // A volatile text may vanish after the call, so it is copied: inline when it has at most
        // ZOL_RESULT_SIZE bytes before the NUL, otherwise into a heap block that the interpreter
        // then owns.
        size_t length = std::strlen(text);
        if (length <= ZOL_RESULT_SIZE) {
            if (text != interp->inlineResult) {
                // The source may begin inside the inline buffer, so the ranges can overlap and
                // memmove is required.
                std::memmove(interp->inlineResult, text, length + 1);
            }
            interp->result = interp->inlineResult;
            interp->freeProc = ZOL_STATIC;
        } else {
            int size = ZolCheckedAdd(static_cast<int>(length), 1);
            char *copy = static_cast<char *>(Zol_AllocMemory(size));
            std::memcpy(copy, text, length + 1);
            interp->result = copy;
            interp->freeProc = ZOL_DYNAMIC;
        }
    } else {
        // With any other mode the pointer is stored without copying, so the text must stay valid
        // until the result is replaced or released through its mode.
        interp->result = text;
        interp->freeProc = freeProc;
    }
    /* The old text goes after the copy, so a result may be set from its
     * own text. */
    if (oldText != interp->result) {
        FreeText(oldText, oldFreeProc);
    }
    // This has to be last: Zol_GetStringResult passes the object's own bytes as the text, and
    // clearing the object earlier would free them before they were copied.
    ZolResetObjResult(interp);
}

const char *Zol_GetStringResult(Zol_Interp *interp)
{
    // An empty string result means the content, if there is any, is in the object. After the
    // conversion the object is empty, and the returned pointer is good only until the result next
    // changes.
    if (interp->result[0] == '\0') {
        Zol_SetResult(interp, Zol_GetObjString(interp->objectResult),
                      ZOL_VOLATILE);
    }
    return interp->result;
}

void Zol_SetObjResult(Zol_Interp *interp, Zol_Obj *value)
{
    Zol_Obj *old = interp->objectResult;
    interp->objectResult = value;
    // The new reference is taken before the old one is dropped, because both may be the same
    // value; dropping first could take its count from 1 to 0 and free it.
    Zol_IncrRefCount(value);
    Zol_DecrRefCount(old);
    EmptyStringResult(interp);
}

Zol_Obj *Zol_GetObjResult(Zol_Interp *interp)
{
    if (interp->result[0] != '\0') {
        // After the reset the interpreter is the sole holder of an empty value, so its bytes can
        // be replaced without a leak and without disturbing anyone else.
        ZolResetObjResult(interp);
        Zol_Obj *value = interp->objectResult;
        size_t length = std::strlen(interp->result);
        int size = ZolCheckedAdd(static_cast<int>(length), 1);
        value->bytes = static_cast<char *>(Zol_AllocMemory(size));
        std::memcpy(value->bytes, interp->result, length + 1);
        value->length = static_cast<int>(length);
        EmptyStringResult(interp);
    }
    // The reference still belongs to the interpreter. A caller that wants the value beyond the
    // next change of result must take its own.
    return interp->objectResult;
}

void Zol_FreeResult(Zol_Interp *interp)
{
    // The result pointer is not changed here and may now point at freed memory, so the caller must
    // assign it straight afterwards, as PrepareAppendBuffer and ZolFreeInterp do.
    FreeText(interp->result, interp->freeProc);
    interp->freeProc = ZOL_STATIC;
    ZolResetObjResult(interp);
}

void Zol_ResetResult(Zol_Interp *interp)
{
    ZolResetObjResult(interp);
    EmptyStringResult(interp);
    // With these flags cleared, the next Zol_AddErrorInfo seeds errorInfo from the result again
    // and may store "NONE" as the error code.
    interp->flags &= ~(ZOL_ERR_IN_PROGRESS | ZOL_ERR_ALREADY_LOGGED |
                       ZOL_ERROR_CODE_SET);
}

/*
 * ------------------------------------------------------------------------
 * Appending.  Repeated appends reuse the append buffer while nobody else
 * has touched the result.
 * ------------------------------------------------------------------------
 */

/* Makes the append buffer the string result with room for `newBytes`
 * more bytes after the current text. */
static void PrepareAppendBuffer(Zol_Interp *interp, int newBytes)
{
    if (interp->result != interp->appendBuffer) {
        // The buffer holds no live text at this point, so a large one left from an earlier result
        // is given back instead of being kept for a small append.
        if (interp->appendCapacity > 500) {
            Zol_FreeMemory(interp->appendBuffer);
            interp->appendBuffer = NULL;
            interp->appendCapacity = 0;
        }
        // From here on appendLength measures the current result, wherever it lies, and not the old
        // content of the append buffer.
        interp->appendLength = static_cast<int>(std::strlen(interp->result));
    } else if (interp->appendBuffer[interp->appendLength] != '\0') {
        // A byte other than NUL at the recorded end shows that the text was changed directly, so
        // its length is measured again.
        interp->appendLength =
            static_cast<int>(std::strlen(interp->appendBuffer));
    }
    int total = ZolCheckedAdd(newBytes, interp->appendLength);
    // Equality also forces growth, because the NUL needs a byte: a capacity of 200 holds 199 bytes
    // of text. A 3-byte result plus 5 new bytes gives a total of 8 and a 200-byte block; a total
    // of 150 gives 300.
    if (total >= interp->appendCapacity) {
        int size = total < 100 ? 200 : ZolCheckedMul(total, 2);
        char *buffer = static_cast<char *>(Zol_AllocMemory(size));
        std::memcpy(buffer, interp->result, interp->appendLength);
        buffer[interp->appendLength] = '\0';
        if (interp->result == interp->appendBuffer) {
            // The result must follow the move before the old block is freed. It then equals the
            // new append buffer, so the test further down does not release it as an outside text.
            interp->result = buffer;
        }
        Zol_FreeMemory(interp->appendBuffer);
        interp->appendBuffer = buffer;
        interp->appendCapacity = size;
    } else if (interp->result != interp->appendBuffer) {
        std::memcpy(interp->appendBuffer, interp->result, interp->appendLength);
        interp->appendBuffer[interp->appendLength] = '\0';
    }
    if (interp->result != interp->appendBuffer) {
        // The old text has been copied into the append buffer by now, so it can be released
        // through its own mode.
        Zol_FreeResult(interp);
    } else {
        ZolResetObjResult(interp);
    }
    interp->result = interp->appendBuffer;
    interp->freeProc = ZOL_STATIC;
}

static inline bool AppendFits(Zol_Interp *interp, int bytes)
{
    // The sum is taken in 64 bits so that it cannot overflow, and the strict comparison keeps a
    // byte for the NUL. A recorded end that is not NUL counts as not fitting, which sends the
    // caller to PrepareAppendBuffer to measure again.
    return interp->result == interp->appendBuffer &&
           interp->appendBuffer[interp->appendLength] == '\0' &&
           static_cast<long long>(interp->appendLength) + bytes <
               interp->appendCapacity;
}

/* Appending extends an object result too: its text moves into the
 * string result first. */
static void StartAppend(Zol_Interp *interp)
{
    if (interp->result[0] == '\0') {
        Zol_SetResult(interp, Zol_GetObjString(interp->objectResult),
                      ZOL_VOLATILE);
    }
}

void Zol_AppendResultArgList(Zol_Interp *interp, va_list args)
{
    // The arguments are gathered and measured first and copied afterwards, so the buffer grows at
    // most once per call. The list must end with a NULL pointer.
    StartAppend(interp);
    enum { STATIC_TEXTS = 16 };
    const char *staticTexts[STATIC_TEXTS];
    const char **texts = staticTexts;
    int capacity = STATIC_TEXTS;
    int count = 0;
    int total = 0;
    for (;;) {
        const char *text = va_arg(args, const char *);
        if (text == NULL) {
            break;
        }
        // The 17th text moves the pointers from the stack array to a heap block of 32. Later
        // growth adds 16 at a time and can reallocate, which the stack array does not allow.
        if (count == capacity) {
            int newCapacity = ZolCheckedAdd(capacity, STATIC_TEXTS);
            int size = ZolCheckedMul(newCapacity,
                                     static_cast<int>(sizeof(const char *)));
            const char **grown;
            if (texts == staticTexts) {
                grown = static_cast<const char **>(Zol_AllocMemory(size));
                std::memcpy(grown, staticTexts, sizeof(staticTexts));
            } else {
                grown = static_cast<const char **>(
                    Zol_ReallocMemory(texts, size));
            }
            texts = grown;
            capacity = newCapacity;
        }
        texts[count++] = text;
        total = ZolCheckedAdd(total, static_cast<int>(std::strlen(text)));
    }
    if (!AppendFits(interp, total)) {
        PrepareAppendBuffer(interp, total);
    }
    for (int i = 0; i < count; i++) {
        size_t length = std::strlen(texts[i]);
        // Each copy brings its NUL along and the next text overwrites it, so the buffer ends
        // properly after the last one.
        std::memcpy(interp->appendBuffer + interp->appendLength, texts[i],
                    length + 1);
        interp->appendLength += static_cast<int>(length);
    }
    if (texts != staticTexts) {
        Zol_FreeMemory(texts);
    }
}

void Zol_AppendResult(Zol_Interp *interp, ...)
{
    va_list args;
    va_start(args, interp);
    Zol_AppendResultArgList(interp, args);
    va_end(args);
}

void Zol_AppendElement(Zol_Interp *interp, const char *text)
{
    StartAppend(interp);
    int flags;
    // The extra byte is for the separating space that may go before the element.
    int size = ZolCheckedAdd(Zol_AnalyzeElement(text, &flags), 1);
    if (!AppendFits(interp, size)) {
        PrepareAppendBuffer(interp, size);
    }
    char *dst = interp->appendBuffer + interp->appendLength;
    if (ZolElementNeedsSpace(interp->appendBuffer, dst)) {
        *dst++ = ' ';
        // The space is counted here because the length added below covers the quoted element
        // alone.
        interp->appendLength++;
    }
    interp->appendLength += Zol_QuoteElement(text, dst, flags);
}

/*
 * ------------------------------------------------------------------------
 * Saving and restoring.
 * ------------------------------------------------------------------------
 */

void Zol_SaveResult(Zol_Interp *interp, Zol_SavedResult *saved)
{
    // The reference moves into the saved record, so each saved record has to be passed on to
    // either Zol_RestoreResult or Zol_DiscardResult, and just once.
    saved->objectResult = interp->objectResult;
    interp->objectResult = NewHeldEmptyValue();
    saved->freeProc = interp->freeProc;
    // A NULL here tells the later calls that the saved text is not an append buffer, since they
    // choose their case by comparing pointers.
    saved->appendBuffer = NULL;
    saved->appendCapacity = 0;
    saved->appendLength = 0;
    if (interp->result == interp->inlineResult) {
        std::memcpy(saved->inlineResult, interp->inlineResult,
                    sizeof(saved->inlineResult));
        // This points into the saved record itself, so the record must stay at the same address
        // until it is restored or discarded.
        saved->result = saved->inlineResult;
    } else if (interp->result == interp->appendBuffer) {
        saved->appendBuffer = interp->appendBuffer;
        saved->appendCapacity = interp->appendCapacity;
        saved->appendLength = interp->appendLength;
        saved->result = saved->appendBuffer;
        // The buffer now belongs to the saved record. Without this, the next append would write
        // over the saved text.
        interp->appendBuffer = NULL;
        interp->appendCapacity = 0;
        interp->appendLength = 0;
    } else {
        saved->result = interp->result;
    }
    interp->result = interp->inlineResult;
    interp->inlineResult[0] = '\0';
    interp->freeProc = ZOL_STATIC;
}

void Zol_RestoreResult(Zol_Interp *interp, Zol_SavedResult *saved)
{
    // The reset releases the present result and also clears the error flags, which the saved
    // record does not carry.
    Zol_ResetResult(interp);
    interp->freeProc = saved->freeProc;
    if (saved->result == saved->inlineResult) {
        std::memcpy(interp->inlineResult, saved->inlineResult,
                    sizeof(interp->inlineResult));
        interp->result = interp->inlineResult;
    } else if (saved->result == saved->appendBuffer) {
        // The interpreter may have made a new append buffer since the save; it is freed before the
        // saved one takes its place.
        Zol_FreeMemory(interp->appendBuffer);
        interp->appendBuffer = saved->appendBuffer;
        interp->appendCapacity = saved->appendCapacity;
        interp->appendLength = saved->appendLength;
        interp->result = interp->appendBuffer;
    } else {
        interp->result = saved->result;
    }
    // This drops the empty value left by the reset above, so that the saved reference can be moved
    // in without a count change.
    Zol_DecrRefCount(interp->objectResult);
    interp->objectResult = saved->objectResult;
}

void Zol_DiscardResult(Zol_SavedResult *saved)
{
    Zol_DecrRefCount(saved->objectResult);
    if (saved->result == saved->appendBuffer) {
        // An append buffer is saved with mode ZOL_STATIC, so FreeText would skip it and it must be
        // freed directly.
        Zol_FreeMemory(saved->appendBuffer);
    } else if (saved->result != saved->inlineResult) {
        FreeText(saved->result, saved->freeProc);
    }
}

/*
 * ------------------------------------------------------------------------
 * Moving text between dynamic strings and the result.
 * ------------------------------------------------------------------------
 */

void Zol_DynStringToResult(Zol_Interp *interp, Zol_DynString *ds)
{
    Zol_ResetResult(interp);
    if (ds->text != ds->inline_) {
        // Heap text changes owner without a copy. For that reason the dynamic string is
        // initialised again at the end and not freed.
        interp->result = ds->text;
        interp->freeProc = ZOL_DYNAMIC;
    } else {
        std::memcpy(interp->inlineResult, ds->text, ds->length + 1);
        interp->result = interp->inlineResult;
    }
    Zol_DynStringInit(ds);
}

void Zol_DynStringFromResult(Zol_Interp *interp, Zol_DynString *ds)
{
    Zol_DynStringFree(ds);
    if (interp->result[0] == '\0') {
        (void)Zol_GetStringResult(interp);
    }
    int length = static_cast<int>(std::strlen(interp->result));
    if (interp->freeProc != ZOL_STATIC) {
        if (ZolIsDynamicFree(interp->freeProc)) {
            // A text from the standard allocator can be taken over as it is. One with its own free
            // procedure is copied instead, because the dynamic string has no place to keep that
            // procedure.
            ds->text = interp->result;
        } else {
            ds->text = static_cast<char *>(
                Zol_AllocMemory(ZolCheckedAdd(length, 1)));
            std::memcpy(ds->text, interp->result, length + 1);
            interp->freeProc(interp->result);
        }
        ds->capacity = length + 1;
        // The text has been taken over or released, so the mode is cleared to keep it from being
        // freed a second time.
        interp->freeProc = ZOL_STATIC;
    } else if (length >= ZOL_DSTRING_STATIC_SIZE) {
        // A static result stays with its owner and is copied. A length equal to the static size
        // already needs the heap because of the NUL.
        ds->text = static_cast<char *>(Zol_AllocMemory(ZolCheckedAdd(length, 1)));
        std::memcpy(ds->text, interp->result, length + 1);
        ds->capacity = length + 1;
    } else {
        // Only the bytes are written here, so this branch depends on the initial free having left
        // the string's text pointer at its inline buffer.
        std::memcpy(ds->inline_, interp->result, length + 1);
    }
    ds->length = length;
    interp->result = interp->inlineResult;
    interp->inlineResult[0] = '\0';
}

/*
 * ------------------------------------------------------------------------
 * Error information.
 * ------------------------------------------------------------------------
 */

static Zol_Obj *NewTextValue(const char *text, int length)
{
    // A negative length means the text runs up to its NUL. An empty text leaves the new value as
    // it was created.
    if (length < 0) {
        length = static_cast<int>(std::strlen(text));
    }
    Zol_Obj *value = Zol_NewObj();
    if (length > 0) {
        value->bytes =
            static_cast<char *>(Zol_AllocMemory(ZolCheckedAdd(length, 1)));
        std::memcpy(value->bytes, text, length);
        value->bytes[length] = '\0';
        value->length = length;
    }
    return value;
}

static void StoreErrorVar(Zol_Interp *interp, const char *name, Zol_Obj *value,
                          int append)
{
    // The temporary reference lets a fresh value be freed afterwards if the hook did not keep it.
    // It also makes the interpreter's own object result count as shared, so a reset during the
    // hook replaces that value and does not clear it.
    Zol_IncrRefCount(value);
    if (zolErrorVarProc != NULL) {
        zolErrorVarProc(interp, name, value, append);
    }
    Zol_DecrRefCount(value);
}

void Zol_AddErrorInfoBytes(Zol_Interp *interp, const char *text, int length)
{
    // Only the first call after a reset seeds errorInfo with the message; later calls add to it.
    // With the result "bad x" and the text " in f", the hook receives "bad x" to store and then "
    // in f" to append.
    if (!(interp->flags & ZOL_ERR_IN_PROGRESS)) {
        interp->flags |= ZOL_ERR_IN_PROGRESS;
        Zol_Obj *message = interp->result[0] != '\0'
            ? NewTextValue(interp->result, -1)
            : interp->objectResult;
        StoreErrorVar(interp, "errorInfo", message, 0);
        // An error code set earlier for this error is kept; "NONE" is stored just when there was
        // none.
        if (!(interp->flags & ZOL_ERROR_CODE_SET)) {
            StoreErrorVar(interp, "errorCode", NewTextValue("NONE", 4), 0);
        }
    }
    if (length != 0) {
        StoreErrorVar(interp, "errorInfo", NewTextValue(text, length), 1);
    }
}

void Zol_AddErrorInfo(Zol_Interp *interp, const char *text)
{
    Zol_AddErrorInfoBytes(interp, text, -1);
}

void Zol_SetErrorCodeArgList(Zol_Interp *interp, va_list args)
{
    Zol_DynString ds;
    Zol_DynStringInit(&ds);
    int count = 0;
    for (;;) {
        const char *text = va_arg(args, const char *);
        if (text == NULL) {
            break;
        }
        Zol_DynStringAppendElement(&ds, text);
        count++;
    }
    // With no elements nothing is stored, but the flag below is set all the same, so "NONE" will
    // not be seeded either.
    if (count > 0) {
        StoreErrorVar(interp, "errorCode", NewTextValue(ds.text, ds.length), 0);
    }
    Zol_DynStringFree(&ds);
    interp->flags |= ZOL_ERROR_CODE_SET;
}

void Zol_SetErrorCode(Zol_Interp *interp, ...)
{
    va_list args;
    va_start(args, interp);
    Zol_SetErrorCodeArgList(interp, args);
    va_end(args);
}

void Zol_SetObjErrorCode(Zol_Interp *interp, Zol_Obj *value)
{
    StoreErrorVar(interp, "errorCode", value, 0);
    interp->flags |= ZOL_ERROR_CODE_SET;
}

/*
 * ------------------------------------------------------------------------
 * Moving a result between interpreters.
 * ------------------------------------------------------------------------
 */

void ZolTransferResult(Zol_Interp *source, int code, Zol_Interp *target)
{
    if (source == target) {
        return;
    }
    if (code == ZOL_ERROR) {
        /* The source's error information is completed, then copied: the
         * target's error starts from it and takes no "NONE" seeding. */
        if (!(source->flags & ZOL_ERR_ALREADY_LOGGED)) {
            // The empty text adds nothing; the call is made for its seeding, which stores the
            // message and code if no one has done so yet.
            Zol_AddErrorInfo(source, "");
        }
        source->flags &= ~ZOL_ERR_ALREADY_LOGGED;
        // The reset must precede the flags set below, because it would clear them.
        Zol_ResetResult(target);
        Zol_Obj *info =
            Zol_GetVarValue(source, "errorInfo", NULL, ZOL_GLOBAL_ONLY);
        if (info != NULL) {
            StoreErrorVar(target, "errorInfo", info, 0);
        }
        Zol_Obj *errorCode =
            Zol_GetVarValue(source, "errorCode", NULL, ZOL_GLOBAL_ONLY);
        if (errorCode != NULL) {
            StoreErrorVar(target, "errorCode", errorCode, 0);
        }
        target->flags |= ZOL_ERR_IN_PROGRESS | ZOL_ERROR_CODE_SET;
    }
    target->returnCode = source->returnCode;
    // The target takes its reference before the source is reset. The value is then shared, so the
    // reset gives the source a new empty value and leaves the target's content intact.
    Zol_SetObjResult(target, Zol_GetObjResult(source));
    Zol_ResetResult(source);
}
