/*
 * clockcmd.cpp --
 *
 *	The clock command: the current time in seconds or clicks, formatting
 *	a time with strftime conversions (and the stardate "%Q"), and reading
 *	free-form date text through the date parser.  Times are seconds since
 *	the epoch as 32-bit integers.
 */

#include "commands/clockcmd.h"

#include <cstdint>
#include <cstring>
#include <ctime>

#include "commands/datescan.h"
#include "core/memory.h"
#include "platform/platform.h"

static const char *const clockOptions[] = {
    "clicks", "format", "scan", "seconds", NULL,
};

enum ClockOption { CLOCK_CLICKS, CLOCK_FORMAT, CLOCK_SCAN, CLOCK_SECONDS };

static const char *const formatSwitches[] = {"-format", "-gmt", NULL};
enum FormatSwitch { FORMAT_FORMAT, FORMAT_GMT };

static const char *const scanSwitches[] = {"-base", "-gmt", NULL};
enum ScanSwitch { SCAN_BASE, SCAN_GMT };

/* clock clicks ?-milliseconds? */
static int ClockClicks(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    static const char milliseconds[] = "-milliseconds";
    if (objc > 3) {
        Zol_WrongArgsError(interp, 2, objv, "?-milliseconds?");
        return ZOL_ERROR;
    }
    if (objc == 2) {
        Zol_SetObjResult(interp, Zol_NewLongObj(ZolpClockClicks()));
        return ZOL_OK;
    }

    /* Any prefix of the switch will do, the empty word included. */
    int length;
    const char *word = Zol_GetStringFromObj(objv[2], &length);
    if (static_cast<size_t>(length) >= sizeof(milliseconds) ||
        memcmp(word, milliseconds, static_cast<size_t>(length)) != 0) {
        Zol_AppendResult(interp, "bad switch \"", word,
                         "\": must be -milliseconds",
                         static_cast<char *>(NULL));
        return ZOL_ERROR;
    }
    TimeStamp now;
    Zol_CurrentTime(&now);
    uint32_t clicks = static_cast<uint32_t>(now.sec) * 1000u +
                      static_cast<uint32_t>(now.usec / 1000);
    Zol_SetObjResult(interp, Zol_NewLongObj(static_cast<int32_t>(clicks)));
    return ZOL_OK;
}

/* The buffer strftime gets for a stretch of format text: its bytes, room
 * for 39 bytes of output for each "%", and the terminating NUL. */
static long long FormatRoom(const char *text, size_t length)
{
    long long room = 1 + static_cast<long long>(length);
    for (size_t i = 0; i < length; i++) {
        if (text[i] == '%') {
            room += 39;
        }
    }
    return room;
}

/* The bytes of the item at `p`: a whole conversion ("%", its flags, width
 * and modifier, and the conversion character) or one other byte. */
static size_t FormatItemLength(const char *p)
{
    if (*p != '%') {
        return 1;
    }
    const char *q = p + 1;
    while (*q != '\0' && std::strchr("_-0^#", *q) != NULL) {
        q++;
    }
    while (*q >= '0' && *q <= '9') {
        q++;
    }
    if (*q == 'E' || *q == 'O') {
        q++;
    }
    if (*q != '\0') {
        q++;
    }
    return static_cast<size_t>(q - p);
}

/* A format whose buffer would be larger than this is formatted in pieces
 * of at most this room each, cut between conversions, so that no buffer
 * size can overflow; strftime's conversions do not depend on each other,
 * so the text is the same. */
static const long long kFormatPieceRoom = 1 << 20;

/*
 * Formats `clockValue` with `format`, in UTC when `useGmt` is set, and
 * leaves the text in the result.  The format goes to strftime in the
 * system encoding and the text comes back from it, so characters of the
 * format outside the conversions come through unchanged.
 */
static int ClockFormat(Zol_Interp *interp, int32_t clockValue, int useGmt,
                       const char *format)
{
    if (format[0] == '\0') {
        return ZOL_OK;
    }

    Zol_DynString native;
    Zol_ConvertToEncoding(NULL, format, -1, &native);
    const char *nativeFormat = Zol_DynStringValue(&native);
    size_t formatLength = strlen(nativeFormat);
    const struct tm *when = ZolpBrokenDownTime(&clockValue, useGmt);

    /* The stardate ignores the rest of the format: it is one piece. */
    bool stardate = nativeFormat[0] == '%' && nativeFormat[1] == 'Q';

    Zol_DynString output;
    Zol_DynStringInit(&output);
    Zol_DynString piece;
    Zol_DynStringInit(&piece);
    Zol_DynString buffer;
    Zol_DynStringInit(&buffer);
    int total = 0;
    const char *p = nativeFormat;
    const char *end = nativeFormat + formatLength;
    bool whole = stardate ||
                 FormatRoom(nativeFormat, formatLength) <= kFormatPieceRoom;
    while (p < end) {
        /* The longest run of whole items that fits one piece (at least
         * one item). */
        const char *stop = p;
        if (whole) {
            stop = end;
        } else {
            long long room = 1;
            while (stop < end) {
                size_t item = FormatItemLength(stop);
                long long itemRoom = FormatRoom(stop, item) - 1;
                if (stop > p && room + itemRoom > kFormatPieceRoom) {
                    break;
                }
                room += itemRoom;
                stop += item;
            }
        }
        Zol_DynStringSetLength(&piece, 0);
        Zol_DynStringAppend(&piece, p, static_cast<int>(stop - p));
        long long room = stardate ? 64 : FormatRoom(piece.text, piece.length);
        int size = static_cast<int>(room);
        Zol_DynStringSetLength(&buffer, size);
        int written = ZolpFormatTime(Zol_DynStringValue(&buffer), size,
                                     Zol_DynStringValue(&piece), when);
        Zol_DynStringAppend(&output, Zol_DynStringValue(&buffer), written);
        total = ZolCheckedAdd(total, written);
        p = stop;
    }
    Zol_DynStringFree(&buffer);
    Zol_DynStringFree(&piece);
    Zol_DynStringFree(&native);
    if (total == 0) {
        Zol_DynStringFree(&output);
        Zol_AppendResult(interp, "bad format string \"", format, "\"",
                         static_cast<char *>(NULL));
        return ZOL_ERROR;
    }

    Zol_DynString text;
    Zol_ConvertFromEncoding(NULL, Zol_DynStringValue(&output), output.length,
                            &text);
    Zol_DynStringFree(&output);
    Zol_DynStringToResult(interp, &text);
    return ZOL_OK;
}

