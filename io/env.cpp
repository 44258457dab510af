/*
 * env.cpp --
 *
 *	The global array `env` mirrors the process environment.  Reading an
 *	element reads the environment, writing or unsetting one changes it,
 *	and any use of the array as a whole rebuilds it first, so that it
 *	shows variables set by other means since.  Names and values cross
 *	between the environment and the interpreter in the system encoding.
 *
 *	The environment texts made here are remembered, so that a text is
 *	freed when it is replaced or removed; the texts the process started
 *	with are never freed.  When an entry must be added and the array is
 *	too small, an array of our own takes its place, with room for a few
 *	more entries.  The C library may install an array of its own too
 *	(setenv copies the array into one of its own): ours is only grown in
 *	place while `environ` is still the array we made.
 */

#include "io/env.h"

#include <cstring>

#include "core/memory.h"
#include "core/var.h"
#include "core/varcmds.h"
#include "platform/platform.h"

extern char **environ;

/* Room added to the arrays below each time they grow. */
#define ENV_GROWTH 5

/* The environment array made here, and its capacity in entries. */
static char **ownEnviron = NULL;
static int ownEnvironSize = 0;

/* The environment texts made here; free slots (NULL) are all at the end. */
static char **envStringCache = NULL;
static int envStringCacheSize = 0;

#define ENV_TRACE_FLAGS                                                      \
    (ZOL_GLOBAL_ONLY | ZOL_TRACE_READS | ZOL_TRACE_WRITES |                  \
     ZOL_TRACE_UNSETS | ZOL_TRACE_ARRAY)

int ZolOwnEnvironSize(void)
{
    return environ == ownEnviron ? ownEnvironSize : 0;
}

/*
 * Records that the environment text `oldText` (NULL: none) was replaced
 * by `newText` (NULL: removed), freeing the old one when it was made
 * here.
 */
static void TrackEnvString(char *oldText, char *newText)
{
    int i = 0;
    while (i < envStringCacheSize && envStringCache[i] != oldText &&
           envStringCache[i] != NULL) {
        i++;
    }
    if (i < envStringCacheSize) {
        /* The old text's slot, or the first free one. */
        if (envStringCache[i] != NULL) {
            Zol_FreeMemory(envStringCache[i]);
        }
        if (newText != NULL) {
            envStringCache[i] = newText;
        } else {
            std::memmove(&envStringCache[i], &envStringCache[i + 1],
                         static_cast<size_t>(envStringCacheSize - i - 1) *
                             sizeof(char *));
            envStringCache[envStringCacheSize - 1] = NULL;
        }
        return;
    }
    int capacity = ZolCheckedAdd(envStringCacheSize, ENV_GROWTH);
    char **cache = static_cast<char **>(Zol_AllocMemory(
        ZolCheckedMul(capacity, static_cast<int>(sizeof(char *)))));
    std::memset(cache, 0, static_cast<size_t>(capacity) * sizeof(char *));
    if (envStringCacheSize > 0) {
        std::memcpy(cache, envStringCache,
                    static_cast<size_t>(envStringCacheSize) * sizeof(char *));
    }
    Zol_FreeMemory(envStringCache);
    cache[envStringCacheSize] = newText;
    envStringCache = cache;
    envStringCacheSize = capacity;
}

/*
 * Whether `name` can name an environment variable: not empty, and with
 * no "=" (which would make the entry set another variable) and no NUL
 * (which would cut it short) in its system-encoded form.
 */
static bool IsEnvName(const char *name)
{
    if (*name == '\0' || std::strchr(name, '=') != NULL) {
        return false;
    }
    Zol_DynString native;
    Zol_ConvertToEncoding(NULL, name, -1, &native);
    bool whole = std::strlen(native.text) == static_cast<size_t>(native.length);
    Zol_DynStringFree(&native);
    return whole;
}

/* Sets environment variable `name` to `value`; 0, or -1 when `name` cannot
 * name one. */
static int SetEnvEntry(const char *name, const char *value)
{
    if (!IsEnvName(name)) {
        return -1;
    }
    int count;
    int index = ZolpFindEnvEntry(name, &count);
    char *oldText = NULL;
    if (index >= 0) {
        Zol_DynString current;
        Zol_ConvertFromEncoding(NULL, environ[index], -1, &current);
        bool same = std::strcmp(current.text + count + 1, value) == 0;
        Zol_DynStringFree(&current);
        if (same) {
            return 0;
        }
        oldText = environ[index];
    }

    /* The text name=value in the system encoding, in an allocation of
     * exactly its size. */
    Zol_DynString entry;
    Zol_DynStringInit(&entry);
    Zol_DynStringAppend(&entry, name, -1);
    Zol_DynStringAppend(&entry, "=", 1);
    Zol_DynStringAppend(&entry, value, -1);
    Zol_DynString native;
    Zol_ConvertToEncoding(NULL, entry.text, entry.length, &native);
    Zol_DynStringFree(&entry);
    char *text =
        static_cast<char *>(Zol_AllocMemory(ZolCheckedAdd(native.length, 1)));
    std::memcpy(text, native.text, static_cast<size_t>(native.length) + 1);
    Zol_DynStringFree(&native);

    if (index < 0) {
        index = count;
        bool own = environ != NULL && environ == ownEnviron;
        if (!own || ownEnvironSize < count + 2) {
            int capacity = ZolCheckedAdd(count, ENV_GROWTH);
            char **array = static_cast<char **>(Zol_AllocMemory(
                ZolCheckedMul(capacity, static_cast<int>(sizeof(char *)))));
            if (count > 0) {
                std::memcpy(array, environ,
                            static_cast<size_t>(count) * sizeof(char *));
            }
            /* Ours is freed when it is replaced, and also when the C
             * library has already put a copy of it in its place: nothing
             * uses the old one then. */
            Zol_FreeMemory(ownEnviron);
            environ = array;
            ownEnviron = array;
            ownEnvironSize = capacity;
        }
        environ[index + 1] = NULL;
    }
    environ[index] = text;
    TrackEnvString(oldText, text);
    return 0;
}

