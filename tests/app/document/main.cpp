#include "tests/app/support/ScratchHome.h"

// The project store keeps its folders under $XDG_DATA_HOME and its keys in the settings file
// under $XDG_CONFIG_HOME, whose place QSettings fixes once per process: the whole user area
// moves into a fresh folder of the suite's own.
int main(int argc, char** argv) {
    using namespace corvinelle::testsupport;
    return runTestsInScratchHome(argc, argv, CORVINELLE_TEST_TMP, "document-home", UserFolders::All);
}
