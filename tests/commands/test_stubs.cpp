// The public function tables as an extension sees them: their heads, the
// hooks record, the slots read as raw words, the package "Zol" that hands
// out the main table, the stub check and its set-up, and a module built
// for the test that reaches the interpreter only through the table.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/interp.h"
#include "core/stubsint.h"
#include "core/zol.h"

namespace {

// A table as a row of pointer-sized words: the magic word, the hooks word,
// then the slots.
struct RawTable {
    const void *table;
    size_t slots;

    unsigned int Magic() const
    {
        return *static_cast<const unsigned int *>(table);
    }
    const void *Hooks() const
    {
        return *reinterpret_cast<const void *const *>(
            static_cast<const char *>(table) + sizeof(void *));
    }
    const void *Slot(size_t i) const
    {
        return *reinterpret_cast<const void *const *>(
            static_cast<const char *>(table) + (2 + i) * sizeof(void *));
    }
};

struct TableCase {
    const char *name;
    RawTable raw;
    size_t size;
    std::vector<size_t> empty;
    // Slots whose function is not in this program: NULL, but not empty.
    std::vector<size_t> absent;
};

std::vector<TableCase> Tables()
{
    // Absent here: the shell's procedures, which are in the shell program
    // only (main 284, internal 158, 159, 167, 168).
    return {
        {"main",
         {&zolStubs, 493},
         sizeof(ZolStubs),
         {188, 285},
         {284}},
        {"internal",
         {&zolIntStubs, 169},
         sizeof(ZolIntStubs),
         {0,  4,  15, 17, 18, 19, 20,  21,  26,  30,  56,  57,
          59, 68, 70, 71, 72, 73, 79,  80,  82,  83,  84,  85,
          86, 87, 90, 95, 105, 110, 136, 137, 139, 154, 155, 160},
         {158, 159, 167, 168}},
        {"internal platform",
         {&zolIntPlatStubs, 10},
         sizeof(ZolIntPlatStubs),
         {5},
         {}},
        {"platform", {&zolPlatStubs, 0}, sizeof(ZolPlatStubs), {}, {}},
    };
}

bool Contains(const std::vector<size_t> &list, size_t value)
{
    for (size_t item : list) {
        if (item == value) {
            return true;
        }
    }
    return false;
}

TEST(StubTables, HeadsHooksAndSlots)
{
    for (const TableCase &c : Tables()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(0xFCA3BACFu, c.raw.Magic());
        EXPECT_EQ((2 + c.raw.slots) * sizeof(void *), c.size);
        if (c.raw.table != &zolStubs) {
            EXPECT_EQ(nullptr, c.raw.Hooks());
        }
        for (size_t i = 0; i < c.raw.slots; i++) {
            if (Contains(c.empty, i)) {
                EXPECT_EQ(nullptr, c.raw.Slot(i)) << "empty slot " << i;
            } else if (!Contains(c.absent, i)) {
                EXPECT_NE(nullptr, c.raw.Slot(i)) << "slot " << i;
            }
        }
    }

    // The main table's hooks word leads to the three companions.
    const ZolStubHooks *hooks =
        static_cast<const ZolStubHooks *>(RawTable{&zolStubs, 493}.Hooks());
    ASSERT_EQ(zolStubs.hooks, hooks);
    EXPECT_EQ(&zolPlatStubs, hooks->zolPlatStubs);
    EXPECT_EQ(&zolIntStubs, hooks->zolIntStubs);
    EXPECT_EQ(&zolIntPlatStubs, hooks->zolIntPlatStubs);
}

// A few slots read as raw words, against the functions they must hold:
// the ends of each table and a slot after each empty run.
TEST(StubTables, SlotsHoldTheirFunctions)
{
    struct Case {
        RawTable raw;
        size_t slot;
        const void *function;
    };
    const Case cases[] = {
        {{&zolStubs, 493}, 0, reinterpret_cast<const void *>(
                                  &Zol_ProvidePackageData)},
        {{&zolStubs, 493}, 1, reinterpret_cast<const void *>(
                                  &Zol_RequirePackageData)},
        {{&zolStubs, 493}, 56,
         reinterpret_cast<const void *>(&Zol_NewStringObj)},
        {{&zolStubs, 493}, 187,
         reinterpret_cast<const void *>(&Zol_CreateLinkedVar)},
        {{&zolStubs, 493}, 189,
         reinterpret_cast<const void *>(&ZolpMakeFileChannel)},
        {{&zolStubs, 493}, 286,
         reinterpret_cast<const void *>(&Zol_AppendObjToObj)},
        {{&zolStubs, 493}, 390,
         reinterpret_cast<const void *>(&Zol_ProcObjCmd)},
        {{&zolStubs, 493}, 484,
         reinterpret_cast<const void *>(&Zol_GetCommandInfoFromToken)},
        {{&zolStubs, 493}, 485,
         reinterpret_cast<const void *>(&Zol_SetCommandInfoFromToken)},
        {{&zolStubs, 493}, 492,
         reinterpret_cast<const void *>(&Zol_TellChannel)},
        {{&zolIntStubs, 169}, 1,
         reinterpret_cast<const void *>(&ZolRemoveAccessHook)},
        {{&zolIntStubs, 169}, 22,
         reinterpret_cast<const void *>(&ZolNextListElement)},
        {{&zolIntStubs, 169}, 161,
         reinterpret_cast<const void *>(&ZolStackTransform)},
        {{&zolIntStubs, 169}, 162,
         reinterpret_cast<const void *>(&RunEventScript)},
        {{&zolIntStubs, 169}, 166,
         reinterpret_cast<const void *>(&Zol_ListObjSetElement)},
        {{&zolIntPlatStubs, 10}, 0,
         reinterpret_cast<const void *>(&ZolDetachCommandPids)},
        {{&zolIntPlatStubs, 10}, 6,
         reinterpret_cast<const void *>(&ZolpGetChannelFile)},
        {{&zolIntPlatStubs, 10}, 9,
         reinterpret_cast<const void *>(&ZolpCreateTempFile)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.function, c.raw.Slot(c.slot)) << "slot " << c.slot;
    }
}

class StubTest : public ::testing::Test {
protected:
    void SetUp() override { interp = Zol_CreateInterp(); }
    void TearDown() override
    {
        interp->stubTable = &zolStubs;
        Zol_DeleteInterp(interp);
    }

