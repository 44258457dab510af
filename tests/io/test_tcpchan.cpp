// TCP channels below the script level: ports from text, waiting on a
// descriptor, stream sockets handed over as descriptors, a peer's reset
// read as end of file, a connect that is still pending on a non-blocking
// channel, and server sockets that outlive the interpreter that made them.

#include "tests/io/chan_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/tcpchan.h"

using namespace chantest;

namespace {

std::string Eval(Zol_Interp *interp, const std::string &script)
{
    int code = Zol_EvalScript(interp, script.c_str(), -1, 0);
    std::string result = Zol_GetStringResult(interp);
    return code == ZOL_OK ? result : "error: " + result;
}

// A listening socket on 127.0.0.1 and a port the stack chose.
int Listener(int backlog, int *portPtr)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in addr;
    std::memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(0, bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)));
    EXPECT_EQ(0, listen(fd, backlog));
    socklen_t length = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length);
    *portPtr = ntohs(addr.sin_port);
    return fd;
}

// Services events until `done` answers true, for at most two seconds.
template <typename Done> bool ServeUntil(Done done)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        if (!Zol_DoOneEvent(ZOL_DONT_WAIT)) {
            usleep(1000);
        }
    }
    return true;
}

class TcpTest : public ChannelTest {
protected:
    void TearDown() override
    {
        while (Zol_DoOneEvent(ZOL_DONT_WAIT)) {
        }
    }
};

TEST_F(TcpTest, PortsFromText)
{
    struct Case {
        const char *text;
        int code;
        int port;
        const char *message;
    };
    const Case cases[] = {
        {"0", ZOL_OK, 0, ""},
        {"8080", ZOL_OK, 8080, ""},
        {"0x10", ZOL_OK, 16, ""},
        {"65535", ZOL_OK, 65535, ""},
        {"http", ZOL_OK, 80, ""},
        {"echo", ZOL_OK, 7, ""},
        {"65536", ZOL_ERROR, -1, "couldn't open socket: port number too high"},
        {"99999999999", ZOL_ERROR, -1,
         "integer value too large to represent"},
        {"no-such-service", ZOL_ERROR, -1,
         "expected integer but got \"no-such-service\""},
        {"", ZOL_ERROR, -1, "expected integer but got \"\""},
    };
    Zol_Interp *interp = Zol_CreateInterp();
    for (const Case &c : cases) {
        Zol_ResetResult(interp);
        int port = -1;
        EXPECT_EQ(c.code, ZolGetPortFromString(interp, c.text, "tcp", &port))
            << c.text;
        EXPECT_EQ(c.port, port) << c.text;
        EXPECT_EQ(std::string(c.message), Zol_GetStringResult(interp))
            << c.text;
    }
    Zol_DeleteInterp(interp);
}

TEST_F(TcpTest, WaitForFile)
{
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    // Nothing to read: a poll answers at once, a limit runs out.
    EXPECT_EQ(0, ZolWaitForFile(fds[0], ZOL_READABLE, 0));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, ZolWaitForFile(fds[0], ZOL_READABLE, 60));
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(50));
    EXPECT_LT(waited, std::chrono::seconds(2));
    // The answer holds only the events asked for.
    EXPECT_EQ(ZOL_WRITABLE,
              ZolWaitForFile(fds[1], ZOL_READABLE | ZOL_WRITABLE, 0));
    ASSERT_EQ(1, write(fds[1], "x", 1));
    EXPECT_EQ(ZOL_READABLE,
              ZolWaitForFile(fds[0], ZOL_READABLE | ZOL_EXCEPTION, -1));
    EXPECT_EQ(0, ZolWaitForFile(fds[0], ZOL_WRITABLE, 0));
    close(fds[0]);
    close(fds[1]);
}

