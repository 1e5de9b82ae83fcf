#pragma once

#include <gtest/gtest.h>

#include <memory>

namespace corvinelle::testsupport {

// Makes the suite's Qt application object (QCoreApplication, QApplication, ...) for the length
// of the run. Registered in main before runTestsInScratchHome, it is made only after the user's
// folders have moved aside.
template <typename Application>
class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { app_ = std::make_unique<Application>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[16] = "corvinelle-test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<Application> app_;
};

}  // namespace corvinelle::testsupport
