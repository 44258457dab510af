/*
 * packagecmd.cpp --
 *
 *	Packages and the package command.  Each interpreter keeps, by package
 *	name, the version provided (if any) with its client data, and the
 *	versions declared loadable with the scripts that load them.  Requiring
 *	a package that is not provided runs the script of the best version
 *	that suits the request, falling back once to the "package unknown"
 *	script.
 *
 *	A version is decimal numbers joined by single dots.  Its components
 *	compare as numbers of any length: they are compared as digit strings,
 *	so no component is ever converted and none can overflow.
 */

#include "commands/packagecmd.h"

#include <cstring>

#include "core/interp.h"

/* A heap copy of a text. */
static char *CopyText(const char *text)
{
    // The copied count includes the terminating null, so an empty text still gets a one-byte
    // block. The caller owns the result: version texts and the unknown script go back through
    // Zol_FreeMemory, ifneeded scripts through Zol_EventuallyFree.
    size_t length = std::strlen(text);
    char *copy = static_cast<char *>(
        Zol_AllocMemory(ZolCheckedAdd(static_cast<int>(length), 1)));
    std::memcpy(copy, text, length + 1);
    return copy;
}

/*
 * ------------------------------------------------------------------------
 * Versions.
 * ------------------------------------------------------------------------
 */

static int CheckVersionSyntax(Zol_Interp *interp, const char *text)
{
    // Accepts digits joined by single dots and leaves an error message otherwise. "1.2" and "007"
    // pass. An empty text and ".5" fail on the first character, "1." and "1..2" fail at the dot,
    // and "1.a" passes the dot but fails at the letter.
    const char *p = text;
    int valid = (*p >= '0' && *p <= '9');
    for (; valid && *p != '\0'; p++) {
        if (*p == '.') {
            // Looking one character ahead stays inside the string, because the current character
            // is a dot and so not the terminator.
            valid = (p[1] != '.' && p[1] != '\0');
        } else {
            valid = (*p >= '0' && *p <= '9');
        }
    }
    if (!valid) {
        Zol_AppendResult(interp, "expected version number but got \"", text,
                         "\"", (char *)NULL);
        return ZOL_ERROR;
    }
    return ZOL_OK;
}

/*
 * Compares the components at `*first` and `*second` (an exhausted version
 * reads as 0) and moves both to the end of their component: 1, 0 or -1.
 */
static int CompareComponents(const char **first, const char **second)
{
    const char *a = *first;
    const char *b = *second;
    // Leading zeros are skipped so that length can stand for size: "010" becomes "10" and equals
    // "10". A component of zeros becomes an empty run, the same as an exhausted version, which
    // makes "1.0" equal to "1".
    while (*a == '0') {
        a++;
    }
    while (*b == '0') {
        b++;
    }
    const char *aEnd = a;
    const char *bEnd = b;
    while (*aEnd >= '0' && *aEnd <= '9') {
        aEnd++;
    }
    while (*bEnd >= '0' && *bEnd <= '9') {
        bEnd++;
    }
    *first = aEnd;
    *second = bEnd;
    // With leading zeros gone, the longer run of digits is the larger number: "10" beats "9" on
    // length alone, where a plain string comparison would put "9" first.
    if (aEnd - a != bEnd - b) {
        return (aEnd - a > bEnd - b) ? 1 : -1;
    }
    // For runs of equal length, digit order is numeric order. Two empty runs compare zero
    // characters and so come out equal. The next line narrows the result to 1, 0 or -1, which
    // vcompare hands on as its result.
    int order = std::strncmp(a, b, static_cast<size_t>(aEnd - a));
    return (order > 0) - (order < 0);
}

/*
 * 1 when the first version is greater, 0 when equal, -1 when smaller.  In
 * `*satisfiesPtr` (when not NULL): 1 when the versions are equal, or the
 * first is greater with the same major number.
 */