/* Removes environment variable `name`, when it is set. */
static void UnsetEnvEntry(const char *name)
{
    int length;
    int index = ZolpFindEnvEntry(name, &length);
    if (index < 0) {
        return;
    }
    char *oldText = environ[index];
    int i = index;
    do {
        environ[i] = environ[i + 1];
        i++;
    } while (environ[i - 1] != NULL);
    TrackEnvString(oldText, NULL);
}

const char *ZolLookupEnv(const char *name, Zol_DynString *buffer)
{
    int length;
    int index = ZolpFindEnvEntry(name, &length);
    if (index < 0) {
        return NULL;
    }
    Zol_DynString entry;
    Zol_ConvertFromEncoding(NULL, environ[index], -1, &entry);
    const char *result = NULL;
    if (entry.text[length] == '=') {
        Zol_DynStringInit(buffer);
        Zol_DynStringAppend(buffer, entry.text + length + 1, -1);
        result = buffer->text;
    }
    Zol_DynStringFree(&entry);
    return result;
}

int Zol_PutEnv(const char *assignment)
{
    if (assignment == NULL) {
        return 0;
    }
    Zol_DynString text;
    Zol_ConvertFromEncoding(NULL, assignment, -1, &text);
    char *equals = std::strchr(text.text, '=');
    if (equals != NULL && equals != text.text) {
        *equals = '\0';
        (void)SetEnvEntry(text.text, equals + 1);
    }
    Zol_DynStringFree(&text);
    return 0;
}

/*
 * The trace on the global `env`: keeps the array and the environment in
 * step.
 */
static char *EnvArrayTraceProc(Zol_ClientData, Zol_Interp *interp,
                               const char *, const char *element, int flags)
{
    if (flags & ZOL_INTERP_DESTROYED) {
        /* The interpreter goes, the environment stays. */
        return NULL;
    }
    if (flags & ZOL_TRACE_ARRAY) {
        ZolLoadEnvArray(interp);
        return NULL;
    }
    if (element == NULL) {
        return NULL;
    }
    if (flags & ZOL_TRACE_WRITES) {
        const char *value =
            Zol_GetVarElemString(interp, "env", element, ZOL_GLOBAL_ONLY);
        if (value != NULL &&
            SetEnvEntry(element, value) != 0) {
            return const_cast<char *>("invalid environment variable name");
        }
    } else if (flags & ZOL_TRACE_READS) {
        Zol_DynString buffer;
        const char *value = ZolLookupEnv(element, &buffer);
        if (value == NULL) {
            return const_cast<char *>("no such variable");
        }
        Zol_SetVarValue(interp, "env", element,
                        Zol_NewStringObj(value, buffer.length),
                        ZOL_GLOBAL_ONLY);
        Zol_DynStringFree(&buffer);
    } else if (flags & ZOL_TRACE_UNSETS) {
        UnsetEnvEntry(element);
    }
    return NULL;
}

void ZolLoadEnvArray(Zol_Interp *interp)
{
    Zol_DeleteVarTrace(interp, "env", NULL, ENV_TRACE_FLAGS, EnvArrayTraceProc,
                       NULL);
    Zol_UnsetVarByName(interp, "env", ZOL_GLOBAL_ONLY);

    if (environ != NULL && environ[0] != NULL) {
        for (int i = 0; environ[i] != NULL; i++) {
            Zol_DynString entry;
            Zol_ConvertFromEncoding(NULL, environ[i], -1, &entry);
            char *equals = std::strchr(entry.text, '=');
            if (equals != NULL) {
                *equals = '\0';
                Zol_SetVarValue(
                    interp, "env", entry.text,
                    Zol_NewStringObj(equals + 1,
                                     static_cast<int>(entry.text + entry.length -
                                                      (equals + 1))),
                    ZOL_GLOBAL_ONLY);
            }
            Zol_DynStringFree(&entry);
        }
    } else {
        Zol_Obj *name = Zol_NewStringObj("::env", -1);
        Zol_IncrRefCount(name);
        (void)ZolFillArrayFromList(interp, name, NULL);
        Zol_DecrRefCount(name);
    }

    Zol_CreateVarTrace(interp, "env", NULL, ENV_TRACE_FLAGS, EnvArrayTraceProc,
                       NULL);
}

void ZolFreeEnvCopies(void)
{
    if (envStringCache != NULL) {
        Zol_FreeMemory(envStringCache);
        envStringCache = NULL;
        envStringCacheSize = 0;
        ownEnvironSize = 0;
    }
}
