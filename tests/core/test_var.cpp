// Variables: reading and writing by name and by compiled-local slot,
// arrays and elements, the access-error messages, appends with
// copy-on-write, increments with their 32/64-bit rules, unset, links made
// by upvar and their errors, full names, existence, and the teardown of
// frames and namespaces.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/interp.h"
#include "core/namespace.h"
#include "core/number.h"
#include "core/obj.h"
#include "core/var.h"

namespace {

class VarTest : public ::testing::Test {
protected:
    void SetUp() override { interp = Zol_CreateInterp(); }
    void TearDown() override { Zol_DeleteInterp(interp); }

    std::string Result() { return Zol_GetStringResult(interp); }

    // The variable's value, or "<none>" with the message left in the
    // result.
    std::string Get(const char *name, const char *element = NULL,
                    int flags = ZOL_LEAVE_ERR_MSG)
    {
        Zol_Obj *value = Zol_GetVarValue(interp, name, element, flags);
        // The text is copied into a std::string, so it stays valid when a later call changes or
        // frees the value.
        return value != NULL ? Zol_GetObjString(value) : "<none>";
    }
    std::string Set(const char *name, const char *element, const char *text,
                    int flags = ZOL_LEAVE_ERR_MSG)
    {
        // The setter hands back the text the variable holds afterwards, which lets a test check a
        // write without a separate read.
        const char *result =
            Zol_SetVarElemString(interp, name, element, text, flags);
        return result != NULL ? result : "<none>";
    }
    // Two texts mean name and value; with three, the middle one is the element. A plain name with
    // flags therefore needs an explicit NULL element.
    std::string Set(const char *name, const char *text)
    {
        return Set(name, NULL, text);
    }

    // A procedure frame with hand-made compiled locals named by `names`.
    void PushProcFrame(CallFrame *frame, std::vector<Var> *slots,
                       const std::vector<const char *> &names)
    {
        // The last argument marks the frame as a procedure's, with locals of its own; the
        // namespace tests pass 0 instead, so that names resolve in the namespace.
        ZolPushCallFrame(interp, frame, NULL, 1);
        slots->assign(names.size(), Var{});
        // A slot starts as an undefined scalar, as if the procedure had not yet assigned it. It
        // borrows the name pointer, so the names must outlive the frame; string literals do.
        for (size_t i = 0; i < names.size(); i++) {
            (*slots)[i].name = const_cast<char *>(names[i]);
            (*slots)[i].flags = ZOL_VAR_SCALAR | ZOL_VAR_UNDEFINED;
        }
        // The frame points straight into the vector's storage, so the vector must not be resized
        // or destroyed while the frame is on the stack.
        frame->compiledLocals = slots->data();
        frame->compiledLocalCount = static_cast<int>(names.size());
    }

    Zol_Interp *interp = nullptr;
};

// ---------------------------------------------------------------------------
// Reading and writing by name.

TEST_F(VarTest, ScalarsArraysAndElements)
{
    EXPECT_EQ("1", Set("x", "1"));
    EXPECT_EQ("1", Get("x"));
    EXPECT_EQ("red", Set("a", "k", "red"));
    EXPECT_EQ("red", Get("a", "k"));
    // The a(b) form without an element names the element.
    EXPECT_EQ("red", Get("a(k)"));
    EXPECT_EQ("blue", Set("a(j)", NULL, "blue"));
    EXPECT_EQ("blue", Get("a", "j"));
    // An empty name before "(" is the variable "".
    EXPECT_EQ("e", Set("(z)", NULL, "e"));
    EXPECT_EQ("e", Get("", "z"));
    // Elements whose names hold parentheses.
    EXPECT_EQ("p", Set("a", "x(y)", "p"));
    // The element name runs from the first "(" to the closing ")" at the end of the name, so
    // a(x(y)) means element "x(y)" of "a".
    EXPECT_EQ("p", Get("a(x(y))"));
    // Qualified names reach namespace variables.
    ZolCreateNamespace(interp, "ns", NULL, NULL);
    // Written with the leading "::" and read without it: at global level both forms lead to the
    // same variable.
    EXPECT_EQ("q", Set("::ns::v", "q"));
    EXPECT_EQ("q", Get("ns::v"));
}

TEST_F(VarTest, AccessErrorMessages)
{
    // One scalar and one array are enough to provoke the messages below; "nosuch" stands for a
    // name that is never created.
    Set("s", "scalar");
    Set("a", "k", "v");
    struct Case {
        const char *op;
        const char *name;
        const char *element;
        const char *message;
    };
    // The wording depends on what is missing: a missing element of an existing array is "no such
    // element in array", but an element of a missing array is "no such variable". An element
    // passed separately is joined to the name in the message, which gives a(b)(c) when the name
    // already has parentheses.
    const Case cases[] = {
        {"read", "nosuch", NULL, "can't read \"nosuch\": no such variable"},
        {"read", "a", "zz",
         "can't read \"a(zz)\": no such element in array"},
        {"read", "a(zz)", NULL,
         "can't read \"a(zz)\": no such element in array"},
        {"read", "s", "x", "can't read \"s(x)\": variable isn't array"},
        {"read", "a", NULL, "can't read \"a\": variable is array"},
        {"read", "nosuch", "x", "can't read \"nosuch(x)\": no such variable"},
        {"set", "a", NULL, "can't set \"a\": variable is array"},
        {"set", "s", "x", "can't set \"s(x)\": variable isn't array"},
        {"set", "a(b)", "c", "can't set \"a(b)(c)\": variable isn't array"},
        {"set", "::nosuch::x", NULL,
         "can't set \"::nosuch::x\": parent namespace doesn't exist"},
        {"unset", "nosuch", NULL, "can't unset \"nosuch\": no such variable"},
        {"unset", "a", "zz",
         "can't unset \"a(zz)\": no such element in array"},
        {"unset", "s", "x", "can't unset \"s(x)\": variable isn't array"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.op) + " " + c.name);
        // The result is cleared so that a message left by the case before cannot satisfy this one.
        Zol_ResetResult(interp);
        if (std::strcmp(c.op, "read") == 0) {
            EXPECT_EQ("<none>", Get(c.name, c.element));
        } else if (std::strcmp(c.op, "set") == 0) {
            EXPECT_EQ("<none>", Set(c.name, c.element, "v"));
        } else {
            // Unset reports through its return code, while the read and the write above report
            // through a NULL pointer.
            EXPECT_EQ(ZOL_ERROR, Zol_UnsetVarElem(interp, c.name, c.element,
                                                  ZOL_LEAVE_ERR_MSG));
        }
        EXPECT_EQ(c.message, Result());
    }
    // Without the message flag the operations fail quietly.
    Zol_SetResult(interp, const_cast<char *>("kept"), ZOL_STATIC);
    EXPECT_EQ("<none>", Get("nosuch", NULL, 0));
    EXPECT_EQ("<none>", Set("a", NULL, "v", 0));
    EXPECT_EQ(ZOL_ERROR, Zol_UnsetVarByName(interp, "nosuch", 0));
    EXPECT_EQ("kept", Result());
    // The failed attempts left nothing behind.
    EXPECT_EQ(nullptr, ZolFindNamespaceVar(interp, "nosuch", NULL, 0));
}

