// Command traces through the C interface, and the lifetime of the records
// of the trace command: traces that lose their variable or command without
// a last call, and traces still in place when the interpreter is deleted.
// (Behaviour that a script can see is tested in test_trace.zol.)

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/interp.h"
#include "core/zol.h"

namespace {

class TraceCmdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        interp = Zol_CreateInterp();
        calls = 0;
        Zol_CreateObjCommand(interp, "count", CountCmd, &calls, NULL);
    }
    void TearDown() override
    {
        if (interp != NULL) {
            Zol_DeleteInterp(interp);
        }
    }

    // Counts its calls, whatever its words.
    static int CountCmd(Zol_ClientData data, Zol_Interp *, int,
                        Zol_Obj *const[])
    {
        ++*static_cast<int *>(data);
        return ZOL_OK;
    }

    void Ok(const char *script)
    {
        ASSERT_EQ(Zol_Eval(interp, script), ZOL_OK)
            << script << ": " << Zol_GetObjString(Zol_GetObjResult(interp));
    }

    Zol_Interp *interp = nullptr;
    int calls = 0;
};

// What the C trace procedures below record.
struct Seen {
    std::vector<std::string> events;
    Zol_Interp *interp = nullptr;
    Zol_ClientData untraceOnCall = nullptr; // trace data to remove
};

static Seen *seen;

static void RecordTrace(Zol_ClientData data, Zol_Interp *interp,
                        const char *oldName, const char *newName, int flags)
{
    std::string event = std::string(static_cast<const char *>(data)) + ":" +
                        (oldName != NULL ? oldName : "-") + ">" +
                        (newName != NULL ? newName : "-") + "/" +
                        std::to_string(flags);
    seen->events.push_back(event);
    if (seen->untraceOnCall != NULL) {
        Zol_UntraceCommand(interp, newName != NULL ? newName : oldName,
                           ZOL_TRACE_RENAME, RecordTrace, seen->untraceOnCall);
        seen->untraceOnCall = NULL;
    }
}

TEST_F(TraceCmdTest, CommandTracesThroughTheCInterface)
{
    Seen record;
    seen = &record;
    static char first[] = "first";
    static char second[] = "second";
    Ok("proc target {} {}");

    // Flags beyond rename and delete are not kept.
    EXPECT_EQ(Zol_TraceCommand(interp, "target", ZOL_TRACE_RENAME | 0x10,
                               RecordTrace, first),
              ZOL_OK);
    EXPECT_EQ(Zol_TraceCommand(interp, "target", ZOL_TRACE_RENAME,
                               RecordTrace, second),
              ZOL_OK);
    EXPECT_EQ(Zol_TraceCommand(interp, "nosuch", ZOL_TRACE_RENAME,
                               RecordTrace, first),
              ZOL_ERROR);
    EXPECT_STREQ(Zol_GetObjString(Zol_GetObjResult(interp)),
                 "unknown command \"nosuch\"");

    // Newest first, one after the other.
    EXPECT_EQ(Zol_CommandTraceInfo(interp, "target", 0, RecordTrace, NULL),
              second);
    EXPECT_EQ(Zol_CommandTraceInfo(interp, "target", 0, RecordTrace, second),
              first);
    EXPECT_EQ(Zol_CommandTraceInfo(interp, "target", 0, RecordTrace, first),
              nullptr);
    EXPECT_EQ(Zol_CommandTraceInfo(interp, "nosuch", 0, RecordTrace, NULL),
              nullptr);

    Ok("rename target moved");
    ASSERT_EQ(record.events.size(), 2u);
    EXPECT_EQ(record.events[0], "second:target>moved/8192");
    EXPECT_EQ(record.events[1], "first:target>moved/8192");

    // Removing the trace that a walk is about to call skips it.
    record.events.clear();
    record.untraceOnCall = first;
    Ok("rename moved again");
    ASSERT_EQ(record.events.size(), 1u);
    EXPECT_EQ(record.events[0], "second:moved>again/8192");
    EXPECT_EQ(Zol_CommandTraceInfo(interp, "again", 0, RecordTrace, NULL),
              second);
    EXPECT_EQ(Zol_CommandTraceInfo(interp, "again", 0, RecordTrace, second),
              nullptr);

    // Only an exact match of flags and data is removed.
    Zol_UntraceCommand(interp, "again", ZOL_TRACE_DELETE, RecordTrace, second);
    Zol_UntraceCommand(interp, "again", ZOL_TRACE_RENAME, RecordTrace, first);
    EXPECT_EQ(Zol_CommandTraceInfo(interp, "again", 0, RecordTrace, NULL),
              second);
    Zol_UntraceCommand(interp, "again", ZOL_TRACE_RENAME, RecordTrace, second);
    EXPECT_EQ(Zol_CommandTraceInfo(interp, "again", 0, RecordTrace, NULL),
              nullptr);
    record.events.clear();
    Ok("rename again {}");
    EXPECT_TRUE(record.events.empty());
    seen = nullptr;
}

TEST_F(TraceCmdTest, RecordsLostWithoutALastCallGoWithTheInterpreter)
{
    // A variable unset inside its own trace, and a command deleted inside
    // its own rename trace, lose their traces without the call that would
    // free the records; the interpreter frees them when it goes.
    Ok("set x 0; trace add variable x write {unset x;#}; set x 1");
    Ok("proc p {} {}; trace add command p {rename delete} {rename q {};#}");
    Ok("rename p q");
    EXPECT_NE(Zol_Eval(interp, "q"), ZOL_OK);
    Zol_DeleteInterp(interp);
    interp = NULL;
}

TEST_F(TraceCmdTest, ScriptsDoNotRunWhileTheInterpreterIsDeleted)
{
    Ok("set g 1; trace add variable g {read write unset} count");
    Ok("trace variable h u count; set h 1");
    Ok("array set a {k 1}; trace add variable a(k) unset count");
    Ok("proc p {} {}; trace add command p {rename delete} count");
    Ok("set dummy $g");
    EXPECT_EQ(calls, 1);
    Zol_DeleteInterp(interp);
    interp = NULL;
    EXPECT_EQ(calls, 1);
}

TEST_F(TraceCmdTest, RemovingTracesInsideTheirOwnScripts)
{
    // The running record is removed and freed by its own script.
    Ok("proc p {} {}");
    Ok("proc selfDel {args} {count; trace remove command p delete selfDel}");
    Ok("trace add command p delete selfDel");
    Ok("rename p {}");
    EXPECT_EQ(calls, 1);

    Ok("set v 1");
    Ok("proc selfVar {args} {count; trace remove variable ::v read selfVar}");
    Ok("trace add variable v read selfVar");
    Ok("set v; set v; unset v");
    EXPECT_EQ(calls, 2);

    Ok("set w 1");
    Ok("proc selfUnset {args} {count; trace remove variable ::w unset "
       "selfUnset}");
    Ok("trace add variable w unset selfUnset");
    Ok("unset w");
    EXPECT_EQ(calls, 3);
}

} // namespace
