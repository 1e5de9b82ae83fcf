#include <gtest/gtest.h>

#include "tests/app/support/ScratchHome.h"
#include "tests/app/support/ViewTesting.h"

// The key, menu, focus and display-link tests need a QApplication (offscreen); the clock tests
// do not mind it.
int main(int argc, char** argv) {
    using namespace corvinelle::testsupport;
    ::testing::AddGlobalTestEnvironment(new ViewApplicationEnvironment);
    return runTestsInScratchHome(argc, argv, CORVINELLE_TEST_TMP, "playback-home", UserFolders::All);
}
