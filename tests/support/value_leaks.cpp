// Linked into every test program: fails a test that ends with more value
// records in use than it started with.  Value records come from blocks
// that are never freed, so the leak checker of the sanitizer build cannot
// see a value whose reference count was never brought back to zero; this
// count can.

#include <gtest/gtest.h>

#include "core/obj.h"

namespace {

class ValueLeakListener : public ::testing::EmptyTestEventListener {
    long atStart = 0;
    void OnTestStart(const ::testing::TestInfo &) override
    {
        atStart = ZolObjsInUse();
    }
    void OnTestEnd(const ::testing::TestInfo &info) override
    {
        long leaked = ZolObjsInUse() - atStart;
        if (leaked > 0 && !info.result()->Failed()) {
            ADD_FAILURE() << leaked << " value(s) still in use at the end of "
                          << info.name();
        }
    }
};

struct Install {
    Install()
    {
        ::testing::UnitTest::GetInstance()->listeners().Append(
            new ValueLeakListener);
    }
} install;

}  // namespace