    std::string Result() { return Zol_GetStringResult(interp); }

    Zol_Interp *interp = nullptr;
};

// The token forms of the command information calls agree with the name
// forms, and a NULL token is refused.
TEST_F(StubTest, CommandInfoThroughATokenAgreesWithTheName)
{
    Zol_Obj *name = Zol_NewStringObj("set", -1);
    Zol_IncrRefCount(name);
    Zol_Command token = ZolGetCommandFromObj(interp, name);
    Zol_DecrRefCount(name);
    ASSERT_NE(nullptr, token);
    Zol_CmdInfo byName, byToken;
    ASSERT_EQ(1, Zol_GetCommandInfo(interp, "set", &byName));
    ASSERT_EQ(1, zolStubs.zol_GetCommandInfoFromToken(token, &byToken));
    EXPECT_EQ(byName.objectProc, byToken.objectProc);
    EXPECT_EQ(byName.ns, byToken.ns);
    EXPECT_EQ(0, Zol_GetCommandInfoFromToken(nullptr, &byToken));

    Zol_CmdInfo changed = byToken;
    changed.objectData = &changed;
    ASSERT_EQ(1, zolStubs.zol_SetCommandInfoFromToken(token, &changed));
    ASSERT_EQ(1, Zol_GetCommandInfo(interp, "set", &byName));
    EXPECT_EQ(static_cast<Zol_ClientData>(&changed), byName.objectData);
    ASSERT_EQ(1, Zol_SetCommandInfoFromToken(token, &byToken));
    EXPECT_EQ(0, Zol_SetCommandInfoFromToken(nullptr, &byToken));
}

TEST_F(StubTest, EveryInterpreterCarriesTheMainTable)
{
    EXPECT_EQ(&zolStubs, interp->stubTable);
    EXPECT_EQ(&zolStubs,
              reinterpret_cast<ZolPublicInterp *>(interp)->stubTable);

    // Creating the interpreter set the tables up.
    EXPECT_EQ(&zolStubs, zolStubsPtr);
    EXPECT_EQ(&zolPlatStubs, zolPlatStubsPtr);
    EXPECT_EQ(&zolIntStubs, zolIntStubsPtr);
    EXPECT_EQ(&zolIntPlatStubs, zolIntPlatStubsPtr);

    // So does a slave's (a safe one, which needs no script library).
    Zol_Interp *child = Zol_CreateSlave(interp, "child", 1);
    ASSERT_NE(nullptr, child) << Result();
    EXPECT_EQ(&zolStubs, child->stubTable);
}

TEST_F(StubTest, RequiringZolThroughSlotOneGivesTheTable)
{
    struct Case {
        const char *version;
        int exact;
    };
    for (Case c : {Case{"8.4", 1}, Case{"8.4", 0}, Case{"8", 0},
                   Case{nullptr, 0}}) {
        SCOPED_TRACE(c.version == nullptr ? "any" : c.version);
        Zol_ClientData data = nullptr;
        const char *version = interp->stubTable->zol_RequirePackageData(
            interp, "Zol", c.version, c.exact, &data);
        ASSERT_NE(nullptr, version);
        EXPECT_STREQ("8.4", version);
        EXPECT_EQ(&zolStubs, data);
    }

    // The package is also there for scripts.
    ASSERT_EQ(ZOL_OK, Zol_Eval(interp, "package present -exact Zol 8.4"));
    EXPECT_EQ("8.4", Result());
}

TEST_F(StubTest, CheckRefusesMissingAndForeignTables)
{
    EXPECT_EQ(&zolStubs, CheckStubSupport(interp));

    // A table of the wrong kind: its first word is not the magic word.
    static const ZolPlatStubs foreign = {0x12345678u, nullptr};
    const ZolStubs *tables[] = {
        nullptr, reinterpret_cast<const ZolStubs *>(&foreign)};
    for (const ZolStubs *table : tables) {
        Zol_SetObjResult(interp, Zol_NewStringObj("earlier text", -1));
        interp->stubTable = table;
        EXPECT_EQ(nullptr, CheckStubSupport(interp));
        EXPECT_EQ("This interpreter does not support stubs-enabled "
                  "extensions.",
                  Result());
    }
}

TEST_F(StubTest, SetUpFailsWithoutASatisfyingZol)
{
    // A version this interpreter does not have: the table is forgotten
    // and the reason is left in the result.
    struct Case {
        const char *version;
        int exact;
    };
    for (Case c : {Case{"9.0", 0}, Case{"8.3", 1}}) {
        SCOPED_TRACE(c.version);
        Zol_ResetResult(interp);
        EXPECT_EQ(nullptr, Zol_SetUpStubTables(interp, c.version, c.exact));
        EXPECT_EQ(nullptr, zolStubsPtr);
        EXPECT_EQ(std::string("version conflict for package \"Zol\": have "
                              "8.4, need ") +
                      c.version,
                  Result());
    }

    // With no table found yet, an interpreter without one is refused.
    interp->stubTable = nullptr;
    EXPECT_EQ(nullptr, Zol_SetUpStubTables(interp, "8.4", 1));
    EXPECT_EQ(nullptr, zolStubsPtr);
    EXPECT_EQ("This interpreter does not support stubs-enabled extensions.",
              Result());

    // A good request finds everything again.
    interp->stubTable = &zolStubs;
    const char *version = Zol_SetUpStubTables(interp, "8.4", 1);
    ASSERT_NE(nullptr, version);
    EXPECT_STREQ("8.4", version);
    EXPECT_EQ(&zolStubs, zolStubsPtr);
    EXPECT_EQ(&zolIntStubs, zolIntStubsPtr);
}

// A module built for the test with the system's C compiler from C source
// that includes the public table header: it finds the table through the
// interpreter it is handed, checks the package "Zol" through slot 1 and
// makes a command, all through the table.  Skipped without a compiler.
class StubModuleTest : public StubTest {
protected:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/zol-stubs-XXXXXX";
        if (mkdtemp(pattern) == NULL) {
            return;
        }
        dir = pattern;
        std::string source = dir + "/stubby.c";
        std::ofstream(source) << moduleSource;
        std::string top = std::string(ZOL_LIBRARY_DIR) + "/..";
        std::string command = "cc -std=gnu11 -Wall -Werror -shared -fPIC -I" +
                              top + " -o " + dir + "/libstubby.so " + source +
                              " >" + dir + "/cc.log 2>&1";
        built = std::system(command.c_str()) == 0;
    }

