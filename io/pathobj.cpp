/*
 * pathobj.cpp --
 *
 *	Path values: the "path" value type keeps its text unchanged and
 *	caches the name after tilde expansion, the absolute normalised name,
 *	the current directory a relative name was made absolute against, and
 *	the mounted file system that claims the path with its native form.
 *	A cached normalisation goes stale when the current directory changes;
 *	a cached claim goes stale when the mount list changes.
 */

#include "io/fs.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/obj.h"
#include "io/env.h"

namespace {

/* The internal representation of a path value. */
struct PathRep {
    Zol_Obj *translatedPath; /* one reference; NULL when made normalised */
    Zol_Obj *normalizedPath; /* may be the value itself (no reference) */
    Zol_Obj *cwdUsed;        /* one reference; NULL unless relative */
    // Belongs to this representation and is released through the file system of `mountEntry`. It
    // stays NULL until the claimer supplies it or Zol_PathNativeRep asks for it.
    Zol_ClientData nativeRep;
    int fsEpoch; /* -1: not bound */
    // Retained for as long as it is stored here, so that its file system can still be reached to
    // release `nativeRep`.
    MountedFilesystem *mountEntry;
};

PathRep *RepOf(Zol_Obj *value)
{
    return static_cast<PathRep *>(value->internal.otherValuePtr);
}

// Stores both pointers without counting them: the caller must already hold a reference to
// `translated`, and to `normalized` unless that is the value itself.
PathRep *NewRep(Zol_Obj *translated, Zol_Obj *normalized)
{
    PathRep *rep = static_cast<PathRep *>(Zol_AllocMemory(sizeof(PathRep)));
    rep->translatedPath = translated;
    rep->normalizedPath = normalized;
    rep->cwdUsed = NULL;
    rep->nativeRep = NULL;
    rep->fsEpoch = -1;
    rep->mountEntry = NULL;
    return rep;
}

} // namespace

static void PathFreeRep(Zol_Obj *value);
static void PathDupRep(Zol_Obj *source, Zol_Obj *copy);
static int PathSetFromAny(Zol_Interp *interp, Zol_Obj *value);

// The NULL is the string update procedure. The text of a path value cannot be rebuilt from its
// representation, so a value must have its text before it is given this type.
const Zol_ObjType zolPathType = {"path", PathFreeRep, PathDupRep, NULL,
                                 PathSetFromAny};

static void PathFreeRep(Zol_Obj *value)
{
    PathRep *rep = RepOf(value);
    if (rep->translatedPath != NULL) {
        Zol_DecrRefCount(rep->translatedPath);
    }
    // A value that is its own normalised path holds no reference to itself; dropping one here
    // would release a count that was never taken.
    if (rep->normalizedPath != NULL && rep->normalizedPath != value) {
        Zol_DecrRefCount(rep->normalizedPath);
    }
    if (rep->cwdUsed != NULL) {
        Zol_DecrRefCount(rep->cwdUsed);
    }
    // The native form goes first, because the file system that knows how to release it is reached
    // through the mount entry.
    if (rep->mountEntry != NULL) {
        if (rep->nativeRep != NULL &&
            rep->mountEntry->fs->releaseNativeRep != NULL) {
            rep->mountEntry->fs->releaseNativeRep(rep->nativeRep);
        }
        ZolReleaseMountEntry(rep->mountEntry);
    }
    Zol_FreeMemory(rep);
    value->internal.otherValuePtr = NULL;
}

static void PathDupRep(Zol_Obj *source, Zol_Obj *copy)
{
    PathRep *from = RepOf(source);
    PathRep *rep = NewRep(from->translatedPath, NULL);
    if (rep->translatedPath != NULL) {
        Zol_IncrRefCount(rep->translatedPath);
    }
    /* A source that is its own normalised path makes a copy that is its
     * own, as the two texts are equal. */
    if (from->normalizedPath == source) {
        rep->normalizedPath = copy;
    } else if (from->normalizedPath != NULL) {
        rep->normalizedPath = from->normalizedPath;
        Zol_IncrRefCount(rep->normalizedPath);
    }
    rep->cwdUsed = from->cwdUsed;
    if (rep->cwdUsed != NULL) {
        Zol_IncrRefCount(rep->cwdUsed);
    }
    // The copy keeps the source's claim together with its epoch, so it goes stale at the same
    // moment as the source would.
    rep->fsEpoch = from->fsEpoch;
    rep->mountEntry = from->mountEntry;
    if (rep->mountEntry != NULL) {
        ZolRetainMountEntry(rep->mountEntry);
        // Without a copy operation the native form stays NULL while the claim is kept, and
        // Zol_PathNativeRep makes a new one through `pathToNative` on demand.
        if (from->nativeRep != NULL &&
            rep->mountEntry->fs->copyNativeRep != NULL) {
            rep->nativeRep = rep->mountEntry->fs->copyNativeRep(from->nativeRep);
        }
    }
    copy->internal.otherValuePtr = rep;
    copy->type = &zolPathType;
}

