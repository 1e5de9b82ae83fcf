#include "tests/app/support/ScratchHome.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The model's chains resume on the main thread's event loop, and its settings and folders must
// never be the user's: the application object is made once the user folders have moved, which
// happens inside runTestsInScratchHome, before the environments are set up. The system's MIME
// database stays visible, as music is also taken by its content type.
class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { app_ = std::make_unique<QCoreApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[16] = "test_app_model";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
};

}  // namespace

int main(int argc, char** argv) {
    using namespace corvinelle::testsupport;
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);
    return runTestsInScratchHome(argc, argv, CORVINELLE_TEST_TMP, "model-home", UserFolders::AllButTypes);
}