TEST_F(TcpTest, DescriptorsAboveTheSelectLimitCanBeWaitedOn)
{
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    int high = fcntl(fds[1], F_DUPFD, 1100);
    if (high < 0) {
        close(fds[0]);
        close(fds[1]);
        GTEST_SKIP() << "no descriptor above 1100";
    }
    EXPECT_EQ(ZOL_WRITABLE, ZolWaitForFile(high, ZOL_WRITABLE, 0));
    close(high);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(TcpTest, StreamSocketDescriptorBecomesTcpChannel)
{
    int fds[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    Zol_Channel chan = ZolpMakeFileChannel(fds[0], ZOL_READABLE | ZOL_WRITABLE);
    ASSERT_NE(nullptr, chan);
    EXPECT_STREQ("tcp", Zol_ChannelDriver(chan)->driverName);
    EXPECT_EQ("sock" + std::to_string(fds[0]), Zol_ChannelName(chan));
    EXPECT_EQ("auto crlf", Option(chan, "-translation"));
    EXPECT_EQ(ZOL_READABLE | ZOL_WRITABLE, Zol_ChannelModes(chan));
    EXPECT_EQ(3, Zol_Write(chan, "a\nb", 3));
    EXPECT_EQ(0, Zol_FlushOutput(chan));
    char buffer[16];
    ASSERT_EQ(4, read(fds[1], buffer, sizeof(buffer)));
    EXPECT_EQ("a\r\nb", std::string(buffer, 4));
    ASSERT_EQ(5, write(fds[1], "x\r\ny\n", 5));
    EXPECT_EQ("x", Gets(chan));
    EXPECT_EQ("y", Gets(chan));
    close(fds[1]);
    EXPECT_EQ("<-1>", Gets(chan));
    EXPECT_TRUE(Zol_ChannelAtEof(chan));
    EXPECT_EQ(ZOL_OK, Zol_Close(NULL, chan));
}

TEST_F(TcpTest, PeerResetIsEndOfFile)
{
    int port;
    int listener = Listener(5, &port);
    Zol_Channel chan =
        ZolOpenTcpClient(NULL, port, "127.0.0.1", NULL, 0, 0);
    ASSERT_NE(nullptr, chan);
    int peer = accept(listener, NULL, NULL);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(3, write(peer, "hi\n", 3));
    // Closing with unread input makes the stack reset the connection.
    char unread[] = "unread";
    EXPECT_EQ(6, Zol_Write(chan, unread, 6));
    EXPECT_EQ(0, Zol_FlushOutput(chan));
    usleep(20000);
    struct linger hard = {1, 0};
    setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
    close(peer);
    usleep(20000);
    EXPECT_EQ("hi", Gets(chan));
    EXPECT_EQ("<-1>", Gets(chan));
    EXPECT_TRUE(Zol_ChannelAtEof(chan));
    Zol_Close(NULL, chan);
    close(listener);
}

TEST_F(TcpTest, PendingConnectWouldBlockOnNonBlockingChannel)
{
    // A listener whose queue is full leaves further connects pending.
    int port;
    int listener = Listener(0, &port);
    std::vector<int> fillers;
    Zol_Channel pending = NULL;
    for (int i = 0; i < 8 && pending == NULL; i++) {
        Zol_Channel chan =
            ZolOpenTcpClient(NULL, port, "127.0.0.1", NULL, 0, 1);
        ASSERT_NE(nullptr, chan);
        Zol_ClientData handle;
        Zol_ChannelHandle(chan, ZOL_WRITABLE, &handle);
        int fd = static_cast<int>(reinterpret_cast<intptr_t>(handle));
        if (ZolWaitForFile(fd, ZOL_WRITABLE, 100) == 0) {
            pending = chan;
        } else {
            Zol_Close(NULL, chan);
        }
    }
    if (pending == NULL) {
        close(listener);
        GTEST_SKIP() << "the stack completes every connect at once";
    }
    ASSERT_EQ(ZOL_OK, Zol_SetChannelBlocking(NULL, pending, 1));
    char buffer[8];
    EXPECT_EQ(0, Zol_ReadBytes(pending, buffer, sizeof(buffer)));
    EXPECT_TRUE(Zol_ChannelBlocked(pending));
    Zol_Close(NULL, pending);
    close(listener);
}

TEST_F(TcpTest, ServerOutlivesItsInterpreter)
{
    Zol_Interp *interp = Zol_CreateInterp();
    ASSERT_EQ("", Eval(interp, R"(
        proc keep {chan addr port} {set ::accepted $chan}
        set srv [socket -server keep -myaddr 127.0.0.1 0]
        set port [lindex [fconfigure $srv -sockname] 2]
        set done {}
    )"));
    int port = std::stoi(Eval(interp, "set port"));
    Zol_Channel server = Zol_FindChannel(interp, Eval(interp, "set srv").c_str(),
                                         NULL);
    ASSERT_NE(nullptr, server);
    // Another holder keeps the server open after the interpreter goes.
    Zol_RegisterChannel(NULL, server);
    Zol_DeleteInterp(interp);

    int client = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in addr;
    std::memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, connect(client, reinterpret_cast<sockaddr *>(&addr),
                         sizeof(addr)));
    // The connection is accepted and closed at once: the client reads the
    // end of the stream.
    bool ended = ServeUntil([&] {
        return ZolWaitForFile(client, ZOL_READABLE, 0) != 0;
    });
    EXPECT_TRUE(ended);
    char buffer[4];
    EXPECT_EQ(0, read(client, buffer, sizeof(buffer)));
    close(client);
    EXPECT_EQ(ZOL_OK, Zol_ForgetChannel(NULL, server));
}

TEST_F(TcpTest, DeletingInterpreterClosesItsServers)
{
    // The interpreter's channel table and its accept records go one after
    // the other, in either order; closing a server in between must leave
    // no record behind in a table still to be walked (the sanitizer build
    // checks).
    for (int servers = 1; servers <= 3; servers++) {
        Zol_Interp *interp = Zol_CreateInterp();
        for (int i = 0; i < servers; i++) {
            ASSERT_EQ("", Eval(interp, "socket -server {set x} "
                                       "-myaddr 127.0.0.1 0; set done {}"));
        }
        Zol_DeleteInterp(interp);
    }
}

TEST_F(TcpTest, AcceptedChannelKeepsNoInterpreterReference)
{
    Zol_Interp *interp = Zol_CreateInterp();
    ASSERT_EQ("", Eval(interp, R"(
        proc keep {chan addr port} {set ::accepted $chan}
        set srv [socket -server keep -myaddr 127.0.0.1 0]
        set port [lindex [fconfigure $srv -sockname] 2]
        set c [socket 127.0.0.1 $port]
        set done {}
    )"));
    ASSERT_TRUE(ServeUntil([&] {
        return Zol_GetVarString(interp, "accepted", ZOL_GLOBAL_ONLY) != NULL;
    }));
    Zol_Channel accepted = Zol_FindChannel(
        interp, Eval(interp, "set accepted").c_str(), NULL);
    ASSERT_NE(nullptr, accepted);
    // Only the interpreter holds it: the extra reference of the accept
    // script is gone.
    EXPECT_FALSE(Zol_IsChannelShared(accepted));
    EXPECT_EQ("", Eval(interp, "close $accepted; close $c; close $srv"));
    Zol_DeleteInterp(interp);
}

// A server socket opened without an accept procedure closes what it
// accepts at once (nobody could ever close it otherwise), and a watch on
// the server channel leaves its accept handler in place.
TEST_F(TcpTest, ServerWithoutAcceptProcedureClosesConnections)
{
    Zol_Channel server = ZolOpenTcpServer(NULL, 0, "127.0.0.1", NULL, NULL);
    ASSERT_NE(nullptr, server);
    Zol_DynString ds;
    Zol_DynStringInit(&ds);
    ASSERT_EQ(ZOL_OK, Zol_ReadChannelOption(NULL, server, "-sockname", &ds));
    int count = 0;
    const char **words = NULL;
    ASSERT_EQ(ZOL_OK, Zol_SplitList(NULL, Zol_DynStringValue(&ds), &count,
                                    &words));
    ASSERT_EQ(3, count);
    int port = std::stoi(words[2]);
    Zol_FreeMemory(words);
    Zol_DynStringFree(&ds);
    zolTcpChannelType.watchEvents(Zol_ChannelDriverData(server), 0);

    for (int i = 0; i < 2; i++) {
        int client = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in addr;
        std::memset(&addr, 0, sizeof(addr));
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(0, connect(client, reinterpret_cast<sockaddr *>(&addr),
                             sizeof(addr)));
        bool ended = ServeUntil([&] {
            return ZolWaitForFile(client, ZOL_READABLE, 0) != 0;
        });
        EXPECT_TRUE(ended) << i;
        char buffer[4];
        if (ended) {
            EXPECT_EQ(0, read(client, buffer, sizeof(buffer))) << i;
        }
        close(client);
    }
    EXPECT_EQ(ZOL_OK, Zol_Close(NULL, server));
}

} // namespace
