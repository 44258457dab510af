// Namespaces, call frames and name resolution: creation and full names,
// qualified names (absolute, relative, with the global fallback), deletion
// while frames are active, exports and imports, forgetting, resolvers, the
// epochs of cached references and the "nsName" and "cmdName" value types.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/interp.h"
#include "core/namespace.h"
#include "core/obj.h"
#include "core/var.h"
#include "io/init.h"

namespace {

// The label arrives as client data and is appended to the interpreter's result, not set, so a test
// that calls objectProc directly must first reset the result to compare it whole.
int NameObjCmd(Zol_ClientData clientData, Zol_Interp *interp, int,
               Zol_Obj *const[])
{
    Zol_AppendResult(interp, static_cast<const char *>(clientData),
                     (char *)NULL);
    return ZOL_OK;
}

// The tests use this for its address: it marks a command as having a compile procedure, and lets
// an import be compared with its origin.
int CompileNothing(Zol_Interp *, Zol_Parse *, CompileEnv *)
{
    return 5;
}

// Serves both namespaces and commands, as both take a callback with one client data pointer. The
// counter is a local of the test body, and TearDown runs after the body has returned, so whatever
// carries this callback has to be deleted before the body ends.
void CountDeletion(Zol_ClientData clientData)
{
    ++*static_cast<int *>(clientData);
}

// Gives each test a fresh interpreter. The pointers to namespaces and commands that the helpers
// return belong to the interpreter and must not be released by the test.
class NamespaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        interp = Zol_CreateInterp();
        global = interp->globalNs;
    }
    void TearDown() override
    {
        // A body that deletes the interpreter itself has to set the member to null, or it would be
        // deleted twice.
        if (interp != nullptr) {
            Zol_DeleteInterp(interp);
        }
    }

    // A command whose result is its own label.
    Command *Make(const char *name, const char *label = NULL)
    {
        // The label pointer itself becomes the client data, without a copy, so it must outlive the
        // command; the tests pass string literals. Without a label the name is used as written,
        // qualifiers included: Make("::a::f") is labelled "::a::f", not "f".
        return Zol_CreateObjCommand(interp, name, NameObjCmd,
                                    const_cast<char *>(label ? label : name),
                                    NULL);
    }
    Namespace *Ns(const char *name)
    {
        // A NULL context means the current namespace, so the answer to a relative name changes
        // while a call frame is pushed. With flags 0 a missing namespace gives NULL.
        return ZolFindNamespace(interp, name, NULL, 0);
    }
    Command *Find(const char *name, Namespace *context = NULL, int flags = 0)
    {
        return ZolFindCommand(interp, name, context, flags);
    }
    // The label of the command a name finds from a namespace (of the
    // command it was imported from, for an import), or "-".
    std::string Resolve(const char *name, Namespace *from = NULL)
    {
        Command *command = Find(name, from);
        if (command == NULL) {
            return "-";
        }
        // An import's objectData belongs to its own objectProc and need not be a label, so the
        // origin's is read instead. The cast below holds just for commands made with NameObjCmd
        // and a string.
        if (ZolGetOriginCommand(command) != NULL) {
            command = ZolGetOriginCommand(command);
        }
        return static_cast<const char *>(command->objectData);
    }
    std::string Result() { return Zol_GetStringResult(interp); }
    std::string FullName(Command *command)
    {
        // The value is held by a reference while the name is written into it. The text is copied
        // to a std::string before the release, because it belongs to the value.
        Zol_Obj *value = Zol_NewObj();
        Zol_IncrRefCount(value);
        ZolGetCommandFullName(interp, command, value);
        std::string name = Zol_GetObjString(value);
        Zol_DecrRefCount(value);
        return name;
    }

    Zol_Interp *interp = nullptr;
    Namespace *global = nullptr;
};

// ---------------------------------------------------------------------------
// Creating namespaces.

TEST_F(NamespaceTest, CreationBuildsFullNamesAndIds)
{
    // One call makes the missing parents as well: ::a, ::a::b and ::a::b::c all come from this
    // name, which is relative to the global namespace because no frame is pushed.
    Namespace *abc = ZolCreateNamespace(interp, "a::b::c", NULL, NULL);
    ASSERT_NE(nullptr, abc);
    EXPECT_STREQ("::a::b::c", abc->fullName);
    EXPECT_STREQ("c", abc->name);
    Namespace *ab = abc->parent;
    EXPECT_STREQ("::a::b", ab->fullName);
    EXPECT_STREQ("::a", ab->parent->fullName);
    EXPECT_EQ(global, ab->parent->parent);
    // Ids come from one counter: parents were made first.
    EXPECT_LT(ab->parent->nsId, ab->nsId);
    EXPECT_LT(ab->nsId, abc->nsId);
    EXPECT_LT(global->nsId, ab->parent->nsId);

    // A name ending in "::" gives the namespace reached.
    EXPECT_EQ(ab, ZolCreateNamespace(interp, "::a::b::", NULL, NULL));

    // The intermediate namespace made implicitly above counts as existing, so creating it by name
    // fails. The message quotes the name as it was given, not the full name.
    EXPECT_EQ(nullptr, ZolCreateNamespace(interp, "a::b", NULL, NULL));
    EXPECT_EQ("can't create namespace \"a::b\": already exists", Result());
    // Clears the first message, so that the next comparison sees the text of the second failure
    // alone.
    Zol_ResetResult(interp);
    EXPECT_EQ(nullptr, ZolCreateNamespace(interp, "", NULL, NULL));
    EXPECT_EQ("can't create namespace \"\": only global namespace can have "
              "empty name",
              Result());

    // Relative names are made inside the current namespace.
    CallFrame frame;
    ZolPushCallFrame(interp, &frame, ab, 0);
    Namespace *inner = ZolCreateNamespace(interp, "x:::y", NULL, NULL);
    // The frame is a local linked into the interpreter, so it is popped before the ASSERT below. A
    // failing ASSERT returns from the body and would leave the interpreter pointing at a dead
    // frame.
    ZolPopCallFrame(interp);
    ASSERT_NE(nullptr, inner);
    // Three colons separate components just as two do, so "x:::y" gives x and y, and the missing x
    // is made on the way.
    EXPECT_STREQ("::a::b::x::y", inner->fullName);
}

// ---------------------------------------------------------------------------
// Qualified names.

struct LookupCase {
    const char *name;
    int flags;
    const char *ns;    // full name, or NULL
    const char *alt;   // full name, or NULL
    const char *tail;  // or NULL
};

