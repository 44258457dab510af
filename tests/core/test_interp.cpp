// The interpreter record and the command registry: creating and deleting
// interpreters, commands with string and object procedures, renaming,
// hiding and exposing with their messages, command traces, deletion
// callbacks that make commands again, associated data and math functions.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/interp.h"
#include "core/namespace.h"
#include "core/obj.h"
#include "io/init.h"

namespace {

// ---------------------------------------------------------------------------
// Test commands.

// Object command: the result is the list of its arguments.
int ListArgsObjCmd(Zol_ClientData, Zol_Interp *interp, int objc,
                   Zol_Obj *const objv[])
{
    // Skips objv[0], the command's own name; a call without arguments gives an empty list.
    Zol_SetObjResult(interp, Zol_NewListObj(objc - 1, objv + 1));
    return ZOL_OK;
}

// String command: the result is its client data's text followed by its
// arguments joined with "+".
int JoinCmd(Zol_ClientData clientData, Zol_Interp *interp, int argc,
            const char *argv[])
{
    // The argument list ends with a typed null pointer, because a bare NULL may be passed as an
    // integer through a variable argument list.
    Zol_AppendResult(interp, static_cast<const char *>(clientData),
                     (char *)NULL);
    for (int i = 1; i < argc; i++) {
        Zol_AppendResult(interp, i > 1 ? "+" : "", argv[i], (char *)NULL);
    }
    // String procedures may rely on a NULL after the last argument, so the object-to-string
    // adapter has to supply one.
    EXPECT_EQ(nullptr, argv[argc]);
    return ZOL_OK;
}

int CompileNothing(Zol_Interp *, Zol_Parse *, CompileEnv *)
{
    // The tests look at whether a compile procedure is set and at its address, not at what it
    // returns.
    return 5;
}

// Counts deletions through an int.
void CountDeletion(Zol_ClientData clientData)
{
    // The int must outlive the command or interpreter that holds it as deletion data.
    ++*static_cast<int *>(clientData);
}

// The number of commands of a new interpreter: the rows of the built-in
// command table and "interp".
int BuiltinRowCount()
{
    int count = 0;
    // A row without a name ends the table.
    while (zolBuiltinCommands[count].name != NULL) {
        count++;
    }
    return count + 1;
}

// Gives each test an interpreter of its own. A test that deletes the interpreter must set the
// pointer to nullptr afterwards, or TearDown deletes it again.
class InterpTest : public ::testing::Test {
protected:
    void SetUp() override { interp = Zol_CreateInterp(); }
    void TearDown() override
    {
        if (interp != nullptr) {
            Zol_DeleteInterp(interp);
        }
    }

    // Calls a command's object procedure with the words; -1 when there is
    // no such command.
    int Invoke(const std::vector<std::string> &words)
    {
        Command *command = ZolFindCommand(interp, words[0].c_str(), NULL, 0);
        if (command == NULL) {
            return -1;
        }
        std::vector<Zol_Obj *> objv;
        for (const std::string &word : words) {
            Zol_Obj *value = Zol_NewStringObj(word.data(),
                                              static_cast<int>(word.size()));
            // The references are held across the call, so a command may store the words in its
            // result; they are dropped once it has returned.
            Zol_IncrRefCount(value);
            objv.push_back(value);
        }
        Zol_ResetResult(interp);
        // Calls through objectProc for both kinds of command: an object command runs directly, a
        // string command by way of its adapter. The word array carries no NULL at its end.
        int code = command->objectProc(command->objectData, interp,
                                       static_cast<int>(objv.size()),
                                       objv.data());
        for (Zol_Obj *value : objv) {
            Zol_DecrRefCount(value);
        }
        return code;
    }

    // Asks for the string result, which works for commands that set an object result too.
    std::string Result() { return Zol_GetStringResult(interp); }

    Command *Find(const char *name)
    {
        return ZolFindCommand(interp, name, NULL, 0);
    }

    Zol_Interp *interp = nullptr;
};

// ---------------------------------------------------------------------------
// Interpreters.

TEST_F(InterpTest, CreatedRecordHasGlobalNamespaceAndDefaults)
{
    ASSERT_NE(nullptr, interp->globalNs);
    EXPECT_STREQ("::", interp->globalNs->fullName);
    EXPECT_STREQ("", interp->globalNs->name);
    EXPECT_EQ(nullptr, interp->globalNs->parent);
    EXPECT_EQ(1000, interp->nestingLimit);
    EXPECT_EQ(0, interp->nestingLevel);
    EXPECT_EQ(interp, interp->handle->pointer);
    // A new interpreter has no table of hidden commands; CommandTableRowsAndUnsafeHiding finds one
    // after hiding a row.
    EXPECT_EQ(nullptr, interp->hiddenCommands);
    EXPECT_EQ("", Result());
    EXPECT_EQ(0, Zol_InterpDeleted(interp));
    // Exactly the rows of the built-in table are registered.
    EXPECT_EQ(BuiltinRowCount(), interp->globalNs->cmdTable.entryCount);
}

TEST_F(InterpTest, DeletionWaitsForTheLastRetain)
{
    int deleted = 0;
    Zol_CreateObjCommand(interp, "cmd", ListArgsObjCmd, &deleted,
                         CountDeletion);
    // The extra hold keeps the record alive, so it can still be examined after Zol_DeleteInterp.
    Zol_Retain(interp);
    Zol_DeleteInterp(interp);
    EXPECT_NE(0, Zol_InterpDeleted(interp));
    // Deletion so far has merely marked the interpreter: commands and their callbacks wait until
    // the last hold is released.
    EXPECT_EQ(0, deleted);
    // A deleted interpreter makes no commands and hides nothing.
    EXPECT_EQ(nullptr, Zol_CreateObjCommand(interp, "other", ListArgsObjCmd,
                                            NULL, NULL));
    EXPECT_EQ(ZOL_ERROR, Zol_HideCommand(interp, "cmd", "cmd"));
    Zol_DeleteInterp(interp);  // a second deletion changes nothing
    // This release is the one that tears the interpreter down and runs the command's delete
    // procedure. The pointer is invalid from here on.
    Zol_Release(interp);
    EXPECT_EQ(1, deleted);
    interp = nullptr;
}

TEST(InterpDeathTest, DeletionDuringEvaluationIsFatal)
{
    // The "threadsafe" style starts the test program afresh for the child process instead of
    // continuing from a fork. The raised nesting level inside the statement poses as an evaluation
    // in progress.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Zol_Interp *interp = Zol_CreateInterp();
            interp->nestingLevel = 1;
            Zol_DeleteInterp(interp);
        },
        "DeleteInterpProc called with active evals");
}

