/*
 * startup.cpp --
 *
 *	The values start-up takes from the host: the list of directories
 *	where the script library may be (from ZOL_LIBRARY and the location of
 *	the executable), the system encoding chosen from the locale
 *	variables, the platform variables every interpreter gets, and the
 *	search of the process environment by name.
 */

#include <sys/utsname.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "core/utf.h"
#include "io/env.h"
#include "io/init.h"
#include "platform/platform.h"

extern char **environ;

/* Where an installed library sits relative to the prefix, and where the
 * library of a development tree sits. */
#define ZOL_INSTALL_NAME "lib/zol" ZOL_VERSION
#define ZOL_DEVELOPMENT_NAME "zol" ZOL_PATCH_LEVEL "/library"
#define ZOL_LIBRARY_NAME "zol" ZOL_VERSION

/* The library directory and package path relative to the current
 * directory, tried last. */
static const char zolDefaultLibrary[] = "../../" ZOL_INSTALL_NAME;
static const char zolPackagePath[] = "../../lib";

/*
 * ------------------------------------------------------------------------
 * Path components, as the file-name layer splits and joins them in the
 * unix style: a leading "/" is a component of its own, then every name
 * between slashes; empty names (doubled slashes) are dropped.
 * ------------------------------------------------------------------------
 */

namespace {
struct PathParts {
    const char *text;
    int count;
    int *starts;
    int *lengths;
};
}  // namespace

static void SplitPath(const char *text, PathParts *parts)
{
    int length = static_cast<int>(std::strlen(text));
    int room = length + 1;
    parts->text = text;
    parts->count = 0;
    parts->starts = static_cast<int *>(
        Zol_AllocMemory(ZolCheckedMul(room, static_cast<int>(sizeof(int)))));
    parts->lengths = static_cast<int *>(
        Zol_AllocMemory(ZolCheckedMul(room, static_cast<int>(sizeof(int)))));
    int i = 0;
    if (text[0] == '/') {
        parts->starts[0] = 0;
        parts->lengths[0] = 1;
        parts->count = 1;
        i = 1;
    }
    while (i < length) {
        while (i < length && text[i] == '/') {
            i++;
        }
        int start = i;
        while (i < length && text[i] != '/') {
            i++;
        }
        if (i > start) {
            parts->starts[parts->count] = start;
            parts->lengths[parts->count] = i - start;
            parts->count++;
        }
    }
}

static void FreePathParts(PathParts *parts)
{
    Zol_FreeMemory(parts->starts);
    Zol_FreeMemory(parts->lengths);
}

static void AppendComponent(Zol_DynString *ds, const char *text, int length)
{
    if (ds->length > 0 && ds->text[ds->length - 1] != '/') {
        Zol_DynStringAppend(ds, "/", 1);
    }
    Zol_DynStringAppend(ds, text, length);
}

/* Appends to `list` the path made of the components before `index`
 * followed by `replacement` in place of component `index`. */
static void AppendReplacedPath(Zol_Obj *list, const PathParts *parts,
                               int index, const char *replacement)
{
    Zol_DynString ds;
    Zol_DynStringInit(&ds);
    for (int i = 0; i < index; i++) {
        AppendComponent(&ds, parts->text + parts->starts[i],
                        parts->lengths[i]);
    }
    AppendComponent(&ds, replacement, -1);
    (void)Zol_ListObjAppendElement(NULL, list,
                                   Zol_NewStringObj(ds.text, ds.length));
    Zol_DynStringFree(&ds);
}

/*
 * ------------------------------------------------------------------------
 * The library path.
 * ------------------------------------------------------------------------
 */

