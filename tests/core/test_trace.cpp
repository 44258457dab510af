// Variable traces: order of calls, the flags and names the procedures
// get, traces that fail, unset or delete traces and variables while the
// walk runs, the kinds of error messages, enumeration, teardown, and the
// trace of zol_precision.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/interp.h"
#include "core/namespace.h"
#include "core/number.h"
#include "core/obj.h"
#include "core/var.h"

namespace {

using Log = std::vector<std::string>;

// What one trace does: it logs "label name(element) flags" and then runs
// its action, whose answer is the trace's answer.
struct Spec {
    // Points to the fixture's log and does not own it.
    Log *log;
    std::string label;
    // May be empty, in which case the trace answers NULL, meaning success. Another answer is an
    // error message.
    std::function<char *(Zol_Interp *, const char *, const char *, int)> action;
};

// The client data must be the Spec given when the trace was created. Its address also tells apart
// traces that share this procedure when one of them is deleted.
char *SpecTrace(Zol_ClientData clientData, Zol_Interp *interp,
                const char *name, const char *element, int flags)
{
    Spec *spec = static_cast<Spec *>(clientData);
    std::string entry = spec->label + " " + name;
    // A NULL element means the variable as a whole, so the entry has no parentheses.
    if (element != NULL) {
        entry += std::string("(") + element + ")";
    }
    char hex[16];
    std::snprintf(hex, sizeof(hex), " %#x", flags);
    // The entry is made before the action runs, so the log shows the order in which traces start,
    // even when an action sets off further traces.
    spec->log->push_back(entry + hex);
    return spec->action ? spec->action(interp, name, element, flags) : NULL;
}

// Serves the tests that care about registering and finding traces but not about what a call does.
char *QuietTrace(Zol_ClientData, Zol_Interp *, const char *, const char *, int)
{
    return NULL;
}

class TraceTest : public ::testing::Test {
protected:
    void SetUp() override { interp = Zol_CreateInterp(); }
    // The interpreter goes first, since deleting it may still run unset traces that use their
    // Specs. It is NULL here when a test has already deleted it.
    void TearDown() override
    {
        if (interp != nullptr) {
            Zol_DeleteInterp(interp);
        }
        specs.clear();
    }

    std::string Result() { return Zol_GetStringResult(interp); }
    std::string Get(const char *name, const char *element = NULL)
    {
        Zol_Obj *value =
            Zol_GetVarValue(interp, name, element, ZOL_LEAVE_ERR_MSG);
        return value != NULL ? Zol_GetObjString(value) : "<none>";
    }
    std::string Set(const char *name, const char *element, const char *text)
    {
        const char *result = Zol_SetVarElemString(interp, name, element, text,
                                                  ZOL_LEAVE_ERR_MSG);
        return result != NULL ? result : "<none>";
    }

    // Registers a Spec under its own address and returns that address, which callers need to
    // delete the trace or to give it an action later.
    Spec *Trace(const char *name, const char *element, int flags,
                const std::string &label,
                std::function<char *(Zol_Interp *, const char *, const char *,
                                     int)>
                    action = nullptr)
    {
        // Each Spec has its own allocation because the registered addresses must stay valid when
        // the vector grows, which can happen even while a trace is running.
        specs.push_back(std::make_unique<Spec>(Spec{&log, label, action}));
        Spec *spec = specs.back().get();
        EXPECT_EQ(ZOL_OK, Zol_CreateVarTrace(interp, name, element, flags,
                                             SpecTrace, spec));
        return spec;
    }