// ---------------------------------------------------------------------------
// Creating commands and the procedure-slot adapters.

TEST_F(InterpTest, StringCommandGetsTheObjectAdapter)
{
    Command *command = Zol_CreateCommand(
        interp, "join", JoinCmd, const_cast<char *>("="), NULL);
    ASSERT_NE(nullptr, command);
    EXPECT_EQ(ZolCallStringProc, command->objectProc);
    // The adapter receives the command itself as its data, since it needs both the string
    // procedure and that procedure's client data.
    EXPECT_EQ(command, command->objectData);
    EXPECT_EQ(JoinCmd, command->proc);
    EXPECT_EQ(1, command->refCount);
    EXPECT_EQ(interp->globalNs, command->ns);

    // The call runs Invoke, ZolCallStringProc, then JoinCmd. "=" is the client data, and the space
    // in "b c" survives because words are passed whole, not joined and split again.
    EXPECT_EQ(ZOL_OK, Invoke({"join", "a", "b c"}));
    EXPECT_EQ("=a+b c", Result());

    // More words than the adapter keeps on the stack.
    std::vector<std::string> words = {"join"};
    std::string expected = "=";
    for (int i = 0; i < 30; i++) {
        words.push_back(std::to_string(i));
        expected += (i > 0 ? "+" : "") + std::to_string(i);
    }
    EXPECT_EQ(ZOL_OK, Invoke(words));
    EXPECT_EQ(expected, Result());
}

TEST_F(InterpTest, ObjectCommandGetsTheStringAdapter)
{
    Command *command =
        Zol_CreateObjCommand(interp, "list", ListArgsObjCmd, NULL, NULL);
    ASSERT_NE(nullptr, command);
    EXPECT_EQ(ZolCallObjProc, command->proc);
    // The mirror image of the string case: a caller of the string procedure reaches ListArgsObjCmd
    // through ZolCallObjProc, which finds it in the command.
    EXPECT_EQ(command, command->clientData);

    // A short call and a long one, so that the adapter is tried with few words and with many.
    for (int count : {3, 25}) {
        std::vector<std::string> texts;
        std::vector<const char *> argv = {"list"};
        std::string expected;
        for (int i = 0; i < count; i++) {
            // The second argument contains a space, so the list has to put it in braces.
            texts.push_back(i == 1 ? "two words" : "w" + std::to_string(i));
        }
        // The pointers are taken in a second loop, after texts has its final size. Growing the
        // vector can move its strings and would leave earlier c_str() pointers dangling.
        for (const std::string &text : texts) {
            argv.push_back(text.c_str());
            expected += (expected.empty() ? "" : " ") +
                        (text == "two words" ? "{two words}" : text);
        }
        // The array ends in NULL as for any argv; the count passed below covers the command name
        // but not this NULL.
        argv.push_back(NULL);
        Zol_ResetResult(interp);
        EXPECT_EQ(ZOL_OK, command->proc(command->clientData, interp,
                                        count + 1, argv.data()));
        // The string caller finds the string result.
        EXPECT_EQ(expected, std::string(interp->result));
        // The adapter moves the list's text to the string result and leaves the object result
        // empty, so the text is not held in both places.
        EXPECT_EQ(0, interp->objectResult->length);
    }
}

TEST_F(InterpTest, QualifiedNameCreatesNamespacesAndRelativeNamesGoGlobal)
{
    // Neither ::a nor ::a::b exists yet; creating the command makes both.
    Command *command =
        Zol_CreateObjCommand(interp, "a::b::cmd", ListArgsObjCmd, NULL, NULL);
    ASSERT_NE(nullptr, command);
    EXPECT_STREQ("::a::b", command->ns->fullName);
    EXPECT_EQ(command, Find("::a::b::cmd"));

    // A simple name goes to the global namespace even from inside ::a.
    CallFrame frame;
    // The frame makes ::a the current namespace. It lies on this function's stack, so it has to be
    // popped before the function returns.
    ZolPushCallFrame(interp, &frame, ZolFindNamespace(interp, "::a", NULL, 0),
                     0);
    Command *simple =
        Zol_CreateObjCommand(interp, "plain", ListArgsObjCmd, NULL, NULL);
    ZolPopCallFrame(interp);
    // Creation ignores the current namespace for an unqualified name.
    EXPECT_EQ(interp->globalNs, simple->ns);
}

TEST_F(InterpTest, ObjectCommandOverStringCommandKeepsTheRecord)
{
    int oldDeleted = 0;
    int newDeleted = 0;
    Command *command = Zol_CreateCommand(interp, "p", JoinCmd,
                                         const_cast<char *>(""), CountDeletion);
    // The client data is the text that JoinCmd prints, so the counter for CountDeletion is put in
    // by hand.
    command->deleteData = &oldDeleted;
    Command *again = Zol_CreateObjCommand(interp, "p", ListArgsObjCmd,
                                          &newDeleted, CountDeletion);
    // The object command is added to the existing record: the string procedure stays, while the
    // object procedure and the deletion data are replaced. The old deletion callback is not run,
    // neither here nor later.
    EXPECT_EQ(command, again);
    EXPECT_EQ(JoinCmd, command->proc);
    EXPECT_EQ(ListArgsObjCmd, command->objectProc);
    EXPECT_EQ(&newDeleted, command->objectData);
    EXPECT_EQ(&newDeleted, command->deleteData);
    EXPECT_EQ(0, oldDeleted);

    EXPECT_EQ(0, Zol_DeleteCommand(interp, "p"));
    EXPECT_EQ(0, oldDeleted);
    EXPECT_EQ(1, newDeleted);
    // -1 reports that there was no such command.
    EXPECT_EQ(-1, Zol_DeleteCommand(interp, "p"));
}

