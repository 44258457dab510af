// The allocator front end, fatal errors, the retain table and weak handles.

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "core/memory.h"
#include "io/init.h"

namespace {

// The handler is a plain function without a context argument, so what it records has to live in
// globals.
int handlerCalls;
std::string handlerFormat;
Zol_Word handlerWords[8];

void RecordingHandler(const char *format, Zol_Word w1, Zol_Word w2,
                      Zol_Word w3, Zol_Word w4, Zol_Word w5, Zol_Word w6,
                      Zol_Word w7, Zol_Word w8)
{
    handlerCalls++;
    handlerFormat = format;
    Zol_Word words[8] = {w1, w2, w3, w4, w5, w6, w7, w8};
    for (int i = 0; i < 8; i++) {
        handlerWords[i] = words[i];
    }
}

// Installs a handler that records and returns, so a fatal error does not end the process. Passing
// NULL afterwards brings back the default report, which the death tests below depend on.
class FatalHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        handlerCalls = 0;
        Zol_SetFatalErrorHandler(RecordingHandler);
    }
    void TearDown() override { Zol_SetFatalErrorHandler(NULL); }
};

TEST_F(FatalHandlerTest, FailedAllocationReturnsNullAfterTheHandler)
{
    EXPECT_EQ(nullptr, Zol_AllocMemory(-5));
    EXPECT_EQ(1, handlerCalls);
    EXPECT_EQ("unable to alloc %d bytes", handlerFormat);
    // The words are wider than the int that was passed, so the expected value goes through the
    // same conversion.
    EXPECT_EQ(static_cast<Zol_Word>(-5), handlerWords[0]);
    EXPECT_EQ(0u, handlerWords[1]);  // words the format does not use are 0

    void *block = Zol_AllocMemory(16);
    // A failed resize leaves the old block valid and still owned by the caller, so it is freed
    // below.
    EXPECT_EQ(nullptr, Zol_ReallocMemory(block, -1));
    EXPECT_EQ("unable to realloc %d bytes", handlerFormat);
    Zol_FreeMemory(block);

    // A size of 0 never raises the fatal error, and the attempt forms
    // never do.
    handlerCalls = 0;
    Zol_FreeMemory(Zol_AllocMemory(0));
    EXPECT_EQ(nullptr, Zol_AttemptAllocMemory(-1));
    EXPECT_EQ(0, handlerCalls);
}

TEST_F(FatalHandlerTest, HandlerGetsOnlyTheWordsTheFormatUses)
{
    Zol_FatalError("%s %d %c %ld", "text", 7, 'x', 9L);
    EXPECT_EQ(1, handlerCalls);
    // A string argument travels as its address, so the word is turned back into a pointer before
    // the texts are compared.
    EXPECT_STREQ("text", reinterpret_cast<const char *>(handlerWords[0]));
    EXPECT_EQ(7u, handlerWords[1]);
    EXPECT_EQ(static_cast<Zol_Word>('x'), handlerWords[2]);
    EXPECT_EQ(9u, handlerWords[3]);
    for (int i = 4; i < 8; i++) {
        EXPECT_EQ(0u, handlerWords[i]);
    }
}

TEST(FatalErrorDeathTest, DefaultReportPrintsAndAborts)
{
    EXPECT_DEATH(Zol_FatalError("value %d is %s", 42, "bad"),
                 "value 42 is bad");
    EXPECT_DEATH(Zol_AllocMemory(-7), "unable to alloc -7 bytes");
    // The debug form adds the caller's file and line to the message.
    EXPECT_DEATH(Zol_DebugAllocMemory(-7, "file.c", 12),
                 "unable to alloc -7 bytes, file.c line 12");
}