// Runs the table from inside ::a. The three namespaces below are chosen so that a relative name
// can match under ::a, under ::, under both or under neither.
TEST_F(NamespaceTest, LookupQualifiedName)
{
    ZolCreateNamespace(interp, "::a::b", NULL, NULL);
    ZolCreateNamespace(interp, "::b::c", NULL, NULL);
    // A single colon is part of a name, not a separator, so "x:y" is one component here.
    ZolCreateNamespace(interp, "::a::x:y", NULL, NULL);
    Namespace *a = Ns("::a");
    // Traced from ::a, "b::c::cmd" finds ::a::b but no c in it, so the main result is NULL, while
    // the walk from :: reaches ::b::c. "c::cmd" fails on both walks, and then the tail is NULL
    // too. In ":::::b:::c::::cmd" each run of colons is one separator, and the leading run makes
    // the name absolute, which leaves no alternate. An empty tail means the name ended in a
    // separator; it differs from a NULL tail.
    const LookupCase cases[] = {
        // From ::a: relative names walk ::a and, in parallel, ::.
        {"cmd", 0, "::a", "::", "cmd"},
        {"b::cmd", 0, "::a::b", "::b", "cmd"},
        {"c::cmd", 0, NULL, NULL, NULL},
        {"b::c::cmd", 0, NULL, "::b::c", "cmd"},
        {"::b::c::cmd", 0, "::b::c", NULL, "cmd"},
        {":::::b:::c::::cmd", 0, "::b::c", NULL, "cmd"},
        {"::", 0, "::", NULL, ""},
        {"b::", 0, "::a::b", "::b", ""},
        {"x:y::z", 0, "::a::x:y", NULL, "z"},
        {"x:y", 0, "::a", "::", "x:y"},
        // Namespace names: no alternate, last component looked up.
        {"b", ZOL_FIND_ONLY_NS, "::a::b", NULL, NULL},
        {"c", ZOL_FIND_ONLY_NS, NULL, NULL, NULL},
        {"b::", ZOL_FIND_ONLY_NS, "::a::b", NULL, NULL},
        {"", ZOL_FIND_ONLY_NS, NULL, NULL, NULL},
        {"::", ZOL_FIND_ONLY_NS, "::", NULL, ""},
        // Flags choose the context.
        {"cmd", ZOL_GLOBAL_ONLY, "::", NULL, "cmd"},
        {"b::cmd", ZOL_NAMESPACE_ONLY, "::a::b", NULL, "cmd"},
    };
    CallFrame frame;
    ZolPushCallFrame(interp, &frame, a, 0);
    for (const LookupCase &c : cases) {
        // The outputs start at values that no table row expects, so a NULL in the table matches
        // only if the call really stored NULL.
        Namespace *ns = (Namespace *)1;
        Namespace *alt = (Namespace *)1;
        Namespace *actual = NULL;
        const char *tail = "unset";
        EXPECT_EQ(ZOL_OK, ZolLookupQualifiedName(interp, c.name, NULL, c.flags,
                                                 &ns, &alt, &actual, &tail));
        SCOPED_TRACE(c.name);
        // EXPECT_STREQ takes two NULL pointers as equal but NULL and "" as different, which keeps
        // the missing and the empty tail apart in the rows.
        EXPECT_STREQ(c.ns, ns ? ns->fullName : NULL);
        EXPECT_STREQ(c.alt, alt ? alt->fullName : NULL);
        EXPECT_STREQ(c.tail, tail);
    }
    ZolPopCallFrame(interp);

    // At global level the empty namespace name is the global namespace.
    EXPECT_EQ(global, Ns(""));
    EXPECT_EQ(global, Ns("::"));
}

// The same last component is defined in several namespaces under different labels, so that the
// label returned tells which candidate won.
TEST_F(NamespaceTest, CommandResolutionOrder)
{
    // Creating a command also creates the namespaces in its name: nothing else in this test makes
    // ::a, ::a::b or ::b.
    Make("::a::b::cmd", "a-b-cmd");
    Make("::b::cmd", "b-cmd");
    Make("::b::only", "b-only");
    Make("::cmd", "global-cmd");
    Make("::a::cmd", "a-cmd");
    Namespace *a = Ns("::a");
    Namespace *ab = Ns("::a::b");

    EXPECT_EQ("a-b-cmd", Resolve("::a::b::cmd"));
    EXPECT_EQ("a-b-cmd", Resolve("::a:::b::::cmd"));
    EXPECT_EQ("a-b-cmd", Resolve("a::b::cmd"));
    EXPECT_EQ("a-b-cmd", Resolve("b::cmd", a));      // ::a::b first
    EXPECT_EQ("b-only", Resolve("b::only", a));      // then ::b
    EXPECT_EQ("a-cmd", Resolve("cmd", a));
    EXPECT_EQ("global-cmd", Resolve("cmd"));
    EXPECT_EQ("global-cmd", Resolve("::cmd", ab));
    // From ::a::b the simple name finds the command there. The search does not climb through the
    // parents; after the starting namespace comes the global one.
    EXPECT_EQ("a-b-cmd", Resolve("cmd", ab));
    EXPECT_EQ("b-cmd", Resolve("cmd", Ns("::b")));
    EXPECT_EQ("-", Resolve("nope", a));
    // The flag wins over the context argument: from ::a without it, "cmd" would give the command
    // labelled a-cmd.
    EXPECT_EQ(Find("::cmd"), Find("cmd", a, ZOL_GLOBAL_ONLY));

    // The current namespace is the variable frame's.
    CallFrame frame;
    ZolPushCallFrame(interp, &frame, ab, 0);
    EXPECT_EQ(ab, ZolGetCurrentNamespace(interp));
    EXPECT_EQ("a-b-cmd", Resolve("cmd"));
    ZolPopCallFrame(interp);
    EXPECT_EQ(global, ZolGetCurrentNamespace(interp));

    EXPECT_EQ(nullptr, Find("a::nope", NULL, ZOL_LEAVE_ERR_MSG));
    EXPECT_EQ("unknown command \"a::nope\"", Result());
    // Namespaces have no global fallback.
    CallFrame inA;
    ZolPushCallFrame(interp, &inA, a, 0);
    EXPECT_EQ(nullptr, ZolFindNamespace(interp, "b::c", NULL, 0));
    EXPECT_EQ(nullptr, ZolFindNamespace(interp, "q", NULL, ZOL_LEAVE_ERR_MSG));
    ZolPopCallFrame(interp);
    EXPECT_EQ("unknown namespace \"q\"", Result());
}