TEST_F(VarTest, NamesAreNeverWrittenTo)
{
    // String literals live in read-only memory: splitting a(b) in place
    // would crash.
    static const char name[] = "arr(key)";
    // A missing array is created by the first write to one of its elements, so this also makes
    // "arr".
    EXPECT_EQ("v", Set(name, NULL, "v"));
    EXPECT_STREQ("arr(key)", name);
    EXPECT_EQ("v", Get("arr(key)"));
    EXPECT_EQ(ZOL_OK, Zol_UnsetVarByName(interp, "arr(key)", ZOL_LEAVE_ERR_MSG));
    // A shared value's string as the name.
    Zol_Obj *shared = Zol_NewStringObj("arr(other)", -1);
    // Two counts make the value shared, so its string must not be changed; both are given back at
    // the end of the test.
    Zol_IncrRefCount(shared);
    Zol_IncrRefCount(shared);
    Zol_Obj *value = Zol_NewStringObj("w", -1);
    EXPECT_NE(nullptr, Zol_SetVarByObjNames(interp, shared, NULL, value,
                                            ZOL_LEAVE_ERR_MSG));
    EXPECT_STREQ("arr(other)", Zol_GetObjString(shared));
    EXPECT_EQ("w", Get("arr", "other"));
    Zol_DecrRefCount(shared);
    Zol_DecrRefCount(shared);
}

TEST_F(VarTest, GlobalAndNamespaceOnlyFlags)
{
    Namespace *ns = ZolCreateNamespace(interp, "n", NULL, NULL);
    Set("g", "global");
    CallFrame frame;
    // Pushed with 0, this is not a procedure frame: unqualified names are looked up in "n" instead
    // of in local variables.
    ZolPushCallFrame(interp, &frame, ns, 0);
    // Relative names fall back on the global namespace for reads...
    EXPECT_EQ("global", Get("g"));
    // ...but not with ZOL_NAMESPACE_ONLY, and writes create in the current
    // namespace only when it is not found anywhere.
    EXPECT_EQ("<none>", Get("g", NULL, ZOL_NAMESPACE_ONLY | ZOL_LEAVE_ERR_MSG));
    // Although a global "g" exists, the flag bars the fallback, so this makes a second variable
    // ::n::g. The two reads that follow show that the global one kept its value.
    EXPECT_EQ("in n", Set("g", NULL, "in n", ZOL_NAMESPACE_ONLY));
    EXPECT_EQ("global", Get("g", NULL, ZOL_GLOBAL_ONLY));
    EXPECT_EQ("in n", Get("g", NULL, ZOL_NAMESPACE_ONLY));
    ZolPopCallFrame(interp);
    EXPECT_EQ("in n", Get("::n::g"));
}

TEST_F(VarTest, FailedReadsOfElementsLeaveSearchesAlone)
{
    Set("a", "k", "v");
    Var *array;
    // ZOL_LOCATE_NO_ELEMENT asks for the array's own record, which is where the list of running
    // searches hangs.
    Var *var = ZolLocateVar(interp, "a", NULL, 0, "read", 0,
                            ZOL_LOCATE_NO_ELEMENT, &array);
    ASSERT_NE(nullptr, var);
    // The record comes from the library's own allocator because the test hands it over to the
    // array and does not free it itself.
    ArraySearchState *search = static_cast<ArraySearchState *>(
        Zol_AllocMemory(sizeof(ArraySearchState)));
    // Fields that are not set below start at zero, so that the record does not carry random
    // pointers into the list.
    std::memset(static_cast<void *>(search), 0, sizeof(*search));
    search->id = 1;
    search->var = var;
    var->searches = search;

    EXPECT_EQ("<none>", Get("a", "zz"));
    EXPECT_EQ(nullptr, ZolFindDefinedVar(interp, "a(zz)"));
    // An unset that finds no element must not disturb the table either, so the search goes on.
    EXPECT_EQ(ZOL_ERROR, Zol_UnsetVarElem(interp, "a", "zz", 0));
    EXPECT_EQ(search, var->searches);
    // The count is still 1: the failed lookups did not leave an undefined "zz" entry in the table.
    EXPECT_EQ(1, var->value.table->entryCount);
    // Writing an element that exists keeps them too; a new one ends them.
    Set("a", "k", "w");
    EXPECT_EQ(search, var->searches);
    // A new element changes the table that a search walks through, so the searches end here; the
    // "search" pointer must not be followed after this.
    Set("a", "new", "x");
    EXPECT_EQ(nullptr, var->searches);
}

