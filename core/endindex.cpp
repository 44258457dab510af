/*
 * endindex.cpp --
 *
 *	Indexes into lists and strings: integers, or offsets from the end
 *	written "end" or "end-N".  The "end-offset" value type caches the
 *	offset of such a word: 0 for "end", -N for "end-N".
 */

#include "core/endindex.h"

#include <cstring>

#include "core/number.h"
#include "core/obj.h"

static void EndOffsetUpdateString(Zol_Obj *value);
static int SetEndOffsetFromAny(Zol_Interp *interp, Zol_Obj *value);

const Zol_ObjType zolEndOffsetType = {
    "end-offset", NULL, NULL, EndOffsetUpdateString, SetEndOffsetFromAny,
};

static void AppendBadIndex(Zol_Interp *interp, const char *string,
                           const char *must)
{
    Zol_AppendResult(interp, "bad index \"", string, must,
                     static_cast<char *>(NULL));
}

static int SetEndOffsetFromAny(Zol_Interp *interp, Zol_Obj *value)
{
    if (value->type == &zolEndOffsetType) {
        return ZOL_OK;
    }
    int length;
    const char *string = Zol_GetStringFromObj(value, &length);
    /* "e", "en" and "end" all mean the end itself. */
    if (string[0] != 'e' ||
        std::strncmp(string, "end", length < 3 ? length : 3) != 0) {
        if (interp != NULL) {
            AppendBadIndex(interp, string, "\": must be end?-integer?");
        }
        return ZOL_ERROR;
    }
    int offset = 0;
    if (length > 3) {
        if (string[3] != '-') {
            if (interp != NULL) {
                AppendBadIndex(interp, string,
                               "\": must be integer or end?-integer?");
            }
            return ZOL_ERROR;
        }
        /* The minus sign is read with the number, which makes the offset
         * negative. */
        if (Zol_GetIntFromString(interp, string + 3, &offset) != ZOL_OK) {
            return ZOL_ERROR;
        }
    }
    ZolFreeInternalRep(value);
    value->internal.longValue = offset;
    value->type = &zolEndOffsetType;
    return ZOL_OK;
}

static void EndOffsetUpdateString(Zol_Obj *value)
{
    int32_t offset = value->internal.longValue;
    char buffer[4 + ZOL_INTEGER_SPACE] = "end";
    int length = 3;
    if (offset != 0) {
        buffer[length++] = '-';
        /* Negated with 32-bit wrap, as the offset was read. */
        int32_t count = static_cast<int32_t>(0u - static_cast<uint32_t>(offset));
        length += ZolIntToDecimal(buffer + length, count);
    }
    value->bytes = static_cast<char *>(Zol_AllocMemory(length + 1));
    std::memcpy(value->bytes, buffer, length + 1);
    value->length = length;
}

int ZolGetEndRelativeIndex(Zol_Interp *interp, Zol_Obj *value, int end,
                           int *indexPtr)
{
    if (value->type == &zolIntType) {
        *indexPtr = value->internal.longValue;
        return ZOL_OK;
    }
    if (SetEndOffsetFromAny(NULL, value) == ZOL_OK) {
        /* Index arithmetic is 32-bit and wraps. */
        *indexPtr = static_cast<int32_t>(static_cast<uint32_t>(end) +
                                         static_cast<uint32_t>(
                                             value->internal.longValue));
        return ZOL_OK;
    }
    if (Zol_GetIntFromObj(NULL, value, indexPtr) == ZOL_OK) {
        return ZOL_OK;
    }
    if (interp != NULL) {
        const char *string = Zol_GetObjString(value);
        AppendBadIndex(interp, string, "\": must be integer or end?-integer?");
        ZolNoteBadOctal(interp, std::strncmp(string, "end", 3) == 0
                                    ? string + 3
                                    : string);
    }
    return ZOL_ERROR;
}