TEST_F(NamespaceTest, NamespaceVariablesAreFoundLikeCommands)
{
    Namespace *a = ZolCreateNamespace(interp, "a", NULL, NULL);
    // The namespace ::a is made first, because the qualified variable name has to lead to an
    // existing namespace.
    ASSERT_NE(nullptr, Zol_SetVarString(interp, "::a::v", "in a", 0));
    ASSERT_NE(nullptr, Zol_SetVarString(interp, "::g", "global", 0));
    Var *inA = ZolFindNamespaceVar(interp, "::a::v", NULL, 0);
    Var *inGlobal = ZolFindNamespaceVar(interp, "::g", NULL, 0);
    ASSERT_NE(nullptr, inA);
    ASSERT_NE(nullptr, inGlobal);
    EXPECT_EQ(inA, ZolFindNamespaceVar(interp, "v", a, 0));
    // The variable g is not in ::a, so the lookup goes on to the global namespace and returns the
    // very same Var. This is the fallback that the namespace-only lookup below must not take.
    EXPECT_EQ(inGlobal, ZolFindNamespaceVar(interp, "g", a, 0));
    // Namespace-only lookups use the current namespace, without the
    // global fallback.
    CallFrame frame;
    ZolPushCallFrame(interp, &frame, a, 0);
    EXPECT_EQ(nullptr, ZolFindNamespaceVar(interp, "g", NULL, ZOL_NAMESPACE_ONLY));
    EXPECT_EQ(inA, ZolFindNamespaceVar(interp, "v", NULL, ZOL_NAMESPACE_ONLY));
    ZolPopCallFrame(interp);
    EXPECT_EQ(nullptr,
              ZolFindNamespaceVar(interp, "a::w", NULL, ZOL_LEAVE_ERR_MSG));
    EXPECT_EQ("unknown variable \"a::w\"", Result());
}

// ---------------------------------------------------------------------------
// Call frames and deletion.

TEST_F(NamespaceTest, FramesCountLevelsAndActivations)
{
    // Pushes two nested frames and undoes them in reverse order. Frames form a stack in the
    // caller's own storage, so pushes and pops have to pair up.
    Namespace *a = ZolCreateNamespace(interp, "a", NULL, NULL);
    CallFrame outer;
    CallFrame inner;
    ZolPushCallFrame(interp, &outer, a, 1);
    EXPECT_EQ(1, outer.level);
    EXPECT_EQ(1, a->activationCount);
    ZolPushCallFrame(interp, &inner, NULL, 0);  // the current namespace
    EXPECT_EQ(2, inner.level);
    EXPECT_EQ(a, inner.ns);
    EXPECT_EQ(&outer, inner.caller);
    EXPECT_EQ(&outer, inner.callerVar);
    // Both frames count, including the inner one, whose namespace was filled in from the current
    // one. The count must return to 0 after the two pops, since a deletion waits for that.
    EXPECT_EQ(2, a->activationCount);
    // The mark of an error in progress survives popping.
    interp->flags |= ZOL_ERR_IN_PROGRESS;
    ZolPopCallFrame(interp);
    EXPECT_NE(0, interp->flags & ZOL_ERR_IN_PROGRESS);
    // Popping clears the frame's namespace pointer, so a frame that has been popped no longer
    // refers to a namespace that may go away.
    EXPECT_EQ(nullptr, inner.ns);
    ZolPopCallFrame(interp);
    EXPECT_EQ(nullptr, interp->currentFrame);
    EXPECT_EQ(nullptr, interp->varFrame);
    EXPECT_EQ(0, a->activationCount);
}

// Deletion of an active namespace goes in two stages: ZolDeleteNamespace cuts it off from lookup
// and marks it dying, and the pop that takes the activation count to 0 runs the delete callbacks.
TEST_F(NamespaceTest, NamespaceDeletedWhileActiveDiesAtTheLastPop)
{
    int nsDeleted = 0;
    int cmdDeleted = 0;
    Namespace *a = ZolCreateNamespace(interp, "a", &nsDeleted, CountDeletion);
    Zol_CreateObjCommand(interp, "a::cmd", NameObjCmd,
                         const_cast<char *>("x"), NULL);
    // The command was created without a delete callback, so one is put straight into its record.
    // The callback has its own data pointer, separate from objectData, which holds the label.
    Find("a::cmd")->deleteProc = CountDeletion;
    Find("a::cmd")->deleteData = &cmdDeleted;
    Zol_Obj *nsValue = Zol_NewStringObj("::a", -1);
    Zol_IncrRefCount(nsValue);
    Namespace *found = NULL;
    // Looks the value up before the deletion so that it holds a cached namespace. Without this
    // step the lookup after the deletion would test a first resolution, not a stale cache.
    ASSERT_EQ(ZOL_OK, ZolGetNamespaceFromObj(interp, nsValue, &found));
    EXPECT_EQ(a, found);

    CallFrame frame;
    ZolPushCallFrame(interp, &frame, a, 1);
    ZolDeleteNamespace(a);
    // Unreachable at once, even through the cached value; still usable.
    EXPECT_EQ(nullptr, Ns("::a"));
    // A name that finds nothing is no error here: the call returns ZOL_OK and stores NULL. Callers
    // have to test the pointer as well as the return code.
    EXPECT_EQ(ZOL_OK, ZolGetNamespaceFromObj(interp, nsValue, &found));
    EXPECT_EQ(nullptr, found);
    // The namespace record may still be read because the pushed frame keeps it active. After the
    // pop below, the test looks at its own counters and no longer at a.
    EXPECT_NE(0, a->flags & ZOL_NS_DYING);
    EXPECT_EQ(0, nsDeleted);
    EXPECT_NE(nullptr, Find("cmd"));  // found from inside
    ZolPopCallFrame(interp);
    EXPECT_EQ(1, nsDeleted);
    EXPECT_EQ(1, cmdDeleted);
    Zol_DecrRefCount(nsValue);
}

