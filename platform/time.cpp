/*
 * time.cpp --
 *
 *	The operating-system layer under timers, sleeps, `clock` and the
 *	date parser: the current time in seconds and microseconds, clock
 *	clicks, the local zone's offset, broken-down time and formatting.
 */

#include <sys/time.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/platform.h"

/* The per-thread broken-down time buffer. */
static Zol_ThreadDataKey brokenDownKey;

int32_t ZolpClockSeconds(void)
{
    return static_cast<int32_t>(std::time(NULL));
}

int32_t ZolpClockClicks(void)
{
    struct timeval now;
    gettimeofday(&now, NULL);
    uint64_t clicks = static_cast<uint64_t>(now.tv_sec) * 1000000u +
                      static_cast<uint64_t>(now.tv_usec);
    return static_cast<int32_t>(static_cast<uint32_t>(clicks));
}

void Zol_CurrentTime(TimeStamp *timePtr)
{
    struct timeval now;
    gettimeofday(&now, NULL);
    timePtr->sec = static_cast<int32_t>(now.tv_sec);
    timePtr->usec = static_cast<int32_t>(now.tv_usec);
}

void ZolGetTime(TimeStamp *timePtr)
{
    Zol_CurrentTime(timePtr);
}

/*
 * The zone's minutes west of UTC in standard time, from the C library's
 * zone settings (read from TZ): the kernel's own zone fields, which
 * gettimeofday would report, are no longer kept on this host.  The hour
 * of daylight-saving time is not added here: the date parser takes it off
 * itself for a time that falls in daylight-saving time, so adding it for
 * every zone that has such rules would put local winter times an hour
 * late.
 */
int ZolpTimeZoneMinutes(int32_t when)
{
    (void)when;
    tzset();
    return static_cast<int>(timezone / 60);
}

struct tm *ZolpBrokenDownTime(const int32_t *timePtr, int useGmt)
{
    struct tm *buffer = static_cast<struct tm *>(
        Zol_GetThreadBlock(&brokenDownKey, sizeof(struct tm)));
    time_t when = static_cast<time_t>(*timePtr);
    struct tm *filled = useGmt ? gmtime_r(&when, buffer)
                               : localtime_r(&when, buffer);
    if (filled == NULL) {
        std::memset(buffer, 0, sizeof(struct tm));
    }
    return buffer;
}

static int IsLeapYear(int year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int ZolpFormatTime(char *buffer, int size, const char *format,
                   const struct tm *timePtr)
{
    if (size <= 0) {
        return 0;
    }
    if (format[0] == '%' && format[1] == 'Q') {
        /* The stardate: the rest of the format is not looked at.  It is
         * still kept within the buffer. */
        int year = timePtr->tm_year + 1900;
        int daysInYear = IsLeapYear(year) ? 366 : 365;
        int written = std::snprintf(
            buffer, static_cast<size_t>(size), "Stardate %2d%03d.%01d",
            timePtr->tm_year - 46, (timePtr->tm_yday + 1) * 1000 / daysInYear,
            (timePtr->tm_hour * 60 + timePtr->tm_min) / 144);
        if (written < 0 || written >= size) {
            buffer[0] = '\0';
            return 0;
        }
        return written;
    }
    return static_cast<int>(
        std::strftime(buffer, static_cast<size_t>(size), format, timePtr));
}
