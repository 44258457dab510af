// The interpreter result: string and object forms, appending, saving and
// restoring, and the move to and from dynamic strings.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/interp.h"
#include "core/obj.h"
#include "io/init.h"

namespace {

// Drives the interpreter result through its two forms, C text in `result` released according to
// `freeProc` and a value in `objectResult`, and checks which storage each step leaves in use. Each
// test gets a fresh interpreter, so no result, flag or append buffer carries over. Pointers are
// compared as well as text, because much of what is checked is whether a block was handed over or
// copied. Reading can change the state: Zol_GetObjResult moves string text into the object, so
// field checks depend on their place in the order.
class ResultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZolInitSubsystems();
        interp = ZolAllocInterp();
    }
    void TearDown() override { ZolFreeInterp(interp); }
    Zol_Interp *interp;
};

TEST_F(ResultTest, VolatileTextUsesInlineBufferUpTo200Bytes)
{
    std::string fits(200, 'a');
    Zol_SetResult(interp, fits.data(), ZOL_VOLATILE);
    EXPECT_EQ(interp->result, interp->inlineResult);
    EXPECT_EQ(interp->freeProc, ZOL_STATIC);
    EXPECT_EQ(fits, Zol_GetStringResult(interp));

    // One character past the inline limit, so the text goes to an allocated block that the
    // interpreter must free.
    std::string longer(201, 'b');
    Zol_SetResult(interp, longer.data(), ZOL_VOLATILE);
    EXPECT_NE(interp->result, interp->inlineResult);
    EXPECT_EQ(interp->freeProc, ZOL_DYNAMIC);
    EXPECT_EQ(longer, Zol_GetStringResult(interp));

    // Setting the result from its own text is safe.
    Zol_SetResult(interp, interp->result, ZOL_VOLATILE);
    // The source was the very block being replaced, so the text survives only if it is copied
    // before that block is released.
    EXPECT_EQ(longer, Zol_GetStringResult(interp));
}

TEST_F(ResultTest, StringAndObjectFormsConvert)
{
    Zol_SetResult(interp, const_cast<char *>("static text"), ZOL_STATIC);
    Zol_Obj *value = Zol_GetObjResult(interp);
    EXPECT_STREQ("static text", Zol_GetObjString(value));
    EXPECT_STREQ("", interp->result);  // moved, not copied

    Zol_Obj *other = Zol_NewObj();
    Zol_IncrRefCount(other);
    Zol_SetObjResult(interp, other);
    Zol_SetObjResult(interp, other);  // the same value again is safe
    EXPECT_EQ(other, Zol_GetObjResult(interp));
    // One reference is the test's and one the interpreter's. Setting the same value twice must not
    // leave a third.
    EXPECT_EQ(2, other->refCount);
    Zol_ResetResult(interp);
    // A shared object result is replaced, not emptied in place.
    EXPECT_NE(other, interp->objectResult);
    EXPECT_EQ(1, other->refCount);
    Zol_DecrRefCount(other);
}

TEST_F(ResultTest, AppendingExtendsEitherForm)
{
    Zol_Obj *value = Zol_GetObjResult(interp);
    // Six bytes hold five characters and the terminator, while `length` leaves the terminator out.
    value->bytes = static_cast<char *>(Zol_AllocMemory(6));
    std::memcpy(value->bytes, "value", 6);
    value->length = 5;
    Zol_AppendResult(interp, " and", " more", NULL);
    EXPECT_STREQ("value and more", Zol_GetStringResult(interp));

    Zol_SetResult(interp, const_cast<char *>("static"), ZOL_STATIC);
    Zol_AppendResult(interp, "!", NULL);
    EXPECT_STREQ("static!", interp->result);
    // Static text cannot be extended in place, so it is first copied into the append buffer.
    EXPECT_EQ(interp->result, interp->appendBuffer);

    // Many pieces and long texts grow the buffer by doubling.
    Zol_ResetResult(interp);
    // Each round adds 23 characters in 17 pieces, 920 in all, far beyond the 200 that fit inline.
    std::string expected;
    for (int i = 0; i < 40; i++) {
        Zol_AppendResult(interp, "a", "bc", "def", "ghij", "k", "l", "m", "n",
                         "o", "p", "q", "r", "s", "t", "u", "v", "w", NULL);
        expected += "abcdefghijklmnopqrstuvw";
    }
    EXPECT_EQ(expected, Zol_GetStringResult(interp));
}

TEST_F(ResultTest, AppendElementQuotesAndSeparates)
{
    Zol_AppendElement(interp, "a");
    Zol_AppendElement(interp, "b c");
    Zol_AppendElement(interp, "");
    Zol_AppendElement(interp, "{");
    // A space calls for braces and an empty element becomes {}. A lone brace would leave braces
    // unbalanced, so it gets a backslash.
    EXPECT_STREQ("a {b c} {} \\{", Zol_GetStringResult(interp));
}