// Deletes a tree whose parts carry one shared counter, then checks what cached values still say
// about it.
TEST_F(NamespaceTest, DeletionTakesChildrenAndCommands)
{
    int deleted = 0;
    ZolCreateNamespace(interp, "a::b::c", &deleted, CountDeletion);
    ZolCreateNamespace(interp, "a::d", &deleted, CountDeletion);
    for (const char *name : {"a::x", "a::b::y", "a::b::c::z"}) {
        Make(name)->deleteProc = CountDeletion;
        Find(name)->deleteData = &deleted;
    }
    Make("keep");
    // A value naming the namespace keeps the record, which then reads as
    // the empty name.
    Zol_Obj *value = Zol_NewStringObj("a::b", -1);
    Zol_IncrRefCount(value);
    Namespace *ab = NULL;
    ZolGetNamespaceFromObj(interp, value, &ab);
    ASSERT_NE(nullptr, ab);
    Zol_Obj *copy = Zol_CopyObj(value);
    Zol_IncrRefCount(copy);

    ZolDeleteNamespace(Ns("a"));
    // Two namespaces, a::b::c and a::d, and three commands carry the callback, which makes 5. The
    // namespaces a and a::b were made as missing parents and have no callback, so they add
    // nothing.
    EXPECT_EQ(5, deleted);
    EXPECT_EQ(nullptr, Ns("a"));
    EXPECT_NE(nullptr, Find("keep"));
    // Reading the flags of a deleted namespace is possible because value and copy still refer to
    // its record.
    EXPECT_NE(0, ab->flags & ZOL_NS_DEAD);
    // Starts from a non-null pointer so that the NULL checked below must have been stored by the
    // call.
    Namespace *found = ab;
    EXPECT_EQ(ZOL_OK, ZolGetNamespaceFromObj(interp, value, &found));
    EXPECT_EQ(nullptr, found);
    // The copy has not been looked up since the deletion, so it still refers to the dead
    // namespace. Dropping its string forces the text to be rebuilt from that record, which gives
    // "" and not the old name.
    Zol_DropObjString(copy);
    EXPECT_STREQ("", Zol_GetObjString(copy));
    Zol_DecrRefCount(copy);
    Zol_DecrRefCount(value);

    // A namespace made again under the old name is a new one.
    Namespace *again = ZolCreateNamespace(interp, "a::b", NULL, NULL);
    value = Zol_NewStringObj("a::b", -1);
    Zol_IncrRefCount(value);
    ZolGetNamespaceFromObj(interp, value, &found);
    EXPECT_EQ(again, found);
    Zol_DecrRefCount(value);
}

// The global namespace is emptied but keeps its record, its address and its id, so
// interp->globalNs and the fixture's pointer stay valid and TearDown can delete the interpreter as
// usual.
TEST_F(NamespaceTest, GlobalNamespaceSurvivesDeletionOfItsContents)
{
    Make("gone");
    ZolCreateNamespace(interp, "child", NULL, NULL);
    ZolDeleteNamespace(global);
    EXPECT_EQ(global, interp->globalNs);
    EXPECT_EQ(0, global->cmdTable.entryCount);
    EXPECT_EQ(0, global->children.entryCount);
    EXPECT_EQ(0, global->nsId);
    // Still usable.
    EXPECT_NE(nullptr, Make("again"));
    EXPECT_NE(nullptr, ZolCreateNamespace(interp, "child", NULL, NULL));
}

// Uses a plain TEST because the interpreter is made inside the statement that dies.
TEST(NamespaceDeathTest, PushingAFrameForADeadNamespaceIsFatal)
{
    // This style runs the test binary again for the child process instead of only forking, which
    // is the more reliable choice if threads are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in the child process, so its interpreter needs no cleanup here.
    // ZolPreserveNamespace keeps the record after the deletion; the push can then see that the
    // namespace is dead instead of reading freed memory.
    EXPECT_DEATH(
        {
            Zol_Interp *interp = Zol_CreateInterp();
            Namespace *a = ZolCreateNamespace(interp, "a", NULL, NULL);
            ZolPreserveNamespace(a);
            ZolDeleteNamespace(a);
            CallFrame frame;
            ZolPushCallFrame(interp, &frame, a, 0);
        },
        "Trying to push call frame for dead namespace");
}

// ---------------------------------------------------------------------------
// Exports and imports.

TEST_F(NamespaceTest, ExportPatterns)
{
    Namespace *a = ZolCreateNamespace(interp, "a", NULL, NULL);
    EXPECT_EQ(ZOL_OK, ZolNamespaceExport(interp, a, "f*", 0));
    EXPECT_EQ(ZOL_OK, ZolNamespaceExport(interp, a, "f*", 0));  // once only
    for (int i = 0; i < 6; i++) {
        std::string pattern = "p" + std::to_string(i);
        EXPECT_EQ(ZOL_OK, ZolNamespaceExport(interp, a, pattern.c_str(), 0));
    }
    // The repeated "f*" is not stored a second time, so one pattern plus p0 to p5 makes 7.
    EXPECT_EQ(7, a->exportCount);
    // This ties the test to how the array grows: a change of its growth step changes the number.
    EXPECT_EQ(10, a->exportCapacity);
    Zol_Obj *list = Zol_NewObj();
    Zol_IncrRefCount(list);
    EXPECT_EQ(ZOL_OK, ZolAppendExportList(interp, a, list));
    // The patterns are listed in the order they were added, separated as list elements.
    EXPECT_STREQ("f* p0 p1 p2 p3 p4 p5", Zol_GetObjString(list));
    Zol_DecrRefCount(list);

    // A qualified pattern is refused even when it names the exporting namespace itself; patterns
    // match simple command names.
    EXPECT_EQ(ZOL_ERROR, ZolNamespaceExport(interp, a, "::a::g", 0));
    EXPECT_EQ("invalid export pattern \"::a::g\": pattern can't specify a "
              "namespace",
              Result());
    // The last argument, 1, clears the list before adding, so the count goes from 7 to 1 instead
    // of to 8.
    EXPECT_EQ(ZOL_OK, ZolNamespaceExport(interp, a, "g", 1));
    EXPECT_EQ(1, a->exportCount);
    EXPECT_STREQ("g", a->exportPatterns[0]);
}

// Each row fails for a different reason, with ::b as the importing namespace. Both namespaces have
// an f, so that the last row meets an existing command.
TEST_F(NamespaceTest, ImportMessages)
{
    Namespace *a = ZolCreateNamespace(interp, "a", NULL, NULL);
    Namespace *b = ZolCreateNamespace(interp, "b", NULL, NULL);
    Make("::a::f");
    Make("::b::f");
    ZolNamespaceExport(interp, a, "*", 0);
    struct Case {
        const char *pattern;
        const char *message;
    } cases[] = {
        {"", "empty import pattern"},
        {"::nope::*", "unknown namespace in import pattern \"::nope::*\""},
        {"f", "no namespace specified in import pattern \"f\""},
        {"::b::*",
         "import pattern \"::b::*\" tries to import from namespace \"b\" "
         "into itself"},
        {"::a::f", "can't import command \"f\": already exists"},
    };
    for (const Case &c : cases) {
        // Clears the message of the row before, since the comparison below is on the whole result.
        Zol_ResetResult(interp);
        EXPECT_EQ(ZOL_ERROR, ZolNamespaceImport(interp, b, c.pattern, 0))
            << c.pattern;
        EXPECT_EQ(c.message, Result());
    }
    // With overwriting allowed the import replaces the command.
    EXPECT_EQ(ZOL_OK, ZolNamespaceImport(interp, b, "::a::f", 1));
    // Resolve follows the import to its origin, whose label is its creation name. The answer
    // "::a::f" therefore shows that ::b::f is now an import and no longer the command made above.
    EXPECT_EQ("::a::f", Resolve("::b::f"));
}