    Zol_Interp *interp = nullptr;
    Log log;
    // Owns the Specs until teardown. Deleting a trace does not destroy its Spec, so an action may
    // delete the trace that is running it.
    std::vector<std::unique_ptr<Spec>> specs;
};

// ---------------------------------------------------------------------------
// Order, names and flags.

TEST_F(TraceTest, NewestFirstAndArrayTracesBeforeElementTraces)
{
    Trace("a", NULL, ZOL_TRACE_WRITES | ZOL_TRACE_READS, "array");
    // Fires for none of the element reads, writes and unsets below, so its label must not appear
    // in the log.
    Trace("a", NULL, ZOL_TRACE_ARRAY, "arrayCommandOnly");
    Trace("a", "k", ZOL_TRACE_WRITES, "first");
    Trace("a", "k", ZOL_TRACE_WRITES, "second");
    Trace("a", "k", ZOL_TRACE_UNSETS, "unset");
    // The element is given inside the name here and separately further down; both forms produce
    // the same log entry.
    EXPECT_EQ("v", Set("a(k)", NULL, "v"));
    EXPECT_EQ((Log{"array a(k) 0x20", "second a(k) 0x20", "first a(k) 0x20"}),
              log);
    log.clear();
    // Of the five traces just the array's was created for reads, so the element's traces stay
    // silent.
    EXPECT_EQ("v", Get("a", "k"));
    EXPECT_EQ(Log{"array a(k) 0x10"}, log);
    log.clear();
    // Unset: the array's traces without, the element's own with the
    // destroyed bit; the scope flags pass through.
    EXPECT_EQ(ZOL_OK, Zol_UnsetVarElem(interp, "a", "k",
                                       ZOL_GLOBAL_ONLY | ZOL_LEAVE_ERR_MSG));
    // This is the 0xc0 of a plain unset plus the scope bit of ZOL_GLOBAL_ONLY. ZOL_LEAVE_ERR_MSG
    // is not passed on, as the other unset tests show with 0xc0.
    EXPECT_EQ((Log{"unset a(k) 0xc1"}), log);
    log.clear();
    // The unset freed the element's traces.
    EXPECT_EQ("w", Set("a", "k", "w"));
    // The write makes the element anew. The array's trace belongs to the array, which was not
    // unset, and so it still fires.
    EXPECT_EQ(Log{"array a(k) 0x20"}, log);
}

TEST_F(TraceTest, TracesOfElementsThatDoNotExistYet)
{
    // Creating the trace has to make b an array and k an element without a value, since the trace
    // needs a variable to hang on.
    Trace("b", "k", ZOL_TRACE_WRITES | ZOL_TRACE_READS, "element");
    Var *array;
    Var *element =
        ZolLocateVar(interp, "b", "k", 0, "read", 0, ZOL_LOCATE_NO_ELEMENT,
                     &array);
    ASSERT_NE(nullptr, element);
    EXPECT_TRUE(ZolVarIsUndefined(element));
    EXPECT_TRUE(ZolVarIsDefinedArray(array));
    // The read trace runs although there is no value. It supplies none, so the read then fails
    // with the usual message.
    EXPECT_EQ("<none>", Get("b", "k"));
    EXPECT_EQ("can't read \"b(k)\": no such element in array", Result());
    EXPECT_EQ(Log{"element b(k) 0x10"}, log);
    // The write gives a value to the variable that already carries the trace, so the trace is kept
    // and fires.
    EXPECT_EQ("1", Set("b", "k", "1"));
    EXPECT_EQ((Log{"element b(k) 0x10", "element b(k) 0x20"}), log);
}

TEST_F(TraceTest, ReadTracesMayProvideTheValue)
{
    // An array read trace sees missing elements and may fill them in.
    Set("arr", "x", "1");
    Trace("arr", NULL, ZOL_TRACE_READS, "filler",
          [](Zol_Interp *interp, const char *name, const char *element, int) {
              Zol_SetVarElemString(interp, name, element, "made", 0);
              return static_cast<char *>(NULL);
          });
    // The element is missing when the read begins. The value is fetched after the trace has run,
    // so the one stored by the trace is returned.
    EXPECT_EQ("made", Get("arr", "new"));
    EXPECT_EQ(Log{"filler arr(new) 0x10"}, log);
    // A read trace reading its own variable does not fire again.
    Trace("r", NULL, ZOL_TRACE_READS, "self",
          [](Zol_Interp *interp, const char *name, const char *, int) {
              // The variable r has no value until this line. The read that follows happens inside
              // r's own read trace, so the log must end up with a single entry.
              Zol_SetVarString(interp, name, "inner", 0);
              EXPECT_STREQ("inner", Zol_GetVarString(interp, name, 0));
              return static_cast<char *>(NULL);
          });
    log.clear();
    EXPECT_EQ("inner", Get("r"));
    EXPECT_EQ(Log{"self r 0x10"}, log);
}

// ---------------------------------------------------------------------------
// Errors.

TEST_F(TraceTest, FailingReadAndWriteTraces)
{
    Set("x", NULL, "old");
    Trace("x", NULL, ZOL_TRACE_READS | ZOL_TRACE_WRITES, "fail",
          [](Zol_Interp *, const char *, const char *, int) {
              // The trace was created without a result flag, so the message is only borrowed and a
              // string literal will do.
              return const_cast<char *>("boom");
          });
    Trace("x", NULL, ZOL_TRACE_WRITES, "first");
    EXPECT_EQ("<none>", Get("x"));
    EXPECT_EQ("can't read \"x\": boom", Result());
    // The value is stored before the write traces run. A failing trace therefore turns the answer
    // into an error but does not bring back "old".
    EXPECT_EQ("<none>", Set("x", NULL, "new"));
    EXPECT_EQ("can't set \"x\": boom", Result());
    // The newer trace ran first; the write itself happened.
    EXPECT_EQ((Log{"fail x 0x10", "first x 0x20", "fail x 0x20"}), log);
    // The deletion has to repeat the flags, procedure and client data of the creation. Here
    // specs[0] is the trace labelled "fail", the first one made.
    Zol_DeleteVarTraceByName(interp, "x", ZOL_TRACE_READS | ZOL_TRACE_WRITES,
                             SpecTrace, specs[0].get());
    EXPECT_EQ("new", Get("x"));
}

TEST_F(TraceTest, MessagesOfEveryKind)
{
    // A message that is the interpreter's own result survives the report
    // that replaces the result.
    Trace("r", NULL, ZOL_TRACE_READS, "result",
          [](Zol_Interp *interp, const char *, const char *, int) {
              // The answer points at the interpreter's own result, so the error report must take
              // its text before it stores the new message there.
              Zol_SetResult(interp, const_cast<char *>("from the result"),
                            ZOL_VOLATILE);
              return const_cast<char *>(Zol_GetStringResult(interp));
          });
    EXPECT_EQ("<none>", Get("r"));
    EXPECT_EQ("can't read \"r\": from the result", Result());

    ASSERT_EQ(ZOL_OK,
              Zol_CreateVarTrace(
                  interp, "d", NULL,
                  ZOL_TRACE_READS | ZOL_TRACE_RESULT_DYNAMIC,
                  [](Zol_ClientData, Zol_Interp *, const char *, const char *,
                     int) {
                      // With ZOL_TRACE_RESULT_DYNAMIC the message is allocated memory that the
                      // trace gives away. The 8 bytes hold "heap" and its terminating zero.
                      char *text = static_cast<char *>(Zol_AllocMemory(8));
                      std::strcpy(text, "heap");
                      return text;
                  },
                  NULL));
    EXPECT_EQ("<none>", Get("d"));
    EXPECT_EQ("can't read \"d\": heap", Result());

    ASSERT_EQ(ZOL_OK,
              Zol_CreateVarTrace(
                  interp, "o", NULL,
                  ZOL_TRACE_WRITES | ZOL_TRACE_RESULT_OBJECT,
                  [](Zol_ClientData, Zol_Interp *, const char *, const char *,
                     int) {
                      // With ZOL_TRACE_RESULT_OBJECT the returned pointer is really a value. This
                      // one carries a reference that passes to the library, while the unset trace
                      // below returns a value on which it has taken none.
                      Zol_Obj *message = Zol_NewStringObj("as a value", -1);
                      Zol_IncrRefCount(message);
                      return reinterpret_cast<char *>(message);
                  },
                  NULL));
    EXPECT_EQ("<none>", Set("o", NULL, "v"));
    EXPECT_EQ("can't set \"o\": as a value", Result());
    // Unset traces' messages of either kind are disposed of too.
    EXPECT_EQ(ZOL_OK,
              Zol_CreateVarTrace(
                  interp, "o", NULL,
                  ZOL_TRACE_UNSETS | ZOL_TRACE_RESULT_OBJECT,
                  [](Zol_ClientData, Zol_Interp *, const char *, const char *,
                     int) {
                      return reinterpret_cast<char *>(
                          Zol_NewStringObj("ignored", -1));
                  },
                  NULL));
    // The message from the unset trace does not make the unset fail.
    EXPECT_EQ(ZOL_OK, Zol_UnsetVarByName(interp, "o", ZOL_LEAVE_ERR_MSG));
}

// An unset cannot be refused by a trace. Both traces run, newest first, the message is ignored and
// the variable is gone afterwards.
TEST_F(TraceTest, FailingUnsetTracesStillUnsetOnce)
{
    Set("u", NULL, "1");
    Trace("u", NULL, ZOL_TRACE_UNSETS, "fail",
          [](Zol_Interp *, const char *, const char *, int) {
              return const_cast<char *>("ignored");
          });
    Trace("u", NULL, ZOL_TRACE_UNSETS, "after");
    EXPECT_EQ(ZOL_OK, Zol_UnsetVarByName(interp, "u", ZOL_LEAVE_ERR_MSG));
    EXPECT_EQ((Log{"after u 0xc0", "fail u 0xc0"}), log);
    EXPECT_EQ(nullptr, ZolFindNamespaceVar(interp, "u", NULL, 0));
    log.clear();
    // The name now belongs to a new variable. The old traces went with the first unset, so the
    // second one logs nothing.
    Set("u", NULL, "2");
    EXPECT_EQ(ZOL_OK, Zol_UnsetVarByName(interp, "u", 0));
    EXPECT_TRUE(log.empty());
}

// Both failures must be reported when the trace is created: an element of a scalar cannot be
// traced, and neither can a variable whose namespace is missing.
TEST_F(TraceTest, CreatingTracesOnBadNames)
{
    Set("s", NULL, "scalar");
    EXPECT_EQ(ZOL_ERROR, Zol_CreateVarTrace(interp, "s", "x", ZOL_TRACE_READS,
                                            QuietTrace, NULL));
    EXPECT_EQ("can't trace \"s(x)\": variable isn't array", Result());
    EXPECT_EQ(ZOL_ERROR,
              Zol_CreateVarTraceByName(interp, "::nosuch::v", ZOL_TRACE_READS,
                                       QuietTrace, NULL));
    EXPECT_EQ("can't trace \"::nosuch::v\": parent namespace doesn't exist",
              Result());
}

// A trace's answer can be allocated memory or a value, but not both. The interpreter is created
// inside the death statement, so it exists just in the child process that dies.
TEST(TraceDeathTest, BothResultKindsAreFatal)
{
    // In this style the child runs the test program afresh instead of going on from a fork, which
    // matters if other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Zol_Interp *interp = Zol_CreateInterp();
            Zol_CreateVarTrace(interp, "x", NULL,
                               ZOL_TRACE_READS | ZOL_TRACE_RESULT_DYNAMIC |
                                   ZOL_TRACE_RESULT_OBJECT,
                               QuietTrace, NULL);
        },
        "bad result flag combination");
}

