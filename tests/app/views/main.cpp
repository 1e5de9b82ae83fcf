#include <gtest/gtest.h>

#include "tests/app/support/ScratchHome.h"
#include "tests/app/support/ViewTesting.h"

// The widget tests need one QApplication that draws alike on every machine, made once the user's
// folders have moved aside (the model's settings and caches must never be the user's); the pure
// geometry tests do not mind it.
int main(int argc, char** argv) {
    using namespace corvinelle::testsupport;
    ::testing::AddGlobalTestEnvironment(new ViewApplicationEnvironment);
    return runTestsInScratchHome(argc, argv, CORVINELLE_TEST_TMP, "views-home", UserFolders::All);
}