TEST_F(InterpTest, CreatingOverACommandDeletesItFirst)
{
    int oldDeleted = 0;
    // The old command already has an object procedure, so unlike the string command in
    // ObjectCommandOverStringCommandKeepsTheRecord its record is not reused.
    Command *old = Zol_CreateObjCommand(interp, "c", ListArgsObjCmd,
                                        &oldDeleted, CountDeletion);
    int oldEpoch = old->cmdEpoch;
    Zol_Obj *name = Zol_NewStringObj("c", -1);
    Zol_IncrRefCount(name);
    // The name value caches the command it resolved to. Its hold on the record is what makes it
    // legal to read old->cmdEpoch after the command has been deleted.
    EXPECT_EQ(old, ZolGetCommandFromObj(interp, name));  // holds the record

    Command *replacement =
        Zol_CreateCommand(interp, "c", JoinCmd, const_cast<char *>(""), NULL);
    EXPECT_EQ(1, oldDeleted);
    // The raised epoch marks cached references to the old record as stale, and so the lookup
    // through the same name value below finds the replacement.
    EXPECT_EQ(oldEpoch + 1, old->cmdEpoch);
    EXPECT_EQ(replacement, Find("c"));
    EXPECT_EQ(replacement, ZolGetCommandFromObj(interp, name));
    Zol_DecrRefCount(name);
}

// A delete procedure that registers its command again, a limited number of
// times, with fresh client data each time.
struct Recreator {
    // The state that outlives the single registrations: how many more times the command may come
    // back, and how often it has been deleted.
    Zol_Interp *interp;
    std::string name;
    int remaining;
    int deletions = 0;
};

struct RecreatorData {
    Recreator *owner;
    int *payload;  // freed on deletion: a leak shows in the sanitizer build
};

// Declared ahead because registering and deleting refer to each other.
void RecreateOnDelete(Zol_ClientData clientData);

Command *RegisterRecreating(Recreator *owner)
{
    // The command owns the data once it has been created and frees it through RecreateOnDelete.
    RecreatorData *data = new RecreatorData{owner, new int(7)};
    Command *command = Zol_CreateObjCommand(
        owner->interp, owner->name.c_str(), ListArgsObjCmd, data,
        RecreateOnDelete);
    // Without a command no delete procedure will ever run, so the data has to be freed here.
    if (command == NULL) {
        delete data->payload;
        delete data;
    }
    return command;
}

void RecreateOnDelete(Zol_ClientData clientData)
{
    RecreatorData *data = static_cast<RecreatorData *>(clientData);
    // The owner is read first, because the data that points to it is freed next.
    Recreator *owner = data->owner;
    delete data->payload;
    delete data;
    owner->deletions++;
    // The allowance shrinks only when a registration succeeds. A refused one leaves it unchanged,
    // which the last check of the test below relies on.
    if (owner->remaining > 0 && RegisterRecreating(owner) != NULL) {
        owner->remaining--;
    }
}

TEST_F(InterpTest, DeleteProcThatRecreatesItsCommand)
{
    // Deleting: the command made again by the delete procedure stays.
    Recreator owner{interp, "again", 1};
    Command *first = RegisterRecreating(&owner);
    // The deletion counts as done even though the name is in use again when the call returns.
    EXPECT_EQ(0, Zol_DeleteCommand(interp, "again"));
    EXPECT_EQ(1, owner.deletions);
    Command *second = Find("again");
    ASSERT_NE(nullptr, second);
    // The second record is made while the first is still being deleted, so the two cannot share an
    // address. The first pointer is compared but no longer followed.
    EXPECT_NE(first, second);

    // Replacing: every command the delete procedures make again is
    // replaced in turn by the new registration.
    owner.remaining = 2;
    int replacementDeleted = 0;
    Command *replacement = Zol_CreateObjCommand(
        interp, "again", ListArgsObjCmd, &replacementDeleted, CountDeletion);
    ASSERT_NE(nullptr, replacement);
    // One deletion came from the first part. Replacing adds three: the existing command and the
    // two that came back while the allowance of 2 ran down. 1 + 3 = 4.
    EXPECT_EQ(4, owner.deletions);
    EXPECT_EQ(replacement, Find("again"));
    EXPECT_EQ(&replacementDeleted, replacement->deleteData);
    // Its own delete procedure has not run, so the last registration is the one that survived.
    EXPECT_EQ(0, replacementDeleted);

    // At interpreter deletion a delete procedure cannot make it again.
    owner.remaining = 5;
    // Registering over the replacement deletes it through CountDeletion, so owner.deletions is
    // still 4 at this point.
    RegisterRecreating(&owner);
    Zol_DeleteInterp(interp);
    interp = nullptr;
    EXPECT_EQ(5, owner.deletions);
    // The attempt to register during interpreter deletion was refused: one more deletion was
    // counted, but the allowance is unused.
    EXPECT_EQ(5, owner.remaining);
}

// ---------------------------------------------------------------------------
// Renaming.

TEST_F(InterpTest, RenameErrors)
{
    Zol_CreateObjCommand(interp, "x", ListArgsObjCmd, NULL, NULL);
    Zol_CreateObjCommand(interp, "y", ListArgsObjCmd, NULL, NULL);
    // An empty or NULL new name asks for deletion, which changes the wording to "can't delete".
    // "y" and "::y" name the same command, and "q::" has nothing after its qualifier to serve as a
    // name.
    struct Case {
        const char *oldName;
        const char *newName;
        const char *message;
    } cases[] = {
        {"nope", "z", "can't rename \"nope\": command doesn't exist"},
        {"nope", "", "can't delete \"nope\": command doesn't exist"},
        {"nope", NULL, "can't delete \"nope\": command doesn't exist"},
        {"x", "y", "can't rename to \"y\": command already exists"},
        {"x", "::y", "can't rename to \"::y\": command already exists"},
        {"x", "q::", "can't rename to \"q::\": bad command name"},
    };
    for (const Case &c : cases) {
        Zol_ResetResult(interp);
        EXPECT_EQ(ZOL_ERROR, ZolRenameCommand(interp, c.oldName, c.newName))
            << c.oldName;
        EXPECT_EQ(c.message, Result());
    }
    // The failed renames left the command under its old name.
    EXPECT_NE(nullptr, Find("x"));
}