static int CompareVersions(const char *first, const char *second,
                           int *satisfiesPtr)
{
    // Stays 1 while the first components are being compared. A difference found then means
    // different major numbers, which is what rules out satisfaction below.
    int onMajor = 1;
    int result;
    // Walks both versions component by component until one pair differs or both texts are used up.
    // For "1.2" against "1.10" the majors tie, then "2" loses to "10" on length, giving -1. Both
    // texts must have the form CheckVersionSyntax accepts, since the loop steps over nothing but
    // digits and dots.
    for (;;) {
        result = CompareComponents(&first, &second);
        if (result != 0 || (*first == '\0' && *second == '\0')) {
            break;
        }
        // Each dot is skipped separately because one version may already have ended. In "1"
        // against "1.0.3" the first stays at its terminator and reads as 0 for the remaining
        // rounds, so the final 3 decides and the result is -1.
        if (*first == '.') {
            first++;
        }
        if (*second == '.') {
            second++;
        }
        onMajor = 0;
    }
    // Against a request for "1.2", "1.5" satisfies because the difference lies after the major
    // number, while "2.0" does not although it is greater, and "1.1" does not because it is
    // smaller.
    if (satisfiesPtr != NULL) {
        *satisfiesPtr = (result == 0) || (result > 0 && !onMajor);
    }
    return result;
}

/*
 * ------------------------------------------------------------------------
 * The package table.
 * ------------------------------------------------------------------------
 */

/* The package's record, created empty when missing. */
static PackageRecord *LookupPackage(Zol_Interp *interp, const char *name)
{
    // Callers never get NULL here, but a mere lookup can leave an empty record behind. A record
    // with neither a version nor available entries therefore means nothing is known of the
    // package, and PackageNames leaves such records out.
    int isNew;
    Zol_HashEntry *entry = Zol_CreateHashEntry(&interp->packages, name, &isNew);
    if (isNew) {
        PackageRecord *pkg =
            static_cast<PackageRecord *>(Zol_AllocMemory(sizeof(PackageRecord)));
        // A NULL version marks the package as not provided, and this is what the other functions
        // test.
        pkg->version = NULL;
        pkg->available = NULL;
        pkg->clientData = NULL;
        Zol_SetHashValue(entry, pkg);
    }
    return static_cast<PackageRecord *>(Zol_GetHashValue(entry));
}

// Unlike LookupPackage this adds nothing to the table, so the querying forms use it. NULL means
// there is no record at all; a record that is found may still have no version.
static PackageRecord *FindPackage(Zol_Interp *interp, const char *name)
{
    Zol_HashEntry *entry = Zol_FindHashEntry(&interp->packages, name);
    return (entry != NULL) ? static_cast<PackageRecord *>(Zol_GetHashValue(entry))
                           : NULL;
}

// Frees the record and all it owns but not its hash entry, which the caller must remove or discard
// with the table. The client data is not freed, as the record only carries the pointer.
static void FreePackage(PackageRecord *pkg)
{
    Zol_FreeMemory(pkg->version);
    while (pkg->available != NULL) {
        AvailablePackage *avail = pkg->available;
        // The list head moves on before the entry is freed, because the next pointer lives inside
        // that entry.
        pkg->available = avail->next;
        Zol_FreeMemory(avail->version);
        // The script may be the one Zol_RequirePackageData is running at this moment, for instance
        // when it forgets its own package. It is therefore released through Zol_EventuallyFree,
        // which works with the Zol_Retain and Zol_Release pair there.
        Zol_EventuallyFree(avail->script, ZOL_DYNAMIC);
        Zol_FreeMemory(avail);
    }
    Zol_FreeMemory(pkg);
}

// The records are freed before the table is deleted, since the table holds just pointers to them
// and they could not be reached afterwards.
void ZolFreeInterpPackages(Zol_Interp *interp)
{
    Zol_HashSearch search;
    for (Zol_HashEntry *entry = Zol_FirstHashEntry(&interp->packages, &search);
         entry != NULL; entry = Zol_NextHashEntry(&search)) {
        FreePackage(static_cast<PackageRecord *>(Zol_GetHashValue(entry)));
    }
    Zol_DeleteHashTable(&interp->packages);
    Zol_FreeMemory(interp->packageUnknownScript);
    interp->packageUnknownScript = NULL;
}

