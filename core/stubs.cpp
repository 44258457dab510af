/*
 * stubs.cpp --
 *
 *	The public function tables for extensions, the check that an
 *	interpreter carries one, and the set-up that finds the tables through
 *	the package "Zol".
 */

#include "core/stubsint.h"

#include <cstddef>
#include <iterator>

/* Row initialisers: a slot points at its function (through a cast to the
 * slot's own type where the function is declared internally); empty and
 * unbuilt slots hold NULL. */
#define ZOL_STUB_INIT(number, function, member) &function,
#define ZOL_STUB_TYPED_INIT(number, function, member, type) \
    static_cast<type>(&function),
#define ZOL_STUB_EMPTY_INIT(number) nullptr,
#define ZOL_STUB_UNBUILT_INIT(number, member) nullptr,

#define ZOL_STUB_ROWS_INIT(LIST)                                          \
    LIST(ZOL_STUB_INIT, ZOL_STUB_TYPED_INIT, ZOL_STUB_EMPTY_INIT,         \
         ZOL_STUB_UNBUILT_INIT)

extern "C" const ZolPlatStubs zolPlatStubs = {ZOL_STUB_MAGIC, nullptr};

extern "C" const ZolIntStubs zolIntStubs = {
    ZOL_STUB_MAGIC, nullptr, ZOL_STUB_ROWS_INIT(ZOL_INT_STUB_SLOTS)};

extern "C" const ZolIntPlatStubs zolIntPlatStubs = {
    ZOL_STUB_MAGIC, nullptr, ZOL_STUB_ROWS_INIT(ZOL_INT_PLAT_STUB_SLOTS)};

static const ZolStubHooks zolStubHooks = {&zolPlatStubs, &zolIntStubs,
                                          &zolIntPlatStubs};

extern "C" const ZolStubs zolStubs = {
    ZOL_STUB_MAGIC, &zolStubHooks, ZOL_STUB_ROWS_INIT(ZOL_STUB_SLOTS)};

/*
 * Compile-time checks of the layouts: every row sits at the offset its
 * number gives, each table has its count of slots, and the empty slots are
 * the ones extensions expect to find empty.
 */

