#include "tests/app/support/ScratchHome.h"

// The normalised-audio cache writes under $XDG_CACHE_HOME and the import copies under
// $XDG_DATA_HOME; neither may be the user's own. XDG_DATA_DIRS stays, so the MIME database is
// found as under the default main.
int main(int argc, char** argv) {
    using namespace corvinelle::testsupport;
    return runTestsInScratchHome(argc, argv, CORVINELLE_TEST_TMP, "intake-home", UserFolders::CacheAndData);
}