TEST_F(InterpTest, RenameMovesTheRecordAndBumpsEpochs)
{
    Command *command =
        Zol_CreateObjCommand(interp, "x", ListArgsObjCmd, NULL, NULL);
    // Renaming a command that has a compile procedure must also raise the interpreter's compile
    // epoch, since compiled code may have been generated from the old name.
    command->compileProc = CompileNothing;
    int epoch = command->cmdEpoch;
    int compileEpoch = interp->compileEpoch;

    EXPECT_EQ(ZOL_OK, ZolRenameCommand(interp, "x", "a::b::y"));
    EXPECT_EQ(nullptr, Find("x"));
    // The same record moves to the new place, and the missing namespaces are made on the way.
    EXPECT_EQ(command, Find("::a::b::y"));
    EXPECT_STREQ("::a::b", command->ns->fullName);
    // Cached lookups compare this epoch, so the raised value makes them resolve the name again.
    EXPECT_EQ(epoch + 1, command->cmdEpoch);
    EXPECT_EQ(compileEpoch + 1, interp->compileEpoch);

    int deleted = 0;
    // The callback is added after the rename, to show that renaming to an empty name is a true
    // deletion and runs it.
    command->deleteProc = CountDeletion;
    command->deleteData = &deleted;
    EXPECT_EQ(ZOL_OK, ZolRenameCommand(interp, "::a::b::y", ""));
    EXPECT_EQ(1, deleted);
    EXPECT_EQ(nullptr, Find("::a::b::y"));
}

// ---------------------------------------------------------------------------
// Command traces.

struct TraceLog {
    std::vector<std::string> calls;
    Zol_Interp *interp = nullptr;
    // What the trace does besides logging.
    enum { NOTHING, DELETE_IT, RENAME_AGAIN } action = NOTHING;
};

// Writes one line for each call, such as "rename a b" or "delete a (null)", and then carries out
// the log's action from inside the trace.
void LogTrace(Zol_ClientData clientData, Zol_Interp *interp,
              const char *oldName, const char *newName, int flags)
{
    TraceLog *log = static_cast<TraceLog *>(clientData);
    std::string call = (flags & ZOL_TRACE_RENAME) ? "rename" : "delete";
    call += std::string(" ") + (oldName ? oldName : "(null)") + " " +
            (newName ? newName : "(null)");
    log->calls.push_back(call);
    // Delete traces come without a new name, so the actions below are limited to renames.
    if (log->action == TraceLog::DELETE_IT && newName != NULL) {
        Zol_DeleteCommand(interp, newName);
    } else if (log->action == TraceLog::RENAME_AGAIN && newName != NULL &&
               std::strcmp(newName, "third") != 0) {
        // The inner rename starts with a clean result. The test for "third" above keeps the trace
        // from renaming without end should it be run again.
        Zol_ResetResult(interp);
        EXPECT_EQ(ZOL_OK, ZolRenameCommand(interp, newName, "third"));
    }
}

// Links a trace into the command by hand. The memory comes from Zol_AllocMemory because the tests
// leave it to the command to free it, and new traces go to the head of the list, so the last one
// added runs first.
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

TEST_F(InterpTest, RenameAndDeleteTracesGetTheirNames)
{
    TraceLog log;
    Command *command =
        Zol_CreateObjCommand(interp, "a::cmd", ListArgsObjCmd, NULL, NULL);
    AddTrace(command, ZOL_TRACE_RENAME | ZOL_TRACE_DELETE, LogTrace, &log);

    // Rename traces see the names as given; during the trace the command is
    // reachable under both.
    EXPECT_EQ(ZOL_OK, ZolRenameCommand(interp, "a::cmd", "::b::other"));
    // Delete traces see the simple name and no new name.
    EXPECT_EQ(0, Zol_DeleteCommand(interp, "::b::other"));
    // One rename and one deletion give exactly two calls, though the trace is registered for both
    // kinds.
    ASSERT_EQ(2u, log.calls.size());
    EXPECT_EQ("rename a::cmd ::b::other", log.calls[0]);
    EXPECT_EQ("delete other (null)", log.calls[1]);
    // No record of a running trace may be left behind once the calls are over.
    EXPECT_EQ(nullptr, interp->activeCommandTraces);
}

TEST_F(InterpTest, RenameTraceThatDeletesTheCommand)
{
    TraceLog first;
    TraceLog second;
    first.action = TraceLog::DELETE_IT;
    int deleted = 0;
    Command *command = Zol_CreateObjCommand(interp, "victim", ListArgsObjCmd,
                                            &deleted, CountDeletion);
    // Visited in the reverse order of adding: the deleting trace runs
    // first, and the second one goes with the command.
    AddTrace(command, ZOL_TRACE_RENAME | ZOL_TRACE_DELETE, LogTrace, &second);
    AddTrace(command, ZOL_TRACE_RENAME | ZOL_TRACE_DELETE, LogTrace, &first);
    // The rename succeeds although the command is gone when it returns, so success does not
    // promise that the new name exists.
    EXPECT_EQ(ZOL_OK, ZolRenameCommand(interp, "victim", "renamed"));
    // The rename must notice the deletion and not finish it a second time.
    EXPECT_EQ(1, deleted);
    EXPECT_EQ(nullptr, Find("victim"));
    EXPECT_EQ(nullptr, Find("renamed"));
    // Both traces are registered for deletion too, yet neither logs a "delete" line: the deletion
    // made from inside the rename trace runs no further traces.
    ASSERT_EQ(1u, first.calls.size());
    EXPECT_EQ("rename victim renamed", first.calls[0]);
    EXPECT_TRUE(second.calls.empty());
}

TEST_F(InterpTest, TraceKindInProgressIsNotRunAgain)
{
    TraceLog log;
    log.action = TraceLog::RENAME_AGAIN;
    Command *command =
        Zol_CreateObjCommand(interp, "first", ListArgsObjCmd, NULL, NULL);
    AddTrace(command, ZOL_TRACE_RENAME | ZOL_TRACE_DELETE, LogTrace, &log);
    EXPECT_EQ(ZOL_OK, ZolRenameCommand(interp, "first", "second"));
    // The inner rename ran no rename trace, and the old names are gone.
    ASSERT_EQ(1u, log.calls.size());
    // The log keeps the outer names alone; the inner rename from "second" to "third" took place
    // unlogged.
    EXPECT_EQ("rename first second", log.calls[0]);
    EXPECT_EQ(command, Find("third"));
    EXPECT_EQ(nullptr, Find("first"));
    EXPECT_EQ(nullptr, Find("second"));
    // One entry besides the built-in commands: the outer rename must leave no stale "first" or
    // "second" behind when the trace has already moved the command on.
    EXPECT_EQ(1 + BuiltinRowCount(), interp->globalNs->cmdTable.entryCount);
    log.action = TraceLog::NOTHING;
    EXPECT_EQ(0, Zol_DeleteCommand(interp, "third"));
    EXPECT_EQ("delete third (null)", log.calls.back());
}

