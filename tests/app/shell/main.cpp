#include <QApplication>

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/shell/CrashBreadcrumbs.h"
#include "app/shell/CrashReportService.h"
#include "tests/app/shell/BreadcrumbChild.h"
#include "tests/app/support/ScratchHome.h"
#include "tests/app/support/ViewTesting.h"

// The breadcrumb log lives in the support folder under $XDG_DATA_HOME: the whole user area moves
// into a fresh folder of the suite's own. A child started by the tests inherits that folder.
// Problem-report packages go to the temporary folder: the suite gets one of its own too. The
// About panel and the alerts are widgets: a QApplication exists while the tests run.
int main(int argc, char** argv) {
    using namespace corvinelle;
    if (const char* lines = std::getenv(testsupport::kBreadcrumbChildEnv)) {
        const int count = std::atoi(lines);
        for (int i = 0; i < count; ++i) shell::CrashBreadcrumbs::log(QString::number(i), QStringLiteral("child"));
        shell::CrashBreadcrumbs::flush();
        std::_Exit(0);  // no static destructors: only flush() stands between the queue and the file
    }
    if (std::getenv(testsupport::kCrashChildEnv)) {
        shell::CrashReportService service{shell::ProblemReportUi{}};
        service.markSessionStarted();
        shell::CrashBreadcrumbs::flush();
        ::raise(SIGKILL);  // a run that never quits
    }

    namespace fs = std::filesystem;
    const fs::path temp = fs::path(CORVINELLE_TEST_TMP) / ("shell-tmp-" + std::to_string(getpid()));
    std::error_code ec;
    fs::create_directories(temp, ec);
    setenv("TMPDIR", temp.c_str(), 1);

    ::testing::AddGlobalTestEnvironment(new testsupport::ViewApplicationEnvironment);
    const int result =
        testsupport::runTestsInScratchHome(argc, argv, CORVINELLE_TEST_TMP, "shell-home", testsupport::UserFolders::All);
    fs::remove_all(temp, ec);
    return result;
}
