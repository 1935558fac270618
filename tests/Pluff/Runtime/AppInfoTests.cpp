/*
 * Checks that the app's version and build both have text.
 */
#include "Pluff/Runtime/AppInfo.h"

#include <gtest/gtest.h>

TEST(AppInfo, VersionAndBuildAreNeverEmpty) {
    EXPECT_FALSE(pluff::appVersion().isEmpty());
    EXPECT_FALSE(pluff::appBuild().isEmpty());
}
