#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/shell/CrashBreadcrumbs.h"
#include "tests/app/shell/BreadcrumbChild.h"
#include "tests/app/support/ScratchHome.h"

namespace {

// The About panel is a widget: a QApplication exists while the tests run, made only after the
// user's folders have moved aside.
class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[16] = "test_app_shell";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

}  // namespace

// The breadcrumb log lives in the support folder under $XDG_DATA_HOME: the whole user area moves
// into a fresh folder of the suite's own. A child started by the tests inherits that folder.
int main(int argc, char** argv) {
    using namespace corvinelle;
    if (const char* lines = std::getenv(testsupport::kBreadcrumbChildEnv)) {
        const int count = std::atoi(lines);
        for (int i = 0; i < count; ++i) shell::CrashBreadcrumbs::log(QString::number(i), QStringLiteral("child"));
        shell::CrashBreadcrumbs::flush();
        std::_Exit(0);  // no static destructors: only flush() stands between the queue and the file
    }
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);
    return testsupport::runTestsInScratchHome(argc, argv, CORVINELLE_TEST_TMP, "shell-home", testsupport::UserFolders::All);
}