// Follows one command through two steps of import, ::a to ::b to ::c, then renames and deletes it
// to see what its imports do.
TEST_F(NamespaceTest, ImportedCommandsFollowTheirOrigin)
{
    Namespace *a = ZolCreateNamespace(interp, "a", NULL, NULL);
    Namespace *b = ZolCreateNamespace(interp, "b", NULL, NULL);
    Namespace *c = ZolCreateNamespace(interp, "c", NULL, NULL);
    // The label differs from the name so that the result of running an import can be told apart
    // from a name being echoed.
    Command *real = Make("::a::fun", "real");
    real->compileProc = CompileNothing;
    Make("::a::private");
    Make("::a::fox");
    ZolNamespaceExport(interp, a, "fun", 0);
    ZolNamespaceExport(interp, a, "fox", 0);
    // Namespace ::b has to export its import of fun, or ::c could not import it from there in
    // turn.
    ZolNamespaceExport(interp, b, "*", 0);

    // Only exported commands that match come over.
    EXPECT_EQ(ZOL_OK, ZolNamespaceImport(interp, b, "::a::f*", 0));
    EXPECT_EQ(nullptr, Find("::b::private"));
    Command *imported = Find("::b::fun");
    ASSERT_NE(nullptr, imported);
    EXPECT_NE(real, imported);
    // The import is a separate command record, but it carries the compile procedure its origin had
    // when it was imported.
    EXPECT_EQ(CompileNothing, imported->compileProc);
    EXPECT_EQ(real, ZolGetOriginCommand(imported));
    // A command that is not an import has no origin and gives NULL, which is how Resolve tells the
    // two kinds apart.
    EXPECT_EQ(nullptr, ZolGetOriginCommand(real));

    // Invoking the import runs the real command.
    Zol_ResetResult(interp);
    Zol_Obj *word = Zol_NewStringObj("fun", -1);
    Zol_IncrRefCount(word);
    EXPECT_EQ(ZOL_OK, imported->objectProc(imported->objectData, interp, 1,
                                           &word));
    EXPECT_EQ("real", Result());
    Zol_DecrRefCount(word);

    // Imports of imports lead back to the origin.
    EXPECT_EQ(ZOL_OK, ZolNamespaceImport(interp, c, "::b::fun", 0));
    Command *second = Find("::c::fun");
    // The chain is followed to its end: ::c::fun was imported from ::b::fun, yet its origin is the
    // command in ::a.
    EXPECT_EQ(real, ZolGetOriginCommand(second));
    EXPECT_EQ("::a::fun", FullName(ZolGetOriginCommand(second)));

    // Renaming the real command keeps the imports; deleting it takes them.
    EXPECT_EQ(ZOL_OK, ZolRenameCommand(interp, "::a::fun", "::a::renamed"));
    // The link is to the command record and not to its name, so a rename leaves it intact.
    EXPECT_EQ(real, ZolGetOriginCommand(Find("::c::fun")));
    EXPECT_EQ(0, Zol_DeleteCommand(interp, "::a::renamed"));
    EXPECT_EQ(nullptr, Find("::b::fun"));
    EXPECT_EQ(nullptr, Find("::c::fun"));
    // The import of fox hangs on another origin, so deleting fun does not touch it.
    EXPECT_NE(nullptr, Find("::b::fox"));
}

// Creating a command under a name in use deletes the old command but hands its imports over to the
// new one. A plain Zol_DeleteCommand, in contrast, takes the imports with it.
TEST_F(NamespaceTest, ReplacingTheRealCommandKeepsItsImports)
{
    Namespace *a = ZolCreateNamespace(interp, "a", NULL, NULL);
    Namespace *b = ZolCreateNamespace(interp, "b", NULL, NULL);
    int deleted = 0;
    Zol_CreateObjCommand(interp, "::a::f", NameObjCmd,
                         const_cast<char *>("old"), NULL);
    Find("::a::f")->deleteProc = CountDeletion;
    Find("::a::f")->deleteData = &deleted;
    ZolNamespaceExport(interp, a, "*", 0);
    ZolNamespaceImport(interp, b, "::a::*", 0);
    Command *imported = Find("::b::f");

    Command *replacement = Make("::a::f", "new");
    EXPECT_EQ(1, deleted);
    // The import keeps its own record and only its origin changes, so pointers to it that were
    // taken earlier stay valid.
    EXPECT_EQ(imported, Find("::b::f"));
    EXPECT_EQ(replacement, ZolGetOriginCommand(imported));
    Zol_ResetResult(interp);
    Zol_Obj *word = Zol_NewStringObj("f", -1);
    Zol_IncrRefCount(word);
    imported->objectProc(imported->objectData, interp, 1, &word);
    EXPECT_EQ("new", Result());
    Zol_DecrRefCount(word);
}

// Importing ::b::f back into ::a would replace ::a::f with an import that leads to itself.
TEST_F(NamespaceTest, ImportLoopIsRefused)
{
    Namespace *a = ZolCreateNamespace(interp, "a", NULL, NULL);
    Namespace *b = ZolCreateNamespace(interp, "b", NULL, NULL);
    Make("::a::f");
    ZolNamespaceExport(interp, a, "*", 0);
    ZolNamespaceExport(interp, b, "*", 0);
    ASSERT_EQ(ZOL_OK, ZolNamespaceImport(interp, b, "::a::f", 0));
    CallFrame frame;
    ZolPushCallFrame(interp, &frame, a, 0);
    // Overwriting is allowed here, so that the refusal comes from the loop check and not from the
    // existing ::a::f.
    EXPECT_EQ(ZOL_ERROR, ZolNamespaceImport(interp, a, "::b::f", 1));
    ZolPopCallFrame(interp);
    EXPECT_EQ("import pattern \"::b::f\" would create a loop containing "
              "command \"::a::f\"",
              Result());
}

