#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

// The normalised-audio cache writes under $XDG_CACHE_HOME, which must never be the user's own.
// Before any Qt object or thread exists, the suite points it at a fresh folder of its own and
// removes that folder at the end. Nothing else in the environment changes, so the other intake
// tests run as under the default main.
int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(CORVINELLE_TEST_TMP, ec);
    std::string pattern = CORVINELLE_TEST_TMP "/intake-cache-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    setenv("XDG_CACHE_HOME", pattern.c_str(), 1);

    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    fs::remove_all(pattern, ec);
    return result;
}