// A variable resolver that owns one record, "magic", refuses "refused"
// and leaves every other name to the normal lookup.
Var magicVar;
// The return code steers the lookup: ZOL_OK means *varPtr holds the variable, ZOL_ERROR stops the
// lookup, and ZOL_CONTINUE passes the name on. *varPtr is set in the first case only.
int ResolveMagic(Zol_Interp *, const char *name, Namespace *, int, Var **varPtr)
{
    if (std::strcmp(name, "magic") == 0) {
        *varPtr = &magicVar;
        return ZOL_OK;
    }
    return std::strcmp(name, "refused") == 0 ? ZOL_ERROR : ZOL_CONTINUE;
}

TEST_F(VarTest, VariableResolversComeFirst)
{
    // The record has static storage, so it is reset here and does not depend on what an earlier
    // run of the test left in it.
    magicVar = Var{};
    magicVar.flags = ZOL_VAR_SCALAR | ZOL_VAR_UNDEFINED;
    Namespace *ns = ZolCreateNamespace(interp, "r", NULL, NULL);
    ZolSetNamespaceResolvers(ns, NULL, ResolveMagic, NULL);
    // Set at global level before the resolver applies. If a refusal fell through to the normal
    // lookup, the read below would find this value instead of failing.
    Set("refused", "global");
    CallFrame frame;
    ZolPushCallFrame(interp, &frame, ns, 0);
    EXPECT_EQ("m", Set("magic", "m"));
    EXPECT_EQ(ZolVarIsDefinedScalar(&magicVar), true);
    EXPECT_EQ("m", Get("magic"));
    // A refusal fails without a message.
    Zol_SetResult(interp, const_cast<char *>("kept"), ZOL_STATIC);
    EXPECT_EQ("<none>", Get("refused"));
    EXPECT_EQ("kept", Result());
    // ZOL_CONTINUE leads to the normal rules: "other" is not found anywhere, so it is created in
    // the current namespace "r".
    EXPECT_EQ("o", Set("other", "o"));
    ZolPopCallFrame(interp);
    EXPECT_EQ("o", Get("::r::other"));
    EXPECT_EQ("global", Get("refused"));
    // Outside the namespace the resolver is not asked.
    EXPECT_EQ(ZOL_ERROR, Zol_UnsetVarByName(interp, "::r::magic", 0));
    ZolPushCallFrame(interp, &frame, ns, 0);
    // Inside the namespace the resolver supplies the record again. Unsetting also takes the
    // interpreter's value out of the static record before the interpreter is deleted.
    EXPECT_EQ(ZOL_OK, Zol_UnsetVarByName(interp, "magic", ZOL_LEAVE_ERR_MSG));
    ZolPopCallFrame(interp);
    EXPECT_TRUE(ZolVarIsUndefined(&magicVar));
}

// ---------------------------------------------------------------------------
// Appending.

TEST_F(VarTest, AppendsCopySharedValues)
{
    // With one count held here and one by the variable, the value is shared, so the append has to
    // build a new one; "held" must still read "abc" afterwards.
    Zol_Obj *held = Zol_NewStringObj("abc", -1);
    Zol_IncrRefCount(held);
    Zol_SetVarValue(interp, "s", NULL, held, 0);
    Zol_Obj *tail = Zol_NewStringObj("def", -1);
    Zol_Obj *after =
        Zol_SetVarValue(interp, "s", NULL, tail, ZOL_APPEND_VALUE);
    ASSERT_NE(nullptr, after);
    EXPECT_STREQ("abcdef", Zol_GetObjString(after));
    EXPECT_STREQ("abc", Zol_GetObjString(held));

    Zol_Obj *list = Zol_NewStringObj("a b", -1);
    Zol_IncrRefCount(list);
    Zol_SetVarValue(interp, "l", NULL, list, 0);
    Zol_Obj *element = Zol_NewStringObj("c d", -1);
    // As a list element the text is quoted: "c d" holds a space, so it arrives as {c d}, where a
    // plain append would have run the texts together.
    after = Zol_SetVarValue(interp, "l", NULL, element,
                            ZOL_APPEND_VALUE | ZOL_LIST_ELEMENT);
    ASSERT_NE(nullptr, after);
    EXPECT_STREQ("a b {c d}", Zol_GetObjString(after));
    EXPECT_STREQ("a b", Zol_GetObjString(list));

    // A missing variable starts empty; appending its own value as an
    // element makes a copy, never a list holding itself.
    Zol_Obj *first = Zol_NewStringObj("x", -1);
    Zol_SetVarValue(interp, "m", NULL, first,
                    ZOL_APPEND_VALUE | ZOL_LIST_ELEMENT);
    // "own" is the very object the variable holds, so the call gets the same value as target and
    // as element.
    Zol_Obj *own = Zol_GetVarValue(interp, "m", NULL, 0);
    after = Zol_SetVarValue(interp, "m", NULL, own,
                            ZOL_APPEND_VALUE | ZOL_LIST_ELEMENT);
    ASSERT_NE(nullptr, after);
    EXPECT_STREQ("x x", Zol_GetObjString(after));
    // The plain append has the same overlap of source and target: "abcdef" must be read in full
    // before it is doubled.
    own = Zol_GetVarValue(interp, "s", NULL, 0);
    after = Zol_SetVarValue(interp, "s", NULL, own, ZOL_APPEND_VALUE);
    EXPECT_STREQ("abcdefabcdef", Zol_GetObjString(after));

    // These counts are dropped last, because the comparisons above read both values after the
    // variables had moved on to new ones.
    Zol_DecrRefCount(held);
    Zol_DecrRefCount(list);
}