void ZolpInitLibraryPath(const char *executablePath)
{
    Zol_Obj *list = Zol_NewObj();

    const char *encodingDir = Zol_GetEncodingDir();
    if (encodingDir != NULL && encodingDir[0] != '\0') {
        (void)Zol_ListObjAppendElement(NULL, list,
                                       Zol_NewStringObj(encodingDir, -1));
    }

    const char *fromEnv = std::getenv("ZOL_LIBRARY");
    if (fromEnv != NULL && fromEnv[0] != '\0') {
        Zol_DynString library;
        Zol_ConvertFromEncoding(NULL, fromEnv, -1, &library);
        (void)Zol_ListObjAppendElement(
            NULL, list, Zol_NewStringObj(library.text, library.length));
        /* A directory named for another version is followed by its
         * sibling named for this one. */
        PathParts parts;
        SplitPath(library.text, &parts);
        if (parts.count > 0) {
            int last = parts.count - 1;
            const char *name = library.text + parts.starts[last];
            int nameLength = parts.lengths[last];
            int same = Zol_CountUtfChars(name, nameLength) ==
                           static_cast<int>(sizeof(ZOL_LIBRARY_NAME) - 1) &&
                       Zol_UtfCompareCharsNocase(
                           name, ZOL_LIBRARY_NAME,
                           sizeof(ZOL_LIBRARY_NAME) - 1) == 0;
            if (!same) {
                AppendReplacedPath(list, &parts, last, ZOL_LIBRARY_NAME);
            }
        }
        FreePathParts(&parts);
        Zol_DynStringFree(&library);
    }

    if (executablePath != NULL) {
        /* The directories around the executable's: an installed tree
         * (prefix/bin/zolsh with prefix/lib/zol8.4), a build beside the
         * library (build/zolsh with library/), and a development tree. */
        PathParts parts;
        SplitPath(executablePath, &parts);
        int n = parts.count;
        if (n > 2) {
            AppendReplacedPath(list, &parts, n - 2, ZOL_INSTALL_NAME);
        }
        if (n > 3) {
            AppendReplacedPath(list, &parts, n - 3, ZOL_INSTALL_NAME);
        }
        if (n > 2) {
            AppendReplacedPath(list, &parts, n - 2, "library");
        }
        if (n > 3) {
            AppendReplacedPath(list, &parts, n - 3, "library");
        }
        if (n > 3) {
            AppendReplacedPath(list, &parts, n - 3, ZOL_DEVELOPMENT_NAME);
        }
        if (n > 4) {
            AppendReplacedPath(list, &parts, n - 4, ZOL_DEVELOPMENT_NAME);
        }
        FreePathParts(&parts);
    }

    if (zolDefaultLibrary[0] != '\0') {
        (void)Zol_ListObjAppendElement(
            NULL, list, Zol_NewStringObj(zolDefaultLibrary, -1));
    }

    ZolStoreLibraryPath(list);
}

/*
 * ------------------------------------------------------------------------
 * The system encoding.
 * ------------------------------------------------------------------------
 */

namespace {
struct LocaleRow {
    const char *locale;
    const char *encoding;
};
}  // namespace

/* Locale names whose text does not name their encoding, matched exactly
 * (case matters). */
static const LocaleRow localeTable[] = {
    {"ja_JP.SJIS", "shiftjis"},
    {"ja_JP.EUC", "euc-jp"},
    {"ja_JP.eucJP", "euc-jp"},
    {"ja_JP.JIS", "iso2022-jp"},
    {"ja_JP.mscode", "shiftjis"},
    {"ja_JP.ujis", "euc-jp"},
    {"ja_JP", "euc-jp"},
    {"Ja_JP", "shiftjis"},
    {"Jp_JP", "shiftjis"},
    {"japan", "euc-jp"},
    {"japanese", "euc-jp"},
    {"ja", "euc-jp"},
    {"japanese.sjis", "shiftjis"},
    {"japanese.euc", "euc-jp"},
    {"japanese-sjis", "shiftjis"},
    {"japanese-ujis", "euc-jp"},
    {"ko", "euc-kr"},
    {"ko_KR", "euc-kr"},
    {"ko_KR.EUC", "euc-kr"},
    {"ko_KR.euc", "euc-kr"},
    {"ko_KR.eucKR", "euc-kr"},
    {"korean", "euc-kr"},
    {"ru", "iso8859-5"},
    {"ru_RU", "iso8859-5"},
    {"ru_SU", "iso8859-5"},
    {"zh", "cp936"},
    {NULL, NULL},
};

static int encodingChosen = 0;
/* Kept loaded for the life of the process: binary channels and byte
 * conversions use it. */
