/*
 * Checks that the data and cache folders follow their XDG variables and fall back to places under
 * the home folder when these are unset.
 */
#include "app/platform/desktop/StandardFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace corvinelle::platform::desktop {
namespace {

// Unsets an environment variable for one scope.
class UnsetEnv {
public:
    // Keeps a copy of the value, as the pointer from getenv may not survive the unsetting. The
    // name is kept only as a pointer and must outlive the object, as a literal does.
    explicit UnsetEnv(const char* name) : name_(name) {
        if (const char* v = std::getenv(name)) saved_ = v;
        unsetenv(name);
    }
    ~UnsetEnv() {
        if (saved_) setenv(name_, saved_->c_str(), 1);
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

TEST(StandardFolders, FollowTheXdgVariables) {
    EXPECT_EQ(StandardFolders::dataHome(), std::filesystem::path(std::getenv("XDG_DATA_HOME")));
    EXPECT_EQ(StandardFolders::cacheHome(), std::filesystem::path(std::getenv("XDG_CACHE_HOME")));
}

TEST(StandardFolders, FallBackToTheHomeFolder) {
    const std::string home = std::getenv("HOME");
    {
        UnsetEnv data("XDG_DATA_HOME");
        EXPECT_EQ(StandardFolders::dataHome(), std::filesystem::path(home + "/.local/share"));
    }
    {
        UnsetEnv cache("XDG_CACHE_HOME");
        EXPECT_EQ(StandardFolders::cacheHome(), std::filesystem::path(home + "/.cache"));
    }
}

}  // namespace
}  // namespace corvinelle::platform::desktop