TEST_F(VarTest, ListAppendToANonListFails)
{
    Set("bad", "{oops");
    Zol_Obj *element = Zol_NewStringObj("x", -1);
    // The test keeps a count of its own, so the element is still valid for the release at the end,
    // whatever the failed call does with it.
    Zol_IncrRefCount(element);
    EXPECT_EQ(nullptr, Zol_SetVarValue(interp, "bad", NULL, element,
                                       ZOL_APPEND_VALUE | ZOL_LIST_ELEMENT |
                                           ZOL_LEAVE_ERR_MSG));
    EXPECT_EQ("unmatched open brace in list", Result());
    // The list is parsed before anything is stored, so the failure leaves the old text in place.
    EXPECT_EQ("{oops", Get("bad"));
    Zol_DecrRefCount(element);
}

// ---------------------------------------------------------------------------
// Increments.

TEST_F(VarTest, IncrementsWrapAt32BitsAndWidenOnlyWhenNeeded)
{
    struct Case {
        const char *start;
        int32_t amount;
        const char *result;
    };
    // A sum stays at 32 bits when the start value fits them, so 2147483647 + 1 wraps to
    // -2147483648. 4294967296 does not fit, so that sum is done in 64 bits, which wrap in turn at
    // 9223372036854775807. Hex and surrounding blanks are accepted: 0x10 is 16, plus 5 gives 21.
    const Case cases[] = {
        {"2147483647", 1, "-2147483648"},
        {"-2147483648", -1, "2147483647"},
        {"4294967296", 1, "4294967297"},
        {"-4294967296", -1, "-4294967297"},
        {"0x10", 5, "21"},
        {" 7 ", -10, "-3"},
        {"9223372036854775807", 1, "-9223372036854775808"},
    };
    // The name object is used for many calls, so the test holds a count on it throughout.
    Zol_Obj *name = Zol_NewStringObj("n", -1);
    Zol_IncrRefCount(name);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        // The start value is written as text, so the increment has to parse it and choose the
        // width from the number itself.
        Set("n", c.start);
        Zol_Obj *result = ZolIncrVarByObjNames(interp, name, NULL, c.amount,
                                               ZOL_LEAVE_ERR_MSG);
        ASSERT_NE(nullptr, result);
        EXPECT_STREQ(c.result, Zol_GetObjString(result));
    }
    // Values that already are integers add in their own width.
    Zol_SetVarValue(interp, "n", NULL, Zol_NewIntObj(2147483647), 0);
    Zol_Obj *result = ZolIncrVarByObjNames(interp, name, NULL, 1, 0);
    // The type is checked as well as the number, because the string would look the same at either
    // width.
    EXPECT_EQ(&zolIntType, result->type);
    EXPECT_EQ(INT32_MIN, result->internal.longValue);
    Zol_SetVarValue(interp, "n", NULL, Zol_NewWideIntObj(INT64_C(4294967296)),
                    0);
    // The start value is already wide and the result stays wide: 4294967296 - 1 is 4294967295,
    // which a signed 32-bit integer could not hold.
    result = ZolIncrVarByObjNames(interp, name, NULL, -1, 0);
    EXPECT_EQ(&zolWideIntType, result->type);
    EXPECT_EQ(INT64_C(4294967295), result->internal.wideValue);
    Zol_DecrRefCount(name);
}

TEST_F(VarTest, IncrementLeavesOtherHoldersAloneAndReportsErrors)
{
    // The test and the variable both hold this value, so the increment must put a new object into
    // the variable and not change the shared one in place.
    Zol_Obj *shared = Zol_NewStringObj("5", -1);
    Zol_IncrRefCount(shared);
    Zol_SetVarValue(interp, "n", NULL, shared, 0);
    Zol_Obj *name = Zol_NewStringObj("n", -1);
    Zol_IncrRefCount(name);
    Zol_Obj *result = ZolIncrVarByObjNames(interp, name, NULL, 1, 0);
    EXPECT_STREQ("6", Zol_GetObjString(result));
    EXPECT_STREQ("5", Zol_GetObjString(shared));

    Set("n", "abc");
    EXPECT_EQ(nullptr,
              ZolIncrVarByObjNames(interp, name, NULL, 1, ZOL_LEAVE_ERR_MSG));
    EXPECT_EQ("expected integer but got \"abc\"", Result());
    // The text is checked before anything is stored, so a value that is no integer survives the
    // failed increment.
    EXPECT_EQ("abc", Get("n"));

    Zol_Obj *missing = Zol_NewStringObj("missing", -1);
    Zol_IncrRefCount(missing);
    // Without the reset this failure could be taken as a continuation of the one before, and
    // errorInfo would not start with the new message.
    Zol_ResetResult(interp);
    // An increment does not create a missing variable. It fails as a read would, then adds its own
    // line to errorInfo, which the global variable shows below.
    EXPECT_EQ(nullptr, ZolIncrVarByObjNames(interp, missing, NULL, 1,
                                            ZOL_LEAVE_ERR_MSG));
    EXPECT_EQ("can't read \"missing\": no such variable", Result());
    EXPECT_EQ("can't read \"missing\": no such variable\n"
              "    (reading value of variable to increment)",
              Get("errorInfo", NULL, ZOL_GLOBAL_ONLY));
    Zol_DecrRefCount(missing);
    Zol_DecrRefCount(name);
    Zol_DecrRefCount(shared);
}

// ---------------------------------------------------------------------------
// Unset.