// The library's hook sees the pattern before the import happens.
int AutoImportObjCmd(Zol_ClientData clientData, Zol_Interp *interp, int objc,
                     Zol_Obj *const objv[])
{
    std::vector<std::string> *seen =
        static_cast<std::vector<std::string> *>(clientData);
    for (int i = 0; i < objc; i++) {
        seen->push_back(Zol_GetObjString(objv[i]));
    }
    Zol_AppendResult(interp, "hook says no", (char *)NULL);
    // The log is kept between calls and each call adds two words. After the first call it holds 2,
    // which allows the import; after the second it holds 4, which refuses it.
    return seen->size() > 2 ? ZOL_ERROR : ZOL_OK;
}

// A command named auto_import is called with the pattern before an import, and its return code
// decides whether the import goes on.
TEST_F(NamespaceTest, AutoImportRunsFirst)
{
    Namespace *a = ZolCreateNamespace(interp, "a", NULL, NULL);
    Make("::a::f");
    ZolNamespaceExport(interp, a, "*", 0);
    std::vector<std::string> seen;
    Zol_CreateObjCommand(interp, "auto_import", AutoImportObjCmd, &seen, NULL);
    EXPECT_EQ(ZOL_OK, ZolNamespaceImport(interp, global, "a::*", 0));
    // The extra parentheses keep the preprocessor from splitting the initializer list at its comma
    // into two macro arguments.
    EXPECT_EQ((std::vector<std::string>{"auto_import", "a::*"}), seen);
    EXPECT_EQ("", Result());  // the hook's result is dropped on success
    EXPECT_NE(nullptr, Find("::f"));
    // When the hook fails, the import fails as well and the hook's own text stays as the error
    // message.
    EXPECT_EQ(ZOL_ERROR, ZolNamespaceImport(interp, global, "a::g", 0));
    EXPECT_EQ("hook says no", Result());
}

// Forgetting checks where a command came from, not just its name. For this the test gives ::a, ::b
// and ::t commands with the same simple names.
TEST_F(NamespaceTest, ForgetRemovesOnlyImportsOfThatCommand)
{
    Namespace *a = ZolCreateNamespace(interp, "a", NULL, NULL);
    Namespace *b = ZolCreateNamespace(interp, "b", NULL, NULL);
    Namespace *target = ZolCreateNamespace(interp, "t", NULL, NULL);
    Make("::a::x");
    Make("::a::y");
    Make("::b::x", "b-x");
    Make("::t::own");
    Make("::a::own");
    ZolNamespaceExport(interp, a, "*", 0);
    ZolNamespaceExport(interp, b, "*", 0);
    ZolNamespaceImport(interp, target, "::b::x", 0);
    ZolNamespaceImport(interp, target, "::a::y", 0);

    // ::t::x came from ::b, so forgetting ::a::x leaves it; ::t::own is not
    // an import at all.
    EXPECT_EQ(ZOL_OK, ZolNamespaceForget(interp, target, "::a::*"));
    EXPECT_EQ("b-x", Resolve("::t::x"));
    EXPECT_NE(nullptr, Find("::t::own"));
    EXPECT_EQ(nullptr, Find("::t::y"));
    EXPECT_EQ(ZOL_OK, ZolNamespaceForget(interp, target, "::b::x"));
    EXPECT_EQ(nullptr, Find("::t::x"));

    // A simple pattern forgets the namespace's own imports.
    ZolNamespaceImport(interp, target, "::a::x", 0);
    // A pattern without a namespace is matched against the names in the target itself, whichever
    // namespace the imports came from.
    EXPECT_EQ(ZOL_OK, ZolNamespaceForget(interp, target, "x"));
    EXPECT_EQ(nullptr, Find("::t::x"));
    EXPECT_NE(nullptr, Find("::t::own"));

    EXPECT_EQ(ZOL_ERROR, ZolNamespaceForget(interp, target, "::q::x"));
    EXPECT_EQ("unknown namespace in namespace forget pattern \"::q::x\"",
              Result());
}

// Traces added directly, as the trace command does.
struct CallbackLog {
    Zol_Interp *interp;
    // An absolute name, so that the callback finds the same target whichever namespace is current
    // when the trace fires.
    const char *target;
    int calls = 0;
};

// Puts the trace at the head of the command's list, where the latest one added comes first. The
// record passes to the command, and the tests do not free it. The client data has to live as long
// as the trace can fire.
void AddTrace(Command *command, int flags, Zol_CommandTraceProc *proc,
              Zol_ClientData clientData)
{
    CommandTrace *trace =
        static_cast<CommandTrace *>(Zol_AllocMemory(sizeof(CommandTrace)));
    trace->proc = proc;
    trace->clientData = clientData;
    trace->flags = flags;
    trace->next = command->commandTraces;
    command->commandTraces = trace;
}

// A trace callback that deletes another command while the traced operation is still under way. It
// counts its calls, so a test can also see that the trace fired just once.
void DeleteTargetCommand(Zol_ClientData clientData, Zol_Interp *interp,
                         const char *, const char *, int)
{
    CallbackLog *log = static_cast<CallbackLog *>(clientData);
    log->calls++;
    Zol_DeleteCommand(interp, log->target);
}

// Does the same with a whole namespace. The target must exist when the trace fires, because the
// result of the lookup goes straight to the deletion.
void DeleteTargetNamespace(Zol_ClientData clientData, Zol_Interp *interp,
                           const char *, const char *, int)
{
    CallbackLog *log = static_cast<CallbackLog *>(clientData);
    log->calls++;
    ZolDeleteNamespace(ZolFindNamespace(interp, log->target, NULL, 0));
}

// While ::a::f is being replaced, the trace on the old command deletes ::b::f, one of the imports
// about to be handed over. The handover must cope with that list changing and still move ::c::f to
// the new command.
TEST_F(NamespaceTest, ReplacedCommandsTraceDeletesOneOfItsImports)
{
    Namespace *a = ZolCreateNamespace(interp, "a", NULL, NULL);
    ZolCreateNamespace(interp, "b", NULL, NULL);
    ZolCreateNamespace(interp, "c", NULL, NULL);
    Command *old = Make("::a::f", "old");
    ZolNamespaceExport(interp, a, "*", 0);
    ZolNamespaceImport(interp, Ns("::b"), "::a::f", 0);
    ZolNamespaceImport(interp, Ns("::c"), "::a::f", 0);
    CallbackLog log{interp, "::b::f"};
    AddTrace(old, ZOL_TRACE_DELETE, DeleteTargetCommand, &log);

    Make("::a::f", "new");
    EXPECT_EQ(1, log.calls);
    EXPECT_EQ(nullptr, Find("::b::f"));
    EXPECT_EQ("new", Resolve("::c::f"));
}

