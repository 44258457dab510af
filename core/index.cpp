/*
 * index.cpp --
 *
 *	Matching a word against a table of keywords (subcommands, options,
 *	switches) with unique abbreviations, and the standard "wrong # args"
 *	message.  A matched word keeps its match as an "index" value, so a
 *	word used again with the same table does no string work.
 *
 *	A keyword table is an array of records whose first field points at a
 *	NUL-terminated keyword, ended by a record whose keyword is NULL;
 *	plain string tables are records of one pointer.
 */

#include "core/index.h"

#include <cstddef>
#include <cstring>

#include "core/memory.h"
#include "core/obj.h"

static void IndexFreeInternal(Zol_Obj *value);
static void IndexCopyInternal(Zol_Obj *source, Zol_Obj *copy);
static void IndexUpdateString(Zol_Obj *value);
static int SetIndexFromAny(Zol_Interp *interp, Zol_Obj *value);

const Zol_ObjType zolIndexType = {
    "index", IndexFreeInternal, IndexCopyInternal, IndexUpdateString,
    SetIndexFromAny,
};

/* The keyword of record `index` of a table. */
static inline const char *KeywordAt(const void *table, int stride, int index)
{
    const char *record = static_cast<const char *>(table) +
                         static_cast<ptrdiff_t>(index) * stride;
    return *reinterpret_cast<const char *const *>(record);
}

/* The interpreter's object result, ready to be appended to: a result
 * that others hold too is replaced by a copy first. */
static Zol_Obj *ResultForAppend(Zol_Interp *interp)
{
    Zol_Obj *result = Zol_GetObjResult(interp);
    if (Zol_IsShared(result)) {
        result = Zol_CopyObj(result);
        Zol_SetObjResult(interp, result);
    }
    return result;
}

/*
 * ------------------------------------------------------------------------
 * Type procedures.
 * ------------------------------------------------------------------------
 */

static void IndexFreeInternal(Zol_Obj *value)
{
    Zol_FreeMemory(value->internal.otherValuePtr);
}

static void IndexCopyInternal(Zol_Obj *source, Zol_Obj *copy)
{
    IndexInternal *record =
        static_cast<IndexInternal *>(Zol_AllocMemory(sizeof(IndexInternal)));
    *record = *ZolIndexInternalOf(source);
    copy->internal.otherValuePtr = record;
    copy->type = &zolIndexType;
}

/* The string is the full keyword matched, even when the word typed was
 * an abbreviation. */
static void IndexUpdateString(Zol_Obj *value)
{
    IndexInternal *record = ZolIndexInternalOf(value);
    const char *keyword = KeywordAt(record->table, record->stride, record->index);
    size_t length = std::strlen(keyword);
    int size = ZolCheckedAdd(static_cast<int>(length), 1);
    value->bytes = static_cast<char *>(Zol_AllocMemory(size));
    std::memcpy(value->bytes, keyword, length + 1);
    value->length = static_cast<int>(length);
}

/* A value becomes an "index" only by being looked up in a table. */
static int SetIndexFromAny(Zol_Interp *interp, Zol_Obj *)
{
    if (interp != NULL) {
        Zol_AppendToObj(ResultForAppend(interp),
                        "can't convert value to index except via "
                        "Zol_GetIndexFromObj API",
                        -1);
    }
    return ZOL_ERROR;
}

/*
 * ------------------------------------------------------------------------
 * Lookup.
 * ------------------------------------------------------------------------
 */

int Zol_GetIndexFromObj(Zol_Interp *interp, Zol_Obj *value,
                        const char *const *table, const char *what, int flags,
                        int *indexPtr)
{
    if (value->type == &zolIndexType) {
        IndexInternal *record = ZolIndexInternalOf(value);
        if (record->table == table &&
            record->stride == static_cast<int>(sizeof(char *))) {
            *indexPtr = record->index;
            return ZOL_OK;
        }
    }
    return Zol_GetIndexFromObjRecords(interp, value, table,
                                      static_cast<int>(sizeof(char *)), what,
                                      flags, indexPtr);
}