TEST_F(VarTest, UnsetScalarsElementsAndArrays)
{
    Set("x", "1");
    Set("a", "k", "v");
    Set("a", "j", "w");
    EXPECT_EQ(ZOL_OK, Zol_UnsetVarByName(interp, "x", ZOL_LEAVE_ERR_MSG));
    // The lookup goes to the namespace's table, so this shows that the record itself is gone, not
    // merely that its value is.
    EXPECT_EQ(nullptr, ZolFindNamespaceVar(interp, "x", NULL, 0));
    EXPECT_EQ(ZOL_OK, Zol_UnsetVarByName(interp, "a(k)", ZOL_LEAVE_ERR_MSG));
    EXPECT_EQ("<none>", Get("a", "k"));
    // Removing one element leaves the array and its other elements in place.
    EXPECT_EQ("w", Get("a", "j"));
    EXPECT_EQ(ZOL_OK, Zol_UnsetVarByName(interp, "a", ZOL_LEAVE_ERR_MSG));
    EXPECT_EQ(nullptr, ZolFindNamespaceVar(interp, "a", NULL, 0));
    // Gone means gone, with or without the message.
    EXPECT_EQ(ZOL_ERROR, Zol_UnsetVarByName(interp, "x", 0));
    EXPECT_EQ(ZOL_ERROR, Zol_UnsetVarByName(interp, "x", ZOL_LEAVE_ERR_MSG));
    EXPECT_EQ("can't unset \"x\": no such variable", Result());
}

// ---------------------------------------------------------------------------
// Compiled locals.

TEST_F(VarTest, LocalSlotsAndTheirMessages)
{
    CallFrame frame;
    std::vector<Var> slots;
    // The slot numbers used below follow the order of this list: 0 is "x" and 1 is "arr".
    PushProcFrame(&frame, &slots, {"x", "arr"});
    Zol_Obj *key = Zol_NewStringObj("k", -1);
    // The keys are passed to many calls, including ones that fail, so the test holds a count on
    // each until the end.
    Zol_IncrRefCount(key);
    Zol_Obj *missingKey = Zol_NewStringObj("zz", -1);
    Zol_IncrRefCount(missingKey);

    EXPECT_EQ(nullptr, ZolGetLocalScalar(interp, 0, ZOL_LEAVE_ERR_MSG));
    EXPECT_EQ("can't read \"x\": no such variable", Result());
    Zol_Obj *value = Zol_NewStringObj("10", -1);
    // The returned pointer equals the one passed in: the slot takes the object itself, without a
    // copy.
    EXPECT_EQ(value, ZolSetLocalScalar(interp, 0, value, ZOL_LEAVE_ERR_MSG));
    // By name the same slot is found.
    EXPECT_EQ("10", Get("x"));
    EXPECT_EQ("11", Set("x", "11"));
    // The write by name and the read by slot number meet in the same record, so neither route may
    // keep a value of its own.
    EXPECT_STREQ("11", Zol_GetObjString(ZolGetLocalScalar(interp, 0, 0)));
    EXPECT_STREQ("12",
                 Zol_GetObjString(ZolIncrLocalScalar(interp, 0, 1)));

    // Elements of a local array: a missing element reads as "no such
    // variable" through the slot, "no such element in array" by name.
    EXPECT_EQ(nullptr, ZolGetLocalArrayElem(interp, 1, key, ZOL_LEAVE_ERR_MSG));
    EXPECT_EQ("can't read \"arr(k)\": no such variable", Result());
    // The first element write turns the undefined scalar slot into an array, which is why the
    // scalar access to slot 1 fails from here on.
    EXPECT_NE(nullptr, ZolSetLocalArrayElem(interp, 1, key,
                                            Zol_NewStringObj("v", -1),
                                            ZOL_LEAVE_ERR_MSG));
    EXPECT_STREQ("v", Zol_GetObjString(
                          ZolGetLocalArrayElem(interp, 1, key, 0)));
    EXPECT_EQ(nullptr,
              ZolGetLocalArrayElem(interp, 1, missingKey, ZOL_LEAVE_ERR_MSG));
    EXPECT_EQ("can't read \"arr(zz)\": no such variable", Result());
    EXPECT_EQ("<none>", Get("arr", "zz"));
    EXPECT_EQ("can't read \"arr(zz)\": no such element in array", Result());
    EXPECT_EQ(nullptr, ZolGetLocalScalar(interp, 1, ZOL_LEAVE_ERR_MSG));
    EXPECT_EQ("can't read \"arr\": variable is array", Result());
    EXPECT_EQ(nullptr, ZolSetLocalScalar(interp, 1, key, ZOL_LEAVE_ERR_MSG));
    EXPECT_EQ("can't set \"arr\": variable is array", Result());
    // Slot 0 holds a scalar by now, so an element write must fail instead of replacing the value.
    // The message builds x(k) from the slot's name and the key.
    EXPECT_EQ(nullptr, ZolSetLocalArrayElem(interp, 0, key, key,
                                            ZOL_LEAVE_ERR_MSG));
    EXPECT_EQ("can't set \"x(k)\": variable isn't array", Result());
    // Like the increment by name, this does not create the missing element.
    EXPECT_EQ(nullptr, ZolIncrLocalArrayElem(interp, 1, missingKey, 1));
    EXPECT_EQ("can't read \"arr(zz)\": no such variable", Result());

    // A name the slots do not have goes to the frame's own table.
    EXPECT_EQ("t", Set("other", "t"));
    // The table was made for "other", since the number of compiled slots is fixed when the frame
    // is set up.
    EXPECT_NE(nullptr, frame.localVarTable);
    ZolPopCallFrame(interp);
    // Popping released every value held by the slots and the table.
    EXPECT_TRUE(ZolVarIsUndefined(&slots[0]));
    EXPECT_TRUE(ZolVarIsUndefined(&slots[1]));
    Zol_DecrRefCount(key);
    Zol_DecrRefCount(missingKey);
}

TEST_F(VarTest, TemporarySlotsAreNeverFoundByName)
{
    CallFrame frame;
    std::vector<Var> slots;
    PushProcFrame(&frame, &slots, {"t"});
    // The flag hides the slot from lookups by name, although its name matches exactly; "t" then
    // becomes an ordinary entry in the frame's own table.
    slots[0].flags |= ZOL_VAR_TEMPORARY;
    Set("t", "by name");
    EXPECT_TRUE(ZolVarIsUndefined(&slots[0]));
    EXPECT_EQ("by name", Get("t"));
    // Names with "::" and the global flag skip the locals.
    slots[0].flags &= ~ZOL_VAR_TEMPORARY;
    // The slot is visible again here, so this shows that the "::" prefix alone sends the write to
    // the global variable.
    Set("::t", "global");
    EXPECT_EQ("global", Get("t", NULL, ZOL_GLOBAL_ONLY));
    ZolPopCallFrame(interp);
    EXPECT_EQ("global", Get("t"));
}