/*
 * ------------------------------------------------------------------------
 * Providing and requiring.
 * ------------------------------------------------------------------------
 */

int Zol_ProvidePackage(Zol_Interp *interp, const char *name,
                       const char *version)
{
    return Zol_ProvidePackageData(interp, name, version, NULL);
}

// The first call for a package sets its version. A later call succeeds only with an equal version
// and keeps the text first stored: after "1.0", providing "1" is accepted and "1.0" is still
// reported.
int Zol_ProvidePackageData(Zol_Interp *interp, const char *name,
                           const char *version, Zol_ClientData clientData)
{
    PackageRecord *pkg = LookupPackage(interp, name);
    if (pkg->version == NULL) {
        pkg->version = CopyText(version);
        pkg->clientData = clientData;
        return ZOL_OK;
    }
    if (CompareVersions(pkg->version, version, NULL) != 0) {
        Zol_AppendResult(interp, "conflicting versions provided for package \"",
                         name, "\": ", pkg->version, ", then ", version,
                         (char *)NULL);
        return ZOL_ERROR;
    }
    // A repeated provide without client data, such as one from the package command, must not wipe
    // out a pointer stored earlier.
    if (clientData != NULL) {
        pkg->clientData = clientData;
    }
    return ZOL_OK;
}

/* The provided version checked against a requested one (NULL for any):
 * NULL with the conflict message when it does not suit. */
static const char *CheckProvided(Zol_Interp *interp, const char *name,
                                 PackageRecord *pkg, const char *version,
                                 int exact, Zol_ClientData *clientDataPtr)
{
    // An exact request goes by numeric equality, not spelling, so "1.0" suits an exact "1". With
    // have "1.5" and need "1.2", the request passes unless exact is set.
    if (version != NULL) {
        int satisfies;
        int result = CompareVersions(pkg->version, version, &satisfies);
        if (result != 0 && (exact || !satisfies)) {
            Zol_AppendResult(interp, "version conflict for package \"", name,
                             "\": have ", pkg->version, ", need ", version,
                             (char *)NULL);
            return NULL;
        }
    }
    if (clientDataPtr != NULL) {
        *clientDataPtr = pkg->clientData;
    }
    // The returned text still belongs to the record, so it lasts only until the package is
    // forgotten or the interpreter's packages are freed.
    return pkg->version;
}

/* The greatest available version that suits the request, or NULL. */
static AvailablePackage *ChooseAvailable(PackageRecord *pkg,
                                         const char *version, int exact)
{
    AvailablePackage *best = NULL;
    for (AvailablePackage *avail = pkg->available; avail != NULL;
         avail = avail->next) {
        // With entries 1.1, 1.3 and 2.0, a request for 1.2 picks 1.3: 1.1 is too small and 2.0 has
        // another major number. An exact 1.2 finds nothing, and a request without a version picks
        // 2.0.
        if (version != NULL) {
            int satisfies;
            int result = CompareVersions(avail->version, version, &satisfies);
            if (result != 0 && (exact || !satisfies)) {
                continue;
            }
        }
        if (best == NULL ||
            CompareVersions(avail->version, best->version, NULL) > 0) {
            best = avail;
        }
    }
    return best;
}

/* Runs the "package unknown" script for the request; code 0 or the
 * script's code with its error noted. */
