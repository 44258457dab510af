// Start-up, exit handlers (process and thread) and finalisation.  Each
// finalisation runs in a child process.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "core/obj.h"
#include "io/init.h"

namespace {

// Callbacks that print to stderr make the order of exit handlers visible from outside the process.
// The exit tests run their blocks in a child through gtest's EXPECT_EXIT and EXPECT_DEATH, which
// match the child's exit status and the text it printed, so the order of the printed pieces proves
// the order of the calls. The library path test runs in the test process itself and works on the
// value kept for the current thread.
void Say(Zol_ClientData data)
{
    std::fputs(static_cast<const char *>(data), stderr);
}

void RegisterLate(Zol_ClientData)
{
    // Registered while the handlers run: still run.
    Zol_RegisterExitHandler(Say, const_cast<char *>("late."));
}

void ReportInExit(Zol_ClientData)
{
    std::fprintf(stderr, "inExit=%d ", ZolInExit());
}

TEST(ExitDeathTest, HandlersRunNewestFirstThenTheProcessExits)
{
    // "B." is the newest handler left after "gone." is deleted. RegisterLate then adds "late.",
    // which is now newer than "A." and so runs before it. Thread handlers follow the process
    // handlers, also newest first, so the inExit report comes before "T1.".
    EXPECT_EXIT(
        {
            ZolInitSubsystems();
            Zol_RegisterExitHandler(Say, const_cast<char *>("A."));
            Zol_RegisterExitHandler(RegisterLate, NULL);
            Zol_RegisterExitHandler(Say, const_cast<char *>("B."));
            Zol_RegisterExitHandler(Say, const_cast<char *>("gone."));
            Zol_DeleteExitHandler(Say, const_cast<char *>("gone."));
            Zol_DeleteExitHandler(Say, const_cast<char *>("never registered"));
            Zol_RegisterThreadExitHandler(Say, const_cast<char *>("T1."));
            Zol_RegisterThreadExitHandler(ReportInExit, NULL);
            Zol_FinalizeAndExit(3);
        },
        ::testing::ExitedWithCode(3), "^B\\.late\\.A\\.inExit=1 T1\\.$");
}

TEST(ExitDeathTest, StartingUpWhileFinalizingIsFatal)
{
    EXPECT_DEATH(
        {
            ZolInitSubsystems();
            Zol_RegisterExitHandler([](Zol_ClientData) { ZolInitSubsystems(); },
                                    NULL);
            Zol_Finalize();
        },
        "ZolInitSubsystems called while finalizing");
}

TEST(ExitDeathTest, AfterFinalizeInExitFollowsTheProcessFlag)
{
    EXPECT_EXIT(
        {
            ZolInitSubsystems();
            Zol_Finalize();
            Zol_Finalize();  // a second finalisation does nothing
            std::fprintf(stderr, "inExit=%d", ZolInExit());
            // The process can be brought up again.
            ZolInitSubsystems();
            std::fprintf(stderr, " again=%d", ZolInExit());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^inExit=0 again=0$");
}

TEST(LibraryPathTest, FetchMakesAValueFromTheStoredText)
{
    ZolInitSubsystems();
    Zol_Obj *fetched = ZolFetchLibraryPath();
    EXPECT_STREQ("", Zol_GetObjString(fetched));
    EXPECT_EQ(fetched, ZolFetchLibraryPath());  // kept by the thread

    Zol_Obj *path = Zol_NewObj();
    // Nine bytes hold the eight characters and the terminating null; length counts the characters
    // alone.
    path->bytes = static_cast<char *>(Zol_AllocMemory(9));
    std::memcpy(path->bytes, "/lib/zol", 9);
    path->length = 8;
    ZolStoreLibraryPath(path);
    EXPECT_EQ(path, ZolFetchLibraryPath());
    EXPECT_EQ(1, path->refCount);
    ZolStoreLibraryPath(NULL);
    Zol_Obj *fresh = ZolFetchLibraryPath();
    EXPECT_STREQ("", Zol_GetObjString(fresh));
    ZolStoreLibraryPath(path);
    ZolStoreLibraryPath(NULL);
}

}  // namespace