TEST_F(ResultTest, SaveAndRestoreKeepTheAppendBuffer)
{
    Zol_AppendResult(interp, "saved ", "text", NULL);
    char *buffer = interp->appendBuffer;
    Zol_SavedResult saved;
    Zol_SaveResult(interp, &saved);
    EXPECT_STREQ("", Zol_GetStringResult(interp));
    Zol_AppendResult(interp, "meanwhile", NULL);
    Zol_RestoreResult(interp, &saved);
    // The same address shows that saving took the buffer out of the interpreter, and "meanwhile"
    // was built in another one.
    EXPECT_EQ(buffer, interp->appendBuffer);
    EXPECT_STREQ("saved text", Zol_GetStringResult(interp));

    // Inline text lives inside the interpreter, so saving has to copy it or "other" would
    // overwrite it.
    Zol_SetResult(interp, const_cast<char *>("inline"), ZOL_VOLATILE);
    Zol_SaveResult(interp, &saved);
    Zol_SetResult(interp, const_cast<char *>("other"), ZOL_VOLATILE);
    Zol_RestoreResult(interp, &saved);
    EXPECT_STREQ("inline", Zol_GetStringResult(interp));

    Zol_AppendResult(interp, "discarded", NULL);
    Zol_SaveResult(interp, &saved);
    Zol_DiscardResult(&saved);
    EXPECT_STREQ("", Zol_GetStringResult(interp));
}

TEST_F(ResultTest, DynamicStringsMoveInAndOut)
{
    Zol_DynString ds;
    Zol_DynStringInit(&ds);
    std::string big(300, 'x');
    Zol_DynStringAppend(&ds, big.data(), -1);
    char *block = ds.text;
    Zol_DynStringToResult(interp, &ds);
    EXPECT_EQ(block, interp->result);  // handed over, not copied
    EXPECT_EQ(ds.text, ds.inline_);
    EXPECT_EQ(0, ds.length);
    // The string is back on its own inline buffer, so this leaves the interpreter's block alone.
    Zol_DynStringFree(&ds);

    Zol_DynStringFromResult(interp, &ds);
    EXPECT_EQ(block, ds.text);  // taken back, not copied
    // 300 characters plus the terminator.
    EXPECT_EQ(301, ds.capacity);
    EXPECT_STREQ("", Zol_GetStringResult(interp));

    Zol_DynStringFree(&ds);
    Zol_DynStringAppend(&ds, "short", -1);
    Zol_DynStringToResult(interp, &ds);
    // Short text sits inside `ds` itself and cannot be handed over, so it is copied.
    EXPECT_EQ(interp->inlineResult, interp->result);
    Zol_SetResult(interp, const_cast<char *>("static"), ZOL_STATIC);
    Zol_DynStringFromResult(interp, &ds);
    EXPECT_EQ(ds.inline_, ds.text);
    EXPECT_STREQ("static", ds.text);
    Zol_DynStringFree(&ds);
}

TEST_F(ResultTest, ErrorFlagsFollowOneError)
{
    Zol_SetErrorCode(interp, "POSIX", "ENOENT", "no such file", NULL);
    EXPECT_TRUE(interp->flags & ZOL_ERROR_CODE_SET);
    Zol_AddErrorInfo(interp, "\n    while executing");
    EXPECT_TRUE(interp->flags & ZOL_ERR_IN_PROGRESS);
    Zol_ResetResult(interp);
    EXPECT_EQ(0, interp->flags & (ZOL_ERR_IN_PROGRESS | ZOL_ERROR_CODE_SET));
}

}  // namespace

namespace {

// Records what would be stored in the error variables.
std::string storedErrorInfo, storedErrorCode;

// A store without `append` clears the target first, so text from an earlier error does not leak
// in. Names other than errorInfo land in storedErrorCode.
void RecordErrorVar(Zol_Interp *, const char *name, Zol_Obj *value, int append)
{
    std::string &target =
        std::strcmp(name, "errorInfo") == 0 ? storedErrorInfo : storedErrorCode;
    if (!append) {
        target.clear();
    }
    target += Zol_GetObjString(value);
}

TEST_F(ResultTest, ErrorInfoSeedsFromTheMessageAndErrorCodeFromNone)
{
    // The hook is global and outlives the interpreter, hence the reset to NULL at the end.
    zolErrorVarProc = RecordErrorVar;
    Zol_SetResult(interp, const_cast<char *>("boom"), ZOL_STATIC);
    Zol_AddErrorInfo(interp, "\n    while executing");
    // The error is already in progress, so this appends without storing "boom" again.
    Zol_AddErrorInfo(interp, "\n\"x\"");
    EXPECT_EQ("boom\n    while executing\n\"x\"", storedErrorInfo);
    EXPECT_EQ("NONE", storedErrorCode);

    // A code set by the command itself survives the seeding.
    Zol_ResetResult(interp);
    Zol_SetErrorCode(interp, "POSIX", "ENOENT", "no such file or directory",
                     NULL);
    // Even empty text starts the seeding, which would store NONE if the code flag were not set.
    Zol_AddErrorInfo(interp, "");
    EXPECT_EQ("POSIX ENOENT {no such file or directory}", storedErrorCode);
    zolErrorVarProc = NULL;
}

}  // namespace
