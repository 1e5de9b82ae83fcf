#include <QCoreApplication>

#include "tests/app/support/ApplicationEnvironment.h"
#include "tests/app/support/ScratchHome.h"

// Settings and standard folders follow $HOME and the XDG variables, and QSettings fixes its
// file's place once per process: the whole user area moves into a fresh folder of the suite's own.
// The mail hand-off runs an event loop, so an application object exists while the tests run.
int main(int argc, char** argv) {
    using namespace corvinelle::testsupport;
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment<QCoreApplication>);
    return runTestsInScratchHome(argc, argv, CORVINELLE_TEST_TMP, "desktop-home", UserFolders::All);
}