// ---------------------------------------------------------------------------
// Links.

TEST_F(VarTest, UpvarChainsReachTheTarget)
{
    Set("x", "global x");
    CallFrame one;
    std::vector<Var> slotsOne;
    PushProcFrame(&one, &slotsOne, {"y"});
    // Level "1" is the caller's frame, here the global level. The local name matches slot 0, so
    // the slot itself becomes the link.
    EXPECT_EQ(ZOL_OK, Zol_UpvarByName(interp, "1", "x", "y", 0));
    EXPECT_TRUE(slotsOne[0].flags & ZOL_VAR_LINK);
    CallFrame two;
    std::vector<Var> slotsTwo;
    // This frame has no slots, so "z" and "el" below are made in its own table.
    PushProcFrame(&two, &slotsTwo, {});
    // A word that is no level means one level up.
    EXPECT_EQ(ZOL_OK, Zol_UpvarByName(interp, "y", "y", "z", 0));
    // Making the same link a second time is accepted, because "z" already leads to that target.
    EXPECT_EQ(ZOL_OK, Zol_UpvarByName(interp, "1", "y", "z", 0));
    // "z" is linked to "y", which is itself a link, so the read has to arrive at the global "x".
    EXPECT_EQ("global x", Get("z"));
    EXPECT_EQ("changed", Set("z", "changed"));
    // "#0" counts from the global level and not from the current frame. Neither "a" nor its
    // element exists yet; the link makes room for both, and the write below gives the element its
    // value.
    EXPECT_EQ(ZOL_OK, Zol_UpvarByName(interp, "#0", "a(b)", "el", 0));
    EXPECT_EQ("e", Set("el", "e"));
    // Frames come off in reverse order. The value stays, because it was stored in the global
    // variable and not in the link.
    ZolPopCallFrame(interp);
    EXPECT_EQ("changed", Get("y"));
    ZolPopCallFrame(interp);
    EXPECT_EQ("changed", Get("x"));
    EXPECT_EQ("e", Get("a", "b"));
}

TEST_F(VarTest, UpvarErrors)
{
    Set("g", "1");
    Namespace *ns = ZolCreateNamespace(interp, "n", NULL, NULL);
    (void)ns;
    struct Case {
        const char *level;
        const char *other;
        const char *local;
        const char *message;
    };
    CallFrame frame;
    std::vector<Var> slots;
    PushProcFrame(&frame, &slots, {"p", "defined", "traced"});
    Set("defined", "here");
    // The trace is put on a variable that has no value yet, so the trace alone has to be enough to
    // refuse the link. The callback captures nothing, which lets it serve as a plain function
    // pointer, and it returns NULL for no error.
    Zol_CreateVarTrace(interp, "traced", NULL, ZOL_TRACE_WRITES,
                       [](Zol_ClientData, Zol_Interp *, const char *,
                          const char *, int) -> char * { return NULL; },
                       NULL);
    // Level "0" is the current frame itself, so "p" to "p" is a link to itself. The two ::n::
    // cases are refused because a namespace variable would outlive the procedure's variable it
    // points to; that holds for an element of a local array too. With one procedure frame pushed,
    // "2" and "#5" name levels that do not exist.
    const Case cases[] = {
        {"0", "p", "p", "can't upvar from variable to itself"},
        {"#0", "g", "defined", "variable \"defined\" already exists"},
        {"#0", "g", "traced",
         "variable \"traced\" has traces: can't use for upvar"},
        {"#0", "g", "::nosuch::v",
         "bad variable name \"::nosuch::v\": unknown namespace"},
        {"0", "p", "::n::v",
         "bad variable name \"::n::v\": upvar won't create namespace "
         "variable that refers to procedure variable"},
        {"0", "arr(k)", "::n::w",
         "bad variable name \"::n::w\": upvar won't create namespace "
         "variable that refers to procedure variable"},
        {"2", "g", "q", "bad level \"2\""},
        {"#5", "g", "q", "bad level \"#5\""},
        {"#-1", "g", "q", "bad level \"#-1\""},
        {"#x", "g", "q", "expected integer but got \"x\""},
        {"1x", "g", "q", "bad level \"1x\""},
        {"#0", "::nosuch::v", "q",
         "can't access \"::nosuch::v\": parent namespace doesn't exist"},
        {"#0", "g(x)", "q", "can't access \"g(x)\": variable isn't array"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.level) + " " + c.other + " " + c.local);
        Zol_ResetResult(interp);
        EXPECT_EQ(ZOL_ERROR,
                  Zol_UpvarByName(interp, c.level, c.other, c.local, 0));
        EXPECT_EQ(c.message, Result());
    }
    // The refused link must not have cost the variable its value.
    EXPECT_EQ("here", Get("defined"));
    // Failed attempts leave no new variables behind.
    EXPECT_EQ(nullptr, ZolFindNamespaceVar(interp, "::n::v", NULL, 0));
    EXPECT_EQ(nullptr, ZolFindNamespaceVar(interp, "::q", NULL, 0));
    ZolPopCallFrame(interp);
    // At global level, without a level word there is no level to go to.
    Zol_ResetResult(interp);
    // Inside a procedure a word that is no level counts as one level up; with no frame pushed
    // there is nothing above, so the word itself is reported.
    EXPECT_EQ(ZOL_ERROR, Zol_UpvarByName(interp, "g", "g", "q", 0));
    EXPECT_EQ("bad level \"g\"", Result());
    Zol_ResetResult(interp);
    // At global level "#0" is the current level as well, so both names lead to one record.
    EXPECT_EQ(ZOL_ERROR, Zol_UpvarByName(interp, "#0", "g", "g", 0));
    EXPECT_EQ("can't upvar from variable to itself", Result());
}