// ---------------------------------------------------------------------------
// Deletion callbacks that change the registry while it works.

struct Meddler {
    // Tells a callback what to damage: the namespace called name, the whole interpreter, or
    // nothing but the call counter. MakeAgainTrace uses the same record.
    Zol_Interp *interp;
    enum { DELETE_NAMESPACE, DELETE_INTERP, MAKE_AGAIN } action;
    const char *name;
    int calls = 0;
};

void Meddle(Zol_ClientData clientData)
{
    Meddler *m = static_cast<Meddler *>(clientData);
    m->calls++;
    switch (m->action) {
    case Meddler::DELETE_NAMESPACE:
        // The namespace is looked up when the callback runs, so no pointer to it has to be kept
        // valid in the meantime.
        ZolDeleteNamespace(ZolFindNamespace(m->interp, m->name, NULL, 0));
        break;
    case Meddler::DELETE_INTERP:
        Zol_DeleteInterp(m->interp);
        break;
    // Registering again is done by MakeAgainTrace, which is told the command's name; a delete
    // procedure receives just its client data.
    case Meddler::MAKE_AGAIN:
        break;
    }
}

void MakeAgainTrace(Zol_ClientData clientData, Zol_Interp *interp,
                    const char *oldName, const char *, int)
{
    Meddler *m = static_cast<Meddler *>(clientData);
    m->calls++;
    // The name is reused while its old command is still being deleted.
    EXPECT_NE(nullptr, Zol_CreateObjCommand(interp, oldName, ListArgsObjCmd,
                                            NULL, NULL));
}

TEST_F(InterpTest, ReplacementWhoseDeletionRemovesTheNamespace)
{
    Meddler m{interp, Meddler::DELETE_NAMESPACE, "::a"};
    // Creating ::a::f again deletes this command first. Its delete procedure then removes ::a, the
    // very namespace the new command was meant for.
    Zol_CreateObjCommand(interp, "::a::f", ListArgsObjCmd, &m, Meddle);
    // The namespace is gone before the new command could go in: none is
    // made.
    EXPECT_EQ(nullptr, Zol_CreateObjCommand(interp, "::a::f", ListArgsObjCmd,
                                            NULL, NULL));
    // The callback runs once, although both replacing the command and deleting the namespace would
    // remove it.
    EXPECT_EQ(1, m.calls);
    EXPECT_EQ(nullptr, ZolFindNamespace(interp, "::a", NULL, 0));
}

TEST_F(InterpTest, ReplacementWhoseDeletionDeletesTheInterpreter)
{
    Meddler m{interp, Meddler::DELETE_INTERP, NULL};
    // The same situation one level up: replacing "f" runs a callback that deletes the interpreter
    // while Zol_CreateObjCommand is still working with it.
    Zol_CreateObjCommand(interp, "f", ListArgsObjCmd, &m, Meddle);
    EXPECT_EQ(nullptr, Zol_CreateObjCommand(interp, "f", ListArgsObjCmd, NULL,
                                            NULL));
    EXPECT_EQ(1, m.calls);
    interp = nullptr;  // already freed
}

TEST_F(InterpTest, DeleteTraceThatRegistersTheNameAgain)
{
    // A string command whose delete trace registers an object command of
    // the same name: the dying record is not reused, the new one stays.
    Meddler m{interp, Meddler::MAKE_AGAIN, NULL};
    Command *old =
        Zol_CreateCommand(interp, "s", JoinCmd, const_cast<char *>(""), NULL);
    // Registered for deletion only, and run while the old string command is on its way out.
    AddTrace(old, ZOL_TRACE_DELETE, MakeAgainTrace, &m);
    EXPECT_EQ(0, Zol_DeleteCommand(interp, "s"));
    EXPECT_EQ(1, m.calls);
    Command *now = Find("s");
    ASSERT_NE(nullptr, now);
    EXPECT_EQ(ListArgsObjCmd, now->objectProc);
    // Had the dying record been reused, JoinCmd would still be its string procedure, as in
    // ObjectCommandOverStringCommandKeepsTheRecord. The adapter shows that a new record was made.
    EXPECT_EQ(ZolCallObjProc, now->proc);
}

// ---------------------------------------------------------------------------
// Hiding and exposing.

TEST_F(InterpTest, HideAndExposeMessages)
{
    Zol_CreateObjCommand(interp, "h", ListArgsObjCmd, NULL, NULL);
    Zol_CreateObjCommand(interp, "taken", ListArgsObjCmd, NULL, NULL);
    Zol_CreateObjCommand(interp, "ns::inner", ListArgsObjCmd, NULL, NULL);
    // The rows run in order on one interpreter and build on each other: "h" is hidden as "hid"
    // before the last two rows collide with "hid" and "taken". An empty message means that the
    // call succeeds.
    struct Case {
        bool hide;
        const char *from;
        const char *to;
        const char *message;
    } cases[] = {
        {true, "h", "a::b",
         "cannot use namespace qualifiers as hidden commandtoken (rename)"},
        {true, "nope", "n", "unknown command \"nope\""},
        {true, "ns::inner", "i",
         "can only hide global namespace commands (use rename then hide)"},
        {false, "n", "a::b",
         "can not expose to a namespace (use expose to toplevel, then "
         "rename)"},
        {false, "never", "n", "unknown hidden command \"never\""},
        {true, "h", "hid", ""},
        {true, "taken", "hid", "hidden command named \"hid\" already exists"},
        {false, "hid", "taken", "exposed command \"taken\" already exists"},
    };
    for (const Case &c : cases) {
        // The messages are compared whole, so the text of the previous row has to go first.
        Zol_ResetResult(interp);
        int code = c.hide ? Zol_HideCommand(interp, c.from, c.to)
                          : Zol_ExposeCommand(interp, c.from, c.to);
        EXPECT_EQ(c.message[0] ? ZOL_ERROR : ZOL_OK, code) << c.from;
        EXPECT_EQ(c.message, Result());
    }
}