// The trace deletes the namespace the command is just leaving. The command survives, so by then it
// must no longer belong to ::a; the same record is found under ::y.
TEST_F(NamespaceTest, RenameTraceDeletesTheOldNamespace)
{
    Command *command = Make("::a::x", "x");
    CallbackLog log{interp, "::a"};
    AddTrace(command, ZOL_TRACE_RENAME, DeleteTargetNamespace, &log);
    EXPECT_EQ(ZOL_OK, ZolRenameCommand(interp, "::a::x", "::y"));
    EXPECT_EQ(1, log.calls);
    EXPECT_EQ(nullptr, Ns("::a"));
    EXPECT_EQ(command, Find("::y"));
}

// The import walks over the commands of ::a while a trace deletes one of them, so the walk must
// not rely on an entry it has not yet reached.
TEST_F(NamespaceTest, ImportOverACommandWhoseTraceDeletesTheSource)
{
    Namespace *a = ZolCreateNamespace(interp, "a", NULL, NULL);
    Namespace *b = ZolCreateNamespace(interp, "b", NULL, NULL);
    Make("::a::f");
    Make("::a::g");
    ZolNamespaceExport(interp, a, "*", 0);
    Command *existing = Make("::b::f");
    CallbackLog log{interp, "::a::g"};
    AddTrace(existing, ZOL_TRACE_DELETE, DeleteTargetCommand, &log);
    // Replacing ::b::f deletes ::a::g before its turn comes.
    EXPECT_EQ(ZOL_OK, ZolNamespaceImport(interp, b, "::a::*", 1));
    EXPECT_EQ(1, log.calls);
    EXPECT_EQ("::a::f", Resolve("::b::f"));
    // The check would also hold if g were visited before f, since the import of a deleted command
    // goes with its origin.
    EXPECT_EQ(nullptr, Find("::b::g"));
}

// ---------------------------------------------------------------------------
// Epochs and cached command names.

TEST_F(NamespaceTest, ShadowingCommandsBumpEpochs)
{
    // Creates both namespaces in one call and takes ::a as the parent of the one returned.
    Namespace *a = ZolCreateNamespace(interp, "a::b", NULL, NULL)->parent;
    Namespace *ab = Ns("::a::b");
    Command *globalX = Make("::x");
    globalX->compileProc = CompileNothing;
    Make("::b::y");

    // The epochs are compared with saved values and not with fixed numbers, as the setup above may
    // already have raised them.
    int aEpoch = a->commandRefEpoch;
    int abEpoch = ab->commandRefEpoch;
    int abResolver = ab->resolverEpoch;
    Make("::a::b::x");  // shadows ::x for code in ::a::b
    // Code in ::a::b that used x reached ::x through the global fallback and must now find the new
    // command, so its cached references are made invalid.
    EXPECT_EQ(abEpoch + 1, ab->commandRefEpoch);
    // The resolver epoch rises as well, because the hidden ::x has a compile procedure and code
    // may have been compiled with it.
    EXPECT_EQ(abResolver + 1, ab->resolverEpoch);
    EXPECT_EQ(aEpoch, a->commandRefEpoch);

    Make("::a::b::y");  // shadows ::b::y for code in ::a
    // From ::a the name b::y used to fall back to ::b::y and now finds ::a::b::y. From ::a::b the
    // name y had no global command to hide, so that namespace keeps its epoch. The hidden command
    // has no compile procedure, so the resolver epoch stays too.
    EXPECT_EQ(aEpoch + 1, a->commandRefEpoch);
    EXPECT_EQ(abEpoch + 1, ab->commandRefEpoch);
    EXPECT_EQ(abResolver + 1, ab->resolverEpoch);

    Make("::a::b::z");  // shadows nothing
    EXPECT_EQ(aEpoch + 1, a->commandRefEpoch);
    EXPECT_EQ(abEpoch + 1, ab->commandRefEpoch);
}

// Takes one value through the events that can make its cached command wrong: a change of
// namespace, shadowing, renaming, deletion and hiding.
TEST_F(NamespaceTest, CmdNameValuesRevalidate)
{
    Namespace *a = ZolCreateNamespace(interp, "a", NULL, NULL);
    Command *globalF = Make("::f", "global-f");
    Zol_Obj *name = Zol_NewStringObj("f", -1);
    Zol_IncrRefCount(name);
    EXPECT_EQ(globalF, ZolGetCommandFromObj(interp, name));
    EXPECT_EQ(&zolCmdNameType, name->type);
    // One reference is for the command's own existence and one for the cached record.
    EXPECT_EQ(2, globalF->refCount);  // the cache holds the record

    // Resolved again in another namespace, and after a shadowing command
    // appears there.
    CallFrame frame;
    ZolPushCallFrame(interp, &frame, a, 0);
    EXPECT_EQ(globalF, ZolGetCommandFromObj(interp, name));
    Command *localF = Make("::a::f", "a-f");
    // The cache was filled in this same namespace just before, so a change of namespace alone
    // would not expose it as stale; creating ::a::f has to.
    EXPECT_EQ(localF, ZolGetCommandFromObj(interp, name));
    ZolPopCallFrame(interp);
    EXPECT_EQ(globalF, ZolGetCommandFromObj(interp, name));

    // Copies share the record.
    Zol_Obj *copy = Zol_CopyObj(name);
    Zol_IncrRefCount(copy);
    EXPECT_EQ(name->internal.twoPtrValue.ptr1, copy->internal.twoPtrValue.ptr1);
    // The copy shares the cached record instead of taking its own hold on the command, so the
    // command's count is still 2.
    EXPECT_EQ(2, globalF->refCount);
    Zol_DecrRefCount(copy);

    // Renamed away, the name finds nothing, then whatever is made later.
    EXPECT_EQ(ZOL_OK, ZolRenameCommand(interp, "::f", "::g"));
    EXPECT_EQ(nullptr, ZolGetCommandFromObj(interp, name));
    EXPECT_EQ(&zolCmdNameType, name->type);
    // A failed lookup leaves the value with the command name type but no record. Code that reads
    // the pointer directly has to allow for NULL.
    EXPECT_EQ(nullptr, name->internal.twoPtrValue.ptr1);
    Command *later = Make("::f", "later");
    EXPECT_EQ(later, ZolGetCommandFromObj(interp, name));

    // A deleted command stays a record while cached, and is refused.
    EXPECT_EQ(0, Zol_DeleteCommand(interp, "::f"));
    EXPECT_EQ(nullptr, ZolGetCommandFromObj(interp, name));

    // Hiding bumps the epoch too.
    Command *h = Make("::f", "again");
    // Fills the cache again first, so that the lookup after hiding meets a cached command and not
    // an empty cache.
    EXPECT_EQ(h, ZolGetCommandFromObj(interp, name));
    EXPECT_EQ(ZOL_OK, Zol_HideCommand(interp, "f", "hidden-f"));
    EXPECT_EQ(nullptr, ZolGetCommandFromObj(interp, name));
    Zol_DecrRefCount(name);

    // An absolute name keeps its cache across namespaces.
    Zol_Obj *absolute = Zol_NewStringObj("::a::f", -1);
    Zol_IncrRefCount(absolute);
    // The command made in ::a earlier is still there; the steps since then dealt with ::f.
    EXPECT_EQ(localF, ZolGetCommandFromObj(interp, absolute));
    void *record = absolute->internal.twoPtrValue.ptr1;
    ZolPushCallFrame(interp, &frame, a, 0);
    EXPECT_EQ(localF, ZolGetCommandFromObj(interp, absolute));
    ZolPopCallFrame(interp);
    // The same record address shows that the cache was used again and not rebuilt when the current
    // namespace changed.
    EXPECT_EQ(record, absolute->internal.twoPtrValue.ptr1);
    Zol_DecrRefCount(absolute);

    // The compiler's entry gives a value the type for a known command.
    Zol_Obj *word = Zol_NewStringObj("::g", -1);
    Zol_IncrRefCount(word);
    // The command first made as ::f was renamed to ::g above, so the word and the command given
    // here agree.
    ZolSetCmdNameObj(interp, word, globalF);
    EXPECT_EQ(&zolCmdNameType, word->type);
    EXPECT_EQ(globalF, ZolGetCommandFromObj(interp, word));
    Zol_DecrRefCount(word);
}

