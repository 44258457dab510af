// Thread-data blocks, the key registry and asynchronous handlers.

#include <gtest/gtest.h>

#include <vector>

#include "core/threads.h"

namespace {

// The 64 bytes are checked as 16 four-byte integers. Freeing the blocks leaves the key usable: the
// lookup finds nothing, and the next request makes a zeroed block.
TEST(ThreadDataTest, BlockIsZeroedOnceAndFreshAfterFreeing)
{
    static Zol_ThreadDataKey key;
    int *block = static_cast<int *>(Zol_GetThreadBlock(&key, 64));
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(0, block[i]);
    }
    block[0] = 7;
    EXPECT_EQ(block, Zol_GetThreadBlock(&key, 8));  // the size is ignored
    EXPECT_EQ(block, ZolLookupThreadBlock(&key));
    ZolFreeAllThreadBlocks();
    EXPECT_EQ(nullptr, ZolLookupThreadBlock(&key));
    int *fresh = static_cast<int *>(Zol_GetThreadBlock(&key, 64));
    EXPECT_EQ(0, fresh[0]);
    ZolFreeAllThreadBlocks();
}

TEST(ThreadDataTest, RegistryCompactsRemovedSlotsWhenItGrows)
{
    SyncRegistry registry = {0, 0, NULL};
    // The integers are never read; their addresses serve as distinct items.
    int items[10];
    for (int i = 0; i < 8; i++) {
        AddToSyncRegistry(&items[i], &registry);
    }
    EXPECT_EQ(8, registry.capacity);
    RemoveFromSyncRegistry(&items[2], &registry);
    EXPECT_EQ(nullptr, registry.items[2]);
    // Slot 2 is a hole and all 8 slots are taken, so adding grows the array and closes the hole.
    // Items 3 to 7 move to slots 2 to 6 and the new one lands in slot 7; the answer 8 is the new
    // count.
    EXPECT_EQ(8, AddToSyncRegistry(&items[8], &registry));
    EXPECT_EQ(16, registry.capacity);
    EXPECT_EQ(&items[3], registry.items[2]);
    EXPECT_EQ(&items[8], registry.items[7]);
    Zol_FreeMemory(registry.items);
}

// Shared with the handler procedures below, so it is cleared before each sequence that is checked.
std::vector<int> calls;
Zol_AsyncHandler second;

int FirstProc(Zol_ClientData, Zol_Interp *, int code)
{
    calls.push_back(code);
    Zol_MarkAsyncHandler(second);  // marked while handlers run
    return 5;
}

int SecondProc(Zol_ClientData, Zol_Interp *, int code)
{
    calls.push_back(code);
    return code + 1;
}

// The code is handed from one handler to the next: FirstProc gets 0 and answers 5, then SecondProc
// gets 5 and answers 6, which is the final result.
TEST(AsyncTest, MarkedWhileRunningRunsInTheSameCall)
{
    calls.clear();
    Zol_AsyncHandler first = Zol_CreateAsyncHandler(FirstProc, NULL);
    second = Zol_CreateAsyncHandler(SecondProc, NULL);
    EXPECT_EQ(3, Zol_InvokeAsyncHandlers(NULL, 3));  // nothing ready
    Zol_MarkAsyncHandler(first);
    EXPECT_EQ(1, Zol_AsyncHandlersReady());
    // A NULL interpreter passes code 0 to the first handler.
    EXPECT_EQ(6, Zol_InvokeAsyncHandlers(NULL, 3));
    EXPECT_EQ((std::vector<int>{0, 5}), calls);
    EXPECT_EQ(0, Zol_AsyncHandlersReady());
    Zol_DeleteAsyncHandler(second);
    Zol_DeleteAsyncHandler(first);
    // The list is consistent after deleting the last handler.
    Zol_AsyncHandler third = Zol_CreateAsyncHandler(SecondProc, NULL);
    Zol_MarkAsyncHandler(third);
    calls.clear();
    // SecondProc ignores this pointer. It only has to differ from NULL, so that code 9 reaches the
    // handler and comes back as 10.
    Zol_Interp *anyInterp = reinterpret_cast<Zol_Interp *>(&calls);
    EXPECT_EQ(10, Zol_InvokeAsyncHandlers(anyInterp, 9));
    Zol_DeleteAsyncHandler(third);
    ZolFreeAllThreadBlocks();
}

}  // namespace