/* Leaves `message` (two parts) as the interpreter's only result. */
static void ConversionError(Zol_Interp *interp, const char *first,
                            const char *second, const char *third)
{
    if (interp != NULL) {
        Zol_ResetResult(interp);
        Zol_AppendResult(interp, first, second, third,
                         static_cast<char *>(NULL));
    }
}

/*
 * The expansion of a text beginning with "~": the home directory of the
 * user named up to the first "/" (HOME for a bare tilde), followed by
 * the components after it.  NULL with a message when there is none.
 */
static Zol_Obj *ExpandTilde(Zol_Interp *interp, const char *text, int length)
{
    const char *slash =
        static_cast<const char *>(std::memchr(text, '/', length));
    // For "~bob/src" the slash is at offset 4, so the user part is 4 long and the name is the 3
    // characters "bob". A length of 1 is the bare tilde.
    int userLength = (slash == NULL) ? length : static_cast<int>(slash - text);
    Zol_DynString home;
    Zol_DynStringInit(&home);
    if (userLength == 1) {
        Zol_DynString env;
        const char *value = ZolLookupEnv("HOME", &env);
        if (value == NULL) {
            ConversionError(interp, "couldn't find HOME environment ",
                            "variable to expand path", NULL);
            return NULL;
        }
        const char *texts[1] = {value};
        (void)Zol_JoinPathStrings(1, texts, &home);
        Zol_DynStringFree(&env);
    } else {
        std::string user(text + 1, static_cast<size_t>(userLength - 1));
        Zol_DynString dir;
        if (ZolpUserHomeDirectory(user.c_str(), &dir) == NULL) {
            Zol_DynStringFree(&dir);
            ConversionError(interp, "user \"", user.c_str(),
                            "\" doesn't exist");
            return NULL;
        }
        Zol_DynStringAppend(&home, dir.text, dir.length);
        Zol_DynStringFree(&dir);
    }
    // Returned without taking a reference; PathSetFromAny takes it.
    Zol_Obj *expansion = Zol_NewStringObj(home.text, home.length);
    Zol_DynStringFree(&home);
    if (slash != NULL) {
        /* Every component after the user part is added as a plain name,
         * so that a later one beginning with "~" (split as "./~x") never
         * restarts the path at another home directory. */
        int count;
        Zol_Obj *parts = ZolSplitPathText(text, length, &count);
        Zol_IncrRefCount(parts);
        Zol_Obj **elements;
        (void)Zol_ListObjGetElements(NULL, parts, &count, &elements);
        // Starts at 1 because element 0 is the "~" or "~user" part, which the home directory has
        // already replaced.
        for (int i = 1; i < count; i++) {
            int partLength;
            const char *part = Zol_GetStringFromObj(elements[i], &partLength);
            AppendPathComponent(expansion, part, partLength);
        }
        Zol_DecrRefCount(parts);
    }
    return expansion;
}

// Converts any value that has text, or can produce it, into a path value. Only the translated name
// is filled in; the normalised name and the claim are worked out later, when Zol_NormalizedPath
// and Zol_FilesystemForPath need them.
static int PathSetFromAny(Zol_Interp *interp, Zol_Obj *value)
{
    if (value->type == &zolPathType) {
        return ZOL_OK;
    }
    // With neither text nor a way to generate it there is nothing to parse as a path.
    if (value->bytes == NULL &&
        (value->type == NULL || value->type->UpdateStringProc == NULL)) {
        ConversionError(interp, "can't find object",
                        "string representation", NULL);
        return ZOL_ERROR;
    }
    int length;
    const char *text = Zol_GetStringFromObj(value, &length);
    Zol_Obj *translated;
    if (text[0] == '~') {
        translated = ExpandTilde(interp, text, length);
        if (translated == NULL) {
            return ZOL_ERROR;
        }
    } else {
        translated = Zol_PathJoin(value, 0, NULL);
    }
    Zol_IncrRefCount(translated);
    // The old representation is dropped only after the translation has succeeded, so a failed
    // conversion, such as an unknown user, leaves the value as it was.
    ZolFreeInternalRep(value);
    value->internal.otherValuePtr = NewRep(translated, NULL);
    value->type = &zolPathType;
    return ZOL_OK;
}

