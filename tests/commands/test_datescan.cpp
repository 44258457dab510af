// The date parser: the forms of date, time, zone, weekday, month and
// relative text it reads, the texts it refuses, and the calendar
// arithmetic around daylight saving, each in a zone set by TZ.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "commands/datescan.h"

namespace {

// Seconds since the epoch of a UTC calendar time.
int64_t Utc(int year, int month, int day, int hour = 0, int minute = 0,
            int second = 0)
{
    struct tm when = {};
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_sec = second;
    return static_cast<int64_t>(timegm(&when));
}

// Wednesday, 15 January 2003, 12:34:56 UTC.
const int32_t kBase = static_cast<int32_t>(Utc(2003, 1, 15, 12, 34, 56));

// Runs the tests of a fixture with TZ set to `zone`, and puts the old
// value back afterwards.
class ZoneFixture : public ::testing::Test {
protected:
    explicit ZoneFixture(const char *zone) : zone_(zone) {}

    void SetUp() override
    {
        const char *old = getenv("TZ");
        hadZone_ = old != nullptr;
        if (hadZone_) {
            oldZone_ = old;
        }
        setenv("TZ", zone_, 1);
        tzset();
    }

    void TearDown() override
    {
        if (hadZone_) {
            setenv("TZ", oldZone_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

    // The time that `text` names, or -1 standing for a refusal (no case
    // below names the second before the epoch).
    static int64_t Scan(const char *text, int32_t base, int zone)
    {
        int32_t result = 12345;
        if (ZolScanDate(text, base, zone, &result) != 0) {
            EXPECT_EQ(12345, result) << "a refusal changed the result";
            return -1;
        }
        return result;
    }

private:
    const char *zone_;
    bool hadZone_ = false;
    std::string oldZone_;
};

class DateScanUtc : public ZoneFixture {
protected:
    DateScanUtc() : ZoneFixture("UTC0") {}
};

struct ScanCase {
    const char *text;
    int64_t expected; // -1: the text is refused
};

void RunCases(const std::vector<ScanCase> &cases, int32_t base, int zone,
              int64_t (*scan)(const char *, int32_t, int))
{
    for (const ScanCase &c : cases) {
        EXPECT_EQ(c.expected, scan(c.text, base, zone)) << '"' << c.text << '"';
    }
}

TEST_F(DateScanUtc, CalendarDates)
{
    const int64_t jan2 = Utc(2003, 1, 2);
    RunCases(
        {
            {"1/2/2003", jan2},
            {"1/2", jan2}, // the base time's year
            {"2003-01-02", jan2},
            {"20030102", jan2},
            {"030102", jan2}, // six digits: a two-digit year
            {"2-Jan-2003", jan2},
            {"Jan 2, 2003", jan2},
            {"january 2", jan2},
            {"2 Jan 2003", jan2},
            {"2 jan", jan2},
            {"JAN. 2", jan2},
            {"Sept 3", Utc(2003, 9, 3)},
            {"sep 3", Utc(2003, 9, 3)},
            {"2/29/2000", Utc(2000, 2, 29)},
            {"epoch", 0},
            {"1/1/69", Utc(1969, 1, 1)},
            {"1/1/00", Utc(2000, 1, 1)},
            {"1/1/1902", Utc(1902, 1, 1)},
            {"12/31/2037 23:59:59", Utc(2037, 12, 31, 23, 59, 59)},
            {"12/13/1901", -1},
            {"1/1/2038", -1},
            {"1/1/68", -1}, // 2068
            {"2/29/2001", -1},
            {"4/31/2003", -1},
            {"13/1/2003", -1},
            {"0/1/2003", -1},
            {"1/0/2003", -1},
            {"Sept. 3", -1}, // only three letters and a dot abbreviate
            {"jan", -1},
            {"2003-01", -1},
            {"1/", -1},
            {"jan 2 feb 3", -1}, // two dates
        },
        kBase, ZOL_DATE_ZONE_GMT, Scan);
}

TEST_F(DateScanUtc, TimesOfDay)
{
    const int64_t day = Utc(2003, 1, 15);
    RunCases(
        {
            {"10:30", day + 10 * 3600 + 30 * 60},
            {"10:30:15", day + 10 * 3600 + 30 * 60 + 15},
            {"1030", day + 10 * 3600 + 30 * 60},
            {"5", day + 5 * 3600},
            {"12am", day},
            {"12pm", day + 12 * 3600},
            {"1:30 p.m.", day + 13 * 3600 + 30 * 60},
            {"11:59:59 AM", day + 11 * 3600 + 59 * 60 + 59},
            {"", day}, // nothing: the start of the base day
            {"(a (nested) comment) 10:00", day + 10 * 3600},
            {"10:00 (not closed", day + 10 * 3600},
            {"10:00 \xc3\xa9 bogus", day + 10 * 3600}, // input ends there
            {"13pm", -1},
            {"0am", -1},
            {"12:60", -1},
            {"10:00:60", -1},
            {"24:00", -1},
            {"10:", -1},
            {"10:00 11:00", -1}, // two times
            {"1030 1030", -1},
            {"bogus", -1},
            {"10:00 bogus", -1},
            {",", -1},
            {"99999999999999999999", -1}, // no number wraps into a date
        },
        kBase, ZOL_DATE_ZONE_GMT, Scan);
}

TEST_F(DateScanUtc, DatesWithTimes)
{
    const int64_t jan2 = Utc(2003, 1, 2);
    RunCases(
        {
            {"20030102T101112", jan2 + 36672},
            {"20030102t10:11:12", jan2 + 36672},
            {"20030102 101112", jan2 + 36672},
            {"20030102X101112", -1}, // only t joins a date and a time
            {"20030102 EST", -1},
            {"1/2/2003 10:30pm", jan2 + 22 * 3600 + 30 * 60},
            {"Jan 3 10:30pm 1999", Utc(1999, 1, 3, 22, 30)},
            {"10:30pm jan 3 1999", Utc(1999, 1, 3, 22, 30)},
            {"stardate 54002.5", Utc(2000, 1, 1, 12)},
            {"stardate 57500.0", Utc(2003, 1, 1) + 182 * 86400},
        },
        kBase, ZOL_DATE_ZONE_GMT, Scan);
}

TEST_F(DateScanUtc, Zones)
{
    const int64_t ten = Utc(2003, 1, 15, 10);
    RunCases(
        {
            {"10:00-0500", ten + 5 * 3600},
            {"10:00:00-0130", ten + 90 * 60},
            {"10:00 EST", ten + 5 * 3600},
            {"10:00 EDT", ten + 4 * 3600},
            {"10:00 est dst", ten + 4 * 3600},
            {"10:00 e.s.t.", ten + 5 * 3600},
            {"10:00 jst", ten - 9 * 3600},
            {"10:00 jst.", ten - 9 * 3600},
            {"10:00 utc", ten},
            {"10:00 z", ten},
            {"10:00 a", ten + 3600}, // the letter zones run a-m west
            {"10:00 m", ten + 12 * 3600},
            {"10:00 n", ten - 3600},
            {"10:00 s", ten - 6 * 3600}, // not taken for a plural
            {"10:00 S", ten - 6 * 3600},
            {"10:00 j", -1},
            {"10:00 est pst", -1}, // two zones
            // The calendar date must be within 1902-2037, and the time it
            // names within 32 bits.
            {"12/31/2037 23:00 hst", Utc(2038, 1, 1, 9)},
            {"12/31/2037 23:00-99999", -1},
        },
        kBase, ZOL_DATE_ZONE_GMT, Scan);

    // Without a zone in the text, the zone argument counts.
    EXPECT_EQ(ten + 5 * 3600, Scan("10:00", kBase, 300));
    EXPECT_EQ(ten, Scan("10:00 gmt", kBase, 300));
}

TEST_F(DateScanUtc, RelativeOffsets)
{
    const int64_t day = 86400;
    RunCases(
        {
            // Only relative items: the base time of day is kept.
            {"2 weeks ago", kBase - 14 * day},
            {"+1 day", kBase + day},
            {"-1 day", kBase - day},
            {"3 hours", kBase + 3 * 3600},
            {"10 mins 5 secs", kBase + 605},
            {"1 day 2 hours ago", kBase - day - 7200},
            {"2 fortnights", kBase + 28 * day},
            {"tomorrow", kBase + day},
            {"yesterday", kBase - day},
            {"now", kBase},
            {"this", kBase}, // ends in "s" but is no plural
            {"this day", kBase + day},
            {"thiss", -1},
            {"today", kBase},
            {"next week", kBase + 7 * day},
            {"next 2 days", kBase + 2 * day},
            {"last week", kBase - 7 * day},
            {"1 month", Utc(2003, 2, 15, 12, 34, 56)},
            {"1 year", Utc(2004, 1, 15, 12, 34, 56)},
            {"-13 months", Utc(2001, 12, 15, 12, 34, 56)},
            {"jan 31 1 month", Utc(2003, 2, 28)}, // the month's last day
            // After a date alone a number is a time of day (20:04).
            {"jan 31 2004 1 month", Utc(2003, 2, 28, 20, 4)},
            {"1/31/2004 1 month", Utc(2004, 2, 29)},
            {"1/2/2003 10:00 3 days", Utc(2003, 1, 5, 10)},
            {"1000 years", -1},
            {"2 days ago ago", -1},
            {"+", -1},
            {"- 1", -1},
            {"mondays", -1},
        },
        kBase, ZOL_DATE_ZONE_GMT, Scan);
}

TEST_F(DateScanUtc, WeekdaysAndNamedMonths)
{
    RunCases(
        {
            // The base is a Wednesday.
            {"monday", Utc(2003, 1, 20)},
            {"Mon,", Utc(2003, 1, 20)},
            {"next monday", Utc(2003, 1, 27)},
            {"2 monday", Utc(2003, 1, 27)},
            {"wednesday", Utc(2003, 1, 15)},
            {"wednes", Utc(2003, 1, 15)},
            {"thurs 10:00", Utc(2003, 1, 16, 10)},
            {"monday 1/2/2003", Utc(2003, 1, 2)}, // a date wins
            {"monday tuesday", -1},
            {"next march", Utc(2003, 3, 1)},
            {"next january", Utc(2004, 1, 1)},
            {"next 2 march", Utc(2004, 3, 1)},
            {"next march next april", -1},
        },
        kBase, ZOL_DATE_ZONE_GMT, Scan);
}

// Near the end of the 32-bit range the offsets must not wrap.
TEST_F(DateScanUtc, OffsetsStayWithinRange)
{
    const int32_t late = static_cast<int32_t>(Utc(2038, 1, 19));
    RunCases(
        {
            {"1 day", -1},
            {"2 hours", late + 7200},
            {"1 month", -1},
            {"99999 hours 99999 hours 99999 hours 99999 hours", -1},
        },
        late, ZOL_DATE_ZONE_GMT, Scan);
}

// A US zone with daylight saving from the second Sunday of March to the
// first Sunday of November.
class DateScanEastern : public ZoneFixture {
protected:
    DateScanEastern() : ZoneFixture("EST5EDT,M3.2.0,M11.1.0") {}
};

TEST_F(DateScanEastern, DaylightSavingDecidedByTheCalendar)
{
    // The zone argument is the standard offset; the calendar decides
    // whether daylight saving holds on the day.
    EXPECT_EQ(Utc(2003, 1, 4, 15), Scan("1/4/2003 10:00", kBase, 300));
    EXPECT_EQ(Utc(2003, 7, 4, 14), Scan("7/4/2003 10:00", kBase, 300));
    // A zone in the text says it: est is never daylight time.
    EXPECT_EQ(Utc(2003, 7, 4, 15), Scan("7/4/2003 10:00 est", kBase, 300));
    EXPECT_EQ(Utc(2003, 1, 4, 14), Scan("1/4/2003 10:00 edt", kBase, 300));
    // Greenwich time has none.
    EXPECT_EQ(Utc(2003, 7, 4, 10),
              Scan("7/4/2003 10:00", kBase, ZOL_DATE_ZONE_GMT));
}

TEST_F(DateScanEastern, DaysAcrossTheChangeKeepTheTimeOfDay)
{
    // Noon EST on Saturday 8 March 2003; daylight saving starts the next
    // morning.
    const int32_t saturday = static_cast<int32_t>(Utc(2003, 3, 8, 17));
    EXPECT_EQ(Utc(2003, 3, 9, 16), Scan("1 day", saturday, 300));
    EXPECT_EQ(Utc(2003, 3, 15, 16), Scan("1 week", saturday, 300));
    // Hours are plain seconds.
    EXPECT_EQ(saturday + 24 * 3600, Scan("24 hours", saturday, 300));
    // The coming Monday at local midnight, which is daylight time.
    EXPECT_EQ(Utc(2003, 3, 10, 4), Scan("monday", saturday, 300));
    // A month on from noon in February is noon in March.
    const int32_t february = static_cast<int32_t>(Utc(2003, 2, 20, 17));
    EXPECT_EQ(Utc(2003, 3, 20, 16), Scan("1 month", february, 300));
}

// A zone east of Greenwich without daylight saving.
class DateScanTokyo : public ZoneFixture {
protected:
    DateScanTokyo() : ZoneFixture("JST-9") {}
};

TEST_F(DateScanTokyo, GreenwichMonthsKeepTheTimeOfDayAtTheMonthEnd)
{
    // Months are counted on the local calendar; a Greenwich scan takes
    // the local zone back out, also when the day had to be lowered to
    // the end of a shorter month.
    RunCases(
        {
            {"1 month", Utc(2003, 2, 15)},
            {"jan 31 1 month", Utc(2003, 2, 28)},
            {"jan 30 2 months", Utc(2003, 3, 30)},
            {"12/31/2002 2 months", Utc(2003, 2, 28)},
        },
        static_cast<int32_t>(Utc(2003, 1, 15)), ZOL_DATE_ZONE_GMT, Scan);
}

} // namespace