/* clock format clockval ?-format string? ?-gmt boolean? */
static int ClockFormatCmd(Zol_Interp *interp, int objc,
                          Zol_Obj *const objv[])
{
    if (objc < 3 || objc > 7 || objc % 2 == 0) {
        Zol_WrongArgsError(interp, 2, objv,
                           "clockval ?-format string? ?-gmt boolean?");
        return ZOL_ERROR;
    }
    int32_t clockValue;
    if (Zol_GetLongFromObj(interp, objv[2], &clockValue) != ZOL_OK) {
        return ZOL_ERROR;
    }
    const char *format = "%a %b %d %X %Z %Y";
    int useGmt = 0;
    for (int i = 3; i < objc; i += 2) {
        int index;
        if (Zol_GetIndexFromObj(interp, objv[i], formatSwitches, "switch", 0,
                                &index) != ZOL_OK) {
            return ZOL_ERROR;
        }
        switch (index) {
        case FORMAT_FORMAT:
            format = Zol_GetStringFromObj(objv[i + 1], NULL);
            break;
        case FORMAT_GMT:
            if (Zol_GetBooleanFromObj(interp, objv[i + 1], &useGmt) !=
                ZOL_OK) {
                return ZOL_ERROR;
            }
            break;
        default:
            Zol_FatalError(
                "Zol_ClockObjCmd: bad switch index to formatSwitches");
        }
    }
    return ClockFormat(interp, clockValue, useGmt, format);
}

/* clock scan dateString ?-base clockValue? ?-gmt boolean? */
static int ClockScanCmd(Zol_Interp *interp, int objc, Zol_Obj *const objv[])
{
    if (objc < 3 || objc > 7 || objc % 2 == 0) {
        Zol_WrongArgsError(interp, 2, objv,
                           "dateString ?-base clockValue? ?-gmt boolean?");
        return ZOL_ERROR;
    }
    int32_t baseTime = 0;
    int haveBase = 0;
    int useGmt = 0;
    for (int i = 3; i < objc; i += 2) {
        int index;
        if (Zol_GetIndexFromObj(interp, objv[i], scanSwitches, "switch", 0,
                                &index) != ZOL_OK) {
            return ZOL_ERROR;
        }
        switch (index) {
        case SCAN_BASE:
            if (Zol_GetLongFromObj(interp, objv[i + 1], &baseTime) !=
                ZOL_OK) {
                return ZOL_ERROR;
            }
            haveBase = 1;
            break;
        case SCAN_GMT:
            if (Zol_GetBooleanFromObj(interp, objv[i + 1], &useGmt) !=
                ZOL_OK) {
                return ZOL_ERROR;
            }
            break;
        default:
            Zol_FatalError("Zol_ClockObjCmd: bad switch index to scanSwitches");
        }
    }

    if (!haveBase) {
        baseTime = ZolpClockSeconds();
    }
    int zone = useGmt ? ZOL_DATE_ZONE_GMT : ZolpTimeZoneMinutes(baseTime);

    const char *dateString = Zol_GetStringFromObj(objv[2], NULL);
    int32_t result;
    if (ZolScanDate(dateString, baseTime, zone, &result) < 0) {
        Zol_AppendResult(interp, "unable to convert date-time string \"",
                         dateString, "\"", static_cast<char *>(NULL));
        return ZOL_ERROR;
    }
    Zol_SetObjResult(interp, Zol_NewLongObj(result));
    return ZOL_OK;
}

int Zol_ClockObjCmd(Zol_ClientData clientData, Zol_Interp *interp, int objc,
                    Zol_Obj *const objv[])
{
    (void)clientData;
    if (objc < 2) {
        Zol_WrongArgsError(interp, 1, objv, "option ?arg ...?");
        return ZOL_ERROR;
    }
    int index;
    if (Zol_GetIndexFromObj(interp, objv[1], clockOptions, "option", 0,
                            &index) != ZOL_OK) {
        return ZOL_ERROR;
    }
    switch (index) {
    case CLOCK_CLICKS:
        return ClockClicks(interp, objc, objv);
    case CLOCK_FORMAT:
        return ClockFormatCmd(interp, objc, objv);
    case CLOCK_SCAN:
        return ClockScanCmd(interp, objc, objv);
    case CLOCK_SECONDS:
        if (objc != 2) {
            Zol_WrongArgsError(interp, 2, objv, NULL);
            return ZOL_ERROR;
        }
        Zol_SetObjResult(interp, Zol_NewLongObj(ZolpClockSeconds()));
        return ZOL_OK;
    default:
        Zol_FatalError("Zol_ClockObjCmd: bad option index to clockOptions");
    }
    return ZOL_ERROR;
}