/* Drops a stale representation and converts the value again. */
static int Reconvert(Zol_Interp *interp, Zol_Obj *value)
{
    // Must come first, since PathSetFromAny returns at once for a value that still has the path
    // type. The conversion then starts from the text alone, and if it fails the value is left
    // without a path representation.
    ZolFreeInternalRep(value);
    return PathSetFromAny(interp, value);
}

// The entry point for the other path operations. After success the representation may be a new
// one, so pointers into an earlier one must be fetched again.
int Zol_EnsurePathRep(Zol_Interp *interp, Zol_Obj *value)
{
    if (value->type == &zolPathType) {
        PathRep *rep = RepOf(value);
        // Compares the directory objects by identity and not by text. A value with no recorded
        // directory does not depend on the current one and stays valid across a change.
        if (rep->cwdUsed == NULL || rep->cwdUsed == ZolCachedCwd()) {
            return ZOL_OK;
        }
        return Reconvert(interp, value);
    }
    return PathSetFromAny(interp, value);
}

// The directory is recorded only by Zol_NormalizedPath, so a relative path that has not been
// normalised yet answers 0.
int ZolPathRecordsCwd(Zol_Obj *value)
{
    return value->type == &zolPathType && RepOf(value)->cwdUsed != NULL;
}

// The result is borrowed from the value's representation; a caller that keeps it past the next
// change to the value must take its own reference.
Zol_Obj *Zol_TranslatedPath(Zol_Interp *interp, Zol_Obj *value)
{
    if (Zol_EnsurePathRep(interp, value) != ZOL_OK) {
        return NULL;
    }
    PathRep *rep = RepOf(value);
    // `translatedPath` is NULL only in representations made from an already normalised name, where
    // `normalizedPath` is the value itself.
    return rep->translatedPath != NULL ? rep->translatedPath
                                       : rep->normalizedPath;
}

const char *Zol_TranslatedPathString(Zol_Interp *interp, Zol_Obj *value)
{
    Zol_Obj *translated = Zol_TranslatedPath(interp, value);
    return translated == NULL ? NULL : Zol_GetObjString(translated);
}