TEST_F(InterpTest, HidingBumpsTheEpochAndExposingDoesNot)
{
    Command *command =
        Zol_CreateObjCommand(interp, "h", ListArgsObjCmd, NULL, NULL);
    int epoch = command->cmdEpoch;
    int compileEpoch = interp->compileEpoch;
    EXPECT_EQ(ZOL_OK, Zol_HideCommand(interp, "h", "hidden"));
    EXPECT_EQ(nullptr, Find("h"));
    EXPECT_EQ(epoch + 1, command->cmdEpoch);
    EXPECT_EQ(compileEpoch, interp->compileEpoch);  // no compile procedure
    // A hidden command is known by the name it was hidden under, not by the one it had before.
    EXPECT_STREQ("hidden", Zol_GetCommandName(interp, command));

    // From here on the command counts as compiled, so both exposing and hiding raise the
    // interpreter's compile epoch.
    command->compileProc = CompileNothing;
    EXPECT_EQ(ZOL_OK, Zol_ExposeCommand(interp, "hidden", "shown"));
    EXPECT_EQ(command, Find("shown"));
    // Still the value from hiding: exposing leaves the command's own epoch alone.
    EXPECT_EQ(epoch + 1, command->cmdEpoch);
    EXPECT_EQ(compileEpoch + 1, interp->compileEpoch);

    EXPECT_EQ(ZOL_OK, Zol_HideCommand(interp, "shown", "again"));
    // One step from exposing and one from hiding again. The first hiding added nothing, since no
    // compile procedure was set then.
    EXPECT_EQ(compileEpoch + 2, interp->compileEpoch);
    // Hidden commands go with the interpreter.
    int deleted = 0;
    command->deleteProc = CountDeletion;
    command->deleteData = &deleted;
    Zol_DeleteInterp(interp);
    interp = nullptr;
    // The command was hidden at this time, so the teardown has to cover the hidden table as well
    // as the namespaces.
    EXPECT_EQ(1, deleted);
}

// ---------------------------------------------------------------------------
// Command information and names.

TEST_F(InterpTest, CommandInfoAndNames)
{
    int data = 0;
    Command *command =
        Zol_CreateCommand(interp, "::a::info", JoinCmd, &data, NULL);
    Zol_CmdInfo info;
    EXPECT_EQ(0, Zol_GetCommandInfo(interp, "missing", &info));
    ASSERT_EQ(1, Zol_GetCommandInfo(interp, "a::info", &info));
    // 0 means that the object procedure is the adapter around a string procedure, not one supplied
    // by the command's creator.
    EXPECT_EQ(0, info.hasNativeObjectProc);
    EXPECT_EQ(ZolCallStringProc, info.objectProc);
    EXPECT_EQ(JoinCmd, info.proc);
    EXPECT_EQ(&data, info.clientData);
    EXPECT_EQ(command->ns, info.ns);

    // Replaces the adapter with a real object procedure, which must turn the flag to 1 when the
    // information is read back.
    info.objectProc = ListArgsObjCmd;
    info.objectData = NULL;
    info.deleteProc = CountDeletion;
    info.deleteData = &data;
    EXPECT_EQ(1, Zol_SetCommandInfo(interp, "::a::info", &info));
    ASSERT_EQ(1, Zol_GetCommandInfo(interp, "::a::info", &info));
    EXPECT_EQ(1, info.hasNativeObjectProc);
    // A NULL object procedure asks for the adapter again. Its data must then be the command
    // itself, or the adapter could not find JoinCmd.
    info.objectProc = NULL;
    EXPECT_EQ(1, Zol_SetCommandInfo(interp, "::a::info", &info));
    EXPECT_EQ(ZolCallStringProc, command->objectProc);
    EXPECT_EQ(command, command->objectData);
    EXPECT_EQ(0, Zol_SetCommandInfo(interp, "missing", &info));

    EXPECT_STREQ("info", Zol_GetCommandName(interp, command));
    // Without a command the name is empty, and below the full name adds nothing.
    EXPECT_STREQ("", Zol_GetCommandName(interp, NULL));
    Zol_Obj *name = Zol_NewObj();
    Zol_IncrRefCount(name);
    ZolGetCommandFullName(interp, command, name);
    // Full names are appended to the value, so this second call would show up in the text if it
    // wrote anything for a NULL command.
    ZolGetCommandFullName(interp, NULL, name);
    EXPECT_STREQ("::a::info", Zol_GetObjString(name));
    Zol_DecrRefCount(name);

    Command *global =
        Zol_CreateObjCommand(interp, "top", ListArgsObjCmd, NULL, NULL);
    name = Zol_NewObj();
    Zol_IncrRefCount(name);
    ZolGetCommandFullName(interp, global, name);
    // The global namespace's full name is already "::", so no second separator may be added before
    // "top".
    EXPECT_STREQ("::top", Zol_GetObjString(name));
    Zol_DecrRefCount(name);

    EXPECT_EQ(0, Zol_DeleteCommandFromToken(interp, command));
    // The delete procedure set through Zol_SetCommandInfo ran once and raised data from 0 to 1.
    EXPECT_EQ(1, data);
}

// ---------------------------------------------------------------------------
// The built-in command table.

int CountingObjCmd(Zol_ClientData, Zol_Interp *interp, int, Zol_Obj *const[])
{
    Zol_AppendResult(interp, "ran", (char *)NULL);
    return ZOL_OK;
}

