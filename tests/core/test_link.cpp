// Linked variables: each kind of storage shown on reads and set by writes,
// refused writes with their messages, read-only links, unsetting,
// refreshing, deleting, and links that end with their interpreter or
// namespace.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/var.h"
#include "tests/commands/command_runner.h"

namespace {

class LinkTest : public CommandTest {
protected:
    // The variable's value as it is stored, without running traces.
    std::string Raw(const char *name)
    {
        Var *var = ZolLocateVar(interp, name, NULL, 0, "look", 0,
                                ZOL_LOCATE_NO_ELEMENT, NULL);
        if (var == NULL || !ZolVarIsDefinedScalar(var)) {
            return "<none>";
        }
        return Zol_GetObjString(var->value.objPtr);
    }
    Zol_Obj *RawValue(const char *name)
    {
        Var *var = ZolLocateVar(interp, name, NULL, 0, "look", 0,
                                ZOL_LOCATE_NO_ELEMENT, NULL);
        return var != NULL && ZolVarIsDefinedScalar(var) ? var->value.objPtr
                                                         : nullptr;
    }
};

TEST_F(LinkTest, IntStorage)
{
    int32_t storage = 17;
    ASSERT_EQ(ZOL_OK, Zol_CreateLinkedVar(interp, "x", &storage, ZOL_LINK_INT));
    RunTable({
        {"set x", Ok("17")},
        {"set x 42", Ok("42")},
        {"set x 0x10", Ok("0x10")},
        {"set x abc", Error("can't set \"x\": variable must have integer value")},
        {"set x", Ok("16")},
        {"set x 1.5", Error("can't set \"x\": variable must have integer value")},
        {"set x {}", Error("can't set \"x\": variable must have integer value")},
        {"append x 1", Ok("161")},
    });
    EXPECT_EQ(161, storage);
    storage = -5;
    EXPECT_EQ(Ok("-5"), Run("set x"));
    Zol_DeleteLinkedVar(interp, "x");
}

TEST_F(LinkTest, RefusedWritesLeaveStorageAndResultAsTheyWere)
{
    int32_t storage = 3;
    ASSERT_EQ(ZOL_OK, Zol_CreateLinkedVar(interp, "x", &storage, ZOL_LINK_INT));
    Zol_SetResult(interp, const_cast<char *>("earlier"), ZOL_STATIC);
    Zol_Obj *bad = Zol_NewStringObj("abc", -1);
    EXPECT_EQ(nullptr, Zol_SetVarValue(interp, "x", NULL, bad, 0));
    EXPECT_STREQ("earlier", Zol_GetStringResult(interp));
    EXPECT_EQ(3, storage);
    EXPECT_EQ("3", Raw("x"));
    Zol_DeleteLinkedVar(interp, "x");
}

TEST_F(LinkTest, DoubleStorage)
{
    double storage = 2.5;
    ASSERT_EQ(ZOL_OK,
              Zol_CreateLinkedVar(interp, "d", &storage, ZOL_LINK_DOUBLE));
    RunTable({
        {"set d", Ok("2.5")},
        {"set d 1e3", Ok("1e3")},
        {"set d 7", Ok("7")},
        {"set d abc", Error("can't set \"d\": variable must have real value")},
        {"set d", Ok("7.0")},
    });
    EXPECT_EQ(7.0, storage);

    // An unchanged storage keeps the value that was shown; a NaN is never
    // equal to it, so it is shown again on every read.
    Zol_Obj *shown = RawValue("d");
    EXPECT_EQ(Ok("7.0"), Run("set d"));
    EXPECT_EQ(shown, RawValue("d"));
    storage = std::numeric_limits<double>::quiet_NaN();
    ASSERT_EQ(ZOL_OK, Run("set d").code);
    Zol_Obj *first = RawValue("d");
    Zol_IncrRefCount(first);
    ASSERT_EQ(ZOL_OK, Run("set d").code);
    EXPECT_NE(first, RawValue("d"));
    Zol_DecrRefCount(first);
    Zol_DeleteLinkedVar(interp, "d");
}

TEST_F(LinkTest, BooleanStorage)
{
    int32_t storage = 5;
    ASSERT_EQ(ZOL_OK,
              Zol_CreateLinkedVar(interp, "b", &storage, ZOL_LINK_BOOLEAN));
    RunTable({
        {"set b", Ok("1")},
        {"set b no", Ok("no")},
        {"set b maybe",
         Error("can't set \"b\": variable must have boolean value")},
        {"set b", Ok("0")},
        {"set b yes", Ok("yes")},
    });
    EXPECT_EQ(1, storage);
    storage = 0;
    EXPECT_EQ(Ok("0"), Run("set b"));
    Zol_DeleteLinkedVar(interp, "b");
}

TEST_F(LinkTest, TextStorage)
{
    char *storage = NULL;
    ASSERT_EQ(ZOL_OK,
              Zol_CreateLinkedVar(interp, "t", &storage, ZOL_LINK_STRING));
    EXPECT_EQ(Ok("NULL"), Run("set t"));
    EXPECT_EQ(Ok(""), Run("set t {}"));
    ASSERT_NE(nullptr, storage);
    EXPECT_STREQ("", storage);
    EXPECT_EQ(Ok("hello world"), Run("set t {hello world}"));
    EXPECT_STREQ("hello world", storage);
    // Texts are always shown again: the program may have changed them in
    // place.
    storage[0] = 'J';
    EXPECT_EQ(Ok("Jello world"), Run("set t"));
    Zol_DeleteLinkedVar(interp, "t");
    Zol_FreeMemory(storage);
}

TEST_F(LinkTest, WideStorage)
{
    Zol_WideInt storage = 1;
    ASSERT_EQ(ZOL_OK,
              Zol_CreateLinkedVar(interp, "w", &storage, ZOL_LINK_WIDE_INT));
    RunTable({
        {"set w 9223372036854775807", Ok("9223372036854775807")},
        {"set w abc", Error("can't set \"w\": variable must have integer value")},
        {"set w", Ok("9223372036854775807")},
    });
    EXPECT_EQ(INT64_MAX, storage);
    storage = -4294967296LL;
    EXPECT_EQ(Ok("-4294967296"), Run("set w"));
    Zol_DeleteLinkedVar(interp, "w");
}

TEST_F(LinkTest, ReadOnlyLinksRefuseEveryWrite)
{
    int32_t storage = 9;
    ASSERT_EQ(ZOL_OK, Zol_CreateLinkedVar(interp, "r", &storage,
                                          ZOL_LINK_INT | ZOL_LINK_READ_ONLY));
    RunTable({
        {"set r", Ok("9")},
        {"set r 9", Error("can't set \"r\": linked variable is read-only")},
        {"set r 10", Error("can't set \"r\": linked variable is read-only")},
        {"set r", Ok("9")},
    });
    EXPECT_EQ(9, storage);
    storage = 11;
    EXPECT_EQ(Ok("11"), Run("set r"));
    Zol_DeleteLinkedVar(interp, "r");
}

TEST_F(LinkTest, UnsettingHasNoLastingEffect)
{
    int32_t storage = 4;
    ASSERT_EQ(ZOL_OK, Zol_CreateLinkedVar(interp, "x", &storage, ZOL_LINK_INT));
    EXPECT_EQ(Ok(""), Run("unset x"));
    EXPECT_EQ("4", Raw("x"));
    // Still linked.
    EXPECT_EQ(Error("can't set \"x\": variable must have integer value"),
              Run("set x abc"));
    EXPECT_EQ(Ok("8"), Run("set x 8"));
    EXPECT_EQ(8, storage);
    EXPECT_EQ(Ok(""), Run("unset x"));
    EXPECT_EQ(Ok(""), Run("unset x"));
    storage = 1;
    EXPECT_EQ(Ok("1"), Run("set x"));
    Zol_DeleteLinkedVar(interp, "x");
}

TEST_F(LinkTest, ElementsOfArraysComeBackWithTheirArray)
{
    int32_t storage = 6;
    ASSERT_EQ(ZOL_OK,
              Zol_CreateLinkedVar(interp, "a(k)", &storage, ZOL_LINK_INT));
    EXPECT_EQ(Ok("6"), Run("set a(k)"));
    EXPECT_EQ(Ok("x"), Run("set a(other) x"));
    EXPECT_EQ(Ok(""), Run("unset a"));
    EXPECT_EQ(Ok("k"), Run("array names a"));
    EXPECT_EQ(Error("can't set \"a(k)\": variable must have integer value"),
              Run("set a(k) abc"));
    Zol_DeleteLinkedVar(interp, "a(k)");
}

TEST_F(LinkTest, RefreshWritesWithoutTheConversion)
{
    int32_t storage = 1;
    ASSERT_EQ(ZOL_OK, Zol_CreateLinkedVar(interp, "x", &storage,
                                          ZOL_LINK_INT | ZOL_LINK_READ_ONLY));
    storage = 2;
    // A write through the trace would reset the result (and refuse).
    Zol_SetResult(interp, const_cast<char *>("kept"), ZOL_STATIC);
    Zol_RefreshLinkedVar(interp, "x");
    EXPECT_EQ("2", Raw("x"));
    EXPECT_STREQ("kept", Zol_GetStringResult(interp));
    // Refreshing or deleting what is no link does nothing.
    Zol_RefreshLinkedVar(interp, "nosuch");
    Zol_DeleteLinkedVar(interp, "nosuch");
    Zol_DeleteLinkedVar(interp, "x");
}

TEST_F(LinkTest, DeletingTheLinkLeavesTheVariable)
{
    int32_t storage = 1;
    ASSERT_EQ(ZOL_OK, Zol_CreateLinkedVar(interp, "x", &storage, ZOL_LINK_INT));
    Zol_DeleteLinkedVar(interp, "x");
    storage = 2;
    EXPECT_EQ(Ok("1"), Run("set x"));
    EXPECT_EQ(Ok("abc"), Run("set x abc"));
    EXPECT_EQ(2, storage);
    EXPECT_EQ(Ok(""), Run("unset x"));
    EXPECT_EQ("<none>", Raw("x"));
}

TEST_F(LinkTest, FailedCreations)
{
    int32_t storage = 1;
    EXPECT_EQ(ZOL_ERROR, Zol_CreateLinkedVar(interp, "::nosuch::x", &storage,
                                             ZOL_LINK_INT));
    EXPECT_STREQ("can't set \"::nosuch::x\": parent namespace doesn't exist",
                 Zol_GetStringResult(interp));
    ASSERT_EQ(Ok("v"), Run("set a(k) v"));
    EXPECT_EQ(ZOL_ERROR,
              Zol_CreateLinkedVar(interp, "a", &storage, ZOL_LINK_INT));
    EXPECT_STREQ("can't set \"a\": variable is array",
                 Zol_GetStringResult(interp));
}

TEST_F(LinkTest, UnknownKinds)
{
    int32_t storage = 1;
    ASSERT_EQ(ZOL_OK, Zol_CreateLinkedVar(interp, "x", &storage, 9));
    EXPECT_EQ("??", Raw("x"));
    EXPECT_EQ(Error("can't read \"x\": internal error: bad linked variable "
                    "type"),
              Run("set x"));
    EXPECT_EQ(Error("can't set \"x\": internal error: bad linked variable "
                    "type"),
              Run("set x 1"));
    Zol_DeleteLinkedVar(interp, "x");
}

// The link's record goes with the interpreter: the global variables are
// deleted with both the interpreter-deleted and the destroyed flags, and
// the link must not make its variable again from a freed record (the
// sanitizer build watches the memory).
TEST(LinkTeardownTest, LinksEndWithTheirInterpreter)
{
    int32_t number = 1;
    char *text = NULL;
    Zol_Interp *interp = Zol_CreateInterp();
    ASSERT_EQ(ZOL_OK, Zol_CreateLinkedVar(interp, "x", &number, ZOL_LINK_INT));
    ASSERT_EQ(ZOL_OK,
              Zol_CreateLinkedVar(interp, "t", &text, ZOL_LINK_STRING));
    ASSERT_NE(nullptr, Zol_SetVarString(interp, "t", "kept", 0));
    Zol_DeleteInterp(interp);
    ASSERT_NE(nullptr, text);
    EXPECT_STREQ("kept", text);
    Zol_FreeMemory(text);
}

TEST(LinkTeardownTest, LinksEndWithTheirNamespace)
{
    int32_t number = 1;
    Zol_Interp *interp = Zol_CreateInterp();
    Namespace *ns = ZolCreateNamespace(interp, "n", NULL, NULL);
    ASSERT_EQ(ZOL_OK,
              Zol_CreateLinkedVar(interp, "::n::x", &number, ZOL_LINK_INT));
    ASSERT_EQ(ZOL_OK, Zol_CreateLinkedVar(interp, "::n::y", &number,
                                          ZOL_LINK_INT | ZOL_LINK_READ_ONLY));
    ZolDeleteNamespace(ns);
    EXPECT_EQ(nullptr, ZolFindNamespace(interp, "::n", NULL, 0));
    Zol_DeleteInterp(interp);
}

} // namespace