// ---------------------------------------------------------------------------
// Traces that change traces and variables while the walk runs.

TEST_F(TraceTest, DeletingTheNextTraceSkipsIt)
{
    Set("x", NULL, "0");
    // Created first and so called last: it is the trace the walk would visit right after
    // "deleter".
    Spec *skipped = Trace("x", NULL, ZOL_TRACE_WRITES, "skipped");
    Trace("x", NULL, ZOL_TRACE_WRITES, "deleter",
          [skipped](Zol_Interp *interp, const char *name, const char *, int) {
              // Removes a trace the walk has not reached yet. The walk must not hold on to it as
              // its next step, or it would call a deleted trace.
              Zol_DeleteVarTraceByName(interp, name, ZOL_TRACE_WRITES,
                                       SpecTrace, skipped);
              return static_cast<char *>(NULL);
          });
    EXPECT_EQ("1", Set("x", NULL, "1"));
    EXPECT_EQ(Log{"deleter x 0x20"}, log);
}

TEST_F(TraceTest, ATraceMayDeleteItself)
{
    Set("x", NULL, "0");
    Spec *self = Trace("x", NULL, ZOL_TRACE_WRITES, "once");
    // The action is set after the trace is created because it needs the address of its own Spec to
    // name the trace.
    self->action = [self](Zol_Interp *interp, const char *name, const char *,
                          int) {
        Zol_DeleteVarTraceByName(interp, name, ZOL_TRACE_WRITES, SpecTrace,
                                 self);
        return static_cast<char *>(NULL);
    };
    Trace("x", NULL, ZOL_TRACE_WRITES, "later");
    Set("x", NULL, "1");
    Set("x", NULL, "2");
    // The first write still logs "once", since the entry comes before the deletion. The second
    // write finds "later" alone.
    EXPECT_EQ((Log{"later x 0x20", "once x 0x20", "later x 0x20"}), log);
}