// Answers the cached name or computes it: a relative name is joined to the current directory, then
// the dot segments are collapsed and the file systems get their normalising pass. The result is
// borrowed, as with Zol_TranslatedPath. NULL means that the conversion failed, there was no
// current directory, or the value lost its path type on the way.
Zol_Obj *Zol_NormalizedPath(Zol_Interp *interp, Zol_Obj *value)
{
    if (Zol_EnsurePathRep(interp, value) != ZOL_OK) {
        return NULL;
    }
    PathRep *rep = RepOf(value);
    if (rep->normalizedPath != NULL) {
        return rep->normalizedPath;
    }
    /* Held while normalising: the calls below may rebuild the value's
     * representation. */
    Zol_Obj *absolute = rep->translatedPath;
    Zol_IncrRefCount(absolute);
    Zol_Obj *cwd = NULL;
    int length;
    (void)Zol_GetStringFromObj(absolute, &length);
    // An empty text is not joined to the current directory, so it does not become that directory's
    // name.
    if (length > 0 && Zol_PathType(value) == ZOL_PATH_RELATIVE) {
        cwd = Zol_CurrentDirectory(interp);
        if (cwd == NULL) {
            Zol_DecrRefCount(absolute);
            return NULL;
        }
        Zol_Obj *parts[1] = {absolute};
        Zol_Obj *joined = Zol_PathJoin(cwd, 1, parts);
        // The joined name is referenced before the relative one is let go, and takes over its role
        // as the object held through the next call.
        Zol_IncrRefCount(joined);
        Zol_DecrRefCount(absolute);
        absolute = joined;
    }
    Zol_Obj *normalized = CollapseDotSegments(interp, absolute);
    Zol_DecrRefCount(absolute);
    // The normalising pass calls into file systems, which may convert the value to another type.
    // There is then no representation to cache in, so both references are given back.
    if (value->type != &zolPathType) {
        Zol_DecrRefCount(normalized);
        if (cwd != NULL) {
            Zol_DecrRefCount(cwd);
        }
        return NULL;
    }
    // Fetched again because the calls above may have replaced the representation that `rep`
    // pointed to.
    rep = RepOf(value);
    int ownLength;
    const char *own = Zol_GetStringFromObj(value, &ownLength);
    int normLength;
    const char *norm = Zol_GetStringFromObj(normalized, &normLength);
    // A nested call may have filled in a normalised name in the meantime; its reference is dropped
    // before the field is overwritten.
    if (rep->normalizedPath != NULL && rep->normalizedPath != value) {
        Zol_DecrRefCount(rep->normalizedPath);
    }
    // With equal texts the value serves as its own normalised path, uncounted. A counted reference
    // to itself would keep the value from ever being freed.
    if (normLength == ownLength &&
        std::memcmp(norm, own, static_cast<size_t>(ownLength)) == 0) {
        Zol_DecrRefCount(normalized);
        rep->normalizedPath = value;
    } else {
        rep->normalizedPath = normalized;
    }
    if (cwd != NULL) {
        if (rep->cwdUsed != NULL) {
            Zol_DecrRefCount(rep->cwdUsed);
        }
        rep->cwdUsed = cwd; /* takes the reference we were given */
    }
    return rep->normalizedPath;
}

/* Gives a value made as an absolute normalised path a representation
 * whose normalised path is itself. */
static void MakeNormalizedPathRep(Zol_Obj *value)
{
    // A file system's normalising pass may already have made this a path value, and that
    // representation is kept.
    if (value->type == &zolPathType) {
        return;
    }
    (void)Zol_GetObjString(value);
    ZolFreeInternalRep(value);
    value->internal.otherValuePtr = NewRep(NULL, value);
    value->type = &zolPathType;
}

// Expects an absolute path and returns the result with one reference that the caller must drop.
// For "/a/../b" the stack goes "/", "/ a", back to "/", then "/ b", giving "/b"; for "/.." the
// root is not removed and the result is "/".
Zol_Obj *CollapseDotSegments(Zol_Interp *interp, Zol_Obj *path)
{
    int count;
    Zol_Obj *split = Zol_PathSplit(path, &count);
    Zol_IncrRefCount(split);
    Zol_Obj **elements;
    (void)Zol_ListObjGetElements(NULL, split, &count, &elements);
    /* The components kept so far, the last on top: "." is dropped, ".."
     * drops itself and the one before it (never the first, the root),
     * anything else is kept.  One pass, so that a name of very many ".."
     * segments takes no longer than any other name of its length. */
    std::vector<Zol_Obj *> kept;
    kept.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; i++) {
        const char *name = Zol_GetObjString(elements[i]);
        if (std::strcmp(name, ".") == 0) {
            continue;
        }
        if (std::strcmp(name, "..") == 0) {
            if (kept.size() >= 2) {
                kept.pop_back();
            }
            continue;
        }
        kept.push_back(elements[i]);
    }
    size_t k = kept.size();
    Zol_Obj *result;
    if (k >= 1) {
        // The kept elements are borrowed from `split`, so the join has to happen before that list
        // is released.
        result = Zol_PathJoin(NULL, static_cast<int>(k), kept.data());
        Zol_IncrRefCount(result);
        (void)RunNormalizePrefixPass(interp, result);
        MakeNormalizedPathRep(result);
    } else {
        result = Zol_NewObj();
        Zol_IncrRefCount(result);
    }
    Zol_DecrRefCount(split);
    return result;
}

// Lets each file system rewrite the path in place, passing along the offset returned by the one
// before. The native file system goes first, from offset 0.
int RunNormalizePrefixPass(Zol_Interp *interp, Zol_Obj *path)
{
    int offset = 0;
    if (zolNativeFilesystem.normalizePrefix != NULL) {
        offset = zolNativeFilesystem.normalizePrefix(interp, path, 0);
    }
    for (MountedFilesystem *entry = ZolMountListHead(); entry != NULL;
         entry = entry->next) {
        // The native file system has had its turn above, even though it may also be in the mount
        // list.
        if (entry->fs == &zolNativeFilesystem ||
            entry->fs->normalizePrefix == NULL) {
            continue;
        }
        offset = entry->fs->normalizePrefix(interp, path, offset);
    }
    return offset;
}