TEST_F(InterpTest, CommandTableRowsAndUnsafeHiding)
{
    // Goes through the real table and checks that every row can be found by name in a new
    // interpreter.
    for (int i = 0; zolBuiltinCommands[i].name != NULL; i++) {
        EXPECT_NE(nullptr, Find(zolBuiltinCommands[i].name));
    }

    // An existing command takes precedence over a table row of the same name, so the "dup" row
    // must be skipped.
    Zol_CreateObjCommand(interp, "dup", ListArgsObjCmd, NULL, NULL);
    // A row holds the name, the string, object and compile procedures, and a last field that is 0
    // for commands to be hidden by ZolHideCommandRows.
    const ZolBuiltinCommand rows[] = {
        {"safe", NULL, CountingObjCmd, CompileNothing, 1},
        {"unsafe", NULL, CountingObjCmd, NULL, 0},
        {"dup", NULL, CountingObjCmd, NULL, 1},
        {"stringonly", JoinCmd, NULL, NULL, 1},
        {NULL, NULL, NULL, NULL, 0},
    };
    ZolCreateBuiltinCommands(interp, rows);
    Command *safe = Find("safe");
    ASSERT_NE(nullptr, safe);
    EXPECT_EQ(CompileNothing, safe->compileProc);
    // With no string procedure in the row the adapter is filled in and given the command as its
    // data, while the object procedure's own data stays NULL.
    EXPECT_EQ(ZolCallObjProc, safe->proc);
    EXPECT_EQ(safe, safe->clientData);
    EXPECT_EQ(nullptr, safe->objectData);
    EXPECT_EQ(ListArgsObjCmd, Find("dup")->objectProc);  // skipped row
    // The opposite case: a row with just a string procedure gets the object adapter.
    EXPECT_EQ(ZolCallStringProc, Find("stringonly")->objectProc);

    EXPECT_EQ(ZOL_OK, ZolHideCommandRows(interp, rows));
    // Only this row has 0 in its last field; it moves to the hidden table under the same name.
    EXPECT_EQ(nullptr, Find("unsafe"));
    EXPECT_NE(nullptr, Find("safe"));
    ASSERT_NE(nullptr, interp->hiddenCommands);
    EXPECT_NE(nullptr, Zol_FindHashEntry(interp->hiddenCommands, "unsafe"));
    // Without an interpreter both calls report an error instead of hiding anything.
    EXPECT_EQ(ZOL_ERROR, ZolHideCommandRows(NULL, rows));
    EXPECT_EQ(ZOL_ERROR, ZolHideUnsafeCommands(NULL));
}

TEST(InterpDeathTest, RowWithoutProceduresIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ZolBuiltinCommand rows[] = {
        {"empty", NULL, NULL, NULL, 1},
        {NULL, NULL, NULL, NULL, 0},
    };
    // The interpreter is created inside the death statement, so it exists in the child process
    // alone and the parent has nothing to free.
    EXPECT_DEATH(ZolCreateBuiltinCommands(Zol_CreateInterp(), rows),
                 "Zol_CreateInterp: builtin command with NULL string and "
                 "object command procs and a NULL compile proc");
}

// ---------------------------------------------------------------------------
// Associated data and deletion callbacks.

struct AssocLog {
    // Collects the deletion callbacks and the interpreter they are expected to name. With addMore
    // set, the first callback registers one further item.
    std::vector<std::string> calls;
    Zol_Interp *interp = nullptr;
    bool addMore = false;
};

void LogAssocDeletion(Zol_ClientData clientData, Zol_Interp *interp)
{
    AssocLog *log = static_cast<AssocLog *>(clientData);
    EXPECT_EQ(log->interp, interp);
    log->calls.push_back("deleted");
    if (log->addMore) {
        // Data added while the data is being deleted is deleted too.
        log->addMore = false;
        // The flag was cleared beforehand, so the new item does not register another and the
        // deletion comes to an end.
        Zol_SetAssocData(interp, "late", LogAssocDeletion, log);
    }
}

TEST_F(InterpTest, AssocData)
{
    AssocLog log;
    log.interp = interp;
    Zol_InterpDeleteProc *proc = NULL;
    EXPECT_EQ(nullptr, Zol_GetAssocData(interp, "k", &proc));
    // Deleting an unknown key is allowed and does nothing.
    Zol_DeleteAssocData(interp, "k");  // nothing to delete

    int first = 1;
    int second = 2;
    // The data is a plain int, while LogAssocDeletion would treat it as an AssocLog. The entry
    // must therefore be replaced without a call, which is what the next step checks.
    Zol_SetAssocData(interp, "k", LogAssocDeletion, &first);
    EXPECT_EQ(&first, Zol_GetAssocData(interp, "k", &proc));
    EXPECT_EQ(LogAssocDeletion, proc);
    // Replacing does not call the replaced procedure.
    Zol_SetAssocData(interp, "k", NULL, &second);
    EXPECT_EQ(&second, Zol_GetAssocData(interp, "k", NULL));
    // The replacement has no delete procedure, so the entry goes without any call.
    Zol_DeleteAssocData(interp, "k");
    EXPECT_EQ(nullptr, Zol_GetAssocData(interp, "k", NULL));
    EXPECT_TRUE(log.calls.empty());

    Zol_SetAssocData(interp, "k", LogAssocDeletion, &log);
    Zol_DeleteAssocData(interp, "k");
    EXPECT_EQ(1u, log.calls.size());

    log.addMore = true;
    Zol_SetAssocData(interp, "k", LogAssocDeletion, &log);
    Zol_DeleteInterp(interp);
    interp = nullptr;
    // One call from the explicit deletion, one for "k" when the interpreter goes, and one for
    // "late", which was added during that teardown: 1 + 1 + 1 = 3.
    EXPECT_EQ(3u, log.calls.size());
}

TEST_F(InterpTest, CallWhenDeletedRegistersEachCall)
{
    AssocLog log;
    log.interp = interp;
    // Three registrations with equal procedure and data must remain three entries, so each needs a
    // key of its own.
    Zol_CallWhenDeleted(interp, LogAssocDeletion, &log);
    Zol_CallWhenDeleted(interp, LogAssocDeletion, &log);
    Zol_CallWhenDeleted(interp, LogAssocDeletion, &log);

    // Keys are numbered from one process-wide counter.
    std::vector<int> numbers;
    Zol_HashSearch search;
    // Callbacks are kept in the same table as associated data, so the keys made up for them can be
    // read from there.
    for (Zol_HashEntry *entry = Zol_FirstHashEntry(interp->assocData, &search);
         entry != NULL; entry = Zol_NextHashEntry(&search)) {
        // Interpreter creation registers callbacks of its own.
        if (static_cast<AssocData *>(Zol_GetHashValue(entry))->deleteProc !=
            LogAssocDeletion) {
            continue;
        }
        const char *key = static_cast<const char *>(
            Zol_GetHashKey(interp->assocData, entry));
        // The prefix is 16 characters long, so the number starts at key + 16.
        ASSERT_EQ(0, std::strncmp(key, "Assoc Data Key #", 16)) << key;
        numbers.push_back(std::atoi(key + 16));
    }
    // The table lists its entries in hash order, not in the order of registration.
    std::sort(numbers.begin(), numbers.end());
    ASSERT_EQ(3u, numbers.size());
    // Only the distance is checked. The counter is shared by the process, so the first number
    // depends on what registered callbacks before this test.
    EXPECT_EQ(numbers[0] + 1, numbers[1]);
    EXPECT_EQ(numbers[1] + 1, numbers[2]);

    // Cancelling removes one of the three equal registrations, not all of them.
    Zol_CancelCallWhenDeleted(interp, LogAssocDeletion, &log);
    // Procedure and data must both match; with other data nothing is removed.
    Zol_CancelCallWhenDeleted(interp, LogAssocDeletion, NULL);  // no match
    Zol_DeleteInterp(interp);
    interp = nullptr;
    // Three registered less one cancelled leaves two calls.
    EXPECT_EQ(2u, log.calls.size());
}

