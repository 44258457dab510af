/*
 * filename.cpp --
 *
 *	File names: their type (absolute, relative, volume-relative), their
 *	split into components and the join of components, the directory part
 *	and the extension.  The volumes of mounted file systems are asked
 *	first; otherwise the unix rules apply: "/" is the only separator, a
 *	name beginning with "/" is absolute and one beginning with "~" names
 *	a home directory.
 */

#include "io/fs.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/obj.h"

/* The unix path type of a text, with the length of its prefix. */
static int StylePathType(const char *text, int length, int *prefixLengthPtr)
{
    // A leading "~" claims everything up to the first slash as the prefix, without the slash
    // itself: "~bob/x" gives 4, and "~bob" alone gives its whole length.
    if (length > 0 && text[0] == '~') {
        const char *slash =
            static_cast<const char *>(std::memchr(text, '/', length));
        *prefixLengthPtr =
            (slash == NULL) ? length : static_cast<int>(slash - text);
        return ZOL_PATH_ABSOLUTE;
    }
    // Just one slash counts, so "//a" also has a prefix of 1; the split and the join drop the
    // extra slashes later. An empty text falls through as relative.
    if (length > 0 && text[0] == '/') {
        *prefixLengthPtr = 1;
        return ZOL_PATH_ABSOLUTE;
    }
    *prefixLengthPtr = 0;
    return ZOL_PATH_RELATIVE;
}

/* ClassifyPath on a text. */
static int ClassifyText(const char *text, int length,
                        const Zol_Filesystem **fsPtr, int *prefixLengthPtr,
                        Zol_Obj **volumePtr)
{
    *fsPtr = NULL;
    *prefixLengthPtr = 0;
    *volumePtr = NULL;
    // The first volume that matches ends the search, so a newer file system can claim names that
    // an older one, or the unix rules after the loop, would otherwise take.
    for (MountedFilesystem *entry = ZolMountListHead(); entry != NULL;
         entry = entry->next) {
        const Zol_Filesystem *fs = entry->fs;
        if (fs == &zolNativeFilesystem || fs->volumeList == NULL) {
            continue;
        }
        Zol_Obj *volumes = fs->volumeList();
        if (volumes == NULL) {
            continue;
        }
        int count;
        Zol_Obj **elements;
        int found = 0;
        if (Zol_ListObjGetElements(NULL, volumes, &count, &elements) ==
            ZOL_OK) {
            // Run from the end, so when two volumes of one list match, the later one wins. The
            // match is a plain prefix test on bytes: a volume "vol:/" claims "vol:/a" with a
            // prefix of 5.
            for (int i = count - 1; i >= 0; i--) {
                int volumeLength;
                const char *volume =
                    Zol_GetStringFromObj(elements[i], &volumeLength);
                if (volumeLength <= length &&
                    std::memcmp(volume, text,
                                static_cast<size_t>(volumeLength)) == 0) {
                    *fsPtr = fs;
                    *prefixLengthPtr = volumeLength;
                    *volumePtr = elements[i];
                    // The element belongs to the list released below, so it needs its own
                    // reference to outlive it. That reference passes to the caller, who must
                    // release `*volumePtr` whenever it is not NULL.
                    Zol_IncrRefCount(elements[i]);
                    found = 1;
                    break;
                }
            }
        }
        Zol_DecrRefCount(volumes); /* the answer's reference */
        if (found) {
            return ZOL_PATH_ABSOLUTE;
        }
    }
    int type = StylePathType(text, length, prefixLengthPtr);
    if (type == ZOL_PATH_ABSOLUTE) {
        *fsPtr = &zolNativeFilesystem;
    }
    return type;
}

int ClassifyPath(Zol_Obj *path, const Zol_Filesystem **fsPtr,
                 int *prefixLengthPtr, Zol_Obj **volumePtr)
{
    int length;
    const char *text = Zol_GetStringFromObj(path, &length);
    return ClassifyText(text, length, fsPtr, prefixLengthPtr, volumePtr);
}