TEST_F(TraceTest, AWriteTraceThatUnsetsMakesTheWriteAnswerEmpty)
{
    Trace("w", NULL, ZOL_TRACE_WRITES, "unsetter",
          [](Zol_Interp *interp, const char *name, const char *, int) {
              // Runs after the new value is stored, so the variable disappears while its write is
              // still under way.
              Zol_UnsetVarByName(interp, name, 0);
              return static_cast<char *>(NULL);
          });
    Trace("w", NULL, ZOL_TRACE_WRITES, "runsFirst");
    Zol_Obj *value = Zol_NewStringObj("v", -1);
    Zol_Obj *result = Zol_SetVarValue(interp, "w", NULL, value, 0);
    // The write counts as successful, so the answer is the interpreter's shared empty value and
    // not NULL. It is compared by address. The value passed in is not used again, because the
    // unset may have released it.
    EXPECT_EQ(interp->emptyValue, result);
    EXPECT_EQ((Log{"runsFirst w 0x20", "unsetter w 0x20"}), log);
    EXPECT_EQ(nullptr, ZolFindNamespaceVar(interp, "w", NULL, 0));

    // The same for an element.
    Trace("e", "k", ZOL_TRACE_WRITES, "unsetter",
          [](Zol_Interp *interp, const char *name, const char *element, int) {
              Zol_UnsetVarElem(interp, name, element, 0);
              return static_cast<char *>(NULL);
          });
    EXPECT_EQ("", Set("e", "k", "v"));
    EXPECT_EQ("<none>", Get("e", "k"));
}

TEST_F(TraceTest, ATraceThatDeletesTheNamespaceOfItsArray)
{
    Namespace *ns = ZolCreateNamespace(interp, "n", NULL, NULL);
    Set("::n::a", "k", "1");
    Trace("::n::a", "k", ZOL_TRACE_WRITES, "deleter",
          [ns](Zol_Interp *, const char *, const char *, int) {
              // Takes away the array and the element being written along with their namespace, so
              // the write must not rely on them once the trace returns.
              ZolDeleteNamespace(ns);
              return static_cast<char *>(NULL);
          });
    // The deleted namespace gives the same empty answer as an unset variable.
    EXPECT_EQ("", Set("::n::a", "k", "2"));
    EXPECT_EQ(Log{"deleter ::n::a(k) 0x20"}, log);
    EXPECT_EQ(nullptr, ZolFindNamespace(interp, "::n", NULL, 0));
}

TEST_F(TraceTest, UnsettingTheVariableStopsTheWalk)
{
    Set("x", NULL, "1");
    Trace("x", NULL, ZOL_TRACE_READS, "older");
    Trace("x", NULL, ZOL_TRACE_READS, "unsetter",
          [](Zol_Interp *interp, const char *name, const char *, int) {
              // Unsetting frees the variable's remaining traces, so "older", which would have been
              // next, is never called.
              Zol_UnsetVarByName(interp, name, 0);
              return static_cast<char *>(NULL);
          });
    // No value is left after the trace, so the read fails.
    EXPECT_EQ("<none>", Get("x"));
    EXPECT_EQ(Log{"unsetter x 0x10"}, log);
}

TEST_F(TraceTest, UnsetTracesMayRemakeTheVariable)
{
    Set("p", NULL, "1");
    Trace("p", NULL, ZOL_TRACE_UNSETS, "remaker",
          [this](Zol_Interp *interp, const char *name, const char *, int) {
              // The old variable has already been taken apart when this runs, so the name gets a
              // fresh value that the unset in progress leaves alone.
              Zol_SetVarString(interp, name, "again", 0);
              // The vector may move its pointers here, but the Spec whose action is running stays
              // where it is.
              specs.push_back(
                  std::make_unique<Spec>(Spec{&log, "new", nullptr}));
              Zol_CreateVarTrace(interp, name, NULL, ZOL_TRACE_WRITES,
                                 SpecTrace, specs.back().get());
              return static_cast<char *>(NULL);
          });
    EXPECT_EQ(ZOL_OK, Zol_UnsetVarByName(interp, "p", 0));
    EXPECT_EQ("again", Get("p"));
    Set("p", NULL, "3");
    // The write of "again" is not logged, as it comes before the new trace is created. The old
    // unset trace belongs to the previous variable and does not return.
    EXPECT_EQ((Log{"remaker p 0xc0", "new p 0x20"}), log);
}