static int RunUnknownScript(Zol_Interp *interp, const char *name,
                            const char *version, int exact)
{
    // The whole command is built in a private buffer before it runs, so the script may replace or
    // clear the interpreter's "package unknown" script while it is executing.
    Zol_DynString command;
    Zol_DynStringInit(&command);
    Zol_DynStringAppend(&command, interp->packageUnknownScript, -1);
    Zol_DynStringAppend(&command, " ", 1);
    // The name is added as a list element so that it stays one argument even when it contains
    // spaces. A missing version becomes "{}", an empty argument that keeps "-exact" in its
    // position.
    Zol_DynStringAppendElement(&command, name);
    Zol_DynStringAppend(&command, " ", 1);
    Zol_DynStringAppend(&command, (version != NULL) ? version : "{}", -1);
    if (exact) {
        Zol_DynStringAppend(&command, " -exact", 7);
    }
    int code = Zol_GlobalEval(interp, command.text);
    Zol_DynStringFree(&command);
    if (code == ZOL_ERROR) {
        Zol_AddErrorInfo(interp, "\n    (\"package unknown\" script)");
    }
    return code;
}

const char *Zol_RequirePackage(Zol_Interp *interp, const char *name,
                               const char *version, int exact)
{
    return Zol_RequirePackageData(interp, name, version, exact, NULL);
}

// Gets the package provided if it can, then checks what was provided against the request. Pass 1
// looks at what is known and may end by running the unknown script. Pass 2 looks again, because
// that script may have provided the package or just declared versions of it. The scripts run here
// can change the table, so the record is looked up anew after each one.
const char *Zol_RequirePackageData(Zol_Interp *interp, const char *name,
                                   const char *version, int exact,
                                   Zol_ClientData *clientDataPtr)
{
    PackageRecord *pkg = NULL;
    for (int pass = 1; pass <= 2; pass++) {
        pkg = LookupPackage(interp, name);
        if (pkg->version != NULL) {
            // An already provided version ends the search even if it does not suit the request.
            // CheckProvided then reports the conflict, and no second version is loaded beside it.
            break;
        }
        AvailablePackage *best = ChooseAvailable(pkg, version, exact);
        if (best != NULL) {
            /* The script may replace or forget its own entry. */
            char *script = best->script;
            Zol_Retain(script);
            int code = Zol_GlobalEval(interp, script);
            Zol_Release(script);
            if (code != ZOL_OK) {
                if (code == ZOL_ERROR) {
                    Zol_AddErrorInfo(interp,
                                     "\n    (\"package ifneeded\" script)");
                }
                // Any code but ZOL_OK ends the request, and the result the script left is kept as
                // the message. Only a real error gets the extra trace line.
                return NULL;
            }
            // Drops whatever the script left as its result, since the messages below are appended
            // to the current result.
            Zol_ResetResult(interp);
            // The script may have forgotten the package, which frees the old record. Looking it up
            // again gives a live one, possibly empty.
            pkg = LookupPackage(interp, name);
            break;
        }
        // Without this test on pass 2, the unknown script would run a second time for the same
        // request. Leaving here with no version leads to the "can't find package" message.
        if (pass == 2 || interp->packageUnknownScript == NULL) {
            break;
        }
        if (RunUnknownScript(interp, name, version, exact) != ZOL_OK) {
            return NULL;
        }
        Zol_ResetResult(interp);
    }

    // Also reached when an ifneeded script ran without error but never provided the package.
    if (pkg->version == NULL) {
        Zol_AppendResult(interp, "can't find package ", name, (char *)NULL);
        if (version != NULL) {
            Zol_AppendResult(interp, " ", version, (char *)NULL);
        }
        return NULL;
    }
    // The script chosen for one version may have provided another, so the version actually
    // provided is what gets tested.
    return CheckProvided(interp, name, pkg, version, exact, clientDataPtr);
}

const char *Zol_CheckPackagePresent(Zol_Interp *interp, const char *name,
                                    const char *version, int exact)
{
    return Zol_CheckPackagePresentData(interp, name, version, exact, NULL);
}