static Zol_Encoding *keptLatin1 = NULL;

/* At finalisation the registry frees every encoding: the choice is made
 * again by the next start-up. */
static void ForgetEncodingChoice(Zol_ClientData clientData)
{
    (void)clientData;
    encodingChosen = 0;
    keptLatin1 = NULL;
}

void ZolpSelectEncodingForLocale(const char *locale)
{
    const char *encoding = NULL;
    if (locale != NULL && locale[0] != '\0') {
        for (const LocaleRow *row = localeTable; row->locale != NULL; row++) {
            if (std::strcmp(row->locale, locale) == 0) {
                encoding = row->encoding;
                break;
            }
        }
        if (encoding == NULL) {
            /* "language_territory.charset": the charset may name an
             * encoding itself. */
            const char *dot = std::strchr(locale, '.');
            if (dot != NULL && dot[1] != '\0') {
                int length = static_cast<int>(std::strlen(dot + 1));
                char *name = static_cast<char *>(
                    Zol_AllocMemory(ZolCheckedAdd(length, 1)));
                std::memcpy(name, dot + 1, length + 1);
                Zol_UtfDowncase(name);
                int code = Zol_SelectSystemEncoding(NULL, name);
                Zol_FreeMemory(name);
                if (code == ZOL_OK) {
                    return;
                }
            }
        }
    }
    /* A name that cannot be loaded leaves the encoding as it was. */
    (void)Zol_SelectSystemEncoding(NULL, encoding != NULL ? encoding : "cp437");
}

/* The first of LC_ALL, LC_CTYPE and LANG that is set and not empty. */
static const char *LocaleFromEnvironment(void)
{
    static const char *const names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char *name : names) {
        const char *value = std::getenv(name);
        if (value != NULL && value[0] != '\0') {
            return value;
        }
    }
    return NULL;
}

void ZolpChooseSystemEncoding(void)
{
    if (!encodingChosen) {
        ZolpSelectEncodingForLocale(LocaleFromEnvironment());

        /* Only the character classes follow the environment; numbers
         * keep the C form, since the conversions of numbers to and from
         * text rely on a decimal point. */
        (void)std::setlocale(LC_CTYPE, "");
        (void)std::setlocale(LC_NUMERIC, "C");

        /* The library directories were gathered as bytes of the host;
         * they are read again in the encoding now chosen. */
        Zol_Obj *path = ZolFetchLibraryPath();
        int count;
        Zol_Obj **elements;
        if (path != NULL &&
            Zol_ListObjGetElements(NULL, path, &count, &elements) == ZOL_OK &&
            count > 0) {
            Zol_IncrRefCount(path);
            Zol_Obj *converted = Zol_NewObj();
            for (int i = 0; i < count; i++) {
                int length;
                const char *text = Zol_GetStringFromObj(elements[i], &length);
                Zol_DynString utf;
                Zol_ConvertFromEncoding(NULL, text, length, &utf);
                (void)Zol_ListObjAppendElement(
                    NULL, converted, Zol_NewStringObj(utf.text, utf.length));
                Zol_DynStringFree(&utf);
            }
            ZolStoreLibraryPath(converted);
            Zol_DecrRefCount(path);
        }
        encodingChosen = 1;
        Zol_RegisterExitHandler(ForgetEncodingChoice, NULL);
    }
    if (keptLatin1 == NULL) {
        keptLatin1 = Zol_AcquireEncoding(NULL, "iso8859-1");
    }
}

/*
 * ------------------------------------------------------------------------
 * Platform variables.
 * ------------------------------------------------------------------------
 */

static void SetPlatformElement(Zol_Interp *interp, const char *element,
                               const char *bytes, int length)
{
    Zol_Obj *value = Zol_NewStringObj(bytes, length);
    Zol_IncrRefCount(value);
    (void)Zol_SetVarValue(interp, "zol_platform", element, value,
                          ZOL_GLOBAL_ONLY);
    Zol_DecrRefCount(value);
}

