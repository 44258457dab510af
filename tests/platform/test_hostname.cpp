// The host name: cached for the life of the process, the node name kept
// when the resolver does not know it, and cut to the cache's room at a
// character boundary.

#include <gtest/gtest.h>

#include <string>

#include "io/init.h"
#include "platform/hostname.h"

namespace {

class HostNameTest : public ::testing::Test {
protected:
    void SetUp() override { ZolInitSubsystems(); }

    static std::string Choose(const std::string &nodeName)
    {
        char buffer[ZOL_HOST_NAME_ROOM + 8];
        std::string(sizeof buffer, '\x7f').copy(buffer, sizeof buffer);
        ZolpChooseHostName(nodeName.c_str(), buffer);
        // Nothing past the cache's room is ever written.
        for (size_t i = ZOL_HOST_NAME_ROOM; i < sizeof buffer; i++) {
            EXPECT_EQ(buffer[i], '\x7f') << "byte " << i;
        }
        return buffer;
    }
};

TEST_F(HostNameTest, CachedTextIsTheSameOnEveryCall)
{
    const char *first = Zol_LocalHostName();
    std::string text = first;
    const char *second = Zol_LocalHostName();
    EXPECT_EQ(first, second);
    EXPECT_EQ(text, second);
    EXPECT_FALSE(text.empty());
}

TEST_F(HostNameTest, UnknownNodeNameIsKept)
{
    EXPECT_EQ(Choose("zol-no-such-host.invalid"), "zol-no-such-host.invalid");
    EXPECT_EQ(Choose("zol-no-such-host-either"), "zol-no-such-host-either");
}

TEST_F(HostNameTest, DottedNameFallsBackToItsFirstPart)
{
    // The full name is unknown; its part before the first dot is a name the
    // resolver always knows.
    EXPECT_EQ(Choose("localhost.zol-no-such-domain.invalid"),
              Choose("localhost"));
}

TEST_F(HostNameTest, LongNamesAreCutToTheRoom)
{
    std::string ascii(300, 'a');
    EXPECT_EQ(Choose(ascii), std::string(ZOL_HOST_NAME_ROOM - 1, 'a'));

    // A two-byte character that would straddle the end is left out whole.
    std::string straddling(ZOL_HOST_NAME_ROOM - 2, 'b');
    straddling += "\xC3\xA9tail";
    EXPECT_EQ(Choose(straddling), std::string(ZOL_HOST_NAME_ROOM - 2, 'b'));

    std::string wide;
    for (int i = 0; i < 200; i++) {
        wide += "\xC3\xA9";
    }
    std::string cut = Choose(wide);
    EXPECT_EQ(cut.size(), static_cast<size_t>(ZOL_HOST_NAME_ROOM - 1));
    EXPECT_EQ(cut, wide.substr(0, ZOL_HOST_NAME_ROOM - 1));
}

TEST_F(HostNameTest, SocketsAreAvailable)
{
    EXPECT_EQ(ZolpSocketsAvailable(NULL), 0);
}

} // namespace
