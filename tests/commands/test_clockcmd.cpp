// clock format in a local zone with daylight saving, set through TZ: the
// broken-down time and the zone name follow the local calendar unless
// -gmt asks for Greenwich time.

#include <cstdlib>
#include <ctime>
#include <string>

#include "tests/commands/command_runner.h"

namespace {

class ClockEasternTest : public CommandTest {
protected:
    void SetUp() override
    {
        const char *old = getenv("TZ");
        hadZone = old != nullptr;
        if (hadZone) {
            oldZone = old;
        }
        setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
        tzset();
        CommandTest::SetUp();
    }

    void TearDown() override
    {
        CommandTest::TearDown();
        if (hadZone) {
            setenv("TZ", oldZone.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

    bool hadZone = false;
    std::string oldZone;
};

TEST_F(ClockEasternTest, FormatFollowsTheLocalCalendar)
{
    RunTable({
        {"clock format 0", Ok("Wed Dec 31 19:00:00 EST 1969")},
        {"clock format 0 -gmt 1", Ok("Thu Jan 01 00:00:00 GMT 1970")},
        // 4 July 2003, 14:00 UTC, is daylight time.
        {"clock format 1057327200 -format %H%Z", Ok("10EDT")},
        {"clock format 1057327200 -format %H%Z -gmt 1", Ok("14GMT")},
        // The stardate is taken from the local time too: 18:00 on
        // 3 January 1970.
        {"clock format 255600 -format %Q", Ok("Stardate 24008.7")},
    });
}

TEST_F(ClockEasternTest, ScanOfATextThatNamesItsZone)
{
    RunTable({
        {"clock scan {7/4/2003 10:00 edt}", Ok("1057327200")},
        {"clock scan {7/4/2003 10:00 est}", Ok("1057330800")},
        {"clock scan {7/4/2003 10:00-0400}", Ok("1057327200")},
    });
}

TEST_F(ClockEasternTest, ScanOfALocalTimeInWinterAndSummer)
{
    RunTable({
        // 15 January 2003, 10:00 EST is 15:00 UTC; 4 July 2003, 10:00
        // EDT is 14:00 UTC.
        {"clock scan {1/15/2003 10:00}", Ok("1042642800")},
        {"clock scan {7/4/2003 10:00}", Ok("1057327200")},
        // A month on from midnight local time is midnight local time.
        {"clock scan {1 month} -base 1042606800", Ok("1045285200")},
    });
}

} // namespace
