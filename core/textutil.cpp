/*
 * textutil.cpp --
 *
 *	Small text services shared by many commands: joining words with
 *	their surrounding white space trimmed (concat, eval, uplevel and
 *	namespace eval), the one-byte backslash decoder kept for extensions,
 *	and the getter of the running executable's path.
 */

#include <cstring>

#include "core/encoding.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/utf.h"

/* ASCII white space only, whatever the locale. */
static inline bool IsSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

/*
 * The part of a word that concatenation keeps: leading and trailing white
 * space go, except that a trailing white-space character right after a
 * backslash stays (it is escaped).
 */
static const char *TrimWord(const char *text, int length, int *sizePtr)
{
    const char *start = text;
    const char *end = text + length;
    while (start < end && IsSpace(*start)) {
        start++;
    }
    while (end > start && IsSpace(end[-1]) &&
           !(end - 1 > start && end[-2] == '\\')) {
        end--;
    }
    *sizePtr = static_cast<int>(end - start);
    return start;
}

/*
 * Joins `count` words, each trimmed, blank ones left out, by single
 * spaces.  `fetch(i, &length)` gives word i.  Returns a new block and the
 * length of its text.
 */
template <typename Fetch>
static char *JoinTrimmed(int count, Fetch fetch, int *lengthPtr)
{
    int room = 1;
    for (int i = 0; i < count; i++) {
        int length;
        fetch(i, &length);
        room = ZolCheckedAdd(room, ZolCheckedAdd(length, 1));
    }
    char *result = static_cast<char *>(Zol_AllocMemory(room));
    char *out = result;
    for (int i = 0; i < count; i++) {
        int length;
        const char *text = fetch(i, &length);
        int size;
        const char *start = TrimWord(text, length, &size);
        if (size == 0) {
            continue;
        }
        if (out != result) {
            *out++ = ' ';
        }
        std::memcpy(out, start, size);
        out += size;
    }
    *out = '\0';
    *lengthPtr = static_cast<int>(out - result);
    return result;
}

char *Zol_ConcatStrings(int count, const char *const strings[])
{
    int length;
    return JoinTrimmed(
        count,
        [strings](int i, int *lengthPtr) {
            *lengthPtr = static_cast<int>(std::strlen(strings[i]));
            return strings[i];
        },
        &length);
}

Zol_Obj *Zol_ConcatValues(int count, Zol_Obj *const values[])
{
    /* Lists that have no string are joined as lists, so that their
     * elements are never quoted and parsed again. */
    bool pureLists = true;
    for (int i = 0; i < count && pureLists; i++) {
        pureLists = values[i]->type == &zolListType && values[i]->bytes == NULL;
    }
    Zol_Obj *result = Zol_NewObj();
    if (pureLists) {
        int total = 0;
        for (int i = 0; i < count; i++) {
            int elementCount;
            Zol_Obj **elements;
            Zol_ListObjGetElements(NULL, values[i], &elementCount, &elements);
            Zol_ListObjReplace(NULL, result, total, 0, elementCount, elements);
            total += elementCount;
        }
        return result;
    }
    int length;
    result->bytes = JoinTrimmed(
        count,
        [values](int i, int *lengthPtr) {
            return static_cast<const char *>(
                Zol_GetStringFromObj(values[i], lengthPtr));
        },
        &length);
    result->length = length;
    return result;
}

char Zol_DecodeBackslash(const char *text, int *readPtr)
{
    char buffer[ZOL_UTF_MAX];
    int written = Zol_DecodeBackslashUtf(text, readPtr, buffer);
    Zol_UniChar ch;
    ZolDecodeUtf8CharBounded(buffer, written, &ch);
    return static_cast<char>(ch & 0xFF);
}

/* The path recorded at start-up by Zol_RecordExecutableName, or NULL. */
const char *Zol_GetExecutableName(void)
{
    return ZolGetKeptExecutableName();
}