TEST_F(VarTest, RelinkingReleasesTheOldTarget)
{
    CallFrame frame;
    std::vector<Var> slots;
    PushProcFrame(&frame, &slots, {"l"});
    EXPECT_EQ(ZOL_OK, Zol_UpvarByName(interp, "1", "first", "l", 0));
    // The target was made for the link, undefined.
    Var *first = ZolFindNamespaceVar(interp, "::first", NULL, 0);
    ASSERT_NE(nullptr, first);
    // The one count is the link's. It keeps the record alive although the record has no value yet.
    EXPECT_EQ(1, first->refCount);
    EXPECT_EQ(ZOL_OK, Zol_UpvarByName(interp, "1", "first", "l", 0));
    // Linking to the same target again must not add a count, or the record could never be
    // released.
    EXPECT_EQ(1, first->refCount);
    EXPECT_EQ(ZOL_OK, Zol_UpvarByName(interp, "1", "second", "l", 0));
    // Moving the link drops the count on "first" to zero, and as it has no value either, its
    // record is removed. The "first" pointer must not be used after this.
    EXPECT_EQ(nullptr, ZolFindNamespaceVar(interp, "::first", NULL, 0));
    EXPECT_EQ("s", Set("l", "s"));
    ZolPopCallFrame(interp);
    EXPECT_EQ("s", Get("second"));
    // The frame's link let go of it.
    Var *second = ZolFindNamespaceVar(interp, "::second", NULL, 0);
    // "second" got a value through the link, so the record stays in the namespace with no links to
    // it, where an undefined one would have been removed.
    EXPECT_EQ(0, second->refCount);
}

TEST_F(VarTest, LinksIntoDeletedNamespacesAndArrays)
{
    Namespace *ns = ZolCreateNamespace(interp, "gone", NULL, NULL);
    Set("::gone::v", "1");
    Set("arr", "k", "2");
    // Both links are made at global level: "lv" leads to a namespace variable and "le" to an array
    // element, so that each kind of target can be deleted under its link.
    EXPECT_EQ(ZOL_OK, Zol_UpvarByName(interp, "#0", "::gone::v", "lv", 0));
    EXPECT_EQ(ZOL_OK, Zol_UpvarByName(interp, "#0", "arr(k)", "le", 0));
    // The links still count on their targets, so the records have to outlive the namespace and the
    // array, cut off from their tables.
    ZolDeleteNamespace(ns);
    EXPECT_EQ(ZOL_OK, Zol_UnsetVarByName(interp, "arr", 0));
    // A read cannot tell such a record from a missing variable and says so; a write is what names
    // the reason, which differs for the two kinds.
    EXPECT_EQ("<none>", Get("lv"));
    EXPECT_EQ("can't read \"lv\": no such variable", Result());
    EXPECT_EQ("<none>", Set("lv", "x"));
    EXPECT_EQ("can't set \"lv\": upvar refers to variable in deleted namespace",
              Result());
    EXPECT_EQ("<none>", Set("le", "x"));
    EXPECT_EQ("can't set \"le\": upvar refers to element in deleted array",
              Result());
    EXPECT_EQ("<none>", Set("lv", "k", "x"));
    EXPECT_EQ("can't set \"lv(k)\": upvar refers to variable in deleted "
              "namespace",
              Result());
    // The detached record is already undefined.
    EXPECT_EQ(ZOL_ERROR, Zol_UnsetVarByName(interp, "lv", 0));
}

TEST_F(VarTest, GlobalLinksFromAProcedure)
{
    Set("g", "0");
    CallFrame frame;
    std::vector<Var> slots;
    PushProcFrame(&frame, &slots, {"g"});
    // ZOL_GLOBAL_ONLY applies to the other side of the link, so the first "g" is the global one
    // and the second is the procedure's slot of the same name.
    EXPECT_EQ(ZOL_OK, LinkUpvar(interp, NULL, "g", NULL, ZOL_GLOBAL_ONLY, "g", 0));
    EXPECT_STREQ("1", Zol_GetObjString(ZolIncrLocalScalar(interp, 0, 1)));
    // Unsetting through the link leaves the link, and the global record
    // with it.
    EXPECT_EQ(ZOL_OK, Zol_UnsetVarByName(interp, "g", 0));
    EXPECT_EQ("<none>", Get("g", NULL, ZOL_GLOBAL_ONLY));
    // The link survived the unset, so this write through it gives the global variable a value
    // again, and the read after the pop finds it.
    EXPECT_EQ("back", Set("g", "back"));
    ZolPopCallFrame(interp);
    EXPECT_EQ("back", Get("g"));
}

// ---------------------------------------------------------------------------
// Names, existence and teardown.

TEST_F(VarTest, QualifiedNamesAndDefinedVariables)
{
    // The parent "a" does not exist yet and is created along with "b".
    ZolCreateNamespace(interp, "a::b", NULL, NULL);
    Set("::a::b::v", "1");
    Set("top", "2");
    Set("arr", "k", "3");
    struct Case {
        const char *name;
        const char *full;
    };
    // An element has no qualified name of its own, so for arr(k) nothing is appended and the
    // string stays empty.
    for (const Case &c : {Case{"::a::b::v", "::a::b::v"}, Case{"top", "::top"},
                          Case{"arr", "::arr"}, Case{"arr(k)", ""}}) {
        Var *var = ZolFindDefinedVar(interp, c.name);
        ASSERT_NE(nullptr, var) << c.name;
        Zol_Obj *full = Zol_NewObj();
        Zol_IncrRefCount(full);
        ZolAppendQualifiedVarName(interp, var, full);
        EXPECT_STREQ(c.full, Zol_GetObjString(full));
        Zol_DecrRefCount(full);
    }
    EXPECT_EQ(nullptr, ZolFindDefinedVar(interp, "nosuch"));
    EXPECT_EQ(nullptr, ZolFindDefinedVar(interp, "arr(zz)"));
    CallFrame frame;
    std::vector<Var> slots;
    PushProcFrame(&frame, &slots, {"local"});
    Set("local", "x");
    Zol_Obj *full = Zol_NewObj();
    Zol_IncrRefCount(full);
    // A compiled local belongs to no namespace, so it gets its bare name without "::".
    ZolAppendQualifiedVarName(interp, &slots[0], full);
    EXPECT_STREQ("local", Zol_GetObjString(full));
    Zol_DecrRefCount(full);
    ZolPopCallFrame(interp);
}