// Neither runs scripts nor creates a record, so asking has no side effect on the table. A provided
// version that does not suit gets the same conflict message as in a require.
const char *Zol_CheckPackagePresentData(Zol_Interp *interp, const char *name,
                                        const char *version, int exact,
                                        Zol_ClientData *clientDataPtr)
{
    PackageRecord *pkg = FindPackage(interp, name);
    if (pkg != NULL && pkg->version != NULL) {
        return CheckProvided(interp, name, pkg, version, exact, clientDataPtr);
    }
    Zol_AppendResult(interp, "package ", name, (char *)NULL);
    if (version != NULL) {
        Zol_AppendResult(interp, " ", version, (char *)NULL);
    }
    Zol_AppendResult(interp, " is not present", (char *)NULL);
    return NULL;
}

/*
 * ------------------------------------------------------------------------
 * The package command.
 * ------------------------------------------------------------------------
 */

static void SetStringResult(Zol_Interp *interp, const char *text)
{
    Zol_SetObjResult(interp, Zol_NewStringObj(text, -1));
}

// Names that are not in the table are skipped without an error, and giving no names at all is
// accepted. Forgetting drops both the provided version and the declared scripts.
static int PackageForget(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    for (int i = 2; i < objc; i++) {
        Zol_HashEntry *entry =
            Zol_FindHashEntry(&interp->packages, Zol_GetObjString(objv[i]));
        if (entry != NULL) {
            // The record is freed first because its pointer is read from the hash entry, which the
            // next call removes.
            FreePackage(static_cast<PackageRecord *>(Zol_GetHashValue(entry)));
            Zol_DeleteHashEntry(entry);
        }
    }
    return ZOL_OK;
}

/* The available entry of a version, comparing equal (1 names 1.0). */
static AvailablePackage *FindAvailable(PackageRecord *pkg, const char *version)
{
    // At most one entry can match, since PackageIfneeded replaces the script of an equal version
    // and does not add a second entry.
    for (AvailablePackage *avail = pkg->available; avail != NULL;
         avail = avail->next) {
        if (CompareVersions(avail->version, version, NULL) == 0) {
            return avail;
        }
    }
    return NULL;
}

// With four words it returns the script declared for a version, with five it declares one. An
// unknown package or version in the query form is no error and leaves the result unset.
static int PackageIfneeded(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc != 4 && objc != 5) {
        Zol_WrongArgsError(interp, 2, objv, "package version ?script?");
        return ZOL_ERROR;
    }
    const char *name = Zol_GetObjString(objv[2]);
    const char *version = Zol_GetObjString(objv[3]);
    if (CheckVersionSyntax(interp, version) != ZOL_OK) {
        return ZOL_ERROR;
    }
    if (objc == 4) {
        PackageRecord *pkg = FindPackage(interp, name);
        AvailablePackage *avail =
            (pkg != NULL) ? FindAvailable(pkg, version) : NULL;
        if (avail != NULL) {
            SetStringResult(interp, avail->script);
        }
        return ZOL_OK;
    }
    PackageRecord *pkg = LookupPackage(interp, name);
    AvailablePackage *avail = FindAvailable(pkg, version);
    if (avail != NULL) {
        // Only the script is replaced: the entry keeps its place and its first spelling of the
        // version. The old script may be running now, so it is not freed outright.
        Zol_EventuallyFree(avail->script, ZOL_DYNAMIC);
    } else {
        avail = static_cast<AvailablePackage *>(
            Zol_AllocMemory(sizeof(AvailablePackage)));
        avail->version = CopyText(version);
        avail->next = NULL;
        // Walks the links themselves, not the entries, so an empty list needs no special case.
        // Adding at the end makes "package versions" list the versions in the order they were
        // first declared.
        AvailablePackage **tail = &pkg->available;
        while (*tail != NULL) {
            tail = &(*tail)->next;
        }
        *tail = avail;
    }
    avail->script = CopyText(Zol_GetObjString(objv[4]));
    return ZOL_OK;
}