// Either out pointer may be NULL. A path that ZolPathRecordsCwd accepts is relative whatever its
// text, with the file system left NULL and the prefix 0; the others go through ClassifyPath.
int PathTypeWithFilesystem(Zol_Obj *path, const Zol_Filesystem **fsPtr,
                           int *prefixLengthPtr)
{
    const Zol_Filesystem *fs = NULL;
    int prefixLength = 0;
    int type;
    if (Zol_EnsurePathRep(NULL, path) == ZOL_OK && ZolPathRecordsCwd(path)) {
        type = ZOL_PATH_RELATIVE;
    } else {
        Zol_Obj *volume;
        type = ClassifyPath(path, &fs, &prefixLength, &volume);
        // No volume is reported from here, so the reference ClassifyPath handed over ends here.
        if (volume != NULL) {
            Zol_DecrRefCount(volume);
        }
    }
    if (fsPtr != NULL) {
        *fsPtr = fs;
    }
    if (prefixLengthPtr != NULL) {
        *prefixLengthPtr = prefixLength;
    }
    return type;
}

int Zol_PathType(Zol_Obj *path)
{
    return PathTypeWithFilesystem(path, NULL, NULL);
}

int Zol_PathTypeNamed(const char *text)
{
    Zol_Obj *path = Zol_NewStringObj(text, -1);
    Zol_IncrRefCount(path);
    int type = Zol_PathType(path);
    Zol_DecrRefCount(path);
    return type;
}

/* Appends `part` to the list, with "./" in front when it begins with "~"
 * and `guard` is set. */
static void AppendComponent(Zol_Obj *list, const char *part, int length,
                            int guard)
{
    Zol_Obj *element;
    // Without the "./", a component "~x" would read as a home directory when joined again, and
    // what came before it would be thrown away. AppendWithSeparator takes the "./" off.
    if (guard && part[0] == '~') {
        element = Zol_NewStringObj("./", 2);
        Zol_AppendToObj(element, part, length);
    } else {
        element = Zol_NewStringObj(part, length);
    }
    (void)Zol_ListObjAppendElement(NULL, list, element);
}

/* Cuts `text` from `start` at every `separator`, skipping empty parts. */
static void SplitAtSeparator(Zol_Obj *list, const char *text, int start,
                             int length, char separator)
{
    int i = start;
    while (i < length) {
        int end = i;
        while (end < length && text[end] != separator) {
            end++;
        }
        // A part at offset 0 goes without the guard, since a "~" there does name a home directory:
        // "~bob/~x" gives "~bob" and "./~x". Empty parts come from doubled or trailing slashes.
        if (end > i) {
            AppendComponent(list, text + i, end - i, i != 0);
        }
        i = end + 1;
    }
}

// "/a//b/" gives "/", "a", "b", and an empty text an empty list. The root is an element of its
// own, so that joining the list makes an absolute name again. Taking a reference on the list is up
// to the caller.
Zol_Obj *ZolSplitPathText(const char *text, int length, int *countPtr)
{
    Zol_Obj *list = Zol_NewListObj(0, NULL);
    int start = 0;
    if (length > 0 && text[0] == '/') {
        (void)Zol_ListObjAppendElement(NULL, list, Zol_NewStringObj("/", 1));
        start = 1;
    }
    SplitAtSeparator(list, text, start, length, '/');
    if (countPtr != NULL) {
        (void)Zol_ListObjLength(NULL, list, countPtr);
    }
    return list;
}

/* The separator of a file system for a path: the first character of its
 * separatorOf answer, else "/". */
static char SeparatorOf(const Zol_Filesystem *fs, Zol_Obj *path)
{
    char separator = '/';
    if (fs->separatorOf != NULL) {
        Zol_Obj *answer = fs->separatorOf(path);
        if (answer != NULL) {
            Zol_IncrRefCount(answer);
            const char *text = Zol_GetObjString(answer);
            if (text[0] != '\0') {
                separator = text[0];
            }
            Zol_DecrRefCount(answer);
        }
    }
    return separator;
}