/* Appends the list of choices: "a", "a or b", "a, b, or c". */
static void AppendChoices(Zol_Obj *result, const void *table, int stride)
{
    const char *first = KeywordAt(table, stride, 0);
    if (first == NULL) {
        return;
    }
    Zol_AppendToObj(result, first, -1);
    for (int i = 1;; i++) {
        const char *keyword = KeywordAt(table, stride, i);
        if (keyword == NULL) {
            break;
        }
        const char *separator;
        if (KeywordAt(table, stride, i + 1) != NULL) {
            separator = ", ";
        } else if (i == 1) {
            separator = " or ";
        } else {
            separator = ", or ";
        }
        Zol_AppendStringsToObj(result, separator, keyword, NULL);
    }
}

int Zol_GetIndexFromObjRecords(Zol_Interp *interp, Zol_Obj *value,
                               const void *table, int stride, const char *what,
                               int flags, int *indexPtr)
{
    if (value->type == &zolIndexType) {
        IndexInternal *record = ZolIndexInternalOf(value);
        if (record->table == table && record->stride == stride) {
            *indexPtr = record->index;
            return ZOL_OK;
        }
    }

    int length;
    const char *word = Zol_GetStringFromObj(value, &length);
    int match = -1;
    int abbreviation = -1;
    int abbreviations = 0;
    /* An empty word matches nothing, not even as an abbreviation. */
    if (length > 0) {
        for (int i = 0;; i++) {
            const char *keyword = KeywordAt(table, stride, i);
            if (keyword == NULL) {
                break;
            }
            int n = 0;
            while (n < length && keyword[n] != '\0' && keyword[n] == word[n]) {
                n++;
            }
            if (n < length) {
                continue;
            }
            if (keyword[n] == '\0') {
                /* An exact match wins over every abbreviation. */
                match = i;
                break;
            }
            abbreviations++;
            abbreviation = i;
        }
    }
    if (match < 0 && !(flags & ZOL_EXACT) && abbreviations == 1) {
        match = abbreviation;
    }

    if (match >= 0) {
        IndexInternal *record;
        if (value->type == &zolIndexType) {
            record = ZolIndexInternalOf(value);
        } else {
            ZolFreeInternalRep(value);
            record = static_cast<IndexInternal *>(
                Zol_AllocMemory(sizeof(IndexInternal)));
            value->internal.otherValuePtr = record;
            value->type = &zolIndexType;
        }
        record->table = table;
        record->stride = stride;
        record->index = match;
        *indexPtr = match;
        return ZOL_OK;
    }

    if (interp != NULL) {
        Zol_Obj *result = ResultForAppend(interp);
        /* The value may be the result itself, which taking the result can
         * change: the word is read again, and copied before the message
         * is appended to it. */
        word = Zol_GetStringFromObj(value, &length);
        Zol_Obj *wordCopy = NULL;
        if (result == value) {
            wordCopy = Zol_NewStringObj(word, length);
            Zol_IncrRefCount(wordCopy);
            word = wordCopy->bytes;
        }
        Zol_AppendStringsToObj(result, abbreviations > 1 ? "ambiguous " : "bad ",
                               what, " \"", NULL);
        Zol_AppendToObj(result, word, length);
        Zol_AppendToObj(result, "\": must be ", -1);
        AppendChoices(result, table, stride);
        if (wordCopy != NULL) {
            Zol_DecrRefCount(wordCopy);
        }
    }
    return ZOL_ERROR;
}

/*
 * ------------------------------------------------------------------------
 * Usage messages.
 * ------------------------------------------------------------------------
 */

void Zol_WrongArgsError(Zol_Interp *interp, int count, Zol_Obj *const words[],
                        const char *message)
{
    if (interp == NULL) {
        return;
    }
    Zol_Obj *result = ResultForAppend(interp);
    Zol_AppendToObj(result, "wrong # args: should be \"", -1);
    for (int i = 0; i < count; i++) {
        Zol_Obj *word = words[i];
        if (word->type == &zolIndexType) {
            /* A subcommand typed as an abbreviation shows in full. */
            IndexInternal *record = ZolIndexInternalOf(word);
            Zol_AppendToObj(result,
                            KeywordAt(record->table, record->stride,
                                      record->index),
                            -1);
        } else {
            Zol_AppendObjToObj(result, word);
        }
        if (i < count - 1) {
            Zol_AppendToObj(result, " ", 1);
        }
    }
    if (message != NULL) {
        Zol_AppendStringsToObj(result, " ", message, NULL);
    }
    Zol_AppendToObj(result, "\"", 1);
}