    static void TearDownTestSuite()
    {
        if (!dir.empty()) {
            std::system(("rm -rf " + dir).c_str());
        }
    }

    void SetUp() override
    {
        StubTest::SetUp();
        if (!built) {
            GTEST_SKIP() << "no C compiler to build the test module";
        }
    }

    static const char *moduleSource;
    static std::string dir;
    static bool built;
};

const char *StubModuleTest::moduleSource = R"(
#include "core/stubs.h"

static const ZolStubs *stubs;

/* stubby word...: its name and the words, joined by "+". */
static int StubbyCmd(Zol_ClientData data, Zol_Interp *interp, int objc,
                     Zol_Obj *const objv[])
{
    Zol_Obj *result = stubs->zol_NewStringObj((const char *)data, -1);
    for (int i = 1; i < objc; i++) {
        stubs->zol_AppendToObj(result, "+", 1);
        stubs->zol_AppendObjToObj(result, objv[i]);
    }
    stubs->zol_SetObjResult(interp, result);
    return ZOL_OK;
}

int Stubby_Init(Zol_Interp *interp)
{
    const ZolStubs *table = ((ZolPublicInterp *)interp)->stubTable;
    Zol_ClientData data = NULL;
    if (table == NULL || table->magic != ZOL_STUB_MAGIC) {
        return ZOL_ERROR;
    }
    if (table->zol_RequirePackageData(interp, "Zol", "8.4", 0, &data) ==
            NULL || data != (Zol_ClientData)table) {
        return ZOL_ERROR;
    }
    if (table->hooks == NULL || table->hooks->zolIntStubs == NULL) {
        return ZOL_ERROR;
    }
    stubs = table;
    stubs->zol_CreateObjCommand(interp, "stubby", StubbyCmd,
                                (Zol_ClientData) "stubby", NULL);
    return stubs->zol_ProvidePackage(interp, "Stubby", "1.0");
}
)";
std::string StubModuleTest::dir;
bool StubModuleTest::built = false;

TEST_F(StubModuleTest, ModuleWorksThroughTheTable)
{
    std::string load = "load " + dir + "/libstubby.so";
    ASSERT_EQ(ZOL_OK, Zol_Eval(interp, load.c_str())) << Result();
    ASSERT_EQ(ZOL_OK, Zol_Eval(interp, "stubby a {b c}")) << Result();
    EXPECT_EQ("stubby+a+b c", Result());
    ASSERT_EQ(ZOL_OK, Zol_Eval(interp, "package present Stubby"));
    EXPECT_EQ("1.0", Result());
}

} // namespace