// An absolute name in a mounted volume is cut at its own file system's separator, with the volume
// as first element: "vol:/a/b" gives "vol:/", "a", "b". Relative and native names get the unix
// split.
Zol_Obj *Zol_PathSplit(Zol_Obj *path, int *countPtr)
{
    const Zol_Filesystem *fs;
    int prefixLength;
    int type = PathTypeWithFilesystem(path, &fs, &prefixLength);
    int length;
    const char *text = Zol_GetStringFromObj(path, &length);
    if (type != ZOL_PATH_ABSOLUTE || fs == &zolNativeFilesystem ||
        fs == NULL) {
        return ZolSplitPathText(text, length, countPtr);
    }
    char separator = SeparatorOf(fs, path);
    /* The separator call may have changed the value's text storage. */
    text = Zol_GetStringFromObj(path, &length);
    Zol_Obj *list = Zol_NewListObj(0, NULL);
    (void)Zol_ListObjAppendElement(NULL, list,
                                   Zol_NewStringObj(text, prefixLength));
    int i = prefixLength;
    while (i < length) {
        int end = i;
        while (end < length && text[end] != separator) {
            end++;
        }
        if (end > i) {
            AppendComponent(list, text + i, end - i, 1);
        }
        i = end + 1;
    }
    if (countPtr != NULL) {
        (void)Zol_ListObjLength(NULL, list, countPtr);
    }
    return list;
}

// Puts the pointer array and the strings it points to in one block, so that freeing `*argvPtr`
// frees them all. For "a/b" that is three pointers, the last one NULL, then 4 bytes for "a" and
// "b" with their terminators.
void Zol_SplitPathToArgv(const char *text, int *argcPtr, const char ***argvPtr)
{
    Zol_Obj *path = Zol_NewStringObj(text, -1);
    Zol_IncrRefCount(path);
    int count;
    Zol_Obj *list = Zol_PathSplit(path, &count);
    Zol_IncrRefCount(list);
    Zol_Obj **elements;
    (void)Zol_ListObjGetElements(NULL, list, &count, &elements);
    // Summed with the checked helpers, as a size that wrapped round would give a block too small
    // for the copies below.
    int size = ZolCheckedMul(count + 1, static_cast<int>(sizeof(char *)));
    for (int i = 0; i < count; i++) {
        int length;
        (void)Zol_GetStringFromObj(elements[i], &length);
        size = ZolCheckedAdd(size, ZolCheckedAdd(length, 1));
    }
    char *block = static_cast<char *>(Zol_AllocMemory(size));
    const char **argv = reinterpret_cast<const char **>(block);
    char *p = block + (count + 1) * static_cast<int>(sizeof(char *));
    for (int i = 0; i < count; i++) {
        int length;
        const char *part = Zol_GetStringFromObj(elements[i], &length);
        std::memcpy(p, part, static_cast<size_t>(length) + 1);
        argv[i] = p;
        p += length + 1;
    }
    argv[count] = NULL;
    Zol_DecrRefCount(list);
    Zol_DecrRefCount(path);
    *argcPtr = count;
    *argvPtr = argv;
}

/* Copies `part` onto `result` dropping runs of `separator` to one, and
 * separators before the first other character and at the end; puts a
 * separator first when the result does not end with one. */
static void AppendWithSeparator(std::string &result, const char *part,
                                int length, char separator)
{
    // Undoes AppendComponent's guard: "a" and "./~x" make "a/~x". On an empty result the "./"
    // stays, since the name would otherwise begin with "~" and turn into a home directory.
    if (!result.empty() && length >= 3 && part[0] == '.' && part[1] == '/' &&
        part[2] == '~') {
        part += 2;
        length -= 2;
    }
    if (length == 0) {
        return;
    }
    int i = 0;
    while (i < length && part[i] == separator) {
        i++;
    }
    if (i == length) {
        return;
    }
    if (!result.empty() && result.back() != separator) {
        result.push_back(separator);
    }
    // A separator is held back until another character follows it, which folds runs into one and
    // drops those at the end: "//b//c/" after "a" gives "a/b/c".
    int pending = 0;
    for (; i < length; i++) {
        if (part[i] == separator) {
            pending = 1;
            continue;
        }
        if (pending) {
            result.push_back(separator);
            pending = 0;
        }
        result.push_back(part[i]);
    }
}