// Finds the file system that claims the path and caches the claim in the value. The path is
// normalised first, and the mount list is then asked in order, so the first claimer wins. NULL
// means no file system claimed it or it could not be normalised.
const Zol_Filesystem *Zol_FilesystemForPath(Zol_Obj *value)
{
    if (Zol_EnsurePathRep(NULL, value) != ZOL_OK ||
        Zol_NormalizedPath(NULL, value) == NULL) {
        return NULL;
    }
    PathRep *rep = RepOf(value);
    // An epoch of -1 means no claim was cached, so nothing can be stale. Any other mismatch means
    // that the mounts have changed since, and converting again drops the old claim along with its
    // native form.
    if (rep->fsEpoch != -1 && rep->fsEpoch != ZolFilesystemEpoch()) {
        if (Reconvert(NULL, value) != ZOL_OK) {
            return NULL;
        }
        rep = RepOf(value);
    }
    if (rep->mountEntry != NULL) {
        return rep->mountEntry->fs;
    }
    for (MountedFilesystem *entry = ZolMountListHead(); entry != NULL;
         entry = entry->next) {
        if (entry->fs->claimPath == NULL) {
            continue;
        }
        Zol_ClientData nativeRep = NULL;
        // -1 is the refusal; any other answer is a claim, with or without a native form.
        if (entry->fs->claimPath(value, &nativeRep) == -1) {
            continue;
        }
        if (value->type != &zolPathType) {
            /* The claimer changed the value's type: nothing to cache on. */
            if (nativeRep != NULL && entry->fs->releaseNativeRep != NULL) {
                entry->fs->releaseNativeRep(nativeRep);
            }
            return entry->fs;
        }
        // The claimer was handed the value and may have rebuilt its representation, so the pointer
        // is fetched again before the claim is stored.
        rep = RepOf(value);
        rep->nativeRep = nativeRep;
        rep->mountEntry = entry;
        rep->fsEpoch = ZolFilesystemEpoch();
        // Matches the release in PathFreeRep.
        ZolRetainMountEntry(entry);
        return entry->fs;
    }
    return NULL;
}

// Gives the native form only if `fs` itself claims the path, since the form has meaning only to
// the file system that made it. The result belongs to the value and lasts no longer than its
// representation.
Zol_ClientData Zol_PathNativeRep(Zol_Obj *value, const Zol_Filesystem *fs)
{
    const Zol_Filesystem *claimer = Zol_FilesystemForPath(value);
    if (claimer == NULL || claimer != fs || value->type != &zolPathType) {
        return NULL;
    }
    PathRep *rep = RepOf(value);
    if (rep->nativeRep == NULL) {
        if (fs->pathToNative == NULL) {
            return NULL;
        }
        Zol_ClientData nativeRep = fs->pathToNative(value);
        // If `pathToNative` changed the value's type or its claim was dropped, the new form has no
        // place to be stored. It is released, because a caller given it would not know to free it.
        if (value->type != &zolPathType || RepOf(value)->mountEntry == NULL) {
            if (nativeRep != NULL && fs->releaseNativeRep != NULL) {
                fs->releaseNativeRep(nativeRep);
            }
            return NULL;
        }
        rep = RepOf(value);
        rep->nativeRep = nativeRep;
    }
    return rep->nativeRep;
}

// Sets errno to ENOENT on failure, so that callers can report it as they would a failed system
// call.
const char *Zol_NativePathName(Zol_Obj *value)
{
    if (value == NULL) {
        errno = ENOENT;
        return NULL;
    }
    const char *name = static_cast<const char *>(
        Zol_PathNativeRep(value, &zolNativeFilesystem));
    if (name == NULL) {
        errno = ENOENT;
    }
    return name;
}