TEST_F(TraceTest, UnsettingAnArrayRunsElementTraces)
{
    Set("a", "k", "1");
    Set("a", "j", "2");
    Trace("a", NULL, ZOL_TRACE_UNSETS, "array");
    Trace("a", "k", ZOL_TRACE_UNSETS, "element",
          [](Zol_Interp *interp, const char *name, const char *, int) {
              // The array is already gone for everyone.
              EXPECT_EQ(nullptr, Zol_GetVarValue(interp, name, "j", 0));
              return static_cast<char *>(NULL);
          });
    EXPECT_EQ(ZOL_OK, Zol_UnsetVarByName(interp, "a", ZOL_LEAVE_ERR_MSG));
    // The array's own trace runs first, without an element. Element j has no trace and leaves no
    // entry.
    EXPECT_EQ((Log{"array a 0xc0", "element a(k) 0xc0"}), log);
}

// ---------------------------------------------------------------------------
// Enumeration and deletion.

TEST_F(TraceTest, EnumeratingTheTracesOfOneProcedure)
{
    // Three addresses tell apart three traces with the same procedure and flags; the contents are
    // not used.
    int data[3];
    for (int &d : data) {
        Zol_CreateVarTraceByName(interp, "v", ZOL_TRACE_READS, QuietTrace, &d);
    }
    Trace("v", NULL, ZOL_TRACE_READS, "other");
    std::vector<void *> seen;
    // NULL asks for the newest trace of the procedure, and passing the last answer asks for the
    // next older one. The trace labelled "other" uses a different procedure and is passed over.
    // Data that is itself NULL would look like the end.
    for (void *d = Zol_GetVarTraceDataByName(interp, "v", 0, QuietTrace, NULL);
         d != NULL;
         d = Zol_GetVarTraceDataByName(interp, "v", 0, QuietTrace, d)) {
        seen.push_back(d);
    }
    EXPECT_EQ((std::vector<void *>{&data[2], &data[1], &data[0]}), seen);
    EXPECT_EQ(nullptr, Zol_GetVarTraceData(interp, "nosuch", NULL, 0,
                                           QuietTrace, NULL));
    // Deleting needs the same flags, procedure and data.
    Zol_DeleteVarTraceByName(interp, "v", ZOL_TRACE_WRITES, QuietTrace,
                             &data[1]);
    // The call with ZOL_TRACE_WRITES matched nothing, so &data[1] still follows &data[2].
    EXPECT_EQ(&data[1], Zol_GetVarTraceDataByName(interp, "v", 0, QuietTrace,
                                                  &data[2]));
    Zol_DeleteVarTraceByName(interp, "v", ZOL_TRACE_READS, QuietTrace,
                             &data[1]);
    // With matching flags the middle trace is gone, and the search after &data[2] goes straight on
    // to &data[0].
    EXPECT_EQ(&data[0], Zol_GetVarTraceDataByName(interp, "v", 0, QuietTrace,
                                                  &data[2]));
}

TEST_F(TraceTest, DeletingTheLastTraceOfAnUndefinedVariableFreesIt)
{
    // Tracing an unknown name creates a variable without a value, which exists for the sake of its
    // trace.
    Zol_CreateVarTraceByName(interp, "t", ZOL_TRACE_READS, QuietTrace, NULL);
    EXPECT_NE(nullptr, ZolFindNamespaceVar(interp, "t", NULL, 0));
    // With neither a value nor a trace left, nothing keeps the variable, so it must vanish from
    // the namespace.
    Zol_DeleteVarTraceByName(interp, "t", ZOL_TRACE_READS, QuietTrace, NULL);
    EXPECT_EQ(nullptr, ZolFindNamespaceVar(interp, "t", NULL, 0));
}

// ---------------------------------------------------------------------------
// Deleting among many traces.  Each case runs with a short list and with a
// long one (a variable with many traces finds them through an index), and
// the traces t0 .. t<n-1> fire newest first.

class ManyTracesTest : public TraceTest,
                       public ::testing::WithParamInterface<int> {
public:
    // Makes the write traces t0 .. t<n-1> on x.
    void MakeTraces(int n)
    {
        // x gets its value before the traces exist, so this write leaves the log empty.
        Set("x", NULL, "0");
        for (int i = 0; i < n; i++) {
            // The position in traces matches the number in the label, which the helpers below rely
            // on.
            traces.push_back(
                Trace("x", NULL, ZOL_TRACE_WRITES, "t" + std::to_string(i)));
        }
    }
    // The log of one write when the traces in `gone` do not fire.
    Log Fired(int n, std::vector<int> gone, const Log &first = {})
    {
        // Entries in first come before the regular ones, for traces newer than the numbered set.
        // For example, Fired(4, {2}) gives t3, t1, t0.
        Log expected = first;
        for (int i = n - 1; i >= 0; i--) {
            if (std::find(gone.begin(), gone.end(), i) == gone.end()) {
                expected.push_back("t" + std::to_string(i) + " x 0x20");
            }
        }
        return expected;
    }
    // Matches just the traces created for writes alone. If several share this Spec, the newest is
    // removed.
    void Delete(int i)
    {
        Zol_DeleteVarTraceByName(interp, "x", ZOL_TRACE_WRITES, SpecTrace,
                                 traces[i]);
    }
    // Borrowed pointers to Specs owned by the fixture. They dangle once TearDown has run, so they
    // have to be cleared with it.
    std::vector<Spec *> traces;
};