// Changes `path` in place, hence the check that it is unshared. The component is not classified as
// it is in JoinComponents: "/x" goes below `path` instead of replacing it.
void AppendPathComponent(Zol_Obj *path, const char *component, int length)
{
    ZolCheckUnshared(path, "AppendPathComponent");
    int pathLength;
    const char *text = Zol_GetStringFromObj(path, &pathLength);
    /* Only what is added is built here and appended, so that a name
     * made one component at a time costs time in proportion to its
     * length: the join needs to know no more of the text so far than
     * whether it is empty and what its last character is, which the
     * one character put in front stands for. */
    std::string added;
    // With "/a" and "b/", `added` starts as "a" and grows to "a/b"; the borrowed "a" is then
    // skipped and "/b" appended.
    if (pathLength > 0) {
        added.push_back(text[pathLength - 1]);
    }
    AppendWithSeparator(added, component, length, '/');
    size_t skip = pathLength > 0 ? 1 : 0;
    if (added.size() > skip) {
        Zol_AppendToObj(path, added.data() + skip,
                        static_cast<int>(added.size() - skip));
    }
}

/* The join of components given as values. */
static Zol_Obj *JoinComponents(int count, Zol_Obj *const components[])
{
    std::string result;
    for (int i = 0; i < count; i++) {
        int length;
        const char *text = Zol_GetStringFromObj(components[i], &length);
        const Zol_Filesystem *fs;
        int prefixLength;
        Zol_Obj *volume;
        int type = ClassifyText(text, length, &fs, &prefixLength, &volume);
        const char *rest = text;
        int restLength = length;
        // An absolute component discards all that came before it: "a", "/b", "c" give "/b/c". Its
        // prefix is copied as it is, because AppendWithSeparator would drop a leading "/" from an
        // empty result.
        if (type != ZOL_PATH_RELATIVE) {
            if (volume != NULL) {
                int volumeLength;
                const char *volumeText =
                    Zol_GetStringFromObj(volume, &volumeLength);
                result.assign(volumeText, static_cast<size_t>(volumeLength));
                Zol_DecrRefCount(volume);
            } else {
                result.assign(text, static_cast<size_t>(prefixLength));
            }
            rest = text + prefixLength;
            restLength = length - prefixLength;
        }
        char separator = '/';
        if (fs != NULL && fs != &zolNativeFilesystem) {
            separator = SeparatorOf(fs, components[i]);
        }
        AppendWithSeparator(result, rest, restLength, separator);
    }
    return Zol_NewStringObj(result.data(), static_cast<int>(result.size()));
}

// Answers NULL when `list` is not a valid list. A count that is negative or past the end means the
// whole list. The result has no reference yet.
Zol_Obj *Zol_PathJoinList(Zol_Obj *list, int count)
{
    int length;
    Zol_Obj **elements;
    if (Zol_ListObjGetElements(NULL, list, &length, &elements) != ZOL_OK) {
        return NULL;
    }
    if (count < 0 || count > length) {
        count = length;
    }
    /* Hold the elements: a component's classification may call out to
     * file systems. */
    std::vector<Zol_Obj *> held(elements, elements + count);
    for (Zol_Obj *element : held) {
        Zol_IncrRefCount(element);
    }
    Zol_Obj *result = JoinComponents(count, held.data());
    for (Zol_Obj *element : held) {
        Zol_DecrRefCount(element);
    }
    return result;
}