static int PackageNames(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc != 2) {
        Zol_WrongArgsError(interp, 2, objv, NULL);
        return ZOL_ERROR;
    }
    Zol_Obj *names = Zol_NewListObj(0, NULL);
    Zol_HashSearch search;
    for (Zol_HashEntry *entry = Zol_FirstHashEntry(&interp->packages, &search);
         entry != NULL; entry = Zol_NextHashEntry(&search)) {
        PackageRecord *pkg = static_cast<PackageRecord *>(Zol_GetHashValue(entry));
        // Skips the empty records that a failed require or an unset query through LookupPackage
        // can leave in the table.
        if (pkg->version != NULL || pkg->available != NULL) {
            Zol_ListObjAppendElement(
                NULL, names,
                Zol_NewStringObj(static_cast<const char *>(
                                     Zol_GetHashKey(&interp->packages, entry)),
                                 -1));
        }
    }
    Zol_SetObjResult(interp, names);
    return ZOL_OK;
}

/* present and require: "?-exact? package ?version?". */
static int PackagePresentOrRequire(Zol_Interp *interp, int objc,
                                   Zol_Obj *const objv[], int require)
{
    int exact = 0;
    // When the flag is present, exact is 1 and also serves as the offset of the later words. In
    // "package require -exact foo 1.2" objc is 5, which equals 4 + exact, so the name is word 3
    // and the version word 4.
    if (objc >= 3 && std::strcmp(Zol_GetObjString(objv[2]), "-exact") == 0) {
        exact = 1;
    }
    // A lone "-exact" is taken as the flag and so fails here, because 3 words are neither 4 nor 5.
    // The flag without a version is accepted but has no effect, as any version then suits.
    if (objc != 3 + exact && objc != 4 + exact) {
        Zol_WrongArgsError(interp, 2, objv, "?-exact? package ?version?");
        return ZOL_ERROR;
    }
    const char *name = Zol_GetObjString(objv[2 + exact]);
    const char *version = NULL;
    if (objc == 4 + exact) {
        version = Zol_GetObjString(objv[3 + exact]);
        if (CheckVersionSyntax(interp, version) != ZOL_OK) {
            return ZOL_ERROR;
        }
    }
    const char *found =
        require ? Zol_RequirePackage(interp, name, version, exact)
                : Zol_CheckPackagePresent(interp, name, version, exact);
    // The functions called have already left their message in the interpreter, so only the code
    // needs to be returned.
    if (found == NULL) {
        return ZOL_ERROR;
    }
    SetStringResult(interp, found);
    return ZOL_OK;
}

// Without a version this is a query, and a package that is not provided gives ZOL_OK with no
// result set. With one, the syntax is checked before the table is touched, so a malformed version
// leaves no record.
static int PackageProvide(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc != 3 && objc != 4) {
        Zol_WrongArgsError(interp, 2, objv, "package ?version?");
        return ZOL_ERROR;
    }
    const char *name = Zol_GetObjString(objv[2]);
    if (objc == 3) {
        PackageRecord *pkg = FindPackage(interp, name);
        if (pkg != NULL && pkg->version != NULL) {
            SetStringResult(interp, pkg->version);
        }
        return ZOL_OK;
    }
    const char *version = Zol_GetObjString(objv[3]);
    if (CheckVersionSyntax(interp, version) != ZOL_OK) {
        return ZOL_ERROR;
    }
    return Zol_ProvidePackage(interp, name, version);
}

static int PackageUnknown(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc == 2) {
        if (interp->packageUnknownScript != NULL) {
            SetStringResult(interp, interp->packageUnknownScript);
        }
        return ZOL_OK;
    }
    if (objc != 3) {
        Zol_WrongArgsError(interp, 2, objv, "?command?");
        return ZOL_ERROR;
    }
    // The old script is dropped in either case. An empty argument then leaves the pointer NULL,
    // which is how Zol_RequirePackageData knows that there is no fallback to run.
    Zol_FreeMemory(interp->packageUnknownScript);
    interp->packageUnknownScript = NULL;
    const char *script = Zol_GetObjString(objv[2]);
    if (script[0] != '\0') {
        interp->packageUnknownScript = CopyText(script);
    }
    return ZOL_OK;
}

