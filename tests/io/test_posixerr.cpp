// Names and messages of error numbers and signals.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <string>

#include "core/interp.h"
#include "io/init.h"

namespace {

// Checks the lookups that turn error and signal numbers into symbols and messages, and the error
// code list built from errno. An error number is stored first, because the symbol lookup takes no
// argument and answers for the stored number, while the message lookup is handed its number.
TEST(PosixErrorTest, NamesAndMessagesFromTheTable)
{
    struct Case {
        int number;
        const char *name;
        const char *message;
    } cases[] = {
        {ENOENT, "ENOENT", "no such file or directory"},
        {EEXIST, "EEXIST", "file already exists"},
        {EISDIR, "EISDIR", "illegal operation on a directory"},
        {EPERM, "EPERM", "not owner"},
        {EXDEV, "EXDEV", "cross-domain link"},
        {EPROTONOSUPPORT, "EPROTONOSUPPORT", "protocol not suppored"},
        {ESHUTDOWN, "ESHUTDOWN", "can't send afer socket shutdown"},
        // Two names for one number on this host: the first row answers.
        {EWOULDBLOCK, "EAGAIN", "resource temporarily unavailable"},
        {EDEADLOCK, "EDEADLK", "resource deadlock avoided"},
    };
    for (const Case &c : cases) {
        Zol_StoreErrno(c.number);
        EXPECT_EQ(c.number, Zol_ErrnoValue());
        EXPECT_STREQ(c.name, Zol_ErrnoSymbol());
        EXPECT_STREQ(c.message, Zol_ErrnoText(c.number));
    }
}

TEST(PosixErrorTest, NumberWithoutARowUsesTheHostText)
{
    int number = EOWNERDEAD;  // a Linux error the table does not name
    Zol_StoreErrno(number);
    // The fallbacks differ: the symbol becomes a fixed string, the message whatever strerror
    // gives.
    EXPECT_STREQ("unknown error", Zol_ErrnoSymbol());
    EXPECT_STREQ(std::strerror(number), Zol_ErrnoText(number));
}

TEST(PosixErrorTest, Signals)
{
    EXPECT_STREQ("SIGSEGV", Zol_SignalSymbol(SIGSEGV));
    EXPECT_STREQ("segmentation violation", Zol_SignalText(SIGSEGV));
    EXPECT_STREQ("SIGABRT", Zol_SignalText(SIGABRT));
    EXPECT_STREQ("write on pipe with no readers", Zol_SignalText(SIGPIPE));
    // SIGWINCH is a real signal, yet it gets the same answer as 0, which is no signal.
    EXPECT_STREQ("unknown signal", Zol_SignalSymbol(SIGWINCH));
    EXPECT_STREQ("unknown signal", Zol_SignalText(0));
}

// Lives outside the test because the hook lambda captures nothing and can only reach static
// storage.
std::string lastErrorCode;

TEST(PosixErrorTest, ErrorCodeIsTheThreeElementList)
{
    ZolInitSubsystems();
    zolErrorVarProc = [](Zol_Interp *, const char *, Zol_Obj *value, int) {
        lastErrorCode = Zol_GetObjString(value);
    };
    Zol_Interp *interp = ZolAllocInterp();
    // Set right before the call, since the setup calls above may change errno.
    errno = ENOENT;
    EXPECT_STREQ("no such file or directory", Zol_SetPosixErrorCode(interp));
    // The braces keep the message, which contains spaces, a single list element.
    EXPECT_EQ("POSIX ENOENT {no such file or directory}", lastErrorCode);
    EXPECT_EQ(ENOENT, errno);
    // The hook is global and would otherwise stay set for later tests.
    zolErrorVarProc = NULL;
    ZolFreeInterp(interp);
}

}  // namespace