// `base` may be NULL. No references are taken, so the caller has to hold the components during the
// call.
Zol_Obj *Zol_PathJoin(Zol_Obj *base, int count, Zol_Obj *const components[])
{
    std::vector<Zol_Obj *> all;
    all.reserve(static_cast<size_t>(count) + 1);
    if (base != NULL) {
        all.push_back(base);
    }
    for (int i = 0; i < count; i++) {
        all.push_back(components[i]);
    }
    return JoinComponents(static_cast<int>(all.size()), all.data());
}

// Appends to `ds` without initialising it: the caller must have done so, and text already there
// stays in front of the joined name in the returned string.
char *Zol_JoinPathStrings(int count, const char *const texts[],
                          Zol_DynString *ds)
{
    std::vector<Zol_Obj *> values;
    values.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; i++) {
        Zol_Obj *value = Zol_NewStringObj(texts[i], -1);
        Zol_IncrRefCount(value);
        values.push_back(value);
    }
    Zol_Obj *joined = JoinComponents(count, values.data());
    Zol_IncrRefCount(joined);
    int length;
    const char *text = Zol_GetStringFromObj(joined, &length);
    Zol_DynStringAppend(ds, text, length);
    Zol_DecrRefCount(joined);
    for (Zol_Obj *value : values) {
        Zol_DecrRefCount(value);
    }
    return ds->text;
}

// Initialises `ds` itself, before anything can fail, so the caller may free it even after a NULL
// answer.
char *Zol_NativeFileName(Zol_Interp *interp, const char *name,
                         Zol_DynString *ds)
{
    Zol_DynStringInit(ds);
    Zol_Obj *path = Zol_NewStringObj(name, -1);
    Zol_IncrRefCount(path);
    Zol_Obj *translated = Zol_TranslatedPath(interp, path);
    if (translated == NULL) {
        Zol_DecrRefCount(path);
        return NULL;
    }
    int length;
    const char *text = Zol_GetStringFromObj(translated, &length);
    Zol_DynStringAppend(ds, text, length);
    // No reference was taken on `translated`, so `path` is kept until the text has been copied.
    Zol_DecrRefCount(path);
    return ds->text;
}

// The answer points into `name`, dot included: "x.tar.gz" gives ".gz". A dot in a directory part
// does not count, so "a.b/c" gives NULL, while ".rc" is all extension.
const char *ZolFileExtension(const char *name)
{
    const char *dot = std::strrchr(name, '.');
    if (dot == NULL || std::strchr(dot, '/') != NULL) {
        return NULL;
    }
    return dot;
}

// The answer carries a reference for the caller to release. "/a/b" gives "/a", "a" gives "." and
// "/" gives "/".
Zol_Obj *ZolPathDirname(Zol_Interp *interp, Zol_Obj *path)
{
    int count;
    Zol_Obj *split = Zol_PathSplit(path, &count);
    Zol_IncrRefCount(split);
    // A lone "~bob" must be expanded to find what lies above it: if it stands for "/home/bob", the
    // split becomes "/", "home", "bob" and the answer "/home". "~bob/x" needs none of this, its
    // directory being "~bob".
    if (count == 1 && Zol_GetObjString(path)[0] == '~') {
        Zol_Obj *normalized = Zol_NormalizedPath(interp, path);
        if (normalized == NULL) {
            Zol_DecrRefCount(split);
            return NULL;
        }
        Zol_DecrRefCount(split);
        split = Zol_PathSplit(normalized, &count);
        Zol_IncrRefCount(split);
    }
    Zol_Obj *result;
    if (count == 0) {
        result = Zol_NewStringObj(".", 1);
    } else if (count == 1) {
        // A single relative component lies in the current directory; a single absolute one is a
        // root or a volume, which is its own directory.
        if (Zol_PathType(path) == ZOL_PATH_RELATIVE) {
            result = Zol_NewStringObj(".", 1);
        } else {
            Zol_Obj *first;
            (void)Zol_ListObjIndex(NULL, split, 0, &first);
            result = Zol_NewStringObj(Zol_GetObjString(first), -1);
        }
    } else {
        result = Zol_PathJoinList(split, count - 1);
    }
    Zol_IncrRefCount(result);
    Zol_DecrRefCount(split);
    return result;
}
