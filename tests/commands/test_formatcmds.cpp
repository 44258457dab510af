// Variable traces during scan and binary scan: a trace that turns the
// scanned value into a list (dropping its bytes) after every store must
// not make binary scan read freed bytes, and a trace that refuses a write
// stops binary scan with its message while scan reports it and goes on.

#include <gtest/gtest.h>

#include <string>

#include "core/zol.h"

namespace {

// Makes the global "data" a list and then a string again.
char *ShimmerData(Zol_ClientData, Zol_Interp *interp, const char *,
                  const char *, int)
{
    Zol_Obj *data = Zol_GetVarValue(interp, "data", NULL, ZOL_GLOBAL_ONLY);
    if (data != NULL) {
        int count;
        (void)Zol_ListObjLength(NULL, data, &count);
        (void)Zol_GetObjCharCount(data);
    }
    return NULL;
}

char *RefuseWrite(Zol_ClientData, Zol_Interp *, const char *, const char *,
                  int)
{
    return const_cast<char *>("refused");
}

class BinaryScanTrace : public ::testing::Test {
protected:
    void SetUp() override { interp = Zol_CreateInterp(); }
    void TearDown() override { Zol_DeleteInterp(interp); }

    std::string Eval(const char *script, int expectedCode)
    {
        EXPECT_EQ(expectedCode, Zol_Eval(interp, script)) << script;
        return Zol_GetStringResult(interp);
    }

    Zol_Interp *interp = nullptr;
};

TEST_F(BinaryScanTrace, ShimmeredDataKeepsItsBytes)
{
    Eval("set data [binary format a3a3i {abc} {def} 258]", ZOL_OK);
    for (const char *name : {"first", "second", "third"}) {
        ASSERT_EQ(ZOL_OK, Zol_CreateVarTrace(interp, name, NULL,
                                             ZOL_TRACE_WRITES, ShimmerData,
                                             NULL));
    }
    EXPECT_EQ("3", Eval("binary scan $data a3a3i first second third",
                        ZOL_OK));
    EXPECT_EQ("abc def 258", Eval("list $first $second $third", ZOL_OK));
}

TEST_F(BinaryScanTrace, FailedStoreStopsTheScan)
{
    ASSERT_EQ(ZOL_OK, Zol_CreateVarTrace(interp, "guarded", NULL,
                                         ZOL_TRACE_WRITES, RefuseWrite,
                                         NULL));
    EXPECT_EQ("can't set \"guarded\": refused",
              Eval("set other untouched; binary scan ab a1a1 guarded other",
                   ZOL_ERROR));
    EXPECT_EQ("untouched", Eval("set other", ZOL_OK));
}

// The same trace on a scan variable: a failed store is reported and the
// other variables are still set.
TEST_F(BinaryScanTrace, ScanCommandReportsFailedStore)
{
    ASSERT_EQ(ZOL_OK, Zol_CreateVarTrace(interp, "guarded", NULL,
                                         ZOL_TRACE_WRITES, RefuseWrite,
                                         NULL));
    EXPECT_EQ("couldn't set variable \"guarded\"",
              Eval("scan {1 2} {%d %d} guarded other", ZOL_ERROR));
    EXPECT_EQ("2", Eval("set other", ZOL_OK));
}

} // namespace
