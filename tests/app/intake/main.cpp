#include "tests/app/support/ScratchHome.h"

// The normalised-audio cache writes under $XDG_CACHE_HOME, which must never be the user's own.
// Only that variable moves, so the other intake tests run as under the default main.
int main(int argc, char** argv) {
    using namespace corvinelle::testsupport;
    return runTestsInScratchHome(argc, argv, CORVINELLE_TEST_TMP, "intake-cache", UserFolders::CacheOnly);
}
