// The platform's time calls: the current time, clock clicks, broken-down
// time in its per-thread buffer and formatting (strftime and stardates).

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "platform/platform.h"

namespace {

// Noon, 1 January 2000 (UTC).
const int32_t kNoon2000 = 946728000;

std::string Format(const char *format, const struct tm *when, int size = 100)
{
    char buffer[100];
    int length = ZolpFormatTime(buffer, size, format, when);
    return std::string(buffer, length);
}

TEST(PlatformTime, CurrentTimeAgreesWithSecondsAndClicks)
{
    TimeStamp now;
    Zol_CurrentTime(&now);
    int32_t seconds = ZolpClockSeconds();
    EXPECT_GE(now.usec, 0);
    EXPECT_LE(now.usec, 999999);
    // time() reads the C library's coarse clock, which may still be in
    // the previous second just after gettimeofday has passed into the next.
    EXPECT_LE(seconds - now.sec, 2);
    EXPECT_GE(seconds - now.sec, -1);

    TimeStamp later;
    ZolGetTime(&later);
    EXPECT_TRUE(later.sec > now.sec ||
                (later.sec == now.sec && later.usec >= now.usec));

    // Clicks are the microsecond count cut to 32 bits.
    int32_t clicks = ZolpClockClicks();
    TimeStamp after;
    Zol_CurrentTime(&after);
    uint32_t expected = static_cast<uint32_t>(
        static_cast<uint64_t>(static_cast<uint32_t>(after.sec)) * 1000000u +
        static_cast<uint64_t>(after.usec));
    EXPECT_LE(expected - static_cast<uint32_t>(clicks), 1000000u);
}

TEST(PlatformTime, BrokenDownTimeSharesOneBuffer)
{
    int32_t first = kNoon2000;
    struct tm *a = ZolpBrokenDownTime(&first, 1);
    EXPECT_EQ(a->tm_year, 100);
    EXPECT_EQ(a->tm_yday, 0);
    EXPECT_EQ(a->tm_hour, 12);
    int32_t second = kNoon2000 + 86400 * 40;
    struct tm *b = ZolpBrokenDownTime(&second, 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->tm_yday, 40);
    EXPECT_EQ(a->tm_mon, 1);

    // Local time goes through the C library's zone.
    struct tm expected;
    time_t when = kNoon2000;
    localtime_r(&when, &expected);
    struct tm *local = ZolpBrokenDownTime(&first, 0);
    EXPECT_EQ(local->tm_hour, expected.tm_hour);
    EXPECT_EQ(local->tm_mday, expected.tm_mday);
}

TEST(PlatformTime, Stardates)
{
    int32_t when = kNoon2000;
    struct tm noon = *ZolpBrokenDownTime(&when, 1);
    EXPECT_EQ(Format("%Q", &noon), "Stardate 54002.5");
    // Only the stardate, whatever follows.
    EXPECT_EQ(Format("%Q and %Y more", &noon), "Stardate 54002.5");

    // The last minute of a common year: day 365 of 365, 1439 minutes.
    struct tm late = {};
    late.tm_year = 101;
    late.tm_yday = 364;
    late.tm_hour = 23;
    late.tm_min = 59;
    EXPECT_EQ(Format("%Q", &late), "Stardate 551000.9");
    // 1900 is not a leap year, 2000 is: day 60 of each.
    struct tm y1900 = {};
    y1900.tm_year = 0;
    y1900.tm_yday = 59;
    EXPECT_EQ(Format("%Q", &y1900), "Stardate -46164.0");
    struct tm y2000 = {};
    y2000.tm_year = 100;
    y2000.tm_yday = 59;
    EXPECT_EQ(Format("%Q", &y2000), "Stardate 54163.0");
}

TEST(PlatformTime, FormatsThroughStrftimeAndKeepsToTheBuffer)
{
    int32_t when = kNoon2000;
    struct tm noon = *ZolpBrokenDownTime(&when, 1);
    EXPECT_EQ(Format("%Y-%m-%d %H:%M:%S", &noon), "2000-01-01 12:00:00");
    EXPECT_EQ(Format("", &noon), "");

    // A result that does not fit answers 0, the stardate too.
    char small[8];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(ZolpFormatTime(small, 5, "%Y-%m-%d", &noon), 0);
    EXPECT_EQ(ZolpFormatTime(small, 5, "%Q", &noon), 0);
    EXPECT_EQ(small[5], 'x');
    EXPECT_EQ(ZolpFormatTime(small, 0, "%Q", &noon), 0);
}

TEST(PlatformTime, TimeZoneMinutesFollowsTheZoneSettings)
{
    tzset();
    int expected = static_cast<int>(timezone / 60) + (daylight ? 60 : 0);
    EXPECT_EQ(ZolpTimeZoneMinutes(0), expected);
}

} // namespace