TEST_F(VarTest, DeletingANamespaceDeletesItsVariables)
{
    Namespace *ns = ZolCreateNamespace(interp, "n", NULL, NULL);
    Set("::n::s", "1");
    Set("::n::a", "k", "2");
    // The link lies in the same namespace as its target, so the deletion has to cope with
    // whichever of "l" and "a" goes first.
    EXPECT_EQ(ZOL_OK, Zol_UpvarByName(interp, "#0", "::n::a(k)", "::n::l", 0));
    ZolDeleteNamespace(ns);
    EXPECT_EQ("<none>", Get("::n::s"));
}

TEST_F(VarTest, ErrorInfoAndErrorCodeAreGlobals)
{
    // The first call to add error information copies the result into errorInfo and appends its own
    // text; the second call only appends, so "boom" appears once.
    Zol_SetResult(interp, const_cast<char *>("boom"), ZOL_STATIC);
    Zol_AddErrorInfo(interp, "\n    while executing\n\"f\"");
    Zol_AddErrorInfo(interp, "\n    invoked from within\n\"g\"");
    EXPECT_EQ("boom\n    while executing\n\"f\"\n    invoked from within\n\"g\"",
              Get("errorInfo", NULL, ZOL_GLOBAL_ONLY));
    // No code was set for this error, so errorCode falls back on NONE.
    EXPECT_EQ("NONE", Get("errorCode", NULL, ZOL_GLOBAL_ONLY));

    // The next error starts fresh and keeps the code its command set.
    Zol_ResetResult(interp);
    // The words are joined into a list, so the message with spaces gets braces. Setting the code
    // before the error information is what keeps it from being replaced by NONE.
    Zol_SetErrorCode(interp, "POSIX", "ENOENT", "no such file or directory",
                     NULL);
    // The cast matters: these arguments end at a null pointer, and a bare NULL may be passed as a
    // plain integer.
    Zol_AppendResult(interp, "second", (char *)NULL);
    Zol_AddErrorInfo(interp, "\n    line");
    EXPECT_EQ("second\n    line", Get("errorInfo", NULL, ZOL_GLOBAL_ONLY));
    EXPECT_EQ("POSIX ENOENT {no such file or directory}",
              Get("errorCode", NULL, ZOL_GLOBAL_ONLY));
    Zol_Obj *code = Zol_NewStringObj("ARITH DIVZERO {divide by zero}", -1);
    // The object is stored as the whole code, without being quoted again as a single list element.
    Zol_SetObjErrorCode(interp, code);
    EXPECT_EQ("ARITH DIVZERO {divide by zero}",
              Get("errorCode", NULL, ZOL_GLOBAL_ONLY));

    // An object result seeds errorInfo too, and appending later leaves
    // the result itself alone.
    Zol_ResetResult(interp);
    Zol_SetObjResult(interp, Zol_NewStringObj("from value", -1));
    Zol_AddErrorInfo(interp, "\n    more");
    EXPECT_STREQ("from value", Zol_GetStringResult(interp));
    EXPECT_EQ("from value\n    more", Get("errorInfo", NULL, ZOL_GLOBAL_ONLY));

    // From inside a procedure frame they are still the globals.
    CallFrame frame;
    std::vector<Var> slots;
    // The slot has the name errorInfo on purpose: an ordinary lookup by name would find it first,
    // so it shows whether the write goes to the global variable.
    PushProcFrame(&frame, &slots, {"errorInfo"});
    Zol_ResetResult(interp);
    Zol_AppendResult(interp, "inner", (char *)NULL);
    // Even an empty addition seeds errorInfo with the current result, here "inner".
    Zol_AddErrorInfo(interp, "");
    EXPECT_TRUE(ZolVarIsUndefined(&slots[0]));
    ZolPopCallFrame(interp);
    EXPECT_EQ("inner", Get("errorInfo"));

    // Clearing the global namespace of a live interpreter keeps them.
    Set("other", "x");
    // The interpreter stays in use after this, so the two error variables have to survive while
    // "other" goes. TearDown deletes the interpreter itself later.
    ZolDeleteNamespace(interp->globalNs);
    EXPECT_EQ("inner", Get("errorInfo"));
    EXPECT_EQ("NONE", Get("errorCode"));
    EXPECT_EQ("<none>", Get("other"));
}

TEST_F(VarTest, InterpreterCreationSetsThePlatformVariables)
{
    // The values here and on the next check describe the platform, so they hold for a
    // little-endian build with a word size of 4.
    EXPECT_EQ("littleEndian", Get("zol_platform", "byteOrder"));
    EXPECT_EQ("4", Get("zol_platform", "wordSize"));
    // The word size is stored as an integer object and not as text; reading its string just above
    // does not change the type.
    EXPECT_EQ(&zolIntType,
              Zol_GetVarValue(interp, "zol_platform", "wordSize", 0)->type);
    EXPECT_EQ("8.4a4", Get("zol_patchLevel"));
    EXPECT_EQ("8.4", Get("zol_version"));
    EXPECT_EQ("12", Get("zol_precision"));
}

}  // namespace
