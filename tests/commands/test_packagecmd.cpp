// The package operations for extensions: client data handed over with the
// provided version, and the results of require and present from C.

#include <gtest/gtest.h>

#include <string>

#include "core/interp.h"
#include "core/zol.h"

namespace {

class PackageApiTest : public ::testing::Test {
protected:
    void SetUp() override { interp = Zol_CreateInterp(); }
    void TearDown() override { Zol_DeleteInterp(interp); }

    std::string Result() { return Zol_GetStringResult(interp); }

    Zol_Interp *interp = nullptr;
};

TEST_F(PackageApiTest, ClientDataFollowsTheProvidedVersion)
{
    int first = 0;
    int second = 0;
    ASSERT_EQ(ZOL_OK, Zol_ProvidePackageData(interp, "Data", "1.2", &first));
    Zol_ClientData data = NULL;
    EXPECT_STREQ("1.2",
                 Zol_RequirePackageData(interp, "Data", "1", 0, &data));
    EXPECT_EQ(&first, data);

    // The same version again with no data keeps the data; with data it
    // replaces it.
    ASSERT_EQ(ZOL_OK, Zol_ProvidePackageData(interp, "Data", "1.2.0", NULL));
    data = NULL;
    EXPECT_STREQ("1.2", Zol_CheckPackagePresentData(interp, "Data", NULL, 0,
                                                    &data));
    EXPECT_EQ(&first, data);
    ASSERT_EQ(ZOL_OK, Zol_ProvidePackageData(interp, "Data", "1.2", &second));
    EXPECT_STREQ("1.2", Zol_CheckPackagePresentData(interp, "Data", "1.2", 1,
                                                    &data));
    EXPECT_EQ(&second, data);
}

TEST_F(PackageApiTest, FailuresLeaveTheDataPointerAlone)
{
    int marker = 0;
    Zol_ClientData data = &marker;
    EXPECT_EQ(nullptr,
              Zol_RequirePackageData(interp, "Absent", NULL, 0, &data));
    EXPECT_EQ("can't find package Absent", Result());
    EXPECT_EQ(&marker, data);

    Zol_ResetResult(interp);
    EXPECT_EQ(nullptr, Zol_CheckPackagePresent(interp, "Absent", "2", 1));
    EXPECT_EQ("package Absent 2 is not present", Result());

    // Looking for a package that is not present creates no record.
    Zol_ResetResult(interp);
    ASSERT_EQ(ZOL_OK, Zol_Eval(interp, "package names"));
    EXPECT_EQ("Zol", Result());
}

TEST_F(PackageApiTest, EveryInterpreterProvidesZol)
{
    EXPECT_STREQ("8.4", Zol_CheckPackagePresent(interp, "Zol", "8.4", 1));
    EXPECT_EQ(nullptr, Zol_RequirePackage(interp, "Zol", "9", 0));
    EXPECT_EQ("version conflict for package \"Zol\": have 8.4, need 9",
              Result());
}

TEST_F(PackageApiTest, DeletionFreesScriptsAndTheUnknownScript)
{
    // The sanitizing build's leak check catches anything left behind.
    ASSERT_EQ(ZOL_OK, Zol_Eval(interp, "package ifneeded A 1.0 {set x 1}; "
                                       "package ifneeded A 2.0 {set x 2}; "
                                       "package provide B 1; "
                                       "package unknown {set y}"));
}

} // namespace