TEST_P(ManyTracesTest, TracesDeletedWhileTheWalkRuns)
{
    const int n = GetParam();
    // With n = 4 the acting trace is t2: t3 has fired before it, and t1 and t0 are still to come.
    // With n = 40 it is t20.
    const int m = n / 2;
    struct Case {
        const char *what;
        std::function<void(ManyTracesTest *)> action; // run by t<m>
        std::vector<int> goneFirst;                   // skipped by the walk
        std::vector<int> goneAfter;                   // missing afterwards
    };
    const std::vector<Case> cases = {
        {"itself", [m](ManyTracesTest *t) { t->Delete(m); }, {}, {m}},
        {"the next one", [m](ManyTracesTest *t) { t->Delete(m - 1); },
         {m - 1}, {m - 1}},
        {"the one before", [m](ManyTracesTest *t) { t->Delete(m + 1); }, {},
         {m + 1}},
        {"itself and the next one",
         [m](ManyTracesTest *t) {
             // After both deletions the walk has lost its current trace and the one behind it, and
             // still has to go on with t<m-2>. For n = 4 the first write logs t3, t2, t0.
             t->Delete(m);
             t->Delete(m - 1);
         },
         {m - 1}, {m, m - 1}},
        {"every other one",
         [n, m](ManyTracesTest *t) {
             // The newer traces have already fired, so deleting them shows from the second write
             // on. For n = 4 the first write logs t3, t2 and the second t2 alone.
             for (int i = 0; i < n; i++) {
                 if (i != m) {
                     t->Delete(i);
                 }
             }
         },
         [m] {
             // Traces 0 to m-1 are older than the acting one and not yet called, so these are the
             // ones missing from the running walk.
             std::vector<int> older;
             for (int i = 0; i < m; i++) {
                 older.push_back(i);
             }
             return older;
         }(),
         [n, m] {
             std::vector<int> all;
             for (int i = 0; i < n; i++) {
                 if (i != m) {
                     all.push_back(i);
                 }
             }
             return all;
         }()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new interpreter, replacing the fixture's by hand. The old
        // pointers are dropped before new traces are made.
        TearDown();
        traces.clear();
        log.clear();
        SetUp();
        MakeTraces(n);
        // In most cases t<m> survives and fires on the second write too. This flag keeps it from
        // repeating the deletions.
        bool done = false;
        traces[m]->action = [this, &c, &done](Zol_Interp *, const char *,
                                              const char *, int) {
            if (!done) {
                done = true;
                c.action(this);
            }
            return static_cast<char *>(NULL);
        };
        // The first write checks the walk during which traces are deleted, and the second checks
        // the list that is left.
        Set("x", NULL, "1");
        EXPECT_EQ(Fired(n, c.goneFirst), log);
        log.clear();
        Set("x", NULL, "2");
        EXPECT_EQ(Fired(n, c.goneAfter), log);
    }
}

TEST_P(ManyTracesTest, ATraceAddedWhileTheWalkRunsFiresFromTheNextWrite)
{
    const int n = GetParam();
    const int m = n / 2;
    MakeTraces(n);
    // The trace comes back at the front of the list, which the running walk has already passed, so
    // the first write looks as if nothing had changed.
    traces[m]->action = [this, m](Zol_Interp *interp, const char *name,
                                  const char *, int) {
        // Deletes itself and comes back as the newest trace.
        Zol_DeleteVarTraceByName(interp, name, ZOL_TRACE_WRITES, SpecTrace,
                                 traces[m]);
        EXPECT_EQ(ZOL_OK, Zol_CreateVarTraceByName(interp, name,
                                                   ZOL_TRACE_WRITES, SpecTrace,
                                                   traces[m]));
        return static_cast<char *>(NULL);
    };
    Set("x", NULL, "1");
    EXPECT_EQ(Fired(n, {}), log);
    log.clear();
    Set("x", NULL, "2");
    // For n = 4 the order is now t2, t3, t1, t0. The action runs again here, and again its new
    // trace must not fire within the same walk.
    EXPECT_EQ(Fired(n, {m}, {"t" + std::to_string(m) + " x 0x20"}), log);
}

TEST_P(ManyTracesTest, DeletingOneOfEqualTracesTakesTheNewest)
{
    const int n = GetParam();
    MakeTraces(n);
    // t0's procedure and data again, newest of all, and once more with
    // other flags.
    ASSERT_EQ(ZOL_OK, Zol_CreateVarTraceByName(interp, "x", ZOL_TRACE_WRITES,
                                               SpecTrace, traces[0]));
    ASSERT_EQ(ZOL_OK, Zol_CreateVarTraceByName(
                          interp, "x", ZOL_TRACE_WRITES | ZOL_TRACE_READS,
                          SpecTrace, traces[0]));
    // From newest to oldest the list is now t0 for both operations, t0 for writes, t<n-1> down to
    // the original t0. This removes the second one, as the first has different flags.
    Delete(0);
    Set("x", NULL, "1");
    // The trace for both operations logs 0x20: the flags passed name the operation that happened,
    // not all those it was created for.
    EXPECT_EQ(Fired(n, {}, {"t0 x 0x20"}), log);
    log.clear();
    // The remaining match is the original t0 at the far end, so its entry disappears from the end
    // and the one in front stays.
    Delete(0);
    Set("x", NULL, "2");
    EXPECT_EQ(Fired(n, {0}, {"t0 x 0x20"}), log);
    log.clear();
    Zol_DeleteVarTraceByName(interp, "x", ZOL_TRACE_WRITES | ZOL_TRACE_READS,
                             SpecTrace, traces[0]);
    Set("x", NULL, "3");
    EXPECT_EQ(Fired(n, {0}), log);
    // Enumeration goes newest first and past deleted traces.
    log.clear();
    Delete(n - 1);
    std::vector<void *> seen;
    for (void *d = Zol_GetVarTraceDataByName(interp, "x", 0, SpecTrace, NULL);
         d != NULL;
         d = Zol_GetVarTraceDataByName(interp, "x", 0, SpecTrace, d)) {
        seen.push_back(d);
    }
    std::vector<void *> expected;
    // t0 has no trace left and t<n-1> was just deleted, so t<n-2> down to t1 are expected. For n =
    // 4 these are t2 and t1.
    for (int i = n - 2; i >= 1; i--) {
        expected.push_back(traces[i]);
    }
    EXPECT_EQ(expected, seen);
}

TEST_P(ManyTracesTest, AnUnsetTakesEveryTraceAndNewOnesStartAfresh)
{
    const int n = GetParam();
    MakeTraces(n);
    // None of the traces was created for unsets, so they are freed without being called.
    Zol_UnsetVarByName(interp, "x", 0);
    log.clear();
    Set("x", NULL, "1");
    EXPECT_EQ(Log{}, log);
    // Traces made anew on the name, deleted oldest first.
    for (int i = 0; i < n; i++) {
        // The Specs outlived their traces and can be registered again, now for a new variable.
        ASSERT_EQ(ZOL_OK,
                  Zol_CreateVarTraceByName(interp, "x", ZOL_TRACE_WRITES,
                                           SpecTrace, traces[i]));
    }
    // Takes traces from the old end of the list, the opposite of the order in which they fire. For
    // n = 4 only t3 is left.
    for (int i = 0; i < n - 1; i++) {
        Delete(i);
    }
    Set("x", NULL, "2");
    EXPECT_EQ(Fired(n, [n] {
                  std::vector<int> gone;
                  for (int i = 0; i < n - 1; i++) {
                      gone.push_back(i);
                  }
                  return gone;
              }()),
              log);
    // x still has a value, so it outlives its last trace and needs the unset to go away.
    Delete(n - 1);
    Zol_UnsetVarByName(interp, "x", 0);
    EXPECT_EQ(nullptr, ZolFindNamespaceVar(interp, "x", NULL, 0));
}

TEST_P(ManyTracesTest, DeletingEveryTraceOfAnUndefinedVariableFreesIt)
{
    const int n = GetParam();
    for (int i = 0; i < n; i++) {
        traces.push_back(
            Trace("u", NULL, ZOL_TRACE_READS, "t" + std::to_string(i)));
    }
    for (int i = 0; i < n; i++) {
        // Checked before each deletion: the undefined variable must stay as long as one trace
        // remains, and go with the last one.
        EXPECT_NE(nullptr, ZolFindNamespaceVar(interp, "u", NULL, 0));
        Zol_DeleteVarTraceByName(interp, "u", ZOL_TRACE_READS, SpecTrace,
                                 traces[i]);
    }
    EXPECT_EQ(nullptr, ZolFindNamespaceVar(interp, "u", NULL, 0));
}

// The parameter is the number of traces. The larger one has to be enough for the index to be used,
// or both runs would cover the same path.
INSTANTIATE_TEST_SUITE_P(ShortAndLong, ManyTracesTest,
                         ::testing::Values(4, 40));

// ---------------------------------------------------------------------------
// Teardown.

TEST_F(TraceTest, FramesAndInterpretersRunUnsetTracesAsTheyGo)
{
    // Variables set from here to the pop belong to this frame and disappear with it.
    CallFrame frame;
    ZolPushCallFrame(interp, &frame, NULL, 1);
    Set("local", NULL, "1");
    Trace("local", NULL, ZOL_TRACE_UNSETS, "local");
    Set("arr", "k", "1");
    Trace("arr", "k", ZOL_TRACE_UNSETS, "element");
    // Compiled-local slots, with a link among them.
    Var slots[2] = {};
    slots[0].name = const_cast<char *>("slot");
    slots[0].flags = ZOL_VAR_SCALAR | ZOL_VAR_UNDEFINED;
    slots[1].name = const_cast<char *>("linked");
    slots[1].flags = ZOL_VAR_SCALAR | ZOL_VAR_UNDEFINED;
    // The slots are a local array lent to the frame, so they have to stay alive until the frame is
    // popped.
    frame.compiledLocals = slots;
    frame.compiledLocalCount = 2;
    Set("slot", NULL, "1");
    Trace("slot", NULL, ZOL_TRACE_UNSETS, "slot");
    // Makes the second slot a link to the global variable target, so the next write lands there
    // and not in the slot.
    EXPECT_EQ(ZOL_OK, Zol_UpvarByName(interp, "#0", "target", "linked", 0));
    Set("linked", NULL, "t");
    // Unsets the frame's variables, which runs their traces. The link is dropped without unsetting
    // what it points to.
    ZolPopCallFrame(interp);
    // The order in which a frame's variables go is not part of what is checked.
    std::sort(log.begin(), log.end());
    EXPECT_EQ((Log{"element arr(k) 0xc0", "local local 0xc0", "slot slot 0xc0"}),
              log);
    // The link counted as a reference to target. With the frame gone the count is back to 0 while
    // the value remains.
    EXPECT_EQ(0, ZolFindNamespaceVar(interp, "::target", NULL, 0)->refCount);
    EXPECT_EQ("t", Get("target"));
    log.clear();

    // The global variables go with the interpreter; traces that make new
    // variables and traces meanwhile leave nothing behind.
    ZolCreateNamespace(interp, "n", NULL, NULL);
    Set("::n::v", NULL, "1");
    Trace("::n::v", NULL, ZOL_TRACE_UNSETS, "ns");
    Set("g", NULL, "1");
    Trace("g", NULL, ZOL_TRACE_UNSETS, "global",
          [this](Zol_Interp *interp, const char *, const char *, int) {
              // Runs while the interpreter is being torn down. It makes a new global and brings g
              // back as an array, and teardown has to remove both.
              Zol_SetVarString(interp, "made", "x", ZOL_GLOBAL_ONLY);
              Zol_SetVarElemString(interp, "g", "k", "x", ZOL_GLOBAL_ONLY);
              specs.push_back(
                  std::make_unique<Spec>(Spec{&log, "made", nullptr}));
              // Both new traces share one Spec. A call for made and a call for g would differ in
              // the name that is logged.
              Zol_CreateVarTrace(interp, "made", NULL, ZOL_TRACE_UNSETS,
                                 SpecTrace, specs.back().get());
              Zol_CreateVarTrace(interp, "g", NULL, ZOL_TRACE_UNSETS,
                                 SpecTrace, specs.back().get());
              return static_cast<char *>(NULL);
          });
    Zol_DeleteInterp(interp);
    // Tells TearDown that the interpreter is already gone, so that it is not deleted twice.
    interp = nullptr;
    std::sort(log.begin(), log.end());
    // Names arrive fully qualified here, although g was traced as plain "g". The globals log 0x1c1
    // and the namespace variable 0xc0. The trace put on the remade g logs nothing.
    EXPECT_EQ((Log{"global ::g 0x1c1", "made ::made 0x1c1", "ns ::n::v 0xc0"}),
              log);
}

// ---------------------------------------------------------------------------
// zol_precision.

class PrecisionTest : public TraceTest {
protected:
    void TearDown() override
    {
        // The number of digits is not tied to one interpreter, so it would carry over into later
        // tests if it were not put back to 12.
        ZolSetPrecisionFromText("12");
        TraceTest::TearDown();
    }
    // Makes a new value on each call, so the text is built with the digits now in force and not
    // taken from an earlier string.
    std::string Double(double value)
    {
        Zol_Obj *number = Zol_NewDoubleObj(value);
        Zol_IncrRefCount(number);
        std::string text = Zol_GetObjString(number);
        Zol_DecrRefCount(number);
        return text;
    }
};

TEST_F(PrecisionTest, ReadsGiveTheDigitsAndWritesSetThem)
{
    EXPECT_EQ("12", Get("zol_precision"));
    EXPECT_EQ("0.1", Double(0.1));
    EXPECT_EQ("17", Set("zol_precision", NULL, "17"));
    // With 17 digits the stored approximation of 0.1 becomes visible, which 12 digits round away.
    EXPECT_EQ("0.10000000000000001", Double(0.1));
    // 0 and 18 lie just outside the accepted numbers. 4294967313 is 2^32 + 17 and would turn into
    // the valid 17 if it were cut to 32 bits.
    for (const char *bad : {"0", "18", "word", "", "-1", "4294967313"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ("<none>", Set("zol_precision", NULL, bad));
        EXPECT_EQ("can't set \"zol_precision\": improper value for precision",
                  Result());
        // Unlike an ordinary variable with a failing write trace, this one does not keep the
        // refused text: reading gives the digits in force.
        EXPECT_EQ("17", Get("zol_precision"));
    }
    // Unset: the trace comes back and the digits stay.
    EXPECT_EQ(ZOL_OK,
              Zol_UnsetVarByName(interp, "zol_precision", ZOL_LEAVE_ERR_MSG));
    EXPECT_EQ("17", Get("zol_precision"));
    // A plain variable would accept any text, so the refusal shows that the trace is active again
    // after the unset.
    EXPECT_EQ("<none>", Set("zol_precision", NULL, "x"));
    // From a procedure, through a link to the global variable.
    CallFrame frame;
    ZolPushCallFrame(interp, &frame, NULL, 1);
    EXPECT_EQ(ZOL_OK, Zol_UpvarByName(interp, "#0", "zol_precision", "p", 0));
    EXPECT_EQ("17", Get("p"));
    // Writing through p has the same effect as writing the global variable itself.
    EXPECT_EQ("6", Set("p", NULL, "6"));
    // The unset goes through the link to the global variable. The next read through p still finds
    // the 6 digits.
    EXPECT_EQ(ZOL_OK, Zol_UnsetVarByName(interp, "p", 0));
    EXPECT_EQ("6", Get("p"));
    ZolPopCallFrame(interp);
    EXPECT_EQ("6", Get("zol_precision"));
    // Six significant digits, counting the one before the point.
    EXPECT_EQ("3.14159", Double(3.14159265));
}

TEST_F(PrecisionTest, SafeInterpretersCannotChangeIt)
{
    // The flag is set directly on an ordinary interpreter, which is enough for the trace to refuse
    // writes. Reads still work, as the last check shows.
    interp->flags |= ZOL_SAFE_INTERP;
    EXPECT_EQ("<none>", Set("zol_precision", NULL, "5"));
    EXPECT_EQ(
        "can't set \"zol_precision\": can't modify precision from a safe "
        "interpreter",
        Result());
    EXPECT_EQ("12", Get("zol_precision"));
}

}  // namespace