// Makes a path value from a native form, using the file system that claims `source`. On success
// the answer takes over `nativeRep` and releases it with its representation; on NULL nothing here
// has released it, and it stays with the caller.
Zol_Obj *Zol_PathFromNativeRep(Zol_Obj *source, Zol_ClientData nativeRep)
{
    if (Zol_EnsurePathRep(NULL, source) != ZOL_OK) {
        return NULL;
    }
    const Zol_Filesystem *fs = Zol_FilesystemForPath(source);
    if (fs == NULL || fs->nativeToPath == NULL ||
        source->type != &zolPathType) {
        return NULL;
    }
    Zol_Obj *answer = fs->nativeToPath(nativeRep);
    if (answer == NULL) {
        return NULL;
    }
    // An answer of another type must have its text generated before that type's representation is
    // dropped, as the text is all that remains afterwards.
    if (answer->type != NULL) {
        if (answer->bytes == NULL) {
            if (answer->type->UpdateStringProc == NULL) {
                return NULL;
            }
            (void)Zol_GetObjString(answer);
        }
        ZolFreeInternalRep(answer);
    }
    PathRep *from = RepOf(source);
    PathRep *rep = NewRep(NULL, answer);
    rep->nativeRep = nativeRep;
    // The claim and its epoch are taken from `source`, so the new path need not be offered to the
    // mount list again.
    rep->fsEpoch = from->fsEpoch;
    rep->mountEntry = from->mountEntry;
    if (rep->mountEntry != NULL) {
        ZolRetainMountEntry(rep->mountEntry);
    }
    answer->internal.otherValuePtr = rep;
    answer->type = &zolPathType;
    return answer;
}

// Compares the texts as given first, which needs no normalising, and only then the normalised
// names. "/a/./b" and "/a/b" differ as text but normalise alike. A path that cannot be normalised
// equals only the same object or the same text.
int Zol_PathsEqual(Zol_Obj *first, Zol_Obj *second)
{
    if (first == second) {
        return 1;
    }
    if (first == NULL || second == NULL) {
        return 0;
    }
    int firstLength, secondLength;
    const char *a = Zol_GetStringFromObj(first, &firstLength);
    const char *b = Zol_GetStringFromObj(second, &secondLength);
    if (firstLength == secondLength &&
        std::memcmp(a, b, static_cast<size_t>(firstLength)) == 0) {
        return 1;
    }
    // Normalising may make system calls that change errno; it is restored so that a comparison
    // does not disturb an error the caller has yet to report.
    int saved = errno;
    Zol_Obj *firstNorm = Zol_NormalizedPath(NULL, first);
    if (firstNorm != NULL) {
        // Held because normalising the second path may rebuild the first one's representation and
        // drop the name it lent us.
        Zol_IncrRefCount(firstNorm);
    }
    Zol_Obj *secondNorm = Zol_NormalizedPath(NULL, second);
    int equal = 0;
    if (firstNorm != NULL && secondNorm != NULL) {
        a = Zol_GetStringFromObj(firstNorm, &firstLength);
        b = Zol_GetStringFromObj(secondNorm, &secondLength);
        equal = firstLength == secondLength &&
                std::memcmp(a, b, static_cast<size_t>(firstLength)) == 0;
    }
    if (firstNorm != NULL) {
        Zol_DecrRefCount(firstNorm);
    }
    errno = saved;
    return equal;
}

// Answers a list of the file system's name, followed by its type for this path when it reports
// one, so callers must allow for one or two elements.
Zol_Obj *Zol_DescribePathFilesystem(Zol_Obj *value)
{
    const Zol_Filesystem *fs = Zol_FilesystemForPath(value);
    if (fs == NULL) {
        return NULL;
    }
    Zol_Obj *list = Zol_NewListObj(0, NULL);
    (void)Zol_ListObjAppendElement(NULL, list,
                                   Zol_NewStringObj(fs->fsName, -1));
    if (fs->pathTypeName != NULL) {
        Zol_Obj *typeName = fs->pathTypeName(value);
        if (typeName != NULL) {
            (void)Zol_ListObjAppendElement(NULL, list, typeName);
        }
    }
    return list;
}

// NULL covers both a path that no file system claims and a file system that names no separator.
Zol_Obj *Zol_SeparatorForPath(Zol_Obj *value)
{
    const Zol_Filesystem *fs = Zol_FilesystemForPath(value);
    if (fs == NULL || fs->separatorOf == NULL) {
        return NULL;
    }
    return fs->separatorOf(value);
}