// ---------------------------------------------------------------------------
// Math functions.

int AddMath(Zol_ClientData, Zol_Interp *, Zol_MathValue *args,
            Zol_MathValue *result)
{
    // A math function stores the type along with the value, which tells the caller which member of
    // the result to read.
    result->type = ZOL_INT;
    result->intValue = args[0].intValue + args[1].intValue;
    return ZOL_OK;
}

TEST_F(InterpTest, MathFunctionRegistry)
{
    const Zol_ValueType two[] = {ZOL_INT, ZOL_DOUBLE};
    // Seven types, two more than a function may take, to see the surplus cut off.
    const Zol_ValueType many[] = {ZOL_INT,    ZOL_DOUBLE, ZOL_EITHER,
                                  ZOL_WIDE_INT, ZOL_INT,  ZOL_DOUBLE,
                                  ZOL_EITHER};
    int data = 0;
    Zol_CreateMathFunc(interp, "add", 2, two, AddMath, &data);
    // "wide" already exists as a built-in function, so this is a replacement and adds no name to
    // the list counted at the end.
    Zol_CreateMathFunc(interp, "wide", 7, many, AddMath, NULL);

    int numArgs = -1;
    Zol_ValueType *types = NULL;
    Zol_MathProc *proc = NULL;
    Zol_ClientData clientData = NULL;
    ASSERT_EQ(ZOL_OK, Zol_GetMathFuncInfo(interp, "add", &numArgs, &types,
                                          &proc, &clientData));
    EXPECT_EQ(2, numArgs);
    EXPECT_EQ(ZOL_INT, types[0]);
    EXPECT_EQ(ZOL_DOUBLE, types[1]);
    EXPECT_EQ(AddMath, proc);
    EXPECT_EQ(&data, clientData);
    // The type array is allocated for the caller at each successful query, so it is freed before
    // the pointer is used for the next one.
    Zol_FreeMemory(types);

    ASSERT_EQ(ZOL_OK, Zol_GetMathFuncInfo(interp, "wide", &numArgs, &types,
                                          &proc, &clientData));
    EXPECT_EQ(5, numArgs);  // cut to the most arguments a function takes
    // The fifth and last type kept, many[4].
    EXPECT_EQ(ZOL_INT, types[4]);
    Zol_FreeMemory(types);

    EXPECT_EQ(ZOL_ERROR, Zol_GetMathFuncInfo(interp, "nope", &numArgs, &types,
                                             &proc, &clientData));
    EXPECT_EQ("math function \"nope\" not known in this interpreter", Result());

    // Replacing with the same argument count leaves compiled code valid;
    // replacing a built-in or changing the count does not.
    int epoch = interp->compileEpoch;
    Zol_CreateMathFunc(interp, "add", 2, two, AddMath, NULL);
    // Equal count and no built-in involved, so compiled calls stay usable even though the client
    // data changed.
    EXPECT_EQ(epoch, interp->compileEpoch);
    Zol_CreateMathFunc(interp, "add", 1, two, AddMath, NULL);
    // Going from two arguments to one makes compiled calls wrong, so they have to be compiled
    // again.
    EXPECT_EQ(epoch + 1, interp->compileEpoch);
    MathFunc *func = static_cast<MathFunc *>(
        Zol_GetHashValue(Zol_FindHashEntry(&interp->mathFunctions, "add")));
    // Setting the index by hand makes "add" pass for a built-in.
    func->builtinIndex = 14;
    ASSERT_EQ(ZOL_OK, Zol_GetMathFuncInfo(interp, "add", &numArgs, &types,
                                          &proc, &clientData));
    EXPECT_EQ(nullptr, proc);  // a built-in has no procedure to show
    Zol_FreeMemory(types);
    Zol_CreateMathFunc(interp, "add", 1, two, AddMath, NULL);
    // The count is 1 as before; it is the built-in mark that forces the new epoch this time.
    EXPECT_EQ(epoch + 2, interp->compileEpoch);
    // The record is reused, so func is still valid, and -1 marks it as a function that is not
    // built in.
    EXPECT_EQ(-1, func->builtinIndex);

    // A function of no arguments still gets an array to free.
    Zol_CreateMathFunc(interp, "none", 0, NULL, AddMath, NULL);
    ASSERT_EQ(ZOL_OK, Zol_GetMathFuncInfo(interp, "none", &numArgs, &types,
                                          &proc, &clientData));
    EXPECT_EQ(0, numArgs);
    // A count of 0 must not lead to a NULL array, so callers can free it without a special case.
    EXPECT_NE(nullptr, types);
    Zol_FreeMemory(types);

    // The argument is a glob pattern, and "wide" is the one registered name that begins with "w".
    // The reference taken next lets the matching release free the list.
    Zol_Obj *list = Zol_ListMathFuncs(interp, "w*");
    Zol_IncrRefCount(list);
    EXPECT_STREQ("wide", Zol_GetObjString(list));
    Zol_DecrRefCount(list);
    list = Zol_ListMathFuncs(interp, NULL);
    Zol_IncrRefCount(list);
    int count = 0;
    ASSERT_EQ(ZOL_OK, Zol_ListObjLength(NULL, list, &count));
    EXPECT_EQ(28, count);  // the 26 built-ins ("wide" replaced), add, none
    Zol_DecrRefCount(list);
}

}  // namespace
