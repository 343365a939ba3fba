/*
 * Checks that the build defines non-empty product and minimum database version strings.
 */
#include <gtest/gtest.h>

#include "build_info.h"

TEST(BuildInfo, VersionDataIsFixedAtBuildTime) {
    EXPECT_STRNE(VIVI_PRODUCT_VERSION, "");
    EXPECT_STRNE(VIVI_DB_VERSION_MIN, "");
}