/* vcompare and vsatisfies. */
static int PackageCompare(Zol_Interp *interp, int objc, Zol_Obj *const objv[],
                          int satisfiesOnly)
{
    if (objc != 4) {
        Zol_WrongArgsError(interp, 2, objv, "version1 version2");
        return ZOL_ERROR;
    }
    const char *first = Zol_GetObjString(objv[2]);
    const char *second = Zol_GetObjString(objv[3]);
    // The second version is checked only if the first is well formed, so one message at most is
    // left.
    if (CheckVersionSyntax(interp, first) != ZOL_OK ||
        CheckVersionSyntax(interp, second) != ZOL_OK) {
        return ZOL_ERROR;
    }
    int satisfies;
    int result = CompareVersions(first, second, &satisfies);
    // For 1.5 and 1.2 both commands give 1. For 2.0 and 1.2 vcompare still gives 1 but vsatisfies
    // gives 0, because the major numbers differ.
    Zol_SetObjResult(interp, Zol_NewIntObj(satisfiesOnly ? satisfies : result));
    return ZOL_OK;
}

static int PackageVersions(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc != 3) {
        Zol_WrongArgsError(interp, 2, objv, "package");
        return ZOL_ERROR;
    }
    // Lists declared versions only, so a package that was provided but never declared gives an
    // empty list, as does an unknown one.
    PackageRecord *pkg = FindPackage(interp, Zol_GetObjString(objv[2]));
    Zol_Obj *versions = Zol_NewListObj(0, NULL);
    for (AvailablePackage *avail = (pkg != NULL) ? pkg->available : NULL;
         avail != NULL; avail = avail->next) {
        Zol_ListObjAppendElement(NULL, versions,
                                 Zol_NewStringObj(avail->version, -1));
    }
    Zol_SetObjResult(interp, versions);
    return ZOL_OK;
}

int Zol_PackageObjCmd(Zol_ClientData clientData, Zol_Interp *interp, int objc,
                      Zol_Obj *const objv[])
{
    (void)clientData;
    static const char *const pkgOptions[] = {
        "forget",  "ifneeded", "names",    "present",  "provide", "require",
        "unknown", "vcompare", "versions", "vsatisfies", NULL};
    // These values are positions in pkgOptions, so both lists must keep the same order. A new
    // option needs a string, a constant at the same position and a case below.
    enum {
        PKG_FORGET,
        PKG_IFNEEDED,
        PKG_NAMES,
        PKG_PRESENT,
        PKG_PROVIDE,
        PKG_REQUIRE,
        PKG_UNKNOWN,
        PKG_VCOMPARE,
        PKG_VERSIONS,
        PKG_VSATISFIES
    };
    if (objc < 2) {
        Zol_WrongArgsError(interp, 1, objv, "option ?arg arg ...?");
        return ZOL_ERROR;
    }
    int index;
    if (Zol_GetIndexFromObj(interp, objv[1], pkgOptions, "option", 0,
                            &index) != ZOL_OK) {
        return ZOL_ERROR;
    }
    switch (index) {
    case PKG_FORGET:
        return PackageForget(interp, objc, objv);
    case PKG_IFNEEDED:
        return PackageIfneeded(interp, objc, objv);
    case PKG_NAMES:
        return PackageNames(interp, objc, objv);
    case PKG_PRESENT:
        return PackagePresentOrRequire(interp, objc, objv, 0);
    case PKG_PROVIDE:
        return PackageProvide(interp, objc, objv);
    case PKG_REQUIRE:
        return PackagePresentOrRequire(interp, objc, objv, 1);
    case PKG_UNKNOWN:
        return PackageUnknown(interp, objc, objv);
    case PKG_VCOMPARE:
        return PackageCompare(interp, objc, objv, 0);
    case PKG_VERSIONS:
        return PackageVersions(interp, objc, objv);
    case PKG_VSATISFIES:
        return PackageCompare(interp, objc, objv, 1);
    default:
        // Reached only if the table gains an entry that has no case here.
        ZolPanic("Zol_PackageObjCmd: bad option index to pkgOptions");
    }
    return ZOL_OK;
}