// ---------------------------------------------------------------------------
// Resolvers.

int ResolveCommand(Zol_Interp *interp, const char *name, Namespace *, int,
                   Command **commandPtr)
{
    // The nested lookup cannot loop: should it come back here, the name target matches neither
    // branch and the answer is ZOL_CONTINUE.
    if (std::string(name) == "special") {
        *commandPtr = ZolFindCommand(interp, "::target", NULL, 0);
        return ZOL_OK;
    }
    // An error ends the search, so a command that does exist under this name is not found from the
    // namespace.
    if (std::string(name) == "blocked") {
        return ZOL_ERROR;
    }
    // Leaves the name to the next resolver or to the normal lookup.
    return ZOL_CONTINUE;
}

int SchemeResolveCommand(Zol_Interp *interp, const char *name, Namespace *,
                         int, Command **commandPtr)
{
    if (std::string(name) == "viaScheme") {
        *commandPtr = ZolFindCommand(interp, "::target", NULL, 0);
        return ZOL_OK;
    }
    return ZOL_CONTINUE;
}

// Declines each variable it is asked about; the test needs it as an address to register and read
// back.
int ResolveCompiled(Zol_Interp *, const char *, int, Namespace *,
                    Zol_ResolvedVarInfo **)
{
    return ZOL_CONTINUE;
}

// The namespace's own resolver is asked first, then the interpreter's schemes, then the normal
// tables. The names special, blocked and viaScheme each stop at a different point of that order.
TEST_F(NamespaceTest, ResolversComeFirst)
{
    Namespace *a = ZolCreateNamespace(interp, "a", NULL, NULL);
    Command *target = Make("::target");
    Make("::a::blocked");
    int epoch = a->commandRefEpoch;
    ZolSetNamespaceResolvers(a, ResolveCommand, NULL, NULL);
    EXPECT_EQ(epoch + 1, a->commandRefEpoch);
    Zol_ResolveCmdProc *cmdProc;
    Zol_ResolveVarProc *varProc;
    Zol_ResolveCompiledVarProc *compiledProc;
    EXPECT_NE(0, ZolGetNamespaceResolvers(a, &cmdProc, &varProc, &compiledProc));
    EXPECT_EQ(ResolveCommand, cmdProc);

    EXPECT_EQ(target, Find("special", a));
    EXPECT_EQ(nullptr, Find("blocked", a));        // refused, not looked up
    EXPECT_NE(nullptr, Find("::a::blocked"));      // from elsewhere it exists
    EXPECT_EQ(nullptr, Find("viaScheme", a));

    int compileEpoch = interp->compileEpoch;
    int globalEpoch = global->commandRefEpoch;
    ZolAddResolverScheme(interp, "s", SchemeResolveCommand, NULL,
                         ResolveCompiled);
    EXPECT_EQ(compileEpoch + 1, interp->compileEpoch);
    EXPECT_EQ(globalEpoch + 1, global->commandRefEpoch);
    // The two steps are the namespace's own resolvers being set and the scheme being added; both
    // can change what a cached name should find.
    EXPECT_EQ(epoch + 2, a->commandRefEpoch);
    EXPECT_EQ(target, Find("viaScheme", a));
    EXPECT_EQ(target, Find("viaScheme"));  // schemes serve every namespace

    EXPECT_EQ(1, ZolGetResolverScheme(interp, "s", &cmdProc, &varProc,
                                      &compiledProc));
    EXPECT_EQ(SchemeResolveCommand, cmdProc);
    EXPECT_EQ(ResolveCompiled, compiledProc);
    ZolAddResolverScheme(interp, "s", NULL, NULL, NULL);  // replaced in place
    // Still 1, because the scheme exists even with no procedures in it. The name viaScheme stops
    // resolving all the same, as nothing is left to answer for it.
    EXPECT_EQ(1, ZolGetResolverScheme(interp, "s", &cmdProc, &varProc,
                                      &compiledProc));
    EXPECT_EQ(nullptr, cmdProc);
    EXPECT_EQ(nullptr, Find("viaScheme"));
    EXPECT_EQ(1, ZolRemoveResolverScheme(interp, "s"));
    // The second removal returns 0: a scheme that is not there is reported by the return value and
    // is otherwise harmless.
    EXPECT_EQ(0, ZolRemoveResolverScheme(interp, "s"));
    EXPECT_EQ(0, ZolGetResolverScheme(interp, "s", &cmdProc, &varProc,
                                      &compiledProc));
    // A scheme left at deletion is freed with the interpreter.
    ZolAddResolverScheme(interp, "left", NULL, NULL, NULL);
}

}  // namespace