/* Sets an element to host text, read in the system encoding. */
static void SetPlatformElementFromHost(Zol_Interp *interp,
                                       const char *element, const char *text)
{
    Zol_DynString utf;
    Zol_ConvertFromEncoding(NULL, text, -1, &utf);
    SetPlatformElement(interp, element, utf.text, utf.length);
    Zol_DynStringFree(&utf);
}

static void SetGlobalText(Zol_Interp *interp, const char *name,
                          const char *text)
{
    Zol_Obj *value = Zol_NewStringObj(text, -1);
    Zol_IncrRefCount(value);
    (void)Zol_SetVarValue(interp, name, NULL, value, ZOL_GLOBAL_ONLY);
    Zol_DecrRefCount(value);
}

void ZolpSetPlatformVariables(Zol_Interp *interp)
{
    SetGlobalText(interp, "zolDefaultLibrary", zolDefaultLibrary);
    SetGlobalText(interp, "zol_pkgPath", zolPackagePath);

    SetPlatformElement(interp, "platform", "dos", -1);

    struct utsname name;
    if (uname(&name) == 0) {
        SetPlatformElementFromHost(interp, "os", name.sysname);
        if (std::strchr(name.release, '.') != NULL) {
            SetPlatformElementFromHost(interp, "osVersion", name.release);
        } else if (name.version[0] >= '0' && name.version[0] <= '9') {
            Zol_DynString version;
            Zol_DynStringInit(&version);
            Zol_DynStringAppend(&version, name.version, -1);
            Zol_DynStringAppend(&version, ".", 1);
            Zol_DynStringAppend(&version, name.release, -1);
            SetPlatformElementFromHost(interp, "osVersion", version.text);
            Zol_DynStringFree(&version);
        } else {
            SetPlatformElementFromHost(interp, "osVersion", name.release);
        }
        SetPlatformElementFromHost(interp, "machine", name.machine);
    } else {
        SetPlatformElement(interp, "os", "", 0);
        SetPlatformElement(interp, "osVersion", "", 0);
        SetPlatformElement(interp, "machine", "", 0);
    }

    /* The user's name, read as the env array reads the environment. */
    Zol_DynString buffer;
    const char *user = ZolLookupEnv("USER", &buffer);
    if (user == NULL) {
        user = ZolLookupEnv("LOGNAME", &buffer);
    }
    if (user != NULL) {
        SetPlatformElement(interp, "user", user, buffer.length);
        Zol_DynStringFree(&buffer);
    } else {
        SetPlatformElement(interp, "user", "", 0);
    }
}

/*
 * ------------------------------------------------------------------------
 * The process environment.
 * ------------------------------------------------------------------------
 */

int ZolpFindEnvEntry(const char *name, int *lengthPtr)
{
    int nameLength = static_cast<int>(std::strlen(name));

    /* When the system encoding writes the name as the same bytes (and
     * "=" as itself), the entries are compared in their own bytes:
     * converting every entry on every lookup made each read of env cost
     * a conversion of the whole environment. */
    Zol_DynString native;
    Zol_ConvertToEncoding(NULL, name, nameLength, &native);
    bool direct = native.length == nameLength &&
                  std::memcmp(native.text, name, nameLength) == 0;
    Zol_DynStringFree(&native);
    if (direct) {
        Zol_ConvertToEncoding(NULL, "=", 1, &native);
        direct = native.length == 1 && native.text[0] == '=';
        Zol_DynStringFree(&native);
    }
    int i = 0;
    if (direct) {
        for (; environ != NULL && environ[i] != NULL; i++) {
            const char *entry = environ[i];
            if (std::strncmp(entry, name, nameLength) == 0 &&
                entry[nameLength] == '=') {
                *lengthPtr = nameLength;
                return i;
            }
        }
        *lengthPtr = i;
        return -1;
    }
    for (; environ != NULL && environ[i] != NULL; i++) {
        Zol_DynString entry;
        Zol_ConvertFromEncoding(NULL, environ[i], -1, &entry);
        int match = entry.length > nameLength &&
                    std::memcmp(entry.text, name, nameLength) == 0 &&
                    entry.text[nameLength] == '=';
        Zol_DynStringFree(&entry);
        if (match) {
            *lengthPtr = nameLength;
            return i;
        }
    }
    *lengthPtr = i;
    return -1;
}
