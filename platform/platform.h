/*
 * platform.h --
 *
 *	The operating-system side of the interpreter: the calls that differ
 *	from one host to another.
 */

#ifndef ZOL_PLATFORM_H
#define ZOL_PLATFORM_H

#include "core/zol.h"

/* Memory: the C library's allocator, nothing more. */
ZOL_INTERNAL void *ZolpAllocMemory(int size);
ZOL_INTERNAL void ZolpFreeMemory(void *block);
ZOL_INTERNAL void *ZolpReallocMemory(void *block, int size);

/* The global lock brackets process-wide start-up, finalisation and the
 * encoding search.  Single-threaded: it does nothing. */
ZOL_INTERNAL void ZolpLockGlobalState(void);
ZOL_INTERNAL void ZolpUnlockGlobalState(void);
ZOL_INTERNAL void ZolpFinalizeThreadHook(void);

/* Once per process, at start-up: ignores SIGPIPE, so that writing to a
 * closed pipe or socket is an error and not the end of the program. */
ZOL_INTERNAL void ZolpInitPlatform(void);

/*
 * 1 while the current thread's stack has room for another level of
 * evaluation, 0 once less than a quarter of it is left.  Consulted before
 * every evaluation, so that deep recursion through scripts ends with the
 * nesting error instead of overflowing the stack whatever its size.
 */
ZOL_INTERNAL int ZolHasStackSpace(void);

/*
 * ------------------------------------------------------------------------
 * Start-up values taken from the host.
 * ------------------------------------------------------------------------
 */

/*
 * The full path of the running program (UTF-8) from the name it was
 * started under: a name with "/" is taken as it is, any other is looked
 * for along PATH; a relative result is made absolute from the current
 * directory.  Found once and kept; NULL when it cannot be found.
 */
ZOL_INTERNAL const char *ZolpLocateExecutable(const char *argv0);
/* Frees the kept path (process finalisation). */
ZOL_INTERNAL void ZolpForgetExecutablePath(void);

/*
 * Builds the list of directories where the script library may be and
 * stores it as the library path: the encoding directory, ZOL_LIBRARY
 * (and its sibling named for this version), six places around the
 * executable (host text, may be NULL), then "../../lib/zol8.4".
 */
ZOL_INTERNAL void ZolpInitLibraryPath(const char *executablePath);

/*
 * Once per process: the system encoding from LC_ALL, LC_CTYPE or LANG
 * (the first set and not empty), the C library's character classes from
 * the environment while numbers stay in the C form, and the library path
 * read again in the chosen encoding.  Keeps "iso8859-1" loaded.
 */
ZOL_INTERNAL void ZolpChooseSystemEncoding(void);
/* The selection step of the above for one locale name (NULL or empty:
 * none): the table of locale names, else the lower-cased text after the
 * first ".", else "cp437".  A name that cannot be loaded leaves the
 * system encoding as it was. */
ZOL_INTERNAL void ZolpSelectEncodingForLocale(const char *locale);

/* Sets zolDefaultLibrary, zol_pkgPath and the zol_platform elements
 * platform, os, osVersion, machine and user. */
ZOL_INTERNAL void ZolpSetPlatformVariables(Zol_Interp *interp);

/*
 * The index in the process environment of the entry named `name`, with
 * the name's length in *lengthPtr; -1 when there is none, and then
 * *lengthPtr holds the number of entries.
 */
ZOL_INTERNAL int ZolpFindEnvEntry(const char *name, int *lengthPtr);

/*
 * ------------------------------------------------------------------------
 * Time.
 * ------------------------------------------------------------------------
 */

struct tm;

/* Seconds since the epoch, from the C library's time(). */
ZOL_INTERNAL int32_t ZolpClockSeconds(void);
/* seconds x 1000000 + microseconds, truncated to 32 bits: wraps about
 * every 71.6 minutes. */
ZOL_INTERNAL int32_t ZolpClockClicks(void);
/* The same as Zol_CurrentTime. */
ZOL_INTERNAL void ZolGetTime(TimeStamp *timePtr);
/* Minutes west of UTC of the local zone's standard time, plus 60 when the
 * zone keeps daylight-saving time.  The time is not consulted. */
ZOL_INTERNAL int ZolpTimeZoneMinutes(int32_t when);
/* The broken-down form of `*timePtr`, in UTC when `useGmt` is set and in
 * local time otherwise.  The answer is a per-thread buffer that the next
 * call overwrites. */
ZOL_INTERNAL struct tm *ZolpBrokenDownTime(const int32_t *timePtr,
                                           int useGmt);
/* Formats `timePtr` into `buffer` with strftime, or as a stardate when the
 * format begins with "%Q".  Answers the bytes written without the NUL, 0
 * when the result does not fit. */
ZOL_INTERNAL int ZolpFormatTime(char *buffer, int size, const char *format,
                                const struct tm *timePtr);

/* The highest descriptor the notifier waits on + 1, 0 for none. */
ZOL_INTERNAL int ZolpWatchedFdLimit(void);

#endif