namespace {

/* The rows of one list in order: the slot number and whether it is
 * empty. */
struct SlotRow {
    int number;
    bool empty;
};

#define ZOL_STUB_ROW(number, function, member) {number, false},
#define ZOL_STUB_TYPED_ROW(number, function, member, type) {number, false},
#define ZOL_STUB_EMPTY_ROW(number) {number, true},
#define ZOL_STUB_UNBUILT_ROW(number, member) {number, false},
#define ZOL_STUB_ROWS(LIST)                                               \
    LIST(ZOL_STUB_ROW, ZOL_STUB_TYPED_ROW, ZOL_STUB_EMPTY_ROW,            \
         ZOL_STUB_UNBUILT_ROW)

constexpr SlotRow mainRows[] = {ZOL_STUB_ROWS(ZOL_STUB_SLOTS)};
constexpr SlotRow intRows[] = {ZOL_STUB_ROWS(ZOL_INT_STUB_SLOTS)};
constexpr SlotRow intPlatRows[] = {ZOL_STUB_ROWS(ZOL_INT_PLAT_STUB_SLOTS)};

/* Numbers run 0, 1, 2 ... and the empty rows are exactly `empties`. */
template <size_t N, size_t E>
constexpr bool RowsAre(const SlotRow (&rows)[N], const int (&empties)[E])
{
    size_t nextEmpty = 0;
    for (size_t i = 0; i < N; i++) {
        if (rows[i].number != static_cast<int>(i)) {
            return false;
        }
        bool expected = nextEmpty < E && empties[nextEmpty] == rows[i].number;
        if (rows[i].empty != expected) {
            return false;
        }
        if (expected) {
            nextEmpty++;
        }
    }
    return nextEmpty == E;
}

constexpr int mainEmpty[] = {188, 285};
constexpr int intEmpty[] = {0,   4,   15,  17,  18,  19,  20,  21,  26,
                            30,  56,  57,  59,  68,  70,  71,  72,  73,
                            79,  80,  82,  83,  84,  85,  86,  87,  90,
                            95,  105, 110, 136, 137, 139, 154, 155, 160};
constexpr int intPlatEmpty[] = {5};

static_assert(std::size(mainRows) == 493, "main table has 493 slots");
static_assert(std::size(intRows) == 169, "internal table has 169 slots");
static_assert(std::size(intPlatRows) == 10,
              "internal platform table has 10 slots");
static_assert(RowsAre(mainRows, mainEmpty), "main table slot order");
static_assert(RowsAre(intRows, intEmpty), "internal table slot order");
static_assert(RowsAre(intPlatRows, intPlatEmpty),
              "internal platform table slot order");

/* Every slot is one pointer wide, so the numbers are the offsets. */
constexpr size_t slotBase = offsetof(ZolStubs, zol_ProvidePackageData);
static_assert(sizeof(ZolStubs) == slotBase + 493 * sizeof(void *));
static_assert(sizeof(ZolIntStubs) == slotBase + 169 * sizeof(void *));
static_assert(sizeof(ZolIntPlatStubs) == slotBase + 10 * sizeof(void *));
static_assert(sizeof(ZolPlatStubs) == slotBase);
static_assert(offsetof(ZolStubs, zol_RequirePackageData) ==
              slotBase + sizeof(void *));

/* The interpreter record starts with the fields an extension reads. */
static_assert(offsetof(Zol_Interp, result) ==
              offsetof(ZolPublicInterp, result));
static_assert(offsetof(Zol_Interp, freeProc) ==
              offsetof(ZolPublicInterp, freeProc));
static_assert(offsetof(Zol_Interp, errorLine) ==
              offsetof(ZolPublicInterp, errorLine));
static_assert(offsetof(Zol_Interp, stubTable) ==
              offsetof(ZolPublicInterp, stubTable));

} // namespace

/*
 * The tables found by Zol_SetUpStubTables.
 */

extern "C" {
const ZolStubs *zolStubsPtr = nullptr;
const ZolPlatStubs *zolPlatStubsPtr = nullptr;
const ZolIntStubs *zolIntStubsPtr = nullptr;
const ZolIntPlatStubs *zolIntPlatStubsPtr = nullptr;
}

/* The only test of the magic word. */
const ZolStubs *CheckStubSupport(Zol_Interp *interp)
{
    const ZolStubs *table = interp->stubTable;
    if (table != nullptr && table->magic == ZOL_STUB_MAGIC) {
        return table;
    }
    Zol_SetResult(interp,
                  const_cast<char *>("This interpreter does not support "
                                     "stubs-enabled extensions."),
                  ZOL_STATIC);
    return nullptr;
}

const char *Zol_SetUpStubTables(Zol_Interp *interp, const char *version,
                                int exact)
{
    if (zolStubsPtr == nullptr) {
        zolStubsPtr = CheckStubSupport(interp);
        if (zolStubsPtr == nullptr) {
            return nullptr;
        }
    }

    /* The requirement goes through the table itself, as an extension's
     * would. */
    Zol_ClientData clientData = nullptr;
    const char *actual = zolStubsPtr->zol_RequirePackageData(
        interp, "Zol", version, exact, &clientData);
    if (actual == nullptr) {
        zolStubsPtr = nullptr;
        return nullptr;
    }

    const ZolStubHooks *hooks = zolStubsPtr->hooks;
    if (hooks != nullptr) {
        zolPlatStubsPtr = hooks->zolPlatStubs;
        zolIntStubsPtr = hooks->zolIntStubs;
        zolIntPlatStubsPtr = hooks->zolIntPlatStubs;
    } else {
        zolPlatStubsPtr = nullptr;
        zolIntStubsPtr = nullptr;
        zolIntPlatStubsPtr = nullptr;
    }
    return actual;
}