TEST(FatalErrorDeathTest, UnknownBlockAndDoubleFreeAreReported)
{
    int block;
    // The fixed text has 42 characters and a 64-bit address at most 16 hex digits, so the message
    // and its NUL fit.
    char expected[64];
    std::snprintf(expected, sizeof expected,
                  "Zol_Release couldn't find reference for 0x%" PRIxPTR,
                  reinterpret_cast<uintptr_t>(&block));
    EXPECT_DEATH(Zol_Release(&block), expected);
    // The block stays retained, so neither call frees it at once and the made-up function address
    // is not called. The second request is the one that must be fatal.
    EXPECT_DEATH(
        {
            Zol_Retain(&block);
            Zol_EventuallyFree(&block, reinterpret_cast<Zol_FreeProc *>(1));
            Zol_EventuallyFree(&block, reinterpret_cast<Zol_FreeProc *>(1));
        },
        "Zol_EventuallyFree called twice for 0x");
}

int freeCalls;
// Frees nothing, so the tests can use the addresses of local variables as blocks.
void CountingFree(char *) { freeCalls++; }

TEST(RetainTest, FreedByTheLastReleaseOnlyOnce)
{
    ZolInitSubsystems();
    freeCalls = 0;
    int block;
    Zol_Retain(&block);
    Zol_Retain(&block);
    // With two holders the request is only noted; the free function runs when the second of them
    // lets go.
    Zol_EventuallyFree(&block, CountingFree);
    Zol_Release(&block);
    EXPECT_EQ(0, freeCalls);
    Zol_Release(&block);
    EXPECT_EQ(1, freeCalls);
    EXPECT_EQ(0, ZolRetainTableCount());

    // Nobody retains it: freed at once; mode 3 goes to Zol_FreeMemory.
    Zol_EventuallyFree(&block, CountingFree);
    EXPECT_EQ(2, freeCalls);
    Zol_EventuallyFree(Zol_AllocMemory(8), ZOL_DYNAMIC);
}

TEST(RetainTest, TableDoublesAndRemovalMovesTheLastEntry)
{
    int a, b, c;
    Zol_Retain(&a);
    Zol_Retain(&b);
    EXPECT_GE(ZolRetainTableCapacity(), 2);
    int before = ZolRetainTableCapacity();
    Zol_Retain(&c);
    // The table keeps its size from earlier tests in the process, so the step from 2 to 4 can be
    // checked only when it was still at 2.
    if (before == 2) {
        EXPECT_EQ(4, ZolRetainTableCapacity());
    }
    // The blocks sat in the order a, b, c. Removing the first moves c from the end into slot 0 and
    // leaves b in slot 1, so positions are not stable across a release.
    Zol_Release(&a);
    EXPECT_EQ(&c, ZolRetainTableBlock(0));
    EXPECT_EQ(&b, ZolRetainTableBlock(1));
    Zol_Release(&b);
    Zol_Release(&c);
    EXPECT_EQ(0, ZolRetainTableCount());
}

TEST(WeakRefTest, FreedByTheLastOfClearAndRelease)
{
    int object;
    // Released while the pointer is set: stays alive; the clear frees it.
    ZolWeakRef *handle = ZolCreateWeakRef(&object);
    ZolRetainWeakRef(handle);
    // The handle is still readable after this release because the pointer it holds has not been
    // cleared. After the clear below it must not be touched.
    ZolReleaseWeakRef(handle);
    EXPECT_EQ(&object, handle->pointer);
    ZolClearWeakRef(handle);

    // Cleared while held: the last release frees it.
    handle = ZolRetainWeakRef(ZolCreateWeakRef(&object));
    ZolClearWeakRef(handle);
    EXPECT_EQ(nullptr, handle->pointer);
    ZolReleaseWeakRef(handle);
}

TEST(CheckedSizesTest, OverflowIsFatal)
{
    // The sum still fits in a 32-bit int, whose largest value is 2147483647. The product below is
    // 2 to the power 32, which does not.
    EXPECT_EQ(2000000000, ZolCheckedAdd(1000000000, 1000000000));
    EXPECT_DEATH(ZolCheckedMul(1 << 20, 1 << 12), "unable to alloc");
}

}  // namespace
