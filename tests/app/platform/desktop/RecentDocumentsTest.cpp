/*
 * Checks the order, the uniqueness and the size limit of the recent documents list. The list is
 * reached through static calls and outlives a single test, so the fixture clears it before and
 * after each one.
 */
#include "app/platform/desktop/RecentDocuments.h"

#include <gtest/gtest.h>

#include <string>

namespace corvinelle::platform::desktop {
namespace {

using Paths = std::vector<std::filesystem::path>;

class RecentDocumentsTest : public ::testing::Test {
protected:
    void SetUp() override { RecentDocuments::clear(); }
    void TearDown() override { RecentDocuments::clear(); }
};

TEST_F(RecentDocumentsTest, MostRecentFirstWithoutDuplicates) {
    EXPECT_TRUE(RecentDocuments::list().empty());
    RecentDocuments::note("/p/A.corvinelle");
    EXPECT_EQ(RecentDocuments::list(), Paths({"/p/A.corvinelle"}));
    RecentDocuments::note("/p/B.corvinelle");
    RecentDocuments::note("/p/A.corvinelle");
    EXPECT_EQ(RecentDocuments::list(), Paths({"/p/A.corvinelle", "/p/B.corvinelle"}));
    RecentDocuments::clear();
    EXPECT_TRUE(RecentDocuments::list().empty());
}

TEST_F(RecentDocumentsTest, KeepsTheTwentyNewest) {
    for (int i = 0; i < 25; ++i) RecentDocuments::note("/p/" + std::to_string(i) + ".corvinelle");
    const auto paths = RecentDocuments::list();
    ASSERT_EQ(paths.size(), RecentDocuments::maxCount);
    // Of the 25 paths numbered 0 to 24, the first five noted, 0 to 4, have dropped out, which
    // leaves 24 down to 5.
    EXPECT_EQ(paths.front(), "/p/24.corvinelle");
    EXPECT_EQ(paths.back(), "/p/5.corvinelle");
    // Noting one already listed moves it up without losing another.
    RecentDocuments::note("/p/5.corvinelle");
    const auto moved = RecentDocuments::list();
    ASSERT_EQ(moved.size(), RecentDocuments::maxCount);
    EXPECT_EQ(moved.front(), "/p/5.corvinelle");
    // Path 5 went from last to first, so 6 is now the oldest and the count is unchanged.
    EXPECT_EQ(moved.back(), "/p/6.corvinelle");
}

}  // namespace
}  // namespace corvinelle::platform::desktop
