#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

#include "tests/app/support/ScratchHome.h"

namespace {

// The mail hand-off runs an event loop: an application object exists while the tests run, made
// only after the user's folders have moved aside.
class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { app_ = std::make_unique<QCoreApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[24] = "test_platform_desktop";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
};

}  // namespace

// Settings and standard folders follow $HOME and the XDG variables, and QSettings fixes its
// file's place once per process: the whole user area moves into a fresh folder of the suite's own.
int main(int argc, char** argv) {
    using namespace corvinelle::testsupport;
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);
    return runTestsInScratchHome(argc, argv, CORVINELLE_TEST_TMP, "desktop-home", UserFolders::All);
}
